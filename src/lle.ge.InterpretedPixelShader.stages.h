// The stage families of the pixel shader as the preparations pick them: each family is one template whose
// instances sit in a compile-time table, and each selector turns the per-primitive switches into the entry
// (null for a combination without an instance, which AddStage then leaves out).
#pragma once

#include <cstdint>

#include "lle.ge.InterpretedPixelShader.h"

namespace lle::ge {

// Runners: call stages 0 to n - 1 (single pixel, the discard stage at n on a rejection) or slots 1 to n of
// pixelShader.stages_4. Null for n above 15.
StageRunner selectProcessStages(uint64_t n);
Stage_4 selectProcessStages_4(uint64_t n);

// Colour doubling and the secondary colour; (false, false) has no instance.
Stage selectColorStage(bool colorDoubled, bool secondaryLight);
Stage_4 selectColorStage_4(bool colorDoubled, bool secondaryLight);
bool FogStage(PixelShaderState& pixel);
void FogStage_4(PixelShaderState_4& pixels);
bool DitheringStage(PixelShaderState& pixel);
void DitheringStage_4(PixelShaderState_4& pixels);

// Depth range, write masks and the rejected pixel's exit (single pixel only: the fused pipelines do these).
bool DepthRangeStage(PixelShaderState& pixel);
Stage selectMaskingStage(bool clearMode, bool clearColor, bool clearStencil, bool keepStencil, bool writeDepth);
Stage selectDiscardStage(uint32_t psm);

// Tests, by their GE function number; the depth test's stencil variant hands depth failures to the stencil.
Stage selectAlphaTestStage(uint32_t function);
Stage_4 selectAlphaTestStage_4(uint32_t function);
Stage selectColorTestStage(uint32_t function);
Stage_4 selectColorTestStage_4(uint32_t function);
Stage selectDepthTestStage(uint32_t function, bool stencil);
Stage_4 selectDepthTestStage_4(uint32_t function, bool stencil);
bool DepthTestZpassStage(PixelShaderState& pixel);

// The stencil test and, for four pixels, the three stencil operations by StencilOperation.
Stage selectStencilTestStage(uint32_t function);
Stage_4 selectStencilTestStage_4(uint32_t function);
Stage_4 selectStencilOperationSFail_4(uint32_t operation);
Stage_4 selectStencilOperationZFail_4(uint32_t operation);
Stage_4 selectStencilOperationZPass_4(uint32_t operation);

// Blending. The single-pixel form picks the factors at run time in the three blend functions (source, destination
// colour in, blended colour out); the 4-pixel form has an instance per equation and factor pair (factors 0-10;
// equations 3-5 only with factors 0, 0).
bool blendAdd23(PixelShaderState& pixel);
uint32_t blendAdd(uint32_t source, uint32_t destination);
uint32_t blendSubstract(uint32_t source, uint32_t destination);
uint32_t blendReverseSubstract(uint32_t source, uint32_t destination);
Stage selectAlphaBlendingStage(uint32_t equation);
Stage_4 selectAlphaBlendingStage_4(uint32_t equation, uint32_t blendS, uint32_t blendD);

// The logical operation of the fragment with the destination; copy (3) has no instance.
Stage selectLogicalOperationStage(uint32_t lop);
Stage_4 selectLogicalOperationStage_4(uint32_t lop, bool stencil);

} // namespace lle::ge
