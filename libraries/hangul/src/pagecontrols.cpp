// HWP page controls: section and column definitions, headers and footers, page numbers and page hiding,
// read from a paragraph's control records into the page definition, master pages and style rules.
#include "hangul/pagecontrols.h"

#include <cstdint>
#include <cstring>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "hangul/builder.h"
#include "hangul/import.h"
#include "hangul/pagesetup.h"
#include "hangul/paragraph.h"
#include "hangul/records.h"
#include "hangul/section.h"
#include "hangul/text.h"
#include "hangul_internal.h"
#include "pal/mem.h"

namespace {

using T = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// Turns the page-level controls of a paragraph into page rules, columns, master pages and page
// number settings. Hangul_PageControls_install enters one adapter per span kind, and each adapter
// hands its control to a parse function, which returns 0 without effect when the record is a
// different control. The functions share state through Hangul_DocInfo: the section definition
// fills pageDef, from which columns, headers, footers and page numbers take their sizes, so it has
// to be read before them. Headers, footers and page number positions also need lastHeaderGroup to
// be set.
constexpr uint32_t kSecd = Hangul_ctrlId('s', 'e', 'c', 'd');
constexpr uint32_t kCold = Hangul_ctrlId('c', 'o', 'l', 'd');
constexpr uint32_t kHead = Hangul_ctrlId('h', 'e', 'a', 'd');
constexpr uint32_t kFoot = Hangul_ctrlId('f', 'o', 'o', 't');
constexpr uint32_t kAtno = Hangul_ctrlId('a', 't', 'n', 'o');
constexpr uint32_t kPgnp = Hangul_ctrlId('p', 'g', 'n', 'p');
constexpr uint32_t kNwno = Hangul_ctrlId('n', 'w', 'n', 'o');
constexpr uint32_t kPghd = Hangul_ctrlId('p', 'g', 'h', 'd');
// Passed to controlOf to demand level 1; a 0 passed there accepts the control at any depth.
constexpr uint32_t kTopLevel = 1;
constexpr uint32_t kMaxBorderRecords = 3;
constexpr uint32_t kColumnCountShift = 2;
// The count sits in bits 2 to 5, so attributes of 0x0C give 3. The mask also limits it to 15,
// which the arrays in makeColumns rely on.
constexpr uint32_t kColumnCountMask = 0xF;
constexpr int32_t kColumnsEqual = 1;
constexpr int32_t kColumnsRelative = 2;

uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A u16 or u32 of a record body; 0 past its end.
uint32_t u16At(const Hangul_BlockInfo &b, uint32_t offset) { return b.size >= offset + 2 ? le16(b.body + offset) : 0; }
uint32_t u32At(const Hangul_BlockInfo &b, uint32_t offset) {
  return b.size >= offset + 4 ? hangulLe32(b.body + offset) : 0;
}

// A start at or past the end gives 0; casting the negative difference would give a huge length
// instead.
uint32_t spanLength(const uint8_t *from, const uint8_t *end) {
  return end > from ? static_cast<uint32_t>(end - from) : 0;
}

// The control header of the id at the level, decoded; false for anything else.
bool controlOf(const uint8_t *control, const uint8_t *end, uint32_t id, uint32_t level, Hangul_BlockInfo *b) {
  if (Hangul_Veneer_getBlockInfoIn(b, control, spanLength(control, end)) != 0) return false;
  // The size test comes before the id is read from the first four bytes of the body.
  if (b->tag != Hangul_Tag_CtrlHeader || b->size < 4 || hangulLe32(b->body) != id) return false;
  return level == 0 || b->level == level;
}

// Walks the records below a control: those after it that lie deeper than it.
class Below {
 public:
  // Starts right behind the control's own body. The records lie one after another, and only their
  // level tells what belongs to what.
  Below(const Hangul_BlockInfo &control, const uint8_t *end)
      : at_(control.body + control.size), end_(end), level_(control.level) {}
  // The next record below the control; false at the end of its records or of the bytes.
  bool next(Hangul_BlockInfo *b) {
    // The position does not move when the walk ends, so further calls meet the same record and end
    // as well.
    if (at_ >= end_ || Hangul_Veneer_getBlockInfoIn(b, at_, spanLength(at_, end_)) != 0 || b->level <= level_)
      return false;
    at_ = b->body + b->size;
    return true;
  }
  // The first record of the tag one level below the control.
  bool find(uint16_t tag, Hangul_BlockInfo *b) {
    // Records passed over on the way are used up, so successive searches must follow the order of
    // the records.
    while (next(b))
      if (b->tag == tag && b->level == level_ + 1u) return true;
    return false;
  }
  const uint8_t *position() const { return at_; }
  uint32_t level() const { return level_; }

