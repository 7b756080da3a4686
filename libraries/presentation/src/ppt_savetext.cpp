// The texts of a PPT save: a slide-list text rebuilt from the text box groups of the model, each run keeping
// the property bytes it was read with while the model still shows them, and the runs encoded back into the
// paragraph and character records of a StyleTextPropAtom.
#include <cstring>

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/text.h"
#include "edr/traverse.h"
#include "pal/bytes.h"
#include "pal/mem.h"
#include "ppt_internal.h"
#include "presentation/ppt_save.h"

namespace {

using namespace ppt_err;
using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// A text object holding just this one unit is not copied into the new text; postVisit writes a kCR
// for the paragraph instead.
constexpr char16_t kParagraphEnd = 0x2029;
constexpr char16_t kCR = 0x0D;

enum Tag : uint8_t { kOther = 0, kParagraph = 1, kSpan = 2 };

// One entry per open group. Groups that are neither paragraph nor span are pushed too, as kOther,
// so that postVisit can pop one entry for each group it leaves.
struct Pushed {
  const uint8_t *data;  // the group's private data: {u64 length, the bytes}, or null
  Tag tag;
};

// A growable array in engine memory of plain records.
template <typename T>
struct Grow {
  // Owned by the struct and freed in its destructor, so a Grow must not be copied by value: both
  // copies would free the same block.
  T *items = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  bool push(const T &item) {
    if (count == capacity) {
      uint32_t room = capacity < 8 ? 8 : capacity * 2;
      // The result goes to a separate pointer because a failed realloc leaves the old block
      // allocated; items then still holds it for the destructor.
      auto *grown = static_cast<T *>(Pal_Mem_realloc(items, size_t(room) * sizeof(T)));
      if (grown == nullptr) return false;
      items = grown;
      capacity = room;
    }
    items[count++] = item;
    return true;
  }
  ~Grow() { Pal_Mem_free(items); }
};

// The state shared by preVisit and postVisit during one traversal. The visitors fill text and both
// run lists together, so the counts in each list add up to the number of units in text, closing
// CRs included.
struct Rebuild {
  PPT_Writer *writer;
  Edr *document;
  // The new text and runs.
  Grow<char16_t> text;
  PPT_ParaRuns paragraphs;
  PPT_CharRuns characters;
  // The open paragraph.
  Edr_Object *paragraph = nullptr;
  uint32_t level = 0;
  bool paragraphHasText = false;
  // Both rules are owned here: each is destroyed before it is replaced, and the destructor takes
  // whatever an early error return leaves behind.
  Edr_StyleRule *paragraphRule = nullptr;
  Edr_StyleRule *spanRule = nullptr;
  Grow<Pushed> stack;
  // The number of paragraph runs when the current character run began, and when the indent level last changed
  // from one paragraph run to the next.
  uint32_t charactersFrom = 0;
  // Compared with charactersFrom to end a character run at a change of level. If the run began at
  // 1 paragraph run and a second one with another level follows, this becomes 2; 2 > 1, so the
  // next text opens a new character run. A third paragraph run at the same level leaves it at 2,
  // and that character run may go on.
  uint32_t levelChangedAt = 0;
  ~Rebuild() {
    PPT_ParaRuns_free(&paragraphs);
    PPT_CharRuns_free(&characters);
    Edr_StyleRule_destroy(paragraphRule);
    Edr_StyleRule_destroy(spanRule);
  }
};

// The bytes of a kept private datum, and their number.
const uint8_t *rawBytes(const uint8_t *data, uint32_t *length) {
  *length = 0;
  if (data == nullptr) return nullptr;
  uint64_t n = 0;
  // Copied rather than read through a cast, since the datum is a plain byte pointer with no
  // promised alignment.
  std::memcpy(&n, data, sizeof n);
  // Run lengths are 32 bits wide, so a longer datum is treated as if there were none instead of
  // having its length cut.
  if (n > 0xFFFFFFFFu) return nullptr;
  *length = uint32_t(n);
  return data + 8;
}

// Searches from the innermost open group outwards and stops at the first with the tag, even when
// its data is null. A span without kept bytes therefore does not borrow those of a group further
// out.
const uint8_t *nearest(const Rebuild *r, Tag tag) {
  for (uint32_t i = r->stack.count; i-- > 0;)
    if (r->stack.items[i].tag == tag) return r->stack.items[i].data;
  return nullptr;
}

uint8_t *copyBytes(const uint8_t *bytes, uint32_t n) {
  // Zero bytes still allocate one, so null means a failed allocation and an empty datum keeps a
  // non-null raw pointer.
  auto *copy = static_cast<uint8_t *>(Pal_Mem_malloc(n == 0 ? 1 : n));
  if (copy != nullptr && n != 0) std::memcpy(copy, bytes, n);
  return copy;
}

// Called whenever a style is changed after parsing. The encoders prefer raw to style, so bytes
// left in place here would write the old property and lose the change.
void dropRaw(uint8_t **raw, uint32_t *length) {
  Pal_Mem_free(*raw);
  *raw = nullptr;
  *length = 0;
}

// Stores a shallow copy. On success the list owns run.raw; on failure the list is unchanged and
// the caller must still free it.
template <typename T>
bool appendRun(PPT_RunList<T> *list, const T &run) {
  if (list->count == list->capacity) {
    uint32_t room = list->capacity < 4 ? 4 : list->capacity * 2;
    auto *grown = static_cast<T *>(Pal_Mem_realloc(list->runs, size_t(room) * sizeof(T)));
    if (grown == nullptr) return false;
    list->runs = grown;
    list->capacity = room;
  }
  list->runs[list->count++] = run;
  return true;
}

// Two null pointers do not count as the same: callers handle that case by comparing the parsed
// styles. A run with kept bytes never equals one without them, even if their parsed styles agree.
bool sameRaw(const uint8_t *a, uint32_t an, const uint8_t *b, uint32_t bn) {
  return a != nullptr && b != nullptr && an == bn && std::memcmp(a, b, an) == 0;
}

bool sameCharStyle(const PPT_CharStyle &a, const PPT_CharStyle &b) {
  return a.flags == b.flags && a.fontStyle == b.fontStyle && a.fontRef == b.fontRef &&
         a.oldEAFontRef == b.oldEAFontRef && a.symbolFontRef == b.symbolFontRef && a.fontSize == b.fontSize &&
         a.position == b.position && a.color == b.color;
}

bool sameParaStyle(const PPT_ParaStyle &a, const PPT_ParaStyle &b) {
  return a.mask == b.mask && a.bulletFlags == b.bulletFlags && a.bulletChar == b.bulletChar &&
         a.bulletFont == b.bulletFont && a.bulletSize == b.bulletSize && a.bulletColor == b.bulletColor &&
         a.alignment == b.alignment && a.lineSpacing == b.lineSpacing && a.spaceBefore == b.spaceBefore &&
         a.spaceAfter == b.spaceAfter && a.leftMargin == b.leftMargin && a.indent == b.indent &&
         a.defaultTabSize == b.defaultTabSize && a.textDirection == b.textDirection;
}

// The index of the font-table entry a family name names: the entry of that very name, else the first whose
// name begins with it, else 0.
uint16_t fontIndex(const PPT_Writer *writer, const char16_t *name) {
  // Index 0 is also the answer when there is no name or no font table, so a caller cannot tell a
  // miss from a match on the first entry.
  if (name == nullptr || writer->fonts == nullptr) return 0;
  size_t n = 0;
  while (name[n] != 0) ++n;
  int32_t prefix = -1;
  // The index has to fit the 16-bit result, so entries past 0xFFFF are not looked at.
  for (uint32_t i = 0; i < writer->fontCount && i <= 0xFFFF; ++i) {
    const char16_t *entry = writer->fonts[i].name;
    size_t k = 0;
    while (k < n && entry[k] == name[k]) ++k;
    // The comparison stops at the entry's terminator, because name[k] is not zero while k < n; a
    // shorter entry therefore ends up here.
    if (k < n) continue;
    if (entry[k] == 0) return uint16_t(i);
    // A prefix match is only remembered, as an exact one may follow. With the entries "Arial
    // Black" and "Arial", the name "Arial" sets prefix to 0 and then returns 1.
    if (prefix < 0) prefix = int32_t(i);
  }
  return prefix < 0 ? 0 : uint16_t(prefix);
}

// The paragraph run of the open paragraph's data, with the alignment of its rule.
PPT_ParaRun paragraphCandidate(const Rebuild *r) {
  // Starts zeroed: without kept bytes the mask stays 0, and alignment is the one property that can
  // still be set. The returned run owns its raw copy.
  PPT_ParaRun run{};
  run.indentLevel = r->level;
  uint32_t length = 0;
  const uint8_t *raw = rawBytes(nearest(r, kParagraph), &length);
  if (raw != nullptr) {
    PPT_readParaStyle(raw, length, &run.style);
    run.raw = copyBytes(raw, length);
    // If the copy fails, raw stays null with length 0 and the run goes on with the parsed style
    // alone.
    run.rawLength = run.raw != nullptr ? length : 0;
  }
  const Edr_Style_Property *align =
      r->paragraphRule != nullptr ? Edr_StyleRule_getProperty(r->paragraphRule, P::Edr_Style_PropertyType_TextAlign)
                                  : nullptr;
  if (align != nullptr) {
    int32_t value = -1;
    switch (Edr_Style_getPropertyValue(align)) {
      case V::Edr_Style_PropertyValue_Left:
        value = 0;
        break;
      case V::Edr_Style_PropertyValue_Center:
        value = 1;
        break;
      case V::Edr_Style_PropertyValue_Right:
        value = 2;
        break;
      case V::Edr_Style_PropertyValue_Justify:
        value = 3;
        break;
      default:
        break;
    }
    // The kept bytes survive only if they already state this alignment. Bytes with alignment 1
    // stay under a centred rule; under a right-aligned one the style becomes 2 and the bytes are
    // dropped. Other alignment values leave -1, and the run stays as it was read.
    if (value >= 0 && ((run.style.mask & ppt_pf::kAlign) == 0 || run.style.alignment != uint16_t(value))) {
      run.style.alignment = uint16_t(value);
      run.style.mask |= ppt_pf::kAlign;
      dropRaw(&run.raw, &run.rawLength);
    }
  } else if (run.style.mask & ppt_pf::kAlign) {
    // The model no longer shows an alignment although the bytes set one, so the property is
    // removed and the paragraph falls back to what it inherits.
    run.style.mask &= ~ppt_pf::kAlign;
    run.style.alignment = 0;
    dropRaw(&run.raw, &run.rawLength);
  }
  return run;
}

// The character run of the nearest span's data with the span's rule applied; 8 for a colour of another kind.
long characterCandidate(const Rebuild *r, PPT_CharRun *out) {
  PPT_CharRun run{};
  uint32_t length = 0;
  const uint8_t *raw = rawBytes(nearest(r, kSpan), &length);
  if (raw != nullptr) {
    PPT_readCharStyle(raw, length, &run.style);
    run.raw = copyBytes(raw, length);
    run.rawLength = run.raw != nullptr ? length : 0;
  }
  PPT_CharStyle &s = run.style;
  const Edr_StyleRule *rule = r->spanRule;
  // A missing rule reads as a rule with no properties. Font, size and colour are then cleared from
  // the kept style, while bold, italic and underline stay as read.
  auto property = [rule](int32_t id) { return rule != nullptr ? Edr_StyleRule_getProperty(rule, id) : nullptr; };
  auto changed = [&run]() { dropRaw(&run.raw, &run.rawLength); };

  if (const Edr_Style_Property *family = property(P::Edr_Style_PropertyType_FontFamily); family != nullptr) {
    uint16_t index = 0;
    if (Edr_Style_getPropertyValue(family) == V::Edr_Style_PropertyValue_Kind_String) {
      char16_t *name = Edr_Style_getPropertyString(family);
      index = fontIndex(r->writer, name);
      // The string handed out by the property is owned by this function and is freed once the
      // index is known.
      Pal_Mem_free(name);
    }
    if ((s.flags & ppt_cf::kFont) == 0 || s.fontRef != index) {
      s.fontRef = index;
      s.flags |= ppt_cf::kFont;
      changed();
    }
  } else if (s.flags & ppt_cf::kFont) {
    s.flags &= uint8_t(~ppt_cf::kFont);
    s.fontRef = 0;
    changed();
  }

  if (const Edr_Style_Property *size = property(P::Edr_Style_PropertyType_FontSize); size != nullptr) {
    int64_t length16 = Edr_Style_getPropertyLength(size);
    // The factor 9/8192 equals 72/65536, points per inch over 16.16 units, and adding 4096 rounds
    // to the nearest point. A length of 65536 gives 72 and one of 10923 gives 12. The next line
    // clamps the result to 16 bits.
    int64_t points = (length16 * 9 + 4096) / 8192;
    uint16_t value = uint16_t(points < 0 ? 0 : points > 0xFFFF ? 0xFFFF : points);
    if ((s.flags & ppt_cf::kSize) == 0 || s.fontSize != value) {
      s.fontSize = value;
      s.flags |= ppt_cf::kSize;
      changed();
    }
  } else if (s.flags & ppt_cf::kSize) {
    s.flags &= uint8_t(~ppt_cf::kSize);
    s.fontSize = 0;
    changed();
  }

  if (const Edr_Style_Property *color = property(P::Edr_Style_PropertyType_Color); color != nullptr) {
    uint32_t value = 0;
    uint16_t kind = Edr_Style_getPropertyValue(color);
    if (kind == V::Edr_Style_PropertyValue_Kind_ColorIndex) {
      // An indexed colour holds its index in the top byte with the rest zero: index 3 becomes
      // 0x03000000.
      value = uint32_t(Edr_Style_getPropertyColorIndex(color)->index) << 24;
    } else if (kind == V::Edr_Style_PropertyValue_Kind_Color) {
      Edr_Style_Color c = Edr_Style_getPropertyColor(color);
      // A direct colour has red in the lowest byte and 0xFE on top as its marker: r 0x12, g 0x34,
      // b 0x56 become 0xFE563412.
      value = uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | 0xFE000000u;
    } else {
      // The copy has not been handed to the caller yet, and out is not written on this path, so it
      // must be freed here.
      Pal_Mem_free(run.raw);
      return ppt_save_err::kColourKind;
    }
    if ((s.flags & ppt_cf::kColor) == 0 || s.color != value) {
      s.color = value;
      s.flags |= ppt_cf::kColor;
      changed();
    }
  } else if (s.flags & ppt_cf::kColor) {
    s.flags &= uint8_t(~ppt_cf::kColor);
    s.color = 0;
    changed();
  }

  const Edr_Style_Property *weight = property(P::Edr_Style_PropertyType_FontWeight);
  const Edr_Style_Property *style = property(P::Edr_Style_PropertyType_FontStyle);
  const Edr_Style_Property *underline = property(P::Edr_Style_PropertyType_WenaxUnderlineType);
  // One of the three properties is enough to decide all three bits, and those that are absent
  // count as off. With none of them present the kept style is left alone.
  if (weight != nullptr || style != nullptr || underline != nullptr) {
    if ((s.flags & ppt_cf::kStyle) == 0) {
      s.flags |= ppt_cf::kStyle;
      s.fontStyle = 0;
      changed();
    }
    uint8_t bits = uint8_t(
        (weight != nullptr && Edr_Style_getPropertyValue(weight) == V::Edr_Style_PropertyValue_Bold ? 1 : 0) |
        (style != nullptr && Edr_Style_getPropertyValue(style) == V::Edr_Style_PropertyValue_Italic ? 2 : 0) |
        (underline != nullptr && Edr_Style_getPropertyValue(underline) == V::Edr_Style_PropertyValue_Underline ? 4
                                                                                                               : 0));
    // Replaces just the low three bits. A fontStyle of 0x11 under a rule that shows only italic
    // becomes 0x12: bold goes, italic comes, 0x10 stays.
    uint8_t updated = uint8_t((s.fontStyle & ~7u) | bits);
    if (updated != s.fontStyle) {
      s.fontStyle = updated;
      changed();
    }
  }
  *out = run;
  return 0;
}

// The open paragraph's run: the current one goes on when the paragraph shows what it shows.
long updateParagraphRun(Rebuild *r) {
  PPT_ParaRun run = paragraphCandidate(r);
  if (r->paragraphs.count != 0) {
    PPT_ParaRun &current = r->paragraphs.runs[r->paragraphs.count - 1];
    // Kept bytes are compared with kept bytes, and parsed styles only when neither run has any.
    // The level is checked apart because it is not part of the style.
    if (current.indentLevel == run.indentLevel &&
        (sameRaw(current.raw, current.rawLength, run.raw, run.rawLength) ||
         (current.raw == nullptr && run.raw == nullptr && sameParaStyle(current.style, run.style)))) {
      // The run that goes on has its own copy of the bytes, so the candidate's copy is released.
      Pal_Mem_free(run.raw);
      return 0;
    }
  }
  // Worked out before appending, while the last run is still the previous one.
  bool levelChanges =
      r->paragraphs.count != 0 && r->paragraphs.runs[r->paragraphs.count - 1].indentLevel != run.indentLevel;
  if (!appendRun(&r->paragraphs, run)) {
    Pal_Mem_free(run.raw);
    return kNoMemory;
  }
  if (levelChanges) r->levelChangedAt = r->paragraphs.count;
  return 0;
}

// Must follow updateParagraphRun for the same text, because it relies on levelChangedAt and
// paragraphs.count being up to date.
long updateCharacterRun(Rebuild *r) {
  PPT_CharRun run{};
  long err = characterCandidate(r, &run);
  if (err != 0) return err;
  // A character run may span several paragraphs, but not a change of indent level, even when the
  // style is the same on both sides.
  if (r->characters.count != 0 && r->levelChangedAt <= r->charactersFrom) {
    PPT_CharRun &current = r->characters.runs[r->characters.count - 1];
    if (sameRaw(current.raw, current.rawLength, run.raw, run.rawLength) ||
        (current.raw == nullptr && run.raw == nullptr && sameCharStyle(current.style, run.style))) {
      Pal_Mem_free(run.raw);
      return 0;
    }
  }
  if (!appendRun(&r->characters, run)) {
    Pal_Mem_free(run.raw);
    return kNoMemory;
  }
  r->charactersFrom = r->paragraphs.count;
  return 0;
}

// Adds n to the last run of each list, so both lists must already hold a run; callers make sure of
// this through the two update functions. Counts are in UTF-16 units.
long addCharacters(Rebuild *r, const char16_t *units, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (!r->text.push(units[i])) return kNoMemory;
  r->paragraphs.runs[r->paragraphs.count - 1].count += n;
  r->characters.runs[r->characters.count - 1].count += n;
  return 0;
}

int levelOf(const Rebuild *r, uint32_t type) {
  // Type 0 marks a span in preVisit, so it must not match a level atom that happens to be 0.
  if (type == 0) return -1;
  for (int i = 0; i < PPT_TextLevels; ++i)
    if (r->writer->levelAtoms[i] == type) return i;
  return -1;
}

long preVisit(Edr *document, Edr_Object *object, int *, int *, void *data) {
  auto *r = static_cast<Rebuild *>(data);
  if (Edr_Obj_isGroup(document, object)) {
    uint32_t type = 0;
    long err = Edr_Obj_getGroupType(document, object, &type);
    void *priv = nullptr;
    Edr_PrivCopyFn copy = nullptr;
    if (err == 0) err = Edr_Obj_getPrivData(document, object, &priv);
    if (err == 0) err = Edr_Obj_getPrivDataCallbacks(document, object, &copy, nullptr, nullptr);
    if (err != 0) return err;
    Tag tag = kOther;
    // A group without a type is a span, one whose type is among the level atoms is a paragraph of
    // that level, and the remaining ones are only stacked.
    if (type == 0) {
      tag = kSpan;
      Edr_StyleRule_destroy(r->spanRule);
      r->spanRule = nullptr;
      err = Edr_Obj_getGroupInlineStyleRule(document, object, &r->spanRule);
    } else if (int level = levelOf(r, type); level >= 0) {
      tag = kParagraph;
      r->paragraph = object;
      r->level = uint32_t(level);
      r->paragraphHasText = false;
      Edr_StyleRule_destroy(r->paragraphRule);
      r->paragraphRule = nullptr;
      err = Edr_Obj_getGroupInlineStyleRule(document, object, &r->paragraphRule);
    }
    if (err != 0) return err;
    // Data that is not the kept bytes of a paragraph or span is never read as such.
    const uint8_t *bytes = tag != kOther && PPT_isRawTextData(copy) ? static_cast<const uint8_t *>(priv) : nullptr;
    return r->stack.push(Pushed{bytes, tag}) ? 0 : kNoMemory;
  }
  // Text outside an open paragraph is skipped, as there is no paragraph run to count it in.
  if (!Edr_Obj_isText(document, object) || r->paragraph == nullptr) return 0;
  long err = updateParagraphRun(r);
  if (err == 0) err = updateCharacterRun(r);
  if (err != 0) return err;
  // Set for the lone paragraph end mark too. That mark has just chosen the runs by its own span,
  // and the CR added in postVisit is then counted in them.
  r->paragraphHasText = true;
  char16_t *units = nullptr;
  err = Edr_Obj_getText(document, object, &units);
  if (err != 0) return err;
  uint32_t n = 0;
  while (units[n] != 0) ++n;
  if (!(n == 1 && units[0] == kParagraphEnd)) err = addCharacters(r, units, n);
  Pal_Mem_free(units);
  return err;
}

long postVisit(Edr *document, Edr_Object *object, int *, void *data) {
  auto *r = static_cast<Rebuild *>(data);
  // Only groups were pushed, so leaving another object must not pop the stack.
  if (!Edr_Obj_isGroup(document, object)) return 0;
  if (object == r->paragraph) {
    long err = 0;
    // A paragraph that showed no text still ends with its own CR, in its own runs.
    if (!r->paragraphHasText || r->paragraphs.count == 0) err = updateParagraphRun(r);
    if (err == 0 && (!r->paragraphHasText || r->characters.count == 0)) err = updateCharacterRun(r);
    if (err == 0) err = addCharacters(r, &kCR, 1);
    if (err != 0) return err;
    r->paragraph = nullptr;
    Edr_StyleRule_destroy(r->paragraphRule);
    r->paragraphRule = nullptr;
  }
  if (r->stack.count != 0) --r->stack.count;
  // Text that follows the closed group must not take on the rule of a span that has ended.
  Edr_StyleRule_destroy(r->spanRule);
  r->spanRule = nullptr;
  return 0;
}

using pal::le::put16;
using pal::le::put32;

// Appends n bytes at the header's length to the writer's buffer.
long appendBytes(PPT_Writer *writer, Escher_RecordHeader *header, const uint8_t *bytes, size_t n) {
  // The header's length doubles as the write position, so successive calls lay their bytes end to
  // end.
  size_t at = header->length;
  if (n > 0xFFFFFFFFu - at) return kNoMemory;
  long err = PPT_Save_getBuffer(writer, at + n);
  if (err != 0) return err;
  // The buffer pointer is read after PPT_Save_getBuffer, which may have replaced it, and the
  // length grows only once the bytes are in place.
  if (n != 0) std::memcpy(writer->buffer + at, bytes, n);
  header->length = uint32_t(at + n);
  return 0;
}

}  // namespace

