// Spreadsheet documents: the dictionary and base style sheet, worksheet rules and sections, headers and
// footers with their codes, and the editability of objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compacttable/compacttable.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/sections.h"
#include "edr/stylesheet.h"
#include "pal/memfault.h"
#include "ssheet/errors.h"
#include "ssheet/worksheet.h"
#include "ssheet_fixture.h"

namespace {

using sstest::contents;
using sstest::properties;
using Props = std::vector<std::string>;

// Builds spreadsheet sections, headers and footers in a fresh document and compares what the model
// then holds, written out as text by contents() and properties(). The fixture makes the document,
// installs the grid operations and adds the base style sheet, which all the tests then share
// through sheet_. Lengths are in 1/65536 inch, so an expected L32768 is half an inch. Rules for
// headers and footers go into sheet_ behind the two it starts with, which is why some tests read
// from the third rule on.
constexpr int32_t kInch = 65536;

// Grids here are bare records; the document frees them through the model's table of grid operations.
void destroyGrid(CompactTable *table) { Pal_Mem_free(table); }
// Static, because its address is what gets installed. Only destroy is filled in and the other
// operations stay zero, so these tests hand grids over and have them freed but ask nothing else of
// them.
const Edr_CompactTableServices kGrids = [] {
  Edr_CompactTableServices t = {};
  t.destroy = destroyGrid;
  return t;
}();

// Every test gets its own document and sheet_. The helpers turn groups into strings and release
// each handle they take, so a test releases only the handles it asked for itself.
class Worksheet : public sstest::Document {
 protected:
  // The document must exist before the style sheet can be made in it. A fatal failure here skips
  // the test body, so the tests use sheet_ without checking it again.
  void SetUp() override {
    Document::SetUp();
    Edr_Services_installCompactTable(&kGrids);
    ASSERT_EQ(SSheet_Edr_createBasicStyleSheet(ctx_, doc_, &sheet_), 0);
    ASSERT_NE(sheet_, nullptr);
  }
  // The document goes first, while the grid operations are still installed, because it frees the
  // grids it holds through destroy. Removing the table before that would leave those grids with no
  // way to be freed.
  void TearDown() override {
    Document::TearDown();
    Edr_Services_installCompactTable(nullptr);
  }

  // Zeroed, and taken from the allocator that destroyGrid gives back to. The caller owns the grid
  // until SSheet_addWorksheet takes it and sets the caller's pointer to null.
  static CompactTable *grid() { return static_cast<CompactTable *>(Pal_Mem_calloc(1, sizeof(CompactTable))); }

  // The style names of a group, as the model writes them.
  std::string styleOf(Edr_Object *group) {
    // The model hands over an allocated string that is copied and then freed here. A group that
    // yields no string reads as empty.
    char16_t *text = nullptr;
    EXPECT_EQ(Edr_Obj_getGroupStyleString(doc_, group, &text), 0);
    std::string s = text != nullptr ? qz_test::utf8(text) : "";
    Pal_Mem_free(text);
    return s;
  }
  // The contents of the sheet's header (kind 0) or footer (kind 1) master page group.
  std::string masterPage(int32_t sheet, int32_t kind, std::string *style = nullptr) {
    // The group comes back as a handle, released only after both its contents and its style have
    // been read.
    Edr_Object *group = nullptr;
    EXPECT_EQ(Edr_getMasterPageGroup(doc_, static_cast<uint32_t>(sheet), kind, &group), 0);
    std::string s = contents(doc_, group);
    if (style != nullptr) *style = styleOf(group);
    Edr_Obj_releaseHandle(doc_, group);
    return s;
  }
  // The header of a sheet of its own with the text: its three cells, as "left|centre|right".
  std::string header(const char16_t *text, int32_t sheet = 3, const char16_t *name = u"Costs") {
    Edr_Object *group = nullptr;
    EXPECT_EQ(Edr_getMasterPageGroup(doc_, static_cast<uint32_t>(sheet), 0, &group), 0);
    // Zeroed for each call, so that nothing recorded for one sheet carries over to the next.
    SSheet_SheetState state = {};
    EXPECT_EQ(SSheet_Edr_createSheetHeaderOrFooter(doc_, group, sheet_, name, sheet, text, 6 * kInch, kInch / 2,
                                                   kInch / 3, &state),
              0);
    // The table's row, then its cells.
    Edr_Object *table = nullptr;
    Edr_Object *row = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, group, &table), 0);
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, table, &row), 0);
    std::string out;
    Edr_Object *cell = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, row, &cell), 0);
    // The next cell is looked up from the current one, so the current handle is released only
    // afterwards. next starts as null, which ends the walk after the last cell. Bars go between
    // cells only: text in the centre alone gives "|plain|".
    while (cell != nullptr) {
      out += contents(doc_, cell);
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, cell, &next);
      Edr_Obj_releaseHandle(doc_, cell);
      cell = next;
      if (cell != nullptr) out += "|";
    }
    for (Edr_Object *o : {row, table, group}) Edr_Obj_releaseHandle(doc_, o);
    return out;
  }

  Edr_StyleSheet *sheet_ = nullptr;
};

