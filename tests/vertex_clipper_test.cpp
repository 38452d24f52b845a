// Near-plane clipping: the behind test, new vertices on triangle edges with their numbering, projection and
// discard bits, concurrent clipping and running out of vertex numbers.
#include <set>
#include <thread>

#include "vertex_stages_fixture.h"

using namespace lle::ge;

namespace {

constexpr float nan = __builtin_nanf("");

class VertexClipperTest : public VertexStagesTest {
protected:
    void SetUp() override
    {
        VertexStagesTest::SetUp();
        // X = 10x/w + 100, Y = 10y/w + 200, Z = 100z/w + 1000.
        run({cmd(CMD_SX, ge(10)), cmd(CMD_SY, ge(10)), cmd(CMD_SZ, ge(100)), cmd(CMD_TX, ge(100)),
             cmd(CMD_TY, ge(200)), cmd(CMD_TZ, ge(1000))});
    }

    // Vertex v with clip position (x, y, z, w), eye position (x, y, -w, 0) and attributes derived from seed.
    static void setVertex(unsigned v, float x, float y, float z, float w, float seed)
    {
        setClip(v, x, y, z, w);
        float* eye = decoded_positions[1][v];
        eye[0] = x, eye[1] = y, eye[2] = -w, eye[3] = 0;
        RasterizerVertex& r = rasterizer_vertices[v];
        r.u = seed;
        r.v = 2 * seed;
        for (int k = 0; k < 4; ++k) {
            r.primary[k] = seed / (k + 1);
            r.secondary[k] = seed / (k + 2);
        }
    }

    // Field by field: b's value mixed into a's by t, as the clipper mixes them.
    static float mix(float a, float b, float t) { return (b - a) * t + a; }

    void expectMixed(int64_t k, unsigned a, unsigned b, float t)
    {
        const RasterizerVertex &ra = rasterizer_vertices[a], &rb = rasterizer_vertices[b], &r = rasterizer_vertices[k];
        EXPECT_EQ(r.u, mix(ra.u, rb.u, t));
        EXPECT_EQ(r.v, mix(ra.v, rb.v, t));
        for (int l = 0; l < 4; ++l) {
            EXPECT_EQ(r.primary[l], mix(ra.primary[l], rb.primary[l], t)) << l;
            EXPECT_EQ(r.secondary[l], mix(ra.secondary[l], rb.secondary[l], t)) << l;
            for (int plane : {0, 1})
                EXPECT_EQ(decoded_positions[plane][k][l],
                          mix(decoded_positions[plane][a][l], decoded_positions[plane][b][l], t))
                    << plane << ' ' << l;
        }
    }

