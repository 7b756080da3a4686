// Charts of HWPX packages and HWP OLE objects: chart parts behind the run switch built into chart elements,
// their palettes, boxes, axes and chart groups, the corpus's chart parts and the OLE stream road.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "edr/chart.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/text.h"
#include "hangul/hwpx_chart.h"
#include "hangul/hwpx_drawing.h"
#include "hwp_file.h"
#include "hwpx_package.h"
#include "modeltest/groups.h"
#include "ooxml/ooxml_util.h"
#include "package/ole.h"
#include "pal/mem.h"
#include "url/url.h"
#include "wasp/types.h"

namespace {

using hwpx_test::Parts;

constexpr const char *kChartNs = "http://schemas.openxmlformats.org/drawingml/2006/chart";
constexpr const char *kMainNs = "http://schemas.openxmlformats.org/drawingml/2006/main";

// A chart part around the plot area's content, with chart and chart-space extras.
std::string chartPart(const std::string &plot, const std::string &chartExtra = "", const std::string &spaceExtra = "") {
  return std::string("<?xml version='1.0' encoding='UTF-8'?><c:chartSpace xmlns:c='") + kChartNs + "' xmlns:a='" +
         kMainNs + "' xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'>" + spaceExtra +
         "<c:chart>" + chartExtra + "<c:plotArea>" + plot + "</c:plotArea></c:chart></c:chartSpace>";
}

std::string series(int index, const std::string &extra = "") {
  return "<c:ser><c:idx val='" + std::to_string(index) + "'/><c:order val='" + std::to_string(index) + "'/>" + extra +
         "<c:val><c:numRef><c:f>Sheet1!$B$2:$B$3</c:f><c:numCache><c:ptCount val='2'/><c:pt idx='0'><c:v>1</c:v>"
         "</c:pt><c:pt idx='1'><c:v>2</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>";
}

std::string manySeries(int count) {
  std::string xml;
  for (int i = 0; i < count; i++) xml += series(i);
  return xml;
}

constexpr const char *kAxisIds = "<c:axId val='1'/><c:axId val='2'/>";
constexpr const char *kAxes =
    "<c:catAx><c:axId val='1'/><c:scaling><c:orientation val='minMax'/></c:scaling><c:axPos val='b'/></c:catAx>"
    "<c:valAx><c:axId val='2'/><c:scaling><c:orientation val='minMax'/></c:scaling><c:axPos val='l'/></c:valAx>";

std::string lineChart(const std::string &body) { return "<c:lineChart>" + body + kAxisIds + "</c:lineChart>"; }
std::string barChart(const std::string &body) {
  return "<c:barChart><c:barDir val='col'/><c:grouping val='clustered'/>" + body + kAxisIds + "</c:barChart>";
}

// A header with the font, character and paragraph properties the section's paragraph names.
std::string header() {
  return "<hh:head xmlns:hh=\"" + hwpx_test::kHeadNs +
         "\"><hh:refList><hh:fontfaces itemCnt=\"1\"><hh:fontface lang=\"HANGUL\" fontCnt=\"1\"><hh:font id=\"0\" "
         "face=\"F0\"/></hh:fontface></hh:fontfaces><hh:charProperties itemCnt=\"1\"><hh:charPr id=\"0\" "
         "height=\"1000\"/></hh:charProperties><hh:paraProperties itemCnt=\"1\"><hh:paraPr id=\"0\"/>"
         "</hh:paraProperties></hh:refList></hh:head>";
}

// The section of one paragraph whose run holds a chart behind the switch, as newer documents write it.
std::string chartSection(int width, int height) {
  const std::string ns = "xmlns:hp=\"" + hwpx_test::kParagraphNs + "\"";
  return "<hs:sec xmlns:hs=\"" + hwpx_test::kSectionNs + "\" " + ns +
         "><hp:p id=\"0\" paraPrIDRef=\"0\" styleIDRef=\"0\"><hp:run charPrIDRef=\"0\"><hp:switch><hp:case "
         "hp:required-namespace=\"" +
         hwpx_test::kMaker +
         "/hwpml/2016/ooxmlchart\"><hp:chart id=\"1\" chartIDRef=\"Chart/chart1.xml\"><hp:sz width=\"" +
         std::to_string(width) + "\" height=\"" + std::to_string(height) +
         "\"/><hp:pos treatAsChar=\"1\" vertRelTo=\"PARA\" horzRelTo=\"PARA\" vertOffset=\"0\" horzOffset=\"0\"/>"
         "</hp:chart></hp:case><hp:default><hp:ole id=\"1\" binaryItemIDRef=\"ole1\"/></hp:default></hp:switch>"
         "</hp:run></hp:p></hs:sec>";
}

// A property's value as the tables write it: 0x..L lengths, plain numbers, ..d doubles, '..' strings.
std::string valueText(const Edr_Style_Property *p) {
  char buffer[64];
  if (p->value == Edr_Style_PropertyValue_Kind_Double) {
    std::snprintf(buffer, sizeof buffer, "%gd", Edr_Style_getPropertyDouble(p));
  } else if (p->value == Edr_Style_PropertyValue_Kind_Length) {
    std::snprintf(buffer, sizeof buffer, "%#xL", static_cast<unsigned>(Edr_Style_getPropertyLength(p)));
  } else if (p->value == Edr_Style_PropertyValue_Kind_String) {
    char16_t *text = Edr_Style_getPropertyString(p);
    std::string quoted = "'" + qz_test::utf8(text) + "'";
    Pal_Mem_free(text);
    return quoted;
  } else {
    std::snprintf(buffer, sizeof buffer, "%d", Edr_Style_getPropertyNumber(p));
  }
  return buffer;
}

// The kind of a value: L length, N number, D double, S string.
std::string kindText(const Edr_Style_Property *p) {
  switch (p->value) {
    case Edr_Style_PropertyValue_Kind_Double:
      return "D";
    case Edr_Style_PropertyValue_Kind_Length:
      return "L";
    case Edr_Style_PropertyValue_Kind_String:
      return "S";
    default:
      return "N";
  }
}

struct Found {
  int32_t id;
  bool found = false;
  Edr_Style_Property property{};
};
long visitFind(Edr_Style_Property *property, int, void *data, int *stop) {
  auto *f = static_cast<Found *>(data);
  if (property->id != f->id) return 0;
  f->found = true;
  f->property = *property;
  *stop = 1;
  return 0;
}

class HwpxChartTest : public hwpx_test::HwpxTest {
 protected:
  void SetUp() override {
    HwpxTest::SetUp();
    Hwpx_setChartConverter(OwpDrawingml_Chart_convertPart);
  }
  void TearDown() override {
    Hwpx_setChartConverter(nullptr);
    HwpxTest::TearDown();
  }

