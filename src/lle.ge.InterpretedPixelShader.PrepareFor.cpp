// Keeping the prepared pipeline from one primitive to the next: the preparation is a function of the state words
// (whose arrival raises DIRTY_PIXEL_STATE) and of a few inputs of the primitive's own, compared here.
#include "lle.ge.InterpretedPixelShader.h"

#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.InterpretedPixelShader.prepare.h"

namespace lle::ge {

namespace {

PrimitiveInputs primitiveInputs(uint32_t prim)
{
    using enum PrimitiveInputs::PrimitiveTest;
    const bool transformed = !through_mode;
    uint32_t tests = isTriangle(prim) ? uint32_t(triangle) : 0;
    if (transformed && PreparationInputs::depthRangeCuts())
        tests |= depthRangeCuts;
    if (fog.enable && transformed && PreparationInputs::fogReachesPrimitive())
        tests |= fogReaches;
    if (alpha_blending.enable && isVertexAlphaFull())
        tests |= vertexAlphaFull;
    const uint32_t textureInputs = texture ? 1u << 16 | texture->alphaMax << 8 | texture->alphaMin : 0;
    return {frameBuffer.generation, depthBuffer.generation, textureInputs, tests};
}

} // namespace

void InterpretedPixelShader::PrepareFor(uint32_t prim)
{
    if (dirty_state_array.testAndClear(DIRTY_PIXEL_STATE))
        single.valid = four.valid = false;
    const PrimitiveInputs inputs = primitiveInputs(prim);
    const bool points = prim <= 2;
    Kept& kept = points ? single : four;
    // At trace levels every primitive is prepared, so that its preparation lines appear with it.
    if (kept.valid && kept.inputs == inputs && !temvo::log::ge.Enabled(5))
        return;
    if (points)
        Prepare();
    else
        Prepare_4(prim);
    kept = {true, inputs};
}

} // namespace lle::ge
