// The styles model and the handlers of the styles part.
#include "wordml/styles.h"

#include "ml_util.h"
#include "wordml/schema.h"

#include "edr/edrinternalapi.h"
#include "pal/arraylist.h"
#include "pal/growth.h"

using namespace wordml_ml;

namespace {

// Value of Schema_ParseSt_styleType that Styles_style refuses, so no definition with this type
// enters the model.
constexpr int32_t kUnknownStyleType = 4;

const Wordml_Hooks &hooks() { return *Wordml_getHooks(); }

// Runs of calls share one err: after the first failure the later calls create nothing and return
// null, so a caller can make several records and test err once. With no recordCreate hook the
// result is null and err stays 0, so code that uses a record must accept a null pointer even after
// success.
void *newTableRecord(Wordml_RecordKind kind, Edr *owner, long *err) {
  void *record = nullptr;
  if (*err == 0 && hooks().recordCreate != nullptr) *err = hooks().recordCreate(kind, owner, &record);
  return record;
}

void freeTableRecord(Wordml_RecordKind kind, void *record) {
  if (record != nullptr && hooks().recordDestroy != nullptr) hooks().recordDestroy(kind, record);
}

// Takes the address of the owner's pointer so that it can be cleared after the destroy; a second
// call on the same field then does nothing.
void freeList(ArrayListPtr **list) {
  if (*list != nullptr) ArrayListPtr_destroy(list);
  *list = nullptr;
}

void freeList(ArrayListStruct **list) {
  if (*list != nullptr) ArrayListStruct_destroy(list);
  *list = nullptr;
}

// Null means that no styles part is being read, and the handlers below then return without
// touching anything.
StylesMlContext *contextOf(Drml_Parser *frame) {
  WordmlGlobalUserData *global = globalOf(frame);
  return global != nullptr ? static_cast<StylesMlContext *>(global->stylesContext) : nullptr;
}

// The test against Ooxml_TagId_None comes first because a name without a tag id would otherwise
// match an element whose own id is None.
bool isOdfTag(Drml_Parser *frame, const char *local) {
  Ooxml_TagId want = tagOf(frame, Ooxml_Ns_OdfStyle, local);
  return want != Ooxml_TagId_None && Drml_Parser_tagId(frame) == want;
}

// The conditional block the w:tblStylePr being read names; NULL (with *missing set when its type string is
// absent) when there is none.
StyleDefinition_TableBlock *conditionBlock(StylesMlContext *context, bool *missing) {
  *missing = false;
  // The condition is kept as text on the current style and looked up again for each property
  // element. Styles_tblStylePr stores it and Styles_tblStylePrEnd clears it, so this finds a block
  // only between those two calls.
  StyleDefinition *def = context->current;
  if (def == nullptr) return nullptr;
  if (def->conditionType == nullptr) {
    *missing = true;
    return nullptr;
  }
  // Only table styles own condition blocks; for other types the result is null without *missing
  // being set, so the element is skipped rather than reported.
  if (def->type != StyleDefinition_Table || def->table == nullptr) return nullptr;
  int32_t code = Schema_ParseSt_tblStyleOverrideType(def->conditionType);
  // The code indexes a fixed array, so a type string that parses to a value outside 0 to
  // StyleDefinition_ConditionCount - 1 must stop here.
  if (code < 0 || code >= StyleDefinition_ConditionCount) return nullptr;
  return &def->table->conditions[code];
}

// The target is held twice, in the styles context and in the global user data, and both must
// change together. A null target closes the element, so that later properties are not written into
// a record that is already finished. The four setters below follow the same rule.
void setParagraphTarget(Drml_Parser *frame, StylesMlContext *context, ParagraphPr *target) {
  context->targets.paragraphPr = target;
  globalOf(frame)->targets.paragraphPr = target;
}
void setRunTarget(Drml_Parser *frame, StylesMlContext *context, RunPr *target) {
  context->targets.runPr = target;
  globalOf(frame)->targets.runPr = target;
}
void setTableTarget(Drml_Parser *frame, StylesMlContext *context, TablePr *target) {
  context->targets.tablePr = target;
  globalOf(frame)->targets.tablePr = target;
}
void setRowTarget(Drml_Parser *frame, StylesMlContext *context, TableRowPr *target) {
  context->targets.tableRowPr = target;
  globalOf(frame)->targets.tableRowPr = target;
}
void setCellTarget(Drml_Parser *frame, StylesMlContext *context, TableCellPr *target) {
  context->targets.tableCellPr = target;
  globalOf(frame)->targets.tableCellPr = target;
}

// Document-default gaps: line 240 auto, left justification, sizes 20 and "Times New Roman" for the ascii and
// complex-script fonts that neither a name nor a theme font gives.
long fillDefaults(Styles *styles) {
  ParagraphPr *p = &styles->defaultParagraphPr;
  RunPr *r = &styles->defaultRunPr;
  // Line and rule are filled as a pair: the number 240 has a meaning only together with its rule,
  // where 240 under the auto rule is single spacing. A rule that came without a line value is
  // replaced.
  if (!ParagraphPr_isSet(p, ParagraphPr_Line)) {
    p->line = 240;
    p->lineRule = 1;
    ParagraphPr_set(p, ParagraphPr_Line);
    ParagraphPr_set(p, ParagraphPr_LineRule);
  }
  if (!ParagraphPr_isSet(p, ParagraphPr_Jc)) {
    p->jc = 1;
    ParagraphPr_set(p, ParagraphPr_Jc);
  }
  // Font sizes are in half-points, so 20 is 10 point text.
  if (!RunPr_isSet(r, RunPr_Sz)) {
    r->sz = 20;
    RunPr_set(r, RunPr_Sz);
  }
  if (!RunPr_isSet(r, RunPr_SzCs)) {
    r->szCs = 20;
    RunPr_set(r, RunPr_SzCs);
  }
  long err = 0;
  // A theme font counts as a given font, so the fallback name is set only when both are absent.
  // The complex-script font is tried only if this step did not fail.
  if (!RunPr_isSet(r, RunPr_AsciiTheme) && !RunPr_isSet(r, RunPr_FontAscii))
    err = RunPr_setFontAscii(r, Styles_DefaultFont);
  if (err == 0 && !RunPr_isSet(r, RunPr_CsTheme) && !RunPr_isSet(r, RunPr_FontCs))
    err = RunPr_setFontCs(r, Styles_DefaultFont);
  return err;
}

}  // namespace

