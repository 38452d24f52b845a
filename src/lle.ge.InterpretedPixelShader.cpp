// The stage lists and their runners, unrolled per length so that running a list carries no counter.
#include "lle.ge.InterpretedPixelShader.h"

#include "lle.ge.InterpretedPixelShader.common.h"
#include "lle.ge.InterpretedPixelShader.stages.h"
#include "lle.ge.h"

namespace lle::ge {

void InterpretedPixelShader::AddStage(uint64_t& count, Stage stage)
{
    if (stage)
        stages[count++] = stage;
}

void InterpretedPixelShader::AddStage(uint64_t& count, Stage_4 stage)
{
    if (stage)
        pixelShader.stages_4[count++] = stage;
}

void InterpretedPixelShader::AddStage(uint64_t& count, Stage_8 stage)
{
    if (stage)
        pixelShader.stages_8[count++] = stage;
}

namespace {

// Stages 0 to N - 1 until one rejects the pixel; then the discard stage in slot N moves the cursors on instead
// of the store.
template <std::size_t N>
bool ProcessStages$(PixelShaderState& pixel, const Stage* stages)
{
    return [&]<std::size_t... i>(std::index_sequence<i...>) {
        return (stages[i](pixel) && ...) || stages[N](pixel);
    }(std::make_index_sequence<N>());
}

// Slots 1 to N of the shared list, every one of them: a stage rejects pixels only through the draw mask.
template <std::size_t N>
void ProcessStages_4$(PixelShaderState_4& pixels)
{
    [&]<std::size_t... i>(std::index_sequence<i...>) {
        (pixelShader.stages_4[i + 1](pixels), ...);
    }(std::make_index_sequence<N>());
}

constexpr auto runners = stageTable<StageRunner, 16>([](auto n) { return &ProcessStages$<decltype(n)::value>; });
constexpr auto runners_4 = stageTable<Stage_4, 16>([](auto n) { return &ProcessStages_4$<decltype(n)::value>; });

} // namespace

StageRunner selectProcessStages(uint64_t n) { return n < runners.size() ? runners[n] : nullptr; }
Stage_4 selectProcessStages_4(uint64_t n) { return n < runners_4.size() ? runners_4[n] : nullptr; }

} // namespace lle::ge
