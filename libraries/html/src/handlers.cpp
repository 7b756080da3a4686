// The presentational attribute handlers (alignment, lengths, borders, colours, fonts, lists, margins), the
// identity attributes (id, class, inline style, title and the like), the marquee attributes, and the value
// readings and URL cleaning that all handlers share.
#include "html/handlers.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "css/css_parser.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/fillgroups.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/modelhooks.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "html/context.h"
#include "html/frames.h"
#include "html/objects.h"
#include "html/styles.h"
#include "markup/color.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/uconv.h"
#include "text/ustrutil.h"
#include "url/url.h"

namespace {

using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// Attribute ids.
enum : int32_t {
  kAccesskey = 5, kAlign = 7, kAlink = 8, kAlt = 9, kBackground = 13, kBehavior = 14, kBgcolor = 16,
  kBorder = 18, kBordercolor = 19, kCellpadding = 22, kCellspacing = 23, kClass = 29, kClear = 31,
  kColor = 36, kColspan = 38, kCompact = 39, kDir = 47, kDirection = 48, kFace = 54, kFrame = 57,
  kHeight = 63, kHspace = 67, kId = 69, kLabel = 72, kLang = 73, kLeftmargin = 76, kLink = 77,
  kLoop = 79, kMarginheight = 81, kMarginwidth = 82, kNoshade = 92, kNowrap = 94, kRowspan = 124,
  kRules = 125, kScrollamount = 128, kScrolldelay = 129, kSize = 133, kSpan = 134, kStyle = 138,
  kText = 143, kTitle = 144, kTopmargin = 146, kType = 147, kValign = 150, kVlink = 155, kVspace = 156,
  kWidth = 157,
};

// Pseudo-class bits of the link-colour rules.
constexpr uint32_t kActive = 0x40, kLinkBit = 0x8, kVisited = 0x10;
constexpr int32_t kImageResolution = 96;
constexpr int32_t kBackgroundImageFlags = 524;
// In layout units, where 96 pixels make 65536: 65536 / 96 = 682.67, cut to 682. By the same
// measure kHrThinnest is two pixels and kHrThickest 96.
constexpr int32_t kOnePixel = 682;
// HR sizes: above this many units the excess becomes padding.
constexpr int32_t kHrThinnest = 1364;
constexpr int32_t kHrThickest = 65536;
// Percentages carry 16 fraction bits, hence the factor 65536.
constexpr int32_t kEightyPercent = 80 * 65536;
constexpr int kStandardBlack = 1;

// Covers the ASCII white space; a no-break space counts as text and is not trimmed.
bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r'; }

// Callers start n at 0 and use the text together with its length, not as a terminated string.
const char16_t *value(const Html_AttributeArgs *a, int32_t attribute, size_t *n) {
  return Html_findAttribute(a->tagText, a->attributes, attribute, n);
}
// Present: a non-empty value, or written bare.
bool present(const Html_AttributeArgs *a, int32_t attribute) {
  size_t n = 0;
  const char16_t *v = value(a, attribute, &n);
  return v != nullptr && n > 0;
}
// Asks whether the attribute is written at all, whatever its value. The flags NOWRAP, NOSHADE and
// COMPACT are read this way, while present also wants a nonzero length.
bool inTag(const Html_AttributeArgs *a, int32_t attribute) {
  return Html_hasAttr(a->tagText, a->attributes, attribute);
}
Edr *doc(const Html_AttributeArgs *a) { return a->pc->document; }
// Points into the parse context, so there is nothing to free.
Html_Objects *objects(const Html_AttributeArgs *a) { return &a->pc->objects; }

long keyword(Edr_StyleRule *rule, int32_t property, V word) { return addSimpleProp(rule, property, word); }

long lengthProp(Edr_StyleRule *rule, int32_t property, int32_t length) {
  return Html_addLengthProp(rule, property, length, Html_Unit_Length);
}

// The rule is passed by address. Code that runs after a call should therefore read
// a->attributeStyleRule again instead of relying on an earlier copy of the pointer.
long colour(Html_AttributeArgs *a, int32_t property, const char16_t *v, size_t n) {
  Edr_Style_Color c{};
  Markup_getColor(v, n, &c);
  return Html_Styles_setColourProperty(&a->attributeStyleRule, property, &c, 0);
}

// An INPUT counts as an image when its type is "image". setAlignment uses this to choose between
// float and text alignment, and controlLength uses it when the control cannot name its own type.
bool isImage(const Html_AttributeArgs *a) {
  if (a->tag == Html_Tag_Img || a->tag == Html_Tag_Image) return true;
  if (a->tag != Html_Tag_Input) return false;
  size_t n = 0;
  const char16_t *type = value(a, kType, &n);
  return type != nullptr && Html_isExactKeyword(type, n, "image");
}

// A keyword table: the value word of the first entry the value equals exactly, or None.
struct Word {
  const char *text;
  V word;
};
// None doubles as "no match", so a table cannot map a word to it. processRulesAttr, where "none"
// is a real value, compares its words itself for that reason.
template <size_t N>
V wordOf(const char16_t *v, size_t n, const Word (&words)[N]) {
  for (const Word &w : words)
    if (Html_isExactKeyword(v, n, w.text)) return w.word;
  return V::Edr_Style_PropertyValue_None;
}

// ---- Alignment ------------------------------------------------------------------------------------------

enum class Align { Left, Right, Center, Middle, Justify, Top, Bottom, TextTop, Baseline, AbsBottom, Other };

// "absmiddle" is folded into Middle, but "center" stays apart from "middle" because a table treats
// the two differently.
Align readAlign(const char16_t *v, size_t n) {
  struct Word {
    const char *text;
    Align align;
  } words[] = {{"left", Align::Left},       {"right", Align::Right},      {"center", Align::Center},
               {"middle", Align::Middle},   {"absmiddle", Align::Middle}, {"justify", Align::Justify},
               {"top", Align::Top},         {"bottom", Align::Bottom},    {"texttop", Align::TextTop},
               {"baseline", Align::Baseline}, {"absbottom", Align::AbsBottom}};
  for (const Word &w : words)
    if (Html_isExactKeyword(v, n, w.text)) return w.align;
  return Align::Other;
}

// One attribute becomes different properties depending on the tag: float or vertical alignment for
// images, float for a table or rule set left or right, auto margins for a centred table, vertical
// alignment for a caption, and text alignment elsewhere. Words that mean nothing for the tag add
// no property and are not errors.
long setAlignment(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = value(a, kAlign, &n);
  if (v == nullptr || n == 0) return 0;
  Edr_StyleRule *r = a->attributeStyleRule;
  Align align = readAlign(v, n);
  const int32_t ta = P::Edr_Style_PropertyType_TextAlign, fl = P::Edr_Style_PropertyType_Float,
                va = P::Edr_Style_PropertyType_VerticalAlign;
  // Tested before the image branch, so it sets the text alignment whatever the tag is.
  if (align == Align::Justify) return keyword(r, ta, V::Edr_Style_PropertyValue_Justify);
  if (align == Align::Other) return 0;
  // The names do not map one to one: "bottom" puts an image on the baseline, and it takes
  // "absbottom" to get the vertical alignment Bottom.
  if (isImage(a)) {
    switch (align) {
      case Align::Left: return keyword(r, fl, V::Edr_Style_PropertyValue_Left);
      case Align::Right: return keyword(r, fl, V::Edr_Style_PropertyValue_Right);
      case Align::Center:
      case Align::Middle: return keyword(r, va, V::Edr_Style_PropertyValue_Middle);
      case Align::Top: return keyword(r, va, V::Edr_Style_PropertyValue_Top);
      case Align::Bottom:
      case Align::Baseline: return keyword(r, va, V::Edr_Style_PropertyValue_Baseline);
      case Align::TextTop: return keyword(r, va, V::Edr_Style_PropertyValue_TextTop);
      case Align::AbsBottom: return keyword(r, va, V::Edr_Style_PropertyValue_Bottom);
      default: return 0;
    }
  }
  bool table = a->tag == Html_Tag_Table, hr = a->tag == Html_Tag_Hr, caption = a->tag == Html_Tag_Caption;
  switch (align) {
    case Align::Left:
      return keyword(r, table || hr ? fl : ta, V::Edr_Style_PropertyValue_Left);
    case Align::Right:
      return keyword(r, table || hr ? fl : ta, V::Edr_Style_PropertyValue_Right);
    case Align::Center:
      // Equal auto margins centre the table box itself; text alignment would act on the text in
      // its cells instead.
      if (table) {
        long err = keyword(r, P::Edr_Style_PropertyType_MarginLeft, V::Edr_Style_PropertyValue_Auto);
        return err != 0 ? err : keyword(r, P::Edr_Style_PropertyType_MarginRight, V::Edr_Style_PropertyValue_Auto);
      }
      return keyword(r, hr ? fl : ta, V::Edr_Style_PropertyValue_Center);
    case Align::Middle:
      // Unlike "center", "middle" sets the text alignment even on a table.
      return keyword(r, ta, V::Edr_Style_PropertyValue_Center);
    case Align::Top:
      // Outside a caption "top" and "bottom" are ignored here; cells take their vertical position
      // from VALIGN through setValign.
      return caption ? keyword(r, va, V::Edr_Style_PropertyValue_Top) : 0;
    case Align::Bottom:
      return caption ? keyword(r, va, V::Edr_Style_PropertyValue_Bottom) : 0;
    default:
      return 0;
  }
}

long setValign(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = value(a, kValign, &n);
  if (v == nullptr || n == 0) return 0;
  static const Word words[] = {{"top", V::Edr_Style_PropertyValue_Top},
                               {"middle", V::Edr_Style_PropertyValue_Middle},
                               {"bottom", V::Edr_Style_PropertyValue_Bottom},
                               {"baseline", V::Edr_Style_PropertyValue_Baseline}};
  V word = wordOf(v, n, words);
  // An unknown word adds nothing, so the vertical alignment is left to other rules.
  return word == V::Edr_Style_PropertyValue_None ? 0
                                                 : keyword(a->attributeStyleRule, P::Edr_Style_PropertyType_VerticalAlign, word);
}

// ---- Lengths --------------------------------------------------------------------------------------------

// An HR's size as padding: the excess over the thinnest rule, split above and below.
long hrPadding(Html_AttributeArgs *a, int32_t size) {
  if (size > kHrThickest) size = kHrThickest;
  // A rule no thicker than the minimum needs no padding. This also catches the 0 that
  // setLengthProperty passes for a size that is not a plain length.
  if (size <= kHrThinnest) return 0;
  int32_t excess = size - kHrThinnest;
  long err = lengthProp(a->attributeStyleRule, P::Edr_Style_PropertyType_PaddingTop, excess / 2);
  // The bottom takes the odd unit, so nothing is lost in halving: a size of 2047 has an excess of
  // 683, which gives 341 above and 342 below.
  return err != 0 ? err : lengthProp(a->attributeStyleRule, P::Edr_Style_PropertyType_PaddingBottom, excess - excess / 2);
}

// The attribute as a length under the properties, with the rules of the tag.
// A control's size only counts for image buttons, whose height the control also takes.
long controlLength(Html_AttributeArgs *a, int32_t attribute, int32_t length, int32_t unit,
                   std::initializer_list<int32_t> properties) {
  Edr_Object *control = a->pc->currentWidget;
  const char *type = nullptr;
  // Having no control is treated like a control that cannot tell its type; both cases fall back on
  // the tag's TYPE attribute.
  long err = control != nullptr ? Edr_Obj_controlGetType(doc(a), control, &type) : edr_err::kNotAvailable;
  // Without the control's own answer its type attribute says what it is.
  bool image =
      err == edr_err::kNotAvailable ? isImage(a) : err == 0 && type != nullptr && std::strcmp(type, "image") == 0;
  // Comes after image is worked out, because "not available" is an expected answer while another
  // error has to stop the handler.
  if (err != 0 && err != edr_err::kNotAvailable) return err;
  for (int32_t property : properties) {
    if (!image) break;
    err = Html_addLengthProp(a->attributeStyleRule, property, length, unit);
    if (err != 0) return err;
  }
  // The style properties above depend on the control being an image button, but the height is
  // passed on to whatever control there is.
  if (attribute != kHeight || control == nullptr) return 0;
  err = Edr_Obj_controlSetHeight(doc(a), control, length);
  // A control that takes no height is not a failure of the attribute.
  return err == edr_err::kNotAvailable ? 0 : err;
}

// The common path for attributes that hold a length. It reads the value once and then branches by
// tag: embedded objects store their size in the object record, inputs go through controlLength,
// the size of an HR becomes padding, and other tags get the same length under each listed
// property.
long setLengthProperty(Html_AttributeArgs *a, int32_t attribute, std::initializer_list<int32_t> properties) {
  size_t n = 0;
  const char16_t *v = value(a, attribute, &n);
  if (v == nullptr || n == 0) return 0;
  int32_t unit = Html_Unit_Length;
  // The tag goes along because the reading can depend on it, and unit is overwritten when the
  // value is not a plain length.
  int32_t length = getLength(v, n, &unit, a->tag);
  if (a->tag == Html_Tag_Embed || a->tag == Html_Tag_Object) {
    if (attribute == kWidth) return Html_Objects_setWidth(objects(a), length, unit);
    if (attribute == kHeight) return Html_Objects_setHeight(objects(a), length, unit);
    // For EMBED and OBJECT other lengths, such as HSPACE, stop here and add no property.
    return 0;
  }
  // An image dimension that reads as 0 or less is replaced by 682, so the image keeps a box of its
  // own.
  if ((a->tag == Html_Tag_Img || a->tag == Html_Tag_Image) && (attribute == kWidth || attribute == kHeight) &&
      length <= 0)
    length = kOnePixel;
  if (a->tag == Html_Tag_Input) return controlLength(a, attribute, length, unit, properties);
  // An HR size given in another unit, such as a percentage, is passed as 0 and so adds no padding.
  if (a->tag == Html_Tag_Hr && attribute == kSize) return hrPadding(a, unit == Html_Unit_Length ? length : 0);
  for (int32_t property : properties) {
    long err = Html_addLengthProp(a->attributeStyleRule, property, length, unit);
    if (err != 0) return err;
  }
  return 0;
}

long processWidth(Html_AttributeArgs *a) { return setLengthProperty(a, kWidth, {P::Edr_Style_PropertyType_Width}); }
long processHeight(Html_AttributeArgs *a) {
  return setLengthProperty(a, kHeight, {P::Edr_Style_PropertyType_Height});
}
long processCellpadding(Html_AttributeArgs *a) {
  return setLengthProperty(a, kCellpadding, {P::Edr_Style_PropertyType_WenaxCellPadding});
}
long processCellspacing(Html_AttributeArgs *a) {
  // One attribute value serves both directions, as CELLSPACING has no separate horizontal and
  // vertical form.
  return setLengthProperty(a, kCellspacing,
                           {P::Edr_Style_PropertyType_BorderSpacingX, P::Edr_Style_PropertyType_BorderSpacingY});
}
long processHspaceAttr(Html_AttributeArgs *a) {
  return setLengthProperty(a, kHspace, {P::Edr_Style_PropertyType_MarginLeft, P::Edr_Style_PropertyType_MarginRight});
}
long processVspaceAttr(Html_AttributeArgs *a) {
  return setLengthProperty(a, kVspace, {P::Edr_Style_PropertyType_MarginTop, P::Edr_Style_PropertyType_MarginBottom});
}

// Whole-pixel margins; frames keep theirs in the frame layout.
long processMarginAttr(Html_AttributeArgs *a, int32_t attribute, int32_t first, int32_t second) {
  // A negative result means that there is no usable margin, so 0 still counts and is written.
  int32_t margin = getMarginWidthHeight(a->tagText, a->attributes, attribute);
  if (margin < 0) return 0;
  if (a->tag == Html_Tag_Frame) {
    // The last argument says whether this is the horizontal margin, and it is worked out from
    // first. processHorizontalMargin must therefore keep passing the right margin first, or a
    // frame's width margin would be stored as its height margin.
    Html_Frames_setMargin(a->pc->frames, margin, first == P::Edr_Style_PropertyType_MarginRight);
    return 0;
  }
  long err = lengthProp(a->attributeStyleRule, first, margin);
  return err != 0 ? err : lengthProp(a->attributeStyleRule, second, margin);
}
// Serves LEFTMARGIN and MARGINWIDTH alike, which is why the attribute id comes from the arguments.
// Either one sets the left and the right margin.
long processHorizontalMargin(Html_AttributeArgs *a) {
  return processMarginAttr(a, a->attribute, P::Edr_Style_PropertyType_MarginRight,
                           P::Edr_Style_PropertyType_MarginLeft);
}
long processVerticalMargin(Html_AttributeArgs *a) {
  return processMarginAttr(a, a->attribute, P::Edr_Style_PropertyType_MarginTop,
                           P::Edr_Style_PropertyType_MarginBottom);
}

// ---- Borders --------------------------------------------------------------------------------------------

constexpr int32_t kWidths[4] = {P::Edr_Style_PropertyType_BorderLeftWidth, P::Edr_Style_PropertyType_BorderRightWidth,
                                P::Edr_Style_PropertyType_BorderTopWidth, P::Edr_Style_PropertyType_BorderBottomWidth};
// Kept in the same side order as kWidths: left, right, top, bottom.
constexpr int32_t kStyles[4] = {P::Edr_Style_PropertyType_BorderLeftStyle, P::Edr_Style_PropertyType_BorderRightStyle,
                                P::Edr_Style_PropertyType_BorderTopStyle, P::Edr_Style_PropertyType_BorderBottomStyle};

// The length of the tag's border attribute, 0 when absent or written bare.
int32_t borderLength(const Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = value(a, kBorder, &n);
  if (v == nullptr || n == 0) return 0;
  if (Html_isExactKeyword(v, n, "border")) return 0;
  int32_t unit = Html_Unit_Length;
  int32_t length = getLength(v, n, &unit, a->tag);
  // A percentage cannot serve as a border width and counts as 0, which processFrameAttr turns into
  // a medium border.
  return unit == Html_Unit_Length ? length : 0;
}

long processBorderAttr(Html_AttributeArgs *a) {
  // These tags take no border from the attribute, so no property is written for them.
  if (a->tag == Html_Tag_Embed || a->tag == Html_Tag_Input || a->tag == Html_Tag_Object) return 0;
  size_t n = 0;
  const char16_t *v = value(a, kBorder, &n);
  if (v == nullptr || n == 0) return 0;
  Edr_StyleRule *r = a->attributeStyleRule;
  // A value equal to the attribute's own name is treated as the attribute written without a value.
  bool bare = Html_isExactKeyword(v, n, "border");
  int32_t unit = Html_Unit_Length;
  int32_t length = bare ? 0 : getLength(v, n, &unit, a->tag);
  bool table = a->tag == Html_Tag_Table;
  if (table && (bare || length > 0)) {
    // Marks the table as one whose cells have borders too. BORDER=0 does not get here, so the
    // cells then stay without.
    long err = keyword(r, P::Edr_Style_PropertyType_WenaxTableCellBorders, V::Edr_Style_PropertyValue_WenaxTableCellBorders);
    if (err != 0) return err;
    // With FRAME the choice of sides belongs to processFrameAttr, which reads the width from
    // BORDER itself. Writing all four sides here would draw the ones that FRAME leaves out.
    if (present(a, kFrame)) return 0;
  }
  for (int32_t property : kWidths) {
    long err = Html_addLengthProp(r, property, length, unit);
    if (err != 0) return err;
  }
  for (int32_t property : kStyles) {
    // A table's outer border looks raised, while other tags get a plain line.
    long err = keyword(r, property, table ? V::Edr_Style_PropertyValue_Outset : V::Edr_Style_PropertyValue_Solid);
    if (err != 0) return err;
  }
  return 0;
}

long processBordercolorAttr(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = value(a, kBordercolor, &n);
  if (v == nullptr || n == 0) return 0;
  // The colour is written side by side. A failure stops the loop, and the sides already done keep
  // their colour.
  for (int32_t property : {P::Edr_Style_PropertyType_BorderTopColor, P::Edr_Style_PropertyType_BorderBottomColor,
                           P::Edr_Style_PropertyType_BorderLeftColor, P::Edr_Style_PropertyType_BorderRightColor}) {
    long err = colour(a, property, v, n);
    if (err != 0) return err;
  }
  return 0;
}

// Translates the word into a set of side bits and then writes style and width for those sides. For
// example, "hsides" is 1 | 2 = 3, so the loop writes top and bottom and skips left and right.
long processFrameAttr(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = value(a, kFrame, &n);
  if (v == nullptr || n == 0 || a->tag != Html_Tag_Table) return 0;
  enum : unsigned { Top = 1, Bottom = 2, Left = 4, Right = 8 };
  struct Word {
    const char *text;
    unsigned sides;
  } words[] = {{"above", Top},          {"below", Bottom},      {"hsides", Top | Bottom},
               {"lhs", Left},           {"rhs", Right},         {"vsides", Left | Right},
               {"box", Top | Bottom | Left | Right}, {"border", Top | Bottom | Left | Right}};
  // Stays 0 for a word that is not in the table, and then no side is written.
  unsigned sides = 0;
  for (const Word &w : words)
    if (Html_isExactKeyword(v, n, w.text)) sides = w.sides;
  int32_t width = borderLength(a);
  struct Side {
    unsigned bit;
    int32_t style, width;
  } order[] = {{Top, P::Edr_Style_PropertyType_BorderTopStyle, P::Edr_Style_PropertyType_BorderTopWidth},
               {Bottom, P::Edr_Style_PropertyType_BorderBottomStyle, P::Edr_Style_PropertyType_BorderBottomWidth},
               {Left, P::Edr_Style_PropertyType_BorderLeftStyle, P::Edr_Style_PropertyType_BorderLeftWidth},
               {Right, P::Edr_Style_PropertyType_BorderRightStyle, P::Edr_Style_PropertyType_BorderRightWidth}};
  Edr_StyleRule *r = a->attributeStyleRule;
  for (const Side &s : order) {
    if ((sides & s.bit) == 0) continue;
    long err = keyword(r, s.style, V::Edr_Style_PropertyValue_Ridge);
    // Without a usable BORDER length the chosen sides still have to show, so they get the medium
    // width.
    if (err == 0)
      err = width < 1 ? keyword(r, s.width, V::Edr_Style_PropertyValue_Medium) : lengthProp(r, s.width, width);
    if (err != 0) return err;
  }
  return 0;
}

long processRulesAttr(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = value(a, kRules, &n);
  if (v == nullptr || n == 0) return 0;
  // Left unset on purpose of the branches below: each one sets both or returns, and a new branch
  // must do the same.
  V rows, cols;
  if (Html_isExactKeyword(v, n, "all")) {
    rows = cols = V::Edr_Style_PropertyValue_Medium;
  } else if (Html_isExactKeyword(v, n, "rows")) {
    rows = V::Edr_Style_PropertyValue_Medium;
    cols = V::Edr_Style_PropertyValue_None;
  } else if (Html_isExactKeyword(v, n, "cols")) {
    rows = V::Edr_Style_PropertyValue_None;
    cols = V::Edr_Style_PropertyValue_Medium;
  } else if (Html_isExactKeyword(v, n, "none")) {
    rows = cols = V::Edr_Style_PropertyValue_None;
  } else {
    return 0;
  }
  // Lines between rows are the top and bottom edges, and lines between columns the left and right
  // ones. "rows" therefore gives medium widths above and below and none at the sides.
  Edr_StyleRule *r = a->attributeStyleRule;
  long err = keyword(r, P::Edr_Style_PropertyType_BorderTopWidth, rows);
  if (err == 0) err = keyword(r, P::Edr_Style_PropertyType_BorderBottomWidth, rows);
  if (err == 0) err = keyword(r, P::Edr_Style_PropertyType_BorderLeftWidth, cols);
  if (err == 0) err = keyword(r, P::Edr_Style_PropertyType_BorderRightWidth, cols);
  return err;
}

// ---- Colours and backgrounds ----------------------------------------------------------------------------

long setColorProperty(Html_AttributeArgs *a, int32_t attribute, int32_t property) {
  size_t n = 0;
  const char16_t *v = value(a, attribute, &n);
  if (v == nullptr || n == 0) return 0;
  return colour(a, property, v, n);
}
long processBgcolor(Html_AttributeArgs *a) { return setColorProperty(a, kBgcolor, P::Edr_Style_PropertyType_BackgroundColor); }
long processText(Html_AttributeArgs *a) { return setColorProperty(a, kText, P::Edr_Style_PropertyType_Color); }

long processColorAttr(Html_AttributeArgs *a) {
  long err = setColorProperty(a, kColor, P::Edr_Style_PropertyType_Color);
  // The thickness of a rule is made of padding, and padding shows the background. The colour has
  // to go there too, or a thick rule would show it just at its border.
  if (err == 0 && a->tag == Html_Tag_Hr) err = setColorProperty(a, kColor, P::Edr_Style_PropertyType_BackgroundColor);
  return err;
}

long processLinkAttr(Html_AttributeArgs *a) {
  // Link colours apply to links in a certain state, not to BODY itself. They go into the
  // document's style sheet as separate rules, so without a sheet there is nowhere to put them.
  if (a->tag != Html_Tag_Body || a->pc->sheet == nullptr) return 0;
  size_t n = 0;
  const char16_t *v = value(a, a->attribute, &n);
  if (v == nullptr || n == 0) return 0;
  // The handler is registered for three attributes, so what is neither ALINK nor LINK is VLINK.
  uint32_t bits = a->attribute == kAlink ? kActive : a->attribute == kLink ? kLinkBit : kVisited;
  Edr_Style_Color c{};
  Markup_getColor(v, n, &c);
  return Html_Styles_addLinkStyle(a->pc->sheet, bits, &c);
}

// The property id may be a style property, as for the background and the font, or the id of an
// attribute, as setStringProperty passes it.
long stringProp(Edr_StyleRule *rule, int32_t property, const char16_t *v, size_t n) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyString(&p, property, const_cast<char16_t *>(v), static_cast<int64_t>(n));
  return Edr_StyleRule_addPropertyOnce(rule, &p);
}

