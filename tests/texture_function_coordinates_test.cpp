// The texture function stages' coordinates: wrap or clamp per axis, then a nearest or bilinear fetch, in both
// forms of the stage; and their trace lines.
#include <climits>

#include "texture_function_fixture.h"

using namespace lle::ge;

namespace {

// Replace with the texel's alpha hands the fetched texel through unchanged.
constexpr uint32_t fetchOnly = TFUNC_REPLACE;

class TextureFunctionCoordinatesTest : public TextureFunctionTest {
protected:
    // 64 x 64 texels, each naming its own column (bits 0-7) and row (bits 8-15).
    void bindNamedTexels()
    {
        bind(6, 6);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                setTexel(x, y, named(x, y));
    }
    static uint32_t named(int x, int y) { return 0xA5000000 | y << 8 | x; }

    // 64 x 64 texels, zero but for a few corners and neighbours, for the bilinear blends.
    void bindCorners()
    {
        bind(6, 6);
        setTexel(0, 0, 0xFFFFFFFF);
        setTexel(63, 0, 0x80402010);
        setTexel(0, 63, 0x10204080);
        setTexel(1, 0, 0x000000FF);
        setTexel(1, 1, 0x00FF0000);
        setTexel(63, 63, 0xFF00FF00);
    }

    struct Case {
        bool repeatU, repeatV;
        Coordinates u, v;
        Lanes expected_4;  // the 4-lane bilinear sampler rounds its blend up by 64/128 of a step
        Lanes expected;    // the single-pixel sampler truncates every weighted texel
    };
    void check(const Case& c, bool nearest, int line)
    {
        const Switches s{fetchOnly, true, c.repeatU, c.repeatV, nearest};
        const Lanes cp{0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};
        EXPECT_EQ(run_4(s, c.u, c.v, cp), c.expected_4) << "case at line " << line;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(run(s, c.u[i], c.v[i], cp[i]), c.expected[i]) << "case at line " << line << ", lane " << i;
    }
};

TEST_F(TextureFunctionCoordinatesTest, NearestTexel)
{
    bindNamedTexels();
    const auto n = [](int x, int y) { return named(x, y); };
    const struct {
        Case c;
        int line;
    } cases[] = {
        // Half a texel left of 0 wraps to 63.5 (column 63); 64 wraps to 0; the fraction is dropped (0x1FFFF: 1).
        {{true, true, {-0x8000, 64 << 16, -0x10000, 0x1FFFF}, {0, -0x8000, 64 << 16, 0x2FFFF},
          {n(63, 0), n(0, 63), n(63, 0), n(1, 2)}, {n(63, 0), n(0, 63), n(63, 0), n(1, 2)}}, __LINE__},
        // Clamping holds every coordinate between the first texel and the left edge of the last.
        {{false, false, {-0x8000, 0x3F8000, INT_MAX, INT_MIN}, {INT_MIN, INT_MAX, 0x3F8000, -1},
          {n(0, 0), n(63, 63), n(63, 63), n(0, 0)}, {n(0, 0), n(63, 63), n(63, 63), n(0, 0)}}, __LINE__},
        // TWRAP 0x001: u clamped, v repeated.
        {{false, true, {-1, 0x400000, 0x18000, 0x3FFFFF}, {-1, 0x400000, 0x18000, 0x3FFFFF},
          {n(0, 63), n(63, 0), n(1, 1), n(63, 63)}, {n(0, 63), n(63, 0), n(1, 1), n(63, 63)}}, __LINE__},
        // TWRAP 0x100: u repeated, v clamped.
        {{true, false, {-1, 0x400000, 0x18000, 0x3FFFFF}, {-1, 0x400000, 0x18000, 0x3FFFFF},
          {n(63, 0), n(0, 63), n(1, 1), n(63, 63)}, {n(63, 0), n(0, 63), n(1, 1), n(63, 63)}}, __LINE__},
    };
    for (const auto& c : cases)
        check(c.c, true, c.line);
}

TEST_F(TextureFunctionCoordinatesTest, Bilinear)
{
    bindCorners();
    const struct {
        Case c;
        int line;
    } cases[] = {
        // Repeating, the last column blends with the first and the last row with the first.
        {{true, true, {-0x8000, 0x3F8000, 0, 0x8000}, {0, 0, -0x8000, 0x8000},
          {0xBF9F8F87, 0xBF9F8F87, 0x878F9FBF, 0x407F407F}, {0xBE9E8E86, 0xBE9E8E86, 0x868E9EBE, 0x3F7E3F7E}},
         __LINE__},
        // Clamped, the last column and row stand alone; exact lanes keep their texel beside a blended one.
        {{false, false, {-0x8000, 0x3F8000, INT_MAX, 0x8000}, {0, 0, INT_MIN, -5},
          {0xFFFFFFFF, 0x80402010, 0x80402010, 0x7F7F7FFF}, {0xFFFFFFFF, 0x80402010, 0x80402010, 0x7F7F7FFE}},
         __LINE__},
        {{false, true, {0x3F8000, 0x3F8000, -0x8000, 0x18000}, {-0x8000, 0x3F8000, 0x3F8000, 0x8000},
          {0xBF208F08, 0xBF208F08, 0x878F9FBF, 0x00400040}, {0xBE1F8E07, 0xBE1F8E07, 0x868E9EBE, 0x003F003F}},
         __LINE__},
        {{true, false, {0x3F8000, 0x3F8000, -0x8000, 0x18000}, {-0x8000, 0x3F8000, 0x3F8000, 0x8000},
          {0xBF9F8F87, 0x87109F40, 0x87109F40, 0x00400040}, {0xBE9E8E86, 0x860F9E3F, 0x860F9E3F, 0x003F003F}},
         __LINE__},
        // The four pixels of a magnified group share one neighbourhood, each with its own fractions, also the
        // last one where both neighbours wrap.
        {{true, true, {0x8000, 0x4000, 0xC000, 0x1002}, {0x2000, 0xE000, 0x8000, 0},
          {0x707F70DF, 0x18501820, 0x207F207F, 0xEFEFEFFF}, {0x6F7E6FDE, 0x174E171E, 0x1F7E1F7E, 0xEFEFEFFE}},
         __LINE__},
        {{true, true, {0x3F8010, 0x3F4000, 0x3FC000, 0x3F1002}, {0x3F2000, 0x3FE000, 0x3F8000, 0x3F0000},
          {0x8E229D49, 0xA4636746, 0x95749B92, 0xF002F308}, {0x8C209B47, 0xA1606344, 0x9271988F, 0xF002F308}},
         __LINE__},
    };
    for (const auto& c : cases)
        check(c.c, false, c.line);
}

// The 4-lane bilinear fetch of coordinates without fractions is the texel itself, as the nearest one is.
TEST_F(TextureFunctionCoordinatesTest, BilinearWithoutFractionsIsExact)
{
    bindNamedTexels();
    const Switches bilinear{fetchOnly, true, true, false, false};
    EXPECT_EQ(run_4(bilinear, {0, 5 << 16, 63 << 16, -(1 << 16)}, {0, 7 << 16, 70 << 16, -3}, {}),
              (Lanes{named(0, 0), named(5, 7), named(63, 63), named(63, 0)}));
}

TEST_F(TextureFunctionCoordinatesTest, TraceLines)
{
    bindNamedTexels();
    temvo::log::ge.level = 6;
    const Switches s{TFUNC_MODULATE, false, true, false, true};
    run_4(s, {-0x8000, 0x18000, 0, 0x3F0000}, {0, -0x10000, 0x400000, 0x8000}, {0xFFFFFFFF, 0, 0, 0});
    run(s, 0x18000, -0x10000, 0x80808080);
    EXPECT_EQ(log(), (std::vector<Line>{
        {6, "InterpretedPixelShader::TextureFunctionStage_4$ #0 (16,9) texture (-0.500000,0.000000)"},
        {6, "InterpretedPixelShader::TextureFunctionStage_4$ #1 (17,9) texture (1.500000,-1.000000)"},
        {6, "InterpretedPixelShader::TextureFunctionStage_4$ #2 (18,9) texture (0.000000,64.000000)"},
        {6, "InterpretedPixelShader::TextureFunctionStage_4$ #3 (19,9) texture (63.000000,0.500000)"},
        {6, "Texture #0 (0x003F8000,0x00000000)=0xA500003F, Cp=0xFFFFFFFF"},
        {6, "Texture #1 (0x00018000,0x00000000)=0xA5000001, Cp=0x00000000"},
        {6, "Texture #2 (0x00000000,0x003F0000)=0xA5003F00, Cp=0x00000000"},
        {6, "Texture #3 (0x003F0000,0x00008000)=0xA500003F, Cp=0x00000000"},
        {6, "InterpretedPixelShader::process (17,9) texture (1.500000,-1.000000)"},
        {6, "Texture (0x00018000,0x00000000)=0xA5000001"},
    }));
    captured().clear();
    temvo::log::ge.level = 5;
    run_4(s, {}, {}, {});
    run(s, 0, 0, 0);
    EXPECT_TRUE(log().empty());
}

TEST_F(TextureFunctionCoordinatesTest, WithoutTextureThePrimaryColourPasses)
{
    temvo::log::ge.level = 6;
    PixelShaderState pixel{};
    pixel.x = 3;
    pixel.y = 4;
    pixel.Cp = 0x12345678;
    EXPECT_TRUE(selectTextureFunctionStage(false, 3, false, false, false, false)(pixel));
    EXPECT_EQ(pixel.Cf, 0x12345678u);

    alignas(16) PixelShaderState_4 pixels{};
    pixels.x = 8;
    pixels.y = 2;
    const uint32_t cp[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    std::memcpy(pixels.Cp, cp, sizeof cp);
    pixels.draw[1] = 0xFF000000;
    selectTextureFunctionStage_4(false, 3, false, false, false, false)(pixels);
    EXPECT_EQ(std::memcmp(pixels.Cf, cp, sizeof cp), 0);
    EXPECT_EQ(log(), (std::vector<Line>{
        {6, "InterpretedPixelShader::process (3,4) color 0x12345678"},
        {6, "InterpretedPixelShader::TextureFunctionStage_4$ (8,2), Cp=0x11111111 0x22222222 0x33333333 0x44444444, "
            "draw=0x00000000 0xFF000000 0x00000000 0x00000000"},
    }));
}

} // namespace
