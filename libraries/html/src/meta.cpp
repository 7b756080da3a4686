// The charset a META element names: "charset", or "charset=" inside the content of an http-equiv
// Content-Type. A different, convertible charset before the document confirmed its own closes every open
// element, installs the new filter and asks for the rebuild.
#include "edr/docprops.h"
#include "edr/edr.h"
#include "html/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"

namespace {

struct Value {
  const char16_t *text = nullptr;
  size_t length = 0;
};

Value attribute(const Html_ImportContext *pc, const char16_t *tag, const char *name) {
  size_t n = 0;
  while (name[n] != 0) n++;
  for (int32_t i = 1; i <= pc->tok.attributeCount; i++) {
    const Html_Attribute &a = pc->tok.attributes[i];
    if (a.nameOffset < 0 || static_cast<size_t>(a.nameLength) != n) continue;
    if (ustrncasecmpchar(tag + a.nameOffset, name, n) != 0) continue;
    if (a.valueOffset < 0) return Value{};
    return Value{tag + a.valueOffset, static_cast<size_t>(a.valueLength)};
  }
  return Value{};
}

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

// The charset named after "charset=" in a content value, up to a quote, a semicolon or white space.
Value charsetOfContent(Value content) {
  for (size_t i = 0; i + 8 <= content.length; i++) {
    if (ustrncasecmpchar(content.text + i, "charset=", 8) != 0) continue;
    size_t start = i + 8, end = start;
    while (end < content.length && content.text[end] != u';' && content.text[end] != u'"' &&
           content.text[end] != u'\'' && !isSpace(content.text[end]))
      end++;
    return Value{content.text + start, end - start};
  }
  return Value{};
}

}  // namespace

void Html_metaCharset(Html_ImportContext *pc, const char16_t *tag) {
  if (tag == nullptr) return;
  Value name = attribute(pc, tag, "charset");
  if (name.text == nullptr) {
    Value equiv = attribute(pc, tag, "http-equiv");
    if (equiv.text == nullptr || equiv.length != 12 || ustrncasecmpchar(equiv.text, "content-type", 12) != 0) return;
    // The host's override comes first.
    const char16_t *override = pc->getCharsetOverride != nullptr ? pc->getCharsetOverride(pc) : nullptr;
    name = override != nullptr ? Value{override, ustrlen(override)} : charsetOfContent(attribute(pc, tag, "content"));
  }
  Html_switchCharset(pc, name.text, name.length);
}

void Html_switchCharset(Html_ImportContext *pc, const char16_t *text, size_t length) {
  if (text == nullptr || pc->fragment || pc->charsetConfirmed || pc->transportEncoding != 0) return;
  // The name: from the first letter, digit, punctuation or space; without "x-", and without a "-19xx" year.
  auto isNameChar = [](char16_t c) { return c >= 0x20 && c < 0x7F; };
  size_t i = 0;
  while (i < length && !isNameChar(text[i])) i++;
  if (length - i >= 2 && ustrncasecmpchar(text + i, "x-", 2) == 0) i += 2;
  size_t end = i;
  while (end < length && isNameChar(text[end])) end++;
  size_t n = end - i;
  const char16_t *name = text + i;
  if (n >= 5 && name[n - 5] == u'-' && name[n - 4] == u'1' && name[n - 3] == u'9' && name[n - 2] >= u'0' &&
      name[n - 2] <= u'9' && name[n - 1] >= u'0' && name[n - 1] <= u'9')
    n -= 5;
  if (n == 0 || n > 64) return;
  char16_t copy[65];
  for (size_t k = 0; k < n; k++) copy[k] = name[k];
  copy[n] = 0;
  Uconv_Encoding id = 0;
  if (Uconv_checkEncoding(copy, &id) != 0) return;
  pc->charsetConfirmed = 1;
  if (id == pc->encoding) return;
  Uconv_FilterState state{};
  Uconv_Filter filter = Uconv_getFilter(id, Uconv_Utf16, &state, nullptr);
  if (filter == nullptr) return;
  // Every open element is closed: the rebuild starts again from the section.
  while (pc->groupCount > 0) {
    Html_GroupEntry &e = pc->groups[--pc->groupCount];
    Edr_Obj_releaseHandle(pc->document, e.group);
  }
  pc->encoding = id;
  pc->filter = filter;
  pc->filterState = state;
  Uconv_resetFilter(&pc->filterState, filter);
  Edr_setEncoding(pc->document, static_cast<int32_t>(id));
  pc->keepRaw = 0;
  pc->tok.restartRequested = 1;
}
