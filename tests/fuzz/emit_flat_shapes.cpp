// Display-list pieces that draw points, lines, rectangles and the strips and fans that may form one rectangle, in
// clear mode or not: float vertices on a few shared coordinates (so that corners line up), at the rounding edges,
// far outside the screen, infinite or not a number; what the fast clear, the fast rectangle and the point, line and
// rectangle rasterizers meet.
#include <bit>

#include "generator.h"

using namespace lle::ge;

namespace {

// Float texture coordinates, 8-8-8-8 colour and float position: 24 bytes a vertex.
constexpr uint32_t floatVertices = 0x00019F, throughMode = 0x800000, vertexSize = 24;

float coordinate(FuzzInput& in)
{
    static constexpr float values[] = {
        0.0f, 4.0f, 10.0f, 20.0f, 479.0f, 480.0f, 272.0f, 1023.0f, 10.5625f, 10.563f, -0.5f, -20.0f,
        1e9f, -1e9f, 3e38f, std::bit_cast<float>(0x7F800000u), std::bit_cast<float>(0xFF800000u),
        std::bit_cast<float>(0x7FC00000u),
    };
    return in.boolean() ? in.oneOf(values) : std::bit_cast<float>(in.integral<uint32_t>());
}

} // namespace

FUZZ_EMITTER(flatShapes)
{
    static constexpr uint32_t prims[] = {0, 1, 2, 4, 5, 6};
    static constexpr uint32_t colors[] = {0xFF000000, 0xFFFFFFFF, 0x80402010};
    if (in.boolean())
        list.command(CMD_CMODE, in.between(0u, 1u) | in.between(0u, 7u) << 8);
    if (in.boolean())
        list.command(CMD_SHADE, in.between(0u, 1u));
    list.command(CMD_VTYPE, floatVertices | (in.boolean() ? throughMode : 0));

    // Shaped: the corners of rectangles laid out as the type draws them (strip pairs, fan outline, a row of
    // rectangles), each x possibly turning back; otherwise every coordinate on its own.
    const uint32_t prim = in.oneOf(prims);
    const bool shaped = in.boolean();
    const float y0 = coordinate(in), y1 = coordinate(in);
    float xs[5];
    for (float& x : xs)
        x = coordinate(in);
    const auto position = [&](uint32_t k, float& x, float& y) {
        if (!shaped) {
            x = coordinate(in), y = coordinate(in);
            return;
        }
        const bool second = k & 1;
        switch (prim) {
        case 5: x = xs[(k + 2) % 4 / 2], y = k % 4 == 1 || k % 4 == 2 ? y1 : y0; break;
        case 6: x = xs[(k + 1) / 2], y = second ? y1 : y0; break;
        default: x = xs[k / 2], y = second ? y1 : y0; break;
        }
    };

    const uint32_t address = in.address();
    const uint32_t count = in.between(1u, 8u);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t at = address + k * vertexSize;
        float x, y;
        position(k, x, y);
        in.poke32(at, std::bit_cast<uint32_t>(shaped ? x : coordinate(in)));
        in.poke32(at + 4, std::bit_cast<uint32_t>(shaped ? y : coordinate(in)));
        in.poke32(at + 8, in.boolean() ? colors[0] : in.oneOf(colors));
        in.poke32(at + 12, std::bit_cast<uint32_t>(x));
        in.poke32(at + 16, std::bit_cast<uint32_t>(y));
        in.poke32(at + 20, std::bit_cast<uint32_t>(in.boolean() ? 0.0f : coordinate(in)));
    }
    list.addressed(CMD_VADR, address);
    list.command(CMD_PRIM, prim << 16 | count);
}
