// The triangle block rasterizer instances with constant primary and secondary colour and interpolated depth.
#include "lle.ge.Rasterizer.triangle.block.4.template.h"

namespace lle::ge {

template const TriangleBlockTable& triangleBlockTable<true, true, false>();

} // namespace lle::ge
