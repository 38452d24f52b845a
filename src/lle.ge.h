// The engine's shared globals: name tables, dirty bits, options and the engine objects.
#pragma once

#include <bit>
#include <cstdint>

#include "lle.ge.State.h"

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
    uint32_t bits[2];

    void set(unsigned bit) { bits[bit / 32] |= 1u << bit % 32; }
    bool test(unsigned bit) const { return (bits[bit / 32] >> bit % 32) & 1; }
    bool testAndClear(unsigned bit)
    {
        const bool was = test(bit);
        bits[bit / 32] &= ~(1u << bit % 32);
        return was;
    }
    // Raises the bits of a mask over both words.
    void raise(uint64_t mask)
    {
        bits[0] |= uint32_t(mask);
        bits[1] |= uint32_t(mask >> 32);
    }
};

extern DirtyStateArray dirty_state_array;

// The bits of dirty_state_array in use (the reset raises 0 to 23 and the pixel state).
enum DirtyBit : unsigned {
    DIRTY_VERTEX_TYPE = 0,
    DIRTY_LIGHTS = 1,  // nothing consumes it
    DIRTY_DRAWING_AREAS = 2,
    DIRTY_BONE0 = 3,  // bone matrix b: DIRTY_BONE0 + b
    DIRTY_WORLD_MATRIX = 11,
    DIRTY_VIEW_MATRIX = 12,
    DIRTY_PROJECTION_MATRIX = 13,
    DIRTY_TEXTURE_MATRIX = 14,
    DIRTY_TEXTURE_MAPPING = 15,
    DIRTY_FRAME_BUFFER = 17,
    DIRTY_DEPTH_BUFFER = 18,
    DIRTY_TEXTURE = 19,
    DIRTY_PIXEL_STATE = 32,  // a word that the pixel-pipeline preparation reads has arrived
};

// A command word's parameter as a float: the 24 bits are the top of an IEEE single.
inline float geFloat(uint32_t word) { return std::bit_cast<float>(word << 8); }

