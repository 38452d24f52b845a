// The image of the current frame buffer, in the buffer's GE pixel format.
//
// At screen scale 1 with the host's raw memory pointer the image is emulated memory itself; otherwise it is a copy
// of its own, enlarged by the screen scale in both directions and kept in step through the scaled video memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lle.ge.BufferImage.h"
#include "lle.ge.TextureFormat.h"

namespace lle::ge {

class FrameBuffer : public BufferImage<uint32_t> {
public:
    // Sets the image up for a buffer (width serves only when bufferWidth is 0); keeps it when nothing changed.
    void setFrameBuffer(uint32_t address, uint32_t bufferWidth, uint32_t height, uint32_t width, int pixelFormat);
    // Makes the image show emulated memory and empties the dirty rectangle.
    void copyFromMemory();
    // Writes the dirty rows of the image back to emulated memory and empties the dirty rectangle.
    void copyToMemory();
    using BufferImage::addDirtyArea;
    // Widens the dirty rectangle by the pixels of an emulated byte range (block transfers at scale 1).
    void addDirtyArea(uint32_t address, uint64_t length);
    void reset();

    // Pixel (x, y) relative to origin, as stored.
    uint32_t getTexel(int x, int y) const
    {
        const uint8_t* pixel = origin + pixelOffset(x, y);
        return is32bit ? load<uint32_t>(pixel) : load<uint16_t>(pixel);
    }
    // Stores a raw pixel; positions outside the image size are ignored.
    void setTexel(int x, int y, uint32_t value)
    {
        if (x < 0 || uint32_t(x) >= scaledBufferWidth || y < 0 || uint32_t(y) >= scaledHeight)
            return;
        uint8_t* pixel = origin + pixelOffset(x, y);
        if (is32bit)
            std::memcpy(pixel, &value, 4);
        else
            std::memcpy(pixel, &value, 2); // the low half: x86-64 is little-endian
    }
    // Where the pipelines find screen pixel (x, y): relative to origin.
    uint8_t* cursor(int x, int y) const { return origin + pixelOffset(x, y); }
    uint32_t getTexel8888(int x, int y) const { return expandColor(pixelFormat, getTexel(x, y)); }
    uint32_t getTexelColor(uint32_t color) const { return packColor(pixelFormat, color); }
    void setTexel8888(int x, int y, uint32_t color) { setTexel(x, y, getTexelColor(color)); }

    Fpf pixelFormat = FPF_8888;
    uint8_t is32bit = 1;

private:
    unsigned bytesPerPixel() const { return is32bit ? 4 : 2; }
    ptrdiff_t pixelOffset(int x, int y) const
    {
        return (ptrdiff_t(y) * scaledBufferWidth + x) * ptrdiff_t(bytesPerPixel());
    }
    template <typename T>
    static T load(const uint8_t* p)
    {
        T value;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
};

} // namespace lle::ge
