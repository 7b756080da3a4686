// The byte queue: producers on any thread append blocks and sync points to a ring; one consumer reads
// the blocks as its windows and is told of each sync point by EStream_Again.
#include <cstring>

#include "fs/estream.h"
#include "pal/error.h"
#include "pal/mem.h"
#include "pal/thread.h"

namespace {

// Items wait in a ring between a producer and a consumer index, both guarded by one mutex. enqueue
// makes room, stores an item and, when the consumer had run dry, calls its notify callback once
// the lock is released. queueFill lends the front block out in place; the item stays in the ring
// until the next fill, a drop or the destruction releases it. An empty ring answers EStream_End
// and sets consumerWaiting, so End here can also mean that nothing has arrived yet. The stream
// functions cast from the EStream base, which must stay the first member.
constexpr uint32_t kFirstRing = 4;

struct QueueItem {
  uint32_t owned;
  uint32_t syncPoint;
  uint32_t length;
  const uint8_t *data;
};

struct ByteQueue {
  EStream base;
  QueueItem *ring;
  uint32_t capacity;
  uint32_t producer;
  uint32_t consumer;
  int32_t windowHeld;  // the item at the consumer index is the reader's window
  Pal_Mutex mutex;
  EStream_Notify notify;
  int32_t consumerWaiting;
  uint32_t sinceSync;
  uint32_t unread;
};

ByteQueue *queueOf(EStream *s) { return reinterpret_cast<ByteQueue *>(s); }

uint32_t countOf(const ByteQueue *q) {
  // Adding the capacity first keeps the unsigned difference from wrapping: with capacity 4,
  // consumer 3 and producer 1 it is (1 + 4 - 3) % 4 = 2.
  return q->capacity == 0 ? 0 : (q->producer + q->capacity - q->consumer) % q->capacity;
}

// Releases the item at the consumer index and moves past it.
void releaseFront(ByteQueue *q) {
  QueueItem &item = q->ring[q->consumer];
  if (item.owned) Pal_Mem_free(const_cast<uint8_t *>(item.data));
  if (item.syncPoint) q->sinceSync = 0;
  q->unread -= item.length;
  item = QueueItem{};
  q->consumer = (q->consumer + 1) % q->capacity;
}

// Keeps one free slot: a full ring is moved, in order, to the start of one twice as large.
long makeRoom(ByteQueue *q) {
  uint32_t count = countOf(q);
  // Equal indices mean empty, so a ring of 4 takes 3 items and grows to 8 on the fourth.
  if (q->capacity != 0 && count < q->capacity - 1) return 0;
  uint32_t grown = q->capacity == 0 ? kFirstRing : q->capacity * 2;
  if (grown < q->capacity) return pal_err::kNoMemory;
  auto *ring = static_cast<QueueItem *>(Pal_Mem_calloc(grown, sizeof(QueueItem)));
  if (ring == nullptr) return pal_err::kNoMemory;
  // Only the descriptors move. The reader's window points into the block itself and so stays
  // valid, and a held item lands at index 0, where consumer will point.
  for (uint32_t i = 0; i < count; ++i) ring[i] = q->ring[(q->consumer + i) % q->capacity];
  Pal_Mem_free(q->ring);
  q->ring = ring;
  q->capacity = grown;
  q->consumer = 0;
  q->producer = count;
  return 0;
}

long enqueue(EStream *stream, const QueueItem &item) {
  ByteQueue *q = queueOf(stream);
  EStream_Notify wake{};
  {
    pal::MutexGuard guard(&q->mutex);
    if (!guard.locked()) return guard.error();
    long err = makeRoom(q);
    if (err != 0) return err;
    q->ring[q->producer] = item;
    q->producer = (q->producer + 1) % q->capacity;
    q->sinceSync += item.length;
    q->unread += item.length;
    if (q->consumerWaiting) {
      q->consumerWaiting = 0;
      wake = q->notify;
    }
  }
  // The consumer is told outside the lock, on the producer's thread.
  if (wake.callback != nullptr) wake.callback(stream, wake.userData);
  return 0;
}

int queueFill(EStream *s) {
  ByteQueue *q = queueOf(s);
  pal::MutexGuard guard(&q->mutex);
  if (!guard.locked()) return EStream_End;
  if (q->windowHeld) {
    releaseFront(q);
    q->windowHeld = 0;
  }
  s->cur = s->end = nullptr;
  if (countOf(q) == 0) {
    // Set under the same lock that found the ring empty, so an item queued right after this cannot
    // slip by without a wake-up.
    q->consumerWaiting = 1;
    return EStream_End;
  }
  const QueueItem &item = q->ring[q->consumer];
  if (item.syncPoint) {
    releaseFront(q);
    return EStream_Again;
  }
  q->windowHeld = 1;
  s->cur = item.data + 1;
  s->end = item.data + item.length;
  // Reading the first byte needs a length of at least 1; ByteQueue_queueBytes never queues an
  // empty block.
  return item.data[0];
}

long queueSeek(EStream *, int64_t) { return EStream_Err_OutOfRange; }

// Drops items from the consumer index on: all of them, or up to and including the next sync point.
void drop(ByteQueue *q, bool toSync) {
  q->windowHeld = 0;
  q->base.cur = q->base.end = nullptr;
  while (countOf(q) != 0) {
    bool sync = q->ring[q->consumer].syncPoint != 0;
    releaseFront(q);
    // Of block, block, sync, block only the last block remains; without a sync point the loop
    // empties the ring.
    if (toSync && sync) break;
  }
  if (countOf(q) == 0) q->consumerWaiting = 1;
}

long queueMeta(EStream *s, int key, void *value) {
  ByteQueue *q = queueOf(s);
  pal::MutexGuard guard(&q->mutex);
  if (!guard.locked()) return guard.error();
  switch (key) {
    case EStream_Meta_SetNotify:
      q->notify = *static_cast<const EStream_Notify *>(value);
      return 0;
    case EStream_Meta_DropAll:
      drop(q, false);
      return 0;
    case EStream_Meta_DropToSync:
      drop(q, true);
      return 0;
    case EStream_Meta_Counters: {
      auto *c = static_cast<EStream_QueueCounters *>(value);
      c->sinceSync = q->sinceSync;
      c->unread = q->unread;
      return 0;
    }
    default:
      return EStream_Err_UnknownMeta;
  }
}

void queueDestroy(EStream *s) {
  // No lock is taken, so producers and the consumer must be finished with the stream.
  ByteQueue *q = queueOf(s);
  while (countOf(q) != 0) releaseFront(q);
  Pal_Mem_free(q->ring);
  Pal_Thread_doMutexDestroy(&q->mutex);
  Pal_Mem_free(q);
}

}  // namespace

