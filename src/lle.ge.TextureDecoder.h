// Decodes a whole GE texture from emulated memory: every format, swizzled or linear, and the mirrored view of
// video memory. A decoder serves one texture and is deleted after its decode.
#pragma once

#include <cstdint>
#include <memory>

#include "lle.ge.LargeBlock.h"
#include "lle.ge.TextureFormat.h"

namespace lle::ge {

class Texture;

class TextureDecoder {
public:
    // The mirrored view of video memory lies this far above the bytes it shows.
    static constexpr uint32_t mirroredViewOffset = 0x200000;

    struct ClutMode {
        ClutFormat format;
        int start;  // in units of 16 entries
        int shift;
        int mask;
    };

    TextureDecoder();
    virtual ~TextureDecoder();
    TextureDecoder(const TextureDecoder&) = delete;
    TextureDecoder& operator=(const TextureDecoder&) = delete;

    void setTextureMode(bool clutShared, bool swizzled);
    void setClutMode(ClutFormat format, int start, int shift, int mask);
    // Converts a 1 KB palette image by the palette format of the CLUT mode.
    void loadClut(const void* clut);

    // Reads the texture at address (through the mirrored view at 0x04200000 when vramSwizzle is set) and decodes
    // it; null when the texture cannot be allocated.
    Texture* decode(uint32_t address, int level, int bufferWidth, int width, int height, int widthLog2,
                    int heightLog2, TextureFormat format, bool vramSwizzle);
    // Decodes length bytes at data; compressedSize bounds the DXT blocks.
    Texture* decode(const void* data, int length, int compressedSize, uint32_t address, int level, int bufferWidth,
                    int width, int height, int widthLog2, int heightLog2, TextureFormat format);

    // Bytes of a DXT texture: divisor 8 for DXT1, 4 for DXT3 and DXT5 (width is not used).
    static uint32_t getCompressedTextureSize(int bufferWidth, int width, int height, int divisor);
    // The buffer width rounded down to the format's granule, and the granule when that is 0.
    static int alignBufferWidth(int bufferWidth, TextureFormat format);
    // Copies length bytes of emulated memory into buffer, which holds length + 3 bytes; returns where they begin.
    // Bytes outside emulated memory read as zeros, with a log line.
    static const uint8_t* readMemory(uint8_t* buffer, uint32_t address, uint32_t length);

    // The GE's swizzled layout (16-byte by 8-row blocks) and the 1 KB interleave of the mirrored view.
    static void unswizzle(const uint8_t* source, uint64_t sourceLength, int bufferWidth, int height,
                          int bytesPerTexel, uint8_t* destination);
    static void unswizzleVram2(const uint8_t* source, uint32_t length, uint8_t* destination);
    // Bytes a swizzled texture occupies: whole 8-row blocks.
    static uint64_t swizzledLength(int bufferWidth, int height, TextureFormat format);

    uint32_t clut[512];
    ClutMode clutMode{CLUT_8888, 0, 0, 0xFF};
    bool clutShared = true;
    bool swizzled = false;
    uint8_t alphaMin = 255;
    uint8_t alphaMax = 0;

private:
    // Decodes from data, reading no more than available bytes of it; length is the texture's own byte length.
    Texture* decodeData(const uint8_t* data, uint64_t available, uint32_t length, uint32_t compressedSize,
                        uint32_t address, int level, int bufferWidth, int width, int height, int widthLog2,
                        int heightLog2, TextureFormat format);
    template <unsigned Format>
    void decodeRows(Texture& texture, const uint8_t* source, uint64_t available, int level, int bufferWidth);
    void decodeDXT(Texture& texture, const uint8_t* source, int bufferWidth, int compressedSize, int type);
    uint32_t getClutIndex(uint32_t texel) const;
    void updateAlphaInfo(uint32_t color);
    void updateClutAlphaInfo(uint32_t first, uint32_t last);
    uint8_t* buffer(int which, uint64_t length);

    // The bytes as read and the de-interleaved or unswizzled bytes, each grown to the texture in hand.
    std::unique_ptr<uint8_t, LargeBlockRelease> buffers[2];
    uint64_t bufferSizes[2] = {0, 0};
};

} // namespace lle::ge
