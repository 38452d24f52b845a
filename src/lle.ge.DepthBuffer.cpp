/*
 * Keeps the depth-buffer image and emulated memory in step. setDepthBuffer lays the image out
 * again only when the buffer changes. copyFromMemory refills the image, from the scaled video
 * memory at scale 2 or more and through loadUnscaled otherwise. copyToMemory writes only the dirty
 * rows back. Both copies empty the dirty rectangle, so a write-back must come after the drawing it
 * is meant to save.
 */
#include "lle.ge.DepthBuffer.h"

#include "AgPerfUtils.h"
#include "lle.ge.ScaledVram.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

void DepthBuffer::setDepthBuffer(uint32_t address, uint32_t bufferWidth, uint32_t height, uint32_t width)
{
    // The same buffer set again keeps the image and its contents, so repeated buffer commands cost
    // nothing.
    if (serves(address, bufferWidth, height, width))
        return;
    GE_LOG(5, "DepthBuffer::setDepthBuffer addr=0x%08X, bufferWidth=%d, height=%d, screenScale=%d", address,
           bufferWidth, height, screenScale);
    layOut(address, bufferWidth, height, width, bytesPerPixel, "DepthBuffer");
}

void DepthBuffer::copyFromMemory()
{
    AgPerfScope event(nvpaDepthBufferCopyFromMemory);
    if (imageScale >= 2) {
        GE_LOG(5, "DepthBuffer::copyFromMemory loading from 0x%08X with screenScale=%d", address, imageScale);
        // At scale 2 or more the image is the owned copy.
        pixels = ownedPixels;
        if (pixels && matchesScaledVram("DepthBuffer"))
            vram.loadScaledScreen16(pixels, address, int(bufferWidth), 0, int(height));
    } else {
        loadUnscaled("DepthBuffer");
    }
    resetDirtyArea();
}

void DepthBuffer::copyToMemory()
{
    AgPerfScope event(nvpaDepthBufferCopyToMemory);
    const bool dirty = clampDirtyArea();
    const auto [x0, y0, x1, y1] = dirtyArea;
    if (imageScale >= 2) {
        if (dirty && pixels && matchesScaledVram("DepthBuffer")) {
            const int s = imageScale;
            // Image rows become buffer rows, with the end rounded up: at scale 2 with dirty rows 3
            // to 7, buffer rows 1 to 4 are stored. w is the dirty width in buffer pixels.
            const int r0 = y0 / s, r1 = (y1 + s - 1) / s, w = (x1 + s - 1) / s;
            GE_LOG(5, "DepthBuffer::copyToMemory saving to 0x%08X, lines %d-%d, screenScale=%d", address, r0, r1, s);
            vram.storeScaledScreen16(pixels, address, int(bufferWidth), w, r0, r1);
        }
    } else if (pixels != ownedPixels) {
        GE_LOG(5, "DepthBuffer::copyToMemory using Unsafe memory, no need to copy");
    } else if (dirty && pixels) {
        // Whole rows, as one block.
        const uint32_t pitch = bufferWidth * bytesPerPixel, rows = uint32_t(y1 - y0);
        const uint32_t first = address + uint32_t(y0) * pitch;
        GE_LOG(5, "DepthBuffer::copyToMemory lines %d-%d, buffer 0x%08X-0x%08X", y0, y1, first, first + rows * pitch);
        writeBack(first, pixels + size_t(y0) * pitch, pitch, pitch, rows, false, "DepthBuffer");
    } else {
        GE_LOG(5, "DepthBuffer::copyToMemory nothing to write back");
    }
    resetDirtyArea();
}

} // namespace lle::ge
