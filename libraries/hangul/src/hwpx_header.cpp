// The HWPX header part: its flat root table, fonts, character properties, numberings with their level
// formats, bullets and the page-number style, and the character style rules made at its end.
#include <cstring>
#include <iterator>

#include "hangul/docinfo.h"
#include "hangul/hwpx.h"
#include "hwpx_internal.h"
#include "pal/mem.h"
#include "text/utf8.h"

using hwpx_internal::importOf;
using hwpx_internal::recordAt;

namespace {

// The font list starts with room for 16 entries and gains kFontGrowth more each time it fills, so
// the 17th font raises the room to 24 and the 25th to 32.
constexpr uint32_t kFirstFontRoom = 16;
constexpr uint32_t kFontGrowth = 8;
// Stored in shadeColour when a character property has no shade; charPrStart sets it before reading
// the attributes and again for a shadeColor of 0.
constexpr uint32_t kNoShade = 0xFFFFFFFFu;

// Depths of the header scratch: head > refList > list > item > detail.
constexpr int kItemDepth = 3;
// Item handlers store their selection in the record at kItemDepth, and the handlers of the
// elements inside an item read it at kDetailDepth, so both depths must match the nesting of the
// document.
constexpr int kDetailDepth = 4;

// The position of a name is the index used in the per-language arrays. These lower-case names are
// attribute names on fontRef and its siblings; kLangValues holds the same languages in the same
// order as values of the lang attribute.
constexpr const char *kLanguages[Hangul_LangCount] = {"hangul", "latin", "hanja", "japanese", "other", "symbol",
                                                       "user"};
constexpr const char *kLangValues[Hangul_LangCount] = {"HANGUL", "LATIN", "HANJA", "JAPANESE", "OTHER", "SYMBOL",
                                                        "USER"};

// The match is exact and case-sensitive: "latin" gives 1 in kLanguages but -1 in kLangValues. A
// null or unknown name gives -1, which callers must test before using it as an index.
int languageOf(const char *name, const char *const (&names)[Hangul_LangCount]) {
  if (name == nullptr) return -1;
  for (uint32_t i = 0; i < Hangul_LangCount; ++i) {
    if (std::strcmp(names[i], name) == 0) return static_cast<int>(i);
  }
  return -1;
}

HwpML_HeaderScratch *scratchAt(HwpML_ParserFrame *frame, int depth) {
  return recordAt<HwpML_HeaderScratch>(frame, depth);
}

// The character property the scratch at that depth selects; null when none is selected.
Hangul_CharShape *currentCharShape(HwpML_ParserFrame *frame, int depth) {
  Hwpx_Context *c = importOf(frame);
  HwpML_HeaderScratch *s = scratchAt(frame, depth);
  // The index is compared with the count here as well, so detail handlers need only test the
  // result for null.
  if (c == nullptr || s == nullptr || c->charShapes == nullptr || s->charShape >= c->charShapeCount) return nullptr;
  return &c->charShapes[s->charShape];
}

// Handed to allocateList for lists whose entries hold no memory of their own; numberings pass
// releaseNumbering instead.
void noRelease(void *) {}

using hwpx_internal::allocateList;

// ---- Fonts -------------------------------------------------------------------------------------------------

void fontfacesStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  // A font list that already exists means a second fontfaces element, which is refused as a
  // structure error.
  long err = c == nullptr || c->fonts != nullptr ? Hwpx_Err_Structure : 0;
  const char *count = HwpML_getAttribute(attributes, "itemCnt");
  // itemCnt must be present and positive, but its value is not kept: room for the fonts is made as
  // the font elements arrive.
  if (err == 0 && (count == nullptr || HwpML_Util_normalSignedNumber(count) <= 0)) err = Hwpx_Err_Value;
  HwpML_Parser_checkError(frame, err);
}

