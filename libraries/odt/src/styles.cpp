// The ODT styles node: named and automatic styles into the word-processing style model, their property
// elements routed to the property parsers, breaks before paragraphs, note citation styles and the
// unhandled text attributes of character styles.
#include "odt/styles.h"
#include "odt/draw.h"

#include "odt/content.h"

#include "odt/odt.h"
#include "odt/properties.h"
#include "odt_util.h"

#include "pal/arraylist.h"
#include "text/ustrdict.h"
#include "wordml/styles.h"
#include "wordml/tablepr.h"
#include "wordml/wordml.h"

namespace {

constexpr uint32_t S = Ooxml_Ns_OdfStyle;
constexpr uint32_t T = Ooxml_Ns_OdfText;
constexpr uint32_t O = Ooxml_Ns_OdfOffice;
constexpr uint32_t D = Ooxml_Ns_OdfDrawing;

// Gives NULL both without an import context and when the styles info was not set up, so callers
// need one test.
OdtStylesInfo *stylesInfoOf(Drml_Parser *frame) {
  OdtInfo *info = Odt_infoOf(frame);
  return info != nullptr ? info->stylesInfo : nullptr;
}

// A frame without import info counts as skipped, so the property handlers do nothing there.
// skipStyle is set by OdtStyles_style and cleared by OdtStyles_styleEnd; in between, the start and
// end handlers of the properties ask here, which keeps their calls paired.
bool skipped(Drml_Parser *frame) {
  OdtInfo *info = Odt_infoOf(frame);
  return info == nullptr || info->skipStyle != 0;
}

// The property elements also appear below other parents, such as list levels. Targets are switched
// to the current definition only when this holds.
bool underStyle(Drml_Parser *frame) {
  return Odt_parentIs(frame, S, "style") || Odt_parentIs(frame, S, "default_style");
}

// Both records of the current targets: the import context's, which the parsers write into, and the styles
// context's.
void setParagraphTargets(Drml_Parser *frame, StylesMlContext *context, ParagraphPr *parse, ParagraphPr *own) {
  // The two records usually get the same pointer. They differ while the default paragraph style is
  // read: the parsers then fill the document defaults, while the styles context points at the
  // definition.
  if (Wordml_PropertyTargets *t = odt::targetsOf(frame)) t->paragraphPr = parse;
  context->targets.paragraphPr = own;
}
void setRunTargets(Drml_Parser *frame, StylesMlContext *context, RunPr *parse, RunPr *own) {
  if (Wordml_PropertyTargets *t = odt::targetsOf(frame)) t->runPr = parse;
  context->targets.runPr = own;
}

// Makes room for freeNeeded more definitions without changing the count. The array can move, so a
// StyleDefinition pointer taken before this call must not be used after it; keep an index instead.
long growDefinitions(Styles *styles, int32_t freeNeeded) {
  if (styles->capacity - styles->count >= freeNeeded) return 0;
  // The old address is kept to tell whether the array moved. If it did not, the pointers in
  // styles->defaults still hold and need no rebuilding.
  StyleDefinition *before = styles->definitions;
  long err = 0;
  // The capacity is passed as the fill count too, which makes the array look full and forces a
  // step of growth. With 10 places, 10 used and 2 needed, the loop runs until the capacity is at
  // least 12.
  while (err == 0 && styles->capacity - styles->count < freeNeeded)
    err = odt::grow(&styles->definitions, styles->capacity, &styles->capacity, OdtStyles_DefinitionStep);
  if (err != 0 || before == styles->definitions) return err;
  // The defaults point into the array, which moved.
  for (StyleDefinition *&d : styles->defaults) d = nullptr;
  // Defaults are found again by their flag and type. If two definitions of one type are marked as
  // default, the later one ends up in the slot. The type is checked against the bounds before it
  // is used as an index.
  for (int32_t i = 0; i < styles->count; i++) {
    StyleDefinition &def = styles->definitions[i];
    if (def.isDefault && def.type >= 0 && def.type < StyleDefinition_TypeCount) styles->defaults[def.type] = &def;
  }
  return 0;
}

// Appends a definition of the type named name (NULL stays unnamed); the room was made before.
long addDefinition(StylesMlContext *context, int32_t type, const char *name, int32_t isDefault, StyleDefinition **out) {
  // The entry is built in the first free place while the count still excludes it. On failure it is
  // finalised and the count stays as it was, so the next call uses the same place again.
  Styles *styles = context->styles;
  StyleDefinition *def = &styles->definitions[styles->count];
  long err = Styles_StyleDefinition_initialise(context->info->document, def, type);
  def->styles = styles;
  if (err == 0 && name != nullptr) err = odt::replace(&def->styleId, name);
  if (err != 0) {
    Styles_StyleDefinition_finalise(def);
    return err;
  }
  def->isDefault = isDefault;
  // The count goes up before indexing, because Styles_indexLastDefinition is given no entry and
  // has to find the new one through the count.
  styles->count++;
  Styles_indexLastDefinition(styles);
  *out = def;
  return 0;
}

// "fo:break-before" of a paragraph style's paragraph properties.
long checkAddBreak(Drml_Parser *frame, const char **attributes, const char *styleName) {
  // Records the break under the style's name instead of in the paragraph properties;
  // OdtStyles_findBreak looks it up later. A missing attribute, an unnamed style or a value other
  // than "column" and "page" records nothing and is no error.
  OdtStylesInfo *info = stylesInfoOf(frame);
  const char *value = odt::attr(attributes, "fo:break-before");
  if (info == nullptr || styleName == nullptr || value == nullptr) return 0;
  uint32_t kind = odt::equals(value, "column") ? OdtBreak_Column : odt::equals(value, "page") ? OdtBreak_Page : OdtBreak_None;
  if (kind == OdtBreak_None) return 0;
  long err = odt::grow(&info->breaks, info->breakCount, &info->breakCapacity, OdtStyles_GrowStep);
  // The name is copied only if the array could grow, so the NULL test below reports both failures
  // as lack of memory.
  char *name = err == 0 ? odt::copy(styleName) : nullptr;
  if (name == nullptr) return Odt_Err_NoMemory;
  // The list owns the copied name; OdtStyles_finaliseOdtStylesInfo frees it.
  info->breaks[info->breakCount++] = OdtBreak{name, kind};
  return 0;
}

// Both OdtStyles_rPr and OdtStyles_rPrEnd ask this. They must agree, so that a run target which
// the start left alone is not ended either.
bool isListLevel(Drml_Parser *frame) {
  return Odt_parentIs(frame, T, "list_level_style_bullet") || Odt_parentIs(frame, T, "list_level_style_number") ||
         Odt_parentIs(frame, T, "list_level_style_image") || Odt_parentIs(frame, T, "outline_level_style");
}

// Adapts OdtDraw_addFillStyle, which returns an error code, to the start callback form, where
// errors are reported to the parser. After an earlier error nothing is added.
void fillStyleStart(Drml_Parser *frame, const char **attributes) {
  if (!Drml_Parser_checkError(frame, 0)) Drml_Parser_checkError(frame, OdtDraw_addFillStyle(frame, attributes));
}

// A row of the table before its tag is known. It holds namespace and local name because the tag id
// comes from the dictionaries passed in when the table is created.
struct RowSpec {
  uint32_t ns;
  const char *local;
  Drml_Parser_StartFn start;
  Drml_Parser_EndFn end;
};

// Lists, drawing styles and column styles are read by the handlers of those kinds of content, which
// install themselves into these rows.
const RowSpec kRows[] = {
    {O, "document_styles", Styles_stylesStart, OdtStyles_stylesEnd},
    {S, "style", OdtStyles_style, OdtStyles_styleEnd},
    {S, "default_style", OdtStyles_style, OdtStyles_styleEnd},
    {S, "font_face", nullptr, nullptr},
    {S, "paragraph_properties", OdtStyles_pPr, OdtStyles_pPrEnd},
    {S, "tab_stop", OdtParaPr_Tab, nullptr},
    {S, "text_properties", OdtStyles_rPr, OdtStyles_rPrEnd},
    {S, "master_page", OdtStyles_addPageLayoutStyle, nullptr},
    {S, "header", OdtStyles_headerFooter, nullptr},
    {S, "footer", OdtStyles_headerFooter, nullptr},
    {S, "header_first", OdtStyles_headerFooter, nullptr},
    {S, "footer_first", OdtStyles_headerFooter, nullptr},
    {S, "header_left", OdtStyles_headerFooter, nullptr},
    {S, "footer_left", OdtStyles_headerFooter, nullptr},
    {S, "header_footer_properties", OdtStyles_parseHeaderFooterPr, nullptr},
    {S, "page_layout", OdtStyles_addPageLayoutStyle, nullptr},
    {S, "page_layout_properties", OdtStyles_parsePageLayoutPr, nullptr},
    {S, "columns", OdtStyles_parsePageColumns, nullptr},
    {S, "column", OdtStyles_parsePageColumn, nullptr},
    {S, "column_sep", OdtStyles_parsePageColumnSep, nullptr},
    {S, "table_properties", OdtStyles_tblPr, OdtStyles_tblPrEnd},
    {S, "table_row_properties", OdtStyles_trPr, OdtStyles_trPrEnd},
    {S, "table_cell_properties", OdtStyles_tcPr, OdtStyles_tcPrEnd},
    {S, "graphic_properties", OdtGraphicPr_Parse, nullptr},
    {S, "table_column_properties", nullptr, nullptr},
    {T, "outline_style", OdtStyles_style, OdtStyles_styleEnd},
    {T, "outline_level_style", nullptr, nullptr},
    {T, "list_style", OdtStyles_style, OdtStyles_styleEnd},
    {T, "list_level_style_bullet", nullptr, nullptr},
    {T, "list_level_style_number", nullptr, nullptr},
    {T, "list_level_style_image", nullptr, nullptr},
    {S, "list_level_properties", nullptr, nullptr},
    {S, "list_level_label_alignment", nullptr, nullptr},
    {D, "gradient", fillStyleStart, nullptr},
    {D, "fill_image", fillStyleStart, nullptr},
    {T, "notes_configuration", OdtStyles_notesConfig, nullptr},
};
// The one added is the terminating row. A row added to kRows without raising Odt_StylesRowCount
// stops the build here.
static_assert(sizeof(kRows) / sizeof(kRows[0]) + 1 == Odt_StylesRowCount);

}  // namespace

