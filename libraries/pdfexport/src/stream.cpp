// Bytes out: the file's write windows, Flate streams through the byte queue and the deflate filter, the
// length placeholder patched in place, pass-through copies, and formatted lines.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "fs/estream.h"
#include "fs/estream_filters.h"
#include "fs/file.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pdf_internal.h"

namespace pdfexport {

// Each round asks for at most one window, copies what fits and commits exactly that many bytes, so
// a write of any length goes out in order. With a 4,096-byte window given in full, 10,000 bytes go
// as 4,096, 4,096 and 1,808. It leaves `uncompressed` alone; callers that count data do so
// themselves.
long writeToFile(PdfExportContext *ctx, const void *bytes, size_t length) {
  if (ctx->file == nullptr) return pdf_export::kWrongKind;
  const auto *p = static_cast<const uint8_t *>(bytes);
  while (length > 0) {
    uint8_t *window = nullptr;
    size_t room = 0;
    size_t ask = length < pdf_export::kFileWindow ? length : pdf_export::kFileWindow;
    long err = File_write(ctx->file, ask, &window, &room);
    if (err != 0) return err;
    size_t n = room < ask ? room : ask;
    if (n > 0) std::memcpy(window, p, n);
    err = File_writeDone(ctx->file, n);
    if (err != 0) return err;
    // A window without room would make no progress, so it ends the write as an error instead of
    // looping forever.
    if (n == 0) return File_Err_Write;
    p += n;
    length -= n;
  }
  return 0;
}

// Also the normal clean-up of endCompression. Bytes still waiting in the piece buffer are dropped,
// so they must be flushed first if they matter.
void abandonStream(PdfExportContext *ctx) {
  // The filter reads from the queue, so it goes first.
  if (ctx->deflate != nullptr) EStream_destroy(ctx->deflate);
  if (ctx->byteQueue != nullptr) EStream_destroy(ctx->byteQueue);
  // The piece buffer stays for the file's next Flate stream, as the compressor does.
  ctx->deflate = nullptr;
  // Null pointers matter here: writeBuffer sends bytes straight to the file when `deflate` is
  // null.
  ctx->byteQueue = nullptr;
  ctx->flateFill = 0;
  ctx->streamOpen = 0;
}

long writef(PdfExportContext *ctx, const char *format, ...) {
  char line[pdf_export::kLineBuffer];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return pdf_export::kWrongKind;
  // vsnprintf returns the length without the terminator, so a text exactly as long as the buffer
  // was cut and takes the heap path: with 1,024 bytes, 1,023 characters still fit.
  if (static_cast<size_t>(n) < sizeof line) return PdfExportContext_writeBuffer(ctx, line, static_cast<size_t>(n));
  pal::MemPtr<char> big(static_cast<char *>(Pal_Mem_malloc(static_cast<size_t>(n) + 1)));
  if (!big) return pdf_export::kNoMemory;
  // The first pass used up the argument list, so it is started again for the second.
  va_start(args, format);
  std::vsnprintf(big.get(), static_cast<size_t>(n) + 1, format, args);
  va_end(args);
  return PdfExportContext_writeBuffer(ctx, big.get(), static_cast<size_t>(n));
}

long LineText::write(PdfExportContext *ctx) const {
  // A piece that did not fit was left out while later, shorter ones may have been added, so the
  // whole line is refused and nothing reaches the file.
  if (overflow_) return pdf_export::kWrongKind;
  return PdfExportContext_writeBuffer(ctx, bytes_, length_);
}

}  // namespace pdfexport

using namespace pdfexport;

namespace {

// Hands whatever compressed output the filter has to the file, until it waits for more input (the sync
// point after the last piece) or has finished the stream; every queued byte is consumed before it returns,
// as the queue only borrows them.
long drain(PdfExportContext *ctx) {
  for (;;) {
    EStream *d = ctx->deflate;
    int n = EStream_fillBuffer(d, 1);
    if (n == EStream_Again) return 0;
    // Zero or less means no more output; the filter's last error tells a finished stream from a
    // failed one.
    if (n <= 0) return EStream_lastError(d);
    // The copy for the kept streams is optional: when it cannot grow, the flag stops further
    // gathering and the file is still written in full.
    if (ctx->compressed != nullptr && ctx->compressedFailed == 0 &&
        appendBytes(*ctx->compressed, d->cur, static_cast<size_t>(n)) != 0)
      ctx->compressedFailed = 1;
    long err = writeToFile(ctx, d->cur, static_cast<size_t>(n));
    d->cur = d->end;
    if (err != 0) return err;
  }
}

// Indexed by the filter number; startCompression's range checks must match this table. Entry 0 has
// no line and is never written.
constexpr const char *kFilterLines[] = {nullptr,
                                        "/Filter /FlateDecode\n",
                                        "/Filter /DCTDecode\n",
                                        "/Filter /CCITTFaxDecode\n",
                                        "/Filter /JPXDecode\n",
                                        "/Filter /JBIG2Decode\n"};

}  // namespace

