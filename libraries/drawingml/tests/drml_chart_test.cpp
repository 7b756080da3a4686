// Chart parts into chart elements: the chart-type groups and their order, the background, the type settings,
// the palette, titles and boxes, axes, series with their names, values, categories, colours, markers and
// data labels, and every chart part of the corpus.
#include "drml_harness.h"

#include "drawingml/drml_chart.h"
#include "drawingml/drml_theme.h"
#include "drml_chart_internal.h"

#include "edr/chart.h"
#include "edr/docprops.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/text.h"
#include "modeltest/groups.h"
#include "pal/mem.h"
#include "wasp/types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

constexpr const char *kChartNs = "http://schemas.openxmlformats.org/drawingml/2006/chart";
constexpr const char *kMainNs = "http://schemas.openxmlformats.org/drawingml/2006/main";

// A null string gives an empty result. A code unit of 128 or above becomes one '?', so expected
// texts can be written in plain ASCII.
std::string narrow(const char16_t *s) {
  std::string out;
  for (; s != nullptr && *s != 0; s++) out += *s < 128 ? static_cast<char>(*s) : '?';
  return out;
}

// A chart part around the plot area's content, with chart-space and chart extras.
std::string chartPart(const std::string &plot, const std::string &chartExtra = "", const std::string &spaceExtra = "") {
  // The two extras land at different levels: spaceExtra becomes a child of c:chartSpace, where
  // c:style and the chart's c:spPr belong, and chartExtra a child of c:chart, where titles,
  // legends and the 3-D view belong. Some tests put an element at the wrong level on purpose to
  // see it ignored.
  return std::string("<?xml version='1.0' encoding='UTF-8'?><c:chartSpace xmlns:c='") + kChartNs + "' xmlns:a='" +
         kMainNs + "' xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'>" + spaceExtra +
         "<c:chart>" + chartExtra + "<c:plotArea>" + plot + "</c:plotArea></c:chart></c:chartSpace>";
}

// The point count is the last point's index plus one, not the number of points: {2, "7"} and {3,
// "8"} give a ptCount of 4. An empty list gives 0 and no points. The format code is left out when
// it is empty.
std::string numCache(const std::vector<std::pair<int, std::string>> &points, const std::string &format = "") {
  std::string xml = "<c:numCache>";
  if (!format.empty()) xml += "<c:formatCode>" + format + "</c:formatCode>";
  xml += "<c:ptCount val='" + std::to_string(points.empty() ? 0 : points.back().first + 1) + "'/>";
  for (const auto &[idx, value] : points)
    xml += "<c:pt idx='" + std::to_string(idx) + "'><c:v>" + value + "</c:v></c:pt>";
  return xml + "</c:numCache>";
}

// The default formula names three cells whatever the points are; the tests compare the cached
// points and the formula text separately, so the two need not agree.
std::string values(const std::vector<std::pair<int, std::string>> &points,
                   const std::string &formula = "Sheet1!$B$2:$B$4") {
  return "<c:val><c:numRef><c:f>" + formula + "</c:f>" + numCache(points) + "</c:numRef></c:val>";
}

// The index serves as both c:idx and c:order. It also shows up in the default name of a series
// without c:tx, which is the index plus one: series 2 is called Series3.
std::string series(int index, const std::string &body) {
  return "<c:ser><c:idx val='" + std::to_string(index) + "'/><c:order val='" + std::to_string(index) + "'/>" + body +
         "</c:ser>";
}

// A category axis with id 1 at the bottom and a value axis with id 2 on the left, each crossing
// the other. kAxisIds is the matching pair that a chart group carries to refer to them, category
// first. Tests also search this text for an axPos element to insert a title before it.
constexpr const char *kAxes =
    "<c:catAx><c:axId val='1'/><c:scaling><c:orientation val='minMax'/></c:scaling><c:axPos val='b'/>"
    "<c:crossAx val='2'/></c:catAx><c:valAx><c:axId val='2'/><c:scaling><c:orientation val='minMax'/>"
    "</c:scaling><c:axPos val='l'/><c:crossAx val='1'/></c:valAx>";
constexpr const char *kAxisIds = "<c:axId val='1'/><c:axId val='2'/>";

// The grouping is fixed to clustered, which gives an overlap of 0; tests of other groupings write
// their c:barChart out by hand.
std::string barChart(const std::string &body, const std::string &direction = "col") {
  return "<c:barChart><c:barDir val='" + direction + "'/><c:grouping val='clustered'/>" + body + kAxisIds +
         "</c:barChart>";
}

// The fixture turns a chart part written as text into a package, converts it into a new document,
// and reads the resulting elements back as indented lines. Most tests compare those lines, so a
// change to the format in walk or value changes the expected strings throughout.
class DrmlChart : public drml_test::DrmlPartTest {
 protected:
  // The chart was made from ooxml_, which belongs to the base class, so it is destroyed before the
  // base tear-down. The pointer is still null in tests that create their charts on their own.
  void TearDown() override {
    Drawingml_Chart_destroy(chart_);
    chart_ = nullptr;
    DrmlPartTest::TearDown();
  }
  void open(Members members) {
    // The content types member goes in front of the caller's members, and its Default entry covers
    // the xml extension, so a test lists just the parts it cares about.
    members.insert(members.begin(),
                   {"[Content_Types].xml",
                    "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'><Default "
                    "Extension='xml' ContentType='application/xml'/></Types>"});
    // The running number gives every package in a test its own file, so a later conversion does
    // not overwrite a zip that was opened earlier.
    std::string file = path("package" + std::to_string(packages_++) + ".zip");
    qz_test::writeFile(file, qz_test::storedZip(members));
    ASSERT_EQ(openPackage(file), 0);
  }
  // Converts the part in a frame of width by height (16.16 inches) into a fresh document of the type.
  long convert(const std::string &xml, int32_t docType = 331, int32_t width = 5 << 16, int32_t height = 3 << 16) {
    // A new document each time keeps the elements of an earlier conversion out of the dump. The
    // type is set before the chart is emitted because the background defaults depend on it.
    newDocument();
    Edr_setDocType(doc_, docType);
    open({{"chart.xml", xml}});
    Drawingml_Chart_destroy(chart_);
    chart_ = nullptr;
    // The chart is created without a theme. An error here is returned at once; otherwise the
    // result is that of emitting, so a caller sees one code for either step.
    long err = Drawingml_Chart_create(&chart_, nullptr, &ooxml_, u"/chart.xml");
    if (err != 0) return err;
    // The default frame of 5 by 3 inches is 327680 by 196608 in 16.16 units, and these are the two
    // numbers that come back as properties 101 and 63 of the chart element.
    BoundingBox box{0, 0, width, height};
    return Drawingml_Chart_emitEdr(chart_, doc_, root_, &box, 0);
  }

  // The chart elements below the root: one line per element, "name: values" with its id and, on request,
  // its rule's properties; texts in quotes.
  std::string elements(bool rules = false) { return walk(root_, 0, rules); }

  // The objects come back as handles the caller has to give up with release once it has finished
  // with the list.
  std::vector<Edr_Object *> kids(Edr_Object *group) { return qz_test::childObjects(doc_, group); }
  void release(const std::vector<Edr_Object *> &objects) { qz_test::releaseObjects(doc_, objects); }

  // Walks depth first. An element puts out its own line, made of its name, id, values, texts and
  // optional rule, and then the lines of its children two spaces further in. The values are direct
  // children too, but they are not groups, so the recursion passes over them.
  std::string walk(Edr_Object *group, int depth, bool rules) {
    std::string out;
    std::vector<Edr_Object *> children = kids(group);
    for (Edr_Object *c : children) {
      if (!Edr_Obj_isGroup(doc_, c)) continue;
      int32_t type = Edr_Chart_getObjectType(doc_, c, nullptr);
      // A group that is no chart element gets no line and adds no depth: its children are listed
      // as if they hung directly below the parent. This hides the frame group that the chart sits
      // in.
      if (type == Edr_Chart_NotAnElement) {
        out += walk(c, depth, rules);
        continue;
      }
      out += std::string(2 * depth, ' ') + narrow(Edr_Chart_getTypeName(type)) + ":";
      // The id string is allocated for the caller. It starts as null and is freed whether or not
      // the call succeeded.
      char16_t *id = nullptr;
      if (Edr_Obj_getGroupIdString(doc_, c, &id) == 0 && id != nullptr) out += " #" + narrow(id);
      Pal_Mem_free(id);
      std::vector<Edr_Object *> values = kids(c);
      for (Edr_Object *v : values) {
        // Bare style properties below an element are its values. Their order is kept, so "series:
        // 1 1d 2.5d 4d" reads as chart type 1 followed by three values.
        if (Edr_Obj_isStyle(doc_, v)) {
          Edr_Style_Property p;
          Edr_Style_initialiseProperty(&p);
          if (Edr_Obj_getStyleProperty(doc_, v, &p) == 0) out += " " + value(&p);
          Edr_Style_destroyProperty(&p);
        }
        if (Edr_Obj_isText(doc_, v)) {
          char16_t *text = nullptr;
          if (Edr_Obj_getText(doc_, v, &text) == 0) out += " \"" + narrow(text) + "\"";
          Pal_Mem_free(text);
        }
      }
      release(values);
      // The rule is fetched for the caller and has to be destroyed here after it has been dumped.
      // An element without a rule just gets no braces.
      if (rules) {
        Edr_StyleRule *rule = nullptr;
        if (Edr_Obj_getGroupAttrStyleRule(doc_, c, &rule) == 0 && rule != nullptr) {
          out += " {" + drml_test::dumpRule(rule) + "}";
          Edr_StyleRule_destroy(rule);
        }
      }
      out += "\n" + walk(c, depth + 1, rules);
    }
    release(children);
    return out;
  }

  // The suffix tells the kinds apart in the expected strings: 2.5 as a double is "2.5d", a length
  // is hexadecimal as in "0x40100070L", a string stands in quotes and the rest are plain decimals.
  // A length of zero prints as "0L", because %#x adds no prefix to zero.
  static std::string value(const Edr_Style_Property *p) {
    char buffer[64];
    if (p->value == Edr_Style_PropertyValue_Kind_Double) {
      std::snprintf(buffer, sizeof buffer, "%gd", Edr_Style_getPropertyDouble(p));
    } else if (p->value == Edr_Style_PropertyValue_Kind_Length) {
      std::snprintf(buffer, sizeof buffer, "%#xL", static_cast<unsigned>(Edr_Style_getPropertyLength(p)));
    } else if (p->value == Edr_Style_PropertyValue_Kind_String) {
      char16_t *text = Edr_Style_getPropertyString(p);
      std::string quoted = "'" + narrow(text) + "'";
      Pal_Mem_free(text);
      return quoted;
    } else {
      std::snprintf(buffer, sizeof buffer, "%d", Edr_Style_getPropertyNumber(p));
    }
    return buffer;
  }

