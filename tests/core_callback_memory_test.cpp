// The command processor reading through the host callbacks, against a host that fills whole words: the data of
// an unaligned address starts (address & 3) bytes into the buffer it is handed.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_jni_host.h"
#include "lle.ge.Core.h"

using lle::ge::Core;

TEST(CallbackMemory, UnalignedPaletteIsNeitherShiftedNorOverrun)
{
    FakeJniHost host(false);
    host.readAtWordOffset = true;
    Core core;
    core.Reset();

    constexpr uint32_t list = 0x08800000;
    constexpr uint32_t palette = 0x08900002;
    for (uint32_t i = 0; i < 1100; ++i)
        host.memory.at(palette - 2)[i] = uint8_t(i * 13 + 5);
    std::memset(Core::m_clut, 0xEE, sizeof Core::m_clut);
    const uint32_t words[] = {0xB0000000 | (palette & 0xFFFFFF), 0xB1080000, 0xC4000002, 0xC400003F, 0x0C000000};
    for (uint32_t i = 0; i < 5; ++i)
        host.memory.write32(list + 4 * i, words[i]);
    Core::m_BD400108 = list;
    Core::m_BD40010C = 0;
    Core::m_BD400100 |= 1;

    auto paletteRead = [&] { return host.callsTo("readByteBuffer").back(); };
    EXPECT_TRUE(core.Interpret());
    EXPECT_EQ(paletteRead().address, palette);
    EXPECT_EQ(paletteRead().capacity, 64u + 2);
    EXPECT_EQ(std::memcmp(Core::m_clut, host.memory.at(palette), 64), 0) << "the palette starts at its own byte";
    EXPECT_EQ(Core::m_clut[64], 0xEE) << "two lines only";

    EXPECT_TRUE(core.Interpret());
    EXPECT_EQ(paletteRead().capacity, 1024u + 2);
    EXPECT_EQ(std::memcmp(Core::m_clut, host.memory.at(palette), 1024), 0);
}
