// The triangle block rasterizer: one template whose per-triangle switches are policies fixed at compile time.
//
// A triangle is set up in 1/16 pixel, walked in 8x8 blocks and handed to the 4-pixel pipeline one group of four
// horizontally adjacent pixels at a time. Every attribute is evaluated afresh at each block origin and then
// stepped by additions: one row step per pixel row, and the second group of a row is the row's values plus one
// group step, whatever became of the first group. Included only by the translation units that build instances.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.PixelShaderState.h"
#include "lle.ge.Rasterizer.triangle.block.4.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge::triangle {

// 255 x 65536: a colour channel of 1.0 as an 8.16 value on the 0..255 scale.
inline constexpr float colourScale = 16711680.0f;
// Half a unit less one: a channel's byte is bits 16-23 of its 8.16 value plus this (exact halves go down).
inline constexpr int32_t colourRounding = 0x7FFF;

// Low 32 bits of the value truncated to 64 bits: depths are 16.16 modulo 2^32.
inline uint32_t truncateModulo(float f) { return uint32_t(truncate64(f)); }
inline float toFloat(uint32_t n) { return float(int64_t(n)); }

// The triangle after the exchange by winding (A, B, C counter-clockwise), in 1/16 pixel, with its box in pixels
// clipped to the drawing area (endX and endY exclusive).
struct Setup {
    uint64_t A, B, C;
    const RasterizerVertex *a, *b, *c;
    int32_t xA, yA, xB, yB, xC, yC;
    int32_t minX, minY, endX, endY;
};

// Fetch, box, traces, culling, exchange by winding and the dirty area. False when nothing is to be drawn.
bool setUp(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2, uint32_t lineMask, Setup& setup);

// The three edge functions with the fill-rule bias. A pixel (x, y) is inside an edge when
// c - (dy 16x - dx 16y) > 0. The constants are 64-bit so that no triangle in the coordinate range wraps.
struct Edges {
    explicit Edges(const Setup& s);

    // The edge's value at pixel (x, y), clamped so that a block's lanes stay within 32 bits: every step inside
    // a block changes it by less than the clamp, so a clamped value keeps its sign over the whole block.
    int32_t at(int e, int64_t rowTerm, int32_t x) const
    {
        return int32_t(std::clamp(rowTerm - int64_t(dy[e]) * 16 * x, -clamp, clamp));
    }
    // c + 16 dx y: the part of an edge value that one row shares.
    int64_t rowTerm(int e, int32_t y) const { return c[e] + int64_t(dx[e]) * 16 * y; }

    int32_t dy[3], dx[3];
    int64_t c[3];
    static constexpr int64_t clamp = int64_t(1) << 30;
    __m128i cornerRight, cornerDown;  // per edge: the change from a block's left to right column, top to bottom row
    __m128i laneOffsets[3];           // per edge: 16 dy times 0, 1, 2, 3
    __m128i groupStep[3];             // per edge: 64 dy, subtracted for the second group of a row
    __m128i rowStep[3];               // per edge: 16 dx
};

// The affine frame that every interpolated attribute shares: edge terms relative to C in pixels and the inverse
// of the doubled area. Plane numerators: x gradient = Nx D, y gradient = Ny D.
struct Geometry {
    explicit Geometry(const Setup& s)
        : pAx(float(s.xA - s.xC) * 0.0625f), pAy(float(s.yA - s.yC) * 0.0625f),
          pBx(float(s.xB - s.xC) * 0.0625f), pBy(float(s.yB - s.yC) * 0.0625f),
          pAyMinusPBy(pAy - pBy), pAxMinusPBx(pAx - pBx), D(1.0f / (pBy * pAx - pBx * pAy)), xC(s.c->x), yC(s.c->y)
    {
    }

