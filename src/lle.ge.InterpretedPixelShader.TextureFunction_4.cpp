// The 4-pixel texture function stage: the first value of the fragment colours of a group of four pixels, with
// the four lanes wrapped or clamped, sampled and combined together in SSE2.
#include <emmintrin.h>

#include <array>
#include <utility>

#include "lle.ge.InterpretedPixelShader.TextureFunction.h"
#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.Texture.bilinear_4.h"
#include "lle.ge.Texture.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

using namespace texture_function_rules;

inline __m128i load(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
inline void store(void* p, __m128i x) { _mm_store_si128(static_cast<__m128i*>(p), x); }

template <bool repeat>
__m128i wrapOrClamp(__m128i c, const int32_t* repeatMask_4, int32_t clampMax)
{
    if constexpr (repeat) {
        return _mm_and_si128(c, load(repeatMask_4));
    } else {
        c = _mm_andnot_si128(_mm_srai_epi32(c, 31), c);  // negative lanes become 0
        const __m128i max = _mm_set1_epi32(clampMax);
        const __m128i above = _mm_cmpgt_epi32(c, max);
        return _mm_or_si128(_mm_and_si128(above, max), _mm_andnot_si128(above, c));
    }
}

// The channels of two pixels as 16-bit lanes: half 0 holds pixels 0 and 1, half 1 pixels 2 and 3.
inline __m128i widen(__m128i x, int half)
{
    return half ? _mm_unpackhi_epi8(x, _mm_setzero_si128()) : _mm_unpacklo_epi8(x, _mm_setzero_si128());
}

// Every 16-bit lane x / 255, remainder dropped, as ((x + 1) * 257) >> 16; x is at most 65025.
inline __m128i div255(__m128i x)
{
    return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_set1_epi16(257));
}

// Each pixel's alpha lane copied to its four channel lanes.
inline __m128i alphaOf(__m128i x16)
{
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

inline __m128i alphaMask() { return _mm_set1_epi32(int32_t(0xFF000000)); }

// The red, green and blue of a, the alpha of b.
inline __m128i colorOfAlphaOf(__m128i a, __m128i b)
{
    return _mm_or_si128(_mm_andnot_si128(alphaMask(), a), _mm_and_si128(alphaMask(), b));
}

// Every channel t * p / 255 in the division-free form.
inline __m128i modulate(__m128i t, __m128i p)
{
    __m128i half[2];
    for (int h = 0; h < 2; ++h)
        half[h] = div255(_mm_mullo_epi16(widen(t, h), widen(p, h)));
    return _mm_packus_epi16(half[0], half[1]);
}

// Every channel (a * w + p * (255 - w)) / 255: decal mixes the texel a = t by its alpha w, blend the environment
// colour a = e by the texel's channel w. The sum stays within 65025.
template <bool weightIsAlpha>
__m128i mix(__m128i t, __m128i p, __m128i e)
{
    const __m128i full = _mm_set1_epi16(255);
    __m128i half[2];
    for (int h = 0; h < 2; ++h) {
        const __m128i t16 = widen(t, h);
        const __m128i w = weightIsAlpha ? alphaOf(t16) : t16, a = weightIsAlpha ? t16 : e;
        half[h] = div255(_mm_add_epi16(_mm_mullo_epi16(a, w), _mm_mullo_epi16(widen(p, h), _mm_sub_epi16(full, w))));
    }
    return _mm_packus_epi16(half[0], half[1]);
}

template <TextureFunction function, bool alphaUsed>
__m128i combine_4(__m128i t, __m128i p)
{
    if constexpr (function == TFUNC_MODULATE) {
        return modulate(alphaUsed ? t : _mm_or_si128(t, alphaMask()), p);  // alpha 255 is neutral
    } else if constexpr (function == TFUNC_DECAL) {
        return colorOfAlphaOf(alphaUsed ? mix<true>(t, p, __m128i()) : t, p);
    } else if constexpr (function == TFUNC_REPLACE) {
        return alphaUsed ? t : colorOfAlphaOf(t, p);
    } else {
        __m128i rgb;
        if constexpr (function == TFUNC_BLEND)
            rgb = mix<false>(t, p, _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(environmentColor())), _mm_setzero_si128()));
        else
            rgb = _mm_adds_epu8(t, p);
        return colorOfAlphaOf(rgb, alphaUsed ? modulate(t, p) : p);
    }
}

// The coordinates as the rasterizer delivered them; the level is read again before each line.
[[gnu::cold, gnu::noinline]] void traceCoordinates(const PixelShaderState_4& pixels)
{
    static constexpr const char* lines[4] = {
        "InterpretedPixelShader::TextureFunctionStage_4$ #0 (%d,%d) texture (%f,%f)",
        "InterpretedPixelShader::TextureFunctionStage_4$ #1 (%d,%d) texture (%f,%f)",
        "InterpretedPixelShader::TextureFunctionStage_4$ #2 (%d,%d) texture (%f,%f)",
        "InterpretedPixelShader::TextureFunctionStage_4$ #3 (%d,%d) texture (%f,%f)",
    };
    for (int i = 0; i < 4; ++i)
        GE_LOG(6, lines[i], pixels.x + i, pixels.y, float(pixels.u[i]) * 0x1p-16f, float(pixels.v[i]) * 0x1p-16f);
}

