// The renderer's drawing object: stateless rasterizers of points, lines, rectangles and triangles, reading only
// global state, and the shortcuts that turn whole primitives into clears and single rectangles.
#pragma once

#include <emmintrin.h>

#include <atomic>
#include <cstdint>

#include "lle.ge.State.h"

namespace lle::ge {

class ClippedVertexNumbers;

// The bounding rectangle of what the current primitive drew, in pixels of the enlarged image; x1 and y1 are one
// past the last column and row. Render threads widen it with atomic minima and maxima.
struct DirtyRectangle {
    int32_t x0, y0, x1, y1;
};
extern DirtyRectangle dirty_area;

// Set while the current primitive is left to the host's render threads, which widen dirty_area concurrently.
extern bool dirtyAreaShared;

// Widens dirty_area to include the rectangle; while render threads share it, each bound by an atomic minimum or
// maximum so that no thread's widening is lost.
inline void widenDirtyArea(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (!dirtyAreaShared) {
        dirty_area.x0 = x0 < dirty_area.x0 ? x0 : dirty_area.x0;
        dirty_area.y0 = y0 < dirty_area.y0 ? y0 : dirty_area.y0;
        dirty_area.x1 = x1 > dirty_area.x1 ? x1 : dirty_area.x1;
        dirty_area.y1 = y1 > dirty_area.y1 ? y1 : dirty_area.y1;
        return;
    }
    const auto lower = [](int32_t& bound, int32_t value) {
        std::atomic_ref<int32_t> field(bound);
        int32_t seen = field.load(std::memory_order_relaxed);
        while (value < seen && !field.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
        }
    };
    const auto raise = [](int32_t& bound, int32_t value) {
        std::atomic_ref<int32_t> field(bound);
        int32_t seen = field.load(std::memory_order_relaxed);
        while (value > seen && !field.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
        }
    };
    lower(dirty_area.x0, x0);
    lower(dirty_area.y0, y0);
    raise(dirty_area.x1, x1);
    raise(dirty_area.y1, y1);
}

// Set when the fast rectangle rewrote the current primitive into one rectangle; cleared for every primitive.
extern uint8_t fast_rectangle;

// A float rectangle: (x0, y0) at the primitive's first vertex, (x1, y1) at the opposite corner, not sorted.
struct area_f32_t {
    float x0, y0, x1, y1;
};
// Whether the first vertex is the top-left corner (a NaN corner is not).
inline bool ascending(const area_f32_t& area) { return area.x1 >= area.x0 && area.y1 >= area.y0; }

class Rasterizer {
public:
    void DrawPoint(uint64_t vertex0);
    void DrawLine(uint64_t vertex0, uint64_t vertex1);
    void DrawRectangle(uint64_t vertex0, uint64_t vertex1, uint32_t lineMask);
    void DrawRectangle_4(uint64_t vertex0, uint64_t vertex1, uint32_t lineMask);
    // Clips the triangle at the near plane when clipping applies, then draws what is in front.
    void DrawTriangle(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2, uint32_t lineMask);
    // Whether triangles are clipped at the near plane (not in through mode nor in a bounding-box test).
    static bool NearClippingApplies();
    // Clipping ahead of render passes, on the thread that hands the primitive over: makes the triangle's new
    // vertices under the numbers and in the order that drawing it at once would, and draws nothing.
    void ClipTriangle(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2);
    // One render pass's triangle of a primitive clipped ahead: its new vertices are the next numbers of `numbers`,
    // whose records the clipping ahead has written; nothing is clipped again.
    void DrawClippedTriangle(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2, uint32_t lineMask,
                             ClippedVertexNumbers& numbers);
    void DrawTriangleNoClip(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2, uint32_t lineMask);
    // The dispatcher: one instance of DrawTriangleBlock_4$ for the triangle's invariants, or nothing.
    void DrawTriangleBlock_4(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2, uint32_t lineMask);
    // Which attributes are constant over the triangle (sameZ also when nothing uses the depth).
    static void CheckVertexInvariants(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2, bool& sameCp,
                                      bool& sameCs, bool& sameZ);
    // One triangle in 8x8 blocks of 4-pixel groups; Ztest 2-7 tests depth early, 1 leaves it to the pipeline.
    // Texture coordinates are computed only for a textured primitive.
    template <bool sameCp, bool sameCs, bool sameZ, bool useFog, Ztest ztest, bool textured>
    void DrawTriangleBlock_4$(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2, uint32_t lineMask);
};

// True when the primitive is finished as a clear (or nothing of it lies in the drawing area).
bool fastClear(uint32_t prim, uint64_t count);
// Rewrites a primitive that covers one axis-aligned rectangle with one colour and depth into a single rectangle.
bool fastRectangle(uint32_t& prim, uint64_t& count);
// Whether records 0 to count-1 are the primitive's vertices in drawing order: no index list and no vertices that
// a KEEP carried over in front of them. The shortcuts read nothing else.
bool verticesInDrawingOrder();
// Whether the projected vertices may be taken as a plain 2-D screen rectangle.
bool isThroughMode();
// Whether the vertices form one axis-aligned rectangle (index 0: positions, 1: texture coordinates).
bool isRectangle(uint32_t prim, uint64_t count, area_f32_t& area, int32_t index);
// Whether the vertices that give a rectangle its colour (depth) share one; the reference goes out in any case.
bool haveVerticesSameColor(uint32_t prim, uint64_t count, uint32_t& color);
bool haveVerticesSameDepth(uint32_t prim, uint64_t count, uint16_t& depth);

// Float to integer conversions of the rasterizers. Truncation toward zero; NaN and out-of-range values give the
// integer indefinite (0x80000000...), as the processor's conversion does.
inline int32_t truncate(float value) { return _mm_cvttss_si32(_mm_set_ss(value)); }
inline int64_t truncate64(float value) { return _mm_cvttss_si64(_mm_set_ss(value)); }

// A colour channel from 0 to 1 as a byte value, rounded: 0.5 gives 128, and a decoded byte c comes back as c.
inline int32_t colorChannel(float c) { return truncate(c * 255.0f + 0.5f); }

// Four channels (three with alpha 0) packed as 0xAABBGGRR, each the low byte of its rounded value.
inline uint32_t packedChannels(const float* c, bool withAlpha)
{
    const auto byte = [](float channel) { return uint32_t(colorChannel(channel)) & 0xFF; };
    return byte(c[0]) | byte(c[1]) << 8 | byte(c[2]) << 16 | (withAlpha ? byte(c[3]) << 24 : 0);
}

// A screen coordinate truncated toward zero, held to +-2^20 pixels, far beyond any image, so that box widths
// and walk lengths stay small; false for NaN.
inline bool pixelCoordinate(float value, int32_t& pixel)
{
    constexpr float limit = 1048576.0f;
    if (!(value == value))
        return false;
    pixel = truncate(value < -limit ? -limit : value > limit ? limit : value);
    return true;
}

} // namespace lle::ge
