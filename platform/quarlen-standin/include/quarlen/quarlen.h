/* A small stand-in for the host PDF library that loads the document handler: contexts with exceptions on a
 * stack of setjmp frames, a throwing allocator, streams, buffers and outputs, document handlers, documents with
 * their table of operations, and PDF and HTML documents of its own. */
#ifndef QUARLEN_QUARLEN_H
#define QUARLEN_QUARLEN_H

#include <setjmp.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ql_context ql_context;
typedef struct ql_stream ql_stream;
typedef struct ql_buffer ql_buffer;
typedef struct ql_output ql_output;
typedef struct ql_document ql_document;
typedef struct ql_document_handler ql_document_handler;
typedef struct ql_page ql_page;
typedef struct ql_outline ql_outline;
typedef struct ql_link ql_link;
typedef struct pdf_document pdf_document;

/* ------------------------------------------------------------------------------------------------------------
 * Contexts. A context belongs to one thread at a time. */

/* A new context, or NULL when memory runs out. */
ql_context *ql_new_context(void);
/* Lets every registered handler go (its finalise operation, last registered first), then frees the context. */
void ql_drop_context(ql_context *ctx);

/* ------------------------------------------------------------------------------------------------------------
 * Exceptions. A try block is written
 *
 *     ql_try(ctx) { ... } ql_always(ctx) { ... } ql_catch(ctx) { ... }
 *
 * with the always part optional. No object with a destructor may be live across a throw, and a local that the
 * body changes and the always or catch part reads must be volatile. */

enum {
  QL_ERROR_NONE = 0,
  QL_ERROR_MEMORY = 1,   /* out of memory */
  QL_ERROR_GENERIC = 2,  /* a failure of the system, a document or a conversion */
  QL_ERROR_FORMAT = 3,   /* a document that cannot be read */
  QL_ERROR_ARGUMENT = 4, /* a bad argument or a missing document */
};

/* The deepest nesting of try blocks; a deeper one is caught at once as a failure. */
enum { QL_MAX_TRY_DEPTH = 256 };
/* The longest message an exception keeps, terminator included; longer ones are cut. */
enum { QL_MAX_MESSAGE = 256 };

jmp_buf *ql_push_try(ql_context *ctx);
int ql_do_try(ql_context *ctx);
int ql_do_always(ql_context *ctx);
int ql_do_catch(ql_context *ctx);

/* clang-format off */
#define ql_try(ctx) if (!setjmp(*ql_push_try(ctx))) if (ql_do_try(ctx)) do
#define ql_always(ctx) while (0); if (ql_do_always(ctx)) do
#define ql_catch(ctx) while (0); if (ql_do_catch(ctx))
/* clang-format on */

/* Throws to the innermost try block; with none, prints the message and aborts the process. */
#ifdef __cplusplus
[[noreturn]]
#endif
void ql_throw(ql_context *ctx, int code, const char *format, ...) __attribute__((format(printf, 3, 4)));
/* Throws the exception that was caught again. */
#ifdef __cplusplus
[[noreturn]]
#endif
void ql_rethrow(ql_context *ctx);
/* The code and the message of the exception caught last; QL_ERROR_NONE and "" when there is none. */
int ql_caught(ql_context *ctx);
const char *ql_caught_message(ql_context *ctx);
/* Ends the handling of the caught exception: its code and message are forgotten. */
void ql_ignore_error(ql_context *ctx);

/* ------------------------------------------------------------------------------------------------------------
 * Memory. Each allocation that cannot be met throws QL_ERROR_MEMORY; ql_free(NULL) does nothing. */

void *ql_malloc(ql_context *ctx, size_t size);
void *ql_calloc(ql_context *ctx, size_t count, size_t size);
void *ql_realloc(ql_context *ctx, void *block, size_t size);
void ql_free(ql_context *ctx, void *block);
char *ql_strdup(ql_context *ctx, const char *text);
/* Copies at most size - 1 bytes and terminates the copy when size is not 0; returns the length of the source. */
size_t ql_strlcpy(char *destination, const char *source, size_t size);

