// Request data that travels with a URL: header blocks and their merging, the body and the referer.
#include "url_internal.h"

#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/uconv.h"

#include <cstring>

using namespace url_internal;

namespace {

// Keeps the header block, body and referer of a Url and merges header blocks line by line. The
// setters take over the pointers they are given and free them even when the url is null or packed,
// while the functions that add headers or copy a referer work on copies and return an error code
// instead. A replacement is built before the old string is released, so a failed merge or copy
// leaves the record as it was. The getters read through viewOf and do not turn a packed record
// away.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether the line at p starts with a header name of the block add followed by ':'.
bool namedIn(const char *line, size_t lineLen, const char *add) {
  for (const char *p = add; *p != 0;) {
    while (isBlank(*p)) ++p;
    const char *name = p;
    while (*p != 0 && *p != ':' && !isBlank(*p)) ++p;
    size_t n = static_cast<size_t>(p - name);
    // lineLen counts the line's '\n', and n < lineLen keeps the look at line[n] inside the line.
    if (n != 0 && n < lineLen && std::memcmp(line, name, n) == 0 && line[n] == ':') return true;
    while (*p != 0 && *p != '\n') ++p;
  }
  return false;
}

// A body that is handed over with a zero length is freed; with neither a body nor a length the
// current body stays.
void storeBody(Url *url, uint8_t *body, uint32_t length) {
  if (body == nullptr && length == 0) return;
  // The caller may pass the body that is already stored, perhaps with a new length; freeing it
  // here would leave a dangling pointer.
  if (url->requestBody != body) Pal_Mem_free(url->requestBody);
  if (body == nullptr || length == 0) {
    Pal_Mem_free(body);
    url->requestBody = nullptr;
    url->requestBodyLength = 0;
    return;
  }
  url->requestBody = body;
  url->requestBodyLength = length;
}

}  // namespace

namespace url_internal {

// Existing lines are dropped only where a new line's name starts them, so a name that merely occurs
// inside another header ("Host" in "X-Host:") leaves that header whole.
long do_merge_headers(const char *existing, const char *add, char **out) {
  *out = nullptr;
  // With one block missing the result is a copy of the other, and with both missing it is null
  // with a return of 0.
  if (existing == nullptr || add == nullptr) {
    const char *only = existing != nullptr ? existing : add;
    if (only == nullptr) return 0;
    *out = Ustring_strdup(only);
    return *out != nullptr ? 0 : Url_Err_NoMemory;
  }
  size_t existingLen = std::strlen(existing), addLen = std::strlen(add);
  // Sized for the case where no line is dropped.
  auto *merged = static_cast<char *>(Pal_Mem_malloc(existingLen + addLen + 1));
  if (merged == nullptr) return Url_Err_NoMemory;
  size_t w = 0;
  for (const char *line = existing; *line != 0;) {
    const char *next = std::strchr(line, '\n');
    next = next != nullptr ? next + 1 : line + std::strlen(line);
    size_t lineLen = static_cast<size_t>(next - line);
    // Kept lines move up to close the gaps: "A: 1\nB: 2\n" merged with "B: 3\n" gives "A: 1\nB:
    // 3\n".
    if (!namedIn(line, lineLen, add)) {
      std::memcpy(merged + w, line, lineLen);
      w += lineLen;
    }
    line = next;
  }
  // The extra byte is add's terminator, which ends the merged block too.
  std::memcpy(merged + w, add, addLen + 1);
  *out = merged;
  return 0;
}

}  // namespace url_internal

// The new lines win over stored lines of the same name. The caller keeps lines.
long Url_addHeaders(Url *url, const char *lines) {
  if (url == nullptr) return Url_Err_BadArgument;
  if (isPacked(url)) return Url_Err_Packed;
  if (lines == nullptr) return 0;
  char *merged = nullptr;
  long err = do_merge_headers(url->headers, lines, &merged);
  if (err != 0) return err;
  Pal_Mem_free(url->headers);
  url->headers = merged;
  return 0;
}

