// The compiler, printer and BIFF8 translation over the corpus: every formula text of the XLSX packages
// either compiles, prints and compiles back to the same bytes or is refused as a syntax error, and every
// formula of the XLS workbooks widens and narrows back to its own bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "compacttable/formulas.h"
#include "compacttable/workbook.h"
#include "fs/file.h"
#include "package/ole.h"
#include "package/zip.h"
#include "pal/mem.h"
#include "ssheet/bytecode.h"
#include "ssheet/errors.h"
#include "ssheet/formula.h"
#include "ssheet/names.h"
#include "testsupport/testsupport.h"
#include "url/url.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sorted because a directory is listed in no fixed order, and the first workbook holding a formula
// text decides which sheet names it is compiled with. A missing directory sets the error code
// instead of throwing, so the list stays empty and the tests skip.
std::vector<std::string> corpusFiles(const std::vector<std::string> &extensions) {
  std::vector<std::string> out;
  const std::string dir = qz_test::corpusPath("sheet");
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string ext = entry.path().extension().string();
    for (const std::string &e : extensions)
      if (ext == e) out.push_back(entry.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Formula texts stand escaped in the sheet XML and must be decoded before compiling. An ampersand
// with no semicolon after it is kept as it is.
std::string unescapeXml(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    size_t semi = s.find(';', i);
    if (semi == std::string::npos) {
      out += s[i];
      continue;
    }
    std::string name = s.substr(i + 1, semi - i - 1);
    uint32_t cp = 0;
    if (name == "amp") cp = '&';
    else if (name == "lt") cp = '<';
    else if (name == "gt") cp = '>';
    else if (name == "quot") cp = '"';
    else if (name == "apos") cp = '\'';
    else if (!name.empty() && name[0] == '#')
      cp = static_cast<uint32_t>(name.size() > 1 && name[1] == 'x' ? std::stoul(name.substr(2), nullptr, 16)
                                                                     : std::stoul(name.substr(1)));
    std::u16string u;
    // Code points past 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which splits
    // into 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      u += static_cast<char16_t>(0xD800 + (cp >> 10));
      u += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      u += static_cast<char16_t>(cp);
    }
    out += qz_test::utf8(u.c_str());
    // Lands on the semicolon, which the loop's own step then passes.
    i = semi;
  }
  return out;
}

// Supplies the steps of both corpus tests. For packages, members() reads the XML parts and
// compile() turns a formula text into token bytes plus the trailing bytes that hold array
// constants. The language has to be initialised before anything is compiled or printed, and it is
// finalised while the context still exists.
class FormulaCorpus : public qz_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(SSheet_initialiseLanguage(ctx_), 0);
  }
  void TearDown() override {
    SSheet_finaliseLanguage(ctx_);
    EngineTest::TearDown();
  }

  // The members of a package whose names match, read whole; empty when it does not open (encrypted ones).
  std::map<std::string, std::string> members(const std::string &path, const std::regex &names) {
    std::map<std::string, std::string> out;
    File *file = openFile(path, File_Flag_Read);
    if (file == nullptr) return out;
    Zip_File *zip = nullptr;
    if (Zip_File_open(ctx_, file, &zip) == 0) {
      std::vector<std::string> found;
      const Zip_Entry *entry = nullptr;
      // The names are collected first and the members opened afterwards, so the directory walk is
      // finished before any member is read.
      while (Zip_File_readDir(zip, &entry) == 0 && entry != nullptr) {
        std::string name = qz_test::utf8(entry->name);
        if (std::regex_match(name, names)) found.push_back(name);
      }
      for (const std::string &name : found) {
        Zip_Zipped_File *member = nullptr;
        std::u16string name16 = qz_test::utf16(name);
        // A member that cannot be opened is left out of the result, and the rest of the package is
        // still read.
        if (Zip_Zipped_File_open(zip, name16.c_str(), &member) != 0) continue;
        std::string data;
        char buffer[65536];
        size_t got = 0;
        while (Zip_Zipped_File_read(member, buffer, sizeof buffer, &got) == 0 && got != 0) data.append(buffer, got);
        Zip_Zipped_File_close(member);
        out[name] = data;
      }
      Zip_File_close(zip);
    }
    File_close(file);
    return out;
  }

  // The limits are the zero-based last column and row of an XLSX sheet, XFD and 1048576. Both
  // buffers start out empty and are freed on success and failure alike; the caller gets copies,
  // and only when the compile succeeds.
  long compile(CompactTable_Workbook *workbook, const std::string &text, Bytes *tokens, Bytes *trailing) {
    SSheet_FormulaSource source = {ctx_, text.c_str(), static_cast<int32_t>(text.size()), 0, 0};
    SSheet_FormulaBuffer extra = {};
    SSheet_FormulaOutput out = {};
    out.maxColumn = 16383;
    out.maxRow = 1048575;
    out.trailing = &extra;
    long err = SSheet_convertFormulaToBytecode(workbook, &source, &out);
    if (err == 0) {
      tokens->assign(out.station.data, out.station.data + out.station.length);
      trailing->assign(extra.data, extra.data + extra.length);
    }
    Pal_Mem_free(out.station.data);
    Pal_Mem_free(extra.data);
    return err;
  }
};

