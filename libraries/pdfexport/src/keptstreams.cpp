// Content streams kept compressed: a page whose stream equals one of a recent page's is written from the kept
// bytes instead of being compressed again, as the many equal pieces of a cut worksheet page are.
#include <cinttypes>
#include <cstdio>

#include "pal/mem.h"
#include "pdf_internal.h"

// One kept stream: its digest, what it was made from (compared whole before the kept bytes stand for it)
// and what compressing that gave.
struct PdfExportKeptStream {
  uint64_t digest;
  uint64_t lastUse;
  PdfExportBytes plain;
  PdfExportBytes compressed;
};

struct PdfExportKeptStreams {
  PdfExportKeptStream *streams;
  uint32_t count;
  uint32_t capacity;
  size_t bytes;  // of every kept stream's two runs
  uint64_t uses;
};

namespace pdfexport {

long appendBytes(PdfExportBytes &to, const void *bytes, size_t length) {
  if (length == 0) return 0;
  if (length > SIZE_MAX / 2 - to.length) return pdf_export::kNoMemory;
  if (to.length + length > to.capacity) {
    size_t grown = to.capacity < 4096 ? 4096 : to.capacity;
    while (grown < to.length + length) grown *= 2;
    void *p = Pal_Mem_realloc(to.bytes, grown);
    if (p == nullptr) return pdf_export::kNoMemory;
    to.bytes = static_cast<uint8_t *>(p);
    to.capacity = grown;
  }
  std::memcpy(to.bytes + to.length, bytes, length);
  to.length += length;
  return 0;
}

void freeBytes(PdfExportBytes &bytes) {
  Pal_Mem_free(bytes.bytes);
  bytes = {};
}

void keptStreamsDestroy(PdfExportKeptStreams *kept) {
  if (kept == nullptr) return;
  for (uint32_t i = 0; i < kept->count; ++i) {
    freeBytes(kept->streams[i].plain);
    freeBytes(kept->streams[i].compressed);
  }
  Pal_Mem_free(kept->streams);
  Pal_Mem_free(kept);
}

}  // namespace pdfexport

using namespace pdfexport;

namespace {

constexpr uint32_t kKeptStreamsInitial = 8;
constexpr uint32_t kKeptStreamsStep = 8;

// FNV-1a over the bytes, eight at a time, with the length folded in: equal bytes give equal digests, and
// unequal ones are told apart by the comparison that follows.
uint64_t digestOf(const uint8_t *bytes, size_t length) {
  uint64_t h = 1469598103934665603ull ^ length;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    h = (h ^ word) * 1099511628211ull;
  }
  for (; i < length; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

PdfExportKeptStream *findKept(PdfExportKeptStreams *kept, uint64_t digest, const uint8_t *bytes, size_t length) {
  if (kept == nullptr) return nullptr;
  for (uint32_t i = 0; i < kept->count; ++i) {
    PdfExportKeptStream &k = kept->streams[i];
    if (k.digest == digest && k.plain.length == length &&
        (length == 0 || std::memcmp(k.plain.bytes, bytes, length) == 0))
      return &k;
  }
  return nullptr;
}

// Takes the stream's two runs into the kept ones, leaving out the longest unused first while the total or
// the count is past its bound. Memory running out only leaves the stream unkept.
void keep(PdfExportContext *ctx, uint64_t digest, const uint8_t *bytes, size_t length, PdfExportBytes &compressed) {
  const size_t size = length + compressed.length;
  if (length > pdf_export::kKeptStreamMost || size > pdf_export::kKeptStreamsMost) return;
  if (ctx->keptStreams == nullptr) {
    ctx->keptStreams = static_cast<PdfExportKeptStreams *>(Pal_Mem_calloc(1, sizeof(PdfExportKeptStreams)));
    if (ctx->keptStreams == nullptr) return;
  }
  PdfExportKeptStreams *kept = ctx->keptStreams;
  while (kept->count > 0 &&
         (kept->bytes + size > pdf_export::kKeptStreamsMost || kept->count >= pdf_export::kKeptStreamsCount)) {
    uint32_t oldest = 0;
    for (uint32_t i = 1; i < kept->count; ++i)
      if (kept->streams[i].lastUse < kept->streams[oldest].lastUse) oldest = i;
    PdfExportKeptStream &gone = kept->streams[oldest];
    kept->bytes -= gone.plain.length + gone.compressed.length;
    freeBytes(gone.plain);
    freeBytes(gone.compressed);
    gone = kept->streams[--kept->count];
  }
  if (reserveOne(kept->streams, kept->count, kept->capacity, kKeptStreamsInitial, kKeptStreamsStep) != 0) return;
  PdfExportKeptStream k = {digest, ++kept->uses, {}, {}};
  if (appendBytes(k.plain, bytes, length) != 0) return;
  // The gathered compressed bytes move over whole; the context gathers the next stream's afresh.
  k.compressed = compressed;
  compressed = {};
  kept->streams[kept->count++] = k;
  kept->bytes += size;
}

long writeLength(PdfExportContext *ctx, uint64_t length) {
  char text[32];
  int n = std::snprintf(text, sizeof text, "/Length %010" PRIu64 "\n>>\nstream\n", length);
  return writeToFile(ctx, text, static_cast<size_t>(n));
}

}  // namespace

long PdfExportContext_writeFlateStream(PdfExportContext *ctx, const void *data, size_t length) {
  if (ctx == nullptr || (data == nullptr && length > 0)) return pdf_export::kNullArgument;
  if (ctx->streamOpen || ctx->capture != nullptr) return pdf_export::kStreamOpen;
  if (ctx->file == nullptr) return pdf_export::kWrongKind;
  const auto *bytes = static_cast<const uint8_t *>(data);
  const uint64_t digest = digestOf(bytes, length);
  if (PdfExportKeptStream *k = findKept(ctx->keptStreams, digest, bytes, length)) {
    k->lastUse = ++ctx->keptStreams->uses;
    if (k->compressed.length > pdf_export::kLargestField) return pdf_export::kWrongKind;
    long err = PdfExportContext_writeString(ctx, "/Filter /FlateDecode\n");
    if (err == 0) err = writeLength(ctx, k->compressed.length);
    if (err == 0) err = writeToFile(ctx, k->compressed.bytes, k->compressed.length);
    if (err == 0) err = writeToFile(ctx, "\nendstream\n", 11);
    return err;
  }
  long err = PdfExportContext_startCompression(ctx, PdfExportFilter_Flate);
  if (err != 0) return err;
  PdfExportBytes compressed = {};
  const bool keeping = length <= pdf_export::kKeptStreamMost;
  if (keeping) {
    ctx->compressed = &compressed;
    ctx->compressedFailed = 0;
  }
  err = PdfExportContext_writeBuffer(ctx, bytes, length);
  long closed = PdfExportContext_endCompression(ctx, nullptr);
  ctx->compressed = nullptr;
  if (err == 0) err = closed;
  if (err == 0 && keeping && ctx->compressedFailed == 0) keep(ctx, digest, bytes, length, compressed);
  freeBytes(compressed);
  return err;
}
