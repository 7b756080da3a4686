// Computed style values: relative lengths, keyword font sizes, relative weights, theme fonts, keyword border
// widths, blockification, tracked-change colours and the theme line and fill styles.
#include <cstring>
#include <iterator>
#include <string_view>

#include "edr/docprops.h"
#include "edr/trackchanges.h"
#include "edr_record.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "style_context_internal.h"
#include "style_internal.h"

namespace {

// Turns the values applied to a style context into computed ones and fills border and background
// properties from the theme. Edr_Style_applyProperty stores a copy through
// edrStyleApplyPropertyInternal and then runs Edr_Style_computeValues over the whole context. That
// pass therefore repeats, and its conversions leave values alone that are already converted. Font
// size comes first because em lengths and percentage line heights depend on it. Records in the
// context's own array are the ones rewritten, since other slots point at records held elsewhere.
// emCount tracks the own em values still waiting to become lengths.
constexpr int32_t kMediumSize = 10923;
// Must stay in ascending order: Larger takes the first entry above the base and Smaller the last
// one below it. One point is about 910 units (21845 / 24), and the fourth entry equals
// kMediumSize.
constexpr int32_t kLadder[] = {6372, 7282, 9102, 10923, 12743, 16384, 21845};  // 7 to 24 points
// Limits the look-up in resolveThemeFont, where one reference can lead to another and even back to
// itself.
constexpr int32_t kMaxFamilySteps = 8;

// The properties whose em values are turned into lengths.
constexpr int32_t _relativeMayBe[] = {
    Edr_Style_PropertyType_BackgroundPositionX,
    Edr_Style_PropertyType_BackgroundPositionY,
    Edr_Style_PropertyType_WenaxCellPadding,
    Edr_Style_PropertyType_WenaxTabstopWidth,
    Edr_Style_PropertyType_WenaxTabstopOffset,
    Edr_Style_PropertyType_WordSpacing,
    Edr_Style_PropertyType_LetterSpacing,
    Edr_Style_PropertyType_ClipTop,
    Edr_Style_PropertyType_ClipRight,
    Edr_Style_PropertyType_ClipBottom,
    Edr_Style_PropertyType_ClipLeft,
    Edr_Style_PropertyType_OutlineWidth,
    Edr_Style_PropertyType_VerticalAlign,
    Edr_Style_PropertyType_LineHeight,
    Edr_Style_PropertyType_PaddingTop,
    Edr_Style_PropertyType_PaddingRight,
    Edr_Style_PropertyType_PaddingBottom,
    Edr_Style_PropertyType_PaddingLeft,
    Edr_Style_PropertyType_MarginTop,
    Edr_Style_PropertyType_MarginRight,
    Edr_Style_PropertyType_MarginBottom,
    Edr_Style_PropertyType_MarginLeft,
    Edr_Style_PropertyType_MarkerOffset,
    Edr_Style_PropertyType_MaxHeight,
    Edr_Style_PropertyType_MaxWidth,
    Edr_Style_PropertyType_MinHeight,
    Edr_Style_PropertyType_MinWidth,
    Edr_Style_PropertyType_TextIndent,
    Edr_Style_PropertyType_HangingIndent,
    Edr_Style_PropertyType_TextShadow,
    Edr_Style_PropertyType_Left,
    Edr_Style_PropertyType_Bottom,
    Edr_Style_PropertyType_Right,
    Edr_Style_PropertyType_Top,
    Edr_Style_PropertyType_Height,
    Edr_Style_PropertyType_Width,
    Edr_Style_PropertyType_BorderSpacingX,
    Edr_Style_PropertyType_BorderSpacingY,
    Edr_Style_PropertyType_BorderTopWidth,
    Edr_Style_PropertyType_BorderRightWidth,
    Edr_Style_PropertyType_BorderBottomWidth,
    Edr_Style_PropertyType_BorderLeftWidth,
};
// FontSize is not in the table: its em is relative to the parent's size, and
// Edr_Style_computeFontSize deals with it separately.
static_assert(std::size(_relativeMayBe) == 42);

// One theme look-up. When the context has no own target, reference holds the number of the theme
// style, styleBase is the first of three consecutive style properties, and source is the property
// read from the chosen style. colour is the property that fills the palette placeholder.
struct ThemeRow {
  int32_t target, reference, colour, styleBase, source;
};

// The background row must stay first, because edrStyleApplyThemeStyles reads the reference number
// of row 0 differently.
constexpr ThemeRow _themePropTable[] = {
    {Edr_Style_PropertyType_BackgroundColor, Edr_Style_PropertyType_Drawing_fillRef,
     Edr_Style_PropertyType_Drawing_fillColor, Edr_Style_PropertyType_Drawing_themeFillStyle1,
     Edr_Style_PropertyType_BackgroundColor},
    {Edr_Style_PropertyType_BorderTopColor, Edr_Style_PropertyType_BorderTopLnRef,
     Edr_Style_PropertyType_Drawing_lineColor, Edr_Style_PropertyType_Drawing_themeLineStyle1,
     Edr_Style_PropertyType_Drawing_lineColor},
    {Edr_Style_PropertyType_BorderRightColor, Edr_Style_PropertyType_BorderRightLnRef,
     Edr_Style_PropertyType_Drawing_lineColor, Edr_Style_PropertyType_Drawing_themeLineStyle1,
     Edr_Style_PropertyType_Drawing_lineColor},
    {Edr_Style_PropertyType_BorderBottomColor, Edr_Style_PropertyType_BorderBottomLnRef,
     Edr_Style_PropertyType_Drawing_lineColor, Edr_Style_PropertyType_Drawing_themeLineStyle1,
     Edr_Style_PropertyType_Drawing_lineColor},
    {Edr_Style_PropertyType_BorderLeftColor, Edr_Style_PropertyType_BorderLeftLnRef,
     Edr_Style_PropertyType_Drawing_lineColor, Edr_Style_PropertyType_Drawing_themeLineStyle1,
     Edr_Style_PropertyType_Drawing_lineColor},
    {Edr_Style_PropertyType_WenaxBorderTl2brColor, Edr_Style_PropertyType_WenaxBorderTl2brLnRef,
     Edr_Style_PropertyType_Drawing_lineColor, Edr_Style_PropertyType_Drawing_themeLineStyle1,
     Edr_Style_PropertyType_Drawing_lineColor},
    {Edr_Style_PropertyType_WenaxBorderTr2blColor, Edr_Style_PropertyType_WenaxBorderTr2blLnRef,
     Edr_Style_PropertyType_Drawing_lineColor, Edr_Style_PropertyType_Drawing_themeLineStyle1,
     Edr_Style_PropertyType_Drawing_lineColor},
    {Edr_Style_PropertyType_BorderTopWidth, Edr_Style_PropertyType_BorderTopLnRef,
     Edr_Style_PropertyType_Drawing_lineColor, Edr_Style_PropertyType_Drawing_themeLineStyle1,
     Edr_Style_PropertyType_Drawing_lineWidth},
    {Edr_Style_PropertyType_BorderRightWidth, Edr_Style_PropertyType_BorderRightLnRef,
     Edr_Style_PropertyType_Drawing_lineColor, Edr_Style_PropertyType_Drawing_themeLineStyle1,
     Edr_Style_PropertyType_Drawing_lineWidth},
    {Edr_Style_PropertyType_BorderBottomWidth, Edr_Style_PropertyType_BorderBottomLnRef,
     Edr_Style_PropertyType_Drawing_lineColor, Edr_Style_PropertyType_Drawing_themeLineStyle1,
     Edr_Style_PropertyType_Drawing_lineWidth},
    {Edr_Style_PropertyType_BorderLeftWidth, Edr_Style_PropertyType_BorderLeftLnRef,
     Edr_Style_PropertyType_Drawing_lineColor, Edr_Style_PropertyType_Drawing_themeLineStyle1,
     Edr_Style_PropertyType_Drawing_lineWidth},
    {Edr_Style_PropertyType_WenaxBorderTl2brWidth, Edr_Style_PropertyType_WenaxBorderTl2brLnRef,
     Edr_Style_PropertyType_Drawing_lineColor, Edr_Style_PropertyType_Drawing_themeLineStyle1,
     Edr_Style_PropertyType_Drawing_lineWidth},
    {Edr_Style_PropertyType_WenaxBorderTr2blWidth, Edr_Style_PropertyType_WenaxBorderTr2blLnRef,
     Edr_Style_PropertyType_Drawing_lineColor, Edr_Style_PropertyType_Drawing_themeLineStyle1,
     Edr_Style_PropertyType_Drawing_lineWidth},
};
static_assert(std::size(_themePropTable) == 13);

// The context's own record for an id, or NULL when the slot is inherited or a default.
Edr_Style_Property *ownValue(Edr_Style_Context *c, int32_t id) {
  Edr_Style_Property *p = c->slots[id];
  return edrStyleIsOwn(c, p) ? p : nullptr;
}

// A null filter selects every property; otherwise it points at one single id.
bool runs(const int32_t *filter, int32_t id) { return filter == nullptr || *filter == id; }

// The em is a 16.16 number and the added half rounds the result: base 10923 with 1.5 em (98304)
// gives 16385.
int32_t emToLength(int32_t base, int32_t em) {
  int64_t v = (static_cast<int64_t>(base) * em + 32768) / 65536;
  return static_cast<int32_t>(v);
}

// Turns an own record into a plain length (its payload, if any, is freed).
void setLength(Edr_Style_Property *p, int32_t length) {
  // Flags and id are saved so that they outlast the calls that destroy and refill the record.
  uint16_t flags = p->flags;
  int32_t id = p->id;
  Edr_Style_destroyProperty(p);
  Edr_Style_setPropertyLength(p, id, length);
  p->flags = flags;
}

void setKeyword(Edr_Style_Property *p, uint16_t value) {
  uint16_t flags = p->flags;
  int32_t id = p->id;
  Edr_Style_destroyProperty(p);
  Edr_Style_setPropertyType(p, id, value);
  // A keyword carries no data, so nothing of the old payload may stay behind.
  std::memset(p->data.bytes, 0, sizeof(p->data.bytes));
  p->flags = flags;
}

// Returns the fallback for a value that is not a plain length, such as a percentage or a keyword.
int32_t lengthOf(const Edr_Style_Context *c, int32_t id, int32_t fallback) {
  const Edr_Style_Property *p = edrStyleResolve(c, id);
  return p != nullptr && p->value == Edr_Style_PropertyValue_Kind_Length ? p->data.number : fallback;
}

uint16_t valueOf(const Edr_Style_Context *c, int32_t id) {
  const Edr_Style_Property *p = edrStyleResolve(c, id);
  return p != nullptr ? p->value : 0;
}

// Relies on the weight keywords being consecutive in the enum, as does the step w - 1 in
// computeWeight.
bool isWeight(uint16_t v) { return v >= Edr_Style_PropertyValue_100 && v <= Edr_Style_PropertyValue_900; }

// Replaces named and relative weights with numeric ones, measured from the weight of r, or from
// 400 when r has no numeric weight. The result is numeric, so a later pass does not step it a
// second time.
void computeWeight(Edr_Style_Context *c, const Edr_Style_Context *r) {
  Edr_Style_Property *p = ownValue(c, Edr_Style_PropertyType_FontWeight);
  if (p == nullptr) return;
  uint16_t w = valueOf(r, Edr_Style_PropertyType_FontWeight);
  if (!isWeight(w)) w = Edr_Style_PropertyValue_400;
  switch (p->value) {
    case Edr_Style_PropertyValue_Bold:
      setKeyword(p, Edr_Style_PropertyValue_700);
      break;
    case Edr_Style_PropertyValue_Normal:
      setKeyword(p, Edr_Style_PropertyValue_400);
      break;
    // A parent weight of 600 or less gives 700, 700 gives 800, and 800 or 900 gives 900.
    case Edr_Style_PropertyValue_Bolder:
      setKeyword(p, w < Edr_Style_PropertyValue_700    ? Edr_Style_PropertyValue_700
                    : w == Edr_Style_PropertyValue_700 ? Edr_Style_PropertyValue_800
                                                       : Edr_Style_PropertyValue_900);
      break;
    case Edr_Style_PropertyValue_Lighter: {
      // Weights 300 and 400 go down one step, to 200 and 300. From 500 up the result is 400, and
      // 100 or 200 end at 100, which also replaces the w - 1 that would fall below the range.
      uint16_t lighter = static_cast<uint16_t>(w - 1);
      if (w >= Edr_Style_PropertyValue_500) lighter = Edr_Style_PropertyValue_400;
      if (w < Edr_Style_PropertyValue_300) lighter = Edr_Style_PropertyValue_100;
      setKeyword(p, lighter);
      break;
    }
    default:
      break;
  }
}

// The view borrows the record's text, so it is good only while the record keeps that text. It ends
// at the first NUL even if the stored length goes further. Null records and other kinds give an
// empty view.
std::u16string_view textOf(const Edr_Style_Property *p) {
  if (p == nullptr || p->value != Edr_Style_PropertyValue_Kind_String || p->data.string.text == nullptr) return {};
  std::u16string_view s(p->data.string.text, static_cast<size_t>(p->data.string.length));
  size_t nul = s.find(u'\0');
  return nul == std::u16string_view::npos ? s : s.substr(0, nul);
}

// The font a theme-font reference names, or false when a step of the look-up fails.
bool resolveThemeFont(const Edr_Style_Context *c, std::u16string_view name, std::u16string_view *out) {
  // Each pass follows one link. A name without a leading - or + is a real font and ends the
  // search; -lt, -ea, -cs and -sy lead to a font property of the context; a name with + is looked
  // up in the theme's font scheme.
  for (int step = 0; step < kMaxFamilySteps; step++) {
    if (name.empty() || (name[0] != u'-' && name[0] != u'+')) {
      *out = name;
      return true;
    }
    if (name[0] == u'-') {
      int32_t id;
      if (name == u"-lt")
        id = Edr_Style_PropertyType_WenaxLatinFont;
      else if (name == u"-ea")
        id = Edr_Style_PropertyType_WenaxEastAsianFont;
      else if (name == u"-cs")
        id = Edr_Style_PropertyType_WenaxComplexScriptFont;
      else if (name == u"-sy")
        id = Edr_Style_PropertyType_WenaxSymbolFont;
      else
        return false;
      const Edr_Style_Property *font = edrStyleResolve(c, id);
      if (font == nullptr || font->value != Edr_Style_PropertyValue_Kind_String) return false;
      name = textOf(font);
      continue;
    }
    const Edr_Style_Property *theme = edrStyleResolve(c, Edr_Style_PropertyType_WenaxDrawingTheme);
    if (theme == nullptr || theme->value != Edr_Style_PropertyValue_Kind_Rule) return false;
    const Edr_Style_Property *scheme = Edr_StyleRule_getProperty(
        static_cast<const Edr_StyleRule *>(theme->data.pointer), Edr_Style_PropertyType_WenaxFontScheme);
    std::u16string_view list = textOf(scheme);
    // The scheme is a list of name:font entries split by commas. In the list +x:Foo,+y:Bar the
    // name +x has its colon at 2 and the comma at 6, so name becomes Foo and the next pass returns
    // it.
    size_t at = list.find(name);
    if (at == std::u16string_view::npos) return false;
    size_t colon = list.find(u':', at + name.size());
    if (colon == std::u16string_view::npos) return false;
    size_t end = list.find(u',', colon + 1);
    name = list.substr(colon + 1, end == std::u16string_view::npos ? std::u16string_view::npos : end - colon - 1);
  }
  return false;
}

// Replaces a theme reference in the own FontFamily by the font it leads to. If the look-up or the
// copy fails, the reference stays; a plain font name is left alone.
void computeFamily(Edr_Style_Context *c) {
  Edr_Style_Property *p = ownValue(c, Edr_Style_PropertyType_FontFamily);
  std::u16string_view name = textOf(p);
  if (name.empty() || (name[0] != u'-' && name[0] != u'+')) return;
  std::u16string_view font;
  if (!resolveThemeFont(c, name, &font)) return;
  int64_t length = 0;
  // The font view borrows text from another record or the theme, so the record needs its own copy.
  // Copying before the old record is destroyed means that a failure loses nothing.
  char16_t *text = edrStyleCopyText(font.empty() ? u"" : font.data(), static_cast<int64_t>(font.size()), &length);
  if (text == nullptr) return;
  uint16_t flags = p->flags;
  Edr_Style_destroyProperty(p);
  Edr_Style_setPropertyString(p, Edr_Style_PropertyType_FontFamily, text, length);
  p->flags = flags;
}

// Neither Block nor Table is among the cases, so a second call changes nothing and returns false.
bool blockify(Edr_Style_Property *display) {
  switch (display->value) {
    case Edr_Style_PropertyValue_Inline:
    case Edr_Style_PropertyValue_ListItem:
    case Edr_Style_PropertyValue_RunIn:
    case Edr_Style_PropertyValue_TableCaption:
    case Edr_Style_PropertyValue_TableColumn:
    case Edr_Style_PropertyValue_TableColumnGroup:
    case Edr_Style_PropertyValue_TableFooterGroup:
    case Edr_Style_PropertyValue_TableHeaderGroup:
    case Edr_Style_PropertyValue_TableRowGroup:
    case Edr_Style_PropertyValue_WenaxInlineScale:
      setKeyword(display, Edr_Style_PropertyValue_Block);
      return true;
    case Edr_Style_PropertyValue_InlineTable:
      setKeyword(display, Edr_Style_PropertyValue_Table);
      return true;
    default:
      return false;
  }
}

// Blockifies the own Display of a context without a parent.
void computeDisplay(Edr_Style_Context *c) {
  Edr_Style_Property *display = ownValue(c, Edr_Style_PropertyType_Display);
  if (display != nullptr && c->parent == nullptr) blockify(display);
}

void computeDisplayAndFloat(Edr_Style_Context *c) {
  Edr_Style_Property *display = ownValue(c, Edr_Style_PropertyType_Display);
  // An element with display None generates no box, so position and float have no effect on it.
  if (display == nullptr || display->value == Edr_Style_PropertyValue_None) return;
  uint16_t position = valueOf(c, Edr_Style_PropertyType_Position);
  // Fixed or absolute positioning wins and cancels an own float. With no float, just a context
  // without a parent is blockified; a floated one is blockified wherever it stands.
  if (position == Edr_Style_PropertyValue_Fixed || position == Edr_Style_PropertyValue_Absolute) {
    Edr_Style_Property *f = ownValue(c, Edr_Style_PropertyType_Float);
    if (f != nullptr) setKeyword(f, Edr_Style_PropertyValue_None);
    blockify(display);
  } else if (valueOf(c, Edr_Style_PropertyType_Float) == Edr_Style_PropertyValue_None) {
    computeDisplay(c);
  } else {
    blockify(display);
  }
}

void computeEms(Edr_Style_Context *c, int32_t fontSize) {
  if (c->emCount == 0) return;
  // Stops as soon as emCount reaches zero, so a context with few em values need not walk the whole
  // table. Each conversion changes the kind of the record and must lower the count with it.
  for (int i = static_cast<int>(std::size(_relativeMayBe)) - 1; i >= 0 && c->emCount > 0; i--) {
    Edr_Style_Property *p = ownValue(c, _relativeMayBe[i]);
    if (p == nullptr || p->id != _relativeMayBe[i] || p->value != Edr_Style_PropertyValue_Kind_LengthRelEm) continue;
    setLength(p, emToLength(fontSize, p->data.number));
    c->emCount--;
  }
  // Em values elsewhere have no meaning: those slots go back to the engine default.
  for (int32_t id = 0; id < kEdrStyle_SlotCount && c->emCount > 0; id++) {
    // Only the slot is redirected; the record keeps its place in the own array and ownCount does
    // not go down.
    Edr_Style_Property *p = ownValue(c, id);
    if (p == nullptr || p->value != Edr_Style_PropertyValue_Kind_LengthRelEm) continue;
    c->slots[id] = c->defaults->slots[id];
    c->emCount--;
  }
  c->emCount = 0;
}

// The internal apply is needed here: Edr_Style_applyProperty would run Edr_Style_computeValues,
// which calls applyTrackedChanges, and the calls would recurse.
long applyStyleCallback(void *data, const Edr_Style_Property *property) {
  if (property == nullptr) return edr_style_err::kNotFound;
  return edrStyleApplyPropertyInternal(static_cast<Edr_Style_Context *>(data), property);
}

// Hands the change type and ids to TrackChanges, which writes properties back through
// applyStyleCallback. Nothing happens without an engine and a document, when the revisions state
// or the feature is off, or when the change type is None.
void applyTrackedChanges(Edr_Style_Context *c) {
  Edr *doc = c->document;
  if (c->engine == nullptr || doc == nullptr) return;
  if (!Edr_getTrackedRevisionsState(doc) || !TrackChanges_featureEnabled(c->engine)) return;
  uint16_t change = valueOf(c, Edr_Style_PropertyType_WenaxTrackChange);
  if (change == Edr_Style_PropertyValue_None) return;
  const Edr_Style_Property *author = edrStyleResolve(c, Edr_Style_PropertyType_WenaxAuthorId);
  const Edr_Style_Property *id = edrStyleResolve(c, Edr_Style_PropertyType_WenaxChangeId);
  // The ids are read out as plain numbers before the callback runs, because applying a property
  // may move the own array and leave author and id dangling.
  int32_t authorId =
      author != nullptr && author->value == Edr_Style_PropertyValue_Kind_Number ? author->data.number : 0;
  int32_t changeId = id != nullptr && id->value == Edr_Style_PropertyValue_Kind_Number ? id->data.number : 0;
  int current = changeId == Edr_getCurrentTrackedChangeId(doc);
  // A failed property leaves the group without its revision marks; the style itself stays usable.
  (void)TrackChanges_applyStyle(c->engine, c->object, change, authorId, current, applyStyleCallback, c);
}

}  // namespace

