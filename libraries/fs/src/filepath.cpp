// Path helpers over 8-bit names, and paths turned into file URLs.
#include "fs/filepath.h"

#include <cstdarg>
#include <cstring>

#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "text/uconv.h"
#include "text/ustrutil.h"
#include "url/url.h"

// Takes apart, compares, cleans and builds file names and addresses held as 8-bit text, and turns
// names into Url objects. Helpers that pick out a part return a pointer into the caller's string
// and report a length or offset through an optional out parameter, so a result lives no longer
// than that string. Helpers that build text return a new block, which the caller has to free. The
// Url makers all end in Url_fromFilenameRoot. Nothing here keeps state between calls, so their
// order does not matter.
const char fileSizeFormat_B[] = "%d B";
const char fileSizeFormat_KB[] = "%3.1f KB";
const char fileSizeFormat_MB[] = "%3.2f MB";
const char fileSizeFormat_GB[] = "%3.2f GB";

namespace {

constexpr const char *kSchemePrefixes[] = {"about:",   "ram:",       "res:",        "http:", "https:", "file:",
                                           "dropbox:", "boxdotnet:", "googledocs:", "pop:",  "imap:",  "tolvarin:"};
constexpr const char *kWebPrefixes[] = {"http:", "https:", "tolvarin:"};
constexpr const char kLocalPrefix[] = "file://localhost/";
constexpr size_t kLocalPrefixLength = sizeof(kLocalPrefix) - 1;
// The files interface that exported documents are fetched from.
constexpr const char kDriveFilesAddress[] = "https://www.googleapis.com/drive/v2/";

bool isSeparator(char c) { return c == '/' || c == '\\'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAlnum(char c) { return isDigit(c) || isLetter(c); }

bool startsWith(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Only s is folded, so the entries of kSchemePrefixes have to be in lower case. When s ends first,
// its terminator differs from the prefix character and the loop stops there.
bool startsWithIgnoringCase(const char *s, const char *prefix) {
  for (; *prefix != 0; ++s, ++prefix) {
    char a = *s, b = *prefix;
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (a != b) return false;
  }
  return true;
}

// The functions below call this with 0 before their first return, so a failed lookup leaves the
// length or offset at 0.
void setLength(size_t *length, size_t value) {
  if (length != nullptr) *length = value;
}

const char *dropLocalPrefix(const char *path) {
  return std::strncmp(path, kLocalPrefix, kLocalPrefixLength) == 0 ? path + kLocalPrefixLength : path;
}

size_t lengthLessTrailingSlash(const char *s) {
  size_t n = std::strlen(s);
  return n > 0 && s[n - 1] == '/' ? n - 1 : n;
}

char *newString(size_t capacity) { return static_cast<char *>(Pal_Mem_malloc(capacity + 1)); }

// Expects a letter or digit, which decodeEscape checks first. Letters past F go on counting, so
// 'G' gives 16.
int hexDigitValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return c - 'a' + 10;
}

// Decodes one escape at p ('%' and two characters) the forgiving way the names are written in.
bool decodeEscape(const char *p, uint8_t *byte) {
  char hi = p[1], lo = p[2];
  if (hi == 0 || lo == 0 || !isAlnum(hi) || !isAlnum(lo)) return false;
  // The high digit needs no case folding: 'a' - 'A' is 32, and 32 * 16 = 512 vanishes modulo 256.
  // For 'a' the product is 42 * 16 = 672, which leaves 160, the same 0xA0 that 'A' gives.
  unsigned high =
      isDigit(hi) ? static_cast<unsigned>(hi - '0') * 16 : (16u * static_cast<unsigned>(hi - 'A' + 10)) % 256;
  *byte = static_cast<uint8_t>((high + static_cast<unsigned>(hexDigitValue(lo))) & 0xFF);
  return true;
}

}  // namespace

// Returns 16 for a null path, 1 when a text or the Url cannot be made, and otherwise the
// converter's own error; *url is null in each of these cases.
long Url_fromFilenameRoot(const char *path, Url **url, int allowSchemes, int root) {
  *url = nullptr;
  if (path == nullptr) return 16;
  bool isUrl = false;
  // A name like "C:/x" passes the colon test, matches no scheme and is still treated as a file.
  if (allowSchemes && Pal_strchr(path, ':') != nullptr) {
    for (const char *prefix : kSchemePrefixes) {
      if (startsWithIgnoringCase(path, prefix)) {
        isUrl = true;
        break;
      }
    }
  }
  char16_t *wide = nullptr;
  if (isUrl) {
    long err = Uconv_toUnicode(path, &wide, Uconv_Utf8, nullptr);
    if (err != 0) return err;
    *url = Url_create(wide);
    Pal_Mem_free(wide);
    return *url != nullptr ? 0 : 1;
  }
  const char *prefix = root ? "file://root/" : kLocalPrefix;
  char *text = Ustring_strconcat(prefix, path[0] == '/' ? path + 1 : path, static_cast<const char *>(nullptr));
  if (text == nullptr) return 1;
  long err = Uconv_toUnicode(text, &wide, Uconv_Utf8, nullptr);
  Pal_Mem_free(text);
  if (err != 0) return err;
  // These characters are ordinary in a file name but not in an address: a raw '#' or '?' would cut
  // the path short, and a raw '%' would read as the start of an escape.
  char16_t *escaped = Ustring_dupEscapeMultiple(wide, u"%?# ");
  Pal_Mem_free(wide);
  if (escaped == nullptr) return 1;
  *url = Url_create(escaped);
  Pal_Mem_free(escaped);
  return *url != nullptr ? 0 : 1;
}

long Url_fromFilename(const char *path, Url **url, int allowSchemes) {
  return Url_fromFilenameRoot(path, url, allowSchemes, 0);
}

long Url_fromUtf16Filename(const char16_t *path, Url **url, int allowSchemes) {
  *url = nullptr;
  char *path8 = nullptr;
  long err = Uconv_fromUnicode(path, &path8, Uconv_Utf8, nullptr);
  if (err != 0) return err;
  err = Url_fromFilename(path8, url, allowSchemes);
  Pal_Mem_free(path8);
  return err;
}

// The result starts at the last dot and counts it, so "a.tar.gz" gives ".gz" and 3.
const char *FilePath_getExtension(const char *path, size_t *length) {
  setLength(length, 0);
  if (path == nullptr) return nullptr;
  const char *dot = Pal_strrchr(path, '.');
  if (dot == nullptr) return nullptr;
  // A separator after the last dot means the dot belongs to a directory, as in "dir.d/file".
  for (const char *p = dot + 1; *p != 0; ++p) {
    if (isSeparator(*p)) return nullptr;
  }
  setLength(length, std::strlen(dot));
  return dot;
}

const char *FilePath_getName(const char *path, size_t *length) {
  setLength(length, 0);
  if (path == nullptr) return nullptr;
  bool web = FilePath_isHttp(path);
  const char *name = path;
  for (const char *p = path; *p != 0; ++p) {
    if (isSeparator(*p) || (web && (*p == '?' || *p == '='))) name = p + 1;
  }
  if (*name == 0) return nullptr;
  setLength(length, std::strlen(name));
  return name;
}

int FilePath_isHttp(const char *name) {
  if (name == nullptr) return 0;
  for (const char *prefix : kWebPrefixes) {
    if (startsWith(name, prefix)) return 1;
  }
  return 0;
}

const char *FilePath_getPath(const char *name, size_t *offset) {
  setLength(offset, 0);
  if (name == nullptr) return "/";
  const char *colon = Pal_strchr(name, ':');
  const char *slash = Pal_strchr(name, '/');
  const char *p = colon != nullptr && (slash == nullptr || colon < slash) ? Pal_strchr(colon + 1, '/') : slash;
  if (p == nullptr) return name;
  if (p[1] == '/') {
    p = Pal_strchr(p + 2, '/');
    if (p == nullptr) return name;
  }
  if (p[1] != 0 && p[2] == ':') ++p;
  setLength(offset, static_cast<size_t>(p - name));
  return p;
}

const char *FilePath_getAuthority(const char *name, size_t *length) {
  setLength(length, 0);
  if (name == nullptr) return nullptr;
  const char *start = Pal_strstr(name, "//");
  if (start == nullptr || start[2] == 0) return nullptr;
  start += 2;
  const char *end = Pal_strchr(start, '/');
  setLength(length, end != nullptr ? static_cast<size_t>(end - start) : std::strlen(start));
  return start;
}

// Gives a single component, not the path leading to it: for "/a/b/" that is "b", or "a" when
// parent is set.
const char *FilePath_getDirectory(const char *path, int parent, size_t *length) {
  setLength(length, 0);
  if (path == nullptr) return nullptr;
  size_t end = std::strlen(path);
  if (end > 0 && isSeparator(path[end - 1])) --end;
  size_t start = end;
  while (start > 0 && !isSeparator(path[start - 1])) --start;
  if (parent) {
    if (start == 0) return nullptr;
    // The separator before the last part is where its parent ends. For "/a" this leaves an empty
    // range, which the test below turns into null.
    end = start - 1;
    start = end;
    while (start > 0 && !isSeparator(path[start - 1])) --start;
  }
  if (end == start) return nullptr;
  setLength(length, end - start);
  return path + start;
}

const char *FilePath_upDirectory(const char *path, int levels, size_t *offset) {
  setLength(offset, 0);
  if (path == nullptr) return nullptr;
  size_t total = std::strlen(path);
  size_t start = 0;
  if (const char *scheme = Pal_strstr(path, "://"); scheme != nullptr) start = static_cast<size_t>(scheme - path) + 4;
  if (start >= total) return nullptr;
  if (path[start] == '/' && path[start + 1] == '/') {
    const char *next = Pal_strchr(path + start + 2, '/');
    if (next == nullptr) return nullptr;
    start = static_cast<size_t>(next - path);
  }
  if (path[start] == 0) return nullptr;
  if (levels <= 0) {
    setLength(offset, total);
    return path + total;
  }
  size_t p = total;
  if (p > start && isSeparator(path[p - 1])) --p;
  size_t result = 0;
  for (int level = 0; level < levels; ++level) {
    while (p > start && !isSeparator(path[p - 1])) --p;
    if (p == start) return nullptr;
    result = p;
    // Leaves the separator out of the next round, which would otherwise stop at the same place.
    --p;
  }
  setLength(offset, result);
  return path + result;
}

// Includes the slashes behind the component, so advancing by the length walks a path: "a//b" gives
// 3, then "b" gives 1. A leading slash comes back alone.
const char *FilePath_getEnumeration(const char *path, size_t *length) {
  setLength(length, 0);
  if (path == nullptr || path[0] == 0) return nullptr;
  if (path[0] == '/') {
    setLength(length, 1);
    return path;
  }
  size_t n = 0;
  while (path[n] != 0 && path[n] != '/') ++n;
  while (path[n] == '/') ++n;
  setLength(length, n);
  return path;
}

// Judges one component, not a path, since both separators are refused. Refusing a leading dot also
// rules out "." and "..".
int FilePath_isFilenameValid(const char *name) {
  if (name == nullptr || name[0] == 0) return 0;
  if (name[0] == ' ' || name[0] == '.') return 0;
  for (const char *p = name; *p != 0; ++p) {
    if (Pal_strchr("\"#*/:<>?\\", *p) != nullptr) return 0;
  }
  return 1;
}

int FilePath_compare(const char *a, const char *b) {
  if (a == nullptr || b == nullptr) return a == b;
  a = dropLocalPrefix(a);
  b = dropLocalPrefix(b);
  size_t na = lengthLessTrailingSlash(a), nb = lengthLessTrailingSlash(b);
  return na == nb && std::memcmp(a, b, na) == 0;
}

int FilePath_isParent(const char *path, const char *directory, const char **remainder) {
  if (remainder != nullptr) *remainder = nullptr;
  if (path == nullptr || directory == nullptr || path[0] == 0 || directory[0] == 0) return 0;
  path = dropLocalPrefix(path);
  directory = dropLocalPrefix(directory);
  size_t n = lengthLessTrailingSlash(directory);
  if (std::strncmp(path, directory, n) != 0) return 0;
  // Points into the caller's path and is not a copy.
  if (remainder != nullptr) *remainder = path + n;
  return 1;
}

void FilePath_normaliseSlash(char *path) {
  if (path == nullptr || path[0] == 0) return;
  for (char *p = path + 1; *p != 0; ++p) {
    if (*p == '\\') *p = '/';
  }
}

// Edits in place and returns the new end of the text. Adding can lengthen it by one, so the buffer
// needs a spare byte beyond the terminator.
char *FilePath_terminalSlash(char *path, int add) {
  if (path == nullptr) return nullptr;
  char *part = path;
  // Moves part past a scheme or drive such as "http:" or "C:", and then past "//host", so that
  // only slashes of the path itself are touched.
  if (isLetter(*part)) {
    char *p = part + 1;
    while (isAlnum(*p) || *p == '+' || *p == '-' || *p == '.') ++p;
    if (*p == ':') part = p + 1;
  }
  if (part[0] == '/' && part[1] == '/') {
    char *next = Pal_strchr(part + 2, '/');
    part = next != nullptr ? next : part + std::strlen(part);
  }
  char *end = part + std::strlen(part);
  // Adding turns "/a//" into "/a/", and removing turns it into "/a". Removing leaves a path of
  // just "/" alone, so "C:/" keeps its root.
  if (add) {
    while (end > part && end[-1] == '/') --end;
    *end++ = '/';
    *end = 0;
  } else if (end - part > 1) {
    while (end > part && end[-1] == '/') --end;
    *end = 0;
  }
  return end;
}

// The arguments must end with a null const char pointer. Pieces are joined by one slash: "a/",
// "/b", "" and "c" give "a/b/c".
char *FilePath_concat(const char *first, ...) {
  if (first == nullptr) return nullptr;
  va_list args;
  va_start(args, first);
  size_t total = std::strlen(first);
  for (const char *piece; (piece = va_arg(args, const char *)) != nullptr;) total += std::strlen(piece) + 1;
  va_end(args);
  char *out = newString(total);
  if (out == nullptr) return nullptr;
  size_t n = std::strlen(first);
  std::memcpy(out, first, n);
  // The first pass used up the argument list, so it is started again for the copying.
  va_start(args, first);
  for (const char *piece; (piece = va_arg(args, const char *)) != nullptr;) {
    if (piece[0] == 0) continue;
    while (*piece == '/') ++piece;
    if (n == 0 || out[n - 1] != '/') out[n++] = '/';
    size_t k = std::strlen(piece);
    std::memcpy(out + n, piece, k);
    n += k;
  }
  va_end(args);
  out[n] = 0;
  return out;
}

char *FilePath_percentEncode(const char *name) {
  if (name == nullptr) return nullptr;
  size_t offset = 0;
  FilePath_getPath(name, &offset);
  size_t total = std::strlen(name);
  char *out = newString(offset + 3 * (total - offset));
  if (out == nullptr) return nullptr;
  std::memcpy(out, name, offset);
  size_t n = offset;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char *p = name + offset; *p != 0; ++p) {
    char c = *p;
    if (isAlnum(c) || c == '-' || c == '.' || c == '/' || c == '_') {
      out[n++] = c;
    } else {
      // Made unsigned so that bytes from 0x80 up give table indexes of 0 to 15 even where char is
      // signed.
      auto b = static_cast<uint8_t>(c);
      out[n++] = '%';
      out[n++] = kHex[b >> 4];
      out[n++] = kHex[b & 0xF];
    }
  }
  out[n] = 0;
  return out;
}

