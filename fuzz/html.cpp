// The HTML importer over any bytes: a whole import through the agent's translate, which closes the file.
#include "agents/agent_list.h"
#include "docagents/agents.h"
#include "edr/edr.h"
#include "fuzz_support.h"
#include "pal/context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr) return 0;
  // The agent's tables are made once, as the engine's registry makes them.
  static DocumentAgent agent{};
  static const bool ready = DA_Html_initialise(ctx, &agent) == 0;
  if (!ready) return 0;
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  if (Edr_create(ctx, &doc, &root) != 0) return 0;
  qz_fuzz::InputFile input(ctx, data, size, ".html");
  if (input.get() != nullptr) agent.translate(ctx, &agent, nullptr, input.release(), doc, root);
  if (agent.finaliseContext != nullptr) agent.finaliseContext(doc);
  Edr_Obj_releaseHandle(doc, root);
  Edr_destroy(doc);
  return 0;
}
