// The texture samplers: nearest texels, the single-pixel bilinear blend with its truncations, and the 4-pixel
// blend against a texel-by-texel model of its 16-bit arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "lle.ge.Texture.h"

using lle::ge::Texture;

namespace {

// A texture of w x h texels whose texel (x, y) is f(x, y).
template <typename F>
std::unique_ptr<Texture> make(int widthLog2, int heightLog2, F f)
{
    auto t = std::make_unique<Texture>(1 << widthLog2, 1 << heightLog2, widthLog2, heightLog2, 0, 0, 1);
    for (int y = 0; y < t->height; ++y)
        for (int x = 0; x < t->width; ++x)
            t->pixels[(y << widthLog2) + x] = f(x, y);
    return t;
}

// The 4-pixel blend of one lane, channel by channel, as its 16-bit operations define it.
uint32_t modelPixel4(const Texture& t, int u, int v)
{
    const int x = u >> 16, y = v >> 16;
    if (x < 0 || x >= t.width || y < 0 || y >= t.height)
        return 0;
    const uint32_t fu = uint32_t(u) & 0xFFFE, fv = uint32_t(v) & 0xFFFE;
    const int x1 = (x + 1) % t.width, y1 = (y + 1) % t.height;
    const uint32_t texels[4] = {t.texel(x, y), t.texel(x, y1), t.texel(x1, y), t.texel(x1, y1)};
    const uint32_t wu[4] = {65535 - fu, 65535 - fu, fu, fu}, wv[4] = {65535 - fv, fv, 65535 - fv, fv};
    uint32_t result = 0;
    for (int c = 0; c < 32; c += 8) {
        uint32_t sum = 0;
        for (int k = 0; k < 4; ++k)
            sum = std::min<uint32_t>(65535, sum + ((((texels[k] >> c & 0xFF) << 7) * wu[k] >> 16) * wv[k] >> 16));
        result |= std::min<uint32_t>(255, std::min<uint32_t>(65535, sum + 64) >> 7) << c;
    }
    return result;
}

uint32_t mix(int x, int y) { return uint32_t(x * 37 + y * 101) * 0x01030507u ^ uint32_t(x * y) << 24; }

} // namespace

TEST(TextureSampler, ConstructorSetsTheFullAlphaRangeAndTheStageConstants)
{
    const Texture t(64, 16, 6, 4, 0x09000000, 2048, 1);
    EXPECT_EQ(t.alphaMin, 0);
    EXPECT_EQ(t.alphaMax, 255);
    EXPECT_EQ(t.uRepeatMask, (64 << 16) - 1);
    EXPECT_EQ(t.uClampMax, 63 << 16);
    EXPECT_EQ(t.vRepeatMask, (16 << 16) - 1);
    EXPECT_EQ(t.vClampMax, 15 << 16);
    EXPECT_EQ(t.yMaxRow_4[3], 15 << 6);
    EXPECT_EQ(t.uRepeatMask_4[0], t.uRepeatMask);
    EXPECT_EQ(t.vRepeatMask_4[3], t.vRepeatMask);
    EXPECT_EQ(t.source, nullptr);
    EXPECT_EQ(std::count(t.pixels, t.pixels + 64 * 16, 0u), 64 * 16);
}

TEST(TextureSampler, BilinearSampleOnATexelIsTheTexelAndJustBesideItMayLoseOne)
{
    const auto t = make(2, 2, [](int x, int y) { return x == 1 && y == 2 ? 0x80C0E0FFu : 0xFFFFFFFFu; });
    EXPECT_EQ(t->getPixel(1 << 16, 2 << 16), 0x80C0E0FFu);
    const auto white = make(2, 2, [](int, int) { return 0xFFFFFFFFu; });
    // Weights sum to 65535 x 65535, just below 2^32: 255 becomes 254.
    EXPECT_EQ(white->getPixel(1 << 16, (2 << 16) + 1), 0xFEFEFEFEu);
}

TEST(TextureSampler, BilinearNeighboursWrapToTheFirstColumnAndRow)
{
    const auto t = make(2, 1, [](int x, int y) { return x == 0 && y == 0 ? 0xFF000000u : 0u; });
    // Halfway between column 3 and column 0 (wrapped): 255 x 32768 x 65535 / 2^32 = 127.498.
    EXPECT_EQ(t->getPixel((3 << 16) + 0x8000, 0), 0x7F000000u);
    EXPECT_EQ(t->getPixel(0, (1 << 16) + 0x8000), 0x7F000000u);
}

TEST(TextureSampler, TexelsOfFourLanes)
{
    const auto t = make(3, 2, mix);
    const int32_t x[4] = {0, 7, 3, 5}, y[4] = {0, 3, 2, 1};
    uint32_t out[4];
    t->getTexels_4(out, x, y);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], mix(x[i], y[i])) << i;
}

