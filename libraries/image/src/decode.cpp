// Decode passes over an instance's encoded stream, the stream and decoder bookkeeping around them, and the
// services through which a decoder reports its size and fills its bitmaps.
#include <cstring>

#include "fs/estream.h"
#include "image/cache.h"
#include "image/decoder.h"
#include "image/errors.h"
#include "image_internal.h"
#include "pal/mem.h"
#include "pal/plugincontrol.h"
#include "pal/time.h"
#include "wasp/bitmap.h"
#include "wasp/bitmap_tools.h"
#include "wasp/scaler.h"

namespace {

// An inverted box, the start value for a union: a real box lies below its low edges and above its
// high ones, so the plain comparisons in moreDecoded take the first box whole, with no separate
// empty flag.
constexpr BoundingBox kEmptyBox{0x7FFFFFFF, 0x7FFFFFFF, INT32_MIN, INT32_MIN};
constexpr const char *kSizeHintHeader = "X-Image:";
// Progress is reported at most every this many milliseconds or reports, or once the picture is covered.
constexpr uint32_t kUpdateInterval = 500;
// Compared with the count before the current call, so after 100 held-back reports the 101st goes
// through.
constexpr int32_t kUpdateReports = 100;
// Limits the halvings done on decoded rows, on top of the decoder's own, to a factor of 8 per
// axis.
constexpr uint32_t kMaxPostHalvings = 3;

ImageSubsystem *subsystemOfInstance(const Image_Imdec *inst) { return image::subsystemOf(inst->context); }

// An instance with no subsystem counts as keeping no tee.
bool keepsTee(const Image_Imdec *inst) {
  ImageSubsystem *s = subsystemOfInstance(inst);
  return s != nullptr && (s->flags & Image_Start_KeepTee) != 0;
}

// Rounds up, so a non-zero size never reaches zero however often it is halved: 5 gives 3, 1 stays
// 1. The 64-bit sum keeps the largest value from wrapping.
uint32_t halve(uint32_t v) { return static_cast<uint32_t>((uint64_t{v} + 1) >> 1); }

// Divides by two to the n, rounding up, which equals n calls of halve: 5 shifted by 2 gives 2.
// From 32 on, a non-zero 32-bit value rounds to 1.
uint32_t ceilShift(uint32_t v, uint32_t n) {
  if (n >= 32) return v != 0 ? 1 : 0;
  return static_cast<uint32_t>((uint64_t{v} + (uint64_t{1} << n) - 1) >> n);
}

// Reads the decimal number after a prefix; false when the text is not that prefix and digits, or the
// number passes the signed 32-bit range.
bool numberAfter(const char *item, const char *prefix, int32_t *out) {
  size_t n = std::strlen(prefix);
  if (std::strncmp(item, prefix, n) != 0) return false;
  const char *p = item + n;
  // At least one digit is needed, and a sign or space is refused. On failure the caller's value
  // stays as it was.
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
    if (v > INT32_MAX) return false;
  }
  *out = static_cast<int32_t>(v);
  // Text after the digits is not looked at: "width=640px" gives 640.
  return true;
}

// "width=640, height=480": a comma-separated list whose items may start with white space.
void parseSizeHint(const char *value, int32_t *width, int32_t *height) {
  *width = *height = 0;
  const char *p = value;
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    int32_t v = 0;
    if (numberAfter(p, "width=", &v)) *width = v;
    else if (numberAfter(p, "height=", &v)) *height = v;
    // Goes on to the next comma whether or not the item was understood, so unknown items are
    // skipped; of repeated items the last readable one wins.
    const char *comma = std::strchr(p, ',');
    if (comma == nullptr) break;
    p = comma + 1;
  }
}

// Step 4 of a pass: the stream's size hint; 0, or an error that ends the pass.
long readSizeHint(Image_Imdec *inst, bool fromReady) {
  // A hint once accepted stays with the instance, and later passes do not ask the stream again.
  if (inst->sizeHint) return 0;
  EStream_HeaderQuery query{kSizeHintHeader, nullptr};
  long err = EStream_meta(inst->stream, EStream_Meta_Header, &query);
  // A stream that does not know this query simply has no hint; other errors end the pass.
  if (err == EStream_Err_UnknownMeta) return 0;
  if (err != 0) {
    Pal_Mem_free(query.value);
    return err;
  }
  if (query.value == nullptr) return 0;
  int32_t w = 0, h = 0;
  parseSizeHint(query.value, &w, &h);
  Pal_Mem_free(query.value);
  // Both sizes must be there and non-zero; half a hint is dropped, and the decoder's own size then
  // serves as the display size.
  if (w != 0 && h != 0) {
    image::MaybeLock held(&inst->mutex, !fromReady);
    // From here on setDimensions leaves the display size alone and fills in just the natural size.
    inst->sizeHint = 1;
    inst->displayWidth = w;
    inst->displayHeight = h;
  }
  return 0;
}

// Opens the instance's stream when it has none; failure kind 2 on error.
long openStream(Image_Imdec *inst, bool fromReady, int32_t *failure) {
  // A stream left open by an earlier pass is used again.
  if (inst->stream != nullptr) return 0;
  if (inst->source == nullptr || inst->source->getEStream == nullptr) {
    *failure = Image_Failure_Source;
    return Image_Err_BadState;
  }
  EStream *stream = nullptr;
  long err = inst->source->getEStream(inst->context, inst->source, &stream);
  if (err != 0) {
    *failure = Image_Failure_Source;
    return err;
  }
  // The source is asked before the lock is taken; the lock covers publishing the stream and the
  // possible swap for a tee's reader.
  image::MaybeLock held(&inst->mutex, !fromReady);
  inst->stream = stream;
  err = Image_Internal_duplicateFileHandle(inst);
  if (err != 0) *failure = Image_Failure_Source;
  return err;
}

Image_DecodeContext *newContext(Image_Imdec *inst, const Image_Request *request, uint32_t requestMode) {
  // Zeroed memory gives the levels, halvings and stripe pointers their start values; just the
  // fields that differ are set below.
  auto *dc = static_cast<Image_DecodeContext *>(Pal_Mem_calloc(1, sizeof(Image_DecodeContext)));
  if (dc == nullptr) return nullptr;
  dc->instance = inst;
  dc->request = request;
  dc->requestMode = requestMode;
  dc->updateBox = kEmptyBox;
  return dc;
}

