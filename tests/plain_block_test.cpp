// Triangles whose pipeline only stores the primary colour and the depth are stored by the rasterizer a block at a
// time; what lands in the images is what the fused pipeline stores from the records, for every frame-buffer
// format, with and without depth writes, flat and smooth colours, constant and interpolated depths, every early
// depth test and partial row masks. A state that loads, rejects, masks or changes pixels keeps the records.
#include <random>

#include "lle.ge.Core.h"
#include "lle.ge.PixelState.h"
#include "triangle_fixture.h"

namespace {

using namespace lle::ge;

// A state on top of the plain one (depth test on, nothing else) and whether it leaves the pipeline plain.
struct Variant {
    const char* name;
    void (*apply)();
    bool plain;
};

const Variant variants[] = {
    {"depth writes", [] {}, true},
    {"no depth writes", [] { masking.depthMask = 1; }, true},
    {"no depth test", [] { depth_test.enable = 0; }, true},
    {"alpha blending",
     [] {
         alpha_blending = {1, BLEND_ADD, BLENDS_SRC_ALPHA, BLENDD_ONE_MINUS_SRC_ALPHA, 0, 0};
     },
     false},
    {"dithering",
     [] {
         Core::m_BD400800[CMD_DTE] = CMD_DTE << 24 | 1;
         for (uint32_t row = 0; row < 4; ++row)
             Core::m_BD400800[CMD_DITH1 + row] = (CMD_DITH1 + row) << 24 | 0x3C5A;
     },
     false},
    {"pixel mask", [] { masking.pixelMask = 0x0F00F0; }, false},
    {"logical operation",
     [] {
         Core::m_BD400800[CMD_LOE] = CMD_LOE << 24 | 1;
         Core::m_BD400800[CMD_LOP] = CMD_LOP << 24 | LOP_XOR;
     },
     false},
    {"stencil test",
     [] {
         stencil_test = {};
         stencil_test.enable = 1;
         stencil_test.function = STST_ALWAYS;
         stencil_test.zpass = SOP_INCREMENT;
     },
     false},
    {"colour test",
     [] {
         color_test.enable = 1;
         color_test.function = CTST_NOTEQUAL;
         color_test.ref = 0x000080;
         color_test.mask = 0x0000C0;
     },
     false},
};

class PlainBlockTest : public TriangleTest {
protected:
    // A position in 1/16 pixel, inside the image and up to 20 pixels beyond its edges.
    float position(int extent)
    {
        return float(std::uniform_int_distribution<int>(-320, extent * 16 + 320)(random)) / 16.0f;
    }

    // Prepares the pipeline for the variant over a plain state with the given depth test.
    static void prepare(const Variant& variant, uint32_t psm, Ztest ztest)
    {
        frame_buffer.psm = Fpf(psm);
        frameBuffer.is32bit = psm == FPF_8888;
        depth_test.enable = 1;
        depth_test.function = ztest;
        masking = {};
        alpha_blending = {};
        color_test = {};
        stencil_test = {};
        Core::m_BD400800[CMD_DTE] = CMD_DTE << 24;
        Core::m_BD400800[CMD_LOE] = CMD_LOE << 24;
        variant.apply();
        updateLaneReplicatedState();
        pixelShader.Prepare_4(3);
    }

    // Draws the triangle over the starting images and returns the images after it.
    std::pair<std::vector<uint32_t>, std::vector<uint16_t>> drawOver(const Vertex (&v)[3], uint32_t lineMask)
    {
        colors = startColors;
        depths = startDepths;
        draw(v[0], v[1], v[2], lineMask);
        return {colors, depths};
    }

    std::mt19937 random{4099};
    std::vector<uint32_t> startColors;
    std::vector<uint16_t> startDepths;
};

TEST_F(PlainBlockTest, BlocksStoreWhatThePipelineStoresFromTheRecords)
{
    std::uniform_int_distribution<uint32_t> word;
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), depth(0.0f, 65535.0f);
    constexpr Ztest ztests[] = {ZTST_ALWAYS, ZTST_GEQUAL, ZTST_LESS, ZTST_NOTEQUAL};
    constexpr uint32_t lineMasks[] = {0xFFFFFFFF, 0x00FF00FF, 0x5A3C0FF1};
    int plainDraws = 0;
    for (int trial = 0; trial < 240; ++trial) {
        const Variant& variant = variants[trial % std::size(variants)];
        const uint32_t psm = uint32_t(trial / 3 % 4);
        const Ztest ztest = ztests[trial / 5 % std::size(ztests)];
        const bool flat = trial % 4 == 1, sameZ = trial % 6 == 2;

        // Stencil bits and depths of every kind under the triangle, and in the padding around the images.
        startColors.resize(colors.size());
        startDepths.resize(depths.size());
        for (uint32_t& c : startColors)
            c = word(random);
        for (uint16_t& d : startDepths)
            d = uint16_t(word(random));

        Vertex v[3];
        for (Vertex& vertex : v) {
            vertex = {position(width), position(height), depth(random)};
            for (float& channel : vertex.primary)
                channel = unit(random);
        }
        if (flat)
            for (Vertex& vertex : v)
                std::copy_n(v[0].primary, 4, vertex.primary);
        if (sameZ)
            v[1].z = v[2].z = v[0].z;
        const uint32_t lineMask = lineMasks[trial % std::size(lineMasks)];

        prepare(variant, psm, ztest);
        ASSERT_EQ(pixelShader.plainStore.enabled, variant.plain) << variant.name;
        plainDraws += pixelShader.plainStore.enabled;
        const auto asPrepared = drawOver(v, lineMask);
        pixelShader.plainStore.enabled = false;
        const auto fromRecords = drawOver(v, lineMask);
        ASSERT_TRUE(asPrepared.first == fromRecords.first)
            << "colours differ: trial " << trial << ", " << variant.name << ", format " << psm << ", depth test "
            << ztest;
        ASSERT_TRUE(asPrepared.second == fromRecords.second)
            << "depths differ: trial " << trial << ", " << variant.name << ", format " << psm << ", depth test "
            << ztest;
    }
    EXPECT_GT(plainDraws, 60);
}

} // namespace
