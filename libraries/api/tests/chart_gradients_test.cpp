// Engine start-up gives the chart elements' rule builders their gradient maker: with a workbook palette the
// description's colours are Office Art colour words, resolved on a copy; without one they stand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edr/chart.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "ssheet/palette.h"
#include "tavelo_fixture.h"
#include "vml/escher_gradient.h"

namespace {

using ChartGradients = tavelotest::Library;

std::string hex(const Edr_Style_Color &c) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", c.r, c.g, c.b, c.a);
  return text;
}

// The stop colours of the gradient the builder puts on a rule for the description, or the error. A linear
// Office Art gradient of angle 0 runs from its back colour to its fill colour.
std::vector<std::string> madeStops(const Escher_GradientDesc &description, const uint32_t *palette) {
  Edr_StyleRule *rule = nullptr;
  EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
  std::vector<std::string> stops;
  long err = Edr_Chart_configureObjectStrokeAndFill(rule, nullptr, nullptr, &description, nullptr, palette);
  if (err != 0) stops.push_back("error " + std::to_string(err));
  const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxGradient);
  if (const Edr_Style_Gradient *g = p != nullptr ? Edr_Style_getPropertyGradient(p) : nullptr; g != nullptr)
    for (int32_t i = 0; i < g->count; i++) {
      const Edr_Style_GradientStop &stop = Edr_Style_Gradient_stops(g)[i];
      stops.push_back(stop.isIndex != 0 ? "index" : hex(stop.c.color));
    }
  Edr_StyleRule_destroy(rule);
  return stops;
}

Escher_GradientDesc linear(uint32_t first, uint32_t back, uint32_t shadeType = 0) {
  Escher_GradientDesc d{};
  d.type = Escher_FillType_ShadeScale;
  d.first.c.color = SSheet_Colour_toStyle(first);
  d.back.c.color = SSheet_Colour_toStyle(back);
  d.shadeType = shadeType;
  return d;
}

TEST_F(ChartGradients, PaletteWordsTakeTheWorkbookColours) {
  uint32_t palette[SSheet_PaletteEntries];
  ASSERT_EQ(SSheet_Palette_copyDefault(SSheet_PaletteBytes, palette), 0);
  const std::string dark = hex(SSheet_Colour_toStyle(*SSheet_Palette_getColour(palette, 16)));
  const std::string green = hex(SSheet_Colour_toStyle(*SSheet_Palette_getColour(palette, 17)));
  ASSERT_EQ(dark, "#800000FF");
  ASSERT_EQ(green, "#008000FF");

  EXPECT_EQ(madeStops(linear(0x08000010, 0x08000011), palette), (std::vector<std::string>{green, dark}));
  // Plain words give their red, green and blue, opaque.
  EXPECT_EQ(madeStops(linear(0x00336699, 0x00102030), palette), (std::vector<std::string>{"#302010FF", "#996633FF"}));
  // Without a palette the stops stand as they were given.
  EXPECT_EQ(madeStops(linear(0x08000010, 0x08000011), nullptr), (std::vector<std::string>{"#11000008", "#10000008"}));

  // A stop of kind 1 stands for the palette word of its index.
  Escher_GradientDesc indexed = linear(0, 0x08000011);
  indexed.first.isIndex = 1;
  indexed.first.c.colorIndex.index = 17;
  EXPECT_EQ(madeStops(indexed, palette), (std::vector<std::string>{green, green}));
  EXPECT_EQ(indexed.first.isIndex, 1) << "the caller's description is left as it was";
}

TEST_F(ChartGradients, OneColourShadingResolvesTheFirstWordOnly) {
  uint32_t palette[SSheet_PaletteEntries];
  ASSERT_EQ(SSheet_Palette_copyDefault(SSheet_PaletteBytes, palette), 0);
  const std::string dark = hex(SSheet_Colour_toStyle(*SSheet_Palette_getColour(palette, 16)));
  // Under one-colour shading the second word is the shading's parameter and the back colour holds only the
  // back opacity, which the shaded end keeps.
  Escher_GradientDesc shaded = linear(0x08000010, 0x08000011, Escher_ShadeType_OneColour);
  shaded.oneColour = 0x08000011;
  shaded.back.c.color = Edr_Style_Color{0, 0, 0, 0x80};
  std::vector<std::string> stops = madeStops(shaded, palette);
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(stops[1], dark);
  EXPECT_EQ(stops[0].substr(7), "80") << stops[0];
}

}  // namespace