// Frees a context whose decoder data are already cleaned up (or were never made).
void freeContext(Image_DecodeContext *dc) {
  // This does not call the decoder's finaliseContext. After Image_Internal_cleanupDecoder the
  // stripe pointers are null, so destroying them again here does nothing twice.
  if (dc == nullptr) return;
  Wasp_Bitmap_destroy(dc->stripeColour);
  Wasp_Bitmap_destroy(dc->stripeAlpha);
  Pal_Mem_free(dc);
}

// Closes the stream unless it must stay: a kept tee, a persistent stream or a source that is not local.
void closeBetweenDecodes(Image_Imdec *inst) {
  if (keepsTee(inst) || inst->persistentStream || inst->source == nullptr || !inst->source->local) return;
  Image_Internal_closeFile(inst, 0);
}

uint32_t resolutionOf(uint32_t resolution, uint32_t shift) {
  // A zero resolution becomes 1; other values round up, as 72 shifted by 3 gives 9.
  uint32_t r = ceilShift(resolution, shift);
  return r != 0 ? r : 1;
}

}  // namespace

// ---- Stream and decoder bookkeeping ----

void Image_Internal_closeFile(Image_Imdec *inst, int alsoTee) {
  if (inst->stream != nullptr) {
    // The decoder is told while the stream still exists, so this must come before the destroy.
    // There may be no decoder yet when the stream closes before recognition.
    Image_DecoderOps *ops = Image_Internal_getDecoder(inst);
    if (ops != nullptr && ops->streamClose != nullptr)
      ops->streamClose(inst->context, inst->decoderInstanceData, inst->stream);
    EStream_destroy(inst->stream);
    inst->stream = nullptr;
  }
  // Runs even when no stream is open. A kept tee survives an ordinary close and goes when the
  // caller asks for it, as a failed pass does.
  if (alsoTee || !keepsTee(inst)) {
    EStream_destroyTee(inst->tee);
    inst->tee = nullptr;
  }
}

// Ends one try of a pass but keeps the context itself, so that processFile can start the next try
// with it.
void Image_Internal_cleanupDecoder(Image_DecodeContext *dc) {
  Image_Imdec *inst = dc->instance;
  Image_DecoderOps *ops = inst != nullptr ? Image_Internal_getDecoder(inst) : nullptr;
  if (ops != nullptr) {
    // Called after a failed initialiseContext too, so a decoder must cope with context data that
    // are null or half made.
    if (ops->finaliseContext != nullptr) ops->finaliseContext(dc, inst->decoderContextData);
    inst->decoderContextData = nullptr;
  }
  Wasp_Bitmap_destroy(dc->stripeColour);
  Wasp_Bitmap_destroy(dc->stripeAlpha);
  // Cleared because the context lives on: a retry or freeContext would otherwise destroy the same
  // bitmaps again.
  dc->stripeColour = dc->stripeAlpha = nullptr;
}

void Image_Internal_cleanupBitmaps(Image_Imdec *inst) {
  if (inst->decoding != nullptr) Image_Bitmaps_cleanupBitmaps(inst->decoding);
  if (inst->kind == Image_Kind_Animation && image::hooks().animDestroy != nullptr) image::hooks().animDestroy(inst);
  // The flag described the pixels just discarded.
  inst->decoderFlags &= ~Image_DecoderFlag_Transparent;
}

// For a context whose decoder still holds data, such as one a detached pass leaves in keptContext;
// freeContext alone would skip the decoder's finalising.
void Image_Internal_destroyDecodeData(Image_DecodeContext *dc) {
  if (dc == nullptr) return;
  Image_Internal_cleanupDecoder(dc);
  Pal_Mem_free(dc);
}

// Replaces the instance's stream by a reader on a new tee over it. Nothing happens when tees are
// not kept, no stream is open or a tee exists already, so repeated calls do no harm.
long Image_Internal_duplicateFileHandle(Image_Imdec *inst) {
  if (!keepsTee(inst) || inst->stream == nullptr || inst->tee != nullptr) return 0;
  Image_DecoderOps *ops = Image_Internal_getDecoder(inst);
  // The decoder must let go of the old stream object, since the instance is about to get a
  // different one.
  if (ops != nullptr && ops->streamClose != nullptr)
    ops->streamClose(inst->context, inst->decoderInstanceData, inst->stream);
  EStream *source = inst->stream;
  // The source now belongs to the tee call, which destroys it on failure; clearing the pointer
  // first keeps the instance from holding a dead stream.
  inst->stream = nullptr;
  long err = EStream_createTee(inst->context, source, 1, &inst->tee);  // destroys the source on failure
  if (err != 0) return err;
  err = EStream_createEStreamFromTee(inst->tee, &inst->stream);
  if (err != 0) {
    EStream_destroyTee(inst->tee);
    inst->tee = nullptr;
  }
  return err;
}

// ---- Passes ----

