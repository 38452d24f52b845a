// Saving and restoring the GE context in emulated memory.
#pragma once

#include <array>
#include <cstdint>

namespace lle::ge {

class Core;

// The commands whose words a saved context puts back (bit c % 8 of byte c / 8 for command c): every number
// up to 0xDF except list flow, drawing, the matrices, the palette load and the unassigned numbers.
inline constexpr std::array<uint8_t, 32> saveCmds = [] {
    std::array<uint8_t, 32> set{};
    for (unsigned cmd = 0; cmd < 0xE0; ++cmd)
        set[cmd / 8] |= uint8_t(1u << (cmd % 8));
    for (unsigned cmd : {0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x11, 0x29,
                         0x2A, 0x2B, 0x34, 0x35, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x4E, 0x4F,
                         0x52, 0x59, 0x5A, 0xB6, 0xB7, 0xC4, 0xD1})
        set[cmd / 8] &= uint8_t(~(1u << (cmd % 8)));
    return set;
}();

// A saved context is 2048 bytes: ten registers, then from word 17 a display list that restores every saved
// command word, the palette and the matrices, closed by END.
class Context {
public:
    Context() = delete;

    static constexpr uint32_t blockWords = 512;
    static constexpr uint32_t listStart = 17;

    static void save(uint32_t address);
    static void restore(Core& core, uint32_t address);
};

} // namespace lle::ge
