// The line rasterizer: an integer DDA from the first vertex towards the second, one pixel per step of the major
// axis, the last pixel left out; colours and depth step by quotient, remainder and error, texture coordinates and
// fog depth by fixed increments. Every pixel goes through the single-pixel stage list.
#include <algorithm>
#include <cstdlib>

#include "lle.ge.Core.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.PixelShaderState.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.Rasterizer.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

// A value that moves by delta / n per step in whole units: the quotient (rounded down) every step, plus one
// whenever the accumulated remainders reach n.
struct Stepper {
    Stepper() = default;
    Stepper(int64_t start, int64_t delta, int32_t n, bool halfRemainderFirst)
    {
        int64_t q = delta / n;
        if (delta % n < 0)
            --q;
        value = start;
        quotient = q;
        remainder = int32_t(delta - q * n);
        error = halfRemainderFirst ? remainder >> 1 : 0;
    }
    void advance(int32_t n)
    {
        value += quotient;
        error += remainder;
        if (error >= n) {
            error -= n;
            ++value;
        }
    }
    // k steps at once: the remainders add up to exactly (error + k x remainder) / n carries.
    void skip(int64_t k, int32_t n)
    {
        const int64_t total = error + k * remainder;
        value += k * quotient + total / n;
        error = int32_t(total % n);
    }

    int64_t value = 0;
    int64_t quotient = 0;
    int32_t remainder = 0;
    int32_t error = 0;
};

// Primary red, green, blue, alpha, then secondary red, green, blue, alpha.
float channel(const RasterizerVertex& vertex, int c) { return c < 4 ? vertex.primary[c] : vertex.secondary[c - 4]; }

uint32_t packed(const Stepper* channels)
{
    return uint32_t(channels[0].value) | uint32_t(channels[1].value) << 8 | uint32_t(channels[2].value) << 16 |
           uint32_t(channels[3].value) << 24;
}

[[gnu::cold, gnu::noinline]] void traceStep(bool xMajor, int32_t x, int32_t y, int32_t s, const Stepper& minor,
                                            int32_t n)
{
    if (xMajor)
        temvo::log::ge.Logf(6, "After pixel (%d,%d), step (%d,%d), yremainder=%d, yerror=%d, adx=%d", x, y, s,
                            int(minor.quotient), minor.remainder, minor.error, n);
    else
        temvo::log::ge.Logf(6, "After pixel (%d,%d), step (%d,%d), xremainder=%d, xerror=%d, ady=%d", x, y,
                            int(minor.quotient), s, minor.remainder, minor.error, n);
}

// A line's colour channel as a byte value: rounded, so that a decoded byte comes back as it was, and held to
// 0-255, so that a channel never spills into its neighbour when the channels are packed.
int32_t lineChannel(float c) { return std::clamp(colorChannel(c), 0, 255); }

int32_t low32(int64_t value) { return int32_t(uint32_t(uint64_t(value))); }

float fogDepthOf(uint64_t vertex) { return decoded_positions[1][vertex][2]; }

} // namespace