namespace {

// One piece of at most kFlatePiece bytes to the compressor: queued without a copy, followed by a sync point that makes
// the filter wait for more instead of finishing the stream at the queue's end, drained, then the thread
// yields.
long compressPiece(PdfExportContext *ctx, const uint8_t *piece, size_t length) {
  long err = ByteQueue_queueBytes(ctx->byteQueue, piece, length, 0);
  if (err == 0) err = ByteQueue_queueSyncPoint(ctx->byteQueue);
  if (err == 0) err = drain(ctx);
  // The yield's result is passed on, so a nonzero one stops the write as an error does.
  if (err == 0) err = Pal_Thread_yield();
  return err;
}

long flushPiece(PdfExportContext *ctx) {
  if (ctx->flateFill == 0) return 0;
  long err = compressPiece(ctx, ctx->flatePiece, ctx->flateFill);
  // Reset only after compressing, as the queue borrows the buffer until then, and also after an
  // error, so a failed piece is not sent twice.
  ctx->flateFill = 0;
  return err;
}

}  // namespace

// Bytes take one of three ways: into the capture while one is active, straight to the file when no
// compressor is open, or through the piece buffer to the compressor.
long PdfExportContext_writeBuffer(PdfExportContext *ctx, const void *bytes, size_t length) {
  if (ctx == nullptr || (bytes == nullptr && length > 0)) return pdf_export::kNullArgument;
  if (ctx->capture != nullptr) {
    PdfExportBytes *gathered = ctx->capture;
    // The min keeps the subtraction from wrapping when more than the limit is already gathered.
    // With a limit of 100 and 90 gathered, 10 more bytes are held, but 11 end the capture.
    if (length <= ctx->captureMost - std::min(ctx->captureMost, gathered->length))
      return appendBytes(*gathered, bytes, length);
    // Cleared first, or the gathered bytes written below would be captured again. They go into the
    // new stream ahead of the current ones, which then continue below.
    ctx->capture = nullptr;
    long err = PdfExportContext_startCompression(ctx, PdfExportFilter_Flate);
    if (err == 0) err = PdfExportContext_writeBuffer(ctx, gathered->bytes, gathered->length);
    if (err != 0) return err;
  }
  if (ctx->deflate == nullptr) {
    long err = writeToFile(ctx, bytes, length);
    if (err == 0) ctx->uncompressed += length;
    return err;
  }
  if (ctx->byteQueue == nullptr || ctx->flatePiece == nullptr) return pdf_export::kWrongKind;
  const auto *p = static_cast<const uint8_t *>(bytes);
  while (length > 0) {
    long err = 0;
    size_t taken;
    // Only with an empty buffer, or these bytes would overtake the waiting ones. With 10 bytes
    // waiting, a write of two pieces' length fills the buffer with all but 10 bytes of a piece,
    // sends one piece directly and leaves 10 waiting.
    if (ctx->flateFill == 0 && length >= pdf_export::kFlatePiece) {
      // Whole pieces of a large write go straight from the caller's bytes.
      taken = pdf_export::kFlatePiece;
      err = compressPiece(ctx, p, taken);
    } else {
      size_t room = pdf_export::kFlatePiece - ctx->flateFill;
      taken = length < room ? length : room;
      std::memcpy(ctx->flatePiece + ctx->flateFill, p, taken);
      ctx->flateFill += taken;
      // Flushing as soon as it is full means there is room left whenever the loop comes round
      // again.
      if (ctx->flateFill == pdf_export::kFlatePiece) err = flushPiece(ctx);
    }
    if (err != 0) return err;
    ctx->uncompressed += taken;
    p += taken;
    length -= taken;
  }
  return 0;
}

