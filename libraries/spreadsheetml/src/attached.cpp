// The objects that wait in the translate context for the sheet they belong to, with the reference markers of
// defined-name texts, their attachment to a completed grid and the owner keys of the attached copies.
#include "spreadsheetml/attached.h"

#include "spreadsheetml/spreadsheetml.h"

#include "spreadsheetml/translate.h"
#include "spreadsheetml/workbook.h"

#include "compacttable/address.h"
#include "compacttable/cellvalues.h"
#include "compacttable/workbook.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/utf8.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// A null tail stands for an empty list, so head and tail must change together. The node has to
// arrive with a null next, because it becomes the end of the chain.
void append(Ssml_PendingList *list, Ssml_PendingObject *node) {
  if (list->tail != nullptr)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
}

// Frees the three strings only. The record itself and the now stale pointers in it are left to
// whoever holds the record, so nothing may read them afterwards.
void freeDefinedName(Ssml_DefinedNameData *data) {
  if (data == nullptr) return;
  Pal_Mem_free(data->sheetName);
  Pal_Mem_free(data->name);
  Pal_Mem_free(data->text);
}

}  // namespace

// Takes over name on every path, failures included, while text is copied and stays with the
// caller. The new entry's sheetName is null, and Ssml_AttachedObj_attachSheetObjects passes over
// an entry until that field is set.
long Ssml_AttachedObj_DefinedName_add(Ssml_PendingList *list, char16_t *name, int32_t localSheetId, const char *text,
                                      int64_t length) {
  if (list == nullptr) {
    Pal_Mem_free(name);
    return Ssml_Err_BadArgument;
  }
  auto *node = static_cast<Ssml_PendingObject *>(Pal_Mem_calloc(1, sizeof(Ssml_PendingObject)));
  auto *data = static_cast<Ssml_DefinedNameData *>(Pal_Mem_calloc(1, sizeof(Ssml_DefinedNameData)));
  char *copy = nullptr;
  // The text comes with a length and need not end in a zero, so the copy adds one. A null text or
  // a length of 0 or less is no error: the entry then has a null text and length 0.
  if (node != nullptr && data != nullptr && text != nullptr && length > 0) {
    copy = static_cast<char *>(Pal_Mem_malloc(static_cast<size_t>(length) + 1));
    if (copy != nullptr) {
      std::memcpy(copy, text, static_cast<size_t>(length));
      copy[length] = '\0';
    }
  }
  // A missing copy counts as a failure only when there was text to copy. The copy needs no free
  // here, since it is allocated only once node and data both exist, and this branch is then
  // reached only if it is null.
  if (node == nullptr || data == nullptr || (text != nullptr && length > 0 && copy == nullptr)) {
    Pal_Mem_free(node);
    Pal_Mem_free(data);
    Pal_Mem_free(name);
    return Ssml_Err_NoMemory;
  }
  data->name = name;
  data->localSheetId = localSheetId;
  data->text = copy;
  data->length = copy != nullptr ? length : 0;
  node->type = ssml_attached::kDefinedName;
  node->data = data;
  append(list, node);
  return 0;
}

// A name is identified by its text together with localSheetId, so the same name may exist once per
// scope. The comparison is exact and the first match in list order wins. The node type is not
// checked, so the list must hold defined names only.
Ssml_PendingObject *Ssml_AttachedObj_DefinedName_find(Ssml_PendingList *list, const Ssml_DefinedNameData *probe) {
  if (list == nullptr || probe == nullptr || probe->name == nullptr) return nullptr;
  for (Ssml_PendingObject *node = list->head; node != nullptr; node = node->next) {
    auto *data = static_cast<const Ssml_DefinedNameData *>(node->data);
    if (data != nullptr && data->name != nullptr && data->localSheetId == probe->localSheetId &&
        ustrcmp(data->name, probe->name) == 0)
      return node;
  }
  return nullptr;
}

// Finds the next '!' followed by '!' (markers set) or by '$' (markers 0) and returns the position
// of that second character. With markers 0, "Sheet1!$A$1" and length 11 match at index 6, and the
// result points at "$A$1". Lengths below 2 give null.
const char *Ssml_AttachedObj_nextCellRef(const char *text, int64_t length, int markers) {
  if (text == nullptr) return nullptr;
  char follower = markers ? '!' : '$';
  for (int64_t i = 0; i + 1 < length; i++)
    if (text[i] == '!' && text[i + 1] == follower) return text + i + 1;
  return nullptr;
}

