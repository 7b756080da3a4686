// Defined names of the workbook part: each name is kept as a template over the whole sheet, and each
// reference of its formula text that resolves becomes an object of its own over its range, named after the
// sheet it refers to, so that every sheet takes the references that are its own.
#include "spreadsheetml/workbook.h"

#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/translate.h"

#include "pal/mem.h"
#include "pal/ustr.h"
#include "ssheet/refs.h"
#include "text/utf8.h"

#include <cstring>

namespace {

// The whole sheet, the range of a template.
constexpr Ssml_CellRef kFirstCell{0, 0};
constexpr Ssml_CellRef kLastCell{SSheet_MaxRow, SSheet_MaxColumn};

// A UTF-16 copy of bytes [begin, end) with every doubled apostrophe made one; null out of memory.
char16_t *unquotedName(const char *begin, const char *end) {
  size_t n = static_cast<size_t>(end - begin);
  auto *bytes = static_cast<char *>(Pal_Mem_malloc(n + 1));
  if (bytes == nullptr) return nullptr;
  size_t k = 0;
  for (const char *p = begin; p < end; p++) {
    bytes[k++] = *p;
    if (*p == '\'' && p + 1 < end && p[1] == '\'') p++;
  }
  bytes[k] = '\0';
  char16_t *name = Ustring_utf8ToUnicode(bytes);
  Pal_Mem_free(bytes);
  return name;
}

size_t length16(const char16_t *s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

// The sheet name that the segment [begin, bang) ends with: of the sheet list's names that end exactly at the
// "!", the longest. *found is false without one; *name is null then, or out of memory.
long matchSheetName(const Ssml_Translate_Context *ctx, const char *begin, const char *bang, char16_t **name,
                    bool *found) {
  *name = nullptr;
  *found = false;
  // Doubled apostrophes stand only in quoted names: the segment is compared as written.
  size_t written = static_cast<size_t>(bang - begin);
  char *raw = static_cast<char *>(Pal_Mem_malloc(written + 1));
  if (raw == nullptr) return Ssml_Err_NoMemory;
  std::memcpy(raw, begin, written);
  raw[written] = '\0';
  char16_t *segment = Ustring_utf8ToUnicode(raw);
  Pal_Mem_free(raw);
  if (segment == nullptr) return Ssml_Err_NoMemory;
  size_t segmentLength = length16(segment);
  const char16_t *best = nullptr;
  size_t bestLength = 0;
  for (const Ssml_SheetEntry *e = ctx->sheets; e != nullptr; e = e->next) {
    if (e->name == nullptr) continue;
    size_t n = length16(e->name);
    if (n == 0 || n > segmentLength) continue;
    if (std::memcmp(segment + segmentLength - n, e->name, n * sizeof(char16_t)) != 0) continue;
    if (n > bestLength) {
      best = e->name;
      bestLength = n;
    }
    // The whole segment is a sheet's name: nothing can be longer.
    if (n == segmentLength) break;
  }
  Pal_Mem_free(segment);
  if (best == nullptr) return 0;
  *name = ustrdup(best);
  if (*name == nullptr) return Ssml_Err_NoMemory;
  *found = true;
  return 0;
}

// The sheet name of the reference whose "!" is at bang, the segment starting at begin: a quoted name runs
// back to its opening apostrophe. *found is false when the name is not there.
long sheetNameOf(const Ssml_Translate_Context *ctx, const char *begin, const char *bang, char16_t **name, bool *found) {
  *name = nullptr;
  *found = false;
  if (bang > begin && bang[-1] == '\'') {
    const char *close = bang - 1;
    const char *p = close - 1;
    while (p >= begin) {
      if (*p == '\'') {
        if (p > begin && p[-1] == '\'') {
          p -= 2;
          continue;
        }
        break;
      }
      p--;
    }
    if (p < begin) return 0;
    *name = unquotedName(p + 1, close);
    if (*name == nullptr) return Ssml_Err_NoMemory;
    *found = true;
    return 0;
  }
  return matchSheetName(ctx, begin, bang, name, found);
}

}  // namespace

void Ssml_Workbook_startDefinedName(Ssml_Translate_Context *ctx, const char **attributes) {
  if (ctx == nullptr) return;
  Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kDefinedName);
  ctx->openDefinedName = nullptr;
  int64_t localSheetId = -1;
  const char *name = nullptr;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    if (std::strcmp(attributes[i], "localSheetId") == 0) {
      int64_t v = 0;
      const char *p = attributes[i + 1];
      bool digits = *p != '\0';
      for (; *p != '\0' && digits; p++) {
        digits = *p >= '0' && *p <= '9' && v < INT32_MAX / 10;
        if (digits) v = v * 10 + (*p - '0');
      }
      if (digits) localSheetId = v;
    } else if (std::strcmp(attributes[i], "name") == 0) {
      name = attributes[i + 1];
    }
  }
  if (name == nullptr) return;
  char16_t *wide = Ustring_utf8ToUnicode(name);
  long err = wide != nullptr ? Ssml_AttachedObj_DefinedName_add(&ctx->definedNames, wide,
                                                                 static_cast<int32_t>(localSheetId), nullptr, 0)
                             : Ssml_Err_NoMemory;
  if (err != 0) {
    Ssml_Translate_setError(ctx, nullptr, err);
    return;
  }
  ctx->openDefinedName = ctx->definedNames.tail;
}