    float Nx(float a, float b, float c) const { return (a * pBy - b * pAy) + c * pAyMinusPBy; }
    float Ny(float a, float b, float c) const { return (b * pAx - a * pBx) - c * pAxMinusPBx; }
    __m128 Nx(__m128 a, __m128 b, __m128 c) const
    {
        return _mm_add_ps(_mm_sub_ps(_mm_mul_ps(a, _mm_set1_ps(pBy)), _mm_mul_ps(b, _mm_set1_ps(pAy))),
                          _mm_mul_ps(c, _mm_set1_ps(pAyMinusPBy)));
    }
    __m128 Ny(__m128 a, __m128 b, __m128 c) const
    {
        return _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(b, _mm_set1_ps(pAx)), _mm_mul_ps(a, _mm_set1_ps(pBx))),
                          _mm_mul_ps(c, _mm_set1_ps(pAxMinusPBx)));
    }

    float pAx, pAy, pBx, pBy, pAyMinusPBy, pAxMinusPBx, D;
    float xC, yC;  // C's stored position: the reference of the block-origin weights
};

// The weights of A, B and C at a block origin.
struct Weights {
    Weights(const Geometry& g, int32_t bx, int32_t by)
    {
        const float dX = float(bx) - g.xC, dY = float(by) - g.yC;
        wA = (g.pBy * dX - g.pBx * dY) * g.D;
        wB = (g.pAx * dY - g.pAy * dX) * g.D;
        wC = 1.0f - (wA + wB);
    }
    float wA, wB, wC;
};

// 0, step, step + step, 3 step: the offsets of the four lanes of a group.
inline __m128i laneOffsets(int32_t step)
{
    const uint32_t s = uint32_t(step);
    return _mm_setr_epi32(0, int32_t(s), int32_t(s + s), int32_t(3 * s));
}
inline __m128 laneOffsets(float step) { return _mm_setr_ps(0.0f, step, step + step, 3.0f * step); }

// Four pixels of biased 8.16 channels (R, G, B, A lanes each) to 0xAABBGGRR: bits 16-23 of every channel,
// neither clamped nor saturated.
inline __m128i packColours(__m128i p0, __m128i p1, __m128i p2, __m128i p3)
{
    const __m128i byteMask = _mm_set1_epi16(0xFF);
    const __m128i low = _mm_packs_epi32(_mm_srai_epi32(p0, 16), _mm_srai_epi32(p1, 16));
    const __m128i high = _mm_packs_epi32(_mm_srai_epi32(p2, 16), _mm_srai_epi32(p3, 16));
    return _mm_packus_epi16(_mm_and_si128(low, byteMask), _mm_and_si128(high, byteMask));
}

// A vertex colour: packed once from C when constant over the triangle, else interpolated in 8.16 with one
// vector of channels per pixel. The secondary colour's alpha is never interpolated: its byte is 0.
template <bool constant, bool secondary>
class Colour {
public:
    void prepare(const Setup& s)
    {
        if constexpr (constant) {
            const __m128i value = biased(_mm_cvttps_epi32(_mm_mul_ps(channels(*s.c), _mm_set1_ps(colourScale))));
            packed = packColours(value, value, value, value);
        }
    }

    void storeConstant(PixelShaderState_4& pixels) const
    {
        if constexpr (constant)
            _mm_store_si128(field(pixels), packed);
    }

    void gradients(const Setup& s, const Geometry& g)
    {
        if constexpr (!constant) {
            a = channels(*s.a), b = channels(*s.b), c = channels(*s.c);
            const __m128 scale = _mm_set1_ps(colourScale), D = _mm_set1_ps(g.D);
            dx = _mm_cvttps_epi32(_mm_mul_ps(_mm_mul_ps(g.Nx(a, b, c), scale), D));
            dy = _mm_cvttps_epi32(_mm_mul_ps(_mm_mul_ps(g.Ny(a, b, c), scale), D));
            dx2 = _mm_add_epi32(dx, dx);
            dx3 = _mm_add_epi32(dx2, dx);
            dx4 = _mm_add_epi32(dx2, dx2);
        }
    }