  // A new empty document for the next import.
  void reset() {
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
  }

  // Imports a package whose one chart holds the part, the chart width by height HWP units.
  long import(const std::string &part, int width = 36000, int height = 21600) {
    Parts parts = hwpx_test::basicPackage();
    hwpx_test::setPart(parts, "Contents/header.xml", header());
    hwpx_test::setPart(parts, "Contents/section0.xml", chartSection(width, height));
    hwpx_test::setPart(parts, "Chart/chart1.xml", part);
    return translate(parts);
  }

  std::vector<Edr_Object *> kids(Edr_Object *group) { return qz_test::childObjects(doc_, group); }
  void release(const std::vector<Edr_Object *> &objects) { qz_test::releaseObjects(doc_, objects); }

  // The chart elements below group, one line each: its type and the kinds (or with values, the values) of
  // its appended values in order, "T" for a text; children indented.
  std::string tree(bool values = false) { return walk(root_, 0, values); }
  std::string walk(Edr_Object *group, int depth, bool values) {
    std::string out;
    std::vector<Edr_Object *> children = kids(group);
    for (Edr_Object *c : children) {
      if (!Edr_Obj_isGroup(doc_, c)) continue;
      const int32_t type = Edr_Chart_getObjectType(doc_, c, nullptr);
      if (type == Edr_Chart_NotAnElement) {
        out += walk(c, depth, values);
        continue;
      }
      out += std::string(2 * depth, ' ') + qz_test::utf8(Edr_Chart_getTypeName(type));
      std::vector<Edr_Object *> parts = kids(c);
      for (Edr_Object *v : parts) {
        if (Edr_Obj_isStyle(doc_, v)) {
          Edr_Style_Property p;
          Edr_Style_initialiseProperty(&p);
          if (Edr_Obj_getStyleProperty(doc_, v, &p) == 0) out += " " + (values ? valueText(&p) : kindText(&p));
          Edr_Style_destroyProperty(&p);
        }
        if (Edr_Obj_isText(doc_, v)) out += " T";
      }
      release(parts);
      out += "\n" + walk(c, depth + 1, values);
    }
    release(children);
    return out;
  }

  // The first chart element of a type, depth first; claimed, or NULL.
  Edr_Object *find(Edr_Object *group, int32_t wanted, int skip = 0) {
    int left = skip;
    return findFrom(group, wanted, &left);
  }
  Edr_Object *findFrom(Edr_Object *group, int32_t wanted, int *left) {
    std::vector<Edr_Object *> children = kids(group);
    Edr_Object *hit = nullptr;
    for (Edr_Object *c : children) {
      if (hit != nullptr || !Edr_Obj_isGroup(doc_, c)) continue;
      if (Edr_Chart_getObjectType(doc_, c, nullptr) == wanted && (*left)-- == 0) {
        hit = c;
        Edr_Obj_claimHandle(doc_, c, &hit);
        continue;
      }
      hit = findFrom(c, wanted, left);
    }
    release(children);
    return hit;
  }

