// The disk file system that serves "file" URLs, and the file veneer over the system's file calls.
//
// A "file" URL's host picks the directory its path lies below: "localhost" or an empty host the variable
// "WENAX_DIRECTORY", "resource" "WENAX_DIRECTORY_RO", "home" "WENAX_FSROOT", "root" none. Below a
// directory the path cannot leave it, whether by "..", escaped dots or a symbolic link.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>

#include "fs/file.h"

struct WenaxContext;
struct Url;

constexpr size_t FileFss_BufferSize = 4096;

// The system handle of an open file or directory.
struct FileVeneer {
  int64_t fd;  // -1 for a directory
  DIR *dir;
  uint64_t position;
  char16_t *lastName;  // last enumerated entry
  void *mapAddress;
  uint64_t mapLength;
};

// The disk file system's record of a handle.
struct FileFss_Data {
  FileVeneer *veneerFile;
  uint8_t *buffer;
  uint64_t capacity;
  uint64_t filled;  // bytes of read data in the buffer; 0 while writing
  uint64_t cursor;  // reading: next unconsumed byte; writing: bytes waiting to be written
  uint64_t sizeValue;
  char16_t *mimeValue;
  int32_t readAhead;
  int32_t dirty;
  int64_t dateValue;
  uint8_t *wholeData;  // the file read whole, given back at close
  uint64_t wholeLength;
  uint64_t wholeCapacity;  // the mapped length of a large-page buffer, 0 for a heap block
};

// Whole-file reads of files from this length up to the map limit read them into a large-page buffer;
// shorter files are read into a heap block. A buffer this large from the heap is mostly fresh memory from
// the system, and where the page tables are a hypervisor's every fresh 4 KiB page costs some twenty
// microseconds to fault in: a file of 1 MiB read into fresh memory takes some 5 ms. A mapping of the file
// costs its first touches of every page again, and its unmapping a flush of every processor's page tables:
// some 1 to 2 ms for 1.4 MB. A fresh large-page buffer faults once per 2 MiB, and the buffer a closed file
// gave back is kept for the next whole-file read, so that reading into it costs the copy alone.
constexpr uint64_t FileFss_DefaultLargeReadThreshold = 256 * 1024;
extern uint64_t FileFss_largeReadThreshold;
// Files of this length and more are mapped as they are read, so that a reader of a few parts of a very
// large file does not read all of it. Mappings of shorter files (a handle mapped by other means) are
// populated when they are made.
constexpr uint64_t FileVeneer_PopulateLimit = 16 * 1024 * 1024;
// The large page of the whole-file buffers.
constexpr size_t FileVeneer_LargePage = size_t{2} << 20;

// URL to local path (UTF-16, new, owned by the caller).
long File_getLocalFilename(const Url *url, char16_t **path, WenaxContext *ctx);
// Joins the 8-bit prefix directly to the URL's decoded path; a non-empty prefix confines the result.
long File_makeFilename(const Url *url, const char *prefix, char16_t **path, WenaxContext *ctx);
// Opens the local file of a "file" URL with the veneer. Below a directory the path is resolved and checked,
// then opened by walking down from the directory itself, so that the file checked is the file opened.
long File_openLocal(const Url *url, uint32_t flags, FileVeneer **handle, WenaxContext *ctx);

// The operations of the disk file system.
long FileFss_open(File *file, const Url *url, uint32_t flags, uint32_t *outFlags, WenaxContext *ctx);
long FileFss_unifiedOpen(File *file, Fs_OpenData *openData);
long FileFss_close(File *file);
long FileFss_read(File *file, size_t n, const uint8_t **window, size_t *got);
long FileFss_readDone(File *file, size_t consumed);
long FileFss_readAll(File *file, const uint8_t **data, uint64_t *size);
long FileFss_readBuffer(File *file, void *buffer, size_t length, size_t *got);
long FileFss_write(File *file, size_t n, uint8_t **window, size_t *room);
long FileFss_writeDone(File *file, size_t written);
long FileFss_enumerateDirectory(File *file, const char16_t **name);
long FileFss_getLastEnumInfo(File *file, uint32_t key, void *value);
long FileFss_truncate(File *file, uint64_t length);
long FileFss_flush(File *file);
long FileFss_getPos(File *file, uint64_t *position);
long FileFss_setPos(File *file, uint64_t position);
long FileFss_getInfo(File *file, uint32_t key, void *value);
long FileFss_setInfo(File *file, uint32_t key, const void *value);
long FileFss_getInfoByUrl(const Url *url, uint32_t key, void *value, WenaxContext *ctx);
long FileFss_getMeta(File *file, uint32_t key, void *value);
long FileFss_getMetaByUrl(const Url *url, uint32_t key, void *value, WenaxContext *ctx);
long FileFss_getLastEnumMeta(File *file, uint32_t key, void *value);
long FileFss_delete(WenaxContext *ctx, const Url *url);
long FileFss_rename(WenaxContext *ctx, const Url *from, const Url *to);
long FileFss_copy(WenaxContext *ctx, const Url *from, const Url *to);
long FileFss_createPath(const Url *url, WenaxContext *ctx);
long FileFss_getMimeType(WenaxContext *ctx, const char *extension, char **mime);
long FileFss_getMimeTypeFromFile(File *file, char **mime);