  // The lines of the elements of one type name.
  std::vector<std::string> linesOf(const std::string &name, bool rules = false) {
    // The colon is part of the comparison, so "series" does not pick up "seriesname:" lines.
    // Indentation is cut off, which means depth is lost here; tests that care about the level
    // search the full dump of elements instead.
    std::vector<std::string> out;
    std::istringstream in(elements(rules));
    for (std::string line; std::getline(in, line);) {
      size_t start = line.find_first_not_of(' ');
      if (line.compare(start, name.size() + 1, name + ":") == 0) out.push_back(line.substr(start));
    }
    return out;
  }

  Drawingml_Chart *chart_ = nullptr;
  int packages_ = 0;
};

// A name with both a formula and a cached text: the text becomes the series id in the dump and the
// formula its reference child.
std::string strName(const std::string &text, const std::string &formula = "Sheet1!$B$1") {
  return "<c:tx><c:strRef><c:f>" + formula + "</c:f><c:strCache><c:ptCount val='1'/><c:pt idx='0'><c:v>" + text +
         "</c:v></c:pt></c:strCache></c:strRef></c:tx>";
}

// The labels get consecutive indexes from 0, so the point count is simply the number of labels.
// The formula is fixed.
std::string strCats(const std::vector<std::string> &labels) {
  std::string xml = "<c:cat><c:strRef><c:f>Sheet1!$A$2:$A$4</c:f><c:strCache><c:ptCount val='" +
                    std::to_string(labels.size()) + "'/>";
  for (size_t i = 0; i < labels.size(); i++)
    xml += "<c:pt idx='" + std::to_string(i) + "'><c:v>" + labels[i] + "</c:v></c:pt>";
  return xml + "</c:strCache></c:strRef></c:cat>";
}

// The standard values of these tests; a series made from them dumps as "1d 2.5d 4d" after its
// chart type.
const std::string kThree = values({{0, "1"}, {1, "2.5"}, {2, "4"}});

// The full dump in one place, worth reading before the other tests. The title is taken from the
// name of the single series, the value axis comes before the category axis, and formulas gain a
// leading "=". In the type settings 100 is the gap width and 0 the overlap.
TEST_F(DrmlChart, ColumnChartGivesElementsInOrder) {
  ASSERT_EQ(convert(chartPart(barChart(series(0, strName("Sales") + strCats({"A", "B", "C"}) + kThree)) + kAxes)), 0);
  EXPECT_EQ(elements(),
            "chart:\n"
            "  title: \"Sales\"\n"
            "  plotarea:\n"
            "  typespecific: 0x1L 100 0\n"
            "  axisconfig: 0x40100070L\n"
            "    pattern:\n"
            "  axisconfig: 0x40100001L\n"
            "    pattern:\n"
            "  series: 1 1d 2.5d 4d\n"
            "    pattern:\n"
            "    seriesname: #Sales\n"
            "      reference: \"=Sheet1!$B$1\"\n"
            "    marker:\n"
            "    reference: \"=Sheet1!$B$2:$B$4\"\n"
            "    category: 'A' 'B' 'C'\n"
            "      reference: \"=Sheet1!$A$2:$A$4\"\n");
}

TEST_F(DrmlChart, PartsWithoutChartOrTypeFail) {
  // These codes come through convert, which returns the first failure of creating or emitting. An
  // empty plot area and a missing one give different errors, and the unclosed document gives
  // 30214.
  EXPECT_EQ(convert(chartPart("<c:layout/>")), Drml_Err_NoChartType);
  std::string noPlot = std::string("<c:chartSpace xmlns:c='") + kChartNs + "'><c:chart/></c:chartSpace>";
  EXPECT_EQ(convert(noPlot), Drml_Err_ChartData);
  EXPECT_EQ(convert("<c:chartSpace xmlns:c='x'><c:chart>"), 30214);
  EXPECT_EQ(Drawingml_Chart_create(nullptr, nullptr, &ooxml_, u"/chart.xml"), Drml_Err_BadArgument);
  EXPECT_EQ(Drawingml_Chart_emitEdr(nullptr, doc_, root_, nullptr, 0), 16);
}

// The low byte of the type word is also the first number of the series element. A stacked line
// gives 0x104 and its series starts with 4; the filled radar gives 0xb, which the series shows as
// 11. The upper bits carry variants such as stacking and the smooth scatter line.
TEST_F(DrmlChart, EveryChartTypeElementGivesItsModelType) {
  struct Case {
    std::string group;
    std::string typeWord;
  } cases[] = {
      {"<c:barChart><c:barDir val='bar'/>", "0x3L"},
      {"<c:bar3DChart><c:barDir val='col'/><c:shape val='cylinder'/>", "0x801L"},
      {"<c:lineChart><c:grouping val='stacked'/>", "0x104L"},
      {"<c:line3DChart><c:grouping val='percentStacked'/>", "0x1104L"},
      {"<c:areaChart>", "0x5L"},
      {"<c:area3DChart>", "0x5L"},
      {"<c:surfaceChart>", "0x5L"},
      {"<c:surface3DChart>", "0x5L"},
      {"<c:bubbleChart>", "0x9L"},
      {"<c:radarChart><c:radarStyle val='filled'/>", "0xbL"},
      {"<c:radarChart><c:radarStyle val='marker'/>", "0xaL"},
      {"<c:scatterChart><c:scatterStyle val='smoothMarker'/>", "0x208L"},
      {"<c:scatterChart><c:scatterStyle val='lineMarker'/>", "0x408L"},
      {"<c:stockChart><c:hiLowLines/><c:upDownBars/>", "0xc002L"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.group);
    // Cuts the element name out of the opening tag, so the closing tag can be built from it: in
    // "<c:barChart>" the name starts at position 3 and runs for 8 characters up to the ">".
    std::string name = c.group.substr(3, c.group.find_first_of(">") - 3);
    std::string xml = c.group + series(0, kThree) + kAxisIds + "</c:" + name + ">";
    // A scatter chart has two value axes and no category axis, so the usual pair would not do for
    // it.
    std::string axes =
        name == "scatterChart" ? "<c:valAx><c:axId val='1'/></c:valAx><c:valAx><c:axId val='2'/></c:valAx>" : kAxes;
    ASSERT_EQ(convert(chartPart(xml + axes)), 0);
    std::vector<std::string> types = linesOf("typespecific");
    ASSERT_EQ(types.size(), 1u);
    // "typespecific: " is 14 characters long, so the search from there finds the blank after the
    // type word and cuts off the gap width and overlap. The same is done for "series: " with 8.
    EXPECT_EQ(types[0].substr(0, types[0].find(' ', 14)), "typespecific: " + c.typeWord);
    std::vector<std::string> seriesLines = linesOf("series");
    ASSERT_EQ(seriesLines.size(), 1u);
    uint32_t word = std::stoul(c.typeWord, nullptr, 16);
    EXPECT_EQ(seriesLines[0].substr(0, seriesLines[0].find(' ', 8)), "series: " + std::to_string(word & 0xFF));
  }
  struct Pie {
    std::string group;
    int type;
  } pies[] = {{"pieChart", 6}, {"pie3DChart", 6}, {"ofPieChart", 6}, {"doughnutChart", 7}};
  // The pie kinds have no axis ids and put out no type settings at all, so the type can be read
  // from the series alone. One digit follows the 8 characters of "series: ", hence the 9.
  for (const Pie &pie : pies) {
    SCOPED_TRACE(pie.group);
    ASSERT_EQ(convert(chartPart("<c:" + pie.group + ">" + series(0, kThree) + "</c:" + pie.group + ">")), 0);
    EXPECT_TRUE(linesOf("typespecific").empty());
    ASSERT_EQ(linesOf("series").size(), 1u);
    EXPECT_EQ(linesOf("series")[0].substr(0, 9), "series: " + std::to_string(pie.type));
  }
}

TEST_F(DrmlChart, GapWidthAndOverlapDefaults) {
  // Without a gap width the value is 100. The overlap default depends on the grouping: 100 for
  // stacked bars, against 0 for the clustered ones elsewhere. A missing c:barDir means columns,
  // since the word 0x101 ends in 1. The second part gives both settings and gets them back as
  // written, the negative overlap included.
  ASSERT_EQ(convert(chartPart("<c:barChart><c:grouping val='stacked'/>" + series(0, kThree) + kAxisIds +
                              "</c:barChart>" + kAxes)),
            0);
  EXPECT_EQ(linesOf("typespecific")[0], "typespecific: 0x101L 100 100");
  ASSERT_EQ(convert(chartPart("<c:barChart><c:gapWidth val='50'/><c:overlap val='-20'/>" + series(0, kThree) +
                              kAxisIds + "</c:barChart>" + kAxes)),
            0);
  EXPECT_EQ(linesOf("typespecific")[0], "typespecific: 0x1L 50 -20");
}

TEST_F(DrmlChart, GroupsBeforeTheFirstByTableOrderAreConvertedToo) {
  // The line group stands first in the file, yet its series comes out last: the two bar series
  // take places 0 and 1 and the line series place 2. Its name, Series3, comes from its index 2 and
  // not from its place.
  std::string line = "<c:lineChart>" + series(2, kThree) + kAxisIds + "</c:lineChart>";
  std::string bar = barChart(series(0, kThree) + series(1, kThree));
  ASSERT_EQ(convert(chartPart(line + bar + kAxes)), 0);
  std::vector<std::string> names = linesOf("seriesname");
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[2], "seriesname: #Series3");
  std::vector<std::string> seriesLines = linesOf("series");
  EXPECT_EQ(seriesLines[0].substr(0, 9), "series: 1");
  EXPECT_EQ(seriesLines[2].substr(0, 9), "series: 4");
}