// Takes b percent of a, with b in 16.16, so 50 percent is 3276800. Working on magnitudes makes
// halves round away from zero on both sides: 50 percent of 10923 gives 5462, and of -10923 gives
// -5462.
int32_t edrStylePercentage(int32_t a, int32_t b) {
  constexpr int64_t kHundred = 100ll << 16;
  if (b == 0) return 0;
  int64_t mb = b < 0 ? -static_cast<int64_t>(b) : b;
  if (mb == kHundred) return a;
  int64_t ma = a < 0 ? -static_cast<int64_t>(a) : a;
  int64_t v = (ma * mb + kHundred / 2) / kHundred;
  return static_cast<int32_t>(((a < 0) != (b < 0)) ? -v : v);
}

// Resolves the own font size against r, which is the parent or, for a root, c itself, and writes
// the length back into the record. Without an own size it reports the resolved one and changes
// nothing.
int32_t Edr_Style_computeFontSize(Edr_Style_Context *c, const Edr_Style_Context *r) {
  Edr_Style_Property *p = ownValue(c, Edr_Style_PropertyType_FontSize);
  if (p == nullptr) return lengthOf(c, Edr_Style_PropertyType_FontSize, kMediumSize);
  // Values are computed again after every property applied later; a size computed once is final, or the
  // font scale would compound.
  if ((p->flags & edr_style_flag::kComputedSize) != 0 && p->value == Edr_Style_PropertyValue_Kind_Length)
    return p->data.number;
  // A root has no parent size, and its own may still be an em or a percentage, so it measures from
  // medium.
  int32_t base = r != c ? lengthOf(r, Edr_Style_PropertyType_FontSize, kMediumSize) : kMediumSize;
  int32_t size;
  switch (p->value) {
    case Edr_Style_PropertyValue_Kind_LengthRelEm:
      size = emToLength(base, p->data.number);
      // The record becomes a length below, so it has to leave the count of pending em values, or
      // computeEms would go on searching for it.
      if (c->emCount > 0) c->emCount--;
      break;
    case Edr_Style_PropertyValue_Kind_Percent:
      size = edrStylePercentage(base, p->data.number);
      break;
    case Edr_Style_PropertyValue_XXSmall:
      size = kLadder[0];
      break;
    case Edr_Style_PropertyValue_XSmall:
      size = kLadder[1];
      break;
    case Edr_Style_PropertyValue_Small:
      size = kLadder[2];
      break;
    case Edr_Style_PropertyValue_Medium:
      size = kLadder[3];
      break;
    case Edr_Style_PropertyValue_Large:
      size = kLadder[4];
      break;
    case Edr_Style_PropertyValue_XLarge:
      size = kLadder[5];
      break;
    case Edr_Style_PropertyValue_XXLarge:
      size = kLadder[6];
      break;
    case Edr_Style_PropertyValue_Larger:
      // For base 10923 the first larger entry is 12743. A base at or above the top entry finds
      // none and stays as it is.
      size = base;
      for (int32_t step : kLadder)
        if (step > base) {
          size = step;
          break;
        }
      break;
    case Edr_Style_PropertyValue_Smaller:
      // The search runs from the top down: base 10923 gives 9102, and a base at or below 6372
      // stays as it is.
      size = base;
      for (int i = static_cast<int>(std::size(kLadder)) - 1; i >= 0; i--)
        if (kLadder[i] < base) {
          size = kLadder[i];
          break;
        }
      break;
    case Edr_Style_PropertyValue_Kind_Number:
    case Edr_Style_PropertyValue_Kind_Length:
    case Edr_Style_PropertyValue_Kind_LengthRelEx:
    case Edr_Style_PropertyValue_Kind_LengthRelLength:
      size = p->data.number;
      break;
    default:
      // Another keyword (Default, for one) stays as it is and reads as the engine's size.
      return lengthOf(c, Edr_Style_PropertyType_FontSize, kMediumSize);
  }
  setLength(p, size);
  // The scale counts only when r holds it as an own record; a scale that r merely inherits is not
  // applied.
  const Edr_Style_Property *scale = edrStyleIsOwn(r, r->slots[Edr_Style_PropertyType_WenaxFontScale])
                                        ? r->slots[Edr_Style_PropertyType_WenaxFontScale]
                                        : nullptr;
  if (scale != nullptr && scale->value == Edr_Style_PropertyValue_Kind_Percent) {
    size = edrStylePercentage(size, scale->data.number);
    p->data.number = size;
  }
  p->flags |= edr_style_flag::kComputedSize;
  return size;
}

