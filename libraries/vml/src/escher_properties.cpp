// Office Art property sets: parsing table bodies, lookups, the adds of the writers and writing bodies back.
#include "vml/escher_properties.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "edr/style.h"
#include "pal/checked.h"
#include "pal/cursor.h"
#include "pal/error.h"
#include "pal/growth.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/uconv.h"
#include "vml/escher_drawing.h"

namespace {

// One table entry is a 16-bit opid followed by a 32-bit op.
constexpr size_t kEntryBytes = 6;
// Three 16-bit values in front of the elements: the count, the allocated count and the stored
// element size.
constexpr size_t kArrayHeaderBytes = 6;
// The opid bits of the two flags.
constexpr uint32_t kFlagShift = 14;
// cbElem 0xFFF0 as stored: elements of 4 bytes, written without counting the array's header in op.
constexpr int32_t kHalfPointSize = -16;

// Must stay in ascending order of the id values, because listed() uses a binary search. A new id
// goes to its numeric place, not to the end; the static_assert below refuses anything else.
constexpr Escher_PropertyId kUnicodeIds[] = {
    Escher_Prop_gtextUNICODE,
    Escher_Prop_gtextFont,
    Escher_Prop_gtextCSSFont,
    Escher_Prop_pibName,
    Escher_Prop_pibPrintName,
    Escher_Prop_fillBlipName,
    Escher_Prop_lineFillBlipName,
    Escher_Prop_wzName,
    Escher_Prop_wzDescription,
    Escher_Prop_wzScript,
    Escher_Prop_wzScriptExtAttr,
    Escher_Prop_wzScriptLangAttr,
    Escher_Prop_wzWebBot,
    Escher_Prop_wzLineId,
    Escher_Prop_wzFillId,
    Escher_Prop_wzPictureId,
    Escher_Prop_wzPathId,
    Escher_Prop_wzShadowId,
    Escher_Prop_wzPerspectiveId,
    Escher_Prop_wzFormulaeId,
    Escher_Prop_wzHandlesId,
    Escher_Prop_wzCalloutId,
    Escher_Prop_wzLockId,
    Escher_Prop_wzTextId,
    Escher_Prop_wzThreeDId,
    Escher_Prop_lineLeftFillBlipName,
    Escher_Prop_lineTopFillBlipName,
    Escher_Prop_lineRightFillBlipName,
    Escher_Prop_lineBottomFillBlipName,
    Escher_Prop_webComponentWzHtml,
    Escher_Prop_webComponentWzName,
    Escher_Prop_webComponentWzUrl,
    Escher_Prop_wzSigSetupId,
    Escher_Prop_wzSigSetupProvId,
    Escher_Prop_wzSigSetupSuggSigner,
    Escher_Prop_wzSigSetupSuggSigner2,
    Escher_Prop_wzSigSetupSuggSignerEmail,
    Escher_Prop_wzSigSetupSignInst,
    Escher_Prop_wzSigSetupAddlXml,
    Escher_Prop_wzSigSetupProvUrl,
};

// These ids carry an array header in front of their data. An id missing here would have that
// header kept as part of its raw bytes. The ascending order is required here too.
constexpr Escher_PropertyId kArrayIds[] = {
    Escher_Prop_pVertices,           Escher_Prop_pSegmentInfo,
    Escher_Prop_pConnectionSites,    Escher_Prop_pConnectionSitesDir,
    Escher_Prop_pAdjustHandles,      Escher_Prop_pGuides,
    Escher_Prop_pInscribe,           Escher_Prop_fillShadeColors,
    Escher_Prop_lineDashStyle,       Escher_Prop_pWrapPolygonVertices,
    Escher_Prop_tableRowProperties,  Escher_Prop_pRelationTbl,
    Escher_Prop_dgmConstrainBounds,  Escher_Prop_lineLeftDashStyle,
    Escher_Prop_lineTopDashStyle,    Escher_Prop_lineRightDashStyle,
    Escher_Prop_lineBottomDashStyle,
};

template <size_t N>
constexpr bool ascending(const Escher_PropertyId (&ids)[N]) {
  // The comparison is strict, so an id entered twice is refused as well as one out of order.
  for (size_t i = 1; i < N; ++i)
    if (ids[i - 1] >= ids[i]) return false;
  return true;
}
static_assert(ascending(kUnicodeIds) && ascending(kArrayIds), "the kind tables are searched by halves");

template <size_t N>
bool listed(const Escher_PropertyId (&ids)[N], uint32_t id) {
  return std::binary_search(std::begin(ids), std::end(ids), id);
}

// The value kind of a complex property, chosen by its id.
uint32_t complexKind(uint32_t id) {
  if (listed(kUnicodeIds, id)) return Escher_PropKind_Unicode;
  if (id == Escher_Prop_gtextRTF || id == Escher_Prop_equationXML) return Escher_PropKind_String;
  if (listed(kArrayIds, id)) return Escher_PropKind_Array;
  // Complex ids that are in none of the lists keep their bytes as they are, so such a value can be
  // written back unchanged.
  return Escher_PropKind_Data;
}

// The ids whose plain number refers to a picture; addPropertyNumber sets the blip flag for them.
bool isBlipReference(uint32_t id) {
  return id == Escher_Prop_pib || id == Escher_Prop_fillBlip || id == Escher_Prop_lineFillBlip;
}

// Values go first, since their pointers live in the array that is freed last. Slots past count
// hold no values and are left alone.
void destroyEntries(Escher_PropertyEntry *entries, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) Escher_Properties_destroyValue(&entries[i]);
  Pal_Mem_free(entries);
}

