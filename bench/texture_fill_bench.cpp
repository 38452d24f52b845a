// Textured fill rate: a 2 x 2 8-8-8-8 texture, repeated and sampled bilinearly, replacing the fragment colour,
// without depth test, drawn in through mode as a half-screen triangle, a 16 x 16 half square and a full-screen
// rectangle.
#include "fill_scene.h"
#include "thread_cases.h"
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

void largeTriangle(FillScene& scene) { texturedScene(scene, {{0, 0}, {0, 272}, {480, 0}}); }

void TexLarge(benchmark::State& state)
{
    FillScene scene;
    largeTriangle(scene);
    scene.draw(3, 3, 200);
    scene.run(state, 200 * 65280.0);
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
[[maybe_unused]] const bool threadCases = registerThreadCases("tex-large", largeTriangle, 65280.0);

} // namespace
