// Hangul paragraphs: one shared rule per paragraph shape over a copy of the base paragraph rule, numbering
// counters and the number or bullet text, indent queries and edits, the last paragraph of a subtree, and
// empty sections.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr/text.h"
#include "hangul/builder.h"
#include "hangul/import.h"
#include "hangul/paragraph.h"
#include "hangul/records.h"
#include "pal/mem.h"

namespace {

// The text-output kind of a number or bullet.
constexpr int32_t kNumberTextKind = 3;
// The line height's extra field: 100.0 in 16.16.
constexpr int32_t kLineHeightExtra = 0x640000;

// Saturates instead of wrapping. Callers do the arithmetic in 64 bits and narrow the result here,
// so 40000 * 65536 = 2621440000 becomes 2147483647 rather than a negative number.
int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Margins are halved when even and taken 5/2 when odd; spacings halved when even and taken 3/2 when odd.
int32_t scaleMargin(int32_t m) { return m % 2 == 0 ? m / 2 : clamp32(static_cast<int64_t>(m) * 5 / 2); }
// Parity selects the factor, so neighbouring inputs land far apart: 6 gives 3, while 5 gives 15 /
// 2 = 7, cut toward zero. Negative odd values also take the odd branch, because the remainder is
// compared with 0 and not with 1.
int32_t scaleSpacing(int32_t s) { return s % 2 == 0 ? s / 2 : clamp32(static_cast<int64_t>(s) * 3 / 2); }

// Bits 2 to 4, so the result runs from 0 to 7. Attributes of 0x0C give 3, which
// Hangul_Edr_Paragraph_Std_addStyle takes as centred.
uint32_t alignmentOf(uint32_t attributes) { return (attributes >> 2) & 7; }
// Bits 25 to 27, again 0 to 7. The numbering code caps the value before it indexes counters with
// it.
uint32_t levelOf(uint32_t attributes) { return (attributes >> 25) & 7; }

// Destroys p whether or not the add succeeded, so a caller that has filled a property can return
// this result directly and must not use p afterwards.
long addProperty(Edr_StyleRule *rule, Edr_Style_Property *p) {
  long err = Edr_StyleRule_addProperty(rule, p);
  Edr_Style_destroyProperty(p);
  return err;
}

// Turns a line spacing d into a line height property. The caller masks kind to two bits, so the
// default branch stands for kind 3. The relative kind uses d itself, while the others start from
// the parity-adjusted value.
long addLineHeight(Edr_StyleRule *rule, uint32_t kind, int32_t d) {
  // Same parity rule as the margins, with the halving left to the cases that need it: 7 becomes 35
  // and then 35 / 2 = 17, while 8 stays 8 and then gives 4. Kind 1 takes the value unhalved.
  int32_t odd = d % 2 != 0 ? clamp32(static_cast<int64_t>(d) * 5) : d;
  int32_t modelKind = 0, value = 0;
  switch (kind) {
    case 0:
      modelKind = Edr_Style_LineHeight_Relative;
      // Whole number to 16.16: 160 becomes 160 * 65536 = 10485760. Values above 32767 saturate.
      value = clamp32(static_cast<int64_t>(d) * 65536);
      break;
    case 1:
      modelKind = Edr_Style_LineHeight_Absolute;
      value = Hangul_Edr_unitsToLength(odd);
      break;
    case 2:
      modelKind = Edr_Style_LineHeight_Spacing;
      value = Hangul_Edr_unitsToLength(odd / 2);
      break;
    default:
      modelKind = Edr_Style_LineHeight_AtLeast;
      value = Hangul_Edr_unitsToLength(odd / 2);
      break;
  }
  Edr_Style_LineHeight *height = nullptr;
  long err = Edr_Style_LineHeight_create(&height, modelKind, value, kLineHeightExtra);
  if (err != 0) return err;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLineHeight(&p, Edr_Style_PropertyType_WenaxLineHeight, height);
  return addProperty(rule, &p);
}

// Builds a tab stop table of def.count slots and adds it to the rule. The caller has already
// checked that count is above zero and that items is not null.
long addTabStops(Edr_StyleRule *rule, const Hangul_TabDef &def) {
  static constexpr uint8_t kAlignments[] = {Edr_Style_TabAlignment_Left, Edr_Style_TabAlignment_Right,
                                            Edr_Style_TabAlignment_Centered, Edr_Style_TabAlignment_Decimal};
  // Indexed by the item's fillKind, 0 to 17. Several fill kinds share one leader, so the mapping
  // cannot be reversed. A new entry needs the bound in the loop below raised with it.
  static constexpr uint8_t kLeaders[] = {0, 3, 2, 1, 1, 1, 2, 1, 4, 4, 4, 4, 2, 4, 3, 3, 3, 3};
  Edr_Style_Tabstops *tabs = nullptr;
  long err = Edr_Style_Tabstops_create(&tabs, def.count);
  if (err != 0) return err;
  int32_t filled = 0;
  for (int32_t i = 0; i < def.count; i++) {
    const Hangul_TabItem &item = def.items[i];
    // Both values index the tables above, so an item outside them is dropped. Its slot is not left
    // as a gap, since filled advances only for items that are kept.
    if (item.kind > 3 || item.fillKind > 17) continue;
    // The position is divided by 10 and then by 1440, and the result is stored as 16.16: 7200
    // gives 720, then 0.5, stored as 32768. The second field packs the alignment in the low bits
    // and the leader from bit 3 up, so leader 3 contributes 24.
    Edr_Style_Tabstop stop{static_cast<int32_t>(item.position / 10.0 * 65536 / 1440),
                           static_cast<uint8_t>(kAlignments[item.kind] | kLeaders[item.fillKind] << 3)};
    Edr_Style_Tabstops_fill(tabs, filled++, &stop);
  }
  // The table was created for def.count stops, so the slots of dropped items are filled with zero
  // stops at the end: with five items and two dropped, slots 3 and 4 become zero.
  Edr_Style_Tabstop zero{0, 0};
  while (filled < def.count) Edr_Style_Tabstops_fill(tabs, filled++, &zero);
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyTabstops(&p, tabs);
  return addProperty(rule, &p);
}

// The numbering block of an id: n - 1 for n of 1 and above, block 0 for the outline's 0.
uint32_t blockOf(uint16_t id) { return id == 0 ? 0 : id - 1u; }

// A length property of the rule the group's first style name names; 0 when there is none.
long groupLength(Edr *document, Edr_Object *group, int32_t id, int32_t *length) {
  // The two getters below share this lookup. A group without a style name, or whose name finds no
  // rule, is not an error: the result is 0 with a length of 0, so callers cannot tell that from a
  // real zero length.
  if (document == nullptr || length == nullptr) return Hangul_Err_NoDocument;
  if (group == nullptr) return Hangul_Err_NoGroup;
  *length = 0;
  uint32_t name = 0;
  if (Edr_Obj_getGroupStyleByIndex(document, group, 0, &name) != 0 || name == 0) return 0;
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleSheet_findRuleBySelector(document, name, &rule);
  if (err != 0 || rule == nullptr) return err;
  // The walk does not stop at the first match, so if the id occurs more than once the last length
  // in the rule is the one reported.
  for (const Edr_StylePropertyNode *n = rule->first; n != nullptr; n = n->next)
    if (n->property.id == id && n->property.value == Edr_Style_PropertyValue_Kind_Length) *length = n->property.data.number;
  Edr_StyleRule_destroy(rule);
  return 0;
}

// Shifts every length property of the id by delta, or adds one of the given value when there is none.
long shiftLength(Edr_StyleRule *rule, int32_t id, int32_t delta, int32_t absent) {
  bool found = false;
  for (Edr_StylePropertyNode *n = rule->first; n != nullptr; n = n->next)
    if (n->property.id == id) {
      // Set for a match of any value kind. A property of this id that is not a length is therefore
      // left as it is, and no second one is added beside it.
      found = true;
      if (n->property.value == Edr_Style_PropertyValue_Kind_Length)
        n->property.data.number = clamp32(static_cast<int64_t>(n->property.data.number) + delta);
    }
  if (found) return 0;
  Edr_Style_Property p;
  return Hangul_Edr_addPropertyPos(rule, &p, id, absent);
}

// Walks the descendants depth first in document order and keeps a handle to the latest paragraph
// group in *last. The object it starts from is not itself considered. *last must be null or a held
// handle on entry, because the recursion passes the same slot down.
long walkLast(Edr *document, Edr_Object *object, Edr_Object **last) {
  Edr_Object *child = nullptr;
  long err = Edr_Obj_getFirstChild(document, object, &child);
  while (err == 0 && child != nullptr) {
    if (Edr_Obj_isGroup(document, child)) {
      uint32_t type = 0;
      if (Edr_Obj_getGroupType(document, child, &type) == 0 && type == Hangul_Group_Paragraph) {
        if (*last != nullptr) Edr_Obj_releaseHandle(document, *last);
        err = Edr_Obj_claimHandle(document, child, last);
      }
      // The child's own subtree is walked after the child has been recorded, so a paragraph nested
      // inside another, as in a table cell, replaces the outer one until a later sibling paragraph
      // is found.
      if (err == 0) err = walkLast(document, child, last);
    }
    Edr_Object *next = nullptr;
    // The sibling has to be fetched before the child's handle is released. After an error the call
    // is skipped and next stays null, which ends the loop.
    if (err == 0) err = Edr_Obj_getNextSibling(document, child, &next);
    Edr_Obj_releaseHandle(document, child);
    child = next;
  }
  if (child != nullptr) Edr_Obj_releaseHandle(document, child);
  return err;
}

// A child of a section that holds nothing but a text group whose first child is a single line feed.
bool holdsOnlyALineFeed(Edr *document, Edr_Object *child) {
  if (Edr_Obj_countChildren(document, child) != 1) return false;
  Edr_Object *group = nullptr, *text = nullptr;
  bool empty = false;
  uint32_t type = 0;
  // The order of the tests matters: each call relies on the handle or type obtained by the one
  // before it. Any failure simply leaves the answer at false, and both handles are released below
  // on every path.
  if (Edr_Obj_getFirstChild(document, child, &group) == 0 && group != nullptr && Edr_Obj_isGroup(document, group) &&
      Edr_Obj_getGroupType(document, group, &type) == 0 && type == Hangul_Group_TextGroup &&
      Edr_Obj_getFirstChild(document, group, &text) == 0 && text != nullptr && Edr_Obj_isText(document, text)) {
    int64_t count = 0;
    char16_t *chars = nullptr;
    if (Edr_Obj_getTextLength(document, text, &count) == 0 && count == 1 && Edr_Obj_getText(document, text, &chars) == 0 &&
        chars != nullptr)
      empty = chars[0] == 0x0A;
    Pal_Mem_free(chars);
  }
  if (text != nullptr) Edr_Obj_releaseHandle(document, text);
  if (group != nullptr) Edr_Obj_releaseHandle(document, group);
  return empty;
}

}  // namespace