// Frees a set that is not yet handed out.
struct SetGuard {
  // An early return from Escher_Properties_create destroys the set with the entries read so far.
  // release() leaves null behind, and the destroy function does nothing for null.
  Escher_Properties *set;
  ~SetGuard() { Escher_Properties_destroy(set); }
  Escher_Properties *release() { return std::exchange(set, nullptr); }
};

// Copies units UTF-16 units (little-endian) and a NUL unit.
char16_t *copyUnicode(std::span<const uint8_t> bytes, size_t units) {
  auto *s = static_cast<char16_t *>(Pal_Mem_malloc((units + 1) * sizeof(char16_t)));
  if (s == nullptr) return nullptr;
  // Units are put together from single bytes, so the source needs no alignment and the result does
  // not depend on the byte order of the host: 0x41 0x00 gives 0x0041.
  for (size_t i = 0; i < units; ++i) s[i] = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  s[units] = u'\0';
  return s;
}

// Adds a NUL even when the bytes already end with one. For "ab" stored as 3 bytes the copy takes
// 4, and the writer, which counts up to the first NUL, gives 3 again.
char *copyString(const void *bytes, size_t length) {
  auto *s = static_cast<char *>(Pal_Mem_malloc(length + 1));
  if (s == nullptr) return nullptr;
  if (length != 0) std::memcpy(s, bytes, length);
  s[length] = '\0';
  return s;
}

// The length and the bytes share one block, so a single free releases both.
Escher_PropertyData *makeData(const void *bytes, uint32_t length) {
  auto *data = static_cast<Escher_PropertyData *>(Pal_Mem_malloc(sizeof(Escher_PropertyData) + length));
  if (data == nullptr) return nullptr;
  data->length = length;
  if (length != 0) std::memcpy(Escher_PropertyData_bytes(data), bytes, length);
  return data;
}

// storedSize is the element size as it stands in the file, possibly zero or negative, while
// elementSize is the size in use. Both are kept so that the writer can give back the original
// header. Header and elements share one block.
Escher_PropertyArray *makeArray(int32_t count, int32_t allocated, int32_t storedSize, int32_t elementSize,
                                const void *elements, size_t total) {
  auto *array = static_cast<Escher_PropertyArray *>(Pal_Mem_malloc(sizeof(Escher_PropertyArray) + total));
  if (array == nullptr) return nullptr;
  *array = Escher_PropertyArray{count, allocated, storedSize, elementSize};
  if (total != 0) std::memcpy(Escher_PropertyArray_elements(array), elements, total);
  return array;
}

