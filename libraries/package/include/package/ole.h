// Compound files: documents of fixed-size sectors that hold a small tree of storages and streams, read
// lazily through a sector layer with cached allocation tables, and written as version 3 files.
//
// A document is opened from a URL or an open File and closed with Ole_docFile_close, which frees its
// entries and streams. Entries are named by their index in the directory; streams are byte positions
// over one entry. A document and its streams belong to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct File;
struct Url;
struct WenaxContext;

struct Ole_docFile;
struct Ole_stream;

// Error codes of the compound-file module; 1 is out of memory and 8 a call the state or arguments do not
// allow, as elsewhere in the engine. File API errors pass through.
constexpr long Ole_Err_NoMemory = 1;
constexpr long Ole_Err_BadDirectoryChain = 0xE00;  // 3584: directory chain unusable, looping or too long
constexpr long Ole_Err_NoEntry = 0xE01;            // 3585: no entry with that index
constexpr long Ole_Err_NoChild = 0xE02;            // 3586: no such child (first, find, next)
constexpr long Ole_Err_NoMoreEntries = 0xE03;      // 3587: no entry after the given one
constexpr long Ole_Err_NameTooLong = 0xE04;        // 3588: a name longer than the directory holds
constexpr long Ole_Err_MiniShift = 0xE06;          // 3590: mini-sector shift larger than the sector shift
constexpr long Ole_Err_NotAtStart = 0xE07;         // 3591: the file is not at position 0 when opened
constexpr long Ole_Err_Signature = 0xE08;          // 3592: not a compound file
constexpr long Ole_Err_Version = 0xE09;            // 3593: unsupported version
constexpr long Ole_Err_BlockShort = 0xE0A;         // 3594: short read of a block at a position
constexpr long Ole_Err_HeaderShort = 0xE0B;        // 3595: header shorter than 512 bytes
constexpr long Ole_Err_EmptyFile = 0xE0C;          // 3596
constexpr long Ole_Err_BadShift = 0xE0D;           // 3597: sector or mini-sector shift not usable
constexpr long Ole_Err_ByteOrder = 0xE0E;          // 3598: bad byte-order mark
constexpr long Ole_Err_NoTableYet = 0xE0F;         // 3599: forward-only file whose sector table is not built
constexpr long Ole_Err_EndOfStream = 0xE10;        // 3600
constexpr long Ole_Err_StreamNotOpen = 0xE11;      // 3601: closing a stream that is not open
constexpr long Ole_Err_SeekBeyondEnd = 0xE12;      // 3602
constexpr long Ole_Err_ChainEnded = 0xE13;         // 3603: stream chain ends before the stream does
constexpr long Ole_Err_ReadShort = 0xE14;          // 3604: typed or string read came short
constexpr long Ole_Err_StringTooLong = 0xE15;      // 3605: string longer than the caller's buffer
constexpr long Ole_Err_FileShort = 0xE16;          // 3606: short read from the file
constexpr long Ole_Err_Access = 0xE17;             // 3607: the file cannot be opened with the access needed
constexpr long Ole_Err_HeaderPosition = 0xE19;     // 3609: file position after the header is not 512
constexpr long Ole_Err_MiniChainShort = 0xE1A;     // 3610: mini-stream chain too short
constexpr long Ole_Err_Backwards = 0xE1B;          // 3611: forward-only file asked for an earlier sector
constexpr long Ole_Err_BadSector = 0xE1C;          // 3612: unusable sector number, or a chain that loops
constexpr long Ole_Err_NoMiniFat = 0xE1D;          // 3613: mini sector wanted but there is no mini FAT
constexpr long Ole_Err_SectorUnknown = 0xE1E;      // 3614: outside the tables or with a link not known
constexpr long Ole_Err_SectorCut = 0xE1F;          // 3615: sector cut short by the end of the file
constexpr long Ole_Err_SectorConsumed = 0xE20;     // 3616: table sector copied or mini-stream sector split
constexpr long Ole_Err_ReleaseMismatch = 0xE21;    // 3617: released data is not the cached data
constexpr long Ole_Err_NoDifat = 0xE22;            // 3618: more than 109 FAT sectors but no DIFAT sectors
constexpr long Ole_Err_DifatLength = 0xE23;        // 3619: DIFAT chain length differs from the header
constexpr long Ole_Err_StreamTooLarge = 0xE24;     // 3620: a stream of 4 GiB or more, which cannot be read