// Finishes the dictionary the caller has begun and opens its stream. Filter 0 adds no filter line.
long PdfExportContext_startCompression(PdfExportContext *ctx, int32_t filter) {
  if (ctx == nullptr) return pdf_export::kNullArgument;
  if (ctx->streamOpen) return pdf_export::kStreamOpen;
  long err = 0;
  if (filter >= 1 && filter <= 5) err = PdfExportContext_writeString(ctx, kFilterLines[filter]);
  if (err == 0) err = PdfExportContext_writeString(ctx, "/Length ");
  uint64_t placeholder = 0;
  // Taken between the key and its ten zeros, so endCompression can come back and overwrite them.
  if (err == 0) err = PdfExportContext_getPos(ctx, &placeholder);
  if (err == 0) err = PdfExportContext_writeString(ctx, "0000000000\n>>\nstream\n");
  uint64_t start = 0;
  if (err == 0) err = PdfExportContext_getPos(ctx, &start);
  if (err != 0) return err;
  if (filter < 0 || filter > 5) return pdf_export::kWrongKind;
  if (filter == PdfExportFilter_Flate) {
    err = EStream_createByteQueue(ctx->wenax, &ctx->byteQueue);
    if (err == 0) err = EStream_createDeflateKept(ctx->byteQueue, &ctx->keptDeflate, &ctx->deflate);
    if (err == 0 && ctx->flatePiece == nullptr) {
      ctx->flatePiece = static_cast<uint8_t *>(Pal_Mem_malloc(pdf_export::kFlatePiece));
      if (ctx->flatePiece == nullptr) err = pdf_export::kNoMemory;
    }
    if (err != 0) {
      abandonStream(ctx);
      return err;
    }
  }
  // Set only once everything has succeeded; a failed start leaves no stream open.
  ctx->streamOpen = 1;
  ctx->placeholderPos = placeholder;
  ctx->dataStart = start;
  // Zeroed after the header lines, so the count covers the stream's data alone.
  ctx->uncompressed = 0;
  return 0;
}

// Once a stream is open, it is closed here even when an earlier step fails; the first error is
// kept and the remaining file steps are skipped.
long PdfExportContext_endCompression(PdfExportContext *ctx, uint64_t *uncompressedLength) {
  if (ctx == nullptr) return pdf_export::kNullArgument;
  if (!ctx->streamOpen) return pdf_export::kWrongKind;
  long err = 0;
  if (ctx->deflate != nullptr) {
    err = flushPiece(ctx);
    // Without a sync point behind the last piece the filter meets the queue's end and finishes the stream.
    if (err == 0) err = drain(ctx);
  }
  abandonStream(ctx);
  uint64_t end = 0;
  if (err == 0) err = PdfExportContext_getPos(ctx, &end);
  if (err == 0 && end - ctx->dataStart > pdf_export::kLargestField) err = pdf_export::kWrongKind;
  if (err == 0) err = PdfExportContext_setPos(ctx, ctx->placeholderPos);
  if (err == 0) {
    char text[16];
    // Same width as the placeholder, newline included, so nothing after it shifts: 1234 bytes
    // become 0000001234.
    int n = std::snprintf(text, sizeof text, "%010" PRIu64 "\n", end - ctx->dataStart);
    err = writeToFile(ctx, text, static_cast<size_t>(n));
  }
  // Back behind the data, or the end marker would overwrite the start of the stream.
  if (err == 0) err = PdfExportContext_setPos(ctx, end);
  if (err == 0) err = writeToFile(ctx, "\nendstream\n", 11);
  if (uncompressedLength != nullptr) *uncompressedLength = ctx->uncompressed;
  return err;
}

// Copies the source's bytes as they are, starting with those already in its buffer. Neither a
// capture nor the compressor sees them, so it suits data that is already encoded.
long PdfExportContext_writeEStream(PdfExportContext *ctx, EStream *stream) {
  if (ctx == nullptr || stream == nullptr) return pdf_export::kNullArgument;
  for (;;) {
    if (stream->cur >= stream->end) {
      int n = EStream_fillBuffer(stream, 0);
      if (n <= 0) return EStream_lastError(stream);
    }
    size_t have = static_cast<size_t>(stream->end - stream->cur);
    size_t take = have < pdf_export::kFileWindow ? have : pdf_export::kFileWindow;
    long err = writeToFile(ctx, stream->cur, take);
    if (err != 0) return err;
    // Advanced only after the write succeeded, so a failed chunk stays unread in the source.
    stream->cur += take;
    ctx->uncompressed += take;
  }
}

// The file's position leaves out bytes still held in the piece buffer or the filter, which is why
// endCompression drains before measuring.
long PdfExportContext_getPos(PdfExportContext *ctx, uint64_t *position) {
  if (ctx == nullptr || position == nullptr) return pdf_export::kNullArgument;
  if (ctx->file == nullptr) return pdf_export::kWrongKind;
  return File_getPos(ctx->file, position);
}

long PdfExportContext_setPos(PdfExportContext *ctx, uint64_t position) {
  if (ctx == nullptr) return pdf_export::kNullArgument;
  if (ctx->file == nullptr) return pdf_export::kWrongKind;
  return File_setPos(ctx->file, position);
}
