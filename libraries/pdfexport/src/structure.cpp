// The structure kinds: Catalog, Outlines, Page, Pages with the resolution of anchors, the shared Resources,
// Names and the name tree, with their setters and hooks.
#include <cinttypes>

#include "pal/mem.h"
#include "pdf_internal.h"
#include "pdfexport/font.h"
#include "pdfexport/structure.h"

namespace pdfexport {

namespace {
// Each Initial and Step pair is handed to appendNumber or reserveOne as the growth policy of one
// list: catalog references, page kids, resource categories, the members of a category, name tree
// items and anchors.
constexpr uint32_t kCatalogInitial = 2, kCatalogStep = 2;
constexpr uint32_t kKidsInitial = 1, kKidsStep = 4;
constexpr uint32_t kCategoriesInitial = 4, kCategoriesStep = 16;
constexpr uint32_t kMembersInitial = 4, kMembersStep = 16;
constexpr uint32_t kTreeInitial = 1, kTreeStep = 4;
constexpr uint32_t kAnchorsInitial = 8, kAnchorsStep = 8;
// 8.5 by 11 inches.
constexpr int32_t kDefaultWidth = 0x88000;
// Page sizes are inches in 16.16 fixed point: 0x88000 / 65536 = 8.5 and 0xB0000 / 65536 = 11.
constexpr int32_t kDefaultHeight = 0xB0000;
}  // namespace

long catalogPopulate(PdfExportContext *, PdfExportEntry *entry) {
  entry->data.catalog = {};
  return 0;
}

void catalogClear(PdfExportEntry *entry) { freeNumbers(entry->data.catalog.registered); }

// References come out in the order they were registered, each under a key chosen from the kind of
// the entry it names. An error can leave a partly written dictionary in the output, since the text
// before it has already been sent.
long catalogWrite(PdfExportContext *ctx, PdfExportEntry *entry) {
  long err = PdfExportContext_writeString(ctx, "<<\n/Type /Catalog\n");
  const PdfExportNumberList &list = entry->data.catalog.registered;
  for (uint32_t i = 0; err == 0 && i < list.count; ++i) {
    const PdfExportEntry *e = PdfExportContext_getEntry(ctx, list.items[i]);
    if (e == nullptr) return pdf_export::kMissing;
    const char *key = e->kind == PdfExportKind_Outlines ? "Outlines"
                      : e->kind == PdfExportKind_Pages  ? "Pages"
                      : e->kind == PdfExportKind_Names  ? "Names"
                                                        : nullptr;
    // Only the three kinds above have a catalog key, and catalogAdd does not check the kind, so
    // registering any other number shows up here, at write time.
    if (key == nullptr) return pdf_export::kWrongKind;
    err = writef(ctx, "/%s %" PRIu32 " 0 R\n", key, list.items[i]);
  }
  if (err == 0) err = PdfExportContext_writeString(ctx, ">>\n");
  return err;
}

// Works on whichever entry ctx->root names, so the catalog has to exist and be set as the root
// first. An absent root and a root of another kind both give kMissing.
long catalogAdd(PdfExportContext *ctx, uint32_t number) {
  PdfExportEntry *catalog = PdfExportContext_getEntry(ctx, ctx->root);
  if (catalog == nullptr || catalog->kind != PdfExportKind_Catalog) return pdf_export::kMissing;
  return appendNumber(catalog->data.catalog.registered, number, kCatalogInitial, kCatalogStep);
}

long outlinesWrite(PdfExportContext *ctx, PdfExportEntry *) {
  return PdfExportContext_writeString(ctx, "<<\n/Type /Outlines\n/Count 0\n>>\n");
}

long pagePopulate(PdfExportContext *, PdfExportEntry *entry) {
  entry->data.page = {};
  entry->data.page.x1 = kDefaultWidth;
  entry->data.page.y1 = kDefaultHeight;
  return 0;
}

// Object number 0 means "not set": resources, contents and annotations are left out of the
// dictionary when 0, while the parent is written whatever its value.
long pageWrite(PdfExportContext *ctx, PdfExportEntry *entry) {
  const PdfExportPageData &p = entry->data.page;
  BoundingBox box = {p.x0, p.y0, p.x1, p.y1};
  float dots[4];
  PdfExportContext_InchesBBoxToPdfDotsBBox(&box, dots);
  char v[4][kNumberText];
  for (int i = 0; i < 4; ++i) formatNumber(v[i], dots[i]);
  long err = writef(ctx, "<<\n/Type /Page\n/Parent %" PRIu32 " 0 R\n/MediaBox [%s %s %s %s]\n", p.parent, v[0], v[1],
                    v[2], v[3]);
  if (err == 0 && p.resources != 0) err = writef(ctx, "/Resources %" PRIu32 " 0 R\n", p.resources);
  if (err == 0 && p.contents != 0) err = writef(ctx, "/Contents %" PRIu32 " 0 R\n", p.contents);
  if (err == 0 && p.annots != 0) err = writef(ctx, "/Annots %" PRIu32 " 0 R\n", p.annots);
  if (err == 0) err = PdfExportContext_writeString(ctx, ">>\n");
  return err;
}

long pagesPopulate(PdfExportContext *, PdfExportEntry *entry) {
  entry->data.pages = {};
  return 0;
}

void pagesClear(PdfExportEntry *entry) { freeNumbers(entry->data.pages.kids); }

namespace {

// Before kid k is written, while some anchor is still unresolved: every anchor of position k gets the kid's
// object number; the scan stops for good once a visit finds every anchor resolved.
void resolveAnchors(PdfExportAnchorList *anchors, uint32_t position, uint32_t objectNumber, bool &allResolved) {
  // The flag belongs to the caller and lives for one pass over the kids, so once it is true the
  // remaining pages cost no scan.
  if (anchors == nullptr || allResolved) return;
  allResolved = true;
  for (uint32_t i = 0; i < anchors->count; ++i) {
    PdfExportAnchor &a = anchors->items[i];
    if (a.resolved) continue;
    // The page field changes meaning here, from a zero-based position to an object number. The
    // resolved mark keeps the two apart: an anchor on position 0 whose page is object 5 would
    // otherwise match again at position 5 and be overwritten.
    if (a.page == position) {
      a.page = objectNumber;
      a.resolved = 1;
    }
    // Also reached for an anchor resolved in this very visit, so the flag turns true one kid
    // later. With one anchor on position 0 and three kids, visit 0 resolves it, visit 1 finds
    // nothing open and sets the flag, and visit 2 returns at once.
    allResolved = false;
  }
}

}  // namespace

// Writing the page tree is also what resolves the anchors, so code that needs an anchor's object
// number has to run after this. An anchor whose position is not below the number of kids stays
// unresolved. With no kids the Kids array is omitted and Count is still written.
long pagesWrite(PdfExportContext *ctx, PdfExportEntry *entry) {
  const PdfExportPagesData &p = entry->data.pages;
  long err = PdfExportContext_writeString(ctx, "<<\n/Type /Pages\n");
  if (err == 0 && p.kids.count > 0) {
    err = PdfExportContext_writeString(ctx, "/Kids [");
    bool allResolved = false;
    for (uint32_t k = 0; err == 0 && k < p.kids.count; ++k) {
      resolveAnchors(ctx->anchors, k, p.kids.items[k], allResolved);
      err = writef(ctx, "%" PRIu32 " 0 R\n", p.kids.items[k]);
    }
    if (err == 0) err = PdfExportContext_writeString(ctx, "]\n");
  }
  if (err == 0) err = writef(ctx, "/Count %" PRIu32 "\n>>\n", p.count);
  return err;
}

// The order of calls fixes the page order, and with it the positions that anchors refer to. The
// count rises only after the append succeeded, which keeps Count equal to the length of Kids. The
// page's own parent field is not set here.
long pagesAdd(PdfExportContext *ctx, uint32_t number) {
  PdfExportEntry *pages = PdfExportContext_getEntry(ctx, ctx->pages);
  if (pages == nullptr || pages->kind != PdfExportKind_Pages) return pdf_export::kMissing;
  long err = appendNumber(pages->data.pages.kids, number, kKidsInitial, kKidsStep);
  if (err == 0) ++pages->data.pages.count;
  return err;
}

long resourcesPopulate(PdfExportContext *, PdfExportEntry *entry) {
  entry->data.resources = {};
  return 0;
}

// Each category owns its member list, so those lists go before the array that holds them.
void resourcesClear(PdfExportEntry *entry) {
  PdfExportResourcesData &r = entry->data.resources;
  for (uint32_t i = 0; i < r.count; ++i) freeNumbers(r.categories[i].members);
  Pal_Mem_free(r.categories);
  r = {};
}

long resourcesWrite(PdfExportContext *ctx, PdfExportEntry *entry) {
  const PdfExportResourcesData &r = entry->data.resources;
  long err = PdfExportContext_writeString(ctx, "<<\n");
  for (uint32_t i = 0; err == 0 && i < r.count; ++i) {
    const PdfExportResourceCategory &c = r.categories[i];
    err = writef(ctx, "/%s\n<<\n", PdfExportContext_getNamedType(ctx->kinds, c.kind));
    for (uint32_t j = 0; err == 0 && j < c.members.count; ++j) {
      // The shorthand name is handed over to this loop, and MemPtr frees it after each member. The
      // format puts no slash before it, unlike the category key above, so the name has to bring
      // its own.
      pal::MemPtr<char> name(PdfExportContext_getShorthandName(ctx, c.members.items[j]));
      if (!name) return pdf_export::kMissing;
      err = writef(ctx, "%s %" PRIu32 " 0 R\n", name.get(), c.members.items[j]);
    }
    if (err == 0) err = PdfExportContext_writeString(ctx, ">>\n");
  }
  if (err == 0) err = PdfExportContext_writeString(ctx, ">>\n");
  return err;
}

// Groups numbers by the kind of their entry: the first member of a kind opens a category, later
// ones join it. A descendant font returns 0 without being listed, so success does not mean the
// number is in the dictionary.
long resourcesAdd(PdfExportContext *ctx, uint32_t number) {
  PdfExportEntry *resources = PdfExportContext_getEntry(ctx, ctx->resources);
  const PdfExportEntry *member = PdfExportContext_getEntry(ctx, number);
  if (resources == nullptr || member == nullptr || resources->kind != PdfExportKind_Resources)
    return pdf_export::kMissing;
  // A CID font is reached only through its Type0 font; as a page resource of its own it would be read as a
  // font it is not.
  if (PdfExportFont_isDescendant(member)) return 0;
  PdfExportResourcesData &r = resources->data.resources;
  PdfExportResourceCategory *category = nullptr;
  for (uint32_t i = 0; i < r.count && category == nullptr; ++i)
    if (r.categories[i].kind == member->kind) category = &r.categories[i];
  if (category == nullptr) {
    if (long err = reserveOne(r.categories, r.count, r.capacity, kCategoriesInitial, kCategoriesStep)) return err;
    // The count grows only after room was reserved, and the pointer is taken from the array as it
    // stands after that call.
    category = &r.categories[r.count++];
    *category = {member->kind, {}};
  }
  long err = appendNumber(category->members, number, kMembersInitial, kMembersStep);
  // A category that could not take its first member is not left empty behind.
  if (err != 0 && category->members.count == 0 && category == &r.categories[r.count - 1]) {
    freeNumbers(category->members);
    --r.count;
  }
  return err;
}

long namesPopulate(PdfExportContext *, PdfExportEntry *entry) {
  entry->data.names = {};
  return 0;
}

// A name tree number of 0 means none was set, and the result is an empty dictionary.
long namesWrite(PdfExportContext *ctx, PdfExportEntry *entry) {
  long err = PdfExportContext_writeString(ctx, "<<\n");
  if (err == 0 && entry->data.names.nameTree != 0)
    err = writef(ctx, "/EmbeddedFiles %" PRIu32 " 0 R\n", entry->data.names.nameTree);
  if (err == 0) err = PdfExportContext_writeString(ctx, ">>\n");
  return err;
}

long nameTreePopulate(PdfExportContext *, PdfExportEntry *entry) {
  entry->data.nameTree = {};
  return 0;
}

// The tree owns the key copies made by PdfExportNameTree_addEntry. Resetting the data afterwards
// leaves no pointer to freed memory in the entry.
void nameTreeClear(PdfExportEntry *entry) {
  PdfExportNameTreeData &t = entry->data.nameTree;
  for (uint32_t i = 0; i < t.count; ++i) Pal_Mem_free(t.items[i].key);
  Pal_Mem_free(t.items);
  t = {};
}

namespace {

// The key as 8-bit text, which is how it is written and ordered: code points below 255 as that byte, any
// other (a surrogate pair counting as one) as "?".
size_t keyBytes(const char16_t *key, uint8_t *out) {
  size_t n = 0;
  for (const char16_t *p = key; *p != 0; ++p) {
    char16_t c = *p;
    // Reading p[1] stays inside the string, because *p is not the terminator. A high surrogate
    // without its partner fails this test and becomes "?" through the next branch.
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      ++p;
      c = u'?';
    } else if (c >= 255) {
      c = u'?';
    }
    if (out != nullptr) out[n] = static_cast<uint8_t>(c);
    ++n;
  }
  return n;
}

// Has to map characters exactly as keyBytes does, or the tree would be sorted by something other
// than the bytes in the file. Different keys can compare equal: U+0142 and U+0143 both count as
// "?".
int compareKeys(const char16_t *a, const char16_t *b) {
  for (;; ++a, ++b) {
    auto byteOf = [](const char16_t *&p) -> int {
      // The end ranks below every byte, so a prefix sorts first: "ab" against "abc" compares -1
      // with 'c'.
      if (*p == 0) return -1;
      if (*p >= 0xD800 && *p <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
        // The pointer is taken by reference, so this skips the first half of the pair in the
        // caller and the loop's own step skips the second.
        ++p;
        return '?';
      }
      return *p >= 255 ? '?' : static_cast<int>(*p);
    };
    int x = byteOf(a), y = byteOf(b);
    if (x != y) return x < y ? -1 : 1;
    if (x == -1) return 0;
  }
}

}  // namespace

