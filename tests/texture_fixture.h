// Textures on a raw memory image: texel bytes placed in emulated memory, decoded textures owned by the test.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "lle.ge.Texture.h"
#include "lle.ge.TextureDecoder.h"

class TextureTest : public CoreTest {
public:
    static constexpr uint32_t textureBase = 0x09000000;

    using TexturePtr = std::unique_ptr<lle::ge::Texture>;

protected:
    void put8(uint32_t address, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            *memory.at(address++) = b;
    }
    void put16(uint32_t address, std::initializer_list<uint16_t> values)
    {
        for (uint16_t v : values)
            memory.write16(address, v), address += 2;
    }
    void put32(uint32_t address, std::initializer_list<uint32_t> values)
    {
        for (uint32_t v : values)
            memory.write32(address, v), address += 4;
    }

    // Row y of a texture as colour words.
    static std::vector<uint32_t> row(const lle::ge::Texture& t, int y, int count)
    {
        return std::vector<uint32_t>(t.pixels + size_t(y) * size_t(t.width),
                                     t.pixels + size_t(y) * size_t(t.width) + count);
    }
};
