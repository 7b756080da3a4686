// The ROM file system: the files compiled into the library (fonts and the font map, CMaps, images),
// served read-only under "rom" URLs such as "rom:/libraries/font/library/map".
//
// The table is generated at build time from the directory trees libraries/font/library and
// libraries/image/resource and the CSS module's sheets in libraries/css/resource (cmake/QzRom.cmake); every
// file found there is packed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fs/file.h"

struct WenaxContext;
struct Url;

// One packed file. The table ends with an entry whose path is empty.
struct RomFss2_FileEntry {
  char path[64];  // NUL-terminated, without a leading "/"
  uint64_t size;
  const uint8_t *data;
};
static_assert(sizeof(RomFss2_FileEntry) == 80 && offsetof(RomFss2_FileEntry, size) == 64 &&
                  offsetof(RomFss2_FileEntry, data) == 72,
              "the generated table writes this layout");

extern "C" const RomFss2_FileEntry RomFss2_rootFileEntry[];

// What a ROM handle holds; a directory handle also keeps its path and the last name it handed out.
struct RomFss2_Handle {
  const RomFss2_FileEntry *entry;  // the file, or a directory's first entry
  uint64_t position;
  uint64_t size;
  char *directory;                // UTF-8, directory handles only
  char16_t *lastName;             // kept until the next enumeration call
  const RomFss2_FileEntry *next;  // where the enumeration goes on; NULL once it has ended
};

long RomFss2_initialise(WenaxContext *ctx);
long RomFss2_finalise(WenaxContext *ctx);
long RomFss2_open(File *handle, const Url *url, uint32_t flags, uint32_t *outFlags, WenaxContext *ctx);
long RomFss2_close(File *handle);
long RomFss2_read(File *handle, size_t n, const uint8_t **window, size_t *got);
long RomFss2_readDone(File *handle, size_t consumed);
long RomFss2_getPos(File *handle, uint64_t *position);
long RomFss2_setPos(File *handle, uint64_t position);
long RomFss2_getInfo(File *handle, uint32_t key, void *value);
long RomFss2_getInfoByUrl(const Url *url, uint32_t key, void *value, WenaxContext *ctx);
// Names every file below the directory, deeper levels included, relative to it; NULL after the last.
long RomFss2_enumerateDirectory(File *handle, const char16_t **name);
