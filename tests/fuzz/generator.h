// The fuzz generator: turns the fuzzer's bytes into display lists and host calls.
//
// To fuzz a subsystem, add a file `emit_<subsystem>.cpp` beside this one with
//
//     FUZZ_EMITTER(name) { list.command(CMD_..., in.address()); ... }      // words of a display list
//     FUZZ_HOST_CALL(name) { Java_temvo_..._name(in.env(), nullptr, ...); } // a host call between lists
//
// Emitters write command words into `list` (and data into memory through `in.poke`); the helpers of FuzzInput
// pick the values that find faults: addresses at the edges of memory, NaN and infinite floats, counts at the
// limits. Both kinds are picked by name order, so a new file only adds choices.
//
// To see what pieces make: FUZZ_PIECES=name,name,... takes those emitters in turn whatever the input says, and
// FUZZ_LOG=level prints the lists and the library's log lines at that level (build-fuzz/ge_fuzzer FILE).
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "fuzz_host.h"
#include "lle.ge.h"

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size, FuzzHost& host) : provider(data, size), host(host) {}

    bool empty() { return provider.remaining_bytes() == 0; }
    JNIEnv* env() { return host.env(); }

    template <typename T>
    T integral() { return provider.ConsumeIntegral<T>(); }
    template <typename T>
    T between(T lo, T hi) { return provider.ConsumeIntegralInRange<T>(lo, hi); }
    bool boolean() { return provider.ConsumeBool(); }
    // One of the values.
    template <typename T, size_t N>
    T oneOf(const T (&values)[N]) { return values[provider.ConsumeIntegralInRange<size_t>(0, N - 1)]; }

    // An emulated address: the edges of memory, of video memory and of the 30-bit address space, or any.
    uint32_t address();
    // A 24-bit command parameter holding a GE float (the top 24 bits of a single): NaN, infinities, zeros,
    // denormals, the largest values, plain numbers, or any bits.
    uint32_t float24();
    // A vertex or element count: small, odd, at the 16-bit limit, or any.
    uint32_t count16();
    // A 32-bit value for a host call argument: 0, 1, -1, the sign bit, powers of two, or any.
    int32_t hostValue();

    // Writes up to length of the fuzzer's bytes (fewer when they run out) into memory at address.
    void poke(uint32_t address, uint32_t length);
    void poke32(uint32_t address, uint32_t word) { host.poke32(address, word); }

    FuzzedDataProvider provider;
    FuzzHost& host;
};

// The words of one display list, written to memory at `address` before it runs.
class ListWriter {
public:
    static constexpr size_t maxWords = 512;

    explicit ListWriter(uint32_t address) : address(address) {}

    void word(uint32_t w)
    {
        if (words.size() < maxWords)
            words.push_back(w);
    }
    void command(uint32_t cmd, uint32_t parameter) { word(cmd << 24 | (parameter & 0xFFFFFF)); }
    // BASE and the 24-bit command that together form a full address (VADR, IADR, or any other).
    void addressed(uint32_t cmd, uint32_t fullAddress)
    {
        command(lle::ge::CMD_BASE, (fullAddress >> 8) & 0x0F0000);
        command(cmd, fullAddress);
    }
    // The address of the word that the next command will be.
    uint32_t next() const { return address + uint32_t(words.size()) * 4; }
    bool full() const { return words.size() >= maxWords; }

    const uint32_t address;
    std::vector<uint32_t> words;
};

using EmitFunction = void (*)(FuzzInput& in, ListWriter& list);
using HostCallFunction = void (*)(FuzzInput& in);

struct Registration {
    Registration(const char* name, EmitFunction emit);
    Registration(const char* name, HostCallFunction call);
};

// Emits one piece of a display list, picked by the input.
void emitPiece(FuzzInput& in, ListWriter& list);
// Makes one host call between lists, picked by the input.
void hostCall(FuzzInput& in);

#define FUZZ_EMITTER(name)                                                       \
    static void fuzzEmit_##name(FuzzInput& in, ListWriter& list);                \
    static const Registration fuzzEmitRegistration_##name(#name, &fuzzEmit_##name); \
    static void fuzzEmit_##name([[maybe_unused]] FuzzInput& in, [[maybe_unused]] ListWriter& list)

#define FUZZ_HOST_CALL(name)                                                         \
    static void fuzzHostCall_##name(FuzzInput& in);                                  \
    static const Registration fuzzHostCallRegistration_##name(#name, &fuzzHostCall_##name); \
    static void fuzzHostCall_##name([[maybe_unused]] FuzzInput& in)
