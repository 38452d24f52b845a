// The texture decoder: every format, palettes of every entry format, DXT blocks, swizzled and mirrored layouts,
// reads through the host callbacks and bytes outside emulated memory.
#include <gtest/gtest.h>

#include <random>

#include "fake_jni_host.h"
#include "lle.ge.Texture.h"
#include "lle.ge.TextureDecoder.h"
#include "texture_fixture.h"

using namespace lle::ge;

namespace {

class TextureDecoderTest : public TextureTest {
protected:
    TexturePtr decode(uint32_t address, TextureFormat format, int bufferWidth, int widthLog2, int heightLog2,
                      bool vramSwizzle = false, int level = 0)
    {
        return TexturePtr(decoder.decode(address, level, bufferWidth, 1 << widthLog2, 1 << heightLog2, widthLog2,
                                         heightLog2, format, vramSwizzle));
    }
    // A palette whose entry e is, in 8-8-8-8, alpha e, green e ^ 0x5A, red e: entries tell themselves apart.
    void loadClut8888(int start, int shift, int mask)
    {
        uint32_t image[256];
        for (uint32_t e = 0; e < 256; ++e)
            image[e] = e << 24 | (e ^ 0x5A) << 8 | e;
        decoder.setClutMode(CLUT_8888, start, shift, mask);
        decoder.loadClut(image);
    }
    static uint32_t entry(uint32_t e) { return e << 24 | (e ^ 0x5A) << 8 | e; }

    TextureDecoder decoder;
};

TEST_F(TextureDecoderTest, DirectColourFormatsExpandEveryTexel)
{
    put16(textureBase, {0x001F, 0x07E0, 0xF800, 0x1234, 0x0000, 0xFFFF, 0x8410, 0x0821});
    auto t = decode(textureBase, TFMT_5650, 8, 3, 0);
    EXPECT_EQ(row(*t, 0, 8), (std::vector<uint32_t>{0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF1045A5, 0xFF000000,
                                                     0xFFFFFFFF, 0xFF848284, 0xFF080408}));
    EXPECT_EQ(t->alphaMin, 255);
    EXPECT_EQ(t->alphaMax, 255);

    put16(textureBase, {0x8421, 0x1234});
    t = decode(textureBase, TFMT_5551, 8, 1, 0);
    EXPECT_EQ(row(*t, 0, 2), (std::vector<uint32_t>{0xFF080808, 0x00218CA5}));
    EXPECT_EQ(t->alphaMin, 0);
    EXPECT_EQ(t->alphaMax, 255);

    put16(textureBase, {0x1234, 0x5678});
    t = decode(textureBase, TFMT_4444, 8, 1, 0);
    EXPECT_EQ(row(*t, 0, 2), (std::vector<uint32_t>{0x11223344, 0x55667788}));
    EXPECT_EQ(t->alphaMin, 0x11);
    EXPECT_EQ(t->alphaMax, 0x55);

    put32(textureBase, {0x80123456, 0x3FEDCBA9});
    t = decode(textureBase, TFMT_8888, 4, 1, 0);
    EXPECT_EQ(row(*t, 0, 2), (std::vector<uint32_t>{0x80123456, 0x3FEDCBA9}));
    EXPECT_EQ(t->alphaMin, 0x3F);
    EXPECT_EQ(t->alphaMax, 0x80);
}

TEST_F(TextureDecoderTest, FiveFiveFiveOneWithoutOpaqueTexelsHasAlphaRangeZero)
{
    put16(textureBase, {0x7FFF, 0x1234, 0x0000, 0x4321});
    auto t = decode(textureBase, TFMT_5551, 8, 2, 0);
    EXPECT_EQ(t->alphaMin, 0);
    EXPECT_EQ(t->alphaMax, 0);
}

// Rows of eight and more texels go through the vector path, shorter rows and tails texel by texel: the texels of
// random bytes must be the expansion of each pixel either way, and the alpha range that of all texels.
template <unsigned Format>
void expectExpansion(MemoryImage& memory, int widthLog2, int bufferWidth)
{
    std::mt19937 random(Format * 100 + widthLog2);
    const int bytes = sizeOfTextureFormat[Format], height = 4;
    for (int i = 0; i < bufferWidth * height * bytes; ++i)
        *memory.at(TextureTest::textureBase + i) = uint8_t(random());
    TextureDecoder decoder;
    TextureTest::TexturePtr t(decoder.decode(TextureTest::textureBase, 0, bufferWidth, 1 << widthLog2, 4, widthLog2, 2,
                                TextureFormat(Format), false));
    uint8_t alphaMin = 255, alphaMax = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < (1 << widthLog2); ++x) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, memory.at(TextureTest::textureBase + (y * bufferWidth + x) * bytes), bytes);
            const uint32_t expected = x < bufferWidth ? expandColor<Format>(pixel) : 0;
            ASSERT_EQ(t->texel(x, y), expected)
                << "format " << Format << " width " << (1 << widthLog2) << " at " << x << "," << y;
            if (x < bufferWidth) {
                alphaMin = std::min(alphaMin, uint8_t(expected >> 24));
                alphaMax = std::max(alphaMax, uint8_t(expected >> 24));
            }
        }
    }
    if (Format != TFMT_5650) {
        EXPECT_EQ(t->alphaMin, alphaMin);
        EXPECT_EQ(t->alphaMax, alphaMax);
    }
}

