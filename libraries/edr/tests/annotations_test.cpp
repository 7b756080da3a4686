// Annotations: numbering, the defaults of a new record and the settings behind them, content and its line
// ends, timestamps, popups, removal and section marks, indicators and their markers, records in the tree
// walks and the lookups by object.
#include "edr/annotations.h"

#include <cstring>
#include <string>
#include <vector>

#include "edr/groupstyle.h"
#include "edr/sections.h"
#include "edr/services.h"
#include "edr/trackchanges.h"
#include "properties/properties.h"
#include "style_fixture.h"

namespace {

// Adds the properties store and the tracked-change state to the style document fixture. The tests
// need both: the default fill colour and the line ending are settings, and annotation authors are
// those of the tracked changes.
class AnnotationTest : public StyleDocTest {
 protected:
  void SetUp() override {
    StyleDocTest::SetUp();
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZAnnotationTest");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(TrackChanges_initialise(ctx_), 0);
  }
  // Runs in the reverse order of SetUp: handles, document, tracked changes, properties, then the
  // base fixture. Each pointer is set to null, or its list emptied, once its target is released,
  // so the base TearDown finds nothing stale there.
  void TearDown() override {
    // The document goes first, while the settings it reads are still there.
    for (Edr_Object *g : handles_) Edr_Obj_releaseHandle(doc_, g);
    handles_.clear();
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    doc_ = nullptr;
    TrackChanges_finalise(ctx_);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    ctx_->properties = nullptr;
    StyleDocTest::TearDown();
  }

