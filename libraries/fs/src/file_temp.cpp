// Temporary files, the plain copy through the File API, whole reads into memory and path clean-up.
#include <cstring>

#include "fs/file.h"
#include "fs/file_disk.h"
#include "fs/file_services.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/format.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "text/uconv.h"
#include "url/url.h"

namespace {

// Upper bound on names tried when each one is already taken; after that the search ends with
// File_Err_NoTempName.
constexpr int kTempNameDraws = 255;
constexpr char kDefaultTempDirectory[] = "/tmp/";
constexpr char16_t kLocalFilePrefix[] = u"file://localhost";

// Holds the switch's mutex for the length of a name search.
class SwitchLock {
 public:
  // Without a state or a made mutex fs_ stays null and nothing is locked. The destructor tests the
  // same pointer, so lock and unlock stay paired.
  explicit SwitchLock(Fs_State *fs) : fs_(fs != nullptr && fs->mutexMade ? fs : nullptr) {
    if (fs_ != nullptr) Pal_Thread_doMutexLock(&fs_->mutex);
  }
  ~SwitchLock() {
    if (fs_ != nullptr) Pal_Thread_doMutexUnlock(&fs_->mutex);
  }
  // A copy would unlock the mutex a second time.
  SwitchLock(const SwitchLock &) = delete;
  SwitchLock &operator=(const SwitchLock &) = delete;

 private:
  Fs_State *fs_;
};

// A file handle closed on every way out.
class OpenFile {
 public:
  ~OpenFile() { close(); }
  File **out() { return &f_; }
  File *get() const { return f_; }
  // Clears f_ before closing, so the destructor that runs after an explicit close does not close
  // the same file again. Callers that need the close result use this instead of waiting for the
  // destructor.
  long close() {
    File *f = f_;
    f_ = nullptr;
    return File_close(f);
  }

 private:
  File *f_ = nullptr;
};

// Tries one name; *taken reports a name that exists already.
long tryTempName(WenaxContext *ctx, const char *directory8, const char *prefix8, Url **url, int *taken) {
  *taken = 0;
  uint64_t value = 0;
  long err = FileVeneer_randomBytes(&value, sizeof value);
  if (err != 0) return err;
  if (value == 0) value = 1;
  // Room for the "/", up to 16 hexadecimal digits of a 64-bit value and the terminator, with one
  // byte to spare. For "/tmp" and "ab" that is 4 + 2 + 19 = 25, and the longest name takes 24 with
  // its terminator.
  size_t size = std::strlen(directory8) + std::strlen(prefix8) + 2 + 16 + 1;
  pal::MemPtr<char> name(static_cast<char *>(Pal_Mem_malloc(size)));
  if (!name) return File_Err_NoMemory;
  str_format(name.get(), size, "%s/%s%llx", directory8, prefix8, static_cast<unsigned long long>(value));
  Url *candidate = nullptr;
  err = Url_fromFilename(name.get(), &candidate, 1);
  if (err != 0) return err;
  int32_t slot = 0;
  // Only the disk can make a file exclusively; the other file systems here are read-only.
  if (Fs_getFssByScheme(candidate, &slot) != 0 || slot != Fs_Slot_File || Fs_getFss(ctx, slot) == nullptr) {
    Url_destroy(candidate);
    return File_Err_NotSupported;
  }
  char16_t *path = nullptr;
  err = File_getLocalFilename(candidate, &path, ctx);
  if (err == 0) err = FileVeneer_createNew(ctx, path, taken);
  Pal_Mem_free(path);
  // A taken name returns 0 with *taken set and no URL, which tells File_getTempUrl to draw again;
  // an error ends its search.
  if (err != 0 || *taken) {
    Url_destroy(candidate);
    return err;
  }
  *url = candidate;
  return 0;
}

// Both kinds of slash count, and a null string has none.
bool hasSeparator(const char16_t *s) {
  for (; s != nullptr && *s != 0; ++s) {
    if (*s == u'/' || *s == u'\\') return true;
  }
  return false;
}

}  // namespace

