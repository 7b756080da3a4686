// The XLS tests' fixture: an engine context with the encoding layer, the spreadsheet engine and the style
// defaults; BIFF records and compound files made in the test; and the import of a file with hooks that
// record what the globals and every worksheet held before the importer let them go.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "compacttable/formulas.h"
#include "compacttable/workbook.h"
#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/services.h"
#include "edr/style.h"
#include "edr/stylesheet.h"
#include "excel/biff.h"
#include "excel/globals.h"
#include "excel/import.h"
#include "excel/worksheet.h"
#include "modeltest/modeltest.h"
#include "package/ole.h"
#include "pal/arraylist.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "ssheet/cellstyle.h"
#include "ssheet/errors.h"
#include "ssheet/palette.h"
#include "ssheet/ssheet.h"
#include "testsupport/testsupport.h"
#include "text/uconv.h"
#include "url/url.h"

namespace xls_test {

// ---- Records ------------------------------------------------------------------------------------------

inline std::string u16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
// BIFF stores numbers low byte first, so the low half goes out before the high half: 0x00010203
// becomes the bytes 03 02 01 00.
inline std::string u32(uint32_t v) { return u16(uint16_t(v & 0xFFFF)) + u16(uint16_t(v >> 16)); }
inline std::string u8(uint8_t v) { return std::string(1, char(v)); }
// Copies the double in the host's own byte order, unlike u16 and u32, which fix it by shifting.
// The result matches BIFF on a little-endian host.
inline std::string f64(double d) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &d, 8);
  return s;
}
// The length field counts the body without the four header bytes and is cut to 16 bits, so a body
// must stay below 65536 bytes. Larger data has to be split into several records by the caller.
inline std::string record(uint16_t id, const std::string &body) { return u16(id) + u16(uint16_t(body.size())) + body; }
// A NUMBER cell.
inline std::string number(uint16_t row, uint16_t column, double d, uint16_t xfIndex = 15) {
  // The default XF index 15 is the one cell XF that workbook() writes; indexes 0 to 14 are style
  // XFs. Another index needs its own XF record in the globals.
  return record(0x0203, u16(row) + u16(column) + u16(xfIndex) + f64(d));
}
// The body is 16 bytes, so the whole record takes 20. The type sits 6 bytes from the record's
// start, behind the header and the version, which is where withChartSheet looks for it.
inline std::string bof(uint16_t type, uint16_t version = Excel_Biff8) {
  return record(0x0809, u16(version) + u16(type) + std::string(12, '\0'));
}
inline std::string eof() { return record(0x000A, ""); }
// A BIFF8 string of the LABEL and SST form: count, option byte, characters.
inline std::string xlString(const std::string &latin1) { return u16(uint16_t(latin1.size())) + u8(0) + latin1; }
inline std::string font(const std::string &name, uint16_t height = 200) {
  // The name's count is a single byte here, where xlString writes two, so a name is limited to 255
  // characters.
  return record(0x0031, u16(height) + u16(0) + u16(0x7FFF) + u16(400) + u16(0) + u8(0) + u8(0) + u8(0) + u8(0) +
                            u8(uint8_t(name.size())) + u8(0) + name);
}
inline std::string xf(uint16_t fontIndex, uint16_t format, bool style = false) {
  return record(0x00E0, u16(fontIndex) + u16(format) + u16(style ? 0xFFF5 : 0x0001) + std::string(14, '\0'));
}
// The size depends on the name alone: 4 header bytes, 8 fixed bytes and the characters. workbook()
// relies on this when it measures with position 0, and withChartSheet when it works out how far
// offsets move.
inline std::string boundSheet(uint32_t position, const std::string &name, uint8_t kind = 0, uint8_t hidden = 0) {
  return record(0x0085, u32(position) + u8(hidden) + u8(kind) + u8(uint8_t(name.size())) + u8(0) + name);
}