// A background picture: the value as text, and with images on an image in a fill group of the document. A URL
// that cannot be made or resolved only leaves the picture out.
long processBackgroundAttr(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = value(a, kBackground, &n);
  if (v == nullptr || n == 0) return 0;
  long err = stringProp(a->attributeStyleRule, P::Edr_Style_PropertyType_BackgroundImage, v, n);
  // The text is recorded even with images turned off; what is skipped is the image itself.
  if (err != 0 || !a->pc->imagesEnabled) return err;
  Url *url = nullptr;
  err = Html_urlFromAttribute(a, kBackground, true, &url);
  // No error together with a null URL means that the value could not be used, and the page goes on
  // without the picture.
  if (err != 0 || url == nullptr) return err;
  int32_t id = 0;
  Edr_Object *fill = nullptr;
  err = Edr_getFillGroup(doc(a), &id, &fill);
  if (err == 0)
    err = Edr_Primitive_imageUrl(doc(a), fill, Edr_InsertPosition_LastChild, nullptr, url, kImageResolution, 0, 0, 0, 0,
                                 kBackgroundImageFlags);
  // URL and fill handle are given back whether or not the image was added, which is why err is
  // looked at only afterwards.
  Url_destroy(url);
  Edr_Obj_releaseHandle(doc(a), fill);
  // The id links the style to the fill group. It is written last, so the rule does not name a
  // group whose image could not be added.
  if (err == 0) err = addNumberProp(a->attributeStyleRule, P::Edr_Style_PropertyType_WenaxFillId, id);
  return err;
}

