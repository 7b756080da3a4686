// The file veneer: the system's open, read, write, seek, status, directory, mapping, remove, rename and
// copy calls over UTF-8 paths, with the engine's error codes.
#include "fs/file_disk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "pal/debug.h"
#include "pal/heap.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/veneers.h"
#include "text/uconv.h"

namespace {

// New files get read and write for everyone the process umask allows; nothing made here is executable.
constexpr mode_t kFileMode = 0666;
// Directories made by createPath are open to their owner alone, unlike files, whose mode is left
// to the umask.
constexpr mode_t kDirectoryMode = 0700;
// Seek and truncate refuse positions that do not fit in 32 bits, though the handle keeps 64.
constexpr uint64_t kLargestPosition = 0xFFFFFFFFu;
constexpr size_t kCopyChunk = 4096;

// A UTF-8 copy of a UTF-16 path, freed with the holder.
class Path8 {
 public:
  long make(const char16_t *path, WenaxContext *ctx) {
    // Refused here, so after a result of 0 the callers can pass get() straight to system calls.
    if (path == nullptr) return File_Err_BadArgument;
    return Uconv_fromUnicode(path, &p_, Uconv_Utf8, ctx);
  }
  ~Path8() { Pal_Mem_free(p_); }
  const char *get() const { return p_; }

 private:
  char *p_ = nullptr;
};

// Closes a descriptor unless it was handed on.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return fd_; }
  // Hands the descriptor to a new owner; the destructor then finds -1 and leaves it open.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Maps the access nibble to open flags, or -1 for an unknown one. Modes 2 and 3 keep the contents
// and ask for a start at the end, 4 and 5 empty the file, and 1 and 8 only read, 8 being for
// directories.
int posixFlags(uint32_t nibble, bool *atEnd) {
  *atEnd = false;
  switch (nibble) {
    case 1:
    case 8:
      return O_RDONLY;
    case 2:
      *atEnd = true;
      return O_WRONLY | O_CREAT;
    case 3:
      *atEnd = true;
      return O_RDWR | O_CREAT;
    case 4:
      return O_WRONLY | O_CREAT | O_TRUNC;
    case 5:
      return O_RDWR | O_CREAT | O_TRUNC;
    default:
      return -1;
  }
}

// write may take fewer bytes than offered, so this goes on with the rest until n is zero. A signal
// only repeats the call; other errors return the code the caller chose.
long writeAll(int fd, const uint8_t *p, size_t n, long failure) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return failure;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

}  // namespace

long FileVeneer_initialise(WenaxContext *) { return 0; }

