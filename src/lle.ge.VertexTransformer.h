// The second vertex stage: model positions through the world, view and projection matrices, normals into world
// and eye space, and texture-coordinate generation, by one routine specialised for the primitive's state.
#pragma once

#include <cstdint>

#include "lle.ge.h"

namespace lle::ge {

class VertexTransformer {
public:
    using Code = void (*)(uint64_t count);

    // Describes one transform routine; GetCode gives the routine, or null for a combination without one.
    struct FunctionBuilder {
        uint8_t through;
        uint8_t normals;
        uint8_t uvScaleOffset;
        TextureMapMode mapMode;
        TextureProjectionMode projectionMode;

        Code GetCode() const;
    };

    static constexpr int routines = 14;

    static VertexTransformer* Select();

    // Transforms the primitive's decoded vertices 0 to count-1.
    void Transform(uint64_t count);

    void InitFunctionBuilder(int index, bool through, bool normals, bool uvScaleOffset, TextureMapMode mapMode,
                             TextureProjectionMode projectionMode);

    // Diagnostic: eye normals and clip positions of the first count entries of the index list.
    void Debug(uint64_t count) const;

    Code code[routines];
    FunctionBuilder builders[routines];

private:
    VertexTransformer();
};

template <bool transform, bool normals, bool uvScaleOffset, TextureMapMode mapMode,
          TextureProjectionMode projectionMode>
void DoTransform(uint64_t count);

// One environment-map texture coordinate of a vertex from the light's direction and the eye normal N.
float getEnvironmentMapCoord(uint64_t vertex, uint64_t light, const float (&N)[4]);

} // namespace lle::ge