/* ------------------------------------------------------------------------------------------------------------
 * Buffers and outputs. An output writes straight into its buffer; writing to a closed output throws. */

ql_buffer *ql_new_buffer(ql_context *ctx, size_t capacity);
ql_buffer *ql_keep_buffer(ql_context *ctx, ql_buffer *buffer);
void ql_drop_buffer(ql_context *ctx, ql_buffer *buffer);
/* The bytes held and their count; the bytes stay the buffer's. */
size_t ql_buffer_storage(ql_context *ctx, ql_buffer *buffer, const unsigned char **data);

ql_output *ql_new_output_with_buffer(ql_context *ctx, ql_buffer *buffer);
void ql_write_string(ql_context *ctx, ql_output *out, const char *text);
void ql_write_printf(ql_context *ctx, ql_output *out, const char *format, ...) __attribute__((format(printf, 3, 4)));
void ql_write_byte(ql_context *ctx, ql_output *out, unsigned char byte);
void ql_close_output(ql_context *ctx, ql_output *out);
void ql_drop_output(ql_context *ctx, ql_output *out);

/* ------------------------------------------------------------------------------------------------------------
 * Streams, reference-counted. */

/* A stream over a file; throws when the file cannot be opened. */
ql_stream *ql_open_file(ql_context *ctx, const char *path);
/* The same, and the file is deleted when the last reference is dropped. */
ql_stream *ql_open_file_autodelete(ql_context *ctx, const char *path);
/* A stream over the bytes of a buffer (it keeps a reference); it does not come from a file. */
ql_stream *ql_open_buffer(ql_context *ctx, ql_buffer *buffer);
ql_stream *ql_keep_stream(ql_context *ctx, ql_stream *stream);
void ql_drop_stream(ql_context *ctx, ql_stream *stream);
/* The path of the file behind the stream, or NULL when it does not come from a file. */
const char *ql_stream_filename(ql_context *ctx, ql_stream *stream);

/* ------------------------------------------------------------------------------------------------------------
 * Documents. A document record begins with this header; its operations are slots that the maker fills and
 * that may stay NULL. The host counts references and frees the record after the drop operation ran. */

typedef struct {
  int chapter;
  int page;
} ql_location;

typedef struct {
  float x0, y0, x1, y1;
} ql_rect;

/* Where a link leads: a page, with a point and a zoom when the link names them (NaN otherwise). */
typedef struct {
  ql_location location;
  float x, y, zoom;
} ql_link_dest;

typedef long long ql_bookmark;

enum {
  QL_PERMISSION_PRINT = 'p',
  QL_PERMISSION_COPY = 'c',
  QL_PERMISSION_EDIT = 'e',
  QL_PERMISSION_ANNOTATE = 'n',
};

typedef void ql_document_drop_fn(ql_context *ctx, ql_document *doc);
typedef int ql_document_needs_password_fn(ql_context *ctx, ql_document *doc);
typedef int ql_document_authenticate_password_fn(ql_context *ctx, ql_document *doc, const char *password);
typedef int ql_document_has_permission_fn(ql_context *ctx, ql_document *doc, int permission);
typedef ql_outline *ql_document_load_outline_fn(ql_context *ctx, ql_document *doc);
typedef void ql_document_layout_fn(ql_context *ctx, ql_document *doc, float width, float height, float em);
typedef ql_bookmark ql_document_make_bookmark_fn(ql_context *ctx, ql_document *doc, ql_location location);
typedef ql_location ql_document_lookup_bookmark_fn(ql_context *ctx, ql_document *doc, ql_bookmark mark);
typedef ql_link_dest ql_document_resolve_link_dest_fn(ql_context *ctx, ql_document *doc, const char *uri);
/* A new link text from the host allocator for the destination. */
typedef char *ql_document_format_link_uri_fn(ql_context *ctx, ql_document *doc, ql_link_dest dest);
typedef int ql_document_count_chapters_fn(ql_context *ctx, ql_document *doc);
typedef int ql_document_count_pages_fn(ql_context *ctx, ql_document *doc, int chapter);
typedef ql_page *ql_document_load_page_fn(ql_context *ctx, ql_document *doc, int chapter, int number);
typedef void ql_document_page_label_fn(ql_context *ctx, ql_document *doc, int chapter, int page, char *buffer,
                                       size_t size);
