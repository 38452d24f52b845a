#include <limits>
#include <set>
#include <utility>

#include "rasterizer_fixture.h"

using namespace lle::ge;

namespace {

class RectangleRasterizer : public RasterizerTest {
protected:
    void draw(uint32_t lineMask = 0xFFFFFFFF) { Rasterizer().DrawRectangle(0, 1, lineMask); }

    // Drawn pixels as (column, row), from the groups and their draw masks.
    static std::set<std::pair<int, int>> drawn()
    {
        std::set<std::pair<int, int>> pixels;
        for (const Group& g : groupsSeen())
            for (int k = 0; k < 4; ++k)
                if (g.state.draw[k])
                    pixels.insert({g.col + k, g.row});
        return pixels;
    }
    static std::set<std::pair<int, int>> box(int x0, int y0, int x1, int y1)
    {
        std::set<std::pair<int, int>> pixels;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                pixels.insert({x, y});
        return pixels;
    }
    // The group that holds pixel (x, y), and its lane.
    static const PixelShaderState_4* groupAt(int x, int y, int& lane)
    {
        for (const Group& g : groupsSeen())
            if (g.row == y && x >= g.col && x < g.col + 4) {
                lane = x - g.col;
                return &g.state;
            }
        return nullptr;
    }
    static std::pair<int32_t, int32_t> uvAt(int x, int y)
    {
        int lane = 0;
        const PixelShaderState_4* g = groupAt(x, y, lane);
        EXPECT_NE(g, nullptr) << x << "," << y;
        return g ? std::pair{g->u[lane], g->v[lane]} : std::pair{0, 0};
    }
};

} // namespace

TEST_F(RectangleRasterizer, CornersRoundAtTheSinglePrecision0437)
{
    struct Case {
        float x0, x1;
        int left, right;  // drawn columns left to right - 1; equal: nothing
    } cases[] = {
        {10.5625f, 20.0f, 10, 20},
        {10.563f, 20.0f, 11, 20},
        {-0.5f, 3.0f, 0, 3},  // -0.063 truncates toward zero
        {5.0f, 5.5f, 0, 0},   // both round to 5
        {20.0f, 10.5625f, 10, 20},
    };
    for (const Case& c : cases) {
        groupsSeen().clear();
        at(0, c.x0, 2.0f);
        at(1, c.x1, 5.0f);
        draw();
        EXPECT_EQ(drawn(), box(c.left, 2, c.right, c.right > c.left ? 5 : 2)) << c.x0 << " to " << c.x1;
    }
}

TEST_F(RectangleRasterizer, DepthRangeDecidesForTheWholeRectangleOutsideThroughAndClearMode)
{
    depth_range = {100, 200, 100};
    struct Case {
        float z;
        bool through, clear, drawn;
    } cases[] = {
        {99.6f, false, false, true},  // rounds to 100
        {99.5f, false, false, false},
        {200.5f, false, false, true},
        {200.6f, false, false, false},  // rounds to 201
        {200.6f, true, false, true},
        {200.6f, false, true, true},
        {-1.0f, false, false, false},  // wraps to a huge unsigned difference
    };
    for (const Case& c : cases) {
        groupsSeen().clear();
        through_mode = c.through;
        clear_mode.enable = c.clear;
        at(0, 0.0f, 0.0f);
        at(1, 4.0f, 1.0f, c.z);
        draw();
        EXPECT_EQ(!groupsSeen().empty(), c.drawn) << c.z << " through " << c.through << " clear " << c.clear;
    }
}

TEST_F(RectangleRasterizer, ColoursDepthAndFogComeFromTheSecondVertex)
{
    at(0, 1.0f, 1.0f, 5.0f);
    at(1, 9.0f, 3.0f, 0x1234 + 0.4f);
    color(0, 0x11223344);
    color(1, 0xFF8040FF);
    vertex(1).secondary[0] = 0.5f, vertex(1).secondary[1] = decoded(7), vertex(1).secondary[2] = 1.0f;
    decoded_positions[1][1][2] = -7.25f;
    draw();
    ASSERT_EQ(groupsSeen().size(), 4u);
    for (const Group& g : groupsSeen())
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(g.state.Cp[k], 0xFF8040FFu);
            EXPECT_EQ(g.state.Cs[k], 0x00FF0780u);  // 0.5 rounds to 128; no secondary alpha
            EXPECT_EQ(g.state.z[k], 0x1234);
            EXPECT_EQ(g.state.fogDepth[k], -7.25f);
        }
    EXPECT_EQ(frame(1, 1), 0xFF8040FFu);
    EXPECT_EQ(depth(8, 2), 0x1234);
}