char *FilePath_percentUnencode(const char *text) {
  if (text == nullptr) return nullptr;
  // The input's length is enough, since an escape shrinks from three characters to one byte and
  // other characters are copied singly.
  char *out = newString(std::strlen(text));
  if (out == nullptr) return nullptr;
  size_t n = 0;
  for (const char *p = text; *p != 0;) {
    uint8_t byte;
    if (*p == '%' && decodeEscape(p, &byte)) {
      out[n++] = static_cast<char>(byte);
      p += 3;
    } else {
      out[n++] = *p++;
    }
  }
  out[n] = 0;
  return out;
}

char16_t *FilePath_percentUnencodeUnicode(const char16_t *text, WenaxContext *ctx) {
  if (text == nullptr) return nullptr;
  size_t units = ustrlen(text);
  pal::MemPtr<char> bytes(newString(units));
  if (!bytes) return nullptr;
  size_t n = 0;
  for (size_t i = 0; i < units;) {
    if (text[i] == '%' && i + 2 < units && text[i + 1] < 0x80 && text[i + 2] < 0x80) {
      char esc[4] = {'%', static_cast<char>(text[i + 1]), static_cast<char>(text[i + 2]), 0};
      uint8_t byte;
      if (decodeEscape(esc, &byte)) {
        bytes.get()[n++] = static_cast<char>(byte);
        i += 3;
        continue;
      }
    }
    bytes.get()[n++] = static_cast<char>(text[i] & 0xFF);
    ++i;
  }
  char16_t *out = nullptr;
  // Converted only once the escapes are decoded, because one character can span several: "%C3%A9"
  // gives two bytes that together are U+00E9.
  if (Uconv_toUnicodeN(bytes.get(), n, &out, Uconv_Utf8, ctx) != 0) return nullptr;
  return out;
}

