// Streams over other streams: a range of a source (plain or bit-reversed), independent readers of a
// shared source (tee) and a source that can make a requested run of bytes contiguous (bufferable).
#include <cstring>

#include "fs/estream.h"
#include "pal/error.h"
#include "pal/mem.h"
#include "pal/thread.h"

namespace {

// Makes the source's window hold at least one byte; the fill result when it cannot.
int refill(EStream *source) {
  if (source->cur < source->end) return 0;
  int c = source->fill(source);
  if (c < 0) return c;
  // fill returns the window's first byte and leaves cur behind it; stepping back makes that byte
  // unread again.
  --source->cur;
  return 0;
}

// ---- substream ----

struct Substream {
  EStream base;
  // Borrowed: subDestroy leaves it alone. Between fills nothing else may move it, since a fill
  // reads on from wherever the source stands.
  EStream *source;
  uint64_t rangeStart;
  uint64_t rangeLength;
  uint64_t sourcePosition;  // of the source's next byte after this window
  // Bytes of the range not yet taken into a window. Outside a fill or seek, sourcePosition equals
  // rangeStart + rangeLength - remaining.
  uint64_t remaining;
  // The window's first byte and its position in the range: a seek inside the window only moves cur (the
  // window's bytes stay where they are until the next fill), so readers that step back stay cheap.
  const uint8_t *windowStart;
  uint64_t windowPosition;
  uint8_t reversed[EStream_ReversedBuffer];
};

Substream *subOf(EStream *s) { return reinterpret_cast<Substream *>(s); }

// Swaps nibbles, then bit pairs, then single bits: 0x16 becomes 0x61, 0x94 and finally 0x68.
constexpr uint8_t reverseBits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

int subFill(EStream *s) {
  Substream *sub = subOf(s);
  // The old window is left in place, so a reader at the end of the range can still step back
  // within it.
  if (sub->remaining == 0) return EStream_End;
  EStream *src = sub->source;
  int c = refill(src);
  if (c < 0) return c;
  uint64_t n = static_cast<uint64_t>(src->end - src->cur);
  if (n > sub->remaining) n = sub->remaining;
  sub->windowStart = src->cur;
  // Taken before remaining shrinks: in a range of 100 with 60 remaining, the window starts at 40.
  sub->windowPosition = sub->rangeLength - sub->remaining;
  // The window is the source's own memory, without a copy; the source's cur moves past it so that
  // its next fill brings the bytes that follow.
  s->cur = src->cur;
  s->end = src->cur + n;
  src->cur += n;
  sub->remaining -= n;
  sub->sourcePosition += n;
  return *s->cur++;
}

// Gathers up to EStream_ReversedBuffer bytes from as many source windows as it takes, turning each
// byte into the stream's own buffer so that the source's bytes stay as they are. If the source
// stops early, what was gathered is still delivered.
int subFillReversed(EStream *s) {
  Substream *sub = subOf(s);
  if (sub->remaining == 0) return EStream_End;
  EStream *src = sub->source;
  size_t want = sub->remaining < EStream_ReversedBuffer ? static_cast<size_t>(sub->remaining) : EStream_ReversedBuffer;
  size_t copied = 0;
  while (copied < want) {
    if (refill(src) < 0) break;
    size_t n = static_cast<size_t>(src->end - src->cur);
    if (n > want - copied) n = want - copied;
    for (size_t i = 0; i < n; ++i) sub->reversed[copied + i] = reverseBits(src->cur[i]);
    src->cur += n;
    copied += n;
  }
  if (copied == 0) return EStream_End;
  sub->windowStart = sub->reversed;
  sub->windowPosition = sub->rangeLength - sub->remaining;
  sub->remaining -= copied;
  sub->sourcePosition += copied;
  s->cur = sub->reversed + 1;
  s->end = sub->reversed + copied;
  return sub->reversed[0];
}

long subSeek(EStream *s, int64_t position) {
  Substream *sub = subOf(s);
  // A position past the range's end is its end: the range never reaches beyond it.
  uint64_t p = position < 0 ? 0 : static_cast<uint64_t>(position);
  if (p > sub->rangeLength) p = sub->rangeLength;
  // For a window of 25 bytes at position 40, a seek to 50 sets cur to windowStart + 10, while 65
  // goes to the source. sourcePosition and remaining describe the window's end, so the short way
  // leaves them as they are.
  if (s->end != nullptr && p >= sub->windowPosition &&
      p < sub->windowPosition + static_cast<uint64_t>(s->end - sub->windowStart)) {
    s->cur = sub->windowStart + (p - sub->windowPosition);
    return 0;
  }
  long err = EStream_seek(sub->source, static_cast<int64_t>(sub->rangeStart + p));
  s->cur = s->end = nullptr;
  if (err != 0) return err;
  sub->sourcePosition = sub->rangeStart + p;
  sub->remaining = sub->rangeLength - p;
  return 0;
}

long subMeta(EStream *s, int key, void *value) {
  Substream *sub = subOf(s);
  if (key == EStream_Meta_Position) {
    // sourcePosition lies past the unread bytes: with a range starting at 100, sourcePosition 140
    // and 15 unread, the answer is 25.
    uint64_t inWindow = s->cur != nullptr ? static_cast<uint64_t>(s->end - s->cur) : 0;
    *static_cast<uint32_t *>(value) = static_cast<uint32_t>(sub->sourcePosition - inWindow - sub->rangeStart);
    return 0;
  }
  return EStream_meta(sub->source, key, value);
}

void subDestroy(EStream *s) { Pal_Mem_free(s); }

// ---- tee ----

struct TeeReader {
  EStream base;
  EStream_Tee *tee;
  int32_t position;  // of the source's byte after this reader's buffer
  // Each reader owns a copy of its bytes, because another reader's fill can move the source and
  // its window at any time.
  uint8_t buffer[EStream_TeeBuffer];
};

}  // namespace

