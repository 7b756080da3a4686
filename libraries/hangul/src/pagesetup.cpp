// Hangul page setup: page borders and fills on master pages, the page-number masters and field, and the
// section switches for page numbers and columns.
#include "hangul/pagesetup.h"

#include <cstdint>
#include <string>

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr/traverse.h"
#include "hangul/records.h"
#include "pal/mem.h"

namespace {

using T = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// Both kinds of master id are built to fit 16 bits: the section or child count goes into the high
// byte, the variant or page type into the low one.
constexpr uint32_t kMasterIdMask = 0xFFFF;
constexpr uint32_t kMasterIdShift = 8;
constexpr uint32_t kLastFormat = 14;
constexpr uint32_t kVariantCount = 6;
// Variants 0 to 2 use the paper as it stands, and variants 3 to 5 swap its width and height.
constexpr uint32_t kLandscapeVariant = 3;
constexpr char16_t kPageNumberPlaceholder = u'0';

// The keywords of the page-number formats 1 to 14.
constexpr uint16_t kFormats[kLastFormat] = {
    V::Edr_Style_PropertyValue_CircleNumber,   V::Edr_Style_PropertyValue_UpperRoman,
    V::Edr_Style_PropertyValue_LowerRoman,     V::Edr_Style_PropertyValue_UpperAlpha,
    V::Edr_Style_PropertyValue_LowerAlpha,     V::Edr_Style_PropertyValue_UpperAlpha,
    V::Edr_Style_PropertyValue_LowerAlpha,     V::Edr_Style_PropertyValue_KoreanGanada,
    V::Edr_Style_PropertyValue_KoreanGanada,   V::Edr_Style_PropertyValue_KoreanChosung,
    V::Edr_Style_PropertyValue_KoreanChosung,  V::Edr_Style_PropertyValue_Decimal,
    V::Edr_Style_PropertyValue_CjkIdeographic, V::Edr_Style_PropertyValue_CjkIdeographic,
};

// A claimed group, released however the scope ends.
class Claimed {
 public:
  // Keeps the document because releasing a handle needs it, so the document has to outlive this
  // object.
  explicit Claimed(Edr *document) : document_(document) {}
  ~Claimed() { reset(); }
  Claimed(const Claimed &) = delete;
  Claimed &operator=(const Claimed &) = delete;
  Edr_Object *get() const { return group_; }
  // Drops a handle still held before giving out the slot, so that filling it a second time loses
  // nothing. The address is good only while this object lives.
  Edr_Object **out() {
    reset();
    return &group_;
  }
  void reset() {
    if (group_ != nullptr) Edr_Obj_releaseHandle(document_, group_);
    group_ = nullptr;
  }
  // Gives the handle up without releasing it. Use it where another call ends the group's life, as
  // Edr_Obj_destroy does in Hangul_Edr_handleNewMulCol; otherwise the destructor would release the
  // handle again.
  Edr_Object *release() {
    Edr_Object *g = group_;
    group_ = nullptr;
    return g;
  }

 private:
  Edr *document_;
  Edr_Object *group_ = nullptr;
};

// A rule being built, destroyed unless the sheet took it.
class Rule {
 public:
  Rule() = default;
  ~Rule() {
    if (rule_ != nullptr) Edr_StyleRule_destroy(rule_);
  }
  Rule(const Rule &) = delete;
  Rule &operator=(const Rule &) = delete;
  // Overwrites the slot without destroying what it held, so call it once, on an empty Rule.
  long create() { return Edr_StyleRule_create(&rule_); }
  Edr_StyleRule *get() const { return rule_; }
  // Lends the slot to a call that may take the rule or fill in a new one. The destructor looks at
  // the slot afterwards, so a call that takes the rule has to leave null there, or the rule would
  // be destroyed while still in use.
  Edr_StyleRule **out() { return &rule_; }
  Edr_StyleRule *release() {
    Edr_StyleRule *r = rule_;
    rule_ = nullptr;
    return r;
  }

 private:
  Edr_StyleRule *rule_ = nullptr;
};

// Clamps instead of wrapping. Offsets and sizes are worked out in 64 bits, and a result such as
// 3000000000 is stored as 2147483647 rather than turning negative.
int32_t toInt(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v); }

bool landscape(const Hangul_PageDef &page) { return (page.attributes & 1u) != 0; }

// A rule of one property on the group.
template <typename Fill>
long singleRule(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group, Fill fill) {
  // The rule is filled first and only then goes to the sheet and the group. If fill fails, nothing
  // reaches either of them and the destructor destroys the rule. The property is passed
  // uninitialised as scratch space, so fill must initialise it, and fill may use it for several
  // properties in turn.
  Rule rule;
  long err = rule.create();
  Edr_Style_Property p;
  if (err == 0) err = fill(rule.get(), &p);
  if (err == 0) err = Hangul_Edr_addRuleToGroup(document, sheet, group, rule.out());
  return err;
}

