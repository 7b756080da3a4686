// Notes and annotations: section and document notes, same-page footnotes behind one separator per footnote
// area, the footnote reference list and line counters, annotation indicators; symbol-font substitution.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "edr/primitives.h"
#include "layout/counter.h"
#include "layout/errors.h"
#include "layout/notes.h"
#include "layout/pageflow.h"
#include "layout_fixture.h"
#include "pal/arraylist.h"
#include "walk_fixture.h"

namespace {

using walktest::keyword;
using walktest::WalkTest;

// The model's notes as the tests make them: records in list order, and reference groups naming them.
struct FakeNotes {
  // The tests give separators id 0 and number real notes from 1, so a lookup by reference id does
  // not land on a separator.
  struct Record {
    int32_t id, type;
    Edr_Object *group;
  };
  // Indexed by the endnote flag the callbacks receive: 0 holds footnotes, 1 holds endnotes.
  std::vector<Record> lists[2];
  // Keyed by the block that refers to a note; the value is the endnote flag followed by the note's
  // id.
  std::map<Edr_Object *, std::pair<int, int32_t>> references;
  struct Annotation {
    int32_t section;
    int isInline;
    Edr_Object *indicator;
  };
  std::vector<Annotation> annotations;
};
// The callbacks below are plain function pointers and cannot capture, so they reach the data
// through this one static. It outlives each test, which is why beforeDocument replaces it.
FakeNotes &fake() {
  static FakeNotes f;
  return f;
}

// The entries are matched to the struct's members by position, so they must stay in its
// declaration order.
const Layout_NoteSource kFakeSource = {
    [](Edr *, int endnote) {
      // Separators are left out of the count, so a list holding only a separator counts as 0
      // notes, although the enumeration below still visits it.
      int32_t n = 0;
      for (auto &r : fake().lists[endnote]) n += r.type == kLayout_NoteNormal;
      return n;
    },
    [](Edr *, int endnote, Layout_NoteFn fn, void *data) -> long {
      // A nonzero result from the callback ends the walk and is passed back as an error. A
      // callback that only sets stop also ends it, but its 0 is returned, so the caller sees
      // success. An empty list returns 0 as well.
      long result = 0;
      for (auto &r : fake().lists[endnote]) {
        int stop = 0;
        result = fn(r.id, r.type, r.group, &stop, data);
        if (result != 0 || stop) break;
      }
      return result;
    },
    [](Edr *, int endnote, int32_t id) -> Edr_Object * {
      // The first record with the id wins. The separator and the continuation separator are both
      // registered under id 0, so telling them apart takes the type, not this lookup.
      for (auto &r : fake().lists[endnote])
        if (r.id == id) return r.group;
      return nullptr;
    },
    [](Edr *, int endnote, Edr_Object *group, int32_t *id) -> int {
      // A reference to the other kind of note counts as no reference, and the id is then left
      // untouched.
      auto it = fake().references.find(group);
      if (it == fake().references.end() || it->second.first != endnote) return 0;
      *id = it->second.second;
      return 1;
    },
    [](Edr *, int endnote, Edr_Object *object) -> int {
      for (auto &r : fake().lists[endnote])
        if (r.group == object) return 1;
      return 0;
    },
    [](Edr *) { return static_cast<int32_t>(fake().annotations.size()); },
    [](Edr *, Layout_AnnotationFn fn, void *data) -> long {
      // Inline annotations are reported too, with their section and flag, so choosing which of
      // them get an indicator is left to the layout code being tested.
      for (auto &a : fake().annotations) {
        int stop = 0;
        if (long err = fn(a.section, a.isInline, a.indicator, &stop, data); err != 0 || stop) return err;
      }
      return 0;
    },
    [](Edr *, Edr_Object *) { return 0; },
};

// Blocks whose group names a footnote store the reference as text layout would, then let its notes be laid out.
long placeWithReferences(Layout_State **state, Edr_Object *group, Layout_Iter *iter, Edr_Style_Context *style,
                         Margin *margins) {
  // The box is placed first, and a placement error ends the call before any id is stored. Endnote
  // references (flag 1) return here too, since only footnotes are laid out with the block. The id
  // has to be stored before the last call, which works from the state's list.
  long err = walktest::placeFixedBox(state, group, iter, style, margins);
  auto it = fake().references.find(group);
  if (err != 0 || it == fake().references.end() || it->second.first != 0) return err;
  if (long e = Layout_Utils_FootnoteRef_store(*state, it->second.second); e != 0) return e;
  return Layout_processFootnotesInStateRefList(state);
}

class NotesTest : public WalkTest {
 protected:
  // The records are emptied before the source is installed, so nothing from an earlier test,
  // including pointers into its document, can be enumerated. The block hook is set after the base
  // class has done its own preparation.
  void beforeDocument() override {
    WalkTest::beforeDocument();
    fake() = FakeNotes{};
    Layout_installNoteSource(&kFakeSource);
    Layout_getHooks()->placeBlock = placeWithReferences;
  }
  // The source stays installed until the base class has finished tearing down. Passing null then
  // unhooks it, so later fixtures do not lay out these notes.
  void TearDown() override {
    WalkTest::TearDown();
    Layout_installNoteSource(nullptr);
  }
  void SetUp() override {
    WalkTest::SetUp();
    ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kWordml), 0);
  }
  // A section whose notes go where the position says.
  Edr_Object *section(uint16_t position, int endnote = 0) {
    // Only the property for the chosen kind of note is set; the other kind's position is left
    // unset on the section.
    return group(root_, {keyword(endnote ? Edr_Style_PropertyType_WenaxEndnotePosition
                                         : Edr_Style_PropertyType_WenaxFootnotePosition,
                                 position),
                         walktest::length(Edr_Style_PropertyType_Height, 11 * kInch)});
  }
  // A note record whose group is a detached block of the document.
  Edr_Object *note(int endnote, int32_t id, int32_t type = kLayout_NoteNormal,
                   std::initializer_list<Edr_Style_Property> props = {}) {
    // The group is created unattached, so it is not among the children of any section and can
    // reach a page only through the note source or as an annotation indicator.
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, nullptr, Edr_InsertPosition_Unattached, 0, &g), 0);
    held_.push_back(g);
    // The default Display comes first and the caller's properties after it, so a Display passed in
    // props is the later of the two in the rule. The columns test relies on this.
    std::vector<Edr_Style_Property> all{keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block)};
    all.insert(all.end(), props.begin(), props.end());
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    for (const Edr_Style_Property &p : all) EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    EXPECT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, g, rule), 0);
    // Calls to note() fix the list order the source enumerates, so a test that expects a certain
    // order must create its notes accordingly.
    fake().lists[endnote].push_back({id, type, g});
    return g;
  }
  Edr_Object *reference(Edr_Object *parent, int endnote, int32_t id) {
    // The block is an ordinary child of the section. What makes it a reference is its entry in the
    // map, which the source and placeWithReferences look up.
    Edr_Object *r = block(parent);
    fake().references[r] = {endnote, id};
    return r;
  }
  // The model objects of the boxes on each page of a section, in list order.
  std::vector<std::vector<Edr_Object *>> placed(int32_t section) {
    // The result has one entry per page of the section, so placed(0)[0] is the first page of
    // section 0. A page that could not be read still adds an empty entry, which keeps the indexes
    // in step with the pages.
    std::vector<std::vector<Edr_Object *>> out;
    for (auto [s, p] : pages()) {
      if (s != section) continue;
      Edr_Layout_Page *page = nullptr;
      EXPECT_EQ(Edr_Layout_getPage(&page, doc_, s, p, Edr_Layout_Access_Read), 0);
      std::vector<Edr_Object *> objects;
      if (page != nullptr) {
        for (DisplayCont *c = page->root; c != nullptr; c = c->next) {
          // Only containers that hold objects directly are read, because first.objects is
          // meaningful for that kind alone.
          if (c->kind != display_cont::kObjects) continue;
          for (Edr_Layout_StaticObject *o = c->first.objects; o != nullptr; o = o->next)
            if (o->kind == LayoutObject_Box && o->object != nullptr) objects.push_back(o->object);
        }
        // The page is released once its pointers have been copied. They name model objects rather
        // than page objects, so they can be compared afterwards.
        Edr_Layout_releasePage(page, Edr_Layout_Access_Read);
      }
      out.push_back(objects);
    }
    return out;
  }
  static int count(const std::vector<Edr_Object *> &v, Edr_Object *o) {
    int n = 0;
    for (Edr_Object *x : v) n += x == o;
    return n;
  }
};

