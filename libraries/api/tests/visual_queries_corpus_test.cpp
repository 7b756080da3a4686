// Page text and hit tests over real documents: each page's text holds the words pdftotext reads from that
// page of the engine's PDF, and the centre of each word pdftotext places on the first page, hit-tested and
// turned into a text position, lies in that word of the model text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "display/staticobject.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "layoutstore/pagestore.h"
#include "layoutstore/traverse.h"
#include "pal/mem.h"
#include "search/hittest.h"
#include "search/visual.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
using Words = std::map<std::string, int>;

constexpr int32_t kInch = 65536;

// Words as a reader sees them: separated by white space of any width, invisible format characters dropped.
std::string readable(const std::string &utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + n > utf8.size()) break;
    uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n; k++) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    const bool space = cp <= 0x20 || cp == 0xA0 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
                       cp == 0x202F || cp == 0x205F || cp == 0x3000;
    const bool invisible = cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
                           (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF || (cp >= 0xE000 && cp <= 0xF8FF);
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

std::vector<std::string> wordsOf(const std::string &utf8) {
  std::vector<std::string> words;
  std::istringstream in(readable(utf8));
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

std::string utf8Of(const char16_t *s, size_t n) {
  std::u16string copy(s, n);
  char *u = Ustring_unicodeToUtf8(copy.c_str());
  std::string r = u != nullptr ? u : "";
  Pal_Mem_free(u);
  return r;
}

std::string unescape(std::string s) {
  static const std::pair<const char *, const char *> kEntities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
  for (const auto &[from, to] : kEntities)
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + std::strlen(to)))
      s.replace(at, std::strlen(from), to);
  return s;
}

struct PdfWord {
  double x0, y0, x1, y1;
  std::string text;
};

std::vector<PdfWord> bboxWords(const std::string &pdf) {
  int status = 0;
  std::string html =
      qz_test::runCommand("pdftotext -q -enc UTF-8 -bbox -f 1 -l 1 '" + pdf + "' - 2>/dev/null", &status);
  static const std::regex kWord(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
  std::vector<PdfWord> words;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kWord); it != std::sregex_iterator(); ++it)
    words.push_back(
        {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), unescape((*it)[5])});
  return words;
}

struct Tally {
  int documents = 0, textHeld = 0;
  int words = 0, wordsHit = 0;
  std::vector<std::string> misses;
};

class VisualQueriesCorpus : public tavelotest::Library {
 protected:
  void SetUp() override {
    tavelotest::Library::SetUp();
    installFonts({"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/truetype/liberation2/",
                  "/usr/share/fonts/truetype/crosextra/"});
  }

  // The characters of the page's runs that search may not see (the page text leaves them out: headers and
  // footers of word-processing documents), joined as the page text joins its runs.
  std::string excludedText(Edr *edr, int32_t position) {
    Edr_Layout_Page *page = nullptr;
    std::u16string text;
    if (Edr_Layout_getPageContainer(&page, edr, position, Edr_Layout_Access_Read) != 0) return "";
    uint32_t flags = 0;
    Edr_Visual_traverseStaticObjsInSinglePage(
        page,
        [](Edr_Layout_StaticObject *o, void *user, Edr_Layout_Page *, DisplayCont *, int32_t, int32_t,
           uint32_t *) -> long {
          if (o->kind != LayoutObject_Text || o->object == nullptr || o->u.text.characters == nullptr) return 0;
          if ((Edr_Object_loadHeader(o->object) & edr_hdr::kExcludedFromSearch) == 0) return 0;
          static_cast<std::u16string *>(user)->append(o->u.text.characters, o->u.text.count);
          return 0;
        },
        &text, &flags);
    Edr_Layout_releasePage(page, Edr_Layout_Access_Read);
    return readable(utf8Of(text.data(), text.size()));
  }

  // Whether every pdftotext word of each page occurs, as often, in the page's text, apart from the words of
  // text excluded from search. The page text joins the runs as they are, without a separator where a line or
  // a paragraph ends, so a word is looked for as a piece of it.
  bool pageTextHolds(Edr *edr, int pages, const std::string &pdf, std::string *why) {
    for (int n = 0; n < pages; n++) {
      char16_t *text = nullptr;
      if (Edr_Visual_getPageText(edr, n, -1, &text) != 0) return *why = "page " + std::to_string(n + 1), false;
      std::string mine;
      if (text != nullptr) {
        mine = readable(utf8Of(text, std::char_traits<char16_t>::length(text)));
        Pal_Mem_free(text);
      }
      int status = 0;
      const std::string page = std::to_string(n + 1);
      std::string expected = qz_test::runCommand(
          "pdftotext -q -enc UTF-8 -f " + page + " -l " + page + " '" + pdf + "' - 2>/dev/null", &status);
      Words want;
      for (const std::string &w : wordsOf(expected)) want[w]++;
      const std::string excluded = excludedText(edr, n);
      for (const auto &[w, c] : want) {
        int found = 0;
        for (const std::string *in : std::initializer_list<const std::string *>{&mine, &excluded})
          for (size_t at = in->find(w); at != std::string::npos && found < c; at = in->find(w, at + w.size())) found++;
        // pdftotext reads two touching runs of a line as one word ("Footer Left" and "Footer Middle" as
        // "LeftFooter"): such a word is held when it splits into two pieces that are.
        auto held = [&](const std::string &piece) {
          return mine.find(piece) != std::string::npos || excluded.find(piece) != std::string::npos;
        };
        for (size_t cut = 1; found < c && cut < w.size(); cut++)
          if ((static_cast<unsigned char>(w[cut]) & 0xC0) != 0x80 && held(w.substr(0, cut)) && held(w.substr(cut)))
            found = c;
        if (found < c) {
          *why = "page " + page + " lacks " + w;
          if (std::getenv("QZ_VISUAL_DIFF") != nullptr) *why += "\n---- page text\n" + mine + "\n---- pdf\n" + expected;
          return false;
        }
      }
    }
    return true;
  }