// The caller owns the result and releases it with Styles_destroy. On lack of memory *styles is set
// to null, so it can be passed to Styles_destroy in either case.
long Styles_create(Edr *owner, Styles **styles) {
  if (styles == nullptr) return Wordml_Err_Missing;
  auto *s = static_cast<Styles *>(Pal_Mem_calloc(1, sizeof(Styles)));
  *styles = s;
  if (s == nullptr) return Wordml_Err_NoMemory;
  ParagraphPr_initialise(owner, &s->defaultParagraphPr);
  RunPr_initialise(&s->defaultRunPr);
  s->odt = owner != nullptr && Edr_isOdt(owner) ? 1 : 0;
  return 0;
}

void Styles_destroy(Styles *styles) {
  if (styles == nullptr) return;
  // Only the first count entries were initialised; the slots between count and capacity hold raw
  // memory from the realloc and must not be finalised.
  for (int32_t i = 0; i < styles->count; i++) Styles_StyleDefinition_finalise(&styles->definitions[i]);
  Pal_Mem_free(styles->definitions);
  ParagraphPr_finalise(&styles->defaultParagraphPr);
  RunPr_finalise(&styles->defaultRunPr);
  freeList(&styles->initialParaStyles);
  freeList(&styles->initialTextStyles);
  freeList(&styles->initialImagePaths);
  Pal_Mem_free(styles->index);
  Pal_Mem_free(styles);
}