TEST_F(NotesTest, DocumentEndFootnotesFollowTheLastSectionBehindTheSeparator) {
  Edr_Object *first = section(Edr_Style_PropertyValue_DocumentEnd);
  Edr_Object *body1 = reference(first, 0, 1);
  Edr_Object *last = section(Edr_Style_PropertyValue_DocumentEnd);
  Edr_Object *body2 = reference(last, 0, 2);
  // Created before the notes, with an id that neither reference uses. It is expected once,
  // although the two references come from different sections.
  Edr_Object *separator = note(0, 0, kLayout_NoteSeparator);
  Edr_Object *n1 = note(0, 1);
  Edr_Object *n2 = note(0, 2);
  ASSERT_EQ(walk(), 0);
  auto one = placed(0), two = placed(1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (std::vector<Edr_Object *>{body1})) << "nothing after the first section";
  ASSERT_EQ(two.size(), 1u);
  // The exact list also checks that the note referred to in the first section is carried over to
  // the end of the last one, ahead of n2.
  EXPECT_EQ(two[0], (std::vector<Edr_Object *>{body2, separator, n1, n2}));
}

TEST_F(NotesTest, SectionEndNotesNeedAReferenceAndFollowTheirOrder) {
  Edr_Object *plain = section(Edr_Style_PropertyValue_SectionEnd, 1);
  Edr_Object *text = block(plain);
  Edr_Object *referring = section(Edr_Style_PropertyValue_SectionEnd, 1);
  // The references are made in the order 3, 1 while the notes are listed as 1, 2, 3. The expected
  // e3, e1 therefore shows that reference order decides, not list order.
  Edr_Object *r3 = reference(referring, 1, 3);
  Edr_Object *r1 = reference(referring, 1, 1);
  Edr_Object *separator = note(1, 0, kLayout_NoteSeparator);
  Edr_Object *e1 = note(1, 1);
  // Nothing refers to note 2, so its block must be absent from the exact list checked at the end.
  note(1, 2);
  Edr_Object *e3 = note(1, 3);
  ASSERT_EQ(walk(), 0);
  EXPECT_EQ(placed(0)[0], (std::vector<Edr_Object *>{text})) << "a section without references lays nothing out";
  EXPECT_EQ(placed(1)[0], (std::vector<Edr_Object *>{r3, r1, separator, e3, e1}));
}

