/*
 * Tests fastRectangle, which rewrites a fan, strip or rectangle list whose vertices cover one
 * axis-aligned rectangle into a single PRIM_RECTANGLES pair, and its helpers haveVerticesSameColor
 * and haveVerticesSameDepth. The fixture switches the rasterizer to through mode with per-vertex
 * colour and a non-null texture, place fills the vertex buffer, and rewrite runs fastRectangle on
 * copies of the type and count and returns what it left in them. When the rewrite happens the
 * tests expect two vertices holding the corners, their texture coordinates and the decoded texture
 * bounds, with fast_rectangle raised to 1. When it is refused, type, count and fast_rectangle stay
 * as they were. Later tests cover the log lines and the conditions under which projected vertices
 * are refused.
 */
#include <cmath>
#include <initializer_list>
#include <utility>

#include "lle.ge.Texture.h"
#include "rasterizer_fixture.h"

using namespace lle::ge;

namespace {

using Points = std::initializer_list<std::pair<float, float>>;

class FastRectangle : public RasterizerTest {
protected:
    void SetUp() override
    {
        RasterizerTest::SetUp();
        // Through mode is the case under test; ProjectedVerticesOnlyWhenNothingBendsThem clears it
        // to check the extra conditions projected vertices must meet.
        through_mode = 1;
        // A nonzero colour type, so each vertex carries its own colour; with ct 0 the colour check
        // takes the material colour instead, as ColourAndDepthMustBeShared shows.
        vertex_type.ct = 7;
        texture = reinterpret_cast<Texture*>(&textured);  // only compared with null: the primitive is textured
    }
    void TearDown() override
    {
        // Clear the pointer so no later fixture sees the address of this fixture's member.
        texture = nullptr;
        RasterizerTest::TearDown();
    }
    // Vertices at the points, with texture coordinates equal to the positions, one colour and one depth.
    static void place(Points points)
    {
        // k counts vertices in order, so the nth point becomes vertex n; all vertices get the same
        // colour and depth 300, which leaves only positions and texels to decide each case.
        unsigned k = 0;
        for (auto [x, y] : points) {
            at(k, x, y, 300.0f);
            texel(k, x, y);
            color(k, 0xC0A08060);
            ++k;
        }
    }
    // The rewrite's result: (rewritten, type, count).
    static std::tuple<bool, uint32_t, uint64_t> rewrite(uint32_t prim, uint64_t count)
    {
        uint32_t type = prim;
        uint64_t n = count;
        // fastRectangle rewrites type and n in place, so the copies let the caller compare them
        // with the inputs.
        const bool done = fastRectangle(type, n);
        return {done, type, n};
    }
    static bool rewritten(uint32_t prim, Points points)
    {
        place(points);
        return std::get<0>(rewrite(prim, points.size()));
    }

    // Only its address is used, to give texture a non-null value.
    int textured = 0;
};

} // namespace

