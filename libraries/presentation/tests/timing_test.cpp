// The slide timing parser: the tables, the tree each p:timing gives its slide's drawing, the refusals that
// drop only the tree, the release of what a failed parse left open, and the corpus's timings against what
// xmllint counts in them (fixtures/timing_counts.tsv, made by tools/timing_counts.py).
#include "presentation/ppml_translate.h"
#include "presentation/presentationml.h"

#include "animtiming/timing_tree.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/services.h"
#include "pal/debug.h"
#include "pal/mem.h"
#include "pal/memfault.h"
#include "properties/properties.h"
#include "testsupport/testsupport.h"
#include "xml/ooxml_tags.h"

#include <gtest/gtest.h>

#include "presentation_fixture.h"
#include "slidetables.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The switch importBytes sets before each import: 1 makes the parser build timing trees, 0 makes
// it pass over p:timing.
constexpr const char *kAnimationKey = "VorlixConfig_animationFeature";
constexpr const char *kNs =
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
// Ends in a slash, so rels only appends the last word of the type, such as slide or slideLayout.
constexpr const char *kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Each inner list must hold three strings in this order: the id, the last word of the relationship
// type, and the target. They are read by index with no check on their number.
std::string rels(const std::vector<std::vector<std::string>> &list) {
  std::string out = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto &r : list)
    out += "<Relationship Id=\"" + r[0] + "\" Type=\"" + kRel + r[1] + "\" Target=\"" + r[2] + "\"/>";
  return out + "</Relationships>";
}

// The three prefixes are declared on the root, so the content passed in can use p:, a: and r:
// without declaring them again.
std::string part(const char *root, const std::string &inside) {
  return std::string("<p:") + root + " " + kNs + ">" + inside + "</p:" + root + ">";
}

// A package of one master, one layout and one slide, each part holding the given content after its p:cSld.
std::string deck(const std::string &slideTiming, const std::string &masterTiming = "") {
  // The bare shape tree is for the master and the layout only. The slide has its own, with one
  // rectangle whose id is 4, which is the shape that spid="4" in the timings below refers to.
  const std::string cSld = "<p:cSld><p:spTree/></p:cSld>";
  return qz_test::storedZip({
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
       "ContentType=\"application/xml\"/><Override PartName=\"/ppt/presentation.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/></Types>"},
      {"_rels/.rels", rels({{"rId1", "officeDocument", "ppt/presentation.xml"}})},
      {"ppt/presentation.xml",
       part("presentation",
            "<p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rIdM\"/></p:sldMasterIdLst>"
            "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rIdS\"/></p:sldIdLst>")},
      {"ppt/_rels/presentation.xml.rels", rels({{"rIdT", "theme", "theme/theme1.xml"},
                                                {"rIdM", "slideMaster", "slideMasters/slideMaster1.xml"},
                                                {"rIdS", "slide", "slides/slide1.xml"}})},
      {"ppt/theme/theme1.xml",
       "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
       "name=\"T\"><a:themeElements/></a:theme>"},
      {"ppt/slideMasters/slideMaster1.xml",
       part("sldMaster", cSld +
                             "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rIdL\"/></p:sldLayoutIdLst>" +
                             masterTiming)},
      {"ppt/slideMasters/_rels/slideMaster1.xml.rels",
       rels({{"rIdL", "slideLayout", "../slideLayouts/slideLayout1.xml"}})},
      {"ppt/slideLayouts/slideLayout1.xml", part("sldLayout", cSld)},
      {"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
       rels({{"rIdM", "slideMaster", "../slideMasters/slideMaster1.xml"}})},
      {"ppt/slides/slide1.xml",
       part("sld",
            "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
            "<p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id=\"4\" name=\"Box\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
            "<p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm>"
            "<a:prstGeom prst=\"rect\"/></p:spPr></p:sp></p:spTree></p:cSld>" +
                slideTiming)},
      {"ppt/slides/_rels/slide1.xml.rels", rels({{"rIdL", "slideLayout", "../slideLayouts/slideLayout1.xml"}})},
  });
}

// A time-node list item of the kind, typed.
template <typename T>
T *itemOf(const Pptx_List &list, uint32_t i) {
  // Steps by the size of T, so T must be the type the list really stores. Nothing checks i against
  // the count, so tests assert the count first. A list of strings stores pointers: itemOf<char *>
  // gives a char ** that still has to be dereferenced.
  return static_cast<T *>(list.items) + i;
}

// Builds the expected presence masks: a node's mask has one bit for each member or attribute that
// was read. The one is widened to 64 bits before the shift, so i may go up to 63.
uint64_t bit(int i) { return uint64_t{1} << i; }

// Guards debugLines. The debug observer is a plain function without a data argument, so the
// running test's line store has to be reached through this file-level pointer.
std::mutex debugLock;
std::vector<std::string> *debugLines = nullptr;

// The text is copied into a string, so the line outlives the call. Between tests the pointer is
// null and lines are discarded.
void observeDebug(const char *text) {
  std::lock_guard<std::mutex> hold(debugLock);
  if (debugLines != nullptr) debugLines->push_back(text);
}

// The corpus's slides hold pictures: they are decoded as the engine does.
class TimingTest : public qz_test::ModelTest {
 protected:
  TimingTest()
      : ModelTest("qzppmltiming", {.propertiesName = u"QZPpmlTimingTest",
                                   .callbackHandlers = false,
                                   .zip = true,
                                   .visual = true,
                                   .pictures = true,
                                   .document = true}) {}

  // The ASSERT macros return without a value, so they need a void function of their own;
  // importBytes returns a long. A failure here leaves only this function and is recorded, and the
  // caller carries on.
  void renewDocument() { ASSERT_NO_FATAL_FAILURE(newDocument()); }
  // Runs the step with root_ as the parent, which is why the slides of an import are later found
  // as children of root_.
  long withContext(const std::string &fullPath, const std::function<long(Ooxml_Context *)> &step) {
    return withOoxmlContext(fullPath, step, nullptr, root_);
  }

