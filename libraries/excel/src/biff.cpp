// The BIFF record reader: headers, BOF, the bounded body buffer, record validation and unread substreams.
#include "excel/biff.h"

#include <cstring>

#include "compacttable/records.h"
#include "package/ole.h"
#include "pal/debug.h"
#include "pal/mem.h"
#include "pal/thread.h"

// Reads BIFF records from a workbook stream: a four-byte header first, then a body of the length
// it gives, which the fixed-width readers take apart through a cursor that cannot pass the body's
// end. The stream position is the shared state, so each header must be followed by the reading of
// its whole body before the next header. Records that need no decoding are still read and
// validated, and whole substreams are passed over by counting nested BOF and EOF records. A read
// that gives fewer bytes than asked for is an end-of-stream error, not a partial success.
long Excel_readExactly(Ole_stream *stream, void *buffer, uint32_t length) {
  if (length == 0) return 0;
  uint32_t got = 0;
  long err = Ole_stream_readBlock(stream, length, &got, buffer);
  if (err == 0 && got != length) err = Ole_Err_EndOfStream;
  return err;
}

// The bits are put together low word first and copied with memcpy, so the source needs no
// alignment and the host's byte order does not matter.
double Excel_leDouble(const uint8_t *p) {
  uint64_t bits = uint64_t{Excel_le32(p)} | (uint64_t{Excel_le32(p + 4)} << 32);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

long Excel_readRecordHeader(Ole_stream *stream, Excel_RecordHeader *header) {
  uint8_t copy[4];
  const uint8_t *bytes = nullptr;
  // A successful view has to move the stream on by four bytes as a read does, because nothing here
  // skips them afterwards.
  Ole_stream_view(stream, sizeof copy, &bytes);
  if (bytes == nullptr) {
    long err = Excel_readExactly(stream, copy, sizeof copy);
    if (err != 0) return err;
    bytes = copy;
  }
  header->id = Excel_le16(bytes);
  header->length = Excel_le16(bytes + 2);
  // The header is filled in even when its length is refused, but the body has not been read then.
  return header->length > Excel_MaxRecordBody ? Excel_Err_InvalidRecord : 0;
}

// A body too short for a field gives 0 for it, so one without a version ends as Excel_Err_Version.
// The type is handed on unchecked.
long Excel_readBof(const uint8_t *body, size_t length, Excel_Bof *bof) {
  bof->version = length >= 2 ? Excel_le16(body) : 0;
  bof->type = length >= 4 ? Excel_le16(body + 2) : 0;
  if (bof->version == Excel_Biff5 || bof->version == Excel_Biff8) return 0;
  return bof->version == 0x0680 ? Excel_Err_Version680 : Excel_Err_Version;
}

// Returns 1 for a record that may be used. Apart from the phonetic record, a body too short to
// hold a checked field passes, and so does every id without a case.
int Excel_Record_valid(uint16_t id, const uint8_t *body, size_t length) {
  auto fail = [](const char *message) {
    Pal_Debug_puts(message);
    return 0;
  };
  switch (id) {
    case excel_record::kSelection:
      if (length >= 1 && body[0] > 3) return fail("WARNING: invalid pnn for Excel_Record_selection!\n");
      return 1;
    case excel_record::kPane:
      if (length >= 9 && body[8] > 3) return fail("WARNING: invalid pnnAcct for Excel_Record_pane!\n");
      return 1;
    case excel_record::kPhonetic:
      // The count at offset 4 must account for the whole body: 2 entries of 8 bytes behind the 6
      // fixed bytes need a length of exactly 22.
      if (length < 6 || length != 8u * Excel_le16(body + 4) + 6)
        return fail("WARNING: invalid size for Excel_Record_phonetic!\n");
      return 1;
    case excel_record::kWindow2:
      // A body of 10 bytes is accepted without a look at offset 8; from 18 bytes on, the fields at
      // 8 and 16 must both be 0.
      if (length != 10) {
        if (length >= 10 && Excel_le16(body + 8) != 0)
          return fail("WARNING: invalid reserved2 for Excel_Record_window2!\n");
        if (length >= 18 && Excel_le16(body + 16) != 0)
          return fail("WARNING: invalid reserved3 for Excel_Record_window2!\n");
      }
      return 1;
    case excel_record::kSheetProtection:
      if (length >= 4 && Excel_le16(body + 2) != 0)
        return fail("WARNING: invalid grbitFrt for Excel_Record_sheetprotection!\n");
      return 1;
    default:
      return 1;
  }
}

// Up to Excel_TempBufferInline bytes stay inside the struct and longer bodies go to the heap. With
// inline storage the cursor points into the struct itself, so a copy of the struct would still
// refer to the original.
long Excel_initialiseTempBuffer(uint32_t length, Excel_TempBuffer *buffer) {
  buffer->heap = nullptr;
  uint8_t *start = buffer->inlineArea;
  if (length > Excel_TempBufferInline) {
    buffer->heap = static_cast<uint8_t *>(Pal_Mem_malloc(length));
    if (buffer->heap == nullptr) {
      buffer->cursor = buffer->end = nullptr;
      return Excel_Err_NoMemory;
    }
    start = buffer->heap;
  }
  buffer->cursor = start;
  buffer->end = start + length;
  return 0;
}

void Excel_freeTempBuffer(Excel_TempBuffer *buffer) {
  Pal_Mem_free(buffer->heap);
  buffer->heap = nullptr;
  buffer->cursor = nullptr;
  buffer->end = nullptr;
}

// Gives the buffer's own storage, wherever the cursor stands. A body read in place is not there
// and is reached through the cursor alone.
uint8_t *Excel_tempBufferData(Excel_TempBuffer *buffer) {
  return buffer->heap != nullptr ? buffer->heap : buffer->inlineArea;
}

long Excel_readTempBuffer(Ole_stream *stream, uint32_t length, Excel_TempBuffer *buffer) {
  // A body that lies whole in the compound file's image is read where it is, without a copy; the readers
  // only read through the cursor, and the image outlives the import.
  const uint8_t *inPlace = nullptr;
  Ole_stream_view(stream, length, &inPlace);
  if (inPlace != nullptr) {
    buffer->heap = nullptr;
    buffer->cursor = inPlace;
    buffer->end = inPlace + length;
    return 0;
  }
  long err = Excel_initialiseTempBuffer(length, buffer);
  if (err == 0) err = Excel_readExactly(stream, Excel_tempBufferData(buffer), length);
  // The buffer is released here on failure, so callers free it only after a result of 0.
  if (err != 0) Excel_freeTempBuffer(buffer);
  return err;
}

size_t Excel_tempBufferRemaining(const Excel_TempBuffer *buffer) {
  return buffer->cursor != nullptr && buffer->end > buffer->cursor ? static_cast<size_t>(buffer->end - buffer->cursor)
                                                                   : 0;
}

// On Excel_Err_BufferEnd both the cursor and the value are left as they were.
long Excel_read16TempBuffer(Excel_TempBuffer *buffer, uint16_t *value) {
  if (Excel_tempBufferRemaining(buffer) < 2) return Excel_Err_BufferEnd;
  *value = Excel_le16(buffer->cursor);
  buffer->cursor += 2;
  return 0;
}

long Excel_read32TempBuffer(Excel_TempBuffer *buffer, uint32_t *value) {
  if (Excel_tempBufferRemaining(buffer) < 4) return Excel_Err_BufferEnd;
  *value = Excel_le32(buffer->cursor);
  buffer->cursor += 4;
  return 0;
}

long Excel_peekAhead16TempBuffer(const Excel_TempBuffer *buffer, size_t offset, uint16_t *value) {
  size_t remaining = Excel_tempBufferRemaining(buffer);
  // The first test keeps remaining - 2 from wrapping around. With 5 bytes left, offset 3 is
  // accepted and offset 4 is refused.
  if (remaining < 2 || offset > remaining - 2) return Excel_Err_BufferEnd;
  *value = Excel_le16(buffer->cursor + offset);
  return 0;
}

long Excel_readDefaultRecord(Ole_stream *stream, const Excel_RecordHeader *header) {
  if (header->length == 0) return 0;
  Excel_TempBuffer buffer;
  long err = Excel_readTempBuffer(stream, header->length, &buffer);
  if (err != 0) return err;
  // Validation comes before the release, which clears the cursor. The body has been consumed by
  // now, so even after Excel_Err_InvalidRecord the stream stands at the next header.
  int valid = Excel_Record_valid(header->id, buffer.cursor, header->length);
  Excel_freeTempBuffer(&buffer);
  return valid ? 0 : Excel_Err_InvalidRecord;
}

long readUnsupportedWorksheetSubstream(Excel_ImportContext *context, CompactTable_RecordBlock **block) {
  *block = nullptr;
  Ole_stream *stream = context->stream;
  uint32_t start = Ole_stream_tell(stream);
  uint32_t depth = 0;
  for (;;) {
    Pal_Thread_allowYield();
    uint32_t headerPosition = Ole_stream_tell(stream);
    Excel_RecordHeader header;
    long err = Excel_readRecordHeader(stream, &header);
    // Only the body's error goes through Excel_skipInvalid; a bad header always ends the walk,
    // since its length cannot be used to find the next record.
    if (err == 0) err = Excel_skipInvalid(context, Excel_readDefaultRecord(stream, &header));
    if (err != 0) return err;
    if (header.id == excel_record::kBof) {
      depth++;
    } else if (header.id == excel_record::kEof) {
      // An EOF at depth 0 closes the substream itself; a nested BOF raises the depth so that its
      // own EOF does not end the walk.
      if (depth == 0) {
        CompactTable_RecordBlock *made = CompactTable_RecordBlock_create();
        if (made == nullptr) return Excel_Err_NoMemory;
        CompactTable_RecordBlock_setStartPosition(made, start);
        // The block stops before the closing EOF record: with a start of 1000 and the EOF header
        // at 1500 its length is 500.
        CompactTable_RecordBlock_setLength(made, headerPosition - start);
        *block = made;
        return 0;
      }
      depth--;
    }
  }
}

long readChartSubstream(Excel_ImportContext *context, Excel_BoundSheet *sheet) {
  const Excel_Hooks *hooks = Excel_getHooks();
  if (hooks->readChartSheet != nullptr) return hooks->readChartSheet(context, sheet);
  // Without the chart reader the substream is passed over to its EOF.
  CompactTable_RecordBlock *block = nullptr;
  long err = readUnsupportedWorksheetSubstream(context, &block);
  CompactTable_RecordBlock_destroy(block);
  return err;
}

// Removes and destroys the record only if it is the last of the list; otherwise nothing happens.
// The list is singly linked, so the predecessor is found by walking from the head.
void Excel_forgetRecord(CompactTable_Record **head, CompactTable_Record **tail, CompactTable_Record *record) {
  if (record == nullptr || *tail != record) return;
  CompactTable_Record *before = nullptr;
  for (CompactTable_Record *r = *head; r != nullptr && r != record; r = r->next) before = r;
  if (before == nullptr) {
    *head = *tail = nullptr;
  } else {
    before->next = nullptr;
    *tail = before;
  }
  // The record is already unlinked and goes to destroyAll as a list of one, which leaves the rest
  // of the caller's list alone.
  CompactTable_Record *single = record, *singleTail = record;
  CompactTable_Record_destroyAll(&single, &singleTail);
}
