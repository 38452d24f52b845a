// The 4-pixel bilinear blend kept in registers from the coordinates to the colours, for callers whose lanes all
// lie inside the texture (the texture stage after wrapping or clamping, the sampler after masking the others).
//
// The arithmetic runs on 16-bit lanes in two halves, pixels 0 and 1 (lo) and pixels 2 and 3 (hi), four channels
// each. Each half is blended on its own, so that its weights and texels fit the registers together.
#pragma once

#include <emmintrin.h>

#include "lle.ge.Texture.h"

namespace lle::ge::bilinear_4 {

// Every fraction with its lowest bit dropped, so that the weights fit 16 bits, in both 16-bit lanes of its pixel.
inline __m128i fractionPairs(__m128i coordinates)
{
    const __m128i pairs = _mm_shufflehi_epi16(_mm_shufflelo_epi16(coordinates, _MM_SHUFFLE(2, 2, 0, 0)),
                                              _MM_SHUFFLE(2, 2, 0, 0));
    return _mm_and_si128(pairs, _mm_set1_epi16(int16_t(0xFFFE)));
}

// The fractions of the half's two pixels, each over its pixel's four channel lanes.
template <int half>
inline __m128i spread(__m128i pairs)
{
    return half ? _mm_unpackhi_epi32(pairs, pairs) : _mm_unpacklo_epi32(pairs, pairs);
}

// 0xFFFF - w, the weight of the left or upper texel: w is even, so this is NOT w.
inline __m128i complement(__m128i w) { return _mm_xor_si128(w, _mm_set1_epi16(-1)); }

// The channels of the half's two texels times 128.
template <int half>
inline __m128i channels(__m128i texels)
{
    const __m128i zero = _mm_setzero_si128();
    return _mm_slli_epi16(half ? _mm_unpackhi_epi8(texels, zero) : _mm_unpacklo_epi8(texels, zero), 7);
}

inline __m128i gather(const uint32_t* pixels, __m128i index)
{
    alignas(16) uint32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    const auto texel = [&](int i) { return _mm_cvtsi32_si128(int(pixels[at[i]])); };
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(texel(0), texel(1)), _mm_unpacklo_epi32(texel(2), texel(3)));
}

// One texel's share of a channel: ((((C << 7) x Wu) >> 16) x Wv) >> 16.
inline __m128i term(__m128i c128, __m128i wu, __m128i wv) { return _mm_mulhi_epu16(_mm_mulhi_epu16(c128, wu), wv); }

// The four shares of a half added (their sum stays below 32768, so nothing saturates), rounded by 64 and scaled
// back; u1 and v1 are the weights of the right and lower texels.
inline __m128i blend(__m128i c00, __m128i c10, __m128i c01, __m128i c11, __m128i u1, __m128i v1)
{
    const __m128i u0 = complement(u1), v0 = complement(v1);
    const __m128i top = _mm_add_epi16(term(c00, u0, v0), term(c10, u1, v0));
    const __m128i bottom = _mm_add_epi16(term(c01, u0, v1), term(c11, u1, v1));
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(top, bottom), _mm_set1_epi16(64)), 7);
}

// One half of four texels per pixel at fraction pairs fu and fv.
template <int half>
[[gnu::always_inline]] inline __m128i blendHalf(__m128i t00, __m128i t10, __m128i t01, __m128i t11, __m128i fu,
                                                __m128i fv)
{
    return blend(channels<half>(t00), channels<half>(t10), channels<half>(t01), channels<half>(t11),
                 spread<half>(fu), spread<half>(fv));
}

// The four texels of a neighbourhood as 16-bit channels times 128, each in both pixels of a half.
struct Neighbourhood {
    __m128i c00, c10, c01, c11;
};

