// The single-pixel stages that open and close the stage list of points and lines.
#include "lle.ge.TextureFormat.h"
#include "pixel_group_fixture.h"

using namespace lle::ge;

namespace {

// Each test points both cursors at the last bytes of colorPage and depthPage, so a stage that read
// or wrote more than one pixel would reach past the tail.
class LoadStoreStageTest : public PixelGroupTest {
protected:
    // A record for the last pixel of both images.
    PixelShaderState pixelAtEnd(uint32_t format)
    {
        PixelShaderState pixel{};
        // FPF_8888 pixels take 4 bytes and every other format takes 2, so the colour cursor starts
        // that many bytes before the page's end.
        pixel.colorCursor = colorPage.tail(format == FPF_8888 ? 4 : 2);
        // Depth is 16 bits in every format.
        pixel.depthCursor = depthPage.tail(2);
        return pixel;
    }
};

TEST_F(LoadStoreStageTest, LoadWidensAndKeepsTheCursors)
{
    struct Case {
        uint32_t format, pixel, Cd;
    };
    // Cd holds red in the low byte and alpha in the high byte, and each field widens by repeating
    // its top bits. For example, 5551 pixel 0x0010 has red 16, which widens to 16 << 3 | 16 >> 2 =
    // 0x84 with alpha bit 0. In 4444, 0x1234 doubles each nibble to 0x11223344.
    const Case cases[] = {
        {FPF_5650, 0xFFFF, 0xFFFFFFFF}, {FPF_5650, 0x0000, 0xFF000000}, {FPF_5650, 0x07E0, 0xFF00FF00},
        {FPF_5650, 0x0020, 0xFF000400}, {FPF_5551, 0x8000, 0xFF000000}, {FPF_5551, 0x7FFF, 0x00FFFFFF},
        {FPF_5551, 0x0010, 0x00000084}, {FPF_5551, 0x0200, 0x00008400}, {FPF_4444, 0x1234, 0x11223344},
        {FPF_4444, 0xF000, 0xFF000000}, {FPF_8888, 0x89ABCDEF, 0x89ABCDEF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << std::hex << ", pixel 0x" << c.pixel);
        PixelShaderState pixel = pixelAtEnd(c.format);
        // The pixel is copied in host byte order, exactly as the stage reads it.
        std::memcpy(pixel.colorCursor, &c.pixel, c.format == FPF_8888 ? 4 : 2);
        const uint16_t depth = 0xBEEF;
        std::memcpy(pixel.depthCursor, &depth, 2);
        // Loading must leave both cursors where they were, because the store stage later in the
        // list writes to the same pixel.
        const PixelShaderState before = pixel;
        EXPECT_TRUE(selectColorAndDepthLoadStage(c.format)(pixel));
        EXPECT_EQ(pixel.Cd, c.Cd);
        EXPECT_EQ(pixel.Zd, 0xBEEF);
        EXPECT_EQ(pixel.colorCursor, before.colorCursor);
        EXPECT_EQ(pixel.depthCursor, before.depthCursor);
    }
}

TEST_F(LoadStoreStageTest, StoreNarrowsAndAdvances)
{
    // These are Cf 0x12345678 narrowed by keeping each field's top bits. In 5650, red 0x78 >> 3 =
    // 0x0F, green 0x56 >> 2 = 0x15 and blue 0x34 >> 3 = 0x06 pack into 0x0F | 0x15 << 5 | 0x06 <<
    // 11 = 0x32AF.
    const uint32_t stored[4] = {0x32AF, 0x194F, 0x1357, 0x12345678};
    for (uint32_t format = 0; format < 4; ++format) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        // Canaries let changedOutsideTail report any byte written outside the pixel; -1 means none
        // was.
        colorPage.fillCanaries();
        depthPage.fillCanaries();
        const uint32_t bytes = format == FPF_8888 ? 4 : 2;
        PixelShaderState pixel = pixelAtEnd(format);
        const PixelShaderState before = pixel;
        pixel.Cf = 0x12345678;
        // The store writes Zd, not a fragment depth.
        pixel.Zd = 0x4321;
        EXPECT_TRUE(selectColorAndDepthStoreStage(format)(pixel));
        uint32_t value = 0;
        uint16_t depth;
        std::memcpy(&value, before.colorCursor, bytes);
        std::memcpy(&depth, before.depthCursor, 2);
        EXPECT_EQ(value, stored[format]);
        EXPECT_EQ(depth, 0x4321);
        // Unlike the load, the store moves each cursor one pixel on.
        EXPECT_EQ(pixel.colorCursor, before.colorCursor + bytes);
        EXPECT_EQ(pixel.depthCursor, before.depthCursor + 2);
        EXPECT_EQ(colorPage.changedOutsideTail(bytes), -1);
        EXPECT_EQ(depthPage.changedOutsideTail(2), -1);
    }
}

TEST_F(LoadStoreStageTest, EverySixteenBitPixelSurvivesLoadAndStore)
{
    // This covers the three 16-bit formats, exhaustively. Widening followed by narrowing must give
    // back every value, so widening keeps the original bits on top.
    for (uint32_t format = 0; format < 3; ++format) {
        const Stage load = selectColorAndDepthLoadStage(format), store = selectColorAndDepthStoreStage(format);
        for (uint32_t value = 0; value <= 0xFFFF; ++value) {
            PixelShaderState pixel = pixelAtEnd(format);
            std::memcpy(pixel.colorCursor, &value, 2);
            load(pixel);
            // Copying Cd into Cf makes the store write back exactly what was loaded.
            pixel.Cf = pixel.Cd;
            store(pixel);
            uint16_t stored;
            // The store has advanced the cursor, so the result is read from the tail again.
            std::memcpy(&stored, colorPage.tail(2), 2);
            ASSERT_EQ(stored, value) << "format " << format;
        }
    }
}

TEST_F(LoadStoreStageTest, StoreTracesAtLevelSix)
{
    PixelShaderState pixel = pixelAtEnd(FPF_8888);
    pixel.Cf = 0x0A0B0C0D;
    pixel.Zd = 0x00FE;
    selectColorAndDepthStoreStage(FPF_8888)(pixel);
    EXPECT_TRUE(log().empty());
    // The same store, repeated at level 6, must trace the colour in 8 hex digits and the depth in
    // 4.
    temvo::log::ge.level = 6;
    pixel = pixelAtEnd(FPF_8888);
    pixel.Cf = 0x0A0B0C0D;
    pixel.Zd = 0x00FE;
    selectColorAndDepthStoreStage(FPF_8888)(pixel);
    EXPECT_EQ(log(), (std::vector<Line>{{6, "ColorAndDepthStoreStage$ storing color 0x0A0B0C0D, depth 0x00FE"}}));
}

TEST_F(LoadStoreStageTest, NoStageForAnUnknownFormat)
{
    // An unknown format selects no stage at all rather than a fallback.
    EXPECT_EQ(selectColorAndDepthLoadStage(4), nullptr);
    EXPECT_EQ(selectColorAndDepthStoreStage(0xFFFFFFFF), nullptr);
}

} // namespace
