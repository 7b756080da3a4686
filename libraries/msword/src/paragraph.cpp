// The paragraphs of a DOC story as paragraph groups of the model: their properties, the labels of
// numbered paragraphs, the private data a DOC save reads back, bookmarks as anchor groups, and the walk
// over the paragraph's text in blocks of one run inside one piece.
#include <bit>
#include <climits>

#include "edr/clone.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "edr/stylerule.h"
#include "model_internal.h"
#include "msword/bte.h"
#include "msword/export.h"
#include "msword/list_records.h"
#include "msword/lists.h"
#include "msword/piece.h"
#include "msword/reader.h"
#include "msword/styles.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "sprm_internal.h"

namespace {

using namespace msword_model;

// The cast keeps the low 16 bits and reads them as signed, so a stored 0xFF38 becomes -200 twips;
// a margin or indent may be negative.
int32_t signedTwips(uint32_t twips) { return MSWord_twipsToLength(static_cast<int16_t>(twips)); }
// Here the same 16 bits stay positive: 0xFF38 is 65336 twips, not -200.
int32_t unsignedTwips(uint32_t twips) { return MSWord_twipsToLength(static_cast<uint16_t>(twips)); }

// The conditional formats of a table style in the order they are merged: whole rows and columns first,
// then the corners, then the bands.
constexpr uint16_t kCnfOrder[MSWord_TableStyleRegions] = {0x10, 0x20, 0x40,  0x80,  0x01,  0x02,
                                                           0x04, 0x08, 0x100, 0x200, 0x400, 0x800};
// This value stands outside kCnfOrder because baseCharacters compares the whole cnf with it
// instead of testing it as one bit among others.
constexpr uint16_t kCnfWholeTable = 0x1000;

// A region can switch a flag on but not off, since flags are ORed: bold from an earlier region
// survives a later one without it. Size, position and fonts are overwritten each time, so the
// region merged last decides them. Colour, highlight, shading and border change only where the
// source sets its own.
void mergeCHP(const CHP &source, CHP *target) {
  target->fRMarkDel |= source.fRMarkDel;
  target->fRMark |= source.fRMark;
  target->fBold |= source.fBold;
  target->fItalic |= source.fItalic;
  target->fSmallCaps |= source.fSmallCaps;
  target->fCaps |= source.fCaps;
  target->fVanish |= source.fVanish;
  target->fStrike |= source.fStrike;
  target->fLowerCase |= source.fLowerCase;
  target->iss |= source.iss;
  target->kul |= source.kul;
  target->hps = source.hps;
  target->hpsPos = source.hpsPos;
  target->ftc = source.ftc;
  target->ftcFE = source.ftcFE;
  target->ftcOther = source.ftcOther;
  // An ico of 0 means the source brings no colour. The index and its three cv components move
  // together so that they cannot disagree.
  if (source.ico != 0) {
    target->ico = source.ico;
    for (int i = 0; i < 3; i++) target->cv[i] = source.cv[i];
  }
  if (source.fHighlight != 0) {
    target->fHighlight = source.fHighlight;
    target->icoHighlight = source.icoHighlight;
  }
  if (source.shadingFlags != 0) {
    target->shadingFlags = source.shadingFlags;
    target->shd80 = source.shd80;
    target->shd = source.shd;
  }
  if (source.brc.brcType != 0) target->brc = source.brc;
}

// The paragraph style's characters, with the table style's regions that the paragraph's cnf names.
void baseCharacters(MSWord_Edr_Paragraph *p, wordDocInfo *reader) {
  // The defaults stay in force when the paragraph's style number finds no style entry.
  initCHP(&p->baseChp);
  if (const StyleEntry *style = msword_internal::paragraphStyle(reader, p->pap.istd)) p->baseChp = style->chp;
  // The test against cstd must come before the styles array is indexed; an istdTable of 0 counts
  // as no table style.
  if (p->pap.fInTable == 0 || p->pap.istdTable == 0 || p->pap.istdTable >= reader->cstd) return;
  const StyleEntry &table = reader->styles[p->pap.istdTable];
  if (table.defined == 0) return;
  // The whole-table format replaces the paragraph style's characters outright, whereas the regions
  // below are merged into them.
  if (p->pap.cnf == kCnfWholeTable) {
    p->baseChp = table.chp;
    return;
  }
  if (table.regions == nullptr) return;
  // The bit's position is the region's index: 0x10 selects regions[4]. With a cnf of 0x11, region
  // 4 is merged before region 0, so the font size of region 0 is the one that stands.
  for (uint16_t bit : kCnfOrder)
    if ((p->pap.cnf & bit) != 0) mergeCHP(table.regions[std::countr_zero(bit)], &p->baseChp);
}

// An inline rule on the paragraph: a list item whose marker is the label in its own characters.
long addListRule(const char16_t *label, uint32_t count, const CHP &labelChp, const CHP &markChp,
                 MSWord_Edr_Paragraph *p) {
  // Two rules are built: the marker rule holds the label's characters and text, and the outer rule
  // holds the list-item display with the marker rule as its list style type. An error skips the
  // later steps, while the clean-up still runs.
  MSWord_Edr_Document *state = p->section->state;
  MSWord_Edr_StyleRule marker;
  MSWord_Edr_StyleRule_initialise(&marker);
  long err = MSWord_Edr_TextGroup_createStyleRule(&labelChp, &markChp, &marker, state, 0);
  if (err == 0) err = MSWord_Edr_StyleRule_addString(&marker, Edr_Style_PropertyType_Content, label, count, state);
  Edr_StyleRule *markerRule = nullptr;
  if (err == 0) err = MSWord_Edr_StyleRule_createEdrRule(&marker, &markerRule, state);
  MSWord_Edr_StyleRule_finalise(&marker);
  Edr_StyleRule *rule = nullptr;
  if (err == 0) err = Edr_StyleRule_create(&rule);
  if (err == 0) {
    Edr_Style_Property display;
    Edr_Style_initialiseProperty(&display);
    Edr_Style_setPropertyType(&display, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_ListItem);
    err = Edr_StyleRule_addProperty(rule, &display);
  }
  if (err == 0) {
    Edr_Style_Property type;
    Edr_Style_initialiseProperty(&type);
    // The property takes over the marker rule, so the local pointer is cleared; otherwise the
    // destroy at the end would release it a second time.
    Edr_Style_setPropertyRule(&type, Edr_Style_PropertyType_ListStyleType, markerRule);
    markerRule = nullptr;
    err = Edr_StyleRule_addProperty(rule, &type);
    Edr_Style_destroyProperty(&type);
  }
  // The group takes the rule.
  if (err == 0) err = Edr_Obj_setGroupInlineStyleRule(state->document, p->paragraphGroup, rule);
  else Edr_StyleRule_destroy(rule);
  Edr_StyleRule_destroy(markerRule);
  return err;
}

// While no anchor is open, group and paragraphGroup are the same object and share one handle, so
// it must be released once. With an anchor open each field holds a handle of its own. Everything
// is reached through the section's state, so the section must outlive the paragraph.
void freeParagraph(MSWord_Edr_Paragraph **slot) {
  MSWord_Edr_Paragraph *p = *slot;
  Edr *doc = p->section->state->document;
  MSWord_Edr_Paragraph_releaseDrawnObject(p);
  if (p->group != nullptr && p->group != p->paragraphGroup) Edr_Obj_releaseHandle(doc, p->group);
  if (p->paragraphGroup != nullptr) Edr_Obj_releaseHandle(doc, p->paragraphGroup);
  Pal_Mem_free(p);
  *slot = nullptr;
}

// The current group steps into a new anchor group named by the bookmark.
long openAnchor(MSWord_Edr_Paragraph *p, uint32_t index, wordDocInfo *reader) {
  Edr *doc = p->section->state->document;
  // A row-end paragraph has no group to anchor in; the bookmark is passed over.
  if (p->paragraphGroup == nullptr) {
    // The reader is still told that the bookmark opened, with no group, so that the search for the
    // next starting bookmark in MSWord_Edr_Paragraph_addText can move on.
    bookmarkOpened(reader, nullptr, index);
    return 0;
  }
  Edr_Object *anchor = nullptr;
  // The anchor goes in as the last child of the current group, so a bookmark that opens while
  // another is open is nested inside it.
  long err = Edr_Primitive_group(doc, p->group, Edr_InsertPosition_LastChild, kAnchorGroup, &anchor);
  if (err != 0) return err;
  if (const char16_t *name = bookmarkGetAnchor(reader, index)) {
    size_t n = 0;
    while (name[n] != 0) n++;
    err = Edr_Obj_setGroupNameString(doc, anchor, name, n);
  }
  if (err != 0) {
    Edr_Obj_releaseHandle(doc, anchor);
    return err;
  }
  // The anchor becomes current only once it has its name; on an earlier failure p->group is
  // unchanged and still valid for freeParagraph.
  bookmarkOpened(reader, anchor, index);
  // The paragraph keeps a handle on the innermost anchor only. The outer ones are found again
  // through Edr_Obj_getParent when a bookmark closes.
  if (p->group != p->paragraphGroup) Edr_Obj_releaseHandle(doc, p->group);
  p->group = anchor;
  return 0;
}

// An anchor group ends with its paragraph's text: a bookmark that ends at or past the paragraph's mark
// (limit) keeps its length on the anchor, for a save to give the bookmark its extent back.
long keepBookmarkLength(Edr *doc, Edr_Object *anchor, uint32_t index, uint32_t limit, wordDocInfo *reader) {
  // With a bookmark over 100 to 180 and a limit of 150, the anchor stores a length of 80. A
  // bookmark that ends at 120 stores nothing, because its anchor already closes at the right
  // place. A length beyond INT32_MAX does not fit the signed field and is left out.
  uint32_t start = 0, end = 0;
  if (!bookmarkGetExtent(reader, index, &start, &end) || end < limit || end <= start || end - start > INT32_MAX)
    return 0;
  auto *data = static_cast<Export_AnchorPrivData *>(Pal_Mem_malloc(sizeof(Export_AnchorPrivData)));
  if (data == nullptr) return 1;
  data->length = static_cast<int32_t>(end - start);
  long err = Edr_Obj_setPrivData(doc, anchor, data, Export_copyAnchorPrivData, Export_dumpAnchorPrivData,
                                 Export_releaseAnchorPrivData);
  // Once set, the data belongs to the anchor; it is released here only when the model refused it.
  if (err != 0) Export_releaseAnchorPrivData(data);
  return err;
}

// Every bookmark that ends in [from, to) takes the current group back to the anchor's parent.
long closeEndedBookmarks(MSWord_Edr_Paragraph *p, uint32_t from, uint32_t to, wordDocInfo *reader,
                         uint32_t limit = MSWord_NoBookmark) {
  // Each pass asks the reader for one ended bookmark, moves p->group up one level and reports the
  // bookmark closed, until none is left in the range.
  Edr *doc = p->section->state->document;
  for (;;) {
    uint32_t index = bookmarkEndsInRange(reader, p->group, from, to);
    if (index == MSWord_NoBookmark) return 0;
    // With no anchor open, or in a row-end paragraph, there is no group to leave, but the reader
    // must still hear of the close below or the loop would find the same bookmark again.
    if (p->rowEnd == 0 && p->group != p->paragraphGroup) {
      if (long err = keepBookmarkLength(doc, p->group, index, limit, reader); err != 0) return err;
      Edr_Object *parent = nullptr;
      long err = Edr_Obj_getParent(doc, p->group, &parent);
      if (err != 0) return err;
      Edr_Obj_releaseHandle(doc, p->group);
      // Edr_Obj_getParent hands out a new handle. Back at the paragraph group it would be a second
      // one on the same object, so it is released and the stored one reused, which restores the
      // shared handle that freeParagraph expects.
      if (parent == p->paragraphGroup) {
        Edr_Obj_releaseHandle(doc, parent);
        parent = p->paragraphGroup;
      }
      p->group = parent;
    }
    bookmarkClosed(reader);
  }
}

// The text of [from, to) with the bookmarks that end inside it closed where they end.
long addTextClosingBookmarks(uint32_t from, uint32_t to, uint32_t *limit, MSWord_Edr_Paragraph *p, bool bookmarks,
                             wordDocInfo *reader, long *held) {
  // For text from 10 to 30 with a bookmark ending at 20, the text 10 to 20 goes into the anchor,
  // the anchor closes, and 20 to 30 is added to its parent group.
  uint32_t at = 0;
  while (bookmarks && bookmarkEndsWithin(reader, from, to, &at)) {
    // An error that MSWord_suppressError puts aside in held does not stop the walk;
    // MSWord_Edr_Paragraph_addText returns it after the rest of the text is in.
    long err = MSWord_suppressError(MSWord_Edr_TextGroup_add(from, at, limit, p), held);
    if (err == 0) err = closeEndedBookmarks(p, from, at, reader);
    if (err != 0) return err;
    from = at;
  }
  return MSWord_suppressError(MSWord_Edr_TextGroup_add(from, to, limit, p), held);
}

// The end of the block that starts at cp: the end of its run, of its piece and of the paragraph, whichever
// comes first.
long getNextPieceBlock(uint32_t cp, uint32_t limit, uint32_t *end, wordDocInfo *reader, long *held) {
  // For cp 100 with a run ending at 140, a piece ending at 120 and a limit of 200, the block ends
  // at 120. The next call starts at 120 and gets the rest of the run from the following piece.
  uint32_t runEnd = limit;
  long err = getCharacterRunLimitCp(cp, &runEnd, limit, reader);
  // Text that no run covers is still shown, in the paragraph's own characters.
  if (err == MSWord_Err_NotFound) {
    *held = err;
    // The limit is put back so that the block does not depend on what the failed lookup left in
    // runEnd.
    runEnd = limit;
    err = 0;
  }
  if (err != 0) return err;
  uint32_t start = 0, pieceEnd = 0;
  int unicode = 0;
  err = getPieceBoundsCp(cp, &start, &pieceEnd, &unicode, reader);
  if (err != 0) return err;
  uint32_t e = runEnd < pieceEnd ? runEnd : pieceEnd;
  *end = e < limit ? e : limit;
  return 0;
}

}  // namespace