long Url_addHeadersLowPriority(Url *url, const char *lines) {
  if (url == nullptr) return Url_Err_BadArgument;
  if (isPacked(url)) return Url_Err_Packed;
  if (lines == nullptr) return 0;
  char *merged = nullptr;
  // The arguments are swapped compared with Url_addHeaders, so the stored headers win and a new
  // line stays only if its name is not yet there.
  long err = do_merge_headers(lines, url->headers, &merged);
  if (err != 0) return err;
  Pal_Mem_free(url->headers);
  url->headers = merged;
  return 0;
}

const char *Url_getHeader(const Url *url) { return url != nullptr ? viewOf(url).headers : nullptr; }

void Url_setPostBuffer(Url *url, void *, char *headers, uint8_t *body, uint32_t length) {
  if (url == nullptr || isPacked(url)) {
    Pal_Mem_free(headers);
    Pal_Mem_free(body);
    return;
  }
  if (url->headers != headers) Pal_Mem_free(url->headers);
  // A null headers clears the block, whereas a null body with a zero length leaves the current
  // body alone.
  url->headers = headers;
  storeBody(url, body, length);
}

void Url_setRequestBody(Url *url, uint8_t *body, uint32_t length) {
  if (url == nullptr || isPacked(url)) {
    Pal_Mem_free(body);
    return;
  }
  // Emptying the record first makes a null body with a zero length remove the body, which
  // storeBody alone would not do. Passing the stored body again is allowed, as it is not freed
  // here.
  if (url->requestBody != body) Pal_Mem_free(url->requestBody);
  url->requestBody = nullptr;
  url->requestBodyLength = 0;
  storeBody(url, body, length);
}

int Url_getPostBuffer(const Url *url, void *, const char **headers, const uint8_t **body, uint32_t *length) {
  View v = url != nullptr ? viewOf(url) : View{};
  if (headers != nullptr) *headers = v.headers;
  if (body != nullptr) *body = v.body;
  if (length != nullptr) *length = v.bodyLength;
  // The result reports the flag, not the pointer; storing a body through the setters above does
  // not change that flag.
  return (v.flags & Url_Flag_HasBody) != 0;
}

void Url_setReferer(Url *url, char *referer) {
  if (url == nullptr || isPacked(url)) {
    Pal_Mem_free(referer);
    return;
  }
  if (url->referer != referer) Pal_Mem_free(url->referer);
  url->referer = referer;
}

const char *Url_getReferer(const Url *url) { return url != nullptr ? viewOf(url).referer : nullptr; }

long Url_setRefererFromUrl(Url *url, const Url *source, WenaxContext *ctx) {
  if (url == nullptr || source == nullptr) return Url_Err_BadArgument;
  // Checked here because Url_setReferer would just free the text of a packed url and report
  // nothing.
  if (isPacked(url)) return Url_Err_Packed;
  char16_t *text = Url_toString(source, Url_Segment_All);
  if (text == nullptr) return Url_Err_NoMemory;
  char *latin1 = nullptr;
  long err = Uconv_fromUnicode(text, &latin1, Uconv_Latin1, ctx);
  Pal_Mem_free(text);
  if (err != 0 || latin1 == nullptr) {
    Pal_Mem_free(latin1);
    return Url_Err_NoMemory;
  }
  // Ownership of latin1 passes on here, so it is not freed afterwards.
  Url_setReferer(url, latin1);
  return 0;
}

long Url_copyReferer(Url *dst, const Url *src) {
  if (dst == nullptr || src == nullptr) return Url_Err_BadArgument;
  if (isPacked(dst)) return Url_Err_Packed;
  char *copy = nullptr;
  // Copying before the setter frees the old referer also makes it work when dst and src are the
  // same url.
  if (!copyString8(viewOf(src).referer, &copy)) return Url_Err_NoMemory;
  Url_setReferer(dst, copy);
  return 0;
}
