// The graphics library's member of the engine context: the edge-tuning table and the raster hooks.
#pragma once

#include "pal/thread.h"
#include "wasp/plotter_hook.h"

#include <cstdint>

namespace wasp {

// One generation of the edge-tuning table. Draws hold a reference while they use it, so a table that
// Wasp_modifyEdgeTuningLut replaces stays valid until its last reader lets go.
struct EdgeTuning {
  int32_t refs;  // readers holding it; under the state's mutex
  uint8_t table[256];
};

}  // namespace wasp

struct Wasp_State {
  Pal_Mutex mutex;  // guards current and every generation's refs
  wasp::EdgeTuning *current;
  Wasp_RasterHooks hooks;
};
