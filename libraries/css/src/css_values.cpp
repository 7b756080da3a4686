// The CSS value stage: terms to typed values, validation per property, the marquee and clip properties,
// and adding the results to the rule being built.
#include "css/css_values.h"

#include <initializer_list>

#include "css/css_tables.h"
#include "edr/stylerule.h"
#include "markup/color.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"

#include "css_internal.h"

namespace {

// Properties with a higher id skip both the number conversion and the built-in value check in
// Css_addPropertyToRule.
constexpr int32_t kLastCheckedProperty = 266;
// Largest whole parts that Css_isNumber lets through before scaling. 32767 is the top of signed
// 16.16. Centimetres are multiplied by 100 and millimetres by 10 before the division, so their
// limits are about a hundredth and a tenth of that.
constexpr int32_t kClipInteger = 32767;
constexpr int32_t kClipIntegerCm = 327;
constexpr int32_t kClipIntegerMm = 3276;

using V = Edr_Style_PropertyValue;

bool isHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

bool allHex(const char16_t *s, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (!isHex(s[i])) return false;
  return true;
}

// A missing, empty or reversed range counts as length 0, so callers can loop over the text without
// a null test.
size_t textLength(const CssString &s) {
  return s.start != nullptr && s.end != nullptr && s.end > s.start ? static_cast<size_t>(s.end - s.start) : 0;
}

// With n = 0 the source is not read and the result is an empty text, not null. The caller owns the
// block; inside a value it is freed by Css_freeValue.
char16_t *copyText(const char16_t *s, size_t n) {
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  if (copy == nullptr) return nullptr;
  for (size_t i = 0; i < n; i++) copy[i] = s[i];
  copy[n] = 0;
  return copy;
}

// Must name the same properties as kMaps in css_shortcuts.cpp. One that is listed here without a
// map makes process return 1; one that is missing here is handled as a plain property.
bool isShortcutIndex(int32_t index) {
  switch (index) {
    case CssProp_Background:
    case CssProp_BackgroundPosition:
    case CssProp_Padding:
    case CssProp_Margin:
    case CssProp_BorderStyle:
    case CssProp_BorderColor:
    case CssProp_BorderWidth:
    case CssProp_BorderTop:
    case CssProp_BorderBottom:
    case CssProp_BorderLeft:
    case CssProp_BorderRight:
    case CssProp_Border:
    case CssProp_ListStyle:
    case CssProp_Outline:
    case CssProp_BorderSpacing:
    case CssProp_Font:
    case CssProp_TextDecoration:
      return true;
    default:
      return false;
  }
}

// For these properties an unknown word is not an error but the start of a name list, which
// familyJoin gathers into one text.
bool isFamilyProperty(int32_t index) {
  return index == CssProp_Font || index == CssProp_FontFamily || index == CssProp_Quotes;
}

// The values made from one declaration, freed whatever happens.
struct ValueList {
  // Starts zeroed, so a payload that a branch of convertTerms does not set reads as 0.
  CssValue values[kCssMaxTerms] = {};
  int count = 0;
  ~ValueList() {
    // Values copied out of the list share these texts, so the list must live until the rule has
    // taken its own copy.
    for (int i = 0; i < count; i++) Css_freeValue(&values[i]);
  }
  // Value i always comes from term i (a family join is the last value), so the term keeps its operator.
  CssValue &add(int32_t) {
    // No bound is tested: convertTerms and familyJoin add at most one value per term, so
    // terms->count must not exceed kCssMaxTerms.
    return values[count++];
  }
};

// Options count only while hasOptions is set; hasHook keeps the same guard.
bool strict(const CssParseParams *state) { return state != nullptr && state->hasOptions && state->options.strict != 0; }

bool hasHook(const CssParseParams *state) {
  return state != nullptr && state->hasOptions && state->options.valueHook != nullptr;
}

// Unusable and NoMemory are kept apart because process skips the first, unless strict, and reports
// the second as 1.
enum class Conv { Ok, Unusable, NoMemory };

// Joins this term and those after it into one family text: Idents as they are, Strings in their quotes,
// joined by " " or ",".
Conv familyJoin(const CssExprData *terms, int from, ValueList &list) {
  // The first pass refuses tokens and operators that cannot be part of a name list and adds up the
  // space. The 3 covers a separator and two quotes per term.
  size_t total = 0;
  for (int j = from; j < terms->count; j++) {
    const CssExprTerm &t = terms->terms[j];
    if (t.token.kind != CssToken_Ident && t.token.kind != CssToken_String) return Conv::Unusable;
    if (t.op != kCssOp_Space && t.op != kCssOp_Comma) return Conv::Unusable;
    total += textLength(t.token.text) + 3;
  }
  auto *text = static_cast<char16_t *>(Pal_Mem_malloc((total + 1) * sizeof(char16_t)));
  if (text == nullptr) return Conv::NoMemory;
  size_t n = 0;
  for (int j = from; j < terms->count; j++) {
    const CssExprTerm &t = terms->terms[j];
    // An operator belongs to the term it precedes, so the first term writes none. Times New Roman,
    // 'Arial' becomes Times New Roman,'Arial' with the space after the comma gone.
    if (j > from) text[n++] = t.op == kCssOp_Comma ? u',' : u' ';
    bool quoted = t.token.kind == CssToken_String;
    // A String token carries its quote character in integer, so the name is written back in the
    // quotes it came with.
    char16_t quote = static_cast<char16_t>(t.token.integer);
    if (quoted) text[n++] = quote;
    size_t len = textLength(t.token.text);
    for (size_t k = 0; k < len; k++) text[n++] = t.token.text.start[k];
    if (quoted) text[n++] = quote;
  }
  text[n] = 0;
  // This one value swallows the remaining terms, which is why convertTerms returns right after the
  // join.
  CssValue &v = list.add(terms->terms[from].op);
  v.value = V::Edr_Style_PropertyValue_Kind_String;
  v.kind = CssKind_String;
  v.payload.text = text;
  return Conv::Ok;
}

// Copies the token's text so that the value owns a terminated string; false means that the copy
// could not be allocated.
bool setText(CssValue &v, uint32_t word, int32_t kind, const CssString &s) {
  v.value = word;
  v.kind = kind;
  v.payload.text = copyText(s.start, textLength(s));
  return v.payload.text != nullptr;
}

// Turns every term into a value (step by step as the value stage defines it).
Conv convertTerms(const CssParseParams *state, const CssExprData *terms, int32_t index, ValueList &list) {
  // The order of the tests decides the meaning: weights, the two WAP properties, quoted family
  // names, numbers, and last the token kind. An early return leaves the values made so far in
  // list, whose destructor frees them.
  for (int i = 0; i < terms->count; i++) {
    const CssExprTerm &t = terms->terms[i];
    const CssToken &tok = t.token;
    size_t len = textLength(tok.text);
    // Has to come before Css_isNumber, which would make 700 a plain number that font-weight does
    // not accept. 700 / 100 - 1 gives 6 steps from the word for 100, so the nine weight words must
    // be consecutive.
    if ((index == CssProp_Font || index == CssProp_FontWeight) && tok.kind == CssToken_Number && !t.negative &&
        tok.integer >= 100 && tok.integer <= 900 && tok.integer % 100 == 0) {
      CssValue &v = list.add(t.op);
      v.value = V::Edr_Style_PropertyValue_100 + static_cast<uint32_t>(tok.integer / 100 - 1);
      v.kind = CssKind_Keyword;
      continue;
    }
    // These two take text as it stands, with no keyword or colour reading. Without text the whole
    // number is kept unscaled under CssKind_Integer, a kind that Css_addPropertyToRule does not
    // convert.
    if (index == CssProp_WapAccesskey || index == CssProp_WapInputFormat) {
      CssValue &v = list.add(t.op);
      if (len != 0) {
        if (!setText(v, V::Edr_Style_PropertyValue_Kind_String, CssKind_String, tok.text)) return Conv::NoMemory;
      } else {
        v.value = V::Edr_Style_PropertyValue_Kind_Number;
        v.kind = CssKind_Integer;
        v.payload.number = t.negative ? -tok.integer : tok.integer;
      }
      continue;
    }
    // Stands ahead of the keyword and colour tests, so a quoted family called red stays a name.
    if (tok.kind == CssToken_String && isFamilyProperty(index)) return familyJoin(terms, i, list);
    CssValue value{};
    if (Css_isNumber(&value, &t)) {
      list.add(t.op) = value;
      continue;
    }
    bool join = false;
    switch (tok.kind) {
      case CssToken_String:
        // Family properties have already left the loop for a String token, so an empty string here
        // ends as Unusable.
        if (len == 0) {
          join = true;
        } else if (Css_isNamedType(state, &value, tok.text.start, len) || Css_isColor(&value, &t)) {
          list.add(t.op) = value;
        } else {
          CssValue &v = list.add(t.op);
          if (!setText(v, V::Edr_Style_PropertyValue_Kind_String, CssKind_String, tok.text)) return Conv::NoMemory;
        }
        break;
      case CssToken_Ident:
        // An unknown word is not dropped: it either starts a family name or makes the whole
        // declaration unusable.
        if (Css_isNamedType(state, &value, tok.text.start, len) || Css_isColor(&value, &t))
          list.add(t.op) = value;
        else
          join = true;
        break;
      case CssToken_Hash:
        if (Css_isColor(&value, &t))
          list.add(t.op) = value;
        else
          join = true;
        break;
      case CssToken_Uri:
      case CssToken_BareUrl: {
        CssValue &v = list.add(t.op);
        // An empty url( ) names nothing to load, so it becomes the keyword none.
        if (len == 0) {
          v.value = V::Edr_Style_PropertyValue_None;
          v.kind = CssKind_Keyword;
        } else if (!setText(v, V::Edr_Style_PropertyValue_Kind_String, CssKind_Url, tok.text)) {
          return Conv::NoMemory;
        }
        break;
      }
      case CssToken_Function: {
        CssValue &v = list.add(t.op);
        // The text of a Function token is the function's name, which processClipValue compares
        // with rect.
        if (!setText(v, V::Edr_Style_PropertyValue_Kind_String, CssKind_Function, tok.text)) return Conv::NoMemory;
        break;
      }
      case CssToken_Rgb: {
        CssValue &v = list.add(t.op);
        v.value = V::Edr_Style_PropertyValue_Kind_Color;
        v.kind = CssKind_Colour;
        // The integer is packed with red highest and blue lowest: 0xFF8000 gives 255, 128, 0.
        uint32_t rgb = static_cast<uint32_t>(tok.integer);
        v.payload.colour = Edr_Style_Color{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                           static_cast<uint8_t>(rgb), 255};
        break;
      }
      case CssToken_Dimension:
        // An unknown unit (1rem, 50vh) makes no usable length; a zero would hide text set in it.
        return Conv::Unusable;
      case CssToken_Deg:
      case CssToken_Rad:
      case CssToken_Grad:
      case CssToken_Ms:
      case CssToken_S:
      case CssToken_Hz:
      case CssToken_Khz: {
        CssValue &v = list.add(t.op);
        v.value = V::Edr_Style_PropertyValue_Kind_Length;
        v.kind = CssKind_Numeric;
        break;
      }
      default:
        join = true;
        break;
    }
    if (join) {
      // Joining starts at the current term and keeps the values made before it: font: 12px Arial,
      // serif gives 12px and the text Arial,serif.
      if (!isFamilyProperty(index)) return Conv::Unusable;
      return familyJoin(terms, i, list);
    }
  }
  return Conv::Ok;
}

// Value words 1 to 27 are value types; every other word names a keyword (size-like ones have kind 1).
bool isKeyword(const CssValue &v, uint32_t word) {
  return v.value == word && !(v.value >= V::Edr_Style_PropertyValue_Kind_Number && v.value <= V::Edr_Style_PropertyValue_Kind_Wap_Marquee);
}

// The marquee properties change one field of the rule's marquee record.
long applyMarquee(int32_t index, const CssValue &v, Edr_StyleRule *rule, int *changed) {
  Edr_StylePropertyNode *node = nullptr;
  // The marquee properties share this one record, so a call changes a single field and leaves what
  // the others have set.
  long err = Edr_StyleRule_ensureMarqueeProperty(rule, &node);
  if (err != 0) return err;
  auto *m = static_cast<Edr_Style_Marquee *>(node->property.data.pointer);
  if (m == nullptr) return 0;
  int32_t *field = nullptr;
  int32_t setTo = 0;
  if (v.value == V::Edr_Style_PropertyValue_Kind_Number) {
    field = &m->loop;
    // Turns 16.16 into a whole count: 3 arrives as 196608 and is stored as 3, and a fraction is
    // cut off.
    setTo = v.payload.number / 65536;
  } else if (index == CssProp_WapMarqueeDir) {
    field = &m->direction;
    if (isKeyword(v, V::Edr_Style_PropertyValue_Rtl)) setTo = 0;
    else if (isKeyword(v, V::Edr_Style_PropertyValue_Ltr)) setTo = 1;
    else field = nullptr;
  } else if (index == CssProp_WapMarqueeLoop) {
    // The word infinite is stored as 0, the value that setTo already has.
    if (isKeyword(v, V::Edr_Style_PropertyValue_Infinite)) field = &m->loop;
  } else if (index == CssProp_WapMarqueeSpeed) {
    field = &m->amount;
    if (isKeyword(v, V::Edr_Style_PropertyValue_Fast)) setTo = 9;
    else if (isKeyword(v, V::Edr_Style_PropertyValue_Normal)) setTo = 6;
    else if (isKeyword(v, V::Edr_Style_PropertyValue_Slow)) setTo = 3;
    else field = nullptr;
  } else if (index == CssProp_WapMarqueeStyle) {
    field = &m->behaviour;
    if (isKeyword(v, V::Edr_Style_PropertyValue_Alternate)) setTo = 1;
    else if (isKeyword(v, V::Edr_Style_PropertyValue_Slide)) setTo = 2;
    else if (isKeyword(v, V::Edr_Style_PropertyValue_Scroll)) setTo = 0;
    else field = nullptr;
  }
  // A null field means that the value was not recognised, and the record stays as it is. Comparing
  // first keeps changed at 0 when the same value is set again.
  if (field != nullptr && *field != setTo) {
    *field = setTo;
    *changed = 1;
  }
  return 0;
}

// Used for display when no value hook is installed. A table, its caption, cells, rows and row
// groups become WenaxNewContextBlock, columns and column groups become Block, and other words pass
// unchanged. With a hook, the hook receives the words as written.
uint32_t displayWithoutHook(uint32_t word) {
  switch (word) {
    case V::Edr_Style_PropertyValue_Table:
    case V::Edr_Style_PropertyValue_TableCaption:
    case V::Edr_Style_PropertyValue_TableCell:
    case V::Edr_Style_PropertyValue_TableFooterGroup:
    case V::Edr_Style_PropertyValue_TableHeaderGroup:
    case V::Edr_Style_PropertyValue_TableRow:
    case V::Edr_Style_PropertyValue_TableRowGroup:
      return V::Edr_Style_PropertyValue_WenaxNewContextBlock;
    case V::Edr_Style_PropertyValue_TableColumn:
    case V::Edr_Style_PropertyValue_TableColumnGroup:
      return V::Edr_Style_PropertyValue_Block;
    default:
      return word;
  }
}

// Common path of Css_processValue and Css_updateValue. The terms become a value list, then the
// index selects the marquee record, a shorthand map, clip or a single property. A return of 0
// covers stored and ignored declarations alike, so produced and changed tell what happened.
long process(CssParseParams *state, WenaxContext *ctx, CssExprData *terms, int32_t index, int important,
             Edr_StyleRule *rule, int *produced, int *changed) {
  int localChanged = 0;
  if (changed == nullptr) changed = &localChanged;
  *changed = 0;
  if (rule == nullptr || terms == nullptr) return edr_style_err::kBadArgument;
  // The value list lives on the stack and the calls below go deeper, so the room is checked before
  // the conversion starts.
  if (!Pal_Thread_stackSafe(ctx, nullptr)) return 1;
  ValueList list;
  switch (convertTerms(state, terms, index, list)) {
    case Conv::NoMemory:
      return 1;
    case Conv::Unusable:
      // Outside strict mode a declaration that cannot be read is skipped, so the caller sees
      // success with nothing produced.
      return strict(state) ? kCssErr_Unusable : 0;
    case Conv::Ok:
      break;
  }
  // A range test, so the marquee indexes must stay consecutive. The first value alone is used.
  if (index >= CssProp_WapMarqueeDir && index <= CssProp_WapMarqueeStyle) {
    if (list.count == 0) return 0;
    long err = applyMarquee(index, list.values[0], rule, changed);
    if (err == 0 && produced != nullptr) *produced = 1;
    return err;
  }
  if (isShortcutIndex(index)) {
    const CssShortcutMap *map = Css_getShortcutMap(ctx, index);
    // The index is known to be a shorthand by now, so a missing map is reported as a failure and
    // not passed over like bad CSS.
    if (map == nullptr) return 1;
    // A lone inherit goes straight to the longhands. In the general path background-position:
    // inherit would count as one shared value, go to x and leave y at 50%, and font: inherit would
    // leave line-height at Default.
    if (list.count == 1 && isKeyword(list.values[0], V::Edr_Style_PropertyValue_Inherit)) {
      for (int r = 0; r < map->count; r++) {
        int ch = 0;
        long err = Css_addPropertyToRule(state, list.values[0], map->rows[r].property, important, rule, &ch);
        if (err != 0) return err;
        *changed |= ch;
      }
      if (produced != nullptr) *produced = 1;
      return 0;
    }
    return Css_shortcutSpecialCase(state, ctx, terms, list.values, list.count, important, rule, produced, changed, map);
  }
  if (index == CssProp_Clip) {
    long err = processClipValue(list.values, list.count, important, rule, changed);
    if (err == 0 && produced != nullptr) *produced = 1;
    return err;
  }
  int32_t property = Css_getEdrProperty(state, index);
  // A declaration without a value takes the property off the rule; produced is set when there was
  // one to remove.
  if (list.count == 0) {
    int removed = 0;
    long err = Edr_StyleRule_removeProperty(rule, property, &removed);
    if (err != 0) return err;
    if (removed) {
      *changed = 1;
      if (produced != nullptr) *produced = 1;
    }
    return 0;
  }
  if (list.count > 1) {
    if (produced != nullptr) *produced = 1;
    return 0;
  }
  // A shallow copy: the list still owns the text and frees it when this function returns.
  CssValue value = list.values[0];
  if (index == CssProp_Display && !hasHook(state)) value.value = displayWithoutHook(value.value);
  long err = Css_addPropertyToRule(state, value, property, important, rule, changed);
  if (err == 0 && produced != nullptr) *produced = 1;
  return err;
}

bool isLength(const CssValue &v) {
  // The kind test keeps out the unscaled CssKind_Integer values, which carry the same Number word.
  if (v.kind != CssKind_Numeric) return false;
  switch (v.value) {
    // Bare numbers pass because shorthand matching tests values before Css_addPropertyToRule turns
    // them into lengths; without this, padding: 0 would match no row.
    case V::Edr_Style_PropertyValue_Kind_Number:
    case V::Edr_Style_PropertyValue_Kind_Length:
    case V::Edr_Style_PropertyValue_Kind_LengthRelEm:
    case V::Edr_Style_PropertyValue_Kind_LengthRelPixels:
    case V::Edr_Style_PropertyValue_Kind_Percent:
      return true;
    default:
      return false;
  }
}

// For sizes that must not be negative, such as padding and border widths. Percentages and em
// amounts go through the same sign test.
bool isNonNegativeLength(const CssValue &v) { return isLength(v) && v.payload.number >= 0; }
bool isColour(const CssValue &v) { return v.value == V::Edr_Style_PropertyValue_Kind_Color; }
// The kind tells a url from a quoted string, since both carry the same word.
bool isStringWithText(const CssValue &v, int32_t kind) {
  return v.kind == kind && v.value == V::Edr_Style_PropertyValue_Kind_String && v.payload.text != nullptr &&
         v.payload.text[0] != 0;
}

bool oneOf(const CssValue &v, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words)
    if (isKeyword(v, w)) return true;
  return false;
}

}  // namespace

