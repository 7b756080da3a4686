// Drawing layout: a drawing group (manager kind 10, the shapes of a slide or of a floating shape group) laid
// out shape by shape into display containers, with the master slide's colour scheme, background and
// objects, the text of empty placeholders, and the shape property table each shape is drawn from.
#pragma once

#include <cstdint>

#include "edr/style.h"
#include "wasp/types.h"

struct WenaxContext;
struct Edr;
struct Edr_Object;
struct Edr_DrawingInfo;
struct Edr_Style_Context;
struct Edr_Style_Palette;
struct Edr_Layout_StaticObject;
struct Edr_Layout_Fill;
struct Edr_Layout_FillTile;
struct DisplayCont;
struct Layout_State;
struct ObjInfo;
struct Image;

// One slot per property id 0 to 877.
constexpr int32_t kLayout_DrawingPropertySlots = Edr_Style_PropertyType_Drawing_Last;
// The mark that every object of a slide's background shape carries (static-object flag bit 24).
constexpr uint32_t kLayout_DrawingBackgroundFlag = 1u << 24;
// The walk along a shape's master shapes (Drawing_hspMaster) gives up after this many steps.
constexpr int32_t kLayout_DrawingMaxMasterSteps = 64;
// How deep the master slides of a slide nest (a slide, its layout and the layout's master, with room to
// spare); a master met again on the way down is not laid out again.
constexpr int32_t kLayout_DrawingMaxMasterDepth = 8;

// The properties of the shape being drawn: each slot empty or an owned copy; the ids filled are listed so
// that clearing costs what was filled.
struct Layout_DrawingProperties {
  Edr_Style_Property slots[kLayout_DrawingPropertySlots];
  uint8_t filled[kLayout_DrawingPropertySlots];
  uint16_t used[kLayout_DrawingPropertySlots];
  int32_t count;
};

struct Edr_ShapeDefinition;
// What a DrawingML preset's guides are evaluated against: the shape's properties, the preset, its constants,
// the guides computed so far and the shape's size (16.16 inches).
constexpr int32_t kLayout_GuideSlots = 292;
struct Layout_GuideContext {
  const Layout_DrawingProperties *properties;
  const Edr_ShapeDefinition *definition;
  int32_t constantCount;
  const int32_t *constants;
  int32_t guideCount;
  double guides[kLayout_GuideSlots];
  int32_t w;
  int32_t h;
  int32_t ss;
};

struct Layout_DrawingContext {
  WenaxContext *render;
  Edr *document;
  Edr_DrawingInfo *drawingInfo;
  Layout_State *state;
  Edr_Style_Context *style;  // the drawing's computed style, not owned
  Edr_Object *drawing;       // the drawing group of the layout item
  Edr_Style_Palette *palette;  // an owned copy, or none
  DisplayCont *container;      // where shapes are placed
  int32_t masterLayer;
  int32_t inlineScale;
  int32_t width;  // from Drawing_ClientAnchorSize
  int32_t height;
  uint16_t textWrapping;  // WenaxTextWrapping of the enclosing anchor
  int32_t smartArt;
  int32_t contentPart;
  // Style-name atoms, looked up and never added; 0 when the document has none.
  uint32_t shapeAtom;
  uint32_t backgroundAtom;
  uint32_t masterBackgroundAtom;
  uint32_t masterObjectsAtom;
  uint32_t masterSchemeAtom;
  // Set while the background shape is drawn: its objects get the background mark.
  int32_t drawingBackground;
  Layout_GuideContext guides;
  // The drawing groups being walked, outermost first.
  Edr_Object *walking[kLayout_DrawingMaxMasterDepth];
  int32_t walkDepth;
  // The drawing's box as placed on the line (inline-scaled drawings).
  BoundingBox placedBox;
  Layout_DrawingProperties properties;
};

// One entry of a shape's container stack.
struct Layout_ContainerEntry {
  DisplayCont *parent;
  DisplayCont *group;  // or none
  DisplayCont *container;
  Edr_Layout_StaticObject *last;  // the last object placed, or none
};
static_assert(sizeof(Layout_ContainerEntry) == 32, "container stack entries are 32 bytes");

struct Layout_ContainerStack {
  Layout_ContainerEntry *entries;  // owned
  int32_t count;
  int32_t capacity;
};
// Pushes a copy of the entry (1 out of memory); pops the top entry, none when empty.
long Layout_ContainerStack_push(Layout_ContainerStack *stack, const Layout_ContainerEntry *entry);
void Layout_ContainerStack_pop(Layout_ContainerStack *stack);
void Layout_ContainerStack_free(Layout_ContainerStack *stack);