long nameTreeWrite(PdfExportContext *ctx, PdfExportEntry *entry) {
  const PdfExportNameTreeData &t = entry->data.nameTree;
  long err = PdfExportContext_writeString(ctx, "<<\n");
  if (err != 0 || t.count == 0) return err == 0 ? PdfExportContext_writeString(ctx, ">>\n") : err;
  // Mode 1 holds keyed names, the other mode bare references to child nodes;
  // PdfExportNameTree_addEntry keeps a tree from mixing them.
  err = PdfExportContext_writeString(ctx, t.mode == 1 ? "/Names [" : "/Kids [");
  for (uint32_t i = 0; err == 0 && i < t.count; ++i) {
    const PdfExportNameTreeItem &item = t.items[i];
    if (item.key == nullptr) {
      err = writef(ctx, "%" PRIu32 " 0 R\n", item.objectNumber);
      continue;
    }
    size_t n = keyBytes(item.key, nullptr);
    pal::MemPtr<uint8_t> raw(static_cast<uint8_t *>(Pal_Mem_malloc(n + 1)));
    // Twice the length covers a key in which every byte needs a backslash. The key a(b) is 4 bytes
    // and becomes a\(b\), 6 bytes of the 9 allocated.
    pal::MemPtr<char> escaped(static_cast<char *>(Pal_Mem_malloc(2 * n + 1)));
    if (!raw || !escaped) return pdf_export::kNoMemory;
    keyBytes(item.key, raw.get());
    size_t m = 0;
    for (size_t k = 0; k < n; ++k) {
      uint8_t b = raw.get()[k];
      if (b == '(' || b == ')' || b == '\\') escaped.get()[m++] = '\\';
      escaped.get()[m++] = static_cast<char>(b);
    }
    err = PdfExportContext_writeString(ctx, "(");
    if (err == 0) err = PdfExportContext_writeBuffer(ctx, escaped.get(), m);
    if (err == 0) err = writef(ctx, ") %" PRIu32 " 0 R\n", item.objectNumber);
  }
  if (err == 0) err = PdfExportContext_writeString(ctx, "]\n>>\n");
  return err;
}

