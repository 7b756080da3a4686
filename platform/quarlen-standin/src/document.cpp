// Documents: the record with its table of operations, the calls through the table, opening by kind and by
// path, writing a document's bytes, pages and outlines, and the host's HTML documents.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "internal.h"

using namespace quarlen;

// ---------------------------------------------------------------------------------------------------------
// The record.

void *ql_new_document_of_size(ql_context *ctx, size_t size) {
  // Callers cast the record to ql_document, so anything shorter than the header would be written
  // past its end.
  if (size < sizeof(ql_document)) ql_throw(ctx, QL_ERROR_ARGUMENT, "document record smaller than its header");
  auto *doc = static_cast<ql_document *>(ql_calloc(ctx, 1, size));
  doc->refs = 1;
  return doc;
}

ql_document *ql_keep_document(ql_context *, ql_document *doc) {
  if (doc != nullptr) doc->refs++;
  return doc;
}

void ql_drop_document(ql_context *ctx, ql_document *doc) {
  // The drop operation releases what the record owns, not the record itself, which is freed below
  // once the operation has returned or thrown.
  if (doc == nullptr || --doc->refs > 0) return;
  if (doc->drop_document != nullptr) {
    // The record goes whatever the drop operation does; a failure there is only reported.
    ql_try(ctx) { doc->drop_document(ctx, doc); }
    ql_catch(ctx) {
      std::fprintf(stderr, "warning: dropping a document failed: %s\n", ql_caught_message(ctx));
      ql_ignore_error(ctx);
    }
  }
  ql_free(ctx, doc);
}

