// What the single-pixel and 4-pixel texture function stages share: the per-channel rules by which a texel Ct
// and the primary colour Cp combine into the first fragment colour.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "lle.ge.Core.h"
#include "lle.ge.State.h"
#include "lle.ge.h"

namespace lle::ge::texture_function_rules {

// The textured instances of both forms sit in tables indexed by
// function << 4 | alphaUsed << 3 | repeatU << 2 | repeatV << 1 | nearestUnscaled.
constexpr std::size_t texturedInstances = 5 * 16;

template <std::size_t index>
struct TexturedSwitches {
    static constexpr TextureFunction function = TextureFunction(index >> 4);
    static constexpr bool alphaUsed = index & 8, repeatU = index & 4, repeatV = index & 2, nearestUnscaled = index & 1;
};

// The table of one family of textured instances: instance(TexturedSwitches<index>{}) at every index.
template <typename Entry, typename Instance>
constexpr std::array<Entry, texturedInstances> instanceTable(Instance instance)
{
    return [&]<std::size_t... index>(std::index_sequence<index...>) {
        return std::array<Entry, texturedInstances>{instance(TexturedSwitches<index>{})...};
    }(std::make_index_sequence<texturedInstances>());
}

// The instance for the switches; without a texture the others play no part; null for a function above add.
template <typename Entry>
Entry selectInstance(const std::array<Entry, texturedInstances>& textured, Entry untextured, bool texOn,
                     uint32_t function, bool alphaUsed, bool repeatU, bool repeatV, bool nearestUnscaled)
{
    if (!texOn)
        return untextured;
    if (function > TFUNC_ADD)
        return nullptr;
    return textured[function << 4 | alphaUsed << 3 | repeatU << 2 | repeatV << 1 | nearestUnscaled];
}

// a * b / 255 with the remainder dropped, in the division-free form; exact for every product of two bytes.
constexpr uint32_t mul255(uint32_t a, uint32_t b) { return ((a * b + 1) * 257) >> 16; }

// The environment colour of the blend function: bits 0-23 of the last TEC word, read at every call.
inline uint32_t environmentColor() { return Core::m_BD400800[CMD_TEC] & 0x00FFFFFF; }

// One pixel's combination. Decal and blend divide their weighted sums exactly (the sums stay within 65025, where
// the division-free form agrees with the quotient).
template <TextureFunction function, bool alphaUsed>
uint32_t combine(uint32_t t, uint32_t p)
{
    const uint32_t ta = t >> 24;
    const uint32_t pa = p >> 24;
    if constexpr (function == TFUNC_REPLACE)
        return alphaUsed ? t : (t & 0x00FFFFFF) | (p & 0xFF000000);
    if constexpr (function == TFUNC_DECAL && !alphaUsed)
        return (t & 0x00FFFFFF) | (p & 0xFF000000);

    [[maybe_unused]] const uint32_t e = function == TFUNC_BLEND ? environmentColor() : 0;
    uint32_t rgb = 0;
    for (int s = 0; s < 24; s += 8) {
        const uint32_t tc = t >> s & 0xFF;
        const uint32_t pc = p >> s & 0xFF;
        uint32_t c;
        if constexpr (function == TFUNC_MODULATE)
            c = mul255(tc, pc);
        else if constexpr (function == TFUNC_DECAL)
            c = (tc * ta + pc * (255 - ta)) / 255;
        else if constexpr (function == TFUNC_BLEND)
            c = ((255 - tc) * pc + tc * (e >> s & 0xFF)) / 255;
        else
            c = tc + pc > 255 ? 255 : tc + pc;
        rgb |= c << s;
    }
    const uint32_t alpha = function != TFUNC_DECAL && alphaUsed ? mul255(ta, pa) : pa;
    return rgb | alpha << 24;
}

} // namespace lle::ge::texture_function_rules
