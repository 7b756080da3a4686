// Animations: the frame ring, its lists and the playback control's alarm and state-change handlers.
#include "image/anim.h"

#include <cstring>

#include "image/bitmaps.h"
#include "image/decoder.h"
#include "image/errors.h"
#include "image/subsystem.h"
#include "image_internal.h"
#include "pal/mem.h"
#include "pal/plugincontrol.h"
#include "pal/thread.h"
#include "wasp/bitmap.h"

namespace {

// Keeps a ring of frames that a decoder fills ahead of time and a playback control shows on
// schedule. Image_Decoder_newFrame takes a frame from the free list and Image_Decoder_publishFrame
// puts it into a list sorted by due time, whose head the alarm handler moves on as time passes. A
// frame returns to the free list once it is neither published nor referenced, whichever ends last.
// The instance mutex guards the lists; semaphores wake a decoder that waits for frames.
constexpr int32_t kMinimumFrames = 2;

bool isDetached(const Image_Imdec *inst) { return inst->state == Image_State_Detached; }

// The instance mutex around a decoder service: a pass over a ready instance runs under the claim that
// already holds it.
class ServiceLock {
 public:
  // Holds the mutex only when the service has to take it and the lock succeeded; otherwise m_
  // stays null and release does nothing.
  explicit ServiceLock(Image_Imdec *inst)
      : m_(image::servicesLock(inst) && Pal_Thread_doMutexLock(&inst->mutex) == 0 ? &inst->mutex : nullptr) {}
  ~ServiceLock() { release(); }
  void release() {
    if (m_ != nullptr) Pal_Thread_doMutexUnlock(m_);
    m_ = nullptr;
  }
  ServiceLock(const ServiceLock &) = delete;
  ServiceLock &operator=(const ServiceLock &) = delete;

 private:
  Pal_Mutex *m_;
};

// The semaphore that wakes whoever waits for frames: the detached worker for a detached instance.
Pal_Semaphore *wakeSemaphore(Image_Imdec *inst, Pal_Semaphore *own) {
  if (isDetached(inst)) {
    if (ImageSubsystem *s = image::subsystemOf(inst->context)) return &s->detachedWork;
  }
  return own;
}

// Pushes the frame at the head and signals once per frame. The caller holds the instance mutex and
// has made sure that the frame is neither published nor referenced.
void toFreeList(Image_Imdec *inst, Image_AnimFrame *f) {
  f->dueTime = 0;
  f->next = inst->anim.freeList;
  inst->anim.freeList = f;
  if (Pal_Semaphore *sem = wakeSemaphore(inst, inst->anim.freeFrames)) Pal_Thread_semaphoreSignal(sem);
}

// Takes a frame out of the published list (already unlinked by the caller).
void retire(Image_Imdec *inst, Image_AnimFrame *f) {
  f->published = 0;
  f->next = nullptr;
  if (f->waiting != 0) {
    f->waiting = 0;
    if (Pal_Semaphore *sem = wakeSemaphore(inst, inst->anim.expiry)) Pal_Thread_semaphoreSignal(sem);
  }
  // A frame still referenced by the decoder or by a claim stays off the free list until
  // dropReference takes the last reference away.
  if (f->references == 0) toFreeList(inst, f);
}

// The counterpart of retire: whichever of the two comes second frees the frame. With a count of 2
// on a retired frame, the first call leaves 1 and the second puts it on the free list.
void dropReference(Image_Imdec *inst, Image_AnimFrame *f) {
  if (f->references > 0) --f->references;
  if (f->references == 0 && f->published == 0) toFreeList(inst, f);
}

void freeSemaphore(Pal_Semaphore *&sem) {
  if (sem == nullptr) return;
  Pal_Thread_semaphoreDestroy(sem);
  Pal_Mem_free(sem);
  sem = nullptr;
}

long newSemaphore(WenaxContext *ctx, Pal_Semaphore **out, int64_t count) {
  auto *sem = static_cast<Pal_Semaphore *>(Pal_Mem_calloc(1, sizeof(Pal_Semaphore)));
  if (sem == nullptr) return 1;
  long err = Pal_Thread_semaphoreInit(ctx, sem, count, INT32_MAX);
  if (err != 0) {
    Pal_Mem_free(sem);
    return err;
  }
  *out = sem;
  return 0;
}

// Frees the frames, their bitmaps and the semaphores; the control is left to the caller.
void freeFrames(Image_Animation &a) {
  if (a.frames != nullptr) {
    for (int32_t i = 0; i < a.frameCount; ++i) {
      Wasp_Bitmap_destroy(a.frames[i].colour);
      Wasp_Bitmap_destroy(a.frames[i].alpha);
    }
    Pal_Mem_free(a.frames);
  }
  freeSemaphore(a.freeFrames);
  freeSemaphore(a.expiry);
  PluginControl *control = a.control;
  // Zeroing the record also clears the lists and the frame count, so no pointer to a freed frame
  // stays behind.
  std::memset(&a, 0, sizeof a);
  a.control = control;
}

bool fits(const Wasp_Bitmap *b, int32_t width, int32_t height, uint32_t format) {
  return b->width == width && b->height == height && b->format == static_cast<int32_t>(format);
}

// A claim gives out bitmaps rather than frames, so the way back goes by the address of the colour
// bitmap.
Image_AnimFrame *frameOf(Image_Imdec *inst, const Wasp_Bitmap *colour) {
  for (int32_t i = 0; i < inst->anim.frameCount; ++i)
    if (inst->anim.frames[i].colour == colour) return &inst->anim.frames[i];
  return nullptr;
}

}  // namespace

