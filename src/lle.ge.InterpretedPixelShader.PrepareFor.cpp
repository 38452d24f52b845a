// Keeping the prepared pipeline from one primitive to the next: the preparation is a function of the state words
// (whose arrival raises DIRTY_PIXEL_STATE) and of a few inputs of the primitive's own, compared here.
#include "lle.ge.InterpretedPixelShader.h"

#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.InterpretedPixelShader.prepare.h"

namespace lle::ge {

PrimitiveInputs PrimitiveInputs::of(uint32_t prim)
{
    PrimitiveInputs in{};
    in.frameGeneration = frameBuffer.generation;
    in.depthGeneration = depthBuffer.generation;
    in.triangle = isTriangle(prim);
    if (texture) {
        in.textured = 1;
        in.alphaMin = texture->alphaMin;
        in.alphaMax = texture->alphaMax;
    }
    in.depthRangeCuts = !through_mode && PreparationInputs::depthRangeCuts();
    in.fogReaches = fog.enable && !through_mode && PreparationInputs::fogReachesPrimitive();
    in.vertexAlphaFull = alpha_blending.enable && isVertexAlphaFull();
    return in;
}

void InterpretedPixelShader::PrepareFor(uint32_t prim)
{
    if (dirty_state_array.testAndClear(DIRTY_PIXEL_STATE))
        single.valid = four.valid = false;
    const PrimitiveInputs inputs = PrimitiveInputs::of(prim);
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
