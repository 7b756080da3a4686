// The style readers of layout over computed style contexts.
#include "layout/style.h"

#include <algorithm>
#include <cstring>

#include "edr/edrinternalapi.h"
#include "edr/stylecontext.h"
#include "wasp/stroke.h"

namespace {

using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// One property as read from a style. The kind field holds either a data kind, such as a colour or
// a length, or a plain keyword value, such as Transparent. The data in p has meaning only for the
// kind reported, so check kind before reading a member of it.
struct Value {
  uint16_t kind = 0;
  Edr_Style_Property p{};
};

// Asks for the code and the data in one call. Readers that need just the code call
// Edr_Style_getProperty directly with a null data pointer instead.
Value read(const Edr_Style_Context *style, int32_t property) {
  Value v;
  v.kind = Edr_Style_getProperty(style, property, nullptr, v.p.data.bytes);
  return v;
}

// These twelve styles are the same ones borderCode maps to something other than kNone. Keep the
// two lists in step: this one decides whether a side takes up width in the box, the other whether
// it gets a stroke.
bool isDrawnStyle(uint16_t v) {
  switch (v) {
    case Edr_Style_PropertyValue_Dotted:
    case Edr_Style_PropertyValue_DotDotDash:
    case Edr_Style_PropertyValue_Dashed:
    case Edr_Style_PropertyValue_DotDash:
    case Edr_Style_PropertyValue_Solid:
    case Edr_Style_PropertyValue_Double:
    case Edr_Style_PropertyValue_Wave:
    case Edr_Style_PropertyValue_WaveDouble:
    case Edr_Style_PropertyValue_Groove:
    case Edr_Style_PropertyValue_Ridge:
    case Edr_Style_PropertyValue_Inset:
    case Edr_Style_PropertyValue_Outset:
      return true;
    default:
      return false;
  }
}

// Folds twelve styles into eight stroke codes, so nearby styles share one: DotDash becomes
// kDashed, and both Wave and WaveDouble become kDouble. Anything else, an unset style included,
// gives kNone.
int32_t borderCode(uint16_t v) {
  switch (v) {
    case Edr_Style_PropertyValue_Dotted:
    case Edr_Style_PropertyValue_DotDotDash:
      return layout_border::kDotted;
    case Edr_Style_PropertyValue_Dashed:
    case Edr_Style_PropertyValue_DotDash:
      return layout_border::kDashed;
    case Edr_Style_PropertyValue_Solid:
      return layout_border::kSolid;
    case Edr_Style_PropertyValue_Double:
    case Edr_Style_PropertyValue_Wave:
    case Edr_Style_PropertyValue_WaveDouble:
      return layout_border::kDouble;
    case Edr_Style_PropertyValue_Groove:
      return layout_border::kGroove;
    case Edr_Style_PropertyValue_Ridge:
      return layout_border::kRidge;
    case Edr_Style_PropertyValue_Inset:
      return layout_border::kInset;
    case Edr_Style_PropertyValue_Outset:
      return layout_border::kOutset;
    default:
      return layout_border::kNone;
  }
}

// Two different values both mean that there is no reference to take a percentage of.
// kLayout_KeepTarget is not tested here, so callers compare against it themselves before
// calculating.
bool usable(int32_t reference) { return reference != kLayout_NoReference && reference != kLayout_NoReferenceMax; }

// A scheme colour resolved through the style's palette, its transforms applied in list order.
void resolveIndex(const Edr_Style_Context *style, const Edr_Style_ColorIndex &index, Edr_Style_Color *out) {
  *out = {0, 0, 0, index.alpha};
  // The output already holds black with the index's own alpha at this point, and that is what the
  // caller gets if any of the lookups below fails.
  Value pal = read(style, Edr_Style_PropertyType_WenaxPalette);
  if (pal.kind != Edr_Style_PropertyValue_Kind_Palette) return;
  const auto *palette = static_cast<const Edr_Style_Palette *>(pal.p.data.pointer);
  // The index must lie below the count: with 4 entries, index 3 is the last one accepted and index
  // 4 leaves the black fallback.
  if (palette == nullptr || palette->count <= index.index) return;
  // Only red, green and blue are taken from the entry. The alpha set from the index stays, and the
  // transforms then start from that combination.
  const Edr_Style_Color &entry = Edr_Style_Palette_colors(palette)[index.index];
  out->r = entry.r;
  out->g = entry.g;
  out->b = entry.b;
  for (const Edr_Style_ColorTransform *t = index.transforms; t != nullptr; t = t->next)
    Edr_Style_Color_transform(out, t->kind, t->parameter);
}

// A horizontal or vertical length field: a _Length as is, a _Percent of the reference, else 0.
void readEdge(const Edr_Style_Context *style, int32_t property, int32_t reference, int32_t *field) {
  // Any kind other than a length or a percentage, such as an unset property, writes 0, so a field
  // does not keep an old value in that case.
  Value v = read(style, property);
  if (v.kind == Edr_Style_PropertyValue_Kind_Length) {
    *field = v.p.data.number;
  } else if (v.kind == Edr_Style_PropertyValue_Kind_Percent) {
    // With this reference a percentage leaves the field as the caller had it. The field must
    // therefore hold a sensible value beforehand, which is why getWidth and getHeight pass zeroed
    // edges.
    if (reference == kLayout_KeepTarget) return;
    *field = usable(reference) ? percentage(reference, v.p.data.number) : 0;
  } else {
    *field = 0;
  }
}

// The style is checked before the width, so a side with a width but no drawn style takes no space.
// A width that is not a plain length counts as 0.
int32_t borderWidth(const Edr_Style_Context *style, int32_t styleProperty, int32_t widthProperty) {
  if (!isDrawnStyle(Edr_Style_getProperty(style, styleProperty, nullptr, nullptr))) return 0;
  int32_t w = 0;
  return Layout_Style_getLength(style, widthProperty, &w) ? w : 0;
}

// Fills one axis and leaves the other two fields alone, so horizontalStep and verticalStep can
// each call it on the same edges without undoing the other's work.
void readBorders(const Edr_Style_Context *style, Layout_Edges *b, bool horizontal) {
  int32_t &first = horizontal ? b->right : b->top;
  int32_t &second = horizontal ? b->left : b->bottom;
  first = 0;
  second = 0;
  // Both sides were zeroed just above, so borders that are switched off report no width whatever
  // their styles and widths say.
  if (Layout_Style_propHasValue(style, Edr_Style_PropertyType_BorderVisible, Edr_Style_PropertyValue_Off)) return;
  // A drawn outline replaces the side borders: both sides take its width and the individual
  // properties are not looked at. Layout_setOneBorder gives the outline the same precedence, which
  // keeps the space reserved in line with the stroke described there.
  if (isDrawnStyle(Edr_Style_getProperty(style, Edr_Style_PropertyType_OutlineStyle, nullptr, nullptr))) {
    int32_t w = 0;
    if (!Layout_Style_getLength(style, Edr_Style_PropertyType_OutlineWidth, &w)) w = 0;
    first = w;
    second = w;
    return;
  }
  if (horizontal) {
    first = borderWidth(style, Edr_Style_PropertyType_BorderRightStyle, Edr_Style_PropertyType_BorderRightWidth);
    second = borderWidth(style, Edr_Style_PropertyType_BorderLeftStyle, Edr_Style_PropertyType_BorderLeftWidth);
  } else {
    first = borderWidth(style, Edr_Style_PropertyType_BorderTopStyle, Edr_Style_PropertyType_BorderTopWidth);
    second = borderWidth(style, Edr_Style_PropertyType_BorderBottomStyle, Edr_Style_PropertyType_BorderBottomWidth);
  }
}

// Reflow contexts keep wide side margins from eating a narrow view.
void clampHorizontal(Layout_Edges *e, int32_t small, int32_t limit, bool rtl) {
  // Added in 64 bits, as two large 32-bit edges could overflow.
  auto sum = [e] { return static_cast<int64_t>(e->left) + e->right; };
  // The order decides which side survives. With a limit of 100, small 5, left 80 and right 60,
  // left to right text cuts the right edge to 5 and keeps 80 on the left, as 85 fits. Right to
  // left text cuts the left edge first and keeps 60 on the right. If one cut is not enough, both
  // sides end up as small.
  if (rtl && sum() > limit) e->left = small;
  if (sum() > limit) e->right = small;
  if (sum() > limit) e->left = small;
}

// Each of the three groups may be null and is then skipped. Borders and padding are read for the
// width calculation without margins, while Layout_Style_getMargins passes on whatever its caller
// wants.
void horizontalStep(const Edr_Style_Context *style, Layout_Edges *m, Layout_Edges *b, Layout_Edges *pad,
                    int32_t reference) {
  if (b != nullptr) readBorders(style, b, true);
  if (pad != nullptr) {
    readEdge(style, Edr_Style_PropertyType_PaddingRight, reference, &pad->right);
    readEdge(style, Edr_Style_PropertyType_PaddingLeft, reference, &pad->left);
  }
  if (m != nullptr) {
    readEdge(style, Edr_Style_PropertyType_MarginRight, reference, &m->right);
    readEdge(style, Edr_Style_PropertyType_MarginLeft, reference, &m->left);
  }
  // Outside reflow the values stay exactly as read. Everything below applies to reflow contexts
  // only.
  if (!Edr_Style_Context_isReflow(style)) return;
  // A reference of 1280 gives a small edge of 10. The limit is at most half the reference, or the
  // small edge itself when margins are to shrink: left 20 and right 20 then both become 10.
  int32_t small = reference / 128;
  int32_t limit = Edr_Style_Context_shrinkMargin(style) ? small : std::min(reference / 2, kLayout_ReflowMarginLimit);
  bool rtl = Layout_Style_propHasValue(style, Edr_Style_PropertyType_Direction, Edr_Style_PropertyValue_Rtl);
  // Margins, borders and padding are measured against the limit separately, so the three groups
  // together may still take more than one limit.
  if (m != nullptr) clampHorizontal(m, small, limit, rtl);
  if (b != nullptr) clampHorizontal(b, small, limit, rtl);
  if (pad != nullptr) clampHorizontal(pad, small, limit, rtl);
  // Negative margins are dealt with after the clamp, so the sums above still include them. A right
  // margin below zero becomes 0, but a left one does so only down to
  // kLayout_ReflowNegativeLeftLimit; a left margin beyond that keeps its negative value.
  if (m != nullptr) {
    if (m->left >= kLayout_ReflowNegativeLeftLimit && m->left < 0) m->left = 0;
    if (m->right < 0) m->right = 0;
  }
}

// Reads the vertical edges in the same way as horizontalStep, but its reflow rule looks at each
// edge by itself instead of at the sum of two.
void verticalStep(const Edr_Style_Context *style, Layout_Edges *m, Layout_Edges *b, Layout_Edges *pad,
                  int32_t reference) {
  if (b != nullptr) readBorders(style, b, false);
  if (pad != nullptr) {
    readEdge(style, Edr_Style_PropertyType_PaddingTop, reference, &pad->top);
    readEdge(style, Edr_Style_PropertyType_PaddingBottom, reference, &pad->bottom);
  }
  if (m != nullptr) {
    readEdge(style, Edr_Style_PropertyType_MarginTop, reference, &m->top);
    readEdge(style, Edr_Style_PropertyType_MarginBottom, reference, &m->bottom);
  }
  if (!Edr_Style_Context_isReflow(style)) return;
  int32_t threshold =
      Edr_Style_Context_shrinkMargin(style) ? kLayout_ReflowVerticalShrunk : kLayout_ReflowVerticalLimit;
  // Borders are left out of this list and keep their width. An edge over the threshold drops to
  // kLayout_ReflowVerticalShrunk in both modes, not to the threshold; the shrink setting only
  // changes how large an edge may be before that happens.
  for (Layout_Edges *e : {m, pad}) {
    if (e == nullptr) continue;
    if (e->top > threshold) e->top = kLayout_ReflowVerticalShrunk;
    if (e->bottom > threshold) e->bottom = kLayout_ReflowVerticalShrunk;
  }
}

// A _Length, or a _Percent of a usable reference other than "keep".
bool limitLength(const Edr_Style_Context *style, int32_t property, int32_t reference, int32_t *out) {
  // On a false result the output is untouched, so callers must not read it then.
  Value v = read(style, property);
  if (v.kind == Edr_Style_PropertyValue_Kind_Length) {
    *out = v.p.data.number;
    return true;
  }
  // The keep reference is refused because it yields no number that a width could be compared with;
  // the limit is then treated as absent.
  if (v.kind == Edr_Style_PropertyValue_Kind_Percent && usable(reference) && reference != kLayout_KeepTarget) {
    *out = percentage(reference, v.p.data.number);
    return true;
  }
  return false;
}

// Saturates instead of wrapping, so a sum beyond the 32-bit range stays at the nearest end.
int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A compliant layout states content sizes, else sizes that include borders and padding.
int32_t boxModel(const Edr_Style_Context *style, int32_t size, int content, int64_t extra) {
  // A context without a document is treated as compliant.
  Edr *doc = Edr_Style_Context_getEdr(style);
  bool compliant = doc == nullptr || Edr_isCompliantLayout(doc);
  // With size 100 and 20 of borders and padding, a compliant layout asked for the full box gives
  // 120, and a non-compliant one asked for the content gives 80. In the other two cases the stated
  // size already is what was asked for. The extra is 64-bit, so the arithmetic cannot overflow
  // before the clamp.
  if (compliant && !content) return clamp32(size + extra);
  if (!compliant && content) return clamp32(size - extra);
  return size;
}

}  // namespace

