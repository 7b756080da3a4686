// Sections of the document body: w:sectPr aims the section target at the section block's record and, at its
// end, styles the section group; a w:sectPr inside a paragraph ends the section and opens the next one.
#include "wordml/body.h"

#include "wordml/hooks.h"
#include "wordml/parse_state.h"
#include "wordml/saveback.h"
#include "wordml/sectpr.h"
#include "wordml/settings.h"
#include "wordml/stsh.h"
#include "wordml/wordml.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/stylerule.h"
#include "ml_util.h"
#include "ooxml/ooxml_context.h"
#include "pal/stack.h"

namespace {

using wordml_ml::globalOf;

Ooxml_TagId wordTag(Drml_Parser *frame, const char *local) { return wordml_ml::wTag(frame, local); }

// An element without a parent matches no name, even if looking up the name itself yields
// Ooxml_TagId_None.
bool parentIs(Drml_Parser *frame, const char *local) {
  Ooxml_TagId parent = Document_parentTagId(frame);
  return parent != Ooxml_TagId_None && parent == wordTag(frame, local);
}

// The section target is held twice, in the global data and in the document context, and both
// copies must change together or handlers reading one would write to a different record than those
// reading the other. Either holder may be null. A null s clears the target.
void setSectionTarget(WordmlGlobalUserData *global, DocumentMlContext *ctx, SectionPr *s) {
  if (global != nullptr) global->targets.sectionPr = s;
  if (ctx != nullptr) ctx->targets.sectionPr = s;
}

// The initialiser is positional, so it depends on the member order of NotePr: after the leading
// group come number format, restart, start and position.
NotePr notePrOf(const Settings_NotePr &n) { return NotePr{{0, 0, 0}, n.numberFormat, n.restart, n.start, n.position}; }

// How many columns the section lays out.
int32_t columnCount(const SectionPr *s) {
  // Without the columns flag the stored counts are ignored and the section has one column. With
  // it, equal columns are counted by colsNum and individual ones by the entries added, so two
  // calls of SectionPr_Cols_addCol give 2 whatever colsNum says.
  if ((s->flags & SectionPr_Columns) == 0) return 1;
  return s->equalWidth ? s->colsNum : s->colCount;
}

// Converts the record into the section group's own rule (a new class every time); an OpenDocument section
// (its frame given) also takes its page background.
long styleSection(WordmlInfo *info, Block *section, Drml_Parser *odfFrame = nullptr) {
  SectionPr *s = section->section.sectionPr;
  if (s == nullptr) return 0;
  Edr_StyleRule *rule = nullptr;
  long err = SectionPr_Edr_transformToStyleRule(s, &rule);
  const Wordml_Hooks &h = *Wordml_getHooks();
  // The background goes into the rule before the rule is added to the style sheet, so that it
  // belongs to the class the section group receives.
  if (err == 0 && rule != nullptr && odfFrame != nullptr && h.odtSectionBackground != nullptr)
    err = h.odtSectionBackground(odfFrame, rule);
  uint32_t atom = 0;
  if (err == 0) err = Wordml_Stsh_addRule(info->stsh, &rule, &atom);
  if (err == 0) err = Edr_Obj_setGroupStyle(info->document, section->object, atom);
  // Reached after success and failure alike, so every path that created a rule passes through this
  // release.
  Edr_StyleRule_destroy(rule);
  return err;
}

}  // namespace

