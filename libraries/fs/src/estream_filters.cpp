// Stream filters: LZW and run-length decoding, zlib inflate and deflate, row expansion and 1-bit to 8-bit
// unpacking, each a stream whose window holds the transformed bytes of its source.
#include <algorithm>
#include <cstring>

#include "compress/zlib_glue.h"
#include "fs/estream_filters.h"
#include "fs_limits.h"
#include "pal/context.h"
#include "pal/error.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "properties/properties.h"

namespace {

// Makes the source's window hold at least one byte; the fill result (end or again) when it cannot.
int refill(EStream *source) {
  if (source->cur < source->end) return 0;
  int c = source->fill(source);
  if (c < 0) return c;
  --source->cur;
  return 0;
}

long passMeta(EStream *source, int key, void *value) {
  return source->meta != nullptr ? source->meta(source, key, value) : EStream_Err_UnknownMeta;
}

// Takes over the source's error, if any, as the filter's.
void takeSourceError(EStream *s, EStream *source) {
  long err = EStream_lastError(source);
  if (err != 0 && s->lastError == 0) s->lastError = err;
}

void recordError(EStream *s, long err) {
  if (s->lastError == 0) s->lastError = err;
}

void initHeader(EStream *s, int (*fill)(EStream *), void (*destroy)(EStream *), long (*meta)(EStream *, int, void *)) {
  s->fill = fill;
  s->seek = nullptr;
  s->length = 0;
  s->lastError = 0;
  s->destroy = destroy;
  s->meta = meta;
  s->cur = s->end = nullptr;
}

// Hands out count bytes of block as the window; EStream_End when there are none.
int deliver(EStream *s, const uint8_t *block, size_t count) {
  if (count == 0) return EStream_End;
  s->cur = block + 1;
  s->end = block + count;
  return block[0];
}

// The ratio of the calling thread's engine context, or the default without one.
uint32_t configuredRatio() {
  WenaxContext *ctx = Pal_Thread_context(Pal_Thread_self());
  return static_cast<uint32_t>(Pal_Limit_value(ctx, fs_limits::kFilterMaxRatio));
}

// What a decoding filter has consumed and produced, and how much more it may produce.
struct Budget {
  uint64_t consumed = 0;
  uint64_t produced = 0;
  uint32_t ratio = EStream_FilterDefaultMaxRatio;

