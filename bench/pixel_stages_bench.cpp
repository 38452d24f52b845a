// Pixels per second and time-stamp cycles per pixel through prepared 4-pixel stage lists: the state set as a
// game would leave it, the list and the fused pipeline picked by Prepare_4 for rectangles, and a 512 x 272
// 8-8-8-8 image walked group by group as the rectangle rasterizer does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "lle.ge.Core.h"
#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.PixelFormat.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.State.h"
#include "lle.ge.Texture.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.h"
#include "os_Clock.h"
#include "temvo.log.h"

using namespace lle::ge;

namespace {

constexpr int width = 512, height = 272;

// Everything the 4-pixel preparation reads, switched off.
void plainState()
{
    frame_buffer.psm = FPF_8888;
    through_mode = 0;
    clear_mode = {};
    lighting.enable = 0;
    texture_function = {TFUNC_MODULATE, 0, 0};
    texture = nullptr;
    fog = {};
    color_test = {};
    alpha_test = {};
    alpha_blending = {};
    stencil_test = {};
    depth_test = {};
    depth_range = {0, 0xFFFF, 0xFFFF};
    masking = {1, 0};
    for (uint32_t command : {CMD_DTE, CMD_LOE, CMD_LOP, CMD_TWRAP, CMD_TFILTER})
        Core::m_BD400800[command] = command << 24;
    decoded_vertex_min[2] = decoded_vertex_max[2] = 100.0f;
    decoded_Zv_min[0] = 0.0f;
    decoded_color_min[3] = 0.5f;
    decoded_color_max[3] = 1.0f;
}

struct Setting {
    const char* name;
    std::function<void()> state;
};

const Setting settings[] = {
    {"Plain", [] {}},
    {"SourceAlphaBlending",
     [] { alpha_blending = {1, BLEND_ADD, BLENDS_SRC_ALPHA, BLENDD_ONE_MINUS_SRC_ALPHA, 0, 0}; }},
    {"AlphaTestAndBlending",
     [] {
         alpha_test = {1, ATST_GREATER, 0x10000000, 0xFF000000};
         alpha_blending = {1, BLEND_ADD, BLENDS_SRC_ALPHA, BLENDD_ONE_MINUS_SRC_ALPHA, 0, 0};
     }},
    {"StencilAndDepth",
     [] {
         stencil_test = {1, STST_EQUAL, 0x5A000000, 0xFF000000, SOP_KEEP, SOP_DECREMENT, SOP_INCREMENT};
         depth_test = {1, ZTST_GEQUAL};
         masking.depthMask = 0;
     }},
    {"FogAndDithering",
     [] {
         fog = {1, 200.0f, 0.01f, 0x808080};
         decoded_Zv_min[0] = -150.0f;
         Core::m_BD400800[CMD_DTE] |= 1;
         Core::m_BD400800[CMD_DITH1] = Core::m_BD400800[CMD_DITH3] = 0x1F3B;
         Core::m_BD400800[CMD_DITH2] = Core::m_BD400800[CMD_DITH4] = 0x4C2E;
     }},
    {"LogicalOperation", [] { Core::m_BD400800[CMD_LOE] |= 1, Core::m_BD400800[CMD_LOP] |= LOP_XOR; }},
};

void PixelStages(benchmark::State& state, const Setting& setting)
{
    temvo::log::ge.level = 4;
    plainState();
    setting.state();
    updateLaneReplicatedState();
    pixelShader.Prepare_4(6);

    const size_t colorRow = width * 4, depthRow = width * 2;
    std::unique_ptr<uint8_t, decltype(&std::free)> color(
        static_cast<uint8_t*>(std::aligned_alloc(32, colorRow * height)), std::free);
    std::unique_ptr<uint8_t, decltype(&std::free)> depth(
        static_cast<uint8_t*>(std::aligned_alloc(32, depthRow * height)), std::free);
    std::fill_n(color.get(), colorRow * height, uint8_t(0x5A));
    std::fill_n(depth.get(), depthRow * height, uint8_t(0x40));

    PixelShaderState_4 pixels{};
    for (int i = 0; i < 4; ++i) {
        pixels.Cp[i] = 0x80402010u + 0x11010101u * i;
        pixels.z[i] = uint16_t(0x4000 + 0x1000 * i);
        pixels.fogDepth[i] = -100.0f - 10.0f * float(i);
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
    for (const Setting& setting : settings)
        benchmark::RegisterBenchmark((std::string("PixelStages/") + setting.name).c_str(), PixelStages, setting);
    return true;
}();

} // namespace
