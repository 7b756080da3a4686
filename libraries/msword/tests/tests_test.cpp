// The DOC tests of what may be selected and edited, fields, and the handlers DOC registers on the editing
// context.
#include "doc_fixture.h"

namespace {

using doc_test::DocTest;

// Adds nothing to the shared fixture. The subclass only gives the tests below a suite name of
// their own.
class DocTests : public DocTest {};

// The answer is passed in and out: some parents leave the caller's value alone and others
// overwrite it. For the overwriting cases the preset is the opposite of the expected answer, so a
// call that wrote nothing would fail: the page break goes from 0 to 1, the other field and the
// bare text from 1 to 0.
TEST_F(DocTests, TextIsEditableByTheRunThatHoldsIt) {
  Edr_Object *section = group(root_, msword_group::kSection);
  Edr_Object *p = group(section, msword_group::kParagraph);
  Edr_Object *plain = run(p, u"a");
  Edr_Object *link = run(p, u"b");
  makeField(link, msword_field::kHyperlink);
  Edr_Object *page = run(p, u"3");
  makeField(page, 33);
  Edr_Object *noField = run(p, u"c");
  makeField(noField, msword_field::kNoneAlt);
  Edr_Object *pageBreak = group(p, msword_group::kPageBreak);
  text(pageBreak, u"\f");
  Edr_Object *bare = text(p, u"d");  // straight in the paragraph
  struct Case {
    const char *name;
    Edr_Object *text;
    uint32_t preset;
    uint32_t answer;
  } cases[] = {
      {"plain run keeps the answer", children(plain)[0], 1, 1},
      {"plain run keeps a cleared answer", children(plain)[0], 0, 0},
      {"link field keeps it", children(link)[0], 1, 1},
      {"no-field type keeps it", children(noField)[0], 1, 1},
      {"other field", children(page)[0], 1, 0},
      {"page break", children(pageBreak)[0], 0, 1},
      {"other parent", bare, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t answer = c.preset;
    EXPECT_EQ(EdrParser_TextObj_isEditable(doc_, c.text, &answer), 0);
    EXPECT_EQ(answer, c.answer);
  }
  // From here on only the return codes are checked, so the answer is not reset between the calls.
  uint32_t answer = 1;
  EXPECT_EQ(EdrParser_TextObj_isEditable(doc_, p, &answer), 8);  // not text
  Edr_Object *detached = nullptr;
  // Created outside the tree so that it has no parent to ask about. The test holds this handle
  // itself and releases it after the check.
  ASSERT_EQ(Edr_Primitive_text(doc_, nullptr, Edr_InsertPosition_Unattached, &detached, u"x", 1), 0);
  EXPECT_EQ(EdrParser_TextObj_isEditable(doc_, detached, &answer), 8);  // no parent
  Edr_Obj_releaseHandle(doc_, detached);
  EXPECT_EQ(EdrParser_TextObj_isEditable(nullptr, bare, &answer), 16);
  EXPECT_EQ(EdrParser_TextObj_isEditable(doc_, bare, nullptr), 16);

  // Through the table: the shared walk (a stand-in here) asks these tests.
  uint32_t editable = 0;
  // The 1 cannot be left over from the caller, since editable goes in as 0.
  EXPECT_EQ(Edr_Document_Edit_isObjEditable(doc_, children(link)[0], &editable, nullptr), 0);
  EXPECT_EQ(editable, 1u);
  // Goes in with the 1 left by the call before, so the 0 shows that the answer was written.
  EXPECT_EQ(Edr_Document_Edit_isObjEditable(doc_, children(page)[0], &editable, nullptr), 0);
  EXPECT_EQ(editable, 0u);
}

// Uses the same in-and-out answer. Runs, page breaks and the section in the tree turn 0 into 1, a
// paragraph frame turns 1 into 0, and a paragraph returns whichever value it was given.
TEST_F(DocTests, SelectabilityByGroupType) {
  Edr_Object *section = group(root_, msword_group::kSection);
  Edr_Object *p = group(section, msword_group::kParagraph);
  Edr_Object *r = run(p, u"a");
  Edr_Object *frame = group(p, msword_group::kParagraphFrame);
  Edr_Object *pageBreak = group(p, msword_group::kPageBreak);
  Edr_Object *master = nullptr;
  // Left unattached to contrast with the section under the root. Its case goes in as 0 and comes
  // out as 0, so it shows that nothing set the answer, not whether it was written.
  ASSERT_EQ(Edr_Primitive_group(doc_, nullptr, Edr_InsertPosition_Unattached, msword_group::kMasterSection, &master),
            0);
  struct Case {
    const char *name;
    Edr_Object *object;
    uint32_t preset;
    uint32_t answer;
  } cases[] = {
      {"run", r, 0, 1},
      {"page break", pageBreak, 0, 1},
      {"section in the tree", section, 0, 1},
      {"master section alone", master, 0, 0},
      {"paragraph frame", frame, 1, 0},
      {"paragraph keeps it", p, 0, 0},
      {"paragraph keeps a set answer", p, 1, 1},
      {"text keeps it", children(r)[0], 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t answer = c.preset;
    EXPECT_EQ(EdrParser_isSelectable(doc_, c.object, &answer), 0);
    EXPECT_EQ(answer, c.answer);
  }
  // Released only after the loop, because the case table still points at it.
  Edr_Obj_releaseHandle(doc_, master);
  uint32_t answer = 0;
  EXPECT_EQ(EdrParser_isSelectable(doc_, nullptr, &answer), 16);
}

TEST_F(DocTests, FieldTypesComeFromTheRunsFirstStyle) {
  Edr_Object *section = group(root_, msword_group::kSection);
  Edr_Object *p = group(section, msword_group::kParagraph);
  Edr_Object *plain = run(p, u"a");
  Edr_Object *link = run(p, u"b");
  makeField(link, msword_field::kHyperlink);
  int32_t type = 0;
  EXPECT_EQ(EdrParser_TextGroup_getFieldType(doc_, plain, 0, &type), 0);
  EXPECT_EQ(type, msword_field::kNone);
  EXPECT_FALSE(EdrParser_TextGroup_isField(doc_, plain));
  EXPECT_EQ(EdrParser_TextGroup_getFieldType(doc_, link, 0, &type), 0);
  EXPECT_EQ(type, msword_field::kHyperlink);
  EXPECT_TRUE(EdrParser_TextGroup_isField(doc_, link));
  // type still holds the hyperlink value from the call before, so reading kNone proves that a
  // level with no field is reported by writing the output and returning 0, not by leaving it
  // alone.
  EXPECT_EQ(EdrParser_TextGroup_getFieldType(doc_, link, 1, &type), 0);  // no second level
  EXPECT_EQ(type, msword_field::kNone);
}

// The handler is called directly, and hyperlinkStyleCalls is a running total: it stays 0 through
// the plain run and the page field and reaches 1 only at the link. Both kinds of field stop being
// fields, but only the link has its style handled as well.
TEST_F(DocTests, TheFieldCodeHandlerStripsFieldsAndTheLinkLookOfLinks) {
  ASSERT_NE(word_.fieldCodeHandler, nullptr);
  Edr_Object *section = group(root_, msword_group::kSection);
  Edr_Object *p = group(section, msword_group::kParagraph);
  Edr_Object *plain = run(p, u"a");
  Edr_Object *link = run(p, u"b");
  makeField(link, msword_field::kHyperlink);
  Edr_Object *page = run(p, u"3");
  makeField(page, 33);

  EXPECT_EQ(word_.fieldCodeHandler(doc_, plain), 0);
  EXPECT_EQ(word_.hyperlinkStyleCalls, 0);
  EXPECT_EQ(word_.fieldCodeHandler(doc_, page), 0);
  EXPECT_EQ(word_.hyperlinkStyleCalls, 0);
  EXPECT_FALSE(EdrParser_TextGroup_isField(doc_, page));
  EXPECT_EQ(word_.fieldCodeHandler(doc_, link), 0);
  EXPECT_EQ(word_.hyperlinkStyleCalls, 1);
  EXPECT_FALSE(EdrParser_TextGroup_isField(doc_, link));
  EXPECT_EQ(word_.fieldCodeHandler(doc_, nullptr), 16);
}

TEST_F(DocTests, ThePrivateDataHandlerRemovesOnlyParagraphListData) {
  ASSERT_NE(word_.removeHandler, nullptr);
  Edr_Object *section = group(root_, msword_group::kSection);
  Edr_Object *p = group(section, msword_group::kParagraph);
  Edr_Object *r = run(p, u"a");
  // kind is tested as a set of bits, with 8 the one that matters here: 64 lacks it and leads to no
  // call, while 72 = 64 + 8 has it and leads to one. Objects that are not paragraphs are refused
  // without a call, a run or null with 8 and a text object with 1540.
  struct Case {
    const char *name;
    Edr_Object *object;
    int32_t kind;
    long result;
    int calls;
  } cases[] = {
      {"paragraph without the bit", p, 64, 0, 0},
      {"paragraph", p, 8, 0, 1},
      {"paragraph with more bits", p, 72, 0, 1},
      {"run", r, 8, 8, 0},
      {"no object", nullptr, 8, 8, 0},
      {"text object", children(r)[0], 8, 1540, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case so that calls is a count for that case and not a running total.
    word_.listDataCalls = 0;
    EXPECT_EQ(word_.removeHandler(doc_, c.object, c.kind), c.result);
    EXPECT_EQ(word_.listDataCalls, c.calls);
  }
  EXPECT_EQ(word_.removeHandler(nullptr, p, 8), 16);
}

// A paragraph record for the copy: a counted int.
long copyInt(void *data, void **copy) {
  // The copy gets memory of its own, so each paragraph can free its record independently. It is
  // one more than the source, which lets a test tell a copy from the original.
  auto *c = static_cast<int *>(Pal_Mem_malloc(sizeof(int)));
  if (c == nullptr) return 1;
  *c = *static_cast<int *>(data) + 1;
  *copy = c;
  return 0;
}
// Must match the Pal_Mem_malloc used for both the original record and its copies.
void freeInt(void *data) { Pal_Mem_free(data); }

// The order of the steps matters: a source without data succeeds even before any handlers are
// installed, the same call fails with 9 once there is data to copy, and it succeeds after the
// installation.
TEST_F(DocTests, ParagraphPrivateDataIsCopiedWithTheExportHandlers) {
  Edr_Object *section = group(root_, msword_group::kSection);
  Edr_Object *a = group(section, msword_group::kParagraph);
  Edr_Object *b = group(section, msword_group::kParagraph);
  Edr_Object *t = text(a, u"x");
  EXPECT_EQ(MSWord_Edit_copyParagraphPrivData(doc_, a, b), 0);  // nothing to copy
  auto *value = static_cast<int *>(Pal_Mem_malloc(sizeof(int)));
  *value = 41;
  // freeInt goes in with the record, and the test does not free value itself. copyInt is given
  // here too, yet the next copy still fails, so the object's own copy function does not stand in
  // for the installed handlers.
  ASSERT_EQ(Edr_Obj_setPrivData(doc_, a, value, copyInt, nullptr, freeInt), 0);
  EXPECT_EQ(MSWord_Edit_copyParagraphPrivData(doc_, a, b), 9);  // no DOC export handlers yet

  // The braces zero every other member, so the two functions set below are the only services
  // offered.
  MSWord_WordEditServices withExport{};
  withExport.copyParagraphPrivData = copyInt;
  withExport.releaseParagraphPrivData = freeInt;
  MSWord_Edit_installWordEditServices(&withExport);
  ASSERT_EQ(MSWord_Edit_copyParagraphPrivData(doc_, a, b), 0);
  void *copied = nullptr;
  ASSERT_EQ(Edr_Obj_getPrivData(doc_, b, &copied), 0);
  ASSERT_NE(copied, nullptr);
  // 41 + 1 = 42 shows that copyInt ran exactly once: a shared pointer would read 41 and a second
  // copy 43.
  EXPECT_EQ(*static_cast<int *>(copied), 42);
  // The source is valid and has data, so the 8 comes from the target, which is text and not a
  // paragraph.
  EXPECT_EQ(MSWord_Edit_copyParagraphPrivData(doc_, a, t), 8);
  EXPECT_EQ(MSWord_Edit_copyParagraphPrivData(nullptr, a, b), 16);
}

}  // namespace
