// Remembered records: the BIFF records and unread substreams that the XLS importer notes for the XLS writer,
// which copies their bytes from the source file and patches their positions.
#pragma once

#include <cstdint>

// A block of the source stream: the records that follow a remembered record, or a whole unread substream.
struct CompactTable_RecordBlock {
  uint32_t start;
  uint32_t length;
};

struct CompactTable_RecordRun;

// One remembered record; a list is held as a head and a tail.
struct CompactTable_Record {
  uint16_t type;  // the BIFF record number
  uint16_t length;
  uint32_t offset;                  // in the source stream
  CompactTable_RecordBlock *block;  // owned, or none
  CompactTable_Record *next;
  CompactTable_RecordRun *run;  // the heap block of records this one was made in
};

// Links a new record without block into the list: into an empty list as head and tail, with mode 1 after
// the tail, with mode 0 before the head; another mode on a non-empty list gives 8 and stores nothing. 1 when
// memory runs out. record (optional) receives the new record. A list's records are made in runs, heap blocks
// of many records that go when their last record is destroyed: a list of thousands costs a few blocks.
long CompactTable_Record_store(CompactTable_Record **head, CompactTable_Record **tail, int32_t mode, uint16_t type,
                               uint16_t length, uint32_t offset, CompactTable_Record **record);
CompactTable_Record *CompactTable_Record_getNext(const CompactTable_Record *record);
uint16_t CompactTable_Record_getType(const CompactTable_Record *record);
uint16_t CompactTable_Record_getLength(const CompactTable_Record *record);
uint32_t CompactTable_Record_getOffset(const CompactTable_Record *record);
long CompactTable_Record_setOffset(CompactTable_Record *record, uint32_t offset);
// Set a field of the record's block, made on first use (1 when memory runs out); 16 for no record.
long CompactTable_Record_setBlockOffset(CompactTable_Record *record, uint32_t start);
long CompactTable_Record_setBlockLength(CompactTable_Record *record, uint32_t length);
// The block's fields; 0 without a block.
uint32_t CompactTable_Record_getBlockOffset(const CompactTable_Record *record);
uint32_t CompactTable_Record_getBlockLength(const CompactTable_Record *record);
// Frees every record with its block and clears both pointers.
void CompactTable_Record_destroyAll(CompactTable_Record **head, CompactTable_Record **tail);

// A zeroed block, or null when memory runs out.
CompactTable_RecordBlock *CompactTable_RecordBlock_create(void);
void CompactTable_RecordBlock_destroy(CompactTable_RecordBlock *block);
void CompactTable_RecordBlock_setStartPosition(CompactTable_RecordBlock *block, uint32_t start);
void CompactTable_RecordBlock_setLength(CompactTable_RecordBlock *block, uint32_t length);
uint32_t CompactTable_RecordBlock_getStartPosition(const CompactTable_RecordBlock *block);
uint32_t CompactTable_RecordBlock_getLength(const CompactTable_RecordBlock *block);

// A position an XLS save noted for one remembered thing, applied once the new file has become the source:
// kind 0 a record's body offset, 1 a record's block start, 2 a whole-sheet block's start, 3 a u32 stored
// elsewhere. The workbook holds the list of a finished save until its completion applies or drops it.
struct CompactTable_FixUp {
  void *item;
  uint32_t kind;
  uint32_t position;
  CompactTable_FixUp *next;
};
// Frees every entry and clears the pointer.
void CompactTable_FixUp_destroyAll(CompactTable_FixUp **list);
