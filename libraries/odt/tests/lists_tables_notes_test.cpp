// Lists, tables, notes, annotations and tracked changes: list styles read into the numbering model, tables
// through whole imports (grid widths, spans and merges), notes with their separators and marks, annotation
// records, and tracked changes: what they leave behind while not shown, and the spans they wrap when shown.
#include "odt_fixture.h"

#include "modeltest/groups.h"

#include "edr/annotations.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/notes.h"
#include "edr/trackchanges.h"
#include "pal/memfault.h"
#include "edr/edrinternalapi.h"
#include "odt/content.h"
#include "odt/styles.h"
#include "wordml/numbering.h"
#include "wordml/numbering_parser.h"
#include "wordml/stsh.h"
#include "wordml/styles.h"
#include "wordml/wordml.h"

#include <cstring>
#include <ctime>
#include <map>

#include <unistd.h>

namespace {

using odt_test::content;
using odt_test::odt;
using odt_test::styles;

// ---- List styles ------------------------------------------------------------------------------------------

class OdtListStylesTest : public odt_test::OdtStylesPartTest {
 protected:
  // Reads a styles part through the styles node; the numbering model its list styles built.
  Numbering *read(const std::string &named, long *result = nullptr) {
    // A caller that passes result takes over the check of the error code; without it anything but
    // 0 fails the test. The model returned still belongs to the numbering context, so tests read
    // it and do not free it, and it is null if no context was made.
    long err = readStyles(styles(named));
    if (result != nullptr) *result = err;
    else EXPECT_EQ(err, 0);
    auto *context = static_cast<NumberingMlContext *>(global_.wordml.numberingContext);
    return context != nullptr ? context->numbering : nullptr;
  }
  // Finds a definition by its name and returns one of its levels, with index counted from 0 where
  // text:level in the XML counts from 1. Null means either that the name is unknown or that the
  // level was not defined, so tests first assert a level they know to exist. The index is not
  // checked and must stay below Numbering_LevelCount.
  const Numbering_Lvl *level(Numbering *n, const char *name, int32_t index) {
    for (int32_t i = 0; n != nullptr && i < n->abstractCount; i++)
      if (n->abstracts[i].abstractNumId != nullptr && std::string(n->abstracts[i].abstractNumId) == name)
        return n->abstracts[i].levels[index];
    return nullptr;
  }
};

// Wraps ready-made level elements in a named list style. The name goes into the attribute
// unescaped, so it must hold no quotes or markup.
std::string listStyle(const char *name, const std::string &levels) {
  return std::string("<text:list-style style:name=\"") + name + "\">" + levels + "</text:list-style>";
}

// Reads an outline style and a list style in one part, which puts the outline at index 0 and L1 at
// index 1 in both the definitions and the instances. The levels of L1 then vary one thing at a
// time: bullet character, suffix, display levels, start value and a level number beyond the range.
TEST_F(OdtListStylesTest, DefinitionsInstancesAndLevelTexts) {
  Numbering *n = read(
      "<text:outline-style><text:outline-level-style text:level=\"1\" style:num-format=\"\"/>"
      "<text:outline-level-style text:level=\"2\" style:num-format=\"1\" text:display-levels=\"5\"/>"
      "</text:outline-style>" +
      listStyle("L1", "<text:list-level-style-bullet text:level=\"1\"/>"
                      "<text:list-level-style-bullet text:level=\"2\" text:bullet-char=\"-\"/>"
                      "<text:list-level-style-number text:level=\"3\" style:num-format=\"1\" style:num-suffix=\")\" "
                      "text:display-levels=\"3\" text:start-value=\"4\"/>"
                      "<text:list-level-style-number text:level=\"4\" style:num-format=\"\" style:num-prefix=\"(\" "
                      "style:num-suffix=\")\"/>"
                      "<text:list-level-style-number text:level=\"10\" style:num-format=\"1\"/>"));
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(n->abstractCount, 2);
  EXPECT_STREQ(n->abstracts[0].abstractNumId, "DefaultNumbering") << "an unnamed outline style";
  ASSERT_EQ(n->instanceCount, 2) << "one instance per list style";
  EXPECT_STREQ(n->instances[1].abstractNumId, "L1");
  // Compared by address: the instance must point at the element in the final abstracts array, not
  // at a copy or at a place the array had before it grew.
  EXPECT_EQ(n->instances[1].abstractNum, &n->abstracts[1]);
  EXPECT_NE(n->instances[0].numId, n->instances[1].numId);

  const Numbering_Lvl *empty = level(n, "DefaultNumbering", 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->numberFormat, 11) << "an empty format";
  EXPECT_EQ(empty->suffix, 2);
  EXPECT_EQ(empty->lvlText, nullptr);
  EXPECT_TRUE(empty->flags & Numbering_Lvl_Odt);
  ASSERT_NE(level(n, "DefaultNumbering", 1), nullptr);
  // The second level asks for five display levels but has only two to show, so the count is cut to
  // 2. With no suffix given, a full stop follows each number.
  EXPECT_STREQ(level(n, "DefaultNumbering", 1)->lvlText, "%1.%2.") << "display levels at most the level";

  ASSERT_NE(level(n, "L1", 0), nullptr);
  EXPECT_STREQ(level(n, "L1", 0)->lvlText, "\xEF\x81\xB7") << "the default bullet";
  EXPECT_EQ(level(n, "L1", 0)->numberFormat, 0);
  EXPECT_STREQ(level(n, "L1", 1)->lvlText, "-");
  ASSERT_NE(level(n, "L1", 2), nullptr);
  // The suffix is repeated after each shown level, not just after the last one.
  EXPECT_STREQ(level(n, "L1", 2)->lvlText, "%1)%2)%3)");
  EXPECT_EQ(level(n, "L1", 2)->start, 4);
  // The level names no alignment, and 1 is what it gets by default. IndentModes relies on this
  // when it checks that an end alignment gives something else.
  EXPECT_EQ(level(n, "L1", 2)->justification, 1);
  ASSERT_NE(level(n, "L1", 3), nullptr);
  EXPECT_STREQ(level(n, "L1", 3)->lvlText, "()") << "no format but a prefix and a suffix";
  EXPECT_EQ(level(n, "L1", 3)->numberFormat, 11);
  // Indexes 4 and up were never described except by text:level 10, which has no slot. A level
  // stored at a wrapped or clamped index would be found here.
  for (int32_t i = 4; i < Numbering_LevelCount; i++) EXPECT_EQ(level(n, "L1", i), nullptr) << "the tenth level is skipped";
  EXPECT_EQ(static_cast<OdtListInfo *>(odt_.listInfo)->currentListId, nullptr) << "freed at the style's end";
}

// Two ways of giving a list indent must end in the same pair of values, left and hanging, in
// 1440ths of an inch. The third level has properties without any attributes and shows the
// defaults.
TEST_F(OdtListStylesTest, IndentModes) {
  Numbering *n = read(listStyle(
      "L", "<text:list-level-style-number text:level=\"1\" style:num-format=\"1\"><style:list-level-properties "
           "text:list-level-position-and-space-mode=\"label-alignment\"><style:list-level-label-alignment "
           "fo:margin-left=\"0.5in\" fo:text-indent=\"-0.25in\"/></style:list-level-properties>"
           "</text:list-level-style-number>"
           "<text:list-level-style-number text:level=\"2\" style:num-format=\"1\"><style:list-level-properties "
           "text:space-before=\"0.25in\" text:min-label-width=\"0.25in\" fo:text-align=\"end\"/>"
           "</text:list-level-style-number>"
           "<text:list-level-style-number text:level=\"3\" style:num-format=\"1\"><style:list-level-properties/>"
           "</text:list-level-style-number>"));
  ASSERT_NE(n, nullptr);
  const Numbering_Lvl *aligned = level(n, "L", 0), *minimum = level(n, "L", 1), *bare = level(n, "L", 2);
  ASSERT_NE(aligned, nullptr);
  ASSERT_NE(minimum, nullptr);
  ASSERT_NE(bare, nullptr);
  // In label-alignment mode the margin is taken as it is, 0.5 x 1440 = 720, and the negative
  // first-line indent of -0.25in turns into a positive hanging of 360.
  EXPECT_EQ(aligned->paragraphPr.left, 720);
  EXPECT_EQ(aligned->paragraphPr.hanging, 360);
  EXPECT_EQ(aligned->useLabelAlignment, 1);
  // In the other mode left is the sum 0.25in + 0.25in = 720, and hanging is the label width alone,
  // 0.25 x 1440 = 360. The numbers equal those of the first level, so useLabelAlignment is what
  // tells the two modes apart.
  EXPECT_EQ(minimum->paragraphPr.left, 720) << "space before plus the least label width";
  EXPECT_EQ(minimum->paragraphPr.hanging, 360);
  EXPECT_EQ(minimum->useLabelAlignment, 0);
  EXPECT_NE(minimum->justification, 1) << "the level's alignment";
  EXPECT_EQ(bare->paragraphPr.left, 0);
  EXPECT_EQ(bare->paragraphPr.hanging, 0);
}

TEST_F(OdtListStylesTest, ListStyleWithoutNameIsAnError) {
  long err = 0;
  // Passing err keeps read from expecting success. The return value is ignored because only the
  // error code matters here.
  read(listStyle("", "") + "<text:list-style><text:list-level-style-bullet text:level=\"1\"/></text:list-style>", &err);
  EXPECT_EQ(err, Odt_Err_Structure);
}

// Level counts from 0 and display is the number of levels shown, ending with the level itself.
// Level 3 with display 2 therefore starts at 3 - 2 + 1 = 2 and gives %3.%4., as the placeholders
// count from 1. A display of 0 is raised to 1, and one of 5 on level 1 is cut to 2. The prefix
// stands once at the front, and a null suffix becomes a full stop.
TEST(OdtListLevelText, ShownLevelsAndSuffixes) {
  struct {
    int32_t level, display;
    const char *prefix, *suffix, *expected;
  } const cases[] = {
      {2, 3, nullptr, nullptr, "%1.%2.%3."}, {2, 3, nullptr, ")", "%1)%2)%3)"}, {0, 1, "(", ")", "(%1)"},
      {1, 5, nullptr, nullptr, "%1.%2."},     {3, 2, "S", ".", "S%3.%4."},      {0, 0, nullptr, nullptr, "%1."},
  };
  for (const auto &c : cases) {
    // The text is allocated for the caller, who must give it back with Pal_Mem_free.
    char *text = OdtList_buildLevelText(c.level, c.display, c.prefix, c.suffix);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.expected) << c.level << " " << c.display;
    Pal_Mem_free(text);
  }
}

