// Charts of real documents loaded through the library and captured as chart layout captures them: every
// chart of the corpus's presentations captures, each series with the values and the name its part caches
// (read apart from the engine by libzip and libxml2); and series that name a workbook's cells take the
// values python3-openpyxl reads from those cells.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "chart/chart.h"
#include "edr/chart.h"
#include "edr/edr-locks.h"
#include "edr/edrinternalapi.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/stylerule.h"
#include "tavelo_fixture.h"
#include "tavelo_internal.h"
#include "testsupport/testsupport.h"
#include "testsupport/xmlpart.h"

namespace {

using Part = qz_test::XmlPart;

// The chart parts of a package, in name order.
std::vector<std::string> chartParts(const std::string &package) {
  // Keeps names such as ppt/charts/chart1.xml and drops ppt/charts/style1.xml or a relationships
  // part. The length is tested before the ending because size() - 4 is unsigned and would wrap on
  // a shorter name.
  return qz_test::zipNames(package, [](const std::string &name) {
    return name.find("/charts/chart") != std::string::npos && name.find("/_rels/") == std::string::npos &&
           name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
  });
}

// The text of an engine string, as UTF-8.
std::string utf8(const char16_t *s) { return s != nullptr ? qz_test::utf8(s) : ""; }

// Every chart group of the document in document order, each claimed.
std::vector<Edr_Object *> chartGroups(Edr *doc) {
  Edr_Chart_Index *index = nullptr;
  EXPECT_EQ(Edr_Chart_indexGroups(doc, &index, Edr_Chart_Element_Chart), 0);
  std::vector<Edr_Object *> groups;
  // The index lists the tree's objects themselves; each becomes a handle under the tree lock.
  Edr_readLockDocument(doc);
  // The index runs from the last group to the first, so inserting at the front restores document
  // order. A group whose claim fails is left out without a message; the claimed ones must be
  // released by the caller.
  for (Edr_Chart_Index *i = index; i != nullptr; i = i->next)
    if (Edr_Object_claimReference(doc, i->group) == 0) groups.insert(groups.begin(), i->group);
  Edr_readUnlockDocument(doc);
  // The index can go before its groups are used, because the claims taken above keep the handles
  // usable.
  Edr_Chart_destroyIndex(&index);
  return groups;
}

class ChartCaptureRoad : public tavelotest::Library {
 protected:
  // Returns null when loading fails, with the failure already recorded, so callers only have to
  // skip or stop. Otherwise the page count is fetched under a watchdog before the document is
  // handed over, and the caller destroys it.
  TaveloDoc *load(const std::string &path) {
    TaveloDoc *doc = nullptr;
    EXPECT_EQ(TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0);
    if (doc == nullptr) return nullptr;
    int pages = -1;
    tavelotest::Watchdog watchdog("TaveloDoc_getNumPages");
    EXPECT_EQ(TaveloDoc_getNumPages(doc, &pages), 0);
    return doc;
  }
};

TEST_F(ChartCaptureRoad, PresentationChartsCaptureWithTheirCachedValuesAndNames) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  std::vector<std::string> packages;
  // Presentations without a chart part are left out here, so the package total checked at the end
  // counts just those with charts.
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusPath("slides")))
    if (entry.path().extension() == ".pptx" && !chartParts(entry.path().string()).empty())
      packages.push_back(entry.path().string());
  std::sort(packages.begin(), packages.end());
  int charts = 0, series = 0, points = 0, names = 0;
  for (const std::string &package : packages) {
    SCOPED_TRACE(package);
    TaveloDoc *doc = load(package);
    if (doc == nullptr) continue;
    for (Edr_Object *group : chartGroups(doc->edr)) {
      Edr_Chart *chart = nullptr;
      EXPECT_EQ(Edr_Chart_captureFromEdr(doc->edr, group, nullptr, &chart), 0);
      // Released before the null check so that a failed capture gives its group back too; the
      // captured chart is read and destroyed without the group.
      Edr_Obj_releaseHandle(doc->edr, group);
      if (chart == nullptr) continue;
      charts++;
      EXPECT_EQ(chart->labelLimit, Edr_Chart_DefaultLabelLimit);
      ASSERT_NE(chart->saveData, nullptr);
      // The captured chart carries the name of its part with a leading slash, while zip members
      // have none: /ppt/charts/chart1.xml is looked up as ppt/charts/chart1.xml.
      const std::string name = utf8(chart->saveData->text);
      SCOPED_TRACE(name);
      Part part(qz_test::zipMember(package, name.substr(1)));
      ASSERT_TRUE(part.ok());
      for (int32_t s = 0; s < chart->series.count; s++) {
        const Edr_Chart_Series &captured = chart->series.series[s];
        ASSERT_NE(captured.saveData, nullptr);
        // The saved value is the series' c:idx, so the series is found by that number and not by
        // its position; exactly one in the part may carry it.
        const std::string index = std::to_string(captured.saveData->value);
        std::vector<xmlNodePtr> ser =
            part.select("/c:chartSpace/c:chart/c:plotArea/*/c:ser[c:idx/@val='" + index + "']");
        ASSERT_EQ(ser.size(), 1u) << "series " << index;
        series++;
        // Scatter and bubble charts hold their values in c:yVal, the others in c:val. Values
        // written straight into the part sit in c:numLit without a cache, hence the second query
        // when the first finds nothing.
        std::vector<xmlNodePtr> cached = part.select("(c:val|c:yVal)/*/c:numCache/c:pt", ser[0]);
        if (cached.empty()) cached = part.select("(c:val|c:yVal)/c:numLit/c:pt", ser[0]);
        for (xmlNodePtr pt : cached) {
          // A cache may leave out empty points, so the entry is chosen by the point's own idx:
          // points with idx 0 and 2 are compared with entries 0 and 2, and entry 1 goes unchecked.
          const int idx = std::atoi(Part::attribute(pt, "idx").c_str());
          const double expected = std::strtod(part.text("c:v", pt).c_str(), nullptr);
          ASSERT_LT(idx, captured.values.count) << "series " << index;
          EXPECT_EQ(captured.values.entries[idx].number, expected) << "series " << index << " point " << idx;
          points++;
        }
        // The name is either the cached text of a referenced cell or a literal c:v. A series with
        // neither gives an empty text and its name is not checked.
        const std::string literal = part.text("c:tx/c:strRef/c:strCache/c:pt/c:v | c:tx/c:v", ser[0]);
        if (!literal.empty()) {
          EXPECT_EQ(utf8(Edr_Chart_Series_getName(&captured)), literal) << "series " << index;
          names++;
        }
      }
      Edr_Chart_destroy(chart);
    }
    TaveloDoc_destroy(doc);
  }
  std::printf("%zu presentations: %d charts captured, %d series, %d cached points, %d names\n", packages.size(), charts,
              series, points, names);
  // Fixed totals, because a package that yields no chart groups would otherwise add nothing and
  // pass unnoticed.
  EXPECT_EQ(packages.size(), 15u);
  EXPECT_EQ(charts, 72);
}

