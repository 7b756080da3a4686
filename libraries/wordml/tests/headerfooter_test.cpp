// Headers and footers: the master pages of a section with their content, the numbers the section's style
// names for first, even and odd pages, failing parts, changes of section properties and page numbers.
#include "wordml_fixture.h"

#include "wordml/headerfooter.h"
#include "wordml/saveback.h"
#include "wordml/schema.h"
#include "wordml/sectpr.h"

#include "edr/groupdata.h"
#include "edr/edrinternalapi.h"
#include "edr/groupstyle.h"
#include "edr/privdata.h"
#include "edr/sections.h"
#include "edr/text.h"

#include <map>

namespace {

using wordml_test::docx;
using wordml_test::kWordNs;
using wordml_test::WordmlTest;

// Binds the r prefix that the r:id attributes of header and footer references use; without it on
// the document element those attributes would carry an unbound prefix. kRelTypes below is the stem
// to which rel() adds the last segment of a relationship type, such as "header" or "settings".
constexpr const char *kRelNs = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
constexpr const char *kRelTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Builds a whole part around one paragraph with one run. root is the local name of the outer
// element, "hdr" or "ftr" here. The text goes into the XML as it is, so it must hold no markup
// characters such as < or &.
std::string part(const char *root, const std::string &text) {
  return std::string("<w:") + root + " " + kWordNs + "><w:p><w:r><w:t>" + text + "</w:t></w:r></w:p></w:" + root +
         ">";
}

// type is only the last segment of the relationship type. target is taken relative to word/,
// because importWith stores these relationships as those of word/document.xml: "header1.xml"
// stands for word/header1.xml.
std::string rel(const std::string &id, const std::string &type, const std::string &target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + kRelTypes + type + "\" Target=\"" + target + "\"/>";
}

std::string rels(const std::string &inside) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + inside +
         "</Relationships>";
}

// The argument lands as raw XML behind the "body" paragraph, so a test may pass more than one
// section: EverySectionTakesTheNextNumbers puts whole paragraphs in front of the last sectPr. The
// "body" paragraph then belongs to the first section.
std::string document(const std::string &sectPr) {
  return std::string("<w:document ") + kWordNs + " " + kRelNs + "><w:body><w:p><w:r><w:t>body</w:t></w:r></w:p>" +
         sectPr + "</w:body></w:document>";
}

// Walks depth first and appends to out without clearing it, so the caller starts with an empty
// string. The handle of object stays with the caller; only the child handles fetched here are
// released here.
void collectText(Edr *doc, Edr_Object *object, std::u16string &out) {
  if (Edr_Obj_isText(doc, object)) {
    char16_t *text = nullptr;
    // Control characters and U+2029, the paragraph separator, are left out, so the expected
    // strings in the tests need no break characters: a header of one paragraph compares equal to
    // u"even header".
    if (Edr_Obj_getText(doc, object, &text) == 0 && text != nullptr)
      for (const char16_t *c = text; *c != 0; c++)
        if (*c >= 0x20 && *c != 0x2029) out += *c;
    Pal_Mem_free(text);
    return;
  }
  Edr_Object *child = nullptr;
  Edr_Obj_getFirstChild(doc, object, &child);
  while (child != nullptr) {
    collectText(doc, child, out);
    // The sibling is looked up while the child's handle is still held; releasing the child first
    // would leave nothing valid to ask for the next one.
    Edr_Object *next = nullptr;
    Edr_Obj_getNextSibling(doc, child, &next);
    Edr_Obj_releaseHandle(doc, child);
    child = next;
  }
}

