// The word edit context after an import: the installed callbacks, indentation levels through a stand-in
// selection, the editability walk with the format's tests, the list facade without a handler, the list
// records and the tree searches.
#include "wordml_fixture.h"

#include "wordml/saveback.h"
#include "wordml/word_edit.h"
#include "wordml/word_editlist.h"
#include "wordml/wordml_edit.h"

#include "edr/editcallbacks.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "edr/save.h"
#include "edr/stylerule.h"
#include "edr/text.h"

#include <functional>

namespace {

using wordml_test::kWordNs;
using wordml_test::WordmlTest;

// The stand-in selection: one object, claimed for each caller.
Edr_Object *g_selected = nullptr;
// Counts the non-null lists given out by selGet and not yet handed back to selDestroy; TearDown
// expects it to be 0 after each test.
int g_selectionCopies = 0;
// Nothing is allocated: the list is the address of g_selected under another type, and the
// functions here do not read through it. Without a selection the answer is a null list and a
// return of 0, so that is not an error.
long selGet(Edr *, Edr_Sel_Node **list) {
  *list = g_selected != nullptr ? reinterpret_cast<Edr_Sel_Node *>(&g_selected) : nullptr;
  g_selectionCopies += *list != nullptr;
  return 0;
}
void selDestroy(Edr *, Edr_Sel_Node *list) { g_selectionCopies -= list != nullptr; }
// Looks at g_selected and not at the list. Each call claims a handle of its own, which the caller
// has to release.
long selFirstHandle(Edr *document, Edr_Sel_Node *, Edr_Object **object) {
  *object = nullptr;
  return g_selected != nullptr ? Edr_Obj_claimHandle(document, g_selected, object) : 0;
}
// The model keeps the table's address.
const Edr_EditServices kSelectionServices = [] {
  Edr_EditServices services{};
  services.selGet = selGet;
  services.selDestroy = selDestroy;
  services.selFirstHandle = selFirstHandle;
  return services;
}();
void installSelection() { Edr_Services_installEdit(&kSelectionServices); }

// Handles that go through keep() are released by TearDown even when a failed ASSERT ends the test
// early, so tests do not release them themselves. g_selected only borrows such a handle.
class WordEdit : public WordmlTest {
 protected:
  void TearDown() override {
    Word_Edit_installServices(nullptr);
    Edr_Services_installEdit(nullptr);
    EXPECT_EQ(g_selectionCopies, 0) << "every selection copy is released";
    g_selected = nullptr;
    for (Edr_Object *o : owned_) Edr_Obj_releaseHandle(doc_, o);
    owned_.clear();
    WordmlTest::TearDown();
  }
  // Imports a body of the given paragraphs on a letter page with one-inch side margins.
  void importBody(const std::string &paragraphs) {
    // The page leaves 12240 - 2 * 1440 = 9360 twips, which is 6.5 inches, for text. The highest
    // indentation level of an imported paragraph is counted from this width.
    const std::string sectPr =
        "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
        "w:bottom=\"1440\" w:left=\"1440\"/></w:sectPr>";
    // A failed ASSERT returns only from this helper, so the test itself goes on and may meet a
    // document without the objects it looks for.
    ASSERT_EQ(importBytes(wordml_test::docx(std::string("<w:document ") + kWordNs + "><w:body>" + paragraphs +
                                            sectPr + "</w:body></w:document>")),
              0);
  }
  // Takes over one claimed handle and passes the pointer through. An object claimed twice is kept
  // twice, which balances because each entry is released once. Null is let through without being
  // stored.
  Edr_Object *keep(Edr_Object *o) {
    if (o != nullptr) owned_.push_back(o);
    return o;
  }
  // The n-th object of the given group type in document order.
  Edr_Object *find(uint32_t type, int n = 0) {
    // The walk goes depth first, parents before children, and counts n down at each match. With n
    // = 1 the first match sees 1, is entered like other objects and leaves n at 0; the second is
    // claimed. root_ itself is not compared. Without an n-th match the result is null.
    Edr_Object *found = nullptr;
    std::function<void(Edr_Object *)> walk = [&](Edr_Object *o) {
      Edr_Object *child = nullptr;
      Edr_Obj_getFirstChild(doc_, o, &child);
      while (child != nullptr && found == nullptr) {
        uint32_t t = 0;
        // The order of the tests matters: n-- comes last, so only objects of the wanted type use
        // up the count.
        if (Edr_Obj_isGroup(doc_, child) && Edr_Obj_getGroupType(doc_, child, &t) == 0 && t == type && n-- == 0) {
          Edr_Obj_claimHandle(doc_, child, &found);
        } else {
          walk(child);
        }
        Edr_Object *next = nullptr;
        Edr_Obj_getNextSibling(doc_, child, &next);
        Edr_Obj_releaseHandle(doc_, child);
        child = next;
      }
      // Once something is found, here or deeper down, the loop has already stepped to the next
      // sibling, whose handle would otherwise stay claimed.
      if (child != nullptr) Edr_Obj_releaseHandle(doc_, child);
    };
    walk(root_);
    return keep(found);
  }
  std::vector<Edr_Object *> owned_;
};

TEST_F(WordEdit, AnImportMakesTheDocumentEditableWithTheFormatsTable) {
  importBody("<w:p><w:r><w:t>x</w:t></w:r></w:p>");
  Edr_DocumentEditCallbacks t{};
  ASSERT_EQ(Edr_getDocumentEditCallback(doc_, &t), 0);
  EXPECT_EQ(t.editable, 1u);
  EXPECT_NE(t.setStyle, nullptr);
  EXPECT_NE(t.getIndentLevel, nullptr);
  EXPECT_NE(t.isObjEditable, nullptr);
  // An entry the format does not provide is null, and asking for it through the model gives
  // kNoEditOperation, as the setHyperlink call below shows.
  EXPECT_EQ(t.setHyperlink, nullptr);
  EXPECT_EQ(t.insertTableColumn, nullptr);
  EXPECT_EQ(t.addInk, nullptr);
  uint32_t unit = 0;
  EXPECT_EQ(Edr_Document_Edit_getSelectionDefaultUnit(doc_, &unit), 0);
  EXPECT_EQ(unit, edr_edit::kUnitWord);
  EXPECT_EQ(Edr_Document_Edit_setHyperlink(doc_, u"x"), edr_edit::kNoEditOperation);
  // The save-as callback comes from the package writer, which the engine's start-up installs.
  EXPECT_EQ(Edr_isSavable(doc_), 0);

  Word_Edit *context = Wordml_Edit_getContext(doc_);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->document, doc_);
  EXPECT_EQ(context->updatePrivData, Opaque_Edr_update);
  EXPECT_EQ(context->removePrivData, Opaque_Edr_remove);
  EXPECT_EQ(context->isList, nullptr) << "the list handler lands later";

