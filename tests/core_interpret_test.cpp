#include <bit>
#include <cstring>

#include "core_fixture.h"

using lle::ge::Core;

namespace {

using Interpret = CoreTest;

constexpr uint32_t L = CoreTest::listBase;

TEST_F(Interpret, StopsWithoutFetchingWhenNotRunningOrStalled)
{
    list(L, {cmd(0x0E)});
    temvo::log::ge.level = 5;
    Core::m_BD400108 = L;
    Core::m_BD400100 = 0x100;  // not running
    EXPECT_FALSE(core.Interpret());
    start(L, L);  // stalled
    EXPECT_FALSE(core.Interpret());
    EXPECT_EQ(Core::m_BD400108, L);
    EXPECT_EQ(Core::dataCacheLineAddr, 0u);
    EXPECT_EQ(Core::m_BD400304, 0u);
    EXPECT_TRUE(log().empty());
}

TEST_F(Interpret, StallAddressStopsInTheMiddleAndTheListGoesOnAfterItMoves)
{
    list(L, {cmd(0x0E), cmd(0x00), cmd(0x0F), cmd(0x0C)});
    start(L, L + 8);
    EXPECT_FALSE(core.Interpret());
    EXPECT_EQ(Core::m_BD400108, L + 8);
    EXPECT_EQ(Core::m_BD400304, 1u);
    Core::m_BD40010C = 0;
    EXPECT_FALSE(core.Interpret());
    EXPECT_EQ(Core::m_BD400304, 7u);  // SIGNAL, END, FINISH
    EXPECT_EQ(Core::m_BD400100 & 1, 0u);
    EXPECT_EQ(Core::m_BD400108, L + 16);
}

TEST_F(Interpret, TracesEveryWordAndEachLineOnce)
{
    // 20 NOPs starting 8 bytes before a line boundary, then END: three lines.
    const uint32_t first = L + 0x38;
    uint32_t end = first;
    for (int i = 0; i < 20; ++i)
        end = list(end, {cmd(0x00, i)});
    list(end, {cmd(0x0C)});
    temvo::log::ge.level = 5;
    start(first);
    EXPECT_FALSE(core.Interpret());

    std::vector<Line> expected{{5, "Reloading data cache line 0x08800000"}};
    for (int i = 0; i < 20; ++i) {
        const uint32_t address = first + 4 * i;
        if (address == L + 0x40 || address == L + 0x80) {
            char text[64];
            std::snprintf(text, sizeof text, "Reloading data cache line 0x%08X", address);
            expected.push_back({5, text});
        }
        char text[80];
        std::snprintf(text, sizeof text, "GE[00]: %08X - NOP     (0x%08X)", address, uint32_t(i));
        expected.push_back({5, text});
    }
    expected.push_back({5, "GE[0C]: 08800088 - END     (0x0C000000)"});
    std::vector<Line> lines;  // END's write-back traces its own steps
    for (const Line& line : log())
        if (line.text.starts_with("GE[") || line.text.starts_with("Reloading"))
            lines.push_back(line);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(Core::dataCacheLineAddr, L + 0x80);
}

TEST_F(Interpret, CachedLineIsReadAgainOnlyAfterItIsCleared)
{
    list(L, {cmd(0x0E), cmd(0x0C)});
    start(L);
    EXPECT_FALSE(core.Interpret());
    list(L, {cmd(0x0F)});  // the GE still holds the old line
    Core::m_BD400304 = 0;
    start(L);
    EXPECT_FALSE(core.Interpret());
    EXPECT_EQ(Core::m_BD400304, 3u) << "SIGNAL from the cached line";
    core.clearDataCache();
    Core::m_BD400304 = 0;
    start(L);
    EXPECT_FALSE(core.Interpret());
    EXPECT_EQ(Core::m_BD400304, 6u) << "FINISH after the line was read again";
}

// A cleared cache holds line 0 in name only: a list there is read from memory, not from what the cache held last.
TEST_F(Interpret, ListAtAddressZeroIsReadAfterTheCacheIsCleared)
{
    list(L, {cmd(0x0E), cmd(0x0C)});
    start(L);
    EXPECT_FALSE(core.Interpret());
    core.clearDataCache();
    list(0, {cmd(0x0F), cmd(0x0C)});
    Core::m_BD400304 = 0;
    start(0, 0x40);  // a stall address of 0 would stop it at once
    EXPECT_FALSE(core.Interpret());
    EXPECT_EQ(Core::m_BD400304, 6u) << "FINISH and END at address 0, not SIGNAL from the earlier line";
    EXPECT_EQ(Core::dataCacheLineAddr, 0u);
}

TEST_F(Interpret, EveryWordIsStoredUnderItsCommandNumber)
{
    list(L, {cmd(0x12, 0x800001), cmd(0xEF, 0x123456), cmd(0x0C, 7)});
    start(L);
    EXPECT_TRUE(core.Interpret()) << "an unknown command yields";
    EXPECT_EQ(Core::m_BD400800[0x12], 0x12800001u);
    EXPECT_EQ(Core::m_BD400800[0xEF], 0xEF123456u);
    EXPECT_EQ(Core::m_BD400108, L + 8);
    EXPECT_FALSE(core.Interpret());
    EXPECT_EQ(Core::m_BD400800[0x0C], 0x0C000007u);
}

TEST_F(Interpret, UnknownCommandsYieldWithALevel3Line)
{
    list(L, {cmd(0x03, 1), cmd(0xF5, 2), cmd(0x0C)});
    start(L);
    EXPECT_TRUE(core.Interpret());
    EXPECT_TRUE(core.Interpret());
    EXPECT_FALSE(core.Interpret());
    EXPECT_EQ(log(), (std::vector<Line>{{3, "GE[03]: 08800000 - ???(03) (0x03000001) unknown command"},
                                        {3, "GE[F5]: 08800004 - Q2      (0xF5000002) unknown command"}}));
}

TEST_F(Interpret, YieldingCommandsReturnWithTheListAddressPastThem)
{
    Core::m_BD400800[0xB0] = 0;  // no palette address: CLOAD loads nothing
    Core::m_BD400800[0xB1] = 0;
    lle::ge::vertex_type.it = 1;
    const uint32_t words[] = {cmd(0x04, 0x30000), cmd(0x05, 0x0404), cmd(0x06, 0x0404), cmd(0x07, 0),
                              cmd(0xC4, 4),      cmd(0xEA, 1),      cmd(0xFF)};
    uint32_t end = L;
    for (uint32_t word : words)
        end = list(end, {word});
    list(end, {cmd(0x0C)});
    start(L);
    for (uint32_t i = 0; i < std::size(words); ++i) {
        EXPECT_TRUE(core.Interpret()) << i;
        EXPECT_EQ(Core::m_BD400108, L + 4 * (i + 1)) << i;
        EXPECT_EQ(lle::ge::patch, 0);
        EXPECT_EQ(lle::ge::bounding_box, 0);
    }
    EXPECT_FALSE(core.Interpret());
}

TEST_F(Interpret, JumpAndConditionalJump)
{
    // BBOX of no vertex is visible: BJUMP falls through; after the bit is cleared it jumps.
    list(L, {cmd(0x10, 0x080000), cmd(0x08, 0x800100)});
    list(L + 0x100, {cmd(0x07, 0), cmd(0x09, 0x800200), cmd(0x0E), cmd(0x0C)});
    list(L + 0x200, {cmd(0x0F), cmd(0x0C)});
    start(L);
    EXPECT_TRUE(core.Interpret());
    EXPECT_EQ(Core::m_BD400100 & 2, 2u);
    EXPECT_FALSE(core.Interpret());
    EXPECT_EQ(Core::m_BD400304, 3u);

    Core::m_BD400304 = 0;
    Core::m_BD400100 &= ~2u;
    start(L + 0x104);
    EXPECT_FALSE(core.Interpret());
    EXPECT_EQ(Core::m_BD400304, 6u);
    EXPECT_EQ(Core::m_BD400108, L + 0x208);
}

TEST_F(Interpret, TwoCallLevelsRestoreTheirOffsets)
{
    // OFFSET 0x1000 then CALL A; A sets OFFSET 0x2000 and calls B; B sets OFFSET 0x3000 and returns twice.
    const uint32_t a = L + 0x1000 + 0x100, b = L + 0x2000 + 0x200;
    list(L, {cmd(0x10, 0x080000), cmd(0x13, 0x10), cmd(0x0A, 0x800100), cmd(0x0E), cmd(0x0C)});
    list(a, {cmd(0x13, 0x20), cmd(0x0A, 0x800200), cmd(0x0F), cmd(0x0B)});
    list(b, {cmd(0x13, 0x30), cmd(0x0B), cmd(0x00)});
    start(L);
    uint32_t commands = 6;  // up to B's first RET
    EXPECT_FALSE(core.InterpretAtMost(commands));
    EXPECT_EQ(Core::m_BD400100 & 0x300, 0x300u);
    EXPECT_EQ(Core::m_BD400110, L + 12);
    EXPECT_EQ(Core::m_BD400124, 0x1000u);
    EXPECT_EQ(Core::m_BD400114, a + 8);
    EXPECT_EQ(Core::m_BD400128, 0x2000u);
    EXPECT_EQ(Core::m_BD400120, 0x3000u);

    commands = 1;  // RET from B
    core.InterpretAtMost(commands);
    EXPECT_EQ(Core::m_BD400108, a + 8);
    EXPECT_EQ(Core::m_BD400120, 0x2000u);
    EXPECT_EQ(Core::m_BD400100 & 0x300, 0x100u);

    EXPECT_FALSE(core.Interpret());  // FINISH, RET, SIGNAL, END
    EXPECT_EQ(Core::m_BD400120, 0x1000u);
    EXPECT_EQ(Core::m_BD400100 & 0x301, 0u);
    EXPECT_EQ(Core::m_BD400304, 7u);
}

TEST_F(Interpret, ReturnWithoutCallAndThirdCallLevel)
{
    list(L, {cmd(0x10, 0x080000), cmd(0x0B), cmd(0x0A, 0x800100)});
    list(L + 0x100, {cmd(0x0A, 0x800200)});
    list(L + 0x200, {cmd(0x0A, 0x800300)});
    list(L + 0x300, {cmd(0x0B), cmd(0x0B), cmd(0x0B), cmd(0x0C)});
    list(L + 0x104, {cmd(0x0C)});
    list(L + 0x204, {cmd(0x0C)});
    start(L);
    uint32_t commands = 5;
    core.InterpretAtMost(commands);
    EXPECT_EQ(Core::m_BD400108, L + 0x300);
    EXPECT_EQ(Core::m_BD400110, L + 12);
    EXPECT_EQ(Core::m_BD400114, L + 0x204) << "the third CALL overwrites the second level";
    EXPECT_FALSE(core.Interpret());
    EXPECT_EQ(Core::m_BD400108, L + 0x208) << "back to the third caller";
}

TEST_F(Interpret, BaseOffsetAndOriginFormAddresses)
{
    // BASE supplies bits 24-31; ORIGIN (at L + 16) makes addresses relative to its own word.
    list(L, {cmd(0x10, 0x080000), cmd(0x02, 0x900203), cmd(0x10, 0), cmd(0x00), cmd(0x14), cmd(0x01, 0x10),
             cmd(0x08, 0x000102)});
    list(L + 0x110, {cmd(0x0C)});
    start(L);
    EXPECT_FALSE(core.Interpret());
    EXPECT_EQ(Core::m_BD40011C, 0x08900203u);
    EXPECT_EQ(Core::m_BD400120, L + 16);
    EXPECT_EQ(Core::m_BD400118, L + 16 + 0x10);
    EXPECT_EQ(Core::m_BD400108, L + 0x114);

    // OFFSET shifts its parameter by 8 bits; branch targets drop the low two bits.
    core.Reset();
    list(L, {cmd(0x10, 0x080000), cmd(0x13, 0x000010), cmd(0x08, 0x800103)});
    list(L + 0x1100, {cmd(0x0C)});
    start(L);
    EXPECT_FALSE(core.Interpret());
    EXPECT_EQ(Core::m_BD400120, 0x1000u);
    EXPECT_EQ(Core::m_BD400108, L + 0x1104);
}

TEST_F(Interpret, EndRaisesTheTextureBitAndTheBufferBitsOnlyAfterFinish)
{
    list(L, {cmd(0x0C)});
    start(L);
    EXPECT_FALSE(core.Interpret());
    EXPECT_EQ(dirty(), 1u << 19);
    EXPECT_EQ(Core::m_BD400304, 2u);

    lle::ge::dirty_state_array.bits[0] = 0;
    Core::m_BD400304 = 4;  // a FINISH the host has not cleared yet
    start(L);
    EXPECT_FALSE(core.Interpret());
    EXPECT_EQ(dirty(), (1u << 17) | (1u << 18) | (1u << 19));
}

TEST_F(Interpret, ShortPrimitivesOnlySkipTheirIndicesOrVertices)
{
    struct Case {
        uint8_t it;
        uint32_t count;
        uint32_t vertexAdvance, indexAdvance;
    };
    // 16-bit position only: 6 bytes a vertex.
    const Case cases[] = {{1, 2, 0, 2}, {2, 2, 0, 4}, {0, 2, 12, 0}, {3, 2, 0, 0}, {1, 0, 0, 0}};
    for (const Case& c : cases) {
        core.Reset();
        Core::m_BD400800[0x12] = 0x12000100 | uint32_t(c.it) << 11;
        lle::ge::vertex_type = {};
        lle::ge::vertex_type.vt = 2;
        lle::ge::vertex_type.it = c.it;
        Core::m_BD400118 = 0x08900000;
        Core::m_BD40011C = 0x08A00000;
        list(L, {cmd(0x04, 3 << 16 | c.count)});  // TRIANGLES below their minimum
        start(L);
        EXPECT_TRUE(core.Interpret());
        EXPECT_EQ(Core::m_BD400118, 0x08900000 + c.vertexAdvance) << int(c.it) << " " << c.count;
        EXPECT_EQ(Core::m_BD40011C, 0x08A00000 + c.indexAdvance) << int(c.it) << " " << c.count;
    }
}

struct MatrixCase {
    uint32_t indexCmd;
    uint32_t firstFloat;
    uint32_t length;
    unsigned dirtyBit;
    const char* name;
};

TEST_F(Interpret, MatrixUploadsFillTheirFloatsAndWrapTheIndex)
{
    const MatrixCase cases[] = {{0x2A, 0, 96, 3, "Bone"},
                                {0x3A, 96, 12, 11, "World"},
                                {0x3C, 108, 12, 12, "View"},
                                {0x3E, 120, 16, 13, "Projection"},
                                {0x40, 136, 12, 14, "Texture"}};
    for (const MatrixCase& m : cases) {
        core.Reset();
        lle::ge::dirty_state_array.bits[0] = 0;
        temvo::log::ge.level = 6;
        captured().clear();
        uint32_t end = list(L, {cmd(m.indexCmd, 0)});
        for (uint32_t i = 0; i < m.length; ++i)
            end = list(end, {cmd(m.indexCmd + 1, std::bit_cast<uint32_t>(float(i) + 0.5f) >> 8)});
        list(end, {cmd(0x0C)});
        start(L);
        EXPECT_FALSE(core.Interpret());
        for (uint32_t i = 0; i < m.length; ++i)
            EXPECT_EQ(Core::m_BD400C00[m.firstFloat + i], float(i) + 0.5f) << m.name << " " << i;
        EXPECT_EQ(Core::m_BD400800[m.indexCmd], m.indexCmd << 24) << m.name;
        uint32_t expectedDirty = 1u << 19;  // END
        for (uint32_t i = 0; i < m.length; ++i)
            expectedDirty |= 1u << (m.indexCmd == 0x2A ? 3 + i / 12 : m.dirtyBit);
        EXPECT_EQ(dirty(), expectedDirty) << m.name;
        // One level-6 trace per float.
        std::vector<Line> traces;
        for (const Line& line : log())
            if (line.level == 6)
                traces.push_back(line);
        ASSERT_EQ(traces.size(), m.length) << m.name;
        char text[64];
        std::snprintf(text, sizeof text, "%s matrix #%u = %f", m.name, m.length - 1, double(m.length - 1) + 0.5);
        EXPECT_EQ(traces.back(), (Line{6, text}));
    }
}

TEST_F(Interpret, MatrixIndicesReachIntoTheNextMatrixButNeverPastTheArray)
{
    // WORLDN 0 and thirteen WORLDD words: the thirteenth overwrites float 96.
    uint32_t end = list(L, {cmd(0x3A, 0)});
    for (uint32_t i = 0; i < 13; ++i)
        end = list(end, {cmd(0x3B, std::bit_cast<uint32_t>(float(i + 1)) >> 8)});
    // Bone index 100 is world float 100 and raises the world bit; view index 14 is projection float 122.
    end = list(end, {cmd(0x2A, 100), cmd(0x2B, 0x3F8000), cmd(0x3C, 14), cmd(0x3D, 0x400000)});
    // Texture indices 12-15 would be floats 148-151: dropped, index still moved on.
    end = list(end, {cmd(0x40, 12), cmd(0x41, 0x404000), cmd(0x40, 15), cmd(0x41, 0x404000), cmd(0x0C)});
    float before[148];
    std::memcpy(before, Core::m_BD400C00, sizeof before);
    start(L);
    EXPECT_FALSE(core.Interpret());
    EXPECT_EQ(Core::m_BD400C00[96], 13.0f);
    EXPECT_EQ(Core::m_BD400C00[97], 2.0f);
    EXPECT_EQ(Core::m_BD400C00[100], 1.0f);
    EXPECT_EQ(Core::m_BD400C00[122], 2.0f);
    EXPECT_EQ(Core::m_BD400800[0x2A], 0x2A000005u);  // (100 + 1) mod 96
    EXPECT_EQ(Core::m_BD400800[0x3C], 0x3C000003u);  // (14 + 1) mod 12
    EXPECT_EQ(Core::m_BD400800[0x40], 0x40000004u);  // (15 + 1) mod 12
    for (uint32_t f = 136; f < 148; ++f)
        EXPECT_EQ(Core::m_BD400C00[f], before[f]) << f;
    EXPECT_EQ(dirty() & (1u << 14), 0u) << "a dropped word changes no texture matrix";
    EXPECT_EQ(log(), (std::vector<Line>{{3, "Texture matrix #12 outside the matrix, word 0x41404000 ignored"},
                                        {3, "Texture matrix #15 outside the matrix, word 0x41404000 ignored"}}));
}

TEST_F(Interpret, PaletteLoad)
{
    for (uint32_t i = 0; i < 1100; ++i)
        memory.at(0x08900000)[i] = uint8_t(i * 7 + 1);
    std::memset(Core::m_clut, 0xEE, sizeof Core::m_clut);

    // No palette address: nothing loaded, still yields.
    list(L, {cmd(0xC4, 40), cmd(0xB0, 0x900000), cmd(0xB1, 0x080000), cmd(0xC4, 1), cmd(0xC4, 40), cmd(0x0C)});
    start(L);
    EXPECT_TRUE(core.Interpret());
    EXPECT_EQ(Core::m_clut[0], 0xEE);
    EXPECT_TRUE(core.Interpret());
    EXPECT_EQ(std::memcmp(Core::m_clut, memory.at(0x08900000), 32), 0);
    EXPECT_EQ(Core::m_clut[32], 0xEE) << "one line is 32 bytes";
    EXPECT_TRUE(core.Interpret());
    EXPECT_EQ(std::memcmp(Core::m_clut, memory.at(0x08900000), 1024), 0) << "40 lines load 32";
    EXPECT_FALSE(core.Interpret());
}

TEST_F(Interpret, ListOrPaletteOutsideMemoryIsRefusedWithALine)
{
    list(L, {cmd(0xB0, 0xFFFFF0), cmd(0xB1, 0x0F0000), cmd(0xC4, 32), cmd(0x10, 0x3F0000), cmd(0x08, 0xFFFFC0)});
    start(L);
    EXPECT_TRUE(core.Interpret());
    EXPECT_FALSE(core.Interpret());
    EXPECT_EQ(Core::m_BD400108, 0x3FFFFFC0u);
    EXPECT_EQ(Core::m_BD400100 & 1, 1u) << "still running: the host decides";
    EXPECT_EQ(log(), (std::vector<Line>{{3, "CLOAD of 1024 bytes at 0x0FFFFFF0 outside memory, palette kept"},
                                        {3, "Display list at 0x3FFFFFC0 outside memory, list stopped"}}));
}

} // namespace
