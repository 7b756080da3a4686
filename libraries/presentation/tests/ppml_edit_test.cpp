// The editing operations of a PPTX document, installed and finer, and the private data of its shapes and
// paragraphs, on slides built as the import builds them.
#include <gtest/gtest.h>

#include <string>

#include "display/graphics_services.h"
#include "drawing/drawingqueries.h"
#include "drawing_fixture.h"
#include "edr/clone.h"
#include "edr/editcallbacks.h"
#include "edr/groupstyle.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/text.h"
#include "presentation/ppml_edit.h"
#include "presentation/ppml_translate.h"
#include "wasp/path.h"

namespace {

using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// Replaces the base fixture's document with one prepared as the import leaves it, and offers
// builders for slides, text bodies and margins. Handles on held_ are not released by the tests
// themselves.
class PpmlEdit : public drawing_test::DrawingTest {
 protected:
  void SetUp() override {
    drawing_test::DrawingTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so it has to be asked
    // for here before the document is used.
    if (HasFatalFailure()) return;
    // A document with the dictionary the import seeds, so that the group types have their fixed atoms.
    Edr_Obj_releaseHandle(doc_, root_);
    // The root handle is released before its document goes. The new document and root take the
    // same members, so the helpers work on them.
    Edr_destroy(doc_);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(Ppml_DictionarySeed)), 0);
    ASSERT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), 0);
    // Checks that the seeded names really received the fixed atoms, on which the level tests
    // depend.
    ASSERT_EQ(intern("TxLevel-1"), Ppml_Atom_TxLevel1);
    ASSERT_EQ(setDirectDocumentEditCallbacks(doc_), 0);
    ASSERT_EQ(Edr_getDocumentEditCallback(doc_, &table_), 0);
  }

  // A slide with its record and a registered drawing group.
  Edr_Object *slide(int n) {
    // The number fixes the slide's three names: slide(2) has id "257", relationship "rId2" and
    // part /ppt/slides/slide2.xml. The drawing becomes the slide's first child, so child(slide, 0)
    // finds it.
    Edr_Object *s = group(root_, "Slide");
    std::string part = "/ppt/slides/slide" + std::to_string(n) + ".xml";
    EXPECT_EQ(Ppml_Edit_attachSldPrivData(doc_, s, std::to_string(255 + n).c_str(), ("rId" + std::to_string(n)).c_str(),
                                          part.c_str()),
              0);
    Edr_Object *d = group(s, "Drawing");
    EXPECT_EQ(Edr_Drawing_registerDrawing(doc_, d, 0, 0, 0), 0);
    return s;
  }
  // Counts from zero and returns null when there are too few children. Handles passed on the way
  // are released; the one returned is put on held_, so callers must not release it.
  Edr_Object *child(Edr_Object *parent, int n) {
    Edr_Object *c = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, parent, &c), 0);
    for (int i = 0; i < n && c != nullptr; ++i) {
      Edr_Object *next = nullptr;
      EXPECT_EQ(Edr_Obj_getNextSibling(doc_, c, &next), 0);
      Edr_Obj_releaseHandle(doc_, c);
      c = next;
    }
    if (c != nullptr) held_.push_back(c);
    return c;
  }
  // A text body of the type (with a group id when given) holding one paragraph of the level (1-based) with
  // one run of text; the paragraph, run and text come back.
  struct Text {
    Edr_Object *body, *paragraph, *run, *text;
  };
  Text textBody(Edr_Object *parent, const char *type, int level, const char16_t *id = u"sp2") {
    Text t{};
    t.body = group(parent, type);
    // A null id leaves the body without a group id, which the finer operations treat as not
    // editable.
    if (id != nullptr) {
      EXPECT_EQ(Edr_Obj_setGroupIdString(doc_, t.body, id, std::char_traits<char16_t>::length(id)), 0);
    }
    // The level here counts from one, as the type names do, while the indent operations count from
    // zero: level 3 makes a TxLevel-3 paragraph that reports 2.
    t.paragraph = group(t.body, ("TxLevel-" + std::to_string(level)).c_str());
    t.run = group(t.paragraph);
    EXPECT_EQ(Edr_Primitive_text(doc_, t.run, Edr_InsertPosition_LastChild, &t.text, u"Hello", 5), 0);
    held_.push_back(t.text);
    return t;
  }
  std::string typeName(Edr_Object *g) {
    uint32_t atom = 0;
    EXPECT_EQ(Edr_Obj_getGroupType(doc_, g, &atom), 0);
    char *name = nullptr;
    // The dictionary hands out a string that is freed below, so the name is copied into out first.
    Edr_Dict_getCharString(doc_, atom, &name);
    std::string out = name != nullptr ? name : "";
    Pal_Mem_free(name);
    return out;
  }
  std::string attribute(Edr_Object *g, const char16_t *name) {
    char16_t *value = nullptr;
    // "(absent)" keeps a missing attribute apart from one that is there but empty; tests that
    // expect "" rely on the difference.
    if (Edr_Obj_getW3CPropertyString(doc_, g, name, &value) != 0 || value == nullptr) return "(absent)";
    std::string out;
    // Narrows character by character, which is good enough for the plain ASCII markup used here.
    for (const char16_t *c = value; *c != 0; ++c) out += char(*c);
    Pal_Mem_free(value);
    return out;
  }
  // Returns nothing because ASSERT can be used only in functions that return void; callers do not
  // see a failure as a return value.
  void setMargins(Edr_Object *paragraph, int32_t margin, bool withPosition) {
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyLength(&p, P::Edr_Style_PropertyType_MarginLeft, margin);
    ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    if (withPosition) {
      // The list position is the negative of the margin: a margin of 0x10000 comes with a position
      // of -0x10000.
      Edr_Style_setPropertyLength(&p, P::Edr_Style_PropertyType_ListStylePosition, -margin);
      ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    }
    ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, paragraph, rule), 0);
  }
  // The 16.16 length of the paragraph's inline property, INT32_MIN when absent.
  int32_t length(Edr_Object *paragraph, int32_t id) {
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, paragraph, &rule), 0);
    const Edr_Style_Property *p = rule != nullptr ? Edr_StyleRule_getProperty(rule, id) : nullptr;
    // The value is taken before the rule is destroyed, since the property belongs to that rule.
    int32_t out = p != nullptr ? Edr_Style_getPropertyLength(p) : INT32_MIN;
    Edr_StyleRule_destroy(rule);
    return out;
  }
  std::string dump(Edr_Object *g) {
    char *text = Edr_Obj_getPrivDataDump(doc_, g);
    // "(none)" means that the group has no private record.
    std::string out = text != nullptr ? text : "(none)";
    Pal_Mem_free(text);
    return out;
  }

  Edr_DocumentEditCallbacks table_{};
};

