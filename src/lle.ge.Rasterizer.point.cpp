#include "lle.ge.Rasterizer.h"

namespace lle::ge {

// Placeholder until the point rasterizer is built.
void Rasterizer::DrawPoint(uint64_t) {}

} // namespace lle::ge
