// The workbook's format records: XF records with their equality and rotation, number-format strings, the
// built-in style list and the differential-format lists.
#include <cstring>

#include "compacttable/workbook.h"
#include "edr/style.h"
#include "cells_internal.h"
#include "hashindex.h"
#include "pal/arraylist.h"
#include "pal/growth.h"
#include "pal/mem.h"

namespace {

// The position is the line style's value, so getStringLineStyle(1) gives "Thin" and 14 gives
// "Grid". A style inserted in the middle needs its name at the same place, and a name missing at
// the end would leave a null pointer inside the accepted range.
constexpr const char *kLineStyleNames[CompactTable_LineStyleCount] = {
    "None",         "Thin",    "Medium",        "Dashed",     "Dotted",           "Thick",          "Double", "Hair",
    "MediumDashed", "DashDot", "MediumDashDot", "DashDotDot", "MediumDashDotDot", "SlantedDashDot", "Grid"};

// A colour stored beside an index counts only when the index says so.
bool colourEqual(uint8_t index, uint32_t a, uint32_t b) { return index != CompactTable_ColourIndex_Direct || a == b; }

// With pointers clear the importer's font record and format string are left out.
bool xfEqual(const CompactTable_XF &a, const CompactTable_XF &b, bool pointers = true) {
  // The two pointers are compared by address, not by what they point at: equal format text held in
  // two places makes two different records here.
  if (pointers && (a.fontRecord != b.fontRecord || a.formatString != b.formatString)) return false;
  if (a.font != b.font || a.ifmt != b.ifmt || a.parent != b.parent || a.editFlags != b.editFlags || a.style != b.style || a.grbit2 != b.grbit2 ||
      a.cIndent != b.cIndent || a.order != b.order || a.fls != b.fls || a.icvFore != b.icvFore ||
      a.icvBack != b.icvBack)
    return false;
  // Looking at a's index alone is enough, because the test above has already returned for records
  // whose fill indices differ. Colours left beside a non-direct index may differ without making
  // the records unequal.
  if (!colourEqual(a.icvFore, a.rgbFore, b.rgbFore) || !colourEqual(a.icvBack, a.rgbBack, b.rgbBack)) return false;
  // The order inside the condition matters the same way: the border indices are known to be equal
  // by the time the colour is looked at.
  for (int i = 0; i < CompactTable_BorderCount; i++)
    if (a.icvBorder[i] != b.icvBorder[i] || a.borderStyle[i] != b.borderStyle[i] ||
        !colourEqual(a.icvBorder[i], a.rgbBorder[i], b.rgbBorder[i]))
      return false;
  return true;
}

// Over exactly the fields xfEqual compares.
uint32_t xfHash(const CompactTable_XF &x, bool pointers = true) {
  using compacttable_index::mix;
  uint32_t h = 0x58460000u;
  // An address is mixed in as two 32-bit halves, so addresses that differ only in the upper half
  // still feed different values into the hash.
  auto pointer = [&h](const void *p) {
    uint64_t v = reinterpret_cast<uintptr_t>(p);
    h = mix(mix(h, static_cast<uint32_t>(v)), static_cast<uint32_t>(v >> 32));
  };
  h = mix(h, x.font);
  h = mix(h, x.ifmt);
  if (pointers) {
    pointer(x.fontRecord);
    pointer(x.formatString);
  }
  h = mix(h, x.parent);
  h = mix(h, x.editFlags);
  h = mix(h, static_cast<uint32_t>(x.style));
  h = mix(h, x.grbit2);
  h = mix(h, x.cIndent);
  h = mix(h, static_cast<uint32_t>(x.order));
  h = mix(h, static_cast<uint32_t>(x.fls));
  h = mix(h, x.icvFore);
  h = mix(h, x.icvBack);
  // A colour goes into the hash only under the condition in which xfEqual compares it. Mixing it
  // in regardless would give equal records different hashes, and the search would miss a record
  // that is already there.
  if (x.icvFore == CompactTable_ColourIndex_Direct) h = mix(h, x.rgbFore);
  if (x.icvBack == CompactTable_ColourIndex_Direct) h = mix(h, x.rgbBack);
  for (int i = 0; i < CompactTable_BorderCount; i++) {
    h = mix(mix(h, x.icvBorder[i]), static_cast<uint32_t>(x.borderStyle[i]));
    if (x.icvBorder[i] == CompactTable_ColourIndex_Direct) h = mix(h, x.rgbBorder[i]);
  }
  return compacttable_index::finish(h);
}

// A differential format owns these four blocks. The record is blanked afterwards so that the slot
// keeps no pointer to freed memory.
void destroyDxf(void *element) {
  auto *dxf = static_cast<CompactTable_Dxf *>(element);
  Pal_Mem_free(dxf->border);
  Pal_Mem_free(dxf->numberFormat);
  Pal_Mem_free(dxf->font);
  Pal_Mem_free(dxf->fill);
  *dxf = CompactTable_Dxf{};
}

// Null stands for a missing workbook, a list number other than 0 or 1, and a list that
// CompactTable_createDxfList has not made yet.
ArrayListStruct *dxfList(CompactTable_Workbook *workbook, int32_t list) {
  return workbook != nullptr && (list == 0 || list == 1) ? workbook->dxfs[list] : nullptr;
}

}  // namespace

