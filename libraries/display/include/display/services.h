// Services of other subsystems that the display records and the page store call before those subsystems
// exist in this build.
//
// Each providing subsystem fills its table and installs it at start-up, before the first page is laid out,
// and leaves it in place until the last page is gone; until then the table is absent and the records do
// without the service (nothing owned of that kind is freed, boxes stay as they are, nothing is measured).
// The display library and the page store above it both read these tables.
#pragma once

#include <cstdint>

#include "display/staticobject.h"
#include "wasp/types.h"

struct WenaxContext;
struct Edr;
struct Edr_Object;
struct Edr_Style_Context;
struct Image;
struct Gradient_Fill;
struct Widget;
struct Layout_State;
struct Layout_TextAttrs;
struct Layout_TextAttrsCache;
struct ObjInfo;
struct Layout_CompactTable_Background;
struct Layout_CompactTable_Borders;
struct Layout_CompactTable_Rulers;
struct PartialLayout;
struct TabularStructure;
struct DisplayCont;
struct Edr_Layout_StaticObject;
struct Edr_Layout_Page;
struct Wasp_Bitmap;
struct Font_Handle;

// What drawing reads of a text run's interned attributes.
struct Edr_Layout_TextRun {
  Font_Handle *font;
  int32_t size;  // 16.16 points
  uint32_t flags;
  int32_t letterSpacing;
  int32_t wordSpacing;
  int32_t glyphScaleX;  // 16.16; 0 is no scaling
  int32_t underlineCount;
  int32_t underlineThickness;  // 0: the font's own
  int32_t underlineSpaces;
};

// The layout engine: interned text attributes, style readers, inline items, measuring and marquees.
struct Edr_Layout_LayoutServices {
  // Gives back one use of interned text attributes.
  void (*releaseTextAttrs)(Layout_TextAttrs *attrs);
  // Whether the style hides what it styles, with the state's flag bit 10 as the default for no setting.
  int (*styleIsHidden)(Layout_State *state, Edr_Style_Context *style);
  // The model object, style context and flags word of an inline item.
  void (*itemFields)(const ObjInfo *item, Edr_Object **object, Edr_Style_Context **style, uint32_t *flags);
  // How many of the characters fit in the width with the attributes, and their extent.
  long (*measureText)(Layout_TextAttrs *attrs, const char16_t *characters, int32_t count, int32_t width,
                      int32_t *fitted, int32_t *extent);
  // 1 when the attributes lay text out from right to left.
  int (*isRightToLeft)(const Layout_TextAttrs *attrs);
  // Interned attributes equal to the given ones but with the word spacing larger by extra.
  long (*widenTextAttrs)(Layout_TextAttrsCache *cache, Layout_TextAttrs *attrs, int32_t extra,
                         Layout_TextAttrs **out);
  // The box of the characters drawn with the attributes under the transform (null for the identity).
  long (*textBoundingBox)(WenaxContext *ctx, Layout_TextAttrs *attrs, const char16_t *characters, int32_t count,
                          const Wasp_Transform *transform, BoundingBox *box);
  // Carries the marquee state of a replaced page root over to the root that replaces it.
  void (*marqueePreserve)(DisplayCont *newRoot, DisplayCont *oldRoot);
  // The attributes as drawing reads them; 0, or 16 for none.
  long (*textRun)(const Layout_TextAttrs *attrs, Edr_Layout_TextRun *run);
  // The index of the character under the x offset of the characters drawn with the attributes, and 1 in
  // trailing when the offset lies in that character's trailing half; an error of the font engine.
  long (*caretPos)(const Layout_TextAttrs *attrs, int32_t x, const char16_t *characters, int32_t count,
                   int32_t *index, int32_t *trailing);
};

// Images and gradients.
struct Edr_Layout_ImageServices {
  void (*destroyImage)(Image *image);
  // The display resolution of the image in dots per inch.
  long (*getDispRes)(Image *image, int32_t *resolution);
  // The fifth value of the image's information (a decoder state); an error when it cannot be read.
  long (*getInfoState)(Image *image, int32_t *state);
  long (*copyGradient)(const Gradient_Fill *source, Gradient_Fill **out);
  void (*destroyGradient)(Gradient_Fill *gradient);
  // Moves the gradient's geometry origin.
  void (*translateGradient)(Gradient_Fill *gradient, int32_t dx, int32_t dy);
};