// One scratch property serves all four margins, one after the other. The first error ends the
// chain and leaves the rule partly filled, so callers have to drop it.
long addMargins(Edr_StyleRule *rule, int64_t top, int64_t bottom, int64_t left, int64_t right) {
  Edr_Style_Property p;
  long err = Hangul_Edr_addPropertyLength(rule, &p, T::Edr_Style_PropertyType_MarginTop, toInt(top));
  if (err == 0) err = Hangul_Edr_addPropertyLength(rule, &p, T::Edr_Style_PropertyType_MarginBottom, toInt(bottom));
  if (err == 0) err = Hangul_Edr_addPropertyLength(rule, &p, T::Edr_Style_PropertyType_MarginLeft, toInt(left));
  if (err == 0) err = Hangul_Edr_addPropertyLength(rule, &p, T::Edr_Style_PropertyType_MarginRight, toInt(right));
  return err;
}

// Offsets from the paper's edges, in Hangul units.
struct Offsets {
  // Callers fill this with plain brace lists, so a change in the order of the fields would
  // silently swap the edges.
  int64_t top, bottom, left, right;
};

// A box of the master group: a positioned group, a group with the offsets as margins, and the box itself with
// its size and the border fill.
long placeBox(Edr *document, Edr_StyleSheet *sheet, Edr_Object *master, const Hangul_PageDef &page,
              const Hangul_BorderFill &fill, const Offsets &o) {
  // These hold only handles to the nested groups and release them on each way out, early returns
  // included.
  Claimed outer(document), inner(document), box(document);
  long err = Hangul_Edr_createGroup(document, master, outer.out(), 0, 0);
  if (err == 0) err = Edr_Primitive_positionedOrigins(document, outer.get());
  if (err == 0) err = Hangul_Edr_createGroup(document, outer.get(), inner.out(), 0, 0);
  if (err == 0)
    err = singleRule(document, sheet, inner.get(), [&](Edr_StyleRule *r, Edr_Style_Property *p) {
      long e = addMargins(r, o.top, o.bottom, o.left, o.right);
      return e != 0 ? e
                    : Hangul_Edr_addPropertyType(r, p, T::Edr_Style_PropertyType_Display,
                                                 V::Edr_Style_PropertyValue_Block);
    });
  if (err == 0) err = Hangul_Edr_createGroup(document, inner.get(), box.out(), 0, 0);
  if (err != 0) return err;
  // The paper's sizes are stored for upright use, so landscape swaps them: a paper of 600 by 800
  // gives a page 800 wide and 600 high.
  const int64_t pageWidth = landscape(page) ? page.paperHeight : page.paperWidth;
  const int64_t pageHeight = landscape(page) ? page.paperWidth : page.paperHeight;
  const int64_t width = pageWidth - o.left - o.right;
  const int64_t height = pageHeight - o.top - o.bottom;
  // The size set on the box leaves out its border lines, so their thickness is taken off to keep
  // the outer edge at the offsets. With a page 600 wide, offsets of 50 on both sides and lines of
  // 2, the width is 600 - 100 - 4 = 496.
  const int64_t sideLines =
      int64_t{Hangul_Edr_getBorderThickness(&fill.left)} + Hangul_Edr_getBorderThickness(&fill.right);
  const int64_t endLines =
      int64_t{Hangul_Edr_getBorderThickness(&fill.top)} + Hangul_Edr_getBorderThickness(&fill.bottom);
  return singleRule(document, sheet, box.get(), [&](Edr_StyleRule *r, Edr_Style_Property *p) {
    long e = Hangul_Edr_addPropertyType(r, p, T::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block);
    // If the lines use up exactly the whole width or height, no size is written for either
    // direction. The border and fill are still added.
    if (e == 0 && width != sideLines && height != endLines)
      e = Hangul_Edr_addSizeStyle(r, toInt(width - sideLines), toInt(height - endLines));
    return e != 0 ? e : Hangul_Edr_addBorderStyle(r, &fill, nullptr, nullptr);
  });
}

// A line kind of 0 means no line. The diagonal is not asked about, so a diagonal alone does not
// bring about a box for lines.
bool hasLines(const Hangul_BorderFill &f) {
  return f.left.kind != 0 || f.right.kind != 0 || f.top.kind != 0 || f.bottom.kind != 0;
}

// The offsets of the header's and footer's room unless the attributes keep them out.
int64_t withHeader(const Hangul_PageDef &page, uint32_t attributes) {
  // Bit 1 set leaves the header out. With a top margin of 100 and a header of 40, the offset is
  // 140 when the bit is clear and 100 when it is set.
  return int64_t{page.marginTop} + ((attributes & 2u) == 0 ? page.header : 0);
}
// The same sum at the bottom edge, steered by bit 2.
int64_t withFooter(const Hangul_PageDef &page, uint32_t attributes) {
  return int64_t{page.marginBottom} + ((attributes & 4u) == 0 ? page.footer : 0);
}

