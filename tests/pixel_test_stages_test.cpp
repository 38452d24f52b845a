// The alpha, colour, depth and stencil tests and the stencil operations on hand-filled records, in both forms:
// which pixels pass, what the 4-pixel draw mask becomes, and what a single pixel writes into the frame buffer.
#include "pixel_fixture.h"

#include "lle.ge.FrameBuffer.h"

using namespace lle::ge;

namespace {

using PixelTests = PixelTest;

// Lane draw masks: all writes every byte of the pixel, while stencilOnly keeps just the top byte,
// which the expectations below treat as the stencil byte that a failed stencil or stencil-path
// depth test still lets through.
constexpr uint32_t all = 0xFFFFFFFF, stencilOnly = 0xFF000000;

// The three draw lanes a test can meet: drawn, stencil byte only, nothing.
const uint32_t drawIn[] = {all, stencilOnly, 0};

// The single-pixel and 4-pixel alpha tests must agree on every case. Going by the table, functions
// 0 and 1 are never and absent, 2 and 3 are equal and not equal, and 4 to 7 are less, less or
// equal, greater and greater or equal. Each compares the masked alpha with the masked reference.
TEST_F(PixelTests, AlphaTest)
{
    struct Case {
        uint32_t function, ref, mask, alpha;
        bool pass;
    };
    // With mask 0 both sides mask to 0, so only the functions that accept equality pass. With mask
    // 0xF0, alpha 0x8F masks to 0x80, equal to 0x85 masked, while 0x95 masks to 0x90 and fails
    // equal.
    const Case cases[] = {
        {2, 0x80, 0x00, 0x37, true},  {5, 0x80, 0x00, 0x37, true},  {7, 0x80, 0x00, 0x37, true},
        {3, 0x80, 0x00, 0x37, false}, {4, 0x80, 0x00, 0x37, false}, {6, 0x80, 0x00, 0x37, false},
        {6, 0x80, 0xFF, 0xFF, true},  {6, 0x80, 0xFF, 0x80, false},  // 0x7F800000 against 0x40000000, unsigned
        {4, 0x80, 0xFF, 0x7F, true},  {4, 0x80, 0xFF, 0x80, false}, {5, 0x80, 0xFF, 0x80, true},
        {5, 0x80, 0xFF, 0x81, false}, {7, 0x80, 0xFF, 0x80, true},  {7, 0x80, 0xFF, 0x7F, false},
        {2, 0x85, 0xF0, 0x8F, true},  {2, 0x85, 0xF0, 0x95, false}, {3, 0x85, 0xF0, 0x7F, true},
        {3, 0xFF, 0xFF, 0xFF, false}, {0, 0x00, 0x00, 0x00, false}, {7, 0xFF, 0xFF, 0xFF, true},
    };
    command(CMD_ATE, 1);
    for (const Case& c : cases) {
        // ATEST packs the mask into bits 16-23, the reference into bits 8-15 and the function into
        // bits 0-7.
        command(CMD_ATEST, c.mask << 16 | c.ref << 8 | c.function);
        // Called after each ATEST change and before either form runs, so both forms are checked
        // against the same reference and mask.
        updateLaneReplicatedState();
        // Only the alpha byte varies between cases; the fixed low 24 bits show that colour plays
        // no part.
        const uint32_t cf = c.alpha << 24 | 0x00C0FFEE;
        PixelShaderState pixel = single({.Cf = cf});
        EXPECT_EQ(selectAlphaTestStage(c.function)(pixel), c.pass) << c.function << ' ' << c.alpha;
        std::vector<Pixel> lanes;
        // One lane for each draw state: fully drawn, stencil byte only, and already rejected.
        for (uint32_t draw : drawIn)
            lanes.push_back({.Cf = cf, .draw = draw});
        const std::vector<Pixel> result = runLanes(selectAlphaTestStage_4(c.function), lanes);
        // A passing lane keeps its mask exactly. A failing one drops to 0, stencil-only lanes
        // included, since an alpha failure leaves no stencil byte to write.
        for (size_t k = 0; k < lanes.size(); ++k)
            EXPECT_EQ(result[k].draw, c.pass ? lanes[k].draw : 0) << c.function << ' ' << c.alpha;
    }
    // Function 1 has no stage in either form, so callers receive null rather than a stage that
    // always passes.
    EXPECT_EQ(selectAlphaTestStage(1), nullptr);
    EXPECT_EQ(selectAlphaTestStage_4(1), nullptr);
}

TEST_F(PixelTests, AlphaTestTracesOnlyPasses)
{
    command(CMD_ATE, 1);
    // Mask 0xFF, reference 0x80, function 6 (greater): alpha 0x90 passes and 0x10 fails. The
    // function-0 calls fail for both alphas, so exactly one trace line is expected.
    command(CMD_ATEST, 0xFF8006);
    // Level 6 is the level at which the stage trace lines are captured.
    temvo::log::ge.level = 6;
    for (uint32_t alpha : {0x90u, 0x10u}) {
        PixelShaderState pixel = single({.Cf = alpha << 24 | 0x123456});
        selectAlphaTestStage(6)(pixel);
        selectAlphaTestStage(0)(pixel);
    }
    EXPECT_EQ(lines(6), std::vector<std::string>{"AlphaTestStage$ Cf=0x90123456 passed"});
}

// The colour test compares only the low 24 bits under CMSK. With reference 0x102030 and mask
// 0xF0F0F0, colour 0x102040 keeps its 0x40 against 0x30, so equal fails and not equal passes,
// while 0x1A2B3C masks to 0x102030 and passes equal.
TEST_F(PixelTests, ColourTest)
{
    struct Case {
        uint32_t function, ref, mask, color;
        bool pass;
    };
    const Case cases[] = {
        {2, 0x102030, 0xF0F0F0, 0xFF1F2F3F, true},  // the alpha byte never takes part
        {2, 0x102030, 0xF0F0F0, 0x00102040, false}, {3, 0x102030, 0xF0F0F0, 0x00102040, true},
        {3, 0x102030, 0xF0F0F0, 0x001A2B3C, false}, {2, 0x123456, 0x000000, 0x00ABCDEF, true},
        {3, 0x123456, 0x000000, 0x00ABCDEF, false}, {0, 0x000000, 0x000000, 0x00000000, false},
    };
    command(CMD_CTE, 1);
    for (const Case& c : cases) {
        // CTEST, CREF and CMSK arrive as separate words, and no lane-state refresh follows them
        // here.
        command(CMD_CTEST, c.function);
        command(CMD_CREF, c.ref);
        command(CMD_CMSK, c.mask);
        PixelShaderState pixel = single({.Cf = c.color});
        EXPECT_EQ(selectColorTestStage(c.function)(pixel), c.pass) << c.function << std::hex << ' ' << c.color;
        const std::vector<Pixel> result =
            runLanes(selectColorTestStage_4(c.function), {{.Cf = c.color, .draw = all}, {.Cf = c.color, .draw = 0}});
        EXPECT_EQ(result[0].draw, c.pass ? all : 0);
        EXPECT_EQ(result[1].draw, 0u);
    }
    EXPECT_EQ(selectColorTestStage(1), nullptr);
}

// Depth functions follow the same numbering as the alpha test, comparing z with the stored Zd. For
// example, 4 passes 0x0FFF against 0x1000 but fails when the two are equal.
TEST_F(PixelTests, DepthTest)
{
    struct Case {
        uint32_t function;
        uint16_t z, Zd;
        bool pass;
    };
    const Case cases[] = {
        {4, 0x1000, 0x1000, false}, {5, 0x1000, 0x1000, true}, {4, 0x0FFF, 0x1000, true},  {6, 0xFFFF, 0x0000, true},
        {6, 0x0000, 0xFFFF, false}, {7, 0x8000, 0x8000, true}, {7, 0x7FFF, 0x8000, false}, {2, 0xABCD, 0xABCD, true},
        {2, 0xABCD, 0xABCC, false}, {3, 0xABCD, 0xABCC, true}, {3, 0x0001, 0x0001, false}, {0, 0x1234, 0x1234, false},
        {5, 0xFFFF, 0x0000, false},
    };
    for (const Case& c : cases) {
        // Each case runs with and without the stencil variant, which changes what a failing lane
        // keeps and whether depthPass is written.
        for (bool stencil : {false, true}) {
            PixelShaderState pixel = single({.z = c.z, .Zd = c.Zd});
            EXPECT_EQ(selectDepthTestStage(c.function, stencil)(pixel), c.pass) << c.function << ' ' << stencil;
            std::vector<Pixel> lanes;
            for (uint32_t draw : drawIn)
                lanes.push_back({.z = c.z, .Zd = c.Zd, .draw = draw, .depthPass = 0x5A5A5A5A});
            const std::vector<Pixel> result = runLanes(selectDepthTestStage_4(c.function, stencil), lanes);
            for (size_t k = 0; k < lanes.size(); ++k) {
                // In the stencil variant a failed lane keeps its stencil byte, so a later stencil
                // operation can still store it. Without the stencil variant it keeps nothing.
                const uint32_t failed = stencil ? lanes[k].draw & stencilOnly : 0;
                EXPECT_EQ(result[k].draw, c.pass ? lanes[k].draw : failed) << c.function << ' ' << stencil;
                // Only the stencil variant writes depthPass, as all or 0. The plain variant leaves
                // the preset pattern in place.
                EXPECT_EQ(result[k].depthPass, stencil ? (c.pass ? all : 0) : 0x5A5A5A5Au);
            }
        }
    }
    // "Always" exists only in the stencil variant, where the test is off: everything passes.
    EXPECT_EQ(selectDepthTestStage(1, false), nullptr);
    EXPECT_EQ(selectDepthTestStage_4(1, false), nullptr);
    PixelShaderState pixel = single({.z = 1, .Zd = 0});
    EXPECT_TRUE(selectDepthTestStage(1, true)(pixel));
    // A lane that is already rejected keeps draw 0, yet depthPass is still set to all.
    const std::vector<Pixel> result = runLanes(selectDepthTestStage_4(1, true), {{.z = 1, .Zd = 0, .draw = 0}});
    EXPECT_EQ(result[0].draw, 0u);
    EXPECT_EQ(result[0].depthPass, all);
}

// Unlike the alpha test, depth tests trace failures as well, each with z and Zd printed as four
// hex digits.
TEST_F(PixelTests, DepthTestTracesEveryPixel)
{
    temvo::log::ge.level = 6;
    PixelShaderState pixel = single({.z = 0x0100, .Zd = 0x0200});
    selectDepthTestStage(4, false)(pixel);
    selectDepthTestStage(0, true)(pixel);
    selectDepthTestStage(1, true)(pixel);
    EXPECT_EQ(lines(6), (std::vector<std::string>{"DepthTestStage$ z=0x0100, Zd=0x0200 passed",
                                                  "DepthTestStage$ z=0x0100, Zd=0x0200 failed",
                                                  "DepthTestStage$ z=0x0100, Zd=0x0200 passed"}));
}

// The reference is compared with the destination stencil, the top byte of Cd, both under the mask.
// Function 4 passes reference 0x10 against stencil 0x20. With mask 0x0F, 0x35 and 0xA5 both become
// 5, so equal passes, while 0xA6 gives 6 and fails.
TEST_F(PixelTests, StencilTest)
{
    struct Case {
        uint32_t function, ref, mask, stencil;
        bool pass;
    };
    const Case cases[] = {
        {4, 0x10, 0xFF, 0x20, true},  {4, 0x10, 0xFF, 0x10, false}, {5, 0x10, 0xFF, 0x20, true},
        {5, 0x10, 0xFF, 0x10, true},  {5, 0x10, 0xFF, 0x0F, false}, {6, 0x80, 0xFF, 0x7F, true},
        {6, 0x80, 0xFF, 0x80, false}, {7, 0xFF, 0xFF, 0xFF, true},  {7, 0xFE, 0xFF, 0xFF, false},
        {2, 0x35, 0x0F, 0xA5, true},  {2, 0x35, 0x0F, 0xA6, false}, {3, 0x35, 0x0F, 0xA6, true},
        {2, 0x12, 0x00, 0x34, true},  {5, 0x12, 0x00, 0x34, true},  {7, 0x12, 0x00, 0x34, true},
        {3, 0x12, 0x00, 0x34, false}, {4, 0x12, 0x00, 0x34, false}, {6, 0x12, 0x00, 0x34, false},
        {0, 0x00, 0x00, 0x00, false}, {1, 0xFF, 0xFF, 0x00, true},
    };
    command(CMD_STE, 1);
    for (const Case& c : cases) {
        // Packed as in ATEST. Function 1 here is a real stage that passes, unlike the null of the
        // other tests.
        command(CMD_STEST, c.mask << 16 | c.ref << 8 | c.function);
        updateLaneReplicatedState();
        const uint32_t cd = c.stencil << 24 | 0x00654321;
        PixelShaderState pixel = single({.Cd = cd});  // sfail keep: nothing is written
        EXPECT_EQ(selectStencilTestStage(c.function)(pixel), c.pass) << c.function << ' ' << c.stencil;
        std::vector<Pixel> lanes;
        for (uint32_t draw : drawIn)
            lanes.push_back({.Cd = cd, .draw = draw, .stencilPass = 0x5A5A5A5A});
        const std::vector<Pixel> result = runLanes(selectStencilTestStage_4(c.function), lanes);
        for (size_t k = 0; k < lanes.size(); ++k) {
            // A failing lane keeps only its stencil byte, so the stencil-fail operation can still
            // write it.
            EXPECT_EQ(result[k].draw, c.pass ? lanes[k].draw : lanes[k].draw & stencilOnly) << c.function;
            // stencilPass is overwritten on every lane, even one whose draw was 0.
            EXPECT_EQ(result[k].stencilPass, c.pass ? all : 0) << c.function;
        }
    }
}

// The new stencil byte of every operation and format in both forms: through the depth-pass stage, which puts it
// into the alpha byte of Cf (fragment alpha 0xC3, reference 0x5A, mask 0).
TEST_F(PixelTests, StencilOperations)
{
    // As the write cases below name them, psm 3, 1, 2 and 0 are 8-8-8-8, 5-5-5-1, 4-4-4-4 and
    // 5-6-5. Operations 0 to 5 are keep, zero, replace, invert, increment and decrement; 6 and 7
    // leave the fragment alpha, here 0xC3.
    struct Case {
        uint32_t psm, operation, stencil, single, four;
    };
    const Case cases[] = {
        {3, 0, 0x37, 0x37, 0x37}, {3, 1, 0x37, 0x00, 0x00}, {3, 2, 0x37, 0x5A, 0x5A}, {3, 3, 0x37, 0xC8, 0xC8},
        {3, 4, 0x37, 0x38, 0x38}, {3, 4, 0xFF, 0xFF, 0xFF}, {3, 5, 0x37, 0x36, 0x36}, {3, 5, 0x00, 0x00, 0x00},
        {3, 6, 0x37, 0xC3, 0xC3}, {3, 7, 0x37, 0xC3, 0xC3}, {1, 4, 0x00, 0xFF, 0xFF}, {1, 5, 0xFF, 0x00, 0x00},
        {1, 3, 0xFF, 0x00, 0x00}, {0, 4, 0xFF, 0xFF, 0xFF}, {0, 5, 0x00, 0x00, 0x00}, {0, 4, 0x37, 0x37, 0x37},
        {0, 1, 0x37, 0x00, 0x00}, {2, 4, 0x33, 0x43, 0x43}, {2, 4, 0xEE, 0xFF, 0xFE},  // the same top nibble once
                                                                                       // stored
        {2, 4, 0xFF, 0xFF, 0xFF}, {2, 5, 0x33, 0x23, 0x23}, {2, 5, 0x11, 0x00, 0x01}, {2, 5, 0x00, 0x00, 0x00},
        {2, 2, 0x00, 0x5A, 0x5A},
    };
    // Function 0, reference 0x5A, mask 0.
    command(CMD_STEST, 0x005A00);
    for (const Case& c : cases) {
        command(CMD_FPF, c.psm);
        // The operation goes into bits 16-23, the depth-pass field of SOP.
        command(CMD_SOP, c.operation << 16);
        // Both pass masks are all, so the depth-pass operation applies. The colour bytes 0xABCDEF
        // must survive unchanged in both forms.
        const Pixel in{.Cf = 0xC3ABCDEF, .Cd = c.stencil << 24 | 0x00123456, .stencilPass = all, .depthPass = all};
        PixelShaderState pixel = single(in);
        EXPECT_TRUE(DepthTestZpassStage(pixel));
        EXPECT_EQ(pixel.Cf, c.single << 24 | 0x00ABCDEF) << c.psm << ' ' << c.operation << ' ' << c.stencil;
        const std::vector<Pixel> result = runLanes(selectStencilOperationZPass_4(c.operation), {in});
        EXPECT_EQ(result[0].Cf, c.four << 24 | 0x00ABCDEF) << c.psm << ' ' << c.operation << ' ' << c.stencil;
    }
}

// Lanes: stencil failed; stencil passed and depth failed; both passed; stencil failed with depth passed.
// Operation zero on fragment alpha 0xAA and destination stencil 0x55.
TEST_F(PixelTests, StencilOperationLanes)
{
    const std::vector<Pixel> lanes = {{.Cf = 0xAA000001, .Cd = 0x55000000, .stencilPass = 0, .depthPass = 0},
                                      {.Cf = 0xAA000002, .Cd = 0x55000000, .stencilPass = all, .depthPass = 0},
                                      {.Cf = 0xAA000003, .Cd = 0x55000000, .stencilPass = all, .depthPass = all},
                                      {.Cf = 0xAA000004, .Cd = 0x55000000, .stencilPass = 0, .depthPass = all}};
    // Checks that each lane's low 24 bits still hold its index plus one, then returns the alpha
    // bytes.
    auto alphas = [](const std::vector<Pixel>& pixels) {
        std::vector<uint32_t> bytes;
        for (size_t k = 0; k < pixels.size(); ++k) {
            EXPECT_EQ(pixels[k].Cf & 0xFFFFFF, k + 1) << "colour bytes stay";
            bytes.push_back(pixels[k].Cf >> 24);
        }
        return bytes;
    };
    using Bytes = std::vector<uint32_t>;
    // Stencil fail zeroes only lanes 0 and 3, whose stencilPass is 0.
    EXPECT_EQ(alphas(runLanes(selectStencilOperationSFail_4(1), lanes)), (Bytes{0, 0xAA, 0xAA, 0}));
    // Depth pass zeroes only lane 2, where both tests passed.
    EXPECT_EQ(alphas(runLanes(selectStencilOperationZPass_4(1), lanes)), (Bytes{0xAA, 0xAA, 0, 0xAA}));
    // Depth fail zeroes only lane 1, where stencil passed and depth failed.
    const std::vector<Pixel> zfail = runLanes(selectStencilOperationZFail_4(1), lanes);
    EXPECT_EQ(alphas(zfail), (Bytes{0xAA, 0, 0xAA, 0xAA}));
    // Lane 0 failed both tests yet gains depthPass, while lane 1 stays at 0.
    EXPECT_EQ(zfail[0].depthPass, all) << "stencil-failed lanes join depthPass";
    EXPECT_EQ(zfail[1].depthPass, 0u);
    EXPECT_EQ(zfail[3].depthPass, all);
    // Operations 6 and 7 leave Cf; the depth-fail stage still widens depthPass.
    for (uint32_t op : {6u, 7u}) {
        EXPECT_EQ(alphas(runLanes(selectStencilOperationSFail_4(op), lanes)), (Bytes{0xAA, 0xAA, 0xAA, 0xAA}));
        EXPECT_EQ(alphas(runLanes(selectStencilOperationZPass_4(op), lanes)), (Bytes{0xAA, 0xAA, 0xAA, 0xAA}));
        const std::vector<Pixel> kept = runLanes(selectStencilOperationZFail_4(op), lanes);
        EXPECT_EQ(alphas(kept), (Bytes{0xAA, 0xAA, 0xAA, 0xAA}));
        EXPECT_EQ(kept[0].depthPass, all);
    }
}

// A single pixel that fails the stencil or the stencil-path depth test has its new stencil written straight
// into the frame buffer at (x, y), merged under the pixel mask; an operation that cannot change the stencil
// writes nothing (the image keeps a value the record does not hold).
class StencilWrite : public PixelTests {
public:
    // The frame is 16 pixels wide and 8 rows high, with the sentinel placed at (3, 2).
    static constexpr uint32_t frameAddress = 0x04000000;
    static constexpr uint16_t x = 3, y = 2, width = 16;

