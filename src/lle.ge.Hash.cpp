/*
 * Builds a 256-entry salt table at compile time and folds 32-bit words of a buffer into a seeded
 * hash. Each word is mixed with the salt of its sample number and with its byte offset.
 */
#include "lle.ge.Hash.h"

#include <cstring>

namespace lle::ge {

namespace {

// Any fixed table serves; this one is the splitmix64 sequence from a fixed start, folded to 32 bits.
constexpr std::array<uint32_t, 256> makeSalt()
{
    std::array<uint32_t, 256> table{};
    uint64_t state = 0x5A17C0DE2026ull;
    for (uint32_t& entry : table) {
        uint64_t z = state += 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        entry = uint32_t((z ^ (z >> 31)) >> 16);
    }
    return table;
}

uint32_t wordAt(const uint32_t* data, uint64_t offset)
{
    uint32_t word;
    // memcpy reads a word at any byte offset without alignment or aliasing limits.
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(data) + offset, sizeof word);
    return word;
}

} // namespace

constexpr std::array<uint32_t, 256> salt = makeSalt();

uint32_t Hash::getHashCode(uint32_t seed, const uint32_t* words, uint64_t length)
{
    uint32_t h = seed;
    // The length is rounded up to whole words: a length of 6 hashes the words at offsets 0 and 4.
    for (uint64_t i = 0; 4 * i < length; ++i)
        h = ((wordAt(words, 4 * i) + salt[i % 256]) ^ h) + uint32_t(4 * i);
    return h;
}

uint32_t Hash::getHashCode(uint32_t seed, const uint32_t* data, uint64_t length, uint64_t stride)
{
    if (stride <= 4)
        return getHashCode(seed, data, length);
    // Only whole strides are sampled: with stride 8 and length 20, the limit is 16 and the words
    // at 0 and 8 are hashed. k numbers the samples for the salt.
    const uint64_t step = stride & ~uint64_t(3), limit = length - length % stride;
    uint32_t h = seed;
    uint64_t k = 0;
    for (uint64_t o = 0; o < limit; o += step, ++k)
        h = ((wordAt(data, o) + salt[k % 256]) ^ h) + uint32_t(o);
    return h;
}

} // namespace lle::ge
