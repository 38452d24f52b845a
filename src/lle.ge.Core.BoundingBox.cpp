// BBOX: whether the screen-space box of a few vertices may reach the drawing region, for BJUMP to skip an object
// that cannot be seen.
#include <emmintrin.h>

#include "lle.ge.Core.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.VertexDecoder.h"
#include "lle.ge.VertexProjector.h"
#include "lle.ge.VertexTransformer.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

// Truncation toward zero that stays defined for NaN and out-of-range values (they give INT_MIN).
int truncate(float value) { return _mm_cvttss_si32(_mm_set_ss(value)); }

struct Bounds {
    float min[3], max[3]; // x, y and 1/w
};

Bounds screenBounds(unsigned count)
{
    const RasterizerVertex& first = rasterizer_vertices[indexed_vertices[0]];
    Bounds b{{first.x, first.y, first.rhw}, {first.x, first.y, first.rhw}};
    for (unsigned i = 1; i < count; ++i) {
        const RasterizerVertex& v = rasterizer_vertices[indexed_vertices[i]];
        GE_LOG(5, "Bounding Box vertex (%f,%f,%f,%f)", double(v.x), double(v.y), double(v.z), double(v.rhw));
        const float values[3] = {v.x, v.y, v.rhw};
        for (int k = 0; k < 3; ++k) {
            b.min[k] = values[k] < b.min[k] ? values[k] : b.min[k];
            b.max[k] = values[k] > b.max[k] ? values[k] : b.max[k];
        }
    }
    return b;
}

} // namespace

bool Core::TestBBox(unsigned int count)
{
    if (count == 0)
        return true;
    const uint64_t n = VertexDecoder::SelectAndDecode(count);
    // Nothing decoded (an undefined index format, vertices outside memory): the records are stale.
    if (n == 0) {
        GE_LOG(3, "Bounding Box of %d vertices not decoded, not visible", count);
        return false;
    }
    VertexTransformer::Select()->Transform(n);
    VertexProjector::Select()->Project(n);

    const Bounds b = screenBounds(count);
    const int x0 = truncate(b.min[0]), y0 = truncate(b.min[1]);
    const int x1 = truncate(b.max[0] + 0.999f), y1 = truncate(b.max[1] + 0.999f);
    const int s = screenScale;
    const Area& r = region_area;
    if (x1 >= r.x0 * s && y1 >= r.y0 * s && x0 <= r.x1 * s && y0 <= r.y1 * s) {
        GE_LOG(5, "Bounding Box (%d,%d)-(%d,%d) inside region area (%d,%d)-(%d,%d) with screenScale=%d", x0, y0, x1,
               y1, r.x0 * s, r.y0 * s, r.x1 * s, r.y1 * s, s);
        return true;
    }
    // Vertices behind the eye and in front of it: the projected box says nothing.
    if (b.min[2] < 0.0f && b.max[2] > 0.0f) {
        GE_LOG(5,
               "Bounding Box (%d,%d)-(%d,%d) outside region area (%d,%d)-(%d,%d) with screenScale=%d but RW crossing "
               "viewpoint %f-%f",
               x0, y0, x1, y1, r.x0 * s, r.y0 * s, r.x1 * s, r.y1 * s, s, double(b.min[2]), double(b.max[2]));
        return true;
    }
    GE_LOG(5, "Bounding Box (%d,%d)-(%d,%d) outside region area (%d,%d)-(%d,%d) with screenScale=%d", x0, y0, x1, y1,
           r.x0 * s, r.y0 * s, r.x1 * s, r.y1 * s, s);
    return false;
}

} // namespace lle::ge
