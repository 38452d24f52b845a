// The generated decoding function: x86-64 with SSE2, every decision about the vertex type taken while generating.
#include <algorithm>
#include <cstddef>

#include "lle.ge.VertexArrays.h"
#include "lle.ge.VertexDecoder.h"
#include "lle.ge.State.h"
#include "lle.ge.h"

namespace lle::ge {

using namespace Xbyak::util;
using jitasm::Reg64;
using jitasm::Xmm;

namespace {

// Vectors of the constant table.
enum Constant { oneOver128, oneOver32768, one, masks565, scale565, masks5551, scale5551, masks4444, scale4444,
                masks8888, scale8888, unitW };

// Bytes per element of a number format (0 none, 1 8-bit, 2 16-bit, 3 float).
constexpr uint32_t elementSize(unsigned format) { return format == 3 ? 4 : format; }

uint32_t colorSize(unsigned ct) { return ct < 4 ? 0 : ct == 7 ? 4 : 2; }

} // namespace

VertexDecoder::FunctionBuilder::FunctionBuilder(const VertexDecoder& decoder)
    : function_cdecl({Xbyak::util::rbx}), decoder(decoder)
{
}

uint32_t VertexDecoder::FunctionBuilder::ComputeSizeAndOffsets()
{
    const VertexType t = decoder.type();
    uint32_t offset = 0;
    uint32_t largestAlignment = 1;
    // An absent attribute records the running offset and takes no space.
    const auto place = [&](int32_t& at, uint32_t alignment, uint32_t size) {
        if (size) {
            offset = (offset + alignment - 1) & ~(alignment - 1);
            largestAlignment = std::max(largestAlignment, alignment);
        }
        at = int32_t(offset);
        offset += size;
    };
    for (unsigned j = 0; j <= t.mc; ++j) {
        if (t.wt)
            place(offsets[j][weights], elementSize(t.wt), elementSize(t.wt) * (t.wc + 1u));
        place(offsets[j][texture], elementSize(t.tt), 2 * elementSize(t.tt));
        place(offsets[j][color], colorSize(t.ct), colorSize(t.ct));
        place(offsets[j][normal], elementSize(t.nt), 3 * elementSize(t.nt));
        place(offsets[j][position], elementSize(t.vt), 3 * elementSize(t.vt));
    }
    vertexSize = (offset + largestAlignment - 1) & ~(largestAlignment - 1);
    return vertexSize;
}

namespace {

// Where the generated code finds the decoder's fields.
struct DecoderFields {
    int32_t vertexCount, morphWeights, boneRows;
};

// Emits the body for one vertex type. Registers are assigned by hand:
//   rdi count, rsi vertex data, rdx decoder, rbx constant table (and, by displacement, the vertex arrays),
//   rcx entry i, r8 next vertex number (indexed) or source offset, r9 source vertex, r10 morph weights or bone
//   rows, r11 destination slot (vertex number * 16), rax scratch;
//   xmm0-2 scratch, xmm3 morph weight, xmm4-9 morph sums, xmm10-15 constants.
class Emitter {
public:
    Emitter(VertexDecoder::FunctionBuilder& a, VertexType t, DecoderFields fields, Reg64 count,
            Reg64 vertices, Reg64 self, const void* table)
        : a(a), t(t), fields(fields), count(count), vertices(vertices), self(self),
          table(reinterpret_cast<uintptr_t>(table))
    {
    }

    void emit()
    {
        prologue();
        // The loop tests at its end: a count of 0 must not enter it.
        a.test(count, count);
        a.jz("decoded", near);
        a.L("1");
        if (indexed()) {
            // A raw index met before only takes the number it was given.
            const Xbyak::Address remapped = a.dword[at(indexed_vertices_remapper) + rax * 4];
            a.movzx(eax, a.word[at(indexed_vertices) + i * 2]);
            a.movsxd(slot, remapped);
            a.test(slot, slot);
            a.jns("2", near);
            a.mov(remapped, next.cvt32());
            a.imul(rax, rax, a.vertexSize);
            a.lea(source, a.ptr[vertices + rax]);
        } else {
            a.lea(source, a.ptr[vertices + next]);
        }
        a.mov(slot, vertexNumber()), a.shl(slot, 4);
        for (unsigned j = 0; j < morphTargets(); ++j)
            decodeTarget(j);
        storeVertex();
        if (indexed()) {
            a.mov(slot, next), a.inc(next);
            a.L("2");
            a.mov(a.word[at(indexed_vertices) + i * 2], slot.cvt16());
        } else {
            a.add(next, a.vertexSize);
        }
        a.inc(i), a.cmp(i, count), a.jb("1", near);
        a.L("decoded");
        a.mov(a.qword[self + fields.vertexCount], decoded());
        if (t.wt)
            skin();
    }

private:
    static constexpr auto near = Xbyak::CodeGenerator::T_NEAR;
    using enum VertexDecoder::Attribute;
    static constexpr unsigned byte = 1, halfword = 2, single = 3;

