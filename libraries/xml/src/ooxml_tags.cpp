// OOXML tag ids: the namespace table, the element-name lists, prefix binding and the tag-id lookups.
#include "xml/ooxml_tags.h"

#include "pal/mem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

// Turns qualified XML names into numeric tag ids: the namespace index sits in the top byte, the
// position in that namespace's sorted name list below it. Ooxml_processXmlns records xmlns
// attributes in a prefix table with one slot per namespace and moves displaced entries into a save
// table, from which Ooxml_restoreXmlns puts them back. A lookup splits the name at its last colon,
// finds the slot holding that prefix and binary-searches the dictionary of the same index, so the
// declarations must be processed and the dictionaries filled beforehand. The remaining helpers
// compare names and wrap the Expat parser.
struct TagNameRow {
  const char *const *names;
  size_t count;
};

#include "../data/ooxml_tagnames.inc"

// A URI's position here is its namespace index, shared by kTagNameRows, the prefix tables and the
// dictionaries. Inserting a URI shifts each index after it, so the rows and the Ooxml_Ns constants
// have to move with it.
constexpr const char *kUris[Ooxml_NamespaceCount] = {
    "http://purl.oclc.org/ooxml/drawingml/main",
    "http://purl.oclc.org/ooxml/officeDocument/extendedProperties",
    "http://purl.oclc.org/ooxml/officeDocument/relationships",
    "http://purl.oclc.org/ooxml/spreadsheetml/main",
    "http://purl.org/dc/elements/1.1/",
    "http://schemas.microsoft.com/office/drawing/2008/diagram",
    "http://schemas.microsoft.com/office/excel/2010/spreadsheetDrawing",
    "http://schemas.microsoft.com/office/powerpoint/2010/main",
    "http://schemas.microsoft.com/office/word/2010/wordml",
    "http://schemas.openxmlformats.org/drawingml/2006/chart",
    "http://schemas.openxmlformats.org/drawingml/2006/chartDrawing",
    "http://schemas.openxmlformats.org/drawingml/2006/diagram",
    "http://schemas.openxmlformats.org/drawingml/2006/lockedCanvas",
    "http://schemas.openxmlformats.org/drawingml/2006/main",
    "http://schemas.openxmlformats.org/drawingml/2006/picture",
    "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
    "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing",
    "http://schemas.openxmlformats.org/markup-compatibility/2006",
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "http://schemas.openxmlformats.org/package/2006/relationships",
    "http://schemas.openxmlformats.org/presentationml/2006/main",
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
    "http://www.w3.org/2003/InkML",
    "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
    "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    "urn:schemas-microsoft-com:office:excel",
    "urn:schemas-microsoft-com:office:office",
    "urn:schemas-microsoft-com:office:word",
    "urn:schemas-microsoft-com:vml",
};

// The binary searches below rely on byte order; a table edited out of order fails to build.
constexpr bool sortedByBytes(const char *const *names, size_t count) {
  // The strict comparison also rejects duplicates, so a name has exactly one position and
  // therefore one id.
  for (size_t i = 1; i < count; i++)
    if (!(std::string_view(names[i - 1]) < std::string_view(names[i]))) return false;
  return true;
}
static_assert(sortedByBytes(kUris, Ooxml_NamespaceCount));
constexpr bool allRowsSorted() {
  // A row without names has nothing to order and is passed over.
  for (const TagNameRow &row : kTagNameRows)
    if (row.names != nullptr && !sortedByBytes(row.names, row.count)) return false;
  return true;
}
static_assert(allRowsSorted());
// Tag ids keep the position in 24 bits.
constexpr bool rowsFit() {
  // With at most 0xFFFFFF names the last position is 0xFFFFFE, so a position never spills into the
  // namespace byte.
  for (const TagNameRow &row : kTagNameRows)
    if (row.count > 0xFFFFFF) return false;
  return true;
}
static_assert(rowsFit());

// The work buffer of the dash-replacing lookup.
constexpr size_t kDashNameBuffer = 1024;

