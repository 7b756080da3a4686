// The run property record: presence and toggle words, the merge in its fixed order with the exclusive pairs
// of each font name and its theme font, and the comparison the writers use.
#include "wordml/rpr.h"

#include "wordml/props_util.h"

#include "pal/mem.h"

#include <cstring>
#include <initializer_list>

namespace {

// Keeps the properties of a run as fields plus two sets of bits: mask says whether a property is
// present, toggles whether an on/off one is on. An id carries its own place in both, since its low
// two bits pick the word and the rest are the bit, so 0x11 means bit 0x10 of word 1. RunPr_applyTo
// lays one record over another by copying what the source has, and RunPr_compareTo tests two for
// equality. A field counts only while its mask bit is set, so writing one must go with RunPr_set.
uint32_t bitsOf(int32_t id) { return static_cast<uint32_t>(id) & ~3u; }

uint32_t *word(uint32_t (&words)[2], int32_t id) {
  uint32_t w = static_cast<uint32_t>(id) & 3u;
  // There are two words but four possible selectors, so 2 and 3 give null and the callers then do
  // nothing.
  return w < 2 ? &words[w] : nullptr;
}

bool has(const RunPr *p, int32_t id) { return RunPr_isSet(p, id) != 0; }

long replaceString(RunPr *p, char **slot, const char *text, int32_t id) {
  if (p == nullptr || text == nullptr) return RunPr_Err_BadArgument;
  // The cascade of a run sets the same names again and again: a text that fits where the old one was goes
  // there.
  if (*slot != nullptr) {
    size_t length = std::strlen(text);
    // The current text length stands in for the buffer size, which is not stored. After "Calibri"
    // is replaced by "Arial" in place, a later "Cambria" allocates again although the buffer would
    // hold it.
    if (length <= std::strlen(*slot)) {
      // The new text may lie in the same buffer, as when a record is applied to itself, so the
      // copy must allow overlap.
      std::memmove(*slot, text, length + 1);
      RunPr_set(p, id);
      return 0;
    }
  }
  char *copy = Wordml_strdup(text);
  if (copy == nullptr) return RunPr_Err_NoMemory;
  // The old text is freed only once the copy exists, so running out of memory leaves the record as
  // it was.
  Pal_Mem_free(*slot);
  *slot = copy;
  RunPr_set(p, id);
  return 0;
}

// Copies the field by plain assignment, so it suits numbers and the shading value but not the
// strings: two records would then own one buffer and free it twice.
template <typename T>
void take(const RunPr *src, RunPr *dst, int32_t id, T RunPr::*field) {
  if (!has(src, id)) return;
  dst->*field = src->*field;
  RunPr_set(dst, id);
}

// Carries an explicit off as well as an on: if dst has bold on and src has it present but off, dst
// ends with bold present and off.
void takeToggle(const RunPr *src, RunPr *dst, int32_t id) {
  if (!has(src, id)) return;
  RunPr_set(dst, id);
  RunPr_setToggle(dst, id, RunPr_toggle(src, id));
}

// A font name and its theme font: whichever src has wins, and the other member goes absent unless src has
// both.
long takeFont(const RunPr *src, RunPr *dst, int32_t nameId, char *RunPr::*name, int32_t themeId,
              int32_t RunPr::*theme) {
  if (has(src, nameId)) {
    if (src->*name == nullptr) return RunPr_Err_BadArgument;
    // The name is stored before the theme bit is dropped, so a failure here leaves the theme font
    // of dst in force.
    long err = replaceString(dst, &(dst->*name), src->*name, nameId);
    if (err != 0) return err;
    RunPr_unset(dst, themeId);
  }
  // Runs after the name step because that step cleared the theme bit; with both in src, the bit is
  // set again here and both stay present.
  if (has(src, themeId)) {
    dst->*theme = src->*theme;
    RunPr_set(dst, themeId);
    // Clears just the mask bit. The old string stays in its slot, where replaceString can reuse it
    // and RunPr_finalise frees it.
    if (!has(src, nameId)) RunPr_unset(dst, nameId);
  }
  return 0;
}

bool sameString(const char *a, const char *b) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

}  // namespace

