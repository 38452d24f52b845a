/*
 * Lights each vertex in place. The primary colour in decoded_colors[0] is overwritten with the lit
 * colour, and in light mode 1 the specular share goes to decoded_colors[1]. Select returns the
 * singleton only when lighting applies, and DoShade repeats that test. DoShade then calls
 * Light::DoTransformLights and gathers the enabled lights into an ActiveLight list, with
 * directional vectors worked out in advance. For every vertex it sums ambient, diffuse and
 * specular shares through addLight and combines them with the material colours. Powers come from
 * _mm_pow_ps, which approximates the exact power.
 */
#include "lle.ge.VertexShader.h"

#include "lle.ge.Light.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

enum LightType : uint32_t { directionalLight, pointLight, spotLight };  // 3 acts as spot

// Indexed by the light kind masked to two bits, so any kind value stays in range.
const char* const kindTraces[4] = {
    "LCOMP_ONLY_DIFFUSE Light#%d",
    "LCOMP_DIFFUSE_SPECULAR Light#%d",
    "LCOMP_POWERED_DIFFUSE_SPECULAR Light#%d",
    "LCOMP_POWERED_DIFFUSE_SPECULAR Light#%d",  // kind 3 acts as 2
};

// Exact reciprocals where the lighting allows an estimate, so that results do not depend on the processor.
__m128 reciprocal(__m128 x) { return _mm_div_ps(_mm_set1_ps(1.0f), x); }

// The sum of the four lane products, in lane order, in every lane.
__m128 dot(__m128 a, __m128 b)
{
    // Only lane 0 accumulates; the final shuffle copies it to all lanes, which callers rely on
    // when they read it with _mm_cvtss_f32 or multiply it by a colour.
    const __m128 t = _mm_mul_ps(a, b);
    __m128 sum = _mm_add_ss(t, _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 1, 1, 1)));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(t, t, _MM_SHUFFLE(2, 2, 2, 2)));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 3, 3, 3)));
    return _mm_shuffle_ps(sum, sum, 0);
}

// max(0, x) with a NaN giving 0.
__m128 positive(__m128 x) { return _mm_max_ps(x, _mm_setzero_ps()); }

// Each lane limited to 0..1, a NaN giving 1.
__m128 saturate(__m128 x) { return _mm_max_ps(_mm_min_ps(x, _mm_set1_ps(1.0f)), _mm_setzero_ps()); }

// A zero-length v gives 0 times an infinite reciprocal, which is NaN in every lane.
__m128 normalized(__m128 v) { return _mm_mul_ps(v, reciprocal(_mm_sqrt_ps(dot(v, v)))); }

__m128 load(const float* v) { return _mm_load_ps(v); }

// Masks the alpha lane, so the diffuse and specular material colours taken from the vertex add no
// alpha.
__m128 colorOnly(__m128 color) { return _mm_and_ps(color, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))); }

struct Sums {
    // Per-vertex light totals, starting at zero in every lane including alpha, which light colours
    // may add to.
    __m128 ambient = _mm_setzero_ps(), diffuse = _mm_setzero_ps(), specular = _mm_setzero_ps();
};

[[gnu::cold, gnu::noinline]] void traceLightKind(uint32_t kind, int light)
{
    GE_LOG(6, kindTraces[kind & 3], light);
}

[[gnu::cold, gnu::noinline]] void traceSums(int light, const Sums& sums)
{
    alignas(16) float a[4], d[4], s[4];
    _mm_store_ps(a, sums.ambient);
    _mm_store_ps(d, sums.diffuse);
    _mm_store_ps(s, sums.specular);
    GE_LOG(6, "After Light#%d: AL=%f %f %f %f, DL=%f %f %f %f, SL=%f %f %f %f", light, a[0], a[1], a[2], a[3], d[0],
           d[1], d[2], d[3], s[0], s[1], s[2], s[3]);
}

[[gnu::cold, gnu::noinline]] void traceVertex(uint64_t vertex)
{
    const float* p = decoded_colors[0][vertex];
    const float* s = decoded_colors[1][vertex];
    GE_LOG(6, "Vertex #%d: PC=%f %f %f %f, SC=%f %f %f %f", int(vertex), p[0], p[1], p[2], p[3], s[0], s[1], s[2],
           s[3]);
}

// An enabled light as the vertex loop uses it. A directional light's direction and half vector do not depend on
// the vertex, so they are worked out once per primitive.
struct ActiveLight {
    // Register index 0 to 3, kept only for the traces.
    int number;
    const LightState* light;
    __m128 L, H;  // directional lights only
};