void Image_Internal_initAnimCommand(uint32_t command[2]) {
  command[0] = 0;
  command[1] = 0;
}

// Creates the control, then the frames and their semaphores. The instance is marked as an
// animation before the later steps that can fail, so after such a failure
// Image_Internal_animDestroy still accepts it and destroys the control.
long Image_Decoder_initAnimation(Image_DecodeContext *dc, int wantAlpha, uint32_t colourFormat, uint32_t alphaFormat,
                                 int32_t frameCount) {
  Image_Imdec *inst = dc->instance;
  PluginControl *control = nullptr;
  long err = PluginControl_create(inst->context, &control);
  if (err != 0) return err;
  PluginControl_setStreamAlarmHandler(control, 0, Image_Internal_animAlarm, inst);
  PluginControl_setStreamStateChangeHandler(control, 0, Image_Internal_animStateChange, inst);
  ServiceLock held(inst);
  if (inst->stopRequested == 0) {
    err = PluginControl_start(control);
    if (err != 0) {
      held.release();
      PluginControl_destroy(control);
      return err;
    }
  }
  Image_Animation &a = inst->anim;
  a.control = control;
  a.commandBits = 0;
  a.commandValue = 0;
  inst->kind = Image_Kind_Animation;
  dc->colourFormat = colourFormat;
  dc->alphaFormat = alphaFormat;
  inst->decoderFlags |= Image_DecoderFlag_Transparent;
  // Two frames at least, so one can be shown while the next is decoded: 0, 1 and 2 give 2, and 5
  // gives 5.
  const int32_t n = frameCount >= 3 ? frameCount : kMinimumFrames;
  Image_Bitmaps *entry = inst->decoding;
  const int32_t width = dc->finalWidth, height = dc->finalHeight;
  // Bitmaps already made for this pass become frame 0 below, so a wrong size or format is reported
  // before any frame is allocated.
  if (entry != nullptr && ((entry->colour != nullptr && !fits(entry->colour, width, height, colourFormat)) ||
                           (wantAlpha != 0 && entry->alpha != nullptr && !fits(entry->alpha, width, height, alphaFormat)))) {
    held.release();
    return Image_Err_SizeChanged;
  }
  a.frames = static_cast<Image_AnimFrame *>(Pal_Mem_calloc(static_cast<size_t>(n), sizeof(Image_AnimFrame)));
  if (a.frames == nullptr) err = 1;
  if (err == 0) {
    a.frameCount = n;
    // The count starts at n to match the n frames on the free list.
    err = newSemaphore(inst->context, &a.freeFrames, n);
  }
  if (err == 0) err = newSemaphore(inst->context, &a.expiry, 1);
  for (int32_t i = 0; err == 0 && i < n; ++i) {
    Image_AnimFrame &f = a.frames[i];
    f.next = i + 1 < n ? &a.frames[i + 1] : nullptr;
    // Clearing the entry's pointers leaves the ring as the one owner of these bitmaps, so they are
    // not freed twice.
    if (i == 0 && entry != nullptr && entry->colour != nullptr) {
      f.colour = entry->colour;
      f.alpha = wantAlpha != 0 ? entry->alpha : nullptr;
      if (wantAlpha == 0) Wasp_Bitmap_destroy(entry->alpha);
      entry->colour = nullptr;
      entry->alpha = nullptr;
      continue;
    }
    err = Wasp_Bitmap_create(&f.colour, width, height, static_cast<int32_t>(colourFormat),
                             static_cast<int32_t>(dc->resolution));
    if (err == 0 && wantAlpha != 0)
      err = Wasp_Bitmap_create(&f.alpha, width, height, static_cast<int32_t>(alphaFormat),
                               static_cast<int32_t>(dc->resolution));
  }
  if (err != 0) {
    freeFrames(a);
    held.release();
    return err;
  }
  a.current = nullptr;
  a.freeList = &a.frames[0];
  held.release();
  return 0;
}