long Image_Internal_processFile(WenaxContext *ctx, Image_Imdec *inst, int32_t *resultKind, uint32_t minLevel,
                                uint32_t maxLevel, Image_Bitmaps *entry, int dimensionsOnly,
                                const Image_Request *request, uint32_t requestMode, int, int *outOfMemory) {
  if (outOfMemory != nullptr) *outOfMemory = 0;
  // A pass on a ready instance runs with the instance mutex already held by its claimer, so every
  // MaybeLock here is switched off for it; otherwise the lock is taken for short stretches.
  const bool fromReady = inst->state == Image_State_Ready;
  // The kind reported unless openStream or recogniseFile names a more exact one.
  int32_t failure = Image_Failure_Decode;
  {
    image::MaybeLock held(&inst->mutex, !fromReady);
    inst->finalState = 0;
    if (!dimensionsOnly) {
      // The cache forgets an entry it evicts as the one being decoded, under its own mutex.
      ImageCache_mutexLock(ctx);
      // The decoder services find their target through this pointer. It may turn null during the
      // pass, so they test it before use.
      inst->decoding = entry;
      ImageCache_mutexUnlock(ctx);
    }
  }
  long err = 0;
  bool detached = false;
  Image_DecodeContext *dc = newContext(inst, request, requestMode);
  if (dc == nullptr) err = Image_Err_NoMemory;
  if (err == 0) err = openStream(inst, fromReady, &failure);
  if (err == 0) err = readSizeHint(inst, fromReady);
  if (err == 0) err = Image_Internal_recogniseFile(inst, &failure);
  // The decoder is known only once recogniseFile has succeeded.
  Image_DecoderOps *ops = err == 0 ? Image_Internal_getDecoder(inst) : nullptr;
  if (err == 0 && ops == nullptr) err = Image_Err_BadState;
  // Asking for the size takes one call, with no decoder context, bitmaps or retry.
  if (err == 0 && dimensionsOnly) {
    err = ops->getDimensions(ctx, inst->decoderInstanceData, inst->stream, dc, inst->event, inst->eventData);
  } else if (err == 0) {
    ImageSubsystem *s = subsystemOfInstance(inst);
    // One turn per try. With minLevel 0 and maxLevel 3, tries that keep running out of memory go
    // through levels 0, 1, 2 and 3, and then the error stands.
    for (uint32_t t = minLevel;;) {
      dc->minimumLevel = t;
      // Reset so that a try failing before setDimensions is not judged by the level of the one
      // before.
      dc->totalLevel = 0;
      err = 0;  // a retry starts afresh
      // Recognition or an earlier try may have moved the position. A persistent stream is left
      // where it stands.
      if (!inst->persistentStream) EStream_seek(inst->stream, 0);
      if (ops->initialiseContext != nullptr)
        err = ops->initialiseContext(ctx, dc, inst->flags, &inst->decoderContextData);
      if (err == 0) {
        Image_ConvertParams params{Image_Internal_getFlags(inst), s->preferredFormat, s->alphaFormat, inst->event,
                                   inst->eventData};
        err = ops->convert(ctx, inst->decoderContextData, inst->decoderInstanceData, inst->stream, dc, &params);
        EStream_meta(inst->stream, EStream_Meta_GiveBack, nullptr);
      }
      // The decoder goes on working after convert has returned, so its context must not be cleaned
      // up and no finished bitmap is asked for; the context is handed to keptContext below.
      if (err == 0 && (inst->decoderFlags & Image_DecoderFlag_Detached) != 0) {
        detached = true;
        break;
      }
      // A decoder that reports success without having made a colour bitmap has still failed,
      // except for an animation.
      if (err == 0 && inst->kind != Image_Kind_Animation)
        err = entry != nullptr && entry->colour != nullptr ? 0 : Image_Err_NoColourBitmap;
      if (err != 0 && !fromReady && inst->anim.control != nullptr) PluginControl_deactivate(inst->anim.control);
      Image_Internal_cleanupDecoder(dc);
      if (err != Image_Err_NoMemory) break;
      // Out of memory: the pass is tried again one level coarser, unless it subsamples by the threshold.
      if (requestMode == 0 && (inst->flags & Image_Flag_Subsample) != 0) break;
      // The level that setDimensions really reached, or 0 when the try failed before calling it.
      auto b = static_cast<uint32_t>(dc->totalLevel < 0 ? 0 : dc->totalLevel);
      // Below t, the try never reached the level asked for, so asking for a coarser one would
      // bring nothing new; at maxLevel no coarser one is allowed. Both end the loop with the
      // memory error kept.
      if (b < t || b >= maxLevel) break;
      t = b + 1;
    }
  }

  // Settling the result.
  if (detached) inst->keptContext = dc;
  else freeContext(dc);
  dc = nullptr;
  // Half-filled bitmaps must not stay in the entry after an error. A pass for the dimensions has
  // set no entry, so it leaves the bitmaps alone.
  if (err != 0 && !dimensionsOnly) {
    image::MaybeLock held(&inst->mutex, !fromReady);
    Image_Internal_cleanupBitmaps(inst);
  }
  uint32_t finalState;
  if (err == 0) {
    finalState = detached ? Image_State_Detached : Image_State_Ready;
    failure = Image_Failure_None;
  } else if (err == Image_Err_NoMemory || err == Image_Err_StopRequested) {
    // Lack of memory or a stop says nothing against the picture, so a ready instance stays ready;
    // a first load has nothing to fall back on and fails.
    finalState = fromReady ? Image_State_Ready : Image_State_Failed;
  } else if (err == Image_Err_Unrecognised) {
    finalState = Image_State_Failed;
    failure = Image_Failure_Unrecognised;
  } else {
    finalState = Image_State_Failed;
  }
  {
    image::MaybeLock held(&inst->mutex, !fromReady);
    // Only the outcome is recorded; this function does not write the instance's state itself.
    inst->finalState = finalState;
  }

  if (fromReady && (err == Image_Err_NoMemory || err == Image_Err_StopRequested) &&
      finalState == Image_State_Ready) {
    // An on-demand pass that could not finish leaves the instance ready for another try.
    closeBetweenDecodes(inst);
    if (resultKind != nullptr) *resultKind = Image_Failure_None;
    // Lack of memory is told through outOfMemory with a return of 0, while a stop is the return
    // value itself.
    if (err == Image_Err_NoMemory) {
      if (outOfMemory != nullptr) *outOfMemory = 1;
      return 0;
    }
    return Image_Err_StopRequested;
  }

  bool markNotCached = false;
  if (finalState == Image_State_Ready && (inst->flags & Image_Flag_Async) == 0 && inst->stream != nullptr) {
    EStream_meta(inst->stream, EStream_Meta_Flush, nullptr);
    int32_t random = 0;
    // Two cases mark the instance as not cached: its keep-stream flag, or subsampling from a
    // stream that reports cheap random access and is longer than the decoded bitmaps, say 2 MB
    // encoded against 500 KB of pixels. The mark makes the block below close the stream.
    if ((inst->flags & Image_Flag_KeepStream) != 0) {
      markNotCached = true;
    } else if ((inst->flags & Image_Flag_Subsample) != 0 &&
               EStream_meta(inst->stream, EStream_Meta_RandomCheap, &random) == 0 && random != 0 && entry != nullptr &&
               EStream_length32(inst->stream) > Image_Bitmaps_getSize(entry)) {
      markNotCached = true;
    }
  }
  {
    image::MaybeLock held(&inst->mutex, !fromReady);
    if (markNotCached) inst->flags |= Image_Flag_NotCached;
    // A failed instance loses its stream and tee together. A detached one keeps its stream open,
    // since its decoder is still at work.
    if (finalState == Image_State_Failed) {
      Image_Internal_closeFile(inst, 1);
      inst->lastError = err;
    } else if (finalState != Image_State_Detached) {
      if ((inst->flags & Image_Flag_NotCached) != 0 ||
          (!keepsTee(inst) && !inst->persistentStream && inst->source != nullptr && inst->source->local))
        Image_Internal_closeFile(inst, 0);
    }
  }
  // setDimensions normally sets this. A pass that ended before the decoder reported a size settles
  // it here, and a first load also runs the resize callbacks, with the list mutex held but the
  // instance mutex free, as setDimensions does.
  if (!inst->dimensionsKnown) {
    if (fromReady) {
      inst->dimensionsKnown = 1;
    } else {
      image::lock(&inst->listMutex);
      inst->dimensionsKnown = 1;
      Image_Internal_callResizeCallbacks(inst, static_cast<int32_t>(inst->naturalWidth),
                                         static_cast<int32_t>(inst->naturalHeight),
                                         static_cast<int32_t>(inst->resolution));
      image::unlock(&inst->listMutex);
    }
  }
  if (resultKind != nullptr) *resultKind = failure;
  // Other errors do not come back as the return value: the caller learns of them from the failure
  // kind, finalState and lastError.
  return err == Image_Err_StopRequested ? Image_Err_StopRequested : 0;
}

