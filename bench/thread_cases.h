// The render-thread cases of a large-triangle scene, registered by registerThreadCases:
// - Fill/<scene>-threads/N: the scene's 200 triangles drawn through N render threads (N = 1, 2, 4), as a host draws
//   them; items are covered pixels per wall-clock second.
// - Walk/<scene>/N: one walk of one pending triangle by N render threads, from handing it over until the last
//   returns: the threads' scaling without the interpretation between primitives.
// - Stripe/<scene>/<neighbour>: one render thread's walk over its 8-row stripes (rows 16-23 of every 32) of one
//   pending triangle, alone or while a second thread walks the stripe just above it (the first is then below
//   another), the stripe just below it, or one a stripe apart. No cache line holds rows of both threads, so the walk
//   should take as long beside a neighbour as alone. The time is the first thread's walk.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "fill_scene.h"
#include "lle.ge.Renderer.h"

// Walks one pending triangle of the scene that build sets up, one thread per mask, once an iteration; an iteration's
// time is the first thread's walk or, with wholePass, the walk of all of them.
inline void timeWalks(benchmark::State& state, void (*build)(FillScene&), std::vector<uint32_t> masks, bool wholePass)
{
    if (!RenderThreads::available(int(masks.size())))
        return state.SkipWithError("fewer cores than threads");
    FillScene scene;
    build(scene);
    scene.draw(3, 3, 1);
    RenderThreads threads(std::move(masks));
    if (!scene.interpretToPending())
        return state.SkipWithError("the triangle was drawn at once");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double own = threads.walk();
        const std::chrono::duration<double> all = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(wholePass ? all.count() : own);
    }
    lle::ge::renderer.Terminate();
}

// build sets up the state and vertices of the half-screen triangle, pixelsPerTriangle its covered pixels.
inline bool registerThreadCases(const char* scene, void (*build)(FillScene&), double pixelsPerTriangle)
{
    constexpr uint32_t triangles = 200;
    const auto fill = [build, pixelsPerTriangle](benchmark::State& state) {
        const int count = int(state.range(0));
        if (!RenderThreads::available(count))
            return state.SkipWithError("fewer cores than threads");
        FillScene scene;
        build(scene);
        scene.draw(3, 3, triangles);
        RenderThreads threads(count);
        scene.run(state, triangles * pixelsPerTriangle, &threads);
    };
    benchmark::RegisterBenchmark((std::string("Fill/") + scene + "-threads").c_str(), fill)
        ->Arg(1)
        ->Arg(2)
        ->Arg(4)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark((std::string("Walk/") + scene).c_str(),
                                 [build](benchmark::State& state) {
                                     timeWalks(state, build, RenderThreads::stripes(int(state.range(0))), true);
                                 })
        ->Arg(1)
        ->Arg(2)
        ->Arg(4)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);

    constexpr uint32_t own = 0x00FF0000;
    static constexpr struct {
        const char* name;
        uint32_t mask;  // 0: none
    } neighbours[] = {{"alone", 0}, {"below-another", 0x0000FF00}, {"above-another", 0xFF000000}, {"apart", 0x000000FF}};
    for (const auto& neighbour : neighbours) {
        const auto walk = [build, mask = neighbour.mask](benchmark::State& state) {
            timeWalks(state, build, mask ? std::vector{own, mask} : std::vector{own}, false);
        };
        benchmark::RegisterBenchmark((std::string("Stripe/") + scene + "/" + neighbour.name).c_str(), walk)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}
