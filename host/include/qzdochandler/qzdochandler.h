/* The host entry points: enabling the office document handler in a host context, configuring it, and the
 * operations the host calls through the handler's record. */
#ifndef QZDOCHANDLER_QZDOCHANDLER_H
#define QZDOCHANDLER_QZDOCHANDLER_H

#include "qzdochandler/version.h"
#include "quarlen/quarlen.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qz_doc_handler qz_doc_handler;

/* Configuration keys and the modes of key 0. */
enum {
  QZ_DOC_HANDLER_MODE = 0,       /* QZ_DOC_HANDLER_MODE_PDF or QZ_DOC_HANDLER_MODE_TEXT */
  QZ_DOC_HANDLER_PAGE_LIMIT = 1, /* 0: every page; otherwise the first pages */
  QZ_DOC_HANDLER_MODE_PDF = 0,
  QZ_DOC_HANDLER_MODE_TEXT = 1,  /* the document's text as HTML */
};

/* Starts the engine with the locale (NULL: "en-gb"), installs the font directories of the ':'-separated list
 * and, when autoFontPaths is not 0, those of the system's font configuration, and registers the handler with
 * the host. Throws on failure, leaving nothing registered or allocated. */
qz_doc_handler *qz_doc_handler_enable(ql_context *ctx, const char *locale, const char *fontPaths, int autoFontPaths);
/* The same, as a result: 0 with *out set, or the exception's code with its message in *message (a copy from
 * the host allocator), or printed to the standard error when message is NULL. */
int qz_doc_handler_enable_no_throw(ql_context *ctx, const char *locale, const char *fontPaths, int autoFontPaths,
                                   qz_doc_handler **out, char **message);
/* Throws code 4 for a mode other than 0 and 1 (the mode is kept) and for any other key. */
void qz_doc_handler_configure(ql_context *ctx, qz_doc_handler *handler, int key, int value);
int qz_doc_handler_configure_no_throw(ql_context *ctx, qz_doc_handler *handler, int key, int value,
                                      char **message);

/* The handler record's operations, called by the host. */
int qz_recognize_doc_content(ql_context *ctx, const ql_document_handler *handler, ql_stream *stream,
                             void *reserved, void **state, ql_recognize_state_free_fn **freeState);
void qz_doc_handler_fin(ql_context *ctx, ql_document_handler *handler);

#ifdef __cplusplus
}
#endif

#endif
