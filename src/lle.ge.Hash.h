// The salted content hash of texture and palette bytes.
#pragma once

#include <array>
#include <cstdint>

namespace lle::ge {

// One mixing constant per sample number modulo 256, added to each hashed word.
extern const std::array<uint32_t, 256> salt;

class Hash {
public:
    Hash() = delete;

    // Every word of length bytes (a last partial word is hashed whole: the caller provides its bytes).
    static uint32_t getHashCode(uint32_t seed, const uint32_t* words, uint64_t length);
    // One word per stride bytes (the stride rounded down to whole words) when stride > 4, else every word.
    static uint32_t getHashCode(uint32_t seed, const uint32_t* data, uint64_t length, uint64_t stride);
};

} // namespace lle::ge
