// The registry: its creation from a saved record and writing it back, drawings, shape ids and their
// clusters, finding shapes, and duplicating a drawing.
#include <cstdio>
#include <cstring>
#include <string>

#include "drawing_fixture.h"
#include "pal/mem.h"
#include "pal/memfault.h"
#include "properties/properties.h"

namespace {

using drawing_test::bytes;
using drawing_test::DrawingTest;
using drawing_test::record;

using CreateTest = DrawingTest;

// With no record to size the tables, both still get an entry 0 that stands for no drawing. Real
// drawings therefore start at index 1, and the first cluster that can give ids is cluster 1.
TEST_F(CreateTest, WithoutRecordStartsWithTheZeroClusterAndOneDrawing) {
  ASSERT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), 0);
  Edr_DrawingInfo *i = info();
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->drawingCount, 1u);
  EXPECT_EQ(i->clusterCount, 1u);
  EXPECT_EQ(i->clusters[0].drawing, 0u);
  EXPECT_EQ(i->clusters[0].used, 0u);
  EXPECT_EQ(i->maxShapeId, 0u);
  EXPECT_EQ(i->savedShapeCount, 0u);
  uint32_t drawingAtom = 0, slideAtom = 0;
  ASSERT_EQ(Edr_Dict_findCharString(doc_, "Drawing", &drawingAtom), 0);
  ASSERT_EQ(Edr_Dict_findCharString(doc_, "Slide", &slideAtom), 0);
  EXPECT_EQ(i->drawingTypeAtom, drawingAtom);
  EXPECT_EQ(i->slideTypeAtom, slideAtom);
  EXPECT_EQ(Edr_Drawing_getDrawingTypeRef(doc_), static_cast<long>(drawingAtom));
  // A second registry is refused and the first stays.
  EXPECT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), drawing_err::kAlreadyPresent);
  // Comparing the pointers shows that the refused call did not swap the registry for a new one.
  EXPECT_EQ(info(), i);
}

// Types 330 to 332 give a unit of 100000 on both axes and set the ooxml flag; 322, 324, 326 and
// 329 give 21600 and leave it clear. Each case makes its own document, because a second registry
// on the same document would be refused.
TEST_F(CreateTest, GeometryUnitFollowsTheDocumentType) {
  const struct {
    int32_t type;
    uint32_t unit;
  } cases[] = {{330, 100000}, {331, 100000}, {332, 100000}, {322, 21600}, {326, 21600}, {324, 21600}, {329, 21600}};
  for (const auto &c : cases) {
    Edr *doc = nullptr;
    Edr_Object *root = nullptr;
    ASSERT_EQ(Edr_create(ctx_, &doc, &root), 0);
    ASSERT_EQ(Edr_setStringDictionary(doc, Ustrdict_create(nullptr)), 0);
    ASSERT_EQ(Edr_setDocType(doc, c.type), 0);
    ASSERT_EQ(Edr_DrawingInfo_create(doc, nullptr, 0), 0);
    EXPECT_EQ(Edr_DrawingInfo_get(doc)->geometryUnit[0], c.unit) << c.type;
    EXPECT_EQ(Edr_DrawingInfo_get(doc)->geometryUnit[1], c.unit) << c.type;
    EXPECT_EQ(Edr_DrawingInfo_get(doc)->ooxml, c.unit == 100000 ? 1u : 0u) << c.type;
    // The root handle goes back before its document is destroyed, in the same order as the
    // fixture's teardown.
    Edr_Obj_releaseHandle(doc, root);
    Edr_destroy(doc);
  }
}

// The cidcl of 3 counts cluster 0, which is not stored, so two pairs follow the head words and the
// body is 16 + 2 * 8 = 32 bytes. The first pair lands in clusters[1]. The drawing count comes from
// cdgSaved alone: it is 4 although the pairs name just drawings 1 and 2.
TEST_F(CreateTest, SeedsCountersAndClustersFromTheRecord) {
  std::string r = record(5124, 3, 9, 4, {{1, 5}, {2, 3}});
  ASSERT_EQ(Edr_DrawingInfo_create(doc_, bytes(r), r.size()), 0);
  Edr_DrawingInfo *i = info();
  EXPECT_EQ(i->maxShapeId, 5124u);
  EXPECT_EQ(i->savedShapeCount, 9u);
  EXPECT_EQ(i->drawingCount, 4u);
  ASSERT_EQ(i->clusterCount, 3u);
  EXPECT_EQ(i->clusters[0].drawing, 0u);
  EXPECT_EQ(i->clusters[0].used, 0u);
  EXPECT_EQ(i->clusters[1].drawing, 1u);
  EXPECT_EQ(i->clusters[1].used, 5u);
  EXPECT_EQ(i->clusters[2].drawing, 2u);
  EXPECT_EQ(i->clusters[2].used, 3u);
  // A record names no groups, so its drawing entries stay empty until Edr_Drawing_registerDrawing
  // fills them.
  for (uint64_t d = 0; d < i->drawingCount; ++d) EXPECT_EQ(i->drawings[d].group, nullptr);
}

