// The WordprocessingML import driver: the handler tables of one import, the parts read in a fixed order
// (theme, settings, styles, comments, numbering, notes, then the main document), the group-type dictionary
// with the default rules, and the installation of editing and saving back.
#include "wordml/wordml.h"

#include "wordml/body.h"
#include "wordml/drawing.h"
#include "wordml/fields.h"
#include "wordml/headerfooter.h"
#include "wordml/tables.h"
#include "wordml/hooks.h"
#include "wordml/parse_state.h"
#include "wordml/notes.h"
#include "wordml/pictures.h"
#include "wordml/numbering_parser.h"
#include "wordml/schema.h"
#include "wordml/settings.h"
#include "wordml/styles.h"
#include "wordml/stsh.h"
#include "wordml/theme.h"
#include "wordml/trackchanges.h"

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "pal/veneers.h"
#include "text/ustrdict.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Dereferences the result at each call, so Wordml_getHooks must not give null. The function
// pointers inside may be null, and the code below tests them before it calls them.
const Wordml_Hooks &hooks() { return *Wordml_getHooks(); }

// Document class bits set on every word-processing document, in this order.
constexpr int32_t kClassBitFirst = 1;
constexpr int32_t kClassBitSecond = 16;
// The mc:Choice requirement the main part takes.
constexpr const char *kAcceptedChoice = "wpi";
// Room for the formatted paragraph rule. The snprintf in Wordml_Document_Init cuts a longer text
// without an error, so a longer rule may need a larger size here.
constexpr size_t kCssSize = 512;

// ---- The document-body node --------------------------------------------------------------------------------

struct RowSpec {
  // The namespace and local name are turned into a tag id only when the table is built, since the
  // ids come from the dictionaries of the import's context.
  uint32_t ns;
  const char *local;
  Drml_Parser_StartFn start;
  Drml_Parser_EndFn end;
  int32_t child;  // slot of the children's node; -1 the same node
};

constexpr uint32_t W = Ooxml_Ns_WordMain;
constexpr uint32_t MC = Ooxml_Ns_MarkupCompatibility;
constexpr uint32_t V = Ooxml_Ns_Vml;
constexpr uint32_t W10 = Ooxml_Ns_VmlWord;