// Compares the installed table slot by slot; the two loops after the named ones tell filled slots
// from those that must stay null.
TEST_F(PpmlEdit, TheTableFillsItsSlotsInOrder) {
  EXPECT_EQ(table_.editable, 1u);
  EXPECT_EQ(table_.setStyle, Ppml_Edit_setStyle);
  EXPECT_EQ(table_.moveSection, Ppml_Edit_moveSection);
  EXPECT_EQ(table_.duplicateSection, Ppml_Edit_duplicateSection);
  EXPECT_EQ(table_.deleteSection, Ppml_Edit_deleteSection);
  EXPECT_EQ(table_.addSection, addSection);
  EXPECT_EQ(table_.selectionDefaultUnit, Ppml_Edit_selectionDefaultUnit);
  EXPECT_NE(table_.addInk, nullptr);
  // The slots are function pointers of different types, so they are cast to one pointer type to
  // fit a single list.
  for (const void *slot : {(const void *)table_.deleteObject, (const void *)table_.getIndentLevel,
                           (const void *)table_.setIndentLevel, (const void *)table_.isObjEditable})
    EXPECT_NE(slot, nullptr);
  for (const void *slot :
       {(const void *)table_.insertNewTable, (const void *)table_.setHyperlink, (const void *)table_.deleteTableElement,
        (const void *)table_.insertTableRow, (const void *)table_.insertTableColumn,
        (const void *)table_.getListProperty, (const void *)table_.setListProperty, (const void *)table_.refreshList})
    EXPECT_EQ(slot, nullptr);
  uint32_t unit = 0;
  EXPECT_EQ(Ppml_Edit_selectionDefaultUnit(&unit), 0);
  EXPECT_EQ(unit, 1u);
}

