// What the stand-in's files share: the context record, the stream record and the host's own document kinds.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include "quarlen/quarlen.h"

namespace quarlen {

// The largest document the host reads into memory.
constexpr size_t kMaxDocumentBytes = size_t{1} << 30;
// How much of a file content recognition looks at.
constexpr size_t kSniffBytes = 1024;

struct TryFrame {
  jmp_buf buffer;
  int state;   // kFresh, kInTry, kInAlways
  int thrown;  // an exception reached this frame
};

constexpr int kFresh = 0;
constexpr int kInTry = 1;
constexpr int kInAlways = 2;
constexpr int kOverflowed = 3;

}  // namespace quarlen

struct ql_context {
  // One frame more than the depth allows: the overflowing push gets it and is caught at once.
  quarlen::TryFrame frames[QL_MAX_TRY_DEPTH + 1];
  int depth;
  int code;
  char message[QL_MAX_MESSAGE];
  ql_document_handler *handlers[QL_MAX_HANDLERS];
  int handlerCount;
};

struct ql_buffer {
  int refs;
  unsigned char *data;
  size_t length;
  size_t capacity;
};

struct ql_stream {
  int refs;
  char *path;  // NULL for a stream over a buffer
  int autodelete;
  FILE *file;
  ql_buffer *buffer;
};

namespace quarlen {

// Appends bytes to a buffer, growing it; throws when memory runs out.
void appendBytes(ql_context *ctx, ql_buffer *buffer, const void *data, size_t count);
// Reads the whole stream from its start into a new buffer of the host allocator; throws past the limit.
unsigned char *readAll(ql_context *ctx, ql_stream *stream, size_t limit, size_t *size);
// Reads at most count bytes from the stream's start; returns how many were read.
size_t readStart(ql_context *ctx, ql_stream *stream, unsigned char *data, size_t count);

// The host's own document kinds, told apart by the address of their marker.
extern const char kPdfKind;
extern const char kHtmlKind;
ql_document *openPdf(ql_context *ctx, ql_stream *stream);
ql_document *openHtml(ql_context *ctx, ql_buffer *buffer);
// The bytes a PDF document was read from.
const unsigned char *pdfBytes(pdf_document *pdf, size_t *size);
// The bytes of one of the host's own documents, or of the PDF document behind one; NULL for any other.
const unsigned char *documentBytes(ql_context *ctx, ql_document *doc, size_t *size);
// The host's own handlers, tried after the registered ones.
extern ql_document_handler pdfHandler;
extern ql_document_handler htmlHandler;

// The host's link text for a page counted from 0, into a buffer of the host allocator.
char *pageUri(ql_context *ctx, int page);
// The page counted from 0 that a link text names, or -1.
int pageFromUri(const char *uri);

}  // namespace quarlen
