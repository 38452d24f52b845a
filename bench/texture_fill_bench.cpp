// Textured fill rate: a 2 x 2 8-8-8-8 texture, repeated and sampled bilinearly, replacing the fragment colour,
// without depth test, drawn in through mode as a half-screen triangle, a 16 x 16 half square and a full-screen
// rectangle.
#include "fill_scene.h"
#include "lle.ge.Renderer.h"
#include "lle.ge.TextureFormat.h"

using namespace lle::ge;

namespace {

// Texture coordinates follow the screen at a quarter texel per 30 pixels: 4 texels across 480 pixels.
std::vector<float> vertex(float x, float y) { return {x / 120.0f, y / 68.0f, x, y, 0.0f}; }

void texturedScene(FillScene& scene, std::initializer_list<std::pair<float, float>> corners)
{
    // Rows 16 bytes apart: the buffer width is the smallest the format allows, 4 texels.
    const uint32_t texels[4] = {0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
    for (int i = 0; i < 4; ++i)
        scene.memory.write32(FillScene::textureAddress + 16 * (i / 2) + 4 * (i % 2), texels[i]);
    std::vector<float> values;
    for (auto [x, y] : corners)
        for (float f : vertex(x, y))
            values.push_back(f);
    scene.vertices(values);
    constexpr uint32_t through = 1 << 23, floatPosition = 3 << 7, floatTexture = 3;
    scene.words({
        FillScene::cmd(CMD_VTYPE, through | floatPosition | floatTexture),
        FillScene::cmd(CMD_TME, 1),
        FillScene::cmd(CMD_TBP0, FillScene::textureAddress & 0xFFFFFF),
        FillScene::cmd(CMD_TBW0, (FillScene::textureAddress >> 24) << 16 | 4),
        FillScene::cmd(CMD_TSIZE0, 1 << 8 | 1),
        FillScene::cmd(CMD_TPF, TFMT_8888),
        FillScene::cmd(CMD_TMODE, 0),
        FillScene::cmd(CMD_TFILTER, 0x101),   // bilinear
        FillScene::cmd(CMD_TWRAP, 0),         // repeat both axes
        FillScene::cmd(CMD_TFUNC, 0x103),     // replace, the texel's alpha in use
        FillScene::cmd(CMD_TFLUSH),
        FillScene::cmd(CMD_ZTE, 0),
    });
}

void texLarge(benchmark::State& state, RenderThreads* threads)
{
    FillScene scene;
    texturedScene(scene, {{0, 0}, {0, 272}, {480, 0}});
    scene.draw(3, 3, 200);
    scene.run(state, 200 * 65280.0, threads);
}

void TexLarge(benchmark::State& state) { texLarge(state, nullptr); }

// The same triangles drawn by as many render threads as the argument.
void TexLargeThreads(benchmark::State& state)
{
    if (!RenderThreads::available(int(state.range(0))))
        return state.SkipWithError("fewer cores than threads");
    RenderThreads threads(int(state.range(0)));
    texLarge(state, &threads);
}

// One thread's walk over its 8-row stripes (rows 16-23 of every 32) of a pending tex-large triangle, alone or while
// a second thread walks other stripes. No cache line holds rows of both, so the walk should take as long with a
// neighbour as alone; the time is the first thread's alone.
void texLargeStripe(benchmark::State& state, uint32_t neighbour)
{
    constexpr uint32_t own = 0x00FF0000;
    if (!RenderThreads::available(2))
        return state.SkipWithError("fewer than two cores");
    FillScene scene;
    texturedScene(scene, {{0, 0}, {0, 272}, {480, 0}});
    scene.draw(3, 3, 1);
    RenderThreads threads(neighbour ? std::vector{own, neighbour} : std::vector{own});
    if (!scene.interpretToPending())
        return state.SkipWithError("the triangle was drawn at once");
    for (auto _ : state)
        state.SetIterationTime(threads.walk());
    renderer.Terminate();
}

void TexSmall(benchmark::State& state)
{
    FillScene scene;
    texturedScene(scene, {{0, 0}, {0, 16}, {16, 0}});
    scene.draw(3, 3, 10000);
    scene.run(state, 10000 * 128.0);
}

void TexRect(benchmark::State& state)
{
    FillScene scene;
    texturedScene(scene, {{0, 0}, {480, 272}});
    scene.draw(6, 2, 200);
    scene.run(state, 200 * 130560.0);
}

BENCHMARK(TexLarge)->Name("Fill/tex-large")->Unit(benchmark::kMillisecond);
BENCHMARK(TexSmall)->Name("Fill/tex-small")->Unit(benchmark::kMillisecond);
BENCHMARK(TexRect)->Name("Fill/tex-rect")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(texLargeStripe, alone, 0)->Name("Stripe/tex-large/alone")->UseManualTime();
BENCHMARK_CAPTURE(texLargeStripe, below, 0x0000FF00)->Name("Stripe/tex-large/below-another")->UseManualTime();
BENCHMARK_CAPTURE(texLargeStripe, above, 0xFF000000)->Name("Stripe/tex-large/above-another")->UseManualTime();
BENCHMARK_CAPTURE(texLargeStripe, apart, 0x000000FF)->Name("Stripe/tex-large/apart")->UseManualTime();
BENCHMARK(TexLargeThreads)->Name("Fill/tex-large-threads")->Arg(1)->Arg(2)->Arg(4)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
