// The small drawing API the equation backend draws through: each call appends one primitive as the last
// child of the target group.
#pragma once

#include <cstddef>
#include <cstdint>

struct Edr;
struct Edr_Object;

struct EdrAPI {
  Edr *document;
  Edr_Object *group;
};
static_assert(sizeof(EdrAPI) == 16, "the drawing handle is the document and the target group");

// A handle on the group, null when memory runs out; the caller frees it with Pal_Mem_free.
EdrAPI *EdrAPI_create(Edr *document, Edr_Object *group);

// A closed path from (x1, y1) to (x2, y2), y negated: the model's y axis points up.
long EdrAPI_drawLine(EdrAPI *api, double x1, double y1, double x2, double y2);
// A rectangle path from (x, -(y + h)) to (x + w, -y).
long EdrAPI_drawRect(EdrAPI *api, double x, double y, double w, double h);
long EdrAPI_drawText(EdrAPI *api, const char16_t *text, std::size_t length);
long EdrAPI_setFontFamily(EdrAPI *api, const char16_t *family, std::size_t length);
// FontSize in 16.16 inches.
long EdrAPI_setFontSize(EdrAPI *api, double size);
// Position with positioned origins.
long EdrAPI_setOrigin(EdrAPI *api, int32_t x, int32_t y);
long EdrAPI_setPathStyleStroked(EdrAPI *api);
long EdrAPI_setStrokeColor(EdrAPI *api, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// WenaxStrokeWidth in 16.16.
long EdrAPI_setStrokeWidth(EdrAPI *api, double width);
// WenaxTransform: a, b, c, d, e, f.
long EdrAPI_setTransform(EdrAPI *api, const int32_t values[6]);

// A double as a 32-bit value, truncated toward zero and held to the range (not a number gives 0).
int32_t EdrAPI_toInt32(double value);
