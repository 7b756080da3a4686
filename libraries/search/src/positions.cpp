// Search match records and the node-trail services positions are kept through.
#include "search/positions.h"

#include <atomic>
#include <cstring>

#include "compactlayout/compactlayout.h"
#include "edr/edr.h"
#include "pal/mem.h"

namespace {

std::atomic<const Layout_NodeTrailServices *> gTrails{nullptr};

}  // namespace

void Layout_installNodeTrailServices(const Layout_NodeTrailServices *services) {
  gTrails.store(services, std::memory_order_release);
}

const Layout_NodeTrailServices *Layout_nodeTrailServices(void) { return gTrails.load(std::memory_order_acquire); }

void Layout_ModelPosition_clear(Layout_ModelPosition *position) {
  if (position == nullptr) return;
  const Layout_NodeTrailServices *t = Layout_nodeTrailServices();
  if (position->trail != nullptr && t != nullptr && t->destroy != nullptr) t->destroy(position->trail);
  if (position->object != nullptr) Edr_Obj_releaseHandle(position->document, position->object);
  std::memset(position, 0, sizeof *position);
}

void Layout_destroySearchResult(Layout_SearchResult *result) {
  if (result == nullptr) return;
  Layout_ModelPosition_clear(&result->modelStart);
  Layout_ModelPosition_clear(&result->modelEnd);
  Layout_CompactTable_finishExtract(result->cells.cursor);
  Pal_Mem_free(result);
}
