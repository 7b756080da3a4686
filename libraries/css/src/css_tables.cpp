// The CSS property and keyword tables, their look-ups, and the writing of properties and rules as CSS.
#include "css/css_tables.h"

#include <initializer_list>

#include "edr/stylerule.h"
#include "pal/mem.h"
#include "pal/ustr.h"

namespace {
#include "../data/css_tables.inc"
// These counts bound the searches below, so a table of another size has to fail the build rather
// than be read past its end.
static_assert(sizeof(_css_property_data) / sizeof(Css_NameRow) == kCssPropertyRows);
static_assert(sizeof(_css_value_data) / sizeof(Css_NameRow) == kCssValueRows);

// First and last row of the stretch of the value table that Css_getProperty searches; it must be
// sorted by name.
constexpr int kFirstKeywordRow = 34;
constexpr int kLastKeywordRow = 185;

// Names lie in one shared string addressed by offset and length, so a row's text is copied out by
// length. The caller frees the copy.
char16_t *widen(const char *names, const Css_NameRow &row) { return ustrndupchar(names + row.offset, row.length); }

// A growable UTF-16 text for the writers; a failed append poisons it.
class Text {
 public:
  // Frees text that was not released, which is what lets the writers return early.
  ~Text() { Pal_Mem_free(data_); }
  // The text stays terminated after an append, hence the + 1. With 60 units held and 10 to add, 71
  // exceeds 64 and the capacity doubles to 128. data_ is replaced only once the larger block
  // exists, so after a failure the old text is still owned here.
  bool append(const char16_t *s, size_t n) {
    if (failed_) return false;
    if (length_ + n + 1 > capacity_) {
      size_t capacity = capacity_ == 0 ? 64 : capacity_;
      while (capacity < length_ + n + 1) capacity *= 2;
      auto *grown = static_cast<char16_t *>(Pal_Mem_realloc(data_, capacity * sizeof(char16_t)));
      if (grown == nullptr) {
        failed_ = true;
        return false;
      }
      data_ = grown;
      capacity_ = capacity;
    }
    for (size_t i = 0; i < n; i++) data_[length_ + i] = s[i];
    length_ += n;
    data_[length_] = 0;
    return true;
  }
  bool append(const char16_t *s) { return append(s, ustrlen(s)); }
  bool appendChar(const char *s) {
    while (*s != 0) {
      // Goes through unsigned char so that a byte above 127 does not turn negative before it is
      // widened.
      char16_t c = static_cast<unsigned char>(*s++);
      if (!append(&c, 1)) return false;
    }
    return true;
  }
  bool empty() const { return length_ == 0; }
  bool failed() const { return failed_; }
  // The text built so far (NULL when nothing or a failed first append); the builder is emptied.
  char16_t *release() {
    // Ownership passes to the caller; clearing the members keeps the destructor from freeing the
    // same text.
    char16_t *d = data_;
    data_ = nullptr;
    length_ = capacity_ = 0;
    return d;
  }

 private:
  char16_t *data_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
  bool failed_ = false;
};

// The value text of the rule's property, or NULL.
char16_t *partOf(const Edr_StyleRule *rule, int32_t id) {
  // Null covers both a property that the rule lacks and one whose value has no written form. Other
  // results are freed by the caller.
  const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, id);
  return p != nullptr ? Css_translatePropertyValue(p) : nullptr;
}

// The texts of the properties that the rule has, joined with " "; NULL when none has text. With all set,
// every part must be present.
char16_t *joinParts(const Edr_StyleRule *rule, std::initializer_list<int32_t> ids, bool all = false) {
  // The order of ids is the order of the output. An early return drops the half-built text through
  // the destructor of Text.
  Text text;
  for (int32_t id : ids) {
    char16_t *part = partOf(rule, id);
    if (part == nullptr) {
      // Used for the x and y pairs, where one half alone would read as a complete one-value
      // declaration.
      if (all) return nullptr;
      continue;
    }
    // The separator depends on what is already written, not on the place in ids, so a skipped part
    // leaves no double space. The part is freed before ok is tested, so neither outcome leaks it.
    bool ok = (text.empty() || text.append(u" ", 1)) && text.append(part);
    Pal_Mem_free(part);
    if (!ok) return nullptr;
  }
  return text.release();
}