  // The id parameter doubles as the in-out slot of the call. The default -1 asks for the next
  // number from the counter, any other value used here is taken as given, and the number the
  // record ended up with is returned.
  int32_t add(int32_t id = -1, const char *author = "ann", int32_t section = 0) {
    EXPECT_EQ(Edr_Annotation_add(doc_, section, 0, author, nullptr, &id, nullptr, nullptr, nullptr), 0);
    return id;
  }
  // Works for each getter that hands out an allocated string. The caller owns that string, so it
  // is copied and then freed here. A null result reads "(null)", which keeps it apart from empty
  // content.
  std::string text(long (*get)(Edr *, int32_t, char **), int32_t id) {
    char *out = nullptr;
    EXPECT_EQ(get(doc_, id, &out), 0);
    std::string s = out != nullptr ? out : "(null)";
    Pal_Mem_free(out);
    return s;
  }
  // A section group under the root with its changed bit cleared.
  Edr_Object *quietSection() {
    // Clearing the bit after the group is built means that a set bit seen later comes from the
    // annotation call under test and not from building the tree.
    Edr_Object *s = group(root_, "section");
    Edr_Object_clearHeaderBits(s, edr_hdr::kChanged);
    return s;
  }
  static bool changed(Edr_Object *o) { return (Edr_Object_loadHeader(o) & edr_hdr::kChanged) != 0; }
};

TEST_F(AnnotationTest, NumbersComeFromTheCounterOrTheCaller) {
  EXPECT_EQ(add(), 1);
  EXPECT_EQ(add(), 2);
  // A given number above the counter lifts it: the counter stood at 2, 10 is taken, and the next
  // automatic number is 11. The 4 given after that leaves the counter at 11, so the last addition
  // gets 12.
  EXPECT_EQ(add(10), 10);
  EXPECT_EQ(add(), 11);
  EXPECT_EQ(add(4), 4) << "a smaller number given keeps the counter";
  EXPECT_EQ(add(), 12);
  EXPECT_EQ(Edr_Annotation_count(doc_), 6);
}

// Ids need not be unique. The lookup answers with the earliest record, and removal by id takes
// away that one record only, so two records with id 5 need two removals.
TEST_F(AnnotationTest, AnIdNamesTheFirstRecordAddedWithIt) {
  add(5);
  ASSERT_EQ(Edr_Annotation_setContent(doc_, 5, "first"), 0);
  Edr_AnnotationRecord *first = Edr_Internal_annotationRecordFromID(doc_, 5);
  add(5);
  EXPECT_EQ(Edr_Internal_annotationRecordFromID(doc_, 5), first);
  ASSERT_EQ(Edr_Annotation_removeById(doc_, 5), 0);
  Edr_AnnotationRecord *second = Edr_Internal_annotationRecordFromID(doc_, 5);
  ASSERT_NE(second, nullptr) << "the later record with the id comes forward";
  // Only the first record was given content, so an empty answer shows that the id now reaches the
  // second one.
  EXPECT_EQ(text(Edr_Annotation_getRawContent, 5), "");
  ASSERT_EQ(Edr_Annotation_removeById(doc_, 5), 0);
  EXPECT_EQ(Edr_Internal_annotationRecordFromID(doc_, 5), nullptr);
  EXPECT_EQ(Edr_Annotation_count(doc_), 0);
}

TEST_F(AnnotationTest, ANewRecordTakesTheDefaultsAndTheConfiguredColour) {
  int32_t id = add();
  uint32_t colour = 0;
  int32_t width = 0;
  int on = 0;
  ASSERT_EQ(Edr_Annotation_getFillColour(doc_, id, &colour), 0);
  // Colours are packed with red in the highest byte and alpha in the lowest. The default fill is
  // thus red FF, green FF, blue 00 with alpha 7E, a half transparent yellow, and the default line
  // is opaque black.
  EXPECT_EQ(colour, 0xFFFF007Eu);
  ASSERT_EQ(Edr_Annotation_getLineColour(doc_, id, &colour), 0);
  EXPECT_EQ(colour, 0x000000FFu);
  ASSERT_EQ(Edr_Annotation_getLineWidth(doc_, id, &width), 0);
  EXPECT_EQ(width, 400);
  ASSERT_EQ(Edr_Annotation_getPersistent(doc_, id, &on), 0);
  EXPECT_EQ(on, 1);
  ASSERT_EQ(Edr_Annotation_getInline(doc_, id, &on), 0);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(text(Edr_Annotation_getAuthor, id), "ann");

  // The setting is in place before the second addition, and that record answers with it instead of
  // the built-in default. A colour set on the record itself then wins over the configured one.
  Pal_Properties_setInt(ctx_, ctx_->properties, Edr_Annotation_ColourKey, 0x11223344u, 0);
  int32_t configured = add();
  ASSERT_EQ(Edr_Annotation_getFillColour(doc_, configured, &colour), 0);
  EXPECT_EQ(colour, 0x11223344u);
  ASSERT_EQ(Edr_Annotation_setFillColour(doc_, configured, 0xABCDEF01u), 0);
  ASSERT_EQ(Edr_Annotation_getFillColour(doc_, configured, &colour), 0);
  EXPECT_EQ(colour, 0xABCDEF01u);
}

TEST_F(AnnotationTest, AuthorsAreTheTrackedChangeAuthors) {
  int32_t first = add(-1, "Michael");
  // A null author is accepted: the record gets the id of the author used last, here Michael, so
  // both records share one author id.
  int32_t second = add(-1, nullptr);
  int32_t a = 0, b = 0;
  ASSERT_EQ(Edr_Annotation_getAuthorId(doc_, first, &a), 0);
  ASSERT_EQ(Edr_Annotation_getAuthorId(doc_, second, &b), 0);
  EXPECT_EQ(a, b) << "no name stands for the last author";
  // Both records point at the same author at this moment. Giving the second a new name must move
  // it to another author and not rename the shared entry, which is why the first is read back as
  // Michael afterwards.
  ASSERT_EQ(Edr_Annotation_setAuthor(doc_, second, "Ada"), 0);
  EXPECT_EQ(text(Edr_Annotation_getAuthor, second), "Ada");
  EXPECT_EQ(text(Edr_Annotation_getAuthor, first), "Michael");
}

TEST_F(AnnotationTest, ContentIsStoredWithLineFeedsAndHandedOutWithTheLineEnding) {
  int32_t id = add();
  EXPECT_EQ(text(Edr_Annotation_getContent, id), "") << "no content reads empty";
  ASSERT_EQ(Edr_Annotation_setContent(doc_, id, "a"), 0);
  // The length is passed apart from the text, so the piece needs no terminator of its own.
  ASSERT_EQ(Edr_Annotation_appendContent(doc_, id, "b", 1), 0);
  EXPECT_EQ(text(Edr_Annotation_getRawContent, id), "ab");

  // CR LF and a lone CR each become a single line feed when stored. Reading the content turns each
  // line feed into the line ending, CR LF by default, so the lone CR comes back as CR LF too. The
  // raw getter skips that second step.
  ASSERT_EQ(Edr_Annotation_setContent(doc_, id, "x\r\ny\rz"), 0);
  EXPECT_EQ(text(Edr_Annotation_getRawContent, id), "x\ny\nz");
  EXPECT_EQ(text(Edr_Annotation_getContent, id), "x\r\ny\r\nz");
  ASSERT_EQ(Edr_Annotation_appendContent(doc_, id, "\r\nw", 3), 0);
  EXPECT_EQ(text(Edr_Annotation_getRawContent, id), "x\ny\nz\nw");

  // The line ending is looked up when the content is read, not when it is stored: the same stored
  // text now comes out with a bar at each of its three line feeds.
  Pal_Properties_setStringChar(ctx_, ctx_->properties, Edr_LineEndingKey, "|", 0);
  EXPECT_EQ(text(Edr_Annotation_getContent, id), "x|y|z|w");
}

// Guards the bookkeeping of the end of the text. Each append passes 4 bytes but stores 3, so 1000
// rounds give 3000 bytes. An end advanced by the length passed in would leave a gap after the
// first piece.
TEST_F(AnnotationTest, ContentAppendedPieceByPieceStaysWhole) {
  int32_t id = add();
  std::string expected;
  for (int i = 0; i < 1000; i++) {
    // Each piece loses a byte to its CR LF, and the next piece goes right after what is left.
    ASSERT_EQ(Edr_Annotation_appendContent(doc_, id, "x\r\ny", 4), 0);
    expected += "x\ny";
  }
  EXPECT_EQ(text(Edr_Annotation_getRawContent, id), expected);
  // Setting new content has to reset the end that the appends had reached. With the old end kept,
  // the r would land some 3000 bytes behind the q. Null content resets it in the same way, and an
  // append then starts from nothing.
  ASSERT_EQ(Edr_Annotation_setContent(doc_, id, "q"), 0);
  ASSERT_EQ(Edr_Annotation_appendContent(doc_, id, "r", 1), 0);
  EXPECT_EQ(text(Edr_Annotation_getRawContent, id), "qr") << "a new content starts over";
  ASSERT_EQ(Edr_Annotation_setContent(doc_, id, nullptr), 0);
  ASSERT_EQ(Edr_Annotation_appendContent(doc_, id, "s", 1), 0);
  EXPECT_EQ(text(Edr_Annotation_getRawContent, id), "s");
}

TEST_F(AnnotationTest, TimestampsAreKeptAndPrinted) {
  struct tm when = {};
  // The fields follow struct tm: years count from 1900, so 2016 is stored as 116, and months count
  // from 0, so 6 is July and prints as 07. The text puts the day before the month.
  when.tm_year = 2016 - 1900;
  when.tm_mon = 6;
  when.tm_mday = 3;
  when.tm_hour = 15;
  when.tm_min = 10;
  int32_t id = -1;
  ASSERT_EQ(Edr_Annotation_add(doc_, 0, 0, "a", &when, &id, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(text(Edr_Annotation_getTimestamp, id), "03/07/2016 15:10:00");
  struct tm back = {};
  ASSERT_EQ(Edr_Annotation_getTimestampStruct(doc_, id, &back), 0);
  EXPECT_EQ(back.tm_mday, 3);
  EXPECT_EQ(back.tm_year, 116);
  // Without a timestamp the time of the addition is taken.
  EXPECT_NE(text(Edr_Annotation_getTimestamp, add()), "not set!");
}

TEST_F(AnnotationTest, APopupIsUnsetUntilPlaced) {
  int32_t id = add();
  // The outputs start at values the getter must overwrite, so a call that returned 0 without
  // writing would fail the checks below.
  int32_t position[2] = {1, 1}, extent[2] = {1, 1};
  int hasExtent = 1, has = 1;
  ASSERT_EQ(Edr_Annotation_getPopupLimits(doc_, id, position, extent, &hasExtent), 0);
  EXPECT_EQ(position[0], Edr_Annotation_PositionUnset);
  EXPECT_EQ(position[1], Edr_Annotation_PositionUnset);
  EXPECT_EQ(hasExtent, 0);
  ASSERT_EQ(Edr_Annotation_hasPopup(doc_, id, &has), 0);
  EXPECT_EQ(has, 0);
  EXPECT_EQ(Edr_Annotation_hasPopup(doc_, id, nullptr), edr_err::kBadArgument);

  // Setting a position is enough to place the popup. It then reports an extent although none was
  // set, namely the default of 163840 by 109226.
  ASSERT_EQ(Edr_Annotation_setPopupPosition(doc_, id, 20, 10), 0);
  ASSERT_EQ(Edr_Annotation_getPopupLimits(doc_, id, position, extent, &hasExtent), 0);
  EXPECT_EQ(position[0], 20);
  EXPECT_EQ(position[1], 10);
  EXPECT_EQ(hasExtent, 1);
  EXPECT_EQ(extent[0], 163840);
  EXPECT_EQ(extent[1], 109226);
  const int32_t size[2] = {5, 6};
  ASSERT_EQ(Edr_Annotation_setPopupExtent(doc_, id, size), 0);
  ASSERT_EQ(Edr_Annotation_getPopupLimits(doc_, id, position, extent, &hasExtent), 0);
  EXPECT_EQ(extent[1], 6);
  // A null extent drops the size set before and brings the default back. It is not an error,
  // unlike the null output of hasPopup above.
  ASSERT_EQ(Edr_Annotation_setPopupExtent(doc_, id, nullptr), 0);
  ASSERT_EQ(Edr_Annotation_getPopupLimits(doc_, id, position, extent, &hasExtent), 0);
  EXPECT_EQ(extent[0], 163840);
}

// An unknown id is answered in three ways. The getters and setters return 8, the section lookup
// returns -1, and creating an indicator or removing by id returns 0 without doing anything.
TEST_F(AnnotationTest, AnUnknownIdChangesNothing) {
  add();
  char *out = nullptr;
  uint32_t colour = 0;
  int on = 0;
  Edr_Object *group = nullptr;
  EXPECT_EQ(Edr_Annotation_getContent(doc_, 99, &out), 8);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Edr_Annotation_setContent(doc_, 99, "x"), 8);
  EXPECT_EQ(Edr_Annotation_getFillColour(doc_, 99, &colour), 8);
  EXPECT_EQ(Edr_Annotation_setInline(doc_, 99, 1), 8);
  EXPECT_EQ(Edr_Annotation_getInline(doc_, 99, &on), 8);
  EXPECT_EQ(Edr_Annotation_getIndicator(doc_, 99, &group), 8);
  EXPECT_EQ(Edr_getAnnotationSectionFromID(doc_, 99), -1);
  // The result 0 alone does not mean that an indicator exists, so a caller has to look at the
  // group, which stays null here.
  EXPECT_EQ(Edr_Annotation_createIndicator(doc_, 99, &group), 0);
  EXPECT_EQ(group, nullptr);
  EXPECT_EQ(Edr_Annotation_removeById(doc_, 99), 0);
  EXPECT_EQ(Edr_Annotation_count(doc_), 1);
}

TEST_F(AnnotationTest, ADocumentWithoutAnnotationsAnswersEmpty) {
  EXPECT_EQ(Edr_Annotation_count(doc_), 0);
  EXPECT_EQ(Edr_Annotation_removeById(doc_, 1), 0);
  // The callback returns 5, which would come back as the result if it were called even once. The 0
  // shows that there was nothing to visit.
  EXPECT_EQ(Edr_Annotation_enumerate(
                doc_, [](Edr_AnnotationRecord *, int *, void *) -> long { return 5; }, nullptr),
            0);
  EXPECT_EQ(Edr_Internal_annotationRecordFromID(doc_, 1), nullptr);
}

TEST_F(AnnotationTest, EnumerationStopsAtAResultOrTheStopFlag) {
  for (int i = 0; i < 4; i++) add();
  std::vector<int32_t> seen;
  // The callback is a plain function pointer and cannot capture, so the list travels through the
  // data argument. The stop flag takes effect after the callback that sets it: the third record is
  // still listed and the fourth is not visited.
  auto stopAtThird = [](Edr_AnnotationRecord *r, int *stop, void *data) -> long {
    auto *ids = static_cast<std::vector<int32_t> *>(data);
    ids->push_back(Edr_getAnnotationIdx(r));
    *stop = ids->size() == 3;
    return 0;
  };
  EXPECT_EQ(Edr_Annotation_enumerate(doc_, stopAtThird, &seen), 0);
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
  // A result other than 0 from the callback becomes the result of the enumeration, so callers can
  // pass an error out this way.
  EXPECT_EQ(Edr_Annotation_enumerate(
                doc_, [](Edr_AnnotationRecord *, int *, void *) -> long { return 7; }, nullptr),
            7);
}

TEST_F(AnnotationTest, RemovingByTheIndicatorMarksTheSectionAndByIdDoesNot) {
  // Section numbers count from 0: the annotations below go to section 1, which is the second
  // group. The first group is there to show that its neighbour is left unmarked.
  Edr_Object *first = quietSection();
  Edr_Object *second = quietSection();
  int32_t a = -1, b = -1;
  Edr_Object *indicator = nullptr;
  ASSERT_EQ(Edr_Annotation_add(doc_, 1, 0, "a", nullptr, &a, &indicator, nullptr, nullptr), 0);
  ASSERT_EQ(Edr_Annotation_add(doc_, 1, 0, "a", nullptr, &b, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(changed(second)) << "an addition marks its section";
  EXPECT_FALSE(changed(first));
  // The additions have set the bit, so it is cleared again. What is seen next can only come from a
  // removal.
  Edr_Object_clearHeaderBits(second, edr_hdr::kChanged);
  ASSERT_EQ(Edr_Annotation_removeById(doc_, b), 0);
  EXPECT_FALSE(changed(second));
  // This removal works from the indicator object instead of the id. The handle taken at the
  // addition stays with the test after the record is freed, so the object can still be asked about
  // and is released at the end.
  ASSERT_EQ(Edr_Annotation_remove(doc_, indicator), 0);
  EXPECT_TRUE(changed(second));
  EXPECT_EQ(Edr_Annotation_count(doc_), 0);
  EXPECT_EQ(Edr_Internal_annotationRecordFromIndicator(doc_, indicator), nullptr)
      << "the indicator no longer names the freed record";
  Edr_Obj_releaseHandle(doc_, indicator);
}

TEST_F(AnnotationTest, AgentDataIsTakenOverAndDestroyed) {
  // The destructor is passed as a plain function pointer and cannot capture a local, so the
  // counter is static. It is set to 0 by hand because a static keeps its value when the test is
  // run again in one process.
  static int destroyed = 0;
  destroyed = 0;
  auto destroy = [](void *data) {
    destroyed++;
    Pal_Mem_free(data);
  };
  void *data = Pal_Mem_malloc(8);
  int32_t id = -1;
  // The data is passed by the address of its pointer. The record takes ownership and sets the
  // pointer to null, so the caller cannot free the block a second time.
  ASSERT_EQ(Edr_Annotation_add(doc_, 0, 0, "a", nullptr, &id, nullptr, &data, destroy), 0);
  EXPECT_EQ(data, nullptr) << "the slot is cleared";
  Edr_AnnotationRecord *record = Edr_Internal_annotationRecordFromID(doc_, id);
  ASSERT_NE(record, nullptr);
  EXPECT_NE(Edr_AnnotationRecord_getAgentData(record), nullptr);
  void *replacement = Pal_Mem_malloc(8);
  // Replacing the data first destroys the old block with the destructor given at the addition,
  // which brings the count to 1. The same destructor later serves the replacement when the record
  // is removed, making it 2.
  ASSERT_EQ(Edr_AnnotationRecord_setAgentData(doc_, record, &replacement), 0);
  EXPECT_EQ(destroyed, 1);
  // A null slot and a null destructor are both refused with 8, and the record keeps the data and
  // the destructor it had.
  EXPECT_EQ(Edr_AnnotationRecord_setAgentData(doc_, record, nullptr), 8);
  EXPECT_EQ(Edr_AnnotationRecord_setAgentDataDestructor(doc_, record, nullptr), 8);
  ASSERT_EQ(Edr_Annotation_removeById(doc_, id), 0);
  EXPECT_EQ(destroyed, 2);

  // Without a destructor the data is freed as a plain block (the sanitizer build would see a leak).
  void *plain = Pal_Mem_malloc(16);
  // The variable still holds the number of the removed record. Without the reset that number would
  // be taken as one given by the caller. This record is left in place, so its block is freed when
  // TearDown destroys the document.
  id = -1;
  ASSERT_EQ(Edr_Annotation_add(doc_, 0, 0, "a", nullptr, &id, nullptr, &plain, nullptr), 0);
}

TEST_F(AnnotationTest, IndicatorsCarryTheRecordAndADisplayRuleOutsideWordProcessing) {
  struct Case {
    int32_t docType;
    uint16_t display;
  } const cases[] = {{330, 0}, {323, Edr_Style_PropertyValue_Block}};
  for (const Case &c : cases) {
    ASSERT_EQ(Edr_setDocType(doc_, c.docType), 0);
    int32_t id = add();
    Edr_Object *indicator = nullptr;
    ASSERT_EQ(Edr_Annotation_createIndicator(doc_, id, &indicator), 0);
    ASSERT_NE(indicator, nullptr);
    Edr_Object *again = nullptr;
    // Each successful call hands out a handle of its own even though the object is the same, so
    // both have to be released.
    ASSERT_EQ(Edr_Annotation_getIndicator(doc_, id, &again), 0);
    EXPECT_EQ(again, indicator) << "the record keeps one indicator";
    Edr_Obj_releaseHandle(doc_, again);
    EXPECT_EQ(Edr_getManagerType(indicator), Edr_ManagerType_Annotation);
    EXPECT_EQ(Edr_Internal_annotationRecordFromIndicator(doc_, indicator),
              Edr_Internal_annotationRecordFromID(doc_, id));
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, indicator, &rule), 0);
    EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_Display), c.display) << c.docType;
    // The rule was handed out to the caller, who destroys it. The indicator keeps its own style.
    Edr_StyleRule_destroy(rule);
    ASSERT_EQ(Edr_insertObject(doc_, root_, Edr_InsertPosition_LastChild, indicator, nullptr), 0);
    Edr_Obj_releaseHandle(doc_, indicator);
  }
}

