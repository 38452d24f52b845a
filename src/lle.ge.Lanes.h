// Four 32-bit lanes (or four 16-bit lanes in the low half) of a pixel record, moved and merged as one vector.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace lle::ge::lanes {

inline __m128i splat(uint32_t value) { return _mm_set1_epi32(int(value)); }
inline __m128i load(const void* lanes) { return _mm_load_si128(static_cast<const __m128i*>(lanes)); }
inline void store(void* lanes, __m128i value) { _mm_store_si128(static_cast<__m128i*>(lanes), value); }
// Four u16 lanes at the start of a 16-byte slot.
inline __m128i load4x16(const void* lanes) { return _mm_loadl_epi64(static_cast<const __m128i*>(lanes)); }
inline void store4x16(void* lanes, __m128i value) { _mm_storel_epi64(static_cast<__m128i*>(lanes), value); }
// The bits of whenSet where mask is set, those of whenClear elsewhere.
inline __m128i select(__m128i mask, __m128i whenSet, __m128i whenClear)
{
    return _mm_or_si128(_mm_and_si128(mask, whenSet), _mm_andnot_si128(mask, whenClear));
}

} // namespace lle::ge::lanes