// ---- Whole imports ----------------------------------------------------------------------------------------------

class OdtContentPartsTest : public odt_test::OdtTest {
 protected:
  // Lets go of the groups collected from doc_. It has to run while that document still exists, so
  // it comes before newDocument and before the base class tears down.
  void drop() { groups_.drop(doc_); }
  void TearDown() override {
    drop();
    OdtTest::TearDown();
  }
  // Runs a whole import into a fresh document and collects its groups by type. The order matters:
  // the old groups go first, then the document is replaced, then the new tree is walked. Groups
  // are collected even when the import fails, so a test should assert the returned code before it
  // looks at them.
  long import(const std::string &automatic, const std::string &body, const std::string &stylesXml = "") {
    drop();
    newDocument();
    long err = importOdt(odt(content(automatic, body), stylesXml));
    groups_.collect(doc_, root_);
    return err;
  }
  // The groups come in document order. The reference and the objects in it belong to the latest
  // import and must not be used after the next one.
  const std::vector<Edr_Object *> &of(uint32_t type) { return groups_.of(type); }
  // Looks a property up through the style atoms of a group, at most eight, stopping at the first
  // missing one. A later atom that sets the property replaces the value of an earlier one. The
  // pair holds the value's type and its number, and {0, 0} means that no atom sets it.
  std::pair<int32_t, int32_t> value(Edr_Object *group, int32_t property) {
    std::pair<int32_t, int32_t> found{0, 0};
    for (int32_t n = 0; group != nullptr && n < 8; n++) {
      uint32_t atom = 0;
      if (Edr_Obj_getGroupStyleByIndex(doc_, group, n, &atom) != 0 || atom == 0) break;
      int32_t type = 0;
      Word_Style_Value v{};
      if (Word_Style_getStyleValue(doc_, atom, property, &type, &v) == 0 && type != 0) found = {type, v.number};
    }
    return found;
  }
  // Numeric properties are read from the second half of the pair. An unset property gives 0 as
  // well, so use has where that difference matters.
  int32_t number(Edr_Object *group, int32_t property) { return value(group, property).second; }
  bool has(Edr_Object *group, int32_t property) { return value(group, property).first != 0; }
  // A keyword property has no number: the keyword itself is stored as the type, which is why this
  // returns the first half of the pair.
  int32_t keyword(Edr_Object *group, int32_t property) { return value(group, property).first; }
  int32_t merging(Edr_Object *cell) { return keyword(cell, Edr_Style_PropertyType_WenaxTableCellVerticalMerging); }
  std::string text(Edr_Object *o) { return wordml_test::textOf(doc_, o); }
  std::string all() { return text(root_); }

