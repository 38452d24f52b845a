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

template <template <Fpf> class Member>
Stage selectByFormat(uint32_t psm)
{
    static constexpr auto members = []<std::size_t... format>(std::index_sequence<format...>) {
        return std::array<Stage, sizeof...(format)>{Member<Fpf(format)>::stage...};
    }(std::make_index_sequence<4>());
    return psm < members.size() ? members[psm] : nullptr;
}

template <Fpf format>
struct LoadStage {
    static constexpr Stage stage = &ColorAndDepthLoadStage$<format>;
};
template <Fpf format>
struct StoreStage {
    static constexpr Stage stage = &ColorAndDepthStoreStage$<format>;
};

} // namespace

Stage selectColorAndDepthLoadStage(uint32_t psm) { return selectByFormat<LoadStage>(psm); }
Stage selectColorAndDepthStoreStage(uint32_t psm) { return selectByFormat<StoreStage>(psm); }

} // namespace lle::ge
