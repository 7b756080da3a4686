// The main part of a document package: relationship targets found by type suffix in the transitional and
// Strict dialects, the package's officeDocument part and its content type, and the fixed answers of
// OpenDocument text packages.
#include <cstring>

#include "opc_internal.h"
#include "pal/ustr.h"
#include "url/url.h"

using namespace opc_internal;

namespace {

// Whether the type is the prefix followed by exactly the suffix.
bool typeMatches(const char16_t *type, const char *prefix, const char *suffix) {
  // Requiring more characters than the prefix guarantees that type + n points at a non-empty
  // remainder, so a type equal to the bare prefix is rejected before the suffix comparison.
  size_t n = std::strlen(prefix);
  if (type == nullptr || ustrlen(type) <= n || ustrncmpchar(type, prefix, n) != 0) return false;
  return ustrcmpchar(type + n, suffix) == 0;
}

// The next internal relationship from the set's position whose type matches; external targets name no
// part of the package and are passed over.
Opc_Rel *findFrom(Opc_Rels *rels, const char *prefix, const char *suffix) {
  // The search starts wherever the set stands and leaves it just after the match, so the caller
  // decides about rewinding. Reaching the end leaves rel NULL, which ends the loop.
  for (;;) {
    Opc_Rel *rel = nullptr;
    Opc_Rels_readRel(rels, &rel);
    if (rel == nullptr) return nullptr;
    if (Opc_Rel_getMode(rel) == Opc_TargetMode_Internal && typeMatches(Opc_Rel_getType(rel), prefix, suffix))
      return rel;
  }
}

}  // namespace

// Hands out the path segment of an internal relationship's resolved target. The string belongs to
// the caller, and *partName stays NULL on every error.
long Ooxml_Opc_getAbsoluteRelTarget(const Opc_Rel *rel, char16_t **partName) {
  if (partName != nullptr) *partName = nullptr;
  if (rel == nullptr || partName == nullptr) return Opc_Err_BadArgument;
  if (Opc_Rel_getMode(rel) == Opc_TargetMode_External) return Opc_Err_BadState;
  Url *url = nullptr;
  long err = Opc_Rel_getTargetUri(rel, &url);
  if (err != 0) return err;
  char16_t *path = nullptr;
  int ok = Url_extractSegment(url, Url_Segment_Path, &path);
  Url_destroy(url);
  // A path may have been handed over even though extraction reported failure, so it is released
  // before returning.
  if (!ok || path == nullptr) {
    Pal_Mem_free(path);
    return Ooxml_Opc_Err_NoTargetPath;
  }
  *partName = path;
  return 0;
}

// With rewind set, the whole set is searched for the transitional type before the Strict one, so a
// transitional match wins even when a Strict one stands earlier in the set.
long Ooxml_Opc_getTargetName(Opc_Rels *rels, const char *typeSuffix, int rewind, char16_t **partName) {
  if (partName != nullptr) *partName = nullptr;
  if (rels == nullptr || typeSuffix == nullptr || partName == nullptr) return Opc_Err_BadArgument;
  if (rewind) Opc_Rels_rewind(rels);
  Opc_Rel *found = findFrom(rels, kTransitionalRelPrefix, typeSuffix);
  if (found == nullptr) {
    if (rewind) Opc_Rels_rewind(rels);
    found = findFrom(rels, kStrictRelPrefix, typeSuffix);
  }
  // No match counts as success with *partName left NULL. Ooxml_Opc_getMainTargetName depends on
  // this to tell a missing main part from a failed lookup.
  if (found == nullptr) return 0;
  return Ooxml_Opc_getAbsoluteRelTarget(found, partName);
}

long Ooxml_Opc_getMainTargetName(Opc *package, const char *typeSuffix, char16_t **partName) {
  if (partName != nullptr) *partName = nullptr;
  if (package == nullptr || partName == nullptr || typeSuffix == nullptr) return Opc_Err_BadArgument;
  Opc_Rels *rels = nullptr;
  // The NULL part name selects the relationships of the package itself rather than those of one of
  // its parts.
  long err = Opc_Rels_open(package, nullptr, &rels);
  if (err != 0) return err;
  err = Ooxml_Opc_getTargetName(rels, typeSuffix, 1, partName);
  Opc_Rels_close(rels);
  // An earlier error is kept; the missing-part code is used just for a clean search that found
  // nothing.
  if (err == 0 && *partName == nullptr) err = Ooxml_Opc_Err_NoMainPart;
  return err;
}

long Ooxml_Opc_getMainContentType(Opc *package, char16_t **contentType) {
  if (contentType != nullptr) *contentType = nullptr;
  if (package == nullptr || contentType == nullptr) return Opc_Err_BadArgument;
  char16_t *name = nullptr;
  long err = Ooxml_Opc_getMainTargetName(package, "officeDocument", &name);
  if (err != 0) return err;
  // The name is needed for the content type lookup alone and is freed on return. The content type
  // passes to the caller.
  pal::MemPtr<char16_t> owned(name);
  err = Opc_getContentType(package, name, contentType);
  if (err == 0 && *contentType == nullptr) err = Ooxml_Opc_Err_NoContentType;
  return err;
}

// The package is checked for NULL but not consulted, since the answer is a constant. It is
// duplicated so that the caller frees it just as it would a name from Ooxml_Opc_getMainTargetName.
long Ooxml_OdtOpc_getMainTargetName(Opc *package, char16_t **partName) {
  if (partName != nullptr) *partName = nullptr;
  if (package == nullptr || partName == nullptr) return Opc_Err_BadArgument;
  *partName = ustrdup(ODT_MAIN_TARGET_NAME);
  return *partName != nullptr ? 0 : Ooxml_Opc_Err_NoMainPart;
}

long Ooxml_OdtOpc_getMainContentType(Opc *package, char16_t **contentType) {
  if (contentType != nullptr) *contentType = nullptr;
  if (package == nullptr || contentType == nullptr) return Opc_Err_BadArgument;
  *contentType = ustrdup(ODT_MAIN_CONTENT_TYPE);
  return *contentType != nullptr ? 0 : Ooxml_Opc_Err_NoContentType;
}
