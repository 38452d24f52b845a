// The fused 4-pixel pipelines of the four frame-buffer formats: loads, depth range, one run of the stage list,
// colour mask, plain and masked stores of colour and depth, and the cursors, against a per-pixel model and
// against worked values.
#include <algorithm>
#include <array>

#include "lle.ge.PixelState.h"
#include "lle.ge.TextureFormat.h"
#include "pixel_group_fixture.h"

using namespace lle::ge;

namespace {

// As a lane's draw value, stencilOnly lets only the top byte of the packed colour be written,
// which in the stencil cases below is the stencil part of each format.
constexpr uint32_t all = 0xFFFFFFFF, stencilOnly = 0xFF000000;

struct Switches {
    // One flag per selectProcess_4 argument, in the same order.
    bool loadCd, loadZd, depthRange, keepStencil, colorMask, writeZ, maskedDraw;

    // The 96 combinations that have a member: a depth write always comes with the colour mask.
    static std::vector<Switches> every()
    {
        // Bit 64 is loadCd, and so on down to bit 1 for maskedDraw. Dropping i & 6 == 2 (writeZ
        // without colorMask) removes 32 of the 128 combinations.
        std::vector<Switches> list;
        for (unsigned i = 0; i < 128; ++i)
            if ((i & 6) != 2)
                list.push_back({bool(i & 64), bool(i & 32), bool(i & 16), bool(i & 8), bool(i & 4), bool(i & 2),
                                bool(i & 1)});
        return list;
    }
    Stage_4 select(uint32_t format) const
    {
        // Returns null for combinations outside the set; SelectionOutsideTheMembers checks this.
        return selectProcess_4(format, loadCd, loadZd, depthRange, keepStencil, colorMask, writeZ, maskedDraw);
    }
};

// Lets SCOPED_TRACE print the combination.
std::ostream& operator<<(std::ostream& os, const Switches& s)
{
    return os << "loadCd=" << s.loadCd << " loadZd=" << s.loadZd << " depthRange=" << s.depthRange
              << " keepStencil=" << s.keepStencil << " colorMask=" << s.colorMask << " writeZ=" << s.writeZ
              << " maskedDraw=" << s.maskedDraw;
}

// The test's stage list: remembers what the pipeline handed it, then sets Cf and narrows draw as a stencil or
// depth test would.
struct StageList {
    // Stands in for the whole stage list. It counts calls and keeps a copy of the record as it
    // arrived, so tests can check what the loads and the depth range did before the stages ran.
    static void run(PixelShaderState_4& pixels)
    {
        ++calls;
        seen = pixels;
        for (int i = 0; i < 4; ++i) {
            pixels.Cf[i] = Cf[i];
            pixels.draw[i] &= draw[i];
        }
    }
    // These statics are shared by every test in this file; SetUp resets calls and draw, and each
    // test sets Cf.
    static inline int calls;
    static inline PixelShaderState_4 seen;
    static inline uint32_t Cf[4];
    static inline uint32_t draw[4];
};

uint32_t stencilBits(uint32_t format)
{
    // For formats 0 to 3, the destination bits that hold stencil: none, the top bit, the top
    // nibble and the top byte.
    constexpr uint32_t bits[] = {0, 0x8000, 0xF000, 0xFF000000};
    return bits[format];
}

class FusedPipelineTest : public PixelGroupTest {
protected:
    void SetUp() override
    {
        PixelGroupTest::SetUp();
        pixelShader.stages_4[0] = StageList::run;
        StageList::calls = 0;
        std::fill_n(StageList::draw, 4, all);
        // A minimum of 0 with span 0xFFFF passes every z. A pixel mask of 0 lets Cf through
        // unchanged, as the 8888 mask-0 case shows.
        std::fill_n(depth_range_8.min, 8, 0u);
        std::fill_n(depth_range_8.span, 8, 0xFFFFu);
        std::fill_n(masking_8.pixelMask, 8, 0u);
    }