// Compares the announced counts with the allocated room, not with the number of fonts read. With
// 17 fonts the room is 24, so counts adding up to 24 pass and 25 fails; the unused entries are
// zeroed by fontStart.
void fontfacesEnd(HwpML_ParserFrame *frame) {
  // Leaving on an earlier error also covers a missing context, which fontfacesStart has reported,
  // so c is used below without a null test.
  if (HwpML_Parser_checkError(frame, 0)) return;
  Hwpx_Context *c = importOf(frame);
  // The sum is 64 bits wide so that adding the 32-bit counts cannot wrap round and pass the test.
  uint64_t total = 0;
  for (uint32_t n : c->fontCounts) total += n;
  HwpML_Parser_checkError(frame, total > c->fontCapacity ? Hwpx_Err_Value : 0);
}

void fontfaceStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  int lang = languageOf(HwpML_getAttribute(attributes, "lang"), kLangValues);
  if (c == nullptr || lang < 0) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Value);
    return;
  }
  // Fonts of all languages go into one flat list in document order; this count is what records how
  // many belong to the language. A second fontface for the same language replaces the count.
  c->fontCounts[lang] = HwpML_Util_normalNumber(HwpML_getAttribute(attributes, "fontCnt"));
  HwpML_Parser_checkError(frame, 0);
}

void fontStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  if (c == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  // Equality also holds while both are 0, so the first font makes the initial allocation through
  // the same path.
  if (c->fontCount == c->fontCapacity) {
    uint32_t room = c->fonts == nullptr ? kFirstFontRoom : c->fontCapacity + kFontGrowth;
    // The limit is tested before the size is computed and the memory requested.
    if (room > Hwpx_MaxListItems) {
      HwpML_Parser_checkError(frame, Hwpx_Err_Value);
      return;
    }
    // The result goes into a separate pointer because a failed realloc leaves the old block alive,
    // and c->fonts must still point to it.
    auto *grown = static_cast<Hangul_FaceName *>(Pal_Mem_realloc(c->fonts, sizeof(Hangul_FaceName) * room));
    if (grown == nullptr) {
      HwpML_Parser_checkError(frame, Hwpx_Err_NoMemory);
      return;
    }
    // realloc leaves the added tail undefined. Zeroing it gives a font without a face attribute,
    // and each spare entry, a null name.
    std::memset(grown + c->fontCapacity, 0, sizeof(Hangul_FaceName) * (room - c->fontCapacity));
    c->fonts = grown;
    c->fontCapacity = room;
  }
  // The entry is counted before its name is converted, so if the conversion fails the list holds a
  // counted entry with a null name.
  Hangul_FaceName &font = c->fonts[c->fontCount++];
  const char *face = HwpML_getAttribute(attributes, "face");
  if (face != nullptr) {
    font.name = Ustring_utf8ToUnicode(face);
    if (font.name == nullptr) {
      HwpML_Parser_checkError(frame, Hwpx_Err_NoMemory);
      return;
    }
  }
  HwpML_Parser_checkError(frame, 0);
}

// ---- Character properties ----------------------------------------------------------------------------------

void charPropertiesStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  if (c == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  // Sets both the array and its count from the element's attributes; charPrStart relies on the two
  // agreeing when it checks an id.
  allocateList(frame, attributes, &c->charShapes, &c->charShapeCount, noRelease);
}

void charPrStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  HwpML_HeaderScratch *s = scratchAt(frame, kItemDepth);
  const char *id = HwpML_getAttribute(attributes, "id");
  if (c == nullptr || s == nullptr || id == nullptr || c->charShapes == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  // Character property ids count from 0 and index the array directly, unlike numbering and bullet
  // ids, which count from 1.
  int32_t index = HwpML_Util_normalSignedNumber(id);
  // The negative test must come first, since the cast would turn -1 into a huge unsigned number.
  if (index < 0 || static_cast<uint32_t>(index) >= c->charShapeCount) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  // Remembers the selected property for the elements inside this one, which find it through
  // currentCharShape.
  s->charShape = static_cast<uint32_t>(index);
  Hangul_CharShape &shape = c->charShapes[index];
  // Set before the loop because shadeColor may be absent, and a zeroed field would not mean "no
  // shade".
  shape.shadeColour = kNoShade;
  for (const char **a = attributes; a[0] != nullptr; a += 2) {
    const char *name = a[0];
    const char *value = a[1];
    if (std::strcmp(name, "height") == 0) {
      shape.baseSize = HwpML_Util_normalNumber(value);
    } else if (std::strcmp(name, "textColor") == 0) {
      shape.textColour = HwpML_Util_getColor(value);
    } else if (std::strcmp(name, "shadeColor") == 0) {
      uint32_t colour = HwpML_Util_getColor(value);
      // shadowColour keeps the colour as read, even 0, while shadeColour turns 0 into kNoShade. A
      // result of 0x00FF00 is stored unchanged in both.
      shape.shadowColour = colour;
      shape.shadeColour = colour == 0 ? kNoShade : colour;
    } else if (std::strcmp(name, "useFontSpace") == 0) {
      shape.useFontSpace = static_cast<uint32_t>(HwpML_Util_checkOnOff(value));
    } else if (std::strcmp(name, "useKerning") == 0) {
      shape.useKerning = static_cast<uint32_t>(HwpML_Util_checkOnOff(value));
    } else if (std::strcmp(name, "borderFillIDRef") == 0) {
      shape.borderFillId = static_cast<uint16_t>(HwpML_Util_normalNumber(value));
    }
  }
  HwpML_Parser_checkError(frame, 0);
}