// Records that would be read past their end or would size tables from a bare count are refused.
TEST_F(CreateTest, RefusesRecordsThatDoNotHoldWhatTheyClaim) {
  // The pairs must account for cidcl - 1 clusters of 8 bytes after the 16 head bytes. A cidcl of 3
  // needs 32 bytes but "one pair short" has 24; a cidcl of 2 needs 24 but "half a pair" has 20. No
  // bytes in the record back up cdgSaved, so that count is held against a limit instead.
  const struct {
    const char *what;
    std::string bytes;
    size_t length;  // SIZE_MAX: the bytes' own
  } cases[] = {
      {"12 bytes", record(1, 1, 0, 1, {}).substr(0, 12), SIZE_MAX},
      {"no bytes with a length", std::string(), 4},
      {"one pair short", record(3072, 3, 2, 3, {{1, 1}}), SIZE_MAX},
      {"half a pair", record(3072, 2, 2, 3, {}) + std::string(4, '\0'), SIZE_MAX},
      {"cidcl of 2^32 - 1", record(0, 0xFFFFFFFFu, 0, 1, {}), SIZE_MAX},
      {"cdgSaved of 2^32 - 1", record(0, 1, 0, 0xFFFFFFFFu, {}), SIZE_MAX},
      {"cdgSaved past the limit", record(0, 1, 0, Edr_Drawing_DefaultMaxDrawings + 1, {}), SIZE_MAX},
  };
  for (const auto &c : cases) {
    size_t length = c.length == SIZE_MAX ? c.bytes.size() : c.length;
    // An empty string still has a non-null data pointer, so null is chosen by hand to get the case
    // of no bytes with a length of 4.
    const uint8_t *data = c.bytes.empty() ? nullptr : bytes(c.bytes);
    EXPECT_EQ(Edr_DrawingInfo_create(doc_, data, length), drawing_err::kBadArgument) << c.what;
    // A refusal must leave no registry behind. The next case also depends on it, since it uses the
    // same document and would otherwise fail with kAlreadyPresent.
    EXPECT_EQ(info(), nullptr) << c.what;
  }
  EXPECT_EQ(Edr_DrawingInfo_create(nullptr, nullptr, 0), drawing_err::kBadArgument);
}

// The record asks for 100 drawings. A property of 50 refuses it, while a property of 0 lets the
// same record through, so 0 is not taken as a limit of no drawings.
TEST_F(CreateTest, LimitsFollowTheirProperties) {
  std::string r = record(0, 1, 0, 100, {});
  Pal_Properties_setInt(ctx_, ctx_->properties, Edr_Drawing_MaxDrawingsKey, 50, 0);
  EXPECT_EQ(Edr_DrawingInfo_create(doc_, bytes(r), r.size()), drawing_err::kBadArgument);
  Pal_Properties_setInt(ctx_, ctx_->properties, Edr_Drawing_MaxDrawingsKey, 0, 0);
  EXPECT_EQ(Edr_DrawingInfo_create(doc_, bytes(r), r.size()), 0);
}

// Each round makes the n-th allocation fail, then the next one, so every allocation of the
// creation gets its turn. The loop needs no upper bound, because it ends once n is past the last
// allocation made.
TEST_F(CreateTest, EveryFailedAllocationGivesOneAndLeavesNoRegistry) {
  std::string r = record(3072, 3, 2, 3, {{1, 1}, {2, 1}});
  for (uint64_t n = 1;; ++n) {
    Pal_MemFault_arm(n);
    long err = Edr_DrawingInfo_create(doc_, bytes(r), r.size());
    uint64_t asked = Pal_MemFault_disarm();
    // Fewer allocations than n were asked for, so the armed failure was never reached and this was
    // an undisturbed run, which has to succeed.
    if (asked < n) {
      EXPECT_EQ(err, 0);
      break;
    }
    // Reading a limit's property may do without the allocation that failed.
    if (err == 0) {
      // The creation got by without the failed allocation, so the registry must be whole. It is
      // destroyed before the next round, which would otherwise meet kAlreadyPresent.
      EXPECT_EQ(info()->clusterCount, 3u) << n;
      Edr_DrawingInfo_destroy(doc_);
      continue;
    }
    EXPECT_EQ(err, drawing_err::kNoMemory) << n;
    EXPECT_EQ(info(), nullptr) << n;
  }
}

