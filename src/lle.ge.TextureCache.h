// Decoded textures by key, handed back only while a content hash of their bytes in emulated memory (and of their
// palette bytes) is unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "lle.ge.TextureFormat.h"

namespace lle::ge {

class Texture;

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
    TextureCache() = default;
    virtual ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    static uint32_t getKey(uint32_t address, uint32_t clutAddress) { return address + clutAddress; }

    // The texture stored for the request when its hash still matches, else null (the entry stays).
    Texture* getTexture(const TextureRequest& request, int seed);
    // Stores a texture for the request; a texture stored under the same key is deleted.
    void addTexture(Texture* texture, const TextureRequest& request);
    // Forgets every entry. The current texture stays usable until the next one replaces it.
    void clear();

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

    std::unordered_map<Key, Texture*, KeyHash> textures;
    std::vector<Texture*> retired;  // dropped by clear, deleted once no longer current
};

} // namespace lle::ge
