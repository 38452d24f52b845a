// The triangle block rasterizer: coverage and the fill rule, the block walk, row masks, culling, attribute
// interpolation against a scalar model, the early depth test, the dispatcher and near-plane clipping.
#include <cstdio>
#include <random>

#include "triangle_fixture.h"
#include "triangle_model.h"

namespace {

using namespace lle::ge;

Vertex at(float x, float y) { return Vertex{x, y}; }

void setColour(float (&colour)[4], float r, float g, float b, float a)
{
    colour[0] = r, colour[1] = g, colour[2] = b, colour[3] = a;
}

std::string text(const std::vector<CoreTest::Line>& lines)
{
    std::string all;
    for (const auto& line : lines)
        all += line.text + '\n';
    return all;
}

TEST_F(TriangleTest, SmallTriangleCoversItsInteriorLeftAndTopEdgesInTwelveGroups)
{
    draw(at(0, 0), at(0, 8), at(8, 0));
    ASSERT_EQ(groups().size(), 12u);
    for (const Group& g : groups())
        EXPECT_FALSE(g.fullyCovered);
    const auto counts = coverageCounts();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(counts[size_t(y * width + x)], x + y < 8 ? 1 : 0) << x << "," << y;
    const Group& g = groups()[3];  // row 1, second group: pixel (7, 1) lies on the right edge
    EXPECT_EQ(g.x, 4);
    EXPECT_EQ(g.y, 1);
    EXPECT_EQ(std::vector<uint32_t>(g.draw, g.draw + 4), (std::vector<uint32_t>{~0u, ~0u, ~0u, 0u}));
}

TEST_F(TriangleTest, GouraudColoursTextureAndConstantDepthFollowTheBlockOrigin)
{
    Vertex a = at(0, 0), b = at(0, 16), c = at(16, 0);
    setColour(a.primary, 1, 0, 0, 1);
    setColour(b.primary, 0, 1, 0, 1);
    setColour(c.primary, 0, 0, 1, 1);
    c.u = 16.0f, b.v = 16.0f, a.z = 100.75f;
    a.eyeZ = -10.0f, b.eyeZ = -20.0f, c.eyeZ = -30.0f;
    fog.enable = 1;
    textured();
    draw(a, b, c);

    const Group& first = groups()[0];
    ASSERT_EQ(first.x, 0);
    ASSERT_EQ(first.y, 0);
    EXPECT_TRUE(first.fullyCovered);
    const float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(1.0f)));
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(first.Cp[k], 0xFF000000u | uint32_t(16 * k) << 16 | uint32_t(255 - 16 * k)) << k;
        EXPECT_EQ(first.z[k], 100);
        EXPECT_EQ(first.u[k], _mm_cvtss_si32(_mm_set_ss(float(32767 + 65536 * k) * r)));
        EXPECT_EQ(first.v[k], _mm_cvtss_si32(_mm_set_ss(r * 32767.0f)));
    }
    EXPECT_EQ(std::vector<float>(first.fogDepth, first.fogDepth + 4), (std::vector<float>{-10, -11.25, -12.5, -13.75}));
    EXPECT_EQ(std::vector<float>(groups()[1].fogDepth, groups()[1].fogDepth + 4),
              (std::vector<float>{-15, -16.25, -17.5, -18.75}));
    // Row 1, second group: the row lanes after one row step plus the group step.
    EXPECT_EQ(std::vector<float>(groups()[3].fogDepth, groups()[3].fogDepth + 4),
              (std::vector<float>{-15.625, -16.875, -18.125, -19.375}));
    EXPECT_EQ(groups()[2].Cp[0] & 0xFF, 239u);
}