// Rows without handlers are filled in by the work that builds those elements; w:customXml, w:dir and w:bdo
// stay rows without handlers so that what they hold is imported.
constexpr RowSpec kDocumentRows[] = {
    {W, "document", nullptr, nullptr, -1},
    {W, "body", Document_body, Document_bodyEnd, -1},
    {W, "background", Document_background, nullptr, -1},
    {W, "hdr", Document_hdr, Document_hdrEnd, -1},
    {W, "ftr", Document_hdr, Document_hdrEnd, -1},
    {W, "p", Document_p, Document_pEnd, -1},
    {W, "r", Document_r, Document_rEnd, -1},
    {W, "tbl", Document_tbl, Document_tblEnd, -1},
    {W, "gridCol", Document_gridCol, nullptr, -1},
    {W, "tr", Document_tr, Document_trEnd, -1},
    {W, "tc", Document_tc, Document_tcEnd, -1},
    {W, "sectPr", Document_sectPr, Document_sectPrEnd, Wordml_Slot_SectionPr},
    {W, "pPr", Document_pPr, Document_pPrEnd, Wordml_Slot_ParagraphPr},
    {W, "rPr", Document_rPr, Document_rPrEnd, Wordml_Slot_RunPr},
    {W, "tblPr", Document_tblPr, Document_tblPrEnd, Wordml_Slot_TablePr},
    {W, "tblPrEx", Document_tblPrEx, Document_tblPrExEnd, Wordml_Slot_TablePr},
    {W, "trPr", Document_trPr, Document_trPrEnd, Wordml_Slot_TableRowPr},
    {W, "tcPr", Document_tcPr, Document_tcPrEnd, Wordml_Slot_TableCellPr},
    {W, "moveFrom", Document_moveFrom, Document_moveFromEnd, -1},
    {W, "moveTo", Document_moveTo, Document_moveToEnd, -1},
    {W, "ins", Document_ins, Document_insEnd, -1},
    {W, "del", Document_del, Document_delEnd, -1},
    {W, "delText", nullptr, nullptr, Wordml_Slot_DelText},
    {W, "tblGridChange", Document_tblGridChange, Document_tblGridChangeEnd, -1},
    {W, "bookmarkStart", Document_bookmarkStart, nullptr, -1},
    {W, "bookmarkEnd", Document_bookmarkEnd, nullptr, -1},
    {W, "commentRangeStart", Document_commentRangeStart, nullptr, -1},
    {W, "commentRangeEnd", Document_commentRangeEnd, nullptr, -1},
    {W, "commentReference", Document_commentReference, nullptr, -1},
    {W, "footnoteReference", Document_noteReference, nullptr, -1},
    {W, "endnoteReference", Document_noteReference, nullptr, -1},
    {W, "footnoteRef", Document_noteRef, nullptr, -1},
    {W, "endnoteRef", Document_noteRef, nullptr, -1},
    {W, "separator", Document_separator, nullptr, -1},
    {W, "continuationSeparator", Document_continuationSeparator, nullptr, -1},
    {W, "txbxContent", Document_txbxContent, Document_txbxContentEnd, -1},
    {W, "drawing", Document_drawing, Document_drawingEnd, Wordml_Slot_Drawing},
    {W, "pict", Document_pict, Document_pictEnd, -1},
    {W, "object", Document_pict, Document_pictEnd, -1},
    {W, "tab", nullptr, Document_tabEnd, -1},
    {W, "noBreakHyphen", Document_Hyphen, nullptr, -1},
    {W, "softHyphen", Document_Hyphen, nullptr, -1},
    {W, "br", Document_br, nullptr, -1},
    {W, "cr", nullptr, Document_crEnd, -1},
    {W, "sym", Document_sym, nullptr, -1},
    {W, "lastRenderedPageBreak", nullptr, Document_lastRenPgBreakEnd, -1},
    {W, "sdt", Document_sdt, Document_sdtEnd, -1},
    {W, "sdtPr", Document_sdtPr, Document_sdtPrEnd, -1},
    {W, "sdtEndPr", Document_sdtPr, Document_sdtPrEnd, -1},
    {W, "sdtContent", nullptr, nullptr, -1},
    {W, "smartTag", nullptr, nullptr, -1},
    {W, "tblGrid", nullptr, Document_tblGridEnd, -1},
    {W, "t", nullptr, nullptr, Wordml_Slot_Text},
    {W, "instrText", nullptr, nullptr, Wordml_Slot_InstrText},
    {W, "hyperlink", Document_hyperlink, Document_hyperlinkEnd, -1},
    {W, "fldChar", Document_fldChar, nullptr, -1},
    {W, "fldSimple", Document_fldSimple, Document_fldSimpleEnd, -1},
    {W, "subDoc", Document_subDoc, nullptr, -1},
    {W, "customXml", nullptr, nullptr, -1},
    {W, "dir", nullptr, nullptr, -1},
    {W, "bdo", nullptr, nullptr, -1},
    {MC, "AlternateContent", nullptr, nullptr, -1},
    {MC, "Fallback", nullptr, nullptr, -1},
    {V, "shapetype", Document_vml, Document_vmlshapetypeEnd, -1},
    {V, "formulas", Document_vml, Document_vmlformulasEnd, -1},
    {V, "f", Document_vml, Document_vmlfEnd, -1},
    {V, "path", Document_vml, Document_vmlpathEnd, -1},
    {V, "stroke", Document_vml, Document_vmlstrokeEnd, -1},
    {V, "fill", Document_vml, Document_vmlfillEnd, -1},
    {V, "rect", Document_vml, Document_vmlrectEnd, -1},
    {V, "textbox", Document_vml, Document_vmltextboxEnd, -1},
    {V, "roundrect", Document_vml, Document_vmlroundrectEnd, -1},
    {V, "oval", Document_vml, Document_vmlovalEnd, -1},
    {V, "shape", Document_vml, Document_vmlshapeEnd, -1},
    {V, "imagedata", Document_vml, Document_vmlimagedataEnd, -1},
    {V, "image", Document_vml, Document_vmlimageEnd, -1},
    {V, "background", Document_vml, Document_vmlbackgroundEnd, -1},
    {V, "arc", Document_vml, Document_vmlarcEnd, -1},
    {V, "curve", Document_vml, Document_vmlcurveEnd, -1},
    {V, "group", Document_vml, Document_vmlgroupEnd, -1},
    {V, "line", Document_vml, Document_vmllineEnd, -1},
    {V, "polyline", Document_vml, Document_vmlpolylineEnd, -1},
    {W10, "wrap", Document_word, Document_vmlwrapEnd, -1},
    {W10, "anchorlock", Document_word, Document_vmlanchorlockEnd, -1},
};
// createTableBlock reserves Wpml_DocumentRowCount rows for this table, and
// Wpml_Parser_Tables_document_create writes at most one row per entry. Equal counts keep it inside
// its share of the block, so a new element means raising the constant too.
static_assert(sizeof(kDocumentRows) / sizeof(kDocumentRows[0]) == Wpml_DocumentRowCount);

// An empty node: whatever it would dispatch is skipped.
Drml_Parser_TableNode g_emptyNode{};

// ---- The handler-table block -------------------------------------------------------------------------------

struct TableBlock {
  // Nodes and rows share one allocation, so freeing nodes frees both. The cursor is the next
  // unused row and end lies one past the last reserved one. The nodes do not move, so a row may
  // point at a child node that is filled later.
  Drml_Parser_TableNode *nodes;  // Wordml_SlotCount nodes, then the rows
  Drml_Parser_TableRow *cursor;
  Drml_Parser_TableRow *end;
};

// Sizes the block before any table is built: the document's own rows plus what each installed
// creator declares. If two creators declare 10 and 20 rows, the block holds Wpml_DocumentRowCount
// + 30.
long createTableBlock(TableBlock *block) {
  int64_t rows = Wpml_DocumentRowCount;
  for (const Wordml_TableCreator &creator : hooks().tables)
    if (creator.create != nullptr && creator.rowCount > 0) rows += creator.rowCount;
  size_t bytes = sizeof(Drml_Parser_TableNode) * Wordml_SlotCount + sizeof(Drml_Parser_TableRow) * rows;
  // The zeroing matters: a slot whose creator never runs keeps a row count of 0, which parsePart
  // takes to mean that the part is not to be read.
  void *memory = Pal_Mem_calloc(1, bytes);
  if (memory == nullptr) return Wordml_Err_NoMemory;
  block->nodes = static_cast<Drml_Parser_TableNode *>(memory);
  // The rows begin right behind the last node, so the size of the node array must leave them
  // correctly aligned.
  block->cursor = reinterpret_cast<Drml_Parser_TableRow *>(block->nodes + Wordml_SlotCount);
  block->end = block->cursor + rows;
  return 0;
}