// The caller owns the result and releases it with Pal_Mem_free. An empty view still yields an
// allocated "", which matters because an empty prefix means the default namespace while a null
// slot means no binding.
char *copyString(std::string_view s) {
  auto *p = static_cast<char *>(Pal_Mem_malloc(s.size() + 1));
  if (p == nullptr) return nullptr;
  if (!s.empty()) std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

// Position of the URI in the table, or -1.
int findUri(const char *uri) {
  const char *const *end = kUris + Ooxml_NamespaceCount;
  const char *const *it = std::lower_bound(kUris, end, std::string_view(uri),
                                           [](const char *a, std::string_view b) { return std::string_view(a) < b; });
  // lower_bound gives the first entry not less than the URI, which may be a different one, so
  // equality is tested separately. The match is byte for byte: a trailing slash or a change of
  // case makes the URI unknown.
  if (it == end || std::string_view(*it) != uri) return -1;
  return static_cast<int>(it - kUris);
}

// On success the prefix is a view into the attribute name, so it lives only as long as that
// string.
bool isDeclaration(const char *name, std::string_view *prefix) {
  std::string_view n(name);
  if (n == "xmlns") {
    *prefix = std::string_view();
    return true;
  }
  // "xmlns:a" yields "a". A bare "xmlns:" has length 6, fails the length test and is treated as an
  // ordinary attribute.
  if (n.size() > 6 && n.substr(0, 6) == "xmlns:") {
    *prefix = n.substr(6);
    return true;
  }
  return false;
}

// Moves a displaced binding into the save table, keeping the first one saved for the index: that is the
// binding the element's end must restore.
void displace(char **saveTable, char **prefixTable, uint32_t index) {
  // The table owns its strings, so the old one is either handed to the save table or freed. If one
  // element binds the same index twice, the second call finds the save slot taken and frees the
  // element's own earlier prefix, leaving the outer binding saved.
  char *old = prefixTable[index];
  prefixTable[index] = nullptr;
  if (old == nullptr) return;
  if (saveTable != nullptr && saveTable[index] == nullptr)
    saveTable[index] = old;
  else
    Pal_Mem_free(old);
}

// Whether the terminated string equals the view, without measuring the string first.
bool equals(const char *s, std::string_view v) {
  if (v.empty()) return s[0] == '\0';
  // strncmp returns 0 only if the string has at least v.size() characters before its end, so the
  // last test reads no further than the terminator. That test tells "tbl" from "tblPr".
  return s[0] == v[0] && std::strncmp(s, v.data(), v.size()) == 0 && s[v.size()] == '\0';
}

// Whether the terminated string sorts before the view (which holds no NUL), without measuring it: every
// element start looks its name up, so the probes of the binary search stay cheap.
bool before(const char *s, std::string_view v) {
  if (v.empty()) return false;
  // Bytes are compared unsigned, as string_view compares them in sortedByBytes. With signed
  // characters, bytes above 0x7F would sort differently here than in the checked tables.
  auto first = static_cast<unsigned char>(s[0]), wanted = static_cast<unsigned char>(v[0]);
  if (first != wanted) return first < wanted;
  // For the probe "tbl" and the wanted "tblPr" the terminator meets 'P' and the result is
  // negative. For "tblPr" and "tbl" only three characters are compared and the result is 0, so the
  // probe does not sort before.
  int c = std::strncmp(s, v.data(), v.size());
  // A string that begins with the whole view is the view or sorts after it.
  return c < 0;
}

// The namespace index bound to the prefix (empty for the default namespace), or 35.
uint32_t namespaceOfPrefix(std::string_view prefix, char *const *prefixTable) {
  // The lowest matching index wins. Ooxml_processXmlns keeps a prefix in one slot only, so the
  // order of the scan does not normally decide anything.
  for (uint32_t i = 0; i < Ooxml_NamespaceCount; i++)
    if (prefixTable[i] != nullptr && equals(prefixTable[i], prefix)) return i;
  return Ooxml_Ns_None;
}

// "w:p" gives "w" and "p"; "p" gives an empty prefix and "p". Both results are views into the
// name, so nothing is allocated.
void splitName(std::string_view name, std::string_view *prefix, std::string_view *local) {
  size_t colon = name.rfind(':');
  if (colon == std::string_view::npos) {
    *prefix = std::string_view();
    *local = name;
  } else {
    *prefix = name.substr(0, colon);
    *local = name.substr(colon + 1);
  }
}

// Shared by both public lookups, which have checked the pointers already. The view need not be
// terminated, since the comparisons use its length.
Ooxml_TagId lookup(std::string_view name, char *const *prefixTable, const Ooxml_TagNameList *dictionaries) {
  std::string_view prefix, local;
  splitName(name, &prefix, &local);
  uint32_t ns = namespaceOfPrefix(prefix, prefixTable);
  if (ns >= Ooxml_NamespaceCount) return Ooxml_TagId_None;
  const Ooxml_TagNameList &list = dictionaries[ns];
  // A namespace may be bound without having a name list; its elements then have no id.
  if (list.names == nullptr || list.count == 0) return Ooxml_TagId_None;
  const char **end = list.names + list.count;
  const char **it = std::lower_bound(list.names, end, local, before);
  if (it == end || !equals(*it, local)) return Ooxml_TagId_None;
  // Position 5 in namespace 13 gives 0x0D000005. The position counts within the dictionary, which
  // has to keep the order of the built-in row for the two kinds of lookup to agree.
  return ns << 24 | static_cast<uint32_t>(it - list.names);
}

}  // namespace

