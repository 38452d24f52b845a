// Storing a group of four pixels from a 4-pixel record into the frame-buffer and depth-buffer images, the part
// that the fused and the clear-mode pipelines share. A plain store replaces the group; a masked store keeps the
// bits of each pixel that its draw lane, narrowed like a colour, leaves clear: all ones replaces the pixel,
// 0xFF000000 only its stencil bits, 0 nothing.
#pragma once

#include "lle.ge.PixelFormat.h"
#include "lle.ge.PixelShaderState.h"

namespace lle::ge {

// keepStencil: the destination's stencil bits stay whatever the colour holds.
template <Fpf format, bool keepStencil>
[[gnu::always_inline]] inline void storeColorPlain(uint8_t* cursor, __m128i colors)
{
    using Format = PixelFormat<format>;
    if constexpr (keepStencil && Format::stencilBits != 0) {
        const __m128i stencil = _mm_and_si128(Format::loadGroup(cursor), Format::splatPixel(Format::stencilBits));
        Format::storeGroup(cursor, _mm_or_si128(Format::template narrow<false>(colors), stencil));
    } else {
        Format::storeGroup(cursor, Format::narrow(colors));
    }
}

template <Fpf format, bool keepStencil>
[[gnu::always_inline]] inline void storeColorMasked(uint8_t* cursor, __m128i colors, __m128i draw)
{
    using Format = PixelFormat<format>;
    __m128i written = Format::narrowDraw(draw);
    if constexpr (keepStencil && Format::stencilBits != 0)
        written = _mm_andnot_si128(Format::splatPixel(Format::stencilBits), written);
    const __m128i group = Format::template narrow<!keepStencil>(colors);
    Format::storeGroup(cursor, lanes::select(written, group, Format::loadGroup(cursor)));
}

[[gnu::always_inline]] inline void storeDepthPlain(const PixelShaderState_4& pixels)
{
    lanes::store4x16(pixels.depthCursor, lanes::load4x16(pixels.z));
}

// Only the lanes drawn in full: a pixel that keeps only its stencil byte failed the depth or stencil test and
// keeps its depth.
[[gnu::always_inline]] inline void storeDepthMasked(const PixelShaderState_4& pixels)
{
    const __m128i drawn = _mm_cmpeq_epi32(lanes::load(pixels.draw), lanes::splat(0xFFFFFFFF));
    const __m128i drawn16 = _mm_packs_epi32(drawn, drawn);
    lanes::store4x16(pixels.depthCursor,
                     lanes::select(drawn16, lanes::load4x16(pixels.z), lanes::load4x16(pixels.depthCursor)));
}

} // namespace lle::ge
