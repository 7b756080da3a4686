// Every spreadsheet package of the corpus that a ZIP tool accepts: the import runs through, and the sheet
// names, order and states read from its workbook part equal a plain reading of that part's sheet elements.
#include "ssml_fixture.h"

#include "compacttable/sharedstrings.h"
#include "compacttable/workbook.h"
#include "package/opc.h"
#include "ssheet/cellstyle.h"

#include <expat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// Sheets are kept in the order found, so comparing two vectors of them checks names, states and
// order at once.
struct Sheet {
  std::string name;
  int32_t state;
  bool operator==(const Sheet &o) const { return name == o.name && state == o.state; }
};

// The parsers here are created without namespace handling, so names arrive with their prefix:
// "x:sheet" gives "sheet", and a name without a colon is returned unchanged.
const char *localOf(const char *name) {
  const char *colon = std::strrchr(name, ':');
  return colon != nullptr ? colon + 1 : name;
}

// The sheet elements of a workbook part as a plain XML reading finds them.
void XMLCALL onStart(void *data, const XML_Char *name, const XML_Char **attributes) {
  if (std::strcmp(localOf(name), "sheet") != 0) return;
  // A sheet without a state attribute, or with a value other than the two tested below, counts as
  // visible.
  Sheet sheet{"", Ssml_Sheet_Visible};
  for (int i = 0; attributes[i] != nullptr; i += 2) {
    if (std::strcmp(attributes[i], "name") == 0) sheet.name = attributes[i + 1];
    if (std::strcmp(attributes[i], "state") == 0) {
      if (std::strcmp(attributes[i + 1], "hidden") == 0) sheet.state = Ssml_Sheet_Hidden;
      if (std::strcmp(attributes[i + 1], "veryHidden") == 0) sheet.state = Ssml_Sheet_VeryHidden;
    }
  }
  static_cast<std::vector<Sheet> *>(data)->push_back(sheet);
}

// Finds the main part through the package relationships and feeds it to expat in blocks. When the
// part can't be found or opened the list stays empty, which the corpus test reports as a failure.
std::vector<Sheet> plainReading(Ooxml_Context *ooxml) {
  std::vector<Sheet> sheets;
  char16_t *name = nullptr;
  if (Ooxml_Opc_getMainTargetName(ooxml->package, "officeDocument", &name) != 0) return sheets;
  Opc_Part *part = nullptr;
  if (Opc_Part_open(ooxml->package, name, &part) == 0) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &sheets);
    XML_SetStartElementHandler(parser, onStart);
    char buffer[4096];
    size_t count = 0;
    while (Opc_Part_read(part, buffer, sizeof buffer, &count) == 0 && count > 0)
      if (XML_Parse(parser, buffer, static_cast<int>(count), 0) == XML_STATUS_ERROR) break;
    // The empty last block with the final flag tells expat that the input has ended.
    XML_Parse(parser, buffer, 0, 1);
    XML_ParserFree(parser);
    Opc_Part_close(part);
  }
  Pal_Mem_free(name);
  return sheets;
}

// What a plain reading of the styles and shared-strings parts finds: the xf children of cellXfs, and per si
// its runs with their first characters (UTF-16 units of the item's text before the run) and whether their rPr is bold or italic.
struct TextRun {
  uint32_t start;
  bool bold;
  bool italic;
  bool operator==(const TextRun &o) const { return start == o.start && bold == o.bold && italic == o.italic; }
};
// Serves for a styles part or a shared-strings part. The parse state is never reset as a whole, so
// a reading should be used for one part only.
struct PartReading {
  int xfs = 0;
  std::vector<std::vector<TextRun>> items;
  // The parse state.
  std::vector<std::string> open;
  // Text of the current t element, gathered across calls because expat may deliver one text in
  // several pieces.
  std::string text;
  size_t itemLength = 0;
  // Number of rPh elements now open; while it is above zero, text doesn't count towards the item's
  // length.
  int phonetic = 0;
};

