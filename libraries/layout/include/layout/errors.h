// Result codes shared by the layout engine's operations.
#pragma once

namespace layout_err {
constexpr long kNoMemory = 1;
constexpr long kBadArgument = 16;
constexpr long kStopped = 51;  // the layout thread was asked to stop
}  // namespace layout_err
