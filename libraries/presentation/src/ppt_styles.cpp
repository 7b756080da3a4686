// PPT text styles: the character and paragraph property records, their runs, the master text styles and the
// ruler, the style sheet of nine text types by five levels, and the styles as model style properties.
#include <cstring>
#include <initializer_list>
#include <string>

#include "edr/edr.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "pal/mem.h"
#include "ppt_internal.h"

// The position in this array is the text type number. The same numbers index the rows of the sheet
// and the typeAtoms, and a master style record carries them as its instance. Reordering the names
// would therefore tie styles to the wrong type. Index 6, TxCenterTitle, is filled from index 0,
// TxTitle, in PPT_StyleSheet_complete.
const char *const PPT_TextTypeNames[PPT_TextTypes] = {"TxTitle", "TxBody",        "TxNotes",       "TxNotUsed",    "TxOther",
                                                      "TxCenterBody", "TxCenterTitle", "TxHalfBody", "TxQuarterBody"};
// The index is the zero-based indent level of a paragraph run, so level 0 is named TxLevel-1 and
// level 4 is named TxLevel-5.
const char *const PPT_TextLevelNames[PPT_TextLevels] = {"TxLevel-1", "TxLevel-2", "TxLevel-3", "TxLevel-4", "TxLevel-5"};

