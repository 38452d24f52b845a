/*
 * Turns a GE texture in emulated memory into a Texture of colour words. decode uses the bytes in
 * place when the whole range is valid and vramSwizzle is off; otherwise it copies them into buffer
 * 0, with zeros for anything outside memory, and then de-interleaves the mirrored VRAM view into
 * buffer 1. decodeData unswizzles into whichever buffer the data is not in, then hands rows to
 * decodeRows or blocks to decodeDXT, and both track the alpha range. setTextureMode, setClutMode
 * and loadClut must run before decode, since the row code reads clut, clutMode, clutShared and
 * swizzled.
 */
#include "lle.ge.TextureDecoder.h"

#include <algorithm>
#include <cstring>

#include "lle.ge.TexelRow.h"
#include "lle.ge.Texture.h"
#include "temvo.NativeCallbacks.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

// Bytes of one source row: 4-bit texels pack two to a byte.
uint64_t rowBytes(int bufferWidth, TextureFormat format)
{
    const int size = sizeOfTextureFormat[format];
    // Width 64 in 5650 gives 128 bytes. Width 64 in the 4-bit format gives 32, because its size of
    // 0 falls to the halving branch.
    return size > 0 ? uint64_t(bufferWidth) * uint64_t(size) : uint64_t(bufferWidth) / 2;
}

} // namespace

TextureDecoder::TextureDecoder()
{
    // A palette texture whose palette was never loaded shows zeros, not heap contents.
    std::fill(std::begin(clut), std::end(clut), 0u);
}

TextureDecoder::~TextureDecoder() = default;

void TextureDecoder::setTextureMode(bool clutShared, bool swizzled)
{
    this->clutShared = clutShared;
    this->swizzled = swizzled;
}

void TextureDecoder::setClutMode(ClutFormat format, int start, int shift, int mask)
{
    clutMode = {format, start, shift, mask};
}

void TextureDecoder::loadClut(const void* image) { convertClut(clut, image, clutMode.format); }

uint32_t TextureDecoder::getCompressedTextureSize(int bufferWidth, int, int height, int divisor)
{
    // (4h + 12) & ~15 equals 16 * ceil(h / 4), so this counts 16 bytes per block row for every 4
    // texels of rounded width. Width 64, height 32 and divisor 8 give 128 * 64 / 8 = 1024 bytes:
    // 16 by 8 blocks of 8 bytes.
    return ((uint32_t(height) * 4 + 12) & ~15u) * ((uint32_t(bufferWidth) + 3) & ~3u) / uint32_t(divisor);
}

int TextureDecoder::alignBufferWidth(int bufferWidth, TextureFormat format)
{
    const int granule = alignementOfTextureBufferWidth[format];
    if (granule <= 1)
        return bufferWidth;
    // The mask rounds down only because every granule in the table is a power of two. With the
    // 4-bit granule of 32, width 40 gives 32, and width 16 gives 0 and so becomes 32.
    const int aligned = bufferWidth & ~(granule - 1);
    return aligned == 0 ? granule : aligned;
}

const uint8_t* TextureDecoder::readMemory(uint8_t* buffer, uint32_t address, uint32_t length)
{
    // valid counts the leading bytes that can be read. When the range is not wholly valid, it is
    // the span from the masked address up to memoryEnd, or 0 when the address starts at or past
    // the end.
    uint32_t valid = length;
    if (!NativeCallbacks::isValidRange(address, length)) {
        const uint64_t start = address & NativeCallbacks::addressMask;
        const uint64_t room = start < NativeCallbacks::memoryEnd ? NativeCallbacks::memoryEnd - start : 0;
        valid = uint32_t(std::min<uint64_t>(length, room));
        GE_LOG(3, "Texture bytes 0x%08X+0x%X reach outside emulated memory, read as zeros", address, length);
    }
    uint8_t* data = buffer;
    if (valid != 0) {
        // A direct pointer allows a plain copy. Otherwise the return value of read is taken as the
        // offset into buffer at which the bytes begin, so data, the zero tail and the returned
        // pointer all start there.
        if (const uint8_t* memory = NativeCallbacks::unsafePointer(address))
            std::memcpy(buffer, memory, valid);
        else
            data = buffer + NativeCallbacks::read(buffer, address, valid);
    }
    // With valid equal to length this writes nothing; with valid 0 the whole length reads as
    // zeros.
    std::memset(data + valid, 0, length - valid);
    return data;
}

