// The editing operations a PPT import installs: what each text type permits, indent levels, deleting text,
// duplicating and adding slides, and what may be selected as a shape.
#include <gtest/gtest.h>

#include <string>

#include "drawing/drawingqueries.h"
#include "edr/editcallbacks.h"
#include "edr/privdata.h"
#include "edr/sections.h"
#include "edr/text.h"
#include "ppt_fixture.h"
#include "presentation/ppt.h"

namespace {

using namespace ppt_test;
using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// Exercises the edit table that PPT_Edit_addDocumentCallbacks installs on a document. SetUp
// prepares the dictionary and copies the installed table into table_. The helpers then build
// slides, drawings, shapes and text boxes by hand under root_, and the tests call the table's
// slots directly and read the changed tree back. Handles that must outlive a helper go into held_,
// while a few short-lived ones are released on the spot. A second fixture imports a whole
// presentation instead, to show that the import installs the same kind of table.
class PptEdit : public PptFixture {
 protected:
  void SetUp() override {
    PptFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the steps below would run on a half-built fixture.
    if (HasFatalFailure()) return;
    // The drawing info has to exist before slide() registers a drawing or shape() asks for a shape
    // id.
    ASSERT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), 0);
    // The atoms the import interns before any slide.
    for (const char *name : {"Block", "Drawing", "MasterBackground", "MasterObjects", "MasterScheme", "Slide"})
      intern(name);
    for (int i = 0; i < PPT_TextTypes; ++i) intern(PPT_TextTypeNames[i]);
    for (int i = 0; i < PPT_TextLevels; ++i) intern(PPT_TextLevelNames[i]);
    ASSERT_EQ(PPT_Edit_addDocumentCallbacks(doc_), 0);
    // Reading the table back from the document means the tests use the slots as registered, not
    // the functions behind them.
    ASSERT_EQ(Edr_getDocumentEditCallback(doc_, &table_), 0);
  }

  // A slide of the id, with its private data and a registered drawing group, as the import makes them.
  Edr_Object *slide(uint32_t id) {
    Edr_Object *s = group(root_, "Slide");
    uint32_t atom = 0;
    // The number becomes an atom that serves as the group id: 256 reads back as "SlideID-256". The
    // checks here are EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(PPT_getEdrSlideId(doc_, id, &atom), 0);
    EXPECT_EQ(Edr_Obj_setGroupId(doc_, s, atom), 0);
    PPT_SlidePrivData *data = nullptr;
    EXPECT_EQ(PPT_attachSlidePrivData(doc_, s, &data), 0);
    // A failed EXPECT does not stop the function, hence the null check. The number is kept here as
    // well as in the group id, and the duplication test relies on the two being separate.
    if (data != nullptr) data->slideId = int32_t(id);
    Edr_Object *d = group(s, "Drawing");
    EXPECT_EQ(Edr_Drawing_registerDrawing(doc_, d, 0, 0, 0), 0);
    // The added-slide test looks for this style on the new drawing.
    EXPECT_EQ(Edr_Obj_setGroupStyle(doc_, d, intern("MasterObjects")), 0);
    return s;
  }
  // Relies on slide() making the drawing the first child of the slide.
  Edr_Object *drawingOf(Edr_Object *s) {
    Edr_Object *d = childAt(s, 0);
    held_.push_back(d);
    return d;
  }
  // A shape of the drawing with an anchor of the kind (client or child), with shape private data.
  Edr_Object *shape(Edr_Object *parent, Edr_Object *drawing, int32_t anchor) {
    // The parent and the drawing are separate arguments because a nested shape sits under another
    // shape but still takes its id from the slide's drawing.
    Edr_Object *s = group(parent);
    EXPECT_EQ(Edr_Drawing_assignShapeId(doc_, drawing, s), 0);
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    // The anchor property is what distinguishes a top-level shape from a nested one in these
    // tests. No test reads the position values 1 and 2 back.
    Edr_Style_setPropertyPosition(&p, anchor, V::Edr_Style_PropertyValue_Kind_PositionedOrigins, 1, 2);
    EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    EXPECT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, s, rule), 0);
    PPT_ShapePrivData *data = nullptr;
    EXPECT_EQ(PPT_attachShapePrivData(doc_, s, &data), 0);
    return s;
  }
  // A text box of the type with one paragraph of the level holding one span of text; the text comes back.
  Edr_Object *textBox(Edr_Object *parent, const char *type, int level, Edr_Object **box = nullptr) {
    // Builds the chain box, paragraph, span, text. The level is a zero-based index into
    // PPT_TextLevelNames, so level 2 makes a "TxLevel-3" paragraph, and it must stay below
    // PPT_TextLevels.
    Edr_Object *b = group(parent, type);
    if (box != nullptr) *box = b;
    Edr_Object *para = group(b, PPT_TextLevelNames[level]);
    Edr_Object *span = group(para);
    Edr_Object *t = nullptr;
    EXPECT_EQ(Edr_Primitive_text(doc_, span, Edr_InsertPosition_LastChild, &t, u"Hello", 5), 0);
    held_.push_back(t);
    return t;
  }
  // The dictionary hands back an allocated string, which is copied and freed here. A name that
  // cannot be found comes back as an empty string.
  std::string typeName(Edr_Object *g) {
    uint32_t atom = 0;
    EXPECT_EQ(Edr_Obj_getGroupType(doc_, g, &atom), 0);
    char *name = nullptr;
    Edr_Dict_getCharString(doc_, atom, &name);
    std::string out = name != nullptr ? name : "";
    Pal_Mem_free(name);
    return out;
  }
  std::string idOf(Edr_Object *g) {
    char *text = nullptr;
    EXPECT_EQ(Edr_Obj_getGroupIdStringChar(doc_, g, &text), 0);
    std::string out = text != nullptr ? text : "";
    Pal_Mem_free(text);
    return out;
  }
  // Sections count from zero. The handle is held for the test, so callers do not release it.
  Edr_Object *section(int n) {
    Edr_Object *s = Edr_getSectionGroup(doc_, n);
    if (s != nullptr) held_.push_back(s);
    return s;
  }
  template <class T>
  T *privData(Edr_Object *g) {
    // The cast is unchecked, so T must be the type that was attached to the group. A group with no
    // private data gives null with a result of 0.
    void *data = nullptr;
    EXPECT_EQ(Edr_Obj_getPrivData(doc_, g, &data), 0);
    return static_cast<T *>(data);
  }

  // Starts zeroed, so a slot that the document does not fill reads as null.
  Edr_DocumentEditCallbacks table_{};
};