namespace {

using namespace ppt_err;
using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// Both the size of the stack buffer in PPT_readTxMasterStyleAtom and the longest record it
// accepts. The length is compared with it before the read, which keeps the read inside the buffer.
constexpr size_t kMaxMasterStyle = 350;

// A cursor over a record that fails once a field does not fit.
struct Cursor {
  const uint8_t *p;
  size_t left;
  // Failure is sticky: after one field does not fit, later reads return 0 and consume nothing. A
  // parser can therefore read a whole series of optional fields and test ok once at the end, as
  // long as it does not act on the values before that test.
  bool ok = true;
  uint32_t u16() {
    if (!ok || left < 2) return ok = false, 0;
    uint32_t v = PPT_u16(p);
    p += 2, left -= 2;
    return v;
  }
  uint32_t u32() {
    if (!ok || left < 4) return ok = false, 0;
    uint32_t v = PPT_u32(p);
    p += 4, left -= 4;
    return v;
  }
  // Steps over data that is not kept. A skip that does not fit leaves the position alone and fails
  // the cursor, just like a read.
  bool skip(size_t n) {
    if (!ok || left < n) return ok = false;
    p += n, left -= n;
    return true;
  }
};

// Copies run to the end of the list, growing the array 4, 8, 16 and so on. On failure the list is
// unchanged and the caller still owns run.raw; on success the list owns it. Growth moves the
// array, so a pointer or reference to an earlier element must not be held across a call.
template <typename T>
bool append(PPT_RunList<T> *list, const T &run) {
  if (list->count == list->capacity) {
    uint32_t room = list->capacity < 4 ? 4 : list->capacity * 2;
    auto *grown = static_cast<T *>(Pal_Mem_realloc(list->runs, room * sizeof(T)));
    if (grown == nullptr) return false;
    list->runs = grown;
    list->capacity = room;
  }
  list->runs[list->count++] = run;
  return true;
}

// Frees the raw bytes of each run before the array that holds their pointers, then empties the
// list so that it can be filled or freed again. Two runs must not share one raw block, or it would
// be freed twice.
template <typename T>
void freeRuns(PPT_RunList<T> *list) {
  for (uint32_t i = 0; i < list->count; ++i) Pal_Mem_free(list->runs[i].raw);
  Pal_Mem_free(list->runs);
  *list = PPT_RunList<T>{};
}

uint8_t *copyRaw(const uint8_t *bytes, size_t n) {
  // One byte is allocated for an empty range, so that a null result means lack of memory and not
  // an empty input.
  auto *raw = static_cast<uint8_t *>(Pal_Mem_malloc(n == 0 ? 1 : n));
  if (raw != nullptr && n != 0) std::memcpy(raw, bytes, n);
  return raw;
}

// Destroys the property whether or not the rule accepted it and leaves it initialised again. This
// is what lets the style functions reuse state->scratchProperty for one property after another
// without clean-up on their error paths.
long addProperty(Edr_StyleRule *rule, Edr_Style_Property *p) {
  long err = Edr_StyleRule_addProperty(rule, p);
  Edr_Style_destroyProperty(p);
  Edr_Style_initialiseProperty(p);
  return err;
}

long addKeyword(Edr_StyleRule *rule, Edr_Style_Property *p, int32_t id, uint16_t value) {
  Edr_Style_setPropertyType(p, id, value);
  return addProperty(rule, p);
}

long addLength(Edr_StyleRule *rule, Edr_Style_Property *p, int32_t id, int32_t value) {
  Edr_Style_setPropertyLength(p, id, value);
  return addProperty(rule, p);
}

// Master units to 16.16 inches, rounded; signed, truncating toward zero.
int32_t toInches(int32_t v) { return int32_t((int64_t(v) * 65536 + 288) / 576); }

// A percentage is stored as 16.16 fixed point: v = 100 gives 100 * 65536 = 0x640000. The second
// argument of the create call tells the two forms apart, 1 for a percentage and 0 for a length.
// The height is handed to the property, so it is not freed here.
long addLineHeight(Edr_StyleRule *rule, Edr_Style_Property *p, int32_t id, int32_t v) {
  // v >= 0 is v percent; v < 0 is an absolute length of -v master units.
  Edr_Style_LineHeight *height = nullptr;
  long err = v >= 0 ? Edr_Style_LineHeight_create(&height, 1, v * 65536, 0x640000)
                    : Edr_Style_LineHeight_create(&height, 0, int32_t((int64_t(-v) * 65536 - 288) / 576), 0x640000);
  if (err != 0) return err;
  Edr_Style_setPropertyLineHeight(p, id, height);
  return addProperty(rule, p);
}

long addFontFamily(PPT_Reader *state, Edr_StyleRule *rule, uint32_t index) {
  // A font index outside the table, or an entry without a name, adds no property and counts as
  // success. The text then keeps whatever font its other rules give it, and a bad reference does
  // not stop the import.
  if (index >= state->fontCount || state->fonts[index].name[0] == 0) return 0;
  const char16_t *name = state->fonts[index].name;
  size_t n = std::char_traits<char16_t>::length(name);
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  if (copy == nullptr) return kNoMemory;
  std::memcpy(copy, name, (n + 1) * sizeof(char16_t));
  // A local property is used here instead of the scratch one. The string copy made above stays
  // with it and is not freed in this function once it has been set.
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyString(&p, P::Edr_Style_PropertyType_FontFamily, copy, int64_t(n));
  return addProperty(rule, &p);
}

// The scheme number from the file is the index, so the order must not change: entry 0 is
// AlphaLcPeriod and entry 3 is ArabicPeriod. listTypeFromScheme does the lookup and its range
// check.
constexpr uint16_t kSchemes[] = {
    V::Edr_Style_PropertyValue_AlphaLcPeriod,      V::Edr_Style_PropertyValue_AlphaUcPeriod,
    V::Edr_Style_PropertyValue_ArabicParenR,       V::Edr_Style_PropertyValue_ArabicPeriod,
    V::Edr_Style_PropertyValue_RomanLcParenBoth,   V::Edr_Style_PropertyValue_RomanLcParenR,
    V::Edr_Style_PropertyValue_RomanLcPeriod,      V::Edr_Style_PropertyValue_RomanUcPeriod,
    V::Edr_Style_PropertyValue_AlphaLcParenBoth,   V::Edr_Style_PropertyValue_AlphaLcParenR,
    V::Edr_Style_PropertyValue_AlphaUcParenBoth,   V::Edr_Style_PropertyValue_AlphaUcParenR,
    V::Edr_Style_PropertyValue_ArabicParenBoth,    V::Edr_Style_PropertyValue_ArabicPlain,
    V::Edr_Style_PropertyValue_RomanUcParenBoth,   V::Edr_Style_PropertyValue_RomanUcParenR,
    V::Edr_Style_PropertyValue_Ea1ChsPlain,        V::Edr_Style_PropertyValue_Ea1ChsPeriod,
    V::Edr_Style_PropertyValue_CircleNumDbPlain,   V::Edr_Style_PropertyValue_CircleNumWdWhitePlain,
    V::Edr_Style_PropertyValue_CircleNumWdBlackPlain, V::Edr_Style_PropertyValue_Ea1ChtPlain,
    V::Edr_Style_PropertyValue_Ea1ChtPeriod,       V::Edr_Style_PropertyValue_Arabic1Minus,
    V::Edr_Style_PropertyValue_Arabic2Minus,       V::Edr_Style_PropertyValue_Hebrew2Minus,
    V::Edr_Style_PropertyValue_Ea1JpnKorPlain,     V::Edr_Style_PropertyValue_Ea1JpnKorPeriod,
    V::Edr_Style_PropertyValue_ArabicDbPlain,      V::Edr_Style_PropertyValue_ArabicDbPeriod,
    V::Edr_Style_PropertyValue_ThaiAlphaPeriod,    V::Edr_Style_PropertyValue_ThaiAlphaParenR,
    V::Edr_Style_PropertyValue_ThaiAlphaParenBoth, V::Edr_Style_PropertyValue_ThaiNumPeriod,
    V::Edr_Style_PropertyValue_ThaiNumParenR,      V::Edr_Style_PropertyValue_ThaiNumParenBoth,
    V::Edr_Style_PropertyValue_HindiAlphaPeriod,   V::Edr_Style_PropertyValue_HindiNumPeriod,
    V::Edr_Style_PropertyValue_Ea1JpnChsDbPeriod,  V::Edr_Style_PropertyValue_HindiNumParenR,
    V::Edr_Style_PropertyValue_HindiAlpha1Period};
// Catches an entry lost or added by mistake, which would shift the later schemes to the wrong list
// type.
static_assert(sizeof kSchemes / sizeof kSchemes[0] == 41);

}  // namespace

void PPT_ParaRuns_free(PPT_ParaRuns *list) { freeRuns(list); }
void PPT_CharRuns_free(PPT_CharRuns *list) { freeRuns(list); }

void PPT_HyperlinkRefs_free(PPT_HyperlinkRefs *list) {
  Pal_Mem_free(list->refs);
  *list = PPT_HyperlinkRefs{};
}

// Releases the text with its three lists and leaves an empty entry. A text box that shows an entry
// borrows these same pointers, so the entry has to outlive the building of that box.
void PPT_TextEntry_free(PPT_TextEntry *entry) {
  Pal_Mem_free(entry->text);
  PPT_ParaRuns_free(&entry->paragraphs);
  PPT_CharRuns_free(&entry->characters);
  PPT_HyperlinkRefs_free(&entry->refs);
  *entry = PPT_TextEntry{};
}