// Returns a block the caller must free with Pal_Mem_free, or null with length 0 when memory runs
// out. Bits in initialMask go into the written mask without adding field data.
uint8_t *PPT_encodeParaStyle(const PPT_ParaStyle *s, uint32_t initialMask, size_t *length) {
  *length = 0;
  auto *out = static_cast<uint8_t *>(Pal_Mem_malloc(PPT_MaxParaStyleBytes));
  if (out == nullptr) return nullptr;
  uint32_t mask = initialMask;
  // The first four bytes are reserved for the mask, which is written last, when it is known which
  // fields went out. With every field present the result takes 32 bytes.
  size_t at = 4;
  auto field16 = [&](uint32_t bit, uint32_t value) {
    if ((s->mask & bit) == 0) return;
    put16(out + at, value);
    at += 2;
    mask |= bit;
  };
  // Fields in the order the records hold them.
  if (s->mask & ppt_pf::kBulletFlags) {
    put16(out + at, s->bulletFlags);
    at += 2;
    mask |= s->mask & ppt_pf::kBulletFlags;
  }
  field16(ppt_pf::kBulletChar, s->bulletChar);
  field16(ppt_pf::kBulletFont, s->bulletFont);
  field16(ppt_pf::kBulletSize, uint16_t(s->bulletSize));
  if (s->mask & ppt_pf::kBulletColor) {
    put32(out + at, s->bulletColor);
    at += 4;
    mask |= ppt_pf::kBulletColor;
  }
  field16(ppt_pf::kAlign, s->alignment);
  field16(ppt_pf::kLineSpacing, uint16_t(s->lineSpacing));
  field16(ppt_pf::kSpaceBefore, uint16_t(s->spaceBefore));
  field16(ppt_pf::kSpaceAfter, uint16_t(s->spaceAfter));
  field16(ppt_pf::kLeftMargin, uint16_t(s->leftMargin));
  field16(ppt_pf::kIndent, uint16_t(s->indent));
  field16(ppt_pf::kDefaultTab, s->defaultTabSize);
  field16(ppt_pf::kDirection, s->textDirection);
  put32(out, mask);
  *length = at;
  return out;
}

