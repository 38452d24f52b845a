// The rendering state in decoded form: what the state commands set, as the vertex and pixel stages read it.
// The command handler (lle.ge.Core.Commands.cpp) writes these records; the stages read them as they stand.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lle::ge {

// The frame-buffer pixel formats share their numbers with the first four texture formats, which define them.
enum Fpf : uint32_t;

// Comparisons and operations, numbered as the GE encodes them in its command words.
enum Ztest : uint32_t {  // fragment depth against stored depth
    ZTST_NEVER, ZTST_ALWAYS, ZTST_EQUAL, ZTST_NOTEQUAL, ZTST_LESS, ZTST_LEQUAL, ZTST_GREATER, ZTST_GEQUAL
};
enum Atest : uint32_t {  // fragment alpha against the reference, both masked
    ATST_NEVER, ATST_ALWAYS, ATST_EQUAL, ATST_NOTEQUAL, ATST_LESS, ATST_LEQUAL, ATST_GREATER, ATST_GEQUAL
};
enum Stest : uint32_t {  // reference against stored stencil, both masked
    STST_NEVER, STST_ALWAYS, STST_EQUAL, STST_NOTEQUAL, STST_LESS, STST_LEQUAL, STST_GREATER, STST_GEQUAL
};
enum Ctest : uint32_t { CTST_NEVER, CTST_ALWAYS, CTST_EQUAL, CTST_NOTEQUAL };
enum StencilOperation : uint32_t {  // 6 and 7 keep the stencil as well
    SOP_KEEP, SOP_ZERO, SOP_REPLACE, SOP_INVERT, SOP_INCREMENT, SOP_DECREMENT
};
enum Blend : uint32_t { BLEND_ADD, BLEND_SUBTRACT, BLEND_REVERSE_SUBTRACT, BLEND_MIN, BLEND_MAX, BLEND_ABS };
enum BlendS : uint32_t {  // 11-15 act as FIX
    BLENDS_DST_COLOR, BLENDS_ONE_MINUS_DST_COLOR, BLENDS_SRC_ALPHA, BLENDS_ONE_MINUS_SRC_ALPHA,
    BLENDS_DST_ALPHA, BLENDS_ONE_MINUS_DST_ALPHA, BLENDS_DOUBLE_SRC_ALPHA, BLENDS_ONE_MINUS_DOUBLE_SRC_ALPHA,
    BLENDS_DOUBLE_DST_ALPHA, BLENDS_ONE_MINUS_DOUBLE_DST_ALPHA, BLENDS_FIX
};
enum BlendD : uint32_t {  // 11-15 act as FIX
    BLENDD_SRC_COLOR, BLENDD_ONE_MINUS_SRC_COLOR, BLENDD_SRC_ALPHA, BLENDD_ONE_MINUS_SRC_ALPHA,
    BLENDD_DST_ALPHA, BLENDD_ONE_MINUS_DST_ALPHA, BLENDD_DOUBLE_SRC_ALPHA, BLENDD_ONE_MINUS_DOUBLE_SRC_ALPHA,
    BLENDD_DOUBLE_DST_ALPHA, BLENDD_ONE_MINUS_DOUBLE_DST_ALPHA, BLENDD_FIX
};
enum Lop : uint32_t {  // taken from the last LOP word; no record holds it
    LOP_CLEAR, LOP_AND, LOP_AND_REVERSE, LOP_COPY, LOP_AND_INVERTED, LOP_NOOP, LOP_XOR, LOP_OR,
    LOP_NOR, LOP_EQUIV, LOP_INVERTED, LOP_OR_REVERSE, LOP_COPY_INVERTED, LOP_OR_INVERTED, LOP_NAND, LOP_SET
};
enum TextureFunction : uint32_t {  // 5-7 act as ADD
    TFUNC_MODULATE, TFUNC_DECAL, TFUNC_BLEND, TFUNC_REPLACE, TFUNC_ADD
};
enum TextureMapMode : uint32_t {  // 3 acts as UV
    TMAP_UV, TMAP_TEXTURE_MATRIX, TMAP_ENVIRONMENT_MAP
};
enum TextureProjectionMode : uint32_t {
    TMAP_PROJECTION_POSITION, TMAP_PROJECTION_UV, TMAP_PROJECTION_NORMALIZED_NORMAL, TMAP_PROJECTION_NORMAL
};
// The light components, bits 0-1 of LTYPEi.
enum : uint32_t { LCOMP_ONLY_DIFFUSE, LCOMP_DIFFUSE_SPECULAR, LCOMP_POWERED_DIFFUSE_SPECULAR };

// VTYPE, field by field (the vertex decoder reads tm, every other stage through_mode).
struct VertexType {
    uint8_t tt;  // texture coordinates: 0 none, 1 8-bit, 2 16-bit, 3 float
    uint8_t ct;  // colour: 0 none, 4 5-6-5, 5 5-5-5-1, 6 4-4-4-4, 7 8-8-8-8 (1-3 as none)
    uint8_t nt;  // normal
    uint8_t vt;  // position
    uint8_t wt;  // skinning weights
    uint8_t it;  // index list: 0 none, 1 8-bit, 2 16-bit
    uint8_t wc;  // weight count minus 1
    uint8_t mc;  // morph-target count minus 1
    uint8_t tm;  // through mode

