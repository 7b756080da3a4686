// The mail-composition road over any bytes: a whole import through the mail agent's translate (automatic
// links, emoji colours, its URL policies and charset), then the imported content written back as inner HTML
// and inner text.
#include "agents/agent_list.h"
#include "docagents/agents.h"
#include "edr/edr.h"
#include "fuzz_support.h"
#include "pal/context.h"
#include "pal/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr) return 0;
  static DocumentAgent agent{};
  static const bool ready = DA_Veviduze_initialise(ctx, &agent) == 0;
  if (!ready) return 0;
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  if (Edr_create(ctx, &doc, &root) != 0) return 0;
  qz_fuzz::InputFile input(ctx, data, size, ".html");
  if (input.get() != nullptr && agent.translate(ctx, &agent, nullptr, input.release(), doc, root) == 0) {
    for (DocumentAgent_GetInnerFn get : {agent.getInnerHtml, agent.getInnerText}) {
      char16_t *text = nullptr;
      if (get != nullptr) get(ctx, &agent, doc, root, &text);
      Pal_Mem_free(text);
    }
  }
  if (agent.finaliseContext != nullptr) agent.finaliseContext(doc);
  Edr_Obj_releaseHandle(doc, root);
  Edr_destroy(doc);
  return 0;
}
