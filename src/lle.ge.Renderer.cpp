#include "lle.ge.Renderer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <emmintrin.h>
#include <new>
#include <utility>

#include "AgPerfUtils.h"
#include "lle.ge.Core.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.Rasterizer.h"
#include "lle.ge.Texture.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.VertexClipper.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

DirtyRectangle dirty_area = {1024, 1024, 0, 0};
bool dirtyAreaShared = false;
uint8_t fast_rectangle = 0;

namespace {

// The rasterizer object is allocated like the images: one 32-byte aligned block.
constexpr size_t rasterizerSize = 32;

// The projected bounds below which a primitive is not worth handing to render threads.
constexpr float asyncMinimumExtent = 20.0f;

[[gnu::cold, gnu::noinline]] void traceAsyncDecision(bool tooSmall, float width, float height)
{
    const int w = _mm_cvttss_si32(_mm_set_ss(width)), h = _mm_cvttss_si32(_mm_set_ss(height));
    if (tooSmall)
        GE_LOG(5, "Area too small to be rendered asynchronously %dx%d", w, h);
    else
        GE_LOG(5, "Asynchronous rendering on area %dx%d", w, h);
}

// The texels a primitive can reach along one axis, from the truncated bounds of its coordinates, with one texel
// of margin on each side (the end is exclusive; the texture itself takes in the bilinear neighbour past it), or
// the whole axis when a repeating axis leaves the texture.
std::pair<int32_t, int32_t> decodeRange(int32_t min, int32_t max, bool clamped, int32_t size)
{
    // A coordinate that did not convert is INT32_MIN: the margin must not wrap it.
    if (clamped || (min >= 0 && max < size))
        return {int32_t(std::max<int64_t>(int64_t(min) - 1, INT32_MIN)),
                int32_t(std::min<int64_t>(int64_t(max) + 1, INT32_MAX))};
    return {-1, size + 1};
}

void decodeTextureRange()
{
    const int32_t minu = truncate(decoded_textures_min[0]), maxu = truncate(decoded_textures_max[0]);
    const int32_t minv = truncate(decoded_textures_min[1]), maxv = truncate(decoded_textures_max[1]);
    GE_LOG(5, "Renderer::Prepare minu=%d, maxu=%d, minv=%d, maxv=%d", minu, maxu, minv, maxv);
    const uint32_t twrap = Core::m_BD400800[CMD_TWRAP];
    const auto [uStart, uEnd] = decodeRange(minu, maxu, twrap & 0x001, texture->width);
    const auto [vStart, vEnd] = decodeRange(minv, maxv, twrap & 0x100, texture->height);
    texture->decode(uStart, vStart, uEnd, vEnd);
}

// Whether the primitive writes depth, so that the depth image's dirty rectangle grows with it.
bool writesDepth()
{
    return clear_mode.enable ? clear_mode.depth != 0 : depth_test.enable && !masking.depthMask;
}

// Render passes split a primitive by rows, each writing whole groups of four pixels, so they keep apart only when
// every group they write lies within its row of both images. Triangles write groups at multiples of four up to the
// end of the drawing area; a rectangle's pixels end at its largest vertex x, rounded, and its last group may reach
// three pixels further. A drawing area wider than the buffer (rows wrap into the next) must be drawn at once, and
// so must frame and depth images that share memory: one pass's colours would be another pass's depths.
bool passesKeepToTheirRows(uint32_t prim)
{
    const auto frame = uintptr_t(frameBuffer.pixels), depth = uintptr_t(depthBuffer.pixels);
    if (frame < depth + depthBuffer.scaledSize && depth < frame + frameBuffer.scaledSize) {
        GE_LOG(5, "Frame and depth images overlap: rendered at once");
        return false;
    }
    const int64_t areaEnd = int64_t(draw_area.x1) + screenScale;
    int64_t reach = (areaEnd + 3) & ~int64_t(3);
    if (prim == 6) {
        const float maxX = decoded_vertex_max[0] + 0.5f;
        reach = (maxX < float(areaEnd) ? int64_t(maxX) : areaEnd) + 3;
    }
    const int64_t rowEnd = std::min(frameBuffer.scaledBufferWidth, depthBuffer.scaledBufferWidth);
    if (reach <= rowEnd)
        return true;
    GE_LOG(5, "Pixel groups reach column %d of image rows of %d: rendered at once", int(reach), int(rowEnd));
    return false;
}

// Calls triangle(a, b, c) for every triangle of a triangle list (3), strip (4) or fan (5), in drawing order.
template <class Triangle>
void forEachTriangle(uint32_t prim, uint64_t n, const uint16_t* i, Triangle triangle)
{
    switch (prim) {
    case 3:
        for (uint64_t k = 2; k < n; k += 3)
            triangle(i[k - 2], i[k - 1], i[k]);
        break;
    case 4: {
        // Every triangle keeps the strip's winding: the newest index replaces the older of the other two.
        uint64_t a = i[0], b = i[1];
        for (uint64_t k = 2; k < n; ++k) {
            triangle(a, b, i[k]);
            (k & 1 ? b : a) = i[k];
        }
        break;
    }
    case 5:
        for (uint64_t k = 2; k < n; ++k)
            triangle(i[0], i[k - 1], i[k]);
        break;
    default:
        break;
    }
}

[[gnu::cold, gnu::noinline]] void traceLeftPending(uint32_t prim, uint64_t count, uint32_t rows)
{
    GE_LOG(3, "Renderer: %s count=%d left pending by the host, rows 0x%08X drawn now", prim_name[prim & 7],
           int(count), rows);
}

} // namespace