// The wrapped or clamped coordinates and the texels fetched there, before the combination.
[[gnu::cold, gnu::noinline]] void traceTexels(const PixelShaderState_4& pixels, __m128i wrappedU, __m128i wrappedV)
{
    alignas(16) int32_t u[4];
    alignas(16) int32_t v[4];
    store(u, wrappedU);
    store(v, wrappedV);
    static constexpr const char* lines[4] = {
        "Texture #0 (0x%08X,0x%08X)=0x%08X, Cp=0x%08X",
        "Texture #1 (0x%08X,0x%08X)=0x%08X, Cp=0x%08X",
        "Texture #2 (0x%08X,0x%08X)=0x%08X, Cp=0x%08X",
        "Texture #3 (0x%08X,0x%08X)=0x%08X, Cp=0x%08X",
    };
    for (int i = 0; i < 4; ++i)
        GE_LOG(6, lines[i], u[i], v[i], pixels.Cf[i], pixels.Cp[i]);
}

// A texture with an enlarged copy samples the copy's nearest texels instead of blending.
__m128i enlargedTexels(const Texture& t, __m128i u, __m128i v)
{
    alignas(16) int32_t us[4];
    alignas(16) int32_t vs[4];
    alignas(16) uint32_t texels[4];
    store(us, u);
    store(vs, v);
    t.getPixels_4(texels, us, vs);
    return load(texels);
}

// The texels of a group at its wrapped or clamped coordinates, before the combination; shared hands the
// bilinear blend a neighbourhood that the four pixels share.
template <bool nearestUnscaled, bool enlarged, typename Shared>
[[gnu::always_inline]] inline __m128i texelsAt(const Texture& t, __m128i u, __m128i v, Shared&& shared)
{
    if constexpr (nearestUnscaled) {
        const __m128i row = _mm_sll_epi32(_mm_srli_epi32(v, 16), _mm_cvtsi32_si128(t.widthLog2));
        return bilinear_4::gather(t.pixels, _mm_add_epi32(row, _mm_srli_epi32(u, 16)));
    } else if constexpr (enlarged) {
        return enlargedTexels(t, u, v);
    } else {
        return bilinear_4::sampleInside(t, u, v, shared);
    }
}

// The fragment colours of a group at coordinates u and v with primary colours p; traced, it writes the trace
// lines of the group's record, and the texels to its Cf before it prints them.
template <TextureFunction function, bool alphaUsed, bool repeatU, bool repeatV, bool nearestUnscaled, bool enlarged,
          bool traced, typename Shared = bilinear_4::Fetch>
[[gnu::always_inline]] inline __m128i colours_4(const Texture& t, __m128i u, __m128i v, __m128i p,
                                               PixelShaderState_4* pixels = nullptr, Shared&& shared = {})
{
    if constexpr (traced)
        traceCoordinates(*pixels);
    u = wrapOrClamp<repeatU>(u, t.uRepeatMask_4, t.uClampMax);
    v = wrapOrClamp<repeatV>(v, t.vRepeatMask_4, t.vClampMax);
    const __m128i texels = texelsAt<nearestUnscaled, enlarged>(t, u, v, shared);
    if constexpr (traced) {
        store(pixels->Cf, texels);
        traceTexels(*pixels, u, v);
    }
    return combine_4<function, alphaUsed>(texels, p);
}

// The fragment colours of a group's record.
template <TextureFunction function, bool alphaUsed, bool repeatU, bool repeatV, bool nearestUnscaled, bool enlarged,
          bool traced>
[[gnu::always_inline]] inline __m128i textureFunction_4(PixelShaderState_4& pixels)
{
    return colours_4<function, alphaUsed, repeatU, repeatV, nearestUnscaled, enlarged, traced>(
        *texture, load(pixels.u), load(pixels.v), load(pixels.Cp), &pixels);
}

// A group with a trace or an enlarged copy: kept apart, so that the usual case needs no stack frame.
template <TextureFunction function, bool alphaUsed, bool repeatU, bool repeatV, bool nearestUnscaled>
[[gnu::cold, gnu::noinline]] Colours_4 unusualTextureFunction_4(PixelShaderState_4& pixels)
{
    const bool enlarged = !nearestUnscaled && texture->resampled;
    if (!temvo::log::ge.Enabled(6))
        return {textureFunction_4<function, alphaUsed, repeatU, repeatV, nearestUnscaled, true, false>(pixels)};
    if (enlarged)
        return {textureFunction_4<function, alphaUsed, repeatU, repeatV, nearestUnscaled, true, true>(pixels)};
    return {textureFunction_4<function, alphaUsed, repeatU, repeatV, nearestUnscaled, false, true>(pixels)};
}

