/*
 * Chooses a fused 4-pixel pipeline for one of the four frame-buffer formats by packing the
 * pipeline switches into a table index, and traces the lanes about to be stored.
 */
#include "lle.ge.InterpretedPixelShader.Process_4.h"

namespace lle::ge {

// Logs the group's four lanes, x to x+3 on row y; values that were not loaded or written print as
// 0.
void traceStoring(const PixelShaderState_4& pixels, bool withZ, bool withCd, bool withZd)
{
    for (int i = 0; i < 4; ++i)
        GE_LOG(6, "Storing (%d,%d) Cf=0x%08X, z=0x%04X, draw=0x%08X, Cd=0x%08X, Zd=0x%04X", pixels.x + i, pixels.y,
               pixels.Cf[i], withZ ? pixels.z[i] : 0, pixels.draw[i], withCd ? pixels.Cd[i] : 0,
               withZd ? pixels.Zd[i] : 0);
}

Stage_4 selectProcess_4(uint32_t psm, bool loadCd, bool loadZd, bool depthRange, bool keepStencil, bool colorMask,
                        bool writeZ, bool maskedDraw)
{
    using Members = Stage_4 (*)(unsigned);
    static constexpr Members formats[] = {process_4Members<FPF_5650>, process_4Members<FPF_5551>,
                                          process_4Members<FPF_4444>, process_4Members<FPF_8888>};
    // A format past the four gives null, and Prepare_4 then keeps its earlier pipeline.
    if (psm >= std::size(formats))
        return nullptr;
    // The bits follow process_4Member's order; for example loadCd, colorMask and writeZ alone give
    // 64|4|2 = 70.
    return formats[psm](loadCd << 6 | loadZd << 5 | depthRange << 4 | keepStencil << 3 | colorMask << 2 |
                        writeZ << 1 | maskedDraw);
}

Stage_4 selectTexturedProcess_4(uint32_t psm, bool loadCd, bool depthRange, bool colorMask, bool writeZ)
{
    using Members = Stage_4 (*)(unsigned);
    static constexpr Members formats[] = {texturedProcess_4Members<FPF_5650>, texturedProcess_4Members<FPF_5551>,
                                          texturedProcess_4Members<FPF_4444>, texturedProcess_4Members<FPF_8888>};
    if (psm >= std::size(formats))
        return nullptr;
    return formats[psm](loadCd << 3 | depthRange << 2 | colorMask << 1 | writeZ);
}

} // namespace lle::ge
