// BEZIER and SPLINE tessellation: the generated mesh, its fit into the vertex arrays, and the commands' effects.
#include <array>
#include <cmath>
#include <string>

#include "vertex_stages_fixture.h"

using namespace lle::ge;

namespace {

constexpr uint32_t vertexAddress = 0x08900000;
constexpr uint32_t floatPositions = 0x000180; // 3 floats, 12 bytes a vertex
constexpr float dx = 2.0f, dy = 5.0f;         // control point (row a, column b) lies at (b dx, a dy, 0)

class Patches : public VertexStagesTest {
protected:
    // A flat grid of ucount x vcount control points, then the command; returns what the decoder left.
    void draw(uint32_t command, unsigned ucount, unsigned vcount, uint32_t divide, uint32_t pface = 0,
              uint32_t vtype = floatPositions)
    {
        uint32_t address = vertexAddress;
        for (unsigned a = 0; a < vcount; ++a)
            for (unsigned b = 0; b < ucount; ++b)
                for (float f : {float(b) * dx, float(a) * dy, 0.0f}) {
                    memory.write32(address, std::bit_cast<uint32_t>(f));
                    address += 4;
                }
        temvo::log::ge.level = 5;
        captured().clear();
        run({cmd(CMD_VTYPE, vtype), cmd(CMD_BASE, 0x080000), cmd(CMD_VADR, vertexAddress & 0xFFFFFF),
             cmd(CMD_DIVIDE, divide), cmd(CMD_PFACE, pface), cmd(CMD_PPM, 0), cmd(command, vcount << 8 | ucount)});
        temvo::log::ge.level = 4;
    }
    std::vector<std::string> logged(const std::string& prefix, int level = 5) const
    {
        std::vector<std::string> lines;
        for (const Line& line : log())
            if (line.level == level && line.text.starts_with(prefix))
                lines.push_back(line.text);
        return lines;
    }
    static std::string returning(int indices, int offset, int vertices, int n)
    {
        return "decodeBezier returning index_count=" + std::to_string(indices) + "(offset=" + std::to_string(offset) +
               "), vertex_count=" + std::to_string(vertices) + "(offset=" + std::to_string(n) + ")";
    }
    static Vec position(unsigned v) { return lanes(decoded_positions[3][v]); }
};

TEST_F(Patches, FourByFourCornersOnly)
{
    draw(CMD_BEZIER, 4, 4, 0);
    EXPECT_EQ(logged("decodeBezier"), std::vector<std::string>{returning(6, 16, 4, 16)});
    EXPECT_EQ(Core::m_BD400118, vertexAddress + 16 * 12) << "the vertex address moves past the control points";
    // P00, P03, P30, P33: t = 0 then 1, s = 0 then 1.
    EXPECT_EQ(position(0), (Vec{0, 0, 0, 1}));
    EXPECT_EQ(position(1), (Vec{3 * dx, 0, 0, 1}));
    EXPECT_EQ(position(2), (Vec{0, 3 * dy, 0, 1}));
    EXPECT_EQ(position(3), (Vec{3 * dx, 3 * dy, 0, 1}));
    EXPECT_EQ(std::vector<uint16_t>(indexed_vertices, indexed_vertices + 6), (std::vector<uint16_t>{0, 2, 1, 2, 3, 1}));
    // Without texture coordinates in the vertex type: patch column and row plus s and t.
    EXPECT_EQ(lanes(decoded_textures[3], 2), (Vec{1, 1}));
    EXPECT_EQ(lanes(decoded_textures[1], 2), (Vec{1, 0}));
    // The derivatives at a corner of a flat, evenly spaced grid are 3 dx along u and 3 dy along v.
    EXPECT_EQ(lanes(decoded_normals[2][0]), (Vec{0, 0, 9 * dx * dy, 0}));
}

TEST_F(Patches, TextureCoordinatesAndColoursOfTheControlPointsAreInterpolated)
{
    // Float u, v, an 8-8-8-8 colour and a float position: 24 bytes. Control point i has uv (i, 2i) and colour
    // (i, 16 - i, 2i, 255).
    uint32_t address = vertexAddress;
    for (unsigned i = 0; i < 16; ++i) {
        for (float f : {float(i), float(2 * i)})
            memory.write32(address, std::bit_cast<uint32_t>(f)), address += 4;
        memory.write32(address, i | (16 - i) << 8 | 2 * i << 16 | 0xFFu << 24), address += 4;
        for (float f : {float(i % 4), float(i / 4), 0.0f})
            memory.write32(address, std::bit_cast<uint32_t>(f)), address += 4;
    }
    run({cmd(CMD_VTYPE, 0x00019F), cmd(CMD_BASE, 0x080000), cmd(CMD_VADR, vertexAddress & 0xFFFFFF),
         cmd(CMD_DIVIDE, 0), cmd(CMD_BEZIER, 4 << 8 | 4)});
    // The corners: control points 0, 3, 12 and 15.
    for (unsigned corner = 0; corner < 4; ++corner) {
        const unsigned i = std::array{0u, 3u, 12u, 15u}[corner];
        SCOPED_TRACE(i);
        EXPECT_EQ(lanes(decoded_textures[corner], 2), (Vec{float(i), float(2 * i)}));
    }
    // Control points 12 and 15 still hold their decoded colours: the four generated vertices replaced only 0 to 3.
    EXPECT_EQ(lanes(decoded_colors[0][2]), lanes(decoded_colors[0][12]));
    EXPECT_EQ(lanes(decoded_colors[0][3]), lanes(decoded_colors[0][15]));
    EXPECT_NE(lanes(decoded_colors[0][2]), lanes(decoded_colors[0][3]));
}

// Generated texture coordinates count patches: u is the patch's column plus s, v its row plus t. Two patches side
// by side (7 x 4) and one above the other (4 x 7), at DIVIDE 0: the second patch's corners start at 1.
TEST_F(Patches, GeneratedTextureCoordinatesOfAMeshWiderThanOnePatch)
{
    struct Case {
        unsigned ucount, vcount;
        std::array<Vec, 8> uv;  // the four corners of each patch: s = 0, 1 at t = 0, then at t = 1
        Vec secondCorner;       // the position of the second patch's first corner
    };
    const Case cases[] = {
        {7, 4, {Vec{0, 0}, {1, 0}, {0, 1}, {1, 1}, {1, 0}, {2, 0}, {1, 1}, {2, 1}}, {3 * dx, 0, 0, 1}},
        {4, 7, {Vec{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}, {0, 3 * dy, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ucount) + " x " + std::to_string(c.vcount));
        draw(CMD_BEZIER, c.ucount, c.vcount, 0);
        for (unsigned v = 0; v < 8; ++v)
            EXPECT_EQ(lanes(decoded_textures[v], 2), c.uv[v]) << "vertex " << v;
        EXPECT_EQ(position(4), c.secondCorner);
    }
}

TEST_F(Patches, PfaceReversesTheNormals)
{
    draw(CMD_BEZIER, 4, 4, 0, 1);
    EXPECT_EQ(lanes(decoded_normals[2][0]), (Vec{0, 0, -9 * dx * dy, 0}));
}

TEST_F(Patches, MeshSizes)
{
    struct Case {
        const char* name;
        uint32_t command;
        unsigned ucount, vcount;
        uint32_t divide;
        int indices, vertices;
    };
    const Case cases[] = {
        {"subdivisions 2 and 2: 3 x 3 vertices", CMD_BEZIER, 4, 4, 2 << 8 | 2, 24, 9},
        {"subdivisions 4 and 1: 5 x 2 vertices", CMD_BEZIER, 4, 4, 1 << 8 | 4, 24, 10},
        {"7 x 4: two patches sharing column 3", CMD_BEZIER, 7, 4, 0, 12, 8},
        {"5 x 4: the fifth column belongs to no patch", CMD_BEZIER, 5, 4, 0, 6, 4},
        {"spline: tessellated the same way", CMD_SPLINE, 7, 4, 0, 12, 8},
        {"3 x 3: no patch", CMD_BEZIER, 3, 3, 0, 0, 0},
        {"4 x 4 at 127 x 127 fits without reduction", CMD_BEZIER, 4, 4, 127 << 8 | 127, 6 * 127 * 127, 128 * 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        draw(c.command, c.ucount, c.vcount, c.divide);
        const int n = int(c.ucount * c.vcount);
        EXPECT_EQ(logged("decodeBezier"), std::vector<std::string>{returning(c.indices, n, c.vertices, n)});
        EXPECT_EQ(Core::m_BD400118, vertexAddress + uint32_t(n) * 12);
    }
    // The middle vertex of the 3 x 3 mesh: s = t = 0.5, the middle of the evenly spaced grid.
    draw(CMD_BEZIER, 4, 4, 2 << 8 | 2);
    EXPECT_EQ(position(4), (Vec{1.5f * dx, 1.5f * dy, 0, 1}));
}

TEST_F(Patches, OversizedGridsAreTessellatedMoreCoarsely)
{
    draw(CMD_BEZIER, 7, 7, 127 << 8 | 127);
    const std::vector<std::string> reductions = logged("decodeBezier too large");
    ASSERT_EQ(reductions.size(), 74u) << "udiv and vdiv from 128 down to 91, udiv first on each tie";
    EXPECT_EQ(reductions.front(), "decodeBezier too large ucount=7, vcount=7, vertex_count=65585, "
                                  "index_count=387145, reducing udiv=128, vdiv=128");
    EXPECT_EQ(reductions.back(), "decodeBezier too large ucount=7, vcount=7, vertex_count=33537, "
                                 "index_count=196609, reducing udiv=91, vdiv=92");
    EXPECT_EQ(logged("decodeBezier returning"), std::vector<std::string>{returning(194400, 49, 33124, 49)});
}

TEST_F(Patches, GridsThatFitOnlyAsLinesOrNotAtAllDrawNothing)
{
    // 226 x 226: 5625 patches behind 51076 control points. Two vertices per patch would fit, but a patch side of
    // one vertex has no parameter range; 255 x 255 fits not even one vertex per patch.
    for (unsigned side : {226u, 255u}) {
        SCOPED_TRACE(side);
        std::memset(decoded_positions[3], 0, sizeof decoded_positions[3]);
        draw(CMD_BEZIER, side, side, 0);
        EXPECT_EQ(logged("decodeBezier ucount", 3),
                  std::vector<std::string>{"decodeBezier ucount=" + std::to_string(side) + ", vcount=" +
                                           std::to_string(side) + " does not fit the vertex arrays, nothing drawn"});
        const int n = int(side * side);
        EXPECT_EQ(logged("decodeBezier returning"), std::vector<std::string>{}) << "declined before generating";
        EXPECT_EQ(Core::m_BD400118, vertexAddress + uint32_t(n) * 12);
        for (unsigned v = n; v < vertexNumbers; ++v)
            ASSERT_FALSE(std::isnan(decoded_positions[3][v][0])) << "vertex " << v;
    }
}

} // namespace
