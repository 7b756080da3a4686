// The lookup and reference functions.
#include "ssheet/lookup.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "compacttable/formulas.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "ssheet/errors.h"
#include "ssheet/refs.h"
#include "text_builder.h"

namespace {

// Takes 64 bits so that callers can add 1 or subtract two 32-bit edges without overflow; the
// stored result is narrowed to 32 bits.
long setInteger(SSheet_Value *result, int64_t n) {
  result->kind = SSheet_ValueKind_Integer;
  result->scalar.integer = static_cast<int32_t>(n);
  return 0;
}

// 1 + the formula cell's row (column) without an argument, 1 + the reference's first row (column) with one.
long position(const SSheet_FunctionCall *call, SSheet_Value *result, bool rows) {
  if (call->count == 0) {
    if (call->formulaCell == nullptr) return ssheet_err::kValue;
    const CompactTable_CellAddress &a = call->formulaCell->address;
    // Addresses count from 0 and the result from 1, so a formula in row 4 yields 5.
    return setInteger(result, int64_t{rows ? a.row : a.column} + 1);
  }
  const SSheet_Value &v = call->arguments[0];
  // The argument has to arrive as a reference. A cell's value would have lost the address this
  // function reports.
  if (call->count != 1 || v.kind != SSheet_ValueKind_Reference) return ssheet_err::kValue;
  return setInteger(result, int64_t{rows ? v.scalar.first.row : v.scalar.first.column} + 1);
}

// Finds the size from one of three sources: the single area walked for the call, an array's own
// dimensions, or the two corners of a reference.
long extent(const SSheet_FunctionCall *call, SSheet_Value *result, bool rows) {
  // Tested before the argument count, because a walked area can supply many arguments, one for
  // each cell. Edges are inclusive: rows 2 to 5 give 5 - 2 + 1 = 4.
  if (call->areas != nullptr && call->areas->count == 1) {
    const SSheet_AreaIterator &it = call->areas->areas[0].iterator;
    return setInteger(result,
                      rows ? int64_t{it.lastRow} - it.firstRow + 1 : int64_t{it.lastColumn} - it.firstColumn + 1);
  }
  if (call->count != 1) return ssheet_err::kValue;
  const SSheet_Value &v = call->arguments[0];
  if (v.kind == SSheet_ValueKind_Array) return setInteger(result, rows ? v.scalar.array.rows : v.scalar.array.columns);
  if (v.kind == SSheet_ValueKind_Reference) {
    const CompactTable_CellAddress &first = v.scalar.first;
    const CompactTable_CellAddress &last = v.pointer.last;
    return setInteger(result, rows ? int64_t{last.row} - first.row + 1 : int64_t{last.column} - first.column + 1);
  }
  return ssheet_err::kValue;
}

constexpr long kValue = ssheet_err::kValue;

bool isNumeric(const SSheet_Value &v) {
  return v.kind == SSheet_ValueKind_Integer || v.kind == SSheet_ValueKind_Number;
}

// A copy of the value as the result: 0, or 1 when memory runs out.
long copyResult(const SSheet_Value &v, SSheet_Value *result) {
  // A string without a text buffer gets a new empty text here and does not go through
  // SSheet_Value_copy.
  if (v.kind == SSheet_ValueKind_String && v.pointer.text == nullptr) return ssheet_text::storeText(result, u"", 0);
  return SSheet_Value_copy(&v, result) ? 0 : 1;
}

// The area of the call's last n areas (the ones its arguments were walked from), counted back from the
// last: null when there are fewer, or when its cells were not all pushed one by one.
const SSheet_AreaRecord *areaBack(const SSheet_FunctionCall *call, uint32_t back) {
  // back is 0 for the last area and 1 for the one before. Refusing count <= back also keeps the
  // unsigned subtraction below from wrapping.
  if (call->areas == nullptr || call->areas->count <= back) return nullptr;
  const SSheet_AreaRecord &a = call->areas->areas[call->areas->count - 1 - back];
  return a.pushed == a.walked ? &a : nullptr;
}

// The size of an area in 64 bits, because the product of two 32-bit extents can exceed 32 bits.
// The callers hold cells() against the argument count before they index with it.
struct Shape {
  int64_t rows;
  int64_t columns;
  int64_t cells() const { return rows * columns; }
};

Shape shapeOf(const SSheet_AreaRecord &a) {
  return {int64_t{a.iterator.lastRow} - a.iterator.firstRow + 1,
          int64_t{a.iterator.lastColumn} - a.iterator.firstColumn + 1};
}

// Which lookup.
enum class Lookup { H, V, Vector };

// Shared by the three lookups. Argument 0 is the wanted value and the table's cells follow from
// argument 1, column after column. HLOOKUP and VLOOKUP then have the index and an optional range
// flag; the vector form has the result vector's cells instead. The scan picks a key's position,
// and the answer is reached from there by plain index arithmetic, so the size checks must come
// first.
long lookup(const SSheet_FunctionCall *call, SSheet_Value *result, Lookup kind) {
  if (call->count < 2 || call->arguments == nullptr) return kValue;
  // When no area was walked, the table is one cell, held in argument 1.
  Shape table = {1, 1};
  int64_t vectorCells = 0;
  if (kind == Lookup::Vector) {
    // The lookup vector and then the result vector, the last two areas walked.
    const SSheet_AreaRecord *lookupArea = areaBack(call, 1);
    const SSheet_AreaRecord *resultArea = areaBack(call, 0);
    if (lookupArea == nullptr || resultArea == nullptr) return kValue;
    table = shapeOf(*lookupArea);
    vectorCells = shapeOf(*resultArea).cells();
    // The arguments must be exactly the wanted value and both vectors. The result vector may be
    // longer than the lookup vector but not shorter, or a match near the end would point past the
    // arguments.
    if (1 + table.cells() + vectorCells != call->count || vectorCells < table.cells()) return kValue;
  } else {
    const SSheet_AreaRecord *area = areaBack(call, 0);
    if (area != nullptr) table = shapeOf(*area);
    else if (call->areas != nullptr && call->areas->count != 0) return kValue;
    // Besides the cells there are the wanted value and the index, and perhaps the range flag. A
    // table of 3 rows and 2 columns therefore needs 8 or 9 arguments.
    if (call->count < table.cells() + 2 || call->count > table.cells() + 3) return kValue;
  }
  const SSheet_Value &wanted = call->arguments[0];
  if (wanted.kind == SSheet_ValueKind_Error) return kValue;
  const int64_t cells = table.cells();
  int64_t index = 1;
  bool exact = false;
  if (kind != Lookup::Vector) {
    // The index directly follows the cells, as argument cells + 1, and is cut to a whole number:
    // 2.9 selects the second row or column.
    index = static_cast<int64_t>(std::trunc(SSheet_Value_getValue(&call->arguments[cells + 1])));
    if (call->count == cells + 3) {
      const SSheet_Value &range = call->arguments[cells + 2];
      // FALSE, 0 and an empty value (which reads as 0) ask for an equal value.
      exact = (range.kind == SSheet_ValueKind_Boolean || range.kind == SSheet_ValueKind_Empty || isNumeric(range)) &&
              SSheet_Value_getValue(&range) == 0;
    }
    // This range keeps the final jump inside the table.
    if (index < 1 || index > (kind == Lookup::H ? table.rows : table.columns)) return kValue;
  }
  // The keys of HLOOKUP are the first row, which lie one column height apart in the column order;
  // those of VLOOKUP and of the vector form are neighbours.
  const int64_t step = kind == Lookup::H ? table.rows : 1;
  const int64_t scanned = kind == Lookup::H ? table.columns : kind == Lookup::V ? table.rows : cells;
  // found is the first equal key, below the largest key less than the wanted value, and smallest
  // the least comparable key seen. The first two are argument positions, with -1 for none.
  int64_t found = -1;
  int64_t below = -1;
  const SSheet_Value *smallest = nullptr;
  for (int64_t k = 0; k < scanned; k++) {
    const int64_t position = 1 + k * step;
    const SSheet_Value &v = call->arguments[position];
    const int order = SSheet_Value_compare(&v, &wanted);
    // Keys that cannot be compared with the wanted value take no part, so a stray heading among
    // numbers does not end the scan.
    if (order == SSheet_Compare_NotComparable) continue;
    if (smallest == nullptr || SSheet_Value_compare(&v, smallest) == SSheet_Compare_Less) smallest = &v;
    if (order == SSheet_Compare_Equal) {
      found = position;
      break;
    }
    // Because the whole range is scanned, the keys need not be sorted: for 25 among 10, 30, 20 the
    // choice moves from 10 to 20. Only a strictly greater key replaces the current one, so the
    // first of several equal keys stays.
    if (!exact && order == SSheet_Compare_Less &&
        (below < 0 || SSheet_Value_compare(&v, &call->arguments[below]) == SSheet_Compare_Greater))
      below = position;
  }
  if (found < 0) found = below;
  // An exact lookup never sets below, so without an equal key it ends here, as does a scan that
  // met no comparable key. The error goes back as the return code, not as a stored value.
  if (found < 0 || smallest == nullptr || SSheet_Value_compare(&wanted, smallest) == SSheet_Compare_Less)
    return ssheet_err::kNotAvailable;
  int64_t at = found;
  // In a table of 3 rows and 2 columns, HLOOKUP with its key at argument 4 and index 3 reads
  // argument 6. VLOOKUP with its key at 2 and index 2 reads 2 + 3 = 5. The vector form skips the
  // whole lookup vector.
  if (kind == Lookup::H) at += index - 1;
  else if (kind == Lookup::V) at += (index - 1) * table.rows;
  else at += cells;
  return copyResult(call->arguments[at], result);
}

// MATCH passes over these kinds as candidates, and answers #N/A when the wanted value is one of
// them.
bool skippedInMatch(const SSheet_Value &v) {
  return v.kind == SSheet_ValueKind_Empty || v.kind == SSheet_ValueKind_Error;
}

// Two strings go through the wildcard comparison, with the wanted text first; swapping the two
// would let the cell's text act as the pattern. A null text matches nothing. Other pairs use the
// ordinary comparison.
bool matchesExactly(const SSheet_Value &v, const SSheet_Value &wanted) {
  if (v.kind == SSheet_ValueKind_String && wanted.kind == SSheet_ValueKind_String)
    return v.pointer.text != nullptr && wanted.pointer.text != nullptr &&
           SSheet_Utils_ustrcasecmpWildcard(wanted.pointer.text, v.pointer.text) != 0;
  return SSheet_Value_compare(&v, &wanted) == SSheet_Compare_Equal;
}

// Stores #N/A as the value and reports success, unlike lookup(), which returns its error code.
long notAvailable(SSheet_Value *result) {
  result->kind = SSheet_ValueKind_Error;
  result->scalar.integer = ssheet_biff::kNotAvailable;
  return 0;
}

// Reads an optional argument of ADDRESS, which keeps its default when it cannot be read; false when it
// cannot be read and is the last one given.
template <typename F>
bool optional(const SSheet_FunctionCall *call, int32_t i, F read) {
  if (i >= call->count) return true;
  // With four arguments, an unreadable argument 2 is tolerated but an unreadable argument 3 fails
  // the call.
  return read(call->arguments[i]) || i != call->count - 1;
}

}  // namespace

