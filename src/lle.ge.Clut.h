// Palettes (colour look-up tables): the index rule of the CLUT mode and the conversion of a palette image.
#pragma once

#include <cstdint>
#include <cstring>

#include "lle.ge.TextureFormat.h"

namespace lle::ge {

inline constexpr int clutEntries = 512;

// The palette entry of texel value t: ((t >> shift) & mask) | (start << 4), always below 512.
constexpr uint32_t clutIndex(uint32_t t, int shift, int mask, int start)
{
    return ((t >> shift) & uint32_t(mask)) | (uint32_t(start) << 4);
}

// A 1 KB palette image as colour words: 512 16-bit entries, or 256 32-bit ones (the other 256 entries become 0).
inline void convertClut(uint32_t* out, const void* image, ClutFormat format)
{
    const auto* bytes = static_cast<const uint8_t*>(image);
    if (format == CLUT_8888) {
        std::memcpy(out, bytes, 256 * sizeof(uint32_t));
        std::memset(out + 256, 0, 256 * sizeof(uint32_t));
        return;
    }
    for (int i = 0; i < clutEntries; ++i) {
        uint16_t entry;
        std::memcpy(&entry, bytes + 2 * i, sizeof entry);
        out[i] = expandColor(format, entry);
    }
}

} // namespace lle::ge