// Special sector numbers.
constexpr uint32_t Ole_Sector_Difat = 0xFFFFFFFC;  // a DIFAT sector
constexpr uint32_t Ole_Sector_Fat = 0xFFFFFFFD;    // an allocation-table sector; in the tables, not known yet
constexpr uint32_t Ole_Sector_End = 0xFFFFFFFE;    // end of a chain, or no sector
constexpr uint32_t Ole_Sector_Free = 0xFFFFFFFF;   // free, or no entry

// Entry types.
constexpr int32_t Ole_Type_Storage = 1;
constexpr int32_t Ole_Type_Stream = 2;
constexpr int32_t Ole_Type_Root = 5;

// The most UTF-16 units a name may have: the directory holds 32 with the terminator.
constexpr size_t Ole_NameMaxUnits = 31;

// Module start-up and shut-down.
long Ole_initialise(void);
void Ole_finalise(void);

// Documents. On failure *doc is NULL and nothing is left behind.
long Ole_docFile_open(const Url *url, Ole_docFile **doc, WenaxContext *ctx);
// The file must be at position 0 and stays the caller's.
long Ole_docFile_openByFileHandle(File *file, Ole_docFile **doc);
// The compound file of a read handle, read once for all the handle's readers (the format tests and the
// import of one load): the first open reads the header and directory as Ole_docFile_openByFileHandle does
// and keeps the document with the handle; a later open of the same handle, at position 0 as ever, takes
// that document again. A forward-only handle shares nothing, since its reading follows the file's position.
// Ole_docFile_close of a shared document closes its streams once no opener holds it and keeps the
// directory for the next; closing the handle frees it, or the last opener's close after that.
long Ole_docFile_openShared(File *file, Ole_docFile **doc);
// Frees the entries and open streams, hands back a pending write window, closes an owned file.
long Ole_docFile_close(Ole_docFile **doc);

// Entries, by index. The root (0) is recorded as its own parent, so Ole_entry_first on storage 0 gives the
// root first and then the root's children; callers tell them apart by type.
long Ole_entry_first(Ole_docFile *doc, int32_t storage, int32_t *entry);
long Ole_entry_next(Ole_docFile *doc, int32_t storage, int32_t *entry);
// Names compare without regard to case below U+0180.
long Ole_entry_find(Ole_docFile *doc, int32_t storage, int32_t *entry, const char16_t *name);
long Ole_entry_exists(Ole_docFile *doc, int32_t entry);
long Ole_entry_readType(Ole_docFile *doc, int32_t entry, int32_t *type);
// The name stays the document's.
long Ole_entry_readName(Ole_docFile *doc, int32_t entry, const char16_t **name);
// 3620 for a stream of 4 GiB or more (only version 4 files hold one), which Ole_stream_open refuses too.
long Ole_entry_readSize(Ole_docFile *doc, int32_t entry, uint32_t *size);
// 16 bytes; nothing happens for a NULL buffer.
long Ole_entry_readClassId(Ole_docFile *doc, int32_t entry, uint8_t *classId);
long Ole_entry_writeClassId(Ole_docFile *doc, int32_t entry, const uint8_t *classId);

