// String builders with inline room for short texts, and the UTF-16 unit collector.
#include "text/ustrbuffer.h"

#include "pal/error.h"
#include "pal/mem.h"

#include <cstring>
#include <iterator>
#include <type_traits>

namespace {

template <class B>
using CharOf = std::remove_pointer_t<decltype(B::text)>;

// Bytes widen to the unit of the same value; UTF-16 units copy as they are.
inline char16_t widen(char c) { return static_cast<unsigned char>(c); }
inline char16_t widen(char16_t c) { return c; }

template <class C>
size_t textLength(const C *s) {
  size_t n = 0;
  if (s != nullptr)
    while (s[n] != 0) ++n;
  return n;
}

// The length of s cut at count units (a negative count: no cut) and at its terminator.
template <class C>
size_t boundedLength(const C *s, int32_t count) {
  size_t n = 0;
  if (count < 0) return textLength(s);
  while (n < static_cast<size_t>(count) && s[n] != 0) ++n;
  return n;
}

template <class B>
void reset(B *b) {
  b->text = nullptr;
  b->heapBlock = nullptr;
  b->inlineStore[0] = 0;
}

// Makes room for length + add units and a terminator and returns the text, or NULL when the heap block
// cannot grow (the builder then stays as it was). A text grows on the heap once it no longer fits inline.
template <class B>
CharOf<B> *reserve(B *b, size_t length, size_t add) {
  using C = CharOf<B>;
  constexpr size_t kInline = std::size(decltype(b->inlineStore){});
  size_t needed = length + add + 1;
  if (needed < length || needed > SIZE_MAX / sizeof(C)) return nullptr;
  if (b->heapBlock == nullptr && needed <= kInline) {
    if (b->text == nullptr) {
      b->inlineStore[0] = 0;
      b->text = b->inlineStore;
    }
    return b->text;
  }
  auto *block = static_cast<C *>(Pal_Mem_realloc(b->heapBlock, needed * sizeof(C)));
  if (block == nullptr) return nullptr;
  if (b->heapBlock == nullptr) {
    if (b->text != nullptr)
      std::memcpy(block, b->text, (length + 1) * sizeof(C));
    else
      block[0] = 0;
  }
  b->heapBlock = block;
  b->text = block;
  return block;
}

template <class B, class S>
long appendText(B *b, const S *s, int32_t count) {
  size_t length = textLength(b->text);
  size_t add = boundedLength(s, count);
  auto *text = reserve(b, length, add);
  if (text == nullptr) return pal_err::kNoMemory;
  for (size_t i = 0; i < add; ++i) text[length + i] = static_cast<CharOf<B>>(widen(s[i]));
  text[length + add] = 0;
  return pal_err::kOk;
}

template <class B>
long setSize(B *b, size_t size) {
  using C = CharOf<B>;
  constexpr size_t kInline = std::size(decltype(b->inlineStore){});
  if (b == nullptr) return pal_err::kBadArgument;
  if (size <= kInline) {
    // A text already on the heap keeps its block, which is at least as large as the inline store.
    if (b->heapBlock == nullptr && b->text == nullptr) {
      b->inlineStore[0] = 0;
      b->text = b->inlineStore;
    }
    return pal_err::kOk;
  }
  if (size > SIZE_MAX / sizeof(C)) return pal_err::kNoMemory;
  size_t length = textLength(b->text);
  auto *block = static_cast<C *>(Pal_Mem_realloc(b->heapBlock, size * sizeof(C)));
  if (block == nullptr) return pal_err::kNoMemory;
  if (b->heapBlock == nullptr) {
    if (b->text != nullptr)
      std::memcpy(block, b->text, (length + 1) * sizeof(C));
    else
      block[0] = 0;
  } else if (length >= size) {
    block[size - 1] = 0;
  }
  b->heapBlock = block;
  b->text = block;
  return pal_err::kOk;
}

template <class C>
C *copyText(const C *s) {
  if (s == nullptr) return nullptr;
  size_t n = textLength(s) + 1;
  auto *copy = static_cast<C *>(Pal_Mem_malloc(n * sizeof(C)));
  if (copy != nullptr) std::memcpy(copy, s, n * sizeof(C));
  return copy;
}

// Hands the text over; shrink says whether a heap block is cut to the text's size first.
template <class B>
CharOf<B> *takeText(B *b, bool shrink) {
  using C = CharOf<B>;
  if (b == nullptr || b->text == nullptr) return nullptr;
  C *out;
  if (b->heapBlock != nullptr) {
    out = b->heapBlock;
    if (shrink) {
      auto *cut = static_cast<C *>(Pal_Mem_realloc(out, (textLength(out) + 1) * sizeof(C)));
      if (cut != nullptr) out = cut;
    }
  } else {
    out = copyText(b->text);
    if (out == nullptr) return nullptr;
  }
  reset(b);
  return out;
}

}  // namespace

