// A read chart as chart elements: the tree that chart capture reads back, the type settings of stacked
// charts, the value axis format, the series names, values and categories, the deferred title result and
// chart sheets.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "chart/chart.h"
#include "compacttable/grid.h"
#include "compacttable/services.h"
#include "chart/records.h"
#include "chart/references.h"
#include "edr/chart.h"
#include "edr/edr-locks.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/services.h"
#include "excel/chart.h"
#include "pal/ustr.h"
#include "text/ustrdict.h"
#include "vml/escher.h"
#include "vml/escher_gradient.h"
#include "xls_fixture.h"

namespace {

using namespace xls_test;

// The tests do not free these copies: each is handed to the series or chart that holds it, which a
// string literal could not be.
char16_t *copyOf(const char16_t *text) { return ustrdup(text); }

// The number of value slots is the size of the list, and a negative entry leaves its slot unset:
// {1, -1, 3, -1} makes four slots and fills the first and third. The checks are EXPECT because
// ASSERT cannot be used in a function that returns a value.
Chart_Series *numericSeries(const std::vector<int> &values, const char16_t *name = nullptr) {
  Chart_Series *s = Chart_createSeries();
  s->valueType = 1;
  s->categoryType = 1;
  s->categoryLink->referenceType = 2;
  EXPECT_EQ(Chart_createSeriesValues(s, 0, uint16_t(values.size())), 0);
  // A negative entry stands for an empty cell.
  for (uint32_t i = 0; i < values.size(); i++)
    if (values[i] >= 0) EXPECT_EQ(Chart_Values_setNumeric(s->valueLink->values, i, values[i]), 0);
  // Without a name the field stays unset, which is how a test asks for a generated series name.
  if (name != nullptr) s->name = copyOf(name);
  return s;
}

// Only a value axis gets a value range, with everything in it automatic; a category axis keeps a
// null one. Both structs come zeroed, so only the fields that need something else are set.
Chart_Axis *newAxis(bool valueRange) {
  auto *axis = static_cast<Chart_Axis *>(Pal_Mem_calloc(1, sizeof(Chart_Axis)));
  // The largest finite double, set explicitly because the zero from calloc would be an ordinary
  // crossing point.
  axis->crossingValue = 1.7976931348623157e308;
  axis->fontHeight = 200;
  if (valueRange) {
    axis->valueRange = static_cast<Chart_ValueRange *>(Pal_Mem_calloc(1, sizeof(Chart_ValueRange)));
    axis->valueRange->flags = Chart_ValueRange_AllAutomatic;
  }
  return axis;
}

// A test fills chart_, calls build, which writes it under the document's root and reads it back
// into captured_, and then checks the captured chart. So what is tested is the trip through the
// element tree, not the reader's structures.
class ChartEdr : public XlsTest {
 protected:
  void SetUp() override {
    XlsTest::SetUp();
    newDocument();
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
    // Filled in by hand in place of a running import. The workbook stays null until a test sets
    // one, which the chart sheet test relies on.
    context_.ctx = ctx_;
    context_.document = doc_;
    context_.root = root_;
    context_.biffVersion = Excel_Biff8;
    resetChart();
  }
  // A new chart of 400 by 300 points' worth of 16.16 units with a plot area and both axes.
  void resetChart() {
    // Both the capture and the chart of the case before are freed, so a loop can call this once
    // for each case. captured_ is cleared because build sets it only if it gets as far as the
    // capture.
    Edr_Chart_destroy(captured_);
    captured_ = nullptr;
    Chart_destroy(chart_);
    chart_ = Chart_create();
    // In 16.16 units the upper sixteen bits are the whole points: 400 << 16 is 26214400.
    chart_->bounds[2] = 400 << 16;
    chart_->bounds[3] = 300 << 16;
    // Must not be all zeros, which is read as a plot area covering the whole chart.
    chart_->primary.position[0] = 400;
    chart_->primary.position[1] = 800;
    chart_->primary.position[2] = 3200;
    chart_->primary.position[3] = 2800;
    chart_->primary.valueAxis = newAxis(true);
    chart_->primary.categoryAxis = newAxis(false);
  }
  void TearDown() override {
    // Both belong to the fixture and are freed while the context of the base fixture still exists.
    Edr_Chart_destroy(captured_);
    Chart_destroy(chart_);
    XlsTest::TearDown();
  }
  // The chart takes over the series, so the tests do not free it.
  void add(Chart_Series *s) { ASSERT_EQ(Chart_addSeriesToArray(&chart_->series, &chart_->seriesCount, s), 0); }

