// The triangle block rasterizer: one template whose per-triangle switches are policies fixed at compile time.
//
// A triangle is set up in 1/16 pixel, walked in 8x8 blocks and handed to the 4-pixel pipeline one group of four
// horizontally adjacent pixels at a time, or, when the pipeline only stores the primary colour and the depth, to a
// block store one block at a time. Every attribute is evaluated afresh at each block origin and then stepped by
// additions: one row step per pixel row, and the second group of a row is the row's values plus one group step,
// whatever became of the first group. Included only by the translation units that build instances.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

    // The exact value of an edge at pixel (x, y).
    int64_t exactAt(int e, int32_t x, int32_t y) const { return c[e] + int64_t(dx[e]) * 16 * y - int64_t(dy[e]) * 16 * x; }
    // An edge value clamped so that a block's lanes stay within 32 bits: every step inside a block changes it by
    // less than the clamp, so a clamped value keeps its sign over the whole block.
    static int32_t clamped(int64_t value) { return int32_t(std::clamp(value, -clamp, clamp)); }

    int32_t dy[3], dx[3];
    int64_t c[3];
    static constexpr int64_t clamp = int64_t(1) << 30;
    // Over an 8x8 block, the largest value of an edge less its value at the block's origin, at the corner the
    // edge's slopes point to: the block has a pixel inside the edge exactly when origin + best is positive.
    int64_t best[3];
    // The largest value less the smallest, at the opposite corner: the whole block is inside the edge exactly
    // when origin + best - span is positive.
    int64_t span[3];
    int64_t blockStep[3];             // per edge: 128 dy, subtracted for the next block on the right
    int64_t blockRowStep[3];          // per edge: 128 dx, added for the next block row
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

// An 8x8 block of a triangle drawn with a plain pipeline (see PlainStore), handed over whole: where it lands, the
// primary colour and the depth at its origin with their steps, and the pixels drawn in each row. Values step as
// the walk's own do, so that a block store draws what the pipeline would.
struct PlainBlock {
    __m128i colour;              // flat: the packed colour in every lane; smooth: pixel 0's biased channels
    __m128i colourDx, colourDy;  // smooth: the steps to the next pixel and row
    uint32_t z, zDx, zDy;        // 16.16 modulo 2^32
    uint8_t drawn[8];            // per row, one bit per pixel, pixel 0 in bit 0
    uint8_t* color;
    uint8_t* depth;
    ptrdiff_t colorPitch, depthPitch;
};
using PlainBlockStore = void (*)(const PlainBlock&);

// The block store for a plain pipeline and a primary colour that is flat (the same at every vertex) or not.
PlainBlockStore plainBlockStore(const PlainStore& store, bool flat);

