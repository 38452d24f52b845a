// XSTART: a rectangle of pixels copied from one buffer in emulated memory to another, with the frame and depth
// images, the scaled video memory and the current texture kept in step with what the copy changes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "AgPerfUtils.h"
#include "lle.ge.Core.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.ScaledVram.h"
#include "lle.ge.Texture.h"
#include "lle.ge.h"
#include "temvo.NativeCallbacks.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

// The rectangle's place in one buffer.
struct Side {
    uint32_t address; // first byte of the rectangle
    uint32_t pitch;   // bytes per buffer row
};

struct Transfer {
    Side source, destination;
    uint32_t rowBytes; // bytes per rectangle row
    uint32_t rows;

    // From the first byte of the rectangle to past the last one it covers.
    uint64_t span(const Side& side) const { return uint64_t(rows - 1) * side.pitch + rowBytes; }
    // The range tested against the buffers: all its rows, and the whole last row even when the buffer is narrower
    // than the rectangle.
    uint64_t extent(const Side& side) const { return std::max(uint64_t(rows) * side.pitch, span(side)); }
    // Both buffers as wide as the rectangle: one contiguous range.
    bool contiguous() const { return source.pitch == rowBytes && destination.pitch == rowBytes; }
};

Side side(Command pointer, Command width, Command position, uint32_t bytesPerPixel)
{
    const uint32_t* words = Core::m_BD400800;
    const uint32_t base = (words[pointer] & 0xFFFFF0) | ((words[width] << 8) & 0x3F000000);
    const uint32_t bufferWidth = words[width] & 0x7F8;
    const uint32_t x = words[position] & 0x3FF, y = (words[position] >> 10) & 0x3FF;
    return {base + (y * bufferWidth + x) * bytesPerPixel, bufferWidth * bytesPerPixel};
}

Transfer readTransfer(bool pixels32)
{
    const uint32_t bytesPerPixel = pixels32 ? 4 : 2;
    const uint32_t size = Core::m_BD400800[CMD_XSIZE];
    return {side(CMD_XBP1, CMD_XBW1, CMD_XPOS1, bytesPerPixel), side(CMD_XBP2, CMD_XBW2, CMD_XPOS2, bytesPerPixel),
            ((size & 0x3FF) + 1) * bytesPerPixel, ((size >> 10) & 0x3FF) + 1};
}

// Whether [address, address + extent) touches [start, start + size): either end inside it, or the range over it.
// The end counts, so a range that stops right at the region touches it.
bool touches(uint32_t address, uint64_t extent, uint32_t start, uint64_t size)
{
    const uint64_t end = uint64_t(address) + extent, regionEnd = uint64_t(start) + size;
    const auto in = [&](uint64_t a) { return a >= start && a < regionEnd; };
    return in(address) || in(end) || (address < start && end >= regionEnd);
}

// Runs copy(destination, source, length) once for a contiguous rectangle, else once per row, with the log line of
// each copy; into says where the copy goes (" to FrameBuffer" for the frame image, else empty).
template <typename Copy>
void copyRows(const Transfer& t, const char* into, Copy copy)
{
    if (t.contiguous()) {
        const uint32_t length = t.rows * t.rowBytes;
        GE_LOG(5, "CMD_XSTART Copy%s dst=0x%08X, src=0x%08X, length=0x%X", into, t.destination.address,
               t.source.address, length);
        copy(t.destination.address, t.source.address, length);
        return;
    }
    for (uint32_t i = 0; i < t.rows; ++i) {
        const uint32_t destination = t.destination.address + i * t.destination.pitch;
        const uint32_t source = t.source.address + i * t.source.pitch;
        GE_LOG(5, "CMD_XSTART Copy%s y=%d, dst=0x%08X, src=0x%08X, length=0x%X", into, i, destination, source,
               t.rowBytes);
        copy(destination, source, t.rowBytes);
    }
}