// ---- Text, lists and tables -----------------------------------------------------------------------------

long setNumberProperty(Html_AttributeArgs *a, int32_t attribute, int32_t property) {
  size_t n = 0;
  const char16_t *v = value(a, attribute, &n);
  uint16_t number = 0;
  // The number must fit 16 bits, so 65535 is the largest span. A value that cannot be read adds
  // nothing.
  if (v == nullptr || n == 0 || !Ustring_strToU16(v, v + n, nullptr, &number)) return 0;
  return addNumberProp(a->attributeStyleRule, property, number);
}
// Also registered for SPAN, so the id is taken from the arguments and not fixed to COLSPAN.
long processColspan(Html_AttributeArgs *a) {
  return setNumberProperty(a, a->attribute, P::Edr_Style_PropertyType_WenaxTableColSpan);
}
long processRowspan(Html_AttributeArgs *a) {
  return setNumberProperty(a, kRowspan, P::Edr_Style_PropertyType_WenaxTableRowSpan);
}

long setClearProperty(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = value(a, kClear, &n);
  // Counts on BR alone; on other tags it has no effect.
  if (v == nullptr || n == 0 || a->tag != Html_Tag_Br) return 0;
  static const Word words[] = {{"left", V::Edr_Style_PropertyValue_Left},
                               {"right", V::Edr_Style_PropertyValue_Right},
                               {"all", V::Edr_Style_PropertyValue_Both}};
  V word = wordOf(v, n, words);
  return word == V::Edr_Style_PropertyValue_None ? 0 : keyword(a->attributeStyleRule, P::Edr_Style_PropertyType_Clear, word);
}

