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
    // The groups' colours come in the walk's order, one for each group with a drawn pixel.
    const __m128i* colours = groups.colours;
    forEachBlockRow(block, [&](int drawn, uint8_t* color, uint8_t* depth, uint32_t z) __attribute__((always_inline)) {
        if ((drawn & 0xF) != 0)
            storePlainGroup<format, writeZ>(color, depth, *colours++,
                                            writeZ ? groupDepths(z, zOffsets) : _mm_setzero_si128(), drawn & 0xF);
        if ((drawn >> 4) != 0)
            storePlainGroup<format, writeZ>(color + PixelFormat<format>::groupBytes, depth + Cursors::depthGroup,
                                            *colours++,
                                            writeZ ? groupDepths(z + 4 * block.zDx, zOffsets) : _mm_setzero_si128(),
                                            drawn >> 4);
    });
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
