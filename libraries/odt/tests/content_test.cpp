// The content handlers through whole imports: runs, spaces, links, bookmarks, fields, breaks and sections.
#include "odt_fixture.h"

#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "url/url.h"
#include "wordml/stsh.h"
#include "wordml/wordml.h"

#include <functional>
#include <utility>

namespace {

using odt_test::content;
using odt_test::odt;
using odt_test::styles;

// The tests below import a small package built in memory, then look at the resulting tree through
// these helpers. Groups are gathered by type, in document order, and compared by their text and by
// their first style atom, so a test need not know how deep a group lies.
class OdtContentTest : public odt_test::OdtTest {
 protected:
  // The groups of a type below an object, in document order, as claimed handles.
  void collect(Edr_Object *object, uint32_t type, std::vector<Edr_Object *> *out) {
    // An object that is not a group has no group type to compare and is not descended into, which
    // ends the recursion.
    if (!Edr_Obj_isGroup(doc_, object)) return;
    uint32_t t = 0;
    Edr_Obj_getGroupType(doc_, object, &t);
    if (t == type) {
      // The list takes a claim of its own, because the loop below releases the handle it walked
      // with. Without it the collected pointer would outlive its handle. The walk goes on into a
      // matching group, so groups of the same type nested in one another are all found, the outer
      // one first.
      Edr_Object *claimed = nullptr;
      Edr_Obj_claimHandle(doc_, object, &claimed);
      out->push_back(claimed);
    }
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, object, &child);
    while (child != nullptr) {
      collect(child, type, out);
      // The sibling is asked for while the child's handle is still held; releasing first would
      // leave nothing valid to step on from.
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
  }
  // Owns the claims that collect makes and gives them back on destruction. It keeps the document
  // as a plain pointer, so it must go out of scope before that document is replaced or closed. A
  // copy would release each handle twice, which is why groups hands it out behind a unique_ptr.
  struct Groups {
    Edr *doc;
    std::vector<Edr_Object *> items;
    ~Groups() {
      for (Edr_Object *o : items) Edr_Obj_releaseHandle(doc, o);
    }
  };
  // The result may be a temporary: in groups(type)->items.size() the handles live to the end of
  // the full expression and are then released. Bind it to a variable when the items themselves are
  // used later.
  std::unique_ptr<Groups> groups(uint32_t type) {
    auto g = std::make_unique<Groups>();
    g->doc = doc_;
    collect(root_, type, &g->items);
    return g;
  }
  std::string text(Edr_Object *o) { return wordml_test::textOf(doc_, o); }
  // Gives the atom at style index 0. The call's result is not looked at; the atom starts at 0, and
  // that is what comes back if the call writes nothing. Tests compare atoms for equality and do
  // not rely on their values.
  uint32_t styleAtom(Edr_Object *o) {
    uint32_t atom = 0;
    Edr_Obj_getGroupStyleByIndex(doc_, o, 0, &atom);
    return atom;
  }
};

const std::string kBold = "<style:style style:name=\"B\" style:family=\"text\"><style:text-properties "
                          "fo:font-weight=\"bold\"/></style:style>";

TEST_F(OdtContentTest, SpanBetweenTextGivesThreeRuns) {
  ASSERT_EQ(importOdt(odt(content(kBold, "<text:p>one <text:span text:style-name=\"B\">two</text:span> three</text:p>"))), 0);
  auto runs = groups(Wordml_Group_textGroup);
  // ASSERT rather than EXPECT, since the lines below index three items. The tree is printed on
  // failure to show how the text was split.
  ASSERT_EQ(runs->items.size(), 3u) << tree();
  EXPECT_EQ(text(runs->items[0]), "one ");
  EXPECT_EQ(text(runs->items[1]), "two");
  EXPECT_EQ(text(runs->items[2]), " three");
  EXPECT_NE(styleAtom(runs->items[1]), styleAtom(runs->items[0])) << "the span's run has the span's style";
  // The run after the span goes back to the style of the run before it, so the bold does not leak
  // past the closing tag.
  EXPECT_EQ(styleAtom(runs->items[2]), styleAtom(runs->items[0]));
}

TEST_F(OdtContentTest, SpacesAsManyAsCounted) {
  // Four cases in one paragraph: a count of 5 gives five spaces, a missing count gives one, a
  // count of 0 also gives one, and a huge count is cut to 4096.
  ASSERT_EQ(importOdt(odt(content("", "<text:p>a<text:s text:c=\"5\"/>b<text:s/>c<text:s text:c=\"0\"/>d"
                                      "<text:s text:c=\"99999999\"/></text:p>"))),
            0);
  auto paragraphs = groups(Wordml_Group_paragraph);
  ASSERT_EQ(paragraphs->items.size(), 1u);
  std::string all = text(paragraphs->items[0]);
  // Twelve characters: a, five spaces, b, one, c, one, d, and the first space of the capped run.
  EXPECT_EQ(all.substr(0, 12), "a     b c d ");
  // Four letters, the 5 + 1 + 1 spaces between them, and the capped run after d. Without the cap
  // the last element alone would add 99999999.
  EXPECT_EQ(all.size(), 4u + 7u + 4096u);
}

TEST_F(OdtContentTest, TextAfterSpacesInSpansStays) {
  const std::string underline = "<style:style style:name=\"U\" style:family=\"text\"><style:text-properties "
                                "style:text-underline-style=\"solid\"/></style:style>";
  // A literal space next to a counted element must not swallow it or the text behind it. The first
  // span holds 1 + 9 spaces, the second 1 + 3, then comes a single one outside the spans, and 1 +
  // 5 stand before the last word.
  ASSERT_EQ(importOdt(odt(content(underline, "<text:p>Date «<text:span text:style-name=\"U\"> <text:s text:c=\"9\"/>"
                                             "</text:span>»<text:span text:style-name=\"U\"> <text:s text:c=\"3\"/>"
                                             "</text:span><text:s/>20 <text:s text:c=\"5\"/>y.</text:p>"))),
            0);
  auto paragraphs = groups(Wordml_Group_paragraph);
  ASSERT_EQ(paragraphs->items.size(), 1u);
  std::string all = text(paragraphs->items[0]);
  // Each of the two guillemets comes back from textOf as one question mark, so they count as one
  // character each in the expected string.
  EXPECT_EQ(all, std::string("Date ?") + std::string(10, ' ') + "?" + std::string(4, ' ') + " 20" +
                     std::string(6, ' ') + "y.");
}

TEST_F(OdtContentTest, FieldKeepsTheSpanStyleAndBookmarkDoesNot) {
  // The two paragraphs have the same shape, a bold span cut in two by an element, so the only
  // difference is whether that element is a field or a bookmark. Every run has a text of its own,
  // which lets the lookup below find it by text.
  ASSERT_EQ(importOdt(odt(content(kBold, "<text:p>x<text:span text:style-name=\"B\">a<text:page-number>1</text:page-number>"
                                         "b</text:span></text:p><text:p>y<text:span text:style-name=\"B\">c"
                                         "<text:bookmark text:name=\"m\"/>d</text:span></text:p>"))),
            0);
  auto runs = groups(Wordml_Group_textGroup);
  std::vector<std::pair<std::string, uint32_t>> seen;
  for (Edr_Object *r : runs->items) seen.emplace_back(text(r), styleAtom(r));
  // Looks a run up by its whole text, the first match winning. The all-ones value stands for no
  // such run; the ASSERT on "a" makes sure the comparisons that follow do not match on that value.
  auto atomOf = [&](const std::string &t) {
    for (auto &s : seen)
      if (s.first == t) return s.second;
    return 0xFFFFFFFFu;
  };
  ASSERT_NE(atomOf("a"), 0xFFFFFFFFu) << tree();
  EXPECT_EQ(atomOf("b"), atomOf("a")) << "after the field the span's style goes on";
  // The field's result, the saved number between begin and end, also carries the span's style.
  EXPECT_EQ(atomOf("1"), atomOf("a"));
  EXPECT_NE(atomOf("d"), atomOf("c")) << "after the bookmark it does not";
  EXPECT_EQ(groups(Wordml_Group_fieldBegin)->items.size(), 1u);
  EXPECT_EQ(groups(Wordml_Group_fieldEnd)->items.size(), 1u);
  EXPECT_EQ(groups(Wordml_Group_anchorGroup)->items.size(), 1u);
}

// A page-number field counts the page it is laid out on: its saved number, or a placeholder where it saved
// none, sits in a page-number group that layout fills, as a PAGE field's result does.
TEST_F(OdtContentTest, APageNumberFieldHoldsItsTextInAPageNumberGroup) {
  ASSERT_EQ(importOdt(odt(content("", "<text:p>Page <text:page-number text:select-page=\"current\">7</text:page-number>"
                                      " of <text:page-number/></text:p>"))),
            0);
  auto numbers = groups(Wordml_Group_pageNumber);
  ASSERT_EQ(numbers->items.size(), 2u) << tree();
  EXPECT_EQ(text(numbers->items[0]), "7");
  // The second field is an empty element with no saved number, so its text is the placeholder.
  EXPECT_EQ(text(numbers->items[1]), "1");
  EXPECT_EQ(groups(Wordml_Group_fieldBegin)->items.size(), 2u);
  EXPECT_EQ(groups(Wordml_Group_fieldEnd)->items.size(), 2u);
}

// A page-count field counts the pages it is laid out among: its saved count sits in a page-number group whose
// own rule gives the format as a number, which layout reads as the document's page count.
TEST_F(OdtContentTest, APageCountFieldHoldsItsTextInAPageCountGroup) {
  ASSERT_EQ(importOdt(odt(content("",
                                  "<text:p>Page <text:page-number>2</text:page-number> of "
                                  "<text:page-count style:num-format=\"1\">3</text:page-count></text:p>"))),
            0);
  auto numbers = groups(Wordml_Group_pageNumber);
  ASSERT_EQ(numbers->items.size(), 2u) << tree();
  EXPECT_EQ(text(numbers->items[0]), "2");
  EXPECT_EQ(text(numbers->items[1]), "3");
  // Reads the page-number property from the group's first style atom. Type and value start at
  // zero, so a group without an atom reports the pair 0, 0. The number is read only when the type
  // says it is one; any other type is reported with 0.
  auto format = [&](Edr_Object *group) {
    uint32_t atom = 0;
    int32_t type = 0;
    Word_Style_Value value{};
    if (Edr_Obj_getGroupStyleByIndex(doc_, group, 0, &atom) == 0 && atom != 0) {
      EXPECT_EQ(Word_Style_getStyleValue(doc_, atom, Edr_Style_PropertyType_WenaxInsertPageNumber, &type, &value), 0);
    }
    return std::make_pair(type, type == Word_Style_ValueNumber ? value.number : 0);
  };
  EXPECT_EQ(format(numbers->items[0]).first, 0) << "a page number keeps the group's keyword rule";
  EXPECT_EQ(format(numbers->items[1]),
            std::make_pair(Word_Style_ValueNumber, int32_t{Edr_Style_PropertyValue_Decimal}));
  EXPECT_EQ(groups(Wordml_Group_fieldBegin)->items.size(), 2u);
  EXPECT_EQ(groups(Wordml_Group_fieldEnd)->items.size(), 2u);
}

TEST_F(OdtContentTest, LinkHoldsItsRunsAndUrl) {
  // The link's text sits in a span without a style name, so the test also covers runs that are not
  // direct children of the link element.
  ASSERT_EQ(importOdt(odt(content("", "<text:p>see <text:a xlink:href=\"http://example.com/x\"><text:span>here"
                                      "</text:span></text:a> now</text:p>"))),
            0);
  auto links = groups(Wordml_Group_hyperlink);
  ASSERT_EQ(links->items.size(), 1u) << tree();
  EXPECT_EQ(text(links->items[0]), "here");
  Url *url = nullptr;
  int32_t flags = 0;
  ASSERT_EQ(Edr_Obj_getHyperlink(doc_, links->items[0], &url, &flags), 0);
  ASSERT_NE(url, nullptr);
  // The string is the caller's to free with Pal_Mem_free, and the Url handed out by
  // Edr_Obj_getHyperlink is destroyed here too. Casting each unit to char is enough because the
  // expected address is plain ASCII.
  char16_t *wide = Url_toString(url, Url_Segment_All);
  std::string narrow;
  for (const char16_t *c = wide; c != nullptr && *c != 0; c++) narrow += static_cast<char>(*c);
  Pal_Mem_free(wide);
  Url_destroy(url);
  EXPECT_EQ(narrow, "http://example.com/x");
  auto paragraphs = groups(Wordml_Group_paragraph);
  // The paragraph still reads as one text, so the link group lies inside it and the words on both
  // sides stay outside the link.
  EXPECT_EQ(text(paragraphs->items[0]), "see here now");
}

// A paragraph that holds nothing takes a line through its paragraph mark; one with text, a tab or a frame
// has no mark of its own.
TEST_F(OdtContentTest, AParagraphHoldingNothingGetsItsParagraphMark) {
  // Paragraphs 1 to 3 are the three ways to hold nothing: a self-closed element, an empty pair of
  // tags and an empty span. Paragraph 4 holds a tab, and 5 holds a frame with a paragraph inside.
  ASSERT_EQ(importOdt(odt(content("", "<text:p>one</text:p><text:p/><text:p></text:p><text:p><text:span/></text:p>"
                                      "<text:p><text:tab/></text:p><text:p><draw:frame svg:width=\"1in\" "
                                      "svg:height=\"1in\"><draw:text-box><text:p>boxed</text:p></draw:text-box>"
                                      "</draw:frame></text:p>"))),
            0);
  auto paragraphs = groups(Wordml_Group_paragraph);
  ASSERT_GE(paragraphs->items.size(), 6u) << tree();
  // The mark is taken from the first empty paragraph and the others are compared with it, so the
  // test fixes its length of one character but not which character it is.
  const std::string mark = text(paragraphs->items[1]);
  ASSERT_EQ(mark.size(), 1u) << tree();
  EXPECT_EQ(text(paragraphs->items[0]), "one");
  EXPECT_EQ(text(paragraphs->items[2]), mark);
  EXPECT_EQ(text(paragraphs->items[3]), mark) << "an empty span holds nothing either";
  EXPECT_EQ(text(paragraphs->items[4]), "\t");
  // Runs to the end of the list because the boxed paragraph may be collected as well as the one
  // holding the frame; neither may contain the mark.
  for (size_t i = 5; i < paragraphs->items.size(); i++)
    EXPECT_EQ(text(paragraphs->items[i]).find(mark), std::string::npos) << tree();
}

TEST_F(OdtContentTest, BreaksAndTheirPlaces) {
  const std::string automatic = "<style:style style:name=\"PB\" style:family=\"paragraph\"><style:paragraph-properties "
                                "fo:break-before=\"page\"/></style:style><style:style style:name=\"CB\" "
                                "style:family=\"paragraph\"><style:paragraph-properties fo:break-before=\"column\"/>"
                                "</style:style>";
  // The last line break stands outside any paragraph, directly after the table; the import must
  // still succeed with it.
  ASSERT_EQ(importOdt(odt(content(automatic, "<text:p>one<text:line-break/>two</text:p><text:p text:style-name=\"PB\">"
                                             "three</text:p><text:p text:style-name=\"CB\">four</text:p>"
                                             "<table:table><table:table-row><table:table-cell><text:p "
                                             "text:style-name=\"PB\">cell</text:p></table:table-cell></table:table-row>"
                                             "</table:table><text:line-break/>"))),
            0);
  EXPECT_EQ(groups(Wordml_Group_pageBreak)->items.size(), 1u) << "none from the paragraph in the table";
  EXPECT_EQ(groups(Wordml_Group_columnBreak)->items.size(), 1u);
  auto paragraphs = groups(Wordml_Group_paragraph);
  ASSERT_GE(paragraphs->items.size(), 3u);
  // A line break reads as a vertical tab and a page break as a form feed. The break asked for by
  // the second paragraph's style is stored at the end of the first.
  EXPECT_EQ(text(paragraphs->items[0]), "one\v" "two\f") << "the page break ends the paragraph before";
}

TEST_F(OdtContentTest, MasterPagesStartSections) {
  // Two page layouts with a master page each: Standard is upright and Landscape is wide. The
  // paragraph styles below name the master pages, not the layouts.
  const std::string styleXml =
      styles("", "<style:page-layout style:name=\"wide\"><style:page-layout-properties fo:page-width=\"11in\" "
                 "fo:page-height=\"8.5in\" fo:background-color=\"#00ff00\"/></style:page-layout>"
                 "<style:page-layout style:name=\"tall\"><style:page-layout-properties fo:page-width=\"8.5in\" "
                 "fo:page-height=\"11in\"/></style:page-layout>",
             "<style:master-page style:name=\"Standard\" style:page-layout-name=\"tall\"/>"
             "<style:master-page style:name=\"Landscape\" style:page-layout-name=\"wide\"/>");
  const std::string automatic = "<style:style style:name=\"L\" style:family=\"paragraph\" "
                                "style:master-page-name=\"Landscape\"/><style:style style:name=\"S\" "
                                "style:family=\"paragraph\" style:master-page-name=\"Standard\"/>";
  // Four paragraphs make three sections. The third has no style and so no master page of its own,
  // and it stays in the section the second one opened.
  ASSERT_EQ(importOdt(odt(content(automatic, "<text:p>first</text:p><text:p text:style-name=\"L\">wide</text:p>"
                                             "<text:p>more</text:p><text:p text:style-name=\"S\">tall</text:p>"),
                          styleXml)),
            0);
  auto sections = groups(Wordml_Group_section);
  ASSERT_EQ(sections->items.size(), 3u) << tree();
  EXPECT_EQ(text(sections->items[0]), "first");
  EXPECT_EQ(text(sections->items[1]), "widemore") << "the paragraph that names a master page starts it";
  EXPECT_EQ(text(sections->items[2]), "tall");
}

TEST_F(OdtContentTest, MissingOrBrokenPartsBeforeTheMainPart) {
  const std::string body = "<text:p>still here</text:p>";
  ASSERT_EQ(importOdt(odt(content("", body))), 0);
  EXPECT_EQ(wordml_test::textOf(doc_, root_), "still here");
  // Each import goes into a fresh document; otherwise the text of the earlier one would still be
  // under the root when the next is checked.
  newDocument();
  // Cuts the styles to their first 300 characters, so that they break off early, and leaves the
  // next argument as an unclosed tag. Neither failure may reach the import's result or lose the
  // body text.
  std::string cut = styles(kBold).substr(0, 300);
  ASSERT_EQ(importOdt(odt(content("", body), cut, "<office:document-settings")), 0);
  EXPECT_EQ(wordml_test::textOf(doc_, root_), "still here");
  newDocument();
  EXPECT_NE(importOdt(odt("<office:document-content")), 0) << "a broken main part fails the import";
}

}  // namespace