  // The chart elements under the root, read back as chart layout reads them.
  Edr_Chart *build() {
    // Writes the chart, indexes the chart groups in the tree, takes the first one listed and
    // captures it. Call it once per resetChart, as a second capture would overwrite the pointer to
    // the first. The result stays the fixture's and ends with the next resetChart or TearDown.
    EXPECT_EQ(addChartToEdr(doc_, root_, chart_, &context_), 0);
    Edr_Chart_Index *list = nullptr;
    EXPECT_EQ(Edr_Chart_indexGroups(doc_, &list, Edr_Chart_Element_Chart), 0);
    // Null makes the caller's own assertion end the test; the EXPECT lines here only record the
    // failure.
    if (list == nullptr) return nullptr;
    // The index lists the tree's objects themselves: the newest chart becomes a handle under the tree lock.
    Edr_readLockDocument(doc_);
    Edr_Object *group = Edr_Object_claimReference(doc_, list->group) == 0 ? list->group : nullptr;
    Edr_readUnlockDocument(doc_);
    // The index can go now: the claimed handle keeps the group usable without it and without the
    // lock.
    Edr_Chart_destroyIndex(&list);
    if (group == nullptr) return nullptr;
    EXPECT_EQ(Edr_Chart_captureFromEdr(doc_, group, nullptr, &captured_), 0);
    // The captured chart does not need the handle any more.
    Edr_Obj_releaseHandle(doc_, group);
    return captured_;
  }
  // Gives an empty text when the series or its first name entry is missing, so the comparison in
  // the test fails instead of reading through null. Series count from 0.
  std::u16string seriesName(Edr_Chart *c, int n) {
    Edr_Chart_Series *s = Edr_Chart_SeriesCollection_getSeries(&c->series, n);
    if (s == nullptr || s->names.count == 0 || s->names.entries[0].text == nullptr) return u"";
    return s->names.entries[0].text;
  }
  // A missing series gives an empty list.
  std::vector<double> values(Edr_Chart *c, int n) {
    std::vector<double> out;
    Edr_Chart_Series *s = Edr_Chart_SeriesCollection_getSeries(&c->series, n);
    for (int32_t i = 0; s != nullptr && i < s->values.count; i++) out.push_back(s->values.entries[i].number);
    return out;
  }

