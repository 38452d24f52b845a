// On-demand decoding: which texels each request converts, the margin that bilinear sampling and clamping need,
// re-arming, the end of video memory and textures taken from the enlarged video memory.
#include <gtest/gtest.h>

#include <cstring>

#include "lle.ge.ScaledVram.h"
#include "lle.ge.Texture.h"
#include "lle.ge.h"
#include "texture_fixture.h"

using namespace lle::ge;

namespace {

class TextureDelayedTest : public TextureTest {
protected:
    // A texture of 16-bit texels v(x, y) = y << 8 | x (5-5-5-1 keeps them apart), armed on demand.
    TexturePtr armed(TextureFormat format, int widthLog2, int heightLog2, int bufferWidth,
                     uint32_t address = textureBase)
    {
        for (int y = 0; y < (1 << heightLog2); ++y)
            for (int x = 0; x < bufferWidth; ++x)
                memory.write16(address + 2 * (y * bufferWidth + x), uint16_t(y << 8 | x));
        TexturePtr t(Texture::create(1 << widthLog2, 1 << heightLog2, widthLog2, heightLog2, address,
                                     uint32_t(2 * bufferWidth << heightLog2), 1));
        t->setDelayedDecoding(memory.at(address), format, uint32_t(bufferWidth), Core::m_clut, CLUT_8888, 0, 0, 0xFF,
                              true);
        return t;
    }
    static bool decoded(const Texture& t, int x, int y) { return t.texel(x, y) != 0 || (x == 0 && y == 0); }
    static void expectArea(const Texture& t, TexelArea area)
    {
        EXPECT_EQ(t.decodedArea.x0, area.x0);
        EXPECT_EQ(t.decodedArea.y0, area.y0);
        EXPECT_EQ(t.decodedArea.x1, area.x1);
        EXPECT_EQ(t.decodedArea.y1, area.y1);
    }
    std::vector<std::string> decodedLines() const { return logged("Texture::doDecodeLine"); }
};

TEST_F(TextureDelayedTest, ArmedTextureIsEmptyWithTheFormatsAlphaRange)
{
    auto t = armed(TFMT_5551, 5, 5, 32);
    EXPECT_TRUE(t->decodedArea.empty());
    EXPECT_EQ(t->alphaMin, 255);
    EXPECT_EQ(t->alphaMax, 0);
    t = armed(TFMT_5650, 5, 5, 32);
    EXPECT_EQ(t->alphaMin, 255);
    EXPECT_EQ(t->alphaMax, 255);
}

TEST_F(TextureDelayedTest, RequestsConvertOnlyMissingRowsAndColumnsWithOneTexelOfMargin)
{
    temvo::log::ge.level = 5;
    auto t = armed(TFMT_5551, 6, 6, 64);
    // The renderer passes end-exclusive ranges; the right and lower neighbours of the last texels are added.
    t->decode(0, 0, 16, 16);
    expectArea(*t, {0, 0, 17, 17});
    EXPECT_EQ(t->texel(16, 16), expandColor<TFMT_5551>(16 << 8 | 16));
    EXPECT_EQ(t->texel(17, 3), 0u);

    captured().clear();
    t->decode(8, 8, 32, 32);
    expectArea(*t, {0, 0, 33, 33});
    std::vector<std::string> expected;
    for (int y = 0; y < 17; ++y)
        expected.push_back("Texture::doDecodeLine y=" + std::to_string(y) + ", x=17-33, textureFormat=1, isScaled=0");
    for (int y = 17; y < 33; ++y)
        expected.push_back("Texture::doDecodeLine y=" + std::to_string(y) + ", x=0-33, textureFormat=1, isScaled=0");
    EXPECT_EQ(decodedLines(), expected);

    captured().clear();
    t->decode(2, 2, 20, 20);
    EXPECT_TRUE(decodedLines().empty());
    EXPECT_EQ(logged("Texture::decode").size(), 1u);
}

TEST_F(TextureDelayedTest, RangePastTheLastTexelDecodesTheTexelsThatClampingAndWrappingRead)
{
    {
        // Every coordinate right of the texture: clamping reads the last column.
        auto t = armed(TFMT_5551, 5, 5, 32);
        t->decode(40, 3, 50, 5);
        EXPECT_TRUE(decoded(*t, 31, 4));
    }
    {
        // Used columns up to the last one: a bilinear sample there reads column 0 as its right neighbour.
        auto t = armed(TFMT_5551, 5, 5, 32);
        t->decode(10, 3, 32, 5);
        EXPECT_TRUE(decoded(*t, 0, 4));
        EXPECT_TRUE(decoded(*t, 31, 4));
    }
    {
        // Every coordinate above the texture: the first row.
        auto t = armed(TFMT_5551, 5, 5, 32);
        t->decode(3, -20, 5, -10);
        EXPECT_TRUE(decoded(*t, 4, 0));
    }
}

TEST_F(TextureDelayedTest, ColumnsFromTheBufferWidthOnStayZero)
{
    auto t = armed(TFMT_5551, 8, 1, 128);
    t->decode(-5, -5, 300, 300);
    expectArea(*t, {0, 0, 128, 2});
    EXPECT_EQ(t->texel(127, 1), expandColor<TFMT_5551>(1 << 8 | 127));
    EXPECT_EQ(t->texel(128, 1), 0u);
}

TEST_F(TextureDelayedTest, RowsPastTheEndOfVideoMemoryAreNeverDecoded)
{
    // 0x100 bytes below the end: rows of 64 16-bit texels reach 2 rows, of 64 8-bit texels 4 rows.
    const uint32_t address = 0x04200000 - 0x100;
    auto t = armed(TFMT_5551, 6, 3, 64, address);
    t->decode(0, 0, 64, 8);
    EXPECT_EQ(t->decodedArea.y1, 2);

    TexturePtr clut8(Texture::create(64, 8, 6, 3, address, 64 * 8, 1));
    clut8->setDelayedDecoding(memory.at(address), TFMT_CLUT8, 64, Core::m_clut, CLUT_8888, 0, 0, 0xFF, true);
    clut8->decode(0, 0, 64, 8);
    EXPECT_EQ(clut8->decodedArea.y1, 4);

    // Enlarged twice: the 2 source rows are 4 enlarged rows.
    const int savedScale = vram.scale;
    vram.setScale(2);
    TexturePtr scaled(Texture::create(128, 16, 7, 4, address, 64 * 8 * 2, 2));
    scaled->setDelayedDecoding(memory.at(address), TFMT_5551, 128, Core::m_clut, CLUT_8888, 0, 0, 0xFF, true);
    scaled->decode(0, 0, 128, 16);
    EXPECT_EQ(scaled->decodedArea.y1, 4);
    vram.setScale(savedScale);
}

TEST_F(TextureDelayedTest, PaletteTextureKeepsItsTexelsWhileThePaletteIsUnchanged)
{
    uint8_t palette[1024] = {};
    for (int i = 0; i < 256; ++i)
        palette[4 * i] = uint8_t(i), palette[4 * i + 3] = uint8_t(255 - i);
    put8(textureBase, {1, 2, 3, 4, 5, 6, 7, 8});
    TexturePtr t(Texture::create(8, 1, 3, 0, textureBase, 8, 1));
    t->setDelayedDecoding(memory.at(textureBase), TFMT_CLUT8, 16, palette, CLUT_8888, 0, 0, 0xFF, true);
    EXPECT_EQ(t->alphaMin, 0);  // over every entry the texels can reach
    EXPECT_EQ(t->alphaMax, 255);
    t->decode(0, 0, 8, 1);
    EXPECT_EQ(t->texel(2, 0), 0xFC000003u);

    t->startDelayedDecoding(palette, CLUT_8888, 0, 0, 0xFF, true);
    EXPECT_FALSE(t->decodedArea.empty());
    palette[4 * 3] = 0x33;
    t->startDelayedDecoding(palette, CLUT_8888, 0, 0, 0xFF, true);
    EXPECT_TRUE(t->decodedArea.empty());
    t->decode(0, 0, 8, 1);
    EXPECT_EQ(t->texel(2, 0), 0xFC000033u);
    t->startDelayedDecoding(palette, CLUT_8888, 0, 0, 0xFF, false);
    EXPECT_TRUE(t->decodedArea.empty());
}

TEST_F(TextureDelayedTest, DirectColourTextureIsDecodedAfreshAtEveryRearming)
{
    auto t = armed(TFMT_4444, 3, 3, 8);
    t->decode(0, 0, 8, 8);
    EXPECT_FALSE(t->decodedArea.empty());
    memory.write16(textureBase, 0xF123);
    t->startDelayedDecoding(Core::m_clut, CLUT_8888, 0, 0, 0xFF, true);
    EXPECT_TRUE(t->decodedArea.empty());
    EXPECT_EQ(t->alphaMax, 0);
    t->decode(0, 0, 1, 1);
    EXPECT_EQ(t->texel(0, 0), 0xFF112233u);
    EXPECT_EQ(t->alphaMax, 255);
}

TEST_F(TextureDelayedTest, PaletteRowsConvertThroughTheClutMode)
{
    uint16_t palette[512] = {};
    palette[0x2A] = 0x1234;
    put16(textureBase, {0x1FA5});
    TexturePtr t(Texture::create(8, 1, 3, 0, textureBase, 16, 1));
    t->setDelayedDecoding(memory.at(textureBase), TFMT_CLUT16, 8, palette, CLUT_4444, 2, 4, 0x0F, true);
    t->decode(0, 0, 1, 1);
    EXPECT_EQ(t->texel(0, 0), 0x11223344u);  // 0x1FA5 >> 4 & 0x0F = 0xA, start 2: entry 0x2A
}

// Start 1 ORs 0x10 in: texels 0x10, 0x1F, 0x20 and 0x05 read entries 0x10, 0x1F, 0x30 and 0x15 (an addition
// would give 0x20 and 0x2F for the first two).
TEST_F(TextureDelayedTest, PaletteStartIsOredIntoTheIndex)
{
    uint32_t palette[256];
    for (uint32_t e = 0; e < 256; ++e)
        palette[e] = 0xFF000000 | e << 8 | (e ^ 0xA5);
    const auto entry = [&](uint32_t e) { return palette[e]; };
    const std::vector<uint32_t> expected{entry(0x10), entry(0x1F), entry(0x30), entry(0x15)};
    struct Case {
        TextureFormat format;
        int bytes;
    };
    for (const Case c : {Case{TFMT_CLUT8, 1}, Case{TFMT_CLUT16, 2}, Case{TFMT_CLUT32, 4}}) {
        SCOPED_TRACE(c.bytes);
        const uint32_t texels[4] = {0x10, 0x1F, 0x20, 0x05};
        for (int i = 0; i < 4; ++i)
            std::memcpy(memory.at(textureBase + uint32_t(i * c.bytes)), &texels[i], size_t(c.bytes));
        TexturePtr t(Texture::create(4, 1, 2, 0, textureBase, uint32_t(16 * c.bytes), 1));
        t->setDelayedDecoding(memory.at(textureBase), c.format, 16, palette, CLUT_8888, 1, 0, 0xFF, true);
        t->decode(0, 0, 4, 1);
        EXPECT_EQ(row(*t, 0, 4), expected);
    }
}

TEST_F(TextureDelayedTest, ScaledTextureTakesItsTexelsFromTheEnlargedVideoMemory)
{
    const int savedScale = vram.scale;
    vram.setScale(2);
    ASSERT_NE(vram.planes, nullptr);
    // Texel (u, v) of the 8 x 4 texture at 0x04010000 has four sub-pixels, (dx, dy) in plane dy x 2 + dx.
    const uint32_t address = 0x04010000, offset = address - ScaledVram::vramAddress;
    for (int p = 0; p < 4; ++p)
        for (int v = 0; v < 4; ++v)
            for (int u = 0; u < 8; ++u) {
                const uint16_t pixel = uint16_t(0x8000 | p << 12 | v << 4 | u);
                std::memcpy(vram.planes + size_t(p) * ScaledVram::vramSize + offset + 2 * (v * 8 + u), &pixel, 2);
            }
    TexturePtr t(Texture::create(16, 8, 4, 3, address, 8 * 4 * 2, 2));
    t->setDelayedDecoding(memory.at(address), TFMT_5551, 16, Core::m_clut, CLUT_8888, 0, 0, 0xFF, true);
    t->decode(0, 0, 16, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(t->texel(x, y),
                      expandColor<TFMT_5551>(0x8000 | ((y % 2) * 2 + x % 2) << 12 | (y / 2) << 4 | x / 2))
                << x << "," << y;
    vram.setScale(savedScale);
}

} // namespace
