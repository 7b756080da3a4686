// The font families a document declares: a list of names, each followed by a comma, each stored once.
#include "document_internal.h"
#include "edr/docprops.h"
#include "edr_record.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/uconv.h"
#include "text/ustrbuffer.h"

namespace {

constexpr long kBadArgument = 16;

bool listHolds(const Ustrbuffer &list, const char16_t *name, size_t length) {
  const char16_t *entry = list.text;
  if (entry == nullptr) return false;
  while (*entry != 0) {
    const char16_t *end = entry;
    while (*end != 0 && *end != u',') end++;
    if (static_cast<size_t>(end - entry) == length && ustrncmp(entry, name, length) == 0) return true;
    entry = *end != 0 ? end + 1 : end;
  }
  return false;
}

long addFont(Edr *doc, const char16_t *name) {
  size_t length = ustrlen(name);
  if (listHolds(doc->fontList, name, length)) return 0;
  long err = Ustrbuffer_append(&doc->fontList, name, -1);
  if (err != 0) return err;
  // A list whose last name lacks its comma would merge it with the next: it goes whole instead.
  if ((err = Ustrbuffer_append(&doc->fontList, u",", 1)) != 0) {
    Ustrbuffer_finalise(&doc->fontList);
    Ustrbuffer_initialise(&doc->fontList);
  }
  return err;
}

}  // namespace

long Edr_declareFont(Edr *document, const char16_t *name, const char *name8) {
  if (document == nullptr || (name == nullptr && name8 == nullptr)) return kBadArgument;
  char16_t *converted = nullptr;
  if (name == nullptr) {
    if (long err = Uconv_toUnicode(name8, &converted, Uconv_Utf8, nullptr); err != 0) return err;
    name = converted;
  }
  long err = 0;
  {
    DocWriteLock lock(document);
    err = lock.error();
    if (err == 0) err = addFont(document, name);
  }
  Pal_Mem_free(converted);
  return err;
}
