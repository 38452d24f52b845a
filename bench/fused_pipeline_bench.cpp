// Pixels per second and time-stamp cycles per pixel through the fused 4-pixel pipelines of each frame-buffer
// format, walking a 512 x 272 image group by group as the rectangle rasterizer does: a plain store of the
// primary colour; a depth test with depth write; alpha blending with the destination load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.PixelFormat.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.h"
#include "pixel_group_walk.h"
#include "temvo.log.h"

using namespace lle::ge;

namespace {

// Stand-ins for the pixel shader's depth test and blending stages, doing the same amount of lane work.

// Passes where z >= Zd (unsigned); a failing lane draws nothing.
void depthTestStage(PixelShaderState_4& pixels)
{
    const __m128i z = lanes::load4x16(pixels.z), Zd = lanes::load4x16(pixels.Zd);
    const __m128i pass16 = _mm_cmpeq_epi16(_mm_subs_epu16(Zd, z), _mm_setzero_si128());
    lanes::store(pixels.draw, _mm_and_si128(lanes::load(pixels.draw), _mm_unpacklo_epi16(pass16, pass16)));
}

// Cf = (Cf * As + Cd * (255 - As)) / 255 per channel, the quotient as ((x + 1) * 257) >> 16.
void blendStage(PixelShaderState_4& pixels)
{
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), one = _mm_set1_epi16(1);
    const __m128i Cf = lanes::load(pixels.Cf), Cd = lanes::load(pixels.Cd);
    auto blendHalf = [&](__m128i source, __m128i destination) {
        __m128i alpha = _mm_shufflelo_epi16(source, _MM_SHUFFLE(3, 3, 3, 3));
        alpha = _mm_shufflehi_epi16(alpha, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(source, alpha),
                                          _mm_mullo_epi16(destination, _mm_sub_epi16(full, alpha)));
        return _mm_mulhi_epu16(_mm_add_epi16(sum, one), _mm_set1_epi16(257));
    };
    const __m128i low = blendHalf(_mm_unpacklo_epi8(Cf, zero), _mm_unpacklo_epi8(Cd, zero));
    const __m128i high = blendHalf(_mm_unpackhi_epi8(Cf, zero), _mm_unpackhi_epi8(Cd, zero));
    lanes::store(pixels.Cf, _mm_packus_epi16(low, high));
}

// Calls slots 1 to count of the 4-pixel stage list, as the pixel shader's runner does.
template <int count>
void runStages(PixelShaderState_4& pixels)
{
    for (int slot = 1; slot <= count; ++slot)
        pixelShader.stages_4[slot](pixels);
}

enum Pipeline { plainStore, depthTestAndWrite, alphaBlending };
constexpr const char* pipelineNames[] = {"PlainStore", "DepthTestAndWrite", "AlphaBlending"};
constexpr const char* formatNames[] = {"5650", "5551", "4444", "8888"};

// The pipeline member and its stage list, as the preparation would pick them with the stencil test off.
Stage_4 prepare(uint32_t format, Pipeline pipeline)
{
    pixelShader.stages_4[1] = selectTextureFunctionStage_4(false, 3, false, false, false, false);
    switch (pipeline) {
    case plainStore:
        pixelShader.stages_4[0] = runStages<1>;
        return selectProcess_4(format, false, false, false, true, false, false, false);
    case depthTestAndWrite:
        pixelShader.stages_4[0] = runStages<2>;
        pixelShader.stages_4[2] = depthTestStage;
        return selectProcess_4(format, false, true, false, true, true, true, true);
    default:
        pixelShader.stages_4[0] = runStages<2>;
        pixelShader.stages_4[2] = blendStage;
        return selectProcess_4(format, true, false, false, true, false, false, false);
    }
}

void FusedPipeline(benchmark::State& state, uint32_t format, Pipeline pipeline)
{
    temvo::log::ge.level = 4;
    const Stage_4 process = prepare(format, pipeline);
    std::fill_n(masking_8.pixelMask, 8, 0u);
    PixelShaderState_4 pixels{};
    for (int i = 0; i < 4; ++i) {
        pixels.Cp[i] = 0x80402010u + 0x01010101u * i;
        pixels.z[i] = uint16_t(0x8000 + i);
    }
    bench::walkImage(state, format, process, pixels, 0);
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
