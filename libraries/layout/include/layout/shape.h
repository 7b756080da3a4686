// Drawing one shape: flips, rotation and size, group shapes with their child coordinate space, outlines from
// DrawingML presets (their guides evaluated), Office Art presets and freeform paths, fill, line, picture and
// clip, the containers the objects land in, pictures, theme style references and the shape's text.
#pragma once

#include <cstdint>

#include "edr/style.h"
#include "layout/drawing.h"
#include "wasp/types.h"

struct Edr_Layout_StaticObject;
struct LayoutPathAttrs;
struct Wasp_Path;
struct Image;

// The resolution of the paths of shapes.
constexpr int32_t kLayout_ShapePathResolution = 0x10000;
// Result of a shape object that is not a group, and of a colour that needs the missing palette.
constexpr long kLayout_ShapeNotGroup = 8;

// One sub-path of a freeform shape, with what its segments said of fill and line.
struct Layout_FreeformPathElement {
  int32_t noFill;
  int32_t noLine;
  int32_t hasFillColour;
  int32_t hasLineColour;
  Edr_Style_Color fillColour;
  Edr_Style_Color lineColour;
  Wasp_Path *path;  // owned
};
struct Layout_FreeformPaths {
  Layout_FreeformPathElement *elements;  // owned
  int32_t count;
  int32_t capacity;
};
// Appends an element, taking its path (1 out of memory, the path then freed).
long Layout_FreeformPaths_add(Layout_FreeformPaths *paths, const Layout_FreeformPathElement *element);
// Frees one element's path.
void destroyPathsElement(Layout_FreeformPathElement *element);
// Frees every element and the list.
void Layout_FreeformPaths_destroy(Layout_FreeformPaths *paths);

// The extra sub-paths of an Office Art preset: kind 0 a face shaded by the value (the unit times a
// luminance factor), kind 1 no fill; listed from the head. The Office Art library's own record has this
// shape.
struct Layout_ExtraPath {
  int32_t kind;
  int32_t value;
  Wasp_Path *path;
  Layout_ExtraPath *next;
};

// An Office Art gradient description, as the shape's fill properties give it; the Office Art library's own
// description has this shape, member for member.
struct Layout_EscherGradient {
  int32_t type;  // the fill type
  Edr_Style_GradientStop colour;
  Edr_Style_GradientStop backColour;
  uint32_t oneColour;  // the raw back colour of a one-colour shading
  int32_t focus;       // percent
  Edr_Style_GradientStop *stops;  // owned
  int32_t stopCount;
  int32_t preset;
  uint32_t shadeType;
  int32_t toRight;  // 16.16
  int32_t toBottom;
  int32_t angle;  // in steps of 45 degrees
};
// Frees the stop array.
void Layout_EscherGradient_finalise(Layout_EscherGradient *gradient);

// An adjust value of a shape by index, else the default.
typedef double (*Layout_AdjustFn)(void *data, int32_t index, double defaultValue);

// The Office Art builders, installed by the Office Art library's start-up; absent entries draw nothing.
struct Layout_OfficeArtHooks {
  long (*makePath)(WenaxContext *ctx, uint32_t type, int32_t width, int32_t height, Layout_AdjustFn getAdjust,
                   void *data, int32_t unit, Wasp_Path *path, Layout_ExtraPath **extraPaths);
  void (*destroyExtraPaths)(Layout_ExtraPath *list);
  long (*makeGradient)(const Layout_EscherGradient *description, Edr_Style_Gradient **gradient);
  int (*isDrawingmlGradientFill)(const Layout_EscherGradient *description);
  // A dash and gap array in path units ended by -1, freed with Pal_Mem_free; null without memory.
  int32_t *(*makeDashPattern)(int32_t dashStyle, int32_t capStyle, int32_t lineWidth);
};
Layout_OfficeArtHooks *Layout_getOfficeArtHooks(void);

// What displayPath draws an outline with besides its fill and stroke.
struct Layout_PathPaint {
  Edr_Style_Color lineColour;
  const Wasp_Transform *transform;  // the shape transform
  Layout_ContainerEntry *entry;     // unused; objects go to the top of the frame's stack
  int32_t rotation;                 // 16.16 degrees
  const Edr_Style_Gradient *gradient;
};

// Draws the frame's shape at the scales (16.16); 8 when the shape object is not a group.
long drawShape(Layout_ShapeFrame *frame, int32_t scaleX, int32_t scaleY);
// The first child group of a shape: the text it carries; null when it has none.
Edr_Object *Layout_Shape_textGroupOf(Edr_Object *shape);
// The outline of an Office Art preset, and of a DrawingML preset from its guides, each path handed to
// displayPath. The fill and stroke attributes stay the caller's.
long addShape(Layout_ShapeFrame *frame, int32_t officeArtType, const LayoutPathAttrs *fill, Edr_Style_Color fillColour,
              const LayoutPathAttrs *stroke, const Layout_PathPaint *paint);
