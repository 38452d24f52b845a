// The pixel pipeline kept from one primitive to the next draws and logs what a pipeline prepared afresh for every
// primitive draws and logs. The same display lists run twice: as the host runs them, and with the engine told
// before every command that the pixel state changed. Between batches of primitives the state moves, one step at a
// time, in each way the preparation reads it; within a batch the primitives differ in what the preparation tests
// per primitive (their depths against the depth range, their fog depth, their vertex alphas, their type).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core_fixture.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.State.h"
#include "lle.ge.Texture.h"
#include "lle.ge.TextureCache.h"

extern "C" void Java_temvo_graphics_RE_externalge_NativeUtils_setScreenScale(JNIEnv*, jclass, jint);

using namespace lle::ge;

namespace {

constexpr uint32_t frameAddress = 0x04000000, depthAddress = 0x04080000;
constexpr uint32_t width = 64, height = 32;
constexpr uint32_t translucentTexture = 0x08A00000, opaqueTexture = 0x08A10000, dimTexture = 0x08A20000;
constexpr uint32_t transparentTexture = 0x08A30000;  // its alpha range, 0 to 0, is that of no texture
constexpr uint32_t transformVertices = 0x08900000, throughVertices = 0x08910000, copyOffset = 0x1000;
constexpr uint32_t vtypeTransform = 3 << 7 | 7 << 2 | 3;  // float position, 8-8-8-8 colour, float u and v
constexpr uint32_t vtypeThrough = vtypeTransform | 1 << 23;

struct Vertex {
    float u, v;  // 0 to 1.5 across the texture: beyond its edge, where wrapping and clamping differ
    uint32_t color;
    float x, y, z;  // -1 to 1
};

// Primitives of one batch. The translucent triangle needs what the opaque one lets the preparation leave out: its
// alphas vary, its depths leave the partial depth ranges below and the fog reaches it.
struct Primitive {
    uint32_t type;
    std::vector<Vertex> vertices;
};
const Primitive translucentTriangle = {3,
                                       {{0.0f, 0.0f, 0x80FF2040, -1.0f, 1.0f, -0.5f},
                                        {0.0f, 1.5f, 0xC020FF40, -1.0f, -1.0f, 0.0f},
                                        {1.5f, 0.0f, 0xFF4020FF, 1.0f, 1.0f, 0.5f}}};
const Primitive opaqueTriangle = {3,
                                  {{1.5f, 1.5f, 0xFFFF8000, 1.0f, -1.0f, 0.5f},
                                   {0.0f, 1.5f, 0xFF00FF80, -0.5f, -1.0f, 0.5f},
                                   {1.5f, 0.0f, 0xFF8000FF, 1.0f, 0.5f, 0.5f}}};
const Primitive points = {0,
                          {{0.2f, 0.2f, 0x70FFFFFF, -0.3f, 0.3f, 0.1f},
                           {0.7f, 0.9f, 0xFF102030, 0.1f, -0.2f, 0.2f},
                           {1.3f, 0.4f, 0x40C0C0C0, 0.6f, 0.6f, -0.2f}}};
const Primitive rectangle = {
    6, {{0.25f, 0.25f, 0x60A0A0A0, -0.5f, 0.5f, 0.25f}, {1.25f, 1.25f, 0xA05080F0, 0.75f, -0.75f, 0.25f}}};
const Primitive line = {1, {{0.0f, 0.5f, 0xFFFFFF00, -1.0f, 0.0f, 0.5f}, {1.5f, 0.5f, 0xFF00FFFF, 1.0f, 0.3f, 0.5f}}};
const Primitive lineStrip = {2,
                             {{0.1f, 1.4f, 0x90E0A030, -0.8f, -0.6f, -0.4f},
                              {0.9f, 0.3f, 0xFF30E0A0, 0.3f, 0.8f, 0.3f},
                              {1.4f, 1.1f, 0x50A030E0, 0.9f, -0.3f, 0.6f}}};

// A batch begins with the primitives it ends with, so that across a step only the step changes what the
// preparation reads; inside it every primitive brings inputs of its own unlike those of the one before. The line
// strip comes first among the single-pixel primitives: were it counted with the 4-pixel ones, it would draw with
// the list of the points or line before it, or with none at all.
const std::vector<Primitive> batch = {translucentTriangle, lineStrip, points,         rectangle,
                                      line,                opaqueTriangle, translucentTriangle, lineStrip};
constexpr size_t singlePixelPrimitivesPerBatch = 4;  // the line strip twice, the points and the line

// The same vertices in through mode: pixels, texels and depths as the viewport below makes them.
Vertex throughVertex(Vertex v)
{
    return {v.u * 8.0f, v.v * 8.0f, v.color, (v.x + 1.0f) * 32.0f, (1.0f - v.y) * 16.0f, v.z * 16000.0f + 32000.0f};
}

uint32_t cmd(uint32_t command, uint32_t parameter = 0) { return command << 24 | (parameter & 0xFFFFFF); }
uint32_t geFloat(float f) { return std::bit_cast<uint32_t>(f) >> 8; }

// A state change between two batches; the host's scale is set before its words when scale is not 0. The batch
// after it is drawn a little deeper when deeper is set.
struct Step {
    const char* name;
    std::vector<uint32_t> words;
    int scale = 0;
    bool deeper = false;
};

// The buffers, the drawing area, the viewport and identity world, view and projection matrices: what a list sends
// again after a reset. Not the frame-buffer format nor the vertex type, which the pipelines are made for: either
// word's arrival alone would have them prepared anew.
std::vector<uint32_t> buffersAndTransform()
{
    std::vector<uint32_t> words = {
        cmd(CMD_BASE, 0x080000),
        cmd(CMD_REGION1, 0), cmd(CMD_REGION2, (height - 1) << 10 | (width - 1)),
        cmd(CMD_SCISSOR1, 0), cmd(CMD_SCISSOR2, (height - 1) << 10 | (width - 1)),
        cmd(CMD_FBP, frameAddress & 0xFFFFFF), cmd(CMD_FBW, width),
        cmd(CMD_ZBP, depthAddress & 0xFFFFFF), cmd(CMD_ZBW, width),
        cmd(CMD_SX, geFloat(32.0f)), cmd(CMD_SY, geFloat(-16.0f)), cmd(CMD_SZ, geFloat(16000.0f)),
        cmd(CMD_TX, geFloat(2080.0f)), cmd(CMD_TY, geFloat(2064.0f)), cmd(CMD_TZ, geFloat(32000.0f)),
        cmd(CMD_OFFSETX, 2048 << 4), cmd(CMD_OFFSETY, 2048 << 4),
    };
    // Matrices column by column: four of three rows, or of four.
    for (uint32_t matrix : {CMD_WORLDN, CMD_VIEWN, CMD_PROJN}) {
        const int rows = matrix == CMD_PROJN ? 4 : 3;
        words.push_back(cmd(matrix, 0));
        for (int i = 0; i < 4 * rows; ++i)
            words.push_back(cmd(matrix + 1, geFloat(i / rows == i % rows ? 1.0f : 0.0f)));
    }
    return words;
}

// Every state word the preparation reads, set so that each run starts alike; blending on, a translucent texture
// modulating the vertex colours.
std::vector<uint32_t> startingState()
{
    std::vector<uint32_t> words = buffersAndTransform();
    words.insert(words.end(), {
        cmd(CMD_FPF, 3), cmd(CMD_VTYPE, vtypeTransform), cmd(CMD_TME, 1), cmd(CMD_TBP0, translucentTexture & 0xFFFFFF),
        cmd(CMD_TBW0, (translucentTexture >> 24) << 16 | 8), cmd(CMD_TSIZE0, 3 << 8 | 3), cmd(CMD_TPF, 3),
        cmd(CMD_TMODE, 0), cmd(CMD_TFILTER, 0), cmd(CMD_TWRAP, 0), cmd(CMD_TFUNC, 0x100), cmd(CMD_TEC, 0x204060),
        cmd(CMD_TFLUSH),
        cmd(CMD_CMODE, 0), cmd(CMD_LTE, 0), cmd(CMD_LMODE, 0), cmd(CMD_SHADE, 1),
        cmd(CMD_ABE, 1), cmd(CMD_BLEND, 3 << 4 | 2), cmd(CMD_FIXA, 0), cmd(CMD_FIXB, 0),
        cmd(CMD_ATE, 0), cmd(CMD_ATEST, 1 | 0xFF << 16),
        cmd(CMD_CTE, 0), cmd(CMD_CTEST, 1), cmd(CMD_CREF, 0), cmd(CMD_CMSK, 0xFFFFFF),
        cmd(CMD_ZTE, 0), cmd(CMD_ZTEST, 7), cmd(CMD_ZMSK, 0),
        cmd(CMD_STE, 0), cmd(CMD_STEST, 1 | 0xFF << 16), cmd(CMD_SOP, 0),
        cmd(CMD_FGE, 0), cmd(CMD_FOG1, geFloat(1.0f)), cmd(CMD_FOG2, geFloat(0.8f)), cmd(CMD_FC, 0x30C060),
        cmd(CMD_DTE, 0), cmd(CMD_DITH1, 0x3E1F), cmd(CMD_DITH2, 0x2D0C), cmd(CMD_DITH3, 0x1F3E),
        cmd(CMD_DITH4, 0x0C2D),
        cmd(CMD_LOE, 0), cmd(CMD_LOP, 3), cmd(CMD_PMSK1, 0), cmd(CMD_PMSK2, 0),
        cmd(CMD_MINZ, 0), cmd(CMD_MAXZ, 0xFFFF),
    });
    return words;
}

// Each step moves one input of the preparation, in an order where the pipeline before the step would draw
// something else: a kept pipeline that should have been prepared anew shows in the pixels.
const std::vector<Step> steps = {
    {"starting state", {}},
    {"subtracting blend", {cmd(CMD_BLEND, 1 << 8 | 3 << 4 | 2)}},
    {"fixed factors that leave the source", {cmd(CMD_BLEND, 10 << 4 | 10), cmd(CMD_FIXA, 0xFFFFFF)}},
    {"fixed factors that blend", {cmd(CMD_FIXB, 0x204080)}},
    {"blending off", {cmd(CMD_ABE, 0)}},
    {"texel replaces the colour", {cmd(CMD_TFUNC, 0x103)}},
    {"source-alpha blending", {cmd(CMD_ABE, 1), cmd(CMD_BLEND, 3 << 4 | 2)}},
    {"opaque texture", {cmd(CMD_TBP0, opaqueTexture & 0xFFFFFF)}},
    {"translucent texture", {cmd(CMD_TBP0, translucentTexture & 0xFFFFFF)}},
    {"transparent texture", {cmd(CMD_TBP0, transparentTexture & 0xFFFFFF)}},
    {"texture mapping off", {cmd(CMD_TME, 0)}},
    {"doubled decal", {cmd(CMD_TME, 1), cmd(CMD_TBP0, translucentTexture & 0xFFFFFF), cmd(CMD_TFUNC, 1 << 16 | 1)}},
    {"u clamped", {cmd(CMD_TWRAP, 0x001)}},
    {"v clamped", {cmd(CMD_TWRAP, 0x101)}},
    {"linear filter", {cmd(CMD_TFILTER, 1)}},
    {"nearest filter", {cmd(CMD_TFILTER, 0)}},
    {"dithering", {cmd(CMD_DTE, 1)}},
    {"dithering off", {cmd(CMD_DTE, 0)}},
    {"exclusive or", {cmd(CMD_LOE, 1), cmd(CMD_LOP, 6)}},
    {"copy", {cmd(CMD_LOP, 3)}},
    {"inverted copy", {cmd(CMD_LOP, 12)}},
    {"logical operation off", {cmd(CMD_LOE, 0)}},
    {"colour test", {cmd(CMD_CTE, 1), cmd(CMD_CTEST, 2), cmd(CMD_CREF, 0x000080), cmd(CMD_CMSK, 0x000080)}},
    {"colour test not equal", {cmd(CMD_CTEST, 3)}},
    {"colour test off", {cmd(CMD_CTE, 0)}},
    {"alpha test", {cmd(CMD_ATE, 1), cmd(CMD_ATEST, 6 | 0x80 << 8 | 0xFF << 16)}},
    {"alpha test never", {cmd(CMD_ATEST, 0 | 0x80 << 8 | 0xFF << 16)}},
    {"alpha test less on texel alphas", {cmd(CMD_ATEST, 4 | 0x80 << 8 | 0xFF << 16), cmd(CMD_TFUNC, 0x103)}},
    {"texture whose alphas all pass", {cmd(CMD_TBP0, dimTexture & 0xFFFFFF)}},
    {"texture whose alphas do not", {cmd(CMD_TBP0, translucentTexture & 0xFFFFFF)}},
    {"alpha test off", {cmd(CMD_ATE, 0)}},
    {"depth test less", {cmd(CMD_ZTE, 1), cmd(CMD_ZTEST, 4)}},
    {"depth test greater or equal", {cmd(CMD_ZTEST, 7)}},
    {"depth writes masked", {cmd(CMD_ZMSK, 1)}, 0, true},
    {"depth test greater", {cmd(CMD_ZTEST, 6)}},
    {"depth writes on", {cmd(CMD_ZMSK, 0)}, 0, true},
    {"depth test off", {cmd(CMD_ZTE, 0)}},
    {"clearing colour and depth", {cmd(CMD_CMODE, 1 | 1 << 8 | 1 << 10)}},
    {"clearing the stencil only", {cmd(CMD_CMODE, 1 | 1 << 9)}},
    {"clear mode off", {cmd(CMD_CMODE, 0)}},
    {"stencil test", {cmd(CMD_STE, 1), cmd(CMD_STEST, 7 | 0x80 << 8 | 0xFF << 16), cmd(CMD_SOP, 3 | 4 << 16)}},
    {"pixel mask", {cmd(CMD_PMSK1, 0x00FF00), cmd(CMD_PMSK2, 0x0F)}},
    {"stencil bits masked only", {cmd(CMD_PMSK1, 0)}},
    {"pixel mask off", {cmd(CMD_PMSK2, 0)}},
    {"stencil replaced on pass", {cmd(CMD_SOP, 3 | 2 << 16)}},
    {"stencil never", {cmd(CMD_STEST, 0 | 0x80 << 8 | 0xFF << 16)}},
    {"stencil test off", {cmd(CMD_STE, 0)}},
    {"blending off again", {cmd(CMD_ABE, 0)}},
    {"fog", {cmd(CMD_FGE, 1)}},
    {"fog nearer", {cmd(CMD_FOG1, geFloat(0.5f))}},
    {"fog thinner", {cmd(CMD_FOG2, geFloat(0.4f))}},
    {"partial depth range", {cmd(CMD_MINZ, 30000)}},
    {"narrower depth range", {cmd(CMD_MAXZ, 39000)}},
    {"through mode, where neither fog nor depth range apply", {cmd(CMD_VTYPE, vtypeThrough)}},
    {"transformed again", {cmd(CMD_VTYPE, vtypeTransform)}},
    {"fog off", {cmd(CMD_FGE, 0)}},
    {"full depth range", {cmd(CMD_MINZ, 0), cmd(CMD_MAXZ, 0xFFFF)}},
    {"4-4-4-4 frame buffer", {cmd(CMD_FPF, 2)}},
    {"5-6-5 frame buffer", {cmd(CMD_FPF, 0)}},
    {"8-8-8-8 frame buffer", {cmd(CMD_FPF, 3)}},
    {"scale 2, filtered whatever the filter", {}, 2},
    {"scale 1", {}, 1},
    {"linear filter again", {cmd(CMD_TFILTER, 1)}},
};

class PreparedPipeline : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // 8 x 8 textures of the same colours: alphas from 0x42 to 0xFF, all 0xFF, from 0x42 to 0x7F, and all 0.
        for (uint32_t i = 0; i < 64; ++i) {
            const uint32_t rgb = ((i * 0x1F) & 0xFF) | ((i * 0x3B) & 0xFF) << 8 | ((255 - 3 * i) & 0xFF) << 16;
            memory.write32(translucentTexture + 4 * i, rgb | (0xFF - 3 * i) << 24);
            memory.write32(opaqueTexture + 4 * i, rgb | 0xFF000000);
            memory.write32(dimTexture + 4 * i, rgb | std::min(0x7Fu, 0xFF - 3 * i) << 24);
            memory.write32(transparentTexture + 4 * i, rgb);
        }
        // Two copies of the batch, the second a little deeper.
        for (uint32_t copy = 0; copy < 2; ++copy) {
            uint32_t address = transformVertices + copy * copyOffset, through = throughVertices + copy * copyOffset;
            for (const Primitive& p : batch) {
                for (Vertex v : p.vertices) {
                    v.z += 0.125f * float(copy);
                    const Vertex t = throughVertex(v);
                    std::memcpy(memory.at(address), &v, sizeof v);
                    std::memcpy(memory.at(through), &t, sizeof t);
                    address += sizeof v;
                    through += sizeof t;
                }
            }
        }
    }

    void TearDown() override
    {
        Java_temvo_graphics_RE_externalge_NativeUtils_setScreenScale(nullptr, nullptr, 1);
        CoreTest::TearDown();
    }

    // The frame and depth buffer bytes after each step, and the log of the whole run.
    struct Run {
        std::vector<std::vector<uint8_t>> frames;
        std::vector<Line> log;
    };

    // omitted: a step whose change is left out (its batch is still drawn).
    Run draw(bool preparedAfresh, int level, size_t omitted = SIZE_MAX)
    {
        startAfresh(level);
        Run run;
        bool throughMode = false;
        for (size_t s = 0; s < steps.size(); ++s) {
            const Step step = s == omitted ? Step{steps[s].name, {}, 0, steps[s].deeper} : steps[s];
            if (step.scale != 0)
                Java_temvo_graphics_RE_externalge_NativeUtils_setScreenScale(nullptr, nullptr, step.scale);
            std::vector<uint32_t> words = s == 0 ? startingState() : std::vector<uint32_t>{};
            words.insert(words.end(), step.words.begin(), step.words.end());
            for (uint32_t word : step.words)
                if (word >> 24 == CMD_VTYPE)
                    throughMode = (word & vtypeThrough) == vtypeThrough;
            drawBatch(words, (throughMode ? throughVertices : transformVertices) + (step.deeper ? copyOffset : 0),
                      preparedAfresh);
            run.frames.push_back(images());
        }
        run.log = log();
        return run;
    }

    // Cleared images, caches and engine, at the given log level.
    void startAfresh(int level)
    {
        Java_temvo_graphics_RE_externalge_NativeUtils_setScreenScale(nullptr, nullptr, 1);
        std::memset(memory.at(frameAddress), 0x40, width * height * 4);
        std::memset(memory.at(depthAddress), 0, width * height * 2);
        frameBuffer.reset();
        depthBuffer.reset();
        textureCache.clear();
        texture = nullptr;
        core.Reset();
        temvo::log::ge.level = level;
        captured().clear();
    }

    // Runs the words and then the batch from the vertices at the given address.
    void drawBatch(std::vector<uint32_t> words, uint32_t vertices, bool preparedAfresh)
    {
        for (const Primitive& p : batch) {
            words.push_back(cmd(CMD_VADR, vertices & 0xFFFFFF));
            words.push_back(cmd(CMD_PRIM, p.type << 16 | uint32_t(p.vertices.size())));
            vertices += uint32_t(p.vertices.size() * sizeof(Vertex));
        }
        words.push_back(cmd(CMD_END));
        runList(words, preparedAfresh);
    }

    // The frame and depth buffer bytes in memory.
    std::vector<uint8_t> images()
    {
        constexpr size_t frameBytes = width * height * 4, depthBytes = width * height * 2;
        std::vector<uint8_t> bytes(frameBytes + depthBytes);
        std::memcpy(bytes.data(), memory.at(frameAddress), frameBytes);
        std::memcpy(bytes.data() + frameBytes, memory.at(depthAddress), depthBytes);
        return bytes;
    }

    // Runs the words as a list up to its END; preparedAfresh marks the pixel state changed before every command.
    void runList(const std::vector<uint32_t>& words, bool preparedAfresh)
    {
        uint32_t address = listBase;
        for (uint32_t word : words) {
            memory.write32(address, word);
            address += 4;
        }
        core.clearDataCache();
        start(listBase);
        do {
            if (preparedAfresh)
                dirty_state_array.set(DIRTY_PIXEL_STATE);
        } while (core.Interpret());
    }

    void expectSameRuns(int level)
    {
        const Run kept = draw(false, level);
        const Run afresh = draw(true, level);
        ASSERT_EQ(kept.frames.size(), steps.size());
        ASSERT_EQ(afresh.frames.size(), steps.size());
        for (size_t s = 0; s < steps.size(); ++s)
            EXPECT_TRUE(kept.frames[s] == afresh.frames[s]) << "after the step \"" << steps[s].name << '"';
        EXPECT_EQ(kept.log, afresh.log);
    }
};