TEST_F(TextureDecoderTest, VectorAndTexelPathsGiveTheSameTexels)
{
    for (int widthLog2 : {2, 4, 5}) {
        expectExpansion<TFMT_5650>(memory, widthLog2, 24);
        expectExpansion<TFMT_5551>(memory, widthLog2, 24);
        expectExpansion<TFMT_4444>(memory, widthLog2, 24);
        expectExpansion<TFMT_8888>(memory, widthLog2, 20);
    }
}

TEST_F(TextureDecoderTest, ColumnsFromTheBufferWidthOnStayZero)
{
    for (int x = 0; x < 8 * 2; ++x)
        memory.write16(textureBase + 2 * x, uint16_t(0x1111 * (x + 1)));
    auto t = decode(textureBase, TFMT_5650, 8, 4, 1);
    EXPECT_EQ(t->texel(7, 0), expandColor<TFMT_5650>(0x8888));
    EXPECT_EQ(t->texel(0, 1), expandColor<TFMT_5650>(0x9999));  // row 1 starts one buffer width on
    for (int y = 0; y < 2; ++y)
        for (int x = 8; x < 16; ++x)
            EXPECT_EQ(t->texel(x, y), 0u);
}

TEST_F(TextureDecoderTest, BufferWidthRoundsToTheFormatGranule)
{
    EXPECT_EQ(TextureDecoder::alignBufferWidth(40, TFMT_CLUT4), 32);
    EXPECT_EQ(TextureDecoder::alignBufferWidth(16, TFMT_CLUT4), 32);
    EXPECT_EQ(TextureDecoder::alignBufferWidth(100, TFMT_CLUT4), 96);
    EXPECT_EQ(TextureDecoder::alignBufferWidth(1, TFMT_5650), 8);
    EXPECT_EQ(TextureDecoder::alignBufferWidth(7, TFMT_DXT1), 7);
}

TEST_F(TextureDecoderTest, PaletteIndicesFollowTheClutMode)
{
    // 0xAB >> 4 & 0x0F = 0xA, start 2: entry 0x2A.
    put8(textureBase, {0xAB, 0x00, 0xFF, 0x12});
    loadClut8888(2, 4, 0x0F);
    auto t = decode(textureBase, TFMT_CLUT8, 16, 2, 0);
    EXPECT_EQ(row(*t, 0, 4), (std::vector<uint32_t>{entry(0x2A), entry(0x20), entry(0x2F), entry(0x21)}));

    put16(textureBase, {0x1234, 0xFF00});
    loadClut8888(0, 8, 0xFF);
    t = decode(textureBase, TFMT_CLUT16, 8, 1, 0);
    EXPECT_EQ(row(*t, 0, 2), (std::vector<uint32_t>{entry(0x12), entry(0xFF)}));

    put32(textureBase, {0x00ABCDEF, 0xFF000000});
    loadClut8888(1, 16, 0x3F);
    t = decode(textureBase, TFMT_CLUT32, 4, 1, 0);
    EXPECT_EQ(row(*t, 0, 2), (std::vector<uint32_t>{entry(0x3B), entry(0x10)}));  // 0xAB & 0x3F | 0x10
}

