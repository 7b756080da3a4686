// Local paths of "file" URLs: the directory a host stands for, the decoded path below it, and the check
// that keeps the path inside that directory.
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fs/file_disk.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "text/uconv.h"
#include "url/url.h"

namespace {

constexpr size_t kPathMax = PATH_MAX;

// The end of the part of path[0, len) before its last component, keeping a leading "/".
size_t parentCut(const char *path, size_t len) {
  while (len > 1 && path[len - 1] == '/') --len;
  while (len > 0 && path[len - 1] != '/') --len;
  while (len > 1 && path[len - 1] == '/') --len;
  return len;
}

// Resolves path as the system will when it opens it: the longest leading part that exists goes through
// realpath (links and ".." followed), and the components that do not exist yet are appended as written.
// Fails when an existing part cannot be resolved (a dangling or looping link, no permission) and, with
// strictRest, when a component that does not exist yet is "..". work and out hold kPathMax bytes each.
bool resolveAsSystem(const char *path, bool strictRest, char *work, char *out) {
  size_t n = std::strlen(path);
  if (n == 0 || n >= kPathMax) return false;
  std::memcpy(work, path, n + 1);
  size_t cut = n;
  for (;;) {
    char saved = work[cut];
    work[cut] = 0;
    char *resolved = ::realpath(cut == 0 ? "." : work, out);
    int error = errno;
    struct stat st;
    bool presentButUnresolved = resolved == nullptr && cut > 0 && ::lstat(work, &st) == 0;
    work[cut] = saved;
    if (resolved != nullptr) break;
    if (cut == 0 || presentButUnresolved || (error != ENOENT && error != ENOTDIR)) return false;
    cut = parentCut(work, cut);
  }
  size_t len = std::strlen(out);
  for (const char *rest = work + cut; *rest != 0;) {
    while (*rest == '/') ++rest;
    if (*rest == 0) break;
    const char *end = rest;
    while (*end != 0 && *end != '/') ++end;
    size_t cl = static_cast<size_t>(end - rest);
    if (cl == 2 && rest[0] == '.' && rest[1] == '.') {
      if (strictRest) return false;
      while (len > 1 && out[len - 1] != '/') --len;
      if (len > 1) --len;
      out[len] = 0;
    } else if (!(cl == 1 && rest[0] == '.')) {
      bool slash = len == 0 || out[len - 1] != '/';
      if (len + (slash ? 1 : 0) + cl >= kPathMax) return false;
      if (slash) out[len++] = '/';
      std::memcpy(out + len, rest, cl);
      len += cl;
      out[len] = 0;
    }
    rest = end;
  }
  return true;
}

// The directory of a prefix and a path joined to it, both resolved as the system sees them, in one block of
// three kPathMax buffers (the first is work space).
struct Resolved {
  pal::MemPtr<char> block;
  const char *root = nullptr;
  const char *target = nullptr;
};

// The joined path stays inside the directory of the prefix once both are resolved as the system sees them.
long resolveInside(const char *prefix8, const char *full8, Resolved *out) {
  out->block.reset(static_cast<char *>(Pal_Mem_malloc(3 * kPathMax)));
  if (!out->block) return File_Err_NoMemory;
  char *work = out->block.get(), *root = work + kPathMax, *target = root + kPathMax;
  if (!resolveAsSystem(prefix8, false, work, root)) return File_Err_NotFound;
  if (!resolveAsSystem(full8, true, work, target)) return File_Err_NotFound;
  out->root = root;
  out->target = target;
  size_t rl = std::strlen(root);
  if (rl == 1 && root[0] == '/') return 0;
  if (std::strncmp(root, target, rl) == 0 && (target[rl] == 0 || target[rl] == '/')) return 0;
  return File_Err_NotFound;
}

// The resolved target below its resolved root, without a leading "/": "" for the root itself.
const char *belowRoot(const Resolved &r) {
  const char *below = r.target + std::strlen(r.root);
  while (*below == '/') ++below;
  return below;
}

bool hostIs(const char16_t *host, const char *name) { return ustrcmpchar(host, name) == 0; }

}  // namespace