// Emulated bytes into the frame image at scale 1 (emulated memory itself, or the image's own copy).
void copyToFrameImage(const Transfer& t)
{
    std::vector<uint8_t> unaligned; // the host fills whole words: room for the bytes before an unaligned source
    copyRows(t, " to FrameBuffer", [&](uint32_t destination, uint32_t source, uint32_t length) {
        uint8_t* place = frameBuffer.pixels + (destination - frameBuffer.address);
        if (const uint8_t* memory = NativeCallbacks::unsafePointer(source)) {
            std::memmove(place, memory, length); // the image may be emulated memory, overlapping the source
        } else if ((source & 3) == 0) {
            NativeCallbacks::read(place, source, length);
        } else {
            unaligned.resize(size_t(length) + 3);
            const uint32_t offset = NativeCallbacks::read(unaligned.data(), source, length);
            std::memcpy(place, unaligned.data() + offset, length);
        }
        frameBuffer.addDirtyArea(destination, length);
    });
}

// A copy in emulated memory, mirrored in the scaled planes when it lands in video memory at scale 2 or more.
void copyInMemory(const Transfer& t)
{
    copyRows(t, "", [](uint32_t destination, uint32_t source, uint32_t length) {
        if (screenScale >= 2 && destination - ScaledVram::vramAddress < ScaledVram::vramSize)
            vram.memcpy(destination, source, length);
        else if (uint8_t* memory = NativeCallbacks::unsafePointer(0))
            std::memmove(memory + (destination & NativeCallbacks::addressMask),
                         memory + (source & NativeCallbacks::addressMask), length);
        else
            NativeCallbacks::copy(destination, source, length);
    });
}

} // namespace

void Core::DoTransfer(bool pixels32)
{
    AgPerfScope event(nvpaTransferCommand);
    const Transfer t = readTransfer(pixels32);
    const Side &source = t.source, &destination = t.destination;

    if (!NativeCallbacks::isValidRange(source.address, t.span(source)) ||
        !NativeCallbacks::isValidRange(destination.address, t.span(destination))) {
        GE_LOG(3, "CMD_XSTART dst=0x%08X, src=0x%08X, %d rows of 0x%X bytes reach outside emulated memory, not copied",
               destination.address, source.address, t.rows, t.rowBytes);
        return;
    }

    // What the copy reads must be what was drawn.
    if (touches(source.address, t.extent(source), frameBuffer.address, frameBuffer.size))
        frameBuffer.copyToMemory();
    if (touches(source.address, t.extent(source), depthBuffer.address, depthBuffer.size))
        depthBuffer.copyToMemory();

    const uint64_t extent = t.extent(destination);
    if (texture && touches(destination.address, extent, texture->address, texture->length))
        dirty_state_array.set(DIRTY_TEXTURE);

    // A destination wholly inside the frame buffer goes straight into an image of scale 1 (the image's own scale:
    // a new screen scale lays the image out anew only at the next drawing command). The dirty rectangle needs a row
    // length, so a buffer width of 0 goes through memory.
    const bool insideFrame = destination.address >= frameBuffer.address &&
                             uint64_t(destination.address) + extent <= uint64_t(frameBuffer.address) + frameBuffer.size;
    if (insideFrame && frameBuffer.imageScale < 2 && frameBuffer.pixels && frameBuffer.bufferWidth != 0) {
        copyToFrameImage(t);
        return;
    }

    const bool reloadFrame = touches(destination.address, extent, frameBuffer.address, frameBuffer.size);
    const bool reloadDepth = touches(destination.address, extent, depthBuffer.address, depthBuffer.size);
    if (reloadFrame)
        frameBuffer.copyToMemory();
    if (reloadDepth)
        depthBuffer.copyToMemory();
    copyInMemory(t);
    if (reloadFrame)
        frameBuffer.copyFromMemory();
    if (reloadDepth)
        depthBuffer.copyFromMemory();
}

} // namespace lle::ge
