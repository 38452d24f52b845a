// The rectangle rasterizer: two opposite corners, the colours and depth of the second, the texture spread
// linearly over the box (a quarter turn when the corners run against each other), drawn row by row in groups of
// four pixels through the prepared 4-pixel pipeline.
#include <emmintrin.h>

#include <algorithm>

#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.PixelShaderState.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.Rasterizer.h"
#include "lle.ge.State.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

// Texture coordinates step in 32-bit arithmetic that wraps, as the fixed-point hardware does.
int32_t low32(int64_t value) { return int32_t(uint32_t(uint64_t(value))); }
int32_t step(int32_t from, int32_t to, int32_t length) { return low32(int64_t(to) - from) / length; }

// The 16.16 texture coordinates over the box: the value at its first pixel and the steps per column and row.
struct TextureSteps {
    int32_t uStart, vStart, dudx, dudy, dvdx, dvdy;
};

[[gnu::cold, gnu::noinline]] void traceRectangle(const RasterizerVertex& a, const RasterizerVertex& b, int32_t left,
                                                 int32_t top, int32_t right, int32_t bottom, int64_t zr,
                                                 const TextureSteps& t)
{
    temvo::log::ge.Logf(5,
                        "Rasterizer::DrawRectangle_4 (%f,%f)-(%f,%f) as (%d,%d)-(%d,%d), depth 0x%04X, texture "
                        "(%d,%d)-(%d,%d)",
                        a.x, a.y, b.x, b.y, left, top, right, bottom, uint32_t(zr), t.uStart >> 16, t.vStart >> 16,
                        low32(t.uStart + int64_t(right - left) * t.dudx) >> 16,
                        low32(t.vStart + int64_t(bottom - top) * t.dvdy) >> 16);
}

} // namespace

void Rasterizer::DrawRectangle(uint64_t vertex0, uint64_t vertex1, uint32_t lineMask)
{
    const bool discarded0 = isDiscarded(vertex0), discarded1 = isDiscarded(vertex1);
    if (discarded0 || discarded1) {
        GE_LOG(6, "Rasterizer::DrawRectangle discarded one of the vertices %d, %d", int(discarded0),
               int(discarded1));
        return;
    }
    DrawRectangle_4(vertex0, vertex1, lineMask);
}

