// The local files a save writes.
#include "fs/savefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fs/file_disk.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "pal/mem.h"
#include "text/utf8.h"
#include "url/url.h"

char *File_localPathUtf8(WenaxContext *ctx, const Url *url) {
  char16_t *wide = nullptr;
  if (url == nullptr || File_getLocalFilename(url, &wide, ctx) != 0 || wide == nullptr) {
    Pal_Mem_free(wide);
    return nullptr;
  }
  char *narrow = Ustring_unicodeToUtf8(wide);
  Pal_Mem_free(wide);
  return narrow;
}

bool File_pathsNameOneFile(const char *a, const char *b) {
  struct stat sa = {};
  struct stat sb = {};
  if (a == nullptr || b == nullptr || stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// Six letters or digits for a temporary name: the process, a count of the names made and the clock make
// them differ between threads and processes; a name that exists all the same is tried again.
void uniqueSuffix(char *out) {
  static std::atomic<uint64_t> made{0};
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t v = (static_cast<uint64_t>(getpid()) << 40) ^ (made.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^
               static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 20);
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int i = 0; i < 6; i++) {
    out[i] = kDigits[v % 36];
    v /= 36;
  }
}

}  // namespace

long File_createUnique(const char *stem, const char *like, long notMade, char **path) {
  *path = nullptr;
  if (stem == nullptr) return notMade;
  size_t length = std::strlen(stem) + 8;
  auto *name = static_cast<char *>(Pal_Mem_malloc(length));
  if (name == nullptr) return File_Err_NoMemory;
  // Renamed over a file, it keeps that file's permissions; otherwise it gets those any new file of the
  // process gets (the creation mask applies), not those of a private file.
  struct stat st = {};
  const bool keep = like != nullptr && stat(like, &st) == 0 && S_ISREG(st.st_mode);
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 64; attempt++) {
    std::snprintf(name, length, "%s.", stem);
    uniqueSuffix(name + length - 7);
    name[length - 1] = '\0';
    fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keep ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    Pal_Mem_free(name);
    return notMade;
  }
  if (keep) (void)fchmod(fd, st.st_mode & 07777);
  close(fd);
  *path = name;
  return 0;
}

long File_makeTemporaryBeside(const char *target, long notMade, char **path, Url **url) {
  *path = nullptr;
  *url = nullptr;
  char *name = nullptr;
  long err = File_createUnique(target, target, notMade, &name);
  if (err != 0) return err;
  err = Url_fromFilenameRoot(name, url, 0, 1);
  if (err != 0) {
    unlink(name);
    Pal_Mem_free(name);
    *url = nullptr;
    return err;
  }
  *path = name;
  return 0;
}
