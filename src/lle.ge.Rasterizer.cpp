#include "lle.ge.Rasterizer.h"

namespace lle::ge {

// Placeholders until the shortcuts and the rasterizers are built: nothing is drawn yet.
bool fastClear(uint32_t, uint64_t) { return false; }
bool fastRectangle(uint32_t&, uint64_t&) { return false; }
bool isRectangle(uint32_t, uint64_t, area_f32_t&, int32_t) { return false; }
void Rasterizer::DrawPoint(uint64_t) {}
void Rasterizer::DrawLine(uint64_t, uint64_t) {}
void Rasterizer::DrawRectangle(uint64_t, uint64_t, uint32_t) {}
void Rasterizer::DrawRectangle_4(uint64_t, uint64_t, uint32_t) {}
void Rasterizer::DrawTriangle(uint64_t, uint64_t, uint64_t, uint32_t) {}
void Rasterizer::DrawTriangleNoClip(uint64_t, uint64_t, uint64_t, uint32_t) {}
void Rasterizer::DrawTriangleBlock_4(uint64_t, uint64_t, uint64_t, uint32_t) {}

DirtyRectangle dirty_area = {1024, 1024, 0, 0};
uint8_t fast_rectangle = 0;

} // namespace lle::ge