  void SetUp() override {
    ModelTest::SetUp();
    // Trees go with their groups, as the engine's start-up installs it.
    static Edr_DocumentServices services = [] {
      Edr_DocumentServices d{};
      d.pptxTimingTreeDestroy = PptxAnimationTimingTree_destroy;
      return d;
    }();
    Edr_Services_installDocument(&services);
    {
      std::lock_guard<std::mutex> hold(debugLock);
      // The store is in place before the observer is installed below, so the first line observed
      // already has somewhere to go.
      debugLines = &lines_;
    }
    Pal_Debug_setObserver(observeDebug);
  }
  void TearDown() override {
    // The reverse of SetUp: the observer goes first, then the pointer is cleared under the lock,
    // so that nothing can write to lines_ once the fixture is destroyed.
    Pal_Debug_setObserver(nullptr);
    {
      std::lock_guard<std::mutex> hold(debugLock);
      debugLines = nullptr;
    }
    // The document must go while the services are still installed: releasing its animation groups
    // needs pptxTimingTreeDestroy to free their trees.
    dropDocument();
    Edr_Services_installDocument(nullptr);
    ModelTest::TearDown();
  }

  // Returns the translator's result, 0 for success. Every call starts a new document, so one test
  // can import several times, but trees taken from an earlier import must not be used after the
  // next one.
  long importBytes(const std::string &bytes, bool animation = true) {
    renewDocument();
    Pal_Properties_setInt(ctx_, ctx_->properties, kAnimationKey, animation ? 1 : 0, 0);
    // Counts over the whole process, so repeated imports write timing0.pptx, timing1.pptx and so
    // on and never reuse a name.
    static int n = 0;
    std::string name = path("timing" + std::to_string(n++) + ".pptx");
    qz_test::writeFile(name, bytes);
    return withContext(name, Presentationml_translateDoc);
  }
  long importTiming(const std::string &timing, bool animation = true) { return importBytes(deck(timing), animation); }

  // The drawing of the first slide, claimed.
  Edr_Object *slideDrawing() {
    // Goes from the root to its first child, the slide, and from there to the slide's first child.
    // The slide's handle is released here; the returned one is the caller's to release, and is
    // null when there is no slide or no drawing.
    Edr_Object *slide = nullptr, *drawing = nullptr;
    Edr_Obj_getFirstChild(doc_, root_, &slide);
    if (slide != nullptr) Edr_Obj_getFirstChild(doc_, slide, &drawing);
    Edr_Obj_releaseHandle(doc_, slide);
    return drawing;
  }
  // The trees of the groups of manager kind 12 among the group's children, in child order.
  std::vector<PptxAnimationTimingTree *> treesUnder(Edr_Object *group) {
    // The returned pointers are borrowed. Each tree belongs to its group and lives as long as the
    // document keeps that group, so callers neither free it nor keep it past the next import.
    std::vector<PptxAnimationTimingTree *> trees;
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, group, &child);
    while (child != nullptr) {
      uint32_t kind = 0;
      void *data = nullptr;
      if (Edr_Obj_getGroupManager(doc_, child, &kind, &data) == 0 && kind == Edr_ManagerType_PptxAnimation)
        trees.push_back(static_cast<PptxAnimationTimingTree *>(data));
      // The next sibling is claimed before the current child is released, because it is looked up
      // from that child.
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
    return trees;
  }
  std::vector<PptxAnimationTimingTree *> slideTrees() {
    Edr_Object *drawing = slideDrawing();
    std::vector<PptxAnimationTimingTree *> trees = treesUnder(drawing);
    Edr_Obj_releaseHandle(doc_, drawing);
    return trees;
  }
  // The one tree of the first slide; fails the test when there is not exactly one.
  PptxAnimationTimingTree *slideTree() {
    // A count other than one is recorded by EXPECT and gives null, so callers check the result, or
    // pass it to firstTimeNode, which accepts null.
    std::vector<PptxAnimationTimingTree *> trees = slideTrees();
    EXPECT_EQ(trees.size(), 1u);
    return trees.size() == 1 ? trees[0] : nullptr;
  }
  // The node of the first item of the root's time-node list.
  template <typename T>
  T *firstTimeNode(PptxAnimationTimingTree *tree) {
    // Null for a missing tree and for an empty list alike, so one ASSERT_NE in the test covers
    // both. The slot is read through par and cast, whichever alternative it holds, and the item's
    // mask is not looked at: T must match the element the test wrote, such as the sequence type
    // for p:seq.
    if (tree == nullptr || tree->tnLst.num_choice.count == 0) return nullptr;
    return reinterpret_cast<T *>(itemOf<Pptx_CT_TimeNodeList_Choice>(tree->tnLst.num_choice, 0)->data.par);
  }
  // Both the word timing and the code must be in the same line. Lines pile up over all the imports
  // of a test, so a test that imports repeatedly clears lines_ in between.
  bool droppedWith(const char *code) {
    std::lock_guard<std::mutex> hold(debugLock);
    for (const std::string &l : lines_)
      if (l.find("timing") != std::string::npos && l.find(code) != std::string::npos) return true;
    return false;
  }

  // Filled by observeDebug through debugLines while the test runs.
  std::vector<std::string> lines_;
};

std::string timing(const std::string &inside) { return "<p:timing>" + inside + "</p:timing>"; }
std::string tnLst(const std::string &inside) { return timing("<p:tnLst>" + inside + "</p:tnLst>"); }
// A set of the first slide's shape inside a root par.
std::string rootPar(const std::string &inside) {
  // The inside can be any mix of time nodes. They become the items of the root's cTn.childTnLst,
  // in order, and tests read them from there; id 1 is taken by the root itself.
  return tnLst("<p:par><p:cTn id=\"1\" dur=\"indefinite\" restart=\"never\" nodeType=\"tmRoot\"><p:childTnLst>" +
               inside + "</p:childTnLst></p:cTn></p:par>");
}

