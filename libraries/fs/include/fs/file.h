// The File API: open handles on resources named by URLs, borrowed read and write windows, information
// keys, resources by URL, and the error codes that every file system shares.
//
// A caller names a resource by a URL; the context's file-system switch (fs/fss.h) picks the file system
// that serves the URL's scheme, or the one its archive object names, and forwards each call to that file
// system's table of operations. A handle belongs to one thread at a time and is used in the order open,
// reads or writes and position calls, close.
#pragma once

#include <cstddef>
#include <cstdint>

struct WenaxContext;
struct Url;
struct Url_ArchiveInfo;

// Error codes of the File API and its file systems. 1 is out of memory, 10 a URL that lacks a part its
// scheme needs and 51 a thread asked to stop, as elsewhere in the engine.
constexpr long File_Err_NoMemory = 1;
constexpr long File_Err_MissingPart = 10;
constexpr long File_Err_BadArgument = 16;
constexpr long File_Err_StopRequested = 51;
constexpr long File_Err_NoFileSystem = 0x300;     // 768: no file system serves the URL's scheme
constexpr long File_Err_NotSupported = 0x301;     // 769: missing operation, bad open flags, refused state
constexpr long File_Err_UnknownInfo = 0x303;      // 771: unknown or unanswered info key; no handle
constexpr long File_Err_BadInfo = 0x304;          // 772: info key or value not accepted by setInfo
constexpr long File_Err_TooBig = 0x305;           // 773: a window over 4,096 bytes
constexpr long File_Err_PackAccess = 0x306;       // 774: package member opened other than for reading
constexpr long File_Err_TempQuery = 0x307;        // 775: temporary path asked without context or result
constexpr long File_Err_Status401 = 0x308;        // 776
constexpr long File_Err_Status503 = 0x309;        // 777
constexpr long File_Err_Status500 = 0x30A;        // 778
constexpr long File_Err_WindowLent = 0x30B;       // 779: a read or write window is still lent
constexpr long File_Err_NoWindow = 0x30C;         // 780: readDone or writeDone with no window lent
constexpr long File_Err_Access = 0x30D;           // 781: the access mode forbids the call
constexpr long File_Err_NotFound = 0x30F;         // 783: not found or cannot be opened
constexpr long File_Err_Read = 0x311;             // 785
constexpr long File_Err_Write = 0x312;            // 786
constexpr long File_Err_Map = 0x313;              // 787
constexpr long File_Err_Unmap = 0x314;            // 788
constexpr long File_Err_Size = 0x315;             // 789
constexpr long File_Err_Seek = 0x317;             // 791: seek failed or position out of range
constexpr long File_Err_Delete = 0x319;           // 793
constexpr long File_Err_Rename = 0x31A;           // 794
constexpr long File_Err_Copy = 0x31B;             // 795
constexpr long File_Err_Stat = 0x324;             // 804: status query of an open file failed
constexpr long File_Err_NotDirectory = 0x325;     // 805: not a directory, or one on the path not made
constexpr long File_Err_IsDirectory = 0x326;      // 806: a directory where a file was expected
constexpr long File_Err_UnknownHost = 0x327;      // 807: unknown host in a "file" URL
constexpr long File_Err_StatusOther = 0x32B;      // 811
constexpr long File_Err_Status404 = 0x32C;        // 812
constexpr long File_Err_NotMemoryName = 0x37C;    // 892
constexpr long File_Err_RamNotPrivate = 0x37D;    // 893
constexpr long File_Err_RamAccess = 0x37E;        // 894
constexpr long File_Err_RamCapacity = 0x37F;      // 895
constexpr long File_Err_RamNoCapacity = 0x380;    // 896
constexpr long File_Err_Volume = 0x383;           // 899: volume queries are not available
constexpr long File_Err_ReadOnly = 0x391;         // 913: write access asked of a read-only file system
constexpr long File_Err_NoTempName = 0x393;       // 915
constexpr long File_Err_ReadWholeFirst = 0x6F02;  // 28418: the content check wants the whole file first

// Open flags. The low nibble is the access mode: 1, 2, 3, 4, 5 or 8.
constexpr uint32_t File_Flag_Read = 0x1;
constexpr uint32_t File_Flag_Write = 0x2;      // keep the contents; a missing disk file is made, written at its end
constexpr uint32_t File_Flag_Truncate = 0x4;   // write after truncating; a missing file is made
constexpr uint32_t File_Flag_Directory = 0x8;  // enumeration; alone in the nibble
constexpr uint32_t File_Flag_AccessMask = 0xF;
constexpr uint32_t File_Flag_WriteMask = File_Flag_Write | File_Flag_Truncate;
constexpr uint32_t File_Flag_RandomAccess = 0x10;
constexpr uint32_t File_Flag_ReadAhead = 0x20;
constexpr uint32_t File_Flag_Private = 0x8000;               // returned for a private URL
constexpr uint32_t File_Flag_WindowLent = 0x10000;           // in a handle's flags: a disk window is lent
constexpr uint32_t File_Flag_Extended = 0x10000;             // in an open-data record: the extended open
constexpr uint32_t File_Flag_Unified = 0x20000;              // open-data record only
constexpr uint32_t File_Flag_Conditional = 0x40000;          // open-data record only
constexpr uint32_t File_Flag_ArchiveDirectory = 0x08000000;  // member layer: a whole archive's directory
constexpr uint32_t File_Flag_Member = 0x10000000;            // member layer: every handle
constexpr uint32_t File_Flag_SeekExpensive = 0x20000000;
constexpr uint32_t File_Flag_RandomCheap = 0x40000000;
constexpr uint32_t File_Flags_Refused = 0xF9CD8100;  // bits no open accepts

