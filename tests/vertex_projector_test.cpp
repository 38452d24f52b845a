// The projector: screen-space records, discard bits and bounds, the lane-replicated pixel state and the drawing
// area, and a small primitive taken from memory through decoding, transformation, lighting and projection.
#include "vertex_stages_fixture.h"

using namespace lle::ge;

namespace {

// A quiet NaN, used to check that a NaN coordinate or depth fails the range test just as an
// out-of-range value does.
constexpr float nan = __builtin_nanf("");

// Adds viewport setup and direct reads of the rasterizer records to the shared fixture. The
// records are static, so each test sees what the last Project call wrote.
class VertexProjectorTest : public VertexStagesTest {
protected:
    // Viewport scale and translation through their commands.
    void setViewport(Vec scale, Vec translation)
    {
        // Each axis runs its own two-word display list, writing CMD_SX + k and CMD_TX + k. This
        // relies on the scale and translation commands of x, y and z being numbered one after
        // another.
        for (int k = 0; k < 3; ++k)
            run({cmd(CMD_SX + k, ge(scale[k])), cmd(CMD_TX + k, ge(translation[k]))});
    }
    static const RasterizerVertex& record(unsigned v) { return rasterizer_vertices[v]; }
    // Reads x and the three floats that follow it in the record. The drawing-range test shows that
    // the fourth lane holds 1/w.
    static Vec position(unsigned v) { return lanes(&record(v).x); }
};

TEST_F(VertexProjectorTest, DrawingRangeWithoutClipping)
{
    // Unit scale and zero translation: the screen values equal clip/w, so each case's numbers are
    // the tested coordinates.
    setViewport({1, 1, 1}, {0, 0, 0});
    struct Case {
        float x, y, z, w;
        bool discarded;
    };
    // With an identity viewport the kept range is X and Y in [0, 4096) and Z in [0, 65536). 4095.9
    // passes, while 4096, -0.001, 65536 and -1 each fail on a single axis.
    const Case cases[] = {
        {0, 0, 0, 1, false},
        {4095.9f, 4095.9f, 65535.9f, 1, false},
        {4096, 0, 0, 1, true},
        {0, 4096, 0, 1, true},
        {-0.001f, 0, 0, 1, true},
        {0, 0, 65536, 1, true},
        {0, 0, -1, 1, true},
        {8190, 4000, 0, 2, false},  // 1/w = 0.5: X = 4095
        {nan, 0, 0, 1, true},
        {0, 0, nan, 1, true},
        {1, 1, 1, 0, true},  // w = 0: X = +infinity
        {0, 0, 0, 0, true},  // w = 0 at the origin: X = NaN
    };
    const unsigned n = std::size(cases);
    for (unsigned v = 0; v < n; ++v)
        setClip(v, cases[v].x, cases[v].y, cases[v].z, cases[v].w);
    projector->Project(n);
    for (unsigned v = 0; v < n; ++v)
        EXPECT_EQ(discarded(v), cases[v].discarded) << v;
    // Case 7: 8190 × 0.5 = 4095 and 4000 × 0.5 = 2000, with 1/w stored in the last lane.
    EXPECT_EQ(position(7), (Vec{4095, 2000, 0, 0.5f}));
    // A discarded vertex still gets its record written, with the depth as computed.
    EXPECT_EQ(record(5).z, 65536.0f) << "no clamping without near-plane clipping";
}

TEST_F(VertexProjectorTest, DrawingRangeWithNearPlaneClipping)
{
    // A Z scale of 10 makes depth = 10 × z, which is why z = 7000 yields 70000 and z = -0.5 yields
    // -5.
    setViewport({1, 1, 10}, {0, 0, 0});
    // CLE turns on near-plane handling. A vertex with z < -w lies behind the plane and skips the
    // range test entirely.
    run({cmd(CMD_CLE, 1)});
    struct Case {
        float x, y, z, w;
        bool discarded;
        float depth;
    };
    const Case cases[] = {
        {5000, 5000, -2, 1, false, -20},      // behind the near plane: kept, depth unclamped
        {10, 20, -0.5f, 1, false, 0},         // in front with Z = -5: clamped to 0
        {10, 20, 7000, 1, false, 65535},      // Z = 70000: clamped to 65535
        {4096, 20, 0, 1, true, 0},
        {10, 20, -1, 1, false, 0},            // on the plane: not behind, Z = -10 clamped
        {nan, 20, 0, 1, true, 0},
        {10, 20, nan, 1, true, nan},          // a NaN depth counts as outside too
        {10, 20, 0, 0, true, 0},              // w = 0: X = +infinity
    };
    const unsigned n = std::size(cases);
    for (unsigned v = 0; v < n; ++v)
        setClip(v, cases[v].x, cases[v].y, cases[v].z, cases[v].w);
    projector->Project(n);
    for (unsigned v = 0; v < n; ++v) {
        EXPECT_EQ(discarded(v), cases[v].discarded) << v;
        if (!cases[v].discarded) {
            EXPECT_EQ(record(v).z, cases[v].depth) << v;
        }
    }
    // Vertex 0 keeps X = 5000, past the 4096 limit, because it is behind the plane and never
    // tested.
    EXPECT_EQ(record(0).x, 5000.0f);
    // 70000 comes from case 2 before it is clamped to 65535.
    EXPECT_EQ(decoded_vertex_min[2], -20.0f) << "bounds take the depth before clamping";
    EXPECT_EQ(decoded_vertex_max[2], 70000.0f);
}

TEST_F(VertexProjectorTest, ScreenOffsetAndScale)
{
    // Clip (1, 1) maps to X = 100 × 1 + 100 = 200 and Y = 150 × 1 + 150 = 300.
    setViewport({100, 150, 1}, {100, 150, 0});
    // Offsets are written in sixteenths of a pixel, so 2048 removes 128 pixels from each axis.
    run({cmd(CMD_OFFSETX, 2048), cmd(CMD_OFFSETY, 2048)});
    screenScale = 2;
    setClip(0, 1, 1, 0.5f, 1);  // X = 200, Y = 300
    projector->Project(1);
    // (200 - 128) × 2 = 144 and (300 - 128) × 2 = 344. The scale multiplies X and Y after the
    // offset but leaves Z and 1/w unchanged.
    EXPECT_EQ(position(0), (Vec{144, 344, 0.5f, 1}));
    EXPECT_EQ(lanes(decoded_vertex_min, 3), (Vec{144, 344, 0.5f}));
    EXPECT_EQ(lanes(decoded_vertex_max, 3), (Vec{144, 344, 0.5f}));
}

TEST_F(VertexProjectorTest, TexelCoordinates)
{
    Texture t(256, 64, 8, 6, 0, 0, 1);
    texture = &t;
    setViewport({1, 1, 1}, {0, 0, 0});
    // The type words match the other textured tests, and TME turns texturing on.
    run({cmd(CMD_VTYPE, 3 | 3 << 7), cmd(CMD_TME, 1)});
    decoded_textures[0][0] = 0.5f;
    decoded_textures[0][1] = 0.25f;
    struct Case {
        uint32_t tfilter;
        int scale;
        float u, v;
    };
    // u = 0.5 × 256 = 128 and v = 0.25 × 64 = 16. Both TFILTER 1 and a screen scale of 2 take half
    // a texel off each coordinate.
    const Case cases[] = {{0, 1, 128.0f, 16.0f}, {1, 1, 127.5f, 15.5f}, {0, 2, 127.5f, 15.5f}};
    for (const Case& c : cases) {
        run({cmd(CMD_TFILTER, c.tfilter)});
        screenScale = c.scale;
        projector->Project(1);
        EXPECT_EQ(record(0).u, c.u) << c.tfilter << ' ' << c.scale;
        EXPECT_EQ(record(0).v, c.v) << c.tfilter << ' ' << c.scale;
        EXPECT_EQ(record(0).q, 1.0f);
        // The lower texture bound records the texel coordinates of the single vertex.
        EXPECT_EQ(lanes(decoded_textures_min, 2), (Vec{c.u, c.v}));
    }
}

TEST_F(VertexProjectorTest, ThroughModeTexelCoordinates)
{
    Texture t(256, 256, 8, 8, 0, 0, 1);
    texture = &t;
    // Bit 23 of the type selects through mode, and positions are then read from the model plane
    // set below.
    run({cmd(CMD_VTYPE, 1u << 23 | 3 | 3 << 7), cmd(CMD_TME, 1)});
    // With this option on, the coordinates double: 10 becomes 20 and 4 becomes 8. Under TFILTER 1
    // a further whole texel comes off, giving 19 and 7.
    Core::doubleTexture2DCoords = true;
    setModel(0, 10, 20, 300);
    decoded_textures[0][0] = 10.0f;
    decoded_textures[0][1] = 4.0f;
    projector->Project(1);
    EXPECT_EQ(position(0), (Vec{10, 20, 300, 1}));
    EXPECT_EQ(record(0).u, 20.0f);
    EXPECT_EQ(record(0).v, 8.0f);
    run({cmd(CMD_TFILTER, 1)});
    projector->Project(1);
    EXPECT_EQ(record(0).u, 19.0f);
    EXPECT_EQ(record(0).v, 7.0f);
}

TEST_F(VertexProjectorTest, ThroughModeScalesPositionsAndLeavesDiscardBits)
{
    // Through mode without texturing, so only the positions change.
    run({cmd(CMD_VTYPE, 1u << 23 | 3 << 7)});
    screenScale = 3;
    setModel(0, 5000, -1, 7);
    // Vertex 1 is marked beforehand so the test can check that projection leaves the flag
    // untouched.
    setDiscarded(1);
    projector->Project(2);
    // 5000 × 3 and -1 × 3; Z and the last lane are not scaled.
    EXPECT_EQ(position(0), (Vec{15000, -3, 7, 1}));
    EXPECT_FALSE(discarded(0)) << "no range test in through mode";
    EXPECT_TRUE(discarded(1)) << "the bits stay as the transformer left them";
}

TEST_F(VertexProjectorTest, MissingTextureProjectsUntextured)
{
    setViewport({1, 1, 1}, {0, 0, 0});
    run({cmd(CMD_VTYPE, 3 | 3 << 7), cmd(CMD_TME, 1)});
    // Preset values that must survive the call, showing that no texel work happens when texture is
    // null, as SetUp leaves it.
    rasterizer_vertices[0].u = -7.0f;
    decoded_textures_max[0] = -9.0f;
    projector->Project(1);
    EXPECT_EQ(record(0).u, -7.0f);
    EXPECT_EQ(record(0).q, 0.0f);
    EXPECT_EQ(decoded_textures_max[0], -9.0f);
}

TEST_F(VertexProjectorTest, SecondaryColourOnlyInSeparateSpecularMode)
{
    setViewport({1, 1, 1}, {0, 0, 0});
    setColor(0, 0, 0.25f, 0.5f, 0.75f, 1.0f);
    setColor(1, 0, 0.125f, 0.375f, 0.625f, 0.875f);
    // LMODE 1 is the separate specular mode. The secondary colour is copied from colour plane 1
    // with its alpha forced to 0.
    run({cmd(CMD_LTE, 1), cmd(CMD_LMODE, 1)});
    projector->Project(1);
    EXPECT_EQ(lanes(record(0).primary), (Vec{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(lanes(record(0).secondary), (Vec{0.125f, 0.375f, 0.625f, 0}));
    run({cmd(CMD_LMODE, 0)});
    projector->Project(1);
    // In mode 0 the secondary colour is zeroed, not left over from the previous call.
    EXPECT_EQ(lanes(record(0).secondary), (Vec{0, 0, 0, 0}));
}

TEST_F(VertexProjectorTest, BoundingBoxTestProjectsPositionsAndColoursOnly)
{
    Texture t(16, 16, 4, 4, 0, 0, 1);
    texture = &t;
    setViewport({1, 1, 1}, {0, 0, 0});
    // Every feature the bounding-box path skips is turned on, so each expectation below shows that
    // it was bypassed.
    run({cmd(CMD_VTYPE, 3 | 3 << 7), cmd(CMD_TME, 1), cmd(CMD_LTE, 1), cmd(CMD_LMODE, 1), cmd(CMD_CLE, 1)});
    setClip(0, 1, 2, 70000, 1);
    setColor(1, 0, 1, 1, 1, 1);
    // The flag is cleared right after the call so later projections in this test run the normal
    // path.
    bounding_box = 1;
    projector->Project(1);
    bounding_box = 0;
    EXPECT_TRUE(discarded(0)) << "the full range test: no near-plane handling";
    EXPECT_EQ(record(0).q, 0.0f);
    EXPECT_EQ(lanes(record(0).secondary), (Vec{0, 0, 0, 0}));
    // Depth 70000 is kept unclamped even with CLE on.
    EXPECT_EQ(position(0), (Vec{1, 2, 70000, 1}));
}

TEST_F(VertexProjectorTest, BoundsOfTheProjectedVertices)
{
    Texture t(32, 16, 5, 4, 0, 0, 1);
    texture = &t;
    setViewport({1, 1, 1}, {0, 0, 0});
    run({cmd(CMD_VTYPE, 3 | 3 << 7), cmd(CMD_TME, 1)});
    // With no vertices the bounds keep their start values: minimum 65535 and maximum 0 for
    // positions, 1 and 0 for colours, and the texture size and 0 for texels.
    projector->Project(0);
    EXPECT_EQ(lanes(decoded_vertex_min, 3), (Vec{65535, 65535, 65535}));
    EXPECT_EQ(lanes(decoded_vertex_max, 3), (Vec{0, 0, 0}));
    EXPECT_EQ(lanes(decoded_color_min), (Vec{1, 1, 1, 1}));
    EXPECT_EQ(lanes(decoded_color_max), (Vec{0, 0, 0, 0}));
    // The texel minimum starts at the texture's width and height, 32 and 16.
    EXPECT_EQ(lanes(decoded_textures_min, 2), (Vec{32, 16}));
    EXPECT_EQ(lanes(decoded_textures_max, 2), (Vec{0, 0}));

    setClip(0, 10, 20, 30, 1);
    setClip(1, 5, 40, 60000, 1);
    setColor(0, 0, 0.5f, 0.25f, 1, 0);
    setColor(0, 1, 0.75f, 0, 0.5f, 1);
    decoded_textures[0][0] = 0.5f;
    decoded_textures[1][1] = 2.0f;
    projector->Project(2);
    EXPECT_EQ(lanes(decoded_vertex_min, 3), (Vec{5, 20, 30}));
    EXPECT_EQ(lanes(decoded_vertex_max, 3), (Vec{10, 40, 60000}));
    // Per-channel minimum and maximum of (0.5, 0.25, 1, 0) and (0.75, 0, 0.5, 1).
    EXPECT_EQ(lanes(decoded_color_min), (Vec{0.5f, 0, 0.5f, 0}));
    EXPECT_EQ(lanes(decoded_color_max), (Vec{0.75f, 0.25f, 1, 1}));
    EXPECT_EQ(lanes(decoded_textures_min, 2), (Vec{0, 0}));
    // Vertex 0 has u = 0.5 × 32 = 16 and vertex 1 has v = 2 × 16 = 32. Texel bounds are not
    // limited to the texture's size.
    EXPECT_EQ(lanes(decoded_textures_max, 2), (Vec{16, 32}));
}

TEST_F(VertexProjectorTest, LaneReplicatedState)
{
    run({cmd(CMD_MINZ, 0x1000), cmd(CMD_MAXZ, 0x0800), cmd(CMD_ATE, 1), cmd(CMD_ATEST, 0xFF8004),
         cmd(CMD_STE, 1), cmd(CMD_STEST, 0x0F3C02), cmd(CMD_ABE, 1), cmd(CMD_BLEND, 0x0A), cmd(CMD_FIXA, 0x123456),
         cmd(CMD_FIXB, 0x654321), cmd(CMD_PMSK1, 0xABCDEF), cmd(CMD_PMSK2, 0x12), cmd(CMD_FGE, 1),
         cmd(CMD_FOG1, ge(100)), cmd(CMD_FOG2, ge(0.01f)), cmd(CMD_FC, 0x332211)});
    projector->Project(0);
    for (int lane = 0; lane < 8; ++lane) {
        EXPECT_EQ(depth_range_8.min[lane], 0x1000u);
        // The span is MAXZ - MINZ in 16 bits: 0x0800 - 0x1000 wraps to 0xF800.
        EXPECT_EQ(depth_range_8.span[lane], 0xF800u);
        // The reference byte 0x80 of ATEST is shifted left by 23, and 0x80 << 23 = 1 << 30.
        EXPECT_EQ(alpha_test_8.ref[lane], 1u << 30);
        EXPECT_EQ(alpha_test_8.mask[lane], 0xFFu << 23);
        // The stencil reference is masked first: 0x3C & 0x0F = 0x0C.
        EXPECT_EQ(stencil_test_8.ref[lane], 0x0Cu << 23);
        EXPECT_EQ(stencil_test_8.mask[lane], 0x0Fu << 23);
        // PMSK2 supplies the top byte above the 24 bits of PMSK1.
        EXPECT_EQ(masking_8.pixelMask[lane], 0x12ABCDEFu);
        // The fog scale is 255 × 0.01.
        EXPECT_NEAR(fog_8.scale[lane], 2.55f, 1e-5f);
        EXPECT_NEAR(fog_8.end[lane], 100.196f, 0.001f);
    }
    EXPECT_EQ(depth_range.span, 0xF800);
    for (int pixel = 0; pixel < 4; ++pixel) {
        // FIXA 0x123456 is split into bytes, lowest first, with a zero fourth channel.
        EXPECT_EQ(std::vector<uint16_t>(alpha_blending_8.fixa[pixel], alpha_blending_8.fixa[pixel] + 4),
                  (std::vector<uint16_t>{0x56, 0x34, 0x12, 0}));
        EXPECT_EQ(std::vector<uint16_t>(alpha_blending_8.fixb[pixel], alpha_blending_8.fixb[pixel] + 4),
                  (std::vector<uint16_t>{0, 0, 0, 0}))
            << "the destination factor is not the fixed colour";
        EXPECT_EQ(std::vector<uint16_t>(fog_8.color[pixel], fog_8.color[pixel] + 4),
                  (std::vector<uint16_t>{0x11, 0x22, 0x33, 0}));
    }
}

TEST_F(VertexProjectorTest, ClearAndThroughModesKeepTheRecordsTheyDoNotUse)
{
    run({cmd(CMD_VTYPE, 1u << 23), cmd(CMD_MINZ, 0x10), cmd(CMD_MAXZ, 0x20), cmd(CMD_CMODE, 1), cmd(CMD_STE, 1),
         cmd(CMD_STEST, 0xFF0000), cmd(CMD_PMSK1, 0xFFFFFF), cmd(CMD_ATE, 1), cmd(CMD_ATEST, 0xFF0000)});
    projector->Project(0);
    // MINZ and MAXZ were set, yet the span stays 0 in through mode.
    EXPECT_EQ(depth_range_8.span[0], 0u) << "through mode";
    EXPECT_EQ(stencil_test_8.mask[0], 0u) << "clear mode";
    EXPECT_EQ(masking_8.pixelMask[0], 0u) << "clear mode";
    EXPECT_EQ(alpha_test_8.mask[0], 0xFFu << 23) << "the alpha test is refreshed in every mode";
}

TEST_F(VertexProjectorTest, DitherTables)
{
    run({cmd(CMD_DITH1, 0x4321), cmd(CMD_DITH3, 0xBA98), cmd(CMD_DITH4, 0x80F7)});
    projector->Project(0);
    EXPECT_EQ(dithering_8.add[0][0], 0u) << "DTE off";
    run({cmd(CMD_DTE, 1)});
    projector->Project(0);
    // DITH1 0x4321 gives row 0 the nibbles 1, 2, 3, 4, each repeated into three colour bytes.
    const uint32_t add0[4] = {0x010101, 0x020202, 0x030303, 0x040404};
    // Nibbles 8 to B of DITH3 are negative, -8 to -5, so they land in the subtract table.
    const uint32_t sub2[4] = {0x080808, 0x070707, 0x060606, 0x050505};
    // DITH4 0x80F7 yields 7 to add, F (-1) to subtract as 1, 0, and 8 (-8) to subtract as 8.
    const uint32_t add3[4] = {0x070707, 0, 0, 0}, sub3[4] = {0, 0x010101, 0, 0x080808};
    // The 16 entries of a row repeat its four values four times.
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(dithering_8.add[0][k], add0[k % 4]) << k;
        EXPECT_EQ(dithering_8.sub[0][k], 0u) << k;
        EXPECT_EQ(dithering_8.add[2][k], 0u) << k;
        EXPECT_EQ(dithering_8.sub[2][k], sub2[k % 4]) << k;
        EXPECT_EQ(dithering_8.add[3][k], add3[k % 4]) << k;
        EXPECT_EQ(dithering_8.sub[3][k], sub3[k % 4]) << k;
    }
}

TEST_F(VertexProjectorTest, DrawingArea)
{
    run({cmd(CMD_REGION1, 0), cmd(CMD_REGION2, 479 | 271 << 10), cmd(CMD_SCISSOR1, 10 | 20 << 10),
         cmd(CMD_SCISSOR2, 500 | 200 << 10)});
    screenScale = 2;
    projector->Project(0);
    // The result is the intersection of scissor and region, (10, 20)-(479, 200), then multiplied
    // by the scale 2.
    EXPECT_EQ((Vec{float(draw_area.x0), float(draw_area.y0), float(draw_area.x1), float(draw_area.y1)}),
              (Vec{20, 40, 958, 400}));
    // Projection clears the dirty bit once it has rebuilt the area.
    EXPECT_FALSE(dirty_state_array.test(DIRTY_DRAWING_AREAS));

    screenScale = 1;  // nothing but the scale changed
    // The dirty bit is clear, yet the area is rebuilt for the new scale.
    projector->Project(0);
    EXPECT_EQ((Vec{float(draw_area.x0), float(draw_area.y0), float(draw_area.x1), float(draw_area.y1)}),
              (Vec{10, 20, 479, 200}));

    run({cmd(CMD_SCISSOR2, 100 | 100 << 10)});
    bounding_box = 1;
    projector->Project(0);
    bounding_box = 0;
    EXPECT_EQ(draw_area.x1, 479) << "a bounding-box test leaves the area";
    EXPECT_TRUE(dirty_state_array.test(DIRTY_DRAWING_AREAS)) << "and its dirty bit";
    projector->Project(0);
    // The next normal projection applies the pending scissor edge.
    EXPECT_EQ(draw_area.x1, 100);
}

// A triangle strip of three vertices from memory (float positions, 8-8-8-8 colours), lit by the ambient light
// and projected through the viewport of a 480 x 272 screen.
TEST_F(VertexProjectorTest, SmallPrimitiveThroughAllVertexStages)
{
    constexpr uint32_t vertices = 0x08900000;
    // Each vertex takes 16 bytes: the colour word first, then x, y, z as floats.
    const float positions[3][3] = {{0, 0, 0}, {1, -1, 0.5f}, {-1, 1, -0.25f}};
    const uint32_t colors[3] = {0xFF0000FF, 0x8000FF00, 0x00FF0000};
    for (int v = 0; v < 3; ++v) {
        memory.write32(vertices + 16 * v, colors[v]);
        for (int k = 0; k < 3; ++k)
            memory.write32(vertices + 16 * v + 4 + 4 * k, std::bit_cast<uint32_t>(positions[v][k]));
    }
    // BASE carries the top address byte and VADR the lower 24 bits. The offsets cancel the 2048
    // translation except for 240 and 136, so X = 240x + 240, Y = 136 - 136y and Z = 16384z +
    // 32768.
    run({cmd(CMD_BASE, (vertices >> 24) << 16), cmd(CMD_VADR, vertices & 0xFFFFFF),
         cmd(CMD_VTYPE, 7 << 2 | 3 << 7), cmd(CMD_SX, ge(240)), cmd(CMD_SY, ge(-136)), cmd(CMD_SZ, ge(16384)),
         cmd(CMD_TX, ge(2048)), cmd(CMD_TY, ge(2048)), cmd(CMD_TZ, ge(32768)), cmd(CMD_OFFSETX, (2048 - 240) * 16),
         cmd(CMD_OFFSETY, (2048 - 136) * 16), cmd(CMD_LTE, 1), cmd(CMD_AC, 0xFFFFFF), cmd(CMD_AA, 0xFF),
         cmd(CMD_MATERIAL, 1), cmd(CMD_MEC, 0x000040)});

    const uint64_t n = VertexDecoder::Select()->Decode(3);
    ASSERT_EQ(n, 3u);
    Vec vertexColors[3];
    // The decoded colours are copied before shading, which writes its result over colour plane 0.
    for (int v = 0; v < 3; ++v)
        vertexColors[v] = lanes(decoded_colors[0][v]);
    transformer->Transform(n);
    VertexShader* shader = VertexShader::Select();
    ASSERT_NE(shader, nullptr);
    shader->Shade(n);
    projector->Project(n);

    // Vertex 1 at (1, -1, 0.5): X = 480, Y = 272 and Z = 32768 + 8192 = 40960. Vertex 2 at (-1, 1,
    // -0.25) gives 0, 0 and 28672.
    const Vec expected[3] = {{240, 136, 32768, 1}, {480, 272, 40960, 1}, {0, 0, 28672, 1}};
    for (unsigned v = 0; v < 3; ++v) {
        EXPECT_EQ(position(v), expected[v]) << v;
        EXPECT_FALSE(discarded(v)) << v;
        Vec lit = vertexColors[v];
        // Full white ambient light on the vertex colour, plus emissive 0x40 in the first channel,
        // each channel then limited to [0, 1].
        lit[0] += float(0x40) / 255.0f;
        for (float& lane : lit)
            lane = std::clamp(lane, 0.0f, 1.0f);
        EXPECT_EQ(lanes(record(v).primary), lit) << v;
    }
    EXPECT_EQ(lanes(decoded_vertex_min, 3), (Vec{0, 0, 28672}));
    EXPECT_EQ(lanes(decoded_vertex_max, 3), (Vec{480, 272, 40960}));
}

} // namespace
