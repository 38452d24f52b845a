#include "lle.ge.BufferImage.h"

#include <cstring>
#include <limits>

#include "lle.ge.LargeBlock.h"
#include "lle.ge.ScaledVram.h"
#include "lle.ge.h"
#include "temvo.NativeCallbacks.h"
#include "temvo.log.h"

namespace lle::ge {

template <typename Size>
bool BufferImage<Size>::serves(uint32_t address, uint32_t bufferWidth, uint32_t height, uint32_t width) const
{
    // An image whose allocation failed is tried again.
    return ownedPixels && this->address == address && this->bufferWidth == bufferWidth && this->height == height &&
           (bufferWidth != 0 || this->width == width) && imageScale == screenScale;
}

template <typename Size>
void BufferImage<Size>::layOut(uint32_t address, uint32_t bufferWidth, uint32_t height, uint32_t width,
                               unsigned bytesPerPixel, const char* name)
{
    const uint32_t scale = uint32_t(screenScale);
    this->address = address;
    this->bufferWidth = bufferWidth;
    this->height = height;
    this->width = width;
    scaledBufferWidth = bufferWidth * scale;
    scaledHeight = height * scale;
    imageScale = screenScale;

    const uint64_t bytes = uint64_t(bufferWidth ? bufferWidth : width) * height * bytesPerPixel;
    const uint64_t scaledBytes = bytes * scale * scale;
    size = Size(bytes);
    scaledSize = Size(scaledBytes);

    releaseImage();
    // Sizes beyond 32 bits cannot be read or written through the host in one piece; no buffer comes near that.
    if (scaledBytes > std::numeric_limits<uint32_t>::max()) {
        GE_LOG(2, "Cannot allocate %s image with size=%llu", name, (unsigned long long)scaledBytes);
        return;
    }
    // Loading may leave parts of a new image unfilled (a buffer width of 0, rows past video memory), and the
    // pipelines read what they draw over: it starts blank, as every large block does.
    auto* block = static_cast<uint8_t*>(LargeBlock::allocate(padding + scaledBytes + padding, name, "image"));
    if (block)
        ownedPixels = pixels = block + padding;
}

template <typename Size>
void BufferImage<Size>::loadUnscaled(const char* name)
{
    if (uint8_t* memory = NativeCallbacks::unsafePointer(address)) {
        if (NativeCallbacks::isValidRange(address, size)) {
            pixels = memory;
            return;
        }
        GE_LOG(2, "%s 0x%08X-0x%08X lies outside emulated memory", name, address, uint32_t(address + size));
    }
    pixels = ownedPixels;
    if (!ownedPixels)
        return;
    // The host may put the bytes of an unaligned address up to 3 bytes in (the padding has room for that); move
    // them to the start so that the image keeps its alignment.
    const uint32_t offset = NativeCallbacks::read(ownedPixels, address, uint32_t(size));
    if (offset)
        std::memmove(ownedPixels, ownedPixels + offset, size);
}

template <typename Size>
bool BufferImage<Size>::matchesScaledVram(const char* name) const
{
    if (vram.scale == imageScale)
        return true;
    GE_LOG(2, "%s image at 0x%08X is laid out for scale %d, the scaled video memory for scale %d", name, address,
           imageScale, vram.scale);
    return false;
}

template <typename Size>
bool BufferImage<Size>::clampDirtyArea()
{
    DirtyArea& a = dirtyArea;
    a.x0 = a.x0 < 0 ? 0 : a.x0;
    a.y0 = a.y0 < 0 ? 0 : a.y0;
    a.x1 = a.x1 > int32_t(scaledBufferWidth) ? int32_t(scaledBufferWidth) : a.x1;
    a.y1 = a.y1 > int32_t(scaledHeight) ? int32_t(scaledHeight) : a.y1;
    // Rows go back from column 0, so x0 plays no part: pixels drawn only right of the buffer width (x0 clamped
    // past x1) lie in the memory of these rows and the next.
    return a.y1 > a.y0 && a.x1 > 0;
}

template <typename Size>
void BufferImage<Size>::writeBack(uint32_t address, const uint8_t* image, uint32_t pitch, uint32_t rowBytes,
                                  uint32_t rows, bool asArea, const char* name) const
{
    if (uint8_t* memory = NativeCallbacks::unsafePointer(address)) {
        if (!NativeCallbacks::isValidRange(address, uint64_t(pitch) * rows)) {
            GE_LOG(2, "%s 0x%08X-0x%08X lies outside emulated memory", name, address, address + pitch * rows);
            return;
        }
        for (uint32_t row = 0; row < rows; ++row)
            std::memcpy(memory + row * pitch, image + row * pitch, rowBytes);
    } else if (asArea) {
        NativeCallbacks::writeArea(address, image, pitch, rowBytes, rows);
    } else {
        NativeCallbacks::write(address, image, pitch * rows);
    }
}

template <typename Size>
void BufferImage<Size>::clear()
{
    releaseImage();
    address = bufferWidth = height = width = scaledBufferWidth = scaledHeight = 0;
    size = scaledSize = 0;
    origin = nullptr;
    dirtyArea = {};
    imageScale = 0;
}

template <typename Size>
void BufferImage<Size>::releaseImage()
{
    if (ownedPixels)
        LargeBlock::release(ownedPixels - padding);
    pixels = ownedPixels = nullptr;
    ++generation;
}

template class BufferImage<uint32_t>;
template class BufferImage<uint64_t>;

} // namespace lle::ge