// Writes the rows at *rowCursor and moves the cursor past them, so that the next table can follow
// in the same storage. The caller must have room for Odt_StylesRowCount rows. Names without a tag
// id take no row: if 30 names resolve, 31 rows are written, the node's count is 31 and the cursor
// moves by 31.
long Odt_Parser_Tables_styles_create(OdtTables *, Drml_Parser_TableNode *node, Drml_Parser_TableRow **rowCursor,
                                     const Ooxml_TagNameList *dictionaries) {
  if (node == nullptr || rowCursor == nullptr || *rowCursor == nullptr || dictionaries == nullptr)
    return Odt_Err_BadArgument;
  Drml_Parser_TableRow *first = *rowCursor;
  Drml_Parser_TableRow *row = first;
  for (const RowSpec &spec : kRows) {
    Ooxml_TagId tag = Wordml_tagId(dictionaries, spec.ns, spec.local);
    // A name without a tag id would take every unknown element.
    if (tag == Ooxml_TagId_None) continue;
    // The spec is copied because OdtContent_stylesRow gets pointers to both callbacks and may put
    // in others, while kRows is constant. Rows listed with two null callbacks can get their
    // handlers this way.
    RowSpec own = spec;
    OdtContent_stylesRow(spec.ns, spec.local, &own.start, &own.end);
    *row++ = Drml_Parser_TableRow{tag, own.start, own.end, nullptr};
  }
  *row++ = Drml_Parser_TableRow{Ooxml_TagId_None, nullptr, nullptr, nullptr};
  *node = Drml_Parser_TableNode{0, nullptr, row - first, first};
  *rowCursor = row;
  return 0;
}