// The watermark rule that names a decoration master for its page type.
long watermarkRule(Edr *document, Edr_StyleSheet *sheet, Edr_Object *section, uint32_t id, uint32_t pageType) {
  return singleRule(document, sheet, section, [&](Edr_StyleRule *r, Edr_Style_Property *p) {
    const int32_t n = static_cast<int32_t>(id & kMasterIdMask);
    long e = 0;
    // An even type sets only the even number, and an odd type sets the first and odd ones, so the
    // first page follows the odd pages. A type that is neither sets all three.
    if (pageType != Hangul_PageType_Even) {
      e = Hangul_Edr_addPropertyNumber(r, p, T::Edr_Style_PropertyType_WenaxWatermarkFirst, n);
      if (e == 0) e = Hangul_Edr_addPropertyNumber(r, p, T::Edr_Style_PropertyType_WenaxWatermarkOdd, n);
    }
    if (e == 0 && pageType != Hangul_PageType_Odd)
      e = Hangul_Edr_addPropertyNumber(r, p, T::Edr_Style_PropertyType_WenaxWatermarkEven, n);
    return e;
  });
}

// The position a page-number variant shows: the outside and inside positions settle on a side in variants 1
// and 2.
uint32_t positionFor(uint32_t p, uint32_t variant) {
  if (variant != 1 && variant != 2) return p;
  const bool first = variant == 1;
  // Position 7 becomes 1 in variant 1 and 3 in variant 2, which horizontalFor reads as left and
  // right. Position 9 takes the opposite sides, and 8 and 10 do the same at the bottom with 4 and
  // 6.
  switch (p) {
    case 7:
      return first ? 1 : 3;
    case 8:
      return first ? 4 : 6;
    case 9:
      return first ? 3 : 1;
    case 10:
      return first ? 6 : 4;
    default:
      return p;
  }
}

// The result 0 stands for no alignment, and the caller then adds no property.
uint16_t verticalFor(uint32_t p) {
  switch (p) {
    case 1:
    case 2:
    case 3:
    case 7:
    case 9:
      return V::Edr_Style_PropertyValue_Top;
    case 4:
    case 5:
    case 6:
    case 8:
    case 10:
      return V::Edr_Style_PropertyValue_Bottom;
    default:
      return 0;
  }
}

uint16_t horizontalFor(uint32_t p) {
  switch (p) {
    case 1:
    case 4:
      return V::Edr_Style_PropertyValue_Left;
    case 2:
    case 5:
      return V::Edr_Style_PropertyValue_Center;
    case 3:
    case 6:
      return V::Edr_Style_PropertyValue_Right;
    default:
      return 0;
  }
}

