// The triangle dispatcher, and what every instance of the block rasterizer shares: the setup up to the first
// block, the edge functions and the traces.
#include "lle.ge.Rasterizer.triangle.block.4.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "lle.ge.Core.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.Texture.h"
#include "lle.ge.Rasterizer.triangle.block.4.template.h"

namespace lle::ge {

namespace triangle {

namespace {

// Vertex positions, in 1/16 pixel, whose magnitude reaches this are not drawn: beyond 131072 pixels lies only
// through-mode input that no image can show, and below it the edge values of an 8x8 block fit in 32 bits.
constexpr int32_t coordinateLimit = 1 << 21;

bool isDiscardedRelaxed(uint64_t vertex)
{
    const std::atomic_ref<uint32_t> word(discarded_vertices[vertex >> 5]);
    return (word.load(std::memory_order_relaxed) >> (vertex & 31)) & 1;
}

bool inCoordinateRange(int32_t c) { return c > -coordinateLimit && c < coordinateLimit; }

[[gnu::cold, gnu::noinline]] void traceOutOfRange(uint64_t v0, uint64_t v1, uint64_t v2)
{
    GE_LOG(5, "Rasterizer::DrawTriangleBlock_4 #%d, #%d, #%d outside the coordinate range, not drawn", int(v0),
           int(v1), int(v2));
}

[[gnu::cold, gnu::noinline]] void traceTriangle(const uint64_t (&vertex)[3], const int32_t (&x)[3],
                                                const int32_t (&y)[3], int64_t crossProduct, uint32_t lineMask)
{
    const auto at = [&](int i) { return rasterizer_vertices[vertex[i]].z; };
    GE_LOG(5, "Rasterizer::DrawTriangleBlock_4 (%f,%f,%f)-(%f,%f,%f)-(%f,%f,%f) crossProduct=%f, lineMask=0x%08X",
           float(x[0]) / 16.0f, float(y[0]) / 16.0f, at(0), float(x[1]) / 16.0f, float(y[1]) / 16.0f, at(1),
           float(x[2]) / 16.0f, float(y[2]) / 16.0f, at(2), float(crossProduct) / 256.0f, lineMask);
    GE_LOG(5, "Discarded vertices %d, %d, %d", int(isDiscardedRelaxed(vertex[0])), int(isDiscardedRelaxed(vertex[1])),
           int(isDiscardedRelaxed(vertex[2])));
}

[[gnu::cold, gnu::noinline]] void traceCulling(int64_t crossProduct, int clockWise, int culled)
{
    GE_LOG(5, "Back Face Culling enabled crossProduct=%f, clockWise=%d => culled %d", float(crossProduct) / 256.0f,
           clockWise, culled);
}

} // namespace

bool setUp(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2, uint32_t lineMask, Setup& s)
{
    const uint64_t vertex[3] = {vertex0, vertex1, vertex2};
    int32_t x[3], y[3];
    bool inRange = true;
    for (int i = 0; i < 3; ++i) {
        const RasterizerVertex& r = rasterizer_vertices[vertex[i]];
        x[i] = truncate(r.x * 16.0f);
        y[i] = truncate(r.y * 16.0f);
        inRange &= inCoordinateRange(x[i]) && inCoordinateRange(y[i]);
    }
    // NaN, infinite and huge through-mode positions convert to the limit or beyond.
    if (!inRange) {
        if (temvo::log::ge.Enabled(5)) [[unlikely]]
            traceOutOfRange(vertex0, vertex1, vertex2);
        return false;
    }

    s.minX = std::max(std::min({x[0], x[1], x[2]}), draw_area.x0 * 16) >> 4;
    s.endX = std::min(std::max({x[0], x[1], x[2]}) + 15, (draw_area.x1 + screenScale) * 16) >> 4;
    s.minY = std::max(std::min({y[0], y[1], y[2]}), draw_area.y0 * 16) >> 4;
    s.endY = std::min(std::max({y[0], y[1], y[2]}) + 15, (draw_area.y1 + screenScale) * 16) >> 4;
    if (s.minY >= s.endY || s.minX >= s.endX)
        return false;

    const int64_t crossProduct =
        int64_t(x[0] - x[1]) * (y[2] - y[1]) - int64_t(x[2] - x[1]) * (y[0] - y[1]);
    if (temvo::log::ge.Enabled(5)) [[unlikely]]
        traceTriangle(vertex, x, y, crossProduct, lineMask);

    const bool negative = crossProduct < 0;
    if (Core::m_BD400800[CMD_BCE] & 1) {
        // CULL names the winding that is drawn.
        const bool clockWise = Core::m_BD400800[CMD_CULL] & 1;
        if (temvo::log::ge.Enabled(5)) [[unlikely]]
            traceCulling(crossProduct, clockWise, negative != clockWise);
        if (negative != clockWise)
            return false;
    }

    // A, B, C run counter-clockwise, which the edge functions rely on.
    const int a = negative ? 2 : 0, c = negative ? 0 : 2;
    s.A = vertex[a], s.B = vertex1, s.C = vertex[c];
    s.a = &rasterizer_vertices[s.A], s.b = &rasterizer_vertices[s.B], s.c = &rasterizer_vertices[s.C];
    s.xA = x[a], s.yA = y[a], s.xB = x[1], s.yB = y[1], s.xC = x[c], s.yC = y[c];

    widenDirtyArea(s.minX, s.minY, s.endX, s.endY);
    // No sample passes all three edge tests of a degenerate triangle: its block walk would only cost time, up to
    // the whole drawing area for each of the thousands of triangles one KEEP can carry.
    return crossProduct != 0;
}

Edges::Edges(const Setup& s)
{
    const int32_t px[3] = {s.xA, s.xB, s.xC}, py[3] = {s.yA, s.yB, s.yC};
    // Lanes 1 and 3, and lanes 2 and 3: a step s in each lane gives 0, s, 2s, 3s.
    const __m128i odd = _mm_setr_epi32(0, -1, 0, -1), upper = _mm_setr_epi32(0, 0, -1, -1);
    for (int e = 0; e < 3; ++e) {
        const int next = e == 2 ? 0 : e + 1;
        dy[e] = py[e] - py[next];
        dx[e] = px[e] - px[next];
        // Samples on a left edge (running down) or a top edge (running right to left) are inside.
        const bool bias = dy[e] < 0 || (dy[e] == 0 && dx[e] > 0);
        c[e] = int64_t(dy[e]) * px[e] - int64_t(dx[e]) * py[e] + bias;
        best[e] = (int64_t(std::max(dx[e], 0)) - std::min(dy[e], 0)) * 7 * 16;
        span[e] = (std::abs(int64_t(dy[e])) + std::abs(int64_t(dx[e]))) * 7 * 16;
        blockStep[e] = int64_t(dy[e]) * 128;
        blockRowStep[e] = int64_t(dx[e]) * 128;
        const __m128i step = _mm_set1_epi32(16 * dy[e]);
        laneOffsets[e] = _mm_add_epi32(_mm_and_si128(step, odd), _mm_and_si128(_mm_slli_epi32(step, 1), upper));
        groupStep[e] = _mm_slli_epi32(step, 2);
        rowStep[e] = _mm_set1_epi32(16 * dx[e]);
    }
}

void drawOutsideIn(PixelShaderState_4* records, PixelShaderState_4* end, int32_t by)
{
    // The records are in row order: where each row of the block starts, and the end.
    PixelShaderState_4* starts[9];
    int row = 0;
    for (PixelShaderState_4* group = records; group != end; ++group)
        while (row <= group->y - by)
            starts[row++] = group;
    while (row <= 8)
        starts[row++] = end;
    for (int i : {0, 7, 1, 6, 2, 5, 3, 4})
        for (PixelShaderState_4* group = starts[i]; group != starts[i + 1]; ++group)
            pixelShader.Process_4(*group);
}

void traceSkippedBlockRows(int32_t by, uint32_t lineMask)
{
    GE_LOG(5, "Rasterizer::DrawTriangleBlock_4 skipped block rows [%d-%d] from lineMask 0x%08X", by, by + 7,
           lineMask);
}

void traceBlock(const Edges& edges, int32_t bx, int32_t by)
{
    // Per edge, four bits per corner: top-left in bits 12-15 down to bottom-right in bits 0-3.
    const auto corners = [&](int e) {
        const auto inside = [&](int32_t x, int32_t y, int bits) { return edges.exactAt(e, x, y) > 0 ? bits : 0; };
        return inside(bx, by, 0xF000) | inside(bx + 7, by, 0x0F00) | inside(bx, by + 7, 0x00F0) |
               inside(bx + 7, by + 7, 0x000F);
    };
    GE_LOG(6, "Rasterizer::DrawTriangleBlock_4 Start %dx%d Block (%d,%d) a=0x%04X, b=0x%04X, c=0x%04X", 8, 8, bx, by,
           corners(0), corners(1), corners(2));
}

void traceDepthTest(int32_t x, int32_t y, __m128i depths, const uint8_t* depthCursor, int pass)
{
    // Four bits per pixel, pixel 0 in bits 0-3.
    int result = 0;
    for (int k = 0; k < 4; ++k)
        result |= (pass >> k & 1) * (0xF << 4 * k);
    uint16_t z[8], stored[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(z), depths);
    std::memcpy(stored, depthCursor, sizeof stored);
    GE_LOG(6, "QuickDepthTest_4$ (%d,%d) result=0x%04X, zs=0x%04X 0x%04X 0x%04X 0x%04X, zd=0x%04X 0x%04X 0x%04X 0x%04X",
           x, y, result, z[0], z[1], z[2], z[3], stored[0], stored[1], stored[2], stored[3]);
}

} // namespace triangle

namespace {

bool colorsEqual(const float (&a)[4], const float (&b)[4], const float (&c)[4])
{
    // Float comparisons: a NaN channel makes the colour vary.
    const __m128 va = _mm_load_ps(a);
    const __m128 same = _mm_and_ps(_mm_cmpeq_ps(va, _mm_load_ps(b)), _mm_cmpeq_ps(va, _mm_load_ps(c)));
    return _mm_movemask_ps(same) == 0xF;
}

[[gnu::cold, gnu::noinline]] void traceInvariants(bool sameCp, bool sameCs, bool sameZ)
{
    GE_LOG(5, "checkVertexInvariants sameCp=%d, sameCs=%d, sameZ=%d", int(sameCp), int(sameCs), int(sameZ));
}

} // namespace

const TriangleBlockTable& triangleBlockFamily(bool sameCp, bool sameCs, bool sameZ)
{
    static const TriangleBlockTable* const families[2][2][2] = {
        {{&triangleBlockTable<false, false, false>(), &triangleBlockTable<false, false, true>()},
         {&triangleBlockTable<false, true, false>(), &triangleBlockTable<false, true, true>()}},
        {{&triangleBlockTable<true, false, false>(), &triangleBlockTable<true, false, true>()},
         {&triangleBlockTable<true, true, false>(), &triangleBlockTable<true, true, true>()}},
    };
    return *families[sameCp][sameCs][sameZ];
}

void Rasterizer::CheckVertexInvariants(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2, bool& sameCp,
                                       bool& sameCs, bool& sameZ)
{
    const RasterizerVertex &v0 = rasterizer_vertices[vertex0], &v1 = rasterizer_vertices[vertex1],
                           &v2 = rasterizer_vertices[vertex2];
    sameZ = v0.z == v1.z && v0.z == v2.z;
    // Nothing reads the depth: no test, no clear, and the full range leaves nothing to reject.
    if (!clear_mode.enable && !depth_test.enable && depth_range.min == 0 && depth_range.max == 0xFFFF)
        sameZ = true;

    sameCp = true;
    sameCs = true;
    if (Core::m_BD400800[CMD_SHADE] & 1) {
        const bool lit = lighting.enable && !through_mode && !clear_mode.enable;
        if (lit && lighting.lightMode == 1) {
            sameCp = colorsEqual(v0.primary, v1.primary, v2.primary);
            sameCs = colorsEqual(v0.secondary, v1.secondary, v2.secondary);
        } else if (vertex_type.ct != 0 || lit) {
            sameCp = colorsEqual(v0.primary, v1.primary, v2.primary);
        }
    }
    if (temvo::log::ge.Enabled(5)) [[unlikely]]
        traceInvariants(sameCp, sameCs, sameZ);
}

void Rasterizer::DrawTriangleBlock_4(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2, uint32_t lineMask)
{
    // The instances test depth themselves unless the stencil test (which must see depth failures) or clear mode
    // takes over.
    Ztest ztest = ZTST_ALWAYS;
    if (depth_test.enable && !stencil_test.enable && !clear_mode.enable) {
        ztest = depth_test.function;
        if (ztest == ZTST_NEVER)
            return;
    }
    bool sameCp, sameCs, sameZ;
    CheckVertexInvariants(vertex0, vertex1, vertex2, sameCp, sameCs, sameZ);
    const bool useFog = fog.enable && !clear_mode.enable;
    // A pipeline that could not be prepared has nothing to draw with.
    if (ztest > ZTST_GEQUAL || !pixelShader.pipeline_4)
        return;

    const bool textured = texture != nullptr;
    const TriangleBlock draw = triangleBlockFamily(sameCp, sameCs, sameZ)[triangleBlockIndex(useFog, textured, ztest)];
    (this->*draw)(vertex0, vertex1, vertex2, lineMask);
}

} // namespace lle::ge
