// Triangle entry of the rasterizer: near-plane clipping and the discard test before the block rasterizer.
#include <atomic>

#include "lle.ge.Core.h"
#include "lle.ge.Rasterizer.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.VertexClipper.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

// Render threads read the discard bits of the vertices that clipping made on the thread that handed the
// primitive over.
bool isDiscardedRelaxed(uint64_t vertex)
{
    const std::atomic_ref<uint32_t> word(discarded_vertices[vertex >> 5]);
    return (word.load(std::memory_order_relaxed) >> (vertex & 31)) & 1;
}

[[gnu::cold, gnu::noinline]] void traceAllBehind(uint64_t v0, uint64_t v1, uint64_t v2)
{
    GE_LOG(6, "Rasterizer::DrawTriangle all vertices behind the near clip #%d, #%d, #%d", int(v0), int(v1), int(v2));
}

[[gnu::cold, gnu::noinline]] void traceDiscarded(uint64_t v0, uint64_t v1, uint64_t v2)
{
    GE_LOG(6, "Rasterizer::DrawTriangle discarded one of the vertices #%d=%d, #%d=%d, #%d=%d", int(v0),
           int(isDiscardedRelaxed(v0)), int(v1), int(isDiscardedRelaxed(v1)), int(v2), int(isDiscardedRelaxed(v2)));
}

// Near clipping of one triangle. The new vertices come from numbers.ClipVertexNear(from, to), two calls in a fixed
// order (from the vertex behind when one is, from the vertex in front when two are), which fixes their numbers and
// their last bits; each resulting triangle keeps the winding and goes to draw(a, b, c), unless one of its vertices
// got no number. When nothing is drawn (clipping ahead of render passes) the all-behind trace is left to them.
template <bool drawing, class Numbers, class Draw>
void clipNear(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2, Numbers& numbers, Draw draw)
{
    const bool behind0 = VertexClipper::isBehindNearClip(vertex0);
    const bool behind1 = VertexClipper::isBehindNearClip(vertex1);
    const bool behind2 = VertexClipper::isBehindNearClip(vertex2);
    const int behind = behind0 + behind1 + behind2;
    if (behind == 0)
        return draw(vertex0, vertex1, vertex2);
    if (behind == 3) {
        if (drawing && temvo::log::ge.Enabled(6)) [[unlikely]]
            traceAllBehind(vertex0, vertex1, vertex2);
        return;
    }

    const auto clip = [&](uint64_t from, uint64_t to) { return numbers.ClipVertexNear(from, to); };
    const auto drawNumbered = [&](int64_t a, int64_t b, int64_t c) {
        if (a != VertexClipper::noVertex && b != VertexClipper::noVertex && c != VertexClipper::noVertex)
            draw(uint64_t(a), uint64_t(b), uint64_t(c));
    };
    const int64_t v0 = int64_t(vertex0), v1 = int64_t(vertex1), v2 = int64_t(vertex2);

    if (behind == 1) {
        // The visible quadrilateral as two triangles, the second drawn first.
        if (behind0) {
            const int64_t p01 = clip(vertex0, vertex1), p02 = clip(vertex0, vertex2);
            drawNumbered(p02, p01, v2);
            drawNumbered(p01, v1, v2);
        } else if (behind1) {
            const int64_t p10 = clip(vertex1, vertex0), p12 = clip(vertex1, vertex2);
            drawNumbered(p10, p12, v2);
            drawNumbered(v0, p10, v2);
        } else {
            const int64_t p21 = clip(vertex2, vertex1), p20 = clip(vertex2, vertex0);
            drawNumbered(v0, p21, p20);
            drawNumbered(v0, v1, p21);
        }
        return;
    }

    // Two behind: each is replaced in its place by the crossing measured from the vertex in front.
    if (!behind0) {
        const int64_t p01 = clip(vertex0, vertex1), p02 = clip(vertex0, vertex2);
        drawNumbered(v0, p01, p02);
    } else if (!behind1) {
        const int64_t p10 = clip(vertex1, vertex0), p12 = clip(vertex1, vertex2);
        drawNumbered(p10, v1, p12);
    } else {
        const int64_t p20 = clip(vertex2, vertex0), p21 = clip(vertex2, vertex1);
        drawNumbered(p20, p21, v2);
    }
}

} // namespace

bool Rasterizer::NearClippingApplies() { return (Core::m_BD400800[CMD_CLE] & 1) && !bounding_box && !through_mode; }

void Rasterizer::DrawTriangle(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2, uint32_t lineMask)
{
    if (!NearClippingApplies())
        return DrawTriangleNoClip(vertex0, vertex1, vertex2, lineMask);
    clipNear<true>(vertex0, vertex1, vertex2, vertexClipper,
                   [&](uint64_t a, uint64_t b, uint64_t c) { DrawTriangleNoClip(a, b, c, lineMask); });
}

void Rasterizer::ClipTriangle(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2)
{
    clipNear<false>(vertex0, vertex1, vertex2, vertexClipper, [](uint64_t, uint64_t, uint64_t) {});
}

void Rasterizer::DrawClippedTriangle(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2, uint32_t lineMask,
                                     ClippedVertexNumbers& numbers)
{
    clipNear<true>(vertex0, vertex1, vertex2, numbers,
                   [&](uint64_t a, uint64_t b, uint64_t c) { DrawTriangleNoClip(a, b, c, lineMask); });
}

void Rasterizer::DrawTriangleNoClip(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2, uint32_t lineMask)
{
    if (isDiscardedRelaxed(vertex0) || isDiscardedRelaxed(vertex1) || isDiscardedRelaxed(vertex2)) {
        if (temvo::log::ge.Enabled(6)) [[unlikely]]
            traceDiscarded(vertex0, vertex1, vertex2);
        return;
    }
    DrawTriangleBlock_4(vertex0, vertex1, vertex2, lineMask);
}

} // namespace lle::ge