// fontRef, ratio, spacing, relSz and offset: one value per language.
void readCharProperties(HwpML_ParserFrame *frame, const char **attributes) {
  Hangul_CharShape *shape = currentCharShape(frame, kDetailDepth);
  if (shape == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  // One handler serves five elements and tells them apart by tag. The header table routes only
  // those five here, so the final else branch can stand for offset.
  uint32_t tag = HwpML_Parser_tagId(frame);
  for (const char **a = attributes; a[0] != nullptr; a += 2) {
    int lang = languageOf(a[0], kLanguages);
    // An attribute that is not a language name ends the element with an error; values from the
    // attributes before it are already stored.
    if (lang < 0) {
      HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
      return;
    }
    // Read as signed because spacing and offset can be negative: "-5" stays -5 in their signed
    // bytes.
    int32_t v = HwpML_Util_normalSignedNumber(a[1]);
    if (tag == Owpml_tagIdOf(Owpml_Ns_Head, "fontRef"))
      shape->faceIds[lang] = static_cast<uint16_t>(v);
    else if (tag == Owpml_tagIdOf(Owpml_Ns_Head, "ratio"))
      shape->widthRatios[lang] = static_cast<uint8_t>(v);
    else if (tag == Owpml_tagIdOf(Owpml_Ns_Head, "spacing"))
      shape->letterSpacings[lang] = static_cast<int8_t>(v);
    else if (tag == Owpml_tagIdOf(Owpml_Ns_Head, "relSz"))
      shape->relativeSizes[lang] = static_cast<uint8_t>(v);
    else
      shape->verticalOffsets[lang] = static_cast<int8_t>(v);
  }
  HwpML_Parser_checkError(frame, 0);
}

// Bits are only ever added, so bold, italic, underline and strikeout may come in any order and a
// repeated element changes nothing.
void setAttributeBits(HwpML_ParserFrame *frame, uint32_t bits) {
  Hangul_CharShape *shape = currentCharShape(frame, kDetailDepth);
  if (shape == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  shape->attributes |= bits;
  HwpML_Parser_checkError(frame, 0);
}

// Italic is bit 0 and bold is bit 1; the underline and strikeout handlers use bits from 2 upwards.
void italicStart(HwpML_ParserFrame *frame, const char **) { setAttributeBits(frame, 1u << 0); }
void boldStart(HwpML_ParserFrame *frame, const char **) { setAttributeBits(frame, 1u << 1); }

void underlineStart(HwpML_ParserFrame *frame, const char **attributes) {
  // The position goes into bits 2 and 3 and the line shape into the bits above them. A missing or
  // unknown type adds no position bits, but the shape is still looked up.
  uint32_t bits = 0;
  const char *type = HwpML_getAttribute(attributes, "type");
  if (type != nullptr) {
    if (std::strcmp(type, "BOTTOM") == 0) bits |= 4;
    if (std::strcmp(type, "CENTER") == 0) bits |= 8;
    if (std::strcmp(type, "TOP") == 0) bits |= 12;
  }
  // The shape bits by line shape: dotted, dashed and double kinds.
  static constexpr uint32_t kShapeBits[17] = {0, 0, 0x10, 0x20, 0x20, 0x20, 0x10, 0x20, 0xA0,
                                              0xA0, 0xA0, 0xA0, 0, 0xA0, 0, 0, 0};
  uint32_t shape = HwpML_Util_getLineShapeType(HwpML_getAttribute(attributes, "shape"));
  // The bound keeps the index inside the table; a larger shape adds nothing. For example, BOTTOM
  // with shape 2 gives 4 | 0x10 = 0x14.
  if (shape < 17) bits |= kShapeBits[shape];
  setAttributeBits(frame, bits);
}

void strikeoutStart(HwpML_ParserFrame *frame, const char **attributes) {
  uint32_t shape = HwpML_Util_getLineShapeType(HwpML_getAttribute(attributes, "shape"));
  // Shapes 1 to 13 set the same bit as a CENTER underline. Any other shape passes 0, which leaves
  // the attributes alone but still reports a missing character property.
  setAttributeBits(frame, shape >= 1 && shape <= 13 ? 8u : 0u);
}

// ---- Numberings and bullets --------------------------------------------------------------------------------

void releaseNumbering(Hangul_NumberingBlock *b) {
  // The token arrays are grown by ruleOrder and owned by their levels; the block itself is an
  // entry of the list and is not freed here.
  for (Hangul_NumberingLevel &level : b->levels) Pal_Mem_free(level.tokens);
}

void numberingsStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  if (c == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  Hangul_DocInfoTables &t = c->docInfo.tables;
  // The release function is needed because each numbering can own one token array per level.
  allocateList(frame, attributes, &t.numberings, &t.numberingCount, releaseNumbering);
}

void numberingStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  HwpML_HeaderScratch *s = scratchAt(frame, kItemDepth);
  if (c == nullptr || s == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  int32_t id = HwpML_Util_normalSignedNumber(HwpML_getAttribute(attributes, "id"));
  // Ids count from 1: with three numberings, 1 to 3 are accepted, and currentLevel subtracts 1 to
  // find the entry.
  if (id < 1 || static_cast<uint32_t>(id) > c->docInfo.tables.numberingCount) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Value);
    return;
  }
  s->numberingId = static_cast<uint32_t>(id);
  // Only remembered here; ruleOrder writes it to the block once a paragraph head has text.
  s->numberingStart = HwpML_Util_normalNumber(HwpML_getAttribute(attributes, "start"));
  // Levels follow the order of the paraHead elements, not an attribute: the first one is level 0
  // and paraHeadEnd moves on to the next.
  s->level = 0;
  HwpML_Parser_checkError(frame, 0);
}

// A null or unknown format name falls back to 0, the index of DIGIT.
uint32_t numberFormat(const char *value) {
  int32_t i = hwpxNumberFormatIndex(value);
  return i < 0 ? 0 : static_cast<uint32_t>(i);
}

