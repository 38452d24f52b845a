/*
 * Turns transformed vertices into screen-space rasterizer records, discard bits and per-primitive
 * bounds. Project refreshes the drawing area, which bounding-box primitives skip, and the
 * lane-replicated state. It then calls the stored pointer to DoProject. DoProject derives four
 * flags from the current GE state and jumps through a sixteen-entry table to one DoProject$
 * specialisation. That specialisation reads decoded_positions, decoded_colors and decoded_textures
 * for vertices 0 to count-1, writes rasterizer_vertices, and finally stores the minimum and
 * maximum of the positions, colours and texture coordinates. ScreenMapping takes a snapshot of the
 * viewport and screen offset once per primitive.
 */
#include "lle.ge.VertexProjector.h"

#include <array>
#include <utility>

#include "lle.ge.Core.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.Texture.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.VertexClipper.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

// Low bit of the Core::m_BD400800 word at that index; used here with CMD_TFILTER, CMD_CLE and
// CMD_TME.
bool commandBit0(uint32_t command) { return Core::m_BD400800[command] & 1; }

// Kept out of line and cold so the vertex loop pays only for the log-level test; lane 2 is printed
// only when the caller tested the depth range.
[[gnu::cold, gnu::noinline]] void traceDiscard(uint64_t vertex, bool discarded, __m128 position, bool withDepth)
{
    alignas(16) float p[4];
    _mm_store_ps(p, position);
    if (withDepth)
        GE_LOG(6, "discarded_vertices[%d]=%d (Xs=%f, Ys=%f, Zs=%f)", int(vertex), int(discarded), p[0], p[1], p[2]);
    else
        GE_LOG(6, "discarded_vertices[%d]=%d (Xs=%f, Ys=%f)", int(vertex), int(discarded), p[0], p[1]);
}

// Whether the primitive's vertices carry a texture-coordinate source for the mapping mode.
bool hasTextureSource()
{
    // A patch counts as carrying coordinates and normals even when the vertex type has no such
    // field.
    const bool coordinates = vertex_type.tt != 0 || patch;
    switch (texture_map.mapMode) {
    case TMAP_TEXTURE_MATRIX:
        switch (texture_map.projectionMode) {
        case TMAP_PROJECTION_POSITION: return vertex_type.vt != 0;
        case TMAP_PROJECTION_UV: return coordinates;
        default: return vertex_type.nt != 0 || patch;
        }
    case TMAP_ENVIRONMENT_MAP: return true;
    default: return coordinates;
    }
}

// Widens the bounds of the primitive being projected; a NaN lane leaves its bound as it was.
struct Bounds {
    // Callers seed min with the largest expected value and max with zero, so with count 0 the
    // seeds are what gets stored.
    Bounds(__m128 min, __m128 max) : min(min), max(max) {}
    void widen(__m128 value)
    {
        min = _mm_min_ps(value, min);
        max = _mm_max_ps(value, max);
    }
    void store(float* minimum, float* maximum) const
    {
        _mm_store_ps(minimum, min);
        _mm_store_ps(maximum, max);
    }
    __m128 min, max;
};

} // namespace

// Each load reads four consecutive aligned floats starting at viewport.sx and viewport.tx;
// enlargement scales only x and y and leaves z and the fourth lane unchanged.
ScreenMapping::ScreenMapping()
    : scale(_mm_load_ps(&viewport.sx)),
      translation(_mm_load_ps(&viewport.tx)),
      offset(_mm_setr_ps(float(screen.offsetX) * 0.0625f, float(screen.offsetY) * 0.0625f, 0.0f, 0.0f)),
      enlargement(_mm_setr_ps(float(screenScale), float(screenScale), 1.0f, 1.0f))
{
}

