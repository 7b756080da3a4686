// Frames, element names, attributes and rule properties as the DrawingML handlers use them.
#include "drml_frames.h"

#include "edr/edrinternalapi.h"
#include "edr/stylerule.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/ustr.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace drml {

// Climbs one parent per level and stops as soon as the chain ends, so callers can hand the result
// straight to the record look-ups, which accept null. Drml_gdStart climbs 3 levels, from gd to the
// shape properties.
Drml_Parser *ancestor(Drml_Parser *frame, int levels) {
  for (int i = 0; i < levels && frame != nullptr; i++) frame = parentOf(frame);
  return frame;
}

bool dispatchedBy(Drml_Parser *frame, std::initializer_list<Drml_NodeMember> nodes) {
  // The nodes are members of the block this frame's own parse uses, so the test below compares
  // addresses within one block. Without a block no node can match.
  auto *tables = frame != nullptr ? static_cast<Drml_Parser_Tables *>(Drml_Parser_getDrmlTables(frame)) : nullptr;
  if (tables == nullptr) return false;
  const Drml_Parser_TableNode *node = Drml_Parser_getTable(frame);
  for (Drml_NodeMember member : nodes)
    if (node == &(tables->*member)) return true;
  return false;
}

Drml_PropertiesTarget *propertiesTargetOf(Drml_Parser *frame) {
  using T = Drml_Parser_Tables;
  return recordIn<Drml_PropertiesTarget>(frame, {&T::spPr, &T::tcPr, &T::pStyle, &T::fillStyleLst});
}

Drml_RuleTarget *ruleTargetOf(Drml_Parser *frame) {
  using T = Drml_Parser_Tables;
  return recordIn<Drml_RuleTarget>(frame, {&T::rPr, &T::pPr, &T::ln, &T::lnStyleLst, &T::blipFill, &T::fontScheme});
}

bool isLocal(Ooxml_TagId tag, const char *local) {
  // Refused up front, so that a name whose look-up yields no tag cannot pass for a match.
  if (tag == Ooxml_TagId_None) return false;
  return Ooxml_getBuiltInTagId(Ooxml_TagId_namespaceOf(tag), local) == tag;
}

bool isAnyLocal(Ooxml_TagId tag, std::initializer_list<const char *> locals) {
  for (const char *local : locals)
    if (isLocal(tag, local)) return true;
  return false;
}

TagSet::TagSet(std::initializer_list<TagName> names) {
  // The set holds at most 32 names; names beyond that are not stored.
  for (const TagName &name : names)
    if (count_ < kCapacity) ids_[count_++] = Ooxml_getBuiltInTagId(name.ns, name.local);
}

bool TagSet::has(Ooxml_TagId tag) const {
  for (size_t i = 0; i < count_; i++)
    if (ids_[i] == tag && tag != Ooxml_TagId_None) return true;
  return false;
}

bool TagSet::hasFrame(Drml_Parser *frame) const { return frame != nullptr && has(Drml_Parser_tagId(frame)); }

bool frameIs(Drml_Parser *frame, std::initializer_list<const char *> locals) {
  return frame != nullptr && isAnyLocal(Drml_Parser_tagId(frame), locals);
}

// Unlike frameIs, this pins the namespace, so the same local name under another prefix does not
// match.
bool frameIsTag(Drml_Parser *frame, uint32_t ns, const char *local) {
  return frame != nullptr && Drml_Parser_tagId(frame) == Ooxml_getBuiltInTagId(ns, local);
}

bool inOdtImport(Drml_Parser *frame, Edr *document) {
  const Ooxml_Context *context = frame != nullptr ? Drml_Parser_ooxmlContext(frame) : nullptr;
  // A context decides alone, even when its document is null; the argument counts only for a frame
  // without a context.
  if (context != nullptr) document = context->document;
  return document != nullptr && Edr_isOdt(document) != 0;
}

Ooxml_SmartArtInfo *activeSmartArt(Drml_Parser *frame) {
  Ooxml_Context *context = frame != nullptr ? Drml_Parser_ooxmlContext(frame) : nullptr;
  if (context == nullptr || context->smartArt == nullptr || context->smartArt->active == 0) return nullptr;
  return context->smartArt;
}

long parseNested(Drml_Parser *frame, void *globalUserData, const char16_t *partName, Opc_Rels *rels,
                 Opc_Rels *diagramRels, Drml_Parser_TableNode *root) {
  Ooxml_Context *context = Drml_Parser_ooxmlContext(frame);
  if (context == nullptr || partName == nullptr || root == nullptr) return kErrNullArgument;
  Ooxml_PrefixTable prefixes = {};
  long err = Drml_Parser_parse(globalUserData, partName, prefixes, context, context->package, rels, diagramRels, root,
                               Drml_Parser_getDrmlTables(frame), frame, nullptr);
  // The prefix table belongs to this call and is cleared whether the parse succeeded or not, which
  // is why the result is held until afterwards.
  Ooxml_clearPrefixTable(prefixes);
  return err;
}

