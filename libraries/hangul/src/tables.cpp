// Hangul tables and text boxes in the model: table, row and cell groups with their shared rules, the wrapper
// paragraph of an inline or indented table, the text-box container and the text-box table.
#include <cstdint>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "hangul/builder.h"
#include "hangul/pagesetup.h"
#include "hangul/paragraph.h"
#include "hangul/records.h"
#include "hangul/tables.h"
#include "pal/mem.h"

namespace {

using P = Edr_Style_PropertyType;

// A rule being built, destroyed unless it was handed on.
struct Rule {
  // Null while there is nothing to destroy. addShared passes the address of this field on, so the
  // destructor acts on whatever that call leaves here.
  Edr_StyleRule *rule = nullptr;
  Rule() = default;
  // Copying is barred because two owners would destroy the same rule twice.
  Rule(const Rule &) = delete;
  Rule &operator=(const Rule &) = delete;
  ~Rule() {
    if (rule != nullptr) Edr_StyleRule_destroy(rule);
  }
  // Call it once per Rule: a second call would write over the pointer to the first rule, which
  // then could not be destroyed.
  long create() { return Edr_StyleRule_create(&rule); }
  // Ownership passes to the caller, and clearing the field turns the destructor into a no-op.
  Edr_StyleRule *release() {
    Edr_StyleRule *r = rule;
    rule = nullptr;
    return r;
  }
};

// Ids are one-based and 0 means no fill. With a count of 5, id 5 gives fills[4], while ids 0 and 6
// give null, as does a null array.
const Hangul_BorderFill *fillOf(const Hangul_BorderFill *fills, uint32_t count, uint32_t id) {
  return fills != nullptr && id != 0 && id <= count ? &fills[id - 1] : nullptr;
}

// The property is scratch space for the one call, so callers deal with nothing but the error code.
long addType(Edr_StyleRule *rule, int32_t id, uint16_t keyword) {
  Edr_Style_Property p;
  return Hangul_Edr_addPropertyType(rule, &p, id, keyword);
}

long addLength(Edr_StyleRule *rule, int32_t id, int32_t units) {
  Edr_Style_Property p;
  return Hangul_Edr_addPropertyLength(rule, &p, id, units);
}

// A size of 0 counts as not given: no property is added and the call succeeds. Other values go
// through the unsigned conversion instead of a cast, so sizes above INT32_MAX are not turned
// negative here.
long addUnsignedLength(Edr_StyleRule *rule, int32_t id, uint32_t units) {
  if (units == 0) return 0;
  Edr_Style_Property p;
  return Hangul_Edr_addPropertyPos(rule, &p, id, Hangul_Edr_unsignedUnitsToLength(units));
}

// Files the rule under a shared style name.
long addShared(Edr *document, Edr_StyleSheet *sheet, Rule &rule, uint32_t *name) {
  // Without a name from the caller, a local that starts at the sheet's last base selector id is
  // passed in its place.
  uint32_t fresh = Hangul_Edr_getLastBaseSelectorId(sheet);
  return Hangul_Edr_addStyleRule(document, &rule.rule, name != nullptr ? name : &fresh, sheet);
}

// The sheet is tested before the rule is created, so a missing sheet fails with nothing to undo.
long newRule(Rule &rule, Edr_StyleSheet *sheet) {
  if (sheet == nullptr) return Hangul_Err_BadArgument;
  return rule.create();
}

// The alignment is in bits 10 to 12. Attributes of 0x0400 give 1 and so Center, 0x0800 gives 2 and
// 0x1000 gives 4, both Right. The values 3, 5, 6 and 7 yield keyword 0, which the caller still
// writes into its rule.
uint16_t tableAlignment(uint32_t attributes) {
  switch ((attributes >> 10) & 7) {
    case 0:
      return Edr_Style_PropertyValue_Left;
    case 1:
      return Edr_Style_PropertyValue_Center;
    case 2:
    case 4:
      return Edr_Style_PropertyValue_Right;
    default:
      return 0;
  }
}

// Bits 5 and 6 pick the keyword: 0x20 gives index 1, Middle, and 0x40 gives index 2, Bottom. The
// mask keeps the index within the four entries; index 3 yields keyword 0.
uint16_t cellAlignment(uint32_t listAttributes) {
  constexpr uint16_t kValues[] = {Edr_Style_PropertyValue_Top, Edr_Style_PropertyValue_Middle,
                                  Edr_Style_PropertyValue_Bottom, 0};
  return kValues[(listAttributes >> 5) & 3];
}

// The list attribute word of a holder: its second 32-bit word.
uint32_t listAttributesOf(const void *holder) {
  // The holder must have at least 8 readable bytes. Joining them one at a time, lowest first,
  // works at any address and with any byte order of the host.
  const auto *b = static_cast<const uint8_t *>(holder);
  return static_cast<uint32_t>(b[4]) | static_cast<uint32_t>(b[5]) << 8 | static_cast<uint32_t>(b[6]) << 16 |
         static_cast<uint32_t>(b[7]) << 24;
}

// The cell's size as its inline rule: its width and its height less the top and bottom margins.
long cellSizeRule(const Hangul_CellAttr *cell, Edr_StyleRule **out) {
  // The local owner destroys a half-built rule on any early failure; the caller's pointer is
  // written only on success.
  Rule rule;
  long err = rule.create();
  // A width of 0 adds no property, so the rule then leaves the width open.
  if (err == 0) err = addUnsignedLength(rule.rule, P::Edr_Style_PropertyType_Width, cell->width);
  // A negative height counts by its size. It is widened to 64 bits before the sign is changed,
  // because INT32_MIN has no positive 32-bit counterpart. A height of -1000 with margins of 141
  // and 141 gives 1000 - 282 = 718.
  int64_t height = static_cast<int64_t>(cell->height < 0 ? -static_cast<int64_t>(cell->height) : cell->height) -
                   cell->margins[Hangul_Margin_Bottom] - cell->margins[Hangul_Margin_Top];
  // Margins taller than the cell leave it to its content.
  if (err == 0 && height > 0)
    err = addLength(rule.rule, P::Edr_Style_PropertyType_Height,
                    static_cast<int32_t>(height > INT32_MAX ? INT32_MAX : height));
  if (err == 0) *out = rule.release();
  return err;
}

// On failure the rule stays with its Rule object, which destroys it when it goes out of scope;
// callers need no clean-up of their own.
long setInline(Edr *document, Edr_Object *group, Rule &rule) {
  long err = Edr_Obj_setGroupInlineStyleRule(document, group, rule.rule);
  // The group took the rule over.
  if (err == 0) rule.release();
  return err;
}

}  // namespace