// The indicator is left out of the tree on purpose and the document has no section groups. The
// section 3 can therefore only come from the annotation record, reached by walking up from the
// inner object.
TEST_F(AnnotationTest, ObjectsInsideAnIndicatorBelongToItsAnnotation) {
  int32_t id = -1;
  Edr_Object *indicator = nullptr;
  ASSERT_EQ(Edr_Annotation_add(doc_, 3, 0, "a", nullptr, &id, &indicator, nullptr, nullptr), 0);
  Edr_Object *inside = group(indicator, "inside");
  // A zero coordinate is a real position and not the unset value, so the popup counts as placed.
  ASSERT_EQ(Edr_Annotation_setPopupPosition(doc_, id, 0, 7), 0);
  int is = 0, placed = 0;
  Edr_Object *found = nullptr;
  ASSERT_EQ(Edr_Obj_isAnnotation(doc_, inside, &is, &found), 0);
  EXPECT_EQ(is, 1);
  EXPECT_EQ(found, indicator);
  Edr_Obj_releaseHandle(doc_, found);
  EXPECT_EQ(Edr_Object_isAnnotation(inside, &found, &placed), 1);
  EXPECT_EQ(placed, 1);
  int32_t section = -1;
  ASSERT_EQ(Edr_Obj_getAnnotationSectionNumber(doc_, inside, &section), 0);
  EXPECT_EQ(section, 3);
  // The root lies outside any indicator, which gives 8, while a null output is a bad argument and
  // gives 16.
  EXPECT_EQ(Edr_Obj_getAnnotationSectionNumber(doc_, root_, &section), 8);
  EXPECT_EQ(Edr_Obj_getAnnotationSectionNumber(doc_, inside, nullptr), 16);
  // A detached annotation tree takes its annotation's section.
  ASSERT_EQ(Edr_Obj_getSectionNumber(doc_, inside, &section), 0);
  EXPECT_EQ(section, 3);
  ASSERT_EQ(Edr_Obj_isAnnotation(doc_, root_, &is, nullptr), 0);
  EXPECT_EQ(is, 0);
  Edr_Obj_releaseHandle(doc_, indicator);
}