TEST_F(PreparedPipeline, KeptPipelinesDrawAndLogAsFreshOnes) { expectSameRuns(4); }

// At trace levels every primitive writes its preparation lines, as when each is prepared afresh.
TEST_F(PreparedPipeline, TraceLevelsLogThePreparationOfEveryPrimitive) { expectSameRuns(5); }

// Points, lines and line strips run the single-pixel list and the other types the 4-pixel one: at trace levels
// each single-pixel primitive logs the preparation of its list, whatever came before it.
TEST_F(PreparedPipeline, PointsLinesAndLineStripsPrepareTheSinglePixelList)
{
    const Run run = draw(false, 5);
    const auto prepared = std::count_if(run.log.begin(), run.log.end(), [](const Line& line) {
        return line.text.starts_with("Prepared PixelShader for ");
    });
    EXPECT_EQ(size_t(prepared), singlePixelPrimitivesPerBatch * steps.size());
}

// A reset (initNative) sets every command word to zero behind the kept pipelines' back: a list that then sends only
// its buffers, drawing area and transform draws as if its pipelines were prepared afresh, not with the exclusive or
// that the list before the reset left prepared.
TEST_F(PreparedPipeline, AResetLeavesNoPipelineToKeep)
{
    // Untextured before the reset as after it: a texture gone with the reset would have the pipelines prepared anew
    // all the same.
    std::vector<uint32_t> before = startingState();
    before.insert(before.end(), {cmd(CMD_TME, 0), cmd(CMD_LOE, 1), cmd(CMD_LOP, 6)});
    const auto afterReset = [&](bool preparedAfresh) {
        startAfresh(4);
        drawBatch(before, transformVertices, false);
        core.Reset();
        drawBatch(buffersAndTransform(), transformVertices, preparedAfresh);
        return images();
    };
    EXPECT_TRUE(afterReset(false) == afterReset(true));
}

// No step is idle: a batch drawn as if its step had not happened draws something else, so a pipeline kept across
// any one of them would show in the comparison above.
TEST_F(PreparedPipeline, EveryStepShowsInTheFrame)
{
    const Run run = draw(true, 4);
    for (size_t s = 1; s < steps.size(); ++s) {
        const Run without = draw(true, 4, s);
        EXPECT_FALSE(without.frames[s] == run.frames[s]) << "the step \"" << steps[s].name << '"';
    }
}

} // namespace
