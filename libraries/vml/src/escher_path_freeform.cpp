// The freeform outline of an Office Art shape: its geometry box, vertices and segment commands, with the
// vertex coordinates that name adjust values.
#include "escher_path_internal.h"
#include "vml/escher_drawing.h"
#include "vml/escher_freeform.h"
#include "vml/escher_properties.h"

namespace escher {
namespace {

// The number of a property, or the fallback when the set lacks it.
int32_t numberOr(const Escher_Properties *set, uint32_t id, int32_t fallback) {
  const Escher_PropertyEntry *entry = Escher_Properties_findProp(id, set);
  return entry != nullptr && entry->kind == Escher_PropKind_Number ? static_cast<int32_t>(entry->number) : fallback;
}

// The value a negative coordinate stands for: the adjust its low byte names, held to the geometry box's
// range on its axis (upper bound first), or the middle of the shape box when the shape has no such adjust.
int32_t adjustCoordinate(const Escher_Shape *shape, int32_t coordinate, int32_t low, int32_t high) {
  const Escher_PropertyEntry *entry = Escher_Properties_findProp(
      Escher_Prop_adjustValue + (uint32_t(coordinate) & 0xFF), shape != nullptr ? shape->properties : nullptr);
  if (entry == nullptr || entry->kind != Escher_PropKind_Number) return kShapeHalf;
  int32_t v = static_cast<int32_t>(entry->number);
  if (v > high) v = high;
  if (v < low) v = low;
  return v;
}

// offset·extent/range, truncated toward zero; 0 for an empty range.
int32_t mapped(int64_t offset, int32_t extent, int64_t range) {
  return range == 0 ? 0 : wrap32(offset * extent / range);
}

}  // namespace

void adjustFreeformCoords(int32_t *points, int32_t count, void *freeformContext, int32_t resolveAdjusts) {
  const auto *f = static_cast<const FreeformContext *>(freeformContext);
  int64_t xRange = int64_t{f->geoRight} - f->geoLeft, yRange = int64_t{f->geoBottom} - f->geoTop;
  for (int32_t i = 0; i < count; ++i) {
    int32_t x = points[2 * i], y = points[2 * i + 1];
    if (resolveAdjusts) {
      if (x < 0) x = adjustCoordinate(f->shape, x, f->geoLeft, f->geoRight);
      if (y < 0) y = adjustCoordinate(f->shape, y, f->geoTop, f->geoBottom);
    }
    // The geometry box counts y downwards; the outline's frame counts it upwards.
    points[2 * i] = mapped(int64_t{x} - f->geoLeft, f->width, xRange);
    points[2 * i + 1] = mapped(int64_t{f->geoBottom} - y, f->height, yRange);
  }
}

long freeForm(Wasp_Path *path, const Escher_Shape *shape, int32_t width, int32_t height) {
  const Escher_Properties *set = shape != nullptr ? shape->properties : nullptr;
  FreeformContext f = {shape,
                       width,
                       height,
                       numberOr(set, Escher_Prop_geoLeft, 0),
                       numberOr(set, Escher_Prop_geoTop, 0),
                       numberOr(set, Escher_Prop_geoRight, kShapeBox),
                       numberOr(set, Escher_Prop_geoBottom, kShapeBox)};
  const Escher_PropertyEntry *vertices = Escher_Properties_findProp(Escher_Prop_pVertices, set);
  const Escher_PropertyEntry *segments = Escher_Properties_findProp(Escher_Prop_pSegmentInfo, set);
  if (vertices == nullptr || segments == nullptr || vertices->kind != Escher_PropKind_Array ||
      segments->kind != Escher_PropKind_Array || vertices->array == nullptr || segments->array == nullptr)
    return 0;
  const Escher_PropertyArray *v = vertices->array, *s = segments->array;
  // Vertices of 4 bytes are pairs of 16-bit coordinates, any other size pairs of 32-bit ones.
  int is32 = (v->elementSize & 0xFF) != 4;
  const uint8_t *cursor = Escher_PropertyArray_elements(v);
  const uint8_t *end = cursor + size_t(v->count) * size_t(v->elementSize);
  if (s->elementSize < 2) return 0;
  const uint8_t *segment = Escher_PropertyArray_elements(s);
  int32_t stop = 0;
  for (int32_t i = 0; i < s->count && stop == 0; ++i, segment += s->elementSize) {
    uint32_t word = uint32_t(segment[0]) | uint32_t(segment[1]) << 8;
    auto command = uint8_t(word >> 8);
    uint32_t count = uint32_t(command & 0x1F) << 8 | (word & 0xFF);
    if (long err = Escher_Direct_processFreeformCommand(command, nullptr, path, is32, count, &cursor, end, &stop,
                                                        adjustFreeformCoords, &f))
      return err;
  }
  return 0;
}

}  // namespace escher
