// The light transform and the vertex transformer: matrices loaded by display lists, positions, normals,
// texture-coordinate generation, discard bits and the fog depth bound.
#include "lle.ge.Light.h"
#include "vertex_stages_fixture.h"

using namespace lle::ge;

namespace {

// Fixture that programs lights only through display-list commands, so the tests exercise the same
// register path as real command streams, then reads back eye-space vectors from the shared
// lighting state.
class VertexTransformTest : public VertexStagesTest {
protected:
    // Light l as a point (type 1) or spot (type 2) light at position with direction, enabled.
    void setLight(int l, uint32_t type, Vec position, Vec direction = {0, 0, 0})
    {
        // The light type sits above bit 8 of the LTYPE argument, and the enable command follows
        // it; position and direction registers come three per light, so light l's x, y, z are at
        // offsets 3*l, 3*l+1, 3*l+2.
        run({cmd(CMD_LTYPE0 + l, type << 8), cmd(CMD_LE0 + l, 1)});
        for (int k = 0; k < 3; ++k)
            run({cmd(CMD_LX0 + 3 * l + k, ge(position[k])), cmd(CMD_LDX0 + 3 * l + k, ge(direction[k]))});
    }
    // Only the first three lanes are compared, so the w lane of these vectors is not checked by
    // the helpers.
    static Vec eyePosition(int l) { return lanes(lighting.lights[l].eyePosition, 3); }
    static Vec eyeRotation(int l) { return lanes(lighting.lights[l].eyeRotation, 3); }
    static Vec eyeDirection(int l) { return lanes(lighting.lights[l].eyeDirection, 3); }
};

TEST_F(VertexTransformTest, IdentityViewKeepsLightsAndNormalisesSpotDirections)
{
    setLight(0, 2, {1, 2, 3}, {0, 3, 4});
    transformer->Transform(0);  // loads the view matrix
    Light::DoTransformLights();
    EXPECT_EQ(eyePosition(0), (Vec{1, 2, 3}));
    EXPECT_EQ(eyeRotation(0), (Vec{1, 2, 3}));
    // The spot direction (0, 3, 4) has length 5, so normalising gives (0, 0.6, 0.8), while the
    // position and rotation keep their unnormalised values.
    EXPECT_EQ(eyeDirection(0), (Vec{0, 0.6f, 0.8f}));
    EXPECT_EQ(lighting.lights[0].transformed, 1);
    // Eye position w stays 0 even though the light is a point light.
    EXPECT_EQ(lighting.lights[0].eyePosition[3], 0.0f);
}

TEST_F(VertexTransformTest, TranslatingViewMovesEyePositionsButNotRotations)
{
    // The twelve values are four columns of three, so the last column (10, 20, 30) is the
    // translation: (1, 2, 3) moves to (11, 22, 33), while the rotation-only vector ignores it.
    setMatrix(CMD_VIEWN, {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30});
    setLight(1, 1, {1, 2, 3});
    transformer->Transform(0);
    Light::DoTransformLight(1);
    EXPECT_EQ(eyePosition(1), (Vec{11, 22, 33}));
    EXPECT_EQ(eyeRotation(1), (Vec{1, 2, 3}));
}

TEST_F(VertexTransformTest, OnlyEnabledLightsAreTransformedByDoTransformLights)
{
    setLight(2, 1, {4, 5, 6});
    // Disabling light 2 makes the batch call skip it, but the single-light call still transforms
    // it on request.
    run({cmd(CMD_LE0 + 2, 0)});
    transformer->Transform(0);
    Light::DoTransformLights();
    EXPECT_EQ(lighting.lights[2].transformed, 0);
    EXPECT_EQ(eyePosition(2), (Vec{0, 0, 0}));
    Light::DoTransformLight(2);
    EXPECT_EQ(lighting.lights[2].transformed, 1);
    EXPECT_EQ(eyePosition(2), (Vec{4, 5, 6}));
}

TEST_F(VertexTransformTest, TransformedLightsWaitForTheNextViewMatrixCopy)
{
    setLight(0, 1, {1, 1, 1});
    transformer->Transform(0);
    Light::DoTransformLights();
    setMatrix(CMD_VIEWN, {2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0});
    // Without a Transform call since the new view was loaded, the light keeps its earlier eye
    // position (1, 1, 1).
    Light::DoTransformLights();
    EXPECT_EQ(eyePosition(0), (Vec{1, 1, 1})) << "recomputed before Transform copied the view";

    transformer->Transform(0);
    // Copying the new view matrix clears the transformed flag, so the next batch call uses the
    // scale of 2 and gives (2, 2, 2).
    EXPECT_EQ(lighting.lights[0].transformed, 0);
    Light::DoTransformLights();
    EXPECT_EQ(eyePosition(0), (Vec{2, 2, 2}));
}

TEST_F(VertexTransformTest, WorldAndViewChangesInvalidateLightsProjectionAndTextureDoNot)
{
    const std::pair<uint32_t, bool> cases[] = {
        {CMD_WORLDN, true}, {CMD_VIEWN, true}, {CMD_PROJN, false}, {CMD_TGENN, false}};
    for (auto [matrix, invalidates] : cases) {
        setLight(3, 1, {1, 2, 3});
        transformer->Transform(0);
        Light::DoTransformLights();
        // The projection matrix takes sixteen values, while world, view and texture matrices take
        // twelve.
        setMatrix(matrix, matrix == CMD_PROJN ? identity4x4() : identity3x4());
        transformer->Transform(0);
        EXPECT_EQ(lighting.lights[3].transformed, invalidates ? 0 : 1) << cmd_name[matrix];
    }
}

TEST_F(VertexTransformTest, PositionsAndNormalsThroughTheMatrices)
{
    // World: scale x by 2, translate (1, 2, 3). View: swap x and y, translate z by -10.
    setMatrix(CMD_WORLDN, {2, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3});
    // Vertex 0 traced: model (1, 2, 3) becomes world (2+1, 2+2, 3+3) = (3, 4, 6), then eye (4, 3,
    // 6-10) = (4, 3, -4), then clip z = 2(-4)+1 = -7 and w = 4.
    setMatrix(CMD_VIEWN, {0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, -10});
    // Projection: x' = x, y' = y, z' = 2z + 1, w' = -z.
    setMatrix(CMD_PROJN, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, -1, 0, 0, 1, 0});
    run({cmd(CMD_VTYPE, 3 << 5 | 3 << 7)});
    setModel(0, 1, 2, 3);
    setModelNormal(0, 0, 0, 1);
    setModel(1, -1, 0, 0);
    setModelNormal(1, 3, 0, 0);
    decoded_positions[3][1][3] = 0.0f;  // a skinned vertex: w 0 counts as 1 all the same
    setDiscarded(0);
    setDiscarded(1);
    setDiscarded(2);