__m128 halfVector(__m128 L)
{
    // The eye direction is fixed along +z rather than taken from the vertex, so a directional
    // light's H is the same for all vertices.
    const __m128 E = _mm_setr_ps(0.0f, 0.0f, 1.0f, 0.0f);  // towards the eye
    return normalized(_mm_add_ps(L, E));
}

__m128 specularTerm(__m128 H, __m128 N, __m128 power) { return _mm_pow_ps(positive(dot(H, N)), power); }

// Adds one light's share to the sums for the vertex at eye position P with unit normal N (unused without normals).
void addLight(const ActiveLight& active, __m128 P, __m128 N, bool withNormals, __m128 power, Sums& sums)
{
    const LightState& light = *active.light;
    __m128 L = active.L, att = _mm_set1_ps(1.0f);
    if (light.type != directionalLight) {
        // D runs from the vertex to the light; its broadcast length d serves both the unit
        // direction and the attenuation.
        const __m128 D = _mm_sub_ps(load(light.eyePosition), P);
        const __m128 d = _mm_sqrt_ps(dot(D, D));
        L = _mm_mul_ps(D, reciprocal(d));
        const __m128 k0 = _mm_set1_ps(light.attenuation[0]), k1 = _mm_set1_ps(light.attenuation[1]),
                     k2 = _mm_set1_ps(light.attenuation[2]);
        // Horner form of k0 + k1 d + k2 d^2; e.g. k = (1, 0.5, 0) at d = 2 gives 2, so att becomes
        // 0.5.
        const __m128 polynomial = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(k2, d), k1), d), k0);
        // An infinite reciprocal (no attenuation at all) is limited to 1, and so is a NaN (the minimum keeps its
        // second operand); a negative reciprocal switches the light off.
        att = positive(_mm_min_ps(reciprocal(polynomial), _mm_set1_ps(1.0f)));
        if (light.type >= spotLight) {
            // c is the dot of the spot direction with -L, measured along the light-to-vertex
            // direction; below spotCutoff the light contributes nothing at all.
            const float c = -_mm_cvtss_f32(dot(load(light.eyeDirection), L));
            att = c >= light.spotCutoff ? _mm_mul_ps(att, _mm_pow_ps(_mm_set1_ps(c), _mm_set1_ps(light.spotExponent)))
                                        : _mm_setzero_ps();
        }
    }
    // A zero or NaN attenuation skips the light entirely, its ambient share included.
    if (!(_mm_cvtss_f32(att) > 0.0f))
        return;

    sums.ambient = _mm_add_ps(sums.ambient, _mm_mul_ps(load(light.ambientColor), att));
    if (temvo::log::ge.Enabled(6)) [[unlikely]]
        traceLightKind(light.kind, active.number);

    const __m128 diffuseColor = load(light.diffuseColor), specularColor = load(light.specularColor);
    // Without normals the diffuse colour, and for non-diffuse-only kinds the specular colour, are
    // added at full strength, as if the dot product were 1.
    if (withNormals) {
        __m128 diffuse = positive(dot(L, N));
        // Powered kinds also raise the diffuse factor to the specular power.
        if (light.kind >= LCOMP_POWERED_DIFFUSE_SPECULAR)
            diffuse = _mm_pow_ps(diffuse, power);
        sums.diffuse = _mm_add_ps(sums.diffuse, _mm_mul_ps(_mm_mul_ps(diffuse, diffuseColor), att));
        if (light.kind != LCOMP_ONLY_DIFFUSE) {
            // Directional lights reuse the half vector worked out once per primitive; point and
            // spot lights derive one from their per-vertex L.
            const __m128 specular =
                light.type == directionalLight ? specularTerm(active.H, N, power) : AddSpecularLight(L, N, power);
            sums.specular = _mm_add_ps(sums.specular, _mm_mul_ps(_mm_mul_ps(specular, specularColor), att));
        }
    } else {
        sums.diffuse = _mm_add_ps(sums.diffuse, _mm_mul_ps(diffuseColor, att));
        if (light.kind != LCOMP_ONLY_DIFFUSE)
            sums.specular = _mm_add_ps(sums.specular, _mm_mul_ps(specularColor, att));
    }

    if (temvo::log::ge.Enabled(6)) [[unlikely]]
        traceSums(active.number, sums);
}

} // namespace