// The stack starts with room for four entries and doubles when a fifth comes. The test fills it,
// makes the growth fail once, repeats the push, and then pops everything to see that each entry
// came through unchanged.
TEST(AnimationStack, EntriesGoInAndOutWholeAndAFailedGrowthKeepsThem) {
  Pptx_AnimationStack *stack = Pptx_AnimationStack_create();
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->capacity, 4u);
  EXPECT_TRUE(Pptx_AnimationStack_empty(stack));
  EXPECT_EQ(Pptx_AnimationStack_peek(stack), nullptr);
  Pptx_AnimationStack_drop(stack);  // nothing to drop
  Pptx_AnimationStackEntry entry;
  for (uint32_t kind = 1; kind <= 4; kind++) {
    Pptx_AnimationStackEntry_reset(&entry);
    entry.kind = kind;
    // Marks the last byte of the node buffer, so a push or pop that copied less than the whole
    // entry would show up when the entry is popped.
    entry.node[sizeof entry.node - 1] = static_cast<unsigned char>(kind);
    ASSERT_EQ(Pptx_AnimationStack_push(stack, &entry), 0);
  }
  // The fifth entry needs the array doubled.
  entry.kind = 5;
  // Makes the next allocation fail, which is the one that grows the array. The push must report 1
  // and leave entry 4 on top; with the fault disarmed the same push succeeds and the capacity goes
  // from 4 to 8.
  Pal_MemFault_arm(1);
  EXPECT_EQ(Pptx_AnimationStack_push(stack, &entry), 1);
  Pal_MemFault_disarm();
  EXPECT_EQ(Pptx_AnimationStack_peek(stack)->kind, 4u);
  ASSERT_EQ(Pptx_AnimationStack_push(stack, &entry), 0);
  EXPECT_EQ(stack->capacity, 8u);
  // Removes the fifth entry without copying it out, so the loop below starts at kind 4.
  Pptx_AnimationStack_drop(stack);
  Pptx_AnimationStackEntry out;
  // Ends when kind reaches 0, before the unsigned counter could wrap.
  for (uint32_t kind = 4; kind >= 1; kind--) {
    ASSERT_EQ(Pptx_AnimationStack_pop(&out, stack), &out);
    EXPECT_EQ(out.kind, kind);
    EXPECT_EQ(out.node[sizeof out.node - 1], kind);
  }
  EXPECT_TRUE(Pptx_AnimationStack_empty(stack));
  Pptx_AnimationStack_destroy(stack);
  Pptx_AnimationStack_destroy(nullptr);
  const char text[] = "copied";
  // The size includes the terminating zero, so the copy can be compared as a string. The copy
  // belongs to the caller.
  char *copy = static_cast<char *>(Pptx_memdup(text, sizeof text));
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, text);
  Pal_Mem_free(copy);
}

// All builders write into one shared row array, each table node pointing at its own stretch. The
// checks cover the total, the split between the tables and the order in which the stretches lie.
TEST(TimingTables, The47BuildersWrite318RowsOfKnownElements) {
  Ppml_TimingTables tables{};
  // One row more than the expected total, so the end pointer still lies inside the vector when the
  // count is right.
  std::vector<Drml_Parser_TableRow> rows(Ppml_TimingRowCount + 1);
  Drml_Parser_TableRow *end = Ppml_Parser_Tables_timingAll_create(&tables, rows.data());
  ASSERT_EQ(end - rows.data(), Ppml_TimingRowCount);
  for (int i = 0; i < Ppml_TimingRowCount; i++) EXPECT_NE(rows[i].tagId, Ooxml_TagId_None) << i;
  // The nodes are walked as an array from build, which relies on the 47 table nodes lying one
  // after another in Ppml_TimingTables with build first. A member put between them would break
  // this loop.
  const Drml_Parser_TableNode *nodes = &tables.build;
  int64_t total = 0;
  for (int i = 0; i < 47; i++) {
    EXPECT_EQ(nodes[i].userDataSize, 0) << i;
    // Only p:attrName takes character data, and it is also the table without child rows, as
    // checked below.
    EXPECT_EQ(nodes[i].charData != nullptr, &nodes[i] == &tables.attrName) << i;
    total += nodes[i].rowCount;
  }
  EXPECT_EQ(total, Ppml_TimingRowCount);
  EXPECT_EQ(tables.attrName.rowCount, 0);
  EXPECT_EQ(tables.tnLst.rowCount, 13);
  EXPECT_EQ(tables.hslClr.rowCount, 28);
  // The builders write in their order: the build table first, the timing table's rows right after.
  EXPECT_EQ(tables.build.rows, rows.data());
  // The build table has four rows, so the timing table starts at row 4. The bldSub table is
  // written last, so its stretch ends exactly where the builder stopped.
  EXPECT_EQ(tables.timing.rows, rows.data() + 4);
  EXPECT_EQ(tables.bldSub.rows + tables.bldSub.rowCount, end);
}

// With the setting at 0 the import succeeds and the drawing gets no animation group, whether the
// timing is valid or not.
TEST_F(TimingTest, TheSettingOffSkipsTimingWhole) {
  ASSERT_EQ(importTiming(rootPar("<p:par><p:cTn id=\"2\"/></p:par>"), false), 0);
  EXPECT_TRUE(slideTrees().empty());
  // A timing the parser would refuse costs nothing either.
  ASSERT_EQ(importTiming(tnLst("<p:par><p:cTn accel=\"120000\"/></p:par>"), false), 0);
  EXPECT_TRUE(slideTrees().empty());
}

TEST_F(TimingTest, AnEmptyTimingMakesAnAnimationGroupWithAnEmptyRoot) {
  ASSERT_EQ(importTiming("<p:timing/>"), 0);
  PptxAnimationTimingTree *tree = slideTree();
  ASSERT_NE(tree, nullptr);
  // No bit is set because neither a time-node list (bit 0) nor a build list (bit 1) was read. An
  // empty timing still gets its tree, unlike a refused one, which gets none.
  EXPECT_EQ(tree->mask, 0u);
  // The group is the drawing's first child, of the "Animation" type.
  Edr_Object *drawing = slideDrawing();
  Edr_Object *first = nullptr;
  Edr_Obj_getFirstChild(doc_, drawing, &first);
  uint32_t type = 0;
  Edr_Obj_getGroupType(doc_, first, &type);
  EXPECT_EQ(type, static_cast<uint32_t>(Ppml_Atom_Animation));
  Edr_Obj_releaseHandle(doc_, first);
  Edr_Obj_releaseHandle(doc_, drawing);
}

