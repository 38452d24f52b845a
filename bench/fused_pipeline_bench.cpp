// Pixels per second and time-stamp cycles per pixel through the fused 4-pixel pipelines of each frame-buffer
// format, walking a 512 x 272 image group by group as the rectangle rasterizer does, with the stage lists that
// the pixel shader prepares: a plain store of the primary colour; a depth test with depth write; alpha blending
// with the destination load.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "lle.ge.Core.h"
#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.PixelFormat.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.Texture.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.h"
#include "os_Clock.h"
#include "temvo.log.h"

using namespace lle::ge;

namespace {

constexpr int width = 512, height = 272;

enum Pipeline { plainStore, depthTestAndWrite, alphaBlending };
constexpr const char* pipelineNames[] = {"PlainStore", "DepthTestAndWrite", "AlphaBlending"};
constexpr const char* formatNames[] = {"5650", "5551", "4444", "8888"};

// A through-mode sprite without texture, as the renderer prepares it: stencil test off, and either nothing else,
// a depth test that passes with depth writes, or blending by the source alpha.
void prepare(uint32_t format, Pipeline pipeline)
{
    through_mode = 1;
    texture = nullptr;
    clear_mode = {};
    frame_buffer.psm = Fpf(format);
    texture_function = {};
    lighting.enable = 0;
    fog = {};
    color_test = {};
    alpha_test = {};
    stencil_test = {};
    depth_test = {};
    depth_range = {0, 0xFFFF, 0xFFFF};
    alpha_blending = {};
    masking = {};
    for (uint32_t command : {CMD_DTE, CMD_LOE})
        Core::m_BD400800[command] = command << 24;
    decoded_color_min[3] = decoded_color_max[3] = 0.5f;  // translucent vertices: blending is not left out
    if (pipeline == depthTestAndWrite) {
        depth_test.enable = 1;
        depth_test.function = ZTST_GEQUAL;
    } else if (pipeline == alphaBlending) {
        alpha_blending.enable = 1;
        alpha_blending.blendS = BLENDS_SRC_ALPHA;
        alpha_blending.blendD = BLENDD_ONE_MINUS_SRC_ALPHA;
    }
    updateLaneReplicatedState();
    pixelShader.Prepare_4(6);
}

void FusedPipeline(benchmark::State& state, uint32_t format, Pipeline pipeline)
{
    temvo::log::ge.level = 4;
    prepare(format, pipeline);
    const size_t pixelBytes = format == FPF_8888 ? 4 : 2;
    const size_t colorRow = width * pixelBytes, depthRow = width * 2;
    std::unique_ptr<uint8_t, decltype(&std::free)> color(
        static_cast<uint8_t*>(std::aligned_alloc(32, colorRow * height)), std::free);
    std::unique_ptr<uint8_t, decltype(&std::free)> depth(
        static_cast<uint8_t*>(std::aligned_alloc(32, depthRow * height)), std::free);
    std::fill_n(color.get(), colorRow * height, uint8_t(0x5A));
    std::fill_n(depth.get(), depthRow * height, uint8_t(0));

    PixelShaderState_4 pixels{};
    for (int i = 0; i < 4; ++i) {
        pixels.Cp[i] = 0x80402010u + 0x01010101u * i;
        pixels.z[i] = uint16_t(0x8000 + i);
    }
    pixels.fullyCovered = 1;
    const __m128i drawn = lanes::splat(0xFFFFFFFF);

    uint64_t cycles = 0;
    for (auto _ : state) {
        const uint64_t start = os_Clock::GetTimeStamp();
        for (int y = 0; y < height; ++y) {
            pixels.y = uint16_t(y);
            pixels.colorCursor = color.get() + y * colorRow;
            pixels.depthCursor = depth.get() + y * depthRow;
            for (int x = 0; x < width; x += 4) {
                pixels.x = uint16_t(x);
                lanes::store(pixels.draw, drawn);
                pixelShader.Process_4(pixels);
            }
        }
        cycles += os_Clock::GetTimeStamp() - start;
        benchmark::ClobberMemory();
    }
    const double pixelsDrawn = double(state.iterations()) * width * height;
    state.SetItemsProcessed(int64_t(pixelsDrawn));
    state.counters["cycles/pixel"] = double(cycles) / pixelsDrawn;
}

const bool registered = [] {
    for (uint32_t format = 0; format < 4; ++format)
        for (Pipeline pipeline : {plainStore, depthTestAndWrite, alphaBlending})
            benchmark::RegisterBenchmark(
                (std::string("FusedPipeline/") + pipelineNames[pipeline] + "/" + formatNames[format]).c_str(),
                FusedPipeline, format, pipeline);
    return true;
}();

} // namespace