// Both allocations are tried before either is tested. The finaliser accepts either one being NULL,
// so a single cleanup path serves every partial failure.
long OdtStyles_initOdtStylesInfo(OdtInfo *info) {
  if (info == nullptr) return Odt_Err_Missing;
  info->textAttrDictionary = Ustrdict_create(nullptr);
  info->stylesInfo = static_cast<OdtStylesInfo *>(Pal_Mem_calloc(1, sizeof(OdtStylesInfo)));
  if (info->textAttrDictionary == nullptr || info->stylesInfo == nullptr) {
    OdtStyles_finaliseOdtStylesInfo(info);
    return Odt_Err_NoMemory;
  }
  info->stylesInfo->current = -1;
  return 0;
}

// Works on a half-built info and can be called twice, since the owning pointers are cleared after
// they are freed. textAttrTarget is merely cleared: it points at a field inside a style
// definition, which is not owned here.
void OdtStyles_finaliseOdtStylesInfo(OdtInfo *info) {
  if (info == nullptr) return;
  if (info->textAttrDictionary != nullptr) Ustrdict_destroy(info->textAttrDictionary);
  info->textAttrDictionary = nullptr;
  info->textAttrTarget = nullptr;
  OdtStylesInfo *s = info->stylesInfo;
  if (s == nullptr) return;
  OdtStyles_destroyPageLayouts(s);
  for (int32_t i = 0; i < s->breakCount; i++) Pal_Mem_free(s->breaks[i].styleName);
  Pal_Mem_free(s->breaks);
  Pal_Mem_free(s->footnoteRefStyleName);
  Pal_Mem_free(s->endnoteRefStyleName);
  Pal_Mem_free(s);
  info->stylesInfo = nullptr;
}

