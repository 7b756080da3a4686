// The placeholder pictures of an engine context: loading them at start-up, handing them out as bitmaps,
// turned copies and images, and the MIME patterns that name them.
#include "image/placeholder.h"

#include <cstring>

#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/memfss.h"
#include "image/errors.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "url/url.h"
#include "wasp/bitmap.h"
#include "wasp/screen.h"

namespace {

// A null context and a context with no record both give null, so callers need one test for either
// case.
ImagePlaceholder *stateOf(WenaxContext *ctx) { return ctx != nullptr ? ctx->imagePlaceholders : nullptr; }

bool validIndex(int32_t index) { return index >= 0 && index < ImagePlaceholder_Count; }

// Node, pattern and name share one allocation: the pattern starts right after the node and the
// name starts nameOffset bytes into the text. One free releases all three.
char *patternOf(ImagePlaceholder_MimeNode *node) { return reinterpret_cast<char *>(node + 1); }
const char *nameOf(ImagePlaceholder_MimeNode *node) { return patternOf(node) + node->nameOffset; }

// Also runs on a half-filled record when start-up fails, so entries not reached yet are still null
// here.
void destroyRecord(ImagePlaceholder *p) {
  for (int32_t i = 0; i < ImagePlaceholder_Count; ++i) {
    Wasp_Bitmap_destroy(p->colour[i]);
    Wasp_Bitmap_destroy(p->alpha[i]);
    Image_destroy(p->images[i]);
    Wasp_Bitmap_destroy(p->rotated[i]);
  }
  for (ImagePlaceholder_MimeNode *node = p->mimeHead; node != nullptr;) {
    // The link is read before the node that holds it is freed.
    ImagePlaceholder_MimeNode *next = node->next;
    Pal_Mem_free(node);
    node = next;
  }
  Pal_Mem_free(p);
}

// The built-in picture's URL: the resource prefix joined with its path.
long builtInUrl(const char16_t *resourceUrl, const char *path, Url **url) {
  const size_t prefix = ustrlen(resourceUrl), tail = std::strlen(path);
  pal::MemPtr<char16_t> text(static_cast<char16_t *>(Pal_Mem_malloc((prefix + tail + 1) * sizeof(char16_t))));
  if (!text) return Image_Err_NoMemory;
  if (prefix > 0) std::memcpy(text.get(), resourceUrl, prefix * sizeof(char16_t));
  // Going through unsigned char keeps bytes above 0x7F from being sign-extended: 0xE9 becomes
  // 0x00E9, not 0xFFE9.
  for (size_t i = 0; i < tail; ++i) text.get()[prefix + i] = static_cast<unsigned char>(path[i]);
  text.get()[prefix + tail] = 0;
  // The prefix is the engine's own: a URL that cannot be made means memory ran out.
  *url = Url_create(text.get());
  return *url != nullptr ? 0 : Image_Err_NoMemory;
}

// Where placeholder index comes from: its setting's memory-file name or file path, else the built-in path.
long placeholderUrl(WenaxContext *ctx, int32_t index, const char16_t *resourceUrl, Url **url) {
  *url = nullptr;
  pal::MemPtr<char16_t> value(
      Pal_Properties_getString(ctx, ctx->properties, ImagePlaceholder_SettingKeys[index], nullptr));
  // Only an absent setting selects the built-in picture; a value that is present but unusable
  // gives an error instead.
  if (!value) return builtInUrl(resourceUrl, ImagePlaceholder_BuiltInPaths[index], url);
  long err = Fs_allowRamFile(ctx, value.get(), url);
  // Only the answer that this is no memory-file name leads on to the file path. Success or any
  // other error is returned as it stands.
  if (err == File_Err_NotMemoryName) err = Url_fromUtf16Filename(value.get(), url, 0);
  return err;
}

long loadPlaceholder(WenaxContext *ctx, ImagePlaceholder *p, int32_t index, const char16_t *resourceUrl) {
  Url *url = nullptr;
  long err = placeholderUrl(ctx, index, resourceUrl, &url);
  if (err == 0) err = Image_loadBitmapUrl(ctx, url, &p->colour[index], &p->alpha[index]);
  Url_destroy(url);
  return err;
}

// The pattern matches the UTF-16 type: a pattern with a star by its characters before its last one, any
// other as the whole type.
bool matches(const char *pattern, const char16_t *type) {
  size_t length = std::strlen(pattern);
  const bool prefix = std::strchr(pattern, '*') != nullptr;
  if (prefix) --length;
  for (size_t i = 0; i < length; ++i)
    if (type[i] != static_cast<unsigned char>(pattern[i])) return false;
  return prefix || type[length] == 0;
}

}  // namespace

