// String dictionary: 8-bit and UTF-16 entries in one id space and one sorted order, found by binary search.
#include "text/ustrdict.h"

#include "pal/growth.h"
#include "pal/error.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "text/ustrbuffer.h"

#include <cstring>

namespace {

// Interns texts under numeric ids that count up from 1 in order of addition. Public calls wrap
// their input in a Key, and a binary search over the sorted arrays gives either the equal entry or
// the place to insert a new one. An addition first secures array room and text room, then shifts
// the sorted arrays and counts the entry last. Lookups by id go through idOffsets and hand out
// copies that the caller owns. Ids and offsets stay fixed once given, but pointers into the text
// buffers do not, since an addition may move them. The comparisons chosen at creation fix the sort
// order.
constexpr uint32_t kInitialArrayCapacity = 20;
// Offsets are signed 32-bit, so neither text may grow past this many units.
constexpr uint32_t kMaxTextSize = INT32_MAX;
// Joined texts of up to this many units are looked up without the heap.
constexpr size_t kStackJoin = 20;

// A text to look up or add: exactly one of bytes and units is set.
struct Key {
  const char *bytes;
  const char16_t *units;
  // Counts characters of either width, without a terminator. No NUL lies within this length, but
  // none needs to follow it, so a key can be the front part of a longer text.
  size_t length;
};

// The bound is tested before the character is read, so a counted text without a terminator is not
// read past n. A bound of SIZE_MAX leaves the NUL as the only stop.
template <class C>
size_t lengthUpToNul(const C *s, size_t n) {
  size_t i = 0;
  while (i < n && s[i] != 0) ++i;
  return i;
}

// A null text gets length 0 and so counts as the empty text; add and find test the length before
// anything touches the pointer.
Key byteKey(const char *s8, size_t length) { return Key{s8, nullptr, s8 == nullptr ? 0 : lengthUpToNul(s8, length)}; }
Key unitKey(const char16_t *s, size_t length) { return Key{nullptr, s, s == nullptr ? 0 : lengthUpToNul(s, length)}; }

// This is also the highest id given out, because both widths draw their ids from one sequence.
uint32_t entryCount(const Ustrdict *dict) { return dict->byteEntries + dict->unitEntries; }

// The sign tells the width: byte texts keep their plain offset, UTF-16 texts the complement of
// theirs. Complement rather than negation keeps offset 0 distinct: the first UTF-16 text is stored
// as -1, and ~-1 gives 0 again.
bool isByteOffset(int32_t offset) { return offset >= 0; }
const char *bytesAt(const Ustrdict *dict, int32_t offset) { return dict->byteText + offset; }
const char16_t *unitsAt(const Ustrdict *dict, int32_t offset) { return dict->unitText + ~offset; }

// The stored text against the key: negative when it sorts first, 0 when equal, positive when it sorts after.
// The first key-length characters decide; a stored text that goes on beyond them is the longer and sorts after.
int compareStored(const Ustrdict *dict, int32_t offset, const Key &key) {
  // Reading stored[n] below stays within the stored text: the key has no NUL in its first n
  // characters, so a stored text equal over those n has at least n characters before its
  // terminator. For the key "ab", a stored "abc" compares equal over 2, then its 'c' makes the
  // result 1.
  size_t n = key.length;
  if (isByteOffset(offset)) {
    const char *stored = bytesAt(dict, offset);
    // unitByteCompare takes the UTF-16 text first. Here the key is the UTF-16 side, so the result
    // is negated to speak for the stored text again.
    int r =
        key.bytes != nullptr ? dict->byteCompare(stored, key.bytes, n) : -dict->unitByteCompare(key.units, stored, n);
    if (r != 0) return r;
    return stored[n] != 0 ? 1 : 0;
  }
  const char16_t *stored = unitsAt(dict, offset);
  int r = key.bytes != nullptr ? dict->unitByteCompare(stored, key.bytes, n) : dict->unitCompare(stored, key.units, n);
  if (r != 0) return r;
  return stored[n] != 0 ? 1 : 0;
}

// Binary search over the sorted positions: true with *position on the equal entry, else false with
// *position where the key would be inserted.
bool search(const Ustrdict *dict, const Key &key, uint32_t *position) {
  // Entries before lo sort ahead of the key and entries from hi on sort after it. When the two
  // meet without a match, lo is the insertion place, which is entryCount for a key that sorts last
  // and 0 in an empty dictionary.
  uint32_t lo = 0, hi = entryCount(dict);
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    int r = compareStored(dict, dict->sortedOffsets[mid], key);
    if (r == 0) {
      *position = mid;
      return true;
    }
    if (r < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  *position = lo;
  return false;
}

uint32_t find(const Ustrdict *dict, const Key &key) {
  // The empty text has a fixed id and is not stored. The test comes before the null check, so even
  // a null dictionary answers it.
  if (key.length == 0) return Ustrdict_emptyId;
  if (dict == nullptr) return 0;
  uint32_t position;
  return search(dict, key, &position) ? dict->sortedIds[position] : 0;
}

template <class T>
bool growArray(T **array, uint32_t capacity) {
  // The result goes to a separate variable so that a failed call leaves *array pointing at the old
  // block.
  auto *grown = static_cast<T *>(Pal_Mem_realloc(*array, static_cast<size_t>(capacity) * sizeof(T)));
  if (grown == nullptr) return false;
  *array = grown;
  return true;
}

// Doubles the three arrays when the entry count is about to reach their capacity; arrays that did grow
// before a failure keep their larger blocks, which is harmless.
bool makeRoomForEntry(Ustrdict *dict) {
  uint32_t count = entryCount(dict);
  // One slot stays free. With capacity 20, the addition that finds 18 entries passes, and the one
  // that finds 19 doubles the arrays to 40 first.
  if (count + 1 < dict->arrayCapacity) return true;
  if (dict->arrayCapacity > UINT32_MAX / 2 || count + 1 >= Ustrdict_firstReservedId) return false;
  uint32_t capacity = dict->arrayCapacity * 2;
  // The shared capacity is raised only after all three arrays have grown, so it never claims more
  // room than the smallest of them has.
  if (!growArray(&dict->sortedOffsets, capacity) || !growArray(&dict->idOffsets, capacity) ||
      !growArray(&dict->sortedIds, capacity))
    return false;
  dict->arrayCapacity = capacity;
  return true;
}

// The room a text buffer of `capacity` grows to when `used` no longer fits: half as much again at least, so
// that a dictionary filled one entry at a time copies its text a logarithmic number of times.
uint64_t grownText(uint64_t capacity, uint64_t used) {
  uint64_t room = Pal_grownCapacity(capacity, 64);
  if (room < used) room = used;
  // The cut cannot fall below used, because storeText has already refused a used above the limit.
  return room > kMaxTextSize ? kMaxTextSize : room;
}

// Appends the key's text to its own buffer, which grows geometrically; the entry's offset, or false when the
// buffer cannot grow (the texts then stay as they were).
bool storeText(Ustrdict *dict, const Key &key, int32_t *offset) {
  if (key.bytes != nullptr) {
    // The sum is taken in 64 bits so that a long key cannot wrap it before the limit test. The
    // extra 1 is for the new text's terminator.
    uint64_t used = static_cast<uint64_t>(dict->byteUsed) + key.length + 1;
    if (used > kMaxTextSize) return false;
    char *text = dict->byteText;
    uint64_t capacity = dict->byteCapacity;
    if (used > capacity || text == nullptr) {
      capacity = grownText(capacity, used);
      text = static_cast<char *>(Pal_Mem_realloc(dict->byteText, static_cast<size_t>(capacity)));
    }
    // On failure the dictionary still holds its old pointer, used count and capacity, as these are
    // written only further down.
    if (text == nullptr) return false;
    // byteUsed includes one spare NUL at the end, and the new text starts on it. From byteUsed 1,
    // adding "abc" gives used 5: the text goes to offset 0, its terminator to 3 and the new spare
    // NUL to 4, where the next text will start.
    uint32_t at = dict->byteUsed - 1;
    std::memcpy(text + at, key.bytes, key.length);
    text[at + key.length] = 0;
    text[used - 1] = 0;
    dict->byteText = text;
    dict->byteUsed = static_cast<uint32_t>(used);
    dict->byteCapacity = static_cast<uint32_t>(capacity);
    *offset = static_cast<int32_t>(at);
    return true;
  }
  uint64_t used = static_cast<uint64_t>(dict->unitUsed) + key.length + 1;
  if (used > kMaxTextSize) return false;
  char16_t *text = dict->unitText;
  uint64_t capacity = dict->unitCapacity;
  if (used > capacity || text == nullptr) {
    capacity = grownText(capacity, used);
    text = static_cast<char16_t *>(Pal_Mem_realloc(dict->unitText, static_cast<size_t>(capacity) * sizeof(char16_t)));
  }
  if (text == nullptr) return false;
  // Same layout as for bytes, counted in units rather than bytes; only the copy and the allocation
  // multiply by the unit size.
  uint32_t at = dict->unitUsed - 1;
  std::memcpy(text + at, key.units, key.length * sizeof(char16_t));
  text[at + key.length] = 0;
  text[used - 1] = 0;
  dict->unitText = text;
  dict->unitUsed = static_cast<uint32_t>(used);
  dict->unitCapacity = static_cast<uint32_t>(capacity);
  *offset = ~static_cast<int32_t>(at);
  return true;
}

uint32_t add(Ustrdict *dict, const Key &key) {
  if (key.length == 0) return Ustrdict_emptyId;
  if (dict == nullptr) return 0;
  uint32_t position;
  // Equality is that of the dictionary's comparisons. Without case sensitivity, adding "NAME"
  // after "Name" returns the first id, and the first spelling stays stored.
  if (search(dict, key, &position)) return dict->sortedIds[position];
  int32_t offset;
  // Both steps can fail, so they run before any entry moves. Neither changes the sorted order, so
  // position remains valid after them.
  if (!makeRoomForEntry(dict) || !storeText(dict, key, &offset)) return 0;
  uint32_t count = entryCount(dict);
  uint32_t id = count + 1;
  // With 3 entries and position 1, two slots move from 1 and 2 to 2 and 3, the new entry takes
  // slot 1 and gets id 4. Offsets and ids must shift alike, since a slot in one array describes
  // the same slot in the other.
  uint32_t moved = count - position;
  std::memmove(dict->sortedOffsets + position + 1, dict->sortedOffsets + position, moved * sizeof(int32_t));
  std::memmove(dict->sortedIds + position + 1, dict->sortedIds + position, moved * sizeof(uint32_t));
  dict->sortedOffsets[position] = offset;
  dict->sortedIds[position] = id;
  // Indexed by id, not by position, so later insertions do not disturb it.
  dict->idOffsets[id - 1] = offset;
  if (key.bytes != nullptr)
    ++dict->byteEntries;
  else
    ++dict->unitEntries;
  return id;
}

bool knownId(const Ustrdict *dict, uint32_t id) { return dict != nullptr && id != 0 && id <= entryCount(dict); }

// Allocated like other results, so the caller can free what it gets without asking which id it
// came from.
char16_t *emptyUnits() {
  auto *s = static_cast<char16_t *>(Pal_Mem_malloc(sizeof(char16_t)));
  if (s != nullptr) s[0] = 0;
  return s;
}

char16_t *widenCopy(const char *s8) {
  size_t n = Pal_strlen(s8);
  auto *s = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  if (s == nullptr) return nullptr;
  // The cast through unsigned char keeps bytes above 0x7F from being sign-extended: 0xE9 becomes
  // 0x00E9, not 0xFFE9. The loop runs to n inclusive and so copies the terminator.
  for (size_t i = 0; i <= n; ++i) s[i] = static_cast<unsigned char>(s8[i]);
  return s;
}

// A UTF-16 copy of the entry; *wanted says whether there was anything to copy.
char16_t *copyUnits(const Ustrdict *dict, uint32_t id, bool *wanted) {
  *wanted = true;
  if (id == Ustrdict_emptyId) return emptyUnits();
  // Clearing *wanted lets the callers that report errors tell an unknown id from a failed
  // allocation, as both give a null pointer.
  if (!knownId(dict, id)) {
    *wanted = false;
    return nullptr;
  }
  int32_t offset = dict->idOffsets[id - 1];
  return isByteOffset(offset) ? widenCopy(bytesAt(dict, offset)) : ustrdup(unitsAt(dict, offset));
}

char *copyBytes(const Ustrdict *dict, uint32_t id, bool *wanted) {
  *wanted = true;
  if (id == Ustrdict_emptyId) return Ustring_strdup("");
  if (!knownId(dict, id)) {
    *wanted = false;
    return nullptr;
  }
  int32_t offset = dict->idOffsets[id - 1];
  return isByteOffset(offset) ? Ustring_strdup(bytesAt(dict, offset))
                              : Ustring_dupUnicodeToLatin1(unitsAt(dict, offset));
}

void freeDict(Ustrdict *dict) {
  Pal_Mem_free(dict->sortedOffsets);
  Pal_Mem_free(dict->idOffsets);
  Pal_Mem_free(dict->sortedIds);
  Pal_Mem_free(dict->byteText);
  Pal_Mem_free(dict->unitText);
  Pal_Mem_free(dict);
}

}  // namespace

// Zero selects the comparisons that ignore case.
Ustrdict *Ustrdict_create(const char *seed) { return Ustrdict_createExt(seed, 0); }

Ustrdict *Ustrdict_createExt(const char *seed, int caseSensitive) {
  auto *dict = static_cast<Ustrdict *>(Pal_Mem_calloc(1, sizeof(Ustrdict)));
  if (dict == nullptr) return nullptr;
  // All the comparisons must agree on one order, because a single search may meet stored texts of
  // both widths.
  if (caseSensitive != 0) {
    dict->compare = Pal_strcmp;
    dict->unitByteCompare = ustrncmpchar;
    dict->unitCompare = ustrncmp;
    dict->byteCompare = Pal_strncmp;
  } else {
    dict->compare = Ustring_strcasecmp;
    dict->unitByteCompare = ustrncasecmpchar;
    dict->unitCompare = ustrncasecmp;
    dict->byteCompare = Ustring_strncasecmp;
  }
  // A used count of 1 stands for the spare NUL before any buffer exists; it makes the first text
  // land at offset 0.
  dict->byteUsed = 1;
  dict->unitUsed = 1;

  uint32_t seeds = 0;
  size_t blockSize = 0;
  if (seed != nullptr) {
    // The seed is a run of NUL-terminated texts closed by an empty one. For "a", "bc" and the
    // closing empty text, blockSize goes 2, 5 and finally 6, with seeds at 2.
    while (seed[blockSize] != 0) {
      blockSize += Pal_strlen(seed + blockSize) + 1;
      ++seeds;
      if (blockSize >= kMaxTextSize) {
        freeDict(dict);
        return nullptr;
      }
    }
    ++blockSize;  // the empty string that ends the block
  }

  uint32_t capacity = kInitialArrayCapacity;
  while (capacity <= seeds) capacity *= 2;
  // The doubling above leaves capacity greater than seeds, which keeps the free slot that
  // makeRoomForEntry expects: 20 seeds get 40 slots.
  dict->sortedOffsets = static_cast<int32_t *>(Pal_Mem_malloc(capacity * sizeof(int32_t)));
  dict->idOffsets = static_cast<int32_t *>(Pal_Mem_malloc(capacity * sizeof(int32_t)));
  dict->sortedIds = static_cast<uint32_t *>(Pal_Mem_malloc(capacity * sizeof(uint32_t)));
  if (dict->sortedOffsets == nullptr || dict->idOffsets == nullptr || dict->sortedIds == nullptr) {
    freeDict(dict);
    return nullptr;
  }
  dict->arrayCapacity = capacity;

  if (seeds != 0) {
    dict->byteText = static_cast<char *>(Pal_Mem_malloc(blockSize));
    if (dict->byteText == nullptr) {
      freeDict(dict);
      return nullptr;
    }
    std::memcpy(dict->byteText, seed, blockSize);
    // The block's closing NUL is the spare byte that the next addition writes over.
    dict->byteUsed = static_cast<uint32_t>(blockSize);
    // The next byte text needs at least two more bytes than byteUsed, so it enlarges this block
    // before writing.
    dict->byteCapacity = static_cast<uint32_t>(blockSize - 1);
    size_t offset = 0;
    for (uint32_t i = 0; i < seeds; ++i) {
      // Seeds are entered in the order given, without sorting or a duplicate test. They must
      // already be in ascending order under the chosen comparisons, or the binary search will miss
      // entries. Their ids are their places in the block, from 1.
      dict->sortedOffsets[i] = static_cast<int32_t>(offset);
      dict->idOffsets[i] = static_cast<int32_t>(offset);
      dict->sortedIds[i] = i + 1;
      offset += Pal_strlen(seed + offset) + 1;
    }
    dict->byteEntries = seeds;
  }
  return dict;
}

void Ustrdict_destroy(Ustrdict *dict) {
  if (dict != nullptr) freeDict(dict);
}

uint32_t Ustrdict_addString(Ustrdict *dict, const char16_t *s) { return add(dict, unitKey(s, SIZE_MAX)); }

uint32_t Ustrdict_addStringLen(Ustrdict *dict, const char16_t *s, size_t length) {
  return add(dict, unitKey(s, length));
}

uint32_t Ustrdict_addCharString(Ustrdict *dict, const char *s8) { return add(dict, byteKey(s8, SIZE_MAX)); }

uint32_t Ustrdict_addCharStringLen(Ustrdict *dict, const char *s8, size_t length) {
  return add(dict, byteKey(s8, length));
}

uint32_t Ustrdict_findString(const Ustrdict *dict, const char16_t *s) { return find(dict, unitKey(s, SIZE_MAX)); }

uint32_t Ustrdict_findStringLen(const Ustrdict *dict, const char16_t *s, size_t length) {
  return find(dict, unitKey(s, length));
}

uint32_t Ustrdict_findCharString(const Ustrdict *dict, const char *s8) { return find(dict, byteKey(s8, SIZE_MAX)); }

uint32_t Ustrdict_findCharStringLen(const Ustrdict *dict, const char *s8, size_t length) {
  return find(dict, byteKey(s8, length));
}

// Looks up the concatenation of the listed entries; the list ends at id 0. Ids 2 and 5 holding
// "foo" and "bar" search for "foobar". Unknown ids add nothing, and an empty result gives 0 here,
// not the empty id.
uint32_t Ustrdict_findStringList(const Ustrdict *dict, const uint32_t *ids) {
  if (dict == nullptr || ids == nullptr) return 0;
  size_t total = 0;
  for (const uint32_t *p = ids; *p != 0; ++p) {
    if (!knownId(dict, *p)) continue;
    int32_t offset = dict->idOffsets[*p - 1];
    total += isByteOffset(offset) ? Pal_strlen(bytesAt(dict, offset)) : ustrlen(unitsAt(dict, offset));
  }
  if (total == 0) return 0;

  char16_t stackBuffer[kStackJoin];
  pal::MemPtr<char16_t> heapBuffer;
  char16_t *joined = stackBuffer;
  if (total > kStackJoin) {
    if (total > SIZE_MAX / sizeof(char16_t)) return 0;
    heapBuffer.reset(static_cast<char16_t *>(Pal_Mem_malloc(total * sizeof(char16_t))));
    if (!heapBuffer) return 0;
    joined = heapBuffer.get();
  }
  size_t at = 0;
  // This pass must skip the same ids as the counting pass, so that at ends exactly on total. No
  // terminator is written, because the key carries its length.
  for (const uint32_t *p = ids; *p != 0; ++p) {
    if (!knownId(dict, *p)) continue;
    int32_t offset = dict->idOffsets[*p - 1];
    if (isByteOffset(offset)) {
      for (const char *s8 = bytesAt(dict, offset); *s8 != 0; ++s8) joined[at++] = static_cast<unsigned char>(*s8);
    } else {
      for (const char16_t *s = unitsAt(dict, offset); *s != 0; ++s) joined[at++] = *s;
    }
  }
  uint32_t position;
  Key key{nullptr, joined, total};
  return search(dict, key, &position) ? dict->sortedIds[position] : 0;
}

char16_t *Ustrdict_getString(const Ustrdict *dict, uint32_t id) {
  bool wanted;
  return copyUnits(dict, id, &wanted);
}

long Ustrdict_getStringE(const Ustrdict *dict, uint32_t id, char16_t **s) {
  bool wanted;
  *s = copyUnits(dict, id, &wanted);
  // An unknown id gives kOk with a null string; only a copy that was wanted and failed is an
  // error.
  return wanted && *s == nullptr ? pal_err::kNoMemory : pal_err::kOk;
}

char *Ustrdict_getStringChar(const Ustrdict *dict, uint32_t id) {
  bool wanted;
  return copyBytes(dict, id, &wanted);
}

long Ustrdict_getStringCharE(const Ustrdict *dict, uint32_t id, char **s8) {
  bool wanted;
  *s8 = copyBytes(dict, id, &wanted);
  return wanted && *s8 == nullptr ? pal_err::kNoMemory : pal_err::kOk;
}

long Ustrdict_split(Ustrdict *dict, uint32_t id, char16_t c, uint32_t *first, uint32_t *second) {
  *first = id;
  *second = 0;
  // An unknown id, or a text without c, leaves the results set above: the id itself and 0.
  if (!knownId(dict, id)) return pal_err::kOk;
  int32_t offset = dict->idOffsets[id - 1];
  if (isByteOffset(offset)) {
    const char *text = bytesAt(dict, offset);
    size_t at = 0;
    while (text[at] != 0 && static_cast<unsigned char>(text[at]) != c) ++at;
    if (text[at] == 0) return pal_err::kOk;
    // The parts are added from a copy, because an addition may move the text buffer and leave text
    // pointing into a freed block.
    Utf8buffer copy;
    Utf8buffer_initialise(&copy);
    long err = Utf8buffer_append(&copy, text, -1);
    if (err == pal_err::kOk) {
      size_t length = Utf8buffer_length(&copy);
      // For "ab:cd" split at ':', at is 2 and length 5, so the parts are 2 characters from 0 and 2
      // from 3. A separator at the front makes the first id 0, and one at the end makes the second
      // 0.
      uint32_t a = at == 0 ? 0 : Ustrdict_addCharStringLen(dict, copy.text, at);
      uint32_t b = at + 1 == length ? 0 : Ustrdict_addCharStringLen(dict, copy.text + at + 1, length - at - 1);
      *first = a;
      *second = b;
      // A 0 for an empty part is a proper result, while a 0 for a part with text means the
      // addition failed. The other part may have been added all the same.
      if ((at != 0 && a == 0) || (at + 1 != length && b == 0)) err = pal_err::kNoMemory;
    }
    Utf8buffer_finalise(&copy);
    return err;
  }
  const char16_t *text = unitsAt(dict, offset);
  const char16_t *hit = ustrchr(text, c);
  if (hit == nullptr) return pal_err::kOk;
  size_t at = static_cast<size_t>(hit - text);
  Ustrbuffer copy;
  Ustrbuffer_initialise(&copy);
  long err = Ustrbuffer_append(&copy, text, -1);
  if (err == pal_err::kOk) {
    size_t length = Ustrbuffer_length(&copy);
    uint32_t a = at == 0 ? 0 : Ustrdict_addStringLen(dict, copy.text, at);
    uint32_t b = at + 1 == length ? 0 : Ustrdict_addStringLen(dict, copy.text + at + 1, length - at - 1);
    *first = a;
    *second = b;
    if ((at != 0 && a == 0) || (at + 1 != length && b == 0)) err = pal_err::kNoMemory;
  }
  Ustrbuffer_finalise(&copy);
  return err;
}

void Ustrdict_printString(FILE *file, const Ustrdict *dict, uint32_t id) {
  if (id == 0) {
    ufprintfchar(file, "[no string]");
  } else if (id == Ustrdict_emptyId) {
    ufprintfchar(file, "%S", u"");
  } else if (knownId(dict, id)) {
    int32_t offset = dict->idOffsets[id - 1];
    // Bytes print as the code points they stand for, which is what %S makes of a widened copy.
    if (isByteOffset(offset))
      ufprintfchar(file, "%s", bytesAt(dict, offset));
    else
      ufprintfchar(file, "%S", unitsAt(dict, offset));
  } else {
    ufprintfchar(file, "[unknown:%ud]", id);
  }
}

// Moves only the struct; the arrays and texts keep their addresses and pass to the new one. After
// success the old pointer is dead. On failure the result is null and the old dictionary is still
// valid and still the caller's.
Ustrdict *Ustrdict_relocate(Ustrdict *dict) {
  if (dict == nullptr) return nullptr;
  auto *moved = static_cast<Ustrdict *>(Pal_Mem_malloc(sizeof(Ustrdict)));
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, dict, sizeof(Ustrdict));
  Pal_Mem_free(dict);
  return moved;
}

