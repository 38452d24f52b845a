// Saving and restoring the GE context in emulated memory.
#pragma once

#include <cstdint>

namespace lle::ge {

class Core;

class Context {
public:
    Context() = delete;

    static void save(uint32_t address);
    static void restore(Core& core, uint32_t address);
};

} // namespace lle::ge
