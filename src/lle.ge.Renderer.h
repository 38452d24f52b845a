// The rendering driver.
#pragma once

#include <cstdint>

namespace lle::ge {

class Renderer {
public:
    // Renders the current primitive from the first count entries of the index list.
    void Render(unsigned int prim, unsigned long long count) {}
    // Draws the pending primitive's rows selected by lineMask (bit y mod 32).
    void Render(uint32_t lineMask) {}
    void Terminate() {}

    bool asyncRendering = false;
    uint64_t index_count = 0;  // indices of the primitive waiting for the host's render threads
    uint32_t prim = 0;
};

} // namespace lle::ge