// A workbook stream of globals and sheets: the sheets' BOUNDSHEET positions are filled in from where
// their substreams land. globals go behind the fonts and XFs that every workbook needs.
struct Sheet {
  std::string name;
  std::string records;  // behind the BOF, before the EOF
  // The type goes into the substream's BOF, while kind goes into the BOUNDSHEET record. Nothing
  // ties the two together, so a test for another sort of sheet sets both.
  uint16_t type = Excel_Substream_Worksheet;
  uint8_t kind = 0;
  uint8_t hidden = 0;
};
inline std::string workbook(const std::string &globals, const std::vector<Sheet> &sheets) {
  std::string base = bof(Excel_Substream_Globals);
  for (int i = 0; i < 5; i++) base += font("Arial");
  // Indexes 0 to 14 are style XFs and 15 is a cell XF. XFs passed in globals therefore count from
  // 16.
  for (int i = 0; i < 16; i++) base += xf(0, 0, i < 15);
  base += globals;
  // The positions stand inside records that themselves lie before the sheets, so the BOUNDSHEET
  // records are measured first with a dummy position.
  size_t boundBytes = 0;
  for (const Sheet &s : sheets) boundBytes += boundSheet(0, s.name).size();
  // The first sheet starts behind the globals' EOF. With empty globals and one sheet named "S",
  // the base is 20 + 5 * 25 + 16 * 24 = 529 bytes, and 13 for the BOUNDSHEET and 4 for the EOF
  // give 546.
  size_t position = base.size() + boundBytes + eof().size();
  std::string bounds, bodies;
  for (const Sheet &s : sheets) {
    bounds += boundSheet(uint32_t(position), s.name, s.kind, s.hidden);
    std::string body = bof(s.type) + s.records + eof();
    bodies += body;
    position += body.size();
  }
  // This order has to agree with the sum behind position above; anything put in between would make
  // the stored offsets point at the wrong bytes.
  return base + bounds + eof() + bodies;
}

// The casts to uint8_t keep bytes from 0x80 up from being sign-extended into the other half. There
// is no bounds check: i + 1 must lie inside the string.
inline uint16_t at16(const std::string &s, size_t i) { return uint16_t(uint8_t(s[i]) | uint8_t(s[i + 1]) << 8); }

// The workbook with its first embedded chart's substream appended once more as a chart sheet: a BOUNDSHEET
// of sheet type 2 after the last one (every sheet offset moves by its size) pointing at the copy.
inline std::string withChartSheet(const std::string &book, const std::string &name, uint8_t visibility) {
  // All three are byte offsets into book, with 0 meaning not found. That is unambiguous because
  // the globals' BOF occupies offset 0.
  size_t lastSheet = 0, chartStart = 0, chartEnd = 0;
  for (size_t i = 0; i + 4 <= book.size();) {
    const uint16_t id = at16(book, i), length = at16(book, i + 2);
    if (id == 0x0085) lastSheet = i + 4 + length;
    // Takes the first BOF of type 0x0020 behind the globals' own. An embedded chart's substream is
    // nested in its worksheet's, so the next EOF closes the chart and not the sheet.
    if (id == 0x0809 && i > 0 && at16(book, i + 6) == 0x0020 && chartStart == 0) chartStart = i;
    if (id == 0x000A && chartStart != 0 && chartEnd == 0) chartEnd = i + 4;
    i += 4 + length;
  }
  // An empty result means that the book has no BOUNDSHEET or no complete chart; callers should
  // check for it before importing.
  if (lastSheet == 0 || chartEnd == 0) return "";
  const std::string chart = book.substr(chartStart, chartEnd - chartStart);
  // Must equal the size of the record built below: header, fixed fields and name. For the name
  // "Chart" it is 17, so a sheet at 546 moves to 563.
  const size_t added = 4 + 8 + name.size();
  std::string out = book;
  // Only offsets are overwritten and no length changes, so the walk over out meets the same record
  // borders as the one over book. It can stop at lastSheet, since no BOUNDSHEET follows.
  for (size_t i = 0; i + 4 <= lastSheet;) {
    const uint16_t id = at16(out, i), length = at16(out, i + 2);
    if (id == 0x0085) {
      uint32_t offset = 0;
      std::memcpy(&offset, out.data() + i + 4, 4);
      offset += uint32_t(added);
      std::memcpy(out.data() + i + 4, &offset, 4);
    }
    i += 4 + length;
  }
  // The copy lands at the end of the grown book, so its offset already includes the inserted bytes
  // and must not be moved again by the loop above.
  const std::string sheet = record(
      0x0085, u32(uint32_t(book.size() + added)) + u8(visibility) + u8(2) + u8(uint8_t(name.size())) + u8(0) + name);
  out.insert(lastSheet, sheet);
  return out + chart;
}

// ---- What an import shows ----------------------------------------------------------------------------

