// The HWPX import driver: package and import contexts, the manifest and spine of the package file, the
// version and settings pre-passes, and the spine loop over the header and section parts.
#include <algorithm>
#include <cstring>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "hangul/builder.h"
#include "hangul/hwpx.h"
#include "hangul/paragraph.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "url/url.h"
#include "xml/xml_walk.h"

namespace {

// Turns a HWPX package into the contents of an Edr document. Hwpx_translateFile creates the
// context, runs the version and settings pre-passes and, when they succeed, calls Hwpx_translate,
// which sets up the builder and hands over to translateDocument. That function opens the manifest,
// then walks the spine in order and parses header and section parts with one set of element
// tables. Hwpx_Context carries the shared state between these steps: the open package, the
// manifest, the header's tables, the current section and an error code.
constexpr const char16_t *kVersionPart = u"/version.xml";
constexpr const char16_t *kSettingsPart = u"/settings.xml";
constexpr size_t kManifestChunk = 512;
// The length of "section", so only the start of an id is compared: "section0" and "section12" both
// match.
constexpr uint32_t kSectionPrefixLength = 7;

// The second argument is the name's position in its list in hwpx_names.cpp:
// "HWPApplicationSetting" is 1 because "CaretPosition" sorts before it. A name inserted ahead of
// one of these changes the number needed here.
constexpr uint32_t kTagHcfVersion = Owpml_tagId(Owpml_Ns_Version, 0);
constexpr uint32_t kTagApplicationSetting = Owpml_tagId(Owpml_Ns_App, 1);
constexpr uint32_t kTagCaretPosition = Owpml_tagId(Owpml_Ns_App, 0);

// One hook for the whole process, not for one import; null means that none is called.
Hwpx_DrawingInfoFn drawingInfoHook = nullptr;

// The prefix table of one import: 16 slots freed when it goes.
struct Prefixes {
  char *slots[Owpml_SlotCount] = {};
  ~Prefixes() { Owpml_freePrefixes(slots); }
};

// Orders by UTF-16 unit, with null before any string and equal to another null. The terminator
// takes part in the last comparison, so "sec" sorts before "section", and digits are not read as
// numbers: "section10" comes before "section2".
int compareUnits(const char16_t *a, const char16_t *b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : a == nullptr ? -1 : 1;
  for (; *a != 0 && *a == *b; ++a, ++b) {
  }
  return *a < *b ? -1 : *a > *b ? 1 : 0;
}

// "/" followed by the item's path.
char16_t *partNameOf(const Opc_Hpf_Item *item) { return ustrconcat(u"/", item->href, nullptr); }

// The first item with the id in sorted order; null when none has it.
Opc_Hpf_Item *findItem(Hpf_Manifest *manifest, const char16_t *id) {
  for (int32_t i = 0; i < manifest->entries.itemCount; ++i) {
    if (compareUnits(manifest->entries.items[i].id, id) == 0) return &manifest->entries.items[i];
  }
  return nullptr;
}

// Lends the header's tables to the document info record, whose finaliser frees them, then clears
// the context's own pointers and counts so that it keeps nothing that points at freed memory.
void freeFaces(Hwpx_Context *c) {
  // The HWP tables' release frees every table kind that the header fills.
  Hangul_DocInfoTables &t = c->docInfo.tables;
  t.faces = c->fonts;
  // The capacity is passed rather than fontCount, so the release also covers slots beyond the
  // counted ones.
  t.faceCount = c->fontCapacity;
  t.charShapes = c->charShapes;
  t.charShapeCount = c->charShapeCount;
  t.borderFills = c->borderFills;
  t.borderFillCount = c->borderFillCount;
  Hangul_Veneer_DocInfo_finalise(&t);
  c->fonts = nullptr;
  c->fontCount = c->fontCapacity = 0;
  c->charShapes = nullptr;
  c->charShapeCount = 0;
  c->borderFills = nullptr;
  c->borderFillCount = 0;
}

// The section group that the spine entry fills, parsed and, when a column change left an empty last section
// behind, merged into the one before it.
long readSection(Hwpx_Context *c, const char16_t *partName, char **prefixes, HwpML_RootTables *root,
                 HwpML_Parser_Tables *tables) {
  Edr *document = c->package->document;
  Edr_Object *group = nullptr;
  long err = Hangul_Edr_createGroup(document, c->builder->root->root, &group, Hangul_Group_Section, 0);
  if (err != 0) return err;
  // Success without a group still fails here, because the parse needs a section to fill.
  if (group == nullptr) return Hwpx_Err_NoSection;
  c->section = group;
  err = HwpML_Parser_parse(c, partName, prefixes, c->package, c->package->package, &root->section, tables, nullptr);
  // A column change hands over the section it replaces; the last section is this function's to release.
  Edr_Object *last = c->section;
  // The group made above stays even when it is empty; only a later one is merged. This also runs
  // after a failed parse, whose code is kept in err and returned.
  if (last != nullptr && last != group && Hangul_Edr_sectionIsEmpty(document, last)) {
    Edr_Object *previous = Hangul_Edr_mergeSectionWithPrevious(document, last);
    if (previous != nullptr) Edr_Obj_releaseHandle(document, previous);
  }
  if (last != nullptr) Edr_Obj_releaseHandle(document, last);
  c->section = nullptr;
  return err;
}

}  // namespace