// Follows one path down: the tree's list, its item, the parallel node, its time node, and the
// child list held by pointer. At each level the mask is checked before the member it vouches for
// is used.
TEST_F(TimingTest, NestedParallelNodesHangInListsOfTheirTimeNodes) {
  ASSERT_EQ(importTiming(rootPar("<p:par><p:cTn id=\"2\"/></p:par><p:par><p:cTn id=\"3\"/></p:par>")), 0);
  PptxAnimationTimingTree *tree = slideTree();
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->mask, bit(0));
  ASSERT_EQ(tree->tnLst.num_choice.count, 1u);
  EXPECT_EQ(tree->tnLst.num_choice.stride, sizeof(Pptx_CT_TimeNodeList_Choice));
  auto *item = itemOf<Pptx_CT_TimeNodeList_Choice>(tree->tnLst.num_choice, 0);
  // An item's mask names the alternative in its slot: bit 0 is p:par, bit 2 p:excl, bit 4
  // p:animClr, bit 10 p:set. The data may only be read as that alternative.
  EXPECT_EQ(item->mask, bit(0));
  Pptx_CT_TLTimeNodeParallel *par = item->data.par;
  ASSERT_NE(par, nullptr);
  EXPECT_EQ(par->mask, bit(0));
  EXPECT_EQ(par->cTn.id, 1u);
  // Tested alone with &, because the root's id, dur, restart and nodeType set bits of their own in
  // the same mask.
  ASSERT_NE(par->cTn.mask & bit(4), 0u);
  ASSERT_NE(par->cTn.childTnLst, nullptr);
  ASSERT_EQ(par->cTn.childTnLst->num_choice.count, 2u);
  auto *second = itemOf<Pptx_CT_TimeNodeList_Choice>(par->cTn.childTnLst->num_choice, 1);
  EXPECT_EQ(second->data.par->cTn.id, 3u);
}

TEST_F(TimingTest, IndefiniteDurationAndHoldFill) {
  ASSERT_EQ(importTiming(tnLst("<p:par><p:cTn dur=\"indefinite\" fill=\"hold\"/></p:par>")), 0);
  auto *par = firstTimeNode<Pptx_CT_TLTimeNodeParallel>(slideTree());
  ASSERT_NE(par, nullptr);
  // One bit each for dur and fill, and nothing else: the attributes that were left out leave no
  // trace in the mask.
  EXPECT_EQ(par->cTn.mask, bit(10) | bit(18));
  // An indefinite time is told by state 1, not by a special number. The delay of a condition works
  // the same way.
  EXPECT_EQ(par->cTn.dur.state, 1u);
  EXPECT_EQ(par->cTn.fill, 2u);
}

// Each case must end the same way: the import returns 0, the slide has no tree, the debug output
// names the code, and the slide's shape is there. Code 0x8102 comes from a value out of range,
// 0x8106 from an element under the wrong parent.
TEST_F(TimingTest, ARefusedValueOrAWrongParentDropsOnlyTheTree) {
  // The angle and the tm value are each one past their limit: 21600000 is a full turn in 60000ths
  // of a degree, and 100000 is 100%. In the three 0x8102 cases a text attribute stands before the
  // refused number, so the parse already holds a string when it stops.
  const std::pair<const char *, std::string> cases[] = {
      {"0x8102", tnLst("<p:par><p:cTn tmFilter=\"0,0; 1,1\" accel=\"120000\"/></p:par>")},
      {"0x8102", rootPar("<p:animMotion path=\"M 0 0 L 1 1\" rAng=\"21600001\"><p:cBhvr/></p:animMotion>")},
      {"0x8102", rootPar("<p:anim><p:cBhvr/><p:tavLst><p:tav fmla=\"$x\" tm=\"100001\"/></p:tavLst></p:anim>")},
      // p:tmpl directly under p:bldP, and p:tnLst there too.
      {"0x8106", timing("<p:bldLst><p:bldP spid=\"4\" grpId=\"0\"><p:tmpl/></p:bldP></p:bldLst>")},
      {"0x8106", timing("<p:bldLst><p:bldP spid=\"4\" grpId=\"0\"><p:tnLst/></p:bldP></p:bldLst>")},
  };
  for (const auto &[code, xml] : cases) {
    SCOPED_TRACE(xml);
    // Without this the 0x8102 line of the first case would satisfy the check for the second and
    // third.
    lines_.clear();
    ASSERT_EQ(importTiming(xml), 0);
    EXPECT_TRUE(slideTrees().empty());
    EXPECT_TRUE(droppedWith(code));
    // The slide is finished: its drawing holds its shape and is registered.
    Edr_Object *drawing = slideDrawing();
    Edr_Object *shape = nullptr;
    Edr_Obj_getFirstChild(doc_, drawing, &shape);
    EXPECT_NE(shape, nullptr);
    Edr_Obj_releaseHandle(doc_, shape);
    Edr_Obj_releaseHandle(doc_, drawing);
  }
}

// The slide has no timing here, so the 0x8102 line can only come from the master. The import must
// still end with 0 although more content follows the refused element.
TEST_F(TimingTest, AMastersRefusedTimingLeavesItsTextStylesRead) {
  // The master's text styles come after its timing.
  ASSERT_EQ(importBytes(deck("",
                             "<p:timing><p:tnLst><p:par><p:cTn accel=\"-5\"/></p:par></p:tnLst></p:timing>"
                             "<p:txStyles><p:titleStyle/></p:txStyles>")),
            0);
  EXPECT_TRUE(droppedWith("0x8102"));
}

