// The drawing commands: the vertex stages in their fixed order, the KEEP continuation, and the buffer images
// brought in line with the buffer commands before anything is drawn.
#include <algorithm>
#include <cstring>

#include "AgPerfUtils.h"
#include "lle.ge.Core.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.Renderer.h"
#include "lle.ge.State.h"
#include "lle.ge.VertexClipper.h"
#include "lle.ge.VertexDecoder.h"
#include "lle.ge.VertexProjector.h"
#include "lle.ge.VertexShader.h"
#include "lle.ge.VertexTransformer.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

constexpr uint32_t primKeep = 7;

// Image rows needed for the drawing area: the unscaled second corners plus the scale, extra rows when the area is
// wider than the buffer, rounded up to a multiple of 8.
void imageSize(uint32_t bufferWidth, uint32_t& width, uint32_t& height)
{
    width = uint32_t(std::min(region_area.x1, scissor_area.x1) + screenScale);
    height = uint32_t(std::min(region_area.y1, scissor_area.y1) + screenScale);
    if (bufferWidth != 0 && bufferWidth < width)
        height += (width - bufferWidth + bufferWidth - 1) / bufferWidth;
    height = (height + 7) & ~7u;
}

bool inside(uint32_t address, uint32_t start, uint64_t size) { return address >= start && address - start < size; }

} // namespace

void LoadBuffers()
{
    AgPerfScope event(nvpaLoadBuffers);
    uint32_t width, height;
    if (dirty_state_array.testAndClear(DIRTY_FRAME_BUFFER)) {
        frameBuffer.copyToMemory();
        const uint32_t fbw = Core::m_BD400800[CMD_FBW] & 0x7FC;
        const uint32_t fbp = (Core::m_BD400800[CMD_FBP] & 0xFFFFF0) | 0x04000000;
        if (inside(fbp, depthBuffer.address, depthBuffer.size))
            depthBuffer.copyToMemory();
        imageSize(fbw, width, height);
        frameBuffer.setFrameBuffer(fbp, fbw, height, width, frame_buffer.psm);
        frameBuffer.copyFromMemory();
    }
    if (dirty_state_array.testAndClear(DIRTY_DEPTH_BUFFER)) {
        depthBuffer.copyToMemory();
        const uint32_t zbw = Core::m_BD400800[CMD_ZBW] & 0x7FC;
        const uint32_t zbp = (Core::m_BD400800[CMD_ZBP] & 0xFFE000) | 0x04000000;
        imageSize(zbw, width, height);
        depthBuffer.setDepthBuffer(zbp, zbw, height, width);
        depthBuffer.copyFromMemory();
    }
}

// Moves the vertex or index address past count vertices of the current vertex type.
void Core::skipVertices(uint32_t count)
{
    switch (vertex_type.it) {
    case 0:
        if (const VertexDecoder* decoder = VertexDecoder::Select())
            m_BD400118 += count * uint32_t(decoder->vertexSize);
        break;
    case 1:
        m_BD40011C += count;
        break;
    case 2:
        m_BD40011C += 2 * count;
        break;
    default:
        break;  // no index format: nothing is read
    }
}

// Remembers the vertices that the primitive just drawn leaves open for a KEEP: the last one or two of the list, or
// for a fan its centre and its last vertex.
void Core::carryOpenVertices()
{
    const uint16_t* idx = indexed_vertices;
    const uint32_t count = lastCount;
    uint16_t open[2];
    carriedCount = 0;
    switch (lastPrim) {
    case 1:  // lines
    case 6:  // rectangles
        if (count & 1)
            open[carriedCount++] = idx[count - 1];
        break;
    case 2:  // line strip
        if (count >= 1)
            open[carriedCount++] = idx[count - 1];
        break;
    case 3:  // triangles
        for (uint32_t k = count - count % 3; k < count; ++k)
            open[carriedCount++] = idx[k];
        break;
    case 4:  // triangle strip
        if (count >= 2) {
            open[carriedCount++] = idx[count - 2];
            open[carriedCount++] = idx[count - 1];
        }
        break;
    case 5:  // triangle fan
        if (count >= 2) {
            open[carriedCount++] = idx[0];
            open[carriedCount++] = idx[count - 1];
        }
        break;
    default:  // points leave nothing open
        break;
    }
    for (unsigned j = 0; j < carriedCount; ++j) {
        carried[j].record = rasterizer_vertices[open[j]];
        std::memcpy(carried[j].eye, decoded_positions[1][open[j]], sizeof carried[j].eye);
        std::memcpy(carried[j].clip, decoded_positions[0][open[j]], sizeof carried[j].clip);
        carried[j].discarded = isDiscarded(open[j]);
    }
}

