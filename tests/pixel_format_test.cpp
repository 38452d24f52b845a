// Widening and narrowing of frame-buffer pixels, one pixel and four lanes at a time.
#include <gtest/gtest.h>

#include "lle.ge.PixelFormat.h"

using namespace lle::ge;

namespace {

// Widens one pixel through the vector path: the pixel goes in lane 0 with the other lanes zero,
// and only lane 0 of the result is read.
template <Fpf format>
uint32_t widenLane(uint32_t pixel)
{
    return uint32_t(_mm_cvtsi128_si32(PixelFormat<format>::widen(_mm_cvtsi32_si128(int(pixel)))));
}
// Narrows one colour through the vector path. The mask keeps the low 16 bits of lane 0, which hold
// the pixel, and drops whatever the narrowing leaves above them.
template <Fpf format>
uint32_t narrowLane(uint32_t color)
{
    return uint32_t(_mm_cvtsi128_si32(PixelFormat<format>::narrow(_mm_setr_epi32(int(color), 0, 0, 0)))) & 0xFFFF;
}

// Every 16-bit pixel, widened four lanes at a time, must equal the one-pixel widening, and
// narrowing each widened lane must give the pixel back.
template <Fpf format>
void expectLanesMatchOnePixel()
{
    using Format = PixelFormat<format>;
    // Steps of four with the group pixel..pixel+3 cover all 65536 values, the last group starting
    // at 0xFFFC; short() keeps only the low 16 bits of each.
    for (uint32_t pixel = 0; pixel <= 0xFFFF; pixel += 4) {
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes),
                        Format::widen(_mm_setr_epi16(short(pixel), short(pixel + 1), short(pixel + 2),
                                                     short(pixel + 3), 0, 0, 0, 0)));
        for (uint32_t i = 0; i < 4; ++i) {
            ASSERT_EQ(lanes[i], Format::widen(pixel + i)) << "format " << format << ", pixel " << pixel + i;
            ASSERT_EQ(narrowLane<format>(lanes[i]), pixel + i) << "format " << format;
        }
    }
    // Colours that are no widened pixel: every low bit pattern under varied top bits.
    uint32_t color = 0x12345678;
    // A linear congruential sequence wrapping modulo 2^32 gives 100000 colours whose low bits vary
    // freely, so narrowing is also compared on colours no widening produces.
    for (int k = 0; k < 100000; ++k) {
        color = color * 1664525 + 1013904223;
        ASSERT_EQ(narrowLane<format>(color), Format::narrow(color)) << "format " << format << ", colour " << color;
    }
}

} // namespace

TEST(PixelFormat, LanesMatchThePixelRules)
{
    expectLanesMatchOnePixel<FPF_5650>();
    expectLanesMatchOnePixel<FPF_5551>();
    expectLanesMatchOnePixel<FPF_4444>();
}

// Worked examples: 5650 0x0020 holds green field 1, widened to 0x04 in the green byte. 5551 0x0010
// holds red field 16, widened to 0x84 as the field's bits repeat below it. 4444 0x1234 repeats
// each nibble, giving 0x11223344.
TEST(PixelFormat, WorkedWidenings)
{
    struct Case {
        uint32_t format, pixel, color;
    };
    const Case cases[] = {
        {FPF_5650, 0x0000, 0xFF000000}, {FPF_5650, 0xFFFF, 0xFFFFFFFF}, {FPF_5650, 0x001F, 0xFF0000FF},
        {FPF_5650, 0x07E0, 0xFF00FF00}, {FPF_5650, 0xF800, 0xFFFF0000}, {FPF_5650, 0x0841, 0xFF080808},
        {FPF_5650, 0x8410, 0xFF848284}, {FPF_5650, 0x0020, 0xFF000400},  // the lowest green bit alone
        {FPF_5551, 0x0000, 0x00000000}, {FPF_5551, 0x7FFF, 0x00FFFFFF}, {FPF_5551, 0x8000, 0xFF000000},
        {FPF_5551, 0xFFFF, 0xFFFFFFFF}, {FPF_5551, 0x001F, 0x000000FF}, {FPF_5551, 0x03E0, 0x0000FF00},
        {FPF_5551, 0x7C00, 0x00FF0000}, {FPF_5551, 0x0010, 0x00000084}, {FPF_5551, 0x0200, 0x00008400},
        {FPF_5551, 0x4000, 0x00840000},  // a field's top bit reaches no other channel
        {FPF_4444, 0x0000, 0x00000000}, {FPF_4444, 0xFFFF, 0xFFFFFFFF}, {FPF_4444, 0x000F, 0x000000FF},
        {FPF_4444, 0x00F0, 0x0000FF00}, {FPF_4444, 0x0F00, 0x00FF0000}, {FPF_4444, 0xF000, 0xFF000000},
        {FPF_4444, 0x1234, 0x11223344},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << std::hex << ", pixel 0x" << c.pixel);
        // The format is a runtime value here, so the switch picks the template instantiation;
        // every format other than 5650 and 5551 goes to 4444.
        switch (c.format) {
        case FPF_5650: EXPECT_EQ(widenLane<FPF_5650>(c.pixel), c.color); break;
        case FPF_5551: EXPECT_EQ(widenLane<FPF_5551>(c.pixel), c.color); break;
        default: EXPECT_EQ(widenLane<FPF_4444>(c.pixel), c.color); break;
        }
    }
}