// ---- Tables ------------------------------------------------------------------------------------------------

long Hangul_Edr_Table_createTableStyleRule(Edr *document, const Hangul_PageDef *page, Edr_StyleSheet *sheet,
                                           const Hangul_BorderFill *fills, uint32_t fillCount, Hangul_TableAttr *t,
                                           uint32_t *name) {
  // The table record is not const here because the name of the finished rule is stored back into
  // it.
  if (t == nullptr || page == nullptr) return Hangul_Err_BadArgument;
  // An id beyond the fill list is refused, for example 4 with a count of 3. The cell rule below is
  // more lenient: there such an id counts as no fill.
  if (t->borderFillId != 0 && (fills == nullptr || t->borderFillId > fillCount)) return Hangul_Err_BadArgument;
  Rule rule;
  long err = newRule(rule, sheet);
  bool isInline = (t->objectAttributes & Hangul_Object_Inline) != 0;
  // The layout keyword tells inline tables from the others; the inline bit also decides about text
  // alignment further down and, in createTable, about the wrapper.
  if (err == 0)
    err = addType(rule.rule, P::Edr_Style_PropertyType_TableLayout,
                  isInline ? Edr_Style_PropertyValue_WenaxHangulInlineTableLayout
                           : Edr_Style_PropertyValue_WenaxHangulTableLayout);
  if (err == 0) err = addType(rule.rule, P::Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Table);
  Edr_Style_Property p;
  // This zero is written out as a property of its own, unlike the sizes below, where a zero adds
  // nothing.
  if (err == 0) err = Hangul_Edr_addPropertyPos(rule.rule, &p, P::Edr_Style_PropertyType_TextIndent, 0);
  if (err == 0) err = addUnsignedLength(rule.rule, P::Edr_Style_PropertyType_Width, t->width);
  if (err == 0) err = addUnsignedLength(rule.rule, P::Edr_Style_PropertyType_Height, t->height);
  if (err == 0) err = Hangul_Edr_addSpacingStyle(rule.rule, t->cellSpacing);
  // Only the horizontal position goes into the rule. The result of the call is ignored, so the
  // zeros stand wherever it sets nothing.
  int32_t x = 0, y = 0;
  (void)Hangul_Util_getTablePosition(t, page, &x, &y);
  if (err == 0) err = Hangul_Edr_addPropertyPos(rule.rule, &p, P::Edr_Style_PropertyType_Left, x);
  // One mask tests both bits: a table that is inline or marked as having no horizontal alignment
  // gets no TextAlign at all.
  if (err == 0 && (t->objectAttributes & (Hangul_Object_Inline | Hangul_Object_NoHorizontalAlign)) == 0)
    err = addType(rule.rule, P::Edr_Style_PropertyType_TextAlign, tableAlignment(t->objectAttributes));
  const Hangul_BorderFill *own = fillOf(fills, fillCount, t->borderFillId);
  // The table draws its own border only when its cells are spaced apart. Whatever the spacing,
  // createCellStyleRule passes the same fill on as the second choice for the cells.
  if (err == 0 && t->cellSpacing != 0 && own != nullptr)
    err = Hangul_Edr_addBorderStyle(rule.rule, own, nullptr, nullptr);
  // The name is collected in a local first, so neither the record nor the caller's variable
  // changes when a step fails.
  uint32_t made = 0;
  if (err == 0) err = addShared(document, sheet, rule, &made);
  if (err == 0) {
    t->styleName = made;
    if (name != nullptr) *name = made;
  }
  return err;
}