void OdtStyles_stylesEnd(Drml_Parser *) {}

// Opens a definition and makes it context->current, where the property handlers below the element
// find their target. Styles that are not wanted set skipStyle instead, which makes those handlers
// return until OdtStyles_styleEnd. The checks run in a fixed order: graphic styles, names already
// defined, column styles, then the type and the definition itself.
void OdtStyles_style(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtInfo *info = Odt_infoOf(frame);
  StylesMlContext *context = odt::stylesContextOf(frame);
  if (info == nullptr || context == nullptr || context->styles == nullptr) return;
  bool listStyle = Odt_is(frame, T, "list_style"), outline = Odt_is(frame, T, "outline_style");
  bool defaultStyle = Odt_is(frame, S, "default_style");
  // Any other element, or one without a parent, is a structure error and stops the parse.
  if ((!listStyle && !outline && !defaultStyle && !Odt_is(frame, S, "style")) || Drml_Parser_parent(frame) == nullptr) {
    Drml_Parser_checkError(frame, Odt_Err_Structure);
    return;
  }
  // A list style is read without attributes too: an outline style needs none, any other list style lacks
  // its name then.
  if ((attributes == nullptr || attributes[0] == nullptr) && !listStyle && !outline) return;
  // Graphic styles belong to the drawings; their paragraph and text properties are read into nothing.
  const bool named = attributes != nullptr && attributes[0] != nullptr;
  // Graphic styles are taken out before the name lookup, so they never reach the word-processing
  // definitions. skipStyle is set before the drawing reader runs, so it holds even if that reader
  // reports an error.
  if (named && odt::equals(odt::attr(attributes, "style:family"), "graphic")) {
    info->skipStyle = 1;
    Drml_Parser_checkError(frame, OdtGraphicPr_addStyle(frame, attributes));
    return;
  }
  // 1 and 2: the first definition of a name wins.
  info->skipStyle = 0;
  // Cleared again here as well as at the end of a style, so that a flag left by an earlier style
  // cannot send this one's properties into the document defaults.
  if (info->stylesInfo != nullptr) info->stylesInfo->readingDefaultParagraph = 0;
  Styles *styles = context->styles;
  const char *name = odt::attr(attributes, "style:name");
  if (name != nullptr && Styles_findStyleDefinition(styles, name) != nullptr) {
    info->skipStyle = 1;
    return;
  }
  // Column styles keep only their width, in the table state.
  if (odt::equals(odt::attr(attributes, "style:family"), "table-column")) {
    OdtTblColPr_addStyle(frame, attributes);
    info->skipStyle = 1;
    return;
  }
  // 3: the type.
  int32_t type = StyleDefinition_Paragraph;
  int32_t isDefault = defaultStyle ? 1 : 0;
  const char *family = odt::attr(attributes, "style:family");
  if (listStyle || outline) {
    type = StyleDefinition_Numbering;
    // An outline style may come without a name and then gets a fixed one. It is marked as default
    // in both cases, named or not; a list style is not.
    if (outline && name == nullptr) {
      name = "DefaultNumbering";
      isDefault = 1;
    }
    if (outline) isDefault = 1;
  } else if (family != nullptr) {
    // Drawing and column styles belong to the readers of drawings and tables; until they read them, their
    // properties are read into nothing.
    if (odt::equals(family, "table-column") || odt::equals(family, "drawing-page") ||
        odt::equals(family, "section") || odt::equals(family, "ruby")) {
      info->skipStyle = 1;
      return;
    }
    // A family the schema function does not know is an error, unlike the families above, which are
    // passed over quietly.
    type = OdtSchema_ParseSt_styleType(family);
    if (type == OdtSchema_StyleTypeOther) {
      Drml_Parser_checkError(frame, Odt_Err_Structure);
      return;
    }
  }
  bool defaultParagraph = defaultStyle && type == StyleDefinition_Paragraph;
  // 4 and 5: room, and the character default that a default paragraph style brings.
  long err = growDefinitions(styles, defaultParagraph ? 2 : 1);
  StyleDefinition *def = nullptr;
  if (err == 0 && defaultParagraph) {
    err = addDefinition(context, StyleDefinition_Character, "DefaultCharacter", 1, &def);
    if (err == 0 && info->stylesInfo != nullptr) {
      // From here until the end of the style, paragraph and run properties go to the document
      // defaults. The position of the character default is kept as an index because later growth
      // can move the array: with 5 definitions before, it is number 5 and the paragraph default
      // becomes number 6.
      info->stylesInfo->readingDefaultParagraph = 1;
      info->stylesInfo->defaultCharacter = styles->count - 1;
    }
  }
  // 6: the definition.
  if (err == 0 && name == nullptr && defaultStyle)
    name = type == StyleDefinition_Paragraph ? "DefaultParagraph" : type == StyleDefinition_Table ? "DefaultTable" : nullptr;
  // This overwrites def, which may still point at the character default, so that the steps below
  // work on the style of the element itself.
  if (err == 0) err = addDefinition(context, type, name, isDefault, &def);
  if (err != 0) {
    Drml_Parser_checkError(frame, err);
    return;
  }
  context->current = def;
  // 7: a list style becomes a numbering definition.
  if (listStyle || outline) {
    OdtList_Num_abstractNumCb(frame, attributes);
    if (Drml_Parser_checkError(frame, 0)) return;
  }
  // 8: the parent; 9: the list style a paragraph style names; 10: a paragraph style that starts a master page.
  if (const char *parent = odt::attr(attributes, "style:parent-style-name")) err = odt::replace(&def->basedOn, parent);
  // The reference is made from the style's name to the list's name, so an unnamed style cannot
  // have one. An error from the parent step keeps it from being added.
  if (const char *list = odt::attr(attributes, "style:list-style-name"); err == 0 && list != nullptr && name != nullptr)
    err = OdtList_addRef(frame, list, name);
  if (err == 0 && type == StyleDefinition_Paragraph) OdtStyles_addPageLayoutStyle(frame, attributes);
  Drml_Parser_checkError(frame, err);
}

