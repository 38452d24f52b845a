// What the clear and rectangle shortcuts share: the tests that tell whether a primitive paints one flat,
// axis-aligned rectangle, and the fast-rectangle rewrite.
#include "lle.ge.Rasterizer.h"

#include "lle.ge.Core.h"
#include "lle.ge.State.h"
#include "lle.ge.Texture.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

// x and y of record k for index 0, u and v for index 1.
struct Corner {
    float x, y;
};
Corner corner(uint64_t k, int32_t index)
{
    const RasterizerVertex& vertex = rasterizer_vertices[k];
    return index == 0 ? Corner{vertex.x, vertex.y} : Corner{vertex.u, vertex.v};
}

// The pairs of a strip or a row of rectangles must keep to one direction along x: one that turns back covers
// less than the area from its first vertex to its last.
class Direction {
public:
    bool keeps(float from, float to)
    {
        const int step = (to > from) - (to < from);
        if (step == 0)
            return true;
        if (sign == 0)
            sign = step;
        return step == sign;
    }

private:
    int sign = 0;
};

bool isFanRectangle(uint64_t count, area_f32_t& area, int32_t index)
{
    if (count != 4)
        return false;
    const Corner p0 = corner(0, index), p1 = corner(1, index), p2 = corner(2, index), p3 = corner(3, index);
    const bool verticalFirst = p0.x == p1.x && p2.x == p3.x && p0.y == p3.y && p1.y == p2.y;
    const bool horizontalFirst = p0.y == p1.y && p2.y == p3.y && p0.x == p3.x && p1.x == p2.x;
    area = {p0.x, p0.y, p2.x, p2.y};
    return verticalFirst || horizontalFirst;
}

bool isStripRectangle(uint64_t count, area_f32_t& area, int32_t index)
{
    if (count % 2 != 0 || count < 4)
        return false;
    const Corner p0 = corner(0, index), p1 = corner(1, index);
    Direction direction;
    float x = p0.x;
    for (uint64_t k = 0; k < count; k += 2) {
        const Corner top = corner(k, index), bottom = corner(k + 1, index);
        const bool pair = top.x == bottom.x;
        if (!pair || (k > 0 && !(top.y == p0.y && bottom.y == p1.y && direction.keeps(x, top.x)))) {
            GE_LOG(6, "Triangle strip not being a rectangle at index #%d", int(k));
            return false;
        }
        x = top.x;
    }
    area = {p0.x, p0.y, x, p1.y};
    return true;
}

bool isRectangleRow(uint64_t count, area_f32_t& area, int32_t index)
{
    if (count < 2)
        return false;
    const Corner p0 = corner(0, index), p1 = corner(1, index);
    Direction direction;
    direction.keeps(p0.x, p1.x);
    float x = p1.x;
    for (uint64_t k = 2; k + 1 < count; k += 2) {
        const Corner start = corner(k, index), end = corner(k + 1, index);
        if (!(start.x == x && start.y == p0.y && end.y == p1.y && direction.keeps(x, end.x)))
            return false;
        x = end.x;
    }
    area = {p0.x, p0.y, x, p1.y};
    return true;
}

// Calls same(reference, k) for every record k compared with the reference: for rectangles the second vertex of
// every pair (the one a rectangle takes its colour and depth from), for the other types every vertex.
template <typename Same>
bool allLikeReference(uint32_t prim, uint64_t count, Same same)
{
    const bool rectangles = prim == PRIM_RECTANGLES;
    const uint64_t reference = rectangles ? 1 : 0;
    const uint64_t step = rectangles ? 2 : 1;
    for (uint64_t k = reference + step; k < count; k += step)
        if (!same(reference, k))
            return false;
    return true;
}

uint32_t packedColor(uint64_t k) { return packedChannels(rasterizer_vertices[k].primary, true); }

// Whether back-face culling drops the triangles of a fan or strip that forms the ascending rectangle `area`. They
// all wind alike: clockwise on the screen when the first edge runs along the top, counter-clockwise when it runs
// down the left side; a rectangle that the triangle setup's 1/16 pixel leaves without area winds neither way,
// which only the clockwise setting culls. A clear paints its area whatever the winding, as the fast clear does.
bool culledAsTriangles(const area_f32_t& area)
{
    if ((Core::m_BD400800[CMD_BCE] & 1) == 0 || clear_mode.enable)
        return false;
    const auto sixteenths = [](float c) { return truncate(c * 16.0f); };
    const bool flat = sixteenths(area.x0) == sixteenths(area.x1) || sixteenths(area.y0) == sixteenths(area.y1);
    const bool clockwise = !flat && rasterizer_vertices[0].y == rasterizer_vertices[1].y;
    // CULL names the winding that is drawn.
    return clockwise != bool(Core::m_BD400800[CMD_CULL] & 1);
}

} // namespace