class HeaderFooterTest : public WordmlTest {
 protected:
  // The text of a master page's header (kind 0) or footer (kind 1).
  std::u16string masterText(uint32_t number, int32_t kind) {
    Edr_Object *group = nullptr;
    EXPECT_EQ(Edr_getMasterPageGroup(doc_, number, kind, &group), 0);
    std::u16string text;
    if (group != nullptr) collectText(doc_, group, text);
    uint32_t type = 0;
    Edr_Obj_getGroupType(doc_, group, &type);
    // The group type is checked only when text was found. For an empty result the check is left
    // out, and the caller's comparison of the returned text has to report the problem.
    if (!text.empty()) {
      EXPECT_EQ(type, Wordml_Group_section);
    }
    Edr_Obj_releaseHandle(doc_, group);
    return text;
  }
  // A number-valued property of the first section's style, -1 when absent.
  int32_t sectionNumber(int32_t property) {
    // The atom of the group's style at index 0 is enough for the property lookup, so the section's
    // handle can go back before the value is read.
    Edr_Object *section = firstSection();
    uint32_t atom = 0;
    Edr_Obj_getGroupStyleByIndex(doc_, section, 0, &atom);
    Edr_Obj_releaseHandle(doc_, section);
    int32_t type = 0;
    Word_Style_Value value{};
    // Three cases end as -1: a section without a style (atom 0), a style without the property, and
    // a property that is not a plain number. The value cannot be mistaken for a master page, since
    // page numbers start at 1.
    if (atom == 0 || Word_Style_getStyleValue(doc_, atom, property, &type, &value) != 0 ||
        type != Word_Style_ValueNumber)
      return -1;
    return value.number;
  }
  // Returns the root's first child whatever its type is, or null when the root is empty. With a
  // tracked change of section properties that child is the change group, not the section. The
  // caller releases the handle.
  Edr_Object *firstSection() {
    Edr_Object *section = nullptr;
    Edr_Obj_getFirstChild(doc_, root_, &section);
    return section;
  }
  // A package with headers and footers: the parts by name (under word/) and the settings part when given.
  long importWith(const std::string &sectPr, const std::map<std::string, std::string> &parts,
                  const std::string &settings = "") {
    // Tests call this in a loop, and the numbers they expect start at 1 in each round, so each
    // import needs a document of its own with no master pages left from the round before.
    newDocument();
    std::string relations;
    std::vector<std::pair<std::string, std::string>> more;
    int n = 10;
    // The map yields its parts in name order, footer1 before header1, which is not the order of
    // the references in the section. The expected numbers therefore can't come from the order of
    // the relationships.
    for (const auto &[name, xml] : parts) {
      // The id is "rId" plus the part's name, so header1 is referenced as rIdheader1. rfind(...,
      // 0) == 0 tests for a prefix: a name that begins with "footer" becomes a footer, and any
      // other name becomes a header.
      relations += rel("rId" + name, name.rfind("footer", 0) == 0 ? "footer" : "header", name + ".xml");
      more.push_back({"word/" + name + ".xml", xml});
      n++;
    }
    // An empty string means that the package has no settings part at all, not one with empty
    // content, so nothing turns separate even and odd headers on.
    if (!settings.empty()) {
      relations += rel("rIdSettings", "settings", "settings.xml");
      more.push_back({"word/settings.xml", settings});
    }
    // Added last because relations must first have gathered the parts and the settings; the member
    // is written even when there are none.
    more.push_back({"word/_rels/document.xml.rels", rels(relations)});
    return importBytes(docx(document(sectPr), more));
  }
};

// The element has no w:val attribute; for an on/off element of WordprocessingML, being present
// without a value means on.
const std::string kEvenAndOdd = std::string("<w:settings ") + kWordNs + "><w:evenAndOddHeaders/></w:settings>";

