// The decoder registry: registration, the built-in decoders in their fixed order, and the two recognisers.
#include "fs/estream.h"
#include "fs/file.h"
#include "image/bmp.h"
#include "image/decoder.h"
#include "image/errors.h"
#include "image/gif.h"
#include "image/jpeg.h"
#include "image/png.h"
#include "image/tiff.h"
#include "image_internal.h"
#include "pal/mem.h"

namespace {

// The built-in decoders in registration order (GIF, JPEG, BMP, PNG, TIFF).
Image_DecoderOps *(*const kBuiltIn[])(void) = {
    Image_Gif_getDecoder,
    Image_Jpeg_getDecoder,
    Image_Bmp_getDecoder,
    Image_Png_getDecoder,
    Image_Tiff_getDecoder,
};

// The file type of a stream without a MIME type of its own.
constexpr int32_t kTypeFromNothing = 11;

}  // namespace

// Takes ownership of ops in every case: it is either stored in the registry or freed here, so a
// caller must not use it after a failure, nor after a 0 that came from a duplicate. A null ops
// reports lack of memory, which lets Image_Formats_initialise pass on a factory's result
// unchecked.
long Image_registerDecoder(WenaxContext *ctx, Image_DecoderOps *ops) {
  if (ops == nullptr) return Image_Err_NoMemory;
  ImageSubsystem *s = image::subsystemOf(ctx);
  if (s == nullptr) {
    Pal_Mem_free(ops);
    return Image_Err_BadState;
  }
  uint32_t id = ops->formatInfo != nullptr ? ops->formatInfo() : 0;
  image::lock(&s->mutex);
  int empty = -1;
  for (int i = 0; i < Image_RegistrySlots; ++i) {
    Image_DecoderOps *held = s->registry[i];
    if (held == nullptr) {
      // The scan goes on past the first free slot, because a later slot may still hold the same
      // format.
      if (empty < 0) empty = i;
      continue;
    }
    if (id != 0 && held->formatInfo != nullptr && held->formatInfo() == id) {
      image::unlock(&s->mutex);
      Pal_Mem_free(ops);
      return 0;
    }
  }
  if (empty < 0) {
    image::unlock(&s->mutex);
    Pal_Mem_free(ops);
    return Image_Err_RegistryFull;
  }
  // Runs before the slot is filled, so a decoder that fails to initialise never appears in the
  // registry.
  if (ops->initialise != nullptr) {
    long err = ops->initialise(ctx);
    if (err != 0) {
      image::unlock(&s->mutex);
      Pal_Mem_free(ops);
      return err;
    }
  }
  s->registry[empty] = ops;
  image::unlock(&s->mutex);
  return 0;
}

// Needs the subsystem record to exist. The first failure ends the loop and leaves the decoders
// registered so far in place; Image_finaliseData frees them.
long Image_Formats_initialise(WenaxContext *ctx) {
  for (auto make : kBuiltIn) {
    long err = Image_registerDecoder(ctx, make());
    if (err != 0) return err;
  }
  return 0;
}

// Without a subsystem, or with fewer than Image_RecogniseBytes bytes, no decoder is asked and the
// score stays 0. fileType is written only when some decoder scores above 0, so the caller must set
// it beforehand or test the score.
long Image_recogniseFile(WenaxContext *ctx, File *file, int32_t *score, int32_t *fileType) {
  *score = 0;
  ImageSubsystem *s = image::subsystemOf(ctx);
  const uint8_t *bytes = nullptr;
  size_t length = 0;
  long err = File_read(file, Image_RecogniseBytes, &bytes, &length);
  if (err != 0) return err;
  long first = 0;
  if (s != nullptr && length >= Image_RecogniseBytes) {
    for (int i = 0; i < Image_RegistrySlots; ++i) {
      Image_DecoderOps *ops = s->registry[i];
      // Registration fills the lowest free slot, so the first empty one ends the list.
      if (ops == nullptr) break;
      int32_t got = 0;
      first = ops->recognise(&got, nullptr, nullptr, bytes, length, Image_RecogniseFileFlags);
      if (first != 0) break;
      if (got > *score) {
        *score = got;
        if (ops->formatInfo != nullptr) *fileType = Image_getMimeType(ops->formatInfo());
        if (got == 100) break;
      }
    }
  }
  // The read is closed even when a decoder failed, and that decoder's error takes precedence over
  // the one from closing.
  long done = File_readDone(file, 0);
  return first != 0 ? first : done;
}

