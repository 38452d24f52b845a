// The clear-mode pipelines: each covered pixel takes the primary colour and depth in the channels that the clear
// flags select and keeps the destination's others. No stage runs.
#include <array>
#include <utility>

#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.PixelGroup.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

// Kept out of line and cold so that the per-group clear path carries only the log-level check;
// without a destination read there is no Cd to show, so it prints 0.
[[gnu::cold, gnu::noinline]] void traceClear(const PixelShaderState_4& pixels, bool withCd)
{
    for (int i = 0; i < 4; ++i)
        GE_LOG(6, "ProcessStagesClearMode_4 (%d,%d) color=0x%08X, draw=0x%08X, Cd=0x%08X", pixels.x + i, pixels.y,
               pixels.Cf[i], pixels.draw[i], withCd ? pixels.Cd[i] : 0);
}

} // namespace

// Each call fills one group of four pixels on a row starting at x; the switches are template
// arguments, so untaken branches vanish from each instance.
template <Fpf format, bool clearColor, bool clearStencil, bool clearDepth>
void ProcessStagesClearMode_4$(PixelShaderState_4& pixels)
{
    using Format = PixelFormat<format>;
    // A fully covered group is written whole; otherwise the draw lanes decide which pixels change.
    const bool plain = pixels.fullyCovered;
    uint8_t* const color = pixels.colorCursor;
    uint8_t* const depth = pixels.depthCursor;
    if constexpr (clearColor || clearStencil) {
        __m128i colors = lanes::load(pixels.Cp);
        // The destination is read only when part of it stays.
        constexpr bool keepsPart = clearColor != clearStencil;
        // Only when just one of colour and stencil is cleared does the destination supply the
        // other bytes.
        if constexpr (keepsPart) {
            const __m128i destination = Format::widen(Format::loadGroup(color));
            lanes::store(pixels.Cd, destination);
            // The mask picks Cp's bytes and the destination fills the rest: Cp 0x80112233 and
            // destination 0x44AABBCC give 0x44112233 when clearing colour only.
            colors = lanes::select(lanes::splat(clearColor ? 0x00FFFFFF : 0xFF000000), colors, destination);
        }
        lanes::store(pixels.Cf, colors);
        if (temvo::log::ge.Enabled(6)) [[unlikely]]
            traceClear(pixels, keepsPart);
        if (plain)
            storeColorPlain<format, false>(color, colors);
        else
            storeColorMasked<format, false>(color, colors, lanes::load(pixels.draw));
    }
    if constexpr (clearDepth) {
        const __m128i z = lanes::load4x16(pixels.z);
        if (plain)
            storeDepthPlain(depth, z);
        else
            storeDepthMasked(depth, z, lanes::load(pixels.draw));
    }
    // The cursors move by a whole group even when nothing was stored, so the next group stays
    // aligned.
    advanceCursors<Format::groupBytes>(pixels, color, depth);
}

Stage_4 selectProcessStagesClearMode_4(uint32_t psm, bool color, bool stencil, bool depth)
{
    // Indexed by format << 3 | color << 2 | stencil << 1 | depth.
    static constexpr auto members = []<std::size_t... index>(std::index_sequence<index...>) {
        return std::array<Stage_4, sizeof...(index)>{
            &ProcessStagesClearMode_4$<Fpf(index >> 3), bool(index & 4), bool(index & 2), bool(index & 1)>...};
    }(std::make_index_sequence<32>());
    if (psm > FPF_8888)
        return nullptr;
    // The psm check above keeps the index within the 32 entries; for example colour and depth
    // without stencil add 0b101 to psm << 3.
    return members[psm << 3 | color << 2 | stencil << 1 | depth];
}

} // namespace lle::ge