namespace {

TEST_F(OdtContentTest, CorpusDocumentsImport) {
  // The shell expands the pattern, and the error output is dropped, so a directory without matches
  // gives no lines at all and the test is skipped below instead of failing.
  FILE *pipe = popen((std::string("ls ") + QZ_CORPUS_DIR + "/doc/*.odt 2>/dev/null").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> files;
  char line[4096];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string name = line;
    // fgets keeps the line end, which would otherwise become part of the path.
    if (!name.empty() && name.back() == '\n') name.pop_back();
    files.push_back(name);
  }
  pclose(pipe);
  if (files.empty()) GTEST_SKIP() << "no corpus";
  for (const std::string &file : files) {
    newDocument();
    EXPECT_EQ(importOdtPath(file), 0) << file;
    // An import that gives no text fails unless the file name contains one of the five listed
    // fragments. Those files may come out empty, but they are not required to, and their import
    // must still return 0.
    EXPECT_FALSE(wordml_test::textOf(doc_, root_).empty() && file.find("footnote-hyperlink") == std::string::npos &&
                 file.find("seven_columns") == std::string::npos && file.find("Bug60341") == std::string::npos &&
                 file.find("issue_51265") == std::string::npos && file.find("coreprops") == std::string::npos)
        << file;
  }
}

}  // namespace

namespace {

TEST_F(OdtContentTest, TableOfContentsKeepsItsEntries) {
  // The index body holds one ordinary paragraph with a tab. Its text must land inside the contents
  // group, and the paragraph after the index must land outside it.
  ASSERT_EQ(importOdt(odt(content("", "<text:table-of-content text:name=\"T\"><text:index-body><text:p>Entry"
                                      "<text:tab/>1</text:p></text:index-body></text:table-of-content><text:p>after"
                                      "</text:p>"))),
            0);
  auto tocs = groups(Wordml_Group_tableOfContents);
  ASSERT_EQ(tocs->items.size(), 1u) << tree();
  EXPECT_EQ(text(tocs->items[0]), "Entry\t1");
  EXPECT_EQ(wordml_test::textOf(doc_, root_), "Entry\t1after");
}

}  // namespace
