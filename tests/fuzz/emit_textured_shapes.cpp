// Display-list pieces that draw textured points, lines, triangles and rectangles over a texture that decodes:
// every texture format and size, palettes, every texture function, wrap and clamp, nearest and bilinear, with
// texture coordinates far outside the texture, on its edges, infinite or not a number; what the texture stages
// and their samplers meet.
#include <bit>

#include "generator.h"
#include "lle.ge.TextureFormat.h"

using namespace lle::ge;

namespace {

// Float texture coordinates, 8-8-8-8 colour and float position: 24 bytes a vertex.
constexpr uint32_t floatVertices = 0x00019F, throughMode = 0x800000, vertexSize = 24;

// Texture and palette bytes in main memory, away from the lists and vertices the other emitters place.
constexpr uint32_t textureAddress = 0x09C00000, paletteAddress = 0x09D00000;

float textureCoordinate(FuzzInput& in)
{
    static constexpr float values[] = {
        0.0f, 0.5f, 1.0f, -0.5f, -1.0f, 0.999f, 1.001f, 7.5f, 8.0f, 63.5f, 64.0f, 511.5f, 32767.0f, 32768.0f,
        -32769.0f, 1e9f, -1e9f, std::bit_cast<float>(0x7F800000u), std::bit_cast<float>(0xFF800000u),
        std::bit_cast<float>(0x7FC00000u),
    };
    return in.boolean() ? in.oneOf(values) : std::bit_cast<float>(in.integral<uint32_t>());
}

float screenCoordinate(FuzzInput& in)
{
    static constexpr float values[] = {0.0f, 3.0f, 17.5f, 100.0f, 240.0f, 479.0f, 480.0f, 271.0f, -8.0f, 600.0f};
    return in.boolean() ? in.oneOf(values) : float(in.between(-64, 600)) * 0.25f;
}

void texture(FuzzInput& in, ListWriter& list)
{
    const uint32_t format = in.between(0u, 10u);
    const uint32_t widthLog2 = in.between(0u, 9u), heightLog2 = in.between(0u, 9u);
    const uint32_t bufferWidth = in.boolean() ? 1u << widthLog2 : in.integral<uint16_t>();
    const uint32_t address = in.boolean() ? textureAddress : in.address();
    if (in.boolean())
        in.poke(address, in.between<uint32_t>(0, 64));
    list.command(CMD_TBP0, address);
    list.command(CMD_TBW0, bufferWidth | (address >> 8 & 0x0F0000));
    list.command(CMD_TSIZE0, widthLog2 | heightLog2 << 8);
    list.command(CMD_TPF, format);
    list.command(CMD_TMODE, in.between(0u, 1u) | in.between(0u, 1u) << 8);
    if (format >= TFMT_CLUT4 && format <= TFMT_CLUT32) {
        if (in.boolean())
            in.poke(paletteAddress, in.between<uint32_t>(0, 32));
        list.command(CMD_CBP, paletteAddress);
        list.command(CMD_CBW, paletteAddress >> 8 & 0x0F0000);
        list.command(CMD_CLOAD, in.between(0u, 40u));
        list.command(CMD_CLUT, in.integral<uint32_t>());
    }
    list.command(CMD_TFUNC, in.between(0u, 7u) | in.between(0u, 1u) << 8 | in.between(0u, 1u) << 16);
    list.command(CMD_TWRAP, in.boolean() ? in.integral<uint32_t>() : in.between(0u, 1u) | in.between(0u, 1u) << 8);
    list.command(CMD_TFILTER, in.integral<uint32_t>());
    list.command(CMD_TEC, in.integral<uint32_t>());
    list.command(CMD_TMAP, 0);
    list.command(CMD_TFLUSH, 0);
    list.command(CMD_TME, 1);
}

} // namespace

FUZZ_EMITTER(texturedShapes)
{
    static constexpr uint32_t prims[] = {0, 1, 2, 3, 4, 5, 6};
    static constexpr uint32_t colors[] = {0xFF000000, 0xFFFFFFFF, 0x80402010, 0x00FFFFFF};
    if (in.boolean()) {
        // A small screen to draw on, so that pixels reach the texture stages whatever else the input set.
        list.command(CMD_FBP, 0);
        list.command(CMD_FBW, 64);
        list.command(CMD_FPF, in.between(0u, 3u));
        list.command(CMD_REGION1, 0);
        list.command(CMD_REGION2, 63 << 10 | 63);
        list.command(CMD_SCISSOR1, 0);
        list.command(CMD_SCISSOR2, 63 << 10 | 63);
    }
    texture(in, list);
    list.command(CMD_VTYPE, floatVertices | (in.boolean() ? throughMode : 0));

    const uint32_t prim = in.oneOf(prims);
    const uint32_t address = in.address();
    const uint32_t count = in.between(1u, 9u);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t at = address + k * vertexSize;
        in.poke32(at, std::bit_cast<uint32_t>(textureCoordinate(in)));
        in.poke32(at + 4, std::bit_cast<uint32_t>(textureCoordinate(in)));
        in.poke32(at + 8, in.oneOf(colors));
        in.poke32(at + 12, std::bit_cast<uint32_t>(screenCoordinate(in)));
        in.poke32(at + 16, std::bit_cast<uint32_t>(screenCoordinate(in)));
        in.poke32(at + 20, std::bit_cast<uint32_t>(in.boolean() ? 0.0f : screenCoordinate(in)));
    }
    list.addressed(CMD_VADR, address);
    list.command(CMD_PRIM, prim << 16 | count);
}
