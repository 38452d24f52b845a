// A drawing context that puts pixels on screen: frame and depth buffers in video memory in any of the four
// pixel formats, a drawing area, and through-mode sprites or triangles whose corners the input picks, so that
// the 4-pixel pipelines (fused and clear-mode) see groups at the image edges and partly covered groups.
#include "generator.h"

using namespace lle::ge;

namespace {

constexpr uint32_t videoMemory = 0x04000000;

} // namespace

FUZZ_EMITTER(pixelDrawing)
{
    static constexpr uint32_t widths[] = {4, 64, 0x1E0, 0x200, 0x3F8};
    const uint32_t frame = videoMemory + 16 * in.between(0u, 0x1FFFFu);
    const uint32_t depth = videoMemory + 16 * in.between(0u, 0x1FFFFu);
    list.command(CMD_FBP, frame);
    list.command(CMD_FBW, in.oneOf(widths) | (frame >> 8 & 0xFF0000));
    list.command(CMD_FPF, in.between(0u, 3u));
    list.command(CMD_ZBP, depth);
    list.command(CMD_ZBW, in.oneOf(widths) | (depth >> 8 & 0xFF0000));
    // The drawing area from the origin to a corner the input picks (reversed and empty ones included).
    const uint32_t corner = in.between(0u, 0x3FFu) | in.between(0u, 0x3FFu) << 10;
    list.command(CMD_REGION2, corner);
    list.command(CMD_SCISSOR1, in.boolean() ? 0 : in.integral<uint32_t>());
    list.command(CMD_SCISSOR2, corner);
    list.command(CMD_CMODE, in.between(0u, 7u) << 8 | in.between(0u, 1u));

    // Through mode, 8-8-8-8 colour and 16-bit positions (12 bytes a vertex); most corners near the drawing area.
    list.command(CMD_VTYPE, 0x80011C);
    const uint32_t count = in.between(2u, 12u), vertices = 0x08900000;
    auto coordinate = [&] { return in.boolean() ? in.between(0u, 0x400u) : in.integral<uint16_t>(); };
    for (uint32_t v = 0; v < count; ++v) {
        in.poke32(vertices + 12 * v, in.integral<uint32_t>());
        in.poke32(vertices + 12 * v + 4, coordinate() | coordinate() << 16);
        in.poke32(vertices + 12 * v + 8, in.integral<uint16_t>());
    }
    list.addressed(CMD_VADR, vertices);
    list.command(CMD_PRIM, (in.boolean() ? 6u : in.between(3u, 5u)) << 16 | count);
}
