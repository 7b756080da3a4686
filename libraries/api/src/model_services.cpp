// The document model's graphics and image services, filled from the graphics library and the image
// framework: path objects are packed, clip paths copied, compact paths measured and picture files decoded
// through them.
#include "model_services.h"

#include "edr/services.h"
#include "image/image.h"
#include "image/subsystem.h"
#include "wasp/bitmap.h"
#include "wasp/compact_path.h"
#include "wasp/path.h"

namespace {

int32_t pathElementCount(const Wasp_Path *path) { return path != nullptr ? path->count : 0; }
int32_t pathScale(const Wasp_Path *path) { return path != nullptr ? path->resolution : 0; }
// A failed shrink keeps the larger buffer, which packing does not mind.
void pathComplete(Wasp_Path *path) { Wasp_Path_complete(path); }
size_t pathPackedSize(const Wasp_Path *path) {
  return sizeof(Wasp_Path) + static_cast<size_t>(Wasp_Path_getInternalDataSize(path)) * sizeof(int32_t);
}

long compactPathSetBBoxes(WenaxContext *ctx, uint32_t *words, int32_t wordCount, int32_t box[4]) {
  BoundingBox b{};
  long err = CompactPath_setBBoxes(ctx, words, wordCount, &b);
  box[0] = b.x0;
  box[1] = b.y0;
  box[2] = b.x1;
  box[3] = b.y1;
  return err;
}

int compactPathCmp(const uint32_t *words, const uint32_t *other, int32_t count) {
  return CompactPath_cmp(words, other, count);
}

Edr_GraphicsServices makeGraphics() {
  Edr_GraphicsServices t{};
  t.pathElementCount = pathElementCount;
  t.pathScale = pathScale;
  t.pathComplete = pathComplete;
  t.pathPackedSize = pathPackedSize;
  t.pathPack = Wasp_Path_pack;
  t.pathDestroy = Wasp_Path_destroy;
  t.pathCopy = Wasp_Path_copy;
  t.compactPathSetBBoxes = compactPathSetBBoxes;
  t.compactPathCmp = compactPathCmp;
  t.bitmapFree = Wasp_Bitmap_destroy;
  return t;
}
const Edr_GraphicsServices kGraphics = makeGraphics();

long getStatusFlags(Image *image, uint32_t *flags) { return Image_getInfo(image, nullptr, nullptr, flags); }

// The model's completion callback has no counterpart among the image framework's events: pictures made from
// files here decode synchronously and report nothing back.
long createFromFile(WenaxContext *ctx, File *file, Edr_ImageDoneFn, void *, int32_t widthHint, int32_t heightHint,
                    int32_t flags, Image **out) {
  return Image_createFromFile(ctx, file, nullptr, nullptr, widthHint, heightHint, static_cast<uint32_t>(flags), out);
}

Edr_ImageServices makeImage() {
  Edr_ImageServices t{};
  t.halt = Image_halt;
  t.destroy = Image_destroy;
  t.suspendDetached = Image_suspendDetached;
  t.resumeDetached = Image_resumeDetached;
  t.getStatusFlags = getStatusFlags;
  t.createFromFile = createFromFile;
  t.setDispRes = Image_setDispRes;
  return t;
}
const Edr_ImageServices kImage = makeImage();

}  // namespace

void Wenax_installModelServices(void) {
  Edr_Services_installGraphics(&kGraphics);
  Edr_Services_installImage(&kImage);
}
