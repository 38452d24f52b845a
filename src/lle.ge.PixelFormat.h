// Frame-buffer pixel formats as the pixel pipelines read and write them: widening a pixel into the engine's
// colour word (0xAABBGGRR) by repeating each field's top bits below it, narrowing a colour word by keeping
// each field's top bits, and moving one pixel or a group of four between an image and the pipeline.
//
// Narrowing a widened pixel gives back the same pixel, so a pixel that the stages leave as loaded is stored
// unchanged. A group is four horizontally adjacent pixels; it is read and written with exactly its own bytes
// (one 64-bit access in the 16-bit formats), because the bytes behind it may belong to a row that another
// render thread is drawing, or lie past the end of the image.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "lle.ge.Lanes.h"
#include "lle.ge.TextureFormat.h"

namespace lle::ge {

// One channel of a pixel: its width in bits (0: the format lacks it) and the pixel bit it starts at.
struct PixelField {
    unsigned bits, at;
};

// The channels of each format in colour-byte order: red, green, blue, alpha (stencil).
template <Fpf format>
inline constexpr std::array<PixelField, 4> pixelFields = {};
template <>
inline constexpr std::array<PixelField, 4> pixelFields<FPF_5650> = {{{5, 0}, {6, 5}, {5, 11}, {0, 0}}};
template <>
inline constexpr std::array<PixelField, 4> pixelFields<FPF_5551> = {{{5, 0}, {5, 5}, {5, 10}, {1, 15}}};
template <>
inline constexpr std::array<PixelField, 4> pixelFields<FPF_4444> = {{{4, 0}, {4, 4}, {4, 8}, {4, 12}}};
template <>
inline constexpr std::array<PixelField, 4> pixelFields<FPF_8888> = {{{8, 0}, {8, 8}, {8, 16}, {8, 24}}};

template <Fpf format>
struct PixelFormat {
    static constexpr bool wide = format == FPF_8888;
    using Pixel = std::conditional_t<wide, uint32_t, uint16_t>;
    static constexpr unsigned pixelBytes = sizeof(Pixel);
    static constexpr unsigned groupBytes = 4 * pixelBytes;

    static constexpr uint32_t fieldMask(unsigned channel)
    {
        const PixelField field = pixelFields<format>[channel];
        return ((1u << field.bits) - 1) << field.at;
    }
    // The stencil bits of a pixel: what keepStencil keeps.
    static constexpr uint32_t stencilBits = fieldMask(3);

    // One pixel.
    static uint32_t widen(uint32_t pixel) { return expandColor<format>(pixel); }
    static uint32_t narrow(uint32_t color) { return packColor<format>(color); }
    static uint32_t load(const uint8_t* at)
    {
        Pixel pixel;
        std::memcpy(&pixel, at, sizeof pixel);
        return pixel;
    }
    static void store(uint8_t* at, uint32_t pixel)
    {
        const Pixel narrowed = Pixel(pixel);
        std::memcpy(at, &narrowed, sizeof narrowed);
    }

    // A group as the image holds it: in the 16-bit formats its 8 bytes in the low half of the vector.
    static __m128i loadGroup(const uint8_t* at)
    {
        if constexpr (wide)
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        else
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
    }
    static void storeGroup(uint8_t* at, __m128i group)
    {
        if constexpr (wide)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), group);
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at), group);
    }
    // A group of four equal pixels.
    static __m128i splatPixel(uint32_t pixel)
    {
        return wide ? _mm_set1_epi32(int(pixel)) : _mm_set1_epi16(short(pixel));
    }

    // A group as four colour lanes.
    static __m128i widen(__m128i group)
    {
        if constexpr (wide) {
            return group;
        } else {
            const __m128i pixels = _mm_unpacklo_epi16(group, _mm_setzero_si128());
            const __m128i top = overChannels([&]<unsigned channel>() { return fieldToColor<channel>(pixels); });
            return _mm_or_si128(top, overWidths([&]<unsigned bits>() { return repeatTopBits<bits>(top); }));
        }
    }
    // Four colour lanes as a group; withStencil false leaves the stencil bits 0. The 16-bit pixels come out
    // sign-extended from their bit 15, so that one signed pack gives them exactly.
    template <bool withStencil = true>
    static __m128i narrow(__m128i colors)
    {
        if constexpr (wide) {
            return withStencil ? colors : _mm_and_si128(colors, lanes::splat(~stencilBits));
        } else {
            const __m128i pixels = overChannels([&]<unsigned channel>() {
                return channel == 3 && !withStencil ? _mm_setzero_si128() : colorToField<channel>(colors);
            });
            return _mm_packs_epi32(pixels, pixels);
        }
    }
    // The write mask of a group: each draw lane narrowed like a colour. A lane is all ones (the whole pixel),
    // the stencil byte alone (the stencil bits) or 0, and for these an arithmetic shift and a signed pack are
    // that narrowing: the lane's top bits, as many as the stencil has, fill the pixel's top bits.
    static __m128i narrowDraw(__m128i draw)
    {
        constexpr int stencilWidth = std::popcount(stencilBits);
        if constexpr (wide) {
            return draw;
        } else if constexpr (stencilWidth == 0) {
            const __m128i withoutStencil = _mm_srai_epi32(_mm_slli_epi32(draw, 8), 8);
            return _mm_packs_epi32(withoutStencil, withoutStencil);
        } else {
            const __m128i shifted = _mm_srai_epi32(draw, 8 + stencilWidth);
            return _mm_packs_epi32(shifted, shifted);
        }
    }

