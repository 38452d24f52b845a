// The fast clear: a clear-mode primitive that covers one rectangle with one colour and depth is filled straight
// into the images, row by row, without the pixel pipeline.
#include <algorithm>
#include <cstddef>
#include <cwchar>

#include "AgPerfUtils.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.Rasterizer.h"
#include "lle.ge.State.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

static_assert(sizeof(wchar_t) == 4, "the 32-bit fills go through wmemset");

struct Box {
    int32_t x0, y0, x1, y1;
};

// The library's fastest stores of one 32-bit pattern.
void fillSolid(uint32_t* pixels, size_t n, uint32_t value)
{
    std::wmemset(reinterpret_cast<wchar_t*>(pixels), wchar_t(value), n);
}

void fillSolid(uint16_t* pixels, size_t n, uint16_t value)
{
    if (n != 0 && (reinterpret_cast<uintptr_t>(pixels) & 2) != 0) {
        *pixels++ = value;
        --n;
    }
    fillSolid(reinterpret_cast<uint32_t*>(pixels), n / 2, value * 0x10001u);
    if (n & 1)
        pixels[n - 1] = value;
}

template <typename Pixel>
void fillMasked(Pixel* pixels, size_t n, Pixel keep, Pixel set)
{
    for (size_t i = 0; i < n; ++i)
        pixels[i] = Pixel((pixels[i] & keep) | set);
}

// Calls fill(first, n) for the span of every row of the box in an image of width pixels a row and rows rows.
// Image pixel (x, y) lies at y x width + x, so a box wider than the buffer runs on into the next row, as the
// rasterizers draw it; what would lie past the image's last pixel is cut off.
template <typename Pixel, typename Fill>
void forEachSpan(uint8_t* image, uint32_t width, uint32_t rows, const Box& box, Fill fill)
{
    Pixel* const pixels = reinterpret_cast<Pixel*>(image);
    const int64_t end = int64_t(width) * rows;
    const int64_t x0 = std::max(box.x0, 0), y0 = std::max(box.y0, 0);
    if (x0 == 0 && box.x1 == int64_t(width)) {  // whole rows: one span
        const int64_t start = y0 * width, stop = std::min(int64_t(box.y1) * width, end);
        if (start < stop)
            fill(pixels + start, size_t(stop - start));
        return;
    }
    for (int64_t y = y0; y < box.y1; ++y) {
        const int64_t start = y * width + x0, stop = std::min(y * width + box.x1, end);
        if (start >= end)
            break;
        if (start < stop)
            fill(pixels + start, size_t(stop - start));
    }
}

template <typename Pixel>
void clearFrame(uint32_t pixel, bool color, bool stencil, const Box& box)
{
    FrameBuffer& image = frameBuffer;
    if (color && stencil) {
        forEachSpan<Pixel>(image.pixels, image.scaledBufferWidth, image.scaledHeight, box,
                           [value = Pixel(pixel)](Pixel* p, size_t n) { fillSolid(p, n, value); });
        return;
    }
    const Pixel colorBits = Pixel(image.getTexelColor(0x00FFFFFF));
    const Pixel stencilBits = Pixel(image.getTexelColor(0xFF000000));
    const Pixel keep = color ? stencilBits : colorBits;
    const Pixel set = Pixel(pixel & (color ? colorBits : stencilBits));
    forEachSpan<Pixel>(image.pixels, image.scaledBufferWidth, image.scaledHeight, box,
                       [keep, set](Pixel* p, size_t n) { fillMasked(p, n, keep, set); });
}

void clearDepth(uint16_t depth, const Box& box)
{
    forEachSpan<uint16_t>(depthBuffer.pixels, depthBuffer.scaledBufferWidth, depthBuffer.scaledHeight, box,
                          [depth](uint16_t* p, size_t n) { fillSolid(p, n, depth); });
}

} // namespace

bool fastClear(uint32_t prim, uint64_t count)
{
    if (!clear_mode.enable || !verticesInDrawingOrder())
        return false;
    area_f32_t area;
    if (!isRectangle(prim, count, area, 0) || !ascending(area))
        return false;
    const bool colorOrStencil = clear_mode.color || clear_mode.stencil;
    uint32_t color = 0;
    if (colorOrStencil && !haveVerticesSameColor(prim, count, color))
        return false;
    uint16_t depth = 0;
    if (clear_mode.depth && !haveVerticesSameDepth(prim, count, depth))
        return false;

    // The corners are ordered numbers here; infinities are held to the coordinate limit.
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    pixelCoordinate(area.x0, left), pixelCoordinate(area.y0, top);
    pixelCoordinate(area.x1, right), pixelCoordinate(area.y1, bottom);
    Box box;
    box.x0 = std::max(left, draw_area.x0);
    box.x1 = std::min(draw_area.x1 + screenScale, right);
    if (box.x0 >= box.x1)
        return true;
    box.y0 = std::max(top, draw_area.y0);
    box.y1 = std::min(draw_area.y1 + screenScale, bottom);
    if (box.y1 <= box.y0)
        return true;

    const uint32_t pixel = frameBuffer.getTexelColor(color);
    GE_LOG(5, "fastClear count=%d, color=0x%08X, depth=0x%04X (%d,%d)-(%d,%d)", int(count), pixel, unsigned(depth),
           box.x0, box.y0, box.x1, box.y1);
    AgPerfScope event(nvpaFastClear);
    if (colorOrStencil) {
        if (frameBuffer.is32bit)
            clearFrame<uint32_t>(pixel, clear_mode.color, clear_mode.stencil, box);
        else
            clearFrame<uint16_t>(pixel, clear_mode.color, clear_mode.stencil, box);
        frameBuffer.addDirtyArea(box.x0, box.y0, box.x1, box.y1);
    }
    if (clear_mode.depth) {
        if (colorOrStencil && frameBuffer.address == depthBuffer.address) {
            GE_LOG(5, "Frame buffer and depth buffer at the same address 0x%08X, skipping the depth buffer clearing",
                   frameBuffer.address);
        } else {
            clearDepth(depth, box);
            depthBuffer.addDirtyArea(box.x0, box.y0, box.x1, box.y1);
        }
    }
    return true;
}

} // namespace lle::ge