// Information keys. Values come back into the caller's variable, whose type the key fixes; strings stay
// owned by the file system unless said otherwise.
constexpr uint32_t File_Info_MimeType = 0x1;          // const char16_t *
constexpr uint32_t File_Info_Charset = 0x2;           // const char16_t *, may be NULL
constexpr uint32_t File_Info_Flush = 0x4;             // set only, no value
constexpr uint32_t File_Info_FileType = 0x20;         // int32_t
constexpr uint32_t File_Info_RemoteA = 0x40;          // remote sources only
constexpr uint32_t File_Info_RemoteB = 0x80;          // remote sources only
constexpr uint32_t File_Info_IsDirectory = 0x100;     // int32_t
constexpr uint32_t File_Info_ExpectedLength = 0x200;  // uint64_t; falls back to File_Info_Size
constexpr uint32_t File_Info_RandomAccess = 0x800;    // set: uint32_t 1 random access, 0 sequential read-ahead
constexpr uint32_t File_Info_DetectionName = 0x2000;  // char16_t *, new, owned by the caller
constexpr uint32_t File_Info_RefreshUrl = 0x4000;     // set only, no value
constexpr uint32_t File_Info_Status = 0x8000;         // int32_t, 200 for local files
constexpr uint32_t File_Info_Size = 0x10000;          // uint64_t
constexpr uint32_t File_Info_ModTime = 0x40000;       // int64_t seconds since 1970
constexpr uint32_t File_Info_PostExtra = 0x80000;     // int32_t, remote only
constexpr uint32_t File_Info_Attributes = 0x100000;   // no value
constexpr uint32_t File_Info_Exists = 0x200000;       // by URL: int32_t 0 or 1
constexpr uint32_t File_Info_StatusQuery = 0x400000;  // remote only

// Events of the unified open and of the non-blocking calls.
constexpr uint32_t File_Event_Started = 1;
constexpr uint32_t File_Event_Opened = 2;
constexpr uint32_t File_Event_Data = 4;
constexpr uint32_t File_Event_Done = 8;
constexpr uint32_t File_Event_Error = 16;  // sent whether asked for or not

constexpr size_t File_MaxWindow = 4096;
constexpr int32_t File_NoFileSystem = 20;  // fssIndex of a handle that no file system serves

struct File;

// What an event carries: the handle (opened), the data and its length (data) or the code (error).
struct File_EventRecord {
  union {
    File *file;
    const uint8_t *data;
    long error;
  };
  uint64_t length;
};

// Answers 0 to hear no further events.
typedef int (*File_EventCallback)(void *userData, uint32_t event, File_EventRecord *record);

// Hooks an embedder installs to inspect the bytes that files deliver; one record per context.
struct ContentCheck_Hooks {
  void *(*createHandle)(void *userData, void *a, void *b, void *c);
  long (*setContentCheck)(void *userData, void *handle, int mode);
  long (*validateContent)(void *userData, void *handle, File *file, const uint8_t *window, size_t *got);
  void (*readDone)(void *userData, void *handle, size_t consumed);
  void (*setPos)(void *userData, void *handle, uint64_t position);
  void (*destroyHandle)(void *userData, void *handle);
  void *userData;
};

// The open handle.
struct File {
  void *fssData;             // the serving file system's own record
  Url *url;                  // copy of the URL opened; NULL on a bare memory block
  Url *reachedUrl;           // the URL actually reached, or NULL
  const char16_t *mimeType;  // static text, never freed by the handle
  int32_t fssIndex;          // switch slot of the serving file system
  uint32_t flags;            // effective flags
  int32_t fileType;          // 0 not yet determined
  WenaxContext *context;
  void *contentCheck;    // content-check handle, or NULL
  uint8_t *wholeBuffer;  // whole-file read buffer, freed with the handle
};

// Argument of File_openX.
struct Fs_OpenData {
  const Url *url;
  uint32_t flags;
  uint32_t sourceKind;  // bit 1: the source is a memory block
  WenaxContext *context;
  File_EventCallback callback;
  void *userData;
  uint32_t events;  // mask of wanted events
  int64_t conditionArg;
  const void *conditionArg2;
  uint8_t *memData;
  uint64_t memLength;
  uint32_t memTakeOwnership;
  uint32_t outFlags;
  uint32_t conditionChanged;
};