void Rasterizer::DrawLine(uint64_t vertex0, uint64_t vertex1)
{
    const bool discarded0 = isDiscarded(vertex0), discarded1 = isDiscarded(vertex1);
    if (discarded0 || discarded1) {
        GE_LOG(6, "Rasterizer::DrawLine discarded one of the vertices %d, %d", int(discarded0), int(discarded1));
        return;
    }
    const RasterizerVertex& a = rasterizer_vertices[vertex0];
    const RasterizerVertex& b = rasterizer_vertices[vertex1];
    int32_t xa, ya, xb, yb;
    if (!pixelCoordinate(a.x, xa) || !pixelCoordinate(a.y, ya) || !pixelCoordinate(b.x, xb) ||
        !pixelCoordinate(b.y, yb))
        return;
    GE_LOG(5, "Rasterizer::DrawLine (%d,%d)-(%d,%d)", xa, ya, xb, yb);
    const int32_t dx = xb - xa, dy = yb - ya;
    if (dx == 0 && dy == 0)
        return;

    const int32_t endX = draw_area.x1 + screenScale, endY = draw_area.y1 + screenScale;
    const int32_t xmin = std::min(xa, xb), xmax = std::max(xa, xb), ymin = std::min(ya, yb), ymax = std::max(ya, yb);
    if (draw_area.x1 < xmin || xmax < draw_area.x0 || draw_area.y1 < ymin || ymax < draw_area.y0)
        return;
    widenDirtyArea(std::max(xmin, draw_area.x0), std::max(ymin, draw_area.y0), std::min(xmax + 1, endX),
                   std::min(ymax + 1, endY));

    const int32_t adx = std::abs(dx), ady = std::abs(dy);
    const bool xMajor = adx > ady;
    const int32_t n = xMajor ? adx : ady;
    const int32_t s = (xMajor ? dx : dy) > 0 ? 1 : -1;
    int32_t major = xMajor ? xa : ya;
    Stepper minor(xMajor ? ya : xa, xMajor ? dy : dx, n, true);

    const int32_t za = int32_t(truncate64(a.z)), zb = int32_t(truncate64(b.z));
    Stepper depth(za, low32(int64_t(zb) - za), n, true);

    // Flat shading takes both colours of the second vertex; smooth shading runs from the first to the second.
    const bool smooth = Core::m_BD400800[CMD_SHADE] & 1;
    const RasterizerVertex& from = smooth ? a : b;
    Stepper colors[8];
    for (int c = 0; c < 8; ++c) {
        const int32_t start = lineChannel(channel(from, c));
        colors[c] = Stepper(start, lineChannel(channel(b, c)) - start, n, false);
    }

    const int32_t ua = truncate(a.u * 65536.0f), ub = truncate(b.u * 65536.0f);
    const int32_t va = truncate(a.v * 65536.0f), vb = truncate(b.v * 65536.0f);
    const int32_t du = low32(int64_t(ub) - ua) / n, dv = low32(int64_t(vb) - va) / n;
    float fogDepth = fogDepthOf(vertex0);
    const float fogStep = (fogDepthOf(vertex1) - fogDepth) / float(n);

    // Only the steps whose major coordinate lies inside the drawing area can draw; the walk starts at the first
    // of them, so a line reaching far outside costs nothing there. The level-6 trace covers the walked steps only:
    // tracing all of a line of 2^31 steps would stop the emulator for hours.
    const int32_t areaStart = xMajor ? draw_area.x0 : draw_area.y0, areaEnd = xMajor ? endX : endY;
    const int64_t first = std::clamp<int64_t>(s > 0 ? int64_t(areaStart) - major : int64_t(major) - areaEnd + 1, 0, n);
    const int64_t last = std::clamp<int64_t>(s > 0 ? int64_t(areaEnd) - major : int64_t(major) - areaStart + 1, 0, n);
    const bool traceSteps = temvo::log::ge.Enabled(6);

    major += int32_t(s * first);
    minor.skip(first, n);
    depth.skip(first, n);
    for (Stepper& channel : colors)
        channel.skip(first, n);
    int32_t u = low32(ua + first * du), v = low32(va + first * dv);
    for (int64_t k = 0; k < first; ++k)  // as the walk adds it, for the same float
        fogDepth += fogStep;

    PixelShaderState pixel;
    for (int64_t k = first; k < last; ++k) {
        const int32_t x = xMajor ? major : int32_t(minor.value), y = xMajor ? int32_t(minor.value) : major;
        if (x >= draw_area.x0 && x < endX && y >= draw_area.y0 && y < endY) {
            pixel.Cp = packed(colors);
            pixel.Cs = packed(colors + 4);
            pixel.z = uint16_t(depth.value);
            pixel.u = u;
            pixel.v = v;
            pixel.fogDepth = fogDepth;
            pixel.x = uint16_t(x);
            pixel.y = uint16_t(y);
            pixel.colorCursor = frameBuffer.cursor(x, y);
            pixel.depthCursor = depthBuffer.cursor(x, y);
            pixelShader.Process(pixel);
        }
        if (traceSteps) [[unlikely]]
            traceStep(xMajor, x, y, s, minor, n);
        major += s;
        minor.advance(n);
        depth.advance(n);
        for (Stepper& channel : colors)
            channel.advance(n);
        u = low32(int64_t(u) + du);
        v = low32(int64_t(v) + dv);
        fogDepth += fogStep;
    }
}

} // namespace lle::ge
