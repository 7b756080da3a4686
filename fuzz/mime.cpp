// Base64 and quoted-printable bodies decoded whole and piece by piece, and multipart bodies built from
// parts cut out of the input.
#include "fuzz_support.h"

#include <string>
#include <vector>

#include "fs/mime.h"
#include "pal/mem.h"
#include "text/utf8.h"
#include "url/url.h"

namespace {

// Decodes the input whole, then through small windows, and also encodes it and decodes the result.
// The same bytes are then cut at NULs into at most eight pieces, each turned into wide strings and
// a body, and linked as the parts of a multipart post. The parts hold bare pointers into the
// vector of strings, so that vector must be complete before the first part is filled and must
// outlive the posting. One signature for both stream filters lets a single driver run them.
typedef long (*Filter)(const uint8_t *, size_t, uint8_t *, size_t, size_t *, size_t *);

// Offers the input through a small window, the unconsumed rest again with what follows, as a stream does.
void filterAll(Filter filter, const uint8_t *data, size_t size, size_t window) {
  std::vector<uint8_t> out(window);
  size_t at = 0;
  // The step limit ends the loop for a filter that goes on producing without consuming, as the
  // position would then never move.
  for (int steps = 0; at < size && steps < 1 << 20; ++steps) {
    size_t consumed = 0, produced = 0;
    size_t offer = std::min(size - at, window * 2);
    if (filter(data + at, offer, out.data(), out.size(), &consumed, &produced) != 0) break;
    if (consumed == 0 && produced == 0) {
      if (offer == size - at) break;  // what is left cannot be decoded without more
      // No progress although more input remains: the filter needs a longer view or more room. A
      // window of 3 becomes 6, and the next offer grows from 6 bytes to at most 12.
      window *= 2;
      out.resize(window);
      continue;
    }
    at += consumed;
  }
}

// The conversion reads up to the first NUL, which cuts nothing off here because the pieces were
// split at NULs. A null result becomes an empty string.
std::u16string wide(const std::string &s) {
  char16_t *p = Ustring_utf8ToUnicode(s.c_str());
  std::u16string out = p != nullptr ? p : u"";
  Pal_Mem_free(p);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  size_t n = 0;
  Pal_Mem_free(Mime_Base64_decode(reinterpret_cast<const char *>(data), size, &n));
  Pal_Mem_free(Mime_QuotedPrintable_decode(data, size, &n));
  filterAll(Mime_Base64_filter, data, size, 5);
  filterAll(Mime_QuotedPrintable_filter, data, size, 3);
  char *encoded = Mime_Base64_encode(data, size, &n, size > 0 && (data[0] & 1));
  if (encoded != nullptr) {
    size_t back = 0;
    Pal_Mem_free(Mime_Base64_decode(encoded, n, &back));
    Pal_Mem_free(encoded);
  }

  // Parts separated by NUL bytes; each part's first three lines are its field name, file name and content
  // type, the rest its data.
  std::string input(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> pieces;
  // The test allows a position equal to the size, so a trailing NUL adds an empty piece and an
  // empty input still gives one.
  for (size_t at = 0; at <= input.size() && pieces.size() < 8;) {
    size_t end = input.find('\0', at);
    if (end == std::string::npos) end = input.size();
    pieces.push_back(input.substr(at, end - at));
    at = end + 1;
  }
  struct Strings {
    std::u16string field, file, type;
    std::string body;
  };
  std::vector<Strings> strings;
  for (const std::string &piece : pieces) {
    Strings s;
    // A missing line break is carried on, so everything after it stays empty. "f\nn\nt\nxy" has
    // breaks at 1, 3 and 5 and gives "f", "n", "t" and the body "xy"; "f\nn" gives only the first
    // two.
    size_t a = piece.find('\n'), b = a == std::string::npos ? a : piece.find('\n', a + 1),
           c = b == std::string::npos ? b : piece.find('\n', b + 1);
    s.field = wide(piece.substr(0, a));
    if (a != std::string::npos) s.file = wide(piece.substr(a + 1, b == std::string::npos ? b : b - a - 1));
    if (b != std::string::npos) s.type = wide(piece.substr(b + 1, c == std::string::npos ? c : c - b - 1));
    if (c != std::string::npos) s.body = piece.substr(c + 1);
    strings.push_back(std::move(s));
  }
  // Sized once and never grown, so the links to the next element stay valid.
  std::vector<Multipart_Part> parts(strings.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    Multipart_Part &p = parts[i];
    p = Multipart_Part{};
    p.data = reinterpret_cast<const uint8_t *>(strings[i].body.data());
    p.dataLength = strings[i].body.size();
    // An empty string is passed as null, so parts lacking a name or type are tried as well.
    p.fieldName = strings[i].field.empty() ? nullptr : strings[i].field.c_str();
    p.fileName = strings[i].file.empty() ? nullptr : strings[i].file.c_str();
    p.contentType = strings[i].type.empty() ? nullptr : strings[i].type.c_str();
    p.next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
  }
  Url *url = Url_createFromUtf8("http://localhost/form");
  if (url != nullptr && !parts.empty()) {
    if (Multipart_addPostFiles(ctx, url, size > 0 && (data[size - 1] & 1), "X-Fuzz: 1\r\n", parts.data()) == 0) {
      const char *headers = nullptr;
      const uint8_t *body = nullptr;
      uint32_t length = 0;
      Url_getPostBuffer(url, nullptr, &headers, &body, &length);
    }
  }
  Url_destroy(url);
  return 0;
}
