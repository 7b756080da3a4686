// Multipart request bodies: the boundary, the part headers, in-memory data and the places where files go.
#include <cstring>
#include <string_view>

#include "fs/filetype.h"
#include "fs/mime.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "text/uconv.h"
#include "url/url.h"

namespace {

constexpr size_t kBoundaryLength = 30;
constexpr int kBoundarySymbols = 20;
// Capital letters only, so that the boundary is a plain token in the header and a valid delimiter.
constexpr char kBoundaryFirst = 'A';
// A boundary that turns up in a part's own data is drawn again, this many times at most.
constexpr int kBoundaryDraws = 16;
constexpr uint32_t kLargestFilePosition = UINT16_MAX;

// A growing run of bytes that may hold zeros.
class Bytes {
 public:
  ~Bytes() { Pal_Mem_free(data_); }
  bool append(const void *p, size_t n) {
    if (n == 0) return true;
    if (n > UINT32_MAX - length_) return false;
    if (length_ + n > capacity_) {
      size_t grown = capacity_ < 256 ? 256 : capacity_;
      while (grown < length_ + n) grown *= 2;
      auto *bigger = static_cast<uint8_t *>(Pal_Mem_realloc(data_, grown));
      if (bigger == nullptr) return false;
      data_ = bigger;
      capacity_ = grown;
    }
    std::memcpy(data_ + length_, p, n);
    length_ += n;
    return true;
  }
  bool append(std::string_view s) { return append(s.data(), s.size()); }
  bool terminate() {
    if (!append("", 1)) return false;
    --length_;
    return true;
  }
  size_t length() const { return length_; }
  const uint8_t *data() const { return data_; }
  uint8_t *release() {
    uint8_t *p = data_;
    data_ = nullptr;
    length_ = capacity_ = 0;
    return p;
  }