// Overwrites *def without freeing what it held, so it is meant for a raw slot and would leak on a
// live definition. On an error the definition is partly built but every field is either valid or
// null, and the caller must pass it to Styles_StyleDefinition_finalise, as Styles_style does.
long Styles_StyleDefinition_initialise(Edr *owner, StyleDefinition *def, int32_t type) {
  if (def == nullptr) return Wordml_Err_Missing;
  *def = {};
  def->type = type;
  ParagraphPr_initialise(owner, &def->paragraphPr);
  RunPr_initialise(&def->runPr);
  // Table parts exist only for table styles; elsewhere def->table stays null, and the handlers use
  // that to tell whether table properties have a place to go.
  if (type != StyleDefinition_Table) return 0;
  def->table = static_cast<StyleDefinition_TableParts *>(Pal_Mem_calloc(1, sizeof(StyleDefinition_TableParts)));
  if (def->table == nullptr) return Wordml_Err_NoMemory;
  long err = 0;
  StyleDefinition_TableParts *t = def->table;
  t->tablePr = static_cast<TablePr *>(newTableRecord(Wordml_Record_TablePr, owner, &err));
  t->tableRowPr = static_cast<TableRowPr *>(newTableRecord(Wordml_Record_TableRowPr, owner, &err));
  t->tableCellPr = static_cast<TableCellPr *>(newTableRecord(Wordml_Record_TableCellPr, owner, &err));
  // The loop runs to its end even after a record failed: the paragraph and run properties of each
  // block are still initialised, because finalise goes over all blocks without asking how far this
  // got.
  for (StyleDefinition_TableBlock &block : t->conditions) {
    ParagraphPr_initialise(owner, &block.paragraphPr);
    RunPr_initialise(&block.runPr);
    block.tablePr = static_cast<TablePr *>(newTableRecord(Wordml_Record_TablePr, owner, &err));
    block.tableRowPr = static_cast<TableRowPr *>(newTableRecord(Wordml_Record_TableRowPr, owner, &err));
    block.tableCellPr = static_cast<TableCellPr *>(newTableRecord(Wordml_Record_TableCellPr, owner, &err));
  }
  return err;
}

// Frees what the definition owns but not the definition itself, which is a slot in the array of
// the model. The strings and the table pointer are nulled.
void Styles_StyleDefinition_finalise(StyleDefinition *def) {
  if (def == nullptr) return;
  for (char **text : {&def->styleId, &def->name, &def->basedOn, &def->conditionType}) {
    Pal_Mem_free(*text);
    *text = nullptr;
  }
  ParagraphPr_finalise(&def->paragraphPr);
  RunPr_finalise(&def->runPr);
  freeList(&def->characterList);
  // The records hang off the table parts, so they are released before the block that holds their
  // pointers.
  if (StyleDefinition_TableParts *t = def->table) {
    freeTableRecord(Wordml_Record_TablePr, t->tablePr);
    freeTableRecord(Wordml_Record_TableRowPr, t->tableRowPr);
    freeTableRecord(Wordml_Record_TableCellPr, t->tableCellPr);
    for (StyleDefinition_TableBlock &block : t->conditions) {
      ParagraphPr_finalise(&block.paragraphPr);
      RunPr_finalise(&block.runPr);
      freeTableRecord(Wordml_Record_TablePr, block.tablePr);
      freeTableRecord(Wordml_Record_TableRowPr, block.tableRowPr);
      freeTableRecord(Wordml_Record_TableCellPr, block.tableCellPr);
    }
    Pal_Mem_free(t);
    def->table = nullptr;
  }
}

namespace {

// 32-bit FNV-1a over the bytes of the id. As an example, "a" gives 0xE40C292C, which in a table of
// 64 slots starts the search at slot 44. Bytes are read as unsigned so that ids outside ASCII hash
// the same whether char is signed or not.
uint32_t idHash(const char *id) {
  uint32_t h = 2166136261u;
  for (const unsigned char *c = reinterpret_cast<const unsigned char *>(id); *c != 0; c++) h = (h ^ *c) * 16777619u;
  return h;
}

// Enters a definition unless one of its id is there already: the first definition of an id is the one found.
void indexInsert(Styles *styles, int32_t position) {
  const char *id = styles->definitions[position].styleId;
  if (id == nullptr) return;
  // The capacity is a power of two, so the mask gives the remainder and also wraps the probe from
  // the last slot to slot 0.
  uint32_t mask = static_cast<uint32_t>(styles->indexCapacity) - 1;
  // The loop has no other end than a free slot or an equal id. It relies on
  // Styles_indexLastDefinition keeping the table at most half full.
  for (uint32_t slot = idHash(id) & mask;; slot = (slot + 1) & mask) {
    int32_t at = styles->index[slot];
    // Slots hold positions in the definitions array rather than pointers, so the index stays valid
    // when the array moves; a negative value marks a free slot.
    if (at < 0) {
      styles->index[slot] = position;
      return;
    }
    if (Pal_strcmp(styles->definitions[at].styleId, id) == 0) return;
  }
}

// Without an index Styles_findStyleDefinition scans the array, so dropping it costs speed but not
// correctness.
void dropIndex(Styles *styles) {
  Pal_Mem_free(styles->index);
  styles->index = nullptr;
  styles->indexCapacity = styles->indexed = 0;
}

}  // namespace