// Runs the installed creator of a slot; a slot without one keeps an empty node.
long createTable(TableBlock *block, int32_t slot, WordmlGlobalUserData *global) {
  // Each creator takes its rows at the shared cursor and moves it on, so the tables lie in the
  // order in which they are created. A slot is to be created once only: its rows were counted
  // once, and a second run would use up the room reserved for another table.
  const Wordml_TableCreator &creator = hooks().tables[slot];
  if (creator.create == nullptr) return 0;
  Drml_Parser_TableRow *start = block->cursor;
  long err = creator.create(global->drmlTables, block->nodes, &block->cursor, global);
  // A creator that wrote past its declared rows has broken the block.
  if (err == 0 && (block->cursor < start || block->cursor > block->end)) err = Wordml_Err_BadArgument;
  return err;
}

// ---- Parts -------------------------------------------------------------------------------------------------

// The absolute name of the part that the first main-part relationship of the type points at; NULL when
// there is none.
long findPart(WordmlGlobalUserData *global, const char *typeSuffix, char16_t **name) {
  *name = nullptr;
  // A main part without relationships is treated like one that lacks this type: success with a
  // null name. A name that does come back belongs to the caller, who frees it.
  if (global->rels == nullptr) return 0;
  return Ooxml_Opc_getTargetName(global->rels, typeSuffix, 1, name);
}

// Parses a part through a node with its own prefix table; a node without rows (its reader is not part of
// the engine) leaves the part unread.
long parsePart(WordmlGlobalUserData *global, const char16_t *name, Drml_Parser_TableNode *node, Opc_Rels *rels) {
  if (node == nullptr || node->rowCount == 0) return 0;
  // Prefix bindings belong to a single part, so each parse starts with an empty table. It is
  // cleared before the error is looked at, because a parse that failed half-way may have filled it
  // too.
  char *prefixes[Ooxml_NamespaceCount] = {};
  Ooxml_Context *ooxml = global->ooxmlContext;
  long err = Drml_Parser_parse(global, name, prefixes, ooxml, ooxml->package, rels, nullptr, node, global->drmlTables,
                               nullptr, nullptr);
  Ooxml_clearPrefixTable(prefixes);
  // A relationship to a part the package lacks leaves that part's model at its defaults.
  return err == Opc_Err_NoSuchPart ? 0 : err;
}

// The common path for settings, theme, styles, comments and numbering. A document without the part
// succeeds without a parse, and the name is freed on every way out.
long translatePartOfType(WordmlGlobalUserData *global, const char *typeSuffix, Drml_Parser_TableNode *node) {
  char16_t *name = nullptr;
  long err = findPart(global, typeSuffix, &name);
  if (err == 0 && name != nullptr) err = parsePart(global, name, node, global->rels);
  Pal_Mem_free(name);
  return err;
}

long translateDrmlTheme(WordmlGlobalUserData *global, int *themeFound) {
  *themeFound = 0;
  WordmlInfo *info = global->info;
  // Without this hook no drawing theme is read, and themeFound stays 0 even when the package has a
  // theme part.
  if (hooks().drmlThemeInitialise == nullptr) return 0;
  long err = hooks().drmlThemeInitialise(info);
  char16_t *name = nullptr;
  if (err == 0) err = findPart(global, "theme", &name);
  if (err == 0 && name != nullptr) {
    *themeFound = 1;
    if (hooks().drmlThemeParse != nullptr) {
      char *prefixes[Ooxml_NamespaceCount] = {};
      err = hooks().drmlThemeParse(global, name, prefixes);
      Ooxml_clearPrefixTable(prefixes);
    }
    // Once a theme part has been found, its completion must be confirmed: a missing hook or a zero
    // answer fails the import. A package without a theme part skips this and goes on.
    if (err == 0 && (hooks().drmlThemeComplete == nullptr || !hooks().drmlThemeComplete(info)))
      err = Wordml_Err_ThemeIncomplete;
  }
  Pal_Mem_free(name);
  return err;
}

long translateSettings(WordmlGlobalUserData *global, TableBlock *tables) {
  Settings *settings = nullptr;
  long err = Settings_create(&settings);
  // From here on info owns the settings, so destroyModels frees them even if the parse below
  // fails. They exist without a settings part as well, and Wordml_Document_Init then reads the tab
  // stop from this new record.
  if (err == 0) global->info->settings = settings;
  if (err == 0) err = createTable(tables, Wordml_Slot_Settings, global);
  if (err == 0) err = translatePartOfType(global, "settings", &tables->nodes[Wordml_Slot_Settings]);
  return err;
}

long translateStyles(WordmlGlobalUserData *global, TableBlock *tables) {
  long err = createTable(tables, Wordml_Slot_Styles, global);
  if (err == 0) err = translatePartOfType(global, "styles", &tables->nodes[Wordml_Slot_Styles]);
  // Called whether or not the part was parsed, so that a failure leaves no styles context behind
  // in global.
  Styles_finaliseStylesMlContext(global);
  return err;
}