struct EStream_Tee {
  EStream *source;
  // One for the creator of the tee plus one for each reader; the source is destroyed with the last
  // of them.
  int32_t refCount;
  int32_t locked;  // 1 when made for several threads: the mutex guards every reader's use of the source
  Pal_Mutex mutex;
};

namespace {

TeeReader *readerOf(EStream *s) { return reinterpret_cast<TeeReader *>(s); }

// Holds the tee's mutex when the tee has one.
class TeeGuard {
 public:
  explicit TeeGuard(EStream_Tee *tee) : tee_(tee) {
    if (tee_->locked) err_ = Pal_Thread_doMutexLock(&tee_->mutex);
  }
  ~TeeGuard() {
    if (tee_->locked && err_ == 0) Pal_Thread_doMutexUnlock(&tee_->mutex);
  }
  TeeGuard(const TeeGuard &) = delete;
  TeeGuard &operator=(const TeeGuard &) = delete;
  long error() const { return Pal_Error_fromSystem(err_, pal_err::kBadState); }

 private:
  EStream_Tee *tee_;
  int err_ = 0;
};

void dropTee(EStream_Tee *tee) {
  bool last;
  {
    TeeGuard guard(tee);
    // The result is kept in a local: once the guard lets go, another thread may free the tee. The
    // last owner destroys the mutex after this scope, when it is no longer held.
    last = --tee->refCount <= 0;
  }
  if (!last) return;
  EStream_destroy(tee->source);
  if (tee->locked) Pal_Thread_doMutexDestroy(&tee->mutex);
  Pal_Mem_free(tee);
}

int teeFill(EStream *s) {
  TeeReader *r = readerOf(s);
  if (s->lastError != 0) return EStream_End;
  TeeGuard guard(r->tee);
  if (guard.error() != 0) {
    s->lastError = guard.error();
    return EStream_End;
  }
  EStream *src = r->tee->source;
  uint32_t at = 0;
  // Another reader may have moved the source since. It is sought only when its position differs,
  // so a lone reader going forward causes no seeks.
  if (EStream_meta(src, EStream_Meta_Position, &at) != 0 || at != static_cast<uint32_t>(r->position)) {
    long err = EStream_seek(src, r->position);
    if (err != 0) {
      s->lastError = err;
      return EStream_End;
    }
  }
  int c = refill(src);
  if (c < 0) {
    if (c == EStream_End && src->lastError != 0) s->lastError = src->lastError;
    return c;
  }
  size_t n = static_cast<size_t>(src->end - src->cur);
  if (n > EStream_TeeBuffer) n = EStream_TeeBuffer;
  std::memcpy(r->buffer, src->cur, n);
  src->cur += n;
  r->position += static_cast<int32_t>(n);
  s->cur = r->buffer + 1;
  s->end = r->buffer + n;
  return r->buffer[0];
}

long teeSeek(EStream *s, int64_t position) {
  TeeReader *r = readerOf(s);
  TeeGuard guard(r->tee);
  if (guard.error() != 0) return guard.error();
  // Checks that the source can move at all; the next fill moves it where this reader wants.
  long err = EStream_seek(r->tee->source, r->position);
  if (err != 0) return err;
  r->position = static_cast<int32_t>(position);
  s->cur = s->end = nullptr;
  return 0;
}

long teeMeta(EStream *s, int key, void *value) {
  TeeReader *r = readerOf(s);
  // Answered from the reader's own fields without the lock; the source's position belongs to
  // whichever reader filled last.
  if (key == EStream_Meta_Position) {
    int32_t inWindow = s->cur != nullptr ? static_cast<int32_t>(s->end - s->cur) : 0;
    *static_cast<uint32_t *>(value) = static_cast<uint32_t>(r->position - inWindow);
    return 0;
  }
  TeeGuard guard(r->tee);
  if (guard.error() != 0) return guard.error();
  EStream *src = r->tee->source;
  long err = EStream_meta(src, key, value);
  if (err == 0 && key == EStream_Meta_Length) s->length = src->length;
  return err;
}

void teeDestroy(EStream *s) {
  TeeReader *r = readerOf(s);
  // Read out before r is freed; dropTee may then free the tee and its source.
  EStream_Tee *tee = r->tee;
  Pal_Mem_free(r);
  dropTee(tee);
}

// ---- bufferable ----

struct Bufferable {
  EStream base;
  EStream *source;
  uint8_t *own;
  size_t ownCapacity;
  int32_t inOwn;  // the window lies in own, not in the source's window
  int32_t destroySource;
};

Bufferable *bufOf(EStream *s) { return reinterpret_cast<Bufferable *>(s); }

// While the window is the source's, the source learns how far the reader has gone.
void writeBack(Bufferable *b) {
  // When the window lies in own, the source's cur has already moved past the bytes copied there,
  // so there is nothing to tell it.
  if (!b->inOwn) b->source->cur = b->base.cur;
}

void shareSource(Bufferable *b) {
  b->base.cur = b->source->cur;
  b->base.end = b->source->end;
  b->inOwn = 0;
}

int bufFill(EStream *s) {
  Bufferable *b = bufOf(s);
  writeBack(b);
  EStream *src = b->source;
  // Takes a byte from the source's present window first, as bytes may be left there after a run
  // gathered in own.
  int c = src->cur < src->end ? *src->cur++ : src->fill(src);
  if (c == EStream_End && src->lastError != 0 && s->lastError == 0) s->lastError = src->lastError;
  shareSource(b);
  return c;
}

long bufSeek(EStream *s, int64_t position) {
  Bufferable *b = bufOf(s);
  writeBack(b);
  long err = EStream_seek(b->source, position);
  shareSource(b);
  return err;
}

// The source counts the bytes gathered in own as read, so the unread ones are taken off: a source
// at 300 with 20 unread in own answers 280.
long bufMeta(EStream *s, int key, void *value) {
  Bufferable *b = bufOf(s);
  writeBack(b);
  long err = EStream_meta(b->source, key, value);
  if (err == 0 && key == EStream_Meta_Position && b->inOwn)
    *static_cast<uint32_t *>(value) -= static_cast<uint32_t>(s->end - s->cur);
  return err;
}

void bufDestroy(EStream *s) {
  Bufferable *b = bufOf(s);
  writeBack(b);
  if (b->destroySource) EStream_destroy(b->source);
  Pal_Mem_free(b->own);
  Pal_Mem_free(b);
}

}  // namespace