const char *CompactTable_getStringLineStyle(int32_t style) {
  return style >= 0 && style < CompactTable_LineStyleCount ? kLineStyleNames[style] : "<unknown>";
}

// With search set, an equal record's index is returned, font record and format string included;
// otherwise, or when none is equal, a copy is appended even if it duplicates another.
// CompactTable_XF_NoIndex covers null arguments, a full table and failed memory alike.
uint16_t CompactTable_Workbook_XF_getIndex(CompactTable_Workbook *workbook, const CompactTable_XF *xf, int search) {
  if (workbook == nullptr || xf == nullptr) return CompactTable_XF_NoIndex;
  if (search) {
    const CompactTable_XF &sought = *xf;
    const CompactTable_XF *xfs = workbook->xfs;
    int64_t found = compacttable_index::findFirst(
        &workbook->xfIndex, xfs, workbook->xfCount, xfHash(sought), [xfs](uint32_t i) { return xfHash(xfs[i]); },
        [xfs, &sought](uint32_t i) { return xfEqual(xfs[i], sought); });
    if (found >= 0) return static_cast<uint16_t>(found);
  }
  if (workbook->xfCount >= CompactTable_MaxXfRecords) return CompactTable_XF_NoIndex;
  if (workbook->xfCount >= workbook->xfCapacity) {
    uint64_t room = Pal_grownCapacity(workbook->xfCapacity, 16);
    // The cap keeps the capacity within the record limit. There is still room for one more, since
    // a table already at the limit was turned away above.
    if (room > CompactTable_MaxXfRecords) room = CompactTable_MaxXfRecords;
    void *grown = Pal_Mem_realloc(workbook->xfs, room * sizeof(CompactTable_XF));
    if (grown == nullptr) return CompactTable_XF_NoIndex;
    // The workbook's pointer and capacity change only after the allocation has succeeded, so a
    // failure leaves array, count and capacity in agreement.
    workbook->xfs = static_cast<CompactTable_XF *>(grown);
    workbook->xfCapacity = static_cast<uint32_t>(room);
  }
  workbook->xfs[workbook->xfCount] = *xf;
  return static_cast<uint16_t>(workbook->xfCount++);
}