    // Sets the pixel format and lays the frame buffer over the given address. Every texel is
    // cleared and the sentinel is placed at (x, y), so any write there shows.
    void frame(uint32_t psm, uint32_t sentinel)
    {
        command(CMD_FPF, psm);
        frameBuffer.setFrameBuffer(frameAddress, width, 8, width, int(psm));
        frameBuffer.copyFromMemory();
        frameBuffer.origin = frameBuffer.pixels;
        // Clears 4 bytes per pixel whatever the format, which also covers the 16-bit formats.
        std::memset(frameBuffer.pixels, 0, width * 8 * 4);
        frameBuffer.setTexel(x, y, sentinel);
    }
    void TearDown() override
    {
        // Reset before the base teardown, so the next test does not start from this frame buffer.
        frameBuffer.reset();
        PixelTests::TearDown();
    }
    static uint32_t stored() { return frameBuffer.getTexel(x, y); }
};

// Set pixel-mask bits protect. For example, mask 0x0F00FF00 with zero on stencil 0x77 keeps 0x07,
// and colour bytes are never written.
TEST_F(StencilWrite, StencilFailure)
{
    struct Case {
        uint32_t psm, operation, pixelMask, Cd, stored;
        const char* why;
    };
    const uint32_t sentinel = 0xDEADBEEF;
    const Case cases[] = {
        {3, 1, 0, 0x77654321, 0x00654321, "zero"},
        {3, 1, 0xFF000000, 0x77654321, 0x77654321, "the mask protects every stencil bit: the destination again"},
        {3, 1, 0x0F00FF00, 0x77654321, 0x07654321, "only unprotected stencil bits change; colour bytes never"},
        {3, 2, 0, 0x77654321, 0x5A654321, "replace with the whole reference byte, the stencil mask 0"},
        {3, 3, 0, 0x77654321, 0x88654321, "invert"},
        {3, 4, 0, 0x77654321, 0x78654321, "increment"},
        {3, 4, 0, 0xFF654321, sentinel, "increment of 0xFF writes nothing"},
        {3, 5, 0, 0x00654321, sentinel, "decrement of 0 writes nothing"},
        {3, 0, 0, 0x77654321, sentinel, "keep writes nothing"},
        {3, 6, 0, 0x77654321, sentinel, "6 writes nothing"},
        {3, 7, 0, 0x77654321, sentinel, "7 writes nothing"},
        {1, 4, 0, 0x00FFFFFF, 0xFFFF, "5-5-5-1 increment sets the bit"},
        {1, 5, 0, 0xFFFFFFFF, 0x7FFF, "5-5-5-1 decrement clears it"},
        {2, 5, 0, 0x33FFFFFF, 0x2FFF, "4-4-4-4 decrement by 0x10"},
        {0, 1, 0, 0x77FF0000, 0xF800, "5-6-5 writes the colour back"},
    };
    command(CMD_STE, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // For 16-bit formats the sentinel and the expected value are cut to the low 16 bits.
        frame(c.psm, c.psm == 3 ? sentinel : sentinel & 0xFFFF);
        command(CMD_STEST, 0x005A00);  // never, reference 0x5A, mask 0
        // The operation goes into bits 0-7, the stencil-fail field.
        command(CMD_SOP, c.operation);
        // PMSK1 takes the low 24 mask bits and PMSK2 the top byte.
        command(CMD_PMSK1, c.pixelMask & 0xFFFFFF);
        command(CMD_PMSK2, c.pixelMask >> 24);
        // The pixel sits at (x, y), so a write lands on the sentinel texel.
        PixelShaderState pixel = single({.Cd = c.Cd}, x, y);
        // Function 0 always fails, so the stencil-fail operation runs.
        EXPECT_FALSE(selectStencilTestStage(0)(pixel));
        EXPECT_EQ(stored(), c.psm == 3 ? c.stored : c.stored & 0xFFFF);
    }
}

TEST_F(StencilWrite, DepthFailure)
{
    command(CMD_STE, 1);
    // zfail keep: nothing written, the pixel rejected.
    frame(3, 0xDEADBEEF);
    command(CMD_SOP, 0x000000);
    PixelShaderState pixel = single({.Cd = 0x77654321, .z = 5, .Zd = 4}, x, y);
    // Function 4 (less) fails because z 5 is not below Zd 4.
    EXPECT_FALSE(selectDepthTestStage(4, true)(pixel));
    EXPECT_EQ(stored(), 0xDEADBEEFu);
    // zfail zero with the pixel mask 0x0F000000: the colour unchanged, stencil = old AND 0x0F.
    command(CMD_SOP, 0x000100);
    command(CMD_PMSK2, 0x0F);
    pixel = single({.Cd = 0x77654321, .z = 5, .Zd = 4}, x, y);
    EXPECT_FALSE(selectDepthTestStage(4, true)(pixel));
    // 0x77 masked by the protected 0x0F gives 0x07; the colour bytes come from Cd.
    EXPECT_EQ(stored(), 0x07654321u);
    // Without the stencil switch a depth failure writes nothing.
    frame(3, 0xDEADBEEF);
    pixel = single({.Cd = 0x77654321, .z = 5, .Zd = 4}, x, y);
    EXPECT_FALSE(selectDepthTestStage(4, false)(pixel));
    EXPECT_EQ(stored(), 0xDEADBEEFu);
}

} // namespace