// Frees the list itself as well as its contents, so the caller must not use its pointer
// afterwards.
void anchorsDestroy(PdfExportAnchorList *anchors) {
  if (anchors == nullptr) return;
  for (uint32_t i = 0; i < anchors->count; ++i) Pal_Mem_free(anchors->items[i].name);
  Pal_Mem_free(anchors->items);
  Pal_Mem_free(anchors);
}

}  // namespace pdfexport

using namespace pdfexport;

namespace {

// Shared guard of the setters: 0 means the entry may be used as the given kind. Nulls are ruled
// out before the kind is read.
long check(PdfExportContext *ctx, const PdfExportEntry *entry, uint32_t kind) {
  if (ctx == nullptr || entry == nullptr) return pdf_export::kNullArgument;
  return entry->kind == kind ? 0 : pdf_export::kWrongKind;
}

char16_t *copyKey(const char16_t *key) {
  size_t n = 0;
  while (key[n] != 0) ++n;
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  if (out != nullptr) std::memcpy(out, key, (n + 1) * sizeof(char16_t));
  return out;
}

}  // namespace

// Takes 16.16 inches like the defaults and moves the lower corner back to 0, 0. The values are
// stored without a range check.
long PdfExportPage_setDimensions(PdfExportContext *ctx, PdfExportEntry *page, int32_t width, int32_t height) {
  if (long err = check(ctx, page, PdfExportKind_Page)) return err;
  page->data.page.x0 = 0;
  page->data.page.y0 = 0;
  page->data.page.x1 = width;
  page->data.page.y1 = height;
  return 0;
}