    // Stage arrays hold clip, eye, world and model positions at indices 0 to 3, as the
    // expectations below read them.
    transformer->Transform(2);

    EXPECT_EQ(lanes(decoded_positions[2][0]), (Vec{3, 4, 6, 0}));
    EXPECT_EQ(lanes(decoded_positions[1][0]), (Vec{4, 3, -4, 0}));
    EXPECT_EQ(lanes(decoded_positions[0][0]), (Vec{4, 3, -7, 4}));
    // Vertex 1: world (-1, 2, 3), eye (2, -1, -7), clip z = -14+1 = -13 and w = 7.
    EXPECT_EQ(lanes(decoded_positions[0][1]), (Vec{2, -1, -13, 7}));
    EXPECT_EQ(lanes(decoded_normals[1][0]), (Vec{0, 0, 1, 0}));
    // The normal (3, 0, 0) is doubled by the world scale to (6, 0, 0), then the view swap moves it
    // to y.
    EXPECT_EQ(lanes(decoded_normals[0][1]), (Vec{0, 6, 0, 0})) << "normals are not normalised";
    EXPECT_FALSE(discarded(0));
    EXPECT_FALSE(discarded(1));
    EXPECT_TRUE(discarded(2)) << "only the count vertices are cleared";
}

TEST_F(VertexTransformTest, ThroughModeOnlyClearsDiscardBits)
{
    run({cmd(CMD_VTYPE, 1u << 23 | 3 << 7 | 3)});
    setModel(0, 5, 6, 7);
    decoded_textures[0][0] = 0.25f;
    for (unsigned v : {0u, 31u, 32u, 40u})
        setDiscarded(v);

    // Clearing 40 bits crosses the 32-bit word boundary, so bits 31 and 32 both clear while bit 40
    // stays set.
    transformer->Transform(40);

    EXPECT_FALSE(discarded(0));
    EXPECT_FALSE(discarded(31));
    EXPECT_FALSE(discarded(32));
    EXPECT_TRUE(discarded(40));
    // With through mode set in the vertex type, clip positions, model positions and texture
    // coordinates are left untouched.
    EXPECT_EQ(lanes(decoded_positions[0][0]), (Vec{0, 0, 0, 0}));
    EXPECT_EQ(lanes(decoded_positions[3][0]), (Vec{5, 6, 7, 1}));
    EXPECT_EQ(decoded_textures[0][0], 0.25f);
}