// Each bar group lies by its own direction: a horizontal group after a line group, or after a group of
// columns, keeps its bars.
TEST_F(DrmlChart, EachBarGroupKeepsItsOwnDirection) {
  // The line series takes index 9 to stay clear of the bar series 0 and 1. The expected types also
  // fix the order: a line group before the first bar group follows it, while groups after the
  // first bar group keep their file order.
  const std::string line = "<c:lineChart>" + series(9, kThree) + kAxisIds + "</c:lineChart>";
  const struct {
    std::string plot;
    std::vector<std::string> types;  // the model chart type of each series, in conversion order
  } cases[] = {
      {line + barChart(series(0, kThree), "bar"), {"3", "4"}},
      {barChart(series(0, kThree)) + line + barChart(series(1, kThree), "bar"), {"1", "4", "3"}},
      {barChart(series(0, kThree), "bar") + line + barChart(series(1, kThree)), {"3", "4", "1"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.plot);
    ASSERT_EQ(convert(chartPart(c.plot + kAxes)), 0);
    std::vector<std::string> lines = linesOf("series");
    ASSERT_EQ(lines.size(), c.types.size());
    for (size_t i = 0; i < lines.size(); i++) EXPECT_EQ(lines[i].substr(0, 9), "series: " + c.types[i]) << lines[i];
  }
}

TEST_F(DrmlChart, ChartStyleOutsideItsRangeIsTwo) {
  // Style 2 takes accent colours (black without a theme) for markers; style 1, 9, 17 ... take grey levels.
  auto marker = [&](const std::string &style) {
    // An empty style leaves the element out altogether, which covers the missing case with the
    // same helper as the wrong values.
    std::string extra = style.empty() ? "" : "<c:style val='" + style + "'/>";
    EXPECT_EQ(convert(chartPart("<c:lineChart>" + series(0, kThree) + kAxisIds + "</c:lineChart>" + kAxes, "", extra)),
              0);
    std::vector<std::string> markers = linesOf("marker", true);
    return markers.empty() ? std::string() : markers[0];
  };
  const std::string two = marker("2");
  // Styles 1 and 2 have to differ first, or the comparisons below would hold for a converter that
  // ignores the style. 0 and 49 lie just outside the range of 1 to 48, and "x" is no number.
  EXPECT_NE(two, marker("1"));
  for (const char *style : {"0", "49", "x", ""}) EXPECT_EQ(marker(style), two) << style;
}

TEST_F(DrmlChart, BackgroundDefaultsDependOnTheDocumentType) {
  const std::string xml = chartPart(barChart(series(0, kThree)) + kAxes);
  // The same part is converted as type 332 and then as 330. The first gives a transparent white
  // fill and a transparent line, the second an opaque white fill and an opaque black line. The
  // corpus test below pairs these numbers with .pptx and .docx.
  ASSERT_EQ(convert(xml, 332), 0);
  EXPECT_EQ(linesOf("chart", true)[0], "chart: {235=<kind 11> 224=#00000000 122=@243 101=327680L 63=196608L 61=@46 2=#FFFFFF00}");
  ASSERT_EQ(convert(xml, 330), 0);
  EXPECT_EQ(linesOf("chart", true)[0], "chart: {235=<kind 11> 224=#000000FF 122=@243 101=327680L 63=196608L 61=@46 2=#FFFFFFFF}");
  // A fill of the chart space's own replaces the default fill, while a line set to noFill ends up
  // as the transparent black that type 332 has anyway. The remaining properties do not change.
  ASSERT_EQ(convert(chartPart(barChart(series(0, kThree)) + kAxes, "",
                              "<c:spPr><a:solidFill><a:srgbClr val='FF0000'/></a:solidFill><a:ln><a:noFill/></a:ln>"
                              "</c:spPr>"),
                    332),
            0);
  EXPECT_EQ(linesOf("chart", true)[0], "chart: {235=<kind 11> 224=#00000000 122=@243 101=327680L 63=196608L 61=@46 2=#FF0000FF}");
}

TEST_F(DrmlChart, AFrameTooSmallKeepsItsBackgroundOnly) {
  std::string plain = chartPart(barChart(series(0, "<c:tx><c:v></c:v></c:tx>" + kThree) + series(1, kThree)) + kAxes);
  // 0x3000 is 12288, or 3/16 inch, which is less than the two eighth-inch margins (16384) seen in
  // the box test, so nothing fits inside. At 0x5000, or 5/16 inch, a sixteenth is left both ways
  // and the inner elements appear. Two series are used so that no automatic title gets in the way.
  ASSERT_EQ(convert(plain, 331, 0x3000, 3 << 16), 0);
  EXPECT_EQ(elements(), "chart:\n");
  ASSERT_EQ(convert(plain, 331, 0x5000, 0x5000), 0);
  EXPECT_NE(elements(), "chart:\n");
}

TEST_F(DrmlChart, TitlesJoinTheirRunsAndFallBack) {
  // The blank that ends the first run has to survive, as the runs are joined with nothing between
  // them.
  std::string rich =
      "<c:title><c:tx><c:rich><a:p><a:r><a:t>Q1 </a:t></a:r><a:r><a:t>sales</a:t></a:r></a:p>"
      "</c:rich></c:tx></c:title>";
  std::string two = barChart(series(0, strName("One") + kThree) + series(1, kThree));
  ASSERT_EQ(convert(chartPart(two + kAxes, rich)), 0);
  EXPECT_EQ(linesOf("title")[0], "title: \"Q1 sales\"");
  // An empty title element falls back on a text: with two series it is the fixed "Chart Title",
  // with a single series that series' name.
  ASSERT_EQ(convert(chartPart(two + kAxes, "<c:title/>")), 0);
  EXPECT_EQ(linesOf("title")[0], "title: \"Chart Title\"");
  ASSERT_EQ(convert(chartPart(barChart(series(0, strName("One") + kThree)) + kAxes, "<c:title/>")), 0);
  EXPECT_EQ(linesOf("title")[0], "title: \"One\"");
  std::string titled = std::string(kAxes);
  // The search text occurs in the category axis alone, so the empty title goes there and the value
  // axis stays without one. It gets the default text for axes. Two series and no chart title also
  // mean that no title line is written.
  titled.insert(titled.find("<c:axPos val='b'/>"), "<c:title/>");
  ASSERT_EQ(convert(chartPart(two + titled)), 0);
  std::vector<std::string> axisTitles = linesOf("axistitle", true);
  ASSERT_EQ(axisTitles.size(), 1u);
  EXPECT_EQ(axisTitles[0].substr(0, 25), "axistitle: \"Axis Title\" {");
  EXPECT_TRUE(linesOf("title").empty());
}

TEST_F(DrmlChart, ADeletedAutomaticTitleIsNotMadeFromTheSeries) {
  // One named series is the case in which a title is made up from the series, so the flag has
  // something to suppress.
  const std::string one = barChart(series(0, strName("One") + kThree)) + kAxes;
  struct Case {
    const char *chartExtra;
    bool titled;
  } cases[] = {
      {"", true},
      {"<c:autoTitleDeleted val='0'/>", true},
      {"<c:autoTitleDeleted val='1'/>", false},
      {"<c:autoTitleDeleted val='true'/>", false},
      {"<c:autoTitleDeleted/>", false},
      // A title element of the chart's own still stands.
      {"<c:title/><c:autoTitleDeleted val='1'/>", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.chartExtra);
    ASSERT_EQ(convert(chartPart(one, c.chartExtra)), 0);
    std::vector<std::string> titles = linesOf("title");
    if (c.titled) {
      ASSERT_EQ(titles.size(), 1u);
      EXPECT_EQ(titles[0], "title: \"One\"");
    } else {
      EXPECT_TRUE(titles.empty());
    }
  }
  // Only the chart's own child counts.
  std::string elsewhere = barChart(series(0, strName("One") + kThree)) + kAxes;
  // Passed as a chart-space extra, the flag ends up beside c:chart instead of inside it and the
  // automatic title stays.
  ASSERT_EQ(convert(chartPart(elsewhere, "", "<c:autoTitleDeleted val='1'/>")), 0);
  EXPECT_EQ(linesOf("title").size(), 1u);
}

// The box of an element as its Left, Top, Width and Height.
std::vector<int32_t> boxOf(const std::string &line) {
  std::vector<int32_t> box;
  // The blank before the number is needed: "65=" alone would also match the end of a longer
  // property number. stoi stops at the "L" after the digits, and an absent property becomes -1,
  // which no expected box here contains.
  for (const char *id : {" 65=", " 94=", " 101=", " 63="}) {
    size_t at = line.find(id);
    box.push_back(at == std::string::npos ? -1 : std::stoi(line.substr(at + std::strlen(id))));
  }
  return box;
}

TEST_F(DrmlChart, BoxesFollowLegendPositionsAndManualLayouts) {
  const std::string bars = barChart(series(0, kThree) + series(1, kThree)) + kAxes;
  // 5 by 3 inches: "tr" is placed as "t", the legend's three-eighths above the plot area.
  ASSERT_EQ(convert(chartPart(bars, "<c:legend><c:legendPos val='tr'/></c:legend>")), 0);
  std::vector<std::string> legends = linesOf("legend", true);
  ASSERT_EQ(legends.size(), 1u);
  // The legend's first value is its position: 0 for "tr" here and 1 for "r" further down.
  EXPECT_EQ(legends[0].substr(0, 11), "legend: 0L ");
  // Plot area {1/8, 1/2, 4 7/8, 2 7/8} and legend {1/8, 1/8, 4 7/8, 1/2}, each inset by sixteenths.
  EXPECT_EQ(boxOf(linesOf("plotarea", true)[0]), (std::vector<int32_t>{27648, 42496, 272384, 136192}));
  // The legend's height of 24576 has a sixteenth of 1536, so its top is 8192 + 1536 = 9728 and its
  // height 24576 - 3072 = 21504.
  EXPECT_EQ(boxOf(legends[0]), (std::vector<int32_t>{27648, 9728, 272384, 21504}));
  // Without legendPos no legend is written and no room is kept.
  ASSERT_EQ(convert(chartPart(bars, "<c:legend/>")), 0);
  EXPECT_TRUE(linesOf("legend").empty());
  ASSERT_EQ(convert(chartPart(bars, "<c:legend><c:legendPos val='r'/></c:legend>")), 0);
  EXPECT_EQ(linesOf("legend", true)[0].substr(0, 13), "legend: 0x1L ");
  // A manual layout counts only with both modes "edge".
  const std::string half =
      "<c:layout><c:manualLayout><c:xMode val='edge'/>%Y<c:x val='0.5'/><c:y val='0.5'/>"
      "<c:w val='0.25'/><c:h val='0.25'/></c:manualLayout></c:layout>";
  // "%Y" marks where the vertical mode goes. It is cut out for the first variant and replaced by
  // the element for the second, so the two layouts differ in nothing else.
  std::string onlyX = half;
  onlyX.replace(onlyX.find("%Y"), 2, "");
  std::string both = half;
  both.replace(both.find("%Y"), 2, "<c:yMode val='edge'/>");
  ASSERT_EQ(convert(chartPart(onlyX + bars)), 0);
  // With the vertical mode missing the layout is ignored as a whole, and the left edge is that of
  // the automatic box.
  EXPECT_EQ(boxOf(linesOf("plotarea", true)[0])[0], 27648);
  ASSERT_EQ(convert(chartPart(both + bars)), 0);
  // The fractions apply to the full frame: half of 327680 is 163840 and a quarter 81920.
  // Vertically, half of 196608 is 98304, and the top lies an eighth inch (8192) lower at 106496;
  // the height gives up the same amount, 49152 - 8192 = 40960. The inset by sixteenths is not
  // applied here.
  EXPECT_EQ(boxOf(linesOf("plotarea", true)[0]), (std::vector<int32_t>{163840, 106496, 81920, 40960}));
}

TEST_F(DrmlChart, APiePlotAreaIsSquareAndCentred) {
  ASSERT_EQ(convert(chartPart("<c:pieChart>" + series(0, kThree) + "</c:pieChart>")), 0);
  // The 4 3/4 by 2 3/4 inches left are cut to a centred square, then inset.
  EXPECT_EQ(boxOf(linesOf("plotarea", true)[0]), (std::vector<int32_t>{84992, 19456, 157696, 157696}));
}

TEST_F(DrmlChart, PieSettingsComeFromThePieChartOnly) {
  // Point 1 has an explosion of its own and point 2 has none, so just one datapoint element is
  // expected although there are two c:dPt.
  std::string exploded = series(0,
                                "<c:explosion val='12'/><c:dPt><c:idx val='1'/><c:explosion val='30'/></c:dPt>"
                                "<c:dPt><c:idx val='2'/></c:dPt>" +
                                    kThree);
  // A c:firstSliceAng without a val still gives a start angle, of 0. The doughnut below carries
  // the same settings with a real angle and yields neither explosion nor angle.
  ASSERT_EQ(convert(chartPart("<c:pieChart><c:varyColors val='1'/>" + exploded + "<c:firstSliceAng/></c:pieChart>")),
            0);
  EXPECT_EQ(linesOf("explosion"), (std::vector<std::string>{"explosion: 12"}));
  EXPECT_EQ(linesOf("datapoint"), (std::vector<std::string>{"datapoint: 1 30"}));
  EXPECT_EQ(linesOf("startangle"), (std::vector<std::string>{"startangle: 0"}));
  ASSERT_EQ(convert(chartPart("<c:doughnutChart>" + exploded + "<c:firstSliceAng val='90'/></c:doughnutChart>")), 0);
  EXPECT_TRUE(linesOf("explosion").empty());
  EXPECT_TRUE(linesOf("startangle").empty());
}

TEST_F(DrmlChart, ThreeDViewHasEightNumbers) {
  // The file sets nothing but rotX, which comes back as the second number; the other seven are
  // what an unset view gives.
  ASSERT_EQ(convert(chartPart(barChart(series(0, kThree)) + kAxes, "<c:view3D><c:rotX val='30'/></c:view3D>")), 0);
  EXPECT_EQ(linesOf("3dspecific"), (std::vector<std::string>{"3dspecific: 1 30 15 0 0 100 0 0"}));
}

// Joins a line group to category axis 1 and to a value axis of the caller's choice, so tests can
// share an axis, add a second one, or name an id that does not exist.
std::string lineGroup(const std::string &body, int valueId) {
  return "<c:lineChart>" + body + "<c:axId val='1'/><c:axId val='" + std::to_string(valueId) + "'/></c:lineChart>";
}

TEST_F(DrmlChart, EveryGroupGetsAStylePalette) {
  // Property 235 on the chart element is the palette; the next test reads its colours.
  for (const std::string &plot : {"<c:pieChart>" + series(0, kThree) + "</c:pieChart>",
                                  barChart(series(0, kThree)) + kAxes, lineGroup(series(0, kThree), 2) + kAxes}) {
    SCOPED_TRACE(plot);
    ASSERT_EQ(convert(chartPart(plot)), 0);
    std::string chart = linesOf("chart", true)[0];
    EXPECT_NE(chart.find("235="), std::string::npos) << chart;
  }
}

TEST_F(DrmlChart, ThePaletteFollowsTheChartsThemeAndStyle) {
  // Builds either a theme or a theme override, depending on the root name. The first accent tells
  // the two files apart, the second is a red, the third is white and the rest are grey, so a
  // colour taken from the wrong slot or the wrong file fails the checks below.
  auto schemeOf = [](const char *root, const char *accent1) {
    std::string slots;
    for (const char *name : {"dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4", "accent5",
                             "accent6", "hlink", "folHlink"}) {
      const char *value = std::strcmp(name, "accent1") == 0   ? accent1
                          : std::strcmp(name, "accent2") == 0 ? "9F2936"
                          : std::strcmp(name, "accent3") == 0 ? "FFFFFF"
                                                              : "808080";
      slots += std::string("<a:") + name + "><a:srgbClr val='" + value + "'/></a:" + name + ">";
    }
    return std::string("<a:") + root + " xmlns:a='" + kMainNs + "'><a:themeElements><a:clrScheme name='s'>" + slots +
           "</a:clrScheme></a:themeElements></a:" + root + ">";
  };
  auto rels = [](const std::string &type, const std::string &target) {
    return "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'><Relationship "
           "Id='rId1' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
           type + "' Target='" + target + "'/></Relationships>";
  };
  using Rgb = std::vector<int>;
  struct Case {
    const char *overrideTarget;  // nullptr: no override relationship
    const char *style;
    std::string group;
    Rgb first;  // empty: the style's shades of the second accent
  } cases[] = {
      {"theme/override1.xml", "2", lineGroup(series(0, kThree), 2), {0x4F, 0x81, 0xBD}},
      {"theme/missing.xml", "2", lineGroup(series(0, kThree), 2), {0xC6, 0xD9, 0xF0}},
      {nullptr, "2", barChart(series(0, kThree)), {0xC6, 0xD9, 0xF0}},
      {nullptr, "12", barChart(series(0, kThree) + series(1, kThree) + series(2, kThree)), {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.overrideTarget != nullptr ? c.overrideTarget : "no override") + " style " + c.style);
    newDocument();
    Members members = {
        {"_rels/.rels", rels("officeDocument", "ppt/presentation.xml")},
        {"ppt/presentation.xml", "<p:presentation xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main'/>"},
        {"ppt/_rels/presentation.xml.rels", rels("theme", "theme/theme1.xml")},
        {"ppt/theme/theme1.xml", schemeOf("theme", "C6D9F0")},
        {"ppt/theme/override1.xml", schemeOf("themeOverride", "4F81BD")},
        {"ppt/chart.xml", chartPart(c.group + kAxes, "", std::string("<c:style val='") + c.style + "'/>")},
    };
    if (c.overrideTarget != nullptr)
      members.push_back({"ppt/_rels/chart.xml.rels", rels("themeOverride", c.overrideTarget)});
    open(members);
    Drawingml_Theme *theme = nullptr;
    // The theme is looked up from the chart part's name, which makes both the part's own override
    // relationship and the presentation's theme take part.
    ASSERT_EQ(Drml_getDrawingmlThemeContext(&ooxml_, u"/ppt/chart.xml", &theme), 0);
    ASSERT_NE(theme, nullptr);
    Drawingml_Chart_destroy(chart_);
    chart_ = nullptr;
    ASSERT_EQ(Drawingml_Chart_create(&chart_, theme, &ooxml_, u"/ppt/chart.xml"), 0);
    BoundingBox box{0, 0, 5 << 16, 3 << 16};
    EXPECT_EQ(Drawingml_Chart_emitEdr(chart_, doc_, root_, &box, 0), 0);
    // The theme belongs to the test, which has to finalise it and then free the memory. That
    // happens after the chart has been emitted, since the chart was created with this pointer.
    Drawingml_Theme_finalise(theme);
    Pal_Mem_free(theme);
    Edr_Object *group = nullptr;
    std::vector<Edr_Object *> frames = kids(root_);
    // The chart element lies two levels below the root, inside a frame group. The match is claimed
    // as a handle of its own because the list it comes from is released straight away.
    for (Edr_Object *frame : frames) {
      std::vector<Edr_Object *> inner = kids(frame);
      for (Edr_Object *o : inner)
        if (group == nullptr && Edr_Obj_isGroup(doc_, o) &&
            Edr_Chart_getObjectType(doc_, o, nullptr) == Edr_Chart_Element_Chart)
          Edr_Obj_claimHandle(doc_, o, &group);
      release(inner);
    }
    release(frames);
    ASSERT_NE(group, nullptr);
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_Obj_getGroupAttrStyleRule(doc_, group, &rule), 0);
    Edr_Obj_releaseHandle(doc_, group);
    // The property is looked up inside the rule and the palette is reached through it, so the rule
    // stays alive until the colours have been compared.
    const Edr_Style_Property *p =
        rule != nullptr ? Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxPalette) : nullptr;
    ASSERT_NE(p, nullptr);
    const auto *palette = static_cast<const Edr_Style_Palette *>(p->data.pointer);
    const int series = c.first.empty() ? 3 : 1;
    // The series colours start at entry 16, and one more entry follows them: one series gives a
    // count of 18, three give 20.
    ASSERT_EQ(palette->count, 16 + series + 1);
    for (int n = 0; n < series; n++) {
      const Edr_Style_Color colour = Edr_Style_Palette_colors(palette)[16 + n];
      const Rgb rgb{colour.r, colour.g, colour.b};
      if (!c.first.empty()) {
        EXPECT_EQ(rgb, c.first);
      } else {
        // The second accent is 9F2936, so its red part exceeds the green and the blue in the
        // shades too. White is ruled out because the third accent is white, and a palette that
        // moved on to the next accent would show it.
        EXPECT_GT(rgb[0], rgb[1]) << n;  // reds of the second accent
        EXPECT_GT(rgb[0], rgb[2]) << n;
        EXPECT_NE(rgb, (Rgb{255, 255, 255})) << n;
      }
    }
    Edr_StyleRule_destroy(rule);
  }
}



