// The point, line and rectangle rasterizers and the shortcuts on small images of their own, with recording stand-ins
// for the pixel pipelines: every pixel and group handed on is kept, and its colour and depth written where the
// cursors point, so that tests see both what went through the pipeline and where it landed.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "core_fixture.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.Rasterizer.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.h"

// Test base for the rasterizer: SetUp points the global frame and depth buffers at guarded vectors
// and swaps both pixel pipeline hooks for recorders, and TearDown puts all of it back before
// CoreTest::TearDown runs.
class RasterizerTest : public CoreTest {
protected:
    // Bytes of guard before and after each image, which nothing may write.
    static constexpr size_t guard = 64;
    // Every guard byte is filled with this value, and guardsIntact compares against it to catch
    // writes outside an image.
    static constexpr uint8_t guardByte = 0xA5;

    void SetUp() override
    {
        CoreTest::SetUp();
        using namespace lle::ge;
        // restore writes back only the pointers, sizes and address, so the frame's is32bit and
        // format are put back separately in TearDown; the depth entry's last two fields are never
        // read.
        savedFrame = {frameBuffer.pixels, frameBuffer.origin, frameBuffer.scaledBufferWidth, frameBuffer.scaledHeight,
                      frameBuffer.address, frameBuffer.is32bit, frameBuffer.pixelFormat};
        savedDepth = {depthBuffer.pixels, depthBuffer.origin, depthBuffer.scaledBufferWidth, depthBuffer.scaledHeight,
                      depthBuffer.address, 0, FPF_8888};
        savedRunner = pixelShader.stageRunner;
        savedPipeline = pixelShader.pipeline_4;
        // From here on, every single pixel and every group of four reaches the recorders, which
        // keep a copy and write it into the image.
        pixelShader.stageRunner = recordPixel;
        pixelShader.pipeline_4 = recordGroup;
        // The recordings live in function statics that persist across tests, so they must be
        // emptied for each test.
        pixelsSeen().clear();
        groupsSeen().clear();

        vertex_type = {};
        through_mode = patch = bounding_box = 0;
        clear_mode = {};
        depth_range = {0, 65535, 65535};
        lighting = {};
        texture_map = {};
        fog = {};
        screenScale = 1;
        fast_rectangle = 0;
        Core::m_BD400800[CMD_SHADE] = 0;
        Core::m_BD400800[CMD_CLE] = 0;
        std::memset(discarded_vertices, 0, sizeof discarded_vertices);
        // Sixty-four vertices are zeroed, and the identity index table lets vertex k be drawn as
        // index k.
        std::memset(rasterizer_vertices, 0, 64 * sizeof(RasterizerVertex));
        for (unsigned k = 0; k < 64; ++k)
            indexed_vertices[k] = uint16_t(k);
        decoded_vertex_min[2] = 0.0f;
        decoded_vertex_max[2] = 0.0f;
        useImages(64, 48, FPF_8888);
        // An empty box with x0 above x1, so the first drawing defines the dirty area, and a test
        // can tell whether anything widened it.
        dirty_area = {1024, 1024, 0, 0};
    }

    void TearDown() override
    {
        using namespace lle::ge;
        // The vectors handed out in useImages die with the fixture, so the globals must stop
        // pointing at them here.
        restore(frameBuffer, savedFrame);
        restore(depthBuffer, savedDepth);
        frameBuffer.is32bit = savedFrame.is32bit;
        frameBuffer.pixelFormat = savedFrame.format;
        pixelShader.stageRunner = savedRunner;
        pixelShader.pipeline_4 = savedPipeline;
        screenScale = 1;
        CoreTest::TearDown();
    }

    // Frame and depth images of width x rows pixels, filled with a pattern, and the whole image as drawing area.
    void useImages(uint32_t width, uint32_t rows, lle::ge::Fpf format, uint32_t frameAddress = 0x04000000,
                   uint32_t depthAddress = 0x04100000)
    {
        using namespace lle::ge;
        // The frame uses 4 bytes a pixel for FPF_8888 and 2 otherwise, while depth is always 2;
        // for 64 x 48 in 8888 that is 12288 bytes plus 128 of guard.
        const unsigned bytes = format == FPF_8888 ? 4 : 2;
        frameImage.assign(guard + width * rows * bytes + guard, guardByte);
        depthImage.assign(guard + width * rows * 2 + guard, guardByte);
        // The pattern makes pixels that nothing wrote recognisable after a draw.
        for (size_t i = guard; i < frameImage.size() - guard; ++i)
            frameImage[i] = uint8_t(i * 13 + 1);
        for (size_t i = guard; i < depthImage.size() - guard; ++i)
            depthImage[i] = uint8_t(i * 7 + 3);
        place(frameBuffer, frameImage.data() + guard, width, rows, frameAddress);
        place(depthBuffer, depthImage.data() + guard, width, rows, depthAddress);
        frameBuffer.is32bit = bytes == 4;
        frameBuffer.pixelFormat = format;
        // The drawing area is inclusive, so a width of 64 gives columns 0 to 63.
        draw_area = {0, 0, int32_t(width) - 1, int32_t(rows) - 1};
    }

    static uint32_t frame(int x, int y) { return lle::ge::frameBuffer.getTexel(x, y); }
    static uint16_t depth(int x, int y)
    {
        uint16_t value;
        // The copy avoids reading a uint16_t through a possibly unaligned byte pointer.
        std::memcpy(&value, lle::ge::depthBuffer.cursor(x, y), 2);
        return value;
    }
    bool guardsIntact() const
    {
        // The first and last guard bytes of both images are checked.
        for (const std::vector<uint8_t>* image : {&frameImage, &depthImage})
            for (size_t i = 0; i < guard; ++i)
                if ((*image)[i] != guardByte || (*image)[image->size() - 1 - i] != guardByte)
                    return false;
        return true;
    }