long Image_Internal_getDimensions(Image_Imdec *inst, uint32_t *state, int32_t *failureKind) {
  *state = inst->state;
  *failureKind = inst->failureKind;
  // Work is done just for a ready instance whose size is still unknown; otherwise the outputs set
  // above are the answer. The streams are opened without locking, so the caller must hold the
  // instance mutex.
  if (inst->state != Image_State_Ready || inst->dimensionsKnown) return 0;
  int32_t failure = Image_Failure_Decode;
  long err = 0;
  Image_DecodeContext *dc = newContext(inst, nullptr, 0);
  if (dc == nullptr) err = Image_Err_NoMemory;
  if (err == 0) err = openStream(inst, true, &failure);
  if (err == 0) err = Image_Internal_recogniseFile(inst, &failure);
  Image_DecoderOps *ops = err == 0 ? Image_Internal_getDecoder(inst) : nullptr;
  if (err == 0 && ops == nullptr) err = Image_Err_BadState;
  if (err == 0)
    err = ops->getDimensions(inst->context, inst->decoderInstanceData, inst->stream, dc, inst->event, inst->eventData);
  // No decoder context was initialised here, so there is nothing to finalise first.
  freeContext(dc);
  // Leaves dimensionsKnown unset, so the next call tries again.
  if (err == Image_Err_StopRequested) {
    *state = Image_State_Ready;
    *failureKind = Image_Failure_None;
    return Image_Err_StopRequested;
  }
  if (err == 0) {
    *state = (inst->decoderFlags & Image_DecoderFlag_Detached) != 0 ? Image_State_Detached : Image_State_Ready;
    *failureKind = Image_Failure_None;
  } else {
    *state = Image_State_Failed;
    *failureKind = err == Image_Err_Unrecognised ? Image_Failure_Unrecognised
                   : err == Image_Err_NoMemory   ? Image_Failure_Decode
                                                 : failure;
    // The first error is kept; a later one does not replace it.
    if (inst->lastError == 0) inst->lastError = err;
  }
  // Set after a failure too, so a picture that cannot be read is not opened again at each
  // question.
  inst->dimensionsKnown = 1;
  closeBetweenDecodes(inst);
  return 0;
}

// ---- Services ----

