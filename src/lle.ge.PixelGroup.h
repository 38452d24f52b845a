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
void storeColorPlain(uint8_t* cursor, __m128i colors)
{
    using Format = PixelFormat<format>;
    const __m128i pixels = Format::narrow(colors);
    if constexpr (keepStencil && Format::stencilBits != 0)
        Format::storeGroup(cursor, lanes::select(lanes::splat(~Format::stencilBits), pixels, Format::loadGroup(cursor)));
    else
        Format::storeGroup(cursor, pixels);
}

template <Fpf format, bool keepStencil>
void storeColorMasked(uint8_t* cursor, __m128i colors, __m128i draw)
{
    using Format = PixelFormat<format>;
    __m128i written = Format::narrow(draw);
    if constexpr (keepStencil && Format::stencilBits != 0)
        written = _mm_andnot_si128(lanes::splat(Format::stencilBits), written);
    Format::storeGroup(cursor, lanes::select(written, Format::narrow(colors), Format::loadGroup(cursor)));
}

inline void storeDepthPlain(const PixelShaderState_4& pixels)
{
    lanes::store4x16(pixels.depthCursor, lanes::load4x16(pixels.z));
}

// Only the lanes drawn in full: a pixel that keeps only its stencil byte failed the depth or stencil test and
// keeps its depth.
inline void storeDepthMasked(const PixelShaderState_4& pixels)
{
    const __m128i drawn = _mm_cmpeq_epi32(lanes::load(pixels.draw), lanes::splat(0xFFFFFFFF));
    const __m128i drawn16 = _mm_packs_epi32(drawn, drawn);
    lanes::store4x16(pixels.depthCursor,
                     lanes::select(drawn16, lanes::load4x16(pixels.z), lanes::load4x16(pixels.depthCursor)));
}

} // namespace lle::ge
