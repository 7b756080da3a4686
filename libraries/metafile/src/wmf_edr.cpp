// The player's output bound to the document model: style objects, compact paths, texts, images and clips
// appended to one picture group in drawing order.
#include "metafile/wmf_edr.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "fs/file.h"
#include "metafile/wmf.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "wasp/compact_path.h"
#include "wasp/path.h"
#include "wmf_internal.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

constexpr int32_t kLast = Edr_InsertPosition_LastChild;
constexpr uint32_t kOpaque = 0xFF000000u;
// Tenths of a degree to radians, turning the other way: escapements run anticlockwise, the model's y down.
constexpr double kEscapementToRadians = -0.0017453292519888888;
constexpr double kUnit = 65536.0;
// FontWeight keywords 100 to 900.
constexpr uint16_t kWeights[9] = {
    V::Edr_Style_PropertyValue_100, V::Edr_Style_PropertyValue_200, V::Edr_Style_PropertyValue_300,
    V::Edr_Style_PropertyValue_400, V::Edr_Style_PropertyValue_500, V::Edr_Style_PropertyValue_600,
    V::Edr_Style_PropertyValue_700, V::Edr_Style_PropertyValue_800, V::Edr_Style_PropertyValue_900};

// The binding's state, one per call.
struct WMF_EdrTarget {
  Edr *document = nullptr;
  Edr_Object *group = nullptr;      // claimed handle of the picture's group
  Edr_Object *textGroup = nullptr;  // the group for which cachedStyle holds; null at first
  WMF_Style cachedStyle{};          // the last text style written, its face the binding's own copy
  Edr_Style_Property property{};    // the property being built
  CompactPath compactPath{};        // the shapes not yet emitted
  CompactPath_Attrs attributes{};   // what the next path is filed under
  int32_t originPending = 0;        // 1 from the player's origin notice until a position is written
  uint64_t clipsPushed = 0;         // clips written and not yet popped
  uint64_t clipsSkipped = 0;        // clips left out and not yet popped: the innermost ones
  uint64_t clipPushes = 0;          // clips written in all
  uint64_t maxClipDepth = WMF_DefaultMaxClipDepth;
  uint64_t maxClipPushes = WMF_DefaultMaxClipPushes;
};

WMF_EdrTarget *self(void *user) { return static_cast<WMF_EdrTarget *>(user); }

int32_t negated(int32_t v) { return v == INT32_MIN ? INT32_MAX : -v; }

uint32_t opaque(const uint8_t rgb[4]) { return kOpaque | rgb[0] | uint32_t{rgb[1]} << 8 | uint32_t{rgb[2]} << 16; }

Edr_Style_Color colourOf(const uint8_t rgba[4]) { return Edr_Style_Color{rgba[0], rgba[1], rgba[2], rgba[3]}; }

// Adds the target's property as a style object appended to the group; the property's payload stays the
// caller's.
long addStyle(WMF_EdrTarget *t, Edr_Object *group) {
  return Edr_Primitive_style(t->document, group, kLast, nullptr, &t->property);
}

long addKeyword(WMF_EdrTarget *t, Edr_Object *group, int32_t id, uint16_t value) {
  Edr_Style_initialiseProperty(&t->property);
  Edr_Style_setPropertyType(&t->property, id, value);
  return addStyle(t, group);
}

long addLength(WMF_EdrTarget *t, int32_t id, int32_t value) {
  Edr_Style_initialiseProperty(&t->property);
  Edr_Style_setPropertyLength(&t->property, id, value);
  return addStyle(t, t->group);
}

long addColour(WMF_EdrTarget *t, int32_t id, const Edr_Style_Color &c) {
  Edr_Style_initialiseProperty(&t->property);
  Edr_Style_setPropertyColor(&t->property, id, &c);
  return addStyle(t, t->group);
}

long addPosition(WMF_EdrTarget *t, int32_t x, int32_t y) {
  Edr_Style_initialiseProperty(&t->property);
  Edr_Style_setPropertyPosition(&t->property, P::Edr_Style_PropertyType_Position,
                                V::Edr_Style_PropertyValue_Kind_PositionedOrigins, x, y);
  t->originPending = 0;
  return addStyle(t, t->group);
}

