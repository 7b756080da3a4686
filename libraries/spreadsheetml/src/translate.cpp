// The XLSX import driver: the translate context, the block of parser-table nodes, the parts read in their
// fixed order (workbook, theme, styles, shared strings, then each sheet with what it refers to), the
// per-part parse, the drawing base rule and what is installed on the document at the end.
#include "spreadsheetml/translate.h"
#include "spreadsheetml/tables.h"

#include "spreadsheetml/sharedstrings.h"
#include "spreadsheetml/spreadsheetml.h"

#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "drawing/drawinginfo.h"
#include "drawingml/drml_tables.h"
#include "drawingml/drml_theme.h"
#include "drawingml/drml_theme_parser.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/events.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/locale.h"
#include "pal/mem.h"
#include "ssheet/cellstyle.h"
#include "ssheet/worksheet.h"
#include "url/url.h"

#include <initializer_list>

// ---- Context ------------------------------------------------------------------------------------------------

Ssml_Translate_Context *Ssml_Translate_contextCreate(Ooxml_Context *ooxml) {
  // Zeroed, so lists, counts and pointers all start empty and only the fields that need another
  // value are set below.
  auto *ctx = static_cast<Ssml_Translate_Context *>(Pal_Mem_calloc(1, sizeof(Ssml_Translate_Context)));
  if (ctx == nullptr) return nullptr;
  ctx->ooxml = ooxml;
  ctx->engine = ooxml != nullptr ? ooxml->context : nullptr;
  ctx->locale = Pal_getLocale();
  ctx->rowLimit = Ssml_NoRowLimit;
  // Unprefixed names of a part are SpreadsheetML until the part declares otherwise: early packages declare a
  // default namespace of their own that the engine does not know, and their parts read as SpreadsheetML.
  ctx->prefixes[Ooxml_Ns_SpreadsheetMain] = static_cast<char *>(Pal_Mem_calloc(1, 1));
  if (ctx->prefixes[Ooxml_Ns_SpreadsheetMain] == nullptr) {
    // Nothing but the context itself is owned at this point, so a plain free is enough in place of
    // the full teardown.
    Pal_Mem_free(ctx);
    return nullptr;
  }
  return ctx;
}

// Frees everything the context owns, in an order that matters: the table and the style fields go
// while the workbook is still there, and the context itself goes last. A null context is accepted.
void Ssml_Translate_contextDestroy(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr) return;
  for (Ssml_WorkbookView *view = ctx->workbookViews; view != nullptr;) {
    // The next pointer is read before the node is freed; the sheet list below follows the same
    // pattern.
    Ssml_WorkbookView *next = view->next;
    Pal_Mem_free(view);
    view = next;
  }
  for (Ssml_SheetEntry *entry = ctx->sheets; entry != nullptr;) {
    Ssml_SheetEntry *next = entry->next;
    Ssml_Workbook_destroySheetEntry(entry);
    entry = next;
  }
  // Catches a table left open by a part that broke off between its start and its end.
  Ssml_Table_destroy(ctx);
  // The style fields first: they clear the workbook's pointers to the context's fonts.
  Ssml_Stylesheet_freeContext(ctx);
  // A workbook that never reached the document is the context's.
  if (ctx->workbook != nullptr && CompactTable_Workbook_retrieveFromEdr(ctx->ooxml->document) != ctx->workbook)
    CompactTable_Workbook_destroy(ctx->workbook);
  // A workbook that the document holds lives on there. Only the pointer is dropped, so the steps
  // below can't reach it through the context.
  ctx->workbook = nullptr;
  // Five of these lists were emptied after each sheet by readSheet. The defined names last for the
  // whole import and are released only here.
  for (Ssml_PendingList *list : {&ctx->definedNames, &ctx->hyperlinks, &ctx->comments, &ctx->tables, &ctx->pivots,
                                 &ctx->panes})
    Ssml_AttachedObj_destroyList(list);
  Ssml_Worksheet_freeSheetState(ctx);
  // The hook gets a context that is still allocated, so it has to run before the frees below.
  if (const Ssml_Hooks *h = Ssml_getHooks(); h->sheetEnd != nullptr) h->sheetEnd(ctx);
  Pal_Mem_free(ctx->alignedRules);
  Pal_Mem_free(ctx->ruleDigests);
  Pal_Mem_free(ctx->ruleSlots);
  Ssml_Utils_freeTempBuffer(&ctx->tempBuffer);
  Ssml_Rels_destroy(ctx->partRels);
  Ooxml_clearPrefixTable(ctx->prefixes);
  Pal_Mem_free(ctx);
}

// Declares each named font of the context to the document and stops at the first failure. The
// fonts go with the context, so this has to run before Ssml_Translate_contextDestroy.
long Ssml_Translate_declareFonts(Ssml_Translate_Context *ctx, Edr *document) {
  if (ctx == nullptr || document == nullptr) return Ssml_Err_BadArgument;
  for (uint16_t i = 0; ctx->fonts != nullptr && i < ctx->fontCount; i++) {
    // Gaps in the array and fonts without a name are passed over.
    if (ctx->fonts[i] == nullptr || ctx->fonts[i]->name == nullptr) continue;
    long err = Edr_declareFont(document, ctx->fonts[i]->name, nullptr);
    if (err != 0) return err;
  }
  return 0;
}

