// Decoded textures by key.
#pragma once

namespace lle::ge {

class TextureCache {
public:
    void clear() {}
};

} // namespace lle::ge