// The veneer. Paths are UTF-16 and reach the system as UTF-8.
long FileVeneer_initialise(WenaxContext *ctx);
long FileVeneer_finalise(WenaxContext *ctx);
long FileVeneer_open(WenaxContext *ctx, FileVeneer **handle, const char16_t *path, uint32_t flags);
// Opens the UTF-8 path below relative to the UTF-8 directory, following no symbolic link on the way: each
// component of below must be a real directory, the last a real file or directory ("" is the directory
// itself); anything else gives 783.
long FileVeneer_openBelow(FileVeneer **handle, const char *directory, const char *below, uint32_t flags);
long FileVeneer_close(FileVeneer *handle);
// Reads up to *n bytes, fewer only at the end of the file; *n becomes the count read.
long FileVeneer_read(FileVeneer *handle, void *buffer, size_t *n);
long FileVeneer_write(FileVeneer *handle, const void *data, size_t n);
// The whole file mapped read-only, once per handle.
long FileVeneer_mmap(FileVeneer *handle, const uint8_t **address, uint64_t *length);
long FileVeneer_munmap(FileVeneer *handle);
// The whole file from its start into a new buffer, whatever the position; an empty file gives 787.
long FileVeneer_readWhole(FileVeneer *handle, uint8_t **data, uint64_t *length);
// The same into a large-page buffer of *capacity bytes (the kept one when it is large enough), given back
// with FileVeneer_releaseLarge.
long FileVeneer_readWholeLarge(FileVeneer *handle, uint8_t **data, uint64_t *length, uint64_t *capacity);
// Keeps the buffer for the next whole-file read, or unmaps it when a larger one is kept.
void FileVeneer_releaseLarge(uint8_t *data, uint64_t capacity);
long FileVeneer_enumerateDirectory(FileVeneer *handle, const char16_t **name, WenaxContext *ctx);
long FileVeneer_truncate(FileVeneer *handle, uint64_t length);
long FileVeneer_flush(FileVeneer *handle);
long FileVeneer_tell(FileVeneer *handle, uint64_t *position);
long FileVeneer_seek(FileVeneer *handle, uint64_t position);
long FileVeneer_size(FileVeneer *handle, uint64_t *size);
long FileVeneer_date(FileVeneer *handle, int64_t *seconds);
long FileVeneer_exists(WenaxContext *ctx, const char16_t *path, int *exists);
long FileVeneer_delete(WenaxContext *ctx, const char16_t *path);
long FileVeneer_rename(WenaxContext *ctx, const char16_t *from, const char16_t *to);
long FileVeneer_copy(WenaxContext *ctx, const char16_t *from, const char16_t *to);
// The same between two open handles, the target opened for writing; the target is emptied only once it is
// known not to be the source. 795 on any failure.
long FileVeneer_copyOpen(FileVeneer *source, FileVeneer *target);
// Makes every directory leading to the last component of the path.
long FileVeneer_createPath(WenaxContext *ctx, const char16_t *path);
// Makes a new empty file that only its owner may read and write, never opening one that is there already:
// *taken is 1, and nothing is made, when the name exists in any form, a symbolic link included.
long FileVeneer_createNew(WenaxContext *ctx, const char16_t *path, int *taken);
// Fills the buffer from the system's source of unpredictable bytes.
long FileVeneer_randomBytes(void *buffer, size_t n);

// Queries the system does not answer here: 771.
long FileVeneer_isDirectory(WenaxContext *ctx, const char16_t *path, int *isDirectory);
long FileVeneer_getAttribs(WenaxContext *ctx, const char16_t *path, uint32_t *attributes);
long FileVeneer_dateFromFile(WenaxContext *ctx, const char16_t *path, int64_t *seconds);
long FileVeneer_sizeFromFile(WenaxContext *ctx, const char16_t *path, uint64_t *size);
// Queries without an implementation on this platform: 769.
long FileVeneer_getLastEnumInfo(FileVeneer *handle, uint32_t key, void *value);
long FileVeneer_getMeta(FileVeneer *handle, uint32_t key, void *value);
long FileVeneer_getMetaByPath(WenaxContext *ctx, const char16_t *path, uint32_t key, void *value);
long FileVeneer_getLastEnumMetaData(FileVeneer *handle, uint32_t key, void *value);
long FileVeneer_getMimeType(WenaxContext *ctx, const char *extension, char **mime);
long FileVeneer_getMimeTypeFromFileHandle(FileVeneer *handle, char **mime);
// Volumes are not available: 899.
long FileSysVeneer_getVolumeInfoByPath(WenaxContext *ctx, const char16_t *path, void **info);
long FileSysVeneer_freeVolumeInfo(WenaxContext *ctx, void *info);
long FileSysVeneer_getVolumesList(WenaxContext *ctx, void **list);
long FileSysVeneer_registerVolumeChangedNotification(WenaxContext *ctx, void (*notify)(void *), void *userData);
long FileSysVeneer_deregisterVolumeChangedNotification(WenaxContext *ctx, void (*notify)(void *), void *userData);