// Random triangles: every drawn pixel is one the exact edge functions cover, each once, with the values the
// scalar model gives it, at 16 bits of depth interpolated or constant and with fog.
TEST_F(TriangleTest, RandomTrianglesMatchTheModelPixelForPixel)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> position(-40.0f, 170.0f), unit(-0.2f, 1.2f), depth(0.0f, 65535.0f);
    fog.enable = 1;
    textured();
    for (int trial = 0; trial < 300; ++trial) {
        const bool sameZ = trial % 2 == 0;
        depth_test.enable = !sameZ;
        depth_test.function = ZTST_ALWAYS;
        Vertex v[3];
        for (Vertex& vertex : v) {
            vertex.x = position(random), vertex.y = position(random), vertex.z = depth(random);
            for (int i = 0; i < 4; ++i)
                vertex.primary[i] = unit(random), vertex.secondary[i] = unit(random);
            vertex.u = position(random), vertex.v = position(random), vertex.rhw = 0.25f + unit(random);
            vertex.eyeZ = -depth(random) / 100.0f;
        }
        // Distinct secondary colours need lighting with a separate specular colour.
        lighting.enable = 1, lighting.lightMode = 1;
        through_mode = 0;
        groups().clear();
        draw(v[0], v[1], v[2]);
        const TriangleModel model(v[0], v[1], v[2]);
        const auto counts = coverageCounts();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(counts[size_t(y * width + x)], TriangleTest::covers(v[0], v[1], v[2], x, y) ? 1 : 0)
                    << "trial " << trial << " pixel " << x << "," << y;
        for (const Group& g : groups())
            for (int k = 0; k < 4; ++k) {
                if (!g.drawn(k))
                    continue;
                const PixelValues want = model.at(g.x + k, g.y, sameZ);
                const std::string where = "trial " + std::to_string(trial) + " pixel " + std::to_string(g.x + k) +
                                          "," + std::to_string(g.y);
                ASSERT_EQ(g.Cp[k], want.Cp) << where;
                ASSERT_EQ(g.Cs[k], want.Cs) << where;
                ASSERT_EQ(g.z[k], want.z) << where;
                ASSERT_EQ(g.u[k], want.u) << where;
                ASSERT_EQ(g.v[k], want.v) << where;
                ASSERT_EQ(g.fogDepth[k], want.fogDepth) << where;
            }
    }
}

TEST_F(TriangleTest, TrianglesSharingAnEdgeDrawItsPixelsOnce)
{
    // A quadrilateral with a diagonal that passes through sample points, split both ways.
    const Vertex p[4] = {at(3, 2), at(3, 50), at(51, 50), at(51, 2)};
    for (int split = 0; split < 2; ++split) {
        groups().clear();
        const Vertex &a = p[split], &b = p[split + 1], &c = p[split + 2], &d = p[(split + 3) % 4];
        draw(a, b, c);
        draw(a, c, d);
        const auto counts = coverageCounts();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(counts[size_t(y * width + x)], x >= 3 && x < 51 && y >= 2 && y < 50 ? 1 : 0)
                    << split << ": " << x << "," << y;
    }
}

// Spans far beyond 32-bit edge products: the coverage inside the drawing area is still exact.
TEST_F(TriangleTest, LargeTrianglesCoverExactly)
{
    // The drawing area's last column and row are screenScale pixels wide.
    screenScale = 5;
    draw_area = {0, 0, width - 5, height - 5};
    std::mt19937 random(11);
    std::uniform_real_distribution<float> far(-20000.0f, 20000.0f), near(-50.0f, 180.0f);
    for (int trial = 0; trial < 60; ++trial) {
        groups().clear();
        const Vertex v[3] = {at(far(random), far(random)), at(near(random), near(random)), at(far(random), far(random))};
        draw(v[0], v[1], v[2]);
        const auto counts = coverageCounts();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(counts[size_t(y * width + x)], TriangleTest::covers(v[0], v[1], v[2], x, y) ? 1 : 0)
                    << "trial " << trial << " pixel " << x << "," << y << " " << v[0].x << "," << v[0].y << " "
                    << v[1].x << "," << v[1].y << " " << v[2].x << "," << v[2].y;
    }
}

TEST_F(TriangleTest, PositionsOutsideTheCoordinateRangeDrawNothing)
{
    const float nan = std::nanf(""), inf = INFINITY;
    for (float bad : {nan, inf, -inf, 1.0e9f, -140000.0f}) {
        draw(at(bad, 10), at(0, 90), at(100, 90));
        draw(at(10, 10), at(0, bad), at(100, 90));
    }
    EXPECT_TRUE(groups().empty());
    EXPECT_EQ(dirty_area.x0, 1024);
    EXPECT_EQ(dirty_area.x1, 0);
}