// Hands the decoder a free frame with one reference, which Image_Decoder_doneFrame gives back. A
// detached decoder does not block here: with no free frame it gets Image_Err_NothingNow.
long Image_Decoder_newFrame(Image_DecodeContext *dc, Image_AnimFrame **frame, Wasp_Bitmap **colour,
                            Wasp_Bitmap **alpha) {
  Image_Imdec *inst = dc->instance;
  const int32_t toggle = dc->frameToggle;
  // The toggle flips on every call, so a detached decoder is turned away with Image_Err_MoreNow at
  // one call and served at the next.
  dc->frameToggle = toggle == 0 ? 1 : 0;
  bool detached = false;
  {
    ServiceLock held(inst);
    detached = isDetached(inst);
  }
  if (detached && toggle == 0) return Image_Err_MoreNow;
  if (long stop = Pal_Thread_testShutdown(); stop != 0) return stop;
  if (!detached) {
    // The wait runs without the instance mutex, which the threads that give frames back need.
    long err = Pal_Thread_semaphoreWaitInterruptible(inst->anim.freeFrames);
    if (err != 0) return err;
  }
  ServiceLock held(inst);
  Image_AnimFrame *f = inst->anim.freeList;
  if (f == nullptr) return Image_Err_NothingNow;
  inst->anim.freeList = f->next;
  f->next = nullptr;
  ++f->references;
  *frame = f;
  *colour = f->colour;
  if (alpha != nullptr) *alpha = f->alpha;
  return 0;
}

long Image_Decoder_publishFrame(Image_DecodeContext *dc, Image_AnimFrame *frame, uint32_t dueTime, int32_t loop) {
  Image_Imdec *inst = dc->instance;
  Image_Animation &a = inst->anim;
  ServiceLock held(inst);
  frame->published = 1;
  frame->dueTime = dueTime;
  frame->loop = loop;
  // Equal due times keep the order of publishing: with frames due at 100 and 200, another one at
  // 100 goes between them.
  Image_AnimFrame **link = &a.current;
  while (*link != nullptr && (*link)->dueTime <= dueTime) link = &(*link)->next;
  frame->next = *link;
  *link = frame;
  if (loop != 0) inst->decoderFlags |= Image_DecoderFlag_AnimUpdate;
  int32_t published = 0;
  for (Image_AnimFrame *f = a.current; f != nullptr; f = f->next) ++published;
  // With all frames published the decoder cannot get another until one retires, so a control that
  // is still buffering is told to stop.
  const bool full = published >= a.frameCount;
  PluginControl *control = a.control;
  // The alarm handler takes the instance mutex, so the control is called without it.
  held.release();
  long err = PluginControl_setAlarm(control, 0, static_cast<int32_t>(dueTime));
  int buffering = 0;
  if (err == 0 && full && PluginControl_isBuffering(control, &buffering) == 0 && buffering != 0)
    PluginControl_stopBuffering(control);
  return err;
}

