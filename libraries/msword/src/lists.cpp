// Lists and numbering of a DOC file: the list definitions and overrides of a Word 97 file, the four fixed
// lists of a Word 6 or 95 file rewritten from its autonumber descriptors, the running numbers, and the text
// and character properties of a paragraph's number.
#include <cstring>

#include "layout/number.h"
#include "msword/lists.h"
#include "msword/properties.h"
#include "msword/reader.h"
#include "msword/sprm.h"
#include "msword/styles.h"
#include "pal/mem.h"
#include "sprm_internal.h"

namespace {

// Record sizes as they lie in the file. The readers step by these and not by sizeof, so the
// structures in memory may be laid out differently.
constexpr uint32_t kLstfBytes = 28;
constexpr uint32_t kLvlfBytes = 28;
constexpr uint32_t kLfoBytes = 16;
constexpr uint32_t kLfoLvlBytes = 8;
constexpr int32_t kWord6Lists = 4;
// The Word 6 lists: headings, the section's outline, numbered and bulleted paragraphs.
constexpr uint16_t kOutlineOverride = 2;
constexpr uint16_t kNumberedOverride = 3;
constexpr uint16_t kBulletOverride = 4;
// In half points. getListProperties replaces a larger size with the style's.
constexpr int32_t kLargestHps = 32766;

// A bounded reader over the bytes of a table.
struct Cursor {
  const uint8_t *p;
  const uint8_t *end;
  // Compares what is left instead of adding n to p, so a large n cannot wrap the pointer. It needs
  // p <= end: a negative difference would turn into a huge size_t and let every read through.
  bool has(size_t n) const { return static_cast<size_t>(end - p) >= n; }
};

// The zeroed memory matters: the three block pointers start as null, so destroyListLevel can take
// a level that was only half filled.
ListLevel *newLevel() { return static_cast<ListLevel *>(Pal_Mem_calloc(1, sizeof(ListLevel))); }

// A {u16 cb, bytes} block of n bytes; null for none.
uint8_t *modifierBlock(const uint8_t *bytes, uint16_t n, bool *failed) {
  // failed is only ever set, never cleared, so several calls can share one flag that the caller
  // tests once at the end.
  if (n == 0) return nullptr;
  auto *block = static_cast<uint8_t *>(Pal_Mem_malloc(static_cast<size_t>(n) + 2));
  if (block == nullptr) {
    *failed = true;
    return nullptr;
  }
  // The count is stored low byte first whatever the machine, which is how copyListLevel reads it
  // back: 300 bytes give 2C 01.
  block[0] = static_cast<uint8_t>(n);
  block[1] = static_cast<uint8_t>(n >> 8);
  std::memcpy(block + 2, bytes, n);
  return block;
}

// Reads one LVL at the cursor. 0; 1 for memory; 3862 when the bytes run out before its number text ends,
// unless cutText, which keeps the characters there are.
long readLevel(Cursor *c, ListLevel **out, bool cutText) {
  *out = nullptr;
  if (!c->has(kLvlfBytes)) return MSWord_Err_ListTable;
  ListLevel *level = newLevel();
  if (level == nullptr) return 1;
  const uint8_t *f = c->p;
  level->iStartAt = readInt32NoInc(f);
  level->nfc = f[4];
  level->flags = f[5] & msword_lvl::kKept;
  std::memcpy(level->rgbxchNums, f + 6, MSWord_ListLevels);
  level->ixchFollow = f[15];
  level->dxaSpace = readInt32NoInc(f + 16);
  level->dxaIndent = readInt32NoInc(f + 20);
  level->cbGrpprlChpx = f[24];
  level->cbGrpprlPapx = f[25];
  c->p += kLvlfBytes;
  bool failed = false;
  long err = 0;
  // The extra 2 is the character count behind both blocks, so this one test covers every read up
  // to and including cch.
  if (!c->has(level->cbGrpprlPapx + static_cast<size_t>(level->cbGrpprlChpx) + 2)) {
    err = MSWord_Err_ListTable;
  } else {
    // The paragraph modifiers come first in the bytes although their length is the second of the
    // two in the header. Swapping the two reads would hand each block the other's bytes.
    level->papx = modifierBlock(c->p, level->cbGrpprlPapx, &failed);
    c->p += level->cbGrpprlPapx;
    level->chpx = modifierBlock(c->p, level->cbGrpprlChpx, &failed);
    c->p += level->cbGrpprlChpx;
    uint16_t cch = readUint16NoInc(c->p);
    c->p += 2;
    // With cutText the count shrinks to the whole characters left, so 7 remaining bytes give 3
    // characters. Without it the error stands and the text is not read.
    if (!c->has(2 * static_cast<size_t>(cch))) {
      if (!cutText) err = MSWord_Err_ListTable;
      cch = static_cast<uint16_t>((c->end - c->p) / 2);
    }
    if (err == 0 && cch != 0) {
      level->text = static_cast<char16_t *>(Pal_Mem_malloc(2 * static_cast<size_t>(cch)));
      if (level->text == nullptr) failed = true;
      for (uint32_t i = 0; level->text != nullptr && i < cch; i++) level->text[i] = readUint16NoInc(c->p + 2 * i);
      level->cchText = cch;
      c->p += 2 * static_cast<size_t>(cch);
    }
  }
  if (failed) err = 1;
  // On failure *out stays null but the cursor may already have moved, so the caller cannot go on
  // to read the next level.
  if (err != 0) {
    destroyListLevel(level);
    return err;
  }
  *out = level;
  return 0;
}

// Sets the counters back: -1 means no number given yet and makes getListProperties begin at the
// start value. The override pointers are borrowed from info->overrides, so they are dropped and
// not freed. The indent memory of applyLevelIndent is not touched and outlives a restart.
void resetList(ListDefinition *list) {
  for (int i = 0; i < MSWord_ListLevels; i++) {
    list->current[i] = -1;
    list->counted[i] = 0;
    list->overrides[i] = nullptr;
  }
}

// Growing the array can move it, so every ListDefinition pointer or reference taken earlier is
// invalid after this call; an index stays good. The count rises before the caller fills the
// levels, so destroyLevelList also reaches a list whose reading failed halfway.
long appendList(wordDocInfo *info, uint32_t lsid, ListDefinition **out) {
  void *grown = Pal_Mem_realloc(info->lists, (static_cast<size_t>(info->listCount) + 1) * sizeof(ListDefinition));
  if (grown == nullptr) return 1;
  info->lists = static_cast<ListDefinition *>(grown);
  ListDefinition *list = &info->lists[info->listCount++];
  std::memset(list, 0, sizeof *list);
  list->lsid = lsid;
  // The memset is not enough here, because 0 is itself a style index.
  for (uint16_t &istd : list->rgistdPara) istd = MSWord_NoStyle;
  resetList(list);
  *out = list;
  return 0;
}

// Makes lists with ids 1 to 4 and overrides 1 to 4 that name them in the same order, so an
// override number is also its list's id. A failure leaves the part already built for
// createLevelList to free.
long word6Lists(wordDocInfo *info) {
  for (int32_t i = 0; i < kWord6Lists; i++) {
    ListDefinition *list = nullptr;
    if (long err = appendList(info, static_cast<uint32_t>(i + 1), &list); err != 0) return err;
    // Gives the four lists distinct values, 0xFFFFFFFE down to 0xFFFFFFFB.
    list->tplc = static_cast<uint32_t>(-2 - i);
    for (ListLevel *&level : list->levels) {
      if ((level = newLevel()) == nullptr) return 1;
      level->iStartAt = 1;
      level->flags = msword_lvl::kWord6;
    }
  }
  info->overrides = static_cast<ListOverride *>(Pal_Mem_calloc(kWord6Lists, sizeof(ListOverride)));
  if (info->overrides == nullptr) return 1;
  info->overrideCount = kWord6Lists;
  for (int32_t i = 0; i < kWord6Lists; i++) info->overrides[i].lsid = static_cast<uint32_t>(i + 1);
  return 0;
}

// The list that override ilfo (1-based) names; null when there is none.
ListDefinition *listOfOverride(wordDocInfo *info, uint16_t ilfo) {
  // 0 stands for no list, so the valid numbers run from 1 to overrideCount and the array index is
  // one less.
  if (ilfo == 0 || ilfo > info->overrideCount) return nullptr;
  uint32_t index = 0;
  if (getListLevelIndex(info->overrides[ilfo - 1].lsid, &index, info) != 0) return nullptr;
  return &info->lists[index];
}

// Characters past 255 are dropped without an error. The limit keeps every position in the text
// within the single byte that a rgbxchNums entry has.
long appendText(char16_t *text, uint16_t *length, char16_t c) {
  if (*length >= 255) return 0;
  text[(*length)++] = c;
  return 0;
}

}  // namespace

