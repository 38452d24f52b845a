// Storing a group of four pixels from a 4-pixel record into the frame-buffer and depth-buffer images, the part
// that the fused and the clear-mode pipelines share. A plain store replaces the group; a masked store keeps the
// bits of each pixel that its draw lane, narrowed like a colour, leaves clear: all ones replaces the pixel,
// 0xFF000000 only its stencil bits, 0 nothing.
#pragma once

#include <atomic>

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

// Four depths, u16 lanes in the low half.
[[gnu::always_inline]] inline void storeDepthPlain(uint8_t* cursor, __m128i z) { lanes::store4x16(cursor, z); }

// Only the lanes drawn in full: a pixel that keeps only its stencil byte failed the depth or stencil test and
// keeps its depth.
[[gnu::always_inline]] inline void storeDepthMasked(uint8_t* cursor, __m128i z, __m128i draw)
{
    const __m128i drawn = _mm_cmpeq_epi32(draw, lanes::splat(0xFFFFFFFF));
    lanes::store4x16(cursor, lanes::select(_mm_packs_epi32(drawn, drawn), z, lanes::load4x16(cursor)));
}

// The cursors of the next group, one 8-byte store each: the triangle rasterizer writes them one at a time, and
// the next group's pipeline reading both with one 16-byte load could not take them from those stores.
template <unsigned groupBytes>
[[gnu::always_inline]] inline void advanceCursors(PixelShaderState_4& pixels, uint8_t* color, uint8_t* depth)
{
    pixels.colorCursor = color + groupBytes;
    std::atomic_signal_fence(std::memory_order_seq_cst);  // keeps the compiler from pairing the two stores
    pixels.depthCursor = depth + 8;
}

} // namespace lle::ge
