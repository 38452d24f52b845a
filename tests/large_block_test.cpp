#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fake_jni_host.h"
#include "log_level_fixture.h"
#include "lle.ge.LargeBlock.h"

using namespace lle::ge;

namespace {

const size_t page = size_t(sysconf(_SC_PAGESIZE));

// Whether every page of [block, block + bytes) is still mapped in the process.
bool mapped(const void* block, size_t bytes)
{
    const uintptr_t first = reinterpret_cast<uintptr_t>(block) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(block) + bytes;
    std::vector<unsigned char> resident((end - first + page - 1) / page);
    // mincore fails with ENOMEM when part of the range is not mapped.
    if (mincore(reinterpret_cast<void*>(first), end - first, resident.data()) == 0)
        return true;
    EXPECT_EQ(errno, ENOMEM);
    return false;
}

bool allZero(const uint8_t* block, size_t bytes)
{
    return std::all_of(block, block + bytes, [](uint8_t b) { return b == 0; });
}

uint8_t* allocate(size_t bytes) { return static_cast<uint8_t*>(LargeBlock::allocate(bytes, "Test", "block")); }

// Releases two blocks of more than half the kept bytes: every mapping kept before them is unmapped.
void unmapKept()
{
    const size_t half = LargeBlock::keptBytes / 2 + 1;
    uint8_t* first = allocate(half);
    uint8_t* second = allocate(half);
    LargeBlock::release(first);
    LargeBlock::release(second);
}

using LargeBlocks = AtLogLevel<2>;

} // namespace

// From the threshold on, a block is a mapping of its own that leaves the process once it is no longer kept for
// reuse (at once when it is larger than what is kept); below the threshold the heap keeps it. Either way it is
// aligned, zeroed, and usable to its last byte.
TEST_F(LargeBlocks, MappedFromTheThresholdOnAndUnmappedWhenReleased)
{
    struct Case {
        size_t bytes;
        bool unmapped;
    };
    const Case cases[] = {
        {LargeBlock::mappedFrom, true}, {LargeBlock::mappedFrom - 1, false}, {3 * page - 17, false},
        {(size_t(5) << 20) + 13, true}, {1, false},                          {33, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        uint8_t* block = allocate(c.bytes);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % LargeBlock::alignment, 0u);
        EXPECT_TRUE(allZero(block, c.bytes));
        block[0] = 0x5A;
        block[c.bytes - 1] = 0xA5;
        EXPECT_TRUE(mapped(block, c.bytes));
        LargeBlock::release(block);
        unmapKept();
        EXPECT_EQ(mapped(block, c.bytes), !c.unmapped);
    }
    uint8_t* beyond = allocate(LargeBlock::keptBytes + 1);
    ASSERT_NE(beyond, nullptr);
    LargeBlock::release(beyond);
    EXPECT_FALSE(mapped(beyond, LargeBlock::keptBytes + 1));
}

// Five freed blocks, each a little under a third of what is kept: the two oldest are unmapped, as the three newest
// fill what is kept. A block of up to a quarter fewer bytes takes the newest back, zeroed; one of half as many
// bytes is not served by a block twice its size.
TEST_F(LargeBlocks, FreedMappingsAreKeptWithinTheBoundAndReusedZeroed)
{
    const size_t bytes = LargeBlock::keptBytes / 3 - page + 7;
    uint8_t* blocks[5];
    for (uint8_t*& block : blocks) {
        block = allocate(bytes);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0xC3, bytes);
    }
    for (uint8_t* block : blocks)
        LargeBlock::release(block);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(mapped(blocks[i], bytes), i >= 2) << i;

    const size_t fewer = bytes - bytes / 5;
    uint8_t* again = allocate(fewer);
    EXPECT_EQ(again, blocks[4]);
    EXPECT_TRUE(allZero(again, fewer));
    uint8_t* half = allocate(bytes / 2);
    EXPECT_NE(half, blocks[2]);
    EXPECT_NE(half, blocks[3]);
    LargeBlock::release(half);
    LargeBlock::release(again);
    unmapKept();
    EXPECT_FALSE(mapped(blocks[4], bytes));
}

TEST_F(LargeBlocks, NothingAndTooMuchAreRefusedWithALine)
{
    FakeJniHost host(true);
    const size_t refused[] = {0, SIZE_MAX, SIZE_MAX - LargeBlock::alignment - page + 1, size_t(1) << 62};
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
