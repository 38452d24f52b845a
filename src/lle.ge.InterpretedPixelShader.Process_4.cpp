#include "lle.ge.InterpretedPixelShader.h"

namespace lle::ge {

// Placeholders until the fused pipelines are built.
Stage_4 selectProcess_4(uint32_t, bool, bool, bool, bool, bool, bool, bool) { return nullptr; }
Stage_4 selectProcessStagesClearMode_4(uint32_t, bool, bool, bool) { return nullptr; }
Stage selectColorAndDepthLoadStage(uint32_t) { return nullptr; }
Stage selectColorAndDepthStoreStage(uint32_t) { return nullptr; }

} // namespace lle::ge
