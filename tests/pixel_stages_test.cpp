// The runners and the colour-side stages on hand-filled records: secondary colour and doubling, fog, dithering,
// the depth range, the write masks and the discard stage, each in both forms where both exist.
#include <cmath>
#include <map>

#include "pixel_fixture.h"

using namespace lle::ge;

namespace {

using PixelStages = PixelTest;

// ---- runners ----

std::vector<int>& called()
{
    // One log is shared by every recording stage; each run clears it first and compares it
    // afterwards.
    static std::vector<int> order;
    return order;
}
// Logs its id and returns pass, so a runner's call order and early exit show up in the log.
template <int id, bool pass>
bool recording(PixelShaderState&)
{
    called().push_back(id);
    return pass;
}
// Logs its id and clears every draw bit, so a later slot still being logged shows the four-pixel
// runner does not stop on an empty group.
template <int id>
void recording_4(PixelShaderState_4& pixels)
{
    called().push_back(id);
    pixels.draw[0] = pixels.draw[1] = pixels.draw[2] = pixels.draw[3] = 0;
}

TEST_F(PixelStages, SinglePixelRunnerStopsAtTheFirstRejection)
{
    constexpr Stage passing[] = {recording<0, true>,  recording<1, true>,  recording<2, true>,  recording<3, true>,
                                 recording<4, true>,  recording<5, true>,  recording<6, true>,  recording<7, true>,
                                 recording<8, true>,  recording<9, true>,  recording<10, true>, recording<11, true>,
                                 recording<12, true>, recording<13, true>, recording<14, true>};
    constexpr Stage rejecting[] = {
        recording<0, false>,  recording<1, false>,  recording<2, false>,  recording<3, false>,  recording<4, false>,
        recording<5, false>,  recording<6, false>,  recording<7, false>,  recording<8, false>,  recording<9, false>,
        recording<10, false>, recording<11, false>, recording<12, false>, recording<13, false>, recording<14, false>};
    constexpr Stage discard = recording<99, false>;
    // For n stages with stage k rejecting, the expected log is 0..k then 99: the runner stops at
    // the first false and then calls list[n]. For example, n = 3 and k = 1 gives 0, 1, 99 and a
    // false result. With k = n every stage passes, list[n] is not called and the result is true.
    for (uint64_t n = 0; n < 16; ++n) {
        // k = n: every stage accepts; otherwise stage k rejects.
        for (uint64_t k = 0; k <= n; ++k) {
            Stage list[16];
            for (uint64_t i = 0; i < n; ++i)
                list[i] = i == k ? rejecting[i] : passing[i];
            list[n] = discard;
            called().clear();
            PixelShaderState pixel{};
            const bool stored = selectProcessStages(n)(pixel, list);
            std::vector<int> expected;
            // min(k + 1, n) limits the ids to 0..n-1 when k = n, the case where no stage rejects.
            for (int i = 0; i < int(std::min(k + 1, n)); ++i)
                expected.push_back(i);
            if (k < n)
                expected.push_back(99);
            EXPECT_EQ(stored, k == n) << n << ' ' << k;
            EXPECT_EQ(called(), expected) << n << ' ' << k;
        }
    }
    EXPECT_EQ(selectProcessStages(16), nullptr);
}

// Every stage runs even after an earlier one cleared every draw bit.
TEST_F(PixelStages, FourPixelRunnerCallsEverySlot)
{
    constexpr Stage_4 stages[] = {recording_4<1>,  recording_4<2>,  recording_4<3>,  recording_4<4>,  recording_4<5>,
                                  recording_4<6>,  recording_4<7>,  recording_4<8>,  recording_4<9>,  recording_4<10>,
                                  recording_4<11>, recording_4<12>, recording_4<13>, recording_4<14>, recording_4<15>};
    Stage_4 saved[16];
    // stages_4 belongs to the fixture's shader, so it is saved, slots 1 to 15 are overwritten, and
    // it is restored at the end; slot 0 is never replaced.
    std::copy(std::begin(pixelShader.stages_4), std::end(pixelShader.stages_4), saved);
    std::copy(std::begin(stages), std::end(stages), pixelShader.stages_4 + 1);
    for (uint64_t n = 0; n < 16; ++n) {
        called().clear();
        PixelShaderState_4 pixels{};
        selectProcessStages_4(n)(pixels);
        std::vector<int> expected;
        // selectProcessStages_4(n) is expected to call slots 1..n in order, e.g. n = 3 logs 1, 2,
        // 3 and n = 0 logs nothing.
        for (int i = 1; i <= int(n); ++i)
            expected.push_back(i);
        EXPECT_EQ(called(), expected) << n;
    }
    EXPECT_EQ(selectProcessStages_4(16), nullptr);
    std::copy(std::begin(saved), std::end(saved), pixelShader.stages_4);
}

TEST_F(PixelStages, AddStageSkipsNull)
{
    // A null stage leaves both count and the slot unchanged; a non-null one is stored at
    // stages[count] and count goes up by one.
    uint64_t count = 3;
    const Stage before = pixelShader.stages[3];
    pixelShader.AddStage(count, Stage(nullptr));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(pixelShader.stages[3], before);
    pixelShader.AddStage(count, DepthRangeStage);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(pixelShader.stages[3], DepthRangeStage);
    const Stage_4 before_4 = pixelShader.stages_4[5];
    count = 5;
    // The four-pixel overload is called statically, and its null case is checked against
    // pixelShader.stages_4.
    InterpretedPixelShader::AddStage(count, Stage_4(nullptr));
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(pixelShader.stages_4[5], before_4);
}

// ---- colour ----

TEST_F(PixelStages, SecondaryColourAndDoubling)
{
    struct Case {
        bool doubled, secondary;
        uint32_t Cf, Cs, expected;
    };
    // The secondary colour is added per channel, doubling follows, and each step clamps at 255,
    // with alpha kept. For example, red 100 + 50 = 150 doubled to 300 clamps to 255, and green 60
    // + 50 = 110 doubles to 220. Without secondary, Cs is ignored: 127 and 128 double to 254 and a
    // clamped 255.
    const Case cases[] = {
        {true, true, rgba(100, 60, 0, 0x80), rgba(50, 50, 0, 0), rgba(255, 220, 0, 0x80)},
        {false, true, rgba(200, 10, 0, 0x33), rgba(100, 10, 0, 0), rgba(255, 20, 0, 0x33)},
        {true, false, rgba(127, 128, 1, 0xFF), rgba(100, 100, 100, 0), rgba(254, 255, 2, 0xFF)},
        {true, false, rgba(0, 64, 200, 0x90), 0, rgba(0, 128, 255, 0x90)},  // the alpha byte is never doubled
        {false, true, rgba(1, 2, 3, 0xFE), rgba(4, 5, 6, 0), rgba(5, 7, 9, 0xFE)},
    };
    for (const Case& c : cases) {
        PixelShaderState pixel = single({.Cf = c.Cf, .Cs = c.Cs});
        EXPECT_TRUE(selectColorStage(c.doubled, c.secondary)(pixel));
        EXPECT_EQ(pixel.Cf, c.expected) << c.doubled << c.secondary;
        EXPECT_EQ(runLanes(selectColorStage_4(c.doubled, c.secondary), {{.Cf = c.Cf, .Cs = c.Cs}})[0].Cf, c.expected);
    }
    // With neither switch there is nothing to do, so no stage is returned.
    EXPECT_EQ(selectColorStage(false, false), nullptr);
    EXPECT_EQ(selectColorStage_4(false, false), nullptr);
}

TEST_F(PixelStages, ColourStageTracesItsResult)
{
    // At level 6 the stage traces its result. rgba(1, 2, 3, 4) doubled packs as 0x04060402, alpha
    // in the top byte and red in the lowest.
    temvo::log::ge.level = 6;
    PixelShaderState pixel = single({.Cf = rgba(1, 2, 3, 4)});
    selectColorStage(true, false)(pixel);
    EXPECT_EQ(lines(6), std::vector<std::string>{"Pixel.Cf=0x04060402"});
}

// Fog colour (10, 100, 200); (end + depth) x scale is the share of the fragment colour.
TEST_F(PixelStages, Fog)
{
    constexpr float nan = __builtin_nanf("");
    struct Case {
        float end, scale, depth;
        uint32_t Cf, expected;
        const char* why;
    };
    const uint32_t cf = rgba(200, 50, 255, 0x42);
    // The factor is scaled to x = factor x 255 + 0.5 and truncated, and each channel becomes (Cf x
    // x + fog x (255 - x)) / 255, truncated. For half and half, x = 128, so green is (50 x 128 +
    // 100 x 127) / 255 = 74.9, giving 74. Factors at or above 1 keep Cf, while those at or below
    // 0, or NaN, give the fog colour. Alpha is kept.
    const Case cases[] = {
        {0.0f, 0.0f, 5.0f, cf, rgba(10, 100, 200, 0x42), "scale 0: the plain fog colour"},
        {0.5f, 2.0f, 0.0f, cf, cf, "factor 1: unchanged"},
        {10.0f, 1.0f, 1e30f, cf, cf, "factor far above 1: unchanged"},
        {0.0f, 1.0f, 0.0f, cf, rgba(10, 100, 200, 0x42), "factor 0 (x = 0.5): the fog colour"},
        {-4.0f, 1.0f, 1.0f, cf, rgba(10, 100, 200, 0x42), "negative factor: the fog colour"},
        {0.0f, 1.0f, 99.7f / 255.0f, cf, rgba(84, 80, 221, 0x42), "x = 100.2 truncates to 100"},
        {0.0f, 1.0f, 0.5f, cf, rgba(105, 74, 227, 0x42), "half and half, remainders dropped"},
        {0.0f, 1.0f, nan, cf, rgba(10, 100, 200, 0x42), "a NaN depth: the fog colour"},
    };
    command(CMD_FGE, 1);
    command(CMD_FC, 0xC8640A);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // fog.end and fog.scale are set directly, so the lane-replicated copy must be refreshed
        // before the four-pixel stage runs.
        fog.end = c.end;
        fog.scale = c.scale;
        updateLaneReplicatedState();
        PixelShaderState pixel = single({.Cf = c.Cf, .fogDepth = c.depth});
        EXPECT_TRUE(FogStage(pixel));
        EXPECT_EQ(pixel.Cf, c.expected);
        EXPECT_EQ(runLanes(FogStage_4, {{.Cf = c.Cf, .fogDepth = c.depth}})[0].Cf, c.expected);
    }
}

