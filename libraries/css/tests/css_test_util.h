// Shared helpers of the CSS tests: term lists built by hand, and a rule written as a line of
// "Property=value" entries in the model's own names.
#pragma once

#include "css/css_types.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/mem.h"

#include <cstdio>
#include <initializer_list>
#include <string>

namespace csstest {

// One term of a hand-built list; its text is a literal that outlives the list.
struct Term {
  int32_t kind;
  // Null stands for a term without text; terms() then gives its token a null start and a null end.
  const char16_t *text = nullptr;
  // The whole part of a number, but str() keeps the quote character here, so a single-quoted
  // string has integer 39.
  int32_t integer = 0;
  // Counted in 65536ths, as the lexer does: 1.25 is integer 1 and fraction 16384.
  int32_t fraction = 0;
  int32_t op = kCssOp_Space;
  int32_t negative = 0;
};

inline Term num(int32_t kind, int32_t integer, int32_t fraction = 0) { return Term{kind, nullptr, integer, fraction}; }
inline Term ident(const char16_t *t) { return Term{CssToken_Ident, t}; }
inline Term str(const char16_t *t, char16_t quote = u'\'') { return Term{CssToken_String, t, quote}; }
inline Term hash(const char16_t *t) { return Term{CssToken_Hash, t}; }
inline Term fn(const char16_t *t) { return Term{CssToken_Function, t}; }
inline Term uri(const char16_t *t) { return Term{CssToken_Uri, t}; }
inline Term px(int32_t n) { return num(CssToken_Px, n); }
inline Term pt(int32_t n) { return num(CssToken_Pt, n); }
// The wrappers take and return a Term by value, so they can be nested, as in comma(neg(px(1))).
inline Term comma(Term t) {
  t.op = kCssOp_Comma;
  return t;
}
inline Term slash(Term t) {
  t.op = kCssOp_Slash;
  return t;
}
// The sign is kept apart from the digits: neg(px(1)) has integer 1 and negative 1, not integer -1.
inline Term neg(Term t) {
  t.negative = 1;
  return t;
}

inline size_t len16(const char16_t *s) {
  size_t n = 0;
  while (s != nullptr && s[n] != 0) n++;
  return n;
}

// The list has to fit in d.terms. The result points at the texts of the terms without copying
// them, so they must outlive it.
inline CssExprData terms(std::initializer_list<Term> list) {
  CssExprData d{};
  for (const Term &t : list) {
    CssExprTerm &e = d.terms[d.count++];
    e.op = t.op;
    e.negative = t.negative;
    e.token.kind = t.kind;
    // The token type wants a pointer to mutable text; the literals behind it must not be written
    // to.
    e.token.text.start = const_cast<char16_t *>(t.text);
    e.token.text.end = const_cast<char16_t *>(t.text) + len16(t.text);
    e.token.integer = t.integer;
    e.token.fraction = t.fraction;
  }
  return d;
}

// Stops at n units or at the first zero, whichever comes first, so both counted and terminated
// text can be passed. Null gives an empty string.
inline std::string narrow(const char16_t *s, size_t n = SIZE_MAX) {
  std::string out;
  for (size_t i = 0; s != nullptr && i < n && s[i] != 0; i++) {
    if (s[i] < 0x80) {
      out += static_cast<char>(s[i]);
    } else {
      char buf[12];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(s[i]));
      out += buf;
    }
  }
  return out;
}

// A new UTF-16 result as 8-bit text, freeing it; "(null)" for NULL.
inline std::string take(char16_t *s) {
  if (s == nullptr) return "(null)";
  // The copy has to be made before the buffer is freed.
  std::string out = narrow(s);
  Pal_Mem_free(s);
  return out;
}

// p.value tells which member of p.data is valid, so each case reads the member that belongs to its
// kind.
inline std::string describe(const Edr_Style_Property &p) {
  std::string out = Edr_Style_typeString(p.id);
  out += "=";
  char buf[48];
  switch (p.value) {
    case Edr_Style_PropertyValue_Kind_Number:
      std::snprintf(buf, sizeof buf, "num:%d", p.data.number);
      out += buf;
      break;
    case Edr_Style_PropertyValue_Kind_Length:
      // Lengths are whole 65536ths of an inch, cut down: 12pt is 12 * 65536 / 72 = 10922, and 1px
      // is 65536 / 96 = 682.
      std::snprintf(buf, sizeof buf, "len:%d", p.data.number);
      out += buf;
      break;
    case Edr_Style_PropertyValue_Kind_LengthRelEm:
      std::snprintf(buf, sizeof buf, "em:%d", p.data.number);
      out += buf;
      break;
    case Edr_Style_PropertyValue_Kind_Percent:
      std::snprintf(buf, sizeof buf, "pc:%d", p.data.number);
      out += buf;
      break;
    case Edr_Style_PropertyValue_Kind_Color:
      // The alpha part is left out, so two colours that differ in alpha alone read the same.
      std::snprintf(buf, sizeof buf, "#%02x%02x%02x", p.data.color.r, p.data.color.g, p.data.color.b);
      out += buf;
      break;
    case Edr_Style_PropertyValue_Kind_String:
      out += "'" + narrow(p.data.string.text, static_cast<size_t>(p.data.string.length)) + "'";
      break;
    case Edr_Style_PropertyValue_Kind_Marquee: {
      auto *m = static_cast<const Edr_Style_Marquee *>(p.data.pointer);
      std::snprintf(buf, sizeof buf, "marquee(%d,%d,%d,%d,%d)", m->behaviour, m->direction, m->amount, m->delay,
                    m->loop);
      out += buf;
      break;
    }
    default:
      // For a keyword the value field is itself the answer, as in "Display=Block".
      out += Edr_Style_valueString(p.value);
      break;
  }
  // Bit 0 of the flags marks a declaration as !important.
  if (p.flags & 1) out += "!";
  return out;
}

// Properties come out in the order of the rule's list, so expected strings test order as well as
// content. A rule without properties gives "", and the rule itself must not be null.
inline std::string describe(const Edr_StyleRule *rule) {
  std::string out;
  for (const Edr_StylePropertyNode *n = rule->first; n != nullptr; n = n->next) {
    if (!out.empty()) out += " ";
    out += describe(n->property);
  }
  return out;
}

}  // namespace csstest
