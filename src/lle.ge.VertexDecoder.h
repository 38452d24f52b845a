// Vertex decoders: one per vertex type, each with x86-64 code generated for exactly that type, kept in a
// least-recently-used cache.
#pragma once

#include <cstdint>

#include "ext.lru_cache.h"
#include "jitasm.h"
#include "lle.ge.State.h"

namespace lle::ge {

class VertexDecoder {
public:
    // The VTYPE bits that describe the vertices; words that differ elsewhere share a decoder.
    static constexpr uint32_t keyMask = 0x9DDFFF;

    enum Attribute { weights, texture, color, normal, position, attributes };

    // Generates the decoding function of one vertex type.
    class FunctionBuilder : public jitasm::function_cdecl<void, unsigned long long, const void*, VertexDecoder*> {
    public:
        explicit FunctionBuilder(const VertexDecoder& decoder);

        // Lays out one vertex of the decoder's type: fills offsets and returns the vertex size.
        uint32_t ComputeSizeAndOffsets();

        // Debugging aid: writes the code to "decode_vertices-%08X.bin64" (the key) in the working directory.
        void DumpBinary(const VertexDecoder* decoder);

        uint32_t vertexSize = 0;
        int32_t offsets[8][attributes] = {};  // per morph target, byte offset of each attribute in the vertex

    protected:
        void main(jitasm::Reg64 count, jitasm::Reg64 vertices, jitasm::Reg64 self) override;

    private:
        const VertexDecoder& decoder;
    };

    using Code = FunctionBuilder::Function;

    explicit VertexDecoder(unsigned int key);
    ~VertexDecoder();
    VertexDecoder(const VertexDecoder&) = delete;
    VertexDecoder& operator=(const VertexDecoder&) = delete;

    // The decoder of the current vertex type; looked up again only after the type changed (dirty bit 0). Null,
    // with a log line, when the type's decoder cannot be built: the caller draws nothing.
    static VertexDecoder* Select();
    // Select, then Decode; 0 (nothing decoded) when no decoder can be built.
    static uint64_t SelectAndDecode(unsigned int count);
    static void Invalidate();

    // Decodes count index-list entries of the current primitive; returns the number of distinct vertices.
    uint64_t Decode(unsigned int count);

    // Traces the last decoded primitive (of the given primitive type) at log level 7.
    void Debug(unsigned int primitiveType) const;

    static VertexDecoder* current;
    static ext::lru_cache<unsigned int, VertexDecoder> cache;

    uint64_t key;
    uint64_t count = 0;
    uint64_t vertexSize;
    uint64_t vertexCount = 0;        // written by the generated code
    const uint8_t* vertexData = nullptr;  // where raw vertex 0 would lie
    const uint8_t* indexData = nullptr;
    const uint32_t* morphWeights;    // command words MW0 to MW7, read by the generated code
    const float* boneRows;           // bones_rows, read by the generated code
    Code code;
    FunctionBuilder builder;

    // The vertex type of the key: the key holds every field, so the decoder never depends on vertex_type
    // changing later.
    VertexType type() const { return VertexType::fromWord(uint32_t(key)); }
};

} // namespace lle::ge
