// The host may hand over another raw memory pointer between engine calls: nothing may keep drawing into, or
// decoding from, the memory it replaced.
#include <gtest/gtest.h>

#include <cstdint>

#include "fuzz/native_exports.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.h"
#include "memory_image.h"

using namespace lle::ge;

TEST(MemoryPointer, ChangingThePointerSetsTheImagesUpAgainOverTheNewMemory)
{
    // Each MemoryImage constructor overwrites memoryUnsafeAddr, so the test hands over the first
    // image explicitly through the exported setter.
    MemoryImage first;
    MemoryImage second;
    Java_temvo_graphics_RE_externalge_NativeUtils_setMemoryUnsafeAddr(nullptr, nullptr,
                                                                       jlong(reinterpret_cast<uintptr_t>(first.at(0))));
    // With screenScale 1 the frame buffer's pixels are checked to be the emulated memory itself.
    screenScale = 1;
    frameBuffer.setFrameBuffer(0x04000000, 64, 16, 64, FPF_8888);
    frameBuffer.copyFromMemory();
    depthBuffer.setDepthBuffer(0x04100000, 64, 16, 64);
    depthBuffer.copyFromMemory();
    ASSERT_EQ(frameBuffer.pixels, first.at(0x04000000));
    // Clearing the dirty bits means any bit set afterwards comes from the pointer change alone.
    dirty_state_array.bits[0] = 0;

    Java_temvo_graphics_RE_externalge_NativeUtils_setMemoryUnsafeAddr(nullptr, nullptr,
                                                                       jlong(reinterpret_cast<uintptr_t>(second.at(0))));

    // After the switch neither image points anywhere until it is set up again, and its dirty bit
    // asks for that.
    EXPECT_EQ(frameBuffer.pixels, nullptr);
    EXPECT_EQ(depthBuffer.pixels, nullptr);
    EXPECT_TRUE(dirty_state_array.test(DIRTY_FRAME_BUFFER));
    EXPECT_TRUE(dirty_state_array.test(DIRTY_DEPTH_BUFFER));
    EXPECT_TRUE(dirty_state_array.test(DIRTY_TEXTURE));
    frameBuffer.setFrameBuffer(0x04000000, 64, 16, 64, FPF_8888);
    frameBuffer.copyFromMemory();
    // Setting up again binds the image to the second memory.
    EXPECT_EQ(frameBuffer.pixels, second.at(0x04000000));
}