// Adds the paragraph shape's properties to a rule the caller owns. The first error stops further
// additions but leaves those already made in the rule, so a caller has to discard the rule on
// failure.
long Hangul_Edr_Paragraph_Std_addStyle(Edr_StyleRule *rule, const Hangul_ParaShape *s, const Hangul_DocInfo *info,
                                       const Hangul_BorderFill *fills, uint32_t fillCount) {
  if (rule == nullptr || s == nullptr) return Hangul_Err_BadArgument;
  Edr_Style_Property p;
  uint32_t align = alignmentOf(s->attributes);
  int32_t left = scaleMargin(s->marginLeft);
  long err = Hangul_Edr_addPropertyType(rule, &p, Edr_Style_PropertyType_WhiteSpace, Edr_Style_PropertyValue_Wrap);
  if (err == 0) err = Hangul_Edr_addPropertyMargin(rule, &p, Edr_Style_PropertyType_MarginLeft, left);
  if (err == 0)
    err = Hangul_Edr_addPropertyMargin(rule, &p, Edr_Style_PropertyType_MarginRight, scaleMargin(s->marginRight));
  if (err == 0)
    err = Hangul_Edr_addPropertyLength(rule, &p, Edr_Style_PropertyType_MarginTop, scaleSpacing(s->spaceAbove));
  if (err == 0)
    err = Hangul_Edr_addPropertyLength(rule, &p, Edr_Style_PropertyType_MarginBottom, scaleSpacing(s->spaceBelow));
  // Values 1 to 3 name the alignment directly. For the rest, bit 7 of the attributes decides: 0x80
  // alone has alignment 0 and gives Justify.
  uint16_t textAlign = align == 1   ? Edr_Style_PropertyValue_Left
                       : align == 2 ? Edr_Style_PropertyValue_Right
                       : align == 3 ? Edr_Style_PropertyValue_Center
                       : (s->attributes & 0x80) != 0 ? Edr_Style_PropertyValue_Justify
                                                     : 0;
  if (err == 0) err = Hangul_Edr_addPropertyType(rule, &p, Edr_Style_PropertyType_TextAlign, textAlign);
  if (err == 0 && s->indent != 0) {
    int32_t v = s->indent;
    int32_t i = scaleMargin(v);
    // Used for its sign alone: any negative indent gives a product below -1, since -1 itself is
    // odd and becomes -5. A negative indent on a right-aligned paragraph is thus turned positive.
    int64_t product = v % 2 == 0 ? v : static_cast<int64_t>(v) * 5;
    if (align == 2 && product < -1) i = clamp32(-static_cast<int64_t>(i));
    // A centred paragraph takes no negative indent, and so gets neither the widened left margin
    // nor the hanging indent below.
    if (!(align == 3 && i <= 0)) {
      err = Hangul_Edr_addPropertyMargin(rule, &p, Edr_Style_PropertyType_TextIndent, i);
      if (err == 0 && i < 0) {
        // A negative first-line indent becomes a hanging one, with the left margin moved in by the
        // same amount. A marginLeft of 2000 and an indent of -400 scale to 1000 and -200, giving a
        // left margin of 1200, a text indent of -200 and a hanging indent of 200.
        err = Hangul_Edr_addPropertyMargin(rule, &p, Edr_Style_PropertyType_MarginLeft,
                                           clamp32(static_cast<int64_t>(left) - i));
        if (err == 0)
          err = Hangul_Edr_addPropertyMargin(rule, &p, Edr_Style_PropertyType_HangingIndent, clamp32(-static_cast<int64_t>(i)));
      }
    }
  }
  // Indexed by bits 20 and 21 of the attributes; the mask of 3 keeps the index within the four
  // entries.
  static constexpr uint16_t kVertical[] = {Edr_Style_PropertyValue_Auto, Edr_Style_PropertyValue_Top,
                                           Edr_Style_PropertyValue_Middle, Edr_Style_PropertyValue_Bottom};
  if (err == 0)
    err = Hangul_Edr_addPropertyType(rule, &p, Edr_Style_PropertyType_VerticalAlign, kVertical[(s->attributes >> 20) & 3]);
  if (err == 0) err = addLineHeight(rule, s->attributes & 3, s->lineSpacing);
  if (err == 0 && s->borderFill > 0) {
    // borderFill counts from 1 and 0 means none. An index past the table fails the whole style,
    // unlike a tabDef out of range, which is skipped.
    if (fills == nullptr || static_cast<uint32_t>(s->borderFill - 1) >= fillCount) return Hangul_Err_Malformed;
    err = Hangul_Edr_addBorderStyle(rule, &fills[s->borderFill - 1], nullptr, nullptr);
  }
  // tabDef counts from 0, so a negative value means no tab definition here.
  if (err == 0 && info != nullptr && s->tabDef >= 0 && static_cast<uint32_t>(s->tabDef) < info->tables.tabDefCount) {
    const Hangul_TabDef &def = info->tables.tabDefs[s->tabDef];
    if (def.count > 0 && def.items != nullptr) err = addTabStops(rule, def);
  }
  return err;
}

