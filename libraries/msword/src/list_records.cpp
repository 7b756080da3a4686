// The list records of a DOC file in memory (definitions, levels, overrides and level overrides), their
// packed bytes, and the list table a DOC save collects and writes into the table stream.
#include "msword/list_records.h"

#include <cstdio>
#include <cstring>

#include "msword/export.h"
#include "msword/lists.h"
#include "package/ole.h"
#include "pal/debug.h"
#include "pal/mem.h"

// Builds the list tables of a DOC save in memory and packs them, low byte first, into an OLE
// stream. A definition holds up to nine levels; an override names a definition by lsid and may
// replace some of its levels. An Export_List chains both kinds in the order they were added and
// owns them from then on. Adding a definition assigns its lsid, so an override has to take that
// number afterwards. The writers walk the chains, fill in absent levels, pack each record into a
// temporary buffer and write it. Export_List_writeRgLst stores the levels it makes in the
// definitions, where Export_List_writeHpllfo looks for levels to copy, so the definitions should
// be written first.
struct Export_ListNode {
  void *record;
  Export_ListNode *next;
  Export_ListNode *previous;
};

namespace {

constexpr uint8_t kSimpleList = 0x01;
constexpr uint8_t kRestartHdn = 0x02;
// The flag bits are the file's, as the reader keeps them.
constexpr uint8_t kJc = msword_lvl::kJc;
constexpr uint8_t kLegal = msword_lvl::kLegal;
constexpr uint8_t kNoRestart = msword_lvl::kNoRestart;
constexpr uint8_t kPrev = msword_lvl::kPrev;
constexpr uint8_t kPrevSpace = msword_lvl::kPrevSpace;
constexpr uint8_t kWord6 = msword_lvl::kWord6;
// The pack functions mask this bit off the flags byte, so a level that has it set in memory still
// goes out with it clear.
constexpr uint8_t kLvlNeverWritten = 0x80;
// These bits of an override's flags hold the level counted from zero, while the functions here
// take and return levels counted from one.
constexpr uint8_t kLevelBits = msword_lfolvl::kLevel;
constexpr uint8_t kStartAt = msword_lfolvl::kStartAt;
constexpr uint8_t kFormatting = msword_lfolvl::kFormatting;
constexpr uint8_t kLfoLvlNeverWritten = 0x40;
constexpr uint32_t kNoLevelsFollow = 0xFFFFFFFF;
constexpr uint16_t kExtendedStrings = 0xFFFF;
constexpr int kDumpBytesPerLine = 8;
// The length of a property list is kept, and later packed, in a single byte.
constexpr uint32_t kMostModifierBytes = 255;

// Levels run from 1 to Export_ListLevels, and level n lives in slot n - 1. Of the functions that
// take a level, only Export_Lst_moveLvl checks the range; the others index with it directly, so
// their callers must keep to it.
bool validLevel(int level) { return level >= 1 && level <= Export_ListLevels; }

// Only the lowest bit of value counts: 1 sets the flag, while 0 and also 2 clear it. Callers that
// test a mask therefore turn the result into 0 or 1 first.
void setBit(uint8_t *flags, uint8_t bit, int value) {
  *flags = static_cast<uint8_t>((value & 1) != 0 ? *flags | bit : *flags & ~bit);
}

// Stores the low byte first whatever the byte order of the machine, and works at odd addresses:
// 0x1234 becomes 34 12.
void put16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t *p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v));
  put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// The buffer is uninitialised and belongs to the caller, so a pack function has to fill each byte
// it reports in its length.
uint8_t *newBuffer(uint32_t length) { return static_cast<uint8_t *>(Pal_Mem_malloc(length)); }

// A copy of length bytes, null for none; *failed when memory ran out.
template <typename T>
T *copyOf(const T *source, uint32_t count, bool *failed) {
  // A null result means either nothing to copy or no memory, and only *failed tells them apart.
  // The flag is never cleared here, so the caller sets it to false first and can share it between
  // several copies.
  if (source == nullptr || count == 0) return nullptr;
  auto *copy = static_cast<T *>(Pal_Mem_malloc(count * sizeof(T)));
  if (copy == nullptr) {
    *failed = true;
    return nullptr;
  }
  std::memcpy(copy, source, count * sizeof(T));
  return copy;
}

// Replaces a held property list with a copy of bytes. The old list is freed before the copy is
// made, so bytes must not point into it, and a failed allocation leaves the level with an empty
// list.
long setModifiers(uint8_t **held, uint8_t *heldLength, const uint8_t *bytes, uint32_t length) {
  Pal_Mem_free(*held);
  *held = nullptr;
  *heldLength = 0;
  if (bytes == nullptr || length == 0) return 0;
  // Longer input is cut to its first 255 bytes and the call still returns 0, so a list of 300
  // bytes is kept as 255.
  if (length > kMostModifierBytes) length = kMostModifierBytes;
  bool failed = false;
  *held = copyOf(bytes, length, &failed);
  if (failed) return 1;
  *heldLength = static_cast<uint8_t>(length);
  return 0;
}

// Hands out a copy that the caller must free, so later changes to the level don't affect it. An
// empty list gives null and length 0 with a return of 0.
long getModifiers(const uint8_t *held, uint8_t heldLength, uint8_t **bytes, uint32_t *length) {
  *bytes = nullptr;
  *length = 0;
  bool failed = false;
  *bytes = copyOf(held, heldLength, &failed);
  if (failed) return 1;
  *length = *bytes != nullptr ? heldLength : 0;
  return 0;
}