TEST_F(VertexTransformTest, ScaleAndOffsetRunsOnlyWhenTheyChangeSomething)
{
    struct Case {
        float su, sv, tu, tv;
        uint32_t mapMode;
        uint8_t uvScaleOffset;
        float u, v;
    };
    // The third case traces as u = 0.5*2 + 1 = 2 and v = 0.25*4 - 1 = 0.
    const Case cases[] = {
        {1, 1, 0, 0, 0, 0, 0.5f, 0.25f},
        {1, 1, -0.0f, 0, 0, 1, 0.5f, 0.25f},  // -0.0 counts as an offset and gives the same values
        {2, 4, 1, -1, 0, 1, 2.0f, 0.0f},
        {2, 4, 1, -1, 3, 1, 2.0f, 0.0f},  // mode 3 is mode 0
        {2, 4, 1, -1, 1, 0, 0.5f, 0.25f},  // the texture matrix (identity) ignores scale and offset
    };
    // A z translation of 1 makes q = 0 + 1 = 1 for coordinate input, so the texture matrix result
    // is not divided.
    setMatrix(CMD_TGENN, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1});  // q = 1 for (u, v, 0)
    run({cmd(CMD_VTYPE, 3 << 7 | 3)});
    for (const Case& c : cases) {
        run({cmd(CMD_SU, ge(c.su)), cmd(CMD_SV, ge(c.sv)), cmd(CMD_TU, ge(c.tu)), cmd(CMD_TV, ge(c.tv)),
             cmd(CMD_TMAP, c.mapMode | 1 << 8)});
        decoded_textures[0][0] = 0.5f;
        decoded_textures[0][1] = 0.25f;
        transformer->Transform(1);
        EXPECT_EQ(uv_mapping.uvScaleOffset, c.uvScaleOffset) << c.su << ' ' << c.tu << ' ' << c.mapMode;
        EXPECT_EQ(decoded_textures[0][0], c.u) << c.su << ' ' << c.tu << ' ' << c.mapMode;
        EXPECT_EQ(decoded_textures[0][1], c.v) << c.su << ' ' << c.tu << ' ' << c.mapMode;
    }
}

TEST_F(VertexTransformTest, ClearModeSkipsScaleAndOffset)
{
    run({cmd(CMD_VTYPE, 3 << 7 | 3), cmd(CMD_SU, ge(2)), cmd(CMD_CMODE, 1)});
    decoded_textures[0][0] = 0.5f;
    transformer->Transform(1);
    // Clear mode leaves the flag at 0 despite a scale of 2, and the coordinate stays 0.5.
    EXPECT_EQ(uv_mapping.uvScaleOffset, 0);
    EXPECT_EQ(decoded_textures[0][0], 0.5f);
}