// The complex value of one entry, taken from the complex data at the cursor; the cursor moves past what the
// value uses. Values that do not fit are left NULL and use nothing; false only when out of memory.
bool parseComplex(Escher_PropertyEntry *entry, uint32_t op, pal::Cursor *complex) {
  // Measured before anything is taken. The cases below compare against it first, so a value that
  // is too long leaves the cursor where the next value may start.
  size_t remaining = complex->remaining();
  switch (entry->kind) {
    case Escher_PropKind_Unicode: {
      if (op > remaining) return true;
      // An odd last byte is no unit; it stays for the next value.
      size_t units = op / 2;
      std::span<const uint8_t> bytes;
      complex->bytes(2 * units, &bytes);
      entry->unicode = copyUnicode(bytes, units);
      return entry->unicode != nullptr;
    }
    case Escher_PropKind_String: {
      if (op > remaining) return true;
      std::span<const uint8_t> bytes;
      complex->bytes(op, &bytes);
      entry->string = copyString(bytes.data(), bytes.size());
      return entry->string != nullptr;
    }
    case Escher_PropKind_Array: {
      // Too short even for the header: the value stays null and the cursor does not move.
      if (remaining < kArrayHeaderBytes) return true;
      // The two counts are unsigned: a freeform of more than 32,767 points is a real drawing. cbElem is
      // signed, 0xFFF0 marking elements of 4 bytes.
      uint16_t count = 0, allocated = 0;
      int16_t storedSize = 0;
      // The header is read through a copy of the cursor. The real one moves only once it is known
      // what the array uses.
      pal::Cursor header = *complex;
      header.read(&count, &allocated, &storedSize);
      // Without a positive stored size, op counts the elements alone and is divided by the
      // allocated count: op 20 with 5 allocated gives 4 bytes each. If nothing is allocated, op
      // itself is the element size.
      uint64_t elementSize = storedSize > 0 ? uint64_t(storedSize) : allocated != 0 ? op / allocated : op;
      uint64_t total = uint64_t(count) * elementSize;
      // The product is formed in 64 bits, so it cannot wrap before it is compared with what is
      // left. The subtraction cannot go below zero, as the header was found to fit above.
      if (total == 0 || total > remaining - kArrayHeaderBytes || total > INT32_MAX) {
        // An empty array still uses its header; one that does not fit uses nothing, as strings do.
        if (total == 0) complex->skip(kArrayHeaderBytes);
        return true;
      }
      entry->array = makeArray(count, allocated, storedSize, int32_t(elementSize),
                               complex->rest().data() + kArrayHeaderBytes, size_t(total));
      // The cursor moves by the count in the header times the element size, not by op, which may
      // or may not include the header.
      complex->skip(kArrayHeaderBytes + size_t(total));
      return entry->array != nullptr;
    }
    default: {
      if (op > remaining) return true;
      std::span<const uint8_t> bytes;
      complex->bytes(op, &bytes);
      entry->data = makeData(bytes.data(), op);
      return entry->data != nullptr;
    }
  }
}

// Grows the entry array when it is full; false when out of memory.
bool makeRoom(Escher_Properties *set) {
  if (set->count < set->capacity) return true;
  // Growth is worked out in 64 bits and then narrowed, so a capacity that no longer fits 32 bits
  // fails here instead of wrapping to a small one.
  uint64_t grown = Pal_grownCapacity(set->capacity, 1);
  size_t bytes = 0;
  uint32_t capacity = 0;
  if (!pal::narrow(grown, &capacity) || !pal::sizeOf(capacity, sizeof(Escher_PropertyEntry), &bytes)) return false;
  // The result goes to a local first: if the allocation fails, the set still owns its old array
  // and stays usable. On success the entries may have moved, so entry pointers obtained earlier
  // must not be used after an add.
  auto *entries = static_cast<Escher_PropertyEntry *>(Pal_Mem_realloc(set->entries, bytes));
  if (entries == nullptr) return false;
  set->entries = entries;
  set->capacity = capacity;
  return true;
}