// Chooses the record this element fills, seeds it with revision ids and the document's note
// settings, starts recording the XML and finally makes the record the section target, through
// which later handlers can find it. Document_sectPrEnd undoes the target and turns the collected
// values into a style.
void Document_sectPr(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  bool odf = Document_isOdfElement(frame) != 0;
  bool change = parentIs(frame, "sectPrChange");
  if (!odf && !change && !parentIs(frame, "body") && !parentIs(frame, "pPr")) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Block *section = Document_innermostBlock(ctx, Block_Section);
  // Attributes are required only for a WordprocessingML element, because the revision ids are not
  // read for an OpenDocument one.
  if (section == nullptr || (!odf && attributes == nullptr)) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  // The properties inside w:sectPrChange go into a record of their own, which keeps them from
  // overwriting the section's current ones.
  SectionPr *s = change ? section->section.changeSectionPr : section->section.sectionPr;
  if (s == nullptr) return;
  long err = 0;
  if (!odf) {
    err = SectionPr_setRsidR(s, Document_getAttribute("w:rsidR", attributes));
    if (err == 0) err = SectionPr_setRsidRPr(s, Document_getAttribute("w:rsidRPr", attributes));
    if (err == 0) err = SectionPr_setRsidSect(s, Document_getAttribute("w:rsidSect", attributes));
  }
  // The document-wide note settings come first, so that anything set later for this section
  // overrides them. This step also allocates the note records: the setters for single note fields
  // do nothing while a record is absent.
  if (auto *settings = static_cast<Settings *>(ctx->info->settings)) {
    NotePr end = notePrOf(settings->endnotePr), foot = notePrOf(settings->footnotePr);
    if (err == 0) err = SectionPr_applyEndnoteProperties(s, &end);
    if (err == 0) err = SectionPr_applyFootnoteProperties(s, &foot);
  }
  // The element's XML is recorded for saving back; the w:sectPr of a change goes into the tree of the
  // section it changes.
  const Wordml_Hooks &h = *Wordml_getHooks();
  if (err == 0 && !odf && h.startOpaqueXmlTree != nullptr) {
    XmlTree *tree = nullptr;
    Ooxml_TagId sectPr = wordTag(frame, "sectPr");
    Drml_Parser *parent = Drml_Parser_parent(frame);
    Drml_Parser *grand = parent != nullptr ? Drml_Parser_parent(parent) : nullptr;
    // For body/sectPr both tests fail and the tree stays null. For sectPr/sectPrChange/sectPr the
    // grandparent matches, so the inner element joins the tree already kept for the section
    // object.
    if ((parent != nullptr && Drml_Parser_tagId(parent) == sectPr) ||
        (grand != nullptr && Drml_Parser_tagId(grand) == sectPr))
      tree = Opaque_Edr_getXmlTree(ctx->info->document, section->object);
    err = h.startOpaqueXmlTree(ctx, tree, frame, attributes, 1);
  }
  setSectionTarget(globalOf(frame), ctx, s);
  Drml_Parser_checkError(frame, err);
}