TEST_F(VertexTransformTest, TextureMatrixSources)
{
    // Texture matrix: s = 2x + 1, t = y, q = z + 1.
    setMatrix(CMD_TGENN, {2, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1});
    struct Case {
        uint32_t projectionMode;
        float u, v;
    };
    // Position (3, 4, 1), coordinates (0.5, 0.25), normal (0, 3, 4) of length 5.
    const Case cases[] = {
        {0, 7.0f / 2.0f, 4.0f / 2.0f},
        {1, 2.0f / 1.0f, 0.25f / 1.0f},
        {2, 1.0f / 1.8f, 0.6f / 1.8f},
        {3, 1.0f / 5.0f, 3.0f / 5.0f},
    };
    run({cmd(CMD_VTYPE, 3 | 3 << 5 | 3 << 7)});
    for (const Case& c : cases) {
        run({cmd(CMD_TMAP, 1 | c.projectionMode << 8)});
        setModel(0, 3, 4, 1);
        setModelNormal(0, 0, 3, 4);
        decoded_textures[0][0] = 0.5f;
        decoded_textures[0][1] = 0.25f;
        transformer->Transform(1);
        EXPECT_FLOAT_EQ(decoded_textures[0][0], c.u) << c.projectionMode;
        EXPECT_FLOAT_EQ(decoded_textures[0][1], c.v) << c.projectionMode;
    }
}

TEST_F(VertexTransformTest, NormalisedNormalSourceTakesItsLengthInDoublePrecision)
{
    setMatrix(CMD_TGENN, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1});  // q = z + 1
    run({cmd(CMD_VTYPE, 3 | 3 << 5 | 3 << 7), cmd(CMD_TMAP, 1 | 2 << 8)});
    const float n[3] = {0.1f, 0.7f, 0.3f};
    setModelNormal(0, n[0], n[1], n[2]);
    transformer->Transform(1);
    // The exact comparison requires the same order of work: float sum of squares with x and y
    // added first, square root in double, then the reciprocal in float.
    const float sum = (n[0] * n[0] + n[1] * n[1]) + n[2] * n[2];
    const float inverse = 1.0f / float(std::sqrt(double(sum)));
    EXPECT_EQ(decoded_textures[0][0], (n[0] * inverse) / (n[2] * inverse + 1.0f));
    EXPECT_EQ(decoded_textures[0][1], (n[1] * inverse) / (n[2] * inverse + 1.0f));
}

TEST_F(VertexTransformTest, BoundingBoxTestTransformsPositionsOnly)
{
    setMatrix(CMD_WORLDN, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1});
    run({cmd(CMD_VTYPE, 3 | 3 << 5 | 3 << 7), cmd(CMD_TMAP, 1 | 3 << 8)});
    setModel(0, 1, 2, 3);
    setModelNormal(0, 0, 0, 1);
    decoded_textures[0][0] = 0.75f;
    // With the bounding-box flag set, the world translation still moves (1, 2, 3) to (2, 3, 4)
    // with w 1, but normals stay zero and the 0.75 coordinate is not regenerated despite the
    // normal-source texture mode.
    bounding_box = 1;
    transformer->Transform(1);
    bounding_box = 0;
    EXPECT_EQ(lanes(decoded_positions[0][0]), (Vec{2, 3, 4, 1}));
    EXPECT_EQ(lanes(decoded_normals[0][0]), (Vec{0, 0, 0, 0}));
    EXPECT_EQ(decoded_textures[0][0], 0.75f);
}

TEST_F(VertexTransformTest, PatchesAreTransformedWithNormals)
{
    run({cmd(CMD_VTYPE, 3 << 7)});
    setModelNormal(0, 0, 1, 0);
    // With the patch flag set, the normal still reaches the eye-space array as (0, 1, 0).
    patch = 1;
    transformer->Transform(1);
    patch = 0;
    EXPECT_EQ(lanes(decoded_normals[0][0]), (Vec{0, 1, 0, 0}));
}

TEST_F(VertexTransformTest, FogDepthBoundIsTheNearestOrWithANegativeScaleTheFarthestEyeDepth)
{
    run({cmd(CMD_VTYPE, 3 << 7), cmd(CMD_FGE, 1), cmd(CMD_FOG2, ge(2))});
    setModel(0, 0, 0, -5);
    setModel(1, 0, 0, 3);
    setModel(2, 0, 0, -1);
    transformer->Transform(3);
    // With identity matrices eye depth equals model z: a positive fog scale keeps the smallest of
    // -5, 3 and -1.
    EXPECT_EQ(decoded_Zv_min[0], -5.0f);
    run({cmd(CMD_FOG2, ge(-2))});
    transformer->Transform(3);
    // A negative scale flips the choice to the largest depth, 3.
    EXPECT_EQ(decoded_Zv_min[0], 3.0f);
}