  Chart *chart_ = nullptr;
  Excel_ImportContext context_{};
  Edr_Chart *captured_ = nullptr;
};

TEST_F(ChartEdr, SeriesNamesValuesAndTypeWord) {
  chart_->kind = Chart_Kind_Line;
  add(numericSeries({1, 2}, u"First"));
  add(numericSeries({4}, u"Second"));
  // Unnamed, and with an empty slot both between its numbers and at the end.
  add(numericSeries({1, -1, 3, -1}));
  Edr_Chart *c = build();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(Edr_Chart_SeriesCollection_getSeriesCount(&c->series), 3);
  EXPECT_EQ(seriesName(c, 0), u"First");
  // The generated name counts from 1, so the series at index 2 is Series3.
  EXPECT_EQ(seriesName(c, 2), u"Series3");
  // Values run to the last number; the empty entry between gives 0.
  EXPECT_EQ(values(c, 2), (std::vector<double>{1, 0, 3}));
  Edr_Chart_Series *first = Edr_Chart_SeriesCollection_getSeries(&c->series, 0);
  EXPECT_EQ(first->chartType, Edr_Chart_Type_Line);
  EXPECT_EQ(first->textCategories, 0);
}

// The expected words are sums: a column is 1, a bar 3 and an area 5, stacking adds 256 and 100%
// adds 4096. So stacked columns give 257, 100% stacked columns 4353 and 100% stacked areas 4357.
TEST_F(ChartEdr, PercentStackedColumnsAndTheirAxisFormat) {
  struct Case {
    const char *what;
    uint32_t kind;
    // The stacking bits depend on the kind: columns use 2 for stacked and 4 for 100%, hence 6,
    // while areas use 1 and 2, hence 3.
    uint16_t flags;
    int32_t word;
    // Null means that the case makes no demand on the format.
    const char16_t *format;
  };
  const Case cases[] = {
      {"100% stacked columns", Chart_Kind_Column, 6, 4353, u"0%"},
      {"stacked columns", Chart_Kind_Column, 2, 257, nullptr},
      {"horizontal bars", Chart_Kind_HorizontalBar, 1, 3, nullptr},
      {"100% stacked area", Chart_Kind_Area, 3, 4357, u"0%"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    resetChart();
    chart_->kind = k.kind;
    chart_->kindFlags = k.flags;
    chart_->kindParameter1 = 20;
    chart_->kindParameter2 = 150;
    add(numericSeries({1, 2}));
    Edr_Chart *c = build();
    ASSERT_NE(c, nullptr);
    // The captured chart keeps its settings in an array indexed by chart type, so the record's
    // kind has to be mapped first.
    const int32_t type = k.kind == Chart_Kind_Area ? Edr_Chart_Type_Area
                         : k.kind == Chart_Kind_Column ? Edr_Chart_Type_Column
                                                       : Edr_Chart_Type_Bar;
    EXPECT_EQ(c->types[type].word, k.word);
    // Gap and overlap are checked for columns and bars only, which share one settings struct.
    if (k.kind != Chart_Kind_Area) {
      auto *column = static_cast<Edr_Chart_Column *>(c->types[type].settings);
      ASSERT_NE(column, nullptr);
      EXPECT_EQ(column->gapWidth, 150);
      // The sign turns around on the way: an overlap parameter of 20 reads back as -20, while the
      // gap of 150 is kept as it is.
      EXPECT_EQ(column->overlap, -20);
    }
    ASSERT_NE(c->firstValueAxis, nullptr);
    if (k.format != nullptr) {
      ASSERT_NE(c->firstValueAxis->formatCode, nullptr);
      EXPECT_EQ(std::u16string(c->firstValueAxis->formatCode), k.format);
    }
  }
}

// Counterpart of the numeric series, for which textCategories is 0: texts set as categories must
// turn the mark on and must survive as a category of the series.
TEST_F(ChartEdr, TextCategoriesAreMarkedForLayout) {
  chart_->kind = Chart_Kind_Column;
  Chart_Series *s = Chart_createSeries();
  s->valueType = 1;
  s->categoryType = 3;
  s->categoryLink->referenceType = 1;
  s->categoryLink->recordPosition = 100;
  ASSERT_EQ(Chart_createSeriesValues(s, 3, 2), 0);
  ASSERT_EQ(Chart_Values_setNumeric(s->valueLink->values, 0, 5), 0);
  ASSERT_EQ(Chart_Values_setText(copyOf(u"North"), s->categoryLink->values, 0), 0);
  ASSERT_EQ(Chart_Values_setText(copyOf(u"South"), s->categoryLink->values, 1), 0);
  add(s);
  Edr_Chart *c = build();
  ASSERT_NE(c, nullptr);
  Edr_Chart_Series *first = Edr_Chart_SeriesCollection_getSeries(&c->series, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->textCategories, 1);
  EXPECT_EQ(first->flag1, 0);
  ASSERT_NE(first->category, nullptr);
}

// Automatic categories share the series' values: they give no categories, so that the points are
// numbered rather than labelled with the values; categories of their own stay.
TEST_F(ChartEdr, AutomaticCategoriesAreNotTheValues) {
  // Type 0 stands for automatic categories and type 1 for a reference of the series' own; the rest
  // of the setup is the same but for the category value, so the outcome hangs on the reference.
  for (uint8_t referenceType : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(int(referenceType));
    resetChart();
    chart_->kind = Chart_Kind_Area;
    Chart_Series *s = Chart_createSeries();
    s->valueType = 1;
    s->categoryType = 1;
    s->categoryLink->referenceType = referenceType;
    s->categoryLink->recordPosition = 100;
    ASSERT_EQ(Chart_createSeriesValues(s, 2, 2), 0);
    ASSERT_EQ(Chart_Values_setNumeric(s->valueLink->values, 0, 25), 0);
    ASSERT_EQ(Chart_Values_setNumeric(s->valueLink->values, 1, 36), 0);
    // Only the series with its own categories gets a category value; the automatic one has nothing
    // but the values 25 and 36, which must not turn up as labels.
    if (referenceType != 0) ASSERT_EQ(Chart_Values_setNumeric(s->categoryLink->values, 0, 1990), 0);
    add(s);
    Edr_Chart *c = build();
    ASSERT_NE(c, nullptr);
    Edr_Chart_Series *first = Edr_Chart_SeriesCollection_getSeries(&c->series, 0);
    ASSERT_NE(first, nullptr);
    // Checks both directions: no category for type 0, one for type 1.
    EXPECT_EQ(first->category != nullptr, referenceType != 0);
  }
}

// Two series go in and only the one without an error bar comes back.
TEST_F(ChartEdr, ASeriesWithAnErrorBarIsLeftOut) {
  chart_->kind = Chart_Kind_Line;
  add(numericSeries({1}));
  Chart_Series *bar = numericSeries({2});
  // An empty struct is enough, since it is the presence of the pointer that counts. It is
  // allocated like the chart's other parts because it is freed with the series.
  bar->errorBar = static_cast<Chart_ErrorBar *>(Pal_Mem_calloc(1, sizeof(Chart_ErrorBar)));
  add(bar);
  Edr_Chart *c = build();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Edr_Chart_SeriesCollection_getSeriesCount(&c->series), 1);
}

TEST_F(ChartEdr, AnAllZeroPlotPositionIsTheWholeChartAndTheTitleResultIsDeferred) {
  chart_->kind = Chart_Kind_Line;
  // All four entries have to be zero to ask for the whole chart.
  for (uint32_t &p : chart_->primary.position) p = 0;
  chart_->title = static_cast<Chart_Text *>(Pal_Mem_calloc(1, sizeof(Chart_Text)));
  chart_->title->text = copyOf(u"Sales");
  add(numericSeries({1}));
  Edr_Chart *c = build();
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->plotArea, nullptr);
  // The plot box has the chart's own size, 400 by 300 in 16.16 units.
  EXPECT_EQ(c->plotArea->box.x1 - c->plotArea->box.x0, 400 << 16);
  EXPECT_EQ(c->plotArea->box.y1 - c->plotArea->box.y0, 300 << 16);
  // build has already checked that adding the chart returned 0, so the title's error does not stop
  // the chart: it is left in the context for the caller to find.
  EXPECT_EQ(context_.deferredResult, Excel_Err_Structure);
}

