#include "lle.ge.Rasterizer.h"

namespace lle::ge {

// Placeholder until the line rasterizer is built.
void Rasterizer::DrawLine(uint64_t, uint64_t) {}

} // namespace lle::ge