long PdfExportPage_setContents(PdfExportContext *ctx, PdfExportEntry *page, uint32_t objectNumber) {
  if (long err = check(ctx, page, PdfExportKind_Page)) return err;
  page->data.page.contents = objectNumber;
  return 0;
}

long PdfExportPage_setAnnots(PdfExportContext *ctx, PdfExportEntry *page, uint32_t objectNumber) {
  if (long err = check(ctx, page, PdfExportKind_Page)) return err;
  page->data.page.annots = objectNumber;
  return 0;
}

long PdfExportNames_setDictionaries(PdfExportContext *ctx, PdfExportEntry *names, uint32_t nameTree) {
  if (long err = check(ctx, names, PdfExportKind_Names)) return err;
  names->data.names.nameTree = nameTree;
  return 0;
}

long PdfExportNameTree_addEntry(PdfExportContext *ctx, PdfExportEntry *tree, const char16_t *key,
                                uint32_t objectNumber) {
  if (long err = check(ctx, tree, PdfExportKind_NameTree)) return err;
  PdfExportNameTreeData &t = tree->data.nameTree;
  // The first entry decides the mode: 1 with a key, 2 without. Later entries must agree, so a null
  // key offered to a keyed tree gives kWrongKind.
  uint32_t mode = t.mode == 0 ? (key != nullptr ? 1u : 2u) : t.mode;
  if ((mode == 1) != (key != nullptr)) return pdf_export::kWrongKind;
  char16_t *copy = nullptr;
  if (key != nullptr && (copy = copyKey(key)) == nullptr) return pdf_export::kNoMemory;
  if (long err = reserveOne(t.items, t.count, t.capacity, kTreeInitial, kTreeStep)) {
    Pal_Mem_free(copy);
    return err;
  }
  // PDF readers look names up by binary search, so keys are kept in ascending order of the bytes written;
  // equal keys stay in insertion order.
  uint32_t at = t.count;
  // Scans from the end and stops at the first key not greater than the new one. Adding "b" to "a",
  // "c" moves from 2 to 1 and shifts one item. Entries without a key skip the scan and are
  // appended.
  if (copy != nullptr)
    while (at > 0 && compareKeys(t.items[at - 1].key, copy) > 0) --at;
  std::memmove(&t.items[at + 1], &t.items[at], (t.count - at) * sizeof(PdfExportNameTreeItem));
  t.items[at] = {copy, objectNumber};
  ++t.count;
  // Stored only once the item is in, so a failed first add leaves the tree free to take either
  // mode.
  t.mode = mode;
  return 0;
}

