// Display-list pieces that set up a scene the way games do (a 480 x 272 screen with its depth buffer, the usual
// viewport and offsets, identity matrices, the per-pixel tests with valid settings) and draw transformed meshes
// into it: what the clipper, the triangle rasterizer and the pixel stages meet once vertices land on the screen.
#include <bit>

#include "generator.h"

using namespace lle::ge;

namespace {

uint32_t ge(float f) { return std::bit_cast<uint32_t>(f) >> 8; }

void identity(ListWriter& list, uint32_t indexCommand, uint32_t rows, uint32_t columns)
{
    list.command(indexCommand, 0);
    for (uint32_t c = 0; c < columns; ++c)
        for (uint32_t r = 0; r < rows; ++r)
            list.command(indexCommand + 1, ge(r == c ? 1.0f : 0.0f));
}

// A mesh coordinate: mostly inside the view volume, some beyond its planes, a few not numbers at all.
float coordinate(FuzzInput& in)
{
    static constexpr float specials[] = {-1.0f, 1.0f, 0.0f, -1.01f, 1.01f, 4.0f, -4.0f, 1e20f, -1e20f,
                                         std::bit_cast<float>(0x7F800000u), std::bit_cast<float>(0x7FC00000u)};
    return in.between(0, 31) == 0 ? in.oneOf(specials) : float(in.between(-560, 560)) / 512.0f;
}

} // namespace

FUZZ_EMITTER(scene)
{
    static constexpr uint32_t frames[] = {0x000000, 0x044000, 0x088000};
    list.command(CMD_FBP, in.oneOf(frames));
    list.command(CMD_FBW, 512);
    list.command(CMD_FPF, in.between(0u, 3u));
    list.command(CMD_ZBP, 0x110000);
    list.command(CMD_ZBW, 512);
    list.command(CMD_REGION1, 0);
    list.command(CMD_REGION2, 271 << 10 | 479);
    list.command(CMD_SCISSOR1, in.boolean() ? 0 : in.between(0u, 100u) | in.between(0u, 100u) << 10);
    list.command(CMD_SCISSOR2, 271 << 10 | 479);
    list.command(CMD_OFFSETX, (2048 - 240) << 4);
    list.command(CMD_OFFSETY, (2048 - 136) << 4);
    list.command(CMD_SX, ge(240.0f));
    list.command(CMD_SY, ge(-136.0f));
    list.command(CMD_SZ, ge(in.boolean() ? 32767.5f : -32767.5f));
    list.command(CMD_TX, ge(2048.0f));
    list.command(CMD_TY, ge(2048.0f));
    list.command(CMD_TZ, ge(32767.5f));
    list.command(CMD_MINZ, 0);
    list.command(CMD_MAXZ, 0xFFFF);
    identity(list, CMD_WORLDN, 3, 4);
    identity(list, CMD_VIEWN, 3, 4);
    identity(list, CMD_PROJN, 4, 4);
    list.command(CMD_CMODE, 0);
}

FUZZ_EMITTER(pixelTests)
{
    // Each test or stage switched on or off, with settings in their valid ranges (and now and then any bits).
    const auto setting = [&](uint32_t valid) { return in.between(0, 7) == 0 ? in.integral<uint32_t>() : valid; };
    list.command(CMD_ZTE, in.between(0u, 1u));
    list.command(CMD_ZTEST, setting(in.between(0u, 7u)));
    list.command(CMD_ZMSK, in.between(0u, 1u));
    list.command(CMD_ATE, in.between(0u, 1u));
    list.command(CMD_ATEST, setting(in.between(0u, 7u) | in.integral<uint8_t>() << 8 | in.integral<uint8_t>() << 16));
    list.command(CMD_STE, in.between(0u, 1u));
    list.command(CMD_STEST, setting(in.between(0u, 7u) | in.integral<uint8_t>() << 8 | in.integral<uint8_t>() << 16));
    list.command(CMD_SOP, setting(in.between(0u, 5u) | in.between(0u, 5u) << 8 | in.between(0u, 5u) << 16));
    list.command(CMD_ABE, in.between(0u, 1u));
    list.command(CMD_BLEND, setting(in.between(0u, 10u) | in.between(0u, 10u) << 4 | in.between(0u, 5u) << 8));
    list.command(CMD_FIXA, in.integral<uint32_t>());
    list.command(CMD_FIXB, in.integral<uint32_t>());
    list.command(CMD_LOE, in.between(0u, 1u));
    list.command(CMD_LOP, setting(in.between(0u, 15u)));
    list.command(CMD_CTE, in.between(0u, 1u));
    list.command(CMD_CTEST, setting(in.between(0u, 3u)));
    list.command(CMD_CREF, in.integral<uint32_t>());
    list.command(CMD_CMSK, in.integral<uint32_t>());
    list.command(CMD_DTE, in.between(0u, 1u));
    list.command(CMD_DITH1 + in.between(0u, 3u), in.integral<uint16_t>());
    list.command(CMD_FGE, in.between(0u, 1u));
    list.command(CMD_FOG1, ge(float(in.between(-2, 2))));
    list.command(CMD_FOG2, ge(float(in.between(0, 4)) * 0.5f));
    list.command(CMD_FC, in.integral<uint32_t>());
    list.command(CMD_PMSK1, in.boolean() ? 0 : in.integral<uint32_t>());
    list.command(CMD_PMSK2, in.boolean() ? 0 : in.integral<uint32_t>());
    list.command(CMD_SHADE, in.between(0u, 1u));
    list.command(CMD_BCE, in.between(0u, 1u));
    list.command(CMD_CULL, in.between(0u, 1u));
    list.command(CMD_CMODE, in.between(0, 7) ? 0 : 1 | in.between(0u, 7u) << 8);
}

FUZZ_EMITTER(mesh)
{
    // Float texture coordinates, 8-8-8-8 colour, float normal and float position: 36 bytes a vertex.
    static constexpr uint32_t meshVertices = 3 | 7 << 2 | 3 << 5 | 3 << 7, vertexSize = 36;
    static constexpr uint32_t prims[] = {0, 1, 2, 3, 3, 4, 4, 5, 6};
    const uint32_t prim = in.oneOf(prims);
    const uint32_t count = in.between(1u, 24u);
    const uint32_t address = 0x09800000 + 64 * in.between(0u, 64u);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t at = address + k * vertexSize;
        const float words[] = {coordinate(in), coordinate(in)};
        in.poke32(at, std::bit_cast<uint32_t>(words[0]));
        in.poke32(at + 4, std::bit_cast<uint32_t>(words[1]));
        in.poke32(at + 8, in.integral<uint32_t>() | (in.boolean() ? 0xFF000000 : 0));
        for (uint32_t i = 0; i < 3; ++i)
            in.poke32(at + 12 + 4 * i, std::bit_cast<uint32_t>(float(in.between(-1, 1))));
        for (uint32_t i = 0; i < 3; ++i)
            in.poke32(at + 24 + 4 * i, std::bit_cast<uint32_t>(coordinate(in)));
    }
    list.command(CMD_VTYPE, meshVertices);
    list.addressed(CMD_VADR, address);
    list.command(CMD_PRIM, prim << 16 | count);
}
