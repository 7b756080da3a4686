// The font list a word-processing document gathers from its rules holds every font its styles and body name.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>

#include "edr/docprops.h"
#include "testsupport/xmlpart.h"
#include "wordml_fixture.h"

namespace {

using wordml_test::WordmlTest;

// The w:ascii names of every w:rFonts element of the part, with the five predefined entities decoded.
std::set<std::u16string> asciiFonts(const std::string &xml) {
  std::set<std::u16string> names;
  static const std::regex element("<w:rFonts\\b[^>]*>");
  static const std::regex ascii("\\sw:ascii=\"([^\"]*)\"");
  for (auto e = std::sregex_iterator(xml.begin(), xml.end(), element); e != std::sregex_iterator(); ++e) {
    std::smatch m;
    std::string tag = e->str();
    if (!std::regex_search(tag, m, ascii) || m[1].length() == 0) continue;
    std::string v = m[1].str();
    for (auto [from, to] : {std::pair<const char *, const char *>{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                            {"&apos;", "'"}, {"&amp;", "&"}}) {
      for (size_t at = v.find(from); at != std::string::npos; at = v.find(from, at + 1)) v.replace(at, strlen(from), to);
    }
    char16_t *wide = nullptr;
    if (Uconv_toUnicode(v.c_str(), &wide, Uconv_Utf8, nullptr) != 0 || wide == nullptr) continue;
    names.insert(wide);
    Pal_Mem_free(wide);
  }
  return names;
}

std::set<std::u16string> entries(const char16_t *list) {
  std::set<std::u16string> out;
  std::u16string s = list != nullptr ? list : u"";
  for (size_t start = 0; start < s.size();) {
    size_t comma = s.find(u',', start);
    if (comma == std::u16string::npos) comma = s.size();
    out.insert(s.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

class FontListCorpus : public WordmlTest {};

TEST_F(FontListCorpus, TheGatheredListHoldsEveryAsciiFontOfTheStylesAndTheBody) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  int checked = 0;
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusDir() + "/doc")) {
    std::string ext = entry.path().extension().string();
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".docx" && ext != ".docm" && ext != ".dotx" && ext != ".dotm") continue;
    newDocument();
    bool open = false;
    if (importPath(entry.path().string(), &open) != 0 || !open) continue;
    char16_t *list = nullptr;
    ASSERT_EQ(Edr_getFontList(doc_, &list), 0) << entry.path();
    std::set<std::u16string> have = entries(list);
    Pal_Mem_free(list);
    for (const char *part : {"word/styles.xml", "word/document.xml"}) {
      for (const std::u16string &name : asciiFonts(qz_test::zipMember(entry.path().string(), part)))
        EXPECT_TRUE(have.count(name) == 1) << entry.path().filename() << " " << part << ": "
                                           << qz_test::utf8(name.c_str());
    }
    checked++;
  }
  std::printf("%d packages checked\n", checked);
  EXPECT_GT(checked, 100);
}

}  // namespace
