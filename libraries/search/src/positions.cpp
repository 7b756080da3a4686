// Search match records and the node-trail services positions are kept through.
#include "search/positions.h"

#include <atomic>
#include <cstring>

#include "compactlayout/compactlayout.h"
#include "edr/edr.h"
#include "edr/nodelist.h"
#include "pal/mem.h"

namespace {

// Holds the table of functions that make, resolve and destroy node trails, and releases the match
// records that own such trails. The model's table is available from the start but not in force
// until installed; before that the getter returns null, so users must test it.
std::atomic<const Layout_NodeTrailServices *> gTrails{nullptr};

long trailFromHandle(Edr *document, Edr_Object *object, Edr_NodeTrail **trail) {
  return Edr_NodeTrail_createFromHandle(document, object, trail, nullptr, 1);
}

// A trail made through parent documents starts at the top one; the object it reaches must still be the
// given document's.
long trailToHandle(Edr *document, const Edr_NodeTrail *trail, Edr_Object **object) {
  if (object == nullptr) return edr_err::kBadArgument;
  *object = nullptr;
  Edr *top = nullptr;
  Edr_getTop(document, &top);
  if (top == nullptr) return edr_err::kNoSuchChild;
  Edr *reached = nullptr;
  long err = Edr_NodeTrail_getHandle(top, trail, object, &reached);
  Edr_destroy(top);
  if (err == 0 && reached != document) {
    // The handle belongs to the document that was reached, so it is released there and not against
    // the one given.
    Edr_Obj_releaseHandle(reached, *object);
    *object = nullptr;
    err = edr_err::kNoSuchChild;
  }
  Edr_destroy(reached);
  return err;
}

const Layout_NodeTrailServices kModelTrails = {trailFromHandle, trailToHandle, Edr_NodeTrail_destroy};

}  // namespace

const Layout_NodeTrailServices *Layout_modelNodeTrailServices(void) { return &kModelTrails; }

// The table is not copied, so it must outlive its use. The release store pairs with the acquire
// load in the getter, making its contents visible to other threads.
void Layout_installNodeTrailServices(const Layout_NodeTrailServices *services) {
  gTrails.store(services, std::memory_order_release);
}

const Layout_NodeTrailServices *Layout_nodeTrailServices(void) { return gTrails.load(std::memory_order_acquire); }

// Zeroing at the end makes a second clear harmless.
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
