// The process's table of services that the library API calls in other subsystems.
#include "tavelo_services.h"

#include <atomic>

namespace {
std::atomic<const Tavelo_Services *> installed{nullptr};
}  // namespace

void Tavelo_Services_install(const Tavelo_Services *table) { installed.store(table, std::memory_order_release); }

const Tavelo_Services *Tavelo_Services_get(void) { return installed.load(std::memory_order_acquire); }
