// Calls back into the Java host (emulated memory, hashing, log lines) and the raw-memory convention.
#pragma once

#include <jni.h>

#include <cstdint>

class NativeCallbacks {
public:
    NativeCallbacks() = delete;

    // Emulated addresses are masked to 30 bits; the host's memory image ends here.
    static constexpr uint32_t addressMask = 0x3FFFFFFF;
    static constexpr uint32_t memoryEnd = 0x0A000000;

    // What a lookup of the host found: its VM, the host class and all its callback methods. A thread calling back
    // reads one complete set, never one half replaced: a published set is never changed or freed, as another thread
    // may be inside a call through it while the library is initialised again.
    struct Host {
        JavaVM* jvm = nullptr;
        jclass nativeCallbacksClass = nullptr;
        jmethodID read32method = nullptr, read16method = nullptr, read8method = nullptr;
        jmethodID readByteBufferMethod = nullptr;
        jmethodID write32method = nullptr, write16method = nullptr, write8method = nullptr;
        jmethodID writeByteBufferMethod = nullptr, writeByteBufferAreaMethod = nullptr, copyMethod = nullptr;
        jmethodID getHashCodeMethod = nullptr, logMethod = nullptr;
    };

    static uint64_t memoryUnsafeAddr;

    // The callbacks in use; null without a Java host (no VM, or a host class or method not found).
    static const Host* host();
    // Puts a set of callbacks made elsewhere in use (a stand-in host); null for none. It must outlive its use.
    static void useHost(const Host* host);
    // Looks up the host class and its methods through the VM and puts them in use, or none when one is missing.
    // The class found by an earlier lookup keeps its set.
    static void setJvm(JavaVM* vm);

    // Raw pointer to emulated memory at address, or null when the host handed over no memory image.
    static uint8_t* unsafePointer(uint32_t address)
    {
        return memoryUnsafeAddr ? reinterpret_cast<uint8_t*>(memoryUnsafeAddr + (address & addressMask)) : nullptr;
    }
    // Whether [address, address + length) lies inside the emulated memory image.
    static bool isValidRange(uint32_t address, uint64_t length)
    {
        return uint64_t(address & addressMask) + length <= memoryEnd;
    }

    // Fills buffer (length + (address & 3) bytes) and returns the offset at which the requested bytes begin.
    static uint32_t read(void* buffer, uint32_t address, uint32_t length);
    static void write(uint32_t address, const void* buffer, uint32_t length);
    static void writeArea(uint32_t address, const void* buffer, uint32_t pitch, uint32_t rowBytes, uint32_t rows);
    static void copy(uint32_t destination, uint32_t source, uint32_t length);
    static int32_t getHashCode(int32_t hash, uint32_t address, uint32_t length, int32_t rowBytes);
    static void log(int category, int level, const char* text);

    static int32_t read32(uint32_t address);
    static int32_t read16(uint32_t address);
    static int32_t read8(uint32_t address);
    static void write32(uint32_t address, uint32_t value);
    static void write16(uint32_t address, uint16_t value);
    static void write8(uint32_t address, uint8_t value);
};
