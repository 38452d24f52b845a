// The display-list loop: fetches words through a one-line cache and carries out list flow, interrupts,
// matrix uploads and the palette load itself; state words go to the command handler.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "AgPerfUtils.h"
#include "lle.ge.Core.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.Renderer.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

constexpr uint32_t running = 1u << 0;
constexpr uint32_t boundingBoxVisible = 1u << 1;
constexpr uint32_t callLevel1 = 1u << 8;
constexpr uint32_t callLevel2 = 1u << 9;

constexpr uint32_t signalExecuted = 1u << 0;
constexpr uint32_t endExecuted = 1u << 1;
constexpr uint32_t finishExecuted = 1u << 2;

// One matrix as the list uploads it: an index command whose stored word is the index register, and a data
// command that writes the float under the index and moves the index on.
struct MatrixUpload {
    Command indexCommand;
    uint32_t indexMask;
    uint32_t firstFloat;
    uint32_t length;   // the index wraps after this many words
    bool bones;        // one dirty bit per bone matrix of 12 floats, from dirtyBit on
    unsigned dirtyBit;
    const char* trace;
};

constexpr MatrixUpload bonesUpload{CMD_BONEN, 0x7F, 0, 96, true, DIRTY_BONE0, "Bone matrix #%d = %f"};
constexpr MatrixUpload worldUpload{CMD_WORLDN, 0xF, 96, 12, false, DIRTY_WORLD_MATRIX, "World matrix #%d = %f"};
constexpr MatrixUpload viewUpload{CMD_VIEWN, 0xF, 108, 12, false, DIRTY_VIEW_MATRIX, "View matrix #%d = %f"};
constexpr MatrixUpload projectionUpload{CMD_PROJN, 0xF, 120, 16, false, DIRTY_PROJECTION_MATRIX,
                                        "Projection matrix #%d = %f"};
constexpr MatrixUpload textureUpload{CMD_TGENN, 0xF, 136, 12, false, DIRTY_TEXTURE_MATRIX, "Texture matrix #%d = %f"};

[[gnu::cold, gnu::noinline]] void traceCommand(uint32_t cmd, uint32_t address, uint32_t word)
{
    temvo::log::ge.Logf(5, "GE[%02X]: %08X - %-8s(0x%08X)", cmd, address, cmd_name[cmd], word);
}

[[gnu::cold, gnu::noinline]] void traceLine(uint32_t line)
{
    temvo::log::ge.Logf(5, "Reloading data cache line 0x%08X", line);
}

[[gnu::cold, gnu::noinline]] void traceMatrix(const char* format, uint32_t index, float value)
{
    temvo::log::ge.Logf(6, format, index, double(value));
}

void uploadMatrix(const MatrixUpload& matrix, uint32_t word)
{
    const uint32_t index = Core::m_BD400800[matrix.indexCommand] & matrix.indexMask;
    Core::m_BD400800[matrix.indexCommand] = (uint32_t(matrix.indexCommand) << 24) + (index + 1) % matrix.length;
    // Bone indices 96-127 reach into the world, view and projection floats, world and view indices 12-15
    // into the next matrix; only texture indices 12-15 would leave the array.
    const uint32_t at = matrix.firstFloat + index;
    if (at >= std::size(Core::m_BD400C00)) {
        GE_LOG(3, "Texture matrix #%d outside the matrix, word 0x%08X ignored", index, word);
        return;
    }
    const float value = geFloat(word);
    Core::m_BD400C00[at] = value;
    if (temvo::log::ge.Enabled(6))
        traceMatrix(matrix.trace, index, value);
    dirty_state_array.set(matrix.bones ? matrix.dirtyBit + index / 12 : matrix.dirtyBit);
}

// JUMP, BJUMP and CALL: word-aligned, relative to the offset address.
uint32_t branchTarget(uint32_t word, uint32_t base)
{
    return (((word & 0xFFFFFC) | base) + Core::m_BD400120) & 0x3FFFFFFC;
}

} // namespace

bool Core::Interpret()
{
    uint32_t unlimited = 0;
    return interpretList<false>(unlimited);
}

bool Core::InterpretAtMost(uint32_t& commands) { return interpretList<true>(commands); }