TEST_F(TextureDecoderTest, FourBitIndicesTakeTheLowNibbleFirst)
{
    for (int k = 0; k < 16; ++k)
        *memory.at(textureBase + k) = uint8_t(((2 * k + 1) & 15) << 4 | (2 * k & 15));
    loadClut8888(3, 0, 0x0F);
    auto t = decode(textureBase, TFMT_CLUT4, 32, 5, 0);
    for (int x = 0; x < 32; ++x)
        EXPECT_EQ(t->texel(x, 0), entry(0x30 + (x & 15))) << x;
    EXPECT_EQ(t->alphaMin, 0x30);
    EXPECT_EQ(t->alphaMax, 0x3F);

    // Levels with a palette of their own start 16 entries further per level.
    decoder.setTextureMode(false, false);
    t = decode(textureBase, TFMT_CLUT4, 32, 5, 0, false, 1);
    EXPECT_EQ(t->texel(1, 0), entry(0x31 + 16));
}

TEST_F(TextureDecoderTest, SixteenBitPalettesExpandEachEntry)
{
    struct Case {
        ClutFormat format;
        uint16_t entry;
        uint32_t color;
    };
    const Case cases[] = {
        {CLUT_5650, 0x1234, 0xFF1045A5},
        {CLUT_5551, 0x8421, 0xFF080808},
        {CLUT_4444, 0x1234, 0x11223344},
    };
    for (const Case& c : cases) {
        uint16_t image[512] = {};
        image[300] = c.entry;  // beyond the 256 entries a 32-bit palette has
        decoder.setClutMode(c.format, 0x10, 0, 0xFF);
        decoder.loadClut(image);
        put8(textureBase, {300 - 256});
        auto t = decode(textureBase, TFMT_CLUT8, 16, 0, 0);
        EXPECT_EQ(t->texel(0, 0), c.color) << "palette format " << c.format;
    }
}

TEST_F(TextureDecoderTest, PaletteAlphaRangeCoversTheEntriesTheTexelsCanReach)
{
    // Mask 0x0F, shift 0, start 1: entries 16 to 31 whatever the texels.
    put8(textureBase, {0, 0, 0, 0});
    loadClut8888(1, 0, 0x0F);
    auto t = decode(textureBase, TFMT_CLUT8, 16, 2, 0);
    EXPECT_EQ(t->alphaMin, 16);
    EXPECT_EQ(t->alphaMax, 31);
}

// The palette start is ORed in: texel 0x10 stays entry 0x10 and 0x1F entry 0x1F under start 1, where an addition
// would move them on to 0x20 and 0x2F.
TEST_F(TextureDecoderTest, PaletteStartIsOredIntoTheIndex)
{
    const std::vector<uint32_t> expected{entry(0x10), entry(0x1F), entry(0x30), entry(0x15)};
    loadClut8888(1, 0, 0xFF);
    put8(textureBase, {0x10, 0x1F, 0x20, 0x05});
    EXPECT_EQ(row(*decode(textureBase, TFMT_CLUT8, 16, 2, 0), 0, 4), expected) << "8-bit";
    put16(textureBase, {0x10, 0x1F, 0x20, 0x05});
    EXPECT_EQ(row(*decode(textureBase, TFMT_CLUT16, 8, 2, 0), 0, 4), expected) << "16-bit";
    put32(textureBase, {0x10, 0x1F, 0x20, 0x05});
    EXPECT_EQ(row(*decode(textureBase, TFMT_CLUT32, 4, 2, 0), 0, 4), expected) << "32-bit";
}

TEST_F(TextureDecoderTest, PaletteNeverLoadedReadsAsZero)
{
    put8(textureBase, {0x12, 0x34});
    auto t = decode(textureBase, TFMT_CLUT8, 16, 1, 0);
    EXPECT_EQ(row(*t, 0, 2), (std::vector<uint32_t>{0, 0}));
}

// One DXT block: colour indices, the colour word and (DXT3, DXT5) eight alpha bytes.
void putBlock(MemoryImage& memory, uint32_t address, uint32_t indices, uint32_t colors, uint64_t alpha = 0,
              bool wide = false)
{
    memory.write32(address, indices);
    memory.write32(address + 4, colors);
    if (wide) {
        memory.write32(address + 8, uint32_t(alpha));
        memory.write32(address + 12, uint32_t(alpha >> 32));
    }
}

