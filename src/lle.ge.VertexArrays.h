// The per-vertex arrays through which the vertex stages of one primitive hand their results on, indexed by
// vertex number, and the matrix rows of the vertex code.
#pragma once

#include <atomic>
#include <cstdint>

namespace lle::ge {

// Every per-vertex array has one entry per vertex number 0 to 65535.
inline constexpr unsigned vertexNumbers = 65536;

// Entry v of plane k lies vertexNumbers * k entries after entry v of plane 0; every entry is one aligned vector.
using VertexPlane = float[vertexNumbers][4];

alignas(16) extern VertexPlane decoded_positions[4];  // 3 model (decoded), 2 world, 1 eye, 0 clip space
alignas(16) extern VertexPlane decoded_normals[3];    // 2 model (decoded, w 0), 1 world, 0 eye space
alignas(16) extern VertexPlane decoded_colors[2];     // 0 primary, 1 secondary; R, G, B, A, not clamped
alignas(16) extern float decoded_textures[vertexNumbers][2];
alignas(16) extern float decoded_weights[vertexNumbers][8];  // two aligned groups of four skinning weights

// The current primitive's index list (KEEP may put two carried vertex numbers in front of it).
extern uint16_t indexed_vertices[3 * vertexNumbers];
// Per raw index: -1, or the vertex number that decoding gave it (meaningful for the current primitive only).
extern int32_t indexed_vertices_remapper[vertexNumbers];
// Bit v % 32 of word v / 32: vertex v projects outside the drawing range. Read by render threads; clipping
// changes a word by an atomic read-modify-write.
extern uint32_t discarded_vertices[vertexNumbers / 32];

inline bool isDiscarded(uint64_t vertex) { return (discarded_vertices[vertex >> 5] >> (vertex & 31)) & 1; }

// For the stages that run on the command processor's thread alone.
inline void setDiscarded(uint64_t vertex, bool discarded)
{
    uint32_t& word = discarded_vertices[vertex >> 5];
    const uint32_t bit = 1u << (vertex & 31);
    word = discarded ? word | bit : word & ~bit;
}

// For clipping, whose new vertices render threads read: 32 vertex numbers share one word of discard bits.
inline void setDiscardedAtomic(uint64_t vertex, bool discarded)
{
    std::atomic_ref<uint32_t> word(discarded_vertices[vertex >> 5]);
    const uint32_t bit = 1u << (vertex & 31);
    if (discarded)
        word.fetch_or(bit, std::memory_order_relaxed);
    else
        word.fetch_and(~bit, std::memory_order_relaxed);
}

// One screen-space vertex.
struct alignas(16) RasterizerVertex {
    float x, y;      // pixels of the enlarged image
    float z;         // depth 0 to 65535
    float rhw;       // 1/w (1 in through mode)
    float u, v;      // texels
    float q;         // 1.0 after a textured projection; never read
    float spare;
    float primary[4];    // R, G, B, A, 0 to 1
    float secondary[4];  // R, G, B, 0 to 1; A 0
};
static_assert(sizeof(RasterizerVertex) == 64);

// Only records 0 to 65535 are addressed; 65534 and 65535 also hold the vertices a KEEP carries over.
extern RasterizerVertex rasterizer_vertices[2 * vertexNumbers];

// Per-primitive bounds.
alignas(16) extern float decoded_vertex_min[4];    // screen x, y, z
alignas(16) extern float decoded_vertex_max[4];
alignas(16) extern float decoded_textures_min[4];  // u, v in texels
alignas(16) extern float decoded_textures_max[4];
alignas(16) extern float decoded_color_min[4];     // primary R, G, B, A
alignas(16) extern float decoded_color_max[4];
alignas(16) extern float decoded_Zv_min[4];        // lane 0: extreme eye-space z

// Matrices as rows: row r dotted with (x, y, z, 1) gives output component r.
using MatrixRows = float[4][4];
alignas(16) extern MatrixRows world_rows;
alignas(16) extern MatrixRows view_rows;
alignas(16) extern MatrixRows texture_rows;
alignas(16) extern MatrixRows clip_rows;
alignas(16) extern MatrixRows bones_rows[8];  // row 3 of every slot stays zero

} // namespace lle::ge
