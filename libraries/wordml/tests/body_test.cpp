// The document body in the model: paragraphs with their marks and labels, runs, text merging, special
// characters, break groups lifted out of their runs, misplaced elements, and the text of corpus files.
#include "tree_dump.h"
#include "wordml_fixture.h"

#include "wordml/body.h"

#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/stylerule.h"
#include "edr/text.h"

#include <cstdio>
#include <filesystem>
#include <regex>

namespace {

using wordml_test::docx;
using wordml_test::dump;
using wordml_test::kWordNs;
using wordml_test::WordmlTest;

// Wraps body markup into a whole main part. The w prefix is declared here, so the cases can use it
// without declaring it.
std::string body(const std::string &inside) {
  return std::string("<w:document ") + kWordNs + "><w:body>" + inside + "</w:body></w:document>";
}

// The plain text of the tree, marks and special characters dropped.
void collectText(Edr *doc, Edr_Object *object, std::u16string &out) {
  // Visits the tree depth first in document order, so the pieces join up as they are read. Tabs,
  // breaks and other characters below 0x20 are dropped, as documentText drops them, which lets the
  // two strings be compared directly.
  if (Edr_Obj_isText(doc, object)) {
    char16_t *text = nullptr;
    if (Edr_Obj_getText(doc, object, &text) == 0 && text != nullptr)
      for (const char16_t *c = text; *c != 0; c++)
        if (*c >= 0x20 && *c != Wordml_Char_ParagraphMark) out += *c;
    // Reached whether or not the read worked, since text starts as null. The string is the
    // caller's to free.
    Pal_Mem_free(text);
    return;
  }
  Edr_Object *child = nullptr;
  Edr_Obj_getFirstChild(doc, object, &child);
  while (child != nullptr) {
    collectText(doc, child, out);
    // The sibling has to be fetched while the child's handle is still held; releasing first would
    // leave nothing to step from.
    Edr_Object *next = nullptr;
    Edr_Obj_getNextSibling(doc, child, &next);
    Edr_Obj_releaseHandle(doc, child);
    child = next;
  }
}

// Group types of the tree as the dump writes them.
const std::string P = std::to_string(Wordml_Group_paragraph);
const std::string R = std::to_string(Wordml_Group_textGroup);
const std::string S = std::to_string(Wordml_Group_section);
const std::string PB = std::to_string(Wordml_Group_pageBreak);
const std::string CB = std::to_string(Wordml_Group_columnBreak);
// The paragraph mark is a text object in a run group of its own. The doubled backslash is
// deliberate: the dump writes the character as an escape, so the expected string holds the six
// characters of the escape and not the mark itself.
const std::string MARK = R + "[\"\\u2029\"]";

class Body : public WordmlTest {
 protected:
  // Each call starts from a new document, so cases cannot affect each other. Without err the
  // import has to succeed; with err the caller judges the result, and the tree is dumped in both
  // cases.
  std::string importBody(const std::string &inside, long *err = nullptr) {
    newDocument();
    long e = importBytes(docx(body(inside)));
    if (err != nullptr) *err = e;
    else EXPECT_EQ(e, 0) << inside;
    return dump(doc_, root_);
  }
};

TEST_F(Body, ParagraphsAndRunsBecomeGroups) {
  // Expected trees read as a group type followed by its children in brackets, with siblings
  // separated by a space. For example, a run of "ab", a page break and "cd" gives the break group
  // first and then one run holding both texts, because the break is lifted out in front of its
  // run. A run with nothing but a break leaves no empty run behind. When a paragraph is split at a
  // rendered page break, the mark goes to the last part only.
  struct {
    const char *what;
    std::string xml;
    std::string tree;
  } const cases[] = {
      {"an empty paragraph holds only its mark", "<w:p/>", "8[" + S + "[" + P + "[" + MARK + "]]]"},
      {"an empty run leaves nothing", "<w:p><w:r/></w:p>", "8[" + S + "[" + P + "[" + MARK + "]]]"},
      {"two texts of a run make one text object", "<w:p><w:r><w:t>ab</w:t><w:t>cd</w:t></w:r></w:p>",
       "8[" + S + "[" + P + "[" + R + "[\"abcd\"] " + MARK + "]]]"},
      {"text after a tab starts a new object", "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r></w:p>",
       "8[" + S + "[" + P + "[" + R + "[\"a\" \"\\u0009\" \"b\"] " + MARK + "]]]"},
      {"special characters; the model keeps a carriage return as a line feed",
       "<w:p><w:r><w:t>a</w:t><w:br/><w:cr/><w:noBreakHyphen/><w:softHyphen/><w:sym w:font=\"Symbol\" "
       "w:char=\"F0B7\"/></w:r></w:p>",
       "8[" + S + "[" + P + "[" + R + "[\"a\" \"\\u000B\" \"\\u000A\" \"\\u2011\" \"\\u00AD\" \"\\uF0B7\"] " + MARK + "]]]"},
      {"a symbol without a code adds nothing", "<w:p><w:r><w:sym w:font=\"Symbol\"/></w:r></w:p>",
       "8[" + S + "[" + P + "[" + MARK + "]]]"},
      {"a page break becomes a copy of its run before the run",
       "<w:p><w:r><w:t>ab</w:t><w:br w:type=\"page\"/><w:t>cd</w:t></w:r></w:p>",
       "8[" + S + "[" + P + "[" + PB + "[\"\\u000C\"] " + R + "[\"ab\" \"cd\"] " + MARK + "]]]"},
      {"a rendered page break splits the paragraph after its page break",
       "<w:p><w:r><w:t>ab</w:t></w:r><w:r><w:lastRenderedPageBreak/><w:br w:type=\"page\"/></w:r><w:r><w:t>cd</w:t>"
       "</w:r></w:p>",
       "8[" + S + "[" + P + "[" + R + "[\"ab\"] " + PB + "[\"\\u000C\"]] " + P + "[" + R + "[\"cd\"] " + MARK + "]]]"},
      {"without a picture or a rendered break the paragraph stays whole",
       "<w:p><w:r><w:t>ab</w:t></w:r><w:r><w:br w:type=\"page\"/></w:r><w:r><w:t>cd</w:t></w:r></w:p>",
       "8[" + S + "[" + P + "[" + R + "[\"ab\"] " + PB + "[\"\\u000C\"] " + R + "[\"cd\"] " + MARK + "]]]"},
      {"a run of only a column break becomes the break", "<w:p><w:r><w:br w:type=\"column\"/></w:r></w:p>",
       "8[" + S + "[" + P + "[" + CB + "[\"\\u000E\"] " + MARK + "]]]"},
      {"a page break in a text box adds nothing",
       "<w:p><w:r><w:txbxContent><w:p><w:r><w:br w:type=\"page\"/></w:r></w:p></w:txbxContent></w:r></w:p>",
       "8[" + S + "[" + P + "[" + MARK + "]]]"},
      {"text in a text-box-less unknown wrapper still reaches the run",
       "<w:p><w:customXml><w:r><w:t>x</w:t></w:r></w:customXml></w:p>",
       "8[" + S + "[" + P + "[" + R + "[\"x\"] " + MARK + "]]]"},
  };
  // The description is printed on a mismatch, since all cases share this one line.
  for (const auto &c : cases) EXPECT_EQ(importBody(c.xml), c.tree) << c.what;
}

TEST_F(Body, MisplacedElementsFailThePart) {
  // The expected value is the error of the whole import, so one misplaced element is enough to
  // fail the part. The break whose run stands directly in the body is pinned to
  // Wordml_Err_NoMemory and not to Misplaced. The last case is the counterpart: w:tab inside
  // w:tabs is a tab stop, and it must not be rejected as a tab character outside a run.
  struct {
    const char *what;
    const char *xml;
    long expected;
  } const cases[] = {
      {"a paragraph inside a hyperlink", "<w:p><w:hyperlink><w:p/></w:hyperlink></w:p>", Wordml_Err_Misplaced},
      {"a paragraph inside an insertion", "<w:ins><w:p/></w:ins>", Wordml_Err_Misplaced},
      {"a break outside any paragraph", "<w:r><w:br w:type=\"page\"/></w:r>", Wordml_Err_NoMemory},
      {"a break outside a run", "<w:p><w:br/></w:p>", Wordml_Err_Misplaced},
      {"a symbol outside a run", "<w:p><w:sym w:char=\"41\"/></w:p>", Wordml_Err_Misplaced},
      {"two symbol fonts in one run",
       "<w:p><w:r><w:sym w:font=\"A\" w:char=\"41\"/><w:sym w:font=\"B\" w:char=\"42\"/></w:r></w:p>",
       Wordml_Err_Misplaced},
      {"paragraph properties outside a paragraph", "<w:pPr/>", Wordml_Err_Misplaced},
      {"a tab stop list is no tab", "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr></w:p>",
       0},
  };
  for (const auto &c : cases) {
    long err = -1;
    // Passing &err switches off importBody's own check for success, which the failing cases could
    // not meet. The returned tree is of no interest here.
    importBody(c.xml, &err);
    EXPECT_EQ(err, c.expected) << c.what;
  }
}

TEST_F(Body, RunsAndParagraphsGetTheirRules) {
  importBody("<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>x</w:t></w:r></w:p>");
  Edr_Object *section = nullptr, *paragraph = nullptr, *run = nullptr;
  // With one section, one paragraph and one run, the first child at each level is the wanted
  // object. The paragraph mark comes after the run, so it is not picked up by mistake.
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, root_, &section), 0);
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, section, &paragraph), 0);
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, paragraph, &run), 0);
  uint32_t paragraphStyle = 0, runStyle = 0;
  // Slot 0 holds the atom of the group's style rule, and 0 means no rule. The centring belongs to
  // the paragraph and the bold to the run, so both atoms must be set and must differ.
  EXPECT_EQ(Edr_Obj_getGroupStyleByIndex(doc_, paragraph, 0, &paragraphStyle), 0);
  EXPECT_EQ(Edr_Obj_getGroupStyleByIndex(doc_, run, 0, &runStyle), 0);
  EXPECT_NE(paragraphStyle, 0u);
  EXPECT_NE(runStyle, 0u);
  EXPECT_NE(paragraphStyle, runStyle);
  Edr_Obj_releaseHandle(doc_, run);
  Edr_Obj_releaseHandle(doc_, paragraph);
  Edr_Obj_releaseHandle(doc_, section);
}