  // Bytes that may still be produced: up to the declared length when there is one, else up to the floor
  // plus the ratio times what was consumed.
  uint64_t room(const EStream *s) const {
    uint64_t limit = s->length > 0 ? static_cast<uint64_t>(s->length)
                                   : EStream_FilterRatioFloor + consumed * static_cast<uint64_t>(ratio);
    return limit > produced ? limit - produced : 0;
  }
};

// ---- LZW decode ----

constexpr uint32_t kLzwClear = 256;
constexpr uint32_t kLzwEnd = 257;
constexpr uint32_t kLzwFirstFree = 258;
constexpr uint32_t kLzwTableSize = 4096;
constexpr int kLzwMaxWidth = 12;

struct Lzw {
  EStream base;
  EStream *source;
  int32_t finished;
  int32_t threshold;
  int32_t earlyChange;
  int32_t nextCode;
  int32_t pending;  // bytes of the string stack not yet output
  int32_t firstByte;
  int32_t currentCode;
  int32_t previousCode;
  uint32_t bitBuffer;
  int32_t codeWidth;
  int32_t bitsHeld;
  int32_t lenient;
  int32_t lsbFirst;
  // Set at the start and after a clear code: the next code stands alone and adds no table entry.
  int32_t afterClear;
  Budget budget;
  uint32_t table[kLzwTableSize];  // last byte in bits 0-7, prefix code in bits 20-31
  uint8_t stack[kLzwTableSize];   // the strings being output, in reverse
  uint8_t out[EStream_FilterBlock];
  // The length of each entry's string, for writing strings straight into out (strict decoding only).
  uint16_t lengths[kLzwTableSize];
};

Lzw *lzwOf(EStream *s) { return reinterpret_cast<Lzw *>(s); }

void lzwReset(Lzw *l) {
  l->codeWidth = 9;
  l->threshold = 511 - l->earlyChange;
  l->nextCode = kLzwFirstFree;
  l->afterClear = 1;
}

// Reads a code of the current width; the source's end or again when its bytes run out (the bits read so far
// stay for the next call).
int lzwReadCode(Lzw *l, uint32_t *code) {
  while (l->bitsHeld < l->codeWidth) {
    int c = EStream_getByte(l->source);
    if (c < 0) return c;
    ++l->budget.consumed;
    if (l->lsbFirst)
      l->bitBuffer |= static_cast<uint32_t>(c) << l->bitsHeld;
    else
      l->bitBuffer |= static_cast<uint32_t>(c) << (24 - l->bitsHeld);
    l->bitsHeld += 8;
  }
  if (l->lsbFirst) {
    *code = l->bitBuffer & ((1u << l->codeWidth) - 1);
    l->bitBuffer >>= l->codeWidth;
  } else {
    *code = l->bitBuffer >> (32 - l->codeWidth);
    l->bitBuffer <<= l->codeWidth;
  }
  l->bitsHeld -= l->codeWidth;
  return 0;
}

// Pushes the string of code onto the stack; false when it would not fit, which only a table whose prefixes
// loop (lenient decoding of broken data) can cause.
bool lzwPushString(Lzw *l, uint32_t code) {
  while (code >= kLzwFirstFree) {
    if (l->pending >= static_cast<int32_t>(kLzwTableSize)) return false;
    uint32_t entry = l->table[code];
    l->stack[l->pending++] = static_cast<uint8_t>(entry & 0xFF);
    code = entry >> 20;
  }
  if (l->pending >= static_cast<int32_t>(kLzwTableSize)) return false;
  l->stack[l->pending++] = static_cast<uint8_t>(code);
  l->firstByte = static_cast<int32_t>(code);
  return true;
}

// Decodes one code onto the string stack. 0 when it did, else the source's end or again, or 1 when the data
// ended or failed (finished set, an error recorded).
int lzwDecodeOne(Lzw *l) {
  uint32_t code = 0;
  int c = lzwReadCode(l, &code);
  if (c == EStream_Again) return c;
  if (c < 0) {
    takeSourceError(&l->base, l->source);
    l->finished = 1;
    return 1;
  }
  if (code == kLzwClear) {
    lzwReset(l);
    return 0;
  }
  if (code == kLzwEnd) {
    l->finished = 1;
    return 1;
  }
  if (l->afterClear) {
    // The first code after a clear is a literal and makes no entry.
    if (code >= kLzwClear) {
      recordError(&l->base, EStream_Err_BadLzwCode);
      l->finished = 1;
      return 1;
    }
    l->afterClear = 0;
    l->previousCode = l->currentCode = static_cast<int32_t>(code);
    l->stack[l->pending++] = static_cast<uint8_t>(code);
    l->firstByte = static_cast<int32_t>(code);
    return 0;
  }
  l->previousCode = l->currentCode;
  l->currentCode = static_cast<int32_t>(code);
  bool ok = true;
  if (l->nextCode >= static_cast<int32_t>(kLzwTableSize) && !l->lenient) {
    ok = false;
  } else if (code < static_cast<uint32_t>(l->nextCode)) {
    ok = lzwPushString(l, code);
  } else if (code == static_cast<uint32_t>(l->nextCode) || l->lenient) {
    // The string not yet in the table: the previous string followed by its own first byte.
    l->stack[l->pending++] = static_cast<uint8_t>(l->firstByte);
    ok = lzwPushString(l, static_cast<uint32_t>(l->previousCode));
  } else {
    ok = false;
  }
  if (!ok) {
    l->pending = 0;
    recordError(&l->base, EStream_Err_BadLzwCode);
    l->finished = 1;
    return 1;
  }
  if (l->nextCode < static_cast<int32_t>(kLzwTableSize)) {
    l->table[l->nextCode] = static_cast<uint32_t>(l->firstByte) | static_cast<uint32_t>(l->previousCode) << 20;
    const auto previous = static_cast<uint32_t>(l->previousCode);
    l->lengths[l->nextCode] = static_cast<uint16_t>(l->lengths[previous] + 1);
    ++l->nextCode;
    if (l->nextCode > l->threshold) {
      l->codeWidth = std::min(l->codeWidth + 1, kLzwMaxWidth);
      l->threshold = (1 << l->codeWidth) - 1 - l->earlyChange;
    }
  }
  return 0;
}

// Strict decoding of ordinary most-significant-first codes with the state in locals, each string written
// straight into out from its end: it stops before a code it does not take (clear, end, the code after a
// clear, a full table, a bad code, a string that does not fit) or when the source's window runs short,
// leaving that to lzwDecodeOne. Source bytes come four at a time; the whole ones not used go back.
size_t lzwFast(Lzw *l, size_t made, uint64_t room) {
  if (l->lsbFirst) return made;
  EStream *src = l->source;
  const uint8_t *cur = src->cur, *end = src->end;
  uint64_t buffer = uint64_t{l->bitBuffer} << 32;
  int32_t held = l->bitsHeld, codeWidth = l->codeWidth, threshold = l->threshold;
  int32_t nextCode = l->nextCode, currentCode = l->currentCode, previousCode = l->previousCode;
  int32_t firstByte = l->firstByte;
  uint32_t *table = l->table;
  uint16_t *lengths = l->lengths;
  uint8_t *out = l->out;
  const size_t start = made;
  while (made < EStream_FilterBlock && nextCode < static_cast<int32_t>(kLzwTableSize)) {
    if (held < codeWidth) {
      if (end - cur < 4) break;
      const uint32_t four = uint32_t{cur[0]} << 24 | uint32_t{cur[1]} << 16 | uint32_t{cur[2]} << 8 | cur[3];
      buffer |= uint64_t{four} << (32 - held);
      held += 32;
      cur += 4;
    }
    const auto code = static_cast<uint32_t>(buffer >> (64 - codeWidth));
    const auto next = static_cast<uint32_t>(nextCode);
    if (code == kLzwClear || code == kLzwEnd || code > next) break;
    const auto previous = static_cast<uint32_t>(currentCode);
    const uint32_t previousLength = lengths[previous];
    const uint32_t length = code < next ? lengths[code] : previousLength + 1;
    if (length > EStream_FilterBlock - made || made - start + length > room) break;
    buffer <<= codeWidth;
    held -= codeWidth;
    uint8_t *last = out + made + length - 1;
    uint32_t walk = code;
    if (code == next) {
      // The string not yet in the table: the previous string followed by its own first byte.
      *last-- = static_cast<uint8_t>(firstByte);
      walk = previous;
    }
    while (walk >= kLzwFirstFree) {
      const uint32_t entry = table[walk];
      *last-- = static_cast<uint8_t>(entry & 0xFF);
      walk = entry >> 20;
    }
    *last = static_cast<uint8_t>(walk);
    firstByte = static_cast<int32_t>(walk);
    made += length;
    table[next] = walk | previous << 20;
    lengths[next] = static_cast<uint16_t>(previousLength + 1);
    ++nextCode;
    if (nextCode > threshold) {
      codeWidth = std::min(codeWidth + 1, kLzwMaxWidth);
      threshold = (1 << codeWidth) - 1 - l->earlyChange;
    }
    previousCode = currentCode;
    currentCode = static_cast<int32_t>(code);
  }
  // Whole bytes not yet used go back to the source, as the byte-wise reader would not have taken them.
  const int32_t back = held / 8;
  cur -= back;
  held -= 8 * back;
  l->budget.consumed += static_cast<uint64_t>(cur - src->cur);
  src->cur = cur;
  l->bitBuffer = held == 0 ? 0 : static_cast<uint32_t>(buffer >> 32) & (~uint32_t{0} << (32 - held));
  l->bitsHeld = held;
  l->codeWidth = codeWidth;
  l->threshold = threshold;
  l->nextCode = nextCode;
  l->previousCode = previousCode;
  l->currentCode = currentCode;
  l->firstByte = firstByte;
  l->budget.produced += made - start;
  return made;
}

int lzwFill(EStream *s) {
  Lzw *l = lzwOf(s);
  size_t made = 0;
  while (made < EStream_FilterBlock) {
    if (l->pending == 0 && !l->finished && !l->lenient && !l->afterClear) {
      const size_t before = made;
      made = lzwFast(l, made, l->budget.room(s));
      if (made >= EStream_FilterBlock) break;
      if (made != before) continue;
    }
    if (l->pending == 0) {
      if (l->finished) break;
      int r = lzwDecodeOne(l);
      if (r == EStream_Again) {
        if (made == 0) return EStream_Again;
        break;
      }
      if (r != 0) break;
      continue;
    }
    uint64_t room = l->budget.room(s);
    if (room == 0) {
      l->pending = 0;
      recordError(s, EStream_Err_Expansion);
      l->finished = 1;
      break;
    }
    size_t n = std::min({static_cast<size_t>(l->pending), EStream_FilterBlock - made,
                         static_cast<size_t>(std::min<uint64_t>(room, EStream_FilterBlock))});
    for (size_t i = 0; i < n; ++i) l->out[made + i] = l->stack[--l->pending];
    made += n;
    l->budget.produced += n;
  }
  return deliver(s, l->out, made);
}

void lzwDestroy(EStream *s) { Pal_Mem_free(s); }

long lzwMeta(EStream *s, int key, void *value) { return passMeta(lzwOf(s)->source, key, value); }

// ---- run-length decode ----

enum RunMode : int32_t { kRunNone, kRunLiteral, kRunRepeat, kRunNeedValue };

struct Rle {
  EStream base;
  EStream *source;
  int32_t mode;
  uint8_t value;
  int32_t left;  // bytes of the current run still to produce
  int32_t ended;
  uint8_t out[EStream_FilterBlock];
};

Rle *rleOf(EStream *s) { return reinterpret_cast<Rle *>(s); }

void rleEnd(Rle *r) {
  takeSourceError(&r->base, r->source);
  recordError(&r->base, EStream_Err_RleEnd);
  r->ended = 1;
}

int rleFill(EStream *s) {
  Rle *r = rleOf(s);
  if (r->ended) return EStream_End;
  size_t made = 0;
  while (made < EStream_FilterBlock) {
    if (r->mode == kRunNone) {
      int c = EStream_getByte(r->source);
      if (c == EStream_Again) break;
      if (c < 0 || c == 128) {
        rleEnd(r);
        break;
      }
      if (c < 128) {
        r->mode = kRunLiteral;
        r->left = c + 1;
      } else {
        r->mode = kRunNeedValue;
        r->left = 257 - c;
      }
    }
    if (r->mode == kRunNeedValue) {
      int c = EStream_getByte(r->source);
      if (c == EStream_Again) break;
      if (c < 0) {
        rleEnd(r);
        break;
      }
      r->value = static_cast<uint8_t>(c);
      r->mode = kRunRepeat;
    }
    size_t room = EStream_FilterBlock - made;
    size_t n = 0;
    if (r->mode == kRunRepeat) {
      n = std::min(room, static_cast<size_t>(r->left));
      std::memset(r->out + made, r->value, n);
    } else {
      int c = refill(r->source);
      if (c == EStream_Again) break;
      if (c < 0) {
        rleEnd(r);
        break;
      }
      EStream *src = r->source;
      n = std::min({room, static_cast<size_t>(r->left), static_cast<size_t>(src->end - src->cur)});
      std::memcpy(r->out + made, src->cur, n);
      src->cur += n;
    }
    made += n;
    r->left -= static_cast<int32_t>(n);
    if (r->left == 0) r->mode = kRunNone;
  }
  if (made == 0 && !r->ended) return EStream_Again;
  return deliver(s, r->out, made);
}

void rleDestroy(EStream *s) { Pal_Mem_free(s); }

long rleMeta(EStream *s, int key, void *value) { return passMeta(rleOf(s)->source, key, value); }

// ---- inflate ----

struct Inflate {
  EStream base;
  EStream *source;
  ZLib *zlib;
  int32_t finished;
  Budget budget;
  uint8_t out[EStream_FilterBlock];
};

Inflate *inflateOf(EStream *s) { return reinterpret_cast<Inflate *>(s); }

int inflateFill(EStream *s) {
  Inflate *f = inflateOf(s);
  if (f->finished || s->lastError != 0) return EStream_End;
  EStream *src = f->source;
  // A step can consume input without producing any (the header, a block's code tables), so steps go on
  // until there is output, the stream ends or the source runs dry.
  for (;;) {
    int c = refill(src);
    if (c == EStream_Again) return EStream_Again;
    // At the source's end a step without input still hands out what the inflater holds back.
    bool sourceEnded = c < 0;
    const uint8_t *input = sourceEnded ? nullptr : src->cur;
    size_t offered = sourceEnded ? 0 : static_cast<size_t>(src->end - src->cur);
    size_t inLeft = offered, outLeft = sizeof f->out;
    int finished = 0;
    long err = ZLib_inflateStep(input, &inLeft, f->out, &outLeft, &finished, f->zlib);
    if (err != 0) {
      recordError(s, err);
      f->finished = 1;
      return EStream_End;
    }
    size_t consumed = offered - inLeft, made = sizeof f->out - outLeft;
    if (!sourceEnded) src->cur += consumed;
    f->budget.consumed += consumed;
    if (inLeft == 0) takeSourceError(s, src);
    if (finished) f->finished = 1;
    if (made > 0) {
      uint64_t room = f->budget.room(s);
      if (made > room) {
        made = static_cast<size_t>(room);
        recordError(s, EStream_Err_Expansion);
        f->finished = 1;
      }
      f->budget.produced += made;
      return deliver(s, f->out, made);
    }
    if (f->finished) return EStream_End;
    if (sourceEnded) {
      // The source ended before the compressed data did: without an error of the source's own, the data
      // was cut short, which is an error, not the end of the data.
      recordError(s, ZLib_Err_Inflate);
      f->finished = 1;
      return EStream_End;
    }
    if (consumed == 0) {
      // Input offered and neither taken nor turned into output: the data cannot go on.
      recordError(s, ZLib_Err_Inflate);
      f->finished = 1;
      return EStream_End;
    }
  }
}

void inflateDestroy(EStream *s) {
  ZLib_inflateFin(inflateOf(s)->zlib);
  Pal_Mem_free(s);
}

long inflateMeta(EStream *s, int key, void *value) { return passMeta(inflateOf(s)->source, key, value); }

// ---- deflate ----

// Input goes to the compressor in pieces of this many bytes, each ended by a sync flush and deflated on the
// compressor's threads.
constexpr size_t kDeflatePiece = EStream_DeflatePiece;
constexpr size_t kDeflateFirstRoom = 1024;

struct Deflate {
  EStream base;
  EStream *source;
  ZLib_ParallelDeflate *zlib;
  int32_t finished;   // the last output has been handed out, or the stream failed
  int32_t finishing;  // the source has ended and the last piece is queued
  uint8_t *piece;     // input gathered for the next piece, grown as it comes up to a whole piece
  size_t pieceFill;
  size_t pieceCapacity;
  ZLib_ParallelDeflate **kept;  // the caller's slot when the compressor outlives the filter, else NULL
};

Deflate *deflateOf(EStream *s) { return reinterpret_cast<Deflate *>(s); }

int deflateFail(EStream *s, long err) {
  recordError(s, err);
  deflateOf(s)->finished = 1;
  return EStream_End;
}

// Hands out outputs as soon as they are done, waiting for one only when no more input can be taken; the
// source's bytes are consumed as they come, so a borrowing source may let go of them.
int deflateFill(EStream *s) {
  Deflate *d = deflateOf(s);
  if (d->finished || s->lastError != 0) return EStream_End;
  s->cur = s->end = nullptr;
  EStream *src = d->source;
  for (;;) {
    bool mustWait = d->finishing || !ZLib_ParallelDeflate_hasRoom(d->zlib);
    const unsigned char *output = nullptr;
    size_t made = 0;
    int ended = 0;
    long err = ZLib_ParallelDeflate_take(d->zlib, mustWait, &output, &made, &ended);
    if (err != 0) return deflateFail(s, err);
    if (made > 0) return deliver(s, output, made);
    if (ended) {
      d->finished = 1;
      takeSourceError(s, src);
      return EStream_End;
    }
    // A wait always ends in an output or the end; anything else would spin.
    if (mustWait) return deflateFail(s, ZLib_Err_Deflate);
    int c = refill(src);
    if (c == EStream_Again) return EStream_Again;
    if (c < 0) {
      d->finishing = 1;
      err = ZLib_ParallelDeflate_queue(d->zlib, d->piece, d->pieceFill, 1);
      if (err != 0) return deflateFail(s, err);
      continue;
    }
    size_t have = static_cast<size_t>(src->end - src->cur);
    if (d->pieceFill == 0 && have >= kDeflatePiece) {
      // A whole piece in the source's window is queued from there.
      err = ZLib_ParallelDeflate_queue(d->zlib, src->cur, kDeflatePiece, 0);
      if (err != 0) return deflateFail(s, err);
      src->cur += kDeflatePiece;
      continue;
    }
    size_t take = std::min(have, kDeflatePiece - d->pieceFill);
    if (d->pieceFill + take > d->pieceCapacity) {
      // Most streams are far shorter than a piece: the room doubles from a small start.
      size_t grown = std::min(std::max({d->pieceCapacity * 2, d->pieceFill + take, kDeflateFirstRoom}), kDeflatePiece);
      auto *room = static_cast<uint8_t *>(Pal_Mem_realloc(d->piece, grown));
      if (room == nullptr) return deflateFail(s, pal_err::kNoMemory);
      d->piece = room;
      d->pieceCapacity = grown;
    }
    std::memcpy(d->piece + d->pieceFill, src->cur, take);
    src->cur += take;
    d->pieceFill += take;
    if (d->pieceFill == kDeflatePiece) {
      d->pieceFill = 0;
      err = ZLib_ParallelDeflate_queue(d->zlib, d->piece, kDeflatePiece, 0);
      if (err != 0) return deflateFail(s, err);
    }
  }
}

void deflateDestroy(EStream *s) {
  Deflate *d = deflateOf(s);
  // A stream destroyed before its end was never finished; that is the caller's choice, not a failure. A kept
  // compressor that ended cleanly waits in its slot for the caller's next stream; any other goes.
  if (d->kept == nullptr) {
    ZLib_ParallelDeflate_destroy(d->zlib);
  } else if (ZLib_ParallelDeflate_restart(d->zlib) != 0) {
    ZLib_ParallelDeflate_destroy(d->zlib);
    *d->kept = nullptr;
  }
  Pal_Mem_free(d->piece);
  Pal_Mem_free(d);
}

long deflateMeta(EStream *s, int key, void *value) { return passMeta(deflateOf(s)->source, key, value); }

// ---- expand ----

struct Expand {
  EStream base;
  EStream *source;
  int32_t shift;
  int32_t rowLength;
  int32_t rowsToRepeat;
  int32_t built;  // bytes of the row being built
  uint8_t *row;
};

Expand *expandOf(EStream *s) { return reinterpret_cast<Expand *>(s); }

int expandFill(EStream *s) {
  Expand *e = expandOf(s);
  if (e->rowsToRepeat > 0) {
    --e->rowsToRepeat;
    return deliver(s, e->row, static_cast<size_t>(e->rowLength));
  }
  int32_t copies = 1 << e->shift;
  while (e->built < e->rowLength) {
    int c = EStream_getByte(e->source);
    if (c < 0) {
      // At the end the partial row is dropped; with no data yet it waits to be completed.
      if (c != EStream_Again) e->built = 0;
      return c;
    }
    int32_t n = std::min(copies, e->rowLength - e->built);
    std::memset(e->row + e->built, c, static_cast<size_t>(n));
    e->built += n;
  }
  e->built = 0;
  e->rowsToRepeat = copies - 1;
  return deliver(s, e->row, static_cast<size_t>(e->rowLength));
}

void expandDestroy(EStream *s) {
  Expand *e = expandOf(s);
  EStream_destroy(e->source);
  Pal_Mem_free(e->row);
  Pal_Mem_free(e);
}

long expandMeta(EStream *s, int key, void *value) { return passMeta(expandOf(s)->source, key, value); }

// ---- unpack 1 to 8 ----

struct Unpack {
  EStream base;
  EStream *source;
  int32_t width;
  int32_t pixelsLeft;
  uint8_t out[8];
};

Unpack *unpackOf(EStream *s) { return reinterpret_cast<Unpack *>(s); }

int unpackFill(EStream *s) {
  Unpack *u = unpackOf(s);
  int c = EStream_getByte(u->source);
  if (c < 0) return c;
  if (u->pixelsLeft <= 0) u->pixelsLeft = u->width;
  int n = std::min(u->pixelsLeft, 8);
  for (int i = 0; i < n; ++i) u->out[i] = (c & (0x80 >> i)) != 0 ? 0x00 : 0xFF;
  u->pixelsLeft -= 8;
  return deliver(s, u->out, static_cast<size_t>(n));
}

void unpackDestroy(EStream *s) {
  Unpack *u = unpackOf(s);
  EStream_destroy(u->source);
  Pal_Mem_free(u);
}

long unpackMeta(EStream *s, int key, void *value) { return passMeta(unpackOf(s)->source, key, value); }

template <typename T>
T *newFilter(EStream *source) {
  auto *f = static_cast<T *>(Pal_Mem_calloc(1, sizeof(T)));
  if (f != nullptr) f->source = source;
  return f;
}

}  // namespace

