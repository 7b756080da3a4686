// Office Art shape outlines: a shape type, a box and eight adjust values, with a property table that gives
// a freeform its geometry box, vertices and segments; the outline and its extra paths are built and freed.
//
// Input: u16 type (the low byte's types, and some above 202), i32 width, i32 height, eight i32 adjusts
// (0x7FFFFFFF for an absent one), one flag byte (bit 0 no getter, bit 1 adjusts scaled far outside the
// integer range, bit 2 no extra-path list), u16 entry count, then the property table body.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vml/escher_drawing.h"
#include "vml/escher_path.h"
#include "vml/escher_properties.h"
#include "wasp/path.h"

namespace {

constexpr size_t kHeaderBytes = 2 + 4 + 4 + 8 * 4 + 1 + 2;

struct Adjusts {
  int32_t values[8];
  double scale;
};

double getAdjust(void *context, int32_t index, double defaultValue) {
  const auto *a = static_cast<const Adjusts *>(context);
  if (index < 0 || index >= 8) return defaultValue;
  return a->values[index] == INT32_MAX ? defaultValue : a->values[index] * a->scale;
}

int32_t read32(const uint8_t *p) {
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  int32_t s;
  std::memcpy(&s, &v, sizeof s);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kHeaderBytes) return 0;
  uint32_t type = uint32_t(data[0]) | uint32_t(data[1]) << 8;
  // Mostly the named types, sometimes the ones above them.
  type = type & 0x100 ? type & 0x1FF : type & 0xFF;
  int32_t width = read32(data + 2), height = read32(data + 6);
  Adjusts adjusts;
  for (int i = 0; i < 8; ++i) adjusts.values[i] = read32(data + 10 + 4 * i);
  uint8_t flags = data[42];
  adjusts.scale = (flags & 2) != 0 ? 1e12 : 1.0;

  Escher_Shape shape = {};
  shape.type = type;
  size_t rest = size - kHeaderBytes;
  uint32_t entries = uint32_t(data[43]) | uint32_t(data[44]) << 8;
  shape.properties = Escher_Properties_create(data + kHeaderBytes, rest, entries);
  Wasp_Path *path = nullptr;
  if (shape.properties == nullptr || Wasp_Path_create(&path, Wasp_Path_DefaultResolution) != 0) {
    Escher_Properties_destroy(shape.properties);
    return 0;
  }
  Escher_ExtraPath *extras = nullptr;
  // A freeform's adjust context is its shape record; the other types take the adjust table.
  void *context = type == 0 ? static_cast<void *>(&shape) : &adjusts;
  Escher_GetAdjustFn getter = (flags & 1) != 0 || type == 0 ? nullptr : getAdjust;
  Escher_makePath(nullptr, type, width, height, getter, context, 65536, path, (flags & 4) != 0 ? nullptr : &extras);
  Escher_destroyExtraPaths(extras);
  Wasp_Path_destroy(path);
  Escher_Properties_destroy(shape.properties);
  return 0;
}
