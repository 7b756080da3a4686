// The ODT import driver: the import context, the parser table block, the three parts read in order
// ("/settings.xml", "/styles.xml", then the main part), the length conversion, and what the importer puts
// into the word-processing importer's hook table.
#include "odt/odt.h"
#include "odt/draw.h"

#include "odt/content.h"
#include "odt/document.h"
#include "odt/styles.h"
#include "odt_util.h"

#include "drawingml/drawingml_hooks.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/context.h"
#include "properties/properties.h"
#include "wordml/hooks.h"
#include "wordml/notes.h"
#include "wordml/numbering_parser.h"
#include "wordml/settings.h"
#include "wordml/stsh.h"
#include "wordml/styles.h"
#include "wordml/wordml.h"
#include "xml/xmltree.h"

#include <cmath>

namespace {

// Runs an import from package to document model on top of the word-processing importer's records,
// parser and hooks. Odt_translateDoc drives it: it allocates the records, has the table creators
// cut their rows from one shared block, parses the parts, and ends in one cleanup that success and
// later failures share. While a part is being parsed, code holding only a parser frame gets back
// to the import's state through Odt_globalOf and Odt_infoOf, and tests element names with Odt_is
// and Odt_parentIs. Errors are long codes with 0 for success, and the first one stops the steps
// that follow.
const Wordml_Hooks &hooks() { return *Wordml_getHooks(); }

// Lengths above this many units have no 24.8 form in 32 bits.
constexpr double kLargestUnits = 8388607.0;

// A length suffix and how many of that unit make one inch.
struct Unit {
  const char *suffix;
  double perInch;
};
// Every suffix must be two characters long, because Odt_inchesToUnits compares exactly the last
// two characters of the text.
constexpr Unit kUnits[] = {{"cm", 2.54}, {"mm", 25.4}, {"in", 1.0}, {"pt", 72.0}, {"pc", 6.0}};

// Parses one part with a prefix table of its own; its result goes back to the caller.
long parsePart(OdtGlobalUserData *global, const char16_t *name, Drml_Parser_TableNode *node) {
  // Local to this parse, so prefixes declared in the settings or styles part don't mix with
  // w->prefixes, which the main part uses.
  char *prefixes[Ooxml_NamespaceCount] = {};
  Ooxml_Context *ooxml = global->wordml.ooxmlContext;
  long err = Drml_Parser_parse(&global->wordml, name, prefixes, ooxml, ooxml->package, nullptr, nullptr, node,
                               global->wordml.drmlTables, nullptr, nullptr);
  // Cleared whether or not the parse succeeded, since the array goes out of scope here.
  Ooxml_clearPrefixTable(prefixes);
  return err;
}

// The settings record with its defaults; the part itself is read for nothing.
long translateSettings(OdtGlobalUserData *global, OdtTables *tables, Drml_Parser_TableRow **cursor) {
  Settings *settings = nullptr;
  long err = Settings_create(&settings);
  if (err != 0) return err;
  // Stored before the table step can fail, so the record is already attached to info when the
  // caller cleans up.
  global->wordml.info->settings = settings;
  err = Odt_Parser_Tables_settings_create(tables, &tables->settings, cursor, global->wordml.ooxmlContext->dictionaries);
  // The parse result is dropped on purpose: a settings part that can't be read leaves the defaults
  // in place and the import goes on. Only a failure to create the record or the table is returned.
  if (err == 0) (void)parsePart(global, Odt_SettingsPartName, &tables->settings);
  return err;
}

// Fails only when the table can't be built.
long translateStyles(OdtGlobalUserData *global, OdtTables *tables, Drml_Parser_TableRow **cursor) {
  long err = Odt_Parser_Tables_styles_create(tables, &tables->styles, cursor, global->wordml.ooxmlContext->dictionaries);
  // What the styles part gave before a failure stays; the import goes on without the rest.
  if (err == 0) (void)parsePart(global, Odt_StylesPartName, &tables->styles);
  return err;
}

long translateMainDocument(OdtGlobalUserData *global, OdtTables *tables) {
  WordmlGlobalUserData *w = &global->wordml;
  DocumentMlContext *context = nullptr;
  long err = Document_createDocumentMlContext(w->info, w->root, &context);
  if (err != 0) return err;
  // The context is reachable through w only for the length of the parse.
  w->documentContext = context;
  w->documentNode = &tables->document;
  Ooxml_Context *ooxml = w->ooxmlContext;
  err = Drml_Parser_parse(w, w->mainPartName, w->prefixes, ooxml, ooxml->package, nullptr, nullptr, &tables->document,
                          w->drmlTables, nullptr, nullptr);
  // Detached before it is finalised, so w never points at a finalised context.
  w->documentContext = nullptr;
  long remembered = Document_finaliseDocumentMlContext(context);
  // The context is finalised even after a failed parse; the parse error then takes precedence over
  // the finaliser's.
  return err != 0 ? err : remembered;
}

// Releases the import's own state and accepts null. The three module finalisers run while the
// record still exists, and they also run when an earlier error skipped their initialisers, so they
// must cope with a zeroed record.
void freeInfo(OdtInfo *info) {
  if (info == nullptr) return;
  OdtStyles_finaliseOdtStylesInfo(info);
  OdtDraw_finaliseOdtDrawInfo(info);
  OdtContent_finalise(info);
  XmlTree_destroy(info->autoStylesTree);
  XmlTree_destroy(info->fontDeclsTree);
  Pal_Mem_free(info->lastSpanStyle);
  // The items go before the structure that holds their pointer.
  if (info->savedTargets != nullptr) Pal_Mem_free(info->savedTargets->items);
  Pal_Mem_free(info->savedTargets);
  Pal_Mem_free(info->date);
  Pal_Mem_free(info->author);
  Pal_Mem_free(info);
}

// Adapts the hook's two arguments to OdtDocument_Break. Its address also serves
// Odt_installWordmlHooks as a sign that the hooks are in place.
void pageBreakHook(Drml_Parser *frame, Edr_Object *paragraph) {
  OdtDocument_Break(frame, nullptr, OdtDocument_PageBreak, paragraph, 0);
}

}  // namespace

