// Near-plane clipping: new vertices where triangle edges cross the plane z = -w in clip space, numbered above
// the primitive's decoded vertices.
#pragma once

#include <atomic>
#include <cstdint>

#include "lle.ge.VertexArrays.h"

namespace lle::ge {

class VertexClipper {
public:
    // Handed out instead of a vertex number when clipping has used up its numbers: the triangle is dropped.
    static constexpr int64_t noVertex = -1;
    // 65534 and 65535 hold the vertices that KEEP carries over; clipping never writes there.
    static constexpr int64_t lastVertexNumber = 65533;

    // The first vertex created for the primitive is n + 1.
    void StartClipper(uint32_t n) { vertexIndex.store(int32_t(n), std::memory_order_relaxed); }

    // True when the vertex lies strictly behind the near plane; on the plane or with NaN it is not.
    static bool isBehindNearClip(uint64_t vertex)
    {
        const float* clip = decoded_positions[0][vertex];
        return -clip[3] > clip[2];
    }

    int64_t getFreeVertexIndex() { return int64_t(vertexIndex.fetch_add(1, std::memory_order_relaxed)) + 1; }
    // A number handed out, or noVertex when it lies beyond the numbers clipping may use.
    static int64_t usable(int64_t k) { return k < 0 || k > lastVertexNumber ? noVertex : k; }

    // The new vertex where edge a-b meets the near plane, or noVertex.
    int64_t ClipVertexNear(uint64_t a, uint64_t b);
    // The new vertex at a + t (b - a), projected and range-tested, or noVertex.
    int64_t ClipVertex(uint64_t a, uint64_t b, float t);

    // The last vertex number handed out.
    std::atomic<int32_t> vertexIndex{0};
};

// The vertex numbers that clipping a primitive ahead handed out, met again in the same order by a render pass
// that walks the primitive's triangles after it: the k-th crossing the pass meets is the k-th one made.
class ClippedVertexNumbers {
public:
    // last: the clipper's counter before the primitive was clipped.
    explicit ClippedVertexNumbers(int32_t last) : last(last) {}
    int64_t ClipVertexNear(uint64_t, uint64_t) { return VertexClipper::usable(++last); }

private:
    int64_t last;
};

} // namespace lle::ge
