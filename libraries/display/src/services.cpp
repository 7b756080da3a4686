// Installation of the service tables that later subsystems provide to the display records.
#include "display/services.h"

#include <atomic>

namespace {

// Each table has its own slot, null until installed, so users test the table before calling
// through it, as destroyChain does. Only the pointer is kept, so an installed table must outlive
// its use.
std::atomic<const Edr_Layout_LayoutServices *> layoutTable{nullptr};
std::atomic<const Edr_Layout_ImageServices *> imageTable{nullptr};
std::atomic<const Edr_Layout_CompactTableServices *> compactTableTable{nullptr};
std::atomic<const Edr_Layout_BitmapServices *> bitmapTable{nullptr};
std::atomic<const Edr_Layout_DisplayServices *> displayTable{nullptr};
std::atomic<const Edr_Layout_RendererServices *> rendererTable{nullptr};

}  // namespace

// A plain store is sequentially consistent and so also a release. Paired with the acquire loads
// below, it ensures that a thread seeing the pointer also sees the contents written before
// installation. A later call replaces the table, and null removes it.
void Edr_Layout_installLayoutServices(const Edr_Layout_LayoutServices *t) { layoutTable.store(t); }
void Edr_Layout_installImageServices(const Edr_Layout_ImageServices *t) { imageTable.store(t); }
void Edr_Layout_installCompactTableServices(const Edr_Layout_CompactTableServices *t) { compactTableTable.store(t); }
void Edr_Layout_installBitmapServices(const Edr_Layout_BitmapServices *t) { bitmapTable.store(t); }
void Edr_Layout_installDisplayServices(const Edr_Layout_DisplayServices *t) { displayTable.store(t); }
void Edr_Layout_installRendererServices(const Edr_Layout_RendererServices *t) { rendererTable.store(t); }

// The result is a snapshot: a caller that keeps it, as destroyChain does for a whole chain, does
// not notice a table installed meanwhile.
const Edr_Layout_LayoutServices *Edr_Layout_layoutServices(void) { return layoutTable.load(std::memory_order_acquire); }
const Edr_Layout_ImageServices *Edr_Layout_imageServices(void) { return imageTable.load(std::memory_order_acquire); }
const Edr_Layout_CompactTableServices *Edr_Layout_compactTableServices(void) {
  return compactTableTable.load(std::memory_order_acquire);
}
const Edr_Layout_BitmapServices *Edr_Layout_bitmapServices(void) { return bitmapTable.load(std::memory_order_acquire); }
const Edr_Layout_DisplayServices *Edr_Layout_displayServices(void) {
  return displayTable.load(std::memory_order_acquire);
}
const Edr_Layout_RendererServices *Edr_Layout_rendererServices(void) {
  return rendererTable.load(std::memory_order_acquire);
}
