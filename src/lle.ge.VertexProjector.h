// The last vertex stage: screen-space records, discard bits and per-primitive bounds, and the per-primitive
// pixel state refreshed beforehand.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace lle::ge {

class VertexProjector {
public:
    using Code = void (*)(uint64_t count);

    struct FunctionBuilder {
        Code GetCode() const;
    };

    static VertexProjector* Select();

    // Refreshes the drawing area and the lane-replicated pixel state, then projects vertices 0 to count-1.
    void Project(uint64_t count);

    // Diagnostic: the screen positions of the first count entries of the index list.
    void Debug(uint64_t count) const;

    Code code;
    FunctionBuilder builder;

private:
    VertexProjector();
};

// Picks the specialised routine for the current state and runs it.
void DoProject(uint64_t count);

template <bool through, bool texture, bool secondaryColor, bool clip>
void DoProject$(uint64_t count);

// The viewport and the screen offset as the projector and the clipper apply them, loaded once per primitive.
struct ScreenMapping {
    ScreenMapping();

    // (X, Y, Z, -) on the GE's drawing range for a clip-space position, q = 1/w in every lane.
    __m128 toViewport(__m128 clip, __m128 q) const
    {
        return _mm_add_ps(_mm_mul_ps(_mm_mul_ps(scale, clip), q), translation);
    }
    // (x, y) in pixels of the enlarged image; z passes unchanged.
    __m128 toScreen(__m128 position) const { return _mm_mul_ps(_mm_sub_ps(position, offset), enlargement); }

    __m128 scale;        // sx, sy, sz, 0
    __m128 translation;  // tx, ty, tz, 0
    __m128 offset;       // screen offset in pixels, 0, 0
    __m128 enlargement;  // screenScale, screenScale, 1, 1
};

// Floats 0-3 of a screen-space record: lanes 0-2 of the screen position, then q = 1/w (taken from lane 2).
inline __m128 withRhw(__m128 screen, __m128 q)
{
    return _mm_shuffle_ps(screen, _mm_unpackhi_ps(screen, q), _MM_SHUFFLE(1, 0, 1, 0));
}

// Whether a viewport position (X, Y, Z) lies outside the GE's drawing range: X and Y in 0 to 4095.x and, with
// depthRange, Z in 0 to 65535.x. A NaN coordinate counts as outside, also a NaN depth that is clamped later.
template <bool depthRange>
inline bool outsideDrawingRange(__m128 position)
{
    const __m128 limits = _mm_setr_ps(4096.0f, 4096.0f, 65536.0f, 0.0f);
    const int inside = _mm_movemask_ps(
        _mm_and_ps(_mm_cmpge_ps(position, _mm_setzero_ps()), _mm_cmplt_ps(position, limits)));
    const int valid = depthRange ? inside & 7 : (inside & 3) | (_mm_movemask_ps(_mm_cmpord_ps(position, position)) & 4);
    return valid != 7;
}

// Limits Z to 0..65535; the other lanes and a NaN depth pass unchanged.
inline __m128 clampDepth(__m128 position)
{
    const float inf = __builtin_inff();
    const __m128 low = _mm_setr_ps(-inf, -inf, 0.0f, -inf), high = _mm_setr_ps(inf, inf, 65535.0f, inf);
    return _mm_min_ps(high, _mm_max_ps(low, position));  // the second operand wins a NaN comparison
}

} // namespace lle::ge
