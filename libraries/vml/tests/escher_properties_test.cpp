// Office Art property sets: parsing table bodies, lookups (through a master shape too), the adds, writing
// bodies back, and out-of-memory at every allocation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edr/style.h"
#include "escher_fixture.h"
#include "pal/memfault.h"
#include "pal/ustr.h"
#include "testsupport/testsupport.h"
#include "vml/escher_drawing.h"
#include "vml/escher_properties.h"

namespace {

using escher_test::describe;
using escher_test::entry;
using escher_test::kBlip;
using escher_test::kComplex;
using escher_test::le16;
using escher_test::le32;
using escher_test::parse;
using escher_test::SetPtr;
using escher_test::utf16le;
using escher_test::WriteBuffer;

// A missing entry and an entry whose value is null both give the text "<null>", so a failed lookup
// shows up as an unequal string in the test report and no null pointer is followed.
std::u16string unicodeOf(const Escher_PropertyEntry *e) {
  return e != nullptr && e->unicode != nullptr ? std::u16string(e->unicode) : u"<null>";
}

// An array's complex value: count, allocated, cbElem, then the elements.
std::string array(uint32_t count, uint32_t allocated, uint32_t cbElem, const std::string &elements) {
  // The three header fields take two bytes apiece, so the elements begin at byte 6. Callers choose
  // the op separately, because some tests want one that counts the header and others one that
  // leaves it out.
  return le16(count) + le16(allocated) + le16(cbElem) + elements;
}

// The body is a table of 6-byte entries followed by the complex values. The string's op of 6
// covers two UTF-16 units and a two-byte terminator, and the terminator does not become part of
// the text.
TEST(EscherPropertiesParseTest, NumbersAndAUnicodeString) {
  std::string body =
      entry(Escher_Prop_fillColor, 0xFF) + entry(kComplex | Escher_Prop_wzName, 6) + utf16le(u"Ab") + le16(0);
  SetPtr set(parse(body, 2));
  ASSERT_NE(set.get(), nullptr);
  ASSERT_EQ(set->count, 2u);
  const Escher_PropertyEntry &fill = set->entries[0];
  EXPECT_EQ(fill.id, uint32_t(Escher_Prop_fillColor));
  EXPECT_EQ(fill.kind, Escher_PropKind_Number);
  EXPECT_EQ(fill.flags, 0u);
  EXPECT_EQ(fill.number, 0xFFu);
  const Escher_PropertyEntry &name = set->entries[1];
  EXPECT_EQ(name.kind, Escher_PropKind_Unicode);
  EXPECT_EQ(name.flags, Escher_PropFlag_Complex);
  EXPECT_EQ(unicodeOf(&name), u"Ab");
  // The ids ascend in this body, so the flag that would turn lookups away from the binary search
  // stays clear.
  EXPECT_EQ(set->unordered, 0u);
}

// The kind has to be settled from the id alone here, since an op of 0 brings no value bytes to
// judge by. Ids without a string or array kind of their own, such as 0x0780, fall to Data.
TEST(EscherPropertiesParseTest, TheValueKindFollowsTheId) {
  struct Case {
    uint32_t id;
    uint32_t kind;
  };
  const Case cases[] = {
      {Escher_Prop_gtextUNICODE, Escher_PropKind_Unicode},
      {Escher_Prop_wzSigSetupProvUrl, Escher_PropKind_Unicode},
      {Escher_Prop_lineBottomFillBlipName, Escher_PropKind_Unicode},
      {Escher_Prop_gtextRTF, Escher_PropKind_String},
      {Escher_Prop_equationXML, Escher_PropKind_String},
      {Escher_Prop_pVertices, Escher_PropKind_Array},
      {Escher_Prop_lineBottomDashStyle, Escher_PropKind_Array},
      {Escher_Prop_fillShadeColors, Escher_PropKind_Array},
      {0x0780, Escher_PropKind_Data},
      {0x0789, Escher_PropKind_Data},
      {Escher_Prop_pib, Escher_PropKind_Data},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    // Complex with op 0: the kind is chosen, the value is NULL.
    SetPtr set(parse(entry(kComplex | c.id, 0), 1));
    ASSERT_NE(set.get(), nullptr);
    ASSERT_EQ(set->count, 1u);
    EXPECT_EQ(set->entries[0].kind, c.kind);
    // The value is read through data whatever the kind is, which relies on the value pointers of
    // an entry sharing storage.
    EXPECT_EQ(set->entries[0].data, nullptr);
  }
}

// Complex values carry no offsets: a value starts where the one before it ended. Ops 3, 2 and 5
// therefore split the ten bytes into "rtf", "DD" and "XxYyZ", and a wrong length for one value
// would shift those after it.
TEST(EscherPropertiesParseTest, StringsAndDataTakeTheirBytesInEntryOrder) {
  std::string body = entry(kComplex | Escher_Prop_gtextRTF, 3) + entry(kComplex | 0x0390, 2) +
                     entry(kComplex | kBlip | Escher_Prop_pibName, 5) + "rtfDDXxYyZ";
  SetPtr set(parse(body, 3));
  ASSERT_NE(set.get(), nullptr);
  ASSERT_EQ(set->count, 3u);
  EXPECT_EQ(set->entries[0].kind, Escher_PropKind_String);
  EXPECT_STREQ(set->entries[0].string, "rtf");
  ASSERT_NE(set->entries[1].data, nullptr);
  // The description reads id/flags/kind:value, so 0x0390 appears as 912, with 2 for the complex
  // flag and 5 for the data kind.
  EXPECT_EQ(describe(set->entries[1]), "912/2/5:DD");
  // An odd op copies its whole units; the odd byte stays in the complex data.
  EXPECT_EQ(set->entries[2].flags, Escher_PropFlag_Complex | Escher_PropFlag_BlipRef);
  // Units are little-endian: "Xx" is the bytes 0x58 0x78 and gives 0x7858, "Yy" gives 0x7959, and
  // the fifth byte, "Z", cannot form a unit.
  EXPECT_EQ(unicodeOf(&set->entries[2]), u"\u7858\u7959");
}

TEST(EscherPropertiesParseTest, ValuesThatDoNotFitAreLeftNullAndUseNothing) {
  // A string, an 8-bit string and data each claim more than remains; a data value after them gets what is
  // there.
  std::string body = entry(kComplex | Escher_Prop_wzName, 100) + entry(kComplex | Escher_Prop_gtextRTF, 100) +
                     entry(kComplex | 0x0390, 100) + entry(kComplex | 0x0391, 4) + "data";
  SetPtr set(parse(body, 4));
  ASSERT_NE(set.get(), nullptr);
  ASSERT_EQ(set->count, 4u);
  EXPECT_EQ(set->entries[0].unicode, nullptr);
  EXPECT_EQ(set->entries[1].string, nullptr);
  EXPECT_EQ(set->entries[2].data, nullptr);
  // The entry 0x0391 (913) gets all four bytes only if the three ops of 100 before it left the
  // read position where it was. Moving on by a claimed length, or clipping a value to what
  // remains, would leave it nothing.
  EXPECT_EQ(describe(set->entries[3]), "913/2/5:data");
}

// The element size comes from cbElem where that is positive, from the special value 0xFFF0, or
// else from the op. The size also decides how many bytes the array uses, and so where the next
// value starts.
TEST(EscherPropertiesParseTest, ArraysTakeTheirElementSize) {
  std::string points;
  for (int i = 0; i < 10; ++i) points += le32(uint32_t(i));
  // cbElem 0xFFF0 with op counting the elements alone: size 4, 46 bytes used; the data after it is found.
  std::string body =
      entry(kComplex | Escher_Prop_pVertices, 40) + entry(kComplex | 0x0390, 2) + array(10, 10, 0xFFF0, points) + "ok";
  SetPtr set(parse(body, 2));
  ASSERT_NE(set.get(), nullptr);
  const Escher_PropertyArray *a = set->entries[0].array;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->count, 10);
  EXPECT_EQ(a->allocated, 10);
  // cbElem is kept as a signed 16-bit number, so 0xFFF0 reads as -16. The size to step through the
  // elements with is held apart in elementSize.
  EXPECT_EQ(a->storedSize, -16);
  EXPECT_EQ(a->elementSize, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(Escher_PropertyArray_elements(a)), 40), points);
  // Ten elements of 4 bytes and the 6-byte header make 46 bytes. Advancing by the op's 40 would
  // start this value inside the last elements.
  EXPECT_EQ(describe(set->entries[1]), "912/2/5:ok");

  // Three elements of 2 bytes fit an op of 12 (header counted) or 6 (elements alone), and both
  // must give size 2. With cbElem 0 the whole op is divided by allocated, 6 / 2 = 3, and with
  // allocated 0 as well the op itself is the size, 5.
  struct Case {
    const char *what;
    uint32_t count, allocated, cbElem, op;
    int32_t elementSize;
  };
  const Case cases[] = {
      {"positive cbElem", 3, 3, 2, 12, 2},
      {"op without header, cbElem given", 3, 5, 2, 6, 2},
      {"cbElem 0: op over allocated", 2, 2, 0, 6, 3},
      {"cbElem 0, allocated 0: op", 1, 0, 0, 5, 5},
      // Counts are unsigned: 40,000 elements is a real freeform's vertex count.
      {"count above 32767", 40000, 40000, 1, 40006, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The elements are made to fill exactly count times the expected size, so a parser that
    // settles on a larger size finds too few bytes and leaves the array null.
    std::string elements(size_t(c.count) * size_t(c.elementSize), 'e');
    std::string b = entry(kComplex | Escher_Prop_pSegmentInfo, c.op) + array(c.count, c.allocated, c.cbElem, elements);
    SetPtr s(parse(b, 1));
    ASSERT_NE(s.get(), nullptr);
    const Escher_PropertyArray *x = s->entries[0].array;
    ASSERT_NE(x, nullptr);
    // A count read as a signed 16-bit number would turn 40000 into -25536, so the stored field has
    // to be wider than the two bytes it came from.
    EXPECT_EQ(x->count, int32_t(c.count));
    EXPECT_EQ(x->allocated, int32_t(c.allocated));
    EXPECT_EQ(x->elementSize, c.elementSize);
  }
}