// The slots are cleared as they are released, so a second call does nothing.
// MSWord_Edr_Paragraph_release depends on this, since it calls here and freeParagraph does so
// again.
long MSWord_Edr_Paragraph_releaseDrawnObject(MSWord_Edr_Paragraph *paragraph) {
  Edr *doc = paragraph->section->state->document;
  for (Edr_Object *&object : paragraph->drawnObjects) {
    if (object != nullptr) Edr_Obj_releaseHandle(doc, object);
    object = nullptr;
  }
  return 0;
}

// The builder belongs to the caller, who initialises it before and finalises it after, also on
// failure. One err runs through all the steps, and the lambdas share it by reference, so the first
// failure turns the rest into no-ops.
long MSWord_Edr_Paragraph_createStyleRule(const PAP *pap, const CHP *markChp, MSWord_Edr_StyleRule *b,
                                          MSWord_Edr_Document *s) {
  CHP mark = *markChp, fresh;
  initCHP(&fresh);
  // Both character sets get the paragraph's direction, so they do not differ in it; the direction
  // itself is written below from the PAP.
  mark.fBiDi = fresh.fBiDi = pap->fBiDi;
  long err = MSWord_Edr_TextGroup_createStyleRule(&mark, &fresh, b, s, 0);
  // A property is written only for a flag that is off; a flag that is on adds nothing to the rule.
  auto off = [&](uint8_t flag, int32_t id) {
    if (err == 0 && flag == 0) err = MSWord_Edr_StyleRule_addKeyword(b, id, Edr_Style_PropertyValue_False, s);
  };
  off(pap->fWidowControl, Edr_Style_PropertyType_WidowControl);
  off(pap->fKinsoku, Edr_Style_PropertyType_WordWrap);
  off(pap->fTopLinePunct, Edr_Style_PropertyType_SpaceEALatin);
  off(pap->fAutoSpaceDE, Edr_Style_PropertyType_SpaceEANumber);
  if (err == 0)
    err = MSWord_Edr_StyleRule_addKeyword(b, Edr_Style_PropertyType_Direction,
                                          pap->fBiDi != 0 ? Edr_Style_PropertyValue_Rtl : Edr_Style_PropertyValue_Ltr, s);
  if (err == 0 && pap->dxaWidth != 0)
    err = MSWord_Edr_StyleRule_addLength(b, Edr_Style_PropertyType_Width, MSWord_twipsToLength(pap->dxaWidth), s);
  if (err == 0) {
    Edr_Style_LineHeight *height = nullptr;
    // Three kinds of line spacing share dyaLine: a multiple of a line when fMultLinespace is set,
    // an exact height when the value is negative, and otherwise a minimum height.
    if (pap->fMultLinespace != 0) {
      int32_t line = pap->dyaLine < 0 ? -pap->dyaLine : pap->dyaLine;
      // The value counts 240ths of a line and becomes a percentage with 16 fraction bits: 360
      // gives 150 * 65536 = 9830400. The product is formed in 64 bits because 360 * 100 * 65536
      // already overflows 32.
      err = Edr_Style_LineHeight_create(&height, Edr_Style_LineHeight_Relative,
                                        static_cast<int32_t>(static_cast<int64_t>(line) * 100 * 65536 / 240), 105);
    } else if (pap->dyaLine < 0) {
      // The sign only marks the height as exact, so it is dropped: -240 becomes exactly 240 twips,
      // or 12 points.
      err = Edr_Style_LineHeight_create(&height, Edr_Style_LineHeight_Absolute, MSWord_twipsToLength(-pap->dyaLine), 100);
    } else {
      err = Edr_Style_LineHeight_create(&height, Edr_Style_LineHeight_AtLeast, MSWord_twipsToLength(pap->dyaLine), 105);
    }
    if (err == 0) {
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      Edr_Style_setPropertyLineHeight(&p, Edr_Style_PropertyType_WenaxLineHeight, height);
      err = MSWord_Edr_StyleRule_addStyle(b, &p, s);
    }
  }
  const bool noCollapse = s->reader->dop.fDontUseHTMLAutoSpacing != 0;
  // Only the low 16 bits count. A zero adds neither the margin nor the no-collapse keyword.
  auto spacing = [&](uint32_t value, int32_t id) {
    if (err != 0 || static_cast<uint16_t>(value) == 0) return;
    err = MSWord_Edr_StyleRule_addLength(b, id, unsignedTwips(value), s);
    if (err == 0 && noCollapse)
      err = MSWord_Edr_StyleRule_addKeyword(b, Edr_Style_PropertyType_WenaxNoCollapse, Edr_Style_PropertyValue_On, s);
  };
  spacing(pap->dyaBefore, Edr_Style_PropertyType_MarginTop);
  spacing(pap->dyaAfter, Edr_Style_PropertyType_MarginBottom);
  // Indents are signed: a dxaLeft1 of 0xFE98 is -360 twips, a first line that hangs 18 points to
  // the left.
  auto indent = [&](uint32_t value, int32_t id) {
    if (err == 0 && static_cast<int16_t>(value) != 0) err = MSWord_Edr_StyleRule_addLength(b, id, signedTwips(value), s);
  };
  indent(pap->dxaRight, Edr_Style_PropertyType_MarginRight);
  indent(pap->dxaLeft, Edr_Style_PropertyType_MarginLeft);
  indent(pap->dxaLeft1, Edr_Style_PropertyType_TextIndent);
  if (err == 0) {
    // The table is indexed by jc, so its order is fixed: 0 left, 1 centre, 2 right, 3 justify. A
    // jc of 4 or more writes the value 0 instead of reading past the end.
    static constexpr uint16_t kAlign[4] = {Edr_Style_PropertyValue_Left, Edr_Style_PropertyValue_Center,
                                           Edr_Style_PropertyValue_Right, Edr_Style_PropertyValue_Justify};
    err = MSWord_Edr_StyleRule_addKeyword(b, Edr_Style_PropertyType_TextAlign, pap->jc < 4 ? kAlign[pap->jc] : 0, s);
  }
  if (err == 0 && pap->brcp != 0) err = MSWord_Edr_StyleRule_addBrcpBrcl(pap->brcp, pap->brcl, b, s);
  // The position in this array is passed on as the side number, so the order top, left, bottom,
  // right must stay.
  const BRC *borders[4] = {&pap->brcTop, &pap->brcLeft, &pap->brcBottom, &pap->brcRight};
  for (int side = 0; side < 4 && err == 0; side++)
    if (borders[side]->brcType != 0) err = MSWord_Edr_StyleRule_addBorderStyle(borders[side], side, b, s);
  // The offset is written even when it is 0. It does not come from the file's paragraph
  // properties: MSWord_Edr_Paragraph_create sets it before calling here.
  if (err == 0)
    err = MSWord_Edr_StyleRule_addLength(b, Edr_Style_PropertyType_WenaxTabstopOffset,
                                         unsignedTwips(static_cast<uint32_t>(pap->tabOffset)), s);
  if (err == 0 && pap->itbdMac != 0) {
    // The count read from the document is capped at the MSWord_MaxTabs entries that the loop may
    // take from the tab arrays.
    int32_t count = pap->itbdMac < MSWord_MaxTabs ? pap->itbdMac : MSWord_MaxTabs;
    Edr_Style_Tabstops *tabs = nullptr;
    err = Edr_Style_Tabstops_create(&tabs, count);
    for (int32_t i = 0; err == 0 && i < count; i++) {
      // Alignment fills the low three bits and the leader the next three, and alignment 6 is
      // stored as 5. So jc 2 with tlc 1 gives 2 | 8 = 10, and jc 6 with tlc 1 gives 5 | 8 = 13.
      uint8_t jc = pap->rgtbd[i].jc == 6 ? 5 : pap->rgtbd[i].jc;
      Edr_Style_Tabstop stop{MSWord_twipsToLength(pap->rgdxaTab[i]),
                             static_cast<uint8_t>((jc & 7) | ((pap->rgtbd[i].tlc & 7) << 3))};
      Edr_Style_Tabstops_fill(tabs, i, &stop);
    }
    if (err == 0) {
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      Edr_Style_setPropertyTabstops(&p, tabs);
      err = MSWord_Edr_StyleRule_addStyle(b, &p, s);
    }
  }
  int32_t subDocument = s->reader->subDocument;
  if (err == 0 && (subDocument == MSWord_SubDoc_Headers || subDocument == MSWord_SubDoc_HeaderTextBoxes))
    err = MSWord_Edr_StyleRule_addKeyword(b, Edr_Style_PropertyType_WenaxDocumentGrid,
                                          Edr_Style_PropertyValue_DocGridTypeDefault, s);
  return err;
}