// The four lanes take their own factors.
TEST_F(PixelStages, FogFactorsPerLane)
{
    command(CMD_FGE, 1);
    command(CMD_FOG1, 0);         // end 0
    command(CMD_FOG2, 0x3F8000);  // scale 1
    command(CMD_FC, 0x000000);
    updateLaneReplicatedState();
    const uint32_t cf = rgba(255, 255, 255, 0xA0);
    const std::vector<Pixel> lanes = runLanes(FogStage_4, {{.Cf = cf, .fogDepth = 1.0f},
                                                           {.Cf = cf, .fogDepth = 0.0f},
                                                           {.Cf = cf, .fogDepth = 0.25f},
                                                           {.Cf = cf, .fogDepth = 1e9f}});
    EXPECT_EQ(lanes[0].Cf, cf);
    EXPECT_EQ(lanes[1].Cf, rgba(0, 0, 0, 0xA0));
    // Depth 0.25 gives x = 63.75 + 0.5 = 64.25, truncated to 64, so 255 x 64 / 255 = 64.
    EXPECT_EQ(lanes[2].Cf, rgba(64, 64, 64, 0xA0));  // f = 64.25 -> 64
    EXPECT_EQ(lanes[3].Cf, cf);
}

// Row 0 of the matrix: +7, -8, 0, -1.
TEST_F(PixelStages, Dithering)
{
    command(CMD_DTE, 1);
    command(CMD_DITH1, 0xF087);
    command(CMD_DITH2, 0x4321);
    command(CMD_DITH3, 0xBA98);
    command(CMD_DITH4, 0x7777);
    updateLaneReplicatedState();
    const uint32_t cf = rgba(250, 3, 128, 0x11);
    // Row 0 applied to Cf: 250 + 7 clamps to 255 and 3 - 8 clamps to 0, while alpha is untouched.
    // The row is chosen by y mod 4, so y = 4 uses row 0, and the column by x mod 4, so x = 0..7
    // repeats the row twice.
    const uint32_t row0[4] = {rgba(255, 10, 135, 0x11), rgba(242, 0, 120, 0x11), cf, rgba(249, 2, 127, 0x11)};
    for (uint16_t x = 0; x < 8; ++x) {
        PixelShaderState pixel = single({.Cf = cf}, x, 4);
        EXPECT_TRUE(DitheringStage(pixel));
        EXPECT_EQ(pixel.Cf, row0[x & 3]) << x;
    }
    // A group at x = 6 uses the columns 2, 3, 0, 1; every group equals its four single pixels.
    const std::vector<Pixel> group = runLanes(DitheringStage_4, {{.Cf = cf}}, 6, 0);
    EXPECT_EQ(group[0].Cf, row0[2]);
    // Lane k sits at x + k on the same row, so starting columns 8..11 on rows 12..15 cover every
    // column alignment and every matrix row. Each lane gets its own colour to catch lanes being
    // mixed up.
    for (uint16_t y = 0; y < 4; ++y)
        for (uint16_t x = 0; x < 4; ++x) {
            std::vector<Pixel> lanes(4, Pixel{.Cf = cf});
            for (uint16_t k = 0; k < 4; ++k)
                lanes[k].Cf = rgba(250 - 60 * k, 3 + 60 * k, 128, k);
            const std::vector<Pixel> result = runLanes(DitheringStage_4, lanes, x + 8, y + 12);
            for (uint16_t k = 0; k < 4; ++k) {
                PixelShaderState pixel = single(lanes[k], x + 8 + k, y + 12);
                DitheringStage(pixel);
                EXPECT_EQ(result[k].Cf, pixel.Cf) << x << ',' << y << " lane " << k;
            }
        }
}