// The cells each formula names as python3-openpyxl reads them, one line per formula: numbers as decimals
// with all their digits, texts behind "s:", empty cells as "-".
constexpr const char *kCellsScript = R"(
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1], data_only=True)
for line in sys.stdin:
    formula = line.strip()
    sheet, cells = formula.rsplit('!', 1)
    sheet = sheet.strip("'")
    found = book[sheet][cells.replace('$', '')]
    rows = found if isinstance(found, tuple) else ((found,),)
    values = []
    for row in rows:
        for cell in (row if isinstance(row, tuple) else (row,)):
            v = cell.value
            values.append('-' if v is None else ('s:' + str(v) if isinstance(v, str) else repr(float(v))))
    print('\t'.join(values))
)";

TEST_F(ChartCaptureRoad, SeriesNamingWorkbookCellsTakeTheCellsValues) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const char *python = "/usr/bin/python3";
  int status = 0;
  // Run just for its exit status, which is non-zero when either the interpreter or the module is
  // absent.
  qz_test::runCommand(std::string(python) + " -c 'import openpyxl' 2>/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "no openpyxl";
  const std::string script = tempFile("cells.py", kCellsScript);
  int checked = 0, cells = 0;
  for (const char *file :
       {"sheet/poi--test-data_spreadsheet_123233_charts.xlsx", "sheet/poi--test-data_integration_stress024.xlsx"}) {
    const std::string package = qz_test::corpusPath(file);
    SCOPED_TRACE(package);
    // The series formulas of every chart part, each series' values and name.
    struct Wanted {
      std::string values, name;
    };
    std::vector<Wanted> wanted;
    for (const std::string &name : chartParts(package)) {
      Part part(qz_test::zipMember(package, name));
      ASSERT_TRUE(part.ok());
      for (xmlNodePtr ser : part.select("/c:chartSpace/c:chart/c:plotArea/*/c:ser"))
        wanted.push_back({part.text("(c:val|c:yVal)/c:numRef/c:f", ser), part.text("c:tx/c:strRef/c:f", ser)});
    }
    ASSERT_FALSE(wanted.empty());
    std::string formulas;
    // Each series takes two lines, values then name. One without a name repeats its values formula
    // as a filler, so two series of which the second is nameless send V1, N1, V2, V2 and the
    // answers stay in step.
    for (const Wanted &w : wanted) formulas += w.values + "\n" + (w.name.empty() ? w.values : w.name) + "\n";
    const std::string input = tempFile("formulas.txt", formulas);
    // The script's whole output is held in this stream before the engine opens the workbook; the
    // loop over the captured series reads it in the order the formulas were written.
    std::istringstream lines(qz_test::runCommand(
        std::string(python) + " '" + script + "' '" + package + "' < '" + input + "' 2>/dev/null", &status));
    ASSERT_EQ(status, 0);

    TaveloDoc *doc = load(package);
    ASSERT_NE(doc, nullptr);
    Edr *edr = doc->edr;
    // A chart made as the importers make one, each series naming its cells and caching nothing, in a group
    // of its own at the end of the first sheet.
    Edr_Object *root = nullptr, *sheet = nullptr, *holder = nullptr, *chart = nullptr;
    ASSERT_EQ(Edr_getRoot(edr, &root), 0);
    ASSERT_EQ(Edr_Obj_getFirstChild(edr, root, &sheet), 0);
    ASSERT_EQ(Edr_Primitive_group(edr, sheet, Edr_InsertPosition_LastChild, 0, &holder), 0);
    ASSERT_EQ(Edr_Chart_addObject(edr, holder, Edr_Chart_Element_Chart, &chart), 0);
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    // In engine units of 65536 to the inch: 5 << 16 is 327680, so the chart is 5 inches wide and 3
    // high.
    const BoundingBox box{0, 0, 5 << 16, 3 << 16};
    ASSERT_EQ(Edr_Chart_configureObjectWidthAndHeight(rule, &box), 0);
    ASSERT_EQ(Edr_Chart_configureObjectStrokeAndFill(rule, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(Edr_Obj_setGroupAttrStyleRule(edr, chart, rule), 0);
    // An ASSERT in here leaves just the lambda, not the test, which goes on with the failure
    // recorded. The formulas in a chart part have no equals sign, so one is put in front.
    auto reference = [&](Edr_Object *parent, const std::string &formula) {
      Edr_Object *r = nullptr;
      ASSERT_EQ(Edr_Chart_addObject(edr, parent, Edr_Chart_Element_Reference, &r), 0);
      const std::u16string text = u"=" + qz_test::utf16(formula);
      ASSERT_EQ(Edr_Primitive_text(edr, r, Edr_InsertPosition_LastChild, nullptr, text.c_str(), text.size()), 0);
      Edr_Obj_releaseHandle(edr, r);
    };
    for (const Wanted &w : wanted) {
      Edr_Object *s = nullptr, *name = nullptr;
      ASSERT_EQ(Edr_Chart_addObject(edr, chart, Edr_Chart_Element_Series, &s), 0);
      // Each series is made a column one whatever its source chart was, as the checks below look
      // at values and names, not at the drawing.
      ASSERT_EQ(Edr_Chart_appendObjectNumber(edr, s, Edr_Style_PropertyType_Content, Edr_Chart_Type_Column), 0);
      ASSERT_EQ(Edr_Chart_addObject(edr, s, Edr_Chart_Element_SeriesName, &name), 0);
      // The name element is there even for a nameless series; just its reference is left out.
      if (!w.name.empty()) reference(name, w.name);
      reference(s, w.values);
      Edr_Obj_releaseHandle(edr, name);
      Edr_Obj_releaseHandle(edr, s);
    }
    Edr_Chart *captured = nullptr;
    EXPECT_EQ(Edr_Chart_captureFromEdr(edr, chart, nullptr, &captured), 0);
    if (captured != nullptr) {
      EXPECT_EQ(captured->labelLimit, 32768) << "an XLSX workbook's";
      // Series are matched by position from here on, so the counts must agree first; the order is
      // that in which they were added to the chart.
      ASSERT_EQ(captured->series.count, static_cast<int32_t>(wanted.size()));
      for (size_t i = 0; i < wanted.size(); i++) {
        const Edr_Chart_Series &s = captured->series.series[i];
        std::string valuesLine, nameLine;
        // Both lines are read even when the series has no name, to consume the filler line;
        // skipping it would shift the answers of the series that follow.
        std::getline(lines, valuesLine);
        std::getline(lines, nameLine);
        std::vector<std::string> expected;
        std::istringstream fields(valuesLine);
        // Empty cells come as "-" and empty texts as "s:", so no field is blank and the number of
        // fields is the number of cells.
        for (std::string f; std::getline(fields, f, '\t');) expected.push_back(f);
        ASSERT_EQ(s.values.count, static_cast<int32_t>(expected.size())) << wanted[i].values;
        for (size_t k = 0; k < expected.size(); k++) {
          const Edr_Chart_Value &v = s.values.entries[k];
          // An rfind from position 0 matches only at the start, so this is a prefix test. An empty
          // cell falls through both branches: it counts towards the length and the cell total, but
          // its entry is not examined.
          if (expected[k].rfind("s:", 0) == 0) {
            EXPECT_EQ(v.kind, Edr_Chart_Value_Text) << wanted[i].values << " " << k;
            EXPECT_EQ(utf8(v.text), expected[k].substr(2)) << wanted[i].values << " " << k;
          } else if (expected[k] != "-") {
            EXPECT_EQ(v.kind, Edr_Chart_Value_Number) << wanted[i].values << " " << k;
            // Exact equality is meant: repr writes enough digits for strtod to get the same double
            // back.
            EXPECT_EQ(v.number, std::strtod(expected[k].c_str(), nullptr)) << wanted[i].values << " " << k;
          }
          cells++;
        }
        if (!wanted[i].name.empty()) {
          ASSERT_EQ(s.names.count, 1) << wanted[i].name;
          // A text name loses its "s:" mark before the comparison; a name line without the mark is
          // compared as the script printed it.
          EXPECT_EQ(utf8(s.names.entries[0].text), nameLine.rfind("s:", 0) == 0 ? nameLine.substr(2) : nameLine)
              << wanted[i].name;
          cells++;
        }
        checked++;
      }
      Edr_Chart_destroy(captured);
    }
    // The handles go back before the document they belong to is destroyed.
    Edr_Obj_releaseHandle(edr, chart);
    Edr_Obj_releaseHandle(edr, holder);
    Edr_Obj_releaseHandle(edr, sheet);
    Edr_Obj_releaseHandle(edr, root);
    TaveloDoc_destroy(doc);
  }
  std::printf("%d series refreshed from %d cells\n", checked, cells);
  // Counts series over both workbooks, so a chart that was not captured shows here as well.
  EXPECT_EQ(checked, 18);
}

}  // namespace