// The page argument is the zero-based position among the kids of the page tree, not an object
// number; pagesWrite replaces it. An anchor added after its page was written is therefore not
// resolved by that pass. Names are copied and not checked for duplicates.
long PdfExportContext_addAnchor(PdfExportContext *ctx, const char *name, uint32_t page, int32_t x, int32_t y) {
  if (ctx == nullptr || name == nullptr) return pdf_export::kNullArgument;
  if (ctx->anchors == nullptr) {
    ctx->anchors = static_cast<PdfExportAnchorList *>(Pal_Mem_calloc(1, sizeof(PdfExportAnchorList)));
    if (ctx->anchors == nullptr) return pdf_export::kNoMemory;
  }
  PdfExportAnchorList &list = *ctx->anchors;
  size_t n = std::strlen(name);
  auto *copy = static_cast<char *>(Pal_Mem_malloc(n + 1));
  if (copy == nullptr) return pdf_export::kNoMemory;
  std::memcpy(copy, name, n + 1);
  if (long err = reserveOne(list.items, list.count, list.capacity, kAnchorsInitial, kAnchorsStep)) {
    Pal_Mem_free(copy);
    return err;
  }
  list.items[list.count++] = {copy, page, x, y, 0};
  return 0;
}

// Among anchors of the same name the first added wins. Check resolved before using page as an
// object number. The result points into the list's array, so do not keep it across
// PdfExportContext_addAnchor, which may grow that array.
const PdfExportAnchor *PdfExportContext_findAnchor(const PdfExportContext *ctx, const char *name) {
  if (ctx == nullptr || name == nullptr || ctx->anchors == nullptr) return nullptr;
  for (uint32_t i = 0; i < ctx->anchors->count; ++i)
    if (std::strcmp(ctx->anchors->items[i].name, name) == 0) return &ctx->anchors->items[i];
  return nullptr;
}
