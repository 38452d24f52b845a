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

// The 16-bit weights of lanes 0 and 1 (low) or 2 and 3 (high) of a 32-bit vector, each repeated over the four
// channels of its lane.
__m128i laneWeights(__m128i w, bool high)
{
    const __m128i pairs = high ? _mm_unpackhi_epi32(w, w) : _mm_unpacklo_epi32(w, w);
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pairs, _MM_SHUFFLE(0, 0, 0, 0)), _MM_SHUFFLE(0, 0, 0, 0));
}

// One texel's share of a channel: ((((C << 7) x wu) >> 16) x wv) >> 16 in 16-bit lanes.
__m128i term(__m128i channels, __m128i wu, __m128i wv)
{
    return _mm_mulhi_epu16(_mm_mulhi_epu16(_mm_slli_epi16(channels, 7), wu), wv);
}

// Blends the channels of two lanes (the low or high half of four texels each).
__m128i blend(const __m128i (&c)[4], const __m128i (&wu)[2], const __m128i (&wv)[2], bool high)
{
    const __m128i zero = _mm_setzero_si128();
    const auto widen = [&](__m128i texels) {
        return high ? _mm_unpackhi_epi8(texels, zero) : _mm_unpacklo_epi8(texels, zero);
    };
    const __m128i wu0 = laneWeights(wu[0], high), wu1 = laneWeights(wu[1], high);
    const __m128i wv0 = laneWeights(wv[0], high), wv1 = laneWeights(wv[1], high);
    __m128i sum = _mm_adds_epu16(term(widen(c[0]), wu0, wv0), term(widen(c[1]), wu0, wv1));
    sum = _mm_adds_epu16(sum, term(widen(c[2]), wu1, wv0));
    sum = _mm_adds_epu16(sum, term(widen(c[3]), wu1, wv1));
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

    const __m128i shift = _mm_cvtsi32_si128(widthLog2);
    const __m128i row = _mm_sll_epi32(y, shift);
    const __m128i fractions = _mm_set1_epi32(0xFFFF);
    const __m128i fu = _mm_and_si128(uu, fractions), fv = _mm_and_si128(vv, fractions);
    alignas(16) int32_t index[4][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index[0]), _mm_add_epi32(row, x));
    const bool exact = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(fu, fv), _mm_setzero_si128())) == 0xFFFF;
    if (exact) {
        for (int i = 0; i < 4; ++i)
            out[i] = insideLanes >> i & 1 ? pixels[index[0][i]] : 0;
        return;
    }

    const __m128i one = _mm_set1_epi32(1);
    const __m128i x1 = _mm_and_si128(_mm_add_epi32(x, one), xMax);
    const __m128i row1 = _mm_sll_epi32(_mm_and_si128(_mm_add_epi32(y, one), yMax), shift);
    _mm_store_si128(reinterpret_cast<__m128i*>(index[1]), _mm_add_epi32(row1, x));
    _mm_store_si128(reinterpret_cast<__m128i*>(index[2]), _mm_add_epi32(row, x1));
    _mm_store_si128(reinterpret_cast<__m128i*>(index[3]), _mm_add_epi32(row1, x1));
    alignas(16) uint32_t texels[4][4] = {};
    for (int i = 0; i < 4; ++i)
        if (insideLanes >> i & 1)
            for (int k = 0; k < 4; ++k)
                texels[k][i] = pixels[index[k][i]];

    // The lowest fraction bit is dropped so that the weights stay within 16 bits.
    const __m128i even = _mm_set1_epi32(0xFFFE), full = _mm_set1_epi32(0xFFFF);
    const __m128i FU = _mm_and_si128(fu, even), FV = _mm_and_si128(fv, even);
    const __m128i wu[2] = {_mm_sub_epi32(full, FU), FU}, wv[2] = {_mm_sub_epi32(full, FV), FV};
    // Neighbour order: (x, y), (x, y1), (x1, y), (x1, y1).
    const __m128i c[4] = {_mm_load_si128(reinterpret_cast<const __m128i*>(texels[0])),
                          _mm_load_si128(reinterpret_cast<const __m128i*>(texels[1])),
                          _mm_load_si128(reinterpret_cast<const __m128i*>(texels[2])),
                          _mm_load_si128(reinterpret_cast<const __m128i*>(texels[3]))};
    const __m128i result = _mm_packus_epi16(blend(c, wu, wv, false), blend(c, wu, wv, true));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_and_si128(result, inside));
}

} // namespace lle::ge