// The calls run in order through the checks on arguments: no workbook, a visibility out of range,
// and then a call that succeeds. Only the last one adds an entry to the workbook.
TEST_F(ChartEdr, ChartSheetVisibilityAndArguments) {
  chart_->kind = Chart_Kind_Line;
  add(numericSeries({1}));
  EXPECT_EQ(Excel_insertChartSheet(doc_, root_, chart_, &context_, u"Chart1", 0), Excel_Err_MissingArgument);
  CompactTable_Workbook *workbook = nullptr;
  ASSERT_EQ(CompactTable_Workbook_create(0, &workbook), 0);
  context_.workbook = workbook;
  EXPECT_EQ(Excel_insertChartSheet(doc_, root_, chart_, &context_, u"Chart1", 3), Excel_Err_BadArgument);
  EXPECT_EQ(Excel_insertChartSheet(doc_, root_, chart_, &context_, u"Chart1", 1), 0);
  CompactTable_Worksheet *entry = CompactTable_Workbook_getWorksheetByName(workbook, u"Chart1");
  ASSERT_NE(entry, nullptr);
  // The file's visibility is stored one higher: 1 becomes 2 in the worksheet entry.
  EXPECT_EQ(entry->visibility, 2);
  EXPECT_EQ(Excel_insertChartEmbedded(doc_, root_, nullptr, &context_), Excel_Err_MissingArgument);
  // The test created this workbook and frees it itself; the context only points to it.
  CompactTable_Workbook_destroy(workbook);
}