// The texture function stage's colours, handed back rather than written to Cf.
template <TextureFunction function, bool alphaUsed, bool repeatU, bool repeatV, bool nearestUnscaled>
[[gnu::always_inline]] inline Colours_4 TextureColour_4$(PixelShaderState_4& pixels)
{
    if (temvo::log::ge.Enabled(6) || (!nearestUnscaled && texture->resampled)) [[unlikely]]
        return unusualTextureFunction_4<function, alphaUsed, repeatU, repeatV, nearestUnscaled>(pixels);
    return {textureFunction_4<function, alphaUsed, repeatU, repeatV, nearestUnscaled, false, false>(pixels)};
}

// The fragment colours of a block's groups; consecutive groups that share a neighbourhood fetch it once.
template <TextureFunction function, bool alphaUsed, bool repeatU, bool repeatV, bool nearestUnscaled, bool enlarged>
[[gnu::always_inline]] inline void blockColours_4(TexturedGroups& groups)
{
    const Texture& t = *texture;
    bilinear_4::KeepLast shared;
    for (int k = 0; k < groups.count; ++k)
        groups.colours[k] = colours_4<function, alphaUsed, repeatU, repeatV, nearestUnscaled, enlarged, false>(
            t, groups.u[k], groups.v[k], groups.primary[k], nullptr, shared);
}

template <TextureFunction function, bool alphaUsed, bool repeatU, bool repeatV>
[[gnu::cold, gnu::noinline]] void enlargedBlockColours_4(TexturedGroups& groups)
{
    blockColours_4<function, alphaUsed, repeatU, repeatV, false, true>(groups);
}

// A block's colours, which no trace asks for; a texture with an enlarged copy is kept apart.
template <TextureFunction function, bool alphaUsed, bool repeatU, bool repeatV, bool nearestUnscaled>
void TexturedColours_4$(TexturedGroups& groups)
{
    if constexpr (!nearestUnscaled)
        if (texture->resampled) [[unlikely]]
            return enlargedBlockColours_4<function, alphaUsed, repeatU, repeatV>(groups);
    blockColours_4<function, alphaUsed, repeatU, repeatV, nearestUnscaled, false>(groups);
}

template <bool texOn, TextureFunction function, bool alphaUsed, bool repeatU, bool repeatV, bool nearestUnscaled>
void TextureFunctionStage_4$(PixelShaderState_4& pixels)
{
    if constexpr (!texOn) {
        GE_LOG(6,
               "InterpretedPixelShader::TextureFunctionStage_4$ (%d,%d), Cp=0x%08X 0x%08X 0x%08X 0x%08X, "
               "draw=0x%08X 0x%08X 0x%08X 0x%08X",
               pixels.x, pixels.y, pixels.Cp[0], pixels.Cp[1], pixels.Cp[2], pixels.Cp[3], pixels.draw[0],
               pixels.draw[1], pixels.draw[2], pixels.draw[3]);
        store(pixels.Cf, load(pixels.Cp));
    } else {
        store(pixels.Cf, TextureColour_4$<function, alphaUsed, repeatU, repeatV, nearestUnscaled>(pixels).lanes);
    }
}

constexpr auto texturedStageTable_4 = instanceTable<Stage_4>([](auto s) {
    using S = decltype(s);
    return &TextureFunctionStage_4$<true, S::function, S::alphaUsed, S::repeatU, S::repeatV, S::nearestUnscaled>;
});
constexpr auto textureColourTable_4 = instanceTable<ColourStage_4>([](auto s) {
    using S = decltype(s);
    return &TextureColour_4$<S::function, S::alphaUsed, S::repeatU, S::repeatV, S::nearestUnscaled>;
});
constexpr auto texturedColourTable_4 = instanceTable<TexturedColours_4>([](auto s) {
    using S = decltype(s);
    return &TexturedColours_4$<S::function, S::alphaUsed, S::repeatU, S::repeatV, S::nearestUnscaled>;
});

} // namespace

Stage_4 selectTextureFunctionStage_4(bool texOn, uint32_t function, bool alphaUsed, bool repeatU, bool repeatV,
                                     bool nearestUnscaled)
{
    constexpr Stage_4 untextured = &TextureFunctionStage_4$<false, TFUNC_REPLACE, false, false, false, false>;
    return selectInstance(texturedStageTable_4, untextured, texOn, function, alphaUsed, repeatU, repeatV,
                          nearestUnscaled);
}

ColourStage_4 selectTextureColour_4(uint32_t function, bool alphaUsed, bool repeatU, bool repeatV,
                                    bool nearestUnscaled)
{
    return selectInstance(textureColourTable_4, ColourStage_4(nullptr), true, function, alphaUsed, repeatU, repeatV,
                          nearestUnscaled);
}

TexturedColours_4 selectTexturedColours_4(uint32_t function, bool alphaUsed, bool repeatU, bool repeatV,
                                          bool nearestUnscaled)
{
    return selectInstance(texturedColourTable_4, TexturedColours_4(nullptr), true, function, alphaUsed, repeatU,
                          repeatV, nearestUnscaled);
}

} // namespace lle::ge