// Returns the number of bytes used, or 0 on failure. A valid record uses at least the 4 bytes of
// its mask, so 0 cannot be mistaken for a length. When a field is cut off, s may already hold
// earlier fields and their flags, so callers must drop it on 0.
size_t PPT_readCharStyle(const uint8_t *bytes, size_t length, PPT_CharStyle *s) {
  if (length < 4) return 0;
  Cursor c{bytes, length};
  uint32_t mask = c.u32();
  // The low 16 mask bits share one 16-bit style word, which is present once if at least one of
  // them is set. Its low byte is kept.
  if ((mask & 0xFFFF) != 0) {
    s->fontStyle = uint8_t(c.u16());
    s->flags |= ppt_cf::kStyle;
  }
  if (mask & 0x10000) {
    s->fontRef = uint16_t(c.u16());
    s->flags |= ppt_cf::kFont;
  }
  // From here the fields do not follow the order of their mask bits: 0x200000, 0x400000 and
  // 0x800000 come before 0x20000, 0x40000 and 0x80000. The branches must stay in this order, or
  // the later fields would be read from the wrong bytes.
  if (mask & 0x200000) {
    s->oldEAFontRef = uint16_t(c.u16());
    s->flags |= ppt_cf::kOldEAFont;
  }
  // The value is not kept, but its two bytes have to be consumed to reach the fields after it.
  if (mask & 0x400000) c.u16();
  if (mask & 0x800000) {
    s->symbolFontRef = uint16_t(c.u16());
    s->flags |= ppt_cf::kSymbolFont;
  }
  if (mask & 0x20000) {
    s->fontSize = uint16_t(c.u16());
    s->flags |= ppt_cf::kSize;
  }
  if (mask & 0x40000) {
    s->color = c.u32();
    s->flags |= ppt_cf::kColor;
  }
  if (mask & 0x80000) {
    s->position = int16_t(c.u16());
    s->flags |= ppt_cf::kPosition;
  }
  // Drops the mark of the old East Asian font again, so completion does not see that font as set
  // by this record.
  s->flags &= uint8_t(~ppt_cf::kOldEAFont);
  if (!c.ok) return 0;
  return length - c.left;
}

// Reads the optional fields in file order, which is not the order of the mask bits, and returns
// the bytes used or 0 if one is cut off. A mask of 0x1800 means alignment and line spacing, so the
// result is 4 + 2 + 2 = 8. On 0 the record in s may be partly filled.
size_t PPT_readParaStyle(const uint8_t *bytes, size_t length, PPT_ParaStyle *s) {
  Cursor c{bytes, length};
  uint32_t mask = c.u32();
  if (!c.ok) return 0;
  // Four mask bits share one flag word. The bits present are copied to s->mask as they are, so the
  // mask also tells which of the four flags the record stated.
  if (mask & 0xF) {
    s->bulletFlags = uint16_t(c.u16());
    s->mask |= mask & 0xF;
  }
  if (mask & 0x80) s->bulletChar = uint16_t(c.u16()), s->mask |= 0x80;
  if (mask & 0x10) s->bulletFont = uint16_t(c.u16()), s->mask |= 0x10;
  if (mask & 0x40) s->bulletSize = int16_t(c.u16()), s->mask |= 0x40;
  if (mask & 0x20) s->bulletColor = c.u32(), s->mask |= 0x20;
  // Alignment is cut to two bits, which keeps it within the four-entry table in PPT_addParaStyle.
  if (mask & 0x800) s->alignment = uint16_t(c.u16() & 3), s->mask |= 0x800;
  if (mask & 0x1000) s->lineSpacing = int16_t(c.u16()), s->mask |= 0x1000;
  if (mask & 0x2000) s->spaceBefore = int16_t(c.u16()), s->mask |= 0x2000;
  if (mask & 0x4000) s->spaceAfter = int16_t(c.u16()), s->mask |= 0x4000;
  if (mask & 0x100) s->leftMargin = int16_t(c.u16()), s->mask |= 0x100;
  if (mask & 0x400) s->indent = int16_t(c.u16()), s->mask |= 0x400;
  if (mask & 0x8000) s->defaultTabSize = uint16_t(c.u16()), s->mask |= 0x8000;
  // Tab stops are a 16-bit count followed by 4 bytes each. They are not kept, but their length is
  // needed to find the fields that follow: 3 stops take 2 + 12 = 14 bytes.
  if (mask & 0x100000) {
    uint32_t count = c.u16();
    c.skip(size_t(count) * 4);
  }
  if (mask & 0x10000) c.u16();
  // Three mask bits stand for a single 16-bit word, so one read is right even when more than one
  // of them is set.
  if (mask & 0xE0000) c.u16();
  if (mask & 0x200000) s->textDirection = uint16_t(c.u16()), s->mask |= 0x200000;
  if (!c.ok) return 0;
  return length - c.left;
}

// Fills in what s lacks from f and leaves what s already has. If s has the size and f has size and
// colour, missing is the colour alone, and s ends with both. The flags are merged last, so
// completing again from a further fallback takes just what is still open.
void PPT_completeCharStyle(PPT_CharStyle *s, const PPT_CharStyle *f) {
  uint8_t missing = uint8_t(~s->flags & f->flags);
  if (missing & ppt_cf::kStyle) s->fontStyle = f->fontStyle;
  if (missing & ppt_cf::kFont) s->fontRef = f->fontRef;
  if (missing & ppt_cf::kOldEAFont) s->oldEAFontRef = f->oldEAFontRef;
  if (missing & ppt_cf::kSymbolFont) s->symbolFontRef = f->symbolFontRef;
  if (missing & ppt_cf::kSize) s->fontSize = f->fontSize;
  if (missing & ppt_cf::kColor) s->color = f->color;
  if (missing & ppt_cf::kPosition) s->position = f->position;
  s->flags |= missing;
}