void destroyListLevel(ListLevel *level) {
  if (level == nullptr) return;
  Pal_Mem_free(level->chpx);
  Pal_Mem_free(level->papx);
  Pal_Mem_free(level->text);
  Pal_Mem_free(level);
}

// Makes a deep copy that shares no block with its source; the caller frees it with
// destroyListLevel.
long copyListLevel(const ListLevel *level, ListLevel **out) {
  *out = nullptr;
  ListLevel *copy = newLevel();
  if (copy == nullptr) return 1;
  *copy = *level;
  copy->flags &= msword_lvl::kKept;
  // The structure assignment also copied the source's pointers. They must be cleared before
  // anything can fail, or destroyListLevel(copy) would free blocks that the source still owns.
  copy->chpx = copy->papx = nullptr;
  copy->text = nullptr;
  bool failed = false;
  // The length comes from the count in front of the block, not from cbGrpprlChpx, and the + 2
  // skips that count.
  if (level->chpx != nullptr) copy->chpx = modifierBlock(level->chpx + 2, readUint16NoInc(level->chpx), &failed);
  if (level->papx != nullptr) copy->papx = modifierBlock(level->papx + 2, readUint16NoInc(level->papx), &failed);
  if (level->text != nullptr && level->cchText != 0) {
    copy->text = static_cast<char16_t *>(Pal_Mem_malloc(2 * static_cast<size_t>(level->cchText)));
    if (copy->text == nullptr) failed = true;
    else std::memcpy(copy->text, level->text, 2 * static_cast<size_t>(level->cchText));
  }
  if (failed) {
    destroyListLevel(copy);
    return 1;
  }
  *out = copy;
  return 0;
}

// Frees the lists and their own levels. The overrides each list points to belong to
// info->overrides and are left to destroyLfoList.
void destroyLevelList(wordDocInfo *info) {
  for (uint32_t i = 0; i < info->listCount; i++)
    for (ListLevel *level : info->lists[i].levels) destroyListLevel(level);
  Pal_Mem_free(info->lists);
  info->lists = nullptr;
  info->listCount = 0;
}

