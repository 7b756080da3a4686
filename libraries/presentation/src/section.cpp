// The sections of a presentation: each master, layout and slide part read into a Drawing group under its
// Slide group, linked to its parent through the "MasterID-%u" style names, with its own style sheet or, for a
// layout without text styles, a copy of its master's; and the editing operation that adds a slide.
#include "slidetables.h"

#include "presentation/presentationml.h"

#include "drawing/drawinginfo.h"
#include "drawingml/drml_tables.h"
#include "drawingml/drml_theme_parser.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "properties/properties.h"
#include "text/utf8.h"

#include <cstdlib>
#include <cstring>

namespace {

// Integer engine property, read afresh for each section. When it is zero or missing, or there is
// no engine context, the timing row and its tables are left out of the parse.
constexpr const char *kAnimationKey = "VorlixConfig_animationFeature";
// Shared front part of the relationship types: findParent appends slideLayout or slideMaster to it
// and themePartOf appends theme, so the closing slash has to stay.
constexpr const char *kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// addSection returns this for a null document or a negative position, and also when the root, the
// template section or the template's drawing is not there.
constexpr long kErrNoRoot = 1537;
// For an Edr_addSection that reports success but hands back no section.
constexpr long kErrBadPosition = 19;

Ooxml_TagId pTag(const char *local) { return Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, local); }
Ooxml_TagId aTag(const char *local) { return Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, local); }

// Points the node at its rows, copies the list there and returns the first slot after them. Each
// table builder passes that slot on to the next, so the tables lie back to back in one array; fill
// does not check the array's size, which must cover the sum of all lists.
Drml_Parser_TableRow *fill(Drml_Parser_TableNode *node, Drml_Parser_TableRow *rows,
                           std::initializer_list<Drml_Parser_TableRow> list) {
  *node = Drml_Parser_TableNode{0, nullptr, static_cast<int64_t>(list.size()), rows};
  for (const Drml_Parser_TableRow &row : list) *rows++ = row;
  return rows;
}

// "MasterID-%u" of the number, interned.
long masterAtom(Edr *doc, uint32_t number, uint32_t *atom) {
  // The longest result is MasterID-4294967295, 19 characters and a terminator, so 24 bytes hold
  // every 32-bit number.
  char name[24];
  Pal_snprintf(name, sizeof name, "MasterID-%u", number);
  return Edr_Dict_addCharString(doc, name, atom);
}

// The number of an id text, a leading '#' passed over.
uint32_t numberOfId(const char16_t *id) {
  // Zero stands for no number: a null text or one without leading digits gives it, and findParent
  // sets no parent style for it.
  if (id == nullptr) return 0;
  if (*id == u'#') id++;
  char digits[24];
  size_t n = 0;
  // A sign is kept for strtoll and the cast then wraps the value: "#256" gives 256, while "-1"
  // gives 4294967295. Reading ends at the first character that is no digit, or when 23 characters
  // are stored.
  if (*id == u'-' || *id == u'+') digits[n++] = static_cast<char>(*id++);
  while (n + 1 < sizeof digits && *id >= u'0' && *id <= u'9') digits[n++] = static_cast<char>(*id++);
  digits[n] = '\0';
  return static_cast<uint32_t>(std::strtoll(digits, nullptr, 10));
}

}  // namespace

// The root elements of all three kinds of part lead to the same sld table, so one set of tables
// reads slides, layouts and masters. Only the address of block->sld is stored here; its rows may
// be filled in later, as long as that happens before the parse.
Drml_Parser_TableRow *Ppml_Parser_Tables_slide_create(Ppml_SectionTables *block, Drml_Parser_TableRow *rows) {
  return fill(&block->slide, rows,
              {{pTag("sld"), sldStart, nullptr, &block->sld},
               {pTag("sldLayout"), sldStart, nullptr, &block->sld},
               {pTag("sldMaster"), nullptr, nullptr, &block->sld}});
}

