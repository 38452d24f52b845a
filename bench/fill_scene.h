// Fill-rate scenes: display lists on a raw memory image that draw the same primitive many times into a 480 x 272
// 8-8-8-8 frame buffer, run through the interpreter as the host runs them. Items are covered pixels, so that the
// figures compare with the peer's cases of the same name.
#pragma once

#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "../tests/memory_image.h"
#include "render_threads.h"
#include "lle.ge.Core.h"
#include "lle.ge.Renderer.h"
#include "lle.ge.h"
#include "temvo.log.h"

class FillScene {
public:
    static constexpr uint32_t listAddress = 0x08800000;
    static constexpr uint32_t vertexAddress = 0x08900000;
    static constexpr uint32_t textureAddress = 0x08A00000;
    static constexpr uint32_t frameAddress = 0x04000000;
    static constexpr uint32_t depthAddress = 0x04088000;

    // One memory image for the whole run, as a host has: the engine keeps pointers into it (buffer images, textures
    // decoded on demand) from one scene to the next.
    FillScene() : memory(sharedMemory())
    {
        // Another benchmark's image may have come and gone since.
        NativeCallbacks::memoryUnsafeAddr = reinterpret_cast<uint64_t>(memory.at(0));
        core.Reset();
        temvo::log::ge.level = 4;
        at = listAddress;
        using namespace lle::ge;
        words({cmd(CMD_BASE, 0x080000), cmd(CMD_REGION1, 0), cmd(CMD_REGION2, 271 << 10 | 479),
               cmd(CMD_SCISSOR1, 0), cmd(CMD_SCISSOR2, 271 << 10 | 479), cmd(CMD_FBP, frameAddress & 0xFFFFFF),
               cmd(CMD_FBW, 512), cmd(CMD_FPF, 3), cmd(CMD_ZBP, depthAddress & 0xFFFFFF), cmd(CMD_ZBW, 512)});
    }

    static uint32_t cmd(uint32_t command, uint32_t parameter = 0) { return command << 24 | (parameter & 0xFFFFFF); }
    static uint32_t floatParameter(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return bits >> 8;
    }

    void words(std::initializer_list<uint32_t> list)
    {
        for (uint32_t word : list) {
            memory.write32(at, word);
            at += 4;
        }
    }

    // Vertex bytes from vertexAddress on.
    void vertices(const std::vector<float>& values)
    {
        for (size_t i = 0; i < values.size(); ++i) {
            uint32_t bits;
            std::memcpy(&bits, &values[i], 4);
            memory.write32(vertexAddress + 4 * uint32_t(i), bits);
        }
    }

    // `repeats` primitives of the given type and count, all from vertexAddress, then END.
    void draw(uint32_t type, uint32_t count, uint32_t repeats)
    {
        using namespace lle::ge;
        for (uint32_t r = 0; r < repeats; ++r)
            words({cmd(CMD_VADR, vertexAddress & 0xFFFFFF), cmd(CMD_PRIM, type << 16 | count)});
        words({cmd(CMD_END)});
    }

    // Interprets the list up to the first primitive that the renderer leaves pending; whether there is one.
    bool interpretToPending()
    {
        start();
        while (core.Interpret()) {
            if (lle::ge::renderer.index_count != 0)
                return true;
        }
        return false;
    }

    // Runs the whole list once per iteration; pixels counts the covered pixels of one run. With render threads,
    // they draw every primitive that the renderer leaves pending.
    void run(benchmark::State& state, double pixels, RenderThreads* threads = nullptr)
    {
        uint64_t cycles = 0;
        for (auto _ : state) {
            const uint64_t begin = __rdtsc();
            start();
            while (core.Interpret()) {
                if (threads)
                    threads->render();
            }
            cycles += __rdtsc() - begin;
        }
        const double drawn = pixels * double(state.iterations());
        state.SetItemsProcessed(int64_t(drawn));
        state.counters["cycles/pixel"] = double(cycles) / drawn;
    }

    MemoryImage& memory;

private:
    static void start()
    {
        lle::ge::Core::m_BD400108 = listAddress;
        lle::ge::Core::m_BD40010C = 0;
        lle::ge::Core::m_BD400100 |= 1;
    }

    static MemoryImage& sharedMemory()
    {
        static MemoryImage image;
        return image;
    }

    lle::ge::Core core;
    uint32_t at;
};
