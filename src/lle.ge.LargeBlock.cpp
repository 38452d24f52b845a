#include "lle.ge.LargeBlock.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "temvo.log.h"

namespace lle::ge {

namespace {

// Each block is preceded by one alignment unit recording where it came from: the length of its mapping, or 0 for
// the heap. A mapping starts on a page, so the block after the record keeps the alignment. The record is poisoned
// but while allocate writes it and release reads it: an underrun would change what release unmaps.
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

size_t pageSize()
{
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return page;
}

constexpr size_t hugePage = size_t(2) << 20;

// The mapping of the smallest mapped block, its record (and red zone) included: a kept rest shorter than this serves
// no block.
size_t smallestMapping() { return roundUp(header + LargeBlock::mappedFrom + LargeBlock::redZone, pageSize()); }

// Gives a mapping back to the system, unpoisoned: what is mapped there next may belong to anyone.
void unmap(uint8_t* start, size_t length)
{
    ASAN_UNPOISON_MEMORY_REGION(start, length);
    munmap(start, length);
}

// Anonymous memory of length bytes, starting on a multiple of alignment (a power of two, at least a page).
uint8_t* mapAligned(size_t length, size_t alignment)
{
    const size_t slack = alignment - pageSize();
    void* reserved = mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED)
        return nullptr;
    auto* first = static_cast<uint8_t*>(reserved);
    auto* start = reinterpret_cast<uint8_t*>(roundUp(reinterpret_cast<uintptr_t>(first), alignment));
    const size_t before = size_t(start - first);
    if (before)
        munmap(first, before);
    if (slack > before)
        munmap(start + length, slack - before);
    return start;
}

// A fresh mapping. Faulting its pages in one at a time, as the first writes do, costs tens of microseconds a page
// on a virtual machine. Huge pages, where the system offers them, need one fault for 512 pages: a mapping of one or
// more starts on a huge page, so that they cover all of it but a tail of less than one. That tail, and a mapping
// too small for a huge page, have their pages made present in one call. Both are only advice: a system without
// them faults pages in as usual. The huge pages are not made present ahead of use, as a texture decoded on demand
// may never touch most of its rows.
uint8_t* mapped(size_t length)
{
    uint8_t* start = mapAligned(length, length < hugePage ? pageSize() : hugePage);
    if (!start)
        return nullptr;
    const size_t huge = length & ~(hugePage - 1);
    if (huge)
        madvise(start, huge, MADV_HUGEPAGE);
    if (length > huge)
        madvise(start + huge, length - huge, MADV_POPULATE_WRITE);
    return start;
}

// Freed mappings kept for reuse, oldest first. Faulting the pages of a fresh mapping in costs far more than zeroing
// pages already in place (a texture replaced every frame by one of the same size, or buffer images freed and taken
// again as a game switches between buffers, would fault all their pages in every frame), so the last freed
// mappings stay, within the bounds, and a request for a mapping takes back the best fitting of them; beyond the
// bounds the oldest are unmapped. A thread that finds the list in use (a host calling in from two threads at once)
// maps and unmaps directly rather than wait.
class KeptMappings {
public:
    // The smallest kept mapping of at least length bytes (of those the newest), no longer kept; null when there is
    // none. Blocks of widely varying sizes seldom match one another exactly: one of up to a quarter more is handed
    // whole, its length in length (a rest that small would seldom serve); of a longer one only the first length
    // bytes, the rest staying kept, or unmapped when too small for any mapped block.
    uint8_t* take(size_t& length)
    {
        const std::unique_lock lock(mutex, std::try_to_lock);
        if (!lock)
            return nullptr;
        size_t best = count;
        for (size_t i = count; i-- > 0;) {
            const size_t fit = mappings[i].length;
            if (fit >= length && (best == count || fit < mappings[best].length))
                best = i;
        }
        if (best == count)
            return nullptr;
        Mapping& found = mappings[best];
        uint8_t* start = found.start;
        if (found.length <= length + length / 4) {
            length = found.length;
            drop(best);
        } else {
            found.start += length;
            found.length -= length;
            bytes -= length;
            if (found.length < smallestMapping()) {
                unmap(found.start, found.length);
                drop(best);
            }
        }
        return start;
    }

    // Keeps a freed mapping, or unmaps it when it alone exceeds the bound.
    void keep(uint8_t* start, size_t length)
    {
        const std::unique_lock lock(mutex, std::try_to_lock);
        if (!lock || length > maxBytes) {
            unmap(start, length);
            return;
        }
        while (count == LargeBlock::keptCount || bytes + length > maxBytes)
            unmapOldest();
        ASAN_POISON_MEMORY_REGION(start, length);
        mappings[count++] = {start, length};
        bytes += length;
    }

    size_t bound() const { return maxBytes; }

    void setBound(size_t bytesKept)
    {
        const std::lock_guard lock(mutex);
        maxBytes = bytesKept;
        while (bytes > maxBytes)
            unmapOldest();
    }

private:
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

    void unmapOldest()
    {
        unmap(mappings[0].start, mappings[0].length);
        drop(0);
    }

    std::mutex mutex;
    Mapping mappings[LargeBlock::keptCount] = {};
    size_t count = 0;
    size_t bytes = 0;
    std::atomic<size_t> maxBytes = LargeBlock::initialKeptBytes;
};

constinit KeptMappings kept;

} // namespace

size_t LargeBlock::keptBytes() { return kept.bound(); }

void LargeBlock::keepUpTo(size_t bytes) { kept.setBound(bytes); }

void* LargeBlock::allocate(size_t bytes, const char* owner, const char* part)
{
    uint8_t* start = nullptr;
    size_t length = 0;
    // The size check keeps the rounding to pages, and to huge pages in mapped, from wrapping.
    if (bytes > 0 && bytes <= SIZE_MAX - header - hugePage) {
        if (bytes < mappedFrom) {
            start = fromHeap(bytes);
        } else {
            length = roundUp(header + bytes + redZone, pageSize());
            start = kept.take(length);
            if (start) {
                ASAN_UNPOISON_MEMORY_REGION(start, header + bytes);
                std::memset(start, 0, header + bytes);
            } else {
                start = mapped(length);
            }
            if (start)
                ASAN_POISON_MEMORY_REGION(start + header + bytes, length - header - bytes);
        }
    }
    if (!start) {
        GE_LOG(2, "Cannot allocate %s %s with size=%llu", owner, part, (unsigned long long)bytes);
        return nullptr;
    }
    std::memcpy(start, &length, sizeof length);
    ASAN_POISON_MEMORY_REGION(start, header);
    return start + header;
}

void LargeBlock::release(void* block)
{
    if (!block)
        return;
    uint8_t* start = static_cast<uint8_t*>(block) - header;
    // A block released already has its first byte poisoned (its mapping kept) or freed: its record stays as it is,
    // for the read below to report the second release.
    if constexpr (addressSanitizer) {
        if (!__asan_address_is_poisoned(block))
            ASAN_UNPOISON_MEMORY_REGION(start, header);
    }
    size_t length;
    std::memcpy(&length, start, sizeof length);
    if (length)
        kept.keep(start, length);
    else
        std::free(start);
}

} // namespace lle::ge
