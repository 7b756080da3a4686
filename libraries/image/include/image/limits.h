// The resource limits of the image library that a property can change, in one place.
#pragma once

#include <cstdint>

// The largest decoded target (colour and alpha bitmaps together, and likewise the stripes of a pass) in
// bytes, tested before anything is made for it. A setting of 0 stands for the largest signed 32-bit size;
// the default keeps a small file that claims a huge picture from making the host allocate gigabytes.
inline constexpr const char *Image_MaxSizeKey = "Vorlix_Image_MaxSize";
constexpr int32_t Image_DefaultMaxSize = 268435456;
constexpr int32_t Image_MaxSizeUnlimited = 2147483647;

// The bytes of decoded pixels that nobody references and the image cache may keep, followed at run time.
inline constexpr const char *ImageCache_CapacityKey = "Vorlix_Image_Cache_Bytes";
constexpr uint32_t ImageCache_DefaultCapacity = 0x600000;
