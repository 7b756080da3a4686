// The drawings and charts of a saved XLS workbook: a worksheet's Office Art drawing rebuilt from its shapes
// in MSODRAWING and CONTINUE records, with the OBJ and TXO records of each shape copied from the source
// behind its client record, the notes at their cells' current places, and chart substreams copied record
// by record with the cached data, the series, their names and their worksheet links written from the
// document's chart.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "chart/axes.h"
#include "chart/chart.h"
#include "chart/references.h"
#include "chart/series.h"
#include "chart/values.h"
#include "compacttable/address.h"
#include "compacttable/workbook.h"
#include "edr/chart.h"
#include "edr/edr.h"
#include "edr/privdata.h"
#include "edr/traverse.h"
#include "excel/biff.h"
#include "excel/chart.h"
#include "excel/drawings.h"
#include "excel/import.h"
#include "excel/save.h"
#include "excel/worksheet.h"
#include "package/ole.h"
#include "pal/bytes.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "vml/escher_drawing.h"
#include "vml/escher_properties.h"

namespace excel_save {

namespace {

// The longest record body accepted or gathered here. readHeader refuses longer records and the
// drawing writer flushes at this size, so save->buffer must hold at least this many bytes.
constexpr uint32_t kBody = Excel_MaxRecordBody;
constexpr uint16_t kDrawing = 0x00EC;
constexpr uint16_t kNote = 0x001C;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kLabel = 0x0204;
constexpr uint16_t kBlank = 0x0201;
constexpr uint16_t kSiIndex = 0x1065;
constexpr uint16_t kSeries = 0x1003;
constexpr uint16_t kSeriesText = 0x100D;
constexpr uint16_t kAi = 0x1051;
constexpr uint16_t kBegin = 0x1033;
constexpr uint16_t kEnd = 0x1034;

constexpr uint32_t kDgContainer = 0xF002;
constexpr uint32_t kSpgrContainer = 0xF003;
constexpr uint32_t kSpContainer = 0xF004;
constexpr uint32_t kFdg = 0xF008;
constexpr uint32_t kFspgr = 0xF009;
constexpr uint32_t kFsp = 0xF00A;
constexpr uint32_t kFopt = 0xF00B;
constexpr uint32_t kClientTextbox = 0xF00D;
constexpr uint32_t kChildAnchor = 0xF00F;
constexpr uint32_t kClientAnchor = 0xF010;
constexpr uint32_t kClientData = 0xF011;

// The longest LABEL text a record holds: its fixed part and 16-bit characters.
constexpr uint32_t kMaxLabel = 4107;

using pal::le::put16;
using pal::le::put32;

uint32_t tell(Excel_SaveContext *save) { return Ole_stream_tell(save->workbookStream); }

// Reads the four bytes before a record's body. A short read counts as the end of the stream, and a
// length above kBody is an invalid record. The body reads in this code follow a successful call
// and rely on that bound, because readBody does no size check of its own.
long readHeader(Ole_stream *in, uint16_t *id, uint16_t *length) {
  uint8_t header[4];
  uint32_t got = 0;
  long err = Ole_stream_readBlock(in, 4, &got, header);
  if (err == 0 && got != 4) err = Ole_Err_EndOfStream;
  if (err != 0) return err;
  *id = Excel_le16(header);
  *length = Excel_le16(header + 2);
  return *length > kBody ? Excel_Err_InvalidRecord : 0;
}

// The caller supplies room for length bytes. An empty body succeeds without touching the stream or
// the buffer, so the buffer then still holds whatever was there before.
long readBody(Ole_stream *in, uint16_t length, uint8_t *buffer) {
  if (length == 0) return 0;
  uint32_t got = 0;
  long err = Ole_stream_readBlock(in, length, &got, buffer);
  return err == 0 && got != length ? Ole_Err_EndOfStream : err;
}

// ---- The drawing writer --------------------------------------------------------------------------------

struct OpenContainer {
  // Bytes inside the container so far, headers of nested records included. The container's own
  // eight header bytes are left out because it joins the open list after its header has been
  // written.
  uint32_t length;
  uint32_t bufferOffset;  // of the header in the buffer while not flushed
  uint32_t position;      // of the length field in the stream once flushed
  bool flushed;
};

// Collects Office Art data in save->buffer and cuts it into workbook records. Container lengths
// are unknown when their headers are written, so the open list remembers where each length field
// lies until it can be filled in. The same save->buffer serves the record copying below, so it has
// to be flushed before other records are copied.
struct DrawingWriter {
  Excel_SaveContext *save;
  uint16_t recordId;
  uint32_t buffered;
  // Bytes already flushed, without the workbook record headers. flushDrawingRecord uses it to
  // choose the record id.
  uint32_t total;
  OpenContainer *open;
  uint32_t openCount;
  uint32_t openCapacity;
  Escher_Drawing *drawing;
  // Index of the next shape to write. The shape writers share it and move it forward, so a nested
  // group leaves it at the first shape its parent has still to handle.
  int32_t cursor;
};

// Writes the gathered bytes as one workbook record; an empty buffer produces no record. The id
// turns to CONTINUE once at least kBody bytes have gone out, and stays so for the rest of the
// drawing. Shorter flushes before that point, such as those forced by client records, keep the
// MSODRAWING id.
long flushDrawingRecord(DrawingWriter &w) {
  if (w.buffered == 0) return 0;
  Excel_SaveContext *save = w.save;
  if (w.total >= kBody) w.recordId = excel_record::kContinue;
  // The record header takes four bytes, so this is where buffer offset 0 will land in the stream.
  // With the stream at 1000, a container header at buffer offset 8 has its length field at 1004 +
  // 8 + 4 = 1016. This has to be worked out before writeRecord moves the stream and the buffer is
  // reused.
  const uint32_t start = tell(save) + 4;
  for (uint32_t i = 0; i < w.openCount; i++) {
    OpenContainer &c = w.open[i];
    if (!c.flushed) {
      c.position = start + c.bufferOffset + 4;
      c.flushed = true;
    }
  }
  long err = writeRecord(save, w.recordId, save->buffer, w.buffered);
  w.total += w.buffered;
  w.buffered = 0;
  return err;
}

// Appends bytes and adds them to the length of every open container, since nested data counts for
// all its ancestors. With maySplit false, a piece that does not fit in the rest of the buffer
// starts a new record, which keeps an eight-byte header in one piece. Splittable data fills the
// buffer to kBody and goes on in the next record.
long writeDrawingData(DrawingWriter &w, const uint8_t *bytes, uint32_t length, bool maySplit) {
  for (uint32_t i = 0; i < w.openCount; i++) w.open[i].length += length;
  long err = 0;
  if (!maySplit && w.buffered + length > kBody) err = flushDrawingRecord(w);
  while (err == 0 && length > 0) {
    const uint32_t part = std::min(length, kBody - w.buffered);
    std::memcpy(w.save->buffer + w.buffered, bytes, part);
    w.buffered += part;
    bytes += part;
    length -= part;
    if (w.buffered == kBody) err = flushDrawingRecord(w);
  }
  return err;
}

// Packs the version into the low 4 bits and the instance into the upper 12 of the first word.
// Version 2 with instance 202 gives 0x0CA2; a container, version 15 with instance 0, gives 0x000F.
// Larger values are masked, not reported.
long writeDrawingHeader(DrawingWriter &w, uint32_t version, uint32_t instance, uint32_t type, uint32_t length) {
  uint8_t header[8];
  put16(header, (version & 0xF) | ((instance & 0xFFF) << 4));
  put16(header + 2, type);
  put32(header + 4, length);
  return writeDrawingData(w, header, sizeof header, false);
}

// The header is kept whole while the data may run over into the next record. With length 0 the
// data pointer is not used and may be null.
long writeDrawingRecord(DrawingWriter &w, uint32_t version, uint32_t instance, uint32_t type, uint32_t length,
                        const uint8_t *data) {
  long err = writeDrawingHeader(w, version, instance, type, length);
  if (err == 0 && length != 0) err = writeDrawingData(w, data, length, true);
  return err;
}

// Starts a container with a length of 0, which endDrawingContainer replaces. The list grows 8, 16,
// 32 and so on; if growing fails, w.open still holds the old block, which writeSheetDrawing frees.
// Each successful call needs a matching endDrawingContainer, innermost first.
long openContainer(DrawingWriter &w, uint32_t instance, uint32_t type) {
  if (w.openCount == w.openCapacity) {
    const uint32_t capacity = w.openCapacity == 0 ? 8 : w.openCapacity * 2;
    auto *grown = static_cast<OpenContainer *>(Pal_Mem_realloc(w.open, capacity * sizeof(OpenContainer)));
    if (grown == nullptr) return Excel_Err_NoMemory;
    w.open = grown;
    w.openCapacity = capacity;
  }
  long err = writeDrawingHeader(w, 15, instance, type, 0);
  if (err != 0) return err;
  // The header went into the buffer whole, at its end.
  w.open[w.openCount++] = OpenContainer{0, w.buffered - 8, 0, false};
  return 0;
}

// Closes the innermost container by filling in its length. While the header is still in the
// buffer, the field is changed there. Once flushed, it is overwritten in the stream at the saved
// position, and the stream is then moved back to its end so that the next record follows on. A
// container holding one record with 20 data bytes gets length 28.
long endDrawingContainer(DrawingWriter &w) {
  if (w.openCount == 0) return Excel_Err_BadArgument;
  const OpenContainer c = w.open[--w.openCount];
  if (!c.flushed) {
    put32(w.save->buffer + c.bufferOffset + 4, c.length);
    return 0;
  }
  Ole_stream *out = w.save->workbookStream;
  const uint32_t here = Ole_stream_tell(out);
  uint8_t field[4];
  put32(field, c.length);
  long err = Ole_stream_seekX(out, c.position, 0);
  if (err == 0) err = Ole_stream_writeGeneric(out, field, sizeof field);
  if (err == 0) err = Ole_stream_seekX(out, here, 0);
  return err;
}

// The source range of the OBJ or TXO records behind a client record of the shape.
bool clientReference(const Escher_ClientRecord &record, uint32_t **start, uint32_t **end) {
  // Only a record of exactly the size of Excel_ClientData is read as one. The pointers returned
  // lead into the shape's own data, so addOffset can be given the fields themselves, not copies of
  // their values.
  if (record.data == nullptr || record.length != sizeof(Excel_ClientData)) return false;
  auto *data = reinterpret_cast<Excel_ClientData *>(record.data);
  if (data->kind == Excel_ClientData_Obj) {
    *start = &data->obj.recordPosition;
    *end = &data->obj.endPosition;
  } else if (data->kind == Excel_ClientData_Txo) {
    *start = &data->txo.recordPosition;
    *end = &data->txo.endPosition;
  } else {
    return false;
  }
  return true;
}

// Writes an empty client header, then copies the source records that belong to it. A record
// without a usable source range writes nothing, not even the header. The flush must come before
// the copy for two reasons: tell() does not count buffered bytes, and copyBiffBlock reads into the
// same save->buffer.
long writeExcelClientRecord(DrawingWriter &w, uint32_t type, const Escher_ClientRecord &record) {
  if (type != kClientData && type != kClientTextbox) return Excel_Err_BadArgument;
  uint32_t *start = nullptr, *end = nullptr;
  if (!clientReference(record, &start, &end)) return 0;
  long err = writeDrawingHeader(w, 0, 0, type, 0);
  // The drawing record ends here: the object's own records follow it.
  if (err == 0) err = flushDrawingRecord(w);
  if (err != 0) return err;
  const uint32_t from = *start, to = *end;
  if (to < from) return Excel_Err_InvalidRecord;
  const uint32_t position = tell(w.save);
  // Start and end are both handed over less 4, which keeps their difference equal to the length
  // copied. If the copy runs from 5000 to 5120, the values are 4996 and 5116, still 120 apart.
  err = addOffset(w.save, Excel_SaveOffset_Value, start, position - 4);
  if (err == 0) err = copyBiffBlock(w.save, from, to);
  // The end is where the copy ended: an embedded chart written anew need not keep its length.
  if (err == 0) err = addOffset(w.save, Excel_SaveOffset_Value, end, tell(w.save) - 4);
  return err;
}

// Growth callback for Escher_Properties_write. The user pointer carries the caller's buffer
// pointer and capacity, and both change only after a successful realloc, so on failure the caller
// still owns the old block. From a capacity of 100, a request for 120 gives 200 and a request for
// 500 gives 500.
long reserveInto(void *user, size_t total) {
  auto *slot = static_cast<std::pair<uint8_t **, size_t *> *>(user);
  if (total <= *slot->second) return 0;
  const size_t capacity = std::max(total, *slot->second * 2);
  auto *grown = static_cast<uint8_t *>(Pal_Mem_realloc(*slot->first, capacity));
  if (grown == nullptr) return Excel_Err_NoMemory;
  *slot->first = grown;
  *slot->second = capacity;
  return 0;
}

// The property count goes into the instance field of the header and the byte count into its
// length, so both must come from the same Escher_Properties_write call. A missing or empty set
// writes no record. The buffer is freed on failure as well as on success.
long writeProperties(DrawingWriter &w, const Escher_Properties *set) {
  if (set == nullptr || set->count == 0) return 0;
  uint8_t *bytes = nullptr;
  size_t capacity = 0, written = 0;
  uint32_t count = 0;
  std::pair<uint8_t **, size_t *> slot{&bytes, &capacity};
  long err = Escher_Properties_write(set, &bytes, reserveInto, &slot, &written, &count);
  if (err == 0 && written > UINT32_MAX) err = Excel_Save_Err_TooLong;
  if (err == 0) err = writeDrawingRecord(w, 3, count, kFopt, static_cast<uint32_t>(written), bytes);
  Pal_Mem_free(bytes);
  return err;
}

long writeSpContainer(DrawingWriter &w) {
  // The cursor moves on before the deleted check. Otherwise a skipped shape would be met again
  // without end by the loops that call this.
  Escher_Shape &shape = w.drawing->shapes[w.cursor++];
  if ((shape.flags & Escher_ShapeFlag_Deleted) != 0) return 0;
  long err = openContainer(w, 0, kSpContainer);
  if (err == 0 && (shape.flags & Escher_ShapeFlag_Group) != 0) {
    uint8_t box[16];
    put32(box, static_cast<uint32_t>(shape.groupLeft));
    put32(box + 4, static_cast<uint32_t>(shape.groupTop));
    put32(box + 8, static_cast<uint32_t>(shape.groupRight));
    put32(box + 12, static_cast<uint32_t>(shape.groupBottom));
    err = writeDrawingRecord(w, 1, 0, kFspgr, sizeof box, box);
  }
  if (err == 0) {
    uint8_t fsp[8];
    put32(fsp, shape.id);
    put32(fsp + 4, shape.flags & Escher_ShapeFlag_FileBits);
    err = writeDrawingRecord(w, 2, shape.type, kFsp, sizeof fsp, fsp);
  }
  if (err == 0) err = writeProperties(w, shape.properties);
  if (err == 0 && shape.tertiaryHeader.length != 0 && shape.tertiaryOptions.data != nullptr) {
    const Escher_RecordHeader &h = shape.tertiaryHeader;
    // The shorter of the two lengths is used for the header as well as the data, so the header
    // claims no more than is held. A stored length of 60 with 48 bytes at hand writes a record of
    // 48.
    const uint32_t length = std::min(h.length, shape.tertiaryOptions.length);
    err = writeDrawingRecord(w, h.version, h.instance, h.type, length, shape.tertiaryOptions.data);
  }
  if (err == 0 && (shape.flags & Escher_ShapeFlag_HaveAnchor) != 0) {
    // A client anchor kept as raw bytes takes precedence. Without one, the four anchor coordinates
    // are written as a child anchor of 16 bytes.
    if (shape.clientAnchor.data != nullptr && shape.clientAnchor.length != 0) {
      err = writeDrawingRecord(w, 0, 0, kClientAnchor, shape.clientAnchor.length, shape.clientAnchor.data);
    } else {
      uint8_t box[16];
      put32(box, static_cast<uint32_t>(shape.anchorLeft));
      put32(box + 4, static_cast<uint32_t>(shape.anchorTop));
      put32(box + 8, static_cast<uint32_t>(shape.anchorRight));
      put32(box + 12, static_cast<uint32_t>(shape.anchorBottom));
      err = writeDrawingRecord(w, 0, 0, kChildAnchor, sizeof box, box);
    }
  }
  // The client records come last in the shape because each ends the current workbook record to let
  // the OBJ or TXO records in. By then the open containers have been flushed, so their lengths are
  // filled in through the stream.
  if (err == 0 && shape.clientData.data != nullptr) err = writeExcelClientRecord(w, kClientData, shape.clientData);
  if (err == 0 && shape.clientTextbox.data != nullptr)
    err = writeExcelClientRecord(w, kClientTextbox, shape.clientTextbox);
  if (err == 0) err = endDrawingContainer(w);
  return err;
}

// Writes the shape at the cursor as the group's own shape, then the shapes that follow it exactly
// one level deeper. For depths 0, 1, 1, 2, 1 with the third shape a group, the inner call takes
// the depth 2 shape and returns at the last one, which the outer loop then writes. The cursor must
// be inside the shape array on entry.
long writeShapeGroup(DrawingWriter &w) {
  const int32_t depth = w.drawing->shapes[w.cursor].depth;
  long err = openContainer(w, 0, kSpgrContainer);
  if (err == 0) err = writeSpContainer(w);
  while (err == 0 && w.cursor < w.drawing->shapeCount && w.drawing->shapes[w.cursor].depth == depth + 1) {
    if ((w.drawing->shapes[w.cursor].flags & Escher_ShapeFlag_Group) != 0)
      err = writeShapeGroup(w);
    else
      err = writeSpContainer(w);
  }
  if (err == 0) err = endDrawingContainer(w);
  return err;
}

// The block goes over as stored, without joining the open list. Its header and data still count
// towards the drawing container, because they pass through writeDrawingData.
long writeSolverContainer(DrawingWriter &w, const Escher_SolverBlock *solver) {
  const Escher_RecordHeader &h = solver->header;
  const uint32_t length = solver->bytes != nullptr ? solver->length : 0;
  long err = writeDrawingHeader(w, h.version, h.instance, h.type, h.length);
  if (err == 0 && length != 0) err = writeDrawingData(w, solver->bytes, length, true);
  return err;
}

// Writes the whole drawing inside one outer container: the drawing's record, the shape groups,
// then the solver blocks. It needs at least one shape, since the first writeShapeGroup call reads
// shapes[0] without a check; writeDrawings makes sure of that.
long writeSheetDrawing(Excel_SaveContext *save, Escher_Drawing *drawing) {
  DrawingWriter w{save, kDrawing, 0, 0, nullptr, 0, 0, drawing, 0};
  long err = openContainer(w, 0, kDgContainer);
  if (err == 0) {
    uint8_t fdg[8];
    put32(fdg, static_cast<uint32_t>(drawing->shapeCount));
    put32(fdg + 4, drawing->lastShapeId);
    err = writeDrawingRecord(w, 0, drawing->id, kFdg, sizeof fdg, fdg);
  }
  if (err == 0) err = writeShapeGroup(w);
  // Shapes outside the first group, if any, follow as groups of their own.
  while (err == 0 && w.cursor < drawing->shapeCount) {
    if ((drawing->shapes[w.cursor].flags & Escher_ShapeFlag_Group) != 0)
      err = writeShapeGroup(w);
    else
      err = writeSpContainer(w);
  }
  for (const Escher_SolverBlock *s = drawing->solvers; s != nullptr && err == 0; s = s->next)
    err = writeSolverContainer(w, s);
  if (err == 0) err = endDrawingContainer(w);
  // Sends what is left in the buffer. Without this the tail of the drawing would be lost, as a
  // buffer goes out by itself only when it is full.
  if (err == 0) err = flushDrawingRecord(w);
  Pal_Mem_free(w.open);
  return err;
}

// Copies a note's record from the source and replaces just its first four bytes, the row and
// column, with the cell the note is attached to now. The id and the minimum length are checked
// first so that no other kind of record is altered. The new position is noted before writeRecord,
// while tell() still gives the start of the record.
long writeNote(Excel_SaveContext *save, CompactTable_AttachedObject *object) {
  if (object->length < sizeof(Excel_NoteData)) return Excel_Err_BadArgument;
  auto *data = static_cast<Excel_NoteData *>(CompactTable_attachedObjectData(object));
  if (save->sourceStream == nullptr) return Excel_Err_BadArgument;
  uint16_t id = 0, length = 0;
  long err = Ole_stream_seek(save->sourceStream, data->position, 0);
  if (err == 0) err = readHeader(save->sourceStream, &id, &length);
  if (err == 0) err = readBody(save->sourceStream, length, save->buffer);
  if (err == 0 && (id != kNote || length < 4)) err = Excel_Err_InvalidRecord;
  if (err != 0) return err;
  put16(save->buffer, static_cast<uint32_t>(object->first.row));
  put16(save->buffer + 2, static_cast<uint32_t>(object->first.column));
  err = addOffset(save, Excel_SaveOffset_Value, &data->position, tell(save) - 4);
  if (err == 0) err = writeRecord(save, kNote, save->buffer, length);
  return err;
}

long writeNotes(Excel_SaveContext *save, CompactTable *table) {
  return table != nullptr ? writeAttachedInReadOrder(save, table, Excel_Note_destructor, writeNote) : 0;
}

// ---- Charts --------------------------------------------------------------------------------------------

struct ChartSearch {
  uint32_t position;
  // A handle of its own, claimed by compareChartOffsets. It belongs to findChart until that hands
  // it to its caller.
  Edr_Object *found;
  Edr_Chart_TypeCache *cache;
};

// The end of the chart substream that starts at the position: the header position of its EOF.
long substreamEnd(Ole_stream *in, uint32_t start, uint32_t *end) {
  // The start must lie behind the substream's BOF, so an EOF at depth 0 is its own. A nested BOF
  // raises the depth and its EOF lowers it again: for BOF, EOF, EOF the first EOF finds depth 1
  // and the second finds 0 and ends the search. The stream is left behind that last header, so
  // callers seek before reading on.
  long err = Ole_stream_seek(in, start, 0);
  for (int depth = 0; err == 0;) {
    const uint32_t at = Ole_stream_tell(in);
    uint16_t id = 0, length = 0;
    err = readHeader(in, &id, &length);
    if (err != 0) break;
    if (id == excel_record::kEof && depth-- == 0) {
      *end = at;
      return 0;
    }
    if (id == excel_record::kBof) depth++;
    err = Ole_stream_seek(in, length, 1);
  }
  return err;
}

// Tests one object of the walk. Objects that are not charts, and charts without save data, are
// passed over; the walk stops at the first chart whose remembered source position equals the one
// sought.
long compareChartOffsets(Edr *document, Edr_Object *object, int *stop, int *, void *data) {
  auto *search = static_cast<ChartSearch *>(data);
  if (Edr_Chart_getObjectType(document, object, &search->cache) != Edr_Chart_Element_Chart) return 0;
  void *priv = nullptr;
  long err = Edr_Obj_getPrivData(document, object, &priv);
  if (err != 0) return err;
  auto *saveData = static_cast<Edr_Chart_SaveData *>(priv);
  if (saveData == nullptr) return 0;
  if (static_cast<uint32_t>(saveData->value) == search->position) {
    // The walk's handle goes with the walk: the chart is kept by one of the search's own.
    err = Edr_Obj_claimHandle(document, object, &search->found);
    *stop = 1;
  }
  return err;
}

// The number's text of a cached label: "%lg", at most 13 characters.
void numberText(double value, char16_t *out) {
  char text[32];
  std::snprintf(text, sizeof text, "%lg", value);
  size_t n = std::min<size_t>(std::strlen(text), 13);
  for (size_t i = 0; i < n; i++) out[i] = static_cast<unsigned char>(text[i]);
  out[n] = 0;
}

// A null text gives an empty label. Nine fixed bytes come before the characters, the last of them
// set to 1 for 16-bit text, so "Q1" makes a body of 13 bytes. Longer text is cut at kMaxLabel,
// where the body reaches 9 + 2 * 4107 = 8223 bytes.
long writeLabelRecord(Excel_SaveContext *save, uint32_t row, uint32_t column, const char16_t *text, uint32_t xf) {
  uint32_t count = 0;
  while (text != nullptr && text[count] != 0) count++;
  count = std::min(count, kMaxLabel);
  uint8_t *body = save->buffer;
  put16(body, row);
  put16(body + 2, column);
  put16(body + 4, xf);
  put16(body + 6, count);
  body[8] = 1;
  for (uint32_t i = 0; i < count; i++) put16(body + 9 + 2 * i, text[i]);
  return writeRecord(save, kLabel, body, 9 + 2 * count);
}

// Writes one cached cell. The text flag describes the whole list the value comes from: if any
// entry is text, numbers are printed as labels too, so the list keeps one type. In a numeric list,
// an entry that is not a number becomes a BLANK with format 15, whatever xf was passed.
long writeChartDataValue(Excel_SaveContext *save, const Edr_Chart_Value *value, uint32_t row, uint32_t column,
                         bool text, uint32_t xf) {
  if (value == nullptr) return Excel_Err_MissingArgument;
  if (text) {
    if (value->kind == Edr_Chart_Value_Number) {
      char16_t printed[16];
      numberText(value->number, printed);
      return writeLabelRecord(save, row, column, printed, xf);
    }
    return writeLabelRecord(save, row, column, value->text, xf);
  }
  uint8_t *body = save->buffer;
  put16(body, row);
  put16(body + 2, column);
  if (value->kind == Edr_Chart_Value_Number) {
    put16(body + 4, xf);
    std::memcpy(body + 6, &value->number, 8);
    return writeRecord(save, kNumber, body, 14);
  }
  put16(body + 4, 15);
  return writeRecord(save, kBlank, body, 6);
}

bool anyText(const Edr_Chart_ValuesContainer *values) {
  for (int32_t i = 0; values != nullptr && i < values->count; i++)
    if (values->entries[i].kind == Edr_Chart_Value_Text) return true;
  return false;
}

Edr_Chart_ValuesContainer *labelsOf(Edr_Chart_Series *series) {
  return series->category != nullptr ? Edr_Chart_Category_getLabels(series->category) : nullptr;
}

// The cached data of the chart from its captured series.
long writeCachedData(Excel_SaveContext *save, Edr_Chart *chart) {
  Edr_Chart_SeriesCollection *collection = &chart->series;
  const int32_t categories = Edr_Chart_SeriesCollection_getMaxCategories(collection);
  const int32_t count = Edr_Chart_SeriesCollection_getSeriesCount(collection);
  if (categories <= 0 || count <= 0) return 0;
  auto seriesAt = [&](int32_t j) { return Edr_Chart_SeriesCollection_getSeries(collection, j); };
  // The series are checked before the first record is written. The loops below use them without a
  // test, and a missing one leaves no half-written cache behind.
  for (int32_t j = 0; j < count; j++)
    if (seriesAt(j) == nullptr) return Excel_Save_Err_NotFound;
  long err = writeSiIndexRecord(save, 2);
  for (int32_t i = 0; i < categories && err == 0; i++) {
    for (int32_t j = 0; j < count && err == 0; j++) {
      Edr_Chart_Series *s = seriesAt(j);
      const Edr_Chart_ValuesContainer *labels = labelsOf(s);
      if (s->chartType == Edr_Chart_Type_Bubble || labels == nullptr || labels->count <= i) continue;
      err = writeChartDataValue(save, &labels->entries[i], static_cast<uint32_t>(i), static_cast<uint32_t>(j),
                                anyText(labels), 15);
    }
  }
  if (err == 0) err = writeSiIndexRecord(save, 1);
  for (int32_t i = 0; i < categories && err == 0; i++) {
    for (int32_t j = 0; j < count && err == 0; j++) {
      Edr_Chart_Series *s = seriesAt(j);
      if (s->chartType == Edr_Chart_Type_Bubble || s->values.count <= i) continue;
      err = writeChartDataValue(save, &s->values.entries[i], static_cast<uint32_t>(i), static_cast<uint32_t>(j),
                                anyText(&s->values), 15);
    }
  }
  if (err == 0) err = writeSiIndexRecord(save, 3);
  for (int32_t i = 0; i < categories && err == 0; i++) {
    for (int32_t j = 0; j < count && err == 0; j++) {
      if (seriesAt(j)->chartType != Edr_Chart_Type_Bubble) continue;
      Edr_Chart_Value one{Edr_Chart_Value_Number, 1.0, nullptr, 0};
      err = writeChartDataValue(save, &one, static_cast<uint32_t>(i), 0, false, 0);
    }
  }
  return err;
}

// A sheet name as a reference writes it: quotes around it, doubled inside, are taken away.
char16_t *unquoted(const char16_t *sheet) {
  size_t n = 0;
  while (sheet[n] != 0) n++;
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  if (out == nullptr) return nullptr;
  size_t o = 0;
  if (n >= 2 && sheet[0] == u'\'' && sheet[n - 1] == u'\'') {
    for (size_t i = 1; i + 1 < n; i++) {
      out[o++] = sheet[i];
      if (sheet[i] == u'\'' && i + 2 < n && sheet[i + 1] == u'\'') i++;
    }
  } else {
    for (size_t i = 0; i < n; i++) out[o++] = sheet[i];
  }
  out[o] = 0;
  return out;
}

// Turns a reference such as Sales!$A$1 into formula bytes. Empty text, or text that parses to no
// reference, succeeds with length 0, and writeAi then writes a link without a formula. A reference
// must name a known sheet that is not a chart sheet. The caller's buffer has to hold the largest
// formula Excel_Chart_writeFormula produces.
long convertRefToBytecode(Excel_SaveContext *save, const char16_t *text, uint16_t *length, uint8_t *bytes) {
  *length = 0;
  int32_t n = 0;
  while (text != nullptr && text[n] != 0) n++;
  if (n == 0) return 0;
  Edr_Chart_Reference reference;
  Edr_Chart_Reference_initialise(&reference);
  long err = Edr_Chart_Reference_createFromString(text, n, &reference);
  if (err == 0 && reference.kind == Edr_Chart_Reference_None) {
    Edr_Chart_Reference_finalise(&reference);
    return 0;
  }
  char16_t *name = err == 0 && reference.sheet != nullptr ? unquoted(reference.sheet) : nullptr;
  // Both a missing sheet and a failed allocation leave name null. Testing the sheet first keeps a
  // reference without one from being reported as out of memory.
  if (err == 0 && reference.sheet == nullptr) err = Excel_Err_MissingArgument;
  if (err == 0 && name == nullptr) err = Excel_Err_NoMemory;
  CompactTable_Worksheet *entry =
      err == 0 ? CompactTable_Workbook_getWorksheetByName(save->workbook, name) : nullptr;
  Pal_Mem_free(name);
  if (err == 0 && (entry == nullptr || entry->kind == CompactTable_Sheet_Chart)) err = Excel_Err_MissingArgument;
  int32_t count = 0;
  int32_t *indices = nullptr;
  if (err == 0) err = CompactTable_getLinkedWorksheetIndices(save->workbook, entry, 0, &count, &indices);
  if (err == 0 && (count <= 0 || indices == nullptr || indices[0] < 0)) err = Excel_Err_BadArgument;
  if (err == 0) {
    Excel_ChartFormula formula{};
    const int32_t *c = reference.coordinates;
    formula.type = reference.kind;
    formula.sheet = static_cast<uint16_t>(indices[0]);
    // The coordinates are pairs of a relative flag and an index, laid out differently by kind. A
    // cell has row, then column, so {0, 4, 0, 1} sets both rows to 4 and both columns to 1. Other
    // kinds have first row, last row, first column, last column, so c[3] is a column for a cell
    // but a row here below.
    if (reference.kind == Edr_Chart_Reference_Cell || reference.kind == Edr_Chart_Reference_DeletedCell) {
      formula.firstRowRelative = static_cast<uint8_t>(c[0]);
      formula.firstRow = formula.lastRow = static_cast<uint16_t>(c[1]);
      formula.firstColumnRelative = static_cast<uint8_t>(c[2]);
      formula.firstColumn = formula.lastColumn = static_cast<uint16_t>(c[3]);
      formula.lastRowRelative = formula.firstRowRelative;
      formula.lastColumnRelative = formula.firstColumnRelative;
    } else {
      formula.firstRowRelative = static_cast<uint8_t>(c[0]);
      formula.firstRow = static_cast<uint16_t>(c[1]);
      formula.lastRowRelative = static_cast<uint8_t>(c[2]);
      formula.lastRow = static_cast<uint16_t>(c[3]);
      formula.firstColumnRelative = static_cast<uint8_t>(c[4]);
      formula.firstColumn = static_cast<uint16_t>(c[5]);
      formula.lastColumnRelative = static_cast<uint8_t>(c[6]);
      formula.lastColumn = static_cast<uint16_t>(c[7]);
    }
    uint32_t written = 0;
    err = Excel_Chart_writeFormula(&formula, bytes, &written);
    if (err == 0) *length = static_cast<uint16_t>(written);
  }
  Pal_Mem_free(indices);
  Edr_Chart_Reference_finalise(&reference);
  return err;
}

// Builds a link record of eight fixed bytes and the formula. The length must be at most 16, which
// is what body has room for. A number format outside the workbook's table becomes 0: with 50
// format strings, format 60 is written as 0.
long writeAi(Excel_SaveContext *save, uint8_t id, uint8_t referenceType, uint16_t format, const uint8_t *formula,
             uint16_t length) {
  if (id > 2) return Excel_Err_BadArgument;
  uint8_t body[8 + 16];
  body[0] = id;
  body[1] = referenceType;
  put16(body + 2, 0);
  put16(body + 4, format < save->workbook->formatStringCount ? format : 0);
  put16(body + 6, length);
  std::memcpy(body + 8, formula, length);
  return writeRecord(save, kAi, body, 8u + length);
}

// Finds the series whose remembered position is that of a SERIES header in the source. Null means
// the model has no counterpart, and writeChart then copies the record unchanged.
Edr_Chart_Series *seriesAtPosition(Edr_Chart *chart, uint32_t position) {
  for (int32_t j = 0; j < chart->series.count; j++) {
    Edr_Chart_Series *s = &chart->series.series[j];
    if (s->saveData != nullptr && static_cast<uint32_t>(s->saveData->value) == position) return s;
  }
  return nullptr;
}

// One series block of the source: the SERIES rewritten, then BEGIN to its END with the name and the links
// rewritten. The source stream stands behind the SERIES record.
long writeSeriesBlock(Excel_SaveContext *save, Edr_Chart_Series *series, uint32_t limit) {
  Ole_stream *in = save->sourceStream;
  const Edr_Chart_ValuesContainer *labels = labelsOf(series);
  const uint32_t categories = static_cast<uint32_t>(std::max(Edr_Chart_Category_getCount(series->category), 0));
  // Noted before the SERIES record is written, while tell() still gives its start.
  long err = addOffset(save, Excel_SaveOffset_Value, &series->saveData->value, tell(save) - 4);
  if (err != 0) return err;
  uint8_t body[12];
  // 3 marks text and 1 marks numbers. The test is the same anyText that writeCachedData uses, so
  // the types declared here agree with the kinds of cells in the cache.
  put16(body, anyText(labels) ? 3 : 1);
  put16(body + 2, anyText(&series->values) ? 3 : 1);
  put16(body + 4, categories);
  put16(body + 6, static_cast<uint32_t>(std::max(series->values.count, 0)));
  put16(body + 8, 1);
  put16(body + 10, categories);
  if ((err = writeRecord(save, kSeries, body, sizeof body)) != 0) return err;
  uint32_t at = Ole_stream_tell(in);
  uint16_t id = 0, length = 0;
  if ((err = readHeader(in, &id, &length)) != 0) return err;
  if (id != kBegin) return Excel_Save_Err_NoBegin;
  if ((err = readBody(in, length, save->buffer)) != 0) return err;
  if ((err = writeRecord(save, id, save->buffer, length)) != 0) return err;
  // Depth starts at 1 for the BEGIN just written. Inner BEGIN and END pairs raise and lower it,
  // and the block's own END brings it to 0 but is still copied before the loop ends. The limit
  // keeps reading from starting past the chart's end if that END does not come.
  for (int depth = 1; depth > 0 && Ole_stream_tell(in) < limit;) {
    Pal_Thread_allowYield();
    at = Ole_stream_tell(in);
    if ((err = readHeader(in, &id, &length)) != 0) return err;
    if ((err = readBody(in, length, save->buffer)) != 0) return err;
    if (id == kBegin) depth++;
    if (id == kEnd) depth--;
    // The name comes from the model, not from the source record. Its length is stored in one byte,
    // hence the limit of 255 characters. A series without a name gets a record of three bytes with
    // a count of 0.
    if (id == kSeriesText) {
      const char16_t *name = Edr_Chart_Series_getName(series);
      uint32_t count = 0;
      while (name != nullptr && name[count] != 0) count++;
      if (count > 0xFF) return Excel_Save_Err_TooLong;
      uint8_t *out = save->buffer;
      put16(out, 0);
      out[2] = static_cast<uint8_t>(count);
      uint8_t *cursor = out + 3;
      if (count > 0) {
        const uint32_t written = encodeString(&cursor, out + kBody, name, count, 0, nullptr, 0);
        if (written < count) return Excel_Save_Err_TooLong;
      }
      err = writeRecord(save, id, out, static_cast<uint32_t>(cursor - out));
    } else if (id == kAi && length >= 8 && save->buffer[1] == 2) {
      const uint8_t link = save->buffer[0];
      const uint8_t referenceType = save->buffer[1];
      const uint16_t format = Excel_le16(save->buffer + 4);
      const char16_t *reference = link == 0   ? series->nameReference
                                  : link == 1 ? series->valuesReference
                                  : link == 2 ? Edr_Chart_Category_getRefString(series->category)
                                              : nullptr;
      if (reference == nullptr) {
        err = writeRecord(save, id, save->buffer, length);
      } else {
        Edr_Chart_SaveData *remembered = link == 0 ? series->nameSaveData : link == 1 ? series->valuesSaveData : nullptr;
        if (remembered != nullptr && remembered->value > 0) {
          // The position remembered for this link must be that of the record just read. A mismatch
          // means the model and the source are out of step, and the save fails instead of noting a
          // new position for the wrong record.
          if (static_cast<uint32_t>(remembered->value) != at) return Excel_Err_BadArgument;
          err = addOffset(save, Excel_SaveOffset_Value, &remembered->value, tell(save) - 4);
        }
        uint8_t formula[16];
        uint16_t formulaLength = 0;
        if (err == 0) err = convertRefToBytecode(save, reference, &formulaLength, formula);
        if (err == 0) err = writeAi(save, link, referenceType, format, formula, formulaLength);
      }
    } else {
      err = writeRecord(save, id, save->buffer, length);
    }
    if (err != 0) return err;
  }
  return 0;
}

}  // namespace

// Opens one block of cached data; the cells that follow belong to the kind given here until the
// next such record.
long writeSiIndexRecord(Excel_SaveContext *save, uint16_t kind) {
  uint8_t body[2];
  put16(body, kind);
  return writeRecord(save, kSiIndex, body, sizeof body);
}

// Finds the chart whose records start at the given source position, which is just behind its BOF.
// Having none is a success with *found null. A chart that is found comes with a handle the caller
// must release; on failure the handle is released here.
long findChart(Excel_SaveContext *save, uint32_t start, Edr_Object **found) {
  *found = nullptr;
  ChartSearch search{start, nullptr, nullptr};
  Edr_Object *root = nullptr;
  long err = Edr_getRoot(save->document, &root);
  if (err == 0) err = Edr_traverseHandle(save->document, compareChartOffsets, nullptr, &search, 1, root);
  Edr_Obj_releaseHandle(save->document, root);
  Edr_Chart_destroyTypeCache(search.cache);
  if (err != 0) {
    Edr_Obj_releaseHandle(save->document, search.found);
    return err;
  }
  *found = search.found;
  return 0;
}

// Writes a chart's records between its BOF and its EOF. The caller writes both of those, and end
// is the position of the source's EOF header, so the loop stops in front of it. The source stream
// is left wherever reading ended.
long writeChart(Excel_SaveContext *save, Edr_Object *object) {
  if (object == nullptr) return Excel_Err_MissingArgument;
  if (save->sourceStream == nullptr) return Excel_Err_BadArgument;
  long err = 0;
  void *priv = nullptr;
  err = Edr_Obj_getPrivData(save->document, object, &priv);
  if (err != 0) return err;
  auto *saveData = static_cast<Edr_Chart_SaveData *>(priv);
  if (saveData == nullptr || saveData->value <= 0) return Excel_Err_MissingArgument;
  Ole_stream *in = save->sourceStream;
  const uint32_t start = static_cast<uint32_t>(saveData->value);
  uint32_t end = 0;
  if ((err = substreamEnd(in, start, &end)) != 0) return err;
  Edr_Chart *chart = nullptr;
  err = Edr_Chart_captureFromEdr(save->document, object, nullptr, &chart);
  // Running out of memory ends the save. Any other capture failure falls back to copying the
  // source bytes.
  if (err == Excel_Err_NoMemory) return err;
  if (err != 0) {
    // A chart the model cannot give back whole goes over as it stood in the source.
    err = addOffset(save, Excel_SaveOffset_Value, &saveData->value, tell(save) - 4);
    return err != 0 ? err : copyBlock(save, start, end - start);
  }
  struct Release {
    Edr_Chart *chart;
    ~Release() { Edr_Chart_destroy(chart); }
  } release{chart};
  // Reset for each chart, since the flag lets the cached data be written once in the loop below.
  save->chartDataWritten = 0;
  // substreamEnd has moved the stream to the end of the chart, so it goes back to the first
  // record.
  if ((err = Ole_stream_seek(in, start, 0)) != 0) return err;
  if ((err = addOffset(save, Excel_SaveOffset_Value, &saveData->value, tell(save) - 4)) != 0) return err;
  while (err == 0 && Ole_stream_tell(in) < end) {
    const uint32_t at = Ole_stream_tell(in);
    uint16_t id = 0, length = 0;
    if ((err = readHeader(in, &id, &length)) != 0) break;
    if ((err = readBody(in, length, save->buffer)) != 0) break;
    switch (id) {
      case kNumber:
      case kLabel:
      case kBlank:
      case kSiIndex:
        // The first cached record of the source is replaced by the whole new cache and the later
        // ones are dropped. Copying them as well would put old cells beside the new. A source
        // chart without such records gets no cache.
        if (!save->chartDataWritten) {
          err = writeCachedData(save, chart);
          save->chartDataWritten = 1;
        }
        break;
      case excel_record::kBof: {
        Excel_Bof bof{};
        const bool chartBof = Excel_readBof(save->buffer, length, &bof) == 0 && bof.type == Excel_Substream_Chart;
        err = writeRecord(save, id, save->buffer, length);
        if (!chartBof) break;
        // A nested substream goes over as it stands, to its own EOF.
        for (int depth = 1; err == 0 && depth > 0;) {
          Pal_Thread_allowYield();
          if ((err = readHeader(in, &id, &length)) != 0) break;
          if ((err = readBody(in, length, save->buffer)) != 0) break;
          if (id == excel_record::kBof) depth++;
          if (id == excel_record::kEof) depth--;
          err = writeRecord(save, id, save->buffer, length);
        }
        break;
      }
      case kSeries: {
        Edr_Chart_Series *series = seriesAtPosition(chart, at);
        if (series == nullptr)
          err = writeRecord(save, id, save->buffer, length);
        else
          err = writeSeriesBlock(save, series, end);
        break;
      }
      default:
        err = writeRecord(save, id, save->buffer, length);
        break;
    }
  }
  return err;
}

// Copies whole records from one source range, which must start at a record header. A chart
// substream that the model knows is written anew by writeChart; one it does not know is copied
// record by record like the rest. An empty or reversed range succeeds without needing a source
// stream.
long copyBiffBlock(Excel_SaveContext *save, uint32_t from, uint32_t to) {
  if (from >= to) return 0;
  Ole_stream *in = save->sourceStream;
  if (in == nullptr) return Excel_Err_BadArgument;
  long err = Ole_stream_seek(in, from, 0);
  uint32_t at = from;
  while (err == 0 && at < to) {
    uint16_t id = 0, length = 0;
    if ((err = readHeader(in, &id, &length)) != 0) break;
    if ((err = readBody(in, length, save->buffer)) != 0) break;
    uint32_t next = at + 4 + length;
    if (id == excel_record::kBof) {
      Excel_Bof parsed{};
      if ((err = Excel_readBof(save->buffer, length, &parsed)) != 0) break;
      if (parsed.type == Excel_Substream_Chart) {
        Edr_Object *found = nullptr;
        // The position behind the BOF is what a chart remembers as its own, so the search uses
        // next, not at.
        if ((err = findChart(save, next, &found)) != 0) break;
        if (found != nullptr) {
          uint32_t end = 0;
          err = substreamEnd(in, next, &end);
          if (err == 0) err = bof(save, Excel_Substream_Chart);
          if (err == 0) err = writeChart(save, found);
          if (err == 0) err = eof(save);
          Edr_Obj_releaseHandle(save->document, found);
          // Steps over the source's EOF, a header without a body, because eof() has already
          // written a new one. With its header at 9000, copying goes on at 9004. The seek is
          // needed because writeChart leaves the stream elsewhere.
          at = end + 4;
          if (err == 0) err = Ole_stream_seek(in, at, 0);
          continue;
        }
      }
    }
    err = writeRecord(save, id, save->buffer, length);
    at = next;
  }
  return err;
}

// Writes the sheet's drawing, then its notes. Without a drawing in the model, the source's drawing
// records are copied with the blocks behind them; otherwise the drawing is rebuilt from its
// shapes. A drawing without shapes writes nothing, but the notes still follow.
long writeDrawings(Excel_SaveContext *save, const Excel_SaveAction *action) {
  Excel_SaveSheet *sheet = action->sheet;
  Escher_Drawing *drawing = sheet->entry != nullptr ? sheet->entry->drawing : nullptr;
  long err = 0;
  if (drawing == nullptr) {
    for (CompactTable_Record *r = sheet->drawings; r != nullptr && err == 0; r = r->next) {
      // Noted before the copy, while tell() gives the place where this record will start.
      err = addOffset(save, Excel_SaveOffset_Record, r, tell(save));
      if (err == 0) err = copyRecord(save, r->type, r->length, r->offset);
      if (err == 0 && r->block != nullptr && CompactTable_Record_getBlockLength(r) != 0) {
        const uint32_t from = CompactTable_Record_getBlockOffset(r);
        const uint32_t start = tell(save);
        err = addOffset(save, Excel_SaveOffset_RecordBlock, r, start - 4);
        if (err == 0) err = copyBiffBlock(save, from, from + CompactTable_Record_getBlockLength(r));
        // A chart written anew may change the block's length: the next save copies the new one.
        if (err == 0) err = addOffset(save, Excel_SaveOffset_Value, &r->block->length, tell(save) - start - 4);
      }
    }
  } else if (drawing->shapeCount > 0 && drawing->shapes != nullptr) {
    err = writeSheetDrawing(save, drawing);
  }
  if (err == 0) err = writeNotes(save, sheet->table);
  return err;
}

}  // namespace excel_save