char *FilePath_googleDocsStandardPath(const char *url, const char *kind, const char *name, const char *resourceId) {
  if (url == nullptr || kind == nullptr || name == nullptr || resourceId == nullptr) return nullptr;
  if (!startsWith(url, kDriveFilesAddress)) return nullptr;
  struct Export {
    const char *kind;
    const char *format;
  };
  static constexpr Export kExports[] = {
      {"document", "doc"}, {"pdf", "pdf"}, {"drawing", "jpg"}, {"presentation", "ppt"}, {"spreadsheet", "xls"}};
  // Stays in force when no kind matches; such a kind gets no "&export=doc", which is kept for
  // "document".
  const char *format = "doc";
  bool document = false;
  for (const Export &e : kExports) {
    if (startsWith(kind, e.kind)) {
      format = e.format;
      document = e.kind == kExports[0].kind;
      break;
    }
  }
  // The numbers are the lengths of the fixed pieces put below: 13 for "exportFormat=", 3 for the
  // format, 11 for "&export=doc", 12 for "&resourceId=" and 6 for "&name=". They must change
  // together with those texts, as put does no bounds check.
  size_t total =
      std::strlen(url) + 1 + 13 + 3 + (document ? 11 : 0) + 12 + std::strlen(resourceId) + 6 + 3 * std::strlen(name);
  char *out = newString(total);
  if (out == nullptr) return nullptr;
  char *p = out;
  auto put = [&](const char *s) {
    size_t k = std::strlen(s);
    std::memcpy(p, s, k);
    p += k;
  };
  put(url);
  put(Pal_strchr(url, '?') != nullptr ? "&" : "?");
  put("exportFormat=");
  put(format);
  if (document) put("&export=doc");
  put("&resourceId=");
  put(resourceId);
  put("&name=");
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char *s = name; *s != 0; ++s) {
    char c = *s;
    if (isAlnum(c) || c == '-' || c == '.' || c == '_') {
      *p++ = c;
    } else {
      auto b = static_cast<uint8_t>(c);
      *p++ = '%';
      *p++ = kHex[b >> 4];
      *p++ = kHex[b & 0xF];
    }
  }
  *p = 0;
  return out;
}