// The text shared by the four sides, compared ignoring case; NULL when a side lacks it or they differ.
char16_t *commonSide(const Edr_StyleRule *rule, int32_t top, int32_t right, int32_t bottom, int32_t left) {
  // The top side is both the yardstick and the result, so its spelling is the one returned.
  char16_t *first = partOf(rule, top);
  if (first == nullptr) return nullptr;
  for (int32_t id : {right, bottom, left}) {
    char16_t *other = partOf(rule, id);
    bool same = other != nullptr && ustrcasecmp(first, other) == 0;
    Pal_Mem_free(other);
    if (!same) {
      Pal_Mem_free(first);
      return nullptr;
    }
  }
  return first;
}

// Colour, style and width are judged separately across the four sides. Where just the colours
// differ, style and width are written and the colour is left out; null results when none of the
// three agrees.
char16_t *borderCommon(const Edr_StyleRule *rule) {
  char16_t *parts[3] = {
      commonSide(rule, Edr_Style_PropertyType_BorderTopColor, Edr_Style_PropertyType_BorderRightColor,
                 Edr_Style_PropertyType_BorderBottomColor, Edr_Style_PropertyType_BorderLeftColor),
      commonSide(rule, Edr_Style_PropertyType_BorderTopStyle, Edr_Style_PropertyType_BorderRightStyle,
                 Edr_Style_PropertyType_BorderBottomStyle, Edr_Style_PropertyType_BorderLeftStyle),
      commonSide(rule, Edr_Style_PropertyType_BorderTopWidth, Edr_Style_PropertyType_BorderRightWidth,
                 Edr_Style_PropertyType_BorderBottomWidth, Edr_Style_PropertyType_BorderLeftWidth)};
  Text text;
  bool ok = true;
  for (char16_t *part : parts) {
    // After a failed append the loop still runs on, because the remaining parts have to be freed.
    if (part != nullptr && ok) ok = (text.empty() || text.append(u" ", 1)) && text.append(part);
    Pal_Mem_free(part);
  }
  return ok ? text.release() : nullptr;
}

}  // namespace

// The tables themselves are local to this file; these pointers are how other code, such as
// Css_isNamedType, reaches them.
const Css_NameRow *const _css_property_table = _css_property_data;
const char *const _css_property_names = _css_property_strings;
const Css_NameRow *const _css_value_table = _css_value_data;
const char *const _css_value_names = _css_value_strings;

// ---------------------------------------------------------------------------------------------------------
// Look-ups.

int Css_lookupByString(const Css_NameRow *table, int low, int high, const char *names, const char16_t *name,
                       size_t length) {
  if (name == nullptr) return -1;
  // low and high both lie outside the search: 0 and kCssPropertyRows - 1 compare rows 1 to
  // kCssPropertyRows - 2. The rows between them must be sorted by name, ignoring case.
  low++;
  high--;
  while (low <= high) {
    int middle = low + (high - low) / 2;
    const Css_NameRow &row = table[middle];
    // The comparison covers the shorter length and a tie is settled by length. Looking for border
    // at the row border-color, six characters agree, the row is longer, and the search goes on in
    // the lower half.
    size_t n = length < row.length ? length : row.length;
    int c = ustrncasecmpchar(name, names + row.offset, n);
    if (c == 0 && length == row.length) return middle;
    if (c > 0 || (c == 0 && row.length < length))
      low = middle + 1;
    else
      high = middle - 1;
  }
  return -1;
}

// The tables are ordered by name and not by key, so this scans from the start; where rows share an
// id, the first one gives the text. The caller frees the result.
char16_t *Css_lookup(const Css_NameRow *table, int count, const char *names, Css_MatchFn match, int32_t key) {
  for (int i = 0; i < count; i++)
    if (match(&table[i], key)) return widen(names, table[i]);
  return nullptr;
}

// Match functions for Css_lookup; a non-zero result accepts the row.
int Css_lookupByPropertyType(const Css_NameRow *row, int32_t key) { return row->id == key ? 1 : 0; }
int Css_lookupByPropertyValue(const Css_NameRow *row, int32_t key) { return row->id == key ? 1 : 0; }

