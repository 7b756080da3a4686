// Requests through the File API: a URL with its method, headers and body is opened and its answer read
// whole; the status the file system reports decides the result.
#include <cstring>
#include <initializer_list>

#include "fs/file.h"
#include "fs/file_services.h"
#include "fs/mime.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "url/url.h"

namespace {

// The answers that count as success differ between the post and the send functions.
long statusError(File *file, int32_t status, std::initializer_list<int32_t> successes) {
  // The accepted codes are compared first, so a code listed as success wins over the error cases
  // below.
  for (int32_t ok : successes) {
    if (status == ok) return 0;
  }
  switch (status) {
    case 401:
      return File_Err_Status401;
    case 404:
      return File_Err_Status404;
    case 500:
      return File_Err_Status500;
    case 503:
      return File_Err_Status503;
    default: {
      // Asked so that a remote file system can note the failure; the answer is not needed here.
      uint64_t scratch[4] = {};
      File_getInfo(file, File_Info_StatusQuery, scratch);
      return File_Err_StatusOther;
    }
  }
}

// Where a caller wants each piece of the answer stored. A null pointer means the piece is not
// wanted and is skipped.
struct Answer {
  int32_t *status;
  char **text;
  uint32_t *length;
  int32_t *extra;
  const char *headerName;
  char **headerValue;
};

// Must run before anything can fail: failAnswer frees whatever the text pointer holds, which would
// be the caller's uninitialised value without this.
void clearAnswer(const Answer &a) {
  if (a.status != nullptr) *a.status = 0;
  if (a.text != nullptr) *a.text = nullptr;
  if (a.length != nullptr) *a.length = 0;
  if (a.extra != nullptr) *a.extra = 0;
  if (a.headerValue != nullptr) *a.headerValue = nullptr;
}

// Opens the prepared URL, reads the answer and checks its status; the URL stays the caller's.
long fetch(WenaxContext *ctx, const Url *url, const Answer &a, bool alwaysStatus,
           std::initializer_list<int32_t> successes) {
  // Each step runs only while err is 0, and the file is closed at the end whichever step failed.
  // Outputs already written stay as they are, so the callers clean up with failAnswer.
  File *file = nullptr;
  long err = File_open(url, File_Flag_Read, &file, nullptr, ctx);
  if (err != 0) return err;
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  err = File_readAll(file, &data, &size);
  if (err == 0 && a.text != nullptr) {
    // The text is a copy that outlives the closed file, with a zero added that the length does not
    // count. The size is widened before adding 1 so that the largest 32-bit size does not wrap to
    // 0.
    auto *copy = static_cast<char *>(Pal_Mem_malloc(static_cast<size_t>(size) + 1));
    if (copy == nullptr) {
      err = File_Err_NoMemory;
    } else {
      if (size != 0) std::memcpy(copy, data, size);
      copy[size] = 0;
      *a.text = copy;
    }
  }
  if (err == 0 && a.length != nullptr) *a.length = size;
  if (err == 0 && a.extra != nullptr) err = File_getInfo(file, File_Info_PostExtra, a.extra);
  if (err == 0 && a.headerName != nullptr && a.headerValue != nullptr)
    err = File_getHeader(file, a.headerName, a.headerValue);
  // Without alwaysStatus, a caller that passes no status pointer gets success for an answer of 500
  // too, because the status is then not looked at.
  if (err == 0 && (a.status != nullptr || alwaysStatus)) {
    int32_t status = 0;
    err = File_getInfo(file, File_Info_Status, &status);
    if (a.status != nullptr) *a.status = status;
    if (err == 0) err = statusError(file, status, successes);
  }
  File_close(file);
  return err;
}

// Leaves status as it is, so a caller that gets an error can still see the code, such as 404, that
// caused it.
void failAnswer(const Answer &a) {
  if (a.text != nullptr) {
    Pal_Mem_free(*a.text);
    *a.text = nullptr;
  }
  if (a.length != nullptr) *a.length = 0;
}

// Owns the request's URL so that each early return destroys it. Copying is disabled because two
// holders would destroy the same URL twice.
class UrlHolder {
 public:
  explicit UrlHolder(Url *u) : u_(u) {}
  ~UrlHolder() { Url_destroy(u_); }
  UrlHolder(const UrlHolder &) = delete;
  UrlHolder &operator=(const UrlHolder &) = delete;
  Url *get() const { return u_; }

 private:
  Url *u_;
};

// Gives the URL a record with its own copy of the reference, so the caller's text need not outlive
// the call. Once Url_setFileData has the record, it is no longer freed here.
long attachSingleFile(Url *url, const char16_t *reference) {
  if (reference == nullptr) return File_Err_BadArgument;
  auto *record = static_cast<Url_FileData *>(Pal_Mem_calloc(1, sizeof(Url_FileData)));
  if (record == nullptr) return File_Err_NoMemory;
  record->name = ustrdup(reference);
  if (record->name == nullptr) {
    Pal_Mem_free(record);
    return File_Err_NoMemory;
  }
  Url_setFileData(url, record);
  return 0;
}

}  // namespace