// ---- Contexts ----------------------------------------------------------------------------------------------

long Owpml_Context_create(WenaxContext *ctx, File *file, Edr *document, Edr_Object *rootGroup, Hwpx_Context *import) {
  // The new context is attached to import as the last step, so after a failure import->package is
  // unchanged and the caller has nothing to release.
  if (ctx == nullptr || document == nullptr || import == nullptr) return Hwpx_Err_BadArgument;
  auto *c = static_cast<Owpml_Context *>(Pal_Mem_calloc(1, sizeof(Owpml_Context)));
  if (c == nullptr) return Hwpx_Err_NoMemory;
  long err = Opc_createFromFile(ctx, file, Opc_Flag_Read, &c->package);
  // Only the bare allocation exists at this point, so it is freed directly instead of through
  // Owpml_Context_destroy.
  if (err != 0) {
    Pal_Mem_free(c);
    return err;
  }
  c->engine = ctx;
  c->document = document;
  c->rootGroup = rootGroup;
  c->file = file;
  char16_t *mime = nullptr;
  int32_t code = 0;
  // A failed query does not stop the import; mimeCode then stays 0 from the calloc.
  if (Edr_getMime(document, &mime, &code) == 0) c->mimeCode = code;
  Pal_Mem_free(mime);
  for (uint32_t slot = 0; slot < Owpml_SlotCount; ++slot) {
    Owpml_NameTable list = Owpml_nameList(slot);
    if (list.count == 0) continue;
    // Only the array of pointers is copied. The strings stay shared with the static lists, so
    // releasing a table frees the array alone.
    auto *names = static_cast<const char **>(Pal_Mem_malloc(sizeof(const char *) * list.count));
    if (names == nullptr) {
      // Slots not reached yet are still null from the calloc, so the ordinary destroy can take a
      // half-filled context.
      Owpml_Context_destroy(c);
      return Hwpx_Err_NoMemory;
    }
    std::copy(list.names, list.names + list.count, names);
    c->names[slot] = {list.count, names};
  }
  import->package = c;
  return 0;
}

void Owpml_Context_destroy(Owpml_Context *context) {
  if (context == nullptr) return;
  for (Owpml_NameTable &t : context->names) Pal_Mem_free(const_cast<const char **>(t.names));
  Opc_destroy(context->package);
  Pal_Mem_free(context);
}

// On success the caller owns *out and ends it with Hwpx_Context_destroy; on a failure past the
// argument check *out is null.
long Hwpx_Context_create(WenaxContext *ctx, File **file, Edr *document, Edr_Object *rootGroup, Hwpx_Context **out) {
  if (ctx == nullptr || document == nullptr || out == nullptr || file == nullptr) return Hwpx_Err_BadArgument;
  *out = nullptr;
  auto *c = static_cast<Hwpx_Context *>(Pal_Mem_calloc(1, sizeof(Hwpx_Context)));
  if (c == nullptr) return Hwpx_Err_NoMemory;
  long err = Owpml_Context_create(ctx, *file, document, rootGroup, c);
  if (err != 0) {
    Hwpx_Context_destroy(c);
    return err;
  }
  *out = c;
  return 0;
}