void Ustrbuffer_initialise(Ustrbuffer *b) { reset(b); }

void Ustrbuffer_finalise(Ustrbuffer *b) {
  Pal_Mem_free(b->heapBlock);
  reset(b);
}

long Ustrbuffer_append(Ustrbuffer *b, const char16_t *s, int32_t count) {
  if (b == nullptr) return pal_err::kBadArgument;
  if (s == nullptr) return pal_err::kOk;
  return appendText(b, s, count);
}

long Ustrbuffer_appendChar(Ustrbuffer *b, const char *s8, int32_t count) {
  if (b == nullptr || s8 == nullptr) return pal_err::kBadArgument;
  return appendText(b, s8, count);
}

long Ustrbuffer_setSize(Ustrbuffer *b, size_t size) { return setSize(b, size); }

long UStrbuffer_set(Ustrbuffer *b, char16_t **s) {
  if (b == nullptr || s == nullptr) return pal_err::kBadArgument;
  Pal_Mem_free(b->heapBlock);
  b->heapBlock = *s;
  b->text = *s;
  *s = nullptr;
  return pal_err::kOk;
}

size_t Ustrbuffer_length(const Ustrbuffer *b) { return b == nullptr ? 0 : textLength(b->text); }

char16_t *Ustrbuffer_asString(const Ustrbuffer *b) { return b == nullptr ? nullptr : copyText(b->text); }

char16_t *Ustrbuffer_toString(Ustrbuffer *b) { return takeText(b, true); }

void Utf8buffer_initialise(Utf8buffer *b) { reset(b); }

void Utf8buffer_finalise(Utf8buffer *b) {
  Pal_Mem_free(b->heapBlock);
  reset(b);
}

long Utf8buffer_append(Utf8buffer *b, const char *s8, int32_t count) {
  if (b == nullptr || s8 == nullptr) return pal_err::kBadArgument;
  return appendText(b, s8, count);
}

long Utf8buffer_setSize(Utf8buffer *b, size_t size) { return setSize(b, size); }

size_t Utf8buffer_length(const Utf8buffer *b) { return b == nullptr ? 0 : textLength(b->text); }

char *Utf8buffer_asString(const Utf8buffer *b) { return b == nullptr ? nullptr : copyText(b->text); }

char *Utf8buffer_toString(Utf8buffer *b) { return takeText(b, false); }

long UnicodeSink_initialise(UnicodeSink *sink, uint32_t n) {
  sink->buffer = nullptr;
  sink->capacity = 0;
  sink->length = 0;
  if (n == UINT32_MAX) return pal_err::kNoMemory;
  sink->buffer = static_cast<char16_t *>(Pal_Mem_malloc((static_cast<size_t>(n) + 1) * sizeof(char16_t)));
  if (sink->buffer == nullptr) return pal_err::kNoMemory;
  sink->capacity = n + 1;
  return pal_err::kOk;
}

long UnicodeSink_add(UnicodeSink *sink, char16_t unit) {
  if (unit == 0) return pal_err::kOk;
  if (sink->buffer == nullptr) return pal_err::kNoMemory;
  if (sink->length + 1 >= sink->capacity) {
    // Doubling keeps one unit free for the terminator that takeString writes.
    if (sink->capacity > UINT32_MAX / 2) return pal_err::kNoMemory;
    uint32_t capacity = sink->capacity * 2;
    auto *grown = static_cast<char16_t *>(Pal_Mem_realloc(sink->buffer, capacity * sizeof(char16_t)));
    if (grown == nullptr) return pal_err::kNoMemory;
    sink->buffer = grown;
    sink->capacity = capacity;
  }
  sink->buffer[sink->length++] = unit;
  return pal_err::kOk;
}

char16_t *UnicodeSink_takeString(UnicodeSink *sink) {
  char16_t *text = sink->buffer;
  if (text != nullptr) text[sink->length] = 0;
  sink->buffer = nullptr;
  sink->capacity = 0;
  sink->length = 0;
  return text;
}

void UnicodeSink_finalise(UnicodeSink *sink) {
  Pal_Mem_free(sink->buffer);
  sink->buffer = nullptr;
  sink->capacity = 0;
  sink->length = 0;
}