// filter limits the pass to one property; em values and tracked changes are handled whatever it
// says. The parent should be computed first, since font size, weight and height read its values.
void Edr_Style_computeValues(Edr_Style_Context *c, const int32_t *filter) {
  if (c == nullptr) return;
  const Edr_Style_Context *r = c->parent != nullptr ? c->parent : c;
  int32_t fontSize = runs(filter, Edr_Style_PropertyType_FontSize)
                         ? Edr_Style_computeFontSize(c, r)
                         : lengthOf(c, Edr_Style_PropertyType_FontSize, kMediumSize);
  // These lengths are measured against the element's own font size, not the parent's, so they need
  // the size just computed.
  computeEms(c, fontSize);

  Edr_Style_Property *p;
  // Once stored as a length the line height no longer matches this test, so the next pass does not
  // scale it again.
  if (runs(filter, Edr_Style_PropertyType_LineHeight) &&
      (p = ownValue(c, Edr_Style_PropertyType_LineHeight)) != nullptr &&
      p->value == Edr_Style_PropertyValue_Kind_Percent)
    setLength(p, edrStylePercentage(fontSize, p->data.number));
  if (runs(filter, Edr_Style_PropertyType_FontWeight)) computeWeight(c, r);
  if (runs(filter, Edr_Style_PropertyType_FontFamily)) computeFamily(c);

  // Thin, medium and thick become about 1, 2 and 4 points, at roughly 910 units a point.
  for (int32_t id : {Edr_Style_PropertyType_BorderTopWidth, Edr_Style_PropertyType_BorderRightWidth,
                     Edr_Style_PropertyType_BorderBottomWidth, Edr_Style_PropertyType_BorderLeftWidth,
                     Edr_Style_PropertyType_OutlineWidth}) {
    if (!runs(filter, id) || (p = ownValue(c, id)) == nullptr) continue;
    if (p->value == Edr_Style_PropertyValue_Thin)
      setLength(p, 910);
    else if (p->value == Edr_Style_PropertyValue_Medium)
      setLength(p, 1820);
    else if (p->value == Edr_Style_PropertyValue_Thick)
      setLength(p, 3641);
  }
  // Pre and Nowrap would keep long lines unbroken, so a reflow context trades them for other
  // values; elsewhere they stay.
  if (runs(filter, Edr_Style_PropertyType_WhiteSpace) && (c->flags & edr_ctx_flag::kReflow) &&
      (p = ownValue(c, Edr_Style_PropertyType_WhiteSpace)) != nullptr) {
    if (p->value == Edr_Style_PropertyValue_Pre)
      setKeyword(p, Edr_Style_PropertyValue_Wrap);
    else if (p->value == Edr_Style_PropertyValue_Nowrap)
      setKeyword(p, Edr_Style_PropertyValue_Normal);
  }
  // An unknown float value becomes None. This has to come before the Display step, which reads
  // Float.
  if (runs(filter, Edr_Style_PropertyType_Float) && (p = ownValue(c, Edr_Style_PropertyType_Float)) != nullptr &&
      p->value != Edr_Style_PropertyValue_Inherit && p->value != Edr_Style_PropertyValue_Left &&
      p->value != Edr_Style_PropertyValue_Right && p->value != Edr_Style_PropertyValue_None)
    setKeyword(p, Edr_Style_PropertyValue_None);
  if (runs(filter, Edr_Style_PropertyType_Display)) computeDisplayAndFloat(c);
  if (runs(filter, Edr_Style_PropertyType_Height) && (p = ownValue(c, Edr_Style_PropertyType_Height)) != nullptr &&
      p->value == Edr_Style_PropertyValue_Kind_Percent) {
    // A percentage height is resolved only against a length that the parent sets itself: 25
    // percent of 65536 gives 16384. Otherwise the percentage stays, also for a root, where h is
    // the very record being computed.
    const Edr_Style_Property *h = r->slots[Edr_Style_PropertyType_Height];
    if (edrStyleIsOwn(r, h) && h->value == Edr_Style_PropertyValue_Kind_Length)
      setLength(p, edrStylePercentage(h->data.number, p->data.number));
  }
  // Comes last because the callback may grow the own array, which would leave p dangling for any
  // step after it.
  applyTrackedChanges(c);
}

