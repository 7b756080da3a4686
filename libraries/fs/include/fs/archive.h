// Small private archive files of typed little-endian records: opening and closing the archive named by a
// path, and writing and reading one record at a time. Writer and reader agree on the sequence of records;
// the file has no framing of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pal/archivedata.h"

struct File;
struct WenaxContext;

// The file layer lends at most this many bytes per read, so no record payload may be larger: UTF-16
// strings of up to half as many code units, UTF-8 strings and binary data of up to this many bytes.
constexpr uint32_t FileUtils_MaxPayload = 4096;
constexpr uint32_t FileUtils_MaxUnicodeUnits = FileUtils_MaxPayload / 2;

// Errors besides the file layer's own: 1 out of memory or no write buffer, 8 a missing argument or a
// record too long to be read back.
constexpr long FileUtils_Err_NoMemory = 1;
constexpr long FileUtils_Err_Argument = 8;

// 1 when out, path or ctx is NULL or memory runs out; else a record with a copy of the path and no file.
long FileUtils_createArchiveData(FileUtils_ArchiveData **out, const char16_t *path, int32_t read, int32_t sizeLimit,
                                 WenaxContext *ctx);
// The same for a UTF-8 path, with no size limit.
long FileUtils_createArchiveDataChar(FileUtils_ArchiveData **out, const char *path8, int32_t read, WenaxContext *ctx);
// Frees the path and the record (the file must have been closed) and clears the pointer; a new file that was
// never finished is deleted.
void FileUtils_destroyArchiveData(FileUtils_ArchiveData **data);
// Opens the path as a private file URL for reading when the read flag is set. For writing it opens a new
// temporary file beside the path instead, so that the old file stays whole until the new one is complete.
long FileUtils_archiveDateOpenLocation(FileUtils_ArchiveData *data);
// Closes the file; nothing for a closed one.
long FileUtils_archiveDataCloseLocation(FileUtils_ArchiveData *data);
// Ends the use of the archive: closes the file when it is still open, and for writing renames the new file
// over the path when result is 0 and the file closed cleanly, else deletes it and leaves the old file as it
// was. The close's or the rename's error is returned.
long FileUtils_archiveDataFinish(FileUtils_ArchiveData *data, long result);

// Writers add the record's size to *counter (when given) on success.
long FileUtils_writeUint32(File *file, uint32_t value, int32_t *counter);
long FileUtils_writeUint8(File *file, uint8_t value, int32_t *counter);
// 8, writing nothing, for a string of more than FileUtils_MaxUnicodeUnits units.
long FileUtils_writeUnicodeString(File *file, const char16_t *s, int32_t *counter);
// 8, writing nothing, for a string of more than FileUtils_MaxPayload bytes.
long FileUtils_writeUtf8String(File *file, const char *s, int32_t *counter);
// 8, writing nothing, for more than FileUtils_MaxPayload bytes.
long FileUtils_writeBinaryData(File *file, uint32_t length, const void *bytes, int32_t *counter);

// Readers clear *endOfData first; when the file ends inside the record they consume what is left, set it to
// 1, leave the value unset (NULL for strings and data) and return 0. A stored count above what a record may
// hold is refused with the file layer's window error.
long FileUtils_readUint32(File *file, uint32_t *value, int32_t *endOfData);
long FileUtils_readUint8(File *file, uint8_t *value, int32_t *endOfData);
// An empty string for count 0.
long FileUtils_readUnicodeString(File *file, char16_t **s, int32_t *endOfData);
// NULL for count 0.
long FileUtils_readUtf8String(File *file, char **s, int32_t *endOfData);
// NULL and 0 for count 0.
long FileUtils_readBinaryData(File *file, uint32_t *length, uint8_t **bytes, int32_t *endOfData);