// Builds the rule for a shape, then lets Hangul_Edr_addStyleRule either find an equal rule in the
// sheet or add this one. The name used is stored in the shape, so shapes with equal formatting end
// up with the same style name.
long Hangul_Edr_Paragraph_Std_createStyleRule(Edr *document, Hangul_ParaShape *shape, Hangul_DocInfo *info,
                                              const Hangul_BorderFill *fills, uint32_t fillCount, uint32_t initial,
                                              Edr_StyleSheet *sheet) {
  if (shape == nullptr || sheet == nullptr) return Hangul_Err_BadArgument;
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  // The base paragraph rule's properties come first.
  for (const Edr_StyleRule *r = sheet->firstRule; r != nullptr; r = r->next) {
    // The first rule with the base selector is the one copied. If the sheet has none, the new rule
    // holds the shape's own properties alone.
    if (Edr_StyleRule_getSimpleSelector(r) != Hangul_Style_BaseParagraph) continue;
    for (const Edr_StylePropertyNode *n = r->first; n != nullptr && err == 0; n = n->next)
      err = Edr_StyleRule_addProperty(rule, &n->property);
    break;
  }
  if (err == 0) err = Hangul_Edr_Paragraph_Std_addStyle(rule, shape, info, fills, fillCount);
  // A lower bound for a new name, not the name itself. With 40 as the largest name in the sheet,
  // Hangul_Edr_Paragraph_Std_create passes 41 and a newly added rule is named 42. If an equal rule
  // exists, its name replaces this value.
  uint32_t name = initial;
  if (err == 0) err = Hangul_Edr_addStyleRule(document, &rule, &name, sheet);
  // Hangul_Edr_addStyleRule destroys a duplicate and sets rule to null, so the test prevents a
  // second destroy. A rule still held after an error is released here.
  if (rule != nullptr) Edr_StyleRule_destroy(rule);
  if (err == 0) shape->styleName = name;
  return err;
}