// Rows are given in a fixed order because the timing row is put in by index. The shape tree and
// the three text style elements continue in the tables of drawingTables, which therefore must live
// as long as this block is used for parsing.
Drml_Parser_TableRow *Ppml_Parser_Tables_sld_create(Ppml_SectionTables *block, Drml_Parser_Tables *drawingTables,
                                                    Drml_Parser_TableRow *rows, int animation) {
  Drml_Parser_TableRow *next = fill(
      &block->sld, rows,
      {{pTag("extLst"), nullptr, nullptr, nullptr},
       {pTag("cSld"), cSldStart, cSldEnd, &drawingTables->gSp},
       {pTag("clrMapOvr"), nullptr, nullptr, &block->clrMapOvr},
       {pTag("clrMap"), clrMapStart, nullptr, nullptr},
       {pTag("transition"), transitionStart, transitionEnd, &block->transition},
       {pTag("txStyles"), nullptr, nullptr, nullptr},
       {pTag("titleStyle"), titleStyleStart, titleStyleEnd, &drawingTables->lvl},
       {pTag("bodyStyle"), bodyStyleStart, bodyStyleEnd, &drawingTables->lvl},
       {pTag("otherStyle"), otherStyleStart, otherStyleEnd, &drawingTables->lvl},
       {pTag("sldLayoutIdLst"), nullptr, nullptr, nullptr},
       {pTag("sldLayoutId"), Ppml_newSlide, nullptr, nullptr}});
  // Without timing there are 11 rows, so next is rows + 11. The loop moves rows 5 to 10 up to 6 to
  // 11, going from the top down so that no row is overwritten before it has been copied, and
  // leaves slot 5 free behind the transition row at index 4. A row added to the list before that
  // point shifts the index.
  if (animation) {
    // The timing row sits after the transition's.
    for (Drml_Parser_TableRow *r = next; r > rows + 5; r--) r[0] = r[-1];
    rows[5] = {pTag("timing"), timingStart, timingEnd, &block->timing.timing};
    // fill counted 11 rows, so the inserted one has to be added to the count as well as to next;
    // otherwise the last row would be lost to the parser or overwritten by the table that follows.
    block->sld.rowCount++;
    next++;
  }
  return next;
}

// The element itself belongs to PresentationML but its two children to DrawingML, hence aTag for
// these rows.
Drml_Parser_TableRow *Ppml_Parser_Tables_clrMapOvr_create(Ppml_SectionTables *block, Drml_Parser_TableRow *rows) {
  return fill(&block->clrMapOvr, rows,
              {{aTag("masterClrMapping"), masterClrMappingStart, nullptr, nullptr},
               {aTag("overrideClrMapping"), overrideClrMappingStart, nullptr, nullptr}});
}

// ---- Masters and the parent search ------------------------------------------------------------------------------

long translateMasterCallback(Edr *document, Edr_Object *masterPage, uint32_t, int32_t kind, int *, void *ooxml) {
  // Master pages of another kind are passed over without an error.
  if (kind != Ppml_MasterPageKind) return 0;
  Edr_Object *slide = nullptr;
  long err = Edr_Obj_getFirstChild(document, masterPage, &slide);
  // A section read once already has its drawing.
  if (err == 0 && slide != nullptr && !Edr_Obj_isParent(document, slide))
    err = translateSection(static_cast<Ooxml_Context *>(ooxml), slide);
  Edr_Obj_releaseHandle(document, slide);
  return err;
}

// Compares the wanted part name with the "part" property on the first child of each master page. A
// match leaves that group's id number in the search and stops the iteration; without a match
// number and found stay as the caller set them.
long findMasterCallback(Edr *document, Edr_Object *masterPage, uint32_t, int32_t kind, int *stop, void *data) {
  if (kind != Ppml_MasterPageKind) return 0;
  auto *search = static_cast<Pptx_MasterSearch *>(data);
  Edr_Object *slide = nullptr;
  long err = Edr_Obj_getFirstChild(document, masterPage, &slide);
  if (err != 0 || slide == nullptr) return err;
  char16_t *part = nullptr;
  err = Edr_Obj_getW3CPropertyString(document, slide, u"part", &part);
  if (err == 0 && part != nullptr && ustrcmp(part, search->partName) == 0) {
    // This is the same id from which translateSection forms the section's own style name, so the
    // number found here leads the child to exactly that name.
    char16_t *id = nullptr;
    err = Edr_Obj_getGroupIdString(document, slide, &id);
    if (err == 0) search->number = numberOfId(id);
    Pal_Mem_free(id);
    search->found = 1;
    *stop = 1;
  }
  Pal_Mem_free(part);
  Edr_Obj_releaseHandle(document, slide);
  return err;
}

