// GE pixel formats and the conversions between them and the engine's colour word.
//
// The engine computes with one colour layout: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31
// (0xAABBGGRR); the alpha byte of a frame-buffer pixel is its stencil value.
#pragma once

#include <cstdint>

namespace lle::ge {

// Texel format of a texture (TPF command, bits 0-3); values 11 to 15 are unknown.
enum TextureFormat : uint32_t {
    TFMT_5650 = 0,
    TFMT_5551 = 1,
    TFMT_4444 = 2,
    TFMT_8888 = 3,
    TFMT_CLUT4 = 4,
    TFMT_CLUT8 = 5,
    TFMT_CLUT16 = 6,
    TFMT_CLUT32 = 7,
    TFMT_DXT1 = 8,
    TFMT_DXT3 = 9,
    TFMT_DXT5 = 10,
};

// Palette entry format (CLUT command, bits 0-1): the first four texture formats.
enum ClutFormat : uint32_t {
    CLUT_5650 = 0,
    CLUT_5551 = 1,
    CLUT_4444 = 2,
    CLUT_8888 = 3,
};

// Frame-buffer pixel format (FPF command, bits 0-1): the first four texture formats.
enum Fpf : uint32_t {
    FPF_5650 = 0,
    FPF_5551 = 1,
    FPF_4444 = 2,
    FPF_8888 = 3,
};

// Indexed by the 4-bit texture format, so that every value can be looked up.
inline constexpr const char* tfmt_name[16] = {
    "5650", "5551", "4444", "8888", "CLUT4", "CLUT8", "CLUT16", "CLUT32",
    "DXT1", "DXT3", "DXT5", "??\?(B)", "??\?(C)", "??\?(D)", "??\?(E)", "??\?(F)", // "???(B)"...: no trigraphs
};
// Bytes per texel: 0 for the 4-bit format, -1 for compressed and unknown formats.
inline constexpr int32_t sizeOfTextureFormat[16] = {2, 2, 2, 4, 0, 1, 2, 4, -1, -1, -1, -1, -1, -1, -1, -1};
// Buffer-width granule in texels: the texels in 16 bytes, 1 where that means nothing.
inline constexpr int32_t alignementOfTextureBufferWidth[16] = {8, 8, 8, 4, 32, 16, 8, 4, 1, 1, 1, 1, 1, 1, 1, 1};

// Narrow channels widen by repeating their top bits, so that 0 stays 0x00 and full intensity becomes 0xFF.
constexpr uint32_t widen4(uint32_t x) { return x * 17; }
constexpr uint32_t widen5(uint32_t x) { return (x << 3) | (x >> 2); }
constexpr uint32_t widen6(uint32_t x) { return (x << 2) | (x >> 4); }

// A pixel of a direct-colour format (0 to 3) as a colour word.
template <unsigned Format>
constexpr uint32_t expandColor(uint32_t pixel)
{
    static_assert(Format <= FPF_8888);
    if constexpr (Format == FPF_5650) {
        return 0xFF000000 | widen5(pixel >> 11 & 0x1F) << 16 | widen6(pixel >> 5 & 0x3F) << 8 | widen5(pixel & 0x1F);
    } else if constexpr (Format == FPF_5551) {
        return (pixel & 0x8000 ? 0xFF000000 : 0) | widen5(pixel >> 10 & 0x1F) << 16 | widen5(pixel >> 5 & 0x1F) << 8 |
               widen5(pixel & 0x1F);
    } else if constexpr (Format == FPF_4444) {
        return widen4(pixel >> 12 & 0xF) << 24 | widen4(pixel >> 8 & 0xF) << 16 | widen4(pixel >> 4 & 0xF) << 8 |
               widen4(pixel & 0xF);
    } else {
        return pixel;
    }
}

// A colour word packed into a direct-colour format (0 to 3), keeping the top bits of each channel (no rounding).
template <unsigned Format>
constexpr uint32_t packColor(uint32_t color)
{
    static_assert(Format <= FPF_8888);
    if constexpr (Format == FPF_5650) {
        return (color >> 3 & 0x1F) | (color >> 5 & 0x7E0) | (color >> 8 & 0xF800);
    } else if constexpr (Format == FPF_5551) {
        return (color >> 3 & 0x1F) | (color >> 6 & 0x3E0) | (color >> 9 & 0x7C00) | (color >> 16 & 0x8000);
    } else if constexpr (Format == FPF_4444) {
        return (color >> 4 & 0xF) | (color >> 8 & 0xF0) | (color >> 12 & 0xF00) | (color >> 16 & 0xF000);
    } else {
        return color;
    }
}

// Forms for a format known only at run time; 8-8-8-8 and values above it pass unchanged.
constexpr uint32_t expandColor(unsigned format, uint32_t pixel)
{
    switch (format) {
    case FPF_5650: return expandColor<FPF_5650>(pixel);
    case FPF_5551: return expandColor<FPF_5551>(pixel);
    case FPF_4444: return expandColor<FPF_4444>(pixel);
    default: return pixel;
    }
}

constexpr uint32_t packColor(unsigned format, uint32_t color)
{
    switch (format) {
    case FPF_5650: return packColor<FPF_5650>(color);
    case FPF_5551: return packColor<FPF_5551>(color);
    case FPF_4444: return packColor<FPF_4444>(color);
    default: return color;
    }
}

} // namespace lle::ge
