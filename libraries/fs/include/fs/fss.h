// The file-system switch: the table of operations of one file system, the 20 slots of a context's switch,
// and the registration of file systems in sets by registrants.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fs/file.h"
#include "pal/thread.h"

struct WenaxContext;
struct Url;
struct Url_ArchiveInfo;
struct MemFss_Names;

// One file system's operations; a NULL entry means the operation is not supported (769).
struct Fss {
  const char *name;  // NULL while the slot is not registered
  uint32_t remote;
  int32_t refCount;
  long (*initialise)(WenaxContext *ctx);
  long (*finalise)(WenaxContext *ctx);
  long (*createPath)(const Url *url, WenaxContext *ctx);
  long (*open)(File *file, const Url *url, uint32_t flags, uint32_t *outFlags, WenaxContext *ctx);
  long (*unifiedOpen)(File *file, Fs_OpenData *openData);
  long (*close)(File *file);
  long (*read)(File *file, size_t n, const uint8_t **window, size_t *got);
  long (*readDone)(File *file, size_t consumed);
  long (*readAll)(File *file, const uint8_t **data, uint64_t *size);
  long (*write)(File *file, size_t n, uint8_t **window, size_t *room);
  long (*writeDone)(File *file, size_t written);
  long (*enumerateDirectory)(File *file, const char16_t **name);
  long (*getLastEnumInfo)(File *file, uint32_t key, void *value);
  long (*truncate)(File *file, uint64_t length);
  long (*flush)(File *file);
  long (*getPos)(File *file, uint64_t *position);
  long (*setPos)(File *file, uint64_t position);
  long (*getInfo)(File *file, uint32_t key, void *value);
  long (*setInfo)(File *file, uint32_t key, const void *value);
  long (*deleteUrl)(WenaxContext *ctx, const Url *url);
  long (*rename)(WenaxContext *ctx, const Url *from, const Url *to);
  long (*duplicateHandle)(File *file, File *copy);
  long (*getHeader)(File *file, const char *name, char **value);
  long (*getAllHeaders)(File *file, char **headers);
  long (*overrideResponseHeader)(File *file, const char *name, const char *value);
  long (*openConditional)(File *file, const Url *url, uint32_t flags, uint32_t *outFlags, WenaxContext *ctx,
                          int64_t condition, const void *condition2, int *changed);
  long (*getInfoByUrl)(const Url *url, uint32_t key, void *value, WenaxContext *ctx);
  long (*getOriginalUrl)(Url_ArchiveInfo *archive, Url **url);
  long (*releaseFileLock)(Url_ArchiveInfo *archive);
  long (*copy)(WenaxContext *ctx, const Url *from, const Url *to);
  long (*nonBlockSetCallback)(File *file, File_EventCallback callback, void *userData, uint32_t events);
  long (*nonBlockAvailable)(File *file, uint32_t *count);
  long (*nonBlockStatus)(File *file);
  long (*getMeta)(File *file, uint32_t key, void *value);
  long (*getMetaByUrl)(const Url *url, uint32_t key, void *value, WenaxContext *ctx);
  long (*getLastEnumMeta)(File *file, uint32_t key, void *value);
  // Asked of the disk file system only: a MIME type (UTF-8, new) for an extension or for a file's content.
  long (*getMimeType)(WenaxContext *ctx, const char *extension, char **mime);
  long (*getMimeTypeFromFile)(File *file, char **mime);
  long (*getHttpUrl)(WenaxContext *ctx, const Url *url, uint32_t flags, Url **httpUrl);
  // Optional: reads straight into the caller's buffer, past the window protocol (see File_readBuffer).
  long (*readBuffer)(File *file, void *buffer, size_t length, size_t *got);
};

// Switch slots.
constexpr int Fs_Slot_About = 0;
constexpr int Fs_Slot_Mem = 1;
constexpr int Fs_Slot_Pack = 4;
constexpr int Fs_Slot_Zip = 6;
constexpr int Fs_Slot_Cache = 7;
constexpr int Fs_Slot_File = 8;
constexpr int Fs_Slot_Rom = 18;
constexpr int Fs_Slot_OoxmlCrypt = 19;
constexpr int Fs_SlotCount = 20;
constexpr int Fs_MaxRegistrants = 4;

// Registrant ids.
constexpr uint32_t Fs_Registrant_Default = 0x1234BEEF;
constexpr uint32_t Fs_Registrant_Package = 0x6F786D6C;

// A file type learnt at run time; the n-th node of the list has the type 70 + n.
struct Fs_LearntType {
  Fs_LearntType *next;
  int32_t mimeOffset;  // of the MIME text: the extension's length + 1
  char *extension;     // UTF-8
  char16_t *mime;
};

// The switch of one context.
struct Fs_State {
  Fss slots[Fs_SlotCount];
  Pal_Mutex mutex;  // serialises the search for a free temporary name
  int32_t mutexMade;
  int32_t registrantCount;
  uint32_t registrants[Fs_MaxRegistrants];
  Fs_LearntType *learntTypes;  // appended under typesMutex, read without a lock
  Pal_Mutex typesMutex;
  int32_t localStatus;        // 200: the status of every local file
  MemFss_Names *memoryNames;  // the memory blocks that engine code named for "ram" URLs
};

// A registration function: on = 1 registers its file systems, 0 releases them.
typedef long (*Fs_RegisterFn)(WenaxContext *ctx, int on);

long Fs_initialiseMultiple(WenaxContext *ctx, Fs_RegisterFn reg, uint32_t id);
long Fs_initialise(WenaxContext *ctx, Fs_RegisterFn reg);
long Fs_finaliseMultiple(WenaxContext *ctx, Fs_RegisterFn reg, uint32_t id);
long Fs_finalise(WenaxContext *ctx, Fs_RegisterFn reg);
void Fs_configure(void);

// Writes record into its slot when the slot's count is 0, then counts one more user; on = 0 counts one
// less. The record is not cleared here.
long Fs_registerSlot(WenaxContext *ctx, int on, int slot, const Fss &record);

// The base set of the library start-up.
long Fs_Systems_registerLegacy(WenaxContext *ctx, int on);
long Fs_Systems_registerFileFss(WenaxContext *ctx, int on);
long Fs_Systems_registerAboutFss(WenaxContext *ctx, int on);
long Fs_Systems_registerMemFss(WenaxContext *ctx, int on);
long Fs_Systems_registerRomFss2(WenaxContext *ctx, int on);

// The serving record of a slot of ctx's switch, NULL when the slot is empty or out of range.
const Fss *Fs_getFss(WenaxContext *ctx, int32_t slot);