/* The value's length with the value copied as ql_strlcpy does; -1 when the key has no value. */
typedef int ql_document_lookup_metadata_fn(ql_context *ctx, ql_document *doc, const char *key, char *buffer,
                                           size_t size);
typedef void ql_document_set_metadata_fn(ql_context *ctx, ql_document *doc, const char *key, const char *value);
typedef void *ql_document_output_intent_fn(ql_context *ctx, ql_document *doc);
typedef void ql_document_run_structure_fn(ql_context *ctx, ql_document *doc, void *device, void *cookie);
typedef pdf_document *ql_document_as_pdf_fn(ql_context *ctx, ql_document *doc);

struct ql_document {
  int refs;
  ql_document_drop_fn *drop_document;
  ql_document_needs_password_fn *needs_password;
  ql_document_authenticate_password_fn *authenticate_password;
  ql_document_has_permission_fn *has_permission;
  ql_document_load_outline_fn *load_outline;
  void *reserved1;
  ql_document_layout_fn *layout;
  ql_document_make_bookmark_fn *make_bookmark;
  ql_document_lookup_bookmark_fn *lookup_bookmark;
  ql_document_resolve_link_dest_fn *resolve_link_dest;
  ql_document_format_link_uri_fn *format_link_uri;
  ql_document_count_chapters_fn *count_chapters;
  ql_document_count_pages_fn *count_pages;
  ql_document_load_page_fn *load_page;
  ql_document_page_label_fn *page_label;
  ql_document_lookup_metadata_fn *lookup_metadata;
  ql_document_set_metadata_fn *set_metadata;
  ql_document_output_intent_fn *output_intent;
  void *reserved2;
  ql_document_run_structure_fn *run_structure;
  ql_document_as_pdf_fn *as_pdf;
  /* The host's own: which of its document kinds this is (NULL for documents that handlers make). */
  const void *host_kind;
};

/* A zeroed record of size bytes (at least the header) with one reference and no operations. */
void *ql_new_document_of_size(ql_context *ctx, size_t size);
ql_document *ql_keep_document(ql_context *ctx, ql_document *doc);
/* Releases one reference; the last runs the drop operation and frees the record. NULL is ignored. */
void ql_drop_document(ql_context *ctx, ql_document *doc);

/* Opens a stream with the host's own handler for the kind that magic names: ".pdf" (PDF) or ".htm" (HTML). */
ql_document *ql_open_document_with_stream(ql_context *ctx, const char *magic, ql_stream *stream);
ql_document *ql_open_document_with_buffer(ql_context *ctx, const char *magic, ql_buffer *buffer);
/* Opens a file: the handler that scores its contents highest, or, when none scores above 0, the handler whose
 * extensions hold the file's. */
ql_document *ql_open_document(ql_context *ctx, const char *path);
/* The PDF document behind a host document, or NULL. */
pdf_document *pdf_document_from_ql_document(ql_context *ctx, ql_document *doc);