TEST_F(PptEdit, TheTableIsEditableWithItsNineSlotsAndNoOthers) {
  EXPECT_EQ(table_.editable, 1u);
  // The slots have different function types, and casting them to const void * lets one list hold
  // them all.
  for (const void *slot :
       {(const void *)table_.deleteObject, (const void *)table_.moveSection, (const void *)table_.duplicateSection,
        (const void *)table_.deleteSection, (const void *)table_.addSection, (const void *)table_.getIndentLevel,
        (const void *)table_.setIndentLevel, (const void *)table_.isObjEditable,
        (const void *)table_.selectionDefaultUnit})
    EXPECT_NE(slot, nullptr);
  // These operations are left null in the table, so a caller has to test a slot before calling
  // through it.
  for (const void *slot :
       {(const void *)table_.setStyle, (const void *)table_.insertNewTable, (const void *)table_.setHyperlink,
        (const void *)table_.deleteTableElement, (const void *)table_.insertTableRow,
        (const void *)table_.insertTableColumn, (const void *)table_.getListProperty,
        (const void *)table_.setListProperty, (const void *)table_.refreshList, (const void *)table_.addInk})
    EXPECT_EQ(slot, nullptr);
  // Starts at 0 so that a callback which writes nothing would fail the check for 1.
  uint32_t unit = 0;
  EXPECT_EQ(table_.selectionDefaultUnit(&unit), 0);
  EXPECT_EQ(unit, 1u);
}

