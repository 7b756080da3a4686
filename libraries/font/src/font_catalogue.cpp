// The font catalogue: the results of loading local font files, kept between runs in one cache file.
#include "font_catalogue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "font/font_errors.h"
#include "font/font_local.h"
#include "font/font_object.h"
#include "font/font_truetype.h"
#include "fs/file_disk.h"
#include "pal/mem.h"
#include "text/utf8.h"
#include "url/url.h"

namespace {

using String = std::basic_string<char, std::char_traits<char>, pal::Allocator<char>>;
using Snapshots = std::vector<Font_TrueType_Snapshot, pal::Allocator<Font_TrueType_Snapshot>>;

constexpr char kMagic[8] = {'Q', 'Z', 'F', 'C', 'A', 'T', '\r', '\n'};
constexpr const char *kFolder = "/qzdochandler";
constexpr const char *kFileName = "/font-catalogue";

struct FileKey {
  uint64_t size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const FileKey &o) const { return size == o.size && mtimeNs == o.mtimeNs; }
};

struct Entry {
  FileKey key;
  int64_t status = 0;  // the load's error, 0 when the file's fonts are in snapshots
  Snapshots snapshots;
  bool touched = false;  // looked up or recorded in this run
};

struct Header {
  char magic[8];
  uint32_t version;
  uint32_t snapshotSize;
  uint32_t entryCount;
  uint32_t reserved;
  uint64_t bodyBytes;
  uint64_t checksum;
};

struct EntryHeader {
  uint32_t pathLength;
  uint32_t count;
  uint64_t size;
  int64_t mtimeNs;
  int64_t status;
};

// The file's checksum: FNV-1a over 64-bit words (and the bytes after the last whole word), which costs a
// start-up a fraction of what a byte at a time would.
uint64_t fnv(const uint8_t *p, size_t n) {
  uint64_t h = 14695981039346656037ull;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    h ^= word;
    h *= 1099511628211ull;
    h ^= h >> 29;
  }
  for (; i < n; i++) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

bool statFile(const char *path, FileKey *key) {
  struct stat st{};
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  key->size = static_cast<uint64_t>(st.st_size);
  key->mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

// The failures that the file's content decides, which its next load would meet again.
bool saysWhatTheFileIs(long err) {
  for (long content : {Font_Err_BadHead, Font_Err_NoCmap, Font_Err_Unsupported, Font_Err_MissingTable,
                       Font_Err_TooManyMembers, Font_Err_FrameBeyond, Font_Err_ReadBeyond, Font_Err_FrameJump})
    if (err == content) return true;
  return false;
}

// The kinds whose loads a snapshot can stand for, by the file name's extension.
bool catalogued(const char16_t *path) {
  int32_t format = Font_Internal_getFormat(path);
  return format == Font_Kind_TrueType || format == Font_Kind_Collection || format == Font_Kind_OpenTypeCff;
}

// The same for a path in UTF-8: the extensions are plain ASCII.
bool cataloguedUtf8(const char *path) {
  const char *dot = std::strrchr(path, '.');
  if (dot == nullptr || std::strchr(dot, '/') != nullptr) return false;
  char16_t extension[8] = {};
  size_t n = std::strlen(dot);
  if (n >= std::size(extension)) return false;  // longer than any font extension
  for (size_t i = 0; i < n; i++) extension[i] = static_cast<unsigned char>(dot[i]);
  return catalogued(extension);
}

struct PathHash {
  size_t operator()(const String &s) const { return std::hash<std::string_view>{}(std::string_view(s)); }
};

}  // namespace

struct Font_Catalogue {
  using Map = std::unordered_map<String, Entry, PathHash, std::equal_to<String>,
                                 pal::Allocator<std::pair<const String, Entry>>>;
  String path;
  Map entries;
  bool dirty = false;
  uint32_t fromCatalogue = 0;
  uint32_t fromFiles = 0;
};

namespace {

// The bytes of a whole file, read into a block of their own that is not cleared first.
struct FileBytes {
  pal::MemPtr<uint8_t> block;
  size_t length = 0;
  const uint8_t *data() const { return block.get(); }
  size_t size() const { return length; }
};

// Reads the whole file, of at most Font_Catalogue_MaxBytes; false when it cannot.
bool readWhole(const char *path, FileBytes *bytes) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= Font_Catalogue_MaxBytes;
  if (ok) {
    auto size = static_cast<size_t>(st.st_size);
    bytes->block.reset(static_cast<uint8_t *>(Pal_Mem_malloc(size > 0 ? size : 1)));
    ok = bytes->block.get() != nullptr;
    size_t done = 0;
    while (ok && done < size) {
      ssize_t got = ::read(fd, bytes->block.get() + done, size - done);
      if (got < 0 && errno == EINTR) continue;
      ok = got > 0;
      if (ok) done += static_cast<size_t>(got);
    }
    bytes->length = ok ? size : 0;
  }
  ::close(fd);
  return ok;
}