// A numbered paragraph carries its label as the content of its list style.
TEST_F(Body, NumberedParagraphsGetTheirLabels) {
  // Level 0 prints its own number as "%1."; level 1 prints both numbers as "%1.%2." and asks for
  // no suffix. Paragraphs at levels 0, 1, 0 therefore give "1.", "1.1." and "2.": the deeper
  // paragraph does not advance the outer count, and the third paragraph continues it.
  const std::string numbering =
      std::string("<w:numbering ") + kWordNs +
      "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
      "<w:lvlText w:val=\"%1.\"/></w:lvl><w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
      "<w:suff w:val=\"nothing\"/><w:lvlText w:val=\"%1.%2.\"/></w:lvl></w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";
  // The numbering part is found through this relationship of the main part, so the test has to
  // supply both files.
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering\" "
      "Target=\"numbering.xml\"/></Relationships>";
  auto numbered = [](int level) {
    return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + std::to_string(level) +
           "\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr><w:r><w:t>x</w:t></w:r></w:p>";
  };
  // importBody packs only the main part, so this test builds its package itself.
  newDocument();
  ASSERT_EQ(importBytes(docx(body(numbered(0) + numbered(1) + numbered(0)),
                             {{"word/numbering.xml", numbering}, {"word/_rels/document.xml.rels", rels}})),
            0);
  Edr_Object *section = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, root_, &section), 0);
  ASSERT_NE(section, nullptr);
  std::vector<std::pair<std::u16string, bool>> labels;
  Edr_Object *paragraph = nullptr;
  Edr_Obj_getFirstChild(doc_, section, &paragraph);
  while (paragraph != nullptr) {
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, paragraph, &rule), 0);
    ASSERT_NE(rule, nullptr);
    // The pointers taken from here on reach into the rule, so they may be used only until the rule
    // is destroyed at the end of the round.
    Edr_Style_Property *list = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_ListStyleType);
    ASSERT_NE(list, nullptr);
    // The value of ListStyleType is itself a style rule, and the label text is that inner rule's
    // Content property.
    Edr_Style_Property *content = Edr_StyleRule_getProperty(static_cast<Edr_StyleRule *>(list->data.pointer), Edr_Style_PropertyType_Content);
    ASSERT_NE(content, nullptr);
    // Copies the text by its stored length, so the label outlives the rule.
    std::u16string text(content->data.string.text, static_cast<size_t>(content->data.string.length));
    // The flag records only whether ListStylePosition is present, not its value.
    labels.emplace_back(text, Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_ListStylePosition) != nullptr);
    Edr_StyleRule_destroy(rule);
    Edr_Object *next = nullptr;
    Edr_Obj_getNextSibling(doc_, paragraph, &next);
    Edr_Obj_releaseHandle(doc_, paragraph);
    paragraph = next;
  }
  Edr_Obj_releaseHandle(doc_, section);
  // A tab follows the label unless the level asks for nothing, which places the label outside.
  EXPECT_EQ(labels, (std::vector<std::pair<std::u16string, bool>>{
                        {u"1.\t", false}, {u"1.1.", true}, {u"2.\t", false}}));
}