// ---------------------------------------------------------------------------------------------------------

class RegistryTest : public DrawingTest {
 protected:
  // A failed ASSERT in the base SetUp returns from that function alone, so the check for a fatal
  // failure keeps this one from going on with a document that may be null.
  void SetUp() override {
    DrawingTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), 0);
  }
};

// Index 0 asks for the next free place at the end: a goes to 1 and b to 2. Asking for index 1,
// which a holds, does not replace a but appends c at 3.
TEST_F(RegistryTest, IndexZeroAndTakenSlotsAppend) {
  Edr_Object *a = drawing(0);
  Edr_Object *b = drawing(0);
  ASSERT_EQ(info()->drawingCount, 3u);
  EXPECT_EQ(info()->drawings[1].group, a);
  EXPECT_EQ(info()->drawings[2].group, b);
  Edr_Object *c = drawing(1);  // taken
  ASSERT_EQ(info()->drawingCount, 4u);
  EXPECT_EQ(info()->drawings[3].group, c);
  // Registering also marks the group itself as managed by the drawing manager, which is read back
  // here from the group and not from the table.
  uint32_t kind = 0;
  ASSERT_EQ(Edr_Obj_getGroupManager(doc_, a, &kind, nullptr), 0);
  EXPECT_EQ(kind, static_cast<uint32_t>(Edr_ManagerType_Drawing));
}

// Registering at index 7 with three entries grows the table to 8, and entries 3 to 6 must come out
// zeroed rather than with whatever the memory held.
TEST_F(RegistryTest, AnIndexPastTheEndLeavesEmptyEntriesBetween) {
  drawing(0);
  drawing(0);
  ASSERT_EQ(info()->drawingCount, 3u);
  Edr_Object *d = group(root_, "Drawing");
  // The last two arguments, 12 and 7200, seed the entry's shape count and last id, which the
  // getters below read back through the group.
  ASSERT_EQ(Edr_Drawing_registerDrawing(doc_, d, 7, 12, 7200), 0);
  ASSERT_EQ(info()->drawingCount, 8u);
  for (uint64_t e = 3; e <= 6; ++e) {
    EXPECT_EQ(info()->drawings[e].group, nullptr) << e;
    EXPECT_EQ(info()->drawings[e].shapeCount, 0u) << e;
    EXPECT_EQ(info()->drawings[e].lastId, 0u) << e;
  }
  EXPECT_EQ(info()->drawings[7].group, d);
  EXPECT_EQ(Edr_Drawing_GetNumShapes(doc_, d), 12u);
  EXPECT_EQ(Edr_Drawing_GetLastId(doc_, d), 7200u);
  Edr_Drawing_updateLastId(doc_, d, 7300);
  EXPECT_EQ(Edr_Drawing_GetLastId(doc_, d), 7300u);
  // An index whose table the limit would not allow is refused.
  Edr_Object *far = group(root_, "Drawing");
  // The table has an entry 0 as well, so an index equal to the limit would need one entry more
  // than the limit allows.
  EXPECT_EQ(Edr_Drawing_registerDrawing(doc_, far, Edr_Drawing_DefaultMaxDrawings, 0, 0), drawing_err::kBadArgument);
  EXPECT_EQ(info()->drawingCount, 8u);
}

// The type of the group decides whether it may register. For a group without an entry the getters
// answer 0 instead of an error.
TEST_F(RegistryTest, OnlyDrawingGroupsRegister) {
  Edr_Object *slide = group(root_, "Slide");
  EXPECT_EQ(Edr_Drawing_registerDrawing(doc_, slide, 0, 0, 0), drawing_err::kBadArgument);
  EXPECT_EQ(info()->drawingCount, 1u);
  EXPECT_EQ(Edr_Drawing_GetLastId(doc_, slide), 0u);
  EXPECT_EQ(Edr_Drawing_GetNumShapes(doc_, slide), 0u);
  // This call gives no result to check; with a group that has no entry it must simply return.
  Edr_Drawing_updateLastId(doc_, slide, 5);
}