// Frees the level overrides together with the level records they own, which are separate from the
// levels of the lists.
void destroyLfoList(wordDocInfo *info) {
  for (uint32_t i = 0; i < info->overrideCount; i++)
    for (LevelOverride *o : info->overrides[i].levels) {
      if (o == nullptr) continue;
      destroyListLevel(o->level);
      Pal_Mem_free(o);
    }
  Pal_Mem_free(info->overrides);
  info->overrides = nullptr;
  info->overrideCount = 0;
}

// The reader's lists as save-as takes them over.
void MSWord_freeLists(ListDefinition *lists, uint32_t count) {
  for (uint32_t i = 0; lists != nullptr && i < count; i++)
    for (ListLevel *level : lists[i].levels) destroyListLevel(level);
  Pal_Mem_free(lists);
}

// Fills info->lists. In a Word 97 file the level records follow the lcbPlfLst bytes of the list
// table, with no length of their own, so the start of the override table serves as their end. In
// an older file it also makes the overrides.
long createLevelList(wordDocInfo *info) {
  if (!MSWord_isWord97(info)) {
    long err = word6Lists(info);
    if (err != 0) {
      destroyLevelList(info);
      destroyLfoList(info);
    }
    return err;
  }
  const FIB &f = info->fib;
  if (f.lcbPlfLst == 0 || f.fcPlfLfo <= f.fcPlfLst) return 0;
  uint8_t *bytes = nullptr;
  long err = MSWord_readStreamBytes(info->table, f.fcPlfLst, f.fcPlfLfo - f.fcPlfLst, &bytes);
  if (err != 0) return err;
  pal::MemPtr<uint8_t> owned(bytes);
  uint32_t length = f.fcPlfLfo - f.fcPlfLst;
  if (length < 2) return 0;
  uint16_t count = readUint16NoInc(bytes);
  if (count == 0) return 0;
  if (length - 2 < kLstfBytes * static_cast<uint32_t>(count)) return MSWord_Err_ListTable;
  // Must come before the cursor is built: a start past the end would break the condition that
  // Cursor::has relies on.
  if (f.lcbPlfLst > length) return MSWord_Err_ListTable;
  Cursor levels{bytes + f.lcbPlfLst, bytes + length};
  for (uint16_t i = 0; i < count && err == 0; i++) {
    const uint8_t *lstf = bytes + 2 + kLstfBytes * static_cast<size_t>(i);
    ListDefinition *list = nullptr;
    if ((err = appendList(info, readUint32NoInc(lstf), &list)) != 0) break;
    list->tplc = readUint32NoInc(lstf + 4);
    for (int k = 0; k < MSWord_ListLevels; k++) list->rgistdPara[k] = readUint16NoInc(lstf + 8 + 2 * k);
    list->fSimpleList = lstf[26] & 1;
    list->fRestartHdn = (lstf[26] >> 1) & 1;
    // A simple list has one level record in the file; its other eight pointers stay null, which
    // getListProperties takes as no number.
    int n = list->fSimpleList != 0 ? 1 : MSWord_ListLevels;
    // The levels of all lists lie in one run in list order, so the lists share one cursor. One
    // unreadable level loses the place of all that follow, and the loops stop there.
    for (int k = 0; k < n && err == 0; k++) err = readLevel(&levels, &list->levels[k], false);
  }
  if (err != 0) {
    destroyLevelList(info);
    // A number text past the bytes drops the whole table.
    return err == MSWord_Err_ListTable ? 1 : err;
  }
  return 0;
}

// Fills info->overrides for a Word 97 file. An older file already has its four from
// createLevelList.
long createLfoList(wordDocInfo *info) {
  if (!MSWord_isWord97(info)) return 0;
  const FIB &f = info->fib;
  if (f.lcbPlfLfo < 4) return 0;
  uint8_t *bytes = nullptr;
  long err = MSWord_readStreamBytes(info->table, f.fcPlfLfo, f.lcbPlfLfo, &bytes);
  if (err != 0) return err;
  pal::MemPtr<uint8_t> owned(bytes);
  uint32_t count = readUint32NoInc(bytes);
  if (count == 0) return 0;
  // Dividing the length avoids the overflow that multiplying a 32-bit count by 16 could give. With
  // 100 bytes, 96 / 16 allows at most 6 overrides.
  if ((f.lcbPlfLfo - 4) / kLfoBytes < count) return MSWord_Err_NotFound;
  info->overrides = static_cast<ListOverride *>(Pal_Mem_calloc(count, sizeof(ListOverride)));
  if (info->overrides == nullptr) return 1;
  info->overrideCount = count;
  Cursor c{bytes + 4 + kLfoBytes * static_cast<size_t>(count), bytes + f.lcbPlfLfo};
  for (uint32_t i = 0; i < count && err == 0; i++) {
    const uint8_t *lfo = bytes + 4 + kLfoBytes * static_cast<size_t>(i);
    ListOverride &o = info->overrides[i];
    o.lsid = readUint32NoInc(lfo);
    // A count above nine is read as no level overrides at all.
    o.clfolvl = lfo[12] > MSWord_ListLevels ? 0 : lfo[12];
    // Every override has its four bytes of data, those without level overrides too.
    if (o.clfolvl == 0) {
      if (c.has(4)) c.p += 4;
      continue;
    }
    if (!c.has(4)) {
      err = MSWord_Err_NotFound;
      break;
    }
    c.p += 4;
    for (uint8_t k = 0; k < o.clfolvl && err == 0; k++) {
      if (!c.has(kLfoLvlBytes)) {
        err = MSWord_Err_NotFound;
        break;
      }
      auto *lvl = static_cast<LevelOverride *>(Pal_Mem_calloc(1, sizeof(LevelOverride)));
      if (lvl == nullptr) {
        err = 1;
        break;
      }
      lvl->iStartAt = readInt32NoInc(c.p);
      lvl->flags = c.p[4];
      c.p += kLfoLvlBytes;
      // Stored before its level is read, so that destroyLfoList frees it when readLevel fails. The
      // index is the order in the file, not the level it applies to; getListProperties takes the
      // level from the flags.
      o.levels[k] = lvl;
      if ((lvl->flags & msword_lfolvl::kFormatting) != 0) {
        // Unlike in createLevelList, a number text that runs past the end is cut short here and
        // the override is kept.
        err = readLevel(&c, &lvl->level, true);
        if (err == MSWord_Err_ListTable) err = MSWord_Err_NotFound;
      }
    }
  }
  if (err != 0) destroyLfoList(info);
  return err;
}

