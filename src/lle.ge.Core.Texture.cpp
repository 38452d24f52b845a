// Texture loading: the texture that the next primitive samples, from the texture commands, through the texture
// cache, decoded whole by the texture decoder or armed for decoding on demand.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "AgPerfUtils.h"
#include "lle.ge.Core.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.LargeBlock.h"
#include "lle.ge.ScaledVram.h"
#include "lle.ge.Texture.h"
#include "lle.ge.TextureCache.h"
#include "lle.ge.TextureDecoder.h"
#include "lle.ge.h"
#include "temvo.NativeCallbacks.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

constexpr uint32_t mirroredView = 0x04200000;     // video memory seen with its 1 KB interleave
constexpr uint32_t depthMirror6 = 0x04600000;     // a second mirror of the depth buffer, 6 MB above it
constexpr uint32_t depthMirrorOffset = depthMirror6 - ScaledVram::vramAddress;
constexpr uint32_t mirrorsEnd = 0x04800000;

// Unsigned subtraction after the lower-bound test gives a half-open range, and the 64-bit size
// lets a range reach 4 GB; for example, with start 0x04000000 and size 0x100, 0x040000FF is inside
// and 0x04000100 is not.
bool inside(uint32_t address, uint32_t start, uint64_t size) { return address >= start && address - start < size; }
bool inside(uint32_t address, const FrameBuffer& b) { return inside(address, b.address, b.size); }
bool inside(uint32_t address, const DepthBuffer& b) { return inside(address, b.address, b.size); }

// Writes back a buffer image that the texture reads; notes whether the texture is a mirror of the depth buffer.
bool writeBackBuffersHolding(uint32_t address)
{
    // Only the texture's start address is tested; copying the image out lets the texture read the
    // pixels drawn so far, and the dirty bit makes LoadTexture decode again.
    if (inside(address, frameBuffer)) {
        GE_LOG(5, "Texture 0x%08X inside frame buffer 0x%08X-0x%08X", address, frameBuffer.address,
               uint32_t(frameBuffer.address + frameBuffer.size));
        frameBuffer.copyToMemory();
        dirty_state_array.set(DIRTY_TEXTURE);
    }
    if (inside(address, depthBuffer)) {
        depthBuffer.copyToMemory();
        dirty_state_array.set(DIRTY_TEXTURE);
    }
    // The address lies in a window of video-memory size at start, and the address less offset
    // falls in the depth buffer image.
    const auto mirrors = [&](uint32_t start, uint32_t offset) {
        return inside(address, start, ScaledVram::vramSize) && inside(address - offset, depthBuffer);
    };
    const bool depthMirror =
        mirrors(depthMirror6, depthMirrorOffset) || mirrors(mirroredView, TextureDecoder::mirroredViewOffset);
    if (depthMirror) {
        depthBuffer.copyToMemory();
        dirty_state_array.set(DIRTY_TEXTURE);
    }
    // LoadTexture uses the result to keep a depth texture in the mirrored view from being reported
    // as unsupported.
    return depthMirror;
}

// The texture commands, read from the register file.
TextureRequest readRequest(uint32_t address, int& widthLog2, int& heightLog2)
{
    const uint32_t* words = Core::m_BD400800;
    // Clamps each exponent, so an oversized field still gives a texture no wider or taller than
    // the largest size allowed.
    const auto sizeLog2 = [](uint32_t exponent) { return int(std::min(exponent, uint32_t(Core::maxTextureSizeLog2))); };
    widthLog2 = sizeLog2(words[CMD_TSIZE0] & 0xF);
    heightLog2 = sizeLog2(words[CMD_TSIZE0] >> 8 & 0xF);
    const auto format = TextureFormat(words[CMD_TPF] & 0xF);
    const uint32_t clut = words[CMD_CLUT];
    // Only palette formats get a palette address; loadDecoded loads a palette only when this
    // address is nonzero.
    const bool palette = format >= TFMT_CLUT4 && format <= TFMT_CLUT32;
    return {
        .address = address,
        .bufferWidth = words[CMD_TBW0] & 0xFFFF,
        .width = 1u << widthLog2,
        .height = 1u << heightLog2,
        .format = format,
        .clutAddress = palette ? ((words[CMD_CBW] << 8) & 0x0F000000) | (words[CMD_CBP] & 0xFFFFFF) : 0,
        .clutFormat = ClutFormat(clut & 3),
        .clutStart = int(clut >> 16 & 0x1F),
        .clutShift = int(clut >> 2 & 0x1F),
        .clutMask = int(clut >> 8 & 0xFF),
        .cloadCount = int(words[CMD_CLOAD] & 0x3F),
        .clutShared = (words[CMD_TMODE] & 0x100) == 0,
        .swizzled = (words[CMD_TMODE] & 1) != 0,
        .vramSwizzle = false,
        .scale = 1,
    };
}

