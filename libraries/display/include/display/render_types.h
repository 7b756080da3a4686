// The records every drawing call hands down to the display-object kinds: where drawing goes and the render
// options (quality levels, cost weights and flag bits). The renderer fills them; the kinds read them.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct Wasp_Screen;

// Where drawing goes. A document point p (16.16 inches) that the view transform maps to p' lands on pixel
// (originX + p'.x × res / 65536, originY + p'.y × res / 65536), res being the screen's resolution.
struct Renderer_Target {
  Wasp_Screen *screen;
  BoundingBox *clip;  // a pixel box of the screen, or none
  int32_t originX;
  int32_t originY;
};

// Option flag bits.
namespace renderer_flag {
constexpr uint32_t kThumbnail = 0x1;          // read by the kinds (thumbnails)
constexpr uint32_t kDraft = 0x2;              // the path kind draws at quality 1
constexpr uint32_t kNoShutdownPoll = 0x4;     // never poll for cancellation
constexpr uint32_t kThumbnailDetail = 0x8;    // read by the kinds (thumbnails)
constexpr uint32_t kStereoEffect = 0x10;      // stereo drawing: each object drawn with effects bit 2 set
constexpr uint32_t kSkipItemFlag9 = 0x200;    // skip objects whose flags carry 0x2000000
constexpr uint32_t kSkipShapes = 0x400;       // skip containers that show a drawing shape
}  // namespace renderer_flag

// One rendering's options, on the caller's stack; Renderer_initialiseOptions fills them.
struct Renderer_Options {
  uint32_t flags;
  uint32_t reserved;
  int32_t qualityBox;  // 0 to 15
  int32_t qualityImage;
  int32_t qualityPath;
  int32_t qualityText;
  int32_t qualityUi;
  uint32_t costLimit;
  int32_t costPath;
  int32_t costPathStroked;
  int32_t costImage;
  int32_t costImageUncached;
  int32_t costGlyph;
  int32_t costGlyphUncached;
  int32_t costUi;
  uint32_t reserved2;
};

// The report word a list drawing may fill: bit 1 of its fifth byte says a blinking object was met.
constexpr int Renderer_Report_BlinkByte = 4;
constexpr uint8_t Renderer_Report_BlinkBit = 0x2;