// On success the caller owns the paragraph and gives it back through MSWord_Edr_Paragraph_release;
// on failure out stays null. A row-end paragraph is a success too, but comes without groups.
long MSWord_Edr_Paragraph_create(uint32_t cp, MSWord_Edr_Section *section, MSWord_Edr_Paragraph **out, int inTextBox) {
  *out = nullptr;
  MSWord_Edr_Document *state = section->state;
  wordDocInfo *reader = state->reader;
  Edr *doc = state->document;
  // The zeroed memory matters: null groups and drawn objects let freeParagraph take down a
  // paragraph that was only partly built.
  auto *p = static_cast<MSWord_Edr_Paragraph *>(Pal_Mem_calloc(1, sizeof(MSWord_Edr_Paragraph)));
  if (p == nullptr) return 1;
  p->section = section;
  initPAP(&p->pap);
  // The section's direction is set before the lookup, so it serves as the default that the
  // paragraph's own properties can replace.
  p->pap.fBiDi = section->sep.fBiDi;
  long err = getParagraphProperties(cp, &p->pap, MSWord_Edr_Table_paragraphTap(section), reader);
  // A paragraph whose properties cannot be found is still built, in the default style.
  if (err == MSWord_Err_NotFound || err == MSWord_Err_NoParagraphEnd) {
    // The PAP is reset in full because the lookup may have changed part of it before it failed,
    // and the reset also wipes the section's direction.
    initPAP(&p->pap);
    p->pap.fBiDi = section->sep.fBiDi;
    err = 0;
  }
  // The row end returns before any group or style is made. From then on rowEnd and the null
  // paragraphGroup tell the bookmark and release code that there is nothing to anchor in or to
  // end.
  if (err == 0 && p->pap.fTtp != 0) {
    p->rowEnd = 1;
    *out = p;
    return 0;
  }
  Edr_Object *parent = nullptr;
  if (err == 0) err = MSWord_Edr_Table_getParent(p, &parent);
  // A Word 6 paragraph without numbering restarts the heading numbers.
  if (err == 0 && !MSWord_isWord97(reader) && p->pap.ilvl == 0 && reader->listCount != 0)
    for (int32_t level = 0; level < MSWord_ListLevels && err == 0; level++) err = resetListLevelNumbering(0, level, reader);
  if (err == 0) {
    baseCharacters(p, reader);
    err = Edr_Primitive_group(doc, parent, Edr_InsertPosition_LastChild, kParagraph, &p->paragraphGroup);
    // Text goes into group, which moves as anchors open and close, while paragraphGroup stays put.
    // Both start as the same object on one handle.
    p->group = p->paragraphGroup;
  }
  if (parent != nullptr) Edr_Obj_releaseHandle(doc, parent);
  // The offset must be known before the style rule is built, which writes it out. In a text box it
  // is 0, elsewhere the section's left margin.
  p->pap.tabOffset = inTextBox != 0 ? 0 : static_cast<int32_t>(static_cast<uint16_t>(section->sep.dxaLeft));
  if (err == 0) {
    // The mark starts from the style's characters and its own properties are laid over them; a
    // mark without any keeps the base.
    p->markChp = p->baseChp;
    err = getCharacterProperties(cp, &p->markChp, reader, 1);
    if (err == MSWord_Err_NotFound || err == MSWord_Err_NoParagraphEnd) err = 0;
    // The mark's characters become the rule of the whole paragraph group, so highlight, shading,
    // deletion, kerning, raised or lowered text and underline are cleared here, or they would
    // apply to more than the mark.
    p->markChp.fHighlight = 0;
    p->markChp.shadingFlags = 0;
    p->markChp.fRMarkDel = 0;
    p->markChp.hpsKern = 0;
    p->markChp.iss = 0;
    p->markChp.kul = 0;
  }
  CHP labelChp;
  initCHP(&labelChp);
  char16_t *label = nullptr;
  uint32_t labelCount = 0;
  // The PAP is passed by address, so this runs before the style rule is built from it. The label
  // comes back null when there is none; otherwise it is ended by a zero and freed below.
  if (err == 0) err = getListProperties(&p->pap, &p->markChp, &labelChp, &label, reader);
  // A number that cannot be made leaves the paragraph without one.
  if (err == MSWord_Err_ListLevel || err == MSWord_Err_NoListDefinition || err == MSWord_Err_ListIndex) err = 0;
  while (label != nullptr && label[labelCount] != 0) labelCount++;
  if (err == 0) {
    MSWord_Edr_StyleRule builder;
    MSWord_Edr_StyleRule_initialise(&builder);
    err = MSWord_Edr_Paragraph_createStyleRule(&p->pap, &p->markChp, &builder, state);
    if (err == 0 && label != nullptr) err = addListRule(label, labelCount, labelChp, p->markChp, p);
    // A page break before the paragraph counts in the main text only, and never inside a table.
    if (err == 0 && p->pap.fPageBreakBefore != 0 && p->pap.fInTable == 0 && inTextBox == 0 &&
        reader->subDocument == MSWord_SubDoc_Main)
      err = MSWord_Edr_StyleRule_addKeyword(&builder, Edr_Style_PropertyType_WenaxBreak,
                                            Edr_Style_PropertyValue_BreakPage, state);
    if (err == 0 && (p->pap.shadingFlag & 1) != 0)
      err = MSWord_Edr_StyleRule_addColour(&builder, Edr_Style_PropertyType_BackgroundShadingColor,
                                           MSWord_Edr_Support_getTextShadingColor(&p->pap.shd, nullptr, 1), state);
    // An atom of 0 means there is no style to refer to, and the group is then left without one.
    uint32_t atom = 0;
    if (err == 0) err = MSWord_Edr_StyleRule_getReference(&builder, &atom, state);
    if (err == 0 && atom != 0) err = Edr_Obj_setGroupStyle(doc, p->paragraphGroup, atom);
    MSWord_Edr_StyleRule_finalise(&builder);
  }
  // The label is freed on failure as well as on success, so no earlier step may return directly
  // while it is held.
  Pal_Mem_free(label);
  if (err == 0) err = MSWord_Edr_Paragraph_addListStyle(state, p);
  if (err != 0) {
    freeParagraph(&p);
    return err;
  }
  *out = p;
  return 0;
}

