#include "lle.ge.VertexDecoder.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "lle.ge.Core.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.h"
#include "temvo.NativeCallbacks.h"
#include "temvo.log.h"

namespace lle::ge {

VertexDecoder* VertexDecoder::current = nullptr;

namespace {

constexpr unsigned VTYPE = 0x12, MW0 = 0x2C;

// A host-read buffer that only grows, in 4096-byte steps, with room for the up to 3 bytes by which the host
// may shift the data.
class ReadBuffer {
public:
    uint8_t* reserve(uint64_t length)
    {
        if (!data || capacity < length) {
            data.reset();
            capacity = (length + 4095) & ~uint64_t(4095);
            data.reset(new uint8_t[capacity + 3]);
        }
        return data.get();
    }

private:
    std::unique_ptr<uint8_t[]> data;
    uint64_t capacity = 0;
};

// The bytes [address, address + length) of emulated memory: in place in the host's memory image, otherwise
// read through the host into buffer. Null, in both ways, when the range leaves the memory image.
const uint8_t* fetch(uint32_t address, uint64_t length, ReadBuffer& buffer)
{
    if (!NativeCallbacks::isValidRange(address, length))
        return nullptr;
    if (const uint8_t* image = NativeCallbacks::unsafePointer(address))
        return image;
    uint8_t* const data = buffer.reserve(length);
    return data + NativeCallbacks::read(data, address, uint32_t(length));
}

// Bone matrices whose dirty bit is set are copied as rows.
void refreshBoneRows()
{
    constexpr uint32_t boneBits = 0xFFu << DIRTY_BONE0;
    for (uint32_t dirty = dirty_state_array.bits[0] & boneBits; dirty != 0; dirty &= dirty - 1) {
        const unsigned b = unsigned(std::countr_zero(dirty)) - DIRTY_BONE0;
        dirty_state_array.testAndClear(DIRTY_BONE0 + b);
        const float* m = &Core::m_BD400C00[12 * b];
        for (unsigned r = 0; r < 3; ++r)
            for (unsigned c = 0; c < 4; ++c)
                bones_rows[b][r][c] = m[3 * c + r];
    }
}

// Puts the raw indices into the index list and marks each as not yet decoded; returns the lowest and highest.
template <class Index>
std::pair<uint32_t, uint32_t> takeIndices(const uint8_t* data, unsigned count)
{
    uint32_t lo = 0xFFFF, hi = 0;
    for (unsigned i = 0; i < count; ++i) {
        Index r;
        std::memcpy(&r, data + sizeof(Index) * i, sizeof(Index));
        indexed_vertices[i] = r;
        indexed_vertices_remapper[r] = -1;
        lo = std::min<uint32_t>(lo, r);
        hi = std::max<uint32_t>(hi, r);
    }
    return {lo, hi};
}

[[gnu::cold, gnu::noinline]] void logBuildFailure(uint32_t key, const char* why)
{
    GE_LOG(2, "VertexDecoder(vtype=%06X): cannot be built (%s), its vertices are not drawn", key, why);
}

[[gnu::cold, gnu::noinline]] void logSkipped(const char* why, uint32_t key, unsigned count)
{
    GE_LOG(3, "VertexDecoder(vtype=%06X): %s, %u vertices not drawn", key, why, count);
}

} // namespace

VertexDecoder::VertexDecoder(unsigned int key)
    : key(key), morphWeights(&Core::m_BD400800[MW0]), boneRows(&bones_rows[0][0][0]), builder(*this)
{
    vertexSize = builder.ComputeSizeAndOffsets();
    code = builder.GetFunction();
}

VertexDecoder::~VertexDecoder() = default;

VertexDecoder* VertexDecoder::Select()
{
    // Without a decoder yet the type is looked up whatever the dirty bit says.
    if (!dirty_state_array.test(0) && current)
        return current;
    const unsigned key = Core::m_BD400800[VTYPE] & keyMask;
    VertexDecoder* decoder = cache.find(key);
    if (!decoder) {
        try {
            decoder = cache.insert(key, std::make_unique<VertexDecoder>(key));
        } catch (const std::exception& e) {
            // Out of memory, or no executable memory for the code: the type is tried again at the next use.
            logBuildFailure(key, e.what());
            return nullptr;
        }
    }
    // Cleared only now: a build that fails leaves the type to be looked up again, so that no later primitive is
    // decoded by the previous type's decoder.
    dirty_state_array.testAndClear(0);
    return current = decoder;
}

uint64_t VertexDecoder::SelectAndDecode(unsigned int count)
{
    VertexDecoder* decoder = Select();
    return decoder ? decoder->Decode(count) : 0;
}

void VertexDecoder::Invalidate() { dirty_state_array.set(0); }

uint64_t VertexDecoder::Decode(unsigned int count)
{
    static ReadBuffer icache, vcache;

    this->count = count;
    vertexCount = 0;
    refreshBoneRows();
    if (count == 0)
        return 0;
    if (count >= vertexNumbers) {
        logSkipped("more vertices than vertex numbers", uint32_t(key), count);
        return 0;
    }

    const VertexType t = type();
    uint32_t& vertexAddress = Core::m_BD400118;
    uint32_t& indexAddress = Core::m_BD40011C;
    switch (t.it) {
    case 0:
        vertexData = fetch(vertexAddress, uint64_t(count) * vertexSize, vcache);
        vertexAddress += uint32_t(count * vertexSize);
        if (!vertexData) {
            logSkipped("vertices outside memory", uint32_t(key), count);
            return 0;
        }
        for (unsigned i = 0; i < count; ++i)
            indexed_vertices[i] = uint16_t(i);
        break;
    case 1:
    case 2: {
        const unsigned indexSize = t.it;
        indexData = fetch(indexAddress, uint64_t(count) * indexSize, icache);
        indexAddress += count * indexSize;
        if (!indexData) {
            logSkipped("indices outside memory", uint32_t(key), count);
            return 0;
        }
        const auto [lo, hi] =
            indexSize == 1 ? takeIndices<uint8_t>(indexData, count) : takeIndices<uint16_t>(indexData, count);
        // Only the window of vertices lo to hi is read; raw index r still lies at vertexData + r * vertexSize.
        const uint8_t* window =
            fetch(vertexAddress + lo * uint32_t(vertexSize), uint64_t(hi + 1 - lo) * vertexSize, vcache);
        if (!window) {
            logSkipped("vertices outside memory", uint32_t(key), count);
            return 0;
        }
        vertexData = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(window) - lo * vertexSize);
        break;
    }
    default:
        // Not an index format of the GE: nothing is decoded, and the stale index list must not be drawn.
        logSkipped("undefined index format", uint32_t(key), count);
        return 0;
    }
    code(count, vertexData, this);
    return vertexCount;
}

