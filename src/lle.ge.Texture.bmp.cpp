// Texture::writeBMP: a texture as an uncompressed 32-bit BMP file, for texture and frame dumps.
#include <cstdio>
#include <cstring>
#include <vector>

#include "lle.ge.Texture.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

constexpr uint32_t headerBytes = 14 + 56; // file header and information header

template <typename T>
void put(uint8_t* at, T value)
{
    std::memcpy(at, &value, sizeof value); // x86-64 is little-endian, as the file is
}

// The two headers of a picture width x height (rows bottom-up) with 32-bit pixels and an alpha mask.
void header(uint8_t (&out)[headerBytes], uint32_t width, uint32_t height)
{
    const uint32_t imageBytes = width * 4 * height;
    std::memset(out, 0, sizeof out);
    out[0] = 'B';
    out[1] = 'M';
    put<uint32_t>(out + 2, headerBytes + imageBytes);
    put<uint32_t>(out + 10, headerBytes);
    put<uint32_t>(out + 14, 56);
    put<uint32_t>(out + 18, width);
    put<uint32_t>(out + 22, height);
    put<uint16_t>(out + 26, 1);  // planes
    put<uint16_t>(out + 28, 32); // bits per pixel
    put<uint32_t>(out + 34, imageBytes);
    put<uint32_t>(out + 38, 2835); // 72 pixels per inch
    put<uint32_t>(out + 42, 2835);
    put<uint32_t>(out + 54, 0x00FF0000); // red, green, blue and alpha masks
    put<uint32_t>(out + 58, 0x0000FF00);
    put<uint32_t>(out + 62, 0x000000FF);
    put<uint32_t>(out + 66, 0xFF000000);
}

} // namespace

void Texture::writeBMP(const char* path, bool overwrite, bool withAlpha) const
{
    if (!overwrite) {
        if (std::FILE* existing = std::fopen(path, "rb")) {
            std::fclose(existing);
            return;
        }
    }
    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return;

    const uint32_t w = width > 0 ? uint32_t(width) : 0, h = height > 0 ? uint32_t(height) : 0;
    uint8_t head[headerBytes];
    header(head, w, withAlpha ? 2 * h : h);
    std::fwrite(head, 1, sizeof head, file);

    // One row at a time, as wide as the texture. The pictures are upright: the file starts with the bottom row.
    std::vector<uint8_t> row(size_t(w) * 4);
    const auto writeRows = [&](auto pixel) {
        for (uint32_t i = 0; i < h; ++i) {
            const uint32_t* texels = pixels + size_t(h - 1 - i) * w;
            for (uint32_t x = 0; x < w; ++x)
                pixel(&row[size_t(x) * 4], texels[x]);
            std::fwrite(row.data(), 1, row.size(), file);
        }
    };
    // The alpha picture below the colour one: grey levels of the alpha channel.
    if (withAlpha)
        writeRows([](uint8_t* out, uint32_t c) {
            const uint8_t a = uint8_t(c >> 24);
            out[0] = out[1] = out[2] = a;
            out[3] = 0xFF;
        });
    writeRows([](uint8_t* out, uint32_t c) {
        out[0] = uint8_t(c >> 16); // blue
        out[1] = uint8_t(c >> 8);  // green
        out[2] = uint8_t(c);       // red
        out[3] = uint8_t(c >> 24); // alpha
    });
    std::fclose(file);
    GE_LOG(5, "Saved image to %s", path);
}

} // namespace lle::ge
