// Textured triangles whose pipeline is the texture function stage alone are handed to the stage and stored a
// block at a time; what lands in the images is what the fused pipeline stores from the records, for every
// frame-buffer format, texture function, wrap mode and filter, with and without an enlarged copy, depth writes,
// smooth or flat primary colours, perspective, every early depth test and partial row masks. A state that adds a
// stage, loads, rejects or masks keeps the records.
#include "block_store_fixture.h"

namespace {

using namespace lle::ge;

// Beyond those of every block store: a colour stage after the texture stage keeps the records.
const BlockVariant colourStage = {"doubled colour", [] { texture_function.colorDoubled = 1; }, false};

class TexturedBlockTest : public BlockStoreTest {
protected:
    void SetUp() override
    {
        BlockStoreTest::SetUp();
        random.seed(6007);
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
        BlockStoreTest::TearDown();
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

    // The texture switches of a trial: function, alpha use, wrap per axis, filter.
    static void textureState(int trial)
    {
        texture_function = {TextureFunction(trial % 5), 0, uint8_t(trial / 5 % 2)};
        Core::m_BD400800[CMD_TWRAP] = CMD_TWRAP << 24 | (trial / 2 % 2) | (trial / 7 % 2) << 8;
        Core::m_BD400800[CMD_TFILTER] = CMD_TFILTER << 24 | (trial / 3 % 3 != 0);
        Core::m_BD400800[CMD_TEC] = CMD_TEC << 24 | 0x2D9C5B;
    }

    // The block form of the prepared texture stage, counted.
    static void countedColours(TexturedGroups& groups)
    {
        ++blocks;
        prepared(groups);
    }
    static inline TexturedColours_4 prepared;
    static inline int blocks;

    Texture* image = nullptr;
    TexturedColours_4 saved = nullptr;
};

TEST_F(TexturedBlockTest, BlocksStoreWhatThePipelineStoresFromTheRecords)
{
    std::vector<BlockVariant> variants(std::begin(blocksKept), std::end(blocksKept));
    variants.push_back(colourStage);
    variants.insert(variants.end(), std::begin(recordsKept), std::end(recordsKept));
    std::uniform_real_distribution<float> coordinate(-19.0f, 23.0f), rhw(0.25f, 2.0f);
    int blockDraws = 0;
    for (int trial = 0; trial < 280; ++trial) {
        const BlockVariant& variant = variants[trial % variants.size()];
        const uint32_t psm = uint32_t(trial / 3 % 4);
        const Ztest ztest = ztests[trial / 5 % std::size(ztests)];
        const bool perspective = trial % 3 != 0;
        // Magnified, the four pixels of a group and the groups after it share a neighbourhood of texels.
        const float magnification = trial % 4 == 3 ? 20.0f : 1.0f;
        randomImages();
        Vertex v[3];
        randomTriangle(v, trial % 4 == 1, trial % 6 == 2);
        for (Vertex& vertex : v) {
            vertex.u = coordinate(random) / magnification, vertex.v = coordinate(random) / magnification;
            if (perspective)
                vertex.rhw = rhw(random);
        }

        bindTexture(trial % 9 == 4);
        resetState(psm, ztest);
        textureState(trial);
        prepare(variant);
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << variant.name << ", format " << psm
                                        << ", depth test " << ztest << ", function "
                                        << int(texture_function.function));
        ASSERT_EQ(pixelShader.plainStore.enabled, variant.byBlocks);
        prepared = pixelShader.texturedColours_4;
        pixelShader.texturedColours_4 = countedColours;
        blocks = 0;
        expectTheRecordsImages(v, lineMasks[trial % std::size(lineMasks)]);
        if (HasFatalFailure())
            return;
        if (!variant.byBlocks) {
            EXPECT_EQ(blocks, 0);
        }
        blockDraws += blocks != 0;
    }
    EXPECT_GT(blockDraws, 80);
}

} // namespace