void Hwpx_Context_destroy(Hwpx_Context *context) {
  if (context == nullptr) return;
  // The manifest refers to the package, but Owpml_closeMainHpf does not use that pointer, so the
  // package may go first.
  Owpml_Context_destroy(context->package);
  Owpml_closeMainHpf(context->manifest);
  freeFaces(context);
  Pal_Mem_free(context);
}

// ---- Package and manifest ----------------------------------------------------------------------------------

long Owpml_Opc_getMainContentType(Opc *package, char16_t **contentType) {
  if (package == nullptr || contentType == nullptr) return Hwpx_Err_BadArgument;
  *contentType = nullptr;
  long err = Opc_getContentType(package, HWPX_MAIN_PART_NAME, contentType);
  // A lookup that succeeds without a type is turned into an error, so a result of 0 guarantees a
  // string.
  if (err == 0 && *contentType == nullptr) err = Hwpx_Err_NoContentType;
  return err;
}

// The sort order of the manifest's items; items without an id come first.
int Hpf_manifest_cmpId(const Opc_Hpf_Item *a, const Opc_Hpf_Item *b) { return compareUnits(a->id, b->id); }

// Also takes the half-built manifest of a failed open, whose unset fields are null. The package is
// borrowed and stays open.
void Owpml_closeMainHpf(Hpf_Manifest *manifest) {
  if (manifest == nullptr) return;
  Opc_Hpf_Manifest_finalise(&manifest->entries);
  Pal_Mem_free(manifest->partName);
  Url_destroy(manifest->uri);
  Pal_Mem_free(manifest);
}

// Reads the package file in pieces, lets the start-element handler fill m->entries, then sorts the
// items by id. The caller gets either a complete manifest to release with Owpml_closeMainHpf, or
// null in *out.
long Owpml_openMainHpf(Opc *package, Hpf_Manifest **out) {
  if (package == nullptr || out == nullptr) return Hwpx_Err_BadArgument;
  *out = nullptr;
  auto *m = static_cast<Hpf_Manifest *>(Pal_Mem_calloc(1, sizeof(Hpf_Manifest)));
  if (m == nullptr) return Hwpx_Err_NoMemory;
  m->package = package;
  long err = Opc_getPackUri(package, &m->uri);
  if (err == 0 && (m->uri == nullptr || !Url_alterSegment(m->uri, Url_Segment_Path, HWPX_MAIN_PART_NAME)))
    err = Hwpx_Err_NoMemory;
  if (err == 0) {
    m->partName = ustrdup(HWPX_MAIN_PART_NAME);
    if (m->partName == nullptr) err = Hwpx_Err_NoMemory;
  }
  Opc_Part *part = nullptr;
  if (err == 0) err = Opc_Part_open(package, HWPX_MAIN_PART_NAME, &part);
  Xml_Walk *walk = nullptr;
  if (err == 0) err = Xml_Walk_create(&walk);
  if (err == 0) err = Xml_Walk_registerStartElementEvent(walk, Opc_Hpf_Xml_manifestElement);
  Xml_Walk_setUserData(walk, &m->entries);
  char chunk[kManifestChunk];
  while (err == 0) {
    size_t got = 0;
    err = Opc_Part_read(part, chunk, sizeof chunk, &got);
    if (err != 0) break;
    // A short read marks the end of the part. A part of exactly 1024 bytes takes three reads, of
    // 512, 512 and 0 bytes; the third adds no text but tells the parser that the input is
    // complete.
    err = Xml_Walk_parse(walk, chunk, got, got < sizeof chunk);
    if (got < sizeof chunk) break;
  }
  if (err == Xml_Walk_Err_Malformed) err = Hwpx_Err_Malformed;
  Xml_Walk_destroy(walk);
  if (part != nullptr) {
    long closeErr = Opc_Part_close(part);
    // A close error counts only when nothing failed earlier, so the first cause is the one
    // returned.
    if (err == 0) err = closeErr;
  }
  if (err != 0) {
    Owpml_closeMainHpf(m);
    return err;
  }
  // The spine's items are resolved later, so sorting moves nothing that is pointed at yet.
  std::stable_sort(m->entries.items, m->entries.items + m->entries.itemCount,
                   [](const Opc_Hpf_Item &a, const Opc_Hpf_Item &b) { return Hpf_manifest_cmpId(&a, &b) < 0; });
  *out = m;
  return 0;
}

