// Decoded textures by key, handed back only while a content hash of their bytes in emulated memory (and of their
// palette bytes) is unchanged, within a budget of bytes: the least recently used go first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "ext.lru_cache.h"
#include "lle.ge.Texture.h"
#include "lle.ge.TextureFormat.h"

namespace lle::ge {

// A texture as the texture commands describe it.
struct TextureRequest {
    uint32_t address;
    uint32_t bufferWidth;
    uint32_t width, height;
    TextureFormat format;
    uint32_t clutAddress;  // 0 for textures without a palette and for every texture decoded on demand
    ClutFormat clutFormat;
    int clutStart, clutShift, clutMask;
    int cloadCount;        // palette bytes hashed, in 32-byte units
    bool clutShared;
    bool swizzled;
    bool vramSwizzle;      // read through the mirrored view of video memory
    int scale;             // enlargement of a texture taken from scaled video memory
};

class TextureCache {
public:
    // What the cached textures may hold: a long game draws from ever new addresses and modes.
    static constexpr uint64_t defaultBudget = uint64_t(256) << 20;

    TextureCache() = default;
    virtual ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    static uint32_t getKey(uint32_t address, uint32_t clutAddress) { return address + clutAddress; }

    // The texture stored for the request when its hash still matches, else null (the entry stays).
    Texture* getTexture(const TextureRequest& request, int seed);
    // Stores a texture for the request, replacing one stored under the same key, then drops the least recently
    // used textures while the cache holds more than its budget. The new texture always stays; a dropped texture
    // that is current stays usable until the next one replaces it.
    void addTexture(Texture* texture, const TextureRequest& request);
    // Forgets every entry. The current texture stays usable until the next one replaces it.
    void clear();
    // Bytes held by the cached textures.
    uint64_t bytes() const { return held; }
    // Takes effect at the next store.
    void setBudget(uint64_t bytes) { budget = bytes; }

    static uint32_t getTextureHashCode(uint32_t address, uint32_t bufferWidth, uint32_t width, uint32_t height,
                                       TextureFormat format, uint32_t clutAddress, int cloadCount, int seed,
                                       bool vramSwizzle);

private:
    // The address sum, and everything else that decides how the bytes decode: a texture is never handed back for
    // a request that would decode its bytes differently.
    struct Key {
        uint32_t sum;
        uint32_t format;
        uint32_t clutMode;  // palette format, start, shift, mask and sharing
        uint32_t bufferWidth;
        uint32_t width, height;
        uint32_t layout;    // swizzled and scale

        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };
    static Key keyOf(const TextureRequest& request);
    // Deletes a texture that leaves the cache, unless it is current.
    void retire(std::unique_ptr<Texture> texture);
    void deleteRetired();

    // Bounded by bytes, not by count.
    ext::lru_cache<Key, Texture, KeyHash> textures{std::numeric_limits<uint64_t>::max()};
    uint64_t held = 0;
    uint64_t budget = defaultBudget;
    std::vector<std::unique_ptr<Texture>> retired;  // left the cache while current, deleted once replaced
};

} // namespace lle::ge
