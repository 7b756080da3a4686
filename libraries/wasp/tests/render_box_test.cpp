// The device box of a path figure: fills under their transform and the device scale, strokes with their
// outline, hairlines at least a pixel wide, and the errors.
#include "path_test_support.h"
#include "wasp/errors.h"
#include "wasp/scan.h"
#include "wasp/transform.h"

#include <gtest/gtest.h>

namespace {

using namespace wasp_test;

// Builds small paths, wraps them in a figure and compares the box from Wasp_Path_getRenderBox with
// coordinates worked out by hand. A square serves for the fills, and a horizontal line for the
// strokes, where the outline's reach beside the line is easy to read off. The error test breaks
// one input after another on the same figure.
constexpr int32_t M = Wasp_Path_Move, L = Wasp_Path_Line, Z = Wasp_Path_Close;

TEST(WaspRenderBox, FillsAndStrokes) {
  const std::vector<El> square = {{M, {0, 0}}, {L, {100, 0}}, {L, {100, 100}}, {L, {0, 100}}, {Z, {}}};
  const std::vector<El> line = {{M, {0, 0}}, {L, {100, 0}}};
  // Transform factors are 16.16 fixed point, so 0x20000 is 2. The offsets in the next one are
  // whole units: 1000 and -50 move the square's corner to exactly that point.
  const Wasp_Transform twice = {0x20000, 0, 0, 0x20000, 0, 0};
  const Wasp_Transform moved = {0x10000, 0, 0, 0x10000, 1000, -50};
  // Butt caps add nothing beyond the ends, so the stroked line keeps its x range of 0 to 100 and
  // grows by 20 / 2 = 10 on either side.
  Wasp_StrokeStyle butt20 = {Wasp_StrokeStyle_makeFlags(Wasp_Join_Bevel, Wasp_Cap_Butt, Wasp_Cap_Butt), 20, 0, 0, 0,
                             nullptr};
  Wasp_StrokeStyle hairline = butt20;
  // With a width of 0 the extent comes from the flag alone: 128 units on either side, 256 in
  // total.
  hairline.flags |= Wasp_StrokeStyle_Hairline;
  hairline.width = 0;
  struct Case {
    const char *name;
    std::vector<El> path;
    const Wasp_Transform *transform;
    int32_t stroke;
    Wasp_StrokeStyle style;
    int32_t resolution;  // of the screen; 256 maps one path unit onto one device unit
    BoundingBox want;
  };
  const Case cases[] = {
      {"a fill at one unit per unit", square, nullptr, 0, {}, 256, {0, 0, 100, 100}},
      {"a fill on a screen of twice the resolution", square, nullptr, 0, {}, 512, {0, 0, 200, 200}},
      {"a fill under a transform", square, &twice, 0, {}, 256, {0, 0, 200, 200}},
      {"a moved fill", square, &moved, 0, {}, 256, {1000, -50, 1100, 50}},
      {"a stroke reaches half its width beside the line", line, nullptr, 1, butt20, 256, {0, -10, 100, 10}},
      {"a stroke under a transform scales its width", line, &twice, 1, butt20, 256, {0, -20, 200, 20}},
      {"a hairline is a pixel wide", line, nullptr, 1, hairline, 256, {0, -128, 100, 128}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PathPtr p = build(c.path);
    Wasp_FigurePath f = {p.get(), 3, c.transform, c.stroke, c.style, 0, 0};
    BoundingBox box;
    // The box starts uninitialised, so its fields are compared only after the call has succeeded.
    ASSERT_EQ(Wasp_Path_getRenderBox(nullptr, &f, c.resolution, &box), 0);
    EXPECT_EQ(box.x0, c.want.x0);
    EXPECT_EQ(box.y0, c.want.y0);
    EXPECT_EQ(box.x1, c.want.x1);
    EXPECT_EQ(box.y1, c.want.y1);
  }
}

TEST(WaspRenderBox, Errors) {
  PathPtr p = build({{M, {0, 0}}, {L, {100, 0}}});
  Wasp_FigurePath f = {p.get(), 3, nullptr, 1, {}, 0, 0};
  f.strokeStyle.width = 10;
  f.strokeStyle.flags = Wasp_StrokeStyle_makeFlags(Wasp_Join_Invalid, 0, 0);
  BoundingBox box;
  EXPECT_EQ(Wasp_Path_getRenderBox(nullptr, &f, 256, &box), Wasp_Err_BadJoin);
  // The invalid join is still set, so this also shows that a path resolution of 0 is reported
  // ahead of it.
  p->resolution = 0;
  EXPECT_EQ(Wasp_Path_getRenderBox(nullptr, &f, 256, &box), Wasp_Err_BadArgument);
}

}  // namespace
