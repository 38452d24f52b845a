#include "lle.ge.LargeBlock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "temvo.log.h"

namespace lle::ge {

namespace {

// Under AddressSanitizer every block comes from the heap, whose red zones catch an overrun that the slack at the end
// of a mapping would hide.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool mapsBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool mapsBlocks = false;
#else
constexpr bool mapsBlocks = true;
#endif
#else
constexpr bool mapsBlocks = true;
#endif

// Each block is preceded by one alignment unit recording where it came from: the length of its mapping, or 0 for
// the heap. A mapping starts on a page, so the block after the record keeps the alignment.
constexpr size_t header = LargeBlock::alignment;

size_t roundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) & ~(unit - 1); }

uint8_t* fromHeap(size_t bytes)
{
    const size_t total = roundUp(header + bytes, LargeBlock::alignment);  // aligned_alloc wants whole units
    auto* start = static_cast<uint8_t*>(std::aligned_alloc(LargeBlock::alignment, total));
    if (start)
        std::memset(start, 0, total);
    return start;
}

// A fresh mapping. Faulting its pages in one at a time, as the first writes do, costs tens of microseconds a page
// on a virtual machine. Huge pages, where the system offers them (whole, aligned 2 MB inside the mapping), need one
// fault for 512 pages; a mapping too small for one has its pages made present in one call instead. Both are only
// advice: a system without them faults pages in as usual. Larger mappings are not made present ahead of use, as a
// texture decoded on demand may never touch most of its rows.
uint8_t* mapped(size_t length)
{
    constexpr size_t hugePage = size_t(2) << 20;
    void* start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        return nullptr;
    madvise(start, length, length < hugePage ? MADV_POPULATE_WRITE : MADV_HUGEPAGE);
    return static_cast<uint8_t*>(start);
}

// Freed mappings kept for reuse, oldest first. Faulting the pages of a fresh mapping in costs far more than zeroing
// pages already in place (a texture replaced every frame by one of the same size would fault all its pages in every
// frame), so the last freed mappings stay, up to LargeBlock::keptBytes in all, and a request for a mapping takes back
// the best fitting of them; beyond the bound the oldest are unmapped. A thread that finds the list
// in use (a host calling in from two threads at once) maps and unmaps directly rather than wait.
class KeptMappings {
public:
    // The smallest kept mapping of length to a quarter more bytes (of those the newest), no longer kept, its length
    // in length; null when there is none. Blocks of widely varying sizes seldom match one another exactly.
    uint8_t* take(size_t& length)
    {
        if (busy.test_and_set(std::memory_order_acquire))
            return nullptr;
        size_t best = count;
        for (size_t i = count; i-- > 0;) {
            const size_t fit = mappings[i].length;
            if (fit >= length && fit <= length + length / 4 && (best == count || fit < mappings[best].length))
                best = i;
        }
        uint8_t* start = nullptr;
        if (best != count) {
            start = mappings[best].start;
            length = mappings[best].length;
            drop(best);
        }
        busy.clear(std::memory_order_release);
        return start;
    }

    // Keeps a freed mapping, or unmaps it when it alone exceeds the bound.
    void keep(uint8_t* start, size_t length)
    {
        if (length > LargeBlock::keptBytes || busy.test_and_set(std::memory_order_acquire)) {
            munmap(start, length);
            return;
        }
        while (count == maxCount || bytes + length > LargeBlock::keptBytes) {
            munmap(mappings[0].start, mappings[0].length);
            drop(0);
        }
        mappings[count++] = {start, length};
        bytes += length;
        busy.clear(std::memory_order_release);
    }

private:
    static constexpr size_t maxCount = 16;
    struct Mapping {
        uint8_t* start;
        size_t length;
    };

    void drop(size_t i)
    {
        bytes -= mappings[i].length;
        std::copy(mappings + i + 1, mappings + count, mappings + i);
        --count;
    }

    std::atomic_flag busy;
    Mapping mappings[maxCount] = {};
    size_t count = 0;
    size_t bytes = 0;
};

constinit KeptMappings kept;

} // namespace

void* LargeBlock::allocate(size_t bytes, const char* owner, const char* part)
{
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    uint8_t* start = nullptr;
    size_t length = 0;
    // The size check keeps the rounding below from wrapping.
    if (bytes > 0 && bytes <= SIZE_MAX - header - page) {
        if (bytes < mappedFrom || !mapsBlocks) {
            start = fromHeap(bytes);
        } else {
            length = roundUp(header + bytes, page);
            start = kept.take(length);
            if (start)
                std::memset(start, 0, header + bytes);
            else
                start = mapped(length);
        }
    }
    if (!start) {
        GE_LOG(2, "Cannot allocate %s %s with size=%llu", owner, part, (unsigned long long)bytes);
        return nullptr;
    }
    std::memcpy(start, &length, sizeof length);
    return start + header;
}

void LargeBlock::release(void* block)
{
    if (!block)
        return;
    uint8_t* start = static_cast<uint8_t*>(block) - header;
    size_t length;
    std::memcpy(&length, start, sizeof length);
    if (length)
        kept.keep(start, length);
    else
        std::free(start);
}

} // namespace lle::ge
