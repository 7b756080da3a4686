// The numbering model: definitions, instances and their overrides, list counters and label text.
#include "wordml/numbering.h"

#include "ml_util.h"
#include "wordml/hooks.h"

#include "pal/growth.h"
#include "text/utf8.h"

#include <climits>

using namespace wordml_ml;

namespace {

// List-style keywords of the number formatter that labels use.
constexpr uint32_t kDecimal = 63;
constexpr uint32_t kDecimalLeadingZero = 64;
constexpr uint32_t kLowerRoman = 111;
constexpr uint32_t kUpperRoman = 179;
constexpr uint32_t kUpperAlpha = 177;
constexpr uint32_t kLowerAlpha = 108;

// Past these values the importer's own formatter writes decimal digits, so that a hostile counter cannot ask
// for millions of letters.
constexpr int32_t kMaxRomanValue = 3999;
// The letter is repeated once more for every 26 values, so 26 * 32 = 832 is "z" written 32 times,
// the longest letter label; 833 comes out as digits.
constexpr int32_t kMaxAlphaValue = 26 * 32;
// Room for the longest label piece the importer's own formatter writes ("mmmdccclxxxviii", a sign and
// eleven digits, 32 letters).
constexpr int kPieceRoom = 40;

bool validLevel(int32_t level) { return level >= 0 && level < Numbering_LevelCount; }

// The arrays keep no capacity: their room is the step while they are small, then their count rounded up
// to a power of two, so that filling them stays linear.
template <typename T>
long growArray(T **array, int32_t count) {
  // An array is full when it is still empty, or when its count has reached the step and equals the
  // room that would have been allocated for it. The room is not stored but derived from the count,
  // so entries must be added one at a time, each after a call of this.
  bool full = count == 0 || (count >= Numbering_ArrayStep && Pal_isRoomFull(static_cast<uint64_t>(count)));
  if (!full) return 0;
  uint64_t room = count == 0 ? Numbering_ArrayStep : Pal_grownRoom(static_cast<uint64_t>(count));
  // Counts and indexes are 32-bit, so a larger room could not be addressed.
  if (room > INT32_MAX) return Wordml_Err_NoMemory;
  // On failure the old array is untouched and *array still points at it, so the model stays
  // usable. On success the elements may have moved and the new room is uninitialised: callers must
  // renew pointers into the array and initialise the slot they take.
  auto *grown = static_cast<T *>(Pal_Mem_realloc(*array, sizeof(T) * static_cast<size_t>(room)));
  if (grown == nullptr) return Wordml_Err_NoMemory;
  *array = grown;
  return 0;
}

// Maps a level's number format code to the formatter's keyword. Codes without a case of their own,
// including the default 2 that Numbering_Lvl_create sets, are written as plain decimals.
uint32_t styleOf(int32_t numberFormat) {
  switch (numberFormat) {
    case 3:
      return kDecimalLeadingZero;
    case 5:
      return kLowerRoman;
    case 6:
      return kUpperRoman;
    case 7:
      return kUpperAlpha;
    case 8:
      return kLowerAlpha;
    default:
      return kDecimal;
  }
}

// Writes the digits without a terminator and returns their count. They are produced lowest first
// and then reversed: -120 collects 0, 2, 1 and is written as "-120". The 64-bit parameter allows
// the smallest 32-bit value to be negated without overflow, and the do loop gives 0 its one digit.
int writeDecimal(int64_t value, char16_t *out) {
  char digits[24];
  int n = 0;
  bool negative = value < 0;
  uint64_t magnitude = negative ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int length = 0;
  if (negative) out[length++] = u'-';
  while (n > 0) out[length++] = static_cast<char16_t>(digits[--n]);
  return length;
}

// Takes the largest numeral that still fits, again and again. The subtractive pairs are entries of
// their own, so 1994 becomes m, cm, xc, iv. Values below 1 write nothing, and there is no upper
// limit here, so the caller has to keep the value within the room of out.
int writeRoman(int32_t value, bool upper, char16_t *out) {
  static constexpr struct {
    int32_t value;
    const char *text;
  } kNumerals[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                   {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  int length = 0;
  for (const auto &numeral : kNumerals)
    while (value >= numeral.value) {
      for (const char *c = numeral.text; *c != '\0'; c++)
        out[length++] = static_cast<char16_t>(upper ? *c - 'a' + 'A' : *c);
      value -= numeral.value;
    }
  return length;
}

// The importer's own formatter of the six label styles, used while the engine's formatter is absent.
int formatOwn(int32_t value, uint32_t style, char16_t *out) {
  // Zero and negative numbers have no Roman or letter form and are written as digits. The
  // leading-zero style handles them itself, because 0 becomes "00" there.
  if (value <= 0 && style != kDecimalLeadingZero) return writeDecimal(value, out);
  switch (style) {
    case kDecimalLeadingZero: {
      int length = 0;
      // Only single digits are padded: 7 becomes "07", 12 stays "12" and -5 stays "-5".
      if (value >= 0 && value < 10) out[length++] = u'0';
      return length + writeDecimal(value, out + length);
    }
    case kLowerRoman:
    case kUpperRoman:
      if (value > kMaxRomanValue) return writeDecimal(value, out);
      return writeRoman(value, style == kUpperRoman, out);
    case kLowerAlpha:
    case kUpperAlpha: {
      if (value > kMaxAlphaValue) return writeDecimal(value, out);
      // The letter cycles and the repeat count grows: 26 gives "z", 27 gives "aa" and 52 gives
      // "zz". This is the numbering of list labels, not that of spreadsheet columns, where 28
      // would be "ab"; here it is "bb".
      char16_t letter = static_cast<char16_t>((style == kUpperAlpha ? u'A' : u'a') + (value - 1) % 26);
      int repeat = (value - 1) / 26 + 1;
      for (int i = 0; i < repeat; i++) out[i] = letter;
      return repeat;
    }
    default:
      return writeDecimal(value, out);
  }
}

// The text of one counter as a new UTF-8 string. A negative counter prints as "-" and its digits whatever
// the format: the engine's formatter is defined for values of 0 and above only.
char *formatCounter(int32_t value, uint32_t style) {
  const Wordml_Hooks *hooks = Wordml_getHooks();
  char16_t own[kPieceRoom + 1];
  char16_t *text = own;
  pal::MemPtr<char16_t> made;
  int length = 0;
  if (hooks->numberToString != nullptr && value >= 0) {
    // The hook is called twice: with a null buffer it returns the length needed, then it writes
    // into a buffer of that size.
    int32_t needed = hooks->numberToString(value, style, nullptr);
    if (needed < 0) needed = 0;
    made.reset(static_cast<char16_t *>(Pal_Mem_malloc(sizeof(char16_t) * (static_cast<size_t>(needed) + 1))));
    if (!made) return nullptr;
    length = needed > 0 ? hooks->numberToString(value, style, made.get()) : 0;
    // Keeps the length within the allocated buffer, so the terminator below is written inside it
    // whatever the second call returned.
    if (length < 0 || length > needed) length = needed;
    text = made.get();
  } else {
    length = value < 0 ? writeDecimal(value, own) : formatOwn(value, style, own);
  }
  // Both buffers have one unit of room beyond the text for this. The UTF-8 result belongs to the
  // caller, and null tells it that memory ran out.
  text[length] = u'\0';
  return Ustring_unicodeToUtf8(text);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

long Numbering_create(Numbering **numbering) {
  if (numbering == nullptr) return Wordml_Err_Missing;
  *numbering = static_cast<Numbering *>(Pal_Mem_calloc(1, sizeof(Numbering)));
  return *numbering != nullptr ? 0 : Wordml_Err_NoMemory;
}

// Frees the contents of the elements before the arrays that hold them. Definitions can go first
// although instances point at them, because finalising an instance clears that pointer without
// following it.
void Numbering_destroy(Numbering *numbering) {
  if (numbering == nullptr) return;
  for (int32_t i = 0; i < numbering->abstractCount; i++) Numbering_AbstractNum_finalise(&numbering->abstracts[i]);
  for (int32_t i = 0; i < numbering->instanceCount; i++) Numbering_Instance_finalise(&numbering->instances[i]);
  Pal_Mem_free(numbering->abstracts);
  Pal_Mem_free(numbering->instances);
  Pal_Mem_free(numbering);
}

// Adds an empty definition under a copy of the id. The count is raised last, and a failure of the
// copy or of the growth leaves the list of definitions as it was. Whether the id is already taken
// is not checked.
long Numbering_insertAbstractNum(Numbering *numbering, const char *abstractNumId) {
  if (numbering == nullptr || abstractNumId == nullptr) return Wordml_Err_Missing;
  char *id = copyString(abstractNumId);
  if (id == nullptr) return Wordml_Err_NoMemory;
  // Remembered before growth so that links can be carried over by position: an instance that
  // pointed at before + 2 points at abstracts + 2 afterwards.
  Numbering_AbstractNum *before = numbering->abstracts;
  long err = growArray(&numbering->abstracts, numbering->abstractCount);
  if (err != 0) {
    Pal_Mem_free(id);
    return err;
  }
  // Instances linked before the array moved keep pointing at their definitions.
  if (before != nullptr && numbering->abstracts != before)
    for (int32_t i = 0; i < numbering->instanceCount; i++) {
      Numbering_Instance &instance = numbering->instances[i];
      if (instance.abstractNum != nullptr) instance.abstractNum = numbering->abstracts + (instance.abstractNum - before);
    }
  Numbering_AbstractNum &added = numbering->abstracts[numbering->abstractCount];
  // The slot holds leftover memory after growth, so it is initialised before the id is stored; the
  // other way round would wipe the id.
  Numbering_AbstractNum_initialise(&added);
  added.abstractNumId = id;
  numbering->abstractCount++;
  return 0;
}

// The returned pointer leads into the array and is good only until an insertion that makes the
// array grow. The new instance has no definition yet: its id is set with
// Numbering_Instance_setAbstractNumId and resolved by Numbering_refreshInstanceLink.
long Numbering_insertInstance(Numbering *numbering, int32_t numId, Numbering_Instance **instance) {
  if (instance != nullptr) *instance = nullptr;
  if (numbering == nullptr) return Wordml_Err_Missing;
  if (numId < 0) return Wordml_Err_BadArgument;
  long err = growArray(&numbering->instances, numbering->instanceCount);
  if (err != 0) return err;
  Numbering_Instance &added = numbering->instances[numbering->instanceCount];
  Numbering_Instance_initialise(&added, numbering, numId);
  numbering->instanceCount++;
  if (instance != nullptr) *instance = &added;
  return 0;
}

// If several instances share a number, the one inserted first is found. The pointer is subject to
// the same limit as the one from Numbering_insertInstance.
Numbering_Instance *Numbering_getInstance(Numbering *numbering, int32_t numId) {
  if (numbering == nullptr || numId < 0) return nullptr;
  for (int32_t i = 0; i < numbering->instanceCount; i++)
    if (numbering->instances[i].numId == numId) return &numbering->instances[i];
  return nullptr;
}

// Finds the lowest unused instance number from 1 up, or -1 if there is none or memory runs out.
// Number 0 is not handed out.
int32_t Numbering_getFreeInstId(const Numbering *numbering) {
  if (numbering == nullptr) return -1;
  // One bit per candidate id, so that a model with many instances is not searched once per id.
  pal::MemPtr<uint8_t> used(static_cast<uint8_t *>(Pal_Mem_calloc(1, Numbering_MaxFreeId / 8 + 1)));
  if (!used) return -1;
  for (int32_t i = 0; i < numbering->instanceCount; i++) {
    int32_t id = numbering->instances[i].numId;
    // Number 10 sets bit 2 of byte 1. Numbers outside the candidate range are skipped, as they
    // cannot collide with a result and would index past the bitmap.
    if (id > 0 && id < Numbering_MaxFreeId) used.get()[id / 8] |= static_cast<uint8_t>(1u << (id % 8));
  }
  for (int32_t id = 1; id < Numbering_MaxFreeId; id++)
    if ((used.get()[id / 8] & (1u << (id % 8))) == 0) return id;
  return -1;
}

// Works like Numbering_getFreeInstId, but definition ids are strings and 0 is a valid result. The
// caller owns the returned string; null means that no id is free or that memory ran out.
char *Numbering_getFreeAbstractNumId(const Numbering *numbering) {
  if (numbering == nullptr) return nullptr;
  pal::MemPtr<uint8_t> used(static_cast<uint8_t *>(Pal_Mem_calloc(1, Numbering_MaxFreeId / 8 + 1)));
  if (!used) return nullptr;
  for (int32_t i = 0; i < numbering->abstractCount; i++) {
    const char *text = numbering->abstracts[i].abstractNumId;
    if (text == nullptr) continue;
    char *end = nullptr;
    long value = Pal_strtol(text, &end, 10);
    // A text that does not begin with a number blocks no candidate. One with trailing characters,
    // such as "12x", still reserves 12, which costs an id but cannot cause a clash.
    if (end != text && value >= 0 && value < Numbering_MaxFreeId)
      used.get()[value / 8] |= static_cast<uint8_t>(1u << (value % 8));
  }
  for (int32_t id = 0; id < Numbering_MaxFreeId; id++) {
    if ((used.get()[id / 8] & (1u << (id % 8))) != 0) continue;
    char digits[16];
    char16_t wide[16];
    int n = writeDecimal(id, wide);
    for (int i = 0; i < n; i++) digits[i] = static_cast<char>(wide[i]);
    digits[n] = '\0';
    return copyString(digits);
  }
  return nullptr;
}

// Changes the stored id and not the link: abstractNum keeps its value until
// Numbering_refreshInstanceLink runs.
void Numbering_Instance_setAbstractNumId(Numbering_Instance *instance, const char *id) {
  if (instance == nullptr || id == nullptr) return;
  (void)replaceString(&instance->abstractNumId, id);
}

// Resolves the ids of instances to pointers, so it has to run after definitions and instances are
// in place and again when an id changes. Ids are compared as text, so "1" and "01" differ, and the
// first match wins. An instance without a match keeps the link it had.
void Numbering_refreshInstanceLink(Numbering *numbering) {
  if (numbering == nullptr) return;
  for (int32_t i = 0; i < numbering->instanceCount; i++) {
    Numbering_Instance &instance = numbering->instances[i];
    if (instance.abstractNumId == nullptr) continue;
    for (int32_t j = 0; j < numbering->abstractCount; j++) {
      const char *id = numbering->abstracts[j].abstractNumId;
      if (id != nullptr && Pal_strcmp(id, instance.abstractNumId) == 0) {
        instance.abstractNum = &numbering->abstracts[j];
        break;
      }
    }
  }
}

// The level in force for an instance, and the base of the getters below. An override that is
// flagged as carrying a level replaces the definition's level as a whole; single settings are not
// merged. The result is borrowed, and null means that the level is not defined.
Numbering_Lvl *Numbering_Instance_getLvl(const Numbering_Instance *instance, int32_t level) {
  if (instance == nullptr || !validLevel(level)) return nullptr;
  const Numbering_LvlOverride &override = instance->overrides[level];
  if ((override.flags & Numbering_Override_Level) != 0) return override.lvl;
  return instance->abstractNum != nullptr ? instance->abstractNum->levels[level] : nullptr;
}

// Points into the level itself, so changes made through it reach each instance that shares the
// definition, and it must not outlive the level.
ParagraphPr *Numbering_Instance_getParagraphPr(const Numbering_Instance *instance, int32_t level) {
  Numbering_Lvl *lvl = Numbering_Instance_getLvl(instance, level);
  return lvl != nullptr ? &lvl->paragraphPr : nullptr;
}

RunPr *Numbering_Instance_getRunPr(const Numbering_Instance *instance, int32_t level) {
  Numbering_Lvl *lvl = Numbering_Instance_getLvl(instance, level);
  return lvl != nullptr ? &lvl->runPr : nullptr;
}

const char *Numbering_Instance_getPStyle(const Numbering_Instance *instance, int32_t level) {
  Numbering_Lvl *lvl = Numbering_Instance_getLvl(instance, level);
  return lvl != nullptr ? lvl->pStyle : nullptr;
}

int32_t Numbering_Instance_getUseLabelAlignment(const Numbering_Instance *instance, int32_t level) {
  Numbering_Lvl *lvl = Numbering_Instance_getLvl(instance, level);
  return lvl != nullptr ? lvl->useLabelAlignment : 0;
}

// A missing level gives the explicit value for no suffix, where the other getters give null or 0.
int32_t Numbering_Instance_getLevelSuffix(const Numbering_Instance *instance, int32_t level) {
  Numbering_Lvl *lvl = Numbering_Instance_getLvl(instance, level);
  return lvl != nullptr ? lvl->suffix : Numbering_NoSuffix;
}

// A start override comes first, then the start of an overriding level, then that of the
// definition. An instance can thus change the start alone and keep everything else of the level.
int32_t Numbering_Instance_getStartAt(const Numbering_Instance *instance, int32_t level) {
  if (instance == nullptr || !validLevel(level)) return 0;
  const Numbering_LvlOverride &override = instance->overrides[level];
  if ((override.flags & Numbering_Override_Start) != 0) return override.startOverride;
  Numbering_Lvl *lvl = Numbering_Instance_getLvl(instance, level);
  return lvl != nullptr ? lvl->start : 0;
}

// Sets the counters to their starts and marks them unused. The counters belong to the definition,
// so this also resets other instances of the same definition. startOverrideApplied can stay as it
// is: whether or not the override is applied again, the next paragraph gets the start value.
void Numbering_Instance_resetValue(Numbering_Instance *instance) {
  if (instance == nullptr || instance->abstractNum == nullptr) return;
  for (int32_t i = 0; i < Numbering_LevelCount; i++) {
    instance->abstractNum->counters[i] = Numbering_Instance_getStartAt(instance, i);
    instance->abstractNum->used[i] = 0;
  }
}

// Moves the counter on for a new paragraph; call it before Numbering_Instance_getNumberedText, and
// Numbering_Instance_useDone after it. With a start of 1, the first call leaves 1 because the
// counter is unused; once useDone has marked it, the next call makes it 2.
void Numbering_Instance_updateValue(Numbering_Instance *instance, int32_t level) {
  if (instance == nullptr || Numbering_Instance_getLvl(instance, level) == nullptr) return;
  Numbering_AbstractNum *def = instance->abstractNum;
  if (def == nullptr) return;  // counters live in the definition
  const Numbering_LvlOverride &override = instance->overrides[level];
  // A start override takes effect once per instance. Another instance of a running definition
  // therefore restarts the shared counter at its first paragraph and counts on normally from
  // there.
  if ((override.flags & Numbering_Override_Start) != 0 && instance->startOverrideApplied[level] == 0) {
    def->counters[level] = override.startOverride;
    instance->startOverrideApplied[level] = 1;
  } else if (def->used[level] != 0 && def->counters[level] < INT32_MAX) {
    def->counters[level]++;
  }
  // Clearing the mark means that a second update without useDone in between does not count again.
  def->used[level] = 0;
}

// Completes a paragraph at this level: deeper levels restart, and this level and those above it
// are marked as shown. Marking the upper ones matters when a list begins at level 1: its label may
// read "1.1", so the next paragraph at level 0 has to get 2 and not 1 again.
void Numbering_Instance_useDone(Numbering_Instance *instance, int32_t level) {
  if (instance == nullptr || Numbering_Instance_getLvl(instance, level) == nullptr) return;
  Numbering_AbstractNum *def = instance->abstractNum;
  if (def == nullptr) return;
  for (int32_t i = level + 1; i < Numbering_LevelCount; i++) {
    Numbering_Lvl *lvl = Numbering_Instance_getLvl(instance, i);
    // restart holds a level number counted from 1, while level counts from 0. A level with restart
    // 1 is reset after a paragraph at level 0 (0 + 1 = 1), but not after one at level 1.
    if (lvl == nullptr || (lvl->restart != Numbering_RestartAny && lvl->restart != level + 1)) continue;
    // A level the definition lacks (it exists only as an override) restarts at the override's start.
    def->counters[i] = def->levels[i] != nullptr ? def->levels[i]->start : Numbering_Instance_getStartAt(instance, i);
    def->used[i] = 0;
  }
  for (int32_t i = 0; i <= level; i++) def->used[i] = 1;
}

// Replaces "%1" to "%9" in the level text with the counters of the levels they name. A return of 0
// with a null text means that the level does not exist; an existing level with an empty text gives
// an empty string. The counters are read and not changed, and the caller owns the result.
long Numbering_Instance_getNumberedText(const Numbering_Instance *instance, int32_t level, char16_t **text) {
  if (instance == nullptr || text == nullptr) return Wordml_Err_Missing;
  *text = nullptr;
  if (level < 0 || level >= Numbering_LevelCount) return Wordml_Err_BadArgument;
  const Numbering_Lvl *lvl = Numbering_Instance_getLvl(instance, level);
  if (lvl == nullptr) return 0;
  const char *t = lvl->lvlText != nullptr ? lvl->lvlText : "";
  const Numbering_AbstractNum *def = instance->abstractNum;

  // First pass: the text of every level the level text names, formatted once.
  char *pieces[Numbering_LevelCount] = {};
  // Frees the formatted pieces on each way out, including the returns for lack of memory.
  struct Pieces {
    char **p;
    ~Pieces() {
      for (int i = 0; i < Numbering_LevelCount; i++) Pal_Mem_free(p[i]);
    }
  } guard{pieces};
  for (const char *c = t; *c != '\0'; c++) {
    if (*c != '%' || !isDigit(c[1])) continue;
    int k = c[1] - '1';
    c++;
    // "%0" and references to levels deeper than this one produce nothing. The test for '0' has to
    // come first, because k is -1 then and must not reach the array. A level named twice is
    // formatted once.
    if (c[0] == '0' || k > level || pieces[k] != nullptr) continue;
    uint32_t style = kDecimal;
    // With the legal flag, levels other than the paragraph's own are shown as decimals. For
    // "%1.%2" at level 1, an upper Roman level 0 standing at 4 gives "4.2" instead of "IV.2".
    if ((lvl->flags & Numbering_Lvl_Legal) == 0 || k == level) {
      const Numbering_Lvl *named = Numbering_Instance_getLvl(instance, k);
      style = styleOf(named != nullptr ? named->numberFormat : 2);
    }
    // An instance without a definition has no counters, so its numbers read as 0.
    int32_t value = def != nullptr ? def->counters[k] : 0;
    pieces[k] = formatCounter(value, style);
    if (pieces[k] == nullptr) return Wordml_Err_NoMemory;
  }

  // Second pass: the label in UTF-8, sized first, then written.
  size_t size = 0;
  // Both rounds run through the same loop, so the measured size and the written text cannot drift
  // apart. "%1.%2)" with the pieces "3" and "b" measures 4 bytes and becomes "3.b)".
  for (int write = 0; write < 2; write++) {
    pal::MemPtr<char> out(write == 1 ? static_cast<char *>(Pal_Mem_malloc(size + 1)) : nullptr);
    if (write == 1 && !out) return Wordml_Err_NoMemory;
    size_t at = 0;
    for (const char *c = t; *c != '\0'; c++) {
      if (*c == '%' && isDigit(c[1])) {
        int k = c[1] - '1';
        c++;
        if (c[0] == '0' || k > level) continue;
        // Not null here: the first pass used the same conditions and returned if a piece could not
        // be made.
        size_t n = Pal_strlen(pieces[k]);
        if (write == 1) std::memcpy(out.get() + at, pieces[k], n);
        at += n;
        continue;
      }
      // Other bytes are copied singly. Multi-byte characters survive this, because their bytes
      // cannot be mistaken for a percent sign or a digit in UTF-8.
      if (write == 1) out.get()[at] = *c;
      at++;
    }
    if (write == 0) {
      size = at;
      continue;
    }
    out.get()[at] = '\0';
    *text = Ustring_utf8ToUnicode(out.get());
    if (*text == nullptr) return Wordml_Err_NoMemory;
  }
  return 0;
}

// Makes a level with default settings for the caller to own. *lvl is written even when memory runs
// out, so it can be passed to Numbering_Lvl_destroy after a failure.
long Numbering_Lvl_create(Edr *owner, Numbering_Lvl **lvl) {
  if (lvl == nullptr) return Wordml_Err_Missing;
  auto *made = static_cast<Numbering_Lvl *>(Pal_Mem_calloc(1, sizeof(Numbering_Lvl)));
  *lvl = made;
  if (made == nullptr) return Wordml_Err_NoMemory;
  ParagraphPr_initialise(owner, &made->paragraphPr);
  RunPr_initialise(&made->runPr);
  made->justification = 4;
  made->restart = Numbering_RestartAny;
  made->numberFormat = 2;
  return 0;
}

// Releases what the level owns and then the level itself. Null is accepted, which lets definitions
// and overrides with unset levels be finalised without a test.
void Numbering_Lvl_destroy(Numbering_Lvl *lvl) {
  if (lvl == nullptr) return;
  ParagraphPr_finalise(&lvl->paragraphPr);
  RunPr_finalise(&lvl->runPr);
  Pal_Mem_free(lvl->tplc);
  Pal_Mem_free(lvl->lvlText);
  Pal_Mem_free(lvl->pStyle);
  Pal_Mem_free(lvl);
}

// Lays src over an existing level. A string that src lacks leaves the one in dst as it is, so the
// result equals src in this respect only if dst was fresh. After an error dst may hold some of the
// new strings and properties, while the plain values below are still the old ones.
long Numbering_Lvl_copy(const Numbering_Lvl *src, Numbering_Lvl *dst) {
  if (src == nullptr || dst == nullptr) return Wordml_Err_Missing;
  long err = 0;
  if (src->tplc != nullptr) err = replaceString(&dst->tplc, src->tplc);
  if (err == 0 && src->lvlText != nullptr) err = replaceString(&dst->lvlText, src->lvlText);
  if (err == 0 && src->pStyle != nullptr) err = replaceString(&dst->pStyle, src->pStyle);
  if (err == 0) err = ParagraphPr_applyTo(&src->paragraphPr, &dst->paragraphPr);
  if (err == 0) err = RunPr_applyTo(&src->runPr, &dst->runPr);
  if (err != 0) return err;
  dst->restart = src->restart;
  dst->start = src->start;
  dst->legacyIndent = src->legacyIndent;
  dst->legacySpace = src->legacySpace;
  dst->numberFormat = src->numberFormat;
  dst->suffix = src->suffix;
  dst->flags = src->flags;
  dst->justification = src->justification;
  return 0;
}

long Numbering_Lvl_copyNew(Edr *owner, const Numbering_Lvl *src, Numbering_Lvl **dst) {
  if (src == nullptr || dst == nullptr) return Wordml_Err_Missing;
  long err = Numbering_Lvl_create(owner, dst);
  if (err == 0) err = Numbering_Lvl_copy(src, *dst);
  // Also correct when the creation itself failed, since *dst is null then. The caller gets either
  // a complete copy or null.
  if (err != 0) {
    Numbering_Lvl_destroy(*dst);
    *dst = nullptr;
  }
  return err;
}

long Numbering_Lvl_setLvlText(Numbering_Lvl *lvl, const char *text) {
  if (lvl == nullptr || text == nullptr) return Wordml_Err_Missing;
  return replaceString(&lvl->lvlText, text);
}

// Overwrites the structure without freeing what it held, so it is for new slots only; one in use
// has to be finalised first.
void Numbering_AbstractNum_initialise(Numbering_AbstractNum *abstractNum) {
  if (abstractNum == nullptr) return;
  *abstractNum = {};
  abstractNum->multiLevelType = 2;
}

void Numbering_AbstractNum_finalise(Numbering_AbstractNum *abstractNum) {
  if (abstractNum == nullptr) return;
  // Taken by reference, so that setting null reaches the array and finalising twice does no harm.
  // The structure itself is an array element and is freed with the array.
  for (Numbering_Lvl *&lvl : abstractNum->levels) {
    Numbering_Lvl_destroy(lvl);
    lvl = nullptr;
  }
  for (char **text : {&abstractNum->abstractNumId, &abstractNum->name, &abstractNum->nsid, &abstractNum->numStyleLink,
                      &abstractNum->styleLink, &abstractNum->tmpl}) {
    Pal_Mem_free(*text);
    *text = nullptr;
  }
}

void Numbering_Instance_initialise(Numbering_Instance *instance, Numbering *owner, int32_t numId) {
  if (instance == nullptr) return;
  *instance = {};
  for (Numbering_LvlOverride &override : instance->overrides) Numbering_LvlOverride_initialise(&override);
  // The pointer leads to the model that holds the instance and carries no ownership.
  instance->owner = owner;
  instance->numId = numId;
  // -1 lies outside the valid levels, which start at 0.
  instance->overrideLevel = -1;
}

// Frees the overrides and the instance's own copy of the id. The definition belongs to the model,
// so only the pointer to it is dropped.
void Numbering_Instance_finalise(Numbering_Instance *instance) {
  if (instance == nullptr) return;
  for (Numbering_LvlOverride &override : instance->overrides) Numbering_LvlOverride_finalise(&override);
  Pal_Mem_free(instance->abstractNumId);
  instance->abstractNumId = nullptr;
  instance->abstractNum = nullptr;
}

void Numbering_LvlOverride_initialise(Numbering_LvlOverride *override) {
  if (override == nullptr) return;
  *override = {};
}

// The override owns its level. Clearing the flags together with the pointer makes
// Numbering_Instance_getLvl fall back to the definition afterwards.
void Numbering_LvlOverride_finalise(Numbering_LvlOverride *override) {
  if (override == nullptr) return;
  Numbering_Lvl_destroy(override->lvl);
  *override = {};
}
