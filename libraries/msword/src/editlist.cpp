// The list handler of DOC documents: the list look of a paragraph read from its list copy, the members of a
// list in document order, the numbering that relabels a list's items, and how many list levels fit a width.
#include <cstring>
#include <string>

#include "edr/clone.h"
#include "edr/editcallbacks.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/traverse.h"
#include "msword/edit.h"
#include "msword/export.h"
#include "msword/list_records.h"
#include "msword/lists.h"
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

// Property-list access: the operand of the first modifier with the code, 16 bits for the indents and fonts,
// 32 for the colour; found tells whether there was one.
constexpr uint16_t kWord97 = 0xA5EC;
constexpr uint16_t kSprmPDxaLeft80 = 0x840F;
constexpr uint16_t kSprmCCv = 0x6870;

struct SprmValue {
  uint16_t code;
  uint32_t value;
  bool found;
};

long readOrSetSprmVal(SprmInfo *info, uint32_t *stop, void *data) {
  auto *v = static_cast<SprmValue *>(data);
  if (info->opcode != v->code || info->operand == nullptr) return 0;
  const uint32_t width = v->code == kSprmCCv ? 4 : 2;
  if (info->size < width) return 0;
  v->value = 0;
  for (uint32_t i = 0; i < width; i++) v->value |= static_cast<uint32_t>(info->operand[i]) << (8 * i);
  v->found = true;
  *stop = 1;
  return 0;
}

// Reads the code from a property list held behind its 16-bit length word.
bool readSprm(uint8_t *block, uint16_t length, uint16_t code, uint32_t *value) {
  if (block == nullptr || length == 0) return false;
  SprmValue v = {code, 0, false};
  if (MSWord_Sprm_traverseSprmInfo(block + 2, length, kWord97, readOrSetSprmVal, &v) != 0 || !v.found) return false;
  *value = v.value;
  return true;
}

int32_t twipsToModel(int64_t twips) { return static_cast<int32_t>(twips * 65536 / 1440); }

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

}  // namespace

void MsWord_Edit_registerListHandler(Word_Edit *context) {
  if (context == nullptr) return;
  context->getListProp = getListPropHook;
  context->refreshList = refreshListHook;
  context->getIndent = getIndentHook;
  context->getMaxIndent = getMaxIndentHook;
  context->isFirstItem = isFirstItemHook;
  context->isList = isListHook;
}
