/*
 * Light positions, and spot directions, are moved into eye space with the view rows and cached per
 * light under its transformed flag. InvalidateLights clears every flag, and the next
 * DoTransformLight or DoTransformLights call recomputes only the lights still unflagged.
 */
#include "lle.ge.Light.h"

#include <cmath>

#include "lle.ge.VertexArrays.h"
#include "lle.ge.h"

namespace lle::ge {

namespace {

// The view rotation (rows 0-2 without the translation column) times v.
float rotated(int row, const float* v)
{
    const float* r = view_rows[row];
    return (r[0] * v[0] + r[1] * v[1]) + r[2] * v[2];
}

void transform(LightState& light)
{
    for (int r = 0; r < 3; ++r) {
        // eyeRotation keeps the position rotated but not translated; eyePosition adds the
        // translation column.
        light.eyeRotation[r] = rotated(r, light.position);
        light.eyePosition[r] = light.eyeRotation[r] + view_rows[r][3];
    }
    if (light.type > 1) {  // spot
        float direction[3];
        for (int r = 0; r < 3; ++r)
            direction[r] = rotated(r, light.direction);
        // Normalised to unit length after rotation.
        const float s =
            1.0f / std::sqrt((direction[0] * direction[0] + direction[1] * direction[1]) + direction[2] * direction[2]);
        for (int r = 0; r < 3; ++r)
            light.eyeDirection[r] = direction[r] * s;
    }
    light.transformed = 1;
}

} // namespace

void Light::DoTransformLight(uint64_t light)
{
    // Only the low two bits select the record, so 5 picks light 1.
    LightState& record = lighting.lights[light & 3];
    if (!record.transformed)
        transform(record);
}

void Light::DoTransformLights()
{
    for (LightState& light : lighting.lights)
        if (light.enable && !light.transformed)
            transform(light);
}

void Light::InvalidateLights()
{
    for (LightState& light : lighting.lights)
        light.transformed = 0;
}

} // namespace lle::ge