// When the overrides fail, the lists read before them stay in info.
long buildLists(wordDocInfo *info) {
  long err = createLevelList(info);
  if (err == 0) err = createLfoList(info);
  return err;
}

// Searches from the front, so the first of several lists with the same id is found. On failure
// *index is left as it was.
long getListLevelIndex(uint32_t lsid, uint32_t *index, wordDocInfo *info) {
  for (uint32_t i = 0; i < info->listCount; i++)
    if (info->lists[i].lsid == lsid) {
      *index = i;
      return 0;
    }
  return MSWord_Err_NoListDefinition;
}

long resetListNumbering(uint32_t list, wordDocInfo *info) {
  if (list >= info->listCount) return MSWord_Err_ListIndex;
  resetList(&info->lists[list]);
  return 0;
}

// A level without a record is left alone and counts as success; only an index out of range is an
// error.
long resetListLevelNumbering(uint32_t list, int32_t level, wordDocInfo *info) {
  if (list >= info->listCount || level < 0 || level >= MSWord_ListLevels) return MSWord_Err_ListIndex;
  ListDefinition &l = info->lists[list];
  if (l.levels[level] == nullptr) return 0;
  l.current[level] = -1;
  l.counted[level] = 0;
  l.overrides[level] = nullptr;
  return 0;
}

long resetListNumbering(wordDocInfo *info) {
  for (uint32_t i = 0; i < info->listCount; i++) resetList(&info->lists[i]);
  return 0;
}

// Writes value in number format nfc to a new terminated string, which the caller frees with
// Pal_Mem_free. Formats not named in the switch share code 63.
long getListLevelNumberText(int32_t value, uint8_t nfc, char16_t **text) {
  *text = nullptr;
  uint16_t code = 63;
  switch (nfc) {
    case 1:
    case 2:
      // Wraps large values round to 1: 32767 stays, 32768 becomes 1 and 32769 becomes 2.
      if (value >= 32768) value = (value & 0x7FFF) + 1;
      code = nfc == 1 ? 179 : 111;
      break;
    case 3:
    case 4:
      // The same wrap with a smaller range: 780 stays, 781 becomes 1 and 782 becomes 2.
      if (value > 780) value = value % 781 + 1;
      code = nfc == 3 ? 177 : 108;
      break;
    case 11:
      code = 55;
      break;
    case 18:
      code = 54;
      break;
    case 22:
      code = 64;
      break;
    case 24:
      code = 100;
      break;
    case 25:
      code = 99;
      break;
    default:
      break;
  }
  // The first call, without a buffer, only measures; the second writes. A negative result is
  // treated as length 0 and gives an empty string.
  int32_t n = Number_num2string(value, code, nullptr);
  if (n < 0) n = 0;
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc((static_cast<size_t>(n) + 1) * sizeof(char16_t)));
  if (out == nullptr) return 1;
  if (n > 0) Number_num2string(value, code, out);
  out[n] = 0;
  *text = out;
  return 0;
}