// Compact tables (worksheet grids) and workbooks.
struct Edr_Layout_CompactTableServices {
  void (*destroyBackground)(Layout_CompactTable_Background *background);
  void (*destroyBorders)(Layout_CompactTable_Borders *borders);
  void (*destroyRulers)(Layout_CompactTable_Rulers *rulers);
  // A new copy of the name of the document's worksheet with the index, none when it has no such sheet.
  long (*worksheetName)(Edr *doc, int32_t index, char16_t **name);
  // The grid kind's operations; until they are installed a grid draws nothing, costs nothing and keeps the
  // box it was given.
  LayoutObject_DrawFn draw;
  LayoutObject_CostFn cost;
  LayoutObject_GetBBoxFn getBBox;
};

// Bitmaps.
struct Edr_Layout_BitmapServices {
  // Frees a bitmap record and the pixels it owns.
  void (*destroy)(Wasp_Bitmap *bitmap);
  // Resizes the bitmap in place to the box of its old pixels, clearing with the context's plotters; an error
  // leaves it as it was.
  long (*resize)(WenaxContext *ctx, Wasp_Bitmap *bitmap, const BoundingBox *box);
};

// Display objects, widgets, the pan-and-zoom view and the selection.
typedef long (*Edr_Layout_PanZoomObjectFn)(Edr_Layout_StaticObject *object, void *user, Edr_Layout_Page *page,
                                           DisplayCont *container, int32_t offsetX, int32_t offsetY, uint32_t *flags);
struct Edr_Layout_DisplayServices {
  // The box of the widget drawn for the object, before the object's transform.
  long (*widgetGetBBox)(Widget *widget, Edr_Layout_StaticObject *object, BoundingBox *box);
  // The box of an image's alternative text as the renderer writes it; all zero when it cannot be measured.
  void (*measureAltText)(WenaxContext *ctx, const char16_t *text, BoundingBox *box);
  // The pan-and-zoom record that owns a tabular structure, its destruction, the copy of the scroll position
  // from an old record to a new one, the restriction of a pan and the walk of a pan-and-zoom page.
  long (*createPartialLayout)(TabularStructure *structure, PartialLayout **out);
  void (*destroyPartialLayout)(PartialLayout *partial);
  void (*copyPanPosition)(PartialLayout *newer, PartialLayout *older);
  long (*restrictPan)(PartialLayout *partial, int32_t *x0, int32_t *y0, int32_t *x1, int32_t *y1);
  long (*traverseStaticObjs)(Edr_Layout_Page *page, PartialLayout *partial, Edr_Layout_PanZoomObjectFn callback,
                             void *user, uint32_t *flags);
  // Redraws the selection highlight of the document.
  void (*updateSelectionHighlight)(Edr *doc);
  // 1 when the widget drawn for the object is hit at the point (the object's own coordinates), with the item
  // hit and the position in it.
  int (*widgetHitTest)(Widget *widget, Edr_Layout_StaticObject *object, Wasp_Point point, Edr_Object **hitObject,
                       int32_t *position);
};

// The renderer: the draw and cost operations of the kinds it draws. The kinds' constant tables reach them
// through this table, so that the records need nothing of the font engine or the image framework; until it
// is installed those kinds draw nothing and cost nothing.
struct Edr_Layout_RendererServices {
  LayoutObject_DrawFn textDraw;
  LayoutObject_CostFn textCost;
  LayoutObject_DrawFn pathDraw;
  LayoutObject_CostFn pathCost;
  LayoutObject_DrawFn imageDraw;  // both image kinds
  LayoutObject_CostFn imageCost;
  LayoutObject_CostFn imageUrlCost;
  LayoutObject_DrawFn boxDraw;
  LayoutObject_CostFn boxCost;
  LayoutObject_CheckPointFn pathCheckPoint;
};

void Edr_Layout_installLayoutServices(const Edr_Layout_LayoutServices *table);
void Edr_Layout_installImageServices(const Edr_Layout_ImageServices *table);
void Edr_Layout_installCompactTableServices(const Edr_Layout_CompactTableServices *table);
void Edr_Layout_installBitmapServices(const Edr_Layout_BitmapServices *table);
void Edr_Layout_installDisplayServices(const Edr_Layout_DisplayServices *table);
void Edr_Layout_installRendererServices(const Edr_Layout_RendererServices *table);

// The installed tables, null while absent.
const Edr_Layout_LayoutServices *Edr_Layout_layoutServices(void);
const Edr_Layout_ImageServices *Edr_Layout_imageServices(void);
const Edr_Layout_CompactTableServices *Edr_Layout_compactTableServices(void);
const Edr_Layout_BitmapServices *Edr_Layout_bitmapServices(void);
const Edr_Layout_DisplayServices *Edr_Layout_displayServices(void);
const Edr_Layout_RendererServices *Edr_Layout_rendererServices(void);
