#include "lle.ge.Rasterizer.h"

namespace lle::ge {

// Placeholders until the rectangle rasterizer is built.
void Rasterizer::DrawRectangle(uint64_t, uint64_t, uint32_t) {}
void Rasterizer::DrawRectangle_4(uint64_t, uint64_t, uint32_t) {}

} // namespace lle::ge
