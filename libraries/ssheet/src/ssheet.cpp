// The engine's start and stop, and the operations it gives the grid model.
#include "ssheet/ssheet.h"

#include "compacttable/services.h"
#include "ssheet/general.h"
#include "ssheet/formula.h"
#include "ssheet/names.h"
#include "ssheet/palette.h"

namespace {

const char *booleanText(const WenaxContext *ctx, int flag) {
  const SSheet_Localisation *localisation = SSheet_getLocalisation(ctx);
  return localisation != nullptr ? SSheet_getBooleanText(flag, localisation->functionNames) : nullptr;
}

// What the grid's number formatter and editing call of the engine. The recalculation joins it with the
// formula engine; until then the grid reports it missing.
CompactTable_EngineServices makeEngineServices() {
  CompactTable_EngineServices t = {};
  t.applyGeneralFormat = SSheet_applyGeneralFormat;
  t.toDecimal = SSheet_toDecimal;
  t.toScientific = SSheet_toScientific;
  t.booleanText = booleanText;
  t.getColor = SSheet_getColor;
  t.printFormula = SSheet_printFormula;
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