// One page-number variant in its master group.
long pageNumberVariant(Edr *document, Edr_StyleSheet *sheet, uint32_t charStyle, const Hangul_PageDef &page,
                       Edr_Object *section, uint32_t sectionIndex, const Hangul_PageNumPos &pos, uint32_t variant) {
  const uint32_t id = Hangul_Edr_pageNumberMasterId(sectionIndex, variant);
  Claimed master(document);
  long err = Edr_getMasterPageGroup(document, id, Hangul_Master_PageNumber, master.out());
  if (err != 0) return err;
  // A master that already has content was filled by an earlier call with the same id. Stopping
  // here keeps a second number from being put on the page.
  if (Edr_Obj_countChildren(document, master.get()) > 0) return 0;
  // Id 0 comes from variant 0 of section index 0. Its master is still filled below, but the
  // section gets no rule naming it.
  if (id != 0)
    err = singleRule(document, sheet, section, [&](Edr_StyleRule *r, Edr_Style_Property *p) {
      return Hangul_Edr_addPropertyNumber(r, p, T::Edr_Style_PropertyType_WenaxPageNumberId, static_cast<int32_t>(id));
    });
  if (err != 0) return err;
  uint32_t p = positionFor(Hangul_PageNumPos_positionOf(pos.attributes), variant);
  // The variant decides the orientation here, not the page's own attributes, because masters for
  // both orientations are built for the same section.
  const bool turned = variant >= kLandscapeVariant;
  const int64_t pageWidth = turned ? page.paperHeight : page.paperWidth;
  const int64_t pageHeight = turned ? page.paperWidth : page.paperHeight;
  int64_t top = page.marginTop, bottom = page.marginBottom;
  if (page.header == 0 && p >= 1 && p <= 3) {
    bottom = page.marginTop;
    top = 0;
    p += 3;
  } else if (page.footer == 0 && p >= 4 && p <= 6) {
    // With no footer, a bottom number moves into the bottom margin. On a page 800 high with a
    // bottom margin of 60, top becomes 740 and bottom 0, which leaves a strip 60 high. Position 5
    // turns into 2, so the number sits centred at the top of that strip.
    top = pageHeight - page.marginBottom;
    bottom = 0;
    p -= 3;
  }
  const int64_t left = page.marginLeft, right = page.marginRight;
  err = singleRule(document, sheet, master.get(), [&](Edr_StyleRule *r, Edr_Style_Property *q) {
    long e = addMargins(r, top, bottom, left, right);
    return e != 0
               ? e
               : Hangul_Edr_addPropertyType(r, q, T::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block);
  });
  const int64_t width = pageWidth - left - right;
  const int64_t height = pageHeight - top - bottom;
  // Shared by the table and its cell, so that both get the same size. A width or height of zero
  // means no size is written, which is not an error.
  auto size = [&](Edr_StyleRule *r) {
    return width == 0 || height == 0 ? 0 : Hangul_Edr_addSizeStyle(r, toInt(width), toInt(height));
  };
  // The number stands in a table of one row and one cell. The cell is as large as the area between
  // the margins and carries the alignments, which put the number at the wanted edge and side.
  Claimed table(document), row(document), cell(document);
  if (err == 0) err = Hangul_Edr_createGroup(document, master.get(), table.out(), Hangul_Group_Table, 0);
  if (err == 0)
    err = singleRule(document, sheet, table.get(), [&](Edr_StyleRule *r, Edr_Style_Property *q) {
      long e = Hangul_Edr_addPropertyType(r, q, T::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Table);
      return e != 0 ? e : size(r);
    });
  if (err == 0) err = Hangul_Edr_createGroup(document, table.get(), row.out(), Hangul_Group_TableRow, 0);
  if (err == 0)
    err = singleRule(document, sheet, row.get(), [&](Edr_StyleRule *r, Edr_Style_Property *q) {
      return Hangul_Edr_addPropertyType(r, q, T::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_TableRow);
    });
  if (err == 0) err = Hangul_Edr_createGroup(document, row.get(), cell.out(), Hangul_Group_TableCell, 0);
  if (err == 0)
    err = singleRule(document, sheet, cell.get(), [&](Edr_StyleRule *r, Edr_Style_Property *q) {
      long e =
          Hangul_Edr_addPropertyType(r, q, T::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_TableCell);
      if (e == 0) e = size(r);
      if (e == 0 && verticalFor(p) != 0)
        e = Hangul_Edr_addPropertyType(r, q, T::Edr_Style_PropertyType_VerticalAlign, verticalFor(p));
      if (e == 0 && horizontalFor(p) != 0)
        e = Hangul_Edr_addPropertyType(r, q, T::Edr_Style_PropertyType_TextAlign, horizontalFor(p));
      return e;
    });
  // The dash stands in for whichever of prefix and suffix is not set. With a dash of '-', no
  // prefix and a suffix of ')', the text starts with '-' and ends with ')'. If the dash is 0 as
  // well, nothing is added on that side.
  if (err == 0)
    err = Hangul_Edr_addPageNumber(document, sheet, charStyle, cell.get(), Hangul_PageNumPos_formatOf(pos.attributes),
                                   pos.prefix != 0 ? pos.prefix : pos.dash, pos.suffix != 0 ? pos.suffix : pos.dash);
  return err;
}

// A one-character text as the last child.
long addCharacter(Edr *document, Edr_Object *group, char16_t c) {
  return Edr_Primitive_text(document, group, Edr_InsertPosition_LastChild, nullptr, &c, 1);
}

// The builder's rule of the style name, copied; null when the sheet has none.
long copyRuleOf(Edr_StyleSheet *sheet, uint32_t name, Edr_StyleRule **copy) {
  *copy = nullptr;
  // The first rule with this name wins. The caller gets a copy because it goes on to remove
  // properties, while the original must keep serving the groups that use it. A missing rule is no
  // error, so callers have to test the copy for null as well.
  for (const Edr_StyleRule *r = sheet->firstRule; r != nullptr; r = r->next)
    if (Edr_StyleRule_getSimpleSelector(r) == name) return Edr_StyleRule_copy(copy, r);
  return 0;
}

long styleNamesOf(Edr *document, Edr_Object *group, uint32_t **names) {
  *names = nullptr;
  // The names come back as an array ended by 0, or as null, and the caller frees it with
  // Pal_Mem_free.
  return Edr_Obj_getGroupStyles(document, group, names);
}

}  // namespace

uint16_t Hangul_Edr_pageNumberFormat(uint32_t format) {
  // The table starts at format 1, hence the shift by one below: format 2 reads entry 1, upper-case
  // Roman. Format 0 and formats above 14 fall back to decimal.
  if (format == 0 || format > kLastFormat) return V::Edr_Style_PropertyValue_Decimal;
  return kFormats[format - 1];
}