// Takes in the entries of a catalogue file; a file of another version, a damaged one or one that
// contradicts itself anywhere adds nothing.
void parse(Font_Catalogue *c, const FileBytes &bytes) {
  Header h{};
  if (bytes.size() < sizeof h) return;
  std::memcpy(&h, bytes.data(), sizeof h);
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.version != Font_Catalogue_Version ||
      h.snapshotSize != sizeof(Font_TrueType_Snapshot) || h.entryCount > Font_Catalogue_MaxEntries ||
      h.bodyBytes != bytes.size() - sizeof h || fnv(bytes.data() + sizeof h, h.bodyBytes) != h.checksum)
    return;
  Font_Catalogue::Map entries;
  entries.reserve(h.entryCount);
  size_t at = sizeof h;
  for (uint32_t i = 0; i < h.entryCount; i++) {
    EntryHeader e{};
    if (bytes.size() - at < sizeof e) return;
    std::memcpy(&e, bytes.data() + at, sizeof e);
    at += sizeof e;
    if (e.count > Font_Local_MaxFontsPerFile || e.pathLength == 0 || bytes.size() - at < e.pathLength) return;
    String path(reinterpret_cast<const char *>(bytes.data() + at), e.pathLength);
    at += e.pathLength;
    uint64_t snapshotBytes = uint64_t{e.count} * sizeof(Font_TrueType_Snapshot);
    if (bytes.size() - at < snapshotBytes || (e.status == 0) != (e.count > 0)) return;
    Entry entry;
    entry.key = {e.size, e.mtimeNs};
    entry.status = e.status;
    entry.snapshots.resize(e.count);
    if (e.count > 0) std::memcpy(entry.snapshots.data(), bytes.data() + at, snapshotBytes);
    at += snapshotBytes;
    entries.insert_or_assign(std::move(path), std::move(entry));
  }
  if (at != bytes.size()) return;
  c->entries = std::move(entries);
}

template <class T>
void append(std::vector<uint8_t, pal::Allocator<uint8_t>> &out, const T *data, size_t n) {
  const auto *p = reinterpret_cast<const uint8_t *>(data);
  out.insert(out.end(), p, p + n);
}

// Writes all of bytes to a new file beside path and renames it over path.
bool writeAtomically(const String &path, const std::vector<uint8_t, pal::Allocator<uint8_t>> &bytes) {
  String folder = path.substr(0, path.rfind('/'));
  String parent = folder.substr(0, folder.rfind('/'));
  ::mkdir(parent.c_str(), 0700);
  ::mkdir(folder.c_str(), 0700);
  String temporary = path + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    ok = put > 0;
    if (ok) done += static_cast<size_t>(put);
  }
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

long loadFromFile(WenaxContext *ctx, const Url *location, Font_Object **fonts, int32_t *count) {
  return Font_Object_loadFont(ctx, location, fonts, count);
}

}  // namespace

long Font_Catalogue_open(const char *path, Font_Catalogue **out) {
  *out = nullptr;
  String where;
  try {
    if (path != nullptr) {
      where = path;
    } else {
      const char *cache = std::getenv("XDG_CACHE_HOME");
      const char *home = std::getenv("HOME");
      if (cache != nullptr && cache[0] == '/') {
        where = cache;
      } else if (home != nullptr && home[0] == '/') {
        where = home;
        where += "/.cache";
      } else {
        return 0;
      }
      where += kFolder;
      where += kFileName;
    }
  } catch (const std::bad_alloc &) {
    return Font_Err_NoMemory;
  }
  void *room = Pal_Mem_malloc(sizeof(Font_Catalogue));
  if (room == nullptr) return Font_Err_NoMemory;
  auto *c = new (room) Font_Catalogue();
  try {
    c->path = std::move(where);
    FileBytes bytes;
    if (readWhole(c->path.c_str(), &bytes)) parse(c, bytes);
  } catch (const std::bad_alloc &) {
    // Without room for the old entries the catalogue starts empty and is written anew.
    c->entries.clear();
  }
  *out = c;
  return 0;
}

void Font_Catalogue_destroy(Font_Catalogue *c) {
  if (c == nullptr) return;
  c->~Font_Catalogue();
  Pal_Mem_free(c);
}