long relTargetPart(Opc_Rels *rels, const char *id, char16_t **partName) {
  *partName = nullptr;
  if (rels == nullptr || id == nullptr || *id == 0) return kErrNotFound;
  // The look-up takes a wide id, so a temporary copy is made and freed before the result is
  // examined; no later return can leak it.
  char16_t *wide = ustrdupchar(id);
  if (wide == nullptr) return kErrNoMemory;
  Opc_Rel *rel = nullptr;
  long err = Opc_Rels_getRelById(rels, wide, &rel);
  Pal_Mem_free(wide);
  // A look-up that succeeds but delivers nothing counts as not found, so a result of 0 always
  // comes with a name.
  if (err == 0 && rel == nullptr) err = kErrNotFound;
  if (err == 0) err = Ooxml_Opc_getAbsoluteRelTarget(rel, partName);
  if (err == 0 && *partName == nullptr) err = kErrNotFound;
  return err;
}

// The array holds name and value pairs up to a null; a name without a value ends the search. The
// result points at the array's own string, not a copy.
const char *attribute(const char **attributes, const char *name) {
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    if (std::strcmp(attributes[i], name) == 0) return attributes[i + 1];
  return nullptr;
}

// Accepts "+5" but refuses "-", "5 " and "5.0". On false, value is left untouched, so a caller's
// default survives.
bool parseDecimal(const char *text, int32_t *value) {
  if (text == nullptr) return false;
  const char *digits = text + ((*text == '-' || *text == '+') ? 1 : 0);
  if (*digits < '0' || *digits > '9') return false;
  for (const char *c = digits; *c != 0; c++)
    if (*c < '0' || *c > '9') return false;
  // strtoll reports overflow through errno but never resets it, so an old error would otherwise
  // reject a good number.
  errno = 0;
  long long parsed = std::strtoll(text, nullptr, 10);
  if (errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  *value = static_cast<int32_t>(parsed);
  return true;
}

int32_t leadingDecimal(const char *text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') text++;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') text++;
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    value = value * 10 + (*text - '0');
    // Holding the magnitude at 2147483648 keeps the next multiplication far inside 64 bits,
    // however many digits follow, and still lets a minus sign reach INT32_MIN. Without the sign,
    // the return below lowers it to 2147483647.
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  return static_cast<int32_t>(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}

// "12.5%" gives whole 12 and fraction 500, hence 12 * 1000 + 500 = 12500.
int32_t percentValue(const char *text) {
  if (text == nullptr) return 0;
  const char *c = text;
  while (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r') c++;
  bool negative = *c == '-';
  if (*c == '-' || *c == '+') c++;
  int64_t whole = 0, fraction = 0, scale = 1000;
  for (; *c >= '0' && *c <= '9'; c++) whole = std::min<int64_t>(whole * 10 + (*c - '0'), INT32_MAX);
  if (*c == '.') {
    // Digits past the thousandth are below the unit and dropped.
    for (c++; *c >= '0' && *c <= '9'; c++) {
      // The scale drops before it is used, so successive digits weigh 100, 10 and 1; once it is 1,
      // further digits add nothing.
      if (scale > 1) fraction += (*c - '0') * (scale /= 10);
    }
  }
  // Without a percent sign directly after the number, the text is read afresh as a whole number:
  // "50000" stays 50000, and "12.5" gives 12.
  if (*c != '%') return leadingDecimal(text);
  int64_t value = std::min<int64_t>(whole * 1000 + fraction, INT32_MAX);
  return static_cast<int32_t>(negative ? -value : value);
}

// Drml_pathLstEndCommon destroys its array property after this returns, on failure as well as
// success. A null rule is answered with an error, so the helpers below need no test of their own.
long put(Edr_StyleRule *rule, const Edr_Style_Property &property, bool replace) {
  if (rule == nullptr) return kErrNullArgument;
  return replace ? Edr_StyleRule_addPropertyUnique(rule, &property, nullptr)
                 : Edr_StyleRule_addProperty(rule, &property);
}

long putNumber(Edr_StyleRule *rule, int32_t id, int32_t number, bool replace) {
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyNumber(&property, id, number);
  return put(rule, property, replace);
}

long putValue(Edr_StyleRule *rule, int32_t id, uint16_t value, bool replace) {
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyType(&property, id, value);
  return put(rule, property, replace);
}

long putPosition(Edr_StyleRule *rule, int32_t id, int32_t x, int32_t y, bool replace) {
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyPosition(&property, id, Edr_Style_PropertyValue_Kind_PositionedOrigins, x, y);
  return put(rule, property, replace);
}

// Only prepares the property, initialising it first, so the caller may pass a raw one and still
// has to add it to a rule.
void setStandardColour(Edr_Style_Property *property, int32_t id, int colour) {
  Edr_Style_Color rgba{};
  Edr_Style_setStandardColor(&rgba, colour);
  Edr_Style_initialiseProperty(property);
  Edr_Style_setPropertyColor(property, id, &rgba);
}

}  // namespace drml
