// Display-list words per second through the interpreter and the state command handler, on raw memory.
#include <benchmark/benchmark.h>

#include "../tests/memory_image.h"
#include "lle.ge.Core.h"
#include "lle.ge.h"
#include "temvo.log.h"

using namespace lle::ge;

namespace {

constexpr uint32_t listAddress = 0x08800000;
constexpr uint32_t words = 16384;

// Runs a list of `words` state words (every one differing from the word before it of its command) and END.
void runList(benchmark::State& state, std::initializer_list<uint32_t> commands)
{
    MemoryImage memory;
    Core core;
    core.Reset();
    temvo::log::ge.level = 4;
    uint32_t i = 0;
    for (; i < words; ++i) {
        const uint32_t command = commands.begin()[i % commands.size()];
        memory.write32(listAddress + 4 * i, command << 24 | (i & 0xFFFFFF));
    }
    memory.write32(listAddress + 4 * i, CMD_END << 24);
    for (auto _ : state) {
        Core::m_BD400108 = listAddress;
        Core::m_BD40010C = 0;
        Core::m_BD400100 |= 1;
        benchmark::DoNotOptimize(core.Interpret());
    }
    state.SetItemsProcessed(state.iterations() * (words + 1));
}

void StateWords(benchmark::State& state)
{
    runList(state, {CMD_SX, CMD_MAC, CMD_LX0, CMD_ATEST, CMD_BLEND, CMD_TBP0, CMD_FBP, CMD_CMODE});
}

void MatrixWords(benchmark::State& state) { runList(state, {CMD_BONED, CMD_WORLDD, CMD_PROJD}); }

void Nops(benchmark::State& state) { runList(state, {CMD_NOP}); }

BENCHMARK(StateWords);
BENCHMARK(MatrixWords);
BENCHMARK(Nops);

} // namespace
