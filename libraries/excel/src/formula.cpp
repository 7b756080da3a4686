// The FORMULA record with the SHRFMLA, ARRAY, TABLE and STRING records that belong to it: the cached
// result as a cell value, and in BIFF8 the formula widened into the sheet's formula list.
#include <cstring>

#include "compacttable/formulas.h"
#include "excel/biff.h"
#include "excel/worksheet.h"
#include "package/ole.h"
#include "pal/inline_buffer.h"
#include "pal/mem.h"
#include "ssheet/bytecode.h"
#include "ssheet/errors.h"

namespace {

namespace rec {
constexpr uint16_t kShrFmla = 0x04BC;
constexpr uint16_t kShrFmlaOld = 0x00BC;
constexpr uint16_t kArray = 0x0221;
constexpr uint16_t kTable = 0x0236;
constexpr uint16_t kString = 0x0207;
}  // namespace rec

// The flag a formula asked to be calculated on load carries in the formula list.
constexpr int32_t kCalculateOnLoad = 0x80;
constexpr uint16_t kFlagCalculate = 0x0002;
constexpr uint16_t kFlagShared = 0x0008;
// The token stream of a FORMULA body starts behind its fixed part and token length.
constexpr size_t kTokens = 22;
// Formula bytes up to this many are copied for their widening on the stack.
constexpr size_t kShortFormulaBytes = 256;
constexpr long kErrArrayShort = 0x670A;

bool isSharedFormula(uint16_t id) { return id == rec::kShrFmla || id == rec::kShrFmlaOld; }

struct Body {
  Excel_TempBuffer buffer{};
  bool held = false;
  ~Body() {
    if (held) Excel_freeTempBuffer(&buffer);
  }
  long read(Ole_stream *stream, uint16_t length) {
    long err = Excel_readTempBuffer(stream, length, &buffer);
    held = err == 0;
    return err;
  }
  const uint8_t *data() const { return buffer.cursor; }
};

// The zeroed record placed at the cell; null stays null.
CompactTable_CellFormula *placed(CompactTable_CellFormula *f, uint32_t row, uint32_t column) {
  if (f == nullptr) return nullptr;
  f->address = {static_cast<int32_t>(row), static_cast<int32_t>(column)};
  f->sharedIndex = -1;
  return f;
}

CompactTable_CellFormula *newFormula(uint32_t row, uint32_t column) {
  return placed(static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula))), row,
                column);
}

// Widens tokens and trailing data of the BIFF8 bytes into the formula.
long widen(CompactTable_CellFormula *f, const uint8_t *bytes, uint16_t tokens, uint16_t total) {
  f->length = tokens;
  f->allocated = total;
  // The widening reads the bytes in place; a copy keeps the record body untouched. Most formulas are short
  // enough to be copied on the stack.
  pal::InlineBuffer<uint8_t, kShortFormulaBytes> room(total);
  uint8_t *copy = room.get();
  if (copy == nullptr) return Excel_Err_NoMemory;
  std::memcpy(copy, bytes, total);
  return SSheet_translateBytecode(f, copy, copy + (total > 0 ? total : 1), nullptr);
}

long addToList(Excel_BoundSheet *sheet, CompactTable_CellFormula *f, CompactTable_CellFormula **out) {
  // The list keeps one formula a cell and frees the one a new formula replaces: a shared master it replaces
  // is forgotten first, so that its members find no freed master.
  const CompactTable_CellFormula *replaced = CompactTable_findFormulaInList(sheet->formulas, &f->address);
  if (replaced != nullptr && replaced->kind == CompactTable_Formula_SharedMaster) {
    uint16_t kept = 0;
    for (uint16_t i = 0; i < sheet->sharedMasterCount; i++)
      if (sheet->sharedMasters[i] != replaced) sheet->sharedMasters[kept++] = sheet->sharedMasters[i];
    sheet->sharedMasterCount = kept;
  }
  long err = CompactTable_addFormulaToList(&sheet->formulas, f);
  if (err != 0) {
    CompactTable_freeCellFormula(f);
    return err;
  }
  if (out != nullptr) *out = f;
  return 0;
}

