// Converting a run of texels of one row into colour words, shared by the texture decoder and on-demand decoding.
//
// Direct-colour runs go eight texels at a time through SSE2 and end texel by texel; both give the same words. The
// alpha range of the run is gathered alongside.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "lle.ge.Clut.h"
#include "lle.ge.TextureFormat.h"

namespace lle::ge {

// The smallest and largest alpha of the texels converted; empty (255..0) until a texel is seen.
struct AlphaRange {
    uint8_t min = 255;
    uint8_t max = 0;

    void add(uint32_t color)
    {
        min = std::min(min, uint8_t(color >> 24));
        max = std::max(max, uint8_t(color >> 24));
    }
};

namespace texel_row {

// Four pixels of a direct-colour format, one per 32-bit lane, as colour words: expandColor in four lanes.
template <unsigned Format>
__m128i expand4(__m128i p)
{
    const auto field = [&](int shift, int mask) {
        return _mm_and_si128(_mm_srli_epi32(p, shift), _mm_set1_epi32(mask));
    };
    const auto widen5 = [](__m128i x) { return _mm_or_si128(_mm_slli_epi32(x, 3), _mm_srli_epi32(x, 2)); };
    const auto widen6 = [](__m128i x) { return _mm_or_si128(_mm_slli_epi32(x, 2), _mm_srli_epi32(x, 4)); };
    const auto color = [](__m128i a, __m128i b, __m128i g, __m128i r) {
        return _mm_or_si128(_mm_or_si128(a, _mm_slli_epi32(b, 16)), _mm_or_si128(_mm_slli_epi32(g, 8), r));
    };
    if constexpr (Format == TFMT_5650) {
        return color(_mm_set1_epi32(int(0xFF000000)), widen5(field(11, 0x1F)), widen6(field(5, 0x3F)),
                     widen5(field(0, 0x1F)));
    } else if constexpr (Format == TFMT_5551) {
        const __m128i a = _mm_slli_epi32(_mm_srai_epi32(_mm_slli_epi32(p, 16), 31), 24);  // bit 15 over the byte
        return color(a, widen5(field(10, 0x1F)), widen5(field(5, 0x1F)), widen5(field(0, 0x1F)));
    } else if constexpr (Format == TFMT_4444) {
        // Nibble n of the pixel becomes byte n, then each byte n x 17.
        const __m128i low = _mm_or_si128(field(0, 0xF), _mm_slli_epi32(field(4, 0xF), 8));
        const __m128i high = _mm_or_si128(_mm_slli_epi32(field(8, 0xF), 16), _mm_slli_epi32(field(12, 0xF), 24));
        const __m128i nibbles = _mm_or_si128(low, high);
        return _mm_or_si128(nibbles, _mm_slli_epi32(nibbles, 4));
    } else {
        return p;
    }
}

template <unsigned Format>
constexpr bool hasAlpha = Format == TFMT_5551 || Format == TFMT_4444 || Format == TFMT_8888;

} // namespace texel_row

// Converts count texels of a direct-colour format (0 to 3) from src into dst; widens alpha for formats with alpha.
template <unsigned Format>
void convertDirectRow(uint32_t* dst, const uint8_t* src, int count, AlphaRange& alpha)
{
    using namespace texel_row;
    int i = 0;
    if (count >= 8) {
        __m128i lo = _mm_set1_epi8(-1), hi = _mm_setzero_si128();
        for (; i + 8 <= count; i += 8) {
            __m128i a, b;
            if constexpr (Format == TFMT_8888) {
                a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
                b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i + 16));
            } else {
                const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
                a = expand4<Format>(_mm_unpacklo_epi16(p, _mm_setzero_si128()));
                b = expand4<Format>(_mm_unpackhi_epi16(p, _mm_setzero_si128()));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4), b);
            if constexpr (hasAlpha<Format>) {
                lo = _mm_min_epu8(lo, _mm_min_epu8(a, b));
                hi = _mm_max_epu8(hi, _mm_max_epu8(a, b));
            }
        }
        if constexpr (hasAlpha<Format>) {
            alignas(16) uint8_t low[16], high[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(low), lo);
            _mm_store_si128(reinterpret_cast<__m128i*>(high), hi);
            for (int lane = 3; lane < 16; lane += 4) {
                alpha.min = std::min(alpha.min, low[lane]);
                alpha.max = std::max(alpha.max, high[lane]);
            }
        }
    }
    for (; i < count; ++i) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, src + i * sizeOfTextureFormat[Format], size_t(sizeOfTextureFormat[Format]));
        dst[i] = expandColor<Format>(pixel);
        if constexpr (texel_row::hasAlpha<Format>)
            alpha.add(dst[i]);
    }
}

// The three numbers of the CLUT index rule.
struct ClutIndex {
    int start, shift, mask;

    uint32_t entry(uint32_t t) const { return clutIndex(t, shift, mask, start); }
};

// Converts count texels of 8-, 16- or 32-bit palette indices (formats 5 to 7) through the palette.
template <unsigned Format>
void convertClutRow(uint32_t* dst, const uint8_t* src, int count, const uint32_t* clut, ClutIndex index)
{
    constexpr size_t bytes = size_t(sizeOfTextureFormat[Format]);
    for (int i = 0; i < count; ++i) {
        uint32_t t = 0;
        std::memcpy(&t, src + i * bytes, bytes);
        dst[i] = clut[index.entry(t)];
    }
}

} // namespace lle::ge
