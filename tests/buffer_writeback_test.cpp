// The moments at which the buffer images go back to emulated memory: END, a change of buffer, a video frame.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "fake_jni_host.h"
#include "lle.ge.Core.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.h"
#include "run_list.h"
#include "temvo.log.h"

extern "C" void Java_temvo_graphics_RE_externalge_NativeUtils_addVideoTexture(JNIEnv*, jclass, jint, jint, jint);
extern "C" void Java_temvo_graphics_RE_externalge_NativeUtils_setScreenScale(JNIEnv*, jclass, jint);

using namespace lle::ge;

namespace {

constexpr uint32_t frameAddress = 0x04000000;  // 64 x 16 pixels of 8-8-8-8: 4096 bytes
constexpr uint32_t depthAddress = 0x04100000;  // 64 x 16 depths: 2048 bytes
constexpr uint32_t listAddress = 0x08800000;

uint32_t cmd(uint32_t command, uint32_t parameter = 0) { return command << 24 | parameter; }

// Buffers loaded through the host callbacks at scale 1, so that each image is a copy of its own.
class WriteBack : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLevel = temvo::log::ge.level;
        temvo::log::ge.level = 4;
        core.Reset();
        run({cmd(CMD_REGION2, 15 << 10 | 63), cmd(CMD_SCISSOR2, 15 << 10 | 63), cmd(CMD_FBP, 0), cmd(CMD_FBW, 64),
             cmd(CMD_FPF, 3), cmd(CMD_ZBP, 0x100000), cmd(CMD_ZBW, 64)});
        LoadBuffers();
        ASSERT_EQ(frameBuffer.address, frameAddress);
        ASSERT_EQ(depthBuffer.address, depthAddress);
        host.clear();
    }
    void TearDown() override { temvo::log::ge.level = savedLevel; }

    // Runs words as a display list up to its stall address.
    void run(std::initializer_list<uint32_t> words) { runList(host.memory, core, listAddress, words); }

    FakeJniHost host{false};
    Core core;
    int savedLevel = 0;
};

TEST_F(WriteBack, EndWritesBothDirtyImages)
{
    frameBuffer.addDirtyArea(0, 2, 4, 4);
    depthBuffer.addDirtyArea(0, 5, 8, 6);
    run({cmd(CMD_END)});
    const auto areas = host.callsTo("writeByteBufferArea");
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].address, frameAddress + 2 * 256);
    EXPECT_EQ(areas[0].length, 2u) << "rows";
    EXPECT_EQ(areas[0].rowBytes, 16u);
    const auto writes = host.callsTo("writeByteBuffer");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].address, depthAddress + 5 * 128);
    EXPECT_EQ(writes[0].length, 128u);
}

TEST_F(WriteBack, ChangedFrameBufferIsWrittenBackBeforeTheNewOneLoads)
{
    frameBuffer.addDirtyArea(0, 0, 64, 1);
    run({cmd(CMD_FBP, 0x010000)});
    EXPECT_TRUE(host.callsTo("writeByteBufferArea").empty()) << "nothing moves before the next drawing command";
    host.clear();
    LoadBuffers();
    ASSERT_GE(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0].method, "writeByteBufferArea");
    EXPECT_EQ(host.calls[0].address, frameAddress);
    EXPECT_EQ(host.calls[1].method, "readByteBuffer");
    EXPECT_EQ(host.calls[1].address, 0x04010000u);
    EXPECT_EQ(frameBuffer.address, 0x04010000u);
    EXPECT_TRUE(host.callsTo("writeByteBuffer").empty()) << "the depth image stays";
}

