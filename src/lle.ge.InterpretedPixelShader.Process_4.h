// The fused 4-pixel pipeline: around one run of the 4-pixel stage list (or one call of the colour form of a lone
// texture function stage) it loads what the stages need from the buffer images, applies the depth range and the
// colour write mask, and stores colour and depth straight into the images. One member per frame-buffer format and
// combination of the switches; each format's members are instantiated in their own file
// (lle.ge.InterpretedPixelShader.Process_4.<format>.cpp).
#pragma once

#include <array>
#include <type_traits>
#include <utility>

#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.PixelGroup.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

[[gnu::cold, gnu::noinline]] void traceStoring(const PixelShaderState_4& pixels, bool withZ, bool withCd, bool withZd);

// Clears the draw lanes whose depth lies outside the range; a range whose lower bound exceeds the upper one
// wraps, keeping the depths at either end.
inline void applyDepthRange(PixelShaderState_4& pixels)
{
    const __m128i z = _mm_unpacklo_epi16(lanes::load4x16(pixels.z), _mm_setzero_si128());
    const __m128i offset = _mm_and_si128(_mm_sub_epi32(z, lanes::load(depth_range_8.min)), lanes::splat(0xFFFF));
    const __m128i outside = _mm_cmpgt_epi32(offset, lanes::load(depth_range_8.span));
    lanes::store(pixels.draw, _mm_andnot_si128(outside, lanes::load(pixels.draw)));
}

// A set bit of the pixel write mask keeps the destination's bit.
inline __m128i applyColorMask(const PixelShaderState_4& pixels, __m128i colors)
{
    return lanes::select(lanes::load(masking_8.pixelMask), lanes::load(pixels.Cd), colors);
}

// textured: the list holds only the texture function stage, whose colour form hands the colours over in a
// register; they reach Cf only for the trace, as nothing reads Cf after the store.
template <Fpf format, bool loadCd, bool loadZd, bool depthRange, bool keepStencil, bool colorMask, bool writeZ,
          bool maskedDraw, bool textured = false>
void Process_4$(PixelShaderState_4& pixels)
{
    using Format = PixelFormat<format>;
    if constexpr (loadCd)
        lanes::store(pixels.Cd, Format::widen(Format::loadGroup(pixels.colorCursor)));
    if constexpr (loadZd)
        lanes::store4x16(pixels.Zd, lanes::load4x16(pixels.depthCursor));
    if constexpr (depthRange)
        applyDepthRange(pixels);

    __m128i colors;
    if constexpr (textured) {
        colors = pixelShader.colourStage_4(pixels).lanes;
    } else {
        pixelShader.stages_4[0](pixels);
        colors = lanes::load(pixels.Cf);
    }
    if constexpr (colorMask)
        colors = applyColorMask(pixels, colors);
    if constexpr (!textured && colorMask)
        lanes::store(pixels.Cf, colors);
    if (temvo::log::ge.Enabled(6)) [[unlikely]] {
        if constexpr (textured)
            lanes::store(pixels.Cf, colors);
        traceStoring(pixels, writeZ, loadCd, loadZd);
        colors = lanes::load(pixels.Cf);
    }

    // Without a stage that can reject pixels, a fully covered group needs no draw mask.
    uint8_t* const color = pixels.colorCursor;
    uint8_t* const depth = pixels.depthCursor;
    const __m128i z = lanes::load4x16(pixels.z);
    if (!maskedDraw && pixels.fullyCovered) {
        storeColorPlain<format, keepStencil>(color, colors);
        if constexpr (writeZ)
            storeDepthPlain(depth, z);
    } else {
        const __m128i draw = lanes::load(pixels.draw);
        storeColorMasked<format, keepStencil>(color, colors, draw);
        if constexpr (writeZ)
            storeDepthMasked(depth, z, draw);
    }
    advanceCursors<Format::groupBytes>(pixels, color, depth);
}

// Members indexed by loadCd << 6 | loadZd << 5 | depthRange << 4 | keepStencil << 3 | colorMask << 2 |
// writeZ << 1 | maskedDraw; a depth write always comes with the colour mask, so writeZ without colorMask is null.
template <Fpf format, std::size_t index>
constexpr Stage_4 process_4Member()
{
    if constexpr ((index & 6) == 2)
        return nullptr;
    else
        return &Process_4$<format, bool(index & 64), bool(index & 32), bool(index & 16), bool(index & 8),
                           bool(index & 4), bool(index & 2), bool(index & 1)>;
}

// A compile-time table of count members, member(std::integral_constant<std::size_t, index>) at each index.
template <std::size_t count, class Member>
constexpr std::array<Stage_4, count> memberTable(Member member)
{
    return [&]<std::size_t... index>(std::index_sequence<index...>) {
        return std::array<Stage_4, count>{member(std::integral_constant<std::size_t, index>{})...};
    }(std::make_index_sequence<count>());
}

template <Fpf format>
Stage_4 process_4Members(unsigned index)
{
    static constexpr auto members =
        memberTable<128>([](auto index) { return process_4Member<format, decltype(index)::value>(); });
    return members[index];
}

// The textured members, indexed by loadCd << 3 | depthRange << 2 | colorMask << 1 | writeZ; only the depth range
// rejects pixels.
template <Fpf format, std::size_t index>
constexpr Stage_4 texturedProcess_4Member()
{
    if constexpr ((index & 3) == 1)
        return nullptr;
    else
        return &Process_4$<format, bool(index & 8), false, bool(index & 4), true, bool(index & 2), bool(index & 1),
                           bool(index & 4), true>;
}

template <Fpf format>
Stage_4 texturedProcess_4Members(unsigned index)
{
    static constexpr auto members =
        memberTable<16>([](auto index) { return texturedProcess_4Member<format, decltype(index)::value>(); });
    return members[index];
}

extern template Stage_4 process_4Members<FPF_5650>(unsigned);
extern template Stage_4 process_4Members<FPF_5551>(unsigned);
extern template Stage_4 process_4Members<FPF_4444>(unsigned);
extern template Stage_4 process_4Members<FPF_8888>(unsigned);
extern template Stage_4 texturedProcess_4Members<FPF_5650>(unsigned);
extern template Stage_4 texturedProcess_4Members<FPF_5551>(unsigned);
extern template Stage_4 texturedProcess_4Members<FPF_4444>(unsigned);
extern template Stage_4 texturedProcess_4Members<FPF_8888>(unsigned);

} // namespace lle::ge
