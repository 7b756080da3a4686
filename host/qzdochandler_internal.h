// The handler record that the host holds, for the handler's own sources and tests.
#pragma once

#include <cstdint>

#include "api/tavelo.h"
#include "qzdochandler/qzdochandler.h"

// Lists the process's open files when getcwd debugging is asked for in the environment.
void debug_lsof(const char *status);
// A host-allocated absolute path of the file behind the stream: relative names are put after the current
// directory and a '/', with no other normalisation. Throws code 4 for a stream not from a file, 2 when the
// directory cannot be read or the path would not fit.
char *absolute_path_from_stream(ql_context *ctx, ql_stream *stream);
// The handler's open operation: converts the document and opens the result with the host (see qzdocument.cpp).
ql_document *open_document(ql_context *ctx, const ql_document_handler *handler, ql_stream *stream, void *,
                           void *, void *state);

// The spreadsheet column of a cell label's leading capitals (A 1, Z 26, AA 27), at most 16,384; 0 for none.
int col_from_label(const char *label);

struct qz_doc_handler {
  ql_document_handler super;  // what the host sees; first, so that the host's pointer is the record's
  TaveloLib *library;
  int32_t mode;
  int32_t pageLimit;
};
