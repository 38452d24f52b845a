// A 512 x 272 image walked group by group as the rectangle rasterizer does, every group handed to one 4-pixel
// entry: the benchmarks of the pixel pipelines report covered pixels per second and time-stamp cycles per pixel.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.PixelFormat.h"
#include "os_Clock.h"

namespace bench {

constexpr int width = 512, height = 272;

// The record's fragment fields (Cp, z, fogDepth, ...) come from the caller; the walk sets position, cursors and
// a fully covered draw mask. The images start as colour bytes 0x5A and depth bytes depthByte.
inline void walkImage(benchmark::State& state, uint32_t format, lle::ge::Stage_4 process,
                      lle::ge::PixelShaderState_4 pixels, uint8_t depthByte)
{
    const size_t colorRow = width * (format == lle::ge::FPF_8888 ? 4 : 2), depthRow = width * 2;
    std::unique_ptr<uint8_t, decltype(&std::free)> color(
        static_cast<uint8_t*>(std::aligned_alloc(32, colorRow * height)), std::free);
    std::unique_ptr<uint8_t, decltype(&std::free)> depth(
        static_cast<uint8_t*>(std::aligned_alloc(32, depthRow * height)), std::free);
    std::fill_n(color.get(), colorRow * height, uint8_t(0x5A));
    std::fill_n(depth.get(), depthRow * height, depthByte);
    pixels.fullyCovered = 1;
    const __m128i drawn = lle::ge::lanes::splat(0xFFFFFFFF);

    uint64_t cycles = 0;
    for (auto _ : state) {
        const uint64_t start = os_Clock::GetTimeStamp();
        for (int y = 0; y < height; ++y) {
            pixels.y = uint16_t(y);
            pixels.colorCursor = color.get() + y * colorRow;
            pixels.depthCursor = depth.get() + y * depthRow;
            for (int x = 0; x < width; x += 4) {
                pixels.x = uint16_t(x);
                lle::ge::lanes::store(pixels.draw, drawn);
                process(pixels);
            }
        }
        cycles += os_Clock::GetTimeStamp() - start;
        benchmark::ClobberMemory();
    }
    const double pixelsDrawn = double(state.iterations()) * width * height;
    state.SetItemsProcessed(int64_t(pixelsDrawn));
    state.counters["cycles/pixel"] = double(cycles) / pixelsDrawn;
}

} // namespace bench