// The level that the scratch of the paragraph head's numbering selects; null when there is none.
Hangul_NumberingLevel *currentLevel(HwpML_ParserFrame *frame, Hwpx_Context *c, HwpML_HeaderScratch *s,
                                    Hangul_NumberingBlock **block) {
  Hangul_DocInfoTables &t = c->docInfo.tables;
  // numberingId 0 means no numbering is selected. The level is tested too, because paraHeadEnd
  // goes on counting however many paragraph heads there are.
  if (t.numberings == nullptr || s->numberingId < 1 || s->numberingId > t.numberingCount ||
      s->level >= Hangul_NumberingLevels)
    return nullptr;
  (void)frame;
  *block = &t.numberings[s->numberingId - 1];
  // *block is set only on this path, so callers may use it only when the returned level is not
  // null.
  return &(*block)->levels[s->level];
}

void paraHeadStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  HwpML_HeaderScratch *s = scratchAt(frame, kDetailDepth);
  Hangul_NumberingBlock *block = nullptr;
  if (c != nullptr && s != nullptr) {
    Hangul_NumberingLevel *level = currentLevel(frame, c, s, &block);
    // A paragraph head without a matching level is skipped without an error.
    if (level != nullptr) level->shape = numberFormat(HwpML_getAttribute(attributes, "numFormat"));
  }
  HwpML_Parser_checkError(frame, 0);
}

// Digits 1 to 7 become codes 0 to 6, so '3' gives 2; the caret is 7, the listed punctuation 8 to
// 12 and N is 14. Any other character, including 0, 8 and 9, becomes 13 and cannot be told apart
// afterwards.
uint8_t tokenOf(char16_t ch) {
  if (ch >= u'1' && ch <= u'7') return static_cast<uint8_t>(ch - u'1');
  switch (ch) {
    case u'.': return 8;
    case u'(': return 9;
    case u')': return 10;
    case u',': return 11;
    case u'-': return 12;
    case u'^': return 7;
    case u'N': return 14;
    default: return 13;
  }
}

// The text of a paragraph head, in as many pieces as the parser delivers: each character's code is appended.
void ruleOrder(HwpML_ParserFrame *frame, const char *text, int32_t length) {
  // Once an error is pending, further text must not change the level.
  if (HwpML_Parser_checkError(frame, 0)) return;
  Hwpx_Context *c = importOf(frame);
  Owpml_Context *package = HwpML_Parser_owpmlContext(frame);
  if (c == nullptr || package == nullptr || package->engine == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Value);
    return;
  }
  HwpML_HeaderScratch *s = scratchAt(frame, kDetailDepth);
  if (s == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  Hangul_NumberingBlock *block = nullptr;
  Hangul_NumberingLevel *level = currentLevel(frame, c, s, &block);
  // Text outside a selected level, or an empty piece, is ignored rather than reported.
  if (level == nullptr || length <= 0) return;
  char16_t *wide = hwpx_internal::utf16Of(text, length);
  if (wide == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_NoMemory);
    return;
  }
  // Counts UTF-16 units up to the terminator, since the byte length of the text differs from the
  // unit count for non-ASCII characters.
  size_t added = 0;
  while (wide[added] != 0) ++added;
  // The extra byte keeps the requested size above 0 even when nothing is added. On failure the old
  // array still belongs to the level, so only the converted text is freed.
  auto *tokens = static_cast<uint8_t *>(Pal_Mem_realloc(level->tokens, level->tokenCount + added + 1));
  if (tokens == nullptr) {
    Pal_Mem_free(wide);
    HwpML_Parser_checkError(frame, Hwpx_Err_NoMemory);
    return;
  }
  // Writing starts behind the tokens already there, so "^1" followed by "." gives 7, 0, 8, just as
  // "^1." in one piece would.
  for (size_t i = 0; i < added; ++i) tokens[level->tokenCount + i] = tokenOf(wide[i]);
  Pal_Mem_free(wide);
  level->tokens = tokens;
  level->tokenCount += static_cast<uint32_t>(added);
  // The block holds the start as one less than the attribute: a start of 5 is stored as 4. Starts
  // of 0 and 1 leave the field untouched.
  if (s->numberingStart > 1) block->start = static_cast<uint16_t>(s->numberingStart - 1);
}

