// A picture's image: finding its one image-URL object, its original size and format, its pixels as JPEG or
// PNG, and pictures inserted from an image URL through the selection.
#include <atomic>

#include "drawing/picture.h"
#include "edr/docprops.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/imageurl.h"
#include "edr/primitives.h"
#include "image/claim.h"
#include "image/encode.h"
#include "image/image.h"
#include "layoutstore/pagestore.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "drawing_queries_internal.h"
#include "picture_internal.h"
#include "url/url.h"
#include "wasp/bitmap.h"

using namespace drawing_picture;

namespace {

constexpr int32_t kUnit = 0x10000;
// The word-processing documents that pictures are inserted into at the selection, and the group types of
// their seeded dictionary that an inserted picture is made of.
constexpr int32_t kDocTypeDoc = 322;
constexpr int32_t kDocTypeDocx = 330;
constexpr const char *kSectionType = "section";
constexpr const char *kTextGroupType = "textGroup";
constexpr const char *kPictureType = "drawingPicture";

std::atomic<const Drawing_SelectionHooks *> selectionHooks{nullptr};

// The picture's one image-URL object, claimed: 1576 for none, 1577 for more than one.
long findImage(Edr *doc, Edr_Object *group, Edr_Object **image) {
  *image = nullptr;
  if (doc == nullptr || group == nullptr) return kBadArgument;
  TreeRead lock(doc);
  if (lock.error() != 0) return lock.error();
  long err = Edr_Obj_handleValid(doc, group);
  if (err != 0) return err;
  Edr_Object *found = nullptr;
  for (Edr_Object *o = group; o != nullptr; o = nextInSubtree(o, group)) {
    if (Edr_getObjectType(o) != Edr_ObjectType_ImageUrl) continue;
    if (found != nullptr) return kManyImages;
    found = o;
  }
  if (found == nullptr) return kNoImage;
  if ((err = Edr_Object_claimReference(doc, found)) != 0) return err;
  *image = found;
  return 0;
}

// pixels × 65536 / resolution: a length in 16.16 inches.
int32_t inchesOf(uint32_t pixels, uint32_t resolution) {
  return pal::saturate32(static_cast<int64_t>(uint64_t{pixels} * kUnit / resolution));
}

// A handle of the picture's own on its image, so that the pixels can be claimed without the tree lock while
// the object may be given another image; 1576 when the image is not made yet.
long ownImage(Edr *doc, Edr_Object *group, Image **out) {
  *out = nullptr;
  Handle object(doc);
  long err = findImage(doc, group, object.out());
  if (err != 0) return err;
  TreeRead lock(doc);
  if (lock.error() != 0) return lock.error();
  Image *image = Edr_getImageUrlData(object.get())->image;
  return image != nullptr ? Image_createFromImage(image, out) : kNoImage;
}

// The decoded picture in the best 16-bit colour format and its 8-bit alpha, handed to the encoder.
long exportPicture(Edr *doc, Edr_Object *group, size_t *length, uint8_t **buffer, bool png) {
  if (length != nullptr) *length = 0;
  if (buffer != nullptr) *buffer = nullptr;
  if (doc == nullptr || group == nullptr || length == nullptr || buffer == nullptr) return kBadArgument;
  Image *image = nullptr;
  long err = ownImage(doc, group, &image);
  if (err != 0) return err;
  Image_LevelRange range = {0, 0, 0};
  Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
  int32_t status = 0;
  Image_Claim *claim = nullptr;
  err = Image_claim(image, static_cast<uint32_t>(Pixel_bestFormat(Wasp_Format_B5G5R5X1)),
                    static_cast<uint32_t>(Pixel_bestFormat(Wasp_Format_G8)), &range, nullptr, 0, nullptr, &colour,
                    &alpha, &status, &claim);
  if (err == 0 && colour == nullptr) err = kNoImage;
  if (err == 0)
    err = png ? PngCreate_waspBitmapToPngMem(colour, alpha, buffer, length, nullptr)
              : Jpeg_fromBitmap(colour, buffer, length, Jpeg_ExportQuality);
  Image_release(nullptr, claim);
  Image_destroy(image);
  return err;
}

// The size a picture of the pixels is inserted at: 96 pixels per inch, its longer side made the limit
// that the first page gives (its width and height for a tall picture, else its height and two thirds of
// its width, whichever is less). Without a page the pixel counts are taken as lengths.
void insertedSize(Edr *doc, uint32_t pixelsWide, uint32_t pixelsHigh, int32_t *width, int32_t *height) {
  int32_t section = 0, page = 0;
  BoundingBox box{};
  if (Edr_Layout_getSectionAndPage(&section, &page, doc, 0) != 0 ||
      Edr_Layout_getPageBox(doc, section, page, &box) != 0) {
    *width = pal::saturate32(pixelsWide);
    *height = pal::saturate32(pixelsHigh);
    return;
  }
  int32_t w = pal::saturate32(static_cast<int64_t>(uint64_t{pixelsWide} * kUnit / kInsertPixelsPerInch));
  int32_t h = pal::saturate32(static_cast<int64_t>(uint64_t{pixelsHigh} * kUnit / kInsertPixelsPerInch));
  int32_t pageWidth = pal::saturate32(int64_t{box.x1} - box.x0);
  int32_t pageHeight = pal::saturate32(int64_t{box.y1} - box.y0);
  int32_t limit;
  if (h > w) {
    limit = pageWidth < pageHeight ? pageWidth : pageHeight;
  } else {
    int32_t twoThirds = static_cast<int32_t>(int64_t{pageWidth} * 2 / 3);
    limit = pageHeight < twoThirds ? pageHeight : twoThirds;
  }
  if (w == h) {
    *width = *height = limit;
    return;
  }
  int32_t scale = FixedMath_divRounded(limit, h > w ? h : w);
  *width = scaleRounded(w, scale);
  *height = scaleRounded(h, scale);
}

// The last segment of the URL's path, NULL when it has none.
char16_t *baseName(const Url *url) {
  char16_t *path = nullptr;
  if (!Url_extractSegment(url, Url_Segment_DecodedPath, &path) || path == nullptr) return nullptr;
  const char16_t *name = path;
  for (const char16_t *p = path; *p != 0; ++p)
    if (*p == u'/' || *p == u'\\') name = p + 1;
  char16_t *copy = ustrdup(name);
  Pal_Mem_free(path);
  return copy;
}

long styleImageGroup(Edr *doc, Edr_Object *group, int32_t width, int32_t height) {
  Rule rule;
  long err = Edr_StyleRule_create(rule.out());
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_WenaxInlineScale);
  if (err == 0) err = Edr_StyleRule_addProperty(rule.get(), &p);
  Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_Width, width);
  if (err == 0) err = Edr_StyleRule_addProperty(rule.get(), &p);
  Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_Height, height);
  if (err == 0) err = Edr_StyleRule_addProperty(rule.get(), &p);
  if (err != 0) return err;
  return Edr_Obj_setGroupInlineStyleRule(doc, group, rule.release());
}