// Completes the bullet's font, colour, size and character without touching bulletFlags.
// buildParagraphs relies on that split, because it settles the flag word of a run by itself before
// it calls this.
void PPT_completeBulletStyle(PPT_ParaStyle *s, const PPT_ParaStyle *f) {
  uint32_t missing = ~s->mask & f->mask;
  if (missing & ppt_pf::kBulletFont) s->bulletFont = f->bulletFont;
  if (missing & ppt_pf::kBulletColor) s->bulletColor = f->bulletColor;
  if (missing & ppt_pf::kBulletSize) s->bulletSize = f->bulletSize;
  if (missing & ppt_pf::kBulletChar) s->bulletChar = f->bulletChar;
  s->mask |= missing & ppt_pf::kBulletParts;
}

void PPT_completeParaStyle(PPT_ParaStyle *s, const PPT_ParaStyle *f) {
  // The flag word is taken over whole or not at all: if s has at least one of these mask bits, it
  // keeps its own word, and the single flags are not merged with those of f.
  if ((s->mask & ppt_pf::kBulletFlags) == 0 && (f->mask & ppt_pf::kBulletFlags) != 0) {
    s->bulletFlags = f->bulletFlags;
    s->mask |= ppt_pf::kBulletFlags;
  }
  PPT_completeBulletStyle(s, f);
  // Worked out again here because the two steps above have added bits to s->mask.
  uint32_t missing = ~s->mask & f->mask;
  if (missing & ppt_pf::kAlign) s->alignment = f->alignment;
  if (missing & ppt_pf::kLineSpacing) s->lineSpacing = f->lineSpacing;
  if (missing & ppt_pf::kSpaceBefore) s->spaceBefore = f->spaceBefore;
  if (missing & ppt_pf::kSpaceAfter) s->spaceAfter = f->spaceAfter;
  if (missing & ppt_pf::kLeftMargin) s->leftMargin = f->leftMargin;
  if (missing & ppt_pf::kIndent) s->indent = f->indent;
  if (missing & ppt_pf::kDefaultTab) s->defaultTabSize = f->defaultTabSize;
  if (missing & ppt_pf::kDirection) s->textDirection = f->textDirection;
  if (missing & ppt_pf::kBulletPicture) s->bulletPicture = f->bulletPicture;
  // The scheme and its start number share one mask bit, since the file gives them together, and so
  // they are copied as a pair.
  if (missing & ppt_pf::kAutoNumberScheme) s->autoNumberScheme = f->autoNumberScheme, s->startNumber = f->startNumber;
  s->mask |= missing & (ppt_pf::kAlign | ppt_pf::kLineSpacing | ppt_pf::kSpaceBefore | ppt_pf::kSpaceAfter |
                        ppt_pf::kLeftMargin | ppt_pf::kIndent | ppt_pf::kDefaultTab | ppt_pf::kDirection |
                        ppt_pf::kBulletPicture | ppt_pf::kAutoNumberScheme | ppt_pf::kAutoNumber);
}

