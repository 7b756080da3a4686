// Helpers that the style model's source files share.
#pragma once

#include <cstdint>

#include "edr/style.h"

struct Wasp_Path;

// A completed deep copy of a clip path; NULL for NULL, when memory runs out or when no path service exists.
Wasp_Path *edrStylePathCopy(const Wasp_Path *path);
void edrStylePathDestroy(Wasp_Path *path);

// a × b / 100 percent, b a 16.16 percentage, rounded to nearest on magnitudes with the sign of a × b; 0 when
// b is 0 and a itself when |b| is exactly 100 percent.
int32_t edrStylePercentage(int32_t a, int32_t b);

// A new terminated copy of at most length units of text (stopping at a NUL); NULL for NULL or no memory.
// A NUL-terminated copy of at most length characters, ending at the first NUL; copied, when given, receives
// the characters copied, which is the length the copy must be stored with.
char16_t *edrStyleCopyText(const char16_t *text, int64_t length, int64_t *copied = nullptr);

struct Edr;

namespace edrstyle {

// The document's tree lock for a scope; a NULL document (a detached sheet) takes none.
class ReadLock {
 public:
  explicit ReadLock(Edr *doc);
  ~ReadLock();
  ReadLock(const ReadLock &) = delete;
  ReadLock &operator=(const ReadLock &) = delete;
  long error() const { return err_; }

 private:
  Edr *doc_;
  long err_;
};

class WriteLock {
 public:
  explicit WriteLock(Edr *doc);
  ~WriteLock();
  WriteLock(const WriteLock &) = delete;
  WriteLock &operator=(const WriteLock &) = delete;
  long error() const { return err_; }

 private:
  Edr *doc_;
  long err_;
};

}  // namespace edrstyle
