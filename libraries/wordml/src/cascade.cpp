// The style cascade: a paragraph's and a run's effective properties through the document defaults, the
// table style, the style chains with the numbering they carry, and the direct properties; and the appliers of
// each style type.
#include "wordml/styles.h"

#include "ml_util.h"
#include "wordml/numbering.h"

using namespace wordml_ml;

namespace {

// The longest basedOn chain followed in one look-up; a chain that loops ends at its first repeat anyway.
constexpr int kMaxStyleChain = 64;
// The indents a style's numbering gives when its instance does not exist.
constexpr int32_t kMissingInstanceIndent = 720;

// The definitions applied so far in one look-up: each at most once, whatever loops the basedOn ids make.
struct Chain {
  const StyleDefinition *seen[kMaxStyleChain];
  int count = 0;
  // Records the style before its own bases are visited, so a chain A, B, A is refused at the
  // second A. Callers take a refusal as nothing more to add and return 0, not an error.
  bool enter(const StyleDefinition *def) {
    for (int i = 0; i < count; i++)
      if (seen[i] == def) return false;
    // When the array is full, the styles already entered are the ones nearest the starting style,
    // so it is the farthest bases that are left out.
    if (count == kMaxStyleChain) return false;
    seen[count++] = def;
    return true;
  }
};

// Gives null for a style without a base and for one that names itself. Longer loops are not
// noticed here; Chain stops those.
const StyleDefinition *baseOf(const StyleDefinition *def) {
  if (def->basedOn == nullptr) return nullptr;
  const StyleDefinition *base = Styles_findStyleDefinition(def->styles, def->basedOn);
  return base != def ? base : nullptr;
}

bool isOdt(const StyleDefinition *def) { return def->styles != nullptr && def->styles->odt != 0; }
bool isOdt(const Styles *styles) { return styles != nullptr && styles->odt != 0; }

// The paragraph style a paragraph record names, else the default paragraph style.
const StyleDefinition *paragraphStyleOf(const Styles *styles, const ParagraphPr *pPr, bool *named) {
  *named = false;
  // An id that is unknown, or that belongs to a style of another type, counts as no id: the
  // default paragraph style is returned and named stays false.
  if (pPr != nullptr && ParagraphPr_isSet(pPr, ParagraphPr_PStyle) && pPr->styleId != nullptr) {
    const StyleDefinition *def = Styles_findStyleDefinition(styles, pPr->styleId);
    if (def != nullptr && def->type == StyleDefinition_Paragraph) {
      *named = true;
      return def;
    }
  }
  return Styles_findDefaultStyleDefinition(styles, StyleDefinition_Paragraph);
}

// Puts back a style's left and hanging (or first-line) indents after a level's merge.
void restoreIndents(const ParagraphPr *style, ParagraphPr *r) {
  // Only indents the style itself sets are put back. With a level of left 720 and hanging 360 and
  // a style that sets left 500 alone, the result is left 500, hanging 360.
  if (ParagraphPr_isSet(style, ParagraphPr_Left)) {
    r->left = style->left;
    ParagraphPr_set(r, ParagraphPr_Left);
  }
  if (ParagraphPr_isSet(style, ParagraphPr_Hanging)) {
    r->hanging = style->hanging;
    ParagraphPr_set(r, ParagraphPr_Hanging);
    // Hanging and first-line indents exclude each other, so setting one clears the flag of the
    // other that the level may have brought in.
    ParagraphPr_unset(r, ParagraphPr_FirstLine);
  } else if (ParagraphPr_isSet(style, ParagraphPr_FirstLine)) {
    r->firstLine = style->firstLine;
    ParagraphPr_set(r, ParagraphPr_FirstLine);
    ParagraphPr_unset(r, ParagraphPr_Hanging);
  }
}

// Recurses to the base first and merges this style afterwards, so a derived style overrides what
// it inherits. Either pPr or rPr may be null to skip that half, and a null numbering merges the
// style without looking at list levels. After an error the targets may hold part of the chain.
long applyParagraphStyle(Edr *owner, const StyleDefinition *def, Numbering *numbering, ParagraphPr *pPr, RunPr *rPr,
                         Chain *chain) {
  if (!chain->enter(def)) return 0;
  if (const StyleDefinition *base = baseOf(def)) {
    long err = applyParagraphStyle(owner, base, numbering, pPr, rPr, chain);
    if (err != 0) return err;
  }
  const ParagraphPr *style = &def->paragraphPr;
  if (pPr != nullptr) {
    // In OpenDocument a style's own tab stops replace the inherited ones. They have to be removed
    // before the merge below brings in the style's set.
    if (isOdt(def) && ParagraphPr_isSet(pPr, ParagraphPr_Tabs) && ParagraphPr_isSet(style, ParagraphPr_Tabs)) {
      long err = ParagraphPr_removeTabs(pPr);
      if (err != 0) return err;
    }
    if (numbering != nullptr && ParagraphPr_isSet(style, ParagraphPr_NumPr)) {
      // Works out the numbering in a scratch record: first what the bases left in pPr, then this
      // style over it. A style that gives just a level is so paired with the id of its base.
      ParagraphPr t;
      ParagraphPr_initialise(owner, &t);
      long err = ParagraphPr_NumPr_applyTo(pPr, &t);
      if (err == 0) err = ParagraphPr_applyTo(style, &t);
      int32_t c = 0, d = ParagraphPr_NoLevel;
      ParagraphPr_getNumPr(&t, &c, &d);
      if (err == 0 && c > 0) {
        Numbering_Instance *instance = Numbering_getInstance(numbering, c);
        if (instance != nullptr) {
          // Levels run from 0 to 8. A missing or outside level, such as 9, becomes 0 and is
          // written back to t so that the final merge carries the corrected value.
          if (!ParagraphPr_isSet(&t, ParagraphPr_Ilvl) || d == ParagraphPr_NoLevel || d < 0 || d > 8) {
            d = 0;
            t.ilvl = 0;
            ParagraphPr_set(&t, ParagraphPr_Ilvl);
          }
          // The level goes into pPr before t does, so the style's own indents win: a level with
          // left 720 under a style with left 360 ends at 360.
          if (const ParagraphPr *level = Numbering_Instance_getParagraphPr(instance, d))
            err = ParagraphPr_applyTo(level, pPr);
          const char *backLink = Numbering_Instance_getPStyle(instance, d);
          // The style keeps its number if the level names this style in return, or if pPr already
          // holds the same id and level. Otherwise t's id becomes 0, while the level's paragraph
          // properties merged above remain in pPr.
          bool linked = backLink != nullptr && def->styleId != nullptr && Pal_strcmp(backLink, def->styleId) == 0;
          bool already = ParagraphPr_isSet(pPr, ParagraphPr_NumId) && ParagraphPr_isSet(pPr, ParagraphPr_Ilvl) &&
                         pPr->numId == c && pPr->ilvl == d;
          if (!linked && !already) ParagraphPr_setNumPr(&t, 0, ParagraphPr_NoLevel);
        } else {
          // These are set before t is merged, so indents the style gives itself still replace the
          // 720.
          pPr->left = kMissingInstanceIndent;
          pPr->hanging = kMissingInstanceIndent;
          ParagraphPr_set(pPr, ParagraphPr_Left);
          ParagraphPr_set(pPr, ParagraphPr_Hanging);
        }
      } else if (err == 0 && c == 0) {
        ParagraphPr_setNumPr(&t, 0, ParagraphPr_NoLevel);
      }
      // Errors inside this block are held in err instead of returned at once, so that t is
      // finalised on each path.
      if (err == 0) err = ParagraphPr_applyTo(&t, pPr);
      ParagraphPr_finalise(&t);
      if (err != 0) return err;
    } else {
      long err = ParagraphPr_applyTo(style, pPr);
      if (err != 0) return err;
    }
  }
  if (rPr != nullptr) {
    long err = RunPr_applyTo(&def->runPr, rPr);
    if (err != 0) return err;
    // An OpenDocument paragraph style can hold the vertical alignment in its paragraph record. It
    // is copied after the run merge and so overrides the alignment in the same style's run record.
    if (isOdt(def) && ParagraphPr_isSet(style, ParagraphPr_VerticalAlign)) {
      rPr->vertAlign = style->verticalAlign;
      RunPr_set(rPr, RunPr_VertAlign);
    }
  }
  return 0;
}

// Merges the bases first, as the paragraph walk does. Outside OpenDocument a base that is not a
// character style ends the walk, so the bases behind it are not reached either.
long applyCharacterStyle(const StyleDefinition *def, RunPr *rPr, Chain *chain) {
  if (!chain->enter(def)) return 0;
  bool odt = isOdt(def);
  // A base of another type has nothing for a run outside OpenDocument and is passed over.
  if (const StyleDefinition *base = baseOf(def))
    if (odt || base->type == StyleDefinition_Character) {
      long err = applyCharacterStyle(base, rPr, chain);
      if (err != 0) return err;
    }
  // In OpenDocument the walk may pass through styles of any type, but only character and paragraph
  // styles add run properties.
  if (def->type == StyleDefinition_Character || (odt && def->type == StyleDefinition_Paragraph))
    return RunPr_applyTo(&def->runPr, rPr);
  return 0;
}

// A table-style record merged over the chain's bases first.
enum class TablePart { TablePr, TableCellPr, ParagraphPr, RunPr };

// The type behind dst must match part, since the casts below are unchecked. A negative condition
// selects the whole-table records; others index the conditions array and must be range-checked by
// the caller.
long applyTablePart(const StyleDefinition *def, int32_t condition, TablePart part, void *dst, Chain *chain) {
  // Tested again for each base, so a base that is not a table style ends the walk and adds
  // nothing, without an error.
  if (def->type != StyleDefinition_Table || def->table == nullptr || !chain->enter(def)) return 0;
  if (const StyleDefinition *base = baseOf(def)) {
    long err = applyTablePart(base, condition, part, dst, chain);
    if (err != 0) return err;
  }
  const Wordml_Hooks *hooks = Wordml_getHooks();
  const StyleDefinition_TableParts *t = def->table;
  const StyleDefinition_TableBlock *block = condition >= 0 ? &t->conditions[condition] : nullptr;
  switch (part) {
    case TablePart::ParagraphPr:
      // The condition plays no part here; the one entry point that asks for paragraph properties
      // passes kWholeTable.
      return ParagraphPr_applyTo(&def->paragraphPr, static_cast<ParagraphPr *>(dst));
    case TablePart::RunPr:
      return RunPr_applyTo(block != nullptr ? &block->runPr : &def->runPr, static_cast<RunPr *>(dst));
    case TablePart::TablePr: {
      const void *src = block != nullptr ? static_cast<const void *>(block->tablePr) : t->tablePr;
      // Table and cell records are merged through a hook. Without the hook, or without a record in
      // this style, the result stays as the bases left it.
      if (src == nullptr || hooks->recordApply == nullptr) return 0;
      return hooks->recordApply(Wordml_Record_TablePr, src, dst);
    }
    case TablePart::TableCellPr: {
      const void *src = block != nullptr ? static_cast<const void *>(block->tableCellPr) : t->tableCellPr;
      if (src == nullptr || hooks->recordApply == nullptr) return 0;
      return hooks->recordApply(Wordml_Record_TableCellPr, src, dst);
    }
  }
  return 0;
}

long tableApplier(const StyleDefinition *def, int32_t condition, TablePart part, void *dst) {
  if (def == nullptr || dst == nullptr) return Wordml_Err_Missing;
  // Guards the index into the conditions array. Negative values pass, as they mean the whole
  // table, which is why the conditional entry points refuse them first.
  if (condition > StyleDefinition_ConditionCount - 1) return Wordml_Err_BadArgument;
  Chain chain;
  return applyTablePart(def, condition, part, dst, &chain);
}

constexpr int32_t kWholeTable = -1;

}  // namespace