long rememberMaster(Excel_BoundSheet *sheet, CompactTable_CellFormula *f) {
  if (sheet->sharedMasterCount == sheet->sharedMasterCapacity) {
    uint32_t capacity =
        sheet->sharedMasterCapacity == 0 ? 10 : sheet->sharedMasterCapacity + sheet->sharedMasterCount / 4;
    if (capacity > 0xFFFF) return Excel_Err_NoMemory;
    void *grown = Pal_Mem_realloc(sheet->sharedMasters, capacity * sizeof(CompactTable_CellFormula *));
    if (grown == nullptr) return Excel_Err_NoMemory;
    sheet->sharedMasters = static_cast<CompactTable_CellFormula **>(grown);
    sheet->sharedMasterCapacity = static_cast<uint16_t>(capacity);
  }
  sheet->sharedMasters[sheet->sharedMasterCount++] = f;
  return 0;
}

// Makes every relative reference of a shared master absolute against its cell; a 3-D reference cannot
// be shared and gives 48.
long makeAbsolute(CompactTable_CellFormula *f, bool *dropped) {
  *dropped = false;
  uint16_t position = 0;
  while (position < f->length) {
    uint8_t code = 0;
    long err = SSheet_findCellRef(f->buffer.bytecode, f->length, &position, &code);
    if (err != 0) return err;
    if (position >= f->length) break;
    if (code == ssheet_token::kRef3d || code == ssheet_token::kArea3d) {
      *dropped = true;
      return 0;
    }
    if (code == ssheet_token::kRefN || code == ssheet_token::kAreaN) {
      // tRefN and tAreaN sit 8 above tRef and tArea in every operand class.
      uint8_t absolute = static_cast<uint8_t>(f->buffer.bytecode[position] - 8);
      err = CompactTable_ChangeFormulaRef(f->buffer.bytecode, f->length, &position, &f->address, nullptr, absolute, 1);
    } else {
      const uint8_t *p = f->buffer.bytecode + position;
      err = SSheet_nextToken(&p, f->buffer.bytecode + f->length);
      position = static_cast<uint16_t>(p - f->buffer.bytecode);
    }
    if (err != 0) return err;
  }
  return 0;
}

// A member copies its master's bytecode with the relative parts moved from the master's cell to its own.
long storeReference(Excel_BoundSheet *sheet, uint32_t row, uint32_t column, const uint8_t *tExp,
                    CompactTable_CellFormula **out, bool *dropped) {
  *dropped = false;
  int32_t masterRow = Excel_le16(tExp), masterColumn = Excel_le16(tExp + 2);
  CompactTable_CellFormula *master = nullptr;
  for (uint16_t i = 0; sheet->formulas != nullptr && i < sheet->sharedMasterCount; i++)
    if (sheet->sharedMasters[i]->address.row == masterRow && sheet->sharedMasters[i]->address.column == masterColumn)
      master = sheet->sharedMasters[i];
  if (master == nullptr || master->buffer.bytecode == nullptr) {
    *dropped = true;
    return 0;
  }
  // The member's bytecode never changes length, so it lives in the record's own allocation.
  CompactTable_CellFormula *f = placed(CompactTable_CellFormula_createWithBytecode(master->allocated), row, column);
  if (f == nullptr) return Excel_Err_NoMemory;
  std::memcpy(f->buffer.bytecode, master->buffer.bytecode, master->allocated);
  f->length = master->length;
  f->allocated = master->allocated;
  f->kind = CompactTable_Formula_SharedMember;
  f->flags = master->flags;
  uint16_t position = 0;
  long err = 0;
  while (err == 0 && position < f->length) {
    uint8_t code = 0;
    if ((err = SSheet_findCellRef(f->buffer.bytecode, f->length, &position, &code)) != 0 || position >= f->length)
      break;
    if (code == ssheet_token::kRef || code == ssheet_token::kArea || code == ssheet_token::kExp) {
      err = CompactTable_ChangeFormulaRef(f->buffer.bytecode, f->length, &position, &master->address, f, 0, 1);
    } else {
      const uint8_t *p = f->buffer.bytecode + position;
      err = SSheet_nextToken(&p, f->buffer.bytecode + f->length);
      position = static_cast<uint16_t>(p - f->buffer.bytecode);
    }
  }
  if (err != 0) {
    CompactTable_freeCellFormula(f);
    return err;
  }
  return addToList(sheet, f, out);
}