long EStream_createLZWDecode(EStream *source, EStream **stream, int earlyChange) {
  return EStream_createLZWDecodeGeneral(source, stream, earlyChange, 0, 0);
}

long EStream_createLZWDecodeGeneral(EStream *source, EStream **stream, int earlyChange, int lsbFirst, int lenient) {
  if (stream != nullptr) *stream = nullptr;
  if (source == nullptr || stream == nullptr) return pal_err::kBadArgument;
  Lzw *l = newFilter<Lzw>(source);
  if (l == nullptr) return pal_err::kNoMemory;
  initHeader(&l->base, lzwFill, lzwDestroy, lzwMeta);
  l->earlyChange = earlyChange != 0 ? 1 : 0;
  l->lsbFirst = lsbFirst != 0;
  l->lenient = lenient != 0;
  l->budget.ratio = configuredRatio();
  for (uint32_t i = 0; i < 256; ++i) {
    l->table[i] = i;
    l->lengths[i] = 1;
  }
  lzwReset(l);
  *stream = &l->base;
  return 0;
}

long EStream_createRLEDecode(EStream *source, EStream **stream) {
  if (stream != nullptr) *stream = nullptr;
  if (source == nullptr || stream == nullptr) return pal_err::kBadArgument;
  Rle *r = newFilter<Rle>(source);
  if (r == nullptr) return pal_err::kNoMemory;
  initHeader(&r->base, rleFill, rleDestroy, rleMeta);
  *stream = &r->base;
  return 0;
}