TEST_F(AnnotationTest, ALaidOutIndicatorThatChangesMarksItsSection) {
  Edr_Object *section = quietSection();
  int32_t id = -1;
  Edr_Object *indicator = nullptr;
  ASSERT_EQ(Edr_Annotation_add(doc_, 0, 0, "a", nullptr, &id, &indicator, nullptr, nullptr), 0);
  ASSERT_EQ(Edr_insertObject(doc_, section, Edr_InsertPosition_LastChild, indicator, nullptr), 0);
  // The check runs under the document's write lock, and it changes the tree: it marks sections and
  // clears what it has seen.
  ASSERT_EQ(Edr_writeLockDocument(doc_), 0);
  EXPECT_EQ(Edr_Internal_detectChangedAnnotations(doc_, doc_->annotations), 1);
  // The first pass has marked the section, so the bit is cleared by hand. The second pass then
  // shows that the indicator's own change was used up and does not mark the section again.
  Edr_Object_clearHeaderBits(section, edr_hdr::kChanged);
  EXPECT_EQ(Edr_Internal_detectChangedAnnotations(doc_, doc_->annotations), 0) << "what was seen is cleared";
  EXPECT_FALSE(changed(section));
  ASSERT_EQ(Edr_writeUnlockDocument(doc_), 0);
  Edr_Obj_releaseHandle(doc_, indicator);
}

