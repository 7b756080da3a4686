// HWPX pictures: where a picture's binary item is in the package, the picture's image element and its inner
// margins, and the picture in the model with its extent, crop and image.
#include <cstring>

#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "hangul/builder.h"
#include "hangul/hwpx_drawing.h"
#include "hwpx_internal.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/utf8.h"
#include "url/url.h"

namespace {

// Crops are stored as fractions of the picture's size in units of 1/65536, so a quarter is 16384.
constexpr double kWhole = 65536.0;

// The text after the last '/' of a media type; null when there is none or nothing follows it.
long formatOf(const char16_t *mediaType, char16_t **format) {
  *format = nullptr;
  if (mediaType == nullptr) return 0;
  const char16_t *slash = nullptr;
  for (const char16_t *p = mediaType; *p != 0; ++p)
    if (*p == u'/') slash = p;
  // "image/png" gives "png"; "image/" and a text without a slash give null and still count as
  // success.
  if (slash == nullptr || slash[1] == 0) return 0;
  *format = ustrdup(slash + 1);
  return *format != nullptr ? 0 : Hwpx_Err_NoMemory;
}

// Truncation toward zero into 32 bits; values out of range saturate, and NaN is 0.
int32_t truncate32(double v) {
  // NaN fails every ordered comparison, so it would pass both range tests below and reach a cast
  // that is undefined for it.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

void releaseHandle(Edr *document, Edr_Object *&handle) {
  if (handle != nullptr) Edr_Obj_releaseHandle(document, handle);
  handle = nullptr;
}

}  // namespace

// Builds the record from the item's path and media type. On success url is set, also for a missing
// item; on failure *out is null and nothing is left for the caller to free.
long HwpML_Common_createImagePathInfo(Hpf_Manifest *manifest, const char16_t *binaryItemIDRef,
                                      HwpML_ImagePathInfo **out) {
  if (out == nullptr) return Hwpx_Err_BadArgument;
  *out = nullptr;
  char16_t *path = nullptr, *mediaType = nullptr;
  // A missing item leaves the path and the media type null: the picture then shows the placeholder.
  if (binaryItemIDRef != nullptr) (void)Owpml_getItem(manifest, binaryItemIDRef, &path, &mediaType, nullptr);
  Url *url = nullptr;
  long err = Owpml_getPackUri(manifest, &url);
  // The item's path replaces the path segment of the package URI, which makes a URL of the item
  // inside the package.
  if (err == 0 && path != nullptr && !Url_alterSegment(url, Url_Segment_Path, path)) err = Hwpx_Err_NoMemory;
  HwpML_ImagePathInfo *info = nullptr;
  if (err == 0) {
    info = static_cast<HwpML_ImagePathInfo *>(Pal_Mem_calloc(1, sizeof(HwpML_ImagePathInfo)));
    if (info == nullptr) err = Hwpx_Err_NoMemory;
  }
  if (err == 0) err = formatOf(mediaType, &info->format);
  if (err == 0 && path != nullptr) {
    info->url = url;
    // The record owns the URL now; clearing the local keeps the common cleanup below from
    // destroying it.
    url = nullptr;
  } else if (err == 0) {
    info->url = Url_create(u"about:blank");
    if (info->url == nullptr) err = Hwpx_Err_NoMemory;
  }
  Url_destroy(url);
  Pal_Mem_free(path);
  Pal_Mem_free(mediaType);
  if (err != 0) HwpML_Common_destroyImagePathInfo(&info);
  *out = info;
  return err;
}

// Clears the caller's pointer, so a second call does nothing.
void HwpML_Common_destroyImagePathInfo(HwpML_ImagePathInfo **info) {
  if (info == nullptr || *info == nullptr) return;
  HwpML_ImagePathInfo *i = *info;
  Url_destroy(i->url);
  Pal_Mem_free(i->format);
  Pal_Mem_free(i->reserved1);
  Pal_Mem_free(i->reserved2);
  Pal_Mem_free(i);
  *info = nullptr;
}

// Scales the clip from picture units to the object's size, then stores what is cut from each side
// as a fraction of the whole scaled picture. With an extent of 1000 by 800, a clip of 100, 0, 600,
// 800 and an object of 250 by 400, both scales are 0.5, the clip becomes 50, 0, 300, 400 and the
// whole 500 by 400. The left crop is 50 * 65536 / 500 = 6553 and the right one 200 * 65536 / 500 =
// 26214.
void HwpML_Common_computePictureCrop(Hangul_ObjectProperties *o) {
  Hangul_PictureProps &p = o->picture;
  int64_t w = 0, h = 0;
  Hangul_Picture_getExtent(o, &w, &h);
  // Unsigned subtraction cannot overflow; a clip whose right edge lies before its left one wraps
  // to a very large width.
  const uint32_t cw = static_cast<uint32_t>(p.crop[2]) - static_cast<uint32_t>(p.crop[0]);
  const uint32_t ch = static_cast<uint32_t>(p.crop[3]) - static_cast<uint32_t>(p.crop[1]);
  const uint32_t width = o->common.width, height = o->common.height;
  // A clip that covers the picture cuts nothing off, and the next test leaves an object at least
  // as large as the picture uncropped. Both keep the clip unscaled.
  if (cw >= w && ch >= h) return;
  if (width >= w && height >= h) return;
  // A clip without width or height would divide by zero: it gives no crop.
  if (cw == 0 || ch == 0) return;
  const double sx = static_cast<double>(width) / cw, sy = static_cast<double>(height) / ch;
  const int32_t left = truncate32(p.crop[0] * sx), top = truncate32(p.crop[1] * sy);
  const int32_t right = truncate32(p.crop[2] * sx), bottom = truncate32(p.crop[3] * sy);
  // The clip is overwritten in place, so a second call would start from scaled values; run this
  // once for a picture.
  p.crop[0] = left;
  p.crop[1] = top;
  p.crop[2] = right;
  p.crop[3] = bottom;
  const double W = static_cast<double>(w) * sx, H = static_cast<double>(h) * sy;
  if (left > 0) o->crop[0] = truncate32(left * kWhole / W);
  if (top > 0) o->crop[1] = truncate32(top * kWhole / H);
  // The right and bottom crops are measured inward from the far edge, not from the origin.
  if (W > right) o->crop[2] = truncate32((W - right) * kWhole / W);
  if (H > bottom) o->crop[3] = truncate32((H - bottom) * kWhole / H);
  for (int i = 2; i < 4; ++i)
    if (o->crop[i] < 0) o->crop[i] = 0;
}

long HwpML_Common_createPicture(Hwpx_Context *context, Edr_Object *parentGroup, Edr_StyleSheet *sheet,
                                Hangul_ObjectProperties *o, const HwpML_ImagePathInfo *info) {
  if (context == nullptr || context->package == nullptr || context->package->document == nullptr ||
      parentGroup == nullptr || sheet == nullptr || o == nullptr || info == nullptr)
    return Hwpx_Err_Structure;
  Edr *document = context->package->document;
  Edr_Object *shapeGroup = nullptr, *imageGroup = nullptr;
  long err = Hangul_Edr_addShapeContainer(document, parentGroup, &o->element, &shapeGroup, 0);
  // Crop, margins and binary id must be in place before the style rule is made, because the rule
  // is built from the same object properties.
  HwpML_Common_computePictureCrop(o);
  std::memcpy(o->innerMargins, o->picture.innerMargins, sizeof o->innerMargins);
  o->binDataId = o->picture.binDataId;
  if (err == 0) err = Edr_Primitive_group(document, shapeGroup, Edr_InsertPosition_LastChild, 0, &imageGroup);
  uint32_t style = 0;
  const Hangul_PageDef page = hwpx_internal::builderPage(context->pageDef);
  if (err == 0) err = Hangul_Edr_Image_createStyleRule(document, &page, sheet, imageGroup, &style, o);
  if (err == 0) err = Edr_Obj_setGroupStyle(document, imageGroup, style);
  // A failure to add the image is ignored, so a bad image does not end the import. If an earlier
  // step failed but the image group exists, the group gets the placeholder and the error is still
  // returned.
  if (err == 0)
    (void)Hangul_Edr_Image_addPackageImage(document, imageGroup, o, info->format, info->url);
  else if (imageGroup != nullptr)
    (void)Hangul_Edr_Image_addPlaceholder(document, imageGroup);
  releaseHandle(document, imageGroup);
  releaseHandle(document, shapeGroup);
  return err;
}

void imgStart(HwpML_ParserFrame *frame, const char **attributes) {
  HwpML_ParserFrame *parent = HwpML_Util_getParser(frame, 1);
  HwpML_Parser_Tables *t = HwpML_Parser_getHwpMLTables(frame);
  // Only the picture's own frame holds its record: a picture child that holds the image (a misplaced one)
  // has a blank of it, which nothing frees.
  if (parent == nullptr || t == nullptr || HwpML_Parser_getTable(parent) != &t->nodes[HwpML_Node_Picture] ||
      !HwpML_Parser_ownsTable(parent)) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  auto *s = hwpx_internal::recordAt<HwpxPictureState>(parent, 0);
  if (s == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  long err = 0;
  if (const char *ref = HwpML_getAttribute(attributes, "binaryItemIDRef")) {
    // A repeated image element replaces the earlier reference; without the attribute the old one
    // stays.
    Pal_Mem_free(s->binaryItem);
    s->binaryItem = Ustring_utf8ToUnicode(ref);
    if (s->binaryItem == nullptr) err = Hwpx_Err_NoMemory;
  }
  HwpML_Parser_checkError(frame, err);
}

long HwpML_Common_readPictureInMargin(Hangul_ObjectProperties *o, const char **attributes) {
  long err = HwpML_Common_readObjInMargin(o, attributes);
  // HwpML_Common_createPicture copies the picture's margins over the object's, so the values just
  // read must be stored there too or they would be lost.
  if (err == 0) std::memcpy(o->picture.innerMargins, o->innerMargins, sizeof o->innerMargins);
  return err;
}
