// What the large-block tests share: blocks of a size or of a mapping's length, whether their pages are mapped, and
// the kept mappings let go. Built into engine_tests and, without the engine, under AddressSanitizer.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lle.ge.LargeBlock.h"
#include "log_level_fixture.h"

inline const size_t page = size_t(sysconf(_SC_PAGESIZE));
inline constexpr size_t hugePage = size_t(2) << 20;

using LargeBlocks = AtLogLevel<2>;

// Whether every page of [block, block + bytes) is still mapped in the process.
inline bool mapped(const void* block, size_t bytes)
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

inline uint8_t* allocate(size_t bytes)
{
    return static_cast<uint8_t*>(lle::ge::LargeBlock::allocate(bytes, "Test", "block"));
}

// A block whose mapping, with the record before the block (and the red zone past it), is length bytes (a multiple of
// a page).
inline uint8_t* allocateMapping(size_t length)
{
    return allocate(length - lle::ge::LargeBlock::alignment - lle::ge::LargeBlock::redZone);
}

// Unmaps every kept mapping: the next mapping is a fresh one.
inline void unmapKept()
{
    const size_t bound = lle::ge::LargeBlock::keptBytes();
    lle::ge::LargeBlock::keepUpTo(0);
    lle::ge::LargeBlock::keepUpTo(bound);
}
