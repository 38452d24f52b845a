// Video memory enlarged by the screen scale.
//
// At a screen scale s of 2 to 5 every pixel of the 2 MB of video memory has s x s sub-pixels, kept in s x s planes:
// plane dy x s + dx is a 2 MB image of video memory holding sub-pixel (dx, dy) of every pixel in the pixel's own
// format and at the pixel's own byte offset. Plane 0 is thus a byte-exact copy of emulated video memory, so that
// writing an enlarged image back is a plain row copy and loading one starts with a plain block read.
#pragma once

#include <bitset>
#include <cstdint>

#include "lle.ge.TextureFormat.h"

namespace lle::ge {

class ScaledVram {
public:
    static constexpr uint32_t vramAddress = 0x04000000;
    static constexpr uint32_t vramSize = 0x200000;

    ScaledVram() = default;
    ~ScaledVram();
    ScaledVram(const ScaledVram&) = delete;
    ScaledVram& operator=(const ScaledVram&) = delete;

    // Exchanges the planes, the host's screen buffer and the marks with another object (the speed tests set the
    // host's aside while they lay out their own).
    void swap(ScaledVram& other) noexcept;

    // Lays the planes out for a scale; a new scale starts with every plane a copy of video memory, and no marks.
    void setScale(int scale);

    // Rows y0 to y1 - 1 of the enlarged image of a buffer (bufferWidth pixels a row at scale 1): refreshes plane 0
    // from emulated memory, then fills the image from the planes.
    void loadScaledScreen32(void* image, uint32_t address, int bufferWidth, int y0, int y1);
    void loadScaledScreen16(void* image, uint32_t address, int bufferWidth, int y0, int y1);
    // Splits rows y0 to y1 - 1 of an enlarged image into the planes and writes the first width pixels of each row
    // of plane 0 back to emulated memory.
    void storeScaledScreen32(const void* image, uint32_t address, int bufferWidth, int width, int y0, int y1);
    void storeScaledScreen16(const void* image, uint32_t address, int bufferWidth, int width, int y0, int y1);

    // The enlarged image of a buffer for the host, owned by this object and overwritten by the next call; null
    // (length 0) below scale 2, for a width or height of 0, and, with a line, outside video memory, for a pixel
    // format outside 0 to 3 or a frame larger than video memory.
    uint8_t* getScaledScreen(uint32_t address, uint32_t bufferWidth, uint32_t height, Fpf pixelFormat,
                             uint32_t& length);

    // Row y of an enlarged texture (bufferWidth in enlarged texels), columns x0 to x1 - 1 rounded out to whole
    // texels; out is indexed by enlarged column.
    void getScaledLine32(uint32_t* out, uint32_t address, uint32_t bufferWidth, int y, int x0, int x1);
    void getScaledLine16(uint16_t* out, uint32_t address, uint32_t bufferWidth, int y, int x0, int x1);

    // A copy in emulated memory into video memory, mirrored in every plane.
    void memcpy(uint32_t destination, uint32_t source, uint64_t length);
    // A video frame from emulated memory into every plane; emulated memory itself is not changed.
    void addVideoTexture(uint32_t destination, uint32_t source, uint32_t length);

    // Moves row y (rows of lineLength bytes from address) until the row starts inside video memory, or, for an
    // end row, until the rows before it end inside it.
    static void checkAddress(uint32_t address, int lineLength, int& y);
    // Clips the rows y0 to y1 - 1 to those lying wholly inside video memory (possibly none).
    static void checkRange(uint32_t address, int lineLength, int& y0, int& y1);

    int scale = 0;                        // the scale the planes are laid out for
    uint8_t* planes = nullptr;            // scale x scale planes of vramSize bytes (a large block); null below
                                          // scale 2
    int64_t planesSize = 0;
    uint8_t* screenBuffer = nullptr;      // the buffer last handed to the host (a large block)
    int64_t screenBufferSize = 0;
    std::bitset<vramSize> scaledImageBits; // bit n: an enlarged image was stored, or copied, at offset n

private:
    template <typename Pixel>
    void loadScaledScreen(void* image, uint32_t address, int bufferWidth, int y0, int y1);
    template <typename Pixel>
    void storeScaledScreen(const void* image, uint32_t address, int bufferWidth, int width, int y0, int y1);
    template <typename Pixel>
    void fillScaledScreen(uint32_t address, uint32_t bufferWidth, uint32_t height);
    template <typename Pixel>
    void getScaledLine(Pixel* out, uint32_t address, uint32_t bufferWidth, int y, int x0, int x1);
    // Copies length bytes at offset of plane 0 into every other plane.
    void replicatePlane0(uint32_t offset, uint32_t length);
};

} // namespace lle::ge