TEST_F(TextureDecoderTest, Dxt1FourColourBlock)
{
    putBlock(memory, textureBase, 0xE4E4E4E4, 0x001FF800);  // texel i has colour i mod 4
    auto t = decode(textureBase, TFMT_DXT1, 4, 2, 2);
    const std::vector<uint32_t> colors{0xFF0000F8, 0xFFF80000, 0xFF5200A5, 0xFFA50052};
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(row(*t, y, 4), colors) << y;
    EXPECT_EQ(t->alphaMin, 255);
}

TEST_F(TextureDecoderTest, Dxt1ThreeColourBlockHasATransparentFourthColour)
{
    // Colour 0 (0x0010) is not above colour 1 (0x0800): colour 2 is their mean, colour 3 transparent black.
    putBlock(memory, textureBase, 0xE4E4E4E4, 0x08000010);
    auto t = decode(textureBase, TFMT_DXT1, 4, 2, 2);
    EXPECT_EQ(row(*t, 0, 4), (std::vector<uint32_t>{0xFF800000, 0xFF000008, 0xFF400004, 0x00000000}));
    EXPECT_EQ(t->alphaMin, 0);
    EXPECT_EQ(t->alphaMax, 255);
}

TEST_F(TextureDecoderTest, Dxt1BlockOfTwoEqualColoursIsInTheThreeColourCase)
{
    // Black twice, every index 3: transparent black, where the four-colour case would give opaque black.
    putBlock(memory, textureBase, 0xFFFFFFFF, 0x00000000);
    auto t = decode(textureBase, TFMT_DXT1, 4, 2, 2);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(row(*t, y, 4), std::vector<uint32_t>(4, 0x00000000)) << y;
    EXPECT_EQ(t->alphaMin, 0);
    EXPECT_EQ(t->alphaMax, 0);

    // Grey twice: colour 2 is the same grey, colour 3 transparent black.
    putBlock(memory, textureBase, 0xE4E4E4E4, 0x84108410);
    t = decode(textureBase, TFMT_DXT1, 4, 2, 2);
    EXPECT_EQ(row(*t, 1, 4), (std::vector<uint32_t>{0xFF808080, 0xFF808080, 0xFF808080, 0x00000000}));
    EXPECT_EQ(t->alphaMin, 0);
    EXPECT_EQ(t->alphaMax, 255);
}

TEST_F(TextureDecoderTest, Dxt3AlphaNibblesAndFourColours)
{
    // Texel i has alpha nibble i; colours in the four-colour case although colour 0 is below colour 1.
    putBlock(memory, textureBase, 0xE4E4E4E4, 0x08000010, 0xFEDCBA9876543210ull, true);
    auto t = decode(textureBase, TFMT_DXT3, 4, 2, 2);
    const uint32_t rgb[4] = {0x800000, 0x000008, 0x550002, 0x2A0005};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(t->texel(i % 4, i / 4), uint32_t(i) << 28 | rgb[i % 4]) << i;
    EXPECT_EQ(t->alphaMax, 0xF0);  // nibble 15 is 0xF0, not 0xFF
}

TEST_F(TextureDecoderTest, Dxt5AlphaTablesOfBothModes)
{
    struct Case {
        uint8_t a0, a1;
        uint32_t table[8];
    };
    const Case cases[] = {
        {200, 60, {200, 60, 180, 160, 140, 120, 100, 80}},
        {60, 200, {60, 200, 88, 116, 144, 172, 0, 255}},
    };
    for (const Case& c : cases) {
        uint64_t indices = 0;
        for (int i = 0; i < 16; ++i)
            indices |= uint64_t(i % 8) << (3 * i);
        putBlock(memory, textureBase, 0, 0x0000F800, indices | uint64_t(c.a0) << 48 | uint64_t(c.a1) << 56, true);
        auto t = decode(textureBase, TFMT_DXT5, 4, 2, 2);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(t->texel(i % 4, i / 4), c.table[i % 8] << 24 | 0xF8) << "a0 " << int(c.a0) << ", texel " << i;
    }
}

TEST_F(TextureDecoderTest, NarrowDxtTextureTakesTheBlockTexelsOfItsColumns)
{
    // Two columns: row y uses index bits 8y to 8y + 3.
    putBlock(memory, textureBase, 0x1B1B1B1B, 0x001FF800);  // per row: 3, 2, 1, 0
    auto t = decode(textureBase, TFMT_DXT1, 2, 1, 2);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(row(*t, y, 2), (std::vector<uint32_t>{0xFFA50052, 0xFF5200A5})) << y;
}