  qz_test::GroupsByType groups_;
};

// The style carries two sets of column properties. Only the first may count, so the width is 2 x
// 65536 = 131072 and the 5in must never appear.
const std::string kColumns = "<style:style style:name=\"W2\" style:family=\"table-column\">"
                             "<style:table-column-properties style:column-width=\"2in\"/>"
                             "<style:table-column-properties style:column-width=\"5in\"/></style:style>";

// Makes n plain cells with the texts c0, c1 and so on, numbered afresh in each call, so two rows
// built this way hold the same texts.
std::string cells(int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += "<table:table-cell><text:p>c" + std::to_string(i) + "</text:p></table:table-cell>";
  return out;
}

std::string row(const std::string &cellsXml) { return "<table:table-row>" + cellsXml + "</table:table-row>"; }

// Column widths are not kept on a group of their own here, so each case adds one row with a cell
// per expected width and reads the widths off the cells. A column with no usable style is one inch
// wide, 65536.
TEST_F(OdtContentPartsTest, ColumnWidthsFromColumnStyles) {
  struct {
    const char *what;
    std::string columns;
    std::vector<int32_t> widths;
  } const cases[] = {
      {"three repeats of a 2in style (its first properties only)",
       "<table:table-column table:style-name=\"W2\" table:number-columns-repeated=\"3\"/>", {131072, 131072, 131072}},
      {"a first column without a style, then the last style named carried on",
       "<table:table-column/><table:table-column table:style-name=\"W2\"/><table:table-column/>",
       {65536, 131072, 131072}},
      {"columns wrapped in a group", "<table:table-columns><table:table-column table:style-name=\"W2\"/>"
                                     "<table:table-column table:style-name=\"Missing\"/></table:table-columns>",
       {131072, 65536}},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(import(kColumns, "<table:table>" + c.columns + row(cells(static_cast<int>(c.widths.size()))) +
                                   "</table:table>"),
              0)
        << c.what;
    const auto &found = of(Wordml_Group_tableCell);
    ASSERT_EQ(found.size(), c.widths.size()) << c.what;
    for (size_t i = 0; i < found.size(); i++)
      EXPECT_EQ(number(found[i], Edr_Style_PropertyType_Width), c.widths[i]) << c.what << " cell " << i;
  }
}

// Covers the three shapes of merging: across columns, down rows, and both. Covered cells to the
// right of a spanning cell vanish into its span, while covered cells below it stay as cells marked
// as continuing the merge.
TEST_F(OdtContentPartsTest, SpannedAndCoveredCells) {
  const std::string covered = "<table:covered-table-cell/>";
  // A column span of 2 with one covered cell: one cell of span 2.
  ASSERT_EQ(import("", "<table:table><table:table-column table:number-columns-repeated=\"3\"/>" +
                           row("<table:table-cell table:number-columns-spanned=\"2\"><text:p>wide</text:p>"
                               "</table:table-cell>" + covered + cells(1)) + "</table:table>"),
            0);
  // The row has three grid columns but two groups, since the covered cell is swallowed by the
  // span. The plain cell after it must still keep its own text.
  ASSERT_EQ(of(Wordml_Group_tableCell).size(), 2u);
  EXPECT_EQ(number(of(Wordml_Group_tableCell)[0], Edr_Style_PropertyType_WenaxTableColSpan), 2);
  EXPECT_EQ(text(of(Wordml_Group_tableCell)[0]), "wide");
  EXPECT_EQ(text(of(Wordml_Group_tableCell)[1]), "c0");

  // Rows spanned 3: a restart and two continuing cells below it.
  ASSERT_EQ(import("", "<table:table><table:table-column table:number-columns-repeated=\"2\"/>" +
                           row("<table:table-cell table:number-rows-spanned=\"3\"><text:p>tall</text:p>"
                               "</table:table-cell>" + cells(1)) +
                           row(covered + cells(1)) + row(covered + cells(1)) + row(cells(2)) + "</table:table>"),
            0);
  const auto &tall = of(Wordml_Group_tableCell);
  // Four rows of two cells, so the first column is at the even indexes 0, 2, 4 and 6. A span of 3
  // covers the rows at 0, 2 and 4, and the row at 6 is past it.
  ASSERT_EQ(tall.size(), 8u);
  EXPECT_EQ(merging(tall[0]), Edr_Style_PropertyValue_FirstVerticallyMergedCell);
  EXPECT_EQ(number(tall[0], Edr_Style_PropertyType_WenaxTableRowSpan), 3);
  EXPECT_EQ(merging(tall[2]), Edr_Style_PropertyValue_VerticallyMergedCell);
  EXPECT_EQ(merging(tall[4]), Edr_Style_PropertyValue_VerticallyMergedCell);
  EXPECT_NE(merging(tall[6]), Edr_Style_PropertyValue_VerticallyMergedCell) << "the merge has ended";

  // Two rows by two columns: one wide restarting cell, then a continuing cell and a plain one.
  ASSERT_EQ(import("", "<table:table><table:table-column table:number-columns-repeated=\"2\"/>" +
                           row("<table:table-cell table:number-rows-spanned=\"2\" table:number-columns-spanned=\"2\">"
                               "<text:p>big</text:p></table:table-cell>" + covered) +
                           row(covered + covered) + "</table:table>"),
            0);
  const auto &big = of(Wordml_Group_tableCell);
  // The first row yields one group, as its covered cell lies inside the column span. The second
  // row yields two: the covered cell under the start of the span continues the merge, and the one
  // beside it comes out plain.
  ASSERT_EQ(big.size(), 3u);
  EXPECT_EQ(number(big[0], Edr_Style_PropertyType_WenaxTableColSpan), 2);
  EXPECT_EQ(merging(big[0]), Edr_Style_PropertyValue_FirstVerticallyMergedCell);
  EXPECT_EQ(merging(big[1]), Edr_Style_PropertyValue_VerticallyMergedCell);
  EXPECT_NE(merging(big[2]), Edr_Style_PropertyValue_VerticallyMergedCell);
}

