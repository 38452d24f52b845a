// The working records of the pixel pipeline: one pixel for points and lines, four horizontally adjacent pixels
// of one row for triangles and rectangles. The rasterizers fill them on their own stack; the stages read and
// update them in place.
//
// Colours are 0xAABBGGRR; in a destination colour the alpha byte is the pixel's stencil value. Depths are
// unsigned 16-bit; texture coordinates are signed 16.16 texels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lle::ge {

struct PixelShaderState {
    uint32_t Cd;            // destination colour, expanded from the frame-buffer format
    uint32_t Cf;            // fragment colour: what the store writes
    uint32_t Cp;            // primary colour
    uint32_t Cs;            // secondary colour, alpha byte 0
    uint16_t Zd;            // destination depth; after masking, the depth to store
    float fogDepth;         // eye-space depth
    uint16_t x, y;          // pixel in the (scaled) image
    uint16_t z;             // fragment depth
    int32_t u, v;           // 16.16 texels
    uint8_t* colorCursor;   // this pixel in the frame-buffer image; the store or discard stage moves it one pixel
    uint8_t* depthCursor;   // this pixel in the depth image; moves 2 bytes with colorCursor
};

// Every four-lane field is one aligned vector; the 16-bit lanes fill the low 8 bytes of their slot.
struct alignas(16) PixelShaderState_4 {
    alignas(16) uint32_t Cd[4];
    alignas(16) uint32_t Cf[4];
    alignas(16) uint32_t Cp[4];
    alignas(16) uint32_t Cs[4];
    alignas(16) uint16_t z[4];
    alignas(16) uint16_t Zd[4];
    alignas(16) float fogDepth[4];
    alignas(16) uint16_t x;     // column of lane 0
    uint16_t y;                 // row of all four pixels
    alignas(16) int32_t u[4];
    alignas(16) int32_t v[4];
    alignas(16) uint32_t draw[4];         // 0xFFFFFFFF draw, 0xFF000000 stencil byte only, 0 nothing
    alignas(16) uint32_t stencilPass[4];
    alignas(16) uint32_t depthPass[4];
    alignas(16) uint8_t fullyCovered;     // all four lanes drawn: the pipeline may store without the mask
    uint8_t* colorCursor;                 // lane 0 in the frame-buffer image; advanced four pixels per call
    uint8_t* depthCursor;                 // lane 0 in the depth image; advanced 8 bytes per call
};

static_assert(offsetof(PixelShaderState_4, z) % 16 == 0 && offsetof(PixelShaderState_4, Zd) % 16 == 0);
static_assert(offsetof(PixelShaderState_4, x) % 16 == 0 && offsetof(PixelShaderState_4, y) == offsetof(PixelShaderState_4, x) + 2);
static_assert(offsetof(PixelShaderState_4, draw) % 16 == 0 && offsetof(PixelShaderState_4, depthPass) % 16 == 0);

// Only the parameter type of the 8-pixel stage list, which nothing fills.
struct PixelShaderState_8;

} // namespace lle::ge