// A value axis with the id and the children given, for the axis cases.
std::string valueAxis(int id, const std::string &inner, const std::string &scaling = "") {
  // The scaling children go inside c:scaling and the rest after it, so a case can set limits and
  // appearance separately. The axis has no position unless inner gives one.
  return "<c:valAx><c:axId val='" + std::to_string(id) + "'/><c:scaling>" + scaling + "</c:scaling>" + inner +
         "</c:valAx>";
}


TEST_F(DrmlChart, ValueAxisScaleFormatAndUnits) {
  struct Case {
    std::string scaling, inner, expected;
  } cases[] = {
      // ln(1000) / ln(10) for the maximum; a minimum of 0 cannot be logarithmic.
      {"<c:logBase val='10'/><c:min val='0'/><c:max val='1000'/>", "", "axisconfig: 0x40100150L 10d 3d"},
      {"<c:logBase val='1.5'/><c:max val='8'/>", "", "axisconfig: 0x40100050L 8d"},
      {"<c:orientation val='maxMin'/><c:min val='-5'/>", "<c:majorUnit val='2.5'/>",
       "axisconfig: 0x40100028L -5d 2.5d"},
      {"", "<c:dispUnits><c:builtInUnit val='thousands'/></c:dispUnits>", "axisconfig: 0x40100270L 1000d"},
      {"", "<c:dispUnits><c:builtInUnit/></c:dispUnits>", "axisconfig: 0x40100270L 1000d"},
      {"", "<c:dispUnits><c:builtInUnit val='dozens'/></c:dispUnits>", "axisconfig: 0x40100070L"},
      {"", "<c:dispUnits><c:custUnit val='12'/></c:dispUnits>", "axisconfig: 0x40100270L 12d"},
      {"", "<c:numFmt formatCode='0.0%' sourceLinked='0'/>", "axisconfig: 0x40100074L '0.0%'"},
      {"", "<c:delete val='1'/>", "axisconfig: 0x70L"},
      {"", "<c:majorTickMark val='cross'/><c:tickLblPos val='low'/>", "axisconfig: 0x20400070L"},
      {"", "<c:majorTickMark val='none'/><c:tickLblPos val='none'/>", "axisconfig: 0x70L"},
      {"", "<c:axPos val='r'/><c:majorTickMark val='in'/><c:tickLblPos val='high'/>", "axisconfig: 0x90200070L"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.scaling + c.inner);
    ASSERT_EQ(convert(chartPart(lineGroup(series(0, kThree), 2) + "<c:catAx><c:axId val='1'/></c:catAx>" +
                                valueAxis(2, c.inner, c.scaling))),
              0);
    std::vector<std::string> axes = linesOf("axisconfig");
    ASSERT_EQ(axes.size(), 2u);
    // The value axis comes first in the output although the category axis stands first in the
    // file.
    EXPECT_EQ(axes[0], c.expected);
  }
}