// The w:t texts of the main part, in order, as the model holds them.
std::u16string documentText(const std::string &path) {
  // Reads the expected text straight from the package with the unzip tool and a pattern, not
  // through the importer, so a mistake in the importer cannot appear on both sides of the
  // comparison.
  std::string command = "unzip -p '" + path + "' word/document.xml";
  FILE *pipe = popen(command.c_str(), "r");
  // An empty result is reported by the caller, which requires the expected text to be non-empty.
  if (pipe == nullptr) return u"";
  std::string xml;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) xml.append(buffer, n);
  pclose(pipe);
  std::string text;
  // The name must be followed by a space or the closing bracket, so w:tab and w:tbl do not match.
  // An element closed in itself has no text to add.
  static const std::regex kText("<w:t(?: [^>]*)?>([^<]*)</w:t>");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), kText); it != std::sregex_iterator(); ++it)
    text += (*it)[1].str();
  // The few entities the files use.
  for (const auto &[entity, c] : std::vector<std::pair<std::string, std::string>>{
           {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}}) {
    // Each replacement is a single character, so searching on from at + 1 starts right behind it.
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
      text.replace(at, entity.size(), c);
  }
  std::u16string out;
  // Turns UTF-8 into the UTF-16 that the model uses; i moves on by whole sequences.
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    uint32_t cp = b;
    // The lead byte alone gives the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
    // otherwise four.
    int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // Keeps the payload bits of the lead byte. For E2 80 91 the length is 3 and the mask 0xFF >> 4
    // = 0x0F, which leaves 2; the next two bytes add six bits each, giving 0x80 and then 0x2011.
    if (len > 1) cp = b & (0xFF >> (len + 1));
    // The test against the size stops a sequence cut off at the end of the text from reading past
    // it.
    for (int k = 1; k < len && i + k < text.size(); k++) cp = (cp << 6) | (text[i + k] & 0x3F);
    i += len;
    // Above the 16-bit range the character becomes a surrogate pair. For 0x1F600 the remainder is
    // 0xF600; its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else if (cp >= 0x20) {
      // Control characters, such as a line feed inside a text element, are left out because
      // collectText leaves them out of the model's text too.
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

