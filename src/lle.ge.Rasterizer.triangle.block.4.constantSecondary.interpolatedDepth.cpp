// The triangle block rasterizer instances with interpolated primary and constant secondary colour and interpolated depth.
#include "lle.ge.Rasterizer.triangle.block.4.template.h"

namespace lle::ge {

template const TriangleBlockTable& triangleBlockTable<false, true, false>();

} // namespace lle::ge