TEST_F(OdtContentPartsTest, NestedTableKeepsItsOwnCounters) {
  // The inner table names no column style and has a column span of its own, so if its grid or its
  // counters leaked into the outer table, the widths or merges checked below would change.
  std::string inner = "<table:table><table:table-column table:number-columns-repeated=\"2\"/>" +
                      row("<table:table-cell table:number-columns-spanned=\"2\"><text:p>in</text:p></table:table-cell>"
                          "<table:covered-table-cell/>") +
                      "</table:table>";
  ASSERT_EQ(import(kColumns, "<table:table><table:table-column table:style-name=\"W2\" "
                             "table:number-columns-repeated=\"2\"/>" +
                                 row("<table:table-cell table:number-rows-spanned=\"2\">" + inner +
                                     "</table:table-cell>" + cells(1)) +
                                 row("<table:covered-table-cell/>" + cells(1)) + "</table:table>" +
                                 "<text:p>after</text:p>"),
            0);
  // Groups are listed with a parent before its children: index 0 is the outer cell holding the
  // inner table, 1 the inner cell, 2 the rest of the outer first row, and 3 and 4 the outer second
  // row.
  const auto &found = of(Wordml_Group_tableCell);
  ASSERT_EQ(found.size(), 5u) << "outer 2 + inner 1 + outer 2";
  EXPECT_EQ(merging(found[0]), Edr_Style_PropertyValue_FirstVerticallyMergedCell);
  EXPECT_EQ(number(found[1], Edr_Style_PropertyType_WenaxTableColSpan), 2) << "the inner spanning cell";
  EXPECT_EQ(merging(found[3]), Edr_Style_PropertyValue_VerticallyMergedCell) << "the outer merge goes on";
  EXPECT_EQ(number(found[2], Edr_Style_PropertyType_Width), 131072) << "the outer grid after the inner table";
  EXPECT_NE(all().find("after"), std::string::npos);
}

TEST_F(OdtContentPartsTest, HostileTablesStayBounded) {
  // Sizes that no real table has: two billion repeated columns, a row outside any table, a row
  // span too large for 32 bits together with a negative column span and a column declared after
  // the rows, and a span of 5 in a table without columns.
  const char *bodies[] = {
      "<table:table><table:table-column table:number-columns-repeated=\"2000000000\"/>"
      "<table:table-row><table:table-cell><text:p>x</text:p></table:table-cell></table:table-row></table:table>",
      "<table:table-row><table:table-cell><text:p>x</text:p></table:table-cell></table:table-row>",
      "<table:table><table:table-row><table:covered-table-cell/><table:table-cell "
      "table:number-rows-spanned=\"99999999999\" table:number-columns-spanned=\"-4\"><text:p>x</text:p>"
      "</table:table-cell></table:table-row><table:table-column/></table:table>",
      "<table:table><table:table-row><table:table-cell table:number-columns-spanned=\"5\"><text:p>x</text:p>"
      "</table:table-cell></table:table-row><table:table-row><table:table-cell><text:p>y</text:p>"
      "</table:table-cell></table:table-row></table:table>",
  };
  // The import has to succeed and keep the cell's text. The resulting spans and widths are left
  // open, so limits may change without touching this test.
  for (const char *body : bodies) {
    EXPECT_EQ(import("", body), 0) << body;
    EXPECT_NE(all().find('x'), std::string::npos) << body;
  }
}

