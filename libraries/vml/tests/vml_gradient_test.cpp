// VML gradient fills: the stops by focus, angle and colour list, the geometry of linear and radial
// gradients, fills that make no gradient, tiles that empty the property, and the stop-count limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edr/style.h"
#include "testsupport/testsupport.h"
#include "vml/vml_draw.h"
#include "vml/vml_obj.h"

namespace {

// Hand-built Vml_Fill values go through Vml_createGradientStyle, and the tests read back the stops
// and geometry of the gradient it stores. fillOf supplies a red to blue fill that is switched on,
// and the fixture's make() converts it into the one property p_ and returns a pointer into it.
// That pointer is good only until the next make() or TearDown. stopsOf and geometryOf flatten a
// gradient so that one comparison covers it whole. Positions, angles and geometry are fixed-point
// with 0x10000 as one.
constexpr int32_t kOne = 0x10000;
const Edr_Style_Color kRed = {255, 0, 0, 255};
const Edr_Style_Color kBlue = {0, 0, 255, 255};
const Edr_Style_Color kGreen = {0, 128, 0, 255};

// Whatever is not set here stays zero, so there is no colour list and the focus position is 0,0
// until a test fills them in.
Vml_Fill fillOf(int32_t type, int32_t angleDegrees, int32_t focus) {
  Vml_Fill f = {};
  f.type = type;
  f.angle = angleDegrees * kOne;
  f.colour = kRed;
  f.colour2 = kBlue;
  f.focus = focus;
  f.on = 1;
  return f;
}

// "position:r" per stop, r being 'r', 'b', 'g' or '?' for the colour.
std::string stopsOf(const Edr_Style_Gradient *g) {
  std::string s;
  const Edr_Style_GradientStop *stops = Edr_Style_Gradient_stops(g);
  for (int32_t i = 0; i < g->count; ++i) {
    const Edr_Style_Color &c = stops[i].c.color;
    // Tests just enough channels to tell the three constants apart; a blend such as 127,0,128
    // comes out as '?'.
    char name = c.r == 255 && c.b == 0 ? 'r' : c.b == 255 && c.r == 0 ? 'b' : c.g == 128 ? 'g' : '?';
    if (!s.empty()) s += ' ';
    s += std::to_string(stops[i].position) + ":" + name;
  }
  return s;
}

std::vector<int32_t> geometryOf(const Edr_Style_Gradient *g) {
  return {g->geometry[0], g->geometry[1], g->geometry[2], g->geometry[3]};
}

class VmlGradient : public qz_test::EngineTest {
 protected:
  // The gradient the fill makes, or NULL (with the property's value in *value).
  const Edr_Style_Gradient *make(const Vml_Fill &fill, long *err = nullptr) {
    // Frees the gradient of the previous call, so pointers returned earlier dangle from here on.
    Edr_Style_destroyProperty(&p_);
    Edr_Style_initialiseProperty(&p_);
    long e = Vml_createGradientStyle(&p_, &fill);
    // A caller that passes err judges the code itself; for the others a nonzero code fails the
    // test.
    if (err != nullptr) *err = e;
    else EXPECT_EQ(e, 0);
    if (p_.value != Edr_Style_PropertyValue_Kind_Gradient) return nullptr;
    return static_cast<const Edr_Style_Gradient *>(p_.data.pointer);
  }
  void TearDown() override {
    Edr_Style_destroyProperty(&p_);
    EngineTest::TearDown();
  }
  // Zeroed because the first make() destroys this property before it has ever been initialised.
  Edr_Style_Property p_ = {};
};

// Focus 0 runs from colour to colour2, a focus of 100 or -100 swaps them, and the angle -135 swaps
// them once more. A focus in between puts one colour at both ends and the other at the focus: 30
// gives 30 * 65536 / 100 = 19660, rounded down. There a negative focus or the angle -90 exchanges
// the two colours.
TEST_F(VmlGradient, StopsFollowFocusAndAngle) {
  struct Case {
    const char *what;
    int32_t angle, focus;
    std::string stops;
  } cases[] = {
      {"focus 0", 0, 0, "0:r 65536:b"},
      {"focus 100", 0, 100, "0:b 65536:r"},
      {"focus -100", 0, -100, "0:b 65536:r"},
      {"special angle, focus 100", -135, 100, "0:r 65536:b"},
      {"special angle, focus 0", -135, 0, "0:b 65536:r"},
      {"reflected at 50", 0, 50, "0:r 32768:b 65536:r"},
      {"reflected at -50", 0, -50, "0:b 32768:r 65536:b"},
      {"reflected at 30, negative angle", -90, 30, "0:b 19660:r 65536:b"},
  };
  for (const Case &c : cases) {
    const Edr_Style_Gradient *g = make(fillOf(Vml_FillType_Gradient, c.angle, c.focus));
    ASSERT_NE(g, nullptr) << c.what;
    EXPECT_EQ(stopsOf(g), c.stops) << c.what;
    EXPECT_EQ(g->shape, 0) << c.what;
    EXPECT_EQ(g->words[0], 1) << c.what;
  }
}

TEST_F(VmlGradient, ColourListsRunInOrderOrMirrored) {
  // Green sits at a quarter, so reversing the list moves it to 65536 - 16384 = 49152. Reflection
  // halves the positions, green going to 8192, then repeats the colours backwards from 32768, with
  // green at 32768 + 8192 = 40960. Three stops thus become six, the middle one doubled.
  Vml_GradientStop list[] = {{0, kRed}, {0x4000, kGreen}, {kOne, kBlue}};
  struct Case {
    const char *what;
    int32_t type, angle, focus;
    std::string stops;
  } cases[] = {
      {"linear focus 0", Vml_FillType_Gradient, 0, 0, "0:r 16384:g 65536:b"},
      {"linear focus 100", Vml_FillType_Gradient, 0, 100, "0:b 49152:g 65536:r"},
      {"special focus 100", Vml_FillType_Gradient, -135, 100, "0:r 16384:g 65536:b"},
      {"radial focus 0", Vml_FillType_GradientRadial, 0, 0, "0:b 49152:g 65536:r"},
      {"radial focus 100", Vml_FillType_GradientRadial, 0, 100, "0:r 16384:g 65536:b"},
      {"reflected", Vml_FillType_Gradient, 0, 50, "0:r 8192:g 32768:b 32768:b 40960:g 65536:r"},
      {"reflected negative", Vml_FillType_Gradient, 0, -50, "0:b 8192:g 32768:r 32768:r 40960:g 65536:b"},
  };
  for (const Case &c : cases) {
    Vml_Fill f = fillOf(c.type, c.angle, c.focus);
    f.colours = list;
    f.colourCount = 3;
    const Edr_Style_Gradient *g = make(f);
    ASSERT_NE(g, nullptr) << c.what;
    EXPECT_EQ(stopsOf(g), c.stops) << c.what;
  }
}

TEST_F(VmlGradient, LinearDirectionsSnapToTheBox) {
  // Every expected entry is 0 or kOne. The 45 degree row has kOne in the places where the rows for
  // 0 and 90 have it.
  struct Case {
    int32_t angle;
    std::vector<int32_t> geometry;
  } cases[] = {
      {0, {0, kOne, 0, 0}},
      {90, {0, 0, kOne, 0}},
      {180, {0, 0, 0, kOne}},
      {45, {0, kOne, kOne, 0}},
  };
  for (const Case &c : cases) {
    const Edr_Style_Gradient *g = make(fillOf(Vml_FillType_Gradient, c.angle, 0));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(geometryOf(g), c.geometry) << c.angle;
  }
}

TEST_F(VmlGradient, RadialCentresFollowTheFocusPosition) {
  Vml_Fill f = fillOf(Vml_FillType_GradientRadial, 0, 0);
  f.focusX = f.focusY = 0x8000;
  const Edr_Style_Gradient *g = make(f);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->shape, 1);
  EXPECT_EQ(geometryOf(g), (std::vector<int32_t>{0, 0, 0x8000, 0x8000}));
  f.focusX = f.focusY = 0;
  // Must be fetched again, since this make() destroys the gradient g pointed to.
  g = make(f);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(geometryOf(g), (std::vector<int32_t>{kOne, kOne, kOne, kOne}));
}