    void atBlock(const Weights& w)
    {
        if constexpr (!constant) {
            const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(w.wA)), _mm_mul_ps(b, _mm_set1_ps(w.wB))),
                                          _mm_mul_ps(c, _mm_set1_ps(w.wC)));
            row = biased(_mm_cvtps_epi32(_mm_mul_ps(sum, _mm_set1_ps(colourScale))));
        }
    }

    template <bool second>
    void store(PixelShaderState_4& pixels) const
    {
        if constexpr (!constant) {
            const __m128i p0 = second ? _mm_add_epi32(row, dx4) : row;
            __m128i packed = packColours(p0, _mm_add_epi32(p0, dx), _mm_add_epi32(p0, dx2), _mm_add_epi32(p0, dx3));
            if constexpr (secondary)
                packed = _mm_and_si128(packed, _mm_set1_epi32(0x00FFFFFF));
            _mm_store_si128(field(pixels), packed);
        }
    }

    void stepRow()
    {
        if constexpr (!constant)
            row = _mm_add_epi32(row, dy);
    }

private:
    static __m128 channels(const RasterizerVertex& v) { return _mm_load_ps(secondary ? v.secondary : v.primary); }
    static __m128i* field(PixelShaderState_4& pixels)
    {
        return reinterpret_cast<__m128i*>(secondary ? pixels.Cs : pixels.Cp);
    }
    static __m128i biased(__m128i value) { return _mm_add_epi32(value, _mm_set1_epi32(colourRounding)); }

    __m128 a, b, c;        // the channels at A, B, C
    __m128i dx, dx2, dx3;  // channel steps to lanes 1, 2, 3
    __m128i dx4, dy;       // group step and row step
    __m128i row;           // the channels of the row's first pixel, biased
    __m128i packed;        // the constant colour in all four lanes
};

// The fragment depth: A's depth once per call when constant, else a 16.16 plane modulo 2^32 whose bits 16-31 are
// the pixel's depth, one value per row.
template <bool constant>
class Depth {
public:
    void prepare(const Setup& s)
    {
        zA = truncateModulo(s.a->z * 65536.0f);
        if constexpr (!constant) {
            zB = truncateModulo(s.b->z * 65536.0f);
            zC = truncateModulo(s.c->z * 65536.0f);
        }
    }

    void storeConstant(PixelShaderState_4& pixels) const
    {
        if constexpr (constant)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels.z), _mm_set1_epi16(int16_t(zA >> 16)));
    }

    void gradients(const Geometry& g)
    {
        if constexpr (!constant) {
            const float a = toFloat(zA), b = toFloat(zB), c = toFloat(zC);
            dx = truncateModulo(g.Nx(a, b, c) * g.D);
            dy = truncateModulo(g.Ny(a, b, c) * g.D);
            offsets = laneOffsets(int32_t(dx));
        }
    }

    void atBlock(const Weights& w)
    {
        if constexpr (!constant)
            row = truncateModulo((toFloat(zA) * w.wA + toFloat(zB) * w.wB) + toFloat(zC) * w.wC);
    }

    template <bool second>
    void store(PixelShaderState_4& pixels) const
    {
        if constexpr (!constant) {
            const uint32_t first = second ? row + 4 * dx : row;
            const __m128i lanes = _mm_add_epi32(_mm_set1_epi32(int32_t(first)), offsets);
            // An arithmetic shift keeps the top halves within 16-bit range, so the pack does not saturate.
            const __m128i depths = _mm_srai_epi32(lanes, 16);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels.z), _mm_packs_epi32(depths, depths));
        }
    }

    void stepRow()
    {
        if constexpr (!constant)
            row += dy;
    }

private:
    uint32_t zA, zB, zC;
    uint32_t dx, dy, row;
    __m128i offsets;
};

// Perspective-correct texture coordinates: q (1/w over the largest 1/w), u q and v q are affine on the screen,
// and every group divides by q with the reciprocal estimate. A primitive without texture has no use for them.
template <bool enabled>
class TextureCoordinates {
public:
    void prepare(const Setup& s)
    {
        if constexpr (!enabled)
            return;
        const float m = std::max(std::max(s.a->rhw, s.b->rhw), s.c->rhw);
        qA = s.a->rhw / m, qB = s.b->rhw / m, qC = s.c->rhw / m;
        uA = float(truncate(s.a->u * 65536.0f)), uB = float(truncate(s.b->u * 65536.0f));
        uC = float(truncate(s.c->u * 65536.0f));
        vA = float(truncate(s.a->v * 65536.0f)), vB = float(truncate(s.b->v * 65536.0f));
        vC = float(truncate(s.c->v * 65536.0f));
    }