// The public table repeats the pointers of kUris, so both have the same positions. A new URI needs
// an entry here too, otherwise the last slot stays null.
const char *const Ooxml_namespaceUris[Ooxml_NamespaceCount] = {
    kUris[0],  kUris[1],  kUris[2],  kUris[3],  kUris[4],  kUris[5],  kUris[6],  kUris[7],  kUris[8],
    kUris[9],  kUris[10], kUris[11], kUris[12], kUris[13], kUris[14], kUris[15], kUris[16], kUris[17],
    kUris[18], kUris[19], kUris[20], kUris[21], kUris[22], kUris[23], kUris[24], kUris[25], kUris[26],
    kUris[27], kUris[28], kUris[29], kUris[30], kUris[31], kUris[32], kUris[33], kUris[34],
};

// Folds the strict form of four namespaces onto its counterpart, so that documents of either form
// share one prefix slot and one name list. Other valid positions map to themselves, and anything
// beyond the table becomes Ooxml_Ns_None.
uint32_t Ooxml_boundNamespace(uint32_t uriPosition) {
  switch (uriPosition) {
    case Ooxml_Ns_StrictDrawingMain:
      return Ooxml_Ns_DrawingMain;
    case Ooxml_Ns_StrictExtendedProperties:
      return Ooxml_Ns_ExtendedProperties;
    case Ooxml_Ns_StrictRelationships:
      return Ooxml_Ns_Relationships;
    case Ooxml_Ns_StrictSpreadsheetMain:
      return Ooxml_Ns_SpreadsheetMain;
    default:
      return uriPosition < Ooxml_NamespaceCount ? uriPosition : Ooxml_Ns_None;
  }
}

// Gives each namespace that has names its own array of pointers; the strings stay in the static
// rows and are not copied. The array passed in should be zeroed: entries without names are left
// untouched, and after a failed allocation the later entries are too, yet lookups and
// Ooxml_freeTagNameDictionaries read them all.
long Ooxml_setTagNameDictionaries(Ooxml_TagNameList *dictionaries) {
  if (dictionaries == nullptr) return Ooxml_Err_BadArgument;
  for (uint32_t i = 0; i < Ooxml_NamespaceCount; i++) {
    const TagNameRow &row = kTagNameRows[i];
    if (row.count == 0) continue;
    auto *names = static_cast<const char **>(Pal_Mem_malloc(row.count * sizeof(const char *)));
    // The lists made so far stay in place for Ooxml_freeTagNameDictionaries to release.
    if (names == nullptr) return Ooxml_Err_NoMemory;
    std::copy(row.names, row.names + row.count, names);
    dictionaries[i].names = names;
    dictionaries[i].count = static_cast<uint32_t>(row.count);
  }
  return 0;
}

