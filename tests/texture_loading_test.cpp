// Texture loading from the texture commands: which path decodes the texture, what the cache hands back, textures
// in the frame and depth buffers and in the enlarged video memory, and texture dumps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "fake_jni_host.h"
#include "fuzz/native_exports.h"
#include "lle.ge.Core.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.ScaledVram.h"
#include "lle.ge.Texture.h"
#include "lle.ge.TextureCache.h"
#include "texture_fixture.h"

using namespace lle::ge;

namespace {

void setScreenScale(int scale) { Java_temvo_graphics_RE_externalge_NativeUtils_setScreenScale(nullptr, nullptr, scale); }

class TextureLoadingTest : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        texture = nullptr;
        textureCache.clear();
        savedScreenScale = screenScale;
        savedVramScale = vram.scale;
        temvo::log::ge.level = 5;
    }
    void TearDown() override
    {
        texture = nullptr;
        textureCache.clear();
        textureCache.setBudget(TextureCache::defaultBudget);
        Core::m_BD400800[CMD_TME] = cmd(CMD_TME, 0);
        frameBuffer.reset();
        depthBuffer.reset();
        screenScale = savedScreenScale;
        vram.setScale(savedVramScale);
        TextureTest::TearDown();
    }
    // The texture commands of level 0, as a display list leaves them, with the texture marked changed.
    static void setTexture(uint32_t address, uint32_t bufferWidth, int widthLog2, int heightLog2, TextureFormat format,
                           uint32_t tmode = 0)
    {
        uint32_t* words = Core::m_BD400800;
        words[CMD_TME] = cmd(CMD_TME, 1);
        words[CMD_TBP0] = cmd(CMD_TBP0, address & 0xFFFFFF);
        words[CMD_TBW0] = cmd(CMD_TBW0, (address >> 8 & 0x3F0000) | bufferWidth);
        words[CMD_TSIZE0] = cmd(CMD_TSIZE0, uint32_t(heightLog2) << 8 | uint32_t(widthLog2));
        words[CMD_TPF] = cmd(CMD_TPF, format);
        words[CMD_TMODE] = cmd(CMD_TMODE, tmode);
        words[CMD_CLUT] = cmd(CMD_CLUT, 0xFF << 8 | CLUT_8888);
        changed();
    }
    static void setPalette(uint32_t address, uint32_t lines)
    {
        Core::m_BD400800[CMD_CBP] = cmd(CMD_CBP, address & 0xFFFFFF);
        Core::m_BD400800[CMD_CBW] = cmd(CMD_CBW, address >> 8 & 0x0F0000);
        Core::m_BD400800[CMD_CLOAD] = cmd(CMD_CLOAD, lines);
        changed();
    }
    static void changed() { dirty_state_array.set(DIRTY_TEXTURE); }
    // The log lines of the last load, from "TEXTURE" on.
    std::vector<std::string> loads() const { return logged("TEXTURE"); }
    Texture* load()
    {
        captured().clear();
        LoadTexture();
        return texture;
    }

    int savedScreenScale = 1, savedVramScale = 0;
};

TEST_F(TextureLoadingTest, NoTextureWithTextureMappingOffOrInClearMode)
{
    setTexture(textureBase, 8, 3, 3, TFMT_5650);
    ASSERT_NE(load(), nullptr);
    Core::m_BD400800[CMD_TME] = cmd(CMD_TME, 0);
    EXPECT_EQ(load(), nullptr);
    Core::m_BD400800[CMD_TME] = cmd(CMD_TME, 1);
    clear_mode.enable = true;
    EXPECT_EQ(load(), nullptr);
    clear_mode.enable = false;
}

TEST_F(TextureLoadingTest, SizeExponentIsLimitedByTheLargestTextureSize)
{
    setTexture(textureBase, 512, 10, 1, TFMT_8888);
    ASSERT_NE(load(), nullptr);
    EXPECT_EQ(texture->width, 512);
    EXPECT_EQ(texture->height, 2);
}

TEST_F(TextureLoadingTest, DirectColourTextureIsDecodedOnDemandAndReusedWhileUnchanged)
{
    setTexture(textureBase, 64, 6, 2, TFMT_5650);
    Texture* first = load();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->source, nullptr);
    EXPECT_EQ(loads(), std::vector<std::string>{"TEXTURE delayed decoding 0x09000000(bw=64, size=64x4) 5650"});

    // Nothing changed: the current texture stays and nothing is looked up.
    EXPECT_EQ(load(), first);
    EXPECT_TRUE(loads().empty());

    changed();
    EXPECT_EQ(load(), first);
    EXPECT_EQ(loads(), std::vector<std::string>{"TEXTURE CACHED 0x09000000(bw=64, size=64x4) 5650"});

    memory.write16(textureBase + 72, 0x1234);  // a sampled word
    changed();
    load();
    EXPECT_EQ(loads(), std::vector<std::string>{"TEXTURE delayed decoding 0x09000000(bw=64, size=64x4) 5650"});
    texture->decode(36, 0, 37, 1);
    EXPECT_EQ(texture->texel(36, 0), 0xFF1045A5u);
}

