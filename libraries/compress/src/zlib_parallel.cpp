// Parallel deflate: pieces of one zlib stream deflated on worker threads, each with the input before it as
// its dictionary, and their outputs handed back in order between the zlib header and the Adler-32.
#include "zlib_internal.h"

#include "pal/error.h"
#include "pal/mem.h"
#include "pal/thread.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

using namespace zlib_internal;

namespace {

// The dictionary of a piece: as much of the input before it as the window holds.
constexpr size_t kWindowBytes = size_t{1} << kWindowBits;
constexpr size_t kTrailerBytes = 4;
// The zlib header of a deflate stream with this window at the highest level: method 8 with the window in
// the first byte; level 3 in the second, whose low bits make the pair a multiple of 31.
constexpr unsigned char kHeader0 = 0x08 | ((kWindowBits - 8) << 4);
constexpr unsigned char kHeader1 = (3 << 6) + (31 - ((kHeader0 << 8) | (3 << 6)) % 31) % 31;
static_assert(kHeader0 == 0x78 && kHeader1 == 0xDA);
// Room for what deflate may add to a piece beyond its length: block headers of stored blocks, the sync
// flush, the final block, the zlib header and the trailer. The output still grows should it not suffice.
constexpr size_t kOutputSlack = 64;
// A whole stream of at most this many bytes is deflated by a state with a smaller hash table, which a
// restart clears in an eighth of the time: most streams of a document (a page's few operators) are this
// small. The bytes are those of the usual state. Strings of equal first bytes hash alike under any table
// size, so the chain of every position holds the same earlier matches in the same order, among more
// strings that fail to match and are passed over; no chain of so short a stream is long enough to be cut
// at level 9's chain limits, and its symbols fill no block before the end.
constexpr size_t kSmallStream = 1024;
constexpr int kSmallMemLevel = 5;  // a hash table of 4,096 heads; blocks of up to 2,047 symbols
static_assert((size_t{1} << (kSmallMemLevel + 6)) > kSmallStream, "a small stream's symbols fill no block");

enum class SlotState { Free, Held, Queued, Running, Done };

// One piece in flight: its dictionary followed by its bytes, and its output.
struct Slot {
  SlotState state;
  uint64_t sequence;
  unsigned char *input;  // dictionaryLength bytes, then length bytes
  size_t inputCapacity;
  size_t dictionaryLength;
  size_t length;
  bool last;
  unsigned char *output;
  size_t outputCapacity;
  size_t outputLength;
  uint32_t adler;  // of the piece's own bytes
  long err;
};

// A raw deflate state, made on first use by the thread that uses it; memLevel 0 stands for kMemLevel.
struct Compressor {
  z_stream z;
  bool ready;
  int memLevel;
};

}  // namespace

struct ZLib_ParallelDeflate {
  Pal_Mutex mutex;         // guards the slots' states, nextRun and stopping
  Pal_Semaphore work;      // a count of queued pieces, and one for each thread when stopping
  Pal_Semaphore progress;  // signalled each time a thread finishes a piece
  Slot slots[kParallelDeflateSlots];
  uint64_t nextQueue;  // sequence of the next piece queued
  uint64_t nextTake;   // sequence of the next output handed out
  uint64_t nextRun;    // sequence of the next queued piece a thread takes
  bool handed;         // the slot of nextTake has been handed out and not yet released
  bool holding;        // the first piece is held back until a second comes or it is the last
  bool lastQueued;
  bool ended;  // the last output has been handed out
  bool stopping;
  long error;  // the first error of a piece
  uint32_t adler;
  int wantedThreads;
  int threadCount;
  Pal_Thread *threads[kParallelDeflateThreads];
  Compressor own;                      // the caller's, for pieces deflated on its thread
  Compressor small;                    // the caller's, for whole streams of at most kSmallStream bytes
  unsigned char window[kWindowBytes];  // the last input queued, the next piece's dictionary
  size_t windowLength;
};