  Edr_Object *p = find(Wordml_Group_paragraph);
  ASSERT_NE(p, nullptr);
  Edr_ListProperty look{};
  // With isList null the list calls answer 9, although p is a proper paragraph.
  EXPECT_EQ(Edr_Document_Edit_getListProperty(doc_, p, &look), 9);
  EXPECT_EQ(Edr_Document_Edit_refreshList(doc_, p), 9);
}

TEST_F(WordEdit, ANegativeMarginReadsAsLevelZeroWithTheHighestRaised) {
  importBody("<w:p><w:pPr><w:ind w:left=\"-900\"/></w:pPr><w:r><w:t>a</w:t></w:r></w:p>"
             "<w:p><w:pPr><w:ind w:left=\"1800\"/></w:pPr><w:r><w:t>b</w:t></w:r></w:p>");
  Edr_Object *negative = find(Wordml_Group_paragraph, 0);
  Edr_Object *positive = find(Wordml_Group_paragraph, 1);
  ASSERT_NE(positive, nullptr);
  Word_Edit *context = Wordml_Edit_getContext(doc_);
  int32_t margin = 0;
  ASSERT_EQ(Word_Edit_getMarginLeft(context, negative, 1, &margin), 0);
  // -900 twips are -0.625 inch, and in units of 1/65536 inch that is -40960.
  EXPECT_EQ(margin, -40960);
  int32_t level = 99, highest = 99;
  ASSERT_EQ(Word_Edit_getIndentLevel(context, negative, &level), 0);
  // A level is half an inch, 32768 units. -40960 / 32768 is -1.25 and counts as -1, and 81920 /
  // 32768 is 2.5 and counts as 2: the fraction is dropped towards zero.
  EXPECT_EQ(level, -1);
  ASSERT_EQ(Word_Edit_getIndentLevel(context, positive, &level), 0);
  EXPECT_EQ(level, 2) << "1.25 inches";

  // Without a selection the highest level is 0: raised by one for the negative margin.
  ASSERT_EQ(Edr_Document_Edit_getIndentLevel(doc_, negative, &level, &highest), 0);
  // The model's call does not pass on the -1 that Word_Edit_getIndentLevel gave above: the level
  // is lifted to 0 and the highest goes up by the same one.
  EXPECT_EQ(level, 0);
  EXPECT_EQ(highest, 1);
  ASSERT_EQ(Edr_Document_Edit_getIndentLevel(doc_, positive, &level, &highest), 0);
  EXPECT_EQ(highest, 0);
  EXPECT_EQ(Edr_Document_Edit_setIndentLevel(doc_, positive, 1), 8) << "no room without a selection";

  // With the paragraph selected, the page's 6.5 inches give 13 levels.
  installSelection();
  g_selected = positive;
  ASSERT_EQ(Word_Edit_getMaxIndentLevel(context, &highest), 0);
  EXPECT_EQ(highest, 13);
  g_selected = negative;
  ASSERT_EQ(Edr_Document_Edit_getIndentLevel(doc_, negative, &level, &highest), 0);
  EXPECT_EQ(highest, 14);
  EXPECT_EQ(Edr_Document_Edit_setIndentLevel(doc_, negative, 15), 8);
}