TEST_F(PpmlEdit, IndentLevelsAreTheNineLevelAtoms) {
  Edr_Object *d = child(slide(1), 0);
  Text t = textBody(d, "TxBody", 3);
  int32_t level = -1, maximum = -1;
  ASSERT_EQ(table_.getIndentLevel(doc_, t.text, &level, &maximum), 0);
  // The TxLevel-3 paragraph reports 2, and the maximum is 8, the number for TxLevel-9.
  EXPECT_EQ(level, 2);
  EXPECT_EQ(maximum, 8);
  ASSERT_EQ(table_.setIndentLevel(doc_, t.text, 8), 0);
  EXPECT_EQ(typeName(t.paragraph), "TxLevel-9");
  // One above and one below the range 0 to 8: both are refused with 8, while objects that are not
  // inside a paragraph get 0x8108.
  EXPECT_EQ(table_.setIndentLevel(doc_, t.text, 9), 8);
  EXPECT_EQ(table_.setIndentLevel(doc_, t.text, -1), 8);
  EXPECT_EQ(typeName(t.paragraph), "TxLevel-9") << "a refused level changes nothing";
  EXPECT_EQ(table_.getIndentLevel(doc_, t.body, &level, &maximum), 0x8108);
  EXPECT_EQ(table_.setIndentLevel(doc_, d, 0), 0x8108);
}

