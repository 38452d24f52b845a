// The 4-pixel stage list of triangles and rectangles and the fused pipeline that runs it; in clear mode only a
// clear-mode pipeline. The depth range, the write masks and the stores are switches of the pipeline, not stages.
#include "lle.ge.InterpretedPixelShader.h"

#include <algorithm>

#include "lle.ge.InterpretedPixelShader.prepare.h"
#include "lle.ge.InterpretedPixelShader.stages.h"

namespace lle::ge {

void InterpretedPixelShader::PrepareClearMode_4()
{
    four.valid = false;  // made from whatever the caller set up: not one to keep
    plainStore = {};
    if (const Stage_4 pipeline =
            selectProcessStagesClearMode_4(frame_buffer.psm, clear_mode.color, clear_mode.stencil, clear_mode.depth))
        pipeline_4 = pipeline;
}

void InterpretedPixelShader::Prepare_4(uint32_t prim)
{
    four.valid = false;
    plainStore = {};
    if (clear_mode.enable) {
        PrepareClearMode_4();
        return;
    }

    const PreparationInputs in;
    const bool stencil = stencil_test.enable;
    // The pipeline's switches: what it loads before the stages and whether it stores through the draw mask.
    bool loadCd = false, loadZd = false, depthRange = false, rejecting = false;
    uint64_t n = 1;
    auto append = [&](Stage_4 stage) {
        const uint64_t slot = n;
        AddStage(n, stage);
        return int(slot);
    };

    if (texture) {
        colourStage_4 = selectTextureColour_4(in.textureFunction(), texture_function.alphaIsUsed, in.repeatU(),
                                              in.repeatV(), in.nearestUnscaled());
        texturedColours_4 = selectTexturedColours_4(in.textureFunction(), texture_function.alphaIsUsed, in.repeatU(),
                                                    in.repeatV(), in.nearestUnscaled());
        const int slot = append(selectTextureFunctionStage_4(true, in.textureFunction(), texture_function.alphaIsUsed,
                                                             in.repeatU(), in.repeatV(), in.nearestUnscaled()));
        in.logTextureStage(slot);
    } else {
        const int slot = append(selectTextureFunctionStage_4(false, TFUNC_REPLACE, false, false, false, false));
        GE_LOG(5, "Adding no-texture stage#%d", slot);
    }

    // Doubling only with a texture here; the single-pixel list doubles the primary colour too.
    const bool secondary = !in.through && lighting.enable && lighting.lightMode == 1;
    const bool doubled = texture_function.colorDoubled && texture;
    if (doubled || secondary) {
        const int slot = append(selectColorStage_4(doubled, secondary));
        GE_LOG(5, "Adding color stage#%d colorDoubled=%d, secondaryLight=%d", slot, int(texture_function.colorDoubled),
               int(secondary));
    }

    if (!in.through && fog.enable && PreparationInputs::fogReachesPrimitive()) {
        append(FogStage_4);
        GE_LOG(5, "Adding fog stage end=%f, scale=%f, color=0x%06X", fog.end, fog.scale, fog.color);
    }

    if (color_test.enable && color_test.function != CTST_ALWAYS) {
        const int slot = append(selectColorTestStage_4(color_test.function));
        rejecting = true;
        GE_LOG(5, "Adding color test stage#%d function=%d, color=0x%08X, mask=0x%08X", slot, int(color_test.function),
               color_test.ref, color_test.mask);
    }

    if (alpha_test.enable && alpha_test.function != ATST_ALWAYS &&
        !canDiscardAlphaTest(in.depthWrite, in.dithering, in.logicalOperation)) {
        const int slot = append(selectAlphaTestStage_4(alpha_test.function));
        rejecting = true;
        GE_LOG(5, "Adding alpha test stage#%d function=%d, alpha=0x%08X, mask=0x%08X", slot, int(alpha_test.function),
               alpha_test.ref, alpha_test.mask);
    }

    if (alpha_blending.enable) {
        // The destination is loaded even when the equation or the discard rule leaves the stage out.
        loadCd = true;
        const uint32_t equation = alpha_blending.equation;
        const bool factors = equation <= BLEND_REVERSE_SUBTRACT;  // min, max and abs take none; 6 and 7 blend nothing
        const Stage_4 stage =
            selectAlphaBlendingStage_4(equation, factors ? std::min<uint32_t>(alpha_blending.blendS, BLENDS_FIX) : 0,
                                       factors ? std::min<uint32_t>(alpha_blending.blendD, BLENDD_FIX) : 0);
        if (stage && !canDiscardAlphaBlending()) {
            const int slot = append(stage);
            GE_LOG(5, "Adding alpha blending stage#%d equation=%d, blendS=%d, blendD=%d, fixa=0x%06X, fixb=0x%06X",
                   slot, int(equation), int(alpha_blending.blendS), int(alpha_blending.blendD), alpha_blending.fixa,
                   alpha_blending.fixb);
        }
    }

    if (stencil) {
        loadCd = loadZd = rejecting = true;
        int slot = append(selectStencilTestStage_4(stencil_test.function));
        GE_LOG(5, "Adding stencil test stage#%d function=%d, stencil=0x%08X, mask=0x%08X, sfail=%d, zfail=%d, zpass=%d",
               slot, int(stencil_test.function), stencil_test.ref, stencil_test.mask, int(stencil_test.sfail),
               int(stencil_test.zfail), int(stencil_test.zpass));
        // Every primitive type, triangles included: the stencil operations need each lane's depth result.
        slot = append(selectDepthTestStage_4(depth_test.enable ? depth_test.function : ZTST_ALWAYS, true));
        GE_LOG(5, "Adding depth test stage#%d function=%d", slot, int(depth_test.function));
        if (stencil_test.function != STST_ALWAYS) {
            slot = append(selectStencilOperationSFail_4(stencil_test.sfail));
            GE_LOG(5, "Adding stencil operation sfail stage#%d sfail=%d", slot, int(stencil_test.sfail));
        }
        if (stencil_test.function != STST_NEVER && depth_test.enable && depth_test.function != ZTST_ALWAYS) {
            slot = append(selectStencilOperationZFail_4(stencil_test.zfail));
            GE_LOG(5, "Adding stencil operation zfail stage#%d zfail=%d", slot, int(stencil_test.zfail));
        }
        if (stencil_test.function != STST_NEVER && !(depth_test.enable && depth_test.function == ZTST_NEVER)) {
            slot = append(selectStencilOperationZPass_4(stencil_test.zpass));
            GE_LOG(5, "Adding stencil operation zpass stage#%d zpass=%d", slot, int(stencil_test.zpass));
        }
    } else if (depth_test.enable && !isTriangle(prim) && depth_test.function != ZTST_ALWAYS) {
        // The triangle rasterizer tests depth itself before it calls the pipeline.
        const int slot = append(selectDepthTestStage_4(depth_test.function, false));
        loadZd = rejecting = true;
        GE_LOG(5, "Adding depth test stage#%d function=%d", slot, int(depth_test.function));
    }

    if (in.dithering) {
        const int slot = append(DitheringStage_4);
        GE_LOG(5, "Adding dithering stage#%d", slot);
    }

    if (in.logicalOperation) {
        loadCd = true;
        if (in.lop != LOP_COPY) {
            const int slot = append(selectLogicalOperationStage_4(in.lop, stencil));
            GE_LOG(5, "Adding logical operation stage#%d operation=%d", slot, int(in.lop));
        }
    }

    if (masking.pixelMask != 0)
        loadCd = true;

    if (!in.through && PreparationInputs::depthRangeCuts()) {
        depthRange = rejecting = true;
        GE_LOG(5, "Adding Depth Range Test [0x%04X-0x%04X]", depth_range.min, depth_range.max);
    }

    const uint64_t count = n - 1;
    if (const Stage_4 runner = selectProcessStages_4(count))
        pixelShader.stages_4[0] = runner;
    else
        GE_LOG(1, "Too many stages %d", int(count));

    // A texture function stage alone hands its colours straight to the store.
    const bool colorMask = in.depthWrite || masking.pixelMask != 0;
    if (const Stage_4 pipeline = texture && count == 1
                                     ? selectTexturedProcess_4(in.psm, loadCd, depthRange, colorMask, in.depthWrite)
                                     : selectProcess_4(in.psm, loadCd, loadZd, depthRange, !stencil, colorMask,
                                                       in.depthWrite, rejecting))
        pipeline_4 = pipeline;
    // The no-texture or the texture function stage alone, and a pipeline that neither loads the destination
    // (blending, logical operations, the pixel mask, the stencil test) nor rejects (the depth range).
    if (count == 1 && !loadCd && !rejecting && in.psm <= FPF_8888)
        plainStore = {true, in.psm, in.depthWrite};
    GE_LOG(5, "Prepared PixelShader_4 for %d stages", int(count));
}

} // namespace lle::ge
