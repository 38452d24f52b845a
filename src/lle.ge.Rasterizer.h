// The renderer's drawing object: stateless rasterizers of points, lines, rectangles and triangles, reading only
// global state, and the shortcuts that turn whole primitives into clears and single rectangles.
#pragma once

#include <cstdint>

namespace lle::ge {

// The bounding rectangle of what the current primitive drew, in pixels of the enlarged image; x1 and y1 are one
// past the last column and row. Render threads widen it with atomic minima and maxima.
struct DirtyRectangle {
    int32_t x0, y0, x1, y1;
};
extern DirtyRectangle dirty_area;

// Set when the fast rectangle rewrote the current primitive into one rectangle; cleared for every primitive.
extern uint8_t fast_rectangle;

// A float rectangle: (x0, y0) at the primitive's first vertex, (x1, y1) at the opposite corner, not sorted.
struct area_f32_t {
    float x0, y0, x1, y1;
};

class Rasterizer {
public:
    void DrawPoint(uint64_t vertex0);
    void DrawLine(uint64_t vertex0, uint64_t vertex1);
    void DrawRectangle(uint64_t vertex0, uint64_t vertex1, uint32_t lineMask);
    void DrawRectangle_4(uint64_t vertex0, uint64_t vertex1, uint32_t lineMask);
    void DrawTriangle(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2, uint32_t lineMask);
    void DrawTriangleNoClip(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2, uint32_t lineMask);
    // The dispatcher: one instance of DrawTriangleBlock_4$ for the triangle's invariants, or nothing.
    void DrawTriangleBlock_4(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2, uint32_t lineMask);
};

// True when the primitive is finished as a clear (or nothing of it lies in the drawing area).
bool fastClear(uint32_t prim, uint64_t count);
// Rewrites a primitive that covers one axis-aligned rectangle with one colour and depth into a single rectangle.
bool fastRectangle(uint32_t& prim, uint64_t& count);
// Whether the vertices form one axis-aligned rectangle (index 0: positions, 1: texture coordinates).
bool isRectangle(uint32_t prim, uint64_t count, area_f32_t& area, int32_t index);

} // namespace lle::ge
