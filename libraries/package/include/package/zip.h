// ZIP archives over an engine File: reading member by member (stored and deflated), writing deflated
// members and copying members of one archive into another without recompressing them.
//
// One disk, 16-bit entry counts and 32-bit sizes and offsets; encrypted members are listed and refused.
// Three layers, each a thin handle on the next: Zip_File (what callers hold, with a directory iterator),
// Zip_Zipped_File (one member being read or written) and Zip_Archive (the archive state).
//
// Reading: Zip_File_open, then member opens, reads, rewinds and closes and directory iterations in any
// order, then Zip_File_close. Writing: Zip_File_create, then for each member either Zip_Zipped_File_create,
// Zip_Zipped_File_write as often as needed and Zip_Zipped_File_close, or one Zip_Zipped_File_copyRaw; then
// Zip_File_close, which writes the central directory. The File belongs to the caller and must outlive the
// archive.
#pragma once

#include <cstddef>
#include <cstdint>

struct WenaxContext;
struct File;
struct Zip_Archive;
struct Zip_File;
struct Zip_Zipped_File;

// Error codes of the ZIP layer; errors of the File API and of the compression layer pass through as they
// come.
constexpr long Zip_Err_NoMemory = 1;
constexpr long Zip_Err_BadArgument = 16;
// Malformed or truncated archive: shorter than 98 bytes, no entries, an inconsistent end record, a comment
// past the end of the file, a wrong signature, a short read, a central directory running past the end
// record, an index out of range, member data outside its own span or ending before its deflate stream.
constexpr long Zip_Err_Malformed = 0x4500;
// A member's bytes do not match the CRC-32 or the uncompressed size its central record gives.
constexpr long Zip_Err_BadData = 0x4501;
constexpr long Zip_Err_NoEndRecord = 0x4502;  // no end record in the last 65,535 bytes
constexpr long Zip_Err_NoEntry = 0x4503;      // no entry of that name
// A deflated member larger than the configured limit on inflated bytes, or an archive being written that
// would outgrow 32-bit sizes and offsets or 65,535 entries.
constexpr long Zip_Err_TooLarge = 0x4504;
constexpr long Zip_Err_Encrypted = 0x4505;  // the entry is encrypted
// Wrong direction: writing to an archive open for reading, copying from an archive being written, a second
// member opened for writing, writing with no member open.
constexpr long Zip_Err_WrongDirection = 0x4507;

// The most bytes one deflated member may inflate to, read from the properties store when an archive is
// opened for reading. A member whose central record declares more is refused with Zip_Err_TooLarge, and
// a member that inflates past what it declares is refused with Zip_Err_BadData, so a small hostile archive
// cannot make its reader produce unbounded output.
inline constexpr const char *Zip_MaxInflatedBytesKey = "ZipMaxInflatedBytes";
constexpr uint32_t Zip_DefaultMaxInflatedBytes = uint32_t{1} << 30;

// One directory entry as handed to the callers.
struct Zip_Entry {
  char16_t *name;     // owned by the record that holds the entry; replaced when the record is refilled
  int32_t index;      // in the central directory
  uint32_t size;      // uncompressed
  int64_t modTime;    // the MS-DOS date and time as local time, in seconds since 1970
  int32_t deflated;   // method 8
  int32_t encrypted;  // general-purpose flag bit 0
  // Taken from the central record to check what a member delivers.
  uint32_t crc32;
  uint32_t compressedSize;
  uint16_t method;
};

// Start-up and shut-down hooks of the module; it keeps no state.
long Zip_initialise(void);
void Zip_finalise(void);

// ---------------------------------------------------------------------------------------------
// Archive handle.
// ---------------------------------------------------------------------------------------------

// Opens an archive for reading; the handle is set only on success.
long Zip_File_open(WenaxContext *ctx, File *file, Zip_File **zipFile);
// A handle for writing a new archive at the file's current position; 16 for a null argument.
long Zip_File_create(WenaxContext *ctx, File *file, Zip_File **zipFile);
// Closes the archive (a written one gets its central directory and end record) and frees the handle;
// returns the result of writing them. A null handle gives 0.
long Zip_File_close(Zip_File *zipFile);
// The next entry in directory order, held in the handle until the next call; null after the last.
long Zip_File_readDir(Zip_File *zipFile, const Zip_Entry **entry);
void Zip_File_rewindDir(Zip_File *zipFile);
const char16_t *Zip_File_getEntryName(const Zip_Entry *entry);
uint32_t Zip_File_getEntrySize(const Zip_Entry *entry);
int64_t Zip_File_getEntryModTime(const Zip_Entry *entry);
int Zip_File_isEntryEncrypted(const Zip_Entry *entry);
Zip_Archive *Zip_File_getArchive(Zip_File *zipFile);