// Undoes what OdtStyles_style set up. The drawing reader is told first, before the skip test,
// because graphic styles are themselves skipped ones and would otherwise never be ended.
void OdtStyles_styleEnd(Drml_Parser *frame) {
  OdtInfo *info = Odt_infoOf(frame);
  if (info == nullptr) return;
  OdtGraphicPr_endStyle(frame);
  if (info->stylesInfo != nullptr) info->stylesInfo->readingDefaultParagraph = 0;
  info->textAttrTarget = nullptr;
  if (info->skipStyle != 0) {
    // Cleared so that the next sibling is read again. A skipped style added no definition, so the
    // numbering and style ends below must not run for it.
    info->skipStyle = 0;
    return;
  }
  if (Odt_is(frame, T, "list_style") || Odt_is(frame, T, "outline_style")) OdtList_Num_endAbstractNumCb(frame);
  Styles_styleEnd(frame);
}

void OdtStyles_pPr(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0) || skipped(frame)) return;
  StylesMlContext *context = odt::stylesContextOf(frame);
  Wordml_PropertyTargets *targets = odt::targetsOf(frame);
  // A paragraph target that is already set means that properties are being read, and this element
  // must not redirect them.
  if (context == nullptr || targets == nullptr || targets->paragraphPr != nullptr) return;
  if (underStyle(frame)) {
    StyleDefinition *def = context->current;
    // A character style has no use for paragraph properties. Its target is NULL, so what the
    // element says is not stored in the definition.
    ParagraphPr *target = def != nullptr && def->type != StyleDefinition_Character ? &def->paragraphPr : nullptr;
    OdtStylesInfo *info = stylesInfoOf(frame);
    if (info != nullptr && info->readingDefaultParagraph) {
      // The parser writes the document-wide defaults while the styles context points at the
      // default paragraph definition. No break is recorded on this path.
      setParagraphTargets(frame, context, &context->styles->defaultParagraphPr, target);
    } else {
      setParagraphTargets(frame, context, target, target);
      // Breaks are recorded for paragraph styles alone, under the style id that was taken from the
      // name.
      if (target != nullptr && def->type == StyleDefinition_Paragraph &&
          Drml_Parser_checkError(frame, checkAddBreak(frame, attributes, def->styleId)))
        return;
    }
  }
  OdtParaPr_Parse(frame, attributes);
}

// Makes the same skip test as the start, so that a start that did nothing is not followed by an
// end.
void OdtStyles_pPrEnd(Drml_Parser *frame) {
  if (!skipped(frame)) Styles_pPrEnd(frame);
}

