// Paragraphs, runs and what runs hold: each w:p becomes a paragraph group ending in its mark, each w:r a
// text group styled through the cascade, text merged into the run's last text object, breaks lifted out of
// their runs when the paragraph ends.
#include "wordml/body.h"

#include "wordml/fields.h"
#include "wordml/hooks.h"
#include "wordml/numbering.h"
#include "wordml/parse_state.h"
#include "wordml/ppr.h"
#include "wordml/ppr_edr.h"
#include "wordml/rpr.h"
#include "wordml/rpr_edr.h"
#include "wordml/saveback.h"
#include "wordml/odt_styles.h"
#include "wordml/styles.h"
#include "wordml/schema.h"
#include "wordml/sectpr.h"
#include "wordml/settings.h"
#include "wordml/stsh.h"
#include "wordml/styles.h"
#include "wordml/theme.h"
#include "wordml/wordml.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/text.h"
#include "ml_util.h"
#include "ooxml/ooxml_context.h"
#include "pal/mem.h"
#include "pal/veneers.h"
#include "rule_props.h"
#include "text/uconv.h"

#include <bitset>
#include <cstring>

namespace {

// The hook table is shared by the whole importer, and a slot in it may be empty. Callers in this
// code test the slot they need before calling it, and an empty one simply means that the feature
// adds nothing.
const Wordml_Hooks &hooks() { return *Wordml_getHooks(); }

using wordml_ml::globalOf;

Ooxml_TagId wordTag(Drml_Parser *frame, const char *local) { return wordml_ml::wTag(frame, local); }

// The None test comes first, so that an element without a parent can never match, not even a name
// that has no tag id of its own.
bool parentIs(Drml_Parser *frame, const char *local) {
  Ooxml_TagId parent = Document_parentTagId(frame);
  return parent != Ooxml_TagId_None && parent == wordTag(frame, local);
}

// The innermost open block, or NULL without a context. End handlers pop their own block before
// they build it, so from then on the top is the container that the finished group goes into.
Block *topBlock(DocumentMlContext *ctx) {
  return ctx != nullptr ? static_cast<Block *>(Stack_peek(ctx->blocks)) : nullptr;
}

// 0 stands for "no type": for NULL, for an object that is not a group and for a failed query. The
// group types start at 1, so a comparison of the result with any of them just fails and callers
// need no test of their own.
uint32_t groupType(Edr *doc, Edr_Object *object) {
  uint32_t type = 0;
  if (object != nullptr && Edr_Obj_isGroup(doc, object)) (void)Edr_Obj_getGroupType(doc, object, &type);
  return type;
}

// Two flags say which target to write, because NULL is itself a value: the start handlers set a
// record and the end handlers pass NULL to close it. Document_pPr passes run = false, for example,
// and so leaves an open run target alone. The global data and the context are written together so
// that they name the same record.
void setTargets(WordmlGlobalUserData *global, DocumentMlContext *ctx, RunPr *runPr, bool run, ParagraphPr *pPr,
                bool paragraph) {
  if (run) {
    if (global != nullptr) global->targets.runPr = runPr;
    if (ctx != nullptr) ctx->targets.runPr = runPr;
  }
  if (paragraph) {
    if (global != nullptr) global->targets.paragraphPr = pPr;
    if (ctx != nullptr) ctx->targets.paragraphPr = pPr;
  }
}

// Adds the rule to the sheet without duplicates and gives the group that style; an empty rule adds nothing.
long styleGroup(WordmlInfo *info, Edr_StyleRule *&rule, Edr_Object *group, bool countUse) {
  // A group without a rule is no error, it just stays unstyled. The rule is passed by reference
  // because the sheet gets its address; callers still destroy whatever the variable holds
  // afterwards.
  if (rule == nullptr || Edr_StyleRule_isEmpty(rule)) return 0;
  uint32_t atom = 0;
  long err = Wordml_Stsh_addRuleUnique(info->stsh, &rule, &atom);
  if (err == 0) err = Edr_Obj_setGroupStyle(info->document, group, atom);
  // Document_updateParagraphSpacingEdr reads this count to tell a rule with one user from a shared
  // one. Paragraph styles therefore have to be counted here; an uncounted second user would have
  // its spacing changed along with the first. The paragraph mark's group passes false, since its
  // rule is never adjusted that way.
  if (err == 0 && countUse) (void)Wordml_Stsh_incRefCount(info->stsh, atom);
  return err;
}

// Appends a one-character text object as the group's last child.
long appendChar(Edr *doc, Edr_Object *group, char16_t c) {
  Edr_Object *text = nullptr;
  long err = Edr_Primitive_text(doc, group, Edr_InsertPosition_LastChild, &text, &c, 1);
  // The tree keeps the new object; only the handle is given back. The test covers a failed
  // creation, which leaves the handle NULL.
  if (text != nullptr) Edr_Obj_releaseHandle(doc, text);
  return err;
}

// Appends a group of the type holding one character.
long appendBreakGroup(Edr *doc, Edr_Object *run, uint32_t type, char16_t c) {
  Edr_Object *group = nullptr;
  long err = Edr_Primitive_group(doc, run, Edr_InsertPosition_LastChild, type, &group);
  if (err == 0) err = appendChar(doc, group, c);
  if (group != nullptr) Edr_Obj_releaseHandle(doc, group);
  return err;
}

// Looks at the top block alone and does not search outwards, so it is NULL as soon as something
// else is open inside the run. Callers take that as nothing to add to.
Block *runBlockOf(DocumentMlContext *ctx) {
  Block *top = topBlock(ctx);
  return top != nullptr && top->kind == Block_Run ? top : nullptr;
}

// Clears the flag on the nearest enclosing paragraph, also when the text sits in a hyperlink or
// change block between the two.
void clearEmpty(DocumentMlContext *ctx) {
  Block *p = Document_innermostBlock(ctx, Block_Paragraph);
  if (p != nullptr) p->paragraph.flags &= ~Block_P_Empty;
}

// ---- Break groups ---------------------------------------------------------------------------------------

// Collects the break groups (column and page) below a group, depth first, as claimed handles.
struct Handles {
  // The array owns a claimed handle per entry and the destructor releases every entry below count.
  // An entry whose handle must not be released has to be taken out of the array first, as
  // buildParagraph does after moving the breaks.
  Edr_Object **items = nullptr;
  size_t count = 0, capacity = 0;
  Edr *doc = nullptr;
  ~Handles() {
    for (size_t i = 0; i < count; i++) Edr_Obj_releaseHandle(doc, items[i]);
    Pal_Mem_free(items);
  }
  long push(Edr_Object *object) {
    // The capacity goes 8, 16, 32 and so on. The new block goes into a variable of its own, so
    // that after a failed allocation items still points to the old one for the destructor.
    if (count == capacity) {
      size_t grown = capacity < 8 ? 8 : capacity * 2;
      auto *more = static_cast<Edr_Object **>(Pal_Mem_realloc(items, grown * sizeof(Edr_Object *)));
      if (more == nullptr) return Wordml_Err_NoMemory;
      items = more;
      capacity = grown;
    }
    items[count++] = object;
    return 0;
  }
};

// Only gathers and changes nothing: Document_moveBreakGroup destroys and inserts groups, which
// would pull the siblings from under this walk. A matching group is not entered, since it holds
// just its break character.
long collectBreaks(Edr *doc, Edr_Object *group, Handles &found, int depth) {
  // Runs hold break groups one level down; deeper nesting comes from hyperlinks and change groups.
  constexpr int kMaxDepth = 64;
  // Anything nested deeper than 64 levels is skipped without an error, and breaks down there stay
  // where they are.
  if (depth > kMaxDepth) return 0;
  Edr_Object *child = nullptr;
  long err = Edr_Obj_getFirstChild(doc, group, &child);
  while (err == 0 && child != nullptr) {
    if (Edr_Obj_isGroup(doc, child)) {
      int match = 0;
      err = Document_breakFilter(doc, child, &match);
      if (err == 0 && match) {
        // The walk releases child at the end of each turn, so the array needs a handle of its own.
        Edr_Object *held = nullptr;
        err = Edr_Obj_claimHandle(doc, child, &held);
        if (err == 0) err = found.push(held);
      } else if (err == 0) {
        err = collectBreaks(doc, child, found, depth + 1);
      }
    }
    Edr_Object *next = nullptr;
    if (err == 0) err = Edr_Obj_getNextSibling(doc, child, &next);
    Edr_Obj_releaseHandle(doc, child);
    child = next;
  }
  if (child != nullptr) Edr_Obj_releaseHandle(doc, child);
  return err;
}

// The types that make Document_PageBreak_newParagraph split a paragraph at its page breaks. An
// inlinePictureAdaptor group is not among them, but findFirst goes on into its children and finds
// a picture there.
bool isPictureType(uint32_t type) {
  return type == Wordml_Group_picture || type == Wordml_Group_drawingCanvas || type == Wordml_Group_drawingChart ||
         type == Wordml_Group_drawingDiagram || type == Wordml_Group_drawingPicture;
}

// Depth-first search for the first group matching `test`, as a claimed handle.
template <typename Test>
long findFirst(Edr *doc, Edr_Object *group, Test test, Edr_Object **out, int depth) {
  // The result must be NULL on entry, because the loop runs only while nothing has been found.
  // Like collectBreaks, the search gives up quietly below 64 levels and then reports no match.
  constexpr int kMaxDepth = 64;
  if (depth > kMaxDepth) return 0;
  Edr_Object *child = nullptr;
  long err = Edr_Obj_getFirstChild(doc, group, &child);
  while (err == 0 && child != nullptr && *out == nullptr) {
    if (Edr_Obj_isGroup(doc, child)) {
      // The child's handle passes to the caller here, which is why this path returns without
      // releasing it.
      if (test(groupType(doc, child))) {
        *out = child;
        return 0;
      }
      err = findFirst(doc, child, test, out, depth + 1);
    }
    // The match came from a deeper level and has its own handle. The loop stops with child still
    // held, and the release after the loop lets go of that ancestor.
    if (*out != nullptr) break;
    Edr_Object *next = nullptr;
    if (err == 0) err = Edr_Obj_getNextSibling(doc, child, &next);
    Edr_Obj_releaseHandle(doc, child);
    child = next;
  }
  if (child != nullptr) Edr_Obj_releaseHandle(doc, child);
  return err;
}

// The answer is written on failure too, as 0, but the caller tests the error first.
long paragraphHasPicture(Edr *doc, Edr_Object *paragraph, int *has) {
  Edr_Object *found = nullptr;
  long err = findFirst(doc, paragraph, isPictureType, &found, 0);
  *has = found != nullptr;
  if (found != nullptr) Edr_Obj_releaseHandle(doc, found);
  return err;
}

// Groups are visited in document order, so this is the break that the reader meets first. The
// caller splits there and then searches the remainder again.
long findFirstPageBreak(Edr *doc, Edr_Object *paragraph, Edr_Object **found) {
  *found = nullptr;
  return findFirst(
      doc, paragraph, [](uint32_t t) { return t == Wordml_Group_pageBreak; }, found, 0);
}

// ---- Paragraph helpers ----------------------------------------------------------------------------------

WordmlInfo *infoOf(DocumentMlContext *ctx) { return ctx != nullptr ? ctx->info : nullptr; }

Styles *stylesOf(WordmlInfo *info) { return info != nullptr ? static_cast<Styles *>(info->styles) : nullptr; }

// The cascades; a package without a styles part keeps the direct properties alone.
long cascadeRun(WordmlInfo *info, const ParagraphPr *pPr, const RunPr *tableBase, RunPr *rPr, int skipRunStyle) {
  Styles *styles = stylesOf(info);
  // The paragraph's properties are needed because its style also contributes to the look of its
  // runs. Without them or without styles, the run's record is left just as it was read.
  if (styles == nullptr || pPr == nullptr) return 0;
  return Styles_Hierarchy_applyRunPr(info->document, styles, pPr, tableBase, rPr, skipRunStyle);
}

long cascadeParagraph(WordmlInfo *info, Block *table, ParagraphPr *pPr) {
  Styles *styles = stylesOf(info);
  if (styles == nullptr) return 0;
  // A paragraph in a table cell takes its table style's paragraph properties under its own style's.
  ParagraphPr *base = nullptr;
  // The base is asked for only inside a table and stays NULL elsewhere, in which case the cascade
  // runs on the paragraph's own style and direct properties.
  long err = 0;
  if (table != nullptr && hooks().tableCellParagraphPr != nullptr)
    err = hooks().tableCellParagraphPr(info, table, &base);
  if (err == 0)
    err =
        Styles_Hierarchy_applyParagraphPr(info->document, styles, static_cast<Numbering *>(info->numbering), base, pPr);
  // The record that the table hook made belongs to this call whatever the cascade returned, so it
  // is destroyed after an error as well.
  if (base != nullptr && hooks().recordDestroy != nullptr) hooks().recordDestroy(Wordml_Record_ParagraphPr, base);
  return err;
}

// 0 means that no option is set, which is also the answer for a package without settings. In a
// table such a document therefore counts as one without w:adjustLineHeightInTable.
uint32_t compatibility(WordmlInfo *info) {
  if (info == nullptr || info->settings == nullptr || hooks().settingsCompatibility == nullptr) return 0;
  return hooks().settingsCompatibility(static_cast<const Settings *>(info->settings));
}

// Compatibility option bits of the settings.
constexpr uint32_t kCompatIndentAsNumberingTab = 1u << 1;     // w:doNotUseIndentAsNumberingTabStop
// The options are bits of one word: a value of 6 is 2 + 4 and has both of them, a value of 4 has
// this one alone.
constexpr uint32_t kCompatAdjustLineHeightInTable = 1u << 2;  // w:adjustLineHeightInTable

// Tab-stop alignments.
constexpr int32_t kTabLeft = 0;
constexpr int32_t kTabNum = 5;
// A cleared stop stays in the paragraph's list with its position, so loops over the tabs have to
// skip this alignment and a positive tabCount does not prove that a usable stop exists.
constexpr int32_t kTabClear = 6;

// What follows a list label.
constexpr int32_t kSuffixTab = 0;
constexpr int32_t kSuffixSpace = 1;
// A label with this suffix gets no separator unless legacy numbering adds its tab. When it stays
// without one, Document_addParagraphNumberText sets the list position to Outside.
constexpr int32_t kSuffixNothing = 2;

long placeParagraph(Edr *doc, Edr_Object *parent, Edr_Object *object) {
  // Without a parent the object stays outside the tree and the step still succeeds.
  if (parent == nullptr) return 0;
  return Edr_insertObject(doc, parent, Edr_InsertPosition_LastChild, object, nullptr);
}

// Leaves in a change group's rule only the old properties that its paragraph or run sets again: the group
// keeps them as what the change replaced, and any other one would show through as present formatting.
long keepOverridden(Edr_StyleRule *old, const Edr_StyleRule *current) {
  // Example: the old rule holds a weight and a size, the current one sets a size only. The weight
  // is dropped and the old size stays. With a NULL current rule nothing counts as set again, so
  // every property with an id from 0 to 1023 is dropped.
  if (old == nullptr) return 0;
  struct Walk {
    const Edr_StyleRule *current;
    // Ids are noted first and removed after the walk, since the walk runs over the very rule that
    // is being changed. An id outside 0 to 1023 has no bit here and its property is kept.
    std::bitset<1024> drop;
  } walk{current, {}};
  long err = Edr_StyleRule_foreachProperty(
      old,
      [](Edr_Style_Property *p, int, void *data, int *) -> long {
        auto *w = static_cast<Walk *>(data);
        if (p->id >= 0 && static_cast<size_t>(p->id) < w->drop.size() &&
            (w->current == nullptr || Edr_StyleRule_getProperty(w->current, p->id) == nullptr))
          w->drop.set(static_cast<size_t>(p->id));
        return 0;
      },
      &walk);
  for (size_t id = 0; err == 0 && id < walk.drop.size(); id++) {
    if (!walk.drop.test(id)) continue;
    // Repeats until the rule reports that nothing was removed, so a property that occurs more than
    // once under the same id goes completely.
    for (int removed = 1; err == 0 && removed;)
      err = Edr_StyleRule_removeProperty(old, static_cast<int32_t>(id), &removed);
  }
  return err;
}

// A rule's use count in the wrapper decides whether a change to it may be made in place.
long applyToRuleInPlace(Edr_StyleRule *rule, void *property) { return Wordml_addPropertyToStyleRule(rule, property); }

}  // namespace

