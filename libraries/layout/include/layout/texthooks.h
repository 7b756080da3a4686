// What text and inline layout need of subsystems that are not part of the build yet (notes, tracked
// changes, access keys, inline borders, paths, images, worksheet grids and drawings), reached through a
// table that stays empty until they install their operations. An absent operation is skipped: the text is laid out without what it would have added.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct Edr;
struct Edr_Object;
struct Edr_Style_Context;
struct Edr_Layout_List;
struct Edr_Layout_StaticObject;
struct Layout_State;
struct Layout_Iter;
struct Layout_Edges;
struct ObjInfo;

struct Layout_TextHooks {
  // Whether the item is a paragraph mark shown as a tracked insertion.
  int (*isTrackedParagraphInsertion)(Edr *document, const ObjInfo *item);
  // The access-key marker beside the first text of a focusable group; 0 or 1.
  long (*addAccessKeyHint)(Layout_State *state, const ObjInfo *item, Edr_Layout_List *list, Wasp_Point origin,
                           const BoundingBox *box);
  // The border and background of an inline box around a laid-out object, with its vertical alignment code,
  // stored in the list behind the text.
  long (*makeInlineBorder)(Layout_State *state, Edr_Layout_List *list, const ObjInfo *item,
                           const Edr_Layout_StaticObject *object, const Layout_Edges *margins,
                           const Layout_Edges *borders, const Layout_Edges *padding);
  // Records a footnote reference met on the page.
  long (*footnoteRefStore)(Layout_State *state, int32_t id);
  // Inline paths, images, bitmaps and worksheet grids. The image forms report the object they placed and its
  // width; panorel chooses the pan-and-zoom form. 4099 asks for the next line.
  long (*processPath)(Layout_State *state, Layout_Iter *iter, const ObjInfo *item, int32_t widthLimit);
  long (*processImage)(Layout_State *state, Layout_Iter *iter, const ObjInfo *item, int32_t widthLimit, int panorel,
                       int inlinePlacement, Edr_Layout_StaticObject **placed, int32_t *width);
  long (*processBitmap)(Layout_State *state, Layout_Iter *iter, const ObjInfo *item, int32_t widthLimit, int panorel,
                        int inlinePlacement, Edr_Layout_StaticObject **placed, int32_t *width);
  long (*processCompactTable)(Layout_State *state, const ObjInfo *item);
  // The fill and stroke path objects of a path item (either may be null).
  long (*makePathObjects)(Layout_State *state, const ObjInfo *item, Edr_Layout_StaticObject **stroke,
                          Edr_Layout_StaticObject **fill);
  // A drawing group (manager kind 10) laid out in place.
  long (*processDrawing)(Layout_State *state, const ObjInfo *item);
};

// The installed table; every member is NULL until its subsystem fills it.
Layout_TextHooks *Layout_getTextHooks(void);
