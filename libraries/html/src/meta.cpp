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
  if (tag == nullptr || pc->fragment || pc->charsetConfirmed || pc->transportEncoding != 0) return;
  Value name = attribute(pc, tag, "charset");
  if (name.text == nullptr) {
    Value equiv = attribute(pc, tag, "http-equiv");
    if (equiv.text == nullptr || equiv.length != 12 || ustrncasecmpchar(equiv.text, "content-type", 12) != 0) return;
    name = charsetOfContent(attribute(pc, tag, "content"));
  }
  if (name.text == nullptr || name.length == 0 || name.length > 64) return;
  char16_t copy[65];
  for (size_t i = 0; i < name.length; i++) copy[i] = name.text[i];
  copy[name.length] = 0;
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