// Creates a paragraph group under parent and returns a handle that the caller must release. The
// shape index is checked before the group is created, so a bad index leaves nothing behind in the
// document.
long Hangul_Edr_Paragraph_Std_create(Edr *document, Edr_Object *parent, Edr_StyleSheet *sheet,
                                     const Hangul_BorderFill *fills, uint32_t fillCount, Hangul_DocInfo *info,
                                     uint32_t shape, Edr_Object **paragraph) {
  if (paragraph == nullptr || info == nullptr) return Hangul_Err_BadArgument;
  *paragraph = nullptr;
  if (shape >= info->tables.paraShapeCount) return Hangul_Err_Malformed;
  Edr_Object *group = nullptr;
  long err = Hangul_Edr_createGroup(document, parent, &group, 0, 0);
  if (err != 0) return err;
  Hangul_ParaShape *s = &info->tables.paraShapes[shape];
  // A styleName of 0 means the shape has no rule yet. The rule is built on first use and the name
  // reused afterwards, so a later change to the shape's fields has no effect unless styleName is
  // reset to 0.
  if (s->styleName == 0)
    err = Hangul_Edr_Paragraph_Std_createStyleRule(document, s, info, fills, fillCount,
                                                   Hangul_Edr_getLastBaseSelectorId(sheet), sheet);
  if (err == 0) err = Edr_Obj_setGroupStyle(document, group, s->styleName);
  if (err == 0) err = Edr_Obj_setGroupType(document, group, Hangul_Group_Paragraph);
  if (err != 0) {
    Edr_Obj_releaseHandle(document, group);
    return err;
  }
  *paragraph = group;
  return 0;
}