// In a section of three columns the narrowest one decides.
TEST_F(WordEdit, TheNarrowestColumnBoundsTheHighestLevel) {
  Edr_Object *section = nullptr, *p = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, Wordml_Group_columnSection, &section), 0);
  keep(section);
  ASSERT_EQ(Edr_Primitive_group(doc_, section, Edr_InsertPosition_LastChild, Wordml_Group_paragraph, &p), 0);
  keep(p);
  Edr_Style_Columns *columns = nullptr;
  ASSERT_EQ(Edr_Style_Columns_create(&columns, 3, 0, 0), 0);
  // In inches the columns are 2, 3 and 2.5 wide. The narrowest holds four half-inch levels;
  // counting by the last would give 5, by the widest 6.
  const int32_t widths[] = {2 * 65536, 3 * 65536, 5 * 32768};
  for (int i = 0; i < 3; i++) {
    Edr_Style_ColumnPair pair{widths[i], 0};
    Edr_Style_Columns_fill(columns, i, &pair);
  }
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyColumns(&property, columns);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  ASSERT_EQ(Edr_StyleRule_addProperty(rule, &property), 0);
  Edr_Style_destroyProperty(&property);
  ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, section, rule), 0);
  Word_Edit *context = nullptr;
  ASSERT_EQ(Word_Edit_create(doc_, &context), 0);
  installSelection();
  g_selected = p;
  int32_t highest = 0;
  ASSERT_EQ(Word_Edit_getMaxIndentLevel(context, &highest), 0);
  EXPECT_EQ(highest, 4);
  Word_Edit_destroy(context);
}

TEST_F(WordEdit, SettingALevelWritesTheMarginAndTheRecordsIndent) {
  importBody("<w:p><w:r><w:t>a</w:t></w:r></w:p>");
  Edr_Object *p = find(Wordml_Group_paragraph);
  ASSERT_NE(p, nullptr);
  installSelection();
  // Without a selection the highest level would be 0 and setting level 3 would be refused with 8,
  // as in the test of negative margins.
  g_selected = p;
  ASSERT_EQ(Edr_Document_Edit_setIndentLevel(doc_, p, 3), 0);
  Word_Edit *context = Wordml_Edit_getContext(doc_);
  int32_t margin = 0;
  ASSERT_EQ(Word_Edit_getMarginLeft(context, p, 0, &margin), 0);
  // Three levels are 3 * 32768 = 98304 units, or 1.5 inches; the paragraph's record keeps the same
  // indent in twips, 1.5 * 1440 = 2160.
  EXPECT_EQ(margin, 98304);
  void *data = nullptr;
  ASSERT_EQ(Edr_Obj_getPrivData(doc_, p, &data), 0);
  ASSERT_NE(data, nullptr);
  const ParagraphPr &pPr = static_cast<Wordml_Paragraph *>(data)->paragraphPr;
  // The imported paragraph had no w:ind, so the call must have set this flag along with the value.
  EXPECT_TRUE(ParagraphPr_isSet(&pPr, ParagraphPr_Left));
  EXPECT_EQ(pPr.left, 2160);
  int32_t level = 0, highest = 0;
  ASSERT_EQ(Edr_Document_Edit_getIndentLevel(doc_, p, &level, &highest), 0);
  EXPECT_EQ(level, 3);
  ASSERT_EQ(Edr_Document_Edit_setIndentLevel(doc_, p, 0), 0);
  ASSERT_EQ(Word_Edit_getMarginLeft(context, p, 0, &margin), 0);
  EXPECT_EQ(margin, 0);
}