TEST_F(DrmlChart, ValueAxesAreSharedChosenAndDefaulted) {
  const std::string category = "<c:catAx><c:axId val='1'/></c:catAx>";
  const std::string bar = "<c:barChart>" + series(0, kThree) + "<c:axId val='1'/><c:axId val='2'/></c:barChart>";
  // A second group on the axis just configured writes none; a later group back on an earlier axis writes
  // only its scale bits.
  ASSERT_EQ(convert(chartPart(bar + lineGroup(series(1, kThree), 2) + category + valueAxis(2, "<c:axPos val='l'/>"))),
            0);
  EXPECT_EQ(linesOf("axisconfig").size(), 2u);
  std::string area = "<c:areaChart>" + series(2, kThree) + "<c:axId val='1'/><c:axId val='2'/></c:areaChart>";
  // The bars and the areas use axis 2, with the lines on axis 3 in between, so that axis 2 is no
  // longer the latest one when the areas return to it.
  std::string shared = bar + lineGroup(series(1, kThree), 3) + area + category +
                       valueAxis(2, "<c:axPos val='l'/>", "<c:max val='5'/>") + valueAxis(3, "<c:axPos val='r'/>");
  ASSERT_EQ(convert(chartPart(shared)), 0);
  std::vector<std::string> axes = linesOf("axisconfig");
  ASSERT_EQ(axes.size(), 4u);
  EXPECT_EQ(axes[0], "axisconfig: 0x40100050L 5d");
  EXPECT_EQ(axes[1], "axisconfig: 0x40100001L");
  EXPECT_EQ(axes[2], "axisconfig: 0xc0100070L");
  // The returning axis has 0x50 and its maximum of 5 but none of the tick and label bits that its
  // first entry, 0x40100050, carried, so it is scaled again without being drawn twice.
  EXPECT_EQ(axes[3], "axisconfig: 0x50L 5d");
  // A secondary axis of its own on the right.
  std::string secondary = bar + lineGroup(series(1, kThree), 3) + category + valueAxis(2, "<c:axPos val='l'/>") +
                          valueAxis(3, "<c:axPos val='r'/>", "<c:max val='50'/>");
  ASSERT_EQ(convert(chartPart(secondary)), 0);
  axes = linesOf("axisconfig");
  ASSERT_EQ(axes.size(), 3u);
  // Compared with an axis on the left, the top bit 0x80000000 is added for the right-hand
  // position: 0x40100050 becomes 0xc0100050.
  EXPECT_EQ(axes[2], "axisconfig: 0xc0100050L 50d");
  // An id no axis has takes the first c:valAx; without any the chart fails.
  ASSERT_EQ(convert(chartPart(lineGroup(series(0, kThree), 9) + category + valueAxis(2, "", "<c:max val='7'/>"))), 0);
  EXPECT_EQ(linesOf("axisconfig")[0], "axisconfig: 0x40100050L 7d");
  // With no value axis in the plot area there is nothing to fall back on, and the conversion
  // returns 8.
  EXPECT_EQ(convert(chartPart(lineGroup(series(0, kThree), 9) + category)), 8);
  // The line patterns of the axis and its major gridlines.
  ASSERT_EQ(convert(chartPart(lineGroup(series(0, kThree), 2) + category +
                              valueAxis(2,
                                        "<c:majorGridlines><c:spPr><a:ln><a:solidFill><a:srgbClr val='00FF00'/>"
                                        "</a:solidFill></a:ln></c:spPr></c:majorGridlines>"))),
            0);
  std::vector<std::string> patterns = linesOf("pattern", true);
  // The value axis is written first, so the first pattern belongs to its line and the second to
  // its major gridlines, which carry the green set in the file.
  ASSERT_GE(patterns.size(), 2u);
  EXPECT_NE(patterns[1].find("58=1"), std::string::npos) << patterns[1];
  EXPECT_NE(patterns[1].find("224=#00FF00FF"), std::string::npos) << patterns[1];
}

TEST_F(DrmlChart, ScatterAxesComeFromTheFirstTwoValueAxes) {
  // The group names axis 10 first, for X, and axis 20 second, for Y. The tests place the axes
  // themselves in either order to show what depends on the ids and what on the position in the
  // file.
  const std::string scatter =
      "<c:scatterChart><c:scatterStyle val='marker'/>" +
      series(0, "<c:xVal><c:numRef><c:f>S!$A$1:$A$3</c:f>" + numCache({{0, "1"}, {1, "2"}, {2, "3"}}, "General") +
                    "</c:numRef></c:xVal><c:yVal><c:numRef><c:f>S!$B$1:$B$3</c:f>" +
                    numCache({{0, "5"}, {1, "6"}, {2, "7"}}) + "</c:numRef></c:yVal>") +
      "<c:axId val='10'/><c:axId val='20'/></c:scatterChart>";
  ASSERT_EQ(convert(chartPart(scatter + valueAxis(20, "", "<c:max val='9'/>") + valueAxis(10, ""))), 0);
  std::vector<std::string> axes = linesOf("axisconfig");
  ASSERT_EQ(axes.size(), 2u);
  // The maximum of 9 belongs to axis 20, the Y axis, and is found on the first element; the X axis
  // follows. The X values of the series are written where other charts have their category labels,
  // as numbers.
  EXPECT_EQ(axes[0], "axisconfig: 0x40100050L 9d");
  EXPECT_EQ(axes[1], "axisconfig: 0x40100470L");
  EXPECT_EQ(linesOf("series")[0], "series: 8 5d 6d 7d");
  EXPECT_EQ(linesOf("category")[0], "category: 1d 2d 3d");
  // An X axis beyond the first two value axes is not found.
  EXPECT_EQ(convert(chartPart(scatter + valueAxis(20, "") + valueAxis(30, "") + valueAxis(10, ""))), 8);
}

// A scatter chart's first c:valAx is usually its X axis: its title is the horizontal category title, and the
// title of the axis the second c:axId names stands turned beside the plot as the value title.
TEST_F(DrmlChart, ScatterAxisTitlesComeFromTheAxesTheirIdsName) {
  const std::string scatter =
      "<c:scatterChart><c:scatterStyle val='marker'/>" +
      series(0, "<c:xVal><c:numRef><c:f>S!$A$1:$A$3</c:f>" + numCache({{0, "1"}, {1, "2"}, {2, "3"}}, "General") +
                    "</c:numRef></c:xVal><c:yVal><c:numRef><c:f>S!$B$1:$B$3</c:f>" +
                    numCache({{0, "5"}, {1, "6"}, {2, "7"}}) + "</c:numRef></c:yVal>") +
      "<c:axId val='10'/><c:axId val='20'/></c:scatterChart>";
  auto titled = [](const char *text) {
    return std::string("<c:title><c:tx><c:rich><a:p><a:r><a:t>") + text + "</a:t></a:r></a:p></c:rich></c:tx></c:title>";
  };
  // Both file orders give the same titles in the same order, X before Y, so the pairing goes by
  // the ids and not by the position of the axes.
  for (bool xFirst : {true, false}) {
    SCOPED_TRACE(xFirst);
    const std::string x = valueAxis(10, "<c:axPos val='b'/>" + titled("Volume"));
    const std::string y = valueAxis(20, "<c:axPos val='l'/>" + titled("Height"));
    ASSERT_EQ(convert(chartPart(scatter + (xFirst ? x + y : y + x))), 0);
    std::vector<std::string> titles = linesOf("axistitle", true);
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0].substr(0, 19), "axistitle: \"Volume\"");
    EXPECT_EQ(titles[1].substr(0, 19), "axistitle: \"Height\"");
    // The X title lies below the plot area, the Y title left of it.
    EXPECT_GT(boxOf(titles[0])[1], boxOf(titles[1])[1]);
    EXPECT_LT(boxOf(titles[1])[0], boxOf(titles[0])[0]);
  }
  // A chart with a category axis keeps the category and first value axes' titles.
  std::string axes = std::string(kAxes);
  // The title is put into the value axis alone, whose axPos is the one with "l", and the single
  // axis title shows that the category axis did not get one.
  axes.insert(axes.find("<c:axPos val='l'/>"), titled("Amount"));
  ASSERT_EQ(convert(chartPart(barChart(series(0, kThree)) + axes)), 0);
  std::vector<std::string> titles = linesOf("axistitle");
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0].substr(0, 19), "axistitle: \"Amount\"");
}

TEST_F(DrmlChart, ADateAxisIsTheCategoryAxis) {
  const std::string value = "<c:valAx><c:axId val='2'/><c:axPos val='l'/></c:valAx>";
  // Reversed and without ticks and labels, so that the date axis gives a word clearly different
  // from the 0x40100001 of a plain category axis: 0x08 for the reversal is added to the low 1, and
  // the upper bits are gone.
  const std::string hidden =
      "<c:dateAx><c:axId val='1'/><c:scaling><c:orientation val='maxMin'/></c:scaling><c:majorTickMark "
      "val='none'/><c:tickLblPos val='none'/></c:dateAx>";
  ASSERT_EQ(convert(chartPart(lineGroup(series(0, kThree), 2) + hidden + value)), 0);
  std::vector<std::string> axes = linesOf("axisconfig");
  ASSERT_EQ(axes.size(), 2u);
  // Reversed, without ticks or labels, as the file asks.
  EXPECT_EQ(axes[1], "axisconfig: 0x9L");
  // A date axis anywhere else is no axis.
  const std::string stray = "<c:dateAx><c:tickLblPos val='none'/></c:dateAx>";
  // The date axis goes in as a chart extra, beside the plot area. The plot then has no category
  // axis of its own, and one with default settings is written all the same.
  ASSERT_EQ(convert(chartPart(lineGroup(series(0, kThree), 2) + value, stray)), 0);
  EXPECT_EQ(linesOf("axisconfig")[1], "axisconfig: 0x40100001L");
}