long translateFootOrEndnotes(WordmlGlobalUserData *global, const char *typeSuffix, Drml_Parser_TableNode *node) {
  char16_t *name = nullptr;
  long err = findPart(global, typeSuffix, &name);
  if (err != 0 || name == nullptr) return err;
  pal::MemPtr<char16_t> owned(name);
  // A failed scan does not stop the import, as its result is discarded.
  if (hooks().smartArtPrescan != nullptr) (void)hooks().smartArtPrescan(global, name);
  Opc_Rels *own = nullptr;
  // A notes part may have no relationships of its own. Then own stays null and lookups go on using
  // those of the main part.
  err = Opc_Rels_open(global->ooxmlContext->package, name, &own);
  if (err == Opc_Err_NoSuchPart) err = 0;
  if (err != 0) return err;
  // Whatever the notes name by relationship (links, pictures) is looked up among the notes part's own
  // relationships, as a header's are among the header part's.
  Opc_Rels *savedGlobalRels = global->rels, *savedInfoRels = global->info->rels;
  if (own != nullptr) {
    global->rels = own;
    global->info->rels = own;
  }
  err = parsePart(global, name, node, global->rels);
  // Put back after a failed parse too, and before own is closed. WordMl_finaliseWordmlInfo closes
  // whatever info->rels points at; without this step it would close own a second time and leave
  // the main part's relationships open.
  global->rels = savedGlobalRels;
  global->info->rels = savedInfoRels;
  if (own != nullptr) Opc_Rels_close(own);
  return err;
}

long translateNotes(WordmlGlobalUserData *global, TableBlock *tables) {
  long err = createTable(tables, Wordml_Slot_Notes, global);
  if (err != 0) return err;
  DocumentMlContext *context = nullptr;
  // Footnotes and endnotes share this one context, while translateMainDocument makes its own for
  // the body.
  err = Document_createDocumentMlContext(global->info, global->root, &context);
  if (err != 0) return err;
  global->documentContext = context;
  Drml_Parser_TableNode *node = &tables->nodes[Wordml_Slot_Notes];
  err = translateFootOrEndnotes(global, "footnotes", node);
  if (err == 0) err = translateFootOrEndnotes(global, "endnotes", node);
  // Cleared before the context is finalised, so that global does not keep a pointer to it. The
  // finalising also runs after a parse error, and its own error counts only if the parse had none:
  // a parse error of 5 and a finalising error of 7 return 5.
  global->documentContext = nullptr;
  long remembered = Document_finaliseDocumentMlContext(context);
  return err != 0 ? err : remembered;
}

long translateMainDocument(WordmlGlobalUserData *global, TableBlock *tables) {
  DocumentMlContext *context = nullptr;
  long err = Document_createDocumentMlContext(global->info, global->root, &context);
  if (err != 0) return err;
  global->documentContext = context;
  if (hooks().smartArtPrescan != nullptr) (void)hooks().smartArtPrescan(global, global->mainPartName);
  global->documentNode = &tables->nodes[Wordml_Slot_Document];
  Ooxml_Context *ooxml = global->ooxmlContext;
  // Unlike parsePart, this keeps the prefixes in global, where they last until freeGlobal, names
  // the alternate-content choice to take, and lets a missing part stand as an error, since there
  // is no document without it.
  err = Drml_Parser_parse(global, global->mainPartName, global->prefixes, ooxml, ooxml->package, global->rels, nullptr,
                          global->documentNode, global->drmlTables, nullptr, kAcceptedChoice);
  global->documentContext = nullptr;
  long remembered = Document_finaliseDocumentMlContext(context);
  return err != 0 ? err : remembered;
}

long drawingRule(WordmlGlobalUserData *global, int themeFound) {
  WordmlInfo *info = global->info;
  uint32_t atom = 0;
  long err = Edr_Dict_findCharString(info->document, "Drawing", &atom);
  if (err != 0) return err;
  global->drawingAtom = atom;
  // The name comes with the drawing model; without it no group can carry the type.
  if (atom == 0) return 0;
  Edr_StyleRule *rule = nullptr;
  err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  Edr_Style_Property display;
  Edr_Style_initialiseProperty(&display);
  Edr_Style_setPropertyType(&display, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Drawing);
  err = Edr_StyleRule_addProperty(rule, &display);
  // The theme is applied to the rule before the rule joins the style sheet, and only when
  // translateDrmlTheme found a theme part.
  if (err == 0 && themeFound && hooks().drmlThemeApply != nullptr) err = hooks().drmlThemeApply(rule, info);
  if (err == 0) err = WordMl_Stst_addRuleWithSelector(info->stsh, &rule, atom);
  Edr_StyleRule_destroy(rule);
  return err;
}

long createMainDocumentTables(TableBlock *tables, WordmlGlobalUserData *global) {
  // These are nodes that the rows of the document or of its children lead to. The property nodes
  // are not among them, because Wordml_translateDoc creates those before it reads the styles.
  // Creating a slot in both places would take its rows twice.
  static constexpr int32_t kOrder[] = {Wordml_Slot_Text,    Wordml_Slot_DelText,   Wordml_Slot_InstrText,
                                       Wordml_Slot_SectionPr, Wordml_Slot_Align,   Wordml_Slot_PosOffset,
                                       Wordml_Slot_Drawing};
  long err = 0;
  for (int32_t slot : kOrder)
    if (err == 0) err = createTable(tables, slot, global);
  if (err == 0) err = Wpml_Parser_Tables_document_create(global->drmlTables, tables->nodes, &tables->cursor, global);
  return err;
}

// ---- Default rules -----------------------------------------------------------------------------------------

