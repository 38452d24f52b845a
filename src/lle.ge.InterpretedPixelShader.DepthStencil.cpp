// The depth test and the stencil test with its three operations. The stencil lives in the alpha byte of the
// frame-buffer pixel: a single pixel that fails a test has its new stencil written straight into the frame
// buffer; four pixels carry it in the alpha byte of Cf and keep a failing lane drawable for that byte alone.
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.InterpretedPixelShader.common.h"
#include "lle.ge.InterpretedPixelShader.stages.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.State.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

// The single-pixel stencil rule: the new stencil byte from the destination's, by the frame-buffer format for
// increment and decrement (5-6-5 has no stencil bits, 5-5-5-1 one, 4-4-4-4 four).
uint32_t stencilValue(uint32_t operation, uint32_t s)
{
    const uint32_t psm = frame_buffer.psm;
    switch (operation) {
    case SOP_ZERO: return 0;
    case SOP_REPLACE: return stencil_test.ref >> 24;
    case SOP_INVERT: return ~s & 0xFF;
    case SOP_INCREMENT:
        switch (psm) {
        case FPF_5551: return 0xFF;
        case FPF_4444: return s >= 0xE0 ? 0xFF : s + 0x10;
        case FPF_8888: return s == 0xFF ? 0xFF : s + 1;
        default: return s;
        }
    case SOP_DECREMENT:
        switch (psm) {
        case FPF_5551: return 0;
        case FPF_4444: return s < 0x20 ? 0 : s - 0x10;
        case FPF_8888: return s == 0 ? 0 : s - 1;
        default: return s;
        }
    default: return s;  // keep, and 6 and 7
    }
}

// The rejected pixel's new stencil, merged under the pixel mask into the destination, unless it cannot change.
void writeStencil(const PixelShaderState& pixel, uint32_t operation)
{
    const uint32_t s = pixel.Cd >> 24;
    if (operation == SOP_KEEP || operation > SOP_DECREMENT || (operation == SOP_INCREMENT && s == 0xFF) ||
        (operation == SOP_DECREMENT && s == 0))
        return;
    const uint32_t p = masking.pixelMask;
    frameBuffer.setTexel8888(pixel.x, pixel.y,
                             (pixel.Cd & (p | 0x00FFFFFF)) | ((stencilValue(operation, s) << 24) & ~p));
}

// With the stencil test on, a depth failure applies the depth-fail operation before the pixel is rejected.
template <Ztest function, bool stencil>
bool DepthTestStage$(PixelShaderState& pixel)
{
    const bool pass = compare<function>(pixel.z, pixel.Zd);
    if constexpr (stencil) {
        if (!pass)
            writeStencil(pixel, stencil_test.zfail);
    }
    GE_LOG(6, "DepthTestStage$ z=0x%04X, Zd=0x%04X %s", pixel.z, pixel.Zd, pass ? "passed" : "failed");
    return pass;
}

// With the stencil test on, a depth-failed lane keeps its stencil byte for the depth-fail operation.
template <Ztest function, bool stencil>
void DepthTestStage_4$(PixelShaderState_4& pixels)
{
    const __m128i pass = compare_4<function>(loadDepths_4(pixels.z), loadDepths_4(pixels.Zd));
    if constexpr (stencil) {
        lanes::store(pixels.depthPass, pass);
        lanes::store(pixels.draw, _mm_and_si128(lanes::load(pixels.draw), _mm_or_si128(pass, alphaBytes_4())));
    } else {
        lanes::store(pixels.draw, _mm_and_si128(lanes::load(pixels.draw), pass));
    }
}

// The stencil variants exist for every function (1 is the depth test that is off); the plain ones but for 1.
template <typename Entry, typename Make>
constexpr auto depthTestTable(Make make)
{
    return stageTable<Entry, 16>([&](auto index) -> Entry {
        constexpr std::size_t i = decltype(index)::value;
        if constexpr (i == ZTST_ALWAYS)
            return nullptr;
        else
            return make(std::integral_constant<Ztest, Ztest(i & 7)>(), std::bool_constant<bool(i & 8)>());
    });
}
constexpr auto depthTests =
    depthTestTable<Stage>([](auto f, auto s) { return &DepthTestStage$<decltype(f)::value, decltype(s)::value>; });
constexpr auto depthTests_4 =
    depthTestTable<Stage_4>([](auto f, auto s) { return &DepthTestStage_4$<decltype(f)::value, decltype(s)::value>; });

// Reference and destination stencil through the mask, in bits 24-31 and compared unsigned.
template <Stest function>
bool StencilTestStage$(PixelShaderState& pixel)
{
    const uint32_t mask = stencil_test.mask;
    const bool pass = compare<function>(stencil_test.ref & mask, pixel.Cd & mask);
    if (!pass)
        writeStencil(pixel, stencil_test.sfail);
    return pass;
}

// Pre-shifted like the alpha test; a failing lane stays drawable for its stencil byte.
template <Stest function>
void StencilTestStage_4$(PixelShaderState_4& pixels)
{
    const __m128i stencil = _mm_and_si128(_mm_srli_epi32(lanes::load(pixels.Cd), 1), lanes::load(stencil_test_8.mask));
    const __m128i pass = compare_4<function>(lanes::load(stencil_test_8.ref), stencil);
    lanes::store(pixels.stencilPass, pass);
    lanes::store(pixels.draw, _mm_and_si128(lanes::load(pixels.draw), _mm_or_si128(pass, alphaBytes_4())));
}