TEST_F(WordEdit, SettingAStyleUpdatesTheRecordsOfParagraphsAndRuns) {
  importBody("<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:t>a</w:t></w:r></w:p>");
  Edr_Object *p = find(Wordml_Group_paragraph);
  Edr_Object *run = find(Wordml_Group_textGroup);
  ASSERT_NE(run, nullptr);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleRule_createFromCss(ctx_, "text-align: left", &rule), 0);
  ASSERT_NE(rule, nullptr);
  ASSERT_EQ(Edr_Document_Edit_setStyle(doc_, p, &rule), 0);
  // setStyle takes the rule over and clears the caller's pointer, so the test does not destroy it
  // and can use the variable again.
  EXPECT_EQ(rule, nullptr);
  void *data = nullptr;
  ASSERT_EQ(Edr_Obj_getPrivData(doc_, p, &data), 0);
  // The paragraph carries w:bidi, so left is the side where its lines end, and the value expected
  // in the record is the one for that direction.
  EXPECT_EQ(static_cast<Wordml_Paragraph *>(data)->paragraphPr.jc, 2) << "left on a right-to-left paragraph";
  uint32_t atom = 0;
  ASSERT_EQ(Edr_Obj_getGroupStyleByIndex(doc_, p, 0, &atom), 0);
  EXPECT_NE(atom, 0u);

  ASSERT_EQ(Edr_StyleRule_createFromCss(ctx_, "font-weight: bold", &rule), 0);
  ASSERT_EQ(Edr_Document_Edit_setStyle(doc_, run, &rule), 0);
  ASSERT_EQ(Edr_Obj_getPrivData(doc_, run, &data), 0);
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(RunPr_toggle(&static_cast<Wordml_Run *>(data)->runPr, RunPr_B));
  // An equal rule reuses the style name.
  uint32_t again = 0;
  ASSERT_EQ(Edr_StyleRule_createFromCss(ctx_, "font-weight: bold", &rule), 0);
  // The second bold rule is a separate object and goes to the paragraph, so equal atoms mean that
  // the style was found by the rule's content.
  ASSERT_EQ(Edr_Document_Edit_setStyle(doc_, p, &rule), 0);
  uint32_t runAtom = 0;
  ASSERT_EQ(Edr_Obj_getGroupStyleByIndex(doc_, run, 0, &runAtom), 0);
  ASSERT_EQ(Edr_Obj_getGroupStyleByIndex(doc_, p, 0, &again), 0);
  EXPECT_EQ(again, runAtom);
}

TEST_F(WordEdit, EditabilityFollowsTheObjectAndItsAncestors) {
  importBody("<w:p><w:r><w:t>text</w:t></w:r></w:p><w:p><w:r><w:t xml:space=\"preserve\"> </w:t></w:r></w:p>"
             "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>");
  // The index n follows document order: paragraph 0 has the text, 1 the space, and 2 would be the
  // one in the cell. Content decides between the first two: with text the paragraph itself is not
  // editable, with only spaces it is.
  struct Case {
    const char *what;
    uint32_t type;
    int n;
    uint32_t expected;
  } const cases[] = {
      {"a paragraph with text", Wordml_Group_paragraph, 0, 0},
      {"a paragraph of spaces", Wordml_Group_paragraph, 1, 1},
      {"a run", Wordml_Group_textGroup, 0, 1},
      {"a table", Wordml_Group_tableRowGroup, 0, 1},
      {"a cell", Wordml_Group_tableCell, 0, 1},
  };
  for (const Case &c : cases) {
    Edr_Object *o = find(c.type, c.n);
    ASSERT_NE(o, nullptr) << c.what;
    uint32_t editable = 7;
    ASSERT_EQ(Edr_Document_Edit_isObjEditable(doc_, o, &editable, nullptr), 0) << c.what;
    EXPECT_EQ(editable, c.expected) << c.what;
  }
  // A text object of a run is editable, judged by the format's test.
  Edr_Object *run = find(Wordml_Group_textGroup);
  Edr_Object *text = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, run, &text), 0);
  keep(text);
  ASSERT_TRUE(Edr_Obj_isText(doc_, text));
  uint32_t editable = 0;
  ASSERT_EQ(Edr_Document_Edit_isObjEditable(doc_, text, &editable, nullptr), 0);
  EXPECT_EQ(editable, 1u);
  // A null first test is refused with 16, although the same text object has just been judged
  // editable through the installed table.
  EXPECT_EQ(Word_Edit_isEditable(doc_, text, nullptr, EdrParser_WordMl_TextObj_isEditable, &editable, nullptr), 16);
}

