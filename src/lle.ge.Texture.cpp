#include "lle.ge.Texture.h"

namespace lle::ge {

Texture* texture = nullptr;

} // namespace lle::ge