// ---- Paragraphs -----------------------------------------------------------------------------------------

void Document_p(Drml_Parser *frame, const char **) {
  // Called with 0, the check adds no error and only tells whether the parse has failed already.
  // The handlers start with it so that nothing more is built after the first error.
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Missing);
    return;
  }
  // The elements that may hold a paragraph. Any other parent ends the import with a
  // misplaced-element error, except for OpenDocument elements while the import's odtFlags are set.
  static constexpr const char *kParents[] = {"body", "endnote",    "footnote", "ftr",
                                             "hdr",  "sdtContent", "tc",       "txbxContent"};
  bool accepted = false;
  for (const char *name : kParents) accepted = accepted || parentIs(frame, name);
  if (!accepted && Document_isOdfElement(frame)) {
    WordmlGlobalUserData *g = globalOf(frame);
    accepted = g != nullptr && g->odtFlags != 0;
  }
  if (!accepted) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  // Leaves the paragraph block on top of the stack. Its group is not in the document's tree yet:
  // runs are added to it first and buildParagraph places it when the element ends.
  Drml_Parser_checkError(frame, Document_createBlockAndObj(ctx, Block_Paragraph, Wordml_Group_paragraph));
}

// Chooses the record that the property handlers fill until the element ends: the paragraph's own
// one, or under w:pPrChange the separate record of the old properties, so that the old values
// never mix with the present ones.
void Document_pPr(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  bool change = parentIs(frame, "pPrChange");
  if (!change && !parentIs(frame, "p") && !Document_isOdfElement(frame)) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Block *top = topBlock(ctx);
  // The record belongs to the top block, so a paragraph further down the stack will not do: its
  // properties would be set from inside another element.
  if (top == nullptr || top->kind != Block_Paragraph) {
    Drml_Parser_checkError(frame, Wordml_Err_Missing);
    return;
  }
  ParagraphPr *target = top->paragraph.paragraphPr;
  // A change gets its record from the block on request. buildParagraph asks for the same record
  // again at the end of the paragraph.
  if (change && Drml_Parser_checkError(frame, Block_P_changeParagraphPr(top, &target))) return;
  setTargets(globalOf(frame), ctx, nullptr, false, target, true);
}

