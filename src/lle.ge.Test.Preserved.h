// What the speed tests change in the engine, set aside while they run and put back when they end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "lle.ge.ScaledVram.h"

namespace lle::ge {

class PreservedEngine {
public:
    // The buffers the tests draw into and copy through, in emulated memory.
    static constexpr uint32_t frameAddress = 0x04000000;
    static constexpr uint32_t depthAddress = 0x04110000;
    static constexpr uint32_t bufferWidth = 512;
    static constexpr uint32_t bufferHeight = 272;

    // Writes the buffer images back, keeps the state, memory and scaled video memory the tests change, and drops
    // the images.
    PreservedEngine();
    // Drops the tests' images and puts everything back; the next drawing command sets the images up again.
    ~PreservedEngine();
    PreservedEngine(const PreservedEngine&) = delete;
    PreservedEngine& operator=(const PreservedEngine&) = delete;

private:
    struct Bytes {
        void* at;
        std::vector<uint8_t> saved;
    };
    struct Memory {
        uint32_t address;
        std::vector<uint8_t> saved;
    };

    template <class T>
    void keep(T* first, size_t count = 1)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        keepBytes(first, count * sizeof(T));
    }
    void keepBytes(void* at, size_t length);
    void keepMemory(uint32_t address, uint32_t length);

    std::vector<Bytes> state;
    std::vector<Memory> memory;
    ScaledVram parkedVram;  // the host's scaled video memory while the tests lay out their own
};

} // namespace lle::ge
