// The text functions.
#include "ssheet/text.h"

#include <cmath>
#include <cstring>

#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "ssheet/errors.h"
#include "ssheet/general.h"
#include "ssheet/math.h"
#include "text_builder.h"

namespace {

using ssheet_text::Builder;
using ssheet_text::storeText;

constexpr long kValue = ssheet_err::kValue;

bool isString(const SSheet_Value &v) { return v.kind == SSheet_ValueKind_String; }

const char16_t *textOf(const SSheet_Value &v) { return v.pointer.text != nullptr ? v.pointer.text : u""; }

long setInteger(SSheet_Value *result, int32_t n) {
  result->kind = SSheet_ValueKind_Integer;
  result->scalar.integer = n;
  return 0;
}

// A text a handler reads: a string's own units, or the General text of a number in the room inside.
struct Source {
  const char16_t *text = u"";
  size_t length = 0;
  char16_t room[64];
};

void generalText(double x, Source *out) {
  char buffer[64];
  const int32_t n = SSheet_applyGeneralFormat(buffer, sizeof buffer, 0, x);
  for (int32_t i = 0; i < n; i++) out->room[i] = static_cast<unsigned char>(buffer[i]);
  out->room[n] = 0;
  out->text = out->room;
  out->length = static_cast<size_t>(n);
}

// A string as it is, an empty cell as the empty text; any other value read as a number and written in the
// General format (TRUE is 1).
void generalSource(const SSheet_Value &v, Source *out) {
  if (v.kind == SSheet_ValueKind_Empty) return;
  if (isString(v)) {
    out->text = textOf(v);
    out->length = ustrlen(out->text);
    return;
  }
  generalText(SSheet_Value_getValue(&v), out);
}

// A count or position read as a number and cut toward zero.
double whole(const SSheet_Value &v) { return std::trunc(SSheet_Value_getValue(&v)); }

// An integer, or a double holding a whole number, that a 32-bit integer holds.
bool integerArgument(const SSheet_Value &v, int32_t *out) {
  if (v.kind == SSheet_ValueKind_Integer) {
    *out = v.scalar.integer;
    return true;
  }
  if (v.kind != SSheet_ValueKind_Number) return false;
  const double x = v.scalar.number;
  if (!(x >= -2147483648.0 && x <= 2147483647.0) || std::trunc(x) != x) return false;
  *out = static_cast<int32_t>(x);
  return true;
}

// The text of a value by SSheet_Value_getText into the builder, an empty cell adding nothing: 0, kValue for
// a kind without text (an error, a reference), 1 when memory runs out.
long appendValueText(const SSheet_Value &v, Builder *out) {
  switch (v.kind) {
    case SSheet_ValueKind_Empty:
      return 0;
    case SSheet_ValueKind_Integer:
    case SSheet_ValueKind_Number:
    case SSheet_ValueKind_Boolean:
    case SSheet_ValueKind_String:
    case SSheet_ValueKind_Array:
      break;
    default:
      return kValue;
  }
  if (isString(v)) return out->append(textOf(v), ustrlen(textOf(v))) ? 0 : 1;
  char16_t *text = SSheet_Value_getText(&v);
  if (text == nullptr) return v.kind == SSheet_ValueKind_Array ? kValue : 1;
  const bool ok = out->append(text, ustrlen(text));
  Pal_Mem_free(text);
  return ok ? 0 : 1;
}

long changeCase(const SSheet_FunctionCall *call, SSheet_Value *result, bool upper) {
  const SSheet_Value &v = call->arguments[0];
  switch (v.kind) {
    case SSheet_ValueKind_String: {
      if (long err = storeText(result, textOf(v), ustrlen(textOf(v)))) return err;
      if (upper) ustrtoupper(result->pointer.text);
      else ustrtolower(result->pointer.text);
      return 0;
    }
    case SSheet_ValueKind_Integer:
    case SSheet_ValueKind_Number:
    case SSheet_ValueKind_Boolean:
      // Numbers and booleans have no case: they come back as they are.
      result->kind = v.kind;
      result->scalar = v.scalar;
      return 0;
    default:
      return kValue;
  }
}

// LEFT and RIGHT: the first or last n characters of the text.
long edge(const SSheet_FunctionCall *call, SSheet_Value *result, bool fromLeft) {
  const SSheet_Value &v = call->arguments[0];
  double n = 1;
  if (call->count > 1) n = whole(call->arguments[1]);
  if (!(n >= 0)) return kValue;
  Source s;
  generalSource(v, &s);
  const size_t take = n < static_cast<double>(s.length) ? static_cast<size_t>(n) : s.length;
  return storeText(result, fromLeft ? s.text : s.text + (s.length - take), take);
}

// Searches with or without regard to case; see SEARCH and FIND.
long search(const SSheet_FunctionCall *call, SSheet_Value *result, bool blindToCase) {
  if (call->count < 2 || call->count > 3) return kValue;
  const SSheet_Value &what = call->arguments[0];
  const SSheet_Value &within = call->arguments[1];
  if (!isString(what) || !isString(within)) return kValue;
  const size_t length = ustrlen(textOf(within));
  size_t start = 1;
  if (call->count == 3) {
    const SSheet_Value &s = call->arguments[2];
    if (s.kind == SSheet_ValueKind_Integer || s.kind == SSheet_ValueKind_Number) {
      const double x = whole(s);
      if (!(x >= 1) || x > static_cast<double>(length)) return kValue;
      start = static_cast<size_t>(x);
    }
  }
  // The text to find with each pair of double quotes reduced to one.
  Builder needle;
  for (const char16_t *p = textOf(what); *p != 0; p++) {
    needle.append(*p);
    if (p[0] == u'"' && p[1] == u'"') p++;
  }
  Builder haystack;
  haystack.append(textOf(within), length);
  if (!needle.append(u"", 1) || !haystack.append(u"", 1)) return 1;
  // The builders now end with a terminator of their own, so their data can be searched as C texts.
  auto *n = const_cast<char16_t *>(needle.data());
  auto *h = const_cast<char16_t *>(haystack.data());
  if (blindToCase) {
    ustrtoupper(n);
    ustrtoupper(h);
  }
  const char16_t *found = ustrstr(h + (start - 1), n);
  if (found == nullptr) return kValue;
  return setInteger(result, static_cast<int32_t>(found - h) + 1);
}

// DOLLAR and FIXED: the number with the decimals by printf, as long as the number needs; a negative count
// of decimals rounds to tens, hundreds and so on first.
long printFixed(const SSheet_FunctionCall *call, SSheet_Value *result, bool dollar) {
  const SSheet_Value &v = call->arguments[0];
  if (v.kind == SSheet_ValueKind_Empty) return kValue;
  double x = SSheet_Value_getValue(&v);
  double d = call->count > 1 ? whole(call->arguments[1]) : 2;
  if (!(d <= SSheet_Text_MaxDecimals)) return kValue;
  int32_t decimals = 0;
  if (d < 0) {
    if (d < -308) {
      x = 0;
    } else {
      const double p = Pal_pow(10.0, -d);
      double rounded = 0;
      if (long err = Math_Misc_round(0, ssheet_round::kNearest, &rounded, x / p)) return err;
      x = rounded * p;
    }
  } else {
    decimals = static_cast<int32_t>(d);
  }
  // A double's whole part has at most 309 digits; the sign, "$" and the point fit in the rest.
  const size_t size = 320 + static_cast<size_t>(decimals);
  pal::MemPtr<char> buffer(static_cast<char *>(Pal_Mem_malloc(size)));
  if (!buffer) return 1;
  int n = 0;
  if (dollar) n = usnprintfchar(buffer.get(), size, "%s$%0.*f", x < -SSheet_Epsilon ? "-" : "", decimals, std::fabs(x));
  else n = usnprintfchar(buffer.get(), size, "%0.*f", decimals, x);
  if (n < 0) return kValue;
  const size_t length = std::strlen(buffer.get());
  Builder out;
  for (size_t i = 0; i < length; i++) out.append(static_cast<unsigned char>(buffer.get()[i]));
  return out.store(result);
}

}  // namespace

