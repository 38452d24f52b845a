// Prepared 4-pixel stage lists through their fused pipelines on an 8-8-8-8 image: the state set as a game would
// leave it, the list and the pipeline picked by Prepare_4 for rectangles.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "lle.ge.Core.h"
#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.PixelFormat.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.State.h"
#include "lle.ge.Texture.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.h"
#include "pixel_group_walk.h"
#include "temvo.log.h"

using namespace lle::ge;

namespace {

// Everything the 4-pixel preparation reads, switched off.
void plainState()
{
    // plainState sets an 8-8-8-8 frame buffer outside through mode and clears every test, blend
    // and fog. Each setting's lambda then changes only its own fields on top of this.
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
    // Each command word keeps only its command number in the top byte, with a zero parameter.
    // FogAndDithering and LogicalOperation later set bit 0 of the DTE and LOE words.
    // LogicalOperation also ORs LOP_XOR into the LOP word.
    for (uint32_t command : {CMD_DTE, CMD_LOE, CMD_LOP, CMD_TWRAP, CMD_TFILTER})
        Core::m_BD400800[command] = command << 24;
    // These decoded ranges are read by Prepare_4 along with the state, so they are set again on
    // every run.
    decoded_vertex_min[2] = decoded_vertex_max[2] = 100.0f;
    decoded_Zv_min[0] = 0.0f;
    decoded_color_min[3] = 0.5f;
    decoded_color_max[3] = 1.0f;
}

// name becomes the suffix of "PixelStages/<name>". state runs after plainState and before the lane
// state is replicated.
struct Setting {
    const char* name;
    std::function<void()> state;
};

// Benchmarks are registered in the order of this array.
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
         // The fog setting lowers the depth minimum to -150. The lanes' fog depths are -100, -110,
         // -120 and -130, so all four lie between that minimum and 0.
         decoded_Zv_min[0] = -150.0f;
         Core::m_BD400800[CMD_DTE] |= 1;
         Core::m_BD400800[CMD_DITH1] = Core::m_BD400800[CMD_DITH3] = 0x1F3B;
         Core::m_BD400800[CMD_DITH2] = Core::m_BD400800[CMD_DITH4] = 0x4C2E;
     }},
    {"LogicalOperation", [] { Core::m_BD400800[CMD_LOE] |= 1, Core::m_BD400800[CMD_LOP] |= LOP_XOR; }},
};

// The order matters. The state has to be complete before updateLaneReplicatedState copies it, and
// Prepare_4 chooses pipeline_4 from the state as it stands, so each call must follow the one
// before.
void PixelStages(benchmark::State& state, const Setting& setting)
{
    temvo::log::ge.level = 4;
    plainState();
    setting.state();
    updateLaneReplicatedState();
    pixelShader.Prepare_4(6);

    PixelShaderState_4 pixels{};
    for (int i = 0; i < 4; ++i) {
        // The lane colours are 0x80402010, 0x91412111, 0xA2422212 and 0xB3432313, so alpha rises
        // by 0x11 per lane. The lane depths run from 0x4000 to 0x7000.
        pixels.Cp[i] = 0x80402010u + 0x11010101u * i;
        pixels.z[i] = uint16_t(0x4000 + 0x1000 * i);
        pixels.fogDepth[i] = -100.0f - 10.0f * float(i);
    }
    // The depth image starts as bytes 0x40, a stored depth of 0x4040. Lane 0's 0x4000 is below it;
    // lanes 1 to 3 are above it.
    bench::walkImage(state, FPF_8888, pixelShader.pipeline_4, pixels, 0x40);
}

// The lambda runs during static initialization, so every setting is registered before the
// benchmark library lists or runs anything.
const bool registered = [] {
    for (const Setting& setting : settings)
        benchmark::RegisterBenchmark((std::string("PixelStages/") + setting.name).c_str(), PixelStages, setting);
    return true;
}();

} // namespace