void paraHeadEnd(HwpML_ParserFrame *frame) {
  Hwpx_Context *c = importOf(frame);
  HwpML_HeaderScratch *s = scratchAt(frame, kDetailDepth);
  if (c == nullptr || s == nullptr || c->docInfo.tables.numberings == nullptr) return;
  Hangul_NumberingBlock *block = nullptr;
  Hangul_NumberingLevel *level = currentLevel(frame, c, s, &block);
  // The text caret and N alone is the number of the first level followed by a full stop.
  if (level != nullptr && level->tokenCount == 2 && level->tokens[0] == 7 && level->tokens[1] == 14) {
    // The pair is rewritten in place, so tokenCount stays 2. This waits for the end of the element
    // because the caret and the N may arrive in separate pieces.
    level->tokens[0] = 0;
    level->tokens[1] = Hangul_Token_FullStop;
  }
  // Advances even when no level matched, so each paragraph head takes up one level; past the last
  // level currentLevel returns null.
  ++s->level;
}

void bulletsStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  if (c == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  Hangul_DocInfoTables &t = c->docInfo.tables;
  // A bullet entry is a single UTF-16 unit, so there is nothing to release per item.
  allocateList(frame, attributes, &t.bullets, &t.bulletCount, noRelease);
}

void bulletStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  if (c == nullptr || scratchAt(frame, kItemDepth) == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  Hangul_DocInfoTables &t = c->docInfo.tables;
  int32_t id = HwpML_Util_normalSignedNumber(HwpML_getAttribute(attributes, "id"));
  // As with numberings, ids count from 1 and the entry is id - 1.
  if (id < 1 || static_cast<uint32_t>(id) > t.bulletCount) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Value);
    return;
  }
  const char *ch = HwpML_getAttribute(attributes, "char");
  char16_t unit = 0;
  if (ch != nullptr) {
    char16_t *wide = Ustring_utf8ToUnicode(ch);
    if (wide == nullptr) {
      HwpML_Parser_checkError(frame, Hwpx_Err_NoMemory);
      return;
    }
    // Only the first UTF-16 unit is kept. An empty char attribute yields the terminator, which is
    // 0, the same as a missing one.
    unit = wide[0];
    Pal_Mem_free(wide);
  }
  if (unit >= 0xD801) {
    // The bullet map reads the character where the binary bullet record holds it.
    uint8_t body[14] = {};
    // The unit is stored low byte first: 0xF0B7 puts 0xB7 at offset 12 and 0xF0 at 13. The call
    // gets the address of unit and may replace it; its return value is not used.
    body[12] = static_cast<uint8_t>(unit & 0xFF);
    body[13] = static_cast<uint8_t>(unit >> 8);
    (void)Hangul_Util_getTabStopSymbol(body, &unit);
  }
  t.bullets[id - 1] = unit;
  HwpML_Parser_checkError(frame, 0);
}

// ---- Styles and the end of the header ----------------------------------------------------------------------

void styleStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  const char *english = HwpML_getAttribute(attributes, "engName");
  // The style is found by its English name; other styles have no effect, and a later match
  // replaces an earlier one.
  if (c != nullptr && english != nullptr && std::strcmp(english, "Page Number") == 0)
    c->pageNumberCharShape = HwpML_Util_normalNumber(HwpML_getAttribute(attributes, "charPrIDRef"));
  HwpML_Parser_checkError(frame, 0);
}

void headEnd(HwpML_ParserFrame *frame) {
  // No style rules are made from a header that has already failed.
  if (HwpML_Parser_checkError(frame, 0)) return;
  Hwpx_Context *c = importOf(frame);
  Owpml_Context *package = HwpML_Parser_owpmlContext(frame);
  if (c == nullptr || package == nullptr || c->builder == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Value);
    return;
  }
  // Counts announced after the font list was checked could reach past it.
  uint64_t total = 0;
  for (uint32_t n : c->fontCounts) total += n;
  if (total > c->fontCapacity) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Value);
    return;
  }
  // The rules draw on both the character properties and the fonts, so they are made when the root
  // element closes and both lists are complete. The call's result is passed on as the parse error.
  HwpML_Parser_checkError(frame,
                          Hangul_Font_Std_createFontStyleRule(package->engine, package->document, c->charShapes,
                                                              c->charShapeCount, c->fonts, c->fontCounts,
                                                              c->builder->sheet));
}