// A bad array costs its own value and nothing more: the set survives, the entry keeps its id and
// kind, and the data entry behind it shows how many bytes the array used.
TEST(EscherPropertiesParseTest, EmptyOrOverlongArraysAreLeftNullBesideTheOtherEntries) {
  struct Case {
    const char *what;
    std::string value;
    uint32_t op;
    bool usesHeader;  // the empty array's header is used; one that does not fit uses nothing
  };
  // In the second case the size works out as op 6 over allocated 8, which is 0 in whole numbers.
  // In the third, 100 elements of 8 bytes need 800 where 5 remain. In the last, the op serves as
  // the size, and 0xFFFF times 0xFFFFFFFF needs 48 bits, so a 32-bit product could not be compared
  // with the bytes left.
  const Case cases[] = {
      {"count 0", array(0, 0, 8, ""), 6, true},
      {"element size 0", array(4, 8, 0, ""), 6, true},
      {"more elements than remain", array(100, 100, 8, ""), 806, false},
      {"a count times size past 4 GiB", array(0xFFFF, 0, 0, ""), 0xFFFFFFFF, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string body = entry(Escher_Prop_fillColor, 7) + entry(kComplex | Escher_Prop_pVertices, c.op) +
                       entry(kComplex | 0x0390, 5) + c.value + "after";
    SetPtr set(parse(body, 3));
    ASSERT_NE(set.get(), nullptr) << "the whole set was lost";
    ASSERT_EQ(set->count, 3u);
    EXPECT_EQ(set->entries[0].number, 7u);
    EXPECT_EQ(set->entries[1].kind, Escher_PropKind_Array);
    EXPECT_EQ(set->entries[1].array, nullptr);
    // If the array used its header, the five bytes are "after". If it used nothing, they are the
    // first five of the header's own six bytes.
    EXPECT_EQ(describe(set->entries[2]), "912/2/5:" + (c.usesHeader ? std::string("after") : c.value.substr(0, 5)));
  }
  // Fewer than the 6 bytes of an array's header.
  SetPtr shortSet(parse(entry(kComplex | Escher_Prop_pVertices, 6) + "abc", 1));
  ASSERT_NE(shortSet.get(), nullptr);
  EXPECT_EQ(shortSet->entries[0].array, nullptr);
}

TEST(EscherPropertiesParseTest, NothingBeyondTheBodyIsRead) {
  // n announces 4 entries, the body holds 2 and part of a third: the set gets the two.
  std::string body = entry(Escher_Prop_fillColor, 1) + entry(kComplex | 0x0390, 4) + "xyz";
  SetPtr set(parse(body, 4));
  ASSERT_NE(set.get(), nullptr);
  ASSERT_EQ(set->count, 2u);
  EXPECT_EQ(set->entries[0].number, 1u);
  EXPECT_EQ(set->entries[1].data, nullptr);
  // n = 0 and empty bodies give empty sets, not failures.
  for (auto [b, n] : {std::pair<std::string, uint32_t>{"", 3}, {entry(1, 1), 0}, {"", 0}}) {
    SetPtr e(parse(b, n));
    ASSERT_NE(e.get(), nullptr);
    EXPECT_EQ(e->count, 0u);
    // The second body does hold an entry with id 1, but n is 0, so the lookup must go by the set's
    // count and not by the bytes that were passed in.
    EXPECT_EQ(Escher_Properties_findProp(1, e.get()), nullptr);
  }
  // A null body counts as empty even though the length of 12 and the count of 2 promise two
  // entries.
  SetPtr none(Escher_Properties_create(nullptr, 12, 2));
  ASSERT_NE(none.get(), nullptr);
  EXPECT_EQ(none->count, 0u);
}

// Each number is ten times its id, so a lookup test can tell from the value that it was given the
// right entry and not a neighbour.
std::string numbers(std::initializer_list<uint32_t> ids) {
  std::string body;
  for (uint32_t id : ids) body += entry(id, id * 10);
  return body;
}

TEST(EscherPropertiesFindTest, AscendingSetsAreSearchedByHalves) {
  SetPtr set(parse(numbers({4, 0x0181, 0x01BF}), 3));
  ASSERT_NE(set.get(), nullptr);
  for (uint32_t id : {4u, 0x0181u, 0x01BFu}) {
    const Escher_PropertyEntry *e = Escher_Properties_findProp(id, set.get());
    ASSERT_NE(e, nullptr) << id;
    EXPECT_EQ(e->number, id * 10);
  }
  // The misses lie below the first id, just beside the middle one on both sides, and above the
  // last, where a search by halves is most likely to run past an end or fail to stop.
  for (uint32_t id : {0u, 3u, 0x0180u, 0x0182u, 0x0400u}) EXPECT_EQ(Escher_Properties_findProp(id, set.get()), nullptr);
  EXPECT_EQ(Escher_Properties_findProp(4, nullptr), nullptr);
  // Repeated ids give the first.
  SetPtr twice(parse(entry(5, 1) + entry(5, 2) + entry(6, 3), 3));
  // With ids 5, 5, 6 the middle entry is the second 5, so a search that stops at its first hit
  // would return 2. It has to carry on to the lowest matching entry.
  EXPECT_EQ(Escher_Properties_findProp(5, twice.get())->number, 1u);
}

TEST(EscherPropertiesFindTest, ASetOutOfOrderIsSearchedEntryByEntry) {
  // A binary search would miss every one of these but the middle.
  SetPtr set(parse(numbers({0x0300, 0x0100, 0x0200, 0x0050, 0x0400}), 5));
  ASSERT_NE(set.get(), nullptr);
  // One id lower than the one before it, here 0x0100 after 0x0300, is enough to mark the set. The
  // entries are not sorted to mend this; they stay in the order they were read.
  EXPECT_EQ(set->unordered, 1u);
  for (uint32_t id : {0x0300u, 0x0100u, 0x0200u, 0x0050u, 0x0400u}) {
    const Escher_PropertyEntry *e = Escher_Properties_findProp(id, set.get());
    ASSERT_NE(e, nullptr) << id;
    EXPECT_EQ(e->number, id * 10);
  }
  EXPECT_EQ(Escher_Properties_findProp(0x0101, set.get()), nullptr);
  // Adds to it go to the end and stay found.
  ASSERT_EQ(Escher_Properties_addPropertyNumber(set.get(), 0x0060, 1), 0);
  EXPECT_EQ(set->entries[5].id, 0x0060u);
  EXPECT_NE(Escher_Properties_findProp(0x0060, set.get()), nullptr);
}

// The lookup tries the shape's own set first, then takes the number in hspMaster as a shape id,
// finds the first shape with that id in the drawing and searches its set.
TEST(EscherPropertiesFindTest, AMissingPropertyComesFromTheMasterShape) {
  SetPtr master(parse(numbers({Escher_Prop_fillColor, 0x01C0}), 2));
  SetPtr other(parse(numbers({Escher_Prop_fillColor}), 1));
  SetPtr shape(parse(numbers({0x0080}) + entry(Escher_Prop_hspMaster, 2049), 2));
  SetPtr orphan(parse(numbers({0x0080}), 1));
  // The shapes borrow the sets, which the SetPtr variables above go on owning. The first shape has
  // a fill colour too, so a lookup that ignored the ids would return the wrong entry.
  std::vector<Escher_Shape> shapes(3, Escher_Shape{});
  shapes[0].id = 1025;
  shapes[0].properties = other.get();
  shapes[1].id = 2049;
  shapes[1].properties = master.get();
  shapes[2].id = 2049;  // a later shape of the same id is not the master
  shapes[2].properties = other.get();
  Escher_Drawing drawing{};
  drawing.shapeCount = 3;
  drawing.shapes = shapes.data();

  const Escher_PropertyEntry *e = Escher_Properties_findPropM(Escher_Prop_fillColor, shape.get(), &drawing);
  ASSERT_NE(e, nullptr);
  // Comparing addresses shows that the result points into the master's own set and is not a copy,
  // so it is good only as long as that set lives unchanged.
  EXPECT_EQ(e, &master->entries[0]);
  // The shape's own property wins; without drawing, master or such a property there is none.
  EXPECT_EQ(Escher_Properties_findPropM(0x0080, shape.get(), &drawing), &shape->entries[0]);
  EXPECT_EQ(Escher_Properties_findPropM(Escher_Prop_fillColor, shape.get(), nullptr), nullptr);
  EXPECT_EQ(Escher_Properties_findPropM(Escher_Prop_fillColor, orphan.get(), &drawing), nullptr);
  EXPECT_EQ(Escher_Properties_findPropM(0x0190, shape.get(), &drawing), nullptr);
  // Renumbering the first match makes the later shape with id 2049 the master. The same call then
  // returns the other set's entry, so the master is looked up afresh on every call.
  shapes[1].id = 7;
  EXPECT_EQ(Escher_Properties_findPropM(Escher_Prop_fillColor, shape.get(), &drawing), &other->entries[0]);
  shapes[2].id = 8;
  EXPECT_EQ(Escher_Properties_findPropM(Escher_Prop_fillColor, shape.get(), &drawing), nullptr);
}

std::vector<uint32_t> idsOf(const Escher_Properties *set) {
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < set->count; ++i) ids.push_back(set->entries[i].id);
  return ids;
}

