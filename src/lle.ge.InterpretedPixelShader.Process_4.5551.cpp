// The fused pipelines of the 5-5-5-1 frame-buffer format.
#include "lle.ge.InterpretedPixelShader.Process_4.h"

namespace lle::ge {

template Stage_4 process_4Members<FPF_5551>(unsigned);
template Stage_4 texturedProcess_4Members<FPF_5551>(unsigned);

} // namespace lle::ge
