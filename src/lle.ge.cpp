#include "lle.ge.h"

#include <cstring>

#include "temvo.NativeCallbacks.h"

namespace lle::ge {

DirtyStateArray dirty_state_array = {};

// Unassigned numbers read "???(NN)"; 0xED has always carried 0xEC's text.
const char* const cmd_name[256] = {
    "NOP", "VADR", "IADR", "???(03)", "PRIM", "BEZIER", "SPLINE", "BBOX", "JUMP", "BJUMP", "CALL", "RET", "END", "???(0D)", "SIGNAL", "FINISH",
    "BASE", "???(11)", "VTYPE", "OFFSET", "ORIGIN", "REGION1", "REGION2", "LTE", "LE0", "LE1", "LE2", "LE3", "CLE", "BCE", "TME", "FGE",
    "DTE", "ABE", "ATE", "ZTE", "STE", "AAE", "PCE", "CTE", "LOE", "???(29)", "BONEN", "BONED", "WEIGHT0", "WEIGHT1", "WEIGHT2", "WEIGHT3",
    "WEIGHT4", "WEIGHT5", "WEIGHT6", "WEIGHT7", "???(34)", "???(35)", "DIVIDE", "PPM", "PFACE", "???(39)", "WORLDN", "WORLDD", "VIEWN", "VIEWD", "PROJN", "PROJD",
    "TGENN", "TGEND", "SX", "SY", "SZ", "TX", "TY", "TZ", "SU", "SV", "TU", "TV", "OFFSETX", "OFFSETY", "???(4E)", "???(4F)",
    "SHADE", "NREV", "???(52)", "MATERIAL", "MEC", "MAC", "MDC", "MSC", "MAA", "???(59)", "???(5A)", "MK", "AC", "AA", "LMODE", "LTYPE0",
    "LTYPE1", "LTYPE2", "LTYPE3", "LX0", "LY0", "LZ0", "LX1", "LY1", "LZ1", "LX2", "LY2", "LZ2", "LX3", "LY3", "LZ3", "LDX0",
    "LDY0", "LDZ0", "LDX1", "LDY1", "LDZ1", "LDX2", "LDY2", "LDZ2", "LDX3", "LDY3", "LDZ3", "LKA0", "LKB0", "LKC0", "LKA1", "LKB1",
    "LKC1", "LKA2", "LKB2", "LKC2", "LKA3", "LKB3", "LKC3", "LKS0", "LKS1", "LKS2", "LKS3", "LKO0", "LKO1", "LKO2", "LKO3", "LAC0",
    "LDC0", "LSC0", "LAC1", "LDC1", "LSC1", "LAC2", "LDC2", "LSC2", "LAC3", "LDC3", "LSC3", "CULL", "FBP", "FBW", "ZBP", "ZBW",
    "TBP0", "TBP1", "TBP2", "TBP3", "TBP4", "TBP5", "TBP6", "TBP7", "TBW0", "TBW1", "TBW2", "TBW3", "TBW4", "TBW5", "TBW6", "TBW7",
    "CBP", "CBW", "XBP1", "XBW1", "XBP2", "XBW2", "???(B6)", "???(B7)", "TSIZE0", "TSIZE1", "TSIZE2", "TSIZE3", "TSIZE4", "TSIZE5", "TSIZE6", "TSIZE7",
    "TMAP", "TSHADE", "TMODE", "TPF", "CLOAD", "CLUT", "TFILTER", "TWRAP", "TLEVEL", "TFUNC", "TEC", "TFLUSH", "TSYNC", "FOG1", "FOG2", "FC",
    "TSLOPE", "???(D1)", "FPF", "CMODE", "SCISSOR1", "SCISSOR2", "MINZ", "MAXZ", "CTEST", "CREF", "CMSK", "ATEST", "STEST", "SOP", "ZTEST", "BLEND",
    "FIXA", "FIXB", "DITH1", "DITH2", "DITH3", "DITH4", "LOP", "ZMSK", "PMSK1", "PMSK2", "XSTART", "XPOS1", "XPOS2", "???(EC)", "XSIZE", "???(EF)",
    "X2", "Y2", "Z2", "S2", "T2", "Q2", "RGB2", "AP2", "F2", "I2", "???(FA)", "???(FB)", "???(FC)", "???(FD)", "???(FE)", "SYNC",
};

const char* const prim_name[8] = {
    "POINTS", "LINES", "LINE STRIP", "TRIANGLES", "TRIANGLE STRIP", "TRIANGLE FAN", "RECTANGLES", "KEEP",
};

// KEEP continues the previous primitive and is always drawn.
const uint32_t minimumNumberOfVertex[8] = {1, 2, 2, 3, 3, 3, 2, 0};

const uint32_t patchPrimitives[4] = {3, 1, 0, 0};

bool readMemory(void* destination, uint32_t address, uint32_t length)
{
    if (length > maxMemoryRead || !NativeCallbacks::isValidRange(address, length))
        return false;
    if (const uint8_t* memory = NativeCallbacks::unsafePointer(address)) {
        std::memcpy(destination, memory, length);
        return true;
    }
    // The host fills whole words: the data of an unaligned address starts (address & 3) bytes into its buffer.
    if ((address & 3) == 0) {
        NativeCallbacks::read(destination, address, length);
        return true;
    }
    uint8_t buffer[maxMemoryRead + 3];
    const uint32_t offset = NativeCallbacks::read(buffer, address, length);
    std::memcpy(destination, buffer + offset, length);
    return true;
}

bool writeMemory(uint32_t address, const void* source, uint32_t length)
{
    if (!NativeCallbacks::isValidRange(address, length))
        return false;
    if (uint8_t* memory = NativeCallbacks::unsafePointer(address))
        std::memcpy(memory, source, length);
    else
        NativeCallbacks::write(address, source, length);
    return true;
}

int screenScale = 1;
bool dumpFrames = false;
bool dumpTextures = false;

} // namespace lle::ge
