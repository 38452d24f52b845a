// The per-primitive pixel pipeline.
#pragma once

namespace lle::ge {

class InterpretedPixelShader {};

} // namespace lle::ge
