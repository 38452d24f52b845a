// The texture cache's budget: the least recently used textures leave first and are deleted, the current one only
// once it is replaced; the newest stays even alone over the budget.
#include <gtest/gtest.h>

#include "lle.ge.LargeBlock.h"
#include "lle.ge.Texture.h"
#include "lle.ge.TextureCache.h"
#include "texture_fixture.h"

using namespace lle::ge;

namespace {

// An 8 x 8 texture that counts its deletions.
struct CountedTexture : Texture {
    explicit CountedTexture(uint32_t address) : Texture(8, 8, 3, 3, address, 256, 1) {}
    ~CountedTexture() override { ++deleted; }
    static inline int deleted = 0;
};

class TextureCacheBudgetTest : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        CountedTexture::deleted = 0;
    }
    void TearDown() override
    {
        texture = nullptr;
        TextureTest::TearDown();
    }
    static TextureRequest request(int n)
    {
        return {address(n), 8, 8, 8, TFMT_8888, 0, CLUT_8888, 0, 0, 0xFF, 0, false, false, false, 1};
    }
    static uint32_t address(int n) { return textureBase + 0x1000 * uint32_t(n); }
    Texture* store(int n)
    {
        Texture* t = new CountedTexture(address(n));
        t->hashCode = TextureCache::getTextureHashCode(address(n), 8, 8, 8, TFMT_8888, 0, 0, 0, false);
        cache.addTexture(t, request(n));
        return t;
    }
    Texture* find(int n) { return cache.getTexture(request(n), 0); }

    TextureCache cache;
    const uint64_t one = CountedTexture(0).footprint();
};

TEST_F(TextureCacheBudgetTest, FootprintCountsTheObjectTheImageAndACopiedSource)
{
    EXPECT_EQ(one, sizeof(Texture) + 8 * 8 * 4);
    // Without a raw memory pointer a texture decoded on demand keeps a copy of its 256 bytes.
    CountedTexture copied(address(0));
    copied.ownedSource = static_cast<uint8_t*>(LargeBlock::allocate(256 + 3, "Texture", "source"));
    EXPECT_EQ(copied.footprint(), one + 256);
}

TEST_F(TextureCacheBudgetTest, LeastRecentlyUsedLeaveFirstAndTheCurrentOneStaysUntilReplaced)
{
    cache.setBudget(3 * one);
    Texture* t0 = store(0);
    store(1);
    store(2);
    EXPECT_EQ(cache.bytes(), 3 * one);

    // The oldest leaves, but is current: it stays usable.
    texture = t0;
    t0->pixels[63] = 0x12345678;
    store(3);
    EXPECT_EQ(find(0), nullptr);
    EXPECT_EQ(CountedTexture::deleted, 0);
    EXPECT_EQ(t0->pixels[63], 0x12345678u);
    EXPECT_EQ(cache.bytes(), 3 * one);

    // Used again, texture 1 outlives texture 2; the former current one goes once replaced.
    texture = find(3);
    ASSERT_NE(find(1), nullptr);
    store(4);
    EXPECT_EQ(CountedTexture::deleted, 2);
    EXPECT_EQ(find(2), nullptr);
    EXPECT_NE(find(1), nullptr);
    EXPECT_NE(find(3), nullptr);
    EXPECT_NE(find(4), nullptr);
    EXPECT_EQ(cache.bytes(), 3 * one);
}

TEST_F(TextureCacheBudgetTest, NewestStaysAloneOverTheBudget)
{
    cache.setBudget(one - 1);
    store(0);
    Texture* t1 = store(1);
    EXPECT_EQ(find(0), nullptr);
    EXPECT_EQ(find(1), t1);
    EXPECT_EQ(CountedTexture::deleted, 1);
    EXPECT_EQ(cache.bytes(), one);
    cache.clear();
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_EQ(CountedTexture::deleted, 2);
}

TEST_F(TextureCacheBudgetTest, ReplacedUnderTheSameKeyLeavesTheCount)
{
    cache.setBudget(2 * one);
    store(0);
    memory.write32(address(0), 7);  // a sampled word: the loader makes a new texture for the same key
    EXPECT_EQ(find(0), nullptr);
    Texture* again = store(0);
    store(1);
    EXPECT_EQ(CountedTexture::deleted, 1);
    EXPECT_EQ(cache.bytes(), 2 * one);
    EXPECT_EQ(find(0), again);
}

} // namespace
