/*
 * Tests of the rasterizer's point and line drawing on the RasterizerTest fixture. Each test sets
 * vertices, the drawing area, the shading command and the log level, then calls
 * Rasterizer().DrawPoint or DrawLine. It compares the pixels recorded in pixelsSeen, the frame and
 * depth read back, the dirty area and the logged lines. PointAndLine's line helper clears that
 * record before each draw, so a call returns only its own pixels. Vertex settings carry over
 * between draws within a test, so later calls see earlier ones.
 */
#include <algorithm>
#include <limits>
#include <utility>

#include "rasterizer_fixture.h"

using namespace lle::ge;

namespace {

using Pixels = std::vector<std::pair<int, int>>;

class PointAndLine : public RasterizerTest {
protected:
    // Checks that every recorded pixel sits where its shader state says, and keeps the pixels in
    // walk order, so expected lists also fix the direction of the walk.
    static Pixels walked()
    {
        Pixels pixels;
        for (const Pixel& p : pixelsSeen()) {
            EXPECT_EQ(p.col, p.state.x);
            EXPECT_EQ(p.row, p.state.y);
            pixels.push_back({p.col, p.row});
        }
        return pixels;
    }
    // Draws from (x0, y0) to (x1, y1), the vertices' other fields as they are.
    static Pixels line(float x0, float y0, float x1, float y1)
    {
        pixelsSeen().clear();
        // Only x and y change; colours, depth and texels set earlier in the test stay.
        vertex(0).x = x0, vertex(0).y = y0;
        vertex(1).x = x1, vertex(1).y = y1;
        Rasterizer().DrawLine(0, 1);
        return walked();
    }
};

} // namespace

TEST_F(PointAndLine, PointIsTruncatedAndDrawnOnlyInsideTheDrawingArea)
{
    // The area's bounds are inclusive: 20.99 truncates to column 20 and is drawn, while 21.0 and
    // 2.99 (truncated to 2) fall outside.
    draw_area = {3, 2, 20, 30};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, y;
        bool drawn;
        int col, row;
    } cases[] = {
        {9.99f, 4.5f, true, 9, 4}, {3.0f, 2.0f, true, 3, 2},   {20.99f, 30.99f, true, 20, 30},
        {2.99f, 5.0f, false, 0, 0}, {21.0f, 5.0f, false, 0, 0}, {5.0f, 31.0f, false, 0, 0},
        {nan, 5.0f, false, 0, 0},   {5e9f, 5.0f, false, 0, 0},  {-5e9f, 5.0f, false, 0, 0},
    };
    for (const Case& c : cases) {
        pixelsSeen().clear();
        at(0, c.x, c.y);
        Rasterizer().DrawPoint(0);
        const Pixels expected = c.drawn ? Pixels{{c.col, c.row}} : Pixels{};
        EXPECT_EQ(walked(), expected) << c.x << "," << c.y;
    }
    // The dirty area ends one past the last drawn pixel: (20, 30) gives 21 and 31.
    EXPECT_EQ(dirty_area.x0, 3);
    EXPECT_EQ(dirty_area.y0, 2);
    EXPECT_EQ(dirty_area.x1, 21);
    EXPECT_EQ(dirty_area.y1, 31);
}

TEST_F(PointAndLine, PointRecordCarriesItsVertexRoundedColoursAndTruncatedDepthAndTexels)
{
    // Depth 1234.9 truncates to 1234; texels become 16.16 fixed point, so 2.5 is 2 * 65536 + 32768
    // and -1.25 is -81920.
    at(0, 7.0f, 8.0f, 1234.9f);
    texel(0, 2.5f, -1.25f);
    color(0, 0xFF8040FF);
    // Secondary red 0.5 rounds to 0x80 in the low byte.
    vertex(0).secondary[0] = 0.5f, vertex(0).secondary[2] = decoded(3);
    decoded_positions[1][0][2] = 3.5f;
    Rasterizer().DrawPoint(0);
    ASSERT_EQ(pixelsSeen().size(), 1u);
    const PixelShaderState& p = pixelsSeen()[0].state;
    EXPECT_EQ(p.Cp, 0xFF8040FFu);
    EXPECT_EQ(p.Cs, 0x00030080u);
    EXPECT_EQ(p.z, 1234);
    EXPECT_EQ(p.u, 2 * 65536 + 32768);
    EXPECT_EQ(p.v, -65536 - 16384);
    EXPECT_EQ(p.fogDepth, 3.5f);
    EXPECT_EQ(frame(7, 8), 0xFF8040FFu);
    EXPECT_EQ(depth(7, 8), 1234);
}

TEST_F(PointAndLine, DiscardedPointAndLineAreTracedAndNotDrawn)
{
    temvo::log::ge.level = 6;
    at(0, 1.0f, 1.0f);
    at(1, 9.0f, 1.0f);
    // Vertex 0 is discarded, so both the point and the line through it are refused, each with one
    // level-6 line.
    setDiscarded(0, true);
    Rasterizer().DrawPoint(0);
    Rasterizer().DrawLine(1, 0);
    EXPECT_TRUE(pixelsSeen().empty());
    EXPECT_EQ(log(), (std::vector<Line>{{6, "Rasterizer::DrawPoint the vertex has been discarded"},
                                        {6, "Rasterizer::DrawLine discarded one of the vertices 0, 1"}}));
}

