/*
 * Creates the vertex where a clipped edge crosses a plane. ClipVertexNear finds the t at which z +
 * w reaches 0 between vertices a and b. ClipVertex takes a free vertex number, interpolates
 * texture coordinates, both colours and the clip- and world-space positions at t, maps the clip
 * position to the screen and sets the discard bit. It returns the new number, or noVertex when
 * none is free.
 */
#include "lle.ge.VertexClipper.h"

#include <emmintrin.h>

#include "lle.ge.VertexArrays.h"
#include "lle.ge.VertexProjector.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

// (b - a) t + a in every lane.
__m128 lerp(const float* a, const float* b, __m128 t)
{
    const __m128 va = _mm_load_ps(a);
    return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_load_ps(b), va), t), va);
}

float lerp(float a, float b, float t) { return (b - a) * t + a; }

[[gnu::cold, gnu::noinline]] void traceClip(uint64_t a, uint64_t b, float t, int64_t k)
{
    GE_LOG(6, "VertexClipper::ClipVertex #%d, #%d, delta %f, to #%d", int(a), int(b), t, int(k));
    for (uint64_t v : {a, b}) {
        const float* p = decoded_positions[0][v];
        GE_LOG(6, "VertexClipper::ClipVertex Vertex #%d: %f, %f, %f, %f", int(v), p[0], p[1], p[2], p[3]);
    }
}

[[gnu::cold, gnu::noinline]] void traceNoVertexNumber(uint64_t a, uint64_t b, int64_t k)
{
    GE_LOG(3, "VertexClipper::ClipVertex #%d, #%d: no vertex number left (#%lld), triangle dropped", int(a), int(b),
           static_cast<long long>(k));
}

} // namespace

int64_t VertexClipper::ClipVertexNear(uint64_t a, uint64_t b)
{
    const float* pa = decoded_positions[0][a];
    const float* pb = decoded_positions[0][b];
    const float da = pa[2] + pa[3], db = pb[2] + pb[3];
    // da 1 and db -3 give t = 1/4, and the interpolated z + w is then 1 + (-4) / 4 = 0.
    return ClipVertex(a, b, da / (da - db));
}

int64_t VertexClipper::ClipVertex(uint64_t a, uint64_t b, float t)
{
    const int64_t k = getFreeVertexIndex();
    if (usable(k) == noVertex) [[unlikely]] {
        traceNoVertexNumber(a, b, k);
        return noVertex;
    }
    if (temvo::log::ge.Enabled(6)) [[unlikely]]
        traceClip(a, b, t, k);

    const __m128 tt = _mm_set1_ps(t);
    const RasterizerVertex &ra = rasterizer_vertices[a], &rb = rasterizer_vertices[b];
    RasterizerVertex& r = rasterizer_vertices[k];
    // Only u, v and the colours are interpolated; x, y, z and rhw come from the projected position
    // below.
    r.u = lerp(ra.u, rb.u, t);
    r.v = lerp(ra.v, rb.v, t);
    _mm_store_ps(r.primary, lerp(ra.primary, rb.primary, tt));
    _mm_store_ps(r.secondary, lerp(ra.secondary, rb.secondary, tt));

    const __m128 clipPosition = lerp(decoded_positions[0][a], decoded_positions[0][b], tt);
    _mm_store_ps(decoded_positions[0][k], clipPosition);
    _mm_store_ps(decoded_positions[1][k], lerp(decoded_positions[1][a], decoded_positions[1][b], tt));

    const ScreenMapping mapping;
    // 1/w in all four lanes, used both for the viewport mapping and as the stored rhw.
    const __m128 q = _mm_div_ps(_mm_set1_ps(1.0f), _mm_shuffle_ps(clipPosition, clipPosition, _MM_SHUFFLE(3, 3, 3, 3)));
    const __m128 position = mapping.toViewport(clipPosition, q);
    _mm_store_ps(&r.x, withRhw(mapping.toScreen(clampDepth(position)), q));

    // The bit is written whether set or clear, so k's entry reflects only this vertex. The test
    // uses the viewport position before depth is clamped.
    setDiscardedAtomic(k, outsideDrawingRange<false>(position));
    return k;
}

} // namespace lle::ge