// Rewrites level ilvl of the override's list in place from an autonumber descriptor. The ListLevel
// pointer stays valid, but its old text and modifier blocks are freed, so a caller that wants to
// compare them must copy them first.
long convertAnldToLvlf(const ANLD *anld, uint16_t ilfo, uint8_t ilvl, wordDocInfo *info) {
  if (ilfo == 0 || ilfo > info->overrideCount) return MSWord_Err_NoListDefinition;
  ListDefinition *list = listOfOverride(info, ilfo);
  if (list == nullptr) return MSWord_Err_NoListDefinition;
  if (ilvl >= MSWord_ListLevels || list->levels[ilvl] == nullptr) return 0;
  ListLevel *level = list->levels[ilvl];
  Pal_Mem_free(level->chpx);
  Pal_Mem_free(level->papx);
  Pal_Mem_free(level->text);
  level->chpx = level->papx = nullptr;
  level->text = nullptr;
  level->cbGrpprlChpx = level->cbGrpprlPapx = level->cchText = 0;
  level->iStartAt = anld->iStartAt;
  level->nfc = anld->nfc;
  // Only these three fields are replaced; other bits, such as kWord6, survive. The kJc bits are
  // taken over unshifted, while the other two are translated one by one.
  level->flags = static_cast<uint8_t>((level->flags & ~(msword_lvl::kJc | msword_lvl::kPrev | msword_lvl::kPrevSpace)) |
                                      (anld->flags & msword_anld::kJc) |
                                      ((anld->flags & msword_anld::kPrev) != 0 ? msword_lvl::kPrev : 0) |
                                      ((anld->flags & msword_anld::kPrevSpace) != 0 ? msword_lvl::kPrevSpace : 0));
  level->dxaSpace = anld->dxaSpace;
  level->dxaIndent = anld->dxaIndent;
  // The character modifiers the descriptor sets, in the file generation's opcodes.
  const bool w97 = MSWord_isWord97(info);
  // At most 29 bytes are used: five toggles of 3, underline 3, colour 3, font 4 and size 4 with
  // two-byte opcodes. A new modifier must still fit.
  uint8_t grpprl[64];
  uint16_t n = 0;
  auto op = [&](uint16_t op97, uint8_t op6) {
    if (w97) {
      grpprl[n++] = static_cast<uint8_t>(op97);
      grpprl[n++] = static_cast<uint8_t>(op97 >> 8);
    } else {
      grpprl[n++] = op6;
    }
  };
  // set tells whether the descriptor says anything about the property, value whether it is on. Set
  // without value writes operand 0, which turns the property off; without set nothing is written
  // and the paragraph mark's own setting shows through.
  struct Toggle {
    uint16_t set;
    uint16_t value;
    uint16_t op97;
    uint8_t op6;
  };
  static constexpr Toggle kToggles[] = {{msword_anld::kSetBold, msword_anld::kBold, 0x0835, 85},
                                        {msword_anld::kSetItalic, msword_anld::kItalic, 0x0836, 86},
                                        {msword_anld::kSetSmallCaps, msword_anld::kSmallCaps, 0x083A, 90},
                                        {msword_anld::kSetCaps, msword_anld::kCaps, 0x083B, 91},
                                        {msword_anld::kSetStrike, msword_anld::kStrike, 0x0837, 87}};
  for (const Toggle &t : kToggles)
    if ((anld->flags & t.set) != 0) {
      op(t.op97, t.op6);
      grpprl[n++] = (anld->flags & t.value) != 0 ? 1 : 0;
    }
  // kulIco packs the underline in its low three bits and the colour in the upper five: 0x31 is
  // underline 1 and colour 6. The colour is written in every case, the underline only when its
  // flag is set.
  if ((anld->flags & msword_anld::kSetKul) != 0) {
    op(0x2A3E, 94);
    grpprl[n++] = anld->kulIco & 0x07;
  }
  op(0x2A42, 98);
  grpprl[n++] = static_cast<uint8_t>(anld->kulIco >> 3);
  // No font is 0xFFFF in a Word 97 file, but any value with the top bit set in an older one.
  if (w97 ? anld->ftc != 0xFFFF : static_cast<int16_t>(anld->ftc) >= 0) {
    op(0x4A3D, 93);
    grpprl[n++] = static_cast<uint8_t>(anld->ftc);
    grpprl[n++] = static_cast<uint8_t>(anld->ftc >> 8);
  }
  if (anld->hps != 0) {
    op(0x4A43, 99);
    grpprl[n++] = static_cast<uint8_t>(anld->hps);
    grpprl[n++] = static_cast<uint8_t>(anld->hps >> 8);
  }
  bool failed = false;
  level->chpx = modifierBlock(grpprl, n, &failed);
  level->cbGrpprlChpx = n;
  // The number text: the previous level's when it carries on from it, the text before, the placeholder,
  // the text after.
  char16_t text[256];
  uint16_t length = 0;
  const bool prev = (anld->flags & msword_anld::kPrev) != 0;
  // The positions can be copied as they are because the upper level's text goes to the very start
  // of this one. The upper level must have been converted already, so levels have to be done from
  // the top down.
  if (ilvl != 0 && prev && list->levels[ilvl - 1] != nullptr) {
    const ListLevel *before = list->levels[ilvl - 1];
    for (uint16_t i = 0; i < before->cchText; i++) appendText(text, &length, before->text[i]);
    std::memcpy(level->rgbxchNums, before->rgbxchNums, MSWord_ListLevels);
  }
  uint32_t count = 0;
  // Both texts share the 32 characters of rgxch, and count runs on from one to the other. With 30
  // before and 5 after, only 2 of the 5 are taken.
  for (; count < anld->cxchTextBefore && count < 32; count++) appendText(text, &length, anld->rgxch[count]);
  // The slots hold placeholder positions counted from 1 and end at the first 0. If the upper
  // level's text is its placeholder and a full stop, level 1 with a full stop after it puts its
  // own placeholder at position 3: slot 1 becomes 3, slot 2 becomes 0, and the number reads like
  // 1.2.
  uint8_t &slot = prev ? level->rgbxchNums[ilvl] : level->rgbxchNums[0];
  slot = 0;
  if (ilfo != kBulletOverride && anld->nfc != 255) {
    // The placeholder is the level's index, 0 to 8, stored as a character; getListProperties puts
    // the running number in its place.
    appendText(text, &length, static_cast<char16_t>(ilvl));
    slot = static_cast<uint8_t>(length);
    if (prev && ilvl != 8) level->rgbxchNums[ilvl + 1] = 0;
    if (!prev) level->rgbxchNums[1] = 0;
  }
  for (uint32_t k = 0; k < anld->cxchTextAfter && count < 32; k++, count++) appendText(text, &length, anld->rgxch[count]);
  if (length != 0) {
    level->text = static_cast<char16_t *>(Pal_Mem_malloc(2 * static_cast<size_t>(length)));
    if (level->text == nullptr) failed = true;
    else std::memcpy(level->text, text, 2 * static_cast<size_t>(length));
    level->cchText = level->text != nullptr ? length : 0;
  }
  return failed ? 1 : 0;
}