uint32_t Hangul_Edr_decorationMasterId(uint32_t rootChildren, uint32_t pageType) {
  // Three root children and page type 0 give 3 * 256 + 0 + 1 = 769. The result depends on how many
  // children the root has at the time of the call, and the mask makes the ids repeat after 256
  // children.
  return (rootChildren * 256 + pageType + 1) & kMasterIdMask;
}

uint32_t Hangul_Edr_pageNumberMasterId(uint32_t sectionIndex, uint32_t variant) {
  // Section 2 with variant 4 gives 2 * 256 + 4 = 516. The remainder keeps the id within 16 bits,
  // so section 256 shares its ids with section 0.
  return ((sectionIndex % 256) << kMasterIdShift) + variant;
}

long Hangul_Edr_appendGroupStyle(Edr *document, Edr_Object *group, uint32_t name) {
  int has = 0;
  long err = Edr_Obj_hasStyleRef(document, group, name, &has);
  // A group that already has the name is left alone and counts as success, so no name is listed
  // twice by this call.
  if (err != 0 || has) return err;
  uint32_t *atoms = nullptr;
  if ((err = styleNamesOf(document, group, &atoms)) != 0) return err;
  size_t n = 0;
  while (atoms != nullptr && atoms[n] != 0) ++n;
  // The group's styles are set as a whole list, so the old names are carried over with the new one
  // behind them. Names 5 and 9 give n = 2 and a list of four entries: 5, 9, the new name and the
  // closing 0.
  auto *list = static_cast<uint32_t *>(Pal_Mem_malloc((n + 2) * sizeof(uint32_t)));
  if (list == nullptr) {
    Pal_Mem_free(atoms);
    return Hangul_Err_NoMemory;
  }
  for (size_t i = 0; i < n; ++i) list[i] = atoms[i];
  list[n] = name;
  list[n + 1] = 0;
  Pal_Mem_free(atoms);
  err = Edr_Obj_setGroupStyles(document, group, list, n + 2);
  Pal_Mem_free(list);
  return err;
}

long Hangul_Edr_addRuleToGroup(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group, Edr_StyleRule **rule) {
  // The name is passed by address, and the value it holds after the rule was added is the one the
  // group gets. The rule has to reach the sheet first, so that a failure leaves the group without
  // a name that has no rule.
  uint32_t name = Hangul_Edr_getLastBaseSelectorId(sheet);
  long err = Hangul_Edr_addStyleRule(document, rule, &name, sheet);
  return err != 0 ? err : Hangul_Edr_appendGroupStyle(document, group, name);
}

long Hangul_Edr_createPageRule(Edr_StyleRule **out, const Hangul_PageRuleValues *v) {
  if (out == nullptr || v == nullptr) return Hangul_Err_BadArgument;
  *out = nullptr;
  // The output stays null until the last property is in. Any failure destroys the half-built rule
  // here, and on success the caller owns it and has to put it into a sheet or destroy it.
  Rule rule;
  long err = rule.create();
  Edr_StyleRule *r = rule.get();
  Edr_Style_Property p;
  if (err == 0) err = addMargins(r, v->top, v->bottom, v->left, v->right);
  if (err == 0) err = Hangul_Edr_addSizeStyle(r, v->width, v->height);
  if (err == 0) err = Hangul_Edr_addPropertyLength(r, &p, T::Edr_Style_PropertyType_FontSize, Hangul_PageRule_FontSize);
  if (err == 0) {
    const size_t n = std::char_traits<char>::length(Hangul_TabFontFamily);
    auto *face = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
    if (face == nullptr) return Hangul_Err_NoMemory;
    // Copies the closing zero too, while the length given to the property leaves it out. Each char
    // is widened on its own, which is right only for a family name in ASCII.
    for (size_t i = 0; i <= n; ++i) face[i] = static_cast<char16_t>(Hangul_TabFontFamily[i]);
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyString(&p, T::Edr_Style_PropertyType_FontFamily, face, static_cast<int64_t>(n));
    err = Edr_StyleRule_addProperty(r, &p);
    // Runs whether or not the rule accepted the property, so a failed add is cleaned up as well.
    // The line height further down follows the same pattern.
    Edr_Style_destroyProperty(&p);
  }
  if (err == 0) {
    Edr_Style_Color white{255, 255, 255, 255};
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyColor(&p, T::Edr_Style_PropertyType_BackgroundColor, &white);
    err = Edr_StyleRule_addProperty(r, &p);
  }
  if (err == 0)
    err = Hangul_Edr_addPropertyType(r, &p, T::Edr_Style_PropertyType_WhiteSpace, V::Edr_Style_PropertyValue_Wrap);
  if (err == 0)
    err = Hangul_Edr_addPropertyType(r, &p, T::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block);
  if (err == 0) {
    Edr_Style_LineHeight *height = nullptr;
    err = Edr_Style_LineHeight_create(&height, Edr_Style_LineHeight_Relative, Hangul_PageRule_LineHeight,
                                      Hangul_PageRule_LineLeading);
    if (err == 0) {
      Edr_Style_initialiseProperty(&p);
      Edr_Style_setPropertyLineHeight(&p, T::Edr_Style_PropertyType_WenaxLineHeight, height);
      err = Edr_StyleRule_addProperty(r, &p);
      Edr_Style_destroyProperty(&p);
    }
  }
  if (err == 0) *out = rule.release();
  return err;
}