void Document_pPrEnd(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  Block *p = Document_innermostBlock(ctx, Block_Paragraph);
  if (p == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  long err = 0;
  // The old properties of a change are not stored here. Their element only closes the target, and
  // buildParagraph turns them into the change group's rule.
  if (!parentIs(frame, "pPrChange")) {
    // The round-trip data has to be stored now, while the record holds just what w:pPr said. The
    // cascade at the end of the paragraph folds the styles into this same record, and a save would
    // then write them out as direct formatting.
    err = Opaque_Edr_Paragraph(ctx->info->document, p->object, p->paragraph.paragraphPr, nullptr, 0);
    // An OpenDocument paragraph's properties are what its automatic style must still say when it is saved.
    auto *styles = static_cast<Styles *>(ctx->info->styles);
    if (err == 0 && styles != nullptr && p->paragraph.paragraphPr != nullptr && Document_isOdfElement(frame))
      err = Odt_Styles_addInitialParagraphStyle(ctx->info->document, Styles_OdtDocDefault_getInitialParaStyles(styles),
                                                p->paragraph.paragraphPr);
  }
  // The target is closed even when storing failed, so no later element can write into this
  // paragraph's record by accident.
  setTargets(globalOf(frame), ctx, nullptr, false, nullptr, true);
  Drml_Parser_checkError(frame, err);
}

// Tells whether the paragraph holds more than anchor groups. buildParagraph asks it for a
// paragraph that carries a section break, where a paragraph without content gets no list label.
long Document_Paragraph_hasContent(Edr *document, Edr_Object *paragraph, int *hasContent) {
  if (hasContent == nullptr) return Wordml_Err_Missing;
  *hasContent = 0;
  constexpr long kNotAGroup = 1540;
  Edr_Object *child = nullptr;
  long err = Edr_Obj_getFirstChild(document, paragraph, &child);
  while (err == 0 && child != nullptr) {
    if (!Edr_Obj_isGroup(document, child)) {
      // A child that is not a group is an error only while no content has been found. After that
      // the answer is settled and the walk just ends.
      if (!*hasContent) err = kNotAGroup;
      break;
    }
    uint32_t type = groupType(document, child);
    if (type != Wordml_Group_anchorGroup && type != Wordml_Group_anchorGroupEnd) *hasContent = 1;
    Edr_Object *next = nullptr;
    err = Edr_Obj_getNextSibling(document, child, &next);
    Edr_Obj_releaseHandle(document, child);
    child = next;
  }
  if (child != nullptr) Edr_Obj_releaseHandle(document, child);
  return err;
}

// Appends a text group with the single mark character as the paragraph's last child, styled by the
// cascade plus the mark's own properties. It runs before buildParagraph, so even a paragraph
// without runs has a child and is not dropped as empty.
long Document_addParagraphMarker(DocumentMlContext *ctx, Edr_Object *paragraph, ParagraphPr *pPr, RunPr *markRunPr) {
  WordmlInfo *info = infoOf(ctx);
  if (info == nullptr || paragraph == nullptr) return Wordml_Err_Missing;
  Edr *doc = info->document;
  // The cascade writes the styles into the record it is given. Working on a local one keeps the
  // block's mark properties as they were read, which the list label needs later.
  RunPr local;
  RunPr_initialise(&local);
  long err = 0;
  if (markRunPr != nullptr) {
    // This changes the block's own record, not the copy, so the list label no longer sees the flag
    // either. The direction of the mark comes from the paragraph's Bidi property below instead.
    RunPr_unset(markRunPr, RunPr_Rtl);
    err = RunPr_applyTo(markRunPr, &local);
  }
  if (err == 0) err = cascadeRun(info, pPr, nullptr, &local, 0);
  Edr_Object *group = nullptr;
  if (err == 0) err = Edr_Primitive_group(doc, paragraph, Edr_InsertPosition_LastChild, Wordml_Group_textGroup, &group);
  Edr_StyleRule *rule = nullptr;
  if (err == 0) err = RunPr_Edr_transformToStyleRule(static_cast<const Theme *>(info->theme), &local, &rule);
  if (err == 0 && rule != nullptr && pPr != nullptr && ParagraphPr_isSet(pPr, ParagraphPr_Bidi) &&
      (pPr->toggles & static_cast<uint32_t>(ParagraphPr_Bidi)) != 0)
    err = wordml::rules::addKeyword(rule, Edr_Style_PropertyType_Direction, Edr_Style_PropertyValue_Rtl);
  if (err == 0) err = styleGroup(info, rule, group, false);
  if (err == 0) err = appendChar(doc, group, Wordml_Char_ParagraphMark);
  Edr_StyleRule_destroy(rule);
  if (group != nullptr) Edr_Obj_releaseHandle(doc, group);
  RunPr_finalise(&local);
  return err;
}

// Gives the paragraph its list label: advances the level's counter, formats the text, settles the
// tab or space behind it, and stores label and look as a list-item rule in the group's inline
// style. It has to run after the paragraph cascade, which may supply the numbering, and before the
// paragraph's rule is built, because it edits the tabs in pPr.
long Document_addParagraphNumberText(DocumentMlContext *ctx, Edr_Object *paragraph, ParagraphPr *pPr, Block *block) {
  WordmlInfo *info = infoOf(ctx);
  if (info == nullptr || pPr == nullptr || block == nullptr) return Wordml_Err_Missing;
  // Start values that the range test below rejects, so a paragraph is numbered only when both are
  // really given. Levels run from 0 to 8.
  int32_t numId = -1, level = 9;
  ParagraphPr_getNumPr(pPr, &numId, &level);
  auto *numbering = static_cast<Numbering *>(info->numbering);
  if (numId < 0 || level < 0 || level > 8 || numbering == nullptr) return 0;
  Numbering_Instance *instance = Numbering_getInstance(numbering, numId);
  // A number that refers to no list instance, or to a level the instance lacks, leaves the
  // paragraph unnumbered and is no error.
  if (instance == nullptr) return 0;
  Numbering_Lvl *lvl = Numbering_Instance_getLvl(instance, level);
  if (lvl == nullptr) return 0;
  // Counting comes before formatting: the text shows the value that belongs to this paragraph, not
  // the one of the item before it.
  Numbering_Instance_updateValue(instance, level);
  char16_t *label = nullptr;
  long err = Numbering_Instance_getNumberedText(instance, level, &label);
  // A label that cannot be formatted does not stop the import; the paragraph just goes without
  // one.
  if (err != 0 || label == nullptr) return 0;
  pal::MemPtr<char16_t> labelOwner(label);
  size_t length = 0;
  while (label[length] != 0) length++;
  int32_t suffix = Numbering_Instance_getLevelSuffix(instance, level);

  // Legacy numbering places the label at a position of its own, with a numbering tab stop there.
  int32_t legacy = -1;
  // With both values present the larger one counts: a space of 360 and an indent of 720 give 720,
  // a space of 360 and an indent of 200 give 360. Without either, legacy stays -1 and the suffix
  // rules below apply.
  if ((lvl->flags & Numbering_Lvl_LegacySpace) != 0) {
    legacy = lvl->legacySpace;
    if ((lvl->flags & Numbering_Lvl_LegacyIndent) != 0 && lvl->legacyIndent > legacy) legacy = lvl->legacyIndent;
  } else if ((lvl->flags & Numbering_Lvl_LegacyIndent) != 0) {
    legacy = lvl->legacyIndent;
  }
  char16_t separator = 0;
  // The legacy position matters only when the paragraph's left indent does not reach it. Otherwise
  // the suffix decides about the separator, as for other labels.
  if (legacy >= 0 && (!ParagraphPr_isSet(pPr, ParagraphPr_Left) || pPr->left < legacy)) {
    for (int32_t i = 0; i < pPr->tabCount; i++) {
      int32_t position = 0, leader = 0, alignment = 0;
      ParagraphPr_getTab(pPr, i, &position, &leader, &alignment);
      // Stops before the legacy position would catch the label's tab too early. With legacy at 720
      // and stops at 360 and 1440, the first is cleared and the second stays.
      if (position < legacy && alignment != kTabClear) ParagraphPr_setTabByIndex(pPr, i, position, leader, kTabClear);
    }
    // The stop goes into the cascaded paragraph record, which buildParagraph turns into the
    // paragraph's rule afterwards. The separator is a tab here whatever suffix the level names,
    // since the text has to travel to this stop.
    err = ParagraphPr_addTab(pPr, legacy, 0, kTabNum);
    separator = Wordml_Char_Tab;
  } else if (suffix == kSuffixSpace) {
    separator = u' ';
  } else if (suffix == kSuffixTab) {
    separator = Wordml_Char_Tab;
    // With a legacy value that the left indent already covers, the label still gets its tab but
    // the paragraph's stops are left as they are.
    if (legacy < 0) {
      uint32_t compat = compatibility(info);
      if (pPr->tabCount > 0) {
        for (int32_t i = 0; i < pPr->tabCount; i++) {
          int32_t position = 0, leader = 0, alignment = 0;
          ParagraphPr_getTab(pPr, i, &position, &leader, &alignment);
          // Only the first stop that is not cleared becomes the one for the label, and the loop
          // ends there. If all of them are cleared, none is changed or added.
          if (alignment == kTabClear) continue;
          ParagraphPr_setTabByIndex(pPr, i, position, leader,
                                    (compat & kCompatIndentAsNumberingTab) != 0 ? kTabNum : kTabLeft);
          break;
        }
      } else if ((compat & kCompatIndentAsNumberingTab) != 0) {
        // A paragraph without any stops gets one at the document's default distance, or at 720
        // twips, half an inch, without settings.
        int32_t twips = info->settings != nullptr ? Settings_getDefaultTabStop(static_cast<Settings *>(info->settings))
                                                  : Wordml_DefaultTabStopTwips;
        err = ParagraphPr_addTab(pPr, twips, 0, kTabLeft);
      }
    }
  }
  if (err != 0) return err;
  // The label counts as content, even in a paragraph without any text of its own.
  block->paragraph.flags &= ~Block_P_Empty;

  // The label's look: the cascade, the mark's properties without hidden text, the level's own properties.
  Edr *doc = info->document;
  RunPr runPr;
  RunPr_initialise(&runPr);
  err = cascadeRun(info, pPr, nullptr, &runPr, 0);
  if (err == 0 && block->paragraph.markRunPr != nullptr) {
    RunPr mark;
    // The mark's properties are copied because hidden text is removed from them: a hidden
    // paragraph mark must not hide the label, while the block's own record keeps the property.
    RunPr_initialise(&mark);
    err = RunPr_applyTo(block->paragraph.markRunPr, &mark);
    RunPr_unset(&mark, RunPr_Vanish);
    if (err == 0) err = RunPr_applyTo(&mark, &runPr);
    RunPr_finalise(&mark);
  }
  // Underline and direction are taken off before the level's own properties are applied, not
  // after. The label thus ignores what styles and mark say about them, but a level that asks for
  // them itself still gets them.
  RunPr_unset(&runPr, RunPr_Underline);
  RunPr_unset(&runPr, RunPr_Rtl);
  // Document_applyAccumulated_rPr sets this flag when a run of the paragraph came out hidden. The
  // hidden state found by the cascade is then not passed on to the label.
  if ((block->paragraph.flags & Block_P_HiddenRun) != 0) RunPr_unset(&runPr, RunPr_Vanish);
  if (err == 0) {
    // Applied last, so the level's own look wins over styles and mark.
    if (RunPr *own = Numbering_Instance_getRunPr(instance, level)) err = RunPr_applyTo(own, &runPr);
  }
  Edr_StyleRule *rule = nullptr;
  if (err == 0) err = RunPr_Edr_transformToStyleRule(static_cast<const Theme *>(info->theme), &runPr, &rule);
  // Unlike for a run, an empty look is not enough to stop: the label's text needs a rule to be
  // stored in.
  if (err == 0 && rule == nullptr) err = Edr_StyleRule_create(&rule);
  RunPr_finalise(&runPr);
  // For the label "1." with a tab behind it, length is 2 and count is 3, and the buffer has 4
  // units because of the final zero. The zero is not part of the count handed to the property.
  size_t count = separator != 0 ? length + 1 : length;
  if (err == 0) {
    auto *content = static_cast<char16_t *>(Pal_Mem_malloc((count + 1) * sizeof(char16_t)));
    if (content == nullptr) {
      err = Wordml_Err_NoMemory;
    } else {
      std::memcpy(content, label, length * sizeof(char16_t));
      if (separator != 0) content[length] = separator;
      content[count] = 0;
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      Edr_Style_setPropertyString(&p, Edr_Style_PropertyType_Content, content, static_cast<int64_t>(count));
      err = Edr_StyleRule_addProperty(rule, &p);
      Edr_Style_destroyProperty(&p);
    }
  }
  Edr_StyleRule *wrapper = nullptr;
  if (err == 0) err = Edr_StyleRule_create(&wrapper);
  if (err == 0) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyRule(&p, Edr_Style_PropertyType_ListStyleType, rule);
    // The look now belongs to the property in the wrapper. Clearing the pointer keeps the clean-up
    // at the end from destroying it a second time.
    rule = nullptr;
    err = Edr_StyleRule_addProperty(wrapper, &p);
    Edr_Style_destroyProperty(&p);
  }
  if (err == 0)
    err = wordml::rules::addKeyword(wrapper, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_ListItem);
  if (err == 0 && suffix == kSuffixNothing && separator == 0)
    err = wordml::rules::addKeyword(wrapper, Edr_Style_PropertyType_ListStylePosition, Edr_Style_PropertyValue_Outside);
  if (err == 0) {
    // The group takes the rule over, also when it fails.
    err = Edr_Obj_setGroupInlineStyleRule(doc, paragraph, wrapper);
    wrapper = nullptr;
  }
  Edr_StyleRule_destroy(wrapper);
  Edr_StyleRule_destroy(rule);
  // The number counts as used only once the label is really on the paragraph.
  if (err == 0) Numbering_Instance_useDone(instance, level);
  return err;
}