void Ssml_Translate_setError(Ssml_Translate_Context *ctx, Drml_Parser *frame, long error) {
  if (ctx == nullptr || error == 0) return;
  // The first error wins. If a second one follows, the context keeps the first, and the parser
  // below is given the first as well.
  if (ctx->error == 0) ctx->error = error;
  // The flag that start handlers test on entry. Ssml_Translate_parsePart lowers it again after the
  // part.
  ctx->stop = 1;
  if (frame != nullptr) Drml_Parser_checkError(frame, ctx->error);
}

// The cast holds only in parses started with the context as their user data. The theme parse
// passes its own parser state, so its handlers must not call this.
Ssml_Translate_Context *Ssml_Translate_contextOf(Drml_Parser *frame) {
  return frame != nullptr ? static_cast<Ssml_Translate_Context *>(Drml_Parser_globalUserData(frame)) : nullptr;
}

// ---- The block of nodes -------------------------------------------------------------------------------------

namespace {

// The table itself must exist, since it is used without a test. Its entries may be null, and
// callers test each one before the call.
const Ssml_Hooks &hooks() { return *Ssml_getHooks(); }

// The creators in the order they run: the pre-pass table before the worksheet table.
constexpr Ssml_Node kCreateOrder[] = {
    Ssml_Node_Workbook,     Ssml_Node_Styles,       Ssml_Node_SharedStrings, Ssml_Node_WorksheetPrePass,
    Ssml_Node_Worksheet,    Ssml_Node_Chartsheet,   Ssml_Node_TableSize,     Ssml_Node_Table,
    Ssml_Node_Pivot,        Ssml_Node_Vml,          Ssml_Node_Drawing,       Ssml_Node_DrawingSize,
    Ssml_Node_DrawingAnchor, Ssml_Node_DrawingSmartArt, Ssml_Node_Comments,
};
// Checks the number of entries only: a node added to the enumeration must be added here too, but a
// doubled one would go unnoticed.
static_assert(sizeof kCreateOrder / sizeof kCreateOrder[0] == Ssml_NodeCount);

// The workbook, styles and shared string nodes have fixed creators; the others come from the hook
// table, indexed by node. An entry with a null create is a node without a reader.
Ssml_NodeCreator creatorOf(int32_t node) {
  if (node == Ssml_Node_Workbook) return Ssml_NodeCreator{Ssml_Workbook_RowCount, Ssml_Parser_Tables_workbook_create};
  if (node == Ssml_Node_Styles) return Ssml_NodeCreator{Ssml_Stylesheet_RowCount, Ssml_Parser_Tables_styles_create};
  if (node == Ssml_Node_SharedStrings) return Ssml_NodeCreator{Ssml_Sst_RowCount, Ssml_Parser_Tables_sst_create};
  return hooks().nodes[node];
}

}  // namespace

// Works in two rounds over the same creators: the first adds up the declared rows, the second lets
// each creator fill its node from one shared allocation. Growing the memory in between would leave
// nodes pointing at old rows.
long Ssml_Parser_TablesBlock_create(Ssml_Translate_Context *ctx, Ssml_Parser_TablesBlock *block) {
  if (ctx == nullptr || block == nullptr) return Ssml_Err_BadArgument;
  *block = Ssml_Parser_TablesBlock{};
  int64_t rows = 0;
  for (int32_t node = 0; node < Ssml_NodeCount; node++) {
    Ssml_NodeCreator creator = creatorOf(node);
    if (creator.create != nullptr && creator.rowCount > 0) rows += creator.rowCount;
  }
  // The extra row keeps the request above zero even when no creator declares any rows. It is not
  // counted in block->end.
  block->rows = static_cast<Drml_Parser_TableRow *>(Pal_Mem_calloc(static_cast<size_t>(rows) + 1,
                                                                     sizeof(Drml_Parser_TableRow)));
  if (block->rows == nullptr) return Ssml_Err_NoMemory;
  block->cursor = block->rows;
  block->end = block->rows + rows;
  for (Ssml_Node node : kCreateOrder) {
    Ssml_NodeCreator creator = creatorOf(node);
    // The node stays as the reset left it, without rows, and Ssml_Translate_parsePart takes that
    // as a part to leave unread.
    if (creator.create == nullptr) continue;
    // Kept to measure what the creator used: one that declares 5 rows and starts at row 10 may
    // leave the cursor anywhere from 10 to 15.
    Drml_Parser_TableRow *start = block->cursor;
    long err = creator.create(&block->nodes[node], &block->cursor, ctx);
    // A creator that wrote past its declared rows has broken the block.
    if (err == 0 && (block->cursor < start || block->cursor - start > creator.rowCount)) err = Ssml_Err_BadArgument;
    if (err != 0) {
      // Resets the block as well, so the destructor of Import can call the same function again
      // without harm.
      Ssml_Parser_TablesBlock_destroy(block);
      return err;
    }
  }
  return 0;
}