// Row 0, which the search leaves out, stands for an unknown name, so callers test for 0 and not
// for a negative number.
int32_t Css_getPropertyIndex(const char16_t *name, size_t length) {
  int row = Css_lookupByString(_css_property_data, 0, kCssPropertyRows - 1, _css_property_strings, name, length);
  return row < 0 ? 0 : row;
}

// Indexes from kCssFirstExtraProperty up belong to the caller's options: kCssFirstExtraProperty +
// 2 reads options.properties[2]. Lower ones are rows of the built-in table. A result of 0 means no
// property, and Css_addPropertyToRule then stores nothing.
int32_t Css_getEdrProperty(const CssParseParams *state, int32_t index) {
  if (index >= kCssFirstExtraProperty) {
    if (state == nullptr || !state->hasOptions || state->options.properties == nullptr) return 0;
    int32_t row = index - kCssFirstExtraProperty;
    if (row >= state->options.propertyCount) return 0;
    return state->options.properties[row].id;
  }
  if (index < 0) return 0;
  return _css_property_data[index].id;
}

// An unknown name is not refused here; it yields the id of row 0.
int32_t Css_propToEdrStyle(const char16_t *name) {
  if (name == nullptr) return 0;
  return _css_property_data[Css_getPropertyIndex(name, ustrlen(name))].id;
}

char16_t *Css_propFromEdrStyle(int32_t id) {
  // Id 0 means no property, so without this test the scan could stop at a row that has no property
  // of its own.
  if (id == 0) return nullptr;
  return Css_lookup(_css_property_data, kCssPropertyRows - 1, _css_property_strings, Css_lookupByPropertyType, id);
}

// Returns a row of the value table, not an id. The word none is handled first because its row, 0,
// lies outside the searched range, so 0 is a valid answer. Css_isNamedType uses the result as an
// index without testing it, so kCssKeywordNotFound has to remain a valid row.
int32_t Css_getProperty(const char16_t *keyword, size_t length) {
  if (keyword == nullptr) return kCssKeywordNotFound;
  if (length == 4 && ustrncasecmpchar(keyword, "none", 4) == 0) return 0;
  int row =
      Css_lookupByString(_css_value_data, kFirstKeywordRow - 1, kLastKeywordRow + 1, _css_value_strings, keyword, length);
  return row < 0 ? kCssKeywordNotFound : row;
}

char16_t *Css_valueFromEdrStyle(int32_t value) {
  return Css_lookup(_css_value_data, kCssValueRows - 1, _css_value_strings, Css_lookupByPropertyValue, value);
}

// ---------------------------------------------------------------------------------------------------------
// Writing.

char16_t *Css_translatePropertyValue(const Edr_Style_Property *p) {
  // Takes one of three routes: measured values and colours are formatted by
  // Edr_Style_valueFromProperty, strings are copied, and other words are looked up as keywords.
  // The caller frees the result.
  if (p == nullptr) return nullptr;
  switch (p->value) {
    case Edr_Style_PropertyValue_Kind_Number:
    case Edr_Style_PropertyValue_Kind_Length:
    case Edr_Style_PropertyValue_Kind_LengthRelEm:
    case Edr_Style_PropertyValue_Kind_LengthRelEx:
    case Edr_Style_PropertyValue_Kind_LengthRelLength:
    case Edr_Style_PropertyValue_Kind_Percent:
    case Edr_Style_PropertyValue_Kind_Color:
      return Edr_Style_valueFromProperty(p);
    case Edr_Style_PropertyValue_Kind_String: {
      char16_t *text = Edr_Style_getPropertyString(p);
      if (text == nullptr) return nullptr;
      // The two image properties store the bare address, so url( ) is put back around it; other
      // strings, such as a font family, are written as stored.
      if (p->id != Edr_Style_PropertyType_ListStyleImage && p->id != Edr_Style_PropertyType_BackgroundImage)
        return text;
      Text out;
      bool ok = out.append(u"url(", 4) && out.append(text) && out.append(u")", 1);
      Pal_Mem_free(text);
      return ok ? out.release() : nullptr;
    }
    default:
      return Css_valueFromEdrStyle(p->value);
  }
}