// A detached section holding a text group with the inline picture of the URL, handed to the selection.
long insertAtSelection(Edr *doc, const Url *url, int32_t width, int32_t height) {
  const Drawing_SelectionHooks *hooks = selectionHooks.load(std::memory_order_acquire);
  if (hooks == nullptr || hooks->insertPicture == nullptr) return kUnsupported;
  uint32_t sectionType = 0, textType = 0, pictureType = 0;
  long err = Edr_Dict_addCharString(doc, kSectionType, &sectionType);
  if (err == 0) err = Edr_Dict_addCharString(doc, kTextGroupType, &textType);
  if (err == 0) err = Edr_Dict_addCharString(doc, kPictureType, &pictureType);
  if (err != 0) return err;
  Handle section(doc), text(doc), picture(doc), holder(doc), imageGroup(doc);
  err = Edr_Primitive_group(doc, nullptr, Edr_InsertPosition_Unattached, sectionType, section.out());
  if (err == 0) err = Edr_Primitive_group(doc, section.get(), Edr_InsertPosition_LastChild, textType, text.out());
  const BoundingBox box = {0, 0, width, height};
  if (err == 0)
    err = Edr_Obj_createPicture(doc, text.get(), Edr_InsertPosition_LastChild, nullptr, nullptr,
                                Edr_Style_PropertyValue_Inline, 0, 0, 0, &box, picture.out(), holder.out());
  if (err == 0) err = Edr_Obj_setGroupType(doc, picture.get(), pictureType);
  int32_t id = 0;
  if (err == 0) err = Edr_Obj_assignUniqueId(doc, picture.get(), &id);
  if (err == 0) {
    pal::MemPtr<char16_t> name(baseName(url));
    if (name) err = Edr_Obj_setGroupNameString(doc, picture.get(), name.get(), ustrlen(name.get()));
  }
  if (err == 0) err = Edr_Primitive_group(doc, holder.get(), Edr_InsertPosition_LastChild, 0, imageGroup.out());
  if (err == 0) err = styleImageGroup(doc, imageGroup.get(), width, height);
  if (err == 0)
    err = Edr_Primitive_imageUrl(doc, imageGroup.get(), Edr_InsertPosition_LastChild, nullptr, url, kInsertResolution,
                                 0, 0, 0, 0, kEdrImageUrl_DefaultFlags);
  // A section the selection does not take stays detached and goes with the last handle on it.
  if (err == 0) err = hooks->insertPicture(doc, section.get());
  return err;
}

}  // namespace

