// Display-list pieces that draw: vertex types of every field, primitives with large counts, KEEP, bounding
// boxes and patches over vertex and index data at the edges of memory; the state the vertex stages read.
#include "generator.h"

using namespace lle::ge;

namespace {

// Vertex type fields: tt 0-1, ct 2-4, nt 5-6, vt 7-8, wt 9-10, it 11-12, wc 14-16, mc 18-20, tm 23.
uint32_t vertexType(FuzzInput& in)
{
    if (in.boolean())
        return in.integral<uint32_t>() & 0xFFFFFF;
    uint32_t type = in.between(0u, 3u) | in.between(0u, 7u) << 2 | in.between(0u, 3u) << 5 | in.between(0u, 3u) << 7 |
                    in.between(0u, 3u) << 9 | in.between(0u, 3u) << 11 | in.between(0u, 7u) << 14 |
                    in.between(0u, 7u) << 18 | uint32_t(in.boolean()) << 23;
    return type;
}

// Vertex address, index address and their data, then the drawing word.
void vertices(FuzzInput& in, ListWriter& list)
{
    if (in.boolean())
        list.command(CMD_VTYPE, vertexType(in));
    const uint32_t vertexAddress = in.address();
    list.addressed(CMD_VADR, vertexAddress);
    if (in.boolean())
        in.poke(vertexAddress, in.between<uint32_t>(0, 4096));
    if (in.boolean()) {
        const uint32_t indexAddress = in.address();
        list.addressed(CMD_IADR, indexAddress);
        if (in.boolean())
            in.poke(indexAddress, in.between<uint32_t>(0, 1024));
    }
}

} // namespace

FUZZ_EMITTER(primitive)
{
    vertices(in, list);
    list.command(CMD_PRIM, in.between(0u, 7u) << 16 | in.count16());
}

FUZZ_EMITTER(keep)
{
    // A primitive and its continuation, possibly with a bounding box or a patch in between.
    list.command(CMD_PRIM, in.between(0u, 6u) << 16 | in.between(0u, 7u));
    if (in.boolean())
        list.command(in.boolean() ? CMD_BBOX : CMD_BEZIER, in.between(0u, 0x404u));
    list.command(CMD_PRIM, 7u << 16 | in.count16());
}

FUZZ_EMITTER(boundingBox)
{
    vertices(in, list);
    list.command(CMD_BBOX, in.boolean() ? in.between(0u, 9u) : in.integral<uint32_t>());
    list.addressed(CMD_BJUMP, list.next() + 4 * in.between(0u, 8u));
}

FUZZ_EMITTER(patch)
{
    vertices(in, list);
    list.command(CMD_DIVIDE, in.integral<uint32_t>());
    list.command(CMD_PPM, in.integral<uint32_t>());
    list.command(CMD_PFACE, in.integral<uint32_t>());
    const uint32_t counts = in.boolean() ? in.between(0u, 8u) | in.between(0u, 8u) << 8 : in.integral<uint16_t>();
    if (in.boolean())
        list.command(CMD_BEZIER, counts);
    else
        list.command(CMD_SPLINE, counts | in.between(0u, 3u) << 16 | in.between(0u, 3u) << 18);
}

FUZZ_EMITTER(vertexState)
{
    // Transform, morph, skinning, texture mapping and the viewport: the floats the vertex stages compute with.
    static constexpr uint32_t commands[] = {
        CMD_WEIGHT0, CMD_WEIGHT1, CMD_WEIGHT2, CMD_WEIGHT3, CMD_WEIGHT4, CMD_WEIGHT5, CMD_WEIGHT6, CMD_WEIGHT7,
        CMD_SX, CMD_SY, CMD_SZ, CMD_TX, CMD_TY, CMD_TZ, CMD_SU, CMD_SV, CMD_TU, CMD_TV, CMD_OFFSETX, CMD_OFFSETY,
        CMD_MINZ, CMD_MAXZ, CMD_FOG1, CMD_FOG2, CMD_TMAP, CMD_TSHADE, CMD_CULL, CMD_SHADE, CMD_NREV, CMD_PPM,
    };
    list.command(CMD_VTYPE, vertexType(in));
    for (uint32_t n = in.between(1u, 8u); n > 0; --n)
        list.command(in.oneOf(commands), in.float24());
}

FUZZ_EMITTER(lights)
{
    static constexpr uint32_t switches[] = {CMD_LTE, CMD_LE0, CMD_LE1, CMD_LE2, CMD_LE3, CMD_LMODE, CMD_MATERIAL,
                                            CMD_LTYPE0, CMD_LTYPE1, CMD_LTYPE2, CMD_LTYPE3};
    for (uint32_t n = in.between(1u, 6u); n > 0; --n)
        list.command(in.oneOf(switches), in.integral<uint32_t>());
    // Positions, directions, attenuation, spot and colour terms of the four lights, and the material.
    for (uint32_t n = in.between(1u, 12u); n > 0; --n)
        list.command(in.boolean() ? in.between<uint32_t>(CMD_LX0, CMD_LSC3) : in.between<uint32_t>(CMD_MEC, CMD_AA),
                     in.float24());
}