long Hangul_Edr_addPageFillAndBorder(Edr *document, Edr_Object *section, Edr_StyleSheet *sheet,
                                     const Hangul_PageDef *page, const Hangul_BorderFill *fills, uint32_t fillCount,
                                     const Hangul_PageBorderFill *border, uint32_t pageType) {
  if (document == nullptr || section == nullptr || sheet == nullptr || page == nullptr || border == nullptr)
    return Hangul_Err_BadArgument;
  // Border fill ids count from 1. Id 0, an id beyond the table or a missing table means there is
  // nothing to draw, and returning before the master is fetched leaves the document untouched.
  if (border->borderFillId == 0 || border->borderFillId > fillCount || fills == nullptr) return 0;
  const Hangul_BorderFill &source = fills[border->borderFillId - 1];
  Claimed root(document);
  long err = Edr_getRoot(document, root.out());
  if (err != 0) return err;
  const uint32_t children = static_cast<uint32_t>(Edr_Obj_countChildren(document, root.get()));
  const uint32_t id = Hangul_Edr_decorationMasterId(children, pageType);
  Claimed master(document);
  if ((err = Edr_getMasterPageGroup(document, id, Hangul_Master_Background, master.out())) != 0) return err;
  const uint32_t a = border->attributes;
  bool placed = false;
  if (source.fillKinds != 0) {
    // Fill and lines can cover different areas, so each gets its own box from its own altered copy
    // of the source. This copy loses its lines and the next one its fill. The fill box is created
    // first, which puts the lines after it in the master.
    Hangul_BorderFill fill = source;
    fill.left.kind = fill.right.kind = fill.top.kind = fill.bottom.kind = fill.diagonal.kind = 0;
    Offsets o{};
    // Bits 3 and 4 choose the filled area. Values 0 and 3 keep all offsets at zero and fill the
    // whole page, 1 fills inside the margins, and 2 widens that by the gaps. With a top margin of
    // 100, a header of 40 and a gap of 10, the top offset is 140 for 1 and 130 for 2.
    const uint32_t area = (a >> 3) & 3u;
    if (area == 1 || area == 2) {
      o = {withHeader(*page, a), withFooter(*page, a), page->marginLeft, page->marginRight};
      if (area == 2) {
        o.top -= border->gapTop;
        o.bottom -= border->gapBottom;
        o.left -= border->gapLeft;
        o.right -= border->gapRight;
      }
    }
    if ((err = placeBox(document, sheet, master.get(), *page, fill, o)) != 0) return err;
    placed = true;
  }
  if (hasLines(source)) {
    Hangul_BorderFill lines = source;
    lines.fillKinds = 0;
    // With bit 0 clear the gaps count inwards from the paper's edge; with it set they count
    // outwards from the margins. A left margin of 80 and a gap of 15 give 15 in the first case and
    // 65 in the second. A gap wider than the margin gives a negative offset.
    Offsets o{border->gapTop, border->gapBottom, border->gapLeft, border->gapRight};
    if ((a & 1u) != 0)
      o = {withHeader(*page, a) - border->gapTop, withFooter(*page, a) - border->gapBottom,
           int64_t{page->marginLeft} - border->gapLeft, int64_t{page->marginRight} - border->gapRight};
    if ((err = placeBox(document, sheet, master.get(), *page, lines, o)) != 0) return err;
    placed = true;
  }
  // The section refers to the master only when a box was placed, so an empty master is never
  // named.
  return placed ? watermarkRule(document, sheet, section, id, pageType) : 0;
}

