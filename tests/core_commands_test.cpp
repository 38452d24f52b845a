/*
 * Drives Core::Interpret one command word at a time on a reset engine. A table built for all 256
 * command numbers says whether each is handled, whether a repeat of the same word is skipped and
 * in which prior-word slot it is remembered, and which dirty bits it raises; the first test checks
 * every number against that table. Later tests decode one representative word per state command
 * into its record fields, and cover shared slots, address commands, the two pixel-mask halves, the
 * pixel-state flag and what a reset keeps.
 */
#include <array>
#include <bit>
#include <cstdio>
#include <functional>

#include "core_fixture.h"

using lle::ge::Core;
namespace ge = lle::ge;

namespace {

using Commands = CoreTest;

// An unknown command makes Interpret return false and log an error. An Always command is applied
// and raises its bits every time. An UnlessRepeated command is remembered in a slot, and the
// identical word sent again raises nothing.
enum Kind { Unknown, Always, UnlessRepeated };

struct Expected {
    Kind kind = Unknown;
    uint32_t dirty = 0;
    // The slot is the index in m_prior_cmd_array where the last applied word is kept; it is
    // normally the command's own number.
    uint32_t slot = 0;
};

// This builds a mask from bit numbers; for example, bits({2, 17, 18}) is 0x60004.
constexpr uint32_t bits(std::initializer_list<unsigned> list)
{
    uint32_t mask = 0;
    for (unsigned bit : list)
        mask |= 1u << bit;
    return mask;
}

// What the handler must do with each command number: whether it handles it, whether it skips a repeated word
// (and in which slot it remembers it), which dirty bits it raises.
const std::array<Expected, 256> expectations = [] {
    std::array<Expected, 256> table{};
    auto always = [&](uint32_t first, uint32_t last, uint32_t dirty = 0) {
        for (uint32_t c = first; c <= last; ++c)
            table[c] = {Always, dirty, c};
    };
    auto repeated = [&](uint32_t first, uint32_t last, uint32_t dirty = 0) {
        for (uint32_t c = first; c <= last; ++c)
            table[c] = {UnlessRepeated, dirty, c};
    };
    // These commands are handled every time and raise no dirty bits.
    for (uint32_t c : {0x00, 0x1C, 0x1D, 0x1E, 0x20, 0x25, 0x26, 0x28, 0x36, 0x37, 0x38, 0x50, 0x9B, 0xC1, 0xC6,
                       0xC7, 0xC8, 0xCA, 0xCB, 0xCC, 0xD0, 0xE6, 0xEB, 0xEC, 0xEE})
        always(c, c);
    always(0x2C, 0x33);
    always(0xB2, 0xB5);
    always(0xE2, 0xE5);
    always(0x01, 0x02);
    always(0x10, 0x10);
    always(0x13, 0x14);
    repeated(0x12, 0x12, bits({0}));
    repeated(0x15, 0x15, bits({2}));
    repeated(0x16, 0x16, bits({2, 17, 18}));
    repeated(0x17, 0x17);
    repeated(0x18, 0x1B, bits({1}));
    for (uint32_t c : {0x1F, 0x21, 0x22, 0x23, 0x24, 0x27})
        always(c, c);
    repeated(0x42, 0x47);
    repeated(0x48, 0x4B, bits({15}));
    repeated(0x4C, 0x4D);
    repeated(0x51, 0x51);
    repeated(0x53, 0x58);
    // 0x58 shares slot 0x55 with 0x55, so each of the two overwrites the other's remembered word.
    table[0x58].slot = 0x55;
    repeated(0x5B, 0x5D);
    repeated(0x5E, 0x62, bits({1}));
    repeated(0x63, 0x9A);
    repeated(0x9C, 0x9D, bits({17}));
    repeated(0x9E, 0x9F, bits({18}));
    repeated(0xA0, 0xB1, bits({19}));
    // 0xB1 shares slot 0xB0 with 0xB0 in the same way.
    table[0xB1].slot = 0xB0;
    repeated(0xB8, 0xBF, bits({19}));
    repeated(0xC0, 0xC0, bits({15}));
    repeated(0xC2, 0xC3, bits({19}));
    repeated(0xC5, 0xC5, bits({19}));
    repeated(0xC9, 0xC9);
    always(0xCD, 0xCF);
    repeated(0xD2, 0xD2, bits({17}));
    // 0xD3 is always applied and always raises bits 2 and 15, even for a repeated word.
    always(0xD3, 0xD3, bits({2, 15}));
    repeated(0xD4, 0xD4, bits({2}));
    repeated(0xD5, 0xD5, bits({2, 17, 18}));
    repeated(0xD6, 0xD7);
    always(0xD8, 0xE1);
    always(0xE7, 0xE9);
    return table;
}();

TEST_F(Commands, EveryCommandNumberHasItsResultRepeatTestAndDirtyBits)
{
    int handled = 0;
    for (uint32_t c = 0; c < 256; ++c) {
        SCOPED_TRACE(ge::cmd_name[c]);
        const Expected& e = expectations[c];
        core.Reset();
        // The dirty bits are cleared so that only this word's bits are seen.
        lle::ge::dirty_state_array.bits[0] = 0;
        captured().clear();
        // The parameter is nonzero, so a handler that ignores it would still produce a word that
        // differs from the empty slot.
        const uint32_t word = c << 24 | 0x000401;

        EXPECT_EQ(core.Interpret(c, word, 0x08801234), e.kind != Unknown);
        EXPECT_EQ(dirty(), e.dirty);
        // After a reset every slot holds 0xFFFFFFFF; only the command's own slot, and only for
        // UnlessRepeated, may hold the word.
        for (uint32_t slot = 0; slot < 256; ++slot)
            EXPECT_EQ(Core::m_prior_cmd_array[slot], e.kind == UnlessRepeated && slot == e.slot ? word : 0xFFFFFFFFu)
                << slot;
        // The handler must leave m_BD400800 untouched, since the caller is the one that stores the
        // word.
        for (uint32_t stored : Core::m_BD400800)
            ASSERT_EQ(stored, 0u) << "the caller stores the word, not the handler";
        if (e.kind == Unknown) {
            char text[80];
            // The log line shows the command number, the word's address, the padded command name
            // and the whole word.
            std::snprintf(text, sizeof text, "GE[%02X]: 08801234 - %-8s(0x%08X) unknown command", c, ge::cmd_name[c],
                          word);
            EXPECT_EQ(log(), (std::vector<Line>{{3, text}}));
            continue;
        }
        ++handled;
        EXPECT_TRUE(log().empty());

        lle::ge::dirty_state_array.bits[0] = 0;
        EXPECT_TRUE(core.Interpret(c, word, 0x08801234));
        // An identical second word raises nothing for UnlessRepeated and the same bits again for
        // Always.
        EXPECT_EQ(dirty(), e.kind == UnlessRepeated ? 0u : e.dirty) << "the same word again";
    }
    // 239 - 16 - 23 = 200 handled commands.
    EXPECT_EQ(handled, 239 - 16 - 23);  // below 0xEF, the free numbers and the loop's own commands have none
}

TEST_F(Commands, SharedSlotsApplyAWordAgainAfterTheOtherCommand)
{
    const uint32_t mac = 0x550000FF, maa = 0x58000080;
    core.Interpret(0x55, mac, 0);
    // Zeroing the field shows whether the third word, a repeat of the first, is applied again.
    ge::lighting.materialAmbient[0] = 0.0f;
    core.Interpret(0x58, maa, 0);
    core.Interpret(0x55, mac, 0);
    EXPECT_EQ(ge::lighting.materialAmbient[0], 1.0f) << "MAC, MAA, MAC: all applied";
    // MAA is sent once to fill the shared slot; after the field is zeroed, the identical word must
    // be skipped and leave it at zero.
    core.Interpret(0x58, maa, 0);
    ge::lighting.materialAmbientAlpha = 0.0f;
    core.Interpret(0x58, maa, 0);
    EXPECT_EQ(ge::lighting.materialAmbientAlpha, 0.0f) << "MAA twice: the second is skipped";

    lle::ge::dirty_state_array.bits[0] = 0;
    // The two palette words each raise bit 19 the first time.
    core.Interpret(0xB0, 0xB0123450, 0);
    core.Interpret(0xB1, 0xB1080000, 0);
    EXPECT_EQ(dirty(), 1u << 19);
    lle::ge::dirty_state_array.bits[0] = 0;
    core.Interpret(0xB1, 0xB1080000, 0);
    EXPECT_EQ(dirty(), 0u) << "CBW repeated";
}

TEST_F(Commands, AreaTracesAtLevel5)
{
    temvo::log::ge.level = 5;
    // Only the second corner of each area is traced, together with the first corner sent before
    // it; x is taken from bits 0 to 9 and y from bits 10 to 19.
    core.Interpret(0x15, 0x15000000 | 10 << 10 | 20, 0);
    core.Interpret(0x16, 0x16F00000 | 271 << 10 | 479, 0);
    core.Interpret(0xD4, 0xD4000000 | 3 << 10 | 4, 0);
    core.Interpret(0xD5, 0xD5000000 | 100 << 10 | 200, 0);
    EXPECT_EQ(log(), (std::vector<Line>{{5, "Region (20, 10) - (479, 271)"}, {5, "Scissor (4, 3) - (200, 100)"}}));
}

// This gives the float the engine keeps from a 24-bit parameter: the value with its low 8 bits
// cleared.
float geFloatOf(float value) { return std::bit_cast<float>(std::bit_cast<uint32_t>(value) & 0xFFFFFF00); }

// This gives the 24-bit parameter that carries a float's top 24 bits.
uint32_t floatParameter(float value) { return std::bit_cast<uint32_t>(value) >> 8; }

struct FieldCase {
    uint32_t word;
    std::function<void()> check;
};

// One representative word for every command that fills a record, applied on a reset engine.
TEST_F(Commands, RecordFieldsOfEveryStateCommand)
{
    const float third = 1.0f / 3.0f;
    // The fields are packed so each gets a distinct value; bits 13, 17, 21 and 22 are set as well
    // and must not change any field.
    const uint32_t vtype = 2 | 7 << 2 | 1 << 5 | 3 << 7 | 2 << 9 | 1 << 11 | 5 << 14 | 3 << 18 | 1 << 23 |
                           1 << 13 | 1 << 17 | 1 << 21 | 1 << 22;  // the last four are ignored
    const FieldCase cases[] = {
        {0x12000000 | vtype,
         [] {
             const ge::VertexType& t = ge::vertex_type;
             EXPECT_EQ((std::array<int, 9>{t.tt, t.ct, t.nt, t.vt, t.wt, t.it, t.wc, t.mc, t.tm}),
                       (std::array<int, 9>{2, 7, 1, 3, 2, 1, 5, 3, 1}));
             EXPECT_EQ(ge::through_mode, 1);
         }},
        {0x15F00000 | 271 << 10 | 479, [] { EXPECT_EQ(ge::region_area.x0 * 1000 + ge::region_area.y0, 479271); }},
        {0x16F00000 | 271 << 10 | 479, [] { EXPECT_EQ(ge::region_area.x1 * 1000 + ge::region_area.y1, 479271); }},
        {0xD4F00000 | 1023 << 10 | 5, [] { EXPECT_EQ(ge::scissor_area.x0 * 10000 + ge::scissor_area.y0, 51023); }},
        {0xD5F00000 | 6 << 10 | 1023, [] { EXPECT_EQ(ge::scissor_area.x1 * 10000 + ge::scissor_area.y1, 10230006); }},
        {0x17000003, [] { EXPECT_EQ(ge::lighting.enable, 1); }},
        {0x1A000001,
         [] {
             EXPECT_EQ(ge::lighting.lights[2].enable, 1);
             EXPECT_EQ(ge::lighting.lights[2].transformed, 0);
             // Lights 1 and 3 keep the transformed flag set before the case; only light 2's flag
             // is cleared.
             EXPECT_EQ(ge::lighting.lights[1].transformed + ge::lighting.lights[3].transformed, 2);
         }},
        {0x1F000001, [] { EXPECT_EQ(ge::fog.enable, 1); }},
        {0x21000003, [] { EXPECT_EQ(ge::alpha_blending.enable, 1); }},
        {0x22000001, [] { EXPECT_EQ(ge::alpha_test.enable, 1); }},
        {0x23000001, [] { EXPECT_EQ(ge::depth_test.enable, 1); }},
        {0x24000001, [] { EXPECT_EQ(ge::stencil_test.enable, 1); }},
        {0x27000001, [] { EXPECT_EQ(ge::color_test.enable, 1); }},
        {0x42000000 | 0x3F8000, [] { EXPECT_EQ(ge::viewport.sx, 1.0f); }},
        {0x43000000, [] { EXPECT_EQ(ge::viewport.sy, 0.0f); }},
        {0x44000000 | 0xBF8000, [] { EXPECT_EQ(ge::viewport.sz, -1.0f); }},
        {0x45000000 | floatParameter(240.0f), [] { EXPECT_EQ(ge::viewport.tx, 240.0f); }},
        {0x46000000 | floatParameter(third), [=] { EXPECT_EQ(ge::viewport.ty, geFloatOf(third)); }},
        {0x47000000 | floatParameter(-0.5f), [] { EXPECT_EQ(ge::viewport.tz, -0.5f); }},
        {0x48000000 | floatParameter(2.0f), [] { EXPECT_EQ(ge::uv_mapping.su, 2.0f); }},
        {0x49000000 | floatParameter(3.0f), [] { EXPECT_EQ(ge::uv_mapping.sv, 3.0f); }},
        {0x4A000000 | floatParameter(0.25f), [] { EXPECT_EQ(ge::uv_mapping.tu, 0.25f); }},
        {0x4B000000 | floatParameter(-4.0f), [] { EXPECT_EQ(ge::uv_mapping.tv, -4.0f); }},
        {0x4CFF1234, [] { EXPECT_EQ(ge::screen.offsetX, 0x1234u); }},
        {0x4D00FFFF, [] { EXPECT_EQ(ge::screen.offsetY, 0xFFFFu); }},
        {0x51000001, [] { EXPECT_EQ(std::bit_cast<uint32_t>(ge::lighting.normalReverse), 0xBF800000u); }},
        {0x51000002, [] { EXPECT_EQ(std::bit_cast<uint32_t>(ge::lighting.normalReverse), 0x3F800000u); }},
        {0x530000FF, [] { EXPECT_EQ(ge::lighting.materialFlags, 7u); }},
        {0x540080FF,
         [] {
             EXPECT_EQ((std::array<float, 4>{ge::lighting.materialEmissive[0], ge::lighting.materialEmissive[1],
                                             ge::lighting.materialEmissive[2], ge::lighting.materialEmissive[3]}),
                       (std::array<float, 4>{1.0f, 128 / 255.0f, 0.0f, 9.0f}));
         }},
        {0x550000FF,
         [] {
             EXPECT_EQ(ge::lighting.materialAmbient[0], 1.0f);
             EXPECT_EQ(ge::lighting.materialAmbient[1] + ge::lighting.materialAmbient[2], 0.0f);
             EXPECT_EQ(ge::lighting.materialAmbientAlpha, 9.0f);
         }},
        {0x56FF0000, [] { EXPECT_EQ(ge::lighting.materialDiffuse[2], 1.0f); }},
        {0x57000100, [] { EXPECT_EQ(ge::lighting.materialSpecular[1], 1 / 255.0f); }},
        {0x58FFFF80, [] { EXPECT_EQ(ge::lighting.materialAmbientAlpha, 128 / 255.0f); }},
        {0x5B000000 | floatParameter(20.0f), [] { EXPECT_EQ(ge::lighting.specularPower, 20.0f); }},
        {0x5C336699,
         [] {
             EXPECT_EQ(ge::lighting.ambient[0] + ge::lighting.ambient[1] + ge::lighting.ambient[2],
                       0x99 / 255.0f + 0x66 / 255.0f + 0x33 / 255.0f);
             EXPECT_EQ(ge::lighting.ambientAlpha, 9.0f);
         }},
        {0x5D0000FF, [] { EXPECT_EQ(ge::lighting.ambientAlpha, 1.0f); }},
        {0x5E000003, [] { EXPECT_EQ(ge::lighting.lightMode, 1u); }},
        {0x60000302,
         [] {
             // The low byte of the parameter gives the kind and the next byte gives the type.
             EXPECT_EQ(ge::lighting.lights[1].kind, 2u);
             EXPECT_EQ(ge::lighting.lights[1].type, 3u);
             EXPECT_EQ(ge::lighting.lights[1].transformed, 0);
         }},
        {0x68000000 | 0x3F8000,
         [] {
             EXPECT_EQ(ge::lighting.lights[1].position[2], 1.0f);
             EXPECT_EQ(ge::lighting.lights[1].position[3], 9.0f);
             EXPECT_EQ(ge::lighting.lights[1].transformed, 0);
             EXPECT_EQ(ge::lighting.lights[0].transformed + ge::lighting.lights[2].transformed +
                           ge::lighting.lights[3].transformed,
                       3);
         }},
        {0x78000000 | 0x3F8000,
         [] {
             EXPECT_EQ(ge::lighting.lights[3].direction[0], 1.0f);
             EXPECT_EQ(ge::lighting.lights[3].transformed, 0);
         }},
        {0x82000000 | 0x3F8000,
         [] {
             EXPECT_EQ(ge::lighting.lights[2].attenuation[1], 1.0f);
             // An attenuation word leaves the transformed flag set, unlike the position and
             // direction words above.
             EXPECT_EQ(ge::lighting.lights[2].transformed, 1) << "attenuation keeps the eye-space fields";
         }},
        {0x88000000 | floatParameter(8.0f), [] { EXPECT_EQ(ge::lighting.lights[1].spotExponent, 8.0f); }},
        {0x8E000000 | floatParameter(0.5f), [] { EXPECT_EQ(ge::lighting.lights[3].spotCutoff, 0.5f); }},
        {0x8F0000FF, [] { EXPECT_EQ(ge::lighting.lights[0].ambientColor[0], 1.0f); }},
        {0x9300FF00, [] { EXPECT_EQ(ge::lighting.lights[1].diffuseColor[1], 1.0f); }},
        {0x9AFF0000,
         [] {
             EXPECT_EQ(ge::lighting.lights[3].specularColor[2], 1.0f);
             EXPECT_EQ(ge::lighting.lights[3].specularColor[3], 9.0f);
         }},
        {0xC0000301,
         [] {
             EXPECT_EQ(ge::texture_map.mapMode, 1u);
             EXPECT_EQ(ge::texture_map.projectionMode, 3u);
         }},
        {0xC9010103,
         [] {
             // The low byte gives the function, and bits 8 and 16 set the two flags.
             EXPECT_EQ(ge::texture_function.function, 3u);
             EXPECT_EQ(ge::texture_function.colorDoubled, 1);
             EXPECT_EQ(ge::texture_function.alphaIsUsed, 1);
         }},
        {0xC9000007,
         [] {
             EXPECT_EQ(ge::texture_function.function, 7u);
             EXPECT_EQ(ge::texture_function.colorDoubled + ge::texture_function.alphaIsUsed, 0);
         }},
        {0xCD000000 | floatParameter(100.0f), [] { EXPECT_EQ(ge::fog.end, 100.0f); }},
        {0xCE000000 | floatParameter(0.125f), [] { EXPECT_EQ(ge::fog.scale, 0.125f); }},
        {0xCF123456, [] { EXPECT_EQ(ge::fog.color, 0x123456u); }},
        {0xD2000007, [] { EXPECT_EQ(uint32_t(ge::frame_buffer.psm), 3u); }},
        {0xD3000701,
         [] {
             const ge::ClearMode& m = ge::clear_mode;
             EXPECT_EQ((std::array<int, 4>{m.enable, m.color, m.stencil, m.depth}), (std::array<int, 4>{1, 1, 1, 1}));
         }},
        {0xD3000200,
         [] {
             const ge::ClearMode& m = ge::clear_mode;
             // Bit 0 is enable, and bits 8, 9 and 10 flag colour, stencil and depth; so 0x200
             // flags stencil alone.
             EXPECT_EQ((std::array<int, 4>{m.enable, m.color, m.stencil, m.depth}), (std::array<int, 4>{0, 0, 1, 0}));
         }},
        {0xD6AB1234, [] { EXPECT_EQ(ge::depth_range.min, 0x1234); }},
        {0xD7CDFFFF, [] { EXPECT_EQ(ge::depth_range.max, 0xFFFF); }},
        {0xD8000007, [] { EXPECT_EQ(ge::color_test.function, 3u); }},
        {0xD9ABCDEF, [] { EXPECT_EQ(ge::color_test.ref, 0xABCDEFu); }},
        {0xDA102030, [] { EXPECT_EQ(ge::color_test.mask, 0x102030u); }},
        {0xDBFF8004,
         [] {
             EXPECT_EQ(ge::alpha_test.function, 4u);
             EXPECT_EQ(ge::alpha_test.ref, 0x80000000u);
             EXPECT_EQ(ge::alpha_test.mask, 0xFF000000u);
         }},
        {0xDC0F7F0E,
         [] {
             // Only three bits of the function are kept: 0x0E gives 6. The reference and mask
             // bytes move to the top byte.
             EXPECT_EQ(ge::stencil_test.function, 6u);
             EXPECT_EQ(ge::stencil_test.ref, 0x7F000000u);
             EXPECT_EQ(ge::stencil_test.mask, 0x0F000000u);
         }},
        {0xDDFD0E0B,
         [] {
             // Each of the three bytes keeps its low three bits: 0x0B gives 3, 0x0E gives 6 and
             // 0xFD gives 5.
             EXPECT_EQ(ge::stencil_test.sfail, 3u);
             EXPECT_EQ(ge::stencil_test.zfail, 6u);
             EXPECT_EQ(ge::stencil_test.zpass, 5u);
         }},
        {0xDE00000E, [] { EXPECT_EQ(ge::depth_test.function, 6u); }},
        {0xDF000F5A,
         [] {
             // The source and destination factors come from the low two nibbles, and the equation
             // from the next nibble cut to three bits: 0xF gives 7.
             EXPECT_EQ(ge::alpha_blending.blendS, 10u);
             EXPECT_EQ(ge::alpha_blending.blendD, 5u);
             EXPECT_EQ(ge::alpha_blending.equation, 7u);
         }},
        {0xE0FEDCBA, [] { EXPECT_EQ(ge::alpha_blending.fixa, 0xFEDCBAu); }},
        {0xE1010203, [] { EXPECT_EQ(ge::alpha_blending.fixb, 0x010203u); }},
        {0xE7000001, [] { EXPECT_EQ(ge::masking.depthMask, 1); }},
        {0xE8123456, [] { EXPECT_EQ(ge::masking.pixelMask, 0x99123456u); }},
        {0xE93344AB, [] { EXPECT_EQ(ge::masking.pixelMask, 0xAB999999u); }},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        core.Reset();
        // Each light is marked transformed and its fourth components are set to 9, so a check can
        // see which fields a command changed and which it left alone.
        for (ge::LightState& light : ge::lighting.lights) {
            light.transformed = 1;
            light.position[3] = light.specularColor[3] = 9.0f;
        }
        ge::lighting.materialEmissive[3] = ge::lighting.materialAmbientAlpha = ge::lighting.ambientAlpha = 9.0f;
        // A mask of all 0x99 bytes shows which bytes each half replaces.
        ge::masking.pixelMask = 0x99999999;
        EXPECT_TRUE(core.Interpret(c.word >> 24, c.word, 0));
        c.check();
    }
}

TEST_F(Commands, AddressCommands)
{
    core.Interpret(0x10, 0x10F00000, 0);
    // The parameter's bits 16 to 23 become the top byte of base.
    EXPECT_EQ(core.base, 0xF0000000u);
    core.Interpret(0x13, 0x13000010, 0);
    // The parameter is shifted up 8 bits: 0x10 gives 0x1000.
    EXPECT_EQ(Core::m_BD400120, 0x1000u);
    core.Interpret(0x01, 0x01FFFFFF, 0);
    EXPECT_EQ(Core::m_BD400118, 0x31000FFFu) << "bits 30 and 31 cleared";
    core.Interpret(0x02, 0x02000123, 0);
    EXPECT_EQ(Core::m_BD40011C, 0x30001123u);
    core.Interpret(0x14, 0x14FFFFFF, 0x08804444);
    EXPECT_EQ(Core::m_BD400120, 0x08804444u) << "ORIGIN takes the address of its word";
    // None of these address commands raises a dirty bit.
    EXPECT_EQ(dirty(), 0u);
}

TEST_F(Commands, PixelMaskPartsReplaceOnlyTheirOwnBits)
{
    core.Interpret(0xE9, 0xE90000AB, 0);
    core.Interpret(0xE8, 0xE8123456, 0);
    EXPECT_EQ(ge::masking.pixelMask, 0xAB123456u);
    core.Interpret(0xE8, 0xE8654321, 0);
    EXPECT_EQ(ge::masking.pixelMask, 0xAB654321u);
}

// The pixel-pipeline preparation is kept while its inputs stand: a command that only feeds it marks the pixel state
// changed when its word differs from the last one applied, and is applied either way.
TEST_F(Commands, PixelStateCommandsMarkTheStateChangedOnlyForANewWord)
{
    using namespace ge;
    // The lambda tests the pixel-state flag and clears it, so each check sees only the word just
    // applied.
    const auto changed = [] { return dirty_state_array.testAndClear(DIRTY_PIXEL_STATE); };
    for (uint32_t c : {CMD_FGE, CMD_DTE, CMD_ABE, CMD_ATE, CMD_ZTE, CMD_STE, CMD_CTE, CMD_LOE, CMD_TFILTER, CMD_TWRAP,
                       CMD_FOG1, CMD_FOG2, CMD_FC, CMD_CTEST, CMD_CREF, CMD_CMSK, CMD_ATEST, CMD_STEST, CMD_SOP,
                       CMD_ZTEST, CMD_BLEND, CMD_FIXA, CMD_FIXB, CMD_LOP, CMD_ZMSK, CMD_PMSK1, CMD_PMSK2}) {
        SCOPED_TRACE(ge::cmd_name[c]);
        core.Reset();
        // This clears the flag the reset itself raised.
        changed();
        // The two words differ only in their parameter.
        const uint32_t first = c << 24 | 0x000301, second = c << 24 | 0x000302;
        core.Interpret(c, first, 0);
        EXPECT_TRUE(changed()) << "the first word after a reset";
        core.Interpret(c, first, 0);
        EXPECT_FALSE(changed()) << "the same word again";
        core.Interpret(c, second, 0);
        EXPECT_TRUE(changed()) << "a new word";
        core.Interpret(c, first, 0);
        EXPECT_TRUE(changed()) << "back to the first";
    }

    core.Reset();
    core.Interpret(CMD_ZTEST, CMD_ZTEST << 24 | ZTST_NEVER, 0);
    core.Interpret(CMD_ZTEST, CMD_ZTEST << 24 | ZTST_NEVER, 0);
    // Changing the field behind the handler's back shows that the third identical word is still
    // written into the record.
    depth_test.function = ZTST_LESS;
    core.Interpret(CMD_ZTEST, CMD_ZTEST << 24 | ZTST_NEVER, 0);
    EXPECT_EQ(depth_test.function, ZTST_NEVER) << "a repeated word is still applied";

    // Clear mode also moves the drawing areas and the texture mapping: every word counts.
    core.Interpret(CMD_CMODE, CMD_CMODE << 24 | 1, 0);
    // The flag is cleared after the first clear-mode word, so the check sees only the repeat.
    changed();
    core.Interpret(CMD_CMODE, CMD_CMODE << 24 | 1, 0);
    EXPECT_TRUE(changed());
}

// A reset sets the words the pixel-pipeline preparation reads to zero without their commands: the next primitive
// must prepare its pipeline afresh, and the first of those words a list sends counts as new even when it repeats
// the word before the reset (the prepared pipeline then was made from zeros).
TEST_F(Commands, ResetMarksThePixelStateChanged)
{
    using namespace ge;
    const uint32_t words[] = {CMD_LOE << 24 | 1, CMD_LOP << 24 | LOP_XOR, CMD_TWRAP << 24 | 0x101};
    for (uint32_t word : words)
        core.Interpret(word >> 24, word, 0);
    // The flag is cleared before the reset, so only the reset can raise it again.
    dirty_state_array.testAndClear(DIRTY_PIXEL_STATE);
    core.Reset();
    EXPECT_TRUE(dirty_state_array.testAndClear(DIRTY_PIXEL_STATE));
    for (uint32_t word : words) {
        // Each word matches what was applied before the reset, yet it must still count as new.
        core.Interpret(word >> 24, word, 0);
        EXPECT_TRUE(dirty_state_array.testAndClear(DIRTY_PIXEL_STATE)) << cmd_name[word >> 24];
    }
}

TEST_F(Commands, ResetKeepsEveryRecordButLightingAndTextureScale)
{
    core.Interpret(0xDE, 0xDE000004, 0);
    core.Interpret(0x48, 0x48000000 | floatParameter(2.0f), 0);
    core.Interpret(0x4A, 0x4A000000 | floatParameter(3.0f), 0);
    core.Interpret(0x17, 0x17000001, 0);
    ge::uv_mapping.uvScaleOffset = 1;
    core.Reset();
    // The depth function set before the reset survives it.
    EXPECT_EQ(ge::depth_test.function, 4u);
    // The texture scale is back at 1, 1 and the offsets at 0, while the separate uvScaleOffset
    // flag is kept.
    EXPECT_EQ(ge::uv_mapping.su, 1.0f);
    EXPECT_EQ(ge::uv_mapping.sv, 1.0f);
    EXPECT_EQ(ge::uv_mapping.tu, 0.0f);
    EXPECT_EQ(ge::uv_mapping.tv, 0.0f);
    EXPECT_EQ(ge::uv_mapping.uvScaleOffset, 1);
    EXPECT_EQ(ge::lighting.enable, 0);
}

} // namespace