// An ordinary formula: its tokens widened into a new record of the list.
long storeFormula(Excel_BoundSheet *sheet, uint32_t row, uint32_t column, const uint8_t *body, uint16_t length,
                  bool calculate, CompactTable_CellFormula **out, bool *dropped) {
  *dropped = false;
  uint16_t tokens = Excel_le16(body + 20);
  uint16_t total = static_cast<uint16_t>(length - kTokens);
  if (tokens == 0 || total < tokens) {
    *dropped = true;
    return 0;
  }
  // The tokens are widened on the stack, then the record and its bytecode take one allocation.
  const size_t room = SSheet_widenedBytecodeRoom(tokens, total);
  pal::InlineBuffer<uint8_t, kShortFormulaBytes * 2> widened(room);
  if (widened.get() == nullptr) return Excel_Err_NoMemory;
  uint16_t widenedTokens = 0, allocated = 0;
  long err = SSheet_widenBytecodeInto(body + kTokens, body + kTokens + total, tokens, total, widened.get(), room,
                                      &widenedTokens, &allocated);
  if (err != 0) return err;
  CompactTable_CellFormula *f = placed(CompactTable_CellFormula_createWithBytecode(allocated), row, column);
  if (f == nullptr) return Excel_Err_NoMemory;
  std::memcpy(f->buffer.bytecode, widened.get(), allocated);
  f->length = widenedTokens;
  if (calculate) f->flags = kCalculateOnLoad;
  return addToList(sheet, f, out);
}

long storeSharedMaster(Excel_ImportContext *context, Excel_BoundSheet *sheet, uint32_t row, uint32_t column,
                       uint16_t length, CompactTable_CellFormula **out, bool *dropped) {
  *dropped = false;
  Body shared;
  long err = shared.read(context->stream, length);
  if (err != 0) return err;
  if (length < 10) {
    *dropped = true;
    return 0;
  }
  uint16_t tokens = Excel_le16(shared.data() + 8);
  uint16_t total = static_cast<uint16_t>(length - 10);
  if (tokens == 0 || total < tokens) {
    *dropped = true;
    return 0;
  }
  CompactTable_CellFormula *f = newFormula(row, column);
  if (f == nullptr) return Excel_Err_NoMemory;
  f->kind = CompactTable_Formula_SharedMaster;
  if ((err = widen(f, shared.data() + 10, tokens, total)) == 0) err = makeAbsolute(f, dropped);
  if (err != 0 || *dropped) {
    CompactTable_freeCellFormula(f);
    return err;
  }
  if ((err = addToList(sheet, f, out)) != 0) return err;
  return rememberMaster(sheet, f);
}

