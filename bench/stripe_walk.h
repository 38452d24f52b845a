// Stripe cases: one render thread's walk over its 8-row stripes (rows 16-23 of every 32) of a pending half-screen
// triangle, alone or while a second thread walks the stripe just above it (the first is then below another), the
// stripe just below it, or one a stripe apart. No cache line holds rows of both threads, so the walk should take as
// long beside a neighbour as alone. The time is the first thread's walk.
#pragma once

#include <string>

#include "fill_scene.h"
#include "lle.ge.Renderer.h"

// Registers Stripe/<name>/<neighbour> for a scene whose state build sets up; the triangle is the large one.
inline bool registerStripeCases(const char* name, void (*build)(FillScene&))
{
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
        benchmark::RegisterBenchmark((std::string("Stripe/") + name + "/" + neighbour.name).c_str(), walk)
            ->UseManualTime();
    }
    return true;
}
