// Drawing commands: the short-primitive skip, KEEP continuation and the buffer set-up before drawing.
#include <algorithm>
#include <vector>

#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.ScaledVram.h"
#include "lle.ge.State.h"
#include "vertex_stages_fixture.h"

using namespace lle::ge;

namespace {

constexpr uint32_t vertexBase = 0x08900000;
constexpr uint32_t throughPosition16 = 0x800100;  // through mode, 16-bit positions, no index

class DrawPrimitivesTest : public VertexStagesTest {
protected:
    void SetUp() override
    {
        VertexStagesTest::SetUp();
        // Vertex i stands at x = 10 i + 1; its eye-space depth is 100 + i and its clip-space w 200 + i (through
        // mode leaves both untouched).
        for (int i = 0; i < 64; ++i) {
            memory.write16(vertexBase + 6 * i, uint16_t(10 * i + 1));
            memory.write16(vertexBase + 6 * i + 2, 2);
            decoded_positions[1][i][2] = 100.0f + float(i);
            decoded_positions[0][i][3] = 200.0f + float(i);
        }
        run({cmd(CMD_VTYPE, throughPosition16), cmd(CMD_BASE, 0x080000), cmd(CMD_VADR, vertexBase & 0xFFFFFF)});
    }

    void prim(uint32_t type, uint32_t count) { core.DrawPrimitives(type, count); }

