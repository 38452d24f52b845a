// The large blocks as the host reaches them: the kept bytes follow its screen scale, and a refusal is a line in its
// log. They need the engine, so they run in engine_tests alone, not with the others under AddressSanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fake_jni_host.h"
#include "large_blocks.h"
#include "lle.ge.LargeBlock.h"
#include "lle.ge.ScaledVram.h"
#include "lle.ge.h"

extern "C" void Java_temvo_graphics_RE_externalge_NativeUtils_setScreenScale(JNIEnv*, jclass, jint);

using namespace lle::ge;

namespace {

void setScreenScale(int scale) { Java_temvo_graphics_RE_externalge_NativeUtils_setScreenScale(nullptr, nullptr, scale); }

} // namespace

// The kept bytes follow the screen scale: as many as video memory enlarged (s x s x 2 MB), and at least 16 MB. At
// scale 5 the images of a 512 x 272 screen of 8-8-8-8 with its depth buffer and of a 256 x 256 render target with
// its own, which a game rendering to a texture frees and takes again every frame, all stay; a lower scale unmaps
// at once the oldest beyond its bound. A scale outside 1 to 5 is refused and leaves the bound as it was.
TEST_F(LargeBlocks, TheKeptBytesFollowTheScreenScale)
{
    FakeJniHost host(true);
    const std::pair<int, size_t> bounds[] = {{5, 50}, {6, 50}, {0, 50}, {2, 16}, {4, 32}, {1, 16}, {3, 18}};
    for (const auto& [scale, megabytes] : bounds) {
        setScreenScale(scale);
        EXPECT_EQ(LargeBlock::keptBytes(), megabytes << 20) << scale;
    }

    setScreenScale(5);
    unmapKept();
    const size_t images[] = {512 * 272 * 4 * 25, 512 * 272 * 2 * 25, 256 * 256 * 4 * 25, 256 * 256 * 2 * 25};
    uint8_t* blocks[4];
    for (int i = 0; i < 4; ++i) {
        blocks[i] = allocate(images[i]);
        ASSERT_NE(blocks[i], nullptr);
    }
    for (uint8_t* block : blocks)
        LargeBlock::release(block);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(mapped(blocks[i], images[i])) << i;
    // The render target's two images, 9.8 MB, are within 16 MB; with the screen's depth image they are not.
    setScreenScale(1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(mapped(blocks[i], images[i]), i >= 2) << i;
    unmapKept();
}

// A new scale's bound is in force before the old scale's blocks are freed: from 3 to 4, the 18 MB of planes of
// scale 3, with their record a page more than its bound, stay kept within the 32 MB of scale 4, for a block of
// their size to take back.
TEST_F(LargeBlocks, TheOldScalesBlocksAreFreedUnderTheNewBound)
{
    FakeJniHost host(true);
    setScreenScale(1);
    setScreenScale(3);
    unmapKept();
    const uint8_t* planes = vram.planes;
    setScreenScale(4);
    uint8_t* again = allocate(9 * ScaledVram::vramSize);
    EXPECT_EQ(again, planes);
    LargeBlock::release(again);
    setScreenScale(1);
    unmapKept();
}

// Near the top of the address space, the rounding of a mapping to pages, or to huge pages, would wrap.
TEST_F(LargeBlocks, NothingAndTooMuchAreRefusedWithALine)
{
    FakeJniHost host(true);
    const size_t refused[] = {0,
                              SIZE_MAX,
                              SIZE_MAX - LargeBlock::alignment - page + 1,
                              SIZE_MAX - 40000,
                              SIZE_MAX - (size_t(1) << 20),
                              SIZE_MAX - LargeBlock::alignment - hugePage + 1,
                              size_t(1) << 62};
    for (size_t bytes : refused) {
        SCOPED_TRACE(bytes);
        host.clear();
        EXPECT_EQ(LargeBlock::allocate(bytes, "Texture", "pixels"), nullptr);
        const std::vector<std::string> lines = host.logged("Cannot allocate Texture pixels with size=");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "Cannot allocate Texture pixels with size=" + std::to_string(bytes));
        EXPECT_EQ(host.log[0].level, 2);
    }
    LargeBlock::release(nullptr);  // nothing to give back
}
