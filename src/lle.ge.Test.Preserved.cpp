/*
 * Sets aside the engine state, emulated buffer memory and scaled video memory that the speed tests
 * overwrite, and restores them in the destructor. The constructor snapshots raw bytes of each kept
 * object and reads each memory range into a vector. The destructor writes those vectors back and
 * marks the buffers and pixel state dirty.
 */
#include "lle.ge.Test.Preserved.h"

#include <algorithm>
#include <cstring>

#include "lle.ge.Core.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.Renderer.h"
#include "lle.ge.State.h"
#include "lle.ge.Texture.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.h"

namespace lle::ge {

namespace {

// The tests use vertex numbers 0 to 2.
constexpr size_t testVertices = 3;

} // namespace

PreservedEngine::PreservedEngine()
{
    // What the host drew reaches memory (and, when enlarged, the scaled video memory) before it is set aside.
    frameBuffer.copyToMemory();
    depthBuffer.copyToMemory();
    // 512 x 272 pixels at 4 bytes each is 557056 bytes of frame buffer; the depth buffer uses 2
    // bytes per pixel, 278528 bytes.
    keepMemory(frameAddress, bufferWidth * bufferHeight * 4);
    keepMemory(depthAddress, bufferWidth * bufferHeight * 2);
    frameBuffer.reset();
    depthBuffer.reset();
    // parkedVram is still default-constructed here, so vram takes that empty object while the
    // host's is parked.
    parkedVram.swap(vram);

    keep(&screenScale);
    keep(&texture);
    keep(&frame_buffer);
    keep(&clear_mode);
    keep(&through_mode);
    keep(&stencil_test);
    keep(&depth_range);
    keep(&depth_test);
    keep(&texture_function);
    keep(&lighting.enable);
    keep(&color_test);
    keep(&alpha_test);
    keep(&alpha_blending);
    keep(&fog);
    keep(&masking);
    keep(&patch);
    keep(&bounding_box);
    keep(&draw_area);
    keep(&alpha_test_8);
    keep(&stencil_test_8);
    keep(&alpha_blending_8);
    keep(&masking_8);
    keep(&fog_8);
    keep(&depth_range_8);
    keep(&Core::m_BD400800);
    // Only the testVertices entries of each array are saved and restored.
    keep(indexed_vertices, testVertices);
    keep(rasterizer_vertices, testVertices);
    keep(decoded_positions[0], testVertices);
    keep(&discarded_vertices[0]);
    keep(&decoded_vertex_min);
    keep(&decoded_vertex_max);
    keep(&renderer.asyncRendering);
}

PreservedEngine::~PreservedEngine()
{
    frameBuffer.reset();
    depthBuffer.reset();
    // Each range is written back whole, in the order it was kept.
    for (const Memory& range : memory)
        writeMemory(range.address, range.saved.data(), uint32_t(range.saved.size()));
    vram.swap(parkedVram);
    for (const Bytes& bytes : state)
        std::memcpy(bytes.at, bytes.saved.data(), bytes.saved.size());
    // The restored bytes bypassed the command handlers, so these flags make the next drawing
    // command rebuild the buffers and pixel state from them.
    dirty_state_array.set(DIRTY_FRAME_BUFFER);
    dirty_state_array.set(DIRTY_DEPTH_BUFFER);
    dirty_state_array.set(DIRTY_PIXEL_STATE);
}

void PreservedEngine::keepBytes(void* at, size_t length)
{
    const auto* first = static_cast<const uint8_t*>(at);
    // keep allows only trivially copyable types, so the destructor can restore these bytes with
    // memcpy.
    state.push_back({at, std::vector<uint8_t>(first, first + length)});
}

void PreservedEngine::keepMemory(uint32_t address, uint32_t length)
{
    Memory& range = memory.emplace_back(Memory{address, std::vector<uint8_t>(length)});
    // Reads are at most maxMemoryRead bytes each. The last read takes only the remainder, length -
    // done.
    for (uint32_t done = 0; done < length; done += maxMemoryRead)
        readMemory(range.saved.data() + done, address + done, std::min(maxMemoryRead, length - done));
}

} // namespace lle::ge
