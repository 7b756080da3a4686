// The rows of the format agents' registration, in the order that decides ties between agents.
#pragma once

#include <span>

#include "agents/agent_list.h"

struct Wenax_AgentRow {
  const char *name;                       // the agent's initialise function
  DocumentAgent_InitialiseFn initialise;  // NULL while the format's agent is not built
};

// The fourteen rows of the engine, in registration order.
std::span<const Wenax_AgentRow> Wenax_agentTable();

// Registers the rows' agents that are built, in row order; the first failure ends the registration and
// is returned, the agents before it staying registered.
long Wenax_registerAgentRows(WenaxContext *ctx, std::span<const Wenax_AgentRow> rows);
