// The pixel shader on a reset command processor: state set through command words, the preparations' log lines
// captured, and pixel records filled by hand.
#pragma once

#include <cstdarg>
#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.InterpretedPixelShader.stages.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.Texture.h"
#include "lle.ge.VertexArrays.h"

// Colours as the pipeline holds them: red in bits 0-7, alpha (or stencil) in 24-31.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// What a stage reads and writes of one pixel, in either record.
struct Pixel {
    uint32_t Cf = 0, Cd = 0, Cs = 0;
    uint16_t z = 0, Zd = 0;
    float fogDepth = 0.0f;
    uint32_t draw = 0xFFFFFFFF;  // 4-pixel records only
    uint32_t stencilPass = 0, depthPass = 0;
    bool operator==(const Pixel&) const = default;
};

inline void PrintTo(const Pixel& p, std::ostream* os)
{
    char text[160];
    std::snprintf(text, sizeof text, "{Cf=%08X Cd=%08X z=%04X Zd=%04X draw=%08X stencilPass=%08X depthPass=%08X}", p.Cf,
                  p.Cd, p.z, p.Zd, p.draw, p.stencilPass, p.depthPass);
    *os << text;
}

inline lle::ge::PixelShaderState single(const Pixel& p, uint16_t x = 0, uint16_t y = 0)
{
    lle::ge::PixelShaderState s{};
    s.Cf = p.Cf, s.Cd = p.Cd, s.Cs = p.Cs, s.z = p.z, s.Zd = p.Zd, s.fogDepth = p.fogDepth, s.x = x, s.y = y;
    return s;
}

// Runs a 4-pixel stage on the pixels four at a time, one per lane (the group at x, y), and returns them as the
// stage left them; lanes beyond the last pixel are filled with copies of it.
inline std::vector<Pixel> runLanes(lle::ge::Stage_4 stage, const std::vector<Pixel>& pixels, uint16_t x = 0,
                                   uint16_t y = 0)
{
    std::vector<Pixel> result;
    for (size_t first = 0; first < pixels.size(); first += 4) {
        lle::ge::PixelShaderState_4 group{};
        group.x = x, group.y = y;
        for (size_t k = 0; k < 4; ++k) {
            const Pixel& p = pixels[std::min(first + k, pixels.size() - 1)];
            group.Cf[k] = p.Cf, group.Cd[k] = p.Cd, group.Cs[k] = p.Cs, group.z[k] = p.z, group.Zd[k] = p.Zd;
            group.fogDepth[k] = p.fogDepth, group.draw[k] = p.draw;
            group.stencilPass[k] = p.stencilPass, group.depthPass[k] = p.depthPass;
        }
        stage(group);
        for (size_t k = 0; k < 4 && first + k < pixels.size(); ++k)
            result.push_back({group.Cf[k], group.Cd[k], group.Cs[k], group.z[k], group.Zd[k], group.fogDepth[k],
                              group.draw[k], group.stencilPass[k], group.depthPass[k]});
    }
    return result;
}

class PixelTest : public CoreTest {
public:
    void SetUp() override
    {
        CoreTest::SetUp();
        savedTexture = lle::ge::texture;
        resetState();
    }
    void TearDown() override
    {
        lle::ge::texture = savedTexture;
        CoreTest::TearDown();
    }

    // A reset engine with every switch the pixel shader reads at its default; for each case of a table.
    void resetState()
    {
        core.Reset();
        // Reset keeps the records: every switch the pixel shader reads starts from a known word.
        for (uint32_t c :
             {lle::ge::CMD_VTYPE, lle::ge::CMD_LTE,   lle::ge::CMD_LMODE, lle::ge::CMD_TFUNC, lle::ge::CMD_CMODE,
              lle::ge::CMD_ZTE,   lle::ge::CMD_ZTEST, lle::ge::CMD_STE,   lle::ge::CMD_STEST, lle::ge::CMD_SOP,
              lle::ge::CMD_ATE,   lle::ge::CMD_ATEST, lle::ge::CMD_CTE,   lle::ge::CMD_CTEST, lle::ge::CMD_CREF,
              lle::ge::CMD_CMSK,  lle::ge::CMD_ABE,   lle::ge::CMD_BLEND, lle::ge::CMD_FIXA,  lle::ge::CMD_FIXB,
              lle::ge::CMD_FGE,   lle::ge::CMD_FOG1,  lle::ge::CMD_FOG2,  lle::ge::CMD_FC,    lle::ge::CMD_ZMSK,
              lle::ge::CMD_PMSK1, lle::ge::CMD_PMSK2, lle::ge::CMD_MINZ})
            command(c, 0);
        command(lle::ge::CMD_MAXZ, 0xFFFF);
        command(lle::ge::CMD_FPF, 3);
        lle::ge::texture = nullptr;
        bounds(100.0f, 200.0f);
        lle::ge::decoded_Zv_min[0] = 0.0f;
        vertexAlpha(1.0f, 1.0f);
        temvo::log::ge.level = 5;
        captured().clear();
    }

    // One state command as the display-list loop gives it: stored as the command's last word, then handled.
    void command(uint32_t c, uint32_t parameter)
    {
        lle::ge::Core::m_BD400800[c] = cmd(c, parameter);
        core.Interpret(c, cmd(c, parameter), 0);
    }
    static void bounds(float zmin, float zmax)
    {
        lle::ge::decoded_vertex_min[2] = zmin;
        lle::ge::decoded_vertex_max[2] = zmax;
    }
    static void vertexAlpha(float min, float max)
    {
        lle::ge::decoded_color_min[3] = min;
        lle::ge::decoded_color_max[3] = max;
    }

    static std::string format(const char* text, ...) __attribute__((format(printf, 1, 2)))
    {
        char line[512];
        va_list arguments;
        va_start(arguments, text);
        std::vsnprintf(line, sizeof line, text, arguments);
        va_end(arguments);
        return line;
    }
    using CoreTest::captured;
    std::vector<std::string> lines(int level) const
    {
        std::vector<std::string> texts;
        for (const Line& line : log())
            if (line.level == level)
                texts.push_back(line.text);
        return texts;
    }

private:
    lle::ge::Texture* savedTexture = nullptr;
};