long SSheet_Text_len(const SSheet_FunctionCall *call, SSheet_Value *result) {
  const SSheet_Value &v = call->arguments[0];
  size_t length = 0;
  if (isString(v)) {
    length = ustrlen(textOf(v));
  } else if (v.kind == SSheet_ValueKind_Integer || v.kind == SSheet_ValueKind_Number) {
    // The General text of a whole number is its digits, which is what "%d" writes for an integer.
    Source s;
    generalText(SSheet_Value_getValue(&v), &s);
    length = s.length;
  }
  return setInteger(result, static_cast<int32_t>(length));
}

long SSheet_Text_lower(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return changeCase(call, result, false);
}

long SSheet_Text_upper(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return changeCase(call, result, true);
}

long SSheet_Text_proper(const SSheet_FunctionCall *call, SSheet_Value *result) {
  const SSheet_Value &v = call->arguments[0];
  if (!isString(v)) return kValue;
  if (long err = storeText(result, textOf(v), ustrlen(textOf(v)))) return err;
  bool afterLetter = false;
  for (char16_t *p = result->pointer.text; *p != 0; p++) {
    const char16_t c = *p;
    *p = static_cast<char16_t>(afterLetter ? Pal_tolower(c) : Pal_toupper(c));
    afterLetter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'\u2019';
  }
  return 0;
}

