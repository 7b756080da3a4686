// The drawing API over the model's primitives.
#include "equation/EdrAPI.h"

#include "edr/edr.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "pal/mem.h"
#include "wasp/path.h"

#include <cmath>
#include <limits>

namespace {

// Returned before any document call when the api pointer, or the text in EdrAPI_drawText, is null.
// Success is 0 throughout, so callers can test for non-zero alone.
constexpr long kBadArgument = 8;

// Each style setter ends here. A style goes in as the group's last child, as paths and text do, so
// the order of calls is the order in the group and a style stands before what is drawn after it.
// The null check sits here because the setters build their property without touching api.
long appendStyle(EdrAPI *api, Edr_Style_Property *p) {
  if (api == nullptr) return kBadArgument;
  return Edr_Primitive_style(api->document, api->group, Edr_InsertPosition_LastChild, nullptr, p);
}

// A length property: the value in 16.16.
long appendLength(EdrAPI *api, int32_t id, double value) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  // A stroke width of 0.03125 is stored as 2048 and a font size of 1.0 as 65536; values too large
  // for 16.16 saturate in EdrAPI_toInt32.
  Edr_Style_setPropertyLength(&p, id, EdrAPI_toInt32(value * 65536.0));
  return appendStyle(api, &p);
}

// A closed path through the corners, in units of 1/65536.
long appendPath(EdrAPI *api, const int32_t (*points)[2], int count) {
  // Tested before the path is created, so this return has nothing to free.
  if (api == nullptr) return kBadArgument;
  Wasp_Path *path = nullptr;
  long err = Wasp_Path_create(&path, 0x10000);
  if (err != 0) return err;
  // The first corner is read without looking at count, so callers must pass at least one; the two
  // callers here pass 2 and 4.
  err = Wasp_Path_moveTo(path, points[0][0], points[0][1]);
  // The first failing segment ends the loop, and its error skips the close and reaches the cleanup
  // below.
  for (int i = 1; i < count && err == 0; ++i) err = Wasp_Path_lineTo(path, points[i][0], points[i][1]);
  if (err == 0) err = Wasp_Path_close(path);
  if (err != 0) {
    // Only a path that was not handed over is destroyed here. Once it goes to Edr_Primitive_path
    // this function does not touch it again.
    Wasp_Path_destroy(path);
    return err;
  }
  return Edr_Primitive_path(api->document, api->group, Edr_InsertPosition_LastChild, nullptr, path);
}

}  // namespace

// Saturates instead of casting blindly, because converting an out-of-range double to an integer is
// undefined in C++. A coordinate of 40000 scales to 2621440000 and becomes 2147483647. Values in
// range lose their fraction towards zero.
int32_t EdrAPI_toInt32(double value) {
  // NaN fails both comparisons below and would reach the cast, so it is caught first.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Holds the two pointers without taking ownership, so document and group must outlive the result.
// Returns null when memory runs out; the caller releases it with Pal_Mem_free, as
// renderEquationInEdr does.
EdrAPI *EdrAPI_create(Edr *document, Edr_Object *group) {
  auto *api = static_cast<EdrAPI *>(Pal_Mem_malloc(sizeof(EdrAPI)));
  if (api != nullptr) {
    api->document = document;
    api->group = group;
  }
  return api;
}

// The caller's y grows downwards and the stored one upwards, hence the minus: the point (1, 2)
// becomes (65536, -131072).
long EdrAPI_drawLine(EdrAPI *api, double x1, double y1, double x2, double y2) {
  const int32_t points[2][2] = {{EdrAPI_toInt32(65536.0 * x1), EdrAPI_toInt32(-65536.0 * y1)},
                                {EdrAPI_toInt32(65536.0 * x2), EdrAPI_toInt32(-65536.0 * y2)}};
  return appendPath(api, points, 2);
}

long EdrAPI_drawRect(EdrAPI *api, double x, double y, double w, double h) {
  // Both far edges are summed as doubles before the conversion, so a huge width saturates rather
  // than overflows. With x=1, y=2, w=3, h=4 the edges are left 65536, right 262144, bottom -393216
  // and top -131072.
  int32_t left = EdrAPI_toInt32(65536.0 * x), right = EdrAPI_toInt32(65536.0 * (x + w));
  int32_t bottom = EdrAPI_toInt32(-65536.0 * (y + h)), top = EdrAPI_toInt32(-65536.0 * y);
  const int32_t points[4][2] = {{left, bottom}, {right, bottom}, {right, top}, {left, top}};
  return appendPath(api, points, 4);
}

// The length counts UTF-16 units, not characters. A null text is refused even when the length is
// 0.
long EdrAPI_drawText(EdrAPI *api, const char16_t *text, std::size_t length) {
  if (api == nullptr || text == nullptr) return kBadArgument;
  return Edr_Primitive_text(api->document, api->group, Edr_InsertPosition_LastChild, nullptr, text, length);
}

long EdrAPI_setFontFamily(EdrAPI *api, const char16_t *family, std::size_t length) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  // The primitive keeps a copy: the text is only read.
  Edr_Style_setPropertyString(&p, Edr_Style_PropertyType_FontFamily, const_cast<char16_t *>(family),
                              static_cast<int64_t>(length));
  return appendStyle(api, &p);
}

long EdrAPI_setFontSize(EdrAPI *api, double size) { return appendLength(api, Edr_Style_PropertyType_FontSize, size); }

// x and y go in exactly as given, without the 65536 scaling that the length setters apply.
long EdrAPI_setOrigin(EdrAPI *api, int32_t x, int32_t y) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyPosition(&p, Edr_Style_PropertyType_Position, Edr_Style_PropertyValue_Kind_PositionedOrigins, x,
                                y);
  return appendStyle(api, &p);
}

long EdrAPI_setPathStyleStroked(EdrAPI *api) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_Stroked);
  return appendStyle(api, &p);
}

long EdrAPI_setStrokeColor(EdrAPI *api, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  const Edr_Style_Color colour{r, g, b, a};
  Edr_Style_setPropertyColor(&p, Edr_Style_PropertyType_WenaxStrokeColor, &colour);
  return appendStyle(api, &p);
}

long EdrAPI_setStrokeWidth(EdrAPI *api, double width) {
  return appendLength(api, Edr_Style_PropertyType_WenaxStrokeWidth, width);
}

// The six values must already be in 16.16 with any y flip done, as
// Graphics2D_Edr::setCurrentTransform prepares them. They are read before the null check on api,
// so the array must be valid in any case.
long EdrAPI_setTransform(EdrAPI *api, const int32_t values[6]) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_Matrix m{values[0], values[1], values[2], values[3], values[4], values[5]};
  Edr_Style_setPropertyTransform(&p, Edr_Style_PropertyType_WenaxTransform, &m);
  return appendStyle(api, &p);
}
