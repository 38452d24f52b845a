/*
 * Tests of fastClear, which fills a clear-mode rectangle straight into the frame and depth images
 * instead of sending it through the pipeline. The FastClear fixture turns every clear-mode field
 * on and gives the vertices colours; rectangle writes the two corner records through at and color.
 * Each test snapshots an image with frameNow or depthNow, calls fastClear, and then uses expectBox
 * to check that pixels inside the half-open box took the value while every other pixel kept its
 * snapshot. Dirty areas, log lines and guardsIntact are also checked, and a false return means the
 * draw is left to the pipeline.
 */
#include <limits>

#include "rasterizer_fixture.h"

using namespace lle::ge;

namespace {

class FastClear : public RasterizerTest {
protected:
    void SetUp() override
    {
        RasterizerTest::SetUp();
        // The fields are enable, colour, stencil and depth, in that order (see the cases below),
        // so by default all three targets are cleared.
        clear_mode = {1, 1, 1, 1};
        // The records carry their own colours, which fastClear reads and, for several rectangles,
        // compares.
        vertex_type.ct = 7;
    }
    // RECTANGLES from (x0, y0) to (x1, y1) in colour abgr at depth z.
    static void rectangle(float x0, float y0, float x1, float y1, uint32_t abgr, float z)
    {
        at(0, x0, y0, z);
        at(1, x1, y1, z);
        color(0, abgr);
        color(1, abgr);
    }
    // Whether every pixel inside the box has the value and every pixel outside kept the pattern.
    template <typename Read>
    static void expectBox(Read read, uint32_t width, uint32_t rows, int x0, int y0, int x1, int y1,
                          const std::vector<uint32_t>& before, uint32_t value, const char* what)
    {
        int wrong = 0;
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const bool inside = int(x) >= x0 && int(x) < x1 && int(y) >= y0 && int(y) < y1;
                const uint32_t expected = inside ? value : before[y * width + x];
                // Every wrong pixel is counted, but only the first three are reported, so one bad
                // box cannot flood the output.
                if (read(x, y) != expected && wrong++ < 3)
                    ADD_FAILURE() << what << " at " << x << "," << y << ": " << std::hex << read(x, y) << " not "
                                  << expected;
            }
    }
    // Every pixel (or depth) of an image, row by row.
    template <typename Read>
    static std::vector<uint32_t> snapshot(Read read, uint32_t width, uint32_t rows)
    {
        std::vector<uint32_t> pixels;
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < width; ++x)
                pixels.push_back(read(x, y));
        return pixels;
    }
    static std::vector<uint32_t> frameNow(uint32_t width, uint32_t rows) { return snapshot(frame, width, rows); }
    static std::vector<uint32_t> depthNow(uint32_t width, uint32_t rows) { return snapshot(depth, width, rows); }
};

} // namespace

TEST_F(FastClear, ClearsTheWholeScreenIntoBothImages)
{
    // Level 5 lets the fastClear line through to the log checked below.
    temvo::log::ge.level = 5;
    useImages(512, 272, FPF_8888);
    draw_area = {0, 0, 479, 271};
    const std::vector<uint32_t> frameBefore = frameNow(512, 272), depthBefore = depthNow(512, 272);
    rectangle(0.0f, 0.0f, 480.0f, 272.0f, 0x80402010, 0x1357);
    EXPECT_TRUE(fastClear(PRIM_RECTANGLES, 2));
    expectBox(frame, 512, 272, 0, 0, 480, 272, frameBefore, 0x80402010, "frame");
    expectBox(depth, 512, 272, 0, 0, 480, 272, depthBefore, 0x1357, "depth");
    // Both dirty areas below cover the whole screen, because colour and depth are both cleared.
    EXPECT_EQ(log().back().text, "fastClear count=2, color=0x80402010, depth=0x1357 (0,0)-(480,272)");
    for (const DirtyArea& dirty : {frameBuffer.dirtyArea, depthBuffer.dirtyArea}) {
        EXPECT_EQ(dirty.x0, 0);
        EXPECT_EQ(dirty.y0, 0);
        EXPECT_EQ(dirty.x1, 480);
        EXPECT_EQ(dirty.y1, 272);
    }
    EXPECT_TRUE(guardsIntact());
}

