// The point rasterizer: one vertex, one pixel through the single-pixel stage list.
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.PixelShaderState.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.Rasterizer.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

void Rasterizer::DrawPoint(uint64_t vertex0)
{
    if (isDiscarded(vertex0)) {
        GE_LOG(6, "Rasterizer::DrawPoint the vertex has been discarded");
        return;
    }
    const RasterizerVertex& vertex = rasterizer_vertices[vertex0];
    // Truncated, not rounded; a position that is no number or out of range lands far outside the area.
    const int32_t x = truncate(vertex.x), y = truncate(vertex.y);
    if (x < draw_area.x0 || x > draw_area.x1 || y < draw_area.y0 || y > draw_area.y1)
        return;
    widenDirtyArea(x, y, x + 1, y + 1);

    PixelShaderState pixel;
    pixel.Cp = packedChannels(vertex.primary, true);
    pixel.Cs = packedChannels(vertex.secondary, false);
    pixel.z = uint16_t(truncate64(vertex.z));
    pixel.u = truncate(vertex.u * 65536.0f);
    pixel.v = truncate(vertex.v * 65536.0f);
    pixel.fogDepth = decoded_positions[1][vertex0][2];
    pixel.x = uint16_t(x);
    pixel.y = uint16_t(y);
    pixel.colorCursor = frameBuffer.cursor(x, y);
    pixel.depthCursor = depthBuffer.cursor(x, y);
    pixelShader.Process(pixel);
}

} // namespace lle::ge
