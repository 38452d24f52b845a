// Block transfers (XSTART) between main memory, the frame buffer and the depth buffer, with the host behind the
// callbacks and as raw memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "fake_jni_host.h"
#include "lle.ge.Core.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.Texture.h"
#include "lle.ge.h"
#include "run_list.h"
#include "temvo.log.h"

// Declared here so the tests can switch the screen scale the way the host does; TearDown puts it
// back to 1 whenever a test left it elsewhere.
extern "C" void Java_temvo_graphics_RE_externalge_NativeUtils_setScreenScale(JNIEnv*, jclass, jint);

using namespace lle::ge;

namespace {

constexpr uint32_t frameAddress = 0x04000000; // 64 x 16 pixels of 8-8-8-8: 4096 bytes
constexpr uint32_t depthAddress = 0x04100000; // 64 x 16 depths: 2048 bytes
constexpr uint32_t listAddress = 0x08800000;
// SetUp fills 0x4000 bytes here with a pattern, and every transfer reads from this region; the
// target region lies 1 MB above, so a 0x2000-byte snapshot of either never overlaps the other.
constexpr uint32_t sourceAddress = 0x08A00000;
constexpr uint32_t targetAddress = 0x08B00000;

// Packs the command into the top byte above a 24-bit parameter, so cmd(CMD_FBW, 64) is CMD_FBW <<
// 24 | 64.
uint32_t cmd(uint32_t command, uint32_t parameter = 0) { return command << 24 | parameter; }

// One side of a transfer: buffer base, buffer width in pixels, and the rectangle's corner.
struct Place {
    uint32_t base, bufferWidth, x, y;
};

// Formats through a 256-byte buffer, so longer text is cut short; used to build the exact log
// lines the tests expect.
std::string format(const char* pattern, auto... values)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// The parameter picks the host: true gives raw memory, false goes through the callbacks, as the
// instantiation names show.
class Transfer : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        savedLevel = temvo::log::ge.level;
        // Raised for each test and restored in TearDown; the tests compare the CMD_XSTART lines
        // the host records.
        temvo::log::ge.level = 7;
        core.Reset();
        // A 64 x 16 region and scissor, frame at offset 0 with width 64 in format 3, depth at
        // offset 0x100000 with width 64; with LoadBuffers these give the 4096- and 2048-byte
        // images asserted next.
        run({cmd(CMD_REGION2, 15 << 10 | 63), cmd(CMD_SCISSOR2, 15 << 10 | 63), cmd(CMD_FBP, 0), cmd(CMD_FBW, 64),
             cmd(CMD_FPF, 3), cmd(CMD_ZBP, 0x100000), cmd(CMD_ZBW, 64)});
        LoadBuffers();
        ASSERT_EQ(frameBuffer.size, 4096u);
        ASSERT_EQ(depthBuffer.size, 2048u);
        fill(sourceAddress, 0x4000, 0x11);
        // Cleared last so the set-up list's own log lines and calls do not count in the tests.
        host.clear();
    }
    void TearDown() override
    {
        // Drops the static texture that OverTheCurrentTextureMakesItResolveAgain points at.
        texture = nullptr;
        if (screenScale != 1)
            Java_temvo_graphics_RE_externalge_NativeUtils_setScreenScale(nullptr, nullptr, 1);
        temvo::log::ge.level = savedLevel;
    }
    bool raw() const { return GetParam(); }

    void run(std::initializer_list<uint32_t> words) { runList(host.memory, core, listAddress, words); }
    // Encodes one XSTART: XBP takes bits 4..23 of the base (the low 4 bits are dropped), XBW
    // carries bits 24..29 of the base above the width, so base 0x08A00000 with width 8 gives
    // pointer 0xA00000 and width word 0x080008; XSIZE holds width - 1 and height - 1, so both must
    // be at least 1, and the XSTART parameter 1 selects 32-bit pixels, 0 selects 16-bit.
    void transfer(bool pixels32, Place from, Place to, uint32_t width, uint32_t height)
    {
        const auto pointer = [](const Place& p) { return p.base & 0xFFFFF0; };
        const auto bufferWidth = [](const Place& p) { return (p.base >> 8 & 0x3F0000) | p.bufferWidth; };
        const auto position = [](const Place& p) { return p.y << 10 | p.x; };
        run({cmd(CMD_XBP1, pointer(from)), cmd(CMD_XBW1, bufferWidth(from)), cmd(CMD_XPOS1, position(from)),
             cmd(CMD_XBP2, pointer(to)), cmd(CMD_XBW2, bufferWidth(to)), cmd(CMD_XPOS2, position(to)),
             cmd(CMD_XSIZE, (height - 1) << 10 | (width - 1)), cmd(CMD_XSTART, pixels32)});
    }
    void fill(uint32_t address, uint32_t length, uint8_t seed)
    {
        for (uint32_t i = 0; i < length; ++i)
            *host.memory.at(address + i) = uint8_t(seed + i * 7 + (i >> 8));
    }
    uint8_t& byte(uint32_t address) { return *host.memory.at(address); }
    // Address of pixel (x, y) counted from the place's corner: for {sourceAddress, 8, 3, 2} with
    // 2-byte pixels, (0, 0) is sourceAddress + (2 x 8 + 3) x 2 = sourceAddress + 38.
    static uint32_t at(const Place& p, uint32_t b, uint32_t x, uint32_t y)
    {
        return p.base + ((p.y + y) * p.bufferWidth + p.x + x) * b;
    }
    // Every byte of the destination rows and the rows around them: the source's bytes inside the rectangle, the
    // given bytes outside it. read gives a destination byte.
    template <typename Read, typename Outside>
    void expectCopied(Place from, Place to, uint32_t b, uint32_t width, uint32_t height,
                      const std::vector<uint8_t>& source, Read read, Outside outside)
    {
        // From the row above the rectangle (row 0 when it starts there) through the row just below
        // it, every byte of each whole destination row.
        for (uint32_t y = to.y ? to.y - 1 : 0; y <= to.y + height; ++y)
            for (uint32_t k = 0; k < to.bufferWidth * b; ++k) {
                const uint32_t x = k / b;
                const bool in = y >= to.y && y < to.y + height && x >= to.x && x < to.x + width;
                const uint32_t address = to.base + y * to.bufferWidth * b + k;
                // Outside the rectangle x - to.x can wrap around, but the ternary below reads
                // source only when the byte is inside.
                const uint32_t from_ = at(from, b, x - to.x, y - to.y) + k % b;
                ASSERT_EQ(read(address), in ? source[from_ - from.base] : outside(address))
                    << "byte " << k << " of row " << y;
            }
    }
    std::vector<uint8_t> snapshot(uint32_t address, uint32_t length)
    {
        return std::vector<uint8_t>(host.memory.at(address), host.memory.at(address) + length);
    }
    // The frame image at scale 1, by emulated address.
    uint8_t frameImage(uint32_t address) const { return frameBuffer.pixels[address - frameAddress]; }

    // Built from the test's parameter, so memory is raw or behind the callbacks for the whole
    // test.
    FakeJniHost host{GetParam()};
    Core core;
    int savedLevel = 0;
};