// Advances the numbering counters for one paragraph. Hangul_Edr_Paragraph_Std_addTabStopArray
// reads the counters as they stand, so this has to run first, and once per paragraph, for the
// number shown to include it.
long Hangul_Edr_Paragraph_Build_tabStopArray(Hangul_DocInfo *info, uint32_t shape) {
  if (info == nullptr || shape >= info->tables.paraShapeCount) return Hangul_Err_Malformed;
  Hangul_DocInfoTables &t = info->tables;
  if (t.numberingCount == 0) return 0;
  const Hangul_ParaShape &s = t.paraShapes[shape];
  uint16_t n = s.numbering;
  uint32_t b = blockOf(n);
  if (b >= t.numberingCount) return Hangul_Err_Malformed;
  Hangul_NumberingBlock &block = t.numberings[b];
  uint32_t level = levelOf(s.attributes);
  if (level >= Hangul_NumberingLevels) level = Hangul_NumberingLevels - 1;
  // The same list goes on. Returning to a shallower level clears the deeper counters: with 2, 3, 4
  // and the last paragraph at level 2, a paragraph at level 0 gives 3, 0, 0, and the next one at
  // level 1 starts again at 1.
  if (n == block.lastId) {
    if (level < block.lastLevel && level <= 5)
      for (uint32_t k = level + 1; k < Hangul_NumberingLevels; k++) block.counters[k] = 0;
    block.counters[level]++;
  } else if (n <= 1) {
    // Ids 0 and 1 share block 0, so a switch between them lands here and continues the count
    // without clearing deeper levels.
    block.counters[level]++;
  } else {
    // An id of 2 or above has a block to itself, so a differing lastId means the list is starting;
    // once lastId is stored below, later paragraphs take the first branch.
    block.counters[level] = 1;
  }
  block.lastId = n;
  block.lastLevel = static_cast<uint16_t>(level);
  return 0;
}