// The names are in alphabetical order and atom n belongs to names[n - 1], so "block" must be 1 and
// "tablerow" 9. The fixed atoms in ssheet_atom are usable only while the dictionary gives these
// numbers.
TEST_F(Worksheet, TheBaseStyleSheetAndDictionary) {
  const char *names[] = {"block",           "document",      "footersection",  "headersection", "table",
                         "tablecellcenter", "tablecellleft", "tablecellright", "tablerow"};
  for (uint32_t atom = 1; atom <= 9; atom++) {
    uint32_t found = 0;
    ASSERT_EQ(Edr_Dict_addCharString(doc_, names[atom - 1], &found), 0);
    EXPECT_EQ(found, atom) << names[atom - 1];
  }
  EXPECT_EQ(sheet_->origin, Edr_StyleSheet_Origin_Author);
  const Edr_StyleRule *first = sheet_->firstRule;
  ASSERT_NE(first, nullptr);
  // Exactly two rules, the document's and then the block's. Other tests step over them with
  // firstRule->next->next, so a third base rule would shift what they read.
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->next->next, nullptr);
  EXPECT_EQ(first->selectors->atom, ssheet_atom::kDocument);
  EXPECT_EQ(first->next->selectors->atom, ssheet_atom::kBlock);
  EXPECT_EQ(properties(first), (Props{"Display=Block"}));
  EXPECT_EQ(properties(first->next), (Props{"Display=Block"}));
  Edr_StyleSheet *none = nullptr;
  EXPECT_EQ(SSheet_Edr_createBasicStyleSheet(ctx_, nullptr, &none), ssheet_err::kMissingArgument);
}

TEST_F(Worksheet, TheRuleOfAWorksheetSection) {
  sstest::Rule shown;
  // The four margins differ so that a swapped pair would show: they arrive as top, left, bottom,
  // right. The first size becomes the width, 12 × 65536 = 786432, while the 13 inches after it
  // give no property.
  ASSERT_EQ(SSheet_Edr_addWorksheetRule(shown.get(), 4, 7000, 8000, 9000, 10000, 12 * kInch, 13 * kInch, 1, 0), 0);
  EXPECT_EQ(properties(shown.get()),
            (Props{"BackgroundColor=#FFFFFFFF", "Display=Block", "WenaxMasterPageFirst=N4", "MarginTop=L7000",
                   "MarginLeft=L8000", "MarginBottom=L9000", "MarginRight=L10000", "Width=L786432"}));
  sstest::Rule hidden;
  // With the last two flags the other way round the section is Display=None and has no Width,
  // although the same 12 inches are passed. The master page and the margins are still written.
  ASSERT_EQ(SSheet_Edr_addWorksheetRule(hidden.get(), 2, 1, 2, 3, 4, 12 * kInch, 13 * kInch, 0, 1), 0);
  EXPECT_EQ(properties(hidden.get()), (Props{"BackgroundColor=#FFFFFFFF", "Display=None", "WenaxMasterPageFirst=N2",
                                             "MarginTop=L1", "MarginLeft=L2", "MarginBottom=L3", "MarginRight=L4"}));
  EXPECT_EQ(SSheet_Edr_addWorksheetRule(nullptr, 1, 0, 0, 0, 0, 0, 0, 0, 0), ssheet_err::kMissingArgument);
}