    void gradients(const Geometry& g)
    {
        if constexpr (!enabled)
            return;
        const float qdx = g.Nx(qA, qB, qC) * g.D, qdy = g.Ny(qA, qB, qC) * g.D;
        qOffsets = laneOffsets(qdx);
        qGroupStep = 4.0f * qdx;
        qRowStep = qdy;
        u.gradients(g, qA * uA, qB * uB, qC * uC);
        v.gradients(g, qA * vA, qB * vB, qC * vC);
    }

    void atBlock(const Weights& w)
    {
        if constexpr (!enabled)
            return;
        u.atBlock(((uA * w.wA) * qA + (uB * w.wB) * qB) + (uC * w.wC) * qC);
        v.atBlock(((vA * w.wA) * qA + (vB * w.wB) * qB) + (vC * w.wC) * qC);
        qRow = _mm_add_ps(_mm_set1_ps((qA * w.wA + qB * w.wB) + qC * w.wC), qOffsets);
    }

    template <bool second>
    void store(PixelShaderState_4& pixels) const
    {
        if constexpr (!enabled)
            return;
        const __m128 q = second ? _mm_add_ps(qRow, _mm_set1_ps(qGroupStep)) : qRow;
        const __m128 r = _mm_rcp_ps(q);
        _mm_store_si128(reinterpret_cast<__m128i*>(pixels.u), _mm_cvtps_epi32(_mm_mul_ps(u.template lanes<second>(), r)));
        _mm_store_si128(reinterpret_cast<__m128i*>(pixels.v), _mm_cvtps_epi32(_mm_mul_ps(r, v.template lanes<second>())));
    }

    void stepRow()
    {
        if constexpr (!enabled)
            return;
        u.stepRow();
        v.stepRow();
        qRow = _mm_add_ps(qRow, _mm_set1_ps(qRowStep));
    }

private:
    // u q or v q in 1/65536 texel times q: integer gradients, float lanes.
    struct Plane {
        void gradients(const Geometry& g, float a, float b, float c)
        {
            dx = truncate(g.Nx(a, b, c) * g.D);
            dy = truncate(g.Ny(a, b, c) * g.D);
            // Half a pixel right and half a row down, less half a unit.
            bias = int32_t(uint32_t(dx) + uint32_t(dy) - 1u) / 2;
            offsets = laneOffsets(dx);
            groupStep = float(dx) * 4.0f;
            rowStep = float(dy);
        }
        void atBlock(float origin)
        {
            const int32_t first = int32_t(uint32_t(truncate(origin)) + uint32_t(bias));
            row = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(first), offsets));
        }
        template <bool second>
        __m128 lanes() const
        {
            return second ? _mm_add_ps(row, _mm_set1_ps(groupStep)) : row;
        }
        void stepRow() { row = _mm_add_ps(row, _mm_set1_ps(rowStep)); }

        int32_t dx, dy, bias;
        __m128i offsets;
        float groupStep, rowStep;
        __m128 row;
    };

    float qA, qB, qC, uA, uB, uC, vA, vB, vC;
    Plane u, v;
    __m128 qOffsets, qRow;
    float qGroupStep, qRowStep;
};

// The eye-space depth for the fog stage, affine on the screen and kept in floats.
template <bool enabled>
class FogDepth {
public:
    void prepare(const Setup& s)
    {
        if constexpr (enabled)
            fA = decoded_positions[1][s.A][2], fB = decoded_positions[1][s.B][2], fC = decoded_positions[1][s.C][2];
    }

    void gradients(const Geometry& g)
    {
        if constexpr (enabled) {
            const float dx = g.Nx(fA, fB, fC) * g.D;
            rowStep = g.Ny(fA, fB, fC) * g.D;
            offsets = laneOffsets(dx);
            groupStep = 4.0f * dx;
        }
    }

    void atBlock(const Weights& w)
    {
        if constexpr (enabled)
            row = _mm_add_ps(_mm_set1_ps((fA * w.wA + fB * w.wB) + fC * w.wC), offsets);
    }

    template <bool second>
    void store(PixelShaderState_4& pixels) const
    {
        if constexpr (enabled)
            _mm_store_ps(pixels.fogDepth, second ? _mm_add_ps(row, _mm_set1_ps(groupStep)) : row);
    }

