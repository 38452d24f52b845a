// Single-pixel blending: the factors are picked at run time, and each product is divided by 255 before the two
// are combined (the 4-pixel stages divide only the combination). The result keeps the source alpha.
#include <algorithm>

#include "lle.ge.InterpretedPixelShader.common.h"
#include "lle.ge.InterpretedPixelShader.stages.h"
#include "lle.ge.State.h"

namespace lle::ge {

namespace {

// The factor of each colour channel, in that channel's byte. Codes 0 and 1 take the other colour (the
// destination for the source factor, the source for the destination factor); 10 and above the fixed colour.
uint32_t factor(uint32_t code, uint32_t other, uint32_t source, uint32_t destination, uint32_t fix)
{
    const uint32_t as = source >> 24, ad = destination >> 24;
    auto doubled = [](uint32_t a) { return std::min(2 * a, 255u); };
    auto each = [](uint32_t a) { return a * 0x010101u; };
    switch (code) {
    case 0: return other & 0xFFFFFF;
    case 1: return ~other & 0xFFFFFF;
    case 2: return each(as);
    case 3: return each(255 - as);
    case 4: return each(ad);
    case 5: return each(255 - ad);
    case 6: return each(doubled(as));
    case 7: return each(255 - doubled(as));
    case 8: return each(doubled(ad));
    case 9: return each(255 - doubled(ad));
    default: return fix & 0xFFFFFF;
    }
}

// Per channel combine(source x Fs / 255, destination x Fd / 255), clamped to a byte.
template <typename Combine>
uint32_t blend(uint32_t source, uint32_t destination, Combine combine)
{
    const uint32_t fs = factor(alpha_blending.blendS, destination, source, destination, alpha_blending.fixa);
    const uint32_t fd = factor(alpha_blending.blendD, source, source, destination, alpha_blending.fixb);
    return mapColor(source, [&](int c) {
        const int ps = int(channel(source, c) * channel(fs, c) / 255);
        const int pd = int(channel(destination, c) * channel(fd, c) / 255);
        return std::clamp(combine(ps, pd), 0, 255);
    });
}

// The equations without factors, byte by byte.
template <typename Combine>
uint32_t combineBytes(uint32_t source, uint32_t destination, Combine combine)
{
    return mapColor(source, [&](int c) { return combine(int(channel(source, c)), int(channel(destination, c))); });
}

template <Blend equation>
bool AlphaBlendingStage$(PixelShaderState& pixel)
{
    const uint32_t cf = pixel.Cf, cd = pixel.Cd;
    if constexpr (equation == BLEND_ADD)
        pixel.Cf = blendAdd(cf, cd);
    else if constexpr (equation == BLEND_SUBTRACT)
        pixel.Cf = blendSubstract(cf, cd);
    else if constexpr (equation == BLEND_REVERSE_SUBTRACT)
        pixel.Cf = blendReverseSubstract(cf, cd);
    else if constexpr (equation == BLEND_MIN)
        pixel.Cf = combineBytes(cf, cd, [](int s, int d) { return std::min(s, d); });
    else if constexpr (equation == BLEND_MAX)
        pixel.Cf = combineBytes(cf, cd, [](int s, int d) { return std::max(s, d); });
    else
        pixel.Cf = combineBytes(cf, cd, [](int s, int d) { return std::abs(s - d); });
    return true;
}

constexpr auto blendingStages =
    stageTable<Stage, 6>([](auto e) { return &AlphaBlendingStage$<Blend(decltype(e)::value)>; });

} // namespace

uint32_t blendAdd(uint32_t source, uint32_t destination)
{
    return blend(source, destination, [](int s, int d) { return s + d; });
}

uint32_t blendSubstract(uint32_t source, uint32_t destination)
{
    return blend(source, destination, [](int s, int d) { return s - d; });
}

uint32_t blendReverseSubstract(uint32_t source, uint32_t destination)
{
    return blend(source, destination, [](int s, int d) { return d - s; });
}

// Source alpha and one minus source alpha, without the factor switch.
bool blendAdd23(PixelShaderState& pixel)
{
    const uint32_t cf = pixel.Cf, cd = pixel.Cd, as = cf >> 24;
    pixel.Cf = mapColor(
        cf, [&](int c) { return std::min(channel(cf, c) * as / 255 + channel(cd, c) * (255 - as) / 255, 255u); });
    return true;
}

Stage selectAlphaBlendingStage(uint32_t equation) { return stageAt(blendingStages, equation); }

} // namespace lle::ge
