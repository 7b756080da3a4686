// State of a small private archive file being written or read: the file utilities open it and move its
// records, and the list serialiser reads its read flag and raises its end-of-data flag.
#pragma once

#include <cstdint>

struct File;
struct Url;
struct WenaxContext;

struct FileUtils_ArchiveData {
  char16_t *path;  // owned copy of the archive's file name
  int32_t read;    // non-zero: the archive is read; 0: it is written
  WenaxContext *context;
  int32_t endOfData;     // 1 once a reader found fewer bytes than its record needs
  int32_t bytesWritten;  // total size of the records written so far
  int32_t sizeLimit;     // 0 for none
  File *file;            // NULL while closed
  Url *pending;          // writing: the new file beside the path that takes its place once complete
  long closeError;       // writing: the first failure to close the new file, which then never takes its place
};