// Must be called after count has been raised for the new definition, once for each one added. It
// reports no failure: when memory or range runs out the index is dropped and lookups fall back to
// the scan.
void Styles_indexLastDefinition(Styles *styles) {
  if (styles == nullptr || styles->count <= 0) return;
  // An index that missed a definition is not brought up to date piecemeal.
  if (styles->indexed != styles->count - 1) {
    dropIndex(styles);
    // A dropped index has indexed at 0, which equals count - 1 only for the first definition. Once
    // dropped with more definitions present, it therefore stays dropped for the rest of this
    // model.
    if (styles->count != 1) return;
  }
  // Keeps at least twice as many slots as definitions. The first table has 64 slots and serves 32
  // definitions; the 33rd needs 66, so the capacity doubles to 128.
  if (styles->count * 2 > styles->indexCapacity) {
    int32_t capacity = styles->indexCapacity > 0 ? styles->indexCapacity : 64;
    while (styles->count * 2 > capacity) {
      // Checked before the doubling, which would overflow int32_t. The largest capacity reached is
      // 2^30.
      if (capacity > INT32_MAX / 2) {
        dropIndex(styles);
        return;
      }
      capacity *= 2;
    }
    auto *grown = static_cast<int32_t *>(Pal_Mem_malloc(sizeof(int32_t) * static_cast<size_t>(capacity)));
    if (grown == nullptr) {
      dropIndex(styles);
      return;
    }
    // Filling with 0xFF bytes makes each int32_t -1, the mark of a free slot.
    std::memset(grown, 0xFF, sizeof(int32_t) * static_cast<size_t>(capacity));
    Pal_Mem_free(styles->index);
    styles->index = grown;
    styles->indexCapacity = capacity;
    // A slot depends on the mask, so a larger table needs the earlier definitions entered afresh.
    // Going in array order keeps the first of several equal ids as the one found.
    for (int32_t i = 0; i < styles->count - 1; i++) indexInsert(styles, i);
  }
  indexInsert(styles, styles->count - 1);
  styles->indexed = styles->count;
}

// Returns a pointer into the definitions array, which Styles_style may move when it adds a style,
// so it should not be held while the part is still being read.
StyleDefinition *Styles_findStyleDefinition(const Styles *styles, const char *styleId) {
  if (styles == nullptr || styleId == nullptr) return nullptr;
  // The index is trusted only if it covers all definitions; one that lags behind would report a
  // style as absent although it is in the array.
  if (styles->index != nullptr && styles->indexed == styles->count) {
    uint32_t mask = static_cast<uint32_t>(styles->indexCapacity) - 1;
    for (uint32_t slot = idHash(styleId) & mask;; slot = (slot + 1) & mask) {
      int32_t at = styles->index[slot];
      // Insertion stops at the first free slot of the same probe path, so reaching one proves that
      // the id is not there.
      if (at < 0) return nullptr;
      if (Pal_strcmp(styles->definitions[at].styleId, styleId) == 0) return &styles->definitions[at];
    }
  }
  // Goes from the front, so with duplicate ids it gives the same definition as the index would.
  // Definitions without an id can't be found either way.
  for (int32_t i = 0; i < styles->count; i++) {
    StyleDefinition &def = styles->definitions[i];
    if (def.styleId != nullptr && Pal_strcmp(def.styleId, styleId) == 0) return &def;
  }
  return nullptr;
}