    // A record as a rasterizer fills it, with Cd and Zd holding what no load put there.
    PixelShaderState_4 record(const uint32_t (&draw)[4], bool fullyCovered, const uint16_t (&z)[4]) const
    {
        // Cd and Zd get recognisable values, so a test can tell whether a load replaced them.
        // Position (100,37) is what the trace lines print, and the cursors come from the fixture.
        PixelShaderState_4 pixels{};
        for (int i = 0; i < 4; ++i) {
            pixels.Cd[i] = 0xC0DEC0DE + i;
            pixels.Zd[i] = uint16_t(0xBEE0 + i);
            pixels.draw[i] = draw[i];
            pixels.z[i] = z[i];
        }
        pixels.x = 100;
        pixels.y = 37;
        pixels.fullyCovered = fullyCovered;
        pixels.colorCursor = colorCursor;
        pixels.depthCursor = depthCursor;
        return pixels;
    }
};

// Every member of every format under three coverings, each pixel checked against the rules one pixel at a time.
TEST_F(FusedPipelineTest, EveryMemberStoresWhatTheRulesSay)
{
    struct Covering {
        const char* name;
        uint32_t draw[4];
        bool fullyCovered;
        uint32_t stageDraw[4];  // what the stages leave of each lane
    };
    // The partial covering has lane 1 uncovered. The third covering leaves lanes 0 and 3
    // stencil-only and rejects lane 2 at the stages.
    const Covering coverings[] = {
        {"full", {all, all, all, all}, true, {all, all, all, all}},
        {"partial", {all, 0, all, all}, false, {all, all, all, stencilOnly}},
        {"full, stages reject", {all, all, all, all}, true, {stencilOnly, all, 0, stencilOnly}},
    };
    // Rows follow the format index: 16-bit pixels for formats 0 to 2 and 32-bit pixels for format
    // 3.
    const uint32_t destinations[4][4] = {
        {0x1234, 0x8765, 0xFEDC, 0x0F0F},
        {0x1234, 0x8765, 0xFEDC, 0x0F0F},
        {0x1234, 0x8765, 0xFEDC, 0x0F0F},
        {0x11223344, 0x8899AABB, 0xF00D0FF0, 0x7F80017E},
    };
    const uint32_t fragments[4] = {0x80FF7F01, 0x7F00FF80, 0xC3A5E10F, 0x12345678};
    const uint16_t z[4] = {0x0FFF, 0x1000, 0x2000, 0x2001};
    const uint16_t oldDepths[4] = {0x5555, 0xAAAA, 0x0001, 0xFFFE};
    const uint32_t pixelMask = 0x0F3C5A81;

    for (uint32_t format = 0; format < 4; ++format) {
        for (const Switches& s : Switches::every()) {
            for (const Covering& covering : coverings) {
                SCOPED_TRACE(testing::Message() << "format " << format << ", " << s << ", " << covering.name);
                placeGroup(format, destinations[format], oldDepths);
                std::copy_n(fragments, 4, StageList::Cf);
                std::copy_n(covering.stageDraw, 4, StageList::draw);
                // Minimum 0x1000 with span 0x1000 gives the range [0x1000, 0x2000].
                std::fill_n(depth_range_8.min, 8, 0x1000u);
                std::fill_n(depth_range_8.span, 8, 0x1000u);
                std::fill_n(masking_8.pixelMask, 8, pixelMask);
                StageList::calls = 0;

                // The member under test.
                const Stage_4 member = s.select(format);
                ASSERT_NE(member, nullptr);
                PixelShaderState_4 pixels = record(covering.draw, covering.fullyCovered, z);
                const PixelShaderState_4 before = pixels;
                member(pixels);

                // Each member must run the stage list exactly once and then move both cursors on
                // past this group.
                EXPECT_EQ(StageList::calls, 1);
                expectCursorsAdvanced(pixels);
                expectNothingOutsideGroup();
                // With neither masked draw nor partial cover, the store ignores draw and writes
                // every lane.
                const bool plain = !s.maskedDraw && covering.fullyCovered;
                for (int i = 0; i < 4; ++i) {
                    SCOPED_TRACE(testing::Message() << "pixel " << i);
                    const uint32_t old = destinations[format][i];
                    // The stages must see the widened destination colour only when loadCd is set;
                    // otherwise they see the record's placeholder.
                    const uint32_t Cd = s.loadCd ? expandColor(format, old) : before.Cd[i];
                    EXPECT_EQ(StageList::seen.Cd[i], Cd);
                    EXPECT_EQ(StageList::seen.Zd[i], s.loadZd ? oldDepths[i] : before.Zd[i]);
                    // Only z 0x1000 and 0x2000 lie in the range [0x1000, 0x2000].
                    const bool inRange = !s.depthRange || i == 1 || i == 2;
                    // The depth range clears a lane's draw before the stages run.
                    EXPECT_EQ(StageList::seen.draw[i], inRange ? covering.draw[i] : 0u);
                    const uint32_t draw = StageList::seen.draw[i] & covering.stageDraw[i];
                    EXPECT_EQ(pixels.draw[i], draw);

                    // Set bits of pixelMask keep the destination's bits and clear bits take the
                    // fragment's. For example, mask 0xFF00FF00 over destination 0x11223344 and Cf
                    // 0xAABBCCDD gives 0x11BB33DD.
                    const uint32_t Cf = s.colorMask ? (Cd & pixelMask) | (fragments[i] & ~pixelMask) : fragments[i];
                    EXPECT_EQ(pixels.Cf[i], Cf);
                    // A masked store writes only the bits the packed lane draw covers. For
                    // example, stencilOnly packs to 0x8000 in 5-5-5-1, so only the alpha bit is
                    // written.
                    uint32_t written = plain ? all : packColor(format, draw);
                    if (s.keepStencil)
                        written &= ~stencilBits(format);
                    const uint32_t expected = (packColor(format, Cf) & written) | (old & ~written);
                    EXPECT_EQ(pixel(i), expected) << std::hex << "old " << old << ", Cf " << Cf;
                    // Depth is written only with writeZ and then only for a fully drawn lane,
                    // unless the store is plain; a stencil-only lane keeps its old depth.
                    const bool depthWritten = s.writeZ && (plain || draw == all);
                    EXPECT_EQ(depth(i), depthWritten ? z[i] : oldDepths[i]);
                }
            }
        }
    }
}

// The test's colour form of a lone texture stage: remembers what the pipeline handed it, returns StageList::Cf.
struct ColourForm {
    // Returns the four colours from StageList::Cf, so the textured member receives the same
    // fragments as the list member it is compared with.
    static Colours_4 run(PixelShaderState_4& pixels)
    {
        ++calls;
        seen = pixels;
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(StageList::Cf))};
    }
    static inline int calls;
    static inline PixelShaderState_4 seen;
};