TEST_F(RectangleRasterizer, RowsAreFullGroupsAndOnePartialLastGroup)
{
    at(0, 3.0f, 4.0f);
    at(1, 9.0f, 5.0f);  // six pixels wide
    draw();
    ASSERT_EQ(groupsSeen().size(), 2u);
    const PixelShaderState_4& full = groupsSeen()[0].state;
    const PixelShaderState_4& last = groupsSeen()[1].state;
    EXPECT_EQ(groupsSeen()[0].col, 3);
    EXPECT_EQ(full.x, 3);
    EXPECT_EQ(full.y, 4);
    EXPECT_EQ(full.fullyCovered, 1);
    EXPECT_EQ(groupsSeen()[1].col, 7);  // the pipeline advanced the cursor itself
    EXPECT_EQ(last.x, 7);
    EXPECT_EQ(last.fullyCovered, 0);
    EXPECT_EQ(last.draw[1], 0xFFFFFFFFu);
    EXPECT_EQ(last.draw[2], 0u);
    EXPECT_EQ(last.draw[3], 0u);
    EXPECT_EQ(drawn(), box(3, 4, 9, 5));

    // Seven wide: the last group draws three lanes, never the fourth.
    groupsSeen().clear();
    at(1, 10.0f, 5.0f);
    draw();
    ASSERT_EQ(groupsSeen().size(), 2u);
    EXPECT_EQ(groupsSeen()[1].state.draw[2], 0xFFFFFFFFu);
    EXPECT_EQ(groupsSeen()[1].state.draw[3], 0u);
    EXPECT_EQ(groupsSeen()[0].state.draw[0], 0xFFFFFFFFu) << "every full group starts with a fresh mask";
}

TEST_F(RectangleRasterizer, TexturesMapStraightOrTurnedWithTheBiasOutsideThroughMode)
{
    // vertex0 at the bottom left and vertex1 at the top right run against each other: u follows y, v follows x.
    at(0, 0.0f, 10.0f);
    texel(0, 0.0f, 0.0f);
    at(1, 10.0f, 0.0f);
    texel(1, 10.0f, 10.0f);
    draw();
    for (auto [x, y] : {std::pair{0, 0}, {3, 0}, {9, 9}, {5, 7}})
        EXPECT_EQ(uvAt(x, y), std::pair((10 - y) * 65536 - 32768, x * 65536 + 32767)) << x << "," << y;

    // The same rectangle from the other corner is still turned; the colours now come from (0, 10).
    groupsSeen().clear();
    std::swap(vertex(0), vertex(1));
    color(1, 0x80706050);
    draw();
    EXPECT_EQ(uvAt(4, 2), std::pair((10 - 2) * 65536 - 32768, 4 * 65536 + 32767));
    EXPECT_EQ(groupsSeen()[0].state.Cp[0], 0x80706050u);

    // Clipped by the drawing area: the first drawn column and row carry their own coordinates.
    groupsSeen().clear();
    draw_area.x0 = 4;
    draw_area.y0 = 3;
    draw();
    EXPECT_EQ(groupsSeen().front().col, 4);
    EXPECT_EQ(groupsSeen().front().row, 3);
    EXPECT_EQ(uvAt(4, 3), std::pair(7 * 65536 - 32768, 4 * 65536 + 32767));

    // Straight, in through mode: no bias, the first pixel samples exactly u, v of the left and top vertex.
    groupsSeen().clear();
    draw_area = {0, 0, 63, 47};
    through_mode = 1;
    at(0, 2.0f, 1.0f);
    texel(0, 3.0f, 5.0f);
    at(1, 12.0f, 6.0f);
    texel(1, 23.0f, 0.0f);
    draw();
    EXPECT_EQ(uvAt(2, 1), std::pair(3 * 65536, 5 * 65536));
    EXPECT_EQ(uvAt(11, 5), std::pair(3 * 65536 + 9 * 2 * 65536, 5 * 65536 - 4 * 65536));

    // Outside through mode after the fast-rectangle rewrite: no bias either.
    groupsSeen().clear();
    through_mode = 0;
    fast_rectangle = 1;
    draw();
    EXPECT_EQ(uvAt(2, 1), std::pair(3 * 65536, 5 * 65536));
    fast_rectangle = 0;
    groupsSeen().clear();
    draw();
    EXPECT_EQ(uvAt(2, 1), std::pair(3 * 65536 + (2 * 65536 - 1) / 2, 5 * 65536 + (-65536 - 1) / 2));
}