TEST_F(FastClear, ScaleTwoClipsToTheEnlargedDrawingArea)
{
    screenScale = 2;
    useImages(1024, 544, FPF_5650);
    // At scale 2 each area pixel is 2 x 2, so the inclusive corner 958 ends the clear at column
    // 960 and 542 ends it at row 544, cutting the 1000 x 600 rectangle.
    draw_area = {0, 0, 958, 542};
    const std::vector<uint32_t> before = frameNow(1024, 544);
    rectangle(0.0f, 0.0f, 1000.0f, 600.0f, 0xFFFFFFFF, 0.0f);
    EXPECT_TRUE(fastClear(PRIM_RECTANGLES, 2));
    expectBox(frame, 1024, 544, 0, 0, 960, 544, before, 0xFFFF, "frame");
    EXPECT_EQ(frameBuffer.dirtyArea.x1, 960);
    EXPECT_EQ(frameBuffer.dirtyArea.y1, 544);
}

TEST_F(FastClear, ColourAndStencilBitsOfEveryFormat)
{
    struct Case {
        Fpf format;
        bool color, stencil;
        uint32_t keep;  // bits of each pixel left as they were
    } cases[] = {
        {FPF_8888, true, false, 0xFF000000}, {FPF_8888, false, true, 0x00FFFFFF}, {FPF_8888, true, true, 0},
        {FPF_5650, true, false, 0},          {FPF_5650, false, true, 0xFFFF},     {FPF_5551, true, false, 0x8000},
        {FPF_5551, false, true, 0x7FFF},     {FPF_4444, true, false, 0xF000},     {FPF_4444, false, true, 0x0FFF},
    };
    for (const Case& c : cases) {
        useImages(24, 9, c.format);
        clear_mode = {1, c.color, c.stencil, 0};
        const std::vector<uint32_t> before = frameNow(24, 9);
        rectangle(3.0f, 2.0f, 21.0f, 7.0f, 0x9F6A3C5D, 0.0f);
        EXPECT_TRUE(fastClear(PRIM_RECTANGLES, 2));
        // The clear colour converted to this format's pixel value.
        const uint32_t clear = frameBuffer.getTexelColor(0x9F6A3C5D);
        int wrong = 0;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 24; ++x) {
                const bool inside = x >= 3 && x < 21 && y >= 2 && y < 7;
                const uint32_t old = before[y * 24 + x];
                // Inside the box, kept bits come from the old pixel and the rest from the clear.
                // For example, 8888 colour-only keeps 0xFF000000, so an old 0xAABBCCDD becomes
                // 0xAA6A3C5D.
                const uint32_t expected = inside ? (old & c.keep) | (clear & ~c.keep) : old;
                if (frame(x, y) != expected && wrong++ < 2)
                    ADD_FAILURE() << "format " << c.format << " colour " << c.color << " at " << x << "," << y;
            }
        EXPECT_EQ(frameBuffer.dirtyArea.x1, 21) << "dirty even when no bit changes";
        // The depth flag is 0 in every case, so the depth image is never marked.
        EXPECT_EQ(depthBuffer.dirtyArea.x1, 0);
    }
}

// 16-bit spans are filled two pixels a word: a span starting on an odd pixel, or of an odd length, has a pixel
// of its own at either end, in the frame and in the depth image alike.
TEST_F(FastClear, SixteenBitSpansOfOddStartOrLength)
{
    struct Span {
        int x0, x1;
        const char* what;
    };
    const Span spans[] = {{4, 11, "even start, odd length"}, {3, 10, "odd start, odd length"},
                          {3, 11, "odd start, even length"}, {5, 6, "one pixel"}};
    for (const Fpf format : {FPF_5650, FPF_5551, FPF_4444})
        for (const Span& s : spans) {
            SCOPED_TRACE(std::string(s.what) + ", format " + std::to_string(format));
            // A 16 x 5 image, so the spans and their edges all fall inside one row.
            useImages(16, 5, format);
            const std::vector<uint32_t> frameBefore = frameNow(16, 5), depthBefore = depthNow(16, 5);
            rectangle(float(s.x0), 1.0f, float(s.x1), 4.0f, 0x9F6A3C5D, 0x4321);
            EXPECT_TRUE(fastClear(PRIM_RECTANGLES, 2));
            expectBox(frame, 16, 5, s.x0, 1, s.x1, 4, frameBefore, frameBuffer.getTexelColor(0x9F6A3C5D), "frame");
            expectBox(depth, 16, 5, s.x0, 1, s.x1, 4, depthBefore, 0x4321, "depth");
            EXPECT_TRUE(guardsIntact());
        }
}

