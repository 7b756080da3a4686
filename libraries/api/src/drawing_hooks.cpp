// The drawing model's queries as the DrawingML handlers reach them: each takes the tree's read lock and
// hands its object back claimed, since the handlers call between their own tree operations. Also the Office
// Art builders as shape layout reaches them, and the gradient reader and maker of the chart elements' rule
// builders.
#include "drawing_hooks.h"

#include <cstddef>

#include "autoshape/autoshape.h"
#include "drawing/drawingqueries.h"
#include "drawingml/drawingml_hooks.h"
#include "drawingml/drml_chart_gradients.h"
#include "drawingml/drml_smartart.h"
#include "edr/chart.h"
#include "edr/edr-locks.h"
#include "edr/edrinternalapi.h"
#include "layout/shape.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "presentation/ppml_edit.h"
#include "presentation/presentationml.h"
#include "spreadsheetml/drawing.h"
#include "ssheet/palette.h"
#include "vml/escher_dash.h"
#include "vml/escher_gradient.h"
#include "vml/escher_path.h"
#include "wordml/hooks.h"

namespace {

// The SmartArt block the word-processing importer keeps beside its DrawingML block for one import.
void *createSmartArtTables() { return Dgmml_Parser_Tables_create(); }
void destroySmartArtTables(void *tables) { Dgmml_Parser_Tables_destroy(static_cast<Dgmml_Parser_Tables *>(tables)); }

// The object, claimed for the caller; NULL when there is none or the claim fails.
Edr_Object *claimed(Edr *doc, Edr_Object *object) {
  return object != nullptr && Edr_Object_claimReference(doc, object) == 0 ? object : nullptr;
}

template <Edr_Object *(*Query)(Edr *, Edr_Object *)>
Edr_Object *lockedGroupQuery(Edr *doc, Edr_Object *object) {
  if (doc == nullptr || Edr_readLockDocument(doc) != 0) return nullptr;
  Edr_Object *found = claimed(doc, Query(doc, object));
  Edr_readUnlockDocument(doc);
  return found;
}

long masterSlideFromDrawing(Edr *doc, Edr_Object *drawing, Edr_Object **master) {
  *master = nullptr;
  if (doc == nullptr) return 0;
  if (long err = Edr_readLockDocument(doc); err != 0) return err;
  Edr_Object *found = nullptr;
  long err = Edr_Drawing_masterSlideFromDrawing(doc, drawing, &found);
  if (err == 0 && found != nullptr) {
    err = Edr_Object_claimReference(doc, found);
    if (err == 0) *master = found;
  }
  Edr_readUnlockDocument(doc);
  return err;
}

long getPartName(Edr *doc, Edr_Object *object, char16_t **partName) {
  *partName = nullptr;
  if (doc == nullptr) return 0;
  if (long err = Edr_readLockDocument(doc); err != 0) return err;
  const char16_t *part = Edr_Drawing_getPartName(doc, object);
  long err = 0;
  if (part != nullptr) {
    *partName = ustrdup(part);
    if (*partName == nullptr) err = 1;
  }
  Edr_readUnlockDocument(doc);
  return err;
}

// Layout's extra paths are the Office Art library's records, read through its own declaration.
static_assert(sizeof(Layout_ExtraPath) == sizeof(Escher_ExtraPath) &&
                  offsetof(Layout_ExtraPath, kind) == offsetof(Escher_ExtraPath, kind) &&
                  offsetof(Layout_ExtraPath, value) == offsetof(Escher_ExtraPath, shade) &&
                  offsetof(Layout_ExtraPath, path) == offsetof(Escher_ExtraPath, path) &&
                  offsetof(Layout_ExtraPath, next) == offsetof(Escher_ExtraPath, next),
              "shape layout reads the Office Art extra paths as they are");

long makeShapePath(WenaxContext *ctx, uint32_t type, int32_t width, int32_t height, Layout_AdjustFn getAdjust,
                   void *data, int32_t unit, Wasp_Path *path, Layout_ExtraPath **extraPaths) {
  return Escher_makePath(ctx, type, width, height, getAdjust, data, unit, path,
                         reinterpret_cast<Escher_ExtraPath **>(extraPaths));
}

void destroyExtraPaths(Layout_ExtraPath *list) { Escher_destroyExtraPaths(reinterpret_cast<Escher_ExtraPath *>(list)); }

// The description as the Office Art library declares it; the stops stay the caller's.
Escher_GradientDesc description(const Layout_EscherGradient *g) {
  Escher_GradientDesc d{};
  d.type = g->type;
  d.first = g->colour;
  d.back = g->backColour;
  d.oneColour = g->oneColour;
  d.focus = g->focus;
  d.stops = g->stops;
  d.stopCount = g->stopCount;
  d.preset = g->preset;
  d.shadeType = g->shadeType;
  d.fillToRight = g->toRight;
  d.fillToBottom = g->toBottom;
  d.octant = g->angle;
  return d;
}

long makeGradient(const Layout_EscherGradient *g, Edr_Style_Gradient **gradient) {
  Escher_GradientDesc d = description(g);
  return Escher_makeGradient(&d, gradient);
}

void firstGradientColour(const Escher_GradientDesc *description, Edr_Style_Color *colour) {
  const Edr_Style_GradientStop &stop =
      description->stops != nullptr && description->stopCount > 0 ? description->stops[0] : description->first;
  if (stop.isIndex == 0) *colour = stop.c.color;
}

int isDrawingmlGradient(const Layout_EscherGradient *g) {
  Escher_GradientDesc d = description(g);
  return isDrawingmlGradientFill(&d) ? 1 : 0;
}

// An Office Art colour word of a chart fill as a plain colour: a palette word takes the workbook colour of
// the colour index in its low byte, any other word its red, green and blue, opaque.
void resolvePaletteWord(Edr_Style_GradientStop *stop, const uint32_t *palette) {
  const uint32_t word = stop->isIndex != 0 ? Edr_Chart_PaletteWord | (stop->c.colorIndex.index & 0xFFu)
                                           : SSheet_Colour_fromStyle(stop->c.color);
  // A palette word names no direct colour; index 240 among them reads as black.
  constexpr uint32_t kOpaque = 0xFF000000u;
  const uint32_t colour = (word & Edr_Chart_PaletteWord) != 0 ? SSheet_getColor(palette, word & 0xFFu, kOpaque)
                                                              : (word & 0x00FFFFFFu) | kOpaque;
  stop->isIndex = 0;
  stop->c.color = SSheet_Colour_toStyle(colour);
}

// The chart elements' gradients: the description's colour words resolved on a copy when a workbook palette
// comes with it (the XLS charts' fills), then made as every Office Art gradient is.
long makeChartGradient(const Escher_GradientDesc *d, const uint32_t *palette, Edr_Style_Gradient **gradient) {
  if (palette == nullptr || d == nullptr) return Escher_makeGradient(d, gradient);
  // The copy shares the stop array and the colours' transform lists, which making the gradient only reads.
  Escher_GradientDesc resolved = *d;
  resolvePaletteWord(&resolved.first, palette);
  if ((d->shadeType & Escher_ShadeType_OneColour) == 0) resolvePaletteWord(&resolved.back, palette);
  return Escher_makeGradient(&resolved, gradient);
}

}  // namespace