namespace {

const char* const tmText[2] = {"[0]normal", "[1]through"};
const char* const mcText[8] = {"[000]no vertex", "[001]2 vertices", "[010]3 vertices", "[011]4 vertices",
                               "[100]5 vertices", "[101]6 vertices", "[110]7 vertices", "[111]8 vertices"};
const char* const wcText[8] = {"[000]no weight", "[001]2 weights", "[010]3 weights", "[011]4 weights",
                               "[100]5 weights", "[101]6 weights", "[110]7 weights", "[111]8 weights"};
const char* const itText[4] = {"[00]none", "[01]8-bit integer", "[10]16-bit integer", "[11]???"};
const char* const fixedText[4] = {"[00]none", "[01]8-bit signed fixed-point", "[10]16-bit signed fixed-point",
                                  "[11]32-bit floating-point"};
const char* const vtThroughText[4] = {"[00]none", "[01]8-bit signed integer", "[10]16-bit integer",
                                      "[11]32-bit floating-point"};
const char* const ctText[8] = {"[000]none", "[001]???", "[010]???", "[011]???",
                               "[100]A0B5G6R5", "[101]A1B5G5R5", "[110]A4B4G4R4", "[111]A8B8G8R8"};
const char* const ttText[4] = {"[00]none", "[01]8-bit unsigned fixed-point", "[10]16-bit unsigned fixed-point",
                               "[11]32-bit floating-point"};
const char* const ttThroughText[4] = {"[00]none", "[01]8-bit unsigned integer", "[10]16-bit unsigned integer",
                                      "[11]32-bit floating-point"};

} // namespace

void VertexDecoder::Debug(unsigned int primitiveType) const
{
    if (!temvo::log::ge.Enabled(7))
        return;
    const VertexType t = type();
    GE_LOG(7, "%s: primitive=%s, %u vertices", "Debug", prim_name[primitiveType & 7], unsigned(vertexCount));
    GE_LOG(7, "vtype: tm:%s mode, mc:%s to blend, wc:%s, it:%s, wt:%s, vt:%s, nt:%s, ct:%s, tt:%s", tmText[t.tm],
           mcText[t.mc], wcText[t.wc], itText[t.it], fixedText[t.wt], (t.tm ? vtThroughText : fixedText)[t.vt],
           fixedText[t.nt], ctText[t.ct], (t.tm ? ttThroughText : ttText)[t.tt]);
    const uint64_t entries = t.it == 1 || t.it == 2 ? count : vertexCount;
    for (unsigned i = 0; i < entries; ++i) {
        const unsigned v = indexed_vertices[i];
        const float* uv = decoded_textures[v];
        const float* c = decoded_colors[0][v];
        const float* n = decoded_normals[2][v];
        const float* p = decoded_positions[3][v];
        GE_LOG(7,
               "#%-5u: T(%8.2f,%8.2f), C(%8.2f,%8.2f,%8.2f,%8.2f), N(%8.2f,%8.2f,%8.2f), P(%8.2f,%8.2f,%8.2f)", i,
               uv[0], uv[1], c[0], c[1], c[2], c[3], n[0], n[1], n[2], p[0], p[1], p[2]);
    }
}

void VertexDecoder::FunctionBuilder::DumpBinary(const VertexDecoder* decoder)
{
    char name[32];
    std::snprintf(name, sizeof name, "decode_vertices-%08X.bin64", unsigned(decoder->key));
    if (std::FILE* file = std::fopen(name, "wb")) {
        std::fwrite(decoder->builder.getCode(), 1, decoder->builder.GetCodeSize(), file);
        std::fclose(file);
    }
}

} // namespace lle::ge
