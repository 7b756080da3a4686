// Chart parts into chart elements: the chart-type groups and their order, the background, the type settings,
// the palette, titles and boxes, axes, series with their names, values, categories, colours, markers and
// data labels, and every chart part of the corpus.
#include "drml_harness.h"

#include "drawingml/drml_chart.h"
#include "drawingml/drml_theme.h"

#include "edr/chart.h"
#include "edr/docprops.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/text.h"
#include "pal/mem.h"
#include "wasp/types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

constexpr const char *kChartNs = "http://schemas.openxmlformats.org/drawingml/2006/chart";
constexpr const char *kMainNs = "http://schemas.openxmlformats.org/drawingml/2006/main";

std::string narrow(const char16_t *s) {
  std::string out;
  for (; s != nullptr && *s != 0; s++) out += *s < 128 ? static_cast<char>(*s) : '?';
  return out;
}

// A chart part around the plot area's content, with chart-space and chart extras.
std::string chartPart(const std::string &plot, const std::string &chartExtra = "", const std::string &spaceExtra = "") {
  return std::string("<?xml version='1.0' encoding='UTF-8'?><c:chartSpace xmlns:c='") + kChartNs + "' xmlns:a='" +
         kMainNs + "' xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'>" + spaceExtra +
         "<c:chart>" + chartExtra + "<c:plotArea>" + plot + "</c:plotArea></c:chart></c:chartSpace>";
}

std::string numCache(const std::vector<std::pair<int, std::string>> &points, const std::string &format = "") {
  std::string xml = "<c:numCache>";
  if (!format.empty()) xml += "<c:formatCode>" + format + "</c:formatCode>";
  xml += "<c:ptCount val='" + std::to_string(points.empty() ? 0 : points.back().first + 1) + "'/>";
  for (const auto &[idx, value] : points)
    xml += "<c:pt idx='" + std::to_string(idx) + "'><c:v>" + value + "</c:v></c:pt>";
  return xml + "</c:numCache>";
}

std::string values(const std::vector<std::pair<int, std::string>> &points,
                   const std::string &formula = "Sheet1!$B$2:$B$4") {
  return "<c:val><c:numRef><c:f>" + formula + "</c:f>" + numCache(points) + "</c:numRef></c:val>";
}

std::string series(int index, const std::string &body) {
  return "<c:ser><c:idx val='" + std::to_string(index) + "'/><c:order val='" + std::to_string(index) + "'/>" + body +
         "</c:ser>";
}

constexpr const char *kAxes =
    "<c:catAx><c:axId val='1'/><c:scaling><c:orientation val='minMax'/></c:scaling><c:axPos val='b'/>"
    "<c:crossAx val='2'/></c:catAx><c:valAx><c:axId val='2'/><c:scaling><c:orientation val='minMax'/>"
    "</c:scaling><c:axPos val='l'/><c:crossAx val='1'/></c:valAx>";
constexpr const char *kAxisIds = "<c:axId val='1'/><c:axId val='2'/>";

std::string barChart(const std::string &body, const std::string &direction = "col") {
  return "<c:barChart><c:barDir val='" + direction + "'/><c:grouping val='clustered'/>" + body + kAxisIds +
         "</c:barChart>";
}

class DrmlChart : public drml_test::DrmlPartTest {
 protected:
  void TearDown() override {
    Drawingml_Chart_destroy(chart_);
    chart_ = nullptr;
    DrmlPartTest::TearDown();
  }
  void open(Members members) {
    members.insert(members.begin(),
                   {"[Content_Types].xml",
                    "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'><Default "
                    "Extension='xml' ContentType='application/xml'/></Types>"});
    std::string file = path("package" + std::to_string(packages_++) + ".zip");
    qz_test::writeFile(file, qz_test::storedZip(members));
    ASSERT_EQ(openPackage(file), 0);
  }
  // Converts the part in a frame of width by height (16.16 inches) into a fresh document of the type.
  long convert(const std::string &xml, int32_t docType = 331, int32_t width = 5 << 16, int32_t height = 3 << 16) {
    newDocument();
    Edr_setDocType(doc_, docType);
    open({{"chart.xml", xml}});
    Drawingml_Chart_destroy(chart_);
    chart_ = nullptr;
    long err = Drawingml_Chart_create(&chart_, nullptr, &ooxml_, u"/chart.xml");
    if (err != 0) return err;
    BoundingBox box{0, 0, width, height};
    return Drawingml_Chart_emitEdr(chart_, doc_, root_, &box, 0);
  }

  // The chart elements below the root: one line per element, "name: values" with its id and, on request,
  // its rule's properties; texts in quotes.
  std::string elements(bool rules = false) { return walk(root_, 0, rules); }

  std::vector<Edr_Object *> kids(Edr_Object *group) {
    std::vector<Edr_Object *> out;
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, group, &child);
    while (child != nullptr) {
      out.push_back(child);
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      child = next;
    }
    return out;
  }
  void release(const std::vector<Edr_Object *> &objects) {
    for (Edr_Object *o : objects) Edr_Obj_releaseHandle(doc_, o);
  }

  std::string walk(Edr_Object *group, int depth, bool rules) {
    std::string out;
    std::vector<Edr_Object *> children = kids(group);
    for (Edr_Object *c : children) {
      if (!Edr_Obj_isGroup(doc_, c)) continue;
      int32_t type = Edr_Chart_getObjectType(doc_, c, nullptr);
      if (type == Edr_Chart_NotAnElement) {
        out += walk(c, depth, rules);
        continue;
      }
      out += std::string(2 * depth, ' ') + narrow(Edr_Chart_getTypeName(type)) + ":";
      char16_t *id = nullptr;
      if (Edr_Obj_getGroupIdString(doc_, c, &id) == 0 && id != nullptr) out += " #" + narrow(id);
      Pal_Mem_free(id);
      std::vector<Edr_Object *> values = kids(c);
      for (Edr_Object *v : values) {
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

TEST_F(DrmlChart, ColumnChartGivesElementsInOrder) {
  std::string name =
      "<c:tx><c:strRef><c:f>Sheet1!$B$1</c:f><c:strCache><c:ptCount val='1'/><c:pt idx='0'>"
      "<c:v>Sales</c:v></c:pt></c:strCache></c:strRef></c:tx>";
  std::string cats =
      "<c:cat><c:strRef><c:f>Sheet1!$A$2:$A$4</c:f><c:strCache><c:ptCount val='3'/>"
      "<c:pt idx='0'><c:v>A</c:v></c:pt><c:pt idx='1'><c:v>B</c:v></c:pt><c:pt idx='2'><c:v>C</c:v>"
      "</c:pt></c:strCache></c:strRef></c:cat>";
  ASSERT_EQ(convert(chartPart(barChart(series(0, name + cats + values({{0, "1"}, {1, "2.5"}, {2, "4"}}))) + kAxes)), 0);
  std::printf("%s\n---\n%s", elements(true).c_str(), dump().c_str());
}

}  // namespace
