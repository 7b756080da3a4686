// What the Office Art layer installs in the libraries below it.
#include "vml/escher_services.h"

#include "compacttable/services.h"
#include "drawing/shapedefinitions.h"
#include "vml/escher.h"
#include "vml/escher_shapetypes.h"

namespace {

const CompactTable_DrawingServices kDrawingServices{Escher_Drawing_destroy};

}  // namespace

void Escher_installServices(void) {
  Edr_ShapeDefinition_installShapeNames(Escher_shape_name);
  CompactTable_installDrawingServices(&kDrawingServices);
}
