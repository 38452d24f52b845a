/*
 * Records the length of each large block the library allocates, keyed by its start, so a test can
 * ask how many bytes lie from a pointer to its block's end; the library's allocate and release are
 * routed to the recorded versions below, which call the real ones.
 */
#include "block_extents.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace {

struct Extents {
    std::mutex lock;  // render threads allocate too
    std::map<const uint8_t*, size_t> bytes;  // by start
};

// Never destroyed: load-time objects release their blocks as the process ends.
Extents& extents()
{
    static Extents& e = *new Extents;
    return e;
}

} // namespace

// The library's calls come here; the __real_ names are LargeBlock's own functions.
void* realAllocate(size_t bytes, const char* owner, const char* part)
    __asm__("__real__ZN3lle2ge10LargeBlock8allocateEmPKcS3_");
void realRelease(void* block) __asm__("__real__ZN3lle2ge10LargeBlock7releaseEPv");
void* recordedAllocate(size_t bytes, const char* owner, const char* part)
    __asm__("__wrap__ZN3lle2ge10LargeBlock8allocateEmPKcS3_");
void recordedRelease(void* block) __asm__("__wrap__ZN3lle2ge10LargeBlock7releaseEPv");

void* recordedAllocate(size_t bytes, const char* owner, const char* part)
{
    void* block = realAllocate(bytes, owner, part);
    if (block) {
        const std::lock_guard hold(extents().lock);
        extents().bytes[static_cast<const uint8_t*>(block)] = bytes;
    }
    return block;
}

void recordedRelease(void* block)
{
    // The record goes before the real release: erased afterwards, it could remove a new block
    // another thread was given at the same address.
    if (block) {
        const std::lock_guard hold(extents().lock);
        extents().bytes.erase(static_cast<const uint8_t*>(block));
    }
    realRelease(block);
}

std::optional<size_t> block_extents::bytesFrom(const void* p)
{
    const auto* byte = static_cast<const uint8_t*>(p);
    const std::lock_guard hold(extents().lock);
    // The last block starting at or before p: with a 0x100-byte block at 0x1000, p at 0x1040 gives
    // 0xC0, and p at 0x1100 gives none.
    auto next = extents().bytes.upper_bound(byte);
    if (next == extents().bytes.begin())
        return std::nullopt;
    const auto& [start, bytes] = *--next;
    if (byte >= start + bytes)
        return std::nullopt;
    return size_t(start + bytes - byte);
}