// Adds insert by id, because the binary search depends on the order. Adding an id twice keeps both
// entries and replaces neither.
TEST(EscherPropertiesAddTest, AddsKeepTheIdsAscending) {
  struct Case {
    std::vector<uint32_t> added;
    std::vector<uint32_t> stored;
  };
  const Case cases[] = {
      {{0x0181, 0x0180}, {0x0180, 0x0181}},
      {{0x0181, 0x01BF, 0x0180}, {0x0180, 0x0181, 0x01BF}},
      // Between two: its place, where a plain append would hide it from the search.
      {{0x0181, 0x01BF, 0x0185}, {0x0181, 0x0185, 0x01BF}},
      {{0x0004, 0x0181, 0x01BF, 0x0400}, {0x0004, 0x0181, 0x01BF, 0x0400}},
      {{0x0181, 0x0181}, {0x0181, 0x0181}},
  };
  for (const Case &c : cases) {
    // Room for one entry makes the second add grow the set, so growth and insertion are tested
    // together.
    SetPtr set(Escher_Properties_allocate(1));
    ASSERT_NE(set.get(), nullptr);
    for (uint32_t id : c.added) ASSERT_EQ(Escher_Properties_addPropertyNumber(set.get(), id, id), 0);
    EXPECT_EQ(idsOf(set.get()), c.stored);
    for (uint32_t id : c.added) EXPECT_NE(Escher_Properties_findProp(id, set.get()), nullptr) << id;
    EXPECT_GE(set->capacity, set->count);
  }
  EXPECT_EQ(Escher_Properties_addPropertyNumber(nullptr, 1, 1), 1);
}