long Image_Decoder_setDimensions(Image_DecodeContext *dc, uint32_t width, uint32_t height, uint32_t resolution,
                                 uint32_t stripeHeight, uint32_t decoderLevels, uint32_t *levels,
                                 uint32_t decoderFlags) {
  // Takes the decoder's size and settles how far it is reduced, in two parts: n halvings by the
  // decoder itself, at most the number passed in levels, then p halvings of the returned rows. The
  // target of a request, the area threshold or the pass's minimum level decides. It must run
  // before the bitmap services, which use the sizes stored here.
  Image_Imdec *inst = dc->instance;
  // Later divisions by the natural size rely on this.
  if (width == 0 || height == 0) return Image_Err_ZeroSize;
  if (resolution == 0) resolution = 72;
  if (inst->event != nullptr) {
    int32_t answer = 0;
    // The handler is first asked whether it wants a say; an answer of 4 leads to a second call
    // that may replace the resolution. Both calls come before the locks below are taken.
    long err = inst->event(inst->eventData, 5, nullptr, &answer);
    if (err != 0) return err;
    if (answer == 4) {
      err = inst->event(inst->eventData, 5, &resolution, nullptr);
      if (err != 0) return err;
      if (resolution == 0) resolution = 72;
    }
  }
  const bool locks = image::servicesLock(inst);
  if (locks) {
    // The list mutex goes before the instance mutex, as in setOrientation; the opposite order in
    // one place could deadlock.
    image::lock(&inst->listMutex);
    image::lock(&inst->mutex);
  }
  // The locks are taken by hand because the instance mutex is dropped earlier than the list mutex
  // at the end; each early return from here on must call this.
  auto release = [&]() {
    if (locks) {
      image::unlock(&inst->mutex);
      image::unlock(&inst->listMutex);
    }
  };
  // A size may not change once published.
  if (inst->dimensionsKnown &&
      (inst->naturalWidth != width || inst->naturalHeight != height || inst->resolution != resolution)) {
    release();
    return Image_Err_SizeChanged;
  }
  ImageSubsystem *s = subsystemOfInstance(inst);
  const int32_t oldDisplayWidth = inst->displayWidth, oldDisplayHeight = inst->displayHeight;
  // Raised to 8 so that even three halvings leave a full row. Zero is kept and means that the
  // decoder delivers whole bitmaps.
  dc->stripeHeight = stripeHeight >= 1 && stripeHeight <= 7 ? 8 : stripeHeight;
  dc->decoderLevels = (inst->flags & Image_Flag_Subsample) != 0 ? decoderLevels : 3;
  // The most halvings the decoder can do itself; none when it passes no levels.
  const uint32_t m = levels != nullptr ? *levels : 0;
  if (!inst->sizeHint) {
    // Display sizes are signed and so are clamped, while the natural size keeps the full unsigned
    // value.
    inst->displayWidth = static_cast<int32_t>(width > INT32_MAX ? INT32_MAX : width);
    inst->displayHeight = static_cast<int32_t>(height > INT32_MAX ? INT32_MAX : height);
  }
  inst->naturalWidth = width;
  inst->naturalHeight = height;
  inst->resolution = resolution;

  uint32_t n = 0, p = 0, w = width, h = height, r = resolution;
  bool requested = dc->request != nullptr;
  if (requested && dc->stripeHeight == 0) {
    // A whole-bitmap decoder cannot deliver a part: the request is dropped and the generic rule applies.
    long err = inst->decoding != nullptr ? Image_Bitmaps_setTransform(inst->decoding, nullptr) : 0;
    if (err != 0) {
      release();
      return err;
    }
    dc->request = nullptr;
    requested = false;
  }
  if (requested) {
    const uint32_t tw = dc->request->targetWidth, th = dc->request->targetHeight;
    // Tests the size after one more halving, so the loops stop at the smallest size not below the
    // target. For 1000 by 800 and a target of 200 by 150 they reach 250 by 200; when the decoder
    // can halve once, n and p are both 1.
    auto coversTarget = [&](uint32_t a, uint32_t b) { return halve(a) >= tw && halve(b) >= th; };
    while (n < m && coversTarget(w, h)) {
      w = halve(w);
      h = halve(h);
      ++n;
    }
    // Taken between the two loops: this is the size the decoder delivers, before the rows are
    // halved further.
    dc->decodeWidth = w;
    dc->decodeHeight = h;
    while (p < kMaxPostHalvings && coversTarget(w, h)) {
      w = halve(w);
      h = halve(h);
      ++p;
    }
    dc->resolution = r != 0 ? r : 1;
    BoundingBox area{};
    Wasp_Bitmap_calcScaleInputSubarea(static_cast<int32_t>(w), static_cast<int32_t>(h), static_cast<int32_t>(tw),
                                      static_cast<int32_t>(th), &dc->request->box, &area);
    // Colour and alpha may scale at different qualities, but their source areas are the same here.
    (void)Image_Internal_getScaleQuality(w, h, tw, th, static_cast<int32_t>(s->preferredFormat));
    // The crop is counted in pixels of the fully reduced picture, w by h, and not in those of the
    // decoder.
    dc->crop = Image_Request{w, h, 0, area};
    dc->finalWidth = area.x1 - area.x0;
    dc->finalHeight = area.y1 - area.y0;
    // The same area in the decoder's pixels. Halving rounds up, so doubling can overshoot: a width
    // of 501 halves to 251 and doubles to 502, which the clipping below brings back to 501.
    BoundingBox decodeArea{area.x0 << p, area.y0 << p, area.x1 << p, area.y1 << p};
    if (decodeArea.x0 < 0) decodeArea.x0 = 0;
    if (decodeArea.y0 < 0) decodeArea.y0 = 0;
    if (decodeArea.x1 > static_cast<int32_t>(dc->decodeWidth)) decodeArea.x1 = static_cast<int32_t>(dc->decodeWidth);
    if (decodeArea.y1 > static_cast<int32_t>(dc->decodeHeight)) decodeArea.y1 = static_cast<int32_t>(dc->decodeHeight);
    dc->decodeArea = decodeArea;
    long err = inst->decoding != nullptr ? Image_Bitmaps_setTransform(inst->decoding, &dc->crop) : 0;
    if (err != 0) {
      release();
      return err;
    }
  } else if (dc->requestMode == 0 && (inst->flags & Image_Flag_Subsample) != 0) {
    // Threshold subsampling; the products are 64-bit so that huge sizes cannot wrap past the test.
    const uint64_t t = s->threshold;
    // The threshold is a side length, compared as an area. With 1000, a picture of 3000 by 2000
    // goes to 1500 by 1000 and then 750 by 500, where it fits. A threshold of 0 turns the rule
    // off.
    const uint64_t limit = t * t;
    if (t != 0) {
      while (n < m && uint64_t{w} * h > limit) {
        // The resolution shrinks with the pixels, so the picture's physical size stays about the
        // same.
        w = halve(w);
        h = halve(h);
        r = halve(r);
        ++n;
      }
    }
    dc->decodeWidth = w;
    dc->decodeHeight = h;
    // What the decoder could not reduce itself is made up on the rows, which needs stripes.
    if (t != 0 && dc->stripeHeight != 0 && dc->decoderLevels != 0) {
      uint32_t most = dc->decoderLevels < kMaxPostHalvings ? dc->decoderLevels : kMaxPostHalvings;
      while (p < most && uint64_t{w} * h > limit) {
        w = halve(w);
        h = halve(h);
        r = halve(r);
        ++p;
      }
    }
    dc->resolution = r != 0 ? r : 1;
  } else {
    uint64_t most = uint64_t{dc->decoderLevels} + m;
    // The level asked for, cut to what both parts can do together. With m at 3, decoderLevels at 3
    // and a minimum level of 5, n is 3 and p is 2, a factor of 32.
    uint64_t L = dc->minimumLevel < most ? dc->minimumLevel : most;
    if (L <= m) {
      n = static_cast<uint32_t>(L);
    } else {
      n = m;
      // Whole bitmaps cannot be halved afterwards, so the total may stay below the level asked
      // for; processFile then sees that and stops retrying.
      p = dc->stripeHeight != 0 ? static_cast<uint32_t>(L - m) : 0;
      if (p > kMaxPostHalvings) p = kMaxPostHalvings;
    }
    dc->decodeWidth = ceilShift(width, n);
    dc->decodeHeight = ceilShift(height, n);
    w = ceilShift(dc->decodeWidth, p);
    h = ceilShift(dc->decodeHeight, p);
    dc->resolution = resolutionOf(resolution, n + p);
  }
  // Without a request the crop is the whole reduced picture.
  if (!requested) {
    dc->finalWidth = static_cast<int32_t>(w > INT32_MAX ? INT32_MAX : w);
    dc->finalHeight = static_cast<int32_t>(h > INT32_MAX ? INT32_MAX : h);
    dc->crop = Image_Request{w, h, 0, {0, 0, dc->finalWidth, dc->finalHeight}};
    dc->decodeArea = BoundingBox{0, 0, static_cast<int32_t>(dc->decodeWidth > INT32_MAX ? INT32_MAX : dc->decodeWidth),
                                 static_cast<int32_t>(dc->decodeHeight > INT32_MAX ? INT32_MAX : dc->decodeHeight)};
  }
  dc->postHalvings = p;
  // Read back by processFile to choose the level of the next try.
  dc->totalLevel = static_cast<int32_t>(n + p);
  // The decoder is told its own share alone; returnStripe does the p halvings.
  if (levels != nullptr) *levels = n;

  inst->decoderFlags |= decoderFlags;
  inst->dimensionsKnown = 1;
  inst->decoderReportedSize = 1;
  if (locks) {
    // The callbacks run with the list mutex held but without the instance mutex.
    image::unlock(&inst->mutex);
    // An unchanged display size is announced all the same unless sizeGiven is set.
    bool unchanged = oldDisplayWidth == inst->displayWidth && oldDisplayHeight == inst->displayHeight;
    if (!(unchanged && inst->sizeGiven))
      Image_Internal_callResizeCallbacks(inst, inst->displayWidth, inst->displayHeight,
                                         static_cast<int32_t>(inst->resolution));
    image::unlock(&inst->listMutex);
  }
  return 0;
}