// Only the pointer arrays are released, as the names belong to the static rows. Resetting pointer
// and count makes later lookups return no id and lets the array be filled again.
void Ooxml_freeTagNameDictionaries(Ooxml_TagNameList *dictionaries) {
  if (dictionaries == nullptr) return;
  for (uint32_t i = 0; i < Ooxml_NamespaceCount; i++) {
    Pal_Mem_free(dictionaries[i].names);
    dictionaries[i].names = nullptr;
    dictionaries[i].count = 0;
  }
}

// Returns 1 on success and 0 when the prefix table is null or a copy cannot be allocated. Without
// a save table the displaced prefixes are freed and cannot be restored.
int Ooxml_processXmlns(char **saveTable, char **prefixTable, const char **attributes, int reset) {
  if (prefixTable == nullptr) return 0;
  // The reset comes before the attributes are read, so bindings from earlier use are freed rather
  // than saved as displaced ones.
  if (reset) Ooxml_clearPrefixTable(prefixTable);
  if (saveTable != nullptr) saveTable[0] = nullptr;
  if (attributes == nullptr) return 1;
  // Attributes come as name and value pairs ended by a null name, the layout Expat hands to its
  // start handler.
  for (const char **a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2) {
    std::string_view prefix;
    if (!isDeclaration(a[0], &prefix)) continue;
    int position = findUri(a[1]);
    // A namespace the engine does not know leaves the prefix as it was.
    if (position < 0) continue;
    uint32_t n = Ooxml_boundNamespace(static_cast<uint32_t>(position));
    // The prefix still points into the attribute name, so the table gets a copy of its own.
    char *copy = copyString(prefix);
    displace(saveTable, prefixTable, n);
    if (copy == nullptr) {
      if (saveTable != nullptr) Ooxml_clearPrefixTable(saveTable);
      return 0;
    }
    prefixTable[n] = copy;
    // A prefix names one namespace at a time.
    for (uint32_t i = 0; i < Ooxml_NamespaceCount; i++)
      if (i != n && prefixTable[i] != nullptr && std::string_view(prefixTable[i]) == prefix)
        displace(saveTable, prefixTable, i);
  }
  return 1;
}

// Moves the saved prefixes back, transferring ownership instead of copying. If an element rebound
// "a" from index 13 to index 9, the save table holds "a" at 13: that slot is refilled and the "a"
// at 9 is dropped, so the prefix again names one namespace.
void Ooxml_restoreXmlns(char **saveTable, char **prefixTable) {
  if (saveTable == nullptr || prefixTable == nullptr) return;
  for (uint32_t n = 0; n < Ooxml_NamespaceCount; n++) {
    char *saved = saveTable[n];
    if (saved == nullptr) continue;
    // The slot is emptied because the prefix table owns the string from here on; leaving it would
    // lead to a second free.
    saveTable[n] = nullptr;
    Pal_Mem_free(prefixTable[n]);
    prefixTable[n] = saved;
    for (uint32_t i = 0; i < Ooxml_NamespaceCount; i++) {
      if (i != n && prefixTable[i] != nullptr && std::strcmp(prefixTable[i], saved) == 0) {
        Pal_Mem_free(prefixTable[i]);
        prefixTable[i] = nullptr;
      }
    }
  }
}

// Works for prefix tables and save tables alike, since both have one owned string per namespace.
// The table array itself remains the caller's.
void Ooxml_clearPrefixTable(char **table) {
  if (table == nullptr) return;
  for (uint32_t i = 0; i < Ooxml_NamespaceCount; i++) {
    Pal_Mem_free(table[i]);
    table[i] = nullptr;
  }
}

// Searches the static rows directly, needing neither prefixes nor dictionaries. The namespace
// index is used as given, without the folding of Ooxml_boundNamespace.
Ooxml_TagId Ooxml_getBuiltInTagId(uint32_t ns, const char *local) {
  if (local == nullptr || ns >= Ooxml_NamespaceCount) return Ooxml_TagId_None;
  const TagNameRow &row = kTagNameRows[ns];
  const char *const *end = row.names + row.count;
  const char *const *it = std::lower_bound(row.names, end, std::string_view(local), before);
  if (row.count == 0 || it == end || !equals(*it, local)) return Ooxml_TagId_None;
  return ns << 24 | static_cast<uint32_t>(it - row.names);
}