long EStream_createByteQueue(WenaxContext *ctx, EStream **stream) {
  *stream = nullptr;
  auto *q = static_cast<ByteQueue *>(Pal_Mem_calloc(1, sizeof(ByteQueue)));
  if (q == nullptr) return pal_err::kNoMemory;
  long err = Pal_Thread_mutexInit(ctx, &q->mutex);
  if (err != 0) {
    Pal_Mem_free(q);
    return err;
  }
  // A new queue counts as run dry, so the first item calls back if the notify was set before it
  // was queued.
  q->consumerWaiting = 1;
  q->base.fill = queueFill;
  q->base.seek = queueSeek;
  q->base.destroy = queueDestroy;
  q->base.meta = queueMeta;
  *stream = &q->base;
  return 0;
}

// Without copy the caller's bytes are lent out directly and must stay unchanged until their item
// is released.
long ByteQueue_queueBytes(EStream *stream, const void *data, size_t length, int copy) {
  if (length == 0) return 0;
  if (stream == nullptr || data == nullptr || length > UINT32_MAX) return pal_err::kBadArgument;
  QueueItem item{};
  item.length = static_cast<uint32_t>(length);
  item.data = static_cast<const uint8_t *>(data);
  if (copy) {
    auto *dup = static_cast<uint8_t *>(Pal_Mem_malloc(length));
    if (dup == nullptr) return pal_err::kNoMemory;
    std::memcpy(dup, data, length);
    item.data = dup;
    item.owned = 1;
  }
  long err = enqueue(stream, item);
  // enqueue fails only before it has stored the item, so the copy is still owned here.
  if (err != 0 && item.owned) Pal_Mem_free(const_cast<uint8_t *>(item.data));
  return err;
}

long ByteQueue_queueSyncPoint(EStream *stream) {
  if (stream == nullptr) return pal_err::kBadArgument;
  QueueItem item{};
  item.syncPoint = 1;
  return enqueue(stream, item);
}
