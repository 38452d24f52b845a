// The salted content hash and the texture cache: reuse while the sampled bytes are unchanged, the key.
#include <gtest/gtest.h>

#include "lle.ge.Hash.h"
#include "lle.ge.Texture.h"
#include "lle.ge.TextureCache.h"
#include "texture_fixture.h"

using namespace lle::ge;

namespace {

class TextureCacheTest : public TextureTest {
protected:
    void TearDown() override
    {
        texture = nullptr;
        cache.clear();
        TextureTest::TearDown();
    }
    // An 8-8-8-8 texture 32 texels wide: rows of 128 bytes, hashed one word per 72 bytes.
    static TextureRequest request(TextureFormat format = TFMT_8888, uint32_t clutAddress = 0, int clutShift = 0)
    {
        return {textureBase, 32, 32, 4, format, clutAddress, CLUT_8888, 0, clutShift, 0xFF, 2, true, false, false, 1};
    }
    Texture* store(const TextureRequest& r)
    {
        Texture* t = Texture::create(int(r.width), int(r.height), 5, 2, r.address, 512, 1);
        t->hashCode = TextureCache::getTextureHashCode(r.address, r.bufferWidth, r.width, r.height, r.format,
                                                       r.clutAddress, r.cloadCount, 0, false);
        cache.addTexture(t, r);
        return t;
    }

    TextureCache cache;
};

TEST_F(TextureCacheTest, SaltedHashOverEveryWordAndBySamples)
{
    const uint32_t words[] = {0x11111111, 0x22222222, 0x33333333};
    uint32_t h = 7;
    h = ((words[0] + salt[0]) ^ h) + 0;
    h = ((words[1] + salt[1]) ^ h) + 4;
    EXPECT_EQ(Hash::getHashCode(7, words, 8), h);
    h = ((words[2] + salt[2]) ^ h) + 8;
    EXPECT_EQ(Hash::getHashCode(7, words, 9), h);  // a partial last word is hashed whole

    // Stride 10: one word every 8 bytes below 20, the salt indexed by the sample number.
    uint32_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint32_t s = 3;
    s = ((data[0] + salt[0]) ^ s) + 0;
    s = ((data[2] + salt[1]) ^ s) + 8;
    s = ((data[4] + salt[2]) ^ s) + 16;
    EXPECT_EQ(Hash::getHashCode(3, data, 25, 10), s);
    EXPECT_EQ(Hash::getHashCode(3, data, 8, 4), Hash::getHashCode(3, data, 8));
}

TEST_F(TextureCacheTest, ReusedWhileTheSampledBytesAreUnchanged)
{
    Texture* t = store(request());
    EXPECT_EQ(cache.getTexture(request(), 0), t);
    memory.write32(textureBase + 4, 0xDEADBEEF);  // between two samples: not noticed
    EXPECT_EQ(cache.getTexture(request(), 0), t);
    memory.write32(textureBase + 72, 0xDEADBEEF);
    EXPECT_EQ(cache.getTexture(request(), 0), nullptr);
}

TEST_F(TextureCacheTest, PaletteBytesAtThePaletteAddressTakePart)
{
    const uint32_t palette = textureBase + 0x10000;
    Texture* t = store(request(TFMT_CLUT32, palette));
    EXPECT_EQ(cache.getTexture(request(TFMT_CLUT32, palette), 0), t);
    memory.write32(palette + 60, 1);  // inside the two 32-byte lines loaded
    EXPECT_EQ(cache.getTexture(request(TFMT_CLUT32, palette), 0), nullptr);
}

TEST_F(TextureCacheTest, NeverHandsBackATextureDecodedWithAnotherFormatOrPaletteMode)
{
    Texture* t = store(request(TFMT_CLUT32, textureBase + 0x10000));
    EXPECT_EQ(cache.getTexture(request(TFMT_8888, textureBase + 0x10000), 0), nullptr);
    EXPECT_EQ(cache.getTexture(request(TFMT_CLUT32, textureBase + 0x10000, 4), 0), nullptr);
    TextureRequest swizzled = request(TFMT_CLUT32, textureBase + 0x10000);
    swizzled.swizzled = true;
    EXPECT_EQ(cache.getTexture(swizzled, 0), nullptr);
    EXPECT_EQ(cache.getTexture(request(TFMT_CLUT32, textureBase + 0x10000), 0), t);
}

// Every part of the palette mode decides which entry a texel reads: each one changed alone finds no texture, on a
// swizzled and on a plain texture, and the mode it was stored under still finds it.
TEST_F(TextureCacheTest, NeverHandsBackATextureDecodedUnderAnotherPaletteMode)
{
    struct Variation {
        const char* what;
        void (*change)(TextureRequest&);
    };
    const Variation variations[] = {
        {"start", [](TextureRequest& r) { r.clutStart = 1; }},
        {"mask", [](TextureRequest& r) { r.clutMask = 0x0F; }},
        {"shift", [](TextureRequest& r) { r.clutShift = 4; }},
        {"a palette per level", [](TextureRequest& r) { r.clutShared = false; }},
    };
    for (const bool swizzled : {false, true}) {
        TextureRequest stored = request(TFMT_CLUT8, textureBase + 0x10000);
        stored.swizzled = swizzled;
        Texture* t = store(stored);
        for (const Variation& v : variations) {
            SCOPED_TRACE(std::string(v.what) + (swizzled ? ", swizzled" : ", plain"));
            TextureRequest other = stored;
            v.change(other);
            EXPECT_EQ(cache.getTexture(other, 0), nullptr);
            EXPECT_EQ(cache.getTexture(stored, 0), t);
        }
    }
}

TEST_F(TextureCacheTest, BytesPastTheEndOfEmulatedMemoryAreNotHashed)
{
    // 64 of the 2048 bytes lie inside; the rest, and a whole texture past the end, are neither read nor hashed.
    const uint32_t address = NativeCallbacks::memoryEnd - 64;
    memory.write32(address, 5);
    const uint32_t h = TextureCache::getTextureHashCode(address, 16, 16, 32, TFMT_8888, 0, 0, 0, false);
    memory.write32(address, 6);
    EXPECT_NE(TextureCache::getTextureHashCode(address, 16, 16, 32, TFMT_8888, 0, 0, 0, false), h);
    EXPECT_EQ(TextureCache::getTextureHashCode(NativeCallbacks::memoryEnd + 0x100, 16, 16, 32, TFMT_8888, 0, 0, 9,
                                               false),
              9u);
    EXPECT_EQ(logged("Texture 0x09FFFFC0+0x800 reaches outside emulated memory").size(), 2u);
}

TEST_F(TextureCacheTest, TextureAtAddressZeroHashesOnlyItsPalette)
{
    EXPECT_EQ(TextureCache::getTextureHashCode(0, 32, 32, 4, TFMT_8888, 0, 0, 1234, false), 1234u);
}

TEST_F(TextureCacheTest, ClearKeepsTheCurrentTextureUsable)
{
    Texture* t = store(request());
    t->pixels[5] = 0x12345678;
    texture = t;
    cache.clear();
    EXPECT_EQ(cache.getTexture(request(), 0), nullptr);
    EXPECT_EQ(texture->pixels[5], 0x12345678u);
    // A later store is free to drop it once something else is current.
    texture = store(request(TFMT_5650));
    EXPECT_NE(cache.getTexture(request(TFMT_5650), 0), nullptr);
}

} // namespace