// The packed bytes through the debug channel, eight a line.
long dumpPacked(long err, uint8_t *bytes, uint32_t length) {
  // Takes over the buffer from the pack function and frees it after printing. When packing failed
  // there is no buffer, so the error can be passed on at once.
  if (err != 0) return err;
  // A byte prints as at most six characters, as in [0xff], so a full line needs 48 and a
  // terminator, well within these 66.
  char line[kDumpBytesPerLine * 8 + 2];
  size_t used = 0;
  for (uint32_t i = 0; i < length; i++) {
    used += static_cast<size_t>(std::snprintf(line + used, sizeof line - used, "[%#02x]", bytes[i]));
    // Also flushes after the last byte, so a record whose size is no multiple of eight ends in a
    // short line: 28 bytes print as 8, 8, 8 and 4.
    if ((i + 1) % kDumpBytesPerLine == 0 || i + 1 == length) {
      Debug_printf("%s\n", line);
      used = 0;
      line[0] = 0;
    }
  }
  Pal_Mem_free(bytes);
  return 0;
}

// Adds a node at the end of a chain. The chain takes the record over only when this returns 0; on
// failure it is unchanged and the record still belongs to the caller.
long appendNode(Export_ListNode **first, Export_ListNode **last, void *record) {
  auto *node = static_cast<Export_ListNode *>(Pal_Mem_calloc(1, sizeof(Export_ListNode)));
  if (node == nullptr) return 1;
  node->record = record;
  // The old tail has to be read here, before *last moves on to the new node.
  node->previous = *last;
  if (*last != nullptr) (*last)->next = node;
  else *first = node;
  *last = node;
  return 0;
}

// Packs a record and writes it; the bytes written are added to *written.
template <typename R>
long writePacked(Ole_stream *stream, const R *record, long (*pack)(const R *, uint8_t **, uint32_t *),
                 uint32_t *written) {
  // Starts out null so that the free below is harmless when packing fails. The buffer is released
  // whether or not the write succeeds.
  uint8_t *bytes = nullptr;
  uint32_t length = 0;
  long err = pack(record, &bytes, &length);
  if (err == 0) err = Ole_stream_writeGeneric(stream, bytes, length);
  if (err == 0) *written += length;
  Pal_Mem_free(bytes);
  return err;
}

// Writes the low size bytes of value, with size at most 4. Because put32 stores the low byte
// first, size 2 simply takes the first two bytes: 5 goes out as 05 00.
long writeValue(Ole_stream *stream, uint32_t value, uint32_t size, uint32_t *written) {
  uint8_t bytes[4];
  put32(bytes, value);
  long err = Ole_stream_writeGeneric(stream, bytes, size);
  if (err == 0) *written += size;
  return err;
}

// Either output may be null when the caller has no use for it.
void report(uint32_t start, uint32_t written, uint32_t *fc, uint32_t *lcb) {
  if (fc != nullptr) *fc = start;
  if (lcb != nullptr) *lcb = written;
}

// The reader's level of the source list whose lsid is id, or null.
const ListLevel *sourceLevel(const Export_List *list, uint32_t id, int level) {
  // The id compared is the one the definition had in the source document, not the lsid given by
  // Export_List_addLst. The first source list that matches decides, even when its slot for this
  // level is null.
  const Export_PrivData *source = list->source;
  if (source == nullptr || source->lists == nullptr) return nullptr;
  for (int32_t i = 0; i < source->listCount; i++)
    if (source->lists[i].lsid == id) return source->lists[i].levels[level - 1];
  return nullptr;
}

// The level a definition lacks: from the source list it was made from, else a default one.
long missingLevel(const Export_List *list, const Export_Lst *lst, int level, Export_Lvl **made) {
  // On success the caller owns *made. It can be set on failure too, when the level was created but
  // its conversion ran out of memory, so the caller has to take it over in both cases.
  long err = Export_Lvl_create(made);
  if (err != 0) return err;
  // A null reader level must not reach the conversion, which would return an error; it leads to
  // the default level below instead.
  if (const ListLevel *reader = sourceLevel(list, lst->id, level)) return Export_List_convertLvlfToLvl(reader, *made);
  Export_List_initialiseDefaultLvl(list, *made);
  return 0;
}

// Fills an override that overrides some levels up to all nine, copying the definition's own levels.
long completeOverride(Export_List *list, Export_Lfo *lfo) {
  // An override with no level overrides uses its definition as it stands, and one with nine is
  // complete, so both are left alone. With two present, the loop adds the other seven, and each
  // Export_Lfo_addLfoLvl raises clfolvl until it reaches nine.
  if (lfo->clfolvl == 0 || lfo->clfolvl == Export_ListLevels) return 0;
  const Export_Lst *lst = Export_List_findLstByLsid(list, lfo->lsid);
  for (int level = 1; level <= Export_ListLevels; level++) {
    if (lfo->levels[level - 1] != nullptr) continue;
    Export_LfoLvl *ll = nullptr;
    if (Export_LfoLvl_create(&ll) != 0) return 1;
    // Attached before the level is copied, so that if the copy fails the new record is already
    // owned by the override and is freed with it.
    Export_Lfo_addLfoLvl(lfo, level, ll);
    // An override naming no definition keeps its level overrides without formatting.
    const Export_Lvl *own = lst != nullptr ? lst->levels[level - 1] : nullptr;
    // Also taken when the definition exists but has no such level yet. Export_List_writeRgLst
    // fills those slots, so this depends on which writer ran first.
    if (own == nullptr) {
      // Only the level number is recorded. The formatting flag stays clear, in step with the null
      // lvl, and the start value stays zero.
      ll->flags = static_cast<uint8_t>((ll->flags & ~kLevelBits) | (level - 1));
      continue;
    }
    Export_Lvl *copy = nullptr;
    // A copy is needed because the definition and the override each destroy their own levels.
    if (long err = Export_Lvl_copy(own, &copy); err != 0) return err;
    Export_LfoLvl_setLvl(ll, level, copy);
  }
  return 0;
}

}  // namespace

