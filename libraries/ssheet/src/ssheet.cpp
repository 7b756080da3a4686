// The engine's start and stop, and the operations it gives the grid model.
#include "ssheet/ssheet.h"

#include "compacttable/services.h"
#include "pal/context.h"
#include "properties/properties.h"
#include "ssheet/general.h"
#include "ssheet/bytecode.h"
#include "ssheet/datetime.h"
#include "ssheet/errors.h"
#include "ssheet/formula.h"
#include "ssheet/names.h"
#include "ssheet/palette.h"
#include "ssheet/recalc.h"
#include "ssheet/refs.h"

namespace {

// Gives null when the context has no localisation, so callers must be ready for a missing text.
const char *booleanText(const WenaxContext *ctx, int flag) {
  const SSheet_Localisation *localisation = SSheet_getLocalisation(ctx);
  return localisation != nullptr ? SSheet_getBooleanText(flag, localisation->functionNames) : nullptr;
}

// The list is positional, so its nine values must keep the field order of the engine's structure.
// A field added or moved in either structure means changing both converters.
SSheet_RangeRef toEngine(const CompactTable_RangeRef &r) {
  return {r.kind,         r.firstColumn,         r.firstRow,         r.lastColumn,        r.lastRow,
          r.firstColumnAbsolute, r.firstRowAbsolute, r.lastColumnAbsolute, r.lastRowAbsolute};
}
CompactTable_RangeRef fromEngine(const SSheet_RangeRef &r) {
  return {r.kind,         r.firstColumn,         r.firstRow,         r.lastColumn,        r.lastRow,
          r.firstColumnAbsolute, r.firstRowAbsolute, r.lastColumnAbsolute, r.lastRowAbsolute};
}

// The record is written back even when nothing was found, so a failed call still overwrites what
// the caller had in it.
int resolveRef(const char *text, CompactTable_RangeRef *record, const char **end) {
  if (record == nullptr) return 0;
  SSheet_RangeRef r = {};
  int found = SSheet_Utils_resolveRef(text, &r, end);
  *record = fromEngine(r);
  return found;
}

// The record is copied back because the engine may have swapped its corners while writing the
// text.
int32_t completeRefString(CompactTable_RangeRef *record, char *out) {
  if (record == nullptr || out == nullptr) return 0;
  SSheet_RangeRef r = toEngine(*record);
  int32_t n = SSheet_Utils_getCompleteRefString(&r, out);
  *record = fromEngine(r);
  return n;
}

// Compiles a formula and passes its two buffers to the caller. If a required pointer is missing,
// nothing is written. On a compile error the buffers are null with zero lengths, the number format
// is -1 and the volatile flag 0; the last two outputs are optional.
long compileFormula(WenaxContext *ctx, CompactTable_Workbook *workbook, const char *text, int32_t length, int32_t a,
                    int32_t b, int32_t maxColumn, int32_t maxRow, uint8_t **tokens, uint16_t *tokenLength,
                    uint8_t **trailing, uint16_t *trailingLength, int32_t *numberFormat, int32_t *isVolatile) {
  if (tokens == nullptr || tokenLength == nullptr || trailing == nullptr || trailingLength == nullptr)
    return ssheet_err::kMissingArgument;
  *tokens = *trailing = nullptr;
  *tokenLength = *trailingLength = 0;
  SSheet_FormulaSource source = {ctx, text, length, a, b};
  SSheet_FormulaBuffer extra = {};
  SSheet_FormulaOutput out = {};
  out.maxColumn = maxColumn;
  out.maxRow = maxRow;
  // The trailing bytes are collected in a local buffer structure, whose pointer and length are
  // copied out only on success.
  out.trailing = &extra;
  long err = SSheet_convertFormulaToBytecode(workbook, &source, &out);
  if (numberFormat != nullptr) *numberFormat = err == 0 ? out.numberFormat : -1;
  if (isVolatile != nullptr) *isVolatile = err == 0 ? out.isVolatile : 0;
  if (err != 0) return err;
  *tokens = out.station.data;
  *tokenLength = out.station.length;
  *trailing = extra.data;
  *trailingLength = extra.length;
  return 0;
}

// Without a localisation or a text it returns 0 and leaves the result untouched.
int32_t booleanFromText(const WenaxContext *ctx, const char16_t *text, int32_t *result) {
  const SSheet_Localisation *localisation = SSheet_getLocalisation(ctx);
  return localisation != nullptr && text != nullptr ? SSheet_boolFromUnicode(result, localisation, text) : 0;
}

// What the grid's number formatter, editing and sheet deletion call of the engine.
CompactTable_EngineServices makeEngineServices() {
  // Cleared first, so that a service not assigned below is null.
  CompactTable_EngineServices t = {};
  t.recalc3d = SSheet_recalc3d;
  t.applyGeneralFormat = SSheet_applyGeneralFormat;
  t.toDecimal = SSheet_toDecimal;
  t.toScientific = SSheet_toScientific;
  t.booleanText = booleanText;
  t.getColor = SSheet_getColor;
  t.printFormula = SSheet_printFormula;
  t.tokenSizes = SSheet_tokenSizes;
  // The local wrappers stand in here because the grid model has its own record type, which must be
  // converted on the way in and out.
  t.resolveRef = resolveRef;
  t.getCompleteRefString = completeRefString;
  t.getBoolErr = SSheet_Error_getBoolErr;
  t.findCellRef = SSheet_findCellRef;
  t.parseDateTime = SSheet_parseInputForDateTime;
  t.compileFormula = compileFormula;
  t.booleanFromText = booleanFromText;
  t.formatCategory = SSheet_getFormatCategory;
  return t;
}
// Built once during static initialisation. It must live as long as the process, because its
// address is what gets installed.
const CompactTable_EngineServices kEngineServices = makeEngineServices();

}  // namespace

long SSheet_initialise(WenaxContext *ctx) {
  // The language must come first: the setting below is stored through spreadsheetLanguage without
  // a null test. If this step fails, the setting is not read, the services are not installed and
  // the error is returned.
  long err = SSheet_initialiseLanguage(ctx);
  if (err == 0)
    ctx->spreadsheetLanguage->validateTables =
        Pal_Properties_getInt(ctx, ctx->properties, SSheet_Key_ValidateTables, 0) != 0 ? 1 : 0;
  // The table is constant and serves every engine of the process, so it stays once installed.
  if (err == 0) CompactTable_installEngineServices(&kEngineServices);
  return err;
}

// May be asked with a null context or one without language data, and then answers no.
int SSheet_validatesTables(const WenaxContext *ctx) {
  return ctx != nullptr && ctx->spreadsheetLanguage != nullptr && ctx->spreadsheetLanguage->validateTables != 0;
}

// Gives up only the context's language data; the installed service table is left in place.
void SSheet_finalise(WenaxContext *ctx) { SSheet_finaliseLanguage(ctx); }
