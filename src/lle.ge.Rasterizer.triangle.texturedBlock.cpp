// The textured block stores: what the fused pipeline of a lone texture function stage does to a group once the
// stage has made its colours (the colours stored keeping the stencil bits, and the depth when it is written),
// done for a whole 8x8 block at once.
#include "lle.ge.Rasterizer.triangle.blockStore.h"

namespace lle::ge::triangle {

namespace {

template <Fpf format, bool writeZ>
void StoreTexturedBlock$(const PlainBlock& block, const TexturedGroups& groups)
{
    const __m128i zOffsets = laneOffsets(int32_t(block.zDx));
    const __m128i* colours = groups.colours;
    uint32_t z = block.z;
    uint8_t* color = block.color;
    uint8_t* depth = block.depth;
    // Unrolled, so that no store steps down the rows with a stride the processor would follow into the next block
    // row, which another render thread may be drawing.
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        if (const int drawn = block.drawn[i]) {
            __m128i depths = _mm_setzero_si128();
            if constexpr (writeZ) {
                // The walk's depth lanes: the top halves of the 16.16 values, shifted with their sign to pack.
                const __m128i first = _mm_add_epi32(_mm_set1_epi32(int32_t(z)), zOffsets);
                const __m128i second = _mm_add_epi32(_mm_set1_epi32(int32_t(z + 4 * block.zDx)), zOffsets);
                depths = _mm_packs_epi32(_mm_srai_epi32(first, 16), _mm_srai_epi32(second, 16));
            }
            // The groups' colours come in the walk's order, one for each group with a drawn pixel.
            if ((drawn & 0xF) != 0)
                storePlainGroup<format, writeZ>(color, depth, *colours++, depths, drawn & 0xF);
            if ((drawn >> 4) != 0)
                storePlainGroup<format, writeZ>(color + PixelFormat<format>::groupBytes, depth + Cursors::depthGroup,
                                                *colours++, _mm_unpackhi_epi64(depths, depths), drawn >> 4);
        }
        z += block.zDy;
        color += block.colorPitch;
        depth += block.depthPitch;
    }
}

template <Fpf format>
constexpr TexturedBlockStore texturedBlockStores[2] = {StoreTexturedBlock$<format, false>,
                                                       StoreTexturedBlock$<format, true>};

} // namespace

TexturedBlockStore texturedBlockStore(const PlainStore& store)
{
    static constexpr const TexturedBlockStore(*formats[])[2] = {
        &texturedBlockStores<FPF_5650>, &texturedBlockStores<FPF_5551>, &texturedBlockStores<FPF_4444>,
        &texturedBlockStores<FPF_8888>};
    return (*formats[store.psm])[store.writeZ];
}

} // namespace lle::ge::triangle
