// The triangle rasterizer on images of its own, with a pipeline that records every group it is handed and writes
// the primary colour and the depth of the drawn lanes, and a scalar model of coverage and interpolation.
#pragma once

#include <gtest/gtest.h>
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core_fixture.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.Rasterizer.h"
#include "lle.ge.Texture.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.VertexClipper.h"

// One group as the pipeline saw it.
struct Group {
    int x, y;
    uint32_t draw[4];
    bool fullyCovered;
    uint32_t Cp[4], Cs[4];
    uint16_t z[4];
    int32_t u[4], v[4];
    float fogDepth[4];
    bool drawn(int k) const { return draw[k] != 0; }
    bool operator==(const Group&) const = default;
    friend void PrintTo(const Group& g, std::ostream* os)
    {
        *os << "group (" << g.x << "," << g.y << ") draw " << (g.draw[0] & 1) << (g.draw[1] & 1) << (g.draw[2] & 1)
            << (g.draw[3] & 1) << (g.fullyCovered ? " full" : "") << std::hex << " Cp " << g.Cp[0] << " Cs " << g.Cs[0]
            << " z " << g.z[0] << std::dec << " u " << g.u[0] << " v " << g.v[0] << " fog " << g.fogDepth[0];
    }
};

struct Vertex {
    float x, y, z = 0.0f;
    float primary[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float secondary[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float u = 0.0f, v = 0.0f, rhw = 1.0f;
    float eyeZ = 0.0f;
};

class TriangleTest : public CoreTest {
public:
    static constexpr int width = 128, height = 96;  // image pixels; the drawing area is all of it by default
    static constexpr int padding = 64;              // pixels before and after each image

protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        using namespace lle::ge;
        saved.frame = {frameBuffer.pixels, frameBuffer.origin, frameBuffer.scaledBufferWidth, frameBuffer.is32bit};
        saved.depth = {depthBuffer.pixels, depthBuffer.origin, depthBuffer.scaledBufferWidth};
        saved.pipeline = pixelShader.pipeline_4;
        saved.plainStore = pixelShader.plainStore;
        saved.drawArea = draw_area;

        colors.assign(size_t(width * height + 2 * padding), 0u);
        depths.assign(size_t(width * height + 2 * padding), uint16_t(0));
        frameBuffer.pixels = frameBuffer.origin = reinterpret_cast<uint8_t*>(colors.data() + padding);
        frameBuffer.scaledBufferWidth = width;
        frameBuffer.is32bit = 1;
        depthBuffer.pixels = depthBuffer.origin = reinterpret_cast<uint8_t*>(depths.data() + padding);
        depthBuffer.scaledBufferWidth = width;
        pixelShader.pipeline_4 = record;
        pixelShader.plainStore = {};  // every group reaches the recording pipeline
        draw_area = {0, 0, width - 1, height - 1};
        dirty_area = {1024, 1024, 0, 0};
        screenScale = 1;
        through_mode = 1;
        bounding_box = 0;
        depth_test = {};
        stencil_test = {};
        clear_mode = {};
        fog = {};
        depth_range = {0, 0xFFFF, 0xFFFF};
        lighting.enable = 0;
        vertex_type = {};
        vertex_type.ct = 7;
        Core::m_BD400800[CMD_SHADE] = CMD_SHADE << 24 | 1;
        Core::m_BD400800[CMD_BCE] = CMD_BCE << 24;
        Core::m_BD400800[CMD_CULL] = CMD_CULL << 24;
        Core::m_BD400800[CMD_CLE] = CMD_CLE << 24;
        std::memset(discarded_vertices, 0, sizeof discarded_vertices);
        groups().clear();
    }

    void TearDown() override
    {
        using namespace lle::ge;
        std::tie(frameBuffer.pixels, frameBuffer.origin, frameBuffer.scaledBufferWidth, frameBuffer.is32bit) =
            saved.frame;
        std::tie(depthBuffer.pixels, depthBuffer.origin, depthBuffer.scaledBufferWidth) = saved.depth;
        pixelShader.pipeline_4 = saved.pipeline;
        pixelShader.plainStore = saved.plainStore;
        draw_area = saved.drawArea;
        texture = nullptr;
        through_mode = 0;
        CoreTest::TearDown();
    }

    // The pipeline: records the group, stores Cp and z in the drawn lanes, moves the cursors on.
    static void record(lle::ge::PixelShaderState_4& p)
    {
        Group g{p.x, p.y, {}, p.fullyCovered != 0, {}, {}, {}, {}, {}, {}};
        std::memcpy(g.draw, p.draw, sizeof g.draw);
        std::memcpy(g.Cp, p.Cp, sizeof g.Cp);
        std::memcpy(g.Cs, p.Cs, sizeof g.Cs);
        std::memcpy(g.z, p.z, sizeof g.z);
        std::memcpy(g.u, p.u, sizeof g.u);
        std::memcpy(g.v, p.v, sizeof g.v);
        std::memcpy(g.fogDepth, p.fogDepth, sizeof g.fogDepth);
        groups().push_back(g);
        for (int k = 0; k < 4; ++k)
            if (p.draw[k]) {
                std::memcpy(p.colorCursor + 4 * k, &p.Cp[k], 4);
                std::memcpy(p.depthCursor + 2 * k, &p.z[k], 2);
            }
        p.colorCursor += 16;
        p.depthCursor += 8;
    }
    // Texture coordinates are computed for textured primitives only: a texture of its own makes them so.
    static void textured()
    {
        static lle::ge::Texture* const any = lle::ge::Texture::create(2, 2, 1, 1, 0, 0, 1);
        lle::ge::texture = any;
    }

    static std::vector<Group>& groups()
    {
        static std::vector<Group> all;
        return all;
    }

    static void setVertex(uint64_t number, const Vertex& v)
    {
        lle::ge::RasterizerVertex& r = lle::ge::rasterizer_vertices[number];
        r = {};
        r.x = v.x, r.y = v.y, r.z = v.z, r.rhw = v.rhw, r.u = v.u, r.v = v.v;
        std::memcpy(r.primary, v.primary, sizeof r.primary);
        std::memcpy(r.secondary, v.secondary, sizeof r.secondary);
        lle::ge::decoded_positions[1][number][2] = v.eyeZ;
    }

    // Draws vertices 0, 1, 2 as given, through the dispatcher.
    void draw(const Vertex& a, const Vertex& b, const Vertex& c, uint32_t lineMask = 0xFFFFFFFF)
    {
        setVertex(0, a);
        setVertex(1, b);
        setVertex(2, c);
        lle::ge::Rasterizer().DrawTriangleBlock_4(0, 1, 2, lineMask);
    }

    uint32_t color(int x, int y) const { return colors[size_t(padding + y * width + x)]; }
    uint16_t depth(int x, int y) const { return depths[size_t(padding + y * width + x)]; }

    // Every drawn pixel of the recorded groups, counted.
    std::vector<int> coverageCounts() const
    {
        std::vector<int> counts(size_t(width * height), 0);
        for (const Group& g : groups())
            for (int k = 0; k < 4; ++k)
                if (g.drawn(k))
                    ++counts[size_t(g.y * width + g.x + k)];
        return counts;
    }

    // The model's coverage: exact 64-bit edge functions of the 1/16-pixel positions, the top-left rule, the box.
    static bool covers(const Vertex& v0, const Vertex& v1, const Vertex& v2, int px, int py)
    {
        const auto sub = [](float f) { return int64_t(_mm_cvttss_si32(_mm_set_ss(f * 16.0f))); };
        int64_t x[3] = {sub(v0.x), sub(v1.x), sub(v2.x)}, y[3] = {sub(v0.y), sub(v1.y), sub(v2.y)};
        const int64_t cross = (x[0] - x[1]) * (y[2] - y[1]) - (x[2] - x[1]) * (y[0] - y[1]);
        if (cross < 0) {
            std::swap(x[0], x[2]);
            std::swap(y[0], y[2]);
        }
        const lle::ge::DrawArea& area = lle::ge::draw_area;
        // The last column and row of the area are screenScale pixels wide.
        const int scale = lle::ge::screenScale;
        if (px < area.x0 || px >= area.x1 + scale || py < area.y0 || py >= area.y1 + scale)
            return false;
        // The box: from the pixel holding the smallest position to before the largest rounded up to a pixel.
        const int64_t minX = *std::min_element(x, x + 3) >> 4, endX = (*std::max_element(x, x + 3) + 15) >> 4;
        const int64_t minY = *std::min_element(y, y + 3) >> 4, endY = (*std::max_element(y, y + 3) + 15) >> 4;
        if (px < minX || px >= endX || py < minY || py >= endY)
            return false;
        for (int e = 0; e < 3; ++e) {
            const int n = (e + 1) % 3;
            const int64_t dy = y[e] - y[n], dx = x[e] - x[n];
            const int64_t c = dy * x[e] - dx * y[e] + (dy < 0 || (dy == 0 && dx > 0));
            if (c - (dy * 16 * px - dx * 16 * py) <= 0)
                return false;
        }
        return true;
    }

    std::vector<uint32_t> colors;
    std::vector<uint16_t> depths;

private:
    struct {
        std::tuple<uint8_t*, uint8_t*, uint32_t, uint8_t> frame;
        std::tuple<uint8_t*, uint8_t*, uint32_t> depth;
        lle::ge::Stage_4 pipeline;
        lle::ge::PlainStore plainStore;
        lle::ge::DrawArea drawArea;
    } saved;
};
