/*
 * Checks that the engine's context can be saved to a 2048-byte block in memory and run back into
 * the core. The save writes ten control registers, then one word for each saved command, a palette
 * load when a palette address is set, each matrix as an index word followed by its data words, the
 * real index words, and END. The tests compare that layout word for word and check that a restore
 * gives back every command word, matrix and register. They also cover a restore that stops at the
 * end of a block with no END, a block rewritten between two restores, and blocks that fall outside
 * memory.
 */
#include <bit>
#include <cstring>

#include "core_fixture.h"
#include "lle.ge.Context.h"

using lle::ge::Context;
using lle::ge::Core;

namespace {

// This is the block's address, used by every test.
constexpr uint32_t block = 0x08A00000;
// The palette address is split between two words: 0xB0 carries its low 24 bits and 0xB1 carries
// its top byte in bits 16 to 23. For this address, that gives 0xB1080000.
constexpr uint32_t palette = 0x08B00040;

// The saved commands, by range: everything up to 0xDF but list flow, drawing, matrices, CLOAD and free numbers.
constexpr std::pair<uint32_t, uint32_t> savedRanges[] = {
    {0x00, 0x02}, {0x10, 0x10}, {0x12, 0x28}, {0x2C, 0x33}, {0x36, 0x38}, {0x42, 0x4D}, {0x50, 0x51},
    {0x53, 0x58}, {0x5B, 0x9F}, {0xA0, 0xB5}, {0xB8, 0xC3}, {0xC5, 0xD0}, {0xD2, 0xDF},
};

// These ten registers are the first ten words of the block, in this order.
uint32_t* const registers[] = {&Core::m_BD400100, &Core::m_BD400108, &Core::m_BD40010C, &Core::m_BD400110,
                               &Core::m_BD400114, &Core::m_BD400118, &Core::m_BD40011C, &Core::m_BD400120,
                               &Core::m_BD400124, &Core::m_BD400128};

class ContextTest : public CoreTest {
protected:
    // Distinct words for every command and distinct floats, with the palette at `palette` when wanted.
    void fillEngine(bool withPalette)
    {
        // Each register gets a distinct address; for example, entry 1 (0x108) gets 0x08800222.
        for (uint32_t i = 0; i < std::size(registers); ++i)
            *registers[i] = 0x08800000 + 0x111 * (i + 1);
        // Control gets 0x301; after a restore it must read 0x300.
        Core::m_BD400100 = 0x301;
        // Each command word carries its own number in the top byte and a distinct parameter below
        // it; for example, command 1 becomes 0x0113579B.
        for (uint32_t c = 0; c < 256; ++c)
            Core::m_BD400800[c] = c << 24 | ((c * 0x13579B) & 0xFFFFFF);
        // Without a palette, both palette words have zero parameters, and the save then leaves out
        // the load.
        Core::m_BD400800[0xB0] = 0xB0000000 | (withPalette ? palette & 0xFFFFFF : 0);
        Core::m_BD400800[0xB1] = 0xB1000000 | (withPalette ? (palette >> 8) & 0xFF0000 : 0);
        // The load word is saved only with a palette; its parameter of 2 loads two lines, 64
        // bytes.
        Core::m_BD400800[0xC4] = 0xC4000002;  // two lines
        // The 148 matrix floats get distinct bit patterns whose low bytes differ too, so the
        // 24-bit truncation shows.
        for (uint32_t f = 0; f < 148; ++f)
            Core::m_BD400C00[f] = std::bit_cast<float>(0x3F800000u + f * 0x10101);
        // The matrix index words are given nonzero values so the test can tell them from the zero
        // index words the save writes before each matrix's data.
        Core::m_BD400800[0x2A] = 0x2A000005;
        Core::m_BD400800[0x3A] = 0x3A00000B;
        Core::m_BD400800[0x3C] = 0x3C000001;
        Core::m_BD400800[0x3E] = 0x3E00000F;
        Core::m_BD400800[0x40] = 0x40000002;
    }