// Checks, level by level, which parts of a set are held by pointer, which lie inline, and which
// bit marks each.
TEST_F(TimingTest, ASetOwnsTheTextOfItsStringValue) {
  ASSERT_EQ(importTiming(rootPar("<p:set><p:cBhvr><p:cTn id=\"5\" dur=\"1\" fill=\"hold\"/><p:tgtEl>"
                                 "<p:spTgt spid=\"4\"/></p:tgtEl><p:attrNameLst><p:attrName>style.visibility"
                                 "</p:attrName></p:attrNameLst></p:cBhvr><p:to><p:strVal val=\"visible\"/></p:to>"
                                 "</p:set>")),
            0);
  auto *root = firstTimeNode<Pptx_CT_TLTimeNodeParallel>(slideTree());
  ASSERT_NE(root, nullptr);
  auto *item = itemOf<Pptx_CT_TimeNodeList_Choice>(root->cTn.childTnLst->num_choice, 0);
  ASSERT_EQ(item->mask, bit(10));
  Pptx_CT_TLSetBehavior *set = item->data.set;
  EXPECT_EQ(set->mask, bit(0) | bit(1));
  // The value slot works like a list item: bit 3 says it holds a string value, whose own mask then
  // says that val was given.
  EXPECT_EQ(set->to.mask, bit(3));
  EXPECT_EQ(set->to.data.strVal.mask, bit(0));
  EXPECT_STREQ(set->to.data.strVal.val, "visible");
  // The behaviour holds its time node by pointer, its target inline.
  EXPECT_EQ(set->cBhvr.mask, bit(0) | bit(1) | bit(2));
  ASSERT_NE(set->cBhvr.cTn, nullptr);
  EXPECT_EQ(set->cBhvr.cTn->id, 5u);
  EXPECT_EQ(set->cBhvr.tgtEl.mask, bit(2));
  EXPECT_EQ(set->cBhvr.tgtEl.data.spTgt.mask, bit(5));
  EXPECT_EQ(set->cBhvr.tgtEl.data.spTgt.spid, 4u);
  ASSERT_EQ(set->cBhvr.attrNameLst.num_attrName.count, 1u);
  EXPECT_STREQ(*itemOf<char *>(set->cBhvr.attrNameLst.num_attrName, 0), "style.visibility");
}

// The name arrives in pieces, cut by the inner element and with &#95; standing for an underscore:
// pp, then t_x, must give ppt_x. The empty element still takes a place in the list, so the count
// is 2 and its pointer is null; whoever reads the names must allow for that.
TEST_F(TimingTest, AttributeNamesJoinTheirPiecesAndAnEmptyOneIsNull) {
  // An element inside the text (passed over) splits the text the parser hands over.
  ASSERT_EQ(importTiming(rootPar("<p:anim><p:cBhvr><p:cTn id=\"3\"/><p:attrNameLst><p:attrName>pp<p:x/>t&#95;x"
                                 "</p:attrName><p:attrName/></p:attrNameLst></p:cBhvr></p:anim>")),
            0);
  auto *root = firstTimeNode<Pptx_CT_TLTimeNodeParallel>(slideTree());
  ASSERT_NE(root, nullptr);
  Pptx_CT_TLAnimateBehavior *anim = itemOf<Pptx_CT_TimeNodeList_Choice>(root->cTn.childTnLst->num_choice, 0)->data.anim;
  const Pptx_List &names = anim->cBhvr.attrNameLst.num_attrName;
  ASSERT_EQ(names.count, 2u);
  EXPECT_STREQ(*itemOf<char *>(names, 0), "ppt_x");
  EXPECT_EQ(*itemOf<char *>(names, 1), nullptr);
}

TEST_F(TimingTest, TwoConditionsLieOneStrideApartAndAWalkReportsBoth) {
  ASSERT_EQ(importTiming(tnLst("<p:seq concurrent=\"1\" nextAc=\"seek\"><p:cTn id=\"2\" nodeType=\"mainSeq\"/>"
                               "<p:nextCondLst><p:cond evt=\"onNext\" delay=\"0\"><p:tgtEl><p:sldTgt/></p:tgtEl>"
                               "</p:cond><p:cond evt=\"onPrev\" delay=\"indefinite\"/></p:nextCondLst></p:seq>")),
            0);
  PptxAnimationTimingTree *tree = slideTree();
  auto *seq = firstTimeNode<Pptx_CT_TLTimeNodeSequence>(tree);
  ASSERT_NE(seq, nullptr);
  // Four bits for the four things written: the time node, the next-condition list, concurrent and
  // nextAc. The absent previous-condition list leaves its bit clear.
  EXPECT_EQ(seq->mask, bit(0) | bit(2) | bit(3) | bit(5));
  const Pptx_List &conds = seq->nextCondLst.num_cond;
  ASSERT_EQ(conds.count, 2u);
  EXPECT_EQ(conds.stride, sizeof(Pptx_CT_TLTimeCondition));
  // onNext reads as 8 and onPrev as 9, the same two numbers the walk has to report below.
  EXPECT_EQ(itemOf<Pptx_CT_TLTimeCondition>(conds, 0)->evt, 8u);
  EXPECT_EQ(itemOf<Pptx_CT_TLTimeCondition>(conds, 0)->mask, bit(0) | bit(3) | bit(4));
  EXPECT_EQ(itemOf<Pptx_CT_TLTimeCondition>(conds, 1)->evt, 9u);
  EXPECT_EQ(itemOf<Pptx_CT_TLTimeCondition>(conds, 1)->delay.state, 1u);
  std::vector<uint32_t> events;
  Xsdr_Walk_Callbacks cb{};
  // The lambda captures nothing, so it can serve as a plain function pointer, and the vector
  // reaches it through the data argument.
  cb.attr = [](const Xsdr_Walk_PathEntry *, uint64_t, const void *type, const Pptx_ElemChild *, void *value,
               void *data) -> long {
    // Attributes are told apart by the address of their type descriptor, so the delays, ids and
    // the node type met on the way are ignored. The value may be read as uint32_t only after this
    // match.
    if (type == &Pptx_AttrType_ST_TLTriggerEvent)
      static_cast<std::vector<uint32_t> *>(data)->push_back(*static_cast<uint32_t *>(value));
    return 0;
  };
  ASSERT_EQ(Xsdr_Walk_from(tree, &Pptx_ElemType_CT_SlideTiming, &cb, &events), 0);
  EXPECT_EQ(events, (std::vector<uint32_t>{8, 9}));
}