// An id is the cluster's index times 1024 plus the number of ids the cluster had given before. The
// first shape gets 1 * 1024 + 0 = 1024, the 1024th gets 1024 + 1023 = 2047, and the 1025th opens
// cluster 2 and gets 2 * 1024 + 0 = 2048.
TEST_F(RegistryTest, IdsRunFrom1024AndTheThousandTwentyFifthShapeOpensACluster) {
  Edr_Object *d = drawing();
  Edr_Object *inner = group(d);
  std::vector<uint32_t> ids;
  for (int s = 0; s < 1025; ++s) {
    // Shapes go in turn into the drawing and into a group nested in it, so that both depths must
    // draw on the same cluster.
    Edr_Object *shape = group(s % 2 == 0 ? d : inner);
    // With a null drawing the registry has to find the drawing from the shape's own ancestors.
    ASSERT_EQ(Edr_Drawing_assignShapeId(doc_, nullptr, shape), 0) << s;
    ids.push_back(shapeId(shape));
  }
  EXPECT_EQ(ids[0], 1024u);
  EXPECT_EQ(ids[1], 1025u);
  EXPECT_EQ(ids[1023], 2047u);
  // Cluster 1 is full: a second cluster of the drawing is appended at position 2.
  EXPECT_EQ(ids[1024], 2048u);
  // The three clusters are the unused cluster 0, the full one and the one just opened.
  ASSERT_EQ(info()->clusterCount, 3u);
  EXPECT_EQ(info()->clusters[1].drawing, 1u);
  EXPECT_EQ(info()->clusters[1].used, 1024u);
  EXPECT_EQ(info()->clusters[2].drawing, 1u);
  EXPECT_EQ(info()->clusters[2].used, 1u);
  // Assigning ids changes neither the largest id nor the saved count of the record.
  EXPECT_EQ(info()->maxShapeId, 0u);
  EXPECT_EQ(info()->savedShapeCount, 0u);
  uint32_t kind = 0;
  ASSERT_EQ(Edr_Obj_getGroupManager(doc_, held_.back(), &kind, nullptr), 0);
  EXPECT_EQ(kind, static_cast<uint32_t>(Edr_ManagerType_Drawing));
}

// Each drawing gives ids from its own cluster. The third shape goes back to the first drawing and
// gets 1025 from cluster 1, not 2049 from the newest cluster.
TEST_F(RegistryTest, ASecondDrawingTakesTheNextCluster) {
  Edr_Object *first = drawing();
  Edr_Object *second = drawing();
  Edr_Object *a = group(first);
  Edr_Object *b = group(second);
  Edr_Object *c = group(first);
  ASSERT_EQ(Edr_Drawing_assignShapeId(doc_, nullptr, a), 0);
  // The drawing is named outright here, while the calls around it pass null and leave it to be
  // found from the shape's parents.
  ASSERT_EQ(Edr_Drawing_assignShapeId(doc_, second, b), 0);
  ASSERT_EQ(Edr_Drawing_assignShapeId(doc_, nullptr, c), 0);
  EXPECT_EQ(shapeId(a), 1024u);
  EXPECT_EQ(shapeId(b), 2048u);
  EXPECT_EQ(shapeId(c), 1025u);
}

TEST_F(RegistryTest, AShapeOutsideEveryDrawingGetsNoId) {
  Edr_Object *loose = group(root_);
  EXPECT_EQ(Edr_Drawing_assignShapeId(doc_, nullptr, loose), drawing_err::kNotFound);
  // A shape without an id reads as 0 with no error, so 0 can serve as the mark for "no id".
  EXPECT_EQ(shapeId(loose), 0u);
  // Inside a drawing group that was never registered.
  Edr_Object *unregistered = group(root_, "Drawing");
  // The type "Drawing" on the parent is not enough; the group must also have an entry in the
  // registry.
  Edr_Object *shape = group(unregistered);
  EXPECT_EQ(Edr_Drawing_assignShapeId(doc_, nullptr, shape), drawing_err::kNotFound);
  EXPECT_EQ(shapeId(shape), 0u);
  // The refused calls must not have opened a cluster on the way, so cluster 0 is still alone.
  EXPECT_EQ(info()->clusterCount, 1u);
  // A text object is no shape.
  Edr_Object *text = nullptr;
  // The text goes into a drawing that is properly registered, so its refusal comes from the kind
  // of object and not from a missing drawing. That is why the code differs from the kNotFound
  // above.
  ASSERT_EQ(Edr_Primitive_text(doc_, drawing(), Edr_InsertPosition_LastChild, &text, u"x", 1), 0);
  EXPECT_EQ(Edr_Drawing_assignShapeId(doc_, nullptr, text), drawing_err::kBadArgument);
  Edr_Obj_releaseHandle(doc_, text);
}

