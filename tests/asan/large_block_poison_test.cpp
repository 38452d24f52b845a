// What AddressSanitizer is told of the large blocks: the record before a block, the red zone past a mapped one and a
// kept mapping are poisoned, what a block is handed and what leaves the process are not; touching the poisoned bytes,
// or releasing a block twice, is reported.
#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "large_blocks.h"
#include "lle.ge.LargeBlock.h"

using namespace lle::ge;

namespace {

// Whether every byte of [first, first + bytes) is poisoned.
bool poisoned(const uint8_t* first, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        if (!__asan_address_is_poisoned(first + i))
            return false;
    return true;
}

// Whether no byte of [first, first + bytes) is. Only the shadow is read: the bytes may be unmapped.
bool unpoisoned(const uint8_t* first, size_t bytes)
{
    return !__asan_region_is_poisoned(const_cast<uint8_t*>(first), bytes);
}

void touch(uint8_t* byte) { *static_cast<volatile uint8_t*>(byte) = 0x5A; }

class PoisonedLargeBlocks : public LargeBlocks {
protected:
    void SetUp() override
    {
        LargeBlocks::SetUp();
        // The report ends the process: each death test runs in a fresh one.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

} // namespace

// Fresh and taken back from the kept mappings, a block is unpoisoned to its last byte and its record is poisoned;
// past a mapped block, one ending on a page too, at least the red zone is.
TEST_F(PoisonedLargeBlocks, TheRecordAndTheRedZoneArePoisoned)
{
    struct Case {
        size_t bytes;
        bool mapped;
    };
    const Case cases[] = {
        {LargeBlock::mappedFrom, true},
        {20 * page - LargeBlock::alignment, true},  // ends on a page
        {(size_t(3) << 20) + 13, true},
        {LargeBlock::mappedFrom - 1, false},
        {33, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        unmapKept();
        const uint8_t* fresh = nullptr;
        for (const char* from : {"fresh", "kept"}) {
            SCOPED_TRACE(from);
            uint8_t* block = allocate(c.bytes);
            ASSERT_NE(block, nullptr);
            if (c.mapped && fresh) {
                EXPECT_EQ(block, fresh);
            }
            fresh = block;
            EXPECT_TRUE(poisoned(block - LargeBlock::alignment, LargeBlock::alignment));
            EXPECT_TRUE(unpoisoned(block, c.bytes));
            if (c.mapped) {
                EXPECT_TRUE(poisoned(block + c.bytes, LargeBlock::redZone));
            }
            LargeBlock::release(block);
        }
    }
    unmapKept();
}

// A freed mapping is poisoned whole while kept. A block taken from its front is unpoisoned, its record and red zone
// poisoned, the rest of the mapping still poisoned until the next block takes it.
TEST_F(PoisonedLargeBlocks, AKeptMappingIsPoisonedWholeUntilTakenBack)
{
    unmapKept();
    const size_t length = 47 * page, front = 20 * page;
    uint8_t* block = allocateMapping(length);
    ASSERT_NE(block, nullptr);
    uint8_t* const mapping = block - LargeBlock::alignment;
    LargeBlock::release(block);
    EXPECT_TRUE(poisoned(mapping, length));

    const size_t frontBytes = front - LargeBlock::alignment - LargeBlock::redZone;
    block = allocateMapping(front);
    ASSERT_EQ(block, mapping + LargeBlock::alignment);
    EXPECT_TRUE(poisoned(mapping, LargeBlock::alignment));
    EXPECT_TRUE(unpoisoned(block, frontBytes));
    EXPECT_TRUE(poisoned(block + frontBytes, LargeBlock::redZone));
    EXPECT_TRUE(poisoned(mapping + front, length - front));

    uint8_t* rest = allocateMapping(length - front);
    ASSERT_EQ(rest, mapping + front + LargeBlock::alignment);
    EXPECT_TRUE(unpoisoned(rest, length - front - LargeBlock::alignment - LargeBlock::redZone));
    LargeBlock::release(rest);
    LargeBlock::release(block);
    unmapKept();
}

// What is mapped next where a mapping was may belong to anyone: a mapping leaves the process unpoisoned, whether
// released beyond what is kept, let go from those kept, or the rest of a split too short to keep.
TEST_F(PoisonedLargeBlocks, AnUnmappedMappingIsUnpoisoned)
{
    const size_t beyond = LargeBlock::keptBytes() + page;
    uint8_t* block = allocateMapping(beyond);
    ASSERT_NE(block, nullptr);
    LargeBlock::release(block);
    EXPECT_FALSE(mapped(block - LargeBlock::alignment, beyond));
    EXPECT_TRUE(unpoisoned(block - LargeBlock::alignment, beyond));

    const size_t kept = 30 * page;
    block = allocateMapping(kept);
    ASSERT_NE(block, nullptr);
    LargeBlock::release(block);
    unmapKept();
    EXPECT_FALSE(mapped(block - LargeBlock::alignment, kept));
    EXPECT_TRUE(unpoisoned(block - LargeBlock::alignment, kept));

    const size_t front = 40 * page, shortRest = LargeBlock::mappedFrom - page;
    block = allocateMapping(front + shortRest);
    ASSERT_NE(block, nullptr);
    LargeBlock::release(block);
    EXPECT_EQ(allocateMapping(front), block);
    const uint8_t* rest = block - LargeBlock::alignment + front;
    EXPECT_FALSE(mapped(rest, shortRest));
    EXPECT_TRUE(unpoisoned(rest, shortRest));
    LargeBlock::release(block);
    unmapKept();
}

// A byte past a mapped block ending on a page, its record's last byte (the mapping's length, which release
// unmaps), the block once released, and a second release, each reported as a use of poisoned memory.
TEST_F(PoisonedLargeBlocks, TouchingPoisonedBytesOrReleasingTwiceIsReported)
{
    const size_t bytes = 20 * page - LargeBlock::alignment;
    uint8_t* block = allocate(bytes);
    ASSERT_NE(block, nullptr);
    EXPECT_DEATH(touch(block + bytes), "use-after-poison");
    EXPECT_DEATH(touch(block - 1), "use-after-poison");
    LargeBlock::release(block);
    EXPECT_DEATH(touch(block), "use-after-poison");
    EXPECT_DEATH(LargeBlock::release(block), "use-after-poison");
    unmapKept();
}