long StyleDefinition_applyParagraphStyleProperties(Edr *owner, const StyleDefinition *def, Numbering *numbering,
                                                   ParagraphPr *pPr, RunPr *rPr) {
  if (def == nullptr) return Wordml_Err_Missing;
  Chain chain;
  return applyParagraphStyle(owner, def, numbering, pPr, rPr, &chain);
}

long StyleDefinition_applyCharacterStyleProperties(const StyleDefinition *def, RunPr *rPr) {
  if (def == nullptr || rPr == nullptr) return Wordml_Err_Missing;
  // An OpenDocument style of any type is accepted, because there a run may take its properties
  // from a paragraph style too.
  if (def->type != StyleDefinition_Character && !isOdt(def)) return Wordml_Err_BadArgument;
  Chain chain;
  return applyCharacterStyle(def, rPr, &chain);
}

// Merges this style's own paragraph record alone; basedOn is not followed for numbering styles.
long StyleDefinition_applyNumberingStyleProperties(const StyleDefinition *def, ParagraphPr *pPr) {
  if (def == nullptr || pPr == nullptr) return Wordml_Err_Missing;
  if (def->type != StyleDefinition_Numbering) return Wordml_Err_BadArgument;
  return ParagraphPr_applyTo(&def->paragraphPr, pPr);
}