// The caller gives an id and a value, and the add works out kind and flags from the id and the
// sort of value. Starting from room for none, the first add must grow the set too.
TEST(EscherPropertiesAddTest, EachAddStoresItsKindAndFlags) {
  SetPtr set(Escher_Properties_allocate(0));
  ASSERT_NE(set.get(), nullptr);
  ASSERT_EQ(Escher_Properties_addPropertyNumber(set.get(), Escher_Prop_pib, 3), 0);
  ASSERT_EQ(Escher_Properties_addPropertyNumber(set.get(), Escher_Prop_fillBlip, 4), 0);
  ASSERT_EQ(Escher_Properties_addPropertyNumber(set.get(), Escher_Prop_lineFillBlip, 5), 0);
  ASSERT_EQ(Escher_Properties_addPropertyNumber(set.get(), Escher_Prop_fillColor, 6), 0);
  const int32_t points[4] = {1, 2, 3, 4};
  // The same 16 bytes serve as four elements of 4 and then as two elements of 8. For these
  // vertices the 4-byte size is stored in the special form, while 8 is stored as it stands.
  ASSERT_EQ(Escher_Properties_addPropertyArray(set.get(), Escher_Prop_pVertices, 4, 4, points), 0);
  ASSERT_EQ(Escher_Properties_addPropertyArray(set.get(), Escher_Prop_pSegmentInfo, 2, 8, points), 0);
  ASSERT_EQ(Escher_Properties_addPropertyData(set.get(), 0x0390, 0, 3, "abc"), 0);
  ASSERT_EQ(Escher_Properties_addPropertyUnicode(set.get(), Escher_Prop_wzName, u"Nom", nullptr), 0);
  ASSERT_EQ(Escher_Properties_addPropertyUnicode(set.get(), Escher_Prop_gtextRTF, u"r\u00e9", nullptr), 0);
  ASSERT_EQ(Escher_Properties_addPropertyUnicode(set.get(), Escher_Prop_wzDescription, nullptr, nullptr), 0);

  // Entries are looked up again each time once the adds are done, because an insertion shifts
  // later entries and growth may move them all, which would spoil a pointer taken earlier.
  auto find = [&](uint32_t id) { return Escher_Properties_findProp(id, set.get()); };
  EXPECT_EQ(find(Escher_Prop_pib)->flags, Escher_PropFlag_BlipRef);
  EXPECT_EQ(find(Escher_Prop_fillBlip)->flags, Escher_PropFlag_BlipRef);
  EXPECT_EQ(find(Escher_Prop_lineFillBlip)->flags, Escher_PropFlag_BlipRef);
  EXPECT_EQ(find(Escher_Prop_fillColor)->flags, 0u);
  EXPECT_EQ(find(Escher_Prop_fillColor)->number, 6u);
  const Escher_PropertyArray *v = find(Escher_Prop_pVertices)->array;
  // 3 is the complex flag, 2, together with the blip flag, 1. Added arrays and strings carry both,
  // and the writer puts both bits into their entries.
  EXPECT_EQ(find(Escher_Prop_pVertices)->flags, 3u);
  EXPECT_EQ(v->count, 4);
  EXPECT_EQ(v->allocated, 4);
  EXPECT_EQ(v->storedSize, -16);  // stored as 0xFFF0
  EXPECT_EQ(v->elementSize, 4);
  const Escher_PropertyArray *g = find(Escher_Prop_pSegmentInfo)->array;
  EXPECT_EQ(g->storedSize, 8);
  EXPECT_EQ(g->count, 2);
  // A data value is the set's own even when the caller's flags do not say so.
  EXPECT_EQ(describe(*find(0x0390)), "912/2/5:abc");
  EXPECT_EQ(find(Escher_Prop_wzName)->flags, 3u);
  EXPECT_EQ(unicodeOf(find(Escher_Prop_wzName)), u"Nom");
  EXPECT_EQ(find(Escher_Prop_gtextRTF)->kind, Escher_PropKind_String);
  // The id makes this an 8-bit string although the caller passed UTF-16. The text is converted to
  // UTF-8, so the one unit 0x00E9 becomes the two bytes 0xC3 0xA9.
  EXPECT_STREQ(find(Escher_Prop_gtextRTF)->string, "r\xc3\xa9");
  EXPECT_EQ(find(Escher_Prop_wzDescription)->kind, Escher_PropKind_Unicode);
  EXPECT_EQ(find(Escher_Prop_wzDescription)->unicode, nullptr);
  // Arrays too large to describe keep their entry without value.
  EXPECT_EQ(Escher_Properties_addPropertyArray(set.get(), 0x0156, 0x10000, 0x10000, points), 1);
  EXPECT_EQ(find(0x0156)->array, nullptr);
}