// Each textured member (a lone texture stage handing its colours over in a register) loads, tests and stores what
// the list member of the same switches does with a list that writes the same colours.
TEST_F(FusedPipelineTest, TexturedMembersStoreWhatTheirListMembersStore)
{
    // colourStage_4 belongs to the shared pixelShader, so the original is saved here and put back
    // at the end.
    const ColourStage_4 savedColourStage = pixelShader.colourStage_4;
    pixelShader.colourStage_4 = ColourForm::run;
    const uint32_t destinations[4] = {0x11223344, 0x8899AABB, 0xF00D0FF0, 0x7F80017E};
    const uint32_t fragments[4] = {0x80FF7F01, 0x7F00FF80, 0xC3A5E10F, 0x12345678};
    const uint16_t z[4] = {0x0FFF, 0x1000, 0x2000, 0x2001};
    const uint16_t oldDepths[4] = {0x5555, 0xAAAA, 0x0001, 0xFFFE};
    std::copy_n(fragments, 4, StageList::Cf);
    std::fill_n(depth_range_8.min, 8, 0x1000u);
    std::fill_n(depth_range_8.span, 8, 0x1000u);
    std::fill_n(masking_8.pixelMask, 8, 0x0F3C5A81u);
    for (uint32_t format = 0; format < 4; ++format) {
        for (unsigned index = 0; index < 16; ++index) {
            // The four switches a textured member takes, one bit each.
            const bool loadCd = index & 8, depthRange = index & 4, colorMask = index & 2, writeZ = index & 1;
            // Same rule as Switches::every: no depth write without the colour mask.
            if (writeZ && !colorMask)
                continue;
            for (const bool fullyCovered : {true, false}) {
                SCOPED_TRACE(testing::Message() << "format " << format << ", loadCd=" << loadCd << " depthRange="
                                                << depthRange << " colorMask=" << colorMask << " writeZ=" << writeZ
                                                << (fullyCovered ? ", full" : ", partial"));
                // A partial covering leaves lane 1 uncovered.
                const uint32_t draw[4] = {all, fullyCovered ? all : 0, all, all};
                placeGroup(format, destinations, oldDepths);
                PixelShaderState_4 list = record(draw, fullyCovered, z);
                // The reference is the list member with loadZd off and keepStencil on, with masked
                // draw set exactly when the depth range is. It stores into the group first, and
                // its results are copied before the group is placed again.
                selectProcess_4(format, loadCd, false, depthRange, true, colorMask, writeZ, depthRange)(list);
                uint32_t stored[4];
                uint16_t depths[4];
                for (int i = 0; i < 4; ++i)
                    stored[i] = pixel(i), depths[i] = depth(i);

                placeGroup(format, destinations, oldDepths);
                ColourForm::calls = 0;
                PixelShaderState_4 pixels = record(draw, fullyCovered, z);
                // The textured member under the same switches, run on a fresh group and a fresh
                // record.
                const Stage_4 member = selectTexturedProcess_4(format, loadCd, depthRange, colorMask, writeZ);
                ASSERT_NE(member, nullptr);
                member(pixels);
                EXPECT_EQ(ColourForm::calls, 1);
                expectCursorsAdvanced(pixels);
                expectNothingOutsideGroup();
                for (int i = 0; i < 4; ++i) {
                    SCOPED_TRACE(testing::Message() << "pixel " << i);
                    EXPECT_EQ(pixel(i), stored[i]);
                    EXPECT_EQ(depth(i), depths[i]);
                    EXPECT_EQ(ColourForm::seen.Cd[i], StageList::seen.Cd[i]);
                    EXPECT_EQ(ColourForm::seen.draw[i], StageList::seen.draw[i]);
                    EXPECT_EQ(pixels.draw[i], list.draw[i]);
                }
            }
        }
    }
    // No textured member exists for a depth write without the colour mask, nor for a format past
    // 3.
    EXPECT_EQ(selectTexturedProcess_4(3, false, false, false, true), nullptr);
    EXPECT_EQ(selectTexturedProcess_4(4, false, false, false, false), nullptr);
    pixelShader.colourStage_4 = savedColourStage;
}

