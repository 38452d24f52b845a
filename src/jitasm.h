// A thin run-time x86-64 assembler layer over xbyak: the function frame, registers and named labels that the
// generated vertex code uses. Code is written read-write, made read-execute once complete, and released with
// its builder.
#pragma once

#include <xbyak/xbyak.h>

#include <cstdint>
#include <initializer_list>

namespace jitasm {

using Reg64 = Xbyak::Reg64;
using Xmm = Xbyak::Xmm;

// The instruction buffer, label table and code of one generated function (xbyak's mnemonics and named labels).
class Frontend : public Xbyak::CodeGenerator {
public:
    Frontend() : Xbyak::CodeGenerator(4096, Xbyak::AutoGrow) {}
    ~Frontend() override = default;

    // Emits the function on first use; the entry of the read-execute code.
    const void* GetCode()
    {
        if (!built) {
            InternalMain();
            ready(PROTECT_RE);
            built = true;
        }
        return getCode();
    }

    // Bytes of the finished code.
    size_t GetCodeSize() const { return getSize(); }

protected:
    virtual void InternalMain() = 0;

private:
    bool built = false;
};

// A function called with the System V convention, three 64-bit arguments in rdi, rsi and rdx. The body names
// the callee-saved registers (rbx, rbp, r12 to r15) it uses, which the frame saves and restores; every other
// register is the body's to use freely.
template <class R, class A0, class A1, class A2>
class function_cdecl : public Frontend {
public:
    using Function = R (*)(A0, A1, A2);

    explicit function_cdecl(std::initializer_list<Reg64> calleeSaved)
    {
        for (const Reg64& reg : calleeSaved)
            preserved |= 1u << reg.getIdx();
    }

    Function GetFunction() { return reinterpret_cast<Function>(const_cast<void*>(GetCode())); }

protected:
    virtual void main(Reg64 a0, Reg64 a1, Reg64 a2) = 0;

    void InternalMain() override { naked_main(); }

    void naked_main()
    {
        for (int idx = 0; idx < 16; ++idx)
            if (preserved >> idx & 1)
                push(Reg64(idx));
        main(rdi, rsi, rdx);
        for (int idx = 15; idx >= 0; --idx)
            if (preserved >> idx & 1)
                pop(Reg64(idx));
        ret();
    }

private:
    uint32_t preserved = 0;
};

} // namespace jitasm