TEST(EscherPropertiesAddTest, AStylePropertyValueIsDestroyedWithTheSet) {
  SetPtr set(Escher_Properties_allocate(1));
  // The number entry only makes a slot, which is turned into a style entry by hand below. Nothing
  // is added afterwards, so the reference to it stays good.
  ASSERT_EQ(Escher_Properties_addPropertyNumber(set.get(), Escher_Prop_fillColor, 0), 0);
  auto *p = static_cast<Edr_Style_Property *>(Pal_Mem_calloc(1, sizeof(Edr_Style_Property)));
  ASSERT_NE(p, nullptr);
  Edr_Style_initialiseProperty(p);
  char16_t *text = ustrdup(u"a string the property owns");
  Edr_Style_setPropertyString(p, 173, text, ustrlen(text));
  Escher_PropertyEntry &e = set->entries[0];
  e.flags = Escher_PropFlag_Complex;
  e.kind = Escher_PropKind_Style;
  // From here the set owns the property, and through it the string. The test frees neither, and
  // doing so would free them twice when the set is destroyed.
  e.style = p;
  // The sanitizer build finds anything left behind.
}

TEST(EscherPropertiesWriteTest, EachKindWritesItsOp) {
  SetPtr set(Escher_Properties_allocate(0));
  ASSERT_EQ(Escher_Properties_addPropertyNumber(set.get(), Escher_Prop_pib, 9), 0);
  ASSERT_EQ(Escher_Properties_addPropertyUnicode(set.get(), Escher_Prop_wzName, u"Ab", nullptr), 0);
  WriteBuffer out;
  size_t written = 0;
  uint32_t count = 0;
  ASSERT_EQ(out.write(set.get(), &written, &count), 0);
  EXPECT_EQ(count, 2u);
  // The two-unit string: op 6 and 6 bytes appended.
  EXPECT_EQ(written, 18u);
  EXPECT_EQ(out.bytes(written), entry(kBlip | Escher_Prop_pib, 9) + entry(kBlip | kComplex | Escher_Prop_wzName, 6) +
                                    utf16le(u"Ab") + le16(0));

  SetPtr more(Escher_Properties_allocate(0));
  const uint8_t elements[8] = {1, 0, 2, 0, 3, 0, 4, 0};
  ASSERT_EQ(Escher_Properties_addPropertyArray(more.get(), Escher_Prop_pVertices, 2, 4, elements), 0);
  ASSERT_EQ(Escher_Properties_addPropertyArray(more.get(), Escher_Prop_pSegmentInfo, 4, 2, elements), 0);
  ASSERT_EQ(Escher_Properties_addPropertyArray(more.get(), Escher_Prop_pGuides, 0, 4, nullptr), 0);
  ASSERT_EQ(Escher_Properties_addPropertyUnicode(more.get(), Escher_Prop_gtextRTF, u"{r}", nullptr), 0);
  ASSERT_EQ(Escher_Properties_addPropertyData(more.get(), 0x0390, 2, 2, "dd"), 0);
  ASSERT_EQ(Escher_Properties_addPropertyUnicode(more.get(), Escher_Prop_wzDescription, nullptr, nullptr), 0);
  WriteBuffer out2;
  ASSERT_EQ(out2.write(more.get(), &written, &count), 0);
  EXPECT_EQ(count, 6u);
  // In id order; the elements of 0xFFF0 arrays are counted without their header, an empty array and a NULL
  // string write op 0 and nothing else.
  std::string points(reinterpret_cast<const char *>(elements), 8);
  // The ops follow from the values: "{r}" and its terminator give 4, the vertices 8 for the
  // elements alone, the segment info 6 + 8 = 14. The strings and arrays come out before 0x0390
  // because the adds sorted them by id.
  std::string entries =
      entry(kBlip | kComplex | Escher_Prop_gtextRTF, 4) + entry(kBlip | kComplex | Escher_Prop_pVertices, 8) +
      entry(kBlip | kComplex | Escher_Prop_pSegmentInfo, 14) + entry(kBlip | kComplex | Escher_Prop_pGuides, 0) +
      entry(kBlip | kComplex | Escher_Prop_wzDescription, 0) + entry(kComplex | 0x0390, 2);
  // The length of 4 takes in the literal's terminator, which a plain conversion would drop. Both
  // arrays have their 6-byte header here, even the one whose op leaves it out.
  std::string complex = std::string("{r}", 4) + array(2, 2, 0xFFF0, points) + array(4, 4, 2, points) + "dd";
  EXPECT_EQ(out2.bytes(written), entries + complex);

  // It parses back to the same set, the empty array becoming no array.
  SetPtr back(Escher_Properties_create(out2.data, written, count));
  // The sets differ in one place. An empty array is written with op 0 and no header, so its count
  // and sizes are lost and reading it back gives a null value; the expected text is changed to
  // match.
  std::string want = describe(more.get());
  std::string emptyArray = "342/3/4:0,0,4,4:";
  // 342 is 0x0156, with flags 3 and kind 4. The check comes first because replacing at npos would
  // throw.
  ASSERT_NE(want.find(emptyArray), std::string::npos);
  want.replace(want.find(emptyArray), emptyArray.size(), "342/3/4:null");
  EXPECT_EQ(describe(back.get()), want);
}