// The flags byte uses its own bits, so each is translated into the record's mask here. A style
// with only font style and size gives 8 bytes and the mask 0x2FFFF. The caller frees the block.
uint8_t *PPT_encodeCharStyle(const PPT_CharStyle *s, size_t *length) {
  *length = 0;
  auto *out = static_cast<uint8_t *>(Pal_Mem_malloc(PPT_MaxCharStyleBytes));
  if (out == nullptr) return nullptr;
  uint32_t mask = 0;
  size_t at = 4;
  if (s->flags & ppt_cf::kStyle) put16(out + at, s->fontStyle), at += 2, mask |= 0xFFFF;
  if (s->flags & ppt_cf::kFont) put16(out + at, s->fontRef), at += 2, mask |= 0x10000;
  // Comes before the size although its mask bit is higher: readers go by field order, not by bit
  // order, so these lines must not be sorted by mask.
  if (s->flags & ppt_cf::kSymbolFont) put16(out + at, s->symbolFontRef), at += 2, mask |= 0x800000;
  if (s->flags & ppt_cf::kSize) put16(out + at, s->fontSize), at += 2, mask |= 0x20000;
  if (s->flags & ppt_cf::kColor) put32(out + at, s->color), at += 4, mask |= 0x40000;
  if (s->flags & ppt_cf::kPosition) put16(out + at, uint16_t(s->position)), at += 2, mask |= 0x80000;
  put32(out, mask);
  *length = at;
  return out;
}

