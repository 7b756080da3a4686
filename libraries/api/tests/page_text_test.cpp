// The text extraction of laid-out runs over real documents: the words extracted from each page's runs are
// the words pdftotext reads from that page of the engine's PDF of the document (a grid's cells read
// through its extraction cursor).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "compactlayout/compactlayout.h"
#include "display/staticobject.h"
#include "edr/edr-locks.h"
#include "edr/edrinternalapi.h"
#include "layoutstore/traverse.h"
#include "layoutstore/visualdata.h"
#include "search/extract.h"
#include "page_text.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"
#include "pal/mem.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
using Words = std::map<std::string, int>;

// Both sides are read as a reader sees them: the wider spaces count as spaces and the invisible format
// characters (direction marks and embeddings, soft hyphens, joiners) as nothing.
std::string readable(const std::string &utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + n > utf8.size()) break;
    uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n; k++) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    const bool space = cp == 0xA0 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F || cp == 0x3000;
    const bool invisible = cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
                           (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF;
    static const char *const kLigatures[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
    if (space)
      out += ' ';
    else if (cp >= 0xFB00 && cp <= 0xFB06)
      out += kLigatures[cp - 0xFB00];
    else if (!invisible)
      out.append(utf8, i, n);
    i += n;
  }
  return out;
}

void addWords(Words *words, const std::string &raw) {
  const std::string text = readable(raw);
  std::istringstream in(text);
  std::string w;
  while (in >> w) (*words)[w]++;
}

class PageTextCorpus : public tavelotest::Library {
 protected:
  void SetUp() override {
    tavelotest::Library::SetUp();
    installFonts({"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/truetype/liberation2/",
                  "/usr/share/fonts/truetype/crosextra/"});
  }
  // Whether every page's extracted words are pdftotext's words of that page of the engine's PDF.
  bool pagesAgree(const std::string &path, std::string *why) {
    TaveloDoc *doc = nullptr;
    if (TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc) != 0 ||
        doc == nullptr)
      return *why = "not loaded", false;
    const std::string pdf = (fs::temp_directory_path() / ("tavelo-" + std::to_string(getpid()) + "-words.pdf")).string();
    files_.push_back(pdf);
    int pages = -1, state = -1;
    {
      tavelotest::Watchdog watchdog("export");
      TaveloDoc_getNumPages(doc, &pages);
      TaveloDoc_exportAsPDFSync(doc, pdf.c_str(), kTaveloSaveDirect, &state);
    }
    std::vector<Words> extracted;
    if (state == 0)
      for (const std::string &page : page_text::extractedPages(doc->edr)) {
        Words w;
        addWords(&w, page);
        extracted.push_back(std::move(w));
      }
    TaveloDoc_destroy(doc);
    if (state != 0) return *why = "not exported", false;
    for (size_t n = 0; n < extracted.size(); n++) {
      int status = 0;
      std::string text = qz_test::runCommand("pdftotext -q -enc UTF-8 -f " + std::to_string(n + 1) + " -l " +
                                                 std::to_string(n + 1) + " '" + pdf + "' - 2>/dev/null",
                                             &status);
      Words expected;
      addWords(&expected, text);
      if (expected != extracted[n]) {
        *why = "page " + std::to_string(n + 1);
        if (std::getenv("QZ_PAGE_TEXT_DIFF") != nullptr) {
          for (const auto &[w, c] : expected)
            if (extracted[n][w] != c) *why += "\n    pdf " + w + " x" + std::to_string(c) + " runs x" + std::to_string(extracted[n][w]);
          for (const auto &[w, c] : extracted[n])
            if (c != 0 && expected.count(w) == 0) *why += "\n    runs only " + w + " x" + std::to_string(c);
        }
        return false;
      }
    }
    return true;
  }
};

TEST_F(PageTextCorpus, WordsOfEachPageAreThoseOfItsPdfPage) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  if (!qz_test::haveCommand("pdftotext") || !qz_test::haveCommand("unzip")) GTEST_SKIP() << "no pdftotext or unzip";
  struct Set {
    const char *folder;
    std::vector<std::string> extensions;
    const char *part;
    const char *element;
    int least;  // of the corpus's 97 word-processing packages with text, and of its 80 workbooks
  } sets[] = {
      // The pages that differ still: mathematics, right-to-left and Japanese lines, superscripts beside
      // words and a tab's leader, which pdftotext splits or joins otherwise than the runs hold them.
      {"doc", {".docx", ".docm", ".dotx", ".dotm"}, "word/document.xml", "<w:t", 87},
      {"sheet", {".xlsx", ".xlsm"}, "'xl/*'", "<", 60},
  };
  for (const Set &set : sets) {
    int tried = 0, agreed = 0;
    std::vector<std::string> misses;
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(fs::path(qz_test::corpusDir()) / set.folder)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path &file : files) {
      std::string ext = file.extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
      if (std::find(set.extensions.begin(), set.extensions.end(), ext) == set.extensions.end()) continue;
      if (!tavelotest::holdsElement(file.string(), set.part, set.element)) continue;
      std::string why;
      tried++;
      if (pagesAgree(file.string(), &why))
        agreed++;
      else
        misses.push_back(file.filename().string() + " (" + why + ")");
    }
    std::string list;
    for (const std::string &m : misses) list += "\n  " + m;
    RecordProperty(std::string(set.folder) + "_agreed", agreed);
    EXPECT_GE(agreed, set.least) << set.folder << ": " << agreed << " of " << tried
                                                                    << list;
  }
}

}  // namespace
