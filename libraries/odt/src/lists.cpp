// ODT lists. Every list style becomes one abstract numbering definition named like the style, with one
// instance bound to it; every list level style a level of that definition. Paragraphs take the instance of
// their style's list, of the list they stand in, or for headings the outline's.
#include "odt/content.h"
#include "odt/odt.h"
#include "odt/properties.h"
#include "odt_util.h"

#include "wordml/numbering.h"
#include "wordml/numbering_parser.h"
#include "wordml/parse_state.h"
#include "wordml/styles.h"

#include <cstdio>

namespace {

constexpr uint32_t T = Ooxml_Ns_OdfText;
constexpr uint32_t S = Ooxml_Ns_OdfStyle;
// Units per inch for the length reader, so measures come out in twentieths of a point: 0.5in gives
// 720.
constexpr int32_t kTwips = 1440;
constexpr const char *kDefaultNumbering = "DefaultNumbering";

// Null when the frame has no ODT info or OdtList_initOdtListInfo has not run, so callers test the
// result before use.
OdtListInfo *listInfoOf(Drml_Parser *frame) {
  OdtInfo *info = Odt_infoOf(frame);
  return info != nullptr ? static_cast<OdtListInfo *>(info->listInfo) : nullptr;
}

NumberingMlContext *numberingContextOf(Drml_Parser *frame) {
  WordmlGlobalUserData *g = odt::wordmlOf(frame);
  return g != nullptr ? static_cast<NumberingMlContext *>(g->numberingContext) : nullptr;
}

Numbering_Lvl *currentLevel(Drml_Parser *frame) {
  NumberingMlContext *context = numberingContextOf(frame);
  return context != nullptr ? context->level : nullptr;
}

// The document's own style table. While styles are being read, the styles context may hold another
// one, which OdtStyles_listStyle prefers.
Styles *stylesOf(Drml_Parser *frame) {
  WordmlGlobalUserData *g = odt::wordmlOf(frame);
  return g != nullptr && g->info != nullptr ? static_cast<Styles *>(g->info->styles) : nullptr;
}

// The numbering the document holds, as opposed to the one in the numbering context that list
// styles are read into. OdtList_bodyStart reads it after closing that context.
Numbering *documentNumberingOf(Drml_Parser *frame) {
  WordmlGlobalUserData *g = odt::wordmlOf(frame);
  return g != nullptr && g->info != nullptr ? static_cast<Numbering *>(g->info->numbering) : nullptr;
}

// Missing info counts as skipped, so a caller that gets false may rely on the info being there.
bool skipped(Drml_Parser *frame) {
  OdtInfo *info = Odt_infoOf(frame);
  return info == nullptr || info->skipStyle != 0 || info->skipLevel != 0;
}

// Compares tag ids, not names. The test against Ooxml_TagId_None keeps a name without a tag id
// from matching an element that has none either.
bool underLevelElement(Drml_Parser *frame, Drml_Parser *of) {
  if (of == nullptr) return false;
  Ooxml_TagId tag = Drml_Parser_tagId(of);
  for (const char *name : {"list_level_style_bullet", "list_level_style_number", "list_level_style_image",
                           "outline_level_style"})
    if (tag == Odt_tagId(frame, T, name) && tag != Ooxml_TagId_None) return true;
  return false;
}

// The level's paragraph and run properties as the targets of the parse and of the styles context.
void setLevelTargets(Drml_Parser *frame, ParagraphPr *paragraph, RunPr *run) {
  // Both holders of targets must agree, since property handlers may write through either. Null for
  // both arguments detaches the level again.
  if (Wordml_PropertyTargets *t = odt::targetsOf(frame)) {
    t->paragraphPr = paragraph;
    t->runPr = run;
  }
  if (StylesMlContext *styles = odt::stylesContextOf(frame)) {
    styles->targets.paragraphPr = paragraph;
    styles->targets.runPr = run;
  }
}

// A missing or unreadable length gives 0, so callers can't tell it from a written zero.
int32_t twips(const char **attributes, const char *name) {
  int32_t v = 0;
  return Odt_inchesToUnits(attributes, nullptr, name, &v, kTwips) ? v : 0;
}

}  // namespace