long ImagePlaceholder_initialise(WenaxContext *ctx, const char16_t *resourceUrl) {
  if (ctx == nullptr) return Image_Err_BadArgument;
  ctx->imagePlaceholders = nullptr;
  // Zeroed memory lets destroyRecord work at whatever index loading stops.
  auto *p = static_cast<ImagePlaceholder *>(Pal_Mem_calloc(1, sizeof(ImagePlaceholder)));
  if (p == nullptr) return Image_Err_NoMemory;
  for (int32_t i = 0; i < ImagePlaceholder_Count; ++i) {
    // Any other failure leaves this picture absent: images that need it draw their frame alone.
    if (loadPlaceholder(ctx, p, i, resourceUrl) == Image_Err_NoMemory) {
      destroyRecord(p);
      return Image_Err_NoMemory;
    }
  }
  // The record is attached only once the loop has finished, so a failed start leaves the context
  // with none.
  ctx->imagePlaceholders = p;
  return 0;
}

// Bitmaps handed out by the retrieve functions belong to the record and must not be used after
// this. A second call finds null and does nothing.
void ImagePlaceholder_finalise(WenaxContext *ctx) {
  ImagePlaceholder *p = stateOf(ctx);
  if (p == nullptr) return;
  destroyRecord(p);
  ctx->imagePlaceholders = nullptr;
}

// The bitmap stays the record's own. The result is null if the picture failed to load, or once
// retrieveImage has moved it into an image.
Wasp_Bitmap *ImagePlaceholder_retrieve(WenaxContext *ctx, int32_t index) {
  ImagePlaceholder *p = stateOf(ctx);
  return p != nullptr && validIndex(index) ? p->colour[index] : nullptr;
}

Wasp_Bitmap *ImagePlaceholder_retrieveAlpha(WenaxContext *ctx, int32_t index) {
  ImagePlaceholder *p = stateOf(ctx);
  return p != nullptr && validIndex(index) ? p->alpha[index] : nullptr;
}

// One turned copy is kept per picture, for the latest rotation asked for. Asking for a different
// non-zero rotation destroys the earlier copy, so callers must not hold on to it.
Wasp_Bitmap *ImagePlaceholder_retrieveRot(WenaxContext *ctx, int32_t index, const Wasp_Screen *screen) {
  ImagePlaceholder *p = stateOf(ctx);
  if (p == nullptr || !validIndex(index) || p->colour[index] == nullptr) return nullptr;
  Wasp_Bitmap *colour = p->colour[index];
  const int32_t rotation = screen != nullptr ? Wasp_Screen_getRotation(screen) : 0;
  if (rotation == 0) return colour;
  Wasp_Bitmap *&kept = p->rotated[index];
  if (kept != nullptr && kept->rotation != rotation) {
    Wasp_Bitmap_destroy(kept);
    kept = nullptr;
  }
  if (kept == nullptr) {
    Wasp_Bitmap *turned = Wasp_Rotate_getRotBmFromScreen(screen, colour, nullptr, nullptr);
    // A rotation code that turns nothing hands back the bitmap itself, which is not a copy to keep.
    if (turned == colour) return colour;
    // A null result is stored as null, so the next call tries again.
    kept = turned;
  }
  return kept;
}

