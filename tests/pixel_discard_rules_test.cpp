// When the preparations may leave out the alpha test or blending: only where the stage cannot change what is
// drawn. The texture rule and the blending rule log at level 5.
#include <functional>

#include "pixel_fixture.h"

using namespace lle::ge;

namespace {

// A PixelTest whose own texture can be bound with a chosen alpha range. Its helpers write
// alpha-test words and evaluate the alpha-test rule with the same inputs the preparations pass it.
class DiscardRules : public PixelTest {
public:
    // Lives as long as the fixture, so lle::ge::texture may point at it. bind changes only its
    // alpha range, and resetState sets the global back to null before each case.
    Texture texel{4, 4, 2, 2, 0, 0, 1};

    // Sets the range the rules read and binds the texture. bind(0x80, 0xFF) is what makes the
    // logged line end in "[0x80-0xFF]".
    void bind(uint8_t alphaMin, uint8_t alphaMax)
    {
        texel.alphaMin = alphaMin;
        texel.alphaMax = alphaMax;
        texture = &texel;
    }
    // Enables the alpha test and packs the word as mask in bits 16-23, reference in 8-15 and
    // function in 0-7. For example, alphaTest(6, 0x7F, 0xFF) writes 0xFF7F06, which the rule logs
    // as function=6, alphaRef=0x7F000000.
    void alphaTest(uint32_t function, uint32_t ref, uint32_t mask)
    {
        command(CMD_ATE, 1);
        command(CMD_ATEST, mask << 16 | ref << 8 | function);
    }
    // Dithering and the logical operation as the preparations read them.
    bool discardAlphaTest()
    {
        // Depth writes happen only with the depth test on and the depth mask clear. After
        // resetState the mask is 0, so a lone CMD_ZTE 1 already counts as writing, which the
        // depth-writes case relies on.
        const bool depthWrite = depth_test.enable && !masking.depthMask;
        // Dithering and the logical operation are read from bit 0 of the last words command()
        // stored, not from decoded state.
        return canDiscardAlphaTest(depthWrite, Core::m_BD400800[CMD_DTE] & 1, Core::m_BD400800[CMD_LOE] & 1);
    }
};

// One table row: the trace name, the state it sets on a reset fixture, the rule's expected answer,
// and the level-5 lines the rule must log (empty when the rule decides without logging).
struct Case {
    const char* name;
    std::function<void(DiscardRules&)> state;
    bool discarded;
    std::vector<std::string> lines;
};

// Every row starts from resetState, so no row sees state left by an earlier one.
void run(DiscardRules& t, const std::vector<Case>& cases, const std::function<bool(DiscardRules&)>& rule)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.resetState();
        c.state(t);
        // State commands may log too. Clearing here makes lines(5) hold only what rule(t) logs,
        // and rule(t) runs in the statement before lines(5) is read.
        t.captured().clear();
        EXPECT_EQ(rule(t), c.discarded);
        EXPECT_EQ(t.lines(5), c.lines);
    }
}

// Source-alpha blending that adds: a fragment of alpha 0 gives back the destination.
void invisibleFailures(DiscardRules& t)
{
    // Function 6 with reference 0 and the full mask; per the case names, a fragment fails only at
    // alpha 0.
    t.alphaTest(6, 0, 0xFF);
    t.command(CMD_ABE, 1);
    // Equation 0 with blendS=2 and blendD=3, the split the preparations log for the word 0x032.
    // The later rows change only the equation digit (to 1 or 6) or turn blending off.
    t.command(CMD_BLEND, 0x032);
}