long File_getBaseTempUrl(WenaxContext *ctx, char16_t **url) {
  if (ctx == nullptr || url == nullptr) return File_Err_TempQuery;
  *url = nullptr;
  char16_t fallback[sizeof kDefaultTempDirectory];
  // Widens the default unit by unit. sizeof counts the terminator, so the copy ends properly.
  for (size_t i = 0; i < sizeof kDefaultTempDirectory; ++i) fallback[i] = kDefaultTempDirectory[i];
  pal::MemPtr<char16_t> directory(Pal_Properties_getString(ctx, ctx->properties, "FileTemporaryPath", fallback));
  const char16_t *dir = directory ? directory.get() : fallback;
  *url = ustrconcat(kLocalFilePrefix, dir[0] == u'/' ? u"" : u"/", dir, static_cast<const char16_t *>(nullptr));
  return *url != nullptr ? 0 : File_Err_NoMemory;
}

long File_getTempUrl(WenaxContext *ctx, const char16_t *directory, const char16_t *prefix, Url **url) {
  if (url == nullptr) return File_Err_BadArgument;
  *url = nullptr;
  if (ctx == nullptr) return File_Err_BadArgument;
  // A prefix names a file, never a place: a separator in it would move the file elsewhere.
  if (hasSeparator(prefix)) return File_Err_BadArgument;
  pal::MemPtr<char16_t> setting;
  if (directory == nullptr) {
    setting.reset(Pal_Properties_getString(ctx, ctx->properties, "Vorlix_settingsPath", nullptr));
    if (!setting) return File_Err_NoMemory;
    directory = setting.get();
  }
  char *directory8 = nullptr, *prefix8 = nullptr;
  long err = Uconv_fromUnicode(directory, &directory8, Uconv_Utf8, ctx);
  // Each converted string gets its owner before err is looked at, so the directory is freed even
  // when the prefix fails to convert.
  pal::MemPtr<char> ownedDirectory(directory8);
  // A missing prefix counts as empty, leaving a name of hexadecimal digits alone.
  if (err == 0) err = Uconv_fromUnicode(prefix != nullptr ? prefix : u"", &prefix8, Uconv_Utf8, ctx);
  pal::MemPtr<char> ownedPrefix(prefix8);
  if (err != 0) return err;

  // Held over all draws and released on return. The conversions above need no lock and are
  // finished first.
  SwitchLock lock(ctx->fileSystems);
  for (int draw = 0; draw < kTempNameDraws; ++draw) {
    int taken = 0;
    err = tryTempName(ctx, directory8, prefix8, url, &taken);
    // Success and real errors both leave here; only a taken name goes round again.
    if (err != 0 || !taken) return err;
  }
  return File_Err_NoTempName;
}

long File_simpleCopy(WenaxContext *ctx, const Url *from, const Url *to) {
  if (from == nullptr || to == nullptr) return File_Err_BadArgument;
  if (Url_getScheme(to) != Url_Scheme_File) return File_Err_NotSupported;
  OpenFile source, target;
  long err = File_open(from, File_Flag_Read, source.out(), nullptr, ctx);
  // Opening the target empties it, so this waits until the source is open: a source that cannot be
  // opened leaves the target as it was.
  if (err == 0) err = File_open(to, File_Flag_Truncate, target.out(), nullptr, ctx);
  while (err == 0) {
    const uint8_t *window = nullptr;
    size_t got = 0;
    err = File_read(source.get(), File_MaxWindow, &window, &got);
    if (err != 0) break;
    if (got == 0) {
      // Each successful read is answered by one readDone, even when nothing was consumed, here and
      // on the error exits below.
      err = File_readDone(source.get(), 0);
      break;
    }
    Pal_Thread_yield();
    uint8_t *room = nullptr;
    size_t roomSize = 0;
    long writeErr = File_write(target.get(), got, &room, &roomSize);
    if (writeErr != 0) {
      File_readDone(source.get(), 0);
      err = writeErr;
      break;
    }
    // A write that succeeds but lends no room would make the loop spin without progress, so it
    // counts as a failure and both windows are given back unused.
    if (room == nullptr || roomSize == 0) {
      File_readDone(source.get(), 0);
      File_writeDone(target.get(), 0);
      err = File_Err_NoMemory;
      break;
    }
    // The smaller window sets the step. With 5000 bytes read and room for 4096, 4096 are copied
    // and the other 904 are left for the next read.
    size_t n = got < roomSize ? got : roomSize;
    std::memcpy(room, window, n);
    err = File_readDone(source.get(), n);
    // When the source could not confirm its bytes, none are committed to the target. The earlier
    // error is the one kept.
    long doneErr = File_writeDone(target.get(), err == 0 ? n : 0);
    if (err == 0) err = doneErr;
  }
  // The target is closed first; what its close still writes out can fail, and that failure is the copy's.
  long closeErr = target.close();
  source.close();
  return err != 0 ? err : closeErr;
}

