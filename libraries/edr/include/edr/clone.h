// Copies of objects and subtrees within a document or into another, the copy of a group's own data onto
// another group, the merging of neighbouring runs that say the same thing, and list-item markers.
#pragma once

#include <cstdint>

#include "edr/edr.h"

// Called for every object a clone visits, with the copy made of it (NULL for kinds that are not copied); a
// non-zero answer ends the cloning and is returned.
typedef long (*Edr_CloneCallback)(Edr *sourceDocument, Edr_Object *source, Edr *targetDocument, Edr_Object *clone,
                                  void *data);

// Clones the object (its whole subtree when deep is set) into the target document. The top copy is
// unattached and handed out claimed. 0x618 when nothing was copied (the kinds that are not copied: views,
// compact texts, compact tables and bitmaps); on an error after the top copy was made its handle is released.
// Across documents the lower document id is locked first, so two documents may clone into each other.
long Edr_Obj_cloneCreate(Edr *sourceDocument, Edr_Object *object, int deep, Edr_CloneCallback callback,
                         void *callbackData, Edr *targetDocument, Edr_Object **clone);

// Copies the source group's own data (manager kind, private data, custom attributes, the three rules, style
// names, id, name, hyperlink and target, event handlers) onto the target group of the same document.
long Edr_Obj_clone(Edr *document, Edr_Object *source, Edr_Object *target);
// The same between two documents; the caller holds the target's write lock and the source's read lock (one
// write lock when they are the same document). Across documents the rules that select the style names are
// added to the target's first sheet.
long Edr_Internal_Obj_clone(Edr *sourceDocument, Edr_Object *source, Edr *targetDocument, Edr_Object *target);

// Merges neighbouring children of the group (the root for NULL) that say the same thing: short texts, and
// groups of one type, id, name, inline rule and style names; groups are normalised inside as well.
long Edr_Obj_normalise(Edr *document, Edr_Object *group);

// Sets the group's list marker (its content and font family, UTF-16, either may be NULL) in its inline rule,
// or removes the list item's display and marker when neither is given nor other is set.
long Edr_Obj_modifyList(Edr *document, Edr_Object *group, const char16_t *content, const char16_t *fontFamily,
                        const void *other);