// Skips UTF-8 continuation bytes and counts lead bytes: one unit each, or two for a four-byte
// sequence, which needs a surrogate pair. The bytes 47 C3 BC give 2, and F0 9F 98 80 gives 2.
size_t utf16Length(const std::string &utf8) {
  size_t n = 0;
  for (size_t i = 0; i < utf8.size(); i++) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xC0) == 0x80) continue;
    n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

// The element's presence alone turns the flag on: without a val attribute the result is true, and
// only "0" or "false" turns it off.
bool flagOn(const XML_Char **attributes) {
  for (int i = 0; attributes[i] != nullptr; i += 2)
    if (std::strcmp(attributes[i], "val") == 0)
      return std::strcmp(attributes[i + 1], "0") != 0 && std::strcmp(attributes[i + 1], "false") != 0;
  return true;
}

// Looks at the open elements before pushing the new one, so the top of the stack is its parent
// during the tests below.
void XMLCALL partStart(void *data, const XML_Char *name, const XML_Char **attributes) {
  auto *r = static_cast<PartReading *>(data);
  std::string local = localOf(name);
  std::string parent = r->open.empty() ? "" : r->open.back();
  // The parent check keeps out xf elements that stand elsewhere, such as those under cellStyleXfs.
  if (local == "xf" && parent == "cellXfs") r->xfs++;
  // An item is added even if it turns out to have no runs, so the position in items equals the
  // shared string's index.
  if (local == "si") {
    r->items.emplace_back();
    r->itemLength = 0;
  }
  if (local == "rPh") r->phonetic++;
  // A run starts where the text before it ended: with runs "ab" and "cd" the starts are 0 and 2.
  // Bold and italic stay false unless the run's rPr sets them.
  if (local == "r" && parent == "si" && !r->items.empty())
    r->items.back().push_back({static_cast<uint32_t>(r->itemLength), false, false});
  // Only b and i in an rPr directly inside an r are taken, and they apply to the latest run of the
  // latest item.
  if ((local == "b" || local == "i") && parent == "rPr" && r->open.size() >= 2 &&
      r->open[r->open.size() - 2] == "r" && !r->items.empty() && !r->items.back().empty()) {
    (local == "b" ? r->items.back().back().bold : r->items.back().back().italic) = flagOn(attributes);
  }
  if (local == "t") r->text.clear();
  r->open.push_back(local);
}

void XMLCALL partEnd(void *data, const XML_Char *) {
  auto *r = static_cast<PartReading *>(data);
  std::string local = r->open.back();
  r->open.pop_back();
  // The t inside an rPh ends before the rPh does, so the count is still above zero here and
  // phonetic text is left out of the run positions.
  if (local == "t" && r->phonetic == 0) r->itemLength += utf16Length(r->text);
  if (local == "rPh") r->phonetic--;
}

void XMLCALL partText(void *data, const XML_Char *text, int length) {
  auto *r = static_cast<PartReading *>(data);
  // Text directly inside other elements, such as the white space between tags, is dropped.
  if (!r->open.empty() && r->open.back() == "t") r->text.append(text, static_cast<size_t>(length));
}

