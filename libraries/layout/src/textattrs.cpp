// Text attributes from computed styles, their per-document cache, the layout font list and measuring.
#include "layout/textattrs.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "edr/cde.h"
#include "edr/edrinternalapi.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "font/font_handle.h"
#include "font/font_measure.h"
#include "font/font_state.h"
#include "layout/context.h"
#include "layout/errors.h"
#include "layout/state.h"
#include "layout/style.h"
#include "pal/context.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "text/uconv.h"
#include "text/ustrutil.h"
#include "wasp/transform.h"

namespace {

using namespace layout_text;

// Usage masks of the ";"-separated groups of a family list: the style's own family, the Far East family,
// the symbol family, and two more.
constexpr uint8_t kGroupMasks[] = {0x0F, 0x0D, 0x02, 0x04, 0x08};

// Results outside the 32-bit range stick at its ends instead of wrapping. Callers must therefore
// do the arithmetic in 64 bits before passing it in.
int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

uint16_t valueOf(const Edr_Style_Context *s, int32_t property) {
  return Edr_Style_getProperty(s, property, nullptr, nullptr);
}

// Counts units up to the terminator, which is not included, so a copy needs room for one more. The
// string must not be null.
size_t length16(const char16_t *s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

// Compares unit by unit with no case folding. A prefix is not a match: "Arial" against "Arial;"
// fails where the terminator meets the ";".
bool equal16(const char16_t *a, const char16_t *b) {
  for (;; a++, b++) {
    if (*a != *b) return false;
    if (*a == 0) return true;
  }
}

// The family list of a style: the family alone, or ";family" followed by the Far East and symbol families,
// each after a ";". A terminator inside the model's string ends the list there. The list is made for every
// text style that layout meets, so it goes on the stack unless it is long.
class FamilyList {
 public:
  FamilyList() = default;
  // Copying is barred because text_ may point into this object's own local_, or to a heap block
  // that two destructors would both free.
  FamilyList(const FamilyList &) = delete;
  FamilyList &operator=(const FamilyList &) = delete;
  ~FamilyList() {
    if (text_ != local_) Pal_Mem_free(text_);
  }
  // False when memory ran out.
  bool make(const Edr_Style_Context *style) {
    int64_t n = 0, nFe = 0, nSym = 0;
    const char16_t *family = Layout_Style_getString(style, Edr_Style_PropertyType_FontFamily, &n);
    const char16_t *fe = Layout_Style_getString(style, Edr_Style_PropertyType_WenaxWordFEFontFamily, &nFe);
    const char16_t *sym = Layout_Style_getString(style, Edr_Style_PropertyType_WenaxSymbolFontFamily, &nSym);
    // Six pieces are the most that can occur: three separators, the family, the Far East family
    // and the symbol family.
    struct Piece {
      const char16_t *text;
      size_t length;
    } pieces[6] = {};
    int count = 0;
    // With neither extra family the list has no ";" at all, and openFamilies then passes no masks
    // to Font_open. With no family either, text_ stays null, which is a success and selects the
    // default font.
    if (fe == nullptr && sym == nullptr) {
      if (family == nullptr) return true;
      pieces[count++] = {family, static_cast<size_t>(n)};
    } else {
      // The leading ";" closes an empty first group, so the style's family falls into the second
      // group and takes the second mask rather than the first.
      pieces[count++] = {u";", 1};
      if (family != nullptr) {
        pieces[count++] = {family, static_cast<size_t>(n)};
        if (fe != nullptr) {
          pieces[count++] = {u";", 1};
          pieces[count++] = {fe, static_cast<size_t>(nFe)};
        }
        if (sym != nullptr) {
          pieces[count++] = {u";", 1};
          pieces[count++] = {sym, static_cast<size_t>(nSym)};
        }
      }
    }
    size_t total = 0;
    for (int i = 0; i < count; i++) total += pieces[i].length;
    // The strict comparison keeps one unit for the terminator: 127 units still fit in local_,
    // while 128 go to a heap block of 129.
    text_ = total < std::size(local_) ? local_
                                       : static_cast<char16_t *>(Pal_Mem_malloc((total + 1) * sizeof(char16_t)));
    if (text_ == nullptr) return false;
    size_t at = 0;
    for (int i = 0; i < count; i++) {
      std::memcpy(text_ + at, pieces[i].text, pieces[i].length * sizeof(char16_t));
      at += pieces[i].length;
    }
    text_[at] = 0;
    return true;
  }
  // NULL when the style names no family.
  const char16_t *text() const { return text_; }

 private:
  char16_t local_[128];
  char16_t *text_ = nullptr;
};

// Packs four style properties into separate bit fields: weight in bits 0 to 3, variant from bit 4,
// style from bit 8 and metrics from bit 12. A value with no case leaves its field zero. Bold
// italic small caps gives 6 + 0x30 + 0x100 = 0x136. The result is also part of the key in
// Layout_Font_get, so a change in packing changes which fonts are shared.
uint32_t fontAttributes(const Edr_Style_Context *style) {
  uint32_t a = 0;
  switch (valueOf(style, Edr_Style_PropertyType_FontWeight)) {
    case Edr_Style_PropertyValue_200:
      a |= 1;
      break;
    case Edr_Style_PropertyValue_300:
      a |= 2;
      break;
    case Edr_Style_PropertyValue_400:
    case Edr_Style_PropertyValue_Normal:
      a |= 3;
      break;
    case Edr_Style_PropertyValue_500:
      a |= 4;
      break;
    case Edr_Style_PropertyValue_600:
      a |= 5;
      break;
    case Edr_Style_PropertyValue_700:
    case Edr_Style_PropertyValue_Bold:
      a |= 6;
      break;
    case Edr_Style_PropertyValue_800:
      a |= 7;
      break;
    case Edr_Style_PropertyValue_900:
      a |= 8;
      break;
    default:
      break;
  }
  switch (valueOf(style, Edr_Style_PropertyType_FontVariant)) {
    case Edr_Style_PropertyValue_SmallCaps:
      a |= 3u << 4;
      break;
    case Edr_Style_PropertyValue_Expert:
      a |= 2u << 4;
      break;
    default:
      break;
  }
  switch (valueOf(style, Edr_Style_PropertyType_FontStyle)) {
    case Edr_Style_PropertyValue_Italic:
      a |= 1u << 8;
      break;
    case Edr_Style_PropertyValue_Oblique:
      a |= 2u << 8;
      break;
    default:
      break;
  }
  if (valueOf(style, Edr_Style_PropertyType_WenaxFontMetrics) == Edr_Style_PropertyValue_Adobe) a |= 3u << 12;
  return a;
}

// Dashes, dots and waves all reduce to the plain underline flag; only count, thickness and the
// treatment of spaces tell kinds apart. The caller must already have set the defaults and the
// final size, since each case overwrites only what differs.
void underlineKind(uint16_t v, Layout_TextAttrs *t) {
  switch (v) {
    case Edr_Style_PropertyValue_Underline:
    case Edr_Style_PropertyValue_Dashed:
    case Edr_Style_PropertyValue_Dotted:
    case Edr_Style_PropertyValue_DotDash:
    case Edr_Style_PropertyValue_DotDotDash:
    case Edr_Style_PropertyValue_Wave:
    case Edr_Style_PropertyValue_DashedLong:
    case Edr_Style_PropertyValue_SingleAccounting:
      t->textFlags |= kUnderline;
      break;
    case Edr_Style_PropertyValue_Double:
    case Edr_Style_PropertyValue_WaveDouble:
    case Edr_Style_PropertyValue_DoubleAccounting:
      t->textFlags |= kUnderline;
      t->underlineCount = 2;
      break;
    case Edr_Style_PropertyValue_Thick:
    case Edr_Style_PropertyValue_DottedThick:
    case Edr_Style_PropertyValue_DashedThick:
    case Edr_Style_PropertyValue_DashedLongThick:
    case Edr_Style_PropertyValue_DotDashThick:
    case Edr_Style_PropertyValue_DotDotDashThick:
    case Edr_Style_PropertyValue_WaveThick:
      t->textFlags |= kUnderline;
      // Derived from the size as it stands now, so subscript and superscript text gets a line in
      // proportion to its adjusted size.
      t->underlineThickness = t->size / kLayout_ThickUnderlineDivisor;
      break;
    case Edr_Style_PropertyValue_ByWord:
      t->textFlags |= kUnderline;
      t->underlineSpaces = 0;
      break;
    default:
      break;
  }
}

// Adds to the flags already in t and never clears one. An underline can come from the text
// decoration or from the underline type, and either is enough.
void textFlags(const Edr_Style_Context *style, Layout_TextAttrs *t) {
  switch (valueOf(style, Edr_Style_PropertyType_TextDecoration)) {
    case Edr_Style_PropertyValue_Underline:
      t->textFlags |= kUnderline;
      break;
    case Edr_Style_PropertyValue_Overline:
      t->textFlags |= kOverline;
      break;
    case Edr_Style_PropertyValue_LineThrough:
      t->textFlags |= kLineThrough;
      break;
    case Edr_Style_PropertyValue_DoubleLineThrough:
      t->textFlags |= kDoubleLineThrough;
      break;
    case Edr_Style_PropertyValue_Outset:
      t->textFlags |= kOutset;
      break;
    case Edr_Style_PropertyValue_Inset:
      t->textFlags |= kInset;
      break;
    case Edr_Style_PropertyValue_Outline:
      t->textFlags |= kOutline;
      break;
    case Edr_Style_PropertyValue_Shadow:
      t->textFlags |= kShadow;
      break;
    default:
      break;
  }
  if (valueOf(style, Edr_Style_PropertyType_WenaxUnknownCharacters) == Edr_Style_PropertyValue_Hidden)
    t->textFlags |= kHideUnknown;
  if (valueOf(style, Edr_Style_PropertyType_WenaxGlyphSubstitution) == Edr_Style_PropertyValue_False)
    t->textFlags |= kNoSubstitution;
  uint16_t ea = valueOf(style, Edr_Style_PropertyType_WenaxEastAsianGlyphRotate);
  if (ea == Edr_Style_PropertyValue_Left) t->textFlags |= kEastAsianRotateLeft;
  if (ea == Edr_Style_PropertyValue_Right) t->textFlags |= kEastAsianRotateRight;
  uint16_t all = valueOf(style, Edr_Style_PropertyType_WenaxAllGlyphsRotate);
  if (all == Edr_Style_PropertyValue_Left) t->textFlags |= kAllRotateLeft;
  if (all == Edr_Style_PropertyValue_Right) t->textFlags |= kAllRotateRight;
  int64_t n = 0;
  const char16_t *lang = Layout_Style_getString(style, Edr_Style_PropertyType_WenaxLanguage, &n);
  // The returned length bounds the comparison, and the whole tag must match: "ja" alone does not
  // set the flag.
  if (lang != nullptr && std::u16string_view(lang, static_cast<size_t>(n)) == u"ja-JP") t->textFlags |= kJapanese;
  underlineKind(valueOf(style, Edr_Style_PropertyType_WenaxUnderlineType), t);
  if (valueOf(style, Edr_Style_PropertyType_Direction) == Edr_Style_PropertyValue_Rtl) t->textFlags |= kRightToLeft;
  // A length that can't be read becomes zero. For glyphScaleX, zero also tells Layout_measureText
  // to leave the font's transform alone.
  if (!Layout_Style_getLength(style, Edr_Style_PropertyType_LetterSpacing, &t->letterSpacing)) t->letterSpacing = 0;
  if (!Layout_Style_getLength(style, Edr_Style_PropertyType_WordSpacing, &t->wordSpacing)) t->wordSpacing = 0;
  if (!Layout_Style_getLength(style, Edr_Style_PropertyType_WenaxGlyphScaleX, &t->glyphScaleX)) t->glyphScaleX = 0;
  if (valueOf(style, Edr_Style_PropertyType_WenaxFixedWidthSpace) == Edr_Style_PropertyValue_On)
    t->textFlags |= kFixedWidthSpace;
}

// Decides whether two styles may share one cached record, so a field added to Layout_TextAttrs
// must be compared here too, or differing styles would be merged. Fonts are compared by handle,
// which works because Layout_Font_get returns the same handle for a repeated family and
// attributes. underlineSpaces counts only as zero or nonzero.
bool matches(const Layout_TextAttrs &a, const Layout_TextAttrs &b) {
  return a.fontAttributes == b.fontAttributes && a.textFlags == b.textFlags && a.size == b.size && a.font == b.font &&
         a.letterSpacing == b.letterSpacing && a.wordSpacing == b.wordSpacing && a.glyphScaleX == b.glyphScaleX &&
         a.underlineCount == b.underlineCount && a.underlineThickness == b.underlineThickness &&
         (a.underlineSpaces != 0) == (b.underlineSpaces != 0);
}

// A comma counts as space, so stray leading commas are skipped. A semicolon must not, because
// openFamilies counts it to find the group.
bool isFamilySpace(char16_t c) {
  return c == ',' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

// Splits the family list in place into names and a mask for each, then opens one handle for them
// all. A null family, or a list with no usable name, opens the default instead.
long openFamilies(WenaxContext *engine, const char16_t *family, uint32_t attributes, Font_Handle **font) {
  static const char *const kDefault[] = {""};
  if (family == nullptr)
    return Font_open(engine, kDefault, nullptr, 1, static_cast<int32_t>(attributes), nullptr, font);
  while (*family != 0 && isFamilySpace(*family)) family++;
  char *utf8 = nullptr;
  // In UTF-8 the bytes of "," and ";" never occur inside a multibyte character, so the loop below
  // can look for separators byte by byte.
  long err = Uconv_fromUnicode(family, &utf8, Uconv_Utf8, engine);
  if (err != 0) return err;
  if (utf8 == nullptr) return layout_err::kNoMemory;
  // The trimmed pointer may no longer be the start of the block, so utf8 is kept for the free at
  // the end.
  char *list = Ustring_charTrimQuotePairs(utf8);
  // These point into the utf8 buffer, which therefore has to live until Font_open has returned.
  const char *names[kLayout_MaxFontNames];
  uint8_t masks[kLayout_MaxFontNames];
  int count = 0, groups = 0;
  // Names beyond kLayout_MaxFontNames are ignored.
  for (char *p = list; p != nullptr && count < kLayout_MaxFontNames;) {
    char *end = p;
    while (*end != 0 && *end != ',' && *end != ';') end++;
    // Saved first, because the terminator that ends the name overwrites it.
    char separator = *end;
    *end = 0;
    char *name = Ustring_charTrimQuotePairs(p);
    if (name != nullptr && *name != 0) {
      names[count] = name;
      // Groups past the last mask reuse it: a sixth group has index 5, which is cut to 4 and gives
      // 0x08.
      masks[count] = kGroupMasks[std::min<int>(groups, static_cast<int>(sizeof(kGroupMasks)) - 1)];
      count++;
    }
    // Counted even when the name before it was empty. For ";A;B;C" the empty name is dropped but
    // groups becomes 1, so A gets 0x0D, B gets 0x02 and C gets 0x04.
    if (separator == ';') groups++;
    p = separator != 0 ? end + 1 : nullptr;
  }
  // The masks are passed only when a ";" was seen; a list with commas alone goes to Font_open
  // without them.
  if (count == 0)
    err = Font_open(engine, kDefault, nullptr, 1, static_cast<int32_t>(attributes), nullptr, font);
  else
    err =
        Font_open(engine, names, groups > 0 ? masks : nullptr, count, static_cast<int32_t>(attributes), nullptr, font);
  Pal_Mem_free(utf8);
  return err;
}

}  // namespace

// Works in a fixed order: family list, size, defaults, font, vertical alignment, then flags. Each
// step uses results of earlier ones. Bad arguments or a failed family list leave t untouched, but
// a later error leaves it partly filled, so callers must check the result before using it.
long Layout_getTextAttrs(Layout_State *state, const Edr_Style_Context *style, Layout_TextAttrs *t) {
  if (state == nullptr || style == nullptr || t == nullptr) return layout_err::kBadArgument;
  // Must stay alive until Layout_Font_get returns, since the family text may lie inside this
  // object on the stack.
  FamilyList families;
  if (!families.make(style)) return layout_err::kNoMemory;
  const char16_t *family = families.text();

  int32_t size = kLayout_DefaultFontSize, length = 0;
  // A zero or negative length gives the smallest size, while an unreadable one keeps the default.
  // The product is made in 64 bits, and lengths above 29826161 saturate.
  if (Layout_Style_getLength(style, Edr_Style_PropertyType_FontSize, &length))
    size = length > 0 ? clamp32(static_cast<int64_t>(length) * 72) : kLayout_SmallestFontSize;
  if (state->flowMode != kLayout_FlowPaged && state->engine != nullptr && state->engine->loader != nullptr) {
    // The logarithm is taken only when size exceeds limit, so its argument is always above 0x10000
    // and cannot reach zero or below.
    int32_t limit = state->engine->loader->fontSize;
    // Sizes above the reflow size grow only logarithmically.
    if (size > limit)
      size = clamp32(static_cast<int64_t>(limit) + logTwo(clamp32(static_cast<int64_t>(size) - limit + 0x10000)));
  }

  *t = {};
  t->textFlags = kInitial;
  t->size = size;
  // One line, drawn under spaces as well, is the starting point that underlineKind changes for
  // double and by-word underlines.
  t->underlineCount = 1;
  t->underlineSpaces = 1;
  t->fontAttributes = fontAttributes(style);
  if (state->document != nullptr) {
    int32_t type = Edr_Internal_docType(state->document);
    if (type == 329 || type == 333) t->textFlags |= kHangulDocument;
    if (type == 322 || type == 330) t->textFlags |= kWordDocument;
  }

  Layout_Context *lc = state->layoutContext;
  if (lc == nullptr) return layout_err::kBadArgument;
  const Font_Lang *lang = state->document != nullptr ? Edr_Internal_getFontLang(state->document) : nullptr;
  Font_Handle *font = nullptr;
  long err = Layout_Font_get(state->engine, &lc->fonts, family, t->fontAttributes, lang, &font);
  if (err != 0) return err;
  // The handle belongs to the layout context's font list. Holders of the attributes must not close
  // it.
  t->font = font;

  // The adjusted size comes from the font itself, so this has to wait until the handle is open.
  uint16_t valign = valueOf(style, Edr_Style_PropertyType_VerticalAlign);
  if (valign == Edr_Style_PropertyValue_Sub) t->size = Font_getSize(font, 0, t->size);
  if (valign == Edr_Style_PropertyValue_Super) t->size = Font_getSize(font, 2, t->size);
  // Runs last because a thick underline is computed from the final t->size.
  textFlags(style, t);
  return 0;
}

long Layout_measureText(const Layout_TextAttrs *t, int32_t limit, const char16_t *text, int32_t length, int32_t *count,
                        Font_Box *metrics) {
  if (t == nullptr || t->font == nullptr) return layout_err::kBadArgument;
  Font_Decoration decoration = {t->underlineCount, t->underlineThickness, t->underlineSpaces};
  if (t->glyphScaleX == 0)
    return Font_measureText(t->font, t->size, t->textFlags, &decoration, limit, text, length, t->letterSpacing,
                            t->wordSpacing, count, metrics);
  // The transform belongs to a handle that other attributes may share, so the scale is applied
  // only for this call. The saved copy is put back even when measuring fails; otherwise later text
  // in the same font would be scaled too.
  auto *transform = const_cast<Wasp_Transform *>(Font_getTransformPtr(t->font));
  Wasp_Transform saved = *transform;
  Wasp_Transform_scaleX(transform, t->glyphScaleX);
  long err = Font_measureText(t->font, t->size, t->textFlags, &decoration, limit, text, length, t->letterSpacing,
                              t->wordSpacing, count, metrics);
  *transform = saved;
  return err;
}

// Only resets the head and frees nothing, so it is meant for a new cache, before the first lookup.
void Layout_TextAttrs_initialise(Layout_TextAttrsCache *cache) { cache->head = nullptr; }

// Returns a shared record equal to attrs, adding one if none matches. Each success counts one use,
// to be given back through Layout_TextAttrs_releaseCached. When memory runs out, neither the cache
// nor *shared changes.
long Layout_TextAttrs_getCached(Layout_TextAttrsCache *cache, const Layout_TextAttrs *attrs,
                                Layout_TextAttrs **shared) {
  Layout_TextAttrsNode *before = nullptr, *prev = nullptr;
  for (Layout_TextAttrsNode *n = cache->head; n != nullptr; before = prev, prev = n, n = n->next) {
    if (!matches(n->attrs, *attrs)) continue;
    // The count before this use is what gets compared with the neighbour's. If both stand at 3,
    // the record rises to 4 and moves ahead; against a neighbour at 4 it stays behind.
    int32_t uses = n->uses;
    if (n->uses < INT32_MAX) n->uses++;
    // One step toward the head keeps the busiest records near the front of the search.
    if (prev != nullptr && prev->uses <= uses) {
      // Turns before, prev, n into before, n, prev. Only links change, so pointers already handed
      // out to either record stay valid.
      prev->next = n->next;
      n->next = prev;
      if (before != nullptr)
        before->next = n;
      else
        cache->head = n;
    }
    *shared = &n->attrs;
    return 0;
  }
  auto *node = static_cast<Layout_TextAttrsNode *>(Pal_Mem_malloc(sizeof(Layout_TextAttrsNode)));
  if (node == nullptr) return layout_err::kNoMemory;
  // The record is copied, so the caller's attributes may be a local variable.
  node->attrs = *attrs;
  node->uses = 1;
  node->next = cache->head;
  cache->head = node;
  *shared = &node->attrs;
  return 0;
}

// Gives back one use but frees nothing. A record at zero can still be found and used again until
// Layout_TextAttrs_compact runs.
void Layout_TextAttrs_releaseCached(Layout_TextAttrs *shared) {
  if (shared == nullptr) return;
  // This cast holds only while attrs is the first member of Layout_TextAttrsNode.
  auto *node = reinterpret_cast<Layout_TextAttrsNode *>(shared);
  if (node->uses > 0) node->uses--;
}

// Frees the records whose uses have all been given back. Walking by the address of the link lets
// the head be removed like any other record, and link stays put after a removal because it already
// leads to the next one.
void Layout_TextAttrs_compact(Layout_TextAttrsCache *cache) {
  for (Layout_TextAttrsNode **link = &cache->head; *link != nullptr;) {
    Layout_TextAttrsNode *n = *link;
    if (n->uses == 0) {
      *link = n->next;
      Pal_Mem_free(n);
    } else {
      link = &n->next;
    }
  }
}

// Frees every record whatever its use count, so no shared pointer may be used afterwards. The
// fonts are left alone, as the font list owns them.
void Layout_TextAttrs_finalise(Layout_TextAttrsCache *cache) {
  for (Layout_TextAttrsNode *n = cache->head; n != nullptr;) {
    Layout_TextAttrsNode *next = n->next;
    Pal_Mem_free(n);
    n = next;
  }
  cache->head = nullptr;
}

// Looks for an open font with the same family text and opens one only on a miss. The text must
// match exactly, so two spellings of the same list make two entries. The list keeps ownership of
// the handle it returns.
long Layout_Font_get(WenaxContext *engine, Layout_FontList *list, const char16_t *family, uint32_t attributes,
                     const Font_Lang *language, Font_Handle **font) {
  if (engine == nullptr || list == nullptr || font == nullptr) return layout_err::kBadArgument;
  for (Layout_FontEntry *e = *list; e != nullptr; e = e->next) {
    bool hit = family != nullptr ? e->family != nullptr && e->attributes == attributes && equal16(e->family, family)
                                 : e->family == nullptr;
    if (!hit) continue;
    e->used = 1;
    *font = e->font;
    return 0;
  }
  // Zeroed memory matters here: a null family marks the default font's entry, and a null font
  // tells the error path that there is nothing to close.
  auto *entry = static_cast<Layout_FontEntry *>(Pal_Mem_calloc(1, sizeof(Layout_FontEntry)));
  if (entry == nullptr) return layout_err::kNoMemory;
  if (family != nullptr) {
    size_t n = length16(family);
    entry->family = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
    if (entry->family == nullptr) {
      Pal_Mem_free(entry);
      return layout_err::kNoMemory;
    }
    // The list needs its own copy, terminator included, because the caller's text may vanish when
    // its FamilyList goes out of scope.
    std::memcpy(entry->family, family, (n + 1) * sizeof(char16_t));
  }
  long err = openFamilies(engine, family, attributes, &entry->font);
  if (err == 0 && language != nullptr) err = Font_setLanguage(entry->font, language);
  // The entry is not linked yet, so a failure leaves the list unchanged and a later call tries
  // again. If only setting the language failed, the font is already open and has to be closed.
  if (err != 0) {
    if (entry->font != nullptr) Font_close(entry->font);
    Pal_Mem_free(entry->family);
    Pal_Mem_free(entry);
    return err;
  }
  entry->attributes = attributes;
  entry->used = 1;
  entry->next = *list;
  *list = entry;
  *font = entry->font;
  return 0;
}

// Clears the marks that Layout_Font_get sets, so that afterwards a mark means the font was
// requested since this call.
void Layout_Font_layoutStarting(Layout_FontList *list) {
  for (Layout_FontEntry *e = *list; e != nullptr; e = e->next) e->used = 0;
}

// Fonts stay open between layouts; entries go only through Layout_Font_removeFont or
// Layout_Font_finalise.
void Layout_Font_layoutFinished(Layout_FontList *) {}

// Closes every handle, so text attributes that still hold one must not be measured after this.
void Layout_Font_finalise(Layout_FontList *list) {
  for (Layout_FontEntry *e = *list; e != nullptr;) {
    // Read before the entry is freed.
    Layout_FontEntry *next = e->next;
    Font_close(e->font);
    Pal_Mem_free(e->family);
    Pal_Mem_free(e);
    e = next;
  }
  *list = nullptr;
}

// One handle can cover several families, so the search goes on after a match and closes each
// handle that contains the object. Attributes filled earlier with such a handle must not be used
// for measuring any more. A later request for the same family opens a new handle.
void Layout_Font_removeFont(Layout_FontList *list, Font_Object *font) {
  for (Layout_FontEntry **link = list; *link != nullptr;) {
    Layout_FontEntry *e = *link;
    if (Font_handleContainsObject(e->font, font)) {
      *link = e->next;
      Font_close(e->font);
      Pal_Mem_free(e->family);
      Pal_Mem_free(e);
    } else {
      link = &e->next;
    }
  }
}