TEST_F(TextureLoadingTest, AnotherFormatAtTheSameAddressIsAnotherTexture)
{
    setTexture(textureBase, 64, 6, 2, TFMT_5650);
    Texture* opaque = load();
    setTexture(textureBase, 64, 6, 2, TFMT_4444);
    Texture* translucent = load();
    EXPECT_EQ(loads(), std::vector<std::string>{"TEXTURE delayed decoding 0x09000000(bw=64, size=64x4) 4444"});
    EXPECT_EQ(translucent->format, TFMT_4444);
    setTexture(textureBase, 64, 6, 2, TFMT_5650);
    EXPECT_EQ(load(), opaque);
}

TEST_F(TextureLoadingTest, BufferWidthRoundsAsTheDecoderRoundsIt)
{
    memory.write16(textureBase + 16, 0x001F);  // texel (0, 1) of rows of 8 texels
    setTexture(textureBase, 9, 3, 1, TFMT_5650);
    load()->decode(0, 0, 1, 2);
    EXPECT_EQ(texture->texel(0, 1), 0xFF0000FFu);
}

TEST_F(TextureLoadingTest, PalettePathsAndKeys)
{
    const uint32_t palette = textureBase + 0x10000;
    setPalette(palette, 2);
    // An 8-bit palette texture decodes on demand, cached under its address alone.
    setTexture(textureBase, 16, 4, 2, TFMT_CLUT8);
    Texture* t = load();
    EXPECT_NE(t->source, nullptr);
    memory.write32(palette, 0xFFFFFFFF);  // the palette's bytes are not hashed on this path
    changed();
    EXPECT_EQ(load(), t);

    // A 4-bit one goes through the decoder, cached under address plus palette address with the palette hashed.
    setTexture(textureBase, 32, 5, 2, TFMT_CLUT4);
    t = load();
    EXPECT_EQ(t->source, nullptr);
    EXPECT_EQ(loads(), std::vector<std::string>{"TEXTURE 0x09000000(bw=32, size=32x4) CLUT4 0x09010000 8888 Mask 0xFF "
                                                "Shift 0 Start 0x00"});
    changed();
    EXPECT_EQ(load(), t);
    memory.write32(palette + 4, 0x12345678);
    changed();
    load();
    EXPECT_EQ(loads().size(), 1u);
    EXPECT_EQ(loads()[0].rfind("TEXTURE 0x09000000", 0), 0u);
}

// A texture loaded under one palette mode and drawn again under another shows the other mode's entries: the
// swizzled texture is decoded again, the plain one (decoded on demand) is re-armed. A row of 16 bytes swizzles to
// itself, so both read texel 0x25 everywhere.
TEST_F(TextureLoadingTest, AnotherPaletteModeDecodesAgainOnBothPaths)
{
    const uint32_t palette = textureBase + 0x10000;
    const auto color = [](uint32_t e) { return 0xFF000000 | (e ^ 0x5A) << 16 | e << 8 | e; };
    for (uint32_t e = 0; e < 256; ++e) {
        const uint32_t c = color(e);
        memory.write32(palette + 4 * e, c);
        std::memcpy(Core::m_clut + 4 * e, &c, 4);  // as the palette load left it
    }
    std::memset(memory.at(textureBase), 0x25, 16 * 8);
    struct Variation {
        const char* what;
        uint32_t clut;   // CLUT word: format 8-8-8-8 with shift, mask and start
        uint32_t tmode;  // bit 8: a palette per level
        uint32_t entry;
    };
    const Variation variations[] = {
        {"start 1", 1 << 16 | 0xFF << 8 | CLUT_8888, 0, 0x35},
        {"mask 0x0F", 0x0F << 8 | CLUT_8888, 0, 0x05},
        {"shift 4", 0xFF << 8 | 4 << 2 | CLUT_8888, 0, 0x02},
        {"a palette per level", 0xFF << 8 | CLUT_8888, 0x100, 0x25},
    };
    for (const uint32_t swizzled : {0u, 1u}) {
        for (const Variation& v : variations) {
            SCOPED_TRACE(std::string(v.what) + (swizzled ? ", swizzled" : ", plain"));
            setPalette(palette, 32);
            setTexture(textureBase, 16, 4, 2, TFMT_CLUT8, swizzled);
            load()->decode(0, 0, 16, 4);
            ASSERT_EQ(texture->texel(3, 1), color(0x25));

            Core::m_BD400800[CMD_CLUT] = cmd(CMD_CLUT, v.clut);
            Core::m_BD400800[CMD_TMODE] = cmd(CMD_TMODE, swizzled | v.tmode);
            changed();
            Texture* t = load();
            if (swizzled) {
                EXPECT_EQ(loads().at(0).rfind("TEXTURE 0x09000000(bw=16, size=16x4) CLUT8", 0), 0u) << "decoded";
            } else {
                EXPECT_TRUE(t->decodedArea.empty()) << "re-armed";
            }
            t->decode(0, 0, 16, 4);
            EXPECT_EQ(t->texel(3, 1), color(v.entry));
        }
    }
}