TEST_F(TriangleTest, DisjointRowMasksTogetherDrawWhatAllRowsDraw)
{
    // Every field of the records computed: textured and fogged.
    textured();
    fog.enable = 1;
    const Vertex a = at(1.3f, 0.7f), b = at(20.2f, 93.9f), c = at(125.6f, 37.1f);
    draw(a, b, c);
    auto whole = groups();
    for (uint32_t mask : {0xFF00FF00u, 0x00FF00FFu, 0x55555555u, 0xAAAAAAAAu, 0x00000001u, 0xFFFFFFFEu}) {
        draw(a, b, c, mask);
    }
    const auto key = [](const Group& g) { return std::pair(g.y, g.x); };
    const auto byPosition = [&](std::vector<Group> list) {
        std::stable_sort(list.begin(), list.end(), [&](const Group& l, const Group& r) { return key(l) < key(r); });
        return list;
    };
    // Three pairs of complementary masks: every group of the whole drawing comes back exactly three times.
    const auto masked = byPosition(std::vector<Group>(groups().begin() + long(whole.size()), groups().end()));
    whole = byPosition(whole);
    ASSERT_EQ(masked.size(), 3 * whole.size());
    for (size_t i = 0; i < masked.size(); ++i)
        EXPECT_EQ(masked[i], whole[i / 3]);
}

TEST_F(TriangleTest, ZeroMaskWidensTheDirtyAreaAndTracesEverySkippedBlockRow)
{
    temvo::log::ge.level = 5;
    draw(at(10.5f, 20.25f), at(30, 20.25f), at(10.5f, 40), 0);
    EXPECT_TRUE(groups().empty());
    EXPECT_EQ(dirty_area.x0, 10);
    EXPECT_EQ(dirty_area.y0, 20);
    EXPECT_EQ(dirty_area.x1, 30);
    EXPECT_EQ(dirty_area.y1, 40);
    const std::string all = text(log());
    EXPECT_NE(all.find("Rasterizer::DrawTriangleBlock_4 (10.500000,20.250000,0.000000)-(30.000000,20.250000,0.000000)-"
                       "(10.500000,40.000000,0.000000) crossProduct=-385.125000, lineMask=0x00000000\nDiscarded "
                       "vertices 0, 0, 0\n"),
              std::string::npos)
        << all;
    for (int by : {16, 24, 32})
        EXPECT_NE(all.find("skipped block rows [" + std::to_string(by) + "-" + std::to_string(by + 7) +
                           "] from lineMask 0x00000000"),
                  std::string::npos)
            << all;
}

TEST_F(TriangleTest, DegenerateTriangleWidensTheDirtyAreaButWalksNoBlock)
{
    temvo::log::ge.level = 6;
    dirty_area = {1024, 1024, 0, 0};
    draw(at(0, 0), at(10, 10), at(20, 20));
    EXPECT_TRUE(groups().empty());
    EXPECT_EQ(dirty_area.x0, 0);
    EXPECT_EQ(dirty_area.y0, 0);
    EXPECT_EQ(dirty_area.x1, 20);
    EXPECT_EQ(dirty_area.y1, 20);
    const std::string all = text(log());
    EXPECT_EQ(all.find("Block ("), std::string::npos) << all;
}

TEST_F(TriangleTest, CullingDrawsTheWindingThatCullNames)
{
    struct Case {
        bool enabled, clockWise;
        bool counterClockwiseDrawn, clockwiseDrawn, degenerateDrawn;
    };
    for (const Case& c : {Case{false, false, true, true, true}, Case{false, true, true, true, true},
                          Case{true, false, true, false, true}, Case{true, true, false, true, false}}) {
        Core::m_BD400800[CMD_BCE] = CMD_BCE << 24 | c.enabled;
        Core::m_BD400800[CMD_CULL] = CMD_CULL << 24 | c.clockWise;
        const auto drawn = [&](const Vertex& a, const Vertex& b, const Vertex& v) {
            dirty_area = {1024, 1024, 0, 0};
            draw(a, b, v);
            return dirty_area.x1 != 0;
        };
        EXPECT_EQ(drawn(at(0, 0), at(0, 20), at(20, 0)), c.counterClockwiseDrawn);
        EXPECT_EQ(drawn(at(20, 0), at(0, 20), at(0, 0)), c.clockwiseDrawn);
        EXPECT_EQ(drawn(at(0, 0), at(10, 10), at(20, 20)), c.degenerateDrawn);
    }
}