TEST_F(TextureDecoderTest, DxtBlocksBeyondTheWidthAreSkipped)
{
    // Width 4 in a buffer 8 wide: every block row holds two blocks, the second of which is skipped.
    putBlock(memory, textureBase, 0, 0x0000F800);
    putBlock(memory, textureBase + 8, 0, 0x0000001F);
    putBlock(memory, textureBase + 16, 0, 0x000007E0);
    auto t = decode(textureBase, TFMT_DXT1, 8, 2, 3);
    EXPECT_EQ(t->texel(0, 0), 0xFF0000F8u);
    EXPECT_EQ(t->texel(3, 4), 0xFF00FC00u);
    EXPECT_EQ(TextureDecoder::getCompressedTextureSize(8, 4, 8, 8), 32u);
    EXPECT_EQ(TextureDecoder::getCompressedTextureSize(5, 4, 5, 4), 64u);
}

TEST_F(TextureDecoderTest, UnknownFormatGivesAZeroTextureAndALogLine)
{
    put32(textureBase, {0xFFFFFFFF});
    auto t = decode(textureBase, TextureFormat(11), 4, 1, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(row(*t, 0, 2), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(t->alphaMin, 0);
    EXPECT_EQ(t->alphaMax, 0);
    EXPECT_EQ(logged("Unknown texture format"), std::vector<std::string>{"Unknown texture format 11"});
}

// The swizzled bytes of a texture of 32-bit texels v(x, y) = y << 16 | x, bufferWidth texels a row, rows rows.
void putSwizzled32(MemoryImage& memory, uint32_t address, int bufferWidth, int rows)
{
    const int blocksPerRow = bufferWidth * 4 / 16;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < bufferWidth; ++x)
            memory.write32(address + ((y / 8 * blocksPerRow + x / 4) * 8 + y % 8) * 16 + (x % 4) * 4,
                           uint32_t(y) << 16 | uint32_t(x));
}

TEST_F(TextureDecoderTest, SwizzledTexturesUnswizzleBlockByBlock)
{
    putSwizzled32(memory, textureBase, 8, 16);
    decoder.setTextureMode(true, true);
    auto t = decode(textureBase, TFMT_8888, 8, 3, 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(t->texel(x, y), uint32_t(y) << 16 | uint32_t(x)) << x << "," << y;
}

TEST_F(TextureDecoderTest, EveryTexelSizeUnswizzlesToItsLinearTexture)
{
    // The same random rows stored linearly and swizzled (16-byte by 8-row blocks) decode alike, for rows of one
    // and of several blocks, and a height that ends inside a block row.
    struct Case {
        TextureFormat format;
        int bufferWidth, widthLog2;
    };
    const Case cases[] = {
        {TFMT_CLUT4, 32, 5}, {TFMT_CLUT4, 64, 6}, {TFMT_CLUT8, 16, 4}, {TFMT_CLUT8, 48, 5},
        {TFMT_5650, 8, 3},   {TFMT_4444, 24, 4},  {TFMT_CLUT32, 4, 2}, {TFMT_8888, 12, 3},
    };
    const uint32_t linear = textureBase, swizzled = textureBase + 0x10000;
    const int rows = 12, heightLog2 = 4;  // 16 rows decoded, 12 of them stored: the rest read as zeros
    uint16_t palette[512];
    for (int i = 0; i < 512; ++i)
        palette[i] = uint16_t(i * 0x9E37);
    decoder.setClutMode(CLUT_4444, 0, 0, 0xFF);
    decoder.loadClut(palette);
    std::mt19937 random(11);
    for (const Case& c : cases) {
        const int size = sizeOfTextureFormat[c.format], r = size > 0 ? c.bufferWidth * size : c.bufferWidth / 2;
        std::memset(memory.at(linear), 0, 0x20000);
        for (int y = 0; y < rows; ++y)
            for (int b = 0; b < r; ++b) {
                const uint8_t byte = uint8_t(random());
                *memory.at(linear + y * r + b) = byte;
                *memory.at(swizzled + ((y / 8 * (r / 16) + b / 16) * 8 + y % 8) * 16 + b % 16) = byte;
            }
        decoder.setTextureMode(true, false);
        auto expected = decode(linear, c.format, c.bufferWidth, c.widthLog2, heightLog2);
        decoder.setTextureMode(true, true);
        auto t = decode(swizzled, c.format, c.bufferWidth, c.widthLog2, heightLog2);
        for (int y = 0; y < 16; ++y)
            ASSERT_EQ(row(*t, y, t->width), row(*expected, y, t->width)) << "format " << c.format << ", row " << y;
    }
}

TEST_F(TextureDecoderTest, SwizzledTextureOfFewerThanEightRowsReadsAWholeBlockThroughTheCallbacks)
{
    FakeJniHost host(false);
    putSwizzled32(host.memory, textureBase, 8, 8);
    decoder.setTextureMode(true, true);
    auto t = decode(textureBase, TFMT_8888, 8, 3, 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(t->texel(x, y), uint32_t(y) << 16 | uint32_t(x)) << x << "," << y;
    const auto reads = host.callsTo("readByteBuffer");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].length, 8u * 32u);  // eight rows of 32 bytes, not four
}

TEST_F(TextureDecoderTest, CallbackReadsUseTheOffsetTheHostReturns)
{
    FakeJniHost host(false);
    host.readAtWordOffset = true;
    const uint32_t address = textureBase + 2;
    host.memory.write16(address, 0x001F);
    host.memory.write16(address + 2, 0xF800);
    auto t = decode(address, TFMT_5650, 8, 1, 0);
    EXPECT_EQ(row(*t, 0, 2), (std::vector<uint32_t>{0xFF0000FF, 0xFFFF0000}));
    const auto reads = host.callsTo("readByteBuffer");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].length, 16u);
    EXPECT_EQ(reads[0].capacity, 18u);
}