long StyleDefinition_TableStyle_applyTblPr(const StyleDefinition *def, TablePr *tblPr) {
  return tableApplier(def, kWholeTable, TablePart::TablePr, tblPr);
}
long StyleDefinition_TableStyle_applyTcPr(const StyleDefinition *def, TableCellPr *tcPr) {
  return tableApplier(def, kWholeTable, TablePart::TableCellPr, tcPr);
}
long StyleDefinition_TableStyle_applyPpr(const StyleDefinition *def, ParagraphPr *pPr) {
  return tableApplier(def, kWholeTable, TablePart::ParagraphPr, pPr);
}
long StyleDefinition_TableStyle_applyRpr(const StyleDefinition *def, RunPr *rPr) {
  return tableApplier(def, kWholeTable, TablePart::RunPr, rPr);
}
long StyleDefinition_TableStyle_applyTblPrCond(const StyleDefinition *def, int32_t condition, TablePr *tblPr) {
  // A negative condition would otherwise select the whole table without notice. The pointer tests
  // leave a null argument to tableApplier, so that it is reported as missing and not as a bad
  // condition.
  if (condition < 0 && def != nullptr && tblPr != nullptr) return Wordml_Err_BadArgument;
  return tableApplier(def, condition, TablePart::TablePr, tblPr);
}
long StyleDefinition_TableStyle_applyTcPrCond(const StyleDefinition *def, int32_t condition, TableCellPr *tcPr) {
  if (condition < 0 && def != nullptr && tcPr != nullptr) return Wordml_Err_BadArgument;
  return tableApplier(def, condition, TablePart::TableCellPr, tcPr);
}
long StyleDefinition_TableStyle_applyRprCond(const StyleDefinition *def, int32_t condition, RunPr *rPr) {
  if (condition < 0 && def != nullptr && rPr != nullptr) return Wordml_Err_BadArgument;
  return tableApplier(def, condition, TablePart::RunPr, rPr);
}

