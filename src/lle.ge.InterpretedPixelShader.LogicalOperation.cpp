// The logical operation of the fragment (s) with the destination (d), bit by bit. One definition serves both
// forms: on a 32-bit colour and, through the compiler's vector operators, on four colours in one register.
#include "lle.ge.InterpretedPixelShader.common.h"
#include "lle.ge.InterpretedPixelShader.stages.h"
#include "lle.ge.State.h"

namespace lle::ge {

namespace {

template <Lop op, typename T>
inline T logicalOperation(T s, T d)
{
    if constexpr (op == LOP_CLEAR)
        return s ^ s;
    else if constexpr (op == LOP_AND)
        return s & d;
    else if constexpr (op == LOP_AND_REVERSE)
        return s & ~d;
    else if constexpr (op == LOP_COPY)
        return s;
    else if constexpr (op == LOP_AND_INVERTED)
        return ~s & d;
    else if constexpr (op == LOP_NOOP)
        return d;
    else if constexpr (op == LOP_XOR)
        return s ^ d;
    else if constexpr (op == LOP_OR)
        return s | d;
    else if constexpr (op == LOP_NOR)
        return ~(s | d);
    else if constexpr (op == LOP_EQUIV)
        return ~(s ^ d);
    else if constexpr (op == LOP_INVERTED)
        return ~d;
    else if constexpr (op == LOP_OR_REVERSE)
        return s | ~d;
    else if constexpr (op == LOP_COPY_INVERTED)
        return ~s;
    else if constexpr (op == LOP_OR_INVERTED)
        return ~s | d;
    else if constexpr (op == LOP_NAND)
        return ~(s & d);
    else
        return ~(s ^ s);
}

// The colour bytes take the result; the fragment's alpha byte stays.
template <Lop op>
bool LogicalOperationStage$(PixelShaderState& pixel)
{
    pixel.Cf = (logicalOperation<op>(pixel.Cf, pixel.Cd) & 0x00FFFFFF) | (pixel.Cf & 0xFF000000);
    return true;
}

// Over all 32 bits, unless the stencil test is on: then the alpha byte is the stencil value to store.
template <Lop op, bool stencil>
void LogicalOperationStage_4$(PixelShaderState_4& pixels)
{
    const __m128i cf = lanes::load(pixels.Cf);
    const __m128i result = logicalOperation<op>(cf, lanes::load(pixels.Cd));
    if constexpr (stencil)
        lanes::store(pixels.Cf, _mm_or_si128(_mm_and_si128(result, colorBytes_4()), _mm_and_si128(cf, alphaBytes_4())));
    else
        lanes::store(pixels.Cf, result);
}

// Copy leaves the fragment as it is and has no stage. The 4-pixel table is indexed by stencil << 4 | op.
constexpr auto logicalOperations = stageTable<Stage, 16>([](auto index) -> Stage {
    constexpr Lop op = Lop(decltype(index)::value);
    if constexpr (op == LOP_COPY)
        return nullptr;
    else
        return &LogicalOperationStage$<op>;
});
constexpr auto logicalOperations_4 = stageTable<Stage_4, 32>([](auto index) -> Stage_4 {
    constexpr Lop op = Lop(decltype(index)::value & 15);
    if constexpr (op == LOP_COPY)
        return nullptr;
    else
        return &LogicalOperationStage_4$<op, bool(decltype(index)::value & 16)>;
});

} // namespace

Stage selectLogicalOperationStage(uint32_t lop) { return stageAt(logicalOperations, lop); }
Stage_4 selectLogicalOperationStage_4(uint32_t lop, bool stencil)
{
    return lop < 16 ? logicalOperations_4[stencil << 4 | lop] : nullptr;
}

} // namespace lle::ge
