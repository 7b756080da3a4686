// The handler record that the host holds, for the handler's own sources and tests.
#pragma once

#include <cstddef>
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

// Text-mode HTML: the label of the next cell (host-allocated, none before the first) with the bytes its block
// has room for, the HTML column reached in the current row (-1 at its start) and whether a table is open.
struct qz_text_state {
  char *cellLabel;
  int32_t column;
  int32_t inTable;
  size_t cellLabelRoom;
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
  int32_t opened;  // documents the host asked the handler to open, so that a caller knows it was chosen
};

// Why a document could not be converted (qzfailure.cpp, compiled into the handler and into qzconvert).
enum qz_failure {
  QZ_FAILURE_NONE,
  QZ_FAILURE_UNSUPPORTED,  // a format the engine knows but cannot convert yet
  QZ_FAILURE_DAMAGED,      // damaged or truncated contents
  QZ_FAILURE_PASSWORD_NEEDED,
  QZ_FAILURE_PASSWORD_WRONG,
  QZ_FAILURE_ENCRYPTION_UNSUPPORTED,  // encrypted in a way the engine cannot decrypt, password or not
  QZ_FAILURE_NOT_A_DOCUMENT,
  QZ_FAILURE_EMPTY,
  QZ_FAILURE_OUT_OF_MEMORY,
  QZ_FAILURE_TOO_LARGE,  // past one of the engine's limits on what a file may hold
  QZ_FAILURE_OTHER,
};
// What a document of the library's type is, in words ("a presentation (PPTX)"); NULL for Unknown.
const char *qz_kind_of_type(int docType);
// Whether the first bytes of a file are those of a ZIP package or a compound file.
int qz_looks_like_container(const unsigned char *bytes, size_t count);
// From the library's load error (event level plus 1, or the password request), the engine's code that came
// with it, the type recognised from the contents, whether a password was given, whether the file starts as a
// package or compound file does and whether it is empty.
qz_failure qz_classify_load_failure(int loadError, int engineCode, int docType, int passwordGiven,
                                    int looksLikeContainer, int empty);
// The words for a failure, NUL-terminated in buffer; the codes appear only for a failure of no known kind.
void qz_describe_failure(qz_failure failure, int docType, int loadError, int engineCode, char *buffer, size_t size);
// The words for a load that could not even start, from the library's answer.
void qz_describe_start_failure(long err, char *buffer, size_t size);
// The words for a PDF export that failed, from the library's answer and the save state (1 failed, 2 cancelled).
void qz_describe_export_failure(long err, int saveState, char *buffer, size_t size);