// A clip push carrying the path; the style object keeps a copy, the path stays the caller's.
long addClipPath(WMF_EdrTarget *t, Wasp_Path *path) {
  // Pops undo the innermost clip first, so a clip left out is always the one the next pop matches.
  if (t->clipsSkipped > 0 || t->clipsPushed >= t->maxClipDepth || t->clipPushes >= t->maxClipPushes) {
    t->clipsSkipped++;
    return 0;
  }
  t->clipsPushed++;
  t->clipPushes++;
  Edr_Style_initialiseProperty(&t->property);
  Edr_Style_setPropertyClipPath(&t->property, V::Edr_Style_PropertyValue_Kind_PushNonZero, path);
  long err = addStyle(t, t->group);
  Edr_Style_clearProperty(&t->property);
  return err;
}

// Files the pending path into the compact path under the current attributes.
long filePending(WMF_EdrTarget *t, Wasp_Path **pending) {
  if (pending == nullptr || *pending == nullptr) return 0;
  long err = CompactPath_addPath(&t->compactPath, *pending, &t->attributes);
  Wasp_Path_destroy(*pending);
  *pending = nullptr;
  return err;
}

// ---- The callbacks, in slot order ----

long getEdrWenax(void *user, WenaxContext **out) {
  *out = Edr_getWenaxContext(self(user)->document);
  return 0;
}

long setEdrCpStyle(void *user, Wasp_Path **pending, int32_t inBracket, WMF_Style *style, int32_t rop2Xor) {
  WMF_EdrTarget *t = self(user);
  if (inBracket == 0)
    if (long err = filePending(t, pending)) return err;
  t->attributes.fillColour = 0;
  t->attributes.strokeColour = 0;
  if (style->mode == WMF_StyleMode_StrokeAndFill || style->mode == WMF_StyleMode_Fill) {
    t->attributes.fillRule = style->fillRule;
    // A fill drawn while the line raster operation is XOR shows at half opacity.
    t->attributes.halfAlpha = rop2Xor;
    t->attributes.fillColour = opaque(style->fillColour);
  }
  if (style->mode == WMF_StyleMode_StrokeAndFill || style->mode == WMF_StyleMode_Stroke) {
    t->attributes.stroke.width = style->penWidth;
    t->attributes.strokeColour = opaque(style->penColour);
  }
  return 0;
}

long createEdrPath(void *user, Wasp_Path **pending, WMF_Style *) {
  WMF_EdrTarget *t = self(user);
  if (long err = filePending(t, pending)) return err;
  if (t->compactPath.used == 0) return 0;
  long err = t->compactPath.used > INT32_MAX ? WMF_Err_NoMemory : 0;
  if (err == 0 && t->originPending) err = addPosition(t, 0, 0);
  if (err == 0)
    err = Edr_Primitive_compactPath(t->document, t->group, kLast, nullptr, t->compactPath.words,
                                    static_cast<int32_t>(t->compactPath.used));
  // The next path starts a list of its own; the attributes keep their values.
  CompactPath_finalise(&t->compactPath);
  CompactPath_initialise(&t->compactPath);
  return err;
}

uint16_t weightKeyword(int32_t weight) {
  int32_t w = (weight - 50) / 100;
  return kWeights[w < 0 ? 0 : w > 8 ? 8 : w];
}

