// The pixels a run of an input may draw and load. Lists that call themselves could otherwise draw hundreds of
// screen-sized textured rectangles, or reload the enlarged images hundreds of times, at a large scale: slow under
// the sanitizers without being wrong. The driver counts what each primitive handed to the renderer may cover and
// what each load of a buffer image fills, and stops a run once either reaches its bound, so that an input that
// times out hangs.
#pragma once

#include <cstdint>

namespace pixelBudget {

// Pixels the primitives of a run may cover: a 480 x 272 screen at scale 5, or a 512 x 512 one at scale 4.
constexpr uint64_t drawnBound = uint64_t(1) << 22;
// Image pixels a run may load: some forty loads of a 512 x 280 image at scale 5. An enlarged pixel loads some
// twenty times faster than a textured one is drawn.
constexpr uint64_t loadedBound = uint64_t(1) << 27;

// Starts a run's counts at zero.
void start();
// Whether the run so far may have drawn or loaded up to a bound.
bool spent();

} // namespace pixelBudget
