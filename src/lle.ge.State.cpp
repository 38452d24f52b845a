#include "lle.ge.State.h"

namespace lle::ge {

// All zero at load; the command processor's reset sets lighting, uv_mapping and the vertex type.
VertexType vertex_type;
uint8_t through_mode;
Lighting lighting;
Viewport viewport;
Screen screen;
Area region_area;
Area scissor_area;
TextureMap texture_map;
TextureFunctionState texture_function;
UvMapping uv_mapping;
FrameBufferState frame_buffer;
ClearMode clear_mode;
ColorTest color_test;
AlphaTest alpha_test;
StencilTest stencil_test;
DepthTest depth_test;
DepthRange depth_range;
AlphaBlending alpha_blending;
Fog fog;
Masking masking;
uint8_t patch;
uint8_t bounding_box;

void setVertexType(uint32_t word)
{
    vertex_type = VertexType::fromWord(word);
    through_mode = vertex_type.tm;
}

} // namespace lle::ge
