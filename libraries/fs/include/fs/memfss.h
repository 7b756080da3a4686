// The memory file system ("ram" URLs and bare blocks), the about file system ("about:blank") and the
// names that engine code gives its memory blocks.
//
// Both file systems are read-only and lend windows straight out of the block. A "ram" URL never
// carries an address: it carries a token that engine code received when it named a block with
// FileFss_registerMemoryFile, so a URL found in a document or a property reaches only blocks that the
// engine chose to expose, and only within their registered length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fs/file.h"
#include "pal/thread.h"

struct WenaxContext;
struct Url;

// A block shared by every handle opened on it, duplicates included.
struct MemFss_Block {
  const uint8_t *data;
  uint64_t length;
  uint64_t sizeAnswer;  // the length's low 32 bits, handed out for the size key
  char16_t *mimeType;   // owned, may be NULL
  char16_t *charset;    // owned, may be NULL
  int32_t ownsData;     // free data with the block
  Pal_Mutex mutex;
  int32_t refCount;  // changed only under mutex
};

// What a handle of the memory file system holds.
struct MemFss_Handle {
  MemFss_Block *block;
  const uint8_t *current;
};

// Open flags a memory block accepts: reading, random access and read-ahead hints, and the bits the
// callers of the extended open pass through.
constexpr uint32_t MemFss_AllowedFlags = 0x1 | 0x10 | 0x20 | 0x7C00 | 0x2000000 | 0x4000000;
// Added to every memory handle's flags: random access is wanted and cheap.
constexpr uint32_t MemFss_AddedFlags = 0x40000010;

// The longest text of a memory-block name, terminator excluded.
constexpr size_t MemFss_MaxNameLength = 63;

// Opens data (length bytes) on handle; with takeOwnership the block frees data when its last handle
// closes, and at once when this fails.
long MemFss_open(WenaxContext *ctx, File *handle, const void *data, uint64_t length, int takeOwnership, uint32_t flags,
                 uint32_t *outFlags);
// The open operation: a private "ram" URL naming a registered block.
long MemFss_openUrl(File *handle, const Url *url, uint32_t flags, uint32_t *outFlags, WenaxContext *ctx);
long MemFss_close(File *handle);
long MemFss_read(File *handle, size_t n, const uint8_t **window, size_t *got);
long MemFss_readDone(File *handle, size_t consumed);
long MemFss_getPos(File *handle, uint64_t *position);
long MemFss_setPos(File *handle, uint64_t position);
long MemFss_getInfo(File *handle, uint32_t key, void *value);
long MemFss_setInfo(File *handle, uint32_t key, const void *value);
long MemFss_duplicateHandle(File *handle, File *copy);
// Make and free the context's table of named blocks.
long MemFss_initialise(WenaxContext *ctx);
long MemFss_finalise(WenaxContext *ctx);

// Names length bytes at address, for engine code only: the new private URL "RAM:tttttttt/llllllll/.ext"
// holds a token of the context's table and the length, never the address. Blocks of 4 GiB or more
// cannot be named (16). The caller keeps the block alive until it unregisters the name and every handle
// opened through it is closed.
long FileFss_registerMemoryFile(WenaxContext *ctx, const void *address, uint64_t length, const char *extension,
                                Url **url);
// Withdraws a name made by FileFss_registerMemoryFile; handles already open stay valid. 783 when the URL
// names no registered block.
long FileFss_unregisterMemoryFile(WenaxContext *ctx, const Url *url);
// A UTF-16 name of the form "RAM:tttttttt/llllllll/.ext" that names a registered block, no longer than
// the block, gives that block's URL. Any other name gives 892, and the caller then takes it as a file
// name.
long Fs_allowRamFile(WenaxContext *ctx, const char16_t *name, Url **url);

// The about file system: "about:blank" is a 26-byte empty HTML page. Its other operations are the
// memory file system's.
long AboutFss_open(File *handle, const Url *url, uint32_t flags, uint32_t *outFlags, WenaxContext *ctx);
inline long AboutFss_close(File *handle) { return MemFss_close(handle); }
inline long AboutFss_read(File *handle, size_t n, const uint8_t **window, size_t *got) {
  return MemFss_read(handle, n, window, got);
}
inline long AboutFss_readDone(File *handle, size_t consumed) { return MemFss_readDone(handle, consumed); }
inline long AboutFss_getPos(File *handle, uint64_t *position) { return MemFss_getPos(handle, position); }
inline long AboutFss_setPos(File *handle, uint64_t position) { return MemFss_setPos(handle, position); }
inline long AboutFss_getInfo(File *handle, uint32_t key, void *value) { return MemFss_getInfo(handle, key, value); }