void logCached(const TextureRequest& r)
{
    GE_LOG(5, "TEXTURE CACHED 0x%08X(bw=%d, size=%dx%d) %s", r.address, r.bufferWidth, r.width, r.height,
           tfmt_name[r.format]);
}

// A texture of format 0-3 or 5-7, armed to decode on demand; its bytes are read in place when the raw memory
// image holds them, else copied once.
Texture* loadOnDemand(TextureRequest r, int widthLog2, int heightLog2, int scaleShift)
{
    // The same granule as the texture decoder, so that both read the same bytes the same way.
    r.bufferWidth = uint32_t(TextureDecoder::alignBufferWidth(int(r.bufferWidth), r.format));
    // The key drops every palette field, so one cache entry serves the image under any palette,
    // and the hash below drops them too.
    TextureRequest key = r;
    key.clutAddress = 0;  // the palette is checked when the texture is re-armed
    key.clutFormat = CLUT_8888;
    key.clutStart = key.clutShift = key.clutMask = key.cloadCount = 0;
    key.clutShared = false;

    if (Texture* cached = textureCache.getTexture(key, 0)) {
        // Re-arms the cached image with the current palette, since the key ignored it.
        cached->startDelayedDecoding(Core::m_clut, r.clutFormat, r.clutStart, r.clutShift, r.clutMask, r.clutShared);
        logCached(r);
        return cached;
    }

    // Computed in 64 bits so the product cannot wrap before the size test; for example, 512 × 512
    // × 4 gives 0x100000.
    const uint64_t length = uint64_t(r.bufferWidth) * r.height * uint64_t(sizeOfTextureFormat[r.format]);
    if (length > NativeCallbacks::memoryEnd) {
        GE_LOG(3, "Texture 0x%08X of 0x%llX bytes is larger than emulated memory, not textured", r.address,
               (unsigned long long)length);
        return nullptr;
    }
    // At scale 2, a 256 × 256 texture is created at 512 × 512 with exponents 9.
    Texture* t = Texture::create(int(r.width) * r.scale, int(r.height) * r.scale, widthLog2 + scaleShift,
                                 heightLog2 + scaleShift, r.address, uint32_t(length), r.scale);
    if (!t)
        return nullptr;
    const uint8_t* source = NativeCallbacks::unsafePointer(r.address);
    // A null pointer or a range that is not wholly valid means the bytes are copied into a block
    // owned by the texture.
    if (!source || !NativeCallbacks::isValidRange(r.address, length)) {
        t->ownedSource = static_cast<uint8_t*>(LargeBlock::allocate(length + 3, "Texture", "source"));
        if (!t->ownedSource) {
            // The texture is freed here because it is not yet in the cache, and the primitive is
            // drawn untextured.
            delete t;
            return nullptr;
        }
        source = TextureDecoder::readMemory(t->ownedSource, r.address, uint32_t(length));
    }
    // The row stride is the buffer width times the scale, so a buffer 256 wide at scale 2 is read
    // with a stride of 512.
    t->setDelayedDecoding(source, r.format, uint32_t(r.scale) * r.bufferWidth, Core::m_clut, r.clutFormat,
                          r.clutStart, r.clutShift, r.clutMask, r.clutShared);
    GE_LOG(5, "TEXTURE delayed decoding 0x%08X(bw=%d, size=%dx%d) %s", r.address, r.bufferWidth, r.width, r.height,
           tfmt_name[r.format]);
    t->hashCode = TextureCache::getTextureHashCode(r.address, r.bufferWidth, r.width, r.height, r.format, 0, 0, 0,
                                                   false);
    textureCache.addTexture(t, key);
    return t;
}