// One free ends the rows of all nodes, so the block must outlive every parse that uses one of
// them. After the reset a second call does nothing.
void Ssml_Parser_TablesBlock_destroy(Ssml_Parser_TablesBlock *block) {
  if (block == nullptr) return;
  Pal_Mem_free(block->rows);
  *block = Ssml_Parser_TablesBlock{};
}

// ---- Parts --------------------------------------------------------------------------------------------------

long Ssml_Translate_parsePart(Ssml_PartSource *source, void *userData, const char16_t *partName,
                              Drml_Parser_Tables *drmlTables, Drml_Parser_TableNode *rootNode, Ooxml_TagId rootTag,
                              const char *requiresPrefix) {
  if (source == nullptr || source->ctx == nullptr || partName == nullptr || rootNode == nullptr)
    return Ssml_Err_BadArgument;
  // A node without rows belongs to a reader that is not part of the engine: its part stays unread.
  if (rootNode->rowCount == 0) return 0;
  Ssml_Translate_Context *ctx = source->ctx;
  Ooxml_Context *ooxml = ctx->ooxml;
  // The root check and the element stack are set up anew for each part, since one that broke off
  // may have left elements open.
  ctx->expectedRoot = rootTag;
  ctx->rootSeen = 0;
  Ssml_Utils_clearElements(&ctx->elementStack);
  ctx->styleCacheCount = 0;
  ctx->partSize = 0;
  Opc_Part *part = nullptr;
  // Failing to open the part is not reported from here. The size then stays 0 and the parse below
  // decides what the failure means.
  if (Opc_Part_open(ooxml->package, partName, &part) == 0 && part != nullptr) {
    ctx->partSize = Opc_Part_getSize(part);
    Opc_Part_close(part);
  }
  Opc_Rels *own = nullptr;
  // A part without relationships of its own is parsed with those of the workbook instead.
  if (Opc_Rels_open(ooxml->package, partName, &own) != 0) own = nullptr;
  long err = Drml_Parser_parse(userData, partName, ctx->prefixes, ooxml, ooxml->package,
                               own != nullptr ? own : source->workbookRels, nullptr, rootNode, drmlTables, nullptr,
                               requiresPrefix);
  // Only the part's own relationships are closed. The workbook's belong to the import and serve
  // the parts that follow.
  if (own != nullptr) Opc_Rels_close(own);
  Ssml_Utils_freeTempBuffer(&ctx->tempBuffer);
  // An error from the parser comes first. One that a handler stored without telling the parser, as
  // Ssml_Table_endTable does, reaches the caller only through this line.
  if (err == 0) err = ctx->error;
  // The next part starts afresh.
  ctx->error = 0;
  ctx->stop = 0;
  return err;
}

// Adds the rule that gives the "Drawing" type its display value and, with a theme, the theme's
// properties. It needs the style sheet made by startDocument and must come after readTheme.
long Ssml_Translate_addDrawingRule(Ssml_Translate_Context *ctx, int haveTheme) {
  if (ctx == nullptr || ctx->styleSheet == nullptr) return Ssml_Err_BadArgument;
  Edr *document = ctx->ooxml->document;
  uint32_t atom = 0;
  long err = Edr_Dict_addCharString(document, "Drawing", &atom);
  if (err != 0) return err;
  // Kept in the context, so later steps can use the type without another dictionary lookup.
  ctx->drawingType = atom;
  Edr_StyleRule *rule = nullptr;
  err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  Edr_Style_Property display;
  Edr_Style_initialiseProperty(&display);
  Edr_Style_setPropertyType(&display, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Drawing);
  err = Edr_StyleRule_addProperty(rule, &display);
  // A theme part that was found but turned out to be no theme arrives here with haveTheme 0, even
  // though ctx->themeParser is set.
  if (err == 0 && haveTheme && ctx->themeParser != nullptr) err = Drml_Theme_apply(rule, ctx->themeParser);
  if (err == 0) err = Edr_StyleRule_setTypeSelector(rule, atom);
  if (err == 0) err = Edr_StyleSheet_addRule(ctx->styleSheet, &rule);
  // Reached on success and on failure alike. The rule was handed over by its address, so this
  // releases whatever the pointer still holds.
  Edr_StyleRule_destroy(rule);
  return err;
}

Ooxml_SmartArtInfo *Ssml_Translate_createSmartArtInfo(uint32_t frames) {
  auto *info = static_cast<Ooxml_SmartArtInfo *>(Pal_Mem_calloc(1, sizeof(Ooxml_SmartArtInfo)));
  if (info == nullptr) return nullptr;
  // At least one byte is requested, so a null result always means that memory ran out. With no
  // frames, frameCount still says 0.
  info->frames = static_cast<uint8_t *>(Pal_Mem_calloc(frames > 0 ? frames : 1, 1));
  if (info->frames == nullptr) {
    Pal_Mem_free(info);
    return nullptr;
  }
  info->frameCount = frames;
  return info;
}