TEST_F(OdtContentPartsTest, ParagraphsTakeTheirListsNumbering) {
  const std::string lists =
      listStyle("L1", "<text:list-level-style-number text:level=\"1\" style:num-format=\"1\"/>"
                      "<text:list-level-style-number text:level=\"2\" style:num-format=\"a\" style:num-suffix=\")\"/>") +
      "<style:style style:name=\"Numbered\" style:family=\"paragraph\" style:list-style-name=\"L1\"/>";
  // Seven paragraphs in this order: one, inner, two, plain, kept, styled, three. The expected
  // labels below follow the same order. The last list has no style, but its paragraph's style
  // names L1, so it takes up the count of that list at 3; the styled paragraph outside a list used
  // no number in between.
  ASSERT_EQ(import(lists, "<text:list text:style-name=\"L1\"><text:list-item><text:p>one</text:p><text:list>"
                          "<text:list-item><text:p>inner</text:p></text:list-item></text:list></text:list-item>"
                          "<text:list-item><text:p>two</text:p></text:list-item></text:list><text:p>plain</text:p>"
                          "<text:list><text:list-item><text:p>kept</text:p></text:list-item></text:list>"
                          "<text:p text:style-name=\"Numbered\">styled</text:p>"
                          "<text:list><text:list-item><text:p text:style-name=\"Numbered\">three</text:p>"
                          "</text:list-item></text:list>"),
            0);
  std::vector<std::u16string> labels;
  for (Edr_Object *paragraph : of(Wordml_Group_paragraph)) {
    Edr_StyleRule *rule = nullptr;
    // A dash stands for a paragraph without a label, so that each paragraph adds one entry and the
    // positions stay in step with the texts.
    std::u16string label = u"-";
    if (Edr_Obj_getGroupInlineStyleRule(doc_, paragraph, &rule) == 0 && rule != nullptr) {
      // The label is two steps away: the paragraph's list property points to another rule, and
      // that rule's content property holds the finished text with its tab. Either step may be
      // missing, which leaves the dash.
      Edr_Style_Property *list = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_ListStyleType);
      Edr_Style_Property *content =
          list != nullptr ? Edr_StyleRule_getProperty(static_cast<Edr_StyleRule *>(list->data.pointer),
                                                      Edr_Style_PropertyType_Content)
                          : nullptr;
      // The text is copied by its stated length and before the rule is destroyed below, so the
      // label does not depend on the rule afterwards.
      if (content != nullptr) label.assign(content->data.string.text, static_cast<size_t>(content->data.string.length));
      // Only the rule handed out for the paragraph is destroyed. The inner rule was reached
      // through its property and is not released separately.
      Edr_StyleRule_destroy(rule);
    }
    labels.push_back(label);
  }
  // The list without a style of its own keeps the list id of none: its item is not numbered. A paragraph
  // whose style names the list outside any list has no level of its own.
  EXPECT_EQ(labels, (std::vector<std::u16string>{u"1.\t", u"a)\t", u"2.\t", u"-", u"-", u"-", u"3.\t"}));
}

TEST_F(OdtContentPartsTest, CorpusTableAndNotes) {
  std::string columns = std::string(QZ_CORPUS_DIR) + "/doc/lo--poi--test-data_document_57603-seven_columns.odt";
  std::string notes = std::string(QZ_CORPUS_DIR) + "/doc/lo--mammoth.js--test_test-data_footnote-hyperlink.odt";
  // Both files are needed, so the test is skipped if either cannot be read.
  if (access(columns.c_str(), R_OK) != 0 || access(notes.c_str(), R_OK) != 0) GTEST_SKIP() << "no corpus";
  // importOdtPath is called directly here, so the steps that import takes around it, dropping,
  // renewing the document and collecting, are written out by hand. The first import uses the
  // document that the fixture starts with.
  drop();
  ASSERT_EQ(importOdtPath(columns), 0);
  groups_.collect(doc_, root_);
  // Three columns of 0.8778in and four of 0.8785in, each cell as wide as its column.
  const auto &found = of(Wordml_Group_tableCell);
  ASSERT_EQ(found.size(), 7u);
  for (size_t i = 0; i < found.size(); i++)
    EXPECT_NEAR(number(found[i], Edr_Style_PropertyType_Width), i < 3 ? 57527 : 57573, 2) << i;
  drop();
  newDocument();
  ASSERT_EQ(importOdtPath(notes), 0);
  groups_.collect(doc_, root_);
  // The normal count leaves out the separators, so one note in the document gives 1.
  EXPECT_EQ(Edr_Note_normalFootnoteCount(doc_), 1);
  EXPECT_EQ(of(Wordml_Group_footnoteReference).size(), 1u);
}

// ---- Notes, annotations and changes --------------------------------------------------------------------------

std::string note(const char *noteClass, const char *id, const char *body) {
  // The stored citation is 9, a digit that no test text uses, so finding a 9 in the body would
  // show that the citation was read as text. The id and body go in unescaped.
  return std::string("<text:note text:id=\"") + id + "\" text:note-class=\"" + noteClass +
         "\"><text:note-citation>9</text:note-citation><text:note-body><text:p>" + body +
         "</text:p></text:note-body></text:note>";
}

std::u16string noteText(Edr *doc, int32_t id, bool endnote) {
  char16_t *text = nullptr;
  long err = endnote ? Edr_Note_getEndnoteContent(doc, id, &text) : Edr_Note_getFootnoteContent(doc, id, &text);
  std::u16string out = err == 0 && text != nullptr ? std::u16string(text) : u"<none>";
  Pal_Mem_free(text);
  return out;
}

TEST_F(OdtContentPartsTest, NotesWithSeparatorsAndMarks) {
  // Two footnotes with an endnote between them, so that numbering shared by the two kinds would
  // show: the second footnote would then not have id 3.
  ASSERT_EQ(import("", "<text:p>Body" + note("footnote", "ftn1", "First note") + " goes" +
                           note("endnote", "edn1", "An endnote") + note("footnote", "ftn2", "Second") +
                           " on</text:p>"),
            0);
  Edr *doc = doc_;
  EXPECT_EQ(Edr_Note_footnoteCount(doc), 4) << "two separators and two notes";
  // Of the four footnote entries two are separators, which leaves 2. They come first in the ids,
  // so the real notes are 2 and 3, and the single endnote is 2 in its own series.
  EXPECT_EQ(Edr_Note_normalFootnoteCount(doc), 2);
  EXPECT_EQ(Edr_Note_endnoteCount(doc), 3) << "the endnotes have separators of their own";
  char16_t *anchor = nullptr;
  ASSERT_EQ(Edr_Note_getFootnoteAnchorName(doc, 2, &anchor), 0) << "the first footnote has id 2";
  Pal_Mem_free(anchor);
  // Reset after the free, so that if the next call fails without writing, the old pointer is not
  // freed a second time.
  anchor = nullptr;
  EXPECT_EQ(Edr_Note_getEndnoteAnchorName(doc, 2, &anchor), 0) << "endnote counters are separate";
  Pal_Mem_free(anchor);
  EXPECT_EQ(noteText(doc, 3, false).find(u"Second"), 1u) << "a tab, then the text, after the mark";
  EXPECT_EQ(noteText(doc, 3, false)[0], u'\t');
  EXPECT_EQ(noteText(doc, 2, true).find(u"An endnote"), 1u);
  std::string out = all();
  EXPECT_NE(out.find("Body"), std::string::npos);
  EXPECT_NE(out.find(" on"), std::string::npos);
  EXPECT_EQ(out.find('9'), std::string::npos) << "the stored citation is not text: " << tree();
  EXPECT_EQ(of(Wordml_Group_footnoteReference).size(), 2u) << "each reference mark in the body";
  EXPECT_EQ(of(Wordml_Group_endnoteReference).size(), 1u);
}

