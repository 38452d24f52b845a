// The fast clear of a 480 x 272 screen, 8-8-8-8 colour and stencil plus depth, in bytes per second, beside memset
// of the same bytes: the fill has nothing to add to the cost of the stores themselves.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.Rasterizer.h"
#include "lle.ge.State.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.h"
#include "temvo.log.h"

using namespace lle::ge;

namespace {

// The screen is 480 x 272; each row of both images is packed tightly, with no padding between
// rows.
constexpr int width = 480, height = 272;
// 480 * 272 * 4 = 522240 and 480 * 272 * 2 = 261120 bytes. Both are multiples of 32, which
// std::aligned_alloc requires of its size for a 32-byte alignment.
constexpr size_t frameBytes = size_t(width) * height * 4, depthBytes = size_t(width) * height * 2;

// Images of the screen's size, as the engine allocates them: 32-byte aligned.
struct Images {
    Images()
        : frame(static_cast<uint8_t*>(std::aligned_alloc(32, frameBytes))),
          depth(static_cast<uint8_t*>(std::aligned_alloc(32, depthBytes)))
    {
        std::memset(frame, 0x5A, frameBytes);
        std::memset(depth, 0x5A, depthBytes);
    }
    ~Images()
    {
        std::free(frame);
        std::free(depth);
    }
    uint8_t* frame;
    uint8_t* depth;
};

void FastClear(benchmark::State& state)
{
    temvo::log::ge.level = 4;
    Images images;
    // The engine's global buffers point into these images only for this run; they are reset to
    // null at the end, before Images frees the memory.
    frameBuffer.pixels = frameBuffer.origin = images.frame;
    frameBuffer.scaledBufferWidth = width;
    frameBuffer.scaledHeight = height;
    frameBuffer.is32bit = 1;
    frameBuffer.pixelFormat = FPF_8888;
    frameBuffer.address = 0x04000000;
    depthBuffer.pixels = depthBuffer.origin = images.depth;
    depthBuffer.scaledBufferWidth = width;
    depthBuffer.scaledHeight = height;
    depthBuffer.address = 0x04088000;
    // The draw area's corners are inclusive, so the last pixel is at 479, 271.
    draw_area = {0, 0, width - 1, height - 1};
    screenScale = 1;
    clear_mode = {1, 1, 1, 1};
    vertex_type = {};
    vertex_type.ct = 7;
    // Two vertices form one rectangle from corner (0, 0) to (480, 272), which covers the whole
    // screen. Both corners carry the same depth and primary colour.
    indexed_vertices[0] = 0;
    indexed_vertices[1] = 1;
    for (RasterizerVertex* v : {&rasterizer_vertices[0], &rasterizer_vertices[1]}) {
        v->z = 12345.0f;
        v->primary[0] = 0.25f, v->primary[1] = 0.5f, v->primary[2] = 0.75f, v->primary[3] = 1.0f;
    }
    rasterizer_vertices[0].x = 0.0f, rasterizer_vertices[0].y = 0.0f;
    rasterizer_vertices[1].x = float(width), rasterizer_vertices[1].y = float(height);

    for (auto _ : state) {
        // fastClear returns false when it does not take the clear. The run is then marked failed
        // instead of reporting a figure for work not done.
        if (!fastClear(PRIM_RECTANGLES, 2))
            state.SkipWithError("the fast clear refused the screen");
        // ClobberMemory keeps the compiler from dropping or merging the stores of one iteration
        // with those of the next.
        benchmark::ClobberMemory();
    }
    // Each iteration counts 522240 + 261120 = 783360 bytes, the same figure as Memset, so the two
    // byte rates compare directly.
    state.SetBytesProcessed(state.iterations() * int64_t(frameBytes + depthBytes));
    frameBuffer.pixels = frameBuffer.origin = nullptr;
    depthBuffer.pixels = depthBuffer.origin = nullptr;
}

void Memset(benchmark::State& state)
{
    Images images;
    for (auto _ : state) {
        // Memset stores the same byte counts into the same aligned images, with no engine state
        // involved.
        std::memset(images.frame, 0x40, frameBytes);
        std::memset(images.depth, 0x30, depthBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(frameBytes + depthBytes));
}

} // namespace

BENCHMARK(FastClear);
BENCHMARK(Memset);
