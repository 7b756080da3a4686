// Animations: a small ring of frame bitmaps decoded ahead of time, each due at a time of the instance's
// playback control; an alarm makes the due frame current and tells the image's handles it changed.
#pragma once

#include <cstdint>

#include "image/image.h"

struct Image_DecodeContext;
struct Image_Hooks;
struct PluginControl;
struct PluginControl_StateChange;
struct WenaxContext;
struct Wasp_Bitmap;

// One slot of the frame array. A frame is free (in the free list), decoding (taken, one reference),
// published (in the published list, maybe referenced) or retired (unlinked, waiting for its last reference).
struct Image_AnimFrame {
  int32_t published;
  int32_t waiting;  // the decoder waits for this frame to expire
  int32_t references;
  uint32_t dueTime;  // media milliseconds; 0 on the free list
  Image_AnimFrame *next;
  int32_t loop;  // 0 for the first pass through the picture
  Wasp_Bitmap *colour;
  Wasp_Bitmap *alpha;
};

// Command bits the control's state changes leave for the decoder.
constexpr uint32_t Image_AnimCommand_Play = 1u << 0;
constexpr uint32_t Image_AnimCommand_Resume = 1u << 1;
constexpr uint32_t Image_AnimCommand_Rewind = 1u << 2;  // with value 0: back to the timeline's start

// Decoder services.
long Image_Decoder_initAnimation(Image_DecodeContext *dc, int wantAlpha, uint32_t colourFormat, uint32_t alphaFormat,
                                 int32_t frameCount);
// 0, 7175 (detached, nothing free), 7176 (detached, come back at once), 51 or a wait error.
long Image_Decoder_newFrame(Image_DecodeContext *dc, Image_AnimFrame **frame, Wasp_Bitmap **colour,
                            Wasp_Bitmap **alpha);
long Image_Decoder_publishFrame(Image_DecodeContext *dc, Image_AnimFrame *frame, uint32_t dueTime, int32_t loop);
// Waits until a published frame is retired: 0, 7175 (detached) or a wait error.
long Image_Decoder_expireFrame(Image_DecodeContext *dc, Image_AnimFrame *frame);
void Image_Decoder_doneFrame(Image_DecodeContext *dc, Image_AnimFrame *frame);
// Keeps only the current frame, due at 0 and with no successor.
void Image_Decoder_flushFrames(Image_DecodeContext *dc);
int32_t Image_Decoder_getMaxAnimLoops(Image_DecodeContext *dc);
void Image_Internal_initAnimCommand(uint32_t command[2]);

void Image_Internal_animClaim(Image_Imdec *inst, Wasp_Bitmap **colour, Wasp_Bitmap **alpha);
void Image_Internal_animRelease(Image_Imdec *inst, Wasp_Bitmap *colour);
void Image_Internal_animRemoveAlpha(Image_Imdec *inst);
int Image_Internal_pendingFrames(Image_Imdec *inst);
int32_t Image_Internal_animLoopNumber(Image_Imdec *inst);
void Image_Internal_animDestroy(Image_Imdec *inst);

// The handlers given to the control (the instance as their data).
void Image_Internal_animAlarm(WenaxContext *ctx, void *inst);
void Image_Internal_animStateChange(PluginControl *control, void *inst, const PluginControl_StateChange *change);

// Fills the animation slots of a hook set.
void Image_Anim_fillHooks(Image_Hooks *hooks);
