// A raw emulated-memory image for engine tests, handed to the engine as the host's memory pointer.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "temvo.NativeCallbacks.h"

// Maps NativeCallbacks::memoryEnd bytes of anonymous memory and publishes the base as
// memoryUnsafeAddr until destruction. Copying is deleted because two copies would unmap the same
// region twice.
class MemoryImage {
public:
    MemoryImage()
    {
        // Reserved, committed lazily: only touched pages cost memory.
        void* p = mmap(nullptr, NativeCallbacks::memoryEnd, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // On failure base is null, so memoryUnsafeAddr becomes 0.
        base = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        NativeCallbacks::memoryUnsafeAddr = reinterpret_cast<uint64_t>(base);
    }
    ~MemoryImage()
    {
        // Clearing the global before unmapping means it never names a released mapping.
        NativeCallbacks::memoryUnsafeAddr = 0;
        if (base)
            munmap(base, NativeCallbacks::memoryEnd);
    }
    MemoryImage(const MemoryImage&) = delete;
    MemoryImage& operator=(const MemoryImage&) = delete;

    // Only the bits in addressMask pick the offset into the image.
    uint8_t* at(uint32_t address) { return base + (address & NativeCallbacks::addressMask); }

    void write32(uint32_t address, uint32_t value) { std::memcpy(at(address), &value, 4); }
    uint32_t read32(uint32_t address)
    {
        uint32_t value;
        std::memcpy(&value, at(address), 4);
        return value;
    }
    void write16(uint32_t address, uint16_t value) { std::memcpy(at(address), &value, 2); }
    uint16_t read16(uint32_t address)
    {
        uint16_t value;
        std::memcpy(&value, at(address), 2);
        return value;
    }

private:
    uint8_t* base;
};
