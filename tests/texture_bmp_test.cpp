// Texture::writeBMP: byte-exact files, the alpha picture, and when an existing file is kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "lle.ge.Texture.h"

using lle::ge::Texture;

namespace {

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits v into four bytes, lowest first, as the file stores them; for example 2835 gives 0x13,
// 0x0B, 0, 0.
std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// The 70 header bytes of a picture w x h.
std::vector<uint8_t> header(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> bytes = {'B', 'M'};
    const auto add = [&](std::vector<uint8_t> more) { bytes.insert(bytes.end(), more.begin(), more.end()); };
    // File size is the header plus four bytes per texel: 2 x 2 gives 70 + 16 = 86, and 2 x 4 gives
    // 102.
    add(le32(70 + w * 4 * h));
    add(le32(0));
    add(le32(70));
    // The pixel data starts at 70 because 14 file-header bytes plus this 56-byte info header come
    // before it.
    add(le32(56));
    add(le32(w));
    // The height is positive, so rows run bottom-up; that is why bottomRow comes first in the
    // expected bytes.
    add(le32(h));
    add({1, 0, 32, 0});
    add(le32(0));
    add(le32(w * 4 * h));
    add(le32(2835));
    add(le32(2835));
    add(le32(0));
    add(le32(0));
    // These are the red, green, blue and alpha masks for the 32-bit texels.
    add(le32(0x00FF0000));
    add(le32(0x0000FF00));
    add(le32(0x000000FF));
    add(le32(0xFF000000));
    return bytes;
}

class WriteBmp : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        temvo::log::ge.level = 5;
        // mkdtemp fills in the Xs in place, so the pattern must be a writable array and not a
        // literal pointer.
        char pattern[] = "/tmp/quorrel-bmp-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override
    {
        // Removing the whole directory also deletes every picture the test wrote.
        std::filesystem::remove_all(directory);
        CoreTest::TearDown();
    }
    std::string path(const char* name) const { return directory + "/" + name; }

    std::string directory;
};

TEST_F(WriteBmp, TwoByTwoTextureByteForByte)
{
    Texture t(2, 2, 1, 1, 0, 0, 1);
    // Row 0: blue with alpha 0x80, then red; row 1: green, then a grey with alpha 0.
    t.pixels[0] = 0x80FF0000;
    t.pixels[1] = 0xFF0000FF;
    t.pixels[2] = 0x4000FF00;
    t.pixels[3] = 0x00112233;
    // Each texel is written as blue, green, red, alpha taken from the pixel's bytes; for example
    // 0x4000FF00 becomes 00 FF 00 40, and 0x00112233 becomes 11 22 33 00.
    const std::vector<uint8_t> bottomRow = {0x00, 0xFF, 0x00, 0x40, 0x11, 0x22, 0x33, 0x00};
    const std::vector<uint8_t> topRow = {0xFF, 0x00, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF};

    t.writeBMP(path("plain.bmp").c_str(), false, false);
    std::vector<uint8_t> expected = header(2, 2);
    expected.insert(expected.end(), bottomRow.begin(), bottomRow.end());
    expected.insert(expected.end(), topRow.begin(), topRow.end());
    EXPECT_EQ(readFile(path("plain.bmp")), expected);
    EXPECT_EQ(expected.size(), 86u);

    t.writeBMP(path("alpha.bmp").c_str(), false, true);
    // The alpha picture doubles the height. Each alpha value is written as a grey texel whose
    // alpha byte is 0xFF.
    expected = header(2, 4);
    // The alpha picture comes first in the file (the lower half), bottom row first too.
    for (uint8_t a : {0x40, 0x00, 0x80, 0xFF})
        expected.insert(expected.end(), {a, a, a, 0xFF});
    expected.insert(expected.end(), bottomRow.begin(), bottomRow.end());
    expected.insert(expected.end(), topRow.begin(), topRow.end());
    EXPECT_EQ(readFile(path("alpha.bmp")), expected);
    EXPECT_EQ(expected.size(), 102u);
    EXPECT_EQ(log().back(), (Line{5, "Saved image to " + path("alpha.bmp")}));
}

TEST_F(WriteBmp, ExistingFileIsKeptUnlessOverwriting)
{
    Texture t(1, 1, 0, 0, 0, 0, 1);
    const std::string file = path("kept.bmp");
    // The existing file holds the three bytes "old", so any size other than 3 shows it was
    // rewritten.
    std::ofstream(file) << "old";
    // Clearing the log here means the check below only sees what the first writeBMP logs.
    captured().clear();
    t.writeBMP(file.c_str(), false, false);
    EXPECT_EQ(readFile(file).size(), 3u);
    EXPECT_TRUE(log().empty()) << "nothing is logged for a kept file";
    t.writeBMP(file.c_str(), true, false);
    // A 1 x 1 picture is 70 + 4 = 74 bytes.
    EXPECT_EQ(readFile(file).size(), 74u);
}

TEST_F(WriteBmp, EdgeSizes)
{
    // With a height of 0, even the alpha picture adds no rows, so the file is the 70-byte header
    // only.
    Texture empty(4, 0, 2, 0, 0, 0, 1);
    empty.writeBMP(path("empty.bmp").c_str(), true, true);
    EXPECT_EQ(readFile(path("empty.bmp")), header(4, 0)) << "headers only";

    // Wider than a 4097-pixel row buffer would hold.
    Texture wide(5000, 3, 0, 0, 0, 0, 1);
    // Row 2 is the last row, so it is written first in the file, and its last texel 0x01020304
    // lands at 70 + 4999 * 4 as 02 03 04 01.
    wide.pixels[2 * 5000 + 4999] = 0x01020304;
    wide.writeBMP(path("wide.bmp").c_str(), true, false);
    const std::vector<uint8_t> bytes = readFile(path("wide.bmp"));
    // 70 + 60000 bytes is the header plus three rows of 5000 texels.
    ASSERT_EQ(bytes.size(), 70u + 5000 * 4 * 3);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 70 + 4999 * 4, bytes.begin() + 70 + 5000 * 4),
              (std::vector<uint8_t>{0x02, 0x03, 0x04, 0x01}))
        << "the last texel of the bottom row";

    // The log is cleared so the check below only sees what the failed write logs.
    captured().clear();
    Texture t(1, 1, 0, 0, 0, 0, 1);
    t.writeBMP(path("missing/directory.bmp").c_str(), true, false);
    EXPECT_TRUE(log().empty()) << "a file that cannot be created is skipped without a log";
}

} // namespace
