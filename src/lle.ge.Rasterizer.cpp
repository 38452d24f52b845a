#include "lle.ge.Rasterizer.h"

namespace lle::ge {

// Placeholders until the shortcuts are built: no primitive is cleared or rewritten.
bool fastClear(uint32_t, uint64_t) { return false; }
bool fastRectangle(uint32_t&, uint64_t&) { return false; }
bool isRectangle(uint32_t, uint64_t, area_f32_t&, int32_t) { return false; }

} // namespace lle::ge
