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

// Text-mode HTML: the label of the next cell (host-allocated, none before the first), the HTML column reached
// in the current row (-1 at its start) and whether a table is open.
struct qz_text_state {
  char *cellLabel;
  int32_t column;
  int32_t inTable;
};
// Writes the HTML of one text event of a load; codes past the known ones write nothing. Throws as the host's
// output does.
void qz_text_event(ql_context *ctx, ql_output *out, qz_text_state *state, int32_t event, const char *text);
// Writes "</table>" when a table is open.
void qz_text_end_table(ql_context *ctx, ql_output *out, qz_text_state *state);
// The spreadsheet column of a cell label's leading capitals (A 1, Z 26, AA 27), at most 16,384; 0 for none.
int col_from_label(const char *label);

struct qz_doc_handler {
  ql_document_handler super;  // what the host sees; first, so that the host's pointer is the record's
  TaveloLib *library;
  int32_t mode;
  int32_t pageLimit;
};