namespace {

// Visits each rule of the cloned sheet; data is the pair of atoms from cloneMasterStyleSheet, the
// name to replace first and the new one second.
long alterMasterSelector(Edr_StyleRule *rule, int *, void *data) {
  const uint32_t *atoms = static_cast<const uint32_t *>(data);
  Edr_StyleRule_replaceSelector(&rule->selectors, atoms[0], atoms[1]);
  return 0;
}

}  // namespace

// Gives a layout its own copy of the parent's sheet with the selectors renamed. With parent 5 and
// layout 7, rules for MasterID-5 become rules for MasterID-7, which is the name the layout's
// slides carry as their parent style. Parts whose name lacks slideLayout are left alone, and a
// parent without a sheet is no error.
long cloneMasterStyleSheet(Ooxml_Context *ooxml, Pptx_SectionContext *section, uint32_t parentAtom,
                           const char16_t *partName) {
  if (partName == nullptr || ustrstrchar(partName, "slideLayout") == nullptr) return 0;
  Edr *doc = ooxml->document;
  Edr_StyleSheet *found = nullptr;
  long err = Edr_StyleSheet_findSheetBySelector(doc, parentAtom, &found);
  if (err != 0 || found == nullptr) return err;
  Edr_StyleSheet *clone = nullptr;
  err = Edr_StyleSheet_clone(doc, found, &clone);
  // The sheet from the lookup is given up whether or not cloning worked; from here on only the
  // clone is used.
  Edr_StyleSheet_destroy(found);
  uint32_t atoms[2] = {parentAtom, section->sectionAtom};
  if (err == 0) err = Edr_StyleSheet_traverseWritable(doc, alterMasterSelector, atoms, clone);
  if (err == 0) {
    err = Edr_addStyleSheet(doc, clone);
    // The document has the sheet now. Clearing the pointer keeps the cleanup below for a clone
    // that was not added.
    if (err == 0) clone = nullptr;
  }
  if (clone != nullptr) Edr_StyleSheet_destroy(clone);
  return err;
}