// Picks the instance's decoder once; a later call returns at once because decoderIndex is no
// longer negative.
long Image_Internal_recogniseFile(Image_Imdec *inst, int32_t *failureKind) {
  if (inst->decoderIndex >= 0) return 0;
  ImageSubsystem *s = image::subsystemOf(inst->context);
  EStream *wrapper = EStream_createBufferable(inst->stream, 0);
  if (wrapper == nullptr) return Image_Err_NoMemory;
  size_t held = wrapper->cur != nullptr ? static_cast<size_t>(wrapper->end - wrapper->cur) : 0;
  if (held < Image_RecogniseBytes) held = EStream_Bufferable_requestInternal(wrapper, Image_RecogniseBytes);
  if (held == 0) {
    EStream_destroy(wrapper);
    *failureKind = Image_Failure_Source;
    return Image_Err_NoBytes;
  }
  // A short stream is an error only if the stream reports one. Otherwise the decoders judge the
  // bytes there are, and get their number in held.
  if (held < Image_RecogniseBytes) {
    long err = EStream_lastError(wrapper);
    if (err != 0) {
      EStream_destroy(wrapper);
      return err;
    }
  }
  int32_t best = 0;
  int chosen = -1;
  for (int i = 0; i < Image_RegistrySlots && best < 100; ++i) {
    Image_DecoderOps *ops = s->registry[i];
    if (ops == nullptr) continue;
    int32_t got = 0;
    long err = ops->recognise(&got, inst->event, inst->eventData, wrapper->cur, held, inst->flags);
    if (err != 0) {
      EStream_destroy(wrapper);
      return err;
    }
    // Strictly greater, so on equal scores the decoder registered earlier wins: scores of 50, 50
    // and 40 choose the first.
    if (got > best) {
      best = got;
      chosen = i;
    }
  }
  EStream_destroy(wrapper);
  if (chosen >= 0) {
    Image_DecoderOps *ops = s->registry[chosen];
    if (ops->initialiseInstance != nullptr) {
      long err = ops->initialiseInstance(inst->context, &inst->decoderInstanceData);
      if (err != 0) return err;
    }
    // Set only after the instance data was made, so a failed initialiseInstance leaves the
    // instance without a decoder.
    inst->decoderIndex = chosen;
    return 0;
  }
  int32_t type = 0;
  if (EStream_meta(inst->stream, EStream_Meta_FileType, &type) == 0 && type == kTypeFromNothing) {
    *failureKind = Image_Failure_Source;
    return Image_Err_NoBytes;
  }
  return Image_Err_Unrecognised;
}

// Gives the file type number that Image_recogniseFile reports, not a text; an unknown format gives
// 69.
int32_t Image_getMimeType(uint32_t formatId) {
  switch (formatId) {
    case Image_Format_Bmp:
      return 4;
    case Image_Format_Gif:
      return 10;
    case Image_Format_Jpeg:
      return 17;
    case Image_Format_Png:
      return 27;
    case Image_Format_Tiff:
      return 68;
    default:
      return 69;
  }
}

Image_DecoderOps *Image_Internal_getDecoder(Image_Imdec *inst) {
  ImageSubsystem *s = image::subsystemOf(inst->context);
  if (s == nullptr || inst->decoderIndex < 0 || inst->decoderIndex >= Image_RegistrySlots) return nullptr;
  return s->registry[inst->decoderIndex];
}

// A failed instance and one without a decoder give the same value, while a decoder without
// formatInfo gives 0.
uint32_t Image_Internal_getFormat(Image_Imdec *inst) {
  if (inst->state == Image_State_Failed) return Image_Format_Failed;
  Image_DecoderOps *ops = Image_Internal_getDecoder(inst);
  if (ops == nullptr) return Image_Format_Failed;
  return ops->formatInfo != nullptr ? ops->formatInfo() : 0;
}