// Definitions.

long Export_Lst_create(Export_Lst **lst) {
  *lst = static_cast<Export_Lst *>(Pal_Mem_calloc(1, sizeof(Export_Lst)));
  if (*lst == nullptr) return 1;
  (*lst)->flags = Export_LstNewFlags;
  // The zeroed memory already gives nine empty level slots, but a style slot without a style needs
  // its own marker value.
  for (uint16_t &istd : (*lst)->rgistd) istd = Export_NoStyle;
  return 0;
}

// Frees the levels along with the definition; empty slots need no test because Export_Lvl_destroy
// accepts null.
void Export_Lst_destroy(Export_Lst *lst) {
  if (lst == nullptr) return;
  for (Export_Lvl *lvl : lst->levels) Export_Lvl_destroy(lvl);
  Pal_Mem_free(lst);
}

// The id ties a definition to a list of the source document and isn't packed. The lsid is the
// number written to the file, and Export_List_addLst overwrites whatever was set here.
void Export_Lst_setId(Export_Lst *lst, uint32_t id) { lst->id = id; }
uint32_t Export_Lst_getId(const Export_Lst *lst) { return lst->id; }
void Export_Lst_setLsid(Export_Lst *lst, uint32_t lsid) { lst->lsid = lsid; }
uint32_t Export_Lst_getLsid(const Export_Lst *lst) { return lst->lsid; }
void Export_Lst_setTplc(Export_Lst *lst, uint32_t tplc) { lst->tplc = tplc; }
uint32_t Export_Lst_getTplc(const Export_Lst *lst) { return lst->tplc; }
void Export_Lst_setFSimpleList(Export_Lst *lst, int value) { setBit(&lst->flags, kSimpleList, value); }
int Export_Lst_getFSimpleList(const Export_Lst *lst) { return (lst->flags & kSimpleList) != 0; }
void Export_Lst_setFRestartHdn(Export_Lst *lst, int value) { setBit(&lst->flags, kRestartHdn, value); }
int Export_Lst_getFRestartHdn(const Export_Lst *lst) { return (lst->flags & kRestartHdn) != 0; }
void Export_Lst_setRgistd(Export_Lst *lst, int level, uint16_t istd) { lst->rgistd[level - 1] = istd; }
uint16_t Export_Lst_getRgistd(const Export_Lst *lst, int level) { return lst->rgistd[level - 1]; }

// The definition takes ownership of lvl and destroys the level it held, so lvl must not be that
// same level. Null empties the slot.
void Export_Lst_setLvl(Export_Lst *lst, int level, Export_Lvl *lvl) {
  Export_Lvl_destroy(lst->levels[level - 1]);
  lst->levels[level - 1] = lvl;
}

Export_Lvl *Export_Lst_getLvl(const Export_Lst *lst, int level) { return lst->levels[level - 1]; }

// Gives the lowest level present, counted from one, so 0 can stand for a null definition or one
// without levels.
int Export_Lst_findFirstValidLevel(const Export_Lst *lst) {
  if (lst == nullptr) return 0;
  for (int level = 1; level <= Export_ListLevels; level++)
    if (lst->levels[level - 1] != nullptr) return level;
  return 0;
}

// Returns 1 when the level was moved and 0 when nothing changed. The test for equal levels
// matters: without it the destination would be destroyed and then used as the source.
int Export_Lst_moveLvl(Export_Lst *lst, int from, int to) {
  if (lst == nullptr || from == to || !validLevel(from) || !validLevel(to) || lst->levels[from - 1] == nullptr)
    return 0;
  Export_Lvl_destroy(lst->levels[to - 1]);
  lst->levels[to - 1] = lst->levels[from - 1];
  // Leaves the level with a single owner, so it is destroyed once. After a move from 3 to 1, slot
  // 3 is empty and can be filled again at save time.
  lst->levels[from - 1] = nullptr;
  return 1;
}

// Makes a deep copy, and *dst stays null unless it is complete. The lsid is copied as well, but
// adding the copy to a list gives it a new one.
long Export_Lst_copy(const Export_Lst *src, Export_Lst **dst) {
  *dst = nullptr;
  Export_Lst *copy = nullptr;
  if (Export_Lst_create(&copy) != 0) return 1;
  copy->id = src->id;
  copy->flags = src->flags;
  copy->flags2 = src->flags2;
  std::memcpy(copy->rgistd, src->rgistd, sizeof copy->rgistd);
  copy->lsid = src->lsid;
  copy->tplc = src->tplc;
  for (int i = 0; i < Export_ListLevels; i++) {
    if (src->levels[i] == nullptr) continue;
    if (long err = Export_Lvl_copy(src->levels[i], &copy->levels[i]); err != 0) {
      // Frees the levels copied so far together with the unfinished definition.
      Export_Lst_destroy(copy);
      return err;
    }
  }
  *dst = copy;
  return 0;
}

// Fills 28 bytes: lsid at 0, tplc at 4, nine two-byte styles from 8 to 25, and the two flag bytes
// at 26 and 27. The levels aren't included; the table writer puts them out separately.
long Export_Lst_pack(const Export_Lst *lst, uint8_t **bytes, uint32_t *length) {
  *bytes = newBuffer(Export_LstBytes);
  *length = 0;
  if (*bytes == nullptr) return 1;
  uint8_t *p = *bytes;
  put32(p, lst->lsid);
  put32(p + 4, lst->tplc);
  for (int i = 0; i < Export_ListLevels; i++) put16(p + 8 + 2 * i, lst->rgistd[i]);
  p[26] = lst->flags;
  p[27] = lst->flags2;
  *length = Export_LstBytes;
  return 0;
}

