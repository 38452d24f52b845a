// A primitive left pending for the host's render threads must not outlive the images it was prepared for.
#include <algorithm>
#include <vector>

#include "core_fixture.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.Renderer.h"
#include "lle.ge.ScaledVram.h"
#include "lle.ge.State.h"
#include "lle.ge.VertexArrays.h"

using namespace lle::ge;

namespace {

class RendererPendingTest : public CoreTest {
protected:
    void TearDown() override
    {
        renderer.asyncRendering = false;
        renderer.Terminate();
        frameBuffer.reset();
        depthBuffer.reset();
        screenScale = 1;
        vram.setScale(1);
        CoreTest::TearDown();
    }
};

} // namespace

TEST_F(RendererPendingTest, PendingPrimitiveWhoseImagesWereLaidOutAnewDrawsNothing)
{
    // Scale 2: the images are copies of their own, so a new layout frees the one the primitive was prepared for.
    screenScale = 2;
    vram.setScale(2);
    frameBuffer.setFrameBuffer(0x04000000, 64, 32, 64, FPF_8888);
    depthBuffer.setDepthBuffer(0x04100000, 64, 32, 64);
    through_mode = 1;
    // The drawing area of a 64 x 32 scissor at scale 2: its last pixel's sub-pixels end with the image's rows.
    draw_area = {0, 0, 126, 62};
    const float corners[3][2] = {{0.0f, 0.0f}, {0.0f, 63.0f}, {127.0f, 0.0f}};
    for (int k = 0; k < 3; ++k) {
        rasterizer_vertices[k] = {};
        rasterizer_vertices[k].x = corners[k][0];
        rasterizer_vertices[k].y = corners[k][1];
        rasterizer_vertices[k].rhw = 1.0f;
        std::fill_n(rasterizer_vertices[k].primary, 4, 0.75f);
        setDiscarded(k, false);
        indexed_vertices[k] = uint16_t(k);
    }
    decoded_vertex_min[0] = decoded_vertex_min[1] = 0.0f;
    decoded_vertex_max[0] = 127.0f;
    decoded_vertex_max[1] = 63.0f;

    renderer.asyncRendering = true;
    renderer.Render(3, 3);
    ASSERT_EQ(renderer.index_count, 3u);

    frameBuffer.setFrameBuffer(0x04040000, 64, 32, 64, FPF_8888);
    ASSERT_NE(frameBuffer.pixels, nullptr);
    const std::vector<uint8_t> before(frameBuffer.pixels, frameBuffer.pixels + frameBuffer.scaledSize);
    captured().clear();

    renderer.Render(0xFFFFFFFFu);
    renderer.Terminate();

    EXPECT_TRUE(std::equal(before.begin(), before.end(), frameBuffer.pixels));
    EXPECT_EQ(renderer.index_count, 0u);
    EXPECT_GE(frameBuffer.dirtyArea.x0, frameBuffer.dirtyArea.x1) << "nothing drawn, nothing to write back";
    const std::vector<Line> expected = {
        {2, "Renderer::Render the buffer images changed since the primitive was prepared; nothing drawn"}};
    EXPECT_EQ(log(), expected);
}