// Each round imports the same four parts with other references and settings and compares the six
// numbers in the section's style. A part that no reference names takes no number: the last case
// skips header2, so its three references get 1, 2 and 3.
TEST_F(HeaderFooterTest, MasterPagesInSlotOrderAndTheNumbersTheSectionNames) {
  const std::map<std::string, std::string> parts = {
      {"header1", part("hdr", "default header")},
      {"header2", part("hdr", "first header")},
      {"header3", part("hdr", "even header")},
      {"footer1", part("ftr", "default footer")},
  };
  struct {
    const char *what;
    const char *refs;
    bool evenAndOdd;
    // odd is the number of the reference of type "default". In the last case the even header gets
    // 1, the default header 2 and the default footer 3. Without titlePg the first page repeats the
    // defaults, 2 and 3. The even footer is -1, because even pages are separate there and no even
    // footer is referenced; with the setting off, the even header repeats the default number
    // instead.
    int32_t odd, first, even, oddFooter, firstFooter, evenFooter;
  } const cases[] = {
      {"no references: no numbers", "", false, -1, -1, -1, -1, -1, -1},
      {"title page on: the first header is its own; even pages take the default",
       "<w:headerReference w:type=\"default\" r:id=\"rIdheader1\"/><w:headerReference w:type=\"first\" "
       "r:id=\"rIdheader2\"/><w:titlePg/>",
       false, 1, 2, 1, -1, -1, -1},
      {"title page off: the first header is built but the first page uses the default",
       "<w:headerReference w:type=\"default\" r:id=\"rIdheader1\"/><w:headerReference w:type=\"first\" "
       "r:id=\"rIdheader2\"/>",
       false, 1, 1, 1, -1, -1, -1},
      {"even and odd headers on: the even header (slot 0) comes first",
       "<w:headerReference w:type=\"default\" r:id=\"rIdheader1\"/><w:headerReference w:type=\"even\" "
       "r:id=\"rIdheader3\"/><w:footerReference w:type=\"default\" r:id=\"rIdfooter1\"/>",
       true, 2, 2, 1, 3, 3, -1},
  };
  for (const auto &c : cases) {
    std::string sectPr = std::string("<w:sectPr>") + c.refs + "</w:sectPr>";
    ASSERT_EQ(importWith(sectPr, parts, c.evenAndOdd ? kEvenAndOdd : ""), 0) << c.what;
    EXPECT_EQ(sectionNumber(Edr_Style_PropertyType_WenaxHeaderOdd), c.odd) << c.what;
    EXPECT_EQ(sectionNumber(Edr_Style_PropertyType_WenaxHeaderFirst), c.first) << c.what;
    EXPECT_EQ(sectionNumber(Edr_Style_PropertyType_WenaxHeaderEven), c.even) << c.what;
    EXPECT_EQ(sectionNumber(Edr_Style_PropertyType_WenaxFooterOdd), c.oddFooter) << c.what;
    EXPECT_EQ(sectionNumber(Edr_Style_PropertyType_WenaxFooterFirst), c.firstFooter) << c.what;
    EXPECT_EQ(sectionNumber(Edr_Style_PropertyType_WenaxFooterEven), c.evenFooter) << c.what;
  }
  // The last import: even header 1, default header 2, default footer 3, each holding its part.
  EXPECT_EQ(masterText(1, 0), u"even header");
  EXPECT_EQ(masterText(2, 0), u"default header");
  EXPECT_EQ(masterText(3, 1), u"default footer");
  // The body keeps only its own text.
  std::u16string body;
  // The walk starts at the root, so header or footer text hung below it would show up behind
  // "body"; the master pages are reachable only by their number.
  collectText(doc_, root_, body);
  EXPECT_EQ(body, u"body");
}

// The test before checks the numbers 1 and 2 for such a section; this one checks the content
// behind them, so that a swap of the default and the first header would be noticed.
TEST_F(HeaderFooterTest, TheFirstPageHeaderWithTitlePage) {
  ASSERT_EQ(importWith("<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdheader1\"/>"
                       "<w:headerReference w:type=\"first\" r:id=\"rIdheader2\"/><w:titlePg/></w:sectPr>",
                       {{"header1", part("hdr", "odd")}, {"header2", part("hdr", "first")}}),
            0);
  EXPECT_EQ(masterText(1, 0), u"odd");
  EXPECT_EQ(masterText(2, 0), u"first");
}

