// The pixels a run of an input may draw. Lists that call themselves could otherwise draw hundreds of screen-sized
// textured rectangles at a large scale, slow under the sanitizers without being wrong: the driver counts what each
// primitive handed to the renderer may cover and stops a run once that reaches a bound, so that an input that
// times out hangs.
#pragma once

#include <cstdint>

namespace pixelBudget {

// Pixels per run.
constexpr uint64_t bound = uint64_t(1) << 22;

// Starts a run's count at zero.
void start();
// Whether the primitives of the run so far may have drawn the bound.
bool spent();

} // namespace pixelBudget