// Rewrites the nine levels of the outline list from a section's descriptors. It goes upwards from
// level 0 because convertAnldToLvlf may copy the text of the level above.
long convertOlstToOutlineLevel(const ANLV *levels, uint8_t fRestartHdn, const uint8_t *texts, wordDocInfo *info) {
  if (info->overrideCount < kOutlineOverride) return 0;
  uint32_t at = 0;
  for (uint8_t i = 0; i < MSWord_ListLevels; i++) {
    ANLD anld;
    initANLD(&anld);
    const ANLV &v = levels[i];
    anld.nfc = v.nfc;
    anld.cxchTextBefore = v.cxchTextBefore;
    anld.cxchTextAfter = v.cxchTextAfter;
    anld.flags = v.flags;
    anld.kulIco = v.kulIco;
    anld.ftc = v.ftc;
    anld.hps = v.hps;
    anld.iStartAt = v.iStartAt;
    anld.dxaIndent = v.dxaIndent;
    anld.dxaSpace = v.dxaSpace;
    uint32_t share = static_cast<uint32_t>(v.cxchTextBefore) + v.cxchTextAfter;
    // Characters of a symbol font are moved to the private range at 0xF000, so 0xB7 becomes
    // 0xF0B7.
    bool symbol = v.ftc != 0xFFFF && (v.ftc == info->symbolFont || v.ftc == info->wingdingsFont);
    // All levels draw on one pool of 64 characters, and at keeps the place between them: if level
    // 0 uses one character, level 1 starts at the second.
    for (uint32_t k = 0; k < share && k < 32 && at < 64; k++, at++) {
      char16_t c = MSWord_isWord97(info) ? readUint16NoInc(texts + 2 * at) : texts[at];
      anld.rgxch[k] = symbol ? static_cast<char16_t>(0xF000 | c) : c;
    }
    if (long err = convertAnldToLvlf(&anld, kOutlineOverride, i, info); err != 0) return err;
  }
  if (fRestartHdn != 0) {
    uint32_t index = 0;
    if (getListLevelIndex(info->overrides[kOutlineOverride - 1].lsid, &index, info) == 0) resetList(&info->lists[index]);
  }
  return 0;
}

// Finds the override and level of a paragraph, with NoListOverride for none. In a Word 6 file this
// is more than a lookup: the paragraph's own descriptor may be written into the shared list, so
// the level records fit the paragraph asked about last.
long getListAndLevel(const PAP *pap, wordDocInfo *info, uint16_t *ilfo, uint8_t *ilvl) {
  *ilfo = MSWord_NoListOverride;
  *ilvl = 0;
  if (MSWord_isWord97(info)) {
    if (pap->ilvl == MSWord_NoListLevel || pap->ilfo == 0) return 0;
    *ilfo = pap->ilfo;
    *ilvl = pap->ilvl < MSWord_ListLevels ? pap->ilvl : 0;
    return 0;
  }
  if (info->fib.wIdent != MSWord_Word6Ident) return MSWord_Err_BadMagic;
  // Here the value is a kind as well as a level: 1 to 9 are heading or outline levels, 10 is a
  // numbered paragraph and 11 a bulleted one. Anything else has no number.
  uint8_t n = pap->ilvl;
  if (n >= 1 && n <= 9) {
    const StyleEntry *style = msword_internal::paragraphStyle(info, pap->istd);
    // Paragraphs in the styles with sti 1 to 9 bring their own descriptor to list 1. The others
    // use the outline list as convertOlstToOutlineLevel left it.
    if (style != nullptr && style->sti >= 1 && style->sti <= 9) {
      if (long err = convertAnldToLvlf(&pap->anld, 1, static_cast<uint8_t>(n - 1), info); err != 0) return err;
      *ilfo = 1;
    } else {
      *ilfo = kOutlineOverride;
    }
    *ilvl = static_cast<uint8_t>(n - 1);
    return 0;
  }
  if (n == 10) {
    // Keeps the old text and number format, since the conversion frees that text. If either
    // differs afterwards, a new list has begun and its numbering restarts, as when a closing
    // bracket replaces a full stop. A changed start value alone does not restart it.
    ListDefinition *list = listOfOverride(info, kNumberedOverride);
    const ListLevel *level = list != nullptr ? list->levels[0] : nullptr;
    char16_t before[256];
    uint16_t beforeLength = 0;
    uint8_t beforeNfc = 0;
    if (level != nullptr) {
      beforeLength = level->cchText;
      beforeNfc = level->nfc;
      if (beforeLength != 0) std::memcpy(before, level->text, 2 * static_cast<size_t>(beforeLength));
    }
    if (long err = convertAnldToLvlf(&pap->anld, kNumberedOverride, 0, info); err != 0) return err;
    if (level != nullptr && (level->cchText != beforeLength || level->nfc != beforeNfc ||
                             (beforeLength != 0 && std::memcmp(before, level->text, 2 * static_cast<size_t>(beforeLength)) != 0))) {
      uint32_t index = static_cast<uint32_t>(list - info->lists);
      resetListLevelNumbering(index, 0, info);
    }
    *ilfo = kNumberedOverride;
    return 0;
  }
  if (n == 11) {
    if (long err = convertAnldToLvlf(&pap->anld, kBulletOverride, 0, info); err != 0) return err;
    *ilfo = kBulletOverride;
    return 0;
  }
  return 0;
}

