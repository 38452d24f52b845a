// Sampling a texture: nearest texels and the bilinear blends of the single-pixel and 4-pixel stages.
//
// The right and lower neighbours of a bilinear sample wrap around the texture; the texel itself is not wrapped:
// the texture stages bring coordinates into the texture before they sample.
#include <emmintrin.h>

#include "lle.ge.Texture.h"

namespace lle::ge {

namespace {

uint32_t channel(uint32_t color, int c) { return (color >> (8 * c)) & 0xFF; }

} // namespace

uint32_t Texture::getPixel(int u, int v) const
{
    const int x = u >> 16, y = v >> 16;
    const uint32_t fu = uint32_t(u) & 0xFFFF, fv = uint32_t(v) & 0xFFFF;
    const uint32_t c00 = texel(x, y);
    if (fu == 0 && fv == 0)
        return c00;
    const int x1 = (x + 1) & (width - 1), y1 = (y + 1) & (height - 1);
    const uint32_t colors[4] = {c00, texel(x1, y), texel(x, y1), texel(x1, y1)};
    const uint32_t weights[4] = {(65535 - fu) * (65535 - fv), fu * (65535 - fv), (65535 - fu) * fv, fu * fv};
    uint32_t result = 0;
    for (int c = 0; c < 4; ++c) {
        uint32_t sum = 0;
        for (int k = 0; k < 4; ++k)
            sum += uint32_t((uint64_t(channel(colors[k], c)) * weights[k]) >> 32);
        result |= sum << (8 * c);
    }
    return result;
}

uint32_t Texture::getPixel(float u, float v) const
{
    const int x = _mm_cvttss_si32(_mm_set_ss(u)), y = _mm_cvttss_si32(_mm_set_ss(v));
    const float fx = u - float(x), fy = v - float(y);
    const int x1 = (x + 1) & (width - 1), y1 = (y + 1) & (height - 1);
    const uint32_t colors[4] = {texel(x, y), texel(x, y1), texel(x1, y), texel(x1, y1)};
    const float weights[4] = {(1.0f - fx) * (1.0f - fy), (1.0f - fx) * fy, fx * (1.0f - fy), fx * fy};
    uint32_t result = 0;
    for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int k = 0; k < 4; ++k) {
            const int term = _mm_cvttss_si32(_mm_set_ss(float(channel(colors[k], c)) * weights[k]));
            sum += term < 0 ? 0 : term > 255 ? 255 : term;
        }
        result |= uint32_t(sum > 255 ? 255 : sum) << (8 * c);
    }
    return result;
}

void Texture::getTexels_4(uint32_t* out, const int32_t* x, const int32_t* y) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = texel(x[i], y[i]);
}

namespace {

// Four values as 16-bit lanes for the two halves of a group: pixels 0 and 1 (lo), pixels 2 and 3 (hi), each
// pixel's value repeated over its four channels.
struct Halves {
    __m128i lo, hi;
};

// From four 32-bit lanes below 0x10000.
Halves spread(__m128i w)
{
    const __m128i t = _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
    return {_mm_unpacklo_epi32(t, t), _mm_unpackhi_epi32(t, t)};
}

// The channels of four texels times 128, as 16-bit lanes.
Halves channels(__m128i texels)
{
    const __m128i zero = _mm_setzero_si128();
    return {_mm_srli_epi16(_mm_unpacklo_epi8(zero, texels), 1), _mm_srli_epi16(_mm_unpackhi_epi8(zero, texels), 1)};
}

__m128i gather(const uint32_t* pixels, const int32_t (&index)[4])
{
    const auto at = [&](int i) { return _mm_cvtsi32_si128(int(pixels[index[i]])); };
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(at(0), at(1)), _mm_unpacklo_epi32(at(2), at(3)));
}

// One texel's share of a channel: ((((C << 7) x wu) >> 16) x wv) >> 16.
__m128i term(__m128i c128, __m128i wu, __m128i wv) { return _mm_mulhi_epu16(_mm_mulhi_epu16(c128, wu), wv); }

// The four shares added (they never reach the saturation), rounded by 64 and scaled back to bytes.
__m128i blend(__m128i c00, __m128i c10, __m128i c01, __m128i c11, __m128i u0, __m128i u1, __m128i v0, __m128i v1)
{
    __m128i sum = _mm_adds_epu16(term(c00, u0, v0), term(c10, u1, v0));
    sum = _mm_adds_epu16(sum, term(c01, u0, v1));
    sum = _mm_adds_epu16(sum, term(c11, u1, v1));
    return _mm_srli_epi16(_mm_adds_epu16(sum, _mm_set1_epi16(64)), 7);
}

} // namespace