// Splits the record into paragraph runs, then character runs, and finally merges the extension
// into the paragraph runs. On an error the lists keep the runs added so far, and the caller has to
// free them.
long PPT_translateStyleTextPropAtom(const uint8_t *body, size_t length, const uint8_t *extension,
                                    size_t extensionLength, uint32_t textLength, PPT_ParaRuns *paragraphs,
                                    PPT_CharRuns *characters) {
  size_t at = 0;
  uint64_t total = 0;
  while (length - at >= 6) {
    uint32_t count = PPT_u32(body + at);
    if (count & 0x80000000u) return kBadFile;
    PPT_ParaRun run{};
    run.count = count;
    run.indentLevel = PPT_u16(body + at + 4);
    // The paragraph run header is 6 bytes, a count and an indent level. If the properties after it
    // cannot be read, the list ends here without an error, and parsing goes on with character runs
    // from the same position.
    size_t used = PPT_readParaStyle(body + at + 6, length - at - 6, &run.style);
    if (used == 0) break;
    run.raw = copyRaw(body + at + 6, used);
    run.rawLength = uint32_t(used);
    // A run owns its raw bytes only once append has succeeded, so they are freed here on failure
    // and nowhere else.
    if (run.raw == nullptr || !append(paragraphs, run)) {
      Pal_Mem_free(run.raw);
      return kNoMemory;
    }
    at += 6 + used;
    total += count;
    // The runs cover one character more than the text, for the end of the last paragraph, and this
    // is what marks the end of the list. With a text of 5, runs of 3 and 3 give 6, which is more
    // than 5, and the next bytes are a character run.
    if (total > textLength) break;
  }
  total = 0;
  while (length - at > 3) {
    uint32_t count = PPT_u32(body + at);
    if (count & 0x80000000u) return kBadFile;
    PPT_CharRun run{};
    run.count = count;
    size_t used = PPT_readCharStyle(body + at + 4, length - at - 4, &run.style);
    if (used == 0) break;
    run.raw = copyRaw(body + at + 4, used);
    run.rawLength = uint32_t(used);
    if (run.raw == nullptr || !append(characters, run)) {
      Pal_Mem_free(run.raw);
      return kNoMemory;
    }
    at += 4 + used;
    total += count;
    if (total > textLength) break;
  }
  if (extension == nullptr) return 0;
  Cursor c{extension, extensionLength};
  // One extension entry belongs to one paragraph run, by position. Entries beyond the last run
  // have a null style: they are parsed to check their length, but store nothing. A pass that does
  // not return reads at least three 32-bit masks, so the loop comes to an end.
  for (uint32_t i = 0; c.left > 0; ++i) {
    if (c.left < 4) return kBadFile;
    PPT_ParaStyle *style = i < paragraphs->count ? &paragraphs->runs[i].style : nullptr;
    uint32_t pf9 = c.u32();
    // Bits in this mask are refused, because the loop has no field length for them. The remaining
    // bits without a branch below consume no bytes.
    if (pf9 & 0x3FFDFF) return kBadFile;
    if (pf9 & 0x800000) {
      uint32_t blip = c.u16();
      if (style != nullptr) style->bulletPicture = uint16_t(blip), style->mask |= ppt_pf::kBulletPicture;
    }
    // A non-zero value switches automatic numbering on. The scheme may be absent, in which case
    // PPT_addParaStyle numbers with ArabicPeriod.
    if (pf9 & 0x2000000) {
      uint32_t has = c.u16();
      if (style != nullptr && has != 0) style->mask |= ppt_pf::kAutoNumber;
    }
    if (pf9 & 0x1000000) {
      uint32_t scheme = c.u16(), start = c.u16();
      if (style != nullptr && c.ok) {
        style->autoNumberScheme = uint16_t(scheme);
        style->startNumber = uint16_t(start);
        style->mask |= ppt_pf::kAutoNumberScheme;
      }
    }
    uint32_t cf9 = c.u32();
    if (!c.ok || (cf9 & 0x7EF0537)) return kBadFile;
    if (cf9 & 0x100000) c.skip(4);
    uint32_t si = c.u32();
    if (!c.ok || (si & 0x207)) return kBadFile;
    if (si & 0x40) c.u16();
    if (si & 0x20) c.skip(4);
    if (!c.ok) return kBadFile;
  }
  return 0;
}

// Sets the ruler's values over those of the paragraph runs, replacing what a run stated itself.
// The runs must therefore have been read before. A cut-off ruler is not an error: the fields that
// were read in full still apply.
void PPT_applyTextRuler(const uint8_t *body, size_t length, PPT_ParaRuns *paragraphs) {
  Cursor c{body, length};
  uint32_t mask = c.u32();
  if (mask & 0x2) c.u16();
  uint16_t tabSize = 0;
  if (mask & 0x1) tabSize = uint16_t(c.u16());
  bool hasTabSize = (mask & 0x1) && c.ok;
  if (mask & 0x4) {
    uint32_t count = c.u16();
    c.skip(size_t(count) * 4);
  }
  int32_t margin[PPT_TextLevels], indent[PPT_TextLevels];
  bool hasMargin[PPT_TextLevels] = {}, hasIndent[PPT_TextLevels] = {};
  for (int level = 0; level < PPT_TextLevels; ++level) {
    // Margin and indent of a level alternate in the data, with separate mask bits: level 2 uses
    // 0x20 for the margin and 0x400 for the indent. The has flags guard the arrays, which are not
    // initialised.
    if (mask & (0x8u << level)) {
      margin[level] = int16_t(c.u16());
      hasMargin[level] = c.ok;
    }
    if (mask & (0x100u << level)) {
      indent[level] = int16_t(c.u16());
      hasIndent[level] = c.ok;
    }
  }
  for (uint32_t i = 0; i < paragraphs->count; ++i) {
    PPT_ParaRun &run = paragraphs->runs[i];
    if (hasTabSize) run.style.defaultTabSize = tabSize, run.style.mask |= ppt_pf::kDefaultTab;
    // A level outside the sheet has no ruler entry, so such a paragraph gets the tab size alone.
    if (run.indentLevel >= uint32_t(PPT_TextLevels)) continue;
    if (hasIndent[run.indentLevel]) run.style.indent = int16_t(indent[run.indentLevel]), run.style.mask |= ppt_pf::kIndent;
    if (hasMargin[run.indentLevel])
      run.style.leftMargin = int16_t(margin[run.indentLevel]), run.style.mask |= ppt_pf::kLeftMargin;
  }
}

long PPT_readTxMasterStyleAtom(PPT_Reader *state, const Escher_RecordHeader *header) {
  if (header->length > kMaxMasterStyle) return kBadFile;
  uint8_t body[kMaxMasterStyle];
  long err = Escher_stream_read(&state->records, body, header->length);
  if (err != 0) return err;
  uint32_t type = header->instance;
  // The first styles stored for TxOther win once their level 0 has character flags. The check
  // comes after the read so that the stream has moved past the record in this case too.
  if (type == PPT_TextTypeOther && (state->sheet[PPT_TextTypeOther][0].chars.flags != 0)) return 0;
  size_t at = 0, length = header->length;
  if (length < 2) return kBadFile;
  uint32_t levels = PPT_u16(body);
  at = 2;
  for (uint32_t level = 0; level < levels; ++level) {
    // Types from 5 upward have an extra 16-bit word in front of each level. It is stepped over,
    // and the array position is used as the level.
    if (type >= 5) {
      if (length - at < 2) return kBadFile;
      at += 2;
    }
    if (length - at < 5) return kBadFile;
    PPT_ParaStyle para{};
    size_t used = PPT_readParaStyle(body + at, length - at, &para);
    if (used == 0) return kBadFile;
    at += used;
    if (length - at < 4) return kBadFile;
    PPT_CharStyle chars{};
    used = PPT_readCharStyle(body + at, length - at, &chars);
    // Character properties that cannot be read end the atom without an error. Levels stored before
    // remain, and the paragraph style of this level is dropped as well.
    if (used == 0) break;
    at += used;
    // Further levels and unknown types are still parsed, so damage in them is reported, but they
    // have no place in the sheet.
    if (type < uint32_t(PPT_TextTypes) && level < uint32_t(PPT_TextLevels)) {
      state->sheet[type][level].paras = para;
      state->sheet[type][level].chars = chars;
    }
  }
  return 0;
}