// Registering needs a registry and calls its absence a bad argument, while assigning an id reports
// that nothing was found. The type lookup answers -1.
TEST_F(RegistryTest, WithoutRegistryThereAreNoIds) {
  Edr_DrawingInfo_destroy(doc_);
  ASSERT_EQ(info(), nullptr);
  Edr_Object *d = group(root_, "Drawing");
  EXPECT_EQ(Edr_Drawing_registerDrawing(doc_, d, 0, 0, 0), drawing_err::kBadArgument);
  EXPECT_EQ(Edr_Drawing_assignShapeId(doc_, d, group(d)), drawing_err::kNotFound);
  EXPECT_EQ(Edr_Drawing_getDrawingTypeRef(doc_), -1);
  // Destroying a registry that is already gone must do nothing.
  Edr_DrawingInfo_destroy(doc_);
}

// The id is kept as the group's id text in the string dictionary. The largest 32-bit value makes
// the round trip whole, and a text that is not entirely a decimal number in range reads as 0:
// "12ab" does not give 12, and "-5" does not wrap to 4294967291.
TEST_F(RegistryTest, ShapeIdsAreDecimalTexts) {
  Edr_Object *shape = group(root_);
  ASSERT_EQ(Edr_Drawing_setShapeId(doc_, shape, 4294967295u), 0);
  EXPECT_EQ(shapeId(shape), 4294967295u);
  const struct {
    const char16_t *text;
    uint32_t id;
  } cases[] = {{u"2049", 2049}, {u"12ab", 0}, {u"", 0}, {u"4294967296", 0}, {u"-5", 0}};
  for (const auto &c : cases) {
    // The text is set straight on the group, past Edr_Drawing_setShapeId, so that texts which that
    // call would not write can be read too.
    ASSERT_EQ(Edr_Obj_setGroupId(doc_, shape, intern(qz_test::utf8(c.text).c_str())), 0);
    EXPECT_EQ(shapeId(shape), c.id) << qz_test::utf8(c.text);
  }
  EXPECT_EQ(Edr_Drawing_getShapeId(doc_, shape, nullptr), drawing_err::kMissing);
}

// The shape directly in the drawing is given its id first and gets 1024; the one three groups down
// gets 1025, so finding it takes a walk through nested groups.
TEST_F(RegistryTest, FindsShapesInTheirDrawingAndInMasterSlides) {
  Edr_Object *d = drawing();
  Edr_Object *deep = group(group(group(d)));
  ASSERT_EQ(Edr_Drawing_assignShapeId(doc_, nullptr, group(d)), 0);
  ASSERT_EQ(Edr_Drawing_assignShapeId(doc_, nullptr, deep), 0);
  Edr_Object *found = nullptr;
  ASSERT_EQ(Edr_Drawing_findShape(doc_, 1025, &found), 0);
  EXPECT_EQ(found, deep);
  Edr_Obj_releaseHandle(doc_, found);
  // The internal lookup returns the object without a claim, so nothing is released here. The last
  // held group is the shape made directly in the drawing, as the nested ones were made before it.
  EXPECT_EQ(Edr_Drawing_findShapeInternal(doc_, 1024), held_[held_.size() - 1]);

  // A master slide's shape carries an id of the drawing's clusters but lives in a master page's group.
  Edr_Object *master = nullptr;
  ASSERT_EQ(Edr_getMasterPageGroup(doc_, 1, 2, &master), 0);
  Edr_Object *onMaster = group(master);
  // The drawing has to be named, because the master page's group does not lie inside it. The id is
  // the third of the drawing's cluster: 1024 + 2 = 1026.
  ASSERT_EQ(Edr_Drawing_assignShapeId(doc_, d, onMaster), 0);
  ASSERT_EQ(Edr_Drawing_findShape(doc_, 1026, &found), 0);
  EXPECT_EQ(found, onMaster);
  Edr_Obj_releaseHandle(doc_, found);
  Edr_Obj_releaseHandle(doc_, master);

  // Ids beyond what a cluster gave, and ids of clusters that do not exist, find nothing even when their
  // texts are in the dictionary.
  for (uint32_t id : {1027u, 2048u, 5u, 1u << 30}) {
    // Interning the text keeps the dictionary from answering early. 1027 lies past the three ids
    // cluster 1 gave, 2048 and 1 << 30 belong to clusters that do not exist, and 5 falls in
    // cluster 0, which gives none.
    intern(std::to_string(id).c_str());
    EXPECT_EQ(Edr_Drawing_findShape(doc_, id, &found), drawing_err::kNotFound) << id;
    // The variable still held the master's shape from above, so null here shows that a failed
    // search clears its output.
    EXPECT_EQ(found, nullptr);
  }
}