TEST_F(TriangleTest, BoxStopsAtTheDrawingAreaAndAtTheLargestPosition)
{
    draw_area = {10, 0, 69, 95};
    draw(at(-3.5f, 0), at(-3.5f, 40), at(100, 0));
    for (const Group& g : groups()) {
        for (int k = 0; k < 4; ++k) {
            if (g.drawn(k)) {
                ASSERT_TRUE(g.x + k >= 10 && g.x + k < 70) << g.x + k;
            }
        }
    }
    EXPECT_EQ(dirty_area.x0, 10);
    EXPECT_EQ(dirty_area.x1, 70);

    groups().clear();
    draw_area = {0, 0, width - 1, height - 1};
    dirty_area = {1024, 1024, 0, 0};
    draw(at(0, 0), at(0, 10), at(10, 0));
    EXPECT_EQ(dirty_area.x1, 10);
    draw(at(0, 0), at(0, 10), at(10.0625f, 0));
    EXPECT_EQ(dirty_area.x1, 11);
}

// A full 8x8 block over stored depths 0x7FFF, 0x8000, 0x8001, 0x8000: which pixels of a constant depth of 0x8000
// each function keeps.
TEST_F(TriangleTest, EarlyDepthTestKeepsThePassingPixelsAndNarrowsTheMask)
{
    struct Case {
        Ztest function;
        uint32_t pass;  // bit k: pixel k of a group passes
    };
    const uint16_t stored[4] = {0x7FFF, 0x8000, 0x8001, 0x8000};
    for (const Case& c : {Case{ZTST_EQUAL, 0b1010}, Case{ZTST_NOTEQUAL, 0b0101}, Case{ZTST_LESS, 0b0100},
                          Case{ZTST_LEQUAL, 0b1110}, Case{ZTST_GREATER, 0b0001}, Case{ZTST_GEQUAL, 0b1011}}) {
        groups().clear();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                depths[size_t(padding + y * width + x)] = stored[x & 3];
        depth_test = {1, c.function};
        Vertex a = at(0, 0), b = at(0, 32), v = at(32, 0);
        a.z = b.z = v.z = 32768.0f;
        draw(a, b, v);
        for (const Group& g : groups()) {
            if (g.y >= 8 || g.x >= 8)
                continue;  // the first block is the full one
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(g.drawn(k), bool(c.pass >> k & 1)) << c.function << " lane " << k;
            EXPECT_EQ(g.fullyCovered, c.pass == 0xF);
        }
        EXPECT_EQ(groups().empty(), c.pass == 0);
    }
}

TEST_F(TriangleTest, RejectedGroupsLeaveTheNextGroupItsOwnValuesAndCursors)
{
    // Stored depths pass only in the second group of every row.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            depths[size_t(padding + y * width + x)] = x < 4 ? 0 : 0xFFFF;
    depth_test = {1, ZTST_LESS};
    Vertex a = at(0, 0), b = at(0, 32), c = at(32, 0);
    a.z = 100, b.z = 200, c.z = 300;
    setColour(b.primary, 0.1f, 0.2f, 0.3f, 0.4f);
    draw(a, b, c);
    const TriangleModel model(a, b, c);
    for (const Group& g : groups()) {
        if (g.y >= 8 || g.x >= 8)
            continue;
        ASSERT_EQ(g.x, 4);
        EXPECT_EQ(g.Cp[0], model.at(4, g.y, false).Cp);
        EXPECT_EQ(color(4, g.y), g.Cp[0]);  // written at the second group's own cursor
        EXPECT_EQ(color(3, g.y), 0u);
    }
}

