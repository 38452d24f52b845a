// Triangles whose pipeline only stores the primary colour and the depth are stored by the rasterizer a block at a
// time; what lands in the images is what the fused pipeline stores from the records, for every frame-buffer
// format, with and without depth writes, flat and smooth colours, constant and interpolated depths, every early
// depth test and partial row masks. A state that loads, rejects, masks or changes pixels keeps the records.
#include "block_store_fixture.h"

namespace {

using namespace lle::ge;

// Beyond those of every block store: states that only an untextured list could otherwise leave plain.
const BlockVariant ownRecordsKept[] = {
    {"dithering",
     [] {
         Core::m_BD400800[CMD_DTE] = CMD_DTE << 24 | 1;
         for (uint32_t row = 0; row < 4; ++row)
             Core::m_BD400800[CMD_DITH1 + row] = (CMD_DITH1 + row) << 24 | 0x3C5A;
     },
     false},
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
};

using PlainBlockTest = BlockStoreTest;

TEST_F(PlainBlockTest, BlocksStoreWhatThePipelineStoresFromTheRecords)
{
    std::vector<BlockVariant> variants(std::begin(blocksKept), std::end(blocksKept));
    variants.insert(variants.end(), std::begin(recordsKept), std::end(recordsKept));
    variants.insert(variants.end(), std::begin(ownRecordsKept), std::end(ownRecordsKept));
    int plainDraws = 0;
    for (int trial = 0; trial < 240; ++trial) {
        const BlockVariant& variant = variants[trial % variants.size()];
        const uint32_t psm = uint32_t(trial / 3 % 4);
        const Ztest ztest = ztests[trial / 5 % std::size(ztests)];
        randomImages();
        Vertex v[3];
        randomTriangle(v, trial % 4 == 1, trial % 6 == 2);

        resetState(psm, ztest);
        prepare(variant);
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << variant.name << ", format " << psm
                                        << ", depth test " << ztest);
        ASSERT_EQ(pixelShader.plainStore.enabled, variant.byBlocks);
        plainDraws += pixelShader.plainStore.enabled;
        expectTheRecordsImages(v, lineMasks[trial % std::size(lineMasks)]);
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(plainDraws, 60);
}

} // namespace