void PPT_StyleSheet_initialise(PPT_Reader *state) { std::memset(state->sheet, 0, sizeof state->sheet); }

// Levels 1 to 4 lose their masks, while level 0 and the whole TxOther row remain as the base for
// the next completion. Without this, values that completion had copied down would look like values
// stated by a master, and a new level 0 could not replace them.
void PPT_StyleSheet_reset(PPT_Reader *state) {
  for (int type = 0; type < PPT_TextTypes; ++type) {
    if (type == int(PPT_TextTypeOther)) continue;
    for (int level = 1; level < PPT_TextLevels; ++level) {
      state->sheet[type][level].chars.flags = 0;
      state->sheet[type][level].paras.mask = 0;
    }
  }
}

// Works in a fixed order: TxOther feeds level 0 of title and body, then a level takes from the one
// above it, then types 5 to 8 take from title or body. Changing the order changes the result. If
// type 5 states size 28 at level 0 alone, its level 2 becomes 28 in the second step and so keeps
// 28 even if TxBody has 20 there.
void PPT_StyleSheet_complete(PPT_Reader *state) {
  auto &sheet = state->sheet;
  PPT_StyleLevel &other = sheet[PPT_TextTypeOther][0];
  // The document's direction is the last fallback. It must be set before the steps below so that
  // it can pass from TxOther to title and body.
  if ((other.paras.mask & ppt_pf::kDirection) == 0) {
    other.paras.textDirection = uint16_t(state->documentAtom.fRightToLeft ? 1 : 0);
    other.paras.mask |= ppt_pf::kDirection;
  }
  for (int type : {1, 0}) {
    PPT_completeParaStyle(&sheet[type][0].paras, &other.paras);
    PPT_completeCharStyle(&sheet[type][0].chars, &other.chars);
  }
  for (int type = 0; type < PPT_TextTypes; ++type)
    for (int level = 1; level < PPT_TextLevels; ++level) {
      PPT_completeParaStyle(&sheet[type][level].paras, &sheet[type][level - 1].paras);
      PPT_completeCharStyle(&sheet[type][level].chars, &sheet[type][level - 1].chars);
    }
  for (int type : {5, 6, 7, 8}) {
    int from = type == 6 ? 0 : 1;
    for (int level = 0; level < PPT_TextLevels; ++level) {
      PPT_completeParaStyle(&sheet[type][level].paras, &sheet[from][level].paras);
      PPT_completeCharStyle(&sheet[type][level].chars, &sheet[from][level].chars);
    }
  }
}

// Makes one rule for each pair of type and level, 45 in total, selected by the type and level
// atoms that text boxes and paragraphs carry. A non-zero masterAtom narrows the rules to one
// master. Run it after completion, since it writes just what the masks state.
long PPT_StyleSheet_flush(PPT_Reader *state, uint32_t masterAtom) {
  Edr *document = state->document;
  Edr_StyleSheet *sheet = nullptr;
  long err = Edr_StyleSheet_create(document, Edr_StyleSheet_Origin_Author, &sheet);
  for (int type = 0; err == 0 && type < PPT_TextTypes; ++type)
    for (int level = 0; err == 0 && level < PPT_TextLevels; ++level) {
      Edr_StyleRule *rule = nullptr;
      err = Edr_StyleRule_create(&rule);
      if (err == 0 && masterAtom != 0) err = Edr_StyleRule_addSelector(rule, masterAtom, 0, 1);
      if (err == 0) err = Edr_StyleRule_addSelector(rule, state->typeAtoms[type], 0, 1);
      if (err == 0) err = Edr_StyleRule_addSelector(rule, state->levelAtoms[level], 0, 1);
      if (err == 0) err = PPT_addParaStyle(state, &state->sheet[type][level].paras, rule);
      if (err == 0) err = PPT_addCharStyle(state, &state->sheet[type][level].chars, rule);
      if (err == 0) err = Edr_StyleSheet_addRule(sheet, &rule);
      // Runs at the end of each pass, with or without an error, so the steps above test err
      // instead of leaving the loop.
      Edr_StyleRule_destroy(rule);
    }
  if (err == 0) {
    err = Edr_addStyleSheetOnly(document, sheet);
    // The document holds the sheet now, so the pointer is cleared to keep the destroy call below
    // away from it.
    if (err == 0) sheet = nullptr;
  }
  if (sheet != nullptr) Edr_StyleSheet_destroy(sheet);
  return err;
}