private:
    // How far left a field moves from the pixel to the top of its colour byte.
    template <unsigned channel>
    static constexpr int lift =
        int(8 * channel + 8 - pixelFields<format>[channel].bits) - int(pixelFields<format>[channel].at);

    template <int shift>
    static __m128i shiftLeft(__m128i value)
    {
        if constexpr (shift == 0)
            return value;
        else if constexpr (shift > 0)
            return _mm_slli_epi32(value, shift);
        else
            return _mm_srli_epi32(value, -shift);
    }

    // The field at the top of its byte; a channel the format lacks reads as full intensity (5-6-5 alpha).
    template <unsigned channel>
    static __m128i fieldToColor(__m128i pixels)
    {
        if constexpr (pixelFields<format>[channel].bits == 0)
            return lanes::splat(0xFFu << 8 * channel);
        else
            return _mm_and_si128(shiftLeft<lift<channel>>(pixels), lanes::splat(fieldMask(channel) << lift<channel>));
    }
    template <unsigned channel>
    static __m128i colorToField(__m128i colors)
    {
        constexpr uint32_t mask = fieldMask(channel);
        if constexpr (mask == 0) {
            return _mm_setzero_si128();
        } else if constexpr (mask & 0x8000) {
            // The top field: its top colour bit moves to bit 31, then down to bit 15 with copies above it.
            constexpr int topBit = 8 * channel + 7;
            const __m128i atTop = shiftLeft<31 - topBit>(colors);
            return _mm_and_si128(_mm_srai_epi32(atTop, 16), lanes::splat(mask | 0xFFFF0000));
        } else {
            return _mm_and_si128(shiftLeft<-lift<channel>>(colors), lanes::splat(mask));
        }
    }

    // Below every field of the given width, a copy of its top bits; one shift for all fields of that width.
    template <unsigned bits>
    static __m128i repeatTopBits(__m128i top)
    {
        constexpr uint32_t below = [] {
            uint32_t mask = 0;
            for (unsigned channel = 0; channel < 4; ++channel)
                if (pixelFields<format>[channel].bits == bits)
                    mask |= 0xFFu >> bits << 8 * channel;
            return mask;
        }();
        if constexpr (below == 0)
            return _mm_setzero_si128();
        else if constexpr (bits == 1)  // fills its byte by arithmetic shift; only the top byte can be one bit
            return _mm_and_si128(_mm_srai_epi32(top, 7), lanes::splat(below));
        else
            return _mm_and_si128(_mm_srli_epi32(top, bits), lanes::splat(below));
    }

    template <class Part>
    static __m128i overChannels(Part part)
    {
        return [&]<unsigned... channel>(std::integer_sequence<unsigned, channel...>) {
            return orAll(part.template operator()<channel>()...);
        }(std::make_integer_sequence<unsigned, 4>());
    }
    template <class Part>
    static __m128i overWidths(Part part)
    {
        return [&]<unsigned... bits>(std::integer_sequence<unsigned, bits...>) {
            return orAll(part.template operator()<bits + 1>()...);
        }(std::make_integer_sequence<unsigned, 7>());
    }
    template <class... Values>
    static __m128i orAll(__m128i first, Values... rest)
    {
        ((first = _mm_or_si128(first, rest)), ...);
        return first;
    }
};

} // namespace lle::ge
