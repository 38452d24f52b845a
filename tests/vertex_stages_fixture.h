// The vertex stages on a reset engine: state set through display lists, vertex arrays cleared, the stages'
// singletons built once.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core_fixture.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.Texture.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.VertexClipper.h"
#include "lle.ge.VertexDecoder.h"
#include "lle.ge.VertexProjector.h"
#include "lle.ge.VertexShader.h"
#include "lle.ge.VertexTransformer.h"

class VertexStagesTest : public CoreTest {
protected:
    using Vec = std::vector<float>;

    void SetUp() override
    {
        CoreTest::SetUp();
        using namespace lle::ge;
        // The records survive a reset; start every test from the same state.
        patch = bounding_box = 0;
        texture_map = {};
        clear_mode = {};
        fog = {};
        alpha_test = {};
        stencil_test = {};
        alpha_blending = {};
        masking = {};
        depth_range = {};
        viewport = {};
        screen = {};
        region_area = scissor_area = {};
        screenScale = 1;
        Core::doubleTexture2DCoords = false;
        texture = nullptr;
        depth_range_8 = {};
        alpha_test_8 = stencil_test_8 = {};
        alpha_blending_8 = {};
        masking_8 = {};
        fog_8 = {};
        dithering_8 = {};
        std::memset(decoded_positions, 0, sizeof decoded_positions);
        std::memset(decoded_normals, 0, sizeof decoded_normals);
        std::memset(decoded_colors, 0, sizeof decoded_colors);
        std::memset(decoded_textures, 0, sizeof decoded_textures);
        std::memset(discarded_vertices, 0, sizeof discarded_vertices);
        std::memset(rasterizer_vertices, 0, 65536 * sizeof(RasterizerVertex));
        // Identity world, view and projection matrices; the transformer loads them on the dirty bits.
        transformer = VertexTransformer::Select();
        projector = VertexProjector::Select();
        setMatrix(CMD_WORLDN, identity3x4());
        setMatrix(CMD_VIEWN, identity3x4());
        setMatrix(CMD_PROJN, identity4x4());
        setMatrix(CMD_TGENN, identity3x4());
    }

    void TearDown() override
    {
        // Leave no test's texture (often a local) or option behind for the tests that follow.
        lle::ge::texture = nullptr;
        lle::ge::screenScale = 1;
        lle::ge::Core::doubleTexture2DCoords = false;
        lle::ge::bounding_box = lle::ge::patch = 0;
        CoreTest::TearDown();
    }

    // A GE float parameter: the top 24 bits of the single (the values used here lose nothing).
    static uint32_t ge(float f) { return std::bit_cast<uint32_t>(f) >> 8; }

    // Runs state and matrix words as a display list ending with END.
    void run(std::initializer_list<uint32_t> words)
    {
        std::vector<uint32_t> all(words);
        all.push_back(cmd(lle::ge::CMD_END));
        uint32_t address = listBase;
        for (uint32_t word : all) {
            memory.write32(address, word);
            address += 4;
        }
        core.clearDataCache();  // the list is rewritten in place
        start(listBase);
        for (int calls = 0; calls < 100 && core.Interpret();)
            ++calls;
    }

    // Loads a matrix through its number and data commands: 12 floats column by column (x, y, z, translation)
    // or 16 for the projection.
    void setMatrix(uint32_t numberCommand, const Vec& values)
    {
        std::vector<uint32_t> words{cmd(numberCommand, 0)};
        for (float value : values)
            words.push_back(cmd(numberCommand + 1, ge(value)));
        words.push_back(cmd(lle::ge::CMD_END));
        uint32_t address = listBase + 0x1000;
        for (uint32_t word : words) {
            memory.write32(address, word);
            address += 4;
        }
        core.clearDataCache();
        start(listBase + 0x1000);
        for (int calls = 0; calls < 100 && core.Interpret();)
            ++calls;
    }

    static Vec identity3x4() { return {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}; }
    static Vec identity4x4() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

    static void setModel(unsigned v, float x, float y, float z)
    {
        float* p = lle::ge::decoded_positions[3][v];
        p[0] = x, p[1] = y, p[2] = z, p[3] = 1.0f;
    }
    static void setModelNormal(unsigned v, float x, float y, float z)
    {
        float* n = lle::ge::decoded_normals[2][v];
        n[0] = x, n[1] = y, n[2] = z, n[3] = 0.0f;
    }
    static void setClip(unsigned v, float x, float y, float z, float w)
    {
        float* p = lle::ge::decoded_positions[0][v];
        p[0] = x, p[1] = y, p[2] = z, p[3] = w;
    }
    static void setColor(unsigned plane, unsigned v, float r, float g, float b, float a)
    {
        float* c = lle::ge::decoded_colors[plane][v];
        c[0] = r, c[1] = g, c[2] = b, c[3] = a;
    }
    static bool discarded(unsigned v) { return lle::ge::isDiscarded(v); }
    static void setDiscarded(unsigned v) { lle::ge::setDiscarded(v, true); }

    static Vec lanes(const float* v, int n = 4) { return Vec(v, v + n); }

    lle::ge::VertexTransformer* transformer = nullptr;
    lle::ge::VertexProjector* projector = nullptr;
};
