// Sampling a texture: nearest texels and the bilinear blends of the single-pixel and 4-pixel stages.
//
// The right and lower neighbours of a bilinear sample wrap around the texture; the texel itself is not wrapped:
// the texture stages bring coordinates into the texture before they sample.
#include <emmintrin.h>

#include "lle.ge.Texture.bilinear_4.h"
#include "lle.ge.Texture.h"

namespace lle::ge {

namespace {

uint32_t channel(uint32_t color, int c) { return (color >> (8 * c)) & 0xFF; }

} // namespace

// Bilinear sample at a 16.16 coordinate; an exact texel position returns that texel unblended.
uint32_t Texture::getPixel(int u, int v) const
{
    const int x = u >> 16, y = v >> 16;
    const uint32_t fu = uint32_t(u) & 0xFFFF, fv = uint32_t(v) & 0xFFFF;
    const uint32_t c00 = texel(x, y);
    if (fu == 0 && fv == 0)
        return c00;
    // Masking by size - 1 wraps the neighbours because sizes are powers of two.
    const int x1 = (x + 1) & (width - 1), y1 = (y + 1) & (height - 1);
    const uint32_t colors[4] = {c00, texel(x1, y), texel(x, y1), texel(x1, y1)};
    // The weights add up to 65535², below 2^32, so a channel's sum never exceeds 255 or carries
    // into the next channel. Two texels of 200 blended half and half give 99 + 99 = 198.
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

// Float form of the bilinear sample: the integer parts are truncated, and each weighted term and
// each channel's sum is clamped to 0..255.
uint32_t Texture::getPixel(float u, float v) const
{
    const int x = _mm_cvttss_si32(_mm_set_ss(u)), y = _mm_cvttss_si32(_mm_set_ss(v));
    const float fx = u - float(x), fy = v - float(y);
    const int x1 = (x + 1) & (width - 1), y1 = (y + 1) & (height - 1);
    // The order of the neighbours differs from the integer form, and the weights follow it.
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

// Four nearest texels by texel index, with no wrapping or bounds check.
void Texture::getTexels_4(uint32_t* out, const int32_t* x, const int32_t* y) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = texel(x[i], y[i]);
}

void Texture::getPixels_4(uint32_t* out, const int32_t* u, const int32_t* v) const
{
    // With an enlarged copy, the nearest copy texel replaces the blend: with shift 14, u = 1.5
    // texels (0x18000) gives copy texel 6.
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
    // x & (width - 1) equals x only for 0..width-1: for width 256, x = 300 gives 44 and a negative
    // x loses its sign bit, so both lanes count as outside.
    const __m128i inside = _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(x, xMax), x),
                                         _mm_cmpeq_epi32(_mm_and_si128(y, yMax), y));
    // When all four lanes lie outside, nothing is sampled.
    if (_mm_movemask_ps(_mm_castsi128_ps(inside)) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_setzero_si128());
        return;
    }
    // Outside lanes read texel (0, 0) instead, and their result is cleared.
    const __m128i colors = bilinear_4::sampleInside(*this, _mm_and_si128(uu, inside), _mm_and_si128(vv, inside));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_and_si128(colors, inside));
}

} // namespace lle::ge