uint64_t TextureDecoder::swizzledLength(int bufferWidth, int height, TextureFormat format)
{
    // Block rows round height up to 8, with at least one. Width 64 in CLUT8 at height 20 gives 64
    // * 8 * 3 = 1536 bytes. Rows under 16 bytes still take a whole 128-byte block per block row.
    const uint64_t r = rowBytes(bufferWidth, format), blockRows = uint64_t(std::max(1, (height + 7) / 8));
    return r >= 16 ? r * 8 * blockRows : 128 * blockRows;
}

void TextureDecoder::unswizzle(const uint8_t* source, uint64_t sourceLength, int bufferWidth, int height,
                               int bytesPerTexel, uint8_t* destination)
{
    const uint64_t r = bytesPerTexel > 0 ? uint64_t(bufferWidth) * uint64_t(bytesPerTexel) : uint64_t(bufferWidth) / 2;
    const uint64_t blockRows = uint64_t(std::max(1, (height + 7) / 8));
    // One block line: 16 bytes, or the whole row when rows are narrower than a block.
    const uint64_t lineBytes = std::min<uint64_t>(r, 16), blocksPerRow = std::max<uint64_t>(r / 16, 1);
    const auto move = [&](uint64_t from, uint8_t* to) {
        if (from + lineBytes <= sourceLength)
            std::memcpy(to, source + from, lineBytes);
        else
            std::memset(to, 0, lineBytes);
    };
    for (uint64_t b = 0; b < blockRows; ++b) {
        for (uint64_t k = 0; k < 8; ++k) {
            uint8_t* row = destination + (8 * b + k) * r;
            for (uint64_t j = 0; j < blocksPerRow; ++j)
                move(((b * blocksPerRow + j) * 8 + k) * 16, row + 16 * j);
            if (r > 16 && r % 16 != 0)  // a row that no whole block covers ends in zeros
                std::memset(row + 16 * blocksPerRow, 0, r % 16);
        }
    }
}

void TextureDecoder::unswizzleVram2(const uint8_t* source, uint32_t length, uint8_t* destination)
{
    for (uint32_t t = 0; t < length; t += 32) {
        // Within each 1 KB group, 32-byte chunk c comes from the first half when c is even and
        // from the second half when c is odd, at 32 * (c / 2) into that half. So t 32 reads 512, t
        // 64 reads 32 and t 96 reads 544. The source must therefore hold every kilobyte it touches
        // in full, which decode's rounding of count ensures.
        const uint32_t from = (t & ~1023u) + ((t >> 5) & 1) * 512 + ((t >> 6) & 15) * 32;
        std::memcpy(destination + t, source + from, std::min<uint32_t>(32, length - t));
    }
}

uint8_t* TextureDecoder::buffer(int which, uint64_t length)
{
    // Buffers only grow, and growing drops the old contents. A failed allocation leaves the size
    // at 0 and returns null, so the next call tries again.
    if (bufferSizes[which] < length) {
        buffers[which].reset(static_cast<uint8_t*>(LargeBlock::allocate(length, "TextureDecoder", "buffer")));
        bufferSizes[which] = buffers[which] ? length : 0;
    }
    return buffers[which].get();
}