// Stores a copy of one property in its slot without computing anything. Each error return comes
// before the context is changed, so a failure leaves the old value in force.
long edrStyleApplyPropertyInternal(Edr_Style_Context *c, const Edr_Style_Property *property) {
  int32_t id = property->id;
  // Ids without a usable slot are ignored and count as success.
  if (id <= 0 || id >= kEdrStyle_SlotCount) return 0;
  Edr_Style_Property value;
  const Edr_Style_Property *src = property;
  // Inherit is replaced at once by the value in the parent's slot; a root takes what its own slot
  // already holds.
  if (property->value == Edr_Style_PropertyValue_Inherit)
    src = c->parent != nullptr ? c->parent->slots[id] : c->slots[id];
  // Copy first: the source may be the very record that is about to be replaced.
  long err = Edr_Style_copyProperty(&value, src);
  if (err != 0) return err;
  value.id = id;
  Edr_Style_Property *slot = c->slots[id];
  if (edrStyleIsOwn(c, slot)) {
    // The value being replaced may be a pending em, which must come off the count before the new
    // value is counted below.
    if (slot->value == Edr_Style_PropertyValue_Kind_LengthRelEm && c->emCount > 0) c->emCount--;
    Edr_Style_destroyProperty(slot);
  } else if (c->ownCount < c->ownCapacity) {
    slot = &c->own[c->ownCount++];
    c->slots[id] = slot;
  } else {
    uint64_t capacity = c->ownCapacity < 4 ? 4 : static_cast<uint64_t>(c->ownCapacity) * 2;
    // Capacity goes 4, 8, 16 and so on. The limit keeps the size in bytes, and so the capacity
    // itself, within 32 bits.
    if (capacity > UINT32_MAX / sizeof(Edr_Style_Property)) {
      // The copy may hold a payload of its own and has not reached a slot, so it must be released
      // here.
      Edr_Style_destroyProperty(&value);
      return edr_style_err::kNoMemory;
    }
    auto *grown = static_cast<Edr_Style_Property *>(Pal_Mem_malloc(capacity * sizeof(Edr_Style_Property)));
    if (grown == nullptr) {
      Edr_Style_destroyProperty(&value);
      return edr_style_err::kNoMemory;
    }
    // The records move bitwise and take their payloads along, so the old array is freed without
    // destroying them.
    if (c->ownCount > 0) std::memcpy(static_cast<void *>(grown), c->own, c->ownCount * sizeof(Edr_Style_Property));
    // Has to run while c->own is still the old array, since the ownership test and the offset both
    // need the old base. Record pointers that a caller fetched earlier are stale after the growth.
    for (Edr_Style_Property *&s : c->slots)
      if (edrStyleIsOwn(c, s)) s = grown + (s - c->own);
    Pal_Mem_free(c->own);
    c->own = grown;
    c->ownCapacity = static_cast<uint32_t>(capacity);
    slot = &grown[c->ownCount++];
    c->slots[id] = slot;
  }
  *slot = value;
  // The slot now holds the payload of value, which is why value is not destroyed on this path.
  if (slot->value == Edr_Style_PropertyValue_Kind_LengthRelEm) c->emCount++;
  return 0;
}