TEST_F(NotesTest, SamePageFootnotesComeBehindOneSeparatorPerFootnoteArea) {
  Edr_Object *s = section(Edr_Style_PropertyValue_PageBottom);
  Edr_Object *a = reference(s, 0, 1);
  Edr_Object *b = reference(s, 0, 2);
  Edr_Object *separator = note(0, 0, kLayout_NoteSeparator);
  // Registered so that the layout has a wrong separator to choose: both have id 0 and differ only
  // in type.
  Edr_Object *continuation = note(0, 0, kLayout_NoteContinuationSeparator);
  Edr_Object *n1 = note(0, 1);
  Edr_Object *n2 = note(0, 2);
  ASSERT_EQ(walk(), 0);
  auto pagesOf = placed(0);
  // Further pages are allowed; only the first one is examined.
  ASSERT_GE(pagesOf.size(), 1u);
  const auto &page = pagesOf[0];
  EXPECT_EQ(count(page, separator), 1);
  EXPECT_EQ(count(page, continuation), 0);
  EXPECT_EQ(count(page, a) + count(page, b), 2);
  // The area's content follows the body's on the page, the separator before the first note.
  std::vector<Edr_Object *> area;
  // Filtering keeps the page order, so the comparison fails on a wrong order as well as on a
  // repeated or absent item.
  for (Edr_Object *o : page)
    if (o == separator || o == n1 || o == n2) area.push_back(o);
  EXPECT_EQ(area, (std::vector<Edr_Object *>{separator, n1, n2}));
}

