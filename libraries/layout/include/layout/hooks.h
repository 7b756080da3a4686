// What layout needs of subsystems built above or beside it (notes, selections, the layout results store),
// reached through a table that stays empty until those subsystems install their operations.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Object;
struct Layout_State;
struct Font_Handle;
// A laid-out item of the layout results store.
struct Edr_Layout_StaticObject;

struct Layout_Hooks {
  // Gives a new child state its own claim on the footnote-reference list it copied; 0 or an error.
  long (*claimFootnoteRefs)(Layout_State *child);
  // Adds a text selection spanning a comment's range to the document's comment selections.
  long (*addCommentSelection)(Edr *document, Edr_Object *start, int32_t startOffset, Edr_Object *end,
                              int32_t endOffset);
  // A laid-out object's kind, box (in its own coordinates) and text font, and its vertical placement.
  int (*objectIsText)(const Edr_Layout_StaticObject *object);
  void (*objectGetBox)(const Edr_Layout_StaticObject *object, int32_t *y0, int32_t *y1);
  void (*objectGetFont)(const Edr_Layout_StaticObject *object, Font_Handle **font, int32_t *size);
  void (*objectSetVerticalAlignment)(Edr_Layout_StaticObject *object, int32_t offset, int32_t code);
};

// The installed table; every member is NULL until its subsystem fills it.
Layout_Hooks *Layout_getHooks(void);