// Any texture, decoded whole.
Texture* loadDecoded(TextureRequest r, int widthLog2, int heightLog2)
{
    r.bufferWidth = uint32_t(TextureDecoder::alignBufferWidth(int(r.bufferWidth), r.format));
    // The lookup uses the full request, palette fields included, so a change of palette misses the
    // cache and decodes again.
    if (Texture* cached = textureCache.getTexture(r, 0)) {
        logCached(r);
        return cached;
    }
    TextureDecoder decoder;
    decoder.setTextureMode(r.clutShared, r.swizzled);
    if (r.clutAddress != 0) {
        decoder.setClutMode(r.clutFormat, r.clutStart, r.clutShift, r.clutMask);
        // The colours come from the palette loaded by CLOAD, not from the palette address, which
        // serves the log and the hash.
        decoder.loadClut(Core::m_clut);
        GE_LOG(5, "TEXTURE 0x%08X(bw=%d, size=%dx%d) %s 0x%08X %s Mask 0x%02X Shift %d Start 0x%02X", r.address,
               r.bufferWidth, r.width, r.height, tfmt_name[r.format], r.clutAddress, tfmt_name[r.clutFormat],
               r.clutMask, r.clutShift, r.clutStart);
    } else {
        GE_LOG(5, "TEXTURE 0x%08X(bw=%d, size=%dx%d) %s", r.address, r.bufferWidth, r.width, r.height,
               tfmt_name[r.format]);
    }
    Texture* t;
    {
        AgPerfScope event(nvpaTextureDecoder);
        t = decoder.decode(r.address, 0, int(r.bufferWidth), int(r.width), int(r.height), widthLog2, heightLog2,
                           r.format, r.vramSwizzle);
    }
    if (t) {
        // The palette address and the CLOAD count enter the hash, matching the full-request key
        // used to add the texture.
        t->hashCode = TextureCache::getTextureHashCode(r.address, r.bufferWidth, r.width, r.height, r.format,
                                                       r.clutAddress, r.cloadCount, 0, r.vramSwizzle);
        textureCache.addTexture(t, r);
    }
    return t;
}

void dumpTexture(uint32_t address)
{
    // The counter goes on across calls, so each dump of a texture gets its own file name.
    static int textureCount = 0;
    ::mkdir("tmp", 0777);  // an existing directory is fine
    char name[64];
    std::snprintf(name, sizeof name, "tmp/Image%08X-%d.bmp", address, textureCount++);
    texture->writeBMP(name, false, false);
}

} // namespace

void LoadTexture()
{
    // In clear mode or with texturing off, primitives sample nothing, and a later enable always
    // loads afresh because texture is null.
    if (clear_mode.enable || (Core::m_BD400800[CMD_TME] & 1) == 0) {
        texture = nullptr;
        return;
    }
    const uint32_t* words = Core::m_BD400800;
    // TBW0 bits 16-21 become address bits 24-29, above the 24-bit TBP0 base.
    const uint32_t requested = ((words[CMD_TBW0] << 8) & 0x3F000000) | (words[CMD_TBP0] & 0xFFFFFF);
    // This must come before the dirty test, because a write-back sets DIRTY_TEXTURE and so forces
    // the reload below.
    const bool depthMirror = writeBackBuffersHolding(requested);
    // The current texture is kept only when nothing made it dirty, one is loaded, and dumping is
    // off; dumping reloads for every primitive.
    if (!dirty_state_array.testAndClear(DIRTY_TEXTURE) && texture && !dumpTextures)
        return;

    uint32_t address = requested;
    // In the 6 MB mirror, the depth buffer is read at its own address, so such a texture is no
    // longer in the mirrored view.
    if (inside(address, depthMirror6, ScaledVram::vramSize) && inside(address - depthMirrorOffset, depthBuffer))
        address -= depthMirrorOffset;  // read from the depth buffer itself
    if (inside(requested, mirroredView, mirrorsEnd - mirroredView) && !depthMirror)
        GE_LOG(3, "Texture in swizzled VRAM not supported 0x%08X", requested);

    int widthLog2, heightLog2;
    TextureRequest r = readRequest(address, widthLog2, heightLog2);
    // This tests the address after the remap, so only depth textures seen through the mirrored
    // view are decoded as swizzled video memory.
    r.vramSwizzle = inside(address, mirroredView, ScaledVram::vramSize);

    // A texture drawn into the enlarged video memory is taken enlarged when the scale is a power of two.
    bool scaledMismatch = false;
    int scaleShift = 0;
    if (inside(address, ScaledVram::vramAddress, ScaledVram::vramSize) &&
        vram.scaledImageBits.test(address - ScaledVram::vramAddress)) {
        const int s = screenScale;
        int p = 1;
        // p becomes the smallest power of two not below the scale: a scale of 3 gives p = 4 and a
        // shift of 2, so it is a mismatch and the shift is reset to 0.
        while (p < s)
            p <<= 1, ++scaleShift;
        GE_LOG(5, "Texture 0x%08X is scaled scale=%d, scaleShift=%d", address, s, scaleShift);
        if (!r.vramSwizzle && !r.swizzled && s == p)
            r.scale = s;
        else
            scaledMismatch = s != p, scaleShift = 0;
    }

    // On-demand decoding needs a linear layout, no scale mismatch, and a format up to CLUT32 other
    // than CLUT4; every other case is decoded whole.
    const bool onDemand = !r.vramSwizzle && !r.swizzled && !scaledMismatch && r.format <= TFMT_CLUT32 &&
                          r.format != TFMT_CLUT4;
    texture = onDemand ? loadOnDemand(r, widthLog2, heightLog2, scaleShift) : loadDecoded(r, widthLog2, heightLog2);
    if (dumpTextures && texture)
        dumpTexture(address);
}

} // namespace lle::ge
