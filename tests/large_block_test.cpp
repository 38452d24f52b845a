// Large blocks: where they come from, how they are kept and split, what leaves the process. Run in engine_tests and
// under AddressSanitizer (tests/asan/).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <vector>

#include "large_blocks.h"
#include "lle.ge.LargeBlock.h"

using namespace lle::ge;

namespace {

// How many pages of [block, block + bytes) are present.
size_t presentPages(const uint8_t* block, size_t bytes)
{
    const uintptr_t first = reinterpret_cast<uintptr_t>(block) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(block) + bytes;
    std::vector<unsigned char> resident((end - first + page - 1) / page);
    EXPECT_EQ(mincore(reinterpret_cast<void*>(first), end - first, resident.data()), 0);
    return size_t(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
}

bool allZero(const uint8_t* block, size_t bytes)
{
    return std::all_of(block, block + bytes, [](uint8_t b) { return b == 0; });
}

// The address space the process has mapped, in bytes. Read without the heap, whose own growth would count.
size_t mappedBytes()
{
    char text[64] = {};
    const int file = open("/proc/self/statm", O_RDONLY);
    EXPECT_GT(read(file, text, sizeof text - 1), 0);
    close(file);
    return size_t(std::strtoull(text, nullptr, 10)) * page;
}

constexpr size_t contendedBytes = 100000;

// Whether each of many blocks taken in turn keeps the pattern written to it until it is released. Two threads at
// it meet in the kept mappings hundreds of times, within a second.
bool blocksStayOwn(uint8_t pattern)
{
    for (int i = 0; i < 50000; ++i) {
        uint8_t* block = allocate(contendedBytes);
        if (!block)
            return false;
        std::memset(block, pattern, contendedBytes);
        const bool own = std::all_of(block, block + contendedBytes, [=](uint8_t b) { return b == pattern; });
        LargeBlock::release(block);
        if (!own)
            return false;
    }
    return true;
}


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
    uint8_t* beyond = allocate(LargeBlock::keptBytes() + 1);
    ASSERT_NE(beyond, nullptr);
    LargeBlock::release(beyond);
    EXPECT_FALSE(mapped(beyond, LargeBlock::keptBytes() + 1));
}

// Five freed blocks, each a little under a third of what is kept: the two oldest are unmapped, as the three newest
// fill what is kept. A block of up to a fifth fewer bytes takes the newest back whole, zeroed. One of half as many
// bytes takes the first half of the next newest, zeroed, and a second one its rest; a block of what is left of the
// newest then splits the last one kept rather than find that rest.
TEST_F(LargeBlocks, FreedMappingsAreKeptWithinTheBoundAndReusedZeroed)
{
    const size_t bytes = LargeBlock::keptBytes() / 3 - page + 7;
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
    EXPECT_EQ(half, blocks[3]);
    EXPECT_TRUE(allZero(half, bytes / 2));
    uint8_t* rest = allocate(bytes / 2 - 2 * page);
    EXPECT_GT(rest, half + bytes / 2);
    EXPECT_LT(rest, half + bytes);
    uint8_t* left = allocate(bytes / 5 - 2 * page);
    EXPECT_EQ(left, blocks[2]);
    for (uint8_t* block : {again, half, rest, left})
        LargeBlock::release(block);
    unmapKept();
    EXPECT_FALSE(mapped(blocks[4], bytes));
    EXPECT_FALSE(mapped(blocks[3], bytes));
}

// A kept mapping of up to a quarter more than a block is handed to it whole, to be unmapped whole. Of a longer one
// the block takes the first part, and the rest stays kept for a block of its size, or is unmapped at once when
// smaller than any mapped block. Once all is released and nothing kept, not even the mapping's last page is left.
TEST_F(LargeBlocks, AKeptMappingOfOverAQuarterMoreIsSplit)
{
    enum class Rest { handedWithTheBlock, kept, unmapped };
    struct Case {
        size_t block;  // the lengths of the block's mapping and of the rest, in bytes
        size_t rest;
        Rest fate;
    };
    const Case cases[] = {
        {80 * page, 20 * page, Rest::handedWithTheBlock},
        {80 * page, 21 * page, Rest::kept},
        {40 * page, LargeBlock::mappedFrom + page, Rest::kept},
        // The smallest mapped block takes 64 KB and its record: a rest of exactly 64 KB would serve none.
        {40 * page, LargeBlock::mappedFrom, Rest::unmapped},
        {40 * page, LargeBlock::mappedFrom - page, Rest::unmapped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.block / page << " + " << c.rest / page << " pages");
        unmapKept();
        uint8_t* kept = allocateMapping(c.block + c.rest);
        ASSERT_NE(kept, nullptr);
        LargeBlock::release(kept);
        uint8_t* block = allocateMapping(c.block);
        EXPECT_EQ(block, kept);
        const uint8_t* rest = kept - LargeBlock::alignment + c.block;
        if (c.fate == Rest::unmapped) {
            EXPECT_FALSE(mapped(rest, c.rest));
        } else {
            uint8_t* next = allocateMapping(c.rest);
            EXPECT_EQ(next == rest + LargeBlock::alignment, c.fate == Rest::kept);
            LargeBlock::release(next);
        }
        LargeBlock::release(block);
        unmapKept();
        EXPECT_FALSE(mapped(rest + c.rest - page, page));
    }
}

// One more freed mapping than are kept, all together far below the kept bytes: the oldest is unmapped, the others
// stay, and a block of the newest one's size takes it back.
TEST_F(LargeBlocks, NoMoreMappingsAreKeptThanTheirCount)
{
    unmapKept();
    std::vector<uint8_t*> blocks;
    const auto bytes = [](size_t i) { return 70000 + i * page; };
    for (size_t i = 0; i <= LargeBlock::keptCount; ++i) {
        blocks.push_back(allocate(bytes(i)));
        ASSERT_NE(blocks.back(), nullptr);
    }
    for (uint8_t* block : blocks)
        LargeBlock::release(block);
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(mapped(blocks[i], bytes(i)), i > 0) << i;

    uint8_t* again = allocate(bytes(LargeBlock::keptCount));
    EXPECT_EQ(again, blocks.back());
    LargeBlock::release(again);
    unmapKept();
}

// A fresh mapping too small for a huge page is present whole from the start. A larger one starts on a huge page,
// so that huge pages can cover all of it but its tail; only that tail, less than a huge page, is made present up
// front, the huge pages past the first (which the block's record is written to) not before use.
TEST_F(LargeBlocks, OnlyFreshMappingsBelowAHugePageAndTheirTailsArePresentUpFront)
{
    unmapKept();
    const size_t small = 100000;
    uint8_t* block = allocate(small);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(presentPages(block, small), (LargeBlock::alignment + small + page - 1) / page);
    LargeBlock::release(block);

    const size_t large = 3 * hugePage + 100000;
    block = allocate(large);
    ASSERT_NE(block, nullptr);
    const uint8_t* mapping = block - LargeBlock::alignment;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mapping) % hugePage, 0u);
    EXPECT_EQ(presentPages(mapping + hugePage, 2 * hugePage), 0u);
    const size_t tail = LargeBlock::alignment + large - 3 * hugePage;
    EXPECT_EQ(presentPages(mapping + 3 * hugePage, tail), (tail + page - 1) / page);
    LargeBlock::release(block);
    unmapKept();
}