void Image_Internal_animAlarm(WenaxContext *, void *data) {
  auto *inst = static_cast<Image_Imdec *>(data);
  Image_Animation &a = inst->anim;
  image::lock(&inst->mutex);
  if (a.control == nullptr) {  // the animation went while the alarm waited
    image::unlock(&inst->mutex);
    return;
  }
  int32_t now = 0;
  PluginControl_read(a.control, &now);
  Image_AnimFrame *due = nullptr;
  // The last frame already due wins and late ones are skipped: with frames at 0, 40, 80 and 120
  // and the time at 90, the one at 80 is shown, 0 and 40 are retired and the next alarm is set for
  // 120.
  for (Image_AnimFrame *f = a.current; f != nullptr && static_cast<int32_t>(f->dueTime) <= now; f = f->next) due = f;
  if (due == nullptr) {
    // Nothing is due yet: keep what is shown and come back when the first frame is.
    if (a.current != nullptr) PluginControl_setAlarmInAlarm(a.control, 0, static_cast<int32_t>(a.current->dueTime));
    image::unlock(&inst->mutex);
    return;
  }
  a.loop = due->loop;
  while (a.current != due) {
    Image_AnimFrame *f = a.current;
    a.current = f->next;
    retire(inst, f);
  }
  if (due->next != nullptr) PluginControl_setAlarmInAlarm(a.control, 0, static_cast<int32_t>(due->next->dueTime));
  // The size is copied under the instance mutex, because the callbacks run after it is released.
  // The handle-list mutex is not taken inside it, since an information pass of the asynchronous
  // queue can take the two in the opposite order.
  int32_t width = inst->displayWidth;
  const int32_t height = inst->displayHeight;
  if ((inst->decoderFlags & Image_DecoderFlag_HalfWidth) != 0) width = static_cast<int32_t>(inst->naturalWidth / 2);
  image::unlock(&inst->mutex);
  image::lock(&inst->listMutex);
  Image_Internal_callChangedCallbacksAsGiven(inst, 0, 0, width, height);
  image::unlock(&inst->listMutex);
}

// Runs with the control's mutex held, which also guards the command.
void Image_Internal_animStateChange(PluginControl *, void *data, const PluginControl_StateChange *change) {
  auto *inst = static_cast<Image_Imdec *>(data);
  Image_Animation &a = inst->anim;
  if (change->oldState != change->newState) {
    if (change->newState == plugin_control::kStopped) {
      if (change->oldState == plugin_control::kPlaying)
        a.commandBits = (a.commandBits & ~(Image_AnimCommand_Play | Image_AnimCommand_Resume | Image_AnimCommand_Rewind)) |
                        Image_AnimCommand_Play;
      a.commandBits |= Image_AnimCommand_Rewind;
      a.commandValue = 0;
    } else if (change->newState == plugin_control::kPaused && change->oldState == plugin_control::kPlaying) {
      a.commandBits = (a.commandBits & ~(Image_AnimCommand_Play | Image_AnimCommand_Resume)) | Image_AnimCommand_Play;
    } else if (change->newState == plugin_control::kPlaying) {
      a.commandBits |= Image_AnimCommand_Play | Image_AnimCommand_Resume;
    }
  }
  // A detached decoder that is not running would otherwise not notice the new command.
  Image_Internal_wakeupDetached(inst->context);
}

// A frame that has left the published list needs no wait. Otherwise the waiting flag asks retire
// for a signal, and a detached decoder gets Image_Err_NothingNow instead of sleeping, to be woken
// through the detached worker.
long Image_Decoder_expireFrame(Image_DecodeContext *dc, Image_AnimFrame *frame) {
  Image_Imdec *inst = dc->instance;
  ServiceLock held(inst);
  if (frame->published == 0) {
    held.release();
    return 0;
  }
  frame->waiting = 1;
  if (isDetached(inst)) {
    held.release();
    return Image_Err_NothingNow;
  }
  held.release();
  return Pal_Thread_semaphoreWaitInterruptible(inst->anim.expiry);
}

