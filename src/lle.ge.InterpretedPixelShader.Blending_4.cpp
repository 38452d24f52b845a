// 4-pixel blending, one instance per equation and factor pair. Two pixels at a time as eight 16-bit channels:
// exact products, a saturating sum or difference, then one division by 255 of the result.
#include "lle.ge.InterpretedPixelShader.common.h"
#include "lle.ge.InterpretedPixelShader.stages.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.State.h"

namespace lle::ge {

namespace {

// Each pixel's alpha lane repeated over its four channels.
inline __m128i spreadAlpha(__m128i pair)
{
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pair, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

// The factor of code for two pixels (16-bit channels of the source and destination colours). Codes 0 and 1 take
// the other colour; the fixed colours come lane-ready, the same two pixels for both pairs.
template <uint32_t code, bool sourceFactor>
inline __m128i factor(__m128i source, __m128i destination)
{
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i other = sourceFactor ? destination : source;
    const __m128i alpha = spreadAlpha(code == 2 || code == 3 || code == 6 || code == 7 ? source : destination);
    if constexpr (code == 0)
        return other;
    else if constexpr (code == 1)
        return _mm_sub_epi16(c255, other);
    else if constexpr (code == 2 || code == 4)
        return alpha;
    else if constexpr (code == 3 || code == 5)
        return _mm_sub_epi16(c255, alpha);
    else if constexpr (code == 6 || code == 8)
        return _mm_min_epi16(_mm_add_epi16(alpha, alpha), c255);
    else if constexpr (code == 7 || code == 9)
        return _mm_sub_epi16(c255, _mm_min_epi16(_mm_add_epi16(alpha, alpha), c255));
    else
        return _mm_load_si128(
            reinterpret_cast<const __m128i*>(sourceFactor ? alpha_blending_8.fixa : alpha_blending_8.fixb));
}

template <Blend equation, BlendS blendS, BlendD blendD>
inline __m128i blendPair(__m128i source, __m128i destination)
{
    const __m128i s = _mm_mullo_epi16(source, factor<blendS, true>(source, destination));
    const __m128i d = _mm_mullo_epi16(destination, factor<blendD, false>(source, destination));
    if constexpr (equation == BLEND_ADD)
        return divideBy255(_mm_adds_epu16(s, d));
    else if constexpr (equation == BLEND_SUBTRACT)
        return divideBy255(_mm_subs_epu16(s, d));
    else
        return divideBy255(_mm_subs_epu16(d, s));
}

// Min, max and abs act on whole bytes; the destination's alpha byte is set so that the source alpha survives.
template <Blend equation, BlendS blendS, BlendD blendD>
void AlphaBlendingStage_4$(PixelShaderState_4& pixels)
{
    const __m128i cf = lanes::load(pixels.Cf), cd = lanes::load(pixels.Cd);
    const __m128i cdColor = _mm_and_si128(cd, colorBytes_4());
    __m128i result;
    if constexpr (equation == BLEND_MIN) {
        result = _mm_min_epu8(cf, _mm_or_si128(cd, alphaBytes_4()));
    } else if constexpr (equation == BLEND_MAX) {
        result = _mm_max_epu8(cf, cdColor);
    } else if constexpr (equation == BLEND_ABS) {
        result = _mm_sub_epi8(_mm_max_epu8(cf, cdColor), _mm_min_epu8(cf, cdColor));
    } else {
        const __m128i blended = narrow(blendPair<equation, blendS, blendD>(widenLow(cf), widenLow(cd)),
                                       blendPair<equation, blendS, blendD>(widenHigh(cf), widenHigh(cd)));
        result = _mm_or_si128(_mm_and_si128(blended, colorBytes_4()), _mm_and_si128(cf, alphaBytes_4()));
    }
    lanes::store(pixels.Cf, result);
}

// Equations 0-2 with every factor pair at equation x 121 + blendS x 11 + blendD; then min, max and abs.
constexpr std::size_t factorPairs = 11 * 11;
constexpr auto blendingStages_4 = stageTable<Stage_4, 3 * factorPairs + 3>([](auto index) -> Stage_4 {
    constexpr std::size_t i = decltype(index)::value;
    if constexpr (i < 3 * factorPairs)
        return &AlphaBlendingStage_4$<Blend(i / factorPairs), BlendS(i / 11 % 11), BlendD(i % 11)>;
    else
        return &AlphaBlendingStage_4$<Blend(BLEND_MIN + i - 3 * factorPairs), BLENDS_DST_COLOR, BLENDD_SRC_COLOR>;
});

} // namespace

Stage_4 selectAlphaBlendingStage_4(uint32_t equation, uint32_t blendS, uint32_t blendD)
{
    if (equation <= BLEND_REVERSE_SUBTRACT && blendS <= BLENDS_FIX && blendD <= BLENDD_FIX)
        return blendingStages_4[equation * factorPairs + blendS * 11 + blendD];
    if (equation >= BLEND_MIN && equation <= BLEND_ABS && blendS == 0 && blendD == 0)
        return blendingStages_4[3 * factorPairs + equation - BLEND_MIN];
    return nullptr;
}

} // namespace lle::ge