TEST_F(PptEdit, EachTextTypePermitsItsEdits) {
  // The values line up with the other tests: a TxBody box (3) has an indent level to read and set,
  // a TxTitle box (1) refuses one, and TxNotes (0) can be neither indented nor deleted outside a
  // shape.
  struct Case {
    const char *type;
    uint32_t permitted;
  } cases[] = {{"TxTitle", 1},      {"TxBody", 3},        {"TxNotes", 0},    {"TxNotUsed", 0},     {"TxOther", 1},
               {"TxCenterBody", 3}, {"TxCenterTitle", 1}, {"TxHalfBody", 3}, {"TxQuarterBody", 3}, {"Drawing", 0}};
  for (const Case &c : cases) {
    // No case expects 99, so a call that succeeds without writing its result is caught.
    uint32_t permitted = 99;
    EXPECT_EQ(PPT_getEditsPermitted(&permitted, intern(c.type), doc_), 0) << c.type;
    EXPECT_EQ(permitted, c.permitted) << c.type;
  }
  uint32_t permitted = 0;
  // A null result pointer and a zero atom are both refused with 8 as bad arguments, while a
  // nonzero atom that names no text type here gets a different code.
  EXPECT_EQ(PPT_getEditsPermitted(nullptr, intern("TxBody"), doc_), 8);
  EXPECT_EQ(PPT_getEditsPermitted(&permitted, 0, doc_), 8);
  EXPECT_EQ(PPT_getEditsPermitted(&permitted, 0xFFFFF, doc_), 0x1806);
}

TEST_F(PptEdit, IndentLevelsFollowTheTextType) {
  Edr_Object *s = slide(256);
  Edr_Object *d = drawingOf(s);
  Edr_Object *body = textBox(d, "TxBody", 2);
  Edr_Object *title = textBox(d, "TxTitle", 2);
  Edr_Object *notes = textBox(d, "TxNotes", 0);
  int32_t level = -1, maximum = -1;
  // The slot is given the text itself and has to climb to its paragraph to find the level. Levels
  // are zero-based, so the maximum of 4 means five levels.
  ASSERT_EQ(table_.getIndentLevel(doc_, body, &level, &maximum), 0);
  EXPECT_EQ(level, 2);
  EXPECT_EQ(maximum, 4);
  // A title permits edits but no indenting, and notes permit nothing, yet both give the same code.
  EXPECT_EQ(table_.getIndentLevel(doc_, title, &level, &maximum), 0x1807);
  EXPECT_EQ(table_.getIndentLevel(doc_, notes, &level, &maximum), 0x1807);
  EXPECT_EQ(table_.setIndentLevel(doc_, title, 0), 0x1807);

  // Climbs two parents, from the text to its span and from there to the paragraph. The variable
  // holds the span after the first call, so that handle is moved aside, used and released before
  // the paragraph is kept.
  Edr_Object *paragraph = nullptr;
  ASSERT_EQ(Edr_Obj_getParent(doc_, body, &paragraph), 0);
  Edr_Object *span = paragraph;
  ASSERT_EQ(Edr_Obj_getParent(doc_, span, &paragraph), 0);
  Edr_Obj_releaseHandle(doc_, span);
  held_.push_back(paragraph);
  // The accepted range is 0 to 4, so 5 and -1 fall just outside it on either side.
  EXPECT_EQ(table_.setIndentLevel(doc_, body, 5), 8);
  EXPECT_EQ(table_.setIndentLevel(doc_, body, -1), 8);
  EXPECT_EQ(typeName(paragraph), "TxLevel-3") << "a refused level changes nothing";
  // The level is stored as the paragraph's group type, so setting 4 turns "TxLevel-3" into
  // "TxLevel-5".
  ASSERT_EQ(table_.setIndentLevel(doc_, body, 4), 0);
  EXPECT_EQ(typeName(paragraph), "TxLevel-5");
  // The paragraph may be passed as well as text inside it.
  ASSERT_EQ(table_.getIndentLevel(doc_, paragraph, &level, &maximum), 0);
  EXPECT_EQ(level, 4);

  // Text of a type that permits nothing inside a top-level shape: the shape is what may be edited, and it is
  // no paragraph.
  Edr_Object *top = shape(d, d, P::Edr_Style_PropertyType_Drawing_ClientAnchorPos);
  Edr_Object *inShape = textBox(top, "TxNotes", 0);
  // The same kind of text outside a shape gave 0x1807 above; the enclosing shape changes the code.
  EXPECT_EQ(table_.getIndentLevel(doc_, inShape, &level, &maximum), 0x1806);
  EXPECT_EQ(table_.getIndentLevel(doc_, body, nullptr, &maximum), 8);
}

