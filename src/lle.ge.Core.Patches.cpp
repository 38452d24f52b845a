// BEZIER and SPLINE: a grid of control points tessellated as cubic Bezier patches into a mesh of triangles, then
// drawn through the vertex stages like a primitive. SPLINE's end types are only logged.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "AgPerfUtils.h"
#include "lle.ge.Core.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.VertexDecoder.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

constexpr uint64_t lastVertexNumber = vertexNumbers - 1;
constexpr uint64_t lastIndexEntry = 3 * vertexNumbers - 1;

// The four cubic Bernstein weights at a parameter x, and their derivatives.
struct Cubic {
    float x, b[4], d[4];

    explicit Cubic(float x) : x(x)
    {
        const float y = 1.0f - x;
        b[0] = y * y * y;
        b[1] = 3.0f * y * y * x;
        b[2] = 3.0f * y * x * x;
        b[3] = x * x * x;
        d[0] = -3.0f * y * y;
        d[1] = 3.0f * y * y - 6.0f * x * y;
        d[2] = -3.0f * x * x + 6.0f * x * y;
        d[3] = 3.0f * x * x;
    }
};

// a x b in x, y and z; w is 0.
__m128 cross(__m128 a, __m128 b)
{
    const __m128 a1 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1)), b1 = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 a2 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2)), b2 = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    return _mm_and_ps(_mm_sub_ps(_mm_mul_ps(a1, b2), _mm_mul_ps(a2, b1)), xyz);
}

// The 16 control points of the patch in row r and column q: vertex numbers of rows 3r to 3r + 3 and columns 3q
// to 3q + 3.
struct ControlPoints {
    unsigned r, q;
    uint16_t vertex[4][4];

    ControlPoints(unsigned ucount, unsigned r, unsigned q) : r(r), q(q)
    {
        for (unsigned a = 0; a < 4; ++a)
            for (unsigned b = 0; b < 4; ++b)
                vertex[a][b] = indexed_vertices[(3 * r + a) * ucount + 3 * q + b];
    }
    // The sum over the 16 points of weight(a, b) times the point's vector.
    template <typename Weight, typename Vector>
    __m128 sum(Weight weight, Vector vector) const
    {
        __m128 total = _mm_setzero_ps();
        for (unsigned a = 0; a < 4; ++a)
            for (unsigned b = 0; b < 4; ++b)
                total = _mm_add_ps(total, _mm_mul_ps(_mm_set1_ps(weight(a, b)), vector(vertex[a][b])));
        return total;
    }
};

// What the patch reads of a control point: model-space position, primary colour, texture coordinates.
__m128 positionOf(unsigned v) { return _mm_load_ps(decoded_positions[3][v]); }
__m128 colorOf(unsigned v) { return _mm_load_ps(decoded_colors[0][v]); }
__m128 uvOf(unsigned v) { return _mm_setr_ps(decoded_textures[v][0], decoded_textures[v][1], 0.0f, 0.0f); }

// The subdivision: vertices per patch side, from 7-bit fields where 0 means the corners alone.
unsigned divisions(uint32_t field) { return field == 0 ? 2 : field + 1; }

// The surface point at parameters (u.x, v.x) of a patch, stored as the given vertex.
template <bool texture, bool color>
void generateVertex(const ControlPoints& points, const Cubic& u, const Cubic& v, bool flip, uint32_t vertex)
{
    const auto surface = [&](unsigned a, unsigned b) { return v.b[a] * u.b[b]; };
    _mm_store_ps(decoded_positions[3][vertex], points.sum(surface, positionOf));
    const __m128 alongU = points.sum([&](unsigned a, unsigned b) { return v.b[a] * u.d[b]; }, positionOf);
    const __m128 alongV = points.sum([&](unsigned a, unsigned b) { return v.d[a] * u.b[b]; }, positionOf);
    _mm_store_ps(decoded_normals[2][vertex], flip ? cross(alongV, alongU) : cross(alongU, alongV));
    if constexpr (texture) {
        alignas(16) float st[4];
        _mm_store_ps(st, points.sum(surface, uvOf));
        decoded_textures[vertex][0] = st[0];
        decoded_textures[vertex][1] = st[1];
    } else {
        decoded_textures[vertex][0] = float(points.q) + u.x;
        decoded_textures[vertex][1] = float(points.r) + v.x;
    }
    if constexpr (color)
        _mm_store_ps(decoded_colors[0][vertex], points.sum(surface, colorOf));
    else
        std::memcpy(decoded_colors[0][vertex], decoded_colors[0][0], sizeof decoded_colors[0][0]);
}

} // namespace

