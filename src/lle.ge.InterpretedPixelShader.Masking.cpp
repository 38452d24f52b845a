// The single-pixel stages that frame the list: the depth range after the load, the write masks before the
// store, and the exit of a rejected pixel. The fused 4-pixel pipelines do these jobs with their switches.
#include "lle.ge.InterpretedPixelShader.common.h"
#include "lle.ge.InterpretedPixelShader.stages.h"
#include "lle.ge.State.h"
#include "lle.ge.TextureFormat.h"
#include "temvo.log.h"

namespace lle::ge {

// The unsigned 16-bit distance from the minimum: one comparison serves both ends of the range.
bool DepthRangeStage(PixelShaderState& pixel) { return uint16_t(pixel.z - depth_range.min) <= depth_range.span; }

namespace {

// Which bits of the fragment reach the frame buffer; with writeDepth the store writes the fragment's depth
// instead of the loaded one. Outside clear mode a set bit of the pixel mask keeps the destination's bit.
template <bool clearMode, bool clearColor, bool clearStencil, bool keepStencil, bool writeDepth>
bool MaskingStage$(PixelShaderState& pixel)
{
    const uint32_t cd = pixel.Cd, cf = pixel.Cf;
    if constexpr (clearMode) {
        constexpr uint32_t cleared = (clearColor ? 0x00FFFFFFu : 0) | (clearStencil ? 0xFF000000u : 0);
        pixel.Cf = (cf & cleared) | (cd & ~cleared);
    } else {
        const uint32_t p = masking.pixelMask;
        const uint32_t fragment = keepStencil ? (cd & 0xFF000000) | (cf & 0x00FFFFFF) : cf;
        pixel.Cf = (fragment & ~p) | (cd & p);
    }
    if constexpr (writeDepth)
        pixel.Zd = pixel.z;
    return true;
}

// The instances: in clear mode without keepStencil, outside clear mode without the clear switches.
constexpr auto maskingStages = stageTable<Stage, 32>([](auto index) -> Stage {
    constexpr std::size_t i = decltype(index)::value;
    constexpr bool clearMode = i & 16, clearColor = i & 8, clearStencil = i & 4, keepStencil = i & 2;
    if constexpr (clearMode ? keepStencil : clearColor || clearStencil)
        return nullptr;
    else
        return &MaskingStage$<clearMode, clearColor, clearStencil, keepStencil, bool(i & 1)>;
});

// Moves the cursors on as the store would have, so that a caller stepping along a row stays in step.
template <Fpf psm>
bool DiscardStage$(PixelShaderState& pixel)
{
    GE_LOG(6, "DiscardStage$ discarding");
    pixel.colorCursor += psm == FPF_8888 ? 4 : 2;
    pixel.depthCursor += 2;
    return false;
}

constexpr auto discardStages =
    stageTable<Stage, 4>([](auto psm) -> Stage { return &DiscardStage$<Fpf(decltype(psm)::value)>; });

} // namespace

Stage selectMaskingStage(bool clearMode, bool clearColor, bool clearStencil, bool keepStencil, bool writeDepth)
{
    return maskingStages[clearMode << 4 | clearColor << 3 | clearStencil << 2 | keepStencil << 1 | writeDepth];
}

Stage selectDiscardStage(uint32_t psm) { return stageAt(discardStages, psm); }

} // namespace lle::ge