// The defaults are filled in by Styles_stylesEnd, so the answer is null until the part has ended,
// and also for a type for which no style was marked as default.
StyleDefinition *Styles_findDefaultStyleDefinition(const Styles *styles, int32_t type) {
  if (styles == nullptr || type < 0 || type >= StyleDefinition_TypeCount) return nullptr;
  return styles->defaults[type];
}

ParagraphPr *Styles_DocDefault_getParagraphProperties(Styles *styles) {
  return styles != nullptr ? &styles->defaultParagraphPr : nullptr;
}
RunPr *Styles_DocDefault_getRunProperties(Styles *styles) { return styles != nullptr ? &styles->defaultRunPr : nullptr; }

// Hands out the address of the field, so that the caller can put a list there; the model then owns
// the list and Styles_destroy frees it. The two getters below work alike.
ArrayListStruct **Styles_OdtDocDefault_getInitialParaStyles(Styles *styles) {
  return styles != nullptr ? &styles->initialParaStyles : nullptr;
}
ArrayListStruct **Styles_OdtDocDefault_getInitialTextStyles(Styles *styles) {
  return styles != nullptr ? &styles->initialTextStyles : nullptr;
}
ArrayListPtr **Styles_OdtDocDefault_getInitialImagePaths(Styles *styles) {
  return styles != nullptr ? &styles->initialImagePaths : nullptr;
}

void Styles_finaliseStylesMlContext(WordmlGlobalUserData *global) {
  if (global == nullptr || global->stylesContext == nullptr) return;
  auto *context = static_cast<StylesMlContext *>(global->stylesContext);
  // A part that stopped before its end leaves its model here.
  if (context->info != nullptr && context->info->styles != context->styles) Styles_destroy(context->styles);
  Pal_Mem_free(context);
  global->stylesContext = nullptr;
}

// Sets up the context through which the other handlers work: style elements append definitions to
// its model, property elements point its targets at a record, and Styles_stylesEnd hands the model
// over to info. Until then info keeps whatever model it had.
void Styles_stylesStart(Drml_Parser *frame, const char **) {
  WordmlGlobalUserData *global = globalOf(frame);
  WordmlInfo *info = infoOf(frame);
  if (info == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Missing);
    return;
  }
  // A context that exists already is kept, along with the definitions read into it so far.
  if (global->stylesContext != nullptr) return;
  Styles *styles = nullptr;
  long err = Styles_create(info->document, &styles);
  auto *context = err == 0 ? static_cast<StylesMlContext *>(Pal_Mem_calloc(1, sizeof(StylesMlContext))) : nullptr;
  if (context == nullptr) {
    // Either allocation may have failed: styles is null if the model did, and a complete model
    // without a context if the second did. Styles_destroy handles both.
    Styles_destroy(styles);
    Drml_Parser_checkError(frame, Wordml_Err_NoMemory);
    return;
  }
  context->styles = styles;
  context->info = info;
  global->stylesContext = context;
}

void Styles_stylesEnd(Drml_Parser *frame) {
  StylesMlContext *context = contextOf(frame);
  if (context == nullptr || context->styles == nullptr) return;
  Styles *styles = context->styles;
  // Done at the end, when the array no longer grows, so the stored addresses stay good. If several
  // styles of one type are marked as default the last one wins, whereas among equal ids the first
  // is found.
  for (int32_t i = 0; i < styles->count; i++) {
    StyleDefinition &def = styles->definitions[i];
    if (def.isDefault != 0 && def.type >= 0 && def.type < StyleDefinition_TypeCount) styles->defaults[def.type] = &def;
  }
  long err = fillDefaults(styles);
  StyleDefinition *table = styles->defaults[StyleDefinition_Table];
  // The table record can be null even for a table style, when no create hook is installed.
  if (err == 0 && table != nullptr && table->table != nullptr && table->table->tablePr != nullptr &&
      hooks().tablePrDefaultJc != nullptr)
    err = hooks().tablePrDefaultJc(table->table->tablePr);
  Drml_Parser_checkError(frame, err);
  WordmlInfo *info = context->info;
  // The model is handed over even if filling the defaults reported an error. A different model
  // that info held is destroyed first; the comparison keeps a repeated end from destroying the
  // model it is about to store.
  if (info->styles != styles) {
    Styles_destroy(static_cast<Styles *>(info->styles));
    info->styles = styles;
  }
}

