// On-demand decoding: a texture armed with the location of its bytes converts only the texel rectangles that
// primitives ask for, and never a texel twice while it stays current.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "lle.ge.ScaledVram.h"
#include "lle.ge.TexelRow.h"
#include "lle.ge.Texture.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

constexpr TexelArea emptyArea(const Texture& t) { return {t.width, t.height, 0, 0}; }

// Bytes per source texel of the formats decoded on demand (0-3, 5-7).
constexpr int bytesPerTexel(unsigned format)
{
    return format == TFMT_CLUT8 ? 1 : format == TFMT_8888 || format == TFMT_CLUT32 ? 4 : 2;
}

// Scaled rows are fetched as 32-bit units for the 32-bit formats, 16-bit units for the others.
constexpr int scaledUnitBytes(unsigned format) { return format == TFMT_8888 || format == TFMT_CLUT32 ? 4 : 2; }

} // namespace

void Texture::setDelayedDecoding(const void* source, TextureFormat format, uint32_t bufferWidth, const void* clut,
                                 ClutFormat clutFormat, int clutStart, int clutShift, int clutMask, bool clutShared)
{
    this->format = format;
    this->source = static_cast<const uint8_t*>(source);
    this->bufferWidth = int32_t(bufferWidth);
    resetAlphaInfo();
    this->clutFormat = clutFormat;
    this->clutStart = clutStart;
    this->clutShift = clutShift;
    this->clutMask = clutMask;
    this->clutShared = clutShared;
    if (hasClut())
        loadClut(clut);
    decodedArea = emptyArea(*this);
}

void Texture::startDelayedDecoding(const void* clut, ClutFormat clutFormat, int clutStart, int clutShift, int clutMask,
                                   bool clutShared)
{
    if (hasClut()) {
        // The same palette in the same mode gives the same texels: keep what is decoded.
        if (this->clutFormat == clutFormat && this->clutStart == clutStart && this->clutShift == clutShift &&
            this->clutMask == clutMask && this->clutShared == uint8_t(clutShared) &&
            std::memcmp(rawClut, clut, sizeof rawClut) == 0)
            return;
    }
    this->clutFormat = clutFormat;
    this->clutStart = clutStart;
    this->clutShift = clutShift;
    this->clutMask = clutMask;
    this->clutShared = clutShared;
    resetAlphaInfo();
    if (hasClut())
        loadClut(clut);
    decodedArea = emptyArea(*this);
}

template <unsigned Format, bool isScaled>
void Texture::decodeLine(int y, int x0, int x1)
{
    GE_LOG(5, "Texture::doDecodeLine y=%d, x=%d-%d, textureFormat=%d, isScaled=%d", y, x0, x1, Format, int(isScaled));
    const uint8_t* row;
    if constexpr (isScaled) {
        if constexpr (scaledUnitBytes(Format) == 4)
            vram.getScaledLine32(reinterpret_cast<uint32_t*>(lineBuffer), address, uint32_t(bufferWidth), y, x0, x1);
        else
            vram.getScaledLine16(reinterpret_cast<uint16_t*>(lineBuffer), address, uint32_t(bufferWidth), y, x0, x1);
        row = lineBuffer;
    } else {
        row = source + size_t(y) * size_t(bufferWidth) * bytesPerTexel(Format);
    }
    const uint8_t* from = row + size_t(x0) * bytesPerTexel(Format);
    uint32_t* to = pixels + (size_t(y) << widthLog2) + x0;
    if constexpr (Format <= TFMT_8888) {
        AlphaRange alpha{alphaMin, alphaMax};
        convertDirectRow<Format>(to, from, x1 - x0, alpha);
        if constexpr (Format != TFMT_5650) {
            alphaMin = alpha.min;
            alphaMax = alpha.max;
        }
    } else if constexpr (Format != TFMT_CLUT4) {
        convertClutRow<Format>(to, from, x1 - x0, clut, {clutStart, clutShift, clutMask});
    }
}