long storeArrayRecordFormula(Excel_ImportContext *context, Excel_BoundSheet *sheet, uint32_t row, uint32_t column,
                             const uint8_t *body, uint16_t length, CompactTable_CellFormula **out) {
  uint16_t tokens = Excel_le16(body + 20);
  if (tokens != length - kTokens) return 0;
  Ole_stream *stream = context->stream;
  Excel_RecordHeader header{};
  long err = Excel_readRecordHeader(stream, &header);
  if (err != 0) return err;
  CompactTable_CellFormula *f = newFormula(row, column);
  if (f == nullptr) return Excel_Err_NoMemory;
  if (header.id == rec::kArray) {
    Body array;
    if ((err = array.read(stream, header.length)) == 0) {
      const uint8_t *a = array.data();
      if (header.length < 14 || header.length - 14u < Excel_le16(a + 12)) {
        err = kErrArrayShort;
      } else if (Excel_le16(a + 12) == 0) {
        // An array without tokens holds no formula, and a formula of length 0 would pass for a shared
        // member that owns nothing: the cells keep their values.
        CompactTable_freeCellFormula(f);
        return 0;
      } else {
        f->kind = CompactTable_Formula_Array;
        f->range = static_cast<CompactTable_MergeArea *>(Pal_Mem_malloc(sizeof(CompactTable_MergeArea)));
        if (f->range == nullptr) {
          err = Excel_Err_NoMemory;
        } else {
          *f->range = {a[4], Excel_le16(a), a[5], Excel_le16(a + 2)};
          err = widen(f, a + 14, Excel_le16(a + 12), static_cast<uint16_t>(header.length - 14));
        }
      }
    }
  } else if (header.id == rec::kTable) {
    // The data table keeps its tExp and the TABLE record whole, header included, for the writer.
    f->kind = CompactTable_Formula_DataTable;
    uint32_t total = uint32_t{tokens} + 4 + header.length;
    f->buffer.bytecode = static_cast<uint8_t *>(Pal_Mem_malloc(total));
    if (f->buffer.bytecode == nullptr) {
      err = Excel_Err_NoMemory;
    } else {
      std::memcpy(f->buffer.bytecode, body + kTokens, tokens);
      uint8_t *h = f->buffer.bytecode + tokens;
      h[0] = static_cast<uint8_t>(header.id);
      h[1] = static_cast<uint8_t>(header.id >> 8);
      h[2] = static_cast<uint8_t>(header.length);
      h[3] = static_cast<uint8_t>(header.length >> 8);
      err = Excel_readExactly(stream, h + 4, header.length);
      f->length = tokens;
      f->allocated = static_cast<uint16_t>(total);
    }
  } else {
    f->kind = CompactTable_Formula_Array;
    err = Ole_stream_seek(stream, -4, 1);
    if (err == 0) err = widen(f, body + kTokens, tokens, tokens);
  }
  if (err != 0) {
    CompactTable_freeCellFormula(f);
    return err;
  }
  return addToList(sheet, f, out);
}

// The text of a STRING record: its count, the BIFF8 flags byte, the characters.
long readFormulaString(Excel_ImportContext *context, uint16_t length, Excel_CellValue *value) {
  Body body;
  long err = body.read(context->stream, length);
  if (err != 0) return err;
  const uint8_t *p = body.data();
  bool biff8 = context->biffVersion == Excel_Biff8;
  size_t start = biff8 ? 3 : 2;
  uint32_t count = length >= 2 ? Excel_le16(p) : 0;
  bool wide = biff8 && length >= 3 && (p[2] & 1) != 0;
  size_t available = length > start ? length - start : 0;
  if (count > (wide ? available / 2 : available)) count = static_cast<uint32_t>(wide ? available / 2 : available);
  if (count == 0) {
    value->kind = Excel_Cell_Blank;
    return 0;
  }
  char16_t *text = nullptr;
  if (wide) {
    text = static_cast<char16_t *>(Pal_Mem_malloc((size_t{count} + 1) * sizeof(char16_t)));
    if (text != nullptr) {
      for (uint32_t i = 0; i < count; i++) text[i] = Excel_le16(p + start + 2 * i);
      text[count] = 0;
    }
  } else {
    text = Excel_decode8(context, p + start, count);
  }
  if (text == nullptr) return Excel_Err_NoMemory;
  value->kind = Excel_Cell_String;
  value->sharedString = -1;
  value->payload.string = CompactTable_SharedString{};
  value->payload.string.text = text;
  return 0;
}

long readTextResult(Excel_ImportContext *context, Excel_CellValue *value) {
  Ole_stream *stream = context->stream;
  for (int attempt = 0; attempt < 2; attempt++) {
    Excel_RecordHeader header{};
    long err = Excel_readRecordHeader(stream, &header);
    if (err != 0) return err;
    if (header.id == rec::kString) return readFormulaString(context, header.length, value);
    if (attempt == 0 && (err = Ole_stream_seek(stream, header.length, 1)) != 0) return err;
  }
  return Excel_Err_Structure;
}

}  // namespace

