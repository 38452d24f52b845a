// Gouraud fill rate: smooth colours, a depth test that every repetition passes with depth writes, drawn in
// through mode as a half-screen triangle and a 16 x 16 half square into 8-8-8-8 colour and 16-bit depth.
#include "fill_scene.h"
#include "thread_cases.h"

using namespace lle::ge;

namespace {

// The peer's colours: red and green with a little blue at the first two corners, blue at the third.
constexpr uint32_t corners[3] = {0xFF4000FF, 0xFF40FF00, 0xFFFF0000};

void gouraudScene(FillScene& scene, std::initializer_list<std::pair<float, float>> positions)
{
    // Every repetition lies at the same depth over a depth buffer that starts at 0: greater-or-equal passes every
    // time and writes the depth again.
    std::vector<float> values;
    int i = 0;
    for (auto [x, y] : positions) {
        float color;
        std::memcpy(&color, &corners[i++], 4);
        for (float f : {color, x, y, 30000.0f})
            values.push_back(f);
    }
    scene.vertices(values);
    constexpr uint32_t through = 1 << 23, floatPosition = 3 << 7, color8888 = 7 << 2;
    scene.words({
        FillScene::cmd(CMD_VTYPE, through | floatPosition | color8888),
        FillScene::cmd(CMD_SHADE, 1),
        FillScene::cmd(CMD_TME, 0),
        FillScene::cmd(CMD_ZTE, 1),
        FillScene::cmd(CMD_ZTEST, ZTST_GEQUAL),
        FillScene::cmd(CMD_ZMSK, 0),
        FillScene::cmd(CMD_MINZ, 0),
        FillScene::cmd(CMD_MAXZ, 0xFFFF),
    });
}

// Covered pixels: samples at pixel corners, left and top edges in, the long edge out.
constexpr double largePixels = 65648.0, smallPixels = 136.0;

void largeTriangle(FillScene& scene) { gouraudScene(scene, {{0, 0}, {0, 272}, {480, 0}}); }

void GouraudLarge(benchmark::State& state)
{
    FillScene scene;
    largeTriangle(scene);
    scene.draw(3, 3, 200);
    scene.run(state, 200 * largePixels);
}

void GouraudSmall(benchmark::State& state)
{
    FillScene scene;
    gouraudScene(scene, {{0, 0}, {0, 16}, {16, 0}});
    scene.draw(3, 3, 100000);
    scene.run(state, 100000 * smallPixels);
}

BENCHMARK(GouraudLarge)->Name("Fill/gouraud-large")->Unit(benchmark::kMillisecond);
BENCHMARK(GouraudSmall)->Name("Fill/gouraud-small")->Unit(benchmark::kMillisecond);
[[maybe_unused]] const bool threadCases = registerThreadCases("gouraud-large", largeTriangle, largePixels);

} // namespace
