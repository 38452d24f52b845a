/*
 * Checks the conversions between packed texel words and expanded 32-bit colours, and the
 * per-format name, size and buffer-width tables. The template and runtime-format forms of
 * expandColor and packColor must agree on every input.
 */
#include <gtest/gtest.h>

#include <string>

#include "lle.ge.TextureFormat.h"

using namespace lle::ge;

namespace {

template <unsigned Format>
void expectRoundTrip()
{
    // Expanding then packing must give back every 16-bit pixel exactly. The runtime-format
    // overloads must match the template results.
    for (uint32_t pixel = 0; pixel <= 0xFFFF; ++pixel) {
        const uint32_t color = expandColor<Format>(pixel);
        ASSERT_EQ(packColor<Format>(color), pixel) << "format " << Format << ", pixel " << pixel;
        ASSERT_EQ(expandColor(Format, pixel), color);
        ASSERT_EQ(packColor(Format, color), pixel);
    }
}

} // namespace

TEST(TextureFormat, EverySixteenBitPixelSurvivesExpansionAndPacking)
{
    expectRoundTrip<FPF_5650>();
    expectRoundTrip<FPF_5551>();
    expectRoundTrip<FPF_4444>();
}

TEST(TextureFormat, WorkedExpansions)
{
    struct Case {
        unsigned format;
        uint32_t pixel, color;
    };
    // Expansion copies each channel's top bits into its freed low bits: 5650 pixel 0x1234 has red
    // 20 in bits 0-4, giving 20 << 3 | 20 >> 2 = 0xA5 in the lowest byte.
    const Case cases[] = {
        {FPF_5650, 0x001F, 0xFF0000FF}, {FPF_5650, 0x07E0, 0xFF00FF00}, {FPF_5650, 0xF800, 0xFFFF0000},
        {FPF_5650, 0x1234, 0xFF1045A5}, {FPF_5551, 0x8421, 0xFF080808}, {FPF_5551, 0x1234, 0x00218CA5},
        {FPF_4444, 0x1234, 0x11223344}, {FPF_8888, 0x12345678, 0x12345678},
        {FPF_5650, 0x0000, 0xFF000000}, {FPF_5551, 0x7FFF, 0x00FFFFFF}, {FPF_4444, 0xFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expandColor(c.format, c.pixel), c.color) << "format " << c.format << ", pixel " << c.pixel;
}

TEST(TextureFormat, PackingTruncatesWithoutRounding)
{
    // Only each channel's top bits are kept: red 0xC0 >> 3 = 0x18, green 0x40 >> 2 = 0x10 at bit
    // 5, blue 0x80 >> 3 = 0x10 at bit 11, giving 0x8218.
    EXPECT_EQ(packColor<FPF_5650>(0xFF8040C0), 0x8218u);
    EXPECT_EQ(packColor<FPF_5551>(0xFF8040C0), 0xC118u);
    EXPECT_EQ(packColor<FPF_4444>(0xFF8040C0), 0xF84Cu);
    EXPECT_EQ(packColor<FPF_8888>(0xFF8040C0), 0xFF8040C0u);
    // Just below a step of each channel width stays on the lower step.
    EXPECT_EQ(packColor<FPF_5650>(0x00070307), 0x0000u);
    EXPECT_EQ(packColor<FPF_4444>(0x0F0F0F0F), 0x0000u);
}

TEST(TextureFormat, AlphaOfSixteenBitFormats)
{
    // Stepping by 0x0101 tries 256 pixels. In 5551 the alpha depends on bit 15 alone.
    for (uint32_t pixel = 0; pixel <= 0xFFFF; pixel += 0x0101) {
        EXPECT_EQ(expandColor<FPF_5650>(pixel) >> 24, 0xFFu);
        EXPECT_EQ(expandColor<FPF_5551>(pixel & 0x7FFF) >> 24, 0x00u);
        EXPECT_EQ(expandColor<FPF_5551>(pixel | 0x8000) >> 24, 0xFFu);
    }
}

TEST(TextureFormat, TablesCoverEveryFourBitValue)
{
    const std::string names[16] = {"5650", "5551", "4444",   "8888",   "CLUT4",  "CLUT8",  "CLUT16", "CLUT32",
                                   "DXT1", "DXT3", "DXT5",   "??\?(B)", "??\?(C)", "??\?(D)", "??\?(E)", "??\?(F)"};
    // CLUT4 has size 0 because its texels are half a byte, and -1 marks formats without a fixed
    // texel size.
    const int sizes[16] = {2, 2, 2, 4, 0, 1, 2, 4, -1, -1, -1, -1, -1, -1, -1, -1};
    const int granules[16] = {8, 8, 8, 4, 32, 16, 8, 4, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int format = 0; format < 16; ++format) {
        EXPECT_EQ(tfmt_name[format], names[format]);
        EXPECT_EQ(sizeOfTextureFormat[format], sizes[format]) << format;
        EXPECT_EQ(alignementOfTextureBufferWidth[format], granules[format]) << format;
        // Direct-colour and palette formats: the granule is the texels in 16 bytes.
        if (sizes[format] > 0) {
            EXPECT_EQ(granules[format] * sizes[format], 16);
        }
    }
}