// Gel fills: a shaded one (fill types 5 to 7) draws its gradient when its area fills; a plain one, or one
// whose area fills nothing, draws the area's colour alone.
TEST_F(ChartEdr, GelFillsDrawTheirGradients) {
  // The maker is set for the whole process, so the end of the test takes it out again. The lambda
  // drops the middle argument, which Escher_makeGradient has no use for.
  Edr_Chart_setGradientMaker([](const Escher_GradientDesc *d, const uint32_t *, Edr_Style_Gradient **g) {
    return Escher_makeGradient(d, g);
  });
  // Makes a new frame on each call, because the chart area, the plot area and the series each own
  // the one they are given.
  auto gel = [](uint32_t type) {
    auto *g = static_cast<Chart_GelFrame *>(Pal_Mem_calloc(1, sizeof(Chart_GelFrame)));
    g->fillType = type;
    g->foregroundColour = 0x0000FF;  // Office Art words: red in the low byte
    g->backgroundColour = 0xFF0000;
    g->angle = 2;
    return g;
  };
  struct Case {
    const char *what;
    uint32_t type;
    uint16_t pattern;
    bool gradient;
  };
  // A gradient needs both a shaded type and an area pattern other than 0; the last two cases each
  // lack one of them.
  const Case cases[] = {
      {"shaded by angle", 7, 1, true},
      {"shaded from the centre", 5, 1, true},
      {"solid", 0, 1, false},
      {"shaded over an empty area", 7, 0, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    resetChart();
    chart_->kind = Chart_Kind_Column;
    chart_->chartArea.fill.pattern = k.pattern;
    // Green appears in neither gel colour, which are red and blue, so a plain fill that reads back
    // green must have come from the area format.
    chart_->chartArea.fill.foreground = Chart_Rgba{0, 255, 0, 255};
    chart_->chartArea.gel = gel(k.type);
    chart_->plotArea.fill.pattern = k.pattern;
    chart_->plotArea.gel = gel(k.type);
    Chart_Series *s = numericSeries({1, 2});
    s->dataFormats = static_cast<Chart_DataFormat *>(Pal_Mem_calloc(1, sizeof(Chart_DataFormat)));
    // In a BIFF data format this index means the whole series rather than a single point, so the
    // fill is looked for in the series' patterns below.
    s->dataFormats->pointIndex = 0xFFFF;
    s->dataFormats->areaFormat = static_cast<Chart_AreaFormat *>(Pal_Mem_calloc(1, sizeof(Chart_AreaFormat)));
    s->dataFormats->areaFormat->pattern = k.pattern;
    s->dataFormats->gel = gel(k.type);
    add(s);
    Edr_Chart *c = build();
    ASSERT_NE(c, nullptr);
    Edr_Chart_Pattern *background = Edr_Chart_Background_getPattern(c->background);
    Edr_Chart_Pattern *plot = Edr_Chart_PlotArea_getPattern(c->plotArea);
    ASSERT_NE(background, nullptr);
    ASSERT_NE(plot, nullptr);
    Edr_Chart_Series *series = Edr_Chart_SeriesCollection_getSeries(&c->series, 0);
    ASSERT_NE(series, nullptr);
    ASSERT_NE(series->seriesPatterns, nullptr);
    // The three places where a gel can stand must all follow the same rule.
    for (Edr_Chart_Pattern *p : {background, plot, series->seriesPatterns}) {
      EXPECT_EQ(p->gradient != nullptr, k.gradient);
      // A plain fill keeps its own colour, not one kept apart from its stroke.
      if (!k.gradient && k.pattern != 0 && p == background) {
        ASSERT_NE(p->fill, nullptr);
        EXPECT_EQ(p->fill->g, 255);
      }
    }
  }
  Edr_Chart_setGradientMaker(nullptr);
}

// Imports whole streams with the standard hooks, except for those that insert tables and install
// callbacks. The first installHooks puts the standard set back, so that the copy changed here does
// not start from hooks left by another test.
class ChartSheetImport : public XlsTest {
 protected:
  void SetUp() override {
    XlsTest::SetUp();
    Excel_installHooks(nullptr);
    Excel_Hooks hooks = *Excel_getHooks();
    hooks.tableInsert = nullptr;
    hooks.tableInsertBlank = nullptr;
    hooks.installCallbacks = nullptr;
    Excel_installHooks(&hooks);
  }
// The Workbook stream of a compound file.
  std::string workbookStream(const std::string &file) {
  // Gives an empty string if the file, the stream or the read fails; the test asserts on that.
  // Everything that was opened is closed on each way out.
  Url *u = urlOf(file);
  Ole_docFile *doc = nullptr;
  std::string bytes;
  if (Ole_docFile_open(u, &doc, ctx_) == 0) {
    Ole_stream *stream = nullptr;
    if (Ole_stream_openByName(doc, &stream, 0, u"Workbook") == 0) {
      bytes.resize(Ole_stream_size(stream));
      // The string already has the stream's full size, so a failed read has to clear it or the
      // zero bytes would pass for content.
      if (Ole_stream_readGeneric(stream, bytes.data(), uint32_t(bytes.size())) != 0) bytes.clear();
      Ole_stream_close(&stream);
    }
    Ole_docFile_close(&doc);
  }
  Url_destroy(u);
  return bytes;
}

};

// Takes a workbook whose charts are embedded, turns its stream into one with a chart sheet by
// withChartSheet, and imports that. The import must list the sheet by name, with the visibility
// stored one higher than in the file.
TEST_F(ChartSheetImport, TheFirstCorpusChartAsAChartSheet) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const std::string book =
      workbookStream(qz_test::corpusPath("sheet/poi--test-data_spreadsheet_WithTwoCharts.xls"));
  ASSERT_FALSE(book.empty());
  struct Case {
    uint8_t visibility;
    int32_t entryVisibility;
  };
  for (Case c : {Case{0, 1}, Case{1, 2}}) {
    SCOPED_TRACE(int(c.visibility));
    const std::string made = withChartSheet(book, "Chart1", c.visibility);
    ASSERT_FALSE(made.empty());
    // scripts/xls-chart-sheet-check draws the visible one beside another program's drawing of it.
    if (const char *keep = std::getenv("QZ_KEEP_CHART_SHEET"); keep != nullptr && c.visibility == 0)
      std::filesystem::copy_file(compound(made), keep, std::filesystem::copy_options::overwrite_existing);
    ImportSeen seen;
    // An ASSERT inside the callback returns from the callback only. This flag shows that the
    // callback was called and ran to its end.
    bool found = false;
    ASSERT_EQ(importStream(made, &seen, u"Workbook", [&](CompactTable_Workbook *workbook) {
                ASSERT_NE(workbook, nullptr);
                CompactTable_Worksheet *entry = CompactTable_Workbook_getWorksheetByName(workbook, u"Chart1");
                ASSERT_NE(entry, nullptr);
                EXPECT_EQ(entry->visibility, c.entryVisibility);
                found = true;
              }),
              0);
    EXPECT_TRUE(found);
  }
}