// ---- State ------------------------------------------------------------------------------------------------

long OdtList_initOdtListInfo(OdtInfo *info) {
  if (info == nullptr) return Odt_Err_Missing;
  // A second call keeps the state already there and counts as success.
  if (info->listInfo != nullptr) return 0;
  auto *list = static_cast<OdtListInfo *>(Pal_Mem_calloc(1, sizeof(OdtListInfo)));
  if (list == nullptr) return Odt_Err_NoMemory;
  // The zero from calloc would mean the first level, so both levels need -1 to say that no level
  // is open.
  list->styleLevel = -1;
  list->contentLevel = -1;
  info->listInfo = list;
  return 0;
}

// Frees both names of each reference, the array and the current list id. Clearing the pointer
// turns a second call into a no-op.
void OdtList_finaliseOdtListInfo(OdtInfo *info) {
  if (info == nullptr || info->listInfo == nullptr) return;
  auto *list = static_cast<OdtListInfo *>(info->listInfo);
  for (int32_t i = 0; i < list->refCount; i++) {
    Pal_Mem_free(list->refs[i].listStyleName);
    Pal_Mem_free(list->refs[i].paragraphStyleName);
  }
  Pal_Mem_free(list->refs);
  Pal_Mem_free(list->currentListId);
  Pal_Mem_free(list);
  info->listInfo = nullptr;
}

// One slot serves two phases: while list styles are read it names the definition being built, and
// in the body the list style in force. A failed copy is reported on the frame.
void OdtList_setCurrentListId(Drml_Parser *frame, const char *id) {
  if (OdtListInfo *list = listInfoOf(frame)) Drml_Parser_checkError(frame, odt::replace(&list->currentListId, id));
}

const char *OdtList_getCurrentListId(Drml_Parser *frame) {
  OdtListInfo *list = listInfoOf(frame);
  return list != nullptr ? list->currentListId : nullptr;
}

// The level counts from 0; OdtList_Num_parseLvl turns down values outside 0 to 8.
void OdtList_setStyleLvl(Drml_Parser *frame, int32_t level) {
  if (OdtListInfo *list = listInfoOf(frame)) list->styleLevel = level;
}

void OdtList_setContentLvl(Drml_Parser *frame, int32_t level) {
  if (OdtListInfo *list = listInfoOf(frame)) list->contentLevel = level;
}

int32_t OdtList_getContentLvl(Drml_Parser *frame) {
  OdtListInfo *list = listInfoOf(frame);
  return list != nullptr ? list->contentLevel : -1;
}

// Notes that a paragraph style uses a list style. The pair is kept by name, because the list's
// instance may not exist yet; OdtList_linkStyleRefs resolves it at the start of the body. A
// missing name is no error, the pair is just not recorded.
long OdtList_addRef(Drml_Parser *frame, const char *listStyleName, const char *paragraphStyleName) {
  OdtListInfo *list = listInfoOf(frame);
  if (list == nullptr || listStyleName == nullptr || paragraphStyleName == nullptr) return 0;
  long err = odt::grow(&list->refs, list->refCount, &list->refCapacity, OdtList_GrowStep);
  if (err != 0) return err;
  char *a = odt::copy(listStyleName), *b = odt::copy(paragraphStyleName);
  if (a == nullptr || b == nullptr) {
    Pal_Mem_free(a);
    Pal_Mem_free(b);
    return Odt_Err_NoMemory;
  }
  // The array takes over both copies. The count goes up last, so the finaliser can't meet an entry
  // with half its names.
  list->refs[list->refCount++] = OdtListStyleRef{a, b};
  return 0;
}

// ---- Look-ups -----------------------------------------------------------------------------------------------

int32_t OdtList_getInstanceIdFromAbstractNum(const Numbering *numbering, const char *name) {
  if (numbering == nullptr || name == nullptr) return -1;
  // Definitions carry the name of their list style as id, so finding a list by name means
  // comparing abstractNumId. The first match wins, and -1 says there is none.
  for (int32_t i = 0; i < numbering->instanceCount; i++) {
    const char *id = numbering->instances[i].abstractNumId;
    if (id != nullptr && Pal_strcmp(id, name) == 0) return numbering->instances[i].numId;
  }
  return -1;
}

