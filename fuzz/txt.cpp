// The plain-text importer over any bytes: a whole import, then an on-demand one with its pages built last
// first.
#include "agents/agent_list.h"
#include "docagents/agents.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/sections.h"
#include "fuzz_support.h"
#include "pal/context.h"
#include "properties/properties.h"
#include "txt/txt.h"

namespace {

// Enough pages to reach every page start of a small input, few enough to keep each run short.
constexpr uint32_t kMostPages = 64;

void import(WenaxContext *ctx, const uint8_t *data, size_t size, bool onDemand) {
  Pal_Properties_setInt(ctx, ctx->properties, "page.on.demand", onDemand ? 1 : 0, 0);
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  if (Edr_create(ctx, &doc, &root) != 0) return;
  qz_fuzz::InputFile input(ctx, data, size, ".txt");
  DocumentAgent agent{};
  if (input.get() != nullptr && DA_Txt_initialise(ctx, &agent) == 0 &&
      DA_Txt_translate(ctx, &agent, nullptr, input.release(), doc, root) == 0) {
    if (auto *pc = static_cast<Txt_ParseContext *>(Edr_getAgentContext(doc))) {
      uint32_t count = pc->pageCount < kMostPages ? pc->pageCount : kMostPages;
      for (uint32_t p = count; p-- > 0;) {
        Edr_Object *section = Edr_getSectionGroup(doc, static_cast<int32_t>(p));
        if (section == nullptr) continue;
        DA_Txt_translatePage(doc, section);
        Edr_Obj_releaseHandle(doc, section);
      }
      Txt_Parse_translatePage(pc, pc->pageCount);
    }
  }
  DA_Txt_finaliseContext(doc);
  Edr_Obj_releaseHandle(doc, root);
  Edr_destroy(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr) return 0;
  import(ctx, data, size, false);
  import(ctx, data, size, true);
  Pal_Properties_setInt(ctx, ctx->properties, "page.on.demand", 0, 0);
  return 0;
}