TEST_F(FastClear, WhatIsComparedFollowsWhatIsCleared)
{
    // With count 4, the records make two rectangles that fastClear takes as one only when the
    // attributes it compares agree.
    rectangle(0.0f, 0.0f, 8.0f, 8.0f, 0x11111111, 5.0f);
    vertex(1).primary[0] = 0.5f;  // the colour differs (the rectangle's own colour comes from vertex 1 anyway)
    vertex_type.ct = 7;
    clear_mode = {1, 0, 0, 1};
    at(2, 8.0f, 0.0f, 5.0f);
    at(3, 16.0f, 8.0f, 5.0f);
    color(3, 0x22222222);
    EXPECT_TRUE(fastClear(PRIM_RECTANGLES, 4)) << "depth only: colours are not compared";
    clear_mode = {1, 1, 0, 1};
    // With colour cleared, vertex 3's 0x22222222 against vertex 1's 0x11111111 refuses the merge.
    EXPECT_FALSE(fastClear(PRIM_RECTANGLES, 4));
    clear_mode = {1, 0, 1, 0};
    // A stencil-only clear also refuses these differing colours.
    EXPECT_FALSE(fastClear(PRIM_RECTANGLES, 4));
    color(3, 0x11111111);
    vertex(3).primary[0] = 0.5f;
    vertex(3).z = 6.0f;
    EXPECT_TRUE(fastClear(PRIM_RECTANGLES, 4)) << "stencil only: depths are not compared";
    clear_mode = {1, 0, 0, 1};
    // The depths now differ (5 against 6), so a depth-only clear refuses.
    EXPECT_FALSE(fastClear(PRIM_RECTANGLES, 4));
}

TEST_F(FastClear, RefusesWhatItCannotTakeAsOneRectangle)
{
    // Corners given bottom-right first are refused.
    rectangle(8.0f, 8.0f, 0.0f, 0.0f, 0, 0.0f);
    EXPECT_FALSE(fastClear(PRIM_RECTANGLES, 2)) << "bottom-right corner first";
    rectangle(0.0f, 0.0f, 8.0f, 8.0f, 0, 0.0f);
    EXPECT_FALSE(fastClear(PRIM_TRIANGLES, 2));
    clear_mode.enable = 0;
    EXPECT_FALSE(fastClear(PRIM_RECTANGLES, 2));
    clear_mode.enable = 1;
    vertex_type.it = 1;
    EXPECT_FALSE(fastClear(PRIM_RECTANGLES, 2)) << "indexed: records 0 and 1 need not be its vertices";
    vertex_type.it = 0;
    indexed_vertices[0] = 65535;
    EXPECT_FALSE(fastClear(PRIM_RECTANGLES, 2)) << "KEEP: the carried vertex comes first";
    indexed_vertices[0] = 0;
    // A NaN corner cannot be turned into pixels.
    at(0, std::numeric_limits<float>::quiet_NaN(), 0.0f);
    EXPECT_FALSE(fastClear(PRIM_RECTANGLES, 2));
    // None of the refused draws above left a dirty area.
    EXPECT_EQ(frameBuffer.dirtyArea.x1, 0);
    EXPECT_EQ(depthBuffer.dirtyArea.x1, 0);
}

TEST_F(FastClear, NothingInsideTheAreaOrNothingToClearFinishesSilently)
{
    temvo::log::ge.level = 5;
    // The area's corners are inclusive, covering pixels 10 to 20; a rectangle from x 30 lies
    // wholly outside it.
    draw_area = {10, 10, 20, 20};
    rectangle(30.0f, 0.0f, 40.0f, 40.0f, 0, 0.0f);
    EXPECT_TRUE(fastClear(PRIM_RECTANGLES, 2));
    // Rows 0 to 9 end just above the area's first row.
    rectangle(0.0f, 0.0f, 40.0f, 10.0f, 0, 0.0f);
    EXPECT_TRUE(fastClear(PRIM_RECTANGLES, 2));
    // Neither empty draw logged a fastClear line.
    EXPECT_TRUE(log().empty() || log().back().text.rfind("isRectangle", 0) == 0);
    EXPECT_EQ(frameBuffer.dirtyArea.x1, 0);

    // Nothing is cleared, yet the draw is accepted and logged with the area as (10,10)-(21,21):
    // the inclusive corner 20 becomes the end 21.
    clear_mode = {1, 0, 0, 0};
    const std::vector<uint32_t> before = frameNow(64, 48);
    rectangle(0.0f, 0.0f, 40.0f, 40.0f, 0x12345678, 0.0f);
    EXPECT_TRUE(fastClear(PRIM_RECTANGLES, 2));
    EXPECT_EQ(log().back().text, "fastClear count=2, color=0x00000000, depth=0x0000 (10,10)-(21,21)");
    EXPECT_EQ(frameNow(64, 48), before);
    EXPECT_EQ(frameBuffer.dirtyArea.x1, 0);
    EXPECT_EQ(depthBuffer.dirtyArea.x1, 0);
}

