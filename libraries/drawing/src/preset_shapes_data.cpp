// The compiled-in DrawingML preset shape document, gzip-compressed (generated: see data/preset_shapes.inc).
#include <cstddef>
#include <cstdint>

#include "drawing/shapedefinitions.h"

namespace {
#include "../data/preset_shapes.inc"
}  // namespace

const uint8_t *const Edr_PresetShapes_gzip = kPresetShapesGzip;
const size_t Edr_PresetShapes_gzipLength = sizeof(kPresetShapesGzip);