struct SheetSeen {
  std::string name;
  uint32_t visibility;
  int32_t kind;
};
// value is the text from valueText: a letter for the kind, a tab, then the content.
struct CellSeen {
  uint32_t row, column, kind;
  std::string value;
  uint16_t xf;
  bool fromFormattedRow;
};
// A copy of one worksheet, made in recordWorksheet while the importer still holds the data.
// Structures are copied flat, so pointers inside them must not be followed after the import; text
// that tests need is kept as strings beside them, as with the link targets.
struct WorksheetSeen {
  std::string name;
  int32_t number;
  uint32_t rowEnd, columnEnd;
  std::vector<CellSeen> cells;
  std::vector<Excel_Note> notes;
  std::vector<std::pair<Excel_Hlink, std::string>> links;
  // range is meaningful only when hasRange is set, and is zeroed otherwise. bytecode holds
  // allocated bytes, not length bytes.
  struct Formula {
    int32_t row, column, kind, flags;
    std::vector<uint8_t> bytecode;
    int32_t length, allocated;
    CompactTable_MergeArea range;
    bool hasRange;
  };
  std::vector<Formula> formulaCopies;
  std::vector<uint32_t> rowHeights;
  std::vector<Excel_Row> rows;  // without their cells
  std::string header, footer;
  std::vector<Excel_ColInfo> colInfos;
  std::vector<Excel_MergedArea> merged;
  std::vector<Excel_PivotArea> pivots;
  Excel_Window window;
  uint32_t frozen, isProtected;
  // In the order left, right, top, bottom.
  double margins[4];
  std::vector<uint16_t> keptRecords;
};
// The defaults stand for hooks that did not run, so globalsSeen and callbacksInstalled tell a hook
// that was not reached from one that found nothing.
struct ImportSeen {
  bool globalsSeen = false;
  uint16_t fontCount = 0;
  uint32_t xfCount = 0;
  uint32_t biffVersion = 0;
  uint32_t editable = 0;
  uint32_t dates1904 = 0;
  std::vector<SheetSeen> sheets;
  std::vector<std::string> sst;
  std::vector<WorksheetSeen> worksheets;
  bool callbacksInstalled = false;
  std::vector<uint16_t> globalRecords;
};

// A null pointer and an empty string both give "", so the recorded text cannot tell them apart.
inline std::string narrow(const char16_t *s) { return s != nullptr ? qz_test::utf8(s) : std::string(); }

inline std::string numberText(double d) {
  char buffer[64];
  // Seventeen significant digits identify a double exactly, so 0.1 prints as 0.10000000000000001
  // while 3 stays 3.
  std::snprintf(buffer, sizeof buffer, "%.17g", d);
  return buffer;
}

// The value of a cell in the corpus dumps' notation.
inline std::string valueText(const Excel_CellValue &v) {
  switch (v.kind) {
    case Excel_Cell_Blank:
      return "b\t";
    case Excel_Cell_Boolean:
      return "t\t" + std::to_string(v.payload.integer);
    case Excel_Cell_Integer:
      // Goes through the same formatting as a double, so an integer 3 and a double 3.0 both read
      // "n\t3" and tests do not depend on how the number was stored.
      return "n\t" + numberText(v.payload.integer);
    case Excel_Cell_Double:
      return "n\t" + numberText(v.payload.number);
    case Excel_Cell_Error:
      return "e\t" + std::to_string(SSheet_Error_getBoolErrCode(v.payload.error));
    case Excel_Cell_String: {
      std::string s = narrow(v.payload.string.text);
      // A string cell without text is reported just like a blank cell.
      if (s.empty()) return "b\t";
      std::string out;
      // Escaping keeps a value on one line and leaves the tab as the separator behind the kind.
      // The backslash is escaped too, so that a literal backslash followed by n differs from a
      // line break.
      for (char c : s) {
        if (c == '\\')
          out += "\\\\";
        else if (c == '\n')
          out += "\\n";
        else if (c == '\r')
          out += "\\r";
        else if (c == '\t')
          out += "\\t";
        else
          out += c;
      }
      return "s\t" + out;
    }
    default:
      return "?\t";
  }
}

// The hooks are plain functions without an argument for the test's data, so they find the target
// through this shared pointer. It does not own the record, and while it is null the hooks record
// nothing. Being one static, it serves one import at a time.
inline ImportSeen *&seen() {
  static ImportSeen *current = nullptr;
  return current;
}