TEST_F(RegistryTest, AnIdNeverInternedIsNotFoundWithoutAWalk) {
  Edr_Object *d = drawing();
  ASSERT_EQ(Edr_Drawing_assignShapeId(doc_, nullptr, group(d)), 0);
  // The cluster says 1024 to 2047 may exist, but only 1024's text is in the dictionary; the caller of the
  // internal lookup may hold the tree lock for writing.
  uint32_t atom = 1;
  // The lookup finds without adding: it returns no error and sets the atom to 0, so asking does
  // not itself bring the text into the dictionary.
  ASSERT_EQ(Edr_Dict_findCharString(doc_, "1500", &atom), 0);
  ASSERT_EQ(atom, 0u);
  // Raising the count by hand makes the cluster vouch for id 1500, whose offset is 476, so that
  // the missing dictionary text is the one thing left to rule it out.
  info()->clusters[1].used = 1024;
  // The write lock is held around the internal lookup, which therefore must not try to take the
  // tree lock itself.
  ASSERT_EQ(Edr_writeLockDocument(doc_), 0);
  EXPECT_EQ(Edr_Drawing_findShapeInternal(doc_, 1500), nullptr);
  Edr_writeUnlockDocument(doc_);
  Edr_Object *found = nullptr;
  EXPECT_EQ(Edr_Drawing_findShape(doc_, 1500, &found), drawing_err::kNotFound);
}

// The primitive reaches the registry through the visual services the fixture installed, and the
// shape comes back with an id already assigned.
TEST_F(RegistryTest, TheDrawingPrimitiveGetsIdsThroughTheInstalledServices) {
  Edr_Object *d = drawing();
  Edr_Object *shape = nullptr;
  ASSERT_EQ(Edr_Primitive_drawing(doc_, d, Edr_InsertPosition_LastChild, &shape, "rect", nullptr, 0, 0), 0);
  EXPECT_EQ(shapeId(shape), 1024u);
  Edr_Obj_releaseHandle(doc_, shape);
  // Outside a drawing the primitive fails with the registry's answer and leaves nothing behind.
  EXPECT_EQ(Edr_Primitive_drawing(doc_, root_, Edr_InsertPosition_LastChild, &shape, "rect", nullptr, 0, 0),
            drawing_err::kNotFound);
}

// ---------------------------------------------------------------------------------------------------------
// Writing the record back.

std::string written(Edr *doc, const std::string &start) {
  // The update may give the body a new size and so a new address, which is why it takes the buffer
  // and length by pointer. The body must come from Pal_Mem, and the caller frees it whether the
  // update worked or not.
  auto *buffer = static_cast<uint8_t *>(Pal_Mem_malloc(start.size()));
  std::memcpy(buffer, start.data(), start.size());
  size_t length = start.size();
  long err = Edr_Drawing_updateDrawingGroup(doc, &buffer, &length);
  // A failure becomes a text with its code, so that one comparison in a test can cover both
  // outcomes.
  std::string out = err == 0 ? std::string(reinterpret_cast<char *>(buffer), length) : "error " + std::to_string(err);
  Pal_Mem_free(buffer);
  return out;
}

// The clusters and the drawing count are written from the tables alone, so the record comes back
// whole although none of its drawings has a group.
TEST_F(CreateTest, ARecordIsWrittenBackAsItWasRead) {
  std::string r = record(5124, 4, 22, 5, {{1, 10}, {2, 4}, {3, 8}});
  ASSERT_EQ(Edr_DrawingInfo_create(doc_, bytes(r), r.size()), 0);
  EXPECT_EQ(written(doc_, r), r);
}

TEST_F(CreateTest, WritingBackGrowsAndShrinksTheBodyByItsClusters) {
  std::string r = record(2048, 2, 1, 2, {{1, 1}});
  ASSERT_EQ(Edr_DrawingInfo_create(doc_, bytes(r), r.size()), 0);
  Edr_Object *d = group(root_, "Drawing");
  ASSERT_EQ(Edr_Drawing_registerDrawing(doc_, d, 1, 1, 1025), 0);
  Edr_Object *other = group(root_, "Drawing");
  ASSERT_EQ(Edr_Drawing_registerDrawing(doc_, other, 0, 0, 0), 0);
  // The second drawing was appended at index 2, so its first shape opens cluster 2 with one id
  // used. This is the pair {2, 1} expected below, and it takes the body from 24 to 32 bytes.
  ASSERT_EQ(Edr_Drawing_assignShapeId(doc_, nullptr, group(other)), 0);
  // A body with fewer clusters than the registry grows by 8 bytes a cluster.
  EXPECT_EQ(written(doc_, r), record(2048, 3, 1, 3, {{1, 1}, {2, 1}}));
  // One with more shrinks.
  EXPECT_EQ(written(doc_, record(0, 5, 0, 0, {{9, 9}, {9, 9}, {9, 9}, {9, 9}})),
            record(2048, 3, 1, 3, {{1, 1}, {2, 1}}));
  // Eight bytes are less than the 16 of the head words. The body after it claims eight pairs and
  // holds one, so its own size cannot be relied on either.
  EXPECT_EQ(written(doc_, std::string(8, '\0')), "error 8");
  EXPECT_EQ(written(doc_, record(0, 9, 0, 0, {{9, 9}})), "error 8");
  uint8_t *none = nullptr;
  size_t length = 0;
  EXPECT_EQ(Edr_Drawing_updateDrawingGroup(doc_, &none, &length), drawing_err::kBadArgument);
  EXPECT_EQ(Edr_Drawing_updateDrawingGroup(doc_, nullptr, &length), drawing_err::kBadArgument);
}