namespace {

Slot &slotOf(ZLib_ParallelDeflate *p, uint64_t sequence) { return p->slots[sequence % kParallelDeflateSlots]; }

// Grows a buffer to hold at least `need` bytes, keeping its contents.
bool reserve(unsigned char **buffer, size_t *capacity, size_t need) {
  if (*capacity >= need) return true;
  auto *grown = static_cast<unsigned char *>(Pal_Mem_realloc(*buffer, need));
  if (grown == nullptr) return false;
  *buffer = grown;
  *capacity = need;
  return true;
}

long startCompressor(Compressor &c) {
  if (c.ready) return 0;
  c.z = {};
  c.z.zalloc = deflateAlloc;
  c.z.zfree = zlibFree;
  int rc = deflateInit2_(&c.z, kLevel, Z_DEFLATED, -kWindowBits, c.memLevel != 0 ? c.memLevel : kMemLevel,
                         Z_DEFAULT_STRATEGY, kZlibVersion, sizeof(z_stream));
  if (rc != Z_OK) return rc == Z_MEM_ERROR ? ZLib_Err_NoMemory : ZLib_Err_DeflateInit;
  c.ready = true;
  return 0;
}

void endCompressor(Compressor &c) {
  if (c.ready) deflateEnd(&c.z);
  c.ready = false;
}

// Runs deflate with one flush until it has given all it has, growing the output when it fills; the output
// keeps room for the trailer.
long runDeflate(z_stream &z, Slot &s, int flush) {
  for (;;) {
    size_t room = s.outputCapacity - kTrailerBytes - s.outputLength;
    if (room == 0) {
      size_t grown = s.outputCapacity + s.outputCapacity / 2;
      if (!reserve(&s.output, &s.outputCapacity, grown)) return ZLib_Err_NoMemory;
      room = s.outputCapacity - kTrailerBytes - s.outputLength;
    }
    room = std::min(room, size_t{UINT_MAX});
    z.next_out = s.output + s.outputLength;
    z.avail_out = static_cast<uInt>(room);
    int rc = deflate(&z, flush);
    size_t produced = room - z.avail_out;
    s.outputLength += produced;
    if (rc == Z_STREAM_ERROR) return ZLib_Err_Deflate;
    if (flush == Z_FINISH) {
      if (rc == Z_STREAM_END) return 0;
    } else if (z.avail_out != 0) {
      return 0;  // all input taken and flushed
    }
    if (rc == Z_BUF_ERROR && produced == 0 && z.avail_out != 0) return ZLib_Err_Deflate;
  }
}

// Deflates a slot's piece after its dictionary: a sync flush after the bytes, then the final block for the
// last piece. Only the bytes and the dictionary decide the output.
long deflatePiece(Compressor &c, Slot &s) {
  s.outputLength = 0;
  long err = startCompressor(c);
  if (err != 0) return err;
  z_stream &z = c.z;
  if (deflateReset(&z) != Z_OK) return ZLib_Err_Deflate;
  if (s.dictionaryLength > 0 && deflateSetDictionary(&z, s.input, static_cast<uInt>(s.dictionaryLength)) != Z_OK)
    return ZLib_Err_Deflate;
  if (s.sequence == 0) {
    s.output[0] = kHeader0;
    s.output[1] = kHeader1;
    s.outputLength = 2;
  }
  const unsigned char *piece = s.input + s.dictionaryLength;
  z.next_in = const_cast<Bytef *>(piece);
  z.avail_in = static_cast<uInt>(s.length);
  // A stream that ends on a whole piece ends with the final block alone, as a serial stream does after its
  // last sync flush.
  if (s.length > 0) err = runDeflate(z, s, Z_SYNC_FLUSH);
  if (err == 0 && s.last) err = runDeflate(z, s, Z_FINISH);
  s.adler = static_cast<uint32_t>(adler32(1, piece, static_cast<uInt>(s.length)));
  return err;
}

void workerMain(void *argument) {
  auto *p = static_cast<ZLib_ParallelDeflate *>(argument);
  Compressor c = {};
  for (;;) {
    if (Pal_Thread_semaphoreWait(&p->work) != 0) break;
    Slot *s = nullptr;
    {
      pal::MutexGuard guard(&p->mutex);
      if (!guard.locked() || p->stopping) break;
      s = &slotOf(p, p->nextRun++);
      s->state = SlotState::Running;
    }
    long err = deflatePiece(c, *s);
    {
      pal::MutexGuard guard(&p->mutex);
      s->err = err;
      s->state = SlotState::Done;
    }
    Pal_Thread_semaphoreSignal(&p->progress);
  }
  endCompressor(c);
}

// Starts the threads, as many as were asked for and could be made; with none, pieces are deflated on the
// caller's thread.
void startThreads(ZLib_ParallelDeflate *p) {
  WenaxContext *ctx = Pal_Thread_context(Pal_Thread_self());
  int priority = Pal_Thread_getPriority();
  while (p->threadCount < p->wantedThreads) {
    Pal_Thread *t = nullptr;
    if (Pal_Thread_create(ctx, &t, priority, workerMain, p, "deflate", 0) != 0) break;
    p->threads[p->threadCount++] = t;
  }
  p->wantedThreads = p->threadCount;
}

// Hands a slot to a thread, or deflates it at once without threads or when it is a small whole stream.
long dispatch(ZLib_ParallelDeflate *p, Slot &s) {
  if (s.sequence == 0 && s.last && s.length <= kSmallStream) {
    p->small.memLevel = kSmallMemLevel;
    s.err = deflatePiece(p->small, s);
    s.state = SlotState::Done;
    return 0;
  }
  if (p->threadCount == 0) {
    s.err = deflatePiece(p->own, s);
    s.state = SlotState::Done;
    return 0;
  }
  {
    pal::MutexGuard guard(&p->mutex);
    if (!guard.locked()) return guard.error();
    s.state = SlotState::Queued;
  }
  return Pal_Thread_semaphoreSignal(&p->work) == 0 ? 0 : pal_err::kBadState;
}

// The piece held back in the hope that it is the only one goes out now, on threads if any are to be had.
long releaseHeld(ZLib_ParallelDeflate *p) {
  if (!p->holding) return 0;
  p->holding = false;
  Slot &first = slotOf(p, 0);
  if (!first.last) startThreads(p);
  return dispatch(p, first);
}

void stopThreads(ZLib_ParallelDeflate *p) {
  {
    pal::MutexGuard guard(&p->mutex);
    p->stopping = true;
  }
  for (int i = 0; i < p->threadCount; ++i) Pal_Thread_semaphoreSignal(&p->work);
  for (int i = 0; i < p->threadCount; ++i) Pal_Thread_join(p->threads[i]);
  p->threadCount = 0;
}

int onlineProcessors() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 && n < INT_MAX ? static_cast<int>(n) : 1;
}

}  // namespace

