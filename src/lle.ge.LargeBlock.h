// Large blocks taken straight from the system: each a page-granular anonymous mapping of its own, given back when
// released, so that what the library frees leaves the process. The general heap keeps freed blocks, and blocks of
// widely varying sizes (decoded textures, buffer images, the scaled video memory) fragment it over a long game;
// its settings belong to the whole process (the JVM shares it), so they are left alone. Blocks below mappedFrom
// bytes come from the heap, where they cost neither a page nor a mapping of their own. The last freed mappings
// stay for reuse by blocks of their size or smaller, within a bound the owner of the screen scale sets: making
// fresh pages present costs more than zeroing pages in place. Under AddressSanitizer blocks are mapped and kept as
// in any build, and the record before each block is poisoned, as are at least redZone bytes past a mapped block and
// a kept mapping whole: an underrun, an overrun or a use after release is reported as on the heap. Elsewhere
// poisoning does nothing.
#pragma once

#include <cstddef>

namespace lle::ge {

// Whether this build runs under AddressSanitizer: g++ says so by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool addressSanitizer = true;
#else
inline constexpr bool addressSanitizer = false;
#endif
#else
inline constexpr bool addressSanitizer = false;
#endif

class LargeBlock {
public:
    LargeBlock() = delete;

    // Every block starts at a multiple of this.
    static constexpr size_t alignment = 32;
    // Blocks of at least this many bytes are mappings of their own.
    static constexpr size_t mappedFrom = size_t(64) << 10;
    // Freed mappings kept for reuse are at most this many, of at most keptBytes() bytes in all; the oldest are
    // unmapped first.
    static constexpr size_t keptCount = 32;
    // The bound on the kept bytes until keepUpTo sets another.
    static constexpr size_t initialKeptBytes = size_t(16) << 20;
    // Under AddressSanitizer, the bytes past a mapped block poisoned at least, as the heap's red zone for blocks
    // this large (a block may end on a page): a mapping holds its record, its block and these, in whole pages.
    static constexpr size_t redZone = addressSanitizer ? 2048 : 0;

    static size_t keptBytes();
    // Sets the bound on the kept bytes, unmapping the oldest kept mappings beyond it at once.
    static void keepUpTo(size_t bytes);

    // A zero-filled block of bytes; null, after the level-2 line "Cannot allocate <owner> <part> with size=<bytes>",
    // when bytes is 0 or the system has no room for it.
    static void* allocate(size_t bytes, const char* owner, const char* part);
    // Gives a block from allocate back: a mapping to the system, or to the mappings kept for reuse; null is ignored.
    static void release(void* block);
};

// Releases through LargeBlock, for std::unique_ptr.
struct LargeBlockRelease {
    void operator()(void* block) const { LargeBlock::release(block); }
};

} // namespace lle::ge