// Returns null for a null frame, for a frame without user data and for an import that isn't ODT.
// The parses are given &global->wordml, and the cast takes such a pointer back to the whole
// record, so wordml must stay the first member of OdtGlobalUserData.
OdtGlobalUserData *Odt_globalOf(Drml_Parser *frame) {
  auto *g = frame != nullptr ? static_cast<OdtGlobalUserData *>(Drml_Parser_globalUserData(frame)) : nullptr;
  // Only an ODT import marks its word-processing record so.
  return g != nullptr && g->wordml.odtFlags != 0 ? g : nullptr;
}

OdtInfo *Odt_infoOf(Drml_Parser *frame) {
  OdtGlobalUserData *g = Odt_globalOf(frame);
  return g != nullptr ? g->odt : nullptr;
}

Ooxml_TagId Odt_tagId(Drml_Parser *frame, uint32_t ns, const char *local) {
  Ooxml_Context *ooxml = frame != nullptr ? Drml_Parser_ooxmlContext(frame) : nullptr;
  return ooxml != nullptr ? Wordml_tagId(ooxml->dictionaries, ns, local) : Ooxml_TagId_None;
}

bool Odt_is(Drml_Parser *frame, uint32_t ns, const char *local) {
  Ooxml_TagId want = Odt_tagId(frame, ns, local);
  // Without the test for None, a name missing from the dictionaries would match a frame whose own
  // tag is None.
  return want != Ooxml_TagId_None && Drml_Parser_tagId(frame) == want;
}

// A frame with no parent gives false.
bool Odt_parentIs(Drml_Parser *frame, uint32_t ns, const char *local) {
  Drml_Parser *parent = frame != nullptr ? Drml_Parser_parent(frame) : nullptr;
  return parent != nullptr && Odt_is(parent, ns, local);
}