bool isNonAsyncPrimitive(unsigned int prim) { return prim <= 2; }

bool isNonAsyncRendering(unsigned int prim)
{
    if (dumpFrames || isNonAsyncPrimitive(prim))
        return true;
    const float width = decoded_vertex_max[0] - decoded_vertex_min[0];
    const float height = decoded_vertex_max[1] - decoded_vertex_min[1];
    // A NaN extent is not below the minimum.
    const bool tooSmall = width < asyncMinimumExtent || height < asyncMinimumExtent;
    if (temvo::log::ge.Enabled(5)) [[unlikely]]
        traceAsyncDecision(tooSmall, width, height);
    return tooSmall;
}

Renderer::Renderer()
{
    void* block = std::aligned_alloc(32, rasterizerSize);
    if (!block) {
        GE_LOG(2, "Cannot allocate Rasterizer object with size=%d", int(rasterizerSize));
        return;
    }
    rasterizer = new (block) Rasterizer;
}

Renderer::~Renderer()
{
    if (!rasterizer)
        return;
    rasterizer->~Rasterizer();
    std::free(rasterizer);
}

void Renderer::Render(unsigned int primitive, unsigned long long count)
{
    fast_rectangle = 0;
    clippedAhead = false;
    Prepare(primitive, count);
    dirtyAreaShared = asyncRendering && !isNonAsyncRendering(prim) && passesKeepToTheirRows(prim);
    if (dirtyAreaShared) {
        drawnRows.store(0, std::memory_order_relaxed);
        clipAhead();
        return;
    }
    Render(0xFFFFFFFFu);
    if (index_count != 0) {
        addDirtyArea();
        index_count = 0;
    }
}

void Renderer::Prepare(unsigned int primitive, unsigned long long count)
{
    if (fastClear(primitive, count)) {
        index_count = 0;
        prim = primitive;
        return;
    }
    uint32_t rewritten = primitive;
    uint64_t rewrittenCount = count;
    fastRectangle(rewritten, rewrittenCount);
    prim = rewritten;
    index_count = rewrittenCount;

    // Screen pixel (x, y) is image pixel (x, y) whatever the drawing region's start, as in emulated memory:
    // the fast clear and the images' dirty rectangles address the image the same way.
    frameBuffer.origin = frameBuffer.pixels;
    depthBuffer.origin = depthBuffer.pixels;
    frameGeneration = frameBuffer.generation;
    depthGeneration = depthBuffer.generation;
    if (texture)
        decodeTextureRange();
    dirty_area = {1024, 1024, 0, 0};
    pixelShader.PrepareFor(prim);
}