FUZZ_EMITTER(buffers)
{
    static constexpr uint32_t widths[] = {0, 1, 4, 0x1E0, 0x200, 0x3FC, 0x7FC, 0x7FF, 0xFFFFFF};
    switch (in.between(0, 2)) {
    case 0:
        list.command(CMD_FBP, in.address());
        list.command(CMD_FBW, (in.boolean() ? in.oneOf(widths) : in.integral<uint32_t>()) | (in.address() >> 8));
        list.command(CMD_FPF, in.boolean() ? in.between(0u, 3u) : in.integral<uint32_t>());
        break;
    case 1:
        list.command(CMD_ZBP, in.address());
        list.command(CMD_ZBW, (in.boolean() ? in.oneOf(widths) : in.integral<uint32_t>()) | (in.address() >> 8));
        break;
    default:
        list.command(in.between<uint32_t>(CMD_ZTE, CMD_LOE), in.integral<uint32_t>());
        break;
    }
}

FUZZ_EMITTER(areas)
{
    // Regions and scissors from empty to the whole 10-bit range, reversed corners included.
    static constexpr uint32_t corners[] = {0, 1, 0x1DF, 0x10F, 0x1FF, 0x3FF, 0x3FE};
    static constexpr uint32_t commands[] = {CMD_REGION1, CMD_REGION2, CMD_SCISSOR1, CMD_SCISSOR2};
    for (uint32_t n = in.between(1u, 4u); n > 0; --n) {
        const uint32_t corner = in.boolean() ? in.oneOf(corners) | in.oneOf(corners) << 10 : in.integral<uint32_t>();
        list.command(in.oneOf(commands), corner);
    }
}

FUZZ_EMITTER(pixelState)
{
    // The tests, blending, masks, dithering and logic operation the pixel stage reads.
    for (uint32_t n = in.between(1u, 8u); n > 0; --n)
        list.command(in.between<uint32_t>(CMD_CTEST, CMD_PMSK2), in.integral<uint32_t>());
    // Their switches, fog and clear mode with it.
    static constexpr uint32_t switches[] = {CMD_FGE, CMD_DTE, CMD_ABE, CMD_ATE, CMD_ZTE,
                                            CMD_STE, CMD_CTE, CMD_LOE, CMD_CMODE};
    for (uint32_t n = in.between(0u, 3u); n > 0; --n)
        list.command(in.oneOf(switches), in.integral<uint32_t>());
}

FUZZ_EMITTER(textureState)
{
    // Texture addresses, widths, sizes and modes of all eight levels, with texture data at the address.
    const uint32_t level = in.between(0u, 7u);
    const uint32_t address = in.address();
    if (in.boolean())
        in.poke(address, in.between<uint32_t>(0, 4096));
    list.command(CMD_TBP0 + level, address);
    list.command(CMD_TBW0 + level, in.integral<uint16_t>() | (address >> 8 & 0x0F0000));
    list.command(CMD_TSIZE0 + level, in.boolean() ? in.between(0u, 9u) | in.between(0u, 9u) << 8 : in.integral<uint32_t>());
    if (in.boolean()) {
        // A palette address for the palette formats, with palette bytes there.
        const uint32_t palette = in.address();
        if (in.boolean())
            in.poke(palette, in.between<uint32_t>(0, 2048));
        list.command(CMD_CBP, palette);
        list.command(CMD_CBW, palette >> 8 & 0x0F0000);
    }
    for (uint32_t n = in.between(0u, 6u); n > 0; --n)
        list.command(in.between<uint32_t>(CMD_TMAP, CMD_TSLOPE), in.integral<uint32_t>());
    list.command(CMD_TME, in.between(0u, 1u));
}

FUZZ_EMITTER(transfer)
{
    // A block transfer between two addresses of any width, position and size.
    const uint32_t source = in.address(), destination = in.address();
    list.command(CMD_XBP1, source);
    list.command(CMD_XBW1, in.integral<uint16_t>() | (source >> 8 & 0xFF0000));
    list.command(CMD_XBP2, destination);
    list.command(CMD_XBW2, in.integral<uint16_t>() | (destination >> 8 & 0xFF0000));
    list.command(CMD_XPOS1, in.integral<uint32_t>());
    list.command(CMD_XPOS2, in.integral<uint32_t>());
    list.command(CMD_XSIZE, in.integral<uint32_t>());
    list.command(CMD_XSTART, in.between(0u, 1u));
}
