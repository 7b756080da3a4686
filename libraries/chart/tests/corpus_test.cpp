// Every chart part of the corpus converted into chart elements and read back: titles with the text of their
// runs, legends arranged by their position, data labels with the show flags their part gives. The parts
// are read for the expectations by libzip and libxml2, apart from the engine.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "chart/records.h"
#include "chart/references.h"
#include "drawingml/drml_chart.h"
#include "drawingml/drml_theme.h"
#include "edr/chart.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "modeltest/groups.h"
#include "modeltest/modeltest.h"
#include "pal/mem.h"
#include "testsupport/testsupport.h"
#include "testsupport/xmlpart.h"
#include "text/ustrdict.h"
#include "wasp/types.h"

namespace {

using Part = qz_test::XmlPart;

// The chart parts of a package, in name order.
std::vector<std::string> chartParts(const std::string &package) {
  static const std::regex kChartPart(".*/charts/chart[^/]*\\.xml");
  return qz_test::zipNames(package, [](const std::string &name) { return std::regex_match(name, kChartPart); });
}

// The UTF-8 text as the engine's UTF-16 reads back.
std::u16string utf16(const std::string &text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    char32_t code = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < text.size(); k++) code = (code << 6) | (text[i + k] & 0x3F);
    i += static_cast<size_t>(extra) + 1;
    if (code >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

// The runs of a c:title joined; "" when it has none.
std::u16string runs(Part &part, xmlNodePtr title) {
  std::string joined;
  for (xmlNodePtr t : part.select(".//a:t", title)) joined += Part::content(t);
  return utf16(joined);
}

// The show flags the c:show* children of a c:dLbls give, as an xsd:boolean whose val defaults to true.
int32_t showFlags(Part &part, xmlNodePtr labels) {
  struct Flag {
    const char *name;
    int32_t bit;
  };
  constexpr Flag kFlags[] = {
      {"showBubbleSize", Edr_Chart_Show_BubbleSize},  {"showCatName", Edr_Chart_Show_CategoryName},
      {"showLegendKey", Edr_Chart_Show_LegendKey},    {"showPercent", Edr_Chart_Show_Percent},
      {"showSerName", Edr_Chart_Show_SeriesName},     {"showVal", Edr_Chart_Show_Value},
      {"showLeaderLines", Edr_Chart_Show_LeaderLines}};
  int32_t flags = 0;
  for (const Flag &f : kFlags) {
    std::vector<xmlNodePtr> found = part.select(std::string("c:") + f.name, labels);
    if (found.empty()) continue;
    const std::string val = Part::attribute(found[0], "val");
    if (!Part::hasAttribute(found[0], "val") || val == "1" || val == "true") flags |= f.bit;
  }
  return flags;
}

class ChartCorpus : public qz_test::ModelTest {
 protected:
  ChartCorpus() : ModelTest("qzchart", {.propertiesName = u"QZChartTest", .zip = true, .visual = true}) {}

  std::vector<Edr_Object *> children(Edr_Object *group) { return qz_test::childObjects(doc_, group); }

  // What the captures give of one converted chart.
  struct Seen {
    std::vector<std::u16string> titles, axisTitles;
    std::vector<int32_t> legends;
    std::vector<int32_t> chartLabels;         // show flags of the chart-level data labels
    std::map<int32_t, int32_t> seriesLabels;  // series index: show flags
  };
  void capture(Edr_Object *group, Seen *seen, int32_t series) {
    for (Edr_Object *c : children(group)) {
      switch (Edr_Chart_getObjectType(doc_, c, &types_)) {
        case Edr_Chart_Element_Title:
        case Edr_Chart_Element_AxisTitle: {
          Edr_Chart_Text *text = nullptr;
          EXPECT_EQ(Edr_Chart_Text_captureFromEdr(doc_, c, &text), 0);
          if (text != nullptr) {
            const bool axis = Edr_Chart_getObjectType(doc_, c, &types_) == Edr_Chart_Element_AxisTitle;
            (axis ? seen->axisTitles : seen->titles).push_back(text->text != nullptr ? text->text : u"");
          }
          Edr_Chart_Text_destroy(text);
          break;
        }
        case Edr_Chart_Element_Legend: {
          Edr_Chart_Legend *legend = nullptr;
          EXPECT_EQ(Edr_Chart_Legend_captureFromEdr(doc_, c, &legend), 0);
          if (legend != nullptr) seen->legends.push_back(legend->arrangement);
          Edr_Chart_Legend_destroy(legend);
          break;
        }
        case Edr_Chart_Element_DataLabels: {
          Edr_Chart_DataLabels *labels = nullptr;
          EXPECT_EQ(Edr_Chart_DataLabels_captureFromEdr(doc_, c, &labels, nullptr, nullptr), 0);
          const int32_t show = labels != nullptr ? labels->show : -1;
          if (series == kNoSeries)
            seen->chartLabels.push_back(show);
          else
            seen->seriesLabels[series] = show;
          Edr_Chart_DataLabels_destroy(labels);
          break;
        }
        case Edr_Chart_Element_Series: {
          void *data = nullptr;
          Edr_Obj_getPrivData(doc_, c, &data);
          capture(c, seen, data != nullptr ? static_cast<Edr_Chart_SaveData *>(data)->value : -1);
          break;
        }
        default:
          capture(c, seen, series);
      }
      Edr_Obj_releaseHandle(doc_, c);
    }
  }

  // The corpus's packages with chart parts, in name order.
  static std::vector<std::string> chartPackages() {
    std::vector<std::string> packages;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(qz_test::corpusDir())) {
      std::string extension = entry.path().extension().string();
      std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
      if (entry.is_regular_file() && (extension == ".docx" || extension == ".xlsx" || extension == ".pptx") &&
          !chartParts(entry.path().string()).empty())
        packages.push_back(entry.path().string());
    }
    std::sort(packages.begin(), packages.end());
    return packages;
  }

  // Converts each chart part of the package into a group of a new document and hands the part and the
  // group to the step.
  void convertCharts(const std::string &package, const std::function<void(Part &, Edr_Object *)> &step) {
    const std::vector<std::string> names = chartParts(package);
    newDocument();
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
    bool opened = false;
    withOoxmlContext(
        package,
        [&](Ooxml_Context *ooxml) -> long {
          for (const std::string &name : names) {
            SCOPED_TRACE(package + " /" + name);
            Part part(qz_test::zipMember(package, name));
            EXPECT_TRUE(part.ok());
            if (!part.ok()) continue;
            const std::u16string partName = u"/" + utf16(name);
            Drawingml_Theme *theme = nullptr;
            if (Drml_getDrawingmlThemeContext(ooxml, partName.c_str(), &theme) != 0) theme = nullptr;
            Drawingml_Chart *chart = nullptr;
            EXPECT_EQ(Drawingml_Chart_create(&chart, theme, ooxml, partName.c_str()), 0);
            Edr_Object *holder = nullptr;
            EXPECT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &holder), 0);
            const BoundingBox box{0, 0, 6 << 16, 4 << 16};
            EXPECT_EQ(Drawingml_Chart_emitEdr(chart, doc_, holder, &box, 0), 0);
            Drawingml_Chart_destroy(chart);
            if (theme != nullptr) {
              Drawingml_Theme_finalise(theme);
              Pal_Mem_free(theme);
            }
            step(part, holder);
            Edr_Obj_releaseHandle(doc_, holder);
          }
          return 0;
        },
        &opened);
    EXPECT_TRUE(opened) << package;
  }

  static constexpr int32_t kNoSeries = INT32_MIN;
  Edr_Chart_TypeCache *types_ = nullptr;
};

