// Pixels per second and time-stamp cycles per pixel through the fused 4-pixel pipelines of each frame-buffer
// format, walking a 512 x 272 image group by group as the rectangle rasterizer does, with the stage lists that
// the pixel shader prepares: a plain store of the primary colour; a depth test with depth write; alpha blending
// with the destination load.
#include <benchmark/benchmark.h>

#include <string>

#include "lle.ge.Core.h"
#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.Texture.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.h"
#include "pixel_group_walk.h"
#include "temvo.log.h"

using namespace lle::ge;

namespace {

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
    PixelShaderState_4 pixels{};
    for (int i = 0; i < 4; ++i) {
        pixels.Cp[i] = 0x80402010u + 0x01010101u * i;
        pixels.z[i] = uint16_t(0x8000 + i);
    }
    bench::walkImage(state, format, pixelShader.pipeline_4, pixels, 0);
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
