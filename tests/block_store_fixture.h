// Random triangles drawn twice over the same random images: as prepared (a whole block at a time where the
// pipeline allows it) and from the 4-pixel records, for the block store tests.
#pragma once

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "lle.ge.Core.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.VertexArrays.h"
#include "triangle_fixture.h"

// A state on top of the one under test (depth test on, nothing else) and whether blocks may still be stored whole.
struct BlockVariant {
    const char* name;
    void (*apply)();
    bool byBlocks;
};

// States that keep whole blocks, and states that must keep the records whatever the list holds.
inline constexpr BlockVariant blocksKept[] = {
    {"depth writes", [] {}, true},
    {"no depth writes", [] { lle::ge::masking.depthMask = 1; }, true},
    {"no depth test", [] { lle::ge::depth_test.enable = 0; }, true},
};
inline constexpr BlockVariant recordsKept[] = {
    {"alpha blending",
     [] {
         using namespace lle::ge;
         alpha_blending = {1, BLEND_ADD, BLENDS_SRC_ALPHA, BLENDD_ONE_MINUS_SRC_ALPHA, 0, 0};
     },
     false},
    {"pixel mask", [] { lle::ge::masking.pixelMask = 0x0F00F0; }, false},
    {"colour test",
     [] {
         using namespace lle::ge;
         color_test = {1, CTST_NOTEQUAL, 0x000080, 0x0000C0};
     },
     false},
    // Transformed vertices whose depths span all of 0 to 65535, as the random triangles' do: a block store would
    // draw the pixels in front of and behind the range.
    {"depth range",
     [] {
         using namespace lle::ge;
         through_mode = 0;
         depth_range = {0x4000, 0xC000, 0};
         decoded_vertex_min[2] = 0.0f;
         decoded_vertex_max[2] = 65535.0f;
     },
     false},
};

class BlockStoreTest : public TriangleTest {
protected:
    static constexpr lle::ge::Ztest ztests[] = {lle::ge::ZTST_ALWAYS, lle::ge::ZTST_GEQUAL, lle::ge::ZTST_LESS,
                                                lle::ge::ZTST_NOTEQUAL};
    static constexpr uint32_t lineMasks[] = {0xFFFFFFFF, 0x00FF00FF, 0x5A3C0FF1};

    // A position in 1/16 pixel, inside the image and up to 20 pixels beyond its edges.
    float position(int extent)
    {
        return float(std::uniform_int_distribution<int>(-320, extent * 16 + 320)(random)) / 16.0f;
    }

    // Three vertices at random positions and depths with random primary colours, the same at every vertex when
    // flat, and one depth for all when sameZ.
    void randomTriangle(Vertex (&v)[3], bool flat, bool sameZ)
    {
        std::uniform_real_distribution<float> unit(0.0f, 1.0f), depth(0.0f, 65535.0f);
        for (Vertex& vertex : v) {
            vertex = {position(width), position(height), depth(random)};
            for (float& channel : vertex.primary)
                channel = unit(random);
        }
        if (flat)
            for (Vertex& vertex : v)
                std::copy_n(v[0].primary, 4, vertex.primary);
        if (sameZ)
            v[1].z = v[2].z = v[0].z;
    }

    // Stencil bits and depths of every kind under the triangle, and in the padding around the images.
    void randomImages()
    {
        std::uniform_int_distribution<uint32_t> word;
        startColors.resize(colors.size());
        startDepths.resize(depths.size());
        for (uint32_t& c : startColors)
            c = word(random);
        for (uint16_t& d : startDepths)
            d = uint16_t(word(random));
    }

    // The state under every variant: the frame-buffer format and a depth test, nothing that loads or rejects.
    static void resetState(uint32_t psm, lle::ge::Ztest ztest)
    {
        using namespace lle::ge;
        through_mode = 1;
        depth_range = {0, 0xFFFF, 0xFFFF};
        frame_buffer.psm = Fpf(psm);
        frameBuffer.is32bit = psm == FPF_8888;
        depth_test.enable = 1;
        depth_test.function = ztest;
        masking = {};
        alpha_blending = {};
        color_test = {};
        stencil_test = {};
        Core::m_BD400800[CMD_DTE] = CMD_DTE << 24;
        Core::m_BD400800[CMD_LOE] = CMD_LOE << 24;
    }

    // Applies the variant and prepares the pipeline of a triangle for the state.
    static void prepare(const BlockVariant& variant)
    {
        variant.apply();
        lle::ge::updateLaneReplicatedState();
        lle::ge::pixelShader.Prepare_4(3);
    }

    // Draws the triangle over the starting images as prepared and then from the records, and compares the images
    // byte for byte, padding included.
    void expectTheRecordsImages(const Vertex (&v)[3], uint32_t lineMask)
    {
        const auto asPrepared = drawOver(v, lineMask);
        lle::ge::pixelShader.plainStore.enabled = false;
        const auto fromRecords = drawOver(v, lineMask);
        ASSERT_TRUE(asPrepared.first == fromRecords.first) << "colours differ";
        ASSERT_TRUE(asPrepared.second == fromRecords.second) << "depths differ";
    }

    std::mt19937 random{4099};

private:
    std::pair<std::vector<uint32_t>, std::vector<uint16_t>> drawOver(const Vertex (&v)[3], uint32_t lineMask)
    {
        colors = startColors;
        depths = startDepths;
        draw(v[0], v[1], v[2], lineMask);
        return {colors, depths};
    }

    std::vector<uint32_t> startColors;
    std::vector<uint16_t> startDepths;
};