// The limit goes by address to MSWord_Edr_TextGroup_add and is read afresh on each round, so a
// change made there takes effect at once.
long MSWord_Edr_Paragraph_addText(uint32_t cp, uint32_t *limit, MSWord_Edr_Paragraph *p, wordDocInfo *reader) {
  MSWord_Edr_Document *state = p->section->state;
  long held = 0;
  // Headers and footers live on master pages, where bookmarks have nothing to anchor.
  uint32_t firstStart = 0;
  // With no bookmark starting in the range the flag is still true, so that bookmarks opened
  // earlier can close here. The ancestor test runs only when one starts and the paragraph has a
  // group.
  bool bookmarks = bookmarkStartsInRange(reader, cp, *limit, &firstStart) == MSWord_NoBookmark ||
                   p->paragraphGroup == nullptr ||
                   Edr_Obj_isAncestor(state->document, p->paragraphGroup, state->root) != 0;
  int repeats = 0;
  while (cp < *limit) {
    uint32_t end = 0;
    long err = getNextPieceBlock(cp, *limit, &end, reader, &held);
    if (err != 0) return err;
    if (end <= cp) {
      // A run boundary that makes no progress ends the walk when it is met a third time.
      if (++repeats >= 3) break;
      continue;
    }
    // The block is cut at each bookmark start. For a block 0 to 50 with a bookmark over 20 to 30,
    // this loop adds 0 to 20 and opens the anchor; the call after it adds 20 to 30, closes the
    // anchor and adds 30 to 50.
    uint32_t blockStart = cp;
    while (bookmarks) {
      uint32_t at = 0;
      uint32_t index = bookmarkStartsInRange(reader, blockStart, end, &at);
      if (index == MSWord_NoBookmark) break;
      if (at > blockStart) {
        err = addTextClosingBookmarks(blockStart, at, limit, p, bookmarks, reader, &held);
        if (err != 0) return err;
        blockStart = at;
      }
      // Ended bookmarks close before the new one opens; otherwise its anchor would be nested in
      // one that is already over.
      if ((err = closeEndedBookmarks(p, cp, at, reader)) != 0) return err;
      if ((err = openAnchor(p, index, reader)) != 0) return err;
      // A zero-length bookmark closes where it opens.
      if ((err = closeEndedBookmarks(p, at, at, reader)) != 0) return err;
    }
    if (blockStart < end) {
      err = addTextClosingBookmarks(blockStart, end, limit, p, bookmarks, reader, &held);
      if (err != 0) return err;
    }
    // The limit is passed here, unlike in the calls inside the block, so that a bookmark reaching
    // the paragraph's mark leaves its length on the anchor before the group steps out.
    if (bookmarks && (err = closeEndedBookmarks(p, cp, end, reader, *limit)) != 0) return err;
    // A shutdown is noticed between blocks. The paragraph may then still have anchors open; the
    // caller releases it as usual.
    if (Pal_Thread_testShutdown() != 0) return MSWord_Err_Stopped;
    // The limit may have dropped below end while the text was added, so cp is held to it.
    cp = end < *limit ? end : *limit;
  }
  // A bookmark that starts at the limit starts the next paragraph and opens there, around its text.
  if (bookmarks) {
    if (long err = closeEndedBookmarks(p, *limit, *limit, reader, *limit); err != 0) return err;
    // The anchors still open end with the paragraph; their bookmarks go on past its mark.
    Edr *doc = state->document;
    // This walks from the innermost open anchor out to the paragraph group without moving
    // p->group. Handles obtained on the way are released here, but the one in p->group belongs to
    // the paragraph and is left for freeParagraph.
    for (Edr_Object *at = p->group; p->rowEnd == 0 && at != nullptr && at != p->paragraphGroup;) {
      uint32_t index = bookmarkIndexOf(reader, at);
      if (index != MSWord_NoBookmark) {
        if (long err = keepBookmarkLength(doc, at, index, *limit, reader); err != 0) {
          if (at != p->group) Edr_Obj_releaseHandle(doc, at);
          return err;
        }
      }
      Edr_Object *parent = nullptr;
      long err = Edr_Obj_getParent(doc, at, &parent);
      if (at != p->group) Edr_Obj_releaseHandle(doc, at);
      if (err != 0) return err;
      at = parent;
      if (at == p->paragraphGroup) {
        Edr_Obj_releaseHandle(doc, at);
        break;
      }
    }
  }
  // An error put aside during the walk is reported only now, so a result other than 0 can still
  // mean that the text was added.
  return held;
}

