// A scalar model of the triangle block rasterizer's attributes, written from the rules rather than from the
// vector code: the values a pixel gets from its block's origin, its row steps and its group step.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "triangle_fixture.h"

// Gives, for one pixel, the attribute values the block rasterizer should produce for a triangle of
// three vertices. The constructor turns positions into 1/16-pixel integers, swaps the first and
// third vertex when the cross product is negative, and keeps the edge vectors relative to C, the
// reciprocal D of their determinant, and each rhw divided by the largest. at() takes barycentric
// weights at the pixel's 8x8 block origin, then adds column, row and group steps in the same
// integer or float arithmetic the lanes use. PixelValues holds the packed colours, 16-bit depth,
// texture coordinates and fog depth of one pixel.
struct PixelValues {
    uint32_t Cp, Cs;
    uint16_t z;
    int32_t u, v;
    float fogDepth;
};

class TriangleModel {
public:
    // constantColours: the vertex whose colours a constant-colour instance packs.
    TriangleModel(const Vertex& v0, const Vertex& v1, const Vertex& v2)
    {
        const Vertex* in[3] = {&v0, &v1, &v2};
        for (int i = 0; i < 3; ++i)
            x[i] = trunc(in[i]->x * 16.0f), y[i] = trunc(in[i]->y * 16.0f);
        // Only a negative cross product swaps vertices, so B always keeps its place and a zero
        // cross product leaves the order as given.
        const int64_t cross = int64_t(x[0] - x[1]) * (y[2] - y[1]) - int64_t(x[2] - x[1]) * (y[0] - y[1]);
        if (cross < 0) {
            std::swap(in[0], in[2]);
            std::swap(x[0], x[2]);
            std::swap(y[0], y[2]);
        }
        A = *in[0], B = *in[1], C = *in[2];
        pAx = float(x[0] - x[2]) * 0.0625f, pAy = float(y[0] - y[2]) * 0.0625f;
        pBx = float(x[1] - x[2]) * 0.0625f, pBy = float(y[1] - y[2]) * 0.0625f;
        D = 1.0f / (pBy * pAx - pBx * pAy);
        // Normalising by the largest rhw keeps q in (0, 1]: rhw 0.5, 1, 2 give q 0.25, 0.5, 1.
        const float m = std::max(std::max(A.rhw, B.rhw), C.rhw);
        q[0] = A.rhw / m, q[1] = B.rhw / m, q[2] = C.rhw / m;
    }

    // The vertices after the exchange by winding.
    Vertex A, B, C;

    PixelValues at(int px, int py, bool sameZ) const
    {
        // For px 13: bx 8, column 5, lane k 1, and second is true because the pixel lies in the
        // block's second group of four.
        const int bx = px & ~7, by = py & ~7, k = (px - bx) & 3, rows = py - by;
        const bool second = px - bx >= 4;
        const float dX = float(bx) - C.x, dY = float(by) - C.y;
        // The weights are those of the block origin, not of the pixel; the pixel's own offset
        // comes only from the steps below.
        const float wA = (pBy * dX - pBx * dY) * D, wB = (pAx * dY - pAy * dX) * D, wC = 1.0f - (wA + wB);

        PixelValues out{};
        out.Cp = packInterpolated(A.primary, B.primary, C.primary, wA, wB, wC, px - bx, rows, 4);
        out.Cs = packInterpolated(A.secondary, B.secondary, C.secondary, wA, wB, wC, px - bx, rows, 3);

        const uint32_t zA = modulo(A.z * 65536.0f), zB = modulo(B.z * 65536.0f), zC = modulo(C.z * 65536.0f);
        if (sameZ) {
            // A constant depth is vertex A's 16.16 value with its fraction dropped: z 100.75 gives
            // 100.
            out.z = uint16_t(zA >> 16);
        } else {
            const float a = float(int64_t(zA)), b = float(int64_t(zB)), c = float(int64_t(zC));
            const uint32_t dx = modulo(Nx(a, b, c) * D), dy = modulo(Ny(a, b, c) * D);
            const uint32_t origin = modulo((a * wA + b * wB) + c * wC);
            // The 16.16 sum wraps in 32 bits before the top half is taken.
            out.z = uint16_t((origin + uint32_t(px - bx) * dx + uint32_t(rows) * dy) >> 16);
        }

        // Float lanes: the row lane, then one float step per row, then the group step.
        const auto floatLane = [&](float origin, float dx, float dy) {
            const float offsets[4] = {0.0f, dx, dx + dx, 3.0f * dx};
            float lane = origin + offsets[k];
            for (int r = 0; r < rows; ++r)
                lane += dy;
            // The second group adds four column steps at once, after the row steps, so float
            // rounding follows that order.
            return second ? lane + 4.0f * dx : lane;
        };
        const float qLane = floatLane((q[0] * wA + q[1] * wB) + q[2] * wC, Nx(q[0], q[1], q[2]) * D,
                                      Ny(q[0], q[1], q[2]) * D);
        // The approximate reciprocal of rcp_ss, not an exact division, scales u and v.
        const float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(qLane)));
        out.u = round(textureLane(A.u, B.u, C.u, wA, wB, wC, k, rows, second) * r);
        out.v = round(r * textureLane(A.v, B.v, C.v, wA, wB, wC, k, rows, second));
        const float fogDx = Nx(A.eyeZ, B.eyeZ, C.eyeZ) * D, fogDy = Ny(A.eyeZ, B.eyeZ, C.eyeZ) * D;
        out.fogDepth = floatLane((A.eyeZ * wA + B.eyeZ * wB) + C.eyeZ * wC, fogDx, fogDy);
        return out;
    }

    // A colour packed once: each channel truncated to 8.16, its byte bits 16-23 of the value plus 0x7FFF.
    static uint32_t packConstant(const float (&c)[4], int channels)
    {
        uint32_t packed = 0;
        for (int i = 0; i < channels; ++i)
            packed |= ((uint32_t(trunc(c[i] * 16711680.0f)) + 0x7FFF) >> 16 & 0xFF) << (8 * i);
        return packed;
    }