    std::vector<uint32_t> expectedBlock(bool withPalette) const
    {
        // Any word the layout does not fill must be zero, including words 10 to 16 and the tail
        // after END.
        std::vector<uint32_t> words(512, 0);
        for (uint32_t i = 0; i < std::size(registers); ++i)
            words[i] = *registers[i];
        uint32_t at = 17;
        // The saved ranges hold 187 words, so the commands end at word 204.
        for (auto [first, last] : savedRanges)
            for (uint32_t c = first; c <= last; ++c)
                words[at++] = Core::m_BD400800[c];
        EXPECT_EQ(at, 17u + 187);
        if (withPalette)
            words[at++] = Core::m_BD400800[0xC4];
        // Each entry gives an index command, its first float and its float count; the counts add
        // up to 148.
        const uint32_t matrices[][3] = {{0x2A, 0, 96}, {0x3A, 96, 12}, {0x3C, 108, 12}, {0x3E, 120, 16}, {0x40, 136, 12}};
        for (auto [index, first, count] : matrices) {
            // Each matrix starts with its index word set to zero, followed by one data word per
            // float. The data word has the next command number and the float's top 24 bits; for
            // example, 0x2A's data words have 0x2B in the top byte.
            words[at++] = index << 24;
            for (uint32_t f = first; f < first + count; ++f)
                words[at++] = (index + 1) << 24 | std::bit_cast<uint32_t>(Core::m_BD400C00[f]) >> 8;
        }
        // The real index words come last, so the restore ends with the indexes the engine had.
        for (auto [index, first, count] : matrices)
            words[at++] = Core::m_BD400800[index];
        // That is 204 words, plus 1 for the palette load, plus 5 index words, 148 data words and 5
        // more index words: 363, or 362 without a palette.
        EXPECT_EQ(at, withPalette ? 363u : 362u);
        words[at] = 0x0C000000;
        return words;
    }