// On entry pPr holds the direct properties, on success the effective ones. The layers are gathered
// in r from weakest to strongest: defaults, table style, paragraph style, numbering level, direct
// properties. On failure r is discarded and pPr keeps its properties, though the default style's
// id may already have been written to it.
long Styles_Hierarchy_applyParagraphPr(Edr *owner, Styles *styles, Numbering *numbering, const ParagraphPr *tableBase,
                                       ParagraphPr *pPr) {
  if (styles == nullptr || pPr == nullptr) return Wordml_Err_Missing;
  ParagraphPr r;
  ParagraphPr_initialise(owner, &r);
  long err = ParagraphPr_applyTo(&styles->defaultParagraphPr, &r);
  if (err == 0 && tableBase != nullptr) err = ParagraphPr_applyTo(tableBase, &r);

  bool named = false;
  const StyleDefinition *style = err == 0 ? paragraphStyleOf(styles, pPr, &named) : nullptr;
  // A paragraph without a usable style id receives the default style's id. It goes into pPr
  // because the last merge copies pPr over r.
  if (style != nullptr && !named && style->styleId != nullptr) err = ParagraphPr_setPStyle(pPr, style->styleId);
  if (err == 0 && style != nullptr) err = StyleDefinition_applyParagraphStyleProperties(owner, style, numbering, &r, nullptr);

  // A paragraph that gives only its level keeps the numbering id its style gave: read as id 0, it would lose
  // every inherited indent and tab stop.
  bool ownId = ParagraphPr_isSet(pPr, ParagraphPr_NumId) != 0;
  bool numbered = ParagraphPr_isSet(pPr, ParagraphPr_NumPr) && (ownId || ParagraphPr_isSet(&r, ParagraphPr_NumId));
  if (err == 0 && numbering != nullptr && numbered) {
    // With level 1 set directly and id 5 from the style, this looks up level 1 of instance 5.
    int32_t numId = ownId ? pPr->numId : r.numId, level = pPr->ilvl;
    // Id 0 turns numbering off, so the indents and tab stops inherited so far are dropped. Those
    // set directly on the paragraph come in with the last merge and survive.
    if (numId == 0) {
      ParagraphPr_unset(&r, ParagraphPr_AnyIndent);
      err = ParagraphPr_removeTabs(&r);
    }
    if (level < 0 || level > 8) level = 0;
    Numbering_Instance *instance = Numbering_getInstance(numbering, numId);
    const ParagraphPr *levelPr = Numbering_Instance_getParagraphPr(instance, level);
    if (err == 0 && levelPr != nullptr) {
      // Here the level is merged over the style, so its indents win, unlike in
      // applyParagraphStyle. The exception is OpenDocument label alignment: when both level and
      // style set indents, the style's are put back.
      err = ParagraphPr_applyTo(levelPr, &r);
      if (err == 0 && isOdt(styles) && style != nullptr && Numbering_Instance_getUseLabelAlignment(instance, level) &&
          ParagraphPr_isSet(levelPr, ParagraphPr_AnyIndent) &&
          ParagraphPr_isSet(&style->paragraphPr, ParagraphPr_AnyIndent))
        restoreIndents(&style->paragraphPr, &r);
    }
  }
  if (err == 0) err = ParagraphPr_applyTo(pPr, &r);
  if (err != 0) {
    ParagraphPr_finalise(&r);
    return err;
  }
  // The old contents are released only after they were merged into r. The assignment then hands
  // r's contents to pPr, so r must not be finalised on this path.
  ParagraphPr_finalise(pPr);
  *pPr = r;
  return 0;
}