TEST_F(DrmlChart, PieLabelsLiveInTheCategoryAxis) {
  // Value and percentage are switched on and the category name is off. A pie has a single
  // axisconfig, and the settings show up as extra upper bits in it: 0x42500801 against 0x40000801
  // for a pie without labels.
  std::string labels =
      "<c:dLbls><c:dLblPos val='outEnd'/><c:showVal val='1'/><c:showCatName val='0'/>"
      "<c:showPercent val='1'/></c:dLbls>";
  ASSERT_EQ(convert(chartPart("<c:pieChart>" + series(0, labels + kThree) + "</c:pieChart>")), 0);
  std::vector<std::string> axes = linesOf("axisconfig");
  ASSERT_EQ(axes.size(), 1u);
  EXPECT_EQ(axes[0], "axisconfig: 0x42500801L");
  ASSERT_EQ(convert(chartPart("<c:pieChart>" + series(0, kThree) + "</c:pieChart>")), 0);
  EXPECT_EQ(linesOf("axisconfig")[0], "axisconfig: 0x40000801L");
}

TEST_F(DrmlChart, SeriesValuesStandAtTheirPositions) {
  struct Case {
    std::vector<std::pair<int, std::string>> points;
    std::string expected;
  } cases[] = {
      {{{2, "7"}, {3, "8"}}, "series: 4 0d 0d 7d 8d"},
      // A gap inside the cache keeps the later values at their own positions.
      {{{0, "1"}, {3, "4"}}, "series: 4 1d 0d 0d 4d"},
      // A point that goes back ends the values; the chart keeps those read.
      {{{0, "1"}, {1, "2"}, {1, "9"}}, "series: 4 1d 2d"},
      {{}, "series: 4"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(convert(chartPart(lineGroup(series(0, values(c.points)), 2) + kAxes)), 0);
    EXPECT_EQ(linesOf("series")[0], c.expected);
  }
  // A point without a value and a series without values.
  std::string noValue =
      "<c:val><c:numRef><c:f>A</c:f><c:numCache><c:pt idx='0'><c:v>3</c:v></c:pt><c:pt idx='1'/>"
      "<c:pt idx='2'><c:v>5</c:v></c:pt></c:numCache></c:numRef></c:val>";
  ASSERT_EQ(convert(chartPart(lineGroup(series(0, noValue) + series(1, ""), 2) + kAxes)), 0);
  std::vector<std::string> seriesLines = linesOf("series");
  ASSERT_EQ(seriesLines.size(), 2u);
  EXPECT_EQ(seriesLines[0], "series: 4 3d");
  EXPECT_EQ(seriesLines[1], "series: 4");
}

TEST_F(DrmlChart, SeriesNamesAndReferences) {
  struct Case {
    std::string body, name, reference;
  } cases[] = {
      {strName("Revenue", "'Bob''s data'!$B$1"), "seriesname: #Revenue", "reference: \"='Bob's data'!$B$1\""},
      {strName("Cost", "=Sheet1!$C$1"), "seriesname: #Cost", "reference: \"=Sheet1!$C$1\""},
      {"<c:tx><c:v>Literal</c:v></c:tx>", "seriesname: #Literal", ""},
      {"", "seriesname: #Series1", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_EQ(convert(chartPart(lineGroup(series(0, c.body + kThree), 2) + kAxes)), 0);
    std::string text = elements();
    // The line end belongs to the search text, so a longer name that merely starts the same way
    // does not pass.
    EXPECT_NE(text.find(c.name + "\n"), std::string::npos) << text;
    if (!c.reference.empty()) {
      // Six blanks are depth three, the children of the series name. The reference of the values
      // lies one level higher and cannot be mistaken for this one.
      EXPECT_NE(text.find("      " + c.reference), std::string::npos) << text;
    }
  }
}

TEST_F(DrmlChart, CategoriesNeedAReference) {
  // Labels given as literals instead of a reference leave the category element empty, without
  // labels and without a reference child.
  std::string literal = "<c:cat><c:strLit><c:ptCount val='1'/><c:pt idx='0'><c:v>A</c:v></c:pt></c:strLit></c:cat>";
  ASSERT_EQ(convert(chartPart(lineGroup(series(0, literal + kThree), 2) + kAxes)), 0);
  EXPECT_EQ(linesOf("category"), (std::vector<std::string>{"category:"}));
  std::string stopping =
      "<c:cat><c:strRef><c:f>A</c:f><c:strCache><c:pt idx='0'><c:v>X</c:v></c:pt><c:pt idx='1'/>"
      "<c:pt idx='2'><c:v>Z</c:v></c:pt></c:strCache></c:strRef></c:cat>";
  ASSERT_EQ(convert(chartPart(lineGroup(series(0, stopping + kThree), 2) + kAxes)), 0);
  // Labels follow the rule of the values: the point without a text ends the list, so "Z" is lost
  // although it has a text and an index of its own.
  EXPECT_EQ(linesOf("category"), (std::vector<std::string>{"category: 'X'"}));
}

TEST_F(DrmlChart, MarkersByTheirSymbols) {
  struct Case {
    std::string marker;
    std::string kind;  // empty: no marker element
  } cases[] = {
      {"", "71=@4096"},
      {"<c:marker><c:symbol val='none'/></c:marker>", ""},
      {"<c:marker><c:symbol val='picture'/></c:marker>", "71=@1024"},
      {"<c:marker><c:symbol val='triangle'/></c:marker>", "71=@768"},
      {"<c:marker><c:symbol val='dash'/></c:marker>", "71=@2304"},
      {"<c:marker><c:symbol val='bogus'/></c:marker>", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.marker);
    ASSERT_EQ(convert(chartPart(lineGroup(series(0, c.marker + kThree), 2) + kAxes)), 0);
    std::vector<std::string> markers = linesOf("marker", true);
    if (c.kind.empty()) {
      EXPECT_TRUE(markers.empty());
    } else {
      ASSERT_EQ(markers.size(), 1u);
      EXPECT_NE(markers[0].find(c.kind), std::string::npos) << markers[0];
    }
  }
  std::string filled = "<c:spPr><a:solidFill><a:srgbClr val='123456'/></a:solidFill></c:spPr>";
  ASSERT_EQ(convert(chartPart(lineGroup(series(0, filled + kThree), 2) + kAxes)), 0);
  // The marker has no fill of its own here and takes the fill colour of the series.
  EXPECT_NE(linesOf("marker", true)[0].find("173=#123456FF"), std::string::npos);
}

TEST_F(DrmlChart, DataLabelsHeaderContentPositionAndFormat) {
  struct Case {
    std::string labels, expected;
  } cases[] = {
      {"<c:dLbls><c:showVal/></c:dLbls>", "datalabels: 2 32"},
      {"<c:dLbls><c:delete val='1'/></c:dLbls>", "datalabels: 1 1"},
      {"<c:dLbls><c:dLblPos val='inBase'/><c:showCatName val='1'/><c:showVal val='0'/></c:dLbls>", "datalabels: 6 2 4"},
      {"<c:dLbls><c:numFmt formatCode='0.00'/><c:showPercent val='true'/></c:dLbls>", "datalabels: 10 8 '0.00'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.labels);
    ASSERT_EQ(convert(chartPart(lineGroup(series(0, c.labels + kThree), 2) + kAxes)), 0);
    EXPECT_EQ(linesOf("datalabels"), (std::vector<std::string>{c.expected}));
  }
  // The values' format is the labels' default.
  std::string formatted = "<c:dLbls><c:showVal val='1'/></c:dLbls><c:val><c:numRef><c:f>A</c:f>" +
                          numCache({{0, "1"}}, "#,##0") + "</c:numRef></c:val>";
  ASSERT_EQ(convert(chartPart(lineGroup(series(0, formatted), 2) + kAxes)), 0);
  // 10 is 2 + 8: the labels name no format themselves, so the format code of the values' cache is
  // used.
  EXPECT_EQ(linesOf("datalabels"), (std::vector<std::string>{"datalabels: 10 32 '#,##0'"}));
  // Chart-level labels sit under the chart.
  ASSERT_EQ(convert(chartPart(
                "<c:lineChart>" + series(0, kThree) +
                "<c:dLbls><c:showVal val='1'/></c:dLbls><c:axId val='1'/><c:axId val='2'/></c:lineChart>" + kAxes)),
            0);
  // Two blanks are depth one, directly below the chart; labels of a series would be indented
  // further.
  EXPECT_NE(elements().find("\n  datalabels: 2 32\n"), std::string::npos) << elements();
}

TEST_F(DrmlChart, SeriesPatternsAndPointColours) {
  const std::string solid = "<c:spPr><a:solidFill><a:srgbClr val='FF0000'/></a:solidFill></c:spPr>";
  // A line series' line takes its fill colour; a column series keeps the fill.
  ASSERT_EQ(convert(chartPart(lineGroup(series(0, solid + kThree), 2) + kAxes)), 0);
  // The axes write their patterns before the series, so the last pattern in the dump is the one of
  // the series.
  std::string pattern = linesOf("pattern", true).back();
  EXPECT_NE(pattern.find("224=#FF0000FF"), std::string::npos) << pattern;
  // The leading blank keeps the fill, property 2, apart from longer property numbers that end in
  // 2.
  EXPECT_EQ(pattern.find(" 2=#"), std::string::npos) << pattern;
  ASSERT_EQ(convert(chartPart(barChart(series(0, solid + kThree)) + kAxes)), 0);
  pattern = linesOf("pattern", true).back();
  EXPECT_NE(pattern.find("2=#FF0000FF"), std::string::npos) << pattern;
  EXPECT_EQ(pattern.find("224="), std::string::npos) << pattern;
  // Without colours: transparent black lines for the filled kinds, nothing for lines.
  ASSERT_EQ(convert(chartPart(barChart(series(0, kThree)) + kAxes)), 0);
  EXPECT_NE(linesOf("pattern", true).back().find("224=#00000000"), std::string::npos);
  ASSERT_EQ(convert(chartPart(lineGroup(series(0, kThree), 2) + kAxes)), 0);
  // Two patterns are those of the two axes, so the line series without colours has added none.
  EXPECT_EQ(linesOf("pattern").size(), 2u);
  // Varied pie colours: no series pattern, one colour per point, a data point's own fill replacing.
  std::string point =
      "<c:dPt><c:idx val='1'/><c:spPr><a:solidFill><a:srgbClr val='0000FF'/></a:solidFill></c:spPr>"
      "</c:dPt><c:dPt><c:idx val='7'/><c:spPr/></c:dPt>";
  ASSERT_EQ(
      convert(chartPart("<c:pieChart><c:varyColors val='1'/>" + series(0, solid + point + kThree) + "</c:pieChart>")),
      0);
  std::vector<std::string> colours = linesOf("colour", true);
  ASSERT_EQ(colours.size(), 3u);
  EXPECT_NE(colours[0].find("2=#FF0000FF"), std::string::npos) << colours[0];
  EXPECT_NE(colours[1].find("2=#0000FFFF"), std::string::npos) << colours[1];
  EXPECT_TRUE(linesOf("pattern").size() == 1u) << elements();
}

// What the corpus test reads of one converted series: its chart type, values and category labels.
struct SeriesSeen {
  // 0 means that no type has been read yet; collect relies on that to take the first plain number
  // of a series as its type and ignore later ones.
  int type = 0;
  std::vector<double> values;
  std::vector<std::string> labels;
};

// Text as the model dump shows it: entities resolved, every non-ASCII character as '?'.
std::string shown(const std::string &xmlText) {
  // Brings the text of the file into the form that narrow gives the model's text, so that the two
  // can be compared. "Q&amp;A" becomes "Q&A", and "&#233;" becomes "?".
  std::string text;
  for (size_t i = 0; i < xmlText.size(); i++) {
    unsigned char c = static_cast<unsigned char>(xmlText[i]);
    if (c == '&') {
      size_t end = xmlText.find(';', i);
      std::string entity = xmlText.substr(i + 1, end - i - 1);
      static const std::map<std::string, char> kNamed = {
          {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
      if (auto named = kNamed.find(entity); named != kNamed.end()) {
        text += named->second;
      } else {
        long code = entity.size() > 1 && entity[1] == 'x' ? std::strtol(entity.c_str() + 2, nullptr, 16)
                                                          : std::strtol(entity.c_str() + 1, nullptr, 10);
        text += code < 128 ? static_cast<char>(code) : '?';
      }
      i = end;
    } else if (c >= 0x80) {
      // Only the first byte of a UTF-8 sequence adds a "?", the following bytes, 10xxxxxx, add
      // nothing: the two bytes C3 A9 give a single "?".
      if ((c & 0xC0) != 0x80) text += '?';
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

// What xmllint lists of one chart part: per series idx its value and label points by position (a point
// without a value as "\x01"), and the title's texts.
struct PartListing {
  // The outer key is the series index and the inner one the point's position. Ordered maps are
  // needed because the corpus test walks the points by rising position and stops at the first one
  // without a value.
  std::map<int, std::map<int, std::string>> values, labels;
  std::string title;
};

// Splits the listing of one package's parts (see the corpus test's path) by part name.
std::map<std::string, PartListing> parseListing(const std::string &listing) {
  std::map<std::string, PartListing> parts;
  // One alternative matches per token: group 1 is a part name, 2 a series index, 3 and 4 a value
  // point with its text, 5 and 6 a label index with the text on the next line, 7 a label index
  // without a text, and 8 a piece of the title. 7 has to come after 5, or it would match the
  // labelled ones too.
  static const std::regex kToken(
      " name=\"([^\"]*)\"|<(?:\\w+:)?idx val=\"(-?\\d+)\"/>|<(?:\\w+:)?pt "
      "idx=\"(\\d+)\"[^>]*?(?:/>|>\\s*(?:<(?:\\w+:)?v>"
      "([^<]*)</(?:\\w+:)?v>)?)| idx=\"(\\d+)\"\\n(?!<| idx=\"| name=\")([^\\n]*)| "
      "idx=\"(\\d+)\"|<(?:\\w+:)?t>([^<]*)<");
  // The listing is flat, so the current part and series are carried along from token to token. The
  // pointer stays valid while further parts are added, because inserting into a std::map does not
  // move its elements.
  PartListing *part = nullptr;
  int series = -1;
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), kToken); it != std::sregex_iterator(); ++it) {
    const std::smatch &m = *it;
    if (m[1].matched) {
      part = &parts[m[1]];
      series = -1;
    } else if (part == nullptr) {
      continue;
    } else if (m[2].matched) {
      series = std::stoi(m[2]);
      // The bare lookup creates an empty entry, so a series without values still counts when the
      // numbers of series are compared.
      part->values[series];
    } else if (m[3].matched) {
      part->values[series][std::stoi(m[3])] = m[4].matched ? std::string(m[4]) : "\x01";
    } else if (m[5].matched) {
      part->labels[series][std::stoi(m[5])] = m[6];
    } else if (m[7].matched) {
      part->labels[series][std::stoi(m[7])] = "\x01";
    } else if (m[8].matched) {
      // A title may be split over several runs; they are joined in file order without a separator,
      // as the converter does.
      part->title += m[8];
    }
  }
  return parts;
}

class DrmlChartCorpus : public DrmlChart {
 protected:
  // Goes through the elements below a group and gathers the chart title texts and, for each series
  // index, the type, values and labels. Elements that are neither a title nor a series are entered
  // recursively, as are plain groups.
  void collect(Edr_Object *group, std::map<int, SeriesSeen> *series, std::vector<std::string> *titles) {
    std::vector<Edr_Object *> children = kids(group);
    for (Edr_Object *c : children) {
      if (!Edr_Obj_isGroup(doc_, c)) continue;
      int32_t type = Edr_Chart_getObjectType(doc_, c, nullptr);
      if (type == Edr_Chart_Element_Title) {
        std::vector<Edr_Object *> texts = kids(c);
        for (Edr_Object *t : texts) {
          char16_t *text = nullptr;
          if (Edr_Obj_isText(doc_, t) && Edr_Obj_getText(doc_, t, &text) == 0) titles->push_back(narrow(text));
          Pal_Mem_free(text);
        }
        release(texts);
      } else if (type == Edr_Chart_Element_Series) {
        void *data = nullptr;
        ASSERT_EQ(Edr_Obj_getPrivData(doc_, c, &data), 0);
        ASSERT_NE(data, nullptr);
        // The series index is read from the private data of the element. Series with the same
        // index share one entry, so their values would be appended to each other.
        SeriesSeen &seen = (*series)[static_cast<Edr_Chart_SaveData *>(data)->value];
        std::vector<Edr_Object *> values = kids(c);
        for (Edr_Object *v : values) {
          if (Edr_Obj_isStyle(doc_, v)) {
            Edr_Style_Property p;
            Edr_Obj_getStyleProperty(doc_, v, &p);
            if (p.value == Edr_Style_PropertyValue_Kind_Double)
              seen.values.push_back(Edr_Style_getPropertyDouble(&p));
            else if (seen.type == 0)
              seen.type = Edr_Style_getPropertyNumber(&p);
            Edr_Style_destroyProperty(&p);
          } else if (Edr_Chart_getObjectType(doc_, v, nullptr) == Edr_Chart_Element_Category) {
            std::vector<Edr_Object *> labels = kids(v);
            for (Edr_Object *l : labels) {
              // The category element also holds its reference as a child; skipping what is no
              // style property leaves the labels.
              if (!Edr_Obj_isStyle(doc_, l)) continue;
              Edr_Style_Property p;
              Edr_Obj_getStyleProperty(doc_, l, &p);
              seen.labels.push_back(value(&p));
              Edr_Style_destroyProperty(&p);
            }
            release(labels);
          }
        }
        release(values);
      } else {
        collect(c, series, titles);
      }
    }
    release(children);
  }
};

// The model chart types a chart-type element may give its series.
const std::map<uint32_t, std::vector<int>> &typesOfElements() {
  namespace c = drml_chart;
  // Bars may be type 1 or 3 depending on their direction and radars 10 or 11 depending on their
  // style; the other elements have one type each. The corpus test uses this table to check the
  // type without repeating the conversion.
  static const std::map<uint32_t, std::vector<int>> kTypes = {
      {c::barChart, {1, 3}},   {c::bar3DChart, {1, 3}},   {c::lineChart, {4}},      {c::line3DChart, {4}},
      {c::pieChart, {6}},      {c::pie3DChart, {6}},      {c::ofPieChart, {6}},     {c::area3DChart, {5}},
      {c::areaChart, {5}},     {c::surfaceChart, {5}},    {c::surface3DChart, {5}}, {c::bubbleChart, {9}},
      {c::doughnutChart, {7}}, {c::radarChart, {10, 11}}, {c::scatterChart, {8}},   {c::stockChart, {2}}};
  return kTypes;
}

TEST_F(DrmlChartCorpus, EveryCorpusChartConvertsWithItsSeriesAsXmllintReadsThem) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  for (const char *tool : {"xmllint", "unzip", "awk"})
    if (!qz_test::haveCommand(tool)) GTEST_SKIP() << "no " << tool;
  const std::map<std::string, int32_t> documentTypes = {{".docx", 330}, {".xlsx", 331}, {".pptx", 332}};
  std::vector<std::pair<std::string, int32_t>> packages;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(qz_test::corpusDir())) {
    std::string extension = entry.path().extension().string();
    // Extensions are compared in lower case, so a file ending in ".PPTX" is taken as well.
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    if (auto type = documentTypes.find(extension); entry.is_regular_file() && type != documentTypes.end())
      packages.emplace_back(entry.path().string(), type->second);
  }
  // A directory iterator promises no order; sorting makes the runs and their messages repeatable.
  std::sort(packages.begin(), packages.end());
  // Every part of a package goes to xmllint at once, wrapped in an element naming it.
  const std::string ser = "//*[local-name()='ser']";
  // Only the labels below strRef or numRef are listed, because the converter drops literal ones.
  const std::string cats = ser +
                           "/*[local-name()='cat' or local-name()='xVal']/*[local-name()='strRef' or "
                           "local-name()='numRef']//*[local-name()='pt']";
  // One query fetches part names, series indexes, value points, labels and title texts together.
  // parseListing depends on the results coming in document order: a point belongs to the series
  // index listed before it, and that to the part name before it.
  const std::string xpath = "//part/@name | " + ser + "/*[local-name()='idx'] | " + ser +
                            "/*[local-name()='val' or local-name()='yVal']//*[local-name()='pt'] | " + cats +
                            "/@idx | " + cats +
                            "/*[local-name()='v']/text() | //part/*/*[local-name()='chart']/"
                            "*[local-name()='title']/*[local-name()='tx']//*[local-name()='t']";
  // Joins the parts into one document. The byte order mark and the XML declaration at the start of
  // each file are removed, as neither may stand in the middle of a document. The added slash makes
  // the name equal to the part name in the package.
  const std::string wrap =
      "awk 'FNR==1{if(NR>1)print \"</part>\"; print \"<part name=\\\"/\" FILENAME \"\\\">\"; "
      "sub(/^\\xEF\\xBB\\xBF/,\"\"); sub(/<\\?xml[^>]*\\?>/,\"\")} {print} "
      "END{print \"</part>\"}'";
  int parts = 0, seriesCount = 0, packagesWithCharts = 0, titled = 0;
  for (const auto &[package, documentType] : packages) {
    if (openPackage(package) != 0) continue;  // encrypted and broken packages
    std::vector<std::string> charts;
    static const std::regex kChartPart(".*/charts/chart[^/]*\\.xml");
    for (const std::u16string &name : partNames())
      if (std::string part = qz_test::utf8(name.c_str()); std::regex_match(part, kChartPart)) charts.push_back(part);
    if (charts.empty()) continue;
    std::string files;
    // Part names start with a slash and zip members do not, so the first character is cut off for
    // unzip.
    for (const std::string &part : charts) files += " '" + part.substr(1) + "'";
    // Unpacks the chart parts into a temporary directory, feeds them through awk and xmllint, and
    // removes the directory. The awk step runs inside it, so that FILENAME is the path within the
    // package.
    const std::string script =
        "d=$(mktemp -d) && unzip -qq -o '" + package + "'" + files + " -d \"$d\" && cd \"$d\" && { echo '<all>'; " +
        wrap + files + "; echo '</all>'; } | xmllint --xpath \"" + xpath + "\" - 2>/dev/null; cd / && rm -rf \"$d\"";
    int status = 0;
    std::map<std::string, PartListing> listings = parseListing(qz_test::runCommand(script, &status));
    newDocument();
    Edr_setDocType(doc_, documentType);
    packagesWithCharts++;
    for (const std::string &part : charts) {
      SCOPED_TRACE(package + " " + part);
      ASSERT_EQ(listings.count(part), 1u);
      const PartListing &expected = listings[part];
      parts++;
      std::u16string name(part.begin(), part.end());
      Drawingml_Theme *theme = nullptr;
      // A chart without a usable theme is converted all the same; the pointer is set back to null
      // so that it is not finalised below.
      if (Drml_getDrawingmlThemeContext(&ooxml_, name.c_str(), &theme) != 0) theme = nullptr;
      Drawingml_Chart *chart = nullptr;
      ASSERT_EQ(Drawingml_Chart_create(&chart, theme, &ooxml_, name.c_str()), 0);
      // The model chart types the part's chart-type elements allow.
      std::vector<int> allowed;
      // Reads the chart-type elements from the parsed tree of the chart, going from its first node
      // through c:chart to c:plotArea. This has to be done before the chart is destroyed.
      NodeMngr_Node *plotArea = chart->tree.nodeManager.first;
      for (uint32_t tag : {drml_chart::chart, drml_chart::plotArea}) plotArea = NodeMngr_findChildNode(plotArea, tag);
      for (uint32_t i = 0; plotArea != nullptr && i < plotArea->childCount; i++)
        if (auto types = typesOfElements().find(plotArea->children[i]->tagId); types != typesOfElements().end())
          allowed.insert(allowed.end(), types->second.begin(), types->second.end());
      Edr_Object *holder = nullptr;
      // All parts of a package go into one document, so each gets its own group, and collect then
      // sees the elements of that chart alone.
      ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &holder), 0);
      BoundingBox box{0, 0, 6 << 16, 4 << 16};
      EXPECT_EQ(Drawingml_Chart_emitEdr(chart, doc_, holder, &box, 0), 0);
      Drawingml_Chart_destroy(chart);
      if (theme != nullptr) {
        Drawingml_Theme_finalise(theme);
        Pal_Mem_free(theme);
      }
      std::map<int, SeriesSeen> seen;
      std::vector<std::string> titles;
      collect(holder, &seen, &titles);
      Edr_Obj_releaseHandle(doc_, holder);
      // Checked only when the file gives a title text: titles the converter makes up, from a
      // series name or a default, have no counterpart in the listing.
      if (!expected.title.empty()) {
        titled++;
        EXPECT_EQ(titles, (std::vector<std::string>{shown(expected.title)}));
      }
      // Series without c:idx share the index -1.
      EXPECT_GE(seen.size(), expected.values.size());
      EXPECT_LE(seen.size(), expected.values.size() + 1);
      seriesCount += static_cast<int>(seen.size());
      for (const auto &[index, converted] : seen)
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), converted.type), allowed.end()) << converted.type;
      for (const auto &[index, points] : expected.values) {
        SCOPED_TRACE("series " + std::to_string(index));
        auto found = seen.find(index);
        ASSERT_NE(found, seen.end());
        // Rebuilds the expected values by the converter's own rules: gaps are filled with zeros
        // and the first point without a value ends the list. Points at 0 and 3 with the values 1
        // and 4 give 1, 0, 0, 4.
        std::vector<double> values;
        for (const auto &[position, text] : points) {
          if (text == "\x01") break;
          values.resize(static_cast<size_t>(position) + 1, 0.0);
          values[static_cast<size_t>(position)] = std::strtod(text.c_str(), nullptr);
        }
        EXPECT_EQ(found->second.values, values);
        std::vector<std::string> labels;
        // A numeric label is dumped with a "d" at its end and a text label ends in a quote, so the
        // last character of the first label decides. Expected numbers then go through the same %g
        // format, which makes "1.0" in the file equal to "1d" in the dump.
        const bool numeric = !found->second.labels.empty() && found->second.labels[0].back() == 'd';
        if (auto labelPoints = expected.labels.find(index); labelPoints != expected.labels.end())
          for (const auto &[position, text] : labelPoints->second) {
            if (text == "\x01") break;
            char number[64];
            std::snprintf(number, sizeof number, "%gd", std::strtod(text.c_str(), nullptr));
            labels.push_back(numeric ? std::string(number) : "'" + shown(text) + "'");
          }
        EXPECT_EQ(found->second.labels, labels);
      }
    }
  }
  std::printf("%d chart parts in %d packages, %d series, %d with title text\n", parts, packagesWithCharts, seriesCount,
              titled);
  // The totals belong to the present corpus and catch parts or series that are silently skipped.
  // Adding or removing a package with charts means changing both numbers.
  EXPECT_EQ(parts, 81);
  EXPECT_EQ(seriesCount, 179);
}

