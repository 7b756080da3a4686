/*
 * Gathers path, compact path and bitmap operations into one constant table and hands out its
 * address. Slots whose signature already fits point straight at the library function, while the
 * others go through small adapters that read a field, swap arguments or convert a box to four
 * integers. The table is filled when this file's statics are initialised, so another file's static
 * initialisers may still find its slots empty.
 */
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
  // A negative word count would become a huge size in the cast, so it counts as zero and leaves
  // the head alone. Ten words add 40 bytes to the head.
  return sizeof(Wasp_Path) + static_cast<size_t>(words > 0 ? words : 0) * sizeof(int32_t);
}

long compactPathSetBBoxes(WenaxContext *ctx, uint32_t *words, int32_t wordCount, int32_t box[4]) {
  BoundingBox b{};
  long err = CompactPath_setBBoxes(ctx, words, wordCount, &b);
  // The box is written even when the call fails; b starts zeroed, so the caller never receives
  // indeterminate values.
  box[0] = b.x0;
  box[1] = b.y0;
  box[2] = b.x1;
  box[3] = b.y1;
  return err;
}

int compactPathCmp(const uint32_t *words, const uint32_t *other, int32_t count) {
  return CompactPath_cmp(words, other, count);
}

long pathCreate(int32_t resolution, Wasp_Path **out) { return Wasp_Path_create(out, resolution); }

// The path is copied first: adding it to a list compresses and clears what it is given.
long compactPathFromPath(const Wasp_Path *path, uint32_t fill, uint32_t stroke, int32_t width, uint8_t strokeFlags,
                         uint32_t **words, int32_t *count) {
  *words = nullptr;
  *count = 0;
  Wasp_Path *copy = Wasp_Path_copy(path);
  // Having no copy is an error only if there was a path to copy. A null path gives success with no
  // words and a count of 0.
  if (copy == nullptr) return path != nullptr ? 1 : 0;
  CompactPath list;
  CompactPath_initialise(&list);
  CompactPath_Attrs attrs = CompactPath_defaultAttrs;
  attrs.fillColour = fill;
  attrs.strokeColour = stroke;
  attrs.stroke.width = width;
  attrs.stroke.flags = strokeFlags;
  long err = CompactPath_addPath(&list, copy, &attrs);
  Wasp_Path_destroy(copy);
  // The count is handed out as int32_t, so a longer list is turned into an error before the
  // narrowing cast.
  if (err == 0 && list.used > INT32_MAX) err = 1;
  if (err != 0) {
    CompactPath_finalise(&list);
    return err;
  }
  *words = list.words;
  *count = static_cast<int32_t>(list.used);
  // The list is deliberately not finalised on this way out: its word buffer now belongs to the
  // caller.
  return 0;
}

// Filled by field, so that a slot added to the table starts empty rather than shifting the others.
Edr_GraphicsServices makeGraphics() {
  Edr_GraphicsServices t = {};
  t.pathElementCount = pathElementCount;
  t.pathDump = Wasp_Path_dump;
  t.pathScale = pathScale;
  t.pathComplete = pathComplete;
  t.pathPackedSize = pathPackedSize;
  t.pathPack = Wasp_Path_pack;
  t.pathDestroy = Wasp_Path_destroy;
  t.pathCopy = Wasp_Path_copy;
  t.compactPathSetBBoxes = compactPathSetBBoxes;
  t.compactPathCmp = compactPathCmp;
  t.bitmapFree = Wasp_Bitmap_destroy;
  t.pathCreate = pathCreate;
  t.pathTranslate = Wasp_Path_translate;
  t.compactPathFromPath = compactPathFromPath;
  return t;
}

const Edr_GraphicsServices kGraphics = makeGraphics();

}  // namespace

const Edr_GraphicsServices *Display_graphicsServices(void) { return &kGraphics; }