// A 4-bit texture 256 x 256 is 32768 bytes, sampled one word every 72 bytes up to the last one at 0x7FB0.
TEST_F(TextureLoadingTest, HashOfAFourBitTextureCoversAllItsBytes)
{
    const uint32_t palette = textureBase + 0x10000;
    const uint32_t entries[2] = {0, 0x80C0A060};
    std::memcpy(Core::m_clut, entries, sizeof entries);
    setPalette(palette, 2);
    setTexture(textureBase, 256, 8, 8, TFMT_CLUT4);
    const Texture* first = load();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->texel(96, 255), 0u);
    *memory.at(textureBase + 0x7F00) = 0x11;  // between two samples
    changed();
    EXPECT_EQ(load(), first);
    *memory.at(textureBase + 0x7FB0) = 0x11;
    changed();
    load();
    ASSERT_EQ(loads().size(), 1u);
    EXPECT_EQ(loads()[0].rfind("TEXTURE 0x09000000(bw=256, size=256x256) CLUT4", 0), 0u) << "decoded again";
    EXPECT_EQ(texture->texel(96, 255), 0x80C0A060u) << "texels 0xFF60 and 0xFF61 of the byte at 0x7FB0";
    EXPECT_EQ(texture->texel(97, 255), 0x80C0A060u);

    // The host is asked for the hash of as many bytes, to look the texture up and to store the new one.
    FakeJniHost host(false);
    changed();
    load();
    const auto hashes = host.callsTo("getHashCode");
    ASSERT_EQ(hashes.size(), 2u);
    for (const FakeJniHost::Call& hash : hashes) {
        EXPECT_EQ(hash.address, textureBase);
        EXPECT_EQ(hash.length, 32768u);
        EXPECT_EQ(hash.pitch, 72u) << "the stride";
    }
}

TEST_F(TextureLoadingTest, SwizzledTexturesGoThroughTheDecoder)
{
    setTexture(textureBase, 8, 3, 2, TFMT_5650, 1);
    EXPECT_EQ(load()->source, nullptr);
    EXPECT_EQ(loads(), std::vector<std::string>{"TEXTURE 0x09000000(bw=8, size=8x4) 5650"});
}

TEST_F(TextureLoadingTest, TextureDrawnIntoTheFrameBufferIsTakenFromIt)
{
    FakeJniHost host(false);
    frameBuffer.setFrameBuffer(0x04000000, 64, 16, 64, FPF_8888);
    frameBuffer.copyFromMemory();
    ASSERT_NE(frameBuffer.pixels, nullptr);
    // A pixel drawn into the image, not yet in emulated memory.
    frameBuffer.origin = frameBuffer.pixels;
    frameBuffer.setTexel(3, 1, 0x80402010);
    frameBuffer.addDirtyArea(0, 0, 64, 16);

    setTexture(0x04000000, 64, 6, 4, TFMT_8888);
    load()->decode(0, 0, 8, 8);
    EXPECT_EQ(texture->texel(3, 1), 0x80402010u);
    EXPECT_EQ(logged("Texture 0x04000000 inside frame buffer"),
              std::vector<std::string>{"Texture 0x04000000 inside frame buffer 0x04000000-0x04001000"});
    // Inside a buffer the texture is looked up at every drawing command, the dirty bit raised by the check.
    load();
    EXPECT_EQ(loads(), std::vector<std::string>{"TEXTURE CACHED 0x04000000(bw=64, size=64x16) 8888"});
}

