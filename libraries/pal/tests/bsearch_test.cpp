// Binary search family: known tables, agreement with std::binary_search for every stride, hostile tables.
#include "pal/bsearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

TEST(Bsearch, StridelessShortKeys) {
  const uint16_t keys[] = {10, 20, 30};
  struct Case {
    uint16_t key;
    int32_t index;
  };
  constexpr Case kCases[] = {{30, 2}, {10, 0}, {20, 1}, {25, -1}, {5, -1}, {31, -1}};
  for (const Case &c : kCases) EXPECT_EQ(bsearch_ushort_strideless(keys, 3, c.key), c.index) << c.key;
  EXPECT_EQ(bsearch_ushort_strideless(keys, 0, 10), -1);
  EXPECT_EQ(bsearch_ushort_strideless(nullptr, 0, 10), -1);
  const uint16_t high[] = {1, 0x8000, 0xFFFF};
  EXPECT_EQ(bsearch_ushort_strideless(high, 3, 0xFFFF), 2);  // unsigned order
}

TEST(Bsearch, StrideSkipsTheOtherFields) {
  // Records of {key, payload}: payloads would break the order if they were read as keys.
  const uint32_t records[] = {1, 0xEEEEEEEE, 5, 0, 9, 0xEEEEEEEE, 0xFFFFFFFF, 3};
  EXPECT_EQ(bsearch_uint(records, 4, 8, 5), 1);
  EXPECT_EQ(bsearch_uint(records, 4, 8, 9), 2);
  EXPECT_EQ(bsearch_uint(records, 4, 8, 0xFFFFFFFF), 3);  // the largest key sorts after 1
  EXPECT_EQ(bsearch_uint(records, 4, 8, 0xEEEEEEEE), -1);
  EXPECT_EQ(bsearch_uint(records, 4, 8, 0), -1);

  const int32_t signedKeys[] = {-5, 3};
  EXPECT_EQ(bsearch_sint(signedKeys, 2, 4, -5), 0);
  EXPECT_EQ(bsearch_sint(signedKeys, 2, 4, 3), 1);
  EXPECT_EQ(bsearch_sint(signedKeys, 2, 4, 0), -1);

  const uint16_t shortRecords[] = {2, 0xAAAA, 0, 4, 0, 0, 6, 0xAAAA, 0};
  EXPECT_EQ(bsearch_ushort(shortRecords, 3, 6, 4), 1);
  EXPECT_EQ(bsearch_ushort(shortRecords, 3, 6, 6), 2);
  EXPECT_EQ(bsearch_ushort(shortRecords, 3, 6, 0xAAAA), -1);
}

// A table of exactly the bytes its records need, starting at an odd address, so that the sanitizer
// build sees any read outside it and any aligned access the keys cannot promise.
template <class Key>
class Table {
 public:
  Table(const std::vector<Key> &keys, size_t stride, Key filler) {
    size_t step = stride / sizeof(Key) * sizeof(Key);
    size_t bytes = keys.empty() ? 0 : (keys.size() - 1) * step + sizeof(Key);
    storage_ = std::make_unique<unsigned char[]>(bytes + 1);
    data_ = storage_.get() + 1;
    // Bytes between keys hold a filler that would mislead a search reading them.
    for (size_t i = 0; i + sizeof(Key) <= bytes; i += sizeof(Key)) std::memcpy(data_ + i, &filler, sizeof(Key));
    for (size_t i = 0; i < keys.size(); ++i) std::memcpy(data_ + i * step, &keys[i], sizeof(Key));
  }
  const void *data() const { return data_; }

 private:
  std::unique_ptr<unsigned char[]> storage_;
  unsigned char *data_ = nullptr;
};

template <class Key, class Search>
void agreeWithBinarySearch(Search search, std::vector<size_t> strides, Key low, Key high) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int64_t> pick(static_cast<int64_t>(low), static_cast<int64_t>(high));
  for (size_t stride : strides) {
    for (int count = 0; count <= 70; ++count) {
      std::vector<Key> keys(count);
      for (Key &k : keys) k = static_cast<Key>(pick(rng));
      std::sort(keys.begin(), keys.end());
      Table<Key> table(keys, stride, static_cast<Key>(pick(rng)));
      for (int q = 0; q < 40; ++q) {
        Key key = q < count ? keys[q] : static_cast<Key>(pick(rng));
        int32_t index = search(table.data(), count, stride, key);
        bool present = std::binary_search(keys.begin(), keys.end(), key);
        ASSERT_EQ(index >= 0, present) << "stride " << stride << " count " << count << " key " << +key;
        if (present) {
          ASSERT_EQ(keys[index], key);
        }
      }
    }
  }
}

TEST(Bsearch, AgreesWithBinarySearchForEveryStride) {
  // Strides that are not a multiple of the key width are taken down to one.
  agreeWithBinarySearch<int32_t>(bsearch_sint, {4, 6, 8, 12, 16, 20}, -1000, 1000);
  agreeWithBinarySearch<int32_t>(bsearch_sint, {4, 8}, INT32_MIN, INT32_MAX);
  agreeWithBinarySearch<uint32_t>(bsearch_uint, {4, 5, 8, 12, 16, 24}, 0, 500);
  agreeWithBinarySearch<uint32_t>(bsearch_uint, {4, 8}, 0x7FFFFF00u, 0x800000FFu);
  agreeWithBinarySearch<uint32_t>(bsearch_uint, {4}, 0, UINT32_MAX);
  agreeWithBinarySearch<uint16_t>(bsearch_ushort, {2, 3, 4, 6, 8, 10}, 0, 300);
  agreeWithBinarySearch<uint16_t>(bsearch_ushort, {2, 4}, 0, 0xFFFF);
  agreeWithBinarySearch<uint16_t>(
      [](const void *t, int32_t n, size_t, uint16_t k) { return bsearch_ushort_strideless(t, n, k); }, {2}, 0, 0xFFFF);
}

// Tables from damaged files need not be sorted: the search must still stay inside them.
TEST(Bsearch, UnsortedTablesAreNeverReadOutside) {
  std::mt19937 rng(7);
  for (int count = 1; count <= 40; ++count) {
    for (int round = 0; round < 20; ++round) {
      std::vector<uint32_t> keys(count);
      for (uint32_t &k : keys) k = rng() % 50;
      Table<uint32_t> wide(keys, 8, 0);
      std::vector<uint16_t> shortKeys(keys.begin(), keys.end());
      Table<uint16_t> narrow(shortKeys, 2, 0);
      for (uint32_t key = 0; key < 50; ++key) {
        int32_t i = bsearch_uint(wide.data(), count, 8, key);
        ASSERT_TRUE(i == -1 || (i < count && keys[i] == key));
        i = bsearch_sint(wide.data(), count, 8, static_cast<int32_t>(key));
        ASSERT_TRUE(i == -1 || (i < count && keys[i] == key));
        i = bsearch_ushort_strideless(narrow.data(), count, static_cast<uint16_t>(key));
        ASSERT_TRUE(i == -1 || (i < count && shortKeys[i] == key));
      }
    }
  }
}

}  // namespace