long EStream_createInflate(EStream *source, EStream **stream) {
  if (stream != nullptr) *stream = nullptr;
  if (source == nullptr || stream == nullptr) return pal_err::kBadArgument;
  ZLib *zlib = nullptr;
  long err = ZLib_inflateInit(&zlib);
  if (err != 0) return err;
  Inflate *f = newFilter<Inflate>(source);
  if (f == nullptr) {
    ZLib_inflateFin(zlib);
    return pal_err::kNoMemory;
  }
  initHeader(&f->base, inflateFill, inflateDestroy, inflateMeta);
  f->zlib = zlib;
  f->budget.ratio = configuredRatio();
  *stream = &f->base;
  return 0;
}

namespace {

// The deflate filter over a compressor: the filter's own (kept NULL), or the one in the caller's slot.
long makeDeflate(EStream *source, ZLib_ParallelDeflate *zlib, ZLib_ParallelDeflate **kept, EStream **stream) {
  Deflate *d = newFilter<Deflate>(source);
  if (d == nullptr) {
    if (kept == nullptr) ZLib_ParallelDeflate_destroy(zlib);
    return pal_err::kNoMemory;
  }
  initHeader(&d->base, deflateFill, deflateDestroy, deflateMeta);
  d->zlib = zlib;
  d->kept = kept;
  *stream = &d->base;
  return 0;
}

}  // namespace

