// The font families a document declares: a list of names, each followed by a comma, each stored once, and
// its gathering from the document's rules when no importer declared any.
#include "document_internal.h"
#include "edr/docprops.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr_record.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "text/uconv.h"
#include "text/ustrbuffer.h"

namespace {

constexpr long kBadArgument = 16;

// The font properties a rule may name a family in, in the order they are read.
constexpr int32_t kFontProperties[] = {Edr_Style_PropertyType_FontFamily, Edr_Style_PropertyType_WenaxLatinFont,
                                       Edr_Style_PropertyType_WenaxComplexScriptFont,
                                       Edr_Style_PropertyType_WenaxEastAsianFont,
                                       Edr_Style_PropertyType_WenaxSymbolFont};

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

// Appends the name and its comma, or on failure leaves the list as it was: a name without its comma would
// run into the next one, and emptying the list would lose the names declared before.
long addFont(Edr *doc, const char16_t *name, size_t length) {
  if (length == 0 || listHolds(doc->fontList, name, length)) return 0;
  Ustrbuffer &list = doc->fontList;
  size_t before = Ustrbuffer_length(&list);
  if (length > INT32_MAX) return edr_err::kNoMemory;
  long err = Ustrbuffer_append(&list, name, static_cast<int32_t>(length));
  if (err == 0) err = Ustrbuffer_append(&list, u",", 1);
  if (err != 0 && list.text != nullptr) list.text[before] = 0;
  return err;
}

struct Gathering {
  Edr *doc;
  char16_t *scheme;  // the first theme font scheme met
};

const char16_t *stringOf(const Edr_Style_Property *p, size_t *length) {
  if (p == nullptr || p->value != Edr_Style_PropertyValue_Kind_String || p->data.string.text == nullptr) return nullptr;
  *length = p->data.string.length > 0 ? static_cast<size_t>(p->data.string.length) : 0;
  return p->data.string.text;
}

long readRuleFont(const Edr_StyleRule *rule, int *stop, Gathering *state) {
  if (rule == nullptr) return 0;
  if (state->scheme == nullptr) {
    const Edr_Style_Property *theme = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxDrawingTheme);
    if (theme != nullptr && theme->value == Edr_Style_PropertyValue_Kind_Rule && theme->data.pointer != nullptr) {
      size_t length = 0;
      const char16_t *text = stringOf(Edr_StyleRule_getProperty(static_cast<const Edr_StyleRule *>(theme->data.pointer),
                                                                Edr_Style_PropertyType_WenaxFontScheme),
                                      &length);
      if (text != nullptr) {
        state->scheme = static_cast<char16_t *>(Pal_Mem_malloc((length + 1) * sizeof(char16_t)));
        if (state->scheme == nullptr) {
          *stop = 1;
          return edr_err::kNoMemory;
        }
        ustrncpy(state->scheme, text, length);
        state->scheme[length] = 0;
      }
    }
  }
  for (int32_t id : kFontProperties) {
    size_t length = 0;
    const char16_t *name = stringOf(Edr_StyleRule_getProperty(rule, id), &length);
    // Theme references name a slot of the font scheme, not a family.
    if (name == nullptr || length == 0 || name[0] == u'-' || name[0] == u'+') continue;
    if (long err = addFont(state->doc, name, length); err != 0) {
      *stop = 1;
      return err;
    }
  }
  return 0;
}

// Adds the font part of each "name:font" entry of the scheme.
long readScheme(Edr *doc, const char16_t *scheme) {
  for (const char16_t *entry = scheme; *entry != 0;) {
    const char16_t *end = entry;
    while (*end != 0 && *end != u',') end++;
    const char16_t *colon = entry;
    while (colon < end && *colon != u':') colon++;
    if (colon < end && end - colon > 1) {
      if (long err = addFont(doc, colon + 1, static_cast<size_t>(end - colon - 1)); err != 0) return err;
    }
    entry = *end != 0 ? end + 1 : end;
  }
  return 0;
}

// Gathers the list under the caller's write lock; the names added before an error stay.
long readStylesheetFonts(Edr *doc) {
  Gathering state{doc, nullptr};
  long err = 0;
  int stop = 0;
  if (Edr_StyleData *data = doc->styleData) {
    // Every attached sheet, the disabled ones too.
    for (int32_t i = 0; i < data->sheetCount && err == 0 && !stop; i++) {
      Edr_StyleSheet *sheet = data->sheets[i];
      for (Edr_StyleRule *r = sheet != nullptr ? sheet->firstRule : nullptr; r != nullptr && err == 0 && !stop;
           r = r->next)
        err = readRuleFont(r, &stop, &state);
    }
  }
  if (err == 0 && !stop) {
    pal::MutexGuard guard(&doc->sharedRuleMutex);
    if (!guard.locked()) err = edr_err::kNoMemory;
    for (int32_t i = 0; err == 0 && !stop && i < doc->sharedRuleCount; i++)
      err = readRuleFont(doc->sharedRules[i].rule, &stop, &state);
  }
  if (err == 0 && state.scheme != nullptr) err = readScheme(doc, state.scheme);
  Pal_Mem_free(state.scheme);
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
    if (err == 0) err = addFont(document, name, ustrlen(name));
  }
  Pal_Mem_free(converted);
  return err;
}

long Edr_getFontList(Edr *document, char16_t **list) {
  if (list != nullptr) *list = nullptr;
  if (document == nullptr || list == nullptr) return kBadArgument;
  {
    DocReadLock lock(document);
    if (Ustrbuffer_length(&document->fontList) > 0) {
      *list = Ustrbuffer_asString(&document->fontList);
      return *list != nullptr ? 0 : edr_err::kNoMemory;
    }
  }
  // Gathering changes the list: it takes the write lock, and looks again once it holds it.
  DocWriteLock lock(document);
  if (long err = lock.error(); err != 0) return err;
  long err = Ustrbuffer_length(&document->fontList) == 0 ? readStylesheetFonts(document) : 0;
  if (err != 0 || Ustrbuffer_length(&document->fontList) == 0) return err;
  *list = Ustrbuffer_asString(&document->fontList);
  return *list != nullptr ? 0 : edr_err::kNoMemory;
}

long Edr_discoverFonts(Edr *document) {
  if (document == nullptr) return kBadArgument;
  DocWriteLock lock(document);
  if (long err = lock.error(); err != 0) return err;
  return Ustrbuffer_length(&document->fontList) == 0 ? readStylesheetFonts(document) : 0;
}
