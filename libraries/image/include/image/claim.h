// The record of a claim of an image's decoded bitmaps or squims: what the claim holds until it is given
// back. The instance mutex is held from the claim to its release.
#pragma once

#include "image/image.h"

struct Wasp_Bitmap;
struct Wasp_Squim;
struct Wasp_ColTrans;

struct Image_Claim {
  Image_Imdec *instance;
  Wasp_Bitmap *frameColour;  // the animation frame's bitmaps, held through the animation
  Wasp_Bitmap *frameAlpha;
  Image_Bitmaps *source;   // the basic bitmaps, or whatever served as source
  Image_Bitmaps *derived;  // the colour-transformed or transformed bitmaps
  Image_Squims *basicSquim;
  Image_Squims *derivedSquim;  // the colour-transformed or transformed squim
  Wasp_Bitmap *stereoColour;   // headers sharing the pixels of one half of a side-by-side stereo image
  Wasp_Bitmap *stereoAlpha;
};

// The level range of a claim: the halvings the bitmaps may have, and the level they have (written).
struct Image_LevelRange {
  uint32_t minLevel;
  uint32_t maxLevel;
  int32_t levelOut;
};

// Claim flags.
constexpr uint32_t Image_Claim_CachedOnly = 0x1;  // fail with 7185 rather than decode
constexpr uint32_t Image_Claim_Shared = 0x2;      // transformed bitmaps live in the list; handed-out entries are transient
constexpr uint32_t Image_Claim_RightEye = 0x4;    // the right half of a side-by-side stereo image

// Claims the image's bitmaps in the formats for the range (none: [0, 0]), colour transform and request (any
// may be null). The outputs are nulled first; statusOut gets -1, then 0 or a failed image's failure kind.
// The bitmaps stay valid until Image_release. A thread that holds a claim on the instance gets 16.
long Image_claim(Image *image, uint32_t colourFormat, uint32_t alphaFormat, Image_LevelRange *range,
                 const Wasp_ColTrans *colourTransform, uint32_t flags, const Image_Request *request,
                 Wasp_Bitmap **colourOut, Wasp_Bitmap **alphaOut, int32_t *statusOut, Image_Claim **claimOut);
// The same claim for a squim.
long Image_claimSquim(Image *image, uint32_t colourFormat, uint32_t alphaFormat, Image_LevelRange *range,
                      const Wasp_ColTrans *colourTransform, uint32_t flags, const Image_Request *request,
                      Wasp_Squim **squimOut, int32_t *statusOut, Image_Claim **claimOut);
// Gives a claim back (null is ignored); the first argument is not read.
void Image_release(void *ignored, Image_Claim *claim);
// One extra reference on the claim's source entry, which lets its bitmaps outlive the claim; adding puts the
// entry into the cache first.
void Image_addCacheReference(Image_Claim *claim);
void Image_removeCacheReference(Image_Claim *claim);

// Image_getInfo on the instance a claim holds, without taking its mutex again.
long Image_getInfoClaimed(void *ignored, Image_Claim *claim, Image_Info *info, Image_SubimageInfo *subInfo,
                          uint32_t *flags);
