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
  Pal_MemFault_arm(1);
  EXPECT_EQ(CompactTable_Record_store(&head, &tail, 1, 8, 0, 0, nullptr), compacttable_err::kNoMemory);
  Pal_MemFault_disarm();
  EXPECT_EQ(CompactTable_Record_getLength(tail), 10);
  EXPECT_EQ(CompactTable_Record_getOffset(tail), 300u);
  CompactTable_Record_destroyAll(&head, &tail);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(tail, nullptr);
  ASSERT_EQ(CompactTable_Record_store(&head, &tail, 2, 7, 0, 0, &r), 0) << "any mode stores into an empty list";
  EXPECT_EQ(head, tail);
  CompactTable_Record_destroyAll(&head, &tail);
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