TEST_F(FastRectangle, FansStripsAndRowsThatCoverOneRectangle)
{
    // Fans and strips must walk the rectangle's corners in a set order, and strips must alternate
    // columns without folding back. A repeated column pair, as in the 0, 6, 6, 9 strip, merges
    // into one rectangle. Rectangle pairs must abut exactly, so 10 then 12 leaves a gap and fails.
    // A lone pair is left as it is, and an odd last vertex is ignored.
    struct Case {
        uint32_t prim;
        Points points;
        bool rewritten;
        area_f32_t area;
    } cases[] = {
        {PRIM_TRIANGLE_FAN, {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, true, {0, 0, 10, 10}},
        {PRIM_TRIANGLE_FAN, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true, {0, 0, 10, 10}},
        {PRIM_TRIANGLE_FAN, {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {5, 0}}, false, {}},
        {PRIM_TRIANGLE_STRIP, {{0, 0}, {0, 10}, {10, 0}, {10, 10}}, true, {0, 0, 10, 10}},
        {PRIM_TRIANGLE_STRIP, {{0, 0}, {10, 0}, {0, 10}, {10, 10}}, false, {}},
        {PRIM_TRIANGLE_STRIP, {{0, 0}, {0, 10}, {10, 0}, {12, 10}}, false, {}},
        {PRIM_TRIANGLE_STRIP, {{0, 0}, {0, 10}, {10, 0}, {10, 10}, {20, 0}}, false, {}},
        {PRIM_TRIANGLE_STRIP, {{0, 0}, {0, 10}, {10, 0}, {10, 10}, {4, 0}, {4, 10}}, false, {}},  // folds back
        {PRIM_TRIANGLE_STRIP, {{0, 0}, {0, 10}, {6, 0}, {6, 10}, {6, 0}, {6, 10}, {9, 0}, {9, 10}}, true,
         {0, 0, 9, 10}},
        {PRIM_RECTANGLES, {{0, 0}, {10, 10}, {10, 0}, {20, 10}}, true, {0, 0, 20, 10}},
        {PRIM_RECTANGLES, {{0, 0}, {10, 10}, {12, 0}, {20, 10}}, false, {}},
        {PRIM_RECTANGLES, {{0, 0}, {10, 10}, {10, 0}, {5, 10}}, false, {}},  // folds back
        {PRIM_RECTANGLES, {{0, 0}, {10, 10}}, false, {}},
        {PRIM_RECTANGLES, {{0, 0}, {10, 10}, {99, 99}}, true, {0, 0, 10, 10}},  // the odd vertex is not looked at
        {PRIM_RECTANGLES, {{10, 10}, {0, 0}, {0, 10}, {-10, 0}}, false, {}},  // mirrored
        {PRIM_TRIANGLES, {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, false, {}},
    };
    for (const Case& c : cases) {
        place(c.points);
        const auto [done, type, count] = rewrite(c.prim, c.points.size());
        // The message names the primitive and the index of the failing case.
        EXPECT_EQ(done, c.rewritten) << prim_name[c.prim] << " #" << (&c - cases);
        if (!done) {
            // A refused rewrite leaves type and count untouched and does not raise fast_rectangle.
            EXPECT_EQ(std::pair(type, count), std::pair(c.prim, uint64_t(c.points.size())));
            EXPECT_EQ(fast_rectangle, 0);
            continue;
        }
        EXPECT_EQ(std::pair(type, count), std::pair(uint32_t(PRIM_RECTANGLES), uint64_t(2)));
        EXPECT_EQ(fast_rectangle, 1);
        // Reset so the next refused case can expect 0 again.
        fast_rectangle = 0;
        // Vertex 0 holds the top-left corner and vertex 1 the bottom-right; for the strip with
        // columns 0, 6, 6, 9 that is (0,0)-(9,10).
        EXPECT_EQ(std::tuple(vertex(0).x, vertex(0).y, vertex(1).x, vertex(1).y),
                  std::tuple(c.area.x0, c.area.y0, c.area.x1, c.area.y1));
        // place gave every vertex texels equal to its position, so the texture corners must equal
        // the position corners.
        EXPECT_EQ(std::tuple(vertex(0).u, vertex(0).v, vertex(1).u, vertex(1).v),
                  std::tuple(c.area.x0, c.area.y0, c.area.x1, c.area.y1));
        EXPECT_EQ(vertex(1).z, 300.0f);
        // The decoded texture bounds are set to the same rectangle as the rewritten texels.
        EXPECT_EQ(std::tuple(decoded_textures_min[0], decoded_textures_min[1], decoded_textures_max[0],
                             decoded_textures_max[1]),
                  std::tuple(c.area.x0, c.area.y0, c.area.x1, c.area.y1));
    }
}

TEST_F(FastRectangle, StripThatIsNoRectangleSaysWhere)
{
    // Level 6 lets the strip refusals be logged. Each line names the strip index where the check
    // failed: #0 for the Z-ordered strip, #2 for the uneven right column and #4 for the fold back.
    temvo::log::ge.level = 6;
    EXPECT_FALSE(rewritten(PRIM_TRIANGLE_STRIP, {{0, 0}, {10, 0}, {0, 10}, {10, 10}}));
    EXPECT_FALSE(rewritten(PRIM_TRIANGLE_STRIP, {{0, 0}, {0, 10}, {10, 0}, {12, 10}}));
    EXPECT_FALSE(rewritten(PRIM_TRIANGLE_STRIP, {{0, 0}, {0, 10}, {10, 0}, {10, 10}, {4, 0}, {4, 10}}));
    EXPECT_EQ(log(), (std::vector<Line>{{6, "Triangle strip not being a rectangle at index #0"},
                                        {6, "Triangle strip not being a rectangle at index #2"},
                                        {6, "Triangle strip not being a rectangle at index #4"}}));
}

TEST_F(FastRectangle, RewriteIsLogged)
{
    // At level 5 the two isRectangle checks and the rewrite summary are logged; depth=0x012C is
    // the 300 that place gave every vertex.
    temvo::log::ge.level = 5;
    place({{1, 2}, {1, 12}, {11, 12}, {11, 2}});
    EXPECT_TRUE(std::get<0>(rewrite(PRIM_TRIANGLE_FAN, 4)));
    EXPECT_EQ(log(), (std::vector<Line>{
                         {5, "isRectangle prim=5, count=4, index=0: (1.000000,2.000000)-(11.000000,12.000000)"},
                         {5, "isRectangle prim=5, count=4, index=1: (1.000000,2.000000)-(11.000000,12.000000)"},
                         {5, "fastRectangle from prim=5, count=4 to PRIM_RECTANGLES (1.000000,2.000000)-"
                             "(11.000000,12.000000), depth=0x012C, texture (1.000000,2.000000)-(11.000000,12.000000)"},
                     }));
}

TEST_F(FastRectangle, MirroredPositionsOrTexturesAndInexactCornersStay)
{
    // The same square walked from its opposite corner has mirrored positions and is refused.
    EXPECT_FALSE(rewritten(PRIM_TRIANGLE_FAN, {{10, 10}, {10, 0}, {0, 0}, {0, 10}}));
    place({{0, 0}, {0, 10}, {10, 10}, {10, 0}});
    // Texels fall from 5 to 1 as x rises from 0 to 10; a mirrored texture is refused just as
    // mirrored positions are.
    texel(0, 5, 0), texel(1, 5, 10), texel(2, 1, 10), texel(3, 1, 0);  // the texture runs right to left
    EXPECT_FALSE(std::get<0>(rewrite(PRIM_TRIANGLE_FAN, 4)));
    // Four vertices on x = 3 give width zero, which counts as not mirrored and is rewritten.
    EXPECT_TRUE(rewritten(PRIM_TRIANGLE_FAN, {{3, 0}, {3, 10}, {3, 10}, {3, 0}})) << "zero width is not mirrored";
    place({{0, 0}, {0, 10}, {10, 10}, {10, 0}});
    // One float step past 10 is enough to refuse: the corners must match exactly.
    vertex(3).x = std::nextafter(10.0f, 11.0f);
    EXPECT_FALSE(std::get<0>(rewrite(PRIM_TRIANGLE_FAN, 4)));
}

TEST_F(FastRectangle, ColourAndDepthMustBeShared)
{
    temvo::log::ge.level = 5;
    place({{0, 0}, {0, 10}, {10, 10}, {10, 0}});
    vertex(2).primary[1] = 0.5f;
    vertex(3).primary[1] = 0.501f;  // both round to 128, as the reference's decoded 128 does
    EXPECT_TRUE(std::get<0>(rewrite(PRIM_TRIANGLE_FAN, 4)));
    // Clearing red on vertex 3 changes its packed low byte, so the log shows 0xC0A08060 against
    // 0xC0A08000; packed keeps the colour of the first vertex.
    vertex(3).primary[0] = 0.0f;
    uint32_t packed = 0;
    EXPECT_FALSE(haveVerticesSameColor(PRIM_TRIANGLE_FAN, 4, packed));
    EXPECT_EQ(packed, 0xC0A08060u);
    EXPECT_EQ(log().back().text, "haveVerticesSameColor failed at #3: 0xC0A08060 - 0xC0A08000");

    // With no vertex colour, the packed colour takes its low 24 bits from CMD_MAC and its top byte
    // from CMD_MAA, giving 0x44332211. The top byte of each register word holds the command
    // number.
    vertex_type.ct = 0;
    Core::m_BD400800[CMD_MAC] = CMD_MAC << 24 | 0x332211;
    Core::m_BD400800[CMD_MAA] = CMD_MAA << 24 | 0x44;
    EXPECT_TRUE(haveVerticesSameColor(PRIM_TRIANGLE_FAN, 4, packed)) << "no vertex colour: the material colour";
    EXPECT_EQ(packed, 0x44332211u);

    // 70000 does not fit 16 bits. depth holds its low 16 bits (0x11170 becomes 0x1170, which is
    // 4464), and the log shows the check failing at vertex #1.
    for (unsigned k = 0; k < 4; ++k)
        vertex(k).z = 70000.0f;
    uint16_t depth = 0;
    EXPECT_FALSE(haveVerticesSameDepth(PRIM_TRIANGLE_FAN, 4, depth));
    EXPECT_EQ(depth, 4464);
    EXPECT_EQ(log().back().text, "haveVerticesSameDepth failed at #1: 0x1170 - 0x11170");

    // Rectangles compare the second vertex of every pair only.
    place({{0, 0}, {10, 10}, {10, 0}, {20, 10}});
    // Vertex 0's depth and vertex 2's colour differ, but both are first vertices of their pairs
    // and are not compared; the depth comes from vertex 1 as 300.
    vertex(0).z = 1.0f;
    color(2, 0);
    EXPECT_TRUE(haveVerticesSameDepth(PRIM_RECTANGLES, 4, depth));
    EXPECT_TRUE(haveVerticesSameColor(PRIM_RECTANGLES, 4, packed));
    EXPECT_EQ(depth, 300);
}

TEST_F(FastRectangle, ProjectedVerticesOnlyWhenNothingBendsThem)
{
    // Projected vertices: the plain square is rewritten first, so each refusal below is caused by
    // the one condition it sets.
    through_mode = 0;
    const Points square = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    EXPECT_TRUE(rewritten(PRIM_TRIANGLE_FAN, square));
    fast_rectangle = 0;
    // Sets a condition and expects a refusal, then undoes it and expects a rewrite again, clearing
    // fast_rectangle after each rewrite.
    const auto refused = [&](const char* what, auto set, auto reset) {
        set();
        EXPECT_FALSE(rewritten(PRIM_TRIANGLE_FAN, square)) << what;
        reset();
        EXPECT_TRUE(rewritten(PRIM_TRIANGLE_FAN, square)) << what;
        fast_rectangle = 0;
    };
    refused("morphing", [] { vertex_type.mc = 1; }, [] { vertex_type.mc = 0; });
    refused("weights", [] { vertex_type.wt = 2; }, [] { vertex_type.wt = 0; });
    refused("lighting", [] { lighting.enable = 1; }, [] { lighting.enable = 0; });
    refused("texture map", [] { texture_map.mapMode = TextureMapMode(1); }, [] { texture_map.mapMode = {}; });
    refused("clipping", [] { Core::m_BD400800[CMD_CLE] = CMD_CLE << 24 | 1; }, [] { Core::m_BD400800[CMD_CLE] = 0; });
    refused("fog", [] { fog.enable = 1; }, [] { fog.enable = 0; });
    refused("bounding box", [] { bounding_box = 1; }, [] { bounding_box = 0; });
    refused("patch", [] { patch = 1; }, [] { patch = 0; });
    refused(
        "depth range narrower than the vertices",
        [] {
            // The vertices' smallest z of 99 lies outside the range set here; raising it to 100
            // makes the square acceptable again.
            depth_range = {100, 200, 100};
            decoded_vertex_min[2] = 99.0f, decoded_vertex_max[2] = 150.0f;
        },
        [] { decoded_vertex_min[2] = 100.0f; });
    refused("indexed", [] { vertex_type.it = 1; }, [] { vertex_type.it = 0; });
    // Setting the first index-buffer entry to 65534 alone is enough to refuse.
    refused("KEEP", [] { indexed_vertices[0] = 65534; }, [] { indexed_vertices[0] = 0; });
    through_mode = 1;
    // Indices are refused in through mode as well.
    refused("indexed in through mode", [] { vertex_type.it = 2; }, [] { vertex_type.it = 0; });
}

TEST_F(FastRectangle, WithoutATextureTheStaleTextureCoordinatesPlayNoPart)
{
    place({{0, 0}, {0, 10}, {10, 10}, {10, 0}});
    // The stale texels run backwards and form no rectangle, so the textured primitive is refused.
    texel(0, 5, 0), texel(1, 7, 3), texel(2, 1, 10), texel(3, 1, 0);  // what an earlier primitive left
    EXPECT_FALSE(std::get<0>(rewrite(PRIM_TRIANGLE_FAN, 4)));
    // With no texture the texels are not checked, and the rewrite writes zero texture coordinates
    // and bounds.
    texture = nullptr;
    EXPECT_TRUE(std::get<0>(rewrite(PRIM_TRIANGLE_FAN, 4)));
    EXPECT_EQ(std::tuple(vertex(0).u, vertex(0).v, vertex(1).u, vertex(1).v), std::tuple(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(std::tuple(decoded_textures_min[0], decoded_textures_max[1]), std::tuple(0.0f, 0.0f));
}