// Tessellates the ucount x vcount control points (vertex numbers in the first entries of the index list, n of them
// decoded) into a triangle list. On return index_count and vertex_count count the generated indices and vertices,
// which start at entry 0 and vertex number 0.
template <bool texture, bool color>
void decodeBezier(unsigned ucount, unsigned vcount, uint32_t& index_count, uint32_t& vertex_count)
{
    const uint32_t divide = Core::m_BD400800[CMD_DIVIDE];
    unsigned udiv = divisions(divide & 0x7F), vdiv = divisions(divide >> 8 & 0x7F);
    const bool flip = Core::m_BD400800[CMD_PFACE] & 1;
    const unsigned uc = std::max(ucount, 3u), vc = std::max(vcount, 3u);
    const unsigned pu = (uc - 1) / 3, pv = (vc - 1) / 3;
    const uint64_t patches = uint64_t(pu) * pv, n = vertex_count, controlIndices = uint64_t(ucount) * vcount;

    // Coarser until the mesh fits behind the control points in the vertex numbers and the index list.
    while (udiv != 0) {
        const uint64_t v = n + uint64_t(udiv) * vdiv * patches;
        const uint64_t i = controlIndices + 6 * uint64_t(udiv - 1) * (vdiv - 1) * patches;
        if (v <= lastVertexNumber && i <= lastIndexEntry)
            break;
        GE_LOG(5, "decodeBezier too large ucount=%d, vcount=%d, vertex_count=%d, index_count=%d, reducing udiv=%d, "
                  "vdiv=%d", uc, vc, int(v), int(i), udiv, vdiv);
        if (udiv < vdiv)
            --vdiv;
        else
            --udiv;
    }
    index_count = vertex_count = 0;
    // A side of one vertex has no parameter range (0 / 0): such a patch has no surface to draw.
    if (patches != 0 && (udiv < 2 || vdiv < 2)) {
        GE_LOG(3, "decodeBezier ucount=%d, vcount=%d does not fit the vertex arrays, nothing drawn", ucount, vcount);
        return;
    }

    // Generated vertices go behind the control points, which stay readable, and are moved down at the end.
    uint16_t* indices = indexed_vertices + controlIndices;
    for (unsigned r = 0; r < pv; ++r)
        for (unsigned q = 0; q < pu; ++q) {
            const ControlPoints points(ucount, r, q);
            const uint32_t first = vertex_count;
            for (unsigned j = 0; j < vdiv; ++j) {
                const Cubic v(float(j) / float(vdiv - 1));
                for (unsigned k = 0; k < udiv; ++k)
                    generateVertex<texture, color>(points, Cubic(float(k) / float(udiv - 1)), v, flip,
                                                   uint32_t(n) + first + j * udiv + k);
                vertex_count += udiv;
            }
            for (unsigned j = 0; j + 1 < vdiv; ++j)
                for (unsigned l = 0; l + 1 < udiv; ++l) {
                    const uint16_t a = uint16_t(first + j * udiv + l), below = uint16_t(a + udiv);
                    const uint16_t cell[6] = {a, below, uint16_t(a + 1), below, uint16_t(below + 1), uint16_t(a + 1)};
                    std::memcpy(indices + index_count, cell, sizeof cell);
                    index_count += 6;
                }
        }

    std::memmove(decoded_positions[3][0], decoded_positions[3][n], vertex_count * sizeof decoded_positions[3][0]);
    std::memmove(decoded_normals[2][0], decoded_normals[2][n], vertex_count * sizeof decoded_normals[2][0]);
    std::memmove(decoded_colors[0][0], decoded_colors[0][n], vertex_count * sizeof decoded_colors[0][0]);
    std::memmove(decoded_textures[0], decoded_textures[n], vertex_count * sizeof decoded_textures[0]);
    std::memmove(indexed_vertices, indices, index_count * sizeof indexed_vertices[0]);
    GE_LOG(5, "decodeBezier returning index_count=%d(offset=%d), vertex_count=%d(offset=%d)", index_count,
           int(controlIndices), vertex_count, int(n));
}

void Core::DrawPatches(unsigned int ucount, unsigned int vcount)
{
    GE_LOG(5, "BEZIER ucount=%d, vcount=%d", ucount, vcount);
    drawPatches(ucount, vcount);
}

void Core::DrawPatches(unsigned int ucount, unsigned int vcount, unsigned int uf, unsigned int vf)
{
    GE_LOG(5, "SPLINE ucount=%d, vcount=%d, uf=%d, vf=%d", ucount, vcount, uf, vf);
    drawPatches(ucount, vcount);
}

void Core::drawPatches(unsigned int ucount, unsigned int vcount)
{
    using Tessellate = void (*)(unsigned, unsigned, uint32_t&, uint32_t&);
    static constexpr Tessellate tessellate[2][2] = {{decodeBezier<false, false>, decodeBezier<false, true>},
                                                    {decodeBezier<true, false>, decodeBezier<true, true>}};
    LoadBuffers();
    LoadTexture();
    const unsigned count = ucount * vcount;
    uint64_t n;
    {
        AgPerfScope stage(nvpaVertexDecoder);
        n = VertexDecoder::SelectAndDecode(count);
    }
    // The decoder refused the control points (bad index format, data outside memory): the index list is stale.
    if (n == 0 && count != 0)
        return;
    uint32_t index_count = count, vertex_count = uint32_t(n);
    tessellate[vertex_type.tt != 0][vertex_type.ct != 0](ucount, vcount, index_count, vertex_count);
    transformShadeProject(vertex_count);
    render(patchPrimitives[m_BD400800[CMD_PPM] & 3], vertex_count, index_count);
}

} // namespace lle::ge