TEST_F(OdtContentPartsTest, AnnotationsBecomeRecords) {
  // The first annotation spans the letter b and ends by name; the second has neither a name, an
  // author, a date nor an end. Both must become records, and the letters around them must join up
  // as if the annotations were not there.
  ASSERT_EQ(import("", "<text:p>a<office:annotation office:name=\"n\"><dc:creator>Ann</dc:creator>"
                       "<dc:date>2020-01-02T03:04:05.123456789</dc:date><text:p>Remark</text:p></office:annotation>b"
                       "<office:annotation-end office:name=\"n\"/>c<office:annotation><text:p>Open</text:p>"
                       "</office:annotation>d</text:p>"),
            0);
  EXPECT_EQ(Edr_Annotation_count(doc_), 2);
  std::string out = all();
  EXPECT_NE(out.find("abcd"), std::string::npos) << out;
  EXPECT_EQ(out.find("Remark"), std::string::npos) << "the annotation's text is not body text";
  // The author and date are the annotation's own, not part of its text.
  char *author = nullptr, *remark = nullptr;
  // Records are addressed by index from 0, in the order of the text here. Author and content are
  // allocated for the caller and freed below.
  EXPECT_EQ(Edr_Annotation_getAuthor(doc_, 0, &author), 0);
  EXPECT_STREQ(author, "Ann");
  EXPECT_EQ(Edr_Annotation_getContent(doc_, 0, &remark), 0);
  EXPECT_STREQ(remark, "Remark");
  struct tm when = {};
  EXPECT_EQ(Edr_Annotation_getTimestampStruct(doc_, 0, &when), 0);
  // The date has nine digits of fraction. They are dropped and the whole second, 5, remains.
  EXPECT_EQ(when.tm_sec, 5);
  Pal_Mem_free(author);
  Pal_Mem_free(remark);
}

// Seconds with a fraction of any of these lengths must read like whole seconds, cut and not
// rounded: 07.5 gives 7. Text that is no date leaves the pointer null.
TEST(OdtAuthorAndDate, DatesAndTheirRetry) {
  struct {
    const char *text;
    bool read;
    int second;
  } const cases[] = {
      {"2020-01-02T03:04:05", true, 5},
      {"2020-01-02T03:04:05.123456789", true, 5},
      {"2020-01-02T03:04:07.5", true, 7},
      {"yesterday", false, 0},
  };
  for (const auto &c : cases) {
    char *author = nullptr;
    void *date = nullptr;
    // The flag chooses what the text is: false for a date, true for an author. An unreadable date
    // still returns 0, so the caller learns of it only from the null pointer, and a bad date does
    // not stop an import.
    EXPECT_EQ(parseAuthorAndDate(c.text, static_cast<int32_t>(std::strlen(c.text)), false, &author, &date), 0);
    EXPECT_EQ(date != nullptr, c.read) << c.text;
    if (date != nullptr) {
      // The date is handed over as an allocated struct tm behind a void pointer, which is why it
      // is cast here and freed with Pal_Mem_free.
      EXPECT_EQ(static_cast<struct tm *>(date)->tm_sec, c.second) << c.text;
      EXPECT_EQ(static_cast<struct tm *>(date)->tm_mday, 2) << c.text;
    }
    Pal_Mem_free(date);
  }
  char *author = nullptr;
  void *date = nullptr;
  // The length bounds the text, not its terminator: 3 of the 10 characters give Ann. Text taken
  // from a parser's buffer can thus be passed without copying it first.
  EXPECT_EQ(parseAuthorAndDate("Ann Author", 3, true, &author, &date), 0);
  EXPECT_STREQ(author, "Ann");
  Pal_Mem_free(author);
}

TEST_F(OdtContentPartsTest, TrackedChangesLeaveNoDeletedText) {
  // Showing changes is not switched on here. The body refers to a deletion by a point mark and to
  // an insertion by a start and an end mark, and none of the marks may leave text behind or split
  // the words.
  ASSERT_EQ(import("", "<text:tracked-changes><text:changed-region text:id=\"c1\"><text:deletion><office:change-info>"
                       "<dc:creator>Ann</dc:creator><dc:date>2020-01-02T03:04:05</dc:date></office:change-info>"
                       "<text:p>Deleted words</text:p></text:deletion></text:changed-region>"
                       "<text:changed-region text:id=\"c2\"><text:insertion><office:change-info><dc:creator>Bob"
                       "</dc:creator></office:change-info></text:insertion></text:changed-region></text:tracked-changes>"
                       "<text:p>Kept<text:change text:change-id=\"c1\"/> <text:change-start text:change-id=\"c2\"/>new"
                       "<text:change-end text:change-id=\"c2\"/></text:p>"),
            0);
  std::string out = all();
  EXPECT_EQ(out.find("Deleted"), std::string::npos) << out;
  EXPECT_EQ(out.find("Ann"), std::string::npos) << out;
  // The space between the deletion's mark and the insertion's start belongs to the paragraph and
  // must survive, as must the inserted word.
  EXPECT_NE(out.find("Kept new"), std::string::npos) << out;
}