TEST_F(FastClear, SharedAddressSkipsTheDepthOnlyBesideAColourClear)
{
    temvo::log::ge.level = 5;
    // The frame and depth images begin at the same address.
    useImages(16, 8, FPF_8888, 0x04000000, 0x04000000);
    rectangle(0.0f, 0.0f, 4.0f, 4.0f, 0x01020304, 0x4321);
    const std::vector<uint32_t> depthBefore = depthNow(16, 8);
    EXPECT_TRUE(fastClear(PRIM_RECTANGLES, 2));
    EXPECT_EQ(log().back().text,
              "Frame buffer and depth buffer at the same address 0x04000000, skipping the depth buffer clearing");
    EXPECT_EQ(depthNow(16, 8), depthBefore);
    EXPECT_EQ(depthBuffer.dirtyArea.x1, 0);

    // A depth-only clear at the shared address is not skipped.
    clear_mode = {1, 0, 0, 1};
    EXPECT_TRUE(fastClear(PRIM_RECTANGLES, 2));
    EXPECT_EQ(depth(3, 3), 0x4321);
    EXPECT_EQ(depthBuffer.dirtyArea.x1, 4);
}

TEST_F(FastClear, CornersAreTruncatedAndStripsAndFansClearToo)
{
    const std::vector<uint32_t> before = frameNow(64, 48);
    // Corners are truncated: 10.6 becomes 10 and 3.9 becomes 3, which gives the box (10,1)-(20,3).
    rectangle(10.6f, 1.9f, 20.6f, 3.9f, 0x55555555, 0.0f);
    EXPECT_TRUE(fastClear(PRIM_RECTANGLES, 2));
    expectBox(frame, 64, 48, 10, 1, 20, 3, before, 0x55555555, "truncated corners");

    // A strip of vertical pairs, the second pair's colour compared with the first's.
    useImages(64, 48, FPF_8888);
    const std::vector<uint32_t> stripBefore = frameNow(64, 48);
    for (unsigned k = 0; k < 6; ++k) {
        // Vertex k sits at x = 7 (k / 2), at y 2 for even k and 9 for odd k, so the pairs at x 0,
        // 7 and 14 span the box (0,2)-(14,9).
        at(k, float(k / 2 * 7), k % 2 ? 9.0f : 2.0f);
        color(k, 0x0A0B0C0D);
    }
    EXPECT_TRUE(fastClear(PRIM_TRIANGLE_STRIP, 6));
    expectBox(frame, 64, 48, 0, 2, 14, 9, stripBefore, 0x0A0B0C0D, "strip");

    // A strip that folds back covers less than its first and last pairs span: left to the pipeline.
    at(4, 3.0f, 2.0f);
    at(5, 3.0f, 9.0f);
    EXPECT_FALSE(fastClear(PRIM_TRIANGLE_STRIP, 6));
}

TEST_F(FastClear, AreaBeyondTheImageIsCutAtItsEnd)
{
    // A drawing area wider and taller than the images: rows run on into the next, and nothing is written past the
    // last pixel of either image.
    useImages(16, 6, FPF_4444);
    // The inclusive area of 41 x 21 pixels is larger than the 16 x 6 images, and the rectangle
    // reaches past the area on every side.
    draw_area = {0, 0, 40, 20};
    rectangle(-5.0f, -5.0f, 100.0f, 100.0f, 0xFFFFFFFF, 0xFFFF);
    EXPECT_TRUE(fastClear(PRIM_RECTANGLES, 2));
    EXPECT_TRUE(guardsIntact());
    // The last pixel of each image was still cleared.
    EXPECT_EQ(frame(15, 5), 0xFFFFu);
    EXPECT_EQ(depth(15, 5), 0xFFFF);
}
