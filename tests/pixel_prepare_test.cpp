// The preparations, driven from command words: the exact stage lists, their runners and pipelines, and the
// level-5 lines that announce them.
#include <algorithm>
#include <functional>

#include "pixel_fixture.h"

using namespace lle::ge;

namespace {

// One expected entry: the stage (null where the selector has no instance yet: it takes no slot) and the line
// logged with it, "#S" standing for its slot.
struct Step {
    // Stages of both lists are compared as untyped pointers, so one Step type serves Stage and
    // Stage_4 entries; null marks a log line that takes no slot.
    const void* stage;
    // The expected log line, empty when the stage logs nothing.
    std::string line;
};
template <typename S>
Step step(S stage, std::string line = {})
{
    // Any function pointer type is accepted and cast to const void*, so selectors returning either
    // stage type fit in one vector.
    return {reinterpret_cast<const void*>(stage), std::move(line)};
}
// A log line that comes with no stage, such as the 4-pixel depth range check, which is a pipeline
// switch rather than a listed stage.
Step line(std::string text) { return {nullptr, std::move(text)}; }

// The switches in the order selectProcess_4 takes them, so a row's braced list maps onto its
// arguments one to one.
struct Pipeline {
    bool loadCd, loadZd, depthRange, keepStencil, colorMask, writeZ, maskedDraw;
};

class PixelPrepare : public PixelTest {
public:
    // Puts the steps' slots into their lines; returns the count of stages from the first slot on.
    static uint64_t place(std::vector<Step>& steps, uint64_t first, std::vector<const void*>& list)
    {
        uint64_t n = first;
        for (Step& s : steps) {
            // Replaces only the S and keeps the #, so the text reads like "stage#2".
            if (const auto at = s.line.find("#S"); at != std::string::npos)
                s.line.replace(at + 1, 1, std::to_string(n));
            if (s.stage) {
                list.push_back(s.stage);
                ++n;
            }
        }
        return n - first;
    }
    // Lines in step order, skipping steps that log nothing; this is the order the preparations
    // must log them in.
    static std::vector<std::string> texts(const std::vector<Step>& steps)
    {
        std::vector<std::string> result;
        for (const Step& s : steps)
            if (!s.line.empty())
                result.push_back(s.line);
        return result;
    }

    void expectList(std::vector<Step> steps)
    {
        std::vector<const void*> list;
        // The single-pixel list starts at slot 0.
        const uint64_t n = place(steps, 0, list);
        for (uint64_t i = 0; i < n; ++i)
            EXPECT_EQ(reinterpret_cast<const void*>(pixelShader.stages[i]), list[i]) << "slot " << i;
        // Right after the last stage comes the discard stage for the frame-buffer format, and the
        // runner is chosen by the stage count alone.
        EXPECT_EQ(pixelShader.stages[n], selectDiscardStage(frame_buffer.psm));
        EXPECT_EQ(pixelShader.stageRunner, selectProcessStages(n));
        std::vector<std::string> expected = texts(steps);
        // The preparations end every list with this summary line, so even a list whose stages log
        // nothing yields one line.
        expected.push_back(format("Prepared PixelShader for %d stages", int(n)));
        EXPECT_EQ(lines(5), expected);
    }

    void expectList_4(std::vector<Step> steps, Pipeline p)
    {
        std::vector<const void*> list;
        // The 4-pixel list starts at slot 1 because slot 0 holds the runner for n stages.
        const uint64_t n = place(steps, 1, list);
        EXPECT_EQ(pixelShader.stages_4[0], selectProcessStages_4(n));
        for (uint64_t i = 0; i < n; ++i)
            EXPECT_EQ(reinterpret_cast<const void*>(pixelShader.stages_4[i + 1]), list[i]) << "slot " << i + 1;
        // The pipeline is compared only when selectProcess_4 has an instance for this combination
        // of switches; otherwise only the list and the lines are checked.
        if (const Stage_4 pipeline = selectProcess_4(frame_buffer.psm, p.loadCd, p.loadZd, p.depthRange, p.keepStencil,
                                                     p.colorMask, p.writeZ, p.maskedDraw)) {
            EXPECT_EQ(pixelShader.pipeline_4, pipeline);
        }
        std::vector<std::string> expected = texts(steps);
        expected.push_back(format("Prepared PixelShader_4 for %d stages", int(n)));
        EXPECT_EQ(lines(5), expected);
    }

    // Depends on frame_buffer.psm, which resetState sets through CMD_FPF 3 and a row may change.
    Stage load() const { return selectColorAndDepthLoadStage(frame_buffer.psm); }
    Stage store() const { return selectColorAndDepthStoreStage(frame_buffer.psm); }
    // The stage every untextured list carries, with the arguments the preparations pass when no
    // texture is bound.
    static Stage noTexture() { return selectTextureFunctionStage(false, 3, false, false, false, false); }
    static Stage_4 noTexture_4() { return selectTextureFunctionStage_4(false, 3, false, false, false, false); }

