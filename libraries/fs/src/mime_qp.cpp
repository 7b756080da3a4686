// Quoted-printable decoding over a whole buffer and piece by piece.
#include "fs/mime.h"
#include "pal/mem.h"

namespace {

// Decoded results this much shorter than their input give the surplus back.
constexpr size_t kShrinkSlack = 500;

bool isBlank(uint8_t c) { return c == ' ' || c == '\t'; }

// Escapes are written with upper-case digits; lower-case ones are not taken as an escape.
int hexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class QpState { Text, Escape, SecondDigit, WhiteSpace, Emit };

}  // namespace

uint8_t *Mime_QuotedPrintable_decode(const uint8_t *data, size_t length, size_t *outLength) {
  *outLength = 0;
  if ((data == nullptr && length != 0) || length == SIZE_MAX) return nullptr;
  auto *out = static_cast<uint8_t *>(Pal_Mem_malloc(length + 1));
  if (out == nullptr) return nullptr;
  size_t o = 0, i = 0;
  while (i < length) {
    uint8_t c = data[i];
    if (isBlank(c)) {
      size_t runEnd = i;
      while (runEnd < length && isBlank(data[runEnd])) ++runEnd;
      size_t k = runEnd;
      while (k < length && data[k] == '\r') ++k;
      if (k < length && data[k] == '\n') {
        // White space at the end of a line is not part of the text.
        out[o++] = '\n';
        i = k + 1;
      } else {
        for (size_t r = i; r < runEnd; ++r) out[o++] = data[r];
        i = k;
      }
    } else if (c == '\n' || c == '\r') {
      out[o++] = c;
      ++i;
    } else if (c == '=') {
      if (i + 1 < length && data[i + 1] == '\r') {
        // A soft line break; its LF goes with it, while a bare CR keeps the next line's first byte.
        i += 2;
        if (i < length && data[i] == '\n') ++i;
        if (i + 1 < length && data[i] == '.' && data[i + 1] == '.') ++i;
      } else if (i + 2 < length && hexValue(data[i + 1]) >= 0 && hexValue(data[i + 2]) >= 0) {
        out[o++] = static_cast<uint8_t>(hexValue(data[i + 1]) << 4 | hexValue(data[i + 2]));
        i += 3;
      } else {
        ++i;
      }
    } else {
      if (c >= '!' && c <= '~') out[o++] = c;
      ++i;
    }
  }
  out[o] = 0;
  if (length - o > kShrinkSlack) {
    auto *smaller = static_cast<uint8_t *>(Pal_Mem_realloc(out, o + 1));
    if (smaller != nullptr) out = smaller;
  }
  *outLength = o;
  return out;
}

long Mime_QuotedPrintable_filter(const uint8_t *in, size_t inLength, uint8_t *out, size_t outRoom, size_t *consumed,
                                 size_t *produced) {
  *consumed = 0;
  *produced = 0;
  if (in == nullptr || (out == nullptr && outRoom != 0)) return 0;
  QpState state = QpState::Text;
  size_t i = 0, o = 0, mark = 0, runStart = 0;
  int firstDigit = 0;
  size_t firstDigitAt = 0;
  while (i < inLength && o < outRoom) {
    uint8_t c = in[i];
    switch (state) {
      case QpState::Text:
        if (isBlank(c)) {
          runStart = i;
          state = QpState::WhiteSpace;
        } else if (c == '=') {
          mark = i++;
          state = QpState::Escape;
        } else {
          if (c == '\n' || (c >= 31 && c <= 126)) out[o++] = c;
          ++i;
        }
        break;
      case QpState::Escape:
        if (c == '\n') {
          ++i;
          state = QpState::Text;
        } else if (c == '\r') {
          ++i;
        } else if (hexValue(c) >= 0) {
          firstDigit = hexValue(c);
          firstDigitAt = i++;
          state = QpState::SecondDigit;
        } else {
          state = QpState::Text;
        }
        break;
      case QpState::SecondDigit:
        if (c == '\n') {
          ++i;
          state = QpState::Text;
        } else if (c == '\r') {
          ++i;
        } else if (hexValue(c) >= 0) {
          out[o++] = static_cast<uint8_t>(firstDigit << 4 | hexValue(c));
          ++i;
          state = QpState::Text;
        } else {
          // Not an escape after all: the '=' and the digit stand for themselves.
          if (outRoom - o < 2) goto full;
          out[o++] = '=';
          out[o++] = in[firstDigitAt];
          i = firstDigitAt + 1;
          state = QpState::Text;
        }
        break;
      case QpState::WhiteSpace:
        // CRs before the line end are skipped so that white space ending a CR LF line is dropped too.
        if (isBlank(c) || c == '\r') {
          ++i;
        } else if (c == '\n') {
          state = QpState::Text;
        } else {
          i = runStart;
          state = QpState::Emit;
        }
        break;
      case QpState::Emit:
        if (isBlank(c)) {
          out[o++] = c;
          ++i;
        } else {
          state = QpState::Text;
        }
        break;
    }
  }
full:
  size_t used = i;
  if (state == QpState::Escape || state == QpState::SecondDigit) used = mark;
  if (state == QpState::WhiteSpace) used = runStart;
  // Input that cannot start anything decodable on its own (a lone '=' or blanks at the very end) is given up.
  if (used == 0 && inLength != 0 && outRoom != 0) used = inLength;
  *consumed = used;
  *produced = o;
  return 0;
}