long SSheet_Text_mid(const SSheet_FunctionCall *call, SSheet_Value *result) {
  const SSheet_Value &v = call->arguments[0];
  if (!isString(v)) return kValue;
  const double start = whole(call->arguments[1]) - 1;
  const double length = whole(call->arguments[2]);
  if (!(start >= 0) || !(length >= 0)) return kValue;
  const char16_t *text = textOf(v);
  const size_t size = ustrlen(text);
  if (start >= static_cast<double>(size)) return storeText(result, u"", 0);
  const size_t s = static_cast<size_t>(start);
  const size_t rest = size - s;
  return storeText(result, text + s, length < static_cast<double>(rest) ? static_cast<size_t>(length) : rest);
}

long SSheet_Text_left(const SSheet_FunctionCall *call, SSheet_Value *result) { return edge(call, result, true); }

long SSheet_Text_right(const SSheet_FunctionCall *call, SSheet_Value *result) { return edge(call, result, false); }

long SSheet_Text_rept(const SSheet_FunctionCall *call, SSheet_Value *result) {
  const SSheet_Value &v = call->arguments[0];
  int32_t n = 0;
  if (!integerArgument(call->arguments[1], &n) || n < 0) return kValue;
  Source s;
  generalSource(v, &s);
  if (s.length != 0 && static_cast<uint64_t>(n) * s.length > SSheet_Text_MaxRepeated) return kValue;
  Builder out;
  for (int32_t i = 0; i < n && s.length != 0; i++) out.append(s.text, s.length);
  return out.store(result);
}

long SSheet_Text_replace(const SSheet_FunctionCall *call, SSheet_Value *result) {
  int32_t start = 0;
  if (!SSheet_Value_getIntValue(&call->arguments[1], &start) || start < 1) return kValue;
  int32_t count = 0;
  const SSheet_Value &c = call->arguments[2];
  if (c.kind != SSheet_ValueKind_Empty && !SSheet_Value_getIntValue(&c, &count)) return kValue;
  if (count < 0) return kValue;
  Builder old;
  Builder with;
  for (int i : {0, 3})
    if (long err = appendValueText(call->arguments[i], i == 0 ? &old : &with)) return err;
  const size_t length = old.length();
  const size_t s = static_cast<size_t>(start - 1) < length ? static_cast<size_t>(start - 1) : length;
  Builder out;
  out.append(old.data(), s);
  out.append(with.data(), with.length());
  const uint64_t after = uint64_t{s} + static_cast<uint32_t>(count);
  if (after < length) out.append(old.data() + after, length - after);
  return out.store(result);
}