// The refusal concerns Wordml_Group_table as the target itself. The table case of the previous
// test asks for Wordml_Group_tableRowGroup, which is editable, and here a cell with the table as
// its parent is too.
TEST_F(WordEdit, TablesAsTargetsAreNotEditable) {
  Edr_Object *table = nullptr, *cell = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, Wordml_Group_table, &table), 0);
  keep(table);
  ASSERT_EQ(Edr_Primitive_group(doc_, table, Edr_InsertPosition_LastChild, Wordml_Group_tableCell, &cell), 0);
  keep(cell);
  // Starts at 1 so that the 0 has to come from the call; the second call starts from that 0 and
  // must turn it into 1.
  uint32_t editable = 1;
  ASSERT_EQ(Word_Edit_isEditable(doc_, table, EdrParser_WordMl_isSelectable, EdrParser_WordMl_TextObj_isEditable,
                                 &editable, nullptr),
            0);
  EXPECT_EQ(editable, 0u);
  ASSERT_EQ(Word_Edit_isEditable(doc_, cell, EdrParser_WordMl_isSelectable, EdrParser_WordMl_TextObj_isEditable,
                                 &editable, nullptr),
            0);
  EXPECT_EQ(editable, 1u) << "a table above a cell is editable";
}

TEST_F(WordEdit, TheFormatsTestsAnswerByGroupType) {
  struct {
    uint32_t type;
    // The answer goes in with this value. The paragraph is listed with 0 and with 1 and comes back
    // unchanged, while the other types are turned from 0 to 1.
    uint32_t start;
    uint32_t selectable;
  } const cases[] = {
      {Wordml_Group_textGroup, 0, 1},      {Wordml_Group_pageBreak, 0, 1}, {Wordml_Group_picture, 0, 1},
      {Wordml_Group_footnote, 0, 1},       {Wordml_Group_paragraph, 0, 0}, {Wordml_Group_paragraph, 1, 1},
      {Wordml_Group_section, 0, 1},  // it has the root as its parent
  };
  for (const auto &c : cases) {
    Edr_Object *g = nullptr;
    ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, c.type, &g), 0);
    keep(g);
    uint32_t answer = c.start;
    ASSERT_EQ(EdrParser_WordMl_isSelectable(doc_, g, &answer), 0);
    EXPECT_EQ(answer, c.selectable) << c.type;
  }
  Edr_Object *detached = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, nullptr, Edr_InsertPosition_Unattached, Wordml_Group_section, &detached), 0);
  keep(detached);
  uint32_t answer = 0;
  ASSERT_EQ(EdrParser_WordMl_isSelectable(doc_, detached, &answer), 0);
  EXPECT_EQ(answer, 0u) << "a section without parent";
  EXPECT_EQ(EdrParser_WordMl_isSelectable(doc_, nullptr, &answer), 8);
  EXPECT_EQ(EdrParser_WordMl_isSelectable(doc_, detached, nullptr), 16);

  for (uint32_t parentType : {Wordml_Group_textGroup, Wordml_Group_columnBreak, Wordml_Group_hyperlink}) {
    Edr_Object *g = nullptr, *t = nullptr;
    ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, parentType, &g), 0);
    keep(g);
    ASSERT_EQ(Edr_Primitive_text(doc_, g, Edr_InsertPosition_LastChild, &t, u"x", 1), 0);
    keep(t);
    uint32_t editable = 7;
    ASSERT_EQ(EdrParser_WordMl_TextObj_isEditable(doc_, t, &editable), 0);
    EXPECT_EQ(editable, parentType == Wordml_Group_hyperlink ? 0u : 1u) << parentType;
    EXPECT_EQ(EdrParser_WordMl_TextObj_isEditable(doc_, g, &editable), 8) << "not a text object";
  }
}