template <bool bounded>
bool Core::interpretList(uint32_t& commands)
{
    // The list goes on: a primitive the host was to draw and end by now must not be overwritten or written back
    // undrawn.
    renderer.DrawLeftPending();
    for (;;) {
        const uint32_t control = m_BD400100;
        if (!(control & running) || m_BD40010C == m_BD400108)
            return false;
        if constexpr (bounded) {
            if (commands == 0)
                return false;
            --commands;
        }

        const uint32_t address = m_BD400108;
        const uint32_t line = address & 0xFFFFFFC0;
        // 0 also marks the cache empty: a list in the first line of memory is read afresh, never from the
        // words an earlier list left in the cache.
        if ((line != dataCacheLineAddr || line == 0) && !fetchLine(line))
            return false;
        uint32_t word;
        std::memcpy(&word, dataCache + (address & 0x3C), sizeof word);
        const uint32_t cmd = word >> 24;
        m_BD400108 = address + 4;
        if (temvo::log::ge.Enabled(5)) [[unlikely]]
            traceCommand(cmd, address, word);
        m_BD400800[cmd] = word;

        switch (cmd) {
        case CMD_PRIM: {
            const uint32_t count = word & 0xFFFF;
            const uint32_t type = (word >> 16) & 7;
            if (count >= minimumNumberOfVertex[type])
                DrawPrimitives(type, count);
            else if (count != 0)
                skipVertices(count);
            return true;
        }
        case CMD_BEZIER:
            patch = 1;
            DrawPatches(word & 0xFF, (word >> 8) & 0xFF);
            patch = 0;
            return true;
        case CMD_SPLINE:
            patch = 1;
            DrawPatches(word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 3, (word >> 18) & 3);
            patch = 0;
            return true;
        case CMD_BBOX: {
            bounding_box = 1;
            const bool visible = TestBBox(word & 0xFF);
            bounding_box = 0;
            m_BD400100 = visible ? control | boundingBoxVisible : control & ~boundingBoxVisible;
            return true;
        }
        case CMD_JUMP:
            m_BD400108 = branchTarget(word, base);
            break;
        case CMD_BJUMP:
            if (!(m_BD400100 & boundingBoxVisible))
                m_BD400108 = branchTarget(word, base);
            break;
        case CMD_CALL: {
            const uint32_t target = branchTarget(word, base);
            if (control & callLevel1) {
                m_BD400114 = address + 4;
                m_BD400128 = m_BD400120;
                m_BD400100 = control | callLevel2;
            } else {
                m_BD400110 = address + 4;
                m_BD400124 = m_BD400120;
                m_BD400100 = control | callLevel1;
            }
            m_BD400108 = target;
            // A list drawn into by the GE must be read as drawn.
            if (target >= frameBuffer.address && target < uint64_t(frameBuffer.address) + frameBuffer.size)
                frameBuffer.copyToMemory();
            break;
        }
        case CMD_RET:
            if (control & callLevel2) {
                m_BD400108 = m_BD400114;
                m_BD400120 = m_BD400128;
                m_BD400100 = control & ~callLevel2;
            } else if (control & callLevel1) {
                m_BD400108 = m_BD400110;
                m_BD400120 = m_BD400124;
                m_BD400100 = control & ~callLevel1;
            }
            break;
        case CMD_END:
            m_BD400304 |= endExecuted;
            m_BD400100 = control & ~running;
            onCmdEnd();
            return false;
        case CMD_SIGNAL:
            m_BD400304 |= signalExecuted;
            break;
        case CMD_FINISH:
            m_BD400304 |= finishExecuted;
            break;
        case CMD_BONEN:
        case CMD_WORLDN:
        case CMD_VIEWN:
        case CMD_PROJN:
        case CMD_TGENN:
            break;  // the stored word is the index register
        case CMD_BONED:
            uploadMatrix(bonesUpload, word);
            break;
        case CMD_WORLDD:
            uploadMatrix(worldUpload, word);
            break;
        case CMD_VIEWD:
            uploadMatrix(viewUpload, word);
            break;
        case CMD_PROJD:
            uploadMatrix(projectionUpload, word);
            break;
        case CMD_TGEND:
            uploadMatrix(textureUpload, word);
            break;
        case CMD_CLOAD:
            loadClut(word);
            return true;
        case CMD_XSTART:
            DoTransfer(word & 1);
            return true;
        case CMD_SYNC:
            return true;
        default:
            if (!Interpret(cmd, word, address))
                return true;  // unknown: the host sees it, the list goes on at the next call
            break;
        }
    }
}

bool Core::fetchLine(uint32_t line)
{
    if (temvo::log::ge.Enabled(5))
        traceLine(line);
    if (!readMemory(dataCache, line, sizeof dataCache)) {
        GE_LOG(3, "Display list at 0x%08X outside memory, list stopped", m_BD400108);
        return false;
    }
    dataCacheLineAddr = line;
    return true;
}

void Core::loadClut(uint32_t word)
{
    const uint32_t lines = std::min(word & 0x3F, 32u);
    const uint32_t address = ((m_BD400800[CMD_CBW] << 8) & 0x0F000000) | (m_BD400800[CMD_CBP] & 0xFFFFFF);
    if (lines == 0 || address == 0)
        return;
    if (!readMemory(m_clut, address, lines * 32))
        GE_LOG(3, "CLOAD of %d bytes at 0x%08X outside memory, palette kept", lines * 32, address);
}

void Core::onCmdEnd()
{
    LoadBuffers();
    {
        AgPerfScope saveBuffers(nvpaSaveBuffers);
        frameBuffer.copyToMemory();
        depthBuffer.copyToMemory();
    }
    dirty_state_array.set(DIRTY_TEXTURE);
    // After FINISH the host may have changed the buffers: load both afresh at the next drawing command.
    if (m_BD400304 & finishExecuted) {
        dirty_state_array.set(DIRTY_FRAME_BUFFER);
        dirty_state_array.set(DIRTY_DEPTH_BUFFER);
    }
}

} // namespace lle::ge