long addDefaultStyle(WordmlInfo *info, uint32_t type, const char *css) {
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_createFromCss(info->context, css, &rule);
  // The rule goes in by address, and the destroy call below gets whatever the pointer holds
  // afterwards, on success and failure alike. After a failed creation that is the null it started
  // with.
  if (err == 0) err = WordMl_Stst_addRuleWithSelector(info->stsh, &rule, type);
  Edr_StyleRule_destroy(rule);
  return err;
}

// The css holds bare declarations without a selector; addDefaultStyle ties them to objects through
// the group type.
struct DefaultRule {
  uint32_t type;
  const char *css;
};

constexpr DefaultRule kFirstRules[] = {
    {Wordml_Group_columnBreak, "-wenax-break: -break-column"},
    {Wordml_Group_columnSection, "display: -wenax-multi-column"},
    {Wordml_Group_document, "display: block"},
    {Wordml_Group_pageBreak, "-wenax-break: -break-page"},
};

// "%fin" is a %f conversion followed by the unit "in", so a width of 0.5 is written as 0.500000in.
// As the whole string is a printf format, a literal percent sign added to it has to be doubled.
constexpr const char *kParagraphRule =
    "font-size: 10pt; font-weight:normal; font-style: normal; text-decoration: none; font-family: \"Times New "
    "Roman\"; display: block; -wenax-tabstop-width: %fin; white-space: -wrap";

constexpr DefaultRule kLaterRules[] = {
    {Wordml_Group_section, "display: block; background-color: white"},
    {Wordml_Group_table, "display: -table; -table-layout: -wenax-word-table-layout"},
    {Wordml_Group_tableCell, "display: none"},
    {Wordml_Group_tableRow, "display: -table-row"},
    {Wordml_Group_tableRowGroup, "display: -table-row-group"},
    {Wordml_Group_insTableCell, "-wenax-track-change: -insert-table-cell;"},
    {Wordml_Group_insTableRow, "-wenax-track-change: -insert-table-row;"},
    {Wordml_Group_insParagraph, "-wenax-track-change: -insert-paragraph;"},
    {Wordml_Group_sectionPrChange, "-wenax-track-change: -change-section-properties;"},
    {Wordml_Group_paragraphPrChange, "-wenax-track-change: -change-paragraph-properties;"},
    {Wordml_Group_runPrChange, "-wenax-track-change: -change-run-properties;"},
    {Wordml_Group_tableRowPrChange, "-wenax-track-change: -change-tablerow-properties;"},
    {Wordml_Group_tableCellPrChange, "-wenax-track-change: -change-tablecell-properties;"},
    {Wordml_Group_ins, "-wenax-track-change: -insert;"},
    {Wordml_Group_del, "-wenax-track-change: -delete;"},
    {Wordml_Group_textBox,
     "overflow: hidden; color: black; display: block;-wenax-textbox-vertical-alignment: top;text-indent: 0"},
    // No back-quote after the value: the CSS parser would skip the declaration and leave a bare PAGE field
    // without its page number.
    {Wordml_Group_pageNumber, "-wenax-insert-page-number: -decimal; "},
};

// ---- The global user data ----------------------------------------------------------------------------------

// The models this library reads: numbering, styles, settings and theme.
void destroyModels(WordmlInfo *info) {
  // The fields carry no type, so each cast must name the type that was stored there. Clearing each
  // pointer after its destroy call leaves nothing for a second run to free.
  Numbering_destroy(static_cast<Numbering *>(info->numbering));
  info->numbering = nullptr;
  Styles_destroy(static_cast<Styles *>(info->styles));
  info->styles = nullptr;
  Theme_destroy(static_cast<Theme *>(info->theme));
  info->theme = nullptr;
  Settings_destroy(static_cast<Settings *>(info->settings));
  info->settings = nullptr;
}

// What a reader's context still holds when its part ended without closing it.
void finalisePartContexts(WordmlGlobalUserData *global) {
  // The context is released with a plain free, which would lose the theme it still points at, so
  // the theme is destroyed first.
  if (auto *theme = static_cast<ThemeMlContext *>(global->themeContext)) {
    Theme_destroy(theme->theme);
    Pal_Mem_free(theme);
    global->themeContext = nullptr;
  }
  Styles_finaliseStylesMlContext(global);
  Numbering_finaliseNumberingMlContext(global);
}

void freeGlobal(WordmlGlobalUserData *global) {
  if (global == nullptr) return;
  Ooxml_clearPrefixTable(global->prefixes);
  Pal_Mem_free(global->mainPartName);
  // The root handle came in through Wordml_bindImport and is given back here, which is why
  // Wordml_translateDoc does not release it after that call. The relationships and the info record
  // are not freed here; the caller has to deal with both first.
  if (global->root != nullptr) Edr_Obj_releaseHandle(global->document, global->root);
  Pal_Mem_free(global);
}

}  // namespace