long Export_Lst_dump(const Export_Lst *lst) {
  uint8_t *bytes = nullptr;
  uint32_t length = 0;
  long err = Export_Lst_pack(lst, &bytes, &length);
  return dumpPacked(err, bytes, length);
}

// Levels.

long Export_Lvl_create(Export_Lvl **lvl) {
  *lvl = static_cast<Export_Lvl *>(Pal_Mem_calloc(1, sizeof(Export_Lvl)));
  return *lvl == nullptr ? 1 : 0;
}

// A level owns its two property lists and its text, each held as a private copy.
void Export_Lvl_destroy(Export_Lvl *lvl) {
  if (lvl == nullptr) return;
  Pal_Mem_free(lvl->grpprlPapx);
  Pal_Mem_free(lvl->grpprlChpx);
  Pal_Mem_free(lvl->xst);
  Pal_Mem_free(lvl);
}

void Export_Lvl_setIStartAt(Export_Lvl *lvl, int32_t start) { lvl->iStartAt = start; }
int32_t Export_Lvl_getIStartAt(const Export_Lvl *lvl) { return lvl->iStartAt; }
void Export_Lvl_setNfc(Export_Lvl *lvl, uint8_t nfc) { lvl->nfc = nfc; }
uint8_t Export_Lvl_getNfc(const Export_Lvl *lvl) { return lvl->nfc; }
// Replaces the alignment bits and masks the new value, so a larger jc can't spill into the other
// flags of the byte.
void Export_Lvl_setJc(Export_Lvl *lvl, uint8_t jc) { lvl->flags = static_cast<uint8_t>((lvl->flags & ~kJc) | (jc & kJc)); }
uint8_t Export_Lvl_getJc(const Export_Lvl *lvl) { return lvl == nullptr ? 0 : lvl->flags & kJc; }
void Export_Lvl_setFLegal(Export_Lvl *lvl, int value) { setBit(&lvl->flags, kLegal, value); }
void Export_Lvl_setFNoRestart(Export_Lvl *lvl, int value) { setBit(&lvl->flags, kNoRestart, value); }
void Export_Lvl_setFPrev(Export_Lvl *lvl, int value) { setBit(&lvl->flags, kPrev, value); }
void Export_Lvl_setFPrevSpace(Export_Lvl *lvl, int value) { setBit(&lvl->flags, kPrevSpace, value); }
void Export_Lvl_setFWord6(Export_Lvl *lvl, int value) { setBit(&lvl->flags, kWord6, value); }
// Positions count from one, as levels do.
void Export_Lvl_setRgbxchNums(Export_Lvl *lvl, int position, uint8_t value) { lvl->rgbxchNums[position - 1] = value; }
uint8_t Export_Lvl_getRgbxchNums(const Export_Lvl *lvl, int position) { return lvl->rgbxchNums[position - 1]; }
void Export_Lvl_setIxchFollow(Export_Lvl *lvl, uint8_t follow) { lvl->ixchFollow = follow; }
uint8_t Export_Lvl_getIxchFollow(const Export_Lvl *lvl) { return lvl->ixchFollow; }
void Export_Lvl_setDxaSpace(Export_Lvl *lvl, int32_t dxa) { lvl->dxaSpace = dxa; }
void Export_Lvl_setDxaIndent(Export_Lvl *lvl, int32_t dxa) { lvl->dxaIndent = dxa; }

long Export_Lvl_setGrpprlChpx(Export_Lvl *lvl, const uint8_t *bytes, uint32_t length) {
  return setModifiers(&lvl->grpprlChpx, &lvl->cbGrpprlChpx, bytes, length);
}
long Export_Lvl_setGrpprlPapx(Export_Lvl *lvl, const uint8_t *bytes, uint32_t length) {
  return setModifiers(&lvl->grpprlPapx, &lvl->cbGrpprlPapx, bytes, length);
}
long Export_Lvl_getGrpprlChpx(const Export_Lvl *lvl, uint8_t **bytes, uint32_t *length) {
  return getModifiers(lvl->grpprlChpx, lvl->cbGrpprlChpx, bytes, length);
}
long Export_Lvl_getGrpprlPapx(const Export_Lvl *lvl, uint8_t **bytes, uint32_t *length) {
  return getModifiers(lvl->grpprlPapx, lvl->cbGrpprlPapx, bytes, length);
}

// Copies the text before the old one is freed, so a failure leaves the level as it was and units
// may point into the text already held. The count is in 16-bit units, not bytes.
long Export_Lvl_setXst(Export_Lvl *lvl, const char16_t *units, uint16_t count) {
  bool failed = false;
  char16_t *copy = copyOf(units, count, &failed);
  if (failed) return 1;
  Pal_Mem_free(lvl->xst);
  lvl->xst = copy;
  lvl->cch = copy != nullptr ? count : 0;
  return 0;
}

long Export_Lvl_getXst(const Export_Lvl *lvl, char16_t **units, uint16_t *count) {
  *count = lvl->xst != nullptr ? lvl->cch : 0;
  // With units null the call only reports the count, and nothing is allocated. Otherwise the
  // caller owns the copy, which is null for a level without text.
  if (units == nullptr) return 0;
  bool failed = false;
  *units = copyOf(lvl->xst, lvl->cch, &failed);
  if (failed) *count = 0;
  return failed ? 1 : 0;
}