// A new zeroed entry with the id at its place in the set; NULL when out of memory.
Escher_PropertyEntry *insertEntry(Escher_Properties *set, uint32_t id) {
  // A null set gives null as well, so the add functions report it as kNoMemory.
  if (set == nullptr || !makeRoom(set)) return nullptr;
  uint32_t at = set->count;
  // A sorted set takes the new entry behind those with the same id: with ids 4, 7, 7 a new 7 goes
  // to index 3 and a 5 to index 1. In an unordered set no place is better than another, so the
  // entry goes to the end.
  if (set->unordered == 0)
    at = uint32_t(std::upper_bound(set->entries, set->entries + set->count, id,
                                   [](uint32_t key, const Escher_PropertyEntry &e) { return key < e.id; }) -
                  set->entries);
  std::memmove(set->entries + at + 1, set->entries + at, (set->count - at) * sizeof(Escher_PropertyEntry));
  // After the move this slot still holds a bitwise copy of the entry that shifted up. It has to be
  // cleared, or two entries would own the same value and it would be freed twice.
  Escher_PropertyEntry *entry = &set->entries[at];
  *entry = Escher_PropertyEntry{};
  entry->id = id & Escher_PropertyIdMask;
  ++set->count;
  return entry;
}

// The bytes of one entry's complex value as written, and its op.
struct Written {
  // Borrowed from the entry and valid as long as its value is. For an array it points at the
  // elements, past the header that length includes.
  const void *bytes = nullptr;
  // Zero means that the entry adds nothing after the table.
  uint64_t length = 0;
  // Held in 64 bits so that the writer can detect a value too large for the 32-bit field.
  uint64_t op = 0;
};

Written complexOf(const Escher_PropertyEntry &entry) {
  Written w;
  switch (entry.kind) {
    case Escher_PropKind_Number:
      w.op = entry.number;
      break;
    case Escher_PropKind_Unicode:
      // A value that is absent is written as op 0 without data, which the parser reads back as a
      // null value.
      if (entry.unicode == nullptr) break;
      w.bytes = entry.unicode;
      // Bytes including the NUL unit: "ab" gives (2 + 1) * 2 = 6.
      w.length = w.op = (uint64_t(ustrlen(entry.unicode)) + 1) * 2;
      break;
    case Escher_PropKind_String:
      if (entry.string == nullptr) break;
      w.bytes = entry.string;
      w.length = w.op = uint64_t(std::strlen(entry.string)) + 1;
      break;
    case Escher_PropKind_Array: {
      const Escher_PropertyArray *a = entry.array;
      // An array without elements is written as op 0, without even its header.
      if (a == nullptr || a->count <= 0 || a->elementSize <= 0) break;
      uint64_t elements = uint64_t(a->count) * uint64_t(a->elementSize);
      w.bytes = Escher_PropertyArray_elements(a);
      w.length = kArrayHeaderBytes + elements;
      // An element size that is not given counts the elements alone, so that the parse finds the size again.
      w.op = a->storedSize > 0 ? w.length : elements;
      break;
    }
    case Escher_PropKind_Data:
      if (entry.data == nullptr) break;
      w.bytes = Escher_PropertyData_bytes(entry.data);
      w.length = w.op = entry.data->length;
      break;
    // Kinds without a case here, such as Style, come out as op 0 with no data.
    default:
      break;
  }
  return w;
}

// Stores the low byte first and drops the bits above 16, so a stored size of -16 becomes 0xFFF0.
void put16(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

}  // namespace

