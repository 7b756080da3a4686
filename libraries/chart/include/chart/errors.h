// The error codes of chart capture, shared by every reader of chart elements.
#pragma once

namespace chart_err {
constexpr long kNoMemory = 1;
// A wrong element, a malformed or missing value, a record captured twice or a rule without a path style.
constexpr long kRefused = 8;
constexpr long kNullArgument = 16;
// An element without the attribute rule a reader needs.
constexpr long kNoRule = 19;
}  // namespace chart_err