// The table check and the paragraph end need the live paragraph and its groups, so both run before
// it is freed. It is freed whatever they return, the caller's pointer becomes null, and a table
// error takes precedence over one from the paragraph end.
long MSWord_Edr_Paragraph_release(MSWord_Edr_Paragraph **slot) {
  if (slot == nullptr || *slot == nullptr) return 0;
  MSWord_Edr_Paragraph *p = *slot;
  MSWord_Edr_Paragraph_releaseDrawnObject(p);
  long table = MSWord_Edr_Table_checkState(p);
  long end = 0;
  if (p->paragraphGroup != nullptr) end = MSWord_Edr_TextGroup_paragraphEnd(p);
  freeParagraph(slot);
  return table != 0 ? table : end;
}

namespace {

// The list numbers here and below are 1-based positions in the reader's overrides, which
// MSWord_Edr_listRecord looks up as overrides[ilfo - 1]. For a Word 6 document the overrides must
// therefore stand in the order heading, outline, numbered, bullet.
constexpr uint8_t kWord6HeadingList = 1;
constexpr uint8_t kWord6OutlineList = 2;
constexpr uint8_t kWord6NumberedLevel = 10;
constexpr uint8_t kWord6BulletLevel = 11;
constexpr uint16_t kWord6NumberedList = 3;
constexpr uint16_t kWord6BulletList = 4;

// The paragraph's override (1-based) and level (0-based) for saving back; ilfo 0 when it is in no list.
long savedListAndLevel(wordDocInfo *reader, const PAP &pap, uint16_t *ilfo, uint8_t *ilvl) {
  *ilfo = 0;
  *ilvl = 0;
  if (reader->fib.wIdent == MSWord_Word97Ident) {
    if (pap.ilfo == 0 || pap.ilvl == MSWord_NoListLevel) return 0;
    *ilfo = pap.ilfo;
    *ilvl = pap.ilvl;
    return 0;
  }
  if (reader->fib.wIdent != MSWord_Word6Ident) return MSWord_Err_BadMagic;
  // Word 6 autonumbering: levels 1 to 9 outline a heading or other paragraph, 10 numbers, 11 bullets.
  const uint8_t n = pap.ilvl;
  if (n == 0 || n > kWord6BulletLevel) return 0;
  // Levels 10 and 11 choose a list, not a depth, so ilvl stays 0: a level of 11 gives override 4
  // at level 0.
  if (n >= kWord6NumberedLevel) {
    *ilfo = n == kWord6NumberedLevel ? kWord6NumberedList : kWord6BulletList;
    return 0;
  }
  // A style whose sti is 1 to 9 is a heading. Level 3 in such a style gives override 1 and ilvl 2;
  // in another style it gives override 2 and ilvl 2.
  const StyleEntry *style = msword_internal::paragraphStyle(reader, pap.istd);
  *ilfo = style != nullptr && style->sti >= 1 && style->sti <= 9 ? kWord6HeadingList : kWord6OutlineList;
  *ilvl = static_cast<uint8_t>(n - 1);
  return 0;
}

// The saved level: the list's level in force with the override's start value.
long savedLevel(const ListLevel *level, const LevelOverride *override, Export_Lvl **made) {
  // The level is handed out as soon as it exists, so if setting its text fails the caller still
  // has to destroy it.
  long err = Export_Lvl_create(made);
  if (err != 0) return err;
  Export_Lvl *lvl = *made;
  Export_Lvl_setIStartAt(lvl, level->iStartAt);
  // The override's start value counts only when its flag is set: a level starting at 1 with a
  // flagged override of 5 is saved as 5.
  if (override != nullptr && (override->flags & msword_lfolvl::kStartAt) != 0) Export_Lvl_setIStartAt(lvl, override->iStartAt);
  Export_Lvl_setNfc(lvl, level->nfc);
  Export_Lvl_setJc(lvl, level->flags & msword_lvl::kJc);
  Export_Lvl_setFLegal(lvl, (level->flags & msword_lvl::kLegal) != 0);
  Export_Lvl_setFNoRestart(lvl, (level->flags & msword_lvl::kNoRestart) != 0);
  Export_Lvl_setFPrev(lvl, (level->flags & msword_lvl::kPrev) != 0);
  Export_Lvl_setFPrevSpace(lvl, (level->flags & msword_lvl::kPrevSpace) != 0);
  Export_Lvl_setFWord6(lvl, (level->flags & msword_lvl::kWord6) != 0);
  Export_Lvl_setIxchFollow(lvl, level->ixchFollow);
  Export_Lvl_setDxaSpace(lvl, level->dxaSpace);
  Export_Lvl_setDxaIndent(lvl, level->dxaIndent);
  // The setter counts positions from 1, the array from 0.
  for (int i = 0; i < MSWord_ListLevels; i++) Export_Lvl_setRgbxchNums(lvl, i + 1, level->rgbxchNums[i]);
  if (level->cchText != 0 && level->text != nullptr) err = Export_Lvl_setXst(lvl, level->text, level->cchText);
  return err;
}

}  // namespace