// ---- The import ---------------------------------------------------------------------------------------------

namespace {

constexpr uint32_t S = Ooxml_Ns_SpreadsheetMain;

// Gives the tag under which a root element is expected, always in the SpreadsheetML namespace.
Ooxml_TagId rootOf(const char *local) { return Ooxml_getBuiltInTagId(S, local); }

// What one import holds from step 3 to step 17.
struct Import {
  // Borrowed: the caller creates and destroys the context, and it must outlive this object because
  // the destructor writes to it.
  Ssml_Translate_Context *ctx = nullptr;
  // Has its own pointer to the context, which must be set along with the one above. The workbook
  // relationships in it are closed by the destructor.
  Ssml_PartSource source{};
  Drml_Parser_Tables *drmlTables = nullptr;
  Ssml_Parser_TablesBlock block{};
  Drawingml_Theme themeReader{};
  // Tells the destructor that the reader was initialised. An import that stops before the theme
  // must not finalise it.
  bool themeReaderLive = false;
  Drml_Theme_Parser themeState{};
  bool themeStateLive = false;

  // Releases what the import opened on every way out, so the functions below can return at the
  // first error. The live flags and null tests cover an import that stopped halfway.
  ~Import() {
    if (themeStateLive) Drml_Theme_Parser_finalise(&themeState);
    Ssml_Parser_TablesBlock_destroy(&block);
    Drml_Parser_Tables_destroy(drmlTables);
    if (themeReaderLive) Drawingml_Theme_finalise(&themeReader);
    if (source.workbookRels != nullptr) Opc_Rels_close(source.workbookRels);
    if (ctx != nullptr) {
      // Both pointers lead into this object, while the context lives on. Left in place, they would
      // dangle during the context's own teardown.
      ctx->theme = nullptr;
      ctx->themeParser = nullptr;
    }
  }

  // The workbook relationship of the type's target, null without one.
  long partOfType(const char *suffix, char16_t **name) {
    *name = nullptr;
    // A package without workbook relationships has no parts of any type, which is reported as
    // success with a null name. A name that is given has to be freed by the caller.
    if (source.workbookRels == nullptr) return 0;
    return Ooxml_Opc_getTargetName(source.workbookRels, suffix, 1, name);
  }