// Chooses where the run properties go before OdtTextPr_Parse reads them: the document defaults,
// the current definition, the target a list level has already set, or nowhere.
void OdtStyles_rPr(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0) || skipped(frame)) return;
  if (Drml_Parser_parent(frame) == nullptr) {
    Drml_Parser_checkError(frame, Odt_Err_Structure);
    return;
  }
  OdtInfo *info = Odt_infoOf(frame);
  StylesMlContext *context = odt::stylesContextOf(frame);
  if (context == nullptr) return;
  // Cleared first, so that unhandled attributes go nowhere unless the branch for character styles
  // below sets a target.
  info->textAttrTarget = nullptr;
  // Under a list level the level's run properties stay the target.
  if (!isListLevel(frame) && underStyle(frame)) {
    StyleDefinition *def = context->current;
    OdtStylesInfo *styles = info->stylesInfo;
    if (styles != nullptr && styles->readingDefaultParagraph) {
      // The character default is looked up by the index OdtStyles_style stored, not by a kept
      // pointer, because the array may have moved. The parser fills the document's run defaults
      // and the styles context points at this definition.
      StyleDefinition *character = &context->styles->definitions[styles->defaultCharacter];
      setRunTargets(frame, context, &context->styles->defaultRunPr, &character->runPr);
    } else if (def != nullptr && def->type != StyleDefinition_Numbering) {
      setRunTargets(frame, context, &def->runPr, &def->runPr);
      // Collecting unhandled attributes is limited to character styles, the one type whose lists
      // OdtStyles_checkRequireUnique compares.
      if (def->type == StyleDefinition_Character) info->textAttrTarget = &def->characterList;
    } else {
      // Without a definition, or for a numbering style, both targets are cleared so that the
      // properties do not land in an earlier style.
      setRunTargets(frame, context, nullptr, nullptr);
    }
  }
  OdtTextPr_Parse(frame, attributes);
}

void OdtStyles_rPrEnd(Drml_Parser *frame) {
  if (skipped(frame)) return;
  // The target points into the array of definitions, which may move when the next style is added,
  // so it must not outlive the element.
  if (OdtInfo *info = Odt_infoOf(frame)) info->textAttrTarget = nullptr;
  if (!isListLevel(frame)) Styles_rPrEnd(frame);
}

// The word-processing handler goes first and the ODT parser follows with the same attributes. The
// row and cell handlers below keep the same order and the same skip test.
void OdtStyles_tblPr(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0) || skipped(frame)) return;
  Styles_tblPr(frame, attributes);
  OdtTblPr_Parse(frame, attributes);
}
void OdtStyles_tblPrEnd(Drml_Parser *frame) {
  if (!skipped(frame)) Styles_tblPrEnd(frame);
}
void OdtStyles_trPr(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0) || skipped(frame)) return;
  Styles_trPr(frame, attributes);
  OdtTrPr_Parse(frame, attributes);
}
void OdtStyles_trPrEnd(Drml_Parser *frame) {
  if (!skipped(frame)) Styles_trPrEnd(frame);
}
void OdtStyles_tcPr(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0) || skipped(frame)) return;
  Styles_tcPr(frame, attributes);
  OdtTcPr_Parse(frame, attributes);
}
void OdtStyles_tcPrEnd(Drml_Parser *frame) {
  if (!skipped(frame)) Styles_tcPrEnd(frame);
}

void OdtStyles_notesConfig(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtStylesInfo *info = stylesInfoOf(frame);
  const char *kind = odt::attr(attributes, "text:note-class");
  const char *style = odt::attr(attributes, "text:citation-body-style-name");
  if (info == nullptr || kind == nullptr || style == nullptr) return;
  // Any class other than "footnote" counts as an endnote. A second configuration of the same class
  // replaces the first.
  char **slot = odt::equals(kind, "footnote") ? &info->footnoteRefStyleName : &info->endnoteRefStyleName;
  Drml_Parser_checkError(frame, odt::replace(slot, style));
}

// Answers with the first record of that name, or OdtBreak_None when there is none. It compares
// this one name and does not look at the style's parents.
uint32_t OdtStyles_findBreak(Drml_Parser *frame, const char *styleName) {
  OdtStylesInfo *info = stylesInfoOf(frame);
  if (info == nullptr || styleName == nullptr) return OdtBreak_None;
  for (int32_t i = 0; i < info->breakCount; i++)
    if (odt::equals(info->breaks[i].styleName, styleName)) return info->breaks[i].kind;
  return OdtBreak_None;
}