long File_postCommand(WenaxContext *ctx, const char *url, const char *headers, const Multipart_Part *parts,
                      int32_t *status, char **text, uint32_t *length, int32_t *extra) {
  return File_postCommandWithMethod(ctx, nullptr, url, headers, nullptr, parts, status, text, length, extra);
}

// Takes ownership of body on every path: it is either passed on to the URL or freed on return,
// including when parts are given and the body goes unused. Parts win over body, and with neither
// the URL keeps its initial method.
long File_postCommandWithMethod(WenaxContext *ctx, const char *methodOverride, const char *url, const char *headers,
                                char *body, const Multipart_Part *parts, int32_t *status, char **text, uint32_t *length,
                                int32_t *extra) {
  Answer a{status, text, length, extra, nullptr, nullptr};
  clearAnswer(a);
  pal::MemPtr<char> ownedBody(body);
  UrlHolder target(url != nullptr ? Url_createFromUtf8(url) : nullptr);
  if (target.get() == nullptr) return File_Err_NoMemory;
  long err = 0;
  if (parts != nullptr) {
    // A singleFile of 0 attaches the file reference directly; any other value sends the one part
    // through Multipart_addPostFiles.
    if (parts->singleFile == 0) {
      err = attachSingleFile(target.get(), parts->fileReference);
    } else {
      err = Multipart_addPostFiles(ctx, target.get(), 1, nullptr, parts);
    }
    if (err == 0) Url_setMethod(target.get(), Url_Method_Post);
  } else if (body != nullptr) {
    size_t n = std::strlen(body);
    // The post buffer's length is a 32-bit number, so a longer body is refused rather than cut.
    if (n > UINT32_MAX) return File_Err_NoMemory;
    Url_setPostBuffer(target.get(), nullptr, nullptr, reinterpret_cast<uint8_t *>(ownedBody.release()),
                      static_cast<uint32_t>(n));
    Url_setMethod(target.get(), Url_Method_Post);
  }
  if (err == 0 && headers != nullptr) err = Url_addHeaders(target.get(), headers);
  // Comes after the parts and body have set the post method, because it has to replace that
  // choice.
  if (err == 0 && methodOverride != nullptr) Url_setMethod(target.get(), Url_Method_Other);
  if (err == 0) err = fetch(ctx, target.get(), a, false, {200, 201});
  if (err != 0) failAnswer(a);
  return err;
}

// Unlike the post functions, it checks the status even when the caller does not ask for it, and
// accepts 200, 204 and 308. The body stays the caller's, since a copy is sent. The method argument
// counts only for a request without a body, and a length of 0 is treated as no body.
long File_sendRequest(WenaxContext *ctx, uint32_t method, const char *url, const char *headers, const char *contentType,
                      const uint8_t *body, uint32_t bodyLength, int32_t *status, char **text, uint32_t *length,
                      const char *headerName, char **headerValue) {
  Answer a{status, text, length, nullptr, headerName, headerValue};
  clearAnswer(a);
  UrlHolder target(url != nullptr ? Url_createFromUtf8(url) : nullptr);
  if (target.get() == nullptr) return File_Err_NoMemory;
  long err = 0;
  if (body != nullptr && bodyLength != 0) {
    pal::MemPtr<uint8_t> copy(static_cast<uint8_t *>(Pal_Mem_malloc(bodyLength)));
    pal::MemPtr<char> typeLine;
    if (copy && contentType != nullptr) {
      typeLine.reset(Ustring_strconcat("Content-Type: ", contentType, "\r\n", static_cast<const char *>(nullptr)));
    }
    // Both allocations are checked before either is released to the URL, so a failure of one still
    // frees the other.
    if (!copy || (contentType != nullptr && !typeLine)) return File_Err_NoMemory;
    std::memcpy(copy.get(), body, bodyLength);
    Url_setPostBuffer(target.get(), nullptr, typeLine.release(), copy.release(), bodyLength);
    Url_setMethod(target.get(), Url_Method_Post);
  } else {
    Url_setMethod(target.get(), method);
  }
  if (headers != nullptr) err = Url_addHeaders(target.get(), headers);
  if (err == 0) err = fetch(ctx, target.get(), a, true, {200, 204, 308});
  if (err != 0) {
    failAnswer(a);
    // failAnswer does not cover the header value, which may already have been fetched when the
    // status check fails.
    if (headerValue != nullptr) {
      Pal_Mem_free(*headerValue);
      *headerValue = nullptr;
    }
  }
  return err;
}
