// Video memory enlarged by the screen scale.
#pragma once

#include <cstdint>

namespace lle::ge {

class ScaledVram {
public:
    void setScale(int) {}
    // The enlarged image of a buffer for the host, or null when there is none.
    uint8_t* getScaledScreen(uint32_t, uint32_t, uint32_t, int, uint32_t& length)
    {
        length = 0;
        return nullptr;
    }
    void addVideoTexture(uint32_t, uint32_t, uint32_t) {}
};

} // namespace lle::ge