// Three codes recur: 16 for a missing context or output, 8 for an object that is null or no
// paragraph, and 9 for a missing handler. The cell gives 8 and not 9, so the object is judged
// before the handler is looked for.
TEST_F(WordEdit, TheListFacadeWithoutAHandler) {
  Word_Edit *context = nullptr;
  ASSERT_EQ(Word_Edit_create(doc_, &context), 0);
  Edr_Object *p = nullptr, *cell = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, Wordml_Group_paragraph, &p), 0);
  keep(p);
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, Wordml_Group_tableCell, &cell), 0);
  keep(cell);
  int32_t flag = 5;
  Edr_ListProperty look{};
  EXPECT_EQ(Word_EditList_isList(context, p, &flag), 9);
  EXPECT_EQ(Word_EditList_isList(context, cell, &flag), 8);
  EXPECT_EQ(Word_EditList_isList(context, nullptr, &flag), 8);
  EXPECT_EQ(Word_EditList_isList(nullptr, p, &flag), 16);
  EXPECT_EQ(Word_EditList_isFirstItem(context, p, &flag), 9);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(Word_EditList_getListProp(context, p, &look), 9);
  EXPECT_EQ(Word_EditList_getListProp(context, p, nullptr), 16);
  EXPECT_EQ(Word_EditList_setListProp(context, p, &look), 9);
  EXPECT_EQ(Word_EditList_refresh(context, nullptr), 8);
  EXPECT_EQ(Word_EditList_setIndent(context, p, 0, 1), 9);
  EXPECT_EQ(Word_EditList_getIndent(context, p), 0);
  EXPECT_EQ(Word_EditList_getMaxIndent(context, p, 65536), 0);
  // Empty round-trip hooks do nothing.
  int32_t margin = 0;
  // A hook that is null counts as success, but the arguments are checked all the same: no data
  // gives 16, no object 8.
  EXPECT_EQ(Word_Edit_updatePrivData(context, p, &margin, 64), 0);
  EXPECT_EQ(Word_Edit_updatePrivData(context, p, nullptr, 64), 16);
  EXPECT_EQ(Word_Edit_updatePrivData(context, nullptr, &margin, 64), 8);
  EXPECT_EQ(Word_Edit_removePrivData(context, p, 8), 0);
  EXPECT_EQ(Word_Edit_removeFieldCodeProperties(context, p), 0);
  EXPECT_EQ(Word_Edit_removeFieldCodeProperties(context, nullptr), 16);
  Wordml_Edit_registerListHandler(context);
  EXPECT_EQ(context->getListProp, nullptr);
  Word_Edit_destroy(context);
  EXPECT_EQ(Word_Edit_create(doc_, nullptr), 16);
}

// A stand-in list handler that answers from a table of paragraphs.
struct StandIn {
  Edr_Object *listParagraph = nullptr;
  int32_t level = 0;
  int handlerCalls = 0;
};
StandIn g_standIn;
long standInIsList(Word_Edit *, Edr_Object *p, int32_t *flag) {
  *flag = p == g_standIn.listParagraph;
  return 0;
}
long standInSetIndent(Word_Edit *, Edr_Object *, int32_t, int32_t) {
  g_standIn.handlerCalls++;
  return 0;
}
int32_t standInGetIndent(Word_Edit *, Edr_Object *) { return g_standIn.level; }

TEST_F(WordEdit, TheFacadeReachesTheHandlerOnlyForListItems) {
  Word_Edit *context = nullptr;
  ASSERT_EQ(Word_Edit_create(doc_, &context), 0);
  context->isList = standInIsList;
  context->setIndent = standInSetIndent;
  context->getIndent = standInGetIndent;
  Edr_Object *item = nullptr, *plain = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, Wordml_Group_paragraph, &item), 0);
  keep(item);
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, Wordml_Group_paragraph, &plain), 0);
  keep(plain);
  g_standIn = StandIn{item, 3, 0};
  // Setting the indent of a paragraph that is no list item is not an error: the facade answers 0
  // and leaves the handler alone.
  EXPECT_EQ(Word_EditList_setIndent(context, plain, 0, 2), 0);
  EXPECT_EQ(g_standIn.handlerCalls, 0);
  EXPECT_EQ(Word_EditList_setIndent(context, item, 0, 2), 0);
  EXPECT_EQ(g_standIn.handlerCalls, 1);
  int32_t level = 0;
  ASSERT_EQ(Word_Edit_getIndentLevel(context, item, &level), 0);
  EXPECT_EQ(level, 2) << "no isFirstItem hook: not the first item, so its list level less one";
  g_standIn.level = 0;
  // List levels begin at 1 and indentation levels at 0, so list level 3 reads as 2 above, and 0,
  // which would give -1, is refused.
  EXPECT_EQ(Word_Edit_getIndentLevel(context, item, &level), 8) << "a list level of 0";
  Word_Edit_destroy(context);
}