// Gives name:value with !important joined on when the flag is set, as in display:block!important.
// Null means that the id has no name in the table or the value no text;
// Css_EdrStyleRule_convertAll takes that as the cue to try the pairs.
char16_t *Css_translateProperty(const Edr_Style_Property *p) {
  if (p == nullptr) return nullptr;
  char16_t *name = Css_propFromEdrStyle(p->id);
  if (name == nullptr) return nullptr;
  char16_t *value = Css_translatePropertyValue(p);
  if (value == nullptr) {
    Pal_Mem_free(name);
    return nullptr;
  }
  Text out;
  bool ok = out.append(name) && out.append(u":", 1) && out.append(value);
  if (ok && (p->flags & edr_style_flag::kImportant) != 0) ok = out.appendChar("!important");
  Pal_Mem_free(name);
  Pal_Mem_free(value);
  return ok ? out.release() : nullptr;
}

// The rule keeps x and y as separate properties while CSS writes them together, so both must be
// present.
char16_t *Css_getBackgroundPosition(const Edr_StyleRule *rule) {
  return joinParts(rule, {Edr_Style_PropertyType_BackgroundPositionX, Edr_Style_PropertyType_BackgroundPositionY},
                   true);
}

char16_t *Css_getBorderSpacing(const Edr_StyleRule *rule) {
  return joinParts(rule, {Edr_Style_PropertyType_BorderSpacingX, Edr_Style_PropertyType_BorderSpacingY}, true);
}

// The index picks the writer: shorthands gather their longhands from the rule, other names read
// one property. Null stands for an unknown name as well as for a property that the rule lacks.
char16_t *Css_EdrStyleRule_getProperty(const Edr_StyleRule *rule, const char16_t *name, size_t length) {
  if (rule == nullptr || name == nullptr) return nullptr;
  int32_t index = Css_getPropertyIndex(name, length);
  if (index == 0) return nullptr;
  switch (index) {
    case CssProp_Background: {
      Text out;
      // Missing parts are skipped, and the position counts as one part that needs both axes. The
      // four texts exist before the first append, so the loop must free each one even after a
      // failure.
      char16_t *parts[4] = {partOf(rule, Edr_Style_PropertyType_BackgroundColor),
                            partOf(rule, Edr_Style_PropertyType_BackgroundImage), Css_getBackgroundPosition(rule),
                            joinParts(rule, {Edr_Style_PropertyType_BackgroundRepeat,
                                             Edr_Style_PropertyType_BackgroundAttachment})};
      bool ok = true;
      for (char16_t *part : parts) {
        if (part != nullptr && ok) ok = (out.empty() || out.append(u" ", 1)) && out.append(part);
        Pal_Mem_free(part);
      }
      return ok ? out.release() : nullptr;
    }
    case CssProp_BackgroundPosition:
      return Css_getBackgroundPosition(rule);
    case CssProp_BorderSpacing:
      return Css_getBorderSpacing(rule);
    case CssProp_Border:
    case CssProp_Outline:
      return borderCommon(rule);
    case CssProp_BorderColor:
    case CssProp_OutlineColor:
      return joinParts(rule, {Edr_Style_PropertyType_BorderTopColor, Edr_Style_PropertyType_BorderRightColor,
                              Edr_Style_PropertyType_BorderBottomColor, Edr_Style_PropertyType_BorderLeftColor});
    case CssProp_BorderStyle:
    case CssProp_OutlineStyle:
      // Equal sides are not collapsed: solid all round gives solid solid solid solid.
      return joinParts(rule, {Edr_Style_PropertyType_BorderTopStyle, Edr_Style_PropertyType_BorderRightStyle,
                              Edr_Style_PropertyType_BorderBottomStyle, Edr_Style_PropertyType_BorderLeftStyle});
    case CssProp_BorderWidth:
    case CssProp_OutlineWidth:
      return joinParts(rule, {Edr_Style_PropertyType_BorderTopWidth, Edr_Style_PropertyType_BorderRightWidth,
                              Edr_Style_PropertyType_BorderBottomWidth, Edr_Style_PropertyType_BorderLeftWidth});
    case CssProp_BorderTop:
      return joinParts(rule, {Edr_Style_PropertyType_BorderTopWidth, Edr_Style_PropertyType_BorderTopColor,
                              Edr_Style_PropertyType_BorderTopStyle});
    case CssProp_BorderRight:
      return joinParts(rule, {Edr_Style_PropertyType_BorderRightWidth, Edr_Style_PropertyType_BorderRightColor,
                              Edr_Style_PropertyType_BorderRightStyle});
    case CssProp_BorderBottom:
      return joinParts(rule, {Edr_Style_PropertyType_BorderBottomWidth, Edr_Style_PropertyType_BorderBottomColor,
                              Edr_Style_PropertyType_BorderBottomStyle});
    case CssProp_BorderLeft:
      return joinParts(rule, {Edr_Style_PropertyType_BorderLeftWidth, Edr_Style_PropertyType_BorderLeftColor,
                              Edr_Style_PropertyType_BorderLeftStyle});
    case CssProp_Clip: {
      // The sides go inside rect( ) in the order top, right, bottom, left, the same order in which
      // processClipValue stores them.
      char16_t *inner = joinParts(rule, {Edr_Style_PropertyType_ClipTop, Edr_Style_PropertyType_ClipRight,
                                         Edr_Style_PropertyType_ClipBottom, Edr_Style_PropertyType_ClipLeft});
      if (inner == nullptr) return nullptr;
      Text out;
      bool ok = out.append(u"rect(", 5) && out.append(inner) && out.append(u")", 1);
      Pal_Mem_free(inner);
      return ok ? out.release() : nullptr;
    }
    case CssProp_Font:
      return joinParts(rule, {Edr_Style_PropertyType_FontSize, Edr_Style_PropertyType_LineHeight,
                              Edr_Style_PropertyType_FontVariant, Edr_Style_PropertyType_FontStyle,
                              Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyType_FontFamily});
    case CssProp_ListStyle:
      return joinParts(rule, {Edr_Style_PropertyType_ListStyleImage, Edr_Style_PropertyType_ListStylePosition,
                              Edr_Style_PropertyType_ListStyleType});
    case CssProp_Margin:
      return joinParts(rule, {Edr_Style_PropertyType_MarginTop, Edr_Style_PropertyType_MarginRight,
                              Edr_Style_PropertyType_MarginBottom, Edr_Style_PropertyType_MarginLeft});
    case CssProp_Padding:
      return joinParts(rule, {Edr_Style_PropertyType_PaddingTop, Edr_Style_PropertyType_PaddingRight,
                              Edr_Style_PropertyType_PaddingBottom, Edr_Style_PropertyType_PaddingLeft});
    default: {
      // A longhand has its id in the table; 0 marks a row with no single property behind it, so
      // there is nothing to read.
      int32_t id = _css_property_data[index].id;
      return id != 0 ? partOf(rule, id) : nullptr;
    }
  }
}