TEST_F(PptEdit, DeletingTheOnlyTextTakesItsSpanAndParagraphButNotTheBox) {
  Edr_Object *s = slide(256);
  Edr_Object *d = drawingOf(s);
  Edr_Object *box = nullptr;
  Edr_Object *text = textBox(d, "TxBody", 0, &box);
  // Deleting the text leaves its span empty, and removing the span leaves the paragraph empty, so
  // both go too. The climb stops at the box, which remains with no children.
  ASSERT_EQ(table_.deleteObject(doc_, text), 0);
  EXPECT_EQ(Edr_Obj_countChildren(doc_, box), 0);
  EXPECT_EQ(Edr_Obj_countChildren(doc_, d), 1) << "the box stays";

  // A span that keeps other text stays with it.
  Edr_Object *other = textBox(d, "TxBody", 0, &box);
  Edr_Object *span = nullptr;
  ASSERT_EQ(Edr_Obj_getParent(doc_, other, &span), 0);
  held_.push_back(span);
  Edr_Object *second = nullptr;
  // The second text goes into the same span, so deleting the first leaves one child there and the
  // cleanup must not go further up.
  ASSERT_EQ(Edr_Primitive_text(doc_, span, Edr_InsertPosition_LastChild, &second, u"World", 5), 0);
  ASSERT_EQ(table_.deleteObject(doc_, other), 0);
  EXPECT_EQ(Edr_Obj_countChildren(doc_, span), 1);
  Edr_Obj_releaseHandle(doc_, second);

  // Text that nothing permits editing, outside any shape.
  Edr_Object *notes = textBox(d, "TxNotes", 0);
  EXPECT_EQ(table_.deleteObject(doc_, notes), 0x1807);
}

TEST_F(PptEdit, ADuplicatedSlideTakesTheNextIdAndItsCopiesAreNew) {
  for (uint32_t id : {256u, 257u, 258u}) slide(id);
  Edr_Object *first = section(0);
  Edr_Object *d = drawingOf(first);
  // Only the shape's presence matters: it gives the copied drawing a child whose private data can
  // be checked.
  Edr_Object *pic = shape(d, d, P::Edr_Style_PropertyType_Drawing_ClientAnchorPos);
  (void)pic;
  // The arguments are the source index and the index the copy takes, so the copy lands at 1 and
  // slide 257 moves to 2. Its id is one above the highest in use: 258 gives 259.
  ASSERT_EQ(table_.duplicateSection(doc_, 0, 1), 0);
  ASSERT_EQ(Edr_getSectionCount(doc_), 4);
  Edr_Object *copy = section(1);
  EXPECT_EQ(idOf(copy), "SlideID-259");
  EXPECT_EQ(typeName(copy), "Slide");
  auto *slideData = privData<PPT_SlidePrivData>(copy);
  ASSERT_NE(slideData, nullptr);
  EXPECT_EQ(slideData->isNew, 1);
  // Only the group id is renewed. The private data keeps the source's number, so the copy can
  // still be traced to slide 256.
  EXPECT_EQ(slideData->slideId, 256);
  Edr_Object *copyDrawing = drawingOf(copy);
  Edr_Object *copyShape = childAt(copyDrawing, 0);
  held_.push_back(copyShape);
  auto *shapeData = privData<PPT_ShapePrivData>(copyShape);
  ASSERT_NE(shapeData, nullptr);
  EXPECT_EQ(shapeData->isNew, 1);
  Edr_Object *added = group(copyDrawing);
  // No drawing is named here, so success depends on the copy's own drawing being known to the
  // document.
  EXPECT_EQ(Edr_Drawing_assignShapeId(doc_, nullptr, added), 0) << "the copy's drawing is registered";
  EXPECT_EQ(idOf(section(2)), "SlideID-257");

  // Past the last slide the copy goes after it; a missing source or place changes nothing.
  ASSERT_EQ(table_.duplicateSection(doc_, 3, 4), 0);
  EXPECT_EQ(idOf(section(4)), "SlideID-260");
  // The source and the destination are each checked, and the final count of 5 shows that neither
  // refused call left a partial slide behind.
  EXPECT_EQ(table_.duplicateSection(doc_, 9, 0), 1537);
  EXPECT_EQ(table_.duplicateSection(doc_, 0, 9), 1537);
  EXPECT_EQ(Edr_getSectionCount(doc_), 5);
}

