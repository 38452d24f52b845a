// Display-list pieces that draw triangles: lists, strips and fans of float vertices, through mode or transformed,
// at huge, infinite or NaN positions and depths, under every depth function, culling, near-plane clipping, fog and
// shading; and the host's asynchronous rendering, which leaves large primitives to rendererRender by row masks.
#include <bit>

#include "generator.h"
#include "native_exports.h"

#define NATIVE(name) Java_temvo_graphics_RE_externalge_NativeUtils_##name

using namespace lle::ge;

namespace {

// 8-8-8-8 colour and float position: 16 bytes a vertex.
constexpr uint32_t colorAndPosition = 0x00019C, throughMode = 0x800000, vertexSize = 16;

float coordinate(FuzzInput& in)
{
    static constexpr float values[] = {
        0.0f, 7.9375f, 8.0f, 100.0f, 479.0f, 271.5f, 1023.0f, -0.5f, -300.0f, 131071.0f, 131072.0f, -131072.0f,
        4096.0f, 20480.0f, 65535.0f, 1e9f, -1e9f, 3e38f, std::bit_cast<float>(0x7F800000u),
        std::bit_cast<float>(0xFF800000u), std::bit_cast<float>(0x7FC00000u),
    };
    return in.boolean() ? in.oneOf(values) : std::bit_cast<float>(in.integral<uint32_t>());
}

} // namespace

FUZZ_EMITTER(triangles)
{
    static constexpr uint32_t colors[] = {0xFF0000FF, 0x8000FF00, 0x00FF0000, 0xFFFFFFFF};
    const uint32_t state[][2] = {
        {CMD_SHADE, in.between(0u, 1u)}, {CMD_BCE, in.between(0u, 1u)}, {CMD_CULL, in.between(0u, 1u)},
        {CMD_CLE, in.between(0u, 1u)},   {CMD_ZTE, in.between(0u, 1u)}, {CMD_ZTEST, in.between(0u, 7u)},
        {CMD_STE, in.between(0u, 1u)},   {CMD_FGE, in.between(0u, 1u)}, {CMD_ZMSK, in.between(0u, 1u)},
    };
    for (const auto& [command, parameter] : state)
        if (in.boolean())
            list.command(command, parameter);
    list.command(CMD_VTYPE, colorAndPosition | (in.boolean() ? throughMode : 0));

    const uint32_t address = in.address();
    const uint32_t count = in.between(3u, 9u);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t at = address + k * vertexSize;
        in.poke32(at, in.oneOf(colors) ^ (in.boolean() ? 0u : in.integral<uint32_t>()));
        for (uint32_t c = 0; c < 3; ++c)
            in.poke32(at + 4 + 4 * c, std::bit_cast<uint32_t>(coordinate(in)));
    }
    list.addressed(CMD_VADR, address);
    list.command(CMD_PRIM, in.between(3u, 5u) << 16 | count);
}

FUZZ_HOST_CALL(asyncRendering)
{
    const bool on = in.boolean();
    if (!in.host.driverDraws())
        NATIVE(setRendererAsyncRendering)(in.env(), nullptr, on);
}

FUZZ_HOST_CALL(terminate)
{
    if (!in.host.driverDraws())
        NATIVE(rendererTerminate)(in.env(), nullptr);
}