namespace {

// Opens name relative to the directory descriptor (AT_FDCWD for the working directory); with noFollow a
// symbolic link in the name's place is refused rather than followed.
long openAt(int directory, const char *name, bool noFollow, uint32_t flags, FileVeneer **handle) {
  uint32_t nibble = flags & File_Flag_AccessMask;
  bool atEnd = false;
  int oflags = posixFlags(nibble, &atEnd);
  if (oflags < 0) {
    Debug_printf("Invalid flags supplied to FileVeneer_open: %lx\n", static_cast<unsigned long>(flags));
    // Unknown modes are logged and opened for reading. The nibble is changed too, so the checks
    // below neither create a file nor expect a directory.
    oflags = O_RDONLY;
    nibble = 1;
  }
  bool creates = nibble >= 2 && nibble <= 5;
  struct stat st;
  // Looking before opening gives a directory and a file their own error codes and turns away
  // devices and pipes without opening them.
  if (::fstatat(directory, name, &st, noFollow ? AT_SYMLINK_NOFOLLOW : 0) == 0) {
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return File_Err_NotFound;
    if (S_ISDIR(st.st_mode) && nibble != 8) return File_Err_IsDirectory;
    if (!S_ISDIR(st.st_mode) && nibble == 8) return File_Err_NotDirectory;
  } else if (errno != ENOENT || !creates) {
    // A missing name passes only in the creating modes 2 to 5; any other failure of the look-up
    // counts as not found.
    return File_Err_NotFound;
  }
  // Non-blocking only so that a special file swapped in after the check cannot stall the open.
  Fd fd(::openat(directory, name, oflags | O_CLOEXEC | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0), kFileMode));
  if (fd.get() < 0) return errno == EISDIR ? File_Err_IsDirectory : File_Err_NotFound;
  // The name may have come to mean something else since the first check, so the type is tested
  // again on the descriptor that will really be used.
  if (::fstat(fd.get(), &st) != 0) return File_Err_Stat;
  if (nibble == 8) {
    if (!S_ISDIR(st.st_mode)) return File_Err_NotDirectory;
  } else {
    if (S_ISDIR(st.st_mode)) return File_Err_IsDirectory;
    if (!S_ISREG(st.st_mode)) return File_Err_NotFound;
    // The type is now known to be a regular file, so the handle goes back to ordinary blocking
    // reads and writes.
    int fl = ::fcntl(fd.get(), F_GETFL);
    if (fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
  }
  auto *h = static_cast<FileVeneer *>(Pal_Mem_calloc(1, sizeof(FileVeneer)));
  if (h == nullptr) return File_Err_NoMemory;
  // The zeroed handle would hold descriptor 0, which is a valid one; -1 marks that there is none.
  h->fd = -1;
  if (nibble == 8) {
    h->dir = ::fdopendir(fd.get());
    if (h->dir == nullptr) {
      Pal_Mem_free(h);
      return File_Err_NotFound;
    }
    // From here the directory stream owns the descriptor and closedir closes it. Had fdopendir
    // failed, fd would still have closed it.
    fd.release();
  } else {
    // The seek happens once, at open: a file of 100 bytes starts at position 100. O_APPEND is not
    // set, so a later seek can move the writes elsewhere.
    if (atEnd) {
      off_t end = ::lseek(fd.get(), 0, SEEK_END);
      if (end < 0) {
        Pal_Mem_free(h);
        return File_Err_NotFound;
      }
      h->position = static_cast<uint64_t>(end);
    }
    h->fd = fd.release();
  }
  *handle = h;
  return 0;
}

// Descriptors that only name a directory to walk from; they need no read access to it.
#ifdef O_PATH
constexpr int kWalkFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
// Without O_PATH each directory on the way is opened for reading, so read permission is needed
// there.
constexpr int kWalkFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

}  // namespace

long FileVeneer_open(WenaxContext *ctx, FileVeneer **handle, const char16_t *path, uint32_t flags) {
  *handle = nullptr;
  Path8 p;
  long err = p.make(path, ctx);
  if (err != 0) return err;
  // Here a symbolic link as the last component is followed, unlike in openBelow.
  return openAt(AT_FDCWD, p.get(), false, flags, handle);
}

// Walks below one component at a time, opening each relative to the descriptor of the one before.
// A ".." or a symbolic link on the way ends the walk as not found, so the result stays under
// directory. For "a/b/c.txt" it steps through a and b, then hands c.txt to openAt. The directory
// argument itself may be a link.
long FileVeneer_openBelow(FileVeneer **handle, const char *directory, const char *below, uint32_t flags) {
  *handle = nullptr;
  if (directory == nullptr || below == nullptr) return File_Err_BadArgument;
  Fd at(::open(directory, kWalkFlags));
  if (at.get() < 0) return File_Err_NotFound;
  char component[NAME_MAX + 1];
  const char *rest = below;
  for (;;) {
    while (*rest == '/') ++rest;
    const char *end = rest;
    while (*end != 0 && *end != '/') ++end;
    size_t n = static_cast<size_t>(end - rest);
    // Checked before the copy, since component holds NAME_MAX bytes and a terminator.
    if (n > NAME_MAX) return File_Err_NotFound;
    std::memcpy(component, rest, n);
    component[n] = 0;
    const char *after = end;
    while (*after == '/') ++after;
    // Trailing slashes were skipped, so in "a/b/" the component b is already the last.
    bool last = *after == 0;
    // Happens only when below is empty or all slashes; later rounds start on a character that is
    // not a slash.
    if (n == 0)
      std::strcpy(component, ".");  // the directory itself
    else if (std::strcmp(component, "..") == 0)
      return File_Err_NotFound;
    if (last) return openAt(at.get(), component, true, flags, handle);
    Fd next(::openat(at.get(), component, kWalkFlags | O_NOFOLLOW));
    if (next.get() < 0) return File_Err_NotFound;
    // The old descriptor had to stay open until now because next was opened relative to it. The
    // release keeps next from closing what at now owns.
    at.reset(next.release());
    rest = after;
  }
}

