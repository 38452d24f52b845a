/*
 * Keeps lane-replicated copies of the per-primitive pixel state, each scalar repeated across the
 * lanes of its record, plus the drawing rectangle in enlarged-image pixels. updateDrawArea
 * intersects the region and scissor rectangles and scales the result, but only when the dirty flag
 * is set or the screen scale has changed. updateLaneReplicatedState rebuilds only the records
 * whose feature is enabled. In clear mode it leaves stencil, blending, masking and fog untouched.
 */
#include "lle.ge.PixelState.h"

#include <algorithm>

#include "lle.ge.Core.h"
#include "lle.ge.h"

namespace lle::ge {

static_assert(sizeof(DepthRange_8) == 64 && sizeof(ReferenceTest_8) == 64 && sizeof(AlphaBlending_8) == 64);
static_assert(sizeof(Masking_8) == 32 && sizeof(Fog_8) == 96 && sizeof(Dithering_8) == 512 && sizeof(DrawArea) == 16);

DepthRange_8 depth_range_8;
ReferenceTest_8 alpha_test_8;
ReferenceTest_8 stencil_test_8;
AlphaBlending_8 alpha_blending_8;
Masking_8 masking_8;
Fog_8 fog_8;
Dithering_8 dithering_8;
DrawArea draw_area;

namespace {

// The screen scale draw_area was computed with; 0 until the first computation.
int drawAreaScale = 0;

template <typename T, std::size_t n>
void fill(T (&lanes)[n], T value)
{
    std::fill_n(lanes, n, value);
}

void fillReference(ReferenceTest_8& lanes, uint32_t ref, uint32_t mask)
{
    fill(lanes.ref, (ref & mask) >> 1);
    fill(lanes.mask, mask >> 1);
}

// Four pixels of the colour's bytes 0-3 as 16-bit channels.
void fillPixels(uint16_t (&pixels)[4][4], uint32_t color)
{
    for (auto& pixel : pixels)
        for (int channel = 0; channel < 4; ++channel)
            pixel[channel] = uint16_t(color >> (8 * channel) & 0xFF);
}

void buildDitherTables()
{
    for (int row = 0; row < 4; ++row) {
        const uint32_t entries = Core::m_BD400800[CMD_DITH1 + row];
        for (int k = 0; k < 16; ++k) {
            // Only the low four nibbles are read, so the 16 entries repeat the row's four values
            // four times. For example, nibble 0xD gives add 0 and sub 3 × 0x010101 = 0x030303.
            const uint32_t n = entries >> (4 * (k & 3)) & 0xF;
            // A nibble of 8 to 15 is -8 to -1: its magnitude goes to the subtract table.
            dithering_8.add[row][k] = n < 8 ? n * 0x010101u : 0;
            dithering_8.sub[row][k] = n < 8 ? 0 : (16 - n) * 0x010101u;
        }
    }
}

} // namespace

void updateDrawArea()
{
    // The flag is tested and cleared before the scale is compared, so every call consumes it.
    const bool stale = dirty_state_array.testAndClear(DIRTY_DRAWING_AREAS);
    if (!stale && drawAreaScale == screenScale)
        return;
    drawAreaScale = screenScale;
    // The result is scaled after intersecting. For example, region x0 10, scissor x0 20 and scale
    // 2 give 40. The inclusive x1 and y1 scale to the start of their last block, so readers add
    // screenScale to reach the end.
    draw_area.x0 = std::max(region_area.x0, scissor_area.x0) * screenScale;
    draw_area.y0 = std::max(region_area.y0, scissor_area.y0) * screenScale;
    draw_area.x1 = std::min(region_area.x1, scissor_area.x1) * screenScale;
    draw_area.y1 = std::min(region_area.y1, scissor_area.y1) * screenScale;
}

void updateLaneReplicatedState()
{
    if (!through_mode) {
        depth_range.span = uint16_t(depth_range.max - depth_range.min);
        fill(depth_range_8.min, uint32_t(depth_range.min));
        fill(depth_range_8.span, uint32_t(depth_range.span));
    }
    if (alpha_test.enable)
        fillReference(alpha_test_8, alpha_test.ref, alpha_test.mask);
    if (!clear_mode.enable) {
        if (stencil_test.enable)
            fillReference(stencil_test_8, stencil_test.ref, stencil_test.mask);
        if (alpha_blending.enable) {
            // Only the low 24 bits are passed, so the alpha channel of each fixed colour is always
            // 0.
            if (alpha_blending.blendS >= BLENDS_FIX)
                fillPixels(alpha_blending_8.fixa, alpha_blending.fixa & 0xFFFFFF);
            if (alpha_blending.blendD >= BLENDD_FIX)
                fillPixels(alpha_blending_8.fixb, alpha_blending.fixb & 0xFFFFFF);
        }
        fill(masking_8.pixelMask, masking.pixelMask);
        if (fog.enable) {
            // With fog.scale 1, the scale lanes hold 255 and the end lanes hold end plus about
            // 0.00196.
            const float scale = 255.0f * fog.scale;
            fill(fog_8.scale, scale);
            fill(fog_8.end, fog.end + 0.5f / scale);
            fillPixels(fog_8.color, fog.color);
        }
    }
    // The dither tables are rebuilt from the CMD_DITH registers only when bit 0 of CMD_DTE is set.
    if (Core::m_BD400800[CMD_DTE] & 1)
        buildDitherTables();
}

} // namespace lle::ge
