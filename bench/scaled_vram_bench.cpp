// Enlarged buffer images per second: loading a 512 x 272 frame buffer from the scaled video memory and storing it
// back, at each enlarged scale, for 32-bit and 16-bit pixels; and the host's copy of the enlarged screen.
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/memory_image.h"
#include "lle.ge.ScaledVram.h"
#include "lle.ge.h"
#include "temvo.log.h"

using namespace lle::ge;

namespace {

constexpr uint32_t frame = ScaledVram::vramAddress;
constexpr int width = 512, height = 272;

template <typename Pixel>
void LoadScaledScreen(benchmark::State& state)
{
    MemoryImage memory;
    temvo::log::ge.level = 4;
    ScaledVram vram;
    // The scale comes from DenseRange(2, 5), so each template runs at scales 2, 3, 4 and 5.
    const int scale = int(state.range(0));
    vram.setScale(scale);
    // The enlarged image holds 512 * 272 * scale² pixels. At scale 2 that is 557056 pixels, or
    // 2228224 bytes at 32 bits.
    std::vector<Pixel> image(size_t(width) * height * scale * scale);
    for (auto _ : state) {
        // if constexpr picks the 32-bit or 16-bit loader from the pixel size; the other branch is
        // never instantiated for that type.
        if constexpr (sizeof(Pixel) == 4)
            vram.loadScaledScreen32(image.data(), frame, width, 0, height);
        else
            vram.loadScaledScreen16(image.data(), frame, width, 0, height);
        benchmark::DoNotOptimize(image.data());
    }
    // The byte rate counts the enlarged image, not the 512 x 272 source, so it grows with scale².
    state.SetBytesProcessed(state.iterations() * int64_t(image.size() * sizeof(Pixel)));
}

template <typename Pixel>
void StoreScaledScreen(benchmark::State& state)
{
    MemoryImage memory;
    temvo::log::ge.level = 4;
    ScaledVram vram;
    const int scale = int(state.range(0));
    vram.setScale(scale);
    // Every pixel of the image starts as 0x1234 before the stores begin.
    std::vector<Pixel> image(size_t(width) * height * scale * scale, Pixel(0x1234));
    for (auto _ : state) {
        if constexpr (sizeof(Pixel) == 4)
            vram.storeScaledScreen32(image.data(), frame, width, width, 0, height);
        else
            vram.storeScaledScreen16(image.data(), frame, width, width, 0, height);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(image.size() * sizeof(Pixel)));
}

void GetScaledScreen(benchmark::State& state)
{
    MemoryImage memory;
    temvo::log::ge.level = 4;
    ScaledVram vram;
    const int scale = int(state.range(0));
    vram.setScale(scale);
    // getScaledScreen sets length through its last parameter. The byte count uses the value from
    // the final call, and stays 0 if the loop never ran.
    uint32_t length = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(vram.getScaledScreen(frame, width, height, FPF_8888, length));
    state.SetBytesProcessed(state.iterations() * int64_t(length));
}

// DenseRange registers one case per scale from 2 to 5 inclusive.
BENCHMARK(LoadScaledScreen<uint32_t>)->DenseRange(2, 5);
BENCHMARK(LoadScaledScreen<uint16_t>)->DenseRange(2, 5);
BENCHMARK(StoreScaledScreen<uint32_t>)->DenseRange(2, 5);
BENCHMARK(StoreScaledScreen<uint16_t>)->DenseRange(2, 5);
BENCHMARK(GetScaledScreen)->DenseRange(2, 5);

} // namespace