TEST_F(PpmlEdit, TheFinerIndentFollowsThePlaceholderKindAndMovesTheMargin) {
  Edr_Object *d = child(slide(1), 0);
  // The imported type name and the short placeholder word must be treated alike, so the same
  // checks run for both.
  for (const char *titleType : {"TxTitle", "title"}) {
    Text title = textBody(d, titleType, 1);
    EXPECT_EQ(Ppml_Edit_setIndent(doc_, title.text, 1), 0x8108) << titleType;
    int32_t level = 0, maximum = 0;
    EXPECT_EQ(Ppml_Edit_getIndent(doc_, title.text, &level, &maximum), 0x8108) << titleType;
    uint32_t editable = 0;
    ASSERT_EQ(Ppml_Edit_isObjEditable(doc_, title.text, &editable), 0);
    EXPECT_EQ(editable, 1u) << titleType;
    // The finer setIndent has just refused this text, but the table's setIndentLevel changes the
    // paragraph type even in a title.
    ASSERT_EQ(table_.setIndentLevel(doc_, title.text, 1), 0) << "the installed operation does not ask";
    EXPECT_EQ(typeName(title.paragraph), "TxLevel-2");
  }
  // Other kinds and bodies without an id allow nothing.
  for (auto [type, id] : {std::pair{"TxOther", u"sp3"}, std::pair{"TxBody", (const char16_t *)nullptr}}) {
    Text other = textBody(d, type, 1, id);
    // Starts at 1 so that the 0 expected below proves that the call wrote an answer.
    uint32_t editable = 1;
    ASSERT_EQ(Ppml_Edit_isObjEditable(doc_, other.text, &editable), 0);
    EXPECT_EQ(editable, 0u) << type;
    EXPECT_EQ(Ppml_Edit_deleteObject(doc_, other.text), 0x8108) << type;
  }

  for (const char *bodyType : {"TxBody", "body"}) {
    SCOPED_TRACE(bodyType);
    Text body = textBody(d, bodyType, 2);
    // Kept markup is put on the paragraph to show that a change of level empties it.
    ASSERT_EQ(Edr_Obj_setW3CPropertyString(doc_, body.paragraph, u"pPr", u"<a:pPr lvl=\"1\"/>"), 0);
    setMargins(body.paragraph, 0x10000, true);
    int32_t level = -1, maximum = -1;
    ASSERT_EQ(Ppml_Edit_getIndent(doc_, body.text, &level, &maximum), 0);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(maximum, 8);
    ASSERT_EQ(Ppml_Edit_setIndent(doc_, body.text, 2), 0);
    EXPECT_EQ(typeName(body.paragraph), "TxLevel-3");
    EXPECT_EQ(attribute(body.paragraph, u"pPr"), "");
    // One level deeper adds 0x7000 to both lengths: the margin goes from 0x10000 to 0x17000, the
    // list position from -0x10000 to -0x9000.
    EXPECT_EQ(length(body.paragraph, P::Edr_Style_PropertyType_MarginLeft), 0x17000);
    EXPECT_EQ(length(body.paragraph, P::Edr_Style_PropertyType_ListStylePosition), -0x10000 + 0x7000);
    ASSERT_EQ(Ppml_Edit_setIndent(doc_, body.text, 0), 0);
    EXPECT_EQ(typeName(body.paragraph), "TxLevel-1");
    // From level 2 to level 0 is two levels, yet the margin falls by one step of 0x7000, from
    // 0x17000 back to 0x10000.
    EXPECT_EQ(length(body.paragraph, P::Edr_Style_PropertyType_MarginLeft), 0x10000);
    EXPECT_EQ(Ppml_Edit_setIndent(doc_, body.text, 9), 8);
    EXPECT_EQ(Ppml_Edit_setIndent(doc_, nullptr, 1), 8);
  }
  // Without a left margin nothing moves, and a list position comes only with a margin.
  Text plain = textBody(d, "TxBody", 1);
  ASSERT_EQ(Ppml_Edit_setIndent(doc_, plain.text, 1), 0);
  EXPECT_EQ(length(plain.paragraph, P::Edr_Style_PropertyType_MarginLeft), INT32_MIN);
  Text marginOnly = textBody(d, "TxBody", 1);
  setMargins(marginOnly.paragraph, 0x8000, false);
  ASSERT_EQ(Ppml_Edit_setIndent(doc_, marginOnly.text, 1), 0);
  // There was no list position before; with a margin present it starts from zero and becomes
  // 0x7000.
  EXPECT_EQ(length(marginOnly.paragraph, P::Edr_Style_PropertyType_ListStylePosition), 0x7000);
}