// A target inside a shape sets bits at every level: the shape target has one for its text element
// and one for spid, the text element one for the paragraph range, and the range one each for st
// and end.
TEST_F(TimingTest, AParagraphRangeMarksTheTextAndShapeTargets) {
  ASSERT_EQ(
      importTiming(rootPar("<p:animEffect transition=\"in\" filter=\"fade\"><p:cBhvr><p:cTn id=\"4\"/>"
                           "<p:tgtEl><p:spTgt spid=\"4\"><p:txEl><p:pRg st=\"2\" end=\"5\"/></p:txEl></p:spTgt>"
                           "</p:tgtEl></p:cBhvr><p:progress><p:fltVal val=\"0.5\"/></p:progress></p:animEffect>")),
      0);
  auto *root = firstTimeNode<Pptx_CT_TLTimeNodeParallel>(slideTree());
  ASSERT_NE(root, nullptr);
  auto *effect = itemOf<Pptx_CT_TimeNodeList_Choice>(root->cTn.childTnLst->num_choice, 0)->data.animEffect;
  // The value of "in" is 0, the same as an untouched field, so only the bit in effect->mask shows
  // that the attribute was given.
  EXPECT_EQ(effect->transition, 0u);
  EXPECT_STREQ(effect->filter, "fade");
  // The progress is there, its float value passed over.
  EXPECT_EQ(effect->mask, bit(0) | bit(1) | bit(2) | bit(3));
  EXPECT_EQ(effect->progress.mask, 0u);
  const Pptx_CT_TLShapeTargetElement &spTgt = effect->cBhvr.tgtEl.data.spTgt;
  EXPECT_EQ(spTgt.mask, bit(4) | bit(5));
  EXPECT_EQ(spTgt.data.txEl.mask, bit(1));
  EXPECT_EQ(spTgt.data.txEl.data.pRg.mask, bit(0) | bit(1));
  EXPECT_EQ(spTgt.data.txEl.data.pRg.st, 2u);
  EXPECT_EQ(spTgt.data.txEl.data.pRg.end, 5u);
}

// One timing with a node of nearly every remaining kind, then a build list. Since some elements
// leave no item, the positions in the child list are 0 for the colour, 1 for the scale, 2 for the
// rotation and 3 for p:excl.
TEST_F(TimingTest, ColourPointAndBuildNodes) {
  ASSERT_EQ(importTiming(timing(
                "<p:tnLst><p:par><p:cTn id=\"1\"><p:childTnLst>"
                "<p:animClr clrSpc=\"hsl\" dir=\"ccw\"><p:cBhvr><p:cTn id=\"2\"/></p:cBhvr>"
                "<p:by><p:hsl h=\"0\" s=\"0\" l=\"0\"/></p:by><p:to><a:srgbClr val=\"FF0000\"><a:alpha val=\"5\"/>"
                "</a:srgbClr></p:to></p:animClr>"
                "<p:animScale zoomContents=\"1\"><p:cBhvr><p:cTn id=\"3\"/></p:cBhvr><p:by x=\"50%\" y=\"-25000\"/>"
                "</p:animScale>"
                "<p:animRot by=\"-21600000\"><p:cBhvr><p:cTn id=\"6\"/></p:cBhvr></p:animRot>"
                "<p:cmd type=\"call\" cmd=\"playFrom(0)\"><p:cBhvr><p:cTn id=\"7\"/></p:cBhvr></p:cmd>"
                "<p:audio><p:cMediaNode><p:cTn id=\"8\"/><p:tgtEl><p:sndTgt r:embed=\"x\"/></p:tgtEl>"
                "</p:cMediaNode></p:audio><p:video><p:cMediaNode><p:cTn id=\"9\"/></p:cMediaNode></p:video>"
                "<p:excl><p:cTn id=\"10\"><p:iterate type=\"lt\"><p:tmPct val=\"10%\"/></p:iterate></p:cTn></p:excl>"
                "</p:childTnLst></p:cTn></p:par></p:tnLst>"
                "<p:bldLst><p:bldP spid=\"4\" grpId=\"0\" build=\"p\" uiExpand=\"1\"><p:tmplLst><p:tmpl lvl=\"1\">"
                "<p:tnLst><p:par><p:cTn id=\"11\"/></p:par></p:tnLst></p:tmpl></p:tmplLst></p:bldP>"
                "<p:bldGraphic spid=\"5\" grpId=\"0\"><p:bldAsOne/></p:bldGraphic></p:bldLst>")),
            0);
  PptxAnimationTimingTree *tree = slideTree();
  auto *root = firstTimeNode<Pptx_CT_TLTimeNodeParallel>(tree);
  ASSERT_NE(root, nullptr);
  const Pptx_List &children = root->cTn.childTnLst->num_choice;
  // p:cmd, p:audio and p:video leave no item.
  ASSERT_EQ(children.count, 4u);
  auto *clr = itemOf<Pptx_CT_TimeNodeList_Choice>(children, 0);
  ASSERT_EQ(clr->mask, bit(4));
  // Five members are written but four bits are expected: p:by sets none. The p:to is marked as
  // present, while the value stored for its colour is 0.
  EXPECT_EQ(clr->data.animClr->mask, bit(0) | bit(3) | bit(4) | bit(5));
  EXPECT_EQ(clr->data.animClr->to, 0u);
  EXPECT_EQ(clr->data.animClr->clrSpc, 1u);
  EXPECT_EQ(clr->data.animClr->dir, 1u);
  auto *scale = itemOf<Pptx_CT_TimeNodeList_Choice>(children, 1)->data.animScale;
  EXPECT_EQ(scale->mask, bit(0) | bit(1) | bit(4));
  // A percentage is stored in thousandths, so "50%" becomes 50000, and a plain number such as
  // -25000 is taken as it stands. The "10%" of p:tmPct below becomes 10000 in the same way.
  EXPECT_EQ(scale->by.x, 50000);
  EXPECT_EQ(scale->by.y, -25000);
  EXPECT_EQ(itemOf<Pptx_CT_TimeNodeList_Choice>(children, 2)->data.animRot->by, -21600000);
  auto *excl = itemOf<Pptx_CT_TimeNodeList_Choice>(children, 3);
  ASSERT_EQ(excl->mask, bit(2));
  EXPECT_EQ(excl->data.excl->cTn.iterate.mask, bit(1) | bit(2));
  EXPECT_EQ(excl->data.excl->cTn.iterate.type, 2u);
  EXPECT_EQ(excl->data.excl->cTn.iterate.data.tmPct.val, 10000);
  // The build list: the paragraph build embedded, its template's own time nodes.
  ASSERT_EQ(tree->mask, bit(0) | bit(1));
  // Two builds are written and one is kept: p:bldGraphic leaves no item.
  ASSERT_EQ(tree->bldLst.num_choice.count, 1u);
  auto *build = itemOf<Pptx_CT_BuildList_Choice>(tree->bldLst.num_choice, 0);
  EXPECT_EQ(build->mask, bit(0));
  EXPECT_EQ(build->data.bldP.spid, 4u);
  EXPECT_EQ(build->data.bldP.build, 1u);
  EXPECT_EQ(build->data.bldP.mask, bit(0) | bit(2) | bit(8) | bit(9) | bit(10));
  ASSERT_EQ(build->data.bldP.tmplLst.num_tmpl.count, 1u);
  auto *tmpl = itemOf<Pptx_CT_TLTemplate>(build->data.bldP.tmplLst.num_tmpl, 0);
  EXPECT_EQ(tmpl->mask, bit(0) | bit(1));
  EXPECT_EQ(tmpl->lvl, 1u);
  // A template carries a time-node list of the same type as the tree's own, so its items are read
  // in the same way.
  ASSERT_EQ(tmpl->tnLst.num_choice.count, 1u);
  EXPECT_EQ(itemOf<Pptx_CT_TimeNodeList_Choice>(tmpl->tnLst.num_choice, 0)->data.par->cTn.id, 11u);
}