// Appends one definition and makes it the current one for the child elements. On each early return
// current is not set here, so the children of a refused or skipped style find no definition to
// write to.
void Styles_style(Drml_Parser *frame, const char **attributes) {
  StylesMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  // The ODF style element is accepted under any parent; the WordprocessingML one must sit directly
  // under styles.
  if (!parentIs(frame, "styles") && !isOdfTag(frame, "style")) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  if (!hasAttributes(attributes)) return;
  Styles *styles = context->styles;
  if (styles->count == styles->capacity) {
    // Growth is computed in 64 bits and checked before the cast, since count and capacity are
    // int32_t.
    uint64_t room = Pal_grownCapacity(static_cast<uint64_t>(styles->capacity), Styles_DefinitionStep);
    if (room > INT32_MAX) {
      Drml_Parser_checkError(frame, Wordml_Err_NoMemory);
      return;
    }
    auto capacity = static_cast<int32_t>(room);
    StyleDefinition *before = styles->definitions;
    // The result goes into a separate variable: if the realloc fails, the old array is still valid
    // and still owned by the model.
    auto *grown = static_cast<StyleDefinition *>(
        Pal_Mem_realloc(styles->definitions, sizeof(StyleDefinition) * static_cast<size_t>(capacity)));
    if (grown == nullptr) {
      Drml_Parser_checkError(frame, Wordml_Err_NoMemory);
      return;
    }
    styles->definitions = grown;
    styles->capacity = capacity;
    // The type defaults are pointers into the array.
    for (StyleDefinition *&d : styles->defaults)
      if (d != nullptr && before != nullptr) d = grown + (d - before);
  }
  const char *typeText = attr(attributes, "w:type");
  // A style without w:type is read as a paragraph style.
  int32_t type = typeText != nullptr ? Schema_ParseSt_styleType(typeText) : StyleDefinition_Paragraph;
  if (type == kUnknownStyleType) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  StyleDefinition *def = &styles->definitions[styles->count];
  WordmlInfo *info = context->info;
  long err = Styles_StyleDefinition_initialise(info->document, def, type);
  def->styles = styles;
  const char *id = attr(attributes, "w:styleId");
  if (err == 0 && id != nullptr) err = replaceString(&def->styleId, id);
  if (err != 0) {
    // count has not been raised yet, so Styles_destroy will not see this slot. It has to be
    // cleaned up here, and the next style reuses it.
    Styles_StyleDefinition_finalise(def);
    Drml_Parser_checkError(frame, err);
    return;
  }
  const char *isDefault = attr(attributes, "w:default");
  if (isDefault != nullptr) def->isDefault = Schema_ParseSt_onOff(isDefault) != 0 ? 1 : 0;
  const char *custom = attr(attributes, "w:customStyle");
  def->customStyle = custom != nullptr && Schema_ParseSt_onOff(custom) != 0 ? 1 : 0;
  // Raised only when the definition is complete, and before the indexing, which takes the entry at
  // count - 1 as the new one.
  styles->count++;
  Styles_indexLastDefinition(styles);
  context->current = def;
}

void Styles_styleEnd(Drml_Parser *frame) {
  StylesMlContext *context = contextOf(frame);
  if (context != nullptr) context->current = nullptr;
}

