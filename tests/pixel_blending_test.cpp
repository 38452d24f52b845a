// Blending and the logical operation on hand-filled records, in both forms. The single-pixel form divides each
// product by 255 before combining them, the 4-pixel form divides the combination: the tables say where that
// shows.
#include <algorithm>

#include "pixel_fixture.h"

using namespace lle::ge;

namespace {

using PixelBlending = PixelTest;

TEST_F(PixelBlending, EquationsAndFactors)
{
    struct Case {
        uint32_t equation, blendS, blendD, Cf, Cd, fixa, fixb, single, four;
        const char* why;
    };
    // Every result keeps Cf's alpha byte. In the third case, alpha 128 gives the single form 128 ×
    // 128 / 255 = 64 plus 127 × 128 / 255 = 63, which is 0x7F, while the 4-pixel form gives (16384
    // + 16256) / 255 = 128, which is 0x80.
    const Case cases[] = {
        {0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF,
         "the 4-pixel sum saturates, then 256 to a byte"},
        {1, 0, 0, 0x40326496, 0x105A3C1E, 0, 0, 0x40000000, 0x40000000, "equal products subtract to 0"},
        {0, 2, 3, 0x80808080, 0x00808080, 0, 0, 0x807F7F7F, 0x80808080, "64 + 63 against 32640 / 255"},
        {0, 6, 7, 0x801E140A, 0x55FFFFFF, 0, 0, 0x801E140A, 0x801E140A, "doubled 0x80 is 255, not 256"},
        // Doubled 0xC0 is held at 255: unheld, 384 x 0xFF wraps in 16 bits (0x7F) and 384 x 0x81 gives 0xC2; cut
        // to a byte, 128 halves every channel.
        {0, 6, 10, 0xC0C081FF, 0x00123456, 0, 0, 0xC0C081FF, 0xC0C081FF, "doubled source alpha 0xC0"},
        {0, 7, 10, 0xC0C081FF, 0x00123456, 0, 0, 0xC0000000, 0xC0000000, "255 minus doubled source alpha 0xC0"},
        {0, 10, 8, 0x20000000, 0xC0C081FF, 0, 0, 0x20C081FF, 0x20C081FF, "doubled destination alpha 0xC0"},
        {0, 10, 9, 0x20000000, 0xC0C081FF, 0, 0, 0x20000000, 0x20000000, "255 minus doubled destination alpha"},
        {0, 10, 4, 0x11FFFFFF, 0x803264C8, 0, 0, 0x11193264, 0x11193264, "the destination's stencil as Ad"},
        {0, 13, 10, 0x80FFFFFF, 0x00FFFFFF, 0x804020, 0x102030, 0x80906050, 0x80906050, "13 acts as the fixed colour"},
        {2, 2, 0, 0x40808080, 0x20C8A064, 0, 0, 0x40443012, 0x40443012, "reverse subtract, source colour as Fd"},
        {1, 0, 1, 0x7F9A4B23, 0x3C2D1E0F, 0, 0, 0x7F0A0000, 0x7F090000, "subtract clamps at 0"},
        {0, 1, 0, 0x11AABBCC, 0x22102030, 0, 0, 0x11A9BACB, 0x11AABBCC, "one minus destination colour"},
        {2, 8, 9, 0xFF505050, 0x90A0B0C0, 0, 0, 0xFF000000, 0xFF000000, "doubled destination alpha"},
        {1, 3, 5, 0x30C8C8C8, 0x40646464, 0, 0, 0x30585858, 0x30575757, "one minus source and destination alpha"},
        {3, 0, 0, 0x40FFFFFF, 0x99102030, 0, 0, 0x40102030, 0x40102030, "min keeps the source alpha"},
        {4, 0, 0, 0x40102030, 0x99FF8000, 0, 0, 0x40FF8030, 0x40FF8030, "max keeps the source alpha"},
        {5, 0, 0, 0x40FFFFFF, 0x00102030, 0, 0, 0x40EFDFCF, 0x40EFDFCF, "abs"},
    };
    command(CMD_ABE, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // BLEND packs the equation from bit 8 up, the destination factor in bits 4 to 7 and the
        // source factor in bits 0 to 3.
        command(CMD_BLEND, c.equation << 8 | c.blendD << 4 | c.blendS);
        command(CMD_FIXA, c.fixa);
        command(CMD_FIXB, c.fixb);
        updateLaneReplicatedState();
        PixelShaderState pixel = single({.Cf = c.Cf, .Cd = c.Cd});
        EXPECT_TRUE(selectAlphaBlendingStage(c.equation)(pixel));
        EXPECT_EQ(pixel.Cf, c.single);
        // Only equations 0 to 2 take factors, and the 4-pixel selector has instances only for
        // factor codes up to 10. Code 13 is clamped to 10, the fixed-colour factor there.
        const bool factors = c.equation <= 2;
        const Stage_4 stage = selectAlphaBlendingStage_4(c.equation, factors ? std::min(c.blendS, 10u) : 0,
                                                         factors ? std::min(c.blendD, 10u) : 0);
        // Lane 1 holds another pixel: each lane blends with its own colours.
        const std::vector<Pixel> lanes =
            runLanes(stage, {{.Cf = c.Cf, .Cd = c.Cd}, {.Cf = c.Cd, .Cd = c.Cf}, {.Cf = c.Cf, .Cd = c.Cd}});
        // Lanes 0 and 2 carry the same colours around a swapped lane 1, so they must give equal
        // results.
        EXPECT_EQ(lanes[0].Cf, c.four);
        EXPECT_EQ(lanes[2].Cf, c.four);
        EXPECT_EQ(lanes[0].Cd, c.Cd) << "the destination stays";
    }
}

TEST_F(PixelBlending, SourceAlphaBlending)
{
    command(CMD_ABE, 1);
    // 0x032 selects the add equation, with source alpha as the source factor and one minus source
    // alpha as the destination factor.
    command(CMD_BLEND, 0x032);
    struct Case {
        uint32_t Cf, Cd, expected;
    };
    // In the last case alpha 0x40 weighs blue as 255 × 64 / 255 = 0x40 and green as 255 × 191 /
    // 255 = 0xBF.
    const Case cases[] = {
        {0x80808080, 0x00808080, 0x807F7F7F},
        {0x00FFFFFF, 0x77102030, 0x00102030},  // alpha 0 gives the destination's colour, the source alpha
        {0xFF102030, 0x77FFFFFF, 0xFF102030},
        {0x40FF0000, 0x0000FF00, 0x4040BF00},
    };
    for (const Case& c : cases) {
        PixelShaderState pixel = single({.Cf = c.Cf, .Cd = c.Cd});
        EXPECT_TRUE(blendAdd23(pixel));
        EXPECT_EQ(pixel.Cf, c.expected);
        EXPECT_EQ(blendAdd(c.Cf, c.Cd), c.expected) << "the same as the general add";
    }
    // These use the same factors: 64 − 63 gives 1 per channel, and 63 − 64 clamps to 0.
    EXPECT_EQ(blendSubstract(0x80808080, 0x00808080), 0x80010101u);
    EXPECT_EQ(blendReverseSubstract(0x80808080, 0x00808080), 0x80000000u);
}

// Which blending instances exist: every factor pair for add, subtract and reverse subtract; min, max and abs
// only without factors; nothing for 6 and 7.
TEST_F(PixelBlending, Instances)
{
    int count = 0;
    for (uint32_t e = 0; e < 8; ++e)
        for (uint32_t s = 0; s < 16; ++s)
            for (uint32_t d = 0; d < 16; ++d)
                count += selectAlphaBlendingStage_4(e, s, d) != nullptr;
    // Equations 0 to 2 each take 11 × 11 factor pairs, 363 in all, and min, max and abs add one
    // instance each.
    EXPECT_EQ(count, 366);
    EXPECT_EQ(selectAlphaBlendingStage_4(0, 11, 0), nullptr);
    EXPECT_EQ(selectAlphaBlendingStage_4(3, 1, 0), nullptr);
    EXPECT_EQ(selectAlphaBlendingStage(6), nullptr);
    EXPECT_NE(selectAlphaBlendingStage(5), nullptr);
}

// One byte of s = 0x56 and d = 0xF0 under each operation.
TEST_F(PixelBlending, LogicalOperations)
{
    // The table is indexed by operation. For example, op 6 is xor: 0x56 ^ 0xF0 = 0xA6. Op 10
    // inverts the destination, giving 0x0F.
    const uint32_t bytes[16] = {0x00, 0x50, 0x06, 0x56, 0xA0, 0xF0, 0xA6, 0xF6,
                                0x09, 0x59, 0x0F, 0x5F, 0xA9, 0xF9, 0xAF, 0xFF};
    const uint32_t cf = 0x56565656, cd = 0xF0F0F0F0;
    for (uint32_t op = 0; op < 16; ++op) {
        const uint32_t every = bytes[op] * 0x01010101u;
        // Op 3 yields the source unchanged, and no stage exists for it in either form.
        if (op == 3) {
            EXPECT_EQ(selectLogicalOperationStage(op), nullptr);
            EXPECT_EQ(selectLogicalOperationStage_4(op, false), nullptr);
            EXPECT_EQ(selectLogicalOperationStage_4(op, true), nullptr);
            continue;
        }
        PixelShaderState pixel = single({.Cf = cf, .Cd = cd});
        EXPECT_TRUE(selectLogicalOperationStage(op)(pixel));
        // The single-pixel form combines only the low 24 bits and keeps the fragment's top byte,
        // 0x56.
        EXPECT_EQ(pixel.Cf, (every & 0x00FFFFFF) | 0x56000000) << op;
        // With false the 4-pixel form combines all 32 bits, and with true it keeps the fragment's
        // top byte like the single form.
        EXPECT_EQ(runLanes(selectLogicalOperationStage_4(op, false), {{.Cf = cf, .Cd = cd}})[0].Cf, every) << op;
        EXPECT_EQ(runLanes(selectLogicalOperationStage_4(op, true), {{.Cf = cf, .Cd = cd}})[0].Cf,
                  (every & 0x00FFFFFF) | 0x56000000)
            << op;
    }
}

TEST_F(PixelBlending, LogicalOperationLanes)
{
    const std::vector<Pixel> lanes = {{.Cf = 0x12345678, .Cd = 0xFF563412},
                                      {.Cf = 0xAA000000, .Cd = 0x00FFFFFF},
                                      {.Cf = 0x00000000, .Cd = 0x00000000},
                                      {.Cf = 0xFFFFFFFF, .Cd = 0x80808080}};
    const std::vector<Pixel> inverted = runLanes(selectLogicalOperationStage_4(10, true), lanes);
    // From 0xFF563412 the low 24 bits invert to 0xA9CBED, topped by Cf's 0x12.
    EXPECT_EQ(inverted[0].Cf, 0x12A9CBEDu) << "invert: the destination's colour inverted, the fragment's stencil";
    EXPECT_EQ(inverted[1].Cf, 0xAA000000u);
    EXPECT_EQ(inverted[2].Cf, 0x00FFFFFFu);
    EXPECT_EQ(inverted[3].Cf, 0xFF7F7F7Fu);
    // Op 5 with false returns the whole destination, top byte included.
    const std::vector<Pixel> noop = runLanes(selectLogicalOperationStage_4(5, false), lanes);
    for (size_t k = 0; k < lanes.size(); ++k)
        EXPECT_EQ(noop[k].Cf, lanes[k].Cd);
    PixelShaderState pixel = single({.Cf = 0x12345678, .Cd = 0xFF563412});
    selectLogicalOperationStage(10)(pixel);
    EXPECT_EQ(pixel.Cf, 0x12A9CBEDu);
}

} // namespace
