/*
 * Defines the storage of the per-vertex and per-primitive arrays and the matrix rows declared in
 * the header, as static objects that start zeroed. The 16-byte alignment lets each four-float
 * entry be moved with aligned SSE loads and stores, as the clipper does.
 */
#include "lle.ge.VertexArrays.h"

namespace lle::ge {

alignas(16) VertexPlane decoded_positions[4];
alignas(16) VertexPlane decoded_normals[3];
alignas(16) VertexPlane decoded_colors[2];
alignas(16) float decoded_textures[vertexNumbers][2];
alignas(16) float decoded_weights[vertexNumbers][8];

uint16_t indexed_vertices[3 * vertexNumbers];
int32_t indexed_vertices_remapper[vertexNumbers];
uint32_t discarded_vertices[vertexNumbers / 32];

RasterizerVertex rasterizer_vertices[2 * vertexNumbers];

alignas(16) float decoded_vertex_min[4];
alignas(16) float decoded_vertex_max[4];
alignas(16) float decoded_textures_min[4];
alignas(16) float decoded_textures_max[4];
alignas(16) float decoded_color_min[4];
alignas(16) float decoded_color_max[4];
alignas(16) float decoded_Zv_min[4];

alignas(16) MatrixRows world_rows;
alignas(16) MatrixRows view_rows;
alignas(16) MatrixRows texture_rows;
alignas(16) MatrixRows clip_rows;
alignas(16) MatrixRows bones_rows[8];

} // namespace lle::ge
