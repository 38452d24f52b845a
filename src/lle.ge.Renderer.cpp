#include "lle.ge.Renderer.h"

#include "lle.ge.Rasterizer.h"

namespace lle::ge {

DirtyRectangle dirty_area = {1024, 1024, 0, 0};
uint8_t fast_rectangle = 0;

} // namespace lle::ge