void RunPr_initialise(RunPr *p) {
  if (p == nullptr) return;
  // Clears the string pointers without freeing them, so this is for raw memory and not for a
  // record in use.
  std::memset(p, 0, sizeof *p);
  // Zero is a real code for some of these fields, such as a theme colour index, so they get
  // explicit unset values.
  p->color.themeColor = RunPr_NoThemeColor;
  p->hint = RunPr_HintUnset;
  p->underline = RunPr_UnderlineUnset;
  p->highlight.index = RunPr_NoHighlight;
  p->vertAlign = RunPr_VertAlignUnset;
}

// Frees the strings but not the record itself, which belongs to whoever allocated it. With the
// pointers and bits cleared, a second call finds nothing left to free.
void RunPr_finalise(RunPr *p) {
  if (p == nullptr) return;
  for (char **s : {&p->fontAscii, &p->fontCs, &p->fontEastAsia, &p->fontHAnsi, &p->rStyle}) {
    Pal_Mem_free(*s);
    *s = nullptr;
  }
  p->mask[0] = p->mask[1] = 0;
  p->toggles[0] = p->toggles[1] = 0;
}

int32_t RunPr_set(RunPr *p, int32_t id) {
  if (p != nullptr)
    if (uint32_t *m = word(p->mask, id)) *m |= bitsOf(id);
  return static_cast<int32_t>(static_cast<uint32_t>(id) & 3u);
}

// Leaves the field and the toggle bit untouched; like RunPr_set, it returns the word number from
// the id.
int32_t RunPr_unset(RunPr *p, int32_t id) {
  if (p != nullptr)
    if (uint32_t *m = word(p->mask, id)) *m &= ~bitsOf(id);
  return static_cast<int32_t>(static_cast<uint32_t>(id) & 3u);
}

int RunPr_isSet(const RunPr *p, int32_t id) {
  if (p == nullptr || id == 0) return 0;
  // RunPr_Any is a question about the whole record, so it is answered before the id is split into
  // word and bit.
  if (id == RunPr_Any) return (p->mask[0] | p->mask[1]) != 0;
  uint32_t w = static_cast<uint32_t>(id) & 3u;
  if (w >= 2) return 0;
  return (p->mask[w] & bitsOf(id)) != 0;
}

int RunPr_toggle(const RunPr *p, int32_t id) {
  if (p == nullptr) return 0;
  uint32_t w = static_cast<uint32_t>(id) & 3u;
  if (w >= 2) return 0;
  return (p->toggles[w] & bitsOf(id)) != 0;
}

// Does not mark the property present; without a matching RunPr_set the value is ignored by the
// merge.
void RunPr_setToggle(RunPr *p, int32_t id, int on) {
  if (p == nullptr) return;
  if (uint32_t *t = word(p->toggles, id)) {
    if (on)
      *t |= bitsOf(id);
    else
      *t &= ~bitsOf(id);
  }
}

// A null record gives a null slot, which replaceString rejects before reading it. The font setters
// leave the theme bit alone; the exclusive pairing is applied in takeFont.
long RunPr_setFontAscii(RunPr *p, const char *name) {
  return replaceString(p, p != nullptr ? &p->fontAscii : nullptr, name, RunPr_FontAscii);
}
long RunPr_setFontCs(RunPr *p, const char *name) {
  return replaceString(p, p != nullptr ? &p->fontCs : nullptr, name, RunPr_FontCs);
}
long RunPr_setFontEastAsia(RunPr *p, const char *name) {
  return replaceString(p, p != nullptr ? &p->fontEastAsia : nullptr, name, RunPr_FontEastAsia);
}
long RunPr_setFontHAnsi(RunPr *p, const char *name) {
  return replaceString(p, p != nullptr ? &p->fontHAnsi : nullptr, name, RunPr_FontHAnsi);
}
long RunPr_setRStyle(RunPr *p, const char *styleId) {
  return replaceString(p, p != nullptr ? &p->rStyle : nullptr, styleId, RunPr_RStyle);
}