// Block traces name the corner masks of the three edges; empty blocks are not traced, and every group's depth
// trace follows the trace of its own block.
TEST_F(TriangleTest, BlockTracesPrecedeTheirGroupsWithTheirCornerMasks)
{
    temvo::log::ge.level = 6;
    depth_test = {1, ZTST_LESS};
    std::fill(depths.begin(), depths.end(), uint16_t(0xFFFF));
    draw(at(0, 0), at(0, 32), at(32, 0));
    std::vector<std::string> blocks;
    int bx = -1, by = -1, tested = 0;
    for (const Line& line : log()) {
        int x, y;
        if (std::sscanf(line.text.c_str(), "Rasterizer::DrawTriangleBlock_4 Start 8x8 Block (%d,%d)", &x, &y) == 2) {
            bx = x, by = y;
            blocks.push_back(line.text.substr(line.text.find("Block (")));
        } else if (std::sscanf(line.text.c_str(), "QuickDepthTest_4$ (%d,%d)", &x, &y) == 2) {
            EXPECT_EQ(x & ~7, bx) << line.text;
            EXPECT_EQ(y & ~7, by) << line.text;
            ++tested;
        }
    }
    // Blocks (24, 8), (16, 16), (8, 24) and beyond hold no sample with x + y < 32.
    const std::vector<std::string> expected = {
        "Block (0,0) a=0xFFFF, b=0xFFFF, c=0xFFFF",  "Block (8,0) a=0xFFFF, b=0xFFFF, c=0xFFFF",
        "Block (16,0) a=0xFFFF, b=0xFFFF, c=0xFFFF", "Block (24,0) a=0xFFFF, b=0xFFF0, c=0xFFFF",
        "Block (0,8) a=0xFFFF, b=0xFFFF, c=0xFFFF",  "Block (8,8) a=0xFFFF, b=0xFFFF, c=0xFFFF",
        "Block (16,8) a=0xFFFF, b=0xFFF0, c=0xFFFF", "Block (0,16) a=0xFFFF, b=0xFFFF, c=0xFFFF",
        "Block (8,16) a=0xFFFF, b=0xFFF0, c=0xFFFF", "Block (0,24) a=0xFFFF, b=0xFFF0, c=0xFFFF"};
    EXPECT_EQ(blocks, expected);
    EXPECT_EQ(tested, int(groups().size()));
}

// With depth-test traces, each group reaches the pipeline right after its own trace, before the next group is
// tested, in full and partial blocks alike; a rejected group has its trace and no hand-off.
TEST_F(TriangleTest, EachGroupIsDrawnRightAfterItsDepthTestTrace)
{
    temvo::log::ge.level = 6;
    depth_test = {1, ZTST_GREATER};
    std::fill(depths.begin(), depths.end(), uint16_t(0x1000));
    depths[size_t(padding + 3 * width + 4)] = 0xFFFF;  // the group at (4, 3) keeps three of its pixels
    for (int x = 8; x < 12; ++x)
        depths[size_t(padding + 2 * width + x)] = 0xFFFF;  // the group at (8, 2) is rejected
    pixelShader.pipeline_4 = [](PixelShaderState_4& p) {
        captured().push_back({6, "pipeline (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")"});
        record(p);
    };
    Vertex a = at(0, 0), b = at(0, 24), c = at(24, 0);
    a.z = b.z = c.z = float(0x2000);
    draw(a, b, c);
    std::vector<std::string> order;
    for (const Line& line : log()) {
        int x, y;
        unsigned result;
        if (std::sscanf(line.text.c_str(), "QuickDepthTest_4$ (%d,%d) result=0x%X", &x, &y, &result) == 3)
            order.push_back("test (" + std::to_string(x) + "," + std::to_string(y) + ")" + (result ? "" : " rejected"));
        else if (line.text.rfind("pipeline (", 0) == 0)
            order.push_back(line.text);
    }
    ASSERT_FALSE(order.empty());
    size_t rejected = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        ASSERT_EQ(order[i].rfind("test (", 0), 0u) << i;
        if (order[i].find("rejected") != std::string::npos) {
            EXPECT_EQ(order[i], "test (8,2) rejected");
            ++rejected;
            continue;
        }
        ASSERT_LT(i + 1, order.size());
        EXPECT_EQ(order[i + 1], "pipeline" + order[i].substr(4));
        ++i;
    }
    EXPECT_EQ(rejected, 1u);
    const auto narrowed = std::find_if(groups().begin(), groups().end(), [](const Group& g) { return g.x == 4 && g.y == 3; });
    ASSERT_NE(narrowed, groups().end());
    EXPECT_FALSE(narrowed->fullyCovered);
    EXPECT_EQ(std::vector<uint32_t>(narrowed->draw, narrowed->draw + 4), (std::vector<uint32_t>{0u, ~0u, ~0u, ~0u}));
}