long Ustrdict_getDictionaryStrings(const Ustrdict *dict, Ustrdict_StringArray *array) {
  array->strings = nullptr;
  array->count = 0;
  if (dict == nullptr || dict->unitEntries == 0) return pal_err::kOk;
  if (dict->unitEntries > INT32_MAX) return pal_err::kNoMemory;
  auto *strings = static_cast<char16_t **>(Pal_Mem_calloc(dict->unitEntries, sizeof(char16_t *)));
  if (strings == nullptr) return pal_err::kNoMemory;
  long err = pal_err::kOk;
  uint32_t slot = 0;
  // Walking the sorted positions gives the UTF-16 entries in sort order, not id order; byte
  // entries are left out.
  for (uint32_t i = 0, n = entryCount(dict); i < n; ++i) {
    int32_t offset = dict->sortedOffsets[i];
    if (isByteOffset(offset)) continue;
    strings[slot] = ustrdup(unitsAt(dict, offset));
    // A failed copy leaves a null slot and the loop goes on. The array is still handed over with
    // its full count, so the caller must clear it even after an error.
    if (strings[slot] == nullptr) err = pal_err::kNoMemory;
    ++slot;
  }
  array->strings = strings;
  array->count = static_cast<int32_t>(slot);
  return err;
}

void Ustrdict_StringArray_clearAndDestroy(Ustrdict_StringArray *array) {
  if (array == nullptr) return;
  for (int32_t i = array->count - 1; i >= 0; --i) Pal_Mem_free(array->strings[i]);
  Pal_Mem_free(array->strings);
  // Resetting the fields keeps a second call from freeing the strings again. The struct itself
  // remains the caller's.
  array->strings = nullptr;
  array->count = 0;
}