namespace {

// The prefix directory's path joined directly to the URL's decoded path (UTF-16, new).
long joinPath(const Url *url, const char *prefix, char16_t **path, WenaxContext *ctx) {
  *path = nullptr;
  char16_t *decoded = nullptr;
  if (!Url_extractSegment(url, Url_Segment_DecodedPath, &decoded)) return File_Err_NoMemory;
  pal::MemPtr<char16_t> pathPart(decoded);
  if (decoded == nullptr || decoded[0] == 0) return File_Err_MissingPart;
  char16_t *prefix16 = nullptr;
  if (prefix != nullptr && prefix[0] != 0) {
    long err = Uconv_toUnicode(prefix, &prefix16, Uconv_Utf8, ctx);
    if (err != 0) return err;
  }
  pal::MemPtr<char16_t> prefixPart(prefix16);
  *path = ustrconcat(prefix16 != nullptr ? prefix16 : u"", decoded, static_cast<const char16_t *>(nullptr));
  return *path != nullptr ? 0 : File_Err_NoMemory;
}

// The joined path resolved inside the prefix's directory.
long resolveJoined(const char16_t *joined, const char *prefix, Resolved *out, WenaxContext *ctx) {
  char *full8 = nullptr;
  long err = Uconv_fromUnicode(joined, &full8, Uconv_Utf8, ctx);
  if (err != 0) return err;
  pal::MemPtr<char> full(full8);
  return resolveInside(prefix, full8, out);
}

// The directory a "file" URL's host stands for: NULL for none, which leaves the path unconfined.
long prefixOfHost(const Url *url, const char **prefix) {
  *prefix = nullptr;
  if (url == nullptr || (Url_getSegmentsPresent(url) & Url_Segment_Authority) == 0) return File_Err_MissingPart;
  char16_t *host = nullptr;
  long err = Url_splitAuthority(url, nullptr, nullptr, &host, nullptr);
  if (err != 0) return err;
  pal::MemPtr<char16_t> hostText(host);
  if (host == nullptr || host[0] == 0 || hostIs(host, "localhost")) {
    *prefix = Pal_getenv("WENAX_DIRECTORY");
  } else if (hostIs(host, "resource")) {
    *prefix = Pal_getenv("WENAX_DIRECTORY_RO");
  } else if (hostIs(host, "home")) {
    *prefix = Pal_getenv("WENAX_FSROOT");
  } else if (hostIs(host, "root")) {
    *prefix = nullptr;
  } else {
    return File_Err_UnknownHost;
  }
  return 0;
}

}  // namespace

long File_makeFilename(const Url *url, const char *prefix, char16_t **path, WenaxContext *ctx) {
  *path = nullptr;
  char16_t *joined = nullptr;
  long err = joinPath(url, prefix, &joined, ctx);
  if (err != 0) return err;
  pal::MemPtr<char16_t> result(joined);
  if (prefix != nullptr && prefix[0] != 0) {
    Resolved resolved;
    err = resolveJoined(joined, prefix, &resolved, ctx);
    if (err != 0) return err;
  }
  *path = result.release();
  return 0;
}

long File_getLocalFilename(const Url *url, char16_t **path, WenaxContext *ctx) {
  *path = nullptr;
  const char *prefix = nullptr;
  long err = prefixOfHost(url, &prefix);
  if (err != 0) return err;
  return File_makeFilename(url, prefix, path, ctx);
}

long File_openLocal(const Url *url, uint32_t flags, FileVeneer **handle, WenaxContext *ctx) {
  *handle = nullptr;
  const char *prefix = nullptr;
  long err = prefixOfHost(url, &prefix);
  if (err != 0) return err;
  char16_t *joined = nullptr;
  err = joinPath(url, prefix, &joined, ctx);
  if (err != 0) return err;
  pal::MemPtr<char16_t> path(joined);
  if (prefix == nullptr || prefix[0] == 0) return FileVeneer_open(ctx, handle, joined, flags);
  // What is opened is what was checked: the path as resolved, walked down from the directory itself, so a
  // link put in place of any part of it after the check is refused instead of followed out.
  Resolved resolved;
  err = resolveJoined(joined, prefix, &resolved, ctx);
  if (err != 0) return err;
  return FileVeneer_openBelow(handle, resolved.root, belowRoot(resolved), flags);
}