constexpr auto stencilTests =
    stageTable<Stage, 8>([](auto f) { return &StencilTestStage$<Stest(decltype(f)::value)>; });
constexpr auto stencilTests_4 =
    stageTable<Stage_4, 8>([](auto f) { return &StencilTestStage_4$<Stest(decltype(f)::value)>; });

// A stencil operation on the selected lanes of four pixels: the new stencil replaces the alpha byte of Cf.
// Increment and decrement add or subtract the format's step with byte saturation.
template <StencilOperation operation>
struct ApplyStencilOperation_4$ {
    static constexpr uint32_t increment[4] = {0x00000000, 0xFF000000, 0x10000000, 0x01000000};
    static constexpr uint32_t decrement[4] = {0x00000000, 0xFF000000, 0x10000000, 0x01000000};

    static void apply(PixelShaderState_4& pixels, __m128i selected)
    {
        if constexpr (operation <= SOP_DECREMENT) {
            const __m128i cd = lanes::load(pixels.Cd);
            const uint32_t psm = frame_buffer.psm & 3;
            __m128i stencil;
            if constexpr (operation == SOP_KEEP)
                stencil = cd;
            else if constexpr (operation == SOP_ZERO)
                stencil = _mm_setzero_si128();
            else if constexpr (operation == SOP_REPLACE)
                stencil = lanes::splat(stencil_test.ref);
            else if constexpr (operation == SOP_INVERT)
                stencil = _mm_xor_si128(cd, _mm_set1_epi32(-1));
            else if constexpr (operation == SOP_INCREMENT)
                stencil = _mm_adds_epu8(cd, lanes::splat(increment[psm]));
            else
                stencil = _mm_subs_epu8(cd, lanes::splat(decrement[psm]));
            const __m128i bytes = _mm_and_si128(selected, alphaBytes_4());
            lanes::store(pixels.Cf, lanes::select(bytes, stencil, lanes::load(pixels.Cf)));
        }
    }
};

inline __m128i notLanes(__m128i mask) { return _mm_xor_si128(mask, _mm_set1_epi32(-1)); }

template <StencilOperation operation>
void ApplyStencilOperationSFail_4$(PixelShaderState_4& pixels)
{
    ApplyStencilOperation_4$<operation>::apply(pixels, notLanes(lanes::load(pixels.stencilPass)));
}

// depthPass then also marks the stencil-failed lanes, so that the depth-fail operation leaves them alone.
template <StencilOperation operation>
void ApplyStencilOperationZFail_4$(PixelShaderState_4& pixels)
{
    const __m128i depthPass = _mm_or_si128(lanes::load(pixels.depthPass), notLanes(lanes::load(pixels.stencilPass)));
    lanes::store(pixels.depthPass, depthPass);
    ApplyStencilOperation_4$<operation>::apply(pixels, notLanes(depthPass));
}

template <StencilOperation operation>
void ApplyStencilOperationZPass_4$(PixelShaderState_4& pixels)
{
    ApplyStencilOperation_4$<operation>::apply(
        pixels, _mm_and_si128(lanes::load(pixels.stencilPass), lanes::load(pixels.depthPass)));
}

constexpr auto sfailOperations_4 = stageTable<Stage_4, 8>(
    [](auto op) { return &ApplyStencilOperationSFail_4$<StencilOperation(decltype(op)::value)>; });
constexpr auto zfailOperations_4 = stageTable<Stage_4, 8>(
    [](auto op) { return &ApplyStencilOperationZFail_4$<StencilOperation(decltype(op)::value)>; });
constexpr auto zpassOperations_4 = stageTable<Stage_4, 8>(
    [](auto op) { return &ApplyStencilOperationZPass_4$<StencilOperation(decltype(op)::value)>; });

} // namespace

// The depth-pass operation goes into the fragment's alpha byte for the store; 6 and 7 leave the fragment's alpha.
bool DepthTestZpassStage(PixelShaderState& pixel)
{
    const uint32_t operation = stencil_test.zpass;
    if (operation <= SOP_DECREMENT)
        pixel.Cf = (pixel.Cf & 0x00FFFFFF) | stencilValue(operation, pixel.Cd >> 24) << 24;
    return true;
}

Stage selectDepthTestStage(uint32_t function, bool stencil)
{
    return function <= ZTST_GEQUAL ? depthTests[stencil << 3 | function] : nullptr;
}
Stage_4 selectDepthTestStage_4(uint32_t function, bool stencil)
{
    return function <= ZTST_GEQUAL ? depthTests_4[stencil << 3 | function] : nullptr;
}
Stage selectStencilTestStage(uint32_t function) { return stageAt(stencilTests, function); }
Stage_4 selectStencilTestStage_4(uint32_t function) { return stageAt(stencilTests_4, function); }
Stage_4 selectStencilOperationSFail_4(uint32_t operation) { return stageAt(sfailOperations_4, operation); }
Stage_4 selectStencilOperationZFail_4(uint32_t operation) { return stageAt(zfailOperations_4, operation); }
Stage_4 selectStencilOperationZPass_4(uint32_t operation) { return stageAt(zpassOperations_4, operation); }

} // namespace lle::ge