Ooxml_TagId Ooxml_getTagId(const char *qualifiedName, char *const *prefixTable, const Ooxml_TagNameList *dictionaries) {
  if (qualifiedName == nullptr || prefixTable == nullptr || dictionaries == nullptr) return Ooxml_TagId_None;
  return lookup(qualifiedName, prefixTable, dictionaries);
}

Ooxml_TagId Ooxml_getTagIdReplaceDash(const char *qualifiedName, char *const *prefixTable,
                                      const Ooxml_TagNameList *dictionaries) {
  if (qualifiedName == nullptr || prefixTable == nullptr || dictionaries == nullptr) return Ooxml_TagId_None;
  char buffer[kDashNameBuffer];
  size_t length = std::strlen(qualifiedName);
  // No list holds a name anywhere near this long; refusing it keeps the copy inside the buffer.
  if (length >= kDashNameBuffer) return Ooxml_TagId_None;
  // "style:font-name" is looked up as "style:font_name". The buffer gets no terminator, so the
  // length goes along with it.
  for (size_t i = 0; i < length; i++) buffer[i] = qualifiedName[i] == '-' ? '_' : qualifiedName[i];
  return lookup(std::string_view(buffer, length), prefixTable, dictionaries);
}

// A name without a colon gives Ooxml_Ns_None even if a default namespace is bound, unlike the tag
// lookups, which resolve it through the empty prefix.
uint32_t Ooxml_getNsId(const char *qualifiedName, char *const *prefixTable) {
  if (qualifiedName == nullptr || prefixTable == nullptr) return Ooxml_Ns_None;
  std::string_view name(qualifiedName);
  size_t colon = name.rfind(':');
  if (colon == std::string_view::npos) return Ooxml_Ns_None;
  return namespaceOfPrefix(name.substr(0, colon), prefixTable);
}

// The arguments point at elements of an array of strings, as qsort and bsearch pass them, hence
// the extra dereference.
int search_strcmp(const void *a, const void *b) {
  return std::strcmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}

// Returns 0 for a match and 1 otherwise, so it cannot serve as a sort order. "w:p" matches "p" and
// "w:p", but not "a:p".
int Ooxml_Util_compareElementName(const char *a, const char *b) {
  if (a == nullptr || b == nullptr) return 1;
  std::string_view x(a), y(b);
  if (x == y) return 0;
  std::string_view xp, xl, yp, yl;
  splitName(x, &xp, &xl);
  splitName(y, &yp, &yl);
  // A local part shorter than the whole name shows that a colon was present, even with an empty
  // prefix as in ":p".
  bool xPrefixed = xl.size() != x.size();
  bool yPrefixed = yl.size() != y.size();
  // Two prefixed names are two different qualified names; a bare name stands for its local name only.
  if (xPrefixed == yPrefixed) return 1;
  return xl == yl ? 0 : 1;
}

// The parser and its later allocations go through the Pal_Mem functions. Expat resolves namespaces
// itself only when a separator is given; with null, names arrive with their prefixes, the form the
// lookups above take. On failure the output is set to null.
long Ooxml_Parser_create(void *userData, const char *separator, XML_Parser *out) {
  if (out == nullptr) return Ooxml_Err_BadArgument;
  static const XML_Memory_Handling_Suite kEngineMemory = {Pal_Mem_malloc, Pal_Mem_realloc, Pal_Mem_free};
  XML_Parser parser = XML_ParserCreate_MM(nullptr, &kEngineMemory, separator);
  *out = parser;
  if (parser == nullptr) return Ooxml_Err_NoMemory;
  XML_SetUserData(parser, userData);
  return 0;
}

// Accepts the null that a failed Ooxml_Parser_create leaves in its output.
void Ooxml_Parser_destroy(XML_Parser parser) {
  if (parser != nullptr) XML_ParserFree(parser);
}