TEST_F(TextureDecoderTest, MirroredViewIsDeinterleaved)
{
    // Texture byte t of the mirrored view is read byte (t & ~1023) + ((t >> 5) & 1) * 512 + ((t >> 6) & 15) * 32
    // + (t & 31) at the address 2 MB below.
    const uint32_t vram = 0x04010000;
    for (uint32_t b = 0; b < 1024; b += 4)
        memory.write32(vram + b, 0xAB000000 | b);
    auto t = decode(vram + 0x200000, TFMT_8888, 8, 3, 3, true);
    for (uint32_t byte = 0; byte < 256; byte += 4) {
        const uint32_t read = (byte & ~1023u) + ((byte >> 5) & 1) * 512 + ((byte >> 6) & 15) * 32 + (byte & 31);
        ASSERT_EQ(t->pixels[byte / 4], 0xAB000000 | read) << byte;
    }
    EXPECT_EQ(t->pixels[8], 0xAB000000u | 512);  // bytes 32 to 63 come from read bytes 512 to 543
}

TEST_F(TextureDecoderTest, SwizzledTextureInTheMirroredViewIsDeinterleavedThenUnswizzled)
{
    // Lay the swizzled bytes out, then interleave them as the mirrored view shows them.
    const uint32_t vram = 0x04020000, scratch = textureBase + 0x10000;
    putSwizzled32(memory, scratch, 8, 8);
    for (uint32_t byte = 0; byte < 1024; byte += 32) {
        const uint32_t read = ((byte >> 5) & 1) * 512 + ((byte >> 6) & 15) * 32;
        std::memcpy(memory.at(vram + read), memory.at(scratch + byte), 32);
    }
    decoder.setTextureMode(true, true);
    auto t = decode(vram + 0x200000, TFMT_8888, 8, 3, 3, true);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(t->texel(x, y), uint32_t(y) << 16 | uint32_t(x)) << x << "," << y;
}

TEST_F(TextureDecoderTest, BytesOutsideEmulatedMemoryReadAsZeros)
{
    const uint32_t address = NativeCallbacks::memoryEnd - 64;  // row 0 inside, row 1 outside
    for (int x = 0; x < 16; ++x)
        memory.write32(address + 4 * x, 0x01010101 * uint32_t(x + 1));
    auto t = decode(address, TFMT_8888, 16, 4, 1);
    EXPECT_EQ(t->texel(15, 0), 0x10101010u);
    EXPECT_EQ(t->texel(0, 1), 0u);
    EXPECT_EQ(logged("Texture bytes").size(), 1u);
}

} // namespace