// ---- depth range, masking, discard ----

TEST_F(PixelStages, DepthRange)
{
    struct Case {
        uint16_t min, max, z;
        bool inside;
    };
    // Both limits are inclusive. When min exceeds max, the range wraps: z passes if it is at least
    // min or at most max, so 0xF800 and 0x0800 pass but 0x8000 fails.
    const Case cases[] = {
        {0x1000, 0x2000, 0x1000, true},  {0x1000, 0x2000, 0x2000, true},  {0x1000, 0x2000, 0x0FFF, false},
        {0x1000, 0x2000, 0x2001, false}, {0x1000, 0x2000, 0xFFFF, false}, {0x1000, 0x2000, 0x0000, false},
        {0xF000, 0x1000, 0xF800, true},  {0xF000, 0x1000, 0x0800, true},  {0xF000, 0x1000, 0x8000, false},
    };
    for (const Case& c : cases) {
        command(CMD_MINZ, c.min);
        command(CMD_MAXZ, c.max);
        updateLaneReplicatedState();
        PixelShaderState pixel = single({.z = c.z});
        EXPECT_EQ(DepthRangeStage(pixel), c.inside) << std::hex << c.min << '-' << c.max << ' ' << c.z;
    }
}

// Cd = (0x78, 0x56, 0x34, 0x12), Cf = (0xDD, 0xCC, 0xBB, 0xAA).
TEST_F(PixelStages, Masking)
{
    const uint32_t cd = rgba(0x78, 0x56, 0x34, 0x12), cf = rgba(0xDD, 0xCC, 0xBB, 0xAA);
    struct Case {
        bool clearMode, clearColor, clearStencil, keepStencil;
        uint32_t pixelMask, expected;
    };
    // Set pixel-mask bits keep the destination bit. For example, red with mask 0x0F gives (0xDD &
    // 0xF0) | (0x78 & 0x0F) = 0xD8. keepStencil keeps Cd's alpha. In clear mode, clearColor picks
    // Cf or Cd for the colour bytes and clearStencil does the same for alpha.
    const Case cases[] = {
        {false, false, false, true, 0, rgba(0xDD, 0xCC, 0xBB, 0x12)},
        {false, false, false, false, 0, cf},
        {false, false, false, false, 0x00FF0000, rgba(0xDD, 0xCC, 0x34, 0xAA)},
        {false, false, false, false, 0xF0F0F00F, rgba(0xD8, 0x5C, 0x3B, 0x1A)},
        {false, false, false, true, 0x0000FF00, rgba(0xDD, 0x56, 0xBB, 0x12)},
        {false, false, false, true, 0xFF000000, rgba(0xDD, 0xCC, 0xBB, 0x12)},
        {true, false, false, false, 0x00FFFFFF, cd},  // clear mode ignores the pixel mask
        {true, false, true, false, 0x00FFFFFF, rgba(0x78, 0x56, 0x34, 0xAA)},
        {true, true, false, false, 0x00FFFFFF, rgba(0xDD, 0xCC, 0xBB, 0x12)},
        {true, true, true, false, 0x00FFFFFF, cf},
    };
    for (const Case& c : cases) {
        // The mask is split: its low 24 bits go to PMSK1 and the top byte to PMSK2.
        command(CMD_PMSK1, c.pixelMask & 0xFFFFFF);
        command(CMD_PMSK2, c.pixelMask >> 24);
        for (bool writeDepth : {false, true}) {
            PixelShaderState pixel = single({.Cf = cf, .Cd = cd, .z = 0x1234, .Zd = 0xABCD});
            EXPECT_TRUE(
                selectMaskingStage(c.clearMode, c.clearColor, c.clearStencil, c.keepStencil, writeDepth)(pixel));
            EXPECT_EQ(pixel.Cf, c.expected)
                << c.clearMode << c.clearColor << c.clearStencil << c.keepStencil << ' ' << std::hex << c.pixelMask;
            // writeDepth copies z into Zd; otherwise the stored depth is left alone.
            EXPECT_EQ(pixel.Zd, writeDepth ? 0x1234 : 0xABCD);
        }
    }
    // Twelve instances: the clear switches only in clear mode, keepStencil only outside it.
    int instances = 0;
    // Clear mode gives 2 x 2 x 2 = 8 instances with keepStencil off, and outside it keepStencil
    // and writeDepth give 4 with both clear switches off, for 12 in total.
    for (unsigned i = 0; i < 32; ++i)
        instances += selectMaskingStage(i & 16, i & 8, i & 4, i & 2, i & 1) != nullptr;
    EXPECT_EQ(instances, 12);
    EXPECT_EQ(selectMaskingStage(true, true, true, true, false), nullptr);
    EXPECT_EQ(selectMaskingStage(false, true, false, true, false), nullptr);
}

TEST_F(PixelStages, DiscardMovesTheCursorsOnePixel)
{
    temvo::log::ge.level = 6;
    uint8_t color[8] = {}, depth[4] = {};
    for (uint32_t psm = 0; psm < 4; ++psm) {
        PixelShaderState pixel{};
        // Both buffers are reused for every format; each iteration starts its cursors from their
        // first bytes again.
        pixel.colorCursor = color;
        pixel.depthCursor = depth;
        EXPECT_FALSE(selectDiscardStage(psm)(pixel));
        // The discard stage rejects the pixel without writing either buffer. Formats 0 to 2 step
        // the colour cursor by 2 bytes and format 3 by 4; depth always steps by 2. Format 4 has no
        // stage, and each call logs one line.
        EXPECT_EQ(pixel.colorCursor - color, psm == 3 ? 4 : 2) << psm;
        EXPECT_EQ(pixel.depthCursor - depth, 2);
    }
    EXPECT_EQ(selectDiscardStage(4), nullptr);
    EXPECT_EQ(lines(6), std::vector<std::string>(4, "DiscardStage$ discarding"));
    EXPECT_TRUE(std::all_of(std::begin(color), std::end(color), [](uint8_t b) { return b == 0; }));
}

} // namespace