namespace {

// Shared by the elements that store one string on the current style; the member pointer chooses
// the field. The parent and value checks come before the test of current, so a misplaced element
// is reported even when its style was skipped.
void styleString(Drml_Parser *frame, const char **attributes, char *StyleDefinition::*field) {
  StylesMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  const char *val = attr(attributes, "w:val");
  if (!parentIs(frame, "style") || val == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  if (context->current != nullptr) Drml_Parser_checkError(frame, replaceString(&(context->current->*field), val));
}

}  // namespace

void Styles_name(Drml_Parser *frame, const char **attributes) { styleString(frame, attributes, &StyleDefinition::name); }
void Styles_basedOn(Drml_Parser *frame, const char **attributes) {
  styleString(frame, attributes, &StyleDefinition::basedOn);
}

void Styles_tblStylePr(Drml_Parser *frame, const char **attributes) {
  StylesMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  const char *type = attr(attributes, "w:type");
  if (type == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  if (context->current != nullptr) Drml_Parser_checkError(frame, replaceString(&context->current->conditionType, type));
}

void Styles_tblStylePrEnd(Drml_Parser *frame) {
  StylesMlContext *context = contextOf(frame);
  if (context == nullptr || context->current == nullptr) return;
  // Clearing the condition ends the block: a later property element then can't be matched to the
  // condition that has just closed.
  Pal_Mem_free(context->current->conditionType);
  context->current->conditionType = nullptr;
}

void Styles_pPrDefault(Drml_Parser *frame, const char **) {
  StylesMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  if (!parentIs(frame, "docDefaults")) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  context->pPrDefaultSeen = 1;
  // Set here already, so a pPr inside finds a target in place and leaves it alone.
  setParagraphTarget(frame, context, &context->styles->defaultParagraphPr);
}

void Styles_pPrDefaultEnd(Drml_Parser *frame) {
  if (StylesMlContext *context = contextOf(frame)) setParagraphTarget(frame, context, nullptr);
}

void Styles_rPrDefault(Drml_Parser *frame, const char **) {
  StylesMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  if (!parentIs(frame, "docDefaults")) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  context->rPrDefaultSeen = 1;
  setRunTarget(frame, context, &context->styles->defaultRunPr);
}

void Styles_rPrDefaultEnd(Drml_Parser *frame) {
  if (StylesMlContext *context = contextOf(frame)) setRunTarget(frame, context, nullptr);
}

void Styles_pPr(Drml_Parser *frame, const char **) {
  StylesMlContext *context = contextOf(frame);
  // A target that is already open wins, as with a pPr inside pPrDefault. This also means that an
  // end handler which failed to clear the target would make the next pPr write into the wrong
  // record.
  if (context == nullptr || context->targets.paragraphPr != nullptr) return;
  StyleDefinition *def = context->current;
  ParagraphPr *target = nullptr;
  if (parentIs(frame, "pPrDefault")) {
    target = &context->styles->defaultParagraphPr;
  } else if (parentIs(frame, "style")) {
    // Character styles take no paragraph properties, so the target stays null and the content has
    // nowhere to go.
    if (def != nullptr && def->type != StyleDefinition_Character) target = &def->paragraphPr;
  } else if (parentIs(frame, "tblStylePr")) {
    bool missing = false;
    StyleDefinition_TableBlock *block = conditionBlock(context, &missing);
    if (missing) {
      Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
      return;
    }
    if (block != nullptr) target = &block->paragraphPr;
  }
  if (target != nullptr) setParagraphTarget(frame, context, target);
}

void Styles_pPrEnd(Drml_Parser *frame) {
  if (StylesMlContext *context = contextOf(frame)) setParagraphTarget(frame, context, nullptr);
}

void Styles_rPr(Drml_Parser *frame, const char **) {
  StylesMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  StyleDefinition *def = context->current;
  RunPr *target = nullptr;
  // Run properties count as the style's own both directly under style and inside its pPr. Both
  // forms write to the same runPr, so where they give the same property the later one in the part
  // stands.
  bool underStyle = parentIs(frame, "style") ||
                    (parentIs(frame, "pPr") && grandparentTag(frame) == wTag(frame, "style"));
  if (parentIs(frame, "rPrDefault")) {
    target = &context->styles->defaultRunPr;
  } else if (underStyle) {
    // For a numbering style the target stays null and is still set below, which keeps its run
    // properties from landing in an earlier record.
    if (def != nullptr && def->type != StyleDefinition_Numbering) target = &def->runPr;
  } else if (parentIs(frame, "tblStylePr")) {
    bool missing = false;
    StyleDefinition_TableBlock *block = conditionBlock(context, &missing);
    if (block != nullptr) target = &block->runPr;
  } else {
    return;  // the current run target stays
  }
  setRunTarget(frame, context, target);
}

void Styles_rPrEnd(Drml_Parser *frame) {
  if (StylesMlContext *context = contextOf(frame)) setRunTarget(frame, context, nullptr);
}

void Styles_tblPr(Drml_Parser *frame, const char **) {
  StylesMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  StyleDefinition *def = context->current;
  if (parentIs(frame, "style") || Document_isOdfElement(frame)) {
    // Null for a style that is not a table style, or when no style is current, which closes any
    // table target left from before.
    setTableTarget(frame, context, def != nullptr && def->table != nullptr ? def->table->tablePr : nullptr);
  } else if (parentIs(frame, "tblStylePr")) {
    bool missing = false;
    StyleDefinition_TableBlock *block = conditionBlock(context, &missing);
    setTableTarget(frame, context, block != nullptr ? block->tablePr : nullptr);
  }
}

void Styles_tblPrEnd(Drml_Parser *frame) {
  if (StylesMlContext *context = contextOf(frame)) setTableTarget(frame, context, nullptr);
}

void Styles_trPr(Drml_Parser *frame, const char **) {
  StylesMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  StyleDefinition *def = context->current;
  setRowTarget(frame, context, def != nullptr && def->table != nullptr ? def->table->tableRowPr : nullptr);
}

void Styles_trPrEnd(Drml_Parser *frame) {
  if (StylesMlContext *context = contextOf(frame)) setRowTarget(frame, context, nullptr);
}

void Styles_tcPr(Drml_Parser *frame, const char **) {
  StylesMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  StyleDefinition *def = context->current;
  if (parentIs(frame, "style") || Document_isOdfElement(frame)) {
    // As in Styles_tblPr, properties directly under the style go to the whole-table record, while
    // those under tblStylePr go to the record of the named condition.
    setCellTarget(frame, context, def != nullptr && def->table != nullptr ? def->table->tableCellPr : nullptr);
  } else if (parentIs(frame, "tblStylePr")) {
    bool missing = false;
    StyleDefinition_TableBlock *block = conditionBlock(context, &missing);
    setCellTarget(frame, context, block != nullptr ? block->tableCellPr : nullptr);
  }
}

void Styles_tcPrEnd(Drml_Parser *frame) {
  if (StylesMlContext *context = contextOf(frame)) setCellTarget(frame, context, nullptr);
}

// Binds element names to the handlers above. The last column links a row to the shared node for
// its child elements, and those children write through the targets that the row's start handler
// has set.
long Wpml_Parser_Tables_styles_create(void *, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                      WordmlGlobalUserData *global) {
  if (nodes == nullptr) return Wordml_Err_BadArgument;
  constexpr uint32_t W = Ooxml_Ns_WordMain;
  const Row rows[] = {
      {W, "pPrDefault", Styles_pPrDefault, Styles_pPrDefaultEnd, &nodes[Wordml_Slot_ParagraphPr]},
      {W, "rPrDefault", Styles_rPrDefault, Styles_rPrDefaultEnd, &nodes[Wordml_Slot_RunPr]},
      {W, "pPr", Styles_pPr, Styles_pPrEnd, &nodes[Wordml_Slot_ParagraphPr]},
      {W, "rPr", Styles_rPr, Styles_rPrEnd, &nodes[Wordml_Slot_RunPr]},
      {W, "tblPr", Styles_tblPr, Styles_tblPrEnd, &nodes[Wordml_Slot_TablePr]},
      {W, "tcPr", Styles_tcPr, Styles_tcPrEnd, &nodes[Wordml_Slot_TableCellPr]},
      {W, "basedOn", Styles_basedOn, nullptr, nullptr},
      {W, "tblStylePr", Styles_tblStylePr, Styles_tblStylePrEnd, nullptr},
      {W, "name", Styles_name, nullptr, nullptr},
      {W, "style", Styles_style, Styles_styleEnd, nullptr},
      {W, "styles", Styles_stylesStart, Styles_stylesEnd, nullptr},
      {W, "docDefaults", nullptr, nullptr, nullptr},
  };
  // Adding or removing a row needs the same change to Wpml_StylesRowCount, or the build stops
  // here; fillNode is given that constant and not the size of the array.
  static_assert(sizeof rows / sizeof rows[0] == Wpml_StylesRowCount);
  return fillNode(global, &nodes[Wordml_Slot_Styles], rowCursor, rows, Wpml_StylesRowCount, 0);
}