// Converts a length such as "2.54cm" to whole units, factor being the units per inch: with 1440
// that text gives 1440. A non-null text is used instead of the attribute. Returns 1 on success; on
// 0, *out is left untouched, so a caller can preset a default.
int Odt_inchesToUnits(const char **attributes, const char *text, const char *attributeName, int32_t *out,
                      int32_t factor) {
  const char *value = text != nullptr ? text : odt::attr(attributes, attributeName);
  if (value == nullptr || out == nullptr) return 0;
  size_t n = Pal_strlen(value);
  // At least one character must precede the two-letter suffix.
  if (n < 3) return 0;
  const char *suffix = value + n - 2;
  const Unit *unit = nullptr;
  for (const Unit &u : kUnits)
    if (Pal_strcmp(suffix, u.suffix) == 0) unit = &u;
  if (unit == nullptr) return 0;
  // The number is read from a copy: the attribute's text stays as it is.
  char number[64];
  size_t length = n - 2;
  // Leaves room for the terminating zero, so up to 63 characters are accepted.
  if (length >= sizeof number) return 0;
  std::memcpy(number, value, length);
  number[length] = 0;
  char *end = nullptr;
  double v = Pal_strtod(number, &end);
  if (end == number || !std::isfinite(v)) return 0;
  double c = v / unit->perInch * factor;
  if (!std::isfinite(c) || std::fabs(c) > kLargestUnits) return 0;
  // Scaled to 16.16 fixed point, which fits 32 bits only up to about 32768 units; larger values
  // take the 24.8 branch.
  double d = c * 65536.0;
  int32_t result = 0;
  if (d > 2147483647.0 || d < -2147483648.0) {
    // Bit 7 is the half: 40000.5 becomes 10240128, whose upper part is 40000 and whose bit 7 is
    // set, giving 40001. The earlier limit check keeps this cast in range.
    auto e = static_cast<int32_t>(c * 256.0);
    result = (e >> 8) + ((e >> 7) & 1);
  } else {
    // Bit 15 is the half: 1.5 becomes 98304, the whole part is 1 and the bit is set, giving 2.
    auto whole = static_cast<int32_t>(c);
    auto fixed = static_cast<int32_t>(d);
    result = whole + ((fixed >> 15) & 1);
  }
  *out = result;
  return 1;
}

long Odt_initialise(WenaxContext *context) {
  // An absent hook counts as success.
  return hooks().trackChangesInitialise != nullptr ? hooks().trackChangesInitialise(context) : 0;
}

void Odt_finalise(WenaxContext *context) {
  if (hooks().trackChangesFinalise != nullptr) hooks().trackChangesFinalise(context);
}

void Odt_installWordmlHooks(void) {
  // The DrawingML path-list and gradient ends take the drawing state's collectors in ODT documents.
  if (const Drawingml_Hooks *drawingml = Drawingml_getHooks();
      drawingml->odtPathLstParser != OdtDraw_getPathLstParser || drawingml->odtGradientParser != OdtDraw_getGradientParser) {
    // Starts from a copy of the current table, so the hooks set by others survive.
    Drawingml_Hooks installed = *drawingml;
    installed.odtPathLstParser = OdtDraw_getPathLstParser;
    installed.odtGradientParser = OdtDraw_getGradientParser;
    Drawingml_installHooks(&installed);
  }
  const Wordml_Hooks *current = Wordml_getHooks();
  // Makes repeated calls harmless. Only these three entries are compared, so a hook added further
  // down but not here is not installed when these already match.
  if (current->odtSectionBackground == OdtStyles_setPageLayoutBgCol && current->odtPageBreak == pageBreakHook &&
      current->odtCurrentListId == OdtList_getCurrentListId)
    return;
  Wordml_Hooks hooks = *current;
  // Runs before the two assignments below, so those have the last word.
  OdtContent_fillWordmlHooks(&hooks);
  hooks.odtSectionBackground = OdtStyles_setPageLayoutBgCol;
  hooks.odtPageBreak = pageBreakHook;
  Wordml_installHooks(&hooks);
}

