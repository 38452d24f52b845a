// The clear-mode pipelines: which channels of colour, stencil and depth each member replaces, in every format.
#include <algorithm>

#include "lle.ge.TextureFormat.h"
#include "pixel_group_fixture.h"

using namespace lle::ge;

namespace {

// A draw word with every bit set marks a pixel as covered, and 0 marks it uncovered; a partly
// covered group is written only where draw holds this value.
constexpr uint32_t all = 0xFFFFFFFF;

// Each test places a four-pixel group at the end of both the colour and the depth images, runs one
// clear-mode member on it, and checks the result through the inherited helpers.
class ClearModePipelineTest : public PixelGroupTest {
protected:
    // Runs the member on the group at the end of both images; returns the record afterwards.
    PixelShaderState_4 clear(uint32_t format, bool color, bool stencil, bool depth, const uint32_t (&destinations)[4],
                             const uint32_t (&Cp)[4], const uint32_t (&draw)[4], bool fullyCovered)
    {
        // The stored depths 0x5000+i differ from the incoming z values 0x9000+i, so a test can
        // tell whether the depth image was overwritten.
        uint16_t depths[4];
        for (int i = 0; i < 4; ++i)
            depths[i] = uint16_t(0x5000 + i);
        placeGroup(format, destinations, depths);
        PixelShaderState_4 pixels{};
        for (int i = 0; i < 4; ++i) {
            // Cd starts as a marker value; it stays unchanged unless the member reads the
            // destination colour into it.
            pixels.Cd[i] = 0xC0DEC0DE;
            pixels.Cp[i] = Cp[i];
            pixels.draw[i] = draw[i];
            pixels.z[i] = uint16_t(0x9000 + i);
        }
        // The group covers x 16 to 19 on row 9, as the trace lines show.
        pixels.x = 16;
        pixels.y = 9;
        pixels.fullyCovered = fullyCovered;
        pixels.colorCursor = colorCursor;
        pixels.depthCursor = depthCursor;
        // The member is chosen from the format and the three flags together.
        const Stage_4 member = selectProcessStagesClearMode_4(format, color, stencil, depth);
        EXPECT_NE(member, nullptr);
        member(pixels);
        // The member must advance both cursors and leave every pixel outside the group as it was.
        expectCursorsAdvanced(pixels);
        expectNothingOutsideGroup();
        return pixels;
    }
};

// All 32 members, fully and partly covered, against the rule: covered pixels take Cp's colour and stencil
// channels that the flags select and keep the others; a fully covered group is written whatever draw holds.
TEST_F(ClearModePipelineTest, EveryMemberReplacesTheFlaggedChannels)
{
    // The first three rows hold 16-bit pixels and the fourth holds 32-bit words, since format 3
    // stores whole words.
    const uint32_t destinations[4][4] = {
        {0x1234, 0x8765, 0xFEDC, 0x0F0F},
        {0x1234, 0x8765, 0xFEDC, 0x0F0F},
        {0x1234, 0x8765, 0xFEDC, 0x0F0F},
        {0x11223344, 0x8899AABB, 0xF00D0FF0, 0x7F80017E},
    };
    // Each Cp value mixes set and clear bits in every channel, so a kept channel is easy to tell
    // from a replaced one.
    const uint32_t Cp[4] = {0x80FF7F01, 0x7F00FF80, 0xC3A5E10F, 0x12345678};
    // Pixel 2 is uncovered, so in the partly covered runs it must keep its old colour and depth.
    const uint32_t partial[4] = {all, all, 0, all};
    // Four formats, eight flag sets and two coverage cases give 64 runs of the 32 members.
    for (uint32_t format = 0; format < 4; ++format)
        for (unsigned flags = 0; flags < 8; ++flags)
            for (bool fullyCovered : {true, false}) {
                // Bit 2 of flags selects colour, bit 1 stencil and bit 0 depth; for example, flags
                // 5 clears colour and depth.
                const bool color = flags & 4, stencil = flags & 2, clearDepth = flags & 1;
                SCOPED_TRACE(testing::Message() << "format " << format << ", colour " << color << ", stencil "
                                                << stencil << ", depth " << clearDepth << ", full " << fullyCovered);
                const PixelShaderState_4 pixels = clear(format, color, stencil, clearDepth, destinations[format], Cp,
                                                        partial, fullyCovered);
                for (int i = 0; i < 4; ++i) {
                    const uint32_t old = destinations[format][i];
                    const bool written = fullyCovered || partial[i] == all;
                    // With colour only, kept is 0xFF000000: the destination's top (stencil) byte
                    // stays and Cp supplies the low 24 bits.
                    const uint32_t kept = (color ? 0 : 0x00FFFFFF) | (stencil ? 0 : 0xFF000000);
                    const uint32_t Cd = expandColor(format, old);
                    // For example, in 8888 with colour only, 0xAA112233 merged with Cp 0x00445566
                    // gives 0xAA445566, then the value is packed back to the format.
                    const uint32_t cleared = packColor(format, (Cd & kept) | (Cp[i] & ~kept));
                    // With neither colour nor stencil flagged, even a written pixel keeps its old
                    // colour.
                    EXPECT_EQ(pixel(i), written && (color || stencil) ? cleared : old) << "pixel " << i;
                    EXPECT_EQ(depth(i), written && clearDepth ? 0x9000 + i : 0x5000 + i) << "pixel " << i;
                    // The destination is read only when exactly one of colour and stencil is
                    // flagged, because only then does part of it survive; with both flagged or
                    // neither, Cd keeps its marker.
                    EXPECT_EQ(pixels.Cd[i], color != stencil ? Cd : 0xC0DEC0DE) << "read only when part stays";
                }
            }
}

TEST_F(ClearModePipelineTest, WorkedClears)
{
    struct Case {
        uint32_t format;
        bool color, stencil;
        uint32_t destination, Cp, stored;
    };
    // The cases show the result in each format. In 5551 with stencil only, 0xFFFF with Cp 0 stores
    // 0x7FFF, clearing the top bit. In 4444 with stencil only, the top nibble of Cp's top byte
    // replaces 0x1 in 0x1234. In 5650, a stencil-only clear stores the destination unchanged.
    const Case cases[] = {
        {FPF_5551, false, true, 0xFFFF, 0x00000000, 0x7FFF},
        {FPF_5551, true, false, 0x8000, 0x00FFFFFF, 0xFFFF},
        {FPF_5551, true, true, 0x8000, 0x7FFFFFFF, 0x7FFF},
        {FPF_4444, false, true, 0x1234, 0xA0000000, 0xA234},
        {FPF_4444, true, false, 0x1234, 0xA0FFFFFF, 0x1FFF},
        {FPF_8888, true, false, 0xAA112233, 0x00445566, 0xAA445566},
        {FPF_8888, false, true, 0xAA112233, 0x55445566, 0x55112233},
        {FPF_5650, false, true, 0x1234, 0xFFFFFFFF, 0x1234},
        {FPF_5650, true, false, 0x1234, 0x00FFFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << ", colour " << c.color << ", stencil "
                                        << c.stencil);
        const uint32_t destinations[4] = {c.destination, c.destination, c.destination, c.destination};
        const uint32_t Cp[4] = {c.Cp, c.Cp, c.Cp, c.Cp};
        // All four pixels share one case, are fully covered and leave depth alone, so only the
        // colour word is checked.
        clear(c.format, c.color, c.stencil, false, destinations, Cp, {all, all, all, all}, true);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(pixel(i), c.stored) << "pixel " << i;
    }
}

TEST_F(ClearModePipelineTest, TraceShowsTheDestinationOnlyWhenRead)
{
    // At level 6 the member traces every pixel it handles.
    temvo::log::ge.level = 6;
    // With stencil only, the destination is read, and each trace shows it expanded to 32 bits as
    // Cd next to the merged colour.
    clear(FPF_5551, false, true, false, {0x0010, 0x0200, 0x8000, 0x7FFF}, {0x80000000, 0, 0, 0},
          {all, 0, all, all}, false);
    // With colour and stencil both flagged, nothing is read, and Cd is traced as 0.
    clear(FPF_5551, true, true, true, {0x0010, 0x0200, 0x8000, 0x7FFF}, {1, 2, 3, 4}, {all, all, all, all}, true);
    // A depth-only clear adds no colour trace, so the expected log holds only the eight lines of
    // the first two calls.
    clear(FPF_5551, false, false, true, {0, 0, 0, 0}, {1, 2, 3, 4}, {all, all, all, all}, true);
    const std::vector<Line> expected = {
        {6, "ProcessStagesClearMode_4 (16,9) color=0x80000084, draw=0xFFFFFFFF, Cd=0x00000084"},
        {6, "ProcessStagesClearMode_4 (17,9) color=0x00008400, draw=0x00000000, Cd=0x00008400"},
        {6, "ProcessStagesClearMode_4 (18,9) color=0x00000000, draw=0xFFFFFFFF, Cd=0xFF000000"},
        {6, "ProcessStagesClearMode_4 (19,9) color=0x00FFFFFF, draw=0xFFFFFFFF, Cd=0x00FFFFFF"},
        {6, "ProcessStagesClearMode_4 (16,9) color=0x00000001, draw=0xFFFFFFFF, Cd=0x00000000"},
        {6, "ProcessStagesClearMode_4 (17,9) color=0x00000002, draw=0xFFFFFFFF, Cd=0x00000000"},
        {6, "ProcessStagesClearMode_4 (18,9) color=0x00000003, draw=0xFFFFFFFF, Cd=0x00000000"},
        {6, "ProcessStagesClearMode_4 (19,9) color=0x00000004, draw=0xFFFFFFFF, Cd=0x00000000"},
    };
    EXPECT_EQ(log(), expected);
}

TEST_F(ClearModePipelineTest, SelectionOutsideTheMembers)
{
    // Format 4 is past the four known formats, so no member is selected.
    EXPECT_EQ(selectProcessStagesClearMode_4(4, true, true, true), nullptr);
    // Formats 2 and 3 must select different members for the same flags.
    EXPECT_NE(selectProcessStagesClearMode_4(3, true, true, true), selectProcessStagesClearMode_4(2, true, true, true));
}

} // namespace
