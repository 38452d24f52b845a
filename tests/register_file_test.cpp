#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lle.ge.Core.h"
#include "lle.ge.h"

using lle::ge::Core;

TEST(RegisterFile, ResetClearsRegistersButKeepsStatusPaletteAndHighDirtyBits)
{
    Core core;
    for (uint32_t* reg : {&Core::m_BD400100, &Core::m_BD400104, &Core::m_BD400108, &Core::m_BD40010C,
                          &Core::m_BD400110, &Core::m_BD400114, &Core::m_BD400118, &Core::m_BD40011C,
                          &Core::m_BD400120, &Core::m_BD400124, &Core::m_BD400128, &Core::m_BD400304})
        *reg = 0x12345678;
    Core::m_BD400800[0x12] = 0x12000001;
    Core::m_BD400C00[147] = 1.5f;
    Core::m_prior_cmd_array[7] = 0;
    Core::m_clut[1023] = 0xAB;
    Core::dataCacheLineAddr = 0x08800040;
    lle::ge::dirty_state_array.bits[0] = 0x80000000u;
    core.base = core.lastPrim = core.lastCount = 9;

    core.Reset();

    EXPECT_EQ(Core::m_BD400104, 0x12345678u);
    for (uint32_t reg : {Core::m_BD400100, Core::m_BD400108, Core::m_BD40010C, Core::m_BD400110, Core::m_BD400114,
                         Core::m_BD400118, Core::m_BD40011C, Core::m_BD400120, Core::m_BD400124, Core::m_BD400128,
                         Core::m_BD400304})
        EXPECT_EQ(reg, 0u);
    for (uint32_t word : Core::m_BD400800)
        EXPECT_EQ(word, 0u);
    for (float value : Core::m_BD400C00)
        EXPECT_EQ(value, 0.0f);
    for (uint32_t word : Core::m_prior_cmd_array)
        EXPECT_EQ(word, 0xFFFFFFFFu);
    EXPECT_EQ(Core::m_clut[1023], 0xAB);
    EXPECT_EQ(Core::dataCacheLineAddr, 0u);
    EXPECT_EQ(lle::ge::dirty_state_array.bits[0], 0x80FFFFFFu);
    EXPECT_EQ(core.base + core.lastPrim + core.lastCount, 0u);
    Core::m_BD400104 = 0;
}

TEST(RegisterFile, CommandNames)
{
    const std::pair<int, const char*> cases[] = {
        {0x00, "NOP"},     {0x03, "???(03)"}, {0x04, "PRIM"},  {0x12, "VTYPE"}, {0x2B, "BONED"},
        {0x9B, "CULL"},    {0xC4, "CLOAD"},   {0xEC, "XPOS2"}, {0xEE, "XSIZE"}, {0xED, "???(EC)"}, {0xEF, "???(EF)"},
        {0xFE, "???(FE)"}, {0xFF, "SYNC"},
    };
    for (auto [number, name] : cases)
        EXPECT_STREQ(lle::ge::cmd_name[number], name) << number;

    int unassigned = 0;
    for (const char* name : lle::ge::cmd_name)
        unassigned += std::strncmp(name, "???(", 4) == 0;
    EXPECT_EQ(unassigned, 22);
}

TEST(RegisterFile, PrimitiveTables)
{
    EXPECT_STREQ(lle::ge::prim_name[7], "KEEP");
    EXPECT_EQ(lle::ge::minimumNumberOfVertex[7], 0u);  // KEEP with no vertices is still drawn
    EXPECT_EQ(lle::ge::minimumNumberOfVertex[3], 3u);
    EXPECT_EQ(lle::ge::patchPrimitives[1], 1u);
}