// The image is made on the first call and shared afterwards; later calls ignore their resolution,
// callback and data.
Image *ImagePlaceholder_retrieveImage(WenaxContext *ctx, int32_t index, int32_t resolution, Image_EventFn callback,
                                      void *data) {
  ImagePlaceholder *p = stateOf(ctx);
  if (p == nullptr || !validIndex(index)) return nullptr;
  if (p->colour[index] != nullptr && p->images[index] == nullptr) {
    Wasp_Bitmap *colour = p->colour[index], *alpha = p->alpha[index];
    // Zero leaves the bitmaps at the resolution they already have.
    if (resolution != 0) {
      colour->resolution = resolution;
      if (alpha != nullptr) alpha->resolution = resolution;
    }
    // The image takes both bitmaps over, and frees them when it cannot be made.
    p->colour[index] = p->alpha[index] = nullptr;
    Wasp_Bitmap_destroy(p->rotated[index]);
    p->rotated[index] = nullptr;
    Image *image = nullptr;
    if (Image_createFromWaspBitmap(ctx, colour, alpha, callback, data, &image) != 0) return nullptr;
    p->images[index] = image;
  }
  return p->images[index];
}

long ImagePlaceholder_registerPlaceholderForMime(WenaxContext *ctx, const char *pattern, const char *name) {
  ImagePlaceholder *p = stateOf(ctx);
  if (p == nullptr || pattern == nullptr || name == nullptr) return Image_Err_BadArgument;
  const size_t patternBytes = std::strlen(pattern) + 1, nameBytes = std::strlen(name) + 1;
  // The pattern's size must fit the 32-bit nameOffset. The second test subtracts from SIZE_MAX so
  // that the sum passed to malloc cannot wrap.
  if (patternBytes > UINT32_MAX || nameBytes > SIZE_MAX - sizeof(ImagePlaceholder_MimeNode) - patternBytes)
    return Image_Err_BadArgument;
  auto *node = static_cast<ImagePlaceholder_MimeNode *>(
      Pal_Mem_malloc(sizeof(ImagePlaceholder_MimeNode) + patternBytes + nameBytes));
  if (node == nullptr) return Image_Err_NoMemory;
  node->nameOffset = static_cast<uint32_t>(patternBytes);
  std::memcpy(patternOf(node), pattern, patternBytes);
  std::memcpy(patternOf(node) + patternBytes, name, nameBytes);
  // New nodes go to the front, so lookups meet the latest registration first.
  node->next = p->mimeHead;
  p->mimeHead = node;
  return 0;
}

const char *ImagePlaceholder_getPlaceholderForMime(WenaxContext *ctx, const char16_t *mimeType) {
  ImagePlaceholder *p = stateOf(ctx);
  if (p == nullptr || mimeType == nullptr) return nullptr;
  for (ImagePlaceholder_MimeNode *node = p->mimeHead; node != nullptr; node = node->next)
    if (matches(patternOf(node), mimeType)) return nameOf(node);
  return nullptr;
}

// Lists the distinct names, newest first. Start with a negative index, then pass back the value
// from indexOut until null is returned, which leaves indexOut untouched. Registering a pattern
// between calls shifts every position by one.
const char *ImagePlaceholder_getNextMimePlaceholder(WenaxContext *ctx, int32_t index, int32_t *indexOut) {
  ImagePlaceholder *p = stateOf(ctx);
  if (p == nullptr || p->mimeHead == nullptr) return nullptr;
  if (index < 0) {
    if (indexOut != nullptr) *indexOut = 0;
    return nameOf(p->mimeHead);
  }
  int32_t position = 0;
  ImagePlaceholder_MimeNode *node = p->mimeHead;
  // Steps over positions 0 to index, so the search resumes at index + 1.
  for (; node != nullptr && position <= index; node = node->next) ++position;
  for (; node != nullptr; node = node->next, ++position) {
    bool seen = false;
    // A name already met nearer the head is skipped, though its position still counts. With names
    // A, B, A, C and index 1, position 2 is skipped and C is returned with position 3.
    for (ImagePlaceholder_MimeNode *earlier = p->mimeHead; earlier != node && !seen; earlier = earlier->next)
      seen = std::strcmp(nameOf(earlier), nameOf(node)) == 0;
    if (seen) continue;
    if (indexOut != nullptr) *indexOut = position;
    return nameOf(node);
  }
  return nullptr;
}