namespace {

// Step 7: the parent among the master pages, through the part's layout or master relationship.
long findParent(Pptx_SectionContext *ctx, Edr *doc) {
  // A part without relationships has no parent: parentAtom stays zero and no style is set.
  if (ctx->rels == nullptr) return 0;
  char layoutType[128], masterType[128];
  Pal_snprintf(layoutType, sizeof layoutType, "%sslideLayout", kRelNs);
  Pal_snprintf(masterType, sizeof masterType, "%sslideMaster", kRelNs);
  uint32_t parentNumber = 0;
  // The list is read from its current position, and the same list also serves the parse and the
  // theme search, so each search starts by rewinding it.
  Opc_Rels_rewind(ctx->rels);
  for (;;) {
    Opc_Rel *rel = nullptr;
    long err = Opc_Rels_readRel(ctx->rels, &rel);
    if (err != 0) return err;
    if (rel == nullptr) break;
    // Only internal targets name a part of this package that could be among the master pages.
    if (Opc_Rel_getMode(rel) != 0) continue;
    char16_t *target = nullptr;
    err = Opc_Rel_resolveInternalPartName(rel, &target);
    if (err != 0) return err;
    const char16_t *type = Opc_Rel_getType(rel);
    if (ustrcmpchar(type, layoutType) == 0 || ustrcmpchar(type, masterType) == 0) {
      // Each candidate starts with a fresh search, so a target that matches no master page yields
      // number 0. If several relationships fit, the last one decides.
      ctx->search = Pptx_MasterSearch{target, 0, 0};
      err = Edr_iterateMasterPages(doc, findMasterCallback, &ctx->search);
      parentNumber = ctx->search.number;
      if (err == 0) err = masterAtom(doc, parentNumber, &ctx->parentAtom);
    }
    // The search lives on in the section context, so its borrowed name is cleared before the
    // string is freed.
    ctx->search.partName = nullptr;
    Pal_Mem_free(target);
    if (err != 0) return err;
  }
  // The drawing takes the parent's style name only when a parent with a nonzero number was found.
  return parentNumber != 0 ? Edr_Obj_setGroupStyle(doc, ctx->drawing, ctx->parentAtom) : 0;
}

// Step 10: the shapes the SmartArt reader made during the parse get shape ids of their drawing.
void numberSmartArtShapes(Ooxml_Context *ooxml) {
  Ooxml_SmartArtInfo *info = ooxml->smartArt;
  if (info == nullptr) return;
  for (uint64_t i = 0; i < info->count; i++) {
    if (info->objects[i] == nullptr) continue;
    (void)Edr_Drawing_assignShapeId(ooxml->document, nullptr, info->objects[i]);
    // The list belongs to the Ooxml context, which outlives this section. Releasing each handle
    // and emptying its slot keeps the next section from numbering or releasing the same shape
    // again.
    Edr_Obj_releaseHandle(ooxml->document, info->objects[i]);
    info->objects[i] = nullptr;
  }
}

// The absolute name of the part's first theme relationship; NULL when it names none.
long themePartOf(Opc_Rels *rels, char16_t **name) {
  *name = nullptr;
  if (rels == nullptr) return 0;
  char themeType[128];
  Pal_snprintf(themeType, sizeof themeType, "%stheme", kRelNs);
  Opc_Rels_rewind(rels);
  for (;;) {
    Opc_Rel *rel = nullptr;
    long err = Opc_Rels_readRel(rels, &rel);
    // Both a read error and the end of the list leave here; at the end err is 0 and the name is
    // still NULL, which tells the caller that there is no theme.
    if (err != 0 || rel == nullptr) return err;
    if (Opc_Rel_getMode(rel) == 0 && ustrcmpchar(Opc_Rel_getType(rel), themeType) == 0)
      return Ooxml_Opc_getAbsoluteRelTarget(rel, name);
  }
}

// A master's own theme: its colour scheme and fonts serve the master's layouts and their slides, whose drawings
// carry the master's (or, through the layout's copy of this sheet, the layout's) name. Without it every master
// would take the presentation's first theme. A theme that cannot be read leaves the presentation's in force.
long addMasterTheme(Ooxml_Context *ooxml, Pptx_SectionContext *ctx, Drml_Parser_Tables *tables) {
  if (ctx->rels == nullptr || ustrstrchar(ctx->partName, "slideMaster") == nullptr) return 0;
  Edr *doc = ooxml->document;
  char16_t *name = nullptr;
  long err = themePartOf(ctx->rels, &name);
  // Running out of memory is the only failure passed on. Any other one, like a missing theme
  // relationship, returns 0 and the section goes on without a theme of its own.
  if (err != 0 || name == nullptr) return err == Ppml_Err_NoMemory ? err : 0;
  Opc_Rels *themeRels = nullptr;
  // A theme whose relationships cannot be opened is still parsed, just without them.
  if (Opc_Rels_open(ooxml->package, name, &themeRels) != 0) themeRels = nullptr;
  Drml_Theme_Parser theme;
  Drml_Theme_Parser_initialise(&theme, doc);
  err = Drml_Parser_parse(&theme, name, ctx->prefixes, ooxml, ooxml->package, themeRels, nullptr, &tables->theme,
                          tables, nullptr, "p14");
  Ooxml_clearPrefixTable(ctx->prefixes);
  if (themeRels != nullptr) Opc_Rels_close(themeRels);
  Pal_Mem_free(name);
  Edr_StyleRule *rule = nullptr;
  if (err == 0) {
    err = Edr_StyleRule_create(&rule);
    // A theme without a palette still gets a rule, so that what Drml_Theme_apply adds is not lost.
    if (err == 0 && theme.palette != nullptr) {
      // The rule takes a copy of the palette, which the theme state keeps.
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      Edr_Style_setPropertyPalette(&p, theme.palette);
      err = Edr_StyleRule_addProperty(rule, &p);
    }
    if (err == 0) err = Drml_Theme_apply(rule, &theme);
    // The rule is bound to the master's own style name, so it reaches only what carries that name.
    if (err == 0) err = Edr_StyleRule_setStyleNameSelector(rule, ctx->sectionAtom);
    // The section's parse may already have made a sheet; the theme rule then joins it. A new sheet
    // is needed only when there is none.
    if (err == 0 && ctx->styleSheet == nullptr)
      err = Edr_StyleSheet_create(doc, Edr_StyleSheet_Origin_Author, &ctx->styleSheet);
    if (err == 0) err = Edr_StyleSheet_addRule(ctx->styleSheet, &rule);
    Edr_StyleRule_destroy(rule);
  } else if (err != Ppml_Err_NoMemory) {
    // An unreadable theme must not fail the whole section, so its error is dropped here; lack of
    // memory still goes up.
    err = 0;
  }
  Drml_Theme_Parser_finalise(&theme);
  return err;
}

}  // namespace