  // Runs Ssml_Translate_parsePart with the import's own tables. Without user data the handlers get
  // the context, which Ssml_Translate_contextOf relies on.
  long parse(const char16_t *name, Ssml_Node node, const char *root, void *userData = nullptr,
             const char *requiresPrefix = nullptr) {
    long err = Ssml_Translate_parsePart(&source, userData != nullptr ? userData : ctx, name, drmlTables,
                                        &block.nodes[node], root != nullptr ? rootOf(root) : 0, requiresPrefix);
    // A relationship to a part the package lacks leaves what it would give at its defaults.
    return err == Opc_Err_NoSuchPart ? 0 : err;
  }
};

long readTheme(Import &im, int *found) {
  *found = 0;
  char16_t *name = nullptr;
  long err = im.partOfType("theme", &name);
  // A workbook without a theme is normal: the result is 0 and found stays 0.
  if (err != 0 || name == nullptr) return err;
  pal::MemPtr<char16_t> owned(name);
  *found = 1;
  if (!Drawingml_Theme_initialise(&im.themeReader, im.ctx->ooxml, name)) return Ssml_Err_NoMemory;
  // Raised directly after the initialisation, so that a later failure still leaves the destructor
  // to finalise the reader.
  im.themeReaderLive = true;
  im.ctx->theme = &im.themeReader;
  // A theme that cannot be read leaves the workbook with black theme colours.
  (void)Drawingml_Theme_parse(&im.themeReader);
  Drml_Theme_Parser_initialise(&im.themeState, im.ctx->ooxml->document);
  im.themeStateLive = true;
  im.ctx->themeParser = &im.themeState;
  Ssml_Translate_Context *ctx = im.ctx;
  Opc_Rels *rels = nullptr;
  if (Opc_Rels_open(ctx->ooxml->package, name, &rels) != 0) rels = nullptr;
  // The theme part gets a prefix table of its own, so its declarations don't end up in
  // ctx->prefixes, which the workbook parts share.
  char *prefixes[Ooxml_NamespaceCount] = {};
  err = Drml_Parser_parse(&im.themeState, name, prefixes, ctx->ooxml, ctx->ooxml->package, rels, nullptr,
                          &im.drmlTables->theme, im.drmlTables, nullptr, nullptr);
  Ooxml_clearPrefixTable(prefixes);
  if (rels != nullptr) Opc_Rels_close(rels);
  // A theme part whose root is no DrawingML theme (early packages wrote another namespace) is no theme.
  if (err == Drml_Parser_Err_Structure || err == Opc_Err_NoSuchPart) {
    *found = 0;
    err = 0;
  }
  return err;
}

// Reads the workbook's part of one type. A workbook without such a relationship gives success with
// nothing read, so callers supply defaults where they need them.
long readPartOfType(Import &im, const char *suffix, Ssml_Node node, const char *root) {
  char16_t *name = nullptr;
  long err = im.partOfType(suffix, &name);
  if (err == 0 && name != nullptr) err = im.parse(name, node, root);
  Pal_Mem_free(name);
  return err;
}

// Step 8: the styles part, the defaults it lacks and one cell style rule per XF.
long readStyles(Import &im) {
  Ssml_Translate_Context *ctx = im.ctx;
  long err = readPartOfType(im, "styles", Ssml_Node_Styles, "styleSheet");
  if (err != 0) return err;
  CompactTable_Workbook *wb = ctx->workbook;
  // Also true when there was no styles part at all, as nothing has been counted then. One missing
  // kind is enough to ask for the defaults.
  if (wb->xfCount == 0 || ctx->fontCount == 0 || ctx->fills == nullptr || ctx->fillCapacity == 0 ||
      ctx->borders == nullptr || ctx->borderCapacity == 0)
    err = Ssml_Stylesheet_addDefaults(ctx);
  // Has to follow the defaults, which may have added the very formats the rules are made from.
  if (err == 0) err = Ssml_Stylesheet_createCtStyleRules(ctx);
  return err;
}

// The table parts of a sheet, read for their size before the sheet is built and again after it.
struct KeptParts {
  char16_t **names = nullptr;
  uint32_t count = 0;
  // Frees the names that were kept however readSheet ends. The count covers stored names only, so
  // a failed growth leaves nothing extra to free.
  ~KeptParts() {
    for (uint32_t i = 0; i < count; i++) Pal_Mem_free(names[i]);
    Pal_Mem_free(names);
  }
  // Takes the name; 1 out of memory (the name is freed).
  long keep(char16_t *name) {
    // The result goes to a variable of its own, because on failure the old array is still valid
    // and the destructor needs it.
    auto *grown = static_cast<char16_t **>(Pal_Mem_realloc(names, (size_t{count} + 1) * sizeof(char16_t *)));
    if (grown == nullptr) {
      Pal_Mem_free(name);
      return Ssml_Err_NoMemory;
    }
    names = grown;
    names[count++] = name;
    return 0;
  }
};

// The relationships the pre-pass stored, in document order: legacy drawings, table parts and drawings.
long readSheetParts(Import &im, Opc_Rels *sheetRels, Ssml_Rels *stored, KeptParts *tables) {
  const Ssml_Hooks &h = hooks();
  // Nothing is done without stored entries or without relationships, which covers a sheet part
  // that refers to nothing.
  for (uint32_t i = 0; stored != nullptr && sheetRels != nullptr && i < stored->count; i++) {
    Opc_Rel *rel = nullptr;
    long err = Opc_Rels_getRelById(sheetRels, stored->entries[i].id, &rel);
    if (err != 0) return err;
    // An id that names no relationship, and below it a target that can't be resolved, are passed
    // over so that one broken reference doesn't end the import.
    if (rel == nullptr) continue;
    char16_t *target = nullptr;
    if (Ooxml_Opc_getAbsoluteRelTarget(rel, &target) != 0 || target == nullptr) continue;
    pal::MemPtr<char16_t> owned(target);
    switch (stored->entries[i].type) {
      case Ssml_Rel_VmlDrawing:
        if (h.vmlRead != nullptr) err = h.vmlRead(im.ctx, &im.source, target, &im.block, im.drmlTables);
        break;
      case Ssml_Rel_Table:
        // Only the size is taken in this round, because the grid doesn't exist yet and must be
        // made large enough for the table.
        err = im.parse(target, Ssml_Node_TableSize, "table");
        // The name moves to the kept list, which readSheet goes through again once the grid is
        // built. keep frees the name itself when it fails, so letting go of it here leaks nothing.
        if (err == 0) err = tables->keep(owned.release());
        break;
      case Ssml_Rel_Drawing:
        // Takes only what the drawing asks of the sheet's size. Its content is read later, through
        // h.drawingRead in readSheet.
        if (h.drawingSize != nullptr) err = h.drawingSize(im.ctx, &im.source, target, &im.block, im.drmlTables);
        break;
      default:
        break;
    }
    if (err != 0) return err;
  }
  return 0;
}

// Every relationship of a worksheet part: comments, hyperlinks and pivot tables.
long readSheetRelationships(Import &im, Opc_Rels *sheetRels) {
  if (sheetRels == nullptr) return 0;
  // The same handle has already served the lookups by id, so the walk is set back to the first
  // relationship.
  Opc_Rels_rewind(sheetRels);
  for (;;) {
    Opc_Rel *rel = nullptr;
    long err = Opc_Rels_readRel(sheetRels, &rel);
    if (err != 0) return err;
    // The end of the list, and the normal way out of the loop.
    if (rel == nullptr) return 0;
    int32_t type = Ssml_Rels_getType(Opc_Rel_getType(rel));
    if (type == Ssml_Rel_Hyperlink) {
      // The target is passed on as written and not resolved to a part name, since a link may lead
      // outside the package.
      if (hooks().hyperlinkTarget != nullptr) err = hooks().hyperlinkTarget(im.ctx, Opc_Rel_getId(rel), Opc_Rel_getTarget(rel));
    } else if (type == Ssml_Rel_Comments || type == Ssml_Rel_PivotTable) {
      char16_t *target = nullptr;
      if (Ooxml_Opc_getAbsoluteRelTarget(rel, &target) == 0 && target != nullptr) {
        err = type == Ssml_Rel_Comments ? im.parse(target, Ssml_Node_Comments, "comments")
                                        : im.parse(target, Ssml_Node_Pivot, "pivotTableDefinition");
        Pal_Mem_free(target);
      }
    }
    if (err != 0) return err;
  }
}

// A grid that a failure kept from its document section has no owner: the section's grid object would have
// taken it. It leaves the workbook with the failure.
void dropUnplacedGrid(Ssml_Translate_Context *ctx) {
  CompactTable_Worksheet *sheet = ctx->currentSheet;
  if (sheet == nullptr || sheet->kind != CompactTable_Sheet_Grid || sheet->content.table == nullptr) return;
  CompactTable *grid = sheet->content.table;
  // Cleared before the grid is destroyed, as the sheet end hook still runs on this context
  // afterwards.
  ctx->currentSheet = nullptr;
  // The workbook has to let go of the grid first, or it would keep a pointer to freed memory.
  CompactTable_Workbook_removeTable(grid);
  CompactTable_destroy(grid);
}

// One sheet of the workbook's list (steps 10 to 16); index is its 1-based count.
long readSheet(Import &im, Ssml_SheetEntry *entry, const char16_t *partName, int32_t type, int32_t index) {
  Ssml_Translate_Context *ctx = im.ctx;
  const Ssml_Hooks &h = hooks();
  // Reset so that a failure before this sheet is created can't be taken for one of the previous
  // sheet, whose grid dropUnplacedGrid would then destroy.
  ctx->currentSheet = nullptr;
  ctx->sheet = entry;
  ctx->rowLimit = Ssml_NoRowLimit;
  long err = 0;
  bool worksheet = type == Ssml_Rel_Worksheet;
  if (worksheet) {
    entry->kind = Ssml_Sheet_Worksheet;
    // The worksheet part is parsed twice. This first pass stores the relationships that
    // readSheetParts follows; the second reads the sheet once the sizes are known.
    err = im.parse(partName, Ssml_Node_WorksheetPrePass, "worksheet");
    // The main pass goes through the rows again from the top, so the position left by the pre-pass
    // has to go.
    ctx->row = 0;
  } else {
    entry->kind = Ssml_Sheet_Chartsheet;
    err = im.parse(partName, Ssml_Node_Chartsheet, "chartsheet");
  }
  Opc_Rels *sheetRels = nullptr;
  KeptParts tables;
  // A worksheet counts as rooted only when the hook says that the pre-pass saw its root. Otherwise
  // nothing is built for it, and that is no error.
  bool rooted = !worksheet || (h.prePassRootSeen != nullptr && h.prePassRootSeen(ctx));
  if (err == 0 && rooted) {
    err = Opc_Rels_open(ctx->ooxml->package, partName, &sheetRels);
    // A sheet that refers to nothing has no relationships part. The handle then stays null, which
    // both relationship readers accept.
    if (err == Opc_Err_NoSuchPart) err = 0;
    if (err == 0) err = readSheetParts(im, sheetRels, ctx->partRels, &tables);
    if (err == 0 && worksheet) {
      // What the drawings asked of the sheet's size, kept across the main pass, which starts a new size record.
      auto *asked = static_cast<Ssml_SheetSize *>(ctx->size);
      int32_t askedColumns = asked != nullptr ? asked->columnCount : 0, askedRows = asked != nullptr ? asked->rowCount : 0;
      err = im.parse(partName, Ssml_Node_Worksheet, "worksheet");
      // The kept size is applied only when both counts are above 0, so a sheet nobody asked to
      // enlarge keeps the size its own cells gave it.
      if (err == 0 && ctx->size != nullptr && askedColumns > 0 && askedRows > 0)
        err = Ssml_Worksheet_updateSheetSize(ctx, static_cast<uint32_t>(askedColumns), static_cast<uint32_t>(askedRows));
      // The grid is made here, after all the sizes are in and before the table parts are read,
      // since these look it up through the current sheet.
      if (err == 0 && h.createWorksheet != nullptr) err = h.createWorksheet(ctx);
    } else if (err == 0 && h.createChartsheet != nullptr) {
      err = h.createChartsheet(ctx);
    }
    if (err == 0 && ctx->currentSheet != nullptr) {
      ctx->currentSheet->isProtected = static_cast<int32_t>(ctx->sheetProtected);
      // Cleared once it is handed over, or the next sheet would count as protected too.
      ctx->sheetProtected = 0;
      if (h.drawingRead != nullptr) err = h.drawingRead(ctx, &im.source, partName, &im.block, im.drmlTables);
    }
    // The second reading of the table parts, now for their content. Ssml_Table_tableStart ignores
    // a table while there is no grid, so this can't move above the creation.
    for (uint32_t i = 0; err == 0 && i < tables.count; i++) err = im.parse(tables.names[i], Ssml_Node_Table, "table");
    if (err == 0 && worksheet) err = readSheetRelationships(im, sheetRels);
  }
  if (sheetRels != nullptr) Opc_Rels_close(sheetRels);
  // The stored relationships are the pre-pass's record for this one sheet. The next sheet must
  // start without them.
  Ssml_Rels_destroy(ctx->partRels);
  ctx->partRels = nullptr;
  if (err == 0 && ctx->currentSheet != nullptr) {
    if (worksheet && h.completeSheet != nullptr) err = h.completeSheet(ctx);
    if (err == 0 && h.createEdr != nullptr) err = h.createEdr(ctx, index);
  } else if (err != 0 && worksheet) {
    dropUnplacedGrid(ctx);
  }
  // From here on the cleanup runs for failed sheets too, so nothing of this sheet carries over to
  // the next or to the context's teardown.
  if (h.sheetEnd != nullptr) h.sheetEnd(ctx);
  // What the sheet left pending and no grid took is the sheet's alone.
  for (Ssml_PendingList *list : {&ctx->hyperlinks, &ctx->comments, &ctx->tables, &ctx->pivots, &ctx->panes})
    Ssml_AttachedObj_destroyList(list);
  Ooxml_Context_releaseSmartArtInfo(ctx->ooxml);
  Pal_Mem_free(entry->vmlPart);
  entry->vmlPart = nullptr;
  ctx->sheet = nullptr;
  return err;
}

long readSheets(Import &im) {
  Ssml_Translate_Context *ctx = im.ctx;
  int32_t index = 0;
  for (Ssml_SheetEntry *entry = ctx->sheets; entry != nullptr; entry = entry->next) {
    // Entries without a relationship id can't lead to a part and are passed over, as is every
    // sheet of a workbook without relationships.
    if (entry->relId == nullptr || im.source.workbookRels == nullptr) continue;
    Opc_Rel *rel = nullptr;
    long err = Opc_Rels_getRelById(im.source.workbookRels, entry->relId, &rel);
    if (err != 0) return err;
    if (rel == nullptr) continue;
    int32_t type = Ssml_Rels_getType(Opc_Rel_getType(rel));
    // A dialog sheet or a sheet of any other kind is passed over rather than ending the import.
    if (type != Ssml_Rel_Worksheet && type != Ssml_Rel_Chartsheet) {
      // Only counted here; the import reports the total at its end.
      ctx->skippedSheetTypes++;
      continue;
    }
    char16_t *partName = nullptr;
    err = Ooxml_Opc_getAbsoluteRelTarget(rel, &partName);
    if (err != 0) return err;
    // Counts the sheets that are read, not the entries: a worksheet, a dialog sheet and another
    // worksheet get 1, none and 2.
    index++;
    err = readSheet(im, entry, partName, type, index);
    Pal_Mem_free(partName);
    if (err != 0) return err;
  }
  return 0;
}

long startDocument(Ssml_Translate_Context *ctx) {
  Edr *document = ctx->ooxml->document;
  if (Edr_getOnDemandLoading(document)) {
    long err = Edr_setAgentContext(document, document);
    if (err != 0) return err;
  }
  long err = Edr_setDocType(document, Ssml_DocType);
  if (err != 0) return err;
  Edr_setWordmlDrmlDirect(document, 1);
  Edr_Object *root = nullptr;
  err = Edr_getRoot(document, &root);
  if (err == 0) err = Edr_Obj_setGroupStyle(document, root, ssheet_atom::kDocument);
  // The handle is released whether or not the style was set, so an error from the step before
  // doesn't leak it.
  if (root != nullptr) Edr_Obj_releaseHandle(document, root);
  // Fills ctx->styleSheet, without which Ssml_Translate_addDrawingRule refuses to work.
  if (err == 0) err = SSheet_Edr_createBasicStyleSheet(ctx->engine, document, &ctx->styleSheet);
  return err;
}

// Steps 4 and 5: the workbook part, after which the workbook belongs to the document.
long readWorkbook(Import &im) {
  Ssml_Translate_Context *ctx = im.ctx;
  Ooxml_Context *ooxml = ctx->ooxml;
  char16_t *name = nullptr;
  long err = Ooxml_Opc_getMainTargetName(ooxml->package, "officeDocument", &name);
  if (err != 0) return err;
  pal::MemPtr<char16_t> owned(name);
  err = Opc_Rels_open(ooxml->package, name, &im.source.workbookRels);
  // A workbook without a relationships part is still read. The later steps then find no theme,
  // styles, strings or sheets to follow.
  if (err == Opc_Err_NoSuchPart) err = 0;
  if (err != 0) return err;
  err = im.parse(name, Ssml_Node_Workbook, "workbook");
  if (err != 0) return err;
  // A parse can succeed without building anything, so the results are checked before later steps
  // use them without a test.
  if (ctx->workbook == nullptr) return Ssml_Err_NoWorkbook;
  if (ctx->sheets == nullptr) return Ssml_Err_NoSheets;
  // From here the document holds the workbook. Ssml_Translate_contextDestroy compares the two
  // pointers and leaves a held workbook alone.
  err = CompactTable_Workbook_addToEdr(ctx->workbook, ooxml->document);
  if (err != 0) return err;
  Url *url = nullptr;
  err = Edr_getSourceUrl(ooxml->document, &url);
  if (err == 0 && url != nullptr) {
    // The workbook takes over the URL in place of its old address, which is freed first. Without a
    // source URL the old address stays.
    Url_destroy(ctx->workbook->address);
    ctx->workbook->address = url;
  }
  return err;
}

// Sends one notice with the total rather than one per sheet, and none for 0. A notice that can't
// be sent doesn't change the import's result.
void tellSkipped(Edr *document, long code, uint32_t count) {
  if (count > 0) (void)Edr_Event_dispatchInfo(document, static_cast<int32_t>(code), count);
}

}  // namespace