// ---------------------------------------------------------------------------------------------
// Members.
// ---------------------------------------------------------------------------------------------

// Opens a member for reading at its first byte: 17667 when no entry has that name, 17669 when it is
// encrypted, 0x4504 when it would inflate past the limit.
long Zip_Zipped_File_open(Zip_File *zipFile, const char16_t *name, Zip_Zipped_File **member);
// Up to size bytes of uncompressed data; *bytesRead 0 at the end. The read that reaches the member's end
// checks its CRC-32 and size and returns 0x4501 when they differ from the central record.
long Zip_Zipped_File_read(Zip_Zipped_File *member, void *buffer, size_t size, size_t *bytesRead);
long Zip_Zipped_File_rewind(Zip_Zipped_File *member);
uint32_t Zip_Zipped_File_getSize(const Zip_Zipped_File *member);
int64_t Zip_Zipped_File_getEntryModTime(const Zip_Zipped_File *member);
const Zip_Entry *Zip_Zipped_File_getEntry(const Zip_Zipped_File *member);
// Starts a new deflated member in an archive being written: 16 for a null argument, 17671 when the archive
// is not being written or a member is already open.
long Zip_Zipped_File_create(Zip_File *zipFile, const char16_t *name, Zip_Zipped_File **member);
// Appends uncompressed data to the member being written; 16 for a null member or data.
long Zip_Zipped_File_write(Zip_Zipped_File *member, const void *data, size_t length);
// Copies the named member of an archive open for reading into one being written, byte for byte.
long Zip_Zipped_File_copyRaw(Zip_File *source, Zip_File *destination, const char16_t *name);
// Ends a member: a member being read loses its inflate stream, one being written is finished (its local
// header rewritten); the record is freed either way. Returns the result of finishing; null gives 0.
long Zip_Zipped_File_close(Zip_Zipped_File *member);

// ---------------------------------------------------------------------------------------------
// Archive layer, used by the two above.
// ---------------------------------------------------------------------------------------------

long Zip_Archive_open(WenaxContext *ctx, File *file, Zip_Archive **archive);
long Zip_Archive_create(WenaxContext *ctx, File *file, Zip_Archive **archive);
// Writes the central directory of an archive being written, then frees the archive; null gives 0.
long Zip_Archive_close(Zip_Archive *archive);
uint16_t Zip_Archive_getEntryCount(const Zip_Archive *archive);
// Fills the entry of the given index (0x4500 when it is not below the count). entry->name is replaced by a
// new string; the holder frees it with Pal_Mem_free.
long Zip_Archive_getEntry(Zip_Archive *archive, Zip_Entry *entry, uint32_t index);
// Fills the entry of that name (exact and case-sensitive; the last of several of one name wins); 17667
// when there is none. entry->name as for Zip_Archive_getEntry.
long Zip_Archive_getEntryByName(Zip_Archive *archive, const char16_t *name, Zip_Entry *entry);
// The file position of the entry's first data byte and, in *spanEnd when it is not null, the first byte
// past the room the member may use (the next local header or the central directory). 17669 for an
// encrypted entry once the position is known.
long Zip_Archive_getDataOffset(Zip_Archive *archive, const Zip_Entry *entry, uint32_t *offset, uint32_t *spanEnd);
// Reads at an absolute file position, never past the end of the file.
long Zip_Archive_read(Zip_Archive *archive, void *buffer, uint32_t position, size_t length, size_t *bytesRead);
// Appends uncompressed data to the member being written.
long Zip_Archive_write(Zip_Archive *archive, const void *data, size_t length);
// Starts a new deflated member named name (UTF-16) in an archive being written.
long Zip_Archive_addEntry(Zip_Archive *archive, const char16_t *name);
// Finishes the member being written; 0 when none is open.
long Zip_Archive_closeAddedEntry(Zip_Archive *archive);
long Zip_Archive_copyEntryByName(Zip_Archive *source, Zip_Archive *destination, const char16_t *name);
WenaxContext *Zip_Archive_getContext(const Zip_Archive *archive);

// Writes all of data through the File API's write windows.
long Zip_write(File *file, const void *data, size_t length);