TEST_F(NotesTest, ANoteStyledAsColumnsIsLaidOutAsOneBlock) {
  // The hook is a function pointer and cannot capture a local, so the counter is static. It is set
  // to 0 explicitly because a static keeps its value when the test is run again in one process.
  static int columnBlocks;
  columnBlocks = 0;
  Layout_getHooks()->processColumns = [](Layout_State **, const ObjInfo *, Margin *) -> long {
    columnBlocks++;
    return 0;
  };
  Edr_Object *s = section(Edr_Style_PropertyValue_SectionEnd);
  reference(s, 0, 1);
  // The multi-column Display would normally lead to the columns hook. For a note the hook must
  // stay uncalled while the note's box still appears once.
  Edr_Object *n = note(0, 1, kLayout_NoteNormal,
                       {keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_WenaxMultiColumn)});
  ASSERT_EQ(walk(), 0);
  EXPECT_EQ(columnBlocks, 0);
  EXPECT_EQ(count(placed(0)[0], n), 1);
}

TEST_F(NotesTest, OnlyThisSectionsOwnAnnotationsThatAreNotInlineGetIndicators) {
  Edr_Object *s0 = section(Edr_Style_PropertyValue_SectionEnd);
  block(s0);
  Edr_Object *s1 = section(Edr_Style_PropertyValue_SectionEnd);
  block(s1);
  Edr_Object *own = note(0, 90);  // any detached block serves as an indicator
  Edr_Object *inlined = note(0, 91);
  Edr_Object *other = note(0, 92);
  // note() also filed the three blocks as footnotes. Clearing the list leaves the blocks in
  // existence but stops them from being laid out as notes, so any box found for them comes from
  // the annotations.
  fake().lists[0].clear();
  // The fields are section, inline flag and indicator: own belongs to section 0, inlined is in
  // section 0 but flagged inline, and other belongs to section 1.
  fake().annotations = {{0, 0, own}, {0, 1, inlined}, {1, 0, other}};
  ASSERT_EQ(walk(), 0);
  auto first = placed(0)[0], second = placed(1)[0];
  EXPECT_EQ(count(first, own), 1);
  EXPECT_EQ(count(first, inlined) + count(second, inlined), 0);
  EXPECT_EQ(count(first, other), 0);
  EXPECT_EQ(count(second, other), 1);
}