TEST_F(ChartCorpus, TitlesLegendsAndDataLabelsReadBackAsTheirPartsSay) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  int parts = 0, titles = 0, axisTitles = 0, legends = 0, labels = 0;
  for (const std::string &package : chartPackages()) {
    convertCharts(package, [&](Part &part, Edr_Object *holder) {
      parts++;
      // The cache keeps the atoms the names had when it was made: one per converted chart, as capture
      // makes one per chart.
      Seen seen;
      capture(holder, &seen, kNoSeries);
      Edr_Chart_destroyTypeCache(types_);
      types_ = nullptr;

      // The chart title: the runs of c:chart/c:title when it has any.
      std::vector<xmlNodePtr> title = part.select("/c:chartSpace/c:chart/c:title");
      if (!title.empty() && !runs(part, title[0]).empty()) {
        EXPECT_EQ(seen.titles, std::vector<std::u16string>{runs(part, title[0])});
        titles++;
      }
      // The axis titles: those of the first category and the first value axis, in that order, or none
      // when the chart leaves no room for them. A plot area without a category axis takes the X and the Y
      // axis that the first and second c:axId of its first chart-type group name.
      std::vector<xmlNodePtr> axisTitleNodes;
      const std::string plotArea = "/c:chartSpace/c:chart/c:plotArea/";
      std::vector<std::string> axes = {plotArea + "c:catAx[1]", plotArea + "c:valAx[1]"};
      if (part.select(plotArea + "c:catAx").empty()) {
        std::vector<xmlNodePtr> ids = part.select(plotArea + "*[count(c:axId) >= 2][1]/c:axId");
        if (ids.size() >= 2)
          for (int k = 0; k < 2; k++)
            axes[k] = plotArea + "c:valAx[c:axId/@val='" + Part::attribute(ids[k], "val") + "'][1]";
      }
      for (const std::string &axis : axes)
        if (std::vector<xmlNodePtr> first = part.select(axis); !first.empty())
          if (std::vector<xmlNodePtr> t = part.select("c:title", first[0]); !t.empty()) axisTitleNodes.push_back(t[0]);
      if (!seen.axisTitles.empty()) {
        EXPECT_EQ(seen.axisTitles.size(), axisTitleNodes.size());
        for (size_t i = 0; i < axisTitleNodes.size() && i < seen.axisTitles.size(); i++)
          if (std::u16string text = runs(part, axisTitleNodes[i]); !text.empty()) {
            EXPECT_EQ(seen.axisTitles[i], text);
            axisTitles++;
          }
      }
      // The legend, where its position is given.
      std::vector<xmlNodePtr> position = part.select("/c:chartSpace/c:chart/c:legend/c:legendPos[@val]");
      if (position.empty()) {
        EXPECT_TRUE(seen.legends.empty());
      } else {
        const std::string where = Part::attribute(position[0], "val");
        EXPECT_EQ(seen.legends, std::vector<int32_t>{where == "l" || where == "r" ? 1 : 0}) << where;
        legends++;
      }
      // Data labels: a series' own by its index, the chart's those of one of the chart-type groups.
      for (const auto &[index, show] : seen.seriesLabels) {
        std::vector<xmlNodePtr> ser =
            part.select("/c:chartSpace/c:chart/c:plotArea/*/c:ser[c:idx/@val='" + std::to_string(index) + "']");
        if (ser.empty()) continue;
        std::vector<xmlNodePtr> dLbls = part.select("c:dLbls", ser[0]);
        EXPECT_EQ(dLbls.size(), 1u) << "series " << index;
        if (dLbls.empty()) continue;
        EXPECT_EQ(show, showFlags(part, dLbls[0])) << "series " << index;
        labels++;
      }
      for (int32_t show : seen.chartLabels) {
        std::vector<int32_t> allowed;
        for (xmlNodePtr group : part.select("/c:chartSpace/c:chart/c:plotArea/*/c:dLbls"))
          allowed.push_back(showFlags(part, group));
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), show), allowed.end()) << show;
        labels++;
      }
    });
  }
  std::printf("%d chart parts: %d titles, %d axis titles, %d legends, %d data labels\n", parts, titles, axisTitles,
              legends, labels);
  EXPECT_EQ(parts, 81);
}

