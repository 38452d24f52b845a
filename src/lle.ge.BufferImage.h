// What the frame-buffer and depth-buffer images share: the buffer's place in emulated memory, the native image the
// pipelines draw into, and the rectangle drawn since the image was last loaded or written back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lle::ge {

// Image pixels drawn since the last load or write-back; x1 and y1 are exclusive.
struct DirtyArea {
    int32_t x0, y0, x1, y1;
};

// Size is the type of the byte counts (32-bit for the frame buffer, 64-bit for the depth buffer).
template <typename Size>
class BufferImage {
public:
    // Bytes kept free before and after an allocated image, so that a 4-pixel group at an edge stays inside the
    // allocation; a multiple of 32 keeps the image 32-byte aligned.
    static constexpr size_t padding = 32;

    void addDirtyArea(int x0, int y0, int x1, int y1)
    {
        dirtyArea.x0 = x0 < dirtyArea.x0 ? x0 : dirtyArea.x0;
        dirtyArea.y0 = y0 < dirtyArea.y0 ? y0 : dirtyArea.y0;
        dirtyArea.x1 = x1 > dirtyArea.x1 ? x1 : dirtyArea.x1;
        dirtyArea.y1 = y1 > dirtyArea.y1 ? y1 : dirtyArea.y1;
    }
    void resetDirtyArea() { dirtyArea = {int32_t(scaledBufferWidth), int32_t(scaledHeight), 0, 0}; }

    uint32_t address = 0;           // emulated address of the buffer
    uint32_t bufferWidth = 0;       // pixels per row in emulated memory
    uint32_t height = 0;            // rows held
    uint32_t width = 0;             // the drawing-area width that sizes the image when bufferWidth is 0
    uint32_t scaledBufferWidth = 0; // pixels per row of the image: bufferWidth times the screen scale
    uint32_t scaledHeight = 0;      // rows of the image
    Size size = 0;                  // bytes of the buffer in emulated memory
    Size scaledSize = 0;            // bytes of the image
    uint8_t* pixels = nullptr;      // first byte of the image; null when there is no image to draw into
    uint8_t* ownedPixels = nullptr; // the image this object allocated, or null
    uint8_t* origin = nullptr;      // where screen pixel (0, 0) would lie; set by the renderer for each primitive
    DirtyArea dirtyArea{};
    int imageScale = 0;             // the screen scale the image is laid out for
    uint32_t generation = 0;        // changes whenever the image is released or laid out anew

protected:
    BufferImage() = default;
    ~BufferImage() { releaseImage(); }
    BufferImage(const BufferImage&) = delete;
    BufferImage& operator=(const BufferImage&) = delete;

    // Whether the image already serves this buffer at the current screen scale. Without a buffer width the image
    // is as wide as the drawing area it was laid out for, so a wider or narrower one needs another image.
    bool serves(uint32_t address, uint32_t bufferWidth, uint32_t height, uint32_t width) const;
    // Takes the buffer's geometry and allocates a fresh, blank image; width stands in for a buffer
    // width of 0. On failure pixels and ownedPixels stay null.
    void layOut(uint32_t address, uint32_t bufferWidth, uint32_t height, uint32_t width, unsigned bytesPerPixel,
                const char* name);
    // Scale 1: the image becomes emulated memory itself, or a copy read through the host.
    void loadUnscaled(const char* name);
    // Whether the scaled video memory is laid out for this image's scale (it is, unless the scale changed under
    // an image that was not written back first).
    bool matchesScaledVram(const char* name) const;
    // Clamps dirtyArea to the image; whether it leaves rows to write back.
    bool clampDirtyArea();
    // Writes rows of the own image back at scale 1, the first rowBytes of every pitch bytes: straight into the
    // memory image when there is one, else in one host call (an area write, or a plain write for whole rows).
    void writeBack(uint32_t address, const uint8_t* image, uint32_t pitch, uint32_t rowBytes, uint32_t rows,
                   bool asArea, const char* name) const;
    // Releases the image and returns to the constructed state.
    void clear();

private:
    // Leaves no image at all: pixels and ownedPixels null.
    void releaseImage();
};

} // namespace lle::ge