// Puts the number or bullet text at the front of a paragraph's content as a text group of its own.
// The heading kind is read from info rather than from the shape, so the caller must have set it
// for this paragraph. Other kinds add nothing.
long Hangul_Edr_Paragraph_Std_addTabStopArray(Edr *document, const Hangul_CharShape *charShapes,
                                              uint32_t charShapeCount, uint32_t charShape, Edr_Object *paragraph,
                                              Hangul_DocInfo *info, uint32_t shape) {
  if (info == nullptr || shape >= info->tables.paraShapeCount) return Hangul_Err_Malformed;
  Hangul_DocInfoTables &t = info->tables;
  const Hangul_ParaShape &s = t.paraShapes[shape];
  char16_t *text = nullptr;
  uint32_t length = 0;
  if (info->headingKind == 1 || info->headingKind == 2) {
    if (t.numberingCount == 0) return 0;
    uint32_t b = blockOf(s.numbering);
    if (b >= t.numberingCount) return Hangul_Err_Malformed;
    text = Hangul_TabStop_getString(t.numberings[b].levels, t.numberings[b].counters,
                                    std::min<uint32_t>(levelOf(s.attributes), Hangul_NumberingLevels - 1), &length);
  } else if (info->headingKind == 3) {
    if (t.bulletCount == 0) return 0;
    // Bullets count from 1, so 0 is malformed here, whereas for numberings 0 selects the outline's
    // block.
    if (s.numbering < 1 || s.numbering > t.bulletCount) return Hangul_Err_Malformed;
    text = static_cast<char16_t *>(Pal_Mem_malloc(2 * sizeof(char16_t)));
    if (text == nullptr) return Hangul_Err_NoMemory;
    text[0] = t.bullets[s.numbering - 1];
    text[1] = 0;
    length = 1;
  }
  if (text == nullptr) return 0;
  // Recorded rather than returned, because text is already allocated: the steps below are skipped
  // and control still reaches the release at the end.
  long err = charShapes == nullptr || charShape >= charShapeCount ? Hangul_Err_Malformed : 0;
  // In text mode the text primitives would report the number a second time, as plain text.
  if (err == 0 && Edr_isTextOutputEnabled(document)) {
    err = Edr_Primitive_textExportN(document, kNumberTextKind, text, length);
    Pal_Mem_free(text);
    return err;
  }
  Edr_Object *group = nullptr;
  if (err == 0)
    err = Hangul_Edr_createGroup(document, paragraph, &group, Hangul_Group_TextGroup, charShapes[charShape].styleName);
  Edr_Object *made = nullptr;
  if (err == 0) err = Edr_Primitive_text(document, group, Edr_InsertPosition_LastChild, &made, text, length);
  if (made != nullptr) Edr_Obj_releaseHandle(document, made);
  made = nullptr;
  // The separating space is a text object of its own in the same group, so it takes the number's
  // character style.
  if (err == 0) err = Edr_Primitive_text(document, group, Edr_InsertPosition_LastChild, &made, u" ", 1);
  if (made != nullptr) Edr_Obj_releaseHandle(document, made);
  if (group != nullptr) Edr_Obj_releaseHandle(document, group);
  Pal_Mem_free(text);
  return err;
}

long Hangul_Edr_Paragraph_getHangingIndent(Edr *document, Edr_Object *group, int32_t *length) {
  return groupLength(document, group, Edr_Style_PropertyType_HangingIndent, length);
}

long Hangul_Edr_Paragraph_getMarginLeft(Edr *document, Edr_Object *group, int32_t *length) {
  return groupLength(document, group, Edr_Style_PropertyType_MarginLeft, length);
}

