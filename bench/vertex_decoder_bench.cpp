// Decoded vertices per second: the generated decoders beside the plain reference decoder, for common types.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../tests/memory_image.h"
#include "../tests/vertex_decoder_reference.h"
#include "lle.ge.Core.h"
#include "lle.ge.State.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.VertexDecoder.h"
#include "lle.ge.h"

using namespace lle::ge;

namespace {

constexpr uint32_t through = 1u << 23;
constexpr uint32_t sprite = 2 | 7 << 2 | 2 << 7 | through;                     // 16-bit uv, 8888, 16-bit xyz
constexpr uint32_t floats = 3 | 3 << 5 | 3 << 7;                                // float uv, normal, xyz
constexpr uint32_t skinned = 2 << 11 | 3 << 9 | 3 << 14 | 3 | 3 << 5 | 3 << 7;  // 16-bit indices, 4 float weights
constexpr uint32_t morphed = 1 << 18 | 7 << 2 | 3 << 5 | 3 << 7;                // 2 targets: 8888, float normal, xyz

// Vertices sit at one address and indices 0x800000 bytes (8 MiB) above it, and both decoders read
// the same count of 1024 entries per pass.
constexpr uint32_t count = 1024, vertexAddress = 0x08000000, indexAddress = 0x08800000;

// One primitive of count entries in a memory image: random vertex bytes with sane floats, and for an indexed
// type 16-bit indices over count / 2 distinct vertices.
struct Primitive {
    // layout comes from the reference description of vtype, and its size, the bytes per vertex,
    // sizes the random fill below.
    explicit Primitive(uint32_t vtype) : vtype(vtype), layout(reference::Type(vtype))
    {
        // The fixed seed gives the generated and plain benchmarks of one type the same vertex
        // bytes, indices and matrices.
        std::mt19937 random(1);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        // Every 4-byte word of the vertex area gets a float in [-1, 1], whatever field of the
        // vertex it falls in.
        for (uint32_t a = 0; a < count * layout.size; a += 4) {
            const float f = value(random);
            std::memcpy(memory.at(vertexAddress + a), &f, 4);
        }
        indices.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            // Indices lie in 0 to 511, so many entries repeat a vertex. The copy in indices feeds
            // the plain decoder and the copy in memory feeds the generated one.
            indices[i] = uint16_t(random() % (count / 2));
            memory.write16(indexAddress + 2 * i, indices[i]);
        }
        // Each of the 8 words carries its own index in its top byte and goes both into the
        // register array and into the reference inputs.
        for (unsigned j = 0; j < 8; ++j)
            inputs.morphWords[j] = Core::m_BD400800[0x2C + j] = (0x2Cu + j) << 24 | 0x3F0000;  // 0.5
        for (unsigned b = 0; b < 8; ++b) {
            float* m = &Core::m_BD400C00[12 * b];
            for (unsigned f = 0; f < 12; ++f)
                m[f] = value(random);
            for (unsigned r = 0; r < 3; ++r)
                for (unsigned c = 0; c < 4; ++c)
                    inputs.boneRows[b][r][c] = m[3 * c + r];
            dirty_state_array.set(3 + b);
        }
    }

    MemoryImage memory;
    uint32_t vtype;
    reference::Layout layout;
    reference::Inputs inputs{};
    std::vector<uint16_t> indices;
};

void generated(benchmark::State& state, uint32_t vtype)
{
    Primitive primitive(vtype);
    // The type word carries its index 0x12 in the top byte, like the words Primitive writes, and
    // it and dirty bit 0 are set before Select is called.
    Core::m_BD400800[0x12] = 0x12000000 | vtype;
    dirty_state_array.set(0);
    VertexDecoder* decoder = VertexDecoder::Select();
    uint64_t decoded = 0;
    for (auto _ : state) {
        // Both addresses are set again on every iteration so that each pass starts from the same
        // vertices and indices.
        Core::m_BD400118 = vertexAddress;
        Core::m_BD40011C = indexAddress;
        decoded += decoder->Decode(count);
    }
    state.SetItemsProcessed(int64_t(decoded));
}

void plain(benchmark::State& state, uint32_t vtype)
{
    Primitive primitive(vtype);
    std::vector<reference::Vertex> out(count);
    std::vector<uint16_t> indices;
    uint64_t decoded = 0;
    for (auto _ : state) {
        // decode gets a writable pointer, so each pass hands it a fresh copy of the indices.
        indices = primitive.indices;
        decoded += reference::decode(vtype, primitive.inputs, primitive.memory.at(vertexAddress), indices.data(), count,
                                     out.data());
        // Keeps the writes into out from being optimised away.
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(decoded));
}

} // namespace

BENCHMARK_CAPTURE(generated, sprite, sprite);
BENCHMARK_CAPTURE(plain, sprite, sprite);
BENCHMARK_CAPTURE(generated, floats, floats);
BENCHMARK_CAPTURE(plain, floats, floats);
BENCHMARK_CAPTURE(generated, skinned, skinned);
BENCHMARK_CAPTURE(plain, skinned, skinned);
BENCHMARK_CAPTURE(generated, morphed, morphed);
BENCHMARK_CAPTURE(plain, morphed, morphed);
