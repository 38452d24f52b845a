#include "lle.ge.Context.h"

#include "lle.ge.Core.h"

namespace lle::ge {

void Context::save(uint32_t) {}

void Context::restore(Core&, uint32_t) {}

} // namespace lle::ge
