// Bitmap entries: the decoded bitmaps a decoder instance keeps, each at one level of halving and with an
// optional colour transform or geometric request, listed per instance and charged to the image cache while
// nobody references them.
#pragma once

#include <cstdint>

#include "image/cache.h"
#include "wasp/bitmap_tools.h"
#include "wasp/types.h"

struct WenaxContext;
struct Wasp_Bitmap;
struct Wasp_Squim;
struct Image_BitmapsList;
struct Image_SquimsList;

// A geometric request: scale the whole image to targetWidth × targetHeight and deliver the y-up box of
// that scaled picture. The mode word is only compared.
struct Image_Request {
  uint32_t targetWidth;
  uint32_t targetHeight;
  int32_t mode;
  BoundingBox box;
};

// Entry flags.
constexpr int32_t Image_Bitmaps_Transient = 0x1;  // released without going back into the cache
constexpr int32_t Image_Bitmaps_Listed = 0x2;     // belongs to an instance's list and the cache's bookkeeping

// The key of an entry: which of the two transforms it carries.
constexpr int32_t Image_Key_Basic = 0;
constexpr int32_t Image_Key_ColourTransform = 1;  // a colour transform that is not the identity
constexpr int32_t Image_Key_Request = 2;          // a geometric request

struct Image_Bitmaps {
  ImageCache_Entry cache;  // first: the cache sees the entry through it
  Wasp_Bitmap *colour;
  Wasp_Bitmap *alpha;
  uint32_t width;
  uint32_t height;
  int32_t resolution;
  int32_t colourFormat;
  int32_t alphaFormat;
  uint32_t level;  // halvings that made these bitmaps
  Image_Request *request;
  Wasp_ColTrans *colourTransform;
  int32_t generation;  // the instance's change counter when the bitmaps were made
  int32_t flags;
  // Listed entries only. The key is kept apart from the two transforms, which a claim stores after it
  // found or made the entry.
  int32_t key;
  Image_BitmapsList *list;
  Image_Bitmaps *next;
  Image_Bitmaps *previous;
};

struct Image_BitmapsList {
  Image_Bitmaps *head;
};

// The shape a populated entry takes.
struct Image_BitmapsShape {
  uint32_t width;
  uint32_t height;
  int32_t resolution;
  int32_t colourFormat;
  int32_t alphaFormat;
};

void Image_BitmapsList_setup(Image_BitmapsList *list);
// Under the cache mutex: the first entry of the key with its reference count raised, else (with create) a
// new listed entry of that key with one reference at the front; null when memory runs out or nothing
// matches without create.
Image_Bitmaps *Image_BitmapsList_find(WenaxContext *ctx, Image_BitmapsList *list, int32_t key, int create);
// Drops one reference. An unlisted entry is freed with its bitmaps. A listed entry whose count reaches 0
// leaves the recency list; with recache and a size it goes back in as the newest (and is evicted at once
// when the cache refuses it), without recache it stays in its list uncounted.
void Image_Bitmaps_lose(WenaxContext *ctx, Image_Bitmaps *entry, int recache);
int Image_BitmapsList_hasBitmaps(WenaxContext *ctx, Image_BitmapsList *list);
// Calls the function on each entry until it returns non-zero; that value, else 0.
int Image_BitmapsList_iterate(Image_BitmapsList *list, int (*fn)(Image_Bitmaps *entry, void *data), void *data);
// Frees every entry, taking it out of the cache first.
void Image_BitmapsList_closedown(WenaxContext *ctx, Image_BitmapsList *list);

// Entries outside a list (claim-local records).
void Image_Bitmaps_initialise(Image_Bitmaps *entry, ImageCache_EvictFn evict);
// Adopts both bitmaps (either may be null) and takes the shape from them.
void Image_Bitmaps_setBitmaps(Image_Bitmaps *entry, Wasp_Bitmap *colour, Wasp_Bitmap *alpha);
// Takes the shape; a present bitmap of another shape frees both; then makes the wanted missing bitmaps and
// frees the unwanted ones. A creation error frees both and is returned.
long Image_Bitmaps_populate(Image_Bitmaps *entry, int wantColour, int wantAlpha, const Image_BitmapsShape *shape);
// Frees both bitmaps, the request and the colour transform.
void Image_Bitmaps_cleanupBitmaps(Image_Bitmaps *entry);
// The padded bytes of the bitmaps present, saturated at the largest 32-bit size.
uint32_t Image_Bitmaps_getSize(const Image_Bitmaps *entry);
uint64_t Image_Bitmaps_getSize64(const Image_Bitmaps *entry);
// 1 when both present bitmaps have the entry's shape.
int Image_Bitmaps_check(const Image_Bitmaps *entry);
// Stores a copy of the request, or frees the stored one for null; 1 when memory runs out.
long Image_Bitmaps_setTransform(Image_Bitmaps *entry, const Image_Request *request);
// Stores a copy of the colour transform; an identity or null transform frees the stored one.
long Image_Bitmaps_setCxt(Image_Bitmaps *entry, const Wasp_ColTrans *transform);

// ---- Squim entries ----

constexpr uint8_t Image_Squims_Transient = 0x1;

struct Image_Squims {
  ImageCache_Entry cache;  // first: the cache sees the entry through it
  Wasp_Squim *squim;
  uint32_t level;
  Image_Request *request;
  Wasp_ColTrans *colourTransform;
  int32_t generation;
  uint8_t flags;
  int32_t key;
  Image_SquimsList *list;
  Image_Squims *next;
  Image_Squims *previous;
};

struct Image_SquimsList {
  Image_Squims *head;
};

void Image_SquimsList_setup(Image_SquimsList *list);
// Under the cache mutex: the first entry of the key with its reference count raised, else a new listed entry
// of that key with one reference at the front; null when memory runs out.
Image_Squims *Image_SquimsList_find(WenaxContext *ctx, Image_SquimsList *list, int32_t key);
// As Image_Bitmaps_lose, for a squim entry.
void Image_Squims_lose(WenaxContext *ctx, Image_Squims *entry, int recache);
int Image_SquimsList_hasSquim(WenaxContext *ctx, Image_SquimsList *list);
int Image_SquimsList_iterate(Image_SquimsList *list, int (*fn)(Image_Squims *entry, void *data), void *data);
void Image_SquimsList_closedown(WenaxContext *ctx, Image_SquimsList *list);
long Image_Squims_setTransform(Image_Squims *entry, const Image_Request *request);
long Image_Squims_setCxt(Image_Squims *entry, const Wasp_ColTrans *transform);
// Adopts the squim, freeing the one held before.
void Image_Squims_setSquim(Image_Squims *entry, Wasp_Squim *squim);
void Image_Squims_cleanupSquim(Image_Squims *entry);
// The squim's byte size.
uint32_t Image_Squims_getSize(const Image_Squims *entry);

// Colour transforms: the identity, and the equality of the colour and alpha parts.
int Image_ColTrans_isIdentity(const Wasp_ColTrans *t);
int Image_ColTrans_colourIsIdentity(const Wasp_ColTrans *t);
int Image_ColTrans_alphaIsIdentity(const Wasp_ColTrans *t);
int Image_ColTrans_colourEqual(const Wasp_ColTrans *a, const Wasp_ColTrans *b);
int Image_ColTrans_alphaEqual(const Wasp_ColTrans *a, const Wasp_ColTrans *b);
int Image_Request_equal(const Image_Request *a, const Image_Request *b);
