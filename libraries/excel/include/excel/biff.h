// The BIFF record reader: record headers, the BOF record, the bounded buffer that holds one record body,
// the validation of the bodies no reader interprets, and the walk over substreams this importer keeps
// unread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "excel/import.h"

struct Ole_stream;
struct CompactTable_RecordBlock;
struct CompactTable_Record;

// BIFF record ids that the readers share.
namespace excel_record {
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kSelection = 0x001D;
constexpr uint16_t kPane = 0x0041;
constexpr uint16_t kPhonetic = 0x00EF;
constexpr uint16_t kWindow2 = 0x023E;
constexpr uint16_t kSheetProtection = 0x0867;
}  // namespace excel_record

struct Excel_RecordHeader {
  uint16_t id;
  uint16_t length;
};

struct Excel_Bof {
  uint16_t version;
  uint16_t type;
};

// A bounded view of one record body: a body read from the compound file's image is viewed where it lies;
// otherwise bodies up to 48 bytes live in the inline area, longer ones in a heap block of their length.
// Never copied while in use.
struct Excel_TempBuffer {
  const uint8_t *cursor;
  const uint8_t *end;
  uint8_t *heap;
  uint8_t inlineArea[Excel_TempBufferInline];
};

// Reads 4 bytes of header; a body length above 8,224 gives 0x3215 (the header is still stored).
long Excel_readRecordHeader(Ole_stream *stream, Excel_RecordHeader *header);
// 0 for versions 0x0500 and 0x0600, 0x320C for 0x0680, 0x3206 for any other; both fields stored always.
long Excel_readBof(const uint8_t *body, size_t length, Excel_Bof *bof);
// Reads and validates the body of a record that no reader handles; an invalid body gives 0x3215.
long Excel_readDefaultRecord(Ole_stream *stream, const Excel_RecordHeader *header);
// An invalid body of a record that no reader interprets is skipped: the answer 0x3215 of
// Excel_readDefaultRecord becomes an information event of the import and 0; other answers pass.
long Excel_skipInvalid(Excel_ImportContext *context, long err);
// 1 when the body keeps the rules of its record id, else 0 (with a message on the debug channel).
int Excel_Record_valid(uint16_t id, const uint8_t *body, size_t length);

// Makes room for length bytes (the cursor at the start, the end behind them): 0, or 1 without memory.
long Excel_initialiseTempBuffer(uint32_t length, Excel_TempBuffer *buffer);
void Excel_freeTempBuffer(Excel_TempBuffer *buffer);
// The writable start of the buffer's room, for filling it.
uint8_t *Excel_tempBufferData(Excel_TempBuffer *buffer);
// Makes the buffer view the next length bytes of the stream: in place when the file's image holds them in
// one piece, else copied into the buffer's own room.
long Excel_readTempBuffer(Ole_stream *stream, uint32_t length, Excel_TempBuffer *buffer);
// Read at the cursor and advance; 17 past the end, output and cursor left alone.
long Excel_read16TempBuffer(Excel_TempBuffer *buffer, uint16_t *value);
long Excel_read32TempBuffer(Excel_TempBuffer *buffer, uint32_t *value);
long Excel_peekAhead16TempBuffer(const Excel_TempBuffer *buffer, size_t offset, uint16_t *value);
size_t Excel_tempBufferRemaining(const Excel_TempBuffer *buffer);

// Reads exactly length bytes; a short stream gives its end-of-stream error.
long Excel_readExactly(Ole_stream *stream, void *buffer, uint32_t length);

// Walks an unread substream from behind its BOF to its final EOF (nested BOF and EOF pairs included) into a
// new record block from behind the BOF to the start of that EOF.
long readUnsupportedWorksheetSubstream(Excel_ImportContext *context, CompactTable_RecordBlock **block);
// Reads a chart sheet through the chart hook, else walks it like an unread substream.
long readChartSubstream(Excel_ImportContext *context, Excel_BoundSheet *sheet);

// Unlinks the last record of a remembered list and frees it: a record that a reader skipped is not carried
// to the writer. Nothing happens when it is not the tail.
void Excel_forgetRecord(CompactTable_Record **head, CompactTable_Record **tail, CompactTable_Record *record);

// Little-endian values of a body whose length the caller has checked.
inline uint16_t Excel_le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Excel_le32(const uint8_t *p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
double Excel_leDouble(const uint8_t *p);