void Wenax_installDrawingHooks(void) {
  Layout_OfficeArtHooks *officeArt = Layout_getOfficeArtHooks();
  officeArt->makePath = makeShapePath;
  officeArt->destroyExtraPaths = destroyExtraPaths;
  officeArt->makeGradient = makeGradient;
  officeArt->isDrawingmlGradientFill = isDrawingmlGradient;
  officeArt->makeDashPattern = Escher_makeDashPattern;
  Drawingml_Hooks hooks = *Drawingml_getHooks();
  hooks.parentPlaceholder = Edr_Drawing_parentPlaceholder;
  hooks.groupGetDrawing = lockedGroupQuery<Edr_Drawing_groupGetDrawing>;
  hooks.groupGetSlide = lockedGroupQuery<Edr_Drawing_groupGetSlide>;
  hooks.masterSlideFromDrawing = masterSlideFromDrawing;
  hooks.getPartName = getPartName;
  hooks.setCurrentBoxEdr = Ssml_SsDrawing_setCurrentBoxEdr;
  hooks.processOleObject = Ppml_OLE_OD_processOleObject;
  hooks.attachSpPrivData = Ppml_Edit_attachSpPrivData;
  hooks.attachParaPrivData = Ppml_Edit_attachParaPrivData;
  Drawingml_installHooks(&hooks);
  const Drawingml_ChartGradients gradients{Drawingml_Autoshape_getGradientFill, Escher_makeGradient,
                                           firstGradientColour, Escher_GradientDesc_destroy};
  Drawingml_installChartGradients(&gradients);
  Edr_Chart_setGradientMaker(makeChartGradient);
  // A host or test that installed SmartArt blocks of its own keeps them.
  if (Wordml_getHooks()->dgmmlTablesCreate == nullptr) {
    Wordml_Hooks word = *Wordml_getHooks();
    word.dgmmlTablesCreate = createSmartArtTables;
    word.dgmmlTablesDestroy = destroySmartArtTables;
    Wordml_installHooks(&word);
  }
}
