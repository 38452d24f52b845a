// The single-pixel stage list of points and lines: load, one stage per active feature, masking, store, and the
// discard stage behind them.
#include "lle.ge.InterpretedPixelShader.h"

#include <iterator>

#include "lle.ge.InterpretedPixelShader.prepare.h"
#include "lle.ge.InterpretedPixelShader.stages.h"

namespace lle::ge {

namespace {

// The write-mask stage: which bits of the fragment and whether its depth reach the buffers. Null when the
// store can write the fragment as it is (stencil test on, no depth write, no pixel mask).
Stage maskingStage(bool depthWrite)
{
    // Set only when the stencil test is off, so that outside clear mode the masking stage is told
    // to keep the destination's stencil bits.
    const bool keepStencil = !stencil_test.enable;
    // Clear mode ignores the stencil test and the pixel mask; its own colour, stencil and depth
    // flags say what is written.
    if (clear_mode.enable)
        return selectMaskingStage(true, clear_mode.color, clear_mode.stencil, false, clear_mode.depth);
    // For example, a depth write with the stencil test on asks for (false, false, false, false,
    // true).
    if (depthWrite || masking.pixelMask != 0)
        return selectMaskingStage(false, false, false, keepStencil, depthWrite);
    return keepStencil ? selectMaskingStage(false, false, false, true, false) : nullptr;
}

} // namespace

void InterpretedPixelShader::Prepare()
{
    single.valid = false;  // made from whatever the caller set up: not one to keep
    const PreparationInputs in;
    const bool clear = clear_mode.enable;
    // Clear mode turns the stencil test off for the whole list, so no stencil stages are added.
    const bool stencil = stencil_test.enable && !clear;
    uint64_t n = 0;
    // Returns the value n held before AddStage, which is the slot the log lines print; the first
    // append returns 0.
    auto append = [&](Stage stage) {
        const uint64_t slot = n;
        AddStage(n, stage);
        return int(slot);
    };

    append(selectColorAndDepthLoadStage(in.psm));

    // Only transformed primitives outside clear mode get the depth range, and only when the range
    // cuts something.
    if (!in.through && !clear && PreparationInputs::depthRangeCuts()) {
        const int slot = append(DepthRangeStage);
        GE_LOG(5, "Adding depth range test stage#%d [0x%04X-0x%04X]", slot, depth_range.min, depth_range.max);
    }

    // With the stencil test on, the stencil block below runs the depth test after the stencil test
    // instead.
    if (depth_test.enable && !stencil && !clear && depth_test.function != ZTST_ALWAYS) {
        const int slot = append(selectDepthTestStage(depth_test.function, false));
        GE_LOG(5, "Adding depth test stage#%d function=%d", slot, int(depth_test.function));
    }

    if (texture) {
        const int slot = append(selectTextureFunctionStage(true, in.textureFunction(), texture_function.alphaIsUsed,
                                                           in.repeatU(), in.repeatV(), in.nearestUnscaled()));
        in.logTextureStage(slot);
    } else {
        append(selectTextureFunctionStage(false, TFUNC_REPLACE, false, false, false, false));
    }

    // Doubling applies without a texture and in clear mode too, unlike the 4-pixel list.
    const bool secondary = !in.through && !clear && lighting.enable && lighting.lightMode == 1;
    // One stage covers both cases; for example lightMode 1 without doubling gives
    // selectColorStage(false, true).
    if (texture_function.colorDoubled || secondary)
        append(selectColorStage(texture_function.colorDoubled, secondary));

    if (!in.through && fog.enable && !clear && PreparationInputs::fogReachesPrimitive()) {
        append(FogStage);
        GE_LOG(5, "Adding fog stage end=%f, scale=%f, color=0x%06X", fog.end, fog.scale, fog.color);
    }

    if (color_test.enable && !clear && color_test.function != CTST_ALWAYS) {
        const int slot = append(selectColorTestStage(color_test.function));
        GE_LOG(5, "Adding color test stage#%d function=%d", slot, int(color_test.function));
    }

    if (alpha_test.enable && !clear && alpha_test.function != ATST_ALWAYS &&
        !canDiscardAlphaTest(in.depthWrite, in.dithering, in.logicalOperation)) {
        const int slot = append(selectAlphaTestStage(alpha_test.function));
        GE_LOG(5, "Adding alpha test stage#%d function=%d, ref=0x%08X, mask=0x%08X", slot, int(alpha_test.function),
               alpha_test.ref, alpha_test.mask);
    }

    // Equations above BLEND_ABS add no stage. The source-alpha, one-minus-source-alpha addition
    // takes blendAdd23, and any other equation takes the general stage for it.
    if (alpha_blending.enable && !clear && alpha_blending.equation <= BLEND_ABS && !canDiscardAlphaBlending()) {
        const bool sourceAlpha = alpha_blending.equation == BLEND_ADD && alpha_blending.blendS == BLENDS_SRC_ALPHA &&
                                 alpha_blending.blendD == BLENDD_ONE_MINUS_SRC_ALPHA;
        const int slot = append(sourceAlpha ? blendAdd23 : selectAlphaBlendingStage(alpha_blending.equation));
        GE_LOG(5, "Adding alpha blending stage#%d equation=%d, blendS=%d, blendD=%d", slot,
               int(alpha_blending.equation), int(alpha_blending.blendS), int(alpha_blending.blendD));
    }

    if (stencil) {
        int slot = append(selectStencilTestStage(stencil_test.function));
        GE_LOG(5, "Adding stencil test stage#%d function=%d, ref=0x%08X, mask=0x%08X", slot, int(stencil_test.function),
               stencil_test.ref, stencil_test.mask);
        // A disabled depth test still runs here as ZTST_ALWAYS, and the z-pass stage follows it,
        // so the stencil block always adds three stages.
        slot = append(selectDepthTestStage(depth_test.enable ? depth_test.function : ZTST_ALWAYS, true));
        GE_LOG(5, "Adding depth test stage#%d function=%d", slot, int(depth_test.function));
        append(DepthTestZpassStage);
    }

    if (in.dithering && !clear)
        append(DitheringStage);

    if (in.logicalOperation && !clear && in.lop != LOP_COPY) {
        const int slot = append(selectLogicalOperationStage(in.lop));
        GE_LOG(5, "Adding logical operation stage#%d function=%d", slot, int(in.lop));
    }

    // maskingStage may return null; the store is appended after it either way.
    append(maskingStage(in.depthWrite));
    append(selectColorAndDepthStoreStage(in.psm));

    // The discard stage goes at index n, just past the store, only while the array has room; the
    // runner is chosen for the n stages before it.
    if (n < std::size(stages)) {
        stages[n] = selectDiscardStage(in.psm);
        stageRunner = selectProcessStages(n);
    }
    GE_LOG(5, "Prepared PixelShader for %d stages", int(n));
}

} // namespace lle::ge
