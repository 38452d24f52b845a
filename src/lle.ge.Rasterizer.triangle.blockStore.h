// What the block stores share: a group stored as the fused pipeline stores it.
#pragma once

#include "lle.ge.PixelGroup.h"
#include "lle.ge.Rasterizer.triangle.block.4.template.h"

namespace lle::ge::triangle {

// Lane k all ones where bit k of the four pixel bits is set.
[[gnu::always_inline]] inline __m128i drawLanes(int bits)
{
    const __m128i bit = _mm_setr_epi32(1, 2, 4, 8);
    return _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(bits), bit), bit);
}

// A group stored as the fused pipeline stores it: plainly when all four pixels are drawn, else through the draw
// mask; a group without a drawn pixel is left alone.
template <Fpf format, bool writeZ>
[[gnu::always_inline]] inline void storePlainGroup(uint8_t* color, uint8_t* depth, __m128i colors, __m128i z, int bits)
{
    if (bits == 0xF) {
        storeColorPlain<format, true>(color, colors);
        if constexpr (writeZ)
            storeDepthPlain(depth, z);
    } else if (bits != 0) {
        const __m128i draw = drawLanes(bits);
        storeColorMasked<format, true>(color, colors, draw);
        if constexpr (writeZ)
            storeDepthMasked(depth, z, draw);
    }
}

} // namespace lle::ge::triangle