    bool indexed() const { return t.it == 1 || t.it == 2; }
    bool hasColor() const { return t.ct >= 4; }
    unsigned morphTargets() const { return t.mc + 1u; }
    unsigned weightCount() const { return t.wc + 1u; }
    bool anyFormat(unsigned format) const
    {
        return t.wt == format || t.tt == format || t.nt == format || t.vt == format;
    }
    // The vertex number being decoded, and the number of decoded vertices after the loop.
    Reg64 vertexNumber() const { return indexed() ? next : i; }
    Reg64 decoded() const { return indexed() ? next : count; }

    // A static object addressed from the table base.
    Xbyak::RegExp at(const void* object) const
    {
        // The table and the vertex arrays belong to one binary, well within reach of a 32-bit displacement.
        return rbx + size_t(int64_t(reinterpret_cast<uintptr_t>(object) - table));
    }
    Xbyak::Address constant(Constant c) const { return a.xword[rbx + 16 * c]; }

    void prologue()
    {
        a.mov(rbx, table);
        if (anyFormat(byte))
            a.movaps(scale8, constant(oneOver128));
        if (anyFormat(halfword))
            a.movaps(scale16, constant(oneOver32768));
        if (hasColor()) {
            const Constant masks = Constant(masks565 + 2 * (t.ct - 4));
            a.movaps(ones, constant(one));
            a.movaps(colorMasks, constant(masks));
            a.movaps(colorScales, constant(Constant(masks + 1)));
        } else {
            a.movups(ambient, a.xword[at(&lighting.materialAmbient)]);
        }
        if (!t.nt)
            a.xorps(zero, zero);
        if (morphTargets() > 1)
            a.mov(aux, a.qword[self + fields.morphWeights]);
        a.xor_(i.cvt32(), i.cvt32());
        a.xor_(next.cvt32(), next.cvt32());
    }

    // Loads exactly `bytes` bytes at `address` into the low bytes of x, the rest zero: nothing past the
    // attribute is read, so the last vertex of a fetched range never reaches beyond it.
    void loadBytes(const Xmm& x, const Xbyak::RegExp& address, unsigned bytes)
    {
        switch (bytes) {
        case 1: a.movzx(eax, a.byte[address]), a.movd(x, eax); break;
        case 2: a.movzx(eax, a.word[address]), a.movd(x, eax); break;
        case 3:
            a.movzx(eax, a.byte[address + 2]), a.movd(x, eax), a.pslldq(x, 2), a.pinsrw(x, a.word[address], 0);
            break;
        case 4: a.movd(x, a.dword[address]); break;
        case 6: a.movd(x, a.dword[address]), a.pinsrw(x, a.word[address + 4], 2); break;
        case 8: a.movq(x, a.qword[address]); break;
        case 12: a.movq(x, a.qword[address]), a.movd(xmm2, a.dword[address + 8]), a.punpcklqdq(x, xmm2); break;
        case 16: a.movups(x, a.xword[address]); break;
        }
    }

    // Loads n elements of a number format into the lanes of x as floats. 8- and 16-bit integers are widened
    // signed or unsigned; zUnsigned keeps lane 2 unsigned (through-mode depth); scaled divides by 128 or 32768.
    void loadVector(const Xmm& x, int32_t offset, unsigned format, unsigned n, bool isSigned, bool scaled,
                    bool zUnsigned = false)
    {
        const Xbyak::RegExp address = source + offset;
        loadBytes(x, address, n * elementSize(format));
        if (format == single)
            return;
        if (format == byte)
            a.punpcklbw(x, x);
        a.punpcklwd(x, x);  // every element now fills the top of its own lane
        const int shift = format == byte ? 24 : 16;
        if (zUnsigned) {
            a.movaps(xmm1, x), a.psrad(x, shift), a.psrld(xmm1, shift), a.shufps(x, xmm1, 0xE4);
        } else if (isSigned) {
            a.psrad(x, shift);
        } else {
            a.psrld(x, shift);
        }
        a.cvtdq2ps(x, x);
        if (scaled)
            a.mulps(x, format == byte ? scale8 : scale16);
    }

