// What the Office Art layer installs in the libraries below it.
#include "vml/escher_services.h"

#include "compacttable/services.h"
#include "drawing/shapedefinitions.h"
#include "edr/services.h"
#include "vml/escher.h"
#include "vml/escher_path.h"
#include "vml/escher_shapetypes.h"

namespace {

const CompactTable_DrawingServices kDrawingServices{Escher_Drawing_destroy};

// The model's outlines (the annotation markers) take every adjust at its default and make no extra paths;
// the resolution stands for the shade unit.
long makeOfficeArtPath(WenaxContext *ctx, int32_t type, int32_t width, int32_t height, int32_t resolution,
                       Wasp_Path *path) {
  return Escher_makePath(ctx, uint32_t(type), width, height, nullptr, nullptr, resolution, path, nullptr);
}

// A drawing inserted into a presentation names a preset shape, any other one an Office Art shape type.
long validateAutoshapeType(const char *name, int presentation) { return Escher_validateAutoshapeType(name, presentation); }

const Edr_ShapeServices kShapeServices{validateAutoshapeType, makeOfficeArtPath};

}  // namespace

void Escher_installServices(void) {
  Edr_ShapeDefinition_installShapeNames(Escher_shape_name);
  CompactTable_installDrawingServices(&kDrawingServices);
  Edr_Services_installShape(&kShapeServices);
}