long SSheet_Text_subst(const SSheet_FunctionCall *call, SSheet_Value *result) {
  for (int32_t i = 0; i < 3; i++)
    if (!isString(call->arguments[i])) return kValue;
  const char16_t *text = textOf(call->arguments[0]);
  const char16_t *old = textOf(call->arguments[1]);
  const char16_t *with = textOf(call->arguments[2]);
  const size_t oldLength = ustrlen(old);
  double instance = 0;
  if (call->count > 3) {
    instance = whole(call->arguments[3]);
    if (!(instance > 0)) return kValue;
  }
  Builder out;
  out.append(text, ustrlen(text));
  // An empty old text occurs nowhere that a search could move on from: the text stays as it is.
  if (oldLength == 0) return out.store(result);
  if (call->count <= 3) {
    if (!ssheet_text::replaceAll(&out, old, oldLength, with, ustrlen(with))) return 1;
    return out.store(result);
  }
  // The instance-th occurrence, each searched from one character after the one before.
  const char16_t *found = ustrstr(text, old);
  for (double k = 1; found != nullptr && k < instance; k++) found = ustrstr(found + 1, old);
  if (found == nullptr) return out.store(result);
  const size_t at = static_cast<size_t>(found - text);
  Builder replaced;
  replaced.append(text, at);
  replaced.append(with, ustrlen(with));
  replaced.append(found + oldLength, ustrlen(found + oldLength));
  return replaced.store(result);
}

long SSheet_Text_search(const SSheet_FunctionCall *call, SSheet_Value *result) { return search(call, result, true); }

long SSheet_Text_find(const SSheet_FunctionCall *call, SSheet_Value *result) { return search(call, result, false); }

long SSheet_Text_trim(const SSheet_FunctionCall *call, SSheet_Value *result) {
  const SSheet_Value &v = call->arguments[0];
  if (!isString(v)) return kValue;
  Builder out;
  bool pending = false;
  for (const char16_t *p = textOf(v); *p != 0; p++) {
    if (*p == u' ') {
      pending = out.length() != 0;
      continue;
    }
    if (pending) out.append(u' ');
    pending = false;
    out.append(*p);
  }
  return out.store(result);
}

long SSheet_Text_clean(const SSheet_FunctionCall *call, SSheet_Value *result) {
  const SSheet_Value &v = call->arguments[0];
  if (!isString(v)) return kValue;
  Builder out;
  for (const char16_t *p = textOf(v); *p != 0; p++)
    if (*p >= 0x20 && *p <= 0x7E) out.append(*p);
  return out.store(result);
}

long SSheet_Text_char(const SSheet_FunctionCall *call, SSheet_Value *result) {
  int32_t n = 0;
  if (!integerArgument(call->arguments[0], &n)) return kValue;
  const char16_t unit = static_cast<char16_t>(static_cast<uint32_t>(n) & 0xFFFF);
  return storeText(result, &unit, 1);
}

long SSheet_Text_code(const SSheet_FunctionCall *call, SSheet_Value *result) {
  const SSheet_Value &v = call->arguments[0];
  if (!isString(v)) return kValue;
  return setInteger(result, textOf(v)[0]);
}

long SSheet_Text_concatenate(const SSheet_FunctionCall *call, SSheet_Value *result) {
  Builder out;
  for (int32_t i = 0; i < call->count; i++) {
    const SSheet_Value &v = call->arguments[i];
    if (v.kind == SSheet_ValueKind_Error) {
      result->kind = SSheet_ValueKind_Error;
      result->scalar.integer = v.scalar.integer;
      return 0;
    }
    if (long err = appendValueText(v, &out)) return err;
  }
  return out.store(result);
}

long SSheet_Text_dollar(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return printFixed(call, result, true);
}

long SSheet_Text_fixed(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return printFixed(call, result, false);
}

long SSheet_Text_exact(const SSheet_FunctionCall *call, SSheet_Value *result) {
  const SSheet_Value &a = call->arguments[0];
  const SSheet_Value &b = call->arguments[1];
  if (!isString(a) || !isString(b)) return kValue;
  result->kind = SSheet_ValueKind_Boolean;
  result->scalar.integer = ustrcmp(textOf(a), textOf(b)) == 0 ? 1 : 0;
  return 0;
}

long SSheet_Text_t(const SSheet_FunctionCall *call, SSheet_Value *result) {
  const SSheet_Value &v = call->arguments[0];
  if (v.kind == SSheet_ValueKind_Empty) return kValue;
  if (!isString(v)) return storeText(result, u"", 0);
  return storeText(result, textOf(v), ustrlen(textOf(v)));
}
