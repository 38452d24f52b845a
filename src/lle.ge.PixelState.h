// Per-primitive pixel state in the lane form that the 4-pixel stages load with one vector load, and the
// drawing rectangle. Refreshed by the projector before every primitive; readers test the same conditions.
#pragma once

#include <cstdint>

namespace lle::ge {

// Lanes of 32 bits (eight of them, four-pixel readers use the first four); colours as four pixels of
// 16-bit channels R, G, B, A.
struct alignas(16) DepthRange_8 {
    uint32_t min[8];
    uint32_t span[8];
};
struct alignas(16) ReferenceTest_8 {
    uint32_t ref[8];   // (ref AND mask) >> 1: the 8-bit value in bits 23-30
    uint32_t mask[8];  // mask >> 1
};
struct alignas(16) AlphaBlending_8 {
    uint16_t fixa[4][4];
    uint16_t fixb[4][4];
};
struct alignas(16) Masking_8 {
    uint32_t pixelMask[8];
};
struct alignas(16) Fog_8 {
    float end[8];    // fog end + 0.5 / scale
    float scale[8];  // 255 x fog scale
    uint16_t color[4][4];
};
struct alignas(16) Dithering_8 {
    uint32_t add[4][16];  // per row, the positive entries replicated into bytes 0-2, the row repeated 4 times
    uint32_t sub[4][16];  // the magnitudes of the negative entries
};
struct alignas(16) DrawArea {
    int32_t x0, y0, x1, y1;  // inclusive, in pixels of the enlarged image
};

extern DepthRange_8 depth_range_8;
extern ReferenceTest_8 alpha_test_8;
extern ReferenceTest_8 stencil_test_8;
extern AlphaBlending_8 alpha_blending_8;
extern Masking_8 masking_8;
extern Fog_8 fog_8;
extern Dithering_8 dithering_8;
extern DrawArea draw_area;

// Recomputes draw_area when the region, the scissor or the screen scale changed since it was last computed.
void updateDrawArea();
// Refreshes each lane-replicated record whose feature can be in use for the coming primitive.
void updateLaneReplicatedState();

} // namespace lle::ge