// The range begins at the source's current position, so the source has to answer
// EStream_Meta_Position. A length reaching past the source's data is accepted; reads then end
// where the source ends.
long EStream_createSubstream(EStream *source, uint32_t length, int reverseBits, EStream **stream) {
  *stream = nullptr;
  if (source == nullptr) return pal_err::kBadArgument;
  uint32_t start = 0;
  long err = EStream_meta(source, EStream_Meta_Position, &start);
  if (err != 0) return err;
  auto *sub = static_cast<Substream *>(Pal_Mem_calloc(1, sizeof(Substream)));
  if (sub == nullptr) return pal_err::kNoMemory;
  sub->source = source;
  sub->rangeStart = start;
  sub->rangeLength = length;
  sub->sourcePosition = start;
  sub->remaining = length;
  sub->base.fill = reverseBits ? subFillReversed : subFill;
  sub->base.seek = subSeek;
  sub->base.destroy = subDestroy;
  sub->base.meta = subMeta;
  *stream = &sub->base;
  return 0;
}

// Takes over a non-null source in all cases: on failure it is destroyed here, so the caller must
// not destroy it as well.
long EStream_createTee(WenaxContext *ctx, EStream *source, int multiThreaded, EStream_Tee **tee) {
  *tee = nullptr;
  if (source == nullptr) return pal_err::kBadArgument;
  auto *t = static_cast<EStream_Tee *>(Pal_Mem_calloc(1, sizeof(EStream_Tee)));
  if (t == nullptr) {
    EStream_destroy(source);
    return pal_err::kNoMemory;
  }
  if (multiThreaded) {
    long err = Pal_Thread_mutexInit(ctx, &t->mutex);
    if (err != 0) {
      Pal_Mem_free(t);
      EStream_destroy(source);
      return err;
    }
    t->locked = 1;
  }
  t->source = source;
  t->refCount = 1;
  *tee = t;
  return 0;
}