long Font_Catalogue_save(Font_Catalogue *c) {
  if (c == nullptr || !c->dirty) return 0;
  try {
    std::vector<uint8_t, pal::Allocator<uint8_t>> bytes(sizeof(Header));
    uint32_t written = 0;
    for (const auto &[path, entry] : c->entries) {
      // An entry this run did not look at stays while its file is there as it was.
      FileKey now;
      if (!entry.touched && (!statFile(path.c_str(), &now) || !(now == entry.key))) continue;
      if (written == Font_Catalogue_MaxEntries) break;
      EntryHeader e{static_cast<uint32_t>(path.size()), static_cast<uint32_t>(entry.snapshots.size()), entry.key.size,
                    entry.key.mtimeNs, entry.status};
      append(bytes, &e, sizeof e);
      append(bytes, path.data(), path.size());
      append(bytes, entry.snapshots.data(), entry.snapshots.size() * sizeof(Font_TrueType_Snapshot));
      written++;
    }
    Header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.version = Font_Catalogue_Version;
    h.snapshotSize = sizeof(Font_TrueType_Snapshot);
    h.entryCount = written;
    h.bodyBytes = bytes.size() - sizeof h;
    h.checksum = fnv(bytes.data() + sizeof h, h.bodyBytes);
    std::memcpy(bytes.data(), &h, sizeof h);
    // A catalogue that cannot be written costs the next run its speed, nothing else.
    if (writeAtomically(c->path, bytes)) c->dirty = false;
  } catch (const std::bad_alloc &) {
    return Font_Err_NoMemory;
  }
  return 0;
}

long Font_Catalogue_loadFont(WenaxContext *ctx, Font_Catalogue *c, const Url *location, Font_Object **fonts,
                             int32_t *count) {
  *count = 0;
  if (c == nullptr) return loadFromFile(ctx, location, fonts, count);
  char16_t *path16 = nullptr;
  if (File_getLocalFilename(location, &path16, ctx) != 0 || path16 == nullptr) {
    Pal_Mem_free(path16);
    return loadFromFile(ctx, location, fonts, count);
  }
  pal::MemPtr<char16_t> ownPath16(path16);
  if (!catalogued(path16)) return loadFromFile(ctx, location, fonts, count);
  pal::MemPtr<char> path(Ustring_unicodeToUtf8(path16));
  if (path.get() == nullptr) return loadFromFile(ctx, location, fonts, count);
  return Font_Catalogue_loadFontAt(ctx, c, location, path.get(), fonts, count);
}

long Font_Catalogue_loadFontAt(WenaxContext *ctx, Font_Catalogue *c, const Url *location, const char *path,
                               Font_Object **fonts, int32_t *count, Url **take) {
  *count = 0;
  if (c == nullptr || !cataloguedUtf8(path)) return loadFromFile(ctx, location, fonts, count);
  FileKey key;
  if (!statFile(path, &key)) return loadFromFile(ctx, location, fonts, count);
  try {
    String name(path);
    auto found = c->entries.find(name);
    if (found != c->entries.end() && found->second.key == key) {
      Entry &entry = found->second;
      entry.touched = true;
      if (entry.status != 0) {
        c->fromCatalogue++;
        return entry.status;
      }
      long err = 0;
      for (size_t i = 0; i < entry.snapshots.size() && err == 0; i++) {
        Url **last = i + 1 == entry.snapshots.size() ? take : nullptr;
        err = Font_TrueType_fromSnapshot(ctx, location, key.size, &entry.snapshots[i], &fonts[*count], last);
        if (err == 0) ++*count;
      }
      if (err == 0) {
        c->fromCatalogue++;
        return 0;
      }
      // A snapshot that cannot stand for a load: the file is read after all, and its entry made anew.
      for (int32_t k = 0; k < *count; k++) Font_Object_destroy(fonts[k]);
      *count = 0;
    }
    long err = loadFromFile(ctx, location, fonts, count);
    c->fromFiles++;
    if (err != 0 && !saysWhatTheFileIs(err)) return err;
    Entry entry;
    entry.key = key;
    entry.status = err;
    entry.touched = true;
    for (int32_t i = 0; err == 0 && i < *count; i++) {
      Font_TrueType_Snapshot s;
      if (Font_TrueType_snapshot(fonts[i], &s) != 0) return 0;  // a kind no snapshot holds: not recorded
      entry.snapshots.push_back(s);
    }
    c->entries[name] = std::move(entry);
    c->dirty = true;
    return err;
  } catch (const std::bad_alloc &) {
    for (int32_t k = 0; k < *count; k++) Font_Object_destroy(fonts[k]);
    *count = 0;
    return Font_Err_NoMemory;
  }
}

void Font_Catalogue_counts(const Font_Catalogue *c, uint32_t *fromCatalogue, uint32_t *fromFiles) {
  *fromCatalogue = c != nullptr ? c->fromCatalogue : 0;
  *fromFiles = c != nullptr ? c->fromFiles : 0;
}

uint32_t Font_Catalogue_entryCount(const Font_Catalogue *c) {
  return c != nullptr ? static_cast<uint32_t>(c->entries.size()) : 0;
}
