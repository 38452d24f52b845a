// The texture function stages: the first value of the fragment colour.
#include "lle.ge.InterpretedPixelShader.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

// Without a texture the fragment starts as the primary colour.
bool NoTextureStage(PixelShaderState& pixel)
{
    pixel.Cf = pixel.Cp;
    GE_LOG(6, "InterpretedPixelShader::process (%d,%d) color 0x%08X", pixel.x, pixel.y, pixel.Cp);
    return true;
}

void NoTextureStage_4(PixelShaderState_4& pixels)
{
    for (int k = 0; k < 4; ++k)
        pixels.Cf[k] = pixels.Cp[k];
    GE_LOG(6,
           "InterpretedPixelShader::TextureFunctionStage_4$ (%d,%d), Cp=0x%08X 0x%08X 0x%08X 0x%08X, "
           "draw=0x%08X 0x%08X 0x%08X 0x%08X",
           pixels.x, pixels.y, pixels.Cp[0], pixels.Cp[1], pixels.Cp[2], pixels.Cp[3], pixels.draw[0],
           pixels.draw[1], pixels.draw[2], pixels.draw[3]);
}

} // namespace

// Textured instances come with texture sampling; until then only the no-texture instance exists.
Stage selectTextureFunctionStage(bool texOn, uint32_t function, bool alphaUsed, bool repeatU, bool repeatV,
                                 bool nearestUnscaled)
{
    return texOn ? nullptr : NoTextureStage;
}

Stage_4 selectTextureFunctionStage_4(bool texOn, uint32_t function, bool alphaUsed, bool repeatU, bool repeatV,
                                     bool nearestUnscaled)
{
    return texOn ? nullptr : NoTextureStage_4;
}

} // namespace lle::ge