TEST(TextureSampler, FourLaneSamplesMatchTheModelInsideAndOutside)
{
    const auto t = make(3, 2, mix);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> u(-(2 << 16), 10 << 16), v(-(2 << 16), 6 << 16);
    for (int n = 0; n < 2000; ++n) {
        int32_t us[4], vs[4];
        for (int i = 0; i < 4; ++i)
            us[i] = u(random), vs[i] = v(random);
        uint32_t out[4];
        t->getPixels_4(out, us, vs);
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(out[i], modelPixel4(*t, us[i], vs[i])) << "u " << us[i] << ", v " << vs[i];
    }
}

// Groups as a magnified texture gives them: all four lanes in one neighbourhood, including the last column and
// row whose neighbours wrap, or all but one lane, with every fraction bit pattern drawn at random.
TEST(TextureSampler, FourLaneSamplesWithinOneNeighbourhoodMatchTheModel)
{
    const auto t = make(2, 3, mix);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> texelX(0, 3), texelY(0, 7), fraction(0, 0xFFFF), lane(0, 4);
    for (int n = 0; n < 20000; ++n) {
        const int x = texelX(random), y = texelY(random), odd = lane(random);
        int32_t us[4], vs[4];
        for (int i = 0; i < 4; ++i) {
            const bool elsewhere = i == odd && n % 2;
            us[i] = ((elsewhere ? (x + 1) % 4 : x) << 16) + fraction(random);
            vs[i] = (y << 16) + (n % 3 == 0 ? vs[0] & 0xFFFF : fraction(random));
        }
        uint32_t out[4];
        t->getPixels_4(out, us, vs);
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(out[i], modelPixel4(*t, us[i], vs[i])) << "u " << us[i] << ", v " << vs[i];
    }
}

TEST(TextureSampler, FourLaneEdgeCases)
{
    const auto t = make(1, 1, [](int x, int) { return x == 0 ? 0u : 0xFFFFFFFFu; });
    uint32_t out[4];
    {
        // Whole texels in every lane: the texels, 0 for the lane left of the texture.
        const int32_t u[4] = {0, 1 << 16, -1, 1 << 16}, v[4] = {0, 0, 0, 1 << 16};
        t->getPixels_4(out, u, v);
        EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{0, 0xFFFFFFFF, 0, 0xFFFFFFFF}));
    }
    {
        // One lane halfway between 0 and 255 gives 127; the exact lanes still give their texels.
        const int32_t u[4] = {0x8000, 1 << 16, 0, 1 << 16}, v[4] = {0, 0, 0, 1 << 16};
        t->getPixels_4(out, u, v);
        EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{0x7F7F7F7F, 0xFFFFFFFF, 0, 0xFFFFFFFF}));
    }
    {
        const int32_t u[4] = {-1, 2 << 16, 0x8000, 0}, v[4] = {0, 0, 2 << 16, -(1 << 16)};
        t->getPixels_4(out, u, v);
        EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{0, 0, 0, 0}));
    }
}

TEST(TextureSampler, EnlargedCopySamplesItsNearestTexel)
{
    auto t = make(1, 1, [](int x, int y) { return x == 1 && y == 0 ? 0xFFFFFFFFu : 0u; });
    t->resample(1);
    ASSERT_NE(t->resampled, nullptr);
    EXPECT_EQ(t->resampled->width, 4);
    EXPECT_EQ(t->resampleShift, 15);
    // Copy texel (1, 0) lies halfway between texels 0 and 1: 255 x 32768 x 65535 / 2^32 truncates to 127;
    // copy texel (3, 0) halfway between texel 1 and, wrapped, texel 0.
    EXPECT_EQ(t->resampled->texel(1, 0), 0x7F7F7F7Fu);
    const int32_t u[4] = {1 << 15, 2 << 15, 0, 3 << 15}, v[4] = {0, 0, 0, 0};
    uint32_t out[4];
    t->getPixels_4(out, u, v);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{0x7F7F7F7F, 0xFFFFFFFF, 0, 0x7F7F7F7F}));
    t->resample(0);
    EXPECT_EQ(t->resampled, nullptr);
}

TEST(TextureSampler, SinglePrecisionSampleTruncatesEachTerm)
{
    const auto t = make(1, 1, [](int x, int) { return x == 0 ? 0u : 0xFFFFFFFFu; });
    EXPECT_EQ(t->getPixel(0.5f, 0.0f), 0x7F7F7F7Fu);  // 255 x 0.5 = 127.5 becomes 127
    EXPECT_EQ(t->getPixel(1.0f, 0.0f), 0xFFFFFFFFu);
}
