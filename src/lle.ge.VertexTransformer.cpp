/*
 * Transforms vertices in place. Model positions become world, eye and clip positions, and model
 * normals become world and eye normals. Texture coordinates go through scale and offset, the
 * texture matrix or environment mapping. Transform first reloads every matrix whose dirty bit is
 * set from Core::m_BD400C00 and recomputes the scale-and-offset flag. It then picks one of the
 * prebuilt routine pointers, entries 0 to 13, from the current mode; every routine ends by
 * clearing the discard bits that the projector later sets. With fog on, Transform then records the
 * nearest or farthest eye-space depth. The constructor builds the entries in the same order that
 * Transform computes them.
 */
#include "lle.ge.VertexTransformer.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

#include "lle.ge.Core.h"
#include "lle.ge.Light.h"
#include "lle.ge.VertexArrays.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

// Code entries: 0-3 texture coordinates, 4-11 texture matrix, then environment map and through mode.
constexpr int matrixEntry = 4, environmentEntry = 12, throughEntry = 13;

template <int lane>
__m128 broadcast(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(lane, lane, lane, lane));
}

__m128 xyzOnly(__m128 v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))); }

// A matrix held as columns, so that each output vector costs three broadcasts and is still summed lane by lane
// as each row dot product is: ((r0 x + r1 y) + r2 z) + r3.
struct Columns {
    // Loaded as rows and transposed, so c0 to c2 are the matrix columns and c3 is the translation
    // column.
    explicit Columns(const MatrixRows& rows)
        : c0(_mm_load_ps(rows[0])), c1(_mm_load_ps(rows[1])), c2(_mm_load_ps(rows[2])), c3(_mm_load_ps(rows[3]))
    {
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    }
    // Without the translation column.
    __m128 rotate(__m128 v) const
    {
        // With r0 = (1, 0, 0, 5) and v = (2, 3, 4, anything), lane 0 of apply is ((1*2 + 0*3) +
        // 0*4) + 5 = 7; v's fourth lane is never read.
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, broadcast<0>(v)), _mm_mul_ps(c1, broadcast<1>(v))),
                          _mm_mul_ps(c2, broadcast<2>(v)));
    }
    // v as (x, y, z, 1), whatever its fourth lane.
    __m128 apply(__m128 v) const { return _mm_add_ps(rotate(v), c3); }

    __m128 c0, c1, c2, c3;
};

// Grouped as (x + y) + z, the same order as the Columns sums.
float dot3(const float* a, const float* b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }

// A zero-length v divides 0 by 0, giving NaN components.
void normalize3(float* v)
{
    const float length = std::sqrt(dot3(v, v));
    for (int k = 0; k < 3; ++k)
        v[k] /= length;
}

// The model normal scaled to unit length, its length taken in double precision.
__m128 normalizedSource(__m128 normal)
{
    alignas(16) float n[4];
    _mm_store_ps(n, normal);
    // The length is taken in double and rounded to float, then applied as a multiplication by its
    // reciprocal, unlike normalize3, which divides.
    const float length = float(std::sqrt(double(dot3(n, n))));
    return _mm_mul_ps(normal, _mm_set1_ps(1.0f / length));
}

// Clears the discard bits of vertices 0 to count-1.
void clearDiscarded(uint64_t count)
{
    // E.g. count = 70 zeroes words 0 and 1 (vertices 0-63) and clears bits 0-5 of word 2, leaving
    // the bits of vertices 70 and above untouched.
    std::fill(discarded_vertices, discarded_vertices + count / 32, 0u);
    if (count % 32)
        discarded_vertices[count / 32] &= ~0u << (count % 32);
}

void loadRows(MatrixRows& rows, int first, int rowCount, int columnStride)
{
    // The source is column-major: rows[r][c] = m_BD400C00[first + columnStride * c + r]; for the
    // world matrix, row 0 is entries 96, 99, 102 and 105.
    for (int r = 0; r < rowCount; ++r)
        for (int c = 0; c < 4; ++c)
            rows[r][c] = Core::m_BD400C00[first + columnStride * c + r];
}

