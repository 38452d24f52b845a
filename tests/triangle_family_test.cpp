// Properties across the instances of the triangle block rasterizer, over random triangles: a constant colour or
// depth gives the pixels that interpolation gives where the attribute really is constant, fog changes nothing but
// the fog depth, and disjoint row masks together draw what one full mask draws, in every colour family.
#include <functional>
#include <random>

#include "lle.ge.Rasterizer.triangle.block.4.h"
#include "triangle_fixture.h"
#include "triangle_model.h"

namespace {

using namespace lle::ge;

struct Instance {
    bool sameCp, sameCs, sameZ, useFog, textured;
    Ztest ztest;
};

void drawWith(const Instance& i, uint32_t lineMask = 0xFFFFFFFF)
{
    const TriangleBlock draw =
        triangleBlockFamily(i.sameCp, i.sameCs, i.sameZ)[triangleBlockIndex(i.useFog, i.textured, i.ztest)];
    Rasterizer rasterizer;
    (rasterizer.*draw)(0, 1, 2, lineMask);
}

class TriangleFamilyTest : public TriangleTest {
protected:
    // Whole-pixel positions inside the image and beyond its edges, so that every product of the attribute
    // planes stays exact; both windings.
    Vertex randomVertex()
    {
        std::uniform_int_distribution<int> x(-20, width + 20), y(-20, height + 20);
        Vertex v{float(x(random)), float(y(random))};
        v.u = float(x(random)) * 0.75f, v.v = float(y(random)) * 1.25f;
        v.rhw = std::uniform_real_distribution<float>(0.2f, 1.0f)(random);
        v.eyeZ = std::uniform_real_distribution<float>(-500.0f, 0.0f)(random);
        return v;
    }

    // Draws the triangle with the instance over the stored depths and returns what the pipeline saw, with the
    // fields that the instance does not compute (texture coordinates, fog depth) cleared.
    std::vector<Group> run(const Instance& i, const Vertex (&v)[3], uint32_t lineMask = 0xFFFFFFFF)
    {
        for (int k = 0; k < 3; ++k)
            setVertex(uint64_t(k), v[k]);
        depths = stored;
        groups().clear();
        drawWith(i, lineMask);
        std::vector<Group> seen = groups();
        for (Group& g : seen) {
            if (!i.textured)
                std::fill_n(g.u, 4, 0), std::fill_n(g.v, 4, 0);
            if (!i.useFog)
                std::fill_n(g.fogDepth, 4, 0.0f);
        }
        return seen;
    }

    void SetUp() override
    {
        TriangleTest::SetUp();
        stored = depths;
    }

