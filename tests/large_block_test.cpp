#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fake_jni_host.h"
#include "lle.ge.LargeBlock.h"
#include "temvo.log.h"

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

class LargeBlocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLevel = temvo::log::ge.level;
        temvo::log::ge.level = 2;
    }
    void TearDown() override { temvo::log::ge.level = savedLevel; }

    int savedLevel = 0;
};

} // namespace

// From the threshold on, a block is a mapping of its own that leaves the process when released; below it the heap
// keeps it. Either way it is aligned, zeroed, and usable to its last byte.
TEST_F(LargeBlocks, MappedFromTheThresholdOnAndUnmappedWhenReleased)
{
    struct Case {
        size_t bytes;
        bool unmapped;
    };
    const Case cases[] = {
        {LargeBlock::mappedFrom, true},      {LargeBlock::mappedFrom - 1, false}, {3 * page - 17, false},
        {(size_t(5) << 20) + 13, true},      {1, false},                          {33, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto* block = static_cast<uint8_t*>(LargeBlock::allocate(c.bytes, "Test", "block"));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % LargeBlock::alignment, 0u);
        EXPECT_TRUE(allZero(block, c.bytes));
        block[0] = 0x5A;
        block[c.bytes - 1] = 0xA5;
        EXPECT_TRUE(mapped(block, c.bytes));
        LargeBlock::release(block);
        EXPECT_EQ(mapped(block, c.bytes), !c.unmapped);
    }
}

// A released block's memory goes back: a fresh block of the same size is zero again, not what the last one held.
TEST_F(LargeBlocks, AFreshBlockIsZeroAfterAReleasedOneWasWritten)
{
    const size_t bytes = (size_t(3) << 20) + 5;
    for (int round = 0; round < 3; ++round) {
        auto* block = static_cast<uint8_t*>(LargeBlock::allocate(bytes, "Test", "block"));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(allZero(block, bytes)) << round;
        std::memset(block, 0xC3, bytes);
        LargeBlock::release(block);
    }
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