// Takes the percentage in 16.16 fixed point, where 0x640000 is 100 percent, and rounds to the
// nearest integer. It works on magnitudes and puts the sign back last, so halves round away from
// zero: 50 percent of 201 gives 101, and of -201 gives -101.
int32_t percentage(int32_t value, int32_t percent) {
  if (percent == 0) return 0;
  // Negating in unsigned 64-bit arithmetic also works for INT32_MIN, whose magnitude does not fit
  // in an int32_t. The product of two such magnitudes is at most 2 to the power 62, so it fits as
  // well.
  uint64_t p =
      percent < 0 ? 0ull - static_cast<uint64_t>(static_cast<int64_t>(percent)) : static_cast<uint64_t>(percent);
  uint64_t v = value < 0 ? 0ull - static_cast<uint64_t>(static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
  uint64_t m = p == static_cast<uint64_t>(kLayout_Percent100) ? v : (p * v + 0x320000u) / 0x640000u;
  bool negative = (value < 0) != (percent < 0);
  int64_t r = negative ? -static_cast<int64_t>(m) : static_cast<int64_t>(m);
  // Needed for large results: INT32_MIN at minus 100 percent is 2147483648, which is one too many
  // and becomes INT32_MAX.
  return clamp32(r);
}

// The code is returned in any case; the pointer is optional.
uint16_t Layout_Style_getValue(const Edr_Style_Context *style, int32_t property, uint16_t *value) {
  uint16_t v = Edr_Style_getProperty(style, property, nullptr, nullptr);
  if (value != nullptr) *value = v;
  return v;
}

int Layout_Style_propHasValue(const Edr_Style_Context *style, int32_t property, uint16_t value) {
  return Edr_Style_getProperty(style, property, nullptr, nullptr) == value;
}

int Layout_Style_propHasEitherValue(const Edr_Style_Context *style, int32_t property, uint16_t value1,
                                    uint16_t value2) {
  uint16_t v = Edr_Style_getProperty(style, property, nullptr, nullptr);
  return v == value1 || v == value2;
}

// Returns 0 without writing to the output when the property is not a number, so callers set their
// default beforehand or test the result.
int Layout_Style_getNumber(const Edr_Style_Context *style, int32_t property, int32_t *number) {
  Value v = read(style, property);
  if (v.kind != Edr_Style_PropertyValue_Kind_Number) return 0;
  *number = v.p.data.number;
  return 1;
}

// A percentage is not a length here and returns 0 with the output untouched. Use
// Layout_Style_getRelOrAbsLength where percentages should count.
int Layout_Style_getLength(const Edr_Style_Context *style, int32_t property, int32_t *length) {
  Value v = read(style, property);
  if (v.kind != Edr_Style_PropertyValue_Kind_Length) return 0;
  *length = v.p.data.number;
  return 1;
}

int Layout_Style_getRelOrAbsLength(const Edr_Style_Context *style, int32_t property, int32_t *length,
                                   int32_t reference) {
  Value v = read(style, property);
  if (v.kind == Edr_Style_PropertyValue_Kind_Length) {
    *length = v.p.data.number;
    return 1;
  }
  if (v.kind != Edr_Style_PropertyValue_Kind_Percent || !usable(reference)) return 0;
  // A panorel width takes the whole reference, whatever the percentage says: 50 percent of 800
  // gives 800, not 400. Layout_Style_getWidth follows the same rule.
  if (property == Edr_Style_PropertyType_Width && Edr_Style_Context_isPanorel(style)) {
    *length = reference;
    return 1;
  }
  // Reports success without writing, so the caller's existing length stands as the result.
  if (reference == kLayout_KeepTarget) return 1;
  *length = percentage(reference, v.p.data.number);
  return 1;
}

// Null means that the property is not a string, while a string without text comes back as an empty
// one with length 0. The length is not written when null is returned.
const char16_t *Layout_Style_getString(const Edr_Style_Context *style, int32_t property, int64_t *length) {
  Value v = read(style, property);
  if (v.kind != Edr_Style_PropertyValue_Kind_String) return nullptr;
  if (length != nullptr) *length = v.p.data.string.text != nullptr ? v.p.data.string.length : 0;
  return v.p.data.string.text != nullptr ? v.p.data.string.text : u"";
}

const Edr_Style_Matrix *Layout_Style_getTransform(const Edr_Style_Context *style, int32_t property) {
  Value v = read(style, property);
  if (v.kind != Edr_Style_PropertyValue_Kind_Transform) return nullptr;
  return static_cast<const Edr_Style_Matrix *>(v.p.data.pointer);
}

// Unlike the number and length readers, this one writes its output on failure too, setting it to
// null, so a stale rule cannot remain there.
Edr_StyleRule *Layout_Style_getRule(const Edr_Style_Context *style, int32_t property, Edr_StyleRule **rule) {
  Value v = read(style, property);
  Edr_StyleRule *r =
      v.kind == Edr_Style_PropertyValue_Kind_Rule ? static_cast<Edr_StyleRule *>(v.p.data.pointer) : nullptr;
  if (rule != nullptr) *rule = r;
  return r;
}

const Edr_Style_Marquee *Layout_Style_getMarquee(const Edr_Style_Context *style) {
  Value v = read(style, Edr_Style_PropertyType_WenaxMarquee);
  if (v.kind != Edr_Style_PropertyValue_Kind_Marquee) return nullptr;
  return static_cast<const Edr_Style_Marquee *>(v.p.data.pointer);
}

const Edr_Style_Columns *Layout_Style_getColumns(const Edr_Style_Context *style, int32_t property) {
  Value v = read(style, property);
  if (v.kind != Edr_Style_PropertyValue_Kind_Columns) return nullptr;
  return static_cast<const Edr_Style_Columns *>(v.p.data.pointer);
}

// Picks a colour in order of precedence: the alternative colour, then the property itself, then
// the default. Opacity is applied last, to whichever of them was chosen.
void Layout_Style_getColor(const Edr_Style_Context *style, int32_t property, Edr_Style_Color *color, int defaultColor) {
  // Only a direct colour counts as an alternative. Any other kind here, a scheme colour included,
  // falls through to the requested property.
  Value alt = read(style, Edr_Style_PropertyType_WenaxAltColor);
  if (alt.kind == Edr_Style_PropertyValue_Kind_Color) {
    *color = alt.p.data.color;
  } else {
    Value v = read(style, property);
    // The cases mix data kinds with keyword values, since one code carries both.
    switch (v.kind) {
      case Edr_Style_PropertyValue_Kind_Color:
        *color = v.p.data.color;
        break;
      case Edr_Style_PropertyValue_Kind_ColorIndex:
        resolveIndex(style, v.p.data.colorIndex, color);
        break;
      case Edr_Style_PropertyValue_Transparent:
        *color = {0, 0, 0, 0};
        break;
      case Edr_Style_PropertyValue_GradientFilled: {
        *color = {255, 255, 255, 255};
        // The style's own gradient comes first, then that of its direct parent; no further
        // ancestors are searched. The opaque white set above remains if neither has a gradient or
        // if it has no stops.
        Value g = read(style, Edr_Style_PropertyType_WenaxGradient);
        Edr_Style_Context *parent = nullptr;
        if (g.kind != Edr_Style_PropertyValue_Kind_Gradient) {
          parent = Edr_Style_Context_getParent(const_cast<Edr_Style_Context *>(style));
          if (parent != nullptr) g = read(parent, Edr_Style_PropertyType_WenaxGradient);
        }
        const auto *gradient = g.kind == Edr_Style_PropertyValue_Kind_Gradient
                                   ? static_cast<const Edr_Style_Gradient *>(g.p.data.pointer)
                                   : nullptr;
        // The gradient's plain colour is its first stop, a direct colour or a scheme colour.
        if (gradient != nullptr && gradient->count > 0) {
          const Edr_Style_GradientStop &stop = Edr_Style_Gradient_stops(gradient)[0];
          if (stop.isIndex)
            resolveIndex(style, stop.c.colorIndex, color);
          else
            *color = stop.c.color;
        }
        // The parent is released only after the stop has been read, because the gradient pointer
        // may have come from it. Releasing it earlier could leave that pointer dangling.
        Edr_Style_Context_destroy(parent);
        break;
      }
      default:
        // Opaque black is the last resort, used when the call returns 0 and the default index lies
        // outside the standard colours.
        if (Edr_Style_setStandardColor(color, defaultColor) == 0 &&
            (defaultColor < 0 || defaultColor >= kEdrStyle_StandardColorCount))
          *color = {0, 0, 0, 255};
        break;
    }
  }
  int32_t opacity = 0;
  // Opacity applies only to fully opaque colours, so a colour that brings its own alpha keeps it.
  // The value is 16.16 fixed point and is held between 0 and 1: 0x8000, one half, gives an alpha
  // of 127.
  if (color->a == 255 && Layout_Style_getNumber(style, Edr_Style_PropertyType_WenaxOpacity, &opacity)) {
    if (opacity >= 0x10000)
      color->a = 255;
    else if (opacity <= 0)
      color->a = 0;
    else
      color->a = static_cast<uint8_t>((static_cast<int64_t>(opacity) * 255) >> 16);
  }
}

// A plain number multiplies the font size, in 16.16 fixed point: size 12 with 0x18000, which is
// 1.5, gives 18. A length is used as it is. Other kinds, percentages included, return 0 and leave
// the output alone.
int Layout_Style_getLineHeight(const Edr_Style_Context *style, int32_t fontSize, int32_t *lineHeight) {
  Value v = read(style, Edr_Style_PropertyType_LineHeight);
  if (v.kind == Edr_Style_PropertyValue_Kind_Number) {
    uint64_t product =
        (static_cast<uint64_t>(static_cast<uint32_t>(fontSize)) * static_cast<uint32_t>(v.p.data.number)) >> 16;
    *lineHeight = static_cast<int32_t>(product);
    return 1;
  }
  if (v.kind == Edr_Style_PropertyValue_Kind_Length) {
    *lineHeight = v.p.data.number;
    return 1;
  }
  return 0;
}

uint16_t Layout_Style_getTextAlign(const Edr_Style_Context *style) {
  uint16_t v = Edr_Style_getProperty(style, Edr_Style_PropertyType_TextAlign, nullptr, nullptr);
  // Code 0 is taken to mean that no alignment is set; the text direction then chooses the side.
  if (v != 0) return v;
  return Layout_Style_propHasValue(style, Edr_Style_PropertyType_Direction, Edr_Style_PropertyValue_Rtl)
             ? Edr_Style_PropertyValue_Right
             : Edr_Style_PropertyValue_Left;
}

uint16_t Layout_Style_getPosition(const Edr_Style_Context *style) {
  // Reflow puts every box in the normal flow, so the stated position is not even read.
  if (Edr_Style_Context_isReflow(style)) return Edr_Style_PropertyValue_Static;
  uint16_t v = Edr_Style_getProperty(style, Edr_Style_PropertyType_Position, nullptr, nullptr);
  switch (v) {
    case Edr_Style_PropertyValue_Absolute:
    case Edr_Style_PropertyValue_Relative:
    case Edr_Style_PropertyValue_Static:
      return v;
    // Fixed boxes are laid out as absolute ones, so callers have just three positions to handle.
    case Edr_Style_PropertyValue_Fixed:
      return Edr_Style_PropertyValue_Absolute;
    default:
      return Edr_Style_PropertyValue_Static;
  }
}

// Both axes take percentages of the same reference: a top margin of 10 percent with a reference of
// 500 is 50, whatever the height. Null groups are skipped.
void Layout_Style_getMargins(const Edr_Style_Context *style, Layout_Edges *margins, Layout_Edges *borders,
                             Layout_Edges *padding, int32_t reference) {
  horizontalStep(style, margins, borders, padding, reference);
  verticalStep(style, margins, borders, padding, reference);
  if (margins != nullptr)
    margins->noCollapse =
        Layout_Style_propHasValue(style, Edr_Style_PropertyType_WenaxNoCollapse, Edr_Style_PropertyValue_On);
}

int Layout_Style_isOverflowHidden(const Edr_Style_Context *style) {
  if (!Layout_Style_propHasValue(style, Edr_Style_PropertyType_Overflow, Edr_Style_PropertyValue_Hidden)) return 0;
  // In reflow, hidden overflow is honoured only for a box whose width or height is a length below
  // kLayout_OverflowTinyLength. Other boxes report 0, so their content is not treated as hidden.
  if (!Edr_Style_Context_isReflow(style)) return 1;
  int32_t l = 0;
  if (Layout_Style_getLength(style, Edr_Style_PropertyType_Width, &l) && l < kLayout_OverflowTinyLength) return 1;
  if (Layout_Style_getLength(style, Edr_Style_PropertyType_Height, &l) && l < kLayout_OverflowTinyLength) return 1;
  return 0;
}

// Finds the stated width, applies the limits, then converts between content and full box. Returns
// 0 and leaves the output untouched when neither a width nor an effective limit exists.
int Layout_Style_getWidth(const Edr_Style_Context *style, int32_t *width, int content, int32_t reference) {
  bool set = false;
  int32_t w = 0;
  Value v = read(style, Edr_Style_PropertyType_Width);
  if (v.kind == Edr_Style_PropertyValue_Kind_Length) {
    w = v.p.data.number;
    set = true;
  } else if (v.kind == Edr_Style_PropertyValue_Kind_Percent && usable(reference)) {
    if (Edr_Style_Context_isPanorel(style))
      w = reference;
    else if (reference == kLayout_KeepTarget)
      w = 0;
    else
      w = percentage(reference, v.p.data.number);
    set = true;
  }
  int32_t limit = 0;
  // Without a width of its own the box is compared with the reference. With a reference of 600, a
  // maximum of 400 sets the width to 400, while a maximum of 800 changes nothing. Limits of 0 or
  // less are ignored.
  if (limitLength(style, Edr_Style_PropertyType_MaxWidth, reference, &limit) && limit > 0 &&
      limit < (set ? w : reference)) {
    w = limit;
    set = true;
  }
  // Comes after the maximum so that the minimum wins a conflict: width 500 with maximum 300 and
  // minimum 400 goes to 300 and then to 400.
  if (limitLength(style, Edr_Style_PropertyType_MinWidth, reference, &limit) && limit > 0 &&
      limit > (set ? w : reference)) {
    w = limit;
    set = true;
  }
  if (!set) return 0;
  Layout_Edges borders{}, padding{};
  // The limits were compared with the width as stated, so the borders and padding come in only
  // now. Margins are not part of either box and are not requested.
  horizontalStep(style, nullptr, &borders, &padding, reference);
  *width =
      boxModel(style, w, content, static_cast<int64_t>(borders.left) + borders.right + padding.left + padding.right);
  return 1;
}

// Only lengths count for the height and its limits; a percentage is ignored. The reference serves
// just for padding given in percent.
int Layout_Style_getHeight(const Edr_Style_Context *style, int32_t *height, int content, int32_t reference) {
  bool set = false;
  int32_t h = 0;
  if (Layout_Style_getLength(style, Edr_Style_PropertyType_Height, &h))
    set = true;
  else
    h = 0;
  int32_t limit = 0;
  if (Layout_Style_getLength(style, Edr_Style_PropertyType_MinHeight, &limit) && limit > 0) {
    if (limit > h) h = limit;
    set = true;
  }
  bool haveMax = false;
  // Here the maximum is applied last and wins, the reverse of the width: height 100 with minimum
  // 200 and maximum 150 goes to 200 and then to 150.
  if (Layout_Style_getLength(style, Edr_Style_PropertyType_MaxHeight, &limit) && limit > 0) {
    haveMax = true;
    if (limit < h) h = limit;
  }
  if (!set && !haveMax) return 0;
  Layout_Edges borders{}, padding{};
  verticalStep(style, nullptr, &borders, &padding, reference);
  *height =
      boxModel(style, h, content, static_cast<int64_t>(borders.top) + borders.bottom + padding.top + padding.bottom);
  return 1;
}

int32_t Layout_Style_getStroke(const Edr_Style_Context *style, int32_t property) {
  return borderCode(Edr_Style_getProperty(style, property, nullptr, nullptr));
}

// Fills in one side and returns whether it would be visible. The property names the side by its
// style property, such as BorderTopStyle; the colour, width and direction properties come from the
// matching row.
int Layout_setOneBorder(Layout_BorderSide *side, const Edr_Style_Context *style, int32_t property) {
  struct Row {
    int32_t styleProperty, color, width, direction;  // direction -1: none
  };
  static constexpr Row kRows[] = {
      {Edr_Style_PropertyType_BorderTopStyle, Edr_Style_PropertyType_BorderTopColor,
       Edr_Style_PropertyType_BorderTopWidth, Edr_Style_PropertyType_BorderTopExpandingDirection},
      {Edr_Style_PropertyType_BorderRightStyle, Edr_Style_PropertyType_BorderRightColor,
       Edr_Style_PropertyType_BorderRightWidth, Edr_Style_PropertyType_BorderRightExpandingDirection},
      {Edr_Style_PropertyType_BorderBottomStyle, Edr_Style_PropertyType_BorderBottomColor,
       Edr_Style_PropertyType_BorderBottomWidth, Edr_Style_PropertyType_BorderBottomExpandingDirection},
      {Edr_Style_PropertyType_OutlineStyle, Edr_Style_PropertyType_OutlineColor, Edr_Style_PropertyType_OutlineWidth,
       -1},
      {Edr_Style_PropertyType_WenaxBorderTl2brStyle, Edr_Style_PropertyType_WenaxBorderTl2brColor,
       Edr_Style_PropertyType_WenaxBorderTl2brWidth, -1},
      {Edr_Style_PropertyType_WenaxBorderTr2blStyle, Edr_Style_PropertyType_WenaxBorderTr2blColor,
       Edr_Style_PropertyType_WenaxBorderTr2blWidth, -1},
  };
  static constexpr Row kLeft = {Edr_Style_PropertyType_BorderLeftStyle, Edr_Style_PropertyType_BorderLeftColor,
                                Edr_Style_PropertyType_BorderLeftWidth,
                                Edr_Style_PropertyType_BorderLeftExpandingDirection};
  // The left side is the fallback, so a property that matches no row is treated as the left
  // border.
  const Row *row = &kLeft;
  if (isDrawnStyle(Edr_Style_getProperty(style, Edr_Style_PropertyType_OutlineStyle, nullptr, nullptr))) {
    // Refers to the outline by its position in the table, so that row must stay fourth if rows are
    // added or moved.
    row = &kRows[3];
  } else {
    for (const Row &r : kRows)
      if (r.styleProperty == property) row = &r;
  }
  side->style = Layout_Style_getStroke(style, row->styleProperty);
  side->width = 0;
  if (side->style != layout_border::kNone && !Layout_Style_getLength(style, row->width, &side->width)) side->width = 0;
  Layout_Style_getColor(style, row->color, &side->colour, 1);
  // For the outline and the two diagonals there is no direction to read, and expand keeps the
  // value the caller had set.
  if (row->direction >= 0) {
    uint16_t d = Edr_Style_getProperty(style, row->direction, nullptr, nullptr);
    side->expand = d == Edr_Style_PropertyValue_Both     ? kLayout_ExpandBoth
                               : d == Edr_Style_PropertyValue_Inward ? kLayout_ExpandInward
                                                                     : kLayout_ExpandDefault;
  }
  // The side has been filled in whatever the result. The alpha already includes the opacity, so an
  // otherwise opaque border with opacity 0 counts as not visible.
  return side->style != 0 && side->width != 0 && side->colour.a != 0;
}

int Layout_Style_isBlink(const Edr_Style_Context *style) {
  return Layout_Style_propHasValue(style, Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_Blink);
}

int Layout_Style_isHidden(const Edr_Style_Context *style, int collapseHides, int defaultValue) {
  uint16_t v = Edr_Style_getProperty(style, Edr_Style_PropertyType_Visibility, nullptr, nullptr);
  // When collapse does not hide, it is not treated as visible either: it falls through to the
  // default, like an unset value.
  if (v == Edr_Style_PropertyValue_Hidden || (v == Edr_Style_PropertyValue_Collapse && collapseHides)) return 1;
  if (v == Edr_Style_PropertyValue_Visible) return 0;
  return defaultValue;
}

// Sets width, join, caps, mitre limit and triangle size, with defaults for lengths that are
// missing. The flags are updated in place, so the caller must have initialised them first.
void Layout_getStrokeAttrs(const Edr_Style_Context *style, Wasp_StrokeStyle *stroke) {
  if (!Layout_Style_getLength(style, Edr_Style_PropertyType_WenaxStrokeWidth, &stroke->width))
    stroke->width = kLayout_DefaultStrokeWidth;
  auto cap = [style](int32_t property) {
    switch (Edr_Style_getProperty(style, property, nullptr, nullptr)) {
      case Edr_Style_PropertyValue_Round:
        return Wasp_Cap_Round;
      case Edr_Style_PropertyValue_Square:
        return Wasp_Cap_Square;
      case Edr_Style_PropertyValue_Triangle:
        return Wasp_Cap_Triangle;
      default:
        return Wasp_Cap_Butt;
    }
  };
  uint16_t j = Edr_Style_getProperty(style, Edr_Style_PropertyType_WenaxJoinStyle, nullptr, nullptr);
  int join = j == Edr_Style_PropertyValue_Round   ? Wasp_Join_Round
             : j == Edr_Style_PropertyValue_Bevel ? Wasp_Join_Bevel
                                                  : Wasp_Join_Mitre;
  constexpr uint8_t kShapeBits = 0x7E;  // join and both caps
  // Clears bits 1 to 6 before setting the new shape, so bits 0 and 7 survive: flags of 0xFF keep
  // 0x81. Without the clearing, an old join or cap would mix with the new one.
  stroke->flags = static_cast<uint8_t>((stroke->flags & ~kShapeBits) |
                                       Wasp_StrokeStyle_makeFlags(join, cap(Edr_Style_PropertyType_WenaxStartCapStyle),
                                                                  cap(Edr_Style_PropertyType_WenaxEndCapStyle)));
  stroke->mitreLimit = 0x10000;
  if (!Layout_Style_getLength(style, Edr_Style_PropertyType_WenaxTriangleCapWidth, &stroke->triangleHalfWidth))
    stroke->triangleHalfWidth = kLayout_DefaultTriangleCapWidth;
  if (!Layout_Style_getLength(style, Edr_Style_PropertyType_WenaxTriangleCapLength, &stroke->triangleLength))
    stroke->triangleLength = kLayout_DefaultTriangleCapLength;
  // Any dash pattern the caller had set is dropped here without being freed, so a dash must be set
  // after this call.
  stroke->dash = nullptr;
}