// Reads the workbook's part of the relationship type; false when there is none.
bool readPart(Ooxml_Context *ooxml, const char *type, PartReading *reading) {
  // Goes from the package to its main part, then through that part's relationships to the target
  // of the wanted type. The names are freed as soon as they have been used, before the result is
  // tested.
  char16_t *workbook = nullptr;
  if (Ooxml_Opc_getMainTargetName(ooxml->package, "officeDocument", &workbook) != 0) return false;
  Opc_Rels *rels = nullptr;
  long err = Opc_Rels_open(ooxml->package, workbook, &rels);
  Pal_Mem_free(workbook);
  if (err != 0) return false;
  char16_t *name = nullptr;
  err = Ooxml_Opc_getTargetName(rels, type, 1, &name);
  Opc_Rels_close(rels);
  if (err != 0 || name == nullptr) return false;
  Opc_Part *part = nullptr;
  bool found = Opc_Part_open(ooxml->package, name, &part) == 0;
  Pal_Mem_free(name);
  if (!found) return false;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, reading);
  XML_SetElementHandler(parser, partStart, partEnd);
  XML_SetCharacterDataHandler(parser, partText);
  char buffer[4096];
  size_t count = 0;
  bool ok = true;
  while (ok && Opc_Part_read(part, buffer, sizeof buffer, &count) == 0 && count > 0)
    ok = XML_Parse(parser, buffer, static_cast<int>(count), 0) != XML_STATUS_ERROR;
  // A part that isn't well-formed also makes the result false, although the reading may already
  // hold what came before the error.
  if (ok) ok = XML_Parse(parser, buffer, 0, 1) != XML_STATUS_ERROR;
  XML_ParserFree(parser);
  Opc_Part_close(part);
  return ok;
}

bool isEntityBomb(const std::string &name) {
  return name.find("54764-2") != std::string::npos || name.find("xmlbomb") != std::string::npos;
}

class Corpus : public ssml_test::SsmlTest {
 protected:
  std::string file(const char *name) { return qz_test::corpusPath(std::string("sheet/") + name); }
};

