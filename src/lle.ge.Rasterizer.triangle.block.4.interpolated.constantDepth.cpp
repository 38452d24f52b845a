// The triangle block rasterizer instances with interpolated primary and secondary colour and constant depth.
#include "lle.ge.Rasterizer.triangle.block.4.template.h"

namespace lle::ge {

template const TriangleBlockTable& triangleBlockTable<false, false, true>();

} // namespace lle::ge
