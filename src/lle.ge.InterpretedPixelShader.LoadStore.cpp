// The stages that open and close the single-pixel stage list of points and lines: the destination colour and
// depth into the record, and the record's colour and depth back into the images.
#include <array>
#include <utility>

#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.PixelFormat.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

[[gnu::cold, gnu::noinline]] void traceStore(const PixelShaderState& pixel)
{
    GE_LOG(6, "ColorAndDepthStoreStage$ storing color 0x%08X, depth 0x%04X", pixel.Cf, pixel.Zd);
}

} // namespace

template <Fpf format>
bool ColorAndDepthLoadStage$(PixelShaderState& pixel)
{
    using Format = PixelFormat<format>;
    pixel.Cd = Format::widen(Format::load(pixel.colorCursor));
    std::memcpy(&pixel.Zd, pixel.depthCursor, sizeof pixel.Zd);
    return true;
}

// Writes colour and depth in full: the masking stage before it has merged whatever of the destination stays.
template <Fpf format>
bool ColorAndDepthStoreStage$(PixelShaderState& pixel)
{
    using Format = PixelFormat<format>;
    if (temvo::log::ge.Enabled(6)) [[unlikely]]
        traceStore(pixel);
    Format::store(pixel.colorCursor, Format::narrow(pixel.Cf));
    pixel.colorCursor += Format::pixelBytes;
    std::memcpy(pixel.depthCursor, &pixel.Zd, sizeof pixel.Zd);
    pixel.depthCursor += sizeof pixel.Zd;
    return true;
}

namespace {

struct FormatStages {
    Stage load, store;
};

constexpr auto formatStages = []<std::size_t... format>(std::index_sequence<format...>) {
    return std::array<FormatStages, sizeof...(format)>{
        FormatStages{&ColorAndDepthLoadStage$<Fpf(format)>, &ColorAndDepthStoreStage$<Fpf(format)>}...};
}(std::make_index_sequence<4>());

} // namespace

Stage selectColorAndDepthLoadStage(uint32_t psm)
{
    return psm < formatStages.size() ? formatStages[psm].load : nullptr;
}

Stage selectColorAndDepthStoreStage(uint32_t psm)
{
    return psm < formatStages.size() ? formatStages[psm].store : nullptr;
}

} // namespace lle::ge
