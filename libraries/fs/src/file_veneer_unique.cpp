// The veneer's exclusive creation of new files and its unpredictable bytes, for temporary names.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "fs/file_disk.h"
#include "pal/mem.h"
#include "text/uconv.h"

namespace {

// Temporary files hold what the engine is writing; nobody else needs to read them.
constexpr mode_t kPrivateFileMode = 0600;

}  // namespace

long FileVeneer_createNew(WenaxContext *ctx, const char16_t *path, int *taken) {
  *taken = 0;
  if (path == nullptr) return File_Err_BadArgument;
  char *path8 = nullptr;
  long err = Uconv_fromUnicode(path, &path8, Uconv_Utf8, ctx);
  if (err != 0) return err;
  pal::MemPtr<char> owned(path8);
  int fd;
  do {
    fd = ::open(path8, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EEXIST) {
      *taken = 1;
      return 0;
    }
    return errno == EISDIR ? File_Err_IsDirectory : File_Err_NotFound;
  }
  return ::close(fd) == 0 ? 0 : File_Err_Write;
}

long FileVeneer_randomBytes(void *buffer, size_t n) {
  auto *p = static_cast<uint8_t *>(buffer);
  while (n > 0) {
    ssize_t got = ::getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return File_Err_Read;
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
  return 0;
}
