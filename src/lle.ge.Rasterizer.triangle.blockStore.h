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

// The depth lanes of a group whose first pixel has the 16.16 depth z, as the walk makes them: the top halves,
// shifted with their sign to pack, in the low half.
[[gnu::always_inline]] inline __m128i groupDepths(uint32_t z, __m128i laneOffsets)
{
    const __m128i lanes = _mm_srai_epi32(_mm_add_epi32(_mm_set1_epi32(int32_t(z)), laneOffsets), 16);
    return _mm_packs_epi32(lanes, lanes);
}

// Runs row(drawn, color, depth, z) for the rows 0 to 7 of a block in turn: the row's drawn pixels, where its first
// group lands and its first depth. Written out one row at a time, so that no store steps down the rows with a
// stride that the processor would follow into the next block row, which another render thread may be drawing.
template <class Row>
[[gnu::always_inline]] inline void forEachBlockRow(const PlainBlock& block, Row row)
{
    uint8_t* color = block.color;
    uint8_t* depth = block.depth;
    uint32_t z = block.z;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        row(int(block.drawn[i]), color, depth, z);
        color += block.colorPitch;
        depth += block.depthPitch;
        z += block.zDy;
    }
}

} // namespace lle::ge::triangle
