// The 4-pixel bilinear blend kept in registers from the coordinates to the colours, for callers whose lanes all
// lie inside the texture (the texture stage after wrapping or clamping, the sampler after masking the others).
//
// The arithmetic runs on 16-bit lanes in two halves, pixels 0 and 1 (lo) and pixels 2 and 3 (hi), four channels
// each. Few shuffles: they share one execution port, while the sixteen multiplies of a group have two.
#pragma once

#include <emmintrin.h>

#include "lle.ge.Texture.h"

namespace lle::ge::bilinear_4 {

struct Halves {
    __m128i lo, hi;
};

// Four 32-bit lanes below 0x10000, each repeated over its pixel's four channel lanes.
inline Halves spread(__m128i w)
{
    const __m128i pairs = _mm_or_si128(w, _mm_slli_epi32(w, 16));
    return {_mm_unpacklo_epi32(pairs, pairs), _mm_unpackhi_epi32(pairs, pairs)};
}

inline Halves complement(Halves w)
{
    const __m128i full = _mm_set1_epi16(-1);
    return {_mm_xor_si128(w.lo, full), _mm_xor_si128(w.hi, full)};
}

// The channels of four texels times 128.
inline Halves channels(__m128i texels)
{
    const __m128i zero = _mm_setzero_si128();
    return {_mm_srli_epi16(_mm_unpacklo_epi8(zero, texels), 1), _mm_srli_epi16(_mm_unpackhi_epi8(zero, texels), 1)};
}

// One texel's channels times 128 for both pixels of a half.
inline __m128i channels(uint32_t texel)
{
    return _mm_srli_epi16(_mm_unpacklo_epi8(_mm_setzero_si128(), _mm_set1_epi32(int(texel))), 1);
}

inline __m128i gather(const uint32_t* pixels, __m128i index)
{
    alignas(16) int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    const auto texel = [&](int i) { return _mm_cvtsi32_si128(int(pixels[at[i]])); };
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(texel(0), texel(1)), _mm_unpacklo_epi32(texel(2), texel(3)));
}

// One texel's share of a channel: ((((C << 7) x Wu) >> 16) x Wv) >> 16.
inline __m128i term(__m128i c128, __m128i wu, __m128i wv) { return _mm_mulhi_epu16(_mm_mulhi_epu16(c128, wu), wv); }

// The four shares added (their sum stays below 32768, so nothing saturates), rounded by 64 and scaled back.
inline __m128i blend(__m128i c00, __m128i c10, __m128i c01, __m128i c11, __m128i u0, __m128i u1, __m128i v0,
                     __m128i v1)
{
    const __m128i top = _mm_add_epi16(term(c00, u0, v0), term(c10, u1, v0));
    const __m128i bottom = _mm_add_epi16(term(c01, u0, v1), term(c11, u1, v1));
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(top, bottom), _mm_set1_epi16(64)), 7);
}

// Lane i of u and v addresses a texel inside the texture.
inline __m128i sampleInside(const Texture& t, __m128i u, __m128i v)
{
    const __m128i shift = _mm_cvtsi32_si128(t.widthLog2);
    const __m128i x = _mm_srli_epi32(u, 16), y = _mm_srli_epi32(v, 16);
    const __m128i row = _mm_sll_epi32(y, shift);
    const __m128i index00 = _mm_add_epi32(row, x);
    const __m128i fractionBits = _mm_set1_epi32(0xFFFF);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(_mm_or_si128(u, v), fractionBits), _mm_setzero_si128())) ==
        0xFFFF)
        return gather(t.pixels, index00);

    // Lowest fraction bit dropped, so that the weights fit 16 bits; 0xFFFF - w is NOT w.
    const __m128i even = _mm_set1_epi32(0xFFFE);
    const Halves u1 = spread(_mm_and_si128(u, even)), v1 = spread(_mm_and_si128(v, even));
    const Halves u0 = complement(u1), v0 = complement(v1);

    Halves c00, c10, c01, c11;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(index00, _mm_shuffle_epi32(index00, 0))) == 0xFFFF) {
        // A magnified texture gives the four pixels of a group one neighbourhood: four texel reads serve them all.
        const int x0 = _mm_cvtsi128_si32(x), y0 = _mm_cvtsi128_si32(y);
        const int x1 = (x0 + 1) & (t.width - 1);
        const uint32_t* const top = t.pixels + (y0 << t.widthLog2);
        const uint32_t* const bottom = t.pixels + (((y0 + 1) & (t.height - 1)) << t.widthLog2);
        const auto both = [](uint32_t texel) {
            const __m128i c = channels(texel);
            return Halves{c, c};
        };
        c00 = both(top[x0]), c10 = both(top[x1]), c01 = both(bottom[x0]), c11 = both(bottom[x1]);
    } else {
        const __m128i one = _mm_set1_epi32(1);
        const __m128i x1 = _mm_and_si128(_mm_add_epi32(x, one), _mm_load_si128(reinterpret_cast<const __m128i*>(t.xMax_4)));
        const __m128i row1 = _mm_sll_epi32(
            _mm_and_si128(_mm_add_epi32(y, one), _mm_load_si128(reinterpret_cast<const __m128i*>(t.yMax_4))), shift);
        c00 = channels(gather(t.pixels, index00)), c10 = channels(gather(t.pixels, _mm_add_epi32(row, x1)));
        c01 = channels(gather(t.pixels, _mm_add_epi32(row1, x))), c11 = channels(gather(t.pixels, _mm_add_epi32(row1, x1)));
    }
    return _mm_packus_epi16(blend(c00.lo, c10.lo, c01.lo, c11.lo, u0.lo, u1.lo, v0.lo, v1.lo),
                            blend(c00.hi, c10.hi, c01.hi, c11.hi, u0.hi, u1.hi, v0.hi, v1.hi));
}

} // namespace lle::ge::bilinear_4