TEST_F(NotesTest, ReferenceListsAreSharedClaimedAndReleased) {
  Layout_State *first = Layout_State_createFirstState(doc_);
  ASSERT_NE(first, nullptr);
  // The list does not exist until the first reference is stored, so there is nothing to claim yet.
  EXPECT_EQ(Layout_Utils_FootnoteRef_claimList(first), nullptr);
  // Five ids are one more than the first four slots hold, which forces one growth step: 4 + 4 = 8.
  for (int32_t id = 1; id <= 5; id++) ASSERT_EQ(Layout_Utils_FootnoteRef_store(first, id), 0);
  ASSERT_NE(first->footnoteRefs, nullptr);
  EXPECT_EQ(first->footnoteRefs->capacity, 8) << "four, then four more";
  EXPECT_EQ(first->footnoteRefs->growStep, 4);
  Layout_State *child = nullptr;
  // The child shares its parent's list instead of copying it, so the list now has two holders.
  ASSERT_EQ(Layout_State_newChild(first, &child, 1), 0);
  EXPECT_EQ(child->footnoteRefs, first->footnoteRefs);
  EXPECT_EQ(first->footnoteRefs->references, 2);
  ArrayListPtr *claimed = Layout_Utils_FootnoteRef_claimList(child);
  std::vector<int32_t> ids;
  struct Seen {
    std::vector<int32_t> *ids;
  } seen{&ids};
  // The callback sets stop at id 3, so 4 and 5 are not visited, and the enumeration still returns
  // 0 because stopping is not an error.
  EXPECT_EQ(Layout_Utils_FootnoteRef_enumerate(
                claimed,
                [](int32_t id, int *stop, void *data) -> long {
                  static_cast<Seen *>(data)->ids->push_back(id);
                  *stop = id == 3;
                  return 0;
                },
                &seen),
            0);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
  Layout_Utils_FootnoteRef_releaseList(claimed);
  // Claiming and releasing must balance, leaving the two states as the holders again.
  EXPECT_EQ(first->footnoteRefs->references, 2);
  // Cleared through the child but counted through the parent: both see the same list.
  Layout_Utils_FootnoteRef_clear(child);
  EXPECT_EQ(Layout_Utils_FootnoteRef_getCount(first->footnoteRefs), 0);
  // A state inside a footnote area keeps its references for the area's own flow.
  child->isFootnoteArea = 0;
  Layout_State *inArea = nullptr;
  // The flag is on the parent, and inArea is created below it, so the check has to look up the
  // chain of states and not only at the state it is given.
  first->isFootnoteArea = 1;
  ASSERT_EQ(Layout_State_newChild(first, &inArea, 1), 0);
  ASSERT_EQ(Layout_Utils_FootnoteRef_store(inArea, 7), 0);
  // The call takes the address of a state pointer, so it is given a separate variable and inArea
  // keeps naming the state for the checks.
  Layout_State *handle = inArea;
  EXPECT_EQ(Layout_processFootnotesInStateRefList(&handle), 0);
  EXPECT_EQ(Layout_Utils_FootnoteRef_getCount(inArea->footnoteRefs), 1) << "the ids stay";
  // Without a footnote area up the chain, they are dropped.
  first->isFootnoteArea = 0;
  // The same call on the same state now empties the list; the only change is the flag on the
  // parent.
  EXPECT_EQ(Layout_processFootnotesInStateRefList(&handle), 0);
  EXPECT_EQ(Layout_Utils_FootnoteRef_getCount(inArea->footnoteRefs), 0);
  // The children are destroyed while the parent still exists, and the pointer is cleared so that
  // the parent does not keep the address of freed states. The parent's own hold on the list and
  // its counters are given up before the state itself.
  Layout_StateList_recDestroy(first->children);
  first->children = nullptr;
  Layout_Utils_FootnoteRef_cleanUpState(first);
  Layout_Counter_popAll(first);
  Layout_State_destroy(first);
}