 private:
  const uint8_t *at_;
  const uint8_t *end_;
  uint32_t level_;
};

// The section is not covered here; functions that need it test it themselves.
bool usable(const Hangul_DocInfo *info) {
  return info != nullptr && info->document != nullptr && info->sheet != nullptr;
}

bool textMode(const Hangul_DocInfo *info) { return Edr_isTextOutputEnabled(info->document) != 0; }

// Adds in 64 bits and stops at INT32_MAX. Called with 0 as the second value, it just brings one
// unsigned value into the signed range.
int32_t sum(uint32_t a, uint32_t b) {
  const uint64_t s = uint64_t{a} + b;
  return s > INT32_MAX ? INT32_MAX : static_cast<int32_t>(s);
}

// The last paragraph under the group, else the group itself; claimed.
long lastParagraphOrSelf(Edr *document, Edr_Object *group, Edr_Object **target) {
  long err = Hangul_Edr_getLastParagraph(document, group, target);
  // Claiming the group itself lets the caller release the target in the same way whichever object
  // it turned out to be.
  if (err == 0 && *target == nullptr) err = Edr_Obj_claimHandle(document, group, target);
  return err;
}

// The style name of the span's character shape; 0x6D00 when it is out of range.
long charStyleOf(const Hangul_DocInfo *info, const Hangul_Span *span, uint32_t *name) {
  if (span == nullptr || span->charShape >= info->tables.charShapeCount || info->tables.charShapes == nullptr)
    return Hangul_Err_Malformed;
  *name = info->tables.charShapes[span->charShape].styleName;
  return 0;
}

// Column widths and gaps of a column definition, in Hangul units; false for one column.
long makeColumns(const Hangul_BlockInfo &b, const Hangul_PageDef &page, uint32_t *count, Edr_Style_Columns **out) {
  *out = nullptr;
  const uint32_t attributes = u16At(b, Hangul_Cold_AttributesOffset);
  const uint32_t n = (attributes >> kColumnCountShift) & kColumnCountMask;
  *count = n;
  // Fewer than two columns need no object: *out stays null and the count alone tells the caller.
  if (n < 2) return 0;
  // Bit 0 of the page attributes turns the page, so the paper's height then runs across it.
  const int64_t paper = (page.attributes & 1u) != 0 ? page.paperHeight : page.paperWidth;
  const int64_t w = paper - page.marginLeft - page.marginRight;
  int64_t widths[kColumnCountMask + 1] = {}, gaps[kColumnCountMask + 1] = {};
  int32_t flags = kColumnsEqual;
  if ((attributes & Hangul_Cold_EqualWidths) != 0) {
    const int64_t gap = u16At(b, Hangul_Cold_GapOffset);
    // The gaps between columns come off first: 42000 units, 2 columns and a gap of 2000 give
    // (42000 - 2000) / 2 = 20000 each. Gaps wider than the page would make this negative, hence
    // the clamp.
    int64_t width = (w - int64_t{n - 1} * gap) / n;
    if (width < 0) width = 0;
    for (uint32_t i = 0; i < n; i++) {
      widths[i] = width;
      // Nothing follows the last column, so its gap is 0.
      gaps[i] = i + 1 < n ? gap : 0;
    }
  } else {
    flags = kColumnsRelative;
    // Each column but the last has a width and a gap, the last a width.
    const uint32_t values = 2 * n - 1;
    // A body too short for all its pairs falls back to one column and still succeeds.
    if (b.size < Hangul_Cold_PairsOffset + 2 * values) {
      *count = 1;
      return 0;
    }
    int64_t total = 0;
    for (uint32_t i = 0; i < values; i++) total += u16At(b, Hangul_Cold_PairsOffset + 2 * i);
    // The total is the divisor below, so a definition made of zeros also falls back to one column.
    if (total == 0) {
      *count = 1;
      return 0;
    }
    for (uint32_t i = 0; i < n; i++) {
      // The stored values are shares of the text width, gaps included. For two columns with values
      // 3, 1 and 4 across 40000 units the total is 8, which gives a width of 15000, a gap of 5000
      // and a width of 20000.
      widths[i] = int64_t{u16At(b, Hangul_Cold_PairsOffset + 4 * i)} * w / total;
      if (i + 1 < n) gaps[i] = int64_t{u16At(b, Hangul_Cold_PairsOffset + 4 * i + 2)} * w / total;
    }
  }
  // Clamps to 32 bits before the conversion, since the widths are computed in 64.
  auto length = [](int64_t v) {
    return Hangul_Edr_unitsToLength(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
  };
  // A common width is passed only for equal columns; relative ones pass 0 and get their sizes from
  // the pairs filled in below.
  long err =
      Edr_Style_Columns_create(out, static_cast<int32_t>(n), flags, flags == kColumnsEqual ? length(widths[0]) : 0);
  if (err != 0) return err;
  for (uint32_t i = 0; i < n; i++) {
    Edr_Style_ColumnPair pair{length(widths[i]), length(gaps[i])};
    Edr_Style_Columns_fill(*out, static_cast<int32_t>(i), &pair);
  }
  return 0;
}

// The adapters the span converter calls.
long pageReader(Edr_Object *, const uint8_t *control, const uint8_t *end, uint32_t, Hangul_DocInfo *info) {
  return Hangul_Page_parse(control, end, info);
}
long columnsReader(Edr_Object *paragraph, const uint8_t *control, const uint8_t *end, uint32_t, Hangul_DocInfo *info) {
  return Hangul_MulCol_parse(paragraph, control, end, info);
}
long headerReader(Edr_Object *, const uint8_t *control, const uint8_t *end, uint32_t, Hangul_DocInfo *info) {
  return Hangul_Header_parse(control, end, info);
}
long footerReader(Edr_Object *, const uint8_t *control, const uint8_t *end, uint32_t, Hangul_DocInfo *info) {
  return Hangul_Footer_parse(control, end, info);
}
long autoNumberReader(Edr_Object *paragraph, const uint8_t *control, const uint8_t *end, uint32_t,
                      Hangul_DocInfo *info) {
  // The reader signature carries no span, so it comes from info. The null test only protects this
  // access; the parse function then refuses a null info.
  return Hangul_AutoNum_parse(paragraph, info != nullptr ? info->controlSpan : nullptr, control, end, info);
}
long numberPositionReader(Edr_Object *, const uint8_t *control, const uint8_t *end, uint32_t, Hangul_DocInfo *info) {
  return Hangul_PageNumberPos_parse(info != nullptr ? info->controlSpan : nullptr, control, end, info);
}
long newNumberReader(Edr_Object *paragraph, const uint8_t *control, const uint8_t *end, uint32_t,
                     Hangul_DocInfo *info) {
  return Hangul_NewNumber_parse(paragraph, control, end, info);
}
long hidingReader(Edr_Object *paragraph, const uint8_t *control, const uint8_t *end, uint32_t, Hangul_DocInfo *info) {
  return Hangul_PageHiding_parse(paragraph, control, end, info);
}

}  // namespace

long updatePageMargins(Hangul_DocInfo *info) {
  if (!usable(info) || info->section == nullptr) return Hangul_Err_BadArgument;
  const Hangul_PageDef &page = info->pageDef;
  // On a turned page the paper's width and height change places, while the margins stay as stored.
  const bool turned = (page.attributes & 1u) != 0;
  const Hangul_PageRuleValues v{sum(turned ? page.paperHeight : page.paperWidth, 0),
                                sum(turned ? page.paperWidth : page.paperHeight, 0),
                                sum(page.marginTop, page.header),
                                sum(page.marginBottom, page.footer),
                                sum(page.marginLeft, 0),
                                sum(page.marginRight, 0)};
  Edr_StyleRule *rule = nullptr;
  long err = Hangul_Edr_createPageRule(&rule, &v);
  return err != 0 ? err : Hangul_Edr_addRuleToGroup(info->document, info->sheet, info->section, &rule);
}

long pageNumber(Hangul_DocInfo *info) {
  if (!usable(info)) return Hangul_Err_BadArgument;
  // Without a header group there is no place to attach the number yet, which is not an error.
  if (info->lastHeaderGroup == nullptr) return 0;
  // Uses the position kept in info by Hangul_PageNumberPos_parse, so it can run again after the
  // page definition has changed.
  return Hangul_Edr_createMasterPageForPageNumber(info->document, info->sheet, info->pageNumberPosition.styleName,
                                                  &info->pageDef, info->lastHeaderGroup, info->headerGroupCount,
                                                  &info->pageNumberPosition);
}

long Hangul_Page_parse(const uint8_t *control, const uint8_t *end, Hangul_DocInfo *info) {
  if (control == nullptr || end == nullptr || !usable(info)) return Hangul_Err_BadArgument;
  Hangul_BlockInfo c;
  if (!controlOf(control, end, kSecd, kTopLevel, &c)) return 0;
  long err = 0;
  // A first page of 0, which is also what a short record reads as, sets nothing.
  if (const uint32_t first = u16At(c, Hangul_Secd_ShowFromOffset); first != 0 && info->section != nullptr)
    err = Hangul_Edr_setShowFromPageNumber(info->document, info->section, info->sheet, first);
  if (err != 0) return err;
  Below below(c, end);
  Hangul_BlockInfo d;
  // A section without a page definition, or with one too short for all its values, is malformed.
  // The size test covers all the reads of the loop below.
  if (!below.find(Hangul_Tag_PageDef, &d) || d.size < Hangul_PageDef_Values * 4) return Hangul_Err_Malformed;
  // Kept before the values are overwritten, to tell further down whether the page was turned.
  const uint32_t previous = info->pageDef.attributes;
  // The values are written as one run starting at paperWidth, so the fields of the page definition
  // must stay in the order of the record.
  uint32_t *values = &info->pageDef.paperWidth;
  for (uint32_t i = 0; i < Hangul_PageDef_Values; i++) values[i] = hangulLe32(d.body + 4 * i);
  // Text output skips the layout rules, but pageDef has been stored all the same.
  if (!textMode(info)) {
    if ((err = updatePageMargins(info)) != 0) return err;
    // The page number is laid out again only if a position is set and bit 0 of the attributes has
    // changed; pageNumber must see the new definition, so this follows the loop above.
    if (Hangul_PageNumPos_positionOf(info->pageNumberPosition.attributes) != 0 &&
        ((previous ^ info->pageDef.attributes) & 1u) != 0 && (err = pageNumber(info)) != 0)
      return err;
  }
  // The page borders and fills follow the page definition: both pages, even pages, odd pages.
  Hangul_PageBorderFill borders[kMaxBorderRecords]{};
  Hangul_BlockInfo r;
  // The search for the page definition has used that record up, so the walk goes on right behind
  // it. Testing i first keeps a fourth record from being read.
  for (uint32_t i = 0; i < kMaxBorderRecords && below.next(&r); i++) {
    // The first record of another kind ends the list, and the remaining entries stay zero.
    if (r.tag != Hangul_Tag_PageBorderFill || r.level != below.level() + 1u) break;
    Hangul_PageBorderFill &f = borders[i];
    // Fields past the end of a short record read as 0, so a missing fill id counts as no fill for
    // both pages.
    f.attributes = u32At(r, 0);
    f.gapLeft = static_cast<uint16_t>(u16At(r, 4));
    f.gapRight = static_cast<uint16_t>(u16At(r, 6));
    f.gapTop = static_cast<uint16_t>(u16At(r, 8));
    f.gapBottom = static_cast<uint16_t>(u16At(r, 10));
    f.borderFillId = static_cast<uint16_t>(u16At(r, 12));
  }
  // Only text output gets here without a section; otherwise updatePageMargins has already returned
  // an error.
  if (info->section == nullptr) return 0;
  const Hangul_DocInfoTables &t = info->tables;
  auto apply = [&](const Hangul_PageBorderFill &f, uint32_t kind) {
    return Hangul_Edr_addPageFillAndBorder(info->document, info->section, info->sheet, &info->pageDef, t.borderFills,
                                           t.borderFillCount, &f, kind);
  };
  // A fill for both pages wins, and the even and odd entries are then ignored.
  if (borders[0].borderFillId != 0) return apply(borders[0], Hangul_PageType_Both);
  // Even and odd entries are passed on even when their fill id is 0.
  err = apply(borders[1], Hangul_PageType_Even);
  return err != 0 ? err : apply(borders[2], Hangul_PageType_Odd);
}

long Hangul_MulCol_parse(Edr_Object *paragraph, const uint8_t *control, const uint8_t *end, Hangul_DocInfo *info) {
  if (control == nullptr || end == nullptr || !usable(info)) return Hangul_Err_BadArgument;
  Hangul_BlockInfo c;
  if (!controlOf(control, end, kCold, kTopLevel, &c)) return 0;
  // Tested only after the control has matched, so a different control returns 0 even without a
  // paragraph or section.
  if (paragraph == nullptr || info->section == nullptr) return Hangul_Err_BadArgument;
  uint32_t count = 0;
  Edr_Style_Columns *columns = nullptr;
  long err = makeColumns(c, info->pageDef, &count, &columns);
  // Called for a single column too, with a null columns object and the count to tell the case.
  if (err == 0) err = Hangul_Edr_handleNewMulCol(info->document, info->section, paragraph, info->sheet, count, columns);
  // Runs after a failure as well, so a columns object made before the error is not lost.
  Edr_Style_Columns_destroy(&columns);
  return err;
}

// Puts the id on the group as a style property, which links the group to the master page of that
// id. Headers and footers differ only in the property and in the table of kind bits.
long setHeaderFooterStyleNumber(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group, int isHeader, uint32_t applyTo,
                                uint32_t id, int32_t *kind) {
  if (document == nullptr || sheet == nullptr || group == nullptr) return Hangul_Err_BadArgument;
  const int32_t *bits = isHeader ? Hangul_HeaderKindBits : Hangul_FooterKindBits;
  // An applyTo beyond the table uses entry 0. The kind is written before the rule is made, so it
  // is set even when a later step fails.
  if (kind != nullptr) *kind = bits[applyTo < 3 ? applyTo : 0];
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  Edr_Style_Property p;
  if (err == 0)
    err = Hangul_Edr_addPropertyNumber(
        rule, &p, isHeader ? T::Edr_Style_PropertyType_WenaxHeaderId : T::Edr_Style_PropertyType_WenaxFooterId,
        static_cast<int32_t>(id & 0xFFFF));
  // The rule is handed over by address and not touched here again; only a rule that failed while
  // being built is destroyed below.
  if (err == 0) return Hangul_Edr_addRuleToGroup(document, sheet, group, &rule);
  if (rule != nullptr) Edr_StyleRule_destroy(rule);
  return err;
}

long Hangul_setHeaderStyleNumber(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group, uint32_t applyTo, uint32_t id,
                                 int32_t *kind) {
  return setHeaderFooterStyleNumber(document, sheet, group, 1, applyTo, id, kind);
}

long Hangul_setFooterStyleNumber(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group, uint32_t applyTo, uint32_t id,
                                 int32_t *kind) {
  return setHeaderFooterStyleNumber(document, sheet, group, 0, applyTo, id, kind);
}

// Makes one rule from the flags of a list header and adds it to the group; the caller picks which
// margin is set. Flags of 0x21 turn vertical text on, because the low three bits are 1, and align
// to the middle, because bits 5 and 6 are 1.
long applyParagraphListPropsToGroup(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group, uint32_t listFlags,
                                    int32_t marginProperty, int32_t margin) {
  if (document == nullptr || sheet == nullptr || group == nullptr) return Hangul_Err_BadArgument;
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  Edr_Style_Property p;
  if (err == 0) err = Hangul_Edr_addPropertyLength(rule, &p, marginProperty, margin);
  const uint32_t direction = listFlags & 7u;
  // Directions above 1 set no property and leave the group's text direction as it was.
  if (err == 0 && direction <= 1)
    err = Hangul_Edr_addPropertyType(rule, &p, T::Edr_Style_PropertyType_WenaxVerticalText,
                                     direction == 0 ? V::Edr_Style_PropertyValue_Off : V::Edr_Style_PropertyValue_On);
  static constexpr uint16_t kVertical[] = {V::Edr_Style_PropertyValue_Top, V::Edr_Style_PropertyValue_Middle,
                                           V::Edr_Style_PropertyValue_Bottom};
  const uint32_t vertical = (listFlags >> 5) & 3u;
  // The fourth value of the two bits has no entry in kVertical and sets no alignment.
  if (err == 0 && vertical < 3)
    err = Hangul_Edr_addPropertyType(rule, &p, T::Edr_Style_PropertyType_VerticalAlign, kVertical[vertical]);
  if (err == 0)
    err = Hangul_Edr_addPropertyType(rule, &p, T::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block);
  if (err == 0) return Hangul_Edr_addRuleToGroup(document, sheet, group, &rule);
  if (rule != nullptr) Edr_StyleRule_destroy(rule);
  return err;
}

// The header hangs from the top edge, so its distance goes into the top margin; the footer version
// uses the bottom margin.
long Hangul_applyParagraphListPropsToHeaderGroup(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group,
                                                 uint32_t listFlags, int32_t margin) {
  return applyParagraphListPropsToGroup(document, sheet, group, listFlags, T::Edr_Style_PropertyType_MarginTop, margin);
}

long Hangul_applyParagraphListPropsToFooterGroup(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group,
                                                 uint32_t listFlags, int32_t margin) {
  return applyParagraphListPropsToGroup(document, sheet, group, listFlags, T::Edr_Style_PropertyType_MarginBottom,
                                        margin);
}

long headerFooterParse(int isHeader, Hangul_DocInfo *info, uint32_t attributes, const uint8_t *control,
                       const uint8_t *end, uint32_t level) {
  if (control == nullptr || end == nullptr || !usable(info)) return Hangul_Err_BadArgument;
  Hangul_BlockInfo c;
  if (!controlOf(control, end, isHeader ? kHead : kFoot, level, &c)) return 0;
  // The header group must exist by now, since the id is attached to it below.
  if (info->lastHeaderGroup == nullptr) return Hangul_Err_BadArgument;
  const uint32_t applyTo = attributes & 3u;
  // The low byte tells which pages it applies to and the rest is the group count: count 3 with
  // applyTo 1 gives 0x301. That keeps the headers of different groups apart, within the 16 bits
  // the style property holds.
  const uint32_t id = ((info->headerGroupCount << 8) | applyTo) & 0xFFFF;
  int32_t bits = 0;
  long err =
      setHeaderFooterStyleNumber(info->document, info->sheet, info->lastHeaderGroup, isHeader, applyTo, id, &bits);
  if (err != 0) return err;
  Below below(c, end);
  Hangul_BlockInfo list;
  // The list header must come directly below the control. No handle has been claimed yet, so
  // returning here leaves nothing to release.
  if (!below.find(Hangul_Tag_ListHeader, &list) || list.size == 0) return Hangul_Err_Malformed;
  Edr_Object *master = nullptr;
  // From here on the function runs through to the release at its end, on errors too.
  err = Edr_getMasterPageGroup(info->document, id, isHeader ? Hangul_Master_Header : Hangul_Master_Footer, &master);
  if (err == 0) err = Edr_addMasterPageType(info->document, id, bits);
  // A later header or footer with the same id leaves the first one's content alone.
  if (err == 0 && Edr_Obj_countChildren(info->document, master) == 0) {
    // A short list header gives flags of 0, which mean horizontal text aligned to the top.
    const uint32_t flags = u32At(list, Hangul_ListHeader_FlagsOffset);
    err = isHeader ? Hangul_applyParagraphListPropsToHeaderGroup(info->document, info->sheet, master, flags,
                                                                 sum(info->pageDef.marginTop, 0))
                   : Hangul_applyParagraphListPropsToFooterGroup(info->document, info->sheet, master, flags,
                                                                 sum(info->pageDef.marginBottom, 0));
    // The paragraphs start right behind the list header, at the same level, one below the control.
    const uint8_t *first = list.body + list.size;
    if (err == 0) err = Hangul_ParagraphList_parse(master, c.level + 1u, first, end, nullptr, info);
  }
  // The test is needed because a failed lookup can leave master null.
  if (master != nullptr) Edr_Obj_releaseHandle(info->document, master);
  return err;
}

namespace {
// Decodes the control once to fetch the attributes that follow the four-byte id. headerFooterParse
// decodes it again, because it can also be called with attributes and a level from elsewhere.
long headerOrFooter(int isHeader, const uint8_t *control, const uint8_t *end, Hangul_DocInfo *info) {
  if (control == nullptr || end == nullptr || !usable(info)) return Hangul_Err_BadArgument;
  Hangul_BlockInfo c;
  if (!controlOf(control, end, isHeader ? kHead : kFoot, kTopLevel, &c)) return 0;
  return headerFooterParse(isHeader, info, u16At(c, 4), control, end, kTopLevel);
}
}  // namespace

long Hangul_Header_parse(const uint8_t *control, const uint8_t *end, Hangul_DocInfo *info) {
  return headerOrFooter(1, control, end, info);
}

long Hangul_Footer_parse(const uint8_t *control, const uint8_t *end, Hangul_DocInfo *info) {
  return headerOrFooter(0, control, end, info);
}

long Hangul_AutoNum_parse(Edr_Object *paragraph, const Hangul_Span *span, const uint8_t *control, const uint8_t *end,
                          Hangul_DocInfo *info) {
  if (control == nullptr || end == nullptr || !usable(info)) return Hangul_Err_BadArgument;
  Hangul_BlockInfo c;
  // Level 0 accepts the control at any depth, so a number nested in other content is found too.
  if (!controlOf(control, end, kAtno, 0, &c)) return 0;
  const uint32_t attributes = u32At(c, 4);
  // Only kind 0 in the low four bits is turned into a page number; other kinds, and text output,
  // return success without adding anything.
  if ((attributes & 0xF) != 0 || textMode(info)) return 0;
  uint32_t style = 0;
  long err = charStyleOf(info, span, &style);
  if (err != 0) return err;
  if (paragraph == nullptr) return Hangul_Err_BadArgument;
  // Bits 4 to 11 travel as one number: attributes of 0x20 give 2. The two characters read as 0
  // when the record is too short for them.
  return Hangul_Edr_addPageNumber(info->document, info->sheet, style, paragraph, (attributes >> 4) & 0xFF,
                                  static_cast<char16_t>(u16At(c, 12)), static_cast<char16_t>(u16At(c, 14)));
}

long Hangul_PageNumberPos_parse(const Hangul_Span *span, const uint8_t *control, const uint8_t *end,
                                Hangul_DocInfo *info) {
  if (control == nullptr || end == nullptr || !usable(info)) return Hangul_Err_BadArgument;
  Hangul_BlockInfo c;
  if (!controlOf(control, end, kPgnp, 0, &c)) return 0;
  // Written straight into info, so that pageNumber can lay the number out again when a later
  // section turns the page. The fields keep their new values even if a step below fails.
  Hangul_PageNumPos &pos = info->pageNumberPosition;
  pos.attributes = u32At(c, 4);
  pos.userSymbol = static_cast<char16_t>(u16At(c, 8));
  pos.prefix = static_cast<char16_t>(u16At(c, 10));
  pos.suffix = static_cast<char16_t>(u16At(c, 12));
  pos.dash = static_cast<char16_t>(u16At(c, 14));
  long err = charStyleOf(info, span, &pos.styleName);
  if (err != 0) return err;
  // The position is already stored at this point, but attaching it needs a header group.
  if (info->lastHeaderGroup == nullptr) return Hangul_Err_BadArgument;
  return Hangul_Edr_createMasterPageForPageNumber(info->document, info->sheet, pos.styleName, &info->pageDef,
                                                  info->lastHeaderGroup, info->headerGroupCount, &pos);
}

long Hangul_NewNumber_parse(Edr_Object *paragraph, const uint8_t *control, const uint8_t *end, Hangul_DocInfo *info) {
  if (control == nullptr || end == nullptr || !usable(info)) return Hangul_Err_BadArgument;
  Hangul_BlockInfo c;
  if (!controlOf(control, end, kNwno, 0, &c)) return 0;
  // Restarts for kinds other than 0 are ignored here and count as success.
  if ((u32At(c, 4) & 0xF) != 0) return 0;
  if (paragraph == nullptr) return Hangul_Err_BadArgument;
  Edr_Object *target = nullptr;
  // The new start goes on the last paragraph under the given object, or on the object itself when
  // it has none.
  long err = lastParagraphOrSelf(info->document, paragraph, &target);
  if (err == 0) err = Hangul_Edr_setPageNumberStart(info->document, info->sheet, target, u16At(c, 8));
  // The 0 switches hiding off for the same target, so the restarted number is shown.
  if (err == 0) err = Hangul_Edr_setHidePageNumber(info->document, info->sheet, target, 0);
  // Reached on errors as well, so a claimed target is released on every path.
  if (target != nullptr) Edr_Obj_releaseHandle(info->document, target);
  return err;
}

long Hangul_PageHiding_parse(Edr_Object *paragraph, const uint8_t *control, const uint8_t *end, Hangul_DocInfo *info) {
  if (control == nullptr || end == nullptr || !usable(info)) return Hangul_Err_BadArgument;
  Hangul_BlockInfo c;
  if (!controlOf(control, end, kPghd, 0, &c)) return 0;
  if (paragraph == nullptr) return Hangul_Err_BadArgument;
  Edr_Object *target = nullptr;
  long err = lastParagraphOrSelf(info->document, paragraph, &target);
  // Only the page number bit of the mask has an effect here. When it is clear, 0 is passed and the
  // number is not hidden.
  if (err == 0)
    err = Hangul_Edr_setHidePageNumber(info->document, info->sheet, target, u32At(c, 4) & Hangul_PageHiding_NumberBit);
  if (target != nullptr) Edr_Obj_releaseHandle(info->document, target);
  return err;
}

// Sets only the entries of the page controls and replaces what they held; readers for other span
// kinds stay as they are.
void Hangul_PageControls_install(Hangul_ControlReaders *readers) {
  if (readers == nullptr) return;
  readers->readers[Hangul_SpanKind_Section] = pageReader;
  readers->readers[Hangul_SpanKind_Columns] = columnsReader;
  readers->readers[Hangul_SpanKind_Header] = headerReader;
  readers->readers[Hangul_SpanKind_Footer] = footerReader;
  readers->readers[Hangul_SpanKind_AutoNumber] = autoNumberReader;
  readers->readers[Hangul_SpanKind_PageNumberPos] = numberPositionReader;
  readers->readers[Hangul_SpanKind_NewNumber] = newNumberReader;
  readers->readers[Hangul_SpanKind_PageHiding] = hidingReader;
}