void Css_freeValue(CssValue *value) {
  if (value == nullptr) return;
  // The text pointer counts only under the String word; with other words the payload holds a
  // number or a colour. The reset below means that a second call finds no text to free.
  if (value->value == V::Edr_Style_PropertyValue_Kind_String) Pal_Mem_free(value->payload.text);
  *value = CssValue{};
}

// Brings absolute lengths to inches in 16.16 fixed point and keeps plain numbers, font-relative
// amounts and percentages unscaled. For a token that is not numeric it returns 0 and leaves value
// alone.
int Css_isNumber(CssValue *value, const CssExprTerm *term) {
  const CssToken &tok = term->token;
  int32_t limit = kClipInteger;
  uint32_t word = V::Edr_Style_PropertyValue_Kind_Length;
  switch (tok.kind) {
    case CssToken_Number:
      word = V::Edr_Style_PropertyValue_Kind_Number;
      break;
    case CssToken_Ems:
    case CssToken_Exs:
      word = V::Edr_Style_PropertyValue_Kind_LengthRelEm;
      break;
    case CssToken_Percentage:
      word = V::Edr_Style_PropertyValue_Kind_Percent;
      break;
    case CssToken_Cm:
      limit = kClipIntegerCm;
      break;
    case CssToken_Mm:
      limit = kClipIntegerMm;
      break;
    case CssToken_In:
    case CssToken_Px:
    case CssToken_Pt:
    case CssToken_Pc:
      break;
    default:
      return 0;
  }
  // The sign is kept in term->negative, so a negative integer is no real amount and is clipped
  // like one that is too large.
  int32_t integer = tok.integer < 0 ? limit : tok.integer > limit ? limit : tok.integer;
  // For 1.5 the integer is 1 and the fraction 32768, which gives 98304. Unsigned arithmetic leaves
  // room for the products below.
  uint32_t v = static_cast<uint32_t>(integer) * 65536u + static_cast<uint32_t>(tok.fraction & 0xFFFF);
  switch (tok.kind) {
    case CssToken_Px:
      // 96 pixels make an inch: 48px is 3145728 / 96 = 32768, half an inch.
      v /= 96;
      break;
    case CssToken_Cm:
      // Multiplying first keeps the precision: 2cm is 131072 * 100 / 254 = 51603, about 0.787
      // inch. With the whole part limited to 327 the product is at most 2149580700, which fits 32
      // unsigned bits.
      v = v * 100 / 254;
      break;
    case CssToken_Mm:
      // An inch is 25.4 mm, hence the factor 10 over 254; the limit of 3276 keeps this product in
      // range in the same way.
      v = v * 10 / 254;
      break;
    case CssToken_Pt:
      v /= 72;
      break;
    case CssToken_Pc:
      v /= 6;
      break;
    default:
      break;
  }
  *value = CssValue{};
  value->value = word;
  value->kind = CssKind_Numeric;
  // v is at most 2147483647 here, so neither the cast nor the negation can overflow.
  value->payload.number = term->negative ? -static_cast<int32_t>(v) : static_cast<int32_t>(v);
  return 1;
}