// Follows one sheet through SSheet_addWorksheet: the grid lands in the section itself, while
// header and footer go to the master page groups of sheet 3 and are read back from there.
TEST_F(Worksheet, ASectionHoldsTheGridWithItsHeaderAndFooter) {
  uint32_t style = 0;
  ASSERT_EQ(Edr_Dict_addCharString(doc_, "rule1", &style), 0);
  CompactTable *table = grid();
  Edr_Object *section = nullptr;
  ASSERT_EQ(SSheet_addWorksheet(doc_, root_, sheet_, style, u"Costs", 3, 6 * kInch + 2, u"&LPage &P of &N&RSheet &A",
                                kInch / 2, u"&CFooter", kInch / 4, &section, &table),
            0);
  EXPECT_EQ(table, nullptr) << "the document holds the grid";
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(styleOf(section), "rule1");
  // The grid is the section's only content; a header or footer placed here by mistake would show
  // beside it.
  EXPECT_EQ(contents(doc_, section), "<object>");
  Edr_Object *tableObject = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, section, &tableObject), 0);
  EXPECT_TRUE(Edr_Obj_isCompactTable(doc_, tableObject));
  Edr_Obj_releaseHandle(doc_, tableObject);
  Edr_Obj_releaseHandle(doc_, section);

  std::string headerStyle;
  std::string footerStyle;
  // The brackets nest as table, row and cell. &P became the sheet number 3, &A the name Costs, and
  // &N left nothing. The unused centre cell is still made, as are the footer's empty outer ones.
  EXPECT_EQ(masterPage(3, 0, &headerStyle), "(((Page 3 of )()(Sheet Costs)))");
  EXPECT_EQ(masterPage(3, 1, &footerStyle), "((()(Footer)()))");
  EXPECT_EQ(headerStyle, "headersection3");
  EXPECT_EQ(footerStyle, "footersection3");

  // The seven rules of the sheet follow the base sheet's two, made once for its header and footer.
  Props rules;
  for (const Edr_StyleRule *r = sheet_->firstRule->next->next; r != nullptr; r = r->next) {
    char16_t *name = nullptr;
    ASSERT_EQ(Edr_Dict_getString(doc_, r->selectors->atom, &name), 0);
    std::string line = qz_test::utf8(name) + ":";
    Pal_Mem_free(name);
    for (const std::string &p : properties(r)) line += " " + p;
    rules.push_back(line);
  }
  // The width of 6 inches + 2 is 393218, and a third of it is cut to 131072 for each cell. The
  // header's distance becomes a top margin and the footer's a bottom margin. The table, row and
  // cell rules appear once although both tables use them.
  EXPECT_EQ(rules, (Props{
                       "footersection3: Display=Block MarginBottom=L16384",
                       "headersection3: Display=Block MarginTop=L32768",
                       "table3: Display=Table Width=L393218",
                       "tablerow3: Display=TableRow",
                       "tablecellleft3: Display=TableCell Width=L131072 TextAlign=Left VerticalAlign=Top",
                       "tablecellcenter3: Display=TableCell Width=L131072 TextAlign=Center VerticalAlign=Top",
                       "tablecellright3: Display=TableCell Width=L131072 TextAlign=Right VerticalAlign=Top",
                   }));
}

// A null text and an empty one both count as no header or footer. The section handle is optional,
// so null is passed for it.
TEST_F(Worksheet, ASectionWithoutHeaderOrFooterMakesNoRules) {
  CompactTable *table = grid();
  ASSERT_EQ(SSheet_addWorksheet(doc_, root_, sheet_, 0, u"S", 1, kInch, nullptr, 0, u"", 0, nullptr, &table), 0);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(sheet_->firstRule->next->next, nullptr);
  table = grid();
  // Without a parent the call fails before it takes the grid, so the pointer is left as it was and
  // the test frees the grid itself.
  EXPECT_EQ(SSheet_addWorksheet(doc_, nullptr, sheet_, 0, u"S", 1, kInch, nullptr, 0, nullptr, 0, nullptr, &table),
            ssheet_err::kMissingArgument);
  EXPECT_NE(table, nullptr) << "a grid not taken stays the caller's";
  destroyGrid(table);
  EXPECT_EQ(SSheet_addWorksheet(doc_, root_, sheet_, 0, u"S", 1, kInch, nullptr, 0, nullptr, 0, nullptr, nullptr),
            ssheet_err::kMissingArgument);
}

