// Textured triangles whose pipeline is the texture function stage alone are handed to the stage and stored a
// block at a time; what lands in the images is what the fused pipeline stores from the records, for every
// frame-buffer format, texture function, wrap mode and filter, with and without an enlarged copy, depth writes,
// smooth or flat primary colours, perspective, every early depth test and partial row masks. A state that adds a
// stage, loads, rejects or masks keeps the records.
#include <random>

#include "lle.ge.Core.h"
#include "lle.ge.PixelState.h"
#include "triangle_fixture.h"

namespace {

using namespace lle::ge;

// A state on top of the textured one (depth test on, nothing else) and whether it leaves the texture stage alone
// in front of a plain store.
struct Variant {
    const char* name;
    void (*apply)();
    bool byBlocks;
};

const Variant variants[] = {
    {"depth writes", [] {}, true},
    {"no depth writes", [] { masking.depthMask = 1; }, true},
    {"no depth test", [] { depth_test.enable = 0; }, true},
    {"doubled colour", [] { texture_function.colorDoubled = 1; }, false},
    {"alpha blending",
     [] {
         alpha_blending = {1, BLEND_ADD, BLENDS_SRC_ALPHA, BLENDD_ONE_MINUS_SRC_ALPHA, 0, 0};
     },
     false},
    {"pixel mask", [] { masking.pixelMask = 0x0F00F0; }, false},
    {"colour test",
     [] {
         color_test.enable = 1;
         color_test.function = CTST_NOTEQUAL;
         color_test.ref = 0x000080;
         color_test.mask = 0x0000C0;
     },
     false},
};

class TexturedBlockTest : public TriangleTest {
protected:
    void SetUp() override
    {
        TriangleTest::SetUp();
        saved = pixelShader.texturedColours_4;
    }
    void TearDown() override
    {
        pixelShader.texturedColours_4 = saved;
        Core::m_BD400800[CMD_TWRAP] = CMD_TWRAP << 24;
        Core::m_BD400800[CMD_TFILTER] = CMD_TFILTER << 24;
        Core::m_BD400800[CMD_TEC] = CMD_TEC << 24;
        texture_function = {};
        delete image;
        TriangleTest::TearDown();
    }

    // A position in 1/16 pixel, inside the image and up to 20 pixels beyond its edges.
    float position(int extent)
    {
        return float(std::uniform_int_distribution<int>(-320, extent * 16 + 320)(random)) / 16.0f;
    }

    // An 8 x 4 texture of random texels, enlarged twice when asked.
    void bindTexture(bool enlarged)
    {
        delete image;
        image = Texture::create(8, 4, 3, 2, 0, 0, 1);
        std::uniform_int_distribution<uint32_t> word;
        for (int i = 0; i < 8 * 4; ++i)
            image->pixels[i] = word(random);
        if (enlarged)
            image->resample(1);
        texture = image;
    }

    // Prepares the pipeline for the variant over a textured state with the given switches and depth test.
    static void prepare(const Variant& variant, uint32_t psm, Ztest ztest, int trial)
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
        texture_function = {TextureFunction(trial % 5), 0, uint8_t(trial / 5 % 2)};
        Core::m_BD400800[CMD_TWRAP] = CMD_TWRAP << 24 | (trial / 2 % 2) | (trial / 7 % 2) << 8;
        Core::m_BD400800[CMD_TFILTER] = CMD_TFILTER << 24 | (trial / 3 % 3 != 0);
        Core::m_BD400800[CMD_TEC] = CMD_TEC << 24 | 0x2D9C5B;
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

    // The block form of the prepared texture stage, counted.
    static void countedColours(TexturedGroups& groups)
    {
        ++blocks;
        prepared(groups);
    }
    static inline TexturedColours_4 prepared;
    static inline int blocks;

    std::mt19937 random{6007};
    std::vector<uint32_t> startColors;
    std::vector<uint16_t> startDepths;
    Texture* image = nullptr;
    TexturedColours_4 saved = nullptr;
};

TEST_F(TexturedBlockTest, BlocksStoreWhatThePipelineStoresFromTheRecords)
{
    std::uniform_int_distribution<uint32_t> word;
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), depth(0.0f, 65535.0f), coordinate(-19.0f, 23.0f);
    std::uniform_real_distribution<float> rhw(0.25f, 2.0f);
    constexpr Ztest ztests[] = {ZTST_ALWAYS, ZTST_GEQUAL, ZTST_LESS, ZTST_NOTEQUAL};
    constexpr uint32_t lineMasks[] = {0xFFFFFFFF, 0x00FF00FF, 0x5A3C0FF1};
    int blockDraws = 0;
    for (int trial = 0; trial < 280; ++trial) {
        const Variant& variant = variants[trial % std::size(variants)];
        const uint32_t psm = uint32_t(trial / 3 % 4);
        const Ztest ztest = ztests[trial / 5 % std::size(ztests)];
        const bool flat = trial % 4 == 1, sameZ = trial % 6 == 2, perspective = trial % 3 != 0;
        // Magnified, the four pixels of a group and the groups after it share a neighbourhood of texels.
        const float magnification = trial % 4 == 3 ? 20.0f : 1.0f;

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
            vertex.u = coordinate(random) / magnification, vertex.v = coordinate(random) / magnification;
            if (perspective)
                vertex.rhw = rhw(random);
        }
        if (flat)
            for (Vertex& vertex : v)
                std::copy_n(v[0].primary, 4, vertex.primary);
        if (sameZ)
            v[1].z = v[2].z = v[0].z;
        const uint32_t lineMask = lineMasks[trial % std::size(lineMasks)];

        bindTexture(trial % 9 == 4);
        prepare(variant, psm, ztest, trial);
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << variant.name << ", format " << psm
                                        << ", depth test " << ztest << ", function "
                                        << int(texture_function.function));
        ASSERT_EQ(pixelShader.plainStore.enabled, variant.byBlocks);
        prepared = pixelShader.texturedColours_4;
        pixelShader.texturedColours_4 = countedColours;
        blocks = 0;
        const auto asPrepared = drawOver(v, lineMask);
        if (!variant.byBlocks)
            EXPECT_EQ(blocks, 0);
        blockDraws += blocks != 0;
        pixelShader.plainStore.enabled = false;
        const auto fromRecords = drawOver(v, lineMask);
        ASSERT_TRUE(asPrepared.first == fromRecords.first) << "colours differ";
        ASSERT_TRUE(asPrepared.second == fromRecords.second) << "depths differ";
    }
    EXPECT_GT(blockDraws, 80);
}

} // namespace
