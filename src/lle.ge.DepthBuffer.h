// The image of the current depth buffer.
#pragma once

#include <cstdint>

namespace lle::ge {

class DepthBuffer {
public:
    void copyToMemory() {}

    uint32_t address = 0;
    uint64_t size = 0;
};

} // namespace lle::ge