// Start handler for elements whose attributes are not used; it only passes the error state on, as
// nothingAtEnd does at the end tag.
void nothing(HwpML_ParserFrame *frame, const char **) { HwpML_Parser_checkError(frame, 0); }
void nothingAtEnd(HwpML_ParserFrame *frame) { HwpML_Parser_checkError(frame, 0); }

}  // namespace

// Converts a piece of text given by length. The conversion takes a terminated string, so the bytes
// are first copied and closed with a zero. The caller frees the result with Pal_Mem_free; null
// means that memory ran out.
char16_t *hwpx_internal::utf16Of(const char *bytes, int32_t length) {
  // A negative length counts as 0 and gives an empty string; the copy is then skipped, so bytes is
  // not read.
  size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  char *piece = static_cast<char *>(Pal_Mem_malloc(n + 1));
  if (piece == nullptr) return nullptr;
  if (n > 0) std::memcpy(piece, bytes, n);
  piece[n] = 0;
  char16_t *wide = Ustring_utf8ToUnicode(piece);
  Pal_Mem_free(piece);
  return wide;
}

// An absent, zero or negative itemCnt is success with a count of 0. Only a number above the limit
// is an error, and the count is 0 then too, so a caller never sees an oversized value.
long hwpx_internal::itemCount(const char **attributes, uint32_t limit, uint32_t *count) {
  *count = 0;
  const char *text = HwpML_getAttribute(attributes, "itemCnt");
  if (text == nullptr) return 0;
  int32_t n = HwpML_Util_normalSignedNumber(text);
  if (n <= 0) return 0;
  if (static_cast<uint32_t>(n) > limit) return Hwpx_Err_Value;
  *count = static_cast<uint32_t>(n);
  return 0;
}

// Fills the caller's row array, which must have room for HwpML_HeaderRootRows entries, and returns
// the first free row so that the next table can be built behind it. Null arguments give null.
HwpML_Parser_TableRow *HwpML_Parser_Tables_header_create(HwpML_RootTables *root, HwpML_Parser_Tables *tables,
                                                         HwpML_Parser_TableRow *rows) {
  if (root == nullptr || tables == nullptr || rows == nullptr) return nullptr;
  // Only the addresses of the child nodes are taken here, so their contents may be filled in
  // later, but tables must stay where it is while the rows are in use.
  HwpML_Parser_TableNode *nodes = tables->nodes;
  struct Row {
    const char *name;
    HwpML_StartFn start;
    HwpML_EndFn end;
    HwpML_Parser_TableNode *child;
  };
  // Nested elements such as refList, charProperties and charPr stand side by side in this one
  // table; only elements with a child node have a table of their own. A null handler means nothing
  // is called for that tag.
  const Row header[HwpML_HeaderRootRows] = {
      {"head", nullptr, headEnd, nullptr},
      {"beginNum", nothing, nothingAtEnd, nullptr},
      {"refList", nullptr, nullptr, nullptr},
      {"fontfaces", fontfacesStart, fontfacesEnd, nullptr},
      {"fontface", fontfaceStart, nothingAtEnd, nullptr},
      {"font", fontStart, nothingAtEnd, nullptr},
      {"borderFills", borderFillsStart, nullptr, nullptr},
      {"borderFill", borderFillStart, nullptr, &nodes[HwpML_Node_BorderFill]},
      {"charProperties", charPropertiesStart, nullptr, nullptr},
      {"charPr", charPrStart, nullptr, nullptr},
      {"fontRef", readCharProperties, nullptr, nullptr},
      {"ratio", readCharProperties, nullptr, nullptr},
      {"spacing", readCharProperties, nullptr, nullptr},
      {"relSz", readCharProperties, nullptr, nullptr},
      {"offset", readCharProperties, nullptr, nullptr},
      {"bold", boldStart, nullptr, nullptr},
      {"italic", italicStart, nullptr, nullptr},
      {"strikeout", strikeoutStart, nullptr, nullptr},
      {"underline", underlineStart, nullptr, nullptr},
      {"tabProperties", nullptr, nullptr, nullptr},
      {"numberings", numberingsStart, nullptr, nullptr},
      {"numbering", numberingStart, nullptr, nullptr},
      {"bullets", bulletsStart, nullptr, nullptr},
      {"bullet", bulletStart, nullptr, nullptr},
      {"paraHead", paraHeadStart, paraHeadEnd, &nodes[HwpML_Node_ParaHead]},
      {"paraProperties", paraPropertiesStart, paraPropertiesEnd, &nodes[HwpML_Node_ParaPr]},
      {"styles", nothing, nothingAtEnd, &nodes[HwpML_Node_Styles]},
      {"compatibleDocument", nullptr, nullptr, nullptr},
      {"docOption", nullptr, nullptr, nullptr},
      {"trackchageConfig", nullptr, nullptr, nullptr},
  };
  // Names become tag ids in the head namespace, the same form readCharProperties compares with.
  for (uint32_t i = 0; i < HwpML_HeaderRootRows; ++i)
    rows[i] = {Owpml_tagIdOf(Owpml_Ns_Head, header[i].name), header[i].start, header[i].end, header[i].child};
  // The size given here is that of the record type scratchAt reads, so the two must change
  // together.
  root->header = {static_cast<int64_t>(sizeof(HwpML_HeaderScratch)), nullptr, HwpML_HeaderRootRows, rows};
  return rows + HwpML_HeaderRootRows;
}