TEST_F(NotesTest, AThrownAwayLineTakesItsNotesOffTheCounts) {
  Layout_State *s = Layout_State_createFirstState(doc_);
  ASSERT_NE(s, nullptr);
  Layout_PageDesc &d = *s->pageDesc;
  // The counts start at different values so that a subtraction applied to the wrong field shows
  // up.
  d.footnotesOnPage = 3;
  d.footnotesInSection = 5;
  d.footnotesRunning = 9;
  d.endnotesOnPage = 1;
  // Counting a line only notes how many references it holds and leaves the page counts alone. The
  // undo then subtracts: with 2 footnotes, 3, 5 and 9 become 1, 3 and 7, and with 1 endnote, 1
  // becomes 0.
  Layout_Utils_countNoteLine(s, 0, 2);
  Layout_Utils_countNoteLine(s, 1, 1);
  EXPECT_EQ(Layout_Utils_UndoNoteLineCounts(s), &s->current);
  EXPECT_EQ(d.footnotesOnPage, 1);
  EXPECT_EQ(d.footnotesInSection, 3);
  EXPECT_EQ(d.footnotesRunning, 7);
  EXPECT_EQ(d.endnotesOnPage, 0);
  // The undo also empties the line's own tally, so the same notes cannot be subtracted twice.
  EXPECT_EQ(s->current.noteLines.line[0], 0);
  // Resetting marks the line as kept. The 4 noted here are forgotten, and the undo after it has
  // nothing to subtract, so the count stays at 1.
  Layout_Utils_countNoteLine(s, 0, 4);
  Layout_Utils_ResetNoteLineCounts(s);
  Layout_Utils_UndoNoteLineCounts(s);
  EXPECT_EQ(d.footnotesOnPage, 1) << "a line that was kept took nothing off";
  // The references a thrown-away line stored go with it: filled again, it stores them once more.
  ASSERT_EQ(Layout_Utils_FootnoteRef_store(s, 1), 0);
  // The reset makes id 1 part of a kept line. Ids 2 and 3 come after that point, so the undo
  // removes just those two and one entry remains.
  Layout_Utils_ResetNoteLineCounts(s);
  ASSERT_EQ(Layout_Utils_FootnoteRef_store(s, 2), 0);
  ASSERT_EQ(Layout_Utils_FootnoteRef_store(s, 3), 0);
  Layout_Utils_UndoNoteLineCounts(s);
  ASSERT_EQ(Layout_Utils_FootnoteRef_getCount(s->footnoteRefs), 1);
  void *kept = nullptr;
  // The list stores the id itself in the pointer slot, so the pointer is converted back to a
  // number and must not be dereferenced.
  ArrayListPtr_get(s->footnoteRefs, 0, &kept);
  EXPECT_EQ(reinterpret_cast<intptr_t>(kept), 1);
  Layout_Utils_FootnoteRef_cleanUpState(s);
  Layout_Counter_popAll(s);
  Layout_State_destroy(s);
}

// An empty subclass gives these tests their own suite name while reusing the style helpers of
// StyleTest.
class SubstitutionTest : public StyleTest {};

TEST_F(SubstitutionTest, OnlyTheExactSymbolFamiliesMoveIntoThePrivateUseArea) {
  struct Case {
    // The match is on the whole name and on case: "wingdings" fails by its case and "Wingdings 4"
    // by its digit, although "Wingdings 3" is accepted.
    const char16_t *family;
    bool moved;
  } cases[] = {{u"Wingdings", true},       {u"wingdings", false},   {u"Symbol", true},
               {u"Monotype Sorts", true}, {u"Wingdings 3", true},  {u"Wingdings 4", false},
               {u"Arial", false}};
  for (const Case &c : cases) {
    Edr_Style_Context *st = style({string(Edr_Style_PropertyType_FontFamily, c.family)});
    // Four characters, one for each rule: a letter, a space, the last value that moves (255) and
    // the first that does not (256). The length passed below leaves out the terminator.
    const char16_t text[] = u"A \x00FF\x0100";
    char16_t *copy = nullptr;
    ASSERT_EQ(Layout_Utils_applySubstitutions(nullptr, st, text, 4, &copy), 0);
    if (!c.moved) {
      // With no substitution no copy is made, so there is nothing to free on this path.
      EXPECT_EQ(copy, nullptr);
      continue;
    }
    ASSERT_NE(copy, nullptr);
    // Moving adds 0xF000: 0x41 becomes 0xF041 and 0xFF becomes 0xF0FF.
    EXPECT_EQ(copy[0], 0xF041);
    EXPECT_EQ(copy[1], u' ') << "a space stays";
    EXPECT_EQ(copy[2], 0xF0FF);
    EXPECT_EQ(copy[3], 0x0100) << "past 255 stays";
    // The substituted text is a new allocation that belongs to the caller.
    Pal_Mem_free(copy);
  }
  // Empty text yields no copy even for a family that is substituted.
  char16_t *none = nullptr;
  EXPECT_EQ(Layout_Utils_applySubstitutions(nullptr, style({string(Edr_Style_PropertyType_FontFamily, u"Symbol")}),
                                            u"", 0, &none),
            0);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