    static lle::ge::RasterizerVertex& vertex(unsigned k) { return lle::ge::rasterizer_vertices[k]; }
    static void at(unsigned k, float x, float y, float z = 0.0f)
    {
        vertex(k).x = x;
        vertex(k).y = y;
        vertex(k).z = z;
    }
    static void texel(unsigned k, float u, float v)
    {
        vertex(k).u = u;
        vertex(k).v = v;
    }
    // A byte as the vertex decoder gives it: c / 256 times the decoder's 256/255, just below c / 255.
    static float decoded(uint32_t c) { return float(c) / 256.0f * std::bit_cast<float>(0x3F808080u); }
    // The colour 0xAABBGGRR as the vertex decoder gives it.
    static void color(unsigned k, uint32_t abgr)
    {
        // Component 0 is the lowest byte, so 0xAABBGGRR fills red, green, blue and alpha in that
        // order.
        for (int c = 0; c < 4; ++c)
            vertex(k).primary[c] = decoded(abgr >> (8 * c) & 0xFF);
    }

    struct Pixel {
        lle::ge::PixelShaderState state;
        // Each entry is a copy of the state taken at the moment the pipeline was called.
        int col, row;  // where the cursors pointed
    };
    struct Group {
        lle::ge::PixelShaderState_4 state;
        int col, row;
    };
    static std::vector<Pixel>& pixelsSeen()
    {
        static std::vector<Pixel> seen;
        return seen;
    }
    static std::vector<Group>& groupsSeen()
    {
        static std::vector<Group> seen;
        return seen;
    }

private:
    struct Saved {
        uint8_t* pixels;
        uint8_t* origin;
        uint32_t width, rows, address;
        uint8_t is32bit;
        lle::ge::Fpf format;
    };

    template <typename Image>
    static void place(Image& image, uint8_t* pixels, uint32_t width, uint32_t rows, uint32_t address)
    {
        image.pixels = image.origin = pixels;
        image.scaledBufferWidth = width;
        image.scaledHeight = rows;
        image.address = address;
        image.resetDirtyArea();
    }
    template <typename Image>
    static void restore(Image& image, const Saved& saved)
    {
        image.pixels = saved.pixels;
        image.origin = saved.origin;
        image.scaledBufferWidth = saved.width;
        image.scaledHeight = saved.rows;
        image.address = saved.address;
    }

    // The position of a cursor in the frame image.
    static void position(const uint8_t* cursor, int& col, int& row)
    {
        using namespace lle::ge;
        // The position is taken against the frame origin for both recorders. For example, a cursor
        // 264 bytes past the origin at 4 bytes and width 64 is pixel 66, so column 2, row 1.
        const ptrdiff_t pixel = (cursor - frameBuffer.origin) / (frameBuffer.is32bit ? 4 : 2);
        col = int(pixel % frameBuffer.scaledBufferWidth);
        row = int(pixel / frameBuffer.scaledBufferWidth);
    }
    static void store(uint8_t* color, uint8_t* depthCursor, uint32_t value, uint16_t z)
    {
        using namespace lle::ge;
        // getTexelColor turns the value into the buffer's raw format, and only the low 4 or 2
        // bytes are stored.
        const uint32_t raw = frameBuffer.getTexelColor(value);
        std::memcpy(color, &raw, frameBuffer.is32bit ? 4 : 2);
        std::memcpy(depthCursor, &z, 2);
    }
    static bool recordPixel(lle::ge::PixelShaderState& pixel, const lle::ge::Stage*)
    {
        Pixel seen{pixel, 0, 0};
        position(pixel.colorCursor, seen.col, seen.row);
        pixelsSeen().push_back(seen);
        // The state is recorded before anything is written, so the recording reflects what the
        // rasterizer handed over.
        store(pixel.colorCursor, pixel.depthCursor, pixel.Cp, pixel.z);
        return true;
    }
    static void recordGroup(lle::ge::PixelShaderState_4& group)
    {
        using namespace lle::ge;
        Group seen{group, 0, 0};
        position(group.colorCursor, seen.col, seen.row);
        groupsSeen().push_back(seen);
        const unsigned bytes = frameBuffer.is32bit ? 4 : 2;
        // Only lanes with a nonzero draw mask are written; lane k lies k pixels on in colour and
        // 2k bytes on in depth.
        for (int k = 0; k < 4; ++k)
            if (group.draw[k])
                store(group.colorCursor + k * bytes, group.depthCursor + 2 * k, group.Cp[k], group.z[k]);
        // The cursors move four pixels on, as a real pipeline does, so the rasterizer's next group
        // lands right after this one: 16 or 8 colour bytes, and 8 depth bytes.
        group.colorCursor += 4 * bytes;
        group.depthCursor += 8;
        group.draw[0] = 0;  // a stage narrowed the mask: the next group must start afresh
    }

    // These vectors must outlive every draw, because the global buffers point into them until
    // TearDown.
    std::vector<uint8_t> frameImage, depthImage;
    Saved savedFrame{}, savedDepth{};
    lle::ge::StageRunner savedRunner = nullptr;
    lle::ge::Stage_4 savedPipeline = nullptr;
};