// Writes for each run a 32-bit count, a 16-bit indent level and the style. An empty list writes
// nothing and succeeds. On an error, the bytes appended so far remain counted in the header's
// length.
long PPT_encodeParaAttrs(PPT_Writer *writer, Escher_RecordHeader *header, const PPT_ParaRuns *runs) {
  if (writer == nullptr || header == nullptr || runs == nullptr) return kNullArgument;
  for (uint32_t i = 0; i < runs->count; ++i) {
    const PPT_ParaRun &run = runs->runs[i];
    // A run can stay at zero when an empty text opened it and the next text needed another one. It
    // covers no characters, so no record is written.
    if (run.count == 0) continue;
    uint8_t head[6];
    put32(head, run.count);
    put16(head + 4, run.indentLevel);
    long err = appendBytes(writer, header, head, sizeof head);
    if (err != 0) return err;
    // Kept bytes go out exactly as read, including properties the parsed style does not hold. They
    // take the place of an encoded style and so start with their own mask.
    if (run.raw != nullptr) {
      err = appendBytes(writer, header, run.raw, run.rawLength);
    } else {
      size_t n = 0;
      uint8_t *style = PPT_encodeParaStyle(&run.style, 0, &n);
      if (style == nullptr) return kNoMemory;
      err = appendBytes(writer, header, style, n);
      Pal_Mem_free(style);
    }
    if (err != 0) return err;
  }
  return 0;
}

