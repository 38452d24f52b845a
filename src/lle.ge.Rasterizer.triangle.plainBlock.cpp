// The block stores: what a plain pipeline does to a group (the primary colour stored keeping the stencil bits,
// and the depth when it is written), done for a whole 8x8 block at once, so that the walk fills no records and
// calls nothing per group.
#include "lle.ge.Rasterizer.triangle.blockStore.h"

namespace lle::ge::triangle {

namespace {

template <Fpf format, bool writeZ, bool flat>
void StorePlainBlock$(const PlainBlock& block)
{
    const __m128i dx = block.colourDx, dx2 = _mm_add_epi32(dx, dx), dx3 = _mm_add_epi32(dx2, dx);
    const __m128i dx4 = _mm_add_epi32(dx2, dx2);
    const __m128i zOffsets = laneOffsets(int32_t(block.zDx));
    // A group whose first pixel has the colour channels p0 and the depth z, stored as the fused pipeline stores it:
    // plainly when all four pixels are drawn, else through the draw mask; without a drawn pixel it is left alone.
    const auto group = [&](uint8_t* color, uint8_t* depth, __m128i p0, uint32_t z, int bits)
                           __attribute__((always_inline)) {
        if (bits == 0)
            return;
        __m128i colours = p0, depths = _mm_setzero_si128();
        if constexpr (!flat)
            colours = packColours(p0, _mm_add_epi32(p0, dx), _mm_add_epi32(p0, dx2), _mm_add_epi32(p0, dx3));
        if constexpr (writeZ) {
            // The walk's depth lanes: the top halves of the 16.16 values, shifted with their sign to pack.
            const __m128i lanes = _mm_srai_epi32(_mm_add_epi32(_mm_set1_epi32(int32_t(z)), zOffsets), 16);
            depths = _mm_packs_epi32(lanes, lanes);
        }
        if (bits == 0xF) {
            storeColorPlain<format, true>(color, colours);
            if constexpr (writeZ)
                storeDepthPlain(depth, depths);
        } else {
            const __m128i draw = drawLanes(bits);
            storeColorMasked<format, true>(color, colours, draw);
            if constexpr (writeZ)
                storeDepthMasked(depth, depths, draw);
        }
    };

    __m128i row = block.colour;
    uint32_t z = block.z;
    uint8_t* color = block.color;
    uint8_t* depth = block.depth;
    // Unrolled, so that no store steps down the rows with a stride the processor would follow into the next block
    // row, which another render thread may be drawing.
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        if (const int drawn = block.drawn[i]) {
            group(color, depth, row, z, drawn & 0xF);
            group(color + PixelFormat<format>::groupBytes, depth + Cursors::depthGroup,
                  flat ? row : _mm_add_epi32(row, dx4), z + 4 * block.zDx, drawn >> 4);
        }
        if constexpr (!flat)
            row = _mm_add_epi32(row, block.colourDy);
        z += block.zDy;
        color += block.colorPitch;
        depth += block.depthPitch;
    }
}

template <Fpf format>
constexpr PlainBlockStore plainBlockStores[2][2] = {
    {StorePlainBlock$<format, false, false>, StorePlainBlock$<format, false, true>},
    {StorePlainBlock$<format, true, false>, StorePlainBlock$<format, true, true>},
};

} // namespace

PlainBlockStore plainBlockStore(const PlainStore& store, bool flat)
{
    static constexpr const PlainBlockStore(*formats[])[2][2] = {
        &plainBlockStores<FPF_5650>, &plainBlockStores<FPF_5551>, &plainBlockStores<FPF_4444>,
        &plainBlockStores<FPF_8888>};
    return (*formats[store.psm])[store.writeZ][flat];
}

} // namespace lle::ge::triangle
