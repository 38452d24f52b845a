// A current texture and the two forms of the texture function stage, run on hand-filled pixel records.
#pragma once

#include <array>
#include <cstring>
#include <memory>

#include "core_fixture.h"
#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.Texture.h"

class TextureFunctionTest : public CoreTest {
public:
    using Lanes = std::array<uint32_t, 4>;
    using Coordinates = std::array<int32_t, 4>;

    // The six switches of one instance; texOn is always true here.
    struct Switches {
        uint32_t function;
        bool alphaUsed, repeatU, repeatV, nearestUnscaled;
    };

protected:
    void TearDown() override
    {
        lle::ge::texture = nullptr;
        CoreTest::TearDown();
    }

    // Makes a zeroed width x height texture (powers of two) the current one.
    lle::ge::Texture& bind(int widthLog2, int heightLog2)
    {
        owned.reset(new lle::ge::Texture(1 << widthLog2, 1 << heightLog2, widthLog2, heightLog2, 0x04000000, 0, 1));
        lle::ge::texture = owned.get();
        return *owned;
    }
    static void setTexel(int x, int y, uint32_t color)
    {
        lle::ge::texture->pixels[(y << lle::ge::texture->widthLog2) + x] = color;
    }

    // One pixel through the single-pixel instance: Cf.
    static uint32_t run(const Switches& s, int32_t u, int32_t v, uint32_t cp)
    {
        const lle::ge::Stage stage = lle::ge::selectTextureFunctionStage(true, s.function, s.alphaUsed, s.repeatU,
                                                                         s.repeatV, s.nearestUnscaled);
        lle::ge::PixelShaderState pixel{};
        pixel.x = 17;
        pixel.y = 9;
        pixel.u = u;
        pixel.v = v;
        pixel.Cp = cp;
        pixel.Cf = 0xDEADBEEF;
        EXPECT_TRUE(stage(pixel));
        return pixel.Cf;
    }

    // Four pixels through the 4-pixel instance: Cf; every other field of the record must stay as it was.
    static Lanes run_4(const Switches& s, const Coordinates& u, const Coordinates& v, const Lanes& cp)
    {
        const lle::ge::Stage_4 stage = lle::ge::selectTextureFunctionStage_4(true, s.function, s.alphaUsed,
                                                                             s.repeatU, s.repeatV, s.nearestUnscaled);
        lle::ge::PixelShaderState_4 pixels;
        std::memset(&pixels, 0x5A, sizeof pixels);
        pixels.x = 16;
        pixels.y = 9;
        for (int i = 0; i < 4; ++i) {
            pixels.u[i] = u[i];
            pixels.v[i] = v[i];
            pixels.Cp[i] = cp[i];
            pixels.draw[i] = i == 2 ? 0 : 0xFFFFFFFF;  // a lane that will not be drawn is combined all the same
        }
        lle::ge::PixelShaderState_4 before;
        std::memcpy(&before, &pixels, sizeof pixels);
        stage(pixels);
        Lanes cf;
        for (int i = 0; i < 4; ++i) {
            cf[i] = pixels.Cf[i];
            before.Cf[i] = cf[i];
        }
        EXPECT_EQ(std::memcmp(&pixels, &before, sizeof pixels), 0) << "the stage writes Cf only";
        return cf;
    }

private:
    std::unique_ptr<lle::ge::Texture> owned;
};