int g_removed = 0;
long countRemoval(Edr *, Edr_Object *, void *data) {
  g_removed += data != nullptr;
  return 0;
}

TEST_F(WordEdit, RemovingADocListCopyGoesThroughTheImportersRemover) {
  Edr_Object *p = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, Wordml_Group_paragraph, &p), 0);
  keep(p);
  EXPECT_EQ(MsWord_Edit_removeListPrivData(nullptr, p), 16);
  EXPECT_EQ(MsWord_Edit_removeListPrivData(doc_, nullptr), 8);
  MsWord_Edit_installListCopyRemover(countRemoval);
  g_removed = 0;
  EXPECT_EQ(MsWord_Edit_removeListPrivData(doc_, p), 0) << "no private data";
  EXPECT_EQ(g_removed, 0);
  // Gives the paragraph private data; only with that in place does the remover get called.
  ASSERT_EQ(Opaque_Edr_Paragraph(doc_, p, nullptr, nullptr, 0), 0);
  EXPECT_EQ(MsWord_Edit_removeListPrivData(doc_, p), 0);
  EXPECT_EQ(g_removed, 1);
  // The remover is installed without naming a document, so it would stay in place for later tests.
  MsWord_Edit_installListCopyRemover(nullptr);
}

Edr_ListProperty look(int32_t kind, int32_t style, int32_t restart = 0, int32_t start = 0) {
  Edr_ListProperty p{};
  p.kind = kind;
  p.style = style;
  p.restart = restart;
  p.start = start;
  return p;
}

TEST(WordEditList, MembersAndLooks) {
  Word_ListMembers m;
  Word_ListMembers_initialise(&m);
  EXPECT_EQ(Word_ListMembers_getType(&m, reinterpret_cast<Edr_Object *>(8)), 2);
  Word_ListMembers_initialise(nullptr);

  // Auto is replaced by the usual look of the kind: disc for 1, decimal for 2. Kind 0 keeps Auto.
  Edr_ListProperty bullets = look(1, Edr_Style_PropertyValue_Auto);
  Word_EditList_ResetStyle(&bullets);
  EXPECT_EQ(bullets.style, Edr_Style_PropertyValue_Disc);
  Edr_ListProperty numbers = look(2, Edr_Style_PropertyValue_Auto);
  Word_EditList_ResetStyle(&numbers);
  EXPECT_EQ(numbers.style, Edr_Style_PropertyValue_Decimal);
  Edr_ListProperty none = look(0, Edr_Style_PropertyValue_Auto);
  Word_EditList_ResetStyle(&none);
  EXPECT_EQ(none.style, Edr_Style_PropertyValue_Auto);

  // What counts depends on the kind. For 0 the style is ignored; for 1 the style decides, but
  // restart and start do not; for 2 a different restart is enough to differ. Kind 3 is not equal
  // even to itself.
  struct {
    Edr_ListProperty a, b;
    int equal;
  } const cases[] = {
      {look(0, 1), look(0, 2), 1},
      {look(1, Edr_Style_PropertyValue_Disc, 0, 1), look(1, Edr_Style_PropertyValue_Disc, 1, 7), 1},
      {look(1, Edr_Style_PropertyValue_Disc), look(1, Edr_Style_PropertyValue_Square), 0},
      {look(2, Edr_Style_PropertyValue_Decimal, 1, 1), look(2, Edr_Style_PropertyValue_Decimal, 0, 1), 0},
      {look(2, Edr_Style_PropertyValue_Decimal, 1, 3), look(2, Edr_Style_PropertyValue_Decimal, 1, 3), 1},
      {look(1, Edr_Style_PropertyValue_Disc), look(2, Edr_Style_PropertyValue_Disc), 0},
      {look(3, 0), look(3, 0), 0},
  };
  for (const auto &c : cases) EXPECT_EQ(Word_EditList_isEqual(&c.a, &c.b), c.equal);
  EXPECT_EQ(Word_EditList_isEqual(nullptr, &cases[0].b), 0);
}

