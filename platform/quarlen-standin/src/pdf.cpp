// The host's PDF documents, read through qpdf: page count, pages with their links, the outline, metadata,
// page labels, permissions and passwords.
//
// qpdf reports failures with C++ exceptions while the host's own throw jumps over frames: every qpdf call runs
// inside a helper that catches its exceptions and hands back plain results built with malloc, and only after
// that helper has returned, with no C++ object left alive, is the host's exception thrown.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "internal.h"

using namespace quarlen;

// Bounds on what a hostile file can make the host build.
namespace {
// Counts only links that end up in the list; annotations without a usable target don't use it up.
// Reaching the bound ends the list quietly instead of failing the page.
constexpr size_t kMaxLinksPerPage = 10000;
// Levels are counted from 0, so entries exist at depths 0 to 63 and the children of an entry at
// depth 63 are left out. This also bounds the recursion that builds and frees the tree.
constexpr int kMaxOutlineDepth = 64;
// One budget for the whole tree, not for each level.
constexpr size_t kMaxOutlineEntries = 100000;
}  // namespace

struct pdf_document {
  // Must stay the first member: the host passes around a pointer to this base, and asPdf casts it
  // straight back to the full record.
  ql_document base;
  // Owned by the document and read by qpdf for as long as the QPDF object lives, so it has to
  // outlast it.
  unsigned char *bytes;
  size_t size;
  QPDF *qpdf;  // NULL while a password is needed
  int pageCount;
};

// Only the address matters, as the mark that identifies documents made here; the value is not
// compared.
const char quarlen::kPdfKind = 'p';

