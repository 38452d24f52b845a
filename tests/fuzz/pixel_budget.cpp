// The pixels drawn are counted where the command processor hands each primitive to the renderer (linked with
// --wrap=_ZN3lle2ge8Renderer6RenderEjy): there the vertices are on the screen and the drawing area is set, and
// every way of drawing (at once, by render threads, the fast clear) comes through with the same primitive. The
// pixels loaded are counted as the images load (--wrap of FrameBuffer::copyFromMemory and
// DepthBuffer::copyFromMemory).
#include "pixel_budget.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>

#include "fuzz_host.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.Renderer.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.h"

namespace {

uint64_t drawn = 0, loaded = 0;

enum class Shape { point, line, area };

// The pixels of the vertices' screen box within the drawing area, as a shape of that box: a point one enlarged
// pixel, a line as long as the box's longer side, anything else the box. A vertex with no place on the screen
// (behind the eye, not a number) gives the whole area.
FUZZ_UNINSTRUMENTED uint64_t pixels(Shape shape, std::initializer_list<uint64_t> vertices)
{
    using namespace lle::ge;
    const double scale = screenScale;
    const double left = draw_area.x0, top = draw_area.y0;
    const double right = draw_area.x1 + scale, bottom = draw_area.y1 + scale;
    double x0 = right, y0 = bottom, x1 = left, y1 = top;
    for (uint64_t v : vertices) {
        const RasterizerVertex& r = rasterizer_vertices[v];
        if (!(r.rhw > 0.0f) || !std::isfinite(r.x) || !std::isfinite(r.y)) {
            x0 = left, y0 = top, x1 = right, y1 = bottom;
            break;
        }
        x0 = std::min(x0, double(r.x)), y0 = std::min(y0, double(r.y));
        x1 = std::max(x1, double(r.x) + 1.0), y1 = std::max(y1, double(r.y) + 1.0);
    }
    const double width = std::max(0.0, std::min(x1, right) - std::max(x0, left));
    const double height = std::max(0.0, std::min(y1, bottom) - std::max(y0, top));
    switch (shape) {
    case Shape::point:
        return width > 0.0 && height > 0.0 ? uint64_t(scale * scale) : 0;
    case Shape::line:
        return uint64_t(std::max(width, height) * scale);
    default:
        return uint64_t(width * height);
    }
}

// Counts the pixels one primitive may cover; false, with the budget spent, when they do not fit in what is left.
FUZZ_UNINSTRUMENTED bool fits(Shape shape, std::initializer_list<uint64_t> vertices)
{
    const uint64_t covered = pixels(shape, vertices);
    if (covered > pixelBudget::drawnBound - drawn) {
        drawn = pixelBudget::drawnBound;
        return false;
    }
    drawn += covered;
    return true;
}

// Counts what the primitives of a list of count indices may cover, taken as the renderer takes them: each step
// indices on, a primitive ends. The first that does not fit is left out with those after it; returns the indices
// of the primitives counted, which are all that is drawn.
FUZZ_UNINSTRUMENTED uint64_t countPixels(uint32_t primitive, uint64_t count)
{
    using namespace lle::ge;
    const uint16_t* i = indexed_vertices;
    switch (primitive) {
    case PRIM_POINTS:
        for (uint64_t k = 0; k < count; ++k)
            if (!fits(Shape::point, {i[k]}))
                return k;
        break;
    case PRIM_LINES:
    case PRIM_LINE_STRIP: {
        const uint64_t step = primitive == PRIM_LINES ? 2 : 1;
        for (uint64_t k = 1; k < count; k += step)
            if (!fits(Shape::line, {i[k - 1], i[k]}))
                return k + 1 - step;
        break;
    }
    case PRIM_TRIANGLES:
    case PRIM_TRIANGLE_STRIP: {
        const uint64_t step = primitive == PRIM_TRIANGLES ? 3 : 1;
        for (uint64_t k = 2; k < count; k += step)
            if (!fits(Shape::area, {i[k - 2], i[k - 1], i[k]}))
                return k + 1 - step;
        break;
    }
    case PRIM_TRIANGLE_FAN:
        for (uint64_t k = 2; k < count; ++k)
            if (!fits(Shape::area, {i[0], i[k - 1], i[k]}))
                return k;
        break;
    case PRIM_RECTANGLES:
        for (uint64_t k = 1; k < count; k += 2)
            if (!fits(Shape::area, {i[k - 1], i[k]}))
                return k - 1;
        break;
    default:
        break;
    }
    return count;
}

// Counts the pixels an image just loaded filled: none where it is emulated memory itself.
template <class Image>
void countLoad(const Image& image)
{
    if (image.pixels && image.pixels == image.ownedPixels)
        loaded += uint64_t(image.scaledBufferWidth) * image.scaledHeight;
}

} // namespace

extern "C" void __real__ZN3lle2ge8Renderer6RenderEjy(lle::ge::Renderer* renderer, unsigned primitive,
                                                      unsigned long long count);

// Renderer::Render(primitive, count), counted first: once the pixels drawn reach their bound, a drawing command of a
// host call draws nothing either.
extern "C" void __wrap__ZN3lle2ge8Renderer6RenderEjy(lle::ge::Renderer* renderer, unsigned primitive,
                                                      unsigned long long count)
{
    // The count goes on as it came unless primitives were left out: a count past the index list is the library's
    // to refuse.
    const uint64_t listed = std::min<uint64_t>(count, std::size(lle::ge::indexed_vertices));
    const uint64_t kept = countPixels(primitive, listed);
    __real__ZN3lle2ge8Renderer6RenderEjy(renderer, primitive, kept < listed ? kept : count);
}

extern "C" void __real__ZN3lle2ge11FrameBuffer14copyFromMemoryEv(lle::ge::FrameBuffer* image);

// FrameBuffer::copyFromMemory(), then counted; the depth buffer's alike.
extern "C" void __wrap__ZN3lle2ge11FrameBuffer14copyFromMemoryEv(lle::ge::FrameBuffer* image)
{
    __real__ZN3lle2ge11FrameBuffer14copyFromMemoryEv(image);
    countLoad(*image);
}

extern "C" void __real__ZN3lle2ge11DepthBuffer14copyFromMemoryEv(lle::ge::DepthBuffer* image);

extern "C" void __wrap__ZN3lle2ge11DepthBuffer14copyFromMemoryEv(lle::ge::DepthBuffer* image)
{
    __real__ZN3lle2ge11DepthBuffer14copyFromMemoryEv(image);
    countLoad(*image);
}

namespace pixelBudget {

void start() { drawn = loaded = 0; }

bool spent() { return drawn >= drawnBound || loaded >= loadedBound; }

} // namespace pixelBudget
