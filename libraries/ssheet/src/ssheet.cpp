// The engine's start and stop, and the operations it gives the grid model.
#include "ssheet/ssheet.h"

#include "compacttable/services.h"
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

const char *booleanText(const WenaxContext *ctx, int flag) {
  const SSheet_Localisation *localisation = SSheet_getLocalisation(ctx);
  return localisation != nullptr ? SSheet_getBooleanText(flag, localisation->functionNames) : nullptr;
}

SSheet_RangeRef toEngine(const CompactTable_RangeRef &r) {
  return {r.kind,         r.firstColumn,         r.firstRow,         r.lastColumn,        r.lastRow,
          r.firstColumnAbsolute, r.firstRowAbsolute, r.lastColumnAbsolute, r.lastRowAbsolute};
}
CompactTable_RangeRef fromEngine(const SSheet_RangeRef &r) {
  return {r.kind,         r.firstColumn,         r.firstRow,         r.lastColumn,        r.lastRow,
          r.firstColumnAbsolute, r.firstRowAbsolute, r.lastColumnAbsolute, r.lastRowAbsolute};
}

int resolveRef(const char *text, CompactTable_RangeRef *record, const char **end) {
  if (record == nullptr) return 0;
  SSheet_RangeRef r = {};
  int found = SSheet_Utils_resolveRef(text, &r, end);
  *record = fromEngine(r);
  return found;
}

int32_t completeRefString(CompactTable_RangeRef *record, char *out) {
  if (record == nullptr || out == nullptr) return 0;
  SSheet_RangeRef r = toEngine(*record);
  int32_t n = SSheet_Utils_getCompleteRefString(&r, out);
  *record = fromEngine(r);
  return n;
}

// What the grid's number formatter, editing and sheet deletion call of the engine.
CompactTable_EngineServices makeEngineServices() {
  CompactTable_EngineServices t = {};
  t.recalc3d = SSheet_recalc3d;
  t.applyGeneralFormat = SSheet_applyGeneralFormat;
  t.toDecimal = SSheet_toDecimal;
  t.toScientific = SSheet_toScientific;
  t.booleanText = booleanText;
  t.getColor = SSheet_getColor;
  t.printFormula = SSheet_printFormula;
  t.tokenSizes = SSheet_tokenSizes;
  t.resolveRef = resolveRef;
  t.getCompleteRefString = completeRefString;
  t.getBoolErr = SSheet_Error_getBoolErr;
  t.findCellRef = SSheet_findCellRef;
  t.parseDateTime = SSheet_parseInputForDateTime;
  return t;
}
const CompactTable_EngineServices kEngineServices = makeEngineServices();

}  // namespace

long SSheet_initialise(WenaxContext *ctx) {
  long err = SSheet_initialiseLanguage(ctx);
  // The table is constant and serves every engine of the process, so it stays once installed.
  if (err == 0) CompactTable_installEngineServices(&kEngineServices);
  return err;
}

void SSheet_finalise(WenaxContext *ctx) { SSheet_finaliseLanguage(ctx); }