TEST_F(TextureLoadingTest, DepthBufferMirrors)
{
    depthBuffer.setDepthBuffer(0x04100000, 64, 16, 64);
    // 6 MB above: the depth buffer's own bytes.
    setTexture(0x04700000, 64, 6, 4, TFMT_5650);
    EXPECT_EQ(load()->address, 0x04100000u);
    EXPECT_TRUE(logged("Texture in swizzled VRAM").empty());
    // 2 MB above: through the mirrored view, de-interleaved by the decoder.
    setTexture(0x04300000, 64, 6, 4, TFMT_5650);
    EXPECT_EQ(load()->source, nullptr);
    EXPECT_TRUE(logged("Texture in swizzled VRAM").empty());
    EXPECT_EQ(logged("vramSwizzle at").size(), 1u);
    // Elsewhere in the mirrors: a warning, then loading as usual.
    setTexture(0x04380000, 64, 6, 4, TFMT_5650);
    load();
    EXPECT_EQ(logged("Texture in swizzled VRAM"),
              std::vector<std::string>{"Texture in swizzled VRAM not supported 0x04380000"});
}

TEST_F(TextureLoadingTest, TextureRenderedEnlargedIsTakenEnlargedAtPowerOfTwoScales)
{
    const uint32_t address = 0x04040000;
    screenScale = 2;
    vram.setScale(2);
    vram.scaledImageBits.set(address - ScaledVram::vramAddress);
    setTexture(address, 32, 5, 3, TFMT_5650);
    Texture* t = load();
    EXPECT_EQ(t->width, 64);
    EXPECT_EQ(t->height, 16);
    EXPECT_EQ(t->bufferWidth, 64);
    EXPECT_EQ(t->scale, 2);

    screenScale = 3;
    vram.setScale(3);
    vram.scaledImageBits.set(address - ScaledVram::vramAddress);
    changed();
    t = load();
    EXPECT_EQ(logged("Texture 0x04040000 is scaled"),
              std::vector<std::string>{"Texture 0x04040000 is scaled scale=3, scaleShift=2"});
    EXPECT_EQ(t->width, 32);
    EXPECT_EQ(t->source, nullptr);
}

// An enlarged texture is laid out for the scale it was taken at. Kept in use after the host changed the scale, it
// would be decoded further from planes laid out for another one: rows of another length, written past its line
// buffer. The host's change takes it anew at the next drawing command, without the list touching the texture.
TEST_F(TextureLoadingTest, AChangeOfScaleTakesTheTextureInUseAnew)
{
    const uint32_t address = 0x04040000;
    struct Case {
        int from, to;
        int scaleAfter;  // 3 is no power of two: the texture is taken from memory
    };
    for (const Case c : {Case{4, 3, 1}, Case{2, 4, 4}}) {
        SCOPED_TRACE(testing::Message() << "scale " << c.from << " to " << c.to);
        setScreenScale(c.from);
        vram.scaledImageBits.set(address - ScaledVram::vramAddress);
        setTexture(address, 32, 5, 3, TFMT_5650);
        ASSERT_EQ(load()->scale, c.from);
        setScreenScale(c.to);
        vram.scaledImageBits.set(address - ScaledVram::vramAddress);
        EXPECT_EQ(load()->scale, c.scaleAfter);
    }
    setScreenScale(1);
}

// In callback memory a texture decoded on demand reads its bytes into a copy of its own. Served from its aligned
// word, an unaligned texture fills up to 3 bytes more than its length: the copy has room for them (the fake host
// fails the test where it would write past the copy's block).
TEST_F(TextureLoadingTest, UnalignedTextureReadThroughTheCallbacksStaysInsideItsCopy)
{
    FakeJniHost host(false);
    host.readAtWordOffset = true;
    const uint32_t address = 0x08800002;
    host.memory.write16(address, 0x1234);
    host.memory.write16(address + 2, 0x001F);
    host.memory.write16(address + 30, 0xF800);
    setTexture(address, 16, 4, 0, TFMT_5650);
    ASSERT_NE(load(), nullptr);
    EXPECT_EQ(loads(), std::vector<std::string>{"TEXTURE delayed decoding 0x08800002(bw=16, size=16x1) 5650"});
    const auto reads = host.callsTo("readByteBuffer");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].length, 32u);
    EXPECT_EQ(reads[0].capacity, 34u);
    texture->decode(0, 0, 16, 1);
    EXPECT_EQ(row(*texture, 0, 3), (std::vector<uint32_t>{0xFF1045A5, 0xFF0000FF, 0xFF000000}));
    EXPECT_EQ(texture->texel(15, 0), 0xFFFF0000u);
}

