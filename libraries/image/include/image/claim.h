// The record of a claim of an image's decoded bitmaps or squims: what the claim holds until it is given
// back. The instance mutex is held from the claim to its release.
#pragma once

#include "image/image.h"

struct Wasp_Bitmap;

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

// Image_getInfo on the instance a claim holds, without taking its mutex again.
long Image_getInfoClaimed(void *ignored, Image_Claim *claim, Image_Info *info, Image_SubimageInfo *subInfo,
                          uint32_t *flags);
