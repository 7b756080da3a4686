// The local files a save writes.
#include "fs/savefile.h"

#include <sys/stat.h>
#include <unistd.h>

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

long File_makeTemporaryBeside(const char *target, long notMade, char **path, Url **url) {
  *path = nullptr;
  *url = nullptr;
  if (target == nullptr) return notMade;
  size_t length = std::strlen(target) + 8;
  auto *name = static_cast<char *>(Pal_Mem_malloc(length));
  if (name == nullptr) return File_Err_NoMemory;
  std::snprintf(name, length, "%s.XXXXXX", target);
  int fd = mkstemp(name);
  if (fd < 0) {
    Pal_Mem_free(name);
    return notMade;
  }
  // Renamed over the target, it keeps the target's permissions rather than those of a private file.
  struct stat st = {};
  if (stat(target, &st) == 0 && S_ISREG(st.st_mode)) (void)fchmod(fd, st.st_mode & 07777);
  close(fd);
  long err = Url_fromFilenameRoot(name, url, 0, 1);
  if (err != 0) {
    unlink(name);
    Pal_Mem_free(name);
    *url = nullptr;
    return err;
  }
  *path = name;
  return 0;
}