// ---------------------------------------------------------------------------------------------------------
// Duplicating a drawing for a copied slide.

TEST_F(CreateTest, DuplicatingADrawingRegistersTheCopyAfterIt) {
  // Three drawings with a cluster each, registered with the last ids 1029, 2051 and 3073, each
  // being the cluster's first id plus its used count.
  std::string r = record(4100, 4, 9, 4, {{1, 5}, {2, 3}, {3, 1}});
  ASSERT_EQ(Edr_DrawingInfo_create(doc_, bytes(r), r.size()), 0);
  Edr_Object *slides[3];
  for (uint32_t s = 0; s < 3; ++s) {
    slides[s] = group(root_, "Drawing");
    ASSERT_EQ(Edr_Drawing_registerDrawing(doc_, slides[s], s + 1, 0,
                                          (s + 1) * 1024 + (s == 0   ? 5
                                                            : s == 1 ? 3
                                                                     : 1)),
              0);
  }
  Edr_Object *copy = group(root_, "Drawing");
  ASSERT_EQ(Edr_Drawing_duplicateDrawingInfo(doc_, slides[0], copy), 0);
  Edr_DrawingInfo *i = info();
  ASSERT_EQ(i->drawingCount, 5u);
  EXPECT_EQ(i->drawings[1].group, slides[0]);
  EXPECT_EQ(i->drawings[2].group, copy);
  EXPECT_EQ(i->drawings[3].group, slides[1]);
  EXPECT_EQ(i->drawings[4].group, slides[2]);
  ASSERT_EQ(i->clusterCount, 5u);
  // The clusters of the drawings that moved up follow them; the copy gets a cluster of its own.
  EXPECT_EQ(i->clusters[1].drawing, 1u);
  // Drawing 2 became drawing 3 when the copy took index 2, so its cluster is renumbered but keeps
  // its place in the table. Its place fixes the ids it has given, so moving the cluster would
  // change them.
  EXPECT_EQ(i->clusters[2].drawing, 3u);
  EXPECT_EQ(i->clusters[3].drawing, 4u);
  EXPECT_EQ(i->clusters[4].drawing, 2u);
  EXPECT_EQ(i->clusters[4].used, 5u);
  // The copy's shapes count as well: 9 from the record plus the 5 used in the source's cluster.
  EXPECT_EQ(i->savedShapeCount, 14u);
  // The highest last id 3073 rounds down to 3072; the copy starts a cluster's worth above it.
  EXPECT_EQ(i->drawings[2].lastId, 3072u + 1024u + 5u);
  // The copy's last id, 4101, is above the record's 4100 and becomes the new largest id.
  EXPECT_EQ(i->maxShapeId, 4101u);
  EXPECT_EQ(Edr_Drawing_duplicateDrawingInfo(doc_, group(root_, "Drawing"), copy), drawing_err::kBadArgument);
}

TEST_F(CreateTest, ClustersOfEarlierDrawingsStayWithThemWhenADrawingIsDuplicated) {
  // Drawing 1 has a second cluster after drawing 2's.
  std::string r = record(4100, 4, 0, 3, {{1, 1024}, {2, 1}, {1, 1}});
  ASSERT_EQ(Edr_DrawingInfo_create(doc_, bytes(r), r.size()), 0);
  Edr_Object *a = group(root_, "Drawing");
  Edr_Object *b = group(root_, "Drawing");
  ASSERT_EQ(Edr_Drawing_registerDrawing(doc_, a, 1, 0, 0), 0);
  ASSERT_EQ(Edr_Drawing_registerDrawing(doc_, b, 2, 0, 0), 0);
  // Renumbering goes by the drawing a cluster names, not by its position. Cluster 3 lies after
  // drawing 2's but belongs to drawing 1, so it keeps its 1, while the copy becomes drawing 3 with
  // a new cluster 4.
  ASSERT_EQ(Edr_Drawing_duplicateDrawingInfo(doc_, b, group(root_, "Drawing")), 0);
  EXPECT_EQ(info()->clusters[1].drawing, 1u);
  EXPECT_EQ(info()->clusters[2].drawing, 2u);
  EXPECT_EQ(info()->clusters[3].drawing, 1u);
  EXPECT_EQ(info()->clusters[4].drawing, 3u);
}

