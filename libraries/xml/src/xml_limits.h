// The resource limits of the XML library, in one place.
#pragma once

#include <cstdint>

namespace xml_limits {

// The deepest element nesting any of the library's parsers follows. Every open element costs memory, and
// the trees built here are read by code that follows their nesting, so a document of nothing but start
// tags is refused instead of being followed without bound; real parts nest a few dozen levels.
constexpr uint32_t kMaxDepth = 4096;

}  // namespace xml_limits
