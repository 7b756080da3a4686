// Text objects (runs of normalised UTF-16: no NUL, no CR) with their editing, splitting and replacement,
// and the plain text of one section as UTF-8 through a caller's buffer.
//
// Replaced character storage is never freed on the spot: a small holder object takes it to the unattached
// list, where the purge around the next layout pass frees it, so readers holding the read lock keep valid
// characters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/edr.h"

// Flushes the section-text buffer: the bytes written so far, NUL-terminated; a non-zero answer stops the
// extraction and is returned.
typedef long (*Edr_SectionTextFlushFn)(void *data);

long Edr_Obj_getText(Edr *document, Edr_Object *text, char16_t **out);
long Edr_Obj_getTextLength(Edr *document, Edr_Object *text, int64_t *count);
long Edr_Obj_setText(Edr *document, Edr_Object *text, const char16_t *characters, size_t count);
// An offset below 0 counts from the end (-1 is the end); 0x60B for an offset or delete count outside the
// text. A null insert inserts nothing.
long Edr_Obj_editText(Edr *document, Edr_Object *text, int64_t offset, int64_t deleteCount, const char16_t *insert,
                      size_t insertCount);
// Splits at the offset: the characters after it become a new Text object right after the split one.
long Edr_Obj_splitText(Edr *document, Edr_Object *text, int64_t offset, Edr_Object **newText);
// A replacement prepared outside the lock: a normalised copy and an empty holder object.
long Edr_Obj_getNewText(Edr *document, const char16_t *characters, size_t count, char16_t **buffer,
                        Edr_Object **holder, size_t *outCount);
// Under the caller's write lock: takes the characters over and replaces the text.
long Edr_Obj_setTextInternal(Edr *document, Edr_Object *text, char16_t *characters, size_t count);
long Edr_Obj_Internal_editText(Edr *document, Edr_Object *text, int64_t offset, int64_t deleteCount,
                               const char16_t *insert, size_t insertCount);

// Writes the UTF-8 text of the section with the index (counting the root's group children) into the
// buffer, calling flush whenever fewer than 2 bytes remain and once at the end; 0x60B when there is no
// such section. A buffer holds at least 2 bytes.
long Edr_getSectionText(Edr *document, int32_t sectionIndex, Edr_SectionTextFlushFn flush, void *flushData,
                        char *buffer, size_t bufferSize);
// The number of group children of the root.
int32_t Edr_getSectionCount(Edr *document);
int32_t Edr_Internal_getSectionCount(Edr *document);