// Repeats are not merged. The second p:cTn takes the place of the first, whose tmFilter and child
// list are gone; the mask then has only the bits for id and evtFilter. In p:endSync the later
// p:rtn likewise takes the slot from p:tgtEl, whose bit is cleared.
TEST_F(TimingTest, ARepeatedElementReplacesTheFirstAndOneAlternativeHoldsTheSlot) {
  ASSERT_EQ(importTiming(tnLst("<p:par><p:cTn id=\"1\" tmFilter=\"a\"><p:childTnLst><p:par><p:cTn id=\"5\"/></p:par>"
                               "</p:childTnLst></p:cTn><p:cTn id=\"2\" evtFilter=\"b\"/></p:par>"
                               "<p:par><p:cTn id=\"3\"><p:endSync evt=\"end\"><p:tgtEl><p:sldTgt/></p:tgtEl>"
                               "<p:rtn val=\"all\"/></p:endSync></p:cTn></p:par>")),
            0);
  PptxAnimationTimingTree *tree = slideTree();
  auto *par = firstTimeNode<Pptx_CT_TLTimeNodeParallel>(tree);
  ASSERT_NE(par, nullptr);
  EXPECT_EQ(par->cTn.id, 2u);
  EXPECT_EQ(par->cTn.mask, bit(6) | bit(21));
  EXPECT_EQ(par->cTn.childTnLst, nullptr);
  auto *second = itemOf<Pptx_CT_TimeNodeList_Choice>(tree->tnLst.num_choice, 1)->data.par;
  EXPECT_EQ(second->cTn.endSync.mask, bit(2) | bit(3));
  EXPECT_EQ(second->cTn.endSync.data.rtn.val, 2u);
}

TEST_F(TimingTest, APartEndingInsideTimingReleasesWhatItHeldOpen) {
  // The part breaks off inside a set whose behaviour already holds strings, a list and a node: the entries
  // still open give them back (the sanitizer build's leak check sees them otherwise).
  std::string whole = rootPar(
      "<p:set><p:cBhvr additive=\"base\" from=\"x\"><p:cTn id=\"5\" tmFilter=\"t\"/>"
      "<p:attrNameLst><p:attrName>a</p:attrName><p:attrName>style.visibility</p:attrName>"
      "</p:attrNameLst></p:cBhvr></p:set>");
  // Keeps the text up to "style" in the second attribute name. The deck then adds the slide's
  // closing tag, which does not match the elements still open, so the XML itself is broken there.
  std::string cut = whole.substr(0, whole.find("style.visibility") + 5);
  // Broken XML fails the whole import, unlike a refused value, which costs only the tree.
  EXPECT_NE(importTiming(cut), 0);
  EXPECT_TRUE(slideTrees().empty());
}

// Each round opens three nested elements, so this many rounds goes past the limit. The XML is well
// formed, so the import still succeeds and only the tree is dropped, with code 0x8000.
TEST_F(TimingTest, NestingPastTheLimitDropsTheTree) {
  std::string open, close;
  for (uint32_t i = 0; i < Pptx_AnimationMaxDepth; i++) {
    open += "<p:par><p:cTn><p:childTnLst>";
    close = "</p:childTnLst></p:cTn></p:par>" + close;
  }
  ASSERT_EQ(importTiming(tnLst(open + close)), 0);
  EXPECT_TRUE(slideTrees().empty());
  EXPECT_TRUE(droppedWith("0x8000"));
}