// Takes one or two rows at the cursor and moves it past them. There is no end pointer, so the
// caller must have two rows left.
long Odt_Parser_Tables_settings_create(OdtTables *, Drml_Parser_TableNode *node, Drml_Parser_TableRow **rowCursor,
                                       const Ooxml_TagNameList *dictionaries) {
  if (node == nullptr || rowCursor == nullptr || *rowCursor == nullptr || dictionaries == nullptr)
    return Odt_Err_BadArgument;
  Drml_Parser_TableRow *first = *rowCursor;
  Drml_Parser_TableRow *row = first;
  Ooxml_TagId settings = Wordml_tagId(dictionaries, Ooxml_Ns_OdfOffice, "document_settings");
  // With an unknown name this row is left out and the table holds just its closing row; the node's
  // count includes that row.
  if (settings != Ooxml_TagId_None) *row++ = Drml_Parser_TableRow{settings, nullptr, nullptr, nullptr};
  *row++ = Drml_Parser_TableRow{Ooxml_TagId_None, nullptr, nullptr, nullptr};
  *node = Drml_Parser_TableNode{0, nullptr, row - first, first};
  *rowCursor = row;
  return 0;
}

// Uses one row. A nonzero flag selects the handler for comments, zero the one for change authors.
long Odt_Parser_Tables_author_t_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **rowCursor, int flag) {
  if (node == nullptr || rowCursor == nullptr || *rowCursor == nullptr) return Odt_Err_BadArgument;
  // The comments and change authors are read by their character data alone.
  Drml_Parser_TableRow *first = *rowCursor;
  *first = Drml_Parser_TableRow{Ooxml_TagId_None, nullptr, nullptr, nullptr};
  *node = Drml_Parser_TableNode{static_cast<int64_t>(sizeof(OdtGlobalUserData)),
                                flag != 0 ? OdtComments_charData : OdtTrackedChanges_charData, 1, first};
  *rowCursor = first + 1;
  return 0;
}

