// The slide private data of a PPTX import and the group helpers of the PPTX editing operations.
#include "presentation/ppml_edit.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/privdata.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"

#include <cstring>

namespace {

// Ties each imported slide group to its source through a small record of slide id, relationship id
// and part number. The import attaches the record, and on success the document holds it together
// with the copy, dump and destroy callbacks passed along. Strings in a record are its own copies,
// so destroying it frees them too. Beside this, two helpers test an object's group type by name
// and climb from an object to an enclosing group; they share no state with the records.
char *copyOrEmpty(const char *s) { return Ustring_strdup(s != nullptr ? s : ""); }

Ppml_SldPrivData *newRecord() {
  return static_cast<Ppml_SldPrivData *>(Pal_Mem_calloc(1, sizeof(Ppml_SldPrivData)));
}

}  // namespace

// Reads the first run of digits after the first character, so "/ppt/slides/slide12.xml" and
// "slides/slide12.xml" both give 12. Null, an empty name or a name without digits gives 0.
uint32_t Ppml_Edit_partnameNum(const char *name) {
  if (name == nullptr || name[0] == '\0') return 0;
  const char *p = name + 1;
  while (*p != '\0' && (*p < '0' || *p > '9')) p++;
  uint32_t number = 0;
  // Digits past what fits leave the number at its largest rather than wrapping.
  for (; *p >= '0' && *p <= '9'; p++) {
    uint32_t digit = static_cast<uint32_t>(*p - '0');
    // Tested before multiplying: at 429496729 a digit 5 still fits and gives 4294967295, while a
    // digit 6 returns the largest value.
    if (number > (UINT32_MAX - digit) / 10) return UINT32_MAX;
    number = number * 10 + digit;
  }
  return number;
}

void Ppml_SldData_destroy(void *data) {
  auto *record = static_cast<Ppml_SldPrivData *>(data);
  if (record == nullptr) return;
  Pal_Mem_free(record->sldId);
  Pal_Mem_free(record->sldRId);
  Pal_Mem_free(record->prevSldRId);
  Pal_Mem_free(record);
}

// A copy keeps the relationship id and part number only: a slide without id is how the save knows a duplicate.
long Ppml_SldData_copy(void *data, void **copy) {
  if (copy == nullptr) return 8;
  *copy = nullptr;
  auto *source = static_cast<Ppml_SldPrivData *>(data);
  if (source == nullptr) return 0;
  Ppml_SldPrivData *record = newRecord();
  if (record == nullptr) return 1;
  record->sldRId = copyOrEmpty(source->sldRId);
  record->partNum = source->partNum;
  if (record->sldRId == nullptr) {
    Ppml_SldData_destroy(record);
    return 1;
  }
  *copy = record;
  return 0;
}

// The dump is cut at its fixed size: ids come from the file and may be of any length.
char *Ppml_SldData_dump(void *data, Edr_Object *) {
  auto *record = static_cast<Ppml_SldPrivData *>(data);
  if (record == nullptr) return nullptr;
  auto *text = static_cast<char *>(Pal_Mem_malloc(Ppml_SldPrivData_DumpSize));
  if (text == nullptr) return nullptr;
  Pal_snprintf(text, Ppml_SldPrivData_DumpSize, "sldId = %s, sldRId = %s, sldPartNum = %d",
               record->sldId != nullptr ? record->sldId : "", record->sldRId != nullptr ? record->sldRId : "",
               static_cast<int>(record->partNum));
  return text;
}

long Ppml_Edit_attachSldPrivData(Edr *doc, Edr_Object *sectionGroup, const char *slideId, const char *relationshipId,
                                 const char *partName) {
  if (partName == nullptr) return 0;
  uint32_t number = Ppml_Edit_partnameNum(partName);
  // A name without a number leaves the group without a record, yet counts as success.
  if (number == 0) return 0;
  Ppml_SldPrivData *record = newRecord();
  if (record == nullptr) return 1;
  record->sldId = copyOrEmpty(slideId);
  record->sldRId = copyOrEmpty(relationshipId);
  record->partNum = number;
  if (record->sldId == nullptr || record->sldRId == nullptr) {
    Ppml_SldData_destroy(record);
    return 1;
  }
  long err = Edr_Obj_setPrivData(doc, sectionGroup, record, Ppml_SldData_copy, Ppml_SldData_dump,
                                 Ppml_SldData_destroy);
  // The document takes the record over only on success, so a refused one is freed here.
  if (err != 0) Ppml_SldData_destroy(record);
  return err;
}

int Ppml_Edit_isGroupType(Edr *doc, Edr_Object *object, const char *name) {
  if (doc == nullptr || object == nullptr || name == nullptr || !Edr_Obj_isGroup(doc, object)) return 0;
  uint32_t atom = 0;
  if (Edr_Obj_getGroupType(doc, object, &atom) != 0 || atom == 0) return 0;
  char *type = nullptr;
  if (Edr_Dict_getCharString(doc, atom, &type) != 0 || type == nullptr) return 0;
  // Compares just the length of name, so a type that merely begins with it matches as well.
  int match = std::strncmp(type, name, std::strlen(name)) == 0 ? 1 : 0;
  Pal_Mem_free(type);
  return match;
}

// The search starts with the object itself. On a match the old handle is released and *handle
// becomes the one found, for the caller to release; otherwise the result is 0 and *handle is left
// as it was.
int Ppml_Edit_getAncestor(Edr *doc, Edr_Object **handle, const char *name) {
  if (doc == nullptr || handle == nullptr || *handle == nullptr) return 0;
  Edr_Object *current = nullptr;
  if (Edr_Obj_claimHandle(doc, *handle, &current) != 0) return 0;
  while (current != nullptr) {
    if (Ppml_Edit_isGroupType(doc, current, name)) {
      Edr_Obj_releaseHandle(doc, *handle);
      *handle = current;
      return 1;
    }
    Edr_Object *parent = nullptr;
    long err = Edr_Obj_getParent(doc, current, &parent);
    Edr_Obj_releaseHandle(doc, current);
    // A failed parent lookup ends the climb just as reaching the top does.
    current = err == 0 ? parent : nullptr;
  }
  return 0;
}