// Uses two rows starting at next, which the caller must have available, and returns the row after
// them.
HwpML_Parser_TableRow *HwpML_Parser_Tables_styles_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next) {
  next[0] = {Owpml_tagIdOf(Owpml_Ns_Head, "paraProperties"), nothing, nothingAtEnd, nullptr};
  next[1] = {Owpml_tagIdOf(Owpml_Ns_Head, "style"), styleStart, nothingAtEnd, nullptr};
  tables->nodes[HwpML_Node_Styles] = {0, nullptr, 2, next};
  return next + 2;
}

// A paragraph head has no child rows, only a text handler, so next is returned unchanged for the
// following table.
HwpML_Parser_TableRow *HwpML_Parser_Tables_paraHead_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next) {
  tables->nodes[HwpML_Node_ParaHead] = {0, ruleOrder, 0, next};
  return next;
}

// The position in the list is the format code that numberFormat stores, so the order must not
// change: "ROMAN_CAPITAL" gives 2. A null or unknown name gives -1, which keeps it distinct from
// DIGIT at 0.
int32_t hwpxNumberFormatIndex(const char *value) {
  static constexpr const char *kFormats[] = {"DIGIT",
                                             "CIRCLED_DIGIT",
                                             "ROMAN_CAPITAL",
                                             "ROMAN_SMALL",
                                             "LATIN_CAPITAL",
                                             "LATIN_SMALL",
                                             "CIRCLED_LATIN_CAPITAL",
                                             "CIRCLED_LATIN_SMALL",
                                             "HANGUL_SYLLABLE",
                                             "CIRCLED_HANGUL_SYLLABLE",
                                             "HANGUL_JAMO",
                                             "CIRCLED_HANGUL_JAMO",
                                             "HANGUL_PHONETIC",
                                             "IDEOGRAPH",
                                             "CIRCLED_IDEOGRAPH",
                                             "DECAGON_CIRCLE",
                                             "DECAGON_CIRCLE_HANJA"};
  if (value == nullptr) return -1;
  for (uint32_t i = 0; i < std::size(kFormats); ++i) {
    if (std::strcmp(kFormats[i], value) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}
