// Every spreadsheet package of the corpus that a ZIP tool accepts: the import runs through, and the sheet
// names, order and states read from its workbook part equal a plain reading of that part's sheet elements.
#include "ssml_fixture.h"

#include "package/opc.h"

#include <expat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

struct Sheet {
  std::string name;
  int32_t state;
  bool operator==(const Sheet &o) const { return name == o.name && state == o.state; }
};

const char *localOf(const char *name) {
  const char *colon = std::strrchr(name, ':');
  return colon != nullptr ? colon + 1 : name;
}

// The sheet elements of a workbook part as a plain XML reading finds them.
void XMLCALL onStart(void *data, const XML_Char *name, const XML_Char **attributes) {
  if (std::strcmp(localOf(name), "sheet") != 0) return;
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
    XML_Parse(parser, buffer, 0, 1);
    XML_ParserFree(parser);
    Opc_Part_close(part);
  }
  Pal_Mem_free(name);
  return sheets;
}

class Corpus : public ssml_test::SsmlTest {
 protected:
  std::string file(const char *name) { return qz_test::corpusPath(std::string("sheet/") + name); }
};

bool zipToolAccepts(const std::string &path) {
  std::string command = "unzip -tqq '" + path + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST_F(Corpus, SheetListsEqualAPlainReading) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  if (std::system("unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "no unzip";
  int accepted = 0, equal = 0, imported = 0;
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusDir() + "/sheet")) {
    std::string ext = entry.path().extension().string();
    if (ext != ".xlsx" && ext != ".xlsm") continue;
    if (!zipToolAccepts(entry.path().string())) continue;
    accepted++;
    bool corrupted = entry.path().filename().string().find("xlsx-corrupted") != std::string::npos;
    newDocument();
    std::vector<Sheet> plain, read;
    long err = withContext(entry.path().string(), [&](Ooxml_Context *ooxml) {
      plain = plainReading(ooxml);
      Ssml_Translate_Context *ctx = Ssml_Translate_contextCreate(ooxml);
      if (ctx == nullptr) return Ssml_Err_NoMemory;
      long result = Ssml_Translate_readWorkbookPart(ctx);
      for (const Ssml_SheetEntry *e = ctx->sheets; e != nullptr; e = e->next)
        read.push_back({qz_test::utf8(e->name), e->state});
      Ssml_Translate_contextDestroy(ctx);
      return result;
    });
    if (corrupted) {
      EXPECT_NE(err, 0) << entry.path();
      continue;
    }
    EXPECT_EQ(err, 0) << entry.path();
    EXPECT_FALSE(plain.empty()) << entry.path();
    EXPECT_TRUE(read == plain) << entry.path();
    if (read == plain) equal++;
    newDocument();
    long whole = importPath(entry.path().string());
    EXPECT_EQ(whole, 0) << entry.path();
    if (whole == 0) imported++;
  }
  std::printf("%d packages accepted, %d sheet lists equal, %d imported\n", accepted, equal, imported);
  EXPECT_EQ(accepted, 81);
  EXPECT_EQ(equal, 80);
}

TEST_F(Corpus, NamedFiles) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  EXPECT_EQ(readWorkbook(file("poi--test-data_spreadsheet_reordered_sheets.xlsx"),
                         [](Ssml_Translate_Context *ctx) {
                           std::vector<std::string> names;
                           for (const Ssml_SheetEntry *e = ctx->sheets; e != nullptr; e = e->next)
                             names.push_back(qz_test::utf8(e->name));
                           EXPECT_EQ(names, (std::vector<std::string>{"Sheet4", "Sheet2", "Sheet3", "Sheet1"}));
                         }),
            0);
  newDocument();
  EXPECT_EQ(readWorkbook(file("poi--test-data_spreadsheet_123233_charts.xlsx"),
                         [](Ssml_Translate_Context *ctx) {
                           int hidden = 0;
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
                           for (Ssml_PendingObject *n = ctx->definedNames.head; n != nullptr; n = n->next) {
                             auto *d = static_cast<Ssml_DefinedNameData *>(n->data);
                             Found &f = names[qz_test::utf8(d->name)];
                             if (d->referenceNumber == 0) {
                               f.text = d->text != nullptr ? d->text : "";
                               f.templateWhole = n->first.row == 0 && n->last.row == 1048575 && n->last.column == 16383;
                               f.templateAttachable = d->sheetName != nullptr;
                             } else {
                               f.ranges.push_back({n->first.row, n->first.column, n->last.row, n->last.column});
                             }
                           }
                           EXPECT_EQ(names["nr_A1"].text, "Sheet1!!REF!");
                           EXPECT_EQ(names["nr_A1"].ranges, (std::vector<std::vector<uint32_t>>{{0, 0, 0, 0}}));
                           EXPECT_EQ(names["nr_B2_D3"].ranges, (std::vector<std::vector<uint32_t>>{{1, 1, 2, 3}}));
                           EXPECT_TRUE(names["n_K234"].templateWhole);
                           EXPECT_FALSE(names["n_K234"].templateAttachable);
                           EXPECT_TRUE(names["n_K234"].ranges.empty());
                         }),
            0);
  newDocument();
  EXPECT_NE(importPath(file("poi--test-data_spreadsheet_xlsx-corrupted.xlsx")), 0);
}

}  // namespace
