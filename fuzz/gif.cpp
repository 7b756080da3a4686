// The GIF decoder through the image framework: the size alone through a dimension pass of its own, then
// a synchronous image (whose creation decodes it) and claims of its bitmaps at full and half size; then
// every frame of the file as the detached worker decodes an animation, shown on a stepped media clock.
#include <cstring>

#include "fs/estream.h"
#include "fuzz_support.h"
#include "image/anim.h"
#include "image/bitmaps.h"
#include "image/errors.h"
#include "image/gif.h"
#include "image_engine.h"
#include "pal/mem.h"
#include "pal/plugincontrol.h"
#include "pal/thread.h"

namespace {

constexpr uint32_t kAllFrames = 0x8;
constexpr int kMostCalls = 4096;
constexpr int kMostFrames = 256;

void playAnimation(WenaxContext *ctx, const uint8_t *data, size_t size) {
  Image_Imdec inst;
  std::memset(&inst, 0, sizeof inst);
  inst.context = ctx;
  inst.flags = Image_Flag_Recognise | kAllFrames;
  inst.state = Image_State_Decoding;
  inst.stopRequested = 1;  // the control stays stopped: its clock is the position set below
  Image_Bitmaps entry{};
  inst.decoding = &entry;
  if (Pal_Thread_mutexInit(ctx, &inst.mutex) != 0) return;
  if (Pal_Thread_mutexInit(ctx, &inst.listMutex) != 0) {
    Pal_Thread_doMutexDestroy(&inst.mutex);
    return;
  }
  auto *dc = static_cast<Image_DecodeContext *>(Pal_Mem_calloc(1, sizeof(Image_DecodeContext)));
  EStream *stream = EStream_fromMemory(data, size);
  void *g = nullptr;
  if (dc != nullptr && stream != nullptr) {
    dc->instance = &inst;
    if (Image_Gif_initialiseContext(ctx, dc, 0, &g) == 0) {
      Image_ConvertParams params{inst.flags, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, nullptr};
      long r = Image_Gif_convert(ctx, g, nullptr, stream, dc, &params);
      if (r == 0 && inst.kind == Image_Kind_Animation) inst.state = Image_State_Detached;
      int shown = 0;
      for (int calls = 0; r == 0 || r == Image_Err_MoreNow || r == Image_Err_NothingNow; ++calls) {
        if (inst.state != Image_State_Detached || calls >= kMostCalls || shown >= kMostFrames) break;
        params.infoFlags = inst.flags | inst.decoderFlags;
        r = Image_Gif_convert(ctx, g, nullptr, stream, dc, &params);
        Image_AnimFrame *cur = inst.anim.current;
        if (r == Image_Err_NothingNow && cur != nullptr && cur->next != nullptr) {
          PluginControl_clearAlarm(inst.anim.control, 0);
          inst.anim.control->position = static_cast<int32_t>(cur->next->dueTime);
          Image_Internal_animAlarm(ctx, &inst);
          ++shown;
        } else if (r == Image_Err_NothingNow) {
          break;  // nothing more can come free
        }
      }
      Image_Gif_finaliseContext(dc, g);
    }
  }
  Image_Internal_animDestroy(&inst);
  Wasp_Bitmap_destroy(entry.colour);
  Wasp_Bitmap_destroy(entry.alpha);
  Pal_Mem_free(dc);
  EStream_destroy(stream);
  Pal_Thread_doMutexDestroy(&inst.mutex);
  Pal_Thread_doMutexDestroy(&inst.listMutex);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = qz_fuzz::engineWithImages();
  if (ctx == nullptr) return 0;
  qz_fuzz::sizeThenDecode(ctx, data, size, ".gif");
  playAnimation(ctx, data, size);
  return 0;
}
