// The pack file system: "pack" URLs name a member of a ZIP package by the package's own URL (carried in
// the authority) and the member's path. Members are read through the ZIP layer with a window of their
// bytes lent to the File API, seeks inside compressed members rewind and skip, and directories of the
// archive can be listed. The "Zip" slot only carries the ZIP layer's set-up and is never routed to.
#pragma once

#include <cstddef>
#include <cstdint>

struct WenaxContext;
struct File;
struct Url;

// What File_getLastEnumInfo fills for a directory handle of this file system.
struct ZipFss_EnumInfo {
  uint64_t size;
  int64_t modTime;
  uint32_t flags;
};
constexpr uint32_t ZipFss_EnumInfo_Directory = 4;

// Registration functions of the switch: the Zip slot (6) alone, and Zip then Pack (4).
long Fs_Systems_registerZipFss(WenaxContext *ctx, int on);
long Fs_Systems_registerPackFss(WenaxContext *ctx, int on);

long ZipFss_initialise(WenaxContext *ctx);
long ZipFss_finalise(WenaxContext *ctx);

long PackFss_open(File *file, const Url *url, uint32_t flags, uint32_t *outFlags, WenaxContext *ctx);
// Opens a member, or with File_Flag_Directory a directory ("" or "/" for the whole archive), of the archive
// at the container URL.
long ZipFss_open(File *file, const Url *containerUrl, const char16_t *memberName, uint32_t flags, uint32_t *outFlags,
                 WenaxContext *ctx);
long ZipFss_close(File *file);
long ZipFss_read(File *file, size_t n, const uint8_t **window, size_t *got);
long ZipFss_readDone(File *file, size_t consumed);
long ZipFss_enumerateDirectory(File *file, const char16_t **name);
long ZipFss_getLastEnumInfo(File *file, uint32_t key, void *value);
long ZipFss_getPos(File *file, uint64_t *position);
long ZipFss_setPos(File *file, uint64_t position);
long ZipFss_getInfo(File *file, uint32_t key, void *value);
// The order of the sub-directory names already reported: UTF-16 comparison, reversed.
int zipfss_compareEntries(const void *a, const void *b);

// Window buffers of the member handles.
long FsBuffer_claim(size_t n, uint8_t **buffer, size_t *capacity);
void FsBuffer_release(uint8_t *buffer);
long FsBuffer_grow(uint8_t **buffer, size_t oldLength, size_t newLength);