    void stepRow()
    {
        if constexpr (enabled)
            row = _mm_add_ps(row, _mm_set1_ps(rowStep));
    }

private:
    float fA, fB, fC;
    __m128 offsets, row;
    float groupStep, rowStep;
};

// Every attribute of a group, by the policies the instance was built with.
template <bool sameCp, bool sameCs, bool sameZ, bool useFog, bool textured>
struct Attributes {
    // The constant attributes go into every record once.
    Attributes(const Setup& s, PixelShaderState_4 (&records)[2])
    {
        primary.prepare(s);
        secondary.prepare(s);
        depth.prepare(s);
        texture.prepare(s);
        fog.prepare(s);
        for (PixelShaderState_4& pixels : records) {
            primary.storeConstant(pixels);
            secondary.storeConstant(pixels);
            depth.storeConstant(pixels);
        }
    }

    void gradients(const Setup& s, const Geometry& g)
    {
        primary.gradients(s, g);
        secondary.gradients(s, g);
        depth.gradients(g);
        texture.gradients(g);
        fog.gradients(g);
    }

    void atBlock(const Weights& w)
    {
        primary.atBlock(w);
        secondary.atBlock(w);
        depth.atBlock(w);
        texture.atBlock(w);
        fog.atBlock(w);
    }

    // What the early depth test compares.
    template <bool second>
    void storeDepth(PixelShaderState_4& pixels) const
    {
        depth.template store<second>(pixels);
    }

    // The rest of a group that goes to the pipeline.
    template <bool second>
    void store(PixelShaderState_4& pixels) const
    {
        primary.template store<second>(pixels);
        secondary.template store<second>(pixels);
        texture.template store<second>(pixels);
        fog.template store<second>(pixels);
    }

    void stepRow()
    {
        primary.stepRow();
        secondary.stepRow();
        depth.stepRow();
        texture.stepRow();
        fog.stepRow();
    }

    Colour<sameCp, false> primary;
    Colour<sameCs, true> secondary;
    Depth<sameZ> depth;
    TextureCoordinates<textured> texture;
    FogDepth<useFog> fog;
};

[[gnu::cold, gnu::noinline]] void traceDepthTest(const PixelShaderState_4& pixels, int result);

// The depth test of a group before the pipeline: the fragment depth on the left, unsigned 16-bit comparisons.
// Returns the pass lanes; result holds four bits per pixel, pixel 0 in bits 0-3.
template <Ztest ztest>
[[gnu::always_inline]] inline __m128i earlyDepthTest(const PixelShaderState_4& pixels, bool trace, int& result)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i zs = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels.z)), zero);
    const __m128i zd = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels.depthCursor)), zero);
    __m128i pass;
    if constexpr (ztest == ZTST_EQUAL || ztest == ZTST_NOTEQUAL)
        pass = _mm_cmpeq_epi32(zs, zd);
    else if constexpr (ztest == ZTST_LESS || ztest == ZTST_GEQUAL)
        pass = _mm_cmpgt_epi32(zd, zs);
    else
        pass = _mm_cmpgt_epi32(zs, zd);
    result = _mm_movemask_epi8(pass);
    if constexpr (ztest == ZTST_NOTEQUAL || ztest == ZTST_LEQUAL || ztest == ZTST_GEQUAL) {
        result = ~result & 0xFFFF;
        pass = _mm_xor_si128(pass, _mm_cmpeq_epi32(zero, zero));
    }
    if (trace) [[unlikely]]
        traceDepthTest(pixels, result);
    return pass;
}

[[gnu::cold, gnu::noinline]] void traceSkippedBlockRows(int32_t by, uint32_t lineMask);
[[gnu::cold, gnu::noinline]] void traceBlock(int32_t bx, int32_t by, int insideTopLeft, int insideTopRight,
                                             int insideBottomLeft, int insideBottomRight);