// Two threads take and free blocks of one size at once, so that each often finds the kept mappings in use by the
// other. Each fills its block with a pattern of its own and finds it whole before giving the block back; with
// nothing kept, the address space is as it was. It is measured while both threads live, their stacks mapped, and
// after each has had a first block, the heap's room for its records in place.
TEST_F(LargeBlocks, TwoThreadsTakeAndFreeAtOnce)
{
    std::barrier step(3);
    const auto work = [&](uint8_t pattern) {
        LargeBlock::release(allocate(contendedBytes));
        step.arrive_and_wait();  // ready
        step.arrive_and_wait();  // measured
        EXPECT_TRUE(blocksStayOwn(pattern)) << int(pattern);
        step.arrive_and_wait();  // done
        step.arrive_and_wait();  // measured
    };
    std::thread first(work, 0x5A), second(work, 0xC3);
    step.arrive_and_wait();
    unmapKept();
    const size_t before = mappedBytes();
    step.arrive_and_wait();
    step.arrive_and_wait();
    unmapKept();
    EXPECT_EQ(mappedBytes(), before);
    step.arrive_and_wait();
    first.join();
    second.join();
}

// A mapping of a huge page or more is cut from a larger reservation, so as to start on a huge page; what lies
// beside it goes back at once. Blocks freed and no longer kept leave the address space as it was.
TEST_F(LargeBlocks, NothingOfAReservationStaysMapped)
{
    // block_extents records each block on the heap, which may grow for the first record: that comes before.
    LargeBlock::release(allocate(LargeBlock::mappedFrom));
    unmapKept();
    const size_t before = mappedBytes();
    for (size_t k = 0; k < 5; ++k) {
        uint8_t* block = allocate((size_t(3) << 20) + k * LargeBlock::mappedFrom);
        ASSERT_NE(block, nullptr);
        LargeBlock::release(block);
    }
    unmapKept();
    EXPECT_EQ(mappedBytes(), before);
}
