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
#include <cstdlib>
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
// Colour channels are held 8 bits up, so that a channel's byte is its top byte; sums modulo 2^32 are unchanged.
inline constexpr int colourShift = 8;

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
    // The exact value of an edge at pixel (x, y).
    int64_t exactAt(int e, int32_t x, int32_t y) const { return rowTerm(e, y) - int64_t(dy[e]) * 16 * x; }
    // The largest value of an edge over the 8x8 block at (bx, by), at the corner the edge's slopes point to: the
    // block has a pixel inside the edge exactly when it is positive. One block right subtracts 128 dy.
    int64_t bestCorner(int e, int32_t bx, int32_t by) const
    {
        return exactAt(e, bx + (dy[e] < 0 ? 7 : 0), by + (dx[e] > 0 ? 7 : 0));
    }
    int64_t blockStep(int e) const { return int64_t(dy[e]) * 128; }
    // The best corner less this is the smallest value over the block, at the opposite corner: the whole block is
    // inside the edge exactly when that is positive.
    int64_t blockSpan(int e) const { return (std::abs(int64_t(dy[e])) + std::abs(int64_t(dx[e]))) * 7 * 16; }

    int32_t dy[3], dx[3];
    int64_t c[3];
    static constexpr int64_t clamp = int64_t(1) << 30;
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

// Four pixels of biased channels held 8 bits up (R, G, B, A lanes each) to 0xAABBGGRR: the top byte of every
// channel, neither clamped nor saturated. Shifted down with its sign, a byte lies within what the signed packs
// pass unchanged.
[[gnu::always_inline]] inline __m128i packColours(__m128i p0, __m128i p1, __m128i p2, __m128i p3)
{
    constexpr int shift = 16 + colourShift;
    return _mm_packs_epi16(_mm_packs_epi32(_mm_srai_epi32(p0, shift), _mm_srai_epi32(p1, shift)),
                           _mm_packs_epi32(_mm_srai_epi32(p2, shift), _mm_srai_epi32(p3, shift)));
}

// A vertex colour: packed once from C when constant over the triangle, else interpolated in 8.16 (held 8 bits
// up) with one vector of channels per pixel. The secondary colour's alpha is never interpolated: its byte is 0.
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
            dx = _mm_slli_epi32(_mm_cvttps_epi32(_mm_mul_ps(_mm_mul_ps(g.Nx(a, b, c), scale), D)), colourShift);
            dy = _mm_slli_epi32(_mm_cvttps_epi32(_mm_mul_ps(_mm_mul_ps(g.Ny(a, b, c), scale), D)), colourShift);
            dx2 = _mm_add_epi32(dx, dx);
            dx3 = _mm_add_epi32(dx2, dx);
            dx4 = _mm_add_epi32(dx2, dx2);
        }
    }

    [[gnu::always_inline]] void atBlock(const Weights& w)
    {
        if constexpr (!constant) {
            const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(w.wA)), _mm_mul_ps(b, _mm_set1_ps(w.wB))),
                                          _mm_mul_ps(c, _mm_set1_ps(w.wC)));
            row = biased(_mm_cvtps_epi32(_mm_mul_ps(sum, _mm_set1_ps(colourScale))));
        }
    }

    template <bool second>
    [[gnu::always_inline]] void store(PixelShaderState_4& pixels) const
    {
        if constexpr (!constant) {
            const __m128i p0 = second ? _mm_add_epi32(row, dx4) : row;
            __m128i packed = packColours(p0, _mm_add_epi32(p0, dx), _mm_add_epi32(p0, dx2), _mm_add_epi32(p0, dx3));
            if constexpr (secondary)
                packed = _mm_and_si128(packed, _mm_set1_epi32(0x00FFFFFF));
            _mm_store_si128(field(pixels), packed);
        }
    }

    [[gnu::always_inline]] void stepRow()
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
    // An 8.16 value to the biased value held 8 bits up.
    static __m128i biased(__m128i value)
    {
        return _mm_slli_epi32(_mm_add_epi32(value, _mm_set1_epi32(colourRounding)), colourShift);
    }

    __m128 a, b, c;        // the channels at A, B, C
    __m128i dx, dx2, dx3;  // channel steps to lanes 1, 2, 3
    __m128i dx4, dy;       // group step and row step
    __m128i row;           // the channels of the row's first pixel, biased
    __m128i packed;        // the constant colour in all four lanes
};

