// Per-vertex lighting with the state set by command words: material sources, light types, attenuation, spot
// cones, specular terms, light modes and the power approximation.
#include "vertex_stages_fixture.h"

using namespace lle::ge;

namespace {

float channel(uint32_t byte) { return float(byte) / 255.0f; }

class VertexShaderTest : public VertexStagesTest {
protected:
    void SetUp() override
    {
        VertexStagesTest::SetUp();
        run({cmd(CMD_LTE, 1)});
    }

    // Vertex 0 at eye position p, transformed by identity matrices; normal n when the type has normals.
    void shadeOne(Vec p, Vec n = {0, 0, 0})
    {
        setModel(0, p[0], p[1], p[2]);
        setModelNormal(0, n[0], n[1], n[2]);
        transformer->Transform(1);
        VertexShader* shader = VertexShader::Select();
        ASSERT_NE(shader, nullptr);
        shader->Shade(1);
    }
    // Light l of the given kind and type at position, with colours (ambient, diffuse, specular) as RGB words.
    void setLight(int l, uint32_t kind, uint32_t type, Vec position, uint32_t ambient, uint32_t diffuse,
                  uint32_t specular)
    {
        run({cmd(CMD_LE0 + l, 1), cmd(CMD_LTYPE0 + l, type << 8 | kind), cmd(CMD_LAC0 + 3 * l, ambient),
             cmd(CMD_LDC0 + 3 * l, diffuse), cmd(CMD_LSC0 + 3 * l, specular), cmd(CMD_LX0 + 3 * l, ge(position[0])),
             cmd(CMD_LY0 + 3 * l, ge(position[1])), cmd(CMD_LZ0 + 3 * l, ge(position[2]))});
    }
    void setAttenuation(int l, float k0, float k1, float k2)
    {
        run({cmd(CMD_LKA0 + 3 * l, ge(k0)), cmd(CMD_LKB0 + 3 * l, ge(k1)), cmd(CMD_LKC0 + 3 * l, ge(k2))});
    }
    static Vec primary() { return lanes(decoded_colors[0][0]); }
    static Vec secondary() { return lanes(decoded_colors[1][0]); }
};

TEST_F(VertexShaderTest, SelectedOnlyWhileLightingRuns)
{
    EXPECT_NE(VertexShader::Select(), nullptr);
    run({cmd(CMD_LTE, 0)});
    EXPECT_EQ(VertexShader::Select(), nullptr);
    run({cmd(CMD_LTE, 1), cmd(CMD_CMODE, 1)});
    EXPECT_EQ(VertexShader::Select(), nullptr);
    run({cmd(CMD_CMODE, 0), cmd(CMD_VTYPE, 1u << 23)});
    EXPECT_EQ(VertexShader::Select(), nullptr);
}

TEST_F(VertexShaderTest, WithoutLightsAmbientTimesMaterialPlusEmissive)
{
    run({cmd(CMD_VTYPE, 3 << 7), cmd(CMD_AC, 0x804020), cmd(CMD_AA, 0x80), cmd(CMD_MAC, 0xFFFF80),
         cmd(CMD_MAA, 0x40), cmd(CMD_MEC, 0x000080)});
    shadeOne({0, 0, 0});
    EXPECT_EQ(primary(), (Vec{channel(0x20) * channel(0x80) + channel(0x80), channel(0x40), channel(0x80),
                              channel(0x80) * channel(0x40)}));
}

TEST_F(VertexShaderTest, MaterialColoursFromTheVertexOnlyWhenTheTypeHasColour)
{
    run({cmd(CMD_AC, 0xFFFFFF), cmd(CMD_AA, 0xFF), cmd(CMD_MAC, 0x000080), cmd(CMD_MAA, 0xFF),
         cmd(CMD_MATERIAL, 1)});
    setColor(0, 0, 0.25f, 0.5f, 0.75f, 0.5f);
    run({cmd(CMD_VTYPE, 3 << 7)});  // no colour: the register ambient
    shadeOne({0, 0, 0});
    EXPECT_EQ(primary(), (Vec{channel(0x80), 0, 0, 1}));

    setColor(0, 0, 0.25f, 0.5f, 0.75f, 0.5f);
    run({cmd(CMD_VTYPE, 7 << 2 | 3 << 7)});  // 8-8-8-8 colour: the vertex colour, alpha included
    shadeOne({0, 0, 0});
    EXPECT_EQ(primary(), (Vec{0.25f, 0.5f, 0.75f, 0.5f}));
}

TEST_F(VertexShaderTest, VertexDiffuseAndSpecularColoursLoseTheirAlpha)
{
    run({cmd(CMD_VTYPE, 7 << 2 | 3 << 7), cmd(CMD_MATERIAL, 6), cmd(CMD_LMODE, 1)});
    setLight(0, LCOMP_DIFFUSE_SPECULAR, 0, {0, 0, 1}, 0, 0xFFFFFF, 0xFFFFFF);
    setColor(0, 0, 0.5f, 0.25f, 1.0f, 0.75f);
    shadeOne({0, 0, 0});  // no normals: full diffuse and specular
    EXPECT_EQ(primary(), (Vec{0.5f, 0.25f, 1.0f, 0}));
    EXPECT_EQ(secondary(), (Vec{0.5f, 0.25f, 1.0f, 0}));
}

TEST_F(VertexShaderTest, WithoutNormalsLightsAreScaledByAttenuationAndSpotFactorOnly)
{
    run({cmd(CMD_VTYPE, 3 << 7), cmd(CMD_MDC, 0xFFFFFF), cmd(CMD_MSC, 0xFFFFFF)});
    // A point light 3 units away: att = 1 / ((0 x 3 + 1) x 3 + 1) = 1/4.
    setLight(0, LCOMP_POWERED_DIFFUSE_SPECULAR, 1, {0, 0, 3}, 0, 0x0000FF, 0x00FF00);
    setAttenuation(0, 1, 1, 0);
    shadeOne({0, 0, 0});
    EXPECT_EQ(primary(), (Vec{0.25f, 0.25f, 0, 0}));

    // As a spot light aimed at the vertex with exponent 1: the factor c^1 = 1.
    setLight(0, LCOMP_POWERED_DIFFUSE_SPECULAR, 2, {0, 0, 3}, 0, 0x0000FF, 0x00FF00);
    run({cmd(CMD_LDZ0, ge(-1)), cmd(CMD_LKS0, ge(1)), cmd(CMD_LKO0, ge(0.5f))});
    shadeOne({0, 0, 0});
    EXPECT_EQ(primary(), (Vec{0.25f, 0.25f, 0, 0}));
}

TEST_F(VertexShaderTest, PointLightAttenuationTermsAreConstantLinearQuadratic)
{
    // At distance 3 each term has its own weight (1, 3, 9): swapping any two of them changes the result.
    run({cmd(CMD_VTYPE, 3 << 7), cmd(CMD_MDC, 0xFFFFFF)});
    setLight(0, LCOMP_ONLY_DIFFUSE, 1, {0, 0, 3}, 0, 0xFFFFFF, 0);
    struct Case {
        float k0, k1, k2, attenuation;
    };
    const Case cases[] = {
        {1, 2, 0, 1.0f / 7.0f},
        {2, 1, 0, 1.0f / 5.0f},
        {1, 0, 2, 1.0f / 19.0f},
        {0, 1, 2, 1.0f / 21.0f},
    };
    for (const Case& c : cases) {
        setAttenuation(0, c.k0, c.k1, c.k2);
        shadeOne({0, 0, 0});
        EXPECT_EQ(primary(), (Vec{c.attenuation, c.attenuation, c.attenuation, 0}))
            << "k0 " << c.k0 << ", k1 " << c.k1 << ", k2 " << c.k2;
    }
}

TEST_F(VertexShaderTest, SpotLightAtItsCutoffExactlyStillLights)
{
    // Aimed straight at the vertex: the cosine is exactly 1.
    run({cmd(CMD_VTYPE, 3 << 7), cmd(CMD_MDC, 0xFFFFFF)});
    setLight(0, LCOMP_ONLY_DIFFUSE, 2, {0, 0, 3}, 0, 0xFFFFFF, 0);
    setAttenuation(0, 1, 0, 0);
    run({cmd(CMD_LDZ0, ge(-1)), cmd(CMD_LKS0, ge(1)), cmd(CMD_LKO0, ge(1))});
    shadeOne({0, 0, 0});
    EXPECT_EQ(primary(), (Vec{1, 1, 1, 0})) << "cosine equal to the cutoff";

    run({cmd(CMD_LKO0, ge(1.0f) + 1)});  // the next cutoff a command word can hold
    shadeOne({0, 0, 0});
    EXPECT_EQ(primary(), (Vec{0, 0, 0, 0})) << "cosine just below the cutoff";
}

TEST_F(VertexShaderTest, SpotLightOutsideItsConeAddsNothingNotEvenAmbient)
{
    run({cmd(CMD_VTYPE, 3 << 5 | 3 << 7), cmd(CMD_MAC, 0xFFFFFF), cmd(CMD_MDC, 0xFFFFFF), cmd(CMD_MSC, 0xFFFFFF)});
    setLight(0, LCOMP_DIFFUSE_SPECULAR, 2, {0, 0, 3}, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF);
    setAttenuation(0, 1, 0, 0);
    run({cmd(CMD_LDZ0, ge(1)), cmd(CMD_LKS0, ge(1)), cmd(CMD_LKO0, ge(0.5f))});  // aimed away: c = -1
    shadeOne({0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(primary(), (Vec{0, 0, 0, 0}));

    run({cmd(CMD_LDZ0, ge(-1))});  // aimed at the vertex: c = 1
    shadeOne({0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(primary(), (Vec{1, 1, 1, 0}));
}

TEST_F(VertexShaderTest, DirectionalLightWithNormals)
{
    run({cmd(CMD_VTYPE, 3 << 5 | 3 << 7), cmd(CMD_MDC, 0xFFFFFF), cmd(CMD_MSC, 0xFFFFFF), cmd(CMD_MK, ge(10)),
         cmd(CMD_LMODE, 1)});
    // Light along +z, normal at 60 degrees from it in the x-z plane: L.N = 0.5; H = (0, 0, 1) as well.
    const Vec normal{std::sqrt(3.0f) / 2, 0, 0.5f};
    const float s = 0.5f;  // pow(0.5, 10) by the power approximation
    const float x = s - 1, y = x - 0.5f * (x * x), ay = (1 - 10.0f) * y;
    const float approximatePower = s * (1.0f / ((1 + ay) + 0.5f * (ay * ay)));
    EXPECT_NEAR(approximatePower, 0.0223f, 0.0001f);

    struct Case {
        uint32_t kind;
        float diffuse, specular;
    };
    const Case cases[] = {
        {LCOMP_ONLY_DIFFUSE, 0.5f, 0},
        {LCOMP_DIFFUSE_SPECULAR, 0.5f, approximatePower},
        {LCOMP_POWERED_DIFFUSE_SPECULAR, approximatePower, approximatePower},
    };
    for (const Case& c : cases) {
        setLight(0, c.kind, 0, {0, 0, 5}, 0, 0xFFFFFF, 0x0000FF);
        shadeOne({0, 0, 0}, normal);
        EXPECT_NEAR(primary()[0], c.diffuse, 1e-6f) << c.kind;
        EXPECT_NEAR(secondary()[0], c.specular, 1e-6f) << c.kind;
        EXPECT_EQ(secondary()[1], 0.0f) << c.kind;
    }
}

TEST_F(VertexShaderTest, LightModeDecidesWhereTheSpecularSumGoes)
{
    run({cmd(CMD_VTYPE, 3 << 7), cmd(CMD_MDC, 0x000000), cmd(CMD_MSC, 0xFFFFFF)});
    setLight(0, LCOMP_DIFFUSE_SPECULAR, 0, {1, 0, 0}, 0, 0xFFFFFF, 0x336699);
    setColor(1, 0, 0.5f, 0.5f, 0.5f, 0.5f);
    run({cmd(CMD_LMODE, 0)});
    shadeOne({0, 0, 0});
    EXPECT_EQ(primary(), (Vec{channel(0x99), channel(0x66), channel(0x33), 0}));
    EXPECT_EQ(secondary(), (Vec{0.5f, 0.5f, 0.5f, 0.5f})) << "no secondary colour in light mode 0";

    run({cmd(CMD_LMODE, 1)});
    shadeOne({0, 0, 0});
    EXPECT_EQ(primary(), (Vec{0, 0, 0, 0}));
    EXPECT_EQ(secondary(), (Vec{channel(0x99), channel(0x66), channel(0x33), 0}));
}

TEST_F(VertexShaderTest, ResultsAreLimitedAfterTheSums)
{
    run({cmd(CMD_VTYPE, 7 << 2 | 3 << 7), cmd(CMD_MATERIAL, 2), cmd(CMD_MEC, 0xFFFFFF)});
    setLight(0, LCOMP_ONLY_DIFFUSE, 0, {1, 0, 0}, 0, 0xFFFFFF, 0);
    setLight(1, LCOMP_ONLY_DIFFUSE, 0, {1, 0, 0}, 0, 0xFFFFFF, 0);
    // Two lights of 1.0 against a vertex diffuse colour of -0.5 (morphing leaves colours unclamped):
    // 1 + 2 x -0.5 = 0, where clamping each light first would give 1.
    setColor(0, 0, -0.5f, 2.0f, 0.25f, 1.0f);
    shadeOne({0, 0, 0});
    EXPECT_EQ(primary(), (Vec{0, 1, 1, 0}));
}

TEST_F(VertexShaderTest, AttenuationLimits)
{
    run({cmd(CMD_VTYPE, 3 << 7), cmd(CMD_MDC, 0xFFFFFF)});
    setLight(0, LCOMP_ONLY_DIFFUSE, 1, {0, 0, 2}, 0, 0xFFFFFF, 0);
    setAttenuation(0, 0, 0, 0);  // 1/0: no attenuation at all
    shadeOne({0, 0, 0});
    EXPECT_EQ(primary(), (Vec{1, 1, 1, 0}));
    setAttenuation(0, -1, 0, 0);  // negative: the light is off
    shadeOne({0, 0, 0});
    EXPECT_EQ(primary(), (Vec{0, 0, 0, 0}));
}

TEST_F(VertexShaderTest, ZeroNormalLosesDiffuseButKeepsAmbient)
{
    run({cmd(CMD_VTYPE, 3 << 5 | 3 << 7), cmd(CMD_MAC, 0xFFFFFF), cmd(CMD_MDC, 0xFFFFFF)});
    setLight(0, LCOMP_ONLY_DIFFUSE, 0, {0, 0, 1}, 0x000040, 0xFFFFFF, 0);
    shadeOne({0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(primary(), (Vec{channel(0x40), 0, 0, 0}));
}

TEST_F(VertexShaderTest, PowerApproximation)
{
    alignas(16) float out[4];
    _mm_store_ps(out, _mm_pow_ps(_mm_setr_ps(0.3f, 0.9f, 1.0f, 1.0f), _mm_setr_ps(1.0f, 1.0f, 7.0f, 0.5f)));
    EXPECT_EQ(out[0], 0.3f);
    EXPECT_EQ(out[1], 0.9f);
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_EQ(out[3], 1.0f);
    _mm_store_ps(out, _mm_pow_ps(_mm_set1_ps(0.5f), _mm_set1_ps(10.0f)));
    EXPECT_NEAR(out[0], 0.0223f, 0.0001f);
}

} // namespace
