// VML v:fill, v:stroke, v:path and v:imagedata on an object: each attribute in turn, the defaults that
// come from the object, and the relationship ids of image data by prefix.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "pal/mem.h"
#include "vml/vml_fill.h"
#include "vml/vml_obj.h"
#include "xml/ooxml_tags.h"

namespace {

// Feeds attribute lists to the parsers for v:fill, v:stroke, v:path and v:imagedata and checks the
// fields they set on a Vml_Obj. Obj creates one object and cleans it up when its scope ends, while
// Atts turns name and value pairs into the array the parsers read. fill() joins the two with a
// zeroed reader for the fill tests. A block that wants creation defaults takes a new Obj; the
// stroke test parses twice into one object to see what a second pass keeps.
struct Obj {
  Vml_Obj *o = nullptr;
  // A constructor cannot use ASSERT, which returns from the function, so a failed creation is
  // recorded and the test runs on.
  explicit Obj(uint32_t kind = Vml_Kind_Shape) { EXPECT_EQ(Vml_Obj_create(kind, &o), 0); }
  ~Obj() { Vml_Obj_cleanup(nullptr, o); }
  Vml_Obj *operator->() const { return o; }
};

struct Atts {
  std::vector<const char *> v;
  // The parsers get no count, so the null pushed here is what ends the list.
  Atts(std::initializer_list<const char *> pairs) : v(pairs) { v.push_back(nullptr); }
  const char **get() { return v.data(); }
};

std::string rgb(Edr_Style_Color c) {
  char b[32];
  std::snprintf(b, sizeof b, "%d,%d,%d", c.r, c.g, c.b);
  return b;
}

long fill(Vml_Obj *o, std::initializer_list<const char *> pairs) {
  Atts a(pairs);
  Vml_Info reader{};
  return Vml_parseFill(o, a.get(), &reader);
}

TEST(VmlFill, ColoursComeFromTheObject) {
  Obj o;
  // Set before parsing, because a fill without a color attribute takes its colour from here.
  o->fillColour = Edr_Style_Color{255, 255, 0, 255};
  ASSERT_EQ(fill(o.o, {"type", "gradient"}), 0);
  EXPECT_EQ(rgb(o->fill.colour), "255,255,0");
  EXPECT_EQ(o->fill.type, Vml_FillType_Gradient);

  Obj blue;
  // The base for lighten is the color given in the same list. lighten(51) keeps 51/255 of each
  // channel and adds 204, so 0 becomes 204 and 255 stays 255.
  ASSERT_EQ(fill(blue.o, {"color", "blue", "color2", "fill lighten(51)"}), 0);
  EXPECT_EQ(rgb(blue->fill.colour), "0,0,255");
  EXPECT_EQ(rgb(blue->fill.colour2), "204,204,255");
  Obj dark;
  dark->fillColour = Edr_Style_Color{200, 100, 50, 255};
  ASSERT_EQ(fill(dark.o, {"color2", "fill darken(128)"}), 0);
  EXPECT_EQ(rgb(dark->fill.colour2), "100,50,25");
  Obj kept;
  ASSERT_EQ(fill(kept.o, {"color", "red"}), 0);
  EXPECT_EQ(rgb(kept->fill.colour2), "255,255,255");  // no color2: the second colour stays
}

TEST(VmlFill, Attributes) {
  // Expected values are percentages: a number with % is taken as it is, a bare one is a fraction,
  // so -50 becomes -5000. Stray letters or empty text give 0.
  struct Focus {
    const char *text;
    int32_t value;
  } focuses[] = {{"100%", 100}, {"-50", -5000}, {"50x", 0}, {" 25 %", 25}, {"", 0}};
  for (const Focus &f : focuses) {
    Obj o;
    ASSERT_EQ(fill(o.o, {"focus", f.text}), 0);
    EXPECT_EQ(o->fill.focus, f.value) << f.text;
  }
  // Both notations mean one half, 0.5 * 65536 = 0x8000, and blanks around the comma do no harm.
  for (const char *position : {".5,.5", "50%,50%", "50% , 50%"}) {
    Obj o;
    ASSERT_EQ(fill(o.o, {"focusposition", position}), 0);
    EXPECT_EQ(o->fill.focusX, 0x8000) << position;
    EXPECT_EQ(o->fill.focusY, 0x8000) << position;
  }
  Obj o;
  ASSERT_EQ(fill(o.o, {"type", "gradientRadial", "method", "linear sigma", "on", "false", "angle", "-45", "opacity",
                       "45875f"}),
            0);
  EXPECT_EQ(o->fill.type, Vml_FillType_GradientRadial);
  EXPECT_EQ(o->fill.method, 2);
  EXPECT_EQ(o->fill.on, 0);
  EXPECT_EQ(o->fill.angle, -45 * 65536);
  // The f suffix marks a value already in 65536ths, unlike .5 below, which is scaled to 0x8000.
  // Opacity lands on the object, not on its fill.
  EXPECT_EQ(o->opacity, 45875);
  Obj unknown;
  // Names must match exactly: a capital letter or a doubled blank leaves the type solid and the
  // method 0.
  ASSERT_EQ(fill(unknown.o, {"type", "Gradient", "method", "linear  sigma", "opacity", ".5"}), 0);
  EXPECT_EQ(unknown->fill.type, Vml_FillType_Solid);
  EXPECT_EQ(unknown->fill.method, 0);
  EXPECT_EQ(unknown->opacity, 0x8000);
}

TEST(VmlFill, GradientStops) {
  Obj o;
  ASSERT_EQ(fill(o.o, {"colors", "0 red;.5 #00ff00;1 blue"}), 0);
  ASSERT_EQ(o->fill.colourCount, 3);
  EXPECT_EQ(o->fill.colours[0].position, 0u);
  EXPECT_EQ(o->fill.colours[1].position, 0x8000u);
  EXPECT_EQ(o->fill.colours[2].position, 0x10000u);
  EXPECT_EQ(rgb(o->fill.colours[0].colour), "255,0,0");
  EXPECT_EQ(rgb(o->fill.colours[1].colour), "0,255,0");
  EXPECT_EQ(rgb(o->fill.colours[2].colour), "0,0,255");
  Obj p;
  p->fillColour = Edr_Style_Color{200, 100, 50, 255};
  // Commas separate stops as semicolons do, and the empty entries at the end add none. Two stops
  // may share a position: 50% and 32768f are both 0x8000.
  ASSERT_EQ(fill(p.o, {"colors", "50% fill darken(128),32768f  white;;"}), 0);
  ASSERT_EQ(p->fill.colourCount, 2);
  EXPECT_EQ(p->fill.colours[0].position, 0x8000u);
  EXPECT_EQ(rgb(p->fill.colours[0].colour), "100,50,25");  // based on the fill colour
  EXPECT_EQ(p->fill.colours[1].position, 32768u);
}

TEST(VmlFill, Stroke) {
  Obj o;
  Atts a{"on",
         "f",
         "joinstyle",
         "miter",
         "startarrow",
         "diamond",
         "endarrow",
         "classic",
         "startarrowlength",
         "long",
         "endarrowlength",
         "short",
         "startarrowwidth",
         "wide",
         "endarrowwidth",
         "narrow",
         "color",
         "red"};
  Vml_parseStroke(o.o, a.get());
  EXPECT_EQ(o->stroked, 0);
  EXPECT_EQ(o->joinStyle, Edr_Style_PropertyValue_Mitre);
  EXPECT_EQ(o->startArrow, Edr_Style_PropertyValue_Butt);
  EXPECT_EQ(o->endArrow, Edr_Style_PropertyValue_Triangle);
  EXPECT_EQ(o->startArrowLength, 2);
  EXPECT_EQ(o->endArrowLength, 0);
  EXPECT_EQ(o->startArrowWidth, 2);
  EXPECT_EQ(o->endArrowWidth, 0);
  EXPECT_EQ(rgb(o->strokeColour), "0,0,0");  // colours are not read from v:stroke
  // Parsed into the same object: the unknown "Bevel" leaves the earlier mitre join standing,
  // "none" resets the end arrow to 0, and "open" replaces the start arrow.
  Atts b{"joinstyle", "Bevel", "endarrow", "none", "startarrow", "open"};
  Vml_parseStroke(o.o, b.get());
  EXPECT_EQ(o->joinStyle, Edr_Style_PropertyValue_Mitre);
  EXPECT_EQ(o->endArrow, 0);
  EXPECT_EQ(o->startArrow, Edr_Style_PropertyValue_Triangle);
}

TEST(VmlFill, PathAndImageData) {
  Obj shape;
  Atts path{"textboxrect", "3163,3163,18437,18437", "path", "m0,0e"};
  ASSERT_EQ(Vml_parsePath(shape.o, path.get()), 0);
  EXPECT_STREQ(shape->u.shape.textboxRect, "3163,3163,18437,18437");
  // The path attribute in the same list is not read by this parser; only textboxrect is stored.
  EXPECT_EQ(shape->u.shape.path, nullptr);
  Obj rect(Vml_Kind_Rect);
  ASSERT_EQ(Vml_parsePath(rect.o, path.get()), 0);

  char *prefixes[Ooxml_NamespaceCount] = {};
  char o[] = "o";
  char r[] = "rel";
  prefixes[Ooxml_Ns_VmlOffice] = o;
  struct Case {
    std::vector<const char *> atts;
    const char *id;
  } cases[] = {
      {{"o:relid", "rId1", "r:id", "rId2", nullptr}, "rId2"},
      {{"o:relid", "rId1", nullptr}, "rId1"},
      {{"rel:id", "rId3", "r:id", "rId2", nullptr}, "rId3"},
      {{"src", "x.png", nullptr}, nullptr},
  };
  // Each case runs with the relationships prefix unbound, then bound to "rel". A literal r:id wins
  // over o:relid both times, but rel:id counts only while its prefix is bound.
  for (int withRel = 0; withRel < 2; ++withRel) {
    prefixes[Ooxml_Ns_Relationships] = withRel ? r : nullptr;
    for (Case &c : cases) {
      Obj image(Vml_Kind_Image);
      ASSERT_EQ(Vml_parseImageData(image.o, prefixes, c.atts.data()), 0);
      const char *expected = c.id;
      // With "rel" unbound, the third case falls back to its r:id, rId2.
      if (!withRel && expected != nullptr && std::string(expected) == "rId3") expected = "rId2";
      if (expected == nullptr)
        EXPECT_EQ(image->imageRelId, nullptr);
      else
        EXPECT_STREQ(image->imageRelId, expected);
      EXPECT_EQ(image->gain, 0x10000);
    }
  }
  Obj image(Vml_Kind_Image);
  Atts data{"src", "file:///a.png", "gain", "19661f", "blacklevel", ".25"};
  ASSERT_EQ(Vml_parseImageData(image.o, nullptr, data.get()), 0);
  EXPECT_STREQ(image->imageSource, "file:///a.png");
  EXPECT_EQ(image->gain, 19661);
  EXPECT_EQ(image->blackLevel, 0x4000);
}

}  // namespace