    std::mt19937 random{2024};
    std::vector<uint16_t> stored;  // the depths every drawing starts from
};

// Colour channels that are whole steps of 1/255 (a decoded byte), the same at all three vertices.
TEST_F(TriangleFamilyTest, ConstantColoursAreWhatInterpolationGivesForEqualColours)
{
    std::uniform_int_distribution<int> byte(0, 255);
    for (int trial = 0; trial < 200; ++trial) {
        Vertex v[3] = {randomVertex(), randomVertex(), randomVertex()};
        float primary[4], secondary[4];
        for (int c = 0; c < 4; ++c)
            primary[c] = float(byte(random)) / 255.0f, secondary[c] = float(byte(random)) / 255.0f;
        for (Vertex& vertex : v)
            std::copy_n(primary, 4, vertex.primary), std::copy_n(secondary, 4, vertex.secondary);
        const bool sameZ = trial % 2, useFog = trial % 3 == 0;
        const auto interpolated = run({false, false, sameZ, useFog, true, ZTST_ALWAYS}, v);
        for (const auto& [sameCp, sameCs] : {std::pair(false, true), std::pair(true, false), std::pair(true, true)}) {
            const auto constant = run({sameCp, sameCs, sameZ, useFog, true, ZTST_ALWAYS}, v);
            ASSERT_EQ(constant.size(), interpolated.size()) << trial;
            for (size_t g = 0; g < constant.size(); ++g) {
                Group expected = interpolated[g];
                // An interpolated secondary colour has no alpha; a constant one carries the vertex's.
                for (int k = 0; k < 4; ++k)
                    if (sameCs)
                        expected.Cs[k] |= TriangleModel::packConstant(secondary, 4) & 0xFF000000;
                ASSERT_EQ(constant[g], expected) << "trial " << trial << " family " << sameCp << sameCs;
            }
        }
    }
}

// The same depth at all three vertices, half way between two depths so that the plane's last bits cannot reach
// a neighbour; with the depth test on, so that the interpolated instance is the one the dispatcher would pick.
TEST_F(TriangleFamilyTest, ConstantDepthIsWhatInterpolationGivesForEqualDepths)
{
    std::uniform_int_distribution<int> depthValue(0, 1023);
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = uint16_t(i % 1031);
    for (int trial = 0; trial < 200; ++trial) {
        Vertex v[3] = {randomVertex(), randomVertex(), randomVertex()};
        const float z = float(depthValue(random)) + 0.5f;
        for (Vertex& vertex : v)
            vertex.z = z;
        const bool sameCp = trial % 2, sameCs = trial % 3 == 0, useFog = trial % 5 == 0;
        for (Ztest ztest : {ZTST_ALWAYS, ZTST_GEQUAL, ZTST_NOTEQUAL}) {
            const auto interpolated = run({sameCp, sameCs, false, useFog, false, ztest}, v);
            const auto constant = run({sameCp, sameCs, true, useFog, false, ztest}, v);
            ASSERT_EQ(constant, interpolated) << "trial " << trial << " depth function " << ztest;
        }
    }
}

TEST_F(TriangleFamilyTest, FogChangesNothingButTheFogDepth)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), depth(0.0f, 65535.0f);
    for (int trial = 0; trial < 100; ++trial) {
        Vertex v[3] = {randomVertex(), randomVertex(), randomVertex()};
        for (Vertex& vertex : v) {
            vertex.z = depth(random);
            for (int c = 0; c < 4; ++c)
                vertex.primary[c] = unit(random), vertex.secondary[c] = unit(random);
        }
        for (int family = 0; family < 8; ++family) {
            const bool sameCp = family & 1, sameCs = family & 2, sameZ = family & 4;
            auto fogged = run({sameCp, sameCs, sameZ, true, true, ZTST_ALWAYS}, v);
            const auto plain = run({sameCp, sameCs, sameZ, false, true, ZTST_ALWAYS}, v);
            ASSERT_EQ(fogged.size(), plain.size());
            for (size_t g = 0; g < fogged.size(); ++g) {
                // The fog depth is the eye-space plane at the pixel.
                const TriangleModel model(v[0], v[1], v[2]);
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(fogged[g].fogDepth[k], model.at(fogged[g].x + k, fogged[g].y, sameZ).fogDepth);
                std::copy_n(plain[g].fogDepth, 4, fogged[g].fogDepth);
                ASSERT_EQ(fogged[g], plain[g]) << "trial " << trial << " family " << family;
            }
        }
    }
}

TEST_F(TriangleFamilyTest, DisjointRowMasksTogetherDrawWhatTheFullMaskDraws)
{
    std::uniform_real_distribution<float> position(-30.0f, 150.0f), unit(0.0f, 1.0f), depth(0.0f, 65535.0f);
    const uint32_t masks[] = {0x000000FF, 0x0000FF00, 0x0F0F0000, 0x30300000, 0xC0C00000};
    for (int trial = 0; trial < 40; ++trial) {
        Vertex v[3];
        for (Vertex& vertex : v) {
            vertex = Vertex{position(random), position(random), depth(random)};
            for (int c = 0; c < 4; ++c)
                vertex.primary[c] = unit(random), vertex.secondary[c] = unit(random);
            vertex.eyeZ = -depth(random) / 64.0f;
        }
        // Stored depths that pass some pixels and not others.
        for (size_t i = 0; i < stored.size(); ++i)
            stored[i] = uint16_t(i * 2654435761u >> 16);
        const Instance instance{trial % 2 == 0, trial % 3 == 0, trial % 4 == 0, trial % 5 < 2, trial % 7 < 3,
                                Ztest(trial % 7 + 1)};
        auto whole = run(instance, v);
        std::vector<Group> parts;
        for (uint32_t mask : masks) {
            const auto part = run(instance, v, mask);
            parts.insert(parts.end(), part.begin(), part.end());
        }
        const auto byPosition = [](const Group& l, const Group& r) { return std::pair(l.y, l.x) < std::pair(r.y, r.x); };
        std::sort(whole.begin(), whole.end(), byPosition);
        std::sort(parts.begin(), parts.end(), byPosition);
        ASSERT_EQ(parts, whole) << "trial " << trial;
    }
}

} // namespace
