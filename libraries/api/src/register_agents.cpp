// The table of the fourteen format agents. Each format's library fills its row with its initialise
// function when its agent is built; until then the row keeps the agent's place in the order, which
// decides ties between agents.
#include "api/register_agents.h"

#include "agent_table.h"

namespace {

constexpr Wenax_AgentRow kAgents[] = {
    {"DA_Veviduze_initialise", nullptr}, {"DA_Html_initialise", nullptr},  {"MSWord_initialise", nullptr},
    {"DA_Excel_initialise", nullptr},    {"DA_Ppt_initialise", nullptr},   {"DA_Txt_initialise", nullptr},
    {"DA_Wmf_initialise", nullptr},      {"DA_Image_initialise", nullptr}, {"DA_Hangul_initialise", nullptr},
    {"DA_Hwpx_initialise", nullptr},     {"DA_Ooxml_initialise", nullptr}, {"DA_Csv_initialise", nullptr},
    {"DA_DrawFile_initialise", nullptr}, {"DA_Xml_initialise", nullptr},
};
static_assert(std::size(kAgents) == 14, "every format has its place in the order");

}  // namespace

std::span<const Wenax_AgentRow> Wenax_agentTable() { return kAgents; }

long Wenax_registerAgentRows(WenaxContext *ctx, std::span<const Wenax_AgentRow> rows) {
  for (const Wenax_AgentRow &row : rows) {
    if (row.initialise == nullptr) continue;
    long err = AgentList_initialiseAgent(ctx, row.initialise);
    if (err != 0) return err;
  }
  return 0;
}

long Wenax_registerAllAgents(WenaxContext *ctx) { return Wenax_registerAgentRows(ctx, Wenax_agentTable()); }