TEST(EscherPropertiesWriteTest, AReserveErrorStopsTheWrite) {
  SetPtr set(Escher_Properties_allocate(0));
  ASSERT_EQ(Escher_Properties_addPropertyData(set.get(), 0x0390, 2, 4, "1234"), 0);
  ASSERT_EQ(Escher_Properties_addPropertyData(set.get(), 0x0391, 2, 4, "5678"), 0);
  // Space is asked for at three offsets: 0 for the table, 12 after two 6-byte entries, and 16
  // after the first 4-byte value. Failing at each covers every reserve this set needs.
  for (size_t failAt : {0u, 12u, 16u}) {
    WriteBuffer out;
    out.failAt = failAt;
    size_t written = 99;
    uint32_t count = 99;
    // 77 is the buffer's own error, and the write hands it on unchanged. The 99 in written shows
    // that the output is set only on success.
    EXPECT_EQ(out.write(set.get(), &written, &count), 77) << failAt;
    EXPECT_EQ(written, 99u);
  }
  // Failing on the second value: the first is written.
  WriteBuffer out;
  out.failAt = 16;
  size_t written = 0;
  uint32_t count = 0;
  out.write(set.get(), &written, &count);
  // The whole table is written before any value, so the second entry and its op are already there
  // although its four bytes never follow. After a failure the buffer holds a table that promises
  // more than it has.
  EXPECT_EQ(out.bytes(16), entry(kComplex | 0x0390, 4) + entry(kComplex | 0x0391, 4) + "1234");
  // An empty set writes nothing.
  SetPtr empty(Escher_Properties_allocate(0));
  WriteBuffer none;
  ASSERT_EQ(none.write(empty.get(), &written, &count), 0);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(count, 0u);
  // Null for the third and fourth arguments is answered with 16, apart from the 77 that a failed
  // reserve passes through.
  EXPECT_EQ(Escher_Properties_write(set.get(), &none.data, nullptr, nullptr, &written, &count), 16);
}

