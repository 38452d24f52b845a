// The colour stages after the texture function: secondary colour and doubling, fog, dithering. None rejects a
// pixel and none changes the alpha byte.
#include <algorithm>

#include "lle.ge.Core.h"
#include "lle.ge.InterpretedPixelShader.common.h"
#include "lle.ge.InterpretedPixelShader.stages.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.State.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

template <bool colorDoubled, bool secondaryLight>
bool ColorStage$(PixelShaderState& pixel)
{
    pixel.Cf = mapColor(pixel.Cf, [&](int c) {
        uint32_t v = channel(pixel.Cf, c);
        if constexpr (secondaryLight)
            v += channel(pixel.Cs, c);
        if constexpr (colorDoubled)
            v *= 2;
        return std::min(v, 255u);
    });
    GE_LOG(6, "Pixel.Cf=0x%08X", pixel.Cf);
    return true;
}

// Byte-saturating: the sum first (Cs has alpha 0), then each colour byte added to itself.
template <bool colorDoubled, bool secondaryLight>
void ColorStage_4$(PixelShaderState_4& pixels)
{
    __m128i cf = lanes::load(pixels.Cf);
    if constexpr (secondaryLight)
        cf = _mm_adds_epu8(cf, lanes::load(pixels.Cs));
    if constexpr (colorDoubled)
        cf = _mm_adds_epu8(cf, _mm_and_si128(cf, colorBytes_4()));
    lanes::store(pixels.Cf, cf);
}

// Indexed by colorDoubled << 1 | secondaryLight; neither switch set has no stage.
constexpr auto colorStages = stageTable<Stage, 4>([](auto index) -> Stage {
    constexpr std::size_t i = decltype(index)::value;
    if constexpr (i == 0)
        return nullptr;
    else
        return &ColorStage$<bool(i & 2), bool(i & 1)>;
});
constexpr auto colorStages_4 = stageTable<Stage_4, 4>([](auto index) -> Stage_4 {
    constexpr std::size_t i = decltype(index)::value;
    if constexpr (i == 0)
        return nullptr;
    else
        return &ColorStage_4$<bool(i & 2), bool(i & 1)>;
});

} // namespace

Stage selectColorStage(bool colorDoubled, bool secondaryLight)
{
    return colorStages[colorDoubled << 1 | secondaryLight];
}
Stage_4 selectColorStage_4(bool colorDoubled, bool secondaryLight)
{
    return colorStages_4[colorDoubled << 1 | secondaryLight];
}

// f = 255 leaves the colour, 0 gives the fog colour; each channel's mix divided by 255 with the remainder dropped.
bool FogStage(PixelShaderState& pixel)
{
    const float x = ((fog.end + pixel.fogDepth) * fog.scale) * 255.0f + 0.5f;
    if (x >= 255.0f)
        return true;
    const uint32_t f = uint32_t(std::max(_mm_cvttss_si32(_mm_set_ss(x)), 0));  // a NaN converts negative
    pixel.Cf =
        mapColor(pixel.Cf, [&](int c) { return (f * channel(pixel.Cf, c) + (255 - f) * channel(fog.color, c)) / 255; });
    return true;
}

// The four factors in float lanes, clamped to 0-255 (NaN and the far negative to 0, anything above to 255),
// then mixed with 16-bit products two pixels at a time; the alpha lane mixes with factor 255 against 0.
void FogStage_4(PixelShaderState_4& pixels)
{
    const __m128 x =
        _mm_mul_ps(_mm_add_ps(_mm_load_ps(pixels.fogDepth), _mm_load_ps(fog_8.end)), _mm_load_ps(fog_8.scale));
    // min keeps a NaN (its second operand), which the conversion turns into the negative limit.
    const __m128i f32 = _mm_cvttps_epi32(_mm_min_ps(_mm_set1_ps(255.0f), x));
    const __m128i f16 = _mm_max_epi16(_mm_packs_epi32(f32, f32), _mm_setzero_si128());  // f0 f1 f2 f3 f0 f1 f2 f3
    const __m128i pairs = _mm_unpacklo_epi16(f16, f16);                                 // f0 f0 f1 f1 f2 f2 f3 f3
    const __m128i alphaFactor = _mm_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255);
    const __m128i colorFactor = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
    const __m128i fogColor = _mm_load_si128(reinterpret_cast<const __m128i*>(fog_8.color));
    const __m128i c255 = _mm_set1_epi16(255);
    auto mix = [&](__m128i factorPairs, __m128i colors) {
        const __m128i factor = _mm_or_si128(_mm_and_si128(factorPairs, colorFactor), alphaFactor);
        const __m128i s =
            _mm_adds_epu16(_mm_mullo_epi16(factor, colors), _mm_mullo_epi16(_mm_sub_epi16(c255, factor), fogColor));
        return divideBy255(s);
    };
    const __m128i cf = lanes::load(pixels.Cf);
    lanes::store(pixels.Cf, narrow(mix(_mm_unpacklo_epi32(pairs, pairs), widenLow(cf)),
                                   mix(_mm_unpackhi_epi32(pairs, pairs), widenHigh(cf))));
}

bool DitheringStage(PixelShaderState& pixel)
{
    const uint32_t n = (Core::m_BD400800[CMD_DITH1 + (pixel.y & 3)] >> (4 * (pixel.x & 3))) & 0xF;
    pixel.Cf = mapColor(pixel.Cf, [&](int c) {
        const int v = int(channel(pixel.Cf, c)) + (n < 8 ? int(n) : int(n) - 16);
        return uint32_t(std::clamp(v, 0, 255));
    });
    return true;
}

// The row's amounts from column x & 3 on cover the four pixels: one saturating add and one saturating subtract.
void DitheringStage_4(PixelShaderState_4& pixels)
{
    const unsigned row = pixels.y & 3, column = pixels.x & 3;
    const __m128i add = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&dithering_8.add[row][column]));
    const __m128i sub = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&dithering_8.sub[row][column]));
    lanes::store(pixels.Cf, _mm_subs_epu8(_mm_adds_epu8(lanes::load(pixels.Cf), add), sub));
}

} // namespace lle::ge