// ---- Tracked changes shown ----------------------------------------------------------------------------------

// The change descriptions of the cases below: an insertion by Ann, a deletion by Bob holding a paragraph
// with a span and bare text, and a format change by Cy.
const std::string kChanges =
    "<text:tracked-changes>"
    "<text:changed-region text:id=\"i1\"><text:insertion><office:change-info><dc:creator>Ann</dc:creator>"
    "<dc:date>2020-01-02T03:04:05.25</dc:date></office:change-info></text:insertion></text:changed-region>"
    "<text:changed-region xml:id=\"d1\"><text:deletion><office:change-info><dc:creator>Bob</dc:creator>"
    "</office:change-info><text:p><text:span>gone</text:span> bare</text:p></text:deletion></text:changed-region>"
    "<text:changed-region text:id=\"f1\"><text:format-change><office:change-info><dc:creator>Cy</dc:creator>"
    "</office:change-info></text:format-change></text:changed-region>"
    "</text:tracked-changes>";

class OdtTrackedChangesTest : public OdtContentPartsTest {
 protected:
  // The switch is set on the context before the import because it decides what the import builds;
  // setting it afterwards would not alter a finished document.
  long importShown(const std::string &body, bool shown) {
    TrackChanges_enableFeature(ctx_, shown ? 1 : 0);
    return import("", body);
  }
  std::string author(Edr_Object *group) {
    char *name = TrackChanges_getAuthorName(ctx_, wordml_test::inlineNumber(doc_, group, Edr_Style_PropertyType_WenaxAuthorId));
    std::string out = name != nullptr ? name : "<none>";
    Pal_Mem_free(name);
    return out;
  }
  int32_t changeId(Edr_Object *group) { return wordml_test::inlineNumber(doc_, group, Edr_Style_PropertyType_WenaxChangeId); }
  // Asking for the parent hands out a handle that must be released, unlike the collected groups,
  // which are let go together by drop. Without a parent the result is 0.
  uint32_t parentType(Edr_Object *object) {
    Edr_Object *parent = nullptr;
    uint32_t type = 0;
    if (Edr_Obj_getParent(doc_, object, &parent) == 0 && parent != nullptr) {
      Edr_Obj_getGroupType(doc_, parent, &type);
      Edr_Obj_releaseHandle(doc_, parent);
    }
    return type;
  }
  // The texts of the groups of a type, each with its author.
  std::vector<std::string> groupsOf(uint32_t type) {
    // Text and author are joined as in new/Ann, so that one comparison of lists checks the number
    // of groups, their order, their contents and who made them.
    std::vector<std::string> out;
    for (Edr_Object *g : of(type)) out.push_back(text(g) + "/" + author(g));
    return out;
  }
};

using Texts = std::vector<std::string>;

TEST_F(OdtTrackedChangesTest, SpansInAChangeAreWrappedInIt) {
  // A start mark does not wrap anything by itself. It puts a change in force, and each outermost
  // span or link that opens until the end mark gets a change group around it. Text outside spans
  // is left plain, which is why the deletion shows as gone without its bare text. That deletion
  // appears in each case because kChanges holds its paragraph.
  const struct {
    const char *what;
    std::string body;
    Texts insertions, deletions, formatChanges;
  } cases[] = {
      {"a span between the marks of an insertion; text outside spans and spans after the end stay plain",
       "<text:p>Kept <text:change-start text:change-id=\"i1\"/><text:span>new</text:span> plain"
       "<text:change-end text:change-id=\"i1\"/> after <text:span>outside</text:span></text:p>",
       {"new/Ann"}, {"gone/Bob"}, {}},
      {"an insertion over two paragraphs wraps a span of each",
       "<text:p><text:change-start text:change-id=\"i1\"/><text:span>one</text:span></text:p>"
       "<text:p><text:span>two</text:span><text:change-end text:change-id=\"i1\"/><text:span>three</text:span></text:p>",
       {"one/Ann", "two/Ann"}, {"gone/Bob"}, {}},
      {"a span nested in a span or a link opens no change of its own; the link's is one",
       "<text:p><text:change-start text:change-id=\"i1\"/><text:span>a<text:span>b</text:span>c</text:span>"
       "<text:a xlink:href=\"http://x/\"><text:span>link</text:span></text:a>"
       "<text:change-end text:change-id=\"i1\"/></text:p>",
       {"abc/Ann", "link/Ann"}, {"gone/Bob"}, {}},
      {"a change that ends inside its span still closes with the span",
       "<text:p><text:change-start text:change-id=\"i1\"/><text:span>x<text:change-end text:change-id=\"i1\"/>y"
       "</text:span><text:span>z</text:span></text:p>",
       {"xy/Ann"}, {"gone/Bob"}, {}},
      {"a format change gives the run a change group",
       "<text:p>a<text:change-start text:change-id=\"f1\"/><text:span>styled</text:span>"
       "<text:change-end text:change-id=\"f1\"/>b</text:p>",
       {}, {"gone/Bob"}, {"styled/Cy"}},
      {"a change id that names no change leaves no change in force",
       "<text:p><text:change-start text:change-id=\"nothing\"/><text:span>x</text:span>"
       "<text:change-end text:change-id=\"nothing\"/></text:p>",
       {}, {"gone/Bob"}, {}},
  };
  // All three kinds are compared in each case, so a change that lands in a group of the wrong kind
  // fails twice, once as missing and once as extra.
  for (const auto &c : cases) {
    ASSERT_EQ(importShown(kChanges + c.body, true), 0) << c.what;
    EXPECT_EQ(groupsOf(Wordml_Group_ins), c.insertions) << c.what << ": " << tree();
    EXPECT_EQ(groupsOf(Wordml_Group_del), c.deletions) << c.what << ": " << tree();
    EXPECT_EQ(groupsOf(Wordml_Group_runPrChange), c.formatChanges) << c.what << ": " << tree();
    // The change group of a format change must stand directly in the paragraph.
    for (Edr_Object *g : of(Wordml_Group_runPrChange)) EXPECT_EQ(parentType(g), Wordml_Group_paragraph) << c.what;
  }
}

