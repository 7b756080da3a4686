// The records of table layout: tableInfo as a group's layout data, table data and cell data.
#include "layout/tableinfo.h"

#include "display/staticobject.h"
#include "edr/edrinternalapi.h"
#include "edr/stylecontext.h"
#include "layout/errors.h"
#include "layout/hooks.h"
#include "layout/lengthlist.h"
#include "layout/state.h"
#include "pal/mem.h"

// Manages the heap records that table layout hangs on group objects and on the layout state. A
// group's record is zero-filled on creation, attached as the object's layout data, and later
// detached and freed together with what it owns. Table data is a flat block that callers create
// and destroy themselves, while the layout state merely points to it.
bool Layout_TableInfo_isWenaxKind(uint16_t kind) {
  return kind == Edr_Style_PropertyValue_WenaxWordTableLayout ||
         kind == Edr_Style_PropertyValue_WenaxHangulTableLayout ||
         kind == Edr_Style_PropertyValue_WenaxHangulInlineTableLayout;
}

// Zero-filling leaves the owned pointers null, so a record can be destroyed at any stage of being
// filled in.
tableInfo *Layout_ObjData_create(void) { return static_cast<tableInfo *>(Pal_Mem_calloc(1, sizeof(tableInfo))); }

void Layout_ObjData_destroy(tableInfo *record) {
  if (record == nullptr) return;
  // The loop runs to the capacity, not to a used count, so spare slots must also hold a style that
  // can be destroyed.
  if (record->columnStyles != nullptr)
    for (int32_t i = 0; i < record->columnStyleCapacity; i++) Edr_Style_Context_destroy(record->columnStyles[i].style);
  Pal_Mem_free(record->columnStyles);
  if (record->fillParams != nullptr) {
    // Parameters exist only where the fill hooks made them.
    if (auto destroy = Layout_getHooks()->fillParamsDestroy) destroy(record->fillParams);
  }
  Layout_LengthList_destroyAll(record->specifiedList);
  Layout_LengthList_destroyAll(record->minimumList);
  Layout_LengthList_destroyAll(record->maximumList);
  Edr_Layout_StaticObject_destroy(record->box);
  Pal_Mem_free(record);
}

tableInfo *Layout_ObjData_get(Edr *document, Edr_Object *object) {
  // The type check guards the cast below, as only a group's layout data is read as a tableInfo.
  if (object == nullptr || Edr_getObjectType(object) != Edr_ObjectType_Group) return nullptr;
  return static_cast<tableInfo *>(Edr_getObjectLayoutData(document, object));
}

long Layout_ObjData_ensurePresent(Edr *document, Edr_Object *object) {
  if (object == nullptr || Edr_getObjectType(object) != Edr_ObjectType_Group) return layout_err::kBadArgument;
  // An existing record is kept, so repeated calls succeed without losing its contents.
  if (Edr_getObjectLayoutData(document, object) != nullptr) return 0;
  tableInfo *record = Layout_ObjData_create();
  if (record == nullptr) return layout_err::kNoMemory;
  Edr_setObjectLayoutData(document, object, record);
  return 0;
}

void Layout_ObjData_ensureMissing(Edr *document, Edr_Object *object) {
  tableInfo *record = Layout_ObjData_get(document, object);
  if (record == nullptr) return;
  // Detach first, so the object never refers to freed memory.
  Edr_setObjectLayoutData(document, object, nullptr);
  Layout_ObjData_destroy(record);
}

long Layout_TableData_create(Layout_TableData **record) {
  if (record == nullptr) return layout_err::kBadArgument;
  *record = static_cast<Layout_TableData *>(Pal_Mem_calloc(1, sizeof(Layout_TableData)));
  // On failure the caller's pointer has already been overwritten with null.
  return *record != nullptr ? 0 : layout_err::kNoMemory;
}

void Layout_TableData_destroy(Layout_TableData *record) { Pal_Mem_free(record); }

Layout_TableData *Layout_getTableData(const Layout_State *state) {
  return state != nullptr ? state->tableData : nullptr;
}

// The previous record is replaced, not freed, so its owner must keep another pointer to it.
void Layout_setTableData(Layout_State *state, Layout_TableData *record) {
  if (state != nullptr) state->tableData = record;
}

Layout_CellData *Layout_getCellData(const Layout_State *state) { return state != nullptr ? state->cellData : nullptr; }