char16_t *Css_EdrStyleRule_convertAll(Edr_StyleRule *rule) {
  if (rule == nullptr) return nullptr;
  // Each declaration is written in the rule's order; the pairs need the whole rule, so they are filled in
  // here rather than in the visitor.
  Text out;
  for (Edr_StylePropertyNode *n = rule->first; n != nullptr; n = n->next) {
    const Edr_Style_Property *p = &n->property;
    char16_t *declaration = Css_translateProperty(p);
    if (declaration == nullptr) {
      const char *name = nullptr;
      char16_t *pair = nullptr;
      // The pair is written where its x half stands. The y half matches no branch and is skipped,
      // so the pair appears once. With y missing the pair is null and x is skipped too.
      if (p->id == Edr_Style_PropertyType_BackgroundPositionX) {
        name = "background-position:";
        pair = Css_getBackgroundPosition(rule);
      } else if (p->id == Edr_Style_PropertyType_BorderSpacingX) {
        name = "border-spacing:";
        pair = Css_getBorderSpacing(rule);
      }
      if (name == nullptr || pair == nullptr) {
        Pal_Mem_free(pair);
        continue;
      }
      bool ok = (out.empty() || out.append(u"; ", 2)) && out.appendChar(name) && out.append(pair);
      Pal_Mem_free(pair);
      if (!ok) break;
      continue;
    }
    // The separator goes in front of a declaration, so none trails at the end of the text.
    bool ok = (out.empty() || out.append(u"; ", 2)) && out.append(declaration);
    Pal_Mem_free(declaration);
    if (!ok) break;
  }
  return out.release();
}
