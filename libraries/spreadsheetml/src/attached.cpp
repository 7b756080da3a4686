// The objects that wait in the translate context for the sheet they belong to: defined names and the sheet
// properties, with the reference markers of defined-name texts and the owner keys of their attached copies.
#include "spreadsheetml/attached.h"

#include "spreadsheetml/spreadsheetml.h"

#include "compacttable/address.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/utf8.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

void append(Ssml_PendingList *list, Ssml_PendingObject *node) {
  if (list->tail != nullptr)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
}

void freeDefinedName(Ssml_DefinedNameData *data) {
  if (data == nullptr) return;
  Pal_Mem_free(data->sheetName);
  // The name and the text are the template's, shared with its references.
  if (data->referenceNumber == 0) {
    Pal_Mem_free(data->name);
    Pal_Mem_free(data->text);
  }
}

}  // namespace

long Ssml_AttachedObj_DefinedName_add(Ssml_PendingList *list, char16_t *name, int32_t localSheetId, const char *text,
                                      int64_t length) {
  if (list == nullptr) {
    Pal_Mem_free(name);
    return Ssml_Err_BadArgument;
  }
  auto *node = static_cast<Ssml_PendingObject *>(Pal_Mem_calloc(1, sizeof(Ssml_PendingObject)));
  auto *data = static_cast<Ssml_DefinedNameData *>(Pal_Mem_calloc(1, sizeof(Ssml_DefinedNameData)));
  char *copy = nullptr;
  if (node != nullptr && data != nullptr && text != nullptr && length > 0) {
    copy = static_cast<char *>(Pal_Mem_malloc(static_cast<size_t>(length) + 1));
    if (copy != nullptr) {
      std::memcpy(copy, text, static_cast<size_t>(length));
      copy[length] = '\0';
    }
  }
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

const char *Ssml_AttachedObj_nextCellRef(const char *text, int64_t length, int markers) {
  if (text == nullptr) return nullptr;
  char follower = markers ? '!' : '$';
  for (int64_t i = 0; i + 1 < length; i++)
    if (text[i] == '!' && text[i + 1] == follower) return text + i + 1;
  return nullptr;
}

int32_t Ssml_AttachedObj_insertCellRefMarker(char *destination) {
  if (destination == nullptr) return 0;
  std::memcpy(destination, "!REF!", 6);
  return 5;
}

void Ssml_AttachedObj_replaceCellRefMarkers(char *text, int64_t length) {
  if (text == nullptr) return;
  for (int64_t i = 0; i + 1 < length; i++)
    if (text[i] == '!' && text[i + 1] == '!') text[i + 1] = '#';
}

Ssml_SheetProperties *Ssml_AttachedObj_SheetProperties_create(void) {
  auto *properties = static_cast<Ssml_SheetProperties *>(Pal_Mem_calloc(1, sizeof(Ssml_SheetProperties)));
  if (properties == nullptr) return nullptr;
  properties->colorId = Ssml_SheetProperties_InitialColorId;
  properties->viewFlags = ssml_view::kInitialFlags;
  return properties;
}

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

uint32_t splitOf(const char *text) {
  if (text == nullptr) return 0;
  char *end = nullptr;
  long value = std::strtol(text, &end, 10);
  return value > 0 && value <= INT32_MAX ? static_cast<uint32_t>(value) : 0;
}

}  // namespace

long Ssml_AttachedObj_append(Ssml_PendingList *list, int32_t type, void *data, Ssml_CellRef first, Ssml_CellRef last) {
  if (list == nullptr || data == nullptr) {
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
    char *utf8 = Ustring_unicodeToUtf8(target);
    if (utf8 == nullptr) return Ssml_Err_NoMemory;
    Pal_Mem_free(link->target);
    link->target = utf8;
    return 0;
  }
  return 0;
}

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
  Pal_Mem_free(node->data);
  node->data = nullptr;
}

void Ssml_AttachedObj_destroyList(Ssml_PendingList *list) {
  if (list == nullptr) return;
  for (Ssml_PendingObject *node = list->head; node != nullptr;) {
    Ssml_PendingObject *next = node->next;
    Ssml_AttachedObj_destroyObjData(node);
    Pal_Mem_free(node);
    node = next;
  }
  list->head = nullptr;
  list->tail = nullptr;
}

void Ssml_AttachedObj_DefinedNameData_destructor(CompactTable_AttachedObject *object) {
  freeDefinedName(static_cast<Ssml_DefinedNameData *>(CompactTable_attachedObjectData(object)));
}

void Ssml_AttachedObj_SheetProperties_destructor(CompactTable_AttachedObject *object) {
  Ssml_AttachedObj_SheetProperties_freeStrings(
      static_cast<Ssml_SheetProperties *>(CompactTable_attachedObjectData(object)));
}