TEST_F(FormulaCorpus, XlsxFormulaTextsPrintBackToTheSameBytes) {
  std::vector<std::string> files = corpusFiles({".xlsx", ".xlsm"});
  if (files.empty()) GTEST_SKIP() << "no corpus";
  const std::regex sheets("xl/worksheets/[^/]*\\.xml");
  const std::regex workbookPart("xl/workbook\\.xml");
  // Allows a namespace prefix and attributes. A self-closing formula element, as cells sharing
  // another cell's formula have, carries no text and does not match, because its closing tag is
  // missing.
  const std::regex formula("<(?:\\w+:)?f(?:\\s[^>]*)?>([^<]*)</(?:\\w+:)?f>");
  const std::regex sheetName("<(?:\\w+:)?sheet\\s[^>]*name=\"([^\"]*)\"");
  // Shared by all packages, so a text that occurs in many workbooks is compiled once, against the
  // first workbook that has it.
  std::set<std::string> seen;
  int packages = 0, compiled = 0, refused = 0;
  for (const std::string &path : files) {
    std::map<std::string, std::string> parts = members(path, sheets);
    CompactTable_Workbook *workbook = nullptr;
    ASSERT_EQ(CompactTable_Workbook_create(1, &workbook), 0);
    for (const auto &[name, xml] : members(path, workbookPart))
      for (std::sregex_iterator m(xml.begin(), xml.end(), sheetName), end; m != end; ++m) {
        std::u16string sheet = qz_test::utf16(unescapeXml((*m)[1]));
        // Only the sheet names matter here: a reference to a sheet the workbook does not know is
        // refused as a syntax error.
        CompactTable_Workbook_addChart(workbook, sheet.c_str(), nullptr);
      }
    bool any = false;
    for (const auto &[name, xml] : parts) {
      for (std::sregex_iterator m(xml.begin(), xml.end(), formula), end; m != end; ++m) {
        // Set before the duplicate check, so a package counts even when its texts were all seen
        // earlier.
        any = true;
        std::string text = unescapeXml((*m)[1]);
        if (!seen.insert(text).second) continue;
        Bytes tokens, trailing;
        long err = compile(workbook, text, &tokens, &trailing);
        if (err != 0) {
          EXPECT_EQ(err, ssheet_err::kSyntax) << path << ": " << text;
          refused++;
          if (std::getenv("QZ_SHOW_REFUSED") != nullptr) std::printf("refused: %s\n", text.c_str());
          continue;
        }
        compiled++;
        // The printer takes tokens and trailing bytes as one block, with the length of the tokens
        // and the length of the whole.
        Bytes all = tokens;
        all.insert(all.end(), trailing.begin(), trailing.end());
        char *printed = nullptr;
        ASSERT_EQ(SSheet_printFormula(workbook, all.data(), static_cast<uint16_t>(tokens.size()),
                                      static_cast<uint16_t>(all.size()), 16383, 1048575, 0, &printed, ctx_),
                  0)
            << path << ": " << text;
        // The printed text may differ from the source, for instance in the case of an exponent, so
        // the bytes are compared instead of the texts.
        Bytes again, againTrailing;
        EXPECT_EQ(compile(workbook, printed, &again, &againTrailing), 0) << text << " printed " << printed;
        EXPECT_EQ(again, tokens) << text << " printed " << printed;
        EXPECT_EQ(againTrailing, trailing) << text << " printed " << printed;
        Pal_Mem_free(printed);
      }
    }
    if (any) packages++;
    CompactTable_Workbook_destroy(workbook);
  }
  std::printf("%d packages with formulas, %zu distinct texts: %d compiled and printed back, %d refused\n", packages,
              seen.size(), compiled, refused);
  // Without this, a pattern that stopped matching would let the test pass with nothing checked.
  EXPECT_GT(compiled, 0);
}

