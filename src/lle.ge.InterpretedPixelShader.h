// The per-primitive pixel pipeline: short lists of specialised stage functions, prepared once per primitive from
// the rendering state and run on every pixel (points and lines) or group of four pixels (triangles, rectangles).
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "lle.ge.PixelShaderState.h"
#include "lle.ge.TextureFormat.h"

namespace lle::ge {

// What a preparation reads that a primitive can change without a state word: the images it is drawn on (whose
// generations also follow the screen scale), the texture's presence and alpha range, its type and its tests on
// the vertex bounds.
struct PrimitiveInputs {
    uint32_t frameGeneration, depthGeneration;  // new images start from a fresh preparation
    uint32_t texture;  // 0 without one, else 1 << 16 | alphaMax << 8 | alphaMin
    uint32_t tests;    // the PrimitiveTest bits that hold

    enum PrimitiveTest : uint32_t {
        triangle = 1u << 0,  // the 4-pixel list leaves the depth test of triangles to their rasterizer
        depthRangeCuts = 1u << 1,  // the vertex-bound tests, each only where the state consults it
        fogReaches = 1u << 2,
        vertexAlphaFull = 1u << 3,
    };

    bool operator==(const PrimitiveInputs&) const = default;
};

// A single-pixel stage returns false to reject the pixel; a 4-pixel stage narrows the group's draw mask instead.
using Stage = bool (*)(PixelShaderState&);
using Stage_4 = void (*)(PixelShaderState_4&);
using Stage_8 = void (*)(PixelShaderState_8&);
// The texture function stage of a list that holds nothing else, in the form that hands the fragment colours to its
// pipeline in a register instead of writing them to Cf.
struct Colours_4 {
    __m128i lanes;
};
using ColourStage_4 = Colours_4 (*)(PixelShaderState_4&);
// The drawn groups of a textured block in the order the rasterizer met them: the coordinates and primary colours
// that the texture function stage reads, and the fragment colours it makes of them.
struct TexturedGroups {
    int count;
    __m128i u[16], v[16], primary[16];
    __m128i colours[16];
};
// The colour form of a lone texture function stage over a block's groups.
using TexturedColours_4 = void (*)(TexturedGroups&);
using StageRunner = bool (*)(PixelShaderState&, const Stage*);
// A pipeline that only stores the primary colour, or the colours of a lone texture function stage, keeping the
// stencil bits, and the depth when writeZ: nothing loads, rejects, masks or changes a pixel on the way.
struct PlainStore {
    bool enabled = false;
    uint32_t psm = 0;
    bool writeZ = false;
};

class InterpretedPixelShader {
public:
    InterpretedPixelShader() = default;
    virtual ~InterpretedPixelShader() = default;

    // Appends a stage at slot count (null is ignored). The 4- and 8-pixel lists are always those of pixelShader,
    // whose runners read them directly.
    void AddStage(uint64_t& count, Stage stage);
    static void AddStage(uint64_t& count, Stage_4 stage);
    static void AddStage(uint64_t& count, Stage_8 stage);

    // Prepares the list of a primitive of type prim (Prepare for points and lines, Prepare_4 otherwise), or keeps
    // the one prepared last while nothing it was made from has changed: no state word that the preparation reads
    // has arrived since (DIRTY_PIXEL_STATE), and the primitive brings the same inputs of its own.
    void PrepareFor(uint32_t prim);
    void Prepare();
    void Prepare_4(uint32_t prim);
    void PrepareClearMode_4();
    void Prepare_8(uint32_t prim) {}

    bool Process(PixelShaderState& pixel) const { return stageRunner(pixel, stages); }
    void Process_4(PixelShaderState_4& pixels) const { pipeline_4(pixels); }

    StageRunner stageRunner = nullptr;
    Stage_4 pipeline_4 = nullptr;    // a fused or clear-mode pipeline
    ColourStage_4 colourStage_4 = nullptr;  // what a textured pipeline calls instead of the list
    TexturedColours_4 texturedColours_4 = nullptr;  // the same over a block's groups
    PlainStore plainStore;  // enabled: the triangle rasterizer may store whole blocks itself, without records
    Stage stages[16];                // after the last stage the runner calls: the discard stage
    Stage_4 stages_4[16];            // slot 0: the runner of slots 1 to N
    Stage_8 stages_8[16];            // nothing fills it

private:
    // What a kept list was made from besides the state words; see PrimitiveInputs.
    struct Kept {
        bool valid = false;
        PrimitiveInputs inputs{};
    };
    Kept single, four;  // the single-pixel list, the 4-pixel list and pipeline
};

// The pipelines and the format-bound stages, picked from compile-time tables; null for a format outside 0-3.
Stage_4 selectProcess_4(uint32_t psm, bool loadCd, bool loadZd, bool depthRange, bool keepStencil, bool colorMask,
                        bool writeZ, bool maskedDraw);
// The fused pipeline of a list that holds only a texture function stage: it takes the colours from colourStage_4,
// keeps the stencil, loads no depth and stores through the draw mask only with the depth range.
Stage_4 selectTexturedProcess_4(uint32_t psm, bool loadCd, bool depthRange, bool colorMask, bool writeZ);
Stage_4 selectProcessStagesClearMode_4(uint32_t psm, bool color, bool stencil, bool depth);
Stage selectColorAndDepthLoadStage(uint32_t psm);
Stage selectColorAndDepthStoreStage(uint32_t psm);
// The texture function stage for its six switches (function 0-4); the no-texture instance is
// (false, 3, false, false, false, false). Null for a combination that has no instance.
Stage selectTextureFunctionStage(bool texOn, uint32_t function, bool alphaUsed, bool repeatU, bool repeatV,
                                 bool nearestUnscaled);
Stage_4 selectTextureFunctionStage_4(bool texOn, uint32_t function, bool alphaUsed, bool repeatU, bool repeatV,
                                     bool nearestUnscaled);
// The colour form of the textured 4-pixel instance with those switches, for one group and for a block's groups.
ColourStage_4 selectTextureColour_4(uint32_t function, bool alphaUsed, bool repeatU, bool repeatV,
                                    bool nearestUnscaled);
TexturedColours_4 selectTexturedColours_4(uint32_t function, bool alphaUsed, bool repeatU, bool repeatV,
                                          bool nearestUnscaled);

// Whether the alpha test or blending can be left out of the primitive's stage list because it cannot change what
// is drawn, for the current state, the texture's alpha range and the primitive's vertex alphas. depthWrite,
// dithering and logicalOperation as the preparations see them.
bool canDiscardAlphaTest(bool depthWrite, bool dithering, bool logicalOperation);
bool canDiscardAlphaBlending();
// The smallest vertex alpha of the primitive is 255.
bool isVertexAlphaFull();
// Triangles, strips and fans: the primitives of the triangle rasterizer.
inline bool isTriangle(uint32_t prim) { return prim >= 3 && prim <= 5; }

} // namespace lle::ge
