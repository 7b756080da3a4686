// The inner-HTML and inner-text writer. Text and quoted attribute values are escaped so that what the
// document holds comes back as the same text when the markup is read again, and never as markup.
#include "html/innerhtml.h"

#include <cstring>

#include "css/css_tables.h"
#include "edr/domevents.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/modelhooks.h"
#include "edr/stylerule.h"
#include "edr/text.h"
#include "edr/traverse.h"
#include "html/attributes.h"
#include "html/tags.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "url/url.h"

namespace {

constexpr long kNoMemory = 1;
// Group types that write no tag: the document's own group and the importer's frame row, section and
// widget-rule groups.
bool writesNoTag(uint32_t type) {
  return type == 0 || type == static_cast<uint32_t>(Html_Tag_FramesRow) ||
         type == static_cast<uint32_t>(Html_Tag_Section) || type == static_cast<uint32_t>(Html_Tag_Widget);
}

bool closesItself(uint32_t type) {
  return type != static_cast<uint32_t>(Html_Tag_A) && type <= static_cast<uint32_t>(Html_TagCount) &&
         Html_isEmpty(static_cast<int32_t>(type));
}

// Frees a heap string when it goes.
struct Owned {
  char16_t *s = nullptr;
  ~Owned() { Pal_Mem_free(s); }
};

// The sink doubles its room as it grows, so that a long document is written in linear time.
long appendUnits(UnicodeSink *b, const char16_t *s, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (s[i] != 0 && UnicodeSink_add(b, s[i]) != 0) return kNoMemory;
  return 0;
}

long appendUnits(UnicodeSink *b, const char16_t *s) { return s == nullptr ? 0 : appendUnits(b, s, ustrlen(s)); }

long appendAscii(UnicodeSink *b, const char *s) {
  for (; *s != 0; s++)
    if (UnicodeSink_add(b, static_cast<char16_t>(static_cast<uint8_t>(*s))) != 0) return kNoMemory;
  return 0;
}

// Appends s (n units, or up to its terminator when n is -1). With markup set "&", "<" and ">" are written as
// references; a non-zero quote is written as a reference too.
long appendEscaped(UnicodeSink *b, const char16_t *s, int64_t n, bool markup, char16_t quote) {
  if (s == nullptr) return 0;
  size_t length = n < 0 ? ustrlen(s) : static_cast<size_t>(n);
  size_t run = 0;
  for (size_t i = 0; i <= length; i++) {
    const char *ref = nullptr;
    if (i < length) {
      char16_t c = s[i];
      if (markup && c == u'&') ref = "&amp;";
      else if (markup && c == u'<') ref = "&lt;";
      else if (markup && c == u'>') ref = "&gt;";
      else if (quote != 0 && c == quote) ref = quote == u'"' ? "&quot;" : "&#39;";
      if (ref == nullptr) continue;
    }
    if (i > run) {
      long err = appendUnits(b, s + run, i - run);
      if (err != 0) return err;
    }
    if (ref != nullptr) {
      long err = appendAscii(b, ref);
      if (err != 0) return err;
    }
    run = i + 1;
  }
  return 0;
}

// One property: before (when something is written), name, separator, quote, value, quote. A property whose
// name or value has no text writes nothing and leaves *written clear. escape is the quote character the
// value must not hold as it is (the enclosing quote).
long appendProperty(UnicodeSink *b, const Edr_Style_Property *property, const char *before, const char *separator,
                    char16_t quote, char16_t escape, int naming, bool *written) {
  *written = false;
  if (property == nullptr) return 0;
  Owned name;
  Owned value;
  name.s = naming ? Html_propFromProperty(property) : Css_propFromEdrStyle(property->id);
  if (name.s == nullptr || name.s[0] == 0) return 0;
  value.s = naming ? Html_valueFromPropertyData(property) : Css_translatePropertyValue(property);
  if (value.s == nullptr || value.s[0] == 0) return 0;
  long err = before != nullptr ? appendAscii(b, before) : 0;
  if (err == 0) err = appendUnits(b, name.s);
  if (err == 0) err = appendAscii(b, separator);
  if (err == 0 && quote != 0) err = appendUnits(b, &quote, 1);
  if (err == 0) err = appendEscaped(b, value.s, -1, false, escape);
  if (err == 0 && quote != 0) err = appendUnits(b, &quote, 1);
  *written = err == 0;
  return err;
}

// A rule's properties, the separator between them written only between properties that have text.
struct RuleVisit {
  Html_PropertyVisit visit;
  const char *between;
  char16_t escape;
  bool any;
};

long ruleVisitor(Edr_Style_Property *property, int, void *data, int *) {
  auto *v = static_cast<RuleVisit *>(data);
  bool written = false;
  long err = appendProperty(v->visit.buffer, property, v->any ? v->between : nullptr, v->visit.separator,
                            v->visit.quote, v->escape, v->visit.naming, &written);
  if (written) v->any = true;
  return err;
}

// Visits the properties of one of the group's rules; nothing for an absent rule.
long visitRule(Edr *doc, Edr_Object *group, long (*get)(Edr *, Edr_Object *, Edr_StyleRule **), RuleVisit *v) {
  Edr_StyleRule *rule = nullptr;
  long err = get(doc, group, &rule);
  if (err != 0 || rule == nullptr) return err;
  if (!Edr_StyleRule_isEmpty(rule)) err = Edr_StyleRule_foreachProperty(rule, ruleVisitor, v);
  Edr_StyleRule_destroy(rule);
  return err;
}

// The stored attributes: " " and name='value' pairs separated by blanks.
long appendAttributes(Edr *doc, Edr_Object *group, UnicodeSink *b) {
  const uint32_t start = b->length;
  long err = appendAscii(b, " ");
  RuleVisit v = {{b, "=", u'\'', 1}, " ", u'\'', false};
  if (err == 0) err = visitRule(doc, group, Edr_Obj_getGroupAttrRule, &v);
  // Attributes none of which has text leave no trace.
  if (err == 0 && !v.any) b->length = start;
  return err;
}

// " style='...'": the properties that presentational attributes gave, then the inline style, whose
// properties come later and so win when the markup is read again. Written as attributes under their CSS
// names the presentational properties would be lost on reading.
long appendStyle(Edr *doc, Edr_Object *group, UnicodeSink *b) {
  const uint32_t start = b->length;
  long err = appendAscii(b, " style='");
  RuleVisit v = {{b, ":", 0, 0}, "; ", u'\'', false};
  if (err == 0) err = visitRule(doc, group, Edr_Obj_getGroupAttrStyleRule, &v);
  if (err == 0) err = visitRule(doc, group, Edr_Obj_getGroupInlineStyleRule, &v);
  if (err == 0 && v.any) err = appendAscii(b, "'");
  if (err == 0 && !v.any) b->length = start;
  return err;
}

// " name='value'" for a group string that is set.
long appendNamed(UnicodeSink *b, const char *name, const char16_t *value) {
  if (value == nullptr || value[0] == 0) return 0;
  long err = appendAscii(b, " ");
  if (err == 0) err = appendAscii(b, name);
  if (err == 0) err = appendAscii(b, "='");
  if (err == 0) err = appendEscaped(b, value, -1, false, u'\'');
  if (err == 0) err = appendAscii(b, "'");
  return err;
}

// The group's id, class (its style names) and name.
long appendIdentity(Edr *doc, Edr_Object *group, UnicodeSink *b) {
  Owned id;
  long err = Edr_Obj_getGroupIdString(doc, group, &id.s);
  if (err == 0) err = appendNamed(b, "id", id.s);
  if (err != 0) return err;
  uint32_t *atoms = nullptr;
  err = Edr_Internal_Obj_getGroupStyles(doc, group, &atoms, nullptr);
  if (err != 0) return err;
  UnicodeSink classes{};
  if (UnicodeSink_initialise(&classes, 16) != 0) err = kNoMemory;
  for (size_t i = 0; atoms != nullptr && atoms[i] != 0 && err == 0; i++) {
    Owned name;
    err = Edr_Dict_getString(doc, atoms[i], &name.s);
    // Style names are kept as class selectors, with their leading dot.
    const char16_t *text = name.s != nullptr && name.s[0] == u'.' ? name.s + 1 : name.s;
    if (err == 0 && text != nullptr && text[0] != 0) {
      if (classes.length > 0) err = appendAscii(&classes, " ");
      if (err == 0) err = appendUnits(&classes, text);
    }
  }
  Pal_Mem_free(atoms);
  if (err == 0) {
    Owned list;
    list.s = UnicodeSink_takeString(&classes);
    err = appendNamed(b, "class", list.s);
  }
  UnicodeSink_finalise(&classes);
  if (err != 0) return err;
  Owned name;
  err = Edr_Obj_getName(doc, group, &name.s);
  if (err == 0) err = appendNamed(b, "name", name.s);
  return err;
}

// " href=" and the quoted URL. A javascript URL holding a double quote takes single quotes.
long appendHref(Edr *doc, Edr_Object *group, UnicodeSink *b) {
  Url *url = nullptr;
  long err = Edr_Obj_getHyperlink(doc, group, &url, nullptr);
  if (err != 0 || url == nullptr) return err;
  Owned text;
  text.s = Url_toString(url, Url_Segment_All);
  bool javascript = Url_getScheme(url) == Url_Scheme_JavaScript;
  Url_destroy(url);
  if (text.s == nullptr) return kNoMemory;
  char16_t quote = u'"';
  if (javascript)
    for (const char16_t *p = text.s; *p != 0; p++)
      if (*p == u'"') quote = u'\'';
  err = appendAscii(b, " href=");
  if (err == 0) err = appendUnits(b, &quote, 1);
  if (err == 0) err = appendEscaped(b, text.s, -1, false, quote);
  if (err == 0) err = appendUnits(b, &quote, 1);
  return err;
}

long appendStartTag(Edr *doc, Edr_Object *group, uint32_t type, UnicodeSink *b) {
  Owned name;
  long err = Edr_Dict_getString(doc, type, &name.s);
  if (err != 0) return err;
  err = appendAscii(b, "<");
  if (err == 0 && name.s != nullptr) err = appendUnits(b, name.s);
  if (err == 0) err = appendIdentity(doc, group, b);
  // A form's own attributes (action, method, encoding, accepted charsets and types) are not kept by the
  // model, so a FORM tag carries only its stored attributes.
  if (err == 0) err = appendAttributes(doc, group, b);
  if (err == 0) err = appendStyle(doc, group, b);
  if (err == 0) err = appendHref(doc, group, b);
  if (err == 0) {
    Owned alt;
    err = Edr_Obj_getAltData(doc, group, &alt.s);
    if (err == 0 && alt.s != nullptr) {
      err = appendAscii(b, " alt='");
      if (err == 0) err = appendEscaped(b, alt.s, -1, false, u'\'');
      if (err == 0) err = appendAscii(b, "'");
    }
  }
  if (err == 0) {
    Owned handlers;
    handlers.s = Edr_Obj_EventHandlers_toString(doc, group);
    if (handlers.s == nullptr) return kNoMemory;
    if (handlers.s[0] != 0) {
      // The handlers' text starts with its own blank.
      err = handlers.s[0] == u' ' ? 0 : appendAscii(b, " ");
      if (err == 0) err = appendUnits(b, handlers.s);
    }
  }
  if (err == 0 && closesItself(type)) err = appendAscii(b, " /");
  if (err == 0) err = appendAscii(b, ">");
  if (err == 0 && type == static_cast<uint32_t>(Html_Tag_Option)) {
    Owned option;
    err = Edr_Obj_optionGetText(doc, group, &option.s);
    if (err == 0) err = appendEscaped(b, option.s, -1, true, 0);
  }
  return err;
}

long innerContent(Edr *doc, Edr_Object *group, int markup, char16_t **out) {
  if (out == nullptr) return 8;
  *out = nullptr;
  if (doc == nullptr || group == nullptr) return 8;
  UnicodeSink b{};
  if (UnicodeSink_initialise(&b, 256) != 0) return kNoMemory;
  Html_WriterContext writer = {markup, 1, group, &b};
  long err = Edr_traverseHandle(doc, Html_translateObjectPre, Html_translateObjectPost, &writer, 0, group);
  if (err == 0) {
    *out = UnicodeSink_takeString(&b);
    if (*out == nullptr) err = kNoMemory;
  }
  UnicodeSink_finalise(&b);
  return err;
}

}  // namespace