TEST_F(Body, CorpusTextReachesTheModel) {
  // The corpus is optional, so without it the test counts as skipped and not as failed.
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  for (const char *name : {"doc/poi--test-data_document_Numbering.docx",
                           "doc/python-docx--features_steps_test_files_sct-section-props.docx",
                           "doc/poi--test-data_document_DiffFirstPageHeadFoot.docx",
                           "doc/mammoth.js--test_test-data_strikethrough.docx"}) {
    std::string path = qz_test::corpusPath(name);
    newDocument();
    ASSERT_EQ(importPath(path), 0) << name;
    std::u16string model;
    collectText(doc_, root_, model);
    std::u16string expected = documentText(path);
    // Without this check a file that could not be read would pass whenever the model was empty as
    // well.
    EXPECT_FALSE(expected.empty()) << name;
    EXPECT_EQ(model, expected) << name;
  }
}

}  // namespace

namespace {

class Sections : public WordmlTest {};

// The width and height the section group's style gives, in twips; -1 when absent.
std::pair<int32_t, int32_t> pageSize(Edr *doc, Edr_Object *section) {
  // The atom stays 0 when the section has no style, and both sizes then remain -1. A value that is
  // not a length also leaves its -1 in place.
  uint32_t atom = 0;
  Edr_Obj_getGroupStyleByIndex(doc, section, 0, &atom);
  std::pair<int32_t, int32_t> size{-1, -1};
  int32_t type = 0;
  Word_Style_Value value{};
  // Lengths are inches in 16.16 fixed point, and an inch has 1440 twips: 557056 * 1440 / 65536 =
  // 12240, which is 8.5 inches. The product is formed in 64 bits because 32 bits would overflow
  // from about 22.8 inches on. The division truncates, which does no harm to the sizes tested
  // here, as 8.5 and 11 inches are stored exactly.
  if (atom != 0 && Word_Style_getStyleValue(doc, atom, Edr_Style_PropertyType_Width, &type, &value) == 0 &&
      type == Word_Style_ValueLength)
    size.first = static_cast<int32_t>(static_cast<int64_t>(value.number) * 1440 / 65536);
  if (atom != 0 && Word_Style_getStyleValue(doc, atom, Edr_Style_PropertyType_Height, &type, &value) == 0 &&
      type == Word_Style_ValueLength)
    size.second = static_cast<int32_t>(static_cast<int64_t>(value.number) * 1440 / 65536);
  return size;
}

TEST_F(Sections, AParagraphEndsItsSection) {
  newDocument();
  // The first section properties sit inside a paragraph and give a landscape page. The last ones
  // stand directly in the body and give only columns, so the second section shows which page size
  // applies when none is stated.
  ASSERT_EQ(importBytes(docx(body("<w:p><w:pPr><w:sectPr w:rsidR=\"1\"><w:pgSz w:w=\"15840\" w:h=\"12240\"/>"
                                  "</w:sectPr></w:pPr><w:r><w:t>a</w:t></w:r></w:p><w:p/>"
                                  "<w:sectPr w:rsidR=\"2\"><w:cols w:num=\"2\" w:space=\"720\"/></w:sectPr>"))),
            0);
  // The paragraph holding the section properties closes the first section without a mark; the second
  // section has two columns.
  const std::string CS = std::to_string(Wordml_Group_columnSection);
  EXPECT_EQ(dump(doc_, root_), "8[" + S + "[" + P + "[" + R + "[\"a\"]]] " + CS + "[" + P + "[" + MARK + "]]]");
  Edr_Object *first = nullptr, *second = nullptr;
  // The sections are the direct children of the root, in document order, so the second is the
  // first one's sibling.
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, root_, &first), 0);
  ASSERT_EQ(Edr_Obj_getNextSibling(doc_, first, &second), 0);
  EXPECT_EQ(pageSize(doc_, first), std::make_pair(15840, 12240));
  // The final section takes the default page size.
  EXPECT_EQ(pageSize(doc_, second), std::make_pair(12240, 15840));
  Edr_Obj_releaseHandle(doc_, second);
  Edr_Obj_releaseHandle(doc_, first);
}