// Writes five characters and a terminating zero, so the destination needs six bytes; the result,
// 5, leaves the zero out. Placed after a sheet name's '!', as in "Sheet1!!REF!", the marker forms
// the "!!" that Ssml_AttachedObj_nextCellRef looks for.
int32_t Ssml_AttachedObj_insertCellRefMarker(char *destination) {
  if (destination == nullptr) return 0;
  std::memcpy(destination, "!REF!", 6);
  return 5;
}

// Turns the second '!' of each pair into '#', so "Sheet1!!REF!" becomes "Sheet1!#REF!". The length
// stays the same and the edit is made in place. Once this has run, a search for markers no longer
// finds them.
void Ssml_AttachedObj_replaceCellRefMarkers(char *text, int64_t length) {
  if (text == nullptr) return;
  for (int64_t i = 0; i + 1 < length; i++)
    if (text[i] == '!' && text[i + 1] == '!') text[i + 1] = '#';
}

// The zeroed record has null strings, so it can be released at any point while it is being filled.
Ssml_SheetProperties *Ssml_AttachedObj_SheetProperties_create(void) {
  auto *properties = static_cast<Ssml_SheetProperties *>(Pal_Mem_calloc(1, sizeof(Ssml_SheetProperties)));
  if (properties == nullptr) return nullptr;
  properties->colorId = Ssml_SheetProperties_InitialColorId;
  properties->viewFlags = ssml_view::kInitialFlags;
  return properties;
}

// Each pointer is cleared after its free, so a second call does nothing. The record itself stays
// allocated.
void Ssml_AttachedObj_SheetProperties_freeStrings(Ssml_SheetProperties *p) {
  if (p == nullptr) return;
  for (char **text : {&p->view, &p->defaultColWidth, &p->oddHeader, &p->oddFooter, &p->evenHeader, &p->evenFooter,
                      &p->firstHeader, &p->firstFooter}) {
    Pal_Mem_free(*text);
    *text = nullptr;
  }
}

namespace {

void freeHyperlink(Ssml_HyperlinkData *link) {
  for (char **text : {&link->relId, &link->location, &link->tooltip, &link->display, &link->target}) {
    Pal_Mem_free(*text);
    *text = nullptr;
  }
}

void freePane(Ssml_PaneData *pane) {
  for (char **text : {&pane->xSplit, &pane->ySplit, &pane->activePane}) {
    Pal_Mem_free(*text);
    *text = nullptr;
  }
}

// columnCount decides whether columnKeys is freed, so the count must be set along with the array.
void freeTable(CompactTable_TableObjectData *table) {
  Pal_Mem_free(table->name);
  table->name = nullptr;
  if (table->columnCount != 0) Pal_Mem_free(table->columnKeys);
  table->columnKeys = nullptr;
}

// Reads the leading whole number and ignores what follows: "1200.5" gives 1200. Null, text without
// a number, negative values and values above INT32_MAX all give 0.
uint32_t splitOf(const char *text) {
  if (text == nullptr) return 0;
  char *end = nullptr;
  long value = std::strtol(text, &end, 10);
  return value > 0 && value <= INT32_MAX ? static_cast<uint32_t>(value) : 0;
}

}  // namespace

// Owns data from the call on, even when it fails. The type must match the record behind data,
// because the cleanup and the later attachment choose their casts and sizes by it.
long Ssml_AttachedObj_append(Ssml_PendingList *list, int32_t type, void *data, Ssml_CellRef first, Ssml_CellRef last) {
  if (list == nullptr || data == nullptr) {
    // A temporary node on the stack lets the type-based cleanup free the record with its strings;
    // freeing data alone would leak them.
    Ssml_PendingObject orphan{type, data, {}, {}, nullptr};
    Ssml_AttachedObj_destroyObjData(&orphan);
    return Ssml_Err_BadArgument;
  }
  auto *node = static_cast<Ssml_PendingObject *>(Pal_Mem_calloc(1, sizeof(Ssml_PendingObject)));
  if (node == nullptr) {
    Ssml_PendingObject orphan{type, data, {}, {}, nullptr};
    Ssml_AttachedObj_destroyObjData(&orphan);
    return Ssml_Err_NoMemory;
  }
  *node = Ssml_PendingObject{type, data, first, last, nullptr};
  if (list->tail != nullptr)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
  return 0;
}

