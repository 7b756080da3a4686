// Deleting objects of a word-processing document: the containers left without useful content go too, the
// paragraph of a single-paragraph table cell keeps a run.
#include "doc_fixture.h"

namespace {

using doc_test::DocTest;

class DocDelete : public DocTest {
 protected:
  // section > table > row > cell > paragraph > run.
  Edr_Object *cellParagraph(Edr_Object **cell) {
    Edr_Object *section = group(root_, msword_group::kSection);
    Edr_Object *table = group(section, 37);
    Edr_Object *row = group(table, 43);
    *cell = group(row, msword_group::kTableCell);
    return group(*cell, msword_group::kParagraph);
  }
};

TEST_F(DocDelete, TheOnlyRunOfACellsOnlyParagraphIsReplacedByAParagraphSeparatorRun) {
  Edr_Object *cell = nullptr;
  Edr_Object *p = cellParagraph(&cell);
  Edr_Object *r = run(p, u"gone");
  const uint32_t styled[2] = {77, 0};
  ASSERT_EQ(Edr_Obj_setGroupStyles(doc_, r, styled, 2), 0);
  ASSERT_EQ(Edr_Document_Edit_deleteObject(doc_, r), 0);
  ASSERT_EQ(children(cell).size(), 1u);
  std::vector<Edr_Object *> runs = children(p);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NE(runs[0], r);
  EXPECT_EQ(typeOf(runs[0]), msword_group::kTextGroup);
  uint32_t atom = 0;
  ASSERT_EQ(Edr_Obj_getGroupStyleByIndex(doc_, runs[0], 0, &atom), 0);
  EXPECT_EQ(atom, 77u);  // formatted like the deleted run
  ASSERT_EQ(children(runs[0]).size(), 1u);
  EXPECT_EQ(textOf(children(runs[0])[0]), u"\u2029");
  EXPECT_EQ(word_.fieldCodeCalls, 1);
  EXPECT_EQ(word_.fieldCodeRun, runs[0]);
  EXPECT_EQ(Edr_getEditedFlag(doc_), 1);
}

TEST_F(DocDelete, TheOnlyRunOfAParagraphElsewhereTakesTheParagraphAndRefreshesItsList) {
  Edr_Object *section = group(root_, msword_group::kSection);
  Edr_Object *keep = group(section, msword_group::kParagraph);
  run(keep, u"stays");
  Edr_Object *p = group(section, msword_group::kParagraph);
  Edr_Object *r = run(p, u"gone");
  ASSERT_EQ(Edr_Document_Edit_deleteObject(doc_, r), 0);
  EXPECT_EQ(children(section), std::vector<Edr_Object *>{keep});
  EXPECT_EQ(word_.refreshCalls, 1);
  EXPECT_EQ(events(edr_edit::kInfoEdited), 1);
}

TEST_F(DocDelete, AParagraphWithUsefulContentLeftIsKept) {
  struct Case {
    const char *name;
    int rest;  // 0 another editable run, 1 a style object, 2 a run whose test fails
  } cases[] = {{"editable text", 0}, {"style object", 1}, {"failing test", 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Object *section = group(root_, msword_group::kSection);
    Edr_Object *p = group(section, msword_group::kParagraph);
    Edr_Object *r = run(p, u"gone");
    if (c.rest == 1) {
      Edr_Style_Property prop;
      Edr_Style_initialiseProperty(&prop);
      Edr_Style_setPropertyNumber(&prop, Edr_Style_PropertyType_Width, 1);
      Edr_Object *style = nullptr;
      ASSERT_EQ(Edr_Primitive_style(doc_, p, Edr_InsertPosition_LastChild, &style, &prop), 0);
      Edr_Obj_releaseHandle(doc_, style);
    } else {
      run(p, u"kept");
    }
    word_.editableResult = c.rest == 2 ? 0x99 : 0;
    ASSERT_EQ(Edr_Document_Edit_deleteObject(doc_, r), 0);
    EXPECT_EQ(children(section), std::vector<Edr_Object *>{p});
    EXPECT_EQ(children(p).size(), 1u);
    EXPECT_EQ(word_.refreshCalls, 0);
  }
}

TEST_F(DocDelete, AFieldResultLeftIsNotUsefulContent) {
  // A field run's text is not editable, so the paragraph that holds only it goes too.
  Edr_Object *section = group(root_, msword_group::kSection);
  group(section, msword_group::kParagraph);
  Edr_Object *p = group(section, msword_group::kParagraph);
  Edr_Object *r = run(p, u"gone");
  Edr_Object *field = run(p, u"PAGE 3");
  makeField(field, 33);
  ASSERT_EQ(Edr_Document_Edit_deleteObject(doc_, r), 0);
  EXPECT_EQ(children(section).size(), 1u);
}

TEST_F(DocDelete, AParagraphWithoutListHandlerIsDeletedWithoutError) {
  Edr_Object *section = group(root_, msword_group::kSection);
  Edr_Object *p = group(section, msword_group::kParagraph);
  run(p, u"x");
  word_.refreshResult = 9;  // the facade without a list handler
  ASSERT_EQ(Edr_Document_Edit_deleteObject(doc_, p), 0);
  EXPECT_TRUE(children(section).empty());
  EXPECT_EQ(Edr_getEditedFlag(doc_), 1);
  word_.refreshResult = 0x4242;  // any other failure of the refresh is reported
  Edr_Object *q = group(section, msword_group::kParagraph);
  EXPECT_EQ(Edr_Document_Edit_deleteObject(doc_, q), 0x4242);
}

TEST_F(DocDelete, TheRootAndNothingAreNotDeleted) {
  EXPECT_EQ(Edr_Document_Edit_deleteObject(doc_, nullptr), 0);
  EXPECT_EQ(Edr_Document_Edit_deleteObject(doc_, root_), 0);
  EXPECT_EQ(Word_EditText_deleteObject(nullptr, nullptr, root_), 16);
  // A run directly in a section climbs to the section but never past it to the root.
  Edr_Object *section = group(root_, msword_group::kSection);
  Edr_Object *r = run(section, u"only");
  ASSERT_EQ(Edr_Document_Edit_deleteObject(doc_, r), 0);
  EXPECT_TRUE(children(root_).empty());
}

}  // namespace