TEST_F(TriangleTest, DispatcherPicksTheDepthTestByState)
{
    temvo::log::ge.level = 6;
    Vertex a = at(0, 0), b = at(0, 16), c = at(16, 0);
    struct Case {
        uint8_t depthTest, stencil, clear;
        Ztest function;
        bool drawn, earlyTest;
    };
    for (const Case& k : {Case{1, 0, 0, ZTST_LESS, true, true}, Case{1, 1, 0, ZTST_LESS, true, false},
                          Case{1, 0, 1, ZTST_LESS, true, false}, Case{1, 0, 0, ZTST_NEVER, false, false},
                          Case{1, 1, 0, ZTST_NEVER, true, false}, Case{0, 0, 0, ZTST_NEVER, true, false}}) {
        captured().clear();
        groups().clear();
        depth_test = {k.depthTest, k.function};
        stencil_test.enable = k.stencil;
        clear_mode.enable = k.clear;
        std::fill(depths.begin(), depths.end(), uint16_t(0xFFFF));
        draw(a, b, c);
        const std::string all = text(log());
        EXPECT_EQ(!groups().empty(), k.drawn) << all;
        EXPECT_EQ(all.find("QuickDepthTest_4$ (0,0) result=0xFFFF") != std::string::npos, k.earlyTest) << all;
        EXPECT_EQ(all.find("checkVertexInvariants") != std::string::npos, k.drawn) << all;
    }
}

TEST_F(TriangleTest, VertexInvariantsCompareOnlyWhatShadingAndLightingUse)
{
    Vertex a = at(0, 0), b = at(0, 16), c = at(16, 0);
    b.primary[3] = 0.5f;      // primary differs in alpha only
    b.secondary[0] = 0.25f;   // secondary differs
    c.z = 7.0f;
    setVertex(0, a), setVertex(1, b), setVertex(2, c);
    struct Case {
        bool smooth;
        uint8_t lightingOn, lightMode, ct, depthTest;
        uint16_t rangeMax;
        bool sameCp, sameCs, sameZ;
    };
    for (const Case& k : {Case{false, 1, 1, 7, 1, 0xFFFF, true, true, false},
                          Case{true, 0, 0, 0, 0, 0xFFFF, true, true, true},
                          Case{true, 0, 0, 7, 0, 0xFFFE, false, true, false},
                          Case{true, 1, 1, 0, 0, 0xFFFF, false, false, true},
                          Case{true, 1, 0, 0, 0, 0xFFFF, false, true, true}}) {
        Core::m_BD400800[CMD_SHADE] = CMD_SHADE << 24 | k.smooth;
        through_mode = 0;
        lighting.enable = k.lightingOn, lighting.lightMode = k.lightMode;
        vertex_type.ct = k.ct;
        depth_test.enable = k.depthTest;
        depth_range.max = k.rangeMax;
        bool sameCp, sameCs, sameZ;
        Rasterizer::CheckVertexInvariants(0, 1, 2, sameCp, sameCs, sameZ);
        EXPECT_EQ(sameCp, k.sameCp);
        EXPECT_EQ(sameCs, k.sameCs);
        EXPECT_EQ(sameZ, k.sameZ);
    }
}