long SSheet_Lookup_areas(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (call->count < 1 || call->arguments[0].kind != SSheet_ValueKind_AreaList) return kValue;
  return setInteger(result, call->arguments[0].scalar.areas.areaCount);
}

// Needs at least the index argument. The choices start at argument 1, so the truncated index is
// also the argument number: an index of 2.9 with "a", "b", "c" gives "b".
long SSheet_Lookup_choose(const SSheet_FunctionCall *call, SSheet_Value *result) {
  const SSheet_Value &index = call->arguments[0];
  if (!isNumeric(index)) return kValue;
  const double n = std::trunc(SSheet_Value_getValue(&index));
  // Written as a negation so that NaN is refused too. The check precedes the cast to int32_t,
  // which would be undefined for a value out of range.
  if (!(n >= 1) || n > call->count - 1) return kValue;
  return copyResult(call->arguments[static_cast<int32_t>(n)], result);
}

// Builds the reference as narrow text first, in A1 or R1C1 style, and then puts the optional sheet
// name before it. The arguments are row, column, kind of reference from 1 to 4, style and sheet.
long SSheet_Lookup_address(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (call->count < 2) return kValue;
  int32_t row = 0, column = 0, kind = 1, a1 = 1;
  if (!SSheet_Value_getIntValue(&call->arguments[0], &row) || !SSheet_Value_getIntValue(&call->arguments[1], &column))
    return kValue;
  if (!optional(call, 2, [&](const SSheet_Value &v) { return SSheet_Value_getIntValue(&v, &kind) != 0; }))
    return kValue;
  if (!optional(call, 3, [&](const SSheet_Value &v) { return SSheet_Value_getBoolValue(&v, &a1) != 0; }))
    return kValue;
  // Owns the text it is given, so the early returns below free it.
  pal::MemPtr<char16_t> sheet;
  if (call->count > 4) {
    sheet.reset(SSheet_Value_getText(&call->arguments[4]));
    // The same rule as optional(): an unreadable sheet name fails the call only when it is the
    // last argument, and is otherwise left out.
    if (!sheet && call->count == 5) return kValue;
  }
  // Widened before std::abs, since the magnitude of INT32_MIN does not fit in 32 bits. Negative
  // values pass here because a relative R1C1 part may be negative.
  if (std::abs(int64_t{row}) > call->maxRow || std::abs(int64_t{column}) > call->maxColumn) return kValue;
  if (kind < 1 || kind > 4) return kValue;
  char text[256];
  if (a1 != 0) {
    if (row < 1 || column < 1) return kValue;
    char letters[8];
    SSheet_Utils_getColumnRefString(static_cast<uint32_t>(column - 1), 0, letters);
    // The kind picks what is absolute: both, the row, the column, or neither. Row 5 with the
    // letters C and kind 2 gives C$5.
    static constexpr const char *kA1[] = {"$%s$%d", "%s$%d", "$%s%d", "%s%d"};
    usnprintfchar(text, sizeof text, kA1[kind - 1], letters, row);
  } else {
    // Only absolute parts must be 1 or more: the row for kinds 1 and 2, the column for kinds 1 and
    // 3. A bracketed part is an offset and may be 0 or negative.
    if ((kind <= 2 && row < 1) || ((kind == 1 || kind == 3) && column < 1)) return kValue;
    static constexpr const char *kR1C1[] = {"R%dC%d", "R%dC[%d]", "R[%d]C%d", "R[%d]C[%d]"};
    usnprintfchar(text, sizeof text, kR1C1[kind - 1], row, column);
    // Kind 1 writes no brackets, so there is nothing to strip.
    if (kind > 1) {
      // A relative part of 0 is written without its brackets: R[0]C[3] is RC[3].
      for (char *p = std::strstr(text, "[0]"); p != nullptr; p = std::strstr(text, "[0]"))
        std::memmove(p, p + 3, std::strlen(p + 3) + 1);
    }
  }
  ssheet_text::Builder out;
  if (sheet) {
    const bool quoted = SSheet_Utils_SheetNameNeedsQuotes(sheet.get()) != 0;
    if (quoted) out.append(u'\'');
    out.append(sheet.get(), ustrlen(sheet.get()));
    if (quoted) out.append(u'\'');
    out.append(u'!');
  }
  // Widened through unsigned char, so that a byte above 127 would not be sign-extended into a
  // wrong UTF-16 unit.
  for (const char *p = text; *p != '\0'; p++) out.append(static_cast<unsigned char>(*p));
  return out.store(result);
}