    std::vector<uint32_t> memoryWords(uint32_t address, uint32_t count)
    {
        std::vector<uint32_t> words(count);
        for (uint32_t i = 0; i < count; ++i)
            words[i] = memory.read32(address + 4 * i);
        return words;
    }
};

TEST_F(ContextTest, SavedBlockLayoutWordForWord)
{
    for (bool withPalette : {true, false}) {
        SCOPED_TRACE(withPalette ? "with a palette address" : "without a palette address");
        // The block and one word past it are filled with 0xAA, so an unwritten word or an overrun
        // shows up.
        std::memset(memory.at(block), 0xAA, 2048 + 4);
        fillEngine(withPalette);
        Context::save(block);
        EXPECT_EQ(memoryWords(block, 512), expectedBlock(withPalette)) << "reserved words and the tail are zeros";
        EXPECT_EQ(memory.read32(block + 2048), 0xAAAAAAAAu) << "nothing past the block";
    }
}

TEST_F(ContextTest, RestoreGivesBackEveryCommandWordMatrixAndRegister)
{
    // The palette gets 64 distinct bytes, enough for the two lines the load word asks for.
    for (uint32_t i = 0; i < 64; ++i)
        memory.at(palette)[i] = uint8_t(0x40 + i);
    fillEngine(true);
    uint32_t saved[256];
    float matrices[148];
    uint32_t savedRegisters[10];
    std::memcpy(saved, Core::m_BD400800, sizeof saved);
    std::memcpy(matrices, Core::m_BD400C00, sizeof matrices);
    for (uint32_t i = 0; i < 10; ++i)
        savedRegisters[i] = *registers[i];
    Context::save(block);

    // The reset and the zeroed palette mean that only the restore can bring back the values
    // checked below.
    core.Reset();
    std::memset(Core::m_clut, 0, sizeof Core::m_clut);
    // The saved ranges stop at 0xDF, so 0xE0 is outside the block.
    Core::m_BD400800[0xE0] = 0xE0ABCDEF;  // FIXA is not saved: the restore keeps it
    Context::restore(core, block);

    for (auto [first, last] : savedRanges)
        for (uint32_t c = first; c <= last; ++c)
            EXPECT_EQ(Core::m_BD400800[c], saved[c]) << std::hex << c;
    for (uint32_t c : {0x2Au, 0x3Au, 0x3Cu, 0x3Eu, 0x40u})
        EXPECT_EQ(Core::m_BD400800[c], saved[c]) << "index word " << std::hex << c;
    EXPECT_EQ(Core::m_BD400800[0xE0], 0xE0ABCDEFu);
    for (uint32_t f = 0; f < 148; ++f)
        EXPECT_EQ(std::bit_cast<uint32_t>(Core::m_BD400C00[f]), std::bit_cast<uint32_t>(matrices[f]) & 0xFFFFFF00)
            << f;
    // Registers 1 to 9 return exactly; control is checked on its own below.
    for (uint32_t i = 1; i < 10; ++i)
        EXPECT_EQ(*registers[i], savedRegisters[i]) << i;
    EXPECT_EQ(Core::m_BD400100, 0x300u) << "control keeps word 0 with the running bit cleared";
    EXPECT_EQ(Core::m_BD400304, 2u);
    EXPECT_EQ(std::memcmp(Core::m_clut, memory.at(palette), 64), 0) << "CLOAD reloads the palette";
    EXPECT_EQ(Core::m_clut[64], 0);
    // Dirty bit 19 must be raised, as the handler does for the palette words that were replayed.
    EXPECT_NE(dirty() & (1u << 19), 0u);
}

TEST_F(ContextTest, BlockWithoutEndStopsAfterTheBlockWithALine)
{
    memory.write32(block, 0x00000300);
    // Word 17 is the first command after the registers; a jump to itself there keeps the replay
    // going until the restore's limit of 512 - 17 = 495 commands.
    memory.write32(block + 68, 0x08000000 | ((block + 68) & 0xFFFFFF));  // JUMP to itself, BASE 0x08 below
    core.base = 0x08000000;
    // These registers are still loaded from the block even though the replay stops early.
    for (uint32_t i = 1; i < 10; ++i)
        memory.write32(block + 4 * i, 0x100 * i);
    Context::restore(core, block);
    EXPECT_EQ(log(), (std::vector<Line>{{2, "Context at 0x08A00000 has no END within 495 commands, restore stopped"}}));
    EXPECT_EQ(Core::m_BD400100, 0x300u);
    EXPECT_EQ(Core::m_BD400108, 0x100u);
    EXPECT_EQ(Core::m_BD400128, 0x900u);
}

TEST_F(ContextTest, RestoreReadsABlockRewrittenSinceTheLastRestore)
{
    memory.write32(block + 68, 0x0E000000);  // SIGNAL
    memory.write32(block + 72, 0x0C000000);
    Context::restore(core, block);
    EXPECT_EQ(Core::m_BD400304, 3u);
    // The same word now holds a different command, so the restore must read the block again rather
    // than reuse what it read before.
    memory.write32(block + 68, 0x0F000000);  // FINISH in the same line
    Core::m_BD400304 = 0;
    Context::restore(core, block);
    EXPECT_EQ(Core::m_BD400304, 6u);
}

TEST_F(ContextTest, BlockOutsideMemoryIsRefused)
{
    Core::m_BD400108 = 0x08800000;
    Context::save(0x3FFFFE00);
    Context::restore(core, 0x09FFFC00);
    // Register 0x108 keeps its value, showing that the refused restore loaded nothing.
    EXPECT_EQ(Core::m_BD400108, 0x08800000u);
    EXPECT_EQ(log(), (std::vector<Line>{{3, "Context at 0x3FFFFE00 outside memory, not saved"},
                                        {3, "Context at 0x09FFFC00 outside memory, not restored"}}));
}

} // namespace
