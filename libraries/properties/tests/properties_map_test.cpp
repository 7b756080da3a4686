// Properties maps: replacing, finding across key types, walking, deleting and refusing bad calls.
#include "properties/properties.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"

namespace {

// Drives the map functions with heap-made entries and checks order, lookup, deletion and refusals.
// The entries and their names and values are allocated separately because a map that accepts an
// entry frees all of them. The fixture supplies a map with 8-bit keys and finalises it after each
// test, so tests do not free what they added; the MapTypes tests make and finalise maps of other
// key types themselves. Refused calls are expected to return 16.
Pal_PropertiesEntry *keyEntry(const char *name, const char16_t *value) {
  auto *e = static_cast<Pal_PropertiesEntry *>(Pal_Mem_calloc(1, sizeof(Pal_PropertiesEntry)));
  e->name = Ustring_strdup(name);
  e->value = ustrdup(value);
  return e;
}

// Allocates exactly size bytes with no terminator, so a comparison wider than the key would read
// past the block. The value stays null.
Pal_PropertiesEntry *rawEntry(const void *key, size_t size) {
  auto *e = static_cast<Pal_PropertiesEntry *>(Pal_Mem_calloc(1, sizeof(Pal_PropertiesEntry)));
  e->name = Pal_Mem_malloc(size);
  std::memcpy(e->name, key, size);
  return e;
}

class Map : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(properties_map_initialise(nullptr, &map_, kPropertiesKey8Bit), 0); }
  void TearDown() override {
    // TearDown also runs when SetUp has failed, and then there is no map to finalise.
    if (map_ != nullptr) {
      EXPECT_EQ(properties_map_finalise(map_), 0);
    }
  }
  // Expects success even for a missing key, which shows as a null result.
  Pal_PropertiesEntry *find(const char *key) {
    Pal_PropertiesEntry *e = nullptr;
    EXPECT_EQ(properties_map_find(map_, key, kPropertiesKey8Bit, &e), 0);
    return e;
  }
  properties_map *map_ = nullptr;
};

TEST_F(Map, AddsNewestFirstAndReplacesAnEqualKey) {
  ASSERT_EQ(properties_map_add(map_, keyEntry("a", u"1")), 0);
  ASSERT_EQ(properties_map_add(map_, keyEntry("b", u"2")), 0);
  // The list goes from a to b, a, and then to a, b: the old a is unlinked and freed, and its
  // replacement enters at the front instead of taking over the old place.
  Pal_PropertiesEntry *replacement = keyEntry("a", u"3");
  ASSERT_EQ(properties_map_add(map_, replacement), 0);

  Pal_PropertiesEntry *first = nullptr, *second = nullptr, *third = nullptr;
  ASSERT_EQ(properties_map_get_next(map_, nullptr, &first), 0);
  ASSERT_EQ(properties_map_get_next(map_, first, &second), 0);
  ASSERT_EQ(properties_map_get_next(map_, second, &third), 0);
  EXPECT_EQ(first, replacement);
  EXPECT_STREQ(static_cast<const char *>(second->name), "b");
  // The walk ends after two entries, which shows that the old a is gone and not merely hidden
  // behind the new one.
  EXPECT_EQ(third, nullptr);
  EXPECT_EQ(ustrcmp(static_cast<const char16_t *>(find("a")->value), u"3"), 0);
}

TEST_F(Map, WalkingFromAnEntryNotInTheMapEnds) {
  ASSERT_EQ(properties_map_add(map_, keyEntry("a", u"1")), 0);
  // Lives on the stack, which is fine because it is never added and so never freed by the map.
  Pal_PropertiesEntry stranger{};
  // Starts out non-null so that the check below proves the call cleared it.
  Pal_PropertiesEntry *next = &stranger;
  EXPECT_EQ(properties_map_get_next(map_, &stranger, &next), 0);
  EXPECT_EQ(next, nullptr);
}