namespace {

// The shared part of the two target services; the caller holds the instance mutex where needed.
long prepareTarget(Image_DecodeContext *dc, uint32_t colourFormat, uint32_t alphaFormat, int wantAlpha,
                   int transparent, bool stripes) {
  Image_Imdec *inst = dc->instance;
  inst->kind = Image_Kind_Still;
  dc->colourFormat = colourFormat;
  dc->alphaFormat = alphaFormat;
  if (transparent) inst->decoderFlags |= Image_DecoderFlag_Transparent;
  else inst->decoderFlags &= ~Image_DecoderFlag_Transparent;
  // A whole-bitmap target overrides the stripe height given to setDimensions.
  if (!stripes) dc->stripeHeight = 0;
  dc->updateCounter = 0;
  dc->nextUpdate = 0;
  dc->updateBox = kEmptyBox;
  // Stripes of an earlier target may have another format or size; the base bitmap is generated
  // after this.
  Wasp_Bitmap_destroy(dc->stripeColour);
  Wasp_Bitmap_destroy(dc->stripeAlpha);
  dc->stripeColour = dc->stripeAlpha = nullptr;
  // The flag is cleared here when no alpha is wanted, but not set when it is.
  if (!wantAlpha) inst->decoderFlags &= ~Image_DecoderFlag_MayHaveAlpha;
  // No entry was given, or the cache has evicted it since the pass began.
  if (inst->decoding == nullptr) return Image_Err_BadState;
  return 0;
}

// Matches the two reducers that returnStripe calls: one for 16-bit colour, one for 8-bit alpha.
// The alpha format does not matter when there is no alpha.
bool reducible(uint32_t colourFormat, uint32_t alphaFormat, bool alpha) {
  bool colourOk = colourFormat == Wasp_Format_B5G6R5 || colourFormat == Wasp_Format_B5G6R5Alt;
  return colourOk && (!alpha || alphaFormat == Wasp_Format_G8);
}

}  // namespace

// Gives the decoder the cache entry's own bitmaps to write into. They still belong to the entry,
// so the decoder must not destroy them, and both outputs are null on failure.
long Image_Decoder_getBitmap(Image_DecodeContext *dc, Wasp_Bitmap **colour, uint32_t colourFormat,
                             Wasp_Bitmap **alpha, uint32_t alphaFormat, int transparent) {
  Image_Imdec *inst = dc->instance;
  if (colour != nullptr) *colour = nullptr;
  if (alpha != nullptr) *alpha = nullptr;
  image::MaybeLock held(&inst->mutex, image::servicesLock(inst));
  long err = prepareTarget(dc, colourFormat, alphaFormat, alpha != nullptr, transparent, false);
  if (err != 0) return err;
  // A whole bitmap is written at the decode size, so the target must be that size.
  if (dc->postHalvings != 0 || static_cast<uint32_t>(dc->finalWidth) != dc->decodeWidth ||
      static_cast<uint32_t>(dc->finalHeight) != dc->decodeHeight)
    return Image_Err_NeedsStripes;
  err = Image_Internal_generateBaseBitmap(dc, inst->decoding, alpha != nullptr);
  if (err != 0) return err;
  if (colour != nullptr) *colour = inst->decoding->colour;
  if (alpha != nullptr) *alpha = inst->decoding->alpha;
  if (image::servicesLock(inst)) ++inst->changeCounter;
  return 0;
}

// Prepares row-wise delivery: the decoder then takes a stripe with getStripe, fills it and hands
// it to returnStripe, again and again down the picture.
long Image_Decoder_stripeBitmap(Image_DecodeContext *dc, uint32_t colourFormat, uint32_t alphaFormat, int wantAlpha,
                                int transparent, BoundingBox *decodeArea) {
  Image_Imdec *inst = dc->instance;
  image::MaybeLock held(&inst->mutex, image::servicesLock(inst));
  long err = prepareTarget(dc, colourFormat, alphaFormat, wantAlpha, transparent, true);
  if (err != 0) return err;
  // Stripes are reduced by the 16-bit and 8-bit reducers only.
  if (dc->postHalvings != 0 && !reducible(colourFormat, alphaFormat, wantAlpha != 0)) return Image_Err_NeedsStripes;
  // Tells the decoder which part of its picture is needed, in its own pixels, as setDimensions
  // worked it out.
  if (decodeArea != nullptr) *decodeArea = dc->decodeArea;
  err = Image_Internal_generateBaseBitmap(dc, inst->decoding, wantAlpha);
  if (err != 0) return err;
  if (image::servicesLock(inst)) ++inst->changeCounter;
  return 0;
}

