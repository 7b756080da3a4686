// Internals shared by the image framework's files: the instance list, lock helpers and the hooks.
#pragma once

#include "image/decoder.h"
#include "image/image.h"
#include "image/subsystem.h"
#include "pal/context.h"
#include "pal/thread.h"

namespace image {

inline ImageSubsystem *subsystemOf(WenaxContext *ctx) { return ctx != nullptr ? ctx->image : nullptr; }

// Which of an instance's synchronisation objects exist.
constexpr int32_t kMadeDone = 0x1;
constexpr int32_t kMadeListMutex = 0x2;
constexpr int32_t kMadeMutex = 0x4;

// The instance list: insertion at the tail.
void listAppend(ImageSubsystem *s, Image_Imdec *inst);
void listUnlink(ImageSubsystem *s, Image_Imdec *inst);
void listPrepend(ImageSubsystem *s, Image_Imdec *inst);
bool listContains(const ImageSubsystem *s, const Image_Imdec *inst);

inline void lock(Pal_Mutex *m) { Pal_Thread_doMutexLock(m); }
inline void unlock(Pal_Mutex *m) { Pal_Thread_doMutexUnlock(m); }

// The instance mutex is taken by the services unless the instance is ready: then only the claiming thread,
// which holds it already, touches the instance.
inline bool servicesLock(const Image_Imdec *inst) { return inst->state != Image_State_Ready; }

// Takes a mutex unless the condition is false; releases what it took.
class MaybeLock {
 public:
  MaybeLock(Pal_Mutex *m, bool take) : m_(take && Pal_Thread_doMutexLock(m) == 0 ? m : nullptr) {}
  ~MaybeLock() {
    if (m_ != nullptr) Pal_Thread_doMutexUnlock(m_);
  }
  MaybeLock(const MaybeLock &) = delete;
  MaybeLock &operator=(const MaybeLock &) = delete;

 private:
  Pal_Mutex *m_;
};

const Image_Hooks &hooks();

// The width the callbacks see: halved for side-by-side stereo.
inline int32_t shownWidth(const Image_Imdec *inst, int32_t width) {
  return (inst->decoderFlags & Image_DecoderFlag_HalfWidth) != 0 ? width >> 1 : width;
}

// The padded row bytes of width pixels of a format times the rows, in 64 bits.
uint64_t planeBytes(uint64_t width, uint64_t height, int32_t format);

}  // namespace image

// The information of an instance whose mutex the caller holds.
long Image_Internal_getInfoOf(Image_Imdec *inst, Image_Info *info, Image_SubimageInfo *subInfo, uint32_t *flags);
// The creation prefetch of a synchronous image: its basic bitmaps decoded once and given back.
void Image_Internal_prefetchClaim(Image *image);
// A new stream of a file source whose file went to the instance's stream already, read again from the file's
// URL when that names a local file; no stream (and 0) for any other source or when the file does not open.
long Image_Internal_reopenFileSource(WenaxContext *ctx, ImageSource *src, EStream **stream);
// Frees the instance's squim entries.
void Image_Internal_closeSquims(WenaxContext *ctx, Image_Imdec *inst);