// Returns 0 for a match, 1 when only the start value differs and 2 for any other compared
// difference. Two levels alike except for starting at 1 and 5 give 1; if their number formats
// differ as well, the result is 2. The indents and the fPrev, fPrevSpace and fWord6 flags are left
// out of the comparison.
int Export_Lvl_cmp(const Export_Lvl *a, const Export_Lvl *b) {
  constexpr uint8_t kCompared = kJc | kLegal | kNoRestart;
  // Each length is compared before the bytes it covers, so memcmp runs only when both sides hold
  // the same amount. The zero tests keep null pointers away from it.
  const bool differ =
      a->nfc != b->nfc || (a->flags & kCompared) != (b->flags & kCompared) || a->ixchFollow != b->ixchFollow ||
      a->cbGrpprlChpx != b->cbGrpprlChpx || a->cbGrpprlPapx != b->cbGrpprlPapx ||
      (a->cbGrpprlChpx != 0 && std::memcmp(a->grpprlChpx, b->grpprlChpx, a->cbGrpprlChpx) != 0) ||
      (a->cbGrpprlPapx != 0 && std::memcmp(a->grpprlPapx, b->grpprlPapx, a->cbGrpprlPapx) != 0) || a->cch != b->cch ||
      (a->cch != 0 && std::memcmp(a->xst, b->xst, 2 * static_cast<size_t>(a->cch)) != 0) ||
      std::memcmp(a->rgbxchNums, b->rgbxchNums, sizeof a->rgbxchNums) != 0;
  if (differ) return 2;
  return a->iStartAt != b->iStartAt ? 1 : 0;
}

long Export_Lvl_copy(const Export_Lvl *src, Export_Lvl **dst) {
  *dst = nullptr;
  Export_Lvl *copy = nullptr;
  if (Export_Lvl_create(&copy) != 0) return 1;
  *copy = *src;
  // The struct assignment brought over the source's pointers. They must be gone before the copy
  // can be destroyed, or the source's buffers would be freed with it.
  copy->grpprlPapx = copy->grpprlChpx = nullptr;
  copy->xst = nullptr;
  // One flag serves the three copies. If any of them fails, the destroy below frees those that
  // succeeded and skips the null ones.
  bool failed = false;
  copy->grpprlPapx = copyOf(src->grpprlPapx, src->cbGrpprlPapx, &failed);
  copy->grpprlChpx = copyOf(src->grpprlChpx, src->cbGrpprlChpx, &failed);
  copy->xst = copyOf(src->xst, src->cch, &failed);
  if (failed) {
    Export_Lvl_destroy(copy);
    return 1;
  }
  *dst = copy;
  return 0;
}

// Packs 28 fixed bytes, the paragraph properties, the character properties, a two-byte text length
// and the text. With 4 and 3 bytes of properties and 2 text units, that is 28 + 4 + 3 + 2 + 4 = 41
// bytes.
long Export_Lvl_pack(const Export_Lvl *lvl, uint8_t **bytes, uint32_t *length) {
  // A length counts only if its buffer exists, so the sizes stored in the record agree with the
  // data that follows.
  const uint32_t papx = lvl->grpprlPapx != nullptr ? lvl->cbGrpprlPapx : 0;
  const uint32_t chpx = lvl->grpprlChpx != nullptr ? lvl->cbGrpprlChpx : 0;
  const uint32_t cch = lvl->xst != nullptr ? lvl->cch : 0;
  const uint32_t total = Export_LvlFixedBytes + papx + chpx + 2 * cch;
  *length = 0;
  *bytes = newBuffer(total);
  if (*bytes == nullptr) return 1;
  uint8_t *p = *bytes;
  put32(p, static_cast<uint32_t>(lvl->iStartAt));
  p[4] = lvl->nfc;
  p[5] = lvl->flags & ~kLvlNeverWritten;
  std::memcpy(p + 6, lvl->rgbxchNums, Export_ListLevels);
  p[15] = lvl->ixchFollow;
  put32(p + 16, static_cast<uint32_t>(lvl->dxaSpace));
  put32(p + 20, static_cast<uint32_t>(lvl->dxaIndent));
  // The two sizes are stored with the character properties first, while the data below starts with
  // the paragraph properties. Both orders belong to the record layout and must not be aligned with
  // each other.
  p[24] = static_cast<uint8_t>(chpx);
  p[25] = static_cast<uint8_t>(papx);
  put16(p + 26, lvl->reserved);
  p += 28;
  if (papx != 0) std::memcpy(p, lvl->grpprlPapx, papx);
  p += papx;
  if (chpx != 0) std::memcpy(p, lvl->grpprlChpx, chpx);
  p += chpx;
  put16(p, static_cast<uint16_t>(cch));
  p += 2;
  // Written unit by unit to fix the byte order, which a memcpy would leave to the machine.
  for (uint32_t i = 0; i < cch; i++) put16(p + 2 * i, lvl->xst[i]);
  *length = total;
  return 0;
}

long Export_Lvl_dump(const Export_Lvl *lvl) {
  uint8_t *bytes = nullptr;
  uint32_t length = 0;
  long err = Export_Lvl_pack(lvl, &bytes, &length);
  return dumpPacked(err, bytes, length);
}

// Level overrides.

long Export_LfoLvl_create(Export_LfoLvl **ll) {
  *ll = static_cast<Export_LfoLvl *>(Pal_Mem_calloc(1, sizeof(Export_LfoLvl)));
  return *ll == nullptr ? 1 : 0;
}

void Export_LfoLvl_destroy(Export_LfoLvl *ll) {
  if (ll == nullptr) return;
  Export_Lvl_destroy(ll->lvl);
  Pal_Mem_free(ll);
}

// Stores the level and the start value and marks the start as overridden. The formatting flag and
// any attached level are kept. For level 3 the level bits become 2.
void Export_LfoLvl_setIStartAt(Export_LfoLvl *ll, int level, int32_t start) {
  ll->flags = static_cast<uint8_t>((ll->flags & ~(kLevelBits | kStartAt)) | ((level - 1) & kLevelBits) | kStartAt);
  ll->iStartAt = start;
}