// Finds or adds a record for a cell, ignoring the importer's two pointers: records that differ
// only in fontRecord share one index here but not in CompactTable_Workbook_XF_getIndex. The hashes
// differ too, hence the separate xfCellIndex. The output index is written only on success.
long compacttable_internal::getOrCreateXFi(CompactTable_Workbook *workbook, const CompactTable_XF *xf,
                                           uint16_t *index) {
  if (workbook == nullptr || xf == nullptr || index == nullptr) return compacttable_err::kMissingArgument;
  const CompactTable_XF &sought = *xf;
  const CompactTable_XF *xfs = workbook->xfs;
  int64_t found = compacttable_index::findFirst(
      &workbook->xfCellIndex, xfs, xfs != nullptr ? workbook->xfCount : 0, xfHash(sought, false),
      [xfs](uint32_t i) { return xfHash(xfs[i], false); },
      [xfs, &sought](uint32_t i) { return xfEqual(xfs[i], sought, false); });
  if (found >= 0) {
    *index = static_cast<uint16_t>(found);
    return 0;
  }
  if (workbook->xfCount >= kMaxCellXfs) return compacttable_err::kOverLimit;
  // The search above has already failed, so the append is asked for without another one, which
  // would also compare the pointers.
  uint16_t added = CompactTable_Workbook_XF_getIndex(workbook, xf, 0);
  if (added == CompactTable_XF_NoIndex) return compacttable_err::kNoMemory;
  *index = added;
  return 0;
}

// The angle sits in the high byte of grbit2. Values up to 90 are the angle itself, and 91 to 180
// stand for -1 to -90, so 135 reads as 90 - 135 = -45. Larger values, the vertical-text 255 among
// them, read as 0.
int32_t CompactTable_XF_getRotationAngle(const CompactTable_XF *xf) {
  if (xf == nullptr) return 0;
  int32_t r = xf->grbit2 >> 8;
  if (r <= 90) return r;
  if (r <= 180) return 90 - r;
  return 0;
}

void CompactTable_XF_setRotationAngle(CompactTable_XF *xf, int32_t degrees) {
  if (xf == nullptr || degrees < -90 || degrees > 90) return;
  // The inverse of the reading above: -45 becomes 90 + 45 = 135. The mask then keeps the low byte,
  // which holds the wrap bit, so 0x0008 turns into 0x8708.
  int32_t byte = degrees >= 0 ? degrees : 90 - degrees;
  xf->grbit2 = static_cast<uint16_t>((xf->grbit2 & 0x00FF) | (byte << 8));
}

// True when the high byte is 255. CompactTable_XF_getRotationAngle gives 0 for such a record, so
// the angle alone does not tell vertical text from unrotated text.
int CompactTable_XF_getVerticalText(const CompactTable_XF *xf) { return xf != nullptr && xf->grbit2 >= 0xFF00; }

int32_t CompactTable_XF_getWrap(const CompactTable_XF *xf) {
  return xf != nullptr && (xf->grbit2 & 8) ? Edr_Style_PropertyValue_Wrap : Edr_Style_PropertyValue_Nowrap;
}

// Takes over the string whatever the result: it is stored on success and freed on each failure, so
// the caller must not free it. The string previously held at the index is freed.
long CompactTable_Workbook_setFormatString(CompactTable_Workbook *workbook, int32_t index, char16_t *string) {
  if (workbook == nullptr) {
    Pal_Mem_free(string);
    return compacttable_err::kMissingArgument;
  }
  // A negative index reads as a very large one: never cut to 16 bits, it is over the limit.
  uint32_t at = static_cast<uint32_t>(index);
  if (at > static_cast<uint32_t>(workbook->formatIndexLimit) || at > CompactTable_MaxFormatIndex) {
    Pal_Mem_free(string);
    return compacttable_err::kOverLimit;
  }
  if (at >= workbook->formatStringCount) {
    void *grown = Pal_Mem_realloc(workbook->formatStrings, (size_t{at} + 1) * sizeof(char16_t *));
    if (grown == nullptr) {
      Pal_Mem_free(string);
      return compacttable_err::kNoMemory;
    }
    workbook->formatStrings = static_cast<char16_t **>(grown);
    // The new slots hold no defined value until cleared. Setting index 5 when the count is 2
    // clears slots 2 to 5, so the free below gets no stray pointer and the skipped indices read as
    // null.
    for (uint32_t i = workbook->formatStringCount; i <= at; i++) workbook->formatStrings[i] = nullptr;
    workbook->formatStringCount = static_cast<uint16_t>(at + 1);
  }
  Pal_Mem_free(workbook->formatStrings[at]);
  workbook->formatStrings[at] = string;
  return 0;
}