// Turns the indents given in hundredths of a character into lengths, based on the size of the
// paragraph's first run. The result overwrites the same fields, so this must run just once per
// record, after the runs have set the size and before the paragraph's rule is built.
long Document_Paragraph_updateInd(DocumentMlContext *ctx, Block *block, ParagraphPr *pPr) {
  if (block == nullptr || pPr == nullptr) return 0;
  int64_t halfPoints = block->paragraph.firstRunSize;
  // 0 means that no run brought a size. The document defaults are the fallback, and without a size
  // there either both character indents become 0.
  if (halfPoints == 0) {
    RunPr *defaults = Styles_DocDefault_getRunProperties(stylesOf(infoOf(ctx)));
    if (defaults != nullptr && RunPr_isSet(defaults, RunPr_Sz)) halfPoints = defaults->sz;
  }
  // A half-point is 1/144 inch and lengths are 16.16 inches. A 12 point run has 24 half-points: 24
  // * 65536 / 144 = 10922. An indent of 200, two characters, then gives 10922 * 200 / 100 = 21844,
  // a third of an inch.
  auto size = static_cast<uint32_t>(halfPoints * 65536 / 144);
  if (ParagraphPr_isSet(pPr, ParagraphPr_FirstLineChars))
    pPr->firstLineChars = static_cast<int32_t>(size * static_cast<uint32_t>(pPr->firstLineChars) / 100u);
  if (ParagraphPr_isSet(pPr, ParagraphPr_HangingChars))
    pPr->hangingChars = static_cast<int32_t>(size * static_cast<uint32_t>(pPr->hangingChars) / 100u);
  return 0;
}

long Document_copyStyleRule(const Edr_StyleRule *rule, Edr_StyleRule **copy) {
  if (rule == nullptr || copy == nullptr) return Wordml_Err_Missing;
  return Edr_StyleRule_copy(copy, rule);
}

// Adds a spacing property to the paragraph before the current one, which is already styled and
// placed. Its rule may serve other paragraphs too, so the use count decides between changing it
// directly and giving this paragraph a copy.
long Document_updateParagraphSpacingEdr(DocumentMlContext *ctx, Edr_Style_Property *property) {
  WordmlInfo *info = infoOf(ctx);
  if (info == nullptr || property == nullptr || ctx->previousParagraph == nullptr) return 0;
  Edr *doc = info->document;
  uint32_t atom = 0;
  long err = Edr_Obj_getGroupStyleByIndex(doc, ctx->previousParagraph, 0, &atom);
  // Atom 0 means that the previous paragraph has no style rule, so there is nothing to adjust.
  if (err != 0 || atom == 0) return err;
  // With fewer than two counted users the change can reach no other paragraph. This is why
  // buildParagraph has its style uses counted.
  if (Wordml_Stsh_getRefCount(info->stsh, atom) < 2)
    return Wordml_Stsh_searchRuleWithCallback(doc, info->stsh, atom, applyToRuleInPlace, property);
  // The rule is shared: only the previous paragraph gets a changed copy.
  struct Copy {
    Edr_StyleRule *rule = nullptr;
    const Edr_Style_Property *property = nullptr;
  } made;
  made.property = property;
  err = Wordml_Stsh_searchRuleWithCallback(
      doc, info->stsh, atom,
      [](Edr_StyleRule *rule, void *data) -> long {
        auto *c = static_cast<Copy *>(data);
        // The copy is made and changed inside the search, where the rule is at hand; the sheet's
        // own rule stays untouched for its other users.
        long e = Document_copyStyleRule(rule, &c->rule);
        if (e == 0) e = Wordml_addPropertyToStyleRule(c->rule, const_cast<Edr_Style_Property *>(c->property));
        return e;
      },
      &made);
  uint32_t copied = 0;
  // The changed copy may equal a rule that the sheet already has, for instance from an earlier
  // pair of paragraphs, and then shares its atom.
  if (err == 0 && made.rule != nullptr) err = Wordml_Stsh_addRuleUnique(info->stsh, &made.rule, &copied);
  if (err == 0 && copied != 0) {
    // Replaces the paragraph's whole list of styles by the one copy, instead of adding it beside
    // the shared rule.
    err = Edr_Obj_setGroupStyles(doc, ctx->previousParagraph, &copied, 1);
    if (err == 0) (void)Wordml_Stsh_incRefCount(info->stsh, copied);
  }
  Edr_StyleRule_destroy(made.rule);
  return err;
}

namespace {

// The previous paragraph's spacing property that this paragraph's properties ask for, added to its rule.
long updatePreviousSpacing(DocumentMlContext *ctx, ParagraphPr *pPr,
                           void (*spacing)(ParagraphPr *, ParagraphPr *, Edr_Style_Property *)) {
  // The first paragraph has no predecessor whose spacing could be adjusted.
  if (ctx == nullptr || ctx->previousParagraph == nullptr || ctx->previousParagraphPr == nullptr) return 0;
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  spacing(pPr, ctx->previousParagraphPr, &property);
  // The id stays 0 when the two paragraphs ask for no change, and the previous paragraph's rule is
  // not touched.
  long err = property.id != 0 ? Document_updateParagraphSpacingEdr(ctx, &property) : 0;
  Edr_Style_destroyProperty(&property);
  return err;
}

}  // namespace

long Document_Paragraph_updateSpacing(DocumentMlContext *ctx, void *, ParagraphPr *pPr) {
  return updatePreviousSpacing(ctx, pPr, ParagraphPr_Edr_updateSpacing);
}

long Document_Paragraph_updateListSpacing(DocumentMlContext *ctx, void *, ParagraphPr *pPr) {
  return updatePreviousSpacing(ctx, pPr, ParagraphPr_Edr_updateListSpacing);
}

namespace {

// Steps 4 to 22 of the paragraph end, once the parent is known.
long buildParagraph(Drml_Parser *frame, DocumentMlContext *ctx, Block *p, Edr_Object *parent, bool forced) {
  WordmlInfo *info = ctx->info;
  Edr *doc = info->document;
  Edr_Object *group = p->object;
  bool odf = Document_isOdfElement(frame) != 0;
  int32_t flags = p->paragraph.flags;
  // A paragraph with no children is dropped, unless it closes a section, carries a tracked change
  // or comes with forced, which Document_pEnd sets when a content control goes on across a section
  // break. The caller releases the block either way.
  if (!forced && Edr_Obj_countChildren(doc, group) == 0 && (flags & Block_P_SectionBreak) == 0 &&
      p->paragraph.markInsertion == nullptr && p->paragraph.changeGroup == nullptr)
    return 0;
  long err = 0;
  if ((flags & Block_P_ClearAll) == 0 && !(odf && p->paragraph.odtKeep) && hooks().normalise != nullptr) {
    // Merging adjacent text objects is a document-wide operation of the engine.
  }
  uint32_t parentType = groupType(doc, parent);
  ParagraphPr *pPr = p->paragraph.paragraphPr;
  if (pPr == nullptr) return Wordml_Err_Missing;
  // This comes first because numbering, indents, tabs and spacing may all come from the
  // paragraph's style. The steps below read them from pPr as if they had been given directly.
  err = cascadeParagraph(info, Document_innermostBlock(ctx, Block_Table), pPr);
  if (err == 0 && ParagraphPr_isSet(pPr, ParagraphPr_NumPr)) {
    int hasContent = 1;
    // A section's last paragraph that holds nothing but anchors gets no label, and so it does not
    // use up a number of its list either.
    if ((flags & Block_P_SectionBreak) != 0) err = Document_Paragraph_hasContent(doc, group, &hasContent);
    if (err == 0 && hasContent) err = Document_addParagraphNumberText(ctx, group, pPr, p);
  }
  if (err == 0) err = Document_Paragraph_updateInd(ctx, p, pPr);
  // Both steps change the paragraph before this one, so they must run while the context still
  // names it. The context moves on to this paragraph near the end.
  if (err == 0) err = Document_Paragraph_updateListSpacing(ctx, nullptr, pPr);
  if (err == 0) err = Document_Paragraph_updateSpacing(ctx, nullptr, pPr);
  Edr_StyleRule *rule = nullptr;
  if (err == 0) err = ParagraphPr_Edr_transformToStyleRule(static_cast<const Settings *>(info->settings), pPr, &rule);
  if (err == 0 && rule == nullptr) err = Edr_StyleRule_create(&rule);
  if (err == 0 && (pPr->secondToggles & ParagraphPr_PageBreakBefore) != 0)
    err = wordml::rules::addKeyword(rule, Edr_Style_PropertyType_WenaxBreak, Edr_Style_PropertyValue_BreakPage);
  if (err == 0) {
    // The line grid is off in headers and footers, and in tables too unless the compatibility
    // option is set. A paragraph in a table cell with option value 4 keeps its grid; with 0 it
    // does not.
    bool gridOff =
        ctx->headerFooter != 0 || ((parentType == Wordml_Group_table || parentType == Wordml_Group_tableCell) &&
                                   (compatibility(info) & kCompatAdjustLineHeightInTable) == 0);
    err = ParagraphPr_Edr_addSnapToGrid(pPr, rule, gridOff ? 1 : 0);
  }
  if (err == 0 && parentIs(frame, "txbxContent")) {
    Edr_Style_Property offset;
    Edr_Style_initialiseProperty(&offset);
    Edr_Style_setPropertyLength(&offset, Edr_Style_PropertyType_WenaxTabstopOffset, 0);
    err = Edr_StyleRule_addProperty(rule, &offset);
    Edr_Style_destroyProperty(&offset);
  }
  if (err == 0) err = ParagraphPr_Edr_addBorder(pPr, rule);
  Edr_StyleRule *current = nullptr;
  // Taken before styleGroup hands the rule to the sheet, because keepOverridden needs the complete
  // present look to compare the old properties with.
  if (err == 0 && p->paragraph.changeGroup != nullptr) err = Edr_StyleRule_copy(&current, rule);
  if (err == 0) err = styleGroup(info, rule, group, true);
  Edr_StyleRule_destroy(rule);
  rule = nullptr;
  // From here on this is the outermost group built so far. With both kinds of change the nesting
  // is parent, mark insertion, property change, paragraph; without any, the paragraph itself goes
  // into the parent.
  Edr_Object *placed = group;
  ParagraphPr *changed = nullptr;
  if (err == 0 && p->paragraph.changeGroup != nullptr) err = Block_P_changeParagraphPr(p, &changed);
  if (err == 0 && p->paragraph.changeGroup != nullptr) {
    err = ParagraphPr_Edr_transformToStyleRule(static_cast<const Settings *>(info->settings), changed, &rule);
    if (err == 0) err = keepOverridden(rule, current);
    if (err == 0) err = styleGroup(info, rule, p->paragraph.changeGroup, true);
    Edr_StyleRule_destroy(rule);
    if (err == 0) err = Edr_insertObject(doc, p->paragraph.changeGroup, Edr_InsertPosition_LastChild, group, nullptr);
    placed = p->paragraph.changeGroup;
  }
  Edr_StyleRule_destroy(current);
  if (err == 0 && p->paragraph.markInsertion != nullptr) {
    err = Edr_insertObject(doc, p->paragraph.markInsertion, Edr_InsertPosition_LastChild, placed, nullptr);
    placed = p->paragraph.markInsertion;
  }
  if (err == 0) err = placeParagraph(doc, parent, placed);
  if (err == 0) {
    Handles breaks;
    breaks.doc = doc;
    // All breaks are gathered before the first is moved, and they are moved before the split
    // below, which looks for page breaks from the paragraph's children downwards.
    err = collectBreaks(doc, group, breaks, 0);
    for (size_t i = 0; err == 0 && i < breaks.count; i++) {
      err = Document_moveBreakGroup(doc, breaks.items[i]);
      // The group is gone; its handle is released without touching it again.
      breaks.items[i] = nullptr;
    }
    // Closes the gaps, since the destructor releases every entry below count. If the first two of
    // three breaks were moved and the third failed, the entries are NULL, NULL, X: X is copied to
    // the front, the next gap goes, and one entry remains. Stepping i back makes the loop look at
    // the slot it has just filled.
    for (size_t i = 0; i < breaks.count; i++)
      if (breaks.items[i] == nullptr) {
        breaks.items[i] = breaks.items[--breaks.count];
        i--;
      }
  }
  Edr_Object *last = nullptr;
  if (err == 0) {
    // A paragraph with a page break may be split into several. What the next paragraph has to
    // follow is then the last piece, not the group that was built here.
    if ((flags & Block_P_PageBreak) != 0 && !odf) {
      err = Document_PageBreak_newParagraph(parent, &last, p, ctx);
    } else {
      err = Edr_Obj_claimHandle(doc, group, &last);
    }
  }
  if (err == 0) {
    // The context owns one handle on the previous paragraph: the old one is released and the new
    // one, claimed above, is taken over.
    if (ctx->previousParagraph != nullptr) Edr_Obj_releaseHandle(doc, ctx->previousParagraph);
    ctx->previousParagraph = last;
    last = nullptr;
    if (ctx->previousParagraphPr != nullptr) {
      // The next paragraph compares its spacing with these properties, so they are copied in their
      // final, cascaded form. The record is emptied first, or settings of an earlier paragraph
      // would show through where this one has none.
      ParagraphPr_finalise(ctx->previousParagraphPr);
      ParagraphPr_initialise(doc, ctx->previousParagraphPr);
      err = ParagraphPr_applyTo(pPr, ctx->previousParagraphPr);
    }
  }
  if (last != nullptr) Edr_Obj_releaseHandle(doc, last);
  return err;
}

}  // namespace