// Only exit status 0 counts as accepted, so an archive for which unzip gives a warning status is
// left out too.
bool zipToolAccepts(const std::string &path) {
  std::string command = "unzip -tqq '" + path + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Reads every accepted package twice independently, by expat and by the workbook reader, and
// compares the results. A full import into a new document follows for those that are neither
// corrupted nor entity bombs.
TEST_F(Corpus, SheetListsEqualAPlainReading) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  // Without unzip no package would be accepted and the totals at the end would fail, so the test
  // is skipped instead.
  if (std::system("unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "no unzip";
  int accepted = 0, equal = 0, imported = 0, richPackages = 0;
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusDir() + "/sheet")) {
    std::string ext = entry.path().extension().string();
    if (ext != ".xlsx" && ext != ".xlsm") continue;
    if (!zipToolAccepts(entry.path().string())) continue;
    accepted++;
    bool corrupted = entry.path().filename().string().find("xlsx-corrupted") != std::string::npos;
    bool bomb = isEntityBomb(entry.path().filename().string());
    newDocument();
    std::vector<Sheet> plain, read;
    PartReading styles, strings;
    bool hasStyles = false, hasStrings = false;
    uint32_t xfCount = 0, stringCount = 0;
    std::vector<std::vector<TextRun>> runs;
    // The results are copied into the locals above, because the translate context is destroyed
    // before the lambda returns.
    long err = withContext(entry.path().string(), [&](Ooxml_Context *ooxml) {
      plain = plainReading(ooxml);
      hasStyles = readPart(ooxml, "styles", &styles);
      hasStrings = readPart(ooxml, "sharedStrings", &strings);
      Ssml_Translate_Context *ctx = Ssml_Translate_contextCreate(ooxml);
      if (ctx == nullptr) return Ssml_Err_NoMemory;
      long result = Ssml_Translate_readWorkbookParts(ctx, 1);
      // The sheet list is read whatever the result was, which lets the entity bombs, whose read
      // fails, still have their sheets compared.
      for (const Ssml_SheetEntry *e = ctx->sheets; e != nullptr; e = e->next)
        read.push_back({qz_test::utf8(e->name), e->state});
      if (ctx->workbook != nullptr) {
        xfCount = ctx->workbook->xfCount;
        stringCount = CompactTable_SharedString_getNumber(ctx->workbook);
        for (uint32_t i = 0; i < stringCount; i++) {
          CompactTable_SharedString *s = CompactTable_SharedString_getEntry(ctx->workbook, static_cast<int32_t>(i));
          std::vector<TextRun> item;
          for (uint16_t k = 0; k < s->runCount; k++) {
            uint16_t font = s->runs[k].font;
            // Font numbers in runs count from one: 3 means fonts[2]. Zero, or a number beyond the
            // table, gives no font, and the run is then neither bold nor italic.
            const Excel_Font *f = font > 0 && font <= ctx->fontCount ? ctx->fonts[font - 1] : nullptr;
            item.push_back({static_cast<uint32_t>(s->runs[k].position), f != nullptr && f->weight == ssml_font::kWeightBold,
                            f != nullptr && (f->options & ssml_font::kItalic) != 0});
          }
          runs.push_back(item);
        }
      }
      Ssml_Translate_contextDestroy(ctx);
      return result;
    });
    // This package passes the ZIP test but must fail to read, so nothing else about it is
    // compared.
    if (corrupted) {
      EXPECT_NE(err, 0) << entry.path();
      continue;
    }
    EXPECT_FALSE(plain.empty()) << entry.path();
    EXPECT_TRUE(read == plain) << entry.path();
    if (read == plain) equal++;
    if (bomb) {
      // The entity bombs of the shared strings are refused as malformed.
      EXPECT_EQ(err, 30214) << entry.path();
      continue;
    }
    EXPECT_EQ(err, 0) << entry.path();
    // When the plain reading finds no cell formats, the workbook is still expected to hold one.
    EXPECT_EQ(xfCount, hasStyles && styles.xfs > 0 ? static_cast<uint32_t>(styles.xfs) : 1u) << entry.path();
    EXPECT_EQ(stringCount, hasStrings ? strings.items.size() : 0u) << entry.path();
    // Equal sizes make the index valid in both lists; a difference has already been reported by
    // the count check above.
    if (hasStrings && runs.size() == strings.items.size()) {
      bool rich = false;
      for (size_t i = 0; i < runs.size(); i++) {
        rich = rich || !strings.items[i].empty();
        EXPECT_TRUE(runs[i] == strings.items[i]) << entry.path() << " item " << i;
      }
      if (rich) richPackages++;
    }
    // The full import gets a document that the workbook read above hasn't touched.
    newDocument();
    long whole = importPath(entry.path().string());
    // The early-namespace package writes its shared strings as sstItem elements, which the shared-strings
    // reader does not know: its cells' string indexes lie beyond an empty table.
    bool beta = entry.path().filename().string().find("sample-beta") != std::string::npos;
    EXPECT_EQ(whole, beta ? Ssml_Err_BadSharedString : 0) << entry.path();
    if (whole == 0) imported++;
  }
  std::printf("%d packages accepted, %d sheet lists equal, %d imported, %d with rich text\n", accepted, equal,
              imported, richPackages);
  // These totals belong to the present corpus and change when packages are added or removed. The
  // sheet lists equal one fewer than the accepted packages because the corrupted one is passed
  // over, while the entity bombs are counted.
  EXPECT_EQ(accepted, 81);
  EXPECT_EQ(equal, 80);
  EXPECT_EQ(richPackages, 6);
}

