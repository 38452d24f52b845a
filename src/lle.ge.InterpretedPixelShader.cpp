#include "lle.ge.InterpretedPixelShader.h"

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

// Placeholders until the stage lists are built: nothing is drawn through them yet.
void InterpretedPixelShader::Prepare() {}
void InterpretedPixelShader::Prepare_4(uint32_t prim) {}
void InterpretedPixelShader::PrepareClearMode_4() {}

} // namespace lle::ge