void Rasterizer::DrawRectangle_4(uint64_t vertex0, uint64_t vertex1, uint32_t lineMask)
{
    const RasterizerVertex& a = rasterizer_vertices[vertex0];
    const RasterizerVertex& b = rasterizer_vertices[vertex1];

    // Corners round at 0.437, not at one half. A corner that is not a number draws nothing.
    constexpr float rounding = 0.437f;
    int32_t ax, ay, bx, by;
    if (!pixelCoordinate(a.x + rounding, ax) || !pixelCoordinate(a.y + rounding, ay) ||
        !pixelCoordinate(b.x + rounding, bx) || !pixelCoordinate(b.y + rounding, by))
        return;
    const int64_t zr = truncate64(b.z + rounding);
    if (!through_mode && !clear_mode.enable && uint32_t(zr) - depth_range.min > depth_range.span)
        return;
    if (ay == by || ax == bx)
        return;
    const int32_t ua = truncate(a.u * 65536.0f), va = truncate(a.v * 65536.0f);
    const int32_t ub = truncate(b.u * 65536.0f), vb = truncate(b.v * 65536.0f);

    int32_t left = std::min(ax, bx), right = std::max(ax, bx);
    int32_t top = std::min(ay, by), bottom = std::max(ay, by);
    const int32_t endX = draw_area.x1 + screenScale, endY = draw_area.y1 + screenScale;
    if (left >= endX || right < draw_area.x0 || top >= endY || bottom < draw_area.y0)
        return;

    // Straight when the left vertex is also the top one; otherwise u follows y and v follows x.
    const bool aLeft = ax < bx, aTop = ay < by;
    const int32_t uL = aLeft ? ua : ub, uR = aLeft ? ub : ua, vL = aLeft ? va : vb, vR = aLeft ? vb : va;
    const int32_t uT = aTop ? ua : ub, uB = aTop ? ub : ua, vT = aTop ? va : vb, vB = aTop ? vb : va;
    TextureSteps t{};
    if (aLeft == aTop) {
        t.uStart = uL, t.dudx = step(uL, uR, right - left);
        t.vStart = vT, t.dvdy = step(vT, vB, bottom - top);
    } else {
        t.uStart = uT, t.dudy = step(uT, uB, bottom - top);
        t.vStart = vL, t.dvdx = step(vL, vR, right - left);
    }

    if (left < draw_area.x0) {
        t.uStart = low32(t.uStart + int64_t(draw_area.x0 - left) * t.dudx);
        t.vStart = low32(t.vStart + int64_t(draw_area.x0 - left) * t.dvdx);
        left = draw_area.x0;
    }
    right = std::min(right, endX);
    if (top < draw_area.y0) {
        t.uStart = low32(t.uStart + int64_t(draw_area.y0 - top) * t.dudy);
        t.vStart = low32(t.vStart + int64_t(draw_area.y0 - top) * t.dvdy);
        top = draw_area.y0;
    }
    bottom = std::min(bottom, endY);

    // Half a texel further on, so that the first pixel samples at its centre; the rewritten rectangles and
    // through mode give their texels exactly.
    if (!through_mode && !fast_rectangle) {
        t.uStart = low32(t.uStart + (int64_t(t.dudx) + t.dudy - 1) / 2);
        t.vStart = low32(t.vStart + (int64_t(t.dvdx) + t.dvdy - 1) / 2);
    }

    PixelShaderState_4 pixels;
    const __m128i primary = _mm_set1_epi32(int32_t(packedChannels(b.primary, true)));
    const __m128i secondary = _mm_set1_epi32(int32_t(packedChannels(b.secondary, false)));
    _mm_store_si128(reinterpret_cast<__m128i*>(pixels.Cp), primary);
    _mm_store_si128(reinterpret_cast<__m128i*>(pixels.Cs), secondary);
    _mm_store_si128(reinterpret_cast<__m128i*>(pixels.z), _mm_set1_epi16(int16_t(zr)));
    _mm_store_ps(pixels.fogDepth, _mm_set1_ps(decoded_positions[1][vertex1][2]));

    if (temvo::log::ge.Enabled(5)) [[unlikely]]
        traceRectangle(a, b, left, top, right, bottom, zr, t);
    widenDirtyArea(left, top, right, bottom);

    const int32_t width = std::max(right - left, 0), full = width & ~3;
    const __m128i all = _mm_set1_epi32(-1);
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    // The last group's draw mask: lane k while left + full + k < right, never lane 3.
    const __m128i last = _mm_andnot_si128(_mm_setr_epi32(0, 0, 0, -1),
                                          _mm_cmplt_epi32(lanes, _mm_set1_epi32(width - full)));
    const auto laneSteps = [](int32_t d) {
        return _mm_setr_epi32(0, d, low32(2 * int64_t(d)), low32(3 * int64_t(d)));
    };
    const __m128i uLanes = laneSteps(t.dudx), vLanes = laneSteps(t.dvdx);
    const __m128i uGroup = _mm_set1_epi32(low32(4 * int64_t(t.dudx)));
    const __m128i vGroup = _mm_set1_epi32(low32(4 * int64_t(t.dvdx)));
    __m128i rowU = _mm_set1_epi32(t.uStart), rowV = _mm_set1_epi32(t.vStart);
    const __m128i rowStepU = _mm_set1_epi32(t.dudy), rowStepV = _mm_set1_epi32(t.dvdy);

    for (int32_t y = top; y < bottom; ++y) {
        if ((lineMask >> (y & 31)) & 1) {
            pixels.y = uint16_t(y);
            pixels.colorCursor = frameBuffer.cursor(left, y);
            pixels.depthCursor = depthBuffer.cursor(left, y);
            __m128i u = _mm_add_epi32(rowU, uLanes), v = _mm_add_epi32(rowV, vLanes);
            for (int32_t x = left; x < left + full; x += 4) {
                // The stages narrow the draw mask: every group starts afresh.
                pixels.x = uint16_t(x);
                _mm_store_si128(reinterpret_cast<__m128i*>(pixels.draw), all);
                pixels.fullyCovered = 1;
                _mm_store_si128(reinterpret_cast<__m128i*>(pixels.u), u);
                _mm_store_si128(reinterpret_cast<__m128i*>(pixels.v), v);
                pixelShader.Process_4(pixels);
                u = _mm_add_epi32(u, uGroup);
                v = _mm_add_epi32(v, vGroup);
            }
            if (width != full) {
                pixels.x = uint16_t(left + full);
                _mm_store_si128(reinterpret_cast<__m128i*>(pixels.u), u);
                _mm_store_si128(reinterpret_cast<__m128i*>(pixels.v), v);
                _mm_store_si128(reinterpret_cast<__m128i*>(pixels.draw), last);
                pixels.fullyCovered = 0;
                pixelShader.Process_4(pixels);
            }
        }
        rowU = _mm_add_epi32(rowU, rowStepU);
        rowV = _mm_add_epi32(rowV, rowStepV);
    }
}

} // namespace lle::ge