// The whole import of the corpus workbooks: every chart in the document holds, for each series, the values
// of the cells its values reference names, as an independent BIFF reader sees them. 44861's charts stand
// on the first sheet and name cells of the second, read after them, and the file caches zeros for them:
// they are refreshed once the last sheet is read.
const Edr_CompactTableServices kGrids = [] {
  // Only destroy is set, as the import needs no recalculation service here. The table is a global
  // because its address is handed to the installer.
  Edr_CompactTableServices t = {};
  t.destroy = CompactTable_destroy;
  return t;
}();
const CompactTable_DrawingServices kDrawingServices = {Escher_Drawing_destroy};

class CorpusChartImport : public XlsTest {
 protected:
  // The document frees its grids and the workbook its drawings as in the engine.
  void SetUp() override {
    XlsTest::SetUp();
    // Null puts the standard hooks back, so the tables are inserted this time and the charts have
    // cells to refer to.
    Excel_installHooks(nullptr);
    CompactTable_installDrawingServices(&kDrawingServices);
    Edr_Services_installCompactTable(&kGrids);
  }
  void TearDown() override {
    // The base fixture goes first, while the services for freeing grids and drawings are still
    // installed.
    XlsTest::TearDown();
    Edr_Services_installCompactTable(nullptr);
    CompactTable_installDrawingServices(nullptr);
  }
  // Each chart's series: the values reference and the values, in document order.
  struct SeriesSeen {
    std::u16string reference;
    std::vector<double> values;
  };
  // Imports into a document of its own and appends what each series holds to out. The first error
  // is kept and returned at the end; the later steps check it instead of returning, so that names,
  // handles and the document are cleaned up in any case.
  long importCharts(const std::string &file, std::vector<SeriesSeen> *out) {
    Edr *doc = nullptr;
    Edr_Object *root = nullptr;
    long err = Edr_create(ctx_, &doc, &root);
    if (err != 0) return err;
    Url *u = urlOf(file);
    Ole_docFile *compoundFile = nullptr;
    err = Ole_docFile_open(u, &compoundFile, ctx_);
    Url_destroy(u);
    if (err == 0) err = Excel_translateFile(ctx_, nullptr, nullptr, compoundFile, doc, root);
    // The file is closed before the charts are read back, so the values can only come from the
    // document.
    Ole_docFile_close(&compoundFile);
    // Capture refills series from the workbook's grids by sheet name: with the names hidden it reads back
    // what the import wrote.
    std::vector<std::pair<CompactTable_Worksheet *, char16_t *>> names;
    // An array rather than a literal because the name field is not const; static so that it
    // outlives each use.
    static char16_t hidden[] = u"\u0001";
    if (CompactTable_Workbook *workbook = CompactTable_Workbook_retrieveFromEdr(doc))
      for (CompactTable_Worksheet *w = workbook->sheets; w != nullptr; w = w->next) {
        // The original pointer is kept with its worksheet for putting back below.
        names.push_back({w, w->name});
        w->name = hidden;
      }
    Edr_Chart_Index *list = nullptr;
    if (err == 0) err = Edr_Chart_indexGroups(doc, &list, Edr_Chart_Element_Chart);
    std::vector<Edr_Object *> groups;
    Edr_readLockDocument(doc);
    // The index lists the newest chart first, so inserting each one at the front gives document
    // order. Handles are claimed under the lock and used after it is released.
    for (Edr_Chart_Index *i = list; i != nullptr; i = i->next)
      if (Edr_Object_claimReference(doc, i->group) == 0) groups.insert(groups.begin(), i->group);
    Edr_readUnlockDocument(doc);
    Edr_Chart_destroyIndex(&list);
    for (Edr_Object *group : groups) {
      Edr_Chart *chart = nullptr;
      // After an error no further chart is captured, but the loop goes on to release the remaining
      // handles.
      if (err == 0) err = Edr_Chart_captureFromEdr(doc, group, nullptr, &chart);
      for (int32_t n = 0; chart != nullptr && n < Edr_Chart_SeriesCollection_getSeriesCount(&chart->series); n++) {
        Edr_Chart_Series *series = Edr_Chart_SeriesCollection_getSeries(&chart->series, n);
        SeriesSeen seen;
        // The text is taken with its stored length instead of up to a terminator; a series without
        // a reference leaves it empty and is not compared later.
        if (series->valuesReference != nullptr)
          seen.reference.assign(series->valuesReference, size_t(series->valuesReferenceLength));
        for (int32_t k = 0; k < series->values.count; k++) seen.values.push_back(series->values.entries[k].number);
        out->push_back(seen);
      }
      Edr_Chart_destroy(chart);
      Edr_Obj_releaseHandle(doc, group);
    }
    // The names must go back before the document is destroyed, so that the workbook is torn down
    // with its own pointers and not with the static array.
    for (auto &n : names) n.first->name = n.second;
    Edr_Obj_releaseHandle(doc, root);
    Edr_destroy(doc);
    return err;
  }
};

