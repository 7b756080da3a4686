// Helpers of the outline tests: a path's elements read back, owners of paths and extra-path lists, and an
// outline built in one call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vml/escher_path.h"
#include "wasp/path.h"

namespace escher_test {

// One element: its tag (Wasp_Path_Move, Line, Cubic, Close, Gap) and points.
struct Element {
  int32_t tag;
  std::vector<Wasp_Point> points;
  bool operator==(const Element &o) const {
    if (tag != o.tag || points.size() != o.points.size()) return false;
    for (size_t i = 0; i < points.size(); ++i)
      if (points[i].x != o.points[i].x || points[i].y != o.points[i].y) return false;
    return true;
  }
};

inline std::vector<Element> elementsOf(const Wasp_Path *path) {
  std::vector<Element> out;
  const int32_t *w = Wasp_Path_getInternalData(path);
  const int32_t *end = w + Wasp_Path_getInternalDataSize(path);
  while (w < end) {
    Element e{w[0] & 15, {}};
    int32_t n = w[0] & 3;
    for (int32_t i = 0; i < n; ++i) e.points.push_back({w[1 + 2 * i], w[2 + 2 * i]});
    out.push_back(e);
    w += 1 + 2 * n;
  }
  return out;
}

inline std::string describe(const std::vector<Element> &elements) {
  std::string s;
  for (const Element &e : elements) {
    const char *name = e.tag == Wasp_Path_Move    ? "M"
                       : e.tag == Wasp_Path_Line  ? "L"
                       : e.tag == Wasp_Path_Cubic ? "B"
                       : e.tag == Wasp_Path_Close ? "Z"
                       : e.tag == Wasp_Path_Gap   ? "G"
                                                  : "?";
    s += name;
    for (const Wasp_Point &p : e.points) s += " " + std::to_string(p.x) + "," + std::to_string(p.y);
    s += "; ";
  }
  return s;
}

// Every point of the elements, in order.
inline std::vector<Wasp_Point> pointsOf(const std::vector<Element> &elements) {
  std::vector<Wasp_Point> out;
  for (const Element &e : elements) out.insert(out.end(), e.points.begin(), e.points.end());
  return out;
}

struct PathPtr {
  Wasp_Path *path = nullptr;
  PathPtr() { EXPECT_EQ(Wasp_Path_create(&path, Wasp_Path_DefaultResolution), 0); }
  ~PathPtr() { Wasp_Path_destroy(path); }
  PathPtr(const PathPtr &) = delete;
  PathPtr &operator=(const PathPtr &) = delete;
  Wasp_Path *get() const { return path; }
};

// The extra paths of a list in creation order (the list holds them newest first).
inline std::vector<const Escher_ExtraPath *> inCreationOrder(const Escher_ExtraPath *list) {
  std::vector<const Escher_ExtraPath *> out;
  for (; list != nullptr; list = list->next) out.insert(out.begin(), list);
  return out;
}

// An outline with its extra paths, owned.
struct Outline {
  PathPtr path;
  Escher_ExtraPath *extras = nullptr;
  long result = -1;
  ~Outline() { Escher_destroyExtraPaths(extras); }
  std::vector<Element> elements() const { return elementsOf(path.get()); }
};

inline void build(Outline *o, uint32_t type, int32_t width, int32_t height, Escher_GetAdjustFn getter = nullptr,
                  void *context = nullptr, int32_t unit = 65536) {
  o->result = Escher_makePath(nullptr, type, width, height, getter, context, unit, o->path.get(), &o->extras);
}

// A getter over a table of adjusts: index i answers values[i] when it is set, else the default; it counts
// its calls and keeps the defaults it was given.
struct Adjusts {
  static constexpr int kCount = 8;
  double values[kCount];
  bool set[kCount] = {};
  int calls = 0;
  std::vector<std::pair<int32_t, double>> asked;
  void put(int32_t i, double v) {
    values[i] = v;
    set[i] = true;
  }
  static double get(void *context, int32_t index, double defaultValue) {
    auto *a = static_cast<Adjusts *>(context);
    ++a->calls;
    a->asked.push_back({index, defaultValue});
    return index >= 0 && index < kCount && a->set[index] ? a->values[index] : defaultValue;
  }
};

}  // namespace escher_test