// The sectPr inside the paragraph's properties closes the first section, and the one at the end of
// the body belongs to the second. Numbering runs on across sections: the only header of the second
// section gets 2, not 1 again.
TEST_F(HeaderFooterTest, EverySectionTakesTheNextNumbers) {
  ASSERT_EQ(importWith("<w:p><w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdheader1\"/>"
                       "</w:sectPr></w:pPr><w:r><w:t>a</w:t></w:r></w:p><w:p/><w:sectPr><w:headerReference w:type=\"default\" "
                       "r:id=\"rIdheader2\"/></w:sectPr>",
                       {{"header1", part("hdr", "one")}, {"header2", part("hdr", "two")}}),
            0);
  EXPECT_EQ(masterText(1, 0), u"one");
  EXPECT_EQ(masterText(2, 0), u"two");
  // Each section names its own master page.
  Edr_Object *first = firstSection(), *second = nullptr;
  // sectionNumber only looks at the root's first child, so the second section is reached as its
  // sibling and the loop below reads the style of both itself.
  Edr_Obj_getNextSibling(doc_, first, &second);
  ASSERT_NE(second, nullptr);
  for (auto [section, number] : {std::pair{first, 1}, std::pair{second, 2}}) {
    uint32_t atom = 0;
    Edr_Obj_getGroupStyleByIndex(doc_, section, 0, &atom);
    int32_t type = 0;
    Word_Style_Value value{};
    ASSERT_EQ(Word_Style_getStyleValue(doc_, atom, Edr_Style_PropertyType_WenaxHeaderOdd, &type, &value), 0);
    EXPECT_EQ(value.number, number);
  }
  Edr_Obj_releaseHandle(doc_, second);
  Edr_Obj_releaseHandle(doc_, first);
}