// Clears the mark that the level's number has been used, so the next getListProperties call does
// not advance it: after 3 the next paragraph shows 3 again, not 4.
long MSWord_Paragraph_reuseLastNumbering(const PAP *pap, wordDocInfo *info) {
  uint16_t ilfo = 0;
  uint8_t ilvl = 0;
  long err = getListAndLevel(pap, info, &ilfo, &ilvl);
  if (err != 0 || ilfo == MSWord_NoListOverride) return err;
  if (ListDefinition *list = listOfOverride(info, ilfo)) list->counted[ilvl] = 0;
  return 0;
}

namespace {

// The level record of level j in force: the override's own when it formats that level.
const ListLevel *levelInForce(const ListDefinition &list, int j) {
  // Relies on list.overrides being set for the current paragraph, which getListProperties does
  // first. An override without formatting only changes the start value, so the list's own level
  // stays in force; the result can be null.
  const LevelOverride *o = list.overrides[j];
  if (o != nullptr && (o->flags & msword_lfolvl::kFormatting) != 0 && o->level != nullptr) return o->level;
  return list.levels[j];
}

// Converts to 1/65536 inch, 1440 twips being an inch: 720 gives 32768. The product is taken in 64
// bits because it exceeds 32 bits from 32768 twips on.
int32_t twipsLength(int32_t twips) { return static_cast<int32_t>(static_cast<int64_t>(twips) * 65536 / 1440); }

// The level's paragraph modifiers on the paragraph, with the list's memory of the indent they gave the
// first numbered paragraph. A left indent the paragraph's own modifiers give stays as it is: the level's
// indent lies below the paragraph's own formatting, and adding the two doubled the indent.
long applyLevelIndent(ListDefinition *list, const ListLevel *level, PAP *pap, wordDocInfo *info) {
  if (level->papx == nullptr) return 0;
  // The indent is a signed 16-bit value held in an unsigned field; the double cast brings back the
  // sign of a negative one.
  auto beforeLeft = static_cast<int32_t>(static_cast<int16_t>(pap->dxaLeft));
  auto beforeFirst = static_cast<int32_t>(static_cast<int16_t>(pap->dxaLeft1));
  const uint8_t own = pap->dxaLeftOwn;
  long err = MSWord_Sprm_applyUpxList(nullptr, pap, nullptr, nullptr, nullptr, UpxList_ParagraphList, level->papx, info);
  // Puts the mark back so that it goes on telling only of the paragraph's own modifiers, whatever
  // the list's modifiers did to it.
  pap->dxaLeftOwn = own;
  if (err != 0) return err;
  auto afterLeft = static_cast<int32_t>(static_cast<int16_t>(pap->dxaLeft));
  auto afterFirst = static_cast<int32_t>(static_cast<int16_t>(pap->dxaLeft1));
  if (list->indentSet == 0) {
    list->indentBefore = beforeLeft;
    list->indentAfter = afterLeft;
    list->indentSet = 1;
    // If the level would move the first line to the left, the paragraph keeps its left indent.
    // With 1440 and 0 before and 720 and -360 after, 360 is less than 1440, so left stays 1440 and
    // indentBefore becomes 720. A later paragraph like it gets 720 + (1440 - 720) = 1440 too.
    if (twipsLength(afterLeft) + twipsLength(afterFirst) < twipsLength(beforeLeft) + twipsLength(beforeFirst)) {
      list->indentBefore = afterLeft;
      pap->dxaLeft = static_cast<uint32_t>(beforeLeft);
    }
    if (own != 0) pap->dxaLeft = static_cast<uint32_t>(beforeLeft);
    return 0;
  }
  if (own != 0) {
    pap->dxaLeft = static_cast<uint32_t>(beforeLeft);
    return 0;
  }
  // Keeps a paragraph's distance from the first one. If that went from 0 to 720, one that comes in
  // at 360 ends at 1080. One that comes in left of indentBefore keeps its own indent unless that
  // is 0. A different level indent is left as applied.
  if (afterLeft == list->indentAfter) {
    int32_t d = beforeLeft - list->indentBefore;
    if (d >= 0) pap->dxaLeft = static_cast<uint32_t>(afterLeft + d);
    else if (beforeLeft != 0) pap->dxaLeft = static_cast<uint32_t>(beforeLeft);
  }
  return 0;
}

}  // namespace

