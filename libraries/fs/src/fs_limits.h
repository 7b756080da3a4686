// The resource limits of the file library, in one place, each with the property that changes it.
#pragma once

#include "fs/estream_filters.h"
#include "properties/limits.h"

namespace fs_limits {

// The most decoded bytes an LZW or inflate filter without a declared size may give per compressed byte.
inline constexpr Pal_Limit kFilterMaxRatio = {EStream_FilterMaxRatioKey, EStream_FilterDefaultMaxRatio, 1, 1u << 20};

}  // namespace fs_limits