// Properties absent from src keep their value in dst. An error stops the merge midway, so dst then
// holds whatever was merged before it.
long RunPr_applyTo(const RunPr *src, RunPr *dst) {
  if (src == nullptr || dst == nullptr) return RunPr_Err_BadArgument;
  take(src, dst, RunPr_Sz, &RunPr::sz);
  take(src, dst, RunPr_SzCs, &RunPr::szCs);
  take(src, dst, RunPr_Spacing, &RunPr::spacing);
  take(src, dst, RunPr_Scale, &RunPr::scale);
  for (int32_t id : {RunPr_B, RunPr_Strike, RunPr_DStrike, RunPr_Emboss, RunPr_Imprint, RunPr_Outline, RunPr_Shadow,
                     RunPr_SmallCaps, RunPr_Caps, RunPr_Vanish, RunPr_Rtl, RunPr_I, RunPr_Cs, RunPr_BCs, RunPr_ICs})
    takeToggle(src, dst, id);
  long err = takeFont(src, dst, RunPr_FontAscii, &RunPr::fontAscii, RunPr_AsciiTheme, &RunPr::asciiTheme);
  if (err == 0) err = takeFont(src, dst, RunPr_FontCs, &RunPr::fontCs, RunPr_CsTheme, &RunPr::csTheme);
  if (err == 0)
    err = takeFont(src, dst, RunPr_FontEastAsia, &RunPr::fontEastAsia, RunPr_EastAsiaTheme, &RunPr::eastAsiaTheme);
  if (err == 0) err = takeFont(src, dst, RunPr_FontHAnsi, &RunPr::fontHAnsi, RunPr_HAnsiTheme, &RunPr::hAnsiTheme);
  if (err != 0) return err;
  take(src, dst, RunPr_Hint, &RunPr::hint);
  if (has(src, RunPr_RStyle)) {
    if (src->rStyle == nullptr) return RunPr_Err_BadArgument;
    err = replaceString(dst, &dst->rStyle, src->rStyle, RunPr_RStyle);
    if (err != 0) return err;
  }
  take(src, dst, RunPr_Underline, &RunPr::underline);
  takeToggle(src, dst, RunPr_Overline);
  take(src, dst, RunPr_VertAlign, &RunPr::vertAlign);
  take(src, dst, RunPr_VertPosition, &RunPr::vertPosition);
  // Shade and tint have mask bits of their own, so the colour is copied member by member;
  // assigning it whole would overwrite those of dst even when src has none.
  if (has(src, RunPr_Color)) {
    dst->color.isAuto = src->color.isAuto;
    dst->color.rgb = src->color.rgb;
    dst->color.themeColor = src->color.themeColor;
    RunPr_set(dst, RunPr_Color);
  }
  if (has(src, RunPr_ThemeShade)) {
    dst->color.themeShade = src->color.themeShade;
    RunPr_set(dst, RunPr_ThemeShade);
  }
  if (has(src, RunPr_ThemeTint)) {
    dst->color.themeTint = src->color.themeTint;
    RunPr_set(dst, RunPr_ThemeTint);
  }
  if (has(src, RunPr_Highlight)) {
    if (src->highlight.isRgb) {
      dst->highlight.isRgb = 1;
      dst->highlight.rgb = src->highlight.rgb;
    } else {
      dst->highlight.index = src->highlight.index;
    }
    RunPr_set(dst, RunPr_Highlight);
  }
  take(src, dst, RunPr_Shading, &RunPr::shading);
  takeToggle(src, dst, RunPr_SoftHyphen);
  return 0;
}

// Returns 1 for equal and 0 for different, not an ordering.
int RunPr_compareTo(const RunPr *a, const RunPr *b) {
  if (a == nullptr || b == nullptr) return a == b;
  // With equal masks, presence in a implies presence in b, so the tests below ask a alone.
  if (a->mask[0] != b->mask[0] || a->mask[1] != b->mask[1]) return 0;
  if (has(a, RunPr_Sz) && a->sz != b->sz) return 0;
  if (has(a, RunPr_SzCs) && a->szCs != b->szCs) return 0;
  if (has(a, RunPr_Underline) && a->underline != b->underline) return 0;
  if (has(a, RunPr_Color) && a->color.rgb != b->color.rgb) return 0;
  if (has(a, RunPr_Highlight) && a->highlight.index != b->highlight.index) return 0;
  for (int32_t id : {RunPr_B, RunPr_Strike, RunPr_DStrike, RunPr_Vanish, RunPr_I})
    if (has(a, id) && RunPr_toggle(a, id) != RunPr_toggle(b, id)) return 0;
  if (has(a, RunPr_FontAscii) && !sameString(a->fontAscii, b->fontAscii)) return 0;
  if (has(a, RunPr_FontCs) && !sameString(a->fontCs, b->fontCs)) return 0;
  if (has(a, RunPr_FontEastAsia) && !sameString(a->fontEastAsia, b->fontEastAsia)) return 0;
  if (has(a, RunPr_FontHAnsi) && !sameString(a->fontHAnsi, b->fontHAnsi)) return 0;
  return 1;
}