long processNowrapAttr(Html_AttributeArgs *a) {
  // The value does not matter: NOWRAP="no" still prevents wrapping.
  if (!inTag(a, kNowrap)) return 0;
  return keyword(a->attributeStyleRule, P::Edr_Style_PropertyType_WhiteSpace, V::Edr_Style_PropertyValue_Nowrap);
}

long processNoshadeAttr(Html_AttributeArgs *a) {
  if (a->tag != Html_Tag_Hr || !inTag(a, kNoshade)) return 0;
  Edr_StyleRule *r = a->attributeStyleRule;
  // Solid lines on the four sides replace the shaded look of a rule.
  for (int32_t property : {P::Edr_Style_PropertyType_BorderLeftStyle, P::Edr_Style_PropertyType_BorderRightStyle,
                           P::Edr_Style_PropertyType_BorderTopStyle, P::Edr_Style_PropertyType_BorderBottomStyle}) {
    long err = keyword(r, property, V::Edr_Style_PropertyValue_Solid);
    if (err != 0) return err;
  }
  // A written COLOR takes precedence: processColorAttr sets both colours from it, and black here
  // would compete with them.
  if (inTag(a, kColor)) return 0;
  Edr_Style_Color black{};
  Edr_Style_setStandardColor(&black, kStandardBlack);
  long err = Html_Styles_setColourProperty(&a->attributeStyleRule, P::Edr_Style_PropertyType_Color, &black, 0);
  if (err == 0)
    err = Html_Styles_setColourProperty(&a->attributeStyleRule, P::Edr_Style_PropertyType_BackgroundColor, &black, 0);
  return err;
}