 private:
  uint8_t *data_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
};

void drawBoundary(char *boundary) {
  auto value = static_cast<uint32_t>(Pal_rand());
  for (size_t k = 0; k < kBoundaryLength; ++k) {
    boundary[k] = static_cast<char>(kBoundaryFirst + value % kBoundarySymbols);
    value /= kBoundarySymbols;
    if (value == 0) value = static_cast<uint32_t>(Pal_rand());
  }
  boundary[kBoundaryLength] = 0;
}

bool occursIn(const uint8_t *data, uint64_t length, const char *boundary) {
  if (data == nullptr || length < kBoundaryLength) return false;
  std::string_view hay(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
  return hay.find(std::string_view(boundary, kBoundaryLength)) != std::string_view::npos;
}

// A boundary that none of the in-memory parts contains, so that no part can end early.
void chooseBoundary(const Multipart_Part *parts, char *boundary) {
  for (int draw = 0; draw < kBoundaryDraws; ++draw) {
    drawBoundary(boundary);
    bool clash = false;
    for (const Multipart_Part *p = parts; p != nullptr && !clash; p = p->next) {
      if (p->fileReference == nullptr) clash = occursIn(p->data, p->dataLength, boundary);
    }
    if (!clash) return;
  }
}

// A name in a quoted parameter: quotes and line breaks are percent-escaped so that they cannot end the
// parameter or the header line.
long appendQuotedName(Bytes &body, const char16_t *name, WenaxContext *ctx) {
  char *name8 = nullptr;
  long err = Uconv_fromUnicode(name, &name8, Uconv_Utf8, ctx);
  if (err != 0) return err;
  pal::MemPtr<char> owned(name8);
  if (!body.append("\"")) return Mime_Err_NoMemory;
  for (const char *p = name8; *p != 0; ++p) {
    bool ok = *p == '"'    ? body.append("%22")
              : *p == '\r' ? body.append("%0D")
              : *p == '\n' ? body.append("%0A")
                           : body.append(p, 1);
    if (!ok) return Mime_Err_NoMemory;
  }
  return body.append("\"") ? 0 : Mime_Err_NoMemory;
}

// The part's content type, else the one of its file name's extension, without line breaks.
long appendContentType(Bytes &body, const Multipart_Part *part, WenaxContext *ctx) {
  const char16_t *type = part->contentType;
  if (type == nullptr && part->fileName != nullptr) File_getTypeFromFileExtension(part->fileName, &type);
  if (type == nullptr) type = u"application/octet-stream";
  char *type8 = nullptr;
  long err = Uconv_fromUnicode(type, &type8, Uconv_Utf8, ctx);
  if (err != 0) return err;
  pal::MemPtr<char> owned(type8);
  for (const char *p = type8; *p != 0; ++p) {
    if (*p != '\r' && *p != '\n' && !body.append(p, 1)) return Mime_Err_NoMemory;
  }
  return 0;
}

// Records where the file's contents go, after the records made so far (the first one on the URL).
long addFileRecord(Url *url, Url_FileData **last, const char16_t *reference, size_t position) {
  if (position > kLargestFilePosition) return Mime_Err_BodyTooLong;
  auto *record = static_cast<Url_FileData *>(Pal_Mem_calloc(1, sizeof(Url_FileData)));
  if (record == nullptr) return Mime_Err_NoMemory;
  record->name = ustrdup(reference);
  if (record->name == nullptr) {
    Pal_Mem_free(record);
    return Mime_Err_NoMemory;
  }
  record->offset = static_cast<uint16_t>(position);
  if (*last == nullptr) {
    Url_setFileData(url, record);
  } else {
    (*last)->next = record;
  }
  *last = record;
  return 0;
}

long appendPart(Bytes &body, Url *url, Url_FileData **lastRecord, const Multipart_Part *part, const char *boundary,
                WenaxContext *ctx) {
  if (!body.append("--") || !body.append(boundary)) return Mime_Err_NoMemory;
  long err = 0;
  if (part->fieldName != nullptr) {
    if (!body.append("\r\nContent-Disposition: form-data; name=")) return Mime_Err_NoMemory;
    err = appendQuotedName(body, part->fieldName, ctx);
    if (err == 0 && part->fileName != nullptr) {
      err = body.append("; filename=") ? appendQuotedName(body, part->fileName, ctx) : Mime_Err_NoMemory;
    }
    if (err != 0) return err;
  }
  if (!body.append("\r\nContent-Type: ")) return Mime_Err_NoMemory;
  err = appendContentType(body, part, ctx);
  if (err != 0) return err;
  if (!body.append("\r\n\r\n")) return Mime_Err_NoMemory;
  if (part->fileReference != nullptr) {
    err = addFileRecord(url, lastRecord, part->fileReference, body.length());
    if (err != 0) return err;
  } else {
    if (part->dataLength > UINT32_MAX || (part->data == nullptr && part->dataLength != 0)) return Mime_Err_NoMemory;
    if (!body.append(part->data, static_cast<size_t>(part->dataLength))) return Mime_Err_NoMemory;
  }
  // The line break belongs to the delimiter that follows, for file and in-memory parts alike.
  return body.append("\r\n") ? 0 : Mime_Err_NoMemory;
}

}  // namespace

long Multipart_addPostFiles(WenaxContext *ctx, Url *url, int formData, const char *extraHeaders,
                            const Multipart_Part *parts) {
  if (url == nullptr) return 16;
  char boundary[kBoundaryLength + 1];
  chooseBoundary(parts, boundary);

  Bytes header;
  if (extraHeaders != nullptr && !header.append(extraHeaders)) return Mime_Err_NoMemory;
  if (!header.append(formData ? "Content-Type: multipart/form-data; boundary="
                              : "Content-Type: multipart/related; boundary=") ||
      !header.append(boundary) || !header.append("\r\n") || !header.terminate())
    return Mime_Err_NoMemory;

  Bytes body;
  Url_FileData *lastRecord = nullptr;
  for (const Multipart_Part *part = parts; part != nullptr; part = part->next) {
    long err = appendPart(body, url, &lastRecord, part, boundary, ctx);
    if (err != 0) return err;
  }
  if (!body.append("--") || !body.append(boundary) || !body.append("--\r\n")) return Mime_Err_NoMemory;
  auto length = static_cast<uint32_t>(body.length());
  Url_setPostBuffer(url, nullptr, reinterpret_cast<char *>(header.release()), body.release(), length);
  return 0;
}