// Builds from the outside in: an optional wrapper paragraph, then the shared rule, then the table
// group that uses the rule's name. With attach at 0 the outermost group is created without a
// parent, and the paragraph serves only to find the hanging indent. The handles returned belong to
// the caller.
long Hangul_Edr_Table_createTable(Edr *document, const Hangul_PageDef *page, Edr_StyleSheet *sheet,
                                  const Hangul_BorderFill *fills, uint32_t fillCount, Edr_Object *paragraph,
                                  Hangul_TableAttr *t, int attach, Edr_Object **wrapperOut, Edr_Object **group) {
  if (document == nullptr || group == nullptr || t == nullptr) return Hangul_Err_BadArgument;
  *group = nullptr;
  // Both results are cleared before any step that can fail, so after a later error the caller
  // finds null in them.
  if (wrapperOut != nullptr) *wrapperOut = nullptr;
  // Stays 0 without a paragraph; then an inline table is the one case that gets a wrapper.
  int32_t hanging = 0;
  if (paragraph != nullptr) {
    long err = Hangul_Edr_Paragraph_getHangingIndent(document, paragraph, &hanging);
    if (err != 0) return err;
  }
  bool isInline = (t->objectAttributes & Hangul_Object_Inline) != 0;
  Edr_Object *wrapper = nullptr;
  long err = 0;
  // A table that is neither inline nor in a paragraph with a hanging indent needs no wrapper and
  // goes straight under its parent.
  if (isInline || hanging != 0) {
    err = Hangul_Edr_createGroup(document, attach ? paragraph : nullptr, &wrapper, Hangul_Group_Paragraph, 0);
    Rule rule;
    if (err == 0) err = rule.create();
    // Inline wins when both reasons apply, so the hanging indent is then not offset. The wrapper
    // takes the table's size and the Inline wrapping value. The text code looks for that value:
    // such a group counts as paragraph content and is not moved as a page-anchored object.
    if (err == 0 && isInline) {
      err = Edr_Primitive_positionedOrigins(document, wrapper);
      if (err == 0)
        err = addType(rule.rule, P::Edr_Style_PropertyType_WenaxTextWrapping, Edr_Style_PropertyValue_Inline);
      if (err == 0) err = addUnsignedLength(rule.rule, P::Edr_Style_PropertyType_Width, t->width);
      if (err == 0) err = addUnsignedLength(rule.rule, P::Edr_Style_PropertyType_Height, t->height);
    } else if (err == 0) {
      err = addType(rule.rule, P::Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
      Edr_Style_Property p;
      // The margin is the indent with its sign changed, which cancels it: -2000 becomes 2000 and
      // 500 becomes -500. INT32_MIN cannot be negated in 32 bits and is mapped to INT32_MAX.
      int32_t margin = hanging == INT32_MIN ? INT32_MAX : -hanging;
      if (err == 0) err = Hangul_Edr_addPropertyPos(rule.rule, &p, P::Edr_Style_PropertyType_MarginLeft, margin);
    }
    // From here on the wrapper owns the rule if the call succeeds; otherwise it is destroyed at
    // the end of this block.
    if (err == 0) err = setInline(document, wrapper, rule);
    if (err != 0) {
      // This gives back the handle and does not take the group out of the tree.
      if (wrapper != nullptr) Edr_Obj_releaseHandle(document, wrapper);
      return err;
    }
  }
  uint32_t name = 0;
  // A missing page or a bad fill id is found only in this call, when the wrapper may already
  // exist. That is why the error is not returned at once but passes through the release below.
  err = Hangul_Edr_Table_createTableStyleRule(document, page, sheet, fills, fillCount, t, &name);
  // The wrapper comes first, then the paragraph if attaching was asked for, otherwise no parent.
  Edr_Object *parent = wrapper != nullptr ? wrapper : attach ? paragraph : nullptr;
  Edr_Object *table = nullptr;
  if (err == 0) err = Hangul_Edr_createGroup(document, parent, &table, Hangul_Group_Table, name);
  // The wrapper's handle is also given back on success when the caller did not ask for it; the
  // table remains inside the wrapper.
  if (err != 0 || wrapperOut == nullptr) {
    if (wrapper != nullptr) Edr_Obj_releaseHandle(document, wrapper);
    wrapper = nullptr;
  }
  if (err != 0) return err;
  *group = table;
  // Null here tells the caller that the table has no wrapper.
  if (wrapperOut != nullptr) *wrapperOut = wrapper;
  return 0;
}

// The rule holds nothing but the display type, so text-box rows can use it too. A null sheet is
// caught by newRule.
long Hangul_Edr_Table_createRowStyleRule(Edr *document, Edr_StyleSheet *sheet, uint32_t *name) {
  if (name == nullptr) return Hangul_Err_BadArgument;
  Rule rule;
  long err = newRule(rule, sheet);
  if (err == 0) err = addType(rule.rule, P::Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_TableRow);
  if (err == 0) err = addShared(document, sheet, rule, name);
  return err;
}

long Hangul_Edr_Table_createRow(Edr *document, Edr_StyleSheet *sheet, Edr_Object *table, Edr_Object **row) {
  if (document == nullptr || row == nullptr) return Hangul_Err_BadArgument;
  *row = nullptr;
  // Tested after the result has been cleared, so the caller reads null and not an old handle.
  if (table == nullptr) return Hangul_Err_BadArgument;
  uint32_t name = 0;
  // The rule must exist before the group, which is created with the rule's name as its style.
  long err = Hangul_Edr_Table_createRowStyleRule(document, sheet, &name);
  if (err == 0) err = Hangul_Edr_createGroup(document, table, row, Hangul_Group_TableRow, name);
  return err;
}

long Hangul_Edr_Table_createCellStyleRule(Edr *document, Edr_StyleSheet *sheet, const Hangul_BorderFill *fills,
                                          uint32_t fillCount, const Hangul_TableAttr *t, const Hangul_CellAttr *c,
                                          uint32_t *name) {
  if (document == nullptr || c == nullptr || name == nullptr) return Hangul_Err_BadArgument;
  // In text-output mode this succeeds and leaves the name untouched. The caller must set the name
  // to 0 beforehand to be able to tell that no rule was made, as setCellStyle does.
  if (Edr_isTextOutputEnabled(document) != 0) return 0;
  Rule rule;
  long err = newRule(rule, sheet);
  if (err == 0) err = addType(rule.rule, P::Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_TableCell);
  // An id outside the fill list gives null here, and the cell then gets neither a border nor the
  // padding correction.
  const Hangul_BorderFill *own = fillOf(fills, fillCount, c->borderFillId);
  int32_t left = c->margins[Hangul_Margin_Left], right = c->margins[Hangul_Margin_Right];
  int32_t top = c->margins[Hangul_Margin_Top], bottom = c->margins[Hangul_Margin_Bottom];
  if (c->borderFillId != 0 && own != nullptr) {
    // Sideways the padding gives up the full border thickness: a margin of 510 with a border of 30
    // leaves 480.
    left -= static_cast<int32_t>(Hangul_Edr_getBorderThickness(&own->left));
    right -= static_cast<int32_t>(Hangul_Edr_getBorderThickness(&own->right));
    // Vertically the padding shifts by half the difference between the borders, and the sum stays
    // the same. Margins of 141 and 141 with a bottom border of 40 and a top border of 20 give d =
    // 10, so 151 and 131. The casts come before the subtraction so that a thicker top border gives
    // a negative shift.
    int32_t d = (static_cast<int32_t>(Hangul_Edr_getBorderThickness(&own->bottom)) -
                 static_cast<int32_t>(Hangul_Edr_getBorderThickness(&own->top))) /
                2;
    top += d;
    bottom -= d;
  }
  if (err == 0) err = addLength(rule.rule, P::Edr_Style_PropertyType_PaddingLeft, left);
  if (err == 0) err = addLength(rule.rule, P::Edr_Style_PropertyType_PaddingRight, right);
  if (err == 0) err = addLength(rule.rule, P::Edr_Style_PropertyType_PaddingTop, top);
  if (err == 0) err = addLength(rule.rule, P::Edr_Style_PropertyType_PaddingBottom, bottom);
  Edr_Style_Property p;
  if (err == 0)
    err = Hangul_Edr_addPropertyNumber(rule.rule, &p, P::Edr_Style_PropertyType_WenaxTableColSpan, c->columnSpan);
  if (err == 0)
    err = Hangul_Edr_addPropertyNumber(rule.rule, &p, P::Edr_Style_PropertyType_WenaxTableRowSpan,
                                       static_cast<uint16_t>(c->rowSpan));
  if (err == 0) err = addType(rule.rule, P::Edr_Style_PropertyType_VerticalAlign, cellAlignment(c->listAttributes));
  // The cell's own fill is the condition for any border; the fills of the table and of its zone go
  // along behind it and may each be null.
  if (err == 0 && own != nullptr && t != nullptr) {
    const Hangul_BorderFill *second = fillOf(fills, fillCount, t->borderFillId);
    const Hangul_BorderFill *third = fillOf(fills, fillCount, t->zoneBorderFillId);
    err = Hangul_Edr_addBorderStyle(rule.rule, own, second, third);
  }
  if (err == 0) err = addShared(document, sheet, rule, name);
  return err;
}

// Turns an existing group into a cell: shared rule first, then the group type, then the size as an
// inline rule. createCell uses it on a group it has just made.
long Hangul_Edr_Table_setCellStyle(Edr *document, Edr_StyleSheet *sheet, const Hangul_BorderFill *fills,
                                   uint32_t fillCount, const Hangul_TableAttr *t, const Hangul_CellAttr *c,
                                   Edr_Object *group) {
  if (document == nullptr || c == nullptr || group == nullptr) return Hangul_Err_BadArgument;
  uint32_t name = 0;
  long err = Hangul_Edr_Table_createCellStyleRule(document, sheet, fills, fillCount, t, c, &name);
  // A name of 0 means that no shared rule was made, as in text-output mode; the type and the size
  // are still set.
  if (err == 0 && name != 0) err = Hangul_Edr_appendGroupStyle(document, group, name);
  if (err == 0) err = Edr_Obj_setGroupType(document, group, Hangul_Group_TableCell);
  Edr_StyleRule *size = nullptr;
  // The size goes into the cell's inline rule and not into the shared one.
  if (err == 0) err = cellSizeRule(c, &size);
  if (err == 0) {
    err = Edr_Obj_setGroupInlineStyleRule(document, group, size);
    // The rule is held by a plain pointer here, so it has to be destroyed by hand when the group
    // did not take it.
    if (err != 0) Edr_StyleRule_destroy(size);
  }
  return err;
}

long Hangul_Edr_Table_createCell(Edr *document, Edr_StyleSheet *sheet, const Hangul_BorderFill *fills,
                                 uint32_t fillCount, Edr_Object *row, const Hangul_TableAttr *t,
                                 const Hangul_CellAttr *c, Edr_Object **group) {
  if (document == nullptr || group == nullptr || c == nullptr) return Hangul_Err_BadArgument;
  *group = nullptr;
  if (row == nullptr) return Hangul_Err_BadArgument;
  Edr_Object *cell = nullptr;
  // The group starts without type or style; setCellStyle supplies both.
  long err = Hangul_Edr_createGroup(document, row, &cell, 0, 0);
  if (err == 0) err = Hangul_Edr_Table_setCellStyle(document, sheet, fills, fillCount, t, c, cell);
  if (err != 0) {
    // The result is still null at this point, so the caller has no handle to release after an
    // error.
    if (cell != nullptr) Edr_Obj_releaseHandle(document, cell);
    return err;
  }
  *group = cell;
  return 0;
}

// ---- Text boxes --------------------------------------------------------------------------------------------

long Hangul_Edr_createTextBoxStyleRule(void *, uint32_t width, uint32_t height, const void *holder,
                                       Edr_StyleRule **out) {
  // The first parameter is not used, and addTextboxContainerGroup passes null for it.
  if (out == nullptr || holder == nullptr) return Hangul_Err_BadArgument;
  *out = nullptr;
  Rule rule;
  long err = rule.create();
  if (err == 0) err = addType(rule.rule, P::Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
  // Bits 5 and 6 again, but with a different reading of the value 3: here 1 and 3 both mean
  // Middle, while cellAlignment turns 3 into keyword 0 and the text-box cell rule turns it into
  // Bottom.
  uint32_t alignment = (listAttributesOf(holder) >> 5) & 3;
  uint16_t vertical = alignment == 0   ? Edr_Style_PropertyValue_Top
                      : alignment == 2 ? Edr_Style_PropertyValue_Bottom
                                       : Edr_Style_PropertyValue_Middle;
  if (err == 0) err = addType(rule.rule, P::Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment, vertical);
  if (err == 0) err = addUnsignedLength(rule.rule, P::Edr_Style_PropertyType_Width, width);
  if (err == 0) err = addUnsignedLength(rule.rule, P::Edr_Style_PropertyType_Height, height);
  // The caller becomes the owner of the rule; on an error its pointer stays null.
  if (err == 0) *out = rule.release();
  return err;
}

long Hangul_Edr_addTextboxContainerGroup(Edr *document, Edr_Object *parent, uint32_t width, uint32_t height,
                                         const void *holder, Edr_Object **group) {
  if (document == nullptr || group == nullptr || holder == nullptr) return Hangul_Err_BadArgument;
  *group = nullptr;
  Edr_Object *made = nullptr;
  long err = Hangul_Edr_createGroup(document, parent, &made, 0, 0);
  // Nothing is held yet, so this error needs no clean-up.
  if (err != 0) return err;
  Rule rule;
  // The rule is delivered straight into the owner, which destroys it if the group does not take it
  // over in the next step.
  err = Hangul_Edr_createTextBoxStyleRule(nullptr, width, height, holder, &rule.rule);
  if (err == 0) err = setInline(document, made, rule);
  if (err != 0) {
    // The group stays in the tree without its rule.
    Edr_Obj_releaseHandle(document, made);
    return err;
  }
  *group = made;
  return 0;
}

long Hangul_Edr_createTextboxTableStyleRule(Edr *document, Edr_StyleSheet *sheet, const Hangul_TextObject *o,
                                            uint32_t *name) {
  // The sheet is checked here along with the other arguments, so the rule is created directly and
  // not through newRule.
  if (sheet == nullptr || name == nullptr || o == nullptr) return Hangul_Err_BadArgument;
  Rule rule;
  long err = rule.create();
  if (err == 0) err = addType(rule.rule, P::Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Table);
  if (err == 0) err = addUnsignedLength(rule.rule, P::Edr_Style_PropertyType_Width, o->width);
  if (err == 0) err = addUnsignedLength(rule.rule, P::Edr_Style_PropertyType_Height, o->height);
  // The vertical position comes first in this argument list.
  if (err == 0) err = Hangul_Edr_addPostioningStyle(rule.rule, o->y, o->x);
  // Text boxes have no entry in the fill list: their border is worked out from the object's line
  // into a local fill, which is needed only until the next call returns.
  Hangul_BorderFill border{};
  Hangul_Edr_getBorderInfo(&o->line, &border);
  if (err == 0) err = Hangul_Edr_addBorderStyle(rule.rule, &border, nullptr, nullptr);
  if (err == 0) err = addShared(document, sheet, rule, name);
  return err;
}

long Hangul_Edr_createTextboxRowStyleRule(Edr *document, Edr_StyleSheet *sheet, uint32_t *name) {
  if (sheet == nullptr || name == nullptr) return Hangul_Err_BadArgument;
  // A text-box row needs the same rule as a table row.
  return Hangul_Edr_Table_createRowStyleRule(document, sheet, name);
}

long Hangul_Edr_createTextboxCellStyleRule(Edr *document, Edr_StyleSheet *sheet, const Hangul_TextObject *o,
                                           uint32_t *name) {
  if (sheet == nullptr || name == nullptr || o == nullptr) return Hangul_Err_BadArgument;
  Rule rule;
  long err = rule.create();
  if (err == 0) err = addType(rule.rule, P::Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_TableCell);
  // The single cell gets the same width and height as the table around it.
  if (err == 0) err = addUnsignedLength(rule.rule, P::Edr_Style_PropertyType_Width, o->width);
  if (err == 0) err = addUnsignedLength(rule.rule, P::Edr_Style_PropertyType_Height, o->height);
  // The order left, right, top, bottom has to match the order of the two margin arrays, since one
  // index serves all three.
  constexpr int32_t kPadding[] = {P::Edr_Style_PropertyType_PaddingLeft, P::Edr_Style_PropertyType_PaddingRight,
                                  P::Edr_Style_PropertyType_PaddingTop, P::Edr_Style_PropertyType_PaddingBottom};
  // The table has no margin of its own, so the cell's padding takes in both: an outer margin of
  // 100 and an inner one of 283 give 383. The sum is formed in 32 bits.
  for (int i = 0; i < 4 && err == 0; i++)
    err = addLength(rule.rule, kPadding[i], static_cast<int32_t>(o->outerMargins[i]) + o->innerMargins[i]);
  // Both 2 and 3 select Bottom.
  constexpr uint16_t kVertical[] = {Edr_Style_PropertyValue_Top, Edr_Style_PropertyValue_Middle,
                                    Edr_Style_PropertyValue_Bottom, Edr_Style_PropertyValue_Bottom};
  if (err == 0)
    err = addType(rule.rule, P::Edr_Style_PropertyType_VerticalAlign, kVertical[(o->textAttributes >> 5) & 3]);
  if (err == 0) err = addShared(document, sheet, rule, name);
  return err;
}

// Builds a table with one row and one cell. Without a text object the table and the cell are
// created unstyled, and setTextboxTableStyles can add their styles later. The caller releases the
// two handles it receives.
long Hangul_Edr_createTextboxTable(Edr *document, Edr_StyleSheet *sheet, Edr_Object *parent, const Hangul_TextObject *o,
                                   Edr_Object **tableOut, Edr_Object **cellOut) {
  if (document == nullptr || sheet == nullptr || tableOut == nullptr || cellOut == nullptr)
    return Hangul_Err_BadArgument;
  *tableOut = *cellOut = nullptr;
  // A name that stays 0 creates its group without a shared rule.
  uint32_t tableName = 0, rowName = 0, cellName = 0;
  long err = o != nullptr ? Hangul_Edr_createTextboxTableStyleRule(document, sheet, o, &tableName) : 0;
  Edr_Object *table = nullptr, *row = nullptr, *cell = nullptr;
  if (err == 0) err = Hangul_Edr_createGroup(document, parent, &table, Hangul_Group_Table, tableName);
  // The row rule does not depend on the text object, so it is made in either case.
  if (err == 0) err = Hangul_Edr_createTextboxRowStyleRule(document, sheet, &rowName);
  if (err == 0) err = Hangul_Edr_createGroup(document, table, &row, Hangul_Group_TableRow, rowName);
  if (err == 0 && o != nullptr) err = Hangul_Edr_createTextboxCellStyleRule(document, sheet, o, &cellName);
  if (err == 0) err = Hangul_Edr_createGroup(document, row, &cell, Hangul_Group_TableCell, cellName);
  // The row is not handed out, so its handle is given back on success as well as on failure.
  if (row != nullptr) Edr_Obj_releaseHandle(document, row);
  if (err != 0) {
    if (cell != nullptr) Edr_Obj_releaseHandle(document, cell);
    if (table != nullptr) Edr_Obj_releaseHandle(document, table);
    return err;
  }
  *tableOut = table;
  *cellOut = cell;
  return 0;
}

// Gives styles to a table and cell that already exist. The row is left alone because
// createTextboxTable has styled it by then.
long Hangul_Edr_setTextboxTableStyles(Edr *document, Edr_StyleSheet *sheet, const Hangul_TextObject *o,
                                      Edr_Object *table, Edr_Object *cell) {
  if (document == nullptr || table == nullptr || cell == nullptr) return Hangul_Err_BadArgument;
  uint32_t tableName = 0, cellName = 0;
  // The sheet, the text object and the name are checked inside this call, before anything is
  // changed.
  long err = Hangul_Edr_createTextboxTableStyleRule(document, sheet, o, &tableName);
  if (err == 0) err = Hangul_Edr_appendGroupStyle(document, table, tableName);
  if (err == 0) err = Hangul_Edr_createTextboxCellStyleRule(document, sheet, o, &cellName);
  // If one of the two cell steps fails, the table keeps the style it was given above.
  if (err == 0) err = Hangul_Edr_appendGroupStyle(document, cell, cellName);
  return err;
}