// ---- Markers, through stand-ins for the picture, shape and path services -----------------------------------

struct Recorded {
  int pictures = 0;
  int32_t shape = 0;
  int32_t translated[2] = {};
  uint32_t fill = 0, stroke = 0;
  int32_t width = 0;
  uint8_t flags = 0;
};
Recorded g_recorded;
Wasp_Path *const kFakePath = reinterpret_cast<Wasp_Path *>(&g_recorded);

long fakePicture(Edr *doc, Edr_Object *parent, int32_t position, const Edr_Style_Color *, const Edr_Style_Color *,
                 uint16_t, uint16_t, uint16_t, uint16_t, const int32_t box[4], Edr_Object **picture,
                 Edr_Object **holder) {
  g_recorded.pictures++;
  EXPECT_EQ(box[2], 8192);
  // Builds just the tree the marker code goes on to fill: a picture group under the parent and a
  // holder group inside it. The second group is made only if the first succeeded.
  long err = Edr_Primitive_group(doc, parent, position, 0, picture);
  if (err == 0) err = Edr_Primitive_group(doc, *picture, Edr_InsertPosition_LastChild, 0, holder);
  return err;
}
long fakeShape(WenaxContext *, int32_t type, int32_t, int32_t, int32_t, Wasp_Path *) {
  g_recorded.shape = type;
  return 0;
}
long fakeCreate(int32_t, Wasp_Path **out) {
  *out = kFakePath;
  return 0;
}
void fakeTranslate(Wasp_Path *, int32_t dx, int32_t dy) {
  g_recorded.translated[0] = dx;
  g_recorded.translated[1] = dy;
}
void fakeDestroy(Wasp_Path *) {}
// The stand-in's path is a unit path without elements, which the path primitive drops.
int32_t fakeScale(const Wasp_Path *) { return 0x10000; }
int32_t fakeCount(const Wasp_Path *) { return 0; }
long fakeCompact(const Wasp_Path *, uint32_t fill, uint32_t stroke, int32_t width, uint8_t flags, uint32_t **words,
                 int32_t *count) {
  // Keeps the colours, width and flags as they arrive here, after the annotation code has
  // converted them. The three zeroed words come from the Pal allocator and pass to the caller, and
  // their count shows up later as the word count of the stored path.
  g_recorded.fill = fill;
  g_recorded.stroke = stroke;
  g_recorded.width = width;
  g_recorded.flags = flags;
  *words = static_cast<uint32_t *>(Pal_Mem_calloc(3, sizeof(uint32_t)));
  *count = 3;
  return *words != nullptr ? 0 : 1;
}

