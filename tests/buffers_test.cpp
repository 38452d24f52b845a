/*
 * Tests of the frame-buffer and depth-buffer images. Each test builds a FrameBuffer or DepthBuffer
 * over a FakeJniHost: either raw memory, where at scale 1 the image is the emulated memory itself,
 * or callbacks, where the image is an owned copy loaded with readByteBuffer and written back with
 * writeByteBuffer or writeByteBufferArea. A test calls setFrameBuffer or setDepthBuffer to size
 * the image, copyFromMemory to load it, addDirtyArea to mark what was drawn, and copyToMemory to
 * write that back. The host records these calls and the log lines, and the expectations are made
 * against them. The fixture keeps the engine scale and the log level as they were outside each
 * test.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "fake_jni_host.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.ScaledVram.h"
#include "lle.ge.h"
#include "temvo.log.h"

using namespace lle::ge;

namespace {

// The frame buffer that most tests use is 512 x 272 pixels of 8-8-8-8.
constexpr uint32_t frameAddress = 0x04000000;
// 0x88000 past frameAddress: 512 x 272 x 4 = 557056 bytes, so the depth buffer starts right where
// such a frame buffer ends.
constexpr uint32_t depthAddress = 0x04088000;

// A fresh engine scale, full logging, and the host either behind the callbacks or as raw memory.
class Buffers : public ::testing::Test {
protected:
    // Level 7 lets the setup, load and write-back lines that the tests read through host.logged be
    // emitted.
    void SetUp() override
    {
        savedLevel = temvo::log::ge.level;
        savedScreenScale = screenScale;
        savedVramScale = vram.scale;
        temvo::log::ge.level = 7;
    }
    // useScale sets process-wide values, so both scales go back here and a test at scale 2 or 3
    // cannot change the layout of the next test.
    void TearDown() override
    {
        screenScale = savedScreenScale;
        vram.setScale(savedVramScale);
        temvo::log::ge.level = savedLevel;
    }
    // The screen scale and the scaled VRAM's scale are always set together, so that images and the
    // scaled memory agree.
    static void useScale(int scale)
    {
        screenScale = scale;
        vram.setScale(scale);
    }
    // A recognisable byte pattern over [address, address + length).
    static void fill(FakeJniHost& host, uint32_t address, uint32_t length, uint8_t seed)
    {
        // The (i >> 8) term keeps the pattern from repeating: i * 7 alone repeats every 256 bytes,
        // since 7 x 256 wraps to 0. For example, byte 256 holds seed + 1 rather than seed.
        for (uint32_t i = 0; i < length; ++i)
            *host.memory.at(address + i) = uint8_t(seed + i * 7 + (i >> 8));
    }

    int savedLevel = 0, savedScreenScale = 1, savedVramScale = 0;
};

} // namespace

TEST_F(Buffers, SetUpKeepsTheImageUntilTheScaleChanges)
{
    FakeJniHost host(true);
    FrameBuffer fb;
    // The arguments are the address, buffer width, height, width and pixel format.
    fb.setFrameBuffer(frameAddress, 512, 272, 480, FPF_8888);
    uint8_t* image = fb.ownedPixels;
    ASSERT_NE(image, nullptr);
    // The address, buffer width, height and format are all unchanged, so the image stays and no
    // second setup line is logged.
    fb.setFrameBuffer(frameAddress, 512, 272, 123, FPF_8888); // the width argument is not compared
    EXPECT_EQ(fb.ownedPixels, image);
    EXPECT_EQ(host.logged("FrameBuffer::setFrameBuffer").size(), 1u);

    // A new scale lays the image out anew, even with the same arguments.
    useScale(2);
    fb.setFrameBuffer(frameAddress, 512, 272, 480, FPF_8888);
    EXPECT_EQ(host.logged("FrameBuffer::setFrameBuffer").back(),
              "FrameBuffer::setFrameBuffer addr=0x04000000, bufferWidth=512, height=272, pixelFormat=3, screenScale=2");
    EXPECT_EQ(fb.scaledBufferWidth, 1024u);
    EXPECT_EQ(fb.scaledHeight, 544u);
    EXPECT_EQ(fb.size, 512u * 272 * 4);
    // At scale 2 both sides double, so the enlarged image is four times the memory image: 557056 x
    // 4 bytes.
    EXPECT_EQ(fb.scaledSize, 512u * 272 * 4 * 4);

    // Going from 4 to 2 bytes a pixel halves the memory size to 278528.
    fb.setFrameBuffer(frameAddress, 512, 272, 480, FPF_5650);
    EXPECT_EQ(fb.is32bit, 0);
    EXPECT_EQ(fb.size, 512u * 272 * 2);
}

TEST_F(Buffers, BufferWidthZeroTakesTheWidthArgument)
{
    FakeJniHost host(true);
    FrameBuffer fb;
    // With buffer width 0, the width argument sizes the image: 480 x 272 x 2 = 261120 bytes for
    // both buffers.
    fb.setFrameBuffer(frameAddress, 0, 272, 480, FPF_5551);
    EXPECT_EQ(fb.size, 480u * 272 * 2);
    DepthBuffer db;
    db.setDepthBuffer(depthAddress, 0, 272, 480);
    EXPECT_EQ(db.size, 480u * 272 * 2);

    // The width sizes such an image: the same width keeps it, any other lays it out anew.
    const uint32_t generation = db.generation;
    // Setting the same width again keeps the depth image's layout, so its generation does not
    // move.
    db.setDepthBuffer(depthAddress, 0, 272, 480);
    EXPECT_EQ(db.generation, generation);
    for (uint32_t width : {481u, 13u}) {
        fb.setFrameBuffer(frameAddress, 0, 272, width, FPF_5551);
        db.setDepthBuffer(depthAddress, 0, 272, width);
        EXPECT_EQ(fb.size, width * 272 * 2);
        EXPECT_EQ(db.scaledSize, width * 272 * 2);
    }
    // That is the first setup and one for each new width; the repeat with width 480 logged
    // nothing.
    EXPECT_EQ(host.logged("DepthBuffer::setDepthBuffer").size(), 3u);

    // A byte range has no rows to fall in: nothing is widened and nothing divides by zero.
    fb.copyFromMemory();
    // The two-argument addDirtyArea takes an address and a byte length.
    fb.addDirtyArea(frameAddress + 100, 64);
    EXPECT_EQ(fb.dirtyArea.x1, 0);
    EXPECT_EQ(fb.dirtyArea.y1, 0);
}

// Loading leaves an image of buffer width 0 at scale 2 unfilled; it holds zeros, not what the heap held before
// (the heap hands out bytes of 0xA5 here). Small enough not to come from fresh pages.
TEST_F(Buffers, NewImagesStartBlank)
{
    FakeJniHost host(true);
    useScale(2);
    // Only the two image allocations happen while the heap is perturbed; the setting is switched
    // off before anything else allocates.
    mallopt(M_PERTURB, 0x5A);
    FrameBuffer fb;
    fb.setFrameBuffer(frameAddress, 0, 9, 13, FPF_8888);
    DepthBuffer db;
    db.setDepthBuffer(depthAddress, 0, 9, 13);
    mallopt(M_PERTURB, 0);
    fb.copyFromMemory();
    db.copyFromMemory();
    ASSERT_NE(fb.pixels, nullptr);
    ASSERT_NE(db.pixels, nullptr);
    // 13 x 9 pixels x 4 bytes x 4 for scale 2 gives 1872 bytes, every one of which must be zero.
    EXPECT_EQ(fb.scaledSize, 13u * 9 * 4 * 4);
    EXPECT_EQ(std::count(fb.pixels, fb.pixels + fb.scaledSize, 0), ptrdiff_t(fb.scaledSize));
    EXPECT_EQ(std::count(db.pixels, db.pixels + db.scaledSize, 0), ptrdiff_t(db.scaledSize));
}

TEST_F(Buffers, OwnImagesArePaddedAndAligned)
{
    FakeJniHost host(false);
    for (int scale : {1, 2}) {
        useScale(scale);
        FrameBuffer fb;
        // Behind the callbacks, an image always has its own allocation, even a 4 x 4 one at scale
        // 1.
        fb.setFrameBuffer(frameAddress, 4, 4, 4, FPF_8888);
        ASSERT_NE(fb.ownedPixels, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(fb.ownedPixels) % 32, 0u);
        // A 4-pixel group just before the first and just after the last pixel stays inside the allocation: the
        // allocator would notice a trampled neighbour when the image is released.
        std::memset(fb.ownedPixels - 16, 0xA5, 16);
        std::memset(fb.ownedPixels + fb.scaledSize, 0xA5, 16);
        // reset frees the image but keeps the pixel format and its 32-bit flag.
        fb.reset();
        EXPECT_EQ(fb.ownedPixels, nullptr);
        EXPECT_EQ(fb.pixelFormat, FPF_8888);
        EXPECT_EQ(fb.is32bit, 1);
    }
}

TEST_F(Buffers, RawMemoryIsTheImageAtScaleOne)
{
    FakeJniHost host(true);
    FrameBuffer fb;
    // Raw host at scale 1: copyFromMemory points pixels into host memory, so no copy is made.
    fb.setFrameBuffer(frameAddress, 512, 272, 480, FPF_5650);
    fb.copyFromMemory();
    EXPECT_EQ(fb.pixels, host.memory.at(frameAddress));
    // An empty dirty rectangle starts at the buffer's far corner (512, 272), so that any later
    // area widens it.
    EXPECT_EQ(fb.dirtyArea.x0, 512);
    EXPECT_EQ(fb.dirtyArea.y0, 272);

    fb.origin = fb.pixels;
    // Written as 8-8-8-8 white into a 5-6-5-0 image, the pixel is stored as 0xFFFF at byte (2 x
    // 512 + 3) x 2 of emulated memory.
    fb.setTexel8888(3, 2, 0xFFFFFFFF);
    EXPECT_EQ(host.memory.read16(frameAddress + (2 * 512 + 3) * 2), 0xFFFF);
    fb.addDirtyArea(0, 0, 10, 10);
    fb.copyToMemory();
    EXPECT_EQ(host.logged("FrameBuffer::copyToMemory").back(), "FrameBuffer::copyToMemory using Unsafe memory, no need to copy");
    EXPECT_TRUE(host.calls.empty());

    DepthBuffer db;
    db.setDepthBuffer(depthAddress, 512, 272, 480);
    db.copyFromMemory();
    EXPECT_EQ(db.pixels, host.memory.at(depthAddress));
    db.copyToMemory();
    EXPECT_EQ(host.logged("DepthBuffer::copyToMemory").back(), "DepthBuffer::copyToMemory using Unsafe memory, no need to copy");
}

TEST_F(Buffers, FrameBufferThroughTheHostWritesOneAreaOfTheDirtyRows)
{
    FakeJniHost host(false);
    // The whole 512 x 272 x 4 buffer is filled, so that bytes that were written back can be told
    // apart from bytes that were not.
    fill(host, frameAddress, 512 * 272 * 4, 1);
    FrameBuffer fb;
    fb.setFrameBuffer(frameAddress, 512, 272, 480, FPF_8888);
    fb.copyFromMemory();
    ASSERT_EQ(fb.pixels, fb.ownedPixels);
    EXPECT_EQ(std::memcmp(fb.pixels, host.memory.at(frameAddress), fb.size), 0);
    EXPECT_EQ(host.logged("FrameBuffer::copyFromMemory").back(), "FrameBuffer::copyFromMemory loading from 0x04000000");

    // Right after a load nothing is dirty.
    host.clear();
    fb.copyToMemory();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(host.logged("FrameBuffer::copyToMemory").back(), "FrameBuffer::copyToMemory nothing to write back");

    // Columns 0 to x1 - 1 of rows y0 to y1 - 1; x0 is not used.
    std::memset(fb.pixels, 0xEE, fb.size);
    // The rectangle is exclusive at x1 and y1: rows 10 and 11, and columns 0 to 6 at 4 bytes each,
    // give 28 bytes a row.
    fb.addDirtyArea(3, 10, 7, 12);
    fb.copyToMemory();
    auto areas = host.callsTo("writeByteBufferArea");
    ASSERT_EQ(areas.size(), 1u);
    // Row 10 of a 2048-byte pitch starts 0x5000 in, so the logged range is 0x04005000 to
    // 0x04006000, two rows.
    EXPECT_EQ(areas[0].address, frameAddress + 10 * 2048);
    EXPECT_EQ(areas[0].pitch, 2048u);
    EXPECT_EQ(areas[0].rowBytes, 28u);
    EXPECT_EQ(areas[0].length, 2u);
    EXPECT_EQ(areas[0].capacity, 2u * 2048);
    EXPECT_EQ(host.logged("FrameBuffer::copyToMemory").back(),
              "FrameBuffer::copyToMemory area (0,10)-(7,12), buffer 0x04005000-0x04006000");
    EXPECT_EQ(host.memory.read32(frameAddress + 10 * 2048), 0xEEEEEEEEu);
    EXPECT_EQ(host.memory.read32(frameAddress + 11 * 2048 + 6 * 4), 0xEEEEEEEEu);
    // Column 7 of row 11 and all of row 12 lie outside the rectangle and keep the fill pattern.
    EXPECT_NE(host.memory.read32(frameAddress + 11 * 2048 + 7 * 4), 0xEEEEEEEEu);
    EXPECT_NE(host.memory.read32(frameAddress + 12 * 2048), 0xEEEEEEEEu);
    // A write-back leaves the rectangle empty again.
    EXPECT_EQ(fb.dirtyArea.x0, 512);
    EXPECT_EQ(fb.dirtyArea.y1, 0);

    // A rectangle reaching beyond the image is clamped to it and stored clamped.
    host.clear();
    // Clamping to (0,0)-(512,272) writes every row at full pitch, which is the whole 0x88000-byte
    // buffer.
    fb.addDirtyArea(-5, -3, 2000, 2000);
    fb.copyToMemory();
    areas = host.callsTo("writeByteBufferArea");
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].address, frameAddress);
    EXPECT_EQ(areas[0].rowBytes, 2048u);
    EXPECT_EQ(areas[0].length, 272u);
    EXPECT_EQ(host.logged("FrameBuffer::copyToMemory").back(),
              "FrameBuffer::copyToMemory area (0,0)-(512,272), buffer 0x04000000-0x04088000");

    // Pixels drawn only right of the buffer width (a wider scissor) lie in the rows' memory all the same: rows are
    // written from column 0 whatever x0 is. A rectangle without rows writes nothing.
    host.clear();
    // Rows 5 to 8 are written whole, since columns 600 to 700 lie beyond the 512-pixel rows.
    fb.dirtyArea = {600, 5, 700, 9};
    fb.copyToMemory();
    areas = host.callsTo("writeByteBufferArea");
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].address, frameAddress + 5 * 2048);
    EXPECT_EQ(areas[0].rowBytes, 2048u);
    EXPECT_EQ(areas[0].length, 4u);
    host.clear();
    // y0 greater than y1 gives no rows, so nothing is written.
    fb.dirtyArea = {0, 9, 50, 5};
    fb.copyToMemory();
    EXPECT_TRUE(host.callsTo("writeByteBufferArea").empty());
    EXPECT_EQ(host.logged("FrameBuffer::copyToMemory").back(), "FrameBuffer::copyToMemory nothing to write back");
}

TEST_F(Buffers, DepthBufferThroughTheHostWritesWholeRowsInOneBlock)
{
    FakeJniHost host(false);
    fill(host, depthAddress, 512 * 272 * 2, 9);
    DepthBuffer db;
    db.setDepthBuffer(depthAddress, 512, 272, 480);
    db.copyFromMemory();
    EXPECT_EQ(std::memcmp(db.pixels, host.memory.at(depthAddress), db.size), 0);

    host.clear();
    std::memset(db.pixels, 0x77, db.size);
    // The depth image goes back as whole rows. Rows 10 and 11 at 1024 bytes each are one 2048-byte
    // writeByteBuffer, from 0x0408A800 to 0x0408B000.
    db.addDirtyArea(3, 10, 7, 12);
    db.copyToMemory();
    const auto writes = host.callsTo("writeByteBuffer");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].address, depthAddress + 10 * 1024);
    EXPECT_EQ(writes[0].length, 2u * 1024);
    EXPECT_TRUE(host.callsTo("writeByteBufferArea").empty());
    EXPECT_EQ(host.logged("DepthBuffer::copyToMemory").back(),
              "DepthBuffer::copyToMemory lines 10-12, buffer 0x0408A800-0x0408B000");
    // Offset 1022 is the last depth of row 11, far right of column 7; it is written because rows
    // go whole.
    EXPECT_EQ(host.memory.read16(depthAddress + 11 * 1024 + 1022), 0x7777);
    EXPECT_NE(host.memory.read16(depthAddress + 12 * 1024), 0x7777);

    host.clear();
    db.copyToMemory();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(host.logged("DepthBuffer::copyToMemory").back(), "DepthBuffer::copyToMemory nothing to write back");
}

TEST_F(Buffers, UnalignedHostDataIsMovedToTheImageStart)
{
    FakeJniHost host(false);
    // The host answers the read with data that starts at a word boundary, so the buffer's offset
    // of 2 bytes must be skipped in the image.
    host.readAtWordOffset = true;
    fill(host, frameAddress, 64, 3);
    FrameBuffer fb;
    fb.setFrameBuffer(frameAddress + 2, 8, 2, 8, FPF_5551);
    fb.copyFromMemory();
    EXPECT_EQ(fb.pixels, fb.ownedPixels);
    EXPECT_EQ(std::memcmp(fb.pixels, host.memory.at(frameAddress + 2), fb.size), 0);
    const auto reads = host.callsTo("readByteBuffer");
    ASSERT_EQ(reads.size(), 1u);
    // The read covers the 2 bytes before the buffer as well: 8 x 2 pixels x 2 bytes + 2 = 34.
    EXPECT_EQ(reads[0].capacity, fb.size + 2);

    // Drawn pixels still reach emulated memory.
    fb.origin = fb.pixels;
    fb.setTexel(1, 1, 0x1234);
    fb.addDirtyArea(0, 0, 8, 2);
    fb.copyToMemory();
    // Pixel (1, 1) of an 8-wide 16-bit row lies (8 + 1) x 2 bytes past the unaligned buffer start.
    EXPECT_EQ(host.memory.read16(frameAddress + 2 + (8 + 1) * 2), 0x1234);
}

TEST_F(Buffers, TransferRangesWidenTheDirtyRectangle)
{
    FakeJniHost host(true);
    FrameBuffer fb;
    fb.setFrameBuffer(frameAddress, 512, 272, 480, FPF_8888);
    fb.copyFromMemory();
    struct Case {
        int format;
        uint32_t offset;
        uint64_t length;
        DirtyArea widened;
    };
    const Case cases[] = {
        {FPF_8888, 510 * 4, 12, {0, 0, 512, 2}},  // runs into the next row
        {FPF_8888, 510 * 4, 8, {510, 0, 512, 1}}, // ends at the row end
        {FPF_8888, 2048 * 3 + 40, 5, {10, 3, 12, 4}},
        {FPF_4444, 1024 * 3 + 20, 3, {10, 3, 12, 4}},
    };
    // Each case runs its own setup and load, and a load leaves the rectangle empty, so the cases
    // do not add up. For example, bytes 2040 to 2051 in 8-8-8-8 cover pixels 510 and 511 of row 0
    // and pixel 0 of row 1, which widens x to the full row.
    for (const Case& c : cases) {
        fb.setFrameBuffer(frameAddress, 512, 272, 480, c.format);
        fb.copyFromMemory();
        fb.addDirtyArea(frameAddress + c.offset, c.length);
        const DirtyArea& a = fb.dirtyArea;
        EXPECT_EQ(a.x0, c.widened.x0);
        EXPECT_EQ(a.y0, c.widened.y0);
        EXPECT_EQ(a.x1, c.widened.x1);
        EXPECT_EQ(a.y1, c.widened.y1);
    }
}

TEST_F(Buffers, TexelAccessorsConvertAndBound)
{
    FakeJniHost host(true);
    FrameBuffer fb;
    struct Case {
        int format;
        uint32_t packed;
    };
    // Each packed value is the 8-8-8-8 colour cut to the format's bits. For 5-6-5-0: red 0xC0 >> 3
    // = 0x18, green (0x40 >> 2) << 5 = 0x200 and blue (0x80 >> 3) << 11 = 0x8000, which give
    // 0x8218.
    for (const Case c : {Case{FPF_5650, 0x8218}, Case{FPF_5551, 0xC118}, Case{FPF_4444, 0xF84C}, Case{FPF_8888, 0xFF8040C0}}) {
        fb.setFrameBuffer(frameAddress, 16, 8, 16, c.format);
        EXPECT_EQ(fb.getTexelColor(0xFF8040C0), c.packed);
    }

    fb.setFrameBuffer(frameAddress, 16, 8, 16, FPF_5551);
    fb.copyFromMemory();
    fb.origin = fb.pixels;
    // In 5-5-5-1, 0x8000 is the alpha bit alone; as 8-8-8-8 it reads back as alpha 0xFF and zero
    // colour.
    fb.setTexel(2, 1, 0x8000);
    EXPECT_EQ(fb.getTexel(2, 1), 0x8000u);
    EXPECT_EQ(fb.getTexel8888(2, 1), 0xFF000000u);
    fb.setTexel(3, 1, 0xABCD1234); // a 16-bit format keeps the low half
    EXPECT_EQ(fb.getTexel(3, 1), 0x1234u);
    // Byte (16 + 4) x 2 is pixel (4, 1), the neighbour of the 32-bit write; it stays 0.
    EXPECT_EQ(host.memory.read16(frameAddress + (16 + 4) * 2), 0);

    // Positions outside the image are ignored; the bound is the image size, not the buffer's.
    const uint32_t before = host.memory.read32(frameAddress + 16 * 8 * 2);
    // In a 16-wide image, x = 16 would land on (0, 1) if unchecked, and y = 8 just past the last
    // row.
    fb.setTexel8888(16, 0, 0xFFFFFFFF);
    fb.setTexel8888(0, 8, 0xFFFFFFFF);
    fb.setTexel8888(-1, 0, 0xFFFFFFFF);
    EXPECT_EQ(fb.getTexel(0, 1), 0u);
    // Byte 16 x 8 x 2 is the first byte after the image; the write at (0, 8) left it alone.
    EXPECT_EQ(host.memory.read32(frameAddress + 16 * 8 * 2), before);

    useScale(2);
    fb.setFrameBuffer(frameAddress, 16, 8, 16, FPF_8888);
    fb.copyFromMemory();
    fb.origin = fb.pixels;
    // At scale 2 the enlarged image is 32 x 16, so (16, 15) lies inside it.
    fb.setTexel8888(16, 15, 0x11223344);
    EXPECT_EQ(fb.getTexel8888(16, 15), 0x11223344u);
}

TEST_F(Buffers, EnlargedWriteBackStoresWholeRowsFromColumnZero)
{
    FakeJniHost host(true);
    useScale(2);
    FrameBuffer fb;
    fb.setFrameBuffer(frameAddress, 16, 8, 16, FPF_8888);
    fb.copyFromMemory();
    EXPECT_EQ(host.logged("FrameBuffer::copyFromMemory").back(),
              "FrameBuffer::copyFromMemory loading from 0x04000000 with screenScale=2");
    // Image pixel (X, Y) holds X + 100 Y, so that sub-pixel (0, 0) of pixel (x, y) is 2x + 200y.
    for (uint32_t y = 0; y < fb.scaledHeight; ++y)
        for (uint32_t x = 0; x < fb.scaledBufferWidth; ++x) {
            const uint32_t value = x + 100 * y;
            std::memcpy(fb.pixels + (y * fb.scaledBufferWidth + x) * 4, &value, 4);
        }
    // The enlarged rectangle maps to memory pixels by halving: rows 3/2 = 1 to 6/2 = 3, and
    // columns up to 9/2 rounded up, which is 5. Columns again start at 0.
    fb.addDirtyArea(7, 3, 9, 6);
    fb.copyToMemory();
    EXPECT_EQ(host.logged("FrameBuffer::copyToMemory").back(),
              "FrameBuffer::copyToMemory saving to 0x04000000, area (0,1)-(5,3), screenScale=2");
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            // A stored memory pixel takes the top-left sub-pixel of its 2 x 2 block. For example,
            // (4, 2) gets enlarged pixel (8, 4), which is 8 + 400 = 408.
            const bool stored = y >= 1 && y < 3 && x < 5;
            EXPECT_EQ(host.memory.read32(frameAddress + (y * 16 + x) * 4), stored ? 2 * x + 200 * y : 0u)
                << x << "," << y;
        }
    // Bit 0 of the scaled VRAM's image bits is set by this write-back.
    EXPECT_TRUE(vram.scaledImageBits.test(0));

    DepthBuffer db;
    db.setDepthBuffer(depthAddress, 16, 8, 16);
    db.copyFromMemory();
    db.addDirtyArea(0, 5, 3, 6);
    db.copyToMemory();
    EXPECT_EQ(host.logged("DepthBuffer::copyToMemory").back(),
              "DepthBuffer::copyToMemory saving to 0x04088000, lines 2-3, screenScale=2");
}

TEST_F(Buffers, FailedAllocationLeavesNoImageAndWritesNothing)
{
    for (bool raw : {false, true}) {
        for (int scale : {1, 2}) {
            FakeJniHost host(raw);
            useScale(scale);
            FrameBuffer fb;
            // A buffer width of 0x7FFFFFFF and a height of 0x10000 ask for more than can be
            // allocated.
            fb.setFrameBuffer(frameAddress, 0x7FFFFFFF, 0x10000, 0, FPF_8888);
            EXPECT_EQ(fb.ownedPixels, nullptr);
            EXPECT_FALSE(host.logged("Cannot allocate FrameBuffer image").empty());
            // Even on the raw host, no image is loaded, and the later write-back makes no host
            // call.
            fb.copyFromMemory();
            EXPECT_EQ(fb.pixels, nullptr);
            fb.addDirtyArea(0, 0, 100, 100);
            fb.copyToMemory();
            EXPECT_TRUE(host.callsTo("writeByteBufferArea").empty());
            EXPECT_TRUE(host.callsTo("writeByteBuffer").empty());

            DepthBuffer db;
            db.setDepthBuffer(depthAddress, 0x7FFFFFFF, 0x10000, 0);
            db.copyFromMemory();
            EXPECT_EQ(db.pixels, nullptr);
            db.addDirtyArea(0, 0, 100, 100);
            db.copyToMemory();
        }
    }
}

TEST_F(Buffers, ImageOfAnotherScaleIsNotMixedIntoTheScaledMemory)
{
    FakeJniHost host(true);
    useScale(2);
    FrameBuffer fb;
    fb.setFrameBuffer(frameAddress, 16, 8, 16, FPF_8888);
    fb.copyFromMemory();
    std::memset(fb.pixels, 0x5A, fb.scaledSize);
    fb.addDirtyArea(0, 0, 32, 16);
    // The scale changes under an image that was not written back.
    useScale(3);
    // The image was laid out for scale 2 but the scale is now 3. It is not written into memory,
    // which stays zero, and the mismatch is logged.
    fb.copyToMemory();
    EXPECT_EQ(host.memory.read32(frameAddress), 0u);
    EXPECT_FALSE(host.logged("FrameBuffer image at 0x04000000 is laid out for scale 2").empty());
}