// Takes the block off the stack, finds the group that the paragraph goes into and has
// buildParagraph do the rest. The block is destroyed on every path once it has been popped.
void Document_pEnd(Drml_Parser *frame) {
  DocumentMlContext *ctx = Document_context(frame);
  Block *top = topBlock(ctx);
  if (top == nullptr || top->kind != Block_Paragraph) return;
  // After an error the block still has to leave the stack, or the end handlers of the enclosing
  // elements would find the wrong block on top.
  if (Drml_Parser_checkError(frame, 0)) {
    Block_destroy(Document_popBlock(ctx));
    return;
  }
  auto *p = Document_popBlock(ctx);
  long err = 0;
  Edr_Object *parent = nullptr;
  bool forced = false;
  Block *section = nullptr;
  Block *control = nullptr;
  if ((p->paragraph.flags & Block_P_SectionBreak) != 0 && hooks().sectionBreak != nullptr) {
    // The section the paragraph closes is placed and a new one opened; the paragraph ends the old one.
    err = hooks().sectionBreak(frame, ctx, &section, &control);
    // The section block is off the stack but its group is where the paragraph goes, so it is
    // destroyed only after buildParagraph has run. A content control that was open at the break
    // takes precedence as the parent.
    if (err == 0 && section != nullptr) parent = control != nullptr ? control->object : section->object;
    if (err == 0 && control != nullptr) {
      forced = true;
      err = Document_pushBlock(ctx, control);
      // The stack owns the control from here on. Only one that could not be pushed is still
      // destroyed at the end.
      if (err == 0) control = nullptr;
    }
  } else {
    // The mark has to be the last child, so it is added when all runs are in the group.
    // OpenDocument paragraphs read with odtFlags set get none, and buildParagraph drops them when
    // they have no other child.
    if (!(Document_isOdfElement(frame) && globalOf(frame) != nullptr && globalOf(frame)->odtFlags != 0))
      err = Document_addParagraphMarker(ctx, p->object, p->paragraph.paragraphPr, p->paragraph.markRunPr);
    Block *holder = topBlock(ctx);
    parent = holder != nullptr ? holder->object : ctx->root;
    // A content control inside a table does not take the paragraph itself: it goes to the group of
    // the innermost table block.
    if (holder != nullptr && holder->kind == Block_ContentControl) {
      if (Block *table = Document_innermostBlock(ctx, Block_Table)) parent = table->object;
    }
  }
  // An OpenDocument paragraph that breaks the page before it puts the break after the previous paragraph.
  if (err == 0 && (p->paragraph.flags & Block_P_PageBreak) != 0 && Document_isOdfElement(frame) &&
      hooks().odtPageBreak != nullptr) {
    hooks().odtPageBreak(frame, p->object);
    if (Drml_Parser_checkError(frame, 0)) err = Wordml_Err_Missing;
  }
  if (err == 0) err = buildParagraph(frame, ctx, p, parent, forced);
  if (section != nullptr) Block_destroy(section);
  if (control != nullptr) Block_destroy(control);
  Block_destroy(p);
  Drml_Parser_checkError(frame, err);
}

// ---- Runs -----------------------------------------------------------------------------------------------

void Document_r(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Missing);
    return;
  }
  // The run's group stays out of the tree until Document_rEnd. By then its properties and text are
  // complete and it can be styled and placed in one go.
  Drml_Parser_checkError(frame, Document_createBlockAndObj(ctx, Block_Run, Wordml_Group_textGroup));
}

// Finds the record that the run-property handlers are to fill from the element around w:rPr: a
// run, a paragraph mark, a content control or the old properties of a tracked change.
// Document_rPrEnd reads the same target again to store it for saving.
void Document_rPr(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  Block *top = topBlock(ctx);
  if (top == nullptr) return;
  RunPr *target = nullptr;
  bool set = true;
  if (parentIs(frame, "r")) {
    // If the open block does not fit the parent element, the target becomes NULL rather than
    // staying as it was, so the properties cannot land in a record of some other block.
    if (top->kind == Block_Run) target = top->run.runPr;
  } else if (parentIs(frame, "pPr")) {
    if (top->kind == Block_Paragraph) target = top->paragraph.markRunPr;
  } else if (parentIs(frame, "sdtPr") || parentIs(frame, "sdtEndPr")) {
    if (top->kind == Block_ContentControl) target = top->contentControl.runPr;
  } else if (parentIs(frame, "rPrChange")) {
    // The nesting is owner, w:rPr, w:rPrChange, w:rPr. From the inner element, the parent is the
    // change, its parent the outer w:rPr, and the tag above that tells a run's change from one of
    // a paragraph mark.
    Drml_Parser *change = Drml_Parser_parent(frame);
    Drml_Parser *outer = change != nullptr ? Drml_Parser_parent(change) : nullptr;
    Ooxml_TagId owner = outer != nullptr ? Document_parentTagId(outer) : Ooxml_TagId_None;
    if (owner == Ooxml_TagId_None) {
      Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
      return;
    }
    long err = 0;
    if (owner == wordTag(frame, "pPr") && top->kind == Block_Paragraph)
      err = Block_P_markChangeRunPr(top, &target);
    else if (owner == wordTag(frame, "r") && top->kind == Block_Run)
      err = Block_R_changeRunPr(top, &target);
    else
      set = false;
    if (Drml_Parser_checkError(frame, err)) return;
  } else {
    // Elsewhere the targets are left as they are, since whoever opened the element has set its
    // own.
    set = false;
  }
  if (set) setTargets(globalOf(frame), ctx, target, true, nullptr, false);
}

void Document_rPrEnd(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  WordmlGlobalUserData *global = globalOf(frame);
  RunPr *target = global != nullptr ? global->targets.runPr : nullptr;
  if (ctx == nullptr || target == nullptr) return;
  bool inChange = parentIs(frame, "rPrChange");
  // Inside a change the owner is the element above the enclosing w:rPr.
  Drml_Parser *change = inChange ? Drml_Parser_parent(frame) : nullptr;
  Drml_Parser *outer = change != nullptr ? Drml_Parser_parent(change) : nullptr;
  Ooxml_TagId owner = !inChange          ? Document_parentTagId(frame)
                      : outer != nullptr ? Document_parentTagId(outer)
                                         : Ooxml_TagId_None;
  Edr *doc = ctx->info->document;
  Block *top = topBlock(ctx);
  long err = 0;
  if (owner != Ooxml_TagId_None && owner == wordTag(frame, "r")) {
    if (top != nullptr && top->kind == Block_Run) {
      // The old properties are stored on the change group and the present ones on the run's own
      // group, so a save can tell them apart. A run without a change group has nowhere to keep old
      // ones and they are left out.
      Edr_Object *group = inChange ? top->run.changeGroup : top->object;
      if (group != nullptr) err = Opaque_Edr_Run(doc, group, target, 0);
    }
  } else if (owner != Ooxml_TagId_None && owner == wordTag(frame, "pPr")) {
    // A paragraph mark has no group of its own yet, so its properties are kept in the paragraph's
    // round-trip data.
    Block *p = Document_innermostBlock(ctx, Block_Paragraph);
    if (p != nullptr) err = Opaque_Edr_Paragraph(doc, p->object, nullptr, target, 0);
  } else if (owner != Ooxml_TagId_None && (owner == wordTag(frame, "sdtPr") || owner == wordTag(frame, "sdtEndPr"))) {
    // Content-control properties are read but never saved back.
  } else {
    err = Wordml_Err_Misplaced;
  }
  if (err == 0) setTargets(global, ctx, nullptr, true, nullptr, false);
  Drml_Parser_checkError(frame, err);
}