private:
    static int32_t trunc(float f) { return _mm_cvttss_si32(_mm_set_ss(f)); }
    static int32_t round(float f) { return _mm_cvtss_si32(_mm_set_ss(f)); }
    // Truncating through 64 bits and keeping the low 32 makes out-of-range values wrap.
    static uint32_t modulo(float f) { return uint32_t(_mm_cvttss_si64(_mm_set_ss(f))); }
    // Multiplied by D, Nx and Ny give an attribute's step per pixel in x and y.
    float Nx(float a, float b, float c) const { return (a * pBy - b * pAy) + c * (pAy - pBy); }
    float Ny(float a, float b, float c) const { return (b * pAx - a * pBx) - c * (pAx - pBx); }

    uint32_t packInterpolated(const float (&a)[4], const float (&b)[4], const float (&c)[4], float wA, float wB,
                              float wC, int column, int rows, int channels) const
    {
        uint32_t packed = 0;
        for (int i = 0; i < channels; ++i) {
            const uint32_t dx = uint32_t(trunc((Nx(a[i], b[i], c[i]) * 16711680.0f) * D));
            const uint32_t dy = uint32_t(trunc((Ny(a[i], b[i], c[i]) * 16711680.0f) * D));
            const uint32_t origin = uint32_t(round(((a[i] * wA + b[i] * wB) + c[i] * wC) * 16711680.0f));
            const uint32_t value = origin + uint32_t(column) * dx + uint32_t(rows) * dy;
            // Only the byte is kept, so a channel that steps below zero or past 255 wraps.
            packed |= ((value + 0x7FFF) >> 16 & 0xFF) << (8 * i);
        }
        return packed;
    }

    float textureLane(float ua, float ub, float uc, float wA, float wB, float wC, int k, int rows, bool second) const
    {
        const float a = float(trunc(ua * 65536.0f)), b = float(trunc(ub * 65536.0f)), c = float(trunc(uc * 65536.0f));
        const int32_t dx = trunc(Nx(q[0] * a, q[1] * b, q[2] * c) * D), dy = trunc(Ny(q[0] * a, q[1] * b, q[2] * c) * D);
        // For dx 65536 and dy 0 the bias is 32767, half a step less one, added once to the origin.
        const int32_t bias = int32_t(uint32_t(dx) + uint32_t(dy) - 1u) / 2;
        const int32_t origin = int32_t(uint32_t(trunc(((a * wA) * q[0] + (b * wB) * q[1]) + (c * wC) * q[2])) + uint32_t(bias));
        // The column steps stay integer; the row steps are added after conversion to float.
        float lane = float(int32_t(uint32_t(origin) + uint32_t(k) * uint32_t(dx)));
        for (int r = 0; r < rows; ++r)
            lane += float(dy);
        return second ? lane + float(dx) * 4.0f : lane;
    }

    int32_t x[3], y[3];
    float pAx, pAy, pBx, pBy, D;
    float q[3];
};