const Drawing_SelectionHooks *drawing::selectionHooks() { return ::selectionHooks.load(std::memory_order_acquire); }

void Drawing_installSelectionHooks(const Drawing_SelectionHooks *hooks) {
  selectionHooks.store(hooks, std::memory_order_release);
}

long Edr_Obj_pictureGetImageHandle(Edr *doc, Edr_Object *group, Edr_Object **image) {
  if (image == nullptr) return kBadArgument;
  return findImage(doc, group, image);
}

long Edr_Obj_getPictureOriginalSize(Edr *doc, Edr_Object *group, int32_t *width, int32_t *height) {
  if (doc == nullptr || group == nullptr || width == nullptr || height == nullptr) return kBadArgument;
  Handle image(doc);
  long err = findImage(doc, group, image.out());
  if (err == 0) {
    Image_Info info{};
    if ((err = Edr_Obj_getImageUrlInfo(doc, image.get(), &info)) != 0) return err;
    // An image whose resolution is not known yet has no size in inches: the picture's own size stands.
    if (info.resolution != 0) {
      *width = inchesOf(info.width, info.resolution);
      *height = inchesOf(info.height, info.resolution);
      return 0;
    }
  } else if (err != kNoImage && err != kManyImages) {
    return err;
  }
  return Edr_Obj_getPictureSize(doc, group, width, height);
}

long Edr_Obj_getPictureFormat(Edr *doc, Edr_Object *group, uint32_t *format) {
  if (format == nullptr) return kBadArgument;
  *format = 0;
  Handle image(doc);
  long err = findImage(doc, group, image.out());
  if (err != 0) return err;
  return Edr_Obj_getImageUrlAttrs(doc, nullptr, image.get(), nullptr, format, nullptr, nullptr, nullptr, nullptr,
                                  nullptr);
}

long Edr_Obj_pictureToJpeg(Edr *doc, Edr_Object *group, size_t *length, uint8_t **buffer) {
  return exportPicture(doc, group, length, buffer, false);
}

long Edr_Obj_pictureToPng(Edr *doc, Edr_Object *group, size_t *length, uint8_t **buffer) {
  return exportPicture(doc, group, length, buffer, true);
}

long Edr_Obj_insertPictureFromUrl(Edr *doc, const Url *url, int32_t slide) {
  if (doc == nullptr || url == nullptr) return kBadArgument;
  uint32_t pixelsWide = 0, pixelsHigh = 0;
  int found = 0;
  long err = Image_getInfoFromUrl(Edr_getWenaxContext(doc), url, &pixelsWide, &pixelsHigh, &found);
  if (err != 0) return err;
  if (!found || pixelsWide == 0 || pixelsHigh == 0) return 0;
  int32_t width = 0, height = 0;
  insertedSize(doc, pixelsWide, pixelsHigh, &width, &height);
  if (width <= 0 || height <= 0) return 0;
  if (slide >= 0) {
    const Drawing_SelectionHooks *hooks = selectionHooks.load(std::memory_order_acquire);
    if (hooks == nullptr || hooks->addImageToSlideFromUrl == nullptr) return kUnsupported;
    return hooks->addImageToSlideFromUrl(doc, url, height, width, slide);
  }
  int32_t type = 0;
  if ((err = Edr_getDocType(doc, &type)) != 0) return err;
  if (type != kDocTypeDoc && type != kDocTypeDocx) return kUnsupported;
  return insertAtSelection(doc, url, width, height);
}
