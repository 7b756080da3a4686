// Helpers shared by the conversion tests: an engine context with its conversion record, and
// one-call wrappers around the conversion steps.
#pragma once

#include "text/uconv.h"
#include "text/uconv_tables.h"

#include "pal/context.h"
#include "pal/mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qztest {

// A context whose conversion record holds all four two-byte tables.
class UconvContext {
 public:
  // A constructor cannot use the fatal gtest assertions, so a failure is only recorded. The status
  // stays -1 when no context could be made, and a test that depends on the tables should check it.
  UconvContext() {
    ctx_ = Wenax_newContext();
    if (ctx_ != nullptr) status_ = Uconv_initialise(ctx_);
  }
  // The conversion record hangs off the context, so it has to be released first. This also runs
  // when initialising failed.
  ~UconvContext() {
    if (ctx_ == nullptr) return;
    Uconv_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }
  // A copy would release the same context twice.
  UconvContext(const UconvContext &) = delete;
  UconvContext &operator=(const UconvContext &) = delete;
  WenaxContext *get() const { return ctx_; }
  long status() const { return status_; }

 private:
  WenaxContext *ctx_ = nullptr;
  long status_ = -1;
};

// The result of one decoding step: consumed counts source bytes, while text holds whole units.
struct Decoded {
  long status = 0;
  size_t consumed = 0;
  std::u16string text;
};

// One multibyte decoding step with room for `room` units.
inline Decoded decodeStep(WenaxContext *ctx, Uconv_Encoding id, const std::string &bytes, size_t room = 64,
                          Uconv_FilterState *state = nullptr) {
  Decoded d;
  // The spare element keeps data() a real pointer when room is 0. The step is told only about room
  // * 2 bytes, so the spare is never offered.
  std::vector<char16_t> out(room + 1);
  size_t produced = 0;
  d.status = Uconv_convertHardCodedToUnicode(bytes.data(), bytes.size(), out.data(), room * 2, &d.consumed, &produced,
                                             id, state, ctx);
  d.text.assign(out.data(), produced / 2);
  return d;
}

// The mirror of Decoded. Here consumed counts bytes of UTF-16, two for each unit.
struct Encoded {
  long status = 0;
  size_t consumed = 0;
  std::string bytes;
};

// One multibyte encoding step with room for `room` bytes.
inline Encoded encodeStep(WenaxContext *ctx, Uconv_Encoding id, const std::u16string &text, size_t room = 64,
                          Uconv_FilterState *state = nullptr) {
  Encoded e;
  std::vector<char> out(room + 1);
  size_t produced = 0;
  e.status = Uconv_convertHardCodedFromUnicode(text.data(), text.size() * 2, out.data(), room, &e.consumed, &produced,
                                               id, state, ctx);
  e.bytes.assign(out.data(), produced);
  return e;
}

// The one-shot conversions as strings.
inline std::u16string toUnicode(WenaxContext *ctx, Uconv_Encoding id, const std::string &bytes,
                                long *status = nullptr) {
  // Starts as null, so a call that leaves it alone reads as an empty text. A caller that must tell
  // failure from an empty result has to ask for the status.
  char16_t *out = nullptr;
  long err = Uconv_toUnicodeN(bytes.data(), bytes.size(), &out, id, ctx);
  if (status != nullptr) *status = err;
  // The copy ends at the first 0 unit, so a text with U+0000 inside comes back shortened.
  std::u16string text = out != nullptr ? std::u16string(out) : std::u16string();
  Pal_Mem_free(out);
  return text;
}

inline std::string fromUnicode(WenaxContext *ctx, Uconv_Encoding id, const std::u16string &text,
                               long *status = nullptr) {
  char *out = nullptr;
  long err = Uconv_fromUnicodeN(text.data(), text.size(), &out, id, ctx);
  if (status != nullptr) *status = err;
  // The result is read as a C string. For a UTF-16 target it would stop at the first 0 byte, so
  // those targets are checked without this helper.
  std::string bytes = out != nullptr ? std::string(out) : std::string();
  Pal_Mem_free(out);
  return bytes;
}

inline std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  // The bytes are read as unsigned, because a negative char would index in front of the digit
  // table. E9 gives index 14 and then 9.
  for (unsigned char c : bytes) {
    if (!s.empty()) s += ' ';
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

inline std::string hex(const std::u16string &text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (char16_t u : text) {
    if (!s.empty()) s += ' ';
    // Four digits from the top down: for U+20AC the shifts 12, 8, 4 and 0 give 2, 0, A and C.
    for (int shift = 12; shift >= 0; shift -= 4) s += digits[(u >> shift) & 15];
  }
  return s;
}

}  // namespace qztest