// One lane's worth of the stencil rules, stated with the values the formats are known by.
TEST_F(FusedPipelineTest, StencilBitsOfTheColourStore)
{
    struct Case {
        uint32_t format;
        bool keepStencil, maskedDraw, fullyCovered;
        uint32_t draw, destination, Cf, stored;
        const char* why;
    };
    const Case cases[] = {
        {FPF_8888, false, true, true, stencilOnly, 0x11223344, 0xAA998877, 0xAA223344, "only the stencil byte"},
        {FPF_8888, true, true, true, stencilOnly, 0x11223344, 0xAA998877, 0x11223344, "no stencil to keep"},
        {FPF_8888, true, false, true, 0, 0x11223344, 0xAA998877, 0x11998877, "plain store keeps alpha"},
        {FPF_8888, false, false, true, 0, 0x11223344, 0xAA998877, 0xAA998877, "plain store ignores draw"},
        {FPF_5650, false, true, true, stencilOnly, 0x1234, 0xAA998877, 0x1234, "5-6-5 has no stencil"},
        {FPF_5650, true, false, true, all, 0x1234, 0x00FFFFFF, 0xFFFF, "keepStencil changes nothing"},
        {FPF_5551, false, true, true, stencilOnly, 0x1234, 0x80000000, 0x9234, "alpha bit from bit 31"},
        {FPF_5551, false, true, true, stencilOnly, 0x9234, 0x7FFFFFFF, 0x1234, "0x7F stores alpha 0"},
        {FPF_5551, true, true, true, stencilOnly, 0x1234, 0xFFFFFFFF, 0x1234, "kept stencil, nothing else"},
        {FPF_5551, true, false, true, all, 0x8000, 0x00FFFFFF, 0xFFFF, "alpha bit stays set"},
        {FPF_5551, true, false, true, all, 0x0000, 0xFF000000, 0x0000, "alpha bit stays clear"},
        {FPF_5551, true, true, false, all, 0x8000, 0x00F8F8F8, 0xFFFF, "masked store keeps alpha too"},
        {FPF_4444, false, true, true, stencilOnly, 0x1234, 0xAA000000, 0xA234, "only the alpha nibble"},
        {FPF_4444, true, true, true, stencilOnly, 0x1234, 0xAA000000, 0x1234, "kept nibble, nothing else"},
        {FPF_4444, true, false, true, all, 0x1234, 0xAABBCCDD, 0x1BCD, "alpha nibble stays"},
        {FPF_4444, false, false, true, all, 0x1234, 0x43000000, 0x4000, "alpha 0x43 stores nibble 4"},
    };
    // For example, 4-4-4-4 with keepStencil on a plain store packs Cf 0xAABBCCDD to nibbles B, C
    // and D and keeps alpha nibble 1 from 0x1234, giving 0x1BCD.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const uint32_t destinations[4] = {c.destination, c.destination, c.destination, c.destination};
        placeGroup(c.format, destinations, {1, 2, 3, 4});
        std::fill_n(StageList::Cf, 4, c.Cf);
        std::fill_n(StageList::draw, 4, c.draw);
        PixelShaderState_4 pixels = record({all, all, all, all}, c.fullyCovered, {9, 9, 9, 9});
        // Load Cd, colour mask, depth write and keepStencil and maskedDraw from the case. The
        // pixel mask is 0 from SetUp, so Cf reaches the store unchanged.
        selectProcess_4(c.format, true, false, false, c.keepStencil, true, true, c.maskedDraw)(pixels);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(pixel(i), c.stored) << std::hex << "pixel " << i;
        // The new depth 9 lands only where the lane is fully drawn or the store is plain;
        // otherwise lane 0 keeps its old depth 1.
        EXPECT_EQ(depth(0), c.draw == all || (!c.maskedDraw && c.fullyCovered) ? 9 : 1);
        expectNothingOutsideGroup();
    }
}

