// The CSV importer over any bytes held in memory: the agent's translation builds the table and closes the
// file.
#include "docagents/agents.h"
#include "edr/edr.h"
#include "fuzz_support.h"
#include "pal/context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr) return 0;
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  if (Edr_create(ctx, &doc, &root) != 0) return 0;
  qz_fuzz::InputFile input(ctx, data, size, ".csv");
  DocumentAgent agent{};
  if (input.get() != nullptr && DA_Csv_initialise(ctx, &agent) == 0)
    DA_Csv_translate(ctx, &agent, nullptr, input.release(), doc, root);
  Edr_Obj_releaseHandle(doc, root);
  Edr_destroy(doc);
  return 0;
}