// The sets are compared and not the bytes, since writing normalises the ops: the op of 5 for "Hi"
// comes back as 6, for two units and a terminator, yet both parse to the same string.
TEST(EscherPropertiesWriteTest, ParsedSetsWriteBackToEqualSets) {
  std::string points;
  for (int i = 0; i < 6; ++i) points += le32(uint32_t(i * 1000));
  std::string body = entry(0x0004, 77) + entry(kComplex | Escher_Prop_gtextUNICODE, 5) +
                     entry(kComplex | Escher_Prop_gtextRTF, 3) + entry(kComplex | Escher_Prop_pVertices, 24) +
                     entry(kComplex | Escher_Prop_pSegmentInfo, 10) + entry(kBlip | Escher_Prop_pib, 1) +
                     entry(kComplex | Escher_Prop_wzName, 0) + entry(kComplex | 0x0390, 3) + utf16le(u"Hi") + "!" +
                     "ab" + array(6, 6, 0xFFF0, points) + array(2, 2, 2, std::string("\x01\x40\x00\x80", 4)) + "xyz";
  SetPtr first(parse(body, 8));
  ASSERT_NE(first.get(), nullptr);
  WriteBuffer out;
  size_t written = 0;
  uint32_t count = 0;
  ASSERT_EQ(out.write(first.get(), &written, &count), 0);
  SetPtr second(Escher_Properties_create(out.data, written, count));
  EXPECT_EQ(describe(second.get()), describe(first.get()));
  // The odd byte of the string begins the 8-bit string after it; only wzName has no value.
  EXPECT_STREQ(first->entries[2].string, "!ab");
  // Entry 6 is wzName with op 0, null by design. The others are checked because two sets that had
  // both lost a value would still compare equal.
  for (uint32_t i = 0; i < first->count; ++i)
    if (i != 6 && first->entries[i].kind != Escher_PropKind_Number) {
      EXPECT_NE(first->entries[i].data, nullptr) << i;
    }
}