// The whole Workbook (or Book) stream of a compound file; empty when it has none.
Bytes workbookStream(WenaxContext *ctx, Url *url) {
  Bytes out;
  Ole_docFile *doc = nullptr;
  if (Ole_docFile_open(url, &doc, ctx) != 0) return out;
  Ole_stream *stream = nullptr;
  // Older workbooks name the stream Book, so that name is tried when the first is not found.
  if (Ole_stream_openByName(doc, &stream, 0, u"Workbook") == 0 || Ole_stream_openByName(doc, &stream, 0, u"Book") == 0) {
    out.resize(Ole_stream_size(stream));
    uint32_t got = 0;
    if (!out.empty()) Ole_stream_readBlock(stream, static_cast<uint32_t>(out.size()), &got, out.data());
    // A short read must not leave zero bytes at the end that would be parsed as records.
    out.resize(got);
    Ole_stream_close(&stream);
  }
  Ole_docFile_close(&doc);
  return out;
}

TEST_F(FormulaCorpus, XlsFormulaRecordsWidenAndNarrowBackToTheirBytes) {
  std::vector<std::string> files = corpusFiles({".xls"});
  if (files.empty()) GTEST_SKIP() << "no corpus";
  int workbooks = 0, formulas = 0, shared = 0, printable = 0;
  for (const std::string &path : files) {
    Url *url = urlOf(path);
    Bytes s = workbookStream(ctx_, url);
    Url_destroy(url);
    bool biff8 = false, first = true;
    int here = 0;
    // Each record is a two-byte type, a two-byte length and a body of that length. The walk ends
    // at a record that runs past the stream.
    for (size_t p = 0; p + 4 <= s.size();) {
      const uint16_t type = SSheet_readU16(&s[p]);
      const uint16_t length = SSheet_readU16(&s[p + 2]);
      if (p + 4 + length > s.size()) break;
      const uint8_t *body = &s[p + 4];
      // Moves on before the record is examined, so the continue statements below cannot stall the
      // loop.
      p += 4 + length;
      // Only the first such record gives the version for the whole workbook; the later ones open
      // the individual sheets.
      if (type == 0x0809 && first) {
        first = false;
        biff8 = length >= 2 && SSheet_readU16(body) == 0x0600;
      }
      size_t start = 0;
      if (type == 0x0006 && length >= 22) start = 20;        // FORMULA: cell, XF, result, flags, chain
      else if (type == 0x04BC && length >= 10) start = 8;    // SHRFMLA: range, reserved, use count
      else continue;
      // BIFF5 workbooks lay their references out otherwise; only BIFF8 bytes are translated.
      if (!biff8) continue;
      // Counts the token bytes alone. What follows them in the record is extra data such as array
      // constants, so total may be larger than cce; a record claiming more tokens than it holds is
      // skipped.
      const uint16_t cce = SSheet_readU16(body + start);
      const size_t total = length - start - 2;
      if (cce > total) continue;
      (type == 0x0006 ? formulas : shared)++;
      here++;
      Bytes biff(body + start + 2, body + length);
      CompactTable_CellFormula record = {};
      record.length = cce;
      record.allocated = static_cast<uint16_t>(total);
      // Widening allocates the record's bytecode and updates its lengths; the buffer is freed at
      // the end of this pass.
      ASSERT_EQ(SSheet_translateBytecode(&record, biff.data(), biff.data() + biff.size(), nullptr), 0) << path;
      // The printer reads every widened formula or refuses it as malformed or naming an unknown function.
      char *printed = nullptr;
      // No workbook is passed, and the limits are those of an XLS sheet, column IV and row 65536.
      long printErr = SSheet_printFormula(nullptr, record.buffer.bytecode, record.length, record.allocated, 255,
                                          65535, 0, &printed, ctx_);
      Pal_Mem_free(printed);
      if (printErr == 0) printable++;

      else EXPECT_TRUE(printErr == ssheet_err::kSyntax || printErr == ssheet_err::kUnnamedFunction) << path;
      // The bytes that widening added, which narrowing must report as removed again.
      const size_t grown = record.allocated - total;
      Bytes narrow(record.allocated + 1);
      uint16_t removed = 0;
      ASSERT_EQ(SSheet_translateBytecode(&record, narrow.data(), narrow.data() + narrow.size(), &removed), 0) << path;
      EXPECT_EQ(removed, grown) << path;
      // The buffer was sized for the widened form, so it is cut to the narrowed length before the
      // comparison, which covers the extra data as well as the tokens.
      narrow.resize(record.allocated - removed);
      EXPECT_EQ(narrow, biff) << path;
      Pal_Mem_free(record.buffer.bytecode);
    }
    if (here != 0) workbooks++;
  }
  std::printf("%d workbooks with formulas: %d FORMULA and %d SHRFMLA records widened and narrowed back, %d printed\n",
              workbooks, formulas, shared, printable);
  EXPECT_GT(formulas, 0);
}

}  // namespace