    // Rotates each channel into the top mantissa bits of a float of exponent 0, then 1 + c/2^k - 1 times
    // 2^k/(2^k - 1).
    void loadColor(const Xmm& x, int32_t offset)
    {
        static constexpr int rotations[4][4] = {{18, -6, -5, 0}, {18, -5, -5, -1}, {19, -4, -4, -4}, {15, -8, -8, -8}};
        const int* rotate = rotations[t.ct - 4];
        const auto step = [&](int r) { r > 0 ? a.rol(eax, r) : a.ror(eax, -r); };
        if (t.ct == 7)
            a.mov(eax, a.dword[source + offset]);
        else
            a.movzx(eax, a.word[source + offset]);
        step(rotate[0]), a.movd(x, eax);
        step(rotate[1]), a.movd(xmm1, eax), a.unpcklps(x, xmm1);
        step(rotate[2]), a.movd(xmm1, eax);
        if (t.ct == 4)
            a.mov(eax, 0x00400000);  // 5-6-5 alpha: the top mantissa bit, giving 1.0
        else
            step(rotate[3]);
        a.movd(xmm2, eax), a.unpcklps(xmm1, xmm2), a.movlhps(x, xmm1);
        a.andps(x, colorMasks), a.orps(x, ones), a.subps(x, ones), a.mulps(x, colorScales);
    }

    // sum = value × weight for target 0, then sum + value × weight. With one target the value is the result.
    void blend(const Xmm& sum, const Xmm& value, unsigned j)
    {
        if (morphTargets() == 1)
            a.movaps(sum, value);
        else if (j == 0)
            a.movaps(sum, value), a.mulps(sum, morphWeight);
        else
            a.mulps(value, morphWeight), a.addps(sum, value);
    }

    void decodeTarget(unsigned j)
    {
        const int32_t* offset = a.offsets[j];
        const bool scaled = !t.tm;
        if (morphTargets() > 1) {
            // The GE float parameter of MWj is the float's upper 24 bits.
            a.mov(eax, a.dword[aux + 4 * j]), a.shl(eax, 8);
            a.movd(morphWeight, eax), a.shufps(morphWeight, morphWeight, 0);
        }
        if (t.wt) {
            const unsigned first = std::min(weightCount(), 4u);
            loadVector(xmm0, offset[weights], t.wt, first, false, true);
            blend(weights0, xmm0, j);
            if (weightCount() > 4) {
                loadVector(xmm0, offset[weights] + 4 * elementSize(t.wt), t.wt, weightCount() - 4, false, true);
                blend(weights1, xmm0, j);
            }
        }
        if (t.tt)
            loadVector(xmm0, offset[texture], t.tt, 2, false, scaled), blend(textures, xmm0, j);
        if (hasColor())
            loadColor(xmm0, offset[color]), blend(colors, xmm0, j);
        if (t.nt)
            loadVector(xmm0, offset[normal], t.nt, 3, true, true), blend(normals, xmm0, j);
        if (t.vt)
            loadVector(xmm0, offset[position], t.vt, 3, true, scaled, t.tm), blend(positions, xmm0, j);
    }

    void storeVertex()
    {
        const Reg64 v = vertexNumber();
        if (t.wt) {
            a.movaps(a.xword[at(decoded_weights) + slot * 2], weights0);
            if (weightCount() > 4)
                a.movaps(a.xword[at(decoded_weights) + slot * 2 + 16], weights1);
        }
        if (t.tt)
            a.movq(a.qword[at(decoded_textures) + v * 8], textures);
        a.movaps(a.xword[at(decoded_colors[0]) + slot], hasColor() ? colors : ambient);
        a.movaps(a.xword[at(decoded_normals[2]) + slot], t.nt ? normals : zero);
        if (t.vt) {
            // w = 1.0: the loaded lane is +0, but a morphed one carries the sign of its weights.
            if (morphTargets() == 1)
                a.orps(positions, constant(unitW));
            else
                a.movaps(xmm0, positions), a.unpckhps(xmm0, constant(unitW)), a.shufps(positions, xmm0, 0xC4);
            a.movaps(a.xword[at(decoded_positions[3]) + slot], positions);
        }
    }

    // D = (row0 · X, row1 · X, row2 · X, 0), each dot product as (r0 x0 + r2 x2) + (r1 x1 + r3 x3).
    void transform(const Xmm& d, const Xmm& x, int32_t rows)
    {
        a.movaps(xmm6, x), a.mulps(xmm6, a.xword[aux + rows]);
        a.movaps(xmm7, x), a.mulps(xmm7, a.xword[aux + rows + 16]);
        a.movaps(xmm8, x), a.mulps(xmm8, a.xword[aux + rows + 32]);
        a.movaps(xmm9, xmm6), a.unpcklps(xmm9, xmm7), a.unpckhps(xmm6, xmm7), a.addps(xmm9, xmm6);
        a.movaps(xmm10, xmm8), a.unpcklps(xmm10, xmm2), a.unpckhps(xmm8, xmm2), a.addps(xmm10, xmm8);
        a.movaps(d, xmm9), a.movlhps(d, xmm10), a.movhlps(xmm10, xmm9), a.addps(d, xmm10);
    }