long ZLib_ParallelDeflate_createWithThreads(ZLib_ParallelDeflate **stream, int threads) {
  if (stream == nullptr) return pal_err::kBadArgument;
  *stream = nullptr;
  auto *p = static_cast<ZLib_ParallelDeflate *>(Pal_Mem_calloc(1, sizeof(ZLib_ParallelDeflate)));
  if (p == nullptr) return ZLib_Err_NoMemory;
  long err = Pal_Thread_mutexInit(nullptr, &p->mutex);
  if (err != 0) {
    Pal_Mem_free(p);
    return err;
  }
  err = Pal_Thread_semaphoreInit(nullptr, &p->work, 0, INT64_MAX);
  if (err == 0) {
    err = Pal_Thread_semaphoreInit(nullptr, &p->progress, 0, INT64_MAX);
    if (err != 0) Pal_Thread_semaphoreDestroy(&p->work);
  }
  if (err != 0) {
    Pal_Thread_doMutexDestroy(&p->mutex);
    Pal_Mem_free(p);
    return err;
  }
  p->wantedThreads = std::clamp(threads, 0, kParallelDeflateThreads);
  p->adler = 1;
  *stream = p;
  return 0;
}

long ZLib_ParallelDeflate_create(ZLib_ParallelDeflate **stream) {
  // The caller's thread keeps producing input while the threads deflate, so it counts as one processor.
  return ZLib_ParallelDeflate_createWithThreads(stream, onlineProcessors() - 1);
}

int ZLib_ParallelDeflate_hasRoom(const ZLib_ParallelDeflate *stream) {
  return stream != nullptr && !stream->lastQueued && stream->error == 0 &&
         stream->nextQueue - stream->nextTake < kParallelDeflateSlots;
}