TEST_F(DiscardRules, AlphaTest)
{
    // The line the texture rule logs for the [0x80-0xFF] range against reference 0x7F under
    // function 6. Rows decided without the texture rule expect no line.
    const std::string textureLine = "canDiscardAlphaTest discards alpha test function=6, alphaRef=0x7F000000 for "
                                    "texture with alpha range [0x80-0xFF]";
    run(*this,
        {
            {"greater or equal 0 always passes", [](DiscardRules& t) { t.alphaTest(7, 0, 0xFF); }, true, {}},
            {"not with a partial mask", [](DiscardRules& t) { t.alphaTest(7, 0, 0x0F); }, false, {}},
            {"less or equal 255 always passes", [](DiscardRules& t) { t.alphaTest(5, 0xFF, 0xFF); }, true, {}},
            {"greater 0 under source-alpha blending", invisibleFailures, true, {}},
            {"... but not with depth writes",
             [](DiscardRules& t) { invisibleFailures(t), t.command(CMD_ZTE, 1); },
             false,
             {}},
            {"... nor with the stencil test",
             [](DiscardRules& t) { invisibleFailures(t), t.command(CMD_STE, 1); },
             false,
             {}},
            {"... nor with dithering", [](DiscardRules& t) { invisibleFailures(t), t.command(CMD_DTE, 1); }, false, {}},
            {"... nor with a logical operation",
             [](DiscardRules& t) { invisibleFailures(t), t.command(CMD_LOE, 1); },
             false,
             {}},
            {"... nor when subtracting: alpha 0 gives black",
             [](DiscardRules& t) { invisibleFailures(t), t.command(CMD_BLEND, 0x132); },
             false,
             {}},
            {"... nor with equation 6, which blends nothing",
             [](DiscardRules& t) { invisibleFailures(t), t.command(CMD_BLEND, 0x632); },
             false,
             {}},
            {"... nor without blending",
             [](DiscardRules& t) { invisibleFailures(t), t.command(CMD_ABE, 0); },
             false,
             {}},
            {"texture alphas above the reference, replaced",
             [](DiscardRules& t) { t.bind(0x80, 0xFF), t.command(CMD_TFUNC, 0x103), t.alphaTest(6, 0x7F, 0xFF); },
             true,
             {textureLine}},
            {"one texture alpha at the reference",
             [](DiscardRules& t) { t.bind(0x80, 0xFF), t.command(CMD_TFUNC, 0x103), t.alphaTest(6, 0x80, 0xFF); },
             false,
             {}},
            {"alpha 0 below 1",
             [](DiscardRules& t) { t.bind(0, 0), t.command(CMD_TFUNC, 0x103), t.alphaTest(4, 0x01, 0xFF); },
             true,
             {"canDiscardAlphaTest discards alpha test function=4, alphaRef=0x01000000 for texture with alpha range "
              "[0x00-0x00]"}},
            {"modulated by full vertex alphas",
             [](DiscardRules& t) { t.bind(0x80, 0xFF), t.command(CMD_TFUNC, 0x100), t.alphaTest(6, 0x7F, 0xFF); },
             true,
             {textureLine}},
            {"modulated by lower vertex alphas: the product can fall below",
             [](DiscardRules& t) {
                 // Vertex alphas 0.5 to 1.0 under modulate: a texture alpha of 0x80 scaled by one
                 // half lands near 0x40, below the reference 0x7F. The test can then fail, so the
                 // rule answers false.
                 t.bind(0x80, 0xFF), t.command(CMD_TFUNC, 0x100), t.alphaTest(6, 0x7F, 0xFF), vertexAlpha(0.5f, 1.0f);
             },
             false,
             {}},
            {"texture alpha unused: the fragment has the vertex alpha",
             [](DiscardRules& t) { t.bind(0x80, 0xFF), t.command(CMD_TFUNC, 0x003), t.alphaTest(6, 0x7F, 0xFF); },
             false,
             {}},
            {"decal keeps the vertex alpha",
             [](DiscardRules& t) { t.bind(0x80, 0xFF), t.command(CMD_TFUNC, 0x101), t.alphaTest(6, 0x7F, 0xFF); },
             false,
             {}},
            {"no texture", [](DiscardRules& t) { t.command(CMD_TFUNC, 0x103), t.alphaTest(6, 0x7F, 0xFF); }, false, {}},
            {"the texture rule needs the full mask",
             [](DiscardRules& t) { t.bind(0x80, 0xFF), t.command(CMD_TFUNC, 0x103), t.alphaTest(6, 0x7F, 0xFE); },
             false,
             {}},
            {"equal over a one-value range",
             [](DiscardRules& t) { t.bind(0x42, 0x42), t.command(CMD_TFUNC, 0x103), t.alphaTest(2, 0x42, 0xFF); },
             true,
             {"canDiscardAlphaTest discards alpha test function=2, alphaRef=0x42000000 for texture with alpha range "
              "[0x42-0x42]"}},
            {"not equal outside the range",
             [](DiscardRules& t) { t.bind(0x10, 0x41), t.command(CMD_TFUNC, 0x103), t.alphaTest(3, 0x42, 0xFF); },
             true,
             {"canDiscardAlphaTest discards alpha test function=3, alphaRef=0x42000000 for texture with alpha range "
              "[0x10-0x41]"}},
            {"never is never discarded",
             [](DiscardRules& t) { t.bind(0x10, 0x41), t.command(CMD_TFUNC, 0x103), t.alphaTest(0, 0x42, 0xFF); },
             false,
             {}},
        },
        [](DiscardRules& t) { return t.discardAlphaTest(); });
}

TEST_F(DiscardRules, VertexAlphaFull)
{
    vertexAlpha(1.0f, 1.0f);
    EXPECT_TRUE(isVertexAlphaFull());
    // 0.998 is close to 1.0 yet already counts as not full.
    vertexAlpha(0.998f, 1.0f);
    EXPECT_FALSE(isVertexAlphaFull());
    // isTriangle accepts the primitive codes 3, 4 and 5 and rejects their neighbours 2 and 6.
    EXPECT_TRUE(isTriangle(3) && isTriangle(4) && isTriangle(5));
    EXPECT_FALSE(isTriangle(2) || isTriangle(6));
}