long processCompactAttr(Html_AttributeArgs *a) {
  if (!inTag(a, kCompact)) return 0;
  // Shrinks the line height, the font and the letter spacing together to 80 percent, so the
  // proportions of the text hold.
  for (int32_t property : {P::Edr_Style_PropertyType_LineHeight, P::Edr_Style_PropertyType_FontSize,
                           P::Edr_Style_PropertyType_LetterSpacing}) {
    long err = Html_addLengthProp(a->attributeStyleRule, property, kEightyPercent, Html_Unit_Percent);
    if (err != 0) return err;
  }
  return 0;
}

long processFaceAttr(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = value(a, kFace, &n);
  if (v == nullptr || n == 0) return 0;
  // The list of fonts is stored as one string, commas included, and is not split here.
  return stringProp(a->attributeStyleRule, P::Edr_Style_PropertyType_FontFamily, v, n);
}

// Sizes by tag: a control's columns, a list's visible rows, font sizes and the thickness of rules.
long processSizeAttr(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = value(a, kSize, &n);
  if (v == nullptr || n == 0) return 0;
  int32_t unit = Html_Unit_Length;
  // SIZE means something else for nearly each tag: a font size, a thickness, a number of columns
  // or a number of visible rows. Tags that are not listed ignore it.
  switch (a->tag) {
    case Html_Tag_Font: {
      int32_t size = getLength(v, n, &unit, Html_Tag_Font);
      // FONT stores its size as a plain length whatever unit was read, while BASEFONT below passes
      // the unit on.
      return lengthProp(a->attributeStyleRule, P::Edr_Style_PropertyType_FontSize, size);
    }
    case Html_Tag_Basefont: {
      int32_t size = getLength(v, n, &unit, a->tag);
      return Html_addLengthProp(a->attributeStyleRule, P::Edr_Style_PropertyType_FontSize, size, unit);
    }
    case Html_Tag_Hr:
      // The property list is empty because setLengthProperty sends an HR's size to hrPadding
      // before it gets to the list.
      return setLengthProperty(a, kSize, {});
    case Html_Tag_Input:
      if (a->pc->currentWidget == nullptr) return 0;
      // When the control answers that the setting is not available, Html_keepUnlessApplied stores
      // the attribute in the attribute rule instead. A value without leading digits sets 0
      // columns.
      return Html_keepUnlessApplied(a, Edr_Obj_controlSetCols(doc(a), a->pc->currentWidget, getIntegerValue(v, n)));
    case Html_Tag_Select:
      if (a->pc->currentWidget == nullptr) return 0;
      return Html_keepUnlessApplied(a,
                                    Edr_Obj_selectSetNumVisible(doc(a), a->pc->currentWidget, getIntegerValue(v, n)));
    default:
      return 0;
  }
}