class MarkerTest : public AnnotationTest {
 protected:
  void SetUp() override {
    AnnotationTest::SetUp();
    // The record is global, so the values of an earlier test would otherwise still be in it.
    g_recorded = Recorded{};
    visual_.createPicture = fakePicture;
    shapes_.makeOfficeArtPath = fakeShape;
    graphics_.pathCreate = fakeCreate;
    graphics_.pathTranslate = fakeTranslate;
    graphics_.pathDestroy = fakeDestroy;
    graphics_.pathScale = fakeScale;
    graphics_.pathElementCount = fakeCount;
    graphics_.pathPack = [](void *d, const Wasp_Path *) { return d; };
    graphics_.pathPackedSize = [](const Wasp_Path *) -> size_t { return 0; };
    graphics_.compactPathFromPath = fakeCompact;
    Edr_Services_installVisual(&visual_);
    Edr_Services_installShape(&shapes_);
    Edr_Services_installGraphics(&graphics_);
  }
  void TearDown() override {
    AnnotationTest::TearDown();
    Edr_Services_installVisual(nullptr);
    Edr_Services_installShape(nullptr);
    Edr_Services_installGraphics(nullptr);
  }
  Edr_VisualServices visual_{};
  Edr_ShapeServices shapes_{};
  Edr_GraphicsServices graphics_{};
};