// Fails each allocation of an operation in turn: every failure gives the operation's out-of-memory answer
// and leaves nothing allocated.
template <class Operation>
void failEachAllocation(Operation operation) {
  // Round n makes the nth allocation fail. For an operation with three allocations, rounds 1 to 3
  // must fail, and in round 4 only three are asked for, so it runs undisturbed, must succeed and
  // ends the loop.
  for (uint64_t n = 1;; ++n) {
    // Live bytes are read before the fault is armed and compared after the operation, so the
    // operation has to free everything it made, whether it succeeds or fails.
    uint64_t before = Pal_MemFault_liveBytes();
    Pal_MemFault_arm(n);
    bool done = operation();
    uint64_t asked = Pal_MemFault_disarm();
    EXPECT_EQ(Pal_MemFault_liveBytes(), before) << "allocation " << n;
    if (asked < n) {
      EXPECT_TRUE(done);
      break;
    }
    // An operation that met a failed allocation may not report success, for instance by handing
    // back a set with one value quietly missing.
    EXPECT_FALSE(done) << "allocation " << n;
  }
}

TEST(EscherPropertiesMemoryTest, OutOfMemoryAnywhereLosesNothing) {
  // The body has a value of every complex kind the parser builds, so each kind's allocation gets
  // its turn to fail. Unlike a value that does not fit, one that cannot be allocated fails the
  // whole parse.
  std::string body = entry(1, 1) + entry(kComplex | Escher_Prop_wzName, 2) + entry(kComplex | Escher_Prop_gtextRTF, 1) +
                     entry(kComplex | Escher_Prop_pVertices, 6) + entry(kComplex | 0x0390, 1) + "ab" + "c" +
                     array(1, 1, 2, "pp") + "d";
  failEachAllocation([&] {
    Escher_Properties *set = parse(body, 5);
    bool ok = set != nullptr;
    if (ok) {
      EXPECT_EQ(set->count, 5u);
    }
    // A failed parse comes through here too, so destroy has to accept null. The set is freed
    // inside the operation because the live bytes are compared as soon as it returns.
    Escher_Properties_destroy(set);
    return ok;
  });
  failEachAllocation([&] {
    Escher_Properties *set = Escher_Properties_allocate(0);
    if (set == nullptr) return false;
    const int32_t points[2] = {1, 2};
    // The chain stops at the first add that fails, and the half-built set is then destroyed. An
    // add that runs out of memory must therefore leave the set fit to be destroyed, with the
    // values of the earlier adds still owned by it.
    bool ok = Escher_Properties_addPropertyNumber(set, 2, 2) == 0 &&
              Escher_Properties_addPropertyUnicode(set, Escher_Prop_wzName, u"n", nullptr) == 0 &&
              Escher_Properties_addPropertyUnicode(set, Escher_Prop_gtextRTF, u"r", nullptr) == 0 &&
              Escher_Properties_addPropertyArray(set, Escher_Prop_pVertices, 2, 4, points) == 0 &&
              Escher_Properties_addPropertyData(set, 0x0390, 2, 1, "d") == 0;
    Escher_Properties_destroy(set);
    return ok;
  });
}

}  // namespace