constexpr uint32_t Fs_OpenData_MemorySource = 0x2;

void Fs_initialiseOpenData(const Url *url, uint32_t flags, WenaxContext *ctx, Fs_OpenData *record);

// Routing.
long Fs_getFssByScheme(const Url *url, int32_t *index);
int Fs_canHandleUrl(WenaxContext *ctx, const Url *url);
int File_isRemoteUrl(WenaxContext *ctx, const Url *url);
int File_isRemoteUrlConst(WenaxContext *ctx, const Url *url);
int File_isSecureUrl(WenaxContext *ctx, const Url *url);
int File_isPackFss(const File *file);
int File_isMcfUrl(WenaxContext *ctx, const Url *url);
int Fs_isCacheFssEnabled(WenaxContext *ctx);
const char16_t *Fs_getTolvarinServer(void);
long File_download(WenaxContext *ctx, const Url *url, Url **copy);
long Fs_getOriginalUrl(const Url *url, Url **containerUrl, WenaxContext *ctx);
long Fs_Archive_releaseFileLock(const Url *url, WenaxContext *ctx);

// Opening and closing; on failure *file is NULL.
long File_open(const Url *url, uint32_t flags, File **file, uint32_t *outFlags, WenaxContext *ctx);
long File_openCached(const Url *url, uint32_t flags, File **file, uint32_t *outFlags, WenaxContext *ctx, void *progress,
                     uint32_t progressValue, uint32_t mode);
long File_openConditional(const Url *url, uint32_t flags, File **file, uint32_t *outFlags, WenaxContext *ctx,
                          int64_t condition, const void *condition2, int *changed);
// A handle without URL on the memory file system over a caller's block; with takeOwnership the block is
// freed with the handle, and at once when the open fails.
long File_openMemFss(const void *data, uint64_t length, int takeOwnership, uint32_t flags, File **file,
                     uint32_t *outFlags, WenaxContext *ctx);
long File_openX(File **file, Fs_OpenData *openData);
long File_duplicateHandle(File *file, File **copy);
long File_close(File *file);
long fs_createFcb(const Url *url, File **file);
void fs_destroyFcb(File *file);

// Borrowed windows. A read lends got bytes at *window until File_readDone; got exceeds n only when the
// file system hands out all it has buffered, and is below n only at the end of the data.
long File_read(File *file, size_t n, const uint8_t **window, size_t *got);
long File_readDone(File *file, size_t consumed);
// The whole file, owned by the handle until it closes; an empty file gives NULL and 0.
long File_readAll(File *file, const uint8_t **data, uint32_t *size);
long File_write(File *file, size_t n, uint8_t **window, size_t *room);
long File_writeDone(File *file, size_t written);
long File_writeBuffer(File *file, const void *data, size_t length);
// Reads up to length bytes from the position into the caller's buffer, fewer only at the end of the file;
// *got is the count read. A file system that can fills the buffer in one go, any other lends windows of
// at most 4,096 bytes that are copied and released in full; a handle with a content check always goes
// through windows, so that the check sees every byte.
long File_readBuffer(File *file, void *buffer, size_t length, size_t *got);
long File_getPos(File *file, uint64_t *position);
long File_setPos(File *file, uint64_t position);
long File_truncate(File *file, uint64_t length);
long File_flush(File *file);
// The name stays the file system's until the next call; NULL marks the end.
long File_enumerateDirectory(File *file, const char16_t **name);
long File_getLastEnumInfo(File *file, uint32_t key, void *value);

// Information.
long File_getInfo(File *file, uint32_t key, void *value);
long File_setInfo(File *file, uint32_t key, const void *value);
long File_getInfoByUrl(WenaxContext *ctx, const Url *url, uint32_t key, void *value);
long File_exists(WenaxContext *ctx, const Url *url, int *exists);
long File_getUrl(File *file, const Url **url);
long File_getFlags(const File *file, uint32_t *flags);
long File_getMeta(File *file, uint32_t key, void *value);
long File_getMetaByUrl(WenaxContext *ctx, const Url *url, uint32_t key, void *value);
long File_getLastEnumMeta(File *file, uint32_t key, void *value);
long File_getHeader(File *file, const char *name, char **value);
long File_getAllHeaders(File *file, char **headers);
long File_overrideResponseHeader(File *file, const char *name, const char *value);
long File_getHttpUrl(WenaxContext *ctx, const Url *url, uint32_t flags, Url **httpUrl);

// Resources by URL.
long File_createPath(const Url *url, WenaxContext *ctx);
long File_delete(WenaxContext *ctx, const Url *url);
long File_rename(WenaxContext *ctx, const Url *from, const Url *to);
long File_copy(WenaxContext *ctx, const Url *from, const Url *to);

// Non-blocking reads; without operations of their own every event is ready at once.
long File_NonBlock_setCallback(File *file, File_EventCallback callback, void *userData, uint32_t events);
long File_NonBlock_available(File *file, uint32_t *count);
// The mask of ready events.
long File_NonBlock_status(File *file);