// Compared as bit patterns: an offset of -0.0 still takes the scale-and-offset routine.
bool identityScaleOffset()
{
    return std::bit_cast<uint32_t>(uv_mapping.su) == std::bit_cast<uint32_t>(1.0f) &&
           std::bit_cast<uint32_t>(uv_mapping.sv) == std::bit_cast<uint32_t>(1.0f) &&
           std::bit_cast<uint32_t>(uv_mapping.tu) == 0 && std::bit_cast<uint32_t>(uv_mapping.tv) == 0;
}

bool coordinateMapping(uint32_t mapMode) { return mapMode == 0 || mapMode == 3; }

} // namespace

float getEnvironmentMapCoord(uint64_t vertex, uint64_t light, const float (&N)[4])
{
    // Masked with 3 so any selector stays within the four light records.
    const LightState& record = lighting.lights[light & 3];
    float L[3];
    for (int k = 0; k < 3; ++k)
        L[k] = record.type != 0 ? record.eyePosition[k] - decoded_positions[1][vertex][k] : record.eyeRotation[k];
    // For kinds other than diffuse-only, the +z eye vector is added before normalising, giving a
    // half vector whose dot with N is raised to specularPower in double.
    if (record.kind != LCOMP_ONLY_DIFFUSE) {
        L[2] += 1.0f;
        normalize3(L);
        const double specular = std::pow(double(dot3(L, N)), double(lighting.specularPower));
        return 0.5f * (float(specular) + 1.0f);
    }
    normalize3(L);
    // Maps a cosine in -1..1 to 0..1; e.g. 0 gives 0.5 and 1 gives 1.
    return 0.5f * (dot3(L, N) + 1.0f);
}

template <bool transform, bool normals, bool uvScaleOffset, TextureMapMode mapMode,
          TextureProjectionMode projectionMode>
void DoTransform(uint64_t count)
{
    // The through-mode routine skips all of this and only clears the discard bits.
    if constexpr (transform) {
        const Columns world(world_rows), view(view_rows), clip(clip_rows), texture(texture_rows);
        const float su = uv_mapping.su, sv = uv_mapping.sv, tu = uv_mapping.tu, tv = uv_mapping.tv;
        const uint32_t tshade = Core::m_BD400800[CMD_TSHADE];

        for (uint64_t i = 0; i < count; ++i) {
            const __m128 model = _mm_load_ps(decoded_positions[3][i]);
            // World and eye positions are stored with lane 3 zero; the clip position keeps its w
            // for the projector's 1/w.
            const __m128 worldPosition = xyzOnly(world.apply(model));
            _mm_store_ps(decoded_positions[2][i], worldPosition);
            const __m128 eyePosition = xyzOnly(view.apply(worldPosition));
            _mm_store_ps(decoded_positions[1][i], eyePosition);
            _mm_store_ps(decoded_positions[0][i], clip.apply(eyePosition));

            const __m128 modelNormal = _mm_load_ps(decoded_normals[2][i]);
            // Without normal transformation, the eye normal is whatever decoded_normals[0] already
            // holds.
            __m128 eyeNormal = _mm_load_ps(decoded_normals[0][i]);
            if constexpr (normals) {
                const __m128 worldNormal = xyzOnly(world.rotate(modelNormal));
                _mm_store_ps(decoded_normals[1][i], worldNormal);
                eyeNormal = xyzOnly(view.rotate(worldNormal));
                _mm_store_ps(decoded_normals[0][i], eyeNormal);
            }

            float* uv = decoded_textures[i];
            // Scale and offset apply only to UV mapping with the flag set; the other UV routines
            // leave the decoded coordinates unchanged.
            if constexpr (mapMode == TMAP_UV && uvScaleOffset) {
                uv[0] = uv[0] * su + tu;
                uv[1] = uv[1] * sv + tv;
            } else if constexpr (mapMode == TMAP_TEXTURE_MATRIX) {
                __m128 source;
                if constexpr (projectionMode == TMAP_PROJECTION_POSITION)
                    source = model;
                else if constexpr (projectionMode == TMAP_PROJECTION_UV)
                    source = _mm_setr_ps(uv[0], uv[1], 0.0f, 0.0f);
                else if constexpr (projectionMode == TMAP_PROJECTION_NORMALIZED_NORMAL)
                    source = normalizedSource(modelNormal);
                else
                    source = modelNormal;  // TMAP_PROJECTION_NORMAL
                const __m128 stq = texture.apply(source);
                // Divides s and t by q in lane 2 and stores only the low two lanes; e.g. stq = (2,
                // 4, 2) stores (1, 2).
                _mm_storel_pi(reinterpret_cast<__m64*>(uv), _mm_div_ps(stq, broadcast<2>(stq)));
            } else if constexpr (mapMode == TMAP_ENVIRONMENT_MAP) {
                alignas(16) float N[4];
                _mm_store_ps(N, eyeNormal);
                normalize3(N);
                // u uses the light selected by bits 0-1 of the CMD_TSHADE word, v the light
                // selected by bits 8-9.
                uv[0] = getEnvironmentMapCoord(i, tshade & 3, N);
                uv[1] = getEnvironmentMapCoord(i, tshade >> 8 & 3, N);
            }
        }
    }
    // Runs in every routine, through mode included, so each of vertices 0 to count-1 enters
    // projection undiscarded.
    clearDiscarded(count);
}

