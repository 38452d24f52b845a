// When the alpha test or blending cannot change what a primitive draws, its stage is left out of the list.
#include <emmintrin.h>

#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.State.h"
#include "lle.ge.Texture.h"
#include "lle.ge.VertexArrays.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

// A vertex alpha (0.0 to 1.0) as the byte the rasterizers make of it.
uint32_t alphaByte(float alpha) { return uint32_t(_mm_cvttss_si32(_mm_set_ss(255.0f * alpha + 0.5f))) & 0xFF; }

// Whether the alpha test passes every fragment alpha from lo to hi (each in bits 24-31).
bool passesRange(uint32_t function, uint32_t lo, uint32_t hi, uint32_t ref)
{
    switch (function) {
    case ATST_EQUAL: return lo == ref && hi == ref;
    case ATST_NOTEQUAL: return hi < ref || lo > ref;
    case ATST_LESS: return hi < ref;
    case ATST_LEQUAL: return hi <= ref;
    case ATST_GREATER: return lo > ref;
    case ATST_GEQUAL: return lo >= ref;
    default: return false;
    }
}

// Whether the alpha that reaches the alpha test is a texel's alpha: replace with the texel alpha, or a function
// that multiplies it by a vertex alpha of 255. Decal and the functions that ignore the texel alpha keep the
// vertex alpha, which the texture's range says nothing about.
bool fragmentAlphaIsTexelAlpha()
{
    if (!texture_function.alphaIsUsed || texture_function.function == TFUNC_DECAL)
        return false;
    return texture_function.function == TFUNC_REPLACE || isVertexAlphaFull();
}

// Whether every fragment alpha is 255, so that source-alpha blending returns the source.
bool fragmentAlphaIsFull()
{
    if (!texture)
        return isVertexAlphaFull();
    const bool texelAlphaFull = texture->alphaMin == 255;
    switch (texture_function.function) {
    case TFUNC_REPLACE: return texture_function.alphaIsUsed ? texelAlphaFull : isVertexAlphaFull();
    case TFUNC_MODULATE: return isVertexAlphaFull() && (!texture_function.alphaIsUsed || texelAlphaFull);
    default: return false;
    }
}

} // namespace

bool isVertexAlphaFull() { return alphaByte(decoded_color_min[3]) == 0xFF; }

bool canDiscardAlphaTest(bool depthWrite, bool dithering, bool logicalOperation)
{
    const uint32_t function = alpha_test.function, ref = alpha_test.ref;
    const bool fullMask = alpha_test.mask == 0xFF000000;

    // The test always passes.
    if (fullMask && ((function == ATST_GEQUAL && ref == 0) || (function == ATST_LEQUAL && ref == 0xFF000000)))
        return true;

    // The pixels it rejects have alpha 0, and adding them with source-alpha blending gives back the destination;
    // nothing else may write them. Another equation (or 6 and 7, which blend nothing) would change the pixel.
    if (fullMask && function == ATST_GREATER && ref == 0 && alpha_blending.enable &&
        alpha_blending.equation == BLEND_ADD && alpha_blending.blendS == BLENDS_SRC_ALPHA &&
        alpha_blending.blendD == BLENDD_ONE_MINUS_SRC_ALPHA && !depthWrite && !stencil_test.enable && !dithering &&
        !logicalOperation)
        return true;

    // Every alpha the texture can give passes.
    if (texture && fullMask && fragmentAlphaIsTexelAlpha() &&
        passesRange(function, uint32_t(texture->alphaMin) << 24, uint32_t(texture->alphaMax) << 24, ref)) {
        GE_LOG(5,
               "canDiscardAlphaTest discards alpha test function=%d, alphaRef=0x%08X for texture with alpha range "
               "[0x%02X-0x%02X]",
               int(function), ref, texture->alphaMin, texture->alphaMax);
        return true;
    }
    return false;
}

bool canDiscardAlphaBlending()
{
    if (alpha_blending.equation != BLEND_ADD)
        return false;
    // Source times one plus destination times zero.
    if (alpha_blending.blendS >= BLENDS_FIX)
        return alpha_blending.blendD >= BLENDD_FIX && alpha_blending.fixa == 0xFFFFFF && alpha_blending.fixb == 0;
    if (alpha_blending.blendS != BLENDS_SRC_ALPHA || alpha_blending.blendD != BLENDD_ONE_MINUS_SRC_ALPHA ||
        !fragmentAlphaIsFull())
        return false;
    GE_LOG(5,
           "canDiscardAlphaBlending discards alpha blending function=%d, alphaIsUsed=%d with texture alpha in range "
           "[0x%02X-0x%02X] and vertex alpha in range [0x%02X-0x%02X]",
           int(texture_function.function), int(texture_function.alphaIsUsed), texture ? texture->alphaMin : 0xFF,
           texture ? texture->alphaMax : 0xFF, alphaByte(decoded_color_min[3]), alphaByte(decoded_color_max[3]));
    return true;
}

} // namespace lle::ge
