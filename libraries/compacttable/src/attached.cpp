// The objects importers attach to a grid, grouped by owner key, and their ranges under row and column edits.
#include <cstring>

#include "compacttable/address.h"
#include "compacttable/workbook.h"
#include "pal/mem.h"

namespace {

// The data area follows the record at the engine's chunk alignment.
constexpr size_t kDataOffset = (sizeof(CompactTable_AttachedObject) + 7) & ~size_t{7};

// The group's key is both its identity and the clean-up callback for its objects. It must run
// before the free, while the object is still readable. Record and data share one block, so a
// single free releases both.
void dropObject(CompactTable_AttachedGroup *group, CompactTable_AttachedObject *object) {
  if (group->key != nullptr) group->key(object);
  Pal_Mem_free(object);
}

}  // namespace

// Copies the data into the same block as the record, so the caller keeps its own buffer. Null data
// counts as length 0.
long CompactTable_attachObject(CompactTable *table, CompactTable_AttachedObjectKey key, CompactTable_CellAddress first,
                               CompactTable_CellAddress last, const void *data, size_t length) {
  if (table == nullptr) return compacttable_err::kBadArgument;
  if (data == nullptr) length = 0;
  // Keeps kDataOffset + length from wrapping to a small allocation that the copy would overrun.
  if (length > SIZE_MAX - kDataOffset) return compacttable_err::kNoMemory;
  CompactTable_AttachedGroup *group = CompactTable_getAttachedObjectList(table, key);
  bool newGroup = group == nullptr;
  // A new group is linked to the table only once its object exists, so a failed allocation leaves
  // no empty group behind.
  if (newGroup) {
    group = static_cast<CompactTable_AttachedGroup *>(Pal_Mem_calloc(1, sizeof(CompactTable_AttachedGroup)));
    if (group == nullptr) return compacttable_err::kNoMemory;
    group->key = key;
  }
  auto *object = static_cast<CompactTable_AttachedObject *>(Pal_Mem_malloc(kDataOffset + length));
  if (object == nullptr) {
    if (newGroup) Pal_Mem_free(group);
    return compacttable_err::kNoMemory;
  }
  object->first = first;
  object->last = last;
  object->length = length;
  if (length > 0) std::memcpy(CompactTable_attachedObjectData(object), data, length);
  // Objects go in at the front, so a group lists its newest object first.
  object->next = group->first;
  group->first = object;
  if (newGroup) {
    group->next = table->attachedGroups;
    table->attachedGroups = group;
  }
  return 0;
}

// The address is computed, not stored. An object of length 0 still gives a non-null pointer, but
// no bytes belong to it.
void *CompactTable_attachedObjectData(CompactTable_AttachedObject *object) {
  return object != nullptr ? reinterpret_cast<unsigned char *>(object) + kDataOffset : nullptr;
}

// Groups are matched by comparing the callback pointer, so attaching twice with one key extends
// the same group.
CompactTable_AttachedGroup *CompactTable_getAttachedObjectList(CompactTable *table,
                                                               CompactTable_AttachedObjectKey key) {
  if (table == nullptr) return nullptr;
  for (CompactTable_AttachedGroup *g = table->attachedGroups; g != nullptr; g = g->next)
    if (g->key == key) return g;
  return nullptr;
}

// Only records the key; nothing is called here. Any slot other than 0 means slot 1, the one
// CompactTable_inPivotTable reads.
void CompactTable_attachedObject_setTableDestructor(CompactTable *table, CompactTable_AttachedObjectKey key,
                                                    int32_t slot) {
  if (table != nullptr) table->guardKeys[slot == 0 ? 0 : 1] = key;
}

int CompactTable_inPivotTable(CompactTable *table, const CompactTable_CellAddress *cell) {
  if (table == nullptr || cell == nullptr || table->guardKeys[1] == nullptr) return 0;
  CompactTable_AttachedGroup *group = CompactTable_getAttachedObjectList(table, table->guardKeys[1]);
  for (CompactTable_AttachedObject *o = group != nullptr ? group->first : nullptr; o != nullptr; o = o->next)
    if (CompactTable_CellAddress_cellWithinRange(cell, nullptr, &o->first, &o->last)) return 1;
  return 0;
}

// Each next pointer is read before its node is freed. Clearing the head at the end makes a
// repeated call find nothing.
void CompactTable_destroyAttachedObjects(CompactTable *table) {
  if (table == nullptr) return;
  for (CompactTable_AttachedGroup *g = table->attachedGroups; g != nullptr;) {
    CompactTable_AttachedGroup *nextGroup = g->next;
    for (CompactTable_AttachedObject *o = g->first; o != nullptr;) {
      CompactTable_AttachedObject *next = o->next;
      dropObject(g, o);
      o = next;
    }
    Pal_Mem_free(g);
    g = nextGroup;
  }
  table->attachedGroups = nullptr;
}

long CompactTable_Workbook_updateTableStructure(CompactTable_Workbook *workbook, CompactTable *table, int32_t kind,
                                                int32_t index, int32_t count) {
  if (workbook == nullptr || table == nullptr) return compacttable_err::kMissingArgument;
  if (count == 0) return compacttable_err::kBadArgument;
  // The limits are those of the grid's own workbook.
  const CompactTable_Workbook *limits = table->workbook != nullptr ? table->workbook : workbook;
  for (CompactTable_AttachedGroup **gp = &table->attachedGroups; *gp != nullptr;) {
    CompactTable_AttachedGroup *g = *gp;
    // op points at the link that leads to the current object, so unlinking needs no special case
    // for the head. After a removal op stays put, because that link already leads to the next
    // object.
    for (CompactTable_AttachedObject **op = &g->first; *op != nullptr;) {
      CompactTable_AttachedObject *o = *op;
      int exists = 1;
      long err = CompactTable_CellAddress_adjustRange(&o->first, &o->last, limits, kind, index, count, &exists);
      // adjustRange refuses only on arguments that are the same for all objects, so an error comes
      // at the first one, before any range has moved.
      if (err != 0) return err;
      if (exists) {
        op = &o->next;
      } else {
        *op = o->next;
        dropObject(g, o);
      }
    }
    // A group that lost its last object goes too.
    if (g->first == nullptr) {
      *gp = g->next;
      Pal_Mem_free(g);
    } else {
      gp = &g->next;
    }
  }
  return 0;
}
