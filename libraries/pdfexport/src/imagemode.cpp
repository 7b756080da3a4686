// The image-mode walk: one PDF page per image, text as note annotations and attached files embedded.
#include "pdfexport/imagemode.h"

#include "display/displaycont.h"
#include "display/staticobject.h"
#include "image/image.h"
#include "layoutstore/pagestore.h"
#include "layoutstore/traverse.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pdfexport/annot.h"
#include "pdfexport/contents.h"
#include "pdfexport/image.h"
#include "pdfexport/structure.h"
#include "pdfexport/traverse.h"
#include "url/url.h"

namespace {

constexpr int32_t kIcon = 0x4000;  // a quarter inch: the side of an annotation's icon
// Icons start one inch apart, which leaves three quarters of an inch between neighbours.
constexpr int32_t kIconStep = 0x10000;

// Goes through unsigned values so that extreme layout coordinates wrap instead of causing
// undefined signed overflow.
int32_t add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t sub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Hands an entry to the context and clears the caller's pointer on success, so it is not destroyed
// or added again. On failure the pointer stays, and the holder still has to clean up.
long addPending(PdfExportContext *ctx, PdfExportEntry *&slot, uint32_t *number) {
  long err = PdfExportContext_addEntry(ctx, slot, number);
  if (err == 0) slot = nullptr;
  return err;
}

// Adds the open page with its annotations.
long closePage(PdfExportTraversalState *s) {
  PdfExportContext *ctx = s->context;
  long err = 0;
  // The annotation list goes first, because the page has to name it by number. A page without
  // annotations has no list.
  if (s->annots != nullptr) {
    uint32_t annots = 0;
    err = addPending(ctx, s->annots, &annots);
    if (err == 0) err = PdfExportPage_setAnnots(ctx, s->page, annots);
  }
  if (err == 0) err = addPending(ctx, s->page, nullptr);
  return err;
}

// Starts a page exactly as large as the object's box, with the image filling it from the origin.
// The object's position in the layout does not matter. The page stays open so that later text and
// attachments can add annotations.
long openImagePage(PdfExportTraversalState *s, Edr_Layout_StaticObject *o) {
  PdfExportContext *ctx = s->context;
  // The previous page is added only now, when the next image shows that its annotations are
  // complete.
  long err = s->page != nullptr ? closePage(s) : 0;
  if (err == 0) err = PdfExportContext_createEntry(ctx, PdfExportKind_Page, &s->page);
  if (err != 0) return err;
  const int32_t width = sub32(o->box.x1, o->box.x0);
  const int32_t height = sub32(o->box.y1, o->box.y0);
  err = PdfExportPage_setDimensions(ctx, s->page, width, height);
  Image_Info info = {};
  if (err == 0) err = Image_getInfo(o->u.imageUrl.image, &info, nullptr, nullptr);
  if (err != 0) return err;
  uint32_t resolution =
      PdfExport_calculateImageUseDpi(info.width, info.height, o->transform, o->u.imageUrl.resolution, &o->box);
  PdfExportEntry *xobject = nullptr;
  uint32_t number = 0;
  err = PdfExportContext_createEntry(ctx, PdfExportKind_XObject, &xobject);
  // Image mode adds no soft mask: role and mask number are both 0.
  if (err == 0)
    err = PdfExportXObject_setImage(ctx, xobject, o->u.imageUrl.image, 0, 0,
                                    resolution > INT32_MAX ? INT32_MAX : static_cast<int32_t>(resolution));
  if (err == 0) err = PdfExportContext_addEntry(ctx, xobject, &number);
  if (err != 0) {
    // The entry is still local on each of these failures, as addEntry takes it only on success.
    PdfExportContext_destroyEntry(ctx, xobject);
    return err;
  }
  err = PdfExportContext_createEntry(ctx, PdfExportKind_Contents, &s->contents);
  if (err == 0) err = PdfExportContents_addImage(ctx, s->contents, {0, 0}, {width, height}, number, nullptr);
  uint32_t contents = 0;
  // Nothing more is drawn on this page, so its contents can be added at once, which gives the
  // number the page needs.
  if (err == 0) err = addPending(ctx, s->contents, &contents);
  if (err == 0) err = PdfExportPage_setContents(ctx, s->page, contents);
  // Attachment icons start again at the left edge of each page.
  if (err == 0) s->attachmentOffset = 0;
  return err;
}

// Creates the page's list with its first annotation. The annotation must be complete beforehand,
// because addPending gives it away and clears the caller's pointer.
long addAnnot(PdfExportTraversalState *s, PdfExportEntry *&annot) {
  PdfExportContext *ctx = s->context;
  long err = s->annots == nullptr ? PdfExportContext_createEntry(ctx, PdfExportKind_Annots, &s->annots) : 0;
  uint32_t number = 0;
  if (err == 0) err = addPending(ctx, annot, &number);
  if (err == 0) err = PdfExportAnnots_addAnnot(ctx, s->annots, number);
  return err;
}

// Destroys an annotation that a failed step left behind. After addAnnot has passed it on, entry is
// null.
struct AnnotHolder {
  PdfExportContext *ctx;
  PdfExportEntry *entry = nullptr;
  explicit AnnotHolder(PdfExportContext *c) : ctx(c) {}
  ~AnnotHolder() { PdfExportContext_destroyEntry(ctx, entry); }
};

// Embeds an attached file. Before the first image page there is nowhere to put an icon, so the
// file goes into the document's name tree. Later ones become file annotations on the open page.
long processAttachment(PdfExportTraversalState *s, Edr_Layout_StaticObject *o) {
  PdfExportContext *ctx = s->context;
  Url *real = nullptr;
  char16_t *name = nullptr;
  long err = PdfExport_getRealUrlFromAttachmentObject(o, &real, &name);
  // The holders take the name and URL before the error is checked, so both are freed on every
  // return.
  pal::MemPtr<char16_t> ownedName(name);
  struct UrlHolder {
    Url *url;
    ~UrlHolder() { Url_destroy(url); }
  } ownedUrl{real};
  if (err != 0) return err;
  // A file from outside the document is left out; the rest of the export goes on.
  if (PdfExport_checkAttachmentUrl(s, real) != 0) return 0;
  if (s->page == nullptr) {
    // Both entries are created once and shared by all attachments that come before the first page.
    if (s->names == nullptr) err = PdfExportContext_createEntry(ctx, PdfExportKind_Names, &s->names);
    if (err == 0 && s->nameTree == nullptr)
      err = PdfExportContext_createEntry(ctx, PdfExportKind_NameTree, &s->nameTree);
    uint32_t filespec = 0;
    if (err == 0) err = PdfExport_createFilespecObject(s, real, name, &filespec);
    if (err == 0) err = PdfExportNameTree_addEntry(ctx, s->nameTree, name, filespec);
    return err;
  }
  AnnotHolder annot(ctx);
  err = PdfExportContext_createEntry(ctx, PdfExportKind_Annot, &annot.entry);
  const int32_t k = s->attachmentOffset;
  if (err == 0) err = PdfExportAnnot_setType(ctx, annot.entry, pdf_annot::kFileAttachment);
  // Icons sit in a row along the bottom edge. The first spans 0 to 0x4000, the second 0x10000 to
  // 0x14000.
  if (err == 0) err = PdfExportAnnot_setRect(ctx, annot.entry, {k, 0}, {add32(k, kIcon), kIcon});
  if (err != 0) return err;
  s->attachmentOffset = add32(k, kIconStep);
  uint32_t filespec = 0;
  err = PdfExport_createFilespecObject(s, real, name, &filespec);
  if (err == 0) err = PdfExportAnnot_setFilespec(ctx, annot.entry, filespec);
  if (err == 0) {
    // setContents wants a length, and the name ends with a zero, so its units are counted first.
    size_t n = 0;
    while (name[n] != 0) ++n;
    err = PdfExportAnnot_setContents(ctx, annot.entry, name, n);
  }
  if (err == 0) err = addAnnot(s, annot.entry);
  return err;
}

// Turns a text object into a note annotation on the open page. Text before the first image has no
// page to go on and is skipped.
long processText(PdfExportTraversalState *s, Edr_Layout_StaticObject *o) {
  if (s->page == nullptr) return 0;
  const Edr_Layout_TextPart &part = o->u.text;
  PdfExportContext *ctx = s->context;
  AnnotHolder annot(ctx);
  long err = PdfExportContext_createEntry(ctx, PdfExportKind_Annot, &annot.entry);
  const int32_t x0 = add32(o->box.x0, o->offsetX);
  // The text's y is counted from the page's y1, so that is added to reach page coordinates.
  const int32_t y1 = add32(add32(o->box.y1, o->offsetY), s->page->data.page.y1);
  if (err == 0) err = PdfExportAnnot_setType(ctx, annot.entry, pdf_annot::kText);
  // The icon hangs down from the text's upper left corner: with y1 at 0xB0000 it spans 0xAC000 to
  // 0xB0000.
  if (err == 0) err = PdfExportAnnot_setRect(ctx, annot.entry, {x0, sub32(y1, kIcon)}, {add32(x0, kIcon), y1});
  // A text object without characters still gets its note, just without contents.
  if (err == 0 && part.characters != nullptr)
    err = PdfExportAnnot_setContents(ctx, annot.entry, part.characters, part.count);
  if (err == 0) err = addAnnot(s, annot.entry);
  return err;
}

// Sorts the objects of a page: an image opens a new page unless it stands for an attachment, text
// becomes a note, and other kinds are passed over. Order matters, since notes and attachments go
// to the page of the image before them.
long traverseStaticObjs(Edr_Layout_StaticObject *o, void *user, Edr_Layout_Page *, DisplayCont *, int32_t, int32_t,
                        uint32_t *) {
  auto *s = static_cast<PdfExportTraversalState *>(user);
  // Gives other threads a turn after a set number of objects. The count lives in the state, so it
  // runs on across containers and pages.
  if (++s->visited >= pdf_walk::kYieldEvery) {
    Pal_Thread_yield();
    s->visited = 0;
  }
  if (o->kind == LayoutObject_ImageUrl) {
    if (o->u.imageUrl.image == nullptr) return 0;
    return PdfExport_isAttachmentObject(o) ? processAttachment(s, o) : openImagePage(s, o);
  }
  if (o->kind == LayoutObject_Text) return processText(s, o);
  return 0;
}

// Passes the state and flags on unchanged, so a stop or an error inside a container reaches the
// page walk.
long traverseContainer(DisplayCont *container, void *user, Edr_Layout_Page *page, uint32_t *flags) {
  return Edr_Visual_traverseStaticObjsInContainer(page, container, traverseStaticObjs, user, flags);
}

}  // namespace

// Entry point for one layout page. The state carries over between calls, so an image page opened
// here can stay open and collect notes from the next layout page.
long PdfExportMain_imageTraversePage(Edr_Layout_Page *page, void *user, uint32_t *flags) {
  auto *s = static_cast<PdfExportTraversalState *>(user);
  if (s == nullptr || s->context == nullptr || page == nullptr || flags == nullptr) return pdf_export::kNullArgument;
  ++s->pagesVisited;
  PdfExport_showWholePage(s, Edr_Layout_getPageBase(page));
  long err = Edr_Visual_traverseContainersInSinglePage(page, traverseContainer, s, flags);
  // A page's walk must not end the walk over the pages.
  *flags &= ~edr_walk::kStop;
  return err;
}