// What lives while one shape is drawn.
struct Layout_ShapeFrame {
  Layout_DrawingContext *context;
  Layout_DrawingProperties *properties;
  Edr_Object *shape;
  BoundingBox area;  // 16.16 inches, y growing downward; an inverted pair stands for a flip
  int32_t rotation;  // 16.16 degrees, cumulative over the enclosing group shapes
  int32_t width;     // for geometry, signed
  int32_t height;
  Layout_ContainerStack stack;
  uint32_t hidden;
  int32_t insets[4];
  DisplayCont *lastContainer;
  int32_t flipH;  // this shape's flips
  int32_t flipV;
  int32_t groupFlipH;  // the flips of the enclosing group shape
  int32_t groupFlipV;
  int32_t depth;        // 1 for a top-level shape, one more per group level
  int32_t inGroup;      // drawn as a child of a group shape
  int32_t xlsxGroup;    // a group shape of a workbook was met on the way down
  int32_t recordIds;    // shape ids are recorded (every pass of the drawing runs)
  int32_t crop[4];      // the picture's crop: left, bottom, right, top (16.16 fractions)
  BoundingBox textRect;  // set by DrawingML presets; all zero for none
  int32_t clipNeeded;
  int32_t clipWithOutline;
};

// What drawing layout reaches in subsystems that install it later: the drawing of one shape into its frame's
// containers (scales in 16.16), and presentation animation's preparation of a timing child and its record
// of the shapes met. Absent entries do nothing.
struct Layout_FreeformPaths;
struct Layout_DrawingHooks {
  long (*drawShape)(Layout_ShapeFrame *frame, int32_t scaleX, int32_t scaleY);
  long (*pptxAnimationPrepare)(Layout_State *state, Edr_Object *child);
  long (*pptxAnimationRecordShapeId)(Layout_State *state, const char *name, int group);
  // The sub-paths of a freeform shape from its vertex and segment arrays, appended to the list.
  long (*createFreeformPath)(Layout_ShapeFrame *frame, const Edr_Style_Property *vertices,
                             const Edr_Style_Property *segments, Layout_FreeformPaths *paths);
  // A metafile picture played into the shape's containers over the picture box (16.16, y up).
  long (*addWmf)(Layout_ShapeFrame *frame, const BoundingBox *box, const uint8_t *data, uint64_t length,
                 DisplayCont *clip, const Wasp_Transform *rotation);
};
Layout_DrawingHooks *Layout_getDrawingHooks(void);

// Lays out the drawing group of the item; 1 out of memory, else the first error of the walk.
long Layout_Drawing_process(Layout_State *state, const ObjInfo *item);
// The recursive walk over a drawing group with the three passes.
long processDrawing(Layout_DrawingContext *context, Edr_Object *group, int background, int objects, int scheme);

// The property in the slot, none for an empty slot or an id above 877.
const Edr_Style_Property *Layout_Drawing_getProperty(const Layout_DrawingProperties *table, int32_t id);
// Fills the table from the shape's three rule sets and, along Drawing_hspMaster, its master shapes'
// (merged: bit sets OR-ed). 1 out of memory.
long applyRules(Layout_DrawingProperties *table, Layout_DrawingContext *context, Edr_Object *shape, int merge);
// Copies the rule's properties into the table's empty slots and ORs bit sets into filled ones, leaving out
// the property skipId (-1 none). 1 out of memory.
long Layout_Drawing_mergeRule(Layout_DrawingProperties *table, Edr_StyleRule *rule, int32_t skipId);
// Clears the frame's table and fills it for its shape.
long Shape_setupStyles(Layout_ShapeFrame *frame);
void clearDownProperties(Layout_DrawingProperties *table);
// Whether the object's group type is the name (false without one).
int isObjectOfType(Edr *document, Edr_Object *object, const char *name);
// Whether the property is a bit set whose bits are merged.
int isCollection(int32_t id);
// The shape's anchor box: the child anchor, else the client anchor (*fromClientAnchor set); 0 and nothing
// written when neither gives a box.
int getShapeBox(const Layout_DrawingProperties *table, BoundingBox *box, int *fromClientAnchor);
// Reports the shape's id to presentation animation and gives its atom (0 when it has none).
long recordShapeIdIfAvailable(Edr *document, Edr_Object *shape, Layout_State *state, uint32_t *atom);
// Sets the text shown for an empty or master-linked placeholder before the shape is drawn; *skip when the
// shape is not to be drawn.
long storePlaceholderText(Layout_DrawingContext *context, Edr_Object *shape, int *skip);
// The fill of a shape's properties: its picture (metafile bytes or an image), whether the fill turns with the
// shape, its gradient and its tiling.
long Layout_Drawing_getFillData(Edr *document, const Layout_DrawingProperties *table, const uint8_t **metafile,
                                Image **image, uint64_t *metafileLength, int *shapeAnchored,
                                const Edr_Style_Gradient **gradient, int *tileEnabled, int32_t *tileSx,
                                int32_t *tileSy, int32_t *tileTx, int32_t *tileTy);

// Installs drawing layout in the block dispatch and inline layout.
void Layout_installDrawing(void);
