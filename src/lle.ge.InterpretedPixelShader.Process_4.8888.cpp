// The fused pipelines of the 8-8-8-8 frame-buffer format.
#include "lle.ge.InterpretedPixelShader.Process_4.h"

namespace lle::ge {

template Stage_4 process_4Members<FPF_8888>(unsigned);
template Stage_4 texturedProcess_4Members<FPF_8888>(unsigned);

} // namespace lle::ge
