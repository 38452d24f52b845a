// The engine's log category, which the library defines among its load-time objects (src/Main.cpp): the large
// blocks log through it, and nothing else of the engine is built here.
#include "temvo.log.h"

namespace temvo::log {
Category ge("ge", "PSP GE", 1);
} // namespace temvo::log
