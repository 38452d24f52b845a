// The alpha and colour tests. A single-pixel test rejects by returning false; a 4-pixel test narrows the draw
// mask of the lanes that fail.
#include "lle.ge.InterpretedPixelShader.common.h"
#include "lle.ge.InterpretedPixelShader.stages.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.State.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

// Alpha and reference in bits 24-31, compared unsigned.
template <Atest function>
bool AlphaTestStage$(PixelShaderState& pixel)
{
    const uint32_t mask = alpha_test.mask;
    if (!compare<function>(pixel.Cf & mask, alpha_test.ref & mask))
        return false;
    GE_LOG(6, "AlphaTestStage$ Cf=0x%08X passed", pixel.Cf);
    return true;
}

// The lane state is shifted right by one, and so is Cf here: the alpha bytes sit in bits 23-30 with bit 31 clear,
// where the signed lane comparison orders them as unsigned bytes.
template <Atest function>
void AlphaTestStage_4$(PixelShaderState_4& pixels)
{
    const __m128i alpha = _mm_and_si128(_mm_srli_epi32(lanes::load(pixels.Cf), 1), lanes::load(alpha_test_8.mask));
    const __m128i pass = compare_4<function>(alpha, lanes::load(alpha_test_8.ref));
    lanes::store(pixels.draw, _mm_and_si128(lanes::load(pixels.draw), pass));
}

// Only the bits of the 24-bit mask take part.
template <Ctest function>
bool ColorTestStage$(PixelShaderState& pixel)
{
    return compare<function>(pixel.Cf & color_test.mask, color_test.ref & color_test.mask);
}

template <Ctest function>
void ColorTestStage_4$(PixelShaderState_4& pixels)
{
    const __m128i mask = lanes::splat(color_test.mask);
    const __m128i ref = _mm_and_si128(lanes::splat(color_test.ref), mask);
    const __m128i pass = compare_4<function>(_mm_and_si128(lanes::load(pixels.Cf), mask), ref);
    lanes::store(pixels.draw, _mm_and_si128(lanes::load(pixels.draw), pass));
}

// "Always" has no stage: the preparations install none for it.
template <typename Entry, std::size_t N, typename Make>
constexpr auto testTable(Make make)
{
    return stageTable<Entry, N>([&](auto function) -> Entry {
        if constexpr (decltype(function)::value == 1)
            return nullptr;
        else
            return make(function);
    });
}

constexpr auto alphaTests = testTable<Stage, 8>([](auto f) { return &AlphaTestStage$<Atest(decltype(f)::value)>; });
constexpr auto alphaTests_4 =
    testTable<Stage_4, 8>([](auto f) { return &AlphaTestStage_4$<Atest(decltype(f)::value)>; });
constexpr auto colorTests = testTable<Stage, 4>([](auto f) { return &ColorTestStage$<Ctest(decltype(f)::value)>; });
constexpr auto colorTests_4 =
    testTable<Stage_4, 4>([](auto f) { return &ColorTestStage_4$<Ctest(decltype(f)::value)>; });

} // namespace

Stage selectAlphaTestStage(uint32_t function) { return stageAt(alphaTests, function); }
Stage_4 selectAlphaTestStage_4(uint32_t function) { return stageAt(alphaTests_4, function); }
Stage selectColorTestStage(uint32_t function) { return stageAt(colorTests, function); }
Stage_4 selectColorTestStage_4(uint32_t function) { return stageAt(colorTests_4, function); }

} // namespace lle::ge
