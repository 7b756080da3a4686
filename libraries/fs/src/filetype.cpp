// The file-type table, lookups by extension, MIME type and content, and the types learnt at run time.
#include "fs/filetype.h"

#include <cstring>

#include "fs/file.h"
#include "fs/fss.h"
#include "fs_internal.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "text/uconv.h"
#include "url/url.h"

// Maps between file extensions, MIME types and type numbers, searching this table first and then a
// list of types learnt while running. File_getTypeFromFileExtension is the one lookup that extends
// the list: when both fail, it asks the disk file system and passes the answer to learn. The list
// belongs to the file system state of the calling thread's context; it is appended to under
// typesMutex and read without it. A learnt type's number is its position, so nodes must keep their
// order. Searches take the first fitting row, so row order decides which extension or MIME type is
// preferred.
const File_TypeRow File_typeTable[File_typeRowCount] = {
    {"html", u"text/html", 11},
    {"htm", u"text/html", 11},
    {"shtml", u"text/html", 11},
    {"stm", u"text/html", 11},
    {"php", u"text/html", 11},
    {"js", u"text/javascript", 12},
    {"js", u"application/javascript", 12},
    {"js", u"application/x-javascript", 12},
    {"js", u"text/jscript", 13},
    {"js", u"text/ecmascript", 14},
    {"js", u"application/ecmascript", 14},
    {"vbs", u"text/vbscript", 15},
    {"xml", u"text/xml", 36},
    {"xml", u"application/xml", 36},
    {"doc", u"application/msword", 6},
    {"swf", u"application/x-shockwave-flash", 9},
    {"ui", u"application/x-shockwave-flash", 9},
    {"pdf", u"application/pdf", 26},
    {"rtf", u"application/rtf", 30},
    {"txt", u"text/plain", 31},
    {"gif", u"image/gif", 10},
    {"jb2", u"image/jbig2", 16},
    {"jpg", u"image/jpeg", 17},
    {"jpeg", u"image/jpeg", 17},
    {"jps", u"image/x-jps", 19},
    {"jp2", u"image/jp2", 18},
    {"jpx", u"image/jpx", 18},
    {"pngs", u"image/x-pngs", 20},
    {"png", u"image/png", 27},
    {"bmp", u"image/x-ms-bmp", 4},
    {"bmp", u"image/x-windows-bmp", 4},
    {"draw", u"application/vnd.riscos.drawfile", 7},
    {"ppt", u"application/powerpoint", 28},
    {"ppt", u"application/vnd.ms-powerpoint", 28},
    {"ppt", u"application/mspowerpoint", 28},
    {"ppt", u"application/x-mspowerpoint", 28},
    {"pps", u"application/powerpoint", 29},
    {"pps", u"application/vnd.ms-powerpoint", 29},
    {"pps", u"application/mspowerpoint", 29},
    {"pps", u"application/x-mspowerpoint", 29},
    {"zip", u"application/zip", 37},
    {"wmf", u"image/x-wmf", 34},
    {"wmf", u"application/x-msmetafile", 34},
    {"wmf", u"windows/metafile", 34},
    {"emf", u"image/x-emf", 8},
    {"csv", u"text/comma-separated-values", 5},
    {"mpg", u"video/mpeg", 24},
    {"mpeg", u"video/mpeg", 24},
    {"pav", u"video/vnd.vorlix.pav", 25},
    {"avi", u"video/x-msvideo", 3},
    {"mov", u"video/quicktime", 22},
    {"amr", u"audio/amr", 32},
    {"wav", u"audio/x-wav", 33},
    {"mp3", u"audio/mpeg", 23},
    {"xls", u"application/vnd.ms-excel", 35},
    {"xls", u"application/excel", 35},
    {"xls", u"application/x-excel", 35},
    {"xls", u"application/x-msexcel", 35},
    {"mht", u"multipart/related", 21},
    {"mhtm", u"multipart/related", 21},
    {"mhtml", u"multipart/related", 21},
    {"eml", u"multipart/related", 21},
    {"dmt", u"multipart/related", 21},
    {"mcf", u"application/vnd.vorlix.mcf", 38},
    {"hwp", u"application/hangul", 39},
    {"hwpx", u"application/hwp+zip", 40},
    {"widget", u"application/widget", 63},
    {"plug", u"application/vnd.vorlix.plugin", 64},
    {"wmv", u"video/x-ms-wmv", 41},
    {"wvx", u"video/x-ms-wvx", 42},
    {"asx", u"video/x-ms-asf", 43},
    {"asf", u"video/x-ms-asf", 43},
    {"nsc", u"video/x-ms-asf", 43},
    {"wma", u"audio/x-ms-wma", 44},
    {"wax", u"audio/x-ms-wax", 45},
    {"odt", u"application/vnd.oasis.opendocument.text", 46},
    {"docx", u"application/vnd.openxmlformats-officedocument.wordprocessingml.document", 47},
    {"docm", u"application/vnd.ms-word.document.macroEnabled.12", 48},
    {"dotx", u"application/vnd.openxmlformats-officedocument.wordprocessingml.template", 49},
    {"dotm", u"application/vnd.ms-word.template.macroEnabled.12", 50},
    {"pptx", u"application/vnd.openxmlformats-officedocument.presentationml.presentation", 51},
    {"pptm", u"application/vnd.ms-powerpoint.presentation.macroEnabled.12", 52},
    {"ppsx", u"application/vnd.openxmlformats-officedocument.presentationml.slideshow", 53},
    {"potx", u"application/vnd.openxmlformats-officedocument.presentationml.template", 54},
    {"potm", u"application/vnd.ms-powerpoint.template.macroEnabled.12", 55},
    {"ppsm", u"application/vnd.ms-powerpoint.slideshow.macroEnabled.12", 56},
    {"xlsx", u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", 57},
    {"xlsm", u"application/vnd.ms-excel.sheet.macroEnabled.12", 58},
    {"xltx", u"application/vnd.openxmlformats-officedocument.spreadsheetml.template", 59},
    {"xltm", u"application/vnd.ms-excel.template.macroEnabled.12", 60},
    {"3gp", u"video/3gpp", 61},
    {"3g2", u"video/3gpp", 61},
    {"mp4", u"video/mp4", 62},
    {"skm", u"application/x-koan", 65},
    {"dcf", u"application/vnd.oma.drm.dcf", 66},
    {"odf", u"application/vnd.oma.drm.dcf", 67},
    {"tif", u"image/tiff", 68},
    {"tiff", u"image/tiff", 68},
};

namespace {

constexpr char16_t kOctetStream[] = u"application/octet-stream";

char16_t lowerAscii(char16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c; }

// The UTF-16 text [s, s + n) equals the ASCII text ignoring ASCII case.
bool equalsIgnoringCase(const char16_t *s, size_t n, const char *ascii) {
  size_t i = 0;
  for (; i < n; ++i) {
    char16_t a = ascii[i] != 0 ? static_cast<unsigned char>(ascii[i]) : 0;
    // A terminator within the first n characters means that ascii is shorter; returning at once
    // keeps the loop from reading past it.
    if (a == 0 || lowerAscii(s[i]) != lowerAscii(a)) return false;
  }
  // All n units matched, but ascii may go on: "htm" must not match "html".
  return ascii[i] == 0;
}

// Two UTF-16 texts of length n are equal ignoring ASCII case.
bool equalsIgnoringCase16(const char16_t *a, const char16_t *b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

WenaxContext *threadContext() { return Pal_Thread_context(Pal_Thread_self()); }

// Null when the thread has no context or its context has no file systems; the lookups then have
// the table alone to work from.
Fs_State *threadSwitch() {
  WenaxContext *ctx = threadContext();
  return ctx != nullptr ? ctx->fileSystems : nullptr;
}

// These acquire loads pair with the release store in learn, so a reader that sees a node also sees
// its texts and link filled in, without taking typesMutex.
Fs_LearntType *firstLearnt(Fs_State *fs) { return __atomic_load_n(&fs->learntTypes, __ATOMIC_ACQUIRE); }
Fs_LearntType *nextLearnt(Fs_LearntType *node) { return __atomic_load_n(&node->next, __ATOMIC_ACQUIRE); }

// Appends a learnt type; its position in the list (from 70), or 69 when it cannot be kept.
int32_t learn(Fs_State *fs, const char *extension8, const char16_t *mime) {
  size_t extLength = std::strlen(extension8);
  size_t mimeUnits = ustrlen(mime) + 1;
  // One block: the node, the extension and its terminator, then the MIME text.
  size_t mimeAt = (sizeof(Fs_LearntType) + extLength + 1 + 1) & ~static_cast<size_t>(1);
  // A single allocation lets one Pal_Mem_free release the node and both texts. mimeAt is rounded
  // up to an even offset for char16_t: with "ab", the 3 bytes of extension are followed by one of
  // padding.
  auto *node = static_cast<Fs_LearntType *>(Pal_Mem_malloc(mimeAt + mimeUnits * sizeof(char16_t)));
  if (node == nullptr) return File_Type_Unknown;
  char *base = reinterpret_cast<char *>(node);
  node->next = nullptr;
  node->mimeOffset = static_cast<int32_t>(extLength + 1);
  node->extension = base + sizeof(Fs_LearntType);
  std::memcpy(node->extension, extension8, extLength + 1);
  node->mime = reinterpret_cast<char16_t *>(base + mimeAt);
  std::memcpy(node->mime, mime, mimeUnits * sizeof(char16_t));
  // Taken once the node's contents are complete, and held over both the walk and the append, so
  // two threads cannot claim the same link or the same number.
  pal::MutexGuard guard(&fs->typesMutex);
  if (!guard.locked()) {
    Pal_Mem_free(node);
    return File_Type_Unknown;
  }
  int32_t type = File_Type_FirstLearnt;
  Fs_LearntType **link = &fs->learntTypes;
  // Appending at the end leaves the numbers of earlier nodes unchanged. The count moves along with
  // link, so the second node gets 71.
  while (*link != nullptr) {
    link = &(*link)->next;
    ++type;
  }
  // Publishes the node. Its texts must not change afterwards, as readers hold no lock.
  __atomic_store_n(link, node, __ATOMIC_RELEASE);
  return type;
}

const Fss *diskFss(Fs_State *fs) {
  if (fs == nullptr) return nullptr;
  const Fss &s = fs->slots[Fs_Slot_File];
  return s.name != nullptr ? &s : nullptr;
}

}  // namespace

// Takes no lock, so no other thread may still be using the list. MIME and extension pointers
// handed out for learnt types become invalid here too.
void fs_freeLearntTypes(Fs_State *fs) {
  Fs_LearntType *node = fs->learntTypes;
  fs->learntTypes = nullptr;
  while (node != nullptr) {
    Fs_LearntType *next = node->next;
    Pal_Mem_free(node);
    node = next;
  }
}

// Tries the table, then the learnt list, then the disk file system, and stops at the first hit.
// *mime points at constant text or into a learnt node, so the caller must not free it; it is
// octet-stream whenever the type is unknown.
int32_t File_getTypeFromFileExtension(const char16_t *name, const char16_t **mime) {
  const char16_t *ignored;
  if (mime == nullptr) mime = &ignored;
  *mime = kOctetStream;
  if (name == nullptr) return File_Type_Unknown;
  const char16_t *slash = ustrrchr(name, u'/');
  // Searching from the last slash keeps a dot in a directory name from counting: "v1.2/readme" has
  // no extension.
  const char16_t *leaf = slash != nullptr ? slash : name;
  const char16_t *dot = ustrrchr(leaf, u'.');
  if (dot == nullptr) return File_Type_Unknown;
  const char16_t *ext = dot + 1;
  size_t n = ustrlen(ext);
  for (const File_TypeRow &row : File_typeTable) {
    // The first test keeps a name that ends in a dot, whose extension is empty, from matching a
    // row without an extension.
    if (row.extension[0] != 0 && equalsIgnoringCase(ext, n, row.extension)) {
      *mime = row.mime;
      return static_cast<int32_t>(row.type);
    }
  }
  Fs_State *fs = threadSwitch();
  if (fs == nullptr) return File_Type_Unknown;
  char *ext8 = nullptr;
  if (Uconv_fromUnicode(ext, &ext8, Uconv_Utf8, threadContext()) != 0) return File_Type_Unknown;
  int32_t type = File_Type_FirstLearnt;
  for (Fs_LearntType *node = firstLearnt(fs); node != nullptr; node = nextLearnt(node), ++type) {
    if (Pal_strcasecmp(ext8, node->extension) == 0) {
      Pal_Mem_free(ext8);
      *mime = node->mime;
      return type;
    }
  }
  const Fss *disk = diskFss(fs);
  if (disk == nullptr || disk->getMimeType == nullptr) {
    Pal_Mem_free(ext8);
    return File_Type_Unknown;
  }
  char *mime8 = nullptr;
  long err = disk->getMimeType(threadContext(), ext8, &mime8);
  int32_t learnt = File_Type_Unknown;
  if (err == 0 && mime8 != nullptr) {
    char16_t *mime16 = nullptr;
    if (Uconv_toUnicode(mime8, &mime16, Uconv_Utf8, threadContext()) == 0) {
      // Only a usable answer is kept; an extension that the file system cannot name is asked about
      // again on the next call.
      learnt = learn(fs, ext8, mime16);
      if (learnt != File_Type_Unknown) {
        const char16_t *stored = nullptr;
        // mime16 is freed below, so the caller is given the copy held in the learnt node.
        File_getMimeStringFromType(learnt, &stored);
        if (stored != nullptr) *mime = stored;
      }
    }
    Pal_Mem_free(mime16);
  }
  Pal_Mem_free(mime8);
  Pal_Mem_free(ext8);
  return learnt;
}

long File_getTypeFromUrl(const Url *url, const char16_t **mime, int32_t *type) {
  if (mime != nullptr) *mime = kOctetStream;
  if (type != nullptr) *type = File_Type_Unknown;
  char16_t *path = nullptr;
  if (!Url_extractSegment(url, Url_Segment_Path, &path)) return File_Err_NoMemory;
  // The path may be null here, for which the lookup answers File_Type_Unknown.
  int32_t t = File_getTypeFromFileExtension(path, mime);
  Pal_Mem_free(path);
  if (type != nullptr) *type = t;
  return 0;
}

// length counts UTF-16 units, and mime needs no terminator, since no more than that many are read.
// Parameters are not cut off, so for "text/html; charset=utf-8" the caller has to pass 9.
int32_t File_getTypeFromMimeString(const char16_t *mime, size_t length) {
  if (mime == nullptr) return File_Type_Unknown;
  for (const File_TypeRow &row : File_typeTable) {
    // Comparing the lengths first keeps the reads within both texts. The first row wins, so
    // "application/powerpoint" gives 28 and not the 29 of "pps".
    if (ustrlen(row.mime) == length && equalsIgnoringCase16(mime, row.mime, length))
      return static_cast<int32_t>(row.type);
  }
  Fs_State *fs = threadSwitch();
  if (fs == nullptr) return File_Type_Unknown;
  int32_t type = File_Type_FirstLearnt;
  for (Fs_LearntType *node = firstLearnt(fs); node != nullptr; node = nextLearnt(node), ++type) {
    if (ustrlen(node->mime) == length && equalsIgnoringCase16(mime, node->mime, length)) return type;
  }
  return File_Type_Unknown;
}

// Returns 0 even when nothing fits, so callers have to test *mime for null.
long File_getMimeStringFromType(int32_t type, const char16_t **mime) {
  *mime = nullptr;
  if (type < File_Type_FirstLearnt) {
    // A type with several MIME names yields that of its first row: 12 gives text/javascript.
    for (const File_TypeRow &row : File_typeTable) {
      if (static_cast<int32_t>(row.type) == type) {
        *mime = row.mime;
        break;
      }
    }
    return 0;
  }
  Fs_State *fs = threadSwitch();
  if (fs == nullptr) return 0;
  int32_t at = File_Type_FirstLearnt;
  for (Fs_LearntType *node = firstLearnt(fs); node != nullptr; node = nextLearnt(node), ++at) {
    if (at == type) {
      *mime = node->mime;
      break;
    }
  }
  return 0;
}

// The text belongs to the table or to a learnt node and is not the caller's to free. Type 17 gives
// "jpg", since that row precedes "jpeg".
const char *File_getFileExtensionFromType(int32_t type) {
  if (type < File_Type_FirstLearnt) {
    for (const File_TypeRow &row : File_typeTable) {
      if (static_cast<int32_t>(row.type) == type && row.extension[0] != 0) return row.extension;
    }
    return nullptr;
  }
  Fs_State *fs = threadSwitch();
  if (fs == nullptr) return nullptr;
  // Nodes do not store their number, so the position is counted again, just as learn counted it.
  int32_t at = File_Type_FirstLearnt;
  for (Fs_LearntType *node = firstLearnt(fs); node != nullptr; node = nextLearnt(node), ++at) {
    if (at == type) return node->extension;
  }
  return nullptr;
}

// Goes by what the disk file system reports for the open file, not by its name. Only the table is
// searched for the reported MIME type, so a learnt type is not returned, and a MIME type outside
// the table leaves octet-stream in place.
int32_t File_getTypeFromFile(File *file, const char16_t **mime) {
  const char16_t *ignored;
  if (mime == nullptr) mime = &ignored;
  *mime = kOctetStream;
  const Fss *disk = diskFss(threadSwitch());
  // Only the disk file system can look at a handle's content, and only at handles of its own.
  if (file == nullptr || file->fssIndex != Fs_Slot_File || disk == nullptr || disk->getMimeTypeFromFile == nullptr)
    return File_Type_Unknown;
  char *mime8 = nullptr;
  if (disk->getMimeTypeFromFile(file, &mime8) != 0 || mime8 == nullptr) {
    Pal_Mem_free(mime8);
    return File_Type_Unknown;
  }
  int32_t type = File_Type_Unknown;
  for (const File_TypeRow &row : File_typeTable) {
    if (equalsIgnoringCase(row.mime, ustrlen(row.mime), mime8)) {
      *mime = row.mime;
      type = static_cast<int32_t>(row.type);
      break;
    }
  }
  Pal_Mem_free(mime8);
  return type;
}

// Works the type out once and stores it in file with its MIME pointer; later calls read the stored
// pair.
long File_getType(File *file, const char16_t **mime, int32_t *type) {
  if (file == nullptr) return File_Err_BadArgument;
  if (file->fileType == File_Type_Undetermined) {
    int32_t t = File_Type_Unknown;
    if (file->url != nullptr) {
      char16_t *path = nullptr;
      // Returning here leaves fileType undetermined, so the next call tries again.
      if (!Url_extractSegment(file->url, Url_Segment_Path, &path)) return File_Err_NoMemory;
      t = File_getTypeFromFileExtension(path, &file->mimeType);
      Pal_Mem_free(path);
    }
    // The content is consulted only when the extension tells nothing, which includes a file
    // without a url.
    if (t == File_Type_Unknown) t = File_getTypeFromFile(file, &file->mimeType);
    // An unknown result is stored as well, so the content is not examined again on later calls.
    file->fileType = t;
  }
  if (mime != nullptr) *mime = file->mimeType;
  if (type != nullptr) *type = file->fileType;
  return 0;
}

int File_getCategoryFromLocationType(int locationType) {
  // Index 0 is filler, as valid location types start at 1: types 1 to 3 give 0, 4 to 6 give 1, and
  // 7 and 8 give 2. Anything outside that range gives 3. The upper bound in the test below has to
  // follow the size of this array.
  static constexpr int kCategory[] = {3, 0, 0, 0, 1, 1, 1, 2, 2};
  return locationType >= 1 && locationType <= 8 ? kCategory[locationType] : 3;
}