// Numbers past the end of the table fall back to ArabicPeriod: 3 finds it in the table, and 41
// gets it as the default.
uint16_t listTypeFromScheme(uint32_t scheme) {
  return scheme < sizeof kSchemes / sizeof kSchemes[0] ? kSchemes[scheme] : uint16_t(V::Edr_Style_PropertyValue_ArabicPeriod);
}

long addColorProperty(PPT_Reader *state, Edr_StyleRule *rule, uint32_t color) {
  Edr_Style_Property *p = &state->scratchProperty;
  // The top byte decides the kind. From 8 upward the low three bytes are a literal colour with red
  // lowest, so 0xFE0000FF is pure red. From 0 to 7 the top byte is itself a colour index, so
  // 0x02000000 is index 2.
  if (color > 0x7FFFFFF) {
    Edr_Style_Color rgba{uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16), 255};
    Edr_Style_setPropertyColor(p, P::Edr_Style_PropertyType_Color, &rgba);
  } else {
    Edr_Style_setPropertyColorIndex(p, P::Edr_Style_PropertyType_Color, uint16_t(color >> 24), 255);
  }
  return addProperty(rule, p);
}

// Writes just the properties whose mask bits are set, so what a paragraph does not state is left
// to the other rules. The scratch property is shared with the helpers: one that has been set must
// be added before the next is set.
long PPT_addParaStyle(PPT_Reader *state, const PPT_ParaStyle *s, Edr_StyleRule *rule) {
  Edr_Style_Property *p = &state->scratchProperty;
  long err = 0;
  uint32_t mask = s->mask;
  if (s->display != 0) err = addKeyword(rule, p, P::Edr_Style_PropertyType_Display, uint16_t(s->display));
  if (err == 0 && (mask & ppt_pf::kIndent))
    err = addLength(rule, p, P::Edr_Style_PropertyType_ListStylePosition, toInches(s->indent));
  // The bullet becomes a rule of its own, nested in the paragraph's rule. It is built from this
  // style alone, so a caller that overrides one part of a bullet must first complete the others,
  // as buildParagraphs does.
  if (err == 0 && (s->bulletFlags & ppt_pf::kHasBullet) && (mask & ppt_pf::kBulletParts)) {
    Edr_StyleRule *marker = nullptr;
    err = Edr_StyleRule_create(&marker);
    if (err == 0) {
      // Numbering goes before a picture, and a picture before a character; the first one present
      // decides what the marker shows.
      if (mask & ppt_pf::kAutoNumber) {
        err = addKeyword(marker, p, P::Edr_Style_PropertyType_ListStyleType,
                         (mask & ppt_pf::kAutoNumberScheme) ? listTypeFromScheme(s->autoNumberScheme)
                                                            : uint16_t(V::Edr_Style_PropertyValue_ArabicPeriod));
      } else if (mask & ppt_pf::kBulletPicture) {
        Edr_Style_setPropertyNumber(p, P::Edr_Style_PropertyType_Drawing_fillBlip, s->bulletPicture);
        err = addProperty(marker, p);
      } else if (mask & ppt_pf::kBulletChar) {
        auto *text = static_cast<char16_t *>(Pal_Mem_malloc(2 * sizeof(char16_t)));
        if (text == nullptr) {
          err = kNoMemory;
        } else {
          text[0] = char16_t(s->bulletChar);
          text[1] = 0;
          Edr_Style_setPropertyString(p, P::Edr_Style_PropertyType_Content, text, 1);
          err = addProperty(marker, p);
        }
      }
    }
    // Font, colour and size each need two things: the flag that says the bullet has its own, and
    // the mask bit that says the value was given.
    if (err == 0 && (s->bulletFlags & ppt_pf::kBulletHasFont) && (mask & ppt_pf::kBulletFont))
      err = addFontFamily(state, marker, s->bulletFont);
    if (err == 0 && (s->bulletFlags & ppt_pf::kBulletHasColor) && (mask & ppt_pf::kBulletColor))
      err = addColorProperty(state, marker, s->bulletColor);
    if (err == 0 && (s->bulletFlags & ppt_pf::kBulletHasSize) && (mask & ppt_pf::kBulletSize)) {
      Edr_Style_setPropertyRelLen(p, P::Edr_Style_PropertyType_FontSize, 8, int32_t(s->bulletSize) * 65536);
      err = addProperty(marker, p);
    }
    // Plain weight, slant and decoration are stated outright, so that the marker does not depend
    // on how the paragraph's text is set.
    if (err == 0) err = addKeyword(marker, p, P::Edr_Style_PropertyType_FontWeight, V::Edr_Style_PropertyValue_Normal);
    if (err == 0) err = addKeyword(marker, p, P::Edr_Style_PropertyType_FontStyle, V::Edr_Style_PropertyValue_Normal);
    if (err == 0)
      err = addKeyword(marker, p, P::Edr_Style_PropertyType_WenaxUnderlineType, V::Edr_Style_PropertyValue_None);
    if (err == 0) err = addKeyword(marker, p, P::Edr_Style_PropertyType_TextDecoration, V::Edr_Style_PropertyValue_None);
    if (err == 0) {
      Edr_Style_setPropertyRule(p, P::Edr_Style_PropertyType_ListStyleType, marker);
      // The property has taken the marker over, and clearing the pointer keeps the destroy call
      // below from freeing it a second time.
      marker = nullptr;
      err = addProperty(rule, p);
    }
    Edr_StyleRule_destroy(marker);
  }
  if (err == 0 && (mask & ppt_pf::kAlign)) {
    static constexpr uint16_t kAlign[4] = {V::Edr_Style_PropertyValue_Left, V::Edr_Style_PropertyValue_Center,
                                           V::Edr_Style_PropertyValue_Right, V::Edr_Style_PropertyValue_Justify};
    err = addKeyword(rule, p, P::Edr_Style_PropertyType_TextAlign, kAlign[s->alignment & 3]);
  }
  // Worked out before the margin, because in right-to-left text the leading margin becomes
  // MarginRight.
  bool rtl = (mask & ppt_pf::kDirection) && s->textDirection == 1;
  if (err == 0 && (mask & ppt_pf::kDirection) && s->textDirection <= 1)
    err = addKeyword(rule, p, P::Edr_Style_PropertyType_Direction,
                     rtl ? V::Edr_Style_PropertyValue_Rtl : V::Edr_Style_PropertyValue_Ltr);
  // A margin of 0 is added too: it is the paragraph's own and overrides a master's.
  if (err == 0 && (mask & ppt_pf::kLeftMargin))
    err = addLength(rule, p, rtl ? P::Edr_Style_PropertyType_MarginRight : P::Edr_Style_PropertyType_MarginLeft,
                    toInches(s->leftMargin));
  // Unsigned arithmetic is needed, as 65535 * 65536 does not fit a signed 32-bit value. A tab size
  // of 576 gives 65536, which is one inch.
  if (err == 0 && (mask & ppt_pf::kDefaultTab))
    err = addLength(rule, p, P::Edr_Style_PropertyType_WenaxTabstopWidth,
                    int32_t((uint32_t(s->defaultTabSize) * 65536u + 256u) / 576u));
  if (err == 0 && (mask & ppt_pf::kSpaceBefore))
    err = addLineHeight(rule, p, P::Edr_Style_PropertyType_MarginTop, s->spaceBefore);
  if (err == 0 && (mask & ppt_pf::kSpaceAfter))
    err = addLineHeight(rule, p, P::Edr_Style_PropertyType_MarginBottom, s->spaceAfter);
  if (err == 0 && (mask & ppt_pf::kLineSpacing))
    err = addLineHeight(rule, p, P::Edr_Style_PropertyType_WenaxLineHeight, s->lineSpacing);
  return err;
}