void Document_sectPrEnd(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  WordmlGlobalUserData *global = globalOf(frame);
  bool odf = Document_isOdfElement(frame) != 0;
  bool finalSection = false, inParagraph = false;
  if (parentIs(frame, "body")) {
    // Notes that the body had its own section properties; Document_sectPrDefault does not look at
    // this mark itself.
    ctx->sectPrSeen = 1;
    finalSection = true;
  } else if (odf) {
    ctx->sectPrSeen = 1;
  } else if (parentIs(frame, "pPr")) {
    Block *top = static_cast<Block *>(Stack_peek(ctx->blocks));
    // The break is only marked on the open paragraph here; the section block stays on the stack
    // until Document_sectionBreak pops it.
    if (top != nullptr && top->kind == Block_Paragraph) top->paragraph.flags |= Block_P_SectionBreak;
    inParagraph = true;
  } else if (!parentIs(frame, "sectPrChange")) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Block *section = Document_innermostBlock(ctx, Block_Section);
  if (section == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  WordmlInfo *info = ctx->info;
  long err = 0;
  // A change styles only its own group, if there is one, and returns early. The section's own
  // style and type remain for the end of the enclosing w:sectPr.
  if (parentIs(frame, "sectPrChange")) {
    if (section->section.changeGroup != nullptr) {
      Edr_StyleRule *rule = nullptr;
      err = SectionPr_Edr_transformToStyleRule(section->section.changeSectionPr, &rule);
      uint32_t atom = 0;
      if (err == 0) err = Wordml_Stsh_addRuleUnique(info->stsh, &rule, &atom);
      if (err == 0) err = Edr_Obj_setGroupStyle(info->document, section->section.changeGroup, atom);
      if (err == 0) (void)Wordml_Stsh_incRefCount(info->stsh, atom);
      Edr_StyleRule_destroy(rule);
    }
    Drml_Parser_checkError(frame, err);
    return;
  }
  SectionPr *s = section->section.sectionPr;
  if (s != nullptr) {
    if (columnCount(s) > 1) err = Edr_Obj_setGroupType(info->document, section->object, Wordml_Group_columnSection);
    // The flags must be raised before styleSection, because the conversion to a rule reads them.
    if (finalSection || odf) s->flags |= SectionPr_FinalSectionMask;
    if (err == 0) err = styleSection(info, section, odf ? frame : nullptr);
    if (err == 0) err = Opaque_Edr_Section(info->document, section->object, s, nullptr);
  }
  const Wordml_Hooks &h = *Wordml_getHooks();
  if (err == 0 && !odf && h.endOpaqueXmlTree != nullptr) err = h.endOpaqueXmlTree(ctx, frame);
  // The target is cleared even after an error, so later elements cannot write into a finished
  // section. The hook below gets the record directly and may receive null if the section has none.
  setSectionTarget(global, ctx, nullptr);
  if (err == 0 && h.masterPagesCreate != nullptr) err = h.masterPagesCreate(global, section->object, s);
  // The enclosing w:pPr is still open at this point, so the global paragraph target is set again
  // from the context's copy for the properties that follow.
  if (inParagraph && global != nullptr) global->targets.paragraphPr = ctx->targets.paragraphPr;
  Drml_Parser_checkError(frame, err);
}

// Finishes a section without any element to read. Errors are returned, not reported to the parser,
// and frame may be null; only the context's target is then cleared.
long Document_sectPrDefault(Drml_Parser *frame, DocumentMlContext *ctx) {
  Block *section = Document_innermostBlock(ctx, Block_Section);
  if (section == nullptr) return Wordml_Err_Misplaced;
  // The conversion uses most values only if their flag is set, so the initial values of a record
  // need flags raised here to reach the rule.
  SectionPr_setMinimumProperties(section->section.sectionPr);
  long err = styleSection(ctx->info, section);
  if (err == 0) err = Opaque_Edr_Section(ctx->info->document, section->object, section->section.sectionPr, nullptr);
  WordmlGlobalUserData *global = frame != nullptr ? globalOf(frame) : nullptr;
  setSectionTarget(global, ctx, nullptr);
  const Wordml_Hooks &h = *Wordml_getHooks();
  if (err == 0 && h.masterPagesCreate != nullptr)
    err = h.masterPagesCreate(global, section->object, section->section.sectionPr);
  return err;
}

// The paragraph that ends a section: the section is placed under the root and the next one opened with the
// same header and footer references. The closed section block and a content control set aside are the
// caller's.
long Document_sectionBreak(Drml_Parser *, DocumentMlContext *ctx, Block **closed, Block **contentControl) {
  *closed = nullptr;
  *contentControl = nullptr;
  auto *below = Document_popBlock(ctx);
  if (below != nullptr && below->kind == Block_ContentControl) {
    *contentControl = below;
    // A content control on top of the stack hides the section, so it is set aside and the next
    // block taken. The caller receives it even if no block follows and the call fails.
    below = Document_popBlock(ctx);
  }
  if (below == nullptr) return Wordml_Err_Misplaced;
  *closed = below;
  Edr *doc = ctx->info->document;
  long err = 0;
  if (below->kind == Block_Section && below->object != nullptr && ctx->root != nullptr) {
    Edr_Object *placed = below->object;
    // With a change group the nesting becomes root, change group, section; without one the section
    // goes directly under the root.
    if (below->section.changeGroup != nullptr) {
      err = Edr_insertObject(doc, below->section.changeGroup, Edr_InsertPosition_LastChild, placed, nullptr);
      placed = below->section.changeGroup;
    }
    if (err == 0) err = Edr_insertObject(doc, ctx->root, Edr_InsertPosition_LastChild, placed, nullptr);
  }
  if (err == 0) err = Document_createBlockAndObj(ctx, Block_Section, Wordml_Group_section);
  if (err == 0 && below->kind == Block_Section) {
    auto *next = static_cast<Block *>(Stack_peek(ctx->blocks));
    // The strings are copied, so the caller may release the closed block afterwards. A reference
    // given later for the new section replaces the inherited one in its slot.
    if (next != nullptr && below->section.sectionPr != nullptr && next->section.sectionPr != nullptr)
      err = SectionPr_applyHdrFtrRef(below->section.sectionPr, next->section.sectionPr);
  }
  return err;
}