TEST_F(PptEdit, WithoutSlideIdsNoSlideIsAddedOrDuplicated) {
  // Built with group() instead of slide(), so it has no group id from which a next number could be
  // worked out.
  Edr_Object *s = group(root_, "Slide");
  group(s, "Drawing");
  EXPECT_EQ(table_.duplicateSection(doc_, 0, 1), 1537);
  EXPECT_EQ(table_.addSection(doc_, 0), 1537);
  EXPECT_EQ(Edr_getSectionCount(doc_), 1);
}

TEST_F(PptEdit, AnAddedSlideCopiesTheStylesOfTheOneBeforeAndItsDrawingAlone) {
  slide(256);
  // The gap between 256 and 300 shows that the new id follows the highest one, 301, and does not
  // fill the first free number, 257.
  slide(300);
  Edr_Object *first = section(0);
  Edr_Object *d = drawingOf(first);
  // Puts a shape in the source so that the empty drawing checked below proves the contents were
  // left out.
  shape(d, d, P::Edr_Style_PropertyType_Drawing_ClientAnchorPos);
  ASSERT_EQ(Edr_Obj_setGroupStyle(doc_, first, intern("MasterID-1")), 0);
  // The index names the slide to follow, not the place to take: 0 puts the new slide at 1 and
  // moves slide 300 to 2.
  ASSERT_EQ(table_.addSection(doc_, 0), 0);
  ASSERT_EQ(Edr_getSectionCount(doc_), 3);
  Edr_Object *made = section(1);
  EXPECT_EQ(idOf(made), "SlideID-301");
  EXPECT_EQ(typeName(made), "Slide");
  uint32_t *styles = nullptr;
  // The style list is allocated for the caller and must be freed. The pointer is then reused for
  // the drawing's list.
  ASSERT_EQ(Edr_Obj_getGroupStyles(doc_, made, &styles), 0);
  ASSERT_NE(styles, nullptr);
  EXPECT_EQ(styles[0], intern("MasterID-1"));
  Pal_Mem_free(styles);
  EXPECT_EQ(Edr_Obj_countChildren(doc_, made), 1);
  Edr_Object *madeDrawing = drawingOf(made);
  EXPECT_EQ(typeName(madeDrawing), "Drawing");
  EXPECT_EQ(Edr_Obj_countChildren(doc_, madeDrawing), 0);
  ASSERT_EQ(Edr_Obj_getGroupStyles(doc_, madeDrawing, &styles), 0);
  ASSERT_NE(styles, nullptr);
  EXPECT_EQ(styles[0], intern("MasterObjects")) << "the master flags travel with the drawing";
  Pal_Mem_free(styles);
  // Unlike a duplicate, which carries private data marked isNew, an added slide has none, so code
  // that reads it must accept null.
  EXPECT_EQ(privData<PPT_SlidePrivData>(made), nullptr);
  EXPECT_EQ(idOf(section(2)), "SlideID-300");
  EXPECT_EQ(table_.addSection(doc_, 9), 1537);
}

