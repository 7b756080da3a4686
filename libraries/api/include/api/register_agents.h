// The registration of every format's document agent, in the fixed order that decides ties.
#pragma once

struct WenaxContext;

// Registers the fourteen format agents in their order into the context's agent list (those whose
// formats are built); the first failure ends the registration and is returned, the agents before it
// staying registered.
long Wenax_registerAllAgents(WenaxContext *ctx);