void Image_Decoder_doneFrame(Image_DecodeContext *dc, Image_AnimFrame *frame) {
  Image_Imdec *inst = dc->instance;
  ServiceLock held(inst);
  dropReference(inst, frame);
}

// Retires the frames behind the head, which stays so that there is still a picture to show. Its
// due time drops to 0 so that new frames sort behind it: a frame due at 0 then follows a head that
// was due at 500.
void Image_Decoder_flushFrames(Image_DecodeContext *dc) {
  Image_Imdec *inst = dc->instance;
  ServiceLock held(inst);
  Image_AnimFrame *cur = inst->anim.current;
  if (cur == nullptr) return;
  while (cur->next != nullptr) {
    Image_AnimFrame *f = cur->next;
    cur->next = f->next;
    retire(inst, f);
  }
  cur->dueTime = 0;
}

int32_t Image_Decoder_getMaxAnimLoops(Image_DecodeContext *dc) {
  ImageSubsystem *s = image::subsystemOf(dc->instance->context);
  return s != nullptr ? s->maxAnimLoops : 0;
}

// The claim holds the instance mutex around these.
void Image_Internal_animClaim(Image_Imdec *inst, Wasp_Bitmap **colour, Wasp_Bitmap **alpha) {
  Image_AnimFrame *f = inst->anim.current;
  if (f == nullptr) {
    *colour = nullptr;
    *alpha = nullptr;
    return;
  }
  // The reference keeps the bitmaps from being reused while they are claimed, even if the alarm
  // retires the frame meanwhile.
  ++f->references;
  *colour = f->colour;
  *alpha = f->alpha;
}

void Image_Internal_animRelease(Image_Imdec *inst, Wasp_Bitmap *colour) {
  if (Image_AnimFrame *f = frameOf(inst, colour)) dropReference(inst, f);
}

void Image_Internal_animRemoveAlpha(Image_Imdec *inst) {
  for (int32_t i = 0; i < inst->anim.frameCount; ++i) {
    Wasp_Bitmap_destroy(inst->anim.frames[i].alpha);
    // Cleared because freeFrames goes over the same frames later; claims give a null alpha from
    // now on.
    inst->anim.frames[i].alpha = nullptr;
  }
}

// A yes or no rather than a count: 1 when a frame waits behind the head.
int Image_Internal_pendingFrames(Image_Imdec *inst) {
  return inst->anim.current != nullptr && inst->anim.current->next != nullptr ? 1 : 0;
}

int32_t Image_Internal_animLoopNumber(Image_Imdec *inst) { return inst->anim.loop; }

void Image_Internal_animDestroy(Image_Imdec *inst) {
  if (inst->kind != Image_Kind_Animation) return;
  PluginControl *control = inst->anim.control;
  // Cleared before the control is destroyed, so an alarm still waiting for the mutex finds null
  // and leaves.
  inst->anim.control = nullptr;
  PluginControl_destroy(control);
  // The decoder gives its frames back before they go.
  if (inst->keptContext != nullptr) {
    Image_Internal_destroyDecodeData(inst->keptContext);
    inst->keptContext = nullptr;
  }
  freeFrames(inst->anim);
  inst->anim.control = nullptr;
}

// Fills the animation slots alone, so Image_Async_fillHooks can set the others in the same table.
void Image_Anim_fillHooks(Image_Hooks *hooks) {
  hooks->animDestroy = Image_Internal_animDestroy;
  hooks->animClaim = Image_Internal_animClaim;
  hooks->animRelease = Image_Internal_animRelease;
  hooks->animRemoveAlpha = Image_Internal_animRemoveAlpha;
  hooks->pendingFrames = Image_Internal_pendingFrames;
  hooks->animLoopNumber = Image_Internal_animLoopNumber;
}