// The fragment depth: A's depth once per call when constant, else a 16.16 plane modulo 2^32 whose bits 16-31 are
// the pixel's depth, one value per row. A group's depths are four 16-bit lanes in the low half of a vector.
template <bool constant>
class Depth {
public:
    void prepare(const Setup& s)
    {
        zA = truncateModulo(s.a->z * 65536.0f);
        if constexpr (constant) {
            value = _mm_set1_epi16(int16_t(zA >> 16));
        } else {
            zB = truncateModulo(s.b->z * 65536.0f);
            zC = truncateModulo(s.c->z * 65536.0f);
        }
    }

    void storeConstant(PixelShaderState_4& pixels) const
    {
        if constexpr (constant)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels.z), value);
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

    [[gnu::always_inline]] void atBlock(const Weights& w)
    {
        if constexpr (!constant)
            row = truncateModulo((toFloat(zA) * w.wA + toFloat(zB) * w.wB) + toFloat(zC) * w.wC);
    }

    template <bool second>
    [[gnu::always_inline]] __m128i lanes() const
    {
        if constexpr (constant) {
            return value;
        } else {
            const uint32_t first = second ? row + 4 * dx : row;
            // An arithmetic shift keeps the top halves within 16-bit range, so the pack does not saturate.
            const __m128i depths = _mm_srai_epi32(_mm_add_epi32(_mm_set1_epi32(int32_t(first)), offsets), 16);
            return _mm_packs_epi32(depths, depths);
        }
    }

    // The depths of a row's eight pixels.
    [[gnu::always_inline]] __m128i rowLanes() const
    {
        if constexpr (constant)
            return value;
        else
            return _mm_unpacklo_epi64(lanes<false>(), lanes<true>());
    }

    [[gnu::always_inline]] void store(PixelShaderState_4& pixels, __m128i lanes) const
    {
        if constexpr (!constant)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels.z), lanes);
    }

    [[gnu::always_inline]] void stepRow()
    {
        if constexpr (!constant)
            row += dy;
    }