void Core::preparePrimKeep(unsigned short& keepFirst, unsigned int& keepCount)
{
    if (carriedCount == 0)
        return;
    keepCount = carriedCount;
    keepFirst = uint16_t(vertexNumbers - carriedCount);
    for (unsigned j = 0; j < carriedCount; ++j) {
        const unsigned vertex = keepFirst + j;
        rasterizer_vertices[vertex] = carried[j].record;
        std::memcpy(decoded_positions[1][vertex], carried[j].eye, sizeof carried[j].eye);
        std::memcpy(decoded_positions[0][vertex], carried[j].clip, sizeof carried[j].clip);
        setDiscarded(vertex, carried[j].discarded);
    }
}

void Core::transformShadeProject(uint64_t n)
{
    {
        AgPerfScope stage(nvpaVertexTransformer);
        VertexTransformer::Select()->Transform(n);
    }
    if (VertexShader* shader = VertexShader::Select()) {
        AgPerfScope stage(nvpaVertexShader);
        shader->Shade(n);
    }
    AgPerfScope stage(nvpaVertexProjector);
    VertexProjector::Select()->Project(n);
}

void Core::render(unsigned int type, uint64_t n, uint64_t indexCount)
{
    vertexClipper.StartClipper(uint32_t(n));
    if (frameBuffer.pixels && depthBuffer.pixels) {
        AgPerfScope stage(nvpaRenderer);
        renderer.Render(type, indexCount);
    } else {
        // An image whose allocation failed (logged then) has nothing to draw into.
        GE_LOG(5, "PRIM %s count=%d: no frame or depth image, not drawn", prim_name[type], int(indexCount));
    }
    dumpFrame();
}

void Core::DrawPrimitives(unsigned int type, unsigned int count)
{
    AgPerfScope event(nvpaDrawPrimitives);
    unsigned short keepFirst = 0;
    unsigned int keepCount = 0;
    if (type == primKeep)
        preparePrimKeep(keepFirst, keepCount);
    GE_LOG(5, "PRIM %s count=%d", prim_name[type], count);
    LoadBuffers();
    LoadTexture();

    uint64_t n;
    {
        AgPerfScope stage(nvpaVertexDecoder);
        n = VertexDecoder::SelectAndDecode(count);
    }
    // The decoder refused the vertices (bad index format, data outside memory): the index list is stale.
    if (n == 0 && count != 0)
        return;
    if (keepCount > 0 && n > keepFirst) {
        GE_LOG(3, "PRIM KEEP count=%d: its vertices reach the carried records, not drawn", count);
        return;
    }
    transformShadeProject(n);

    uint64_t indexCount = count;
    if (type == primKeep) {
        if (keepCount > 0) {
            std::memmove(indexed_vertices + keepCount, indexed_vertices, count * sizeof indexed_vertices[0]);
            for (unsigned j = 0; j < keepCount; ++j)
                indexed_vertices[j] = uint16_t(keepFirst + j);
            indexCount += keepCount;
        }
        type = lastPrim;
    }

    render(type, n, indexCount);
    lastPrim = type;
    lastCount = uint32_t(indexCount);
    carryOpenVertices();
}

} // namespace lle::ge