Texture* TextureDecoder::decode(uint32_t address, int level, int bufferWidth, int width, int height, int widthLog2,
                                int heightLog2, TextureFormat format, bool vramSwizzle)
{
    bufferWidth = alignBufferWidth(bufferWidth, format);
    const int size = sizeOfTextureFormat[format];
    uint64_t length = 0;
    uint32_t compressedSize = 0;
    // The 4-bit format has size 0 and goes through rowBytes, DXT uses the block formula, and
    // unknown formats leave both sizes at 0.
    if (size >= 0) {
        length = rowBytes(bufferWidth, format) * uint64_t(height);
    } else if (format <= TFMT_DXT5) {
        compressedSize = getCompressedTextureSize(bufferWidth, width, height, format == TFMT_DXT1 ? 8 : 4);
        length = compressedSize;
    }
    // A swizzled texture is read in whole 8-row blocks, even past its height.
    uint64_t count = length;
    if (swizzled && format < TFMT_DXT1)
        count = std::max(length, swizzledLength(bufferWidth, height, format));
    // unswizzleVram2 moves whole kilobytes.
    if (vramSwizzle)
        count = (count + 1023) & ~uint64_t(1023);
    if (count > NativeCallbacks::memoryEnd) {
        GE_LOG(3, "Texture 0x%08X of 0x%llX bytes is larger than emulated memory, not decoded", address,
               (unsigned long long)count);
        return nullptr;
    }

    const uint32_t readAddress = vramSwizzle ? address - mirroredViewOffset : address;
    // Bytes are used in place only when the whole range is valid and no de-interleave follows.
    // Otherwise they are copied into buffer 0, which gets 3 spare bytes as readMemory requires.
    const uint8_t* data;
    if (const uint8_t* memory = NativeCallbacks::unsafePointer(readAddress);
        memory && !vramSwizzle && NativeCallbacks::isValidRange(readAddress, count)) {
        data = memory;  // read in place: nothing to copy
    } else {
        uint8_t* read = buffer(0, count + 3);
        if (!read)
            return nullptr;
        data = readMemory(read, readAddress, uint32_t(count));
    }
    if (vramSwizzle) {
        GE_LOG(5, "vramSwizzle at 0x%08X read from 0x%08X, size 0x%X", address, readAddress, uint32_t(length));
        // Buffer 1 is used because data may be buffer 0. The de-interleave cannot work in place,
        // since each chunk is read from elsewhere in its kilobyte.
        uint8_t* work = buffer(1, count);
        if (!work)
            return nullptr;
        unswizzleVram2(data, uint32_t(count), work);
        data = work;
    }
    return decodeData(data, count, uint32_t(length), compressedSize, address, level, bufferWidth, width, height,
                  widthLog2, heightLog2, format);
}

Texture* TextureDecoder::decode(const void* data, int length, int compressedSize, uint32_t address, int level,
                                int bufferWidth, int width, int height, int widthLog2, int heightLog2,
                                TextureFormat format)
{
    // A negative length gives no available bytes. The bytes are used as they are, with no
    // bufferWidth alignment and no de-interleave, though the swizzled flag still applies.
    return decodeData(static_cast<const uint8_t*>(data), uint64_t(std::max(length, 0)), uint32_t(length),
                  uint32_t(compressedSize), address, level, bufferWidth, width, height, widthLog2, heightLog2, format);
}

Texture* TextureDecoder::decodeData(const uint8_t* data, uint64_t available, uint32_t length, uint32_t compressedSize,
                                uint32_t address, int level, int bufferWidth, int width, int height, int widthLog2,
                                int heightLog2, TextureFormat format)
{
    Texture* texture = Texture::create(width, height, widthLog2, heightLog2, address, length, 1);
    if (!texture)
        return nullptr;
    alphaMin = 255;
    alphaMax = 0;
    if (swizzled && format < TFMT_DXT1) {
        const uint64_t n = swizzledLength(bufferWidth, height, format);
        // The unswizzled bytes go to the buffer that data is not in: buffer 0 after the VRAM path,
        // buffer 1 otherwise.
        uint8_t* other = buffer(data == buffers[1].get() ? 0 : 1, n);
        if (!other) {
            delete texture;
            return nullptr;
        }
        unswizzle(data, available, bufferWidth, height, sizeOfTextureFormat[format], other);
        data = other;
        available = n;
    }

    switch (format) {
    case TFMT_5650: decodeRows<TFMT_5650>(*texture, data, available, level, bufferWidth); break;
    case TFMT_5551: decodeRows<TFMT_5551>(*texture, data, available, level, bufferWidth); break;
    case TFMT_4444: decodeRows<TFMT_4444>(*texture, data, available, level, bufferWidth); break;
    case TFMT_8888: decodeRows<TFMT_8888>(*texture, data, available, level, bufferWidth); break;
    case TFMT_CLUT4: decodeRows<TFMT_CLUT4>(*texture, data, available, level, bufferWidth); break;
    case TFMT_CLUT8: decodeRows<TFMT_CLUT8>(*texture, data, available, level, bufferWidth); break;
    case TFMT_CLUT16: decodeRows<TFMT_CLUT16>(*texture, data, available, level, bufferWidth); break;
    case TFMT_CLUT32: decodeRows<TFMT_CLUT32>(*texture, data, available, level, bufferWidth); break;
    case TFMT_DXT1:
    case TFMT_DXT3:
    case TFMT_DXT5:
        decodeDXT(*texture, data, bufferWidth, int(std::min<uint64_t>(compressedSize, available)),
                  format == TFMT_DXT1 ? 1 : format == TFMT_DXT3 ? 3 : 5);
        break;
    default: GE_LOG(1, "Unknown texture format %d", int(format)); break;
    }
    texture->alphaMax = alphaMax;
    // If nothing updated the range, alphaMin 255 against alphaMax 0 stores 0 for both.
    texture->alphaMin = std::min(alphaMin, alphaMax);
    return texture;
}

