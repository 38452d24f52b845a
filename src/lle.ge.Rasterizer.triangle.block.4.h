// The instances of the triangle block rasterizer, one table of 28 per colour family (constant or interpolated
// primary and secondary colour), each built in its own translation unit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "lle.ge.Rasterizer.h"

namespace lle::ge {

using TriangleBlock = void (Rasterizer::*)(uint64_t, uint64_t, uint64_t, uint32_t);

// The instances of one colour and depth family, indexed by (useFog, textured, Ztest 1-7):
// (useFog * 2 + textured) * 7 + Ztest - 1.
inline constexpr size_t triangleBlockDepthFunctions = 7;
using TriangleBlockTable = std::array<TriangleBlock, 4 * triangleBlockDepthFunctions>;

constexpr size_t triangleBlockIndex(bool useFog, bool textured, Ztest ztest)
{
    return (size_t(useFog) * 2 + size_t(textured)) * triangleBlockDepthFunctions + size_t(ztest) - 1;
}

template <bool sameCp, bool sameCs, bool sameZ>
const TriangleBlockTable& triangleBlockTable();

// Each family is built in its own translation unit (lle.ge.Rasterizer.triangle.block.4.<colours>.<depth>.cpp).
extern template const TriangleBlockTable& triangleBlockTable<false, false, false>();
extern template const TriangleBlockTable& triangleBlockTable<false, false, true>();
extern template const TriangleBlockTable& triangleBlockTable<false, true, false>();
extern template const TriangleBlockTable& triangleBlockTable<false, true, true>();
extern template const TriangleBlockTable& triangleBlockTable<true, false, false>();
extern template const TriangleBlockTable& triangleBlockTable<true, false, true>();
extern template const TriangleBlockTable& triangleBlockTable<true, true, false>();
extern template const TriangleBlockTable& triangleBlockTable<true, true, true>();

// The table of a family by its switches.
const TriangleBlockTable& triangleBlockFamily(bool sameCp, bool sameCs, bool sameZ);

} // namespace lle::ge