long Excel_readFormula(Excel_ImportContext *context, Excel_CellValue *value, uint16_t length, uint32_t *row,
                       uint32_t *column, Excel_BoundSheet *sheet, CompactTable_CellFormula **formula) {
  if (formula != nullptr) *formula = nullptr;
  Ole_stream *stream = context->stream;
  Body record;
  long err = record.read(stream, length);
  if (err != 0) return err;
  const uint8_t *body = record.data();
  *value = Excel_CellValue{};
  value->kind = Excel_Cell_Placeholder;
  value->sharedString = -1;
  if (length < 16) return Excel_Err_BufferEnd;
  *row = Excel_le16(body);
  *column = Excel_le16(body + 2);
  value->xf = Excel_le16(body + 4);
  bool text = false;
  if (Excel_le16(body + 12) == 0xFFFF) {
    switch (body[6]) {
      case 0:
        value->kind = Excel_Cell_String;
        text = true;
        break;
      case 1:
        value->kind = Excel_Cell_Boolean;
        value->payload.integer = body[8];
        break;
      case 2:
        value->kind = Excel_Cell_Error;
        value->payload.error = SSheet_Error_getBoolErr(body[8]);
        break;
      case 3:
        value->kind = Excel_Cell_Blank;
        break;
      default:
        break;
    }
  } else {
    value->kind = Excel_Cell_Double;
    value->payload.number = Excel_leDouble(body + 6);
  }
  const uint16_t flags = Excel_le16(body + 14);
  const bool shared = (flags & kFlagShared) != 0;
  bool dropped = false;
  CompactTable_CellFormula *made = nullptr;

  if (context->biffVersion != Excel_Biff8) {
    // Older formulas are not widened: the cell keeps its cached value and a SHRFMLA is passed over.
    if (shared) {
      Excel_RecordHeader header{};
      if ((err = Excel_readRecordHeader(stream, &header)) != 0) return err;
      err = isSharedFormula(header.id) ? Ole_stream_seek(stream, header.length, 1) : Ole_stream_seek(stream, -4, 1);
    }
  } else if (shared) {
    Excel_RecordHeader header{};
    if ((err = Excel_readRecordHeader(stream, &header)) != 0) return err;
    if (isSharedFormula(header.id)) {
      err = storeSharedMaster(context, sheet, *row, *column, header.length, &made, &dropped);
    } else if ((err = Ole_stream_seek(stream, -4, 1)) == 0) {
      if (length < 23) {
        dropped = true;
      } else if (SSheet_getTokenCode(body[kTokens]) == ssheet_token::kExp && Excel_le16(body + 20) == 5 &&
                 length >= kTokens + 5) {
        err = storeReference(sheet, *row, *column, body + kTokens + 1, &made, &dropped);
      } else {
        err = storeFormula(sheet, *row, *column, body, length, (flags & kFlagCalculate) != 0, &made, &dropped);
      }
      if (made != nullptr) made->kind = CompactTable_Formula_SharedMember;
    }
  } else if (length <= kTokens) {
    dropped = true;
  } else {
    uint8_t first = SSheet_getTokenCode(body[kTokens]);
    if (first == ssheet_token::kExp || first == ssheet_token::kTbl) {
      err = storeArrayRecordFormula(context, sheet, *row, *column, body, length, &made);
    } else {
      err = storeFormula(sheet, *row, *column, body, length, (flags & kFlagCalculate) != 0, &made, &dropped);
    }
  }
  if (dropped) {
    long info = addInformationEvent(context, Excel_Info_FormulaDropped);
    if (err == 0) err = info;
  }
  if (err == 0 && text) err = readTextResult(context, value);
  if (err == 0 && formula != nullptr) *formula = made;
  return err;
}

void Excel_cleanupFormulaData(Excel_BoundSheet *sheet) {
  CompactTable_cleanupCellFormula(&sheet->formulas);
  Pal_Mem_free(sheet->pendingFormula);
  sheet->pendingFormula = nullptr;
  sheet->pendingFormulaCount = 0;
  Pal_Mem_free(sheet->sharedMasters);
  sheet->sharedMasters = nullptr;
  sheet->sharedMasterCount = sheet->sharedMasterCapacity = 0;
}