TEST_F(CorpusChartImport, SeriesValuesAreTheCellsTheyName) {
  int status = 0;
  // The exit status of a bare import tells whether the Python reader is available.
  qz_test::runCommand("/usr/bin/python3 -c 'import xlrd' 2>/dev/null", &status);
  if (qz_test::corpusDir().empty() || status != 0) GTEST_SKIP() << "corpus or xlrd not present";
  struct File {
    const char *name;
    // The number of series over all charts of the file, not of one chart.
    size_t series;
  };
  size_t compared = 0;
  for (File f : {File{"WithTwoCharts", 4}, File{"WithFormattedGraphTitle", 1}, File{"25183", 2}, File{"44861", 3}}) {
    SCOPED_TRACE(f.name);
    const std::string file = qz_test::corpusPath("sheet/poi--test-data_spreadsheet_" + std::string(f.name) + ".xls");
    std::vector<SeriesSeen> seen;
    ASSERT_EQ(importCharts(file, &seen), 0);
    ASSERT_EQ(seen.size(), f.series);
    // All references of a file go to one run of the script, one argument each.
    std::string command = "/usr/bin/python3 '" + qz_test::sourceDir() + "/libraries/excel/tests/xlrd_chart_cells.py' '" + file + "'";
    std::vector<const SeriesSeen *> asked;
    for (const SeriesSeen &s : seen) {
      // Initialised before the parse, so that it can be finalised whether or not the parse
      // succeeds.
      Edr_Chart_Reference ref;
      Edr_Chart_Reference_initialise(&ref);
      if (s.reference.empty() ||
          Edr_Chart_Reference_createFromString(s.reference.data(), int32_t(s.reference.size()), &ref) != 0 ||
          ref.sheet == nullptr || ref.kind != Edr_Chart_Reference_Range) {
        // A reference that is empty, does not parse, names no sheet or is not a range has no cells
        // to ask for and is left out.
        Edr_Chart_Reference_finalise(&ref);
        continue;
      }
      std::string sheet;
      // Quotes around a sheet name belong to the reference syntax, not to the name: 'My Sheet' is
      // passed on as My Sheet.
      for (const char16_t *c = ref.sheet; *c != 0; c++)
        if (*c != u'\'') sheet += char(*c);
      // Only the odd entries are passed to the script, in the order 1, 3, 5, 7.
      const int32_t *k = ref.coordinates;
      command += " '=" + sheet + ":" + std::to_string(k[1]) + ":" + std::to_string(k[3]) + ":" + std::to_string(k[5]) +
                 ":" + std::to_string(k[7]) + "'";
      // Keeps the order of the arguments, which is how the output lines are matched to series. The
      // pointers stay good because seen does not change any more.
      asked.push_back(&s);
      Edr_Chart_Reference_finalise(&ref);
    }
    std::istringstream out(qz_test::runCommand(command + " 2>/dev/null", &status));
    ASSERT_EQ(status, 0);
    for (const SeriesSeen *s : asked) {
      std::string line, field;
      // One line must come back for each argument. Its first field is skipped and the others are
      // the cells, separated by tabs.
      ASSERT_TRUE(std::getline(out, line));
      std::istringstream fields(line);
      std::getline(fields, field, '\t');
      // A cell marked e or starting with s: counts as 0, as the import writes for a cell without a
      // number: the fields 5, e and s:abc give 5, 0, 0.
      std::vector<double> theirs;
      while (std::getline(fields, field, '\t')) theirs.push_back(field == "e" || field.rfind("s:", 0) == 0 ? 0.0 : std::stod(field));
      // The values run to the last number: empty cells behind it are left out.
      while (!theirs.empty() && theirs.back() == 0.0 && theirs.size() > s->values.size()) theirs.pop_back();
      // Zeros at the end were dropped only while the script's list was the longer one: {1, 0, 3,
      // 0} against three imported values becomes {1, 0, 3}. A number missing from the import is
      // not dropped and fails here.
      ASSERT_EQ(s->values.size(), theirs.size()) << line;
      for (size_t i = 0; i < theirs.size(); i++, compared++) EXPECT_DOUBLE_EQ(s->values[i], theirs[i]) << line << " " << i;
    }
  }
  // References that were left out make no comparison, so this guards against a pass in which
  // little or nothing was compared.
  EXPECT_GT(compared, 100u);
  std::printf("series values compared %zu\n", compared);
}

}  // namespace