// An empty target and an id that no hyperlink carries both return 0 and change nothing. The stored
// ids are UTF-8, so each is converted before it is compared with the UTF-16 id.
long Ssml_AttachedObj_Hyperlink_setTarget(Ssml_PendingList *list, const char16_t *relationshipId, const char16_t *target) {
  if (list == nullptr || relationshipId == nullptr || target == nullptr) return Ssml_Err_BadArgument;
  if (target[0] == 0) return 0;
  for (Ssml_PendingObject *node = list->head; node != nullptr; node = node->next) {
    auto *link = static_cast<Ssml_HyperlinkData *>(node->data);
    if (node->type != ssml_attached::kHyperlink || link == nullptr || link->relId == nullptr) continue;
    char16_t *id = Ustring_utf8ToUnicode(link->relId);
    if (id == nullptr) return Ssml_Err_NoMemory;
    bool same = ustrcmp(id, relationshipId) == 0;
    Pal_Mem_free(id);
    if (!same) continue;
    // The new string is made before the old one is freed, so running out of memory leaves the
    // link's earlier target in place.
    char *utf8 = Ustring_unicodeToUtf8(target);
    if (utf8 == nullptr) return Ssml_Err_NoMemory;
    Pal_Mem_free(link->target);
    link->target = utf8;
    return 0;
  }
  return 0;
}

// A split pane starts at row 0, column 0. Otherwise the first cell is the split count less one,
// and each axis chooses its end by whether that value is below 100. For ySplit "5" and xSplit
// "120" the first cell is row 4, column 119, and the last is row 1048475, column 16383.
void Ssml_AttachedObj_paneRange(const Ssml_PaneData *pane, Ssml_CellRef *first, Ssml_CellRef *last) {
  if (pane == nullptr || first == nullptr || last == nullptr) return;
  uint32_t row = 0, column = 0;
  if (pane->state != Ssml_Pane_Split) {
    // The comparisons below are unsigned: a split of 0 gives a first cell of 2^32 - 1, which counts as far.
    row = splitOf(pane->ySplit) - 1;
    column = splitOf(pane->xSplit) - 1;
  }
  *first = Ssml_CellRef{pane->state != Ssml_Pane_Split ? row : 0, pane->state != Ssml_Pane_Split ? column : 0};
  *last = Ssml_CellRef{pane->state == Ssml_Pane_Split || row < 100 ? 1048475u : 1048575u,
                       pane->state == Ssml_Pane_Split || column < 100 ? 16283u : 16383u};
}

// Frees the strings by type, then the record, but not the node, so it also suits nodes on the
// stack or inside another record. A type that owns strings needs a branch here, or they leak. The
// cleared data pointer makes a repeated call harmless.
void Ssml_AttachedObj_destroyObjData(Ssml_PendingObject *node) {
  if (node == nullptr || node->data == nullptr) return;
  if (node->type == ssml_attached::kDefinedName)
    freeDefinedName(static_cast<Ssml_DefinedNameData *>(node->data));
  else if (node->type == ssml_attached::kSheetProperties)
    Ssml_AttachedObj_SheetProperties_freeStrings(static_cast<Ssml_SheetProperties *>(node->data));
  else if (node->type == ssml_attached::kHyperlink)
    freeHyperlink(static_cast<Ssml_HyperlinkData *>(node->data));
  else if (node->type == ssml_attached::kPane)
    freePane(static_cast<Ssml_PaneData *>(node->data));
  else if (node->type == ssml_attached::kTable || node->type == ssml_attached::kPivotTable)
    freeTable(static_cast<CompactTable_TableObjectData *>(node->data));
  Pal_Mem_free(node->data);
  node->data = nullptr;
}

void Ssml_AttachedObj_destroyList(Ssml_PendingList *list) {
  if (list == nullptr) return;
  for (Ssml_PendingObject *node = list->head; node != nullptr;) {
    // The link must be read before the node is freed.
    Ssml_PendingObject *next = node->next;
    Ssml_AttachedObj_destroyObjData(node);
    Pal_Mem_free(node);
    node = next;
  }
  list->head = nullptr;
  list->tail = nullptr;
}

