// What both preparations read of the state beyond the records: the last words of a few commands, and the
// per-primitive tests on the vertex bounds.
#pragma once

#include <cstdint>

#include "lle.ge.Core.h"
#include "lle.ge.State.h"
#include "lle.ge.Texture.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

struct PreparationInputs {
    uint32_t psm = frame_buffer.psm;
    bool through = through_mode;
    bool dithering = Core::m_BD400800[CMD_DTE] & 1;
    bool logicalOperation = Core::m_BD400800[CMD_LOE] & 1;
    uint32_t lop = Core::m_BD400800[CMD_LOP] & 0xF;
    uint32_t wrap = Core::m_BD400800[CMD_TWRAP] & 0x101;  // bit 0: u clamps; bit 8: v clamps
    bool linearFilter = Core::m_BD400800[CMD_TFILTER] & 1;
    bool depthWrite = depth_test.enable && !masking.depthMask;

    // The texture function stage's switches, in its template order after texOn; 5-7 act as add.
    uint32_t textureFunction() const
    {
        return texture_function.function > TFUNC_ADD ? TFUNC_ADD : texture_function.function;
    }
    bool repeatU() const { return !(wrap & 0x001); }
    bool repeatV() const { return !(wrap & 0x100); }
    bool nearestUnscaled() const { return !linearFilter && screenScale == 1; }

    // A partial depth range that some of the primitive's depths leave (a NaN counts as outside).
    static bool depthRangeCuts()
    {
        if (depth_range.min == 0 && depth_range.max == 0xFFFF)
            return false;
        return !(decoded_vertex_min[2] >= float(depth_range.min) && float(depth_range.max) >= decoded_vertex_max[2]);
    }
    // The fog factor at the primitive's extreme eye depth is below 1 (or not a number): some pixel is fogged.
    static bool fogReachesPrimitive() { return !((decoded_Zv_min[0] + fog.end) * fog.scale >= 1.0f); }

    void logTextureStage(int slot) const
    {
        GE_LOG(5, "Adding texture function stage#%d function=%d, alphaIsUsed=%d, wrap=0x%03X", slot,
               int(texture_function.function), int(texture_function.alphaIsUsed), wrap);
    }
};

} // namespace lle::ge