// Runs the default marker from end to end: the picture service gives the picture and holder
// groups, the shape service fills a path that is then shifted, and the picture receives an id and
// four style objects.
TEST_F(MarkerTest, TheDefaultMarkerIsASpeechBubbleInTheColour) {
  Edr_Object *parent = group(root_, "");
  EXPECT_EQ(Edr_Annotation_createIndicatorPath(doc_, parent, 0x11223344u), 0);
  EXPECT_EQ(g_recorded.pictures, 1);
  EXPECT_EQ(g_recorded.shape, 62);
  EXPECT_EQ(g_recorded.translated[0], -4096);
  EXPECT_EQ(g_recorded.translated[1], 4096);
  Edr_Object *picture = Edr_getFirstObjectInGroup(parent);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(Edr_getGroupData(picture)->groupType, 12u);
  uint32_t idAtom = 0;
  ASSERT_EQ(Edr_Internal_Obj_getGroupString(doc_, picture, 0, &idAtom), 0);
  EXPECT_NE(idAtom, 0u) << "the picture has a unique id";
  // The holder, then the four style objects of the picture.
  std::vector<Edr_Style_Property> styles;
  // The holder is also a child of the picture but is a group, so the type check passes over it and
  // only the style objects are collected, in tree order.
  for (Edr_Object *c = Edr_getFirstObjectInGroup(picture); c != nullptr; c = Edr_getNextObjectInGroup(c))
    if (Edr_getObjectType(c) == Edr_ObjectType_Style) styles.push_back(*Edr_getStyleData(c));
  ASSERT_EQ(styles.size(), 4u);
  EXPECT_EQ(styles[0].value, Edr_Style_PropertyValue_FilledAndStroked);
  EXPECT_EQ(styles[1].id, Edr_Style_PropertyType_Color);
  // The colour 0x11223344 is unpacked from the top byte down: 11 is red and 44 is alpha. The red
  // 20 of the next object is fixed and does not come from the colour passed in.
  EXPECT_EQ(styles[1].data.color.r, 0x11);
  EXPECT_EQ(styles[1].data.color.a, 0x44);
  EXPECT_EQ(styles[2].data.color.r, 0x20);
  EXPECT_EQ(styles[3].data.number, 1000);
  Edr_Object *holder = Edr_getFirstObjectInGroup(picture);
  Edr_Object *scaled = Edr_getFirstObjectInGroup(holder);
  ASSERT_NE(scaled, nullptr);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_Internal_Obj_getGroupStyleRule(doc_, scaled, edr_groupstyle::kInlineStyleRule, &rule), 0);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_Display),
            Edr_Style_PropertyValue_WenaxInlineScale);
  Edr_StyleRule_destroy(rule);
}