// Does for runs what Styles_Hierarchy_applyParagraphPr does for paragraphs: defaults, table style,
// paragraph style, character style, then the direct properties. The result replaces rPr on
// success; on failure rPr is left as it was.
long Styles_Hierarchy_applyRunPr(Edr *owner, Styles *styles, const ParagraphPr *pPr, const RunPr *tableBase, RunPr *rPr,
                                 int32_t skipRunStyle) {
  (void)owner;
  if (styles == nullptr || pPr == nullptr || rPr == nullptr) return Wordml_Err_BadArgument;
  RunPr r;
  RunPr_initialise(&r);
  long err = RunPr_applyTo(&styles->defaultRunPr, &r);
  if (err == 0 && tableBase != nullptr) err = RunPr_applyTo(tableBase, &r);
  bool named = false;
  const StyleDefinition *paragraph = paragraphStyleOf(styles, pPr, &named);
  // The null numbering and paragraph arguments limit the walk to the run half of the style chain.
  if (err == 0 && paragraph != nullptr)
    err = StyleDefinition_applyParagraphStyleProperties(owner, paragraph, nullptr, nullptr, &r);
  const StyleDefinition *character = nullptr;
  // A nonzero skipRunStyle ignores the run's own style. The default character style then applies,
  // as it also does for an unknown id or one of an unsuitable type.
  if (skipRunStyle == 0 && RunPr_isSet(rPr, RunPr_RStyle) && rPr->rStyle != nullptr) {
    const StyleDefinition *def = Styles_findStyleDefinition(styles, rPr->rStyle);
    if (def != nullptr && (def->type == StyleDefinition_Character || isOdt(styles))) character = def;
  }
  if (character == nullptr) character = Styles_findDefaultStyleDefinition(styles, StyleDefinition_Character);
  if (err == 0 && character != nullptr) err = StyleDefinition_applyCharacterStyleProperties(character, &r);
  if (err == 0) err = RunPr_applyTo(rPr, &r);
  if (err != 0) {
    RunPr_finalise(&r);
    return err;
  }
  RunPr_finalise(rPr);
  *rPr = r;
  return 0;
}

// Returns the style's paragraph record when its indents should stand in for the level's, else
// null. The pointer leads into the style definition itself and is not a copy for the caller to
// release.
ParagraphPr *Styles_replaceOdtListIndent(Styles *styles, const Numbering_Instance *instance, int32_t level,
                                         ParagraphPr *levelPPr, ParagraphPr *paraPPr, StyleDefinition *def) {
  if (!isOdt(styles)) return nullptr;
  // Without a definition, the style is found through the paragraph's id and the level record is
  // read from the instance, replacing whatever levelPPr was passed. With one, the caller's
  // levelPPr is used.
  if (def == nullptr) {
    if (paraPPr == nullptr || paraPPr->styleId == nullptr) return nullptr;
    def = Styles_findStyleDefinition(styles, paraPPr->styleId);
    if (def == nullptr) return nullptr;
    levelPPr = Numbering_Instance_getParagraphPr(instance, level);
  }
  // This is the condition under which Styles_Hierarchy_applyParagraphPr restores the style's
  // indents; the two need to stay in step.
  if (levelPPr != nullptr && Numbering_Instance_getUseLabelAlignment(instance, level) &&
      ParagraphPr_isSet(levelPPr, ParagraphPr_AnyIndent) && ParagraphPr_isSet(&def->paragraphPr, ParagraphPr_AnyIndent))
    return &def->paragraphPr;
  return nullptr;
}