long setEdrTextStyle(void *user, WMF_Style *style) {
  WMF_EdrTarget *t = self(user);
  const bool fresh = t->textGroup != t->group;
  const WMF_Style &was = t->cachedStyle;
  auto changed = [&](int32_t now, int32_t before) { return fresh || now != before; };
  long err = 0;
  if (fresh || std::memcmp(style->fillColour, was.fillColour, 4) != 0)
    err = addColour(t, P::Edr_Style_PropertyType_Color, colourOf(style->fillColour));
  if (err != 0) return err;
  if (style->fontFace == nullptr) return WMF_Err_BadArgument;
  if (fresh || was.fontFace == nullptr || ustrcmp(style->fontFace, was.fontFace) != 0) {
    Edr_Style_initialiseProperty(&t->property);
    Edr_Style_setPropertyString(&t->property, P::Edr_Style_PropertyType_FontFamily, style->fontFace,
                                static_cast<int64_t>(ustrlen(style->fontFace)));
    err = addStyle(t, t->group);
    // The face stays the player's.
    Edr_Style_clearProperty(&t->property);
    if (err != 0) return err;
  }
  if (changed(style->fontHeight, was.fontHeight))
    if ((err = addLength(t, P::Edr_Style_PropertyType_FontSize, style->fontHeight))) return err;
  if (changed(style->weight, was.weight))
    if ((err = addKeyword(t, t->group, P::Edr_Style_PropertyType_FontWeight, weightKeyword(style->weight)))) return err;
  if (changed(style->italic, was.italic))
    if ((err = addKeyword(t, t->group, P::Edr_Style_PropertyType_FontStyle,
                          style->italic == 2 ? V::Edr_Style_PropertyValue_Italic : V::Edr_Style_PropertyValue_Normal)))
      return err;
  if (changed(style->underline, was.underline))
    if ((err = addKeyword(
             t, t->group, P::Edr_Style_PropertyType_WenaxUnderlineType,
             style->underline == 2 ? V::Edr_Style_PropertyValue_Underline : V::Edr_Style_PropertyValue_None)))
      return err;
  if (changed(style->alignH, was.alignH)) {
    uint16_t align = style->alignH == 0   ? V::Edr_Style_PropertyValue_Left
                     : style->alignH == 2 ? V::Edr_Style_PropertyValue_Right
                                          : V::Edr_Style_PropertyValue_Center;
    if ((err = addKeyword(t, t->group, P::Edr_Style_PropertyType_TextAlign, align))) return err;
  }
  if (changed(style->alignV, was.alignV)) {
    uint16_t align = style->alignV == 0   ? V::Edr_Style_PropertyValue_Top
                     : style->alignV == 2 ? V::Edr_Style_PropertyValue_Bottom
                                          : V::Edr_Style_PropertyValue_Baseline;
    if ((err = addKeyword(t, t->group, P::Edr_Style_PropertyType_VerticalAlign, align))) return err;
  }
  if (changed(style->rightToLeft != 0, was.rightToLeft != 0))
    if ((err = addKeyword(t, t->group, P::Edr_Style_PropertyType_Direction,
                          style->rightToLeft ? V::Edr_Style_PropertyValue_Rtl : V::Edr_Style_PropertyValue_Ltr)))
      return err;
  t->textGroup = t->group;
  char16_t *face = t->cachedStyle.fontFace;
  bool copyFailed = false;
  if (face == nullptr || ustrcmp(face, style->fontFace) != 0) {
    Pal_Mem_free(face);
    face = ustrdup(style->fontFace);
    copyFailed = face == nullptr;
  }
  // Without its copy the cached face is null, and the next text writes its face again.
  t->cachedStyle = *style;
  t->cachedStyle.fontFace = face;
  return copyFailed ? WMF_Err_NoMemory : 0;
}

long createEdrText(void *user, WMF_Style *style, int32_t escapement, uint64_t point, const char16_t *chars,
                   int32_t count) {
  WMF_EdrTarget *t = self(user);
  const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(point));
  const int32_t y = static_cast<int32_t>(static_cast<uint32_t>(point >> 32));
  if (long err = addPosition(t, x, negated(y))) return err;
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  if (escapement == 0) {
    // A text the model cannot take is left out of the picture; the rest still plays.
    Edr_Primitive_text(t->document, t->group, kLast, nullptr, chars, n);
    return 0;
  }
  const double theta = escapement * kEscapementToRadians;
  const int32_t c = static_cast<int32_t>(std::cos(theta) * kUnit);
  const int32_t s = static_cast<int32_t>(std::sin(theta) * kUnit);
  Edr_Object *rotated = nullptr;
  if (long err = Edr_Primitive_group(t->document, t->group, kLast, 0, &rotated)) return err;
  auto *matrix = static_cast<Edr_Style_Matrix *>(Pal_Mem_malloc(sizeof(Edr_Style_Matrix)));
  if (matrix != nullptr) {
    *matrix = {c, negated(s), s, c, 0, 0};
    Edr_Style_initialiseProperty(&t->property);
    Edr_Style_setPropertyTransform(&t->property, P::Edr_Style_PropertyType_WenaxTransform, matrix);
    addStyle(t, rotated);
    Edr_Style_destroyProperty(&t->property);
  }
  uint16_t align = style->alignV == 2   ? V::Edr_Style_PropertyValue_Bottom
                   : style->alignV == 0 ? V::Edr_Style_PropertyValue_Top
                                        : V::Edr_Style_PropertyValue_Baseline;
  addKeyword(t, rotated, P::Edr_Style_PropertyType_VerticalAlign, align);
  Edr_Primitive_text(t->document, rotated, kLast, nullptr, chars, n);
  Edr_Obj_releaseHandle(t->document, rotated);
  return 0;
}