long processDirAttr(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = value(a, kDir, &n);
  if (v == nullptr || n == 0) return 0;
  static const Word words[] = {{"ltr", V::Edr_Style_PropertyValue_Ltr}, {"rtl", V::Edr_Style_PropertyValue_Rtl}};
  V word = wordOf(v, n, words);
  if (word == V::Edr_Style_PropertyValue_None) return 0;
  long err = keyword(a->attributeStyleRule, P::Edr_Style_PropertyType_Direction, word);
  // Direction alone does not change how neighbouring runs of text are ordered; BDO therefore also
  // opens an embedding level.
  if (err == 0 && a->tag == Html_Tag_Bdo)
    err = keyword(a->attributeStyleRule, P::Edr_Style_PropertyType_UnicodeBidi, V::Edr_Style_PropertyValue_Embed);
  return err;
}

long processTypeAttr(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = value(a, kType, &n);
  if (v == nullptr || n == 0) return 0;
  // On a list TYPE chooses the marker, on form controls it is kept as an attribute, and on
  // embedded objects it names the type of the data.
  switch (a->tag) {
    case Html_Tag_Ol:
    case Html_Tag_Ul: {
      // Single characters keep their case; the names do not.
      static const struct {
        char16_t c;
        V word;
      } marks[] = {{u'1', V::Edr_Style_PropertyValue_Decimal},    {u'a', V::Edr_Style_PropertyValue_LowerAlpha},
                   {u'A', V::Edr_Style_PropertyValue_UpperAlpha}, {u'i', V::Edr_Style_PropertyValue_LowerRoman},
                   {u'I', V::Edr_Style_PropertyValue_UpperRoman}};
      static const Word names[] = {{"disc", V::Edr_Style_PropertyValue_Disc},
                                   {"circle", V::Edr_Style_PropertyValue_Circle},
                                   {"square", V::Edr_Style_PropertyValue_Square}};
      V word = wordOf(v, n, names);
      // Compared directly, because wordOf ignores case and could not tell "a" (lower alpha) from
      // "A" (upper alpha). "Disc" and "disc" both match through the names.
      for (const auto &m : marks)
        if (n == 1 && *v == m.c) word = m.word;
      if (word == V::Edr_Style_PropertyValue_None) return 0;
      return keyword(a->attributeStyleRule, P::Edr_Style_PropertyType_ListStyleType, word);
    }
    case Html_Tag_Button:
    case Html_Tag_Input:
      return Html_addAttributeToRule(a->tagText, a->attributes, a->attributeRule, a->tag, kType);
    case Html_Tag_Embed:
    case Html_Tag_Object:
      return Html_Objects_setDatatype(objects(a), v, n);
    default:
      return 0;
  }
}

// ---- Identity -------------------------------------------------------------------------------------------