    // A texture, the secondary colour, fog reaching the primitive, colour test, alpha test (not discardable),
    // source-alpha blending (not discardable), stencil, depth test with writes, dithering, a logical operation
    // and a partial depth range.
    void everyFeature(uint32_t textureFunction, uint32_t colorTest)
    {
        texture = &texel;
        command(CMD_TFUNC, textureFunction);
        command(CMD_LTE, 1), command(CMD_LMODE, 1);
        command(CMD_FGE, 1), command(CMD_FOG1, 0x3F8000), command(CMD_FOG2, 0x3F8000);
        // A decoded depth minimum below zero, together with the fog words, matches the
        // single-pixel row in which the fog stage appears.
        decoded_Zv_min[0] = -0.25f;
        command(CMD_CTE, 1), command(CMD_CTEST, colorTest);
        // Function 6, reference 0x10 and the full mask, logged as ref=0x10000000, mask=0xFF000000.
        command(CMD_ATE, 1), command(CMD_ATEST, 0xFF1006);
        command(CMD_ABE, 1), command(CMD_BLEND, 0x032);
        // Vertex alphas down to 0.5 keep both the alpha test and the blending from being
        // discarded.
        vertexAlpha(0.5f, 1.0f);
        // Stencil function 4 with mask 0xFF and reference 0. SOP 0x050403 gives sfail=3, zfail=4,
        // zpass=5 in the 4-pixel lines.
        command(CMD_STE, 1), command(CMD_STEST, 0xFF0004), command(CMD_SOP, 0x050403);
        command(CMD_ZTE, 1), command(CMD_ZTEST, 5);
        command(CMD_DTE, 1), command(CMD_LOE, 1), command(CMD_LOP, 5);
        // MINZ 100 is 0x0064 and the vertex depths 50 to 90 lie below it, so a depth range check
        // is needed.
        command(CMD_MINZ, 100), bounds(50.0f, 90.0f);
        // Only the lines Prepare writes are compared.
        captured().clear();
    }