uint32_t Owpml_getSpineItemsNum(const Hpf_Manifest *manifest) {
  return manifest != nullptr ? static_cast<uint32_t>(manifest->entries.itemRefCount) : 0;
}

// Resolves the entry's idref to an item on first use and keeps the pointer in the entry, so later
// calls skip the search. From then on the item array must not be sorted or moved. The caller frees
// the returned strings; both are null after an error.
long Owpml_getPartName(Hpf_Manifest *manifest, uint32_t index, char16_t **id, char16_t **partName) {
  if (id != nullptr) *id = nullptr;
  if (partName != nullptr) *partName = nullptr;
  if (manifest == nullptr || partName == nullptr || manifest->entries.itemRefs == nullptr ||
      index >= static_cast<uint32_t>(manifest->entries.itemRefCount))
    return Hwpx_Err_BadState;
  Opc_Hpf_ItemRef &ref = manifest->entries.itemRefs[index];
  if (ref.item == nullptr) {
    if (manifest->entries.items == nullptr || ref.idref == nullptr) return Hwpx_Err_BadState;
    ref.item = findItem(manifest, ref.idref);
    if (ref.item == nullptr) return Hwpx_Err_NoItem;
  }
  char16_t *name = partNameOf(ref.item);
  char16_t *copy = id != nullptr ? ustrdup(ref.item->id) : nullptr;
  // Both copies are made before either is handed out, so a failed allocation leaves the caller
  // nothing to free.
  if (name == nullptr || (id != nullptr && copy == nullptr)) {
    Pal_Mem_free(name);
    Pal_Mem_free(copy);
    return Hwpx_Err_NoMemory;
  }
  if (id != nullptr) *id = copy;
  *partName = name;
  return 0;
}

// Finds an item by id, whether or not the spine names it. mediaType and embedded are optional,
// partName is not. On failure *embedded keeps its old value, so it may be read only after a result
// of 0.
long Owpml_getItem(Hpf_Manifest *manifest, const char16_t *id, char16_t **partName, char16_t **mediaType,
                   int32_t *embedded) {
  if (partName != nullptr) *partName = nullptr;
  if (mediaType != nullptr) *mediaType = nullptr;
  if (manifest == nullptr || id == nullptr || partName == nullptr || manifest->entries.items == nullptr)
    return Hwpx_Err_BadState;
  if (manifest->entries.itemCount == 0) return Hwpx_Err_NoItem;
  Opc_Hpf_Item *item = findItem(manifest, id);
  if (item == nullptr) return Hwpx_Err_NoItem;
  char16_t *name = partNameOf(item);
  char16_t *type = mediaType != nullptr ? ustrdup(item->mediaType) : nullptr;
  if (name == nullptr || (mediaType != nullptr && type == nullptr)) {
    Pal_Mem_free(name);
    Pal_Mem_free(type);
    return Hwpx_Err_NoMemory;
  }
  *partName = name;
  if (mediaType != nullptr) *mediaType = type;
  if (embedded != nullptr) *embedded = item->embedded;
  return 0;
}

// Hands out a copy, which the caller owns and may change without touching the manifest's own URL.
long Owpml_getPackUri(const Hpf_Manifest *manifest, Url **url) {
  if (url == nullptr) return Hwpx_Err_BadArgument;
  *url = nullptr;
  if (manifest == nullptr || manifest->uri == nullptr) return Hwpx_Err_BadArgument;
  *url = Url_copy(manifest->uri);
  return *url == nullptr ? Hwpx_Err_NoMemory : 0;
}

// ---- Pre-passes --------------------------------------------------------------------------------------------