private:
    uint32_t zA, zB, zC;
    uint32_t dx, dy, row;
    __m128i offsets;
    __m128i value;  // the constant depth in every 16-bit lane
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

    [[gnu::always_inline]] void atBlock(const Weights& w)
    {
        if constexpr (!enabled)
            return;
        u.atBlock(((uA * w.wA) * qA + (uB * w.wB) * qB) + (uC * w.wC) * qC);
        v.atBlock(((vA * w.wA) * qA + (vB * w.wB) * qB) + (vC * w.wC) * qC);
        qRow = _mm_add_ps(_mm_set1_ps((qA * w.wA + qB * w.wB) + qC * w.wC), qOffsets);
    }

    template <bool second>
    [[gnu::always_inline]] void store(PixelShaderState_4& pixels) const
    {
        if constexpr (!enabled)
            return;
        const __m128 q = second ? _mm_add_ps(qRow, _mm_set1_ps(qGroupStep)) : qRow;
        const __m128 r = _mm_rcp_ps(q);
        _mm_store_si128(reinterpret_cast<__m128i*>(pixels.u), _mm_cvtps_epi32(_mm_mul_ps(u.template lanes<second>(), r)));
        _mm_store_si128(reinterpret_cast<__m128i*>(pixels.v), _mm_cvtps_epi32(_mm_mul_ps(r, v.template lanes<second>())));
    }

    [[gnu::always_inline]] void stepRow()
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
        [[gnu::always_inline]] void atBlock(float origin)
        {
            const int32_t first = int32_t(uint32_t(truncate(origin)) + uint32_t(bias));
            row = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(first), offsets));
        }
        template <bool second>
        [[gnu::always_inline]] __m128 lanes() const
        {
            return second ? _mm_add_ps(row, _mm_set1_ps(groupStep)) : row;
        }
        [[gnu::always_inline]] void stepRow() { row = _mm_add_ps(row, _mm_set1_ps(rowStep)); }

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

    [[gnu::always_inline]] void atBlock(const Weights& w)
    {
        if constexpr (enabled)
            row = _mm_add_ps(_mm_set1_ps((fA * w.wA + fB * w.wB) + fC * w.wC), offsets);
    }

    template <bool second>
    [[gnu::always_inline]] void store(PixelShaderState_4& pixels) const
    {
        if constexpr (enabled)
            _mm_store_ps(pixels.fogDepth, second ? _mm_add_ps(row, _mm_set1_ps(groupStep)) : row);
    }

    [[gnu::always_inline]] void stepRow()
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
    template <size_t n>
    Attributes(const Setup& s, PixelShaderState_4 (&records)[n])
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

    [[gnu::always_inline]] void atBlock(const Weights& w)
    {
        primary.atBlock(w);
        secondary.atBlock(w);
        depth.atBlock(w);
        texture.atBlock(w);
        fog.atBlock(w);
    }

    // What the early depth test compares.
    template <bool second>
    [[gnu::always_inline]] __m128i depthLanes() const
    {
        return depth.template lanes<second>();
    }
    [[gnu::always_inline]] __m128i rowDepthLanes() const { return depth.rowLanes(); }
    [[gnu::always_inline]] void storeDepth(PixelShaderState_4& pixels, __m128i lanes) const
    {
        depth.store(pixels, lanes);
    }

    // The rest of a group that goes to the pipeline.
    template <bool second>
    [[gnu::always_inline]] void store(PixelShaderState_4& pixels) const
    {
        primary.template store<second>(pixels);
        secondary.template store<second>(pixels);
        texture.template store<second>(pixels);
        fog.template store<second>(pixels);
    }

    [[gnu::always_inline]] void stepRow()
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

// The trace of the early depth test of the group at (x, y): its four depths in the low half of depths.
[[gnu::cold, gnu::noinline]] void traceDepthTest(int32_t x, int32_t y, __m128i depths, const uint8_t* depthCursor,
                                                 int result);

// The early depth test: the fragment depths on the left, unsigned 16-bit comparisons by saturating subtraction,
// one or two groups at a time. relation() gives 16-bit lanes that are all ones where the relation holds; the
// pixels that pass are those lanes, or their complement for the functions that need one. The group of pixel
// lanes 4 to 7 is the high group.
template <Ztest ztest>
struct EarlyDepthTest {
    static constexpr bool complemented = ztest == ZTST_NOTEQUAL || ztest == ZTST_LESS || ztest == ZTST_GREATER;

    [[gnu::always_inline]] static __m128i relation(__m128i zs, __m128i zd)
    {
        const __m128i zero = _mm_setzero_si128();
        if constexpr (ztest == ZTST_EQUAL || ztest == ZTST_NOTEQUAL)
            return _mm_cmpeq_epi16(zs, zd);
        else if constexpr (ztest == ZTST_LESS || ztest == ZTST_GEQUAL)
            return _mm_cmpeq_epi16(_mm_subs_epu16(zd, zs), zero);  // zs >= zd
        else
            return _mm_cmpeq_epi16(_mm_subs_epu16(zs, zd), zero);  // zs <= zd
    }

    // Two bits per pixel that passes, pixel 0 in bits 0-1.
    [[gnu::always_inline]] static int passBits(__m128i relation)
    {
        const int bits = _mm_movemask_epi8(relation);
        return complemented ? ~bits & 0xFFFF : bits;
    }

    // The pass lanes of a group in the format of draw.
    template <bool high>
    [[gnu::always_inline]] static __m128i pass(__m128i relation)
    {
        const __m128i lanes = widen<high>(relation);
        return complemented ? _mm_xor_si128(lanes, _mm_set1_epi32(-1)) : lanes;
    }