// The string stays owned by the styles info and is NULL until a footnote configuration with a
// citation style has been read.
const char *OdtStyles_getFootnoteRefStyleName(Drml_Parser *frame) {
  OdtStylesInfo *info = stylesInfoOf(frame);
  return info != nullptr ? info->footnoteRefStyleName : nullptr;
}

const char *OdtStyles_getEndnoteRefStyleName(Drml_Parser *frame) {
  OdtStylesInfo *info = stylesInfoOf(frame);
  return info != nullptr ? info->endnoteRefStyleName : nullptr;
}

// Tries three sources in order: the parent of the style being read, the document's run defaults,
// then the constant. A parent size of 0 counts as not given and falls through to the defaults.
int32_t OdtStyles_getParentStyleFontSize(Drml_Parser *frame) {
  StylesMlContext *context = odt::stylesContextOf(frame);
  WordmlGlobalUserData *g = odt::wordmlOf(frame);
  // While styles are being read the styles context has the collection; at other times it is
  // reached through the document info. In the second case there is no current style, so the parent
  // step is passed over.
  Styles *styles = context != nullptr ? context->styles
                   : g != nullptr && g->info != nullptr ? static_cast<Styles *>(g->info->styles)
                                                        : nullptr;
  if (styles == nullptr) return OdtStyles_DefaultFontSize;
  StyleDefinition *def = context != nullptr ? context->current : nullptr;
  StyleDefinition *parent = def != nullptr ? Styles_findStyleDefinition(styles, def->basedOn) : nullptr;
  if (parent != nullptr && RunPr_isSet(&parent->runPr, RunPr_Sz) && parent->runPr.sz != 0)
    return static_cast<int32_t>(parent->runPr.sz);
  if (RunPr_isSet(&styles->defaultRunPr, RunPr_Sz)) return static_cast<int32_t>(styles->defaultRunPr.sz);
  return OdtStyles_DefaultFontSize;
}

namespace {

// Finds a style both while styles are read and from the content handlers, using the same fallback
// as OdtStyles_getParentStyleFontSize. The result points into the array of definitions, so use it
// at once and do not store it.
const StyleDefinition *namedStyle(Drml_Parser *frame, const char *name) {
  StylesMlContext *context = odt::stylesContextOf(frame);
  WordmlGlobalUserData *g = odt::wordmlOf(frame);
  Styles *styles = context != nullptr ? context->styles
                   : g != nullptr && g->info != nullptr ? static_cast<Styles *>(g->info->styles)
                                                        : nullptr;
  return Styles_findStyleDefinition(styles, name);
}

}  // namespace

// Must run while the row's properties are open, since it writes to the current row target;
// OdtDocument_tableRow calls it between the start and the end of those properties.
void OdtStyles_parseTrPrStyle(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Wordml_PropertyTargets *t = odt::targetsOf(frame);
  const char *name = odt::attr(attributes, "table:style-name");
  if (t == nullptr || t->tableRowPr == nullptr || name == nullptr) return;
  const StyleDefinition *def = namedStyle(frame, name);
  long err = 0;
  // The style's row properties are applied to the row directly. An unknown name, or a style
  // without row properties, is no error: the name is still recorded below.
  if (def != nullptr && def->table != nullptr && def->table->tableRowPr != nullptr)
    err = TableRowPr_applyTo(def->table->tableRowPr, t->tableRowPr);
  char *copy = err == 0 ? odt::copy(name) : nullptr;
  if (err == 0 && copy == nullptr) err = Odt_Err_NoMemory;
  // The copy is handed over to the row properties and not freed here. The attribute text itself
  // belongs to the parser.
  if (err == 0) TableRowPr_setRowStyleName(t->tableRowPr, copy);
  Drml_Parser_checkError(frame, err);
}

// Does for a cell what OdtStyles_parseTrPrStyle does for a row, with the same demand that the
// cell's properties be open.
void OdtStyles_parseTcPrStyle(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Wordml_PropertyTargets *t = odt::targetsOf(frame);
  const char *name = odt::attr(attributes, "table:style-name");
  if (t == nullptr || t->tableCellPr == nullptr || name == nullptr) return;
  const StyleDefinition *def = namedStyle(frame, name);
  long err = 0;
  if (def != nullptr && def->table != nullptr && def->table->tableCellPr != nullptr)
    err = TableCellPr_applyTo(def->table->tableCellPr, t->tableCellPr);
  char *copy = err == 0 ? odt::copy(name) : nullptr;
  if (err == 0 && copy == nullptr) err = Odt_Err_NoMemory;
  if (err == 0) TableCellPr_setCellStyleName(t->tableCellPr, copy);
  Drml_Parser_checkError(frame, err);
}