// Runs as the tableFonts hook. The rules result is cleared before the test for a target, so the
// importer gets a defined value in either case.
inline long recordGlobals(Excel_ImportContext *context, Edr_StyleRule ***rules) {
  *rules = nullptr;
  ImportSeen *s = seen();
  if (s == nullptr) return 0;
  s->globalsSeen = true;
  s->fontCount = context->fontCount;
  s->xfCount = context->workbook->xfCount;
  s->biffVersion = context->biffVersion;
  s->dates1904 = context->dates1904;
  for (Excel_BoundSheet *b = context->sheets; b != nullptr; b = b->next)
    s->sheets.push_back({narrow(b->name), b->visibility, b->kind});
  uint32_t n = CompactTable_SharedString_getNumber(context->workbook);
  for (uint32_t i = 0; i < n; i++)
    s->sst.push_back(narrow(CompactTable_SharedString_getString(context->workbook, int32_t(i))));
  // Keeps the record types alone, in list order, so a test can check which records were retained
  // and in what sequence.
  for (CompactTable_Record *r = context->globalsHead; r != nullptr; r = r->next) s->globalRecords.push_back(r->type);
  return 0;
}

inline long recordWorksheet(Excel_ImportContext *, Excel_BoundSheet *sheet, int32_t number, uint32_t) {
  ImportSeen *s = seen();
  if (s == nullptr) return 0;
  WorksheetSeen w{};
  w.name = narrow(sheet->name);
  w.number = number;
  w.rowEnd = sheet->rowEnd;
  w.columnEnd = sheet->columnEnd;
  for (uint32_t i = 0; i < sheet->rowTableCount; i++) {
    const Excel_Row *row = sheet->rows[i];
    Excel_Row copy = *row;
    // The copied row would otherwise point into the importer's cell array; the cells are recorded
    // separately below.
    copy.cells = nullptr;
    w.rows.push_back(copy);
    for (int32_t c = 0; row->cells != nullptr && c < row->cellCount; c++) {
      const Excel_CellValue &v = row->cells[c];
      // Placeholder slots hold no cell to report. Since the column is taken from the array index,
      // skipping them leaves the columns of later cells right.
      if (v.kind == Excel_Cell_Placeholder) continue;
      w.cells.push_back({uint32_t(row->row), uint32_t(c), v.kind, valueText(v), v.xf, row->options == 0x0180});
    }
  }
  for (uint16_t i = 0; i < sheet->noteCount; i++) w.notes.push_back(sheet->notes[i]);
  for (uint16_t i = 0; i < sheet->hlinkCount; i++)
    w.links.push_back({sheet->hlinks[i], narrow(sheet->hlinks[i].target)});
  // The array has one height per row up to rowEnd; without an array the vector stays empty.
  if (sheet->rowHeights != nullptr) w.rowHeights.assign(sheet->rowHeights, sheet->rowHeights + sheet->rowEnd);
  w.header = narrow(sheet->header);
  w.footer = narrow(sheet->footer);
  w.colInfos.assign(sheet->colInfos, sheet->colInfos + sheet->colInfoCount);
  for (uint16_t i = 0; i < sheet->mergedCount; i++) w.merged.push_back(sheet->merged[i]);
  for (Excel_PivotArea *p = sheet->pivotAreas; p != nullptr; p = p->next) w.pivots.push_back(*p);
  w.window = sheet->window;
  w.frozen = sheet->frozen;
  w.isProtected = sheet->isProtected;
  w.margins[0] = sheet->leftMargin;
  w.margins[1] = sheet->rightMargin;
  w.margins[2] = sheet->topMargin;
  w.margins[3] = sheet->bottomMargin;
  for (CompactTable_Record *r = sheet->recordHead; r != nullptr; r = r->next) w.keptRecords.push_back(r->type);
  for (int32_t i = 0; sheet->formulas != nullptr && i < sheet->formulas->count; i++) {
    auto *f = static_cast<CompactTable_CellFormula *>(sheet->formulas->items[i]);
    WorksheetSeen::Formula copy{};
    copy.row = f->address.row;
    copy.column = f->address.column;
    copy.kind = f->kind;
    copy.flags = f->flags;
    copy.length = f->length;
    copy.allocated = f->allocated;
    // Copies the whole allocated size, so tests can also look at bytes beyond length.
    if (f->buffer.bytecode != nullptr) copy.bytecode.assign(f->buffer.bytecode, f->buffer.bytecode + f->allocated);
    copy.hasRange = f->range != nullptr;
    if (f->range != nullptr) copy.range = *f->range;
    w.formulaCopies.push_back(copy);
  }
  s->worksheets.push_back(w);
  return 0;
}