void versionStart(HwpML_ParserFrame *frame, const char **attributes) {
  auto *import = static_cast<Hwpx_Context *>(HwpML_Parser_globalUserData(frame));
  Owpml_Context *c = HwpML_Parser_owpmlContext(frame);
  if (import == nullptr || c == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Value);
    return;
  }
  // Cleared before the attributes are judged, so a rejected version leaves zeros rather than older
  // values.
  c->versionMajor = c->versionMinor = c->versionMicro = 0;
  c->appVersion[0] = 0;
  int found = 0;
  for (const char **a = attributes; a != nullptr && a[0] != nullptr; a += 2) {
    for (const char *name : {"major", "minor", "micro", "appVersion"}) {
      if (std::strcmp(a[0], name) == 0) ++found;
    }
  }
  // Two to four of the known attributes must be present, and unknown ones do not count: major and
  // minor alone give 2 and pass, while major beside an unknown attribute gives 1 and is an error.
  if (found < 2 || found > 4) {
    import->error = Hwpx_Err_Version;
  } else {
    c->versionMajor = HwpML_Util_normalSignedNumber(HwpML_getAttribute(attributes, "major"));
    c->versionMinor = HwpML_Util_normalSignedNumber(HwpML_getAttribute(attributes, "minor"));
    c->versionMicro = HwpML_Util_normalSignedNumber(HwpML_getAttribute(attributes, "micro"));
    const char *app = HwpML_getAttribute(attributes, "appVersion");
    if (app == nullptr) app = "None";
    // Longer text is cut so that the terminator still fits in the fixed array.
    size_t n = std::min(std::strlen(app), static_cast<size_t>(Owpml_AppVersionRoom - 1));
    std::memcpy(c->appVersion, app, n);
    c->appVersion[n] = 0;
  }
  HwpML_Parser_checkError(frame, 0);
}

void caretPositionStart(HwpML_ParserFrame *frame, const char **attributes) {
  // The caret's list, paragraph and position are read by nothing in the import.
  (void)HwpML_getAttribute(attributes, "listIDRef");
  (void)HwpML_getAttribute(attributes, "paraIDRef");
  (void)HwpML_getAttribute(attributes, "pos");
  HwpML_Parser_checkError(frame, 0);
}

// Parses the version part and, only if that parse returns 0, the settings part. The result is the
// context's error, so a code that a handler stored there, such as the one from versionStart, is
// returned even when the parser itself reports 0.
long Hwpx_runPrePasses(Hwpx_Context *context) {
  if (context == nullptr || context->package == nullptr) return Hwpx_Err_BadArgument;
  Opc *opc = context->package->package;
  long err = 0;
  {
    Prefixes prefixes;
    HwpML_Parser_TableRow versionRow{kTagHcfVersion, versionStart, nullptr, nullptr};
    HwpML_Parser_TableNode versionRoot{0, nullptr, 1, &versionRow};
    err = HwpML_Parser_parse(context, kVersionPart, prefixes.slots, context->package, opc, &versionRoot, nullptr,
                             nullptr);
    if (err == 0) {
      HwpML_Parser_TableRow caretRow{kTagCaretPosition, caretPositionStart, nullptr, nullptr};
      HwpML_Parser_TableNode caretNode{0, nullptr, 1, &caretRow};
      // This element has no handlers of its own; its row only leads down to the node with the
      // caret row.
      HwpML_Parser_TableRow settingsRow{kTagApplicationSetting, nullptr, nullptr, &caretNode};
      HwpML_Parser_TableNode settingsRoot{0, nullptr, 1, &settingsRow};
      err = HwpML_Parser_parse(context, kSettingsPart, prefixes.slots, context->package, opc, &settingsRoot, nullptr,
                               nullptr);
    }
  }
  // A code already stored in the context wins over the parser's.
  if (err != 0 && context->error == 0) context->error = err;
  return static_cast<long>(context->error);
}

// Runs the whole import. Once the context exists it is destroyed on success and on failure alike.
long Hwpx_translateFile(WenaxContext *ctx, File **file, Edr *document, Edr_Object *rootGroup) {
  Hwpx_Context *context = nullptr;
  long err = Hwpx_Context_create(ctx, file, document, rootGroup, &context);
  if (err != 0) return err;
  err = Hwpx_runPrePasses(context);
  if (err == 0) err = Hwpx_translate(context);
  Hwpx_Context_destroy(context);
  return err;
}

