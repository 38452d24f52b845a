/*
 * Keeps the frame-buffer image and emulated memory in step. setFrameBuffer lays the image out
 * again when the buffer or its pixel format changes. copyFromMemory loads the image, through the
 * scaled video memory at scale 2 or more. copyToMemory writes back only the dirty area.
 * addDirtyArea turns an emulated byte range written straight into the image into dirty pixels, so
 * that the next write-back includes them. is32bit follows the pixel format and gives the 4 or 2
 * bytes per pixel behind every offset here.
 */
#include "lle.ge.FrameBuffer.h"

#include <algorithm>
#include <limits>

#include "AgPerfUtils.h"
#include "lle.ge.ScaledVram.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

void FrameBuffer::setFrameBuffer(uint32_t address, uint32_t bufferWidth, uint32_t height, uint32_t width,
                                 int pixelFormat)
{
    // A new pixel format alone also forces a new layout, because it changes the bytes per pixel.
    if (serves(address, bufferWidth, height, width) && Fpf(pixelFormat) == this->pixelFormat)
        return;
    GE_LOG(5, "FrameBuffer::setFrameBuffer addr=0x%08X, bufferWidth=%d, height=%d, pixelFormat=%d, screenScale=%d",
           address, bufferWidth, height, pixelFormat, screenScale);
    this->pixelFormat = Fpf(pixelFormat);
    // This must be set before layOut, which takes its bytes per pixel from is32bit.
    is32bit = this->pixelFormat == FPF_8888;
    layOut(address, bufferWidth, height, width, bytesPerPixel(), "FrameBuffer");
}

void FrameBuffer::copyFromMemory()
{
    AgPerfScope event(nvpaFrameBufferCopyFromMemory);
    if (imageScale >= 2) {
        GE_LOG(5, "FrameBuffer::copyFromMemory loading from 0x%08X with screenScale=%d", address, imageScale);
        pixels = ownedPixels;
        if (pixels && matchesScaledVram("FrameBuffer")) {
            if (is32bit)
                vram.loadScaledScreen32(pixels, address, int(bufferWidth), 0, int(height));
            else
                vram.loadScaledScreen16(pixels, address, int(bufferWidth), 0, int(height));
        }
    } else {
        GE_LOG(5, "FrameBuffer::copyFromMemory loading from 0x%08X", address);
        loadUnscaled("FrameBuffer");
    }
    resetDirtyArea();
}

void FrameBuffer::copyToMemory()
{
    AgPerfScope event(nvpaFrameBufferCopyToMemory);
    const bool dirty = clampDirtyArea();
    const auto [x0, y0, x1, y1] = dirtyArea;
    if (imageScale >= 2) {
        if (dirty && pixels && matchesScaledVram("FrameBuffer")) {
            // Whole enlarged pixels from column 0: x0 is not used.
            const int s = imageScale;
            // Rows are rounded outward and columns run from 0 to w: at scale 3 with x1 = 10 and
            // dirty rows 4 to 8, w is 4 and buffer rows 1 to 3 are stored.
            const int r0 = y0 / s, r1 = (y1 + s - 1) / s, w = (x1 + s - 1) / s;
            GE_LOG(5, "FrameBuffer::copyToMemory saving to 0x%08X, area (%d,%d)-(%d,%d), screenScale=%d", address, 0,
                   r0, w, r1, s);
            if (is32bit)
                vram.storeScaledScreen32(pixels, address, int(bufferWidth), w, r0, r1);
            else
                vram.storeScaledScreen16(pixels, address, int(bufferWidth), w, r0, r1);
        }
    } else if (pixels != ownedPixels) {
        GE_LOG(5, "FrameBuffer::copyToMemory using Unsafe memory, no need to copy");
    } else if (dirty && pixels) {
        // Columns 0 to x1 - 1 of the dirty rows, in one area write.
        const uint32_t pitch = bufferWidth * bytesPerPixel(), rowBytes = uint32_t(x1) * bytesPerPixel();
        const uint32_t rows = uint32_t(y1 - y0), first = address + uint32_t(y0) * pitch;
        GE_LOG(5, "FrameBuffer::copyToMemory area (%d,%d)-(%d,%d), buffer 0x%08X-0x%08X", 0, y0, x1, y1, first,
               first + rows * pitch);
        writeBack(first, pixels + size_t(y0) * pitch, pitch, rowBytes, rows, true, "FrameBuffer");
    } else {
        GE_LOG(5, "FrameBuffer::copyToMemory nothing to write back");
    }
    resetDirtyArea();
}

void FrameBuffer::addDirtyArea(uint32_t address, uint64_t length)
{
    // Without a row length the range has no place in the image.
    if (bufferWidth == 0)
        return;
    const uint32_t offset = address - this->address;
    const uint32_t bytes = uint32_t(length);
    // Bytes become pixels, with the length rounded up to whole pixels: at 16 bits, offset 6 and
    // length 5 give first pixel 3 and a count of 3.
    const uint64_t first = is32bit ? offset >> 2 : offset >> 1;
    const uint64_t count = is32bit ? (uint64_t(bytes) + 3) >> 2 : (uint64_t(bytes) + 1) >> 1;
    const int y = int(first / bufferWidth), x = int(first % bufferWidth);
    // A range inside one row marks only its columns. At bufferWidth 512 a range from x 510 with
    // count 3 spills over, so whole rows from y up to the row holding first + count are marked.
    if (x + count <= bufferWidth) {
        addDirtyArea(x, y, int(x + count), y + 1);
    } else {
        const uint64_t end = (first + count) / bufferWidth + 1;
        // The clamp keeps a huge length from overflowing the int row bound.
        addDirtyArea(0, y, int(bufferWidth), int(std::min<uint64_t>(end, std::numeric_limits<int>::max())));
    }
}

void FrameBuffer::reset()
{
    clear();
    // These values match the member defaults: 32-bit 8888.
    pixelFormat = FPF_8888;
    is32bit = 1;
}

} // namespace lle::ge