long ZLib_ParallelDeflate_queue(ZLib_ParallelDeflate *stream, const unsigned char *piece, size_t length, int last) {
  if (!ZLib_ParallelDeflate_hasRoom(stream) || (piece == nullptr && length != 0) ||
      length > ZLib_ParallelDeflate_MaxPiece || (length == 0 && last == 0))
    return stream != nullptr && stream->error != 0 ? stream->error : pal_err::kBadArgument;
  ZLib_ParallelDeflate *p = stream;
  Slot &s = slotOf(p, p->nextQueue);
  size_t dictionary = p->windowLength;
  size_t outputNeed = length + (length >> 12) + (length >> 14) + kOutputSlack;
  if (!reserve(&s.input, &s.inputCapacity, dictionary + length) || !reserve(&s.output, &s.outputCapacity, outputNeed))
    return ZLib_Err_NoMemory;
  if (dictionary > 0) std::memcpy(s.input, p->window, dictionary);
  if (length > 0) std::memcpy(s.input + dictionary, piece, length);
  s.sequence = p->nextQueue;
  s.dictionaryLength = dictionary;
  s.length = length;
  s.last = last != 0;
  s.outputLength = 0;
  s.err = 0;
  s.state = SlotState::Held;
  // The window slides over the piece: what stays of the old window, then the piece's tail.
  size_t keep = std::min(dictionary, kWindowBytes - std::min(length, kWindowBytes));
  std::memmove(p->window, p->window + dictionary - keep, keep);
  size_t tail = std::min(length, kWindowBytes);
  if (tail > 0) std::memcpy(p->window + keep, piece + length - tail, tail);
  p->windowLength = keep + tail;
  p->nextQueue++;
  p->lastQueued = s.last;
  // The first piece waits for a second before threads are started, so that a stream of one piece never
  // starts them.
  if (s.sequence == 0 && !s.last) {
    p->holding = true;
    return 0;
  }
  long err = releaseHeld(p);
  if (err == 0) err = dispatch(p, s);
  if (err != 0) p->error = err;
  return err;
}

long ZLib_ParallelDeflate_take(ZLib_ParallelDeflate *stream, int wait, const unsigned char **output,
                               size_t *outputLength, int *ended) {
  if (stream == nullptr || output == nullptr || outputLength == nullptr || ended == nullptr)
    return pal_err::kBadArgument;
  ZLib_ParallelDeflate *p = stream;
  *output = nullptr;
  *outputLength = 0;
  *ended = p->ended ? 1 : 0;
  if (p->error != 0) return p->error;
  if (p->handed) {
    slotOf(p, p->nextTake).state = SlotState::Free;
    p->nextTake++;
    p->handed = false;
  }
  if (p->nextTake == p->nextQueue) return 0;
  Slot &s = slotOf(p, p->nextTake);
  if (wait != 0) {
    long err = releaseHeld(p);
    if (err != 0) return p->error = err;
  }
  {
    pal::MutexGuard guard(&p->mutex);
    if (!guard.locked()) return guard.error();
    while (s.state != SlotState::Done) {
      if (wait == 0 || s.state == SlotState::Held) return 0;
      Pal_Thread_doMutexUnlock(&p->mutex);
      int waited = Pal_Thread_semaphoreWait(&p->progress);
      Pal_Thread_doMutexLock(&p->mutex);
      if (waited != 0) return p->error = pal_err::kBadState;
    }
  }
  if (s.err != 0) return p->error = s.err;
  p->adler = static_cast<uint32_t>(adler32_combine(p->adler, s.adler, static_cast<z_off_t>(s.length)));
  if (s.last) {
    for (size_t i = 0; i < kTrailerBytes; ++i)
      s.output[s.outputLength++] = static_cast<unsigned char>(p->adler >> (8 * (kTrailerBytes - 1 - i)));
    p->ended = true;
    *ended = 1;
  }
  p->handed = true;
  *output = s.output;
  *outputLength = s.outputLength;
  return 0;
}

long ZLib_ParallelDeflate_restart(ZLib_ParallelDeflate *stream) {
  if (stream == nullptr || !stream->ended || stream->error != 0) return pal_err::kBadArgument;
  ZLib_ParallelDeflate *p = stream;
  pal::MutexGuard guard(&p->mutex);
  if (!guard.locked()) return guard.error();
  // Every piece has been deflated and taken: no thread holds a slot.
  for (Slot &s : p->slots) s.state = SlotState::Free;
  p->nextQueue = p->nextTake = p->nextRun = 0;
  p->handed = p->holding = p->lastQueued = p->ended = false;
  p->adler = 1;
  p->windowLength = 0;
  return 0;
}

void ZLib_ParallelDeflate_destroy(ZLib_ParallelDeflate *stream) {
  if (stream == nullptr) return;
  stopThreads(stream);
  endCompressor(stream->own);
  endCompressor(stream->small);
  for (Slot &s : stream->slots) {
    Pal_Mem_free(s.input);
    Pal_Mem_free(s.output);
  }
  Pal_Thread_semaphoreDestroy(&stream->work);
  Pal_Thread_semaphoreDestroy(&stream->progress);
  Pal_Thread_doMutexDestroy(&stream->mutex);
  Pal_Mem_free(stream);
}
