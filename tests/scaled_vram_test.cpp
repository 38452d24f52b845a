/*
 * Tests ScaledVram, the enlarged copy of video memory kept as scale × scale planes of vramSize
 * bytes each, where plane dy * scale + dx holds sub-pixel (dx, dy) of every video-memory byte.
 * Each test builds a FakeJniHost for emulated memory, then a ScaledVram, and sets a scale before
 * use. The host runs either in raw mode or through callbacks, and the tests check recorded host
 * calls only in the callback mode. The helpers read planes directly, fill them with seeded noise,
 * and route 16- or 32-bit images to the matching load and store entries. Log lines are captured at
 * level 7 and compared to the exact text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fake_jni_host.h"
#include "log_level_fixture.h"
#include "lle.ge.ScaledVram.h"
#include "lle.ge.h"

using namespace lle::ge;

namespace {

// vramSize is also the stride between planes, so plane p starts at planes + p * vramSize.
constexpr uint32_t vramAddress = ScaledVram::vramAddress;
constexpr uint32_t vramSize = ScaledVram::vramSize;

// Sub-pixel (dx, dy) of the pixel at video-memory offset k.
template <typename Pixel>
Pixel subPixel(const ScaledVram& v, uint32_t k, int dx, int dy)
{
    // memcpy reads a pixel at any byte offset without caring about alignment or aliasing.
    Pixel value;
    // The plane index is dy * scale + dx. At scale 3, sub-pixel (2, 1) is plane 5, so the byte
    // read starts at 5 * vramSize + k.
    std::memcpy(&value, v.planes + size_t(dy * v.scale + dx) * vramSize + k, sizeof value);
    return value;
}

// Fills every plane with distinct values, so that each sub-pixel can be told apart.
void scramble(ScaledVram& v, uint32_t seed)
{
    // A fixed seed makes each fill repeatable, and a different seed per call keeps one check's
    // leftovers from matching the next.
    std::mt19937 random(seed);
    for (int64_t i = 0; i < v.planesSize; i += 4) {
        const uint32_t value = random();
        std::memcpy(v.planes + i, &value, 4);
    }
}

using ScaledVramTest = AtLogLevel<7>;

template <typename Pixel>
void load(ScaledVram& v, void* image, uint32_t address, int bufferWidth, int y0, int y1)
{
    // if constexpr picks the 32- or 16-bit entry at compile time, so one template covers both
    // pixel formats.
    if constexpr (sizeof(Pixel) == 4)
        v.loadScaledScreen32(image, address, bufferWidth, y0, y1);
    else
        v.loadScaledScreen16(image, address, bufferWidth, y0, y1);
}

template <typename Pixel>
void store(ScaledVram& v, const void* image, uint32_t address, int bufferWidth, int width, int y0, int y1)
{
    if constexpr (sizeof(Pixel) == 4)
        v.storeScaledScreen32(image, address, bufferWidth, width, y0, y1);
    else
        v.storeScaledScreen16(image, address, bufferWidth, width, y0, y1);
}

// An enlarged image pixel (X, Y) is sub-pixel (X mod s, Y mod s) of the pixel at (Y / s, X / s); a width that is
// no multiple of the vector lanes covers both the vector and the remaining pixels.
template <typename Pixel>
void checkLayout(ScaledVram& v, FakeJniHost& host)
{
    // The buffer sits at offset 0x10000 inside video memory, so its rows are never clipped.
    constexpr uint32_t address = vramAddress + 0x10000;
    // 21 is odd, so it cannot be a multiple of any power-of-two lane count.
    constexpr int width = 21, height = 5;
    const int s = v.scale;
    // The enlarged image has width * s columns and height * s rows, with no padding.
    std::vector<Pixel> image(size_t(width) * height * s * s);
    // Emulated memory at the rows goes into plane 0.
    for (int i = 0; i < width * height; ++i) {
        // Each pixel gets a distinct value, so a misplaced row or column shows up.
        const Pixel value = Pixel(0x9000 + i);
        std::memcpy(host.memory.at(address + i * sizeof(Pixel)), &value, sizeof value);
    }
    load<Pixel>(v, image.data(), address, width, 0, height);
    for (int Y = 0; Y < height * s; ++Y)
        for (int X = 0; X < width * s; ++X) {
            // This is the offset of the source pixel. At s = 2, enlarged pixel (5, 3) belongs to
            // pixel (2, 1), so k is 0x10000 + (1 * 21 + 2) * sizeof(Pixel).
            const uint32_t k = address - vramAddress + ((Y / s) * width + X / s) * sizeof(Pixel);
            ASSERT_EQ(image[size_t(Y) * width * s + X], subPixel<Pixel>(v, k, X % s, Y % s))
                << "scale " << s << ", pixel " << X << "," << Y;
        }
    // Plane 0 of pixel 7 holds the emulated-memory value rather than the scramble, so the load
    // refreshed plane 0 from memory.
    EXPECT_EQ(subPixel<Pixel>(v, address - vramAddress + 7 * sizeof(Pixel), 0, 0), Pixel(0x9007));

    // Storing the image back changes nothing, and splitting a fresh image lays it out by the same rule.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = Pixel(i * 2654435761u >> 7);
    // Passing the full width as the stored width writes back every column of rows 0 to height.
    store<Pixel>(v, image.data(), address, width, width, 0, height);
    std::vector<Pixel> again(image.size());
    // Loading the stored image into a fresh buffer must reproduce it exactly, so store and load
    // use the same layout.
    load<Pixel>(v, again.data(), address, width, 0, height);
    EXPECT_EQ(again, image) << "scale " << s;
}

} // namespace

// For each scale the planes take scale² × vramSize bytes; scale 5 needs 25 planes.
TEST_F(ScaledVramTest, EnlargedImagesFollowTheLayoutRuleAtEveryScale)
{
    FakeJniHost host(true);
    for (int scale = 2; scale <= 5; ++scale) {
        ScaledVram v;
        v.setScale(scale);
        ASSERT_NE(v.planes, nullptr);
        EXPECT_EQ(v.planesSize, int64_t(scale) * scale * vramSize);
        // A new scramble before the 16-bit check keeps the planes left by the 32-bit check from
        // satisfying it.
        scramble(v, scale);
        checkLayout<uint32_t>(v, host);
        scramble(v, scale + 10);
        checkLayout<uint16_t>(v, host);
    }
}

TEST_F(ScaledVramTest, StoreWritesTheTopLeftSubPixelsOfTheGivenWidth)
{
    for (bool raw : {true, false}) {
        FakeJniHost host(raw);
        ScaledVram v;
        v.setScale(2);
        constexpr uint32_t address = vramAddress + 0x4000;
        constexpr int width = 10, height = 4;
        std::vector<uint32_t> image(width * height * 4);
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = uint32_t(i + 1);
        // The image is 10 pixels wide at scale 2, but only columns 0 to 5 of rows 1 and 2 are
        // stored.
        store<uint32_t>(v, image.data(), address, width, 6, 1, 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool stored = y >= 1 && y < 3 && x < 6;
                // Only the top-left sub-pixel reaches emulated memory. For x = 1, y = 1 that is
                // enlarged row 2 at pitch 20, column 2: index 42, value 43.
                const uint32_t expected = stored ? image[size_t(2 * y) * 2 * width + 2 * x] : 0;
                ASSERT_EQ(host.memory.read32(address + (y * width + x) * 4), expected) << x << "," << y;
            }
        // A store marks the scaled-image bit indexed by the buffer's video-memory offset.
        EXPECT_TRUE(v.scaledImageBits.test(0x4000));
        if (!raw) {
            const auto areas = host.callsTo("writeByteBufferArea");
            ASSERT_EQ(areas.size(), 1u);
            // The area starts one 40-byte row in, because y0 is 1. Its pitch is the buffer width
            // times 4, each row carries 6 × 4 = 24 bytes, and there are 2 rows.
            EXPECT_EQ(areas[0].address, address + 40);
            EXPECT_EQ(areas[0].pitch, 40u);
            EXPECT_EQ(areas[0].rowBytes, 24u);
            EXPECT_EQ(areas[0].length, 2u);
        }
    }
}

// The buffer starts past the end of video memory, so every row is clipped away.
TEST_F(ScaledVramTest, BuffersBeyondVideoMemoryAreNeitherStoredNorLoaded)
{
    FakeJniHost host(true);
    ScaledVram v;
    v.setScale(2);
    constexpr uint32_t address = 0x04300000;  // an FBP past the 2 MB
    std::vector<uint32_t> image(8 * 4 * 4, 0x5A5A5A5A);
    // Nothing reaches memory and no image bit is marked, so later loads will not treat this area
    // as scaled.
    v.storeScaledScreen32(image.data(), address, 8, 8, 0, 4);
    EXPECT_EQ(host.memory.read32(address), 0u);
    EXPECT_TRUE(v.scaledImageBits.none());
    std::vector<uint32_t> loaded(image.size(), 0xC3C3C3C3);
    v.loadScaledScreen32(loaded.data(), address, 8, 0, 4);
    EXPECT_EQ(loaded, std::vector<uint32_t>(image.size(), 0xC3C3C3C3)) << "image rows outside the clip stay";
}

// Both video frames from the host and transfers from outside video memory fill every sub-pixel of
// a pixel with the same source value, which looks like blocks.
TEST_F(ScaledVramTest, VideoFramesAndOutsideTransfersShowAsBlocks)
{
    for (bool raw : {true, false}) {
        FakeJniHost host(raw);
        ScaledVram v;
        v.setScale(3);
        scramble(v, 1);
        constexpr uint32_t frame = vramAddress + 0x20000, source = 0x08800000;
        // The host's frame, also in emulated memory at the destination except for one marked pixel.
        for (uint32_t i = 0; i < 64; ++i) {
            host.memory.write16(source + 2 * i, uint16_t(0x4000 + i));
            host.memory.write16(frame + 2 * i, uint16_t(0x4000 + i));
        }
        // Only emulated memory carries the mark. The source does not, so the mark can only come
        // from reading emulated memory at load time.
        host.memory.write16(frame, 0xBEEF);
        // The 128 bytes are 64 16-bit pixels, 8 rows of 8 at the buffer width used below.
        v.addVideoTexture(frame, source, 128);
        EXPECT_EQ(host.memory.read16(frame), 0xBEEF); // emulated memory is not changed
        // Neither fill marks the scaled-image bit.
        EXPECT_FALSE(v.scaledImageBits.test(0x20000));

        const uint32_t copy = vramAddress + 0x30000;
        v.memcpy(copy, source, 128);
        EXPECT_EQ(host.memory.read16(copy + 6), 0x4003); // the transfer itself
        EXPECT_FALSE(v.scaledImageBits.test(0x30000));

        for (uint32_t destination : {frame, copy}) {
            // The image is 8 pixels × 3 wide and 2 rows × 3 high at scale 3.
            std::vector<uint16_t> image(8 * 3 * 2 * 3);
            // The load refreshes plane 0 from emulated memory: the marked pixel shows only in sub-pixel (0, 0).
            v.loadScaledScreen16(image.data(), destination, 8, 0, 2);
            for (int Y = 0; Y < 6; ++Y)
                for (int X = 0; X < 24; ++X) {
                    const int x = X / 3, y = Y / 3;
                    // The planes were scrambled beforehand, so matching sub-pixels other than (0,
                    // 0) show that every plane was written.
                    const bool refreshed = destination == frame && x == 0 && y == 0 && X % 3 == 0 && Y % 3 == 0;
                    ASSERT_EQ(image[Y * 24 + X], refreshed ? 0xBEEF : 0x4000 + y * 8 + x) << X << "," << Y;
                }
        }
    }
}

// A copy inside video memory moves the enlarged planes too, so a scaled image keeps its detail.
TEST_F(ScaledVramTest, TransfersWithinVideoMemoryCopyEverySubPixel)
{
    FakeJniHost host(true);
    ScaledVram v;
    v.setScale(2);
    scramble(v, 5);
    const uint32_t from = 0x1000, to = 0x9000;
    host.memory.write32(vramAddress + from, 0x12345678);
    v.memcpy(vramAddress + to, vramAddress + from, 64);
    EXPECT_EQ(host.memory.read32(vramAddress + to), 0x12345678u);
    // Scale 2 has 4 planes, each checked at the same offsets.
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(std::memcmp(v.planes + p * vramSize + to, v.planes + p * vramSize + from, 64), 0) << p;
    // The destination is marked as holding a scaled image.
    EXPECT_TRUE(v.scaledImageBits.test(to));

    // The planes end with video memory: a copy reaching past it mirrors only what lies inside.
    const uint32_t last = vramSize - 16;
    v.memcpy(vramAddress + last, vramAddress + from, 4096);
    EXPECT_EQ(std::memcmp(v.planes + 3 * vramSize + last, v.planes + 3 * vramSize + from, 16), 0);
    // Here the source runs past the end instead; only its 16 bytes inside are compared.
    v.memcpy(vramAddress + to, vramAddress + last, 4096);
    EXPECT_EQ(std::memcmp(v.planes + 3 * vramSize + to, v.planes + 3 * vramSize + last, 16), 0);
    // The source lies outside video memory and the destination reaches past the end. The test only
    // requires the call to return.
    v.memcpy(vramAddress + last, 0x08800000, 4096);
    SUCCEED();
}

// All four frames are refused, and none of them changes a plane byte.
TEST_F(ScaledVramTest, VideoFramesOutsideVideoMemoryAreIgnored)
{
    FakeJniHost host(true);
    ScaledVram v;
    v.setScale(2);
    const std::vector<uint8_t> before(v.planes, v.planes + v.planesSize);
    struct Case {
        uint32_t destination, length;
    };
    // These start before video memory, wrap the 32-bit end past zero, cross the end, and end at
    // the final offset.
    for (const Case c : {Case{vramAddress - 4, 16}, Case{vramAddress + 0x1000, 0xFFFFF000}, // wraps to offset 0
                         Case{vramAddress + vramSize - 8, 16}, Case{vramAddress + 0x1FF000, 0x1000}})
        v.addVideoTexture(c.destination, 0x08800000, c.length);
    EXPECT_TRUE(std::memcmp(before.data(), v.planes, before.size()) == 0);
    const std::vector<std::string> refused = host.logged("ScaledVram::addVideoTexture dst=0x041FF000, length=0x1000");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0], "ScaledVram::addVideoTexture dst=0x041FF000, length=0x1000 lies outside video memory, "
                          "0x04000000 to 0x041FFFFE");
    // Each call logs a trace line and then a refusal, and both begin with this prefix.
    EXPECT_EQ(host.logged("ScaledVram::addVideoTexture dst=").size(), 4u + 4u); // each traced, then refused
}

// Setting the current scale again keeps the planes and the image bits, and logs nothing new.
TEST_F(ScaledVramTest, SameScaleKeepsPlanesAndMarks)
{
    FakeJniHost host(true);
    ScaledVram v;
    v.setScale(2);
    v.planes[123] = 7;
    v.scaledImageBits.set(42);
    uint8_t* planes = v.planes;
    v.setScale(2);
    EXPECT_EQ(v.planes, planes);
    EXPECT_EQ(v.planes[123], 7);
    EXPECT_TRUE(v.scaledImageBits.test(42));
    EXPECT_EQ(host.logged("ScaledVram::setScale").size(), 1u);

    // A new scale clears the old planes and marks.
    v.setScale(4);
    EXPECT_EQ(v.planes[123], 0);
    EXPECT_FALSE(v.scaledImageBits.test(42));
    EXPECT_EQ(host.logged("ScaledVram::setScale").back(), "ScaledVram::setScale scale=4");

    v.setScale(1);
    EXPECT_EQ(v.planes, nullptr);
    // With no planes, the load returns before touching its null image.
    v.loadScaledScreen32(nullptr, vramAddress, 4, 0, 4); // no planes below scale 2: nothing happens
}

// Each new scale seeds every plane from video memory, so unscaled content shows at once. The words
// include the last one, to reach the end of each plane.
TEST_F(ScaledVramTest, NewScaleStartsWithEveryPlaneACopyOfVideoMemory)
{
    for (bool raw : {true, false}) {
        FakeJniHost host(raw);
        constexpr uint32_t words[] = {0x1000, 0x1004, 0x1FFFF8, vramSize - 4};
        for (uint32_t k : words)
            host.memory.write32(vramAddress + k, 0xC0DE0000 + k);
        ScaledVram v;
        for (int scale : {2, 3}) {
            v.setScale(scale);
            for (int p = 0; p < scale * scale; ++p)
                for (uint32_t k : words)
                    EXPECT_EQ(subPixel<uint32_t>(v, k, p % scale, p / scale), 0xC0DE0000 + k)
                        << (raw ? "raw" : "callbacks") << ", scale " << scale << ", plane " << p << ", offset " << k;
        }
        if (!raw) {
            // Each setScale reads all of video memory from the host in one call.
            EXPECT_EQ(host.callsTo("readByteBuffer").size(), 2u) << "one read of video memory per scale";
        }
    }
}

TEST_F(ScaledVramTest, VideoFrameFromOutsideMemoryIsRefusedInBothModes)
{
    for (bool raw : {true, false}) {
        FakeJniHost host(raw);
        ScaledVram v;
        v.setScale(2);
        // Clearing the host's records leaves only the frame's own calls to count.
        host.clear();
        std::vector<uint8_t> before(v.planes, v.planes + v.planesSize);
        // The source range runs past the end of emulated memory. It is refused before any host
        // read, so nothing is read out of bounds.
        v.addVideoTexture(vramAddress, 0x09FFFFF0, 0x100);
        EXPECT_TRUE(host.callsTo("readByteBuffer").empty()) << "no host read past the end of memory";
        EXPECT_EQ(host.logged("ScaledVram: "),
                  std::vector<std::string>{"ScaledVram: 0x09FFFFF0-0x0A0000F0 lies outside emulated memory"})
            << (raw ? "raw" : "callbacks");
        EXPECT_TRUE(std::memcmp(before.data(), v.planes, before.size()) == 0);
    }
}

// checkRange narrows [y0, y1) to the rows that lie inside video memory.
TEST_F(ScaledVramTest, RowClip)
{
    FakeJniHost host(true);
    struct Case {
        uint32_t address;
        int lineLength, y0, y1, clipped0, clipped1;
    };
    const Case cases[] = {
        {0x041FF000, 2048, 0, 272, 0, 2},     // ends with video memory
        {0x03FFF000, 2048, 0, 10, 2, 10},     // starts before it: moved up to the first row inside
        {0x04100000, 1024, 3, 20, 3, 20},     // inside: unchanged
        {0x04300000, 1024, 0, 10, -1024, -1024}, // beyond it: empty
        {0x03000000, 0, 0, 10, 0, 0},         // rows without length outside video memory: empty
        {0x04000000, 0, 0, 10, 0, 10},
    };
    for (const Case& c : cases) {
        // checkRange writes back through the references, so copies keep the table unchanged.
        int y0 = c.y0, y1 = c.y1;
        ScaledVram::checkRange(c.address, c.lineLength, y0, y1);
        EXPECT_EQ(y0, c.clipped0) << std::hex << c.address;
        EXPECT_EQ(y1, c.clipped1) << std::hex << c.address;
    }
    EXPECT_EQ(host.logged("checkAddress")[0], "checkAddress address=0x041FF000, lineLength=2048, clipped y from 272 to 2");
}

TEST_F(ScaledVramTest, TextureLinesAreIndexedByEnlargedColumn)
{
    FakeJniHost host(true);
    ScaledVram v;
    v.setScale(3);
    scramble(v, 9);
    constexpr uint32_t address = vramAddress + 0x8000;
    constexpr uint32_t bufferWidth = 30; // enlarged texels: 10 texels a row
    // At scale 3, enlarged row 7 is texel row 2, sub-pixel row 1.
    const int y = 7;                     // row 2, sub-pixel row 1
    std::vector<uint16_t> line16(40, 0xAAAA);
    // The requested columns 4 to 14 are widened to whole texels: 3 to 15, which covers texels 1 to
    // 4.
    v.getScaledLine16(line16.data(), address, bufferWidth, y, 4, 14);
    std::vector<uint32_t> line32(40, 0xAAAAAAAA);
    v.getScaledLine32(line32.data(), address, bufferWidth, y, 4, 14);
    // Texels 1 to 4 (enlarged columns 3 to 14); columns before them are not written.
    for (int X = 0; X < 40; ++X) {
        const bool written = X >= 3 && X < 15;
        const uint32_t u = X / 3;
        // Enlarged column X takes sub-pixel column X % 3 of texel X / 3 in row 2.
        EXPECT_EQ(line16[X], written ? subPixel<uint16_t>(v, 0x8000 + (2 * 10 + u) * 2, X % 3, 1) : 0xAAAA) << X;
        EXPECT_EQ(line32[X], written ? subPixel<uint32_t>(v, 0x8000 + (2 * 10 + u) * 4, X % 3, 1) : 0xAAAAAAAA) << X;
    }
    EXPECT_EQ(host.logged("ScaledVram::getScaledLine").back(), "ScaledVram::getScaledLine y=7, x=3-15");

    // A row outside video memory is refused.
    v.getScaledLine32(line32.data(), vramAddress + vramSize - 8, bufferWidth, 0, 0, 30);
    EXPECT_FALSE(host.logged("ScaledVram::getScaledLine 0x").empty());
}

// getScaledScreen hands the host the enlarged screen, with sub-pixels interleaved into full rows.
TEST_F(ScaledVramTest, ScreenForTheHost)
{
    FakeJniHost host(true);
    ScaledVram v;
    uint32_t length = 123;
    // Below scale 2 there are no planes: it returns null and a zero length.
    EXPECT_EQ(v.getScaledScreen(vramAddress, 512, 272, FPF_8888, length), nullptr); // below scale 2
    EXPECT_EQ(length, 0u);

    v.setScale(2);
    scramble(v, 3);
    length = 123;
    // An address outside video memory is refused in the same way.
    EXPECT_EQ(v.getScaledScreen(0x08000000, 512, 272, FPF_8888, length), nullptr);
    EXPECT_EQ(length, 0u);

    for (Fpf format : {FPF_8888, FPF_5650}) {
        const uint32_t b = format == FPF_8888 ? 4 : 2;
        uint8_t* screen = v.getScaledScreen(vramAddress + 0x100, 12, 5, format, length);
        ASSERT_NE(screen, nullptr);
        // The length is bytes × scale² × width × height. For 8888 that is 4 × 4 × 12 × 5 = 960.
        EXPECT_EQ(length, b * 4 * 12 * 5);
        for (uint32_t Y = 0; Y < 10; ++Y)
            for (uint32_t X = 0; X < 24; ++X) {
                const uint32_t k = 0x100 + ((Y / 2) * 12 + X / 2) * b;
                // Screen pixel (X, Y) comes from plane (Y % 2) * 2 + X % 2 of source pixel (X / 2,
                // Y / 2).
                ASSERT_EQ(std::memcmp(screen + (Y * 24 + X) * b, v.planes + ((Y % 2) * 2 + X % 2) * vramSize + k, b), 0);
            }
    }
    EXPECT_EQ(host.logged("ScaledVram::getScaledScreen").back(),
              "ScaledVram::getScaledScreen address=0x04000100, bufferWidth=12, height=5, pixelFormat=0, scale=2");
}

// Rows past video memory come back as zeros, not stale bytes.
TEST_F(ScaledVramTest, ScreenRowsPastVideoMemoryAreZero)
{
    FakeJniHost host(true);
    ScaledVram v;
    v.setScale(2);
    std::memset(v.planes, 0xFF, v.planesSize);
    uint32_t length = 0;
    // Fill the whole buffer first, so that stale bytes would show.
    ASSERT_NE(v.getScaledScreen(vramAddress, 64, 40, FPF_8888, length), nullptr);
    // 64-pixel rows of 256 bytes: 3 of the 10 rows from 0x041FFD00 fit.
    uint8_t* screen = v.getScaledScreen(vramAddress + vramSize - 0x300, 64, 10, FPF_8888, length);
    ASSERT_NE(screen, nullptr);
    // The length still covers all 10 rows; only the missing rows are zeroed.
    ASSERT_EQ(length, 4u * 4 * 64 * 10);
    // One enlarged row is 128 pixels of 4 bytes. The 3 rows that fit become 6 enlarged rows of
    // 0xFF.
    const size_t enlargedRow = 4 * 128;
    for (size_t i = 0; i < length; ++i)
        ASSERT_EQ(screen[i], i < 6 * enlargedRow ? 0xFF : 0x00) << i;
}

// The product 4 × 4 × 0x8000 × 0x8000 is 2^34. In 32 bits it would wrap to 0 and pass a size
// check.
TEST_F(ScaledVramTest, ScreenSizeIsComputedInSixtyFourBits)
{
    FakeJniHost host(true);
    ScaledVram v;
    v.setScale(2);
    uint32_t length = 1;
    // 4 x 4 x 0x8000 x 0x8000 bytes is 0 in 32 bits.
    EXPECT_EQ(v.getScaledScreen(vramAddress, 0x8000, 0x8000, FPF_8888, length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(host.logged("ScaledVram::getScaledScreen screen of").empty());
}

TEST_F(ScaledVramTest, UnalignedHostReadsLandAtTheirOffset)
{
    FakeJniHost host(false);
    // With this flag, the fake host serves each read from its aligned word.
    host.readAtWordOffset = true;
    ScaledVram v;
    v.setScale(2);
    const uint32_t source = 0x08800001;
    for (uint32_t i = 0; i < 32; ++i)
        *host.memory.at(source + i) = uint8_t(0x40 + i);
    // The byte after the frame is marked in planes 0 and 1, to catch any extra bytes spilling into
    // the planes.
    v.planes[0x2000 + 32] = 0x99; // the byte after the frame
    v.planes[vramSize + 0x2000 + 32] = 0x99;
    v.addVideoTexture(vramAddress + 0x2000, source, 32);
    for (int p = 0; p < 4; ++p) {
        for (uint32_t i = 0; i < 32; ++i)
            ASSERT_EQ(v.planes[p * vramSize + 0x2000 + i], 0x40 + i) << p << "," << i;
    }
    EXPECT_EQ(v.planes[0x2000 + 32], 0x99);
    // Source offset 1 from its word needs one spare byte: 32 + 1 = 33.
    EXPECT_EQ(host.callsTo("readByteBuffer").back().capacity, 33u);
}

// Served from its aligned word, an unaligned read fills up to 3 bytes more than its length: the read buffer has room
// for them (the fake host fails the test where it would write past the buffer's block).
TEST_F(ScaledVramTest, UnalignedHostReadsStayInsideTheReadBuffer)
{
    FakeJniHost host(false);
    host.readAtWordOffset = true;
    ScaledVram v;
    v.setScale(2);
    for (const uint32_t source : {0x08800001u, 0x08800002u, 0x08800003u}) {
        SCOPED_TRACE(source);
        for (uint32_t i = 0; i < 32; ++i)
            *host.memory.at(source + i) = uint8_t(source * 7 + i * 3);
        v.addVideoTexture(vramAddress + 0x2000, source, 32);
        // The buffer grows by exactly the offset in its word: 33, 34 and then 35 bytes.
        EXPECT_EQ(host.callsTo("readByteBuffer").back().capacity, 32u + (source & 3));
        // Plane 3, the last at scale 2, must still match the unaligned source byte for byte.
        EXPECT_EQ(std::memcmp(v.planes + 3 * vramSize + 0x2000, host.memory.at(source), 32), 0);
    }
}