pdf_document *pdf_document_from_ql_document(ql_context *ctx, ql_document *doc) {
  if (doc == nullptr) return nullptr;
  // The kind is told by the address of kPdfKind, not by its value. The pointer returned here is
  // the same record with no reference added, so it lasts no longer than doc does.
  if (doc->host_kind == &kPdfKind) return reinterpret_cast<pdf_document *>(doc);
  if (doc->as_pdf != nullptr) return doc->as_pdf(ctx, doc);
  return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Calls through the table.

int ql_needs_password(ql_context *ctx, ql_document *doc) {
  if (doc == nullptr || doc->needs_password == nullptr) return 0;
  return doc->needs_password(ctx, doc);
}

int ql_authenticate_password(ql_context *ctx, ql_document *doc, const char *password) {
  if (doc == nullptr) return 0;
  // Without an operation to check passwords, any password is accepted for a document that needs
  // none and refused for one that does.
  if (doc->authenticate_password == nullptr) return ql_needs_password(ctx, doc) ? 0 : 1;
  return doc->authenticate_password(ctx, doc, password);
}

int ql_has_permission(ql_context *ctx, ql_document *doc, int permission) {
  // A missing document grants nothing, while a document that has no permission operation grants
  // everything.
  if (doc == nullptr) return 0;
  if (doc->has_permission == nullptr) return 1;
  return doc->has_permission(ctx, doc, permission);
}

int ql_count_chapters(ql_context *ctx, ql_document *doc) {
  if (doc == nullptr) return 0;
  if (doc->count_chapters == nullptr) return 1;
  return doc->count_chapters(ctx, doc);
}

int ql_count_pages(ql_context *ctx, ql_document *doc) {
  if (doc == nullptr || doc->count_pages == nullptr) return 0;
  int chapters = ql_count_chapters(ctx, doc);
  long long total = 0;
  for (int c = 0; c < chapters; c++) {
    int n = doc->count_pages(ctx, doc, c);
    // A negative count from a handler adds nothing. The sum is kept in a long long and tested
    // after each chapter, so it is capped at INT_MAX before it could overflow an int.
    if (n > 0) total += n;
    if (total > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(total);
}

namespace {

// The chapter and the page within it of a page number over all chapters; false past the last page.
bool locate(ql_context *ctx, ql_document *doc, int number, ql_location *where) {
  if (number < 0 || doc->count_pages == nullptr) return false;
  int chapters = ql_count_chapters(ctx, doc);
  for (int c = 0; c < chapters; c++) {
    int n = doc->count_pages(ctx, doc, c);
    // With chapters of 3 and 2 pages, number 4 is not below 3 and becomes 1; in the second chapter
    // 1 is below 2, which gives chapter 1, page 1.
    if (number < n) {
      *where = {c, number};
      return true;
    }
    // Empty chapters and negative counts are passed over; subtracting a negative count would push
    // the number further on.
    if (n > 0) number -= n;
  }
  return false;
}

}  // namespace

ql_page *ql_load_page(ql_context *ctx, ql_document *doc, int number) {
  if (doc == nullptr) ql_throw(ctx, QL_ERROR_ARGUMENT, "no document to load a page from");
  if (doc->load_page == nullptr) ql_throw(ctx, QL_ERROR_ARGUMENT, "the document cannot load pages");
  ql_location where;
  // Numbers count from 0 inside the program, so the message adds 1 to show the page as a reader
  // counts it.
  if (!locate(ctx, doc, number, &where)) ql_throw(ctx, QL_ERROR_ARGUMENT, "invalid page number: %d", number + 1);
  return doc->load_page(ctx, doc, where.chapter, where.page);
}

void ql_page_label(ql_context *ctx, ql_document *doc, int number, char *buffer, size_t size) {
  // The buffer is emptied first, so every early return leaves a valid empty label. Size 0 means
  // that the buffer is not touched here.
  if (size != 0) buffer[0] = '\0';
  ql_location where;
  if (doc == nullptr || doc->page_label == nullptr || !locate(ctx, doc, number, &where)) return;
  doc->page_label(ctx, doc, where.chapter, where.page, buffer, size);
}

int ql_lookup_metadata(ql_context *ctx, ql_document *doc, const char *key, char *buffer, size_t size) {
  // As with labels, a missing value leaves an empty string in the buffer; the result -1 tells it
  // apart from a value of length 0.
  if (size != 0) buffer[0] = '\0';
  if (doc == nullptr || doc->lookup_metadata == nullptr) return -1;
  return doc->lookup_metadata(ctx, doc, key, buffer, size);
}

ql_outline *ql_load_outline(ql_context *ctx, ql_document *doc) {
  if (doc == nullptr || doc->load_outline == nullptr) return nullptr;
  return doc->load_outline(ctx, doc);
}

ql_link_dest ql_resolve_link_dest(ql_context *ctx, ql_document *doc, const char *uri) {
  // Chapter and page -1 mark a link that leads nowhere, and NaN marks a point and a zoom that are
  // not given.
  if (doc == nullptr || doc->resolve_link_dest == nullptr) return {{-1, -1}, NAN, NAN, NAN};
  return doc->resolve_link_dest(ctx, doc, uri);
}

// ---------------------------------------------------------------------------------------------------------
// Link texts of pages.

char *quarlen::pageUri(ql_context *ctx, int page) {
  char text[32];
  // Page 0 becomes "#page=1", the form that pageFromUri turns back into 0. The text comes from
  // ql_strdup, so the caller frees it with ql_free.
  std::snprintf(text, sizeof text, "#page=%d", page + 1);
  return ql_strdup(ctx, text);
}

int quarlen::pageFromUri(const char *uri) {
  if (uri == nullptr || std::strncmp(uri, "#page=", 6) != 0) return -1;
  const char *digits = uri + 6;
  // The first digit must be 1 to 9, which refuses page 0, signs and leading zeros.
  if (*digits < '1' || *digits > '9') return -1;
  long value = 0;
  for (; *digits >= '0' && *digits <= '9'; digits++) {
    value = value * 10 + (*digits - '0');
    if (value > INT_MAX) return -1;
  }
  // The number may end the text or be followed by further parameters: "#page=12&x" gives 11, while
  // "#page=12x" gives -1.
  if (*digits != '\0' && *digits != '&') return -1;
  return static_cast<int>(value - 1);
}

// ---------------------------------------------------------------------------------------------------------
// Pages and outlines.

ql_page *ql_keep_page(ql_context *, ql_page *page) {
  if (page != nullptr) page->refs++;
  return page;
}

void ql_drop_page(ql_context *ctx, ql_page *page) {
  if (page == nullptr || --page->refs > 0) return;
  for (ql_link *link = page->links; link != nullptr;) {
    // The next pointer is read before the link that holds it is freed.
    ql_link *next = link->next;
    ql_free(ctx, link->uri);
    ql_free(ctx, link);
    link = next;
  }
  // A page holds a reference to its document, so dropping the last page may free a document that
  // its opener has already let go.
  ql_drop_document(ctx, page->doc);
  ql_free(ctx, page);
}

ql_rect ql_bound_page(ql_context *ctx, ql_page *page) {
  if (page == nullptr) ql_throw(ctx, QL_ERROR_ARGUMENT, "no page to bound");
  return page->bounds;
}

ql_link *ql_page_links(ql_context *, ql_page *page) { return page != nullptr ? page->links : nullptr; }

// Siblings are walked in a loop and only children recurse, so the stack grows with the depth of
// the outline and not with its length. A caller passes the first entry and gives up one reference
// on every entry of that level.
void ql_drop_outline(ql_context *ctx, ql_outline *outline) {
  while (outline != nullptr) {
    ql_outline *next = outline->next;
    if (--outline->refs <= 0) {
      ql_drop_outline(ctx, outline->down);
      ql_free(ctx, outline->title);
      ql_free(ctx, outline->uri);
      ql_free(ctx, outline);
    }
    outline = next;
  }
}

// ---------------------------------------------------------------------------------------------------------
// HTML documents: the bytes, shown as one page of the size they were laid out for.

namespace {

constexpr float kDefaultWidth = 612;
constexpr float kDefaultHeight = 792;

// The header must stay the first member: the operations receive a ql_document pointer and cast it
// back to this record.
struct HtmlDocument {
  ql_document base;
  ql_buffer *bytes;
  float width;
  float height;
};

void htmlDrop(ql_context *ctx, ql_document *doc) { ql_drop_buffer(ctx, reinterpret_cast<HtmlDocument *>(doc)->bytes); }

int htmlCountPages(ql_context *, ql_document *, int chapter) { return chapter == 0 ? 1 : 0; }

ql_page *htmlLoadPage(ql_context *ctx, ql_document *doc, int chapter, int number) {
  if (chapter != 0 || number != 0) ql_throw(ctx, QL_ERROR_ARGUMENT, "invalid page number: %d", number + 1);
  auto *html = reinterpret_cast<HtmlDocument *>(doc);
  auto *page = static_cast<ql_page *>(ql_calloc(ctx, 1, sizeof(ql_page)));
  page->refs = 1;
  // The kept reference is the one that ql_drop_page releases, so the document outlives its pages.
  page->doc = ql_keep_document(ctx, doc);
  // The bounds are copied at load time, so a later htmlLayout changes pages loaded afterwards and
  // not this one.
  page->bounds = {0, 0, html->width, html->height};
  return page;
}

void htmlLayout(ql_context *, ql_document *doc, float width, float height, float) {
  auto *html = reinterpret_cast<HtmlDocument *>(doc);
  // Both sides must be positive, or the earlier size stays; a NaN fails the comparison and is
  // ignored too.
  if (width > 0 && height > 0) {
    html->width = width;
    html->height = height;
  }
}

int htmlLookupMetadata(ql_context *, ql_document *, const char *key, char *buffer, size_t size) {
  if (std::strcmp(key, "format") != 0) return -1;
  // The result is 4 whatever the buffer size, so a caller can see that its copy was cut.
  return static_cast<int>(ql_strlcpy(buffer, "HTML", size));
}

// Reads the whole stream into memory, moves it into a buffer and builds the document on that. It
// leaves the stream's reference with the caller, who still has to drop it.
ql_document *htmlOpen(ql_context *ctx, const ql_document_handler *, ql_stream *stream, void *, void *, void *) {
  size_t size = 0;
  unsigned char *volatile data = readAll(ctx, stream, kMaxDocumentBytes, &size);
  // The body assigns these two after setjmp, so without volatile their values after a longjmp
  // would be indeterminate.
  ql_buffer *volatile buffer = nullptr;
  ql_document *volatile doc = nullptr;
  ql_try(ctx) {
    buffer = ql_new_buffer(ctx, 0);
    appendBytes(ctx, buffer, data, size);
    doc = openHtml(ctx, buffer);
  }
  ql_always(ctx) {
    ql_free(ctx, data);
    // This gives up the reference from ql_new_buffer. On success the document still holds the one
    // that openHtml took.
    ql_drop_buffer(ctx, buffer);
  }
  ql_catch(ctx) { ql_rethrow(ctx); }
  return doc;
}

const char *htmlExtensions[] = {"htm", "html", nullptr};
const char *htmlMimetypes[] = {"text/html", nullptr};

}  // namespace

// Documents are recognised by the address of this constant, so its value plays no part in the
// comparison.
const char quarlen::kHtmlKind = 'h';

// With no recognize_content, this handler is passed over in the scoring of ql_open_document and is
// reached there through its extensions.
ql_document_handler quarlen::htmlHandler = {nullptr, htmlOpen, htmlExtensions, htmlMimetypes, nullptr, 0, 0, nullptr};

// The record is allocated before the buffer is kept, so a throw from the allocation leaves the
// buffer's count unchanged. Operations that are not set here stay NULL and get the default answers
// of the calls through the table.
ql_document *quarlen::openHtml(ql_context *ctx, ql_buffer *buffer) {
  auto *doc = static_cast<HtmlDocument *>(ql_new_document_of_size(ctx, sizeof(HtmlDocument)));
  doc->base.host_kind = &kHtmlKind;
  doc->base.drop_document = htmlDrop;
  doc->base.count_pages = htmlCountPages;
  doc->base.load_page = htmlLoadPage;
  doc->base.layout = htmlLayout;
  doc->base.lookup_metadata = htmlLookupMetadata;
  doc->bytes = ql_keep_buffer(ctx, buffer);
  doc->width = kDefaultWidth;
  doc->height = kDefaultHeight;
  return &doc->base;
}

// ---------------------------------------------------------------------------------------------------------
// Opening.

namespace {

// The whole name must match, ignoring case, so the lists spell out each form: with the dot,
// without it, and as a MIME type.
bool isKind(const char *magic, const char *const *names) {
  for (; *names != nullptr; names++)
    if (strcasecmp(magic, *names) == 0) return true;
  return false;
}

const char *const kPdfNames[] = {".pdf", "pdf", "application/pdf", nullptr};
const char *const kHtmlNames[] = {".htm", "htm", ".html", "html", "text/html", nullptr};

}  // namespace

// Handlers registered in the context are not consulted here; the magic chooses between the host's
// own two kinds, and anything else throws.
ql_document *ql_open_document_with_stream(ql_context *ctx, const char *magic, ql_stream *stream) {
  if (magic == nullptr || stream == nullptr) ql_throw(ctx, QL_ERROR_ARGUMENT, "no document to open");
  if (isKind(magic, kPdfNames)) return openPdf(ctx, stream);
  if (isKind(magic, kHtmlNames)) return htmlOpen(ctx, &htmlHandler, stream, nullptr, nullptr, nullptr);
  ql_throw(ctx, QL_ERROR_ARGUMENT, "cannot open documents of kind '%s'", magic);
}

ql_document *ql_open_document_with_buffer(ql_context *ctx, const char *magic, ql_buffer *buffer) {
  if (magic == nullptr || buffer == nullptr) ql_throw(ctx, QL_ERROR_ARGUMENT, "no document to open");
  // HTML is built straight on the caller's buffer, without the stream and the copy that htmlOpen
  // makes.
  if (isKind(magic, kHtmlNames)) return openHtml(ctx, buffer);
  ql_stream *stream = ql_open_buffer(ctx, buffer);
  ql_document *volatile doc = nullptr;
  ql_try(ctx) { doc = ql_open_document_with_stream(ctx, magic, stream); }
  // The stream is dropped whether or not the open succeeds, so a document that reads from it later
  // has to keep its own reference.
  ql_always(ctx) { ql_drop_stream(ctx, stream); }
  ql_catch(ctx) { ql_rethrow(ctx); }
  return doc;
}

namespace {

// One handler's bid for a file. The state belongs to the record that holds it until freeChoice
// releases it or it is moved to another record.
struct Choice {
  const ql_document_handler *handler;
  int score;
  void *state;
  ql_recognize_state_free_fn *freeState;
};

void freeChoice(ql_context *ctx, Choice *choice) {
  if (choice->state != nullptr && choice->freeState != nullptr) choice->freeState(ctx, choice->state);
  // Clearing the pointer makes a second call harmless, which the clean-up of ql_open_document
  // relies on.
  choice->state = nullptr;
}

// Extensions are compared without their dot, so the caller passes the text after it.
bool hasExtension(const ql_document_handler *handler, const char *extension) {
  if (handler->extensions == nullptr) return false;
  for (const char **e = handler->extensions; *e != nullptr; e++)
    if (strcasecmp(*e, extension) == 0) return true;
  return false;
}

}  // namespace

// Recognition runs over every candidate before anything is opened. If the chosen handler then
// fails to open the file, its exception goes to the caller and no other handler is tried.
ql_document *ql_open_document(ql_context *ctx, const char *path) {
  ql_stream *stream = ql_open_file(ctx, path);
  const ql_document_handler *candidates[QL_MAX_HANDLERS + 2];
  int count = 0;
  // Order settles ties, because a later candidate must score strictly higher. Registered handlers
  // come first and so win over the host's own at equal scores.
  for (int i = 0; i < ctx->handlerCount; i++) candidates[count++] = ctx->handlers[i];
  candidates[count++] = &pdfHandler;
  candidates[count++] = &htmlHandler;

  // Both records live in this frame and the handlers' calls may throw: they are reached through volatile
  // pointers so that the clean-up sees what the body stored.
  Choice best = {nullptr, 0, nullptr, nullptr};
  Choice trial = {nullptr, 0, nullptr, nullptr};
  Choice *volatile bestRef = &best;
  Choice *volatile trialRef = &trial;
  ql_document *volatile doc = nullptr;
  ql_try(ctx) {
    for (int i = 0; i < count; i++) {
      const ql_document_handler *h = candidates[i];
      if (h->recognize_content == nullptr) continue;
      *trialRef = {h, 0, nullptr, nullptr};
      // The handler writes its state straight into the trial record, so a state stored before a
      // throw is still found and freed by the always part.
      trialRef->score = h->recognize_content(ctx, h, stream, nullptr, &trialRef->state, &trialRef->freeState);
      // The best score starts at 0, so a handler that answers 0 is not chosen. With scores 40, 60
      // and 60 the second handler wins, and the states of the first and third are freed.
      if (trialRef->score > bestRef->score) {
        freeChoice(ctx, bestRef);
        *bestRef = *trialRef;
        // The state now belongs to the best record; left here as well, it would be freed twice.
        trialRef->state = nullptr;
      } else {
        freeChoice(ctx, trialRef);
      }
    }
    if (bestRef->handler == nullptr) {
      const char *dot = std::strrchr(path, '.');
      const char *slash = std::strrchr(path, '/');
      // The dot must come after the last slash, so that "/a.b/readme" has no extension although a
      // directory name holds a dot; "/a.b/x.htm" gives "htm".
      if (dot != nullptr && (slash == nullptr || dot > slash)) {
        for (int i = 0; i < count && bestRef->handler == nullptr; i++)
          if (hasExtension(candidates[i], dot + 1)) bestRef->handler = candidates[i];
      }
    }
    const ql_document_handler *h = bestRef->handler;
    if (h == nullptr) ql_throw(ctx, QL_ERROR_GENERIC, "cannot find a document handler for '%s'", path);
    if (h->open == nullptr) ql_throw(ctx, QL_ERROR_GENERIC, "the document handler for '%s' cannot open documents", path);
    // The state is only lent to open: the always part frees it afterwards, so a document must not
    // hold on to it. When the extension decided, the state is NULL.
    doc = h->open(ctx, h, stream, nullptr, nullptr, bestRef->state);
  }
  ql_always(ctx) {
    freeChoice(ctx, trialRef);
    freeChoice(ctx, bestRef);
    ql_drop_stream(ctx, stream);
  }
  ql_catch(ctx) { ql_rethrow(ctx); }
  return doc;
}

// ---------------------------------------------------------------------------------------------------------
// Writing.

namespace {

void writeFile(ql_context *ctx, const char *path, const unsigned char *data, size_t size) {
  // An existing file is emptied at this point, so a later failure leaves it cut short and the old
  // contents are gone.
  FILE *file = std::fopen(path, "wb");
  if (file == nullptr) ql_throw(ctx, QL_ERROR_GENERIC, "cannot write '%s': %s", path, std::strerror(errno));
  bool written = std::fwrite(data, 1, size, file) == size;
  // Buffered bytes may reach the disk only at the close, so a full disk can first show here. The
  // file is closed even after a short write.
  if (std::fclose(file) != 0) written = false;
  if (!written) ql_throw(ctx, QL_ERROR_GENERIC, "cannot write '%s': %s", path, std::strerror(errno));
}

}  // namespace

// Returns bytes that still belong to the document, valid while it lives. NULL means that the
// document has none of its own kind to offer, and size is then 0.
const unsigned char *quarlen::documentBytes(ql_context *ctx, ql_document *doc, size_t *size) {
  *size = 0;
  if (doc == nullptr) return nullptr;
  if (doc->host_kind == &kHtmlKind) {
    const unsigned char *data = nullptr;
    *size = ql_buffer_storage(ctx, reinterpret_cast<HtmlDocument *>(doc)->bytes, &data);
    // An empty HTML document needs a pointer that is not NULL, or its callers would take it for a
    // document without bytes.
    return data != nullptr ? data : reinterpret_cast<const unsigned char *>("");
  }
  pdf_document *pdf = pdf_document_from_ql_document(ctx, doc);
  return pdf != nullptr ? pdfBytes(pdf, size) : nullptr;
}

// Tries the document's own bytes first and then, for a handler's document, those of the document
// that owns its first page. It throws when neither has any.
void ql_write_document(ql_context *ctx, ql_document *doc, const char *path) {
  if (doc == nullptr || path == nullptr) ql_throw(ctx, QL_ERROR_ARGUMENT, "no document or path to write");
  size_t size = 0;
  const unsigned char *data = documentBytes(ctx, doc, &size);
  if (data != nullptr) {
    writeFile(ctx, path, data, size);
    return;
  }
  // A document that a handler made shows the pages of another: write the bytes of that one.
  if (doc->host_kind == nullptr && ql_count_pages(ctx, doc) > 0) {
    ql_page *page = ql_load_page(ctx, doc, 0);
    // No reference is added for the owner. The page's own reference keeps it alive, so its bytes
    // must be written before the page is dropped.
    ql_document *owner = page->doc;
    volatile int wrote = 0;
    ql_try(ctx) {
      // The owner must be another document and one of the host's kinds; a handler's document that
      // owns its pages itself has nothing more to offer here.
      if (owner != nullptr && owner != doc && owner->host_kind != nullptr) {
        data = documentBytes(ctx, owner, &size);
        if (data != nullptr) {
          writeFile(ctx, path, data, size);
          wrote = 1;
        }
      }
    }
    ql_always(ctx) { ql_drop_page(ctx, page); }
    ql_catch(ctx) { ql_rethrow(ctx); }
    // If the owner had no bytes, nothing was written and control falls through to the throw below.
    if (wrote) return;
  }
  ql_throw(ctx, QL_ERROR_GENERIC, "the document has no bytes to write");
}