    // The coverage lanes of a group that also pass.
    template <bool high>
    [[gnu::always_inline]] static __m128i narrow(__m128i covered, __m128i relation)
    {
        const __m128i lanes = widen<high>(relation);
        return complemented ? _mm_andnot_si128(lanes, covered) : _mm_and_si128(lanes, covered);
    }

    // What the trace prints: four bits per pixel, pixel 0 in bits 0-3.
    template <bool high>
    static int result(__m128i relation)
    {
        return _mm_movemask_epi8(pass<high>(relation));
    }

private:
    template <bool high>
    [[gnu::always_inline]] static __m128i widen(__m128i relation)
    {
        return high ? _mm_unpackhi_epi16(relation, relation) : _mm_unpacklo_epi16(relation, relation);
    }
};

[[gnu::cold, gnu::noinline]] void traceSkippedBlockRows(int32_t by, uint32_t lineMask);
[[gnu::cold, gnu::noinline]] void traceBlock(const Edges& edges, int32_t bx, int32_t by);

// Where the groups of the call land in the images.
struct Cursors {
    Cursors()
        : color(frameBuffer.origin), depth(depthBuffer.origin), colorWidth(int32_t(frameBuffer.scaledBufferWidth)),
          depthWidth(int32_t(depthBuffer.scaledBufferWidth)), colorShift(frameBuffer.is32bit ? 2 : 1)
    {
    }
    // Pixel x of row y; the index y times the row length plus x is a signed 32-bit integer.
    uint8_t* colorAt(int32_t x, int32_t y) const { return color + (ptrdiff_t(y * colorWidth + x) << colorShift); }
    uint8_t* depthAt(int32_t x, int32_t y) const { return depth + (ptrdiff_t(y * depthWidth + x) << 1); }
    ptrdiff_t colorPitch() const { return ptrdiff_t(colorWidth) << colorShift; }
    ptrdiff_t depthPitch() const { return ptrdiff_t(depthWidth) << 1; }
    // The bytes of one group in each image, as the pipeline advances its cursors.
    int32_t colorGroup() const { return 4 << colorShift; }
    static constexpr int32_t depthGroup = 8;

    uint8_t* color;
    uint8_t* depth;
    int32_t colorWidth, depthWidth, colorShift;
};

[[gnu::always_inline]] inline void setPosition(PixelShaderState_4& pixels, int32_t x, int32_t y)
{
    pixels.x = uint16_t(x);
    pixels.y = uint16_t(y);
}

} // namespace lle::ge::triangle

