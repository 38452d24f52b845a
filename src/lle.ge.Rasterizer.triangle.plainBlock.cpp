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
    // A group whose first pixel has the colour channels p0 and the depth z; its colours and depths are made only
    // when it has a drawn pixel.
    const auto group = [&](uint8_t* color, uint8_t* depth, __m128i p0, uint32_t z, int bits)
                           __attribute__((always_inline)) {
        if (bits == 0)
            return;
        const __m128i colours =
            flat ? p0 : packColours(p0, _mm_add_epi32(p0, dx), _mm_add_epi32(p0, dx2), _mm_add_epi32(p0, dx3));
        storePlainGroup<format, writeZ>(color, depth, colours, writeZ ? groupDepths(z, zOffsets) : _mm_setzero_si128(),
                                        bits);
    };

    __m128i row = block.colour;
    forEachBlockRow(block, [&](int drawn, uint8_t* color, uint8_t* depth, uint32_t z) __attribute__((always_inline)) {
        if (drawn != 0) {
            group(color, depth, row, z, drawn & 0xF);
            group(color + PixelFormat<format>::groupBytes, depth + Cursors::depthGroup,
                  flat ? row : _mm_add_epi32(row, dx4), z + 4 * block.zDx, drawn >> 4);
        }
        if constexpr (!flat)
            row = _mm_add_epi32(row, block.colourDy);
    });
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