    VertexClipper clipper;
};

TEST_F(VertexClipperTest, BehindMeansStrictlyBeyondTheNearPlane)
{
    setClip(0, 0, 0, -2, 1);
    setClip(1, 0, 0, -1, 1);
    setClip(2, 0, 0, 0, 1);
    setClip(3, 0, 0, nan, 1);
    setClip(4, 0, 0, -1, nan);
    EXPECT_TRUE(VertexClipper::isBehindNearClip(0));
    for (unsigned v = 1; v < 5; ++v)
        EXPECT_FALSE(VertexClipper::isBehindNearClip(v)) << v;
}

TEST_F(VertexClipperTest, NumbersStartAboveTheDecodedVerticesOnEveryThread)
{
    EXPECT_EQ(clipper.vertexIndex.load(), 0);
    clipper.StartClipper(10);
    int64_t first = 0;
    std::thread([&] { first = clipper.getFreeVertexIndex(); }).join();
    EXPECT_EQ(first, 11);
    EXPECT_EQ(clipper.getFreeVertexIndex(), 12);
}

TEST_F(VertexClipperTest, NewVertexOnTheNearPlane)
{
    setVertex(0, 2, 4, -3, 1, 1.0f);  // behind: z + w = -2
    setVertex(1, 6, -4, 1, 1, 3.0f);  // in front: z + w = 2
    clipper.StartClipper(2);
    const int64_t k = clipper.ClipVertexNear(0, 1);
    ASSERT_EQ(k, 3);
    expectMixed(k, 0, 1, 0.5f);
    EXPECT_EQ(lanes(decoded_positions[0][k]), (Vec{4, 0, -1, 1}));
    // On the plane z = -w, so the depth is tz - sz.
    EXPECT_EQ(lanes(&rasterizer_vertices[k].x), (Vec{140, 200, 900, 1}));
    EXPECT_FALSE(discarded(k));
}

TEST_F(VertexClipperTest, EdgeStartingOnThePlaneCopiesItsFirstVertex)
{
    setVertex(0, 2, 4, -1, 1, 1.0f);
    setVertex(1, 6, -4, 1, 1, 3.0f);
    clipper.StartClipper(2);
    const int64_t k = clipper.ClipVertexNear(0, 1);
    expectMixed(k, 0, 1, 0.0f);
    EXPECT_EQ(lanes(decoded_positions[0][k]), lanes(decoded_positions[0][0]));
    EXPECT_EQ(rasterizer_vertices[k].u, 1.0f);
}

TEST_F(VertexClipperTest, DepthIsClampedAndOutsideVerticesAreDiscarded)
{
    run({cmd(CMD_SZ, ge(-2000))});        // the plane maps to Z = 2000 + 1000
    setVertex(0, 500, 0, -3, 1, 1.0f);  // X = 10 x 500 + 100 = 5100 on both ends
    setVertex(1, 500, 0, 1, 1, 1.0f);
    clipper.StartClipper(2);
    const int64_t k = clipper.ClipVertexNear(1, 0);  // t measured from the first vertex
    ASSERT_EQ(k, 3);
    expectMixed(k, 1, 0, 0.5f);
    EXPECT_TRUE(discarded(k));
    EXPECT_EQ(rasterizer_vertices[k].z, 3000.0f);

    run({cmd(CMD_SZ, ge(70000)), cmd(CMD_TZ, ge(0))});  // Z = -70000: clamped to 0
    setVertex(0, 1, 1, -3, 1, 1.0f);
    setVertex(1, 1, 1, 1, 1, 1.0f);
    setDiscarded(4);
    const int64_t next = clipper.ClipVertexNear(0, 1);
    EXPECT_EQ(next, 4);
    EXPECT_EQ(rasterizer_vertices[next].z, 0.0f);
    EXPECT_FALSE(discarded(next));
}

// The renderer's use: a triangle with one vertex behind the plane becomes a quadrilateral of two new vertices
// and the two in front; with two behind, a smaller triangle.
TEST_F(VertexClipperTest, ClippingATriangle)
{
    struct Case {
        std::vector<bool> behind;
        std::vector<std::pair<unsigned, unsigned>> edges;  // (behind, in front): t from the vertex behind
    };
    const Case cases[] = {{{true, false, false}, {{0, 1}, {0, 2}}}, {{true, true, false}, {{0, 2}, {1, 2}}}};
    for (const Case& c : cases) {
        for (unsigned v = 0; v < 3; ++v)
            setVertex(v, float(v), float(2 * v), c.behind[v] ? -3.0f - v : 0.5f * v, 1.0f, float(v + 1));
        clipper.StartClipper(3);
        int64_t expected = 4;
        for (auto [a, b] : c.edges) {
            ASSERT_TRUE(VertexClipper::isBehindNearClip(a));
            ASSERT_FALSE(VertexClipper::isBehindNearClip(b));
            const float da = decoded_positions[0][a][2] + decoded_positions[0][a][3];
            const float db = decoded_positions[0][b][2] + decoded_positions[0][b][3];
            const int64_t k = clipper.ClipVertexNear(a, b);
            EXPECT_EQ(k, expected++);
            expectMixed(k, a, b, da / (da - db));
            EXPECT_NEAR(decoded_positions[0][k][2], -decoded_positions[0][k][3], 1e-6f) << "on the plane";
            EXPECT_FALSE(VertexClipper::isBehindNearClip(k));
            EXPECT_NEAR(rasterizer_vertices[k].z, 900.0f, 1e-3f);
        }
    }
}

TEST_F(VertexClipperTest, ConcurrentClipsGetDistinctNumbersAndKeepEachOthersBits)
{
    setVertex(0, 0, 0, -3, 1, 1.0f);
    setVertex(1, 0, 0, 1, 1, 1.0f);
    setVertex(2, 500, 0, -3, 1, 1.0f);  // X = 5100: every vertex made on this edge is discarded
    setVertex(3, 500, 0, 1, 1, 1.0f);
    constexpr int threads = 8, clipsEach = 2000;
    // Starting from all bits clear a lost update drops a set bit, from all bits set a cleared one.
    for (uint32_t before : {0u, ~0u}) {
        std::fill(std::begin(discarded_vertices), std::end(discarded_vertices), before);
        std::vector<std::vector<int64_t>> made(threads);
        clipper.StartClipper(4);
        {
            std::vector<std::jthread> workers;
            for (int t = 0; t < threads; ++t)
                workers.emplace_back([&, t] {
                    for (int i = 0; i < clipsEach; ++i)
                        made[t].push_back(t & 1 ? clipper.ClipVertexNear(2, 3) : clipper.ClipVertexNear(0, 1));
                });
        }
        std::set<int64_t> numbers;
        for (int t = 0; t < threads; ++t)
            for (int64_t k : made[t]) {
                numbers.insert(k);
                ASSERT_EQ(discarded(unsigned(k)), bool(t & 1)) << "vertex " << k << " of thread " << t;
            }
        EXPECT_EQ(numbers.size(), size_t(threads * clipsEach));
        EXPECT_EQ(*numbers.begin(), 5);
        EXPECT_EQ(*numbers.rbegin(), 4 + threads * clipsEach);
    }
}

TEST_F(VertexClipperTest, RunningOutOfNumbersDropsTheTriangleAndSparesTheKeepRecords)
{
    temvo::log::ge.level = 3;
    setVertex(0, 0, 0, -3, 1, 1.0f);
    setVertex(1, 0, 0, 1, 1, 2.0f);
    setVertex(65534, 7, 7, 7, 7, 7.0f);
    setVertex(65535, 8, 8, 8, 8, 8.0f);
    setDiscarded(65534);
    const RasterizerVertex keep[2] = {rasterizer_vertices[65534], rasterizer_vertices[65535]};

    clipper.StartClipper(65532);
    EXPECT_EQ(clipper.ClipVertexNear(0, 1), 65533);
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(clipper.ClipVertexNear(0, 1), VertexClipper::noVertex);
    EXPECT_EQ(clipper.ClipVertexNear(0, 1), VertexClipper::noVertex);
    ASSERT_EQ(log().size(), 2u);
    EXPECT_EQ(log()[0].level, 3);
    EXPECT_EQ(log()[0].text, "VertexClipper::ClipVertex #0, #1: no vertex number left (#65534), triangle dropped");

    EXPECT_EQ(std::memcmp(&rasterizer_vertices[65534], keep, sizeof keep), 0);
    EXPECT_TRUE(discarded(65534));
    EXPECT_FALSE(discarded(65535));
    EXPECT_EQ(decoded_positions[0][65535][0], 8.0f);

    clipper.StartClipper(65535);
    EXPECT_EQ(clipper.ClipVertexNear(0, 1), VertexClipper::noVertex);
}

} // namespace
