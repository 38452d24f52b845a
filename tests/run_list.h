// Runs command words as a display list, the way the host drives the interpreter.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "lle.ge.Core.h"
#include "memory_image.h"

// Writes the words at address and interprets them up to the stall address right after them.
inline void runList(MemoryImage& memory, lle::ge::Core& core, uint32_t address, std::initializer_list<uint32_t> words)
{
    const uint32_t start = address;
    for (uint32_t word : words) {
        memory.write32(address, word);
        address += 4;
    }
    core.clearDataCache(); // the list is rewritten in place
    lle::ge::Core::m_BD400108 = start;
    lle::ge::Core::m_BD40010C = address;
    lle::ge::Core::m_BD400100 |= 1;
    for (int calls = 0; calls < 100 && core.Interpret();)
        ++calls;
}
