#include "lle.ge.Context.h"

#include <bit>

#include "lle.ge.Core.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

struct SavedMatrix {
    Command index, data;
    uint32_t first, floats;
};

constexpr SavedMatrix savedMatrices[] = {
    {CMD_BONEN, CMD_BONED, 0, 96},
    {CMD_WORLDN, CMD_WORLDD, 96, 12},
    {CMD_VIEWN, CMD_VIEWD, 108, 12},
    {CMD_PROJN, CMD_PROJD, 120, 16},
    {CMD_TGENN, CMD_TGEND, 136, 12},
};

// The registers in block words 1 to 9; word 0 holds the control register.
uint32_t* const savedRegisters[] = {&Core::m_BD400108, &Core::m_BD40010C, &Core::m_BD400110,
                                    &Core::m_BD400114, &Core::m_BD400118, &Core::m_BD40011C,
                                    &Core::m_BD400120, &Core::m_BD400124, &Core::m_BD400128};

bool isSaved(uint32_t cmd) { return (saveCmds[cmd / 8] >> (cmd % 8)) & 1; }

} // namespace

void Context::save(uint32_t address)
{
    uint32_t block[blockWords] = {};  // the reserved words and those after END stay zero
    block[0] = Core::m_BD400100;
    for (uint32_t i = 0; i < std::size(savedRegisters); ++i)
        block[1 + i] = *savedRegisters[i];

    uint32_t* list = block + listStart;
    for (uint32_t cmd = 0; cmd < 256; ++cmd)
        if (isSaved(cmd))
            *list++ = Core::m_BD400800[cmd];
    if ((((Core::m_BD400800[CMD_CBW] << 8) & 0xFF000000) | (Core::m_BD400800[CMD_CBP] & 0xFFFFFF)) != 0)
        *list++ = Core::m_BD400800[CMD_CLOAD];
    // The data words carry the top 24 bits of each float.
    for (const SavedMatrix& matrix : savedMatrices) {
        *list++ = uint32_t(matrix.index) << 24;
        for (uint32_t f = matrix.first; f < matrix.first + matrix.floats; ++f)
            *list++ = uint32_t(matrix.data) << 24 | std::bit_cast<uint32_t>(Core::m_BD400C00[f]) >> 8;
    }
    for (const SavedMatrix& matrix : savedMatrices)
        *list++ = Core::m_BD400800[matrix.index];
    *list++ = uint32_t(CMD_END) << 24;

    if (!writeMemory(address, block, sizeof block))
        GE_LOG(3, "Context at 0x%08X outside memory, not saved", address);
}

void Context::restore(Core& core, uint32_t address)
{
    uint32_t block[blockWords];
    if (!readMemory(block, address, sizeof block)) {
        GE_LOG(3, "Context at 0x%08X outside memory, not restored", address);
        return;
    }
    Core::m_BD40010C = 0;
    Core::m_BD400108 = address + listStart * 4;
    Core::m_BD400100 = block[0] | 1;
    // The block may have been written since the line cache last held its lines.
    Core::dataCacheLineAddr = 0;

    // A saved list ends within the block; a block that was never saved may not end at all.
    uint32_t commands = blockWords - listStart;
    while (core.InterpretAtMost(commands)) {
    }
    if (Core::m_BD400100 & 1) {
        GE_LOG(2, "Context at 0x%08X has no END within %d commands, restore stopped", address, blockWords - listStart);
        Core::m_BD400100 &= ~1u;
    }

    for (uint32_t i = 0; i < std::size(savedRegisters); ++i)
        *savedRegisters[i] = block[1 + i];
}

} // namespace lle::ge