namespace {

// Rewrites the template's text with "!REF!" after the "!" of each resolved reference and adds one object per
// resolved reference. The template's text stays null when nothing resolves.
long rewriteReferences(Ssml_Translate_Context *ctx, Ssml_PendingObject *templ, const char *text, size_t length) {
  auto *data = static_cast<Ssml_DefinedNameData *>(templ->data);
  // Each resolved reference becomes the five bytes of the marker, however short it was: the output grows as
  // the references need.
  size_t written = 0;
  size_t capacity = length + length / 4 + 1;
  auto *out = static_cast<char *>(Pal_Mem_malloc(capacity));
  if (out == nullptr) return Ssml_Err_NoMemory;
  auto ensure = [&](size_t more) {
    if (written + more + 1 <= capacity) return true;
    size_t grown = (written + more + 1) * 2;
    auto *bigger = static_cast<char *>(Pal_Mem_realloc(out, grown));
    if (bigger == nullptr) return false;
    out = bigger;
    capacity = grown;
    return true;
  };
  const char *const end = text + length;
  const char *copied = text;   // the text before this is in the output
  const char *segment = text;  // where the sheet name of the next reference may start
  Ssml_PendingObject *const before = ctx->definedNames.tail;
  int32_t number = 0;
  long err = 0;
  for (const char *ref = Ssml_AttachedObj_nextCellRef(text, static_cast<int64_t>(length), 0); ref != nullptr && err == 0;
       ref = Ssml_AttachedObj_nextCellRef(segment, end - segment, 0)) {
    const char *bang = ref - 1;
    char16_t *sheet = nullptr;
    bool found = false;
    err = sheetNameOf(ctx, segment, bang, &sheet, &found);
    if (err != 0) break;
    uint32_t firstColumn = 0, firstRow = 0, lastColumn = 0, lastRow = 0;
    const char *after = ref;
    if (found && Ssml_Utils_resolveRefs(ref, &firstColumn, &firstRow, &lastColumn, &lastRow, &after) == 0) {
      size_t head = static_cast<size_t>(ref - copied);
      if (!ensure(head + 5)) {
        Pal_Mem_free(sheet);
        err = Ssml_Err_NoMemory;
        break;
      }
      std::memcpy(out + written, copied, head);
      written += head;
      written += static_cast<size_t>(Ssml_AttachedObj_insertCellRefMarker(out + written));
      copied = after;
      data->referenceCount++;
      if (data->sheetName == nullptr && (data->sheetName = ustrdup(sheet)) == nullptr) err = Ssml_Err_NoMemory;
      // Each reference owns its name: the sheet that takes it may outlive the one that takes the template.
      auto *node = static_cast<Ssml_PendingObject *>(Pal_Mem_calloc(1, sizeof(Ssml_PendingObject)));
      auto *refData = static_cast<Ssml_DefinedNameData *>(Pal_Mem_calloc(1, sizeof(Ssml_DefinedNameData)));
      char16_t *name = data->name != nullptr ? ustrdup(data->name) : nullptr;
      if (err != 0 || node == nullptr || refData == nullptr || (data->name != nullptr && name == nullptr)) {
        Pal_Mem_free(node);
        Pal_Mem_free(refData);
        Pal_Mem_free(sheet);
        Pal_Mem_free(name);
        err = Ssml_Err_NoMemory;
        break;
      }
      *refData = Ssml_DefinedNameData{sheet, name, nullptr, 0, data->localSheetId, 0, ++number};
      *node = Ssml_PendingObject{ssml_attached::kDefinedName, refData, Ssml_CellRef{firstRow, firstColumn},
                                 Ssml_CellRef{lastRow, lastColumn}, nullptr};
      ctx->definedNames.tail->next = node;
      ctx->definedNames.tail = node;
    } else {
      Pal_Mem_free(sheet);
    }
    segment = after > ref ? after : ref;
  }
  if (err != 0) {
    Pal_Mem_free(out);
    return err;
  }
  size_t rest = static_cast<size_t>(end - copied);
  if (!ensure(rest)) {
    Pal_Mem_free(out);
    return Ssml_Err_NoMemory;
  }
  std::memcpy(out + written, copied, rest);
  written += rest;
  out[written] = '\0';
  data->text = out;
  data->length = static_cast<int64_t>(written);
  for (Ssml_PendingObject *node = before != nullptr ? before->next : nullptr; node != nullptr; node = node->next) {
    auto *refData = static_cast<Ssml_DefinedNameData *>(node->data);
    refData->text = static_cast<char *>(Pal_Mem_malloc(written + 1));
    if (refData->text == nullptr) return Ssml_Err_NoMemory;
    std::memcpy(refData->text, out, written + 1);
    refData->length = data->length;
  }
  return 0;
}

}  // namespace

void Ssml_Workbook_endDefinedName(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr) return;
  Ssml_Utils_popElement(&ctx->elementStack);
  Ssml_PendingObject *templ = ctx->openDefinedName;
  ctx->openDefinedName = nullptr;
  char *text = nullptr;
  long err = Ssml_Utils_claimTempBuffer(&ctx->tempBuffer, &text);
  if (err != 0) {
    Ssml_Translate_setError(ctx, nullptr, err);
    return;
  }
  if (text == nullptr || templ == nullptr || ctx->stop != 0) {
    Pal_Mem_free(text);
    return;
  }
  templ->first = kFirstCell;
  templ->last = kLastCell;
  size_t length = std::strlen(text);
  // A name without a reference keeps the whole sheet and no text, and never reaches a sheet.
  if (Ssml_AttachedObj_nextCellRef(text, static_cast<int64_t>(length), 0) != nullptr)
    err = rewriteReferences(ctx, templ, text, length);
  Pal_Mem_free(text);
  if (err != 0) Ssml_Translate_setError(ctx, nullptr, err);
}