uint32_t TextureDecoder::getClutIndex(uint32_t texel) const
{
    return clutIndex(texel, clutMode.shift, clutMode.mask, clutMode.start);
}

void TextureDecoder::updateAlphaInfo(uint32_t color)
{
    alphaMin = std::min(alphaMin, uint8_t(color >> 24));
    alphaMax = std::max(alphaMax, uint8_t(color >> 24));
}

void TextureDecoder::updateClutAlphaInfo(uint32_t first, uint32_t last)
{
    // The range is inclusive and indexes clut directly, so last must lie below 512. If first is
    // above last, nothing is added.
    for (uint32_t entry = first; entry <= last; ++entry)
        updateAlphaInfo(clut[entry]);
}

template <unsigned Format>
void TextureDecoder::decodeRows(Texture& texture, const uint8_t* source, uint64_t available, int level, int bufferWidth)
{
    // Texels past the buffer width are not decoded: width 64 with buffer width 32 fills 32 columns
    // of each row.
    const int width = texture.width, count = std::min(bufferWidth, width);
    const uint64_t pitch = rowBytes(bufferWidth, TextureFormat(Format));
    const uint64_t used =
        Format == TFMT_CLUT4 ? uint64_t(count + 1) / 2 : uint64_t(count) * sizeOfTextureFormat[Format];
    // The 4-bit format offsets its entries by the mipmap level unless the levels share the palette.
    const uint32_t levelOffset = Format == TFMT_CLUT4 && !clutShared ? 16 * uint32_t(level) : 0;

    if constexpr (Format == TFMT_5650) {
        alphaMin = alphaMax = 255;
    } else if constexpr (Format == TFMT_CLUT4) {
        // Only 16 palette entries can appear, so alpha is taken from those entries once rather
        // than from each texel.
        updateClutAlphaInfo(getClutIndex(levelOffset), getClutIndex(levelOffset + 15));
    } else if constexpr (Format >= TFMT_CLUT8) {
        constexpr uint32_t largestTexel = Format == TFMT_CLUT8 ? 0xFF : Format == TFMT_CLUT16 ? 0xFFFF : 0xFFFFFFFF;
        updateClutAlphaInfo(getClutIndex(0), getClutIndex(largestTexel));
    }

    for (int y = 0; y < texture.height && count > 0; ++y) {
        const uint64_t offset = uint64_t(y) * pitch;
        // Decoding stops at the first row that is not wholly inside available; that row and every
        // row below it keep what create left.
        if (offset + used > available) {
            GE_LOG(3, "Texture 0x%08X rows %d and on lie past its 0x%llX bytes, left zero", texture.address, y,
                   (unsigned long long)available);
            break;
        }
        const uint8_t* from = source + offset;
        uint32_t* to = texture.pixels + size_t(y) * size_t(width);
        if constexpr (Format <= TFMT_8888) {
            AlphaRange alpha{alphaMin, alphaMax};
            convertDirectRow<Format>(to, from, count, alpha);
            alphaMin = alpha.min;
            alphaMax = alpha.max;
        } else if constexpr (Format == TFMT_CLUT4) {
            // Even texels take the low nibble and odd texels the high one, so texel 3 is from[1]
            // >> 4. The & 511 keeps the offset index inside the 512-entry clut.
            for (int x = 0; x < count; ++x)
                to[x] = clut[(getClutIndex((from[x >> 1] >> (4 * (x & 1))) & 0xF) + levelOffset) & 511];
        } else {
            convertClutRow<Format>(to, from, count, clut, {clutMode.start, clutMode.shift, clutMode.mask});
        }
    }
}