// The override takes ownership of lvl. A level attached earlier is replaced without being
// destroyed, unlike in Export_Lst_setLvl. The start flag and value are cleared, so a separate
// start value has to be set after this call.
void Export_LfoLvl_setLvl(Export_LfoLvl *ll, int level, Export_Lvl *lvl) {
  ll->lvl = lvl;
  ll->flags = static_cast<uint8_t>((ll->flags & ~(kLevelBits | kStartAt)) | ((level - 1) & kLevelBits) | kFormatting);
  ll->iStartAt = 0;
}

Export_Lvl *Export_LfoLvl_getLvl(const Export_LfoLvl *ll) { return ll->lvl; }
// Adds back the one that the setters subtracted, so the result can be passed on as a level.
int Export_LfoLvl_getILvl(const Export_LfoLvl *ll) { return (ll->flags & kLevelBits) + 1; }
int Export_LfoLvl_isfFormatting(const Export_LfoLvl *ll) { return (ll->flags & kFormatting) != 0; }
int Export_LfoLvl_isfStartAt(const Export_LfoLvl *ll) { return (ll->flags & kStartAt) != 0; }
int32_t Export_LfoLvl_getIStartAt(const Export_LfoLvl *ll) { return ll->iStartAt; }

long Export_LfoLvl_copy(const Export_LfoLvl *src, Export_LfoLvl **dst) {
  *dst = nullptr;
  Export_LfoLvl *copy = nullptr;
  if (Export_LfoLvl_create(&copy) != 0) return 1;
  copy->iStartAt = src->iStartAt;
  copy->flags = src->flags;
  std::memcpy(copy->reserved, src->reserved, sizeof copy->reserved);
  // The level is copied only while the formatting flag is set; without the flag the copy gets a
  // null lvl.
  if ((src->flags & kFormatting) != 0 && src->lvl != nullptr) {
    if (long err = Export_Lvl_copy(src->lvl, &copy->lvl); err != 0) {
      Export_LfoLvl_destroy(copy);
      return err;
    }
  }
  *dst = copy;
  return 0;
}

// Packs the start value, the flags and the reserved bytes. The attached level isn't included, so
// the table writer has to put it directly after this record.
long Export_LfoLvl_pack(const Export_LfoLvl *ll, uint8_t **bytes, uint32_t *length) {
  *length = 0;
  *bytes = newBuffer(Export_LfoLvlBytes);
  if (*bytes == nullptr) return 1;
  put32(*bytes, static_cast<uint32_t>(ll->iStartAt));
  (*bytes)[4] = ll->flags & ~kLfoLvlNeverWritten;
  std::memcpy(*bytes + 5, ll->reserved, sizeof ll->reserved);
  *length = Export_LfoLvlBytes;
  return 0;
}

// Overrides.

long Export_Lfo_create(Export_Lfo **lfo) {
  *lfo = static_cast<Export_Lfo *>(Pal_Mem_calloc(1, sizeof(Export_Lfo)));
  return *lfo == nullptr ? 1 : 0;
}

// Frees the level overrides and, through them, the levels they carry.
void Export_Lfo_destroy(Export_Lfo *lfo) {
  if (lfo == nullptr) return;
  for (Export_LfoLvl *ll : lfo->levels) Export_LfoLvl_destroy(ll);
  Pal_Mem_free(lfo);
}

void Export_Lfo_setLsid(Export_Lfo *lfo, uint32_t lsid) { lfo->lsid = lsid; }
uint32_t Export_Lfo_getLsid(const Export_Lfo *lfo) { return lfo->lsid; }

// Takes ownership of ll and counts it without looking at the slot, so it should be called once per
// level. The count is packed and also decides whether a save completes the override.
void Export_Lfo_addLfoLvl(Export_Lfo *lfo, int level, Export_LfoLvl *ll) {
  lfo->levels[level - 1] = ll;
  lfo->clfolvl++;
}

Export_LfoLvl *Export_Lfo_getLfoLvl(const Export_Lfo *lfo, int level) { return lfo->levels[level - 1]; }
// Here n is a slot counted from zero, so n = 0 gives the same record as level 1 above. Empty slots
// aren't skipped and give null.
Export_LfoLvl *Export_Lfo_getNthLfoLvl(const Export_Lfo *lfo, int n) { return lfo->levels[n]; }
uint8_t Export_Lfo_getClfolvl(const Export_Lfo *lfo) { return lfo->clfolvl; }

// The count at byte 12 says how many level overrides belong to this record, though they are
// written later, after the last override. It must be final before packing.
long Export_Lfo_pack(const Export_Lfo *lfo, uint8_t **bytes, uint32_t *length) {
  *length = 0;
  *bytes = newBuffer(Export_LfoBytes);
  if (*bytes == nullptr) return 1;
  uint8_t *p = *bytes;
  put32(p, lfo->lsid);
  put32(p + 4, lfo->reserved1);
  put32(p + 8, lfo->reserved2);
  p[12] = lfo->clfolvl;
  std::memcpy(p + 13, lfo->reserved, sizeof lfo->reserved);
  *length = Export_LfoBytes;
  return 0;
}

long Export_Lfo_dump(const Export_Lfo *lfo) {
  uint8_t *bytes = nullptr;
  uint32_t length = 0;
  long err = Export_Lfo_pack(lfo, &bytes, &length);
  return dumpPacked(err, bytes, length);
}

// The table of a save.

long Export_List_create(const Export_PrivData *source, Export_List **list) {
  *list = static_cast<Export_List *>(Pal_Mem_calloc(1, sizeof(Export_List)));
  // The source document is only borrowed: Export_List_destroy doesn't free it, and it has to stay
  // alive until the definitions are written, because absent levels are looked up there.
  if (*list == nullptr) return 1;
  (*list)->source = source;
  return 0;
}