// Moves amount from the left margin to the first-line indent, which keeps the first line in place:
// a margin of 1200 with an indent of -200 and an amount of 50 become 1150 and -150, and both pairs
// sum to 1000. The changed rule gets a fresh name, and the group is pointed at it.
long Hangul_Edr_Paragraph_adjustIndent(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group, int32_t amount) {
  if (document == nullptr) return Hangul_Err_NoDocument;
  if (group == nullptr) return Hangul_Err_NoGroup;
  if (sheet == nullptr) return Hangul_Err_BadArgument;
  uint32_t name = 0;
  if (Edr_Obj_getGroupStyleByIndex(document, group, 0, &name) != 0 || name == 0) return 0;
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleSheet_findRuleBySelector(document, name, &rule);
  if (err != 0 || rule == nullptr) return err;
  err = shiftLength(rule, Edr_Style_PropertyType_TextIndent, amount, amount);
  if (err == 0)
    err = shiftLength(rule, Edr_Style_PropertyType_MarginLeft, clamp32(-static_cast<int64_t>(amount)),
                      clamp32(-static_cast<int64_t>(amount)));
  uint32_t fresh = Hangul_Edr_getLastBaseSelectorId(sheet);
  if (err == 0) {
    // The old name has to go before the new one is set, or the rule would still answer to the
    // style it was taken from.
    Edr_StyleRule_removeAllSelectors(rule);
    err = Edr_StyleRule_setStyleNameSelector(rule, fresh);
  }
  // Added directly, without the search for an equal rule, so repeated calls with the same result
  // add a rule each time. The rule index picks these up when it next syncs with the sheet.
  if (err == 0) err = Edr_StyleSheet_addRule(sheet, &rule);
  if (rule != nullptr) Edr_StyleRule_destroy(rule);
  const uint32_t names[] = {fresh, 0};
  if (err == 0) err = Edr_Obj_setGroupStyles(document, group, names, 2);
  return err;
}

// Finds the last paragraph below subtree in document order. Success with a null paragraph means
// there is none; otherwise the caller owns the returned handle and must release it.
long Hangul_Edr_getLastParagraph(Edr *document, Edr_Object *subtree, Edr_Object **paragraph) {
  if (paragraph == nullptr) return Hangul_Err_BadArgument;
  *paragraph = nullptr;
  if (document == nullptr || subtree == nullptr) return Hangul_Err_BadArgument;
  long err = walkLast(document, subtree, paragraph);
  if (err != 0 && *paragraph != nullptr) {
    Edr_Obj_releaseHandle(document, *paragraph);
    *paragraph = nullptr;
  }
  return err;
}

// A section with no children counts as empty. A failed call gives 0, so a section that could not
// be read is not reported as empty.
int Hangul_Edr_sectionIsEmpty(Edr *document, Edr_Object *section) {
  if (document == nullptr || section == nullptr) return 0;
  Edr_Object *child = nullptr;
  if (Edr_Obj_getFirstChild(document, section, &child) != 0) return 0;
  bool empty = true;
  while (child != nullptr && empty) {
    empty = holdsOnlyALineFeed(document, child);
    Edr_Object *next = nullptr;
    if (empty && Edr_Obj_getNextSibling(document, child, &next) != 0) empty = false;
    Edr_Obj_releaseHandle(document, child);
    child = next;
  }
  if (child != nullptr) Edr_Obj_releaseHandle(document, child);
  return empty ? 1 : 0;
}

// Returns a handle to the previous section, which the caller must release. With no previous
// sibling the result is null and the section is left as it was; with a null argument the section
// passed in comes back.
Edr_Object *Hangul_Edr_mergeSectionWithPrevious(Edr *document, Edr_Object *section) {
  if (document == nullptr || section == nullptr) return section;
  Edr_Object *previous = nullptr;
  if (Edr_Obj_getPreviousSibling(document, section, &previous) != 0 || previous == nullptr) return previous;
  Edr_Object *first = nullptr;
  if (Edr_Obj_getFirstChild(document, section, &first) == 0 && first != nullptr) {
    Edr_Object *moved = nullptr;
    (void)Edr_moveObject(document, previous, Edr_InsertPosition_LastChild, first, &moved);
    if (moved != nullptr) Edr_Obj_releaseHandle(document, moved);
    Edr_Obj_releaseHandle(document, first);
  }
  (void)Edr_Obj_destroy(document, section);
  return previous;
}
