// The private data a PPTX import hangs on each slide group (what ties it to its entry of the presentation
// part), and the small helpers of the PPTX editing operations.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Object;

struct Ppml_SldPrivData {
  char *sldId;            // the slide list entry's "id"; empty for a duplicated slide
  char *sldRId;           // its "r:id"
  uint32_t partNum;       // the number in "/ppt/slides/slide%d.xml"
  char *prevSldRId;       // filled only during a save, for a duplicated slide
  uint32_t sourcePartNum; // filled only during a save
};

// The bytes a slide's private data dump takes, its terminating NUL included.
constexpr int32_t Ppml_SldPrivData_DumpSize = 64;

// Attaches a record with copies of the two ids and the part number of partName; nothing (0) for a null part
// name or part number 0; 1 when out of memory.
long Ppml_Edit_attachSldPrivData(Edr *doc, Edr_Object *sectionGroup, const char *slideId, const char *relationshipId,
                                 const char *partName);
// The record's copier, dumper and destructor as the private-data store calls them.
long Ppml_SldData_copy(void *data, void **copy);
char *Ppml_SldData_dump(void *data, Edr_Object *object);
void Ppml_SldData_destroy(void *data);

// Whether the object is a group whose type name begins with the 8-bit name.
int Ppml_Edit_isGroupType(Edr *doc, Edr_Object *object, const char *name);
// Replaces *handle by the nearest group at or above it whose type name begins with name (claimed, the old
// handle released); 1 when one was found, else 0 with *handle unchanged.
int Ppml_Edit_getAncestor(Edr *doc, Edr_Object **handle, const char *name);
// The number formed by the run of digits that begins at the first digit after the first character; 0 for a
// null name or one without digits.
uint32_t Ppml_Edit_partnameNum(const char *name);