TEST_F(WriteBack, VideoFrameOverABufferWritesItBackAndReloadsItLater)
{
    frameBuffer.addDirtyArea(0, 0, 1, 1);
    depthBuffer.addDirtyArea(0, 0, 1, 1);
    dirty_state_array.bits[0] = 0;
    // Ends exactly where the frame buffer starts: still touching it; far from the depth buffer.
    Java_temvo_graphics_RE_externalge_NativeUtils_addVideoTexture(nullptr, nullptr, frameAddress - 0x100,
                                                                  0x08A00000, 0x100);
    EXPECT_EQ(host.callsTo("writeByteBufferArea").size(), 1u);
    EXPECT_TRUE(host.callsTo("writeByteBuffer").empty());
    EXPECT_TRUE(dirty_state_array.test(DIRTY_FRAME_BUFFER));
    EXPECT_FALSE(dirty_state_array.test(DIRTY_DEPTH_BUFFER));

    host.clear();
    Java_temvo_graphics_RE_externalge_NativeUtils_addVideoTexture(nullptr, nullptr, depthAddress + 0x7FF,
                                                                  0x08A00000, 0x10);
    EXPECT_EQ(host.callsTo("writeByteBuffer").size(), 1u);
    EXPECT_TRUE(dirty_state_array.test(DIRTY_DEPTH_BUFFER));
}

TEST_F(WriteBack, ScaleChangeWritesBothImagesBackFirst)
{
    frameBuffer.addDirtyArea(0, 0, 1, 1);
    depthBuffer.addDirtyArea(0, 0, 1, 1);
    Java_temvo_graphics_RE_externalge_NativeUtils_setScreenScale(nullptr, nullptr, 2);
    EXPECT_EQ(host.callsTo("writeByteBufferArea").size(), 1u);
    EXPECT_EQ(host.callsTo("writeByteBuffer").size(), 1u);
    EXPECT_EQ(screenScale, 2);
    Java_temvo_graphics_RE_externalge_NativeUtils_setScreenScale(nullptr, nullptr, 1);
    EXPECT_EQ(screenScale, 1);
}

// An enlarged image goes back in whole memory pixels: a dirty area that ends inside an enlarged pixel (an odd
// enlarged row and column at scale 2, one past a multiple at scale 3) still writes that pixel's row and column.
TEST(ScaledWriteBack, DirtyAreaEndingInsideAnEnlargedPixelWritesThatPixel)
{
    for (bool raw : {true, false}) {
        for (int scale : {2, 3}) {
            FakeJniHost host(raw);
            frameBuffer.reset();
            depthBuffer.reset();
            Java_temvo_graphics_RE_externalge_NativeUtils_setScreenScale(nullptr, nullptr, scale);
            Core core;
            core.Reset();
            runList(host.memory, core, listAddress,
                    {cmd(CMD_REGION2, 15 << 10 | 63), cmd(CMD_SCISSOR2, 15 << 10 | 63), cmd(CMD_FBP, 0),
                     cmd(CMD_FBW, 64), cmd(CMD_FPF, 3), cmd(CMD_ZBP, 0x100000), cmd(CMD_ZBW, 64)});
            LoadBuffers();
            ASSERT_EQ(frameBuffer.imageScale, scale);
            ASSERT_EQ(depthBuffer.imageScale, scale);

            // Memory pixel (2, 2) is enlarged pixel (2s, 2s) and its neighbours; only its top-left one is dirty.
            const int last = 2 * scale;
            frameBuffer.origin = frameBuffer.pixels;
            frameBuffer.setTexel(last, last, 0xDEADBEEF);
            frameBuffer.addDirtyArea(1, 1, last + 1, last + 1);
            const uint16_t depth = 0xBEEF;
            std::memcpy(depthBuffer.pixels + (size_t(last) * depthBuffer.scaledBufferWidth + last) * 2, &depth, 2);
            depthBuffer.addDirtyArea(1, 1, last + 1, last + 1);
            frameBuffer.copyToMemory();
            depthBuffer.copyToMemory();

            const char* mode = raw ? "raw" : "callbacks";
            EXPECT_EQ(host.memory.read32(frameAddress + (2 * 64 + 2) * 4), 0xDEADBEEFu) << mode << ", scale " << scale;
            EXPECT_EQ(host.memory.read16(depthAddress + (2 * 64 + 2) * 2), depth) << mode << ", scale " << scale;

            Java_temvo_graphics_RE_externalge_NativeUtils_setScreenScale(nullptr, nullptr, 1);
            frameBuffer.reset();
            depthBuffer.reset();
        }
    }
}

} // namespace
