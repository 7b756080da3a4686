// The font list a word-processing document gathers from its rules holds every font that its body and the
// styles it uses name.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <vector>

#include "edr/docprops.h"
#include "wordml_fixture.h"

namespace {

using wordml_test::WordmlTest;

// The ampersand comes last: "&amp;lt;" has to become the text "&lt;" and would turn into "<" if it
// were decoded first. Each search goes on one character behind the replacement, so a new "&" is
// not read again.
std::string decode(std::string v) {
  for (auto [from, to] : {std::pair<const char *, const char *>{"&lt;", "<"},
                          {"&gt;", ">"},
                          {"&quot;", "\""},
                          {"&apos;", "'"},
                          {"&amp;", "&"}}) {
    for (size_t at = v.find(from); at != std::string::npos; at = v.find(from, at + 1)) v.replace(at, strlen(from), to);
  }
  return v;
}

// The w:ascii names of the w:rFonts elements of the text; an element that also names a theme font gives the
// theme's font, which the importer takes instead.
void asciiFonts(const std::string &xml, std::set<std::u16string> *names) {
  // Matches a whole start tag, up to the first ">", so that the attributes can be looked at in any
  // order.
  static const std::regex element("<w:rFonts\\b[^>]*>");
  static const std::regex ascii("\\sw:ascii=\"([^\"]*)\"");
  for (auto e = std::sregex_iterator(xml.begin(), xml.end(), element); e != std::sregex_iterator(); ++e) {
    std::smatch m;
    // Needs a name of its own: the match results in m point into this string.
    std::string tag = e->str();
    if (tag.find("w:asciiTheme=") != std::string::npos) continue;
    if (!std::regex_search(tag, m, ascii) || m[1].length() == 0) continue;
    char16_t *wide = nullptr;
    if (Uconv_toUnicode(decode(m[1].str()).c_str(), &wide, Uconv_Utf8, nullptr) != 0 || wide == nullptr) continue;
    // The set stores its own copy, so the converted text can be freed right after.
    names->insert(wide);
    Pal_Mem_free(wide);
  }
}

// The styles of styles.xml that the body names, with their w:basedOn ancestors: the importer makes rules of
// the styles in use only.
std::string usedStyles(const std::string &styles, const std::string &body) {
  static const std::regex reference("<w:(?:pStyle|rStyle|tblStyle) w:val=\"([^\"]*)\"");
  // The body of a style is matched as short as possible, to stop at its own end tag, and with
  // [\s\S] because a dot would not cross line breaks.
  static const std::regex style("<w:style\\b[^>]*w:styleId=\"([^\"]*)\"[^>]*>([\\s\\S]*?)</w:style>");
  static const std::regex basedOn("<w:basedOn w:val=\"([^\"]*)\"");
  std::map<std::string, std::string> byId;
  for (auto e = std::sregex_iterator(styles.begin(), styles.end(), style); e != std::sregex_iterator(); ++e)
    byId[(*e)[1].str()] = (*e)[2].str();
  // Starts with the styles the body names and grows by their ancestors: a body that names
  // Heading1, based on Normal, visits both.
  std::vector<std::string> work;
  for (auto e = std::sregex_iterator(body.begin(), body.end(), reference); e != std::sregex_iterator(); ++e)
    work.push_back((*e)[1].str());
  std::set<std::string> seen;
  std::string out;
  while (!work.empty()) {
    std::string id = work.back();
    work.pop_back();
    // An id is marked before its text is used, so a style reached twice is added once and a circle
    // of w:basedOn ends. Ids that styles.xml does not define are passed over.
    if (!seen.insert(id).second || byId.count(id) == 0) continue;
    const std::string &text = byId[id];
    out += text;
    std::smatch m;
    if (std::regex_search(text, m, basedOn)) work.push_back(m[1].str());
  }
  return out;
}

// The member's bytes through the unzip tool; "" when it cannot be read.
std::string member(const std::string &package, const char *name) {
  std::string command = "unzip -p '" + package + "' " + name + " 2>/dev/null";
  std::string bytes;
  // The path stands between single quotes in the shell command, so a path that contains one is
  // refused before the command is run.
  if (package.find('\'') != std::string::npos) return bytes;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return bytes;
  char buffer[65536];
  // Appended by count, since the bytes may contain a NUL.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.append(buffer, n);
  pclose(pipe);
  return bytes;
}

// Splits at commas without trimming: "Arial,Calibri" is cut at 5, then from 6 to the end. A null
// list gives an empty set.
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

// Compares the importer's list with names found independently by regular expressions in the raw
// XML. The corpus and the unzip tool are optional, and the test is skipped without them.
TEST_F(FontListCorpus, TheGatheredListHoldsTheAsciiFontsOfTheBodyAndTheStylesInUse) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  if (std::system("unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "no unzip tool";
  int checked = 0;
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusDir() + "/doc")) {
    std::string ext = entry.path().extension().string();
    // The cast keeps bytes above 127 from reaching tolower as negative values, for which it is
    // undefined.
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".docx" && ext != ".docm" && ext != ".dotx" && ext != ".dotm") continue;
    newDocument();
    bool open = false;
    // A package that does not import or open is left out here and not counted; this test is about
    // the font list alone.
    if (importPath(entry.path().string(), &open) != 0 || !open) continue;
    char16_t *list = nullptr;
    ASSERT_EQ(Edr_getFontList(doc_, &list), 0) << entry.path();
    std::set<std::u16string> have = entries(list);
    Pal_Mem_free(list);
    std::string body = member(entry.path().string(), "word/document.xml");
    std::set<std::u16string> named;
    asciiFonts(body, &named);
    asciiFonts(usedStyles(member(entry.path().string(), "word/styles.xml"), body), &named);
    // Checks one direction: each font named must be listed, while the list may hold more, such as
    // theme fonts.
    for (const std::u16string &name : named)
      EXPECT_TRUE(have.count(name) == 1) << entry.path().filename() << ": " << qz_test::utf8(name.c_str());
    checked++;
  }
  std::printf("%d packages checked\n", checked);
  // Keeps the test from passing with nothing checked if imports were failing across the corpus.
  EXPECT_GT(checked, 100);
}

}  // namespace
