// The handlers of the numbering part.
#include "wordml/numbering_parser.h"

#include "wordml/hooks.h"

#include "ml_util.h"
#include "wordml/schema.h"
#include "wordml/styles.h"

using namespace wordml_ml;

namespace {

// Numbering_lvlChildElemCb swaps this code for kBulletFormat before storing it, so a w:numFmt
// parsed as 11 ends up as 0 in the level.
constexpr int32_t kUnknownNumberFormat = 11;
constexpr int32_t kBulletFormat = 0;
// Treated like the unknown number format: a w:suff parsed as 3 is stored as 0.
constexpr int32_t kUnknownSuffix = 3;

// Null before Numbering_numberingCb has made the context and again after Numbering_endNumberingCb
// has freed it. The handlers take null as "no numbering being read" and return without recording
// an error.
NumberingMlContext *contextOf(Drml_Parser *frame) {
  WordmlGlobalUserData *global = globalOf(frame);
  return global != nullptr ? static_cast<NumberingMlContext *>(global->numberingContext) : nullptr;
}

// The child handlers have no handle on the w:abstractNum they are inside. They take the definition
// at the end of the array as the open one, so an insert must leave the new definition last.
Numbering_AbstractNum *lastDefinition(NumberingMlContext *context) {
  Numbering *n = context->numbering;
  return n->abstractCount > 0 ? &n->abstracts[n->abstractCount - 1] : nullptr;
}

// The same convention for w:num: the handlers of its children write to the instance at the end of
// the array, or get null when there is none.
Numbering_Instance *lastInstance(NumberingMlContext *context) {
  Numbering *n = context->numbering;
  return n->instanceCount > 0 ? &n->instances[n->instanceCount - 1] : nullptr;
}

// Code 0 reports no new failure, so the result tells whether an earlier handler recorded one. End
// handlers ask this before working on data that may be half read.
bool errorRecorded(Drml_Parser *frame) { return Drml_Parser_checkError(frame, 0) != 0; }

// w:ilvl, else w:val; -1 when neither is there.
int32_t levelNumber(const char **attributes, bool *fromIlvl) {
  const char *ilvl = attr(attributes, "w:ilvl");
  // Reported even when the level comes out invalid; Numbering_lvlCb keeps it in ilvlPresent, which
  // later decides whether w:lvlText is stored.
  if (fromIlvl != nullptr) *fromIlvl = ilvl != nullptr;
  const char *text = ilvl != nullptr ? ilvl : attr(attributes, "w:val");
  if (text == nullptr) return -1;
  // Base 0 lets a prefix choose the radix, so "0x5" gives 5 and "010" gives 8. A negative or too
  // large number becomes Numbering_LevelCount, which callers reject with the same range test that
  // catches -1.
  long value = Pal_strtol(text, nullptr, 0);
  return value >= 0 && value < Numbering_LevelCount ? static_cast<int32_t>(value) : Numbering_LevelCount;
}

// The children of w:abstractNum that name a string or code of the last definition.
void definitionValue(Drml_Parser *frame, const char **attributes, char *Numbering_AbstractNum::*field) {
  NumberingMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  const char *val = attr(attributes, "w:val");
  Numbering_AbstractNum *def = lastDefinition(context);
  if (!parentIs(frame, "abstractNum") || val == nullptr || def == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  // A null field stands for w:multiLevelType, the one value here that is parsed to a code and not
  // kept as a string.
  if (field == nullptr) {
    def->multiLevelType = Schema_ParseSt_multiLevelType(val);
    return;
  }
  // The member pointer picks the string of this definition to replace, so one body serves name,
  // nsid, numStyleLink, styleLink and tmpl.
  Drml_Parser_checkError(frame, replaceString(&(def->*field), val));
}

// Keeps the context's target and the one in the global data in step. paragraphSlot picks the pair
// to write, the other pointer argument is ignored, and null closes the slot. The context is not
// tested here, so callers must have checked it.
void setTargets(Drml_Parser *frame, ParagraphPr *paragraph, RunPr *run, bool paragraphSlot) {
  NumberingMlContext *context = contextOf(frame);
  WordmlGlobalUserData *global = globalOf(frame);
  if (paragraphSlot) {
    context->paragraphTarget = paragraph;
    global->targets.paragraphPr = paragraph;
  } else {
    context->runTarget = run;
    global->targets.runPr = run;
  }
}

// Links the definitions named by numbering styles: each level of a definition with w:numStyleLink becomes a
// copy of the level of the instance the style's numbering names.
long resolveStyleLinks(Numbering *numbering, WordmlInfo *info) {
  // Only styles already present in info->styles when w:numbering closes can be found.
  Styles *styles = static_cast<Styles *>(info->styles);
  for (int32_t d = 0; d < numbering->abstractCount; d++) {
    if (numbering->abstracts[d].numStyleLink == nullptr) continue;
    for (int32_t level = 0; level < Numbering_LevelCount; level++) {
      Numbering_AbstractNum &def = numbering->abstracts[d];
      StyleDefinition *style = Styles_findStyleDefinition(styles, def.numStyleLink);
      // An unknown style is no error: the definition keeps the levels it was read with.
      if (style == nullptr) continue;
      ParagraphPr scratch;
      // The style's numbering is applied to a temporary paragraph, so the number id can be read
      // back without touching a real one.
      ParagraphPr_initialise(info->document, &scratch);
      long err = StyleDefinition_applyNumberingStyleProperties(style, &scratch);
      int32_t numId = -1;
      bool numbered = err == 0 && ParagraphPr_isSet(&scratch, ParagraphPr_NumPr) != 0;
      if (numbered) ParagraphPr_getNumPr(&scratch, &numId, nullptr);
      // Finalised before err is looked at, so that the failing path releases the scratch
      // properties too. The number id has been read out by then.
      ParagraphPr_finalise(&scratch);
      if (err != 0) return err;
      if (!numbered) continue;
      // The style names an instance, not a definition, so the level is fetched through that
      // instance.
      Numbering_Lvl *source = Numbering_Instance_getLvl(Numbering_getInstance(numbering, numId), level);
      if (source == nullptr) continue;
      Numbering_Lvl *copy = nullptr;
      // The copy is made before the old level is destroyed, so a failure here leaves the
      // definition with its old level. Copying also gives each definition a level it can destroy
      // on its own.
      err = Numbering_Lvl_copyNew(info->document, source, &copy);
      if (err != 0) return err;
      Numbering_Lvl_destroy(def.levels[level]);
      def.levels[level] = copy;
      // Numbering_endAbstractNumCb set this counter from the level just replaced, so it has to be
      // set again. If the copied level starts at 5, the counter becomes 5.
      def.counters[level] = copy->start;
    }
  }
  return 0;
}

}  // namespace

Numbering *Numbering_getNumbering(NumberingMlContext *context) { return context != nullptr ? context->numbering : nullptr; }
// The level that child elements currently write to. It is null before the first w:lvl and after
// w:abstractNum closes, but closing w:lvl does not clear it, as that element has no end handler.
Numbering_Lvl *Numbering_getRefLvl(NumberingMlContext *context) { return context != nullptr ? context->level : nullptr; }

// Cleans up a context whose w:numbering never reached its end handler. After a normal end the
// pointer is already null and this does nothing, so calling it again is harmless.
void Numbering_finaliseNumberingMlContext(WordmlGlobalUserData *global) {
  if (global == nullptr || global->numberingContext == nullptr) return;
  auto *context = static_cast<NumberingMlContext *>(global->numberingContext);
  Numbering_destroy(context->numbering);
  Pal_Mem_free(context);
  global->numberingContext = nullptr;
}

void Numbering_numberingCb(Drml_Parser *frame, const char **) {
  WordmlGlobalUserData *global = globalOf(frame);
  WordmlInfo *info = infoOf(frame);
  if (info == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Missing);
    return;
  }
  // A context that is already open is kept, so a repeated start does not discard what has been
  // read.
  if (global->numberingContext != nullptr) return;
  Numbering *numbering = nullptr;
  long err = Numbering_create(&numbering);
  auto *context =
      err == 0 ? static_cast<NumberingMlContext *>(Pal_Mem_calloc(1, sizeof(NumberingMlContext))) : nullptr;
  // Reached when either allocation failed. Both cases are reported as Wordml_Err_NoMemory,
  // whatever code Numbering_create gave.
  if (context == nullptr) {
    Numbering_destroy(numbering);
    Drml_Parser_checkError(frame, Wordml_Err_NoMemory);
    return;
  }
  // From here the context owns the numbering until Numbering_endNumberingCb hands it to info. The
  // zeroed allocation leaves the level and both targets null.
  context->numbering = numbering;
  context->info = info;
  global->numberingContext = context;
}