// Gives a run's group, or with isChange its change group, the final look: styles are folded into
// runPr, special cases are added, and the resulting rule goes into the sheet. It also notes the
// first font size and any hidden text in the paragraph block, which the indents and the list label
// use at the paragraph's end.
long Document_applyAccumulated_rPr(WordmlInfo *info, Block *paragraphBlock, Block *runBlock, Block *tableBlock,
                                   ParagraphPr *paragraphPr, const RunPr *tableBase, RunPr *runPr, Edr_Object *group,
                                   int tocLink, int isChange) {
  if (info == nullptr || runPr == nullptr || group == nullptr) return Wordml_Err_Missing;
  long err = cascadeRun(info, paragraphPr, tableBlock != nullptr ? tableBase : nullptr, runPr, tocLink ? 1 : 0);
  if (err != 0) return err;
  // Only the first run that has a size sets it; while the value is 0 the next run tries again.
  // Right-to-left and complex-script runs are measured by their own size property. Old properties
  // of a change never count.
  if (!isChange && paragraphBlock != nullptr && paragraphBlock->paragraph.firstRunSize == 0) {
    bool complex = RunPr_toggle(runPr, RunPr_Rtl) || RunPr_toggle(runPr, RunPr_Cs);
    if (complex)
      paragraphBlock->paragraph.firstRunSize = RunPr_isSet(runPr, RunPr_SzCs) ? static_cast<int32_t>(runPr->szCs) : 0;
    else
      paragraphBlock->paragraph.firstRunSize = RunPr_isSet(runPr, RunPr_Sz) ? static_cast<int32_t>(runPr->sz) : 0;
  }
  if (runBlock != nullptr && runBlock->run.symbolFont != nullptr) {
    // The symbol's font replaces the one from the cascade. The theme font has to go as well,
    // because it would take precedence over a font given by name.
    err = RunPr_setFontAscii(runPr, runBlock->run.symbolFont);
    RunPr_unset(runPr, RunPr_AsciiTheme);
    if (err != 0) return err;
  }
  if (!isChange && paragraphBlock != nullptr && RunPr_toggle(runPr, RunPr_Vanish))
    paragraphBlock->paragraph.flags |= Block_P_HiddenRun;
  Edr_StyleRule *rule = nullptr;
  err = RunPr_Edr_transformToStyleRule(static_cast<const Theme *>(info->theme), runPr, &rule);
  if (err == 0 && isChange && runBlock != nullptr && rule != nullptr) {
    // The run's own properties are in its record by now: the old ones it does not set again are left out.
    Edr_StyleRule *current = nullptr;
    err = RunPr_Edr_transformToStyleRule(static_cast<const Theme *>(info->theme), runBlock->run.runPr, &current);
    if (err == 0) err = keepOverridden(rule, current);
    Edr_StyleRule_destroy(current);
  }
  // A note's reference or number keeps its mark without any formatting of its own: layout finds the note and
  // shows its number through it.
  bool noteMark = !isChange && runBlock != nullptr &&
                  (runBlock->run.footnoteNumber || runBlock->run.endnoteNumber ||
                   runBlock->run.endnoteId != Block_NoNote || runBlock->run.footnoteId != Block_NoNote);
  if (err == 0 && rule == nullptr && noteMark) err = Edr_StyleRule_create(&rule);
  // A group without any formatting stays unstyled. Note marks are the exception, as their rule is
  // about to receive a display value below.
  if (err != 0 || rule == nullptr || (Edr_StyleRule_isEmpty(rule) && !noteMark)) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  if (runBlock != nullptr) {
    const Block_Run_Payload &r = runBlock->run;
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    if (r.footnoteNumber) {
      err =
          wordml::rules::addKeyword(rule, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_WenaxFootnoteNumber);
    } else if (r.endnoteNumber) {
      err = wordml::rules::addKeyword(rule, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_WenaxEndnoteNumber);
    } else if (r.endnoteId != Block_NoNote) {
      Edr_Style_setPropertyNumber(&p, Edr_Style_PropertyType_WenaxEndnoteReferenceId, r.endnoteId);
      err = Edr_StyleRule_addProperty(rule, &p);
      // A reference with a custom mark keeps its id, so that the note can still be found, but not
      // the display value: its own text is shown instead of the number.
      if (err == 0 && !r.customMark)
        err = wordml::rules::addKeyword(rule, Edr_Style_PropertyType_Display,
                                        Edr_Style_PropertyValue_WenaxEndnoteReference);
    } else if (r.footnoteId != Block_NoNote) {
      Edr_Style_setPropertyNumber(&p, Edr_Style_PropertyType_WenaxFootnoteReferenceId, r.footnoteId);
      err = Edr_StyleRule_addProperty(rule, &p);
      if (err == 0 && !r.customMark)
        err = wordml::rules::addKeyword(rule, Edr_Style_PropertyType_Display,
                                        Edr_Style_PropertyValue_WenaxFootnoteReference);
    }
    Edr_Style_destroyProperty(&p);
  }
  if (err == 0) {
    uint32_t atom = 0;
    err = Wordml_Stsh_addRuleUnique(info->stsh, &rule, &atom);
    if (err == 0) err = Edr_Obj_setGroupStyle(info->document, group, atom);
  }
  Edr_StyleRule_destroy(rule);
  return err;
}

namespace {

// All of a run's end but its release: its look, its field result and its place.
long buildRun(Drml_Parser *frame, DocumentMlContext *ctx, Block *r, Field *field) {
  WordmlInfo *info = ctx->info;
  Edr *doc = info->document;
  Edr_Object *group = r->object;
  bool odf = Document_isOdfElement(frame) != 0;
  // A run that received nothing is dropped without a trace, while an empty OpenDocument run is
  // kept.
  if (Edr_Obj_countChildren(doc, group) == 0 && !odf) return 0;
  // The run's block has been popped already, so the top is what surrounds it: a paragraph, a
  // hyperlink or a change.
  Block *holder = topBlock(ctx);
  Edr_Object *container = holder != nullptr ? holder->object : ctx->root;
  int tocLink = 0;
  if (holder != nullptr && holder->kind == Block_Hyperlink && holder->hyperlink.target != nullptr &&
      hooks().hyperlinkIsTocLink != nullptr)
    tocLink = hooks().hyperlinkIsTocLink(holder->hyperlink.target);
  Block *paragraph =
      holder != nullptr && holder->kind == Block_Paragraph ? holder : Document_innermostBlock(ctx, Block_Paragraph);
  // A run needs an enclosing paragraph, whose properties feed the cascade.
  if (paragraph == nullptr) return Wordml_Err_NoMemory;
  uint32_t type = groupType(doc, group);
  long err = 0;
  // Runs of a field's instruction part, and the run that ends it, are placed as they are.
  bool asIs = field != nullptr && (field->phase != Field_Phase_Result || field->state == Field_State_Ended);
  // While changes are not shown, a run anywhere inside a deletion or a move away is struck through: the
  // text it lost is still in the document, and a moved run would otherwise show twice as plain text.
  if (!asIs && !ctx->trackChanges && Document_innermostBlock(ctx, Block_Deletion) != nullptr) {
    // Set in the run's record before the cascade, so that it becomes part of the rule built from
    // that record below.
    RunPr_set(r->run.runPr, RunPr_Strike);
    RunPr_setToggle(r->run.runPr, RunPr_Strike, 1);
  }
  if (!asIs && (type == Wordml_Group_columnBreak || type == Wordml_Group_pageBreak || type == Wordml_Group_textGroup)) {
    Block *table = Document_innermostBlock(ctx, Block_Table);
    RunPr *base = nullptr;
    if (table != nullptr && hooks().tableCellRunPr != nullptr)
      err = hooks().tableCellRunPr(info, table, paragraph->paragraph.paragraphPr, &base);
    // An OpenDocument run's properties are recorded under its style name before its rule is built, and
    // brought up to date from the rule after.
    auto *styles = odf ? static_cast<Styles *>(info->styles) : nullptr;
    ArrayListStruct **initialTexts = styles != nullptr ? Styles_OdtDocDefault_getInitialTextStyles(styles) : nullptr;
    if (err == 0 && initialTexts != nullptr && r->run.runPr != nullptr)
      err = Odt_Styles_addInitialTextStyle(doc, initialTexts, nullptr, r->run.runPr);
    if (err == 0)
      err = Document_applyAccumulated_rPr(info, paragraph, r, table, paragraph->paragraph.paragraphPr, base,
                                          r->run.runPr, group, tocLink, 0);
    if (err == 0 && initialTexts != nullptr && r->run.runPr != nullptr)
      err = Odt_Styles_addInitialTextStyle(doc, initialTexts, group, r->run.runPr);
    RunPr *changed = nullptr;
    // The change comes after the run itself: keepOverridden compares the old properties with the
    // run's record, which holds the styles only once the first call has folded them in.
    if (err == 0 && r->run.changeGroup != nullptr) err = Block_R_changeRunPr(r, &changed);
    if (err == 0 && r->run.changeGroup != nullptr)
      err = Document_applyAccumulated_rPr(info, paragraph, r, table, paragraph->paragraph.paragraphPr, base, changed,
                                          r->run.changeGroup, tocLink, 1);
    if (base != nullptr && hooks().recordDestroy != nullptr) hooks().recordDestroy(Wordml_Record_RunPr, base);
    if (err == 0) err = Document_Field_runResult(ctx, field, group);
  }
  if (err == 0 && container != nullptr) {
    // A reference to a note goes in its reference group, which is placed where the run would be; the run is
    // put in before either is placed, so that no long paragraph is searched to take it out again.
    Edr_Object *reference = nullptr;
    if (type == Wordml_Group_textGroup && hooks().noteReference != nullptr &&
        (r->run.footnoteId != Block_NoNote || r->run.endnoteId != Block_NoNote))
      err = hooks().noteReference(frame, ctx, r, &reference);
    Edr_Object *placed = reference != nullptr ? reference : group;
    // The tracked change is the outermost group: container, change group, then the note reference
    // if there is one, and the run inside it.
    if (err == 0 && r->run.changeGroup != nullptr) {
      err = Edr_insertObject(doc, r->run.changeGroup, Edr_InsertPosition_LastChild, placed, nullptr);
      if (err == 0) err = Edr_insertObject(doc, container, Edr_InsertPosition_LastChild, r->run.changeGroup, nullptr);
    } else if (err == 0) {
      err = Edr_insertObject(doc, container, Edr_InsertPosition_LastChild, placed, nullptr);
    }
    if (reference != nullptr) Edr_Obj_releaseHandle(doc, reference);
  }
  return err;
}

}  // namespace