// Gives 0, not -1, when the style is unknown or has no list. Callers therefore test for numId <=
// 0, which covers both kinds of miss.
int32_t OdtList_getParaListId(Styles *styles, const char *paragraphStyleName) {
  const StyleDefinition *def = paragraphStyleName != nullptr ? Styles_findStyleDefinition(styles, paragraphStyleName) : nullptr;
  if (def == nullptr || !ParagraphPr_isSet(&def->paragraphPr, ParagraphPr_NumId)) return 0;
  int32_t numId = 0, level = 0;
  ParagraphPr_getNumPr(&def->paragraphPr, &numId, &level);
  return numId;
}

// Goes from the default numbering style to the instance whose definition has that style's id as
// its name. The result is 0 without a default style and -1 without a matching instance.
int32_t OdtList_getDefaultListId(Styles *styles, const Numbering *numbering) {
  const StyleDefinition *def = Styles_findDefaultStyleDefinition(styles, StyleDefinition_Numbering);
  if (def == nullptr) return 0;
  return OdtList_getInstanceIdFromAbstractNum(numbering, def->styleId);
}

void OdtList_Num_copyAbstractNums(Numbering *numbering) {
  if (numbering == nullptr) return;
  // Pairs instance and definition by index, which holds because OdtList_Num_endAbstractNumCb adds
  // one instance for each definition in the same order. The pointers lead into the abstracts
  // array, so this belongs after the last definition is inserted; moving the array later would
  // leave them dangling.
  for (int32_t i = 0; i < numbering->instanceCount && i < numbering->abstractCount; i++)
    numbering->instances[i].abstractNum = &numbering->abstracts[i];
}

// Turns the names gathered by OdtList_addRef into instance numbers on the paragraph styles, where
// OdtList_getParaListId later finds them.
void OdtList_linkStyleRefs(Drml_Parser *frame) {
  OdtListInfo *list = listInfoOf(frame);
  Styles *styles = stylesOf(frame);
  Numbering *numbering = documentNumberingOf(frame);
  if (list == nullptr || styles == nullptr || numbering == nullptr) return;
  for (int32_t i = 0; i < list->refCount; i++) {
    int32_t numId = OdtList_getInstanceIdFromAbstractNum(numbering, list->refs[i].listStyleName);
    StyleDefinition *def = Styles_findStyleDefinition(styles, list->refs[i].paragraphStyleName);
    // A pair whose list or paragraph style was never defined is passed over, and the style stays
    // as it was.
    if (numId == -1 || def == nullptr) continue;
    // ParagraphPr_setNumPr writes number and level together, so a level the style already has is
    // read first and handed back. A style without one gets ParagraphPr_NoLevel, and its level flag
    // stays unset.
    int32_t level = ParagraphPr_NoLevel;
    if (ParagraphPr_isSet(&def->paragraphPr, ParagraphPr_Ilvl)) ParagraphPr_getNumPr(&def->paragraphPr, nullptr, &level);
    ParagraphPr_setNumPr(&def->paragraphPr, numId, level);
    ParagraphPr_set(&def->paragraphPr, ParagraphPr_NumId);
  }
}

// ---- List styles ---------------------------------------------------------------------------------------------