bool verticesInDrawingOrder()
{
    return vertex_type.it == 0 && indexed_vertices[0] == 0;
}

bool isThroughMode()
{
    if (through_mode)
        return true;
    const bool fullDepthRange = depth_range.min == 0 && depth_range.max == 65535;
    return vertex_type.mc == 0 && vertex_type.wt == 0 && !lighting.enable && texture_map.mapMode == 0 &&
           (Core::m_BD400800[CMD_CLE] & 1) == 0 && !fog.enable &&
           (fullDepthRange || (decoded_vertex_min[2] >= float(depth_range.min) &&
                               decoded_vertex_max[2] <= float(depth_range.max))) &&
           !bounding_box && !patch;
}

bool isRectangle(uint32_t prim, uint64_t count, area_f32_t& area, int32_t index)
{
    bool rectangle = false;
    switch (prim) {
    case PRIM_TRIANGLE_FAN: rectangle = isFanRectangle(count, area, index); break;
    case PRIM_TRIANGLE_STRIP: rectangle = isStripRectangle(count, area, index); break;
    case PRIM_RECTANGLES: rectangle = isRectangleRow(count, area, index); break;
    default: break;
    }
    if (rectangle)
        GE_LOG(5, "isRectangle prim=%d, count=%d, index=%d: (%f,%f)-(%f,%f)", int(prim), int(count), int(index),
               area.x0, area.y0, area.x1, area.y1);
    return rectangle;
}

bool haveVerticesSameColor(uint32_t prim, uint64_t count, uint32_t& color)
{
    if (vertex_type.ct == 0) {
        color = Core::m_BD400800[CMD_MAA] << 24 | (Core::m_BD400800[CMD_MAC] & 0xFFFFFF);
        return true;
    }
    color = packedColor(prim == PRIM_RECTANGLES ? 1 : 0);
    const uint32_t reference = color;
    return allLikeReference(prim, count, [reference](uint64_t, uint64_t k) {
        const uint32_t other = packedColor(k);
        if (other == reference)
            return true;
        GE_LOG(5, "haveVerticesSameColor failed at #%d: 0x%04X - 0x%04X", int(k), reference, other);
        return false;
    });
}

bool haveVerticesSameDepth(uint32_t prim, uint64_t count, uint16_t& depth)
{
    depth = uint16_t(truncate(rasterizer_vertices[prim == PRIM_RECTANGLES ? 1 : 0].z));
    const uint16_t reference = depth;
    return allLikeReference(prim, count, [reference](uint64_t, uint64_t k) {
        const int32_t other = truncate(rasterizer_vertices[k].z);
        if (other == reference)
            return true;
        GE_LOG(5, "haveVerticesSameDepth failed at #%d: 0x%04X - 0x%04X", int(k), unsigned(reference),
               unsigned(other));
        return false;
    });
}

bool fastRectangle(uint32_t& prim, uint64_t& count)
{
    if (!isThroughMode() || !verticesInDrawingOrder())
        return false;
    if (prim == PRIM_RECTANGLES && count <= 2)
        return false;
    area_f32_t position;
    if (!isRectangle(prim, count, position, 0) || !ascending(position))
        return false;
    // Rectangles are never culled; the triangles a fan or strip stands for may be.
    if (prim != PRIM_RECTANGLES && culledAsTriangles(position))
        return false;
    // Without a texture the records hold whatever earlier primitives left in u and v: nothing to test or keep.
    area_f32_t texels{};
    if (texture && (!isRectangle(prim, count, texels, 1) || !ascending(texels)))
        return false;
    uint16_t depth;
    uint32_t color;
    if (!haveVerticesSameDepth(prim, count, depth) || !haveVerticesSameColor(prim, count, color))
        return false;

    GE_LOG(5,
           "fastRectangle from prim=%d, count=%d to PRIM_RECTANGLES (%f,%f)-(%f,%f), depth=0x%04X, texture "
           "(%f,%f)-(%f,%f)",
           int(prim), int(count), position.x0, position.y0, position.x1, position.y1, unsigned(depth), texels.x0,
           texels.y0, texels.x1, texels.y1);
    fast_rectangle = 1;
    prim = PRIM_RECTANGLES;
    count = 2;
    RasterizerVertex& first = rasterizer_vertices[0];
    RasterizerVertex& second = rasterizer_vertices[1];
    first.x = position.x0, first.y = position.y0, first.u = texels.x0, first.v = texels.y0;
    second.x = position.x1, second.y = position.y1, second.u = texels.x1, second.v = texels.y1;
    second.z = float(depth);
    indexed_vertices[0] = 0;
    indexed_vertices[1] = 1;
    decoded_textures_min[0] = texels.x0, decoded_textures_min[1] = texels.y0;
    decoded_textures_max[0] = texels.x1, decoded_textures_max[1] = texels.y1;
    return true;
}

} // namespace lle::ge