    Texture texel{4, 4, 2, 2, 0, 0, 1};  // a bound texture when a case points lle::ge::texture at it
};

// ---- single pixel ----

struct ListCase {
    const char* name;
    std::function<void(PixelPrepare&)> state;
    std::function<std::vector<Step>(PixelPrepare&)> steps;
};

TEST_F(PixelPrepare, SinglePixelLists)
{
    // The masking stage a default list ends with, shared by the single-pixel rows that keep the
    // stencil.
    const Stage keepStencilMask = selectMaskingStage(false, false, false, true, false);
    const ListCase cases[] = {
        {"default", [](PixelPrepare&) {},
         [&](PixelPrepare& t) {
             // Four stages, none of which logs, so the only expected line is the summary for 4
             // stages.
             return std::vector{step(t.load()), step(noTexture()), step(keepStencilMask), step(t.store())};
         }},
        {"depth test always without stencil installs nothing",
         [](PixelPrepare& t) { t.command(CMD_ZTE, 1), t.command(CMD_ZTEST, 1); },
         [&](PixelPrepare& t) {
             // An always-passing depth test adds no stage and no line; only the masking stage's
             // last argument changes.
             return std::vector{step(t.load()), step(noTexture()),
                                step(selectMaskingStage(false, false, false, true, true)), step(t.store())};
         }},
        {"depth test less, writes masked",
         [](PixelPrepare& t) { t.command(CMD_ZTE, 1), t.command(CMD_ZTEST, 4), t.command(CMD_ZMSK, 1); },
         [&](PixelPrepare& t) {
             // Function 4 with writes masked: the depth test stage is selected with false and logs
             // its function, and the masking stage stays the default one.
             return std::vector{step(t.load()),
                                step(selectDepthTestStage(4, false), "Adding depth test stage#S function=4"),
                                step(noTexture()), step(keepStencilMask), step(t.store())};
         }},
        {"depth test always with stencil, no depth write and no pixel mask: no masking stage",
         [](PixelPrepare& t) {
             // With stencil on, the depth test stage is installed even for function 1, with the
             // zpass stage behind it, and the masking stage is left out.
             t.command(CMD_ZTE, 1), t.command(CMD_ZTEST, 1), t.command(CMD_ZMSK, 1), t.command(CMD_STE, 1);
         },
         [&](PixelPrepare& t) {
             return std::vector{step(t.load()),
                                step(noTexture()),
                                step(selectStencilTestStage(0),
                                     "Adding stencil test stage#S function=0, ref=0x00000000, mask=0x00000000"),
                                step(selectDepthTestStage(1, true), "Adding depth test stage#S function=1"),
                                step(DepthTestZpassStage),
                                step(t.store())};
         }},
        {"stencil with the depth test off logs the stored function",
         [](PixelPrepare& t) { t.command(CMD_ZTEST, 6), t.command(CMD_STE, 1), t.command(CMD_STEST, 0xFF8003); },
         [&](PixelPrepare& t) {
             // STEST 0xFF8003 is function 3, reference 0x80 and mask 0xFF, logged in the alpha
             // byte. With the depth test off, the stage is selected for function 1 while the line
             // shows the stored function 6.
             return std::vector{step(t.load()),
                                step(noTexture()),
                                step(selectStencilTestStage(3),
                                     "Adding stencil test stage#S function=3, ref=0x80000000, mask=0xFF000000"),
                                step(selectDepthTestStage(1, true), "Adding depth test stage#S function=6"),
                                step(DepthTestZpassStage),
                                step(t.store())};
         }},
        {"pixel mask with the stencil test on",
         [](PixelPrepare& t) { t.command(CMD_STE, 1), t.command(CMD_PMSK1, 0xFF); },
         [&](PixelPrepare& t) {
             // The pixel mask brings back a masking stage, every flag false, after the zpass
             // stage. The depth line shows function 0, the value resetState stored.
             return std::vector{step(t.load()),
                                step(noTexture()),
                                step(selectStencilTestStage(0),
                                     "Adding stencil test stage#S function=0, ref=0x00000000, mask=0x00000000"),
                                step(selectDepthTestStage(1, true), "Adding depth test stage#S function=0"),
                                step(DepthTestZpassStage),
                                step(selectMaskingStage(false, false, false, false, false)),
                                step(t.store())};
         }},
        {"partial depth range left by the vertices",
         [](PixelPrepare& t) { t.command(CMD_MINZ, 100), bounds(50.0f, 90.0f); },
         [&](PixelPrepare& t) {
             // Vertex depths 50 to 90 fall below MINZ 100, so the range [0x0064-0xFFFF] is
             // checked. The stage takes slot 1, between load and no-texture.
             return std::vector{step(t.load()),
                                step(DepthRangeStage, "Adding depth range test stage#S [0x0064-0xFFFF]"),
                                step(noTexture()), step(keepStencilMask), step(t.store())};
         }},
        {"partial depth range holding the vertices",
         [](PixelPrepare& t) { t.command(CMD_MINZ, 100), t.command(CMD_MAXZ, 300), bounds(200.0f, 300.0f); },
         [&](PixelPrepare& t) {
             // Depths 200 to 300 lie inside [100, 300], so no check is added.
             return std::vector{step(t.load()), step(noTexture()), step(keepStencilMask), step(t.store())};
         }},
        {"a NaN depth counts as outside",
         [](PixelPrepare& t) { t.command(CMD_MAXZ, 300), bounds(__builtin_nanf(""), 200.0f); },
         [&](PixelPrepare& t) {
             // A NaN lower bound counts as outside, so the check is installed; 0x012C is MAXZ 300.
             return std::vector{step(t.load()),
                                step(DepthRangeStage, "Adding depth range test stage#S [0x0000-0x012C]"),
                                step(noTexture()), step(keepStencilMask), step(t.store())};
         }},
        {"full depth range whatever the depths", [](PixelPrepare&) { bounds(-5.0f, 70000.0f); },
         [&](PixelPrepare& t) {
             // With the reset range [0, 0xFFFF] no check is added, even for depths beyond 16 bits.
             return std::vector{step(t.load()), step(noTexture()), step(keepStencilMask), step(t.store())};
         }},
        {"through mode: no depth range, no secondary colour, no fog",
         [](PixelPrepare& t) {
             // Bit 23 of VTYPE selects through mode, which leaves out the depth range check, the
             // secondary colour and fog despite the commands that would add them.
             t.command(CMD_VTYPE, 1 << 23), t.command(CMD_MINZ, 100), bounds(50.0f, 90.0f);
             t.command(CMD_LTE, 1), t.command(CMD_LMODE, 1), t.command(CMD_FGE, 1);
         },
         [&](PixelPrepare& t) {
             return std::vector{step(t.load()), step(noTexture()), step(keepStencilMask), step(t.store())};
         }},
        {"fog factor 1.0 at the extreme depth fogs nothing",
         [](PixelPrepare& t) { t.command(CMD_FGE, 1), t.command(CMD_FOG1, 0x400000), t.command(CMD_FOG2, 0x3F0000); },
         [&](PixelPrepare& t) {
             return std::vector{step(t.load()), step(noTexture()), step(keepStencilMask), step(t.store())};
         }},
        {"fog factor below 1.0",
         [](PixelPrepare& t) {
             t.command(CMD_FGE, 1), t.command(CMD_FOG1, 0x3F8000), t.command(CMD_FOG2, 0x3F8000),
                 t.command(CMD_FC, 0x123456);
             // The fog stage sits after the no-texture stage and logs its colour from CMD_FC
             // 0x123456.
             decoded_Zv_min[0] = -0.25f;
         },
         [&](PixelPrepare& t) {
             return std::vector{step(t.load()), step(noTexture()),
                                step(FogStage, "Adding fog stage end=1.000000, scale=1.000000, color=0x123456"),
                                step(keepStencilMask), step(t.store())};
         }},
        {"colour test function 1 installs nothing, 3 does",
         [](PixelPrepare& t) { t.command(CMD_CTE, 1), t.command(CMD_CTEST, 3); },
         [&](PixelPrepare& t) {
             // Colour test function 3 adds a stage that logs its function.
             return std::vector{step(t.load()), step(noTexture()),
                                step(selectColorTestStage(3), "Adding color test stage#S function=3"),
                                step(keepStencilMask), step(t.store())};
         }},
        {"doubling without a texture, and the secondary colour",
         [](PixelPrepare& t) { t.command(CMD_TFUNC, 0x10000), t.command(CMD_LTE, 1), t.command(CMD_LMODE, 1); },
         [&](PixelPrepare& t) {
             // Bit 16 of TFUNC, doubling, still adds a colour stage without a texture; it is
             // selected as (true, true) with the secondary colour from LTE and LMODE.
             return std::vector{step(t.load()), step(noTexture()), step(selectColorStage(true, true)),
                                step(keepStencilMask), step(t.store())};
         }},
        {"texture function 6 is add",
         [](PixelPrepare& t) {
             texture = &t.texel;
             // TFUNC 0x106 is function 6 with bit 8 set, logged as alphaIsUsed=1. The stage is
             // selected with 4, and TWRAP 0x0101 is logged as wrap=0x101.
             t.command(CMD_TFUNC, 0x106), t.command(CMD_TWRAP, 0x0101), t.command(CMD_TFILTER, 1);
         },
         [&](PixelPrepare& t) {
             return std::vector{step(t.load()),
                                step(selectTextureFunctionStage(true, 4, true, false, false, false),
                                     "Adding texture function stage#S function=6, alphaIsUsed=1, wrap=0x101"),
                                step(keepStencilMask), step(t.store())};
         }},
        {"blending min", [](PixelPrepare& t) { t.command(CMD_ABE, 1), t.command(CMD_BLEND, 0x323); },
         [&](PixelPrepare& t) {
             // BLEND 0x323 reads as equation 3 from the high digit, blendS 3 from the low digit
             // and blendD 2 from the middle one.
             return std::vector{
                 step(t.load()), step(noTexture()),
                 step(selectAlphaBlendingStage(3), "Adding alpha blending stage#S equation=3, blendS=3, blendD=2"),
                 step(keepStencilMask), step(t.store())};
         }},
        {"blending equation 6 installs nothing",
         [](PixelPrepare& t) { t.command(CMD_ABE, 1), t.command(CMD_BLEND, 0x632); },
         [&](PixelPrepare& t) {
             // Equation 6 adds no blending stage, leaving the default four-stage list.
             return std::vector{step(t.load()), step(noTexture()), step(keepStencilMask), step(t.store())};
         }},
        {"logical operation copy installs nothing",
         [](PixelPrepare& t) { t.command(CMD_LOE, 1), t.command(CMD_LOP, 3); },
         [&](PixelPrepare& t) {
             // Logical operation 3, copy, adds no stage.
             return std::vector{step(t.load()), step(noTexture()), step(keepStencilMask), step(t.store())};
         }},
        {"clear mode: doubling, then the clear-mode masking",
         [](PixelPrepare& t) {
             // CMODE 0x501 turns clear mode on. None of the depth, stencil, alpha, dithering,
             // logical, fog, blending or depth range settings that follow adds its stage.
             t.command(CMD_CMODE, 0x501), t.command(CMD_TFUNC, 0x10000), t.command(CMD_ZTE, 1), t.command(CMD_ZTEST, 4);
             t.command(CMD_STE, 1), t.command(CMD_ATE, 1), t.command(CMD_ATEST, 0xFF0006), t.command(CMD_DTE, 1);
             t.command(CMD_LOE, 1), t.command(CMD_LOP, 5), t.command(CMD_FGE, 1), t.command(CMD_ABE, 1);
             t.command(CMD_MINZ, 100), bounds(50.0f, 90.0f);
             t.command(CMD_LTE, 1), t.command(CMD_LMODE, 1);
         },
         [&](PixelPrepare& t) {
             // Clear mode keeps only the colour stage and its own masking stage. The colour stage
             // is selected with doubling but without the secondary colour, though LTE and LMODE
             // are set.
             return std::vector{step(t.load()), step(noTexture()), step(selectColorStage(true, false)),
                                step(selectMaskingStage(true, true, false, false, true)), step(t.store())};
         }},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from the reset state, and its log is cleared after its commands, so only
        // Prepare's lines remain.
        resetState();
        c.state(*this);
        captured().clear();
        pixelShader.Prepare();
        expectList(c.steps(*this));
    }
}

// Every feature at once: fifteen stages and the discard stage fill the list.
TEST_F(PixelPrepare, SinglePixelLongestList)
{
    // Texture function 0 with the alpha bit set, and colour test function 2.
    everyFeature(0x100, 2);
    pixelShader.Prepare();
    // Slots 0 to 14 hold the stages and slot 15 the discard stage. Blending is the fixed
    // blendAdd23 stage rather than a selector's pick.
    expectList({
        step(load()),
        step(DepthRangeStage, "Adding depth range test stage#S [0x0064-0xFFFF]"),
        step(selectTextureFunctionStage(true, 0, true, true, true, true),
             "Adding texture function stage#S function=0, alphaIsUsed=1, wrap=0x000"),
        step(selectColorStage(false, true)),
        step(FogStage, "Adding fog stage end=1.000000, scale=1.000000, color=0x000000"),
        step(selectColorTestStage(2), "Adding color test stage#S function=2"),
        step(selectAlphaTestStage(6), "Adding alpha test stage#S function=6, ref=0x10000000, mask=0xFF000000"),
        step(blendAdd23, "Adding alpha blending stage#S equation=0, blendS=2, blendD=3"),
        step(selectStencilTestStage(4), "Adding stencil test stage#S function=4, ref=0x00000000, mask=0xFF000000"),
        step(selectDepthTestStage(5, true), "Adding depth test stage#S function=5"),
        step(DepthTestZpassStage),
        step(DitheringStage),
        step(selectLogicalOperationStage(5), "Adding logical operation stage#S function=5"),
        step(selectMaskingStage(false, false, false, false, true)),
        step(store()),
    });
}

// ---- four pixels ----

struct ListCase_4 {
    const char* name;
    // The primitive code handed to Prepare_4; the rows show it deciding whether a stage or the
    // rasterizer tests depth.
    uint32_t prim;
    std::function<void(PixelPrepare&)> state;
    std::function<std::vector<Step>(PixelPrepare&)> steps;
    // Expected pipeline switches, compared only where selectProcess_4 has an instance.
    Pipeline pipeline;
};

TEST_F(PixelPrepare, FourPixelLists)
{
    // Every untextured 4-pixel list begins with this stage, which logs its own line, unlike in
    // single-pixel lists.
    const Step noTex = step(noTexture_4(), "Adding no-texture stage#S");
    const ListCase_4 cases[] = {
        {"default triangle",
         3,
         [](PixelPrepare&) {},
         [&](PixelPrepare&) { return std::vector{noTex}; },
         {false, false, false, true, false, false, false}},
        {"depth test on a triangle: the rasterizer tests",
         4,
         [](PixelPrepare& t) { t.command(CMD_ZTE, 1), t.command(CMD_ZTEST, 4); },
         [&](PixelPrepare&) { return std::vector{noTex}; },
         {false, false, false, true, true, true, false}},
        {"depth test on rectangles",
         6,
         [](PixelPrepare& t) { t.command(CMD_ZTE, 1), t.command(CMD_ZTEST, 4); },
         [&](PixelPrepare&) {
             // On rectangles (code 6) the list carries the depth test itself, and the pipeline
             // loads the destination depth and draws under a mask; on code 4 no depth stage is
             // listed.
             return std::vector{noTex, step(selectDepthTestStage_4(4, false), "Adding depth test stage#S function=4")};
         },
         {false, true, false, true, true, true, true}},
        {"depth test always on rectangles, writes masked",
         6,
         [](PixelPrepare& t) { t.command(CMD_ZTE, 1), t.command(CMD_ZTEST, 1), t.command(CMD_ZMSK, 1); },
         [&](PixelPrepare&) { return std::vector{noTex}; },
         {false, false, false, true, false, false, false}},
        {"stencil never: no zfail or zpass",
         3,
         [](PixelPrepare& t) {
             // STEST 0x7F4000 is function 0 with stencil 0x40 and mask 0x7F. SOP 0x020103 gives
             // sfail 3, zfail 1 and zpass 2, and under function 0 only the sfail operation is
             // installed.
             t.command(CMD_STE, 1), t.command(CMD_STEST, 0x7F4000), t.command(CMD_SOP, 0x020103), t.command(CMD_ZTE, 1),
                 t.command(CMD_ZTEST, 4), t.command(CMD_ZMSK, 1);
         },
         [&](PixelPrepare&) {
             return std::vector{
                 noTex,
                 step(selectStencilTestStage_4(0), "Adding stencil test stage#S function=0, stencil=0x40000000, "
                                                   "mask=0x7F000000, sfail=3, zfail=1, zpass=2"),
                 step(selectDepthTestStage_4(4, true), "Adding depth test stage#S function=4"),
                 step(selectStencilOperationSFail_4(3), "Adding stencil operation sfail stage#S sfail=3")};
         },
         {true, true, false, false, false, false, true}},
        {"stencil always: no sfail; depth test on",
         6,
         [](PixelPrepare& t) {
             // Function 1 adds no sfail stage. SOP 0x050406 gives zfail 4 and zpass 5, both
             // installed after the depth test.
             t.command(CMD_STE, 1), t.command(CMD_STEST, 1), t.command(CMD_SOP, 0x050406), t.command(CMD_ZTE, 1),
                 t.command(CMD_ZTEST, 7);
         },
         [&](PixelPrepare&) {
             return std::vector{
                 noTex,
                 step(selectStencilTestStage_4(1), "Adding stencil test stage#S function=1, stencil=0x00000000, "
                                                   "mask=0x00000000, sfail=6, zfail=4, zpass=5"),
                 step(selectDepthTestStage_4(7, true), "Adding depth test stage#S function=7"),
                 step(selectStencilOperationZFail_4(4), "Adding stencil operation zfail stage#S zfail=4"),
                 step(selectStencilOperationZPass_4(5), "Adding stencil operation zpass stage#S zpass=5")};
         },
         {true, true, false, false, true, true, true}},
        {"stencil with the depth test off: no zfail, zpass",
         5,
         [](PixelPrepare& t) {
             // The depth test is off: its stage is selected with function 1 while the line shows
             // the stored function 4, and no zfail stage is installed.
             t.command(CMD_STE, 1), t.command(CMD_STEST, 2), t.command(CMD_SOP, 0x070001), t.command(CMD_ZTEST, 4);
         },
         [&](PixelPrepare&) {
             return std::vector{
                 noTex,
                 step(selectStencilTestStage_4(2), "Adding stencil test stage#S function=2, stencil=0x00000000, "
                                                   "mask=0x00000000, sfail=1, zfail=0, zpass=7"),
                 step(selectDepthTestStage_4(1, true), "Adding depth test stage#S function=4"),
                 step(selectStencilOperationSFail_4(1), "Adding stencil operation sfail stage#S sfail=1"),
                 step(selectStencilOperationZPass_4(7), "Adding stencil operation zpass stage#S zpass=7")};
         },
         {true, true, false, false, false, false, true}},
        {"stencil with the depth test never: no zpass",
         3,
         [](PixelPrepare& t) {
             // Depth function 0 leaves the zpass stage out and keeps sfail and zfail.
             t.command(CMD_STE, 1), t.command(CMD_STEST, 2), t.command(CMD_ZTE, 1), t.command(CMD_ZTEST, 0);
         },
         [&](PixelPrepare&) {
             return std::vector{
                 noTex,
                 step(selectStencilTestStage_4(2), "Adding stencil test stage#S function=2, stencil=0x00000000, "
                                                   "mask=0x00000000, sfail=0, zfail=0, zpass=0"),
                 step(selectDepthTestStage_4(0, true), "Adding depth test stage#S function=0"),
                 step(selectStencilOperationSFail_4(0), "Adding stencil operation sfail stage#S sfail=0"),
                 step(selectStencilOperationZFail_4(0), "Adding stencil operation zfail stage#S zfail=0")};
         },
         {true, true, false, false, true, true, true}},
        {"blending equation 7: no stage, the destination still loaded",
         3,
         [](PixelPrepare& t) { t.command(CMD_ABE, 1), t.command(CMD_BLEND, 0x732); },
         [&](PixelPrepare&) { return std::vector{noTex}; },
         {true, false, false, true, false, false, false}},
        {"blending factors 12 and 15 act as fixed colours",
         3,
         [](PixelPrepare& t) {
             // BLEND 0x1FC is equation 1, blendS 12 and blendD 15. The stage is selected with 10
             // for both factors, and the line shows FIXA and FIXB.
             t.command(CMD_ABE, 1), t.command(CMD_BLEND, 0x1FC), t.command(CMD_FIXA, 0x123456),
                 t.command(CMD_FIXB, 0xABCDEF);
         },
         [&](PixelPrepare&) {
             return std::vector{
                 noTex,
                 step(selectAlphaBlendingStage_4(1, 10, 10),
                      "Adding alpha blending stage#S equation=1, blendS=12, blendD=15, fixa=0x123456, fixb=0xABCDEF")};
         },
         {true, false, false, true, false, false, false}},
        {"blending max ignores the factors",
         6,
         [](PixelPrepare& t) { t.command(CMD_ABE, 1), t.command(CMD_BLEND, 0x476); },
         [&](PixelPrepare&) {
             // BLEND 0x476 is equation 4 with factors 6 and 7, and the stage is selected with 0
             // for both factors.
             return std::vector{
                 noTex,
                 step(selectAlphaBlendingStage_4(4, 0, 0),
                      "Adding alpha blending stage#S equation=4, blendS=6, blendD=7, fixa=0x000000, fixb=0x000000")};
         },
         {true, false, false, true, false, false, false}},
        {"doubling without a texture, with the secondary colour",
         3,
         [](PixelPrepare& t) { t.command(CMD_TFUNC, 0x10000), t.command(CMD_LTE, 1), t.command(CMD_LMODE, 1); },
         [&](PixelPrepare&) {
             // The line reports colorDoubled=1 from the TFUNC word, while the stage is selected
             // with false as its first argument; doubling alone, in the next row, adds nothing.
             return std::vector{
                 noTex, step(selectColorStage_4(false, true), "Adding color stage#S colorDoubled=1, secondaryLight=1")};
         },
         {false, false, false, true, false, false, false}},
        {"doubling without a texture alone installs nothing",
         3,
         [](PixelPrepare& t) { t.command(CMD_TFUNC, 0x10000); },
         [&](PixelPrepare&) { return std::vector{noTex}; },
         {false, false, false, true, false, false, false}},
        {"doubling with a texture",
         3,
         [](PixelPrepare& t) { texture = &t.texel, t.command(CMD_TFUNC, 0x10003), t.command(CMD_TWRAP, 0x100); },
         [&](PixelPrepare&) {
             // With a texture bound, TFUNC 0x10003 gives function 3 with doubling and without the
             // alpha bit. The colour stage follows with doubling on and no secondary colour.
             return std::vector{
                 step(selectTextureFunctionStage_4(true, 3, false, true, false, true),
                      "Adding texture function stage#S function=3, alphaIsUsed=0, wrap=0x100"),
                 step(selectColorStage_4(true, false), "Adding color stage#S colorDoubled=1, secondaryLight=0")};
         },
         {false, false, false, true, false, false, false}},
        {"pixel mask: colour mask and destination",
         3,
         [](PixelPrepare& t) { t.command(CMD_PMSK2, 0x0F); },
         [&](PixelPrepare&) { return std::vector{noTex}; },
         {true, false, false, true, true, false, false}},
        {"logical operation copy still loads the destination",
         3,
         [](PixelPrepare& t) { t.command(CMD_LOE, 1), t.command(CMD_LOP, 3); },
         [&](PixelPrepare&) { return std::vector{noTex}; },
         {true, false, false, true, false, false, false}},
        {"dithering and a logical operation",
         3,
         [](PixelPrepare& t) { t.command(CMD_DTE, 1), t.command(CMD_LOE, 1), t.command(CMD_LOP, 0xFFFF0A); },
         [&](PixelPrepare&) {
             // LOP 0xFFFF0A is logged as operation 10, only its low bits counting; dithering comes
             // before it.
             return std::vector{
                 noTex, step(DitheringStage_4, "Adding dithering stage#S"),
                 step(selectLogicalOperationStage_4(10, false), "Adding logical operation stage#S operation=10")};
         },
         {true, false, false, true, false, false, false}},
        {"depth range check as a pipeline switch",
         3,
         [](PixelPrepare& t) { t.command(CMD_MAXZ, 150); },
         [&](PixelPrepare&) {
             // MAXZ 150 (0x0096) makes the range partial. The check is a pipeline switch, so it
             // logs a line but takes no slot.
             return std::vector{noTex, line("Adding Depth Range Test [0x0000-0x0096]")};
         },
         {false, false, true, true, false, false, true}},
        {"colour and alpha tests",
         6,
         [](PixelPrepare& t) {
             // CREF and CMSK are logged as colour and mask. ATEST 0xF08004 is function 4,
             // reference 0x80 and mask 0xF0, logged in the alpha byte.
             t.command(CMD_CTE, 1), t.command(CMD_CTEST, 2), t.command(CMD_CREF, 0x102030),
                 t.command(CMD_CMSK, 0xF0F0F0);
             t.command(CMD_ATE, 1), t.command(CMD_ATEST, 0xF08004);
         },
         [&](PixelPrepare&) {
             return std::vector{noTex,
                                step(selectColorTestStage_4(2),
                                     "Adding color test stage#S function=2, color=0x00102030, mask=0x00F0F0F0"),
                                step(selectAlphaTestStage_4(4),
                                     "Adding alpha test stage#S function=4, alpha=0x80000000, mask=0xF0000000")};
         },
         {false, false, false, true, false, false, true}},
    };
    for (const ListCase_4& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        c.state(*this);
        captured().clear();
        // The row's primitive code decides whether a stage or the rasterizer tests depth.
        pixelShader.Prepare_4(c.prim);
        expectList_4(c.steps(*this), c.pipeline);
    }
}

// Every stage a 4-pixel list can hold.
TEST_F(PixelPrepare, FourPixelLongestList)
{
    // Frame-buffer format 1 and a filtered texture, together with every feature, give the longest
    // 4-pixel list.
    command(CMD_FPF, 1);
    command(CMD_TFILTER, 1);
    // TFUNC 0x10102 is function 2 with the alpha bit and doubling; colour test function 3.
    everyFeature(0x10102, 3);
    pixelShader.Prepare_4(3);
    // Thirteen stages in slots 1 to 13, with the depth range line logged last as it takes no slot.
    // Every pipeline switch is on except keepStencil.
    expectList_4(
        {step(selectTextureFunctionStage_4(true, 2, true, true, true, false),
              "Adding texture function stage#S function=2, alphaIsUsed=1, wrap=0x000"),
         step(selectColorStage_4(true, true), "Adding color stage#S colorDoubled=1, secondaryLight=1"),
         step(FogStage_4, "Adding fog stage end=1.000000, scale=1.000000, color=0x000000"),
         step(selectColorTestStage_4(3), "Adding color test stage#S function=3, color=0x00000000, mask=0x00000000"),
         step(selectAlphaTestStage_4(6), "Adding alpha test stage#S function=6, alpha=0x10000000, mask=0xFF000000"),
         step(selectAlphaBlendingStage_4(0, 2, 3),
              "Adding alpha blending stage#S equation=0, blendS=2, blendD=3, fixa=0x000000, fixb=0x000000"),
         step(selectStencilTestStage_4(4),
              "Adding stencil test stage#S function=4, stencil=0x00000000, mask=0xFF000000, sfail=3, zfail=4, zpass=5"),
         step(selectDepthTestStage_4(5, true), "Adding depth test stage#S function=5"),
         step(selectStencilOperationSFail_4(3), "Adding stencil operation sfail stage#S sfail=3"),
         step(selectStencilOperationZFail_4(4), "Adding stencil operation zfail stage#S zfail=4"),
         step(selectStencilOperationZPass_4(5), "Adding stencil operation zpass stage#S zpass=5"),
         step(DitheringStage_4, "Adding dithering stage#S"),
         step(selectLogicalOperationStage_4(5, true), "Adding logical operation stage#S operation=5"),
         line("Adding Depth Range Test [0x0064-0xFFFF]")},
        {true, true, true, false, true, true, true});
}

// A texture function stage alone hands its colours to the store: the textured pipeline with its colour form, the
// list itself unchanged; a second stage brings the list's pipeline back.
TEST_F(PixelPrepare, TextureAloneHandsItsColoursToTheStore)
{
    // Each row adds one switch to a lone texture stage and gives the switches expected of the
    // textured pipeline.
    struct Case {
        const char* name;
        uint32_t prim;
        std::function<void(PixelPrepare&)> state;
        bool loadCd, depthRange, colorMask, writeZ;
    };
    const Case cases[] = {
        {"texture only", 3, [](PixelPrepare&) {}, false, false, false, false},
        {"pixel mask", 3, [](PixelPrepare& t) { t.command(CMD_PMSK1, 0x0F00F0); }, true, false, true, false},
        {"depth range", 3, [](PixelPrepare& t) { t.command(CMD_MAXZ, 150); }, false, true, false, false},
        {"depth writes, triangles test depth themselves", 4,
         [](PixelPrepare& t) { t.command(CMD_ZTE, 1), t.command(CMD_ZTEST, 4); }, false, false, true, true},
        {"blending that draws nothing", 6,
         [](PixelPrepare& t) { t.command(CMD_ABE, 1), t.command(CMD_BLEND, 0x732); }, true, false, false, false},
    };
    // The same rows run for frame-buffer formats 0 to 3.
    for (uint32_t psm = 0; psm < 4; ++psm) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", format " << psm);
            resetState();
            command(CMD_FPF, psm);
            texture = &texel;
            // Modulate with the alpha bit set, and TWRAP 0x001; these stay fixed while the row's
            // state varies.
            command(CMD_TFUNC, 0x100);
            command(CMD_TWRAP, 0x001);
            c.state(*this);
            pixelShader.Prepare_4(c.prim);
            EXPECT_EQ(pixelShader.stages_4[0], selectProcessStages_4(1));
            EXPECT_EQ(pixelShader.stages_4[1], selectTextureFunctionStage_4(true, 0, true, false, true, true));
            // The texture stage's colour form is kept beside the list for the textured pipeline.
            EXPECT_EQ(pixelShader.colourStage_4, selectTextureColour_4(0, true, false, true, true));
            EXPECT_EQ(pixelShader.pipeline_4, selectTexturedProcess_4(psm, c.loadCd, c.depthRange, c.colorMask,
                                                                      c.writeZ));
            // Each combination here must have a textured pipeline instance.
            EXPECT_NE(pixelShader.pipeline_4, nullptr);