// Bits of the pixel write mask that the format does not store change nothing; the others keep the destination's.
TEST_F(FusedPipelineTest, PixelWriteMaskReachesOnlyStoredBits)
{
    struct Case {
        uint32_t format, mask, destination, Cf, stored;
    };
    const Case cases[] = {
        {FPF_5650, 0xFF070307, 0x1234, 0x00FFFFFF, 0xFFFF},
        {FPF_5650, 0x000000F8, 0x1234, 0x00FFFFFF, 0xFFF4},
        {FPF_5650, 0x0000FC00, 0x1234, 0x00FFFFFF, 0xFA3F},
        {FPF_5650, 0x00F80000, 0x1234, 0x00FFFFFF, 0x17FF},
        {FPF_5551, 0x7F070707, 0x1234, 0xFFFFFFFF, 0xFFFF},
        {FPF_5551, 0x80000000, 0x1234, 0xFFFFFFFF, 0x7FFF},
        {FPF_5551, 0x000000F8, 0x1234, 0xFFFFFFFF, 0xFFF4},
        {FPF_4444, 0x0F0F0F0F, 0x1234, 0xFFFFFFFF, 0xFFFF},
        {FPF_4444, 0x000000F0, 0x1234, 0xFFFFFFFF, 0xFFF4},
        {FPF_8888, 0xFF00FF00, 0x11223344, 0xAABBCCDD, 0x11BB33DD},
        {FPF_8888, 0xFFFFFFFF, 0x11223344, 0xAABBCCDD, 0x11223344},
        {FPF_8888, 0x00000000, 0x11223344, 0xAABBCCDD, 0xAABBCCDD},
    };
    // For example, 5-6-5 with mask 0xF8 keeps the destination's red field of 0x1234 (0x14) and
    // takes white elsewhere, giving 0xFFF4.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << std::hex << ", mask " << c.mask);
        const uint32_t destinations[4] = {c.destination, c.destination, c.destination, c.destination};
        placeGroup(c.format, destinations, {1, 2, 3, 4});
        std::fill_n(masking_8.pixelMask, 8, c.mask);
        std::fill_n(StageList::Cf, 4, c.Cf);
        PixelShaderState_4 pixels = record({all, all, all, all}, true, {9, 9, 9, 9});
        // Only Cd is loaded and the colour mask applied; there is no depth write or masked draw.
        selectProcess_4(c.format, true, false, false, false, true, false, false)(pixels);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(pixel(i), c.stored) << "pixel " << i;
    }
}

