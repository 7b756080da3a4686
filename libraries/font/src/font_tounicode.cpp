// The ToUnicode CMap of an embedded font: every glyph id mapped back to UTF-16, from the font's own
// character mapping and from extra mappings (ligatures and other substituted glyphs) of the caller.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "font/font_errors.h"
#include "font/font_state.h"
#include "font/font_truetype.h"
#include "font_internal.h"
#include "pal/mem.h"

namespace {

constexpr int32_t kUnits = 0x10000;
constexpr int32_t kMaxUnits = 4;
constexpr int32_t kBlock = 100;
constexpr int32_t kGrowth = 64;

struct Entry {
  uint16_t glyph;
  uint16_t glyphMinusCount;
  uint16_t units[kMaxUnits];
};
static_assert(sizeof(Entry) == 12, "mapping entries are 12 bytes");

struct List {
  Entry *entries = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  ~List() { Pal_Mem_free(entries); }
};

long append(List *list, const Entry &e) {
  if (list->count == list->capacity) {
    auto *grown = static_cast<Entry *>(
        Pal_Mem_realloc(list->entries, sizeof(Entry) * static_cast<size_t>(list->capacity + kGrowth)));
    if (grown == nullptr) return Font_Err_NoMemory;
    list->entries = grown;
    list->capacity += kGrowth;
  }
  list->entries[list->count++] = e;
  return 0;
}

// Control characters make poor text for a glyph that other code units reach as well.
bool isControl(uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// CJK radicals and compatibility ideographs share their glyphs with the unified ideographs they stand for
// in most CJK fonts: the ideograph is the text a reader wants back (U+65E5 for U+2F47, the radical "sun").
bool isCjkAlias(uint32_t c) { return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0xF900 && c <= 0xFAFF); }

// How poor a code unit is as the text of a glyph that others reach too: 0 best, control characters worst.
int poorness(uint32_t c) { return isControl(c) ? 2 : isCjkAlias(c) ? 1 : 0; }

// The Latin ligatures of the alphabetic presentation forms.
bool isPresentationForm(uint32_t c) { return c >= 0xFB00 && c <= 0xFB06; }

#include "../data/presentation_forms.inc"

// A glyph the font's own map reaches through a Hebrew or Arabic presentation form (a contextual form or a
// ligature that shaping chose) gives the letters the document holds, not the form. The letters of a ligature
// go in the order its right-to-left line is drawn, as its glyphs would, so that extraction, which turns the
// line back into reading order, reads them in the document's order.
void toLogicalLetters(Entry *e) {
  if (static_cast<uint16_t>(e->glyph - e->glyphMinusCount) > 1) return;
  const char16_t form = e->units[0];
  if (form < kPresentationFormRows[0].form) return;
  const Font_PresentationFormRow *end = kPresentationFormRows + sizeof kPresentationFormRows / sizeof *kPresentationFormRows;
  const Font_PresentationFormRow *row = std::lower_bound(
      kPresentationFormRows, end, form, [](const Font_PresentationFormRow &r, char16_t c) { return r.form < c; });
  if (row == end || row->form != form) return;
  for (int32_t i = 0; i < kMaxUnits; i++) e->units[i] = i < row->count ? row->units[row->count - 1 - i] : 0;
  e->glyphMinusCount = static_cast<uint16_t>(e->glyph - row->count);
}

long glyphCallbackFn(void *context, Font_Object *, uint16_t glyph, uint16_t, char16_t code) {
  Entry e{glyph, glyph, {static_cast<uint16_t>(code), 0, 0, 0}};
  return append(static_cast<List *>(context), e);
}

int sortFn(const void *a, const void *b) {
  return static_cast<const Entry *>(a)->glyph - static_cast<const Entry *>(b)->glyph;
}

struct Writer {
  Font_WriteFn write;
  void *user;
  long text(const char *s) { return write(user, s, strlen(s)); }
};

long writeEntryEnumerator(Writer *w, const Entry &e, int32_t k, int32_t total) {
  char line[64];
  long err = 0;
  if (k % kBlock == 0) {
    snprintf(line, sizeof line, "%u beginbfchar\n", static_cast<unsigned>(total - k < kBlock ? total - k : kBlock));
    err = w->text(line);
  }
  int32_t units = static_cast<uint16_t>(e.glyph - e.glyphMinusCount);
  if (units < 1) units = 1;
  int n = snprintf(line, sizeof line, "<%04X> <%04X", e.glyph, e.units[0]);
  for (int32_t i = 1; i < units && i < kMaxUnits; i++)
    n += snprintf(line + n, sizeof line - static_cast<size_t>(n), "%04X", e.units[i]);
  snprintf(line + n, sizeof line - static_cast<size_t>(n), ">\n");
  if (err == 0) err = w->text(line);
  if (err == 0 && (k + 1) % kBlock == 0) err = w->text("endbfchar\n");
  return err;
}

long exportCMapLocked(Font_Object *font, Font_WriteFn write, void *userData, Font_ExtraMappingFn extra,
                      void *extraState);

}  // namespace

