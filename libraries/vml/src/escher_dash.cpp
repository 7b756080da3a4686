// Office Art line dashes: patterns by dash style and the dashing of a path.
#include "vml/escher_dash.h"

#include <cstdint>
#include <limits>

#include "pal/error.h"
#include "pal/mem.h"
#include "wasp/path.h"
#include "wasp/stroke.h"
#include "wasp/transform.h"

namespace {

// The shortest dash a round or square cap leaves.
constexpr int64_t kShortestCappedDash = 65;

// Each style's lengths in widths, 0 ending a row.
constexpr int32_t kStyles[][Escher_DashPattern_MaxLengths + 1] = {
    {1, 1},              // 2
    {3, 1, 1, 1},        // 3
    {3, 1, 1, 1, 1, 1},  // 4
    {1, 3},              // 5
    {4, 3},              // 6
    {8, 3},              // 7
    {4, 3, 1, 3},        // 8
    {8, 3, 1, 3},        // 9
    {8, 3, 1, 3, 1, 3},  // 10
};
// Any style outside 2 to 10 falls back to this: a dash of three widths, a gap of one. The closing
// 0 ends it as it ends the table's rows.
constexpr int32_t kDefault[] = {3, 1, 0};
constexpr int32_t kFirstStyle = 2;
constexpr int32_t kLastStyle = 10;

// The lower bound is one above the smallest int32_t, so a result can be negated without overflow.
int32_t saturate(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min() + 1) return std::numeric_limits<int32_t>::min() + 1;
  return int32_t(v);
}

}  // namespace

int32_t *Escher_makeDashPattern(int32_t dashStyle, int32_t capStyle, int32_t width) {
  const int32_t *row =
      dashStyle >= kFirstStyle && dashStyle <= kLastStyle ? kStyles[dashStyle - kFirstStyle] : kDefault;
  // Lengths come in dash and gap pairs, so n must be even: the loop below reads row[i + 1] and
  // steps by two.
  int32_t n = 0;
  while (n < Escher_DashPattern_MaxLengths && row[n] != 0) ++n;
  // The extra element holds the terminator. The caller owns the array and releases it with
  // Pal_Mem_free.
  auto *pattern = static_cast<int32_t *>(Pal_Mem_malloc(sizeof(int32_t) * size_t(n + 1)));
  if (pattern == nullptr) return nullptr;
  bool capped = capStyle == Escher_LineCap_Round || capStyle == Escher_LineCap_Square;
  for (int32_t i = 0; i < n; i += 2) {
    int64_t dash = int64_t(row[i]) * width, gap = int64_t(row[i + 1]) * width;
    if (capped) {
      // The dash gives up one width for its caps and the gap takes what the dash lost, so the
      // period stays the same. At width 100, style 6 turns from 400 and 300 into 300 and 400;
      // style 2 would reach a dash of 0, so it gets 65 and a gap of 135.
      int64_t shorter = dash - width < kShortestCappedDash + 1 ? kShortestCappedDash : dash - width;
      gap += dash - shorter;
      dash = shorter;
    }
    pattern[i] = saturate(dash);
    pattern[i + 1] = saturate(gap);
  }
  // No count travels with the pattern, so this -1 is what marks its end.
  pattern[n] = -1;
  return pattern;
}

long Escher_dashPath(WenaxContext *ctx, const Wasp_Path *path, int32_t dashStyle, int32_t capStyle, int32_t width,
                     Wasp_Path **dashed) {
  // The output is cleared before the path is checked, so a failure from there on leaves null in
  // it.
  if (dashed == nullptr) return pal_err::kBadArgument;
  *dashed = nullptr;
  if (path == nullptr) return pal_err::kBadArgument;
  int32_t *pattern = Escher_makeDashPattern(dashStyle, capStyle, width);
  if (pattern == nullptr) return pal_err::kNoMemory;
  Wasp_Path *destination = nullptr;
  long err = Wasp_Path_create(&destination, Wasp_Path_DefaultResolution);
  if (err == 0) {
    Wasp_Transform identity;
    Wasp_Transform_setId(&identity);
    err = Wasp_Path_dash(ctx, path, destination, &identity, pattern, 0x10000);
  }
  // The pattern is needed only during the dashing, so it is freed before the error test, for
  // success and failure alike.
  Pal_Mem_free(pattern);
  if (err != 0) {
    Wasp_Path_destroy(destination);
    return err;
  }
  *dashed = destination;
  return 0;
}