// Works out a paragraph's number and advances the running counters, so it must be called once for
// each paragraph, in document order. A null *numberText with result 0 means no number, and
// *numberChp is then not written. Otherwise the caller owns the text.
long getListProperties(PAP *pap, const CHP *markChp, CHP *numberChp, char16_t **numberText, wordDocInfo *info) {
  *numberText = nullptr;
  if (info->overrides == nullptr || info->overrideCount == 0) return 0;
  uint16_t ilfo = 0;
  uint8_t ilvl = 0;
  long err = getListAndLevel(pap, info, &ilfo, &ilvl);
  if (err != 0) return err;
  if (ilfo == MSWord_NoListOverride || ilfo == 0 || ilfo > info->overrideCount) return 0;
  ListOverride &override = info->overrides[ilfo - 1];
  uint32_t index = 0;
  if (getListLevelIndex(override.lsid, &index, info) != 0) {
    // An override that names an unknown list gets an empty one to hold its counters. Numbers then
    // come only from levels the override formats itself.
    ListDefinition *made = nullptr;
    if ((err = appendList(info, override.lsid, &made)) != 0) return err;
    index = info->listCount - 1;
  }
  // Taken only after the append above, which can move the array.
  ListDefinition &list = info->lists[index];
  override.used = 1;
  // Several overrides can share one list and its counters, so the slots are filled afresh for each
  // paragraph.
  for (LevelOverride *&slot : list.overrides) slot = nullptr;
  for (LevelOverride *o : override.levels) {
    uint8_t at = o != nullptr ? o->flags & msword_lfolvl::kLevel : MSWord_ListLevels;
    if (at < MSWord_ListLevels) list.overrides[at] = o;
  }
  // A paragraph whose level, or a level above it, has no record gets no number.
  for (int j = 0; j <= ilvl; j++) {
    const ListLevel *level = levelInForce(list, j);
    if (level == nullptr) return 0;
    int32_t start = level->iStartAt;
    const LevelOverride *o = list.overrides[j];
    if (o != nullptr && (o->flags & msword_lfolvl::kFormatting) == 0 && (o->flags & msword_lfolvl::kStartAt) != 0)
      start = o->iStartAt;
    // Upper levels are started too, so a list that opens on its second level can show 1.1. The
    // start value counts only while the level has no number; an override does not restart a list
    // already running.
    if (list.current[j] == -1) list.current[j] = start;
  }
  const ListLevel *level = levelInForce(list, ilvl);
  // The mark is set once a number has been given out, so the first paragraph shows the start value
  // itself and the next one is a step higher.
  if (list.counted[ilvl] != 0) {
    list.current[ilvl]++;
    list.counted[ilvl] = 0;
  }
  if ((err = applyLevelIndent(&list, level, pap, info)) != 0) return err;
  // The number text, its placeholders replaced by the numbers of their levels.
  const bool legal = (level->flags & msword_lvl::kLegal) != 0;
  char16_t text[512];
  uint32_t length = 0;
  bool placeholder = false;
  for (uint16_t i = 0; i < level->cchText; i++) {
    bool isPlaceholder = false;
    for (int k = 0; k < MSWord_ListLevels && level->rgbxchNums[k] != 0; k++)
      if (level->rgbxchNums[k] == i + 1) isPlaceholder = true;
    char16_t c = level->text[i];
    // A marked character above 8 cannot be a level index and is copied as plain text.
    if (!isPlaceholder || c > 8) {
      if (length < 500) text[length++] = c;
      continue;
    }
    // Never goes below the paragraph's own level, since only the levels down to it are sure to
    // have been started above.
    int of = c < ilvl ? c : ilvl;
    const ListLevel *numbered = levelInForce(list, of);
    if (numbered == nullptr) return MSWord_Err_ListLevel;
    char16_t *number = nullptr;
    // A legal level shows all its numbers in format 0, whatever format their own levels have.
    if ((err = getListLevelNumberText(list.current[of], legal ? 0 : numbered->nfc, &number)) != 0) return err;
    for (char16_t *q = number; *q != 0 && length < 500; q++) text[length++] = *q;
    Pal_Mem_free(number);
    placeholder = true;
  }
  if (level->ixchFollow == 1) {
    // The loop stops at 500 characters, so the character that follows the number still fits in the
    // 512.
    text[length++] = u' ';
  } else if (level->ixchFollow == 0) {
    text[length++] = u'\t';
    int64_t stop = static_cast<int64_t>(level->dxaSpace) + level->dxaIndent;
    // A level made for a Word 6 file sets its own tab stop, so 360 of space and 360 of indent put
    // it at 720. Tab stops the paragraph already has take precedence, and a sum outside 16 bits is
    // not used.
    if ((level->flags & msword_lvl::kWord6) != 0 && stop != 0 && stop >= INT16_MIN && stop <= INT16_MAX && pap->itbdMac == 0) {
      pap->itbdMac = 1;
      pap->rgdxaTab[0] = static_cast<int16_t>(stop);
      pap->rgtbd[0] = {0, 0};
    }
  }
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc((static_cast<size_t>(length) + 1) * sizeof(char16_t)));
  if (out == nullptr) return 1;
  std::memcpy(out, text, length * sizeof(char16_t));
  out[length] = 0;
  CHP chp = *markChp;
  // A text without any number, such as a bullet, does not take bold from the paragraph mark; the
  // level's modifiers applied next can still set it.
  if (!placeholder) chp.fBold = 0;
  if (level->chpx != nullptr)
    err = MSWord_Sprm_applyUpxList(nullptr, nullptr, &chp, nullptr, nullptr, UpxList_CharacterList, level->chpx, info);
  if (err != 0) {
    Pal_Mem_free(out);
    return err;
  }
  if (chp.hps > kLargestHps) {
    const StyleEntry *style = msword_internal::paragraphStyle(info, pap->istd);
    // Without a style the size is 20 half points, which is 10 points.
    chp.hps = style != nullptr ? style->chp.hps : 20;
  }
  // Deeper levels begin again after this paragraph: 1, 1.1, 1.2, 2, 2.1. A level with kNoRestart
  // counts on and would show 2.3 at the end.
  if (ilvl != 8)
    for (int j = ilvl + 1; j < MSWord_ListLevels; j++) {
      const ListLevel *deeper = levelInForce(list, j);
      if (deeper != nullptr && (deeper->flags & msword_lvl::kNoRestart) == 0) {
        list.current[j] = -1;
        list.counted[j] = 0;
      }
    }
  // The upper levels are marked as well, because their numbers may have been shown here. After an
  // opening 1.1 the next paragraph on the first level is therefore 2.
  for (int j = 0; j <= ilvl; j++) list.counted[j] = 1;
  *numberChp = chp;
  *numberText = out;
  return 0;
}