TEST_F(PpmlEdit, DeletingTextTakesItsRunButNeverTheParagraph) {
  Edr_Object *d = child(slide(1), 0);
  Text t = textBody(d, "TxBody", 1);
  // The call answers 0 although nothing is removed, so the child count has to show that the run is
  // still there.
  EXPECT_EQ(table_.deleteObject(doc_, t.paragraph), 0);
  EXPECT_EQ(Edr_Obj_countChildren(doc_, t.paragraph), 1) << "a paragraph with runs stays";
  // Deletes the only text of the only run: the run goes with it, but the emptied paragraph stays
  // until it is deleted by a call of its own.
  ASSERT_EQ(table_.deleteObject(doc_, t.text), 0);
  EXPECT_EQ(Edr_Obj_countChildren(doc_, t.paragraph), 0) << "the run went with its only text";
  EXPECT_EQ(Edr_Obj_countChildren(doc_, t.body), 1) << "the paragraph stays";
  ASSERT_EQ(table_.deleteObject(doc_, t.paragraph), 0);
  EXPECT_EQ(Edr_Obj_countChildren(doc_, t.body), 0) << "an empty paragraph can be deleted";

  // A run that keeps other text stays with it.
  Text two = textBody(d, "TxBody", 1);
  Edr_Object *second = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, two.run, Edr_InsertPosition_LastChild, &second, u"World", 5), 0);
  ASSERT_EQ(table_.deleteObject(doc_, two.text), 0);
  EXPECT_EQ(Edr_Obj_countChildren(doc_, two.run), 1);
  EXPECT_EQ(Edr_Obj_countChildren(doc_, two.paragraph), 1);
  Edr_Obj_releaseHandle(doc_, second);
  // A drawing is neither text nor paragraph, so the operation refuses it.
  EXPECT_EQ(table_.deleteObject(doc_, d), 0x8108);

  // The finer delete takes every ancestor it empties up to the text body, which stays.
  Text finer = textBody(d, "TxBody", 1);
  // Here the run and the paragraph go in one call, where the installed operation above needed a
  // second one for the paragraph.
  ASSERT_EQ(Ppml_Edit_deleteObject(doc_, finer.text), 0);
  EXPECT_EQ(Edr_Obj_countChildren(doc_, finer.body), 0);
  // The bodies of t, two and finer are still under the drawing, including the two that have become
  // empty.
  EXPECT_EQ(Edr_Obj_countChildren(doc_, d), 3);
  EXPECT_EQ(Ppml_Edit_deleteObject(doc_, nullptr), 8);
}

TEST_F(PpmlEdit, DuplicatingTheLastSlidePutsTheCopyAfterIt) {
  slide(1);
  Edr_Object *last = slide(2);
  Edr_Object *d = child(last, 0);
  Edr_Object *shape = group(d);
  // The original needs a shape with an id, so that the ids handed out in the copy can be compared
  // with it below.
  ASSERT_EQ(Edr_Drawing_assignShapeId(doc_, d, shape), 0);
  // The first number is the index of the slide to copy, the second the place of the copy: slide 1
  // of two is copied to place 2, the end.
  ASSERT_EQ(table_.duplicateSection(doc_, 1, 2), 0);
  ASSERT_EQ(Edr_getSectionCount(doc_), 3);
  Edr_Object *copy = child(root_, 2);
  // The copy's slide id is empty, while the relationship and part number are still those of the
  // slide it was made from.
  EXPECT_EQ(dump(copy), "sldId = , sldRId = rId2, sldPartNum = 2");
  Edr_Object *copyDrawing = child(copy, 0);
  EXPECT_EQ(Edr_Obj_countChildren(doc_, copyDrawing), 1);
  // The copied shape has a new, higher id, so shape ids are not shared between the two slides.
  EXPECT_GT(Edr_Drawing_GetLastId(doc_, copyDrawing), Edr_Drawing_GetLastId(doc_, d));
  // The first slide's empty drawing is copied too, registered as a drawing of its own.
  ASSERT_EQ(table_.duplicateSection(doc_, 0, 0), 0);
  Edr_Object *front = child(root_, 0);
  EXPECT_EQ(dump(front), "sldId = , sldRId = rId1, sldPartNum = 1");
  Edr_Object *added = group(child(front, 0));
  // No drawing is named, so the id has to come through the drawing that the new group stands in.
  EXPECT_EQ(Edr_Drawing_assignShapeId(doc_, nullptr, added), 0);
  // A source index and a target place outside the document are refused with 0x601, and the count
  // of four shows that neither call added a slide.
  EXPECT_EQ(table_.duplicateSection(doc_, 7, 0), 0x601);
  EXPECT_EQ(table_.duplicateSection(doc_, 0, 9), 0x601);
  EXPECT_EQ(Edr_getSectionCount(doc_), 4);
}