// Where the groups of the call land in the images.
struct Cursors {
    Cursors()
        : color(frameBuffer.origin), depth(depthBuffer.origin), colorWidth(int32_t(frameBuffer.scaledBufferWidth)),
          depthWidth(int32_t(depthBuffer.scaledBufferWidth)), colorShift(frameBuffer.is32bit ? 2 : 1)
    {
    }
    // Pixel x of the row whose first pixel has the index row (y times the row length).
    uint8_t* colorAt(int32_t x, int32_t row) const { return color + (ptrdiff_t(row + x) << colorShift); }
    uint8_t* depthAt(int32_t x, int32_t row) const { return depth + (ptrdiff_t(row + x) << 1); }
    uint8_t* color;
    uint8_t* depth;
    int32_t colorWidth, depthWidth, colorShift;
};

} // namespace lle::ge::triangle

namespace lle::ge {

template <bool sameCp, bool sameCs, bool sameZ, bool useFog, Ztest ztest, bool textured>
void Rasterizer::DrawTriangleBlock_4$(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2, uint32_t lineMask)
{
    using namespace triangle;
    constexpr bool earlyTest = ztest != ZTST_ALWAYS;

    Setup s;
    if (!setUp(vertex0, vertex1, vertex2, lineMask, s))
        return;

    // One record per group of a row: both groups are set up before the pipeline runs on them, so that the
    // row's values stay in registers until the two calls. Their pixels differ, so neither sees the other's writes.
    alignas(16) PixelShaderState_4 groups[2];
    Attributes<sameCp, sameCs, sameZ, useFog, textured> attributes(s, groups);
    const Edges edges(s);
    const Geometry geometry(s);
    attributes.gradients(s, geometry);
    const Cursors cursors;
    const __m128i allOnes = _mm_set1_epi32(-1), zero = _mm_setzero_si128();
    const __m128i columnLanes = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i firstColumn = _mm_set1_epi32(s.minX - 1), endColumn = _mm_set1_epi32(s.endX);

    // The group at gx of row y with its coverage: the early depth test, the draw mask, the cursors and the
    // attributes. False when none of its pixels is to be drawn.
    const bool traceGroups = temvo::log::ge.Enabled(6);
    const auto prepareGroup = [&](auto second, auto fullBlock, int32_t gx, int32_t y, __m128i covered) {
        constexpr bool isSecond = decltype(second)::value, full = decltype(fullBlock)::value;
        PixelShaderState_4& p = groups[isSecond];
        if constexpr (!full) {
            if (_mm_movemask_epi8(covered) == 0)
                return false;
        }
        p.x = uint16_t(gx);
        p.y = uint16_t(y);
        p.depthCursor = cursors.depthAt(gx, y * cursors.depthWidth);
        attributes.template storeDepth<isSecond>(p);
        bool unmasked = full;
        if constexpr (earlyTest) {
            int result;
            const __m128i pass = earlyDepthTest<ztest>(p, traceGroups, result);
            if (result == 0)
                return false;
            if (result != 0xFFFF) {
                covered = _mm_and_si128(covered, pass);
                unmasked = false;
                if (!full && _mm_movemask_epi8(covered) == 0)
                    return false;
            }
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(p.draw), covered);
        p.fullyCovered = unmasked;
        p.colorCursor = cursors.colorAt(gx, y * cursors.colorWidth);
        attributes.template store<isSecond>(p);
        return true;
    };
    const auto drawRow = [&](auto fullBlock, int32_t bx, int32_t y, __m128i left, __m128i right) {
        const bool first = prepareGroup(std::false_type{}, fullBlock, bx, y, left);
        const bool second = prepareGroup(std::true_type{}, fullBlock, bx + 4, y, right);
        if (first)
            pixelShader.Process_4(groups[0]);
        if (second)
            pixelShader.Process_4(groups[1]);
    };

    for (int32_t by = s.minY & ~7; by < s.endY; by += 8) {
        if ((lineMask & (0xFFu << (by & 31))) == 0) {
            if (temvo::log::ge.Enabled(5)) [[unlikely]]
                traceSkippedBlockRows(by, lineMask);
            continue;
        }
        const int64_t rowTerms[3] = {edges.rowTerm(0, by), edges.rowTerm(1, by), edges.rowTerm(2, by)};
        for (int32_t bx = s.minX & ~7; bx < s.endX; bx += 8) {
            const int32_t origin[3] = {edges.at(0, rowTerms[0], bx), edges.at(1, rowTerms[1], bx),
                                       edges.at(2, rowTerms[2], bx)};
            // Lanes are the three edges (the fourth always inside) at the block's corner pixels.
            const __m128i topLeft = _mm_setr_epi32(origin[0], origin[1], origin[2], 1);
            const __m128i topRight = _mm_sub_epi32(topLeft, edges.cornerRight);
            const __m128i bottomLeft = _mm_add_epi32(topLeft, edges.cornerDown);
            const __m128i bottomRight = _mm_add_epi32(topRight, edges.cornerDown);
            const auto inside = [&](__m128i corner) {
                return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(corner, zero)));
            };
            const int tl = inside(topLeft), tr = inside(topRight), bl = inside(bottomLeft), br = inside(bottomRight);
            // An edge value is linear: a block none of whose corners is inside an edge has no pixel inside it.
            if (((tl | tr | bl | br) & 7) != 7)
                continue;
            if (temvo::log::ge.Enabled(6)) [[unlikely]]
                traceBlock(bx, by, tl, tr, bl, br);
            attributes.atBlock(Weights(geometry, bx, by));

            const bool fullyCovered = ((tl & tr & bl & br) & 7) == 7 && s.minX <= bx && bx + 8 <= s.endX &&
                                      s.minY <= by && by + 8 <= s.endY;
            if (fullyCovered) {
                for (int32_t y = by; y < by + 8; ++y) {
                    if (lineMask >> (y & 31) & 1)
                        drawRow(std::true_type{}, bx, y, allOnes, allOnes);
                    attributes.stepRow();
                }
                continue;
            }

            __m128i rowEdges[3];
            for (int e = 0; e < 3; ++e)
                rowEdges[e] = _mm_sub_epi32(_mm_set1_epi32(origin[e]), edges.laneOffsets[e]);
            // Pixels outside the clipped box are never covered.
            const __m128i left = _mm_add_epi32(_mm_set1_epi32(bx), columnLanes);
            const __m128i right = _mm_add_epi32(left, _mm_set1_epi32(4));
            const __m128i leftInBox = _mm_and_si128(_mm_cmpgt_epi32(left, firstColumn), _mm_cmpgt_epi32(endColumn, left));
            const __m128i rightInBox = _mm_and_si128(_mm_cmpgt_epi32(right, firstColumn), _mm_cmpgt_epi32(endColumn, right));
            for (int32_t y = by; y < by + 8; ++y) {
                if ((lineMask >> (y & 31) & 1) && s.minY <= y && y < s.endY) {
                    __m128i leftCovered = leftInBox, rightCovered = rightInBox;
                    for (int e = 0; e < 3; ++e) {
                        leftCovered = _mm_and_si128(leftCovered, _mm_cmpgt_epi32(rowEdges[e], zero));
                        const __m128i second = _mm_sub_epi32(rowEdges[e], edges.groupStep[e]);
                        rightCovered = _mm_and_si128(rightCovered, _mm_cmpgt_epi32(second, zero));
                    }
                    drawRow(std::false_type{}, bx, y, leftCovered, rightCovered);
                }
                for (int e = 0; e < 3; ++e)
                    rowEdges[e] = _mm_add_epi32(rowEdges[e], edges.rowStep[e]);
                attributes.stepRow();
            }
        }
    }
}

// The instances of one colour and depth family, in the order of triangleBlockIndex.
template <bool sameCp, bool sameCs, bool sameZ, size_t... index>
constexpr TriangleBlockTable makeTriangleBlockTable(std::index_sequence<index...>)
{
    constexpr size_t n = triangleBlockDepthFunctions;
    return {{&Rasterizer::DrawTriangleBlock_4$<sameCp, sameCs, sameZ, bool(index / (2 * n)), Ztest(index % n + 1),
                                               bool(index / n % 2)>...}};
}

template <bool sameCp, bool sameCs, bool sameZ>
const TriangleBlockTable& triangleBlockTable()
{
    static constexpr TriangleBlockTable table = makeTriangleBlockTable<sameCp, sameCs, sameZ>(
        std::make_index_sequence<std::tuple_size_v<TriangleBlockTable>>{});
    return table;
}

} // namespace lle::ge