    // The drawn index list.
    static std::vector<int> drawn(uint32_t count) { return {indexed_vertices, indexed_vertices + count}; }
};

TEST_F(DrawPrimitivesTest, KeepContinuesThePreviousPrimitive)
{
    struct Case {
        const char* name;
        uint32_t firstType, firstCount, keepCount;
        uint32_t drawnType;
        std::vector<int> drawnList;
        std::vector<int> carriedFrom;  // vertex numbers of the first primitive now in records 65534/65535
    };
    const Case cases[] = {
        {"strip of 5, keep 0", 4, 5, 0, 4, {65534, 65535}, {3, 4}},
        {"strip of 4, keep 2", 4, 4, 2, 4, {65534, 65535, 0, 1}, {2, 3}},
        {"triangles of 7, keep 2", 3, 7, 2, 3, {65535, 0, 1}, {6}},
        {"triangles of 8, keep 1", 3, 8, 1, 3, {65534, 65535, 0}, {6, 7}},
        {"fan of 5, keep 1", 5, 5, 1, 5, {65534, 65535, 0}, {0, 4}},
        {"lines of 4, keep 2", 1, 4, 2, 1, {0, 1}, {}},
        {"lines of 3, keep 1", 1, 3, 1, 1, {65535, 0}, {2}},
        {"line strip of 3, keep 1", 2, 3, 1, 2, {65535, 0}, {2}},
        {"points of 3, keep 1", 0, 3, 1, 0, {0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::m_BD400118 = vertexBase;
        prim(c.firstType, c.firstCount);
        const float expectedX[2] = {rasterizer_vertices[c.carriedFrom.size() > 0 ? c.carriedFrom[0] : 0].x,
                                    rasterizer_vertices[c.carriedFrom.size() > 1 ? c.carriedFrom[1] : 0].x};
        prim(7, c.keepCount);
        EXPECT_EQ(core.lastPrim, c.drawnType);
        EXPECT_EQ(core.lastCount, c.drawnList.size());
        EXPECT_EQ(drawn(core.lastCount), c.drawnList);
        const unsigned first = 65536 - unsigned(c.carriedFrom.size());
        for (size_t j = 0; j < c.carriedFrom.size(); ++j) {
            EXPECT_EQ(rasterizer_vertices[first + j].x, expectedX[j]);
            EXPECT_EQ(decoded_positions[1][first + j][2], 100.0f + float(c.carriedFrom[j]));
            EXPECT_EQ(decoded_positions[0][first + j][3], 200.0f + float(c.carriedFrom[j]));
        }
    }
}

TEST_F(DrawPrimitivesTest, KeepAfterKeepCarriesTheDrawnList)
{
    prim(4, 4);
    prim(7, 2);  // draws (65534, 65535, 0, 1)
    prim(7, 0);  // carries entries 2 and 3 of that list: vertices 0 and 1 of the second primitive
    EXPECT_EQ(drawn(2), (std::vector<int>{65534, 65535}));
    EXPECT_EQ(rasterizer_vertices[65534].x, 41.0f);  // the second primitive began at vertex 4 of the buffer
    EXPECT_EQ(rasterizer_vertices[65535].x, 51.0f);
}

TEST_F(DrawPrimitivesTest, KeepIgnoresWhatAPatchOrBoundingBoxLeftInTheArrays)
{
    prim(4, 4);
    // A patch or bounding-box test in between rewrites the index list and records and marks discards.
    for (int i = 0; i < 4; ++i) {
        indexed_vertices[i] = uint16_t(40 + i);
        rasterizer_vertices[i].x = -1.0f;
    }
    setDiscarded(65534);
    setDiscarded(65535);
    prim(7, 0);
    EXPECT_EQ(rasterizer_vertices[65534].x, 21.0f);
    EXPECT_EQ(rasterizer_vertices[65535].x, 31.0f);
    EXPECT_FALSE(discarded(65534)) << "the carried vertices bring their own discard bits";
    EXPECT_FALSE(discarded(65535));
}

TEST_F(DrawPrimitivesTest, KeepRightAfterResetDrawsPoints)
{
    prim(4, 4);  // leaves two vertices open
    core.Reset();
    Core::m_BD400118 = vertexBase;
    prim(7, 2);
    EXPECT_EQ(core.lastPrim, 0u);
    EXPECT_EQ(core.lastCount, 2u) << "nothing carried over the reset";
    EXPECT_EQ(drawn(2), (std::vector<int>{0, 1}));
}

TEST_F(DrawPrimitivesTest, WithoutAnImageNothingIsDrawn)
{
    frameBuffer.setFrameBuffer(0x04000000, 0x7FFFFFFF, 0x10000, 0, FPF_8888);  // too large to allocate
    ASSERT_EQ(frameBuffer.pixels, nullptr);
    temvo::log::ge.level = 5;
    prim(3, 3);
    temvo::log::ge.level = 4;
    const Line skipped{5, "PRIM TRIANGLES count=3: no frame or depth image, not drawn"};
    const auto lines = log();
    EXPECT_NE(std::find(lines.begin(), lines.end(), skipped), lines.end());
    EXPECT_EQ(core.lastCount, 3u) << "the vertices are consumed all the same";
    frameBuffer.reset();
}

TEST_F(DrawPrimitivesTest, ShortPrimitivesOnlySkipTheirVertices)
{
    const uint32_t start = list(listBase, {cmd(CMD_PRIM, 3 << 16 | 2), cmd(CMD_PRIM, 3 << 16 | 0)});
    list(start, {cmd(CMD_END)});
    Core::m_BD400118 = vertexBase;
    this->start(listBase);
    core.clearDataCache();
    EXPECT_TRUE(core.Interpret());
    EXPECT_EQ(Core::m_BD400118, vertexBase + 2 * 6) << "two vertices of 6 bytes skipped";
    EXPECT_TRUE(core.Interpret());
    EXPECT_EQ(Core::m_BD400118, vertexBase + 2 * 6) << "count 0 skips nothing";
    EXPECT_EQ(core.lastCount, 0u) << "nothing was drawn";
}

// The decoder reads the vertex type from its command word, the stages after it from vertex_type and through_mode:
// a reset clears the word and what every stage reads with it. Here the last list before the reset sent 8-bit
// indices in through mode with every attribute: a triangle list too short to draw would otherwise move the index
// address past its two indices.
TEST_F(DrawPrimitivesTest, AfterAResetEveryStageReadsTheClearedVertexType)
{
    constexpr uint32_t indexBase = 0x08A00000;
    run({cmd(CMD_VTYPE, 0x848B3E)});  // through mode, 8-bit indices, two morph targets, three weights, every attribute
    ASSERT_EQ(vertex_type.it, 1);
    core.Reset();
    EXPECT_EQ(vertex_type, VertexType::fromWord(Core::m_BD400800[CMD_VTYPE]));
    EXPECT_EQ(through_mode, 0);

    list(listBase, {cmd(CMD_PRIM, 3 << 16 | 2), cmd(CMD_END)});
    Core::m_BD400118 = vertexBase;
    Core::m_BD40011C = indexBase;
    start(listBase);
    EXPECT_TRUE(core.Interpret());
    EXPECT_EQ(Core::m_BD40011C, indexBase) << "no index list";
    EXPECT_EQ(Core::m_BD400118, vertexBase) << "vertex type 0 has no attribute to skip";
}

TEST_F(DrawPrimitivesTest, VerticesTheDecoderRefusesAreNotDrawn)
{
    prim(3, 3);
    run({cmd(CMD_VTYPE, throughPosition16 | 3 << 11)});  // index format 3 is not defined
    prim(4, 3);
    EXPECT_EQ(core.lastPrim, 3u) << "the refused strip is not drawn";
}

TEST_F(DrawPrimitivesTest, BufferImagesFollowTheBufferCommands)
{
    struct Case {
        uint32_t fbw, zbw;
        uint32_t frameHeight, depthHeight;
    };
    // Second corners (479, 271) at scale 1: width 480, height 272; a narrower buffer needs extra rows.
    for (const Case& c : {Case{512, 512, 272, 272}, Case{256, 512, 280, 272}}) {
        run({cmd(CMD_REGION2, 271 << 10 | 479), cmd(CMD_SCISSOR2, 271 << 10 | 479), cmd(CMD_FBP, 0x088000),
             cmd(CMD_FBW, c.fbw), cmd(CMD_ZBP, 0x110000), cmd(CMD_ZBW, c.zbw), cmd(CMD_FPF, 1)});
        prim(3, 3);
        EXPECT_EQ(frameBuffer.address, 0x04088000u);
        EXPECT_EQ(frameBuffer.bufferWidth, c.fbw);
        EXPECT_EQ(frameBuffer.height, c.frameHeight);
        EXPECT_EQ(frameBuffer.pixelFormat, 1u);
        EXPECT_EQ(depthBuffer.address, 0x04110000u);
        EXPECT_EQ(depthBuffer.height, c.depthHeight);
        EXPECT_FALSE(dirty_state_array.test(DIRTY_FRAME_BUFFER));
        EXPECT_FALSE(dirty_state_array.test(DIRTY_DEPTH_BUFFER));
    }
}

// Without a buffer width an image is as wide as the drawing area it was laid out for, its rows all on one another:
// a wider area must bring a wider image. Here the area widens from 8 to 1,024 pixels, past what the narrow image
// holds at every scale, and a clear-mode rectangle given from its far corner (so not the fast clear, which needs
// ascending corners) draws across it.
TEST_F(DrawPrimitivesTest, ImagesWithoutABufferWidthWidenWithTheDrawingArea)
{
    constexpr uint32_t rectangleBase = 0x08910000;
    constexpr uint32_t throughColorPosition16 = 0x80011C;  // through mode, 8888 colours, 16-bit positions
    constexpr uint32_t depth = 0x1234;
    // Two rectangles of 12-byte vertices (colour, then x, y, z): 8 x 8 pixels, then 1,024 x 8.
    const uint32_t corners[4][4] = {
        {0xFF0000FF, 8, 8, depth}, {0xFF00FF00, 0, 0, depth}, {0xFF0000FF, 1024, 8, depth}, {0xFF00FF00, 0, 0, depth}};
    for (uint32_t i = 0; i < 4; ++i) {
        memory.write32(rectangleBase + 12 * i, corners[i][0]);
        for (uint32_t k = 0; k < 3; ++k)
            memory.write16(rectangleBase + 12 * i + 4 + 2 * k, uint16_t(corners[i][1 + k]));
    }
    auto guarded = [](const auto& image) { return image.pixels + image.scaledSize; };
    for (int scale : {1, 2, 4}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        screenScale = scale;
        vram.setScale(scale);
        dirty_state_array.set(DIRTY_FRAME_BUFFER);
        dirty_state_array.set(DIRTY_DEPTH_BUFFER);
        run({cmd(CMD_REGION2, 7 << 10 | 7), cmd(CMD_SCISSOR2, 7 << 10 | 7), cmd(CMD_FBP, 0), cmd(CMD_FBW, 0),
             cmd(CMD_FPF, FPF_5650), cmd(CMD_ZBP, 0x100000), cmd(CMD_ZBW, 0), cmd(CMD_CMODE, 0x501),
             cmd(CMD_VTYPE, throughColorPosition16), cmd(CMD_VADR, rectangleBase & 0xFFFFFF)});
        prim(6, 2);
        run({cmd(CMD_REGION2, 7 << 10 | 1023), cmd(CMD_SCISSOR2, 7 << 10 | 1023)});

        // The last pixel the area reaches, at (1024 s - 1, 8 s - 1), lies inside both images (a pixel group
        // beyond it stays in their padding). Both hold 2 bytes a pixel.
        auto end = [scale](const auto& image) {
            return (uint64_t(8 * scale - 1) * image.scaledBufferWidth + 1024 * scale) * 2;
        };
        ASSERT_LE(end(frameBuffer), frameBuffer.scaledSize) << "frame image";
        ASSERT_LE(end(depthBuffer), depthBuffer.scaledSize) << "depth image";

        // What lies just past each image is left as it was (at scale 1 it is emulated memory).
        std::memset(guarded(frameBuffer), 0xA5, 16);
        std::memset(guarded(depthBuffer), 0x5A, 16);
        prim(6, 2);
        EXPECT_EQ(std::count(guarded(frameBuffer), guarded(frameBuffer) + 16, 0xA5), 16);
        EXPECT_EQ(std::count(guarded(depthBuffer), guarded(depthBuffer) + 16, 0x5A), 16);
        frameBuffer.origin = frameBuffer.pixels;
        EXPECT_EQ(frameBuffer.getTexel(1024 * scale - 1, 0), 0x07E0u) << "the rectangle reached the area's end";
        uint16_t drawnDepth;
        std::memcpy(&drawnDepth, depthBuffer.pixels + 2 * (1024 * scale - 1), 2);
        EXPECT_EQ(drawnDepth, depth);
    }
}

TEST_F(DrawPrimitivesTest, NewFrameBufferInsideTheDepthBufferWritesDepthBack)
{
    run({cmd(CMD_REGION2, 15 << 10 | 15), cmd(CMD_SCISSOR2, 15 << 10 | 15), cmd(CMD_FBP, 0), cmd(CMD_FBW, 16),
         cmd(CMD_ZBP, 0x100000), cmd(CMD_ZBW, 16)});
    prim(3, 3);
    ASSERT_NE(depthBuffer.pixels, nullptr);
    // Raw memory at scale 1: the image is memory itself, so a depth drawn there is what write-back leaves.
    memory.write16(0x04100000, 0x1234);
    depthBuffer.addDirtyArea(0, 0, 1, 1);
    run({cmd(CMD_FBP, 0x100000)});
    prim(3, 3);
    EXPECT_EQ(depthBuffer.dirtyArea.x1, 0) << "the depth image was written back";
    EXPECT_EQ(depthBuffer.address, 0x04100000u) << "but not re-created";
    EXPECT_EQ(memory.read16(0x04100000), 0x1234);
}

} // namespace