// Margins and columns are given in twips and reach the section's style once converted.
TEST_F(Sections, MarginsAndColumnsBecomeLengthsOnce) {
  newDocument();
  ASSERT_EQ(importBytes(docx(body("<w:p/><w:sectPr><w:pgMar w:top=\"720\" w:right=\"1440\" w:bottom=\"2880\" "
                                  "w:left=\"1417\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/>"
                                  "<w:cols w:space=\"720\"/></w:sectPr>"))),
            0);
  Edr_Object *section = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, root_, &section), 0);
  uint32_t atom = 0;
  Edr_Obj_getGroupStyleByIndex(doc_, section, 0, &atom);
  // Adds half a unit before dividing, unlike pageSize, because not every margin is exact in fixed
  // point. 1417 twips is 64489.24 units; stored as 64489 it comes back as 1416.99, which
  // truncation would turn into 1416 and rounding restores to 1417.
  auto twipsOf = [&](int32_t id) {
    int32_t type = 0;
    Word_Style_Value value{};
    // A missing style, a failed read and a value that is no length all give -1, which none of the
    // expected margins equals.
    if (atom == 0 || Word_Style_getStyleValue(doc_, atom, id, &type, &value) != 0 || type != Word_Style_ValueLength)
      return -1;
    return static_cast<int32_t>((static_cast<int64_t>(value.number) * 1440 + 32768) / 65536);
  };
  EXPECT_EQ(twipsOf(Edr_Style_PropertyType_MarginTop), 720);
  EXPECT_EQ(twipsOf(Edr_Style_PropertyType_MarginRight), 1440);
  EXPECT_EQ(twipsOf(Edr_Style_PropertyType_MarginBottom), 2880);
  EXPECT_EQ(twipsOf(Edr_Style_PropertyType_MarginLeft), 1417);
  Edr_Obj_releaseHandle(doc_, section);
}

TEST_F(Sections, ABodyWithoutSectionPropertiesGetsTheDefaults) {
  newDocument();
  // Without any section properties the paragraph still needs a section around it, and that section
  // has the same 12240 by 15840 page as a final section that names no size.
  ASSERT_EQ(importBytes(docx(body("<w:p/>"))), 0);
  Edr_Object *section = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, root_, &section), 0);
  EXPECT_EQ(pageSize(doc_, section), std::make_pair(12240, 15840));
  Edr_Obj_releaseHandle(doc_, section);
}

