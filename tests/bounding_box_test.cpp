// The bounding-box test on vertices that games may get wrong: NaN coordinates, an undefined index format.
#include <limits>

#include "vertex_stages_fixture.h"

using namespace lle::ge;

namespace {

constexpr uint32_t vertexAddress = 0x08900000;

class BoundingBox : public VertexStagesTest {
protected:
    // Through-mode float vertices (x, y, 0) and a BBOX over them in the region (0, 0)-(479, 271); whether bit 1
    // of the control register says the box may be visible.
    bool test(std::initializer_list<std::pair<float, float>> points, uint32_t vtype = 0x800180)
    {
        uint32_t address = vertexAddress;
        for (auto [x, y] : points) {
            for (float f : {x, y, 0.0f}) {
                memory.write32(address, std::bit_cast<uint32_t>(f));
                address += 4;
            }
        }
        temvo::log::ge.level = 5;
        captured().clear();
        run({cmd(CMD_REGION1, 0), cmd(CMD_REGION2, 271 << 10 | 479), cmd(CMD_VTYPE, vtype), cmd(CMD_BASE, 0x080000),
             cmd(CMD_VADR, vertexAddress & 0xFFFFFF), cmd(CMD_BBOX, uint32_t(points.size()))});
        temvo::log::ge.level = 4;
        return Core::m_BD400100 & 2;
    }
    // The log lines of the test itself.
    std::vector<Line> boxLines() const
    {
        std::vector<Line> lines;
        for (const Line& line : log())
            if (line.text.starts_with("Bounding Box") || line.level < 5)
                lines.push_back(line);
        return lines;
    }
};

TEST_F(BoundingBox, LogsEachVertexAfterTheFirstAndTheVerdict)
{
    EXPECT_TRUE(test({{-3.0f, 5.0f}, {-0.5f, 7.25f}, {-1.0f, 6.0f}}));
    EXPECT_EQ(boxLines(), (std::vector<Line>{
                              {5, "Bounding Box vertex (-0.500000,7.250000,0.000000,1.000000)"},
                              {5, "Bounding Box vertex (-1.000000,6.000000,0.000000,1.000000)"},
                              {5, "Bounding Box (-3,5)-(0,8) inside region area (0,0)-(479,271) with screenScale=1"},
                          }));
    EXPECT_FALSE(test({{480.0f, 5.0f}, {481.0f, 7.0f}}));
    EXPECT_EQ(boxLines().back(),
              (Line{5, "Bounding Box (480,5)-(481,7) outside region area (0,0)-(479,271) with screenScale=1"}));
}

// The region's last column and row (479 and 271, times the screen scale) still count; the box's far edge is
// rounded up by 0.999 and truncated, its near edge truncated.
TEST_F(BoundingBox, EdgesOfTheRegionCount)
{
    struct Case {
        int scale;
        float x0, y0, x1, y1;
        bool visible;
        const char* what;
    };
    const Case cases[] = {
        {1, 479.9f, 10, 500, 20, true, "left edge at 479.9 truncates to the last column"},
        {1, 480, 10, 500, 20, false, "left edge at 480, right of the region"},
        {1, 10, 271.5f, 20, 300, true, "top edge on the last row"},
        {1, 10, 272, 20, 300, false, "top edge below the region"},
        {1, -9, 10, -1.0f, 20, true, "right edge at -1 + 0.999 truncates to column 0"},
        {1, -9, 10, -2.0f, 20, false, "right edge at -2 + 0.999 truncates to -1"},
        {2, 479, 10, 500, 20, true, "scale 2: the last column is 958"},
        {2, 479.5f, 10, 500, 20, false, "scale 2: 959 is past it"},
    };
    const int savedScale = screenScale;
    for (const Case& c : cases) {
        screenScale = c.scale;
        EXPECT_EQ(test({{c.x0, c.y0}, {c.x1, c.y1}}), c.visible) << c.what;
    }
    screenScale = savedScale;
}

TEST_F(BoundingBox, NanCoordinatesAreConvertedWithoutUndefinedBehaviour)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN first vertex starts the bounds at NaN, and no comparison moves them: every bound is INT_MIN.
    EXPECT_FALSE(test({{nan, nan}, {10.0f, 10.0f}}));
    EXPECT_EQ(boxLines().back().text, "Bounding Box (-2147483648,-2147483648)-(-2147483648,-2147483648) outside "
                                      "region area (0,0)-(479,271) with screenScale=1");
    // A later NaN vertex leaves the bounds as they were.
    EXPECT_TRUE(test({{10.0f, 10.0f}, {nan, nan}}));
    // Beyond the range of an int.
    EXPECT_FALSE(test({{3e9f, 10.0f}, {4e9f, 10.0f}}));
}

TEST_F(BoundingBox, UndecodableVerticesAreNotVisible)
{
    // Index format 3 is not one of the GE's.
    EXPECT_FALSE(test({{10.0f, 10.0f}, {20.0f, 20.0f}}, 0x800180 | 3 << 11));
    const std::vector<Line> lines = boxLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), (Line{3, "Bounding Box of 2 vertices not decoded, not visible"}));
}

} // namespace