// Pops the run before building it, so that buildRun sees the surrounding block on top. The field
// is looked up beforehand and told last, also after an error, so both steps work on the same
// field.
void Document_rEnd(Drml_Parser *frame) {
  DocumentMlContext *ctx = Document_context(frame);
  Block *top = topBlock(ctx);
  if (top == nullptr || top->kind != Block_Run) return;
  if (Drml_Parser_checkError(frame, 0)) {
    Block_destroy(Document_popBlock(ctx));
    return;
  }
  auto *r = Document_popBlock(ctx);
  Field *field = Document_currentField(ctx);
  long err = buildRun(frame, ctx, r, field);
  Block_destroy(r);
  Document_Field_runEnded(ctx, field);
  Drml_Parser_checkError(frame, err);
}

// ---- Text, symbols and breaks ---------------------------------------------------------------------------

namespace {

long createCharDataNode(Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor, int32_t slot,
                        Drml_Parser_CharDataFn callback) {
  if (nodes == nullptr || rowCursor == nullptr) return Wordml_Err_BadArgument;
  Drml_Parser_TableNode &node = nodes[slot];
  // These nodes take text and no child elements: they have no rows, so the row cursor is read but
  // not moved on for the next node.
  node.userDataSize = 0;
  node.charData = callback;
  node.rowCount = 0;
  node.rows = *rowCursor;
  return 0;
}

// A run that holds a note's number mark shows only the number, so text that follows the mark in the same run
// goes on in a run of its own with the same properties: ends the mark's run there and opens that one.
long splitAfterNoteMark(Drml_Parser *frame, DocumentMlContext *ctx) {
  Block *top = topBlock(ctx);
  if (top == nullptr || top->kind != Block_Run || (!top->run.footnoteNumber && !top->run.endnoteNumber)) return 0;
  // The mark's run leaves the stack before the new one is created, so that the new run is opened
  // in the same container and not inside the mark.
  Block *mark = Document_popBlock(ctx);
  long err = Document_createBlockAndObj(ctx, Block_Run, Wordml_Group_textGroup);
  // The new run is taken off again at once. buildRun places the mark into whatever is on top,
  // which must be the container and not the run that follows the mark.
  Block *next = err == 0 ? Document_popBlock(ctx) : nullptr;
  // The mark's properties are copied before placing it folds its styles into them.
  if (err == 0) err = RunPr_applyTo(mark->run.runPr, next->run.runPr);
  if (err == 0) err = Opaque_Edr_Run(ctx->info->document, next->object, next->run.runPr, 0);
  if (err == 0) err = buildRun(frame, ctx, mark, Document_currentField(ctx));
  Block_destroy(mark);
  // Back on the stack, the new run receives the text and ends with the element's normal end
  // handler. If anything failed before or here, it still belongs to this function and is
  // destroyed.
  if (err == 0) err = Document_pushBlock(ctx, next);
  if (err != 0) Block_destroy(next);
  return err;
}

long appendText(Drml_Parser *frame, const char *text, int32_t length) {
  DocumentMlContext *ctx = Document_context(frame);
  // The split may put a different run on top, so the top block is read only after it.
  if (long err = splitAfterNoteMark(frame, ctx); err != 0) return err;
  Block *top = topBlock(ctx);
  // Text outside any open group, such as white space between elements, is dropped without an
  // error.
  if (top == nullptr || top->object == nullptr) return 0;
  long err = Document_addPrimitiveText(ctx->info, text, length, top->object);
  if (err == 0) clearEmpty(ctx);
  return err;
}

}  // namespace

long Wpml_Parser_Tables_t_create(void *, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                 WordmlGlobalUserData *) {
  return createCharDataNode(nodes, rowCursor, Wordml_Slot_Text, Document_charData_t);
}

long Wpml_Parser_Tables_delText_create(void *, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                       WordmlGlobalUserData *) {
  return createCharDataNode(nodes, rowCursor, Wordml_Slot_DelText, Document_CharData_delText);
}

long Wpml_Parser_Tables_instrText_create(void *, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                         WordmlGlobalUserData *) {
  return createCharDataNode(nodes, rowCursor, Wordml_Slot_InstrText, Document_CharData_instrText);
}

void Document_charData_t(Drml_Parser *frame, const char *text, int32_t length) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  // A field may ask for its stored result not to be shown, for example because it supplies its own
  // text. Deleted text does not pass through this test.
  if (ctx != nullptr && hooks().fieldDropsText != nullptr && hooks().fieldDropsText(ctx)) return;
  Drml_Parser_checkError(frame, appendText(frame, text, length));
}

void Document_CharData_delText(Drml_Parser *frame, const char *text, int32_t length) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser_checkError(frame, appendText(frame, text, length));
}

void Document_CharData_instrText(Drml_Parser *frame, const char *text, int32_t length) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr || !parentIs(frame, "r")) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  // Without fields the instruction text is dropped.
  if (hooks().fieldInstruction == nullptr) return;
  int asText = 0;
  long err = hooks().fieldInstruction(ctx, text, length, &asText);
  // The field code can hand the instruction back to be shown as plain text. It then takes the
  // normal way, including the test for dropped text.
  if (err == 0 && asText) {
    Document_charData_t(frame, text, length);
    return;
  }
  Drml_Parser_checkError(frame, err);
}

// Converts the text to UTF-16 and joins it to the group's last text object where possible, so text
// that arrives in pieces stays one object: "Hel" and "lo" become "Hello". Empty or missing text
// adds nothing and is no error.
long Document_addPrimitiveText(WordmlInfo *info, const char *text, int32_t length, Edr_Object *group) {
  if (info == nullptr || group == nullptr || text == nullptr || length <= 0) return 0;
  Edr *doc = info->document;
  wordml_ml::Utf16Text wide;
  long err = wide.convert(text, static_cast<size_t>(length), info->context);
  if (err != 0) return err;
  char16_t *converted = wide.text();
  size_t count = wide.length();
  if (count == 0) return 0;
  Edr_Object *last = nullptr;
  err = Edr_Obj_getLastChild(doc, group, &last);
  if (err == 0 && last != nullptr && Edr_Obj_isText(doc, last)) {
    // Only a text of one unit can be a tab or break of its own: a longer one is not copied to find out.
    int64_t units = 0;
    err = Edr_Obj_getTextLength(doc, last, &units);
    bool special = false;
    if (err == 0 && units == 1) {
      char16_t *existing = nullptr;
      err = Edr_Obj_getText(doc, last, &existing);
      // A tab or a break is an object of its own and must stay one character long, so the text
      // behind it starts a new object instead of being joined to it.
      special = existing != nullptr && (existing[0] == 0x9 || existing[0] == 0xA || existing[0] == 0xB);
      Pal_Mem_free(existing);
    }
    if (err == 0 && !special) {
      err = Edr_Obj_editText(doc, last, -1, 0, converted, count);
      Edr_Obj_releaseHandle(doc, last);
      return err;
    }
  }
  if (last != nullptr) Edr_Obj_releaseHandle(doc, last);
  if (err != 0) return err;
  Edr_Object *made = nullptr;
  err = Edr_Primitive_text(doc, group, Edr_InsertPosition_LastChild, &made, converted, count);
  if (made != nullptr) Edr_Obj_releaseHandle(doc, made);
  return err;
}

void Document_tabEnd(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  // Inside w:tabs the same element defines a tab stop and puts no character into the text.
  if (parentIs(frame, "tabs")) return;
  if (!parentIs(frame, "r") && !Document_isOdfElement(frame)) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Block *top = topBlock(ctx);
  if (top == nullptr || top->object == nullptr) return;
  Drml_Parser_checkError(frame, appendChar(ctx->info->document, top->object, Wordml_Char_Tab));
}

void Document_Hyphen(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  // Without any parent the element is an error; under a parent other than w:r it is merely
  // ignored.
  if (Document_parentTagId(frame) == Ooxml_TagId_None) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  if (!parentIs(frame, "r")) return;
  DocumentMlContext *ctx = Document_context(frame);
  Block *r = runBlockOf(ctx);
  if (r == nullptr) return;
  // One handler serves both hyphens and the element's own tag tells them apart. The soft one also
  // marks the run's properties, so the whole run is known to contain it.
  bool soft = Drml_Parser_tagId(frame) == wordTag(frame, "softHyphen");
  if (soft && r->run.runPr != nullptr) {
    RunPr_set(r->run.runPr, Wordml_RunPr_SoftHyphen);
    RunPr_setToggle(r->run.runPr, Wordml_RunPr_SoftHyphen, 1);
  }
  Drml_Parser_checkError(
      frame, appendChar(ctx->info->document, r->object, soft ? Wordml_Char_SoftHyphen : Wordml_Char_NoBreakHyphen));
}

void Document_crEnd(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  if (!parentIs(frame, "r")) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  DocumentMlContext *ctx = Document_context(frame);
  Block *r = runBlockOf(ctx);
  long err = r != nullptr ? appendChar(ctx->info->document, r->object, Wordml_Char_CarriageReturn) : 0;
  Block *p = Document_innermostBlock(ctx, Block_Paragraph);
  // A carriage return needs a paragraph around it, even when there was no open run to put the
  // character into.
  if (err == 0 && p == nullptr) err = Wordml_Err_NoMemory;
  if (p != nullptr) p->paragraph.flags &= ~Block_P_Empty;
  Drml_Parser_checkError(frame, err);
}

