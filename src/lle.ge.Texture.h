// A decoded texture and the current one.
//
// The image is row-major colour words (0xAABBGGRR) of power-of-two size: texel (x, y) is
// pixels[(y << widthLog2) + x]. A texture is either decoded whole when it is made (the texture decoder) or armed
// with the location of its bytes and decoded rectangle by rectangle as primitives need texels (on demand).
#pragma once

#include <cstddef>
#include <cstdint>

#include "lle.ge.TextureFormat.h"

namespace lle::ge {

// A texel rectangle, x1 and y1 exclusive; empty when y0 > y1.
struct TexelArea {
    int32_t x0, y0, x1, y1;

    bool empty() const { return y0 > y1; }
};

// Allocated with 32-byte alignment (new and delete follow the class alignment).
class alignas(32) Texture {
public:
    // A zeroed image; complete (nothing to decode on demand), alpha range 0..255.
    Texture(int width, int height, int widthLog2, int heightLog2, uint32_t address, uint32_t length, int scale);
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // A new texture with its image, or null after the allocation-failure log line.
    static Texture* create(int width, int height, int widthLog2, int heightLog2, uint32_t address, uint32_t length,
                           int scale);

    // Samplers. Coordinates are 16.16 texels unless named texels; see the definitions for what each reads.
    uint32_t getPixel(int u, int v) const;
    uint32_t getPixel(float u, float v) const;
    void getTexels_4(uint32_t* out, const int32_t* x, const int32_t* y) const;
    void getPixels_4(uint32_t* out, const int32_t* u, const int32_t* v) const;
    uint32_t texel(int x, int y) const { return pixels[(y << widthLog2) + x]; }

    // Drops the enlarged copy and, for n >= 1, makes one 2^n times larger.
    void resample(int n);
    // Bytes the texture holds: the object, its image and its copy of the source bytes; the enlarged copy aside.
    size_t footprint() const;

    void updateAlphaInfo(uint32_t color);
    void resetAlphaInfo();
    bool hasClut() const { return format >= TFMT_CLUT4 && format <= TFMT_CLUT32; }
    // Converts a 1 KB palette image by clutFormat and widens the alpha range over the entries the texels reach.
    void loadClut(const void* clut);

    // On-demand decoding: arms a new texture, re-arms a cached one (keeping a palette texture's texels while its
    // palette and palette mode are unchanged), and makes the texels of a rectangle current.
    void setDelayedDecoding(const void* source, TextureFormat format, uint32_t bufferWidth, const void* clut,
                            ClutFormat clutFormat, int clutStart, int clutShift, int clutMask, bool clutShared);
    void startDelayedDecoding(const void* clut, ClutFormat clutFormat, int clutStart, int clutShift, int clutMask,
                              bool clutShared);
    void decode(int x0, int y0, int x1, int y1);

    // Writes the texture as a 32-bit BMP file, optionally with its alpha as a second, grey picture.
    void writeBMP(const char* path, bool overwrite, bool withAlpha) const;

    static constexpr size_t lineBufferBytes = 10240;

    int32_t width;
    int32_t height;
    int32_t widthLog2;
    int32_t heightLog2;
    uint32_t* pixels;           // width x height colour words, a large block, owned
    uint32_t hashCode = 0;      // content hash of the texture's bytes in emulated memory
    uint32_t address;
    uint32_t length;            // bytes of the texture in emulated memory
    int32_t scale;              // enlargement of a texture taken from scaled video memory, else 1
    uint8_t alphaMin = 0;
    uint8_t alphaMax = 255;
    Texture* resampled = nullptr;  // enlarged copy, owned
    int32_t resampleShift = 0;     // 16 - n for a copy enlarged 2^n times
    TexelArea decodedArea;
    const uint8_t* source = nullptr;  // bytes for on-demand decoding; null when the image is complete
    TextureFormat format = TFMT_8888;
    int32_t bufferWidth = 0;          // texels per source row (enlarged texels for a scaled texture)
    uint32_t clut[512];
    uint8_t rawClut[1024];
    ClutFormat clutFormat = CLUT_8888;
    int32_t clutStart = 0;
    int32_t clutShift = 0;
    int32_t clutMask = 0;
    uint8_t clutShared = 0;
    uint8_t* ownedSource = nullptr;   // copy of the texture bytes when there is no raw memory pointer, a large
                                      // block, owned
    alignas(16) uint8_t lineBuffer[lineBufferBytes];  // one enlarged source row

    // Wrap and clamp constants of the texture stages, scalar and in four lanes.
    int32_t uRepeatMask;  // (width << 16) - 1
    int32_t uClampMax;    // (width - 1) << 16
    int32_t vRepeatMask;
    int32_t vClampMax;
    alignas(16) int32_t xMax_4[8];
    alignas(16) int32_t yMax_4[8];
    alignas(16) int32_t yMaxRow_4[8];  // (height - 1) << widthLog2
    alignas(16) int32_t width_4[8];
    alignas(16) int32_t uRepeatMask_4[8];
    alignas(16) int32_t vRepeatMask_4[8];

private:
    friend struct DoDecodeTable;
    template <unsigned Format, bool isScaled>
    void doDecode(const TexelArea& request);
    template <unsigned Format, bool isScaled>
    void decodeLine(int y, int x0, int x1);
};

// The texture of the current primitive; null when texture mapping is off or the texture could not be made.
extern Texture* texture;

} // namespace lle::ge
