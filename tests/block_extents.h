// The extent of every live block from LargeBlock. engine_tests is linked with LargeBlock::allocate and
// LargeBlock::release wrapped (the linker's --wrap): each block is recorded with the bytes asked for, so that the
// fake host can check that it touches only bytes inside the block it was handed, however far the allocator rounds
// the block up.
#pragma once

#include <cstddef>
#include <optional>

namespace block_extents {

// The bytes from p to the end of the live block holding p; none when p lies in no live block.
std::optional<size_t> bytesFrom(const void* p);

} // namespace block_extents