// An inline rule of keyword and length properties for a group, which takes it over.
struct RuleProperty {
  int32_t id;
  bool length;
  int32_t value;
};

long setInlineRule(Edr *doc, Edr_Object *group, std::initializer_list<RuleProperty> properties) {
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  for (const RuleProperty &r : properties) {
    if (err != 0) break;
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    if (r.length) {
      Edr_Style_setPropertyLength(&p, r.id, r.value);
    } else {
      Edr_Style_setPropertyType(&p, r.id, static_cast<uint16_t>(r.value));
    }
    err = Edr_StyleRule_addProperty(rule, &p);
  }
  if (err == 0) {
    err = Edr_Obj_setGroupInlineStyleRule(doc, group, rule);
  } else {
    Edr_StyleRule_destroy(rule);
  }
  return err;
}

long createEdrBitmap(void *user, WMF_Style *, int32_t width, int32_t height, uint8_t **bmp, int32_t length,
                     int32_t *corners, const Wasp_Transform *transform) {
  WMF_EdrTarget *t = self(user);
  int32_t &x0 = corners[0], &y0 = corners[1], &x1 = corners[2], &y1 = corners[3];
  if (x0 > x1) std::swap(x0, x1);
  // Output y grows upwards: y0 is the top.
  const bool bottomUp = y0 < y1;
  if (bottomUp) std::swap(y0, y1);
  if (long err = addPosition(t, x0, negated(y0))) return err;
  Edr_Object *outer = nullptr, *inner = nullptr;
  long err = Edr_Primitive_group(t->document, t->group, kLast, 0, &outer);
  if (err == 0) err = Edr_Primitive_group(t->document, outer, kLast, 0, &inner);
  File *file = nullptr;
  if (err == 0) {
    // The file takes the BMP bytes over, and frees them itself when it cannot be opened.
    err = File_openMemFss(*bmp, static_cast<uint64_t>(length) + 14, 1, File_Flag_Read, &file, nullptr,
                          Edr_getWenaxContext(t->document));
    *bmp = nullptr;
  }
  if (err == 0) {
    const bool topDown = (height < 0 && transform != nullptr && transform->d < 0) || bottomUp;
    err = Edr_Primitive_imageFile(t->document, inner, kLast, nullptr, file, 0, nullptr, nullptr, width, height,
                                  topDown ? WMF_ImageFlagsTopDown : WMF_ImageFlags);
  }
  const int32_t w = wmf::clamp32(int64_t{x1} - x0), h = wmf::clamp32(int64_t{y0} - y1);
  if (err == 0)
    err = setInlineRule(t->document, inner,
                        {{P::Edr_Style_PropertyType_Display, false, V::Edr_Style_PropertyValue_WenaxInlineScale},
                         {P::Edr_Style_PropertyType_Width, true, w},
                         {P::Edr_Style_PropertyType_Height, true, h}});
  if (err == 0)
    err = setInlineRule(
        t->document, outer,
        {{P::Edr_Style_PropertyType_Display, false, V::Edr_Style_PropertyValue_Block},
         {P::Edr_Style_PropertyType_Width, true, w},
         {P::Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment, false, V::Edr_Style_PropertyValue_Top}});
  Edr_Obj_releaseHandle(t->document, inner);
  Edr_Obj_releaseHandle(t->document, outer);
  return err;
}