// Tries a colour name, then six hex digits, then three. value is written only on success, so a
// caller can go on to another reading.
int Css_isColor(CssValue *value, const CssExprTerm *term) {
  const CssToken &tok = term->token;
  if (tok.kind != CssToken_Ident && tok.kind != CssToken_String && tok.kind != CssToken_Hash) return 0;
  const char16_t *s = tok.text.start;
  size_t n = textLength(tok.text);
  // The # is optional, so a bare word such as ff0000 is read as a colour too.
  if (n != 0 && s[0] == u'#') {
    s++;
    n--;
  }
  Edr_Style_Color colour{0, 0, 0, 255};
  if (n == 0) return 0;
  if (!Markup_getStandardColor(s, n, &colour)) {
    if (n == 6 && allHex(s, 6)) {
      colour.r = static_cast<uint8_t>(Markup_getTwoDigitColor(s));
      colour.g = static_cast<uint8_t>(Markup_getTwoDigitColor(s + 2));
      colour.b = static_cast<uint8_t>(Markup_getTwoDigitColor(s + 4));
    } else if (n == 3 && allHex(s, 3)) {
      // Multiplying a digit by 17 doubles it: f is 15 * 17 = 255 and 8 is 136, so #f80 equals
      // #ff8800.
      colour.r = static_cast<uint8_t>(Markup_getOneDigitColor(s) * 17);
      colour.g = static_cast<uint8_t>(Markup_getOneDigitColor(s + 1) * 17);
      colour.b = static_cast<uint8_t>(Markup_getOneDigitColor(s + 2) * 17);
    } else {
      return 0;
    }
  }
  // Set after the look-up, so a colour found by name is opaque whatever alpha was stored with it.
  colour.a = 255;
  *value = CssValue{};
  value->value = V::Edr_Style_PropertyValue_Kind_Color;
  value->kind = CssKind_Colour;
  value->payload.colour = colour;
  return 1;
}