long processIdAttribute(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = value(a, kId, &n);
  if (v == nullptr || n == 0) return 0;
  // The id is attached to the group itself, not to a style rule.
  return Edr_Obj_setGroupIdString(doc(a), a->group, v, n);
}

long setClassSelector(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = value(a, kClass, &n);
  if (v == nullptr || n == 0) return 0;
  // Passed on as written, so several class names stay in one string.
  return Edr_Obj_setGroupStyleString(doc(a), a->group, v, n);
}

long processStyleAttr(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = value(a, kStyle, &n);
  if (v == nullptr || n == 0) return 0;
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  // The declarations go into a rule of their own, separate from the one that collects the
  // presentational attributes. If parsing fails, the rule is destroyed here because no group has
  // received it.
  err = css_parseline(a->ctx, v, n, rule);
  if (err == 0) err = Edr_Obj_setGroupInlineStyleRule(doc(a), a->group, rule);
  else Edr_StyleRule_destroy(rule);
  return err;
}

// A string property under the attribute's own id in the attribute rule.
long setStringProperty(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = value(a, a->attribute, &n);
  if (v == nullptr || n == 0) return 0;
  return stringProp(a->attributeRule, a->attribute, v, n);
}
// An area's title also goes with the clickable group made of it.
long processTitleAttr(Html_AttributeArgs *a) {
  long err = setStringProperty(a);
  if (err != 0 || a->tag != Html_Tag_Area) return err;
  size_t n = 0;
  const char16_t *v = value(a, kTitle, &n);
  // The member pointer selects which text of the area is set.
  return v != nullptr && n > 0 ? Html_setAreaText(a->pc, &Html_Area::title, v, n) : 0;
}
long processAccesskeyAttr(Html_AttributeArgs *a) { return setStringProperty(a); }

long processAltData(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = value(a, kAlt, &n);
  if (v == nullptr || n == 0) return 0;
  // Inside a form control the text also becomes the control's label, and it is passed before
  // trimming. A control without a label is no error.
  if (a->pc->inWidget && a->pc->currentWidget != nullptr) {
    long err = Edr_Obj_controlSetLabel(doc(a), a->pc->currentWidget, v, n);
    if (err != 0 && err != edr_err::kNotAvailable) return err;
  }
  while (n > 0 && isSpace(*v)) {
    v++;
    n--;
  }
  while (n > 0 && isSpace(v[n - 1])) n--;
  // Edr_Obj_setAltData takes no length, so it needs a terminated copy. A value made of spaces
  // alone ends up as an empty text, which is still stored.
  char16_t *copy = Html_copyText(v, n);
  if (copy == nullptr) return Html_Err_NoMemory;
  long err = Edr_Obj_setAltData(doc(a), a->group, copy);
  Pal_Mem_free(copy);
  return err;
}

// ---- Marquees -------------------------------------------------------------------------------------------

long marqueeField(Html_AttributeArgs *a, int32_t Edr_Style_Marquee::*field,
                  std::initializer_list<std::pair<const char *, int32_t>> words, bool number) {
  // The marquee attributes share one record in the style rule. It is fetched or made on the first
  // of them, and each handler fills in its own field. The record therefore exists even if the
  // value turns out to be unusable.
  Edr_StylePropertyNode *node = nullptr;
  long err = Edr_StyleRule_ensureMarqueeProperty(a->attributeStyleRule, &node);
  if (err != 0) return err;
  auto *marquee = static_cast<Edr_Style_Marquee *>(node->property.data.pointer);
  size_t n = 0;
  const char16_t *v = value(a, a->attribute, &n);
  // The empty value has to be caught here, because Html_isPrefixKeyword would match it with the
  // first word.
  if (v == nullptr || n == 0 || marquee == nullptr) return 0;
  for (const auto &w : words) {
    // Abbreviations are accepted and the first match wins, so the order of the words counts: for
    // the behaviour "s" gives scroll, and "sl" is needed for slide.
    if (Html_isPrefixKeyword(v, n, w.first)) {
      marquee->*field = w.second;
      return 0;
    }
  }
  uint16_t value16 = 0;
  // A value that is neither a word nor a 16-bit number leaves the field as it was.
  if (number && Ustring_strToU16(v, v + n, nullptr, &value16)) marquee->*field = value16;
  return 0;
}

long processMarqueeBehavior(Html_AttributeArgs *a) {
  return marqueeField(a, &Edr_Style_Marquee::behaviour, {{"scroll", 0}, {"alternate", 1}, {"slide", 2}}, false);
}
long processMarqueeDirection(Html_AttributeArgs *a) {
  return marqueeField(a, &Edr_Style_Marquee::direction, {{"left", 0}, {"right", 1}, {"up", 2}, {"down", 3}}, false);
}
long processMarqueeAmount(Html_AttributeArgs *a) { return marqueeField(a, &Edr_Style_Marquee::amount, {}, true); }
long processMarqueeDelay(Html_AttributeArgs *a) { return marqueeField(a, &Edr_Style_Marquee::delay, {}, true); }
long processLoopAttribute(Html_AttributeArgs *a) {
  // On other tags LOOP has nothing to do with a marquee and is kept as a plain attribute.
  if (a->tag != Html_Tag_Marquee)
    return Html_addAttributeToRule(a->tagText, a->attributes, a->attributeRule, a->tag, kLoop);
  return marqueeField(a, &Edr_Style_Marquee::loop, {{"infinity", 0}}, true);
}

}  // namespace

// ---- Value readings -------------------------------------------------------------------------------------

char16_t *Html_copyText(const char16_t *text, size_t length) {
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((length + 1) * sizeof(char16_t)));
  if (copy == nullptr) return nullptr;
  if (length > 0) std::memcpy(copy, text, length * sizeof(char16_t));
  copy[length] = 0;
  return copy;
}

// Ignores case but not length: for "left" neither "lef" nor "lefts" matches. A null value matches
// nothing.
bool Html_isExactKeyword(const char16_t *v, size_t n, const char *keyword) {
  return v != nullptr && n == std::strlen(keyword) && ustrncasecmpchar(v, keyword, n) == 0;
}