long Font_Object_convertCMapGlyphRanges(Font_Object *font, Font_GlyphRangeFn callback, void *context) {
  auto *glyphs = static_cast<uint16_t *>(Pal_Mem_malloc(sizeof(uint16_t) * kUnits));
  if (glyphs == nullptr) return Font_Err_NoMemory;
  Font_State *state = stateOf(font);
  long err = state != nullptr ? Font_State_lock(state) : 0;
  if (err == 0) {
    err = mapAllUnits(font, glyphs);
    if (state != nullptr) Font_State_unlock(state);
  }
  for (int32_t c = 1; err == 0 && c < kUnits; c++)
    if (glyphs[c] != 0) err = callback(context, font, glyphs[c], glyphs[c], static_cast<char16_t>(c));
  Pal_Mem_free(glyphs);
  return err;
}

long Font_Object_exportCMap(Font_Object *font, Font_WriteFn write, void *userData, Font_ExtraMappingFn extra,
                            void *extraState) {
  if (font == nullptr || write == nullptr) return Font_Err_MissingArgument;
  Font_State *state = stateOf(font);
  long err = state != nullptr ? Font_State_lock(state) : 0;
  if (err != 0) return err;
  err = exportCMapLocked(font, write, userData, extra, extraState);
  if (state != nullptr) Font_State_unlock(state);
  return err;
}

namespace {

long exportCMapLocked(Font_Object *font, Font_WriteFn write, void *userData, Font_ExtraMappingFn extra,
                      void *extraState) {
  Writer w{write, userData};
  long err = w.text("/CIDInit /ProcSet findresource begin\n");
  if (err != 0) return err;
  List list;
  {
    auto *glyphs = static_cast<uint16_t *>(Pal_Mem_malloc(sizeof(uint16_t) * kUnits));
    auto *chosen = static_cast<uint16_t *>(Pal_Mem_calloc(kUnits, sizeof(uint16_t)));
    err = glyphs != nullptr && chosen != nullptr ? mapAllUnits(font, glyphs) : Font_Err_NoMemory;
    // Each glyph goes back to one code unit: its first that is neither a control character nor a CJK
    // radical or compatibility ideograph, else its first that is no control character, else its first.
    for (int32_t c = 1; err == 0 && c < kUnits; c++) {
      uint16_t g = glyphs[c];
      if (g == 0) continue;
      if (chosen[g] == 0 || poorness(static_cast<uint32_t>(c)) < poorness(chosen[g]))
        chosen[g] = static_cast<uint16_t>(c);
    }
    for (int32_t c = 1; err == 0 && c < kUnits; c++) {
      uint16_t g = glyphs[c];
      if (g != 0 && chosen[g] == c) err = glyphCallbackFn(&list, font, g, g, static_cast<char16_t>(c));
    }
    if (err == 0 && extra != nullptr) {
      // Extra mappings never override the font's own; chosen marks every glyph that has an entry.
      for (;;) {
        uint16_t glyph = 0xFFFF;
        int32_t count = 0;
        const char16_t *units = nullptr;
        err = extra(extraState, &glyph, &count, &units);
        if (err != 0 || glyph == 0xFFFF) break;
        if (count <= 0 || units == nullptr) continue;
        // A Latin ligature character (such as U+FB01) yields to the characters the glyph was substituted
        // from: text extraction should give the letters the document holds.
        bool replace = chosen[glyph] != 0 && isPresentationForm(chosen[glyph]);
        if (chosen[glyph] != 0 && !replace) continue;
        if (count > kMaxUnits) count = kMaxUnits;
        Entry e{glyph, static_cast<uint16_t>(glyph - count), {0, 0, 0, 0}};
        for (int32_t i = 0; i < count; i++) e.units[i] = units[i];
        chosen[glyph] = 1;
        int32_t at = -1;
        for (int32_t k = 0; replace && at < 0 && k < list.count; k++)
          if (list.entries[k].glyph == glyph) at = k;
        if (at >= 0) {
          list.entries[at] = e;
        } else {
          err = append(&list, e);
        }
        if (err != 0) break;
      }
      if (err == 0) qsort(list.entries, static_cast<size_t>(list.count), sizeof(Entry), sortFn);
    }
    Pal_Mem_free(glyphs);
    Pal_Mem_free(chosen);
  }
  if (err != 0) return err;
  for (int32_t k = 0; k < list.count; k++) toLogicalLetters(&list.entries[k]);
  char line[64];
  snprintf(line, sizeof line, "%u dict begin\n", 400u);
  const char *head[] = {line,
                        "begincmap\n",
                        "/CIDSystemInfo <<\n/Registry (Adobe) /Ordering (UCS) /Supplement 0\n>> def\n",
                        "/CMapName /Adobe-Identity-UCS def\n",
                        "/CMapType 2 def\n",
                        "1 begincodespacerange\n"};
  for (const char *s : head)
    if (err == 0) err = w.text(s);
  char space[32];
  snprintf(space, sizeof space, "<0000> <%04X>\n", static_cast<unsigned>(Font_Object_getNumberOfGlyphs(font)));
  if (err == 0) err = w.text(space);
  if (err == 0) err = w.text("endcodespacerange\n");
  for (int32_t k = 0; err == 0 && k < list.count; k++) err = writeEntryEnumerator(&w, list.entries[k], k, list.count);
  if (err == 0 && list.count % kBlock != 0) err = w.text("endbfchar\n");
  const char *tail[] = {"endcmap\n", "CMapName currentdict /CMap defineresource pop\n", "end\n", "end\n"};
  for (const char *s : tail)
    if (err == 0) err = w.text(s);
  return err;
}

}  // namespace