long makeAndDisplayPath(Layout_ShapeFrame *frame, const Edr_ShapeDefinition *definition, const LayoutPathAttrs *fill,
                        Edr_Style_Color fillColour, const LayoutPathAttrs *stroke, const Layout_PathPaint *paint);
// A guide reference's value.
double getArg(const Layout_GuideContext *guides, uint32_t reference);
// Adjust value index of the shape (Drawing_adjustValue + index), else the default.
int32_t getAdj(const Layout_DrawingProperties *table, int32_t index, int32_t defaultValue);
// Turns one outline (taken over) into the shape's fill, picture and stroke objects. The attributes stay the
// caller's; either may be none.
long displayPath(Layout_ShapeFrame *frame, Wasp_Path *path, int isPicture, const LayoutPathAttrs *fill,
                 Edr_Style_Color fillColour, const LayoutPathAttrs *stroke, const Layout_PathPaint *paint);
// The colour of a drawing colour property (none: the default palette index, else black).
long setColor(Layout_ShapeFrame *frame, const Edr_Style_Property *colour, int32_t defaultIndex, Edr_Style_Color *out);
// Completes the gradient description from the shape's properties; 1 out of memory.
long Escher_readGradientFromProps(Layout_EscherGradient *gradient, const Layout_DrawingProperties *table);

// The shape's container stack.
long insertContainerAsLastChild(Layout_ShapeFrame *frame, DisplayCont *container);
// Runs draw with the layout state's display list swapped for one of its own, then moves what it drew (its
// clips and layers as containers) into a new container at the end of the shape's stack, so that it keeps
// its place among the shape's drawing and the flow list does not hold it. The running box is left as it
// was. 1 when memory runs out, else draw's error.
long Layout_Shape_drawIntoLastChild(Layout_ShapeFrame *frame, long (*draw)(Layout_ShapeFrame *, void *), void *data);
long insertContainerAheadOf(Layout_ShapeFrame *frame, DisplayCont *container);
// A container with a clip record (the outline copied, or none) under the drawing's current container.
long createClippingContainer(Layout_ShapeFrame *frame, const Wasp_Path *outline, int evenOdd, DisplayCont **out);
// Places a finished object into the top entry of the stack (or, for inline-scaled drawings, the line).
void insertShapeObject(Layout_ShapeFrame *frame, Edr_Layout_StaticObject *object);
// A picture: a tiled fill on the outline (owned by the object when ownsOutline) or an ImageUrl over the
// picture box (16.16, y up) with the crop (left, bottom, right, top) and flip.
long addImage(Layout_ShapeFrame *frame, Wasp_Path *outline, const BoundingBox *box, const int32_t *crop,
              const Edr_Style_Property *flip, Image *image, Edr_Style_Color fillColour,
              const Wasp_Transform *rotation, int ownsOutline, int tiled, int tileEnabled, int32_t sx, int32_t sy,
              int32_t tx, int32_t ty);
void flipTransform(const Edr_Layout_StaticObject *object, const Edr_Style_Property *flip, Wasp_Transform *transform);
// Merges the theme's line (colour property Drawing_lineColor) or fill style of the index into the table.
long applyStyleRef(Layout_ShapeFrame *frame, int32_t index, int32_t colourProperty);
// Lays out the shape's text group inside its text rectangle or area.
long callOriginalLayout(Layout_ShapeFrame *frame, Edr_Object *textGroup, int noInsets);

// The links of a slide text recoloured and underlined for layout, and put back.
struct Layout_SavedHyperlink {
  Edr_Object *run;
  Edr_Style_Property colour;
  Edr_Style_Property underline;
  int32_t colourSaved;
  int32_t underlineSaved;
};
static_assert(sizeof(Layout_SavedHyperlink) == 64, "saved hyperlink entries are 64 bytes");
struct Layout_SavedHyperlinks {
  Layout_SavedHyperlink *entries;  // owned
  int32_t count;
  int32_t capacity;
  int32_t made;  // the first call has run
};
// First call (list not made): recolours the text group's link runs, saving their rules' properties. Second
// call: puts every saved property back and frees the list.
long processHyperlinksStyle(Layout_ShapeFrame *frame, Edr *document, Edr_Object *textGroup,
                            Layout_SavedHyperlinks *list);

// Installs shape drawing into the drawing hooks.
void Layout_installShapes(void);
