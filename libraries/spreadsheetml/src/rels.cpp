// The relationships a worksheet names, and the types of relationship URIs of both namespaces.
#include "spreadsheetml/utils.h"

#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/translate.h"

#include "pal/mem.h"
#include "text/utf8.h"

#include <cstring>

// Keeps a growable list of relationship ids with their types, and separately maps relationship
// type URIs to type constants. Ssml_Utils_storeRel fills the list held in the translate context,
// creating it when the first id turns up. The zeroed allocation is itself a valid empty list, so
// adding needs no further setup.
Ssml_Rels *Ssml_Rels_create(void) { return static_cast<Ssml_Rels *>(Pal_Mem_calloc(1, sizeof(Ssml_Rels))); }

// Takes over id in every case: it is freed on failure and otherwise belongs to the list, so the
// caller must not free it afterwards.
long Ssml_Rels_add(Ssml_Rels *list, char16_t *id, int32_t type) {
  if (list == nullptr || id == nullptr) {
    Pal_Mem_free(id);
    return Ssml_Err_BadArgument;
  }
  // The result goes into its own pointer first, so that a failed growth leaves the old entries
  // reachable for Ssml_Rels_destroy.
  auto *grown = static_cast<Ssml_RelEntry *>(Pal_Mem_realloc(list->entries, sizeof(Ssml_RelEntry) * (list->count + 1)));
  if (grown == nullptr) {
    Pal_Mem_free(id);
    return Ssml_Err_NoMemory;
  }
  list->entries = grown;
  list->entries[list->count++] = Ssml_RelEntry{id, type};
  return 0;
}

void Ssml_Rels_destroy(Ssml_Rels *list) {
  if (list == nullptr) return;
  for (uint32_t i = 0; i < list->count; i++) Pal_Mem_free(list->entries[i].id);
  Pal_Mem_free(list->entries);
  Pal_Mem_free(list);
}

namespace {

constexpr char16_t kTransitional[] = u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr char16_t kStrict[] = u"http://purl.oclc.org/ooxml/officeDocument/relationships/";
// Ssml_Rels_getType passes these lengths as plain numbers, so a changed prefix needs its number
// changed there too.
static_assert(sizeof kTransitional / sizeof(char16_t) - 1 == 68);
static_assert(sizeof kStrict / sizeof(char16_t) - 1 == 56);

struct Suffix {
  const char *name;
  int32_t type;
};

constexpr Suffix kSuffixes[] = {
    {"chart", Ssml_Rel_Chart},
    {"table", Ssml_Rel_Table},
    {"styles", Ssml_Rel_Styles},
    {"comments", Ssml_Rel_Comments},
    {"worksheet", Ssml_Rel_Worksheet},
    {"hyperlink", Ssml_Rel_Hyperlink},
    {"calcChain", Ssml_Rel_CalcChain},
    {"chartsheet", Ssml_Rel_Chartsheet},
    {"pivotTable", Ssml_Rel_PivotTable},
    {"vmlDrawing", Ssml_Rel_VmlDrawing},
    {"dialogsheet", Ssml_Rel_Dialogsheet},
    {"sharedStrings", Ssml_Rel_SharedStrings},
    {"officeDocument", Ssml_Rel_OfficeDocument},
};

size_t length16(const char16_t *s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

// The rest of the URI after the prefix, when the URI is longer than it.
const char16_t *afterPrefix(const char16_t *uri, size_t uriLength, const char16_t *prefix, size_t prefixLength) {
  // A URI that is only the prefix is refused as well, and the length check keeps the loop below
  // inside the string.
  if (uriLength <= prefixLength) return nullptr;
  for (size_t i = 0; i < prefixLength; i++)
    if (uri[i] != prefix[i]) return nullptr;
  return uri + prefixLength;
}

bool equalsAscii(const char16_t *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (a[i] != static_cast<unsigned char>(b[i])) return false;
  return true;
}

}  // namespace

// A transitional URI ending in "table" has 73 units, leaving 5 to compare after the first 68. Its
// strict form has 61, too short for the first prefix, and is cut at 56. The whole remainder must
// match, so "chartsheet" is not taken for "chart".
int32_t Ssml_Rels_getType(const char16_t *typeUri) {
  if (typeUri == nullptr) return Ssml_Rel_Unknown;
  size_t n = length16(typeUri);
  const char16_t *rest = afterPrefix(typeUri, n, kTransitional, 68);
  if (rest == nullptr) rest = afterPrefix(typeUri, n, kStrict, 56);
  if (rest == nullptr) return Ssml_Rel_Unknown;
  size_t restLength = length16(rest);
  for (const Suffix &suffix : kSuffixes)
    if (std::strlen(suffix.name) == restLength && equalsAscii(rest, suffix.name, restLength)) return suffix.type;
  return Ssml_Rel_Unknown;
}

void Ssml_Utils_storeRel(Ssml_Translate_Context *ctx, const char **attributes, int32_t type) {
  if (ctx == nullptr || attributes == nullptr) return;
  for (size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    if (!Ssml_Utils_isRelId(ctx, attributes[i])) continue;
    if (ctx->partRels == nullptr && (ctx->partRels = Ssml_Rels_create()) == nullptr) {
      Ssml_Translate_setError(ctx, nullptr, Ssml_Err_NoMemory);
      return;
    }
    char16_t *id = Ustring_utf8ToUnicode(attributes[i + 1]);
    // No free is needed here when the add fails, since Ssml_Rels_add has already released the id.
    if (id == nullptr || Ssml_Rels_add(ctx->partRels, id, type) != 0) {
      Ssml_Translate_setError(ctx, nullptr, Ssml_Err_NoMemory);
      return;
    }
  }
}