TEST_F(CreateTest, AFailedDuplicationLeavesTheRegistryAsItWas) {
  // Tables sized by the record are full, so that duplicating must grow both.
  std::string r = record(1025, 2, 1, 2, {{1, 1}});
  ASSERT_EQ(Edr_DrawingInfo_create(doc_, bytes(r), r.size()), 0);
  Edr_Object *d = group(root_, "Drawing");
  ASSERT_EQ(Edr_Drawing_registerDrawing(doc_, d, 1, 1, 1025), 0);
  Edr_Object *copy = group(root_, "Drawing");
  // Each round uses the same registry and the same copy, which works because a failed round must
  // leave no trace.
  for (uint64_t n = 1;; ++n) {
    // This copies the counters, but its table pointers are shared with the live registry, so the
    // entries themselves are copied into vectors for the comparison.
    Edr_DrawingInfo before = *info();
    std::vector<Edr_DrawingEntry> drawings(info()->drawings, info()->drawings + info()->drawingCount);
    std::vector<Edr_IdCluster> clusters(info()->clusters, info()->clusters + info()->clusterCount);
    Pal_MemFault_arm(n);
    long err = Edr_Drawing_duplicateDrawingInfo(doc_, d, copy);
    uint64_t asked = Pal_MemFault_disarm();
    if (asked < n) {
      EXPECT_EQ(err, 0);
      break;
    }
    // Unlike creation, no failed allocation may be passed over here. The test stops at once, since
    // a duplication that went through would make the later rounds start from a different registry.
    ASSERT_EQ(err, drawing_err::kNoMemory) << n;
    EXPECT_EQ(info()->drawingCount, before.drawingCount) << n;
    EXPECT_EQ(info()->clusterCount, before.clusterCount) << n;
    EXPECT_EQ(info()->savedShapeCount, before.savedShapeCount) << n;
    EXPECT_EQ(info()->maxShapeId, before.maxShapeId) << n;
    EXPECT_EQ(std::memcmp(drawings.data(), info()->drawings, drawings.size() * sizeof(Edr_DrawingEntry)), 0) << n;
    EXPECT_EQ(std::memcmp(clusters.data(), info()->clusters, clusters.size() * sizeof(Edr_IdCluster)), 0) << n;
  }
  EXPECT_EQ(info()->drawingCount, 3u);
  EXPECT_EQ(info()->clusterCount, 3u);
  EXPECT_EQ(info()->drawings[2].group, copy);
}

}  // namespace

namespace {

using DumpTest = drawing_test::DrawingTest;

// The registry's part of the document dump: drawings and clusters from index 1, an empty table as "none".
TEST_F(DumpTest, TablesOfDrawingsBlipsAndClusters) {
  std::string r = drawing_test::record(5124, 3, 9, 3, {{1, 5}, {2, 3}});
  ASSERT_EQ(Edr_DrawingInfo_create(doc_, drawing_test::bytes(r), r.size()), 0);
  // The dump is reached through the service table that the fixture filled, the way the engine
  // would call it.
  ASSERT_NE(visual_.drawingInfoDump, nullptr);
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  visual_.drawingInfoDump(doc_, f, 0);
  // The same stream is read after being written, and the C library requires a flush or a
  // reposition between the two.
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buffer[1024];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  // The record gives the drawings no group, shape count or last id, hence the dash and the zeros.
  // The maxSpId column shows the used count of each cluster, 5 and 3, not an id.
  EXPECT_EQ(text,
            "-----------------------------------------------------\n"
            "DrawingInfo\n"
            "  Drawings:\n"
            "    [ idx]  edrDrawingObj  numShapes  lastSpId\n"
            "    [   1]        -           0          0\n"
            "    [   2]        -           0          0\n"
            "  Blips:\n"
            "    [cont: idx]      size\n"
            "    none\n"
            "  Clusters:\n"
            "    [ idx]    drId  maxSpId\n"
            "    [   1]     1       5\n"
            "    [   2]     2       3\n");
}

}  // namespace
