// Helpers shared by the CFF readers: a bounds-checked cursor over the CFF stream.
#pragma once

#include <cstdint>

struct EStream;

// Reads from a position up to a limit (held to the stream's length); the first failure sticks, and a read
// past the limit fails with endError.
struct CffCursor {
  EStream *stream = nullptr;
  uint64_t pos = 0, limit = 0, length = 0;
  long endError = 0;
  long err = 0;
  long seekTo(uint64_t position);
  int byte();  // -1 after a failure
  uint32_t number(int bytes);
  long block(uint8_t *out, uint64_t n);
};
CffCursor cffCursorAt(EStream *stream, uint64_t position, uint64_t limit, long endError);

// The Unicode value of a standard string (SID below 391), 0 where it has none.
char16_t CFF_standardStringToUnicode(uint32_t sid);
// The Unicode value of a code of the Standard encoding, 0 where it has none.
char16_t CFF_standardCodeToUnicode(int32_t code);