long Odt_translateDoc(Ooxml_Context *ooxml) {
  if (ooxml == nullptr || ooxml->document == nullptr || ooxml->package == nullptr) return Odt_Err_Missing;
  Edr *doc = ooxml->document;
  const Wordml_Hooks &h = hooks();

  // 1. The document's kind: word-processing, from OpenDocument.
  Edr_setIsOdt(doc, 1);
  Edr_Object *root = nullptr;
  // Once this succeeds, root is a held handle that each later exit has to release.
  long err = Wordml_prepareDocument(doc, &root);
  if (err != 0) return err;

  // 2 and 3. The records of the import and the table block.
  auto *global = static_cast<OdtGlobalUserData *>(Pal_Mem_calloc(1, sizeof(OdtGlobalUserData)));
  // Zeroed memory matters: the cleanup tests or frees fields that an early failure never set.
  auto *info = static_cast<WordmlInfo *>(Pal_Mem_calloc(1, sizeof(WordmlInfo)));
  auto *odtInfo = static_cast<OdtInfo *>(Pal_Mem_calloc(1, sizeof(OdtInfo)));
  auto *tables = static_cast<OdtTables *>(Pal_Mem_calloc(1, sizeof(OdtTables)));
  // Some of the four may have been allocated, so all are freed, which relies on Pal_Mem_free
  // accepting null.
  if (global == nullptr || info == nullptr || odtInfo == nullptr || tables == nullptr) {
    Pal_Mem_free(tables);
    Pal_Mem_free(odtInfo);
    Pal_Mem_free(info);
    Pal_Mem_free(global);
    Edr_Obj_releaseHandle(doc, root);
    return Odt_Err_NoMemory;
  }
  WordmlGlobalUserData *w = &global->wordml;
  // Must be set before the first parse, as Odt_globalOf returns null while it is 0.
  w->odtFlags = 1;
  global->odt = odtInfo;
  err = Wordml_bindImport(ooxml, root, w, info);
  // The tables are optional: no hook leaves the pointer null, but a hook that returns null means
  // memory ran out.
  if (err == 0 && h.drmlTablesCreate != nullptr && (w->drmlTables = h.drmlTablesCreate()) == nullptr)
    err = Odt_Err_NoMemory;
  // One block serves all the node tables. Each creator takes rows at the cursor and advances it,
  // so rows already handed out must not be moved.
  Drml_Parser_TableRow *cursor = tables->rows;
  Drml_Parser_TableRow *end = tables->rows + sizeof(tables->rows) / sizeof(tables->rows[0]);

  // 4 to 7. The main part's name, the settings, the styles.
  if (err == 0) err = Ooxml_OdtOpc_getMainTargetName(ooxml->package, &w->mainPartName);
  if (err == 0) err = translateSettings(global, tables, &cursor);
  // These three prepare odtInfo before the styles part is parsed.
  if (err == 0) err = OdtStyles_initOdtStylesInfo(odtInfo);
  if (err == 0) err = OdtDraw_initOdtDrawInfo(odtInfo);
  if (err == 0) err = OdtContent_initialise(odtInfo);
  if (err == 0) err = translateStyles(global, tables, &cursor);

  // 8 to 13. The model's vocabulary, comments, the remaining nodes, drawings and their rule.
  if (err == 0) err = Wordml_Document_Init(info);
  if (err == 0) err = Comments_create(doc, &info->comments);
  if (err == 0) err = Odt_Parser_Tables_author_t_create(&tables->comments, &cursor, 1);
  if (err == 0) err = Odt_Parser_Tables_author_t_create(&tables->author, &cursor, 0);
  if (err == 0 && h.drawingInfoCreate != nullptr) err = h.drawingInfoCreate(doc);
  if (err == 0) err = Wordml_addDrawingRule(&global->wordml, 0);
  if (err == 0) {
    // Receives the address of tables->document before the next call fills that node, so at this
    // point the address may be stored but the contents not read.
    err = Odt_Parser_Tables_draw_create(odtInfo, &tables->drawing, &cursor, end, ooxml->dictionaries,
                                        &tables->document, &tables->skip);
    if (err == 0) err = Odt_Parser_Tables_document_create(tables, &tables->document, &cursor, end, ooxml->dictionaries);
  }
  if (err == 0) err = OdtContent_createDeletionNode(tables, &cursor, ooxml->dictionaries);

  // 14 to 16. The merge of what came before, the main part, editing.
  if (err == 0 && h.normalise != nullptr) err = h.normalise(doc);
  if (err == 0) err = translateMainDocument(global, tables);
  if (err == 0) {
    // Called again in the cleanup below, so it has to tolerate a second call on the same record.
    Styles_finaliseStylesMlContext(w);
    // Editing stays off unless the property is set to a nonzero value.
    if (Pal_Properties_getInt(ooxml->context, ooxml->context->properties, Odt_EditingProperty, 0) != 0)
      err = Wordml_enableEditAndExport(info);
  }

  // 17. Whatever happened.
  Styles_finaliseStylesMlContext(w);
  // From here on, order matters: w lies inside global, so everything reached through w is released
  // before global is freed, and info is finalised before its own memory goes.
  Numbering_finaliseNumberingMlContext(w);
  if (w->drmlTables != nullptr && h.drmlTablesDestroy != nullptr) h.drmlTablesDestroy(w->drmlTables);
  freeInfo(odtInfo);
  WordMl_finaliseWordmlInfo(info);
  Pal_Mem_free(info);
  Pal_Mem_free(tables);
  Pal_Mem_free(w->mainPartName);
  Ooxml_clearPrefixTable(w->prefixes);
  Pal_Mem_free(global);
  Edr_Obj_releaseHandle(doc, root);
  return err;
}