// Builds the parse tables, creates the Drawing group, finds the parent, parses the part into the
// group and settles the style sheet last. Each step runs only while err is 0, and the cleanup at
// the end runs on every path past the argument check.
long translateSection(Ooxml_Context *ooxml, Edr_Object *slideGroup) {
  if (ooxml == nullptr || slideGroup == nullptr) return Ppml_Err_BadArgument;
  Edr *doc = ooxml->document;
  // Zeroed memory matters here: the cleanup and the later steps tell by null pointers and zero
  // atoms what has been made so far.
  auto *ctx = static_cast<Pptx_SectionContext *>(Pal_Mem_calloc(1, sizeof(Pptx_SectionContext)));
  auto *block = static_cast<Ppml_SectionTables *>(Pal_Mem_calloc(1, sizeof(Ppml_SectionTables)));
  Drml_Parser_Tables *drawingTables = Drml_Parser_Tables_create();
  long err = ctx == nullptr || block == nullptr || drawingTables == nullptr ? Ppml_Err_NoMemory : 0;
  int animation = 0;
  if (err == 0) {
    WenaxContext *engine = ooxml->context;
    animation = engine != nullptr && Pal_Properties_getInt(engine, engine->properties, kAnimationKey, 0) != 0;
    ctx->ooxml = ooxml;
    ctx->drmlTables = drawingTables;
    // The builders fill block->rows one after another, each starting where the last one stopped.
    // The timing tables come last and depend on the same flag as the timing row in the sld table,
    // since that row points to them.
    Drml_Parser_TableRow *rows = Ppml_Parser_Tables_slide_create(block, block->rows);
    rows = Ppml_Parser_Tables_sld_create(block, drawingTables, rows, animation);
    rows = Ppml_Parser_Tables_clrMapOvr_create(block, rows);
    rows = Ppml_Parser_Tables_transition_create(block, rows);
    if (animation) Ppml_Parser_Tables_timingAll_create(&block->timing, rows);
  }
  if (err == 0) err = Edr_Obj_getW3CPropertyString(doc, slideGroup, u"part", &ctx->partName);
  if (err == 0 && ctx->partName == nullptr) err = Ppml_Err_NoMemory;
  if (err == 0) {
    char16_t *id = nullptr;
    err = Edr_Obj_getGroupIdString(doc, slideGroup, &id);
    ctx->sectionNumber = numberOfId(id);
    Pal_Mem_free(id);
  }
  uint32_t drawingAtom = 0;
  if (err == 0) err = Edr_Dict_addCharString(doc, "Drawing", &drawingAtom);
  // The group is created before the parse so that the shapes have a place to go. Its presence
  // under the Slide group is also what translateMasterCallback tests to avoid reading a section
  // twice.
  if (err == 0) err = Edr_Primitive_group(doc, slideGroup, 2, drawingAtom, &ctx->drawing);
  if (err == 0) err = masterAtom(doc, ctx->sectionNumber, &ctx->sectionAtom);
  if (err == 0) {
    // Relationships that cannot be opened are no error; findParent and addMasterTheme both accept
    // a null list.
    if (Opc_Rels_open(ooxml->package, ctx->partName, &ctx->rels) != 0) ctx->rels = nullptr;
    // Masters are left out because they have relationships to their own layouts, which findParent
    // would take for parents.
    if (ustrstrchar(ctx->partName, "slideMaster") == nullptr) err = findParent(ctx, doc);
  }
  if (err == 0)
    err = Drml_Parser_parse(ctx, ctx->partName, ctx->prefixes, ooxml, ooxml->package, ctx->rels, nullptr,
                            &block->slide, drawingTables, nullptr, "p14");
  // A parse that ended inside p:timing leaves the entries it had open.
  if (ctx != nullptr) {
    Pptx_AnimationStack_release(static_cast<Pptx_AnimationStack *>(ctx->animationStack));
    ctx->animationStack = nullptr;
  }
  if (err == 0) err = Edr_Drawing_registerDrawing(doc, ctx->drawing, 0, 0, 0);
  if (err == 0) numberSmartArtShapes(ooxml);
  // The theme has to be added before the sheet is handed over below, since its rule goes into
  // ctx->styleSheet and may be what creates it. A master with such a rule thus takes the first
  // branch.
  if (err == 0) err = addMasterTheme(ooxml, ctx, drawingTables);
  if (err == 0) {
    if (ctx->styleSheet != nullptr) {
      err = Edr_addStyleSheet(doc, ctx->styleSheet);
      // The document holds the sheet from here on; one still set at the cleanup was never added
      // and is destroyed there.
      if (err == 0) ctx->styleSheet = nullptr;
    } else {
      err = cloneMasterStyleSheet(ooxml, ctx, ctx->parentAtom != 0 ? ctx->parentAtom : ctx->sectionAtom,
                                  ctx->partName);
    }
  }
  if (ctx != nullptr) {
    if (ctx->styleSheet != nullptr) Edr_StyleSheet_destroy(ctx->styleSheet);
    Ooxml_clearPrefixTable(ctx->prefixes);
    if (ctx->rels != nullptr) Opc_Rels_close(ctx->rels);
    Edr_Obj_releaseHandle(doc, ctx->drawing);
    Pal_Mem_free(ctx->partName);
    Pal_Mem_free(ctx);
  }
  Drml_Parser_Tables_destroy(drawingTables);
  Pal_Mem_free(block);
  return err;
}

