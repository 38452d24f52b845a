// The image of the current depth buffer: one unsigned 16-bit depth per pixel.
//
// The frame buffer's twin: emulated memory itself at screen scale 1 with the host's raw memory pointer, otherwise a
// copy of its own, enlarged by the screen scale and kept in step through the scaled video memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lle.ge.BufferImage.h"

namespace lle::ge {

class DepthBuffer : public BufferImage<uint64_t> {
public:
    // Sets the image up for a buffer (width serves only when bufferWidth is 0); keeps it when nothing changed.
    void setDepthBuffer(uint32_t address, uint32_t bufferWidth, uint32_t height, uint32_t width);
    // Makes the image show emulated memory and empties the dirty rectangle.
    void copyFromMemory();
    // Writes the dirty rows of the image back to emulated memory and empties the dirty rectangle.
    void copyToMemory();
    void reset() { clear(); }

    // Where the pipelines find the depth of screen pixel (x, y): relative to origin.
    uint8_t* cursor(int x, int y) const
    {
        return origin + (ptrdiff_t(y) * scaledBufferWidth + x) * ptrdiff_t(bytesPerPixel);
    }

    static constexpr unsigned bytesPerPixel = 2;
};

} // namespace lle::ge