// ---- The import --------------------------------------------------------------------------------------------

void Hwpx_setDrawingInfoHook(Hwpx_DrawingInfoFn fn) { drawingInfoHook = fn; }

long Hwpx_translate(Hwpx_Context *context) {
  if (context == nullptr || context->package == nullptr) return Hwpx_Err_BadArgument;
  Owpml_Context *c = context->package;
  long err = Edr_setDocType(c->document, static_cast<int32_t>(Hwpx_DocType));
  if (err != 0) return err;
  Hangul_Edr_Document *builder = nullptr;
  err = Hangul_Edr_Document_create(c->engine, nullptr, c->document, c->rootGroup, &builder);
  if (err != 0 || builder == nullptr) return err;
  Edr_Object *root = nullptr;
  err = Edr_getRoot(c->document, &root);
  if (err == 0) err = Edr_Class_set(c->document, edr_class::kFlowDocument);
  if (err == 0) err = Edr_Class_set(c->document, edr_class::kEditableText);
  if (err == 0) {
    // readSection reaches the root group through this pointer, so it must be set before
    // translateDocument runs.
    context->builder = builder;
    builder->document = c->document;
    context->docInfo.document = c->document;
    context->docInfo.sheet = builder->sheet;
    context->docInfo.ctx = c->engine;
    err = translateDocument(context);
  }
  if (root != nullptr) Edr_Obj_releaseHandle(c->document, root);
  // Cleared before the builder goes, so the context does not hold a dangling pointer until its own
  // end.
  context->builder = nullptr;
  Hangul_Edr_Document_destroy(&builder);
  return err;
}

long translateDocument(Hwpx_Context *context) {
  Owpml_Context *c = context->package;
  // The manifest stays in the context after this function returns and is released by
  // Hwpx_Context_destroy.
  long err = Owpml_openMainHpf(c->package, &context->manifest);
  if (err != 0) return err;
  HwpML_Parser_Tables *tables = HwpML_Parser_Tables_create();
  auto *root = static_cast<HwpML_RootTables *>(Pal_Mem_calloc(1, sizeof(HwpML_RootTables)));
  if (tables == nullptr || root == nullptr) err = Hwpx_Err_NoMemory;
  if (err == 0) {
    // The header's builder returns the next free row, where the section's rows begin, so the order
    // of these two calls fixes the layout of root->rows.
    HwpML_Parser_TableRow *next = HwpML_Parser_Tables_header_create(root, tables, root->rows);
    if (next == nullptr || HwpML_Parser_Tables_section_create(root, tables, next) == nullptr) err = Hwpx_Err_BadState;
  }
  // The hook's result is discarded, so a failing hook does not stop the import.
  if (err == 0 && drawingInfoHook != nullptr) (void)drawingInfoHook(c->document);
  Prefixes prefixes;
  uint32_t spine = Owpml_getSpineItemsNum(context->manifest);
  // Spine order is parse order, and the first error ends the loop.
  for (uint32_t n = 0; n < spine && err == 0; ++n) {
    char16_t *id = nullptr;
    char16_t *partName = nullptr;
    err = Owpml_getPartName(context->manifest, n, &id, &partName);
    // Both strings are null after an error, so leaving here skips no release.
    if (err != 0) break;
    // The header's id must match in full, a section's only at its start. Entries with other ids
    // are passed over without an error.
    if (ustrcmpchar(id, "header") == 0) {
      err = HwpML_Parser_parse(context, partName, prefixes.slots, c, c->package, &root->header, tables, nullptr);
    } else if (ustrncmpchar(id, "section", kSectionPrefixLength) == 0) {
      err = readSection(context, partName, prefixes.slots, root, tables);
    }
    Pal_Mem_free(id);
    Pal_Mem_free(partName);
  }
  if (context->section != nullptr) {
    Edr_Obj_releaseHandle(c->document, context->section);
    context->section = nullptr;
  }
  HwpML_Parser_Tables_destroy(tables);
  Pal_Mem_free(root);
  return err;
}