// A body with nothing but its section properties keeps its one section (so the document has a page in
// that section's size); an empty final section after other sections adds nothing.
TEST_F(Sections, AnEmptyBodyKeepsItsSection) {
  // In the third case the properties inside the paragraph close the only section that has content.
  // The final one has no paragraph of its own, so the tree shows one section and not two.
  struct {
    const char *what;
    const char *xml;
    std::string tree;
  } const cases[] = {
      {"section properties alone", "<w:sectPr><w:pgSz w:w=\"15840\" w:h=\"12240\"/></w:sectPr>", "8[" + S + "[]]"},
      {"an empty body", "", "8[" + S + "[]]"},
      {"a final section after a section break",
       "<w:p><w:pPr><w:sectPr/></w:pPr><w:r><w:t>a</w:t></w:r></w:p><w:sectPr/>",
       "8[" + S + "[" + P + "[" + R + "[\"a\"]]]]"},
  };
  for (const auto &c : cases) {
    newDocument();
    ASSERT_EQ(importBytes(docx(body(c.xml))), 0) << c.what;
    EXPECT_EQ(dump(doc_, root_), c.tree) << c.what;
  }
  // The loop ends on the third case, so the first is imported again to check that the section
  // without content still carries its own landscape size.
  newDocument();
  ASSERT_EQ(importBytes(docx(body(cases[0].xml))), 0);
  Edr_Object *section = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, root_, &section), 0);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(pageSize(doc_, section), std::make_pair(15840, 12240));
  Edr_Obj_releaseHandle(doc_, section);
}

TEST_F(Sections, MisplacedOrIncompleteSectionElements) {
  // What counts is where an element stands: a number format directly in the section properties is
  // refused, while a numbering setting within the footnote properties is accepted. The header
  // reference is refused for its missing type.
  struct {
    const char *what;
    const char *xml;
    long expected;
  } const cases[] = {
      {"margins without a left margin", "<w:sectPr><w:pgMar w:top=\"1\" w:right=\"1\" w:bottom=\"1\"/></w:sectPr>",
       Wordml_Err_Misplaced},
      {"a header reference without type", "<w:sectPr><w:headerReference r:id=\"rId1\" "
                                          "xmlns:r=\"urn:r\"/></w:sectPr>",
       Wordml_Err_Misplaced},
      {"section properties inside a run", "<w:p><w:r><w:sectPr/></w:r></w:p>", Wordml_Err_Misplaced},
      {"a note number outside note properties", "<w:sectPr><w:numFmt w:val=\"decimal\"/></w:sectPr>",
       Wordml_Err_Misplaced},
      {"note properties", "<w:sectPr><w:footnotePr><w:numRestart w:val=\"eachPage\"/></w:footnotePr></w:sectPr>", 0},
  };
  for (const auto &c : cases) {
    // A failed import may leave a half-built tree, so each case gets its own document.
    newDocument();
    EXPECT_EQ(importBytes(docx(body(c.xml))), c.expected) << c.what;
  }
}

TEST_F(Sections, CorpusSectionPageSizes) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  newDocument();
  ASSERT_EQ(importPath(qz_test::corpusPath("doc/python-docx--features_steps_test_files_sct-section-props.docx")), 0);
  std::vector<std::pair<int32_t, int32_t>> sizes;
  Edr_Object *section = nullptr;
  Edr_Obj_getFirstChild(doc_, root_, &section);
  // Collects the page size of each section in document order, which the check of the last one
  // below depends on.
  while (section != nullptr) {
    sizes.push_back(pageSize(doc_, section));
    Edr_Object *next = nullptr;
    Edr_Obj_getNextSibling(doc_, section, &next);
    Edr_Obj_releaseHandle(doc_, section);
    section = next;
  }
  // Must be an ASSERT: it ends the test on an empty list, where sizes.back() would be undefined.
  ASSERT_FALSE(sizes.empty());
  // The landscape page may be in any section, so one hit is enough; only the last section's place
  // is fixed, and it must be portrait.
  bool landscape = false;
  for (const auto &size : sizes) landscape = landscape || size == std::make_pair(15840, 12240);
  EXPECT_TRUE(landscape);
  EXPECT_EQ(sizes.back(), std::make_pair(12240, 15840));
}

}  // namespace