long Html_translateProperty(UnicodeSink *buffer, const Edr_Style_Property *property, const char *separator,
                            char16_t quote, int isLast, int naming) {
  bool written = false;
  long err = appendProperty(buffer, property, nullptr, separator, quote, quote, naming, &written);
  if (err == 0 && written && !isLast) err = appendAscii(buffer, " ");
  return err;
}

long translateRuleHelper(Edr_Style_Property *property, int isLast, void *data, int *) {
  auto *v = static_cast<Html_PropertyVisit *>(data);
  return Html_translateProperty(v->buffer, property, v->separator, v->quote, isLast, v->naming);
}

long Html_translateObjectPre(Edr *doc, Edr_Object *object, int *, int *, void *data) {
  auto *w = static_cast<Html_WriterContext *>(data);
  if (w->skipRoot && object == w->root) return 0;
  if (!w->markup || !Edr_Obj_isGroup(doc, object)) {
    if (!Edr_Obj_isText(doc, object)) return 0;
    Owned text;
    long err = Edr_Obj_getText(doc, object, &text.s);
    if (err == 0) err = appendEscaped(w->buffer, text.s, -1, w->markup != 0, 0);
    return err;
  }
  uint32_t type = 0;
  long err = Edr_Obj_getGroupType(doc, object, &type);
  if (err != 0 || writesNoTag(type)) return err;
  return appendStartTag(doc, object, type, w->buffer);
}

long Html_translateObjectPost(Edr *doc, Edr_Object *object, int *, void *data) {
  auto *w = static_cast<Html_WriterContext *>(data);
  if ((w->skipRoot && object == w->root) || !w->markup || !Edr_Obj_isGroup(doc, object)) return 0;
  uint32_t type = 0;
  long err = Edr_Obj_getGroupType(doc, object, &type);
  if (err != 0 || writesNoTag(type) || closesItself(type)) return err;
  Owned name;
  err = Edr_Dict_getString(doc, type, &name.s);
  if (err == 0) err = appendAscii(w->buffer, "</");
  if (err == 0 && name.s != nullptr) err = appendUnits(w->buffer, name.s);
  if (err == 0) err = appendAscii(w->buffer, ">");
  return err;
}

long Html_getInnerHtml(Edr *document, Edr_Object *group, char16_t **out) {
  return innerContent(document, group, 1, out);
}

long Html_getInnerText(Edr *document, Edr_Object *group, char16_t **out) {
  return innerContent(document, group, 0, out);
}
