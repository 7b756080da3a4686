// Format recognition over the agent registry: the whole choice, then every agent's own content test.
#include "fuzz_support.h"

#include "agents/agent_list.h"
#include "fs/file.h"
#include "pal/context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  qz_fuzz::InputFile input(ctx, data, size, ".bin");
  // A null engine also returns here, since InputFile then opens nothing, so ctx can be
  // dereferenced below.
  if (input.get() == nullptr) return 0;
  const char16_t *mime = nullptr;
  DocumentAgent *chosen = nullptr;
  AgentList_evaluateContentAndExt(ctx, input.get(), &mime, &chosen);
  for (AgentList_Node *node = ctx->agentList != nullptr ? ctx->agentList->head : nullptr; node != nullptr;
       node = node->next) {
    if (!node->agent.evaluatesContent || node->agent.evaluateContent == nullptr) continue;
    // The choice above and the tests share one open file, so each test is rewound to the first
    // byte wherever earlier reads left the position; a failed rewind ends the loop.
    if (File_setPos(input.get(), 0) != 0) break;
    int32_t score = 0, type = 0;
    node->agent.evaluateContent(ctx, &node->agent, input.get(), &score, &type);
  }
  return 0;
}