// This and the following destructors free what the attached record points at, not the record
// itself. Their addresses also serve as the keys under which the grid groups the objects.
void Ssml_AttachedObj_DefinedNameData_destructor(CompactTable_AttachedObject *object) {
  freeDefinedName(static_cast<Ssml_DefinedNameData *>(CompactTable_attachedObjectData(object)));
}

void Ssml_AttachedObj_SheetProperties_destructor(CompactTable_AttachedObject *object) {
  Ssml_AttachedObj_SheetProperties_freeStrings(
      static_cast<Ssml_SheetProperties *>(CompactTable_attachedObjectData(object)));
}

void Ssml_AttachedObj_Hyperlink_destructor(CompactTable_AttachedObject *object) {
  freeHyperlink(static_cast<Ssml_HyperlinkData *>(CompactTable_attachedObjectData(object)));
}

void Ssml_AttachedObj_Pane_destructor(CompactTable_AttachedObject *object) {
  freePane(static_cast<Ssml_PaneData *>(CompactTable_attachedObjectData(object)));
}

void Ssml_AttachedObj_Table_destructor(CompactTable_AttachedObject *object) {
  freeTable(static_cast<CompactTable_TableObjectData *>(CompactTable_attachedObjectData(object)));
}

// The body equals the table destructor's, but the function must stay separate: as a key it keeps
// pivot tables out of the tables' group.
void Ssml_AttachedObj_Pivot_destructor(CompactTable_AttachedObject *object) {
  freeTable(static_cast<CompactTable_TableObjectData *>(CompactTable_attachedObjectData(object)));
}

// The comment, column and row records own nothing; their keys tell their groups apart.
void Ssml_AttachedObj_Comments_destructor(CompactTable_AttachedObject *) {}
void Ssml_AttachedObj_Column_destructor(CompactTable_AttachedObject *) {}
void Ssml_AttachedObj_Row_destructor(CompactTable_AttachedObject *) {}

// A comment's position is held twice, in the object's address and in its record. This copies the
// address into the record, so the address is the one that counts. A grid without comments is left
// alone.
void Ssml_AttachedObj_Comments_update(CompactTable *grid) {
  CompactTable_AttachedGroup *group = CompactTable_getAttachedObjectList(grid, Ssml_AttachedObj_Comments_destructor);
  for (CompactTable_AttachedObject *o = group != nullptr ? group->first : nullptr; o != nullptr; o = o->next) {
    auto *data = static_cast<Ssml_CommentData *>(CompactTable_attachedObjectData(o));
    data->row = static_cast<uint32_t>(o->first.row);
    data->column = static_cast<uint32_t>(o->first.column);
  }
}

namespace {

// Gives the number of bytes handed to the grid, so it must agree with the record type behind
// node->data. Tables and pivot tables take the default; any other new type needs its own case.
size_t dataSize(int32_t type) {
  switch (type) {
    case ssml_attached::kComment:
      return sizeof(Ssml_CommentData);
    case ssml_attached::kDefinedName:
      return sizeof(Ssml_DefinedNameData);
    case ssml_attached::kHyperlink:
      return sizeof(Ssml_HyperlinkData);
    case ssml_attached::kPane:
      return sizeof(Ssml_PaneData);
    case ssml_attached::kSheetProperties:
      return sizeof(Ssml_SheetProperties);
    default:
      return sizeof(CompactTable_TableObjectData);
  }
}

// Limits each value to INT32_MAX before the signed cast. A pane without a split has 4294967295 as
// its first row or column, which becomes 2147483647 here instead of a negative address.
CompactTable_CellAddress addressOf(Ssml_CellRef ref) {
  return CompactTable_CellAddress{static_cast<int32_t>(std::min<uint32_t>(ref.row, INT32_MAX)),
                                  static_cast<int32_t>(std::min<uint32_t>(ref.column, INT32_MAX))};
}

// Attaches the node's data under the key; the attached copy owns the data's strings from then on, and the
// node with its data record is freed.
long attachNode(CompactTable *grid, CompactTable_AttachedObjectKey key, Ssml_PendingObject *node) {
  long err = CompactTable_attachObject(grid, key, addressOf(node->first), addressOf(node->last), node->data,
                                       dataSize(node->type));
  // On failure nothing has been freed, and the node with its data still belongs to the list's
  // owner.
  if (err != 0) return err;
  // A plain free is needed here: Ssml_AttachedObj_destroyObjData would also free the strings that
  // the attached copy now uses.
  Pal_Mem_free(node->data);
  Pal_Mem_free(node);
  return 0;
}

// Attaches every node of the list that the test accepts, in order; the others stay.
template <typename Accept>
long attachList(CompactTable *grid, CompactTable_AttachedObjectKey key, Ssml_PendingList *list, Accept accept) {
  // The list is rebuilt from the nodes that stay, in their old order. If A, B and C wait and
  // attaching B fails, A is gone, the list holds B and C, and the error is returned, so the
  // remainder can still be released with the list.
  Ssml_PendingObject *kept = nullptr, *keptTail = nullptr;
  Ssml_PendingObject *node = list->head;
  long err = 0;
  while (node != nullptr) {
    Ssml_PendingObject *next = node->next;
    // Unlinks the node first, so that the last one kept ends the new chain instead of pointing at
    // a node that has since been freed.
    node->next = nullptr;
    if (err == 0 && accept(node)) {
      err = attachNode(grid, key, node);
      if (err == 0) {
        node = next;
        continue;
      }
    }
    if (keptTail != nullptr)
      keptTail->next = node;
    else
      kept = node;
    keptTail = node;
    node = next;
  }
  list->head = kept;
  list->tail = keptTail;
  return err;
}

}  // namespace