long Image_Decoder_getStripe(Image_DecodeContext *dc, Wasp_Bitmap **colour, Wasp_Bitmap **alpha, uint32_t row,
                             uint32_t *rows) {
  Image_Imdec *inst = dc->instance;
  ImageSubsystem *s = subsystemOfInstance(inst);
  // Separate stripe bitmaps serve only when a threshold or a request may call for reducing or
  // cropping; otherwise the decoder writes straight into the target.
  bool striping = (s != nullptr && s->threshold != 0) || dc->request != nullptr;
  if (striping && dc->stripeColour != nullptr) {
    *colour = dc->stripeColour;
    if (alpha != nullptr) *alpha = dc->stripeAlpha;
    // returnStripe is given no row, so it relies on this one: a stripe must be returned before the
    // next is taken.
    dc->stripeRow = row;
    // The last stripe may be short: with 100 rows and stripes of 16, row 96 gets 4. A row past the
    // end gets none.
    uint32_t left = row < dc->decodeHeight ? dc->decodeHeight - row : 0;
    *rows = dc->stripeHeight < left ? dc->stripeHeight : left;
    return 0;
  }
  // The whole target is handed out once, at row 0; for later rows the outputs are left as they
  // were.
  if (striping && row != 0) return 0;
  *colour = inst->decoding != nullptr ? inst->decoding->colour : nullptr;
  if (alpha != nullptr) *alpha = inst->decoding != nullptr ? inst->decoding->alpha : nullptr;
  dc->stripeRow = 0;
  *rows = dc->decodeHeight;
  return 0;
}

namespace {

// Copies bytes of one row from a stripe row into a target row, both inside their bitmaps.
void copyRow(const Wasp_Bitmap *from, int64_t fromRow, int64_t fromStride, int32_t fromX, Wasp_Bitmap *to,
             int64_t toRow, int32_t width) {
  // The pixel size is the target's, so both bitmaps must share a format. The source stride is
  // passed in because reduced rows lie further apart than the stripe's own stride.
  int32_t size = Pixel_getSize(to->format);
  std::memcpy(to->pixels + toRow * to->stride, from->pixels + fromRow * fromStride + int64_t{fromX} * size, static_cast<size_t>(width) * size);
}

}  // namespace

// Brings a filled stripe into the entry's bitmaps: shifted into place for a plain crop, or halved
// p times and copied row by row. Without a stripe bitmap the decoder wrote into the target itself
// and nothing is left to do.
long Image_Decoder_returnStripe(Image_DecodeContext *dc, Wasp_Bitmap *colourStripe, Wasp_Bitmap *alphaStripe) {
  if (dc->stripeColour == nullptr) return 0;
  Image_Imdec *inst = dc->instance;
  Image_Bitmaps *entry = inst->decoding;
  if (entry == nullptr) return 0;
  const uint32_t row = dc->stripeRow;
  if (row >= dc->decodeHeight) return 0;
  const uint32_t n = dc->stripeHeight < dc->decodeHeight - row ? dc->stripeHeight : dc->decodeHeight - row;
  const uint32_t p = dc->postHalvings;
  Wasp_Bitmap *const stripes[2] = {colourStripe, alphaStripe};
  Wasp_Bitmap *const targets[2] = {entry->colour, entry->alpha};
  image::MaybeLock held(&inst->mutex, image::servicesLock(inst));
  // Boxes count upwards from the bottom, rows downwards from the top, hence the vertical offset.
  // With a height of 400, a crop top of 300 and row 96 it is -4: the stripe's first four rows lie
  // above the crop.
  if (dc->request != nullptr && p == 0) {
    const BoundingBox &a = dc->crop.box;
    for (int i = 0; i < 2; ++i)
      if (stripes[i] != nullptr && targets[i] != nullptr)
        Wasp_Bitmap_transferOffset(stripes[i], targets[i], -a.x0,
                                   static_cast<int32_t>(a.y1 + int64_t{row} - dc->crop.targetHeight));
    if (image::servicesLock(inst)) ++inst->changeCounter;
    return 0;
  }
  if (p != 0) {
    if (colourStripe != nullptr)
      Wasp_Bitmap_SubSampleInPlace_565_ByFactor(static_cast<int32_t>(p), colourStripe->pixels, colourStripe->stride,
                                                colourStripe->width, static_cast<int32_t>(n));
    if (alphaStripe != nullptr)
      Wasp_Bitmap_SubSampleInPlace_8_ByFactor(static_cast<int32_t>(p), alphaStripe->pixels, alphaStripe->stride,
                                              alphaStripe->width, static_cast<int32_t>(n));
  }
  // A short last stripe rounds up as the sizes did: 5 rows halved once give 3.
  const uint32_t reducedRows = ceilShift(n, p);
  // Exact as long as stripes start at multiples of two to the p.
  const uint32_t firstRow = row >> p;
  for (int i = 0; i < 2; ++i) {
    Wasp_Bitmap *stripe = stripes[i], *target = targets[i];
    if (stripe == nullptr || target == nullptr) continue;
    // The rows were reduced in place, so reduced row k is read where row k times two to the p of
    // the stripe began.
    const int64_t stride = int64_t{stripe->stride} << p;
    if (dc->request != nullptr) {
      const BoundingBox &a = dc->crop.box;
      // The upper edge of the stripe's first reduced row, counted from the bottom. With a height
      // of 200 and firstRow 40 it is 160; for a crop top of 150, k = 10 gives y = 150 and target
      // row 0.
      const int64_t top = int64_t{dc->crop.targetHeight} - firstRow;
      const int32_t width = a.x1 - a.x0;
      for (uint32_t k = 0; k < reducedRows; ++k) {
        int64_t y = top - k;
        // A row is named by its upper edge, so one at the crop's bottom edge is already outside
        // while one at its top edge is inside.
        if (y <= a.y0 || y > a.y1) continue;
        int64_t targetRow = k + a.y1 - top;
        if (targetRow < 0 || targetRow >= target->height || width <= 0) continue;
        copyRow(stripe, k, stride, a.x0, target, targetRow, width < target->width ? width : target->width);
      }
    } else {
      const int32_t width = target->width;
      for (uint32_t k = 0; k < reducedRows; ++k) {
        int64_t targetRow = int64_t{firstRow} + k;
        if (targetRow >= target->height) break;
        copyRow(stripe, k, stride, 0, target, targetRow, width);
      }
    }
  }
  if (image::servicesLock(inst)) ++inst->changeCounter;
  return 0;
}