long MSWord_Edr_listRecord(MSWord_Edr_Document *state, MSWord_Edr_Paragraph *paragraph, Export_Lst **list) {
  *list = nullptr;
  // A null list with a result of 0 means the paragraph has no list to save: it is in none, or its
  // override, definition or level was not found. Otherwise the new record belongs to the caller.
  wordDocInfo *reader = state->reader;
  uint16_t ilfo = 0;
  uint8_t ilvl = 0;
  long err = savedListAndLevel(reader, paragraph->pap, &ilfo, &ilvl);
  // Both numbers come from the document, so they are checked before they index the override and
  // level arrays.
  if (err != 0 || ilfo == 0 || ilfo > reader->overrideCount || ilvl >= MSWord_ListLevels) return err;
  const ListOverride &override = reader->overrides[ilfo - 1];
  const ListDefinition *definition = nullptr;
  for (uint32_t i = 0; i < reader->listCount && definition == nullptr; i++)
    if (reader->lists[i].lsid == override.lsid) definition = &reader->lists[i];
  if (definition == nullptr) return 0;
  const LevelOverride *levelOverride = override.levels[ilvl];
  const ListLevel *level = definition->levels[ilvl];
  // An override replaces the whole level only if it is flagged for formatting and carries a level.
  // One that changes just the start value leaves the definition's level in place for savedLevel to
  // adjust.
  if (levelOverride != nullptr && (levelOverride->flags & msword_lfolvl::kFormatting) != 0 && levelOverride->level != nullptr)
    level = levelOverride->level;
  if (level == nullptr) return 0;
  Export_Lvl *lvl = nullptr;
  err = savedLevel(level, levelOverride, &lvl);
  Export_Lst *made = nullptr;
  if (err == 0) err = Export_Lst_create(&made);
  if (err != 0) {
    Export_Lvl_destroy(lvl);
    return err;
  }
  Export_Lst_setLsid(made, override.lsid);
  Export_Lst_setFSimpleList(made, 0);
  // The level number is 1-based here as well. The level now goes with the list, so it is no longer
  // destroyed separately.
  Export_Lst_setLvl(made, ilvl + 1, lvl);
  *list = made;
  return 0;
}

