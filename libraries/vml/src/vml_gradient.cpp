// VML gradient fills: the stops of a fill block by its focus, angle and colour list, and the direction of a
// linear gradient or the centre of a radial one, made into the model's gradient property.
#include <cstdint>

#include "edr/style.h"
#include "pal/mem.h"
#include "vml/vml_draw.h"
#include "vml/vml_obj.h"
#include "wasp/transform.h"

namespace {

constexpr int32_t kOne = 0x10000;
// −135 degrees in 16.16: the one angle at which a linear gradient keeps its colours in written order.
constexpr int32_t kSpecialAngle = int32_t(0xFF790000u);

struct Stop {
  int64_t position;
  Edr_Style_Color colour;
};

// The stops of the fill, up to 2n of its colour list or three of its two colours.
struct StopList {
  Stop *stops = nullptr;
  int32_t count = 0;
  ~StopList() { Pal_Mem_free(stops); }
  long allocate(int64_t n) {
    if (n <= 0 || n > INT32_MAX / int64_t(sizeof(Stop))) return 1;
    stops = static_cast<Stop *>(Pal_Mem_calloc(size_t(n), sizeof(Stop)));
    if (stops == nullptr) return 1;
    count = int32_t(n);
    return 0;
  }
};

long buildStops(const Vml_Fill &f, StopList *out) {
  const bool linear = f.type == Vml_FillType_Gradient;
  const bool special = f.angle == kSpecialAngle;
  const Vml_GradientStop *list = f.colourCount > 0 ? f.colours : nullptr;
  const int32_t n = list != nullptr ? f.colourCount : 0;
  auto inOrder = [&]() -> long {
    if (long err = out->allocate(n)) return err;
    for (int32_t i = 0; i < n; ++i) out->stops[i] = {int64_t(list[i].position), list[i].colour};
    return 0;
  };
  auto mirrored = [&]() -> long {
    if (long err = out->allocate(n)) return err;
    for (int32_t j = 0; j < n; ++j)
      out->stops[j] = {kOne - int64_t(list[n - 1 - j].position), list[n - 1 - j].colour};
    return 0;
  };
  auto two = [&](const Edr_Style_Color &a, const Edr_Style_Color &b) -> long {
    if (long err = out->allocate(2)) return err;
    out->stops[0] = {0, a};
    out->stops[1] = {kOne, b};
    return 0;
  };

  if (f.focus == 100 || f.focus == -100) {
    if (list != nullptr) return linear && !special ? mirrored() : inOrder();
    return linear && !special ? two(f.colour2, f.colour) : two(f.colour, f.colour2);
  }
  if (f.focus == 0) {
    if (list != nullptr) return linear && !special ? inOrder() : mirrored();
    return linear && !special ? two(f.colour, f.colour2) : two(f.colour2, f.colour);
  }
  // A reflected gradient: the colours run out to the focus and back.
  const bool negative = (f.focus >= 0 && f.angle < 0) || (f.focus < 0 && f.angle >= 0);
  const int32_t reflected = f.focus < 0 ? f.focus + 100 : f.focus;
  if (list != nullptr) {
    if (long err = out->allocate(2 * int64_t(n))) return err;
    const int64_t h = int64_t(list[n - 1].position) / 2;
    for (int32_t i = 0; i < n; ++i) {
      const int64_t half = int64_t(list[i].position) / 2;
      const Edr_Style_Color &own = list[i].colour;
      const Edr_Style_Color &back = list[n - 1 - i].colour;
      out->stops[i] = {half, negative ? back : own};
      out->stops[n + i] = {half + h, negative ? own : back};
    }
    return 0;
  }
  if (long err = out->allocate(3)) return err;
  const Edr_Style_Color &outer = negative ? f.colour2 : f.colour;
  const Edr_Style_Color &inner = negative ? f.colour : f.colour2;
  out->stops[0] = {0, outer};
  out->stops[1] = {int64_t(reflected) * kOne / 100, inner};
  out->stops[2] = {kOne, outer};
  return 0;
}

// The unit box's corner a linear gradient runs from and to: the direction (0, 1) turned by the angle and
// snapped to the axes and diagonals.
void linearGeometry(int32_t angle, int32_t g[4]) {
  g[0] = 0;
  g[1] = kOne;
  g[2] = 0;
  g[3] = 0;
  if (angle == 0) return;
  Wasp_Transform t;
  Wasp_Transform_setId(&t);
  Wasp_Transform_rotate(&t, angle);
  Wasp_Point p = {0, kOne};
  Wasp_Transform_transformPoint(&p, &t);
  g[0] = p.x > 0 ? kOne : 0;
  g[1] = p.y > 0 ? kOne : 0;
  g[2] = p.x < 0 ? kOne : 0;
  g[3] = p.y < 0 ? kOne : 0;
}

// One coordinate of a radial gradient's centre from the focus position.
void radialAxis(int32_t focus, int32_t *near, int32_t *far) {
  if (focus > 0 && focus < kOne) {
    *near = 0;
    *far = focus;
  } else {
    *near = int32_t(int64_t(kOne) - focus);
    *far = kOne;
  }
}

}  // namespace

long Vml_createGradientStyle(Edr_Style_Property *property, const Vml_Fill *fill) {
  if (property == nullptr || fill == nullptr) return 16;
  if (!fill->on || fill->type == Vml_FillType_Solid || fill->focus < -100 || fill->focus > 100) return 0;
  StopList stops;
  if (long err = buildStops(*fill, &stops)) return err;
  if (fill->type != Vml_FillType_Gradient && fill->type != Vml_FillType_GradientRadial) {
    // Tiles, patterns and frames are pictures, not gradients.
    Edr_Style_destroyProperty(property);
    Edr_Style_initialiseProperty(property);
    return 0;
  }
  int32_t kind = 0;
  int32_t g[4];
  if (fill->type == Vml_FillType_Gradient) {
    linearGeometry(fill->angle, g);
  } else {
    kind = 1;
    radialAxis(fill->focusX, &g[0], &g[2]);
    radialAxis(fill->focusY, &g[1], &g[3]);
  }
  Edr_Style_Gradient *gradient = nullptr;
  if (long err = Edr_Style_Gradient_create(&gradient, stops.count)) return err;
  gradient->words[0] = 1;
  gradient->units = 1;
  gradient->spread = 0;
  gradient->shape = kind;
  for (int i = 0; i < 4; ++i) gradient->geometry[i] = g[i];
  gradient->geometry[4] = 0;
  gradient->word = 0;
  for (int32_t i = 0; i < stops.count; ++i) {
    Edr_Style_GradientStop s = {};
    s.position = int32_t(stops.stops[i].position < 0 ? 0 : stops.stops[i].position > kOne ? kOne : stops.stops[i].position);
    s.c.color = stops.stops[i].colour;
    if (long err = Edr_Style_GradientStops_fill(gradient, i, &s)) {
      Edr_Style_Gradient_destroy(gradient);
      return err;
    }
  }
  Edr_Style_destroyProperty(property);
  Edr_Style_initialiseProperty(property);
  Edr_Style_setPropertyGradient(property, gradient);
  return 0;
}
