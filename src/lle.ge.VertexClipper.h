// Near-plane clipping of triangles.
#pragma once

namespace lle::ge {

class VertexClipper {};

} // namespace lle::ge