// GE command numbers: bits 24-31 of a command word.
enum Command : uint32_t {
    CMD_NOP, CMD_VADR, CMD_IADR, CMD_PRIM = 0x04, CMD_BEZIER, CMD_SPLINE, CMD_BBOX, CMD_JUMP, CMD_BJUMP, CMD_CALL, CMD_RET,
    CMD_END, CMD_SIGNAL = 0x0E, CMD_FINISH,
    CMD_BASE, CMD_VTYPE = 0x12, CMD_OFFSET, CMD_ORIGIN, CMD_REGION1, CMD_REGION2, CMD_LTE, CMD_LE0, CMD_LE1, CMD_LE2,
    CMD_LE3, CMD_CLE, CMD_BCE, CMD_TME, CMD_FGE,
    CMD_DTE, CMD_ABE, CMD_ATE, CMD_ZTE, CMD_STE, CMD_AAE, CMD_PCE, CMD_CTE, CMD_LOE, CMD_BONEN = 0x2A, CMD_BONED,
    CMD_WEIGHT0, CMD_WEIGHT1, CMD_WEIGHT2, CMD_WEIGHT3,
    CMD_WEIGHT4, CMD_WEIGHT5, CMD_WEIGHT6, CMD_WEIGHT7, CMD_DIVIDE = 0x36, CMD_PPM, CMD_PFACE, CMD_WORLDN = 0x3A,
    CMD_WORLDD, CMD_VIEWN, CMD_VIEWD, CMD_PROJN, CMD_PROJD,
    CMD_TGENN, CMD_TGEND, CMD_SX, CMD_SY, CMD_SZ, CMD_TX, CMD_TY, CMD_TZ, CMD_SU, CMD_SV, CMD_TU, CMD_TV,
    CMD_OFFSETX, CMD_OFFSETY,
    CMD_SHADE = 0x50, CMD_NREV, CMD_MATERIAL = 0x53, CMD_MEC, CMD_MAC, CMD_MDC, CMD_MSC, CMD_MAA, CMD_MK = 0x5B,
    CMD_AC, CMD_AA, CMD_LMODE, CMD_LTYPE0,
    CMD_LTYPE1, CMD_LTYPE2, CMD_LTYPE3, CMD_LX0, CMD_LY0, CMD_LZ0, CMD_LX1, CMD_LY1, CMD_LZ1, CMD_LX2, CMD_LY2,
    CMD_LZ2, CMD_LX3, CMD_LY3, CMD_LZ3, CMD_LDX0,
    CMD_LDY0, CMD_LDZ0, CMD_LDX1, CMD_LDY1, CMD_LDZ1, CMD_LDX2, CMD_LDY2, CMD_LDZ2, CMD_LDX3, CMD_LDY3, CMD_LDZ3,
    CMD_LKA0, CMD_LKB0, CMD_LKC0, CMD_LKA1, CMD_LKB1,
    CMD_LKC1, CMD_LKA2, CMD_LKB2, CMD_LKC2, CMD_LKA3, CMD_LKB3, CMD_LKC3, CMD_LKS0, CMD_LKS1, CMD_LKS2, CMD_LKS3,
    CMD_LKO0, CMD_LKO1, CMD_LKO2, CMD_LKO3, CMD_LAC0,
    CMD_LDC0, CMD_LSC0, CMD_LAC1, CMD_LDC1, CMD_LSC1, CMD_LAC2, CMD_LDC2, CMD_LSC2, CMD_LAC3, CMD_LDC3, CMD_LSC3,
    CMD_CULL, CMD_FBP, CMD_FBW, CMD_ZBP, CMD_ZBW,
    CMD_TBP0, CMD_TBP7 = 0xA7, CMD_TBW0, CMD_TBW7 = 0xAF,
    CMD_CBP, CMD_CBW, CMD_XBP1, CMD_XBW1, CMD_XBP2, CMD_XBW2, CMD_TSIZE0 = 0xB8, CMD_TSIZE7 = 0xBF,
    CMD_TMAP, CMD_TSHADE, CMD_TMODE, CMD_TPF, CMD_CLOAD, CMD_CLUT, CMD_TFILTER, CMD_TWRAP, CMD_TLEVEL, CMD_TFUNC,
    CMD_TEC, CMD_TFLUSH, CMD_TSYNC, CMD_FOG1, CMD_FOG2, CMD_FC,
    CMD_TSLOPE, CMD_FPF = 0xD2, CMD_CMODE, CMD_SCISSOR1, CMD_SCISSOR2, CMD_MINZ, CMD_MAXZ, CMD_CTEST, CMD_CREF,
    CMD_CMSK, CMD_ATEST, CMD_STEST, CMD_SOP, CMD_ZTEST, CMD_BLEND,
    CMD_FIXA, CMD_FIXB, CMD_DITH1, CMD_DITH2, CMD_DITH3, CMD_DITH4, CMD_LOP, CMD_ZMSK, CMD_PMSK1, CMD_PMSK2,
    CMD_XSTART, CMD_XPOS1, CMD_XPOS2, CMD_XSIZE = 0xEE,
    CMD_X2 = 0xF0, CMD_Y2, CMD_Z2, CMD_S2, CMD_T2, CMD_Q2, CMD_RGB2, CMD_AP2, CMD_F2, CMD_I2, CMD_SYNC = 0xFF,
};

extern const char* const cmd_name[256];
// PRIM types, the GE's encoding; prim_name holds their names.
enum PrimitiveType : uint32_t {
    PRIM_POINTS, PRIM_LINES, PRIM_LINE_STRIP, PRIM_TRIANGLES, PRIM_TRIANGLE_STRIP, PRIM_TRIANGLE_FAN, PRIM_RECTANGLES,
    PRIM_KEEP,
};
extern const char* const prim_name[8];
extern const uint32_t minimumNumberOfVertex[8];
extern const uint32_t patchPrimitives[4];

// Copies emulated memory, through the raw image or the host callbacks. Both refuse (false, nothing copied) a
// range outside emulated memory. readMemory takes at most maxMemoryRead bytes.
inline constexpr uint32_t maxMemoryRead = 2048;
bool readMemory(void* destination, uint32_t address, uint32_t length);
bool writeMemory(uint32_t address, const void* source, uint32_t length);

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