long FileVeneer_close(FileVeneer *handle) {
  if (handle == nullptr) return 0;
  // The mapping goes first, and its error is the one reported if the close fails too. All
  // resources are released whatever fails, and the handle is gone afterwards.
  long err = FileVeneer_munmap(handle);
  // An interrupted close is not counted as a failed write, and it is not repeated, since the
  // descriptor may already be in use again.
  if (handle->fd >= 0 && ::close(static_cast<int>(handle->fd)) != 0 && err == 0 && errno != EINTR) err = File_Err_Write;
  if (handle->dir != nullptr) ::closedir(handle->dir);
  Pal_Mem_free(handle->lastName);
  Pal_Mem_free(handle);
  return err;
}

// On entry *n is the size wanted, on return the count read. Short reads are joined up, so a
// smaller count with result 0 means the end of the file.
long FileVeneer_read(FileVeneer *handle, void *buffer, size_t *n) {
  size_t want = *n, done = 0;
  *n = 0;
  auto *p = static_cast<uint8_t *>(buffer);
  long err = 0;
  while (done < want) {
    // Asked before each system call, so a long transfer stops between pieces when the thread is
    // told to shut down.
    if (Pal_Thread_testShutdown() != 0) {
      err = File_Err_StopRequested;
      break;
    }
    ssize_t r = ::read(static_cast<int>(handle->fd), p + done, want - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      err = File_Err_Read;
      break;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  if (err != 0) {
    // A failed read hands out nothing, so the descriptor goes back to where the read began.
    if (done > 0) ::lseek(static_cast<int>(handle->fd), -static_cast<off_t>(done), SEEK_CUR);
    return err;
  }
  // Changed only on success, which keeps it in step with the descriptor that the error path moves
  // back.
  handle->position += done;
  *n = done;
  return 0;
}

// Unlike read, a failure is not undone: bytes already written stay in the file, and position
// counts them piece by piece.
long FileVeneer_write(FileVeneer *handle, const void *data, size_t n) {
  const auto *p = static_cast<const uint8_t *>(data);
  while (n > 0) {
    if (Pal_Thread_testShutdown() != 0) return File_Err_StopRequested;
    ssize_t w = ::write(static_cast<int>(handle->fd), p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return File_Err_Write;
    }
    handle->position += static_cast<uint64_t>(w);
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

long FileVeneer_mmap(FileVeneer *handle, const uint8_t **address, uint64_t *length) {
  *address = nullptr;
  *length = 0;
  // The mapping is made once and kept in the handle, so later calls return the same address and
  // the length found at first. It lasts until FileVeneer_munmap or the close.
  if (handle->mapAddress == nullptr) {
    struct stat st;
    if (handle->fd < 0 || ::fstat(static_cast<int>(handle->fd), &st) != 0) return File_Err_Size;
    // mmap refuses a length of zero, so an empty file is reported as not mappable.
    if (st.st_size <= 0) return File_Err_Map;
    // Files under the limit have their pages loaded at once; larger ones are read in as they are
    // touched.
    int flags = MAP_SHARED | (static_cast<uint64_t>(st.st_size) < FileVeneer_PopulateLimit ? MAP_POPULATE : 0);
    void *m = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, flags, static_cast<int>(handle->fd), 0);
    if (m == MAP_FAILED) return File_Err_Map;
    handle->mapAddress = m;
    handle->mapLength = static_cast<uint64_t>(st.st_size);
  }
  *address = static_cast<const uint8_t *>(handle->mapAddress);
  *length = handle->mapLength;
  return 0;
}

namespace {

// Reads the file from its start into the buffer of size bytes: 0 with the count read (short only at the
// end of the file), or the error.
long readWholeInto(FileVeneer *handle, uint8_t *buffer, size_t size, size_t *done) {
  *done = 0;
  while (*done < size) {
    if (Pal_Thread_testShutdown() != 0) return File_Err_StopRequested;
    // pread takes its own offset, so the descriptor's position, and with it the handle's, is not
    // disturbed.
    ssize_t r = ::pread(static_cast<int>(handle->fd), buffer + *done, size - *done, static_cast<off_t>(*done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return File_Err_Read;
    if (r == 0) break;
    *done += static_cast<size_t>(r);
  }
  // Nothing read means the file shrank to nothing after its size was taken; that gets the same
  // code as an empty file in wholeSize.
  return *done == 0 ? File_Err_Map : 0;
}

long wholeSize(FileVeneer *handle, size_t *size) {
  struct stat st;
  if (handle->fd < 0 || ::fstat(static_cast<int>(handle->fd), &st) != 0) return File_Err_Size;
  if (st.st_size <= 0) return File_Err_Map;
  // The margin of one large page keeps the rounding up in takeLargeBuffer from overflowing.
  if (static_cast<uint64_t>(st.st_size) > SIZE_MAX - FileVeneer_LargePage) return File_Err_TooBig;
  *size = static_cast<size_t>(st.st_size);
  return 0;
}

// The large-page buffer kept for the next whole-file read; guarded by its mutex.
struct KeptBuffer {
  // Guards data and capacity, which change together: while no buffer is kept they are null and 0.
  std::mutex mutex;
  uint8_t *data = nullptr;
  size_t capacity = 0;
};

KeptBuffer &keptBuffer() {
  static KeptBuffer *kept = new KeptBuffer;  // never destroyed: files may be closed during exit
  return *kept;
}

// The kept buffer when it holds size bytes, else a new one; *capacity is its mapped length.
uint8_t *takeLargeBuffer(size_t size, size_t *capacity) {
  KeptBuffer &kept = keptBuffer();
  {
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.data != nullptr && kept.capacity >= size) {
      uint8_t *data = kept.data;
      *capacity = kept.capacity;
      // Taking the buffer empties the slot under the lock, so two readers at once never share it;
      // the second maps its own.
      kept.data = nullptr;
      kept.capacity = 0;
      return data;
    }
  }
  // Rounds up to whole large pages with a mask, which needs the page size to be a power of two.
  // With a page of 8, a size of 10 gives 17 with the low three bits cleared, which is 16.
  size_t rounded = (size + FileVeneer_LargePage - 1) & ~size_t{FileVeneer_LargePage - 1};
  auto *data = static_cast<uint8_t *>(Host_mapLargePages(rounded));
  *capacity = data != nullptr ? rounded : 0;
  return data;
}

}  // namespace

// Reads into ordinary memory that the caller frees with Pal_Mem_free. The length is the count
// really read, which is below the first size if the file shrank meanwhile.
long FileVeneer_readWhole(FileVeneer *handle, uint8_t **data, uint64_t *length) {
  *data = nullptr;
  *length = 0;
  size_t size = 0;
  long err = wholeSize(handle, &size);
  if (err != 0) return err;
  auto *buffer = static_cast<uint8_t *>(Pal_Mem_malloc(size));
  if (buffer == nullptr) return File_Err_NoMemory;
  size_t done = 0;
  if ((err = readWholeInto(handle, buffer, size, &done)) != 0) {
    Pal_Mem_free(buffer);
    return err;
  }
  *data = buffer;
  *length = done;
  return 0;
}

// Like readWhole, but into a large-page buffer that goes back through FileVeneer_releaseLarge. The
// caller must keep *capacity for that, since unmapping needs the mapped length and not the file's.
long FileVeneer_readWholeLarge(FileVeneer *handle, uint8_t **data, uint64_t *length, uint64_t *capacity) {
  *data = nullptr;
  *length = 0;
  *capacity = 0;
  size_t size = 0;
  long err = wholeSize(handle, &size);
  if (err != 0) return err;
  size_t room = 0;
  uint8_t *buffer = takeLargeBuffer(size, &room);
  if (buffer == nullptr) return File_Err_NoMemory;
  size_t done = 0;
  if ((err = readWholeInto(handle, buffer, size, &done)) != 0) {
    FileVeneer_releaseLarge(buffer, room);
    return err;
  }
  *data = buffer;
  *length = done;
  *capacity = room;
  return 0;
}

// The kept whole-file buffer goes with the file system.
long FileVeneer_finalise(WenaxContext *) {
  KeptBuffer &kept = keptBuffer();
  uint8_t *data = nullptr;
  size_t capacity = 0;
  {
    std::lock_guard<std::mutex> lock(kept.mutex);
    // The buffer is swapped out under the lock and unmapped after it, so the lock is held only
    // briefly.
    std::swap(kept.data, data);
    std::swap(kept.capacity, capacity);
  }
  if (data != nullptr) ::munmap(data, capacity);
  return 0;
}

void FileVeneer_releaseLarge(uint8_t *data, uint64_t capacity) {
  if (data == nullptr) return;
  KeptBuffer &kept = keptBuffer();
  {
    // The larger of the kept buffer and this one is kept: it serves more of the files to come.
    std::lock_guard<std::mutex> lock(kept.mutex);
    // After the swap data and capacity describe the buffer that lost. If 4 MiB is kept and 6 MiB
    // comes back, the 4 MiB one is unmapped; if 2 MiB comes back, that one is. An empty slot has
    // capacity 0, so the swap leaves data null and nothing is unmapped.
    if (kept.capacity < capacity) {
      std::swap(kept.data, data);
      std::swap(kept.capacity, capacity);
    }
  }
  if (data != nullptr) ::munmap(data, static_cast<size_t>(capacity));
}

long FileVeneer_munmap(FileVeneer *handle) {
  if (handle->mapAddress == nullptr) return 0;
  int r = ::munmap(handle->mapAddress, static_cast<size_t>(handle->mapLength));
  // Cleared even when munmap failed, so the close does not try the same range again. Addresses
  // handed out by FileVeneer_mmap end here.
  handle->mapAddress = nullptr;
  handle->mapLength = 0;
  return r == 0 ? 0 : File_Err_Unmap;
}

long FileVeneer_enumerateDirectory(FileVeneer *handle, const char16_t **name, WenaxContext *ctx) {
  *name = nullptr;
  // A name lives until the next call or the close, so callers that keep it must copy it.
  Pal_Mem_free(handle->lastName);
  handle->lastName = nullptr;
  if (handle->dir == nullptr) return File_Err_NotDirectory;
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart. The end gives result 0 with a null name.
    errno = 0;
    dirent *e = ::readdir(handle->dir);
    if (e == nullptr) return errno != 0 ? File_Err_Read : 0;
    if (e->d_ino == 0 || std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    long err = Uconv_toUnicode(e->d_name, &handle->lastName, Uconv_Utf8, ctx);
    if (err != 0) return err;
    *name = handle->lastName;
    return 0;
  }
}

long FileVeneer_truncate(FileVeneer *handle, uint64_t length) {
  if (length > kLargestPosition) return File_Err_NotSupported;
  // Changes the length only; the descriptor and the handle's position stay where they were, even
  // beyond the new end.
  if (::ftruncate(static_cast<int>(handle->fd), static_cast<off_t>(length)) != 0) return File_Err_NotSupported;
  return 0;
}

long FileVeneer_flush(FileVeneer *) { return 0; }

long FileVeneer_tell(FileVeneer *handle, uint64_t *position) {
  *position = handle->position;
  return 0;
}

long FileVeneer_seek(FileVeneer *handle, uint64_t position) {
  if (position > kLargestPosition) return File_Err_Seek;
  // The handle's position follows only after the descriptor has moved, so a failed seek changes
  // neither.
  if (::lseek(static_cast<int>(handle->fd), static_cast<off_t>(position), SEEK_SET) < 0) return File_Err_Seek;
  handle->position = position;
  return 0;
}

long FileVeneer_size(FileVeneer *handle, uint64_t *size) {
  *size = 0;
  struct stat st;
  // Directory handles keep fd at -1 and so have no size.
  if (handle->fd < 0 || ::fstat(static_cast<int>(handle->fd), &st) != 0) return File_Err_Size;
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

long FileVeneer_date(FileVeneer *handle, int64_t *seconds) {
  *seconds = 0;
  // A directory handle has no fd of its own, so the descriptor of its stream is asked instead.
  int fd = handle->fd >= 0 ? static_cast<int>(handle->fd) : handle->dir != nullptr ? ::dirfd(handle->dir) : -1;
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return File_Err_Stat;
  *seconds = static_cast<int64_t>(st.st_mtime);
  return 0;
}

long FileVeneer_exists(WenaxContext *ctx, const char16_t *path, int *exists) {
  *exists = 0;
  Path8 p;
  long err = p.make(path, ctx);
  if (err != 0) return err;
  struct stat st;
  *exists = ::stat(p.get(), &st) == 0;
  return 0;
}

long FileVeneer_delete(WenaxContext *ctx, const char16_t *path) {
  Path8 p;
  long err = p.make(path, ctx);
  if (err != 0) return err;
  // remove takes files and empty directories; a directory with contents fails.
  return ::remove(p.get()) == 0 ? 0 : File_Err_Delete;
}

long FileVeneer_rename(WenaxContext *ctx, const char16_t *from, const char16_t *to) {
  Path8 a, b;
  long err = a.make(from, ctx);
  if (err == 0) err = b.make(to, ctx);
  if (err != 0) return err;
  // An existing target file is replaced in one step. A move to another file system is refused by
  // the system and is not turned into a copy.
  if (::rename(a.get(), b.get()) == 0) return 0;
  Debug_printf("Error renaming %s to %s: %s\n", a.get(), b.get(), Pal_strerror(errno));
  return File_Err_Rename;
}

namespace {

// Copies the whole source into the target, which is emptied first unless it is the source itself.
long copyDescriptors(int source, int target) {
  struct stat s1, s2;
  if (::fstat(source, &s1) != 0 || ::fstat(target, &s2) != 0) return File_Err_Copy;
  // Device and inode together identify a file, so this catches the same file under another path or
  // through a hard link before the target is emptied.
  if (s1.st_dev == s2.st_dev && s1.st_ino == s2.st_ino) return File_Err_Copy;
  // Both descriptors go back to the start, so the whole source is copied wherever its handle
  // stood.
  if (::ftruncate(target, 0) != 0 || ::lseek(target, 0, SEEK_SET) != 0 || ::lseek(source, 0, SEEK_SET) != 0)
    return File_Err_Copy;
  uint8_t chunk[kCopyChunk];
  for (;;) {
    ssize_t r = ::read(source, chunk, sizeof chunk);
    if (r < 0) {
      if (errno == EINTR) continue;
      return File_Err_Copy;
    }
    if (r == 0) break;
    long err = writeAll(target, chunk, static_cast<size_t>(r), File_Err_Copy);
    if (err != 0) return err;
    // A stop or an error midway leaves the target with the part written so far.
    if (Pal_Thread_testShutdown() != 0) return File_Err_StopRequested;
  }
  return 0;
}

}  // namespace

long FileVeneer_copy(WenaxContext *ctx, const char16_t *from, const char16_t *to) {
  Path8 a, b;
  long err = a.make(from, ctx);
  if (err == 0) err = b.make(to, ctx);
  if (err != 0) return err;
  Fd source(::open(a.get(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return File_Err_Copy;
  // The target is truncated only once it is known not to be the source, which would be emptied.
  Fd target(::open(b.get(), O_WRONLY | O_CREAT | O_CLOEXEC, kFileMode));
  if (target.get() < 0) return File_Err_Copy;
  err = copyDescriptors(source.get(), target.get());
  if (err != 0) return err;
  // The target is closed by hand because a late write error can show up only here. The release
  // keeps the destructor from closing it again.
  return ::close(target.release()) == 0 ? 0 : File_Err_Copy;
}

long FileVeneer_copyOpen(FileVeneer *source, FileVeneer *target) {
  // Directory handles have fd -1 and are refused along with null ones.
  if (source == nullptr || target == nullptr || source->fd < 0 || target->fd < 0) return File_Err_Copy;
  long err = copyDescriptors(static_cast<int>(source->fd), static_cast<int>(target->fd));
  // The handles' positions follow their descriptors, which the copy moved.
  for (FileVeneer *h : {source, target}) {
    // Runs after a failed copy too, since the descriptors may have moved before the failure.
    off_t at = ::lseek(static_cast<int>(h->fd), 0, SEEK_CUR);
    if (at >= 0) h->position = static_cast<uint64_t>(at);
  }
  return err;
}

// Makes each directory that is followed by a separator, from the top down. For "/a/b/c.txt" it
// makes "/a" and "/a/b" but not "c.txt"; a last directory is made only if a separator ends the
// path.
long FileVeneer_createPath(WenaxContext *ctx, const char16_t *path) {
  Path8 p;
  long err = p.make(path, ctx);
  if (err != 0) return err;
  char *s = const_cast<char *>(p.get());
  // Starts after the first character, so a leading "/" is not cut down to an empty name; an empty
  // path stays on its terminator and does nothing.
  for (char *c = s + (s[0] != 0 ? 1 : 0); *c != 0; ++c) {
    if (*c != '/' && *c != '\\') continue;
    char saved = *c;
    *c = 0;
    if (::mkdir(s, kDirectoryMode) != 0) {
      struct stat st;
      // A directory that is already there is fine, anything else under that name stops the walk.
      // Directories made before that stay.
      if (errno != EEXIST || ::stat(s, &st) != 0 || !S_ISDIR(st.st_mode)) return File_Err_NotDirectory;
    }
    *c = saved;
  }
  return 0;
}

// These queries by path have no answer here: they return a fixed error and leave the output
// untouched, so callers must look at the result first.
long FileVeneer_isDirectory(WenaxContext *, const char16_t *, int *) { return File_Err_UnknownInfo; }
long FileVeneer_getAttribs(WenaxContext *, const char16_t *, uint32_t *) { return File_Err_UnknownInfo; }
long FileVeneer_dateFromFile(WenaxContext *, const char16_t *, int64_t *) { return File_Err_UnknownInfo; }
long FileVeneer_sizeFromFile(WenaxContext *, const char16_t *, uint64_t *) { return File_Err_UnknownInfo; }
long FileVeneer_getLastEnumInfo(FileVeneer *, uint32_t, void *) { return File_Err_NotSupported; }
long FileVeneer_getMeta(FileVeneer *, uint32_t, void *) { return File_Err_NotSupported; }
long FileVeneer_getMetaByPath(WenaxContext *, const char16_t *, uint32_t, void *) { return File_Err_NotSupported; }
long FileVeneer_getLastEnumMetaData(FileVeneer *, uint32_t, void *) { return File_Err_NotSupported; }
// The calls from here on that hand out a pointer set it to null before refusing, so the caller is
// not left with a stale one.
long FileVeneer_getMimeType(WenaxContext *, const char *, char **mime) {
  *mime = nullptr;
  return File_Err_NotSupported;
}
long FileVeneer_getMimeTypeFromFileHandle(FileVeneer *, char **mime) {
  *mime = nullptr;
  return File_Err_NotSupported;
}
long FileSysVeneer_getVolumeInfoByPath(WenaxContext *, const char16_t *, void **info) {
  *info = nullptr;
  return File_Err_Volume;
}
long FileSysVeneer_freeVolumeInfo(WenaxContext *, void *) { return File_Err_Volume; }
long FileSysVeneer_getVolumesList(WenaxContext *, void **list) {
  *list = nullptr;
  return File_Err_Volume;
}
long FileSysVeneer_registerVolumeChangedNotification(WenaxContext *, void (*)(void *), void *) {
  return File_Err_Volume;
}
long FileSysVeneer_deregisterVolumeChangedNotification(WenaxContext *, void (*)(void *), void *) {
  return File_Err_Volume;
}