TEST_F(Map, UnicodeKeysFindEightBitKeys) {
  ASSERT_EQ(properties_map_add(map_, keyEntry("Key", u"v")), 0);
  Pal_PropertiesEntry *e = nullptr;
  ASSERT_EQ(properties_map_find(map_, u"Key", kPropertiesKeyUtf16, &e), 0);
  EXPECT_NE(e, nullptr);
  // The comparison minds case. e still points at the entry found before, so this also shows that a
  // miss resets it.
  ASSERT_EQ(properties_map_find(map_, u"key", kPropertiesKeyUtf16, &e), 0);
  EXPECT_EQ(e, nullptr);
  // Other mismatched types never match, even over the same bytes.
  ASSERT_EQ(properties_map_find(map_, "Key", kPropertiesKeyRaw4, &e), 0);
  // With its terminator, "Key" fills the 4 bytes of this raw type exactly, so it is the type alone
  // that prevents a match.
  EXPECT_EQ(e, nullptr);
}

TEST(MapTypes, EightBitKeysFindUnicodeKeys) {
  properties_map *map = nullptr;
  ASSERT_EQ(properties_map_initialise(nullptr, &map, kPropertiesKeyUtf16), 0);
  auto *e = static_cast<Pal_PropertiesEntry *>(Pal_Mem_calloc(1, sizeof(Pal_PropertiesEntry)));
  e->name = ustrdup(u"name\u00e9");
  ASSERT_EQ(properties_map_add(map, e), 0);
  Pal_PropertiesEntry *found = nullptr;
  // The byte E9 has to equal the unit 00E9. Where char is signed, widening it without going
  // through unsigned would give a negative number and no match.
  ASSERT_EQ(properties_map_find(map, "name\xe9", kPropertiesKey8Bit, &found), 0);
  EXPECT_EQ(found, e);
  ASSERT_EQ(properties_map_find(map, u"name\u00e9", kPropertiesKeyUtf16, &found), 0);
  EXPECT_EQ(found, e);
  EXPECT_EQ(properties_map_finalise(map), 0);
}

TEST(MapTypes, RawKeysCompareTheirOwnWidth) {
  struct Case {
    int32_t type;
    size_t size;
  };
  for (Case c : {Case{kPropertiesKeyRaw1, 1}, Case{kPropertiesKeyRaw2, 2}, Case{kPropertiesKeyRaw4, 4},
                 Case{kPropertiesKeyRaw8, 8}, Case{kPropertiesKeyRaw16, 16}}) {
    SCOPED_TRACE(c.type);
    properties_map *map = nullptr;
    ASSERT_EQ(properties_map_initialise(nullptr, &map, c.type), 0);
    // One byte more than the widest key, so that other[c.size] exists even for 16-byte keys, where
    // it is index 16.
    uint8_t key[17];
    for (size_t i = 0; i < sizeof key; ++i) key[i] = static_cast<uint8_t>(0xA0 + i);
    ASSERT_EQ(properties_map_add(map, rawEntry(key, c.size)), 0);
    Pal_PropertiesEntry *found = nullptr;
    ASSERT_EQ(properties_map_find(map, key, c.type, &found), 0);
    EXPECT_NE(found, nullptr);
    // Only the key's own bytes count: a difference beyond them still matches, within them does not.
    uint8_t other[17];
    std::memcpy(other, key, sizeof other);
    // For a 4-byte key this changes index 4 from A4 to 5B, just outside the key, and the lookup
    // must still succeed.
    other[c.size] ^= 0xFF;
    ASSERT_EQ(properties_map_find(map, other, c.type, &found), 0);
    EXPECT_NE(found, nullptr);
    // Now the key's last byte changes, index 3 from A3 to 5C in the same example. A comparison
    // that stopped short of the full width would still match.
    other[c.size - 1] ^= 0xFF;
    ASSERT_EQ(properties_map_find(map, other, c.type, &found), 0);
    EXPECT_EQ(found, nullptr);
    // Adding an equal raw key replaces.
    ASSERT_EQ(properties_map_add(map, rawEntry(key, c.size)), 0);
    Pal_PropertiesEntry *first = nullptr, *second = nullptr;
    properties_map_get_next(map, nullptr, &first);
    properties_map_get_next(map, first, &second);
    // A null second entry means that the equal key replaced the first one instead of joining it.
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(properties_map_finalise(map), 0);
  }
}

