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
    __m128i row = block.colour;
    uint32_t z = block.z;
    uint8_t* color = block.color;
    uint8_t* depth = block.depth;
    // Unrolled, so that no store steps down the rows with a stride the processor would follow into the next block
    // row, which another render thread may be drawing.
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        if (const int drawn = block.drawn[i]) {
            __m128i left = row, right = row;
            if constexpr (!flat) {
                const __m128i p4 = _mm_add_epi32(row, dx4);
                left = packColours(row, _mm_add_epi32(row, dx), _mm_add_epi32(row, dx2), _mm_add_epi32(row, dx3));
                right = packColours(p4, _mm_add_epi32(p4, dx), _mm_add_epi32(p4, dx2), _mm_add_epi32(p4, dx3));
            }
            __m128i depths = _mm_setzero_si128();
            if constexpr (writeZ) {
                // The walk's depth lanes: the top halves of the 16.16 values, shifted with their sign to pack.
                const __m128i first = _mm_add_epi32(_mm_set1_epi32(int32_t(z)), zOffsets);
                const __m128i second = _mm_add_epi32(_mm_set1_epi32(int32_t(z + 4 * block.zDx)), zOffsets);
                depths = _mm_packs_epi32(_mm_srai_epi32(first, 16), _mm_srai_epi32(second, 16));
            }
            storePlainGroup<format, writeZ>(color, depth, left, depths, drawn & 0xF);
            storePlainGroup<format, writeZ>(color + PixelFormat<format>::groupBytes, depth + Cursors::depthGroup, right,
                                            _mm_unpackhi_epi64(depths, depths), drawn >> 4);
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
