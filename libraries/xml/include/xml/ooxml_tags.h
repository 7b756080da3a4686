// OOXML tag ids: the fixed table of the namespaces the engine knows, the per-parse prefix table that maps a
// document's prefixes onto them, the sorted element-name lists tag ids are computed from, and the expat
// parser that the table-driven readers run.
#pragma once

#include <expat.h>

#include <cstddef>
#include <cstdint>

// Namespace index in the top byte, position in that namespace's name list in the low 24 bits.
typedef uint32_t Ooxml_TagId;

constexpr uint32_t Ooxml_NamespaceCount = 35;
// Namespace 35, position 0: the element has no tag id (and a parser table's catch-all last row).
constexpr Ooxml_TagId Ooxml_TagId_None = 0x23000000;
constexpr uint32_t Ooxml_TagId_namespaceOf(Ooxml_TagId id) { return id >> 24; }
constexpr uint32_t Ooxml_TagId_positionOf(Ooxml_TagId id) { return id & 0xFFFFFF; }

// Namespace indexes that tag ids carry; the strict URIs at 0 to 3 bind their transitional twins.
enum Ooxml_Namespace : uint32_t {
  Ooxml_Ns_StrictDrawingMain = 0,
  Ooxml_Ns_StrictExtendedProperties = 1,
  Ooxml_Ns_StrictRelationships = 2,
  Ooxml_Ns_StrictSpreadsheetMain = 3,
  Ooxml_Ns_DublinCore = 4,
  Ooxml_Ns_Diagram2008 = 5,
  Ooxml_Ns_ExcelDrawing2010 = 6,
  Ooxml_Ns_PowerPoint2010 = 7,
  Ooxml_Ns_Word2010 = 8,
  Ooxml_Ns_Chart = 9,
  Ooxml_Ns_ChartDrawing = 10,
  Ooxml_Ns_Diagram = 11,
  Ooxml_Ns_LockedCanvas = 12,
  Ooxml_Ns_DrawingMain = 13,
  Ooxml_Ns_Picture = 14,
  Ooxml_Ns_SpreadsheetDrawing = 15,
  Ooxml_Ns_WordDrawing = 16,
  Ooxml_Ns_MarkupCompatibility = 17,
  Ooxml_Ns_ExtendedProperties = 18,
  Ooxml_Ns_Relationships = 19,
  Ooxml_Ns_PackageRelationships = 20,
  Ooxml_Ns_PresentationMain = 21,
  Ooxml_Ns_SpreadsheetMain = 22,
  Ooxml_Ns_WordMain = 23,
  Ooxml_Ns_InkML = 24,
  Ooxml_Ns_OdfDrawing = 25,
  Ooxml_Ns_OdfOffice = 26,
  Ooxml_Ns_OdfStyle = 27,
  Ooxml_Ns_OdfTable = 28,
  Ooxml_Ns_OdfText = 29,
  Ooxml_Ns_OdfXslFo = 30,
  Ooxml_Ns_VmlExcel = 31,
  Ooxml_Ns_VmlOffice = 32,
  Ooxml_Ns_VmlWord = 33,
  Ooxml_Ns_Vml = 34,
  Ooxml_Ns_None = 35,
};

// The namespace URIs in ascending byte order; the position of a URI is its namespace index.
extern const char *const Ooxml_namespaceUris[Ooxml_NamespaceCount];
// The index a declaration of the URI at a position binds: itself, or the transitional twin of a strict URI.
uint32_t Ooxml_boundNamespace(uint32_t uriPosition);

// One namespace's element names, in ascending byte order. The names are constant strings; only the array
// belongs to the list.
struct Ooxml_TagNameList {
  uint32_t count;
  const char **names;
};

// The prefix bound to each namespace index: "" for the default namespace, NULL for none. Every string is
// owned by the table (engine memory).
typedef char *Ooxml_PrefixTable[Ooxml_NamespaceCount];

// Fills a zeroed array of 35 lists. 0, or 1 when an array cannot be allocated: the lists already made stay
// for Ooxml_freeTagNameDictionaries.
long Ooxml_setTagNameDictionaries(Ooxml_TagNameList *dictionaries);
// Frees the arrays of the 35 lists and zeroes them; NULL is ignored.
void Ooxml_freeTagNameDictionaries(Ooxml_TagNameList *dictionaries);

// Applies the namespace declarations among an element's attributes (NULL-terminated name/value pairs) to
// the prefix table. reset non-zero frees every prefix first. With a save table (35 zeroed entries), every
// prefix the element replaces or displaces moves into it, for the caller to put back at the element's end
// (Ooxml_restoreXmlns). 1, or 0 when out of memory; the table stays usable then.
int Ooxml_processXmlns(char **saveTable, char **prefixTable, const char **attributes, int reset);
// Puts back the prefixes a save table holds, freeing the ones they replace; an index whose saved entry is
// NULL keeps its binding unless a restored prefix displaces it. The save table is left empty.
void Ooxml_restoreXmlns(char **saveTable, char **prefixTable);
// Frees and clears every entry of a prefix or save table.
void Ooxml_clearPrefixTable(char **table);

// Tag id of an element name as written ("w:p", "p"); Ooxml_TagId_None for NULL arguments or no match.
Ooxml_TagId Ooxml_getTagId(const char *qualifiedName, char *const *prefixTable, const Ooxml_TagNameList *dictionaries);
// The same after turning every '-' into '_' (the ODF lists hold "table_cell" for "table-cell"); a name of
// 1,024 bytes or more has no tag id.
Ooxml_TagId Ooxml_getTagIdReplaceDash(const char *qualifiedName, char *const *prefixTable,
                                      const Ooxml_TagNameList *dictionaries);
// Tag id of a local name in a namespace's built-in list (the list the dictionaries are filled from), for
// tables built before any document is open; Ooxml_TagId_None when the list does not hold it.
Ooxml_TagId Ooxml_getBuiltInTagId(uint32_t ns, const char *local);
// Namespace index of a prefixed name; 35 for a name without ':', an unbound prefix or NULL arguments.
uint32_t Ooxml_getNsId(const char *qualifiedName, char *const *prefixTable);

// Byte comparison of the two strings pointed to (a and b each point at a const char *), for bsearch.
int search_strcmp(const void *a, const void *b);

// 0 when two element or attribute names name the same thing, else 1. Names compare whole; a name without a
// prefix also agrees with a prefixed name of the same local name ("id" and "r:id"), never with a longer
// local name that merely ends the same way ("id" and "guid").
int Ooxml_Util_compareElementName(const char *a, const char *b);

constexpr long Ooxml_Err_BadArgument = 16;
constexpr long Ooxml_Err_NoMemory = 1;
// Malformed XML in a part, and broken structure in the trees built from one.
constexpr long Ooxml_Err_Malformed = 30214;

// An expat parser on the engine heap with the user data. Readers pass a NULL separator: no namespace
// processing, names arrive as written. 16 for a NULL out, 1 when the parser cannot be created.
long Ooxml_Parser_create(void *userData, const char *separator, XML_Parser *out);
// Frees the parser; NULL is ignored.
void Ooxml_Parser_destroy(XML_Parser parser);