void Export_List_destroy(Export_List *list) {
  if (list == nullptr) return;
  for (Export_ListNode *node = list->firstLst, *next = nullptr; node != nullptr; node = next) {
    // Read before the node is freed, since the loop can't follow the link afterwards.
    next = node->next;
    Export_Lst_destroy(static_cast<Export_Lst *>(node->record));
    Pal_Mem_free(node);
  }
  for (Export_ListNode *node = list->firstLfo, *next = nullptr; node != nullptr; node = next) {
    next = node->next;
    Export_Lfo_destroy(static_cast<Export_Lfo *>(node->record));
    Pal_Mem_free(node);
  }
  Pal_Mem_free(list);
}

// Numbers the definitions 1, 2, 3 in the order they are added, and the list owns lst once this
// returns 0. On failure neither the count nor the lsid changes, and the caller keeps lst.
long Export_List_addLst(Export_List *list, Export_Lst *lst) {
  if (appendNode(&list->firstLst, &list->lastLst, lst) != 0) return 1;
  lst->lsid = ++list->lstCount;
  return 0;
}

long Export_List_addLfo(Export_List *list, Export_Lfo *lfo) {
  if (appendNode(&list->firstLfo, &list->lastLfo, lfo) != 0) return 1;
  list->lfoCount++;
  return 0;
}

// Searches from the newest definition backwards, so if two share a number the one added last is
// returned.
Export_Lst *Export_List_findLstByLsid(const Export_List *list, uint32_t lsid) {
  for (Export_ListNode *node = list->lastLst; node != nullptr; node = node->previous)
    if (static_cast<Export_Lst *>(node->record)->lsid == lsid) return static_cast<Export_Lst *>(node->record);
  return nullptr;
}

// Looks up by the source document's id, which lets a caller find a definition already made from a
// given list. When several share the id, the one added last wins.
Export_Lst *Export_List_findLstById(const Export_List *list, uint32_t id) {
  for (Export_ListNode *node = list->lastLst; node != nullptr; node = node->previous)
    if (static_cast<Export_Lst *>(node->record)->id == id) return static_cast<Export_Lst *>(node->record);
  return nullptr;
}

// Finds the override by address, not by content, and returns its position counted from one, so 0
// can mean that it isn't in the list.
uint32_t Export_List_findLfoIndex(const Export_List *list, const Export_Lfo *lfo) {
  uint32_t n = 1;
  for (Export_ListNode *node = list->firstLfo; node != nullptr; node = node->next, n++)
    if (node->record == lfo) return n;
  return 0;
}

uint32_t Export_List_getNoOfLfo(const Export_List *list) { return list->lfoCount; }

// Uses the same count from one as Export_List_findLfoIndex, so 0 or a number past the end gives
// null.
Export_Lfo *Export_List_getLfoByIndex(const Export_List *list, uint32_t n) {
  uint32_t i = 1;
  for (Export_ListNode *node = list->firstLfo; node != nullptr; node = node->next, i++)
    if (i == n) return static_cast<Export_Lfo *>(node->record);
  return nullptr;
}

void Export_List_initialiseDefaultLst(const Export_List *, Export_Lst *lst) { Export_Lst_setFSimpleList(lst, 0); }

// Sets the numbering fields but leaves the text, the property lists and rgbxchNums alone, so only
// a newly created level ends up empty in those.
void Export_List_initialiseDefaultLvl(const Export_List *, Export_Lvl *lvl) {
  lvl->iStartAt = 1;
  lvl->nfc = 0;
  lvl->flags &= static_cast<uint8_t>(~(kJc | kLegal | kNoRestart | kPrev | kPrevSpace | kWord6));
  lvl->ixchFollow = 0;
  lvl->dxaSpace = Export_DefaultDxaSpace;
  lvl->dxaIndent = 0;
}

void Export_List_initialiseDefaultLfo(void) {}

// Builds a property of three bytes, a two-byte code and the level counted from zero: level 3 is
// stored as 2. The caller frees the buffer.
long Export_List_getSprmPIlvl(const Export_List *, int level, uint8_t **bytes, uint32_t *length) {
  *length = 0;
  *bytes = newBuffer(3);
  if (*bytes == nullptr) return 1;
  put16(*bytes, Export_SprmPIlvl);
  (*bytes)[2] = static_cast<uint8_t>(level - 1);
  *length = 3;
  return 0;
}

// The index takes two bytes and is stored as given, without the subtraction made for the level
// above.
long Export_List_getSprmPIlfo(const Export_List *, uint16_t ilfo, uint8_t **bytes, uint32_t *length) {
  *length = 0;
  *bytes = newBuffer(4);
  if (*bytes == nullptr) return 1;
  put16(*bytes, Export_SprmPIlfo);
  put16(*bytes + 2, ilfo);
  *length = 4;
  return 0;
}