__m128 _mm_pow_ps(__m128 s, __m128 p)
{
    const __m128 fourOne = _mm_set1_ps(1.0f), fourHalf = _mm_set1_ps(0.5f);
    const __m128 x = _mm_sub_ps(s, fourOne);
    const __m128 y = _mm_sub_ps(x, _mm_mul_ps(fourHalf, _mm_mul_ps(x, x)));  // ln s to second order
    // a = 1 - p, and expansion is about e^(a y), which approximates s^(1-p), so s divided by it
    // approximates s^p. With s = 0.5 and p = 2: x = -0.5, y = -0.625, ay = 0.625, expansion =
    // 1.8203125, and the result is about 0.2747, where the exact power is 0.25. At s = 1 the
    // result is 1 for any p.
    const __m128 ay = _mm_mul_ps(_mm_sub_ps(fourOne, p), y);
    const __m128 expansion = _mm_add_ps(_mm_add_ps(fourOne, ay), _mm_mul_ps(fourHalf, _mm_mul_ps(ay, ay)));
    return _mm_mul_ps(s, reciprocal(expansion));
}

__m128 AddSpecularLight(__m128 L, __m128 N, __m128 power) { return specularTerm(halfVector(L), N, power); }

void DoShade(uint64_t count)
{
    // The same test as Select, so calling DoShade directly in those modes leaves the colours
    // untouched.
    if (through_mode || clear_mode.enable || !lighting.enable)
        return;
    Light::DoTransformLights();

    // Colour types 0 to 3 carry no vertex colour: every material colour then comes from the registers.
    const uint32_t fromVertex = vertex_type.ct >= 4 ? lighting.materialFlags : 0;
    const bool withNormals = vertex_type.nt != 0 || patch;
    const bool separateSpecular = lighting.lightMode == 1;
    const __m128 emissive = load(lighting.materialEmissive), ambient = load(lighting.ambient);
    const __m128 materialAmbient = load(lighting.materialAmbient), materialDiffuse = load(lighting.materialDiffuse),
                 materialSpecular = load(lighting.materialSpecular);
    const __m128 power = _mm_set1_ps(lighting.specularPower);

    // Disabled lights are dropped here, so the vertex loop visits only enabled ones, in register
    // order.
    ActiveLight active[4];
    int activeCount = 0;
    for (int j = 0; j < 4; ++j) {
        const LightState& light = lighting.lights[j];
        if (!light.enable)
            continue;
        ActiveLight& a = active[activeCount++];
        a = {j, &light, _mm_setzero_ps(), _mm_setzero_ps()};
        if (light.type == directionalLight) {
            a.L = normalized(load(light.eyeRotation));
            a.H = halfVector(a.L);
        }
    }

    for (uint64_t i = 0; i < count; ++i) {
        const __m128 color = load(decoded_colors[0][i]);
        // Bit 0 takes the ambient material from the vertex colour with its alpha; bits 1 and 2
        // take diffuse and specular without alpha.
        const __m128 Ma = fromVertex & 1 ? color : materialAmbient;
        const __m128 Md = fromVertex & 2 ? colorOnly(color) : materialDiffuse;
        const __m128 Ms = fromVertex & 4 ? colorOnly(color) : materialSpecular;
        const __m128 P = load(decoded_positions[1][i]);
        // The eye-space normal is renormalised per vertex; with no normals it is zero and addLight
        // does not read it.
        const __m128 N = withNormals ? normalized(load(decoded_normals[0][i])) : _mm_setzero_ps();

        Sums sums;
        for (int k = 0; k < activeCount; ++k)
            addLight(active[k], P, N, withNormals, power, sums);

        // Primary = (light ambient + global ambient) * Ma + emissive + diffuse * Md; saturation to
        // 0..1 happens only after summing.
        const __m128 ambientLit = _mm_add_ps(_mm_mul_ps(_mm_add_ps(sums.ambient, ambient), Ma), emissive);
        const __m128 lit = _mm_add_ps(ambientLit, _mm_mul_ps(sums.diffuse, Md));
        const __m128 specular = _mm_mul_ps(sums.specular, Ms);
        // In light mode 1 the specular product becomes the secondary colour; otherwise it joins
        // the primary before saturation and decoded_colors[1] is left as it was.
        if (separateSpecular) {
            _mm_store_ps(decoded_colors[0][i], saturate(lit));
            _mm_store_ps(decoded_colors[1][i], saturate(specular));
        } else {
            _mm_store_ps(decoded_colors[0][i], saturate(_mm_add_ps(lit, specular)));
        }
        if (temvo::log::ge.Enabled(6)) [[unlikely]]
            traceVertex(i);
    }
}

VertexShader::Code VertexShader::FunctionBuilder::GetCode() const { return &DoShade; }

// The descriptor is stored only in the builder; GetCode ignores it and returns DoShade.
VertexShader::VertexShader(unsigned descriptor) : builder{descriptor} { code = builder.GetCode(); }

VertexShader* VertexShader::Select()
{
    // The function-local singleton is built on the first call that passes this test.
    if (through_mode || clear_mode.enable || !lighting.enable)
        return nullptr;
    static VertexShader singleton(0);
    return &singleton;
}

} // namespace lle::ge