long File_readFileIntoMemory(WenaxContext *ctx, const Url *url, uint8_t **data, uint32_t *length) {
  if (data == nullptr || length == nullptr) return File_Err_BadArgument;
  *data = nullptr;
  *length = 0;
  OpenFile file;
  long err = File_open(url, File_Flag_Read, file.out(), nullptr, ctx);
  if (err != 0) return err;
  const uint8_t *whole = nullptr;
  uint32_t size = 0;
  err = File_readAll(file.get(), &whole, &size);
  // An empty file is a success with null data and length 0, so callers must not take null for a
  // failure.
  if (err != 0 || size == 0) return err;
  auto *copy = static_cast<uint8_t *>(Pal_Mem_malloc(size));
  if (copy == nullptr) return File_Err_NoMemory;
  // The bytes from File_readAll belong to the open file, which closes on return; the caller gets a
  // copy of its own to free.
  std::memcpy(copy, whole, size);
  *data = copy;
  *length = size;
  return 0;
}

char16_t *File_fixPath(WenaxContext *, const char16_t *path, uint32_t flags) {
  if (path == nullptr) return nullptr;
  size_t n = ustrlen(path);
  // One unit more for the leading "/" and one for the terminator.
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc((n + 2) * sizeof(char16_t)));
  if (out == nullptr) return nullptr;
  // Shows backslashes as "/" when that flag is set, so the tests below treat both alike and the
  // input stays unchanged.
  auto unitAt = [&](size_t i) -> char16_t {
    char16_t c = path[i];
    return (flags & File_FixPath_Backslashes) != 0 && c == u'\\' ? u'/' : c;
  };
  // The output starts one unit in when a "/" must be put in front: "a/b" becomes "/a/b", and an
  // empty path becomes "/".
  size_t o = (flags & File_FixPath_Absolute) != 0 && (n == 0 || unitAt(0) != u'/') ? 1 : 0;
  if (o == 1) out[0] = u'/';
  for (size_t i = 0; i < n; ++i) {
    char16_t c = unitAt(i);
    // The first unit is exempt, so a lone "/" survives DropTrailing. With Collapse and
    // DropTrailing, "a//b/" becomes "a/b".
    if (c == u'/' && i > 0) {
      if ((flags & File_FixPath_Collapse) != 0) {
        while (i + 1 < n && unitAt(i + 1) == u'/') ++i;
      }
      // Tested after the run was collapsed, when i stands on its last slash; with both flags "a//"
      // therefore ends as "a".
      if ((flags & File_FixPath_DropTrailing) != 0 && i + 1 == n) break;
    }
    out[o++] = c;
  }
  out[o] = 0;
  return out;
}

char *File_fixPathUtf8(WenaxContext *ctx, const char16_t *path, uint32_t flags) {
  pal::MemPtr<char16_t> fixed(File_fixPath(ctx, path, flags));
  // Null covers both a null path and a lack of memory; a failed conversion below gives null as
  // well.
  if (!fixed) return nullptr;
  char *out = nullptr;
  if (Uconv_fromUnicode(fixed.get(), &out, Uconv_Utf8, ctx) != 0) return nullptr;
  return out;
}