TEST_F(VertexTransformTest, EnvironmentMapCoordinates)
{
    // Directional light 0 of kind 0 towards +z; light 1 a point light of kind 1 at (0, 0, 10).
    run({cmd(CMD_LTYPE0, 0), cmd(CMD_LZ0, ge(2)), cmd(CMD_LTYPE0 + 1, 1 << 8 | 1), cmd(CMD_LZ0 + 3, ge(10)),
         cmd(CMD_MK, ge(2))});
    transformer->Transform(0);
    Light::DoTransformLight(0);
    Light::DoTransformLight(1);
    const float toward[4] = {0, 0, 1, 0}, away[4] = {0, 0, -1, 0};
    // A normal along the light direction gives 1 and the opposite normal gives 0.
    EXPECT_EQ(getEnvironmentMapCoord(0, 0, toward), 1.0f);
    EXPECT_EQ(getEnvironmentMapCoord(0, 0, away), 0.0f);
    // Vertex 0 at the origin: L = (0, 0, 10 + 1) normalised; d = L.N = 0.6 for N = (0.8, 0, 0.6).
    const float N[4] = {0.8f, 0, 0.6f, 0};
    // With exponent MK = 2, this works out to 0.5 * (0.36 + 1), about 0.68; the power is taken in
    // double to match.
    EXPECT_EQ(getEnvironmentMapCoord(0, 1, N), 0.5f * (float(std::pow(double(0.6f), 2.0)) + 1.0f));
}

TEST_F(VertexTransformTest, EnvironmentMappingTransformsItsTwoLightsAndTakesTheEyeNormal)
{
    // TSHADE picks light 3 for u and light 2 for v, from its low field and its field above bit 8;
    // LX0+9 is light 3's x and LY0+6 is light 2's y.
    run({cmd(CMD_VTYPE, 3 << 5 | 3 << 7), cmd(CMD_TMAP, 2), cmd(CMD_TSHADE, 2 << 8 | 3), cmd(CMD_LTYPE0 + 3, 0),
         cmd(CMD_LX0 + 9, ge(1)), cmd(CMD_LTYPE0 + 2, 0), cmd(CMD_LY0 + 6, ge(1))});
    setModelNormal(0, 0, 4, 0);  // normalised to (0, 1, 0)
    transformer->Transform(1);
    EXPECT_EQ(lighting.lights[3].transformed, 1);
    EXPECT_EQ(lighting.lights[2].transformed, 1);
    // Environment mapping transforms only the two selected lights, so light 0 stays untransformed.
    EXPECT_EQ(lighting.lights[0].transformed, 0);
    // The light along x is at right angles to the normal along y, giving the midpoint 0.5.
    EXPECT_EQ(decoded_textures[0][0], 0.5f) << "light 3 along x, normal along y";
    EXPECT_EQ(decoded_textures[0][1], 1.0f) << "light 2 along y";
}

TEST_F(VertexTransformTest, EveryRoutineDescriptorHasCode)
{
    // Every routine slot must be filled once construction completes.
    for (int k = 0; k < VertexTransformer::routines; ++k)
        EXPECT_NE(transformer->code[k], nullptr) << k;
    EXPECT_EQ(transformer->builders[13].through, 1);
    EXPECT_EQ(transformer->builders[9].projectionMode, TMAP_PROJECTION_NORMALIZED_NORMAL);
    EXPECT_EQ(transformer->builders[9].normals, 1);
    EXPECT_EQ(transformer->builders[2].uvScaleOffset, 1);
    VertexTransformer::FunctionBuilder invalid{0, 0, 0, TextureMapMode(5), TMAP_PROJECTION_UV};
    // A map mode outside the known values produces no code rather than a routine.
    EXPECT_EQ(invalid.GetCode(), nullptr);
}

} // namespace