TEST_F(PpmlEdit, AStyleEmptiesTheKeptMarkupOfItsParagraphOrRun) {
  Edr_Object *d = child(slide(1), 0);
  Text t = textBody(d, "TxBody", 1);
  // Both groups get both attributes, so that the loop below can show which one is emptied and that
  // the other survives.
  for (Edr_Object *g : {t.paragraph, t.run}) {
    ASSERT_EQ(Edr_Obj_setW3CPropertyString(doc_, g, u"pPr", u"<a:pPr/>"), 0);
    ASSERT_EQ(Edr_Obj_setW3CPropertyString(doc_, g, u"rPr", u"<a:rPr/>"), 0);
  }
  for (auto [g, emptied, kept] : {std::tuple{t.paragraph, u"pPr", u"rPr"}, std::tuple{t.run, u"rPr", u"pPr"}}) {
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    ASSERT_EQ(table_.setStyle(doc_, g, &rule), 0);
    // The rule is passed by address and taken over, so the caller's pointer must come back null
    // and there is nothing left to destroy.
    EXPECT_EQ(rule, nullptr);
    EXPECT_EQ(attribute(g, emptied), "");
    EXPECT_NE(attribute(g, kept), "");
  }
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  // A piece of text is no group that could hold a style, so the call fails; the rule is gone all
  // the same.
  EXPECT_NE(Ppml_Edit_setStyle(doc_, t.text, &rule), 0);
  EXPECT_EQ(rule, nullptr) << "taken over on failure too";
  EXPECT_EQ(Ppml_Edit_setStyle(doc_, t.run, nullptr), 8);
}

TEST_F(PpmlEdit, ShapesAreEditableAsTheTopShapeAndTextOutsideObjects) {
  Edr_Object *d = child(slide(1), 0);
  // Makes a group that counts as a shape: an id from the drawing plus an anchor position in its
  // attribute rule. The outermost shape gets a client anchor, nested ones a child anchor.
  auto shape = [&](Edr_Object *parent, int32_t anchor) {
    Edr_Object *s = group(parent);
    EXPECT_EQ(Edr_Drawing_assignShapeId(doc_, d, s), 0);
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyPosition(&p, anchor, V::Edr_Style_PropertyValue_Kind_PositionedOrigins, 1, 2);
    EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    EXPECT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, s, rule), 0);
    return s;
  };
  Edr_Object *top = shape(d, P::Edr_Style_PropertyType_Drawing_ClientAnchorPos);
  Edr_Object *inner = shape(top, P::Edr_Style_PropertyType_Drawing_ChildAnchorPos);
  Edr_Object *innermost = shape(inner, P::Edr_Style_PropertyType_Drawing_ChildAnchorPos);
  Edr_EditObjData record{};
  uint32_t editable = 0;
  ASSERT_EQ(table_.isObjEditable(doc_, innermost, &editable, &record), 0);
  EXPECT_EQ(editable, 1u);
  EXPECT_EQ(record.kind, 4);
  EXPECT_EQ(record.first, innermost);
  // The record names the object asked about and the outermost shape around it; the shape between
  // them does not appear.
  EXPECT_EQ(record.second, top);
  // The record's contents are given back through its own finaliser, so the test does not release
  // the two handles itself.
  Edr_EditObjData_finalise(doc_, &record);
  // A group without a shape id and anchor is not a shape. The answer is preset to 1 to show that 0
  // is written.
  Edr_Object *loose = group(d);
  editable = 1;
  ASSERT_EQ(table_.isObjEditable(doc_, loose, &editable, nullptr), 0);
  EXPECT_EQ(editable, 0u);

  Text text = textBody(d, "TxBody", 1);
  editable = 0;
  ASSERT_EQ(table_.isObjEditable(doc_, text.text, &editable, nullptr), 0);
  EXPECT_EQ(editable, 1u);
  Edr_Object *ole = group(d, "Ole");
  Text inOle = textBody(ole, "TxBody", 1);
  // Run with both starting values, because a single one could not tell an untouched answer from a
  // written one.
  for (uint32_t before : {0u, 1u}) {
    editable = before;
    ASSERT_EQ(table_.isObjEditable(doc_, inOle.text, &editable, nullptr), 0);
    EXPECT_EQ(editable, before) << "text of an object leaves the answer as it was";
  }
}