namespace {

// Entry normals + 2 x uvScaleOffset.
template <std::size_t... index>
constexpr std::array<VertexTransformer::Code, sizeof...(index)> coordinateTable(std::index_sequence<index...>)
{
    // E.g. entry 3 is DoTransform with normals and scale and offset both on.
    return {&DoTransform<true, bool(index & 1), bool(index & 2), TMAP_UV, TMAP_PROJECTION_UV>...};
}
// Entry 2 x projection mode + normals.
template <std::size_t... index>
constexpr std::array<VertexTransformer::Code, sizeof...(index)> matrixTable(std::index_sequence<index...>)
{
    // E.g. entry 5 = 2 * 2 + 1 is projection mode 2 with normals.
    return {&DoTransform<true, bool(index & 1), false, TMAP_TEXTURE_MATRIX, TextureProjectionMode(index >> 1)>...};
}
constexpr auto coordinateRoutines = coordinateTable(std::make_index_sequence<4>());
constexpr auto matrixRoutines = matrixTable(std::make_index_sequence<8>());

} // namespace

VertexTransformer::Code VertexTransformer::FunctionBuilder::GetCode() const
{
    // Through mode ignores every other builder field.
    if (through)
        return &DoTransform<false, false, false, TMAP_UV, TMAP_PROJECTION_UV>;
    switch (uint32_t(mapMode)) {
    case TMAP_UV:
    // Map mode 3 shares the UV routines.
    case 3: return coordinateRoutines[normals + 2 * uvScaleOffset];
    // Projection modes above 3 and unknown map modes yield a null pointer.
    case TMAP_TEXTURE_MATRIX: return projectionMode < 4 ? matrixRoutines[2 * projectionMode + normals] : nullptr;
    case TMAP_ENVIRONMENT_MAP: return &DoTransform<true, true, false, TMAP_ENVIRONMENT_MAP, TMAP_PROJECTION_POSITION>;
    default: return nullptr;
    }
}

void VertexTransformer::InitFunctionBuilder(int index, bool through, bool normals, bool uvScaleOffset,
                                            TextureMapMode mapMode, TextureProjectionMode projectionMode)
{
    builders[index] = {through, normals, uvScaleOffset, mapMode, projectionMode};
}

VertexTransformer::VertexTransformer()
{
    // Matches Transform's entry formulas: e.g. k = 7 builds normals = 1 and projection (7 - 4) >>
    // 1 = 1, the same routine as matrixRoutines[3].
    for (int k = 0; k < matrixEntry; ++k)
        InitFunctionBuilder(k, false, k & 1, k >> 1, TMAP_UV, TMAP_PROJECTION_UV);
    for (int k = matrixEntry; k < environmentEntry; ++k)
        InitFunctionBuilder(k, false, k & 1, false, TMAP_TEXTURE_MATRIX, TextureProjectionMode((k - matrixEntry) >> 1));
    InitFunctionBuilder(environmentEntry, false, true, false, TMAP_ENVIRONMENT_MAP, TMAP_PROJECTION_POSITION);
    InitFunctionBuilder(throughEntry, true, false, false, TMAP_UV, TMAP_PROJECTION_POSITION);
    for (int k = 0; k < routines; ++k)
        code[k] = builders[k].GetCode();

    // These three matrices load only three rows, so their fourth row is fixed once to (0, 0, 0,
    // 1); the projection matrix loads all four.
    for (MatrixRows* rows : {&world_rows, &view_rows, &texture_rows}) {
        (*rows)[3][0] = (*rows)[3][1] = (*rows)[3][2] = 0.0f;
        (*rows)[3][3] = 1.0f;
    }
    // Every bit starts dirty, so the first Transform loads all matrices and recomputes the mapping
    // flag.
    for (unsigned bit : {DIRTY_WORLD_MATRIX, DIRTY_VIEW_MATRIX, DIRTY_PROJECTION_MATRIX, DIRTY_TEXTURE_MATRIX})
        dirty_state_array.set(bit);
    uv_mapping.uvScaleOffset = 0;
    dirty_state_array.set(DIRTY_TEXTURE_MAPPING);
}