// The count must come from the caller, since the body does not record it. A missing body gives an
// empty set and not an error; null means out of memory.
Escher_Properties *Escher_Properties_create(const uint8_t *body, size_t length, uint32_t n) {
  if (body == nullptr || length == 0) n = 0;
  // The entries the body holds whole; the complex data starts after all n of them, so a short table has none.
  uint32_t present = uint32_t(std::min<uint64_t>(n, length / kEntryBytes));
  SetGuard guard{Escher_Properties_allocate(present)};
  Escher_Properties *set = guard.set;
  if (set == nullptr) return nullptr;
  if (present == 0) return guard.release();
  pal::Cursor table(body, length, 0);
  // The split follows the claimed n, not the entries present. With n = 10 and a length of 30, five
  // entries are read, all 30 bytes belong to the table and the complex data is empty.
  size_t tableBytes = std::min<uint64_t>(uint64_t(n) * kEntryBytes, length);
  pal::Cursor complex;
  table.window(tableBytes, length - tableBytes, &complex);
  for (uint32_t i = 0; i < present; ++i) {
    uint16_t opid = 0;
    uint32_t op = 0;
    table.read(&opid, &op);
    // The entry is counted before its value is parsed, so the guard also reaches it if parsing
    // fails. The set was allocated with room for all present entries, so this cannot pass its end.
    Escher_PropertyEntry *entry = &set->entries[set->count++];
    *entry = Escher_PropertyEntry{};
    entry->id = opid & Escher_PropertyIdMask;
    // The top two bits of opid: 0xC145 >> 14 gives 3, both flags set.
    entry->flags = uint32_t(opid) >> kFlagShift;
    // One step down is enough to rule out binary search for the whole set. Equal neighbours still
    // count as ordered.
    if (i > 0 && entry->id < entry[-1].id) set->unordered = 1;
    if ((entry->flags & Escher_PropFlag_Complex) == 0) {
      entry->kind = Escher_PropKind_Number;
      entry->number = op;
      continue;
    }
    entry->kind = complexKind(entry->id);
    // Complex values are taken from the shared cursor in table order, so the order of this loop
    // matters. An op of 0 uses no data, and a value that does not fit stays null without ending
    // the parse.
    if (op != 0 && !parseComplex(entry, op, &complex)) return nullptr;
  }
  return guard.release();
}

Escher_Properties *Escher_Properties_allocate(uint32_t capacity) {
  auto *set = static_cast<Escher_Properties *>(Pal_Mem_calloc(1, sizeof(Escher_Properties)));
  if (set == nullptr) return nullptr;
  // With capacity 0 the entries pointer stays null and the first add allocates the array.
  if (capacity != 0) {
    set->entries = static_cast<Escher_PropertyEntry *>(Pal_Mem_calloc(capacity, sizeof(Escher_PropertyEntry)));
    if (set->entries == nullptr) {
      Pal_Mem_free(set);
      return nullptr;
    }
    set->capacity = capacity;
  }
  return set;
}

void Escher_Properties_destroy(Escher_Properties *set) {
  if (set == nullptr) return;
  destroyEntries(set->entries, set->count);
  Pal_Mem_free(set);
}

// Releases the value and not the entry, which stays in its set with a null pointer, so a repeated
// call does not free the same block twice.
void Escher_Properties_destroyValue(Escher_PropertyEntry *entry) {
  // A plain number owns no memory. Code that stores a pointer in an entry must set the Complex
  // flag, or the value would not be freed.
  if ((entry->flags & Escher_PropFlag_Complex) == 0) return;
  switch (entry->kind) {
    case Escher_PropKind_Unicode:
      Pal_Mem_free(std::exchange(entry->unicode, nullptr));
      break;
    case Escher_PropKind_String:
      Pal_Mem_free(std::exchange(entry->string, nullptr));
      break;
    case Escher_PropKind_Style:
      // Edr_Style_destroyProperty works on the style, so it has to run before the block itself is
      // freed.
      if (entry->style != nullptr) Edr_Style_destroyProperty(entry->style);
      Pal_Mem_free(std::exchange(entry->style, nullptr));
      break;
    case Escher_PropKind_Array:
      Pal_Mem_free(std::exchange(entry->array, nullptr));
      break;
    case Escher_PropKind_Data:
      Pal_Mem_free(std::exchange(entry->data, nullptr));
      break;
    default:
      break;
  }
}

// The returned entry belongs to the set, and the next add may move it. When an id occurs more than
// once, both searches give the first.
const Escher_PropertyEntry *Escher_Properties_findProp(uint32_t id, const Escher_Properties *set) {
  if (set == nullptr || set->count == 0) return nullptr;
  const Escher_PropertyEntry *begin = set->entries, *end = set->entries + set->count;
  if (set->unordered != 0) {
    const Escher_PropertyEntry *e =
        std::find_if(begin, end, [id](const Escher_PropertyEntry &x) { return x.id == id; });
    return e != end ? e : nullptr;
  }
  // Rules out ids beyond either end before searching. end[-1] exists because an empty set has
  // already returned.
  if (id < begin->id || id > end[-1].id) return nullptr;
  const Escher_PropertyEntry *e =
      std::lower_bound(begin, end, id, [](const Escher_PropertyEntry &x, uint32_t key) { return x.id < key; });
  return e != end && e->id == id ? e : nullptr;
}

