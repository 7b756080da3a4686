// The image services of the document model, filled from the image framework.
#include "drawing/imageservices.h"

#include "image/image.h"
#include "image/subsystem.h"

namespace {

long statusFlags(Image *image, uint32_t *flags) { return Image_getInfo(image, nullptr, nullptr, flags); }

long callbacks(Image *image, Edr_ImageUpdateFn update, Edr_ImageResizeFn resize, void *data) {
  return Image_setCallBackFunctions(image, update, resize, data);
}

long fromFile(WenaxContext *ctx, File *file, Edr_ImageDoneFn done, void *data, int32_t widthHint, int32_t heightHint,
              int32_t flags, Image **out) {
  return Image_createFromFile(ctx, file, done, data, widthHint, heightHint, static_cast<uint32_t>(flags), out);
}

// The two hints are the image's event callback and its data, which no creator of image objects sets: the
// image is made without them rather than from numbers that could name any address.
long fromUrl(WenaxContext *ctx, const Url *url,
             long (*progress)(WenaxContext *, uint32_t, uint64_t, uint64_t, int32_t, void *), uint32_t progressId,
             int64_t, int64_t, int32_t width, int32_t height, int32_t flags, Image **out) {
  return Image_create(ctx, url, progress, progressId, nullptr, nullptr, width, height, static_cast<uint32_t>(flags),
                      out);
}

long info(Image *image, uint32_t *width, uint32_t *height, uint32_t *flags) {
  Image_Info record{};
  long err = Image_getInfo(image, &record, nullptr, flags);
  *width = record.width;
  *height = record.height;
  return err;
}

long sourceFormat(Image *image, uint32_t *format) { return Image_getSource(image, nullptr, format, nullptr); }

long infoRecord(Image *image, Image_Info *record) { return Image_getInfo(image, record, nullptr, nullptr); }

// Filled by field, so that a slot added to the table starts empty rather than shifting the others.
Edr_ImageServices makeTable() {
  Edr_ImageServices t = {};
  t.halt = Image_halt;
  t.destroy = Image_destroy;
  t.suspendDetached = Image_suspendDetached;
  t.resumeDetached = Image_resumeDetached;
  t.getStatusFlags = statusFlags;
  t.setCallBackFunctions = callbacks;
  t.createFromFile = fromFile;
  t.setDispRes = Image_setDispRes;
  t.getInfo = info;
  t.lastFatalError = Image_getLastFatalError;
  t.create = fromUrl;
  t.getUrl = Image_getUrl;
  t.getSourceFormat = sourceFormat;
  t.getInfoRecord = infoRecord;
  t.createFromImage = Image_createFromImage;
  return t;
}

const Edr_ImageServices kImages = makeTable();

}  // namespace

const Edr_ImageServices *Drawing_imageServices(void) { return &kImages; }
