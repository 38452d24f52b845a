// The texture functions: how a texel and the primary colour combine, in both forms of the stage, with every
// fetch (the texels sit exactly on texel centres, so wrap, clamp, nearest and bilinear all fetch them as they are).
#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "texture_function_fixture.h"

using namespace lle::ge;

namespace {

struct Combination {
    uint32_t function;
    bool alphaUsed;
    uint32_t ct, cp, expected;
};

// The environment colour of every blend case: red 0x32, green 0x00, blue 0xFF; bits 24-31 hold the command.
constexpr uint32_t tec = 0xCAFF0032;

const Combination combinations[] = {
    {TFUNC_MODULATE, true, 0x80FF8000, 0xFF808080, 0x80804000},
    {TFUNC_MODULATE, false, 0x00FFFFFF, 0x80FFFFFF, 0x80FFFFFF},  // the texel's alpha 0 does not matter
    {TFUNC_MODULATE, true, 0x80FFFFFF, 0x80FFFFFF, 0x40FFFFFF},   // 128 * 128 / 255 = 64.25
    {TFUNC_MODULATE, true, 0x12345678, 0xFFFFFFFF, 0x12345678},   // white is neutral
    {TFUNC_MODULATE, false, 0x12345678, 0xFFFFFFFF, 0xFF345678},
    {TFUNC_MODULATE, false, 0x1280FE01, 0x3480FEFE, 0x3440FD00},  // 1 * 254 -> 0, 254 * 254 -> 253, 0x80 * 0x80 -> 0x40
    {TFUNC_DECAL, false, 0x00112233, 0xAA445566, 0xAA112233},
    {TFUNC_DECAL, true, 0xFF112233, 0xAA445566, 0xAA112233},      // opaque texel: its colour, Cp's alpha
    {TFUNC_DECAL, true, 0x00112233, 0xAA445566, 0xAA445566},      // transparent texel: Cp unchanged
    {TFUNC_DECAL, true, 0x80C8C8C8, 0x07646464, 0x07969696},      // (200 * 128 + 100 * 127) / 255 = 150.2
    {TFUNC_BLEND, true, 0x80808064, 0x8000FFC8, 0x40807F8D},      // 36000 / 255 -> 141; 127; 128; alpha 64
    {TFUNC_BLEND, false, 0x80808064, 0x8000FFC8, 0x80807F8D},
    {TFUNC_BLEND, true, 0x80000001, 0x01000033, 0x00000032},      // 13004 / 255 = 50.996 -> 50; 128 * 1 -> 0
    {TFUNC_BLEND, false, 0x00000000, 0x9A123456, 0x9A123456},     // a zero texel keeps Cp
    {TFUNC_BLEND, true, 0x00000000, 0x9A123456, 0x00123456},
    {TFUNC_BLEND, true, 0xFFFFFFFF, 0x9A123456, 0x9AFF0032},      // a full texel gives the environment colour
    {TFUNC_REPLACE, false, 0x11223344, 0x55667788, 0x55223344},
    {TFUNC_REPLACE, true, 0x11223344, 0x55667788, 0x11223344},
    {TFUNC_REPLACE, false, 0x00FFFFFF, 0x00000000, 0x00FFFFFF},
    {TFUNC_ADD, false, 0x11223344, 0x55667788, 0x5588AACC},
    {TFUNC_ADD, true, 0x11223344, 0x55667788, 0x0588AACC},
    {TFUNC_ADD, false, 0x80808080, 0x7F7F7F7F, 0x7FFFFFFF},
    {TFUNC_ADD, true, 0x80808080, 0x7F7F7F7F, 0x3FFFFFFF},
    {TFUNC_ADD, false, 0x00F01020, 0xFF202020, 0xFFFF3040},       // blue held at 255, green untouched by it
    {TFUNC_ADD, true, 0xFF000000, 0xFE123456, 0xFE123456},        // black opaque texel: Cp
    {TFUNC_ADD, true, 0x807F0080, 0x7F010080, 0x3F8000FF},        // 0x80 + 0x80 saturates red only
};

// Wrap and clamp per axis and nearest or bilinear: the eight fetches of one function.
std::vector<TextureFunctionTest::Switches> fetches(uint32_t function, bool alphaUsed)
{
    std::vector<TextureFunctionTest::Switches> all;
    for (int k = 0; k < 8; ++k)
        all.push_back({function, alphaUsed, bool(k & 4), bool(k & 2), bool(k & 1)});
    return all;
}

class TextureFunctionCombinationTest : public TextureFunctionTest {
protected:
    void SetUp() override
    {
        TextureFunctionTest::SetUp();
        Core::m_BD400800[CMD_TEC] = tec;
        bind(3, 3);
        for (size_t k = 0; k < std::size(combinations); ++k)
            setTexel(k % 8, k / 8, combinations[k].ct);
    }
    static int32_t u(size_t k) { return int32_t(k % 8) << 16; }
    static int32_t v(size_t k) { return int32_t(k / 8) << 16; }
};

TEST_F(TextureFunctionCombinationTest, SinglePixel)
{
    for (size_t k = 0; k < std::size(combinations); ++k) {
        const Combination& c = combinations[k];
        for (const Switches& s : fetches(c.function, c.alphaUsed))
            EXPECT_EQ(run(s, u(k), v(k), c.cp), c.expected)
                << "case " << k << " repeat " << s.repeatU << s.repeatV << " nearest " << s.nearestUnscaled;
    }
}

// Each case in every lane, beside the other cases of its function.
TEST_F(TextureFunctionCombinationTest, FourPixels)
{
    for (uint32_t function = TFUNC_MODULATE; function <= TFUNC_ADD; ++function) {
        for (bool alphaUsed : {false, true}) {
            std::vector<size_t> group;
            for (size_t k = 0; k < std::size(combinations); ++k)
                if (combinations[k].function == function && combinations[k].alphaUsed == alphaUsed)
                    group.push_back(k);
            for (size_t r = 0; r < group.size(); ++r) {
                Coordinates us, vs;
                Lanes cp, expected;
                for (int i = 0; i < 4; ++i) {
                    const size_t k = group[(r + i) % group.size()];
                    us[i] = u(k);
                    vs[i] = v(k);
                    cp[i] = combinations[k].cp;
                    expected[i] = combinations[k].expected;
                }
                for (const Switches& s : fetches(function, alphaUsed))
                    EXPECT_EQ(run_4(s, us, vs, cp), expected)
                        << "function " << function << " alphaUsed " << alphaUsed << " rotation " << r << " repeat "
                        << s.repeatU << s.repeatV << " nearest " << s.nearestUnscaled;
            }
        }
    }
}

// The division-free form of the vector code against the exact quotients of the single-pixel form, on texels and
// primary colours that mix extreme and arbitrary channels.
TEST_F(TextureFunctionCombinationTest, BothFormsAgreeOnManyColours)
{
    std::mt19937 random(7);
    const uint8_t special[] = {0, 1, 2, 127, 128, 254, 255};
    auto channel = [&] { return random() % 2 ? special[random() % std::size(special)] : random() & 0xFF; };
    auto color = [&] { return uint32_t(channel() | channel() << 8 | channel() << 16 | channel() << 24); };
    Core::m_BD400800[CMD_TEC] = color();
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 8; ++y)
            setTexel(x, y, color());
    for (uint32_t function = TFUNC_MODULATE; function <= TFUNC_ADD; ++function) {
        for (bool alphaUsed : {false, true}) {
            const Switches s{function, alphaUsed, true, true, true};
            for (int y = 0; y < 8; ++y) {
                const Lanes cp{color(), color(), color(), color()};
                const Coordinates us{0, 1 << 16, 2 << 16, 3 << 16};
                const Coordinates vs{y << 16, y << 16, y << 16, y << 16};
                const Lanes cf = run_4(s, us, vs, cp);
                for (int i = 0; i < 4; ++i)
                    EXPECT_EQ(cf[i], run(s, us[i], vs[i], cp[i]))
                        << function << alphaUsed << " texel " << i << "," << y;
            }
        }
    }
}

