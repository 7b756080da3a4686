// The table of contents: a tree of entries (label, link, open state and depth) under a contents root that
// the document keeps detached from its tree.
#pragma once

#include <cstdint>
#include <cstdio>

#include "edr/edr.h"

struct Url;

// The record of a TOCEntry group: its manager data.
struct Edr_TocEntry {
  Url *url;       // owned, may be NULL
  uint8_t flags;  // bit 7 closed, bits 0-6 the depth
  char label[1];  // zero-terminated 8-bit text
};

namespace edr_toc {
constexpr uint8_t kClosed = 0x80;
constexpr uint8_t kDepthMask = 0x7F;
constexpr int32_t kDeepest = 127;
}  // namespace edr_toc

// Adds an entry as the last child of the parent entry (of the contents root without one; the first entry
// makes the root, and then the parent is ignored). The depth is kept within 0..127. The entry comes back
// claimed; 1 when memory runs out.
long Edr_Toc_addEntry(Edr *document, Edr_Object *parent, const char *label, const Url *url, int open, int32_t depth,
                      Edr_Object **entry);
// Called for each entry in walk order under the read lock, with its parent entry (NULL below the root); a
// non-zero answer ends the walk and is returned.
typedef long (*Edr_TocCallback)(Edr *document, Edr_Object *entry, Edr_Object *parent, const char *label, const Url *url,
                                int open, int32_t depth, void *data);
long Edr_Toc_enumerate(Edr *document, Edr_TocCallback callback, void *data);
// The same for the entries whose 0-based position in walk order lies in [first, first + count).
long Edr_Toc_enumerateRange(Edr *document, Edr_TocCallback callback, void *data, int32_t first, int32_t count);
// Destroys the entry's URL and record; the group's finalisation calls it.
void Edr_finaliseTOCEntry(Edr_Object *group);
// The entry's line of the debug dump.
void Edr_dumpTocObject(FILE *file, Edr *document, Edr_Object *group, int32_t width);
