// Blocks with their payloads, the part context and its stacks, the placing of closed groups, and the
// attribute look-ups.
#include "wordml_fixture.h"

#include "edr/groupdata.h"
#include "edr/primitives.h"

#include <map>

namespace {

using wordml_test::WordmlTest;

// Property records of a test: each a small allocation, counted while alive.
std::map<int32_t, int> g_live;
// Every kind gets the same 8 bytes, so a record here is only a pointer to compare; its fields must
// not be read. The kind matters for the count alone.
long recordCreate(Wordml_RecordKind kind, Edr *, void **record) {
  *record = Pal_Mem_malloc(8);
  // A failed allocation returns before the count is raised, so the count covers only records that
  // exist.
  if (*record == nullptr) return 1;
  g_live[kind]++;
  return 0;
}
// The exact counterpart of recordCreate: one step down for each record given back.
void recordDestroy(Wordml_RecordKind kind, void *record) {
  g_live[kind]--;
  Pal_Mem_free(record);
}
// Adds up the counts of all kinds. 0 means that as many records were given back as were made.
int liveRecords() {
  int n = 0;
  for (auto &[kind, count] : g_live) n += count;
  return n;
}

// Replaces the real property records by counted ones, so a test can see from liveRecords whether
// blocks give back what they took.
class ParseState : public WordmlTest {
 protected:
  // The base set-up comes first because it provides the context and the document that are copied
  // into info_ below.
  void SetUp() override {
    WordmlTest::SetUp();
    // The map is global and outlives a test, so it is emptied to keep one test's leftovers out of
    // the next one's counts.
    g_live.clear();
    // The structure starts zeroed, so the two record hooks are the only ones installed.
    Wordml_Hooks hooks{};
    hooks.recordCreate = recordCreate;
    hooks.recordDestroy = recordDestroy;
    Wordml_installHooks(&hooks);
    info_.context = ctx_;
    info_.document = doc_;
  }
  WordmlInfo info_{};
};

// The loop relies on the kinds being consecutive numbers from Block_Section up to Block_Destroyed,
// which is itself left out. A kind added between them is covered without a change here.
TEST_F(ParseState, EveryKindStartsWithItsPayloadAndGivesItAllBack) {
  for (uint32_t kind = Block_Section; kind < Block_Destroyed; kind++) {
    Block *block = nullptr;
    ASSERT_EQ(Block_create(kind, doc_, &block), 0) << kind;
    EXPECT_EQ(block->kind, kind);
    EXPECT_EQ(block->object, nullptr);
    switch (kind) {
      case Block_Paragraph:
        EXPECT_EQ(block->paragraph.flags, Block_P_Empty);
        EXPECT_NE(block->paragraph.paragraphPr, nullptr);
        EXPECT_NE(block->paragraph.markRunPr, nullptr);
        break;
      case Block_Run:
        EXPECT_EQ(block->run.footnoteId, Block_NoNote);
        EXPECT_EQ(block->run.endnoteId, Block_NoNote);
        EXPECT_NE(block->run.runPr, nullptr);
        break;
      // Both note kinds share the same payload, so one set of checks serves the two.
      case Block_Endnote:
      case Block_Footnote:
        EXPECT_EQ(block->note.id, Block_NoNote);
        EXPECT_EQ(block->note.type, Block_NoteTypeUnset);
        break;
      case Block_Table:
        EXPECT_NE(block->table.grid, nullptr);
        break;
      // Kinds without checks of their own still go through creation, destruction and the count
      // below.
      default:
        break;
    }
    Block_destroy(block);
    // Counting inside the loop names the kind that kept a record.
    EXPECT_EQ(liveRecords(), 0) << kind;
  }
  Block_destroy(nullptr);
}

// A block takes its own handle on an object it is given and drops it when the object is replaced,
// cleared or the block destroyed. The test's handles on a and b are separate and are released at
// the end.
TEST_F(ParseState, BlocksHoldOneHandleOnEachObjectTheyName) {
  Block *block = nullptr;
  ASSERT_EQ(Block_create(Block_Table, doc_, &block), 0);
  Edr_Object *a = nullptr, *b = nullptr;
  // The groups are made without a parent, so only handles keep hold of them.
  ASSERT_EQ(Edr_Primitive_group(doc_, nullptr, Edr_InsertPosition_Unattached, Wordml_Group_table, &a), 0);
  ASSERT_EQ(Edr_Primitive_group(doc_, nullptr, Edr_InsertPosition_Unattached, Wordml_Group_tableRow, &b), 0);
  EXPECT_EQ(Block_setObj(block, a), 0);
  EXPECT_EQ(Block_Tbl_setRowGroupObj(block, b), 0);
  // The same object goes into two places of one block, the row group and the row.
  EXPECT_EQ(Block_Tbl_setRowObj(block, b), 0);
  EXPECT_EQ(Block_setObj(block, b), 0);  // the handle on a goes
  EXPECT_EQ(Block_setObj(block, nullptr), 0);
  Block *run = nullptr;
  ASSERT_EQ(Block_create(Block_Run, doc_, &run), 0);
  // A run has no table payload, so there is no place for a row object and the call is refused.
  EXPECT_NE(Block_Tbl_setRowObj(run, b), 0);
  Block_destroy(run);
  Block_destroy(block);
  Edr_Obj_releaseHandle(doc_, a);
  Edr_Obj_releaseHandle(doc_, b);
}

TEST_F(ParseState, TrackedChangeRecordsAreMadeWhenFirstAskedFor) {
  Block *paragraph = nullptr, *run = nullptr;
  ASSERT_EQ(Block_create(Block_Paragraph, doc_, &paragraph), 0);
  ASSERT_EQ(Block_create(Block_Run, doc_, &run), 0);
  // Both blocks already own the records they were created with, so the count is taken as a base.
  int before = liveRecords();
  EXPECT_EQ(paragraph->paragraph.changeParagraphPr, nullptr);
  EXPECT_EQ(paragraph->paragraph.markChangeRunPr, nullptr);
  EXPECT_EQ(run->run.changeRunPr, nullptr);
  ParagraphPr *p = nullptr, *again = nullptr;
  ASSERT_EQ(Block_P_changeParagraphPr(paragraph, &p), 0);
  ASSERT_NE(p, nullptr);
  // A second request gives the record made by the first. That is why four calls raise the count by
  // 3 and not by 4.
  ASSERT_EQ(Block_P_changeParagraphPr(paragraph, &again), 0);
  EXPECT_EQ(again, p);
  RunPr *mark = nullptr, *r = nullptr;
  ASSERT_EQ(Block_P_markChangeRunPr(paragraph, &mark), 0);
  ASSERT_EQ(Block_R_changeRunPr(run, &r), 0);
  EXPECT_NE(mark, nullptr);
  EXPECT_NE(r, nullptr);
  EXPECT_EQ(liveRecords(), before + 3);
  // Only the kind that has the record answers.
  EXPECT_EQ(Block_R_changeRunPr(paragraph, &r), Wordml_Err_Missing);
  // r held a valid record until the refused call, so null here shows that a refusal clears the
  // output.
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(Block_P_changeParagraphPr(run, &p), Wordml_Err_Missing);
  EXPECT_EQ(Block_P_markChangeRunPr(nullptr, &mark), Wordml_Err_Missing);
  Block_destroy(paragraph);
  Block_destroy(run);
  // The records made on request are given back with their blocks, just like those made at
  // creation.
  EXPECT_EQ(liveRecords(), 0);
}

TEST_F(ParseState, OneSymbolFontPerRun) {
  Block *run = nullptr;
  ASSERT_EQ(Block_create(Block_Run, doc_, &run), 0);
  EXPECT_EQ(Block_R_setSymFont(run, "Wingdings"), 0);
  // Naming the same font again is accepted; only a different one is refused, and the first font
  // stays.
  EXPECT_EQ(Block_R_setSymFont(run, "Wingdings"), 0);
  EXPECT_EQ(Block_R_setSymFont(run, "Symbol"), Wordml_Err_Misplaced);
  EXPECT_STREQ(run->run.symbolFont, "Wingdings");
  Block_destroy(run);
}

TEST_F(ParseState, AttributesMatchTheExactQualifiedName) {
  // The array alternates names and values and ends with a null. "id" and "w:id" are both present
  // with different values, so a match that ignored the prefix would give the wrong one.
  const char *attributes[] = {"id", "1", "w:val", "x", "w:id", "2", nullptr};
  EXPECT_STREQ(Document_getAttribute("w:id", attributes), "2");
  EXPECT_STREQ(Document_getAttribute("id", attributes), "1");
  EXPECT_EQ(Document_getAttribute("W:val", attributes), nullptr);
  EXPECT_EQ(Document_getAttribute("w:id", nullptr), nullptr);

  const char *odd[] = {"w:oddHBand", "1", "w:firstRow", "0", nullptr};
  // oddHBand alone gives 32. firstRow is present but "0", so it adds nothing.
  EXPECT_EQ(Document_getCnfStyleValue(odd), 32);
  // Twelve names, each with a bit of its own, add up to 4095, which is 2 to the power of 12, less
  // 1. "1", "true" and "on" all count as set.
  const char *all[] = {"w:firstRow",  "1", "w:lastRow",    "true", "w:firstColumn", "on", "w:lastColumn", "1",
                       "w:oddVBand",  "1", "w:evenVBand",  "1",    "w:oddHBand",    "1",  "w:evenHBand",  "1",
                       "w:firstRowLastColumn", "1", "w:firstRowFirstColumn", "1", "w:lastRowLastColumn", "1",
                       "w:lastRowFirstColumn", "1", nullptr};
  EXPECT_EQ(Document_getCnfStyleValue(all), 4095);
  const char *none[] = {"oddHBand", "1", nullptr};
  EXPECT_EQ(Document_getCnfStyleValue(none), 0);
}

// Blocks are stacked as they open, and closing one hands its group to the block below it. The
// steps therefore run from the innermost block outwards, with root_ as the last receiver.
TEST_F(ParseState, ClosedGroupsGoToTheBlockBelowOnlyWhenTheyHoldSomething) {
  DocumentMlContext *ctx = nullptr;
  ASSERT_EQ(Document_createDocumentMlContext(&info_, root_, &ctx), 0);
  ASSERT_EQ(Document_createBlockAndObj(ctx, Block_Section, Wordml_Group_section), 0);
  ASSERT_EQ(Document_createBlockAndObj(ctx, Block_Paragraph, Wordml_Group_paragraph), 0);
  // An empty run group stays unattached.
  ASSERT_EQ(Document_createBlockAndObj(ctx, Block_Run, 0), 0);
  EXPECT_EQ(blockEnd(ctx, Block_Run), 0);
  // Once the run has ended, the paragraph is on top of the stack again. The pointer is used until
  // the paragraph itself is closed.
  auto *paragraph = static_cast<Block *>(Stack_peek(ctx->blocks));
  EXPECT_EQ(Edr_Obj_countChildren(doc_, paragraph->object), 0);
  // A run with text goes into the paragraph, the paragraph into the section, the section into the root.
  ASSERT_EQ(Document_createBlockAndObj(ctx, Block_Run, 0), 0);
  auto *run = static_cast<Block *>(Stack_peek(ctx->blocks));
  ASSERT_EQ(Edr_Primitive_text(doc_, run->object, Edr_InsertPosition_LastChild, nullptr, u"hi", 2), 0);
  EXPECT_EQ(blockEnd(ctx, Block_Run), 0);
  // Two runs were closed but the count is 1, because the empty one was not placed.
  EXPECT_EQ(Edr_Obj_countChildren(doc_, paragraph->object), 1);
  EXPECT_EQ(blockEnd(ctx, Block_Paragraph), 0);
  EXPECT_EQ(blockEnd(ctx, Block_Section), 0);
  EXPECT_EQ(blockEnd(ctx, Block_Section), 0);  // nothing left: no error
  // Only the section hangs directly under the root; the paragraph and the run are further down
  // inside it.
  EXPECT_EQ(Edr_Obj_countChildren(doc_, root_), 1);
  Edr_Object *section = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, root_, &section), 0);
  EXPECT_TRUE(Edr_Obj_isGroupOfType(doc_, section, Wordml_Group_section));
  Edr_Obj_releaseHandle(doc_, section);
  EXPECT_EQ(Document_finaliseDocumentMlContext(ctx), 0);
  EXPECT_EQ(liveRecords(), 0);
}

TEST_F(ParseState, FinalisingFreesWhatIsStillOpenAndReturnsTheRememberedError) {
  DocumentMlContext *ctx = nullptr;
  ASSERT_EQ(Document_createDocumentMlContext(&info_, root_, &ctx), 0);
  EXPECT_EQ(ctx->annotationId, -1);
  // Five nested blocks are opened and none is closed, as when parsing stops in the middle of a
  // part.
  for (uint32_t kind : {Block_Section, Block_Table, Block_Paragraph, Block_Run, Block_Hyperlink})
    ASSERT_EQ(Document_createBlockAndObj(ctx, kind, Wordml_Group_textGroup), 0);
  ctx->error = 30214;
  // The remembered error comes back unchanged, and the clean-up still takes place in full.
  EXPECT_EQ(Document_finaliseDocumentMlContext(ctx), 30214);
  EXPECT_EQ(liveRecords(), 0);
  // Open blocks are freed and not placed, so nothing half-read reaches the document.
  EXPECT_EQ(Edr_Obj_countChildren(doc_, root_), 0);
  EXPECT_EQ(Document_finaliseDocumentMlContext(nullptr), Wordml_Err_Missing);
}

}  // namespace