// The workbook keeps the string; setting the same index again frees it, so the pointer must not be
// held across that.
const char16_t *CompactTable_Workbook_getFormatStringByIndex(const CompactTable_Workbook *workbook, int32_t index) {
  if (workbook == nullptr || index < 0 || index >= workbook->formatStringCount) return nullptr;
  return workbook->formatStrings[index];
}

// Appends without looking for duplicates. The count handed back is the new length, one more than
// the index of the added style.
long CompactTable_Workbook_addStyle(CompactTable_Workbook *workbook, int32_t value, int32_t *count) {
  if (workbook == nullptr) return compacttable_err::kMissingArgument;
  if (workbook->styleCount >= workbook->styleCapacity) {
    uint64_t room = Pal_grownCapacity(static_cast<uint64_t>(workbook->styleCapacity), 8);
    // The capacity is kept in 32 signed bits, so growth beyond them is refused before the cast
    // could change the value.
    if (room > INT32_MAX) return compacttable_err::kNoMemory;
    void *grown = Pal_Mem_realloc(workbook->styles, room * sizeof(int32_t));
    if (grown == nullptr) return compacttable_err::kNoMemory;
    workbook->styles = static_cast<int32_t *>(grown);
    workbook->styleCapacity = static_cast<int32_t>(room);
  }
  workbook->styles[workbook->styleCount++] = value;
  if (count != nullptr) *count = workbook->styleCount;
  return 0;
}

long CompactTable_createDxfList(CompactTable_Workbook *workbook, int32_t list, int32_t capacity) {
  if (workbook == nullptr) return compacttable_err::kMissingArgument;
  if ((list != 0 && list != 1) || capacity < 0) return compacttable_err::kBadArgument;
  // Asking again for an existing list succeeds and leaves its entries alone; the new capacity is
  // then ignored.
  if (workbook->dxfs[list] != nullptr) return 0;
  return ArrayListStruct_create(capacity, 4, sizeof(CompactTable_Dxf), destroyDxf, &workbook->dxfs[list]);
}

// Adds a blank record but does not hand it out; CompactTable_lastDxf fetches the entry at the end
// of the list for filling in. The list has to be created first, or the result is kBadArgument.
long CompactTable_addDxf(CompactTable_Workbook *workbook, int32_t list) {
  ArrayListStruct *l = dxfList(workbook, list);
  if (l == nullptr) return compacttable_err::kBadArgument;
  void *element = nullptr;
  long err = ArrayListStruct_allocate(l, &element);
  if (err != 0) return err;
  // A reused slot keeps the bytes it held before.
  *static_cast<CompactTable_Dxf *>(element) = CompactTable_Dxf{};
  return 0;
}

CompactTable_Dxf *CompactTable_lastDxf(CompactTable_Workbook *workbook, int32_t list) {
  ArrayListStruct *l = dxfList(workbook, list);
  return static_cast<CompactTable_Dxf *>(ArrayListStruct_getPtr(l, ArrayListStruct_size(l) - 1, nullptr));
}

CompactTable_Dxf *CompactTable_nthDxf(CompactTable_Workbook *workbook, int32_t list, int32_t n) {
  return static_cast<CompactTable_Dxf *>(ArrayListStruct_getPtr(dxfList(workbook, list), n, nullptr));
}