// An error in a header must come back as the result of the whole import with its own code. A
// header reference whose id has no relationship is Wordml_Err_Missing, which is stricter than a
// hyperlink with an unknown id: that one only loses its link.
TEST_F(HeaderFooterTest, AFailingPartEndsTheImport) {
  struct {
    const char *what;
    std::string sectPr;
    std::map<std::string, std::string> parts;
    long expected;
  } const cases[] = {
      {"a reference without a relationship",
       "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdNone\"/></w:sectPr>",
       {{"header1", part("hdr", "h")}},
       Wordml_Err_Missing},
      {"a header holding a misplaced element",
       "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdheader1\"/></w:sectPr>",
       {{"header1", std::string("<w:hdr ") + kWordNs + "><w:r><w:sectPr/></w:r></w:hdr>"}},
       Wordml_Err_Misplaced},
      // A header part that opens a body whose section references the same part again must not be read
      // inside its own parse.
      {"a header that references itself",
       "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdheader1\"/></w:sectPr>",
       {{"header1", std::string("<w:hdr ") + kWordNs + " " + kRelNs +
                        "><w:body><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdheader1\"/>"
                        "</w:sectPr></w:body></w:hdr>"}},
       Wordml_Err_Misplaced},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch; importWith starts a
  // new document each time, so a failed import doesn't reach into the next case.
  for (const auto &c : cases) EXPECT_EQ(importWith(c.sectPr, c.parts), c.expected) << c.what;
}

TEST_F(HeaderFooterTest, AChangeOfSectionPropertiesWrapsTheSection) {
  newDocument();
  ASSERT_EQ(importBytes(docx(document("<w:sectPr><w:pgSz w:w=\"15840\" w:h=\"12240\"/><w:sectPrChange w:id=\"1\" "
                                      "w:author=\"a\"><w:sectPr><w:pgSz w:w=\"1000\" w:h=\"2000\"/></w:sectPr>"
                                      "</w:sectPrChange></w:sectPr>"))),
            0);
  // firstSection returns the change group here, since that group stands between the root and the
  // section; the section itself is its first child.
  Edr_Object *change = firstSection();
  ASSERT_NE(change, nullptr);
  uint32_t type = 0;
  Edr_Obj_getGroupType(doc_, change, &type);
  EXPECT_EQ(type, Wordml_Group_sectionPrChange);
  Edr_Object *section = nullptr;
  Edr_Obj_getFirstChild(doc_, change, &section);
  ASSERT_NE(section, nullptr);
  // The old properties style the change group; the section keeps its own.
  auto width = [&](Edr_Object *group) {
    uint32_t atom = 0;
    Edr_Obj_getGroupStyleByIndex(doc_, group, 0, &atom);
    int32_t t = 0;
    Word_Style_Value value{};
    // -1 stands for a group without a style or without a width, which neither expected width can
    // equal.
    if (atom == 0 || Word_Style_getStyleValue(doc_, atom, Edr_Style_PropertyType_Width, &t, &value) != 0) return -1;
    return value.number;
  };
  // Lengths count 65536 to the inch and an inch has 1440 twips, so 15840 twips, 11 inches, give
  // 720896. 1000 twips give no whole number, so the expectation goes through the conversion
  // function instead of a literal.
  EXPECT_EQ(width(section), Wordml_twipsToLength(15840));
  EXPECT_EQ(width(change), Wordml_twipsToLength(1000));
  Edr_Obj_releaseHandle(doc_, section);
  Edr_Obj_releaseHandle(doc_, change);
}

// The numbers inside these real documents are not fixed in the test. It asks only that the default
// header and the special one both exist, have different numbers and hold different, non-empty
// text.
TEST_F(HeaderFooterTest, CorpusFirstPageAndEvenPageHeaders) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  struct {
    const char *name;
    int32_t property;  // the header that differs from the default one
  } const cases[] = {
      {"doc/poi--test-data_document_DiffFirstPageHeadFoot.docx", Edr_Style_PropertyType_WenaxHeaderFirst},
      {"doc/python-docx--features_steps_test_files_doc-odd-even-hdrs.docx", Edr_Style_PropertyType_WenaxHeaderEven},
  };
  for (const auto &c : cases) {
    newDocument();
    ASSERT_EQ(importPath(qz_test::corpusPath(c.name)), 0) << c.name;
    int32_t odd = sectionNumber(Edr_Style_PropertyType_WenaxHeaderOdd), other = sectionNumber(c.property);
    // Both numbers must be checked before masterText gets them: its parameter is unsigned, so the
    // -1 of an absent property would turn into 4294967295.
    ASSERT_GT(odd, 0) << c.name;
    ASSERT_GT(other, 0) << c.name;
    EXPECT_NE(odd, other) << c.name;
    std::u16string oddText = masterText(odd, 0), otherText = masterText(other, 0);
    EXPECT_FALSE(oddText.empty()) << c.name;
    EXPECT_FALSE(otherText.empty()) << c.name;
    EXPECT_NE(oddText, otherText) << c.name;
  }
}

// The OpenDocument branch names its master pages by kind and name instead of relationships: the part
// read is the styles part, and the first and even pages fall back to the normal header.
TEST_F(HeaderFooterTest, OpenDocumentReferencesNameTheirKindAndMasterPage) {
  newDocument();
  // The flag belongs to the document, so it is set after newDocument has made one and before the
  // import reads the references.
  Edr_setIsOdt(doc_, 1);
  const std::string styles =
      "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\"><office:master-styles><style:master-page "
      "style:name=\"Standard\"/></office:master-styles></office:document-styles>";
  // The package has no relationships for its main part, so neither id could be resolved as one.
  // "header_normalStandard" runs the kind and the name of the master page in styles.xml together;
  // "unknownKind" matches no kind.
  ASSERT_EQ(importBytes(docx(document("<w:sectPr><w:headerReference w:type=\"default\" "
                                      "r:id=\"header_normalStandard\"/><w:footerReference w:type=\"first\" "
                                      "r:id=\"unknownKind\"/></w:sectPr>"),
                             {{"styles.xml", styles}})),
            0);
  EXPECT_EQ(sectionNumber(Edr_Style_PropertyType_WenaxHeaderOdd), 1);
  EXPECT_EQ(sectionNumber(Edr_Style_PropertyType_WenaxHeaderFirst), 1);
  EXPECT_EQ(sectionNumber(Edr_Style_PropertyType_WenaxHeaderEven), 1);
  // A reference of no known kind takes its number but reads nothing.
  EXPECT_EQ(sectionNumber(Edr_Style_PropertyType_WenaxFooterFirst), 2);
  // The private data of a master page's group is its Wordml_Header record, which keeps the name of
  // the part the content was read from. The name has a leading slash, "/styles.xml", although the
  // package member is "styles.xml".
  void *data = nullptr;
  Edr_Object *group = nullptr;
  ASSERT_EQ(Edr_getMasterPageGroup(doc_, 1, 0, &group), 0);
  ASSERT_EQ(Edr_Obj_getPrivData(doc_, group, &data), 0);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::u16string(static_cast<Wordml_Header *>(data)->partName), u"/styles.xml");
  Edr_Obj_releaseHandle(doc_, group);
}

