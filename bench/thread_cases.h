// The render-thread cases of a large-triangle scene, registered by registerThreadCases:
// - Fill/<scene>-threads/N: the scene's 200 triangles drawn through N render threads (N = 1, 2, 4), as a host draws
//   them; items are covered pixels per wall-clock second.
// - Stripe/<scene>/<neighbour>: one render thread's walk over its 8-row stripes (rows 16-23 of every 32) of one
//   pending triangle, alone or while a second thread walks the stripe just above it (the first is then below
//   another), the stripe just below it, or one a stripe apart. No cache line holds rows of both threads, so the walk
//   should take as long beside a neighbour as alone. The time is the first thread's walk.
#pragma once

#include <string>
#include <vector>

#include "fill_scene.h"
#include "lle.ge.Renderer.h"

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

    constexpr uint32_t own = 0x00FF0000;
    static constexpr struct {
        const char* name;
        uint32_t mask;  // 0: none
    } neighbours[] = {{"alone", 0}, {"below-another", 0x0000FF00}, {"above-another", 0xFF000000}, {"apart", 0x000000FF}};
    for (const auto& neighbour : neighbours) {
        const auto walk = [build, mask = neighbour.mask](benchmark::State& state) {
            if (!RenderThreads::available(2))
                return state.SkipWithError("fewer than two cores");
            FillScene scene;
            build(scene);
            scene.draw(3, 3, 1);
            RenderThreads threads(mask ? std::vector{own, mask} : std::vector{own});
            if (!scene.interpretToPending())
                return state.SkipWithError("the triangle was drawn at once");
            for (auto _ : state)
                state.SetIterationTime(threads.walk());
            lle::ge::renderer.Terminate();
        };
        benchmark::RegisterBenchmark((std::string("Stripe/") + scene + "/" + neighbour.name).c_str(), walk)
            ->UseManualTime();
    }
    return true;
}