long EStream_createDeflate(EStream *source, EStream **stream) {
  if (stream != nullptr) *stream = nullptr;
  if (source == nullptr || stream == nullptr) return pal_err::kBadArgument;
  ZLib_ParallelDeflate *zlib = nullptr;
  long err = ZLib_ParallelDeflate_create(&zlib);
  if (err != 0) return err;
  return makeDeflate(source, zlib, nullptr, stream);
}

long EStream_createDeflateKept(EStream *source, ZLib_ParallelDeflate **kept, EStream **stream) {
  if (stream != nullptr) *stream = nullptr;
  if (source == nullptr || kept == nullptr || stream == nullptr) return pal_err::kBadArgument;
  if (*kept == nullptr) {
    long err = ZLib_ParallelDeflate_create(kept);
    if (err != 0) return err;
  }
  return makeDeflate(source, *kept, kept, stream);
}

long EStream_createExpand(EStream *source, int shift, int rowLength, EStream **stream) {
  if (stream != nullptr) *stream = nullptr;
  if (source == nullptr || stream == nullptr || shift < 0 || shift > 15 || rowLength < 1) return pal_err::kBadArgument;
  Expand *e = newFilter<Expand>(source);
  if (e == nullptr) return pal_err::kNoMemory;
  e->row = static_cast<uint8_t *>(Pal_Mem_malloc(static_cast<size_t>(rowLength)));
  if (e->row == nullptr) {
    Pal_Mem_free(e);
    return pal_err::kNoMemory;
  }
  initHeader(&e->base, expandFill, expandDestroy, expandMeta);
  e->shift = shift;
  e->rowLength = rowLength;
  *stream = &e->base;
  return 0;
}

long EStream_createUnpack1to8(EStream *source, int width, EStream **stream) {
  if (stream != nullptr) *stream = nullptr;
  if (source == nullptr || stream == nullptr || width < 1) return pal_err::kBadArgument;
  Unpack *u = newFilter<Unpack>(source);
  if (u == nullptr) return pal_err::kNoMemory;
  initHeader(&u->base, unpackFill, unpackDestroy, unpackMeta);
  u->width = width;
  *stream = &u->base;
  return 0;
}