void Texture::getPixels_4(uint32_t* out, const int32_t* u, const int32_t* v) const
{
    if (resampled) {
        for (int i = 0; i < 4; ++i)
            out[i] = resampled->texel(u[i] >> resampleShift, v[i] >> resampleShift);
        return;
    }
    const __m128i uu = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
    const __m128i vv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
    const __m128i xMax = _mm_load_si128(reinterpret_cast<const __m128i*>(xMax_4));
    const __m128i yMax = _mm_load_si128(reinterpret_cast<const __m128i*>(yMax_4));
    const __m128i x = _mm_srai_epi32(uu, 16), y = _mm_srai_epi32(vv, 16);
    const __m128i inside = _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(x, xMax), x),
                                         _mm_cmpeq_epi32(_mm_and_si128(y, yMax), y));
    const int insideLanes = _mm_movemask_ps(_mm_castsi128_ps(inside));
    if (insideLanes == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_setzero_si128());
        return;
    }

    // Outside lanes read texel (0, 0) instead, and their result is cleared at the end.
    const __m128i shift = _mm_cvtsi32_si128(widthLog2);
    const __m128i fractions = _mm_set1_epi32(0xFFFF);
    const __m128i fu = _mm_and_si128(uu, fractions), fv = _mm_and_si128(vv, fractions);
    const __m128i row = _mm_and_si128(_mm_sll_epi32(y, shift), inside), column = _mm_and_si128(x, inside);
    alignas(16) int32_t index[4][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index[0]), _mm_add_epi32(row, column));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(fu, fv), _mm_setzero_si128())) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_and_si128(gather(pixels, index[0]), inside));
        return;
    }

    const __m128i one = _mm_set1_epi32(1);
    const __m128i column1 = _mm_and_si128(_mm_and_si128(_mm_add_epi32(x, one), xMax), inside);
    const __m128i row1 = _mm_and_si128(_mm_sll_epi32(_mm_and_si128(_mm_add_epi32(y, one), yMax), shift), inside);

    // Lowest fraction bit dropped, so that the weights fit 16 bits; 0xFFFF - w is NOT w.
    const __m128i even = _mm_set1_epi32(0xFFFE), full = _mm_set1_epi16(-1);
    const Halves wu1 = spread(_mm_and_si128(fu, even)), wv1 = spread(_mm_and_si128(fv, even));
    const Halves wu0 = {_mm_xor_si128(wu1.lo, full), _mm_xor_si128(wu1.hi, full)};
    const Halves wv0 = {_mm_xor_si128(wv1.lo, full), _mm_xor_si128(wv1.hi, full)};

    // A magnified texture gives the four pixels of a group one neighbourhood: four texel reads serve them all.
    const __m128i index00 = _mm_add_epi32(row, column);
    const bool shared = insideLanes == 0xF &&
                        _mm_movemask_epi8(_mm_cmpeq_epi32(index00, _mm_shuffle_epi32(index00, 0))) == 0xFFFF;
    Halves t00, t10, t01, t11;
    if (shared) {
        const int r0 = _mm_cvtsi128_si32(row), r1 = _mm_cvtsi128_si32(row1);
        const int x0 = _mm_cvtsi128_si32(column), x1 = _mm_cvtsi128_si32(column1);
        const auto texel = [&](int at) {
            const __m128i c = channels(_mm_set1_epi32(int(pixels[at]))).lo;
            return Halves{c, c};
        };
        t00 = texel(r0 + x0), t10 = texel(r0 + x1), t01 = texel(r1 + x0), t11 = texel(r1 + x1);
    } else {
        _mm_store_si128(reinterpret_cast<__m128i*>(index[1]), _mm_add_epi32(row, column1));
        _mm_store_si128(reinterpret_cast<__m128i*>(index[2]), _mm_add_epi32(row1, column));
        _mm_store_si128(reinterpret_cast<__m128i*>(index[3]), _mm_add_epi32(row1, column1));
        t00 = channels(gather(pixels, index[0])), t10 = channels(gather(pixels, index[1]));
        t01 = channels(gather(pixels, index[2])), t11 = channels(gather(pixels, index[3]));
    }
    const __m128i lo = blend(t00.lo, t10.lo, t01.lo, t11.lo, wu0.lo, wu1.lo, wv0.lo, wv1.lo);
    const __m128i hi = blend(t00.hi, t10.hi, t01.hi, t11.hi, wu0.hi, wu1.hi, wv0.hi, wv1.hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_and_si128(_mm_packus_epi16(lo, hi), inside));
}

} // namespace lle::ge