int FilePath_isGoogledocsResourceId(const char *text) {
  // At least 31 characters are needed; the kind may then stand anywhere in the text, not just at
  // its start.
  if (text == nullptr || std::strlen(text) <= 30) return 0;
  static constexpr const char *kKinds[] = {
      "document:", "drawing:", "file:", "folder:", "pdf:", "presentation:", "spreadsheet:", "unknown:"};
  for (const char *kind : kKinds) {
    if (Pal_strstr(text, kind) != nullptr) return 1;
  }
  return 0;
}

int FilePath_isPop(const char *name, int *flag) {
  if (flag != nullptr) *flag = 0;
  if (name == nullptr || name[0] == 0) return 0;
  return FilePath_isHttp(name) && Pal_strstr(name, "pop://") != nullptr;
}

int FilePath_isImap(const char *name, int *flag) {
  if (flag != nullptr) *flag = 0;
  if (name == nullptr || name[0] == 0) return 0;
  return FilePath_isHttp(name) && Pal_strstr(name, "imap://") != nullptr;
}

int FilePath_isDropbox(const char *) { return 0; }
int FilePath_isOfficeTolvarin(const char *) { return 0; }
int FilePath_isGoogledocs(const char *) { return 0; }
int FilePath_isBoxdotnet(const char *) { return 0; }
int FilePath_getPathLevel(const char *) { return 1; }