// Every timing puts its group in front as the drawing's first child, so the trees come out in the
// reverse of the order in which they were written.
TEST_F(TimingTest, EachTimingMakesItsOwnGroupTheLaterFirst) {
  ASSERT_EQ(importTiming(tnLst("<p:par><p:cTn id=\"1\"/></p:par>") + tnLst("<p:par><p:cTn id=\"2\"/></p:par>")), 0);
  std::vector<PptxAnimationTimingTree *> trees = slideTrees();
  ASSERT_EQ(trees.size(), 2u);
  EXPECT_EQ(firstTimeNode<Pptx_CT_TLTimeNodeParallel>(trees[0])->cTn.id, 2u);
  EXPECT_EQ(firstTimeNode<Pptx_CT_TLTimeNodeParallel>(trees[1])->cTn.id, 1u);
}

// ---- The corpus ----

struct Counts {
  // The fields follow the columns of the counts table after the two names. A new field must also
  // be added to the reading, to the printing and to countNode.
  int par = 0, seq = 0, set = 0, anim = 0, animEffect = 0, animMotion = 0, animScale = 0, cTn = 0;
  bool operator==(const Counts &) const = default;
};

// Lets a failed comparison print the counts by name.
std::ostream &operator<<(std::ostream &out, const Counts &c) {
  return out << "{par " << c.par << ", seq " << c.seq << ", set " << c.set << ", anim " << c.anim << ", animEffect "
             << c.animEffect << ", animMotion " << c.animMotion << ", animScale " << c.animScale << ", cTn " << c.cTn
             << "}";
}

long countNode(const Xsdr_Walk_PathEntry *, uint64_t, const void *type, const Pptx_ElemChild *member, void *,
               void *data) {
  auto *c = static_cast<Counts *>(data);
  // The indexes are the bit numbers of the item masks: 0 is p:par, 10 is p:set. Comparing the
  // member's address tells which alternative the walk came through.
  const Pptx_ElemChild *alternatives = Pptx_ElemChild_CT_TimeNodeList_Choice;
  if (member == &alternatives[0]) c->par++;
  if (member == &alternatives[1]) c->seq++;
  if (member == &alternatives[10]) c->set++;
  if (member == &alternatives[3]) c->anim++;
  if (member == &alternatives[5]) c->animEffect++;
  if (member == &alternatives[6]) c->animMotion++;
  if (member == &alternatives[8]) c->animScale++;
  // Time nodes are counted by type rather than by member, because they hang under parallel and
  // sequence nodes as well as under every behaviour.
  if (type == &Pptx_ElemType_CT_TLCommonTimeNodeData) c->cTn++;
  return 0;
}

// Imports each package named in the table and compares what a walk over each slide's tree finds
// with the counts listed for that slide's part. Without a corpus the test is skipped.
TEST_F(TimingTest, CorpusTimingsHoldWhatXmllintCountsInThem) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  std::ifstream in(qz_test::sourceDir() + "/libraries/presentation/tests/fixtures/timing_counts.tsv");
  ASSERT_TRUE(in.good());
  std::map<std::string, std::map<std::string, Counts>> expected;
  std::string line;
  while (std::getline(in, line)) {
    // The fields are split at white space, so package and part names in the table must not contain
    // any.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string package, partName;
    Counts c;
    fields >> package >> partName >> c.par >> c.seq >> c.set >> c.anim >> c.animEffect >> c.animMotion >> c.animScale >>
        c.cTn;
    expected[package][partName] = c;
  }
  ASSERT_EQ(expected.size(), 21u);
  int slides = 0;
  for (const auto &[package, parts] : expected) {
    SCOPED_TRACE(package);
    const std::string file = qz_test::corpusPath(package);
    // A package absent from the corpus is passed over and adds nothing to the total checked at the
    // end.
    if (!std::filesystem::exists(file)) continue;
    renewDocument();
    Pal_Properties_setInt(ctx_, ctx_->properties, kAnimationKey, 1, 0);
    // The fixture's documents have no address of their own for the package's links to lie inside.
    Pal_Properties_setInt(ctx_, ctx_->properties, kEdrAllowOutsideDependentUrlsKey, 1, 0);
    ASSERT_EQ(withContext(file, Presentationml_translateDoc), 0);
    Edr_Object *slide = nullptr;
    Edr_Obj_getFirstChild(doc_, root_, &slide);
    while (slide != nullptr) {
      char16_t *name = nullptr;
      Edr_Obj_getW3CPropertyString(doc_, slide, u"part", &name);
      std::string partName;
      // Narrows each UTF-16 unit to one char, which is enough for part names in ASCII. The string
      // belongs to this test and is freed right after.
      for (const char16_t *p = name; p != nullptr && *p != 0; p++) partName += static_cast<char>(*p);
      Pal_Mem_free(name);
      Edr_Object *drawing = nullptr;
      Edr_Obj_getFirstChild(doc_, slide, &drawing);
      std::vector<PptxAnimationTimingTree *> trees = treesUnder(drawing);
      Edr_Obj_releaseHandle(doc_, drawing);
      auto found = parts.find(partName);
      if (found == parts.end()) {
        // The check works both ways: a slide the table does not list must have no tree at all.
        EXPECT_TRUE(trees.empty()) << partName;
      } else {
        SCOPED_TRACE(partName);
        EXPECT_EQ(trees.size(), 1u);
        Counts got;
        // Only the first callback is set, the one called for elements. The counts add up in got
        // over the whole walk.
        Xsdr_Walk_Callbacks cb = {countNode, nullptr, nullptr};
        for (PptxAnimationTimingTree *tree : trees)
          EXPECT_EQ(Xsdr_Walk_from(tree, &Pptx_ElemType_CT_SlideTiming, &cb, &got), 0);
        EXPECT_EQ(got, found->second);
        slides++;
      }
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, slide, &next);
      Edr_Obj_releaseHandle(doc_, slide);
      slide = next;
    }
  }
  // Guards against slides that were never compared: a listed part that no slide matches would
  // otherwise go unnoticed.
  EXPECT_EQ(slides, 291);
}

}  // namespace