TEST_F(DiscardRules, Blending)
{
    // Builds a row's state: enables blending and writes the given BLEND word. The preparations log
    // its low, middle and high hex digits as blendS, blendD and equation.
    auto blend = [](uint32_t word) {
        return [word](DiscardRules& t) { t.command(CMD_ABE, 1), t.command(CMD_BLEND, word); };
    };
    // With no texture bound and vertex alphas left at 1.0 by resetState, both ranges are logged as
    // [0xFF-0xFF].
    const std::string untextured =
        "canDiscardAlphaBlending discards alpha blending function=0, alphaIsUsed=0 with texture alpha in range "
        "[0xFF-0xFF] and vertex alpha in range [0xFF-0xFF]";
    // 0x0AA selects factor 10 on both sides, taken from FIXA and FIXB. FIXA 0xFFFFFF and FIXB 0
    // make source times one plus destination times zero; any FIXB bit set brings the destination
    // back.
    run(*this,
        {
            {"source times one plus destination times zero",
             [&](DiscardRules& t) { blend(0x0AA)(t), t.command(CMD_FIXA, 0xFFFFFF), t.command(CMD_FIXB, 0); },
             true,
             {}},
            {"... not with some destination",
             [&](DiscardRules& t) { blend(0x0AA)(t), t.command(CMD_FIXA, 0xFFFFFF), t.command(CMD_FIXB, 1); },
             false,
             {}},
            {"factors 15 and 11 act as fixed colours",
             [&](DiscardRules& t) { blend(0x0BF)(t), t.command(CMD_FIXA, 0xFFFFFF), t.command(CMD_FIXB, 0); },
             true,
             {}},
            {"full vertex alphas, no texture", blend(0x032), true, {untextured}},
            {"vertex alpha 0.998", [&](DiscardRules& t) { blend(0x032)(t), vertexAlpha(0.998f, 1.0f); }, false, {}},
            {"subtract is never discarded", blend(0x132), false, {}},
            {"decal is never discarded",
             [&](DiscardRules& t) { blend(0x032)(t), t.bind(0xFF, 0xFF), t.command(CMD_TFUNC, 0x001); },
             false,
             {}},
            {"replace with full texture alphas",
             [&](DiscardRules& t) {
                 // Replace with texture alpha 0xFF: the vertex range is logged as [0x80-0xBF],
                 // from 0.5 and 0.75 of 255 rounded. The row is still discarded, as replace takes
                 // the texture alpha.
                 blend(0x032)(t), t.bind(0xFF, 0xFF), t.command(CMD_TFUNC, 0x103), vertexAlpha(0.5f, 0.75f);
             },
             true,
             {"canDiscardAlphaBlending discards alpha blending function=3, alphaIsUsed=1 with texture alpha in range "
              "[0xFF-0xFF] and vertex alpha in range [0x80-0xBF]"}},
            {"replace with a texture alpha 0xFE",
             [&](DiscardRules& t) { blend(0x032)(t), t.bind(0xFE, 0xFF), t.command(CMD_TFUNC, 0x103); },
             false,
             {}},
            {"replace without the texture alpha: the vertex alphas",
             [&](DiscardRules& t) { blend(0x032)(t), t.bind(0x00, 0x10), t.command(CMD_TFUNC, 0x003); },
             true,
             {"canDiscardAlphaBlending discards alpha blending function=3, alphaIsUsed=0 with texture alpha in range "
              "[0x00-0x10] and vertex alpha in range [0xFF-0xFF]"}},
            {"modulate needs both",
             [&](DiscardRules& t) { blend(0x032)(t), t.bind(0xFE, 0xFF), t.command(CMD_TFUNC, 0x100); },
             false,
             {}},
            {"modulate without the texture alpha",
             [&](DiscardRules& t) { blend(0x032)(t), t.bind(0xFE, 0xFF), t.command(CMD_TFUNC, 0x000); },
             true,
             {"canDiscardAlphaBlending discards alpha blending function=0, alphaIsUsed=0 with texture alpha in range "
              "[0xFE-0xFF] and vertex alpha in range [0xFF-0xFF]"}},
            {"other factors", blend(0x042), false, {}},
        },
        [](DiscardRules&) { return canDiscardAlphaBlending(); });
}

// The preparations keep the alpha test where the rules cannot prove it harmless.
TEST_F(DiscardRules, PreparedListsFollowTheRules)
{
    // Alpha test function 6 at reference 0 with additive source-alpha blending, which the
    // alpha-test rule alone would let the list drop.
    invisibleFailures(*this);
    vertexAlpha(0.5f, 1.0f);  // blending stays
    // On a triangle the list holds two stages, the no-texture stage and blending, so the runner
    // for 2 is selected and no alpha test is installed.
    pixelShader.Prepare_4(3);
    EXPECT_EQ(pixelShader.stages_4[0], selectProcessStages_4(2)) << "no-texture and blending only";
    // Equation 2, named reverse subtract in the message below, breaks the rule. The alpha test
    // joins at slot 2, after the no-texture stage in slot 1, and the runner is for 3 stages.
    command(CMD_BLEND, 0x232);
    pixelShader.Prepare_4(3);
    EXPECT_EQ(pixelShader.stages_4[0], selectProcessStages_4(3)) << "reverse subtract: the alpha test stays";
    EXPECT_EQ(pixelShader.stages_4[2], selectAlphaTestStage_4(6));
}

} // namespace