TEST_F(PpmlEdit, ShapeRecordsNeedTheirSlideAndParagraphsCountFromOne) {
  Edr_Object *s = slide(1);
  Edr_Object *d = child(s, 0);
  Text t = textBody(d, "TxBody", 1);
  // A shape without an id is accepted but gets no record.
  EXPECT_EQ(Ppml_Edit_attachSpPrivData(doc_, t.body, nullptr), 0);
  EXPECT_EQ(dump(t.body), "(none)");
  // The id comes from the file: its dump stops at the record's size.
  ASSERT_EQ(Ppml_Edit_attachSpPrivData(doc_, t.body, u"12345678901234567890"), 0);
  // Of the twenty characters the first twelve are shown.
  EXPECT_EQ(dump(t.body), "spId = 123456789012");
  // textBody has already made one paragraph without a record, so these three are children 1 to 3
  // and get the numbers 1 to 3.
  for (int i = 0; i < 3; ++i) {
    Edr_Object *para = group(t.body, "TxLevel-1");
    ASSERT_EQ(Ppml_Edit_attachParaPrivData(doc_, para), 0);
  }
  EXPECT_EQ(dump(child(t.body, 0)), "(none)");
  EXPECT_EQ(dump(child(t.body, 1)), "paraId = 1, refParaId = 0") << "its sibling before has no record";
  EXPECT_EQ(dump(child(t.body, 3)), "paraId = 3, refParaId = 0");
  // Another text group starts again at 1; one without a record numbers nothing.
  Text other = textBody(d, "TxBody", 1);
  ASSERT_EQ(Ppml_Edit_attachSpPrivData(doc_, other.body, u"7"), 0);
  Edr_Object *para = group(other.body, "TxLevel-2");
  ASSERT_EQ(Ppml_Edit_attachParaPrivData(doc_, para), 0);
  EXPECT_EQ(dump(para), "paraId = 1, refParaId = 0");
  Text bare = textBody(d, "TxBody", 1);
  // The body has no shape record, so its paragraph gets none either, and the call still answers 0.
  ASSERT_EQ(Ppml_Edit_attachParaPrivData(doc_, bare.paragraph), 0);
  EXPECT_EQ(dump(bare.paragraph), "(none)");
  EXPECT_EQ(Ppml_Edit_attachParaPrivData(doc_, root_), 0);

  // A copy keeps the id and numbers without the references.
  Edr_Object *copy = nullptr;
  ASSERT_EQ(Edr_Obj_cloneCreate(doc_, other.body, 1, nullptr, nullptr, doc_, &copy), 0);
  held_.push_back(copy);
  EXPECT_EQ(dump(copy), "spId = 7");
  // Child 1 is the paragraph with the record; child 0 is the one textBody made.
  EXPECT_EQ(dump(child(copy, 1)), "paraId = 1, refParaId = 0");

  // Shapes of a master or layout, whose slide group carries no slide record, or of no slide, get none.
  Edr_Object *master = group(root_, "Slide");
  Text onMaster = textBody(group(master, "Drawing"), "TxBody", 1);
  EXPECT_EQ(Ppml_Edit_attachSpPrivData(doc_, onMaster.body, u"3"), 0);
  EXPECT_EQ(dump(onMaster.body), "(none)");
  Text loose = textBody(group(root_), "TxBody", 1);
  EXPECT_EQ(Ppml_Edit_attachSpPrivData(doc_, loose.body, u"4"), 0);
  EXPECT_EQ(dump(loose.body), "(none)");
}

