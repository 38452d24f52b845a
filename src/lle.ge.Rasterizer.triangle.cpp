#include "lle.ge.Rasterizer.h"

namespace lle::ge {

// Placeholders until the triangle rasterizer is built.
void Rasterizer::DrawTriangle(uint64_t, uint64_t, uint64_t, uint32_t) {}
void Rasterizer::DrawTriangleNoClip(uint64_t, uint64_t, uint64_t, uint32_t) {}
void Rasterizer::DrawTriangleBlock_4(uint64_t, uint64_t, uint64_t, uint32_t) {}

} // namespace lle::ge