// The neighbourhood whose top-left texel is x0 in the row that starts at row0.
[[gnu::always_inline]] inline Neighbourhood neighbourhood(const Texture& t, uint32_t x0, uint32_t row0)
{
    const uint32_t x1 = (x0 + 1) & uint32_t(t.xMax_4[0]);
    const uint32_t row1 = (row0 + uint32_t(t.width)) & uint32_t(t.yMaxRow_4[0]);
    const uint32_t* const top = t.pixels + row0;
    const uint32_t* const bottom = t.pixels + row1;
    // Both texels of a row as 16-bit channels times 128, the left one in the low half.
    const auto pair = [](uint32_t left, uint32_t right) {
        const __m128i texels = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(left)), _mm_cvtsi32_si128(int(right)));
        return channels<0>(texels);
    };
    const __m128i upper = pair(top[x0], top[x1]), lower = pair(bottom[x0], bottom[x1]);
    constexpr int left = _MM_SHUFFLE(1, 0, 1, 0), right = _MM_SHUFFLE(3, 2, 3, 2);
    return {_mm_shuffle_epi32(upper, left), _mm_shuffle_epi32(upper, right), _mm_shuffle_epi32(lower, left),
            _mm_shuffle_epi32(lower, right)};
}

// Fetches a group's neighbourhood afresh every time.
struct Fetch {
    [[gnu::always_inline]] Neighbourhood operator()(const Texture& t, uint32_t x0, uint32_t row0) const
    {
        return neighbourhood(t, x0, row0);
    }
};

// Keeps the last neighbourhood for the groups after it that share it (a magnified texture spreads one over
// many groups); valid for one texture.
class KeepLast {
public:
    [[gnu::always_inline]] const Neighbourhood& operator()(const Texture& t, uint32_t x0, uint32_t row0)
    {
        const uint64_t at = uint64_t(row0) << 32 | x0;
        if (at != last) {
            last = at;
            kept = neighbourhood(t, x0, row0);
        }
        return kept;
    }

private:
    uint64_t last = ~uint64_t(0);  // no texture row starts at 2^32 - 1
    Neighbourhood kept{};
};

// A magnified texture gives the four pixels of a group one neighbourhood, that of lane 0: four texel reads serve
// them all, and each texel's channels serve both halves.
[[gnu::always_inline]] inline __m128i sampleShared(const Neighbourhood& n, __m128i u, __m128i v)
{
    const __m128i fu = fractionPairs(u), fv = fractionPairs(v);
    return _mm_packus_epi16(blend(n.c00, n.c10, n.c01, n.c11, spread<0>(fu), spread<0>(fv)),
                            blend(n.c00, n.c10, n.c01, n.c11, spread<1>(fu), spread<1>(fv)));
}

// Lane i of u and v addresses a texel inside the texture; shared hands over a shared neighbourhood (Fetch or
// KeepLast). Inlined, so that the stage keeps its group in registers.
template <typename Shared = Fetch>
[[gnu::always_inline]] inline __m128i sampleInside(const Texture& t, __m128i u, __m128i v, Shared&& shared = {})
{
    const __m128i x = _mm_srli_epi32(u, 16);
    const __m128i row = _mm_sll_epi32(_mm_srli_epi32(v, 16), _mm_cvtsi32_si128(t.widthLog2));
    const __m128i index00 = _mm_add_epi32(row, x);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(index00, _mm_shuffle_epi32(index00, 0))) == 0xFFFF)
        return sampleShared(shared(t, uint32_t(_mm_cvtsi128_si32(x)), uint32_t(_mm_cvtsi128_si32(row))), u, v);

    const __m128i fractionBits = _mm_set1_epi32(0xFFFF);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(_mm_or_si128(u, v), fractionBits), _mm_setzero_si128())) ==
        0xFFFF)
        return gather(t.pixels, index00);

    const auto lanes = [](const int32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m128i x1 = _mm_and_si128(_mm_add_epi32(x, _mm_set1_epi32(1)), lanes(t.xMax_4));
    const __m128i row1 = _mm_and_si128(_mm_add_epi32(row, lanes(t.width_4)), lanes(t.yMaxRow_4));
    const __m128i t00 = gather(t.pixels, index00), t10 = gather(t.pixels, _mm_add_epi32(row, x1));
    const __m128i t01 = gather(t.pixels, _mm_add_epi32(row1, x)), t11 = gather(t.pixels, _mm_add_epi32(row1, x1));
    const __m128i fu = fractionPairs(u), fv = fractionPairs(v);
    return _mm_packus_epi16(blendHalf<0>(t00, t10, t01, t11, fu, fv), blendHalf<1>(t00, t10, t01, t11, fu, fv));
}

} // namespace lle::ge::bilinear_4