TEST_F(PpmlEdit, W3CPropertiesAbsentOrEmptyAreNull) {
  Edr_Object *g = group(root_);
  // Starts as a made-up address that is not read, so that the null expected below must have been
  // written by the call.
  char16_t *value = reinterpret_cast<char16_t *>(1);
  EXPECT_EQ(Ppml_getW3CProperty(doc_, g, u"pPr", &value), 0);
  EXPECT_EQ(value, nullptr);
  // Now the group has a property, but not the one asked for; the step after this sets the right
  // one to an empty string. Both count as null.
  ASSERT_EQ(Edr_Obj_setW3CPropertyString(doc_, g, u"other", u"x"), 0);
  EXPECT_EQ(Ppml_getW3CProperty(doc_, g, u"pPr", &value), 0);
  EXPECT_EQ(value, nullptr);
  ASSERT_EQ(Edr_Obj_setW3CPropertyString(doc_, g, u"pPr", u""), 0);
  EXPECT_EQ(Ppml_getW3CProperty(doc_, g, u"pPr", &value), 0);
  EXPECT_EQ(value, nullptr);
  ASSERT_EQ(Edr_Obj_setW3CPropertyString(doc_, g, u"pPr", u"<a:pPr/>"), 0);
  ASSERT_EQ(Ppml_getW3CProperty(doc_, g, u"pPr", &value), 0);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::u16string(value), u"<a:pPr/>");
  // A value that is found belongs to the caller and has to be freed.
  Pal_Mem_free(value);
}

TEST_F(PpmlEdit, InkGoesOntoTheShapeTreeAfterTheBackgroundWithAShapeIdOfItsOwn) {
  // The ink's path primitives are made through the model's graphics services.
  struct Graphics {
    // Installed and removed by constructor and destructor, so that the services are taken away
    // even when an ASSERT leaves the test early.
    Graphics() { Edr_Services_installGraphics(Display_graphicsServices()); }
    ~Graphics() { Edr_Services_installGraphics(nullptr); }
  } graphics;
  Edr_Object *d = child(slide(1), 0);
  Edr_Object *background = group(d);
  // The style name is what marks this group as the background, so that the ink must go to the
  // sibling after it.
  ASSERT_EQ(Edr_Obj_setGroupStyleChar(doc_, background, "Background"), 0);
  Edr_Object *tree = group(d);
  Wasp_Path *path = nullptr;
  ASSERT_EQ(Wasp_Path_create(&path, 0x10000), 0);
  ASSERT_EQ(Wasp_Path_moveTo(path, 0x10000, 0x10000), 0);
  ASSERT_EQ(Wasp_Path_lineTo(path, 0x20000, 0x18000), 0);
  Edr_Object *ink = nullptr;
  // The fourth argument is the slide's index, here the one slide at 0. The ink group comes back
  // through the last argument.
  ASSERT_EQ(table_.addInk(doc_, nullptr, nullptr, 0, path, 0x1000, 0x1000, 0xFF0000FF, 0, 1, &ink), 0);
  ASSERT_NE(ink, nullptr);
  held_.push_back(ink);
  EXPECT_EQ(Edr_Obj_countChildren(doc_, background), 0);
  EXPECT_EQ(Edr_Obj_countChildren(doc_, tree), 1);
  Edr_Object *last = child(tree, 0);
  EXPECT_EQ(last, ink);
  uint32_t id = 0;
  ASSERT_EQ(Edr_Drawing_getShapeId(doc_, ink, &id), 0);
  EXPECT_GT(id, 0u);
  // No such slide: nothing is done.
  Edr_Object *none = reinterpret_cast<Edr_Object *>(1);
  EXPECT_EQ(table_.addInk(doc_, nullptr, nullptr, 5, path, 0x1000, 0x1000, 0xFF0000FF, 0, 1, &none), 0);
  EXPECT_EQ(none, nullptr);
  // Both calls were given the same path and it is still the test's own, so it is destroyed here.
  Wasp_Path_destroy(path);
}

}  // namespace