// Checks its arguments, stores the copy and recomputes the whole context, not just the property
// applied. After an error nothing is recomputed.
long Edr_Style_applyProperty(Edr_Style_Context *c, const Edr_Style_Property *property) {
  if (c == nullptr || property == nullptr) return edr_style_err::kBadArgument;
  long err = edrStyleApplyPropertyInternal(c, property);
  if (err == 0) Edr_Style_computeValues(c, nullptr);
  return err;
}

namespace {

bool hasThemeRule(const Edr_Style_Context *c) {
  const Edr_Style_Property *theme = edrStyleResolve(c, Edr_Style_PropertyType_WenaxDrawingTheme);
  return theme != nullptr && theme->value == Edr_Style_PropertyValue_Kind_Rule && theme->data.pointer != nullptr;
}

// edrStyleApplyThemeStyles returns early when there is no theme. A row that set the theme would
// make that shortcut wrong, so the check stops the build if one is added.
constexpr bool themeIsNoTarget() {
  for (const ThemeRow &t : _themePropTable)
    if (t.target == Edr_Style_PropertyType_WenaxDrawingTheme) return false;
  return true;
}
static_assert(themeIsNoTarget());

}  // namespace

// Fills properties that the context does not set itself. A target filled from the theme becomes an
// own value, so a later call passes over its row.
void edrStyleApplyThemeStyles(Edr_Style_Context *c, const int32_t *filter) {
  // No row applies without a theme, and no row changes the theme: most groups are done here.
  if (!hasThemeRule(c)) return;
  for (size_t row = 0; row < std::size(_themePropTable); row++) {
    const ThemeRow &t = _themePropTable[row];
    if (!runs(filter, t.target) || ownValue(c, t.target) != nullptr) continue;
    const Edr_Style_Property *ref = edrStyleResolve(c, t.reference);
    if (ref == nullptr || ref->value != Edr_Style_PropertyValue_Kind_Number || ref->data.number < 1) continue;
    // Resolved again for each row, because applying a property may move the own array and with it
    // the theme record.
    const Edr_Style_Property *theme = edrStyleResolve(c, Edr_Style_PropertyType_WenaxDrawingTheme);
    if (theme == nullptr || theme->value != Edr_Style_PropertyValue_Kind_Rule || theme->data.pointer == nullptr)
      continue;
    int32_t n = ref->data.number;
    // Background references above 1000 count from 1001, so 1002 selects style 2. Whatever the row,
    // a number above 3 then selects the third style.
    if (row == 0 && n > 1000) n -= 1000;
    const Edr_Style_Property *style = Edr_StyleRule_getProperty(static_cast<const Edr_StyleRule *>(theme->data.pointer),
                                                                t.styleBase + (n < 3 ? n : 3) - 1);
    if (style == nullptr || style->value != Edr_Style_PropertyValue_Kind_Rule || style->data.pointer == nullptr)
      continue;
    const auto *styleRule = static_cast<const Edr_StyleRule *>(style->data.pointer);
    const Edr_Style_Property *source = Edr_StyleRule_getProperty(styleRule, t.source);
    if (source != nullptr) {
      Edr_Style_Property renumbered = *source;  // a shallow view; applying copies it
      renumbered.id = t.target;
      // A plain number, such as a line width, is divided by 914400 and retyped, because the target
      // is to hold a length. The change is made to the view, so the theme's own record stays as it
      // is.
      if (renumbered.value == Edr_Style_PropertyValue_Kind_Number) {
        renumbered.value = Edr_Style_PropertyValue_Kind_Length;
        renumbered.data.number = FixedMath_divRounded(source->data.number, 914400);
      }
      if (edrStyleApplyPropertyInternal(c, &renumbered) != 0) continue;
    }
    // The placeholder colour of the palette becomes the group's own colour for the row.
    if (ownValue(c, Edr_Style_PropertyType_WenaxPalette) == nullptr) {
      // The placeholder is about to be overwritten, so the context needs a palette of its own;
      // writing into a shared one would recolour whatever else uses it.
      const Edr_Style_Property *current = c->slots[Edr_Style_PropertyType_WenaxPalette];
      if (current != nullptr && edrStyleApplyPropertyInternal(c, current) != 0) continue;
    }
    // Fetched again because the apply above may have just created this record.
    Edr_Style_Property *palette = ownValue(c, Edr_Style_PropertyType_WenaxPalette);
    Edr_Style_Palette *colours = palette != nullptr ? Edr_Style_getPropertyPalette(palette) : nullptr;
    // Resolved this late because the applies above may have moved the record it points to.
    const Edr_Style_Property *colour = edrStyleResolve(c, t.colour);
    // The placeholder is entry 24, so a palette of 24 colours or fewer has none and is left alone.
    if (colours != nullptr && colours->count > 24 && colour != nullptr) {
      Edr_Style_Color *placeholder = &Edr_Style_Palette_colors(colours)[24];
      if (colour->value == Edr_Style_PropertyValue_Kind_ColorIndex) {
        const Edr_Style_ColorIndex &index = colour->data.colorIndex;
        // An index outside the palette leaves the placeholder as it was. Alpha comes from the
        // reference, not from the palette entry.
        if (index.index < colours->count) {
          *placeholder = Edr_Style_Palette_colors(colours)[index.index];
          placeholder->a = index.alpha;
        }
      } else if (colour->value == Edr_Style_PropertyValue_Kind_Color) {
        *placeholder = colour->data.color;
      }
    }
    const Edr_Style_Property *gradient = Edr_StyleRule_getProperty(styleRule, Edr_Style_PropertyType_WenaxGradient);
    // The result is ignored: if the gradient cannot be stored, the row's other values still stand.
    if (gradient != nullptr) edrStyleApplyPropertyInternal(c, gradient);
  }
}
