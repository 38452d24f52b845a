#include "lle.ge.Core.h"

#include <algorithm>

#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

uint32_t Core::m_BD400100 = 0;
uint32_t Core::m_BD400104 = 0;
uint32_t Core::m_BD400108 = 0;
uint32_t Core::m_BD40010C = 0;
uint32_t Core::m_BD400110 = 0;
uint32_t Core::m_BD400114 = 0;
uint32_t Core::m_BD400118 = 0;
uint32_t Core::m_BD40011C = 0;
uint32_t Core::m_BD400120 = 0;
uint32_t Core::m_BD400124 = 0;
uint32_t Core::m_BD400128 = 0;
uint32_t Core::m_BD400304 = 0;
uint32_t Core::m_BD400800[256] = {};
float Core::m_BD400C00[148] = {};
uint32_t Core::m_prior_cmd_array[256] = {};
uint32_t Core::m_pixel_cmd_array[256] = {};
uint8_t Core::m_clut[1024] = {};
alignas(64) uint8_t Core::dataCache[64] = {};
uint32_t Core::dataCacheLineAddr = 0;
int32_t Core::maxTextureSizeLog2 = 9;
bool Core::doubleTexture2DCoords = false;

void Core::Reset()
{
    for (uint32_t* reg : {&m_BD400100, &m_BD400108, &m_BD40010C, &m_BD400110, &m_BD400114, &m_BD400118,
                          &m_BD40011C, &m_BD400120, &m_BD400124, &m_BD400128, &m_BD400304})
        *reg = 0;
    std::fill(std::begin(m_BD400800), std::end(m_BD400800), 0u);
    setVertexType(m_BD400800[CMD_VTYPE]);  // the stages after the decoder read its records, not the word
    std::fill(std::begin(m_BD400C00), std::end(m_BD400C00), 0.0f);
    // All ones never equals a real word, so the first word of every command after a reset is applied.
    std::fill(std::begin(m_prior_cmd_array), std::end(m_prior_cmd_array), 0xFFFFFFFFu);
    std::fill(std::begin(m_pixel_cmd_array), std::end(m_pixel_cmd_array), 0xFFFFFFFFu);
    dirty_state_array.bits[0] |= 0x00FFFFFFu;
    dirty_state_array.set(DIRTY_PIXEL_STATE);
    base = 0;
    lastPrim = 0;
    lastCount = 0;
    carriedCount = 0;  // a KEEP after a reset continues points: nothing open
    lighting = {};
    uv_mapping.su = 1.0f;
    uv_mapping.sv = 1.0f;
    uv_mapping.tu = 0.0f;
    uv_mapping.tv = 0.0f;
    clearDataCache();
}

void Core::clearDataCache()
{
    GE_LOG(5, "Clearing the data cache");
    dataCacheLineAddr = 0;
}

} // namespace lle::ge