// A textured block (see TexturedGroups) stored with the colours of its drawn groups; its colour is not read.
using TexturedBlockStore = void (*)(const PlainBlock&, const TexturedGroups&);
TexturedBlockStore texturedBlockStore(const PlainStore& store);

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

    // The packed colours of the row's first or second group.
    [[gnu::always_inline]] __m128i lanes(bool second) const
    {
        if constexpr (constant) {
            return packed;
        } else {
            const __m128i p0 = second ? _mm_add_epi32(row, dx4) : row;
            const __m128i lanes = packColours(p0, _mm_add_epi32(p0, dx), _mm_add_epi32(p0, dx2), _mm_add_epi32(p0, dx3));
            return secondary ? _mm_and_si128(lanes, _mm_set1_epi32(0x00FFFFFF)) : lanes;
        }
    }

    template <bool second>
    [[gnu::always_inline]] void store(PixelShaderState_4& pixels) const
    {
        if constexpr (!constant)
            _mm_store_si128(field(pixels), lanes(second));
    }

    [[gnu::always_inline]] void handOver(PlainBlock& block) const
    {
        if constexpr (constant) {
            block.colour = packed;
        } else {
            block.colour = row;
            block.colourDx = dx;
            block.colourDy = dy;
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

    // A constant depth is a plane without steps: its lanes are zA's top half all the same.
    [[gnu::always_inline]] void handOver(PlainBlock& block) const
    {
        if constexpr (constant) {
            block.z = zA, block.zDx = 0, block.zDy = 0;
        } else {
            block.z = row, block.zDx = dx, block.zDy = dy;
        }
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

    // The u and v lanes of the row's first or second group.
    [[gnu::always_inline]] void lanes(bool second, __m128i& uLanes, __m128i& vLanes) const
    {
        const __m128 q = second ? _mm_add_ps(qRow, _mm_set1_ps(qGroupStep)) : qRow;
        const __m128 r = _mm_rcp_ps(q);
        uLanes = _mm_cvtps_epi32(_mm_mul_ps(u.lanes(second), r));
        vLanes = _mm_cvtps_epi32(_mm_mul_ps(r, v.lanes(second)));
    }

    template <bool second>
    [[gnu::always_inline]] void store(PixelShaderState_4& pixels) const
    {
        if constexpr (enabled)
            lanes(second, *reinterpret_cast<__m128i*>(pixels.u), *reinterpret_cast<__m128i*>(pixels.v));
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
        [[gnu::always_inline]] __m128 lanes(bool second) const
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
    // The constant attributes go into every record once, when the walk fills records.
    template <size_t n>
    Attributes(const Setup& s, PixelShaderState_4 (&records)[n], bool withRecords)
    {
        primary.prepare(s);
        secondary.prepare(s);
        depth.prepare(s);
        texture.prepare(s);
        fog.prepare(s);
        if (!withRecords)
            return;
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

    // What a plain block takes: the primary colour and the depth.
    [[gnu::always_inline]] void handOver(PlainBlock& block) const
    {
        primary.handOver(block);
        depth.handOver(block);
    }

    // What the texture function stage of a textured block reads of a group: the coordinates and primary colours.
    [[gnu::always_inline]] void storeTextured(TexturedGroups& groups, int k, bool second) const
    {
        texture.lanes(second, groups.u[k], groups.v[k]);
        groups.primary[k] = primary.lanes(second);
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

// The trace of the early depth test of the group at (x, y): its four depths in the low half of depths, and one
// bit per pixel that passes.
[[gnu::cold, gnu::noinline]] void traceDepthTest(int32_t x, int32_t y, __m128i depths, const uint8_t* depthCursor,
                                                 int pass);

// The early depth test of a block row's eight pixels: the fragment depths on the left, unsigned 16-bit
// comparisons by saturating subtraction.
template <Ztest ztest>
struct EarlyDepthTest {
    // 16-bit lanes all ones for the pixels that pass.
    [[gnu::always_inline]] static __m128i pass(__m128i zs, __m128i zd)
    {
        const __m128i zero = _mm_setzero_si128();
        if constexpr (ztest == ZTST_EQUAL)
            return _mm_cmpeq_epi16(zs, zd);
        else if constexpr (ztest == ZTST_NOTEQUAL)
            return _mm_xor_si128(_mm_cmpeq_epi16(zs, zd), _mm_set1_epi32(-1));
        else if constexpr (ztest == ZTST_GEQUAL)
            return _mm_cmpeq_epi16(_mm_subs_epu16(zd, zs), zero);  // zs >= zd
        else if constexpr (ztest == ZTST_LESS)
            return _mm_xor_si128(_mm_cmpeq_epi16(_mm_subs_epu16(zd, zs), zero), _mm_set1_epi32(-1));
        else if constexpr (ztest == ZTST_LEQUAL)
            return _mm_cmpeq_epi16(_mm_subs_epu16(zs, zd), zero);  // zs <= zd
        else
            return _mm_xor_si128(_mm_cmpeq_epi16(_mm_subs_epu16(zs, zd), zero), _mm_set1_epi32(-1));
    }

    // One bit per pixel of the pass lanes, pixel 0 in bit 0.
    [[gnu::always_inline]] static int bits(__m128i pass)
    {
        return _mm_movemask_epi8(_mm_packs_epi16(pass, pass)) & 0xFF;
    }

    // The pass lanes of the group of pixels 0-3 or 4-7, in the format of draw.
    template <bool second>
    [[gnu::always_inline]] static __m128i draw(__m128i pass)
    {
        return second ? _mm_unpackhi_epi16(pass, pass) : _mm_unpacklo_epi16(pass, pass);
    }
};

// Hands the records of a block whose origin is in row by to the pipeline, rows 0, 7, 1, 6, 2, 5, 3, 4 of the
// block in turn. Stored from the top down, a block's rows drew the processor's prefetch into the row below the
// block, which another render thread draws and then has to take back (from the bottom up, into the row above).
void drawOutsideIn(PixelShaderState_4* records, PixelShaderState_4* end, int32_t by);

// How the walk hands its pixels over: as records to the pipeline, as records with the early depth test traced, as
// a plain block to a block store, or as a textured block to the texture stage and a block store.
enum class Handover { records, tracedRecords, plainBlock, texturedBlock };
template <Handover handover>
using HandoverConstant = std::integral_constant<Handover, handover>;
// Whether the walk hands whole blocks over rather than records.
constexpr bool byBlocks(Handover handover)
{
    return handover == Handover::plainBlock || handover == Handover::texturedBlock;
}

// Runs body(i) for the rows 0 to 7 of a block in turn. For a plain block the rows are written out one by one, so
// that no load of the early depth test steps down the rows with a stride that the processor would follow into the
// next block row, which another render thread may be drawing (records reach the pipeline from the outside in).
template <Handover handover, class Body>
[[gnu::always_inline]] inline void forEachRow(Body body)
{
    if constexpr (handover == Handover::plainBlock) {
        [&]<int... i>(std::integer_sequence<int, i...>) { (body(i), ...); }(std::make_integer_sequence<int, 8>());
    } else {
        for (int i = 0; i < 8; ++i)
            body(i);
    }
}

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

// Lane k all ones where bit k of the pixel bits is set: the draw lanes of a group.
[[gnu::always_inline]] inline __m128i coverageLanes(int bits)
{
    alignas(16) static constexpr auto lanes = [] {
        std::array<std::array<uint32_t, 4>, 16> table{};
        for (int bits = 0; bits < 16; ++bits)
            for (int k = 0; k < 4; ++k)
                table[bits][k] = (bits >> k & 1) ? 0xFFFFFFFFu : 0u;
        return table;
    }();
    return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[bits].data()));
}

// x in bits 0-15, y in bits 16-31.
[[gnu::always_inline]] inline void setPosition(PixelShaderState_4& pixels, uint32_t position)
{
    std::memcpy(&pixels.x, &position, sizeof position);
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
    // Read once: the host may lower the level while a render thread draws, and how the blocks are handed over
    // must stay one way for the whole triangle.
    const bool tracing = temvo::log::ge.Enabled(6);
    const bool traceGroups = earlyTest && tracing;
    // Only the primary colour and the depth reach a plain block; the pipeline's traces need the records.
    constexpr bool plainPossible = !textured && !useFog;
    const PlainBlockStore storePlain =
        plainPossible && pixelShader.plainStore.enabled && !tracing ? plainBlockStore(pixelShader.plainStore, sameCp)
                                                                   : nullptr;
    PlainBlock plain;
    // A textured block hands the coordinates and primary colours of its drawn groups to the texture stage's block
    // form, and the colours it makes to a block store.
    constexpr bool texturedPossible = textured && !useFog;
    const TexturedColours_4 colourTextured =
        texturedPossible && pixelShader.plainStore.enabled && !tracing ? pixelShader.texturedColours_4 : nullptr;
    const TexturedBlockStore storeTextured = colourTextured ? texturedBlockStore(pixelShader.plainStore) : nullptr;
    TexturedGroups texturedGroups;
    int texturedCount = 0;

    // A render thread that draws some of the rows hands a block's rows to the pipeline from the outside in (see
    // drawOutsideIn). Traced, the pipeline's traces keep the walk's order.
    const bool outsideIn = lineMask != 0xFFFFFFFFu && !tracing;
    const auto flushBlock = [&](int32_t by) {
        if (outsideIn) {
            drawOutsideIn(records, filled, by);
            filled = records;
        } else {
            flush();
        }
    };

    Attributes<sameCp, sameCs, sameZ, useFog, textured> attributes(s, records, !storePlain && !storeTextured);
    const Edges edges(s);
    const Geometry geometry(s);
    attributes.gradients(s, geometry);
    const Cursors cursors;
    const int32_t colorGroup = cursors.colorGroup();
    const ptrdiff_t colorPitch = cursors.colorPitch(), depthPitch = cursors.depthPitch();
    plain.colorPitch = colorPitch;
    plain.depthPitch = depthPitch;

    // One group of a block row, drawn with the given lanes. A group of a fully covered block that passes entirely
    // may be stored without the mask.
    const auto group = [&](auto second, uint32_t position, uint8_t* colorCursor, uint8_t* depthCursor, __m128i draw,
                           bool fullyCovered) __attribute__((always_inline)) {
        PixelShaderState_4& p = *filled++;
        setPosition(p, position);
        p.colorCursor = colorCursor;
        p.depthCursor = depthCursor;
        attributes.storeDepth(p, attributes.template depthLanes<decltype(second)::value>());
        _mm_store_si128(reinterpret_cast<__m128i*>(p.draw), draw);
        p.fullyCovered = fullyCovered;
        attributes.template store<decltype(second)::value>(p);
    };

    // The eight pixels of a block row whose bits are set in covered (all of them in a fully covered block), less
    // those that fail the early depth test. Traced, every group of a fully covered block and every group of a
    // partly covered block with a covered pixel has its test traced, after the groups before it have been drawn.
    const auto row = [&](auto handover, auto full, int32_t bx, int32_t y, uint32_t position, uint8_t* colorRow,
                         uint8_t* depthRow, int covered) __attribute__((always_inline)) {
        constexpr bool isFull = decltype(full)::value;
        constexpr bool traced = decltype(handover)::value == Handover::tracedRecords;
        __m128i pass = _mm_set1_epi32(-1);
        int drawn = covered;
        if constexpr (earlyTest) {
            pass = Test::pass(attributes.rowDepthLanes(), _mm_loadu_si128(reinterpret_cast<const __m128i*>(depthRow)));
            drawn &= Test::bits(pass);
        }
        if constexpr (byBlocks(decltype(handover)::value)) {
            plain.drawn[y & 7] = uint8_t(drawn);  // blocks start on a multiple of 8
            if constexpr (decltype(handover)::value == Handover::texturedBlock)
                for (int half = 0; half < 2; ++half)
                    if ((drawn >> 4 * half & 0xF) != 0)
                        attributes.storeTextured(texturedGroups, texturedCount++, half != 0);
        } else {
            const auto draw = [&](auto second, int bits) __attribute__((always_inline)) {
                return isFull ? Test::template draw<decltype(second)::value>(pass) : coverageLanes(bits);
            };
            const auto trace = [&](auto second) {
                constexpr bool isSecond = decltype(second)::value;
                if (isFull || (covered >> (isSecond ? 4 : 0) & 0xF) != 0) {
                    flush();
                    traceDepthTest(bx + (isSecond ? 4 : 0), y, attributes.template depthLanes<isSecond>(),
                                   depthRow + (isSecond ? Cursors::depthGroup : 0),
                                   Test::bits(pass) >> (isSecond ? 4 : 0) & 0xF);
                }
            };
            if constexpr (traced)
                trace(std::false_type{});
            if ((drawn & 0xF) != 0)
                group(std::false_type{}, position, colorRow, depthRow, draw(std::false_type{}, drawn & 0xF),
                      isFull && (drawn & 0xF) == 0xF);
            if constexpr (traced)
                trace(std::true_type{});
            if ((drawn >> 4) != 0)
                group(std::true_type{}, position + 4, colorRow + colorGroup, depthRow + Cursors::depthGroup,
                      draw(std::true_type{}, drawn >> 4), isFull && (drawn >> 4) == 0xF);
        }
    };

    // The selected rows of a block that lies inside the triangle.
    const auto fullBlock = [&](auto handover, int32_t bx, int32_t by, int rows) __attribute__((always_inline)) {
        uint8_t* colorRow = cursors.colorAt(bx, by);
        uint8_t* depthRow = cursors.depthAt(bx, by);
        uint32_t position = uint32_t(uint16_t(bx)) | uint32_t(by) << 16;
        forEachRow<decltype(handover)::value>([&](int i) __attribute__((always_inline)) {
            if (rows >> i & 1)
                row(handover, std::true_type{}, bx, by + i, position, colorRow, depthRow, 0xFF);
            attributes.stepRow();
            colorRow += colorPitch;
            depthRow += depthPitch;
            position += 1u << 16;
        });
        if constexpr (!byBlocks(decltype(handover)::value))
            flushBlock(by);
    };

    // The selected rows of a block that the triangle's edges or the clipped box cross, from the edge values at its
    // origin and the columns inside the box.
    const auto partialBlock = [&](auto handover, int32_t bx, int32_t by, int rows, int columns,
                                  const int64_t (&origin)[3]) __attribute__((always_inline)) {
        uint8_t* colorRow = cursors.colorAt(bx, by);
        uint8_t* depthRow = cursors.depthAt(bx, by);
        uint32_t position = uint32_t(uint16_t(bx)) | uint32_t(by) << 16;
        // Edge values less one, so that a pixel is inside all three edges when none of them is negative.
        const auto rowEdge = [&](int e) {
            return _mm_sub_epi32(_mm_set1_epi32(Edges::clamped(origin[e]) - 1), edges.laneOffsets[e]);
        };
        __m128i edgeAB = rowEdge(0), edgeBC = rowEdge(1), edgeCA = rowEdge(2);
        forEachRow<decltype(handover)::value>([&](int i) __attribute__((always_inline)) {
            if (rows >> i & 1) {
                const __m128i leftOutside = _mm_or_si128(_mm_or_si128(edgeAB, edgeBC), edgeCA);
                const __m128i rightOutside = _mm_or_si128(_mm_or_si128(_mm_sub_epi32(edgeAB, edges.groupStep[0]),
                                                                       _mm_sub_epi32(edgeBC, edges.groupStep[1])),
                                                          _mm_sub_epi32(edgeCA, edges.groupStep[2]));
                const int outside = _mm_movemask_ps(_mm_castsi128_ps(leftOutside)) |
                                    _mm_movemask_ps(_mm_castsi128_ps(rightOutside)) << 4;
                const int covered = ~outside & columns;
                if (decltype(handover)::value == Handover::tracedRecords || covered != 0)
                    row(handover, std::false_type{}, bx, by + i, position, colorRow, depthRow, covered);
            }
            edgeAB = _mm_add_epi32(edgeAB, edges.rowStep[0]);
            edgeBC = _mm_add_epi32(edgeBC, edges.rowStep[1]);
            edgeCA = _mm_add_epi32(edgeCA, edges.rowStep[2]);
            attributes.stepRow();
            colorRow += colorPitch;
            depthRow += depthPitch;
            position += 1u << 16;
        });
        if constexpr (!byBlocks(decltype(handover)::value))
            flushBlock(by);
    };

    // The bits of the columns or rows first to end - 1 among the eight from start on.
    const auto bitsWithin = [](int32_t start, int32_t first, int32_t end) {
        const int32_t from = std::max(first - start, 0), to = std::min(end - start, 8);
        return (0xFF >> (8 - to)) & (0xFF << from);
    };

    // The edge values at the origin of the first block of the block row.
    const int32_t firstBx = s.minX & ~7, firstBy = s.minY & ~7;
    int64_t rowOrigin[3] = {edges.exactAt(0, firstBx, firstBy), edges.exactAt(1, firstBx, firstBy),
                            edges.exactAt(2, firstBx, firstBy)};
    for (int32_t by = firstBy; by < s.endY; by += 8, rowOrigin[0] += edges.blockRowStep[0],
                 rowOrigin[1] += edges.blockRowStep[1], rowOrigin[2] += edges.blockRowStep[2]) {
        const int selectedRows = (lineMask >> (by & 31)) & 0xFF;
        if (selectedRows == 0) {
            if (temvo::log::ge.Enabled(5)) [[unlikely]]
                traceSkippedBlockRows(by, lineMask);
            continue;
        }
        const int rowsInBox = bitsWithin(by, s.minY, s.endY);
        int64_t origin[3] = {rowOrigin[0], rowOrigin[1], rowOrigin[2]};
        for (int32_t bx = firstBx; bx < s.endX; bx += 8, origin[0] -= edges.blockStep[0],
                     origin[1] -= edges.blockStep[1], origin[2] -= edges.blockStep[2]) {
            // A block with no corner inside one of the edges has no pixel inside it.
            const int64_t best[3] = {origin[0] + edges.best[0], origin[1] + edges.best[1], origin[2] + edges.best[2]};
            if ((best[0] <= 0) | (best[1] <= 0) | (best[2] <= 0))
                continue;
            if (temvo::log::ge.Enabled(6)) [[unlikely]]
                traceBlock(edges, bx, by);
            attributes.atBlock(Weights(geometry, bx, by));
            const int columnsInBox = bitsWithin(bx, s.minX, s.endX);

            // An edge value is linear: a block whose four corners are inside every edge lies inside the triangle.
            const bool fullyCovered = (best[0] > edges.span[0]) & (best[1] > edges.span[1]) &
                                      (best[2] > edges.span[2]) && columnsInBox == 0xFF && rowsInBox == 0xFF;
            const auto block = [&](auto handover) __attribute__((always_inline)) {
                if (fullyCovered)
                    fullBlock(handover, bx, by, selectedRows);
                else
                    partialBlock(handover, bx, by, selectedRows & rowsInBox, columnsInBox, origin);
            };
            const auto byBlock = [&](auto handover) __attribute__((always_inline)) {
                attributes.handOver(plain);
                plain.color = cursors.colorAt(bx, by);
                plain.depth = cursors.depthAt(bx, by);
                std::memset(plain.drawn, 0, sizeof plain.drawn);
                block(handover);
            };
            if (traceGroups) [[unlikely]] {
                block(HandoverConstant<Handover::tracedRecords>{});
            } else if (storePlain) {
                if constexpr (plainPossible) {
                    byBlock(HandoverConstant<Handover::plainBlock>{});
                    uint64_t drawn;
                    std::memcpy(&drawn, plain.drawn, sizeof drawn);
                    if (drawn != 0)
                        storePlain(plain);
                }
            } else if (storeTextured) {
                if constexpr (texturedPossible) {
                    texturedCount = 0;
                    byBlock(HandoverConstant<Handover::texturedBlock>{});
                    if (texturedCount != 0) {
                        texturedGroups.count = texturedCount;
                        colourTextured(texturedGroups);
                        storeTextured(plain, texturedGroups);
                    }
                }
            } else {
                block(HandoverConstant<Handover::records>{});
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