// Copies a level as read from a document into one for saving, duplicating its buffers so the two
// can be freed independently. If memory runs out, lvl may be partly filled and still belongs to
// the caller.
long Export_List_convertLvlfToLvl(const ListLevel *readerLevel, Export_Lvl *lvl) {
  if (readerLevel == nullptr || lvl == nullptr) return Export_Err_NullLevel;
  const ListLevel &r = *readerLevel;
  // The reader keeps a u16 length in front of each property list.
  long err = Export_Lvl_setGrpprlChpx(lvl, r.cbGrpprlChpx != 0 && r.chpx != nullptr ? r.chpx + 2 : nullptr, r.cbGrpprlChpx);
  if (err == 0)
    err = Export_Lvl_setGrpprlPapx(lvl, r.cbGrpprlPapx != 0 && r.papx != nullptr ? r.papx + 2 : nullptr, r.cbGrpprlPapx);
  if (err == 0 && r.cchText != 0 && r.text != nullptr) err = Export_Lvl_setXst(lvl, r.text, r.cchText);
  if (err != 0) return err;
  lvl->rgbxchNums[0] = r.rgbxchNums[0];
  // Copies up to and including the first zero, which ends the positions; later entries keep what
  // lvl had. From 1, 3, 0, 7 the first three are taken and the 7 is not.
  for (int i = 1; i < Export_ListLevels && lvl->rgbxchNums[i - 1] != 0; i++) lvl->rgbxchNums[i] = r.rgbxchNums[i];
  lvl->iStartAt = r.iStartAt;
  lvl->nfc = r.nfc;
  // The flags are carried over one by one, so a reader bit outside the known ones doesn't get into
  // the level.
  Export_Lvl_setJc(lvl, r.flags & kJc);
  Export_Lvl_setFLegal(lvl, (r.flags & kLegal) != 0);
  Export_Lvl_setFNoRestart(lvl, (r.flags & kNoRestart) != 0);
  Export_Lvl_setFPrev(lvl, (r.flags & kPrev) != 0);
  Export_Lvl_setFPrevSpace(lvl, (r.flags & kPrevSpace) != 0);
  Export_Lvl_setFWord6(lvl, (r.flags & kWord6) != 0);
  lvl->ixchFollow = r.ixchFollow;
  lvl->dxaSpace = r.dxaSpace;
  lvl->dxaIndent = r.dxaIndent;
  return 0;
}

// Writes the two-byte count, then the definitions, then nine levels for each definition in the
// same order. Two definitions of 28 bytes make *lcb 2 + 56 = 58, however large the levels are. As
// *fc and *lcb are set before the levels go out, the return value has to be checked before they
// are used.
long Export_List_writeRgLst(Export_List *list, Ole_stream *stream, uint32_t *fc, uint32_t *lcb) {
  const uint32_t start = Ole_stream_tell(stream);
  uint32_t written = 0;
  long err = writeValue(stream, list->lstCount, 2, &written);
  for (Export_ListNode *node = list->firstLst; err == 0 && node != nullptr; node = node->next)
    err = writePacked(stream, static_cast<const Export_Lst *>(node->record), Export_Lst_pack, &written);
  if (err != 0) return err;
  // The count covers the definitions; their levels follow outside it.
  report(start, written, fc, lcb);
  for (Export_ListNode *node = list->firstLst; node != nullptr; node = node->next) {
    auto *lst = static_cast<Export_Lst *>(node->record);
    for (int level = 1; level <= Export_ListLevels; level++) {
      if (lst->levels[level - 1] == nullptr) {
        Export_Lvl *made = nullptr;
        err = missingLevel(list, lst, level, &made);
        // Stored before the error is checked, so that the list frees the level even if its
        // conversion failed. On success it also becomes available to overrides completed later.
        if (made != nullptr) lst->levels[level - 1] = made;
        if (err != 0) return err;
      }
      if ((err = writePacked(stream, static_cast<const Export_Lvl *>(lst->levels[level - 1]), Export_Lvl_pack, &written)) != 0)
        return err;
    }
  }
  return 0;
}

// Writes a four-byte count, the override records, and then the level overrides of each in the same
// order. Here *lcb covers everything written, and the outputs are set only on success.
long Export_List_writeHpllfo(Export_List *list, Ole_stream *stream, uint32_t *fc, uint32_t *lcb) {
  const uint32_t start = Ole_stream_tell(stream);
  uint32_t written = 0;
  long err = writeValue(stream, list->lfoCount, 4, &written);
  for (Export_ListNode *node = list->firstLfo; err == 0 && node != nullptr; node = node->next) {
    auto *lfo = static_cast<Export_Lfo *>(node->record);
    // Has to come before packing, because it can raise the count stored in the record.
    err = completeOverride(list, lfo);
    if (err == 0) err = writePacked(stream, static_cast<const Export_Lfo *>(lfo), Export_Lfo_pack, &written);
  }
  // A second pass is needed because the level data starts only after the last override record.
  for (Export_ListNode *node = list->firstLfo; err == 0 && node != nullptr; node = node->next) {
    auto *lfo = static_cast<Export_Lfo *>(node->record);
    // Each override gets this marker, even one without level overrides, which keeps the groups in
    // step with the records above.
    err = writeValue(stream, kNoLevelsFollow, 4, &written);
    for (int level = 1; err == 0 && lfo->clfolvl > 0 && level <= Export_ListLevels; level++) {
      const Export_LfoLvl *ll = lfo->levels[level - 1];
      if (ll == nullptr) continue;
      err = writePacked(stream, ll, Export_LfoLvl_pack, &written);
      // The level goes directly behind its override. Export_LfoLvl_setLvl sets the pointer and the
      // formatting flag together, so the flag already written announces this data.
      if (err == 0 && ll->lvl != nullptr) err = writePacked(stream, static_cast<const Export_Lvl *>(ll->lvl), Export_Lvl_pack, &written);
    }
  }
  if (err == 0) report(start, written, fc, lcb);
  return err;
}

// Writes a string table with an empty name for each definition, so its entries match the
// definitions in number and order. After the six bytes of header each name is just a zero length
// of two bytes: three definitions give 6 + 6 = 12 bytes.
long Export_List_writeSttbListNames(const Export_List *list, Ole_stream *stream, uint32_t *fc, uint32_t *lcb) {
  const uint32_t start = Ole_stream_tell(stream);
  uint32_t written = 0;
  long err = writeValue(stream, kExtendedStrings, 2, &written);
  if (err == 0) err = writeValue(stream, list->lstCount, 2, &written);
  // This zero is the size of the extra data per string, so nothing follows a name.
  if (err == 0) err = writeValue(stream, 0, 2, &written);
  for (uint32_t i = 0; err == 0 && i < list->lstCount; i++) err = writeValue(stream, 0, 2, &written);
  if (err == 0) report(start, written, fc, lcb);
  return err;
}
