#include "display/graphics_services.h"

#include "wasp/bitmap.h"
#include "wasp/compact_path.h"
#include "wasp/path.h"

namespace {

int32_t pathElementCount(const Wasp_Path *path) { return path->count; }
int32_t pathScale(const Wasp_Path *path) { return path->resolution; }
void pathComplete(Wasp_Path *path) { Wasp_Path_complete(path); }

// The packed form is the path head followed by the words it uses (Wasp_Path_pack).
size_t pathPackedSize(const Wasp_Path *path) {
  int32_t words = Wasp_Path_getInternalDataSize(path);
  return sizeof(Wasp_Path) + static_cast<size_t>(words > 0 ? words : 0) * sizeof(int32_t);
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

// Filled by field, so that a slot added to the table starts empty rather than shifting the others.
Edr_GraphicsServices makeGraphics() {
  Edr_GraphicsServices t = {};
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

}  // namespace

const Edr_GraphicsServices *Display_graphicsServices(void) { return &kGraphics; }