/* Calls through the table; an operation that a document lacks gives the answer noted. */
int ql_needs_password(ql_context *ctx, ql_document *doc);                             /* 0 */
int ql_authenticate_password(ql_context *ctx, ql_document *doc, const char *password); /* 1 without a need */
int ql_has_permission(ql_context *ctx, ql_document *doc, int permission);             /* 1 */
int ql_count_chapters(ql_context *ctx, ql_document *doc);                             /* 1 */
/* Pages of every chapter together. */
int ql_count_pages(ql_context *ctx, ql_document *doc);
/* A page by its number over all chapters; throws when there is none. */
ql_page *ql_load_page(ql_context *ctx, ql_document *doc, int number);
void ql_page_label(ql_context *ctx, ql_document *doc, int number, char *buffer, size_t size); /* "" */
int ql_lookup_metadata(ql_context *ctx, ql_document *doc, const char *key, char *buffer, size_t size); /* -1 */
ql_outline *ql_load_outline(ql_context *ctx, ql_document *doc);                                     /* NULL */
ql_link_dest ql_resolve_link_dest(ql_context *ctx, ql_document *doc, const char *uri);
/* Writes the bytes of the document that serves the document's pages (its PDF, or the HTML it shows) to a
 * file; throws when the document has none. */
void ql_write_document(ql_context *ctx, ql_document *doc, const char *path);

/* ------------------------------------------------------------------------------------------------------------
 * Pages, links and outlines of the host's own documents, in PDF points. */

struct ql_link {
  ql_rect rect;
  char *uri; /* an outside link, or "#page=N" (counted from 1) inside the document */
  ql_link *next;
};

struct ql_page {
  int refs;
  ql_document *doc; /* the document the page belongs to (kept) */
  int number;
  ql_rect bounds; /* the media box turned by the page's rotation */
  int rotation;   /* 0, 90, 180 or 270 */
  ql_link *links;
};

ql_page *ql_keep_page(ql_context *ctx, ql_page *page);
void ql_drop_page(ql_context *ctx, ql_page *page);
ql_rect ql_bound_page(ql_context *ctx, ql_page *page);
/* The page's links; they stay the page's. */
ql_link *ql_page_links(ql_context *ctx, ql_page *page);

struct ql_outline {
  int refs;
  char *title;
  char *uri;     /* "#page=N", or NULL when the entry leads nowhere in the document */
  int page;      /* counted from 0; -1 when none */
  int is_open;
  ql_outline *next;
  ql_outline *down;
};

void ql_drop_outline(ql_context *ctx, ql_outline *outline);

/* ------------------------------------------------------------------------------------------------------------
 * Document handlers. A handler record begins with this one; the host keeps the pointer it is given. */

typedef int ql_recognize_name_fn(ql_context *ctx, const ql_document_handler *handler, const char *magic);
/* Frees the state that recognition handed over. */
typedef void ql_recognize_state_free_fn(ql_context *ctx, void *state);
/* A score from 0 (not this handler's) to 100, with a state for the open when wanted. */
typedef int ql_recognize_content_fn(ql_context *ctx, const ql_document_handler *handler, ql_stream *stream,
                                    void *reserved, void **state, ql_recognize_state_free_fn **free_state);
typedef ql_document *ql_open_fn(ql_context *ctx, const ql_document_handler *handler, ql_stream *stream,
                                void *reserved1, void *reserved2, void *state);
typedef void ql_handler_fin_fn(ql_context *ctx, ql_document_handler *handler);

struct ql_document_handler {
  ql_recognize_name_fn *recognize_name;
  ql_open_fn *open;
  const char **extensions; /* NULL-terminated */
  const char **mimetypes;  /* NULL-terminated, or NULL */
  ql_recognize_content_fn *recognize_content;
  int takes_directories;
  int needs_file; /* 1: the stream handed to it always comes from a file */
  ql_handler_fin_fn *fin;
};

/* Adds a handler to the context's list; at most QL_MAX_HANDLERS. */
enum { QL_MAX_HANDLERS = 32 };
void ql_register_document_handler(ql_context *ctx, ql_document_handler *handler);
int ql_count_document_handlers(ql_context *ctx);
const ql_document_handler *ql_get_document_handler(ql_context *ctx, int index);

#ifdef __cplusplus
}
#endif

#endif