    // Skins every decoded vertex: the weighted sum of its bone transforms replaces position and normal.
    //   xmm0 position, xmm1 normal, xmm2 zero, xmm3 weight, xmm4/xmm5 sums, xmm6-11 scratch.
    void skin()
    {
        const Reg64 end = rax;
        a.mov(aux, a.qword[self + fields.boneRows]);
        a.mov(end, decoded()), a.shl(end, 4);
        a.xor_(slot.cvt32(), slot.cvt32());
        a.test(end, end);
        a.jz("skinned", near);
        a.xorps(xmm2, xmm2);
        a.L("3");
        a.movaps(xmm0, a.xword[at(decoded_positions[3]) + slot]);
        if (t.nt)
            a.movaps(xmm1, a.xword[at(decoded_normals[2]) + slot]);
        for (unsigned b = 0; b < weightCount(); ++b) {
            a.movss(xmm3, a.dword[at(decoded_weights) + slot * 2 + 4 * b]), a.shufps(xmm3, xmm3, 0);
            sumTerm(xmm4, xmm0, b);
            if (t.nt)
                sumTerm(xmm5, xmm1, b);
        }
        storeSkinned(decoded_positions[3], xmm4);
        if (t.nt)
            storeSkinned(decoded_normals[2], xmm5);
        a.add(slot, 16), a.cmp(slot, end), a.jb("3", near);
        a.L("skinned");
    }

    void sumTerm(const Xmm& sum, const Xmm& x, unsigned bone)
    {
        transform(xmm11, x, 64 * bone);
        a.mulps(xmm11, xmm3);
        if (bone == 0)
            a.movaps(sum, xmm11);
        else
            a.addps(sum, xmm11);
    }

    // The fourth component is exactly 0, whatever sign or NaN the weights gave its products.
    void storeSkinned(const void* plane, const Xmm& sum)
    {
        a.movaps(xmm6, sum), a.unpckhps(xmm6, xmm2), a.shufps(sum, xmm6, 0x44);
        a.movaps(a.xword[at(plane) + slot], sum);
    }

    VertexDecoder::FunctionBuilder& a;
    const VertexType t;
    const DecoderFields fields;
    const Reg64 count, vertices, self;
    const uintptr_t table;

    const Reg64 i = rcx, next = r8, source = r9, aux = r10, slot = r11;
    const Xmm morphWeight = xmm3;
    const Xmm weights0 = xmm4, weights1 = xmm5, textures = xmm6, colors = xmm7, normals = xmm8, positions = xmm9;
    const Xmm scale8 = xmm10, scale16 = xmm11, ones = xmm12, ambient = xmm12, colorMasks = xmm13, colorScales = xmm14,
              zero = xmm15;
};

} // namespace

void VertexDecoder::FunctionBuilder::main(Reg64 count, Reg64 vertices, Reg64 self)
{
    alignas(16) static constexpr uint32_t constant[12][4] = {
        {0x3C000000, 0x3C000000, 0x3C000000, 0x3C000000},  // 1/128
        {0x38000000, 0x38000000, 0x38000000, 0x38000000},  // 1/32768
        {0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000},  // 1.0
        {0x007C0000, 0x007E0000, 0x007C0000, 0x00400000},  // 5-6-5 channel masks
        {0x3F842108, 0x3F820821, 0x3F842108, 0x40000000},  // 32/31, 64/63, 32/31, 2
        {0x007C0000, 0x007C0000, 0x007C0000, 0x00400000},  // 5-5-5-1 channel masks
        {0x3F842108, 0x3F842108, 0x3F842108, 0x40000000},  // 32/31, 2
        {0x00780000, 0x00780000, 0x00780000, 0x00780000},  // 4-4-4-4 channel masks
        {0x3F888888, 0x3F888888, 0x3F888888, 0x3F888888},  // 16/15
        {0x007F8000, 0x007F8000, 0x007F8000, 0x007F8000},  // 8-8-8-8 channel masks
        {0x3F808080, 0x3F808080, 0x3F808080, 0x3F808080},  // 256/255
        {0, 0, 0, 0x3F800000},                              // (0, 0, 0, 1)
    };
    const auto offsetOf = [&](const auto& field) {
        return int32_t(reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&decoder));
    };
    const DecoderFields fields{offsetOf(decoder.vertexCount), offsetOf(decoder.morphWeights),
                               offsetOf(decoder.boneRows)};
    Emitter(*this, decoder.type(), fields, count, vertices, self, constant).emit();
}

} // namespace lle::ge