namespace lle::ge {

// Cache-line aligned, so that how the walk's loops fall on instruction fetch lines does not depend on the code
// linked before it.
template <bool sameCp, bool sameCs, bool sameZ, bool useFog, Ztest ztest, bool textured>
[[gnu::aligned(64)]] void Rasterizer::DrawTriangleBlock_4$(uint64_t vertex0, uint64_t vertex1, uint64_t vertex2, uint32_t lineMask)
{
    using namespace triangle;
    constexpr bool earlyTest = ztest != ZTST_ALWAYS;
    using Test = triangle::EarlyDepthTest<ztest>;

    Setup s;
    if (!setUp(vertex0, vertex1, vertex2, lineMask, s))
        return;

    // The groups of a block are filled before the pipeline runs on any of them, so that the walk keeps its values
    // in registers, and then handed to it in the walk's order; they share no pixel. With traces of the early depth
    // test, the groups filled so far go to the pipeline before each trace, so that the traces keep their order.
    alignas(16) PixelShaderState_4 records[16];
    PixelShaderState_4* filled = records;
    const auto flush = [&] {
        for (PixelShaderState_4* group = records; group != filled; ++group)
            pixelShader.Process_4(*group);
        filled = records;
    };
    const bool traceGroups = earlyTest && temvo::log::ge.Enabled(6);

    Attributes<sameCp, sameCs, sameZ, useFog, textured> attributes(s, records);
    const Edges edges(s);
    const Geometry geometry(s);
    attributes.gradients(s, geometry);
    const Cursors cursors;
    const int32_t colorGroup = cursors.colorGroup();
    const ptrdiff_t colorPitch = cursors.colorPitch(), depthPitch = cursors.depthPitch();

    // A group of a fully covered block, with the early depth test's relation and pass bits for its row.
    const auto fullGroup = [&](auto second, auto traced, int32_t gx, int32_t y, uint8_t* colorCursor,
                               uint8_t* depthCursor, __m128i relation, int passing) __attribute__((always_inline)) {
        constexpr bool isSecond = decltype(second)::value;
        __m128i draw = _mm_set1_epi32(-1);
        if constexpr (earlyTest) {
            if constexpr (decltype(traced)::value) {
                flush();
                traceDepthTest(gx, y, attributes.template depthLanes<isSecond>(), depthCursor,
                               Test::template result<isSecond>(relation));
            }
            if (passing == 0)
                return;
            draw = Test::template pass<isSecond>(relation);
        }
        PixelShaderState_4& p = *filled++;
        setPosition(p, gx, y);
        p.colorCursor = colorCursor;
        p.depthCursor = depthCursor;
        attributes.storeDepth(p, attributes.template depthLanes<isSecond>());
        _mm_store_si128(reinterpret_cast<__m128i*>(p.draw), draw);
        p.fullyCovered = !earlyTest || passing == 0xFF;
        attributes.template store<isSecond>(p);
    };

    // A group of a partly covered block with its coverage.
    const auto partialGroup = [&](auto second, int32_t gx, int32_t y, __m128i covered, uint8_t* colorCursor,
                                  uint8_t* depthCursor) __attribute__((always_inline)) {
        constexpr bool isSecond = decltype(second)::value;
        if (_mm_movemask_epi8(covered) == 0)
            return;
        const __m128i z = attributes.template depthLanes<isSecond>();
        if constexpr (earlyTest) {
            const __m128i relation = Test::relation(z, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(depthCursor)));
            if (traceGroups) [[unlikely]] {
                flush();
                traceDepthTest(gx, y, z, depthCursor, Test::template result<false>(relation));
            }
            covered = Test::template narrow<false>(covered, relation);
            if (_mm_movemask_epi8(covered) == 0)
                return;
        }
        PixelShaderState_4& p = *filled++;
        setPosition(p, gx, y);
        p.colorCursor = colorCursor;
        p.depthCursor = depthCursor;
        attributes.storeDepth(p, z);
        _mm_store_si128(reinterpret_cast<__m128i*>(p.draw), covered);
        p.fullyCovered = 0;
        attributes.template store<isSecond>(p);
    };

    const __m128i zero = _mm_setzero_si128();
    const __m128i columnLanes = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i firstColumn = _mm_set1_epi32(s.minX - 1), endColumn = _mm_set1_epi32(s.endX);