// Formats without a matching keyword, here "hex" and "chicago", fall back to plain decimal, and so
// do a section that sets no format and a missing section.
TEST(PageNumberFormat, FromTheSectionFormat) {
  struct {
    const char *format;
    uint16_t keyword;
  } const cases[] = {
      {"decimalZero", Edr_Style_PropertyValue_DecimalLeadingZero}, {"hex", Edr_Style_PropertyValue_Decimal},
      {"lowerRoman", Edr_Style_PropertyValue_LowerRoman},         {"upperRoman", Edr_Style_PropertyValue_UpperRoman},
      {"upperLetter", Edr_Style_PropertyValue_UpperAlpha},         {"lowerLetter", Edr_Style_PropertyValue_LowerAlpha},
      {"chicago", Edr_Style_PropertyValue_Decimal},               {nullptr, Edr_Style_PropertyValue_Decimal},
  };
  for (const auto &c : cases) {
    SectionPr s;
    SectionPr_initialise(&s);
    // The flag marks the format as given. For the null case neither the field nor the flag is
    // touched after SectionPr_initialise, which tests the default of a section without a page
    // number format.
    if (c.format != nullptr) {
      s.pageNumberFormat = Schema_ParseSt_numberFormat(c.format);
      s.flags |= SectionPr_PageNumberFormat;
    }
    EXPECT_EQ(Document_pageNumberFormatFromSectPr(&s), c.keyword) << (c.format ? c.format : "none");
    SectionPr_finalise(&s);
  }
  EXPECT_EQ(Document_pageNumberFormatFromSectPr(nullptr), Edr_Style_PropertyValue_Decimal);
}

TEST(HeaderFooterRecord, Arguments) {
  HeaderFooter *hf = nullptr;
  EXPECT_EQ(HeaderFooter_create(nullptr, &hf), Wordml_Err_Missing);
  EXPECT_EQ(HeaderFooter_create(nullptr, nullptr), Wordml_Err_Missing);
  WordmlInfo info{};
  ASSERT_EQ(HeaderFooter_create(&info, &hf), 0);
  // Numbering starts at 1, which is why the first header of an import is master page 1 and the
  // tests can use -1 for none.
  EXPECT_EQ(hf->nextNumber, 1);
  SectionPr s;
  SectionPr_initialise(&s);
  WordmlGlobalUserData global{};
  global.info = &info;
  // The third argument is null in all three calls. The first two still return Wordml_Err_Missing,
  // so a null record or null section properties are found before the third argument is looked at;
  // only with both present does its absence give Wordml_Err_BadArgument.
  EXPECT_EQ(HeaderFooter_createMasterPages(&global, nullptr, nullptr, &s), Wordml_Err_Missing);
  EXPECT_EQ(HeaderFooter_createMasterPages(&global, hf, nullptr, nullptr), Wordml_Err_Missing);
  EXPECT_EQ(HeaderFooter_createMasterPages(&global, hf, nullptr, &s), Wordml_Err_BadArgument);
  SectionPr_finalise(&s);
  HeaderFooter_destroy(hf);
  // Destroying null must be accepted, so that cleanup code can run after a failed create.
  HeaderFooter_destroy(nullptr);
}

}  // namespace