inline long recordCallbacks(Excel_ImportContext *) {
  if (seen() != nullptr) seen()->callbacksInstalled = true;
  return 0;
}

// Fixture for tests that build a stream with the helpers above and call importStream, which writes
// it to a compound file and imports that. The hooks installed in SetUp fill the ImportSeen passed
// in, and the return value is the first error met, or 0.
class XlsTest : public qz_test::ModelTest {
 protected:
  XlsTest() : ModelTest("qzxls", {u"QZXlsTest", false}) {}
  explicit XlsTest(qz_test::ModelServices services) : ModelTest("qzxls", services) {}
  void SetUp() override {
    ModelTest::SetUp();
    // A failure here leaves SetUp at once; GoogleTest then skips the test body but still calls
    // TearDown.
    ASSERT_EQ(SSheet_initialise(ctx_), 0);
    Edr_Style_installServices();
    // Zeroed first, so hooks that are not set below are null.
    Excel_Hooks hooks{};
    hooks.tableFonts = recordGlobals;
    hooks.tableInsert = recordWorksheet;
    hooks.installCallbacks = recordCallbacks;
    Excel_installHooks(&hooks);
  }
  void TearDown() override {
    // Undoes SetUp backwards: the hooks go first, and the engine is finalised before the base
    // class tears down, as it still needs ctx_.
    Excel_installHooks(nullptr);
    seen() = nullptr;
    SSheet_finalise(ctx_);
    ModelTest::TearDown();
  }

  // A compound file holding the stream under the name; its path.
  std::string compound(const std::string &stream, const char16_t *name = u"Workbook") {
    // Shared by all tests of the process, so each call gets a file name of its own: book0.xls,
    // book1.xls and so on.
    static int n = 0;
    std::string file = path("book" + std::to_string(n++) + ".xls");
    Url *u = urlOf(file);
    Ole_docFile *doc = nullptr;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string. Hence the explicit null checks that follow.
    EXPECT_EQ(Ole_docFile_create(u, &doc, ctx_), 0);
    Url_destroy(u);
    if (doc == nullptr) return file;
    Ole_stream *s = nullptr;
    EXPECT_EQ(Ole_stream_createByName(doc, &s, 0, name), 0);
    if (s != nullptr) {
      // An empty stream is still created and closed, which gives a file whose stream exists but
      // has no bytes.
      if (!stream.empty()) {
        EXPECT_EQ(Ole_stream_writeGeneric(s, stream.data(), uint32_t(stream.size())), 0);
      }
      EXPECT_EQ(Ole_stream_close(&s), 0);
    }
    // The stream is closed before the file is synced, and the file is synced before it is closed.
    EXPECT_EQ(Ole_docFile_sync(doc), 0);
    EXPECT_EQ(Ole_docFile_close(&doc), 0);
    return file;
  }

  // Imports the file into a new document, recording what the hooks saw; check (optional) sees the
  // document's workbook before the document goes.
  using WorkbookCheck = std::function<void(CompactTable_Workbook *)>;
  long import(const std::string &file, ImportSeen *out, const WorkbookCheck &check = nullptr) {
    // Has to be set before the translation, since the hooks are called from inside it.
    seen() = out;
    Edr *doc = nullptr;
    Edr_Object *root = nullptr;
    long err = Edr_create(ctx_, &doc, &root);
    if (err != 0) return err;
    Url *u = urlOf(file);
    Ole_docFile *compoundFile = nullptr;
    err = Ole_docFile_open(u, &compoundFile, ctx_);
    Url_destroy(u);
    if (err == 0) err = Excel_translateFile(ctx_, nullptr, nullptr, compoundFile, doc, root);
    Ole_docFile_close(&compoundFile);
    // Runs after a failed open or translation as well, so a check must not assume a complete
    // workbook. It has to come before the document is destroyed below, and must not keep the
    // pointer.
    if (check) check(CompactTable_Workbook_retrieveFromEdr(doc));
    Edr_Obj_releaseHandle(doc, root);
    Edr_destroy(doc);
    seen() = nullptr;
    return err;
  }
  // The stream name comes before the check, so a test that passes a check has to give the name
  // too.
  long importStream(const std::string &stream, ImportSeen *out, const char16_t *name = u"Workbook",
                    const WorkbookCheck &check = nullptr) {
    return import(compound(stream, name), out, check);
  }
};

}  // namespace xls_test
