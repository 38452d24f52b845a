// A display-list piece that loads a texture and draws a textured sprite: every texture format (and the unknown
// ones), swizzled or not, palettes of every entry format and CLUT mode, textures at the edges of memory, in the
// frame and depth buffers and their mirrors, buffer widths and sizes at their limits, and texture coordinates
// inside, at and far past the texture's edges; what texture loading, both decoding paths, the cache and the
// samplers meet.
#include <bit>

#include "generator.h"

using namespace lle::ge;

namespace {

// Float texture coordinates, 8-8-8-8 colour and float position, through mode: 24 bytes a vertex.
constexpr uint32_t texturedSprite = 0x80019F, vertexSize = 24;

uint32_t textureAddress(FuzzInput& in)
{
    // The frame and depth buffers where the other pieces put them, their mirrors, the end of video memory.
    static constexpr uint32_t places[] = {0x04000000, 0x04088000, 0x04200000, 0x04288000, 0x04688000,
                                          0x041FFF00, 0x043FFF00, 0x09000000, 0x09FFFF00};
    return in.boolean() ? in.oneOf(places) : in.address();
}

float texelCoordinate(FuzzInput& in)
{
    static constexpr float values[] = {
        0.0f, 0.5f, 1.0f, 3.75f, 8.0f, 255.5f, 256.0f, 512.0f, -0.5f, -1.0f, -300.0f, 1e9f, -1e9f,
        std::bit_cast<float>(0x7F800000u), std::bit_cast<float>(0x7FC00000u),
    };
    return in.boolean() ? in.oneOf(values) : std::bit_cast<float>(in.integral<uint32_t>());
}

} // namespace

FUZZ_EMITTER(texturedSprite)
{
    static constexpr uint32_t widths[] = {0, 1, 4, 8, 16, 32, 64, 100, 512, 0x8000, 0xFFFF};
    const uint32_t address = textureAddress(in);
    if (in.boolean())
        in.poke(address, in.between<uint32_t>(0, 256));
    const uint32_t palette = in.boolean() ? 0 : in.address();
    if (palette != 0) {
        list.command(CMD_CBP, palette);
        list.command(CMD_CBW, palette >> 8 & 0x0F0000);
        list.command(CMD_CLOAD, in.between(0u, 0x3Fu));
    }
    list.command(CMD_TMAP, 0);
    list.command(CMD_TBP0, address);
    list.command(CMD_TBW0, (address >> 8 & 0x3F0000) | in.oneOf(widths));
    list.command(CMD_TSIZE0, in.boolean() ? in.between(0u, 6u) | in.between(0u, 6u) << 8 : in.integral<uint32_t>());
    list.command(CMD_TPF, in.boolean() ? in.between(0u, 10u) : in.integral<uint32_t>());
    list.command(CMD_TMODE, in.between(0u, 1u) | in.between(0u, 1u) << 8);
    list.command(CMD_CLUT, in.integral<uint32_t>());
    list.command(CMD_TFILTER, in.boolean() ? 0x101 : 0);
    list.command(CMD_TWRAP, in.between(0u, 1u) | in.between(0u, 1u) << 8);
    list.command(CMD_TFUNC, in.integral<uint32_t>());
    list.command(CMD_TME, 1);

    const uint32_t vertices = 0x08900000;
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t at = vertices + k * vertexSize;
        in.poke32(at, std::bit_cast<uint32_t>(texelCoordinate(in)));
        in.poke32(at + 4, std::bit_cast<uint32_t>(texelCoordinate(in)));
        in.poke32(at + 8, 0xFF808080);
        in.poke32(at + 12, std::bit_cast<uint32_t>(float(in.between(0, 40))));
        in.poke32(at + 16, std::bit_cast<uint32_t>(float(in.between(0, 40))));
        in.poke32(at + 20, 0);
    }
    list.command(CMD_VTYPE, texturedSprite);
    list.addressed(CMD_VADR, vertices);
    list.command(CMD_PRIM, 6u << 16 | 2);
}