// Flat shading packs one colour for the whole triangle: that of vertex C once the winding has put A, B, C
// counter-clockwise. Each vertex has its own primary and secondary colour, so A, B, C in the order given and C
// before the exchange all tell apart.
TEST_F(TriangleTest, FlatShadedTriangleTakesTheColoursOfVertexCAfterTheWindingExchange)
{
    Core::m_BD400800[CMD_SHADE] = CMD_SHADE << 24;
    Vertex p = at(0, 0), q = at(0, 16), r = at(16, 0);
    setColour(p.primary, 1, 0, 0, 1), setColour(p.secondary, 0, 1, 1, 0);
    setColour(q.primary, 0, 1, 0, 1), setColour(q.secondary, 1, 0, 1, 0);
    setColour(r.primary, 0, 0, 1, 1), setColour(r.secondary, 1, 1, 0, 0);
    struct Case {
        const char* order;
        const Vertex *v0, *v1, *v2;
        uint32_t Cp, Cs;
    };
    const Case cases[] = {
        {"P Q R: counter-clockwise, C is the third", &p, &q, &r, 0xFFFF0000, 0x0000FFFF},
        {"R Q P: clockwise, C is the first", &r, &q, &p, 0xFFFF0000, 0x0000FFFF},
        {"Q R P: counter-clockwise", &q, &r, &p, 0xFF0000FF, 0x00FFFF00},
        {"Q P R: clockwise", &q, &p, &r, 0xFF00FF00, 0x00FF00FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        groups().clear();
        draw(*c.v0, *c.v1, *c.v2);
        ASSERT_FALSE(groups().empty());
        for (const Group& g : groups())
            for (int k = 0; k < 4; ++k) {
                ASSERT_EQ(g.Cp[k], c.Cp) << g.x + k << "," << g.y;
                ASSERT_EQ(g.Cs[k], c.Cs) << g.x + k << "," << g.y;
            }
    }
}

// Near-plane clipping on transformed vertices: clip-space z and w decide; new vertices are numbered from n + 1.
class NearClipTest : public TriangleTest {
protected:
    void SetUp() override
    {
        TriangleTest::SetUp();
        through_mode = 0;
        Core::m_BD400800[CMD_CLE] = CMD_CLE << 24 | 1;
        viewport = {};
        viewport.sx = 1, viewport.sy = 1, viewport.sz = 1;
        screen = {};
        vertexClipper.StartClipper(2);
        temvo::log::ge.level = 5;
    }
    // A vertex at screen (x, y) with clip-space z; w 1 so that the projection keeps x and y.
    void setClipVertex(uint64_t number, float x, float y, float z)
    {
        setVertex(number, at(x, y));
        float* clip = decoded_positions[0][number];
        clip[0] = x, clip[1] = y, clip[2] = z, clip[3] = 1.0f;
    }
    // The triangles that reached the block rasterizer, as their first trace lines.
    std::vector<std::string> drawnTriangles() const
    {
        std::vector<std::string> lines;
        for (const auto& line : log())
            if (line.text.rfind("Rasterizer::DrawTriangleBlock_4 (", 0) == 0)
                lines.push_back(line.text.substr(0, line.text.find(" crossProduct")));
        return lines;
    }
};

TEST_F(NearClipTest, OneVertexBehindDrawsTwoTrianglesSecondFirst)
{
    setClipVertex(0, 10, 10, 0.5f);
    setClipVertex(1, 10, 50, -3.0f);  // behind: z < -w
    setClipVertex(2, 50, 10, 0.5f);
    Rasterizer().DrawTriangle(0, 1, 2, 0xFFFFFFFF);
    // P10 (number 3) from vertex 1 towards 0 at t = (z1 + w1) / ((z1 + w1) - (z0 + w0)), then P12 (number 4).
    const float t = -2.0f / (-2.0f - 1.5f);
    EXPECT_EQ(rasterizer_vertices[3].y, (10.0f - 50.0f) * t + 50.0f);
    EXPECT_EQ(rasterizer_vertices[4].x, (50.0f - 10.0f) * t + 10.0f);
    // (P10, P12, vertex 2) first, then (vertex 0, P10, vertex 2).
    const auto lines = drawnTriangles();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Rasterizer::DrawTriangleBlock_4 (10.000000,27.125000,0.000000)-(32.812500,27.125000,0.000000)-"
                        "(50.000000,10.000000,0.000000)");
    EXPECT_EQ(lines[1], "Rasterizer::DrawTriangleBlock_4 (10.000000,10.000000,0.000000)-(10.000000,27.125000,0.000000)-"
                        "(50.000000,10.000000,0.000000)");
}