// Works out the moved rectangle from the reference, the row and column shift, and an optional
// height and width. The result is written only after the last check, so a failed call leaves it as
// it was.
long SSheet_Lookup_offset(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (call->count < 3 || call->count > 5) return kValue;
  const SSheet_Value &ref = call->arguments[0];
  if (ref.kind != SSheet_ValueKind_Reference || !isNumeric(call->arguments[1]) || !isNumeric(call->arguments[2]))
    return kValue;
  // Height and width must be of kind Integer; a Number is refused even when it is whole, because
  // the integer field is read directly below.
  for (int32_t i = 3; i < call->count; i++)
    if (call->arguments[i].kind != SSheet_ValueKind_Integer) return kValue;
  if (call->areas != nullptr && call->areas->count > 1) return kValue;
  const CompactTable_CellAddress first = ref.scalar.first;
  const CompactTable_CellAddress last = ref.pointer.last;
  // A size that is not given is that of the reference itself.
  const int64_t height = call->count > 3 ? call->arguments[3].scalar.integer : int64_t{last.row} - first.row + 1;
  const int64_t width = call->count > 4 ? call->arguments[4].scalar.integer : int64_t{last.column} - first.column + 1;
  if (height <= 0 || width <= 0) return ssheet_err::kRef;
  const double rows = std::trunc(SSheet_Value_getValue(&call->arguments[1]));
  const double columns = std::trunc(SSheet_Value_getValue(&call->arguments[2]));
  // The sum is formed in double, where a huge shift cannot overflow; the casts come after the
  // range checks. A reference over rows 1 to 3 shifted by 2 starts at row 3 and, keeping its
  // height of 3, ends at row 5.
  const double row = first.row + rows;
  const double column = first.column + columns;
  // The negated tests also turn away NaN.
  if (!(column >= 0 && column <= call->maxColumn) || !(row >= 0 && row <= call->maxRow)) return ssheet_err::kRef;
  // The far corner is not held to the sheet, but it must be a cell address at all.
  if (row + static_cast<double>(height) - 1 > INT32_MAX || column + static_cast<double>(width) - 1 > INT32_MAX)
    return ssheet_err::kRef;
  result->kind = SSheet_ValueKind_Reference;
  result->scalar.first = {static_cast<int32_t>(row), static_cast<int32_t>(column)};
  result->pointer.last = {static_cast<int32_t>(row + height - 1), static_cast<int32_t>(column + width - 1)};
  return 0;
}