TEST_F(TextureLoadingTest, TextureOutsideEmulatedMemoryReadsAsZeros)
{
    setTexture(0x0BF00000, 8, 3, 1, TFMT_8888);
    load()->decode(0, 0, 8, 2);
    EXPECT_EQ(texture->texel(0, 0), 0u);
    EXPECT_EQ(logged("Texture bytes").size(), 1u);
}

TEST_F(TextureLoadingTest, DumpsEveryDrawingCommandWithoutOverwriting)
{
    const auto directory = std::filesystem::temp_directory_path() / ("texa-dumps-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    dumpTextures = true;
    setTexture(textureBase, 8, 3, 1, TFMT_8888);
    load();
    load();
    dumpTextures = false;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory / "tmp"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(directory);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind("Image09000000-", 0), 0u);
    EXPECT_EQ(names[1].rfind("Image09000000-", 0), 0u);
}

// Bytes of a 64 x 64 texture of 8-8-8-8 texels as the cache counts them.
uint64_t footprint64x64()
{
    return Texture(64, 64, 6, 6, 0, 0, 1).footprint();
}

TEST_F(TextureLoadingTest, TexturesAtEverNewAddressesStayWithinTheBudget)
{
    // Room for 24 and a half sprites; each list draws one 16 bytes further on.
    const uint64_t one = footprint64x64(), budget = 24 * one + one / 2;
    textureCache.setBudget(budget);
    for (uint32_t i = 0; i < 301; ++i) {
        setTexture(textureBase + 16 * i, 64, 6, 6, TFMT_8888);
        ASSERT_NE(load(), nullptr);
        ASSERT_LE(textureCache.bytes(), budget) << "sprite " << i;
    }
    EXPECT_EQ(textureCache.bytes(), 24 * one) << "kept full";
    // The 24 most recent are cached; the one before them is made again.
    setTexture(textureBase + 16 * 277, 64, 6, 6, TFMT_8888);
    load();
    EXPECT_EQ(loads(), std::vector<std::string>{"TEXTURE CACHED 0x09001150(bw=64, size=64x64) 8888"});
    setTexture(textureBase + 16 * 276, 64, 6, 6, TFMT_8888);
    load();
    EXPECT_EQ(loads(), std::vector<std::string>{"TEXTURE delayed decoding 0x09001140(bw=64, size=64x64) 8888"});
}

TEST_F(TextureLoadingTest, OneAddressInEverNewModesStaysWithinTheBudget)
{
    const uint64_t budget = 20 * footprint64x64();
    textureCache.setBudget(budget);
    static constexpr TextureFormat formats[] = {TFMT_5650, TFMT_5551, TFMT_4444, TFMT_8888};
    uint64_t largest = 0;
    for (uint32_t i = 0; i < 193; ++i) {
        setTexture(textureBase, 64 + 8 * (i / 4 % 16), 6, 4 + int(i / 64), formats[i % 4]);
        ASSERT_NE(load(), nullptr);
        largest = std::max<uint64_t>(largest, texture->footprint());
        ASSERT_LE(textureCache.bytes(), budget) << "mode " << i;
    }
    EXPECT_GT(textureCache.bytes(), budget - largest) << "kept full";
}

// A texture that left the cache is made again from its bytes, with the texels it had.
TEST_F(TextureLoadingTest, TextureLoadedAgainAfterLeavingTheCacheHasTheSameTexels)
{
    for (uint32_t i = 0; i < 16 * 16; ++i)
        memory.write32(textureBase + 4 * i, 0x9E3779B9u * (i + 1));
    for (const uint32_t swizzled : {0u, 1u}) {
        SCOPED_TRACE(swizzled ? "decoded whole" : "decoded on demand");
        setTexture(textureBase, 16, 4, 4, TFMT_8888, swizzled);
        Texture* first = load();
        first->decode(0, 0, 16, 16);
        const std::vector<uint32_t> texels(first->pixels, first->pixels + 16 * 16);
        if (!swizzled) {
            ASSERT_EQ(texels[16 * 5 + 3], 0x9E3779B9u * (16 * 5 + 3 + 1));
        }
        textureCache.setBudget(first->footprint());
        setTexture(textureBase + 0x1000, 16, 4, 4, TFMT_8888, swizzled);
        load();

        setTexture(textureBase, 16, 4, 4, TFMT_8888, swizzled);
        load()->decode(0, 0, 16, 16);
        ASSERT_EQ(loads().size(), 1u);
        EXPECT_EQ(loads()[0].find("CACHED"), std::string::npos) << loads()[0];
        EXPECT_EQ(std::vector<uint32_t>(texture->pixels, texture->pixels + 16 * 16), texels);
        textureCache.setBudget(TextureCache::defaultBudget);
    }
}

} // namespace
