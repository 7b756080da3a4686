// Remembered records and their blocks.
#include <gtest/gtest.h>

#include <vector>

#include "compacttable/compacttable.h"
#include "compacttable/records.h"
#include "pal/memfault.h"

namespace {

std::vector<uint16_t> types(const CompactTable_Record *head) {
  std::vector<uint16_t> out;
  for (const CompactTable_Record *r = head; r != nullptr; r = CompactTable_Record_getNext(r))
    out.push_back(CompactTable_Record_getType(r));
  return out;
}

TEST(Records, StoredAtTheTailOrTheHead) {
  CompactTable_Record *head = nullptr, *tail = nullptr, *r = nullptr;
  for (uint16_t t : {1, 2, 3}) ASSERT_EQ(CompactTable_Record_store(&head, &tail, 1, t, 10, 100u * t, &r), 0);
  EXPECT_EQ(types(head), (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_EQ(tail, r);
  ASSERT_EQ(CompactTable_Record_store(&head, &tail, 0, 9, 4, 5, &r), 0);
  EXPECT_EQ(head, r);
  EXPECT_EQ(types(head), (std::vector<uint16_t>{9, 1, 2, 3}));
  EXPECT_EQ(CompactTable_Record_store(&head, &tail, 2, 7, 0, 0, &r), compacttable_err::kBadArgument);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(types(head), (std::vector<uint16_t>{9, 1, 2, 3})) << "the list is unchanged";
  // Records come from the list's runs: memory runs out at the first one that needs a new run, and the list
  // keeps what it had.
  Pal_MemFault_arm(1);
  long err = 0;
  size_t stored = 0;
  while (stored < 1000 && (err = CompactTable_Record_store(&head, &tail, 1, 8, 0, 0, nullptr)) == 0) stored++;
  Pal_MemFault_disarm();
  EXPECT_EQ(err, compacttable_err::kNoMemory);
  EXPECT_EQ(types(head).size(), 4 + stored);
  if (stored == 0) {
    EXPECT_EQ(CompactTable_Record_getLength(tail), 10);
    EXPECT_EQ(CompactTable_Record_getOffset(tail), 300u);
  }
  CompactTable_Record_destroyAll(&head, &tail);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(tail, nullptr);
  ASSERT_EQ(CompactTable_Record_store(&head, &tail, 2, 7, 0, 0, &r), 0) << "any mode stores into an empty list";
  EXPECT_EQ(head, tail);
  CompactTable_Record_destroyAll(&head, &tail);
}

// Records of long lists share heap blocks: destroying some of them (the tail forgotten, a list cut) leaves
// the others whole, and the sanitizer build's leak check sees every block go with the last of its records.
TEST(Records, LongListsFreeTheirRunsWithTheLastRecord) {
  CompactTable_Record *head = nullptr, *tail = nullptr, *r = nullptr;
  for (uint32_t i = 0; i < 3000; i++)
    ASSERT_EQ(CompactTable_Record_store(&head, &tail, i % 7 == 0 ? 0 : 1, uint16_t(i), 1, i, &r), 0);
  ASSERT_EQ(CompactTable_Record_setBlockLength(tail, 3), 0);
  // The tail alone destroyed, as the importer forgets a skipped record.
  CompactTable_Record *before = head;
  while (before->next != tail) before = before->next;
  CompactTable_Record *single = tail, *singleTail = tail;
  before->next = nullptr;
  tail = before;
  CompactTable_Record_destroyAll(&single, &singleTail);
  EXPECT_EQ(types(head).size(), 2999u);
  // The list cut in two and each half destroyed on its own.
  CompactTable_Record *middle = head;
  for (int i = 0; i < 1500; i++) middle = middle->next;
  CompactTable_Record *secondHead = middle->next, *secondTail = tail;
  middle->next = nullptr;
  tail = middle;
  ASSERT_EQ(CompactTable_Record_store(&head, &tail, 1, 0xEEEE, 2, 3, &r), 0);
  EXPECT_EQ(types(head).back(), 0xEEEE);
  std::vector<uint16_t> second = types(secondHead);
  EXPECT_EQ(second.size(), 1498u);
  CompactTable_Record_destroyAll(&head, &tail);
  EXPECT_EQ(types(secondHead), second) << "the other half is untouched";
  CompactTable_Record_destroyAll(&secondHead, &secondTail);
}

TEST(Records, FieldsAndBlocks) {
  CompactTable_Record *head = nullptr, *tail = nullptr, *r = nullptr;
  ASSERT_EQ(CompactTable_Record_store(&head, &tail, 1, 0x85, 12, 64, &r), 0);
  EXPECT_EQ(CompactTable_Record_getBlockLength(r), 0u);
  EXPECT_EQ(CompactTable_Record_getBlockOffset(r), 0u);
  ASSERT_EQ(CompactTable_Record_setBlockLength(r, 500), 0);
  ASSERT_NE(r->block, nullptr);
  EXPECT_EQ(CompactTable_Record_getBlockOffset(r), 0u) << "the new block starts at 0";
  EXPECT_EQ(CompactTable_Record_getBlockLength(r), 500u);
  ASSERT_EQ(CompactTable_Record_setBlockOffset(r, 77), 0);
  EXPECT_EQ(CompactTable_Record_getBlockOffset(r), 77u);
  ASSERT_EQ(CompactTable_Record_setOffset(r, 9), 0);
  EXPECT_EQ(CompactTable_Record_getOffset(r), 9u);
  EXPECT_EQ(CompactTable_Record_setOffset(nullptr, 9), compacttable_err::kMissingArgument);
  EXPECT_EQ(CompactTable_Record_setBlockLength(nullptr, 9), compacttable_err::kMissingArgument);
  EXPECT_EQ(CompactTable_Record_getType(nullptr), 0);
  EXPECT_EQ(CompactTable_Record_getNext(nullptr), nullptr);
  // The sanitizer build's leak check sees the block freed with its record.
  CompactTable_Record_destroyAll(&head, &tail);

  CompactTable_RecordBlock *block = CompactTable_RecordBlock_create();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(CompactTable_RecordBlock_getLength(block), 0u);
  CompactTable_RecordBlock_setStartPosition(block, 3);
  CompactTable_RecordBlock_setLength(block, 4);
  EXPECT_EQ(CompactTable_RecordBlock_getStartPosition(block), 3u);
  EXPECT_EQ(CompactTable_RecordBlock_getLength(block), 4u);
  CompactTable_RecordBlock_setLength(nullptr, 4);
  EXPECT_EQ(CompactTable_RecordBlock_getStartPosition(nullptr), 0u);
  CompactTable_RecordBlock_destroy(block);
}

}  // namespace