// The value must be the beginning of the keyword, not the other way round. An empty value matches
// any keyword, even when v is null, so callers that mind must test the length first.
bool Html_isPrefixKeyword(const char16_t *v, size_t n, const char *keyword) {
  return n <= std::strlen(keyword) && (n == 0 || ustrncasecmpchar(v, keyword, n) == 0);
}

// Reads digits after leading white space and stops at the first other character: "12px" gives 12,
// while "-5" and "abc" give 0.
int32_t getIntegerValue(const char16_t *v, size_t n) {
  size_t i = 0;
  while (i < n && isSpace(v[i])) i++;
  int64_t result = 0;
  for (; i < n && v[i] >= u'0' && v[i] <= u'9'; i++)
    if (result <= INT32_MAX) result = result * 10 + (v[i] - u'0');
  // Once past the limit the loop stops adding digits, so the 64-bit value cannot overflow however
  // long the number is. "4000000000" comes out as INT32_MAX.
  return result > INT32_MAX ? INT32_MAX : static_cast<int32_t>(result);
}

// Returns a pointer into the attribute text, not a copy. A value of white space alone counts as
// absent: the result is null and the length 0.
const char16_t *Html_trimmedAttribute(const Html_AttributeArgs *a, int32_t attribute, size_t *length) {
  size_t n = 0;
  const char16_t *v = value(a, attribute, &n);
  *length = 0;
  if (v == nullptr) return nullptr;
  while (n > 0 && isSpace(*v)) {
    v++;
    n--;
  }
  while (n > 0 && isSpace(v[n - 1])) n--;
  if (n == 0) return nullptr;
  *length = n;
  return v;
}

char16_t *Html_cleanUrlText(const char16_t *text, size_t length, int32_t encoding) {
  // Each input character yields at most one output character, so the input length plus the
  // terminator is enough.
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc((length + 1) * sizeof(char16_t)));
  if (out == nullptr) return nullptr;
  bool shiftJis = encoding == Uconv_ShiftJis;
  size_t k = 0;
  for (size_t i = 0; i < length; i++) {
    char16_t c = text[i];
    // In Shift_JIS the yen sign takes the place of the backslash. It is tested first and written
    // as a backslash, so the last branch, which turns backslashes into slashes, does not see it.
    if (shiftJis && c == 0x00A5) {
      out[k++] = u'\\';
    } else if (shiftJis && c == 0x2035) {
      out[k++] = u'~';
    } else if (c == u'\t' || c == u'\n' || c == u'\r') {
      // Tabs and line breaks are dropped wherever they stand, so a URL wrapped over several lines
      // is joined again.
      continue;
    } else {
      out[k++] = c == u'\\' ? u'/' : c;
    }
  }
  out[k] = 0;
  return out;
}

// Returns an error just when memory for the cleaned text runs out. A missing, malformed or
// unresolvable URL gives 0 with *url null, so callers must test both. A URL that is returned
// belongs to the caller.
long Html_urlFromAttribute(const Html_AttributeArgs *a, int32_t attribute, bool resolve, Url **url) {
  *url = nullptr;
  size_t n = 0;
  const char16_t *v = Html_trimmedAttribute(a, attribute, &n);
  if (v == nullptr) return 0;
  char16_t *clean = Html_cleanUrlText(v, n, a->pc->encoding);
  if (clean == nullptr) return Html_Err_NoMemory;
  Url *made = Url_create(clean);
  Pal_Mem_free(clean);
  // Without resolving, the URL is returned as written, relative or not.
  if (made == nullptr || !resolve) {
    *url = made;
    return 0;
  }
  Url *resolved = nullptr;
  long err = Edr_resolveUrl(doc(a), made, &resolved);
  // The unresolved URL is no longer needed whichever way the resolving went.
  Url_destroy(made);
  if (err != 0) {
    Url_destroy(resolved);
    return 0;
  }
  *url = resolved;
  return 0;
}

// ---- Dispatch -------------------------------------------------------------------------------------------

Html_AttributeHandler Html_attributeHandler(int32_t attribute) {
  // Where several attributes share a handler, the handler tells them apart, if it has to, by
  // a->attribute. One that reads a fixed id, such as processRowspan, cannot simply be registered
  // for a second attribute.
  switch (attribute) {
    case kAccesskey: return processAccesskeyAttr;
    case kAlign: return setAlignment;
    case kAlink:
    case kLink:
    case kVlink: return processLinkAttr;
    case kAlt: return processAltData;
    case kBackground: return processBackgroundAttr;
    case kBehavior: return processMarqueeBehavior;
    case kBgcolor: return processBgcolor;
    case kBorder: return processBorderAttr;
    case kBordercolor: return processBordercolorAttr;
    case kCellpadding: return processCellpadding;
    case kCellspacing: return processCellspacing;
    case kClass: return setClassSelector;
    case kClear: return setClearProperty;
    case kColor: return processColorAttr;
    case kColspan:
    case kSpan: return processColspan;
    case kCompact: return processCompactAttr;
    case kDir: return processDirAttr;
    case kDirection: return processMarqueeDirection;
    case kFace: return processFaceAttr;
    case kFrame: return processFrameAttr;
    case kHeight: return processHeight;
    case kHspace: return processHspaceAttr;
    case kId: return processIdAttribute;
    case kLabel:
    case kLang: return setStringProperty;
    case kLeftmargin:
    case kMarginwidth: return processHorizontalMargin;
    case kTopmargin:
    case kMarginheight: return processVerticalMargin;
    case kLoop: return processLoopAttribute;
    case kNoshade: return processNoshadeAttr;
    case kNowrap: return processNowrapAttr;
    case kRowspan: return processRowspan;
    case kRules: return processRulesAttr;
    case kScrollamount: return processMarqueeAmount;
    case kScrolldelay: return processMarqueeDelay;
    case kSize: return processSizeAttr;
    case kStyle: return processStyleAttr;
    case kText: return processText;
    case kTitle: return processTitleAttr;
    case kType: return processTypeAttr;
    case kValign: return setValign;
    case kVspace: return processVspaceAttr;
    case kWidth: return processWidth;
    // Attributes without a case here are looked up among the object handlers.
    default: return Html_objectHandler(attribute);
  }
}
