// Word boundaries for line breaking: where a line may end inside a run of text.
#include <cstdint>

#include "layout/text.h"

namespace {

constexpr char16_t kZeroWidthSpace = 0x200B;

bool isWhite(char16_t c) { return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x20; }

bool isThaiMark(char16_t c) {
  return c == 0x0E31 || (c >= 0x0E33 && c <= 0x0E3A) || c == 0x0E45 || (c >= 0x0E47 && c <= 0x0E4E);
}

// Units that join their neighbours into words: most alphabetic scripts, general punctuation and the Thai
// marks that never start a word.
bool isWordLetter(char16_t c) {
  // The zero-width space that a soft hyphen becomes must stay a break opportunity.
  if (c == kZeroWidthSpace) return false;
  switch (c >> 8) {
    case 0x00:
      return !isWhite(c);
    case 0x01:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x1E:
    case 0x20:
      return true;
    default:
      return isThaiMark(c);
  }
}

// A unit that is neither white space nor part of a word: a line may break on both sides of it.
bool standsAlone(char16_t c) { return !isWhite(c) && !isWordLetter(c); }

bool isHyphen(char16_t c) {
  return c == u'-' || c == 0x00AD || c == 0x058A || c == 0x2010 || c == 0x2012 || c == 0x2013 || c == 0x2027 ||
         c == 0x2028;
}

int32_t terminatedLength(const char16_t *text) {
  int32_t n = 0;
  while (n < INT32_MAX && text[n] != 0) n++;
  return n;
}

}  // namespace

int Text_WordBoundary_findPreviousN(const char16_t *text, int32_t length, int32_t *position) {
  int32_t pos = *position;
  if (text == nullptr || pos < 0) return 0;
  if (pos < length) {
    char16_t c = text[pos];
    if (isWhite(c) || standsAlone(c) || c == 0x2014) return 1;
  }
  if (pos > length) pos = length;
  bool afterMark = false;
  int32_t k = pos - 1;
  for (;; k--) {
    if (k < 0) return 0;
    char16_t c = text[k];
    if (isWhite(c)) {
      *position = k;
      return 1;
    }
    if (isHyphen(c) || standsAlone(c)) {
      pos = k + 1;
      afterMark = true;
      break;
    }
  }
  // A break after a hyphen or a lone unit never leaves a Thai mark at the start of the next line.
  if (afterMark)
    while (pos > 0 && pos < length && isThaiMark(text[pos])) pos--;
  *position = pos;
  return 1;
}

int Text_WordBoundary_findNextN(const char16_t *text, int32_t length, int32_t *position) {
  int32_t pos = *position;
  if (text == nullptr || pos < 0) return 0;
  if (pos > length) pos = length;
  if (pos > 0 && !isWordLetter(text[pos - 1])) {
    *position = pos;
    return pos < length ? 1 : 0;
  }
  while (pos < length && isWordLetter(text[pos])) pos++;
  if (pos < length && (text[pos] >> 8) == 0x0E)
    while (pos < length && isThaiMark(text[pos])) pos++;
  *position = pos;
  return pos < length ? 1 : 0;
}

int Text_WordBoundary_findPrevious(const char16_t *text, int32_t *position) {
  if (text == nullptr) return 0;
  return Text_WordBoundary_findPreviousN(text, terminatedLength(text), position);
}

int Text_WordBoundary_findNext(const char16_t *text, int32_t *position) {
  if (text == nullptr) return 0;
  return Text_WordBoundary_findNextN(text, terminatedLength(text), position);
}