    static constexpr VertexType fromWord(uint32_t w)
    {
        return {uint8_t(w & 3),       uint8_t(w >> 2 & 7),  uint8_t(w >> 5 & 3),
                uint8_t(w >> 7 & 3),  uint8_t(w >> 9 & 3),  uint8_t(w >> 11 & 3),
                uint8_t(w >> 14 & 7), uint8_t(w >> 18 & 7), uint8_t(w >> 23 & 1)};
    }
    bool operator==(const VertexType&) const = default;
};

// Inclusive corners in unscaled pixels.
struct Area {
    int32_t x0, y0, x1, y1;
};

// Scale and translation, each one vector; the projector zeroes the fourth lanes.
struct Viewport {
    alignas(16) float sx;
    float sy, sz, sw;
    alignas(16) float tx;
    float ty, tz, tw;
};

struct Screen {
    uint32_t offsetX, offsetY;  // 1/16 pixel
};

struct UvMapping {
    float su, sv, tu, tv;
    uint8_t uvScaleOffset;  // written by the transformer
};

struct TextureMap {
    TextureMapMode mapMode;
    TextureProjectionMode projectionMode;
};

struct TextureFunctionState {
    TextureFunction function;
    uint8_t colorDoubled;
    uint8_t alphaIsUsed;
};

struct FrameBufferState {
    Fpf psm;
};

struct ClearMode {
    uint8_t enable, color, stencil, depth;
};

struct ColorTest {
    uint8_t enable;
    Ctest function;
    uint32_t ref;   // 8-8-8 colour
    uint32_t mask;
};

struct AlphaTest {
    uint8_t enable;
    Atest function;
    uint32_t ref;   // in bits 24-31, where the pixel stages keep alpha
    uint32_t mask;  // in bits 24-31
};

struct StencilTest {
    uint8_t enable;
    Stest function;
    uint32_t ref;   // in bits 24-31, where the pixel stages keep the stencil
    uint32_t mask;  // in bits 24-31
    StencilOperation sfail, zfail, zpass;
};

struct DepthTest {
    uint8_t enable;
    Ztest function;
};

struct DepthRange {
    uint16_t min, max;
    uint16_t span;  // max - min, written by the projector
};

struct AlphaBlending {
    uint8_t enable;
    Blend equation;
    BlendS blendS;
    BlendD blendD;
    uint32_t fixa, fixb;
};

struct Fog {
    uint8_t enable;
    float end;
    float scale;
    uint32_t color;
};

struct Masking {
    uint8_t depthMask;   // 1: depth is not written
    uint32_t pixelMask;  // a set bit keeps that bit of the frame-buffer pixel (8-8-8-8 order)
};

// One light. Vectors hold x, y, z (or R, G, B) and a fourth lane that only the reset writes.
struct alignas(16) LightState {
    float position[4];
    float eyePosition[4];   // written by the light transform
    float eyeRotation[4];   // written by the light transform
    float direction[4];
    float eyeDirection[4];  // written by the light transform
    float attenuation[4];   // constant, linear, quadratic
    float ambientColor[4];
    float diffuseColor[4];
    float specularColor[4];
    float spotExponent;
    float spotCutoff;
    uint32_t kind;  // LCOMP_*
    uint32_t type;  // 0 directional, 1 point, 2 spot
    uint8_t enable;
    uint8_t transformed;  // the eye-space fields are current
};

struct Lighting {
    alignas(16) float materialEmissive[4];
    float materialAmbient[3];
    float materialAmbientAlpha;  // the fourth lane of materialAmbient
    float materialDiffuse[4];
    float materialSpecular[4];
    float ambient[3];
    float ambientAlpha;  // the fourth lane of ambient
    float specularPower;
    float normalReverse;  // 1.0 or -1.0
    uint32_t lightMode;      // 1: separate specular colour
    uint32_t materialFlags;  // ambient, diffuse, specular taken from the vertex colour
    LightState lights[4];
    uint8_t enable;
};
static_assert(offsetof(Viewport, tx) == 16 && sizeof(Viewport) == 32);
static_assert(offsetof(Lighting, materialAmbientAlpha) == offsetof(Lighting, materialAmbient) + 12);
static_assert(offsetof(Lighting, ambient) % 16 == 0 && offsetof(Lighting, ambientAlpha) == offsetof(Lighting, ambient) + 12);
static_assert(offsetof(Lighting, lights) % 16 == 0 && sizeof(LightState) % 16 == 0);

extern VertexType vertex_type;
extern uint8_t through_mode;
extern Lighting lighting;
extern Viewport viewport;
extern Screen screen;
extern Area region_area;
extern Area scissor_area;
extern TextureMap texture_map;
extern TextureFunctionState texture_function;
extern UvMapping uv_mapping;
extern FrameBufferState frame_buffer;
extern ClearMode clear_mode;
extern ColorTest color_test;
extern AlphaTest alpha_test;
extern StencilTest stencil_test;
extern DepthTest depth_test;
extern DepthRange depth_range;
extern AlphaBlending alpha_blending;
extern Fog fog;
extern Masking masking;
extern uint8_t patch;         // 1 while a BEZIER or SPLINE command is drawn
extern uint8_t bounding_box;  // 1 while a BBOX command is tested

// Sets vertex_type and through_mode from a VTYPE word. The decoder reads the word itself: whatever sets the word
// sets these from it, so that no stage draws with another vertex type than the decoder.
void setVertexType(uint32_t word);

} // namespace lle::ge