void Numbering_endNumberingCb(Drml_Parser *frame) {
  WordmlGlobalUserData *global = globalOf(frame);
  NumberingMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  // Links wait until the whole part is read, because a style may lead to a w:num that follows the
  // definition. They are skipped after an error.
  if (!errorRecorded(frame)) Drml_Parser_checkError(frame, resolveStyleLinks(context->numbering, context->info));
  WordmlInfo *info = context->info;
  // The document's earlier numbering is destroyed before its pointer is overwritten. The handover
  // takes place even when an error was recorded.
  Numbering_destroy(static_cast<Numbering *>(info->numbering));
  info->numbering = context->numbering;
  // Ownership has passed to info; the context must not keep a second pointer to the same
  // numbering.
  context->numbering = nullptr;
  // The targets point into levels, so they are cleared along with the context that set them.
  global->targets.paragraphPr = nullptr;
  global->targets.runPr = nullptr;
  Pal_Mem_free(context);
  global->numberingContext = nullptr;
}

void Numbering_abstractNumCb(Drml_Parser *frame, const char **attributes) {
  NumberingMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  const char *id = attr(attributes, "w:abstractNumId");
  if (!parentIs(frame, "numbering") || id == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  // The id is passed on as text; Numbering_abstractNumIdCb later matches it as a string, not as a
  // number.
  Drml_Parser_checkError(frame, Numbering_insertAbstractNum(context->numbering, id));
}

void Numbering_endAbstractNumCb(Drml_Parser *frame) {
  NumberingMlContext *context = contextOf(frame);
  if (context == nullptr || errorRecorded(frame)) return;
  if (!parentIs(frame, "numbering")) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Numbering_AbstractNum *def = lastDefinition(context);
  if (def == nullptr) return;
  // The counters are set at the end because w:start is a child of w:lvl and is not known when the
  // level is created. A level with w:start 3 gets counter 3; a missing level leaves its counter
  // alone.
  for (int32_t i = 0; i < Numbering_LevelCount; i++)
    if (def->levels[i] != nullptr) def->counters[i] = def->levels[i]->start;
  // Without this, a later element could still write to a level of the closed definition.
  context->level = nullptr;
}

void Numbering_multiLevelTypeCb(Drml_Parser *frame, const char **attributes) {
  definitionValue(frame, attributes, nullptr);
}
void Numbering_nameCb(Drml_Parser *frame, const char **attributes) {
  definitionValue(frame, attributes, &Numbering_AbstractNum::name);
}
void Numbering_nsidCb(Drml_Parser *frame, const char **attributes) {
  definitionValue(frame, attributes, &Numbering_AbstractNum::nsid);
}
void Numbering_numStyleLinkCb(Drml_Parser *frame, const char **attributes) {
  definitionValue(frame, attributes, &Numbering_AbstractNum::numStyleLink);
}
void Numbering_styleLinkCb(Drml_Parser *frame, const char **attributes) {
  definitionValue(frame, attributes, &Numbering_AbstractNum::styleLink);
}
void Numbering_tmplCb(Drml_Parser *frame, const char **attributes) {
  definitionValue(frame, attributes, &Numbering_AbstractNum::tmpl);
}

// An OpenDocument level style: "text:level" counts from 1, and a level from the tenth on is not kept.
void odfLevel(Drml_Parser *frame, NumberingMlContext *context, const char **attributes) {
  const char *text = attr(attributes, "text:level");
  long value = text != nullptr ? Pal_strtol(text, nullptr, 10) : 0;
  // "1" gives index 0 and "9" gives 8, while "10", a missing attribute or text that is no number
  // gives -1.
  int32_t number = value >= 1 && value < 10 ? static_cast<int32_t>(value) - 1 : -1;
  // The hook is called for a level that is not kept as well, and then receives -1.
  if (Wordml_getHooks()->odtSetListStyleLevel != nullptr) Wordml_getHooks()->odtSetListStyleLevel(frame, number);
  // Cleared before the early return, so the child handlers find no level and skip the contents of
  // one that is not kept, instead of writing to the level before it.
  context->level = nullptr;
  Numbering_AbstractNum *def = lastDefinition(context);
  if (number < 0 || def == nullptr) return;
  Numbering_Lvl *lvl = nullptr;
  long err = Numbering_Lvl_create(context->info->document, &lvl);
  if (err != 0) {
    Numbering_Lvl_destroy(lvl);
    Drml_Parser_checkError(frame, err);
    return;
  }
  // A level given twice replaces the earlier one.
  Numbering_Lvl_destroy(def->levels[number]);
  def->levels[number] = lvl;
  context->level = lvl;
}

void Numbering_lvlCb(Drml_Parser *frame, const char **attributes) {
  NumberingMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  if (Document_isOdfElement(frame)) {
    odfLevel(frame, context, attributes);
    return;
  }
  // w:lvl is allowed in two places: in a definition, where it fills levels, and in w:lvlOverride,
  // where it fills the last instance's overrides.
  bool underDefinition = parentIs(frame, "abstractNum");
  if (!underDefinition && !parentIs(frame, "lvlOverride")) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  bool fromIlvl = false;
  int32_t number = levelNumber(attributes, &fromIlvl);
  // Remembered for the w:lvlText that follows inside this level.
  context->numbering->ilvlPresent = fromIlvl ? 1 : 0;
  // At most one of def and instance is set, and which one it is decides below where the new level
  // is stored.
  Numbering_AbstractNum *def = underDefinition ? lastDefinition(context) : nullptr;
  Numbering_Instance *instance = underDefinition ? nullptr : lastInstance(context);
  // Catches both results of levelNumber that are not indexes, -1 and Numbering_LevelCount, before
  // they are used on the arrays.
  if (number < 0 || number >= Numbering_LevelCount || (def == nullptr && instance == nullptr)) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  // A second w:lvl for the same override is an error, unlike in a definition, where the later
  // level replaces the earlier.
  if (instance != nullptr && instance->overrides[number].lvl != nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Numbering_Lvl *lvl = nullptr;
  long err = Numbering_Lvl_create(context->info->document, &lvl);
  const char *tplc = attr(attributes, "w:tplc");
  if (err == 0 && tplc != nullptr) err = replaceString(&lvl->tplc, tplc);
  if (err != 0) {
    // Until it is stored below, the new level belongs to this function, so a failure must destroy
    // it here.
    Numbering_Lvl_destroy(lvl);
    Drml_Parser_checkError(frame, err);
    return;
  }
  const char *tentative = attr(attributes, "w:tentative");
  if (tentative != nullptr && Schema_ParseSt_onOff(tentative) != 0) lvl->flags |= Numbering_Lvl_Tentative;
  if (def != nullptr) {
    Numbering_Lvl_destroy(def->levels[number]);
    def->levels[number] = lvl;
  } else {
    instance->overrides[number].lvl = lvl;
    // The flag marks that this override carries a level; a start override has its own flag, and
    // both can be set.
    instance->overrides[number].flags |= Numbering_Override_Level;
  }
  // A borrowed pointer: the definition or the override owns the level, and the child handlers fill
  // it through this.
  context->level = lvl;
}

// Serves seven child elements and tells them apart by tag. The three that accept a missing w:val
// are handled first; the other four share one check for it.
void Numbering_lvlChildElemCb(Drml_Parser *frame, const char **attributes) {
  NumberingMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  if (!parentIs(frame, "lvl")) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Numbering_Lvl *lvl = context->level;
  if (lvl == nullptr) return;
  const char *val = attr(attributes, "w:val");
  if (isW(frame, "isLgl")) {
    // The element without w:val means on; an explicit off value clears the flag.
    if (val == nullptr || Schema_ParseSt_onOff(val) != 0)
      lvl->flags |= Numbering_Lvl_Legal;
    else
      lvl->flags &= ~Numbering_Lvl_Legal;
    return;
  }
  if (isW(frame, "lvlJc")) {
    // Without w:val the justification is set to 1.
    lvl->justification = val != nullptr ? Schema_ParseSt_jc(val) : 1;
    return;
  }
  if (isW(frame, "lvlText")) {
    // A level numbered by w:val alone keeps no level text.
    if (val != nullptr && context->numbering->ilvlPresent != 0)
      Drml_Parser_checkError(frame, Numbering_Lvl_setLvlText(lvl, val));
    return;
  }
  if (val == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  if (isW(frame, "lvlRestart")) {
    int32_t restart = readInt(val);
    // Values from 0 to Numbering_LevelCount - 1 are kept as they are; others, negative ones
    // included, become Numbering_RestartAny.
    lvl->restart = restart >= 0 && restart < Numbering_LevelCount ? restart : Numbering_RestartAny;
  } else if (isW(frame, "numFmt")) {
    int32_t code = Schema_ParseSt_numberFormat(val);
    lvl->numberFormat = code == kUnknownNumberFormat ? kBulletFormat : code;
  } else if (isW(frame, "start")) {
    lvl->start = readInt(val);
  } else if (isW(frame, "suff")) {
    int32_t code = Schema_ParseSt_levelSuffix(val);
    lvl->suffix = code == kUnknownSuffix ? 0 : code;
  }
}

void Numbering_legacyCb(Drml_Parser *frame, const char **attributes) {
  NumberingMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  if (!parentIs(frame, "lvl")) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Numbering_Lvl *lvl = context->level;
  if (lvl == nullptr) return;
  lvl->flags |= Numbering_Lvl_Legacy;
  const char *indent = attr(attributes, "w:legacyIndent");
  const char *space = attr(attributes, "w:legacySpace");
  // Both bits are cleared first, so after a repeated w:legacy they tell which attributes the
  // latest one had. A number is meaningful only when its bit is set.
  lvl->flags &= ~(Numbering_Lvl_LegacyIndent | Numbering_Lvl_LegacySpace);
  if (indent != nullptr) {
    lvl->legacyIndent = readInt(indent);
    lvl->flags |= Numbering_Lvl_LegacyIndent;
  }
  if (space != nullptr) {
    lvl->legacySpace = readInt(space);
    lvl->flags |= Numbering_Lvl_LegacySpace;
  }
}

void Numbering_pStyleCb(Drml_Parser *frame, const char **attributes) {
  NumberingMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  const char *val = attr(attributes, "w:val");
  if (!parentIs(frame, "lvl") || val == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  // With no current level, as in an OpenDocument level that was not kept, the style name is
  // dropped without an error.
  if (context->level != nullptr) Drml_Parser_checkError(frame, replaceString(&context->level->pStyle, val));
}

void Numbering_pPrCb(Drml_Parser *frame, const char **) {
  NumberingMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  if (!parentIs(frame, "lvl")) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  // From here to the end of w:pPr, the paragraph target is the level's own paragraph properties.
  if (context->level != nullptr) setTargets(frame, &context->level->paragraphPr, nullptr, true);
}

void Numbering_endPprCb(Drml_Parser *frame) {
  if (contextOf(frame) != nullptr) setTargets(frame, nullptr, nullptr, true);
}

void Numbering_rPrCb(Drml_Parser *frame, const char **) {
  NumberingMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  // The property reader also routes a w:rPr inside w:lvl/w:pPr here.
  if (!parentIs(frame, "lvl") && !(parentIs(frame, "pPr") && grandparentTag(frame) == wTag(frame, "lvl"))) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  // Both accepted positions, directly in w:lvl and inside its w:pPr, write to the same run
  // properties of the level.
  if (context->level != nullptr) setTargets(frame, nullptr, &context->level->runPr, false);
}

// Clears just the run slot, so when w:rPr sat inside w:pPr the paragraph target still stands for
// the rest of that element.
void Numbering_endRprCb(Drml_Parser *frame) {
  if (contextOf(frame) != nullptr) setTargets(frame, nullptr, nullptr, false);
}

void Numbering_numCb(Drml_Parser *frame, const char **attributes) {
  NumberingMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  if (Document_isOdfElement(frame)) {
    // An OpenDocument list style's instance takes the next free number.
    int32_t id = Numbering_getFreeInstId(context->numbering);
    // A negative id means no number was free and is reported as Wordml_Err_NoMemory.
    Drml_Parser_checkError(frame, id < 0 ? Wordml_Err_NoMemory : Numbering_insertInstance(context->numbering, id, nullptr));
    return;
  }
  const char *numId = attr(attributes, "w:numId");
  if (!parentIs(frame, "numbering") || numId == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  // The instance starts with no definition given; the child w:abstractNumId supplies it, and
  // Numbering_endNumCb checks that it did.
  Drml_Parser_checkError(frame, Numbering_insertInstance(context->numbering, readInt(numId), nullptr));
}

void Numbering_endNumCb(Drml_Parser *frame) {
  NumberingMlContext *context = contextOf(frame);
  if (context != nullptr && Document_isOdfElement(frame)) {
    // For OpenDocument the end of an instance just drops the current list id through the hook; the
    // definition check below is not made.
    if (Wordml_getHooks()->odtClearCurrentListId != nullptr) Wordml_getHooks()->odtClearCurrentListId(frame);
    return;
  }
  if (context == nullptr || errorRecorded(frame)) return;
  Numbering_Instance *instance = lastInstance(context);
  // Catches a w:num without any w:abstractNumId, which no start handler would notice.
  if (instance == nullptr || instance->abstractNum == nullptr) Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
}

void Numbering_abstractNumIdCb(Drml_Parser *frame, const char **attributes) {
  NumberingMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  bool odf = Document_isOdfElement(frame) != 0;
  const Wordml_Hooks *h = Wordml_getHooks();
  // OpenDocument elements carry no w:val here, so the id comes from the hook; without that hook
  // val is null and the element is reported as misplaced.
  const char *val = odf ? (h->odtCurrentListId != nullptr ? h->odtCurrentListId(frame) : nullptr) : attr(attributes, "w:val");
  Numbering_Instance *instance = lastInstance(context);
  if ((!odf && !parentIs(frame, "num")) || val == nullptr || instance == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Numbering *numbering = context->numbering;
  // Looks only at definitions read so far, so a definition has to come before the instance that
  // uses it. The first match wins, and "1" does not match "01".
  for (int32_t i = 0; i < numbering->abstractCount; i++) {
    const char *id = numbering->abstracts[i].abstractNumId;
    if (id != nullptr && Pal_strcmp(id, val) == 0) {
      instance->abstractNum = &numbering->abstracts[i];
      break;
    }
  }
  // The id is kept on the instance even when no definition matched; the missing definition is
  // reported after that.
  if (Drml_Parser_checkError(frame, replaceString(&instance->abstractNumId, val))) return;
  if (instance->abstractNum == nullptr) Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
}

void Numbering_lvlOverrideCb(Drml_Parser *frame, const char **attributes) {
  NumberingMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  Numbering_Instance *instance = lastInstance(context);
  // Null is passed so that ilvlPresent keeps describing the last w:lvl and not this element.
  int32_t number = levelNumber(attributes, nullptr);
  if (!parentIs(frame, "num") || instance == nullptr || number < 0 || number >= Numbering_LevelCount) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  // Used by w:startOverride, which has no level number of its own. A w:lvl inside the override
  // reads its number from its own attributes.
  instance->overrideLevel = number;
}

void Numbering_endLvlOverrideCb(Drml_Parser *frame) {
  NumberingMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  Numbering_Instance *instance = lastInstance(context);
  // Back to -1, so a start value cannot land on the level of an override that has closed.
  if (instance != nullptr) instance->overrideLevel = -1;
}

void Numbering_startOverrideCb(Drml_Parser *frame, const char **attributes) {
  NumberingMlContext *context = contextOf(frame);
  if (context == nullptr) return;
  const char *val = attr(attributes, "w:val");
  if (!parentIs(frame, "lvlOverride") || val == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Numbering_Instance *instance = lastInstance(context);
  // Without a valid override level (an invalid one was reported already) there is nothing to write.
  if (instance == nullptr || instance->overrideLevel < 0 || instance->overrideLevel >= Numbering_LevelCount) return;
  Numbering_LvlOverride &override = instance->overrides[instance->overrideLevel];
  override.startOverride = readInt(val);
  // The flag is what tells a start value of 0 from no override at all.
  override.flags |= Numbering_Override_Start;
}

long Wpml_Parser_Tables_numbering_create(void *, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                         WordmlGlobalUserData *global) {
  if (nodes == nullptr) return Wordml_Err_BadArgument;
  constexpr uint32_t W = Ooxml_Ns_WordMain;
  // The shared property nodes are attached to the w:pPr and w:rPr rows, so the contents of those
  // elements go to the common property handlers, which work on the targets set by the start
  // handlers here.
  Drml_Parser_TableNode *pPr = &nodes[Wordml_Slot_ParagraphPr];
  Drml_Parser_TableNode *rPr = &nodes[Wordml_Slot_RunPr];
  // Each row gives namespace, tag, start handler, end handler and the node for the children. Tags
  // are not tied to a parent in this table, which is why the handlers check the parent themselves.
  const Row rows[] = {
      {W, "numbering", Numbering_numberingCb, Numbering_endNumberingCb, nullptr},
      {W, "abstractNum", Numbering_abstractNumCb, Numbering_endAbstractNumCb, nullptr},
      {W, "multiLevelType", Numbering_multiLevelTypeCb, nullptr, nullptr},
      {W, "name", Numbering_nameCb, nullptr, nullptr},
      {W, "nsid", Numbering_nsidCb, nullptr, nullptr},
      {W, "numStyleLink", Numbering_numStyleLinkCb, nullptr, nullptr},
      {W, "styleLink", Numbering_styleLinkCb, nullptr, nullptr},
      {W, "tmpl", Numbering_tmplCb, nullptr, nullptr},
      {W, "isLgl", Numbering_lvlChildElemCb, nullptr, nullptr},
      {W, "lvlJc", Numbering_lvlChildElemCb, nullptr, nullptr},
      {W, "lvlRestart", Numbering_lvlChildElemCb, nullptr, nullptr},
      {W, "lvlText", Numbering_lvlChildElemCb, nullptr, nullptr},
      {W, "numFmt", Numbering_lvlChildElemCb, nullptr, nullptr},
      {W, "start", Numbering_lvlChildElemCb, nullptr, nullptr},
      {W, "suff", Numbering_lvlChildElemCb, nullptr, nullptr},
      {W, "lvl", Numbering_lvlCb, nullptr, nullptr},
      {W, "abstractNumId", Numbering_abstractNumIdCb, nullptr, nullptr},
      {W, "startOverride", Numbering_startOverrideCb, nullptr, nullptr},
      {W, "lvlOverride", Numbering_lvlOverrideCb, Numbering_endLvlOverrideCb, nullptr},
      {W, "num", Numbering_numCb, Numbering_endNumCb, nullptr},
      {W, "pPr", Numbering_pPrCb, Numbering_endPprCb, pPr},
      {W, "legacy", Numbering_legacyCb, nullptr, nullptr},
      {W, "pStyle", Numbering_pStyleCb, nullptr, nullptr},
      {W, "rPr", Numbering_rPrCb, Numbering_endRprCb, rPr},
  };
  // Adding or removing a row means changing Wpml_NumberingRowCount as well, or the build stops
  // here.
  static_assert(sizeof rows / sizeof rows[0] == Wpml_NumberingRowCount);
  return fillNode(global, &nodes[Wordml_Slot_Numbering], rowCursor, rows, Wpml_NumberingRowCount, 0);
}