// Gathers the reported areas into one box and passes it on from time to time, so that observers
// are not called for every few rows. A non-zero return tells the decoder to stop.
long Image_Decoder_moreDecoded(Image_DecodeContext *dc, int32_t x, int32_t y, int32_t width, int32_t height) {
  long stop = Pal_Thread_testShutdown();
  if (stop != 0) return stop;
  Image_Imdec *inst = dc->instance;
  // An on-demand pass over a ready instance reports no progress.
  if (inst->state == Image_State_Ready) return 0;
  const uint32_t p = dc->postHalvings;
  int64_t x0 = int64_t{x} << p, y0 = int64_t{y} << p;
  int64_t x1 = (int64_t{x} + width) << p, y1 = (int64_t{y} + height) << p;
  const int64_t dw = inst->displayWidth, dh = inst->displayHeight;
  const int64_t nw = inst->naturalWidth, nh = inst->naturalHeight;
  if ((dw != nw || dh != nh) && nw > 0 && nh > 0) {
    // Low edges round down and high edges up, so no touched pixel is lost: with 300 natural and
    // 100 display columns, 10 to 20 becomes 3 to 7.
    x0 = x0 * dw / nw;
    y0 = y0 * dh / nh;
    x1 = (x1 * dw + nw - 1) / nw;
    y1 = (y1 * dh + nh - 1) / nh;
  }
  auto clip = [](int64_t v, int64_t hi) { return static_cast<int32_t>(v < 0 ? 0 : v > hi ? hi : v); };
  BoundingBox box{clip(x0, dw), clip(y0, dh), clip(x1, dw), clip(y1, dh)};
  BoundingBox &u = dc->updateBox;
  if (box.x0 < u.x0) u.x0 = box.x0;
  if (box.y0 < u.y0) u.y0 = box.y0;
  if (box.x1 > u.x1) u.x1 = box.x1;
  if (box.y1 > u.y1) u.y1 = box.y1;
  const int32_t counted = dc->updateCounter++;
  // The union since the last report spans the whole display size, so the report goes out at once.
  const bool covered = u.x0 <= 0 && u.y0 <= 0 && u.x1 >= dw && u.y1 >= dh;
  const uint32_t now = Pal_ms_clock();
  // The signed difference stays right when the 32-bit millisecond clock wraps between two reports.
  if (counted < kUpdateReports && !covered && static_cast<int32_t>(now - dc->nextUpdate) < 0) return 0;
  Image_Internal_imageUpdatedBox(inst, &u);
  dc->updateCounter = 0;
  dc->nextUpdate = now + kUpdateInterval;
  dc->updateBox = kEmptyBox;
  return 0;
}

// For a decoder that finds its picture needs no alpha after asking for one. An animation is left
// to its hook, and the alpha pointer that getBitmap gave out is dead afterwards.
void Image_Decoder_removeAlphaBitmap(Image_DecodeContext *dc) {
  Image_Imdec *inst = dc->instance;
  image::MaybeLock held(&inst->mutex, image::servicesLock(inst));
  if (inst->kind == Image_Kind_Animation && image::hooks().animRemoveAlpha != nullptr) {
    image::hooks().animRemoveAlpha(inst);
  } else if (inst->decoding != nullptr) {
    Wasp_Bitmap_destroy(inst->decoding->alpha);
    inst->decoding->alpha = nullptr;
  }
  inst->decoderFlags &= ~Image_DecoderFlag_MayHaveAlpha;
  // Raised whether or not the lock was needed, unlike in the bitmap services.
  ++inst->changeCounter;
}

void Image_Decoder_setTransparent(Image_DecodeContext *dc, int on) {
  Image_Imdec *inst = dc->instance;
  image::MaybeLock held(&inst->mutex, image::servicesLock(inst));
  if (on) inst->decoderFlags |= Image_DecoderFlag_Transparent;
  else inst->decoderFlags &= ~Image_DecoderFlag_Transparent;
}

void Image_Decoder_addFlags(Image_DecodeContext *dc, uint32_t bits) {
  Image_Imdec *inst = dc->instance;
  if (inst == nullptr) return;
  image::MaybeLock held(&inst->mutex, image::servicesLock(inst));
  inst->decoderFlags |= bits;
}

// The orientation is changed under both locks, list first; they are released in reverse order at
// the end of the scope.
void Image_Decoder_setOrientation(Image_DecodeContext *dc, uint8_t orientation) {
  Image_Imdec *inst = dc->instance;
  const bool locks = image::servicesLock(inst);
  image::MaybeLock list(&inst->listMutex, locks);
  image::MaybeLock held(&inst->mutex, locks);
  inst->orientation = orientation;
}

long Image_Decoder_setColourSpace(Image_DecodeContext *dc, uint32_t colourSpace) {
  Image_Imdec *inst = dc->instance;
  // Layout reads the instance's information under its lock while a decoding thread works.
  image::MaybeLock held(&inst->mutex, image::servicesLock(inst));
  inst->colourSpace = colourSpace;
  return 0;
}

void Image_Decoder_setSubimageCount(Image_DecodeContext *dc, uint32_t count) {
  Image_Imdec *inst = dc->instance;
  image::MaybeLock held(&inst->mutex, image::servicesLock(inst));
  inst->subimageCount = count;
}

uint32_t Image_Decoder_getSubimageCount(Image_DecodeContext *dc) { return dc->instance->subimageCount; }

uint32_t Image_Decoder_getSubimageIndex(Image_DecodeContext *dc) { return dc->instance->subimage; }

int Image_Decoder_isThumbnail(Image_DecodeContext *dc) {
  return (dc->instance->flags & Image_Flag_Thumbnail) != 0 ? 1 : 0;
}

void Image_Decoder_requestPersistentStream(Image_DecodeContext *dc) {
  Image_Imdec *inst = dc->instance;
  image::MaybeLock held(&inst->mutex, image::servicesLock(inst));
  // From now on processFile does not rewind the stream before a try, and closeBetweenDecodes
  // leaves it open.
  inst->persistentStream = 1;
}

void Image_Decoder_closeStream(Image_DecodeContext *dc) {
  Image_Imdec *inst = dc->instance;
  // Always taken; a ready instance's claimer holds it already, and the error-checking lock then refuses.
  image::MaybeLock held(&inst->mutex, true);
  // A kept tee outlives this.
  Image_Internal_closeFile(inst, 0);
}

void Image_Decoder_detach(Image_DecodeContext *dc) {
  Image_Imdec *inst = dc->instance;
  image::MaybeLock held(&inst->mutex, true);
  // processFile looks at this after convert has returned without error; it then keeps the context
  // and the stream instead of ending the pass.
  inst->decoderFlags |= Image_DecoderFlag_Detached;
}