TEST_F(PptEdit, ShapesAreEditableAsTheTopShapeWithTheInnerOneNoted) {
  Edr_Object *s = slide(256);
  Edr_Object *d = drawingOf(s);
  Edr_Object *picture = shape(d, d, P::Edr_Style_PropertyType_Drawing_ClientAnchorPos);
  Edr_EditObjData record{};
  uint32_t editable = 0;
  // The top shape is reported in second. The object asked about is that shape itself, so first
  // stays null.
  ASSERT_EQ(table_.isObjEditable(doc_, picture, &editable, &record), 0);
  EXPECT_EQ(editable, 1u);
  EXPECT_EQ(record.kind, 4);
  EXPECT_EQ(record.second, picture);
  EXPECT_EQ(record.first, nullptr);
  // The record is finalised before it is filled again for the next object.
  Edr_EditObjData_finalise(doc_, &record);

  Edr_Object *groupShape = shape(d, d, P::Edr_Style_PropertyType_Drawing_ClientAnchorPos);
  // Inner shapes use the child anchor, and the climb goes on past them to the shape with the
  // client anchor.
  Edr_Object *inner = shape(groupShape, d, P::Edr_Style_PropertyType_Drawing_ChildAnchorPos);
  Edr_Object *innermost = shape(inner, d, P::Edr_Style_PropertyType_Drawing_ChildAnchorPos);
  Edr_Object *text = textBox(innermost, "TxNotes", 0);
  // The text type permits nothing, yet the answer is editable because the enclosing shape is
  // selected. The record holds the innermost and the top shape; the one between them is not
  // reported.
  ASSERT_EQ(table_.isObjEditable(doc_, text, &editable, &record), 0);
  EXPECT_EQ(editable, 1u);
  EXPECT_EQ(record.kind, 4);
  EXPECT_EQ(record.first, innermost);
  EXPECT_EQ(record.second, groupShape);
  Edr_EditObjData_finalise(doc_, &record);

  // Text in a body box outside any shape is editable as its paragraph; text nothing permits is not.
  Edr_Object *body = textBox(d, "TxBody", 0);
  // The record is optional, and null is accepted when only the yes or no is wanted.
  ASSERT_EQ(table_.isObjEditable(doc_, body, &editable, nullptr), 0);
  EXPECT_EQ(editable, 1u);
  Edr_Object *notes = textBox(d, "TxNotes", 0);
  // Text that cannot be edited is an answer, not an error: the call returns 0 and sets editable to
  // 0.
  ASSERT_EQ(table_.isObjEditable(doc_, notes, &editable, nullptr), 0);
  EXPECT_EQ(editable, 0u);
}

// Uses the base SetUp alone, so a table found on the document can only come from the import.
class PptEditImport : public PptFixture {};

TEST_F(PptEditImport, AnImportedPresentationCarriesTheTable) {
  ASSERT_EQ(import(Presentation{}), 0);
  Edr_DocumentEditCallbacks t{};
  ASSERT_EQ(Edr_getDocumentEditCallback(doc_, &t), 0);
  EXPECT_EQ(t.editable, 1u);
  EXPECT_NE(t.duplicateSection, nullptr);
  // Goes through the document's public call instead of the slot. The single imported slide has id
  // 256, so its copy becomes 257.
  ASSERT_EQ(Edr_Document_Edit_duplicateSection(doc_, 0, 1), 0);
  ASSERT_EQ(Edr_getSectionCount(doc_), 2);
  Edr_Object *copy = Edr_getSectionGroup(doc_, 1);
  char *id = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupIdStringChar(doc_, copy, &id), 0);
  EXPECT_STREQ(id, "SlideID-257");
  Pal_Mem_free(id);
  Edr_Obj_releaseHandle(doc_, copy);
}

}  // namespace