// Narrowing keeps each channel's top bits and drops the rest. 5650 0x00808080 gives red 16, green
// 32 and blue 16, packed as 0x8410; 0x00070307 loses every bit and gives 0; 4444 0x12345678 gives
// 0x1357.
TEST(PixelFormat, WorkedNarrowings)
{
    struct Case {
        uint32_t format, color, pixel;
    };
    const Case cases[] = {
        {FPF_5650, 0x00808080, 0x8410}, {FPF_5650, 0x00070307, 0x0000}, {FPF_5650, 0x12345678, 0x32AF},
        {FPF_5650, 0x00FFFFFF, 0xFFFF}, {FPF_5551, 0x80FFFFFF, 0xFFFF}, {FPF_5551, 0x00F8F8F8, 0x7FFF},
        {FPF_5551, 0x7F070707, 0x0000}, {FPF_5551, 0x12345678, 0x194F}, {FPF_5551, 0xFF000000, 0x8000},
        {FPF_4444, 0xFF808080, 0xF888}, {FPF_4444, 0x0F0F0F0F, 0x0000}, {FPF_4444, 0x12345678, 0x1357},
        {FPF_4444, 0x7F7F7F7F, 0x7777}, {FPF_4444, 0x00FFFFFF, 0x0FFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << std::hex << ", colour 0x" << c.color);
        switch (c.format) {
        case FPF_5650: EXPECT_EQ(narrowLane<FPF_5650>(c.color), c.pixel); break;
        case FPF_5551: EXPECT_EQ(narrowLane<FPF_5551>(c.color), c.pixel); break;
        default: EXPECT_EQ(narrowLane<FPF_4444>(c.color), c.pixel); break;
        }
    }
}

TEST(PixelFormat, GroupsMoveExactlyTheirOwnBytes)
{
    alignas(16) uint8_t image[32];
    for (int i = 0; i < 32; ++i)
        image[i] = uint8_t(i);
    // The upper half of the vector is not stored.
    const __m128i group = _mm_setr_epi16(short(0xA1B2), short(0xC3D4), short(0xE5F6), 0x0718, 1, 2, 3, 4);
    // Storing at the unaligned byte 3 writes just the four low 16-bit lanes, low byte first, into
    // bytes 3 to 10. Byte 11 onward keeps its values, though the vector holds four more lanes.
    PixelFormat<FPF_4444>::storeGroup(image + 3, group);
    const uint8_t expected[32] = {0,    1,    2,    0xB2, 0xA1, 0xD4, 0xC3, 0xF6, 0xE5, 0x18, 0x07,
                                  11,   12,   13,   14,   15,   16,   17,   18,   19,   20,   21,
                                  22,   23,   24,   25,   26,   27,   28,   29,   30,   31};
    EXPECT_EQ(std::memcmp(image, expected, 32), 0);
    alignas(16) uint16_t lanes[8];
    // Loading from the same unaligned address brings the four pixels back in the low lanes, with
    // zeros in the upper four.
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), PixelFormat<FPF_5551>::loadGroup(image + 3));
    const uint16_t loaded[8] = {0xA1B2, 0xC3D4, 0xE5F6, 0x0718, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(lanes, loaded, 16), 0);
}
