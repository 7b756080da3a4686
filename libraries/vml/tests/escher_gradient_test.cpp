// Office Art gradients: descriptions read from fill properties and from a one-shape drawing, the model
// gradients made from them (stops by focus quadrant, geometry by type and octant, the preset palette,
// one-colour shading), and out-of-memory at every allocation.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "edr/style.h"
#include "escher_fixture.h"
#include "pal/mem.h"
#include "pal/memfault.h"
#include "vml/escher_drawing.h"
#include "vml/escher_gradient.h"
#include "vml/escher_properties.h"

namespace {

using escher_test::SetPtr;

// Owns a description that a test fills through the address of `d`. The destructor also runs while
// the pointer is still null, as when a drawing has no fill type.
struct DescPtr {
  Escher_GradientDesc *d = nullptr;
  ~DescPtr() { Escher_GradientDesc_destroy(d); }
  Escher_GradientDesc *operator->() const { return d; }
};
// Owns a model gradient in the same way; the pointer stays null in the cases where no gradient is
// made.
struct GradientPtr {
  Edr_Style_Gradient *g = nullptr;
  ~GradientPtr() { Edr_Style_Gradient_destroy(g); }
  Edr_Style_Gradient *operator->() const { return g; }
};

constexpr uint32_t kRed = 0x0000FF;  // colour words are 0x00BBGGRR
constexpr uint32_t kBlue = 0xFF0000;

// A stop holds either a palette index or a colour. The flag has to be tested first, since both
// share the member `c`; a colour prints as RRGGBB/AA, so opaque red is FF0000/FF.
std::string hex(const Edr_Style_GradientStop &s) {
  if (s.isIndex) return "index " + std::to_string(s.c.colorIndex.index);
  char b[16];
  std::snprintf(b, sizeof b, "%02X%02X%02X/%02X", s.c.color.r, s.c.color.g, s.c.color.b, s.c.color.a);
  return b;
}

// The stops as "colour@position" words.
std::string stops(const Edr_Style_Gradient *g) {
  std::string out;
  // Positions are fractions of 65536, so 32768 is the middle and 65536 the far end.
  for (int32_t i = 0; i < g->count; ++i) {
    const Edr_Style_GradientStop &s = Edr_Style_Gradient_stops(g)[i];
    out += (i ? " " : "") + hex(s) + "@" + std::to_string(s.position);
  }
  return out;
}

std::string geometry(const Edr_Style_Gradient *g) {
  std::string out = std::to_string(g->shape) + ":";
  // Six numbers follow the shape: the five geometry words and then `word`, which the expected
  // strings list as the last one.
  for (int i = 0; i < 5; ++i) out += std::to_string(g->geometry[i]) + ",";
  return out + std::to_string(g->word);
}

// A description of the type with a red fill colour, completed from the numbers.
Escher_GradientDesc *described(int32_t type, const std::vector<std::pair<uint32_t, uint32_t>> &numbers) {
  // The set is destroyed on return, so the caller works with a description whose source is already
  // gone.
  SetPtr set(Escher_Properties_allocate(4));
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used in
  // a function that returns one.
  for (auto [id, value] : numbers) EXPECT_EQ(Escher_Properties_addPropertyNumber(set.get(), id, value), 0);
  Escher_GradientDesc *d = nullptr;
  EXPECT_EQ(Escher_GradientDesc_create(type, &d), 0);
  // Set by hand because Escher_readGradient leaves the fill colour alone; on the full route
  // Escher_getGradient supplies it from the shape's fillColor.
  d->first.c.color = Edr_Style_Color{0xFF, 0, 0, 0xFF};
  EXPECT_EQ(Escher_readGradient(d, set.get()), 0);
  return d;
}

// Angles are 16.16 fixed point: deg(90) is 0x5A0000. The product has to fit 32 bits, so whole
// degrees must stay below 32768; the largest used here is 540.
constexpr int32_t deg(int32_t d) { return d * 65536; }

struct MakeCase {
  const char *name;
  int32_t type;
  std::vector<std::pair<uint32_t, uint32_t>> numbers;
  const char *stops;     // null: no gradient
  const char *geometry;  // kind:g0,g1,g2,g3,g4,g5
};

// An octant is 45 degrees: 45 gives octant 1, -135 gives 3 by its absolute value, and 540 wraps to
// 180 and so to 4. Octant and focus together decide which colour comes first: focus 50 puts the
// back colour in the middle at octant 0 but the fill colour there at octant 1.
TEST(EscherMakeGradientTest, StopsAndGeometryByTypeFocusAndAngle) {
  // This is the property's id, not a colour; the cases pair it with kBlue as the value. Cases that
  // leave it out expect the default white at the back.
  const uint32_t blueBack = Escher_Prop_fillBackColor;
  const MakeCase cases[] = {
      {"linear at 90 degrees, focus 0: back at 0, fill at 1.0",
       7,
       {{Escher_Prop_fillAngle, deg(90)}, {blueBack, kBlue}},
       "0000FF/FF@0 FF0000/FF@65536",
       "0:0,0,65536,0,0,0"},
      {"focus 50: fill, back in the middle, fill",
       7,
       {{Escher_Prop_fillFocus, 50}, {blueBack, kBlue}},
       "FF0000/FF@0 0000FF/FF@32768 FF0000/FF@65536",
       "0:0,0,0,65536,0,0"},
      {"focus -10 is focus 0",
       7,
       {{Escher_Prop_fillFocus, uint32_t(-10)}, {blueBack, kBlue}},
       "0000FF/FF@0 FF0000/FF@65536",
       "0:0,0,0,65536,0,0"},
      {"focus 100: in order",
       7,
       {{Escher_Prop_fillFocus, 100}, {blueBack, kBlue}},
       "FF0000/FF@0 0000FF/FF@65536",
       "0:0,0,0,65536,0,0"},
      {"focus -50 at octant 0: the fill in the middle",
       7,
       {{Escher_Prop_fillFocus, uint32_t(-50)}, {blueBack, kBlue}},
       "0000FF/FF@0 FF0000/FF@32768 0000FF/FF@65536",
       "0:0,0,0,65536,0,0"},
      {"focus 50 at octant 1: the fill in the middle",
       7,
       {{Escher_Prop_fillFocus, 50}, {Escher_Prop_fillAngle, deg(45)}, {blueBack, kBlue}},
       "0000FF/FF@0 FF0000/FF@32768 0000FF/FF@65536",
       "0:0,0,65536,65536,0,0"},
      {"a negative angle takes its absolute octant",
       7,
       {{Escher_Prop_fillAngle, uint32_t(-deg(135))}},
       "FFFFFF/FF@0 FF0000/FF@65536",
       "0:65536,0,0,65536,0,0"},
      {"a turn and a half repeats octant 4",
       7,
       {{Escher_Prop_fillAngle, uint32_t(deg(540))}},
       "FFFFFF/FF@0 FF0000/FF@65536",
       "0:0,65536,0,0,0,0"},
      {"back opacity 0x8000 halves the back alpha",
       7,
       {{Escher_Prop_fillBackOpacity, 0x8000}},
       "FFFFFF/80@0 FF0000/FF@65536",
       "0:0,0,0,65536,0,0"},
      {"back opacity above 0xFFFF is opaque",
       7,
       {{Escher_Prop_fillBackOpacity, 0x10000}},
       "FFFFFF/FF@0 FF0000/FF@65536",
       "0:0,0,0,65536,0,0"},
      {"shade shape", 6, {}, "FFFFFF/FF@0 FF0000/FF@65536", "1:0,0,32768,32768,0,0"},
      {"shade centre from its fill-to point",
       5,
       {{Escher_Prop_fillToRight, 0x4000}, {Escher_Prop_fillToBottom, 0x2000}},
       "FFFFFF/FF@0 FF0000/FF@65536",
       "1:49152,57344,65536,65536,0,0"},
      {"shade shape ignores the fill-to point",
       6,
       {{Escher_Prop_fillToRight, 0x4000}},
       "FFFFFF/FF@0 FF0000/FF@65536",
       "1:0,0,32768,32768,0,0"},
      {"type 4 makes none", 4, {}, nullptr, nullptr},
      {"type 0 makes none", 0, {}, nullptr, nullptr},
  };
  for (const MakeCase &c : cases) {
    SCOPED_TRACE(c.name);
    DescPtr d{described(c.type, c.numbers)};
    GradientPtr g;
    // A type without a gradient is not an error: the call gives 0 and leaves the pointer null, so
    // the pointer has to be looked at as well as the result.
    ASSERT_EQ(Escher_makeGradient(d.d, &g.g), 0);
    if (c.stops == nullptr) {
      EXPECT_EQ(g.g, nullptr);
      continue;
    }
    ASSERT_NE(g.g, nullptr);
    EXPECT_EQ(stops(g.g), c.stops);
    EXPECT_EQ(geometry(g.g), c.geometry);
    // These three hold for the linear and the centred shapes alike, so they are checked here and
    // not listed in the table.
    EXPECT_EQ(g->words[0], 1);
    EXPECT_EQ(g->units, 1);
    EXPECT_EQ(g->spread, 0);
  }
}

TEST(EscherMakeGradientTest, DrawingmlKindsKeepTheirStopsAndTakeTheirGeometry) {
  struct Case {
    int32_t type;
    // Fractions of 65536 for the fill-to point. Type 12 measures from the far side, so 0x1000
    // gives 65536 - 4096 = 61440, except that the centred 0x8000 pair gives 0,0,32768,32768. Type
    // 13 takes 4096 as it is, and type 11 ignores the point.
    int32_t toRight, toBottom, angle;
    const char *geometry;
  } cases[] = {
      {13, 0x8000, 0x8000, 0, "2:32768,32768,45875,65536,65536,0"},
      {13, 0x1000, 0x2000, 0, "2:4096,8192,91750,65536,65536,0"},
      {12, 0x8000, 0x8000, 0, "1:0,0,32768,32768,0,0"},
      {12, 0x1000, 0x2000, 0, "1:61440,57344,65536,65536,0,0"},
      {11, 0x1000, 0x2000, 0, "1:0,0,32768,32768,0,0"},
      {10, 0, 0, deg(0), "0:0,0,65536,0,0,0"},
      {10, 0, 0, deg(45), "0:65536,0,0,65536,0,0"},
      {10, 0, 0, deg(90), "0:0,0,0,65536,0,0"},
      {10, 0, 0, deg(135), "0:0,0,65536,65536,0,0"},
      {10, 0, 0, deg(180), "0:0,0,65536,0,0,0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " angle " + std::to_string(c.angle >> 16));
    // The bridge's stops come whole: colour words with their alpha in the high byte.
    std::string colours = escher_test::le32(0x80FF0000) + escher_test::le32(0) + escher_test::le32(0xFF00FF00) +
                          escher_test::le32(0x10000);
    SetPtr set(Escher_Properties_allocate(4));
    ASSERT_EQ(Escher_Properties_addPropertyNumber(set.get(), Escher_Prop_fillToRight, uint32_t(c.toRight)), 0);
    ASSERT_EQ(Escher_Properties_addPropertyNumber(set.get(), Escher_Prop_fillToBottom, uint32_t(c.toBottom)), 0);
    // The geometry of type 10 is a quarter turn away from that of type 7: angle 0 gives
    // 0,0,65536,0 here, where type 7 gives 0,0,0,65536. At 180 degrees the geometry is that of 0
    // again, and the two differ just in the order of their stops.
    ASSERT_EQ(Escher_Properties_addPropertyNumber(set.get(), Escher_Prop_fillAngle, uint32_t(c.angle)), 0);
    ASSERT_EQ(Escher_Properties_addPropertyNumber(set.get(), Escher_Prop_fillShadePreset, 2), 0);
    // Two elements of 8 bytes, a colour word and a position. 0x80FF0000 has alpha 80 and blue FF,
    // so it prints as 0000FF/80.
    ASSERT_EQ(Escher_Properties_addPropertyArray(set.get(), Escher_Prop_fillShadeColors, 2, 8, colours.data()), 0);
    DescPtr d;
    ASSERT_EQ(Escher_GradientDesc_create(c.type, &d.d), 0);
    ASSERT_EQ(Escher_readGradient(d.d, set.get()), 0);
    EXPECT_TRUE(isDrawingmlGradientFill(d.d));
    // The DrawingML kinds read no back colour.
    EXPECT_EQ(hex(d->back), "000000/00");
    GradientPtr g;
    ASSERT_EQ(Escher_makeGradient(d.d, &g.g), 0);
    ASSERT_NE(g.g, nullptr);
    EXPECT_EQ(geometry(g.g), c.geometry);
    // Linear ones run at focus 100 or 0 by their octant; the others at focus 0, reversed.
    bool inOrder = c.type == 10 && (c.angle == deg(0) || c.angle == deg(45) || c.angle == deg(90));
    // Reversing turns position p into 65536 - p along with the order, so green moves from 65536 to
    // 0 and blue from 0 to 65536.
    EXPECT_EQ(stops(g.g), inOrder ? "0000FF/80@0 00FF00/FF@65536" : "00FF00/FF@0 0000FF/80@65536");
  }
}

TEST(EscherReadGradientTest, DescriptionFields) {
  // The focus of 37 is there to be ignored: a type 10 description takes its focus from the octant.
  DescPtr linear{described(10, {{Escher_Prop_fillAngle, uint32_t(deg(200))}, {Escher_Prop_fillFocus, 37}})};
  EXPECT_EQ(linear->octant, 0);  // octant 4 keeps its low two bits
  EXPECT_EQ(linear->focus, 0);
  // 330 degrees lies in octant 7, whose low two bits are 3. The focus depends on the whole octant,
  // not on those two bits: 0 and 180 degrees both keep 0, yet one runs in order and the other
  // reversed.
  DescPtr seventh{described(10, {{Escher_Prop_fillAngle, uint32_t(deg(330))}})};
  EXPECT_EQ(seventh->octant, 3);
  EXPECT_EQ(seventh->focus, 100);

  DescPtr plain{described(7, {{Escher_Prop_fillBackColor, 0x00332211}, {Escher_Prop_fillShadeType, 3}})};
  // The colour word has red in its low byte, so 0x00332211 reads as 11, 22, 33. It carries no
  // alpha of its own and comes out opaque.
  EXPECT_EQ(hex(plain->back), "112233/FF");
  EXPECT_EQ(plain->oneColour, 0u);
  EXPECT_EQ(plain->shadeType, 3u);

  DescPtr oneColour{described(7, {{Escher_Prop_fillBackColor, 0x10020F0}, {Escher_Prop_fillShadeType, 8}})};
  // Under shade type 8 the back colour property is a shading parameter, so the word is kept whole
  // with its high byte. Under type 3 above, the same property is a plain colour and oneColour
  // stays 0.
  EXPECT_EQ(oneColour->oneColour, 0x10020F0u);

  DescPtr absent{described(7, {})};
  EXPECT_EQ(hex(absent->back), "FFFFFF/FF");

  // The fill-to point is read for types 5, 12 and 13 only.
  DescPtr centre{described(5, {{Escher_Prop_fillToRight, 7}, {Escher_Prop_fillToBottom, 9}})};
  EXPECT_EQ(centre->fillToRight, 7);
  EXPECT_EQ(centre->fillToBottom, 9);
  DescPtr scale{described(7, {{Escher_Prop_fillToRight, 7}})};
  // The property is present, but type 7 has no use for it and the field keeps its 0.
  EXPECT_EQ(scale->fillToRight, 0);

  Escher_GradientDesc d{};
  EXPECT_EQ(Escher_readGradient(nullptr, nullptr), 16);
  // A missing set alone is refused with the same code as when both arguments are missing.
  EXPECT_EQ(Escher_readGradient(&d, nullptr), 16);
}

TEST(EscherReadGradientTest, ShadeColorsUnderAPreset) {
  std::string colours;
  // Three stops at 0, 0x8000 and 0x10000. The reds 10, 11 and 12 tell them apart, and the alpha of
  // 7F shows whether a type keeps the alpha or makes the stop opaque.
  for (uint32_t i = 0; i < 3; ++i) colours += escher_test::le32(0x7F000010u + i) + escher_test::le32(i * 0x8000);
  // Builds a set, reads it into a description of the type and prints "preset: stops", so that one
  // comparison covers the count, the colours and the positions.
  auto read = [&](int32_t type, bool preset, uint32_t elementSize, uint32_t count) {
    SetPtr set(Escher_Properties_allocate(4));
    if (preset) {
      EXPECT_EQ(Escher_Properties_addPropertyNumber(set.get(), Escher_Prop_fillShadePreset, 1), 0);
    }
    std::string elements;
    // Cutting each stop to the element size leaves just the colour word when the size is 4; the
    // position is then missing and reads as 0.
    for (uint32_t i = 0; i < count; ++i) elements += colours.substr(i * 8, elementSize);
    EXPECT_EQ(
        Escher_Properties_addPropertyArray(set.get(), Escher_Prop_fillShadeColors, count, elementSize, elements.data()),
        0);
    Escher_GradientDesc *d = nullptr;
    EXPECT_EQ(Escher_GradientDesc_create(type, &d), 0);
    EXPECT_EQ(Escher_readGradient(d, set.get()), 0);
    // The description's preset ends up as the number of stops in the array, not as the property's
    // value: the property says 1 and the output says 3.
    std::string out = std::to_string(d->preset) + ":";
    for (int32_t i = 0; i < d->stopCount; ++i)
      out += " " + hex(d->stops[i]) + "@" + std::to_string(d->stops[i].position);
    Escher_GradientDesc_destroy(d);
    return out;
  };
  // Office Art types leave the last stop for the back colour; DrawingML kinds take all, with their alpha.
  EXPECT_EQ(read(7, true, 8, 3), "3: 100000/FF@0 110000/FF@32768 000000/00@0");
  EXPECT_EQ(read(13, true, 8, 3), "3: 100000/7F@0 110000/7F@32768 120000/7F@65536");
  // Elements of 4 bytes hold only their colour.
  EXPECT_EQ(read(13, true, 4, 2), "2: 100000/7F@0 110000/7F@0");
  // Without the preset property the colours are not read.
  EXPECT_EQ(read(7, false, 8, 3), "0:");

  // The stop array's stops, the first and last replaced by the fill and back colours.
  SetPtr set(Escher_Properties_allocate(4));
  ASSERT_EQ(Escher_Properties_addPropertyNumber(set.get(), Escher_Prop_fillShadePreset, 1), 0);
  // Focus 100 keeps the stops in their order, so the replaced ends are easy to tell in the result.
  ASSERT_EQ(Escher_Properties_addPropertyNumber(set.get(), Escher_Prop_fillFocus, 100), 0);
  ASSERT_EQ(Escher_Properties_addPropertyArray(set.get(), Escher_Prop_fillShadeColors, 3, 8, colours.data()), 0);
  DescPtr d;
  ASSERT_EQ(Escher_GradientDesc_create(7, &d.d), 0);
  d->first.c.color = Edr_Style_Color{0xFF, 0, 0, 0xFF};
  ASSERT_EQ(Escher_readGradient(d.d, set.get()), 0);
  GradientPtr g;
  ASSERT_EQ(Escher_makeGradient(d.d, &g.g), 0);
  ASSERT_NE(g.g, nullptr);
  // The first stop's 100000 gives way to the red fill colour, the middle one stays, and the last
  // is white because no back colour was set.
  EXPECT_EQ(stops(g.g), "FF0000/FF@0 110000/FF@32768 FFFFFF/FF@65536");
}

// The preset rows as written in the format's own palette, parsed here on their own.
const char *const kPresetRows[] = {
    "0: 000082, 19661: 66008F, 42598: BA0066, 58982: FF0000, 65536: FF8200",
    "0: 000000, 13107: 000040, 32768: 400040, 49152: 8F0040, 58982: F27300, 65536: FFBF00",
    "0: 000000, 26214: 0A128C, 45875: 181CC7, 57672: 7005D4, 65536: 8C3D91",
    "0: 5E9EFF, 26214: 85C2FF, 45875: C4D6EB, 65536: FFEBFA",
    "0: DCEBF5, 5243: 83A7C3, 8520: 768FB9, 13763: 83A7C3, 34079: FFFFFF, 36700: 9C6563, 38011: 80302D, 46531: "
    "C0524E, 61604: EBDAD4, 65536: 55261C",
    "0: FC9FCB, 8520: F8B049, 13763: F8B049, 41288: FEE7F2, 43909: F952A0, 45220: C50849, 53740: B43E85, 65536: "
    "F8B049",
    "0: 03D4A8, 16384: 21D6E0, 49152: 0087E6, 65536: 005CBF",
    "0: CCCCFF, 11796: 99CCFF, 23593: 9966FF, 39977: CC99FF, 53740: 99CCFF, 65536: CCCC0F",
    "0: FFF200, 29491: FF7A00, 45875: FF0300, 65536: 4D0808",
    "32768: 8488C4, 34734: D4DEFF, 54395: D4DEFF, 65536: 96AB94",
    "0: DDEBCF, 32768: 9CB86E, 65536: 156B13",
    "0: 3399FF, 10486: 00CCCC, 30802: 9999FF, 39322: 2E6792, 46531: 3333CC, 53084: 1170FF, 65536: 006699",
    "0: FBEAC7, 11796: FEE7F2, 23593: FAC77D, 39977: FBA97D, 53740: FBD49C, 65536: FEE7F2",
    "0: FFEFD1, 42598: F0EBD5, 65536: D1C39F",
    "0: D6B19C, 19661: D49E6C, 45875: A65528, 65536: 663012",
    "0: A603AB, 13763: 0819FB, 22938: 1A8D48, 34079: FFFF00, 47841: EE3F17, 57672: E81766/00, 65536: A603AB/00",
    "0: FF3399, 16384: FF6633, 32768: FFFF00, 49152: 01A78F, 65536: 3366FF",
    "0: E6DCAC, 7864: E6D78A, 19661: C7AC4C, 29491: E6D78A, 50463: C7AC4C, 65536: E6DCAC",
    "0: FBE4AE, 8520: BD922A, 13763: BD922A, 41288: FBE4AE, 43909: BD922A, 45220: 835E17, 53740: A28949, 65536: "
    "FAE3B7",
    "0: 825600, 8520: FFA800, 18350: 825600, 28180: FFA800, 38011: 825600, 47186: FFA800, 57016: 825600, 65536: "
    "FFA800",
    "0: FFFFFF, 10486: 1F1F1F, 11796: FFFFFF, 27525: 636363, 34734: CFCFCF, 43254: CFCFCF, 49807: 1F1F1F, 51773: "
    "FFFFFF, 65536: 7F7F7F",
    "0: CBCBCB, 8520: 5F5F5F, 13763: 5F5F5F, 41288: FFFFFF, 43909: B2B2B2, 45220: 292929, 53740: 777777, 65536: "
    "EAEAEA",
    "0: FFFFFF, 4588: E6E6E6, 20972: 7D8496, 30802: E6E6E6, 55706: 7D8496, 65536: E6E6E6",
    "0: 000082, 8520: 0047FF, 18350: 000082, 28180: 0047FF, 38011: 000082, 47186: 0047FF, 57016: 000082, 65536: "
    "0047FF",
};

TEST(EscherMakeGradientTest, ThePresetPalette) {
  // The loop below indexes the rows up to 24, so a missing or extra row has to stop the test here.
  ASSERT_EQ(std::size(kPresetRows), 24u);
  for (int32_t row = 0; row < 24; ++row) {
    // Rows are numbered from preset 136, so the last one is 159; 135 and 160 on either side name
    // no row.
    int32_t preset = 136 + row;
    SCOPED_TRACE("preset " + std::to_string(preset));
    // "p: RRGGBB[/AA]" entries in the stops' own words.
    std::vector<std::string> want;
    std::istringstream in(kPresetRows[row]);
    for (std::string item; std::getline(in, item, ',');) {
      size_t colon = item.find(':');
      // The items after a comma begin with a space, which must not get into the number. For "
      // 19661: 66008F" the text from the first non-space up to the colon is 19661, and the colour
      // starts two characters after the colon.
      std::string position = item.substr(item.find_first_not_of(' '), colon - item.find_first_not_of(' '));
      std::string colour = item.substr(colon + 2);
      // Most entries give no alpha and are opaque; those that do, such as E81766/00, keep their
      // own.
      if (colour.find('/') == std::string::npos) colour += "/FF";
      want.push_back(colour + "@" + position);
    }
    DescPtr d;
    ASSERT_EQ(Escher_GradientDesc_create(7, &d.d), 0);
    // Set directly and without a stop array, which is what sends the gradient to the built-in
    // rows. Focus 100 then keeps a row in its written order.
    d->preset = preset;
    d->focus = 100;
    // Four different values, so that a swapped component or a lost alpha would show in the last
    // stop.
    d->back.c.color = Edr_Style_Color{1, 2, 3, 4};
    GradientPtr g;
    ASSERT_EQ(Escher_makeGradient(d.d, &g.g), 0);
    ASSERT_NE(g.g, nullptr);
    // The count is compared before the last expected stop is overwritten, and it ends the test for
    // a row of the wrong length.
    ASSERT_EQ(g->count, int32_t(want.size()));
    // Every stop but the last comes from the row; the last is the back colour at 1.0.
    want.back() = "010203/04@65536";
    std::string expected;
    for (const std::string &w : want) expected += (expected.empty() ? "" : " ") + w;
    EXPECT_EQ(stops(g.g), expected);
  }
  // Preset 156 at focus 100: nine stops, eight from the row and the back colour at 1.0.
  DescPtr d{described(7, {{Escher_Prop_fillFocus, 100}})};
  // Set after reading, because the read fills this field from the properties and there were none
  // for it.
  d->preset = 156;
  GradientPtr g;
  ASSERT_EQ(Escher_makeGradient(d.d, &g.g), 0);
  ASSERT_NE(g.g, nullptr);
  EXPECT_EQ(g->count, 9);
  // No back colour was given, so the closing stop is the default opaque white.
  EXPECT_EQ(hex(Edr_Style_Gradient_stops(g.g)[8]), "FFFFFF/FF");
  EXPECT_EQ(Edr_Style_Gradient_stops(g.g)[8].position, 0x10000);
}

// Mirroring turns n stops into 2n - 1, since the middle one is shared: 10 become 19 and 9 become
// 17. The limit of 20 applies to the count after mirroring.
TEST(EscherMakeGradientTest, StopCountsOutsideTwoToTwentyMakeNone) {
  struct Case {
    int32_t preset;
    int32_t focus;
    bool made;
  } cases[] = {
      {140, 100, true},   // 10 stops
      {140, 50, true},    // 10 stops mirrored into 19
      {156, -50, true},   // 9 into 17
      {135, 100, false},  // no such row
      {160, 100, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.preset) + " focus " + std::to_string(c.focus));
    DescPtr d;
    ASSERT_EQ(Escher_GradientDesc_create(7, &d.d), 0);
    d->preset = c.preset;
    d->focus = c.focus;
    GradientPtr g;
    // An unknown preset or too many stops still gives 0; the null pointer alone tells that nothing
    // was made.
    EXPECT_EQ(Escher_makeGradient(d.d, &g.g), 0);
    EXPECT_EQ(g.g != nullptr, c.made);
  }
  // Eleven stops mirror into 21.
  DescPtr d;
  ASSERT_EQ(Escher_GradientDesc_create(13, &d.d), 0);
  // The description takes the array over, so the test does not free it. The zeroed stops are
  // enough, as only their number matters here.
  d->stops = static_cast<Edr_Style_GradientStop *>(Pal_Mem_calloc(11, sizeof(Edr_Style_GradientStop)));
  // Both fields are set together, just as reading a stop array leaves them with the same count.
  d->stopCount = d->preset = 11;
  d->focus = 50;
  GradientPtr g;
  EXPECT_EQ(Escher_makeGradient(d.d, &g.g), 0);
  EXPECT_EQ(g.g, nullptr);
  // Focus 0 reverses the stops without mirroring them, so the same eleven stay within the limit.
  d->focus = 0;
  EXPECT_EQ(Escher_makeGradient(d.d, &g.g), 0);
  ASSERT_NE(g.g, nullptr);
  EXPECT_EQ(g->count, 11);
}

TEST(EscherMakeGradientTest, OneColourShading) {
  struct Case {
    // Bits 8 to 15 choose the direction, 1 to darken and 2 to lighten, and bits 16 to 23 hold the
    // amount. Darkening 80 40 20 by 0x80 gives 40 20 10. Lightening by 0x80 gives green (97920 +
    // 24576 - 65280) >> 8 = 223, which is DF; red comes to 319 and is capped at FF.
    uint32_t parameter;
    const char *last;
  } cases[] = {
      // Darken by 0x80: half of each component.
      {0x00800100, "402010/80"},
      // Lighten by 0x80 (c = 384): (384 × 255 + 384 × f − 65280) >> 8.
      {0x00800200, "FFDFAF/80"},
      // Lighten by 0: c = 512 gives white.
      {0x00000200, "FFFFFF/80"},
      // Darken by 0: black.
      {0x00000100, "000000/80"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.parameter);
    DescPtr d;
    ASSERT_EQ(Escher_GradientDesc_create(7, &d.d), 0);
    d->first.c.color = Edr_Style_Color{0x80, 0x40, 0x20, 0xFF};
    d->shadeType = Escher_ShadeType_OneColour;
    d->oneColour = c.parameter;
    // The alpha of 80 in the expected colours comes from here; the black itself is not used, as
    // the end colour is worked out from the fill colour.
    d->back.c.color = Edr_Style_Color{0, 0, 0, 0x80};
    // In order, so stop 0 is the plain fill colour and stop 1 the shaded one.
    d->focus = 100;
    GradientPtr g;
    ASSERT_EQ(Escher_makeGradient(d.d, &g.g), 0);
    ASSERT_NE(g.g, nullptr);
    EXPECT_EQ(hex(Edr_Style_Gradient_stops(g.g)[0]), "804020/FF");
    EXPECT_EQ(hex(Edr_Style_Gradient_stops(g.g)[1]), c.last);
  }
}

// A one-shape drawing over a property set.
struct OneShape {
  Escher_Drawing drawing{};
  Escher_Shape shape{};
  SetPtr set{Escher_Properties_allocate(4)};
  // The drawing points at the shape inside the same object, and the shape borrows the set that the
  // SetPtr member frees. The object therefore has to stay where it was built; SetPtr, which cannot
  // be copied, keeps it from being copied.
  OneShape() {
    shape.properties = set.get();
    drawing.shapes = &shape;
    drawing.shapeCount = 1;
  }
};

TEST(EscherGetGradientTest, TheOnlyShapesFill) {
  {
    OneShape s;
    ASSERT_EQ(Escher_Properties_addPropertyNumber(s.set.get(), Escher_Prop_fillType, 7), 0);
    ASSERT_EQ(Escher_Properties_addPropertyNumber(s.set.get(), Escher_Prop_fillColor, kRed), 0);
    // 0x4000 is a quarter of 0x10000, which gives the alpha of 40.
    ASSERT_EQ(Escher_Properties_addPropertyNumber(s.set.get(), Escher_Prop_fillOpacity, 0x4000), 0);
    ASSERT_EQ(Escher_Properties_addPropertyNumber(s.set.get(), Escher_Prop_fillFocus, 100), 0);
    DescPtr d;
    ASSERT_EQ(Escher_getGradient(&d.d, &s.drawing), 0);
    ASSERT_NE(d.d, nullptr);
    EXPECT_EQ(d->type, 7);
    EXPECT_EQ(hex(d->first), "FF0000/40");
    EXPECT_EQ(d->focus, 100);
  }
  {
    // A scheme colour gives no colour.
    OneShape s;
    ASSERT_EQ(Escher_Properties_addPropertyNumber(s.set.get(), Escher_Prop_fillType, 6), 0);
    ASSERT_EQ(Escher_Properties_addPropertyNumber(s.set.get(), Escher_Prop_fillColor, 0x08000004), 0);
    DescPtr d;
    ASSERT_EQ(Escher_getGradient(&d.d, &s.drawing), 0);
    ASSERT_NE(d.d, nullptr);
    // The description is still made for a colour it cannot resolve; the fill colour just stays
    // zero, alpha included.
    EXPECT_EQ(hex(d->first), "000000/00");
  }
  {
    // A model colour index stored by the bridge is copied with its transforms.
    OneShape s;
    Edr_Style_Property colour;
    Edr_Style_initialiseProperty(&colour);
    Edr_Style_setPropertyColorIndex(&colour, Edr_Style_PropertyType_Color, 5, 0xFF);
    // The transform gives the property memory of its own, which the copy check at the end of this
    // block depends on.
    ASSERT_EQ(Edr_Style_addColorTransform(&colour, Edr_Style_ColorTransform_Alpha, 50000), 0);
    ASSERT_EQ(Escher_Properties_addPropertyNumber(s.set.get(), Escher_Prop_fillType, 13), 0);
    // The entry is written by hand into the first unused slot, so the capacity check has to pass
    // before anything is stored there.
    Escher_PropertyEntry *e = &s.set->entries[s.set->count];
    ASSERT_LT(s.set->count, s.set->capacity);
    *e = Escher_PropertyEntry{Escher_Prop_fillColor, Escher_PropFlag_Complex, Escher_PropKind_Style, {}};
    e->style = static_cast<Edr_Style_Property *>(Pal_Mem_malloc(sizeof(Edr_Style_Property)));
    ASSERT_NE(e->style, nullptr);
    *e->style = colour;  // the entry takes the property over
    // Raised last, once the entry is complete, because from here on the set counts the entry as
    // its own.
    s.set->count++;
    DescPtr d;
    ASSERT_EQ(Escher_getGradient(&d.d, &s.drawing), 0);
    ASSERT_NE(d.d, nullptr);
    EXPECT_EQ(hex(d->first), "index 5");
    ASSERT_NE(d->first.c.colorIndex.transforms, nullptr);
    // The description and the set are both destroyed at the end of the block. With a shared
    // transform list the second of them would free it again.
    EXPECT_NE(d->first.c.colorIndex.transforms, e->style->data.colorIndex.transforms);
  }
  {
    // Without fillType there is no description.
    OneShape s;
    DescPtr d;
    // A shape without a gradient is an ordinary result: 0 with the pointer left null.
    ASSERT_EQ(Escher_getGradient(&d.d, &s.drawing), 0);
    EXPECT_EQ(d.d, nullptr);
  }
  {
    OneShape s;
    s.drawing.shapeCount = 2;
    DescPtr d;
    // The shape count has to be exactly one: two and zero both give 8, while a null drawing or a
    // null result pointer gives 16.
    EXPECT_EQ(Escher_getGradient(&d.d, &s.drawing), 8);
    s.drawing.shapeCount = 0;
    EXPECT_EQ(Escher_getGradient(&d.d, &s.drawing), 8);
    EXPECT_EQ(Escher_getGradient(&d.d, nullptr), 16);
    EXPECT_EQ(Escher_getGradient(nullptr, &s.drawing), 16);
  }
}

TEST(EscherMakeGradientTest, OutOfMemoryAtEveryAllocationLeavesNothing) {
  OneShape s;
  std::string colours =
      escher_test::le32(0x80FF0000) + escher_test::le32(0) + escher_test::le32(0xFF00FF00) + escher_test::le32(0x10000);
  ASSERT_EQ(Escher_Properties_addPropertyNumber(s.set.get(), Escher_Prop_fillType, 7), 0);
  ASSERT_EQ(Escher_Properties_addPropertyNumber(s.set.get(), Escher_Prop_fillShadePreset, 2), 0);
  // Focus 50 makes the gradient mirror its stops, and the stop array makes the description
  // allocate, so both calls have allocations that can fail.
  ASSERT_EQ(Escher_Properties_addPropertyNumber(s.set.get(), Escher_Prop_fillFocus, 50), 0);
  ASSERT_EQ(Escher_Properties_addPropertyArray(s.set.get(), Escher_Prop_fillShadeColors, 2, 8, colours.data()), 0);
  // Round n makes the n-th allocation fail. If a full run needs three, rounds 1 to 3 fail one
  // each; round 4 asks for just three, must succeed and ends the loop.
  for (uint64_t n = 1;; ++n) {
    uint64_t before = Pal_MemFault_liveBytes();
    Pal_MemFault_arm(n);
    Escher_GradientDesc *d = nullptr;
    Edr_Style_Gradient *g = nullptr;
    long err = Escher_getGradient(&d, &s.drawing);
    // Skipped after a failure, since there may be no description to work from; `g` then stays
    // null.
    if (err == 0) err = Escher_makeGradient(d, &g);
    // Disarmed before the clean-up, so the count covers only the two calls under test.
    uint64_t asked = Pal_MemFault_disarm();
    Edr_Style_Gradient_destroy(g);
    Escher_GradientDesc_destroy(d);
    // Compared after both destroys: whatever either call had built before the failure must be gone
    // again, in the failing rounds as in the last one.
    EXPECT_EQ(Pal_MemFault_liveBytes(), before) << "allocation " << n;
    if (asked < n) {
      EXPECT_EQ(err, 0);
      break;
    }
    // The failure must reach the caller as 1, from whichever of the two calls it struck.
    EXPECT_EQ(err, 1) << "allocation " << n;
  }
}

}  // namespace