// The case numbers agree with the type column of File_typeTable: 17 is JPEG, 6 is Word and 26 is
// PDF. Types not listed, such as 37 for zip, get the default colour.
uint32_t FilePath_fileColourCode(int type) {
  switch (type) {
    case 4:
    case 8:
    case 10:
    case 17:
    case 19:
    case 20:
    case 27:
    case 34:
    case 68:
      return 0xA0248E;
    case 5:
    case 31:
      return 0xF9EC32;
    case 6:
    case 46:
    case 47:
    case 48:
    case 49:
    case 50:
      return 0x287ABE;
    case 26:
    case 39:
      return 0xE53125;
    case 28:
    case 29:
    case 51:
    case 52:
    case 53:
    case 54:
    case 55:
    case 56:
      return 0xF47742;
    case 35:
    case 57:
    case 58:
      return 0x009852;
    default:
      return 0xBFBEBE;
  }
}

// The unit is chosen from the exact count before rounding, so 1536 prints "1.5 KB" but 1048575
// prints "1024.0 KB".
int FilePath_formatFileSize(char *buffer, size_t size, uint32_t bytes) {
  if (bytes < 1024u) return Pal_snprintf(buffer, size, fileSizeFormat_B, static_cast<int>(bytes));
  float n = static_cast<float>(bytes);
  if (bytes < 1048576u) return Pal_snprintf(buffer, size, fileSizeFormat_KB, static_cast<double>(n / 1024.0f));
  if (bytes < 1073741824u) return Pal_snprintf(buffer, size, fileSizeFormat_MB, static_cast<double>(n / 1048576.0f));
  return Pal_snprintf(buffer, size, fileSizeFormat_GB, static_cast<double>(n / 1073741824.0f));
}

int FilePath_formatFileSize64(char *buffer, size_t size, uint64_t bytes) {
  if (bytes < 1024u) return Pal_snprintf(buffer, size, fileSizeFormat_B, static_cast<int>(bytes));
  float n = static_cast<float>(bytes);
  if (bytes < 1048576u) return Pal_snprintf(buffer, size, fileSizeFormat_KB, static_cast<double>(n / 1024.0f));
  if (bytes < 1073741824u) return Pal_snprintf(buffer, size, fileSizeFormat_MB, static_cast<double>(n / 1048576.0f));
  // Drops what is left over below a whole megabyte before going to float: 5368709120 >> 20 is
  // 5120, which prints "5.00 GB". There is no larger unit, so 2 to the power 40 prints "1024.00
  // GB".
  float megabytes = static_cast<float>(bytes >> 20);
  return Pal_snprintf(buffer, size, fileSizeFormat_GB, static_cast<double>(megabytes / 1024.0f));
}