            // Dithering adds a second stage, so the pipeline returns to selectProcess_4 with
            // loadZd false, keepStencil true and maskedDraw following the depth range.
            command(CMD_DTE, 1);
            pixelShader.Prepare_4(c.prim);
            EXPECT_EQ(pixelShader.pipeline_4, selectProcess_4(psm, c.loadCd, false, c.depthRange, true, c.colorMask,
                                                              c.writeZ, c.depthRange));
        }
    }
}

// Clear mode picks the clear-mode pipeline and leaves the 4-pixel list and its runner alone.
TEST_F(PixelPrepare, ClearModeTakesTheClearPipeline)
{
    // Records a two-stage list, no-texture and dithering, to compare against after every
    // clear-mode preparation.
    command(CMD_DTE, 1);
    pixelShader.Prepare_4(3);
    Stage_4 list[16];
    std::copy(std::begin(pixelShader.stages_4), std::end(pixelShader.stages_4), list);
    // Bit 0 of CMODE turns clear mode on and bits 8 to 10 carry the three flags, tried in all
    // eight combinations.
    for (uint32_t flags = 0; flags < 8; ++flags) {
        command(CMD_CMODE, flags << 8 | 1);
        captured().clear();
        // Cleared so the check sees the pipeline Prepare_4 sets on this pass rather than one left
        // from before.
        pixelShader.pipeline_4 = nullptr;
        pixelShader.Prepare_4(6);
        // The first argument 3 matches the frame-buffer format resetState set.
        EXPECT_EQ(pixelShader.pipeline_4, selectProcessStagesClearMode_4(3, flags & 1, flags & 2, flags & 4)) << flags;
        EXPECT_TRUE(std::equal(std::begin(list), std::end(list), pixelShader.stages_4));
        // Clear mode logs no line, not even the summary.
        EXPECT_TRUE(log().empty());
    }
}

} // namespace
