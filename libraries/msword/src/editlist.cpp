// The list handler of DOC documents: the list look of a paragraph read from its list copy and changed in both
// the list records a save writes and the model's markers and indents, the members of a list in document
// order, the numbering that relabels a list's items, the bullet labels in their fonts, and list items and
// whole lists moved between levels.
#include <algorithm>
#include <cstring>
#include <string>

#include "edr/clone.h"
#include "edr/editcallbacks.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/traverse.h"
#include "export_internal.h"
#include "msword/edit.h"
#include "msword/export.h"
#include "msword/list_records.h"
#include "msword/lists.h"
#include "msword/reader.h"
#include "msword/sprm.h"
#include "pal/mem.h"
#include "wordml/word_edit.h"
#include "wordml/word_editlist.h"

namespace {

constexpr long kNoMemory = 1;
constexpr long kBadState = 8;
constexpr long kBadArgument = 16;
constexpr uint8_t kBulletNfc = 23;
constexpr int kLevels = Export_ListLevels;
constexpr uint32_t kParagraph = msword_group::kParagraph;

// The filled level slot of a list copy, from 9 down to 1; number 0 when none is filled.
struct Level {
  int number;
  Export_Lvl *record;
};

Level levelOf(const Export_Lst *list) {
  if (list != nullptr)
    for (int n = kLevels; n >= 1; n--)
      if (Export_Lvl *lvl = Export_Lst_getLvl(list, n)) return {n, lvl};
  return {0, nullptr};
}

bool isBullet(const Export_Lvl *lvl) { return lvl != nullptr && Export_Lvl_getNfc(lvl) == kBulletNfc; }

Export_Lst *listOf(Edr *doc, Edr_Object *paragraph) {
  Export_Lst *list = nullptr;
  if (EdrParser_Paragraph_getList(doc, paragraph, &list) != 0) return nullptr;
  return list;
}

bool isParagraph(Edr *doc, Edr_Object *object) {
  uint32_t type = 0;
  return Edr_Obj_getGroupType(doc, object, &type) == 0 && type == kParagraph;
}

// The DOC document record on the root, or none.
Export_PrivData *documentRecord(Edr *doc) {
  Edr_Object *root = nullptr;
  if (Edr_getRoot(doc, &root) != 0 || root == nullptr) return nullptr;
  void *data = nullptr;
  long err = Edr_Obj_getPrivData(doc, root, &data);
  Edr_Obj_releaseHandle(doc, root);
  return err == 0 ? static_cast<Export_PrivData *>(data) : nullptr;
}

// The document list table's entry of the list id, found by linear search.
const ListDefinition *entryOf(const Export_PrivData *record, uint32_t lsid) {
  if (record == nullptr) return nullptr;
  for (int32_t i = 0; i < record->listCount; i++)
    if (record->lists[i].lsid == lsid) return &record->lists[i];
  return nullptr;
}

// Every paragraph of the list, in document order, with its item kind.
struct MemberWalk {
  uint32_t lsid;
  Word_ListMembers *members;
  long err;
};

long memberOf(Edr *doc, Edr_Object *object, int *stop, int *, void *data) {
  auto *w = static_cast<MemberWalk *>(data);
  uint32_t type = 0;
  if (Edr_Obj_getGroupType(doc, object, &type) != 0 || type != kParagraph) return 0;
  const Export_Lst *list = listOf(doc, object);
  if (list == nullptr || Export_Lst_getLsid(list) != w->lsid) return 0;
  const Level level = levelOf(list);
  const int32_t kind = level.record == nullptr  ? Word_ListMembers_NoLevel
                       : isBullet(level.record) ? Word_ListMembers_Bullet
                                                : Word_ListMembers_Numbered;
  if ((w->err = Word_ListMembers_add(doc, w->members, object, kind)) != 0) *stop = 1;
  return 0;
}

long membersOf(Edr *doc, uint32_t lsid, Word_ListMembers *members) {
  Word_ListMembers_initialise(members);
  Edr_Object *root = nullptr;
  long err = Edr_getRoot(doc, &root);
  if (err != 0 || root == nullptr) return err;
  MemberWalk w = {lsid, members, 0};
  err = Edr_traverseHandle(doc, memberOf, nullptr, &w, 1, root);
  Edr_Obj_releaseHandle(doc, root);
  return err != 0 ? err : w.err;
}

// What the numbering hands its callback at a member: the level records seen so far and the current numbers.
typedef long (*NumberFn)(Edr *doc, Edr_Object *member, const Export_Lvl *const seen[kLevels],
                         const int32_t numbers[kLevels], void *data);

// Numbers the members as the list shows them, calling back at the paragraph and at every member after it.
long calculateNumbering(Edr *doc, Edr_Object *paragraph, const Word_ListMembers *members, bool allLists,
                        bool stopAfterFirst, NumberFn callback, void *data) {
  const Export_Lst *own = listOf(doc, paragraph);
  if (own == nullptr) return 0;
  const uint32_t lsid = Export_Lst_getLsid(own);
  int32_t current[kLevels], recorded[kLevels];
  bool fresh[kLevels] = {};
  const Export_Lvl *seen[kLevels] = {};
  const ListDefinition *entry = entryOf(documentRecord(doc), lsid);
  for (int i = 0; i < kLevels; i++)
    current[i] = entry != nullptr && entry->levels[i] != nullptr ? entry->levels[i]->iStartAt : 1;
  std::memcpy(recorded, current, sizeof recorded);
  int previous = 0;
  bool called = false;
  for (uint64_t m = 0; m < members->members.count; m++) {
    Edr_Object *member = members->members.items[m];
    const Export_Lst *list = listOf(doc, member);
    if (list == nullptr || (Export_Lst_getLsid(list) != lsid && !allLists)) continue;
    const Level level = levelOf(list);
    if (level.number == 0) continue;
    const int at = level.number - 1;
    if (previous == 0) previous = level.number;
    seen[at] = level.record;
    const int32_t start = Export_Lvl_getIStartAt(level.record);
    if (recorded[at] != start || previous < level.number) {
      current[at] = recorded[at] = start;
      fresh[at] = false;
    }
    if (fresh[at] || previous > level.number) {
      for (int deeper = at + 1; deeper < kLevels; deeper++) current[deeper] = recorded[deeper];
      current[at]++;
    }
    if (member == paragraph || called) {
      called = true;
      long err = callback(doc, member, seen, current, data);
      if (stopAfterFirst || err != 0) return err;
    }
    for (bool &f : fresh) f = true;
    previous = level.number;
  }
  return 0;
}

long recordNumber(Edr *doc, Edr_Object *member, const Export_Lvl *const[kLevels], const int32_t numbers[kLevels],
                  void *data) {
  const Level level = levelOf(listOf(doc, member));
  if (level.number > 0) *static_cast<int32_t *>(data) = numbers[level.number - 1];
  return 0;
}

// The paragraph's number at its turn in its list.
long getNumber(Edr *doc, Edr_Object *paragraph, int32_t *number) {
  *number = 1;
  const Export_Lst *list = listOf(doc, paragraph);
  if (list == nullptr) return 0;
  Word_ListMembers members;
  long err = membersOf(doc, Export_Lst_getLsid(list), &members);
  if (err == 0) err = calculateNumbering(doc, paragraph, &members, false, true, recordNumber, number);
  Word_ListMembers_finalise(doc, &members);
  return err;
}

// Relabels a numbered member from its level's number text: each placeholder becomes the number of the level
// it names in that level's format, then the follow character.
long updateEdrNumberingText(Edr *doc, Edr_Object *member, const Export_Lvl *const seen[kLevels],
                            const int32_t numbers[kLevels], void *) {
  const Export_Lst *list = listOf(doc, member);
  const Level level = levelOf(list);
  if (level.record == nullptr || isBullet(level.record)) return 0;
  char16_t *copy = nullptr;
  uint16_t count = 0;
  if (Export_Lvl_getXst(level.record, &copy, &count) != 0) return kNoMemory;
  pal::MemPtr<char16_t> units(copy);
  if (!units || count == 0) return 0;
  const ListDefinition *entry = entryOf(documentRecord(doc), Export_Lst_getLsid(list));
  std::u16string label;
  int next = 0;
  for (uint16_t k = 0; k < count; k++) {
    const uint8_t position = next < kLevels ? Export_Lvl_getRgbxchNums(level.record, next + 1) : 0;
    if (position != 0 && position == k + 1 && units.get()[k] < kLevels) {
      next++;
      const int named = units.get()[k];
      uint8_t nfc = 0;
      if (named == level.number - 1)
        nfc = Export_Lvl_getNfc(level.record);
      else if (seen[named] != nullptr)
        nfc = Export_Lvl_getNfc(seen[named]);
      else if (entry != nullptr && entry->levels[named] != nullptr)
        nfc = entry->levels[named]->nfc;
      char16_t *text = nullptr;
      if (getListLevelNumberText(numbers[named], nfc, &text) != 0 || text == nullptr) return kNoMemory;
      label += text;
      Pal_Mem_free(text);
    } else {
      label += units.get()[k];
    }
  }
  const uint8_t follow = Export_Lvl_getIxchFollow(level.record);
  if (follow == 0) label += u'\t';
  if (follow == 1) label += u' ';
  return Edr_Obj_modifyList(doc, member, label.c_str(), nullptr, nullptr);
}

// Relabels every numbered list among the members, each from its first member on.
long updateEdrNumbering(Edr *doc, const Word_ListMembers *members) {
  std::basic_string<uint32_t> done;
  for (uint64_t m = 0; m < members->members.count; m++) {
    if (members->kinds[m] == Word_ListMembers_Bullet) continue;
    Edr_Object *member = members->members.items[m];
    const Export_Lst *list = listOf(doc, member);
    if (list == nullptr) return 0;
    const uint32_t lsid = Export_Lst_getLsid(list);
    if (done.find(lsid) != std::basic_string<uint32_t>::npos) continue;
    done += lsid;
    if (long err = calculateNumbering(doc, member, members, false, false, updateEdrNumberingText, nullptr); err != 0)
      return err;
  }
  return 0;
}

// The bullet characters and their styles.
int32_t bulletStyle(char16_t c) {
  switch (c) {
    case 0xF0B7:
      return Edr_Style_PropertyValue_Disc;
    case 0xF0A7:
      return Edr_Style_PropertyValue_Square;
    case u'-':
      return Edr_Style_PropertyValue_Dashed;
    default:
      return Edr_Style_PropertyValue_Auto;
  }
}

int32_t numberStyle(uint8_t nfc) {
  switch (nfc) {
    case 0:
      return Edr_Style_PropertyValue_Decimal;
    case 1:
      return Edr_Style_PropertyValue_UpperRoman;
    case 2:
      return Edr_Style_PropertyValue_LowerRoman;
    case 3:
      return Edr_Style_PropertyValue_UpperAlpha;
    case 4:
      return Edr_Style_PropertyValue_LowerAlpha;
    default:
      return Edr_Style_PropertyValue_Auto;
  }
}

// Property-list access: the operand of the first modifier with the code, read or (write) replaced: 16 bits
// for the indents and fonts, 32 for the colour, and for the two tab codes the position of the first tab the
// operand adds. Found tells whether there was one.
constexpr uint16_t kWord97 = 0xA5EC;
constexpr uint16_t kSprmPDxaLeft80 = 0x840F;
constexpr uint16_t kSprmPDxaLeft180 = 0x8411;
constexpr uint16_t kSprmPDxaLeft = 0x845E;
constexpr uint16_t kSprmPChgTabsPapx = 0xC60D;
constexpr uint16_t kSprmPChgTabs = 0xC615;
constexpr uint16_t kSprmCRgFtc0 = 0x4A4F;
constexpr uint16_t kSprmCRgFtc2 = 0x4A51;
constexpr uint16_t kSprmCHps = 0x4A43;
constexpr uint16_t kSprmCCv = 0x6870;

struct SprmValue {
  uint16_t code;
  uint32_t value;
  bool found;
  bool write;
};

long readOrSetSprmVal(SprmInfo *info, uint32_t *stop, void *data) {
  auto *v = static_cast<SprmValue *>(data);
  if (info->opcode != v->code || info->operand == nullptr) return 0;
  *stop = 1;
  uint8_t *at = info->operand;
  uint32_t width = v->code == kSprmCCv ? 4 : 2;
  if (v->code == kSprmPChgTabs || v->code == kSprmPChgTabsPapx) {
    if (info->size < 1) return 0;
    const uint32_t addedAt = 1 + static_cast<uint32_t>(at[0]) * (v->code == kSprmPChgTabs ? 4 : 2);
    if (info->size < addedAt + 1 + 2 || at[addedAt] == 0) return 0;
    at += addedAt + 1;
  } else if (info->size < width) {
    return 0;
  }
  if (v->write) {
    for (uint32_t i = 0; i < width; i++) at[i] = static_cast<uint8_t>(v->value >> (8 * i));
  } else {
    v->value = 0;
    for (uint32_t i = 0; i < width; i++) v->value |= static_cast<uint32_t>(at[i]) << (8 * i);
  }
  v->found = true;
  return 0;
}

// Reads the code from a property list held behind its 16-bit length word.
bool readSprm(uint8_t *block, uint16_t length, uint16_t code, uint32_t *value) {
  if (block == nullptr || length == 0) return false;
  SprmValue v = {code, 0, false, false};
  if (MSWord_Sprm_traverseSprmInfo(block + 2, length, kWord97, readOrSetSprmVal, &v) != 0 || !v.found) return false;
  *value = v.value;
  return true;
}

// Replaces the operand of the code in such a property list; false when it holds none.
bool writeSprm(uint8_t *block, uint16_t length, uint16_t code, uint32_t value) {
  if (block == nullptr || length == 0) return false;
  SprmValue v = {code, value, false, true};
  return MSWord_Sprm_traverseSprmInfo(block + 2, length, kWord97, readOrSetSprmVal, &v) == 0 && v.found;
}

int32_t twipsToModel(int64_t twips) { return static_cast<int32_t>(twips * 65536 / 1440); }

int32_t modelToTwips(int32_t length) {
  const int64_t scaled = static_cast<int64_t>(length) * 1440;
  return static_cast<int32_t>(scaled >= 0 ? (scaled + 32768) / 65536 : -((-scaled + 32767) / 65536));
}

// Reads the code from a property list held without a length word.
bool readRawSprm(uint8_t *bytes, uint32_t length, uint16_t code, uint32_t *value) {
  if (bytes == nullptr || length == 0) return false;
  SprmValue v = {code, 0, false, false};
  if (MSWord_Sprm_traverseSprmInfo(bytes, length, kWord97, readOrSetSprmVal, &v) != 0 || !v.found) return false;
  *value = v.value;
  return true;
}

// The font a bullet character takes when its level names none.
const char16_t *bulletFont(char16_t c) {
  switch (c) {
    case 0xF0B7:
      return u"Symbol";
    case 0xF0A7:
      return u"Wingdings";
    case u'o':
      return u"Courier New";
    default:
      return nullptr;
  }
}

const char16_t *getFontNameByIndex(const Export_PrivData *record, uint32_t index) {
  if (record == nullptr || index >= static_cast<uint32_t>(record->fontCount)) return nullptr;
  return record->fonts[index].name;
}

void appendFollow(std::u16string &label, uint8_t follow) {
  if (follow == 0) label += u'\t';
  if (follow == 1) label += u' ';
}

// Sets the marker of a bullet item: its level's one character and follow character, in the level's font
// (else the font of its character) and colour.
long updateEdrBullet(Edr *doc, Edr_Object *paragraph) {
  const Level level = levelOf(listOf(doc, paragraph));
  if (!isBullet(level.record)) return 0;
  const Export_Lvl *lvl = level.record;
  uint32_t value = 0;
  const char16_t *font = nullptr;
  if (readRawSprm(lvl->grpprlChpx, lvl->cbGrpprlChpx, kSprmCRgFtc0, &value))
    font = getFontNameByIndex(documentRecord(doc), value);
  uint8_t colour[4] = {};
  const bool coloured = readRawSprm(lvl->grpprlChpx, lvl->cbGrpprlChpx, kSprmCCv, &value);
  for (int i = 0; coloured && i < 4; i++) colour[i] = static_cast<uint8_t>(value >> (8 * i));
  if (lvl->xst == nullptr || lvl->cch != 1) return 0;
  std::u16string label(1, lvl->xst[0]);
  appendFollow(label, Export_Lvl_getIxchFollow(lvl));
  if (font == nullptr) font = bulletFont(lvl->xst[0]);
  return Edr_Obj_modifyList(doc, paragraph, label.c_str(), font, coloured ? colour : nullptr);
}

// The smallest positive list id no entry of the document list table uses, with a new entry for it whose nine
// levels are indented from the paragraph's margin, half an inch a level.
long registerNewList(Word_Edit *context, Edr_Object *paragraph, uint32_t *lsid) {
  Edr *doc = context->document;
  Export_PrivData *record = documentRecord(doc);
  if (record == nullptr) return kBadState;
  uint32_t id = 1;
  while (entryOf(record, id) != nullptr) id++;
  int32_t margin = 0;
  long err = Word_Edit_getMarginLeft(context, paragraph, 0, &margin);
  if (err != 0) return err;
  int32_t first = -360, base = 720;
  if (listOf(doc, paragraph) != nullptr) {
    int32_t indent = 0;
    if ((err = Word_Edit_getTextIndent(context, paragraph, &indent)) != 0) return err;
    first = modelToTwips(indent);
    base = 0;
  }
  ListDefinition entry{};
  entry.lsid = id;
  for (int n = 0; n < kLevels; n++) {
    entry.rgistdPara[n] = Export_NoStyle;
    entry.current[n] = -1;
  }
  for (int n = 0; n < kLevels && err == 0; n++) {
    auto *level = static_cast<ListLevel *>(Pal_Mem_calloc(1, sizeof(ListLevel)));
    auto *papx = static_cast<uint8_t *>(Pal_Mem_malloc(18));
    auto *text = static_cast<char16_t *>(Pal_Mem_malloc(2 * sizeof(char16_t)));
    if (level == nullptr || papx == nullptr || text == nullptr) {
      Pal_Mem_free(level);
      Pal_Mem_free(papx);
      Pal_Mem_free(text);
      err = kNoMemory;
      break;
    }
    const auto left = static_cast<uint16_t>(modelToTwips(margin) + base + 720 * n);
    const auto hanging = static_cast<uint16_t>(first);
    const uint8_t bytes[18] = {16, 0,
                               0x0F, 0x84, static_cast<uint8_t>(left), static_cast<uint8_t>(left >> 8),
                               0x11, 0x84, static_cast<uint8_t>(hanging), static_cast<uint8_t>(hanging >> 8),
                               0x15, 0xC6, 5, 0, 1, static_cast<uint8_t>(left), static_cast<uint8_t>(left >> 8), 6};
    std::memcpy(papx, bytes, sizeof bytes);
    text[0] = static_cast<char16_t>(n);
    text[1] = u'.';
    level->iStartAt = 1;
    level->rgbxchNums[0] = 1;
    level->cbGrpprlPapx = 16;
    level->papx = papx;
    level->cchText = 2;
    level->text = text;
    entry.levels[n] = level;
  }
  ListDefinition *grown = nullptr;
  if (err == 0) {
    grown = static_cast<ListDefinition *>(
        Pal_Mem_realloc(record->lists, (static_cast<size_t>(record->listCount) + 1) * sizeof(ListDefinition)));
    if (grown == nullptr) err = kNoMemory;
  }
  if (err != 0) {
    for (ListLevel *level : entry.levels) destroyListLevel(level);
    return err;
  }
  record->lists = grown;
  record->lists[record->listCount++] = entry;
  *lsid = id;
  return 0;
}

// The paragraph's private data, made when it has none.
long paragraphRecord(Edr *doc, Edr_Object *paragraph, Export_ParagraphPrivData **out) {
  void *data = nullptr;
  long err = Edr_Obj_getPrivData(doc, paragraph, &data);
  if (err != 0) return err;
  if (data == nullptr) {
    auto *priv = static_cast<Export_ParagraphPrivData *>(Pal_Mem_calloc(1, sizeof(Export_ParagraphPrivData)));
    if (priv == nullptr) return kNoMemory;
    priv->sti = 4094;
    err = Edr_Obj_setPrivData(doc, paragraph, priv, Export_copyParagraphPrivData, Export_dumpParagraphPrivData,
                              Export_releaseParagraphPrivData);
    if (err != 0) {
      Export_releaseParagraphPrivData(priv);
      return err;
    }
    data = priv;
  }
  *out = static_cast<Export_ParagraphPrivData *>(data);
  return 0;
}

// The number formats of the styles; -1 for a style that names none.
int numberFormatOf(int32_t style) {
  switch (style) {
    case Edr_Style_PropertyValue_Decimal:
      return 0;
    case Edr_Style_PropertyValue_LowerAlpha:
      return 4;
    case Edr_Style_PropertyValue_LowerRoman:
      return 2;
    case Edr_Style_PropertyValue_UpperAlpha:
      return 3;
    case Edr_Style_PropertyValue_UpperRoman:
      return 1;
    default:
      return -1;
  }
}

// Gives a level the look: its number format and start, or its bullet character.
long updateLvl(Export_Lvl *lvl, int level, const Edr_ListProperty *look) {
  if (look->kind == 2) {
    if (look->restart != 0) Export_Lvl_setIStartAt(lvl, look->start);
    const int nfc = numberFormatOf(look->style);
    if (nfc < 0) return 0;
    Export_Lvl_setNfc(lvl, static_cast<uint8_t>(nfc));
    const bool alpha = nfc == 3 || nfc == 4;
    int32_t start = Export_Lvl_getIStartAt(lvl);
    start = std::min(start, alpha ? 780 : 32767);
    if (start == 0 && nfc != 0) start = 1;
    Export_Lvl_setIStartAt(lvl, start);
    uint16_t count = 0;
    Export_Lvl_getXst(lvl, nullptr, &count);
    if (count > 0 && Export_Lvl_getRgbxchNums(lvl, 1) != 0 && Export_Lvl_getRgbxchNums(lvl, 2) == 0) return 0;
    if (nfc == 1 || nfc == 2) Export_Lvl_setJc(lvl, 2);
    for (int i = 1; i <= kLevels; i++) Export_Lvl_setRgbxchNums(lvl, i, i == 1 ? 1 : 0);
    const char16_t text[2] = {static_cast<char16_t>(level - 1), u'.'};
    return Export_Lvl_setXst(lvl, text, 2);
  }
  if (look->kind == 1) {
    char16_t c = 0;
    if (look->style == Edr_Style_PropertyValue_Dashed) c = u'-';
    if (look->style == Edr_Style_PropertyValue_Square) c = 0xF0A7;
    if (look->style == Edr_Style_PropertyValue_Disc) c = 0xF0B7;
    if (c == 0) return 0;
    Export_Lvl_setNfc(lvl, kBulletNfc);
    return Export_Lvl_setXst(lvl, &c, 1);
  }
  return 0;
}

// A reader level made from an edited level: its fields, a copy of its number text, and the character
// properties given (held behind their length word).
long readerLevelOf(const Export_Lvl *lvl, const char16_t *text, uint16_t count, const uint8_t *chpx,
                   uint16_t chpxBytes, ListLevel **out) {
  *out = nullptr;
  auto *level = static_cast<ListLevel *>(Pal_Mem_calloc(1, sizeof(ListLevel)));
  if (level == nullptr) return kNoMemory;
  level->iStartAt = Export_Lvl_getIStartAt(lvl);
  level->nfc = Export_Lvl_getNfc(lvl);
  level->flags = Export_Lvl_getJc(lvl);
  for (int i = 0; i < kLevels; i++) level->rgbxchNums[i] = Export_Lvl_getRgbxchNums(lvl, i + 1);
  level->ixchFollow = Export_Lvl_getIxchFollow(lvl);
  if (count > 0) {
    level->text = static_cast<char16_t *>(Pal_Mem_malloc(count * sizeof(char16_t)));
    if (level->text == nullptr) {
      destroyListLevel(level);
      return kNoMemory;
    }
    std::memcpy(level->text, text, count * sizeof(char16_t));
    level->cchText = count;
  }
  if (chpxBytes > 0) {
    level->chpx = static_cast<uint8_t *>(Pal_Mem_malloc(chpxBytes + 2u));
    if (level->chpx == nullptr) {
      destroyListLevel(level);
      return kNoMemory;
    }
    level->chpx[0] = static_cast<uint8_t>(chpxBytes);
    level->chpx[1] = static_cast<uint8_t>(chpxBytes >> 8);
    std::memcpy(level->chpx + 2, chpx, chpxBytes);
    level->cbGrpprlChpx = chpxBytes;
  }
  *out = level;
  return 0;
}

// Replaces the entry's level, keeping its paragraph properties.
void replaceLevel(ListDefinition *entry, int at, ListLevel *level) {
  ListLevel *old = entry->levels[at];
  if (old != nullptr) {
    level->papx = old->papx;
    level->cbGrpprlPapx = old->cbGrpprlPapx;
    old->papx = nullptr;
    destroyListLevel(old);
  }
  entry->levels[at] = level;
}

// Fills the nine levels of the newest entry of the document table from the paragraph's level 1: bullets go
// on through the three bullet characters in their fonts, numbers through three number formats.
long fillNewLevels(Edr *doc, const Export_Lvl *lvl, bool bullet) {
  Export_PrivData *record = documentRecord(doc);
  if (record == nullptr || record->listCount == 0) return 0;
  ListDefinition *entry = &record->lists[record->listCount - 1];
  static const char16_t kBullets[3] = {0xF0B7, u'o', 0xF0A7};
  static const uint8_t kFormats[3] = {0, 4, 2};
  MSWord_ExportContext fonts{};
  fonts.privData = record;
  for (int n = 0; n < kLevels; n++) {
    long err = 0;
    ListLevel *level = nullptr;
    if (bullet) {
      const char16_t c = n == 0 && lvl->xst != nullptr && lvl->cch == 1 ? lvl->xst[0] : kBullets[n % 3];
      uint8_t chpx[12];
      uint16_t chpxBytes = 0;
      if (const char16_t *font = bulletFont(c)) {
        int32_t ftc = 0;
        if ((err = MSWord_Export_appendFontList(&fonts, font, &ftc)) != 0) return err;
        const uint8_t bytes[12] = {0x43, 0x4A, 24, 0, 0x4F, 0x4A, static_cast<uint8_t>(ftc),
                                   static_cast<uint8_t>(ftc >> 8), 0x51, 0x4A, static_cast<uint8_t>(ftc),
                                   static_cast<uint8_t>(ftc >> 8)};
        std::memcpy(chpx, bytes, sizeof bytes);
        chpxBytes = sizeof bytes;
      }
      err = readerLevelOf(lvl, &c, 1, chpx, chpxBytes, &level);
      if (err == 0) {
        level->nfc = kBulletNfc;
        if (n > 0) level->iStartAt = 1;
      }
    } else {
      const ListLevel *old = entry->levels[n];
      err = readerLevelOf(lvl, old != nullptr ? old->text : nullptr, old != nullptr ? old->cchText : 0, nullptr, 0,
                          &level);
      if (err == 0 && n > 0) {
        level->nfc = kFormats[n % 3];
        level->iStartAt = 1;
        for (int i = 0; i < kLevels; i++) level->rgbxchNums[i] = old != nullptr ? old->rgbxchNums[i] : 0;
      }
    }
    if (err != 0) return err;
    replaceLevel(entry, n, level);
  }
  return 0;
}

// The look given to the entry of the paragraph's list at the paragraph's level.
void updateEntryLevel(Edr *doc, uint32_t lsid, int level, const Edr_ListProperty *look) {
  const ListDefinition *found = entryOf(documentRecord(doc), lsid);
  if (found == nullptr || look->kind == 0) return;
  ListLevel *entryLevel = found->levels[level - 1];
  if (entryLevel == nullptr) return;
  if (look->kind == 1) {
    entryLevel->nfc = kBulletNfc;
    return;
  }
  const int nfc = numberFormatOf(look->style);
  entryLevel->nfc = static_cast<uint8_t>(nfc > 0 ? nfc : 0);
  if (look->restart != 0) entryLevel->iStartAt = look->start;
}

// Applies the look at the paragraph's level: with members to every member at that level of its list, else
// to the paragraph alone, filling the levels of the list's new entry.
long updateObjLvl(Edr *doc, Edr_Object *paragraph, const Word_ListMembers *members, const Edr_ListProperty *look) {
  const Export_Lst *own = listOf(doc, paragraph);
  const Level level = levelOf(own);
  if (level.record == nullptr) return 0;
  const uint32_t lsid = Export_Lst_getLsid(own);
  long err = 0;
  if (members != nullptr) {
    for (uint64_t m = 0; m < members->members.count && err == 0; m++) {
      const Export_Lst *list = listOf(doc, members->members.items[m]);
      const Level at = levelOf(list);
      if (list != nullptr && Export_Lst_getLsid(list) == lsid && at.number == level.number)
        err = updateLvl(at.record, at.number, look);
    }
  } else {
    err = updateLvl(level.record, level.number, look);
    if (err == 0) err = fillNewLevels(doc, level.record, look->kind == 1);
  }
  if (err == 0) updateEntryLevel(doc, lsid, level.number, look);
  return err;
}

// Makes the paragraph level 1 of a new list with the look.
long setNewListToObj(Word_Edit *context, Edr_Object *paragraph, const Edr_ListProperty *look) {
  Edr *doc = context->document;
  uint32_t lsid = 0;
  long err = registerNewList(context, paragraph, &lsid);
  if (err != 0) return err;
  Export_ParagraphPrivData *priv = nullptr;
  if ((err = paragraphRecord(doc, paragraph, &priv)) != 0) return err;
  Export_Lst *list = nullptr;
  Export_Lvl *lvl = nullptr;
  if ((err = Export_Lst_create(&list)) != 0) return err;
  if ((err = Export_Lvl_create(&lvl)) != 0) {
    Export_Lst_destroy(list);
    return err;
  }
  Export_Lst_setLsid(list, lsid);
  Export_Lst_setFSimpleList(list, 0);
  Export_Lvl_setIStartAt(lvl, 1);
  Export_Lvl_setNfc(lvl, 0);
  Export_Lvl_setJc(lvl, 0);
  Export_Lvl_setIxchFollow(lvl, 0);
  Export_Lvl_setDxaSpace(lvl, 360);
  Export_Lvl_setDxaIndent(lvl, 0);
  Export_Lst_setLvl(list, 1, lvl);
  Export_Lst_destroy(priv->list);
  priv->list = list;
  return updateObjLvl(doc, paragraph, nullptr, look);
}

// A new list item's indentation: its margin, half an inch further when the levels allow, a hanging quarter
// inch and one tab stop at the margin.
long setListIndent(Word_Edit *context, Edr_Object *paragraph) {
  int32_t margin = 0;
  long err = Word_Edit_getMarginLeft(context, paragraph, 0, &margin);
  int32_t highest = 0;
  if (err == 0) err = Word_Edit_getMaxIndentLevel(context, &highest);
  if (err != 0) return err;
  if (static_cast<int64_t>(highest) * 32768 >= static_cast<int64_t>(margin) + 32768) margin += 32768;
  Edr_Style_Tabstops *tabs = nullptr;
  if ((err = Edr_Style_Tabstops_create(&tabs, 1)) != 0) return err;
  const Edr_Style_Tabstop stop = {margin, 5};
  Edr_Style_Tabstops_fill(tabs, 0, &stop);
  Edr_Style_Property p[3];
  for (Edr_Style_Property &one : p) Edr_Style_initialiseProperty(&one);
  Edr_Style_setPropertyLength(&p[0], Edr_Style_PropertyType_MarginLeft, margin);
  Edr_Style_setPropertyLength(&p[1], Edr_Style_PropertyType_TextIndent, -16384);
  Edr_Style_setPropertyTabstops(&p[2], tabs);
  err = Edr_Sel_updateGroupStyleProp(context->document, p, 3, paragraph, 0);
  Edr_Style_destroyProperty(&p[2]);
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// The hooks.

long isListHook(Word_Edit *context, Edr_Object *paragraph, int32_t *flag) {
  *flag = listOf(context->document, paragraph) != nullptr ? 1 : 0;
  return 0;
}

int32_t getIndentHook(Word_Edit *context, Edr_Object *paragraph) {
  return levelOf(listOf(context->document, paragraph)).number;
}

long isFirstItemHook(Word_Edit *context, Edr_Object *paragraph, int32_t *flag) {
  *flag = 0;
  Edr *doc = context->document;
  const Export_Lst *list = listOf(doc, paragraph);
  if (list == nullptr) return kBadState;
  Word_ListMembers members;
  long err = membersOf(doc, Export_Lst_getLsid(list), &members);
  if (err == 0 && members.members.count > 0) *flag = members.members.items[0] == paragraph ? 1 : 0;
  Word_ListMembers_finalise(doc, &members);
  return err;
}

long getListPropHook(Word_Edit *context, Edr_Object *object, Edr_ListProperty *property) {
  Edr *doc = context->document;
  if (doc == nullptr || object == nullptr) return kBadArgument;
  Edr_Object *paragraph = nullptr;
  if (isParagraph(doc, object))
    Edr_Obj_claimHandle(doc, object, &paragraph);
  else
    Edr_Obj_getAncestorOfType(doc, object, kParagraph, &paragraph);
  if (paragraph == nullptr) return 0;
  long err = 0;
  const Export_Lst *list = listOf(doc, paragraph);
  if (list == nullptr) {
    property->kind = 0;
  } else if (int first = Export_Lst_findFirstValidLevel(list); first >= 1) {
    const Export_Lvl *lvl = Export_Lst_getLvl(list, first);
    char16_t *copy = nullptr;
    uint16_t count = 0;
    if (Export_Lvl_getXst(lvl, &copy, &count) != 0) err = kNoMemory;
    pal::MemPtr<char16_t> units(copy);
    if (err == 0 && units && count > 0) {
      if (isBullet(lvl)) {
        if (count == 1) {
          property->kind = 1;
          property->style = bulletStyle(units.get()[0]);
        }
      } else {
        property->kind = 2;
        const bool nested = Export_Lvl_getRgbxchNums(lvl, 2) != 0;
        property->style = nested ? Edr_Style_PropertyValue_Auto : numberStyle(Export_Lvl_getNfc(lvl));
        property->restart = 0;
        int32_t number = 1;
        err = getNumber(doc, paragraph, &number);
        property->start = number;
      }
    }
  }
  Edr_Obj_releaseHandle(doc, paragraph);
  return err;
}

// How many levels below the first of the paragraph's list fit their left indent in the width: 0 when a level
// is missing or the document table has no entry for the list, 8 when all fit.
int32_t getMaxIndentHook(Word_Edit *context, Edr_Object *paragraph, int32_t width) {
  Edr *doc = context->document;
  const Export_Lst *list = listOf(doc, paragraph);
  if (list == nullptr) return 0;
  const ListDefinition *entry = entryOf(documentRecord(doc), Export_Lst_getLsid(list));
  if (entry == nullptr) return 0;
  int32_t fitted = 0;
  for (int i = 1; i < kLevels; i++) {
    const ListLevel *level = entry->levels[i];
    if (level == nullptr) return 0;
    uint32_t left = 0;
    if (!readSprm(level->papx, level->cbGrpprlPapx, kSprmPDxaLeft80, &left)) break;
    if (twipsToModel(static_cast<uint16_t>(left)) > width) break;
    fitted++;
  }
  return fitted;
}

long refreshListHook(Word_Edit *context, Edr_Object *paragraph) {
  Edr *doc = context->document;
  const Export_Lst *list = listOf(doc, paragraph);
  const Level level = levelOf(list);
  if (level.record == nullptr || isBullet(level.record)) return 0;
  Word_ListMembers members;
  long err = membersOf(doc, Export_Lst_getLsid(list), &members);
  if (err == 0) err = updateEdrNumbering(doc, &members);
  Word_ListMembers_finalise(doc, &members);
  return err;
}

// Copies the definition of one entry into another: template, flags, every level and the linked styles.
long copyLevelList(const ListDefinition *from, ListDefinition *to) {
  if (from == nullptr || to == nullptr) return 0;
  to->tplc = from->tplc;
  to->fSimpleList = from->fSimpleList;
  to->fRestartHdn = from->fRestartHdn;
  to->indentSet = from->indentSet;
  to->indentBefore = from->indentBefore;
  to->indentAfter = from->indentAfter;
  for (int i = 0; i < kLevels; i++) {
    ListLevel *copy = nullptr;
    if (from->levels[i] != nullptr) {
      if (long err = copyListLevel(from->levels[i], &copy); err != 0) return err;
    }
    destroyListLevel(to->levels[i]);
    to->levels[i] = copy;
    to->rgistdPara[i] = from->rgistdPara[i];
  }
  return 0;
}

// Gives the list id to the paragraph and every member after it.
void applyNewLsidToGroup(Edr *doc, Edr_Object *paragraph, const Word_ListMembers *members, uint32_t lsid) {
  bool after = false;
  for (uint64_t m = 0; m < members->members.count; m++) {
    Edr_Object *member = members->members.items[m];
    after = after || member == paragraph;
    Export_Lst *list = after ? listOf(doc, member) : nullptr;
    if (list != nullptr) Export_Lst_setLsid(list, lsid);
  }
}

// Stores the current numbers at the restarted paragraph as the start values of the new entry's levels and
// of the level records of the paragraph and every later member of the new list.
struct StartValues {
  uint32_t lsid;
  const Word_ListMembers *members;
};

long updateDefaultStartAtVal(Edr *doc, Edr_Object *paragraph, const Export_Lvl *const[kLevels],
                             const int32_t numbers[kLevels], void *data) {
  auto *s = static_cast<StartValues *>(data);
  if (const ListDefinition *entry = entryOf(documentRecord(doc), s->lsid))
    for (int i = 0; i < kLevels; i++)
      if (entry->levels[i] != nullptr) entry->levels[i]->iStartAt = numbers[i];
  bool after = false;
  for (uint64_t m = 0; m < s->members->members.count; m++) {
    Edr_Object *member = s->members->members.items[m];
    after = after || member == paragraph;
    const Export_Lst *list = after ? listOf(doc, member) : nullptr;
    const Level level = levelOf(list);
    if (level.record != nullptr && Export_Lst_getLsid(list) == s->lsid)
      Export_Lvl_setIStartAt(level.record, numbers[level.number - 1]);
  }
  return 1;
}

// Restarts the list at the paragraph: a new entry copied from the old one for the paragraph and every later
// member, whose levels start at the numbers they had there.
long restartList(Word_Edit *context, Edr_Object *paragraph, const Word_ListMembers *members, uint32_t oldLsid) {
  Edr *doc = context->document;
  uint32_t lsid = 0;
  long err = registerNewList(context, paragraph, &lsid);
  if (err != 0) return err;
  Export_PrivData *record = documentRecord(doc);
  const ListDefinition *from = entryOf(record, oldLsid);
  ListDefinition *to = const_cast<ListDefinition *>(entryOf(record, lsid));
  if ((err = copyLevelList(from, to)) != 0) return err;
  applyNewLsidToGroup(doc, paragraph, members, lsid);
  StartValues s = {lsid, members};
  err = calculateNumbering(doc, paragraph, members, true, true, updateDefaultStartAtVal, &s);
  return err == 1 ? 0 : err;
}

// Removes the paragraph from its list: its list copy and marker go, the rest of its list is renumbered when
// it was numbered, and the paragraph's margin loses the list's indentation.
long removeFromList(Word_Edit *context, Edr_Object *paragraph) {
  Edr *doc = context->document;
  const Export_Lst *list = listOf(doc, paragraph);
  const uint32_t lsid = Export_Lst_getLsid(list);
  const bool numbered = !isBullet(levelOf(list).record);
  void *data = nullptr;
  long err = Edr_Obj_getPrivData(doc, paragraph, &data);
  if (err == 0 && data != nullptr) err = Export_removeParagraphList(doc, paragraph, data);
  if (err == 0) err = Edr_Obj_modifyList(doc, paragraph, nullptr, nullptr, nullptr);
  if (err == 0 && numbered) {
    Word_ListMembers members;
    err = membersOf(doc, lsid, &members);
    if (err == 0) err = updateEdrNumbering(doc, &members);
    Word_ListMembers_finalise(doc, &members);
  }
  int32_t margin = 0;
  if (err == 0) err = Word_Edit_getMarginLeft(context, paragraph, 0, &margin);
  if (err != 0) return err;
  if (margin > 32767) margin -= 32768;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_MarginLeft, margin);
  if ((err = Edr_Sel_updateGroupStyleProp(doc, &p, 1, paragraph, 0)) != 0) return err;
  Edr_Style_Property gone[2];
  for (Edr_Style_Property &one : gone) Edr_Style_initialiseProperty(&one);
  gone[0].id = Edr_Style_PropertyType_TextIndent;
  gone[1].id = Edr_Style_PropertyType_WenaxTabstopArray;
  return Edr_Sel_updateGroupStyleProp(doc, gone, 2, paragraph, 1);
}

// Makes the paragraph alone a new numbered list.
long newNumberedList(Word_Edit *context, Edr_Object *paragraph, Edr_ListProperty *look) {
  Edr *doc = context->document;
  Word_ListMembers members;
  Word_ListMembers_initialise(&members);
  long err = Word_ListMembers_add(doc, &members, paragraph, Word_ListMembers_Numbered);
  if (err == 0) err = setNewListToObj(context, paragraph, look);
  if (err == 0) err = updateEdrNumbering(doc, &members);
  Word_ListMembers_finalise(doc, &members);
  return err;
}

long setListPropInParagraph(Word_Edit *context, Edr_Object *paragraph, const Edr_ListProperty *given) {
  Edr *doc = context->document;
  Edr_ListProperty look = *given;
  const Export_Lst *list = listOf(doc, paragraph);
  if (list == nullptr) {
    if (look.kind == 1) {
      if (look.style == Edr_Style_PropertyValue_Auto) Word_EditList_ResetStyle(&look);
      long err = setNewListToObj(context, paragraph, &look);
      if (err == 0) err = updateEdrBullet(doc, paragraph);
      return err != 0 ? err : setListIndent(context, paragraph);
    }
    if (look.kind == 2) {
      if (look.style == Edr_Style_PropertyValue_Auto) Word_EditList_ResetStyle(&look);
      long err = newNumberedList(context, paragraph, &look);
      return err != 0 ? err : setListIndent(context, paragraph);
    }
    return 0;
  }
  const Level level = levelOf(list);
  const bool wasBullet = isBullet(level.record);
  const uint32_t lsid = Export_Lst_getLsid(list);
  if (look.kind == 0) return removeFromList(context, paragraph);
  if (look.kind == 2 && wasBullet) {
    if (look.style == Edr_Style_PropertyValue_Auto) Word_EditList_ResetStyle(&look);
    return newNumberedList(context, paragraph, &look);
  }
  if (look.kind == 2) {
    Word_ListMembers members;
    long err = membersOf(doc, lsid, &members);
    if (err == 0 && members.members.count > 0) {
      if (look.restart != 0) err = restartList(context, paragraph, &members, lsid);
      if (err == 0) err = updateObjLvl(doc, paragraph, &members, &look);
      if (err == 0) err = updateEdrNumbering(doc, &members);
    }
    Word_ListMembers_finalise(doc, &members);
    return err;
  }
  if (look.kind != 1) return 0;
  Edr_ListProperty current{};
  long err = getListPropHook(context, paragraph, &current);
  if (err != 0 || Word_EditList_isEqual(&current, &look)) return err;
  if (look.style == Edr_Style_PropertyValue_Auto) {
    if (wasBullet) return 0;
    Word_EditList_ResetStyle(&look);
  }
  err = setNewListToObj(context, paragraph, &look);
  if (err == 0) err = updateEdrBullet(doc, paragraph);
  if (err == 0 && !wasBullet) {
    Word_ListMembers members;
    err = membersOf(doc, lsid, &members);
    if (err == 0) err = updateEdrNumbering(doc, &members);
    Word_ListMembers_finalise(doc, &members);
  }
  return err;
}

long setListPropHook(Word_Edit *context, Edr_Object *object, Edr_ListProperty *look) {
  Edr *doc = context->document;
  if (doc == nullptr || object == nullptr || look == nullptr) return kBadArgument;
  Edr_Object *paragraph = nullptr;
  if (isParagraph(doc, object))
    Edr_Obj_claimHandle(doc, object, &paragraph);
  else
    Edr_Obj_getAncestorOfType(doc, object, kParagraph, &paragraph);
  if (paragraph == nullptr) return 0;
  long err = setListPropInParagraph(context, paragraph, look);
  Edr_Obj_releaseHandle(doc, paragraph);
  return err;
}

// Shifts every level of the list's entry by the distance in twips: its left indent (and the newer left indent
// code where present) and its first added tab, up to the first level without paragraph properties.
void updatePrivLevelIndentInfo(Edr *doc, uint32_t lsid, int32_t shift) {
  const ListDefinition *entry = entryOf(documentRecord(doc), lsid);
  if (entry == nullptr) return;
  for (ListLevel *level : entry->levels) {
    if (level == nullptr || level->papx == nullptr || level->cbGrpprlPapx == 0) break;
    uint32_t value = 0;
    if (readSprm(level->papx, level->cbGrpprlPapx, kSprmPDxaLeft80, &value)) {
      const auto moved = static_cast<uint32_t>(static_cast<int16_t>(value) + shift);
      writeSprm(level->papx, level->cbGrpprlPapx, kSprmPDxaLeft80, moved);
      writeSprm(level->papx, level->cbGrpprlPapx, kSprmPDxaLeft, moved);
    }
    for (uint16_t code : {kSprmPChgTabs, kSprmPChgTabsPapx})
      if (readSprm(level->papx, level->cbGrpprlPapx, code, &value)) {
        writeSprm(level->papx, level->cbGrpprlPapx, code, static_cast<uint32_t>(static_cast<int16_t>(value) + shift));
        break;
      }
  }
}

// Another member of the paragraph's list that stands at the level, or none.
Edr_Object *memberAtLevel(Edr *doc, const Word_ListMembers *members, Edr_Object *paragraph, int level) {
  for (uint64_t m = 0; m < members->members.count; m++) {
    Edr_Object *member = members->members.items[m];
    if (member != paragraph && levelOf(listOf(doc, member)).number == level) return member;
  }
  return nullptr;
}

// The paragraph takes the group type, style names and inline rule of the other member, and its first child
// those of the other's first child.
long copyStylesFromExistingGroup(Edr *doc, Edr_Object *paragraph, Edr_Object *other) {
  long err = Edr_Obj_copyGroupTypeAndStyles(doc, paragraph, other);
  Edr_Object *child = nullptr, *otherChild = nullptr;
  if (err == 0) err = Edr_Obj_getFirstChild(doc, paragraph, &child);
  if (err == 0) err = Edr_Obj_getFirstChild(doc, other, &otherChild);
  if (err == 0 && child != nullptr && otherChild != nullptr && Edr_Obj_isGroup(doc, child) &&
      Edr_Obj_isGroup(doc, otherChild))
    err = Edr_Obj_copyGroupTypeAndStyles(doc, child, otherChild);
  Edr_Obj_releaseHandle(doc, child);
  Edr_Obj_releaseHandle(doc, otherChild);
  return err;
}

// Relabels the paragraph: a bullet item alone, a numbered one with its whole list.
long relabel(Edr *doc, Edr_Object *paragraph, const Word_ListMembers *members) {
  if (isBullet(levelOf(listOf(doc, paragraph)).record)) return updateEdrBullet(doc, paragraph);
  return updateEdrNumbering(doc, members);
}

// Moves the paragraph from one list level to another: its list copy takes the entry's level, its label is
// made anew, and it takes the look of a member already at that level or else the level's indentation.
long indentListLevel(Word_Edit *context, Edr_Object *paragraph, int from, int to) {
  if (from < 1 || from > kLevels || to < 1 || to > kLevels) return kBadState;
  Edr *doc = context->document;
  Export_Lst *list = listOf(doc, paragraph);
  if (list == nullptr) return kBadState;
  if (from != to && !Export_Lst_moveLvl(list, from, to)) return kBadState;
  const ListDefinition *entry = entryOf(documentRecord(doc), Export_Lst_getLsid(list));
  const ListLevel *level = entry != nullptr ? entry->levels[to - 1] : nullptr;
  Export_Lvl *lvl = Export_Lst_getLvl(list, to);
  if (level == nullptr || lvl == nullptr) return kBadState;
  long err = Export_List_convertLvlfToLvl(level, lvl);
  if (err != 0) return err;
  Word_ListMembers members;
  if ((err = membersOf(doc, Export_Lst_getLsid(list), &members)) != 0) {
    Word_ListMembers_finalise(doc, &members);
    return err;
  }
  Edr_Object *other = from != to ? memberAtLevel(doc, &members, paragraph, to) : nullptr;
  // The other member's inline rule holds its marker: the paragraph is relabelled after taking it.
  if (other != nullptr) err = copyStylesFromExistingGroup(doc, paragraph, other);
  if (err == 0) err = relabel(doc, paragraph, &members);
  Word_ListMembers_finalise(doc, &members);
  if (err != 0 || other != nullptr) return err;
  Edr_Style_Property p[3];
  for (Edr_Style_Property &one : p) Edr_Style_initialiseProperty(&one);
  int32_t count = 0;
  uint32_t value = 0;
  if (readSprm(level->papx, level->cbGrpprlPapx, kSprmPDxaLeft80, &value))
    Edr_Style_setPropertyLength(&p[count++], Edr_Style_PropertyType_MarginLeft,
                                twipsToModel(static_cast<int16_t>(value)));
  if (readSprm(level->papx, level->cbGrpprlPapx, kSprmPDxaLeft180, &value))
    Edr_Style_setPropertyLength(&p[count++], Edr_Style_PropertyType_TextIndent,
                                twipsToModel(static_cast<int16_t>(value)));
  if (readSprm(level->papx, level->cbGrpprlPapx, kSprmPChgTabs, &value) ||
      readSprm(level->papx, level->cbGrpprlPapx, kSprmPChgTabsPapx, &value)) {
    Edr_Style_Tabstops *tabs = nullptr;
    if ((err = Edr_Style_Tabstops_create(&tabs, 1)) != 0) return err;
    const Edr_Style_Tabstop stop = {twipsToModel(static_cast<int16_t>(value)), 5};
    Edr_Style_Tabstops_fill(tabs, 0, &stop);
    Edr_Style_setPropertyTabstops(&p[count++], tabs);
  }
  if (count > 0) err = Edr_Sel_updateGroupStyleProp(doc, p, count, paragraph, 0);
  for (int32_t i = 0; i < count; i++) Edr_Style_destroyProperty(&p[i]);
  return err;
}

// Moves a list item to another level; the first item at level 1 moves its whole list, every level of it by
// the same distance.
long setIndentHook(Word_Edit *context, Edr_Object *paragraph, int32_t current, int32_t level) {
  if (level < 0) return kBadState;
  Edr *doc = context->document;
  const Export_Lst *list = listOf(doc, paragraph);
  if (list == nullptr) return kBadState;
  int32_t first = 0;
  long err = isFirstItemHook(context, paragraph, &first);
  if (err != 0) return err;
  if (!first || levelOf(list).number != 1) return indentListLevel(context, paragraph, current + 1, level + 1);
  int32_t margin = 0;
  if ((err = Word_Edit_getMarginLeft(context, paragraph, 1, &margin)) != 0) return err;
  const int64_t distance = static_cast<int64_t>(level) * 32768 - margin;
  const uint32_t lsid = Export_Lst_getLsid(list);
  updatePrivLevelIndentInfo(doc, lsid, modelToTwips(static_cast<int32_t>(distance)));
  Word_ListMembers members;
  err = membersOf(doc, lsid, &members);
  for (uint64_t m = 0; err == 0 && m < members.members.count; m++) {
    Edr_Object *member = members.members.items[m];
    const int at = levelOf(listOf(doc, member)).number;
    if (at > 0) err = indentListLevel(context, member, at, at);
  }
  Word_ListMembers_finalise(doc, &members);
  return err;
}

}  // namespace

void MsWord_Edit_registerListHandler(Word_Edit *context) {
  if (context == nullptr) return;
  context->getListProp = getListPropHook;
  context->setListProp = setListPropHook;
  context->refreshList = refreshListHook;
  context->setIndent = setIndentHook;
  context->getIndent = getIndentHook;
  context->getMaxIndent = getMaxIndentHook;
  context->isFirstItem = isFirstItemHook;
  context->isList = isListHook;
}