long PPT_addCharStyle(PPT_Reader *state, const PPT_CharStyle *s, Edr_StyleRule *rule) {
  Edr_Style_Property *p = &state->scratchProperty;
  long err = 0;
  if (s->flags & ppt_cf::kFont) err = addFontFamily(state, rule, s->fontRef);
  if (err == 0 && (s->flags & ppt_cf::kColor)) err = addColorProperty(state, rule, s->color);
  if (err == 0 && (s->flags & ppt_cf::kPosition))
    err = addKeyword(rule, p, P::Edr_Style_PropertyType_VerticalAlign,
                     s->position == 0  ? V::Edr_Style_PropertyValue_Baseline
                     : s->position > 0 ? V::Edr_Style_PropertyValue_Super
                                       : V::Edr_Style_PropertyValue_Sub);
  // Points become 16.16 inches: 18 points give 18 * 65536 / 72 = 16384, a quarter of an inch.
  if (err == 0 && (s->flags & ppt_cf::kSize))
    err = addLength(rule, p, P::Edr_Style_PropertyType_FontSize, int32_t(uint32_t(s->fontSize) * 65536u / 72u));
  // Bold and italic are written in both states, so a run can switch off what its master switched
  // on. For underline and shadow a property is added when the bit is set, and none when it is
  // clear.
  if (err == 0 && (s->flags & ppt_cf::kStyle)) {
    err = addKeyword(rule, p, P::Edr_Style_PropertyType_FontWeight,
                     (s->fontStyle & 1) ? V::Edr_Style_PropertyValue_Bold : V::Edr_Style_PropertyValue_Normal);
    if (err == 0)
      err = addKeyword(rule, p, P::Edr_Style_PropertyType_FontStyle,
                       (s->fontStyle & 2) ? V::Edr_Style_PropertyValue_Italic : V::Edr_Style_PropertyValue_Normal);
    if (err == 0 && (s->fontStyle & 4))
      err = addKeyword(rule, p, P::Edr_Style_PropertyType_WenaxUnderlineType, V::Edr_Style_PropertyValue_Underline);
    if (err == 0 && (s->fontStyle & 0x10)) {
      Edr_Style_Color shadow{0, 0, 0, 128};
      Edr_Style_setPropertyColor(p, P::Edr_Style_PropertyType_TextShadow, &shadow);
      err = addProperty(rule, p);
    }
  }
  return err;
}

// atoms must have room for PPT_TextTypes entries. A name the document does not know gives atom 0
// and is no error; only a null argument makes the call fail.
long PPT_getTextTypeRefs(uint32_t *atoms, Edr *document) {
  if (document == nullptr || atoms == nullptr) return 8;
  for (int i = 0; i < PPT_TextTypes; ++i)
    if (Edr_Dict_findCharString(document, PPT_TextTypeNames[i], &atoms[i]) != 0) atoms[i] = 0;
  return 0;
}

long PPT_getTextLevelRefs(uint32_t *atoms, Edr *document) {
  if (document == nullptr || atoms == nullptr) return 8;
  for (int i = 0; i < PPT_TextLevels; ++i)
    if (Edr_Dict_findCharString(document, PPT_TextLevelNames[i], &atoms[i]) != 0) atoms[i] = 0;
  return 0;
}
