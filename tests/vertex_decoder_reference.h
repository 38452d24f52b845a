// A plain C++ vertex decoder written from the decoding arithmetic: the oracle for the generated code, and the
// baseline of its benchmark. Every type decision is taken per vertex at run time.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace reference {

struct Vertex {
    float weights[8];
    float texture[2];
    float color[4];
    float normal[4];
    float position[4];
};

// The state a decode reads besides the vertex bytes.
struct Inputs {
    uint32_t morphWords[8];  // MW0 to MW7 command words
    float ambient[4];        // material ambient colour
    float boneRows[8][4][4];
};

struct Type {
    unsigned tt, ct, nt, vt, wt, it, wc, mc, tm;
    explicit Type(uint32_t w)
        : tt(w & 3), ct(w >> 2 & 7), nt(w >> 5 & 3), vt(w >> 7 & 3), wt(w >> 9 & 3), it(w >> 11 & 3),
          wc(w >> 14 & 7), mc(w >> 18 & 7), tm(w >> 23 & 1)
    {
    }
};

inline unsigned elementBytes(unsigned format) { return format == 3 ? 4 : format; }
inline unsigned colorBytes(unsigned ct) { return ct < 4 ? 0 : ct == 7 ? 4 : 2; }

// Byte offsets of weights, texture, colour, normal and position in each morph target, and the vertex size.
struct Layout {
    unsigned offset[8][5] = {};
    unsigned size = 0;

    explicit Layout(const Type& t)
    {
        const unsigned bytes[5] = {t.wt ? elementBytes(t.wt) * (t.wc + 1) : 0, 2 * elementBytes(t.tt),
                                   colorBytes(t.ct), 3 * elementBytes(t.nt), 3 * elementBytes(t.vt)};
        const unsigned alignment[5] = {elementBytes(t.wt), elementBytes(t.tt), colorBytes(t.ct),
                                       elementBytes(t.nt), elementBytes(t.vt)};
        unsigned o = 0, largest = 1;
        for (unsigned j = 0; j <= t.mc; ++j)
            for (unsigned k = 0; k < 5; ++k) {
                if (bytes[k]) {
                    o = (o + alignment[k] - 1) / alignment[k] * alignment[k];
                    largest = std::max(largest, alignment[k]);
                }
                offset[j][k] = o;
                o += bytes[k];
            }
        size = (o + largest - 1) / largest * largest;
    }
};

inline float f32(uint32_t bits) { return std::bit_cast<float>(bits); }

// Element e of an attribute: integers widened exactly, then scaled by 1/128 or 1/32768 when asked.
inline float element(const uint8_t* p, unsigned format, unsigned e, bool isSigned, bool scaled)
{
    if (format == 3) {
        float f;
        std::memcpy(&f, p + 4 * e, 4);
        return f;
    }
    int32_t i;
    if (format == 1) {
        i = isSigned ? int32_t(int8_t(p[e])) : int32_t(p[e]);
    } else {
        uint16_t u;
        std::memcpy(&u, p + 2 * e, 2);
        i = isSigned ? int32_t(int16_t(u)) : int32_t(u);
    }
    const float f = float(i);
    return scaled ? f * (format == 1 ? f32(0x3C000000) : f32(0x38000000)) : f;
}

// A k-bit channel c becomes c / 2^k times 2^k / (2^k - 1) as the single-precision constant (2.0 for one bit).
inline float channel(uint32_t c, unsigned k)
{
    static const uint32_t multiplier[9] = {0, 0x40000000, 0, 0, 0x3F888888, 0x3F842108, 0x3F820821, 0, 0x3F808080};
    return float(c) / float(1u << k) * f32(multiplier[k]);
}

inline void color(const uint8_t* p, unsigned ct, float out[4])
{
    uint32_t c = 0;
    std::memcpy(&c, p, colorBytes(ct));
    switch (ct) {
    case 4:
        out[0] = channel(c & 31, 5), out[1] = channel(c >> 5 & 63, 6), out[2] = channel(c >> 11 & 31, 5);
        out[3] = 1.0f;
        break;
    case 5:
        out[0] = channel(c & 31, 5), out[1] = channel(c >> 5 & 31, 5), out[2] = channel(c >> 10 & 31, 5);
        out[3] = channel(c >> 15, 1);
        break;
    case 6: for (unsigned l = 0; l < 4; ++l) out[l] = channel(c >> 4 * l & 15, 4); break;
    case 7: for (unsigned l = 0; l < 4; ++l) out[l] = channel(c >> 8 * l & 255, 8); break;
    }
}

// Accumulates target j's value into the sum: value(0) * weight(0), then sum + value(j) * weight(j); one
// target is stored as it is.
template <unsigned N>
void blend(float (&sum)[N], const float (&value)[N], unsigned j, unsigned targets, float weight)
{
    for (unsigned l = 0; l < N; ++l)
        sum[l] = targets == 1 ? value[l] : j == 0 ? value[l] * weight : sum[l] + value[l] * weight;
}

