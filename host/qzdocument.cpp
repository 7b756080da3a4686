// The handler's documents: the conversion of one office document with the library API into a PDF file in a
// private temporary directory (or into HTML text in text mode), the host document opened on the result, and
// every document operation forwarded to it.
//
// The host's exceptions jump over frames, so no object with a destructor is alive where one may be thrown,
// and the locals that a try body changes are volatile.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/tavelo.h"
#include "qzdochandler_internal.h"

namespace {

constexpr int kSystemError = QL_ERROR_GENERIC;
constexpr int kBadArgument = QL_ERROR_ARGUMENT;
constexpr int kFormatError = QL_ERROR_FORMAT;
// Room for the temporary directory's name together with the PDF's name and the NUL.
constexpr size_t kTempNameSize = 1024;
constexpr size_t kFirstOutputCapacity = 1024;
// A conversion with a page limit exports at most this many pages, and the page list in exportPdf
// has this size.
constexpr int kMostPages = 10;
// The widest spreadsheet column, "XFD": labels past it are read as it.
constexpr int kLastColumn = 16384;
constexpr const char *kTempDirectory = "/tmp";
constexpr const char *kPdfName = "/converted.pdf";
constexpr const char *kHtmlStart = "<html><head><title>Converted file</title></head><body>";
constexpr const char *kHtmlEnd = "</body></html>";

// The text events of a text-mode load.
enum TextEvent {
  // The engine passes these numbers to text_callback, so they must keep their values.
  kText = 0,
  kParagraphText = 1,
  kParagraphEnd = 2,
  kRunText = 3,
  kTab = 4,
  kLineBreak = 5,
  kPageNumber = 6,
  kSheet = 7,
  kCell = 8,
  kCellLabel = 9,
  kRowEnd = 10,
  kPageBreak = 11,
  kColumnBreak = 12,
};

// One opened document. The underlying document is null until a conversion succeeds, as while a
// password is awaited; after that it answers the host's operations. The buffer, the output and the
// text state serve text mode, and the temporary name serves PDF mode. The super member must stay
// first, since self() turns the host's pointer into this record by a cast.
struct qz_document {
  ql_document super;
  ql_document *underlying;
  qz_doc_handler *handler;
  ql_buffer *buffer;
  ql_output *output;
  ql_context *textContext;
  qz_text_state text;
  char tempName[kTempNameSize];  // the PDF file inside its private directory; "" while there is none
  int32_t needsPassword;
  // Borrowed from the caller and set only during a load; qz_load_error clears it when it uses it,
  // so it is tried once.
  const char *password;
  ql_stream *stream;
  char *path;
  TaveloDoc *engineDoc;
  int32_t loadError;
  int32_t engineCode;  // the engine's code of the load error
  int32_t docType;
};

// Indexed by the library's document type, so the order is fixed: type 0 is "XLS" and type 9 is
// "HWP".
const char *const kTypeNames[] = {"XLS", "XLSX", "PPT", "PPTX", "DOC", "DOCX", "PDF", "TXT", "Image", "HWP", "HWPX",
                                  "WMF", "EMF", "CSV", "XBZ", "EPUB", "FB2", "SVG", "XPS", "ODT", "HTML"};

const char *type2string(int type) {
  if (type < 0 || type >= static_cast<int>(sizeof kTypeNames / sizeof kTypeNames[0])) return "Unknown";
  return kTypeNames[type];
}

qz_document *self(ql_document *doc) { return reinterpret_cast<qz_document *>(doc); }

// ---------------------------------------------------------------------------------------------------------
// The temporary PDF: a file in a directory of its own that only this process's user can enter.

void makeTempFile(ql_context *ctx, qz_document *doc) {
  // A name that is already set means the directory exists, and it is used again.
  if (doc->tempName[0] != '\0') return;
  const char *base = std::getenv("TMPDIR");
  // A TMPDIR that is unset or not absolute is ignored in favour of /tmp.
  if (base == nullptr || base[0] != '/') base = kTempDirectory;
  char directory[kTempNameSize];
  int n = std::snprintf(directory, sizeof directory, "%s/qzdoc-XXXXXX", base);
  // The PDF's name takes 14 bytes and its NUL one more, so the directory's name may have at most
  // 1009 of the 1024. With /tmp it has 17.
  if (n < 0 || static_cast<size_t>(n) + std::strlen(kPdfName) >= sizeof directory)
    ql_throw(ctx, kSystemError, "the PDF could not be written: the temporary folder's name '%s' is too long", base);
  if (mkdtemp(directory) == nullptr)
    ql_throw(ctx, kSystemError, "the PDF could not be written: no temporary folder could be made in '%s' (%s)", base,
             std::strerror(errno));
  size_t length = std::strlen(directory);
  // The name is recorded only after mkdtemp() has made the directory, so removeTempFile never acts
  // on one that was not made here.
  std::memcpy(doc->tempName, directory, length);
  std::memcpy(doc->tempName + length, kPdfName, std::strlen(kPdfName) + 1);
}

// Removes the file (when it is still there) and its directory, and forgets the name.
void removeTempFile(qz_document *doc) {
  if (doc->tempName[0] == '\0') return;
  // The result is not looked at: the auto-deleting stream may have removed the file already. The
  // directory must be empty before rmdir() can remove it.
  unlink(doc->tempName);
  char *slash = std::strrchr(doc->tempName, '/');
  if (slash != nullptr) {
    *slash = '\0';
    rmdir(doc->tempName);
  }
  doc->tempName[0] = '\0';
}

// Runs on the engine's loading thread while the host thread waits for the page count; a host failure (out of
// memory) is the load's failure, not a jump out of the engine.
long text_callback(void *userData, int32_t event, const char *text) {
  auto *doc = static_cast<qz_document *>(userData);
  ql_context *ctx = doc != nullptr ? doc->textContext : nullptr;
  // Without a context or an output the event is passed over and counts as success. convert_doc
  // clears the context after the load, so a late event writes nothing.
  if (ctx == nullptr || doc->output == nullptr) return 0;
  volatile long result = 0;
  ql_try(ctx) { qz_text_event(ctx, doc->output, &doc->text, event, text); }
  ql_catch(ctx) {
    ql_ignore_error(ctx);
    result = 1;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------------------
// Text-mode HTML.

void end_table(ql_context *ctx, ql_output *out, qz_text_state *t) {
  // Called before whatever is not part of a table, so that it does not land inside one. The column
  // is left as it was; writeCell sets it back when it opens the next table.
  if (!t->inTable) return;
  ql_write_string(ctx, out, "</table>");
  t->inTable = 0;
}

// '<', '>' and '&' become entities, so that the host's HTML reader shows the text as it was. The bytes between
// them go out in runs, not one by one: a text-mode load writes a few for every cell.
void html_escape(ql_context *ctx, ql_output *out, const char *text) {
  if (text == nullptr) return;
  char run[256];
  size_t n = 0;
  // The run is written out before an entity, at the end of the text and when it holds 255 bytes.
  // For "a<b", the '<' sends out "a" and then "&lt;", and the final NUL sends out "b".
  for (const char *p = text;; ++p) {
    const char *entity = *p == '<' ? "&lt;" : *p == '>' ? "&gt;" : *p == '&' ? "&amp;" : nullptr;
    // One byte of the run is kept for the NUL that ql_write_string needs. When the run is full,
    // the current byte is not lost: it starts the next run below.
    if (entity != nullptr || *p == '\0' || n + 1 == sizeof run) {
      run[n] = '\0';
      if (n > 0) ql_write_string(ctx, out, run);
      n = 0;
    }
    if (*p == '\0') return;
    if (entity != nullptr)
      ql_write_string(ctx, out, entity);
    else
      run[n++] = *p;
  }
}

// Opens the table, the row and the cell as needed, and leaves the cell open. Its "</td>" is
// written by the next cell of the row or by the row's end.
void writeCell(ql_context *ctx, ql_output *out, qz_text_state *t, const char *text) {
  if (!t->inTable) {
    ql_write_string(ctx, out, "<table>");
    t->inTable = 1;
    // The table before may have been closed in the middle of a row, leaving the column of its last
    // cell; without this the new table would start with "</td>" instead of "<tr>".
    t->column = -1;
  }
  ql_write_string(ctx, out, t->column < 0 ? "<tr>" : "</td>");
  if (t->cellLabel != nullptr) {
    // Labels count columns from 1 and the row's cells from 0: column A is the row's first cell.
    int target = col_from_label(t->cellLabel) - 1;
    // Fills the gap up to the labelled column with empty cells. For a row that starts at C1, the
    // target is 2: columns 0 and 1 are written empty and column 2 is opened. A label at or before
    // the current column still opens exactly one cell, the next one.
    for (;;) {
      t->column++;
      if (t->column < target) {
        ql_write_string(ctx, out, "<td></td>");
      } else {
        ql_write_string(ctx, out, "<td>");
        break;
      }
    }
  }
  html_escape(ctx, out, text);
}

// ---------------------------------------------------------------------------------------------------------
// The conversion.

void qz_load_error(void *userData, int error, int engineCode) {
  // Takes the engine's load errors for convert_doc to judge later. A request for a password uses
  // the one at hand; if it is asked for again, none is left, so the document is marked as needing
  // one. That is how a wrong password ends like a missing one.
  auto *doc = static_cast<qz_document *>(userData);
  doc->loadError = error;
  doc->engineCode = engineCode;
  if (error == kTaveloErrorPasswordNeeded) {
    if (doc->password != nullptr) {
      const char *password = doc->password;
      // Cleared before it is handed over, so that a second request cannot try the same password
      // again.
      doc->password = nullptr;
      if (TaveloDoc_providePassword(doc->engineDoc, password) == 0) {
        // The load goes on, and convert_doc would take an error left here for a failed load.
        doc->loadError = 0;
        return;
      }
    } else {
      doc->needsPassword = 1;
    }
  }
  // Reached by every error except a password request that was answered.
  TaveloDoc_abortLoad(doc->engineDoc);
}

// Completes the HTML collected by text_callback and opens it as the underlying document. The
// engine's document goes first, since nothing more is read from it.
void finishText(ql_context *ctx, qz_document *doc) {
  TaveloDoc_destroy(doc->engineDoc);
  doc->engineDoc = nullptr;
  ql_try(ctx) {
    qz_text_end_table(ctx, doc->output, &doc->text);
    ql_write_string(ctx, doc->output, kHtmlEnd);
    // The output is closed before the buffer is opened, so that everything written has reached the
    // buffer.
    ql_close_output(ctx, doc->output);
    doc->underlying = ql_open_document_with_buffer(ctx, ".htm", doc->buffer);
  }
  ql_always(ctx) {
    // The output and the buffer are dropped whether or not the open succeeded, and cleared so that
    // qz_document_drop does not drop them a second time.
    ql_drop_output(ctx, doc->output);
    doc->output = nullptr;
    ql_drop_buffer(ctx, doc->buffer);
    doc->buffer = nullptr;
  }
  ql_catch(ctx) { ql_rethrow(ctx); }
}

// Writes the PDF, then opens it as the underlying document. When it throws, the temporary file may
// be left over; convert_doc removes it.
void exportPdf(ql_context *ctx, qz_document *doc) {
  makeTempFile(ctx, doc);
  int saveResult = 0;
  long err = 0;
  int limit = doc->handler->pageLimit;
  if (limit == 0) {
    err = TaveloDoc_exportAsPDFSync(doc->engineDoc, doc->tempName, kTaveloSaveDirect, &saveResult);
  } else {
    // Read as unsigned, a negative limit is more than the most pages a limited conversion writes.
    unsigned count = static_cast<unsigned>(limit);
    // A limit of 3 gives pages 1, 2 and 3, and a limit of 50 gives pages 1 to 10. A limit of -1
    // reads as 4294967295 and so gives ten as well.
    if (count > static_cast<unsigned>(kMostPages)) count = kMostPages;
    int pages[kMostPages];
    // The engine counts pages from 1. The whole array is filled, but only the first count entries
    // are passed on.
    for (int i = 0; i < kMostPages; i++) pages[i] = i + 1;
    err = TaveloDoc_exportPagesAsPDFSync(doc->engineDoc, doc->tempName, kTaveloSaveDirect, pages,
                                         static_cast<int>(count), &saveResult);
  }
  // The call and the save report separately, and both must be 0 for the file to count as written.
  if (err != 0 || saveResult != 0) {
    char words[256];
    qz_describe_export_failure(err, saveResult, words, sizeof words);
    ql_throw(ctx, kSystemError, "%s", words);
  }
  TaveloDoc_destroy(doc->engineDoc);
  doc->engineDoc = nullptr;
  // The stream deletes the file when it closes; the directory is left to removeTempFile.
  ql_stream *volatile stream = ql_open_file_autodelete(ctx, doc->tempName);
  ql_try(ctx) { doc->underlying = ql_open_document_with_stream(ctx, ".pdf", stream); }
  // This function's own hold on the stream ends here in both cases, so a failed open does not keep
  // the file.
  ql_always(ctx) { ql_drop_stream(ctx, stream); }
  ql_catch(ctx) { ql_rethrow(ctx); }
}

// The load failed: says why in words the document's user can act on.
void throwLoadFailure(ql_context *ctx, qz_document *doc) {
  // The first eight bytes are enough to tell a package or a compound file from something else,
  // which helps to part damaged documents from files that are no documents at all.
  unsigned char head[8] = {};
  size_t count = 0;
  bool empty = false;
  if (FILE *file = std::fopen(doc->path, "rb")) {
    count = std::fread(head, 1, sizeof head, file);
    // Set only when the file could be opened, so a file that cannot be opened is not reported as
    // empty.
    empty = count == 0;
    std::fclose(file);
  }
  qz_failure failure = qz_classify_load_failure(doc->loadError, doc->engineCode, doc->docType, 0,
                                                qz_looks_like_container(head, count), empty ? 1 : 0);
  char words[256];
  qz_describe_failure(failure, doc->docType, doc->loadError, doc->engineCode, words, sizeof words);
  // A file that cannot be read as a document is the host's format error; anything else is a failure.
  bool format = failure == QZ_FAILURE_UNSUPPORTED || failure == QZ_FAILURE_DAMAGED ||
                failure == QZ_FAILURE_ENCRYPTION_UNSUPPORTED || failure == QZ_FAILURE_NOT_A_DOCUMENT ||
                failure == QZ_FAILURE_EMPTY;
  ql_throw(ctx, format ? kFormatError : kSystemError, "%s", words);
}

// Returns 1 when the underlying document is open and 0 when a password is needed, and throws for
// every other failure. It may run again on the same document, first without a password and then
// for each one tried, so it starts by dropping the last engine document and clearing the results
// of the last load.
int convert_doc(ql_context *ctx, qz_document *doc, const char *password, int type) {
  if (doc->engineDoc != nullptr) TaveloDoc_destroy(doc->engineDoc);
  doc->engineDoc = nullptr;
  doc->needsPassword = 0;
  doc->loadError = 0;
  doc->engineCode = 0;
  if (password != nullptr) doc->password = password;
  TaveloLib *library = doc->handler->library;
  // A type of -1 means that the recognition passed none on, so the contents are examined here.
  if (type == -1) type = TaveloLib_getDocTypeFromFileContents(library, doc->path);
  // Kept for the next password attempt, for the words of a failure and for the "format" metadata.
  doc->docType = type;
  long err;
  if (doc->handler->mode == QZ_DOC_HANDLER_MODE_TEXT) {
    // Set before the load starts, because text_callback ignores events while there is no context.
    doc->textContext = ctx;
    err = TaveloLib_loadDocumentForTxt(library, doc->path, static_cast<TaveloDocType>(type), text_callback, nullptr,
                                       qz_load_error, doc, &doc->engineDoc);
  } else {
    err = TaveloLib_loadDocument(library, doc->path, static_cast<TaveloDocType>(type), nullptr, qz_load_error, doc,
                                 &doc->engineDoc);
  }
  if (err != 0) {
    doc->textContext = nullptr;
    doc->password = nullptr;
    char words[256];
    qz_describe_start_failure(err, words, sizeof words);
    ql_throw(ctx, kSystemError, "%s", words);
  }
  int count = 0;
  // Waits until the load has got far enough to give the count. The callbacks run up to this point,
  // so the context and the password are cleared only after it.
  err = TaveloDoc_getNumPages(doc->engineDoc, &count);
  doc->textContext = nullptr;
  // The password is the caller's and is held only for this load.
  doc->password = nullptr;
  // Tested before the two errors: a request for a password also sets the load error, and it must
  // end in a result of 0, not in a throw.
  if (doc->needsPassword) return 0;
  if (err != 0) ql_throw(ctx, kSystemError, "the document's pages could not be counted (engine code %ld)", err);
  if (doc->loadError != 0) throwLoadFailure(ctx, doc);
  if (doc->handler->mode == QZ_DOC_HANDLER_MODE_TEXT) {
    finishText(ctx, doc);
    return 1;
  }
  // The try is there for the temporary file: exportPdf can throw after the directory is made, and
  // the file has to go before the exception does.
  ql_try(ctx) { exportPdf(ctx, doc); }
  ql_catch(ctx) {
    // A failed conversion leaves no file behind; the next attempt makes a new directory.
    removeTempFile(doc);
    ql_rethrow(ctx);
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------------------
// The document operations.

void qz_document_drop(ql_context *ctx, ql_document *d) {
  // Releases what the record holds, at any stage of the document, including one whose opening
  // failed halfway. The record itself is not freed here.
  qz_document *doc = self(d);
  if (doc == nullptr) return;
  // The engine's document goes before the output and the buffer, which its callback writes to.
  if (doc->engineDoc != nullptr) TaveloDoc_destroy(doc->engineDoc);
  doc->engineDoc = nullptr;
  ql_drop_stream(ctx, doc->stream);
  doc->stream = nullptr;
  ql_free(ctx, doc->path);
  doc->path = nullptr;
  ql_drop_output(ctx, doc->output);
  doc->output = nullptr;
  ql_drop_buffer(ctx, doc->buffer);
  doc->buffer = nullptr;
  // Comes before removeTempFile: once the PDF's stream is closed, the file is gone and its
  // directory can be removed.
  ql_drop_document(ctx, doc->underlying);
  doc->underlying = nullptr;
  ql_free(ctx, doc->text.cellLabel);
  doc->text.cellLabel = nullptr;
  doc->text.cellLabelRoom = 0;
  // The file went with the underlying document's stream unless someone else still holds it.
  removeTempFile(doc);
}

// True only while a password is still awaited; a later attempt that gets past the password clears
// it.
int qz_document_needs_password(ql_context *, ql_document *d) { return d != nullptr ? self(d)->needsPassword : 0; }

// Runs the whole conversion again with the password. It returns 1 when the document is open and 0
// when the password was wrong, and it throws when the document fails for another reason.
int qz_document_authenticate_password(ql_context *ctx, ql_document *d, const char *password) {
  qz_document *doc = self(d);
  // Nothing is converted when no password is awaited or a result is already open.
  if (doc == nullptr || !doc->needsPassword || doc->underlying != nullptr) return 0;
  return convert_doc(ctx, doc, password, doc->docType);
}

// For the operations that have a harmless answer without an underlying document, such as 0 pages
// or no outline. Those that have none go through required() and throw.
ql_document *under(ql_document *d) { return d != nullptr ? self(d)->underlying : nullptr; }

// The two throws of a forwarded operation whose document or underlying document is missing.
ql_document *required(ql_context *ctx, ql_document *d, const char *what) {
  if (d == nullptr) ql_throw(ctx, kBadArgument, "Cannot %s because doc is null.", what);
  ql_document *u = self(d)->underlying;
  if (u == nullptr) ql_throw(ctx, kBadArgument, "Cannot %s because underlying is null.", what);
  return u;
}

// The underlying document is handed its own pointer, not the wrapper's. Its table may lack an
// operation, so each forwarder tests the entry before the call.
int qz_document_has_permission(ql_context *ctx, ql_document *d, int permission) {
  ql_document *u = under(d);
  return u != nullptr && u->has_permission != nullptr ? u->has_permission(ctx, u, permission) : 0;
}

ql_outline *qz_document_load_outline(ql_context *ctx, ql_document *d) {
  ql_document *u = under(d);
  return u != nullptr && u->load_outline != nullptr ? u->load_outline(ctx, u) : nullptr;
}

// A missing document throws, but an underlying document without a layout operation is simply left
// as it is.
void qz_document_layout(ql_context *ctx, ql_document *d, float width, float height, float em) {
  ql_document *u = required(ctx, d, "layout");
  if (u->layout != nullptr) u->layout(ctx, u, width, height, em);
}

// Bookmarks and locations are those of the underlying document and pass through unchanged, here
// and in the lookup.
ql_bookmark qz_document_make_bookmark(ql_context *ctx, ql_document *d, ql_location location) {
  ql_document *u = required(ctx, d, "make bookmark");
  if (u->make_bookmark == nullptr) ql_throw(ctx, kBadArgument, "Cannot make bookmark because make_bookmark is null.");
  return u->make_bookmark(ctx, u, location);
}

ql_location qz_document_lookup_bookmark(ql_context *ctx, ql_document *d, ql_bookmark mark) {
  ql_document *u = required(ctx, d, "lookup bookmark");
  if (u->lookup_bookmark == nullptr)
    ql_throw(ctx, kBadArgument, "Cannot lookup bookmark because lookup_bookmark is null.");
  return u->lookup_bookmark(ctx, u, mark);
}

ql_link_dest qz_document_resolve_link_dest(ql_context *ctx, ql_document *d, const char *uri) {
  ql_document *u = required(ctx, d, "resolve link dest");
  if (u->resolve_link_dest == nullptr)
    ql_throw(ctx, kBadArgument, "Cannot resolve link dest because resolve_link_dest is null.");
  return u->resolve_link_dest(ctx, u, uri);
}

char *qz_document_format_link_uri(ql_context *ctx, ql_document *d, ql_link_dest dest) {
  ql_document *u = required(ctx, d, "format link uri");
  if (u->format_link_uri == nullptr)
    ql_throw(ctx, kBadArgument, "Cannot format link uri because format_link_uri is null.");
  return u->format_link_uri(ctx, u, dest);
}

int qz_document_count_chapters(ql_context *ctx, ql_document *d) {
  ql_document *u = under(d);
  if (u == nullptr) return 0;
  // A document without this operation counts as a single chapter, while one that is not open yet
  // has none.
  return u->count_chapters != nullptr ? u->count_chapters(ctx, u) : 1;
}

int qz_document_count_pages(ql_context *ctx, ql_document *d, int chapter) {
  ql_document *u = under(d);
  return u != nullptr && u->count_pages != nullptr ? u->count_pages(ctx, u, chapter) : 0;
}

// The page comes from the underlying document and is returned as it is, without a wrapper.
ql_page *qz_document_load_page(ql_context *ctx, ql_document *d, int chapter, int number) {
  ql_document *u = required(ctx, d, "load page");
  if (u->load_page == nullptr) ql_throw(ctx, kBadArgument, "Cannot load page because load_page is null.");
  return u->load_page(ctx, u, chapter, number);
}

void qz_document_page_label(ql_context *ctx, ql_document *d, int chapter, int page, char *buffer, size_t size) {
  ql_document *u = required(ctx, d, "page label");
  if (u->page_label == nullptr) ql_throw(ctx, kBadArgument, "Cannot page label because page_label is null.");
  u->page_label(ctx, u, chapter, page, buffer, size);
}

int qz_document_lookup_metadata(ql_context *ctx, ql_document *d, const char *key, char *buffer, size_t size) {
  ql_document *u = required(ctx, d, "lookup metadata");
  if (u->lookup_metadata == nullptr)
    ql_throw(ctx, kBadArgument, "Cannot lookup metadata because lookup_metadata is null.");
  // Answered here from the type of the source file, since the underlying document would describe
  // the PDF or HTML made from it. A converted PPTX gives "PPTX". The checks above still come
  // first, so a document waiting for its password throws even for this key.
  if (key != nullptr && std::strcmp(key, "format") == 0) {
    size_t length = ql_strlcpy(buffer, type2string(self(d)->docType), size);
    return static_cast<int>(length);
  }
  return u->lookup_metadata(ctx, u, key, buffer, size);
}

void qz_document_set_metadata(ql_context *ctx, ql_document *d, const char *key, const char *value) {
  ql_document *u = under(d);
  if (u != nullptr && u->set_metadata != nullptr) u->set_metadata(ctx, u, key, value);
}

void *qz_document_output_intent(ql_context *ctx, ql_document *d) {
  ql_document *u = under(d);
  return u != nullptr && u->output_intent != nullptr ? u->output_intent(ctx, u) : nullptr;
}

void qz_document_run_structure(ql_context *ctx, ql_document *d, void *device, void *cookie) {
  ql_document *u = under(d);
  if (u != nullptr && u->run_structure != nullptr) u->run_structure(ctx, u, device, cookie);
}

// Gives the host the PDF document behind the wrapper, or null while nothing is open.
pdf_document *as_pdf(ql_context *ctx, ql_document *d) {
  ql_document *u = under(d);
  return u != nullptr ? pdf_document_from_ql_document(ctx, u) : nullptr;
}

// Every operation of the wrapper is set here, before the first conversion, so that a document
// still waiting for its password can already be asked and dropped.
void fillOperations(ql_document *d) {
  d->drop_document = qz_document_drop;
  d->needs_password = qz_document_needs_password;
  d->authenticate_password = qz_document_authenticate_password;
  d->has_permission = qz_document_has_permission;
  d->load_outline = qz_document_load_outline;
  d->layout = qz_document_layout;
  d->make_bookmark = qz_document_make_bookmark;
  d->lookup_bookmark = qz_document_lookup_bookmark;
  d->resolve_link_dest = qz_document_resolve_link_dest;
  d->format_link_uri = qz_document_format_link_uri;
  d->count_chapters = qz_document_count_chapters;
  d->count_pages = qz_document_count_pages;
  d->load_page = qz_document_load_page;
  d->page_label = qz_document_page_label;
  d->lookup_metadata = qz_document_lookup_metadata;
  d->set_metadata = qz_document_set_metadata;
  d->output_intent = qz_document_output_intent;
  d->run_structure = qz_document_run_structure;
  d->as_pdf = as_pdf;
}

}  // namespace

// Turns one event into HTML. Everything but cells, their labels and row ends closes an open table
// first; those three carry the table on. The label event comes before its cell and writes nothing
// itself.
void qz_text_event(ql_context *ctx, ql_output *out, qz_text_state *t, int32_t event, const char *text) {
  switch (event) {
    case kText:
    case kRunText:
      end_table(ctx, out, t);
      html_escape(ctx, out, text);
      break;
    case kParagraphText:
      end_table(ctx, out, t);
      html_escape(ctx, out, text);
      ql_write_string(ctx, out, "</p>");
      break;
    case kParagraphEnd:
      end_table(ctx, out, t);
      ql_write_string(ctx, out, "</p>");
      break;
    case kTab:
      end_table(ctx, out, t);
      ql_write_string(ctx, out, "\t");
      break;
    case kLineBreak:
      end_table(ctx, out, t);
      ql_write_string(ctx, out, "<br>");
      break;
    case kPageNumber:
    case kPageBreak:
      end_table(ctx, out, t);
      ql_write_string(ctx, out, "<div class=\"pagebreak\"></div>");
      break;
    case kSheet:
      end_table(ctx, out, t);
      ql_write_string(ctx, out, "<div></div>");
      break;
    case kCell:
      writeCell(ctx, out, t, text);
      break;
    case kCellLabel: {
      // Every cell of a sheet has its label: a label that fits the block of the one before it goes there.
      size_t size = text != nullptr ? std::strlen(text) + 1 : 0;
      // The size includes the NUL. After "AA10" the block has room for 5 bytes, so "B2" goes into
      // it without an allocation, and the room stays 5 because the block has not changed.
      if (text != nullptr && t->cellLabel != nullptr && size <= t->cellLabelRoom) {
        std::memcpy(t->cellLabel, text, size);
        break;
      }
      // The copy is made before the old label is freed, so a throw leaves the old label and its
      // room valid. A null text leaves no label and a room of 0.
      char *copy = text != nullptr ? ql_strdup(ctx, text) : nullptr;
      ql_free(ctx, t->cellLabel);
      t->cellLabel = copy;
      t->cellLabelRoom = size;
      break;
    }
    case kRowEnd:
      // The last cell of the row is still open; a column of -1 means there was none to close.
      if (t->column >= 0) ql_write_string(ctx, out, "</td>");
      ql_write_string(ctx, out, "</tr>");
      // The table stays open, and the -1 makes the next cell start a new row.
      t->column = -1;
      break;
    case kColumnBreak:
      end_table(ctx, out, t);
      ql_write_string(ctx, out, "<div class=\"colbreak\"></div>");
      break;
    default:
      break;
  }
}

void qz_text_end_table(ql_context *ctx, ql_output *out, qz_text_state *t) { end_table(ctx, out, t); }

int col_from_label(const char *label) {
  if (label == nullptr || label[0] < 'A' || label[0] > 'Z') return 0;
  int column = 0;
  for (const char *p = label; *p >= 'A' && *p <= 'Z'; ++p) {
    // Base 26 with digits from 1 to 26: "AB12" gives 1 * 26 + 2 = 28 and stops at the '1'. "XFD"
    // gives exactly 16384.
    column = column * 26 + (*p - 'A' + 1);
    // Tested at each letter, so a long run of capitals ends here before the int can overflow. It
    // also bounds the empty cells writeCell writes for one label.
    if (column >= kLastColumn) return kLastColumn;
  }
  return column;
}

// Returns a document even when a password is needed: it is then locked, with no underlying
// document, until qz_document_authenticate_password succeeds.
ql_document *open_document(ql_context *ctx, const ql_document_handler *handler, ql_stream *stream, void *, void *,
                           void *state) {
  auto *self = reinterpret_cast<qz_doc_handler *>(const_cast<ql_document_handler *>(handler));
  self->opened++;
  char *path = absolute_path_from_stream(ctx, stream);
  qz_document *volatile doc = nullptr;
  // Until the document exists, the path belongs to this function, so a failure here must free it.
  // The fields not set below count on the record arriving zero-filled.
  ql_try(ctx) { doc = static_cast<qz_document *>(ql_new_document_of_size(ctx, sizeof(qz_document))); }
  ql_catch(ctx) {
    ql_free(ctx, path);
    ql_rethrow(ctx);
  }
  fillOperations(&doc->super);
  doc->handler = reinterpret_cast<qz_doc_handler *>(const_cast<ql_document_handler *>(handler));
  // From here the document owns the path, and dropping the document frees it.
  doc->path = path;
  // The document takes its own hold on the stream, and qz_document_drop gives it back.
  doc->stream = ql_keep_stream(ctx, stream);
  // Zero would mean that the first cell of a row is already open.
  doc->text.column = -1;
  // The type is read inside the try: a value held across its setjmp could be lost by the longjmp.
  ql_try(ctx) {
    const intptr_t given = reinterpret_cast<intptr_t>(state);
    // Undoes the shift made by qz_recognize_doc_content: a state of 1 is type 0, and no state
    // gives -1, which makes convert_doc examine the contents.
    const int type = given == 0 ? -1 : static_cast<int>(given - 1);
    if (doc->handler->mode == QZ_DOC_HANDLER_MODE_TEXT) {
      // The buffer, the output and the start of the HTML must be there before the load, whose
      // callback writes straight into them.
      doc->buffer = ql_new_buffer(ctx, kFirstOutputCapacity);
      doc->output = ql_new_output_with_buffer(ctx, doc->buffer);
      ql_write_string(ctx, doc->output, kHtmlStart);
    }
    // The result is not needed: a 0 means a password is awaited, which the host learns from
    // needs_password.
    convert_doc(ctx, doc, nullptr, type);
  }
  ql_catch(ctx) {
    // One drop releases the path, the stream and whatever text mode had made by the time of the
    // failure.
    ql_drop_document(ctx, &doc->super);
    ql_rethrow(ctx);
  }
  return &doc->super;
}