void Document_sym(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  if (!parentIs(frame, "r") || attributes == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  DocumentMlContext *ctx = Document_context(frame);
  Block *r = runBlockOf(ctx);
  if (r == nullptr) return;
  const char *code = Document_getAttribute("w:char", attributes);
  const char *font = Document_getAttribute("w:font", attributes);
  long err = 0;
  // The font is kept on the block and applied at the run's end, so it holds for the run's whole
  // text and not just for this character.
  if (font != nullptr) err = Block_R_setSymFont(r, font);
  clearEmpty(ctx);
  // Without a character code the symbol has nothing to show.
  if (err == 0 && code != nullptr) {
    // The attribute is a hexadecimal number: "F0B7" gives the single unit 0xF0B7. The mask keeps
    // it within one UTF-16 unit.
    auto c = static_cast<char16_t>(Schema_ParseSt_shortHexNumber(code) & 0xFFFF);
    err = appendChar(ctx->info->document, r->object, c);
  }
  Drml_Parser_checkError(frame, err);
}

void Document_br(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  if (!parentIs(frame, "r") || attributes == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  DocumentMlContext *ctx = Document_context(frame);
  const char *typeText = Document_getAttribute("w:type", attributes);
  // A break without a type is a plain line break.
  int32_t type = typeText != nullptr ? Schema_ParseSt_brType(typeText) : Wordml_Break_TextWrapping;
  Block *p = Document_innermostBlock(ctx, Block_Paragraph);
  Block *r = runBlockOf(ctx);
  if (p == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_NoMemory);
    return;
  }
  Edr *doc = ctx->info->document;
  long err = 0;
  if (r != nullptr) {
    switch (type) {
      case Wordml_Break_TextWrapping: {
        err = appendChar(doc, r->object, Wordml_Char_LineBreak);
        const char *clear = Document_getAttribute("w:clear", attributes);
        if (err == 0 && clear != nullptr && Pal_strcmp(clear, "all") == 0) {
          err = Opaque_Edr_Run(doc, r->object, nullptr, 2);
          p->paragraph.flags |= Block_P_ClearAll;
        }
        break;
      }
      case Wordml_Break_Page:
        // In a table or a text box a page break leaves neither a group nor a flag, so the
        // paragraph is not split there. It still counts as content.
        if (Document_innermostBlock(ctx, Block_Table) == nullptr &&
            Document_innermostBlock(ctx, Block_TextBox) == nullptr) {
          // The group marks the place and is lifted out of the run at the paragraph's end. The
          // flag tells buildParagraph that a split may be needed; a column break has no such flag
          // because it never splits the paragraph.
          err = appendBreakGroup(doc, r->object, Wordml_Group_pageBreak, Wordml_Char_PageBreak);
          p->paragraph.flags |= Block_P_PageBreak;
        }
        break;
      case Wordml_Break_Column:
        err = appendBreakGroup(doc, r->object, Wordml_Group_columnBreak, Wordml_Char_ColumnBreak);
        break;
      default:
        break;
    }
  }
  p->paragraph.flags &= ~Block_P_Empty;
  Drml_Parser_checkError(frame, err);
}

void Document_lastRenPgBreakEnd(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  if (!parentIs(frame, "r")) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  DocumentMlContext *ctx = Document_context(frame);
  Block *p = Document_innermostBlock(ctx, Block_Paragraph);
  // On its own this flag changes nothing. Together with an explicit page break it makes
  // Document_PageBreak_newParagraph split the paragraph even when it holds no picture.
  if (p != nullptr) p->paragraph.flags |= Block_P_LastRenderedPageBreak;
  Block *top = topBlock(ctx);
  if (top != nullptr && top->object != nullptr)
    Drml_Parser_checkError(frame, Opaque_Edr_Run(ctx->info->document, top->object, nullptr, 1));
}

long Document_breakFilter(Edr *document, Edr_Object *object, int *match) {
  if (match == nullptr) return Wordml_Err_Missing;
  uint32_t type = groupType(document, object);
  *match = type == Wordml_Group_columnBreak || type == Wordml_Group_pageBreak;
  return 0;
}

// Lifts a break out of its run, so that it ends up beside the run instead of inside it. A run with
// a break followed by text becomes two siblings, a break group with the character and the run with
// the text.
long Document_moveBreakGroup(Edr *document, Edr_Object *breakGroup) {
  Edr_Object *run = nullptr;
  long err = Edr_Obj_getParent(document, breakGroup, &run);
  if (err != 0 || run == nullptr) return err;
  // A break that is already a child of the paragraph is where it should be.
  if (groupType(document, run) == Wordml_Group_paragraph) {
    Edr_Obj_releaseHandle(document, run);
    return 0;
  }
  // The type is read now because the group is destroyed before its replacement is made.
  uint32_t type = groupType(document, breakGroup);
  Edr_Object *character = nullptr;
  err = Edr_Obj_getFirstChild(document, breakGroup, &character);
  // The break character leaves its group before the group goes.
  if (err == 0 && character != nullptr)
    err = Edr_moveObject(document, breakGroup, Edr_InsertPosition_Before, character, nullptr);
  if (err == 0) err = Edr_Obj_destroy(document, breakGroup);
  Edr_Object *holder = nullptr;
  if (err == 0) {
    // The character sits before the rest of the run; a run left with more content gets a copy of itself
    // in front to hold the break.
    if (Edr_Obj_countChildren(document, run) > 1) {
      uint32_t atom = 0;
      (void)Edr_Obj_getGroupStyleByIndex(document, run, 0, &atom);
      err = Edr_Primitive_group(document, run, Edr_InsertPosition_Before, type, &holder);
      // The new group takes the run's style, so the break character keeps the size and font it had
      // inside the run.
      if (err == 0 && atom != 0) err = Edr_Obj_setGroupStyle(document, holder, atom);
      if (err == 0 && character != nullptr)
        err = Edr_moveObject(document, holder, Edr_InsertPosition_LastChild, character, nullptr);
    } else {
      err = Edr_Obj_claimHandle(document, run, &holder);
      // A run that held only the break needs no second group: it turns into the break group itself
      // and keeps its place and style.
      if (err == 0) err = Edr_Obj_setGroupType(document, holder, type);
    }
  }
  if (holder != nullptr) Edr_Obj_releaseHandle(document, holder);
  if (character != nullptr) Edr_Obj_releaseHandle(document, character);
  Edr_Obj_releaseHandle(document, run);
  return err;
}

// Splits the placed paragraph behind its page breaks when it holds a picture or a rendered page
// break, and returns a claimed handle on the last piece. With children A, break, B, break, C it
// leaves three paragraphs: A with its break, B with its break, and C, which is returned. Without a
// reason to split, the paragraph itself is returned.
long Document_PageBreak_newParagraph(Edr_Object *parent, Edr_Object **paragraph, Block *block, DocumentMlContext *ctx) {
  if (paragraph == nullptr || block == nullptr || ctx == nullptr) return Wordml_Err_Missing;
  *paragraph = nullptr;
  Edr *doc = ctx->info->document;
  Edr_Object *current = nullptr;
  long err = Edr_Obj_claimHandle(doc, block->object, &current);
  if (err != 0) return err;
  int picture = 0;
  err = paragraphHasPicture(doc, current, &picture);
  bool split = err == 0 && (picture || (block->paragraph.flags & Block_P_LastRenderedPageBreak) != 0);
  // Each turn splits at the first break left and goes on with the new piece. That piece holds only
  // what followed the break, so the number of breaks shrinks and the loop ends.
  while (err == 0 && split) {
    Edr_Object *found = nullptr;
    err = findFirstPageBreak(doc, current, &found);
    if (err != 0 || found == nullptr) break;
    // Climb to the paragraph's child that holds the break.
    Edr_Object *child = found;
    for (;;) {
      Edr_Object *up = nullptr;
      err = Edr_Obj_getParent(doc, child, &up);
      // If the break sits in a hyperlink, the climb ends at the hyperlink, the direct child of the
      // paragraph, and the split happens behind it as a whole.
      if (err != 0 || up == nullptr || up == current) {
        if (up != nullptr) Edr_Obj_releaseHandle(doc, up);
        break;
      }
      Edr_Obj_releaseHandle(doc, child);
      child = up;
    }
    Edr_Object *next = nullptr;
    if (err == 0) err = Edr_Obj_getNextSibling(doc, child, &next);
    Edr_Obj_releaseHandle(doc, child);
    // Nothing follows the break, so no empty paragraph is made after it.
    if (err != 0 || next == nullptr) break;
    uint32_t atom = 0;
    (void)Edr_Obj_getGroupStyleByIndex(doc, current, 0, &atom);
    Edr_Object *copy = nullptr;
    err = Edr_Primitive_group(doc, current, Edr_InsertPosition_After, Wordml_Group_paragraph, &copy);
    if (err == 0 && atom != 0) err = Edr_Obj_setGroupStyle(doc, copy, atom);
    while (err == 0 && next != nullptr) {
      Edr_Object *after = nullptr;
      // The next sibling is fetched before the move, since afterwards the object's siblings are
      // those in the new paragraph.
      err = Edr_Obj_getNextSibling(doc, next, &after);
      if (err == 0) err = Edr_moveObject(doc, copy, Edr_InsertPosition_LastChild, next, nullptr);
      Edr_Obj_releaseHandle(doc, next);
      next = after;
    }
    if (next != nullptr) Edr_Obj_releaseHandle(doc, next);
    if (err == 0) err = Opaque_Edr_Paragraph(doc, copy, nullptr, nullptr, 1);
    // The new piece becomes the current one and the handle on the earlier piece is released, so
    // exactly one handle is held at a time and passes to the caller at the end.
    Edr_Obj_releaseHandle(doc, current);
    current = copy;
    (void)parent;
  }
  if (err != 0) {
    Edr_Obj_releaseHandle(doc, current);
    return err;
  }
  *paragraph = current;
  return 0;
}

void Wordml_Body_fillHooks(Wordml_Hooks *hooks) {
  if (hooks == nullptr) return;
  // The three text nodes ask for 0 rows, as createCharDataNode makes nodes without children. The
  // section node does have rows and passes their count. Slots not named here keep what other parts
  // of the importer put into them.
  hooks->tables[Wordml_Slot_Text] = Wordml_TableCreator{0, Wpml_Parser_Tables_t_create};
  hooks->tables[Wordml_Slot_DelText] = Wordml_TableCreator{0, Wpml_Parser_Tables_delText_create};
  hooks->tables[Wordml_Slot_InstrText] = Wordml_TableCreator{0, Wpml_Parser_Tables_instrText_create};
  hooks->documentRPr = Wordml_ElementHandlers{Document_rPr, Document_rPrEnd};
  hooks->documentSectPr = Wordml_ElementHandlers{Document_sectPr, Document_sectPrEnd};
  hooks->tables[Wordml_Slot_SectionPr] = Wordml_TableCreator{Wpml_SectPrRowCount, Wpml_Parser_Tables_sectPr_create};
  hooks->sectPrDefault = Document_sectPrDefault;
  hooks->sectionBreak = Document_sectionBreak;
}
