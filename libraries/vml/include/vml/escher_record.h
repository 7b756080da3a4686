// Office Art records: the 8-byte record header, record streams over a caller's buffer or a compound-file
// stream (or over nothing), the iterator that hands each child of a container to a callback, and the
// writers that the save paths emit records with.
//
// A stream is a plain record initialised in place and never destroyed: the buffer or compound-file stream
// under it stays the caller's. A stream and its iterations belong to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fs/estream.h"

struct Ole_stream;

// Error codes of the Office Art layer; the errors of the streams underneath pass through unchanged
// (Memory_stream_Err_End for a memory stream, the compound-file codes for the other kind).
namespace escher_err {
constexpr long kNoMemory = 1;
constexpr long kBadStream = 0x3A00;            // a bad or missing Office Art stream or record
constexpr long kBeforeDrawingRecord = 0x3A02;  // a group or background record before the drawing record
constexpr long kBlipInstance = 0x3A03;         // a blip whose instance does not match its type
constexpr long kPastContainer = 0x3A07;        // a record that runs past its container
}  // namespace escher_err

// The header's bytes on the wire.
constexpr size_t Escher_RecordHeaderBytes = 8;
// The version of a container record.
constexpr uint8_t Escher_ContainerVersion = 0xF;

// A decoded header. Two rules hold for every decoded header: record type 0 keeps only the low 16 bits of
// its length, and record type 0x0428 has version 0 whatever its byte says.
struct Escher_RecordHeader {
  uint8_t version;    // 0 to 15; 15 marks a container
  uint16_t instance;  // 0 to 4095
  uint32_t type;      // the 16-bit record type
  uint32_t length;    // the body's bytes after the header
};

// The kinds of record stream.
enum : int32_t {
  Escher_StreamKind_Memory = 0,
  Escher_StreamKind_Ole = 1,
  Escher_StreamKind_None = 2,
};

struct Escher_stream {
  int32_t kind;
  Memory_stream memory;  // kind memory
  Ole_stream *ole;       // kind compound file; its own position is the stream's
  // The container iterations running on this stream now.
  int32_t nesting;
};

// A memory stream over the buffer, at position 0.
void Escher_stream_from_memory(Escher_stream *stream, const void *buffer, uint32_t length);
// A stream over a compound-file stream from where it stands; a NULL handle gives a stream of kind none.
void Escher_stream_from_ole(Escher_stream *stream, Ole_stream *ole);
// A stream over nothing: every move and read of a byte or more gives escher_err::kBadStream.
void Escher_stream_none(Escher_stream *stream);

// The position and the size in bytes; 0 for kind none.
uint32_t Escher_stream_tell(const Escher_stream *stream);
uint32_t Escher_stream_size(const Escher_stream *stream);
// Moves n bytes forward.
long Escher_stream_skip(Escher_stream *stream, uint32_t n);
// origin 0 from the start, 1 from the position, 2 to the end, as the underlying stream takes them.
long Escher_stream_seek(Escher_stream *stream, int64_t offset, int origin);
// Reads exactly n bytes; n = 0 succeeds at once without looking at the stream.
long Escher_stream_read(Escher_stream *stream, void *destination, uint32_t n);

// Reads the next 8 bytes and decodes them; a read error is returned unchanged.
long Escher_readRecordHeader(Escher_stream *stream, Escher_RecordHeader *header);
// Decodes a header already in memory.
void Escher_translateRecordHeader(const uint8_t bytes[Escher_RecordHeaderBytes], Escher_RecordHeader *header);

// Write the 8 header bytes (u16 version | instance << 4, u16 type, u32 length, little-endian), and the header
// followed by `length` body bytes. The caller supplies the lengths. A NULL stream gives kBadStream; write
// errors are returned unchanged.
long Escher_writeRecordHeader(Ole_stream *stream, const Escher_RecordHeader *header);
long Escher_writeRecord(Ole_stream *stream, const Escher_RecordHeader *header, const void *body);

// The state of one container iteration, handed to its callback. Offsets are 64-bit so that no child length
// can wrap them.
struct Escher_Iterator;
// Called with the stream at the first byte of the child's body. The callback may read any part of the body,
// iterate a nested container on the same stream, or read nothing: the iterator brings the stream to the
// next child afterwards. An error ends the iteration and is returned, the stream moved to the container's
// end.
typedef long (*Escher_IteratorFn)(void *user, Escher_Iterator *iterator, const Escher_RecordHeader *header);

struct Escher_Iterator {
  Escher_stream *stream;
  uint64_t start;     // the stream position at which the container's first child begins
  uint64_t consumed;  // the bytes of children (headers and bodies) up to the end of the current one
  uint64_t length;    // the container's length
  int32_t stop;
  Escher_IteratorFn callback;
  void *user;
};

// Walks the children of a container whose header has just been read from the stream, offering a yield point
// before each child. The iteration ends when the children fill the length, when one runs past it, on
// Escher_iteratorStop or on an error. A failed header read, or a failed move to the next child, is returned
// with the stream where it stopped; every other way out leaves the stream at the container's end when it
// can get there. Iterations nested deeper than Escher_MaxIteratorNesting (vml/limits.h) on one stream are
// refused with kBadStream.
long Escher_iteratorStart(Escher_stream *stream, uint32_t containerLength, Escher_IteratorFn callback, void *user);
// Ends the iteration after the current child; NULL is ignored.
void Escher_iteratorStop(Escher_Iterator *iterator);