// A workbook written by an outside library with a chart of each kind it knows, and a column and line
// combination on a secondary axis with a log axis, display units, markers and data labels.
constexpr const char *kWorkbookScript = R"(import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
ws = wb.add_worksheet('Data')
ws.write_column('A1', ['Mon', 'Tue', 'Wed', 'Thu'])
ws.write_column('B1', [10, 40, 50, 20])
ws.write_column('C1', [30, 60, 70, 50])
ws.write_column('D1', [5, 25, 35, 15])
row = 6
for kind in ['column', 'bar', 'line', 'pie', 'doughnut', 'area', 'scatter', 'radar', 'stock']:
    chart = wb.add_chart({'type': kind})
    for c in (['B', 'C', 'D'] if kind == 'stock' else ['B', 'C']):
        chart.add_series({'categories': '=Data!$A$1:$A$4', 'values': '=Data!$%s$1:$%s$4' % (c, c), 'name': kind + c})
    chart.set_title({'name': kind + ' chart'})
    ws.insert_chart('F%d' % row, chart)
    row += 16
combo = wb.add_chart({'type': 'column'})
combo.add_series({'categories': '=Data!$A$1:$A$4', 'values': '=Data!$B$1:$B$4', 'name': 'Sales',
                  'data_labels': {'value': True}})
