// The generated vertex decoders against the reference decoder, the vertex layout, Decode's memory reads and the
// decoder cache.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lle.ge.Core.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.VertexDecoder.h"
#include "lle.ge.State.h"
#include "lle.ge.h"
#include "fake_jni_host.h"
#include "memory_image.h"
#include "run_list.h"
#include "temvo.log.h"
#include "vertex_decoder_reference.h"

using namespace lle::ge;

namespace {

// VTYPE fields.
constexpr uint32_t tt(uint32_t f) { return f; }
// Each helper shifts its field to the bit where reference::Type reads it back. For example, ct(7)
// gives 7 << 2 = 0x1C, and Type(0x1C).ct is 7.
constexpr uint32_t ct(uint32_t f) { return f << 2; }
constexpr uint32_t nt(uint32_t f) { return f << 5; }
constexpr uint32_t vt(uint32_t f) { return f << 7; }
constexpr uint32_t wt(uint32_t f) { return f << 9; }
constexpr uint32_t it(uint32_t f) { return f << 11; }
// Weight and morph counts are taken as 1 to 8 and stored as count - 1 in three bits, so wc(1)
// encodes 0 and wc(8) encodes 7.
constexpr uint32_t wc(uint32_t count) { return (count - 1) << 14; }
constexpr uint32_t mc(uint32_t count) { return (count - 1) << 18; }
// Bit 23 is the tm field of reference::Type. With it set, positions and texture coordinates are
// decoded unscaled.
constexpr uint32_t through = 1u << 23;

// Floats are compared through their bits, so 0 and -0 differ, as do values that compare equal but
// are stored differently.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// The ambient colour is reached as four floats here. Decoding copies it into the colour when the
// vertex type has no colour of its own.
float* materialAmbient() { return reinterpret_cast<float*>(&lighting.materialAmbient); }

// Both NaN, or the same bits.
::testing::AssertionResult sameFloat(float expected, float actual)
{
    // Exact bit equality passes, and so does any pair of NaNs whatever their payload bits.
    // Everything else fails with both values shown in hex.
    if (bits(expected) == bits(actual) || (std::isnan(expected) && std::isnan(actual)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hex << "expected " << expected << " (0x" << bits(expected)
                                         << "), got " << actual << " (0x" << bits(actual) << ")";
}

// Vertex v of the decoded arrays.
reference::Vertex decodedVertex(unsigned v)
{
    // Gathers vertex v from the global decoded arrays in the shape of reference::Vertex: colour
    // from plane 0, normal from plane 2 and position from plane 3, the planes the tests read after
    // Decode.
    reference::Vertex x;
    std::copy_n(decoded_weights[v], 8, x.weights);
    std::copy_n(decoded_textures[v], 2, x.texture);
    std::copy_n(decoded_colors[0][v], 4, x.color);
    std::copy_n(decoded_normals[2][v], 4, x.normal);
    std::copy_n(decoded_positions[3][v], 4, x.position);
    return x;
}

// The inverse of decodedVertex. It seeds the global arrays with the same contents the reference
// decode starts from, so lanes the decoder leaves alone compare equal.
void setDecodedVertex(unsigned v, const reference::Vertex& x)
{
    std::copy_n(x.weights, 8, decoded_weights[v]);
    std::copy_n(x.texture, 2, decoded_textures[v]);
    std::copy_n(x.color, 4, decoded_colors[0][v]);
    std::copy_n(x.normal, 4, decoded_normals[2][v]);
    std::copy_n(x.position, 4, decoded_positions[3][v]);
}

// Compares every lane with sameFloat and labels each failure with the caller's text, the field
// name and the lane.
void expectSameVertex(const reference::Vertex& expected, const reference::Vertex& actual, const char* what)
{
    const auto lanes = [&](const float* e, const float* a, unsigned n, const char* field) {
        for (unsigned l = 0; l < n; ++l)
            EXPECT_TRUE(sameFloat(e[l], a[l])) << what << ' ' << field << '[' << l << ']';
    };
    lanes(expected.weights, actual.weights, 8, "weights");
    lanes(expected.texture, actual.texture, 2, "texture");
    lanes(expected.color, actual.color, 4, "color");
    lanes(expected.normal, actual.normal, 4, "normal");
    lanes(expected.position, actual.position, 4, "position");
}

// Emulated memory with two inaccessible pages: data placed against them faults on any read beyond its range.
class VertexDecoding : public ::testing::Test {
protected:
    // Emulated addresses whose first page is made inaccessible. Data placed to end just before a
    // guard, or to start at guard + page, faults on any read that strays past its range.
    static constexpr uint32_t vertexGuard = 0x08800000, indexGuard = 0x09000000, page = 4096;

    void SetUp() override
    {
        // The guard pages are protected in the host mapping of the image, and the test fails at
        // once if that is refused.
        ASSERT_EQ(mprotect(memory.at(vertexGuard), page, PROT_NONE), 0);
        ASSERT_EQ(mprotect(memory.at(indexGuard), page, PROT_NONE), 0);
        // Both addresses start at zero so nothing set by an earlier test carries over.
        Core::m_BD400118 = Core::m_BD40011C = 0;
    }
    void TearDown() override
    {
        // Read and write access is restored so later tests and the image itself can use these
        // pages again.
        mprotect(memory.at(vertexGuard), page, PROT_READ | PROT_WRITE);
        mprotect(memory.at(indexGuard), page, PROT_READ | PROT_WRITE);
    }

    static VertexDecoder* select(uint32_t vtype)
    {
        // Stores the type as a VTYPE command word (0x12 in the top byte) and sets dirty bit 0.
        // Without that bit, Select keeps its current decoder, as
        // SelectLooksUpOnlyAfterAVertexTypeChange shows.
        Core::m_BD400800[0x12] = 0x12000000 | vtype;
        dirty_state_array.set(0);
        return VertexDecoder::Select();
    }
    static void setMorphWeights(std::initializer_list<float> weights)
    {
        unsigned j = 0;
        // Weight j becomes the word of register 0x2C + j: the command number in the top byte and
        // the float's upper 24 bits below it. The reference shifts the word left by 8 to recover
        // the weight, so 0.25f (0x3E800000) travels as 0x3E8000 and comes back exact.
        for (float w : weights)
            Core::m_BD400800[0x2C + j] = (0x2Cu + j) << 24 | bits(w) >> 8, ++j;
    }
    void writeBytes(uint32_t address, const std::vector<uint8_t>& bytes)
    {
        std::memcpy(memory.at(address), bytes.data(), bytes.size());
    }
    void writeIndices(uint32_t address, unsigned indexFormat, const std::vector<uint16_t>& raw)
    {
        // Format 2 writes 16-bit indices. Any other format writes one byte per entry, keeping only
        // the low 8 bits of the raw value.
        for (uint32_t i = 0; i < raw.size(); ++i)
            if (indexFormat == 2)
                memory.write16(address + 2 * i, raw[i]);
            else
                *memory.at(address + i) = uint8_t(raw[i]);
    }
    // Decodes one primitive whose vertices end right at the guard page; returns n.
    uint64_t decodeAtGuard(uint32_t vtype, const std::vector<uint8_t>& vertexBytes, unsigned count)
    {
        VertexDecoder* decoder = select(vtype);
        // The vertices end exactly at the guard page, so a read of even one byte past the last
        // vertex faults.
        Core::m_BD400118 = vertexGuard - uint32_t(vertexBytes.size());
        writeBytes(Core::m_BD400118, vertexBytes);
        return decoder->Decode(count);
    }

    MemoryImage memory;
};

// ---------------------------------------------------------------------------------------------------------------
// Layout

TEST(VertexLayout, SizesAndOffsets)
{
    struct Case {
        uint32_t vtype;
        uint32_t size;
        // Offsets are keyed as target * 5 + attribute, in the W, T, C, N, P order of
        // builder.offsets.
        std::vector<std::pair<unsigned, int32_t>> offsets;  // (target * 5 + attribute, offset)
    };
    enum { W, T, C, N, P };
    // First case: texture 2 x 2 = 4 bytes at 0, colour 4 at 4, position 12 at 8, so size 20.
    // Second case: 5-6-5 colour at 0, 8-bit normal at 2 and position at 5, so size 8 after
    // rounding to 2-byte alignment. Third case: byte weights and positions of two targets pack
    // with no padding, giving 10.
    const Case cases[] = {
        {tt(2) | ct(7) | vt(3), 20, {{T, 0}, {C, 4}, {P, 8}}},
        {ct(4) | nt(1) | vt(1), 8, {{C, 0}, {N, 2}, {P, 5}}},
        {mc(2) | wt(1) | wc(2) | vt(1), 10, {{W, 0}, {P, 2}, {5 + W, 5}, {5 + P, 7}}},
        {wt(2) | wc(3) | vt(3), 20, {{W, 0}, {P, 8}}},
        {0, 0, {}},
        {ct(1) | vt(1), 3, {{P, 0}}},  // reserved colours take no space
        {ct(3) | vt(1), 3, {{P, 0}}},
        {vt(1), 3, {{P, 0}}},
        {ct(7) | vt(1), 8, {{C, 0}, {P, 4}}},
        // A morph target starts unaligned unless its first attribute needs the alignment.
        {mc(2) | tt(1) | nt(2) | vt(1), 24, {{T, 0}, {N, 2}, {P, 8}, {5 + T, 11}, {5 + N, 14}, {5 + P, 20}}},
    };
    for (const Case& c : cases) {
        VertexDecoder decoder(c.vtype);
        EXPECT_EQ(decoder.vertexSize, c.size) << std::hex << c.vtype;
        for (auto [slot, offset] : c.offsets)
            EXPECT_EQ(decoder.builder.offsets[slot / 5][slot % 5], offset) << std::hex << c.vtype << " slot " << slot;
    }
}

TEST(VertexLayout, AgreesWithReferenceForEveryFieldCombination)
{
    // Keys 0 to 0x1FFF cover every value of tt, ct, nt, vt, wt and the index format.
    for (uint32_t key = 0; key <= 0x1FFF; ++key) {
        // The morph field takes the low two key bits and the weight field the colour bits. For
        // example, key 0x1D gives 2 targets and 8 weights.
        const uint32_t vtype = key | (key & 3) << 18 | (key >> 2 & 7) << 14;  // vary morph and weight counts too
        const reference::Layout layout{reference::Type(vtype)};
        VertexDecoder decoder(vtype & VertexDecoder::keyMask);
        ASSERT_EQ(decoder.vertexSize, layout.size) << std::hex << vtype;
        const reference::Type t(vtype);
        // The weight slot is checked only when the type has weights. Without them nothing is read
        // from that offset.
        for (unsigned j = 0; j <= t.mc; ++j)
            for (unsigned k = t.wt ? 0 : 1; k < 5; ++k)
                ASSERT_EQ(decoder.builder.offsets[j][k], int32_t(layout.offset[j][k])) << std::hex << vtype;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Generated code against the reference

// Random vertex types, data, morph weights, bones and index lists, decoded through Decode from a memory image
// whose vertex and index ranges border inaccessible pages.
class RandomDecoding : public VertexDecoding {
protected:
    // A fixed seed makes every run draw the same types and data, so a failure reproduces.
    std::mt19937 random{20240611};

    // Draws uniformly from 0 to n - 1, so n must be at least 1.
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); }
    float value(float range) { return std::uniform_real_distribution<float>(-range, range)(random); }

    // Every field at random, plus ignored bits; half of the types indexed.
    uint32_t randomVtype()
    {
        // Counts span 1 to 8. The index format is only ever 1 or 2 when set, and format 3 is
        // tested on its own as undefined.
        uint32_t v = tt(pick(4)) | ct(pick(8)) | nt(pick(4)) | vt(pick(4)) | wt(pick(4)) | wc(1 + pick(8)) |
                     mc(1 + pick(8)) | (pick(2) ? through : 0) | (pick(2) ? it(1 + pick(2)) : 0);
        // Bits 13, 17, 21 and 22 belong to no field. Setting them must not change the decoder
        // chosen.
        for (uint32_t ignored : {13, 17, 21, 22})
            v |= pick(2) << ignored;
        return v;
    }

    // Float attributes get finite values (occasionally zero, negative zero or denormal), the rest random bytes.
    std::vector<uint8_t> randomVertices(const reference::Type& t, const reference::Layout& layout, unsigned count)
    {
        // Every byte starts random, so integer attributes, colours and padding get arbitrary
        // values. Float attributes are then overwritten with finite values.
        std::vector<uint8_t> bytes(size_t(count) * layout.size);
        for (uint8_t& b : bytes)
            b = uint8_t(pick(256));
        // Colour never has a float format, so its entry is 0 and skipped.
        const unsigned formats[5] = {t.wt, t.tt, 0, t.nt, t.vt};
        const unsigned elements[5] = {t.wc + 1u, 2, 0, 3, 3};
        for (unsigned v = 0; v < count; ++v)
            for (unsigned j = 0; j <= t.mc; ++j)
                for (unsigned k = 0; k < 5; ++k) {
                    if (formats[k] != 3)
                        continue;
                    for (unsigned e = 0; e < elements[k]; ++e) {
                        // Zero, negative zero, a denormal (1e-40 lies below the smallest normal
                        // float) and one, each drawn about once in 16 elements.
                        const float specials[] = {0.0f, -0.0f, 1e-40f, 1.0f};
                        const float f = pick(16) == 0 ? specials[pick(4)] : value(300.0f);
                        // Element e of attribute k in target j of vertex v, placed by the
                        // reference layout.
                        std::memcpy(&bytes[size_t(v) * layout.size + layout.offset[j][k] + 4 * e], &f, 4);
                    }
                }
        return bytes;
    }

    reference::Inputs randomInputs()
    {
        reference::Inputs in{};
        for (unsigned j = 0; j < 8; ++j) {
            // Weights as GE floats (24-bit parameters), negative ones included.
            const uint32_t parameter = bits(value(1.5f)) >> 8;
            Core::m_BD400800[0x2C + j] = (0x2Cu + j) << 24 | parameter;
            // The reference gets the same command word and shifts it back, so both decoders see
            // identical weights.
            in.morphWords[j] = Core::m_BD400800[0x2C + j];
        }
        for (unsigned l = 0; l < 4; ++l)
            in.ambient[l] = materialAmbient()[l] = value(1.0f);
        for (unsigned b = 0; b < 8; ++b) {
            // Bone b occupies 12 floats from 12 * b. The reference row r takes m[r], m[3 + r], m[6
            // + r] and m[9 + r], which is how Decode is expected to build bones_rows.
            float* m = &Core::m_BD400C00[12 * b];
            for (unsigned f = 0; f < 12; ++f)
                m[f] = value(2.0f);
            for (unsigned r = 0; r < 3; ++r)
                for (unsigned c = 0; c < 4; ++c)
                    in.boneRows[b][r][c] = m[3 * c + r];
            // Dirty bit 3 + b makes Decode refresh bone b's rows from the new matrix.
            dirty_state_array.set(3 + b);
        }
        return in;
    }

    // Decodes one random primitive and compares every decoded vertex and the index list with the reference.
    void check(uint32_t vtype, unsigned count, unsigned rawRange, bool atEnd)
    {
        const reference::Type t(vtype);
        const reference::Layout layout(t);
        const bool indexed = t.it != 0;
        const reference::Inputs in = randomInputs();

        std::vector<uint16_t> raw(count);
        // Without indices, raw vertices 0 to count - 1 are read.
        unsigned lo = 0, hi = count - 1;
        if (indexed) {
            // An 8-bit list reaches 256 raw vertices and a 16-bit list 65536. The base keeps base
            // + rawRange - 1 in range: with 256 and 24 it lies in 0 to 232.
            const unsigned indices = t.it == 1 ? 256 : 65536;
            rawRange = std::min(rawRange, indices);
            const unsigned base = pick(indices + 1 - rawRange);
            // lo and hi start inverted and close in on the smallest and largest raw index drawn.
            lo = 65535, hi = 0;
            for (uint16_t& r : raw) {
                r = uint16_t(base + pick(rawRange));
                lo = std::min<unsigned>(lo, r), hi = std::max<unsigned>(hi, r);
            }
        }
        // Only raw vertices lo to hi get bytes. Placed against a guard, the window makes any read
        // outside it fault on that side.
        const std::vector<uint8_t> window = randomVertices(t, layout, hi + 1 - lo);
        // The window starts right after one guard page or ends right before the other.
        const uint32_t windowAddress = atEnd ? vertexGuard - uint32_t(window.size()) : vertexGuard + page;
        writeBytes(windowAddress, window);
        // The address of raw vertex 0 may lie below the window. With lo = 3 and size 4 at guard +
        // page, it falls 12 bytes into the guard page.
        const uint32_t vadr = windowAddress - lo * layout.size;
        const uint32_t indexBytes = t.it == 2 ? 2 * count : count;
        const uint32_t iadr = atEnd ? indexGuard - indexBytes : indexGuard + page;
        writeIndices(iadr, t.it, raw);

        // What the decoder leaves untouched must stay as it was: both start from the same contents.
        std::vector<reference::Vertex> expected(count);
        for (unsigned v = 0; v < count; ++v) {
            // Walks every float of the Vertex from the first weight to the end of the position.
            for (float* f = &expected[v].weights[0]; f < &expected[v].position[4]; ++f)
                *f = value(9.0f);
            setDecodedVertex(v, expected[v]);
        }
        std::vector<uint16_t> expectedIndices = raw;
        // The reference gets a pointer to raw vertex 0, built the same way as vadr. It rewrites
        // expectedIndices into vertex numbers.
        const uint32_t n = reference::decode(vtype, in, window.data() - size_t(lo) * layout.size,
                                             expectedIndices.data(), count, expected.data());

        VertexDecoder* decoder = select(vtype);
        Core::m_BD400118 = vadr;
        Core::m_BD40011C = iadr;
        // The generated decoder must return the same vertex count as the reference.
        ASSERT_EQ(decoder->Decode(count), n) << std::hex << vtype;
        // A plain list advances the vertex address past count vertices and keeps the index
        // address. An indexed list advances the index address past the list and keeps the vertex
        // address.
        EXPECT_EQ(Core::m_BD400118, indexed ? vadr : vadr + count * layout.size);
        EXPECT_EQ(Core::m_BD40011C, indexed ? iadr + indexBytes : iadr);
        for (unsigned i = 0; i < count; ++i)
            ASSERT_EQ(indexed_vertices[i], indexed ? expectedIndices[i] : i) << "entry " << i;
        char what[64];
        for (unsigned v = 0; v < n; ++v) {
            std::snprintf(what, sizeof what, "vtype %06X vertex %u", vtype, v);
            expectSameVertex(expected[v], decodedVertex(v), what);
            // Stops at the first vertex that differs, so one bad type does not flood the output.
            if (HasFailure())
                return;
        }
    }
};

TEST_F(RandomDecoding, AgreesBitForBitWithReference)
{
    // 3000 random primitives, stopping once anything fails. Odd rounds place the data at the end
    // of its range.
    for (unsigned round = 0; round < 3000 && !HasFailure(); ++round) {
        const uint32_t vtype = randomVtype();
        // Mostly 1 to 40 vertices, and one time in eight up to 3000.
        const unsigned count = pick(8) == 0 ? 1 + pick(3000) : 1 + pick(40);
        check(vtype, count, 1 + pick(count + 8), round & 1);
    }
}

// Every format of every attribute, alone and together, with and without through mode, morphing and indices.
TEST_F(RandomDecoding, EveryFormatCombination)
{
    // 4 * 8 * 4 * 4 * 4 = 2048 combinations of the texture, colour, normal, position and weight
    // formats, unpacked from f. Counts, through mode and indexing are drawn at random.
    for (uint32_t f = 0; f < 4 * 8 * 4 * 4 * 4 && !HasFailure(); ++f) {
        const uint32_t vtype = tt(f & 3) | ct(f >> 2 & 7) | nt(f >> 5 & 3) | vt(f >> 7 & 3) | wt(f >> 9 & 3) |
                               wc(1 + pick(8)) | mc(1 + pick(3)) | (pick(2) ? through : 0) | it(pick(3));
        check(vtype, 1 + pick(20), 24, pick(2));
    }
}

// Every morph-target count with every weight count, skinned, with normals.
TEST_F(RandomDecoding, EveryMorphAndWeightCount)
{
    // 8 * 8 * 3 = 192 primitives. Every attribute shares one size per run, colour formats 5 to 7
    // follow it, and format 3 goes unindexed because 3 % 3 is 0.
    for (uint32_t morphs = 1; morphs <= 8; ++morphs)
        for (uint32_t weights = 1; weights <= 8; ++weights)
            for (uint32_t format = 1; format <= 3; ++format)
                check(mc(morphs) | wc(weights) | wt(format) | tt(format) | ct(4 + format) | nt(format) | vt(format) |
                          it(format % 3),
                      1 + pick(30), 16, pick(2));
}

// ---------------------------------------------------------------------------------------------------------------
// Values worth knowing by heart

TEST_F(VertexDecoding, IntegerFormats)
{
    struct Case {
        const char* what;
        uint32_t vtype;
        std::vector<uint8_t> bytes;
        float* (*lanes)();
        std::vector<float> expected;
    };
    // Each accessor points at lanes of vertex 0 in the array its case checks.
    static const auto position = [] { return decoded_positions[3][0]; };
    static const auto texture = [] { return decoded_textures[0]; };
    static const auto weights = [] { return decoded_weights[0]; };
    // Scaled 8-bit values divide by 128, so 0x7F is 0.9921875 and 0x80 is -1. Through mode keeps
    // integers, with z unsigned, so 0x80 reads 128 and 0xFFFF reads 65535 while x and y read -1.
    const Case cases[] = {
        {"8-bit position", vt(1), {0x7F, 0x80, 0x7F}, position, {0.9921875f, -1.0f, 0.9921875f, 1.0f}},
        {"8-bit position, through", vt(1) | through, {0x7F, 0x80, 0x80}, position, {127, -128, 128, 1}},
        {"16-bit position, through", vt(2) | through, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, position,
         {-1, -1, 65535, 1}},
        {"16-bit position", vt(2), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, position,
         {-1.0f / 32768, -1.0f / 32768, -1.0f / 32768, 1}},
        {"8-bit texture", tt(1), {0xFF, 0x80}, texture, {1.9921875f, 1.0f}},
        {"8-bit texture, through", tt(1) | through, {0xFF, 0x80}, texture, {255, 128}},
        {"16-bit texture, through", tt(2) | through, {0xFF, 0xFF, 0x00, 0x80}, texture, {65535, 32768}},
        {"8-bit weights", wt(1) | wc(3) | vt(3), {128, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, weights,
         {1.0f, 1.9921875f, 0.0f, 0.0f}},
        {"16-bit weights", wt(2) | wc(3) | vt(3),
         {0x00, 0x80, 0xFF, 0xFF, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         weights, {1.0f, 65535.0f / 32768, 1.0f / 32768, 0.0f}},
    };
    for (const Case& c : cases) {
        // Each case is one vertex ending at the guard page, so these byte counts are also the
        // exact vertex sizes.
        ASSERT_EQ(decodeAtGuard(c.vtype, c.bytes, 1), 1u) << c.what;
        for (size_t l = 0; l < c.expected.size(); ++l)
            EXPECT_TRUE(sameFloat(c.expected[l], c.lanes()[l])) << c.what << " lane " << l;
    }
}

TEST_F(VertexDecoding, Colors)
{
    struct Case {
        const char* what;
        uint32_t format;
        uint32_t value;
        uint32_t expected[4];
    };
    // The expected values are float bit patterns, compared exactly.
    const Case cases[] = {
        {"8-8-8-8", 7, 0xFF804000, {0, 0x3E808080, 0x3F008080, 0x3F7FFFFF}},
        {"8-8-8-8 white", 7, 0xFFFFFFFF, {0x3F7FFFFF, 0x3F7FFFFF, 0x3F7FFFFF, 0x3F7FFFFF}},
        {"5-6-5 full", 4, 0xFFFF, {0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000}},
        {"5-6-5 black has alpha 1", 4, 0x0000, {0, 0, 0, 0x3F800000}},
        {"5-5-5-1 alpha set", 5, 0x8000, {0, 0, 0, 0x3F800000}},
        {"5-5-5-1 alpha clear", 5, 0x7FFF, {0x3F800000, 0x3F800000, 0x3F800000, 0}},
        {"4-4-4-4", 6, 0xF0F0, {0, 0x3F7FFFFF, 0, 0x3F7FFFFF}},
    };
    for (const Case& c : cases) {
        // A 4-byte colour and a float position at 4 make 16 bytes. The 16-bit formats also put the
        // position at 4 by alignment, so only the first two bytes of the value count.
        std::vector<uint8_t> bytes(16);  // colour, then the position at 4
        std::memcpy(bytes.data(), &c.value, 4);
        ASSERT_EQ(decodeAtGuard(ct(c.format) | vt(3), bytes, 1), 1u);
        for (unsigned l = 0; l < 4; ++l)
            EXPECT_EQ(bits(decoded_colors[0][0][l]), c.expected[l]) << c.what << " lane " << l;
    }
}

TEST_F(VertexDecoding, MaterialAmbientWithoutVertexColor)
{
    const float ambient[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::copy_n(ambient, 4, materialAmbient());
    // Two morph targets with no colour still give the plain ambient colour, not a blend of it.
    setMorphWeights({0.25f, 0.5f});
    // Two targets of an 8-bit position make 6 bytes.
    ASSERT_EQ(decodeAtGuard(mc(2) | vt(1), {1, 2, 3, 4, 5, 6}, 1), 1u);
    for (unsigned l = 0; l < 4; ++l)
        EXPECT_EQ(decoded_colors[0][0][l], ambient[l]);
}

TEST_F(VertexDecoding, TwoMorphTargetsBlendEveryAttribute)
{
    // 0.25 and 0.75 survive the cut to 24 bits exactly, so the blends below are exact.
    setMorphWeights({0.25f, 0.75f});
    // Per target: weight, u, v, position x, y, z (all floats, 24 bytes).
    const float target[2][6] = {{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}, {0.5f, -8.0f, 16.0f, 0.125f, -64.0f, 3.0f}};
    std::vector<uint8_t> bytes(sizeof target);
    std::memcpy(bytes.data(), target, sizeof target);
    for (unsigned b = 0; b < 8; ++b)
        dirty_state_array.set(3 + b), std::fill_n(&Core::m_BD400C00[12 * b], 12, 0.0f);
    // Indices 0, 4 and 8 are m[3c + r] with r = c, the diagonal, so bone 0 is the identity.
    Core::m_BD400C00[0] = Core::m_BD400C00[4] = Core::m_BD400C00[8] = 1.0f;  // bone 0: identity
    ASSERT_EQ(decodeAtGuard(mc(2) | wt(3) | wc(1) | tt(3) | vt(3), bytes, 1), 1u);
    // For example, the weight blends to 0.25 * 1 + 0.75 * 0.5 = 0.625. With one bone, the skinned
    // position is the blended position times 0.625.
    const auto blended = [&](unsigned k) { return 0.25f * target[0][k] + 0.75f * target[1][k]; };
    EXPECT_EQ(decoded_weights[0][0], blended(0));
    EXPECT_EQ(decoded_textures[0][0], blended(1));
    EXPECT_EQ(decoded_textures[0][1], blended(2));
    // Skinned by the identity with the blended weight.
    for (unsigned l = 0; l < 3; ++l)
        EXPECT_EQ(decoded_positions[3][0][l], blended(3 + l) * blended(0)) << l;
}

TEST_F(VertexDecoding, ThreeWeightsLeaveTheSecondGroupAlone)
{
    // Weights 4 to 7 are preset so the test can see whether the decoder writes them.
    std::fill_n(decoded_weights[0], 8, 7.0f);
    // Three 8-bit weights then a 3-byte position: 128/128, 64/128 and 32/128 give 1, 0.5 and 0.25.
    ASSERT_EQ(decodeAtGuard(wt(1) | wc(3) | vt(1), {128, 64, 32, 0, 0, 0}, 1), 1u);
    EXPECT_EQ(decoded_weights[0][2], 0.25f);
    // The unused fourth weight of the first group becomes +0, while the second group is never
    // written.
    EXPECT_EQ(bits(decoded_weights[0][3]), 0u);
    for (unsigned l = 4; l < 8; ++l)
        EXPECT_EQ(decoded_weights[0][l], 7.0f);
}

TEST_F(VertexDecoding, SkinningByIdentityKeepsThePositionAndClearsW)
{
    for (unsigned b = 0; b < 8; ++b)
        dirty_state_array.set(3 + b), std::fill_n(&Core::m_BD400C00[12 * b], 12, 0.0f);
    // The diagonal of bone 0, as in the morph test. The position's fourth float is never read,
    // since only 12 bytes are copied.
    Core::m_BD400C00[0] = Core::m_BD400C00[4] = Core::m_BD400C00[8] = 1.0f;
    const float vertex[4] = {1.0f, 3.5f, -2.25f, 8.0f};
    std::vector<uint8_t> bytes(16);
    const float weight = 1.0f;
    std::memcpy(bytes.data(), &weight, 4), std::memcpy(bytes.data() + 4, vertex, 12);
    ASSERT_EQ(decodeAtGuard(wt(3) | wc(1) | vt(3), bytes, 1), 1u);
    EXPECT_EQ(decoded_positions[3][0][0], 1.0f);
    EXPECT_EQ(decoded_positions[3][0][1], 3.5f);
    EXPECT_EQ(decoded_positions[3][0][2], -2.25f);
    // Skinning sets the fourth component to +0 rather than keeping 1.
    EXPECT_EQ(bits(decoded_positions[3][0][3]), 0u);
}

TEST_F(VertexDecoding, UntouchedAttributesAndZeroNormal)
{
    // Attributes the type lacks are preset to 5 so any write to them shows.
    std::fill_n(decoded_textures[0], 2, 5.0f);
    std::fill_n(decoded_weights[0], 8, 5.0f);
    std::fill_n(decoded_normals[2][0], 4, 5.0f);
    std::fill_n(decoded_positions[3][0], 4, 5.0f);
    // A colour-only type: 4 bytes per vertex.
    ASSERT_EQ(decodeAtGuard(ct(7), {1, 2, 3, 4}, 1), 1u);
    for (unsigned l = 0; l < 8; ++l)
        EXPECT_EQ(decoded_weights[0][l], 5.0f);
    EXPECT_EQ(decoded_textures[0][0], 5.0f);
    EXPECT_EQ(decoded_positions[3][0][3], 5.0f);
    // The normal is zeroed even though the type has none, while weights, texture and position keep
    // their contents.
    for (unsigned l = 0; l < 4; ++l)
        EXPECT_EQ(bits(decoded_normals[2][0][l]), 0u);
}

// ---------------------------------------------------------------------------------------------------------------
// Decode: index lists, memory ranges and addresses

TEST_F(VertexDecoding, WithoutIndicesReadsCountVerticesAndAdvancesTheVertexAddress)
{
    // 16-bit texture, 8-8-8-8 colour, float position: 20 bytes.
    std::fill_n(indexed_vertices, 3, 0xEEEE);
    // An arbitrary index address that a plain list must leave alone.
    Core::m_BD40011C = 0x1000;
    // 3 vertices of 20 bytes, so afterwards the vertex address reaches the guard exactly.
    ASSERT_EQ(decodeAtGuard(tt(2) | ct(7) | vt(3), std::vector<uint8_t>(60), 3), 3u);
    EXPECT_EQ(Core::m_BD400118, vertexGuard);
    EXPECT_EQ(Core::m_BD40011C, 0x1000u);
    for (uint16_t i = 0; i < 3; ++i)
        EXPECT_EQ(indexed_vertices[i], i);
}

TEST_F(VertexDecoding, IndexedReadsOnlyTheWindowOfIndexedVertices)
{
    struct Case {
        uint32_t indexFormat;
        std::vector<uint16_t> raw;
        std::vector<uint16_t> numbers;
        std::vector<uint16_t> decodedRaw;  // raw vertex of each vertex number
    };
    // Vertex numbers follow first appearance: 7, 3, 9 become 0, 1, 2. The last case spans all
    // 65536 raw indices, so its window is 65536 * 4 bytes.
    const Case cases[] = {
        {1, {7, 3, 7, 9}, {0, 1, 0, 2}, {7, 3, 9}},
        {2, {7, 3, 7, 9}, {0, 1, 0, 2}, {7, 3, 9}},
        {2, {100, 101, 102}, {0, 1, 2}, {100, 101, 102}},
        {1, {5, 5, 5}, {0, 0, 0}, {5}},
        {2, {65535, 0, 65535}, {0, 1, 0}, {65535, 0}},
    };
    const uint32_t size = 4;
    for (const Case& c : cases) {
        for (bool atEnd : {false, true}) {
            // 16-bit texture coordinates, 4 bytes: vertex r holds u = r, so its origin shows.
            VertexDecoder* decoder = select(it(c.indexFormat) | tt(2) | through);
            ASSERT_EQ(decoder->vertexSize, size);
            const auto [lo, hi] = std::minmax_element(c.raw.begin(), c.raw.end());
            const uint32_t windowBytes = (*hi + 1 - *lo) * size;
            const uint32_t window = atEnd ? vertexGuard - windowBytes : vertexGuard + page;
            // Only the u of each window vertex is written. v keeps whatever the memory held.
            for (uint32_t r = *lo; r <= *hi; ++r)
                memory.write16(window + (r - *lo) * size, uint16_t(r));
            const uint32_t indexBytes = uint32_t(c.raw.size()) * c.indexFormat;
            const uint32_t iadr = atEnd ? indexGuard - indexBytes : indexGuard + page;
            writeIndices(iadr, c.indexFormat, c.raw);
            const uint32_t vadr = window - *lo * size;
            Core::m_BD400118 = vadr;
            Core::m_BD40011C = iadr;
            // Raw index 1234 appears in no case, so its remapper entry must survive Decode.
            indexed_vertices_remapper[1234] = 77;

            ASSERT_EQ(decoder->Decode(uint32_t(c.raw.size())), c.decodedRaw.size());
            EXPECT_EQ(Core::m_BD400118, vadr);
            EXPECT_EQ(Core::m_BD40011C, iadr + indexBytes);
            for (size_t i = 0; i < c.numbers.size(); ++i)
                EXPECT_EQ(indexed_vertices[i], c.numbers[i]) << i;
            for (size_t v = 0; v < c.decodedRaw.size(); ++v) {
                EXPECT_EQ(decoded_textures[v][0], float(c.decodedRaw[v])) << v;
                // The remapper maps each raw index used to the vertex number given to it.
                EXPECT_EQ(indexed_vertices_remapper[c.decodedRaw[v]], int32_t(v));
            }
            EXPECT_EQ(indexed_vertices_remapper[1234], 77);  // other raw indices keep their entries
        }
    }
}

// Through the host callbacks, from unaligned addresses of a host that serves whole words: indices and vertices
// begin at the offset that the host returns.
TEST(CallbackDecoding, DataBeginsAtTheOffsetTheHostReturns)
{
    FakeJniHost host(false);
    host.readAtWordOffset = true;
    // Both addresses are deliberately unaligned, at offsets 1 and 3 into a word.
    constexpr uint32_t vertices = 0x08900001, indices = 0x08980003, size = 5;
    // Through mode, 8-bit texture coordinates and position: raw vertex r holds (r, 2r) and (r + 1, -r, 200 + r).
    for (uint32_t r = 0; r < 8; ++r) {
        // Through mode: x and y are signed, so uint8_t(-r) decodes as -r, and z is unsigned, so
        // 200 + r stays positive.
        const uint8_t bytes[size] = {uint8_t(r), uint8_t(2 * r), uint8_t(r + 1), uint8_t(-r), uint8_t(200 + r)};
        std::memcpy(host.memory.at(vertices + size * r), bytes, size);
    }
    // Raw indices 2 to 6 make a window of 5 vertices, decoded as 6, 2, 5 in order of first use.
    const uint8_t raw[] = {6, 2, 6, 5};
    std::memcpy(host.memory.at(indices), raw, sizeof raw);
    Core::m_BD400800[0x12] = 0x12000000 | it(1) | tt(1) | vt(1) | through;
    dirty_state_array.set(0);
    Core::m_BD400118 = vertices;
    Core::m_BD40011C = indices;

    ASSERT_EQ(VertexDecoder::Select()->Decode(4), 3u);
    const auto reads = host.callsTo("readByteBuffer");
    // Exactly two host reads: the index list, then the vertex window only.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].address, indices);
    EXPECT_EQ(reads[1].address, vertices + 2 * size);  // the window of raw vertices 2 to 6
    EXPECT_EQ(reads[1].length, 5 * size);
    const uint16_t numbers[] = {0, 1, 0, 2};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(indexed_vertices[i], numbers[i]) << i;
    const float r[] = {6, 2, 5};
    for (unsigned v = 0; v < 3; ++v) {
        EXPECT_EQ(decoded_textures[v][0], r[v]) << v;
        EXPECT_EQ(decoded_textures[v][1], 2 * r[v]) << v;
        EXPECT_EQ(decoded_positions[3][v][0], r[v] + 1) << v;
        EXPECT_EQ(decoded_positions[3][v][1], -r[v]) << v;
        EXPECT_EQ(decoded_positions[3][v][2], 200 + r[v]) << v;
    }
}

TEST_F(VertexDecoding, CountZeroReadsAndDecodesNothing)
{
    for (uint32_t indexFormat : {0, 1, 2}) {
        VertexDecoder* decoder = select(it(indexFormat) | vt(3));
        // Addresses inside the guard page: any read would fault.
        Core::m_BD400118 = vertexGuard;
        Core::m_BD40011C = indexGuard;
        // Preset so the test sees whether Decode resets it.
        decoder->vertexCount = 99;
        // With count 0 nothing may be read, even though both addresses point into guard pages.
        EXPECT_EQ(decoder->Decode(0), 0u);
        EXPECT_EQ(decoder->vertexCount, 0u);
        EXPECT_EQ(Core::m_BD400118, vertexGuard);
        EXPECT_EQ(Core::m_BD40011C, indexGuard);
    }
}

TEST_F(VertexDecoding, GeneratedCodeWithCountZeroWritesNothing)
{
    VertexDecoder* decoder = select(it(1) | ct(7) | vt(3) | wt(1) | wc(2));
    decoded_positions[3][0][0] = 3.0f;
    decoded_colors[0][0][0] = 3.0f;
    indexed_vertices[0] = 4;
    decoder->vertexCount = 99;
    // The generated code is called directly with a data pointer into the guard page. Count 0 must
    // read and write nothing, and the sentinels prove it.
    decoder->code(0, memory.at(vertexGuard), decoder);
    EXPECT_EQ(decoder->vertexCount, 0u);
    EXPECT_EQ(decoded_positions[3][0][0], 3.0f);
    EXPECT_EQ(decoded_colors[0][0][0], 3.0f);
    EXPECT_EQ(indexed_vertices[0], 4);
}

// Captures log lines while a test runs.
class LoggedDecoding : public VertexDecoding {
protected:
    void SetUp() override
    {
        VertexDecoding::SetUp();
        saved = temvo::log::instance;
        // The callback has no captures, so lines go to the function-local store below instead of
        // the fixture.
        capture.Log = [](const temvo::log::Category*, temvo::log::Level level, const char* text) {
            lines().push_back({level, text});
        };
        // Every log line goes to the capture until TearDown puts the saved interface back.
        temvo::log::instance = &capture;
        lines().clear();
    }
    void TearDown() override
    {
        temvo::log::instance = saved;
        VertexDecoding::TearDown();
    }
    static std::vector<std::pair<int, std::string>>& lines()
    {
        static std::vector<std::pair<int, std::string>> captured;
        return captured;
    }

    temvo::log::NullImplementation capture;
    temvo::log::Interface* saved = nullptr;
};

TEST_F(LoggedDecoding, UndefinedIndexFormatDecodesNothing)
{
    // Index format 3 is undefined. Both addresses point into guard pages, so a read would fault.
    VertexDecoder* decoder = select(it(3) | vt(3));
    Core::m_BD400118 = vertexGuard;
    Core::m_BD40011C = indexGuard;
    std::fill_n(indexed_vertices, 3, 0x1111);
    EXPECT_EQ(decoder->Decode(3), 0u);
    EXPECT_EQ(Core::m_BD400118, vertexGuard);
    EXPECT_EQ(Core::m_BD40011C, indexGuard);
    EXPECT_EQ(indexed_vertices[0], 0x1111);
    ASSERT_EQ(lines().size(), 1u);
    // One line at level 3.
    EXPECT_EQ(lines()[0].first, 3);
}

TEST_F(LoggedDecoding, VerticesOutsideMemoryAreSkipped)
{
    VertexDecoder* decoder = select(vt(3));
    // The first 12-byte vertex fits before the end of memory and the second does not. The whole
    // primitive is skipped and 0 returned.
    Core::m_BD400118 = NativeCallbacks::memoryEnd - 12;  // the second vertex would lie past the image
    EXPECT_EQ(decoder->Decode(2), 0u);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0].first, 3);

    decoder = select(it(2) | vt(3));
    Core::m_BD40011C = indexGuard - 2;
    memory.write16(indexGuard - 2, 0xFFFF);
    // 65535 * 12 bytes from this address lies well past the end.
    Core::m_BD400118 = NativeCallbacks::memoryEnd - 0x1000;  // index 65535 lies far beyond the image
    EXPECT_EQ(decoder->Decode(1), 0u);
    EXPECT_EQ(lines().size(), 2u);
}

TEST_F(LoggedDecoding, DebugTracesTheLastPrimitive)
{
    VertexDecoder* decoder = select(it(1) | tt(1) | vt(1) | through);
    // The index list 0, 1, 0 ends at the index guard.
    Core::m_BD40011C = indexGuard - 3;
    for (uint32_t i = 0; i < 3; ++i)
        *memory.at(indexGuard - 3 + i) = uint8_t(i == 1);  // 0, 1, 0
    // Two 5-byte vertices: 8-bit u, v, then a 3-byte position.
    Core::m_BD400118 = vertexGuard - 10;
    writeBytes(vertexGuard - 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    ASSERT_EQ(decoder->Decode(3), 2u);
    lines().clear();
    // Traces the last primitive decoded, here as a triangle list of 3 entries.
    decoder->Debug(3);
    ASSERT_EQ(lines().size(), 5u);  // header, type, one line per index-list entry
    EXPECT_EQ(lines()[0].second, "Debug: primitive=TRIANGLES, 2 vertices");
    EXPECT_EQ(lines()[1].second, "vtype: tm:[1]through mode, mc:[000]no vertex to blend, wc:[000]no weight, "
                                 "it:[01]8-bit integer, wt:[00]none, vt:[01]8-bit signed integer, nt:[00]none, "
                                 "ct:[000]none, tt:[01]8-bit unsigned integer");
    // Entry 1 is vertex 1, whose texture bytes are 6 and 7.
    EXPECT_EQ(lines()[3].second.substr(0, 29), "#1    : T(    6.00,    7.00),");
    // The header is logged at level 7.
    EXPECT_EQ(lines()[0].first, 7);
}

TEST_F(VertexDecoding, BoneRowsFollowTheirDirtyBits)
{
    VertexDecoder* decoder = select(vt(3));
    Core::m_BD400118 = vertexGuard - 12;
    // Bone 2 gets the values 1 to 12 in its 12 floats.
    for (unsigned f = 0; f < 12; ++f)
        Core::m_BD400C00[12 * 2 + f] = float(f + 1);
    dirty_state_array.set(3 + 2);
    decoder->Decode(1);
    // Decode clears the bit once it has rebuilt the rows.
    EXPECT_FALSE(dirty_state_array.test(3 + 2));
    // Row r = (m[r], m[3 + r], m[6 + r], m[9 + r]); row 3 stays zero.
    EXPECT_EQ(bones_rows[2][0][0], 1.0f);
    EXPECT_EQ(bones_rows[2][0][1], 4.0f);
    EXPECT_EQ(bones_rows[2][0][3], 10.0f);
    EXPECT_EQ(bones_rows[2][2][2], 9.0f);
    EXPECT_EQ(bones_rows[2][3][0], 0.0f);

    // Changed without its dirty bit, so Decode must keep the old rows.
    Core::m_BD400C00[12 * 2] = 100.0f;  // bit clear: kept
    Core::m_BD400118 = vertexGuard - 12;
    decoder->Decode(1);
    EXPECT_EQ(bones_rows[2][0][0], 1.0f);
    dirty_state_array.set(3 + 2);
    // Even a count of 0 refreshes rows whose bit is set.
    decoder->Decode(0);  // refreshed even when nothing is decoded
    EXPECT_EQ(bones_rows[2][0][0], 100.0f);
}

// ---------------------------------------------------------------------------------------------------------------
// Decoder objects and the cache

struct Counted {
    explicit Counted(int id) : id(id) {}
    // Each destruction is counted, so evictions and cache teardown show in Counted::destroyed.
    ~Counted() { ++destroyed; }
    int id;
    static inline int destroyed = 0;
};

TEST(LruCache, EvictsTheLeastRecentlyUsed)
{
    Counted::destroyed = 0;
    {
        // Capacity 64 entries.
        ext::lru_cache<unsigned, Counted> cache(64);
        cache.insert(0, std::make_unique<Counted>(0));  // A
        cache.insert(1, std::make_unique<Counted>(1));  // B
        // A lookup refreshes A, leaving B the least recently used.
        ASSERT_NE(cache.find(0), nullptr);              // A again
        for (unsigned k = 2; k < 64; ++k)
            cache.insert(k, std::make_unique<Counted>(int(k)));
        EXPECT_EQ(cache.size(), 64u);
        EXPECT_EQ(Counted::destroyed, 0);
        // The 65th insertion evicts exactly one entry and destroys its value.
        cache.insert(64, std::make_unique<Counted>(64));
        EXPECT_EQ(cache.size(), 64u);
        EXPECT_EQ(Counted::destroyed, 1);
        EXPECT_EQ(cache.find(1), nullptr);  // B went first
        ASSERT_NE(cache.find(0), nullptr);
        EXPECT_EQ(cache.find(0)->id, 0);
        EXPECT_EQ(cache.find(99), nullptr);
    }
    // 64 remaining plus the one evicted.
    EXPECT_EQ(Counted::destroyed, 65);  // the rest at destruction
}

// Whether the page of p is mapped.
bool mapped(const void* p)
{
    // Rounds down to the 4096-byte page holding p.
    void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(4095));
    // msync reports ENOMEM for an unmapped range. Any other outcome counts as mapped.
    return msync(page, 4096, MS_ASYNC) == 0 || errno != ENOMEM;
}

TEST_F(VertexDecoding, SelectLooksUpOnlyAfterAVertexTypeChange)
{
    VertexDecoder* a = select(vt(3) | ct(7));
    // The word changes without dirty bit 0, so Select returns the current decoder unchanged.
    Core::m_BD400800[0x12] = 0x12000000 | vt(1);  // no dirty bit: not looked at
    EXPECT_EQ(VertexDecoder::Select(), a);
    // Ignored bits change the word but not the key.
    EXPECT_EQ(select(vt(3) | ct(7) | 1u << 13 | 1u << 17 | 1u << 21 | 1u << 22), a);
    // A different colour format is a different key and gets its own decoder.
    EXPECT_NE(select(vt(3) | ct(6)), a);
    EXPECT_EQ(select(vt(3) | ct(7)), a);
    // The key is the type without the ignored bits or the command byte.
    EXPECT_EQ(a->key, uint64_t(vt(3) | ct(7)));
}

// A decoder that cannot be built (here: no address space left for its code) gives no decoder and a log line; the
// bounding-box test and the patch that needed it draw nothing and leave no flag set behind them, and once memory
// is back the type is built, rather than the previous type's decoder handed out. Runs in a child process (memory
// is the raw image), whose exit code tells the first check that failed.
[[noreturn]] void selectWithoutAddressSpace(MemoryImage& memory)
{
    // The cache is emptied so the wanted type has to be built and cannot simply be found.
    while (VertexDecoder::cache.size())  // nothing built by earlier tests
        VertexDecoder::cache.evict();
    static int buildFailures = 0;
    static temvo::log::NullImplementation counting;
    // Counts level-2 lines that report a failed build.
    counting.Log = [](const temvo::log::Category*, temvo::log::Level level, const char* text) {
        buildFailures += level == 2 && std::strstr(text, "cannot be built") != nullptr;
    };
    temvo::log::instance = &counting;
    temvo::log::ge.level = 2;
    Core core;
    core.Reset();
    Core::m_BD400800[0x12] = 0x12000000 | vt(3);
    // A decoder for another type is selected first, so there is one that could wrongly be handed
    // out.
    VertexDecoder::Select();
    const uint32_t wanted = vt(2) | ct(7) | tt(1);

    unsigned long pages = 0;
    // The first field of statm is the process size in pages.
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    // The address-space limit is set to the present size, taking 4096-byte pages, so no new
    // mapping for generated code succeeds.
    rlimit limit{pages * 4096, RLIM_INFINITY};
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(3);
    // VTYPE, BBOX of 3 vertices, BEZIER of 4 x 4 control points, END.
    runList(memory, core, 0x08400000, {0x12000000 | wanted, 0x07000003, 0x05000404, 0x0C000000});
    // One failed build each for the bounding-box test and the patch.
    if (buildFailures != 2)
        std::_Exit(4);
    // Exit 5 means one of the two left its flag set.
    if (bounding_box != 0 || patch != 0)
        std::_Exit(5);
    if ((Core::m_BD400304 & 2) == 0)
        std::_Exit(6);  // the list did not reach its END
    limit.rlim_cur = RLIM_INFINITY;
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(3);
    const VertexDecoder* decoder = VertexDecoder::Select();
    // Exit 0 only when the new type's decoder exists once the limit is lifted.
    std::_Exit(decoder && decoder->key == wanted ? 0 : 7);
}

TEST_F(VertexDecoding, AFailedBuildIsTriedAgainAtTheNextSelection)
{
    // The child process keeps the address-space limit and the emptied cache away from the parent
    // and from later tests.
    EXPECT_EXIT(selectWithoutAddressSpace(memory), ::testing::ExitedWithCode(0), "");
}

TEST_F(VertexDecoding, WithoutADecoderTheTypeIsLookedUpThoughItsBitIsClear)
{
    // With no current decoder, Select must look the type up although dirty bit 0 has just been
    // cleared.
    VertexDecoder::current = nullptr;
    Core::m_BD400800[0x12] = 0x12000000 | vt(3) | ct(7);
    dirty_state_array.testAndClear(0);
    const VertexDecoder* decoder = VertexDecoder::Select();
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->key, vt(3) | ct(7));
    EXPECT_EQ(VertexDecoder::Select(), decoder);
}

TEST_F(VertexDecoding, CacheKeepsSixtyFourDecodersAndReleasesTheCodeOfTheEvicted)
{
    // Fill the cache with types of its own (morph count 8, through mode): A first, then B, then A again.
    const auto type = [](uint32_t k) { return mc(8) | through | wc(1 + k % 8) | wt(1 + k / 8 % 3) | tt(k / 24 % 4); };
    VertexDecoder* a = select(type(0));
    // The code address of B is kept so its pages can be checked after eviction.
    const void* codeOfB = reinterpret_cast<const void*>(select(type(1))->code);
    // Reselecting A makes B the least recently selected.
    ASSERT_EQ(select(type(0)), a);
    for (uint32_t k = 2; k < 64; ++k)
        select(type(k));
    EXPECT_EQ(VertexDecoder::cache.size(), 64u);
    EXPECT_TRUE(mapped(codeOfB));
    select(type(64));  // evicts B, the least recently selected
    EXPECT_EQ(VertexDecoder::cache.size(), 64u);
    // The evicted decoder's code pages are unmapped, not just dropped from the cache.
    EXPECT_FALSE(mapped(codeOfB));
    // A survives the eviction and comes back as the same object.
    EXPECT_EQ(select(type(0)), a);
}

TEST_F(VertexDecoding, DumpBinaryWritesTheCodeToAFile)
{
    const auto saved = std::filesystem::current_path();
    // A directory of this run's own: test programs of other builds may run at the same time.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorrel-dump-XXXXXX").string();
    // mkdtemp replaces the X characters and creates the directory.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    // DumpBinary writes into the current directory, so it is switched to the private one for the
    // call and then restored.
    std::filesystem::current_path(dir);
    VertexDecoder* decoder = select(vt(3) | ct(7));
    decoder->builder.DumpBinary(decoder);
    std::filesystem::current_path(saved);

    char name[40];
    // The file is named after the key as 8 hex digits.
    std::snprintf(name, sizeof name, "decode_vertices-%08X.bin64", unsigned(decoder->key));
    std::ifstream file(dir / name, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
    // The file holds exactly the generated code, byte for byte.
    ASSERT_EQ(bytes.size(), decoder->builder.GetCodeSize());
    EXPECT_EQ(std::memcmp(bytes.data(), reinterpret_cast<const void*>(decoder->code), bytes.size()), 0);
    std::filesystem::remove_all(dir);
}

} // namespace
