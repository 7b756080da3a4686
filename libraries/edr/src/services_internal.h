// The installed service tables, read by the model's own code.
#pragma once

#include <atomic>

#include "edr/services.h"

namespace edr_services {

extern std::atomic<const Edr_VisualServices *> visual;
extern std::atomic<const Edr_LayoutServices *> layout;
extern std::atomic<const Edr_ImageServices *> image;
extern std::atomic<const Edr_GraphicsServices *> graphics;
extern std::atomic<const Edr_CompactTableServices *> compactTable;
extern std::atomic<const Edr_WidgetServices *> widget;
extern std::atomic<const Edr_ShapeServices *> shape;
extern std::atomic<const Edr_StyleServices *> style;
extern std::atomic<const Edr_DocumentServices *> document;
extern std::atomic<const Edr_JobServices *> jobs;
extern std::atomic<const Edr_PropertyServices *> properties;
extern std::atomic<const Edr_SelectionServices *> selection;
extern std::atomic<const Edr_ExportServices *> exporter;

// The table when installed, else null.
template <class T>
inline const T *get(const std::atomic<const T *> &slot) {
  return slot.load(std::memory_order_acquire);
}

}  // namespace edr_services

// Calls a service when its table and slot are present; evaluates to whether it was called.
#define EDR_SERVICE(table) (edr_services::get(edr_services::table))

// Wakes the document manager.
long edrNotifyManager(Edr *doc);