// Each line stops before its end pixel, so a zero-length line, or one whose ends truncate to the
// same pixel, draws nothing.
TEST_F(PointAndLine, LineWalksTheMajorAxisAndLeavesOutItsLastPixel)
{
    struct Case {
        float x0, y0, x1, y1;
        Pixels pixels;
    } cases[] = {
        {0, 0, 4, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {4, 0, 0, 0, {{4, 0}, {3, 0}, {2, 0}, {1, 0}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},  // equal differences: y-major
        {5, 4, 5, 0, {{5, 4}, {5, 3}, {5, 2}, {5, 1}}},
        {2, 2, 2, 2, {}},
        {2.9f, 2.9f, 2.1f, 2.1f, {}},  // truncated to one point
    };
    for (const Case& c : cases)
        EXPECT_EQ(line(c.x0, c.y0, c.x1, c.y1), c.pixels) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;

    // The minor axis: the error starts at half the remainder and carries at n.
    const auto rows = [](const Pixels& pixels) {
        std::vector<int> r;
        for (auto [x, y] : pixels)
            r.push_back(y);
        return r;
    };
    // One row over ten columns: no drawn pixel leaves row 0.
    EXPECT_EQ(rows(line(0, 0, 10, 1)), std::vector<int>(10, 0));
    EXPECT_EQ(rows(line(0, 0, 10, 3)), (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(rows(line(0, 5, 10, 4)), (std::vector<int>{5, 5, 5, 5, 5, 4, 4, 4, 4, 4}));
}

TEST_F(PointAndLine, SmoothLineStepsColoursDepthTexelsAndFog)
{
    // With the shade command's low bit set, attributes step along the line.
    Core::m_BD400800[CMD_SHADE] = CMD_SHADE << 24 | 1;
    vertex(0).z = 100.0f;
    vertex(1).z = 90.0f;
    color(0, 0x00000000);
    vertex(1).primary[0] = 1.0f;
    texel(0, 1.0f, 0.0f);
    texel(1, 0.0f, 3.0f);
    decoded_positions[1][0][2] = 1.0f;
    decoded_positions[1][1][2] = 2.0f;
    line(0.0f, 0.0f, 10.0f, 0.0f);
    ASSERT_EQ(pixelsSeen().size(), 10u);
    // Red goes from 0 to 255 over ten steps of 25.5, truncated; u steps by 6553 and v by 19660,
    // each fixed-point step truncated before it is added.
    const int red[] = {0, 25, 51, 76, 102, 127, 153, 178, 204, 229};
    float fog = 1.0f;
    for (int k = 0; k < 10; ++k) {
        const PixelShaderState& p = pixelsSeen()[k].state;
        EXPECT_EQ(p.Cp, uint32_t(red[k])) << k;
        EXPECT_EQ(p.z, 100 - k) << k;
        EXPECT_EQ(p.u, 65536 - k * 6553) << k;
        EXPECT_EQ(p.v, k * 19660) << k;
        // Fog is compared exactly, so the expected value adds 0.1 per step in float, as the walk
        // must.
        EXPECT_EQ(p.fogDepth, fog) << k;
        fog += 1.0f / 10.0f;
    }

    // Flat shading: the second vertex's colours along the whole line.
    Core::m_BD400800[CMD_SHADE] = CMD_SHADE << 24;
    line(0.0f, 0.0f, 10.0f, 0.0f);
    for (const Pixel& p : pixelsSeen())
        EXPECT_EQ(p.state.Cp, 0xFFu);
}

TEST_F(PointAndLine, LineColoursAreTheVertexBytesAndNeverSpill)
{
    color(1, 0xFF8040FF);
    line(0.0f, 0.0f, 3.0f, 0.0f);
    ASSERT_EQ(pixelsSeen().size(), 3u);
    EXPECT_EQ(pixelsSeen()[0].state.Cp, 0xFF8040FFu);
    color(1, 0xFFFFFFFF);
    // A channel of 0xFF stays 0xFF rather than carrying into the next byte.
    line(0.0f, 0.0f, 3.0f, 0.0f);
    EXPECT_EQ(pixelsSeen()[0].state.Cp, 0xFFFFFFFFu);

    // Out-of-range channels are held to their byte; the secondary alpha is drawn as given.
    vertex(1).primary[0] = 1.5f, vertex(1).primary[1] = -0.25f, vertex(1).primary[2] = 0.5f;
    vertex(1).primary[3] = std::numeric_limits<float>::quiet_NaN();
    vertex(1).secondary[1] = 2.0f, vertex(1).secondary[3] = 0.0f;
    line(0.0f, 0.0f, 3.0f, 0.0f);
    EXPECT_EQ(pixelsSeen()[0].state.Cp, 0x008000FFu);
    EXPECT_EQ(pixelsSeen()[0].state.Cs, 0x0000FF00u);
}

TEST_F(PointAndLine, LineClippedByTheDrawingAreaCarriesAttributesOfItsOwnPosition)
{
    // The walk starts at the first step inside the area, with or without the level-6 trace, which covers the
    // walked steps only (x from 5 to 40 here, not the 560 steps from x = -500): the pipeline sees the same pixels.
    Core::m_BD400800[CMD_SHADE] = CMD_SHADE << 24 | 1;
    draw_area = {5, 3, 40, 30};
    const auto walk = [&](int level) {
        temvo::log::ge.level = level;
        // An empty box, so each walk's dirty bounds come from its own pixels alone.
        dirty_area = {1024, 1024, 0, 0};
        color(0, 0x10204080);
        color(1, 0xF0E0D0C0);
        vertex(0).secondary[1] = 0.25f;
        texel(0, -3.0f, 7.0f);
        texel(1, 100.0f, -2.0f);
        decoded_positions[1][0][2] = -1.0f;
        decoded_positions[1][1][2] = 0.3f;
        // The line starts 505 columns left of the area, so the walk enters it at column 5 with
        // interpolated attributes.
        at(0, -500.0f, 40.0f, 60000.0f);
        at(1, 60.0f, 1.0f, 7.0f);
        Rasterizer().DrawLine(0, 1);
        return pixelsSeen();
    };
    pixelsSeen().clear();
    const std::vector<Pixel> clipped = walk(4);
    pixelsSeen().clear();
    captured().clear();
    const std::vector<Pixel> traced = walk(6);
    // Counts only per-pixel trace lines: 36 steps, columns 5 to 40.
    const auto steps = std::count_if(captured().begin(), captured().end(),
                                     [](const Line& line) { return line.text.rfind("After pixel", 0) == 0; });
    EXPECT_EQ(steps, 36);
    ASSERT_FALSE(clipped.empty());
    ASSERT_EQ(clipped.size(), traced.size());
    for (size_t k = 0; k < clipped.size(); ++k) {
        const PixelShaderState &a = clipped[k].state, &b = traced[k].state;
        EXPECT_EQ(std::tuple(a.x, a.y, a.Cp, a.Cs, a.z, a.u, a.v), std::tuple(b.x, b.y, b.Cp, b.Cs, b.z, b.u, b.v));
        // Compared bit for bit, so a NaN or signed-zero fog depth must also match.
        EXPECT_EQ(std::bit_cast<uint32_t>(a.fogDepth), std::bit_cast<uint32_t>(b.fogDepth)) << k;
    }
    EXPECT_EQ(clipped.front().col, 5);
    EXPECT_EQ(dirty_area.x0, 5) << "the dirty area starts at the drawing area";
    EXPECT_EQ(dirty_area.y0, 3);
    EXPECT_EQ(dirty_area.x1, 41);
    EXPECT_EQ(dirty_area.y1, 31);
}

TEST_F(PointAndLine, LineTraces)
{
    // Level 6 shows the level-5 end points and a level-6 line per pixel; the x-major line reports
    // y's remainder and error, the y-major one x's.
    temvo::log::ge.level = 6;
    line(0.0f, 0.0f, 3.0f, 1.0f);
    line(9.0f, 9.0f, 8.0f, 7.0f);
    EXPECT_EQ(log(), (std::vector<Line>{
                         {5, "Rasterizer::DrawLine (0,0)-(3,1)"},
                         {6, "After pixel (0,0), step (1,0), yremainder=1, yerror=0, adx=3"},
                         {6, "After pixel (1,0), step (1,0), yremainder=1, yerror=1, adx=3"},
                         {6, "After pixel (2,0), step (1,0), yremainder=1, yerror=2, adx=3"},
                         {5, "Rasterizer::DrawLine (9,9)-(8,7)"},
                         {6, "After pixel (9,9), step (-1,-1), xremainder=1, xerror=0, ady=2"},
                         {6, "After pixel (8,8), step (-1,-1), xremainder=1, xerror=1, ady=2"},
                     }));
}

TEST_F(PointAndLine, LinesFarOutsideOrNoNumberAreClippedOrSkippedQuickly)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(line(nan, 0.0f, 5.0f, 5.0f).empty());
    EXPECT_TRUE(line(0.0f, 0.0f, 5.0f, nan).empty());
    // A line from -3e9 to infinity along row 5 is clipped to columns 0 to 63 rather than stepped
    // from its start.
    const Pixels across = line(-3e9f, 5.0f, inf, 5.0f);
    ASSERT_EQ(across.size(), 64u);
    EXPECT_EQ(across.front(), std::pair(0, 5));
    EXPECT_EQ(across.back(), std::pair(63, 5));
    // A vertical line far left of the area draws nothing.
    EXPECT_TRUE(line(-1e9f, -1e9f, -1e9f, 1e9f).empty());
    // guardsIntact must still hold after these extreme coordinates.
    EXPECT_TRUE(guardsIntact());
}
