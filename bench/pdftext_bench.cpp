// Text in PDF files: the first page of a Japanese document exported through the library, and a page of
// Japanese runs written straight through the text writer (glyph runs, fonts, the subset and ToUnicode map);
// each reports its time and the file's size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "api/tavelo.h"
#include "display/staticobject.h"
#include "font/font_glyphs.h"
#include "font/font_handle.h"
#include "font/font_state.h"
#include "font_bench_engine.h"
#include "fs/filepath.h"
#include "layout/textattrs.h"
#include "pdfexport/contents.h"
#include "pdfexport/context.h"
#include "pdfexport/export.h"
#include "pdfexport/structure.h"
#include "pdfexport/text.h"

namespace {

// Times two routes to a PDF and measures the files they leave. The first loads a document once
// through the public API and exports its first page repeatedly to one path; the second skips
// loading and layout, feeding a fixed string through the glyph converter into a new export context
// per iteration, then adding the contents and page entries and saving. Both keep setup outside the
// timed loop, read the file size after it and then delete the output. The process id in the file
// names keeps parallel runs from sharing an output.
std::string tempPath(const std::string &name) {
  return (std::filesystem::temp_directory_path() / ("qzbench-" + std::to_string(getpid()) + "-" + name)).string();
}

void exportFirstPageOfJapaneseDocument(benchmark::State &state) {
  std::string source = std::string(QZ_CORPUS_DIR) + "/doc/poi--test-data_integration_stress019.docx";
  if (!std::filesystem::exists(source)) {
    state.SkipWithError("the corpus is missing");
    return;
  }
  TaveloLib *lib = nullptr;
  if (TaveloLib_create(&lib, nullptr) != 0) {
    state.SkipWithError("no library");
    return;
  }
  TaveloLib_installFonts(lib, "/usr/share/fonts/truetype/droid/");
  TaveloLib_installFonts(lib, "/usr/share/fonts/truetype/dejavu/");
  TaveloDoc *doc = nullptr;
  int pages = 0;
  // The page count is asked for before the loop, so the work it takes stays out of the export
  // time. It is not asked for when loading has failed.
  if (TaveloLib_loadDocument(lib, source.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc) != 0 ||
      TaveloDoc_getNumPages(doc, &pages) != 0) {
    state.SkipWithError("the document does not load");
    TaveloDoc_destroy(doc);
    TaveloLib_destroy(lib);
    return;
  }
  std::string out = tempPath("stress019.pdf");
  int first[] = {1};
  for (auto _ : state) {
    // Starts as a failure value, so a call that returns 0 without writing a result is still
    // caught.
    int result = -1;
    if (TaveloDoc_exportPagesAsPDFSync(doc, out.c_str(), kTaveloSaveDirect, first, 1, &result) != 0 || result != 0) {
      // SkipWithError only marks the run as failed; the break is what leaves the loop.
      state.SkipWithError("the export failed");
      break;
    }
  }
  // Read before the file is removed; a run that left no file reports 0.
  state.counters["bytes"] = static_cast<double>(std::filesystem::exists(out) ? std::filesystem::file_size(out) : 0);
  std::filesystem::remove(out);
  TaveloDoc_destroy(doc);
  TaveloLib_destroy(lib);
}
BENCHMARK(exportFirstPageOfJapaneseDocument)->Unit(benchmark::kMillisecond);

constexpr int kLines = 40;
const char16_t kLine[] =
    u"リーダーシップに係る発行運営業務委託リニューアルプロポーザル募集要項、全国農業高等学校長協会";

void japaneseRunsThroughTheTextWriter(benchmark::State &state) {
  FontBenchEngine engine(u"QZPdfTextBench");
  Url *dir = nullptr;
  Url_fromFilename("/usr/share/fonts/truetype/droid/", &dir, 0);
  Font_installFonts(engine.ctx, dir);
  Url_destroy(dir);
  Font_Handle *font = nullptr;
  const char *names[] = {"Droid Sans Fallback"};
  if (Font_open(engine.ctx, names, nullptr, 1, 3, nullptr, &font) != 0) {
    state.SkipWithError("no CJK font");
    return;
  }
  // Each run points at the object and the object at these attributes. Both live on the stack, so
  // they have to stay in scope through the loop. The size is 16.16 fixed point: 10 << 16 is
  // 655360.
  Layout_TextAttrs attrs = {};
  attrs.font = font;
  attrs.size = 10 << 16;
  Edr_Layout_StaticObject object = {};
  Edr_Layout_StaticObject_initialise(&object, LayoutObject_Text);
  object.u.text.attrs = &attrs;
  std::string out = tempPath("runs.pdf");
  Url *url = nullptr;
  Url_fromFilename(out.c_str(), &url, 0);
  const auto length = static_cast<int32_t>(std::char_traits<char16_t>::length(kLine));
  for (auto _ : state) {
    PdfExportContext *ctx = PdfExportContext_create(engine.ctx);
    PdfExportEntry *contents = nullptr, *page = nullptr;
    PdfExportContext_createEntry(ctx, PdfExportKind_Contents, &contents);
    PdfExportTraversalState walk = {};
    walk.context = ctx;
    walk.contents = contents;
    long err = 0;
    for (int line = 0; line < kLines && err == 0; ++line) {
      PdfExportTextRun run = {
          &walk, &object, 0xFF000000u, {0x10000, (kLines - line) * 0x2000}, *Wasp_Transform_getId()};
      err = PdfExportContents_addTextStart(ctx, contents, run.origin, nullptr);
      if (err == 0) err = Font_convertToGlyphs(font, 0, kLine, length, pdf_text::glyphCallback, &run);
      if (err == 0) err = PdfExportContents_addTextEnd(ctx, contents);
    }
    uint32_t number = 0;
    // The contents entry goes in first because the page refers to it by the number received here.
    // Once a step fails, err stays set and the remaining steps are skipped.
    if (err == 0) err = PdfExportContext_addEntry(ctx, contents, &number);
    if (err == 0) err = PdfExportContext_createEntry(ctx, PdfExportKind_Page, &page);
    if (err == 0) err = PdfExportPage_setDimensions(ctx, page, 0x84000, 0xB0000);
    if (err == 0) err = PdfExportPage_setContents(ctx, page, number);
    if (err == 0) err = PdfExportContext_addEntry(ctx, page, nullptr);
    if (err == 0) err = PdfExportContext_save(ctx, url);
    // Destroyed before err is examined, so a failed iteration releases its context too.
    PdfExportContext_destroy(ctx);
    if (err != 0) {
      state.SkipWithError("the writer failed");
      break;
    }
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::exists(out) ? std::filesystem::file_size(out) : 0);
  // Items are UTF-16 code units of input, 40 times the line's length per iteration.
  state.SetItemsProcessed(state.iterations() * kLines * length);
  std::filesystem::remove(out);
  Url_destroy(url);
  Font_close(font);
}
BENCHMARK(japaneseRunsThroughTheTextWriter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
