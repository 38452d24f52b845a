// The engine's shared globals: name tables, dirty bits, options and the engine objects.
#pragma once

#include <cstdint>

namespace lle::ge {

class FrameBuffer;
class DepthBuffer;
class InterpretedPixelShader;
class Renderer;
class TextureCache;
class VertexClipper;
class ScaledVram;

// Pending changes by which the command processor tells later stages that their cached state is stale.
struct DirtyStateArray {
    uint32_t bits[1];

    void set(unsigned bit) { bits[0] |= 1u << bit; }
    bool test(unsigned bit) const { return (bits[0] >> bit) & 1; }
    bool testAndClear(unsigned bit)
    {
        const bool was = test(bit);
        bits[0] &= ~(1u << bit);
        return was;
    }
};

extern DirtyStateArray dirty_state_array;

extern const char* const cmd_name[256];
extern const char* const prim_name[8];
extern const uint32_t minimumNumberOfVertex[8];
extern const uint32_t patchPrimitives[4];

extern int screenScale;
extern bool dumpFrames;
extern bool dumpTextures;

// Built at library load in this order (see Main.cpp), destroyed in reverse.
extern FrameBuffer frameBuffer;
extern DepthBuffer depthBuffer;
extern InterpretedPixelShader pixelShader;
extern Renderer renderer;
extern TextureCache textureCache;
extern VertexClipper vertexClipper;
extern ScaledVram vram;

} // namespace lle::ge