TEST_F(WordEdit, ListMembersHoldClaimedHandles) {
  Edr_Object *p = nullptr, *q = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, Wordml_Group_paragraph, &p), 0);
  keep(p);
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, Wordml_Group_paragraph, &q), 0);
  keep(q);
  Word_ListMembers m;
  Word_ListMembers_initialise(&m);
  // p goes in with 0 at even and q with 1 at odd positions, and one more p follows. Repeats are
  // stored and not merged, which gives 21 entries.
  for (int i = 0; i < 20; i++) ASSERT_EQ(Word_ListMembers_add(doc_, &m, i % 2 ? q : p, i % 2), 0);
  ASSERT_EQ(Word_ListMembers_add(doc_, &m, p, 0), 0);
  EXPECT_EQ(m.members.count, 21u);
  EXPECT_EQ(m.members.capacity, 32u);  // 16, doubled once
  EXPECT_EQ(Word_ListMembers_getType(&m, p), 0);
  EXPECT_EQ(Word_ListMembers_getType(&m, q), 1);
  EXPECT_EQ(Word_ListMembers_getType(&m, root_), 2);
  EXPECT_EQ(Word_ListMembers_add(doc_, &m, nullptr, 0), 8);
  EXPECT_EQ(Word_ListMembers_add(nullptr, &m, p, 0), 16);
  // The entries hold claimed handles of their own, so finalise needs the document to give them
  // back; the handles p and q stay with keep().
  Word_ListMembers_finalise(doc_, &m);
  EXPECT_EQ(m.members.count, 0u);
  EXPECT_EQ(m.kinds, nullptr);
}

TEST_F(WordEdit, SuccessorAndNextTextSearches) {
  // paragraph { run a, bookmark { run b }, link { picture { run }, run c }, run d }
  auto make = [&](Edr_Object *parent, uint32_t type) {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, parent, Edr_InsertPosition_LastChild, type, &g), 0);
    return keep(g);
  };
  Edr_Object *p = make(root_, Wordml_Group_paragraph);
  Edr_Object *a = make(p, Wordml_Group_textGroup);
  Edr_Object *bookmark = make(p, Wordml_Group_anchorGroup);
  Edr_Object *b = make(bookmark, Wordml_Group_textGroup);
  Edr_Object *link = make(p, Wordml_Group_hyperlink);
  Edr_Object *picture = make(link, Wordml_Group_picture);
  Edr_Object *inPicture = make(picture, Wordml_Group_textGroup);
  Edr_Object *c = make(link, Wordml_Group_textGroup);
  Edr_Object *d = make(p, Wordml_Group_textGroup);
  (void)c;

  Edr_Object *found = nullptr;
  // The 0 lets the search enter pictures, so the run inside the picture is found before c; with 1
  // the picture is stepped over.
  ASSERT_EQ(Word_EditUtils_getSuccessorOfType(doc_, link, Wordml_Group_textGroup, 0, &found), 0);
  EXPECT_EQ(keep(found), inPicture);
  ASSERT_EQ(Word_EditUtils_getSuccessorOfType(doc_, link, Wordml_Group_textGroup, 1, &found), 0);
  EXPECT_EQ(keep(found), c) << "pictures are not entered";
  ASSERT_EQ(Word_EditUtils_getSuccessorOfType(doc_, p, Wordml_Group_paragraph, 0, &found), 0);
  EXPECT_EQ(keep(found), p) << "the start itself matches";
  ASSERT_EQ(Word_EditUtils_getSuccessorOfType(doc_, p, Wordml_Group_table, 0, &found), 0);
  EXPECT_EQ(found, nullptr);

  struct {
    // From a, the search enters the bookmark that follows and finds b. From the bookmark or the
    // link it looks inside that group itself, passing over the picture in the link. From b it
    // gives up, for it does not climb out of the bookmark to reach c or d.
    Edr_Object *from, *next;
  } const steps[] = {{a, b}, {bookmark, b}, {b, nullptr}, {link, c}, {d, nullptr}};
  for (const auto &s : steps) {
    // A pointer that is neither null nor a real object: the cases that expect null pass only if
    // the call writes it.
    Edr_Object *next = reinterpret_cast<Edr_Object *>(1);
    ASSERT_EQ(Word_EditUtils_getNextTextSibling(doc_, s.from, &next), 0);
    EXPECT_EQ(keep(next), s.next);
  }
  Edr_Object *next = nullptr;
  EXPECT_EQ(Word_EditUtils_getNextTextSibling(nullptr, d, &next), 16);
}

}  // namespace
