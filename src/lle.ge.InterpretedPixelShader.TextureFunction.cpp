// The single-pixel texture function stage: the first value of the fragment colour of a point or line pixel.
#include <array>
#include <utility>

#include "lle.ge.InterpretedPixelShader.TextureFunction.h"
#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.Texture.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

using namespace texture_function_rules;

// Repeating keeps the coordinate modulo the texture size (negative ones too); clamping holds it between the
// first texel and the left edge of the last one.
template <bool repeat>
int32_t wrapOrClamp(int32_t c, int32_t repeatMask, int32_t clampMax)
{
    if constexpr (repeat)
        return c & repeatMask;
    else
        return c < 0 ? 0 : c > clampMax ? clampMax : c;
}

template <bool texOn, TextureFunction function, bool alphaUsed, bool repeatU, bool repeatV, bool nearestUnscaled>
bool TextureFunctionStage$(PixelShaderState& pixel)
{
    if constexpr (!texOn) {
        pixel.Cf = pixel.Cp;
        GE_LOG(6, "InterpretedPixelShader::process (%d,%d) color 0x%08X", pixel.x, pixel.y, pixel.Cp);
    } else {
        GE_LOG(6, "InterpretedPixelShader::process (%d,%d) texture (%f,%f)", pixel.x, pixel.y,
               float(pixel.u) * 0x1p-16f, float(pixel.v) * 0x1p-16f);
        const Texture& t = *texture;
        const int32_t u = wrapOrClamp<repeatU>(pixel.u, t.uRepeatMask, t.uClampMax);
        const int32_t v = wrapOrClamp<repeatV>(pixel.v, t.vRepeatMask, t.vClampMax);
        uint32_t texel;
        if constexpr (nearestUnscaled)
            texel = t.pixels[(u >> 16) + ((v >> 16) << t.widthLog2)];
        else
            texel = t.getPixel(u, v);
        GE_LOG(6, "Texture (0x%08X,0x%08X)=0x%08X", u, v, texel);
        pixel.Cf = combine<function, alphaUsed>(texel, pixel.Cp);
    }
    return true;
}

constexpr auto texturedStageTable = instanceTable<Stage>([](auto s) {
    using S = decltype(s);
    return &TextureFunctionStage$<true, S::function, S::alphaUsed, S::repeatU, S::repeatV, S::nearestUnscaled>;
});

} // namespace

Stage selectTextureFunctionStage(bool texOn, uint32_t function, bool alphaUsed, bool repeatU, bool repeatV,
                                 bool nearestUnscaled)
{
    constexpr Stage untextured = &TextureFunctionStage$<false, TFUNC_REPLACE, false, false, false, false>;
    return selectInstance(texturedStageTable, untextured, texOn, function, alphaUsed, repeatU, repeatV,
                          nearestUnscaled);
}

} // namespace lle::ge
