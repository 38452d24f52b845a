// The emulator side of the fuzz driver: emulated memory between inaccessible guard regions, and a Java host
// (a JNI environment with just the functions the library uses) whose callbacks serve that memory and stop the
// run at the first request for bytes outside memory or beyond the buffer they were handed.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>

// The driver's own scans of memory and images: no part of what is tested, and tens of megabytes an input, they are
// left out of the sanitizers' checks and the coverage counters.
#define FUZZ_UNINSTRUMENTED [[clang::no_sanitize("address", "undefined", "coverage")]]

// Zeroes those 4 KB pieces of a block (of whole pieces) that hold anything: reading a piece costs less than writing
// it, and a page that maps the shared zero page is not copied.
void zeroWritten(uint8_t* block, size_t size);

class FuzzHost {
public:
    // How the host's readByteBuffer places the bytes of an address in the buffer it is handed.
    enum class ReadOffset : uint8_t {
        zero,       // at offset 0
        wordOffset, // at address & 3, as a host that fills whole words
        tooLarge,   // claims an offset beyond address & 3 and writes nothing: the library must refuse it
    };

    struct Behaviour {
        bool rawMemory = true;         // the library gets the memory pointer (else every access is a callback)
        ReadOffset readOffset = ReadOffset::zero;
        uint32_t exceptionEvery = 0;   // every n-th callback raises a Java exception (0: none)
        // The driver decides how primitives are drawn (at once, or by render threads it starts): the input's
        // calls to switch asynchronous rendering, render and terminate do nothing.
        bool driverDraws = false;
    };

    static constexpr uint32_t memoryEnd = 0x0A000000;

    static FuzzHost& instance();

    // Zeroes emulated memory and takes the behaviour for the next input.
    void reset(const Behaviour& behaviour);

    JNIEnv* env() { return &jniEnv; }
    uint8_t* memory() const { return base; }
    bool rawMemory() const { return behaviour.rawMemory; }
    bool driverDraws() const { return behaviour.driverDraws; }

    // Writes bytes into emulated memory as the emulator would; what lies outside memory is dropped.
    void poke(uint32_t address, const void* data, uint32_t length);
    void poke32(uint32_t address, uint32_t word) { poke(address, &word, 4); }

    // Whether [address, address + length) lies inside emulated memory, by the host's own reckoning.
    static bool inside(uint32_t address, uint64_t length);

private:
    FuzzHost();

    // Zeroes emulated memory.
    void zeroMemory();

    jint callInt(jmethodID method, va_list arguments);
    void callVoid(jmethodID method, va_list arguments);
    void maybeRaise();

    uint8_t* base = nullptr;
    Behaviour behaviour;
    uint32_t callbacks = 0;
    static constexpr uint32_t maxTraceLines = 20000;
    uint32_t traceLines = 0;
    bool exceptionPending = false;

    JNIInvokeInterface_ invoke{};
    JNINativeInterface_ native{};
    JavaVM vm{};
    JNIEnv jniEnv{};
};