void TextureDecoder::decodeDXT(Texture& texture, const uint8_t* source, int bufferWidth, int compressedSize, int type)
{
    const int width = texture.width, height = texture.height;
    const int blockSize = type == 1 ? 8 : 16;
    const int columns = width <= bufferWidth ? width : bufferWidth;
    // These are the blocks of each buffer row that lie beyond the texture; buffer width 64 with
    // width 32 gives (64 - 32) / 4 = 8 blocks.
    const int skipBlocks = width <= bufferWidth ? (((bufferWidth + 3) & ~3) - ((width + 3) & ~3)) / 4 : 0;
    GE_LOG(5,
           "decodeDXT%d bufferWidth=%d, width=%d, height=%d, compressedTextureSize=%d, strideSize=%d, "
           "bufferWidthSkip=%d",
           type, bufferWidth, width, height, compressedSize, blockSize, skipBlocks * blockSize / 4);

    // A DXT colour widens by plain shifts, without repeating its top bits.
    const auto expand = [](uint32_t c) {
        return 0xFF000000 | (c >> 11 & 0x1F) << 3 | (c >> 5 & 0x3F) << 10 | (c & 0x1F) << 19;
    };
    // Each colour byte is weighted and divided with truncation, and alpha is always 0xFF. Weights
    // 2 and 1 over 3 on 0xF8 and 0 give 165.
    const auto mix = [](uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t d) {
        uint32_t result = 0;
        for (int c = 0; c < 24; c += 8)
            result |= (((a >> c & 0xFF) * wa + (b >> c & 0xFF) * wb) / d) << c;
        return result | 0xFF000000;
    };

    int64_t consumed = 0;
    for (int by = 0; by < height; by += 4) {
        for (int bx = 0; bx < columns; bx += 4) {
            if (consumed + blockSize > compressedSize)
                return;
            const uint8_t* block = source + consumed;
            consumed += blockSize;
            uint32_t indices, colorWord;
            // Bytes 0-3 hold the 2-bit indices and bytes 4-7 the two colours, with c0 in the low
            // half. Bytes 8-15 hold DXT3 and DXT5 alpha. memcpy avoids unaligned loads.
            std::memcpy(&indices, block, 4);
            std::memcpy(&colorWord, block + 4, 4);
            const uint32_t c0 = colorWord & 0xFFFF, c1 = colorWord >> 16;
            uint32_t colors[4] = {expand(c0), expand(c1), 0, 0};
            // A block has four colours unless it is DXT1 with c0 <= c1. In that case entry 2 is
            // the midpoint and entry 3 stays 0, which is transparent black.
            if (c0 > c1 || type != 1) {
                colors[2] = mix(colors[0], colors[1], 2, 1, 3);
                colors[3] = mix(colors[0], colors[1], 1, 2, 3);
            } else {
                colors[2] = mix(colors[0], colors[1], 1, 1, 2);
            }

            uint32_t alphas[16];
            if (type == 3) {
                uint64_t bits;
                std::memcpy(&bits, block + 8, 8);
                for (int i = 0; i < 16; ++i)
                    alphas[i] = uint32_t(bits >> (4 * i) & 0xF) << 4;
            } else if (type == 5) {
                uint64_t bits = 0;
                std::memcpy(&bits, block + 8, 6);
                const uint32_t a0 = block[14], a1 = block[15];
                uint32_t table[8] = {a0, a1};
                // When a0 > a1 there are six steps between them; a0 255 and a1 0 give entry 2 = 6
                // * 255 / 7 = 218. Otherwise there are four steps, plus 0 and 255.
                if (a0 > a1) {
                    for (uint32_t k = 1; k <= 6; ++k)
                        table[k + 1] = ((7 - k) * a0 + k * a1) / 7;
                } else {
                    for (uint32_t k = 1; k <= 4; ++k)
                        table[k + 1] = ((5 - k) * a0 + k * a1) / 5;
                    table[6] = 0;
                    table[7] = 255;
                }
                for (int i = 0; i < 16; ++i)
                    alphas[i] = table[bits >> (3 * i) & 7];
            }

            for (int y = 0; y < std::min(4, height - by); ++y) {
                for (int x = 0; x < std::min(4, width - bx); ++x) {
                    const int i = 4 * y + x;
                    uint32_t color = colors[indices >> (2 * i) & 3];
                    if (type != 1)
                        color = (color & 0x00FFFFFF) | alphas[i] << 24;
                    texture.pixels[size_t(by + y) * size_t(width) + size_t(bx + x)] = color;
                    updateAlphaInfo(color);
                }
            }
        }
        // This runs only after a full block row, and steps past the buffer's blocks that lie
        // beyond the texture.
        consumed += int64_t(skipBlocks) * blockSize;
    }
}

} // namespace lle::ge