// The render passes of a primitive all walk its triangles: were each to clip them, every pass would make the new
// vertices anew and the passes together would run out of vertex numbers that the primitive drawn at once has.
// So the thread that hands the primitive over clips it once, as drawing it at once would, and the passes use
// the numbers it handed out.
void Renderer::clipAhead()
{
    clippedFrom = vertexClipper.vertexIndex.load(std::memory_order_relaxed);
    if (index_count == 0 || !isTriangle(prim) || !Rasterizer::NearClippingApplies() || !rasterizer)
        return;
    Rasterizer& r = *rasterizer;
    forEachTriangle(prim, index_count, indexed_vertices,
                    [&](uint64_t a, uint64_t b, uint64_t c) { r.ClipTriangle(a, b, c); });
    clippedAhead = true;
}

void Renderer::Render(unsigned int lineMask)
{
    GE_LOG(5, "Renderer::Render prim=%d, index_count=%d, lineMask=0x%08X", prim, int(index_count), lineMask);
    if (!rasterizer)
        return;
    // A host that lets a pending primitive outlive its images (a buffer or scale change before the render
    // threads ran) would have it drawn through stale origins.
    if (index_count != 0 && !imagesPrepared()) {
        GE_LOG(2, "Renderer::Render the buffer images changed since the primitive was prepared; nothing drawn");
        return;
    }
    if (dirtyAreaShared)
        drawnRows.fetch_or(lineMask, std::memory_order_relaxed);
    Rasterizer& r = *rasterizer;
    const uint64_t n = index_count;
    const uint16_t* i = indexed_vertices;

    AgPerfScope event(nvpaRasterizer);
    if (clippedAhead) {
        ClippedVertexNumbers numbers(clippedFrom);
        forEachTriangle(prim, n, i, [&](uint64_t a, uint64_t b, uint64_t c) {
            r.DrawClippedTriangle(a, b, c, lineMask, numbers);
        });
        return;
    }
    switch (prim) {
    case 0:
        for (uint64_t k = 0; k < n; ++k)
            r.DrawPoint(i[k]);
        break;
    case 1:
        for (uint64_t k = 1; k < n; k += 2)
            r.DrawLine(i[k - 1], i[k]);
        break;
    case 2:
        for (uint64_t k = 1; k < n; ++k)
            r.DrawLine(i[k - 1], i[k]);
        break;
    case 3:
    case 4:
    case 5:
        forEachTriangle(prim, n, i, [&](uint64_t a, uint64_t b, uint64_t c) { r.DrawTriangle(a, b, c, lineMask); });
        break;
    case 6:
        for (uint64_t k = 1; k < n; k += 2)
            r.DrawRectangle(i[k - 1], i[k], lineMask);
        break;
    default:
        break;
    }
}

void Renderer::DrawLeftPending()
{
    if (index_count == 0)
        return;
    const uint32_t rows = ~drawnRows.load(std::memory_order_relaxed);
    traceLeftPending(prim, index_count, rows);
    if (rows != 0)
        Render(rows);
    Terminate();
}

void Renderer::Terminate()
{
    if (index_count == 0)
        return;
    if (imagesPrepared())
        addDirtyArea();
    index_count = 0;
}

bool Renderer::imagesPrepared() const
{
    return frameBuffer.generation == frameGeneration && depthBuffer.generation == depthGeneration &&
           frameBuffer.pixels && depthBuffer.pixels;
}

void Renderer::addDirtyArea() const
{
    const DirtyRectangle area = dirty_area;
    frameBuffer.addDirtyArea(area.x0, area.y0, area.x1, area.y1);
    if (writesDepth())
        depthBuffer.addDirtyArea(area.x0, area.y0, area.x1, area.y1);
}

} // namespace lle::ge
