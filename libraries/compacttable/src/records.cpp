// Remembered records and blocks of the source stream.
#include "compacttable/records.h"

#include "compacttable/compacttable.h"
#include "pal/mem.h"

long CompactTable_Record_store(CompactTable_Record **head, CompactTable_Record **tail, int32_t mode, uint16_t type,
                               uint16_t length, uint32_t offset, CompactTable_Record **record) {
  if (record != nullptr) *record = nullptr;
  if (head == nullptr || tail == nullptr) return compacttable_err::kMissingArgument;
  bool empty = *head == nullptr;
  if (!empty && mode != 0 && mode != 1) return compacttable_err::kBadArgument;
  auto *r = static_cast<CompactTable_Record *>(Pal_Mem_calloc(1, sizeof(CompactTable_Record)));
  if (r == nullptr) return compacttable_err::kNoMemory;
  r->type = type;
  r->length = length;
  r->offset = offset;
  if (empty) {
    *head = *tail = r;
  } else if (mode == 1) {
    (*tail)->next = r;
    *tail = r;
  } else {
    r->next = *head;
    *head = r;
  }
  if (record != nullptr) *record = r;
  return 0;
}

CompactTable_Record *CompactTable_Record_getNext(const CompactTable_Record *record) {
  return record != nullptr ? record->next : nullptr;
}
uint16_t CompactTable_Record_getType(const CompactTable_Record *record) { return record != nullptr ? record->type : 0; }
uint16_t CompactTable_Record_getLength(const CompactTable_Record *record) {
  return record != nullptr ? record->length : 0;
}
uint32_t CompactTable_Record_getOffset(const CompactTable_Record *record) {
  return record != nullptr ? record->offset : 0;
}

long CompactTable_Record_setOffset(CompactTable_Record *record, uint32_t offset) {
  if (record == nullptr) return compacttable_err::kMissingArgument;
  record->offset = offset;
  return 0;
}

namespace {

long blockOf(CompactTable_Record *record, CompactTable_RecordBlock **block) {
  if (record == nullptr) return compacttable_err::kMissingArgument;
  if (record->block == nullptr) record->block = CompactTable_RecordBlock_create();
  if (record->block == nullptr) return compacttable_err::kNoMemory;
  *block = record->block;
  return 0;
}

}  // namespace

long CompactTable_Record_setBlockOffset(CompactTable_Record *record, uint32_t start) {
  CompactTable_RecordBlock *block = nullptr;
  long err = blockOf(record, &block);
  if (err == 0) block->start = start;
  return err;
}

long CompactTable_Record_setBlockLength(CompactTable_Record *record, uint32_t length) {
  CompactTable_RecordBlock *block = nullptr;
  long err = blockOf(record, &block);
  if (err == 0) block->length = length;
  return err;
}

uint32_t CompactTable_Record_getBlockOffset(const CompactTable_Record *record) {
  return record != nullptr ? CompactTable_RecordBlock_getStartPosition(record->block) : 0;
}
uint32_t CompactTable_Record_getBlockLength(const CompactTable_Record *record) {
  return record != nullptr ? CompactTable_RecordBlock_getLength(record->block) : 0;
}

void CompactTable_Record_destroyAll(CompactTable_Record **head, CompactTable_Record **tail) {
  if (head != nullptr) {
    for (CompactTable_Record *r = *head; r != nullptr;) {
      CompactTable_Record *next = r->next;
      Pal_Mem_free(r->block);
      Pal_Mem_free(r);
      r = next;
    }
    *head = nullptr;
  }
  if (tail != nullptr) *tail = nullptr;
}

CompactTable_RecordBlock *CompactTable_RecordBlock_create(void) {
  return static_cast<CompactTable_RecordBlock *>(Pal_Mem_calloc(1, sizeof(CompactTable_RecordBlock)));
}
void CompactTable_RecordBlock_destroy(CompactTable_RecordBlock *block) { Pal_Mem_free(block); }
void CompactTable_RecordBlock_setStartPosition(CompactTable_RecordBlock *block, uint32_t start) {
  if (block != nullptr) block->start = start;
}
void CompactTable_RecordBlock_setLength(CompactTable_RecordBlock *block, uint32_t length) {
  if (block != nullptr) block->length = length;
}
uint32_t CompactTable_RecordBlock_getStartPosition(const CompactTable_RecordBlock *block) {
  return block != nullptr ? block->start : 0;
}
uint32_t CompactTable_RecordBlock_getLength(const CompactTable_RecordBlock *block) {
  return block != nullptr ? block->length : 0;
}