// Same scheme as PPT_encodeParaAttrs, but the head has no indent level, and an empty list is
// refused with kNullArgument instead of succeeding.
long PPT_encodeCharAttrs(PPT_Writer *writer, Escher_RecordHeader *header, const PPT_CharRuns *runs) {
  if (writer == nullptr || header == nullptr || runs == nullptr || runs->count == 0) return kNullArgument;
  for (uint32_t i = 0; i < runs->count; ++i) {
    const PPT_CharRun &run = runs->runs[i];
    if (run.count == 0) continue;
    uint8_t head[4];
    put32(head, run.count);
    long err = appendBytes(writer, header, head, sizeof head);
    if (err != 0) return err;
    if (run.raw != nullptr) {
      err = appendBytes(writer, header, run.raw, run.rawLength);
    } else {
      size_t n = 0;
      uint8_t *style = PPT_encodeCharStyle(&run.style, &n);
      if (style == nullptr) return kNoMemory;
      err = appendBytes(writer, header, style, n);
      Pal_Mem_free(style);
    }
    if (err != 0) return err;
  }
  return 0;
}

// Releases what the entry holds but not the entry itself, which can be filled again, as
// PPT_Save_updateText does.
void PPT_slideText_finalise(PPT_TextEntry *entry) {
  if (entry == nullptr) return;
  Pal_Mem_free(entry->text);
  entry->text = nullptr;
  entry->length = 0;
  PPT_ParaRuns_free(&entry->paragraphs);
  PPT_CharRuns_free(&entry->characters);
}