// A value in the shape's own set wins; otherwise the shape named by its hspMaster property is
// asked. Without a drawing the master cannot be looked up, and the own result is final.
const Escher_PropertyEntry *Escher_Properties_findPropM(uint32_t id, const Escher_Properties *set,
                                                        const Escher_Drawing *drawing) {
  const Escher_PropertyEntry *entry = Escher_Properties_findProp(id, set);
  if (entry != nullptr || drawing == nullptr) return entry;
  const Escher_PropertyEntry *master = Escher_Properties_findProp(Escher_Prop_hspMaster, set);
  if (master == nullptr || master->kind != Escher_PropKind_Number) return nullptr;
  // The master is searched with findProp and not with this function, so the lookup goes one level
  // deep and cannot loop when two shapes name each other.
  for (int32_t i = 0; i < drawing->shapeCount; ++i)
    if (drawing->shapes[i].id == master->number) return Escher_Properties_findProp(id, drawing->shapes[i].properties);
  return nullptr;
}

long Escher_Properties_addPropertyNumber(Escher_Properties *set, uint32_t id, uint32_t value) {
  Escher_PropertyEntry *entry = insertEntry(set, id);
  if (entry == nullptr) return pal_err::kNoMemory;
  // A blip number gets the reference flag but not Complex, so destroying the entry frees nothing
  // for it.
  entry->flags = isBlipReference(entry->id) ? Escher_PropFlag_BlipRef : 0;
  entry->kind = Escher_PropKind_Number;
  entry->number = value;
  return 0;
}

long Escher_Properties_addPropertyArray(Escher_Properties *set, uint32_t id, uint32_t count, uint32_t elementSize,
                                        const void *elements) {
  Escher_PropertyEntry *entry = insertEntry(set, id);
  if (entry == nullptr) return pal_err::kNoMemory;
  // Flags and kind are set before the arguments are checked. On a failure below, the entry stays
  // in the set as an array with a null value, which is written as op 0.
  entry->flags = Escher_PropFlag_BlipRef | Escher_PropFlag_Complex;
  entry->kind = Escher_PropKind_Array;
  int32_t n = 0, size = 0;
  size_t total = 0;
  // Limits the total as the parser does: 70000 elements of 40000 bytes make 2800000000, above
  // INT32_MAX, and are refused. A null pointer is accepted only when there is nothing to copy.
  if (!pal::narrow(count, &n) || !pal::narrow(elementSize, &size) || !pal::sizeOf(count, elementSize, &total) ||
      total > INT32_MAX || (total != 0 && elements == nullptr))
    return pal_err::kNoMemory;
  // Vertices of 4 bytes are marked with the special size, which makes the writer leave the header
  // out of op; elementSize keeps the real 4.
  int32_t stored = entry->id == Escher_Prop_pVertices && elementSize == 4 ? kHalfPointSize : size;
  entry->array = makeArray(n, n, stored, size, elements, total);
  return entry->array != nullptr ? 0 : pal_err::kNoMemory;
}

long Escher_Properties_addPropertyData(Escher_Properties *set, uint32_t id, uint32_t flags, uint32_t length,
                                       const void *bytes) {
  Escher_PropertyEntry *entry = insertEntry(set, id);
  if (entry == nullptr) return pal_err::kNoMemory;
  // The copy is the set's whatever the caller's flags say, or no one would free it.
  entry->flags = (flags & (Escher_PropFlag_BlipRef | Escher_PropFlag_Complex)) | Escher_PropFlag_Complex;
  entry->kind = Escher_PropKind_Data;
  if (length != 0 && bytes == nullptr) return pal_err::kNoMemory;
  entry->data = makeData(bytes, length);
  return entry->data != nullptr ? 0 : pal_err::kNoMemory;
}