// The colour form of every instance hands back what the stage writes to Cf and leaves the record alone, on lanes
// that share a magnified neighbourhood, lanes that do not, and lanes outside the texture.
TEST_F(TextureFunctionCombinationTest, ColourFormsHandBackWhatTheStagesWrite)
{
    std::mt19937 random(11);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y)
            setTexel(x, y, uint32_t(random()));
    const Coordinates us[] = {{0x18000, 0x1A000, 0x1C000, 0x1E000},
                              {0x7C000, 0x7D000, 0x7E000, 0x7F000},
                              {-0x3000, 0x25555, 0x5FFFF, 0x9C000},
                              {0x30000, 0x31000, 0x32000, 0x33001}};
    const Coordinates vs[] = {{0x2C000, 0x2C000, 0x2C000, 0x2C000},
                              {0x7A000, 0x7A000, 0x7A000, 0x7A000},
                              {0x10000, -0x18000, 0x4A000, 0x7F000},
                              {0x50000, 0x50000, 0x50000, 0x50000}};
    const Lanes cp{0x80FF7F01, 0x12345678, 0xFEDCBA98, 0x00C0FFEE};
    std::vector<ColourStage_4> forms;
    for (uint32_t index = 0; index < 5 * 16; ++index) {
        const Switches s{index >> 4, bool(index & 8), bool(index & 4), bool(index & 2), bool(index & 1)};
        const ColourStage_4 form = selectTextureColour_4(s.function, s.alphaUsed, s.repeatU, s.repeatV,
                                                         s.nearestUnscaled);
        ASSERT_NE(form, nullptr) << index;
        forms.push_back(form);
        for (size_t k = 0; k < std::size(us); ++k) {
            const Lanes expected = run_4(s, us[k], vs[k], cp);
            alignas(16) PixelShaderState_4 pixels;
            std::memset(&pixels, 0x5A, sizeof pixels);
            std::memcpy(pixels.u, us[k].data(), sizeof pixels.u);
            std::memcpy(pixels.v, vs[k].data(), sizeof pixels.v);
            std::memcpy(pixels.Cp, cp.data(), sizeof pixels.Cp);
            alignas(16) PixelShaderState_4 before;
            std::memcpy(&before, &pixels, sizeof pixels);
            Lanes colours;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(colours.data()), form(pixels).lanes);
            EXPECT_EQ(colours, expected) << "instance " << index << ", coordinates " << k;
            EXPECT_EQ(std::memcmp(&pixels, &before, sizeof pixels), 0) << "instance " << index;
        }
    }
    std::sort(forms.begin(), forms.end());
    EXPECT_EQ(std::unique(forms.begin(), forms.end()), forms.end());
    EXPECT_EQ(selectTextureColour_4(5, false, true, true, false), nullptr);
}