// Reads the workbook part and, on request, the theme, styles and shared strings, but no sheets.
// The context stays the caller's, while all that the import itself opened is released on return.
long Ssml_Translate_readWorkbookParts(Ssml_Translate_Context *ctx, int withStyles) {
  if (ctx == nullptr || ctx->ooxml == nullptr) return Ssml_Err_BadArgument;
  Import im;
  im.ctx = ctx;
  im.source.ctx = ctx;
  long err = Ssml_Parser_TablesBlock_create(ctx, &im.block);
  if (err == 0) err = readWorkbook(im);
  // The DrawingML tables are made only after this point, so a caller who wants just the workbook
  // doesn't pay for them.
  if (err != 0 || !withStyles) return err;
  if ((im.drmlTables = Drml_Parser_Tables_create()) == nullptr) return Ssml_Err_NoMemory;
  int theme = 0;
  err = readTheme(im, &theme);
  if (err == 0) err = readStyles(im);
  if (err == 0) err = readPartOfType(im, "sharedStrings", Ssml_Node_SharedStrings, "sst");
  // Runs after a failed read as well, like the same step in the full import.
  Ssml_Sst_handOver(ctx);
  return err;
}

// Runs the whole import as one chain in which each step is skipped once err is set. There is no
// early return after the context exists, so the teardown at the end is always reached.
long Spreadsheetml_translateDoc(Ooxml_Context *ooxml) {
  if (ooxml == nullptr || ooxml->document == nullptr || ooxml->package == nullptr) return Ssml_Err_BadArgument;
  Ssml_Translate_Context *ctx = Ssml_Translate_contextCreate(ooxml);
  if (ctx == nullptr) return Ssml_Err_NoMemory;
  Edr *document = ooxml->document;
  const Ssml_Hooks &h = hooks();
  long err = startDocument(ctx);
  {
    // The inner block ends the import object before the context is destroyed. Its destructor still
    // writes to the context, so the two must not swap.
    Import im;
    im.ctx = ctx;
    im.source.ctx = ctx;
    if (err == 0 && (im.drmlTables = Drml_Parser_Tables_create()) == nullptr) err = Ssml_Err_NoMemory;
    if (err == 0) err = Ssml_Parser_TablesBlock_create(ctx, &im.block);
    if (err == 0) {
      err = Edr_DrawingInfo_create(document, nullptr, 0);
      // A document that has its drawing registry already keeps it.
      if (err == 6) err = 0;
    }
    if (err == 0) err = readWorkbook(im);
    int theme = 0;
    if (err == 0) err = readTheme(im, &theme);
    // Comes after the theme, whose properties go into the rule, and gets the flag that says
    // whether there was one.
    if (err == 0) err = Ssml_Translate_addDrawingRule(ctx, theme);
    if (err == 0) err = readStyles(im);
    // Cells refer to shared strings by index, so the strings are read before the first sheet.
    if (err == 0) err = readPartOfType(im, "sharedStrings", Ssml_Node_SharedStrings, "sst");
    // What a part cut short left under construction still reaches the workbook.
    Ssml_Sst_handOver(ctx);
    if (err == 0) err = readSheets(im);
  }
  if (err == 0 && h.installSaveAs != nullptr) err = h.installSaveAs(document);
  if (err == 0 && h.installEditCallbacks != nullptr) err = h.installEditCallbacks(document);
  // Needs the fonts that the context still holds, so it stands before the teardown below.
  if (err == 0) err = Ssml_Translate_declareFonts(ctx, document);
  // Both notices go out even when the import failed, as the counts live in the context and are
  // gone after the next step.
  tellSkipped(document, Ssml_Err_BadSheetId, ctx->skippedSheetIds);
  tellSkipped(document, Ssml_Err_BadSheetType, ctx->skippedSheetTypes);
  Ssml_Translate_contextDestroy(ctx);
  return err;
}

// There is nothing to set up for the whole module, since all state lives in the context of a
// single import.
long Spreadsheetml_initialise(void) { return 0; }

void Spreadsheetml_finalise(void) {}
