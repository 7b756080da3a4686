// Annotations, links and attached files: the Annots, Annot, Filespec and EmbeddedFile kinds, the links and
// anchors of Text objects and the attachment objects of image resources.
#include "pdfexport/annot.h"

#include <cinttypes>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_map>
#include <vector>

#include "display/displaycont.h"
#include "display/staticobject.h"
#include "edr/docprops.h"
#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "fs/file.h"
#include "image/image.h"
#include "package/opc.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pdf_internal.h"
#include "pdfexport/structure.h"
#include "pdfexport/traverse.h"
#include "properties/properties.h"
#include "text/uconv.h"
#include "url/url.h"
#include "wasp/path.h"

using namespace pdfexport;

namespace {

// The group string that holds a group's name.
constexpr int kGroupName = 1;

constexpr const char *kSubtypeNames[pdf_annot::kSubtypeCount] = {
    "Text",      "Link",     "FreeText",  "Line",        "Square", "Circle", "Highlight",
    "Underline", "Squiggly", "StrikeOut", "Stamp",       "Ink",    "Popup",  "FileAttachment",
    "Sound",     "Movie",    "Widget",    "PrinterMark", "TrapNet"};

long check(PdfExportContext *ctx, const PdfExportEntry *entry, uint32_t kind) {
  if (ctx == nullptr || entry == nullptr) return pdf_export::kNullArgument;
  return entry->kind == kind ? 0 : pdf_export::kWrongKind;
}

size_t length16(const char16_t *s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

char16_t *copy16(const char16_t *s, size_t n) {
  if (n >= SIZE_MAX / sizeof(char16_t)) return nullptr;
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  if (out == nullptr) return nullptr;
  std::memcpy(out, s, n * sizeof(char16_t));
  out[n] = 0;
  return out;
}

// An 8-bit string inside a literal string: "(", ")" and "\" get a backslash.
long writeEscaped(PdfExportContext *ctx, const char *text) {
  char buffer[pdf_export::kLineBuffer];
  size_t n = 0;
  for (const char *p = text; *p != 0; ++p) {
    if (n + 2 > sizeof buffer) {
      if (long err = PdfExportContext_writeBuffer(ctx, buffer, n)) return err;
      n = 0;
    }
    if (*p == '(' || *p == ')' || *p == '\\') buffer[n++] = '\\';
    buffer[n++] = *p;
  }
  return n > 0 ? PdfExportContext_writeBuffer(ctx, buffer, n) : 0;
}

void pointsText(char (&out)[kNumberText], int32_t inches) { formatNumber(out, inches * 72.0 / 65536.0); }

// ---------------------------------------------------------------------------------------------------------
// Annots

long annotsPopulate(PdfExportContext *, PdfExportEntry *entry) {
  entry->data.annots = {};
  return 0;
}

void annotsClear(PdfExportEntry *entry) { freeNumbers(entry->data.annots.annots); }

long annotsWrite(PdfExportContext *ctx, PdfExportEntry *entry) {
  const PdfExportNumberList &list = entry->data.annots.annots;
  long err = PdfExportContext_writeString(ctx, "[");
  for (uint32_t i = 0; err == 0 && i < list.count; ++i) err = writef(ctx, "%" PRIu32 " 0 R\n", list.items[i]);
  if (err == 0) err = PdfExportContext_writeString(ctx, "]\n");
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Annot

long annotPopulate(PdfExportContext *, PdfExportEntry *entry) {
  entry->data.annot = {};
  return 0;
}

void annotClear(PdfExportEntry *entry) {
  Pal_Mem_free(entry->data.annot.contents);
  Pal_Mem_free(entry->data.annot.hyperlink);
  entry->data.annot = {};
}

// An internal link's destination: the first anchor of the name, once its page is known.
long writeDestination(PdfExportContext *ctx, const char *name) {
  const PdfExportAnchor *anchor = PdfExportContext_findAnchor(ctx, name);
  // An anchor whose page was never written has no page object to point at.
  if (anchor == nullptr || anchor->resolved == 0) return 0;
  char x[kNumberText], y[kNumberText];
  pointsText(x, anchor->x);
  pointsText(y, anchor->y);
  return writef(ctx, "/Dest[ %" PRIu32 " 0 R/XYZ %s %s 0]\n", anchor->page, x, y);
}

long annotWrite(PdfExportContext *ctx, PdfExportEntry *entry) {
  const PdfExportAnnotData &a = entry->data.annot;
  const char *name = PdfExportAnnot_subtypeName(a.subtype);
  if (name == nullptr) return pdf_export::kWrongKind;
  long err = writef(ctx, "<<\n/Type /Annot\n/Subtype /%s\n", name);
  if (err == 0 && a.contents != nullptr) {
    err = PdfExportContext_writeString(ctx, "/Contents (");
    if (err == 0) err = PdfExportContext_writeUnicodeString(ctx, a.contents);
    if (err == 0) err = PdfExportContext_writeString(ctx, ")\n");
  }
  if (err == 0)
    err = writef(ctx, "/F %" PRIu32 "\n", a.hyperlink != nullptr ? pdf_annot::kFlagsLink : pdf_annot::kFlagsOther);
  if (err == 0 && a.parent != 0) err = writef(ctx, "/Parent %" PRIu32 " 0 R\n", a.parent);
  if (err == 0 && a.filespec != 0) err = writef(ctx, "/FS %" PRIu32 " 0 R\n", a.filespec);
  if (err == 0 && a.hyperlink != nullptr) {
    if (a.hyperlink[0] == '#') {
      // Without a border also when the anchor was not laid out: viewers draw a link's default border.
      err = PdfExportContext_writeString(ctx, "/Border [0 0 0]\n");
      if (err == 0) err = writeDestination(ctx, a.hyperlink + 1);
    } else {
      err = PdfExportContext_writeString(ctx, "/Border [0 0 0]\n/A << /S /URI /URI (");
      if (err == 0) err = writeEscaped(ctx, a.hyperlink);
      if (err == 0) err = PdfExportContext_writeString(ctx, ") >>\n");
    }
  }
  if (err == 0) {
    char v[4][kNumberText];
    pointsText(v[0], a.x0);
    pointsText(v[1], a.y0);
    pointsText(v[2], a.x1);
    pointsText(v[3], a.y1);
    err = writef(ctx, "/Rect [%s %s %s %s]\n>>\n", v[0], v[1], v[2], v[3]);
  }
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Filespec

long filespecPopulate(PdfExportContext *, PdfExportEntry *entry) {
  entry->data.filespec = {};
  return 0;
}

void filespecClear(PdfExportEntry *entry) {
  Pal_Mem_free(entry->data.filespec.name);
  entry->data.filespec = {};
}

long filespecWrite(PdfExportContext *ctx, PdfExportEntry *entry) {
  const PdfExportFilespecData &f = entry->data.filespec;
  const char16_t *name = f.name != nullptr ? f.name : u"";
  char *latin1 = nullptr;
  long err = Uconv_fromUnicode(name, &latin1, Uconv_Latin1, ctx->wenax);
  pal::MemPtr<char> owned(latin1);
  if (err == 0 && latin1 == nullptr) err = pdf_export::kNoMemory;
  if (err == 0) err = PdfExportContext_writeString(ctx, "<<\n/Type /Filespec\n/F (");
  if (err == 0) err = writeEscaped(ctx, latin1);
  if (err == 0) err = PdfExportContext_writeString(ctx, ")\n/UF (");
  if (err == 0) err = PdfExportContext_writeUnicodeString(ctx, name);
  if (err == 0) err = writef(ctx, ")\n/EF <<\n/F %" PRIu32 " 0 R\n>>\n>>\n", f.embeddedFile);
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// EmbeddedFile

long embeddedPopulate(PdfExportContext *, PdfExportEntry *entry) {
  entry->data.embeddedFile = {};
  return 0;
}

void embeddedClear(PdfExportEntry *entry) {
  Url_destroy(entry->data.embeddedFile.url);
  entry->data.embeddedFile = {};
}

struct FileCloser {
  File *file = nullptr;
  ~FileCloser() {
    if (file != nullptr) File_close(file);
  }
};

long embeddedWrite(PdfExportContext *ctx, PdfExportEntry *entry) {
  const Url *url = entry->data.embeddedFile.url;
  if (url == nullptr) return pdf_export::kMissing;
  long err = PdfExportContext_writeString(ctx, "<<\n/Type /EmbeddedFile\n/Length ");
  uint64_t placeholder = 0;
  if (err == 0) err = PdfExportContext_getPos(ctx, &placeholder);
  if (err == 0) err = PdfExportContext_writeString(ctx, "0000000000000000\n>>\nstream\n");
  if (err != 0) return err;
  FileCloser in;
  err = File_open(url, File_Flag_Read, &in.file, nullptr, ctx->wenax);
  if (err != 0) {
    in.file = nullptr;
    return err;
  }
  uint64_t total = 0;
  for (;;) {
    const uint8_t *window = nullptr;
    size_t got = 0;
    err = File_read(in.file, pdf_annot::kCopyPiece, &window, &got);
    if (err != 0) return err;
    if (got > 0) err = PdfExportContext_writeBuffer(ctx, window, got);
    long done = File_readDone(in.file, got);
    if (err == 0) err = done;
    if (err != 0) return err;
    total += got;
    if (got < pdf_annot::kCopyPiece) break;
  }
  // Sixteen digits hold the length of any file the cross-reference offsets can describe.
  if (total > pdf_export::kLargestField) return pdf_export::kWrongKind;
  uint64_t end = 0;
  err = PdfExportContext_getPos(ctx, &end);
  if (err == 0) err = PdfExportContext_setPos(ctx, placeholder);
  if (err == 0) err = writef(ctx, "%016" PRIu64 "\n", total);
  if (err == 0) err = PdfExportContext_setPos(ctx, end);
  if (err == 0) err = PdfExportContext_writeString(ctx, "\nendstream\n");
  return err;
}

constexpr PdfExportEntryKind kAnnotsKind = {"Annots", annotsPopulate, annotsClear, annotsWrite,
                                            nullptr,  nullptr,        nullptr};
constexpr PdfExportEntryKind kAnnotKind = {"Annot", annotPopulate, annotClear, annotWrite, nullptr, nullptr, nullptr};
constexpr PdfExportEntryKind kFilespecKind = {"Filespec", filespecPopulate, filespecClear, filespecWrite,
                                              nullptr,    nullptr,          nullptr};
constexpr PdfExportEntryKind kEmbeddedFileKind = {"EmbeddedFile", embeddedPopulate, embeddedClear, embeddedWrite,
                                                  nullptr,        nullptr,          nullptr};

// ---------------------------------------------------------------------------------------------------------
// Links and anchors

int32_t add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}


// The page's Annots entry, made on first use.
long pageAnnots(PdfExportTraversalState *s) {
  if (s->annots != nullptr) return 0;
  return PdfExportContext_createEntry(s->context, PdfExportKind_Annots, &s->annots);
}

// Adds a filled Annot and appends it to the page's Annots; the Annot is the table's or freed.
long addAnnot(PdfExportTraversalState *s, PdfExportEntry *annot) {
  PdfExportContext *ctx = s->context;
  uint32_t number = 0;
  long err = pageAnnots(s);
  if (err == 0) err = PdfExportContext_addEntry(ctx, annot, &number);
  if (err != 0) {
    PdfExportContext_destroyEntry(ctx, annot);
    return err;
  }
  return PdfExportAnnots_addAnnot(ctx, s->annots, number);
}

// Holds the document's tree lock for reading: the display objects name model objects without handles, so
// the model is read through its caller-locked layer.
struct TreeReadLock {
  Edr *doc;
  long err;
  explicit TreeReadLock(Edr *d) : doc(d), err(Edr_readLockDocument(d)) {}
  ~TreeReadLock() {
    if (err == 0) Edr_readUnlockDocument(doc);
  }
  TreeReadLock(const TreeReadLock &) = delete;
  TreeReadLock &operator=(const TreeReadLock &) = delete;
};

bool isGroup(const Edr_Object *o) { return o != nullptr && Edr_getObjectType(o) == Edr_ObjectType_Group; }

// The group's hyperlink, none when it has none; the lock is held.
const Url *hyperlinkOf(Edr *doc, Edr_Object *group) {
  if (!isGroup(group)) return nullptr;
  const Url *url = nullptr;
  int32_t flags = 0;
  Edr_Internal_Obj_getHyperlink(doc, group, &url, &flags);
  return url;
}

// The group name as UTF-8 (the caller's), none for a group without one; the lock is held. Internal links
// are compared in the UTF-8 of their URL, so a name with characters beyond ASCII must be in it too.
long groupName(Edr *doc, Edr_Object *group, char **name) {
  *name = nullptr;
  uint32_t atom = 0;
  if (Edr_Internal_Obj_getGroupString(doc, group, kGroupName, &atom) != 0 || atom == 0) return 0;
  char16_t *wide = nullptr;
  long err = Edr_Internal_Dict_getString(doc, atom, &wide);
  if (err != 0 || wide == nullptr) return err;
  err = Uconv_fromUnicode(wide, name, Uconv_Utf8, nullptr);
  Pal_Mem_free(wide);
  if (err != 0) {
    Pal_Mem_free(*name);
    *name = nullptr;
  }
  return err;
}

// The position among the written pages of the page being written: the pages already added before it.
uint32_t currentPagePosition(PdfExportContext *ctx) {
  const PdfExportEntry *pages = PdfExportContext_getEntry(ctx, ctx->pages);
  return pages != nullptr && pages->kind == PdfExportKind_Pages ? pages->data.pages.kids.count : 0;
}

// The sibling just before the parent; the lock is held. Texts come in document order, so the last text's
// answer serves again or the parent follows the last parent among the same siblings (with siblings that
// hold no text between them, such as breaks): a walk forward from the last parent passes each sibling once.
// A walk from the first child, which makes a paragraph of many runs or a group of many paragraphs cost the
// square of their number, is left for the other cases.
Edr_Object *previousOfParent(PdfExportTraversalState *s, Edr_Object *parent) {
  const uint16_t changes = Edr_Internal_treeChangeCounter(s->document);
  Edr_Object *previous = nullptr;
  bool known = s->anchorParent != nullptr && s->anchorTreeChanges == changes;
  if (known && s->anchorParent == parent) {
    previous = s->anchorPrevious;
  } else {
    Edr_Object *before = nullptr;
    if (known && Edr_getParentObject(s->anchorParent) == Edr_getParentObject(parent)) {
      before = s->anchorParent;
      Edr_Object *next = Edr_getNextObjectInGroup(before);
      while (next != nullptr && next != parent) {
        before = next;
        next = Edr_getNextObjectInGroup(next);
      }
      if (next == nullptr) before = nullptr;
    }
    previous = before != nullptr ? before : Edr_getPreviousObjectInGroup(parent);
  }
  s->anchorParent = parent;
  s->anchorPrevious = previous;
  s->anchorTreeChanges = changes;
  return previous;
}

// The named groups just before the parent, nearest first, and those that begin with the text, as anchors at
// the text's top-left corner.
long recordAnchors(PdfExportTraversalState *s, Edr_Layout_StaticObject *o, Edr_Object *parent) {
  Edr *doc = s->document;
  const int32_t x = add32(add32(o->box.x0, o->offsetX), s->shiftX);
  const int32_t y = add32(add32(o->offsetY, o->box.y1), s->shiftY);
  const uint32_t page = currentPagePosition(s->context);
  for (Edr_Object *sibling = previousOfParent(s, parent); isGroup(sibling);
       sibling = Edr_getPreviousObjectInGroup(sibling)) {
    char *name = nullptr;
    long err = groupName(doc, sibling, &name);
    if (err != 0) return err;
    if (name == nullptr) break;
    pal::MemPtr<char> owned(name);
    err = PdfExportContext_addAnchor(s->context, name, page, x, y);
    if (err != 0) return err;
  }
  // Named groups that hold the text from their start anchor there too: bookmarks around their text, and a
  // note whose name lies above its paragraph and run.
  if (Edr_getFirstObjectInGroup(parent) != o->object) return 0;
  for (Edr_Object *child = parent, *holder = Edr_getParentObject(parent);
       isGroup(holder) && Edr_getFirstObjectInGroup(holder) == child;
       child = holder, holder = Edr_getParentObject(holder)) {
    char *name = nullptr;
    long err = groupName(doc, holder, &name);
    if (err != 0) return err;
    if (name == nullptr) continue;
    pal::MemPtr<char> owned(name);
    if ((err = PdfExportContext_addAnchor(s->context, name, page, x, y)) != 0) return err;
  }
  return 0;
}

// The URL text of an image object's resource, with every part.
char16_t *imageUrlText(const Edr_Layout_StaticObject *o) {
  if (o->kind != LayoutObject_ImageUrl || o->u.imageUrl.image == nullptr) return nullptr;
  Url *url = Image_getUrl(o->u.imageUrl.image);
  if (url == nullptr) return nullptr;
  char16_t *text = Url_toString(url, Url_Segment_All);
  Url_destroy(url);
  return text;
}

// The first place of needle in haystack, none when it is not there; reads neither past its terminator.
const char16_t *find16(const char16_t *haystack, const char16_t *needle) {
  for (const char16_t *p = haystack; *p != 0; ++p) {
    size_t k = 0;
    while (needle[k] != 0 && p[k] == needle[k]) ++k;
    if (needle[k] == 0) return p;
  }
  return nullptr;
}

}  // namespace

const PdfExportEntryKind *PdfExportAnnots_kind(void) { return &kAnnotsKind; }
const PdfExportEntryKind *PdfExportAnnot_kind(void) { return &kAnnotKind; }
const PdfExportEntryKind *PdfExportFilespec_kind(void) { return &kFilespecKind; }
const PdfExportEntryKind *PdfExportEmbeddedFile_kind(void) { return &kEmbeddedFileKind; }

const char *PdfExportAnnot_subtypeName(uint32_t subtype) {
  return subtype >= 1 && subtype <= pdf_annot::kSubtypeCount ? kSubtypeNames[subtype - 1] : nullptr;
}

long PdfExportAnnots_addAnnot(PdfExportContext *ctx, PdfExportEntry *annots, uint32_t annot) {
  if (long err = check(ctx, annots, PdfExportKind_Annots)) return err;
  const PdfExportEntry *e = PdfExportContext_getEntry(ctx, annot);
  if (e == nullptr) return pdf_export::kMissing;
  if (e->kind != PdfExportKind_Annot) return pdf_export::kWrongKind;
  return appendNumber(annots->data.annots.annots, annot, pdf_annot::kAnnotsInitial, pdf_annot::kAnnotsStep);
}

long PdfExportAnnot_setType(PdfExportContext *ctx, PdfExportEntry *annot, uint32_t subtype) {
  if (long err = check(ctx, annot, PdfExportKind_Annot)) return err;
  if (PdfExportAnnot_subtypeName(subtype) == nullptr) return pdf_export::kWrongKind;
  annot->data.annot.subtype = subtype;
  return 0;
}

long PdfExportAnnot_setRect(PdfExportContext *ctx, PdfExportEntry *annot, Wasp_Point low, Wasp_Point high) {
  if (long err = check(ctx, annot, PdfExportKind_Annot)) return err;
  PdfExportAnnotData &a = annot->data.annot;
  a.x0 = low.x;
  a.y0 = low.y;
  a.x1 = high.x;
  a.y1 = high.y;
  return 0;
}

long PdfExportAnnot_setContents(PdfExportContext *ctx, PdfExportEntry *annot, const char16_t *text, size_t length) {
  if (long err = check(ctx, annot, PdfExportKind_Annot)) return err;
  if (text == nullptr) return pdf_export::kNullArgument;
  char16_t *copy = copy16(text, length);
  if (copy == nullptr) return pdf_export::kNoMemory;
  Pal_Mem_free(annot->data.annot.contents);
  annot->data.annot.contents = copy;
  return 0;
}

long PdfExportAnnot_setHyperlinkUrl(PdfExportContext *ctx, PdfExportEntry *annot, char *url) {
  if (long err = check(ctx, annot, PdfExportKind_Annot)) {
    if (err == pdf_export::kWrongKind) Pal_Mem_free(url);
    return err;
  }
  if (url == nullptr) return pdf_export::kNullArgument;
  Pal_Mem_free(annot->data.annot.hyperlink);
  annot->data.annot.hyperlink = url;
  return 0;
}

long PdfExportAnnot_setParent(PdfExportContext *ctx, PdfExportEntry *annot, uint32_t number) {
  if (long err = check(ctx, annot, PdfExportKind_Annot)) return err;
  annot->data.annot.parent = number;
  return 0;
}

long PdfExportAnnot_setFilespec(PdfExportContext *ctx, PdfExportEntry *annot, uint32_t number) {
  if (long err = check(ctx, annot, PdfExportKind_Annot)) return err;
  if (annot->data.annot.subtype != pdf_annot::kFileAttachment) return pdf_export::kWrongKind;
  annot->data.annot.filespec = number;
  return 0;
}

long PdfExportFilespec_setFile(PdfExportContext *ctx, PdfExportEntry *filespec, const char16_t *name,
                               uint32_t embeddedFile) {
  if (long err = check(ctx, filespec, PdfExportKind_Filespec)) return err;
  if (name == nullptr) return pdf_export::kNullArgument;
  char16_t *copy = copy16(name, length16(name));
  if (copy == nullptr) return pdf_export::kNoMemory;
  Pal_Mem_free(filespec->data.filespec.name);
  filespec->data.filespec.name = copy;
  filespec->data.filespec.embeddedFile = embeddedFile;
  return 0;
}

long PdfExportEmbeddedFile_setUrl(PdfExportContext *ctx, PdfExportEntry *entry, const Url *url) {
  if (long err = check(ctx, entry, PdfExportKind_EmbeddedFile)) return err;
  if (url == nullptr) return pdf_export::kNullArgument;
  Url *copy = Url_copy(url);
  if (copy == nullptr) return pdf_export::kNoMemory;
  Url_destroy(entry->data.embeddedFile.url);
  entry->data.embeddedFile.url = copy;
  return 0;
}

namespace {

// A Link annotation over the rectangle, in the page space of the walk, for the URL.
long linkOver(PdfExportTraversalState *s, Wasp_Point low, Wasp_Point high, const Url *url) {
  PdfExportContext *ctx = s->context;
  PdfExportEntry *annot = nullptr;
  long err = PdfExportContext_createEntry(ctx, PdfExportKind_Annot, &annot);
  if (err != 0) return err;
  err = PdfExportAnnot_setType(ctx, annot, pdf_annot::kLink);
  if (err == 0) err = PdfExportAnnot_setRect(ctx, annot, low, high);
  if (err == 0) {
    char *text = Url_toUtf8String(url, Url_Segment_All);
    err = text == nullptr ? pdf_export::kNoMemory : PdfExportAnnot_setHyperlinkUrl(ctx, annot, text);
  }
  if (err != 0) {
    PdfExportContext_destroyEntry(ctx, annot);
    return err;
  }
  return addAnnot(s, annot);
}

// A path whose own group carries a hyperlink (an area of an image map) is a link over the box of the path
// as it is drawn; the lock is held.
long pathLink(PdfExportTraversalState *s, Edr_Layout_StaticObject *o, Edr_Object *parent) {
  const Url *url = hyperlinkOf(s->document, parent);
  if (url == nullptr || o->u.path.path == nullptr) return 0;
  Wasp_Path *placed = PdfExport_createTransformedPathFromPath(s, o->u.path.path, o->transform,
                                                              Wasp_Point{o->offsetX, o->offsetY});
  if (placed == nullptr) return pdf_export::kNoMemory;
  BoundingBox box{};
  long err = Wasp_Path_getRawBoundingBox(nullptr, placed, &box);
  Wasp_Path_destroy(placed);
  if (err != 0 || box.x0 >= box.x1 || box.y0 >= box.y1) return err;
  return linkOver(s, Wasp_Point{box.x0, box.y0}, Wasp_Point{box.x1, box.y1}, url);
}

}  // namespace

long PdfExport_processHyperlink(PdfExportTraversalState *s, Edr_Layout_StaticObject *o, const Url *url) {
  if (s == nullptr || s->context == nullptr || o == nullptr || url == nullptr) return pdf_export::kNullArgument;
  const int32_t h = s->shiftY, w = s->shiftX;
  Wasp_Point low = {add32(add32(o->box.x0, o->offsetX), w), add32(add32(o->box.y0, o->offsetY), h)};
  Wasp_Point high = {add32(add32(o->box.x1, o->offsetX), w), add32(add32(o->box.y1, o->offsetY), h)};
  return linkOver(s, low, high, url);
}

struct PdfExport_LinkMemo {
  using Holders = std::unordered_map<Edr_Object *, Edr_Object *, std::hash<Edr_Object *>, std::equal_to<Edr_Object *>,
                                     pal::Allocator<std::pair<Edr_Object *const, Edr_Object *>>>;
  Holders holders;  // a group and the nearest group at or above it with a hyperlink, or none
  std::vector<Edr_Object *, pal::Allocator<Edr_Object *>> climbed;
  uint16_t treeChanges = 0;
};

void PdfExport_releaseLinkMemo(PdfExportTraversalState *state) {
  if (state == nullptr || state->linkMemo == nullptr) return;
  state->linkMemo->~PdfExport_LinkMemo();
  Pal_Mem_free(state->linkMemo);
  state->linkMemo = nullptr;
}

namespace {

// The nearest group at or above the parent that carries a hyperlink, none when no group does; the lock is
// held. What a climb learns serves every later text below the groups it passed, while the tree is unchanged.
// Without memory for the memo each text climbs on its own.
Edr_Object *linkHolder(PdfExportTraversalState *s, Edr_Object *parent) {
  Edr *doc = s->document;
  if (s->linkMemo == nullptr) {
    void *room = Pal_Mem_malloc(sizeof(PdfExport_LinkMemo));
    if (room != nullptr) s->linkMemo = new (room) PdfExport_LinkMemo();
  }
  PdfExport_LinkMemo *memo = s->linkMemo;
  const uint16_t changes = Edr_Internal_treeChangeCounter(doc);
  if (memo != nullptr && memo->treeChanges != changes) {
    memo->holders.clear();
    memo->treeChanges = changes;
  }
  Edr_Object *holder = nullptr;
  bool remember = memo != nullptr;
  if (remember) memo->climbed.clear();
  for (Edr_Object *g = parent; isGroup(g); g = Edr_getParentObject(g)) {
    if (remember) {
      auto known = memo->holders.find(g);
      if (known != memo->holders.end()) {
        holder = known->second;
        break;
      }
    }
    if (hyperlinkOf(doc, g) != nullptr) {
      holder = g;
      break;
    }
    if (remember) {
      try {
        memo->climbed.push_back(g);
      } catch (const std::bad_alloc &) {
        remember = false;
      }
    }
  }
  if (remember) {
    try {
      for (Edr_Object *g : memo->climbed) memo->holders.emplace(g, holder);
    } catch (const std::bad_alloc &) {
      memo->holders.clear();
    }
  }
  return holder;
}

}  // namespace

long PdfExport_processLinks(PdfExportTraversalState *s, Edr_Layout_StaticObject *o) {
  if (s == nullptr || o == nullptr) return pdf_export::kNullArgument;
  Edr *doc = s->document;
  if (doc == nullptr || o->object == nullptr) return 0;
  TreeReadLock lock(doc);
  if (lock.err != 0) return lock.err;
  Edr_Object *parent = Edr_getParentObject(o->object);
  if (parent == nullptr) return 0;
  if (o->kind == LayoutObject_Path) return pathLink(s, o, parent);
  Edr_Object *grandparent = Edr_getParentObject(parent);
  // The nearest linked group holding the text: an HTML link's text often sits inside several inline groups
  // (font, span, b), each a group of its own, so the link may lie further up than the grandparent.
  Edr_Object *holder = linkHolder(s, parent);
  const Url *url = holder != nullptr ? hyperlinkOf(doc, holder) : nullptr;
  if (url != nullptr) {
    if (long err = PdfExport_processHyperlink(s, o, url)) return err;
  }
  return grandparent != nullptr ? recordAnchors(s, o, parent) : 0;
}

bool PdfExport_isAttachmentObject(const Edr_Layout_StaticObject *o) {
  if (o == nullptr || o->kind != LayoutObject_ImageUrl || o->u.imageUrl.image == nullptr) return false;
  Url *url = Image_getUrl(o->u.imageUrl.image);
  if (url == nullptr) return false;
  char16_t *path = nullptr;
  Url_extractSegment(url, Url_Segment_Path, &path);
  Url_destroy(url);
  bool marked = path != nullptr && find16(path, pdf_annot::kAttachmentMarker) != nullptr;
  Pal_Mem_free(path);
  return marked;
}

long PdfExport_getRealUrlFromAttachmentObject(const Edr_Layout_StaticObject *o, Url **url, char16_t **name) {
  if (url == nullptr || name == nullptr) return pdf_export::kNullArgument;
  *url = nullptr;
  *name = nullptr;
  if (o == nullptr) return pdf_export::kNullArgument;
  pal::MemPtr<char16_t> text(imageUrlText(o));
  if (!text) return pdf_export::kNoMemory;
  const char16_t *marker = find16(text.get(), pdf_annot::kAttachmentMarker);
  if (marker == nullptr) return pdf_export::kNoMemory;
  // The text before the marker joined to the text after it.
  const size_t markerLength = length16(pdf_annot::kAttachmentMarker);
  char16_t *at = text.get() + (marker - text.get());
  std::memmove(at, at + markerLength, (length16(at + markerLength) + 1) * sizeof(char16_t));
  Url *real = Url_create(text.get());
  if (real == nullptr) return pdf_export::kNoMemory;
  const char16_t *base = text.get();
  for (const char16_t *p = text.get(); *p != 0; ++p)
    if (*p == u'/' || *p == u'\\') base = p + 1;
  char16_t *fileName = copy16(base, length16(base));
  if (fileName == nullptr) {
    Url_destroy(real);
    return pdf_export::kNoMemory;
  }
  *url = real;
  *name = fileName;
  return 0;
}

long PdfExport_checkAttachmentUrl(PdfExportTraversalState *s, const Url *url) {
  if (s == nullptr || s->context == nullptr || url == nullptr) return pdf_export::kNullArgument;
  WenaxContext *wenax = s->context->wenax;
  if (wenax != nullptr &&
      Pal_Properties_getInt(wenax, wenax->properties, pdf_annot::kAllowOutsideAttachmentsKey, 0) != 0)
    return 0;
  if (s->document == nullptr) return pdf_annot::kAttachmentRefused;
  if (Edr_isUrlInsideDocument(s->document, url)) return 0;
  // A part of a package is inside when the package file itself is: the document's own, or one beside it.
  if (Url_getScheme(url) == Url_Scheme_Pack) {
    Url *container = nullptr;
    if (PackUri_getAuthorityAsUrl(url, &container) == 0 && container != nullptr) {
      bool inside = Url_getScheme(container) != Url_Scheme_Pack && Edr_isUrlInsideDocument(s->document, container);
      Url_destroy(container);
      if (inside) return 0;
    }
  }
  return pdf_annot::kAttachmentRefused;
}

long PdfExport_createFilespecObject(PdfExportTraversalState *s, const Url *url, const char16_t *name,
                                    uint32_t *filespec) {
  if (s == nullptr || s->context == nullptr || url == nullptr || name == nullptr || filespec == nullptr)
    return pdf_export::kNullArgument;
  *filespec = 0;
  PdfExportContext *ctx = s->context;
  PdfExportEntry *file = nullptr;
  long err = PdfExportContext_createEntry(ctx, PdfExportKind_EmbeddedFile, &file);
  if (err != 0) return err;
  err = PdfExportEmbeddedFile_setUrl(ctx, file, url);
  uint32_t fileNumber = 0;
  if (err == 0) err = PdfExportContext_addEntry(ctx, file, &fileNumber);
  if (err != 0) {
    PdfExportContext_destroyEntry(ctx, file);
    return err;
  }
  PdfExportEntry *spec = nullptr;
  err = PdfExportContext_createEntry(ctx, PdfExportKind_Filespec, &spec);
  if (err == 0) err = PdfExportFilespec_setFile(ctx, spec, name, fileNumber);
  if (err == 0) err = PdfExportContext_addEntry(ctx, spec, filespec);
  if (err != 0) PdfExportContext_destroyEntry(ctx, spec);
  return err;
}