    for (int32_t by = s.minY & ~7; by < s.endY; by += 8) {
        if ((lineMask & (0xFFu << (by & 31))) == 0) {
            if (temvo::log::ge.Enabled(5)) [[unlikely]]
                traceSkippedBlockRows(by, lineMask);
            continue;
        }
        const int64_t rowTerms[3] = {edges.rowTerm(0, by), edges.rowTerm(1, by), edges.rowTerm(2, by)};
        const int32_t firstBx = s.minX & ~7;
        int64_t best[3] = {edges.bestCorner(0, firstBx, by), edges.bestCorner(1, firstBx, by),
                           edges.bestCorner(2, firstBx, by)};
        const int64_t blockSteps[3] = {edges.blockStep(0), edges.blockStep(1), edges.blockStep(2)};
        const int64_t spans[3] = {edges.blockSpan(0), edges.blockSpan(1), edges.blockSpan(2)};
        for (int32_t bx = firstBx; bx < s.endX;
             bx += 8, best[0] -= blockSteps[0], best[1] -= blockSteps[1], best[2] -= blockSteps[2]) {
            // A block with no corner inside one of the edges has no pixel inside it.
            if ((best[0] <= 0) | (best[1] <= 0) | (best[2] <= 0))
                continue;
            if (temvo::log::ge.Enabled(6)) [[unlikely]]
                traceBlock(edges, bx, by);
            attributes.atBlock(Weights(geometry, bx, by));
            uint8_t* colorRow = cursors.colorAt(bx, by);
            uint8_t* depthRow = cursors.depthAt(bx, by);

            // An edge value is linear: a block whose four corners are inside every edge lies inside the triangle.
            const bool fullyCovered = (best[0] > spans[0]) & (best[1] > spans[1]) & (best[2] > spans[2]) &&
                                      s.minX <= bx && bx + 8 <= s.endX && s.minY <= by && by + 8 <= s.endY;
            if (fullyCovered) {
                // One early depth test for both groups of a row.
                const auto fullRow = [&](auto traced, int32_t y) __attribute__((always_inline)) {
                    __m128i relation = zero;
                    int passing = 0xFFFF;
                    if constexpr (earlyTest) {
                        relation = Test::relation(attributes.rowDepthLanes(),
                                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(depthRow)));
                        passing = Test::passBits(relation);
                    }
                    fullGroup(std::false_type{}, traced, bx, y, colorRow, depthRow, relation, passing & 0xFF);
                    fullGroup(std::true_type{}, traced, bx + 4, y, colorRow + colorGroup,
                              depthRow + Cursors::depthGroup, relation, passing >> 8);
                };
                for (int32_t y = by; y < by + 8; ++y) {
                    if (lineMask >> (y & 31) & 1) {
                        if (traceGroups) [[unlikely]]
                            fullRow(std::true_type{}, y);
                        else
                            fullRow(std::false_type{}, y);
                    }
                    attributes.stepRow();
                    colorRow += colorPitch;
                    depthRow += depthPitch;
                }
                flush();
                continue;
            }

            // Edge values less one, so that a pixel is inside all three edges when none of them is negative.
            const auto rowEdge = [&](int e) {
                return _mm_sub_epi32(_mm_set1_epi32(edges.at(e, rowTerms[e], bx) - 1), edges.laneOffsets[e]);
            };
            __m128i edgeAB = rowEdge(0), edgeBC = rowEdge(1), edgeCA = rowEdge(2);
            // Pixels outside the clipped box are never covered.
            const __m128i left = _mm_add_epi32(_mm_set1_epi32(bx), columnLanes);
            const __m128i right = _mm_add_epi32(left, _mm_set1_epi32(4));
            const __m128i leftInBox = _mm_and_si128(_mm_cmpgt_epi32(left, firstColumn), _mm_cmpgt_epi32(endColumn, left));
            const __m128i rightInBox = _mm_and_si128(_mm_cmpgt_epi32(right, firstColumn), _mm_cmpgt_epi32(endColumn, right));
            for (int32_t y = by; y < by + 8; ++y) {
                if ((lineMask >> (y & 31) & 1) && s.minY <= y && y < s.endY) {
                    const __m128i leftOutside = _mm_or_si128(_mm_or_si128(edgeAB, edgeBC), edgeCA);
                    const __m128i rightOutside =
                        _mm_or_si128(_mm_or_si128(_mm_sub_epi32(edgeAB, edges.groupStep[0]),
                                                  _mm_sub_epi32(edgeBC, edges.groupStep[1])),
                                     _mm_sub_epi32(edgeCA, edges.groupStep[2]));
                    partialGroup(std::false_type{}, bx, y, _mm_andnot_si128(_mm_srai_epi32(leftOutside, 31), leftInBox),
                                 colorRow, depthRow);
                    partialGroup(std::true_type{}, bx + 4, y,
                                 _mm_andnot_si128(_mm_srai_epi32(rightOutside, 31), rightInBox), colorRow + colorGroup,
                                 depthRow + Cursors::depthGroup);
                }
                edgeAB = _mm_add_epi32(edgeAB, edges.rowStep[0]);
                edgeBC = _mm_add_epi32(edgeBC, edges.rowStep[1]);
                edgeCA = _mm_add_epi32(edgeCA, edges.rowStep[2]);
                attributes.stepRow();
                colorRow += colorPitch;
                depthRow += depthPitch;
            }
            flush();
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
