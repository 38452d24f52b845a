// The host's render threads for the fill benchmarks. While a crew exists the renderer leaves large primitives
// pending; after each drawing command the crew draws the pending primitive as a host does through rendererRender
// and rendererTerminate: every thread (the interpreting one among them) walks it for its own row mask, and once all
// have returned the interpreting thread ends it. Each thread is pinned to a core of its own, the first ones the
// process may run on (choose them with taskset), and spins between primitives, so that the figures show the drawing
// rather than the scheduler.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <x86intrin.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "lle.ge.Renderer.h"
#include "lle.ge.h"

class RenderThreads {
public:
    // Whether the process may run on as many cores as threads.
    static bool available(int count) { return int(allowedCores().size()) >= count; }

    // count threads with whole 8-row stripes dealt in turn, as the library's own speed tests deal them: each thread
    // passes over whole block rows of the others, and the rows of any triangle are shared out evenly. count divides 4.
    explicit RenderThreads(int count) : RenderThreads(stripes(count)) {}

    // One thread per row mask, the calling thread taking the first.
    explicit RenderThreads(std::vector<uint32_t> masks)
        : count(int(masks.size())), masks(std::move(masks)), cores(allowedCores())
    {
        pthread_getaffinity_np(pthread_self(), sizeof callerAffinity, &callerAffinity);
        // Pinned from here, before anything spins: a worker left to pin itself might never get onto a core that a
        // spinning thread of higher priority holds.
        for (int thread = 1; thread < count; ++thread) {
            workers.emplace_back([this, thread] { work(thread); });
            pin(workers.back().native_handle(), cores[thread]);
        }
        pin(pthread_self(), cores[0]);
        lle::ge::renderer.asyncRendering = true;
    }

    ~RenderThreads()
    {
        lle::ge::renderer.asyncRendering = false;
        stopping.store(true, std::memory_order_relaxed);
        pass.fetch_add(1, std::memory_order_release);
        pass.notify_all();
        for (std::thread& worker : workers)
            worker.join();
        pthread_setaffinity_np(pthread_self(), sizeof callerAffinity, &callerAffinity);
    }

    RenderThreads(const RenderThreads&) = delete;
    RenderThreads& operator=(const RenderThreads&) = delete;

    // Draws the pending primitive, if there is one, and ends it.
    void render()
    {
        if (lle::ge::renderer.index_count == 0)
            return;
        walk();
        lle::ge::renderer.Terminate();
    }

    // Walks the pending primitive once on every thread, leaving it pending; returns how long the calling thread took
    // over its own rows, in seconds.
    double walk()
    {
        unfinished.store(count - 1, std::memory_order_relaxed);
        pass.fetch_add(1, std::memory_order_release);
        pass.notify_all();
        const auto start = std::chrono::steady_clock::now();
        lle::ge::renderer.Render(masks[0]);
        const std::chrono::duration<double> own = std::chrono::steady_clock::now() - start;
        while (unfinished.load(std::memory_order_acquire) != 0)
            _mm_pause();
        return own.count();
    }

    // count masks of whole 8-row stripes dealt in turn. count divides 4.
    static std::vector<uint32_t> stripes(int count)
    {
        std::vector<uint32_t> masks(count);
        for (int stripe = 0; stripe < 4; ++stripe)
            masks[stripe % count] |= 0xFFu << 8 * stripe;
        return masks;
    }

private:
    void work(int thread)
    {
        uint32_t seen = 0;
        for (;;) {
            // Spin for a few hundred microseconds, far longer than the interpreter takes between primitives, then
            // sleep.
            for (int spin = 0; spin < 20000 && pass.load(std::memory_order_acquire) == seen; ++spin)
                _mm_pause();
            pass.wait(seen, std::memory_order_acquire);
            seen = pass.load(std::memory_order_acquire);
            if (stopping.load(std::memory_order_relaxed))
                return;
            lle::ge::renderer.Render(masks[thread]);
            unfinished.fetch_sub(1, std::memory_order_release);
        }
    }

    static std::vector<int> allowedCores()
    {
        cpu_set_t set;
        std::vector<int> cores;
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            for (int core = 0; core < CPU_SETSIZE; ++core)
                if (CPU_ISSET(core, &set))
                    cores.push_back(core);
        return cores;
    }

    static void pin(pthread_t thread, int core)
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(core, &set);
        pthread_setaffinity_np(thread, sizeof set, &set);
    }

    const int count;
    const std::vector<uint32_t> masks;
    const std::vector<int> cores;
    cpu_set_t callerAffinity;
    std::vector<std::thread> workers;
    std::atomic<uint32_t> pass{0};  // passes handed out so far
    std::atomic<int> unfinished{0};  // workers still drawing the current pass
    std::atomic<bool> stopping{false};
};