long MSWord_Edr_Paragraph_addListStyle(MSWord_Edr_Document *state, MSWord_Edr_Paragraph *paragraph) {
  Export_ParagraphPrivData *priv = nullptr;
  long err = MSWord_Edr_Paragraph_getPrivData(state, paragraph, &priv);
  if (err != 0) return err;
  const wordDocInfo *reader = state->reader;
  // A document without lists still gets its private data, only with no list record, and its file
  // version is not checked here.
  if (reader->lists != nullptr) {
    if (reader->fib.wIdent != MSWord_Word97Ident && reader->fib.wIdent != MSWord_Word6Ident) err = MSWord_Err_BadMagic;
    if (err == 0) err = MSWord_Edr_listRecord(state, paragraph, &priv->list);
  }
  if (err == 0)
    err = Edr_Obj_setPrivData(state->document, paragraph->paragraphGroup, priv, Export_copyParagraphPrivData,
                              Export_dumpParagraphPrivData, Export_releaseParagraphPrivData);
  // The group owns the private data once it is set; after any failure it is still held here and
  // must be released.
  if (err != 0) Export_releaseParagraphPrivData(priv);
  return err;
}

namespace {

// A paragraph's copy is a new group of its type with the source's own data (styles, rules, private data)
// copied onto it by the model.
long copyParagraphGroup(Edr *document, Edr_Object *source, Edr_Object **copy) {
  *copy = nullptr;
  uint32_t type = 0;
  long err = Edr_Obj_getGroupType(document, source, &type);
  Edr_Object *made = nullptr;
  // The copy is placed directly after its source, under the same parent. The caller receives the
  // handle and has to release it.
  if (err == 0) err = Edr_Primitive_group(document, source, Edr_InsertPosition_After, type, &made);
  if (err == 0) err = Edr_Obj_clone(document, source, made);
  if (err != 0) {
    if (made != nullptr) Edr_Obj_releaseHandle(document, made);
    return err;
  }
  *copy = made;
  return 0;
}

// The hook is shared by the whole process, not kept per document. While it is null,
// copyParagraphGroup does the work.
MSWord_CloneGroupFn installedClone = nullptr;

}  // namespace

// Installing null brings the built-in copy back.
void MSWord_Edr_installCloneGroup(MSWord_CloneGroupFn clone) { installedClone = clone; }

// An installed function replaces the built-in copy entirely, so it has to keep the same contract:
// it places the copy and returns its handle, or returns an error.
long MSWord_Edr_cloneGroup(Edr *document, Edr_Object *source, Edr_Object **copy) {
  return (installedClone != nullptr ? installedClone : copyParagraphGroup)(document, source, copy);
}