TEST_F(OdtTrackedChangesTest, ChangesAreNumberedAndPlacedInTheirParagraph) {
  // One insertion covers a span and a link. Each of them is wrapped on its own, so the single
  // change yields two groups with two numbers.
  ASSERT_EQ(importShown(kChanges + "<text:p><text:change-start text:change-id=\"i1\"/><text:span>one</text:span>"
                                   "<text:a xlink:href=\"http://x/\">link</text:a>"
                                   "<text:change-end text:change-id=\"i1\"/></text:p>",
                        true),
            0);
  // The deletion's paragraph is read where the descriptions stand, before the body's text.
  std::string out = all();
  EXPECT_NE(out.find("gone bare"), std::string::npos) << out;
  EXPECT_LT(out.find("gone"), out.find("one")) << out;
  std::vector<int32_t> ids;
  // Deletions are listed before insertions because the deletion's paragraph comes first in the
  // document. That gives 1 for gone, 2 for the span and 3 for the link.
  for (uint32_t type : {Wordml_Group_del, Wordml_Group_ins})
    for (Edr_Object *g : of(type)) ids.push_back(changeId(g));
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3})) << "shown changes are numbered from 1 in the document's order";
  for (Edr_Object *g : of(Wordml_Group_ins)) EXPECT_EQ(parentType(g), Wordml_Group_paragraph);
  ASSERT_EQ(of(Wordml_Group_hyperlink).size(), 1u);
  // The change group goes around the link, not inside it.
  EXPECT_EQ(parentType(of(Wordml_Group_hyperlink)[0]), Wordml_Group_ins) << tree();
}

// The same text is imported with and without marks and descriptions, both with changes not shown,
// and the two trees are compared as a whole. Any leftover group, empty paragraph or split run
// would make them differ.
TEST_F(OdtTrackedChangesTest, NotShownTheModelIsThatOfTheTextWithoutMarks) {
  const std::string marked = "<text:p>Kept <text:change-start text:change-id=\"i1\"/><text:span>new</text:span>"
                             "<text:change-end text:change-id=\"i1\"/><text:change text:change-id=\"d1\"/>"
                             "<text:change-start text:change-id=\"f1\"/><text:span>styled</text:span>"
                             "<text:change-end text:change-id=\"f1\"/></text:p>";
  const std::string plain = "<text:p>Kept <text:span>new</text:span><text:span>styled</text:span></text:p>";
  ASSERT_EQ(importShown(plain, false), 0);
  // The plain tree is copied out now, since the next import replaces the document it describes.
  std::string expected = tree();
  ASSERT_EQ(importShown(kChanges + marked, false), 0);
  EXPECT_EQ(tree(), expected);
  for (uint32_t type : {Wordml_Group_ins, Wordml_Group_del, Wordml_Group_runPrChange})
    EXPECT_TRUE(of(type).empty()) << type;
  EXPECT_EQ(all().find("gone"), std::string::npos);
}

TEST_F(OdtTrackedChangesTest, ASpanOutsideAnyParagraphMakesNoChange) {
  // The change starts and ends outside any paragraph, and its first span has no paragraph to hold
  // a change group. That span is passed over, yet the change stays in force and wraps the span in
  // the paragraph that follows.
  ASSERT_EQ(importShown(kChanges + "<text:change-start text:change-id=\"i1\"/><text:span>loose</text:span>"
                                   "<text:p><text:span>in</text:span></text:p><text:change-end text:change-id=\"i1\"/>",
                        true),
            0);
  EXPECT_EQ(groupsOf(Wordml_Group_ins), Texts{"in/Ann"}) << tree();
}

// Memory that runs out at any allocation of an import with changes shown is survived, with the sanitizer
// build watching what is touched afterwards: among them the growth of the change list, which moves it.
TEST_F(OdtTrackedChangesTest, RunningOutOfMemoryAnywhereIsSurvived) {
  // Eleven regions, c0 to c10, make the change list grow while it is being filled. The body then
  // uses c10, the last one, so a change is looked up after the growth.
  std::string regions;
  for (int i = 0; i < 11; i++)
    regions += "<text:changed-region text:id=\"c" + std::to_string(i) + "\"><text:insertion><office:change-info>"
               "<dc:creator>Ann</dc:creator></office:change-info></text:insertion></text:changed-region>";
  // The file is written once, before any fault is armed, so that only allocations of the import
  // itself are made to fail.
  qz_test::UrlPtr url(urlOf(saveNumbered(
      odt(content("", "<text:tracked-changes>" + regions + "</text:tracked-changes><text:p>" +
                          "<text:change-start text:change-id=\"c10\"/><text:span>x</text:span></text:p>")),
      "oom", ".odt")));
  TrackChanges_enableFeature(ctx_, 1);
  uint64_t reached = 0;
  // Each round fails a later allocation than the one before, on a new document so that nothing
  // from a broken import carries over. The document is made before the fault is armed and
  // therefore does not count. The upper limit only keeps the loop finite.
  for (uint64_t n = 1; n < 100000; n++) {
    drop();
    newDocument();
    Pal_MemFault_arm(n);
    long err = importOdtUrl(url.get());
    reached = Pal_MemFault_disarm();
    // Disarming returns how many allocations were made. Fewer than n means that the fault never
    // struck, so this was a complete import: it must succeed, and the search is over. Rounds with
    // a fault do not check err, as the import may report the failure or get by without that
    // memory.
    if (reached < n) {
      EXPECT_EQ(err, 0) << "no allocation failed";
      break;
    }
  }
  // Shows that the loop did real work: an import with eleven regions must allocate more than
  // eleven times, so a run that stopped at once would fail here.
  EXPECT_GT(reached, 11u);
}

}  // namespace