// Walks the text box with preVisit and postVisit, then moves the collected text and runs into the
// entry, which owns them from then on.
long PPT_Save_updateText(PPT_Writer *writer, Edr_Object *textBox, PPT_TextEntry *entry) {
  if (writer == nullptr || textBox == nullptr || entry == nullptr) return kNullArgument;
  // The old contents go first, so after a later error the entry is empty and does not hold its
  // former text.
  PPT_slideText_finalise(entry);
  Rebuild r;
  r.writer = writer;
  r.document = writer->document;
  long err = Edr_traverseHandle(writer->document, preVisit, postVisit, &r, 0, textBox);
  if (err != 0) return err;
  // A text box that shows no paragraph (a placeholder whose slide-list text had no text atom) keeps having no
  // text: an empty text would read back as one empty paragraph, with the master's bullet.
  if (r.paragraphs.count == 0 && r.text.count == 0) return 0;
  // The last paragraph's CR ends the text box; the runs still count it, as the records do.
  if (r.text.count != 0) --r.text.count;
  // One unit more than the length, for the terminator. For a single paragraph "Hi" the entry gets
  // length 2, while its runs count 3 units because of the CR.
  auto *text = static_cast<char16_t *>(Pal_Mem_malloc((size_t(r.text.count) + 1) * sizeof(char16_t)));
  if (text == nullptr) return kNoMemory;
  if (r.text.count != 0) std::memcpy(text, r.text.items, size_t(r.text.count) * sizeof(char16_t));
  text[r.text.count] = 0;
  entry->text = text;
  entry->length = r.text.count;
  entry->paragraphs = r.paragraphs;
  entry->characters = r.characters;
  // The entry now owns the run arrays. Without this reset the destructor of r would free them on
  // return and leave the entry with dangling pointers.
  r.paragraphs = PPT_ParaRuns{};
  r.characters = PPT_CharRuns{};
  return 0;
}