// Streams, opened at position 0. A stream must not outlive its document.
long Ole_stream_open(Ole_docFile *doc, Ole_stream **stream, int32_t entry);
long Ole_stream_openByName(Ole_docFile *doc, Ole_stream **stream, int32_t storage, const char16_t *name);
// NULL is accepted; the pointer is nulled.
long Ole_stream_close(Ole_stream **stream);
long Ole_stream_closeAll(Ole_docFile *doc);
uint32_t Ole_stream_tell(const Ole_stream *stream);
uint32_t Ole_stream_size(const Ole_stream *stream);
// whence 0 from the start, 1 from the position, 2 to the end (the offset is ignored); a position outside
// the stream gives 3602 and leaves the position; another whence gives 8.
long Ole_stream_seek(Ole_stream *stream, int64_t offset, int whence);
long Ole_stream_rewind(Ole_stream *stream);
// 3600 at the end, else 0.
long Ole_stream_eof(const Ole_stream *stream);
// Reads what the stream still holds of length bytes; 3600 when the request went past the end, the bytes
// that were there being delivered all the same.
long Ole_stream_readBlock(Ole_stream *stream, uint32_t length, uint32_t *bytesRead, void *buffer);
// The next length bytes where they lie in the file's image, when the stream holds them all there in one
// piece: *data points at them (valid while the compound file is open) and the position moves past them.
// Otherwise *data is null and nothing moves, so that the caller reads them with Ole_stream_readBlock,
// which gives the same bytes or the error. Always 0.
long Ole_stream_view(Ole_stream *stream, uint32_t length, const uint8_t **data);
long Ole_stream_readBlockFrom(Ole_stream *stream, uint32_t position, uint32_t length, uint32_t *bytesRead,
                              void *buffer);
// Little-endian values; 3600 when the stream ends first.
long Ole_stream_readUInt8(Ole_stream *stream, uint8_t *value);
long Ole_stream_readInt8(Ole_stream *stream, int8_t *value);
long Ole_stream_readUInt16(Ole_stream *stream, uint16_t *value);
long Ole_stream_readInt16(Ole_stream *stream, int16_t *value);
long Ole_stream_readUInt32(Ole_stream *stream, uint32_t *value);
long Ole_stream_readInt32(Ole_stream *stream, int32_t *value);
long Ole_stream_readGeneric(Ole_stream *stream, void *buffer, uint32_t length);
// Up to and including a zero byte (or unit); count excludes it. 3605 with count = max when max come first.
long Ole_stream_readStrNUInt8(Ole_stream *stream, char *buffer, uint32_t max, uint32_t *count);
long Ole_stream_readStrNUnicode(Ole_stream *stream, char16_t *buffer, uint32_t max, uint32_t *count);

// Writing: version 3, little-endian, 512-byte sectors, 64-byte mini sectors, a cutoff of 4,096 bytes.
// Create, add entries and write streams in any order, sync once, close.
long Ole_docFile_create(const Url *url, Ole_docFile **doc, WenaxContext *ctx);
long Ole_docFile_createFromFileHandle(File *file, Ole_docFile **doc);
// Names of more than 31 units give 3588; the parent must be the root or a storage. Sibling names must
// differ under the directory's name order (case-blind below U+0180).
long Ole_entry_createDirectory(Ole_docFile *doc, int32_t parent, const char16_t *name, const uint8_t *classId,
                               int32_t *entry);
long Ole_entry_createFile(Ole_docFile *doc, int32_t parent, const char16_t *name, int32_t *entry);
long Ole_stream_createByName(Ole_docFile *doc, Ole_stream **stream, int32_t parent, const char16_t *name);
long Ole_stream_writeGeneric(Ole_stream *stream, const void *data, uint32_t length);
// As Ole_stream_seek, but a position beyond the end is reached by writing zero bytes up to it.
long Ole_stream_seekX(Ole_stream *stream, int64_t offset, int whence);
// Lays out and writes the mini stream, the directory, the tables and the header. 0 at once for NULL or a
// document that is not being written. A document is laid out once: a later sync writes nothing and gives
// the first one's answer, and entries or stream data added after it are refused with 8.
long Ole_docFile_sync(Ole_docFile *doc);

// Stores a value little-endian, or big-endian when the flag is set.
void Ole_io_writeChar(uint8_t *buffer, uint8_t value, int bigEndian);
void Ole_io_writeWord(uint8_t *buffer, uint16_t value, int bigEndian);
void Ole_io_writeLong(uint8_t *buffer, uint32_t value, int bigEndian);