VertexTransformer* VertexTransformer::Select()
{
    static VertexTransformer singleton;
    return &singleton;
}

void VertexTransformer::Transform(uint64_t count)
{
    // World and view changes also invalidate the lights; projection and texture changes do not.
    if (dirty_state_array.testAndClear(DIRTY_WORLD_MATRIX)) {
        loadRows(world_rows, 96, 3, 3);
        Light::InvalidateLights();
    }
    if (dirty_state_array.testAndClear(DIRTY_VIEW_MATRIX)) {
        loadRows(view_rows, 108, 3, 3);
        Light::InvalidateLights();
    }
    if (dirty_state_array.testAndClear(DIRTY_PROJECTION_MATRIX))
        loadRows(clip_rows, 120, 4, 4);
    if (dirty_state_array.testAndClear(DIRTY_TEXTURE_MATRIX))
        loadRows(texture_rows, 136, 3, 3);
    if (dirty_state_array.testAndClear(DIRTY_TEXTURE_MAPPING))
        uv_mapping.uvScaleOffset =
            coordinateMapping(texture_map.mapMode) && !clear_mode.enable && !identityScaleOffset();

    const bool normals = vertex_type.nt != 0 || patch;
    int entry;
    // Through mode takes precedence over bounding boxes, which use entry 0 (no normals, no scale
    // and offset) whatever the mapping mode.
    if (through_mode)
        entry = throughEntry;
    else if (bounding_box)
        entry = 0;
    else if (coordinateMapping(texture_map.mapMode))
        entry = normals + 2 * uv_mapping.uvScaleOffset;
    else if (texture_map.mapMode == TMAP_TEXTURE_MATRIX)
        entry = matrixEntry + 2 * texture_map.projectionMode + normals;
    else {
        // Environment mapping first transforms just the two lights CMD_TSHADE selects, whose
        // fields getEnvironmentMapCoord then reads.
        const uint32_t tshade = Core::m_BD400800[CMD_TSHADE];
        Light::DoTransformLight(tshade & 3);
        Light::DoTransformLight(tshade >> 8 & 3);
        entry = environmentEntry;
    }
    code[entry](count);

    if (fog.enable && !clear_mode.enable && !bounding_box && count > 0) {
        // A negative fog scale keeps the largest eye z, otherwise the smallest; e.g. z = -3, -7,
        // -5 gives -7 with a positive scale and -3 with a negative one. The count > 0 test matters
        // because vertex 0 seeds the bound.
        const bool farthest = fog.scale < 0.0f;
        float bound = decoded_positions[1][0][2];
        for (uint64_t i = 1; i < count; ++i) {
            const float z = decoded_positions[1][i][2];
            bound = farthest ? std::max(bound, z) : std::min(bound, z);
        }
        decoded_Zv_min[0] = bound;
    }
}

void VertexTransformer::Debug(uint64_t count) const
{
    GE_LOG(7, "%s: %u vertices", "Debug", unsigned(count));
    for (uint64_t i = 0; i < count; ++i) {
        // Looked up through the index list; prints the eye-space normal and the clip-space
        // position.
        const uint16_t v = indexed_vertices[i];
        const float* N = decoded_normals[0][v];
        const float* P = decoded_positions[0][v];
        GE_LOG(7, "#%-5u: N(%8.2f,%8.2f,%8.2f), P(%8.2f,%8.2f,%8.2f)", unsigned(i), N[0], N[1], N[2], P[0], P[1],
               P[2]);
    }
}

} // namespace lle::ge
