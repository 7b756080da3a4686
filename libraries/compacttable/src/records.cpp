// Remembered records and blocks of the source stream.
#include "compacttable/records.h"

#include <algorithm>
#include <new>

#include "compacttable/compacttable.h"
#include "pal/mem.h"

// The head of a heap block of records, which follow it; they are handed out in order and the block is
// freed with its last live one.
struct alignas(CompactTable_Record) CompactTable_RecordRun {
  // Fixed when the run is allocated; the block never grows, so records keep their addresses.
  uint32_t capacity;
  uint32_t used;  // records handed out
  uint32_t live;  // records handed out and not yet destroyed
};

namespace {

// The first run of a list holds a few records, each next one more, up to the most.
constexpr uint32_t kFirstRunRecords = 8;
// Doubling from 8 gives runs of 8, 16, 32, 64, 128 and then 256 for each later one.
constexpr uint32_t kMostRunRecords = 256;

// Gives the next slot of the neighbour's run, or the first slot of a new run when there is no
// neighbour or its run is full. The record comes back unlinked.
CompactTable_Record *takeRecord(CompactTable_Record *neighbour) {
  CompactTable_RecordRun *run = neighbour != nullptr ? neighbour->run : nullptr;
  // used never goes down, so the slot of a destroyed record is not handed out again.
  if (run == nullptr || run->used == run->capacity) {
    uint32_t capacity = run == nullptr ? kFirstRunRecords : std::min(run->capacity * 2, kMostRunRecords);
    size_t bytes = sizeof(CompactTable_RecordRun) + size_t{capacity} * sizeof(CompactTable_Record);
    run = static_cast<CompactTable_RecordRun *>(Pal_Mem_malloc(bytes));
    if (run == nullptr) return nullptr;
    run->capacity = capacity;
    run->used = 0;
    run->live = 0;
  }
  // The slots start right behind the head, whose alignment is that of a record. The memory is raw
  // until the record is constructed here.
  auto *r = new (reinterpret_cast<CompactTable_Record *>(run + 1) + run->used++) CompactTable_Record{};
  run->live++;
  r->run = run;
  return r;
}

// The record lies inside its run, so it must not be touched after this call, which may have freed
// the whole block.
void releaseRecord(CompactTable_Record *r) {
  Pal_Mem_free(r->block);
  CompactTable_RecordRun *run = r->run;
  if (--run->live == 0) Pal_Mem_free(run);
}

}  // namespace

// Mode 1 appends and mode 0 puts the record first. For an empty list both come to the same, and
// the mode is not checked. The list owns the record; the record argument is optional and null on
// failure.
long CompactTable_Record_store(CompactTable_Record **head, CompactTable_Record **tail, int32_t mode, uint16_t type,
                               uint16_t length, uint32_t offset, CompactTable_Record **record) {
  if (record != nullptr) *record = nullptr;
  if (head == nullptr || tail == nullptr) return compacttable_err::kMissingArgument;
  bool empty = *head == nullptr;
  // Checked before a slot is taken, so a bad mode uses up none.
  if (!empty && mode != 0 && mode != 1) return compacttable_err::kBadArgument;
  // A record goes into the run of the record it is linked to while that has room.
  CompactTable_Record *r = takeRecord(empty ? nullptr : mode == 1 ? *tail : *head);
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
    // The tail stays as it is, since the list already had a last record.
    r->next = *head;
    *head = r;
  }
  if (record != nullptr) *record = r;
  return 0;
}

CompactTable_Record *CompactTable_Record_getNext(const CompactTable_Record *record) {
  return record != nullptr ? record->next : nullptr;
}
// A null record reads as 0, which callers cannot tell from a stored 0; the length and offset
// getters do the same.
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

// Creates the block on first use, so a record without block data carries none. On an error *block
// is not set, so callers must test the result before using it.
long blockOf(CompactTable_Record *record, CompactTable_RecordBlock **block) {
  if (record == nullptr) return compacttable_err::kMissingArgument;
  if (record->block == nullptr) record->block = CompactTable_RecordBlock_create();
  if (record->block == nullptr) return compacttable_err::kNoMemory;
  *block = record->block;
  return 0;
}

}  // namespace

// May be called before or after setBlockLength: whichever comes first creates the block, and the
// other value reads as 0 until it is set.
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

// Creates nothing: a record without a block passes null on, and that reads as 0.
uint32_t CompactTable_Record_getBlockOffset(const CompactTable_Record *record) {
  return record != nullptr ? CompactTable_RecordBlock_getStartPosition(record->block) : 0;
}
uint32_t CompactTable_Record_getBlockLength(const CompactTable_Record *record) {
  return record != nullptr ? CompactTable_RecordBlock_getLength(record->block) : 0;
}

// Records are reached through head alone; tail is only cleared. Pass both, or the one left out
// keeps pointing at freed records.
void CompactTable_Record_destroyAll(CompactTable_Record **head, CompactTable_Record **tail) {
  if (head != nullptr) {
    for (CompactTable_Record *r = *head; r != nullptr;) {
      // Read before the release, which can free the run that holds r.
      CompactTable_Record *next = r->next;
      releaseRecord(r);
      r = next;
    }
    *head = nullptr;
  }
  if (tail != nullptr) *tail = nullptr;
}

// Zeroed, so start and length are 0 until set. A block attached to a record is freed with it and
// must not be destroyed separately.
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

// Frees the nodes and nulls the caller's head, so the list can be used again as an empty one.
void CompactTable_FixUp_destroyAll(CompactTable_FixUp **list) {
  if (list == nullptr) return;
  for (CompactTable_FixUp *f = *list; f != nullptr;) {
    CompactTable_FixUp *next = f->next;
    Pal_Mem_free(f);
    f = next;
  }
  *list = nullptr;
}