// Each 16-bit pixel comes back unchanged when every bit of the write mask is set (Cf becomes the widened Cd).
TEST_F(FusedPipelineTest, EverySixteenBitPixelSurvivesLoadAndStore)
{
    std::fill_n(masking_8.pixelMask, 8, all);
    for (uint32_t format = 0; format < 3; ++format) {
        // The group holds value to value + 3, so stepping by 4 visits every 16-bit value once.
        for (uint32_t value = 0; value <= 0xFFFF; value += 4) {
            const uint32_t destinations[4] = {value, value + 1, value + 2, value + 3};
            placeGroup(format, destinations, {1, 2, 3, 4});
            PixelShaderState_4 pixels = record({all, all, all, all}, true, {9, 9, 9, 9});
            selectProcess_4(format, true, false, false, false, true, false, false)(pixels);
            for (int i = 0; i < 4; ++i)
                ASSERT_EQ(pixel(i), destinations[i]) << "format " << format;
        }
    }
}

TEST_F(FusedPipelineTest, DepthRange)
{
    struct Case {
        uint16_t min, max;
        uint16_t z[4];
        bool pass[4];
    };
    const Case cases[] = {
        {0x1000, 0x2000, {0x0FFF, 0x1000, 0x2000, 0x2001}, {false, true, true, false}},
        {0xF000, 0x0100, {0xF000, 0xFFFF, 0x0000, 0x0100}, {true, true, true, true}},  // the range wraps
        {0xF000, 0x0100, {0x0101, 0xEFFF, 0x8000, 0xF001}, {false, false, false, true}},
        {0x0000, 0xFFFF, {0x0000, 0xFFFF, 0x8000, 0x7FFF}, {true, true, true, true}},
        {0x4000, 0x4000, {0x3FFF, 0x4000, 0x4001, 0xC000}, {false, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.min << "-" << c.max);
        std::fill_n(depth_range_8.min, 8, uint32_t(c.min));
        // The span is the difference modulo 0x10000. With minimum 0xF000 and maximum 0x0100 it is
        // 0x1100, so z passes from 0xF000 through 0xFFFF and from 0 through 0x0100.
        std::fill_n(depth_range_8.span, 8, uint32_t((c.max - c.min) & 0xFFFF));
        placeGroup(FPF_8888, {1, 2, 3, 4}, {5, 6, 7, 8});
        // Lane 3 starts undrawn to show that the range never turns a lane on.
        PixelShaderState_4 pixels = record({all, all, all, 0}, false, c.z);
        selectProcess_4(FPF_8888, false, false, true, false, true, true, true)(pixels);
        for (int i = 0; i < 4; ++i) {
            const uint32_t draw = i == 3 ? 0 : all;  // a lane already 0 stays 0
            EXPECT_EQ(StageList::seen.draw[i], c.pass[i] ? draw : 0u) << "lane " << i;
            // Depth is stored only where the lane passes and is drawn; elsewhere the old depth 5 +
            // i stays.
            EXPECT_EQ(depth(i), c.pass[i] && draw ? c.z[i] : 5 + i) << "lane " << i;
        }
    }
}

TEST_F(FusedPipelineTest, TraceLinesPerPixel)
{
    // Level 6 turns on one "Storing" line per pixel, showing Cf, z, draw and the loaded Cd and Zd.
    temvo::log::ge.level = 6;
    placeGroup(FPF_5551, {0x8000, 0x001F, 0x03E0, 0x7C00}, {0x1111, 0x2222, 0x3333, 0x4444});
    const uint32_t fragments[4] = {0xFF0000FF, 0x12345678, 0, 0xFFFFFFFF};
    std::copy_n(fragments, 4, StageList::Cf);
    PixelShaderState_4 pixels = record({all, 0, all, all}, false, {0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD});
    // Loads Cd and Zd and writes z. The trace shows Cd widened from 5-5-5-1, so 0x8000 becomes
    // 0xFF000000 and 0x001F becomes 0x000000FF.
    selectProcess_4(FPF_5551, true, true, false, true, true, true, false)(pixels);
    // The first call moved the cursors on; resetting them makes the second call store to the same
    // group.
    pixels.colorCursor = colorCursor;
    pixels.depthCursor = depthCursor;
    selectProcess_4(FPF_5551, false, false, false, true, false, false, false)(pixels);
    const char* expected[] = {
        "Storing (100,37) Cf=0xFF0000FF, z=0xAAAA, draw=0xFFFFFFFF, Cd=0xFF000000, Zd=0x1111",
        "Storing (101,37) Cf=0x12345678, z=0xBBBB, draw=0x00000000, Cd=0x000000FF, Zd=0x2222",
        "Storing (102,37) Cf=0x00000000, z=0xCCCC, draw=0xFFFFFFFF, Cd=0x0000FF00, Zd=0x3333",
        "Storing (103,37) Cf=0xFFFFFFFF, z=0xDDDD, draw=0xFFFFFFFF, Cd=0x00FF0000, Zd=0x4444",
        // Without writeZ, loadCd and loadZd the record's z, Cd and Zd are not shown.
        "Storing (100,37) Cf=0xFF0000FF, z=0x0000, draw=0xFFFFFFFF, Cd=0x00000000, Zd=0x0000",
        "Storing (101,37) Cf=0x12345678, z=0x0000, draw=0x00000000, Cd=0x00000000, Zd=0x0000",
        "Storing (102,37) Cf=0x00000000, z=0x0000, draw=0xFFFFFFFF, Cd=0x00000000, Zd=0x0000",
        "Storing (103,37) Cf=0xFFFFFFFF, z=0x0000, draw=0xFFFFFFFF, Cd=0x00000000, Zd=0x0000",
    };
    ASSERT_EQ(captured().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(captured()[i].level, 6);
        EXPECT_EQ(captured()[i].text, expected[i]);
    }

    // At level 5 the same member logs nothing.
    temvo::log::ge.level = 5;
    captured().clear();
    pixels = record({all, all, all, all}, true, {1, 2, 3, 4});
    selectProcess_4(FPF_5551, true, true, false, true, true, true, false)(pixels);
    EXPECT_TRUE(captured().empty());
}

TEST_F(FusedPipelineTest, SelectionOutsideTheMembers)
{
    // Formats past 3, and a depth write without the colour mask, select no member.
    EXPECT_EQ(selectProcess_4(4, false, false, false, false, false, false, false), nullptr);
    EXPECT_EQ(selectProcess_4(0xFFFFFFFF, true, true, true, true, true, true, true), nullptr);
    EXPECT_EQ(selectProcess_4(FPF_5650, false, false, false, false, false, true, false), nullptr);
    std::vector<Stage_4> members;
    // 4 formats times 96 combinations gives 384 entries, each of which must be a distinct
    // function.
    for (uint32_t format = 0; format < 4; ++format)
        for (const Switches& s : Switches::every())
            members.push_back(s.select(format));
    std::sort(members.begin(), members.end());
    EXPECT_EQ(std::unique(members.begin(), members.end()) - members.begin(), 384) << "every member distinct";
}

} // namespace
