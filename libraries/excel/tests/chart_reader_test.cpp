// The chart substream reader: the template, the blocks and their rules, cached series data, fixed-size
// records, the series formula, and the corpus charts against an independent BIFF reader's cells.
#include <map>
#include <sstream>

#include "excel/chart.h"
#include "pal/ustr.h"
#include "xls_fixture.h"

namespace {

using namespace xls_test;

// Low word first: u32(72 << 16) gives the bytes of u16(0) followed by those of u16(72).
std::string u32(uint32_t v) { return u16(uint16_t(v)) + u16(uint16_t(v >> 16)); }
std::string zeros(size_t n) { return std::string(n, '\0'); }
std::string begin() { return record(0x1033, ""); }
std::string end() { return record(0x1034, ""); }
std::string chartRecord(size_t size = 16) { return record(0x1002, zeros(size)); }
// The record body is 12 bytes: four 16-bit fields and 4 zero bytes. A BEGIN/END block follows even
// when inside is empty, because a series without its BEGIN is an error that SeriesWithCachedValues
// checks separately.
std::string series(uint16_t categoryType, uint16_t valueType, uint16_t categories, uint16_t values,
                   const std::string &inside = "") {
  return record(0x1003, u16(categoryType) + u16(valueType) + u16(categories) + u16(values) + zeros(4)) + begin() +
         inside + end();
}
// An 8-byte head with the formula bytes behind it. The last head field is the formula's length in
// bytes, so an empty formula writes 0 there and nothing after it.
std::string ai(uint8_t id, uint8_t type, const std::string &formula = "") {
  return record(0x1051, std::string{char(id), char(type)} + u16(0) + u16(0) + u16(uint16_t(formula.size())) + formula);
}
// The length goes into a single byte, so the text has to stay below 256 characters. The zero byte
// behind it is followed by one byte per character.
std::string seriesText(const std::string &text) {
  return record(0x100D, u16(0) + char(text.size()) + char(0) + text);
}
std::string axis(uint16_t type, const std::string &inside = "") {
  return record(0x101D, u16(type) + zeros(16)) + begin() + inside + end();
}
std::string axisParent(const std::string &inside) { return record(0x1041, zeros(18)) + begin() + inside + end(); }
std::string chartFormat(const std::string &inside) { return record(0x1014, zeros(20)) + begin() + inside + end(); }
std::string chartNumber(uint16_t row, uint16_t column, double d) { return number(row, column, d); }

// Every chart that the embedded-chart reader made, with its reading result.
std::vector<Chart *> *g_charts = nullptr;
// The reader that was installed before captureChart took its place. SetUp fills it, and
// captureChart calls through it.
long (*g_readChart)(Excel_ImportContext *, void **) = nullptr;
// Runs the saved reader and, on success, swaps the finished chart for a fresh one. Caller and test
// then each own a different chart, and neither destroys the other's. After a failed read, or while
// g_charts is null, *chart stays as the reader left it.
long captureChart(Excel_ImportContext *context, void **chart) {
  long err = g_readChart(context, chart);
  if (err == 0 && g_charts != nullptr) {
    // The drawing destroys its chart: keep a copy of what the checks need by taking it over.
    g_charts->push_back(static_cast<Chart *>(*chart));
    *chart = Chart_create();
  }
  return err;
}

class ChartReader : public XlsTest {
 protected:
  void SetUp() override {
    XlsTest::SetUp();
    Excel_installHooks(nullptr);
    Excel_Hooks hooks = *Excel_getHooks();
    // Must be taken before readChart is overwritten on the next line, or captureChart would call
    // itself without end.
    g_readChart = hooks.readChart;
    hooks.readChart = captureChart;
    hooks.tableInsert = nullptr;
    hooks.tableInsertBlank = nullptr;
    hooks.tableFonts = nullptr;
    hooks.installCallbacks = nullptr;
    Excel_installHooks(&hooks);
    g_charts = &charts_;
  }
  // The captured charts belong to the test and are destroyed here. With g_charts back at null, a
  // later capture leaves its chart with the caller instead of writing to a vector that is gone.
  void TearDown() override {
    for (Chart *c : charts_) Chart_destroy(c);
    g_charts = nullptr;
    XlsTest::TearDown();
  }
  // Reads the records (the substream behind its BOF, EOF included) through the chart reader alone.
  long read(const std::string &records, Chart **out, uint32_t version = Excel_Biff8) {
    *out = Chart_create();
    Url *u = urlOf(compound(records));
    Ole_docFile *file = nullptr;
    long err = Ole_docFile_open(u, &file, ctx_);
    Url_destroy(u);
    // *out was created before anything could fail, so callers destroy the chart after a failed
    // read too.
    if (err != 0) return err;
    Ole_stream *stream = nullptr;
    err = Ole_stream_openByName(file, &stream, 0, u"Workbook");
    if (err == 0) {
      // Every other field of the context is zero, so the chart reader runs with only these three
      // set and without the rest of an import.
      Excel_ImportContext context{};
      context.ctx = ctx_;
      context.stream = stream;
      context.biffVersion = version;
      err = Excel_readChart(&context, nullptr, *out);
      // Taken whether or not the read succeeded. If the file or the stream did not open, position_
      // keeps its earlier value.
      position_ = Ole_stream_tell(stream);
      Ole_stream_close(&stream);
    }
    Ole_docFile_close(&file);
    return err;
  }
  std::vector<Chart *> charts_;
  uint32_t position_ = 0;
};

// Narrows each UTF-16 unit to one char, so only ASCII text compares correctly. Null and an empty
// string both come back as "", so a test that must tell them apart checks the pointer itself.
std::string text(const char16_t *t) {
  std::string out;
  for (; t != nullptr && *t != 0; t++) out += char(*t);
  return out;
}

TEST_F(ChartReader, WithoutAChartRecordTheTemplateStays) {
  Chart *c = nullptr;
  // The substream is nothing but an EOF. The read still succeeds, and none of the values checked
  // below can come from a record.
  ASSERT_EQ(read(eof(), &c), 0);
  EXPECT_EQ(c->kind, 0u);
  EXPECT_EQ(c->kindParameter2, 50);
  EXPECT_EQ(c->plotArea.line.colour.r, 128);
  EXPECT_EQ(c->plotArea.line.colourIndex, 23);
  EXPECT_EQ(c->plotArea.fill.foregroundIndex, 22);
  EXPECT_EQ(c->chartArea.fill.foregroundIndex, 78);
  EXPECT_EQ(c->chartArea.line.flags, 1);
  EXPECT_EQ(c->substreamLength, 0u);
  Chart_destroy(c);
}

TEST_F(ChartReader, KindsAxesAndTitles) {
  std::string pie = record(0x1019, u16(90) + u16(0) + u16(0));
  // The first two words come back as kindParameter1 and kindParameter2: 0xFFFF is read as a signed
  // 16-bit value, -1, and 150 stays 150.
  std::string bar = record(0x1017, u16(0xFFFF) + u16(150) + u16(4));
  // The first word of the 0x1027 record inside the block decides where the text goes: 1 makes it
  // the chart title, the 3 in axisTitle below an axis title.
  std::string title = record(0x1025, zeros(32)) + begin() + record(0x1027, u16(1) + zeros(4)) +
                      seriesText("Sales") + end();
  std::string axisTitle = record(0x1025, zeros(32)) + begin() + record(0x1027, u16(3) + zeros(4)) +
                          seriesText("Months") + end();
  struct Case {
    const char *what;
    std::string records;
    uint32_t kind;
    bool plotFrame;
  };
  const Case cases[] = {
      {"pie hides the plot frame", chartRecord() + begin() + axisParent(chartFormat(pie)) + end(), 3, false},
      {"bar with a title", chartRecord() + begin() + title + title + axisParent(chartFormat(bar)) + end(), 9, true},
      {"bop-pop", chartRecord() + begin() + axisParent(chartFormat(record(0x1061, zeros(22)))) + end(), 3, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Chart *c = nullptr;
    ASSERT_EQ(read(k.records + eof(), &c), 0);
    EXPECT_EQ(c->kind, k.kind);
    // Visibility of the frame is read from the alpha of its line colour: 0 means hidden. A hidden
    // frame must also have the line and fill values tested next.
    EXPECT_EQ(c->plotArea.line.colour.a != 0, k.plotFrame);
    if (!k.plotFrame) {
      EXPECT_EQ(c->plotArea.line.pattern, 5u);
      EXPECT_EQ(c->plotArea.line.weight, 0xFFFFFFFFu);
      EXPECT_EQ(c->plotArea.fill.pattern, 0);
    }
    Chart_destroy(c);
  }
  // A second chart title is dropped; a category title goes to the category axis, then the series axis.
  Chart *c = nullptr;
  // Three axis titles for two places: the first goes to the category axis, the second to the
  // series axis, and the third must not make the read fail.
  std::string records = chartRecord() + begin() + title + title +
                        axisParent(axis(0) + axis(1) + axis(2) + axisTitle + axisTitle + axisTitle +
                                   chartFormat(bar)) +
                        end() + eof();
  ASSERT_EQ(read(records, &c), 0);
  ASSERT_NE(c->title, nullptr);
  EXPECT_EQ(text(c->title->text), "Sales");
  EXPECT_EQ(c->kindParameter1, -1);
  EXPECT_EQ(c->kindParameter2, 150);
  ASSERT_NE(c->primary.categoryAxis, nullptr);
  ASSERT_NE(c->primary.categoryAxis->title, nullptr);
  ASSERT_NE(c->primary.seriesAxis->title, nullptr);
  // A value axis without VALUERANGE has every scaling value automatic; a category axis gets none.
  ASSERT_NE(c->primary.valueAxis->valueRange, nullptr);
  EXPECT_EQ(c->primary.valueAxis->valueRange->flags, Chart_ValueRange_AllAutomatic);
  EXPECT_EQ(c->primary.categoryAxis->valueRange, nullptr);
  EXPECT_EQ(c->primary.valueAxis->majorTickType, 2u);
  EXPECT_EQ(c->primary.valueAxis->labelPosition, 3u);
  // This is the largest finite double, which stands here on an axis whose records give no crossing
  // value.
  EXPECT_EQ(c->primary.valueAxis->crossingValue, 1.7976931348623157e308);
  Chart_destroy(c);
}

TEST_F(ChartReader, SeriesWithCachedValues) {
  // Automatic categories share the values; a nameless series keeps an empty name.
  std::string s1 = series(1, 1, 3, 3, ai(0, 1) + ai(1, 1) + ai(2, 0) + seriesText("First"));
  // Category type 3 is text and value type 1 is numeric, with two points each. That lets the label
  // below land in the categories of this series.
  std::string s2 = series(3, 1, 2, 2, ai(0, 1) + ai(1, 1) + ai(2, 1));
  std::string label = record(0x0204, u16(1) + u16(1) + u16(0) + u16(3) + char(0) + "abc");
  // Each 0x1065 record selects what the following cells fill: 1 the values, 2 the categories. Row
  // is the point and column the series, so chartNumber(2, 0, 3) sets point 2 of series 0 to 3.
  // Column 5 names no series, as there are only two, and is passed over without an error.
  std::string records = chartRecord() + begin() + s1 + s2 + end() + record(0x1065, u16(1)) +
                        chartNumber(0, 0, 1) + chartNumber(2, 0, 3) + chartNumber(0, 5, 9) +
                        record(0x1065, u16(2)) + label + eof();
  Chart *c = nullptr;
  ASSERT_EQ(read(records, &c), 0);
  ASSERT_EQ(c->seriesCount, 2);
  Chart_Series *a = c->series[0], *b = c->series[1];
  EXPECT_EQ(text(a->name), "First");
  EXPECT_EQ(b->name, nullptr);  // no SERIESTEXT
  // Pointer equality: both links refer to one values object, so code that releases or changes one
  // side affects the other.
  EXPECT_EQ(a->categoryLink->values, a->valueLink->values);
  int flag = 0;
  EXPECT_EQ(Chart_Values_getNumeric(a->valueLink->values, 0, &flag), 1.0);
  // Point 1 got no record between points 0 and 2; it reads as 0.0 with the flag at 0.
  EXPECT_EQ(Chart_Values_getNumeric(a->valueLink->values, 1, &flag), 0.0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(Chart_Values_getNumeric(a->valueLink->values, 2, &flag), 3.0);
  // The returned text belongs to the caller and is released with Pal_Mem_free.
  char16_t *t = Chart_Values_getText(b->categoryLink->values, 1, &flag);
  EXPECT_EQ(text(t), "abc");
  Pal_Mem_free(t);
  Chart_destroy(c);

  // Faults: a cached value beyond the count, one of the wrong data type, a series without its BEGIN.
  struct Case {
    std::string records;
    long err;
  };
  // Row 7 lies outside the 3 points of series 0. In the second case a number arrives for series 1
  // while categories are selected, and those are declared as text. Unlike an unknown column, both
  // end the read.
  const Case faults[] = {
      {record(0x1065, u16(1)) + chartNumber(7, 0, 1), Excel_Err_BadArgument},
      {record(0x1065, u16(2)) + chartNumber(0, 1, 1), Excel_Err_Structure},
  };
  for (const Case &f : faults) {
    ASSERT_EQ(read(chartRecord() + begin() + s1 + s2 + end() + f.records + eof(), &c), f.err);
    Chart_destroy(c);
  }
  ASSERT_EQ(read(chartRecord() + begin() + record(0x1003, zeros(12)) + end() + eof(), &c), Excel_Err_Structure);
  Chart_destroy(c);
}

TEST_F(ChartReader, FixedSizeRecordsTakeAtMostTheirBody) {
  // A short CHART record reads its missing bytes as 0 and leaves the next header alone; a long one is
  // passed over by its length.
  for (size_t size : {size_t(10), size_t(16), size_t(24)}) {
    SCOPED_TRACE(size);
    Chart *c = nullptr;
    // The first 8 bytes are the same for each size, so only the tail varies: 2, 8 or 16 zero
    // bytes. At size 10 the body ends inside the third 32-bit field.
    std::string records = record(0x1002, u32(72 << 16) + u32(144 << 16) + zeros(size - 8)) + begin() + end() + eof();
    ASSERT_EQ(read(records, &c), 0);
    // Bounds are stored divided by 72: 72 << 16 becomes 1 << 16, and 144 << 16 becomes 2 << 16.
    EXPECT_EQ(c->bounds[0], 1u << 16);
    EXPECT_EQ(c->bounds[1], 2u << 16);
    // The stream must stand exactly behind the EOF. Taking bytes from the next header, or leaving
    // some of a long body unread, would put it elsewhere.
    EXPECT_EQ(position_, records.size());
    Chart_destroy(c);
  }
  // Block-limited records: a LINEFORMAT above 12 bytes is invalid.
  Chart *c = nullptr;
  // 13 bytes is one more than the limit, the smallest size that must be refused.
  std::string frame = record(0x1032, zeros(4)) + begin() + record(0x1007, zeros(13)) + end();
  EXPECT_EQ(read(chartRecord() + begin() + frame + end() + eof(), &c), Excel_Err_InvalidRecord);
  Chart_destroy(c);
  // A truncated substream ends with the stream's error, never a hang.
  EXPECT_NE(read(chartRecord() + begin() + series(1, 1, 1, 1), &c), 0);
  Chart_destroy(c);
}

TEST_F(ChartReader, Biff5ExternalSheets) {
  // The length byte counts the type byte as well as the text, so "Other" is written with 6.
  auto externSheet = [](const std::string &text, char type) {
    return record(0x0017, std::string{char(text.size() + 1), type} + text);
  };
  Chart *c = nullptr;
  std::string records = record(0x0016, u16(3)) + externSheet("[book.xls]Data", 1) + record(0x0017, "") +
                        externSheet("Other", 3) + eof();
  ASSERT_EQ(read(records, &c, Excel_Biff5), 0);
  // The empty record in the middle takes a slot of its own, which is why "Other" is found at index
  // 2 and not at 1.
  ASSERT_EQ(c->externSheetCount, 3);
  // The stored kind is not the file's type byte: type 1 with a bracketed book becomes kind 3, and
  // type 3 becomes kind 1.
  EXPECT_EQ(c->externSheets[0].kind, 3u);
  // The bracketed part and the rest are split into two names, and the brackets themselves are
  // dropped.
  EXPECT_STREQ(reinterpret_cast<const char *>(c->externSheets[0].firstName), "book.xls");
  EXPECT_STREQ(reinterpret_cast<const char *>(c->externSheets[0].secondName), "Data");
  EXPECT_EQ(c->externSheets[2].kind, 1u);
  EXPECT_STREQ(reinterpret_cast<const char *>(c->externSheets[2].secondName), "Other");
  Chart_destroy(c);
  struct Case {
    const char *what;
    std::string records;
  };
  // The announced count must match the entries exactly and come before them, once. In the last
  // case the length byte says 40 while the record holds only 4 bytes.
  const Case faults[] = {
      {"an entry missing at the EOF", record(0x0016, u16(2)) + externSheet("x", 4)},
      {"a second count", record(0x0016, u16(1)) + record(0x0016, u16(1))},
      {"no count", externSheet("Other", 3)},
      {"nothing after the bracket", record(0x0016, u16(1)) + externSheet("[book]", 1)},
      {"a count beyond the record", record(0x0016, u16(1)) + record(0x0017, std::string{char(40), char(3)} + "ab")},
  };
  for (const Case &f : faults) {
    SCOPED_TRACE(f.what);
    EXPECT_EQ(read(f.records + eof(), &c, Excel_Biff5), Chart_Err_Format);
    Chart_destroy(c);
  }
}

TEST(ChartFormula, AreaParsesAndWritesBack) {
  // One token byte, then five little-endian words: sheet 0, rows 1 and 4, and two column words of
  // 0xC001. The top two bits of a column word are the relative flags and the rest is the column,
  // so 0xC001 is column 1 with both flags set.
  const uint8_t bytes[] = {0x3B, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00, 0x01, 0xC0, 0x01, 0xC0};
  Excel_ChartFormula ref;
  ASSERT_EQ(Excel_Chart_parseFormula(bytes, sizeof bytes, &ref), 0);
  EXPECT_EQ(ref.type, 2);
  EXPECT_EQ(ref.sheet, 0);
  EXPECT_EQ(ref.firstRow, 1);
  EXPECT_EQ(ref.lastRow, 4);
  EXPECT_EQ(ref.firstColumn, 1);
  EXPECT_EQ(ref.lastColumn, 1);
  // The sum is 4 only when all four flags are set, two from each column word.
  EXPECT_EQ(ref.firstRowRelative + ref.lastRowRelative + ref.firstColumnRelative + ref.lastColumnRelative, 4);
  uint8_t out[11] = {};
  uint32_t written = 0;
  ASSERT_EQ(Excel_Chart_writeFormula(&ref, out, &written), 0);
  EXPECT_EQ(written, 11u);
  EXPECT_EQ(std::memcmp(out, bytes, sizeof bytes), 0);
  // Another token leaves the reference empty; a cell is 7 bytes.
  const uint8_t other[] = {0x24, 0, 0, 0, 0};
  // ref still holds the area from above, so type 0 shows that the parser clears an earlier result.
  // Such an empty reference cannot be written back.
  ASSERT_EQ(Excel_Chart_parseFormula(other, sizeof other, &ref), 0);
  EXPECT_EQ(ref.type, 0);
  EXPECT_EQ(Excel_Chart_writeFormula(&ref, out, &written), Excel_Err_BadArgument);
  EXPECT_EQ(Excel_Chart_parseFormula(bytes, 3, nullptr), Excel_Err_BadArgument);
  // Here the column word is 0x8003: column 3 with just one of the two flags. The byte comparison
  // below fails if writing back mixes up or loses a flag.
  const uint8_t cell[] = {0x3A, 0x02, 0x00, 0x05, 0x00, 0x03, 0x80};
  ASSERT_EQ(Excel_Chart_parseFormula(cell, sizeof cell, &ref), 0);
  EXPECT_EQ(ref.type, 1);
  ASSERT_EQ(Excel_Chart_writeFormula(&ref, out, &written), 0);
  EXPECT_EQ(written, 7u);
  EXPECT_EQ(std::memcmp(out, cell, sizeof cell), 0);
}

// The corpus workbooks with charts: every series' values and categories equal the cells its formulas name.
TEST_F(ChartReader, CorpusChartsHoldTheirCells) {
  struct File {
    const char *name;
    bool compareCells;  // 44861's charts name a sheet that is read after them: only their count is checked
  };
  const File files[] = {{"WithTwoCharts", true}, {"WithFormattedGraphTitle", true}, {"25183", true}, {"44861", false}};
  // xlrd supplies the values to compare with, so a trial import decides whether the test can run.
  // It is skipped when either xlrd or the corpus is absent.
  int status = 0;
  qz_test::runCommand("/usr/bin/python3 -c 'import xlrd' 2>/dev/null", &status);
  if (qz_test::corpusDir().empty() || status != 0) GTEST_SKIP() << "corpus or xlrd not present";
  size_t totalCharts = 0, totalSeries = 0, compared = 0;
  for (const File &f : files) {
    SCOPED_TRACE(f.name);
    std::string file = qz_test::corpusPath("sheet/poi--test-data_spreadsheet_" + std::string(f.name) + ".xls");
    // captureChart appends to charts_, so the charts of the previous file have to go first.
    // Clearing the vector also keeps TearDown from destroying them a second time.
    for (Chart *c : charts_) Chart_destroy(c);
    charts_.clear();
    ImportSeen s;
    ASSERT_EQ(import(file, &s), 0);
    totalCharts += charts_.size();
    // Our values per query, then xlrd's.
    std::vector<std::pair<std::string, std::vector<std::string>>> ours;
    for (Chart *c : charts_) {
      totalSeries += c->seriesCount;
      if (!f.compareCells) continue;
      for (uint16_t i = 0; i < c->seriesCount; i++) {
        Chart_Series *se = c->series[i];
        for (Chart_Link *link : {se->valueLink, se->categoryLink}) {
          // Categories declared as numbers over text cells hold numbers: only declared text is compared.
          if (link == se->categoryLink && se->categoryType != 3) continue;
          Excel_ChartFormula ref;
          // Only area references are compared. Links of another reference type, formulas that do
          // not parse and single cells (type 1) are left out.
          if (link->referenceType != 2 || Excel_Chart_parseFormula(link->formula, link->formulaLength, &ref) != 0 ||
              ref.type != 2)
            continue;
          std::ostringstream q;
          // The range goes to the script as sheet:firstRow:lastRow:firstColumn:lastColumn; the
          // area in the formula test above would be 0:1:4:1:1.
          q << ref.sheet << ":" << ref.firstRow << ":" << ref.lastRow << ":" << ref.firstColumn << ":" << ref.lastColumn;
          std::vector<std::string> values;
          for (uint32_t k = 0; k < link->values->count; k++) {
            const Chart_Value &v = link->values->entries[k];
            char buffer[40];
            // 17 significant digits identify a double exactly, so comparing the strings is as
            // strict as comparing the numbers.
            std::snprintf(buffer, sizeof buffer, "%.17g", v.payload.number);
            // Text gets the prefix "s:", so the text 5 and the number 5 stay different. Kinds
            // other than number and text become "e".
            values.push_back(v.kind == Chart_Value_Number ? buffer : v.kind == Chart_Value_Text ? "s:" + text(v.payload.text) : "e");
          }
          ours.push_back({q.str(), values});
        }
      }
    }
    std::string command = "/usr/bin/python3 '" + qz_test::sourceDir() + "/libraries/excel/tests/xlrd_chart_cells.py' '" + file + "'";
    // Each query is one more argument. A file whose cells are not compared adds none, but the
    // script still runs on it and must exit with 0.
    for (auto &o : ours) command += " " + o.first;
    std::istringstream out(qz_test::runCommand(command + " 2>/dev/null", &status));
    ASSERT_EQ(status, 0);
    std::string line;
    for (auto &o : ours) {
      ASSERT_TRUE(std::getline(out, line));
      std::vector<std::string> theirs;
      std::istringstream fields(line);
      std::string field;
      // The first tab-separated field of a line is not a value and is dropped; the values begin
      // with the second.
      std::getline(fields, field, '\t');
      while (std::getline(fields, field, '\t')) theirs.push_back(field);
      ASSERT_EQ(o.second.size(), theirs.size()) << o.first;
      for (size_t k = 0; k < theirs.size(); k++) {
        // Text shown for a number cell is the cell's formatted text; compare what both sides hold as such.
        if (theirs[k].rfind("s:", 0) == 0 || o.second[k].rfind("s:", 0) != 0) {
          // An "e" from xlrd accepts "0" or "e" on our side by comparing our value with itself;
          // for anything else the strings must be equal. Ours "0" against "e" passes, while "5"
          // against "e" fails. The condition above skips just one pairing: text on our side where
          // xlrd has no text.
          EXPECT_EQ(o.second[k], theirs[k] == "e" && (o.second[k] == "0" || o.second[k] == "e") ? o.second[k] : theirs[k]) << o.first << " " << k;
          compared++;
        }
      }
    }
  }
  // Totals over all four files, including the one whose cells are not compared, so a chart or
  // series that is silently lost shows up here.
  EXPECT_EQ(totalCharts, 7u);
  EXPECT_EQ(totalSeries, 10u);
  // Guards against a run in which every link was skipped and no value was checked at all.
  EXPECT_GT(compared, 0u);
  std::printf("charts %zu series %zu values compared %zu\n", totalCharts, totalSeries, compared);
}

}  // namespace