long EStream_createEStreamFromTee(EStream_Tee *tee, EStream **stream) {
  *stream = nullptr;
  if (tee == nullptr) return pal_err::kBadArgument;
  // Zeroed memory sets position to 0, so a reader starts at the source's first byte wherever the
  // source stands.
  auto *r = static_cast<TeeReader *>(Pal_Mem_calloc(1, sizeof(TeeReader)));
  if (r == nullptr) return pal_err::kNoMemory;
  {
    TeeGuard guard(tee);
    if (guard.error() != 0) {
      Pal_Mem_free(r);
      return guard.error();
    }
    ++tee->refCount;
    r->base.length = tee->source->length;
  }
  r->tee = tee;
  r->base.fill = teeFill;
  r->base.seek = teeSeek;
  r->base.destroy = teeDestroy;
  r->base.meta = teeMeta;
  *stream = &r->base;
  return 0;
}

void EStream_destroyTee(EStream_Tee *tee) {
  if (tee != nullptr) dropTee(tee);
}

EStream *EStream_createBufferable(EStream *source, int destroySource) {
  if (source == nullptr) return nullptr;
  auto *b = static_cast<Bufferable *>(Pal_Mem_calloc(1, sizeof(Bufferable)));
  if (b == nullptr) {
    if (destroySource) EStream_destroy(source);
    return nullptr;
  }
  b->source = source;
  b->destroySource = destroySource != 0;
  b->base.fill = bufFill;
  // Left null for a source without seek, so the wrapper does not claim what it cannot do.
  b->base.seek = source->seek != nullptr ? bufSeek : nullptr;
  b->base.length = source->length;
  b->base.destroy = bufDestroy;
  b->base.meta = bufMeta;
  shareSource(b);
  return &b->base;
}

// Returns how many bytes lie contiguous at cur: at least n when the source has them, more if the
// window is longer, fewer when the source ends or has nothing yet, and 0 on an error. For n = 8
// with 3 bytes left in the source's window, it copies those 3, refills and copies 5 more into own.
size_t EStream_Bufferable_requestInternal(EStream *stream, size_t n) {
  Bufferable *b = bufOf(stream);
  if (stream->lastError != 0) return 0;
  size_t held = stream->cur != nullptr ? static_cast<size_t>(stream->end - stream->cur) : 0;
  if (held >= n) return held;
  EStream *src = b->source;
  auto fail = [&](long err) -> size_t {
    if (stream->lastError == 0) stream->lastError = err;
    stream->cur = stream->end = nullptr;
    b->inOwn = 0;
    return 0;
  };
  if (held == 0) {
    writeBack(b);
    int c = refill(src);
    if (c < 0) {
      if (src->lastError != 0 && stream->lastError == 0) stream->lastError = src->lastError;
      shareSource(b);
      return 0;
    }
    shareSource(b);
    if (static_cast<size_t>(src->end - src->cur) >= n) return static_cast<size_t>(stream->end - stream->cur);
  }
  // The run crosses the source's window: gather it in the stream's own buffer.
  size_t kept = 0;
  if (b->inOwn) {
    // Must come before the realloc, which may move the block stream->cur points into. The ranges
    // can overlap, hence memmove.
    std::memmove(b->own, stream->cur, held);
    kept = held;
  } else {
    writeBack(b);  // unread bytes of the source's window are copied below
  }
  if (b->ownCapacity < n) {
    auto *bigger = static_cast<uint8_t *>(Pal_Mem_realloc(b->own, n));
    if (bigger == nullptr) return fail(pal_err::kNoMemory);
    b->own = bigger;
    b->ownCapacity = n;
  }
  while (kept < n) {
    int c = refill(src);
    if (c < 0) {
      if (c == EStream_End && src->lastError != 0) return fail(src->lastError);
      break;  // the source ended early, or has nothing yet
    }
    size_t take = static_cast<size_t>(src->end - src->cur);
    if (take > n - kept) take = n - kept;
    std::memcpy(b->own + kept, src->cur, take);
    src->cur += take;
    kept += take;
  }
  stream->cur = b->own;
  stream->end = b->own + kept;
  b->inOwn = 1;
  return kept;
}
