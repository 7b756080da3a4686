// The engine the import benches share: made and started once for the process, NULL when it cannot start.
#pragma once

#include "api/engine.h"
#include "pal/context.h"

namespace qz_bench {

inline WenaxContext *engine() {
  static WenaxContext *ctx = [] {
    WenaxContext *c = nullptr;
    if (Wenax_createEngine(&c) != 0 || Wenax_startEngine(&c) != 0) return static_cast<WenaxContext *>(nullptr);
    return c;
  }();
  return ctx;
}

}  // namespace qz_bench
