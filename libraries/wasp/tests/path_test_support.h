// Helpers of the path tests: building paths from short scripts and recording the walk's handler calls.
#pragma once

#include "wasp/path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wasp_test {

// Gives the path tests owned paths, a script notation for building them and two ways of reading
// them back. build() turns El scripts into builder calls, elementsOf() decodes the stored words of
// an uncompressed path, and walk() runs the library's element walk with recording handlers, which
// works for compressed paths as well. PathPtr destroys its path through the library, so only paths
// that the library allocated belong in one.
struct PathDeleter {
  void operator()(Wasp_Path *p) const { Wasp_Path_destroy(p); }
};
using PathPtr = std::unique_ptr<Wasp_Path, PathDeleter>;

// Uses EXPECT rather than ASSERT because ASSERT can only return from a void function.
inline PathPtr newPath(int32_t resolution = Wasp_Path_DefaultResolution) {
  Wasp_Path *p = nullptr;
  EXPECT_EQ(Wasp_Path_create(&p, resolution), 0);
  return PathPtr(p);
}

// One element as a test writes it: the tag and its points.
struct El {
  int32_t tag;
  std::vector<int32_t> pts;
};

// The point lists must be long enough for their tags: two values for a move, line or gap, four for
// a quadratic, six for a cubic. The indexing does not check this.
inline PathPtr build(const std::vector<El> &elements) {
  PathPtr p = newPath();
  for (const El &e : elements) {
    const std::vector<int32_t> &v = e.pts;
    long err = 0;
    switch (e.tag) {
      case Wasp_Path_Move:
        err = Wasp_Path_moveTo(p.get(), v[0], v[1]);
        break;
      case Wasp_Path_Line:
        err = Wasp_Path_lineTo(p.get(), v[0], v[1]);
        break;
      case Wasp_Path_Gap:
        err = Wasp_Path_gapTo(p.get(), v[0], v[1]);
        break;
      case Wasp_Path_Quadratic:
        err = Wasp_Path_quadraticTo(p.get(), v[0], v[1], v[2], v[3]);
        break;
      case Wasp_Path_Cubic:
        err = Wasp_Path_bezierTo(p.get(), v[0], v[1], v[2], v[3], v[4], v[5]);
        break;
      case Wasp_Path_Close:
        err = Wasp_Path_close(p.get());
        break;
      default:
        ADD_FAILURE() << "tag " << e.tag;
    }
    EXPECT_EQ(err, 0);
  }
  return p;
}

// The elements of an uncompressed path (tags reduced to their low four bits).
inline std::vector<El> elementsOf(const Wasp_Path *p) {
  std::vector<El> out;
  for (const int32_t *w = p->buffer; w < p->end;) {
    // The low two bits of a tag are its number of points: a line, 5, has one and takes 3 words, a
    // quadratic, 6, has two and takes 5.
    int32_t n = w[0] & 3;
    out.push_back({w[0] & 15, std::vector<int32_t>(w + 1, w + 1 + 2 * n)});
    w += 1 + 2 * n;
  }
  return out;
}

inline bool operator==(const El &a, const El &b) { return a.tag == b.tag && a.pts == b.pts; }

// Lets a failed comparison print the elements readably.
inline std::ostream &operator<<(std::ostream &os, const El &e) {
  os << "{" << e.tag;
  for (int32_t v : e.pts) os << "," << v;
  return os << "}";
}

// One handler call of a walk.
struct Call {
  int slot;
  std::vector<int32_t> points;
  // Optional, so that a null pointer from the walk stays distinct from the point (0, 0).
  std::optional<std::pair<int32_t, int32_t>> previous, start, before;  // before: the words points - 3

  bool operator==(const Call &o) const {
    return slot == o.slot && points == o.points && previous == o.previous && start == o.start && before == o.before;
  }
};

inline std::ostream &operator<<(std::ostream &os, const Call &c) {
  os << "slot " << c.slot << " (";
  for (int32_t v : c.points) os << v << " ";
  os << ")";
  if (c.previous) os << " prev " << c.previous->first << "," << c.previous->second;
  if (c.start) os << " start " << c.start->first << "," << c.start->second;
  if (c.before) os << " before " << c.before->first << "," << c.before->second;
  return os;
}

// Handlers are not told their slot, so it is compiled in as the template argument. The points are
// copied out because the record outlives the call.
template <int Slot>
long recordCall(const int32_t *points, void *user, const int32_t *previous, const int32_t *start) {
  auto *calls = static_cast<std::vector<Call> *>(user);
  Call c;
  c.slot = Slot;
  int n = Slot == 0 ? 0 : (Slot & 3);
  if (points != nullptr) c.points.assign(points, points + 2 * n);
  if (previous != nullptr) c.previous = std::make_pair(previous[0], previous[1]);
  if (start != nullptr) c.start = std::make_pair(start[0], start[1]);
  // Segments read their start three words before their points.
  if (points != nullptr && Slot != Wasp_Path_Move && n > 0) c.before = std::make_pair(points[-3], points[-2]);
  calls->push_back(c);
  return 0;
}

// Slots without an element kind go to the library's bad-tag handler, so a stray tag fails the walk
// instead of being recorded.
inline const Wasp_Path_ElementFns &recordingFns() {
  static const Wasp_Path_ElementFns fns = {
      {recordCall<0>, recordCall<1>, Wasp_Path_processElementsBadTag, Wasp_Path_processElementsBadTag, recordCall<4>,
       recordCall<5>, recordCall<6>, recordCall<7>, Wasp_Path_processElementsBadTag, recordCall<9>,
       Wasp_Path_processElementsBadTag, Wasp_Path_processElementsBadTag, Wasp_Path_processElementsBadTag,
       Wasp_Path_processElementsBadTag, Wasp_Path_processElementsBadTag, Wasp_Path_processElementsBadTag}};
  return fns;
}

inline std::vector<Call> walk(const Wasp_Path *p) {
  std::vector<Call> calls;
  EXPECT_EQ(Wasp_Path_processElements(p, &recordingFns(), &calls), 0);
  return calls;
}

}  // namespace wasp_test
