// Eye-space light positions and directions, derived from the view matrix once and reused until a matrix or a
// light command invalidates them.
#pragma once

#include <cstdint>

namespace lle::ge {

class Light {
public:
    // Brings one light up to date, enabled or not.
    static void DoTransformLight(uint64_t light);
    // Brings every enabled light up to date.
    static void DoTransformLights();
    static void InvalidateLights();
};

} // namespace lle::ge