// A formula text parses under the XLSX limits and writes back as it stands; true when its sheet name is
// quoted, and *workbook when the quotes hold a workbook's number in brackets.
bool roundTrip(const std::u16string &formula, bool *workbook) {
  Edr_Chart_Reference r;
  Edr_Chart_Reference_initialise(&r);
  const std::string name = qz_test::utf8(formula.c_str());
  EXPECT_EQ(Edr_Chart_Reference_createFromString(formula.c_str(), static_cast<int32_t>(formula.size()), &r), 0) << name;
  char16_t *written = nullptr;
  EXPECT_EQ(Edr_Chart_Reference_convertToString(&r, &written), 0) << name;
  EXPECT_EQ(std::u16string(written != nullptr ? written : u""), formula);
  const bool quoted = r.sheet != nullptr && r.sheet[0] == u'\'';
  *workbook = quoted && r.sheet[1] == u'[';
  Pal_Mem_free(written);
  Edr_Chart_Reference_finalise(&r);
  return quoted;
}

// Every c:f formula of the corpus's charts parses under the XLSX limits and writes back as it stands; those
// of the series' texts, values and categories given by c:strRef or c:numRef become "reference" elements
// holding them after "=".
TEST_F(ChartCorpus, EveryReferenceTextParsesAndWritesBackUnchanged) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  int packages = 0, formulas = 0, elements = 0, quoted = 0, bracketed = 0;
  for (const std::string &package : chartPackages()) {
    SCOPED_TRACE(package);
    packages++;
    std::vector<std::u16string> referenced;
    convertCharts(package, [&](Part &part, Edr_Object *) {
      for (xmlNodePtr f : part.select("//c:f")) {
        const std::u16string formula = u"=" + utf16(Part::content(f));
        bool workbook = false;
        if (roundTrip(formula, &workbook)) quoted++;
        if (workbook) bracketed++;
        formulas++;
      }
      for (xmlNodePtr f : part.select("//c:f[parent::c:strRef or parent::c:numRef][not(ancestor::c:bubbleSize)]"))
        referenced.push_back(u"=" + utf16(Part::content(f)));
    });
    std::vector<std::u16string> found;
    Edr_Chart_Index *list = nullptr;
    ASSERT_EQ(Edr_Chart_indexGroups(doc_, &list, Edr_Chart_Element_Reference), 0);
    for (Edr_Chart_Index *entry = list; entry != nullptr; entry = entry->next) {
      char16_t *text = nullptr;
      int32_t length = 0;
      ASSERT_EQ(Edr_Object_claimReference(doc_, entry->group), 0);
      const long captured = Edr_Chart_Reference_captureFromEdr(doc_, entry->group, &text, &length, nullptr);
      Edr_Obj_releaseHandle(doc_, entry->group);
      ASSERT_EQ(captured, 0);
      if (text != nullptr) found.emplace_back(text, static_cast<size_t>(length));
      Pal_Mem_free(text);
    }
    Edr_Chart_destroyIndex(&list);
    std::sort(referenced.begin(), referenced.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, referenced) << "one reference element per c:strRef or c:numRef formula";
    elements += static_cast<int>(found.size());
  }
  std::printf(
      "%d packages: %d formulas (%d with quoted sheet names, %d of them naming a workbook), %d of them "
      "in reference elements\n",
      packages, formulas, quoted, bracketed, elements);
  EXPECT_EQ(packages, 19);
  EXPECT_EQ(formulas, 536);
  EXPECT_EQ(quoted, 91);
  EXPECT_EQ(bracketed, 48);
  // The ten others are the six multi-level categories and the four bubble sizes.
  EXPECT_EQ(elements, 526);
}

}  // namespace