long Hangul_Edr_createMasterPageForPageNumber(Edr *document, Edr_StyleSheet *sheet, uint32_t charStyle,
                                              const Hangul_PageDef *page, Edr_Object *section, uint32_t sectionIndex,
                                              const Hangul_PageNumPos *position) {
  if (document == nullptr || sheet == nullptr || page == nullptr || section == nullptr || position == nullptr)
    return Hangul_Err_BadArgument;
  const uint32_t p = Hangul_PageNumPos_positionOf(position->attributes);
  // Position 0 is a number shown nowhere.
  if (p == 0) return 0;
  // Each variant is followed by the one 3 higher, which has the paper's sides swapped.
  static constexpr uint32_t kSided[] = {2, 5, 1, 4};
  static constexpr uint32_t kPlain[] = {0, 3};
  const bool sided = p >= 7 && p <= 10;
  const uint32_t *variants = sided ? kSided : kPlain;
  const uint32_t count = sided ? 4 : 2;
  // The first failure ends the loop, and masters made before it stay in the document.
  for (uint32_t i = 0; i < count; i++) {
    static_assert(kVariantCount == 6);
    if (long err = pageNumberVariant(document, sheet, charStyle, *page, section, sectionIndex, *position, variants[i]);
        err != 0)
      return err;
  }
  return 0;
}

long Hangul_Edr_addPageNumber(Edr *document, Edr_StyleSheet *sheet, uint32_t charStyle, Edr_Object *parent,
                              uint32_t format, char16_t prefix, char16_t suffix) {
  if (document == nullptr || sheet == nullptr || parent == nullptr) return Hangul_Err_BadArgument;
  // The text group holds the prefix, the inner group and the suffix. Every piece is added as the
  // last child, so the order of these calls is the order in which they are read.
  Claimed text(document), inner(document);
  long err = Hangul_Edr_createGroup(document, parent, text.out(), 0, 0);
  if (err == 0 && prefix != 0) err = addCharacter(document, text.get(), prefix);
  // The number has a group of its own so that the page-number rule covers the placeholder alone
  // and not the prefix or suffix.
  if (err == 0) err = Hangul_Edr_createGroup(document, text.get(), inner.out(), 0, 0);
  if (err == 0) err = addCharacter(document, inner.get(), kPageNumberPlaceholder);
  if (err == 0)
    err = singleRule(document, sheet, inner.get(), [&](Edr_StyleRule *r, Edr_Style_Property *p) {
      return Hangul_Edr_addPropertyType(r, p, T::Edr_Style_PropertyType_WenaxInsertPageNumber,
                                        Hangul_Edr_pageNumberFormat(format));
    });
  if (err == 0 && suffix != 0) err = addCharacter(document, text.get(), suffix);
  // The character style goes on the outer group, so prefix, number and suffix share it and the
  // rule on the inner group is not disturbed.
  if (err == 0 && charStyle != 0) err = Edr_Obj_setGroupStyle(document, text.get(), charStyle);
  if (err == 0) err = Edr_Obj_setGroupType(document, text.get(), Hangul_Group_TextGroup);
  return err;
}

long Hangul_Edr_setPageNumberStart(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group, uint32_t n) {
  if (document == nullptr || sheet == nullptr || group == nullptr) return Hangul_Err_BadArgument;
  return singleRule(document, sheet, group, [&](Edr_StyleRule *r, Edr_Style_Property *p) {
    // Written for 0 too: the number restarts there.
    Edr_Style_initialiseProperty(p);
    // Only the low 16 bits count: 65537 is stored as 1.
    Edr_Style_setPropertyNumber(p, T::Edr_Style_PropertyType_WenaxPageNumberStart, static_cast<int32_t>(n & 0xFFFF));
    return Edr_StyleRule_addProperty(r, p);
  });
}

long Hangul_Edr_setHidePageNumber(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group, uint32_t flag) {
  if (document == nullptr || sheet == nullptr || group == nullptr) return Hangul_Err_BadArgument;
  return singleRule(document, sheet, group, [&](Edr_StyleRule *r, Edr_Style_Property *p) {
    // A flag of 0 still writes a rule, with the value off, instead of leaving the property unset.
    return Hangul_Edr_addPropertyType(r, p, T::Edr_Style_PropertyType_WenaxHidePageNumber,
                                      flag != 0 ? V::Edr_Style_PropertyValue_On : V::Edr_Style_PropertyValue_Off);
  });
}

long Hangul_Edr_setShowFromPageNumber(Edr *document, Edr_Object *group, Edr_StyleSheet *sheet, uint32_t n) {
  if (document == nullptr || group == nullptr || sheet == nullptr) return Hangul_Err_BadArgument;
  // Only the low byte counts, so 256 is the same as 0 and adds no rule, while 257 is stored as 1.
  if ((n & 0xFF) == 0) return 0;
  return singleRule(document, sheet, group, [&](Edr_StyleRule *r, Edr_Style_Property *p) {
    return Hangul_Edr_addPropertyNumber(r, p, T::Edr_Style_PropertyType_WenaxShowFromPageNumber,
                                        static_cast<int32_t>(n & 0xFF));
  });
}