long popEdrClipPath(void *user) {
  WMF_EdrTarget *t = self(user);
  if (t->clipsSkipped > 0) {
    t->clipsSkipped--;
    return 0;
  }
  if (t->clipsPushed > 0) t->clipsPushed--;
  return addKeyword(t, t->group, P::Edr_Style_PropertyType_WenaxClipPath, V::Edr_Style_PropertyValue_Pop);
}

long intersectEdrClipRect(void *user, int32_t *r) {
  WMF_EdrTarget *t = self(user);
  if (t->originPending)
    if (long err = addPosition(t, 0, 0)) return err;
  Wasp_Path *path = nullptr;
  long err = Wasp_Path_create(&path, Wasp_Path_DefaultResolution);
  if (err == 0) err = Wasp_Path_moveTo(path, r[0], r[1]);
  if (err == 0) err = Wasp_Path_lineTo(path, r[0], r[3]);
  if (err == 0) err = Wasp_Path_lineTo(path, r[2], r[3]);
  if (err == 0) err = Wasp_Path_lineTo(path, r[2], r[1]);
  if (err == 0) err = Wasp_Path_close(path);
  if (err == 0 && !Wasp_Path_isEmpty(path)) err = addClipPath(t, path);
  Wasp_Path_destroy(path);
  return err;
}

long selectEdrClipPath(void *user, Wasp_Path *path) {
  if (path == nullptr || Wasp_Path_isEmpty(path)) return 0;
  return addClipPath(self(user), path);
}

long setEdrOrigin(void *user) {
  self(user)->originPending = 1;
  return 0;
}

// Slot 1 stays empty: the player then reports every style change through slot 2 and collects the shapes
// into compact paths.
constexpr WMF_Callbacks kCallbacks = {getEdrWenax,          nullptr,           setEdrCpStyle,   createEdrPath,
                                      setEdrTextStyle,      createEdrText,     createEdrBitmap, popEdrClipPath,
                                      intersectEdrClipRect, selectEdrClipPath, setEdrOrigin};

}  // namespace

long WMF_parse(const uint8_t *data, uint64_t size, Edr *document, Edr_Object *parent, const int32_t target[4],
               const int32_t *frame, int32_t keepAspect, int32_t frameFromViewport) {
  if (document == nullptr || target == nullptr) return WMF_Err_BadArgument;
  WMF_EdrTarget t;
  t.document = document;
  if (WenaxContext *ctx = Edr_getWenaxContext(document); ctx != nullptr) {
    t.maxClipDepth =
        Pal_Properties_getLimit(ctx, ctx->properties, WMF_MaxClipDepthKey, WMF_DefaultMaxClipDepth, 0, UINT32_MAX);
    t.maxClipPushes =
        Pal_Properties_getLimit(ctx, ctx->properties, WMF_MaxClipPushesKey, WMF_DefaultMaxClipPushes, 0, UINT32_MAX);
  }
  long err = Edr_Primitive_group(document, parent, kLast, 0, &t.group);
  if (err != 0) return err;
  CompactPath_initialise(&t.compactPath);
  t.attributes = t.compactPath.attrs;
  const Edr_Style_Color black{0, 0, 0, 255};
  err = addKeyword(&t, t.group, P::Edr_Style_PropertyType_VerticalAlign, V::Edr_Style_PropertyValue_Top);
  if (err == 0) err = addKeyword(&t, t.group, P::Edr_Style_PropertyType_TextAlign, V::Edr_Style_PropertyValue_Left);
  if (err == 0)
    err = addKeyword(&t, t.group, P::Edr_Style_PropertyType_WenaxJoinStyle, V::Edr_Style_PropertyValue_Bevel);
  if (err == 0) err = addColour(&t, P::Edr_Style_PropertyType_Color, black);
  if (err == 0) err = addColour(&t, P::Edr_Style_PropertyType_WenaxStrokeColor, black);
  if (err == 0) err = WMF_Core_Parse(data, size, &t, &kCallbacks, target, frame, keepAspect, frameFromViewport);
  // Whatever the player did not flush is dropped.
  CompactPath_finalise(&t.compactPath);
  Edr_Obj_releaseHandle(document, t.group);
  Pal_Mem_free(t.cachedStyle.fontFace);
  return err;
}