// Built-in keywords are tried first, so an extra value from the options cannot replace one of
// them.
int Css_isNamedType(const CssParseParams *state, CssValue *value, const char16_t *text, size_t length) {
  if (text == nullptr || length == 0) return 0;
  int32_t row = Css_getProperty(text, length);
  const Css_NameRow &r = _css_value_table[row];
  // The row's class is stored as the value's kind, so these three class constants must agree with
  // the CssKind numbers. A row of another class, which the not-found row has to have, falls
  // through to the extra values.
  if (r.cls == kCssClass_SizeLike || r.cls == kCssClass_Plain || r.cls == kCssClass_Boolean) {
    *value = CssValue{};
    value->value = static_cast<uint32_t>(r.id);
    value->kind = r.cls;
    return 1;
  }
  int32_t extra = cssExtraRow(state != nullptr && state->hasOptions ? state->options.values : nullptr,
                              state != nullptr && state->hasOptions ? state->options.valueCount : 0, text, length);
  if (extra < 0) return 0;
  *value = CssValue{};
  // A row is found only when state and its options are present, so this access needs no further
  // test.
  value->value = static_cast<uint32_t>(state->options.values[extra].id);
  value->kind = CssKind_Keyword;
  return 1;
}

int32_t cssExtraRow(const CssParseOptionsRow *rows, int32_t count, const char16_t *text, size_t length) {
  if (rows == nullptr || text == nullptr || length == 0) return -1;
  for (int32_t i = 0; i < count; i++) {
    const CssParseOptionsRow &row = rows[i];
    // The stored length is signed: a negative one counts as 0 and one that is too large is cut to
    // the size of the name array, which keeps the loop below inside row.name.
    size_t stored = row.length < 0 ? 0 : static_cast<size_t>(row.length);
    if (stored > sizeof(row.name)) stored = sizeof(row.name);
    if (stored == 0 || length > stored) continue;
    bool match = true;
    for (size_t k = 0; k < length && match; k++) {
      char c = row.name[k];
      // Both sides are folded to lower case, and a zero byte inside the stored name ends the
      // match.
      match = c != 0 && utolower(text[k]) == utolower(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    if (match) return i;
  }
  return -1;
}

// Css_addPropertyToRule uses this to accept a value and the shorthand matching uses it to choose
// the rows that may take one, so widening a list here can change how a shorthand is split.
int Css_isValueAllowedForProperty(int32_t property, CssValue v) {
  // Default has to pass, since the apply steps write it for longhands that a shorthand left out.
  if (isKeyword(v, V::Edr_Style_PropertyValue_Inherit) || isKeyword(v, V::Edr_Style_PropertyValue_Default)) return 1;
  using P = Edr_Style_PropertyType;
  switch (property) {
    case P::Edr_Style_PropertyType_BackgroundAttachment:
      return oneOf(v, {V::Edr_Style_PropertyValue_Scroll, V::Edr_Style_PropertyValue_Fixed});
    case P::Edr_Style_PropertyType_BackgroundColor:
    case P::Edr_Style_PropertyType_BorderTopColor:
    case P::Edr_Style_PropertyType_BorderRightColor:
    case P::Edr_Style_PropertyType_BorderBottomColor:
    case P::Edr_Style_PropertyType_BorderLeftColor:
      return isColour(v) || oneOf(v, {V::Edr_Style_PropertyValue_Transparent});
    case P::Edr_Style_PropertyType_BackgroundImage:
      return oneOf(v, {V::Edr_Style_PropertyValue_None}) || isStringWithText(v, CssKind_Url) ||
             isStringWithText(v, CssKind_String);
    case P::Edr_Style_PropertyType_BackgroundPositionX:
      // Lengths and center are allowed on both axes, left and right on this one alone;
      // resolvePositions depends on that overlap.
      return isLength(v) || oneOf(v, {V::Edr_Style_PropertyValue_Center, V::Edr_Style_PropertyValue_Left,
                                      V::Edr_Style_PropertyValue_Right});
    case P::Edr_Style_PropertyType_BackgroundPositionY:
      return isLength(v) || oneOf(v, {V::Edr_Style_PropertyValue_Bottom, V::Edr_Style_PropertyValue_Center,
                                      V::Edr_Style_PropertyValue_Top});
    case P::Edr_Style_PropertyType_BackgroundRepeat:
      return oneOf(v, {V::Edr_Style_PropertyValue_NoRepeat, V::Edr_Style_PropertyValue_Repeat,
                       V::Edr_Style_PropertyValue_RepeatX, V::Edr_Style_PropertyValue_RepeatY});
    case P::Edr_Style_PropertyType_BorderTopStyle:
    case P::Edr_Style_PropertyType_BorderRightStyle:
    case P::Edr_Style_PropertyType_BorderBottomStyle:
    case P::Edr_Style_PropertyType_BorderLeftStyle:
    case P::Edr_Style_PropertyType_OutlineStyle:
      return oneOf(v, {V::Edr_Style_PropertyValue_None, V::Edr_Style_PropertyValue_Dashed,
                       V::Edr_Style_PropertyValue_Dotted, V::Edr_Style_PropertyValue_Double,
                       V::Edr_Style_PropertyValue_Groove, V::Edr_Style_PropertyValue_Hidden,
                       V::Edr_Style_PropertyValue_Inset, V::Edr_Style_PropertyValue_Outset,
                       V::Edr_Style_PropertyValue_Ridge, V::Edr_Style_PropertyValue_Solid});
    case P::Edr_Style_PropertyType_BorderTopWidth:
    case P::Edr_Style_PropertyType_BorderRightWidth:
    case P::Edr_Style_PropertyType_BorderBottomWidth:
    case P::Edr_Style_PropertyType_BorderLeftWidth:
    case P::Edr_Style_PropertyType_OutlineWidth:
      return isNonNegativeLength(v) || oneOf(v, {V::Edr_Style_PropertyValue_Medium, V::Edr_Style_PropertyValue_Thick,
                                                 V::Edr_Style_PropertyValue_Thin});
    case P::Edr_Style_PropertyType_Height:
    case P::Edr_Style_PropertyType_Width:
      return isNonNegativeLength(v) || oneOf(v, {V::Edr_Style_PropertyValue_Auto});
    case P::Edr_Style_PropertyType_PaddingTop:
    case P::Edr_Style_PropertyType_PaddingRight:
    case P::Edr_Style_PropertyType_PaddingBottom:
    case P::Edr_Style_PropertyType_PaddingLeft:
      return isNonNegativeLength(v);
    case P::Edr_Style_PropertyType_FontSize:
      return isNonNegativeLength(v) ||
             oneOf(v, {V::Edr_Style_PropertyValue_Large, V::Edr_Style_PropertyValue_Larger,
                       V::Edr_Style_PropertyValue_Medium, V::Edr_Style_PropertyValue_Small,
                       V::Edr_Style_PropertyValue_Smaller, V::Edr_Style_PropertyValue_XLarge,
                       V::Edr_Style_PropertyValue_XSmall, V::Edr_Style_PropertyValue_XXLarge,
                       V::Edr_Style_PropertyValue_XXSmall});
    case P::Edr_Style_PropertyType_LineHeight:
      return isNonNegativeLength(v) || oneOf(v, {V::Edr_Style_PropertyValue_Normal});
    case P::Edr_Style_PropertyType_OutlineColor:
      return isColour(v) || oneOf(v, {V::Edr_Style_PropertyValue_Invert});
    case P::Edr_Style_PropertyType_FontFamily:
      return v.kind == CssKind_String && v.value == V::Edr_Style_PropertyValue_Kind_String;
    case P::Edr_Style_PropertyType_FontStyle:
      return oneOf(v, {V::Edr_Style_PropertyValue_Italic, V::Edr_Style_PropertyValue_Normal,
                       V::Edr_Style_PropertyValue_Oblique});
    case P::Edr_Style_PropertyType_FontVariant:
      return oneOf(v, {V::Edr_Style_PropertyValue_Normal, V::Edr_Style_PropertyValue_SmallCaps});
    case P::Edr_Style_PropertyType_FontWeight:
      // The hundreds arrive as keywords made by convertTerms, not as numbers.
      return oneOf(v, {V::Edr_Style_PropertyValue_100, V::Edr_Style_PropertyValue_200, V::Edr_Style_PropertyValue_300,
                       V::Edr_Style_PropertyValue_400, V::Edr_Style_PropertyValue_500, V::Edr_Style_PropertyValue_600,
                       V::Edr_Style_PropertyValue_700, V::Edr_Style_PropertyValue_800, V::Edr_Style_PropertyValue_900,
                       V::Edr_Style_PropertyValue_Bold, V::Edr_Style_PropertyValue_Bolder,
                       V::Edr_Style_PropertyValue_Lighter, V::Edr_Style_PropertyValue_Normal});
    case P::Edr_Style_PropertyType_ListStyleImage:
      return v.kind == CssKind_Url && v.value == V::Edr_Style_PropertyValue_Kind_String;
    case P::Edr_Style_PropertyType_ListStylePosition:
      return oneOf(v, {V::Edr_Style_PropertyValue_Inside, V::Edr_Style_PropertyValue_Outside});
    case P::Edr_Style_PropertyType_ListStyleType:
      return oneOf(v, {V::Edr_Style_PropertyValue_None, V::Edr_Style_PropertyValue_Armenian,
                       V::Edr_Style_PropertyValue_Circle, V::Edr_Style_PropertyValue_CircleNumber,
                       V::Edr_Style_PropertyValue_CjkIdeographic, V::Edr_Style_PropertyValue_Decimal,
                       V::Edr_Style_PropertyValue_DecimalLeadingZero, V::Edr_Style_PropertyValue_Disc,
                       V::Edr_Style_PropertyValue_Georgian, V::Edr_Style_PropertyValue_Hebrew,
                       V::Edr_Style_PropertyValue_Hiragana, V::Edr_Style_PropertyValue_HiraganaIroha,
                       V::Edr_Style_PropertyValue_Katakana, V::Edr_Style_PropertyValue_KatakanaIroha,
                       V::Edr_Style_PropertyValue_KoreanChosung, V::Edr_Style_PropertyValue_KoreanGanada,
                       V::Edr_Style_PropertyValue_LowerAlpha, V::Edr_Style_PropertyValue_LowerGreek,
                       V::Edr_Style_PropertyValue_LowerLatin, V::Edr_Style_PropertyValue_LowerRoman,
                       V::Edr_Style_PropertyValue_Square, V::Edr_Style_PropertyValue_UpperAlpha,
                       V::Edr_Style_PropertyValue_UpperLatin, V::Edr_Style_PropertyValue_UpperRoman});
    case P::Edr_Style_PropertyType_TextDecoration:
      // underline is absent here and belongs to the next property, which is why the
      // text-decoration map has rows for both. none is in both lists, so text-decoration: none
      // reaches both.
      return oneOf(v, {V::Edr_Style_PropertyValue_None, V::Edr_Style_PropertyValue_Blink,
                       V::Edr_Style_PropertyValue_LineThrough, V::Edr_Style_PropertyValue_Overline});
    case P::Edr_Style_PropertyType_WenaxUnderlineType:
      return oneOf(v, {V::Edr_Style_PropertyValue_None, V::Edr_Style_PropertyValue_Underline,
                       V::Edr_Style_PropertyValue_Double, V::Edr_Style_PropertyValue_SingleAccounting,
                       V::Edr_Style_PropertyValue_DoubleAccounting, V::Edr_Style_PropertyValue_ByWord});
    case P::Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment:
      return oneOf(v, {V::Edr_Style_PropertyValue_Bottom, V::Edr_Style_PropertyValue_Center,
                       V::Edr_Style_PropertyValue_Justify, V::Edr_Style_PropertyValue_None,
                       V::Edr_Style_PropertyValue_Top});
    case P::Edr_Style_PropertyType_WapInputFormat:
      return isStringWithText(v, CssKind_String);
    case P::Edr_Style_PropertyType_WapInputRequired:
      // The kind comes from the keyword's class in Css_isNamedType, so the right word under
      // another kind is refused.
      return v.kind == CssKind_Boolean &&
             (v.value == V::Edr_Style_PropertyValue_True || v.value == V::Edr_Style_PropertyValue_False);
    case P::Edr_Style_PropertyType_WapAccessKey:
      // Accepts either a text or the unscaled whole number that convertTerms makes when the token
      // has no text.
      return isStringWithText(v, CssKind_String) ||
             (v.kind == CssKind_Integer && v.value == V::Edr_Style_PropertyValue_Kind_Number);
    default:
      // A property without a case takes what it is given; margins are among them, so negative
      // margins pass.
      return 1;
  }
}

// Adds one typed value in four steps: convert a bare number, let the hook or the built-in check
// judge it, build the property, add it to the rule. A refused value returns 0 with changed at 0,
// not an error.
long Css_addPropertyToRule(CssParseParams *state, CssValue value, int32_t property, int important,
                           Edr_StyleRule *rule, int *changed) {
  int localChanged = 0;
  if (changed == nullptr) changed = &localChanged;
  *changed = 0;
  // Css_getEdrProperty gives 0 when an index has no property, so there is nothing to store.
  if (property == 0) return 0;
  if (rule == nullptr) return edr_style_err::kBadArgument;
  using P = Edr_Style_PropertyType;
  // Has to come before the hook and the check, since both are meant to see the converted form.
  // CssKind_Integer values are whole already and must not be divided.
  if (property <= kLastCheckedProperty && value.value == V::Edr_Style_PropertyValue_Kind_Number &&
      value.kind != CssKind_Integer) {
    if (property == P::Edr_Style_PropertyType_Zindex) {
      // z-index is a whole number: 5 arrives as 327680 and becomes 5.
      value.payload.number /= 65536;
    } else if (property != P::Edr_Style_PropertyType_WenaxOpacity && property != P::Edr_Style_PropertyType_LineHeight &&
               property != P::Edr_Style_PropertyType_WapAccessKey) {
      // A bare number counts as pixels: width: 96 arrives as 6291456, and dividing by 96 gives
      // 65536, one inch. Opacity, line height and access key stay plain numbers.
      value.value = V::Edr_Style_PropertyValue_Kind_Length;
      value.payload.number /= 96;
    }
  }
  // The hook takes the place of the built-in check. It may change the property, the word and the
  // payload, or clear keep to drop the value. The word passes through 16 bits on the way.
  if (hasHook(state)) {
    int keep = 1;
    uint16_t word = static_cast<uint16_t>(value.value);
    long err = state->options.valueHook(&property, &word, &value.payload, state->options.userData, &keep);
    if (err != 0) return err;
    if (!keep) return 0;
    value.value = word;
  } else if (property <= kLastCheckedProperty && !Css_isValueAllowedForProperty(property, value)) {
    return 0;
  }
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  switch (value.value) {
    case V::Edr_Style_PropertyValue_Kind_Number:
      Edr_Style_setPropertyNumber(&p, property, value.payload.number);
      break;
    case V::Edr_Style_PropertyValue_Kind_Length:
      Edr_Style_setPropertyLength(&p, property, value.payload.number);
      break;
    case V::Edr_Style_PropertyValue_Kind_LengthRelEm:
    case V::Edr_Style_PropertyValue_Kind_LengthRelPixels:
    case V::Edr_Style_PropertyValue_Kind_Percent:
      Edr_Style_setPropertyRelLen(&p, property, static_cast<uint16_t>(value.value), value.payload.number);
      break;
    case V::Edr_Style_PropertyValue_Kind_Color:
      Edr_Style_setPropertyColor(&p, property, &value.payload.colour);
      break;
    case V::Edr_Style_PropertyValue_Kind_String:
      // Text is accepted for the properties listed here; for another one it is dropped without an
      // error, even when a hook has let it through.
      switch (property) {
        case P::Edr_Style_PropertyType_BackgroundImage:
        case P::Edr_Style_PropertyType_Content:
        case P::Edr_Style_PropertyType_WapInputFormat:
        case P::Edr_Style_PropertyType_WapInputRequired:
        case P::Edr_Style_PropertyType_FontFamily:
        case P::Edr_Style_PropertyType_ListStyleImage:
        case P::Edr_Style_PropertyType_Quotes:
        case P::Edr_Style_PropertyType_WapAccessKey:
          break;
        default:
          return 0;
      }
      // The text is measured right below, so null has to stop here.
      if (value.payload.text == nullptr) return 0;
      // The property only refers to the value's text; the rule's add makes its own copy.
      Edr_Style_setPropertyString(&p, property, value.payload.text,
                                  static_cast<int64_t>(ustrlen(value.payload.text)));
      break;
    default:
      // A keyword has no payload, so the word is the whole property.
      Edr_Style_setPropertyType(&p, property, static_cast<uint16_t>(value.value));
      break;
  }
  if (important) Edr_Style_changePropertyFlags(&p, edr_style_flag::kImportant, 0);
  return Edr_StyleRule_addPropertyUnique(rule, &p, changed);
}

// rect( ) arrives flat: value 0 is the function name and values 1 to 4 are its arguments, so the
// count must be 5. Other input is ignored without an error.
long processClipValue(const CssValue *values, int count, int important, Edr_StyleRule *rule, int *changed) {
  int localChanged = 0;
  if (changed == nullptr) changed = &localChanged;
  *changed = 0;
  if (count != 5 || values[0].kind != CssKind_Function || values[0].payload.text == nullptr ||
      ustrcmpchar(values[0].payload.text, "rect") != 0)
    return 0;
  // The arguments are checked before the first add, so a rect with one bad argument does not store
  // some sides and leave out others.
  for (int i = 1; i < 5; i++)
    if (values[i].kind != CssKind_Numeric) return 0;
  const int32_t sides[4] = {Edr_Style_PropertyType_ClipTop, Edr_Style_PropertyType_ClipRight,
                            Edr_Style_PropertyType_ClipBottom, Edr_Style_PropertyType_ClipLeft};
  for (int i = 0; i < 4; i++) {
    int ch = 0;
    // With a null state no value hook is called for the clip sides.
    long err = Css_addPropertyToRule(nullptr, values[i + 1], sides[i], important, rule, &ch);
    if (err != 0) return err;
    *changed |= ch;
  }
  return 0;
}

long Css_processValue(CssParseParams *state, WenaxContext *ctx, CssExprData *terms, int32_t propertyIndex,
                      int important, Edr_StyleRule *rule, int *produced, int *changed) {
  return process(state, ctx, terms, propertyIndex, important, rule, produced, changed);
}

// The same path without importance. produced is not reported, so changed alone shows whether the
// rule was altered.
long Css_updateValue(CssParseParams *state, WenaxContext *ctx, CssExprData *terms, int32_t propertyIndex,
                     Edr_StyleRule *rule, int *changed) {
  return process(state, ctx, terms, propertyIndex, 0, rule, nullptr, changed);
}

// The map belongs to ctx->cssData and is not for the caller to free. Null covers a missing
// context, missing parser data and an index that has no map.
const CssShortcutMap *Css_getShortcutMap(WenaxContext *ctx, int32_t propertyIndex) {
  if (ctx == nullptr || ctx->cssData == nullptr) return nullptr;
  const Css_State *data = ctx->cssData;
  for (int i = 0; i < data->mapCount; i++)
    if (data->maps[i].index == propertyIndex) return &data->maps[i];
  return nullptr;
}
