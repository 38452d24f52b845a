// Per-vertex lighting: material colours, up to four lights and the ambient light into the primary colour and,
// in the separate-specular mode, the secondary colour.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace lle::ge {

class VertexShader {
public:
    using Code = void (*)(uint64_t count);

    struct FunctionBuilder {
        uint32_t descriptor;
        Code GetCode() const;
    };

    // Null when lighting does not run: lighting off, through mode or clear mode.
    static VertexShader* Select();

    void Shade(uint64_t count) { code(count); }

    Code code;
    FunctionBuilder builder;

private:
    explicit VertexShader(unsigned descriptor);
};

// Lights vertices 0 to count-1.
void DoShade(uint64_t count);

// The lighting's power s^p in every lane: s divided by a second-order expansion of s^(1-p), not the exact power.
__m128 _mm_pow_ps(__m128 s, __m128 p);

// The specular term of light direction L for unit normal N, with the eye along +z.
__m128 AddSpecularLight(__m128 L, __m128 N, __m128 power);

} // namespace lle::ge
