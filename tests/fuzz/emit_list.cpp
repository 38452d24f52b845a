// Display-list pieces of the command processor itself: any word, state words, list flow, matrices, palette.
#include "generator.h"

using namespace lle::ge;

FUZZ_EMITTER(anyWord) { list.word(in.integral<uint32_t>()); }

FUZZ_EMITTER(stateWord)
{
    // Any command number with a parameter of special floats or any bits.
    const uint32_t cmd = in.integral<uint8_t>();
    list.command(cmd, in.boolean() ? in.float24() : in.integral<uint32_t>());
}

FUZZ_EMITTER(flow)
{
    // Branches into this list (words already written or still to come), or anywhere; calls nest past two levels.
    static constexpr uint32_t commands[] = {CMD_JUMP, CMD_BJUMP, CMD_CALL, CMD_RET, CMD_END, CMD_FINISH,
                                            CMD_SIGNAL, CMD_OFFSET, CMD_ORIGIN, CMD_BASE, CMD_NOP};
    const uint32_t cmd = in.oneOf(commands);
    const uint32_t target = in.boolean() ? list.address + 4 * in.between<uint32_t>(0, ListWriter::maxWords + 4)
                                         : in.address();
    switch (cmd) {
    case CMD_JUMP:
    case CMD_BJUMP:
    case CMD_CALL:
        if (in.boolean())
            list.command(CMD_OFFSET, 0);  // ORIGIN or OFFSET from earlier pieces would move the target
        list.addressed(cmd, target);
        break;
    case CMD_OFFSET:
        list.command(cmd, in.integral<uint32_t>());
        break;
    default:
        list.command(cmd, in.integral<uint32_t>());
        break;
    }
}

FUZZ_EMITTER(matrix)
{
    static constexpr uint32_t indexCommands[] = {CMD_BONEN, CMD_WORLDN, CMD_VIEWN, CMD_PROJN, CMD_TGENN};
    const uint32_t cmd = in.oneOf(indexCommands);
    list.command(cmd, in.integral<uint8_t>());
    for (uint32_t n = in.between<uint32_t>(1, 20); n > 0; --n)
        list.command(cmd + 1, in.float24());
}

FUZZ_EMITTER(palette)
{
    const uint32_t address = in.address();
    if (in.boolean())
        in.poke(address, in.between<uint32_t>(0, 1024));
    list.command(CMD_CBP, address);
    list.command(CMD_CBW, (address >> 8) & 0x0F0000);
    list.command(CMD_CMODE, in.integral<uint32_t>());
    list.command(CMD_CLOAD, in.boolean() ? in.between<uint32_t>(0, 0x3F) : in.integral<uint32_t>());
}

FUZZ_EMITTER(sync)
{
    static constexpr uint32_t commands[] = {CMD_SYNC, CMD_TFLUSH, CMD_TSYNC, 0x03, 0x0D, 0x11, 0xFA, 0xFE};
    list.command(in.oneOf(commands), in.integral<uint32_t>());
}