TEST_F(Worksheet, HeaderAndFooterCodes) {
  struct Case {
    const char16_t *text;
    const char *cells;  // left|centre|right
  };
  const Case cases[] = {
      {u"&LPage &P of &N&RSheet &A", "Page 3 of ||Sheet Costs"},
      {u"plain", "|plain|"},
      {u"left&Lx&Cy&Rz&Lw", "xw|lefty|z"},
      {u"a&&b", "|a&b|"},
      {u"&Bbold&B", "|{FontWeight=Bold}bold{FontWeight=Normal}|"},
      {u"&Iit&I", "|{FontStyle=Italic}it{FontStyle=Normal}|"},
      {u"&Uu&Ee&U", "|{WenaxUnderlineType=Underline}u{WenaxUnderlineType=Double}e{WenaxUnderlineType=None}|"},
      {u"&Ss", "|{TextDecoration=LineThrough}s|"},
      {u"&Xup&X after", "|({VerticalAlign=Super}up)({VerticalAlign=None} after)|"},
      {u"&Ydown&Bx", "|({VerticalAlign=Sub}down){FontWeight=Bold}x|"},
      {u"&12big", "|{FontSize=L10922}big|"},
      {u"&99999huge", "|{FontSize=L29825251}huge|"},
      {u"&\"Arial,Bold Italic\"x", "|{FontFamily=Arial}{FontWeight=Bold}{FontStyle=Italic}x|"},
      {u"&\"Courier New,Regular\"x", "|{FontFamily=Courier New}{FontWeight=Normal}{FontStyle=Normal}x|"},
      {u"&\"Arial\"x", "|{FontWeight=Normal}{FontStyle=Normal}x|"},
      {u"&\"Times,Bold", "|{FontFamily=Times}{FontWeight=Bold}{FontStyle=Normal}|"},
      {u"&D&T&F&N", "||"},
      {u"&Zx", "|Zx|"},
      {u"tail&", "|tail|"},
      {u"", "||"},
  };
  // Each on a sheet of its own, sheet 3 first.
  int32_t sheet = 3;
  for (const Case &c : cases) EXPECT_EQ(header(c.text, sheet++), c.cells) << qz_test::utf8(c.text);
  // An offset takes at most two digits.
  EXPECT_EQ(header(u"&P+2 &P-1 &P+123 &P-", 50), "|52 49 623 50-|");
  EXPECT_EQ(header(u"&P", 100), "|100|") << "page numbers are not cut";
  EXPECT_EQ(header(u"[&A]", 200, nullptr), "|[]|");
}

TEST_F(Worksheet, AFailedHeaderKeepsNoHandleOrRule) {
  Edr_Object *group = nullptr;
  ASSERT_EQ(Edr_getMasterPageGroup(doc_, 5, 0, &group), 0);
  // Each round lets the n-th allocation fail, so every allocation of the call fails once. When the
  // call asked for fewer than n, the fault never struck: that round must succeed, and it ends the
  // loop. The text mixes positions, a toggle, superscript, a size and a font to reach many
  // allocations.
  for (uint64_t n = 1;; n++) {
    SSheet_SheetState state = {};
    Pal_MemFault_arm(n);
    long err = SSheet_Edr_createSheetHeaderOrFooter(doc_, group, sheet_, u"S", 5, u"&LA&CB&RC&B&X&12&\"F,Bold\"D",
                                                    kInch, 0, 0, &state);
    uint64_t asked = Pal_MemFault_disarm();
    if (asked < n) {
      EXPECT_EQ(err, 0);
      break;
    }
    EXPECT_NE(err, 0) << n;
  }
  Edr_Obj_releaseHandle(doc_, group);
  // The sanitizer build's leak check and the document's tear-down see every handle and rule given back.
  SSheet_SheetState state = {};
  EXPECT_EQ(SSheet_Edr_createSheetHeaderOrFooter(doc_, nullptr, sheet_, u"S", 5, u"x", kInch, 0, 0, &state),
            ssheet_err::kMissingArgument);
}

// Being under a block group counts at any depth: text sits in inner, which has no style of its
// own, and is still not editable because of block above it.
TEST_F(Worksheet, ObjectsUnderABlockGroupAreNotEditable) {
  Edr_Object *block = nullptr;
  Edr_Object *inner = nullptr;
  Edr_Object *plain = nullptr;
  Edr_Object *text = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, ssheet_atom::kBlock, &block), 0);
  ASSERT_EQ(Edr_Primitive_group(doc_, block, Edr_InsertPosition_LastChild, 0, &inner), 0);
  ASSERT_EQ(Edr_Primitive_text(doc_, inner, Edr_InsertPosition_LastChild, &text, u"x", 1), 0);
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &plain), 0);
  struct Case {
    Edr_Object *object;
    uint32_t editable;
  };
  const Case cases[] = {{block, 0}, {inner, 0}, {text, 0}, {plain, 1}, {root_, 1}};
  for (const Case &c : cases) {
    // 7 is neither answer, so a call that returned 0 without writing its result would be noticed.
    uint32_t editable = 7;
    EXPECT_EQ(SSheet_Edr_isObjEditable(doc_, c.object, &editable, nullptr), 0);
    EXPECT_EQ(editable, c.editable);
  }
  uint32_t editable = 7;
  EXPECT_EQ(SSheet_Edr_isObjEditable(doc_, nullptr, &editable, nullptr), ssheet_err::kMissingArgument);
  for (Edr_Object *o : {block, inner, plain, text}) Edr_Obj_releaseHandle(doc_, o);
}

}  // namespace