// The steps run in order and stop at the first error. Objects attached by then stay with the grid,
// and the rest remain in the context.
long Ssml_AttachedObj_attachSheetObjects(Ssml_Translate_Context *ctx, CompactTable *grid) {
  if (ctx == nullptr || grid == nullptr) return Ssml_Err_BadArgument;
  const char16_t *sheetName = ctx->currentSheet != nullptr ? ctx->currentSheet->name : nullptr;
  // Everything in the lists that use this test goes to the given grid, so at the time of the call
  // they may hold objects of this sheet only.
  auto all = [](const Ssml_PendingObject *) { return true; };
  long err = attachList(grid, Ssml_AttachedObj_DefinedNameData_destructor, &ctx->definedNames,
                        [sheetName](const Ssml_PendingObject *node) {
                          auto *data = static_cast<const Ssml_DefinedNameData *>(node->data);
                          // Names of other sheets, or with no sheet name yet, stay in the context
                          // for a later call. Without a current sheet no name is attached.
                          return sheetName != nullptr && data != nullptr && data->sheetName != nullptr &&
                                 ustrcmp(data->sheetName, sheetName) == 0;
                        });
  if (err == 0) err = attachList(grid, Ssml_AttachedObj_Hyperlink_destructor, &ctx->hyperlinks, all);
  // The grid's own pane fields are an XLS sheet's; an XLSX pane waits as an object for the save.
  if (err == 0) err = attachList(grid, Ssml_AttachedObj_Pane_destructor, &ctx->panes, all);
  Ssml_SheetEntry *sheet = ctx->sheet;
  if (err == 0 && sheet != nullptr && sheet->properties.data != nullptr) {
    err = CompactTable_attachObject(grid, Ssml_AttachedObj_SheetProperties_destructor, addressOf(sheet->properties.first),
                                    addressOf(sheet->properties.last), sheet->properties.data,
                                    sizeof(Ssml_SheetProperties));
    if (err == 0) {
      // The properties node is part of the sheet entry, so attachNode, which frees the node,
      // cannot be used. Only the data record is freed, and clearing the pointer keeps the entry's
      // later cleanup away from strings the grid now owns.
      Pal_Mem_free(sheet->properties.data);
      sheet->properties.data = nullptr;
    }
  }
  if (err == 0) err = attachList(grid, Ssml_AttachedObj_Comments_destructor, &ctx->comments, all);
  if (err == 0) {
    err = attachList(grid, Ssml_AttachedObj_Table_destructor, &ctx->tables, all);
    // Registered even when no table was waiting, but not after a failed attachment. The last
    // argument is 0 for tables and 1 for pivot tables.
    if (err == 0) CompactTable_attachedObject_setTableDestructor(grid, Ssml_AttachedObj_Table_destructor, 0);
  }
  if (err == 0) {
    err = attachList(grid, Ssml_AttachedObj_Pivot_destructor, &ctx->pivots, all);
    if (err == 0) CompactTable_attachedObject_setTableDestructor(grid, Ssml_AttachedObj_Pivot_destructor, 1);
  }
  return err;
}