TEST_F(Corpus, NamedFiles) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  EXPECT_EQ(readWorkbook(file("poi--test-data_spreadsheet_reordered_sheets.xlsx"),
                         [](Ssml_Translate_Context *ctx) {
                           std::vector<std::string> names;
                           for (const Ssml_SheetEntry *e = ctx->sheets; e != nullptr; e = e->next)
                             names.push_back(qz_test::utf8(e->name));
                           // The list must follow the order of the workbook's sheet elements, not
                           // the numbers in the names.
                           EXPECT_EQ(names, (std::vector<std::string>{"Sheet4", "Sheet2", "Sheet3", "Sheet1"}));
                         }),
            0);
  newDocument();
  EXPECT_EQ(readWorkbook(file("poi--test-data_spreadsheet_123233_charts.xlsx"),
                         [](Ssml_Translate_Context *ctx) {
                           int hidden = 0;
                           // Only the plain hidden state is counted; a very hidden sheet would not
                           // add to the 4.
                           for (const Ssml_SheetEntry *e = ctx->sheets; e != nullptr; e = e->next)
                             hidden += e->state == Ssml_Sheet_Hidden ? 1 : 0;
                           EXPECT_EQ(hidden, 4);
                         }),
            0);
  newDocument();
  EXPECT_EQ(readWorkbook(file("poi--test-data_spreadsheet_workbookProtection_not_protected.xlsx"),
                         [](Ssml_Translate_Context *ctx) {
                           EXPECT_NE(ctx->sheetFlags & Ssml_SheetFlag_Date1904, 0u);
                         }),
            0);
  newDocument();
  EXPECT_EQ(readWorkbook(file("poi--test-data_spreadsheet_testNames.xlsm"),
                         [](Ssml_Translate_Context *ctx) {
                           // name -> (template text, ranges of its references)
                           struct Found {
                             std::string text;
                             std::vector<std::vector<uint32_t>> ranges;
                             bool templateWhole = false;
                             bool templateAttachable = false;
                           };
                           std::map<std::string, Found> names;
                           // A defined name can appear as several pending objects: one with
                           // reference number 0 that carries the text, and others that carry one
                           // range each. The map joins them by name, in whatever order they come.
                           for (Ssml_PendingObject *n = ctx->definedNames.head; n != nullptr; n = n->next) {
                             auto *d = static_cast<Ssml_DefinedNameData *>(n->data);
                             Found &f = names[qz_test::utf8(d->name)];
                             if (d->referenceNumber == 0) {
                               f.text = d->text != nullptr ? d->text : "";
                               // Rows and columns count from zero, so 1048575 and 16383 are the
                               // last of the 1048576 rows and 16384 columns of a sheet.
                               f.templateWhole = n->first.row == 0 && n->last.row == 1048575 && n->last.column == 16383;
                               f.templateAttachable = d->sheetName != nullptr;
                             } else {
                               f.ranges.push_back({n->first.row, n->first.column, n->last.row, n->last.column});
                             }
                           }
                           EXPECT_EQ(names["nr_A1"].text, "Sheet1!!REF!");
                           // The name's text has no cell address; the cell comes from the
                           // reference object, where A1 is row 0, column 0.
                           EXPECT_EQ(names["nr_A1"].ranges, (std::vector<std::vector<uint32_t>>{{0, 0, 0, 0}}));
                           // B2:D3 becomes first row 1, column 1 and last row 2, column 3.
                           EXPECT_EQ(names["nr_B2_D3"].ranges, (std::vector<std::vector<uint32_t>>{{1, 1, 2, 3}}));
                           // This name has no reference objects: its template spans the whole
                           // sheet and carries no sheet name.
                           EXPECT_TRUE(names["n_K234"].templateWhole);
                           EXPECT_FALSE(names["n_K234"].templateAttachable);
                           EXPECT_TRUE(names["n_K234"].ranges.empty());
                         }),
            0);
  newDocument();
  EXPECT_NE(importPath(file("poi--test-data_spreadsheet_xlsx-corrupted.xlsx")), 0);
}

}  // namespace

namespace {

// The shared-strings parts of these two packages are entity bombs: the XML parser refuses them.
TEST_F(Corpus, EntityBombsAreRefused) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  for (const char *name : {"poi--test-data_spreadsheet_54764-2.xlsx", "poi--test-data_spreadsheet_poc-xmlbomb-empty.xlsx"}) {
    newDocument();
    // The parser's refusal must come out of the full import with the same code that the workbook
    // read gives.
    EXPECT_EQ(importPath(file(name)), 30214) << name;
  }
}

}  // namespace