void OdtList_Num_abstractNumCb(Drml_Parser *frame, const char **attributes) {
  // Called with 0, the check reports nothing new and just asks whether the parse has failed
  // already.
  if (Drml_Parser_checkError(frame, 0)) return;
  const char *name = odt::attr(attributes, "style:name");
  if (name == nullptr) {
    // Only the outline style may come without a name; it then gets a fixed one. For other list
    // styles a missing name is a structure error, as nothing could refer to the definition.
    if (!Odt_is(frame, T, "outline_style")) {
      Drml_Parser_checkError(frame, Odt_Err_Structure);
      return;
    }
    name = kDefaultNumbering;
  }
  // The first list style opens the numbering context and later ones share it, so all definitions
  // land in one numbering. It stays open until OdtList_bodyStart.
  if (numberingContextOf(frame) == nullptr) Numbering_numberingCb(frame, attributes);
  NumberingMlContext *context = numberingContextOf(frame);
  if (Drml_Parser_checkError(frame, 0) || context == nullptr) return;
  // The name has to be current before the end handler runs, since the instance made there finds
  // its definition through it.
  OdtList_setCurrentListId(frame, name);
  if (Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser_checkError(frame, Numbering_insertAbstractNum(context->numbering, name));
  context->level = nullptr;
}

void OdtList_Num_endAbstractNumCb(Drml_Parser *frame) {
  NumberingMlContext *context = numberingContextOf(frame);
  if (context == nullptr || Drml_Parser_checkError(frame, 0) || OdtList_getCurrentListId(frame) == nullptr) return;
  Numbering *numbering = context->numbering;
  if (numbering == nullptr || numbering->abstractCount == 0) return;
  // The definition in progress is the one inserted last.
  Numbering_AbstractNum *def = &numbering->abstracts[numbering->abstractCount - 1];
  // Counters begin at each level's start value, which is known only now that the levels have been
  // read. Levels the style leaves out are null and are passed over.
  for (int32_t i = 0; i < Numbering_LevelCount; i++)
    if (def->levels[i] != nullptr) def->counters[i] = def->levels[i]->start;
  context->level = nullptr;
  // One instance, bound through the current list id, which its end frees.
  Numbering_numCb(frame, nullptr);
  Numbering_abstractNumIdCb(frame, nullptr);
  Numbering_endNumCb(frame);
}

// Builds a label pattern such as "%1.%2." in which %n stands for the number of level n. The prefix
// comes once at the front, the suffix after every number. Example: styleLevel 2, displayLevels 2,
// prefix "(" and suffix ")" give number 3 and shown 2, the loop runs over 2 and 3, and the text is
// "(%2)%3)". The caller frees the result; null means no memory.
char *OdtList_buildLevelText(int32_t styleLevel, int32_t displayLevels, const char *prefix, const char *suffix) {
  int32_t number = styleLevel + 1;
  // A level can't show more numbers than it has levels above it plus its own: at styleLevel 1 a
  // request for 5 becomes 2. Anything below 1 becomes 1.
  int32_t shown = displayLevels >= 1 ? (displayLevels > number ? number : displayLevels) : 1;
  const char *pre = prefix != nullptr ? prefix : "";
  // The suffix also parts the numbers from each other, so an empty one is replaced by a full stop;
  // otherwise "%1%2" would run together.
  const char *post = suffix != nullptr && suffix[0] != 0 ? suffix : ".";
  // Each number takes '%', one digit and the suffix, and the last byte is the terminator. For
  // "(%2)%3)" that is 1 + 2 * (1 + 2) + 1 = 8 bytes, which is exactly full.
  size_t room = Pal_strlen(pre) + static_cast<size_t>(shown) * (Pal_strlen(post) + 2) + 1;
  auto *text = static_cast<char *>(Pal_Mem_malloc(room));
  if (text == nullptr) return nullptr;
  size_t at = 0;
  std::memcpy(text, pre, Pal_strlen(pre));
  at += Pal_strlen(pre);
  for (int32_t level = number - shown + 1; level <= number; level++) {
    text[at++] = '%';
    // One character holds the level only up to 9. OdtList_Num_parseLvl keeps to this by refusing
    // style levels above 8.
    text[at++] = static_cast<char>('0' + level);
    std::memcpy(text + at, post, Pal_strlen(post));
    at += Pal_strlen(post);
  }
  text[at] = 0;
  return text;
}

// Fills the open level from its element: start value, number format, label text and a first
// justification. A return of 0 means the level was not read, and OdtStyles_listStyle then has its
// property elements skipped.
int OdtList_Num_parseLvl(Drml_Parser *frame, const char **attributes) {
  OdtListInfo *list = listInfoOf(frame);
  Numbering_Lvl *lvl = currentLevel(frame);
  if (list == nullptr || lvl == nullptr || list->styleLevel < 0 || list->styleLevel > 8) return 0;
  lvl->flags |= Numbering_Lvl_Odt;
  // ODF levels count from 1 unless they say otherwise.
  const char *start = odt::attr(attributes, "text:start-value");
  long first = start != nullptr ? Pal_strtol(start, nullptr, 10) : 1;
  // A start value that is negative or above half the int32_t range falls back to 1, so counting up
  // from it has ample room before overflow.
  lvl->start = first >= 0 && first <= INT32_MAX / 2 ? static_cast<int32_t>(first) : 1;
  char *text = nullptr;
  bool haveText = false;
  // An image level is read as a bullet level too, with the default bullet unless the element names
  // a character.
  if (Odt_is(frame, T, "list_level_style_bullet") || Odt_is(frame, T, "list_level_style_image")) {
    lvl->numberFormat = OdtList_FormatBullet;
    const char *bullet = odt::attr(attributes, "text:bullet-char");
    text = odt::copy(bullet != nullptr ? bullet : OdtList_DefaultBullet);
    haveText = true;
  } else {
    const char *prefix = odt::attr(attributes, "style:num-prefix");
    const char *suffix = odt::attr(attributes, "style:num-suffix");
    // Empty affixes are treated like missing ones, so that the tests below need to look for null
    // only.
    if (prefix != nullptr && prefix[0] == 0) prefix = nullptr;
    if (suffix != nullptr && suffix[0] == 0) suffix = nullptr;
    const char *format = odt::attr(attributes, "style:num-format");
    int32_t code = format != nullptr && format[0] != 0 ? OdtSchema_ParseSt_numberFormat(format) : OdtList_FormatNone;
    lvl->numberFormat = code;
    // With neither number nor affixes there is no label: no text is set, and the suffix setting
    // keeps the body text from being pushed away from an empty one.
    if (code == OdtList_FormatNone && prefix == nullptr && suffix == nullptr) {
      lvl->suffix = OdtList_SuffixNothing;
    } else if (code != OdtList_FormatNone) {
      const char *display = odt::attr(attributes, "text:display-levels");
      long shown = display != nullptr ? Pal_strtol(display, nullptr, 10) : 1;
      // The clamp to 1 to 9 happens on the long, before the cast could cut off high bits.
      // OdtList_buildLevelText then limits the value to the level's own depth.
      text = OdtList_buildLevelText(list->styleLevel, shown < 1 || shown > 9 ? (shown > 9 ? 9 : 1) : static_cast<int32_t>(shown),
                                    prefix, suffix);
      haveText = true;
    } else {
      // Affixes without a number become a fixed label: "(" and ")" give "()".
      size_t a = prefix != nullptr ? Pal_strlen(prefix) : 0, b = suffix != nullptr ? Pal_strlen(suffix) : 0;
      text = static_cast<char *>(Pal_Mem_malloc(a + b + 1));
      if (text != nullptr) {
        if (a > 0) std::memcpy(text, prefix, a);
        if (b > 0) std::memcpy(text + a, suffix, b);
        text[a + b] = 0;
      }
      haveText = true;
    }
  }
  // Tells a level that wants no text from one whose text could not be allocated; in both cases the
  // pointer is null.
  if (haveText) {
    long err = text == nullptr ? Odt_Err_NoMemory : Numbering_Lvl_setLvlText(lvl, text);
    Pal_Mem_free(text);
    if (err != 0) {
      Drml_Parser_checkError(frame, err);
      return 0;
    }
  }
  // A default that OdtList_Num_parseLvlJc replaces if the level's properties name an alignment.
  lvl->justification = OdtList_JcLeft;
  return 1;
}

void OdtList_Num_parseLvlJc(Drml_Parser *frame, const char **attributes) {
  Numbering_Lvl *lvl = currentLevel(frame);
  const char *align = odt::attr(attributes, "fo:text-align");
  if (lvl != nullptr && align != nullptr) lvl->justification = OdtSchema_ParseSt_jc(align);
}

// Serves two elements in turn. The level properties either give the indent themselves or announce
// label alignment through labelAlignment; in the latter case the nested label element supplies the
// indent. The result is 1 only when that nested element was used.
int OdtList_Num_parseIndent(Drml_Parser *frame, const char **attributes) {
  OdtListInfo *list = listInfoOf(frame);
  Numbering_Lvl *lvl = currentLevel(frame);
  if (list == nullptr || lvl == nullptr) return 0;
  ParagraphPr *p = &lvl->paragraphPr;
  if (Odt_is(frame, S, "list_level_properties")) {
    if (!odt::equals(odt::attr(attributes, "text:list-level-position-and-space-mode"), "label-alignment")) {
      // The left edge is where the text starts, and the label hangs back from it. Space before of
      // 0.25in and a label width of 0.25in give left 360 + 360 = 720 and hanging 360.
      int32_t minLabel = twips(attributes, "text:min-label-width");
      p->left = twips(attributes, "text:space-before") + minLabel;
      p->hanging = minLabel;
      ParagraphPr_set(p, ParagraphPr_Left);
      ParagraphPr_set(p, ParagraphPr_Hanging);
      list->labelAlignment = 0;
    } else {
      list->labelAlignment = 1;
    }
    return 0;
  }
  // A label element whose parent did not ask for label alignment is ignored; otherwise it would
  // overwrite the indent taken from the parent.
  if (!Odt_is(frame, S, "list_level_label_alignment") || list->labelAlignment == 0) return 0;
  p->left = twips(attributes, "fo:margin-left");
  int32_t indent = twips(attributes, "fo:text-indent");
  // ODF writes a hanging first line as a negative indent, while this field counts it as positive:
  // -0.25in reads as -360 and becomes 360. INT32_MIN has no positive counterpart and is handled
  // apart.
  p->hanging = indent == INT32_MIN ? INT32_MAX : -indent;
  ParagraphPr_set(p, ParagraphPr_Left);
  ParagraphPr_set(p, ParagraphPr_Hanging);
  // Used up here, so that the flag can't reach a later level.
  list->labelAlignment = 0;
  return 1;
}

void OdtStyles_listStyle(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtInfo *info = Odt_infoOf(frame);
  if (info == nullptr || info->skipStyle != 0 || numberingContextOf(frame) == nullptr) return;
  // The flag belongs to a single level; one left unread must not hide the next.
  info->skipLevel = 0;
  // Opens the level that currentLevel returns from here on, so it has to come before the
  // attributes are read.
  Numbering_lvlCb(frame, attributes);
  if (Drml_Parser_checkError(frame, 0)) return;
  if (!OdtList_Num_parseLvl(frame, attributes)) {
    info->skipLevel = 1;
    return;
  }
  Numbering_Lvl *lvl = currentLevel(frame);
  if (lvl == nullptr) return;
  // From here to the end of the element, paragraph and run properties go into the level instead of
  // a style.
  setLevelTargets(frame, &lvl->paragraphPr, &lvl->runPr);
  const char *styleName = odt::attr(attributes, "text:style-name");
  StylesMlContext *styles = odt::stylesContextOf(frame);
  // The table of the styles context comes first, with the document's as fallback.
  Styles *within = styles != nullptr && styles->styles != nullptr ? styles->styles : stylesOf(frame);
  const StyleDefinition *character = styleName != nullptr ? Styles_findStyleDefinition(within, styleName) : nullptr;
  // The character style's properties are copied now, so the style has to be defined before the
  // list level that names it. Run properties nested in the level are read afterwards and take
  // precedence. Styles of another type are ignored.
  if (character != nullptr && character->type == StyleDefinition_Character)
    Drml_Parser_checkError(frame, RunPr_applyTo(&character->runPr, &lvl->runPr));
}

void OdtStyles_listStyleEnd(Drml_Parser *frame) {
  OdtInfo *info = Odt_infoOf(frame);
  if (info == nullptr) return;
  if (info->skipStyle == 0 && info->skipLevel == 0) setLevelTargets(frame, nullptr, nullptr);
  setLevelTargets(frame, nullptr, nullptr);
  info->skipLevel = 0;
  // Without an open level, currentLevel gives null and stray property elements change nothing.
  if (NumberingMlContext *context = numberingContextOf(frame)) context->level = nullptr;
}

void OdtStyles_listPr(Drml_Parser *frame, const char **attributes) {
  // The parent must be a level element, since the handler may also be reached from other places
  // where no level is meant.
  if (Drml_Parser_checkError(frame, 0) || skipped(frame) || !underLevelElement(frame, Drml_Parser_parent(frame))) return;
  OdtList_Num_parseLvlJc(frame, attributes);
  OdtList_Num_parseIndent(frame, attributes);
}

void OdtStyles_listLabelPr(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0) || skipped(frame)) return;
  Drml_Parser *parent = Drml_Parser_parent(frame);
  // The label element sits inside the level's properties, so the level element is two steps up.
  if (parent == nullptr || !underLevelElement(frame, Drml_Parser_parent(parent))) return;
  if (OdtList_Num_parseIndent(frame, attributes) == 1) {
    if (Numbering_Lvl *lvl = currentLevel(frame)) lvl->useLabelAlignment = 1;
  }
}