// Turns kDocumentRows into parser rows at the cursor and hangs them on the document node. The
// nodes must be the complete slot array, because children are addressed as nodes[slot], and the
// caller must have reserved enough rows, since no end is passed in.
long Wpml_Parser_Tables_document_create(void *, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                        WordmlGlobalUserData *global) {
  if (nodes == nullptr || rowCursor == nullptr || *rowCursor == nullptr || global == nullptr ||
      global->ooxmlContext == nullptr)
    return Wordml_Err_BadArgument;
  const Ooxml_TagNameList *dictionaries = global->ooxmlContext->dictionaries;
  Drml_Parser_TableNode &node = nodes[Wordml_Slot_Document];
  Drml_Parser_TableRow *first = *rowCursor;
  Drml_Parser_TableRow *row = first;
  for (const RowSpec &spec : kDocumentRows) {
    Ooxml_TagId tag = Wordml_tagId(dictionaries, spec.ns, spec.local);
    // A name without a tag id would take every unknown element: leave it out.
    if (tag == Ooxml_TagId_None) continue;
    row->tagId = tag;
    row->start = spec.start;
    row->end = spec.end;
    // A property element whose opener is not part of the engine yet has no record to fill: what it holds
    // is skipped rather than read into no target.
    if (spec.child >= Wordml_Slot_RunPr && spec.child <= Wordml_Slot_TableCellPr && spec.start == nullptr)
      row->child = &g_emptyNode;
    else if (spec.child >= 0)
      row->child = &nodes[spec.child];
    else
      row->child = nullptr;
    row++;
  }
  node.userDataSize = hooks().documentScratchSize;
  node.charData = nullptr;
  // Counts the rows written rather than the entries. If two names have no tag id, this is
  // Wpml_DocumentRowCount - 2 and the cursor moves on by the same number, so the next table
  // follows without a gap.
  node.rowCount = row - first;
  node.rows = first;
  *rowCursor = row;
  return 0;
}

long Wordml_initialise(WenaxContext *context) {
  // Track changes are optional: without the hook the initialisation succeeds and does nothing.
  return hooks().trackChangesInitialise != nullptr ? hooks().trackChangesInitialise(context) : 0;
}

void Wordml_finalise(WenaxContext *context) {
  if (hooks().trackChangesFinalise != nullptr) hooks().trackChangesFinalise(context);
}

long Wordml_initWordmlInfo(WordmlInfo *info) {
  if (info == nullptr) return Wordml_Err_Missing;
  // The pointers are overwritten, not freed, so the record must be new or already finalised. The
  // context and document must be set beforehand, because the style sheet at the end is created
  // from them.
  info->rels = nullptr;
  info->stsh = nullptr;
  info->comments = info->styles = info->settings = info->theme = nullptr;
  info->drmlTheme = info->drmlThemeState = info->numbering = info->headerFooter = info->drawingInfo = nullptr;
  // A failure here or in the next step leaves in info what was already made. The caller still has
  // to run WordMl_finaliseWordmlInfo, as Wordml_translateDoc does.
  long err = hooks().headerFooterCreate != nullptr ? hooks().headerFooterCreate(info, &info->headerFooter) : 0;
  if (err == 0) err = Wordml_Stsh_create(info->context, info->document, &info->stsh);
  return err;
}

void WordMl_finaliseWordmlInfo(WordmlInfo *info) {
  if (info == nullptr) return;
  // The info record owns the relationships, although global holds the same pointer during an
  // import. Whoever calls this must drop that copy afterwards.
  if (info->rels != nullptr) Opc_Rels_close(info->rels);
  info->rels = nullptr;
  // Runs while comments, styles, numbering, settings and the style sheet still exist, so the hook
  // can reach them. They are destroyed only after it.
  if (hooks().modelDestroy != nullptr) hooks().modelDestroy(info);
  Comments_destroy(info->comments);
  info->comments = nullptr;
  destroyModels(info);
  if (info->headerFooter != nullptr && hooks().headerFooterDestroy != nullptr)
    hooks().headerFooterDestroy(info->headerFooter);
  info->headerFooter = nullptr;
  Wordml_Stsh_destroy(info->stsh);
  info->stsh = nullptr;
}

// Gives the document its group-type names, a default rule for the types listed above, and the
// document type on its root. The style sheet must exist, and the settings should have been read,
// since the paragraph rule depends on them.
long Wordml_Document_Init(WordmlInfo *info) {
  if (info == nullptr || info->document == nullptr || info->stsh == nullptr) return Wordml_Err_Missing;
  Ustrdict *dictionary = Word_createGroupTypeDictionary();
  if (dictionary == nullptr) return Wordml_Err_NoMemory;
  // On success the document keeps the dictionary, so it is destroyed here only when the call
  // fails.
  long err = Edr_setStringDictionary(info->document, dictionary);
  if (err != 0) {
    Ustrdict_destroy(dictionary);
    return err;
  }
  // The rules enter the style sheet in array order, then the paragraph rule, then kLaterRules. The
  // first error skips all that remain.
  for (const DefaultRule &rule : kFirstRules)
    if (err == 0) err = addDefaultStyle(info, rule.type, rule.css);
  if (err == 0) {
    // The constant serves only a record without settings. After translateSettings has succeeded
    // there is always a settings record, even for a package that has no settings part.
    int32_t twips = Wordml_DefaultTabStopTwips;
    if (info->settings != nullptr) twips = Settings_getDefaultTabStop(static_cast<Settings *>(info->settings));
    char css[kCssSize];
    // The length is fixed-point with 65536 to the inch, so the division gives inches. A tab stop
    // of 720 twips is half an inch: 32768 / 65536.0 = 0.5, which appears in the rule as
    // 0.500000in.
    std::snprintf(css, sizeof css, kParagraphRule, Wordml_twipsToLength(twips) / 65536.0);
    err = addDefaultStyle(info, Wordml_Group_paragraph, css);
  }
  for (const DefaultRule &rule : kLaterRules)
    if (err == 0) err = addDefaultStyle(info, rule.type, rule.css);
  if (err == 0) {
    Edr_Object *root = nullptr;
    err = Edr_getRoot(info->document, &root);
    if (err == 0 && root != nullptr) {
      // Gives the root the type that the "display: block" rule in kFirstRules selects. The handle
      // from Edr_getRoot is released whether or not this succeeds.
      err = Edr_Obj_setGroupType(info->document, root, Wordml_Group_document);
      Edr_Obj_releaseHandle(info->document, root);
    }
  }
  return err;
}