long Hangul_Edr_setMultiColumn(Edr *document, Edr_Object *group, Edr_StyleSheet *sheet,
                               const Edr_Style_Columns *columns) {
  if (document == nullptr || group == nullptr || sheet == nullptr) return Hangul_Err_BadArgument;
  return singleRule(document, sheet, group, [&](Edr_StyleRule *r, Edr_Style_Property *p) {
    long e = 0;
    // Without columns the rule holds only the display value. Otherwise the property gets a copy,
    // so the caller's columns stay the caller's.
    if (columns != nullptr) {
      Edr_Style_Columns *copy = nullptr;
      if ((e = Edr_Style_Columns_copy(&copy, columns)) != 0) return e;
      Edr_Style_initialiseProperty(p);
      Edr_Style_setPropertyColumns(p, copy);
      e = Edr_StyleRule_addProperty(r, p);
      Edr_Style_destroyProperty(p);
    }
    return e != 0 ? e
                  : Hangul_Edr_addPropertyType(r, p, T::Edr_Style_PropertyType_Display,
                                               V::Edr_Style_PropertyValue_WenaxMultiColumn);
  });
}

long Hangul_Edr_handleNewMulCol(Edr *document, Edr_Object *section, Edr_Object *paragraph, Edr_StyleSheet *sheet,
                                uint32_t count, const Edr_Style_Columns *columns) {
  if (document == nullptr || section == nullptr || paragraph == nullptr || sheet == nullptr)
    return Hangul_Err_BadArgument;
  Edr_Object *target = section;
  // Declared outside the branch because target may point to this group, and its handle has to last
  // until the call at the end.
  Claimed fresh(document);
  // A section with at most one child has nothing before the paragraph that could need the old
  // columns, so it is changed in place. With more children, the new layout needs a section of its
  // own.
  if (Edr_Obj_countChildren(document, section) > 1) {
    // Made in place after the section and taken out again when the section goes on as it is.
    long err = Edr_Primitive_group(document, section, Edr_InsertPosition_After, 0, fresh.out());
    if (err == 0) err = Edr_Obj_setGroupType(document, fresh.get(), Hangul_Group_Section);
    uint32_t *names = nullptr;
    if (err == 0) err = styleNamesOf(document, section, &names);
    bool hadColumns = false, same = false;
    for (uint32_t i = 0; err == 0 && names != nullptr && names[i] != 0 && !same; i++) {
      Rule copy;
      // A name without a rule in the sheet is skipped. After an error, continue leads back to the
      // loop condition, which ends the loop.
      if ((err = copyRuleOf(sheet, names[i], copy.out())) != 0 || copy.get() == nullptr) continue;
      if (const Edr_Style_Property *old =
              Edr_StyleRule_getProperty(copy.get(), T::Edr_Style_PropertyType_WenaxColumns)) {
        const Edr_Style_Columns *had = Edr_Style_getPropertyColumns(old);
        if (columns != nullptr && had != nullptr && Edr_Style_Columns_equal(had, columns)) {
          same = true;
          break;
        }
        hadColumns = true;
        int removed = 0;
        // Columns and display are removed together because Hangul_Edr_setMultiColumn writes them
        // into one rule. Leaving the display value would keep the new section marked as
        // multi-column.
        err = Edr_StyleRule_removeProperty(copy.get(), T::Edr_Style_PropertyType_WenaxColumns, &removed);
        if (err == 0) err = Edr_StyleRule_removeProperty(copy.get(), T::Edr_Style_PropertyType_Display, &removed);
      }
      // A rule that held nothing but the columns is empty by now and is not added. Other rules go
      // to the new section under a name of their own.
      if (err == 0 && !Edr_StyleRule_isEmpty(copy.get()))
        err = Hangul_Edr_addRuleToGroup(document, sheet, fresh.get(), copy.out());
    }
    Pal_Mem_free(names);
    if (err != 0) {
      // The handle is given up before the group is destroyed, so the destructor does not release
      // it again. The result is ignored to keep the first error.
      if (fresh.get() != nullptr) (void)Edr_Obj_destroy(document, fresh.release());
      return err;
    }
    // A new section is needed when the columns differ or when old ones end. Going from two columns
    // to null moves the paragraph into a section without columns; null after a section that had
    // none changes nothing.
    if (!same && (columns != nullptr || hadColumns)) {
      Edr_Object *moved = nullptr;
      err = Edr_moveObject(document, fresh.get(), Edr_InsertPosition_LastChild, paragraph, &moved);
      // The move hands back a handle that is not needed here, so it is released even if the move
      // failed.
      if (moved != nullptr) Edr_Obj_releaseHandle(document, moved);
      if (err != 0) return err;
      target = fresh.get();
    } else {
      (void)Edr_Obj_destroy(document, fresh.release());
    }
  }
  // Only the low byte of the count is used. One column needs no rule, as a new section was already
  // stripped of the old columns above.
  if ((count & 0xFF) > 1) return Hangul_Edr_setMultiColumn(document, target, sheet, columns);
  return 0;
}
