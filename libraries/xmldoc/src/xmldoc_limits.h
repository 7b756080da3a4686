// The resource limits of the XML agent's parse and build, in one place.
#pragma once

#include <cstdint>

namespace xmldoc_limits {

// The deepest element nesting the DOM takes. The document model and the layout follow the nesting of what
// is built from it, so deeper documents are refused; real XML documents nest a few dozen levels.
constexpr uint32_t kMaxDepth = 4096;

}  // namespace xmldoc_limits