template <unsigned Format, bool isScaled>
void Texture::doDecode(const TexelArea& r)
{
    const TexelArea d = decodedArea;
    const int x0 = std::min(d.x0, r.x0), x1 = std::max(d.x1, r.x1);
    for (int y = std::min(d.y0, r.y0); y < d.y0; ++y)
        decodeLine<Format, isScaled>(y, x0, x1);
    if (r.x0 < d.x0 || d.x1 < r.x1) {
        for (int y = d.y0; y < d.y1; ++y) {
            if (r.x0 < d.x0)
                decodeLine<Format, isScaled>(y, r.x0, d.x0);
            if (d.x1 < r.x1)
                decodeLine<Format, isScaled>(y, d.x1, r.x1);
        }
    }
    for (int y = d.y1; y < std::max(r.y1, d.y1); ++y)
        decodeLine<Format, isScaled>(y, x0, x1);
}

// The doDecode instances, indexed by format (0-7) << 1 | isScaled.
struct DoDecodeTable {
    using DoDecode = void (Texture::*)(const TexelArea&);

    template <size_t... I>
    static constexpr std::array<DoDecode, sizeof...(I)> make(std::index_sequence<I...>)
    {
        return {&Texture::doDecode<unsigned(I >> 1), bool(I & 1)>...};
    }

    static const std::array<DoDecode, 16> table;
};

constexpr std::array<DoDecodeTable::DoDecode, 16> DoDecodeTable::table = make(std::make_index_sequence<16>());

void Texture::decode(int x0, int y0, int x1, int y1)
{
    if (!source)
        return;
    GE_LOG(5, "Texture::decode (%d,%d)-(%d,%d), decoded (%d,%d)-(%d,%d), scale=%d", x0, y0, x1, y1, decodedArea.x0,
           decodedArea.y0, decodedArea.x1, decodedArea.y1, scale);

    // The caller's range ends one texel short of the right and lower neighbours that a bilinear sample at the
    // largest coordinate reads, and a range past the last texel would miss the texel that clamping reads.
    // Widen by one, take in the first column or row when the last one's neighbour wraps to it, and keep at least
    // one texel of the texture.
    int columns = std::min(width, bufferWidth < 0 ? width : bufferWidth);
    if (scale > 1) {
        const int capacity = int(lineBufferBytes) / scaledUnitBytes(format);
        columns = std::min(columns, capacity / scale * scale);
    }
    const auto range = [](int& lo, int& hi, int size, int limit) {
        hi = hi < size ? hi + 1 : size + 1;
        if (hi > size)
            lo = 0;
        lo = std::clamp(lo, 0, std::max(limit - 1, 0));
        hi = std::clamp(hi, std::min(lo + 1, limit), limit);
    };
    range(x0, x1, width, columns);
    range(y0, y1, height, height);

    // Rows past the end of video memory stay undecoded: m counts the whole source rows before it, enlarged.
    if (const uint32_t sourceWidth = uint32_t(bufferWidth) / uint32_t(scale);
        address <= 0x041FFFFF && address + length > 0x041FFFFF && bufferWidth > 0 && sourceWidth > 0) {
        const uint32_t b = uint32_t(bytesPerTexel(format));
        const int m = int((0x04200000 - address) / b / sourceWidth) * scale;
        y0 = std::min(y0, m);
        y1 = std::min(y1, m);
        GE_LOG(5, "Clamping texture y to %d, textureAddr=0x%08X, bufferWidth=%d, is32bit=%d, textureFormat=%d", m,
               address, bufferWidth, int(b == 4), int(format));
    }
    if (x0 >= x1 || y0 >= y1)
        return;
    const TexelArea r{x0, y0, x1, y1};
    TexelArea& d = decodedArea;
    if (!d.empty() && d.x0 <= x0 && d.y0 <= y0 && d.x1 >= x1 && d.y1 >= y1)
        return;
    if (d.empty())
        d = {x0, y0, x0, y0};
    if (format <= TFMT_CLUT32)
        (this->*DoDecodeTable::table[format << 1 | unsigned(scale > 1)])(r);
    d = {std::min(d.x0, x0), std::min(d.y0, y0), std::max(d.x1, x1), std::max(d.y1, y1)};
}

} // namespace lle::ge
