/*
 * Keeps decoded textures in a least-recently-used cache keyed by address sum and decode
 * parameters. Each entry is handed back only while a fresh content hash of its bytes matches the
 * hash stored in it. Stores count each texture's footprint against the budget and evict until it
 * fits. A texture that leaves the cache while it is the global current one is parked in retired,
 * and each later store or clear deletes it once another texture is current.
 */
#include "lle.ge.TextureCache.h"

#include <algorithm>

#include "lle.ge.Hash.h"
#include "lle.ge.Texture.h"
#include "lle.ge.TextureDecoder.h"
#include "lle.ge.h"
#include "temvo.NativeCallbacks.h"
#include "temvo.log.h"

namespace lle::ge {

TextureCache::~TextureCache() = default;

size_t TextureCache::KeyHash::operator()(const Key& key) const
{
    // Mixes each field in by xor and multiply, then folds the high bits into the low ones.
    uint64_t h = key.sum;
    for (uint32_t part : {key.format, key.clutMode, key.bufferWidth, key.width, key.height, key.layout})
        h = (h ^ part) * 0x100000001B3ull;
    return size_t(h ^ (h >> 29));
}

TextureCache::Key TextureCache::keyOf(const TextureRequest& r)
{
    // Packs the palette mode into one word: format in the low bits, shift from bit 2, mask from
    // bit 8, start from bit 16, sharing at bit 24.
    const uint32_t clutMode = uint32_t(r.clutFormat) | uint32_t(r.clutShift & 0x1F) << 2 |
                              uint32_t(r.clutMask & 0xFF) << 8 | uint32_t(r.clutStart & 0x1F) << 16 |
                              uint32_t(r.clutShared) << 24;
    return {getKey(r.address, r.clutAddress), uint32_t(r.format), clutMode, r.bufferWidth, r.width, r.height,
            uint32_t(r.swizzled) | uint32_t(r.scale) << 1};
}

Texture* TextureCache::getTexture(const TextureRequest& r, int seed)
{
    Texture* const found = textures.find(keyOf(r));
    if (!found)
        return nullptr;
    const uint32_t h = getTextureHashCode(r.address, r.bufferWidth, r.width, r.height, r.format, r.clutAddress,
                                          r.cloadCount, seed, r.vramSwizzle);
    // On a mismatch the stale entry stays and the caller decodes again.
    return h == found->hashCode ? found : nullptr;
}

void TextureCache::addTexture(Texture* t, const TextureRequest& request)
{
    const Key key = keyOf(request);
    if (std::unique_ptr<Texture> replaced = textures.erase(key)) {
        held -= replaced->footprint();
        retire(std::move(replaced));
    }
    // The enlarged copy is dropped before the footprint is counted.
    t->resample(0);
    held += t->footprint();
    textures.insert(key, std::unique_ptr<Texture>(t));
    // At least one entry, the new texture, always stays, even when it alone is over budget.
    while (held > budget && textures.size() > 1) {
        std::unique_ptr<Texture> oldest = textures.evict();
        held -= oldest->footprint();
        retire(std::move(oldest));
    }
    deleteRetired();
}

void TextureCache::clear()
{
    while (!textures.empty())
        retire(textures.evict());
    held = 0;
    deleteRetired();
}

// Unless it is moved into retired, the pointer is destroyed with the texture when this returns.
void TextureCache::retire(std::unique_ptr<Texture> t)
{
    if (t.get() == texture)
        retired.push_back(std::move(t));
}

void TextureCache::deleteRetired()
{
    std::erase_if(retired, [](const std::unique_ptr<Texture>& t) { return t.get() != texture; });
}

uint32_t TextureCache::getTextureHashCode(uint32_t address, uint32_t bufferWidth, uint32_t width, uint32_t height,
                                          TextureFormat format, uint32_t clutAddress, int cloadCount, int seed,
                                          bool vramSwizzle)
{
    const int size = sizeOfTextureFormat[format];
    // Source bytes and row bytes: 256 texels wide, 128 high at 2 bytes each give 65536 and 512;
    // size 0 means two texels per byte (16384 and 128).
    uint32_t length = bufferWidth * height, row = bufferWidth;
    if (size > 0) {
        length *= uint32_t(size);
        row *= uint32_t(size);
    } else if (size == 0) {
        length /= 2;
        row /= 2;
    } else if (format <= TFMT_DXT5) {
        length = TextureDecoder::getCompressedTextureSize(int(bufferWidth), int(width), int(height),
                                                          format == TFMT_DXT1 ? 8 : 4);
    }
    // Rows over 71 bytes give 72, rows of 33 to 71 bytes give row - 4, shorter rows give 0: for
    // row 512 that is 72, for row 64 it is 60.
    const uint32_t stride = row > 71 ? 72 : row > 32 ? row - 4 : 0;

    uint32_t h = uint32_t(seed);
    if (address != 0) {
        const uint32_t a = vramSwizzle ? address - TextureDecoder::mirroredViewOffset : address;
        // Only bytes inside emulated memory are hashed, by the host as by us.
        const uint64_t start = a & NativeCallbacks::addressMask;
        const uint64_t room = start < NativeCallbacks::memoryEnd ? NativeCallbacks::memoryEnd - start : 0;
        uint64_t hashed = std::min<uint64_t>(length, room);
        if (hashed < length)
            GE_LOG(3, "Texture 0x%08X+0x%X reaches outside emulated memory, hashed to its end", a, length);
        if (const uint8_t* memory = NativeCallbacks::unsafePointer(a)) {
            // A last word read whole may reach 3 bytes past the hashed length.
            if (hashed + 3 > room)
                hashed = room >= 3 ? room - 3 : 0;
            h = Hash::getHashCode(uint32_t(seed), reinterpret_cast<const uint32_t*>(memory), hashed, stride);
        } else if (hashed > 0) {
            // Without a direct pointer, the host hashes the same clipped length.
            h = uint32_t(NativeCallbacks::getHashCode(seed, a, uint32_t(hashed), int32_t(stride)));
        }
    }
    if (clutAddress != 0) {
        // Up to 2048 palette bytes are hashed, seeded with the texture's hash; the zeroed buffer
        // keeps unread bytes defined.
        const uint32_t n = uint32_t(cloadCount) * 32;
        uint8_t buffer[2048 + 4] = {};
        if (!readMemory(buffer, clutAddress, n))
            GE_LOG(3, "Palette 0x%08X+0x%X outside emulated memory, hashed as zeros", clutAddress, n);
        return Hash::getHashCode(h, reinterpret_cast<const uint32_t*>(buffer), n);
    }
    return h;
}

} // namespace lle::ge