namespace {

// A failure inside a helper: the host code and message to throw once the helper has returned.
struct Failure {
  int code = QL_ERROR_NONE;
  // A fixed array, so recording a failure needs no allocation, even when memory has run out. It
  // also leaves the struct without a destructor, so a jump over a frame holding one skips no
  // cleanup.
  char message[QL_MAX_MESSAGE] = {};
  void set(int c, const char *text) {
    code = c;
    // The text is copied because what() belongs to an exception that is gone once the handler
    // ends; longer text is cut to fit.
    std::snprintf(message, sizeof message, "%s", text);
  }
};

[[noreturn]] void raise(ql_context *ctx, const Failure &failure) {
  // Passed through "%s" because the message can contain percent signs taken from the file, which
  // must not be read as a format.
  ql_throw(ctx, failure.code, "%s", failure.message);
}

char *copyText(const std::string &text) {
  auto *copy = static_cast<char *>(std::malloc(text.size() + 1));
  // Copies the terminator as well. Returns NULL when malloc fails, which callers turn into
  // bad_alloc so that guarded reports it.
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Runs body, turning qpdf's exceptions and memory failures into a Failure; true when body finished.
template <typename Body>
bool guarded(Failure *failure, Body body) noexcept {
  // The order of handlers matters: QPDFExc and bad_alloc both derive from std::exception, so the
  // general handler has to come after them or their own codes would be lost.
  try {
    body();
    return true;
  } catch (const QPDFExc &e) {
    failure->set(e.getErrorCode() == qpdf_e_password ? QL_ERROR_ARGUMENT : QL_ERROR_FORMAT, e.what());
  } catch (const std::bad_alloc &) {
    failure->set(QL_ERROR_MEMORY, "out of memory reading PDF");
  } catch (const std::exception &e) {
    failure->set(QL_ERROR_FORMAT, e.what());
  } catch (...) {
    failure->set(QL_ERROR_FORMAT, "unknown failure reading PDF");
  }
  return false;
}

// Opens the bytes with the password; 1 opened, 0 the password is wrong or needed, -1 another failure.
int openQpdf(pdf_document *pdf, const char *password, Failure *failure) noexcept {
  // Kept apart from pdf->qpdf until all has succeeded, so a failed attempt leaves the document as
  // it was.
  QPDF *made = nullptr;
  int passwordNeeded = 0;
  bool ok = guarded(failure, [&] {
    // Owned by the unique_ptr until release, so each early return or exception below destroys the
    // half-opened object.
    auto q = std::make_unique<QPDF>();
    // Otherwise qpdf prints warnings about damaged files to standard error.
    q->setSuppressWarnings(true);
    try {
      // qpdf doesn't copy this memory and reads objects from it later on demand, which is why the
      // bytes stay with the document.
      q->processMemoryFile("document", reinterpret_cast<const char *>(pdf->bytes), pdf->size, password);
    } catch (const QPDFExc &e) {
      // A password problem is an expected outcome and becomes result 0; other errors go on to
      // guarded and become -1.
      if (e.getErrorCode() != qpdf_e_password) throw;
      passwordNeeded = 1;
      return;
    }
    // Walks the page tree now, so a file whose tree cannot be read fails at opening.
    size_t pages = q->getAllPages().size();
    pdf->pageCount = pages > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(pages);
    made = q.release();
  });
  if (!ok) return -1;
  if (passwordNeeded) return 0;
  delete pdf->qpdf;
  pdf->qpdf = made;
  return 1;
}

pdf_document *asPdf(ql_document *doc) { return reinterpret_cast<pdf_document *>(doc); }

void pdfDrop(ql_context *ctx, ql_document *doc) {
  pdf_document *pdf = asPdf(doc);
  // qpdf goes first because it still refers to the bytes freed below. Deleting NULL is fine for a
  // document that was not unlocked.
  delete pdf->qpdf;
  pdf->qpdf = nullptr;
  ql_free(ctx, pdf->bytes);
}

int pdfNeedsPassword(ql_context *, ql_document *doc) { return asPdf(doc)->qpdf == nullptr ? 1 : 0; }

int pdfAuthenticate(ql_context *ctx, ql_document *doc, const char *password) {
  pdf_document *pdf = asPdf(doc);
  // Once open, a document accepts any password without checking it, and its QPDF object is not
  // replaced.
  if (pdf->qpdf != nullptr) return 1;
  Failure failure;
  int opened = openQpdf(pdf, password != nullptr ? password : "", &failure);
  if (opened < 0) raise(ctx, failure);
  return opened;
}

int pdfHasPermission(ql_context *, ql_document *doc, int permission) {
  QPDF *q = asPdf(doc)->qpdf;
  if (q == nullptr) return 0;
  Failure failure;
  bool allowed = false;
  // The result of guarded is not needed: if qpdf throws, allowed is still false and the permission
  // is refused.
  guarded(&failure, [&] {
    switch (permission) {
      case QL_PERMISSION_PRINT: allowed = q->allowPrintLowRes(); break;
      case QL_PERMISSION_COPY: allowed = q->allowExtractAll(); break;
      case QL_PERMISSION_EDIT: allowed = q->allowModifyOther(); break;
      case QL_PERMISSION_ANNOTATE: allowed = q->allowModifyAnnotation(); break;
      default: allowed = true; break;
    }
  });
  return allowed ? 1 : 0;
}

int pdfCountPages(ql_context *, ql_document *doc, int chapter) {
  pdf_document *pdf = asPdf(doc);
  // The whole document is chapter 0. Other chapters, and a document still waiting for its
  // password, have no pages.
  return chapter == 0 && pdf->qpdf != nullptr ? pdf->pageCount : 0;
}

// The page index a destination leads to: an explicit destination array, or a name resolved through the
// document's names; -1 when it leads to no page of this document.
int destinationPage(QPDF &q, QPDFObjectHandle dest) {
  // A name that resolves to nothing gives a null object, which falls through to the array test and
  // returns -1.
  if (dest.isName() || dest.isString()) dest = QPDFOutlineDocumentHelper(q).resolveNamedDest(dest);
  // A named destination may be stored as a dictionary that wraps the array in /D.
  if (dest.isDictionary() && dest.hasKey("/D")) dest = dest.getKey("/D");
  if (!dest.isArray() || dest.getArrayNItems() == 0) return -1;
  QPDFObjectHandle target = dest.getArrayItem(0);
  // Some files give a page index counted from 0 instead of a page reference; it is accepted only
  // within the page count.
  if (target.isInteger()) {
    long long index = target.getIntValue();
    return index >= 0 && index < static_cast<long long>(q.getAllPages().size()) ? static_cast<int>(index) : -1;
  }
  // findPage looks a page up by its object identity, which a direct object doesn't have.
  if (!target.isIndirect()) return -1;
  try {
    return q.findPage(target);
  } catch (const std::exception &) {
    return -1;
  }
}

// The link text of an annotation's action or destination, or "" when it has none.
std::string linkTarget(QPDF &q, QPDFObjectHandle annotation) {
  // An action wins over /Dest: once there is an action dictionary, /Dest is not looked at, even if
  // the action gives no link.
  QPDFObjectHandle action = annotation.getKey("/A");
  if (action.isDictionary()) {
    QPDFObjectHandle kind = action.getKey("/S");
    if (kind.isName() && kind.getName() == "/URI") {
      QPDFObjectHandle uri = action.getKey("/URI");
      return uri.isString() ? uri.getStringValue() : std::string();
    }
    if (kind.isName() && kind.getName() == "/GoTo") {
      int page = destinationPage(q, action.getKey("/D"));
      // Link texts count pages from 1, so page index 4 becomes "#page=5".
      return page >= 0 ? "#page=" + std::to_string(page + 1) : std::string();
    }
    return std::string();
  }
  QPDFObjectHandle dest = annotation.getKey("/Dest");
  if (dest.isNull()) return std::string();
  int page = destinationPage(q, dest);
  return page >= 0 ? "#page=" + std::to_string(page + 1) : std::string();
}

void freeLinks(ql_link *link) {
  while (link != nullptr) {
    // Read before the free, since the link's memory is gone afterwards.
    ql_link *next = link->next;
    std::free(link->uri);
    std::free(link);
    link = next;
  }
}

// Fills the page's bounds, rotation and links; false with the failure set otherwise.
bool describePage(QPDF &q, int number, ql_page *page, Failure *failure) noexcept {
  // Lives outside the guarded body so that links made before an exception can still be found and
  // freed.
  ql_link *links = nullptr;
  ql_link **tail = &links;
  bool ok = guarded(failure, [&] {
    // The bounds-checked at() turns a bad index into an exception that guarded catches.
    QPDFPageObjectHelper helper(q.getAllPages().at(static_cast<size_t>(number)));
    QPDFObjectHandle::Rectangle box = helper.getMediaBox().getArrayAsRectangle();
    QPDFObjectHandle rotate = helper.getAttribute("/Rotate", false);
    // C++ keeps the sign of a remainder, so 360 is added before the second one: -90 gives 270 and
    // 450 gives 90.
    int rotation = rotate.isInteger() ? static_cast<int>(((rotate.getIntValue() % 360) + 360) % 360) : 0;
    // Rounds down to a quarter turn, so 100 becomes 90.
    rotation -= rotation % 90;
    // The box may name any two opposite corners, so the smaller and larger values are sorted out
    // first.
    float x0 = static_cast<float>(std::fmin(box.llx, box.urx)), x1 = static_cast<float>(std::fmax(box.llx, box.urx));
    float y0 = static_cast<float>(std::fmin(box.lly, box.ury)), y1 = static_cast<float>(std::fmax(box.lly, box.ury));
    page->rotation = rotation;
    // Bounds start at 0,0 whatever the box's origin, and a quarter turn swaps the sides: a 612 by
    // 792 box turned by 90 becomes 792 by 612.
    page->bounds = rotation % 180 == 0 ? ql_rect{0, 0, x1 - x0, y1 - y0} : ql_rect{0, 0, y1 - y0, x1 - x0};
    size_t count = 0;
    for (QPDFAnnotationObjectHelper &annotation : helper.getAnnotations("/Link")) {
      if (count == kMaxLinksPerPage) break;
      std::string target = linkTarget(q, annotation.getObjectHandle());
      if (target.empty()) continue;
      QPDFObjectHandle::Rectangle r = annotation.getRect();
      auto *link = static_cast<ql_link *>(std::calloc(1, sizeof(ql_link)));
      if (link == nullptr) throw std::bad_alloc();
      *tail = link;
      tail = &link->next;
      link->rect = {static_cast<float>(r.llx), static_cast<float>(r.lly), static_cast<float>(r.urx),
                    static_cast<float>(r.ury)};
      // The link is already in the list at this point, so freeLinks releases it if the copy fails.
      link->uri = copyText(target);
      if (link->uri == nullptr) throw std::bad_alloc();
      count++;
    }
  });
  if (!ok) {
    freeLinks(links);
    return false;
  }
  page->links = links;
  return true;
}

ql_page *pdfLoadPage(ql_context *ctx, ql_document *doc, int chapter, int number) {
  pdf_document *pdf = asPdf(doc);
  if (pdf->qpdf == nullptr) ql_throw(ctx, QL_ERROR_ARGUMENT, "the document needs a password");
  // The message counts from 1, as a reader does: index 7 is reported as page 8.
  if (chapter != 0 || number < 0 || number >= pdf->pageCount)
    ql_throw(ctx, QL_ERROR_ARGUMENT, "invalid page number: %d", number + 1);
  auto *page = static_cast<ql_page *>(ql_calloc(ctx, 1, sizeof(ql_page)));
  Failure failure;
  if (!describePage(*pdf->qpdf, number, page, &failure)) {
    // Neither links nor a document reference have been attached when describePage fails, so
    // freeing the record is enough.
    ql_free(ctx, page);
    raise(ctx, failure);
  }
  page->refs = 1;
  page->number = number;
  // The page holds its own reference, so the document outlives it. Taken last, when no later step
  // could fail and have to give it back.
  page->doc = ql_keep_document(ctx, doc);
  return page;
}

// Appends the entries of one level, made with malloc, to *head as they are made, so that a failure part-way
// leaves a tree that the caller can free.
void buildOutline(QPDF &q, std::vector<QPDFOutlineObjectHelper> items, int depth, size_t *budget,
                  ql_outline **head) {
  ql_outline **tail = head;
  for (QPDFOutlineObjectHelper &item : items) {
    // Children are built before the next sibling, so when the budget runs out it is the later
    // entries in reading order that are missing.
    if (*budget == 0) break;
    (*budget)--;
    auto *entry = static_cast<ql_outline *>(std::calloc(1, sizeof(ql_outline)));
    if (entry == nullptr) throw std::bad_alloc();
    *tail = entry;
    tail = &entry->next;
    entry->refs = 1;
    // calloc leaves 0, which would mean the first page, so "no page" has to be set explicitly.
    entry->page = -1;
    entry->title = copyText(item.getTitle());
    if (entry->title == nullptr) throw std::bad_alloc();
    QPDFObjectHandle target = item.getDestPage();
    if (!target.isNull() && target.isIndirect()) {
      try {
        // A target that is not one of the document's pages makes findPage throw; the entry is kept
        // with its title but no page.
        entry->page = q.findPage(target);
      } catch (const std::exception &) {
        entry->page = -1;
      }
    }
    if (entry->page >= 0) {
      entry->uri = copyText("#page=" + std::to_string(entry->page + 1));
      if (entry->uri == nullptr) throw std::bad_alloc();
    }
    // In a PDF outline a positive count marks an item shown expanded, while a negative one marks
    // it collapsed.
    entry->is_open = item.getCount() > 0 ? 1 : 0;
    if (depth + 1 < kMaxOutlineDepth) buildOutline(q, item.getKids(), depth + 1, budget, &entry->down);
  }
}

// Frees entries built by buildOutline (they came from malloc, as the host allocator's do).
void freeOutline(ql_outline *outline) {
  while (outline != nullptr) {
    ql_outline *next = outline->next;
    // Recursion follows only the levels, which kMaxOutlineDepth bounds; siblings are handled by
    // the loop, so a long level costs no stack.
    freeOutline(outline->down);
    std::free(outline->title);
    std::free(outline->uri);
    std::free(outline);
    outline = next;
  }
}

ql_outline *pdfLoadOutline(ql_context *ctx, ql_document *doc) {
  QPDF *q = asPdf(doc)->qpdf;
  // No outline rather than an error while the password is missing.
  if (q == nullptr) return nullptr;
  ql_outline *outline = nullptr;
  Failure failure;
  bool ok = guarded(&failure, [&] {
    size_t budget = kMaxOutlineEntries;
    QPDFOutlineDocumentHelper helper(*q);
    buildOutline(*q, helper.getTopLevelOutlines(), 0, &budget, &outline);
  });
  if (!ok) {
    // The entries hung on the outline before the exception are still reachable here, and are freed
    // before the jump.
    freeOutline(outline);
    raise(ctx, failure);
  }
  return outline;
}

// Writes the number in the style into text: decimal, upper or lower Roman, upper or lower letters.
void formatNumber(long long value, char style, char *text, size_t size) {
  if (size == 0) return;
  text[0] = '\0';
  // Labels count from 1, so a zero or negative start is shown as 1.
  if (value < 1) value = 1;
  if (style == 'R' || style == 'r') {
    // Roman numerals past 4999 would need bars; those pages are numbered in decimal.
    if (value <= 4999) {
      // Ordered from large to small with the subtractive pairs included, so taking the largest
      // value that fits is enough: 1994 gives M, CM, XC, IV.
      static const struct {
        int value;
        const char *upper;
        const char *lower;
      } kNumerals[] = {{1000, "M", "m"}, {900, "CM", "cm"}, {500, "D", "d"}, {400, "CD", "cd"}, {100, "C", "c"},
                       {90, "XC", "xc"}, {50, "L", "l"},    {40, "XL", "xl"}, {10, "X", "x"},    {9, "IX", "ix"},
                       {5, "V", "v"},    {4, "IV", "iv"},   {1, "I", "i"}};
      size_t used = 0;
      for (const auto &n : kNumerals) {
        const char *digits = style == 'R' ? n.upper : n.lower;
        while (value >= n.value) {
          size_t len = std::strlen(digits);
          // Stops before a numeral that would not fit with its terminator, so the text stays
          // terminated and no numeral is split.
          if (used + len + 1 > size) return;
          std::memcpy(text + used, digits, len + 1);
          used += len;
          value -= n.value;
        }
      }
      return;
    }
  } else if (style == 'A' || style == 'a') {
    // A to Z, then AA to ZZ and so on: the letter repeated one more time for each round of the alphabet.
    long long repeats = (value - 1) / 26 + 1;
    // For 28, repeats is 27 / 26 + 1 = 2 and the letter is 27 % 26 = 1, a B, so the label is "BB".
    char letter = static_cast<char>((style == 'A' ? 'A' : 'a') + (value - 1) % 26);
    size_t used = 0;
    for (long long i = 0; i < repeats && used + 1 < size; i++) text[used++] = letter;
    text[used] = '\0';
    return;
  }
  // Reached by the decimal style and by Roman numbers above 4999.
  std::snprintf(text, size, "%lld", value);
}

void labelFor(QPDF &q, int page, char *buffer, size_t size) {
  QPDFPageLabelDocumentHelper helper(q);
  if (!helper.hasPageLabels()) {
    std::snprintf(buffer, size, "%d", page + 1);
    return;
  }
  // qpdf returns the label for this very page, with /St already advanced from the start of its
  // range, so no page offset is added below.
  QPDFObjectHandle label = helper.getLabelForPage(page);
  std::string prefix;
  if (label.isDictionary()) {
    QPDFObjectHandle p = label.getKey("/P");
    if (p.isString()) prefix = p.getUTF8Value();
  }
  size_t used = ql_strlcpy(buffer, prefix.c_str(), size);
  // The prefix has filled the buffer, so there is no room for a number. Leaving here also keeps
  // size - used from wrapping below.
  if (used + 1 >= size) return;
  char style = 0;
  long long start = 1;
  if (label.isDictionary()) {
    QPDFObjectHandle s = label.getKey("/S");
    // qpdf names include the slash, so a one-letter style such as "/D" has size 2 and its letter
    // is at index 1.
    if (s.isName() && s.getName().size() == 2) style = s.getName()[1];
    QPDFObjectHandle st = label.getKey("/St");
    if (st.isInteger()) start = st.getIntValue();
  }
  // Without a known style the label is the prefix alone. With prefix "A-", style D and start 8 it
  // is "A-8".
  if (style == 'D' || style == 'R' || style == 'r' || style == 'A' || style == 'a')
    formatNumber(start, style, buffer + used, size - used);
}

void pdfPageLabel(ql_context *ctx, ql_document *doc, int chapter, int page, char *buffer, size_t size) {
  // Emptied first, so the quiet return for an invalid page leaves an empty string instead of old
  // contents.
  if (size != 0) buffer[0] = '\0';
  pdf_document *pdf = asPdf(doc);
  if (pdf->qpdf == nullptr || chapter != 0 || page < 0 || page >= pdf->pageCount || size == 0) return;
  Failure failure;
  if (!guarded(&failure, [&] { labelFor(*pdf->qpdf, page, buffer, size); })) raise(ctx, failure);
}

int pdfLookupMetadata(ql_context *ctx, ql_document *doc, const char *key, char *buffer, size_t size) {
  pdf_document *pdf = asPdf(doc);
  if (pdf->qpdf == nullptr) return -1;
  // Stays -1 for an unknown key, a missing entry or a value that is not a string, which tells
  // these apart from an empty value.
  int result = -1;
  Failure failure;
  bool ok = guarded(&failure, [&] {
    std::string value;
    bool found = false;
    if (std::strcmp(key, "format") == 0) {
      value = "PDF " + pdf->qpdf->getPDFVersion();
      found = true;
    } else if (std::strncmp(key, "info:", 5) == 0) {
      QPDFObjectHandle info = pdf->qpdf->getTrailer().getKey("/Info");
      if (info.isDictionary()) {
        // The five characters of "info:" are skipped, so "info:Title" looks up "/Title".
        QPDFObjectHandle entry = info.getKey(std::string("/") + (key + 5));
        if (entry.isString()) {
          value = entry.getUTF8Value();
          found = true;
        }
      }
    }
    if (found) result = static_cast<int>(ql_strlcpy(buffer, value.c_str(), size));
  });
  if (!ok) raise(ctx, failure);
  return result;
}

ql_link_dest pdfResolveLinkDest(ql_context *, ql_document *doc, const char *uri) {
  int page = pageFromUri(uri);
  if (page >= asPdf(doc)->pageCount) page = -1;
  // A text that leads to no page gives -1 for both chapter and page. The coordinates are NAN
  // because only a page is worked out here.
  return {{page >= 0 ? 0 : -1, page}, NAN, NAN, NAN};
}

char *pdfFormatLinkUri(ql_context *ctx, ql_document *, ql_link_dest dest) {
  return pageUri(ctx, dest.location.page);
}

int pdfRecognize(ql_context *ctx, const ql_document_handler *, ql_stream *stream, void *, void **state,
                 ql_recognize_state_free_fn **freeState) {
  if (state != nullptr) *state = nullptr;
  if (freeState != nullptr) *freeState = nullptr;
  unsigned char start[kSniffBytes];
  size_t n = readStart(ctx, stream, start, sizeof start);
  // The marker may follow other bytes, so each offset is tried. Writing the test as i + 5 <= n
  // avoids the wrap that n - 5 would have on a start shorter than five bytes.
  for (size_t i = 0; i + 5 <= n; i++)
    if (std::memcmp(start + i, "%PDF-", 5) == 0) return 100;
  return 0;
}

ql_document *pdfOpen(ql_context *ctx, const ql_document_handler *, ql_stream *stream, void *, void *, void *) {
  return openPdf(ctx, stream);
}

const char *pdfExtensions[] = {"pdf", nullptr};
const char *pdfMimetypes[] = {"application/pdf", nullptr};

}  // namespace

ql_document_handler quarlen::pdfHandler = {nullptr, pdfOpen, pdfExtensions, pdfMimetypes, pdfRecognize, 0, 0, nullptr};

const unsigned char *quarlen::pdfBytes(pdf_document *pdf, size_t *size) {
  *size = pdf->size;
  // The pointer stays owned by the document and is valid until that is dropped; it is there even
  // while a password is needed.
  return pdf->bytes;
}

ql_document *quarlen::openPdf(ql_context *ctx, ql_stream *stream) {
  size_t size = 0;
  unsigned char *bytes = readAll(ctx, stream, kMaxDocumentBytes, &size);
  // Volatile because it is set inside the try, where a later jump could otherwise leave its value
  // indeterminate.
  pdf_document *volatile pdf = nullptr;
  ql_try(ctx) { pdf = static_cast<pdf_document *>(ql_new_document_of_size(ctx, sizeof(pdf_document))); }
  ql_catch(ctx) {
    // Until the record takes them over below, this function is the only owner of the bytes.
    ql_free(ctx, bytes);
    ql_rethrow(ctx);
  }
  pdf->bytes = bytes;
  pdf->size = size;
  ql_document *doc = &pdf->base;
  doc->host_kind = &kPdfKind;
  // Set before qpdf gets to work, because the failure path below drops the document and relies on
  // this callback to free the bytes.
  doc->drop_document = pdfDrop;
  doc->needs_password = pdfNeedsPassword;
  doc->authenticate_password = pdfAuthenticate;
  doc->has_permission = pdfHasPermission;
  doc->load_outline = pdfLoadOutline;
  doc->resolve_link_dest = pdfResolveLinkDest;
  doc->format_link_uri = pdfFormatLinkUri;
  doc->count_pages = pdfCountPages;
  doc->load_page = pdfLoadPage;
  doc->page_label = pdfPageLabel;
  doc->lookup_metadata = pdfLookupMetadata;
  Failure failure;
  // A document with a user password opens without pages until it is authenticated.
  if (openQpdf(pdf, "", &failure) < 0) {
    ql_drop_document(ctx, doc);
    ql_throw(ctx, QL_ERROR_FORMAT, "cannot read PDF: %s", failure.message);
  }
  return doc;
}