// Keeps an attribute that has no place in the run properties, so that two character styles can
// still be told apart. Outside the text properties of a character style textAttrTarget is NULL and
// the attribute is dropped.
void OdtStyles_unhandledTextAttr(Drml_Parser *frame, const char **attributes, const char *attributeName) {
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtInfo *info = Odt_infoOf(frame);
  const char *value = odt::attr(attributes, attributeName);
  if (info == nullptr || info->textAttrTarget == nullptr || value == nullptr || info->textAttrDictionary == nullptr)
    return;
  // Name and value become dictionary numbers, so later comparisons need no strings. 0 is treated
  // as failure for both.
  uint32_t name = Ustrdict_addCharString(info->textAttrDictionary, attributeName);
  uint32_t atom = name != 0 ? Ustrdict_addCharString(info->textAttrDictionary, value) : 0;
  if (name == 0 || atom == 0) {
    Drml_Parser_checkError(frame, Odt_Err_NoMemory);
    return;
  }
  long err = 0;
  // The list is created with the first attribute. A style without such attributes keeps NULL,
  // which OdtStyles_textAttrsDiffer tells apart from a list.
  if (*info->textAttrTarget == nullptr)
    err = ArrayListPtr_create(Odt_TextAttrListStep, Odt_TextAttrListStep, nullptr, info->textAttrTarget);
  // The list holds pointers, so the pair is packed into one: the name in the upper 32 bits, the
  // value in the lower. Name 3 with value 7 gives 0x0000000300000007.
  uintptr_t packed = static_cast<uintptr_t>(static_cast<uint64_t>(name) << 32 | atom);
  if (err == 0) err = ArrayListPtr_add(*info->textAttrTarget, reinterpret_cast<void *>(packed));
  Drml_Parser_checkError(frame, err);
}

// Compares two lists without regard to order. After the sizes match, each entry of a must meet an
// entry of b with the same name and the same value. {3:7, 4:9} and {4:9, 3:7} do not differ; {3:7,
// 4:9} and {3:7, 4:8} do.
bool OdtStyles_textAttrsDiffer(const ArrayListPtr *a, const ArrayListPtr *b) {
  if ((a == nullptr) != (b == nullptr)) return true;
  if (a == nullptr) return false;
  int32_t n = ArrayListPtr_size(a);
  if (n != ArrayListPtr_size(b)) return true;
  for (int32_t i = 0; i < n; i++) {
    void *item = nullptr;
    ArrayListPtr_get(a, i, &item);
    auto pa = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(item));
    bool same = false, named = false;
    // The search ends at the first entry of the same name, whether or not its value agrees. If the
    // name is not found, same stays false and the lists differ.
    for (int32_t j = 0; j < n && !named; j++) {
      void *other = nullptr;
      ArrayListPtr_get(b, j, &other);
      auto pb = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(other));
      if ((pa >> 32) == (pb >> 32)) {
        named = true;
        same = pa == pb;
      }
    }
    if (!same) return true;
  }
  return false;
}

// Sets requireUnique when the style of the current run and that of the last styled span are two
// different character styles whose unhandled attributes differ. The flag is worked out anew on
// each call that gets this far, so it also falls back to 0.
void OdtStyles_checkRequireUnique(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtGlobalUserData *g = Odt_globalOf(frame);
  OdtInfo *info = g != nullptr ? g->odt : nullptr;
  if (info == nullptr) return;
  RunPr *run = g->wordml.targets.runPr;
  const char *a = run != nullptr ? run->rStyle : nullptr;
  const char *b = info->lastSpanStyle;
  // The lookups are made only for two different names; equal or missing names already settle the
  // answer as 0.
  bool differ = a != nullptr && b != nullptr && !odt::equals(a, b);
  const StyleDefinition *da = differ ? namedStyle(frame, a) : nullptr;
  const StyleDefinition *db = differ ? namedStyle(frame, b) : nullptr;
  g->requireUnique = a != nullptr && b != nullptr && !odt::equals(a, b) && da != nullptr && db != nullptr &&
                             da->type == StyleDefinition_Character && db->type == StyleDefinition_Character &&
                             OdtStyles_textAttrsDiffer(da->characterList, db->characterList)
                         ? 1
                         : 0;
  // Stored after the comparison, which needs the earlier value. A run without a style leaves it
  // alone, so the next styled run is compared with the last one that had a style.
  if (a != nullptr) Drml_Parser_checkError(frame, odt::replace(&info->lastSpanStyle, a));
}