  // The words of the first page whose centre hits a text position inside that word of the model text.
  void hitWords(Edr *edr, const std::string &pdf, Tally *tally) {
    std::vector<PdfWord> words = bboxWords(pdf);
    Edr_Layout_Page *page = nullptr;
    if (Edr_Layout_getPageContainer(&page, edr, 0, Edr_Layout_Access_Read) != 0) return;
    for (const PdfWord &w : words) {
      std::vector<std::string> parts = wordsOf(w.text);
      if (parts.size() != 1) continue;
      tally->words++;
      Wasp_Point at = {static_cast<int32_t>((w.x0 + w.x1) / 2 / 72 * kInch),
                       static_cast<int32_t>(-(w.y0 + w.y1) / 2 / 72 * kInch)};
      Edr_Object *hit = nullptr;
      Edr_Sel_TextPosition position{};
      Edr *owner = nullptr;
      const uint32_t flags = edr_hit::mode(edr_hit::kModeNearest) | edr_hit::kContent;
      if (Edr_Layout_hitTestObject(edr, &hit, &at, nullptr, nullptr, &position, nullptr, page, nullptr, flags, nullptr,
                                   nullptr, nullptr, &owner) != 0 ||
          hit == nullptr)
        continue;
      if (Edr_getObjectType(hit) == Edr_ObjectType_Text) {
        const Edr_TextData *t = Edr_getTextData(hit);
        const std::string model = t != nullptr ? utf8Of(t->characters, static_cast<size_t>(t->count)) : "";
        // The word of the model text around the offset (up to white space either side), compared without
        // case: pdftotext reads a word across the runs of two text objects ("Ouch" and ".") and shows
        // transformed capitals as drawn, so either may hold the other.
        std::u16string model16(t->characters, static_cast<size_t>(t->count));
        auto white = [](char16_t c) { return c <= 0x20 || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200B); };
        bool inside = false;
        const size_t at = static_cast<size_t>(position.offset);
        if (position.offset >= 0 && at < model16.size() && !white(model16[at])) {
          size_t b = at, e = at;
          while (b > 0 && !white(model16[b - 1])) b--;
          while (e < model16.size() && !white(model16[e])) e++;
          char16_t *word16 = Ustring_utf8ToUnicode(parts[0].c_str());
          std::u16string word = word16 != nullptr ? word16 : u"";
          Pal_Mem_free(word16);
          std::u16string token = model16.substr(b, e - b);
          for (std::u16string *s : {&word, &token})
            for (char16_t &c : *s) c = static_cast<char16_t>(std::towlower(c));
          inside =
              !word.empty() && (word.find(token) != std::u16string::npos || token.find(word) != std::u16string::npos);
        }
        if (inside)
          tally->wordsHit++;
        else if (std::getenv("QZ_VISUAL_DIFF") != nullptr)
          std::printf("miss %s at %d in \"%s\"\n", parts[0].c_str(), position.offset, model.c_str());
      } else if (std::getenv("QZ_VISUAL_DIFF") != nullptr) {
        std::printf("miss %s: hit type %u\n", parts[0].c_str(), Edr_getObjectType(hit));
      }
      Edr_Object_releaseReference(owner, hit);
    }
    Edr_Layout_releasePage(page, Edr_Layout_Access_Read);
  }
};

TEST_F(VisualQueriesCorpus, PageTextHoldsThePdfWordsAndWordCentresHitTheirWords) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  if (!qz_test::haveCommand("pdftotext") || !qz_test::haveCommand("unzip")) GTEST_SKIP() << "no pdftotext or unzip";
  std::vector<fs::path> files;
  for (const auto &e : fs::directory_iterator(fs::path(qz_test::corpusDir()) / "doc")) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  Tally tally;
  for (const fs::path &file : files) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (ext != ".docx" && ext != ".docm" && ext != ".dotx" && ext != ".dotm") continue;
    if (!tavelotest::holdsElement(file.string(), "word/document.xml", "<w:t")) continue;
    tally.documents++;
    TaveloDoc *doc = nullptr;
    if (TaveloLib_loadDocument(lib_, file.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc) != 0 ||
        doc == nullptr) {
      tally.misses.push_back(file.filename().string() + " (not loaded)");
      continue;
    }
    const Exported exported = exportLoaded(doc, "visual");
    const std::string &pdf = exported.pdf;
    const int state = exported.state;
    const int pages = exported.pages;
    std::string why;
    if (state != 0)
      tally.misses.push_back(file.filename().string() + " (not exported)");
    else if (pageTextHolds(doc->edr, pages, pdf, &why))
      tally.textHeld++;
    else
      tally.misses.push_back(file.filename().string() + " (" + why + ")");
    if (state == 0) hitWords(doc->edr, pdf, &tally);
    TaveloDoc_destroy(doc);
  }
  std::string list;
  for (const std::string &m : tally.misses) list += "\n  " + m;
  RecordProperty("documents", tally.documents);
  RecordProperty("text_held", tally.textHeld);
  RecordProperty("words", tally.words);
  RecordProperty("words_hit", tally.wordsHit);
  std::printf("page text holds the PDF's words on %d of %d documents; %d of %d word centres hit their word\n",
              tally.textHeld, tally.documents, tally.wordsHit, tally.words);
  EXPECT_GE(tally.textHeld, 90) << tally.textHeld << " of " << tally.documents << list;
  EXPECT_GE(tally.wordsHit * 100, tally.words * 95) << tally.wordsHit << " of " << tally.words;
}

}  // namespace