long Wordml_enableEditAndExport(WordmlInfo *info) {
  if (info == nullptr || info->document == nullptr) return Wordml_Err_Missing;
  const Wordml_Hooks &h = hooks();
  // Without the save-back records there is nothing to edit or save back.
  if (h.documentRecordCreate == nullptr) return 0;
  void *record = nullptr;
  // The record changes owner on the way. Until Edr_Obj_setPrivData succeeds it belongs to this
  // function, and each failure destroys it by hand; afterwards it belongs to the root object, with
  // documentRecordDestroy as its destructor. Destroying it by hand after that point would free it
  // twice.
  long err = h.documentRecordCreate(info, &record);
  if (err != 0) return err;
  if (h.editCreate != nullptr) err = h.editCreate(info->document, record);
  if (err != 0) {
    if (h.documentRecordDestroy != nullptr) h.documentRecordDestroy(record);
    return err;
  }
  Edr_Object *root = nullptr;
  err = Edr_getRoot(info->document, &root);
  if (err == 0) err = Edr_Obj_setPrivData(info->document, root, record, nullptr, nullptr, h.documentRecordDestroy);
  if (err != 0) {
    if (root != nullptr) Edr_Obj_releaseHandle(info->document, root);
    if (h.documentRecordDestroy != nullptr) h.documentRecordDestroy(record);
    return err;
  }
  // The installations are undone in reverse. If the callbacks fail, save-as is removed and then
  // the private data is cleared; if save-as itself fails, only the private data is cleared.
  if (h.installSaveAs != nullptr) err = h.installSaveAs(info->document);
  if (err == 0 && h.addEditCallbacks != nullptr) {
    err = h.addEditCallbacks(info->document);
    if (err != 0 && h.removeSaveAs != nullptr) h.removeSaveAs(info->document);
  }
  // Clearing the private data destroys the record.
  if (err != 0) Edr_Obj_clearPrivData(info->document, root);
  // Reached after success and failure alike. The private data stays with the object itself and
  // does not need this handle.
  Edr_Obj_releaseHandle(info->document, root);
  return err;
}

// On success the caller holds a handle to the root and has to release it. On failure the handle
// has already been released and *root is null, so the caller can simply return.
long Wordml_prepareDocument(Edr *doc, Edr_Object **root) {
  *root = nullptr;
  long err = Edr_setDocType(doc, Wordml_DocType);
  if (err == 0) {
    Edr_setWordmlDrmlDirect(doc, 1);
    err = Edr_getRoot(doc, root);
  }
  if (err == 0) err = Edr_Class_set(doc, kClassBitFirst);
  if (err == 0) err = Edr_Class_set(doc, kClassBitSecond);
  if (err != 0 && *root != nullptr) {
    Edr_Obj_releaseHandle(doc, *root);
    *root = nullptr;
  }
  return err;
}

// Links the two records to the import and to each other, and hands the root handle to global. Both
// records must be zeroed beforehand, since fields such as the relationships and the main part's
// name are not set here. The context and document go in before the last call, which creates the
// style sheet from them.
long Wordml_bindImport(Ooxml_Context *ooxml, Edr_Object *root, WordmlGlobalUserData *global, WordmlInfo *info) {
  global->document = ooxml->document;
  global->root = root;
  global->ooxmlContext = ooxml;
  global->info = info;
  info->context = ooxml->context;
  info->document = ooxml->document;
  info->ooxmlUserData = ooxml->userData;
  info->ooxmlContext = ooxml;
  info->package = ooxml->package;
  return Wordml_initWordmlInfo(info);
}

long Wordml_addDrawingRule(WordmlGlobalUserData *global, int themeFound) { return drawingRule(global, themeFound); }