line = wb.add_chart({'type': 'line'})
line.add_series({'categories': '=Data!$A$1:$A$4', 'values': '=Data!$C$1:$C$4', 'name': 'Growth', 'y2_axis': True,
                 'marker': {'type': 'diamond'}})
combo.combine(line)
combo.set_y_axis({'log_base': 10, 'min': 1, 'max': 1000, 'display_units': 'thousands'})
combo.set_title({'name': 'Combined'})
ws.insert_chart('F%d' % row, combo)
wb.close()
)";

TEST_F(DrmlChart, WorkbookChartsOfEveryKindConvert) {
  const char *python = "/usr/bin/python3";
  int status = 0;
  // The library is optional: a failing import skips the test, while a failure of the script itself
  // further down counts as an error.
  qz_test::runCommand(std::string(python) + " -c 'import xlsxwriter' 2>/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "no xlsxwriter";
  const std::string script = path("charts.py");
  const std::string workbook = path("charts.xlsx");
  qz_test::writeFile(script, kWorkbookScript);
  qz_test::runCommand(std::string(python) + " '" + script + "' '" + workbook + "'", &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(openPackage(workbook), 0);
  // The number is that of the chart part, which follows the order in which the script inserts its
  // charts, so 1 is the column chart and 10 the combination. No theme is passed.
  auto convertPart = [&](int number) {
    newDocument();
    Edr_setDocType(doc_, 331);
    const std::string part = "/xl/charts/chart" + std::to_string(number) + ".xml";
    std::u16string name(part.begin(), part.end());
    Drawingml_Chart_destroy(chart_);
    chart_ = nullptr;
    EXPECT_EQ(Drawingml_Chart_create(&chart_, nullptr, &ooxml_, name.c_str()), 0);
    BoundingBox box{0, 0, 5 << 16, 3 << 16};
    EXPECT_EQ(Drawingml_Chart_emitEdr(chart_, doc_, root_, &box, 0), 0);
  };
  // Both lists follow the order of the kinds in the script. A kind added there needs its entry
  // here in the same place, and moves the number of the combined chart.
  const int types[] = {1, 3, 4, 6, 7, 5, 8, 10, 2};
  const char *kinds[] = {"column", "bar", "line", "pie", "doughnut", "area", "scatter", "radar", "stock"};
  for (int n = 0; n < 9; n++) {
    SCOPED_TRACE(kinds[n]);
    convertPart(n + 1);
    std::vector<std::string> seriesLines = linesOf("series");
    ASSERT_GE(seriesLines.size(), 2u);
    for (const std::string &line : seriesLines)
      EXPECT_EQ(line.substr(0, line.find(' ', 8)), "series: " + std::to_string(types[n]));
    EXPECT_EQ(linesOf("title"), (std::vector<std::string>{"title: \"" + std::string(kinds[n]) + " chart\""}));
  }
  convertPart(10);
  std::vector<std::string> axes = linesOf("axisconfig");
  ASSERT_EQ(axes.size(), 3u);
  // Log base 10 from 1 to 1000 in thousands; the secondary axis on the right.
  EXPECT_EQ(axes[0], "axisconfig: 0x40100344L 'General' 10d 0d 3d 1000d");
  EXPECT_EQ(axes[1], "axisconfig: 0x40100001L");
  EXPECT_EQ(axes[2], "axisconfig: 0xc0100074L 'General'");
  std::vector<std::string> seriesLines = linesOf("series");
  ASSERT_EQ(seriesLines.size(), 2u);
  EXPECT_EQ(seriesLines[0], "series: 1 10d 40d 50d 20d");
  EXPECT_EQ(seriesLines[1], "series: 4 30d 60d 70d 50d");
  EXPECT_EQ(linesOf("datalabels"), (std::vector<std::string>{"datalabels: 10 32 'General'"}));
  std::vector<std::string> markers = linesOf("marker", true);
  // The column series has a marker element too, so the diamond asked for on the line series is the
  // second.
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_NE(markers[1].find("71=@256"), std::string::npos) << markers[1];
  // Both series refer to the same cells, and each carries its own copy of the four labels.
  EXPECT_EQ(linesOf("category"), (std::vector<std::string>(2, "category: 'Mon' 'Tue' 'Wed' 'Thu'")));
}

}  // namespace