TEST_F(NearClipTest, TwoBehindKeepTheFrontVertexInItsPlace)
{
    setClipVertex(0, 10, 10, -2.0f);
    setClipVertex(1, 10, 50, 0.0f);
    setClipVertex(2, 50, 10, -2.0f);
    Rasterizer().DrawTriangle(0, 1, 2, 0xFFFFFFFF);
    const auto lines = drawnTriangles();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(")-(10.000000,50.000000,0.000000)-("), std::string::npos) << lines[0];
    EXPECT_EQ(vertexClipper.vertexIndex.load(), 4);
}

TEST_F(NearClipTest, AllBehindOrOnThePlane)
{
    temvo::log::ge.level = 6;
    setClipVertex(0, 10, 10, -2.0f);
    setClipVertex(1, 10, 50, -2.0f);
    setClipVertex(2, 50, 10, -2.0f);
    Rasterizer().DrawTriangle(0, 1, 2, 0xFFFFFFFF);
    EXPECT_NE(text(log()).find("all vertices behind the near clip #0, #1, #2"), std::string::npos);
    EXPECT_TRUE(groups().empty());

    setClipVertex(0, 10, 10, -1.0f);  // on the plane: in front
    setClipVertex(1, 10, 50, 0.0f);
    setClipVertex(2, 50, 10, 0.0f);
    Rasterizer().DrawTriangle(0, 1, 2, 0xFFFFFFFF);
    EXPECT_EQ(vertexClipper.vertexIndex.load(), 2);
    EXPECT_FALSE(groups().empty());
}

// Clipping ahead of render passes makes the vertices drawing at once would make, under the same numbers; a pass
// then draws the same triangles without taking numbers, down to a split that got only one of its two.
TEST_F(NearClipTest, PassesAfterClippingAheadDrawWhatDrawingAtOnceDraws)
{
    setClipVertex(0, 10, 10, 0.5f);
    setClipVertex(1, 10, 50, -3.0f);
    setClipVertex(2, 50, 10, 0.25f);
    setClipVertex(3, 20, 60, -2.0f);
    setClipVertex(4, 60, 40, -2.5f);
    // One behind, then two behind; the first numbers handed out are the last ones clipping may use.
    const uint64_t triangles[2][3] = {{0, 1, 2}, {2, 3, 4}};
    for (const int32_t start : {4, int32_t(VertexClipper::lastVertexNumber) - 3}) {
        SCOPED_TRACE(start);
        vertexClipper.StartClipper(uint32_t(start));
        captured().clear();
        for (const auto& t : triangles)
            Rasterizer().DrawTriangle(t[0], t[1], t[2], 0xFFFFFFFF);
        const auto atOnce = drawnTriangles();
        ASSERT_EQ(atOnce.size(), start == 4 ? 3u : 2u);
        const int32_t used = vertexClipper.vertexIndex.load();

        vertexClipper.StartClipper(uint32_t(start));
        captured().clear();
        for (const auto& t : triangles)
            Rasterizer().ClipTriangle(t[0], t[1], t[2]);
        EXPECT_EQ(vertexClipper.vertexIndex.load(), used);
        EXPECT_TRUE(drawnTriangles().empty());
        for (int pass = 0; pass < 2; ++pass) {
            ClippedVertexNumbers numbers(start);
            captured().clear();
            for (const auto& t : triangles)
                Rasterizer().DrawClippedTriangle(t[0], t[1], t[2], 0xFFFFFFFF, numbers);
            EXPECT_EQ(drawnTriangles(), atOnce) << "pass " << pass;
            EXPECT_EQ(vertexClipper.vertexIndex.load(), used);
        }
    }
}

TEST_F(NearClipTest, NoVertexNumberLeftDropsTheTriangle)
{
    vertexClipper.StartClipper(VertexClipper::lastVertexNumber);
    setClipVertex(0, 10, 10, 0.5f);
    setClipVertex(1, 10, 50, -3.0f);
    setClipVertex(2, 50, 10, 0.5f);
    Rasterizer().DrawTriangle(0, 1, 2, 0xFFFFFFFF);
    EXPECT_TRUE(groups().empty());
}

} // namespace