// Runs the import as one chain in which a step is taken only while err is 0. After the first
// failure control falls through to the clean-up at the end, so a new step should set err rather
// than return. The early returns all come before the records are bound, when there is little to
// undo.
long Wordml_translateDoc(Ooxml_Context *ooxml) {
  if (ooxml == nullptr || ooxml->document == nullptr || ooxml->package == nullptr) return Wordml_Err_Missing;
  Edr *doc = ooxml->document;
  const Wordml_Hooks &h = hooks();

  // 1. The document's kind.
  Edr_Object *root = nullptr;
  long err = Wordml_prepareDocument(doc, &root);
  if (err != 0) return err;

  // 2. The records of the import.
  auto *global = static_cast<WordmlGlobalUserData *>(Pal_Mem_calloc(1, sizeof(WordmlGlobalUserData)));
  auto *info = static_cast<WordmlInfo *>(Pal_Mem_calloc(1, sizeof(WordmlInfo)));
  // One of the two may have been allocated, so both are freed. The root handle is released by hand
  // because global does not hold it yet; from Wordml_bindImport on, freeGlobal does that.
  if (global == nullptr || info == nullptr) {
    Pal_Mem_free(info);
    Pal_Mem_free(global);
    Edr_Obj_releaseHandle(doc, root);
    return Wordml_Err_NoMemory;
  }
  err = Wordml_bindImport(ooxml, root, global, info);

  // 3. The shared tables and the handler-table block.
  void *dgmmlTables = nullptr;
  TableBlock tables{};
  if (err == 0 && h.drmlTablesCreate != nullptr && (global->drmlTables = h.drmlTablesCreate()) == nullptr)
    err = Wordml_Err_NoMemory;
  if (err == 0 && h.dgmmlTablesCreate != nullptr && (dgmmlTables = h.dgmmlTablesCreate()) == nullptr)
    err = Wordml_Err_NoMemory;
  if (err == 0) err = createTableBlock(&tables);

  // 4. The main part and its relationships.
  if (err == 0) err = Ooxml_Opc_getMainTargetName(ooxml->package, "officeDocument", &global->mainPartName);
  if (err == 0) {
    err = Opc_Rels_open(ooxml->package, global->mainPartName, &global->rels);
    // A main part without relationships has no styles, settings or notes: the defaults apply.
    if (err == Opc_Err_NoSuchPart) err = 0;
    // Both records now hold the same pointer, but only info closes it. Handlers can therefore
    // reach the relationships through either record, and translateFootOrEndnotes has to switch
    // both.
    info->rels = global->rels;
  }

  // 5. The property tables.
  static constexpr int32_t kPropertyOrder[] = {Wordml_Slot_ParagraphPr, Wordml_Slot_RunPr, Wordml_Slot_TablePr,
                                               Wordml_Slot_TableRowPr, Wordml_Slot_TableCellPr};
  // These nodes are filled before the styles are read and are used again by the rows of the
  // document table, which take them as children through their slots.
  for (int32_t slot : kPropertyOrder)
    if (err == 0) err = createTable(&tables, slot, global);

  // 6 to 11. Theme, settings, styles, comments and numbering.
  int themeFound = 0;
  if (err == 0) err = translateDrmlTheme(global, &themeFound);
  if (err == 0) err = translateSettings(global, &tables);
  // The theme part is read twice: translateDrmlTheme passes it to the drawing hooks, and this pass
  // goes through the library's own node. Without a creator for the slot the node stays empty and
  // the second pass does nothing.
  if (err == 0) err = createTable(&tables, Wordml_Slot_Theme, global);
  if (err == 0) err = translatePartOfType(global, "theme", &tables.nodes[Wordml_Slot_Theme]);
  // Not tied to err, since a part that failed half-way is just the case that leaves a context
  // behind. It also has to come before the styles, so that their reader does not start with
  // something left over.
  finalisePartContexts(global);
  if (err == 0) err = translateStyles(global, &tables);
  if (err == 0) err = createTable(&tables, Wordml_Slot_Comments, global);
  if (err == 0) err = createTable(&tables, Wordml_Slot_CommentsText, global);
  if (err == 0) err = translatePartOfType(global, "comments", &tables.nodes[Wordml_Slot_Comments]);
  if (err == 0) err = createTable(&tables, Wordml_Slot_Numbering, global);
  if (err == 0) err = translatePartOfType(global, "numbering", &tables.nodes[Wordml_Slot_Numbering]);
  // Runs after an error too, for the same reason as the clean-up that follows the theme.
  Numbering_finaliseNumberingMlContext(global);

  // 12 to 15. The model's vocabulary, the drawing rule and the body tables.
  if (err == 0) err = Wordml_Document_Init(info);
  // Must come between its neighbours. The rule that follows looks up the name "Drawing"; if the
  // lookup finds nothing, it adds no rule and still reports success, so a wrong order would go
  // unnoticed here.
  if (err == 0 && h.drawingInfoCreate != nullptr) err = h.drawingInfoCreate(doc);
  if (err == 0) err = Wordml_addDrawingRule(global, themeFound);
  if (err == 0) err = createMainDocumentTables(&tables, global);

  // 16 to 19. Notes, the merge of what they built, the main part, editing and saving back.
  if (err == 0) err = translateNotes(global, &tables);
  if (err == 0 && h.normalise != nullptr) err = h.normalise(doc);
  if (err == 0) err = translateMainDocument(global, &tables);
  // Last of the steps, so a failed import gets neither editing nor saving back, and no edit
  // callback is in place while the parts are being read.
  if (err == 0) err = Wordml_enableEditAndExport(info);

  // 20. Whatever happened.
  if (h.drmlThemeFinalise != nullptr) h.drmlThemeFinalise(info);
  // The shared tables go only now, because every parse above was given them. The null test covers
  // an import that failed before they were created.
  if (global->drmlTables != nullptr && h.drmlTablesDestroy != nullptr) h.drmlTablesDestroy(global->drmlTables);
  if (dgmmlTables != nullptr && h.dgmmlTablesDestroy != nullptr) h.dgmmlTablesDestroy(dgmmlTables);
  // Closes the relationships that global also points at, hence the clearing of global's copy
  // straight after it.
  WordMl_finaliseWordmlInfo(info);
  global->rels = nullptr;
  Pal_Mem_free(info);
  // Frees the nodes and all rows in one go, and gets null if the import failed before the block
  // was made. The nodes may not go earlier, since global->documentNode points into them while the
  // main part is parsed.
  Pal_Mem_free(tables.nodes);
  freeGlobal(global);
  return err;
}