// ---- Adding a slide -------------------------------------------------------------------------------------------

namespace {

// The section at the index among the root's children, claimed; NULL past the last.
long sectionAt(Edr *doc, Edr_Object *root, int32_t index, Edr_Object **section) {
  *section = nullptr;
  // Only one child is held at a time: the next sibling is fetched before the current handle is
  // released. Index 0 returns the first child and index 2 takes two steps. Running off the end
  // gives NULL with no error, so the caller has to test for both.
  Edr_Object *child = nullptr;
  long err = Edr_Obj_getFirstChild(doc, root, &child);
  for (int32_t i = 0; err == 0 && child != nullptr && i < index; i++) {
    Edr_Object *next = nullptr;
    err = Edr_Obj_getNextSibling(doc, child, &next);
    Edr_Obj_releaseHandle(doc, child);
    child = next;
  }
  if (err != 0) {
    Edr_Obj_releaseHandle(doc, child);
    return err;
  }
  *section = child;
  return 0;
}

// One more than the highest id among the root's children.
long nextSlideId(Edr *doc, Edr_Object *root, uint32_t *id) {
  // Starting from 0, a root without readable ids gives 1; ids 256 and 258 give 259, so gaps are
  // not filled.
  uint32_t highest = 0;
  Edr_Object *child = nullptr;
  long err = Edr_Obj_getFirstChild(doc, root, &child);
  while (err == 0 && child != nullptr) {
    char16_t *text = nullptr;
    // A child whose id is missing or cannot be read is skipped and does not end the search.
    if (Edr_Obj_getGroupIdString(doc, child, &text) == 0 && text != nullptr) {
      uint32_t value = numberOfId(text);
      if (value > highest) highest = value;
    }
    Pal_Mem_free(text);
    Edr_Object *next = nullptr;
    err = Edr_Obj_getNextSibling(doc, child, &next);
    Edr_Obj_releaseHandle(doc, child);
    child = next;
  }
  Edr_Obj_releaseHandle(doc, child);
  *id = highest + 1;
  return err;
}

}  // namespace

