// A decoded texture and the current one.
#pragma once

#include <cstdint>

namespace lle::ge {

// So far only what the vertex stages read of a decoded texture.
class Texture {
public:
    virtual ~Texture() = default;

    int32_t width = 0;   // texels per row
    int32_t height = 0;  // rows
    int32_t scale = 1;   // enlargement of a texture taken from scaled video memory
    uint8_t alphaMin = 0;    // the alpha range of the decoded texels; the full range until decoding narrows it
    uint8_t alphaMax = 255;
};

// The texture of the current primitive; null when texture mapping is off or the texture could not be made.
extern Texture* texture;

} // namespace lle::ge