long SSheet_Lookup_hlookup(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return lookup(call, result, Lookup::H);
}

long SSheet_Lookup_vlookup(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return lookup(call, result, Lookup::V);
}

long SSheet_Lookup_lookup(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return lookup(call, result, Lookup::Vector);
}

// Looks for an equal value first and only then for the nearest one on the side the type names.
// Argument 0 is the wanted value, so k is both the index of a cell's argument and its position
// counted from 1.
long SSheet_Lookup_match(const SSheet_FunctionCall *call, SSheet_Value *result) {
  const SSheet_AreaRecord *area = areaBack(call, 0);
  if (call->count < 2 || area == nullptr) return kValue;
  const int64_t cells = shapeOf(*area).cells();
  if (call->count < cells + 1) return kValue;
  const SSheet_Value &wanted = call->arguments[0];
  if (skippedInMatch(wanted)) return notAvailable(result);
  int64_t type = 1;
  // The type is taken from the last argument, when there are more arguments than the wanted value
  // and the cells.
  if (call->count > cells + 1) type = static_cast<int64_t>(std::trunc(SSheet_Value_getValue(&call->arguments[call->count - 1])));
  // This pass runs for every type and before the type is checked, so an equal value is found even
  // with a type the next check refuses.
  for (int64_t k = 1; k <= cells; k++) {
    const SSheet_Value &v = call->arguments[k];
    if (!skippedInMatch(v) && matchesExactly(v, wanted)) return setInteger(result, k);
  }
  if (type != 1 && type != -1 && type != 0) return kValue;
  int64_t best = -1;
  // Neither direction relies on sorted cells. For 25 among 10, 30, 20, type 1 takes the largest
  // value below, at position 3, and type -1 the smallest above, at position 2.
  if (type != 0) {
    const int side = type == 1 ? SSheet_Compare_Less : SSheet_Compare_Greater;
    for (int64_t k = 1; k <= cells; k++) {
      const SSheet_Value &v = call->arguments[k];
      if (skippedInMatch(v) || SSheet_Value_compare(&v, &wanted) != side) continue;
      const int beyond = type == 1 ? SSheet_Compare_Greater : SSheet_Compare_Less;
      // Only a value strictly nearer replaces the best, so the first of several equal values wins.
      if (best < 0 || SSheet_Value_compare(&v, &call->arguments[best]) == beyond) best = k;
    }
  }
  return best < 0 ? notAvailable(result) : setInteger(result, best);
}

long SSheet_Lookup_row(const SSheet_FunctionCall *call, SSheet_Value *result) { return position(call, result, true); }

long SSheet_Lookup_column(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return position(call, result, false);
}

long SSheet_Lookup_rows(const SSheet_FunctionCall *call, SSheet_Value *result) { return extent(call, result, true); }

long SSheet_Lookup_columns(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return extent(call, result, false);
}