long Escher_Properties_addPropertyUnicode(Escher_Properties *set, uint32_t id, const char16_t *text,
                                          WenaxContext *ctx) {
  Escher_PropertyEntry *entry = insertEntry(set, id);
  if (entry == nullptr) return pal_err::kNoMemory;
  entry->flags = Escher_PropFlag_BlipRef | Escher_PropFlag_Complex;
  // The same two ids that complexKind treats as byte strings. The lists must agree, or a value
  // added here would change kind after being written and parsed.
  if (entry->id == Escher_Prop_gtextRTF || entry->id == Escher_Prop_equationXML) {
    entry->kind = Escher_PropKind_String;
    // Null text is not an error: the property is present with a null value.
    if (text == nullptr) return 0;
    char *utf8 = nullptr;
    long err = Uconv_fromUnicode(text, &utf8, Uconv_Utf8, ctx);
    if (err != 0) {
      Pal_Mem_free(utf8);
      return err;
    }
    // The converted string now belongs to the entry, and destroyValue frees it.
    entry->string = utf8;
    return 0;
  }
  entry->kind = Escher_PropKind_Unicode;
  if (text == nullptr) return 0;
  entry->unicode = ustrdup(text);
  return entry->unicode != nullptr ? 0 : pal_err::kNoMemory;
}

// Writes the table and then the complex values in the same order, which is how the parser finds
// them. For "ab" and one number that is 12 bytes of table and 6 of text, 18 in all. The results in
// written and count are set only on success.
long Escher_Properties_write(const Escher_Properties *set, uint8_t **buffer, Escher_Properties_ReserveFn reserve,
                             void *user, size_t *written, uint32_t *count) {
  if (reserve == nullptr || buffer == nullptr) return pal_err::kBadArgument;
  uint32_t n = set != nullptr ? set->count : 0;
  size_t total = size_t(n) * kEntryBytes;
  // reserve is given the total size needed so far, not the increase. It may replace the block, so
  // *buffer is read again after it and no pointer into the buffer is kept across a call.
  long err = reserve(user, total);
  if (err != 0) return err;
  for (uint32_t i = 0; i < n; ++i) {
    const Escher_PropertyEntry &entry = set->entries[i];
    Written w = complexOf(entry);
    if (w.op > UINT32_MAX) return pal_err::kBadArgument;
    uint8_t *at = *buffer + size_t(i) * kEntryBytes;
    // Rebuilds opid from its parts: the flags go to bits 14 and 15 above the id.
    put16(at, (entry.flags << kFlagShift | entry.id) & 0xFFFF);
    put32(at + 2, uint32_t(w.op));
    if (w.length == 0) continue;
    size_t grown = 0;
    // The new end is checked for overflow before it is requested, so too small a size is not
    // reserved.
    if (!pal::add(total, size_t(w.length), &grown)) return pal_err::kBadArgument;
    err = reserve(user, grown);
    if (err != 0) return err;
    uint8_t *out = *buffer + total;
    size_t bytes = size_t(w.length);
    // Units are written one by one to give little-endian bytes on any host. bytes / 2 counts the
    // closing NUL, so it is written too.
    if (entry.kind == Escher_PropKind_Unicode) {
      for (size_t u = 0; u < bytes / 2; ++u) put16(out + 2 * u, entry.unicode[u]);
    } else {
      if (entry.kind == Escher_PropKind_Array) {
        const Escher_PropertyArray *a = entry.array;
        // The header is built from the fields because w.bytes starts at the elements. Moving out
        // and reducing bytes by the 6 header bytes leaves the elements for the copy below.
        put16(out, uint32_t(a->count));
        put16(out + 2, uint32_t(a->allocated));
        put16(out + 4, uint32_t(a->storedSize));
        out += kArrayHeaderBytes;
        bytes -= kArrayHeaderBytes;
      }
      std::memcpy(out, w.bytes, bytes);
    }
    // The next complex value starts where this one ends, without padding.
    total = grown;
  }
  *written = total;
  *count = n;
  return 0;
}