// Decodes one raw vertex into out (the fields the type has; the others keep their contents).
inline void decodeVertex(const Type& t, const Layout& layout, const Inputs& in, const uint8_t* vertex, Vertex& out)
{
    const unsigned targets = t.mc + 1, weightCount = t.wc + 1;
    const bool scaled = !t.tm;
    float w[8] = {}, uv[2] = {}, c[4] = {}, n[4] = {}, p[4] = {};
    for (unsigned j = 0; j < targets; ++j) {
        const float weight = f32(in.morphWords[j] << 8);
        const unsigned* at = layout.offset[j];
        if (t.wt) {
            float g0[4] = {}, g1[4] = {};
            for (unsigned e = 0; e < weightCount; ++e)
                (e < 4 ? g0[e] : g1[e - 4]) = element(vertex + at[0], t.wt, e, false, true);
            float s0[4], s1[4];
            std::copy(w, w + 4, s0), std::copy(w + 4, w + 8, s1);
            blend(s0, g0, j, targets, weight), blend(s1, g1, j, targets, weight);
            std::copy(s0, s0 + 4, w), std::copy(s1, s1 + 4, w + 4);
        }
        if (t.tt) {
            const float v[2] = {element(vertex + at[1], t.tt, 0, false, scaled),
                                element(vertex + at[1], t.tt, 1, false, scaled)};
            blend(uv, v, j, targets, weight);
        }
        if (t.ct >= 4) {
            float v[4] = {};
            color(vertex + at[2], t.ct, v);
            blend(c, v, j, targets, weight);
        }
        if (t.nt) {
            float v[4] = {};
            for (unsigned e = 0; e < 3; ++e)
                v[e] = element(vertex + at[3], t.nt, e, true, true);
            blend(n, v, j, targets, weight);
        }
        if (t.vt) {
            float v[4] = {};
            for (unsigned e = 0; e < 3; ++e)  // through mode: x, y signed, z unsigned, none scaled
                v[e] = element(vertex + at[4], t.vt, e, !(t.tm && e == 2), scaled);
            blend(p, v, j, targets, weight);
        }
    }
    if (t.wt)
        std::copy(w, w + (weightCount > 4 ? 8 : 4), out.weights);
    if (t.tt)
        std::copy(uv, uv + 2, out.texture);
    std::copy(c, c + 4, out.color);
    if (t.ct < 4)
        std::copy(in.ambient, in.ambient + 4, out.color);
    std::copy(n, n + 4, out.normal);
    if (t.vt) {
        p[3] = 1.0f;
        std::copy(p, p + 4, out.position);
    }
}

// Replaces x by the weighted sum of its bone transforms; the fourth component becomes 0.
inline void skin(const Type& t, const Inputs& in, const float* weights, float x[4])
{
    float s[3] = {};
    for (unsigned b = 0; b <= t.wc; ++b)
        for (unsigned r = 0; r < 3; ++r) {
            const float* row = in.boneRows[b][r];
            const float d = (row[0] * x[0] + row[2] * x[2]) + (row[1] * x[1] + row[3] * x[3]);
            s[r] = b == 0 ? d * weights[b] : s[r] + d * weights[b];
        }
    x[0] = s[0], x[1] = s[1], x[2] = s[2], x[3] = 0.0f;
}

// Decodes a primitive: `indices` holds the raw index list for an indexed type (rewritten to vertex numbers),
// `vertices` points at raw vertex 0. Returns the number of vertices written to out.
inline uint32_t decode(uint32_t key, const Inputs& in, const uint8_t* vertices, uint16_t* indices, uint32_t count,
                       Vertex* out)
{
    const Type t(key);
    const Layout layout(t);
    uint32_t n = 0;
    if (t.it == 1 || t.it == 2) {
        static std::vector<int32_t> number(65536);
        for (uint32_t i = 0; i < count; ++i)
            number[indices[i]] = -1;
        for (uint32_t i = 0; i < count; ++i) {
            int32_t& m = number[indices[i]];
            if (m < 0) {
                m = int32_t(n++);
                decodeVertex(t, layout, in, vertices + size_t(indices[i]) * layout.size, out[m]);
            }
            indices[i] = uint16_t(m);
        }
    } else {
        for (; n < count; ++n)
            decodeVertex(t, layout, in, vertices + size_t(n) * layout.size, out[n]);
    }
    if (t.wt)
        for (uint32_t v = 0; v < n; ++v) {
            skin(t, in, out[v].weights, out[v].position);
            if (t.nt)
                skin(t, in, out[v].weights, out[v].normal);
        }
    return n;
}

} // namespace reference