// ---- Content ---------------------------------------------------------------------------------------------------

void OdtDocument_list(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtListInfo *list = listInfoOf(frame);
  if (list == nullptr) return;
  // The outermost list moves the level from -1 to 0. The test guards the counter against overflow.
  if (list->contentLevel < INT32_MAX) list->contentLevel++;
  // A nested list without a style name goes on with the list style of the one around it.
  if (const char *name = odt::attr(attributes, "text:style-name")) OdtList_setCurrentListId(frame, name);
}

void OdtDocument_listEnd(Drml_Parser *frame) {
  OdtListInfo *list = listInfoOf(frame);
  if (list == nullptr) return;
  // At 0 the outermost list is closing, so its name must not reach paragraphs after it. The test
  // has to come before the level is lowered.
  if (list->contentLevel <= 0) {
    Pal_Mem_free(list->currentListId);
    list->currentListId = nullptr;
  }
  if (list->contentLevel > -1) list->contentLevel--;
}

// Looks for a list in three places, and the first with a positive number wins: the paragraph's
// style, the list it stands in, and for headings the outline's. The result goes into the
// paragraph's own properties.
void OdtList_numberParagraph(Drml_Parser *frame, const char **attributes, const char *styleName) {
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtListInfo *list = listInfoOf(frame);
  Numbering *numbering = documentNumberingOf(frame);
  Wordml_PropertyTargets *targets = odt::targetsOf(frame);
  if (list == nullptr || numbering == nullptr || targets == nullptr || targets->paragraphPr == nullptr) return;
  Styles *styles = stylesOf(frame);
  int32_t numId = OdtList_getParaListId(styles, styleName);
  // Being somewhere within a list is not enough; the paragraph must be a direct child of a list
  // item to take that list's number.
  if (numId <= 0 && Odt_parentIs(frame, T, "list_item"))
    numId = OdtList_getInstanceIdFromAbstractNum(numbering, list->currentListId);
  if (numId <= 0 && Odt_is(frame, T, "h")) numId = OdtList_getDefaultListId(styles, numbering);
  if (numId <= 0) return;
  int32_t level = list->contentLevel;
  // The attribute counts from 1 and the level from 0, so "3" gives level 2. Where present it wins
  // over the depth of the surrounding lists.
  if (const char *outline = odt::attr(attributes, "text:outline-level")) level = static_cast<int32_t>(Pal_strtol(outline, nullptr, 10)) - 1;
  // Without a list or a heading level the paragraph keeps its style's numbering and no level of its own.
  if (level < 0) return;
  // Deeper nesting shares the last level the definitions have.
  if (level >= Numbering_LevelCount) level = Numbering_LevelCount - 1;
  ParagraphPr_setNumPr(targets->paragraphPr, numId, level);
  ParagraphPr_set(targets->paragraphPr, ParagraphPr_NumId);
  ParagraphPr_set(targets->paragraphPr, ParagraphPr_Ilvl);
}

void OdtList_bodyStart(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0) || numberingContextOf(frame) == nullptr) return;
  // The order counts: the numbering is closed first, then instances get their definitions, and
  // last the paragraph styles are tied to instances. All of it has to precede the first paragraph,
  // which looks up its list through these styles.
  Numbering_endNumberingCb(frame);
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtList_Num_copyAbstractNums(documentNumberingOf(frame));
  OdtList_linkStyleRefs(frame);
}