template <bool through, bool textured, bool secondaryColor, bool clip>
void DoProject$(uint64_t count)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 colorOnly = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const ScreenMapping mapping;

    // These defaults leave the untextured specialisations with no texel work. The half-texel shift
    // applies with bilinear filtering, and outside through mode also whenever the image is
    // enlarged.
    float width = 0.0f, height = 0.0f, texelAdjust = 0.0f, texelScale = 1.0f;
    if constexpr (textured) {
        width = float(texture->width);
        height = float(texture->height);
        const bool bilinear = commandBit0(CMD_TFILTER);
        if constexpr (through) {
            texelAdjust = bilinear ? -0.5f : 0.0f;
            texelScale = float(texture->scale) * (Core::doubleTexture2DCoords ? 2.0f : 1.0f);
        } else {
            texelAdjust = bilinear || screenScale != 1 ? -0.5f : 0.0f;
        }
    }

    // Every widened position has lane 3 zero (withRhw with q = 0), so the lane-3 bounds stay 0 and
    // only x, y and z carry information.
    Bounds positions(_mm_setr_ps(65535.0f, 65535.0f, 65535.0f, 0.0f), zero);
    Bounds colors(one, zero);
    Bounds texels(_mm_setr_ps(width, height, 0.0f, 0.0f), zero);

    for (uint64_t i = 0; i < count; ++i) {
        RasterizerVertex& r = rasterizer_vertices[i];

        // The transformer has just cleared every discard bit, so every vertex is projected.
        if constexpr (through) {
            const __m128 model = _mm_load_ps(decoded_positions[3][i]);
            // Through-mode positions are already pixels: only x and y are enlarged, and q is 1.
            const __m128 position = _mm_mul_ps(model, mapping.enlargement);
            _mm_store_ps(&r.x, withRhw(position, one));
            positions.widen(withRhw(position, zero));
        } else {
            const __m128 clipPosition = _mm_load_ps(decoded_positions[0][i]);
            // q = 1/w in all lanes; e.g. w = 2 gives q = 0.5, halving the clip coordinates before
            // scale and translation.
            const __m128 q = _mm_div_ps(one, _mm_shuffle_ps(clipPosition, clipPosition, _MM_SHUFFLE(3, 3, 3, 3)));
            const __m128 position = mapping.toViewport(clipPosition, q);
            // Bounds come from the unclamped screen position, before any depth clamp below.
            __m128 screen = mapping.toScreen(position);
            positions.widen(withRhw(screen, zero));
            // Without clipping, a vertex is discarded when X, Y or Z leaves the drawing range;
            // with clipping only X and Y are tested (a NaN depth still discards) and the depth is
            // clamped instead.
            if constexpr (!clip) {
                const bool discarded = outsideDrawingRange<true>(position);
                setDiscarded(i, discarded);
                if (temvo::log::ge.Enabled(6)) [[unlikely]]
                    traceDiscard(i, discarded, position, true);
            } else if (VertexClipper::isBehindNearClip(i)) {
                // The renderer clips the triangle at the near plane; the depth stays unclamped until then.
                setDiscarded(i, false);
            } else {
                const bool discarded = outsideDrawingRange<false>(position);
                setDiscarded(i, discarded);
                if (temvo::log::ge.Enabled(6)) [[unlikely]]
                    traceDiscard(i, discarded, position, false);
                screen = clampDepth(screen);
            }
            _mm_store_ps(&r.x, withRhw(screen, q));
        }

        // The primary colour keeps all four lanes for the bounds; the secondary colour is stored
        // with alpha zeroed, or as zero when the state does not use it.
        const __m128 primary = _mm_load_ps(decoded_colors[0][i]);
        _mm_store_ps(r.primary, primary);
        colors.widen(primary);
        _mm_store_ps(r.secondary, secondaryColor ? _mm_and_ps(_mm_load_ps(decoded_colors[1][i]), colorOnly) : zero);

        if constexpr (textured) {
            // Non-through, bilinear, u = 0.5 on a 256-wide texture gives 0.5 * 256 - 0.5 = 127.5;
            // through mode with u = 10, texelAdjust -0.5 and texelScale 1 gives 9.5.
            const float u = decoded_textures[i][0], v = decoded_textures[i][1];
            if constexpr (through) {
                r.u = (u + texelAdjust) * texelScale;
                r.v = (v + texelAdjust) * texelScale;
            } else {
                r.u = u * width + texelAdjust;
                r.v = v * height + texelAdjust;
            }
            r.q = 1.0f;
            texels.widen(_mm_setr_ps(r.u, r.v, 0.0f, 0.0f));
        }
    }

    positions.store(decoded_vertex_min, decoded_vertex_max);
    colors.store(decoded_color_min, decoded_color_max);
    if constexpr (textured)
        texels.store(decoded_textures_min, decoded_textures_max);
}

namespace {

// Indexed by through << 3 | texture << 2 | secondaryColor << 1 | clip.
template <std::size_t... index>
constexpr std::array<VertexProjector::Code, sizeof...(index)> projectTable(std::index_sequence<index...>)
{
    // E.g. index 5 = 0b0101 instantiates DoProject$<false, true, false, true>: textured and
    // clipping, not through mode, no secondary colour.
    return {&DoProject$<bool(index & 8), bool(index & 4), bool(index & 2), bool(index & 1)>...};
}
constexpr auto projectRoutines = projectTable(std::make_index_sequence<16>());

} // namespace

void DoProject(uint64_t count)
{
    const bool through = through_mode;
    // The secondary colour is read only in light mode 1 with lighting on; bounding-box primitives
    // also skip clipping and texturing.
    const bool secondaryColor = lighting.enable && lighting.lightMode == 1 && !bounding_box;
    const bool clip = commandBit0(CMD_CLE) && !bounding_box;
    // Without a texture object (a failed allocation) the primitive is projected untextured.
    const bool textured =
        commandBit0(CMD_TME) && !bounding_box && !clear_mode.enable && hasTextureSource() && texture != nullptr;
    // Each flag is 0 or 1, so the index always falls in 0 to 15.
    projectRoutines[through << 3 | textured << 2 | secondaryColor << 1 | clip](count);
}

VertexProjector::Code VertexProjector::FunctionBuilder::GetCode() const { return &DoProject; }

// Zeroing sw and tw keeps lane 3 of ScreenMapping's scale and translation at zero, as its fields
// describe.
VertexProjector::VertexProjector()
{
    code = builder.GetCode();
    viewport.sw = 0.0f;
    viewport.tw = 0.0f;
}

VertexProjector* VertexProjector::Select()
{
    // Built on first call and shared; code is always DoProject, so every call picks its
    // specialisation afresh from the current state.
    static VertexProjector singleton;
    return &singleton;
}

void VertexProjector::Project(uint64_t count)
{
    // Bounding-box primitives skip the drawing-area refresh but still refresh the lane-replicated
    // state before projecting.
    if (!bounding_box)
        updateDrawArea();
    updateLaneReplicatedState();
    code(count);
}

void VertexProjector::Debug(uint64_t count) const
{
    GE_LOG(7, "%s: %u vertices", "Debug", unsigned(count));
    for (uint64_t i = 0; i < count; ++i) {
        // Entries are looked up through the index list, so line i shows the vertex that index i
        // names, not vertex i.
        const RasterizerVertex& r = rasterizer_vertices[indexed_vertices[i]];
        GE_LOG(7, "#%-5u: P(%8.2f,%8.2f,%8.2f)", unsigned(i), r.x, r.y, r.z);
    }
}

} // namespace lle::ge