TEST_F(RectangleRasterizer, RowMaskSelectsRowsWithoutMovingTheirTextureCoordinates)
{
    useImages(8, 40, FPF_8888);
    through_mode = 1;
    at(0, 0.0f, 0.0f);
    texel(0, 0.0f, 0.0f);
    at(1, 4.0f, 40.0f);
    texel(1, 4.0f, 40.0f);
    draw(0x000000FF);
    std::set<int> rows;
    for (const Group& g : groupsSeen())
        rows.insert(g.row);
    EXPECT_EQ(rows, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 32, 33, 34, 35, 36, 37, 38, 39}));
    EXPECT_EQ(uvAt(0, 32), std::pair(0, 32 * 65536));
    EXPECT_EQ(dirty_area.y1, 40) << "the dirty area covers the box whatever the mask";
}

TEST_F(RectangleRasterizer, DirtyAreaAndTraceOfTheClippedBox)
{
    temvo::log::ge.level = 5;
    draw_area = {8, 2, 40, 30};
    at(0, 2.0f, 5.0f);
    at(1, 8.0f, 9.0f, 17.0f);
    draw();  // ends exactly at the left edge: nothing drawn, yet the box is widened and traced
    EXPECT_TRUE(groupsSeen().empty());
    EXPECT_EQ(dirty_area.x0, 8);
    EXPECT_EQ(dirty_area.x1, 8);
    EXPECT_EQ(dirty_area.y0, 5);
    EXPECT_EQ(dirty_area.y1, 9);
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0].text, "Rasterizer::DrawRectangle_4 (2.000000,5.000000)-(8.000000,9.000000) as (8,5)-(8,9), "
                             "depth 0x0011, texture (0,0)-(0,0)");
}

TEST_F(RectangleRasterizer, DiscardedVertexDrawsNothingAndSaysWhichOne)
{
    temvo::log::ge.level = 6;
    at(0, 0.0f, 0.0f);
    at(1, 8.0f, 8.0f);
    setDiscarded(1, true);
    draw();
    EXPECT_TRUE(groupsSeen().empty());
    EXPECT_EQ(log(), (std::vector<Line>{{6, "Rasterizer::DrawRectangle discarded one of the vertices 0, 1"}}));
    EXPECT_EQ(dirty_area.x1, 0);
}

TEST_F(RectangleRasterizer, PositionsThatAreNoNumberOrHugeDrawNothingOrTheClippedBox)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x0, y0, x1, y1;
        bool drawsAll;
    } cases[] = {
        {nan, 0.0f, 8.0f, 8.0f, false},
        {0.0f, 0.0f, 8.0f, nan, false},
        {-inf, -inf, inf, inf, true},
        {-3e9f, 1e9f, 5e9f, -1e9f, true},
        {inf, 0.0f, 2e9f, 8.0f, false},  // both corners at the limit: no width
    };
    for (const Case& c : cases) {
        groupsSeen().clear();
        at(0, c.x0, c.y0);
        at(1, c.x1, c.y1);
        draw();
        EXPECT_EQ(drawn(), c.drawsAll ? box(0, 0, 64, 48) : box(0, 0, 0, 0)) << c.x0 << "," << c.y0;
    }
    EXPECT_TRUE(guardsIntact());
}