// Adds an empty slide modelled on the section before the position. Position 3 takes the section at
// index 2 as template and passes 3 to Edr_addSection; positions 0 and 1 both use the first section
// and pass 1. The document therefore needs at least one section with a drawing.
long addSection(Edr *document, int32_t position) {
  if (document == nullptr || position < 0) return kErrNoRoot;
  Edr_Object *root = nullptr;
  long err = Edr_getRoot(document, &root);
  if (err != 0 || root == nullptr) return err != 0 ? err : kErrNoRoot;
  uint32_t id = 0;
  err = nextSlideId(document, root, &id);
  uint32_t idAtom = 0;
  if (err == 0) {
    char text[16];
    Pal_snprintf(text, sizeof text, "%u", id);
    err = Edr_Dict_addCharString(document, text, &idAtom);
  }
  Edr_Object *templ = nullptr;
  if (err == 0) err = sectionAt(document, root, position > 0 ? position - 1 : 0, &templ);
  // The template and its drawing are both checked before Edr_addSection is called, so a position
  // beyond the sections fails without a new section being made.
  if (err == 0 && templ == nullptr) err = kErrNoRoot;
  Edr_Object *templDrawing = nullptr;
  if (err == 0) err = Edr_Obj_getFirstChild(document, templ, &templDrawing);
  if (err == 0 && templDrawing == nullptr) err = kErrNoRoot;
  Edr_Object *made = nullptr;
  if (err == 0) {
    err = Edr_addSection(document, position > 0 ? position : 1, &made);
    if (err == 0 && made == nullptr) err = kErrBadPosition;
  }
  if (err == 0) err = Edr_Obj_copyGroupTypeAndStyles(document, made, templ);
  // The id is set after the copy from the template, so that the new section ends up with its own
  // unused number.
  if (err == 0) err = Edr_Obj_setGroupId(document, made, idAtom);
  // The copy's drawing has the template's type and style names (and so its layout) but no shapes.
  Edr_Object *drawing = nullptr;
  uint32_t drawingType = 0;
  // The type is needed up front because Edr_Primitive_group takes it when the drawing is made; the
  // styles follow in the copy after it.
  if (err == 0) err = Edr_Obj_getGroupType(document, templDrawing, &drawingType);
  if (err == 0) err = Edr_Primitive_group(document, made, 2, drawingType, &drawing);
  if (err == 0) err = Edr_Obj_copyGroupTypeAndStyles(document, drawing, templDrawing);
  // The drawing is a copy of the template's group record: its colour map travels with it.
  Edr_StyleRule *attributes = nullptr;
  if (err == 0) err = Edr_Obj_getGroupAttrStyleRule(document, templDrawing, &attributes);
  if (err == 0 && attributes != nullptr) {
    err = Edr_Obj_setGroupAttrStyleRule(document, drawing, attributes);
    // Cleared whatever the call returned, so that the destroy below does not touch a rule that was
    // handed over.
    attributes = nullptr;
  }
  Edr_StyleRule_destroy(attributes);
  // Reached on success and failure alike; handles that were never obtained are still null here.
  Edr_Obj_releaseHandle(document, drawing);
  Edr_Obj_releaseHandle(document, made);
  Edr_Obj_releaseHandle(document, templDrawing);
  Edr_Obj_releaseHandle(document, templ);
  Edr_Obj_releaseHandle(document, root);
  return err;
}
