// What the stage families share: their instance tables, the GE comparisons in scalar and lane form, and colour
// helpers for one pixel and for four 8-8-8-8 colours in one vector.
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "lle.ge.PixelFormat.h"

namespace lle::ge {

// The instances of a stage family: entry i is make(std::integral_constant<std::size_t, i>()), so that make can
// unpack the index into template arguments at compile time.
template <typename Entry, std::size_t N, typename Make>
constexpr std::array<Entry, N> stageTable(Make make)
{
    return [&]<std::size_t... i>(std::index_sequence<i...>) {
        return std::array<Entry, N>{make(std::integral_constant<std::size_t, i>())...};
    }(std::make_index_sequence<N>());
}

// The entry for index, or null outside the table.
template <typename Entry, std::size_t N>
Entry stageAt(const std::array<Entry, N>& table, uint32_t index)
{
    return index < N ? table[index] : nullptr;
}

// The GE's eight comparisons in their command order: never, always, =, !=, <, <=, >, >= (a against b).
template <uint32_t function, typename T>
constexpr bool compare(T a, T b)
{
    static_assert(function < 8);
    if constexpr (function == 0)
        return false;
    else if constexpr (function == 1)
        return true;
    else if constexpr (function == 2)
        return a == b;
    else if constexpr (function == 3)
        return a != b;
    else if constexpr (function == 4)
        return a < b;
    else if constexpr (function == 5)
        return a <= b;
    else if constexpr (function == 6)
        return a > b;
    else
        return a >= b;
}

// The same on four signed 32-bit lanes: all ones where a passes against b, else 0.
template <uint32_t function>
inline __m128i compare_4(__m128i a, __m128i b)
{
    static_assert(function < 8);
    const __m128i ones = _mm_set1_epi32(-1);
    if constexpr (function == 0)
        return _mm_setzero_si128();
    else if constexpr (function == 1)
        return ones;
    else if constexpr (function == 2)
        return _mm_cmpeq_epi32(a, b);
    else if constexpr (function == 3)
        return _mm_xor_si128(_mm_cmpeq_epi32(a, b), ones);
    else if constexpr (function == 4)
        return _mm_cmplt_epi32(a, b);
    else if constexpr (function == 5)
        return _mm_xor_si128(_mm_cmpgt_epi32(a, b), ones);
    else if constexpr (function == 6)
        return _mm_cmpgt_epi32(a, b);
    else
        return _mm_xor_si128(_mm_cmplt_epi32(a, b), ones);
}

// Channel c (0 red, 1 green, 2 blue, 3 alpha) of a colour.
inline uint32_t channel(uint32_t color, int c) { return (color >> (8 * c)) & 0xFF; }

// The colour bytes rebuilt from f(c) for c = 0 to 2; the alpha byte kept.
template <typename Channel>
uint32_t mapColor(uint32_t color, Channel f)
{
    uint32_t result = color & 0xFF000000;
    for (int c = 0; c < 3; ++c)
        result |= uint32_t(f(c)) << (8 * c);
    return result;
}

// Four 16-bit depths zero-extended to 32-bit lanes.
inline __m128i loadDepths_4(const uint16_t* depths)
{
    return _mm_unpacklo_epi16(lanes::load4x16(depths), _mm_setzero_si128());
}

inline __m128i alphaBytes_4() { return _mm_set1_epi32(int32_t(0xFF000000)); }
inline __m128i colorBytes_4() { return _mm_set1_epi32(0x00FFFFFF); }

// Two pixels of 16-bit channels R, G, B, A as one 8-8-8-8 lane each, and back with byte saturation.
inline __m128i widenLow(__m128i colors) { return _mm_unpacklo_epi8(colors, _mm_setzero_si128()); }
inline __m128i widenHigh(__m128i colors) { return _mm_unpackhi_epi8(colors, _mm_setzero_si128()); }
inline __m128i narrow(__m128i low, __m128i high) { return _mm_packus_epi16(low, high); }

// Exact quotient by 255 of 16-bit values: ((v + 1) x 257) >> 16, the increment saturating.
inline __m128i divideBy255(__m128i v)
{
    return _mm_mulhi_epu16(_mm_adds_epu16(v, _mm_set1_epi16(1)), _mm_set1_epi16(257));
}

} // namespace lle::ge