TEST_F(Map, DeleteReportsWhetherAnEntryWent) {
  ASSERT_EQ(properties_map_add(map_, keyEntry("a", u"1")), 0);
  ASSERT_EQ(properties_map_add(map_, keyEntry("b", nullptr)), 0);
  // Neither of the two possible answers, so the 1 expected below must have been written by the
  // call.
  int32_t deleted = 7;
  ASSERT_EQ(properties_map_delete(map_, "a", &deleted), 0);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(find("a"), nullptr);
  // Deleting a key that is already gone is no error: the call returns 0 and only deleted tells the
  // difference.
  ASSERT_EQ(properties_map_delete(map_, "a", &deleted), 0);
  EXPECT_EQ(deleted, 0);
  EXPECT_NE(find("b"), nullptr);
}

TEST_F(Map, SectionEntriesTakeTheirKeyMapsWithThem) {
  properties_map *keys = nullptr;
  ASSERT_EQ(properties_map_initialise(nullptr, &keys, kPropertiesKey8Bit), 0);
  ASSERT_EQ(properties_map_add(keys, keyEntry("k", u"v")), 0);
  auto *section = static_cast<Pal_PropertiesEntry *>(Pal_Mem_calloc(1, sizeof(Pal_PropertiesEntry)));
  section->name = Ustring_strdup("s");
  // From here on the key map belongs to the section entry, so the test must not finalise it
  // itself.
  section->value = keys;
  section->isSection = 1;
  ASSERT_EQ(properties_map_add(map_, section), 0);
  // Replacing and finalising free the key map too; the leak checker of the sanitizer build sees it.
  properties_map *keys2 = nullptr;
  ASSERT_EQ(properties_map_initialise(nullptr, &keys2, kPropertiesKey8Bit), 0);
  auto *section2 = static_cast<Pal_PropertiesEntry *>(Pal_Mem_calloc(1, sizeof(Pal_PropertiesEntry)));
  section2->name = Ustring_strdup("s");
  section2->value = keys2;
  section2->isSection = 1;
  // The equal name makes the map free the first section, which finalises keys and frees its entry
  // k. The second section and keys2 last until TearDown finalises the outer map.
  ASSERT_EQ(properties_map_add(map_, section2), 0);
  EXPECT_EQ(find("s"), section2);
}

TEST_F(Map, RefusesBadCalls) {
  Pal_PropertiesEntry *e = nullptr;
  int32_t deleted = 0;
  EXPECT_EQ(properties_map_add(nullptr, nullptr), 16);
  EXPECT_EQ(properties_map_add(map_, nullptr), 16);
  // Can live on the stack because a refused add does not take the entry over.
  Pal_PropertiesEntry nameless{};
  EXPECT_EQ(properties_map_add(map_, &nameless), 16);
  EXPECT_EQ(properties_map_find(nullptr, "a", kPropertiesKey8Bit, &e), 16);
  EXPECT_EQ(properties_map_find(map_, nullptr, kPropertiesKey8Bit, &e), 16);
  EXPECT_EQ(properties_map_find(map_, "a", kPropertiesKey8Bit, nullptr), 16);
  EXPECT_EQ(properties_map_get_next(nullptr, nullptr, &e), 16);
  EXPECT_EQ(properties_map_get_next(map_, nullptr, nullptr), 16);
  EXPECT_EQ(properties_map_delete(nullptr, "a", &deleted), 16);
  EXPECT_EQ(properties_map_delete(map_, "a", nullptr), 16);
  EXPECT_EQ(properties_map_finalise(nullptr), 16);
  EXPECT_EQ(properties_map_initialise(nullptr, nullptr, 0), 16);
  properties_map *bad = nullptr;
  // 7 lies outside the accepted key types, so no map is made and the output pointer stays null.
  EXPECT_EQ(properties_map_initialise(nullptr, &bad, 7), 16);
  EXPECT_EQ(bad, nullptr);
  // A map whose marker is not the valid one is refused by every operation.
  map_->validity = kPropertiesMapFinalised;
  EXPECT_EQ(properties_map_find(map_, "a", kPropertiesKey8Bit, &e), 16);
  EXPECT_EQ(properties_map_finalise(map_), 16);
  // Put back because TearDown expects finalising to succeed. The refused call above freed nothing,
  // so the map is still whole.
  map_->validity = kPropertiesMapValid;
}

}  // namespace