TEST_F(VmlGradient, FillsWithoutAGradientLeaveOrEmptyTheProperty) {
  Vml_Fill solid = fillOf(Vml_FillType_Solid, 0, 0);
  Vml_Fill off = fillOf(Vml_FillType_Gradient, 0, 0);
  off.on = 0;
  // One past the largest percentage, so no gradient is made, yet the call still returns 0.
  Vml_Fill wide = fillOf(Vml_FillType_Gradient, 0, 101);
  for (const Vml_Fill &f : {solid, off, wide}) {
    Edr_Style_destroyProperty(&p_);
    Edr_Style_initialiseProperty(&p_);
    // A marker value: if it is still there after the call, the property was not touched. make()
    // would not do here, as it starts from a blank property.
    Edr_Style_setPropertyType(&p_, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
    EXPECT_EQ(Vml_createGradientStyle(&p_, &f), 0);
    EXPECT_EQ(p_.id, Edr_Style_PropertyType_Display) << "left untouched";
  }
  for (int32_t type : {Vml_FillType_Tile, Vml_FillType_Pattern, Vml_FillType_Frame}) {
    Edr_Style_destroyProperty(&p_);
    Edr_Style_initialiseProperty(&p_);
    Edr_Style_setPropertyType(&p_, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
    Vml_Fill f = fillOf(type, 0, 0);
    EXPECT_EQ(Vml_createGradientStyle(&p_, &f), 0);
    // Unlike the fills above, these types overwrite the marker with an empty value.
    EXPECT_EQ(p_.value, Edr_Style_PropertyValue_None) << type;
    EXPECT_NE(p_.id, Edr_Style_PropertyType_WenaxGradient) << type;
  }
}

TEST_F(VmlGradient, StopCountsOutsideTwoToTwentyFail) {
  Vml_GradientStop one[] = {{0, kRed}};
  Vml_Fill f = fillOf(Vml_FillType_Gradient, 0, 0);
  f.colours = one;
  f.colourCount = 1;
  long err = 0;
  EXPECT_EQ(make(f, &err), nullptr);
  EXPECT_EQ(err, 5123);
  // Eleven stops pass as they are, but reflection doubles them to 22, above the limit of 20. Only
  // the focus differs between the failing call and the passing one.
  std::vector<Vml_GradientStop> eleven(11, Vml_GradientStop{0, kBlue});
  f.colours = eleven.data();
  f.colourCount = 11;
  f.focus = 50;  // reflected: 22 stops
  EXPECT_EQ(make(f, &err), nullptr);
  EXPECT_EQ(err, 5123);
  f.focus = 0;
  EXPECT_NE(make(f, &err), nullptr);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(Vml_createGradientStyle(nullptr, &f), 16);
}

}  // namespace
