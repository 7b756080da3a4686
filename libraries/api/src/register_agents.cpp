// The table of the fourteen format agents, in the order that decides ties between agents. A row without
// an initialise function keeps its agent's place while the agent is left out of a build.
#include "api/register_agents.h"

#include "agent_table.h"
#include "docagents/agents.h"

namespace {

constexpr Wenax_AgentRow kAgents[] = {
    {"DA_Veviduze_initialise", DA_Veviduze_initialise}, {"DA_Html_initialise", DA_Html_initialise},
    {"MSWord_initialise", MSWord_initialise},           {"DA_Excel_initialise", DA_Excel_initialise},
    {"DA_Ppt_initialise", DA_Ppt_initialise},           {"DA_Txt_initialise", DA_Txt_initialise},
    {"DA_Wmf_initialise", DA_Wmf_initialise},           {"DA_Image_initialise", DA_Image_initialise},
    {"DA_Hangul_initialise", DA_Hangul_initialise},     {"DA_Hwpx_initialise", DA_Hwpx_initialise},
    {"DA_Ooxml_initialise", DA_Ooxml_initialise},       {"DA_Csv_initialise", DA_Csv_initialise},
    {"DA_DrawFile_initialise", DA_DrawFile_initialise}, {"DA_Xml_initialise", DA_Xml_initialise},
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
