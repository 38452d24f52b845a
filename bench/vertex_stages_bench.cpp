// Vertices per second through the transformer, the vertex shader, the projector and the near-plane clipper.
#include <benchmark/benchmark.h>

#include "lle.ge.Core.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.VertexClipper.h"
#include "lle.ge.VertexProjector.h"
#include "lle.ge.VertexShader.h"
#include "lle.ge.VertexTransformer.h"
#include "lle.ge.h"
#include "temvo.log.h"

using namespace lle::ge;

namespace {

// The vertex count for every stage: a grid of 128 rows of 128.
constexpr unsigned vertices = 16384;

// A grid of vertices with normals and colours in front of identity matrices, lit by a point light of kind 1 and
// a directional light of kind 2, projected through a 480 x 272 viewport.
void prepare()
{
    temvo::log::ge.level = 4;
    vertex_type = {};
    vertex_type.nt = 3;
    vertex_type.vt = 3;
    through_mode = clear_mode.enable = bounding_box = patch = 0;
    texture_map = {};
    for (unsigned i = 0; i < vertices; ++i) {
        float* p = decoded_positions[3][i];
        // x steps by 1/64 from -1 along a row and y steps the same way per row, so vertex 129 sits
        // at (-0.984, -0.984, -2) with w = 1.
        p[0] = float(i % 128) / 64.0f - 1.0f, p[1] = float(i / 128) / 64.0f - 1.0f, p[2] = -2.0f, p[3] = 1.0f;
        float* n = decoded_normals[2][i];
        n[0] = 0.3f, n[1] = 0.5f, n[2] = 0.8f, n[3] = 0.0f;
        float* c = decoded_colors[0][i];
        c[0] = c[1] = c[2] = c[3] = 0.5f;
    }
    // Each of the three 12-float blocks gets ones at 0, 4 and 8 and zeros elsewhere, the identity
    // with no translation.
    for (int first : {96, 108, 136})
        for (int k = 0; k < 12; ++k)
            Core::m_BD400C00[first + k] = k % 4 == 0 ? 1.0f : 0.0f;
    // A 16-float block with ones at 0, 5, 10 and 15 is the 4 x 4 identity.
    for (int k = 0; k < 16; ++k)
        Core::m_BD400C00[120 + k] = k % 5 == 0 ? 1.0f : 0.0f;
    for (DirtyBit bit : {DIRTY_WORLD_MATRIX, DIRTY_VIEW_MATRIX, DIRTY_PROJECTION_MATRIX, DIRTY_TEXTURE_MATRIX})
        dirty_state_array.set(bit);
    // Scales 240 and -136 about centre 2048 spread -1 to 1 over 480 by 272 with y flipped. The
    // offsets, 16 times (2048 - 240) = 28928 and 16 times (2048 - 136) = 30592, place that centre
    // at screen (240, 136).
    viewport.sx = 240, viewport.sy = -136, viewport.sz = 16384;
    viewport.tx = 2048, viewport.ty = 2048, viewport.tz = 32768;
    screen.offsetX = (2048 - 240) * 16, screen.offsetY = (2048 - 136) * 16;
    lighting = {};
    lighting.enable = 1;
    lighting.specularPower = 8.0f;
    LightState& point = lighting.lights[0];
    point.enable = 1, point.type = 1, point.kind = LCOMP_DIFFUSE_SPECULAR, point.attenuation[0] = 1.0f;
    point.position[2] = 4.0f;
    LightState& directional = lighting.lights[1];
    directional.enable = 1, directional.kind = LCOMP_POWERED_DIFFUSE_SPECULAR, directional.position[1] = 1.0f;
    // Only lights 0 and 1 are enabled, and every light gets diffuse channel 0 and specular channel
    // 1 set to 1.
    for (LightState& light : lighting.lights)
        light.diffuseColor[0] = light.specularColor[1] = 1.0f;
}

void Transform(benchmark::State& state)
{
    prepare();
    VertexTransformer* transformer = VertexTransformer::Select();
    for (auto _ : state)
        transformer->Transform(vertices);
    state.SetItemsProcessed(state.iterations() * vertices);
}

void Shade(benchmark::State& state)
{
    prepare();
    // One untimed Transform gives the shader transformed vertices, so only Shade is measured.
    VertexTransformer::Select()->Transform(vertices);
    VertexShader* shader = VertexShader::Select();
    for (auto _ : state)
        shader->Shade(vertices);
    state.SetItemsProcessed(state.iterations() * vertices);
}

void Project(benchmark::State& state)
{
    prepare();
    // With Arg 0 the CMD_CLE word has its index in the top byte and its low bit clear, and with
    // Arg 1 the bit is set, so both settings are timed.
    Core::m_BD400800[CMD_CLE] = state.range(0) ? CMD_CLE << 24 | 1 : CMD_CLE << 24;
    VertexTransformer::Select()->Transform(vertices);
    VertexProjector* projector = VertexProjector::Select();
    for (auto _ : state)
        projector->Project(vertices);
    state.SetItemsProcessed(state.iterations() * vertices);
}

// Vertices on the near plane between a vertex behind it and one in front.
void ClipVertexNear(benchmark::State& state)
{
    prepare();
    float* behind = decoded_positions[0][0];
    float* front = decoded_positions[0][1];
    behind[0] = 1, behind[1] = 1, behind[2] = -3, behind[3] = 1;
    front[0] = 2, front[1] = 2, front[2] = 1, front[3] = 1;
    for (auto _ : state) {
        // The clipper is restarted with 2 on each pass, then clips the same pair 16384 times, and
        // items count those calls.
        vertexClipper.StartClipper(2);
        for (unsigned i = 0; i < vertices; ++i)
            benchmark::DoNotOptimize(vertexClipper.ClipVertexNear(0, 1));
    }
    state.SetItemsProcessed(state.iterations() * vertices);
}

BENCHMARK(Transform);
BENCHMARK(Shade);
BENCHMARK(Project)->Arg(0)->Arg(1);
BENCHMARK(ClipVertexNear);

} // namespace