// The picture service is optional. Without it the call still returns 0 and leaves the parent
// empty, so a result of 0 does not promise a marker.
TEST_F(MarkerTest, WithoutPicturesNoMarkerIsDrawn) {
  Edr_Services_installVisual(nullptr);
  Edr_Object *parent = group(root_, "");
  EXPECT_EQ(Edr_Annotation_createIndicatorPath(doc_, parent, 0x11223344u), 0);
  EXPECT_EQ(Edr_getFirstObjectInGroup(parent), nullptr);
}

TEST_F(MarkerTest, AGivenPathBecomesTheMarkerInTheRecordsColours) {
  struct Case {
    const char *subtype;
    uint32_t fill;
  } const cases[] = {{"comment", 0x7E00FFFFu}, {"ink", 0}};
  for (const Case &c : cases) {
    int32_t id = -1;
    ASSERT_EQ(Edr_Annotation_add(doc_, 0, atom(c.subtype), "a", nullptr, &id, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(Edr_Annotation_setIndicatorPath(doc_, id, kFakePath), 0);
    EXPECT_EQ(g_recorded.fill, c.fill) << c.subtype << ": 0xFFFF007E with red low, ink not filled";
    EXPECT_EQ(g_recorded.stroke, 0xFF000000u);
    EXPECT_EQ(g_recorded.width, 400);
    EXPECT_EQ(g_recorded.flags, 40);
    const Edr_CompactPathShared *path = nullptr;
    ASSERT_EQ(Edr_Annotation_getIndicatorPath(doc_, id, &path), 0);
    EXPECT_EQ(path->wordCount, 3);
    int32_t box[4] = {1, 1, 1, 1};
    EXPECT_EQ(Edr_Annotation_getIndicatorBox(doc_, id, box), 0);
    Edr_Object *indicator = nullptr;
    ASSERT_EQ(Edr_Annotation_getIndicator(doc_, id, &indicator), 0);
    // The indicator of a given path starts with a style object that sets the position, ahead of
    // the path itself.
    Edr_Object *origin = Edr_getFirstObjectInGroup(indicator);
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(Edr_getStyleData(origin)->id, Edr_Style_PropertyType_Position);
    ASSERT_EQ(Edr_insertObject(doc_, root_, Edr_InsertPosition_LastChild, indicator, nullptr), 0);
    Edr_Obj_releaseHandle(doc_, indicator);
  }
  EXPECT_EQ(Edr_Annotation_setIndicatorPath(doc_, 99, kFakePath), 8);
  const Edr_CompactPathShared *none = nullptr;
  // The record exists but was never given a path, and that returns the same 8 as an unknown id.
  EXPECT_EQ(Edr_Annotation_getIndicatorPath(doc_, add(), &none), 8) << "an indicator without a path";
}

}  // namespace
