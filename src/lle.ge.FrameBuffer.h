// The image of the current frame buffer.
#pragma once

#include <cstdint>

namespace lle::ge {

class FrameBuffer {
public:
    void copyToMemory() {}

    uint32_t address = 0;
    uint32_t size = 0;
};

} // namespace lle::ge