// Values 5 to 7 have no instance of their own: the preparation maps them to add.
TEST(TextureFunctionSelection, EveryTexturedInstanceExistsOnce)
{
    std::vector<Stage> stages;
    std::vector<Stage_4> stages_4;
    for (uint32_t index = 0; index < 5 * 16; ++index) {
        const uint32_t function = index >> 4;
        const bool a = index & 8, ru = index & 4, rv = index & 2, n = index & 1;
        stages.push_back(selectTextureFunctionStage(true, function, a, ru, rv, n));
        stages_4.push_back(selectTextureFunctionStage_4(true, function, a, ru, rv, n));
        ASSERT_NE(stages.back(), nullptr);
        ASSERT_NE(stages_4.back(), nullptr);
    }
    std::sort(stages.begin(), stages.end());
    std::sort(stages_4.begin(), stages_4.end());
    EXPECT_EQ(std::unique(stages.begin(), stages.end()), stages.end());
    EXPECT_EQ(std::unique(stages_4.begin(), stages_4.end()), stages_4.end());
    EXPECT_EQ(selectTextureFunctionStage(true, 5, false, true, true, true), nullptr);
    EXPECT_EQ(selectTextureFunctionStage_4(true, 7, true, false, false, false), nullptr);
    const Stage untextured = selectTextureFunctionStage(false, 3, false, false, false, false);
    EXPECT_EQ(std::count(stages.begin(), stages.end(), untextured), 0);
}

} // namespace