  // A property of an element's attribute rule; false without it.
  bool property(Edr_Object *element, int32_t id, Edr_Style_Property *out) {
    Edr_StyleRule *rule = nullptr;
    if (element == nullptr || Edr_Obj_getGroupAttrStyleRule(doc_, element, &rule) != 0 || rule == nullptr) return false;
    Found f{id};
    Edr_StyleRule_foreachProperty(rule, visitFind, &f);
    if (f.found) Edr_Style_copyProperty(out, &f.property);
    Edr_StyleRule_destroy(rule);
    return f.found;
  }
  // The box of an element's rule: {Left, Top, Left + Width, Top + Height}.
  BoundingBox box(int32_t type) {
    Edr_Object *element = find(root_, type);
    int32_t v[4] = {-1, -1, -1, -1};
    const int32_t ids[4] = {Edr_Style_PropertyType_Left, Edr_Style_PropertyType_Top, Edr_Style_PropertyType_Width,
                            Edr_Style_PropertyType_Height};
    for (int i = 0; i < 4; i++) {
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      if (property(element, ids[i], &p)) v[i] = Edr_Style_getPropertyLength(&p);
      Edr_Style_destroyProperty(&p);
    }
    if (element != nullptr) Edr_Obj_releaseHandle(doc_, element);
    return BoundingBox{v[0], v[1], v[0] + v[2], v[1] + v[3]};
  }
  // The marker colours of the series in order, as RRGGBB.
  std::vector<std::string> markerColours() {
    std::vector<std::string> out;
    for (int n = 0;; n++) {
      Edr_Object *marker = find(root_, Edr_Chart_Element_Marker, n);
      if (marker == nullptr) break;
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      char text[16] = "none";
      if (property(marker, Edr_Style_PropertyType_Color, &p)) {
        Edr_Style_Color c = Edr_Style_getPropertyColor(&p);
        std::snprintf(text, sizeof text, "%02X%02X%02X", c.r, c.g, c.b);
      }
      Edr_Style_destroyProperty(&p);
      Edr_Obj_releaseHandle(doc_, marker);
      out.push_back(text);
    }
    return out;
  }
  // The entries of the chart element's style palette; none without one.
  std::vector<Edr_Style_Color> paletteColours() {
    std::vector<Edr_Style_Color> out;
    Edr_Object *chart = find(root_, Edr_Chart_Element_Chart);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    if (property(chart, Edr_Style_PropertyType_WenaxPalette, &p)) {
      if (const Edr_Style_Palette *palette = Edr_Style_getPropertyPalette(&p); palette != nullptr)
        out.assign(Edr_Style_Palette_colors(palette), Edr_Style_Palette_colors(palette) + palette->count);
    }
    Edr_Style_destroyProperty(&p);
    if (chart != nullptr) Edr_Obj_releaseHandle(doc_, chart);
    return out;
  }
  // The series of the chart, one line each as hwpx_chart_listing.py prints them: name|values|categories.
  std::string seriesListing() {
    std::string out;
    for (int n = 0;; n++) {
      Edr_Object *series = find(root_, Edr_Chart_Element_Series, n);
      if (series == nullptr) break;
      std::string name, values, categories;
      for (Edr_Object *c : kids(series)) {
        if (Edr_Obj_isStyle(doc_, c)) {
          Edr_Style_Property p;
          Edr_Style_initialiseProperty(&p);
          if (Edr_Obj_getStyleProperty(doc_, c, &p) == 0 && p.value == Edr_Style_PropertyValue_Kind_Double) {
            std::string v = valueText(&p);
            values += (values.empty() ? "" : ",") + v.substr(0, v.size() - 1);
          }
          Edr_Style_destroyProperty(&p);
        } else if (Edr_Obj_isGroup(doc_, c)) {
          const int32_t type = Edr_Chart_getObjectType(doc_, c, nullptr);
          char16_t *id = nullptr;
          if (type == Edr_Chart_Element_SeriesName && Edr_Obj_getGroupIdString(doc_, c, &id) == 0)
            name = qz_test::utf8(id);
          Pal_Mem_free(id);
          if (type == Edr_Chart_Element_Category) {
            for (Edr_Object *v : kids(c)) {
              Edr_Style_Property p;
              Edr_Style_initialiseProperty(&p);
              if (Edr_Obj_isStyle(doc_, v) && Edr_Obj_getStyleProperty(doc_, v, &p) == 0) {
                std::string text = valueText(&p);
                if (p.value == Edr_Style_PropertyValue_Kind_Double) text = text.substr(0, text.size() - 1);
                categories += (categories.empty() ? "" : ",") + text;
              }
              Edr_Style_destroyProperty(&p);
              Edr_Obj_releaseHandle(doc_, v);
            }
          }
        }
        Edr_Obj_releaseHandle(doc_, c);
      }
      Edr_Obj_releaseHandle(doc_, series);
      out += name + "|" + values + "|" + categories + "\n";
    }
    return out;
  }
  // The lines of the elements of one type, with their values.
  std::vector<std::string> linesOf(const std::string &name) {
    std::vector<std::string> out;
    std::istringstream in(tree(true));
    for (std::string line; std::getline(in, line);) {
      const size_t start = line.find_first_not_of(' ');
      if (line.compare(start, name.size(), name) == 0 &&
          (line.size() == start + name.size() || line[start + name.size()] == ' '))
        out.push_back(line.substr(start));
    }
    return out;
  }
};

// ---- Palettes ---------------------------------------------------------------------------------------------------

TEST_F(HwpxChartTest, ChartStylesGiveTheirPalettes) {
  // Line series without colours take their marker colour from the palette, one colour per series.
  const struct {
    const char *style;
    int series;
    std::vector<std::string> colours;
  } cases[] = {
      // Styles outside 1..48, and none, are style 2: one accent per series, unchanged below six series.
      {"", 2, {"5B7BC8", "FB7642"}},
      {"<c:style val='0'/>", 2, {"5B7BC8", "FB7642"}},
      {"<c:style val='49'/>", 2, {"5B7BC8", "FB7642"}},
      {"<c:style val='2'/>", 2, {"5B7BC8", "FB7642"}},
      // Style 10 with eight series: accent1 to accent6, then accent1 and accent2 tinted by 65%.
      {"<c:style val='10'/>", 8, {"5B7BC8", "FB7642", "A9A9A9", "FBCD44", "2A8F68", "9356AB", "94A8DB", "FCA583"}},
      // Style 9: the greys 85, 158 and 112, shaded by 100% (unchanged).
      {"<c:style val='9'/>", 3, {"555555", "9E9E9E", "707070"}},
      // Style 41's own greys.
      {"<c:style val='41'/>", 2, {"D7D7D7", "9E9E9E"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.style);
    reset();
    ASSERT_EQ(import(chartPart(lineChart(manySeries(c.series)) + kAxes, "", c.style)), 0);
    EXPECT_EQ(markerColours(), c.colours);
  }
}

TEST_F(HwpxChartTest, SchemeColoursComeFromTheBuiltInThemeWithTheirTransforms) {
  const std::string fill =
      "<c:spPr><a:solidFill><a:schemeClr val='accent2'><a:lumMod val='50000'/></a:schemeClr></a:solidFill></c:spPr>";
  ASSERT_EQ(import(chartPart(lineChart(series(0, fill)) + kAxes)), 0);
  // accent2 FB7642 at half its luminance.
  EXPECT_EQ(markerColours(), std::vector<std::string>{"9B2D03"});
}

TEST_F(HwpxChartTest, PlotAreasOfStylesAbove32AreTintedThemeColours) {
  const struct {
    const char *style;
    uint32_t rgb;
    const char *tint;
  } cases[] = {
      {"<c:style val='35'/>", 0x5B7BC8, "0.92"},  // accent1 of the built-in colours
      {"<c:style val='40'/>", 0x9356AB, "0.92"},  // ((40 - 1) mod 8) - 1 = 6: accent6
      {"<c:style val='45'/>", 0x000000, "0.3"},   // dk1
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.style);
    reset();
    ASSERT_EQ(import(chartPart(barChart(series(0)) + kAxes, "", c.style)), 0);
    Ooxml_Colour expected{static_cast<uint8_t>(c.rgb >> 16), static_cast<uint8_t>(c.rgb >> 8),
                          static_cast<uint8_t>(c.rgb), 255};
    ASSERT_EQ(Ooxml_Util_Colour_addTint(&expected, c.tint), 0);
    Edr_Object *plot = find(root_, Edr_Chart_Element_PlotArea);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    ASSERT_TRUE(property(plot, Edr_Style_PropertyType_BackgroundColor, &p));
    const Edr_Style_Color fill = Edr_Style_getPropertyColor(&p);
    EXPECT_EQ(fill.r, expected.red);
    EXPECT_EQ(fill.g, expected.green);
    EXPECT_EQ(fill.b, expected.blue);
    Edr_Style_destroyProperty(&p);
    Edr_Obj_releaseHandle(doc_, plot);
  }
}

TEST_F(HwpxChartTest, BarChartsSetTheirPaletteLineChartsNot) {
  // Bars and columns take their automatic colours from the chart's palette: accent1 and on under style 2.
  ASSERT_EQ(import(chartPart(barChart(manySeries(3)) + kAxes)), 0);
  const std::vector<Edr_Style_Color> colours = paletteColours();
  ASSERT_EQ(colours.size(), 3u + 17u);
  EXPECT_EQ(colours[16].r, 0x5B);
  EXPECT_EQ(colours[17].r, 0xFB);
  EXPECT_EQ(colours[18].r, 0xA9);
  // A line chart sets none; its markers still take the palette's colours.
  reset();
  ASSERT_EQ(import(chartPart(lineChart(manySeries(2)) + kAxes)), 0);
  EXPECT_TRUE(paletteColours().empty());
  EXPECT_EQ(markerColours(), (std::vector<std::string>{"5B7BC8", "FB7642"}));
}

TEST_F(HwpxChartTest, PiePalettesHaveOneColourPerPointOfTheFirstSeries) {
  ASSERT_EQ(import(chartPart("<c:pieChart><c:varyColors val='1'/>" + series(0) + "</c:pieChart>")), 0);
  // Sixteen standard entries and one more around the two points' colours.
  EXPECT_EQ(paletteColours().size(), 2u + 17u);
}

// ---- Chart groups -------------------------------------------------------------------------------------------

TEST_F(HwpxChartTest, BarAndLineGroupsMakeOneChartWhicheverComesFirst) {
  for (const bool lineFirst : {false, true}) {
    SCOPED_TRACE(lineFirst);
    reset();
    const std::string bars = barChart(series(0) + series(1));
    const std::string lines = lineChart(series(2));
    ASSERT_EQ(import(chartPart((lineFirst ? lines + bars : bars + lines) + kAxes)), 0);
    EXPECT_EQ(linesOf("chart").size(), 1u);
    // The bar series first by table order, the line series numbered on after them; the line group's value
    // axis is the bars', configured once.
    std::vector<std::string> types;
    for (const std::string &s : linesOf("series")) types.push_back(s);
    EXPECT_EQ(types, (std::vector<std::string>{"series 1 1d 2d", "series 1 1d 2d", "series 4 1d 2d"}));
    EXPECT_EQ(linesOf("seriesname").size(), 3u);
    EXPECT_EQ(linesOf("axisconfig").size(), 2u);
  }
}

TEST_F(HwpxChartTest, ChartKindsGiveTheirModelTypes) {
  const struct {
    std::string plot;
    const char *typespecific;
  } cases[] = {
      {"<c:surfaceChart>" + series(0) + kAxisIds + "</c:surfaceChart>", "typespecific 0x5L 100 0"},
      {"<c:surface3DChart>" + series(0) + kAxisIds + "</c:surface3DChart>", "typespecific 0x5L 100 0"},
      {"<c:radarChart><c:radarStyle val='filled'/>" + series(0) + kAxisIds + "</c:radarChart>",
       "typespecific 0xbL 100 0"},
      {"<c:barChart><c:barDir val='bar'/><c:grouping val='stacked'/>" + series(0) + kAxisIds + "</c:barChart>",
       "typespecific 0x103L 100 100"},
      {"<c:stockChart><c:hiLowLines/>" + series(0) + kAxisIds + "</c:stockChart>", "typespecific 0x4002L 100 0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.plot);
    reset();
    ASSERT_EQ(import(chartPart(c.plot + kAxes)), 0);
    EXPECT_EQ(linesOf("typespecific"), std::vector<std::string>{c.typespecific});
  }
}

TEST_F(HwpxChartTest, PartsWithoutPlotAreaKindOrValueAxisFail) {
  const struct {
    std::string part;
    long err;
  } cases[] = {
      {std::string("<c:chartSpace xmlns:c='") + kChartNs + "'><c:chart/></c:chartSpace>", OwpChart_Err_ChartData},
      {chartPart("<c:valAx><c:axId val='2'/></c:valAx>"), OwpChart_Err_NoChartType},
      {chartPart(barChart(series(0)) + "<c:dateAx><c:axId val='1'/></c:dateAx><c:dateAx><c:axId val='2'/></c:dateAx>"),
       8},
      {"<c:chartSpace", 40710},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.part);
    reset();
    EXPECT_EQ(import(c.part), c.err);
  }
}

// ---- Boxes and axes -----------------------------------------------------------------------------------------

constexpr const char *kTitle =
    "<c:title><c:tx><c:rich><a:p><a:r><a:t>Sales</a:t></a:r></a:p></c:rich></c:tx></c:title>";

TEST_F(HwpxChartTest, PlotBoxLeavesRoomForTitleAndRightLegendThenIsInset) {
  // 36000 by 21600 HWP units: five by three inches.
  ASSERT_EQ(import(chartPart(barChart(series(0)) + kAxes, kTitle) + "", 36000, 21600), 0);
  reset();
  const std::string legend = "<c:legend><c:legendPos val='r'/></c:legend>";
  std::string part = chartPart(barChart(series(0)) + kAxes, kTitle);
  part.replace(part.find("</c:chart>"), 0, legend);
  ASSERT_EQ(import(part), 0);
  const int32_t W = 5 << 16, H = 3 << 16;
  const BoundingBox before{0x2000, 0x8000, W - 0x12000, H - 0x2000};
  const int32_t dx = (before.x1 - before.x0) / 16, dy = (before.y1 - before.y0) / 16;
  const BoundingBox plot = box(Edr_Chart_Element_PlotArea);
  EXPECT_EQ(plot.x0, before.x0 + dx);
  EXPECT_EQ(plot.y0, before.y0 + dy);
  EXPECT_EQ(plot.x1, before.x1 - dx);
  EXPECT_EQ(plot.y1, before.y1 - dy);
  EXPECT_EQ(linesOf("legend"), std::vector<std::string>{"legend 0x1L"});
}

TEST_F(HwpxChartTest, WidePiesGetASquarePlotCentredAcross) {
  ASSERT_EQ(import(chartPart("<c:pieChart>" + series(0) + "</c:pieChart>"), 36000, 21600), 0);
  const int32_t W = 5 << 16, H = 3 << 16;
  // No titles or legend: {1/8, 1/8, W - 1/8, H - 1/8}, cut to its height and centred, then inset.
  const int32_t side = H - 0x4000, x0 = 0x2000 + (W - 0x4000 - side) / 2;
  const int32_t d = side / 16;
  const BoundingBox plot = box(Edr_Chart_Element_PlotArea);
  EXPECT_EQ(plot.x0, x0 + d);
  EXPECT_EQ(plot.x1, x0 + side - d);
  EXPECT_EQ(plot.y0, 0x2000 + d);
  EXPECT_EQ(plot.y1, 0x2000 + side - d);
}

TEST_F(HwpxChartTest, ManualLayoutsCountInEdgeModeAndSaturate) {
  const auto layout = [](const char *x, const char *mode) {
    return std::string("<c:layout><c:manualLayout><c:xMode val='") + mode + "'/><c:yMode val='edge'/><c:x val='" + x +
           "'/><c:y val='0.25'/><c:w val='0.5'/><c:h val='0.5'/></c:manualLayout></c:layout>";
  };
  const int32_t W = 5 << 16, H = 3 << 16;
  // "factor" is no manual layout: the plot box is the automatic one.
  ASSERT_EQ(import(chartPart(layout("0.1", "factor") + barChart(series(0)) + kAxes)), 0);
  const BoundingBox automatic{0x2000, 0x2000, W - 0x2000, H - 0x2000};
  const int32_t dx = (automatic.x1 - automatic.x0) / 16;
  EXPECT_EQ(box(Edr_Chart_Element_PlotArea).x0, automatic.x0 + dx);
  reset();
  ASSERT_EQ(import(chartPart(layout("0.1", "edge") + barChart(series(0)) + kAxes)), 0);
  BoundingBox plot = box(Edr_Chart_Element_PlotArea);
  EXPECT_EQ(plot.x0, static_cast<int32_t>(0.1 * W));
  EXPECT_EQ(plot.y0, static_cast<int32_t>(0.25 * H) + 0x2000);
  // A position past every length is held to the coordinate range.
  reset();
  ASSERT_EQ(import(chartPart(layout("1e300", "edge") + barChart(series(0)) + kAxes)), 0);
  plot = box(Edr_Chart_Element_PlotArea);
  EXPECT_EQ(plot.x0, INT32_MAX);
  EXPECT_EQ(plot.x1, INT32_MAX);
}

TEST_F(HwpxChartTest, AxisConfigurations) {
  const struct {
    std::string axes;
    std::vector<std::string> lines;
  } cases[] = {
      // No c:catAx: the category axis is still described, with the defaults of a missing axis.
      {"<c:valAx><c:axId val='2'/></c:valAx>", {"axisconfig 0x40100070L", "axisconfig 0x40100001L"}},
      // A logarithmic scale writes its base and the logarithms of its limits.
      {"<c:catAx><c:axId val='1'/></c:catAx><c:valAx><c:axId val='2'/><c:scaling><c:logBase val='10'/>"
       "<c:max val='100'/><c:min val='1'/></c:scaling></c:valAx>",
       {"axisconfig 0x40100140L 10d 0d 2d", "axisconfig 0x40100001L"}},
      // Display units from the list, and none for a value outside it.
      {"<c:catAx><c:axId val='1'/></c:catAx><c:valAx><c:axId val='2'/><c:dispUnits><c:builtInUnit "
       "val='thousands'/></c:dispUnits></c:valAx>",
       {"axisconfig 0x40100270L 1000d", "axisconfig 0x40100001L"}},
      {"<c:catAx><c:axId val='1'/></c:catAx><c:valAx><c:axId val='2'/><c:dispUnits><c:builtInUnit "
       "val='dozens'/></c:dispUnits></c:valAx>",
       {"axisconfig 0x40100070L", "axisconfig 0x40100001L"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.axes);
    reset();
    ASSERT_EQ(import(chartPart(barChart(series(0)) + c.axes)), 0);
    EXPECT_EQ(linesOf("axisconfig"), c.lines);
  }
}

TEST_F(HwpxChartTest, TitlesAndTheirDefaults) {
  const std::string axisTitle = "<c:title><c:tx><c:rich/></c:tx></c:title>";
  std::string axes = kAxes;
  axes.replace(axes.find("</c:catAx>"), 0, axisTitle);
  std::string part = chartPart(lineChart(series(0,
                                                "<c:tx><c:strRef><c:strCache><c:pt idx='0'><c:v>Only</c:v>"
                                                "</c:pt></c:strCache></c:strRef></c:tx>")) +
                                   axes,
                               "<c:title/>");
  ASSERT_EQ(import(part), 0);
  // The single series names the chart; the empty axis title is "Axis Title".
  EXPECT_EQ(linesOf("title").size(), 1u);
  EXPECT_EQ(linesOf("axistitle").size(), 1u);
  // Without c:title the chart has no title, whatever its series is called.
  reset();
  part.replace(part.find("<c:title/>"), std::strlen("<c:title/>"), "");
  ASSERT_EQ(import(part), 0);
  EXPECT_TRUE(linesOf("title").empty());
}

// ---- Series ---------------------------------------------------------------------------------------------------

TEST_F(HwpxChartTest, PiePointFillsReplaceTheirPaletteColours) {
  const std::string point =
      "<c:dPt><c:idx val='1'/><c:spPr><a:solidFill><a:srgbClr val='123456'/></a:solidFill></c:spPr></c:dPt>";
  ASSERT_EQ(import(chartPart("<c:pieChart><c:varyColors val='1'/>" + series(0, point) + "</c:pieChart>")), 0);
  const std::vector<Edr_Style_Color> colours = paletteColours();
  ASSERT_EQ(colours.size(), 2u + 17u);
  // Entry 16 keeps accent1; the point's own fill takes entry 17.
  EXPECT_EQ(colours[16].r, 0x5B);
  EXPECT_EQ(colours[17].r, 0x12);
  EXPECT_EQ(colours[17].g, 0x34);
  EXPECT_EQ(colours[17].b, 0x56);
}

TEST_F(HwpxChartTest, PieExplosionsCarryTheLastValueWritten) {
  const std::string points =
      "<c:explosion val='10'/><c:dPt><c:idx val='2'/><c:explosion/></c:dPt>"
      "<c:dPt><c:idx/><c:explosion val='7'/></c:dPt>";
  ASSERT_EQ(import(chartPart("<c:pieChart>" + series(0, points) + "<c:firstSliceAng/></c:pieChart>")), 0);
  EXPECT_EQ(linesOf("explosion"), std::vector<std::string>{"explosion 10"});
  // A point's missing explosion is its index; a missing index the last explosion written.
  EXPECT_EQ(linesOf("datapoint"), (std::vector<std::string>{"datapoint 2 2", "datapoint 2 7"}));
  EXPECT_EQ(linesOf("startangle"), std::vector<std::string>{"startangle 7"});
}

// A series of its own cache body (count and points) with an optional c:tx and categories.
std::string cachedSeries(const std::string &cache, const std::string &extra = "") {
  return "<c:ser>" + extra + "<c:val><c:numRef><c:numCache>" + cache + "</c:numCache></c:numRef></c:val></c:ser>";
}
std::string pts(const std::vector<std::pair<std::string, std::string>> &points) {
  std::string xml;
  for (const auto &[idx, v] : points) xml += "<c:pt idx='" + idx + "'><c:v>" + v + "</c:v></c:pt>";
  return xml;
}

TEST_F(HwpxChartTest, SeriesValuesStandAtTheirPositionsWithinTheirCount) {
  const struct {
    std::string cache;
    const char *values;
  } cases[] = {
      {"<c:ptCount val='4'/>" + pts({{"2", "5"}, {"3", "7"}}), "0,0,5,7"},
      // Gaps inside the cache are zeros at their positions, so later values keep their categories.
      {"<c:ptCount val='3'/>" + pts({{"0", "5"}, {"2", "7"}}), "5,0,7"},
      // A point at or past the count ends the series; a huge index writes no zeros.
      {"<c:ptCount val='2'/>" + pts({{"0", "5"}, {"2", "7"}}), "5"},
      {pts({{"0", "5"}, {"4000000000", "7"}}), "5"},
      // Going back ends the series with the points read so far.
      {"<c:ptCount val='3'/>" + pts({{"1", "5"}, {"0", "7"}}), "0,5"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cache);
    reset();
    ASSERT_EQ(import(chartPart(barChart(cachedSeries(c.cache)) + kAxes)), 0);
    EXPECT_EQ(seriesListing(), std::string("Series1|") + c.values + "|\n");
  }
}

TEST_F(HwpxChartTest, CategoriesAreNumbersUnderAFormatCodeElseTexts) {
  const std::string numbers = "<c:cat><c:numRef><c:numCache><c:formatCode>General</c:formatCode>" +
                              pts({{"0", "1.5"}, {"1", "3"}}) + "</c:numCache></c:numRef></c:cat>";
  const std::string texts = "<c:cat><c:strRef><c:strCache>" + pts({{"0", "a"}, {"1", "b"}}) +
                            "<c:pt idx='2'/><c:pt idx='3'><c:v>d</c:v></c:pt></c:strCache></c:strRef></c:cat>";
  const std::string empty = "<c:cat><c:strLit>" + pts({{"0", "a"}}) +
                           "<c:pt idx='1'><c:v></c:v></c:pt><c:pt idx='2'><c:v>c</c:v></c:pt></c:strLit></c:cat>";
  ASSERT_EQ(import(chartPart(barChart(series(0, numbers) + series(1, texts) + series(2) + series(3, empty)) + kAxes)),
            0);
  // The first point without text ends the texts, a c:v without text as well as a missing one; a series without
  // c:tx is named by its number.
  EXPECT_EQ(seriesListing(), "Series1|1,2|1.5,3\nSeries2|1,2|'a','b'\nSeries3|1,2|\nSeries4|1,2|'a'\n");
}

TEST_F(HwpxChartTest, HugePointCountsSizeListsByThePointsPresent) {
  const std::string point =
      "<c:dPt><c:idx val='1'/><c:spPr><a:solidFill><a:srgbClr val='123456'/></a:solidFill>"
      "</c:spPr></c:dPt>";
  const std::string cache = "<c:ptCount val='2147483647'/>" + pts({{"0", "1"}, {"1", "2"}, {"2", "3"}});
  ASSERT_EQ(import(chartPart("<c:pieChart><c:varyColors val='1'/>" + cachedSeries(cache, point) + "</c:pieChart>")), 0);
  EXPECT_EQ(paletteColours().size(), 3u + 17u);
  EXPECT_EQ(linesOf("colour").size(), 3u);
}

TEST_F(HwpxChartTest, DataLabelsAndThreeDSettings) {
  const struct {
    std::string extra;
    const char *type;
    std::vector<std::string> lines;
  } cases[] = {
      {"<c:dLbls><c:showVal val='1'/></c:dLbls>", "datalabels", {"datalabels 2 32"}},
      {"<c:dLbls><c:delete/></c:dLbls>", "datalabels", {"datalabels 1 1"}},
      {"<c:dLbls><c:showCatName/><c:dLblPos val='outEnd'/><c:numFmt formatCode='0%'/></c:dLbls>",
       "datalabels",
       {"datalabels 14 2 7 '0%'"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.extra);
    reset();
    std::string bars = barChart(series(0));
    bars.replace(bars.find(kAxisIds), 0, c.extra);
    ASSERT_EQ(import(chartPart(bars + kAxes)), 0);
    EXPECT_EQ(linesOf(c.type), c.lines);
  }
  reset();
  ASSERT_EQ(import(chartPart(barChart(series(0)) + kAxes, "<c:view3D><c:rotX val='30'/></c:view3D>")), 0);
  EXPECT_EQ(linesOf("3dspecific"), std::vector<std::string>{"3dspecific 1 30 15 0 0 100 0 0"});
}

TEST_F(HwpxChartTest, SeriesPatterns) {
  const std::string solid = "<c:spPr><a:solidFill><a:srgbClr val='FF0000'/></a:solidFill></c:spPr>";
  // A line series' fill is its stroke.
  ASSERT_EQ(import(chartPart(lineChart(series(0, solid)) + kAxes)), 0);
  Edr_Object *pattern = find(root_, Edr_Chart_Element_Pattern, 2);  // after the two axis patterns
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  ASSERT_TRUE(property(pattern, Edr_Style_PropertyType_WenaxStrokeColor, &p));
  EXPECT_EQ(Edr_Style_getPropertyColor(&p).r, 0xFF);
  Edr_Style_destroyProperty(&p);
  EXPECT_FALSE(property(pattern, Edr_Style_PropertyType_BackgroundColor, &p));
  Edr_Obj_releaseHandle(doc_, pattern);
  // A varied pie's series with a fill has no pattern of its own; an uncoloured line series none either.
  for (const std::string &plot : {"<c:pieChart><c:varyColors val='1'/>" + series(0, solid) + "</c:pieChart>",
                                  lineChart(series(0)) + std::string(kAxes)}) {
    reset();
    ASSERT_EQ(import(chartPart(plot)), 0);
    const std::string t = tree();
    EXPECT_EQ(t.find("  series N D D\n    pattern"), std::string::npos) << t;
  }
}

TEST_F(HwpxChartTest, CategoriesWithoutReferenceAreKept) {
  const std::string literal =
      "<c:cat><c:strLit><c:ptCount val='2'/><c:pt idx='0'><c:v>a</c:v></c:pt><c:pt idx='1'><c:v>b</c:v></c:pt>"
      "</c:strLit></c:cat>";
  ASSERT_EQ(import(chartPart(barChart(series(0, literal)) + kAxes)), 0);
  EXPECT_EQ(linesOf("category"), std::vector<std::string>{"category 'a' 'b'"});
}

// ---- The OLE road ---------------------------------------------------------------------------------------------

// A file's bytes; empty when it cannot be read.
std::string readFile(const std::string &p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(HwpxChartTest, OleChartsConvertLikePackageCharts) {
  // One of the corpus's chart parts where it lies, else a chart of its own.
  const std::string corpusPart =
      readFile(qz_test::corpusPath("other") + "/python-pptx--tests_test_files_snippets_3x2-doughnut-exploded.txt");
  const std::string part = corpusPart.empty() ? chartPart(barChart(series(0)) + kAxes) : corpusPart;
  // The OLE road runs inside an HWP import: the document has its style sheets by then.
  ASSERT_EQ(translate(hwpx_test::basicPackage()), 0);
  const std::string file = path("chart.ole");
  const hangul_test::Bytes bytes = part;
  ASSERT_EQ(hangul_test::createCompound(ctx_, file, {{u"OOXMLChartCONTENTS", bytes}}), 0);
  Url *url = nullptr;
  ASSERT_EQ(Url_fromFilename(file.c_str(), &url, 0), 0);
  Ole_docFile *ole = nullptr;
  ASSERT_EQ(Ole_docFile_open(url, &ole, ctx_), 0);
  Url_destroy(url);
  Ole_stream *stream = nullptr;
  ASSERT_EQ(Ole_stream_openByName(ole, &stream, 0, u"OOXMLChartCONTENTS"), 0);
  OwpDrawingml_Chart *chart = nullptr;
  ASSERT_EQ(OwpDrawingml_Chart_createFromOle(&chart, stream, Ole_stream_size(stream)), 0);
  const BoundingBox frame{0, 0, 5 << 16, 3 << 16};
  EXPECT_EQ(OwpDrawingml_Chart_emitEdr(chart, doc_, root_, &frame, 0), 0);
  OwpDrawingml_Chart_destroy(chart);
  Ole_stream_close(&stream);
  Ole_docFile_close(&ole);
  const std::string fromOle = tree(true);
  reset();
  ASSERT_EQ(import(part), 0);
  EXPECT_EQ(tree(true), fromOle);
  EXPECT_NE(fromOle.find("series"), std::string::npos);
}

TEST(HwpxChartArguments, MissingArgumentsAreRefused) {
  OwpDrawingml_Chart *chart = nullptr;
  EXPECT_EQ(OwpDrawingml_Chart_create(nullptr, nullptr, u"/c.xml"), OwpChart_Err_BadArgument);
  EXPECT_EQ(OwpDrawingml_Chart_create(&chart, nullptr, u"/c.xml"), OwpChart_Err_BadArgument);
  EXPECT_EQ(chart, nullptr);
  EXPECT_EQ(OwpDrawingml_Chart_createFromOle(&chart, nullptr, 10), OwpChart_Err_BadArgument);
  EXPECT_EQ(OwpDrawingml_Chart_emitEdr(nullptr, nullptr, nullptr, nullptr, 0), 16);
  OwpDrawingml_Chart_destroy(nullptr);
  EXPECT_EQ(OwpDrawingml_Chart_getUserShapeRid(nullptr), nullptr);
}

// ---- The corpus -----------------------------------------------------------------------------------------------

// The chart parts among the corpus's snippets, each with the tree its chart gives in a five by three inch
// chart: element types and the kinds of their values in order.
const std::map<std::string, std::string> &snippetTrees() {
  static const std::map<std::string, std::string> trees = {
#include "hwpx_chart_trees.inc"
  };
  return trees;
}

TEST_F(HwpxChartTest, CorpusChartPartsConvertWithTheirTrees) {
  const std::string dir = qz_test::corpusPath("other");
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus";
  int seen = 0;
  for (const auto &[name, expected] : snippetTrees()) {
    const std::string p = dir + "/python-pptx--tests_test_files_snippets_" + name + ".txt";
    if (!std::filesystem::exists(p)) continue;
    SCOPED_TRACE(name);
    seen++;
    reset();
    ASSERT_EQ(import(readFile(p)), 0);
    EXPECT_EQ(tree(), expected);
    // Names, values and categories as a reading of the caches gives them.
    const std::string script = qz_test::sourceDir() + "/libraries/hangul/tests/hwpx_chart_listing.py";
    int status = 0;
    const std::string listing = qz_test::runCommand("/usr/bin/python3 '" + script + "' '" + p + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(seriesListing(), listing);
  }
  EXPECT_EQ(seen, 19);
}

// The tree of the corpus document's 3-D column chart.
const std::string kHwpxTest1Tree =
#include "hwpx_chart_hwpxtest1.inc"
    ;

TEST_F(HwpxChartTest, CorpusThreeDColumnChartConverts) {
  const std::string p = qz_test::corpusPath("hangul") + "/hwpxlib--testFile_error_20230426_HwpxTest1.hwpx";
  if (!std::filesystem::exists(p)) GTEST_SKIP() << "no corpus";
  File *file = openFile(p, File_Flag_Read);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(Hwpx_translateFile(ctx_, &file, doc_, root_), 0);
  File_close(file);
  EXPECT_EQ(tree(), kHwpxTest1Tree);
}

}  // namespace
