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

// Render threads set the discard bits of the vertices they clip while others read them.
bool isDiscardedRelaxed(uint64_t vertex)
{
    const std::atomic_ref<uint32_t> word(discarded_vertices[vertex >> 5]);
    return (word.load(std::memory_order_relaxed) >> (vertex & 31)) & 1;
}

bool nearClippingApplies() { return (Core::m_BD400800[CMD_CLE] & 1) && !bounding_box && !through_mode; }

[[gnu::cold, gnu::noinline]] void traceAllBehind(uint64_t v0, uint64_t v1, uint64_t v2)
{
    GE_LOG(6, "Rasterizer::DrawTriangle all vertices behind the near clip #%d, #%d, #%d", int(v0), int(v1), int(v2));
}

[[gnu::cold, gnu::noinline]] void traceDiscarded(uint64_t v0, uint64_t v1, uint64_t v2)
{
    GE_LOG(6, "Rasterizer::DrawTriangle discarded one of the vertices #%d=%d, #%d=%d, #%d=%d", int(v0),
           int(isDiscardedRelaxed(v0)), int(v1), int(isDiscardedRelaxed(v1)), int(v2), int(isDiscardedRelaxed(v2)));
}

} // namespace

void Rasterizer::DrawTriangle(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2, uint32_t lineMask)
{
    if (!nearClippingApplies())
        return DrawTriangleNoClip(vertex0, vertex1, vertex2, lineMask);

    const bool behind0 = VertexClipper::isBehindNearClip(vertex0);
    const bool behind1 = VertexClipper::isBehindNearClip(vertex1);
    const bool behind2 = VertexClipper::isBehindNearClip(vertex2);
    const int behind = behind0 + behind1 + behind2;
    if (behind == 0)
        return DrawTriangleNoClip(vertex0, vertex1, vertex2, lineMask);
    if (behind == 3) {
        if (temvo::log::ge.Enabled(6)) [[unlikely]]
            traceAllBehind(vertex0, vertex1, vertex2);
        return;
    }

    // New vertices are interpolated from their first argument, so the order of the calls and of the arguments
    // fixes their numbers and their last bits. A vertex the clipper could not number drops its triangles.
    const auto clip = [](uint64_t from, uint64_t to) { return vertexClipper.ClipVertexNear(from, to); };
    const auto draw = [&](int64_t a, int64_t b, int64_t c) {
        if (a != VertexClipper::noVertex && b != VertexClipper::noVertex && c != VertexClipper::noVertex)
            DrawTriangleNoClip(uint64_t(a), uint64_t(b), uint64_t(c), lineMask);
    };
    const int64_t v0 = int64_t(vertex0), v1 = int64_t(vertex1), v2 = int64_t(vertex2);

    if (behind == 1) {
        // The visible quadrilateral as two triangles, the second drawn first; both keep the winding.
        if (behind0) {
            const int64_t p01 = clip(vertex0, vertex1), p02 = clip(vertex0, vertex2);
            draw(p02, p01, v2);
            draw(p01, v1, v2);
        } else if (behind1) {
            const int64_t p10 = clip(vertex1, vertex0), p12 = clip(vertex1, vertex2);
            draw(p10, p12, v2);
            draw(v0, p10, v2);
        } else {
            const int64_t p21 = clip(vertex2, vertex1), p20 = clip(vertex2, vertex0);
            draw(v0, p21, p20);
            draw(v0, v1, p21);
        }
        return;
    }

    // Two behind: each is replaced in its place by the crossing measured from the vertex in front.
    if (!behind0) {
        const int64_t p01 = clip(vertex0, vertex1), p02 = clip(vertex0, vertex2);
        draw(v0, p01, p02);
    } else if (!behind1) {
        const int64_t p10 = clip(vertex1, vertex0), p12 = clip(vertex1, vertex2);
        draw(p10, v1, p12);
    } else {
        const int64_t p20 = clip(vertex2, vertex0), p21 = clip(vertex2, vertex1);
        draw(p20, p21, v2);
    }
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