INSTANTIATE_TEST_SUITE_P(Memory, Transfer, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Raw" : "Callbacks"; });

struct MainMemoryCase {
    const char* name;
    bool pixels32;
    Place from, to;
    uint32_t width, height;
    bool block; // one copy for the whole rectangle
};

const MainMemoryCase mainMemoryCases[] = {
    {"16-bit pixels from x = 3 start 6 bytes into the row", false, {sourceAddress, 8, 3, 2},
     {targetAddress, 16, 1, 1}, 5, 3, false},
    {"32-bit pixels from x = 3 start 12 bytes into the row", true, {sourceAddress, 8, 3, 2},
     {targetAddress, 16, 1, 1}, 5, 3, false},
    {"XSIZE 0 copies one pixel", true, {sourceAddress, 8, 7, 1}, {targetAddress, 16, 9, 2}, 1, 1, false},
    {"buffers as wide as the rectangle copy one block", false, {sourceAddress, 8, 0, 1}, {targetAddress, 8, 0, 3}, 8,
     3, true},
};

TEST_P(Transfer, BetweenMainMemoryBuffersCopiesTheRectangleAndNothingElse)
{
    for (const MainMemoryCase& c : mainMemoryCases) {
        SCOPED_TRACE(c.name);
        const uint32_t b = c.pixels32 ? 4 : 2;
        fill(targetAddress, 0x2000, 0x80); // what must survive around the rectangle
        const std::vector<uint8_t> around = snapshot(targetAddress, 0x2000);
        const std::vector<uint8_t> source = snapshot(sourceAddress, 0x2000);
        host.clear();
        transfer(c.pixels32, c.from, c.to, c.width, c.height);

        expectCopied(c.from, c.to, b, c.width, c.height, source, [&](uint32_t a) { return byte(a); },
                     [&](uint32_t a) { return around[a - targetAddress]; });
        std::vector<std::string> lines;
        // A block case expects a single line for the whole rectangle; the others expect one line
        // per row of width x b bytes, numbered by y.
        if (c.block)
            lines.push_back(format("CMD_XSTART Copy dst=0x%08X, src=0x%08X, length=0x%X", at(c.to, b, 0, 0),
                                   at(c.from, b, 0, 0), c.width * c.height * b));
        else
            for (uint32_t y = 0; y < c.height; ++y)
                lines.push_back(format("CMD_XSTART Copy y=%d, dst=0x%08X, src=0x%08X, length=0x%X", y,
                                       at(c.to, b, 0, y), at(c.from, b, 0, y), c.width * b));
        EXPECT_EQ(host.logged("CMD_XSTART"), lines);
        // Through the callbacks each logged copy is also one call to the host's copy; raw memory
        // is written without calls.
        EXPECT_EQ(host.callsTo("copy").size(), raw() ? 0u : lines.size());
    }
}

TEST_P(Transfer, IntoTheFrameBufferGoesStraightIntoItsImage)
{
    const Place from{sourceAddress, 8, 0, 0}, to{frameAddress, 64, 7, 2};
    const std::vector<uint8_t> source = snapshot(sourceAddress, 0x1000);
    transfer(true, from, to, 5, 3);

    expectCopied(from, to, 4, 5, 3, source, [&](uint32_t a) { return frameImage(a); }, [](uint32_t) { return 0; });
    std::vector<std::string> lines;
    for (uint32_t y = 0; y < 3; ++y)
        lines.push_back(format("CMD_XSTART Copy to FrameBuffer y=%d, dst=0x%08X, src=0x%08X, length=0x14", y,
                               at(to, 4, 0, y), at(from, 4, 0, y)));
    EXPECT_EQ(host.logged("CMD_XSTART"), lines);
    const DirtyArea dirty = frameBuffer.dirtyArea;
    // The dirty area spans the rectangle, with x1 and y1 one past it: 7 + 5 = 12 and 2 + 3 = 5.
    EXPECT_EQ(dirty.x0, 7);
    EXPECT_EQ(dirty.y0, 2);
    EXPECT_EQ(dirty.x1, 12);
    EXPECT_EQ(dirty.y1, 5);
    EXPECT_TRUE(host.callsTo("copy").empty());
    if (!raw()) {
        EXPECT_EQ(byte(at(to, 4, 0, 0)), 0) << "emulated memory waits for the write-back";
    }

    // After CMD_END the drawn image has been written back, so emulated memory now holds the
    // rectangle.
    run({cmd(CMD_END)});
    expectCopied(from, to, 4, 5, 3, source, [&](uint32_t a) { return byte(a); }, [](uint32_t) { return 0; });
}

TEST_P(Transfer, UnalignedSourceThroughTheCallbacksLandsWhereItBelongs)
{
    host.readAtWordOffset = true;
    // 16-bit pixels from x = 1: the source is 2 bytes past a word. The frame's rows are 128 such pixels.
    const Place from{sourceAddress, 8, 1, 0}, to{frameAddress, 128, 4, 1};
    const std::vector<uint8_t> source = snapshot(sourceAddress, 0x1000);
    // Marks rows 0 to 3 of the frame image (4 rows of 128 16-bit pixels, 256 bytes each), every
    // row that expectCopied checks, so untouched bytes must stay 0xEE.
    for (uint32_t k = 0; k < 256 * 4; ++k)
        frameBuffer.pixels[k] = 0xEE;
    transfer(false, from, to, 5, 2);
    expectCopied(from, to, 2, 5, 2, source, [&](uint32_t a) { return frameImage(a); },
                 [](uint32_t) { return 0xEE; });
}

TEST_P(Transfer, ReadingABufferSeesWhatWasDrawnIntoIt)
{
    // Drawn into the images, not yet written back.
    const uint32_t framePixel = frameAddress + (1 * 64 + 3) * 4, depthPixel = depthAddress + (2 * 64 + 5) * 2;
    const uint32_t drawn = 0xA1B2C3D4;
    std::memcpy(frameBuffer.pixels + (framePixel - frameAddress), &drawn, 4);
    // Marked as drawn, so the read below has to see the image instead of emulated memory.
    frameBuffer.addDirtyArea(3, 1, 4, 2);
    std::memcpy(depthBuffer.pixels + (depthPixel - depthAddress), &drawn, 2);
    depthBuffer.addDirtyArea(0, 2, 64, 3);

    transfer(true, {frameAddress, 64, 3, 1}, {targetAddress, 8, 0, 0}, 1, 1);
    EXPECT_EQ(host.memory.read32(targetAddress), drawn);
    // The target row is 8 pixels of 2 bytes, so row 1 starts 16 bytes in.
    transfer(false, {depthAddress, 64, 5, 2}, {targetAddress, 8, 0, 1}, 1, 1);
    EXPECT_EQ(host.memory.read16(targetAddress + 16), uint16_t(drawn));
}

TEST_P(Transfer, IntoTheDepthBufferReloadsItsImage)
{
    const Place from{sourceAddress, 16, 2, 1}, to{depthAddress, 64, 2, 3};
    const std::vector<uint8_t> source = snapshot(sourceAddress, 0x1000);
    transfer(false, from, to, 4, 2);
    expectCopied(from, to, 2, 4, 2, source, [&](uint32_t a) { return depthBuffer.pixels[a - depthAddress]; },
                 [](uint32_t) { return 0; });
    // The depth image and emulated memory must both hold the rectangle, copied row by row as the
    // two log lines confirm.
    expectCopied(from, to, 2, 4, 2, source, [&](uint32_t a) { return byte(a); }, [](uint32_t) { return 0; });
    EXPECT_EQ(host.logged("CMD_XSTART Copy y=").size(), 2u);
}

TEST_P(Transfer, RangesReachingPastTheFrameBufferGoThroughMemory)
{
    struct Case {
        const char* name;
        Place to;
        uint32_t width, height;
    };
    const Case cases[] = {
        {"the last row lies past the buffer's end", {frameAddress, 64, 0, 15}, 4, 2},
        // Its rows of 8 pixels end inside the buffer, but the 64 pixels of the last row do not.
        {"a narrow destination's last row reaches past the end", {frameAddress + 3584, 8, 0, 0}, 64, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.clear();
        const Place from{sourceAddress, 64, 0, 0};
        const std::vector<uint8_t> source = snapshot(sourceAddress, 0x4000);
        transfer(true, from, c.to, c.width, c.height);
        EXPECT_TRUE(host.logged("CMD_XSTART Copy to FrameBuffer").empty());
        EXPECT_EQ(host.logged("CMD_XSTART Copy y=").size(), c.height);
        const uint32_t last = at(c.to, 4, c.width - 1, c.height - 1);
        EXPECT_EQ(host.memory.read32(last), host.memory.read32(at(from, 4, c.width - 1, c.height - 1)))
            << "the last pixel, past the frame buffer";
        const uint32_t first = at(c.to, 4, 0, 0);
        // The image's first pixel matches the source, so the frame image was reloaded from memory
        // after the copy.
        EXPECT_EQ(std::memcmp(frameBuffer.pixels + (first - frameAddress), source.data(), 4), 0)
            << "the reloaded image";
    }
}

TEST_P(Transfer, RectanglesOutsideEmulatedMemoryAreRefused)
{
    const Place inside{targetAddress, 64, 0, 0};
    // Two rows of 64 32-bit pixels are 0x200 bytes, so the second row lies past the end of
    // emulated memory.
    const Place pastTheEnd{NativeCallbacks::memoryEnd - 0x100, 64, 0, 0};
    transfer(true, pastTheEnd, inside, 64, 2);
    transfer(true, inside, pastTheEnd, 64, 2);
    EXPECT_EQ(host.logged("CMD_XSTART Copy").size(), 0u);
    // Each refused transfer logs one line beginning with its destination instead of a copy.
    EXPECT_EQ(host.logged("CMD_XSTART dst=").size(), 2u);
    EXPECT_TRUE(host.callsTo("copy").empty());
    EXPECT_EQ(host.memory.read32(targetAddress), 0u);
}

TEST_P(Transfer, OverTheCurrentTextureMakesItResolveAgain)
{
    // Static so the pointer stays valid past this test.
    static Texture current(1, 1, 0, 0, 0x08C00000, 0x400, 1); // TearDown drops it again
    texture = &current;
    struct Case {
        const char* name;
        uint32_t destination;
        bool dirty;
    };
    // 16 rows of 16 32-bit pixels: the destination range is 0x400 bytes long.
    const Case cases[] = {
        {"over the texture's bytes", 0x08C00200, true},
        {"right after them", 0x08C00400, false},
        {"ending where the texture starts", 0x08BFFC00, true},
        {"ending just before it", 0x08BFFBF0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case so every result comes from that transfer alone.
        dirty_state_array.bits[0] = 0;
        transfer(true, {sourceAddress, 16, 0, 0}, {c.destination, 16, 0, 0}, 16, 16);
        EXPECT_EQ(dirty_state_array.test(DIRTY_TEXTURE), c.dirty);
    }
}

TEST_P(Transfer, AtScale2TheCopyShowsInTheEnlargedImage)
{
    Java_temvo_graphics_RE_externalge_NativeUtils_setScreenScale(nullptr, nullptr, 2);
    LoadBuffers();
    ASSERT_EQ(frameBuffer.scaledBufferWidth, 128u);
    const auto subPixel = [](uint32_t x, uint32_t y) {
        uint32_t value;
        std::memcpy(&value, frameBuffer.pixels + (y * 128 + x) * 4, 4);
        return value;
    };

    // From main memory every pixel becomes a block of 2 x 2.
    transfer(true, {sourceAddress, 8, 0, 0}, {frameAddress, 64, 7, 2}, 5, 3);
    // The rectangle at (7, 2) lands at sub-pixel (14, 4), and sub-pixel (x, y) takes source pixel
    // (x / 2, y / 2).
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 10; ++x)
            ASSERT_EQ(subPixel(14 + x, 4 + y), host.memory.read32(sourceAddress + (y / 2 * 8 + x / 2) * 4))
                << x << "," << y;

    // From video memory the sub-pixels go as they are, including those drawn but not yet written back.
    const uint32_t drawn = 0x5A5A0001;
    std::memcpy(frameBuffer.pixels + (5 * 128 + 15) * 4, &drawn, 4);
    // Sub-pixel (15, 5) is the bottom-right of pixel (7, 2)'s block, drawn and not yet written
    // back.
    frameBuffer.addDirtyArea(15, 5, 16, 6);
    transfer(true, {frameAddress, 64, 7, 2}, {frameAddress, 64, 20, 8}, 1, 1);
    // The block lands at sub-pixels (40..41, 16..17): its top-left keeps the first source pixel
    // and its bottom-right the drawn value.
    EXPECT_EQ(subPixel(40, 16), host.memory.read32(sourceAddress));
    EXPECT_EQ(subPixel(41, 17), drawn);
    EXPECT_EQ(host.memory.read32(frameAddress + (8 * 64 + 20) * 4), host.memory.read32(sourceAddress))
        << "emulated memory holds the top-left sub-pixel";
}

TEST_P(Transfer, RightAfterAScaleChangeTheEnlargedImageIsNotCopiedInto)
{
    Java_temvo_graphics_RE_externalge_NativeUtils_setScreenScale(nullptr, nullptr, 2);
    LoadBuffers();
    Java_temvo_graphics_RE_externalge_NativeUtils_setScreenScale(nullptr, nullptr, 1);
    // The frame image is still the enlarged one until the next drawing command lays it out anew.
    const Place from{sourceAddress, 8, 0, 0}, to{frameAddress, 64, 7, 2};
    const std::vector<uint8_t> source = snapshot(sourceAddress, 0x1000);
    transfer(true, from, to, 5, 3);
    EXPECT_TRUE(host.logged("CMD_XSTART Copy to FrameBuffer").empty());
    // Once the buffers are laid out again at scale 1, memory and the frame image both hold the
    // rectangle.
    LoadBuffers();
    expectCopied(from, to, 4, 5, 3, source, [&](uint32_t a) { return byte(a); }, [](uint32_t) { return 0; });
    expectCopied(from, to, 4, 5, 3, source, [&](uint32_t a) { return frameImage(a); }, [](uint32_t) { return 0; });
}

} // namespace
