// Image-URL objects: their creation with the queued load, their load states kept in step with the document's
// activity, animation and progress counts, and the image framework's callbacks into them while they decode.
#include <cstring>

#include "agents/progress.h"
#include "document_internal.h"
#include "edr/docmanager.h"
#include "edr/docprops.h"
#include "edr/imageurl.h"
#include "edr/updateq.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "services_internal.h"
#include "text/utf8.h"
#include "url/url.h"

namespace {

// The progress task that counts the document's images.
constexpr int32_t kImageTask = 1;
// Information flags of an image: it animates, and it finished decoding.
constexpr uint32_t kInfoAnimated = 1u << 29;
constexpr uint32_t kInfoFinished = 1u << 28;
// Pictures smaller than this many pixels get no partial updates while they decode.
constexpr uint64_t kPartialUpdatePixels = 1024;
// The notify event of a fatal decoding error carries this code first.
constexpr intptr_t kImageFailedCode = 3;

Edr_ImageUrlData *dataOf(Edr_Object *obj) { return Edr_getImageUrlData(obj); }

// The natural size lives in the record's reserved word: the height, then the width.
uint32_t *naturalSize(Edr_ImageUrlData *iu) { return reinterpret_cast<uint32_t *>(&iu->reserved); }

// What a move between load states does to the document's counters, decided under the document mutex and
// carried out after it is released (the counters take locks of their own).
struct Move {
  bool progressUp = false;
  bool maximumDown = false;
  bool activityStarted = false;
  bool activityCompleted = false;
  bool animationStarted = false;
  bool animationCompleted = false;
};

void carryOut(Edr *doc, const Move &m) {
  Progress *p = doc->progress;
  if (m.maximumDown && p != nullptr) Progress_incrementMax(p, kImageTask, -1);
  if (m.progressUp && p != nullptr) Progress_increment(p, kImageTask, 1);
  if (m.animationStarted) Edr_DocManager_animationStarted(doc);
  if (m.animationCompleted) Edr_DocManager_animationCompleted(doc);
  if (m.activityStarted) Edr_DocManager_activityStarted(doc);
  if (m.activityCompleted) Edr_DocManager_activityCompleted(doc);
}

void setState(Edr_ImageUrlData *iu, int32_t state) {
  iu->status = (iu->status & ~edr_image::kStatusMask) | state;
}

// Finishes whatever load state the object is in, as a move to loaded does.
Move finishMove(Edr_ImageUrlData *iu) {
  Move m;
  int32_t current = iu->status & edr_image::kStatusMask;
  if (current == edr_image::kStatusLoading) {
    m.progressUp = true;
    m.activityCompleted = true;
  } else if (current == edr_image::kStatusAnimating) {
    m.animationCompleted = true;
  }
  setState(iu, edr_image::kStatusDone);
  return m;
}

// The URL that a decoding failure is reported with: the object's, or the document's source.
char *failedUrlText(Edr_ImageUrlData *iu, void **identifier) {
  Url *url = iu->source;
  Url *source = nullptr;
  if (url == nullptr) {
    Edr_getSourceUrl(iu->document, &source);
    url = source;
  }
  char *text = url != nullptr ? Url_toUtf8String(url, Url_Segment_All) : nullptr;
  *identifier = url != nullptr ? Url_getIdentifier(url) : nullptr;
  Url_destroy(source);
  return text;
}

void reportFailure(Edr_ImageUrlData *iu) {
  Edr *doc = iu->document;
  WenaxContext *ctx = doc->context;
  if (ctx == nullptr || ctx->eventQueue == nullptr) return;
  void *identifier = nullptr;
  char *text = failedUrlText(iu, &identifier);
  NotifyEvent_Data event{};
  event.kind = notify::kImageFailed;
  event.source = reinterpret_cast<uintptr_t>(identifier);
  event.first.value = kImageFailedCode;
  event.second.text = text;
  Event_dispatchNotify(ctx->eventQueue, &event);
  Pal_Mem_free(text);
}

// A finished picture is laid out again: the object is marked changed and the manager woken.
void queueRedisplay(Edr *doc, Edr_Object *obj) {
  Edr_Object_setHeaderBits(obj, edr_hdr::kChanged);
  edrNotifyManager(doc);
}

void movieFrame(Edr *doc, const int32_t box[4]) {
  const Edr_VisualServices *v = EDR_SERVICE(visual);
  if (v != nullptr && v->movieFrameUpdate != nullptr) v->movieFrameUpdate(doc, box);
}

}  // namespace

void Edr_ImageUrl_status(Edr_Object *obj, int32_t state) {
  if (obj == nullptr) return;
  Edr_ImageUrlData *iu = dataOf(obj);
  Edr *doc = iu->document;
  if (doc == nullptr) {
    setState(iu, state);
    return;
  }
  Move m;
  {
    DocMutex lock(doc);
    int32_t current = iu->status & edr_image::kStatusMask;
    switch (state) {
      case edr_image::kStatusNone:
        // Each loading state holds one activity and each animating state one animation: leaving them lets
        // go of what they hold, so the counters stay balanced.
        if (current == edr_image::kStatusLoading) {
          m.maximumDown = true;
          m.activityCompleted = true;
        } else if (current == edr_image::kStatusAnimating) {
          m.animationCompleted = true;
        }
        setState(iu, edr_image::kStatusNone);
        break;
      case edr_image::kStatusDone:
        if (current == edr_image::kStatusDone) return;
        m = finishMove(iu);
        break;
      case edr_image::kStatusAnimating:
        if (current == edr_image::kStatusDone || current == edr_image::kStatusAnimating) return;
        m.animationStarted = true;
        if (current == edr_image::kStatusLoading) {
          m.progressUp = true;
          m.activityCompleted = true;
        }
        setState(iu, edr_image::kStatusAnimating);
        break;
      case edr_image::kStatusLoading:
        if (current == edr_image::kStatusLoading) return;
        if (current == edr_image::kStatusAnimating) m.animationCompleted = true;
        setState(iu, edr_image::kStatusLoading);
        m.activityStarted = true;
        break;
      default:
        return;
    }
  }
  if (m.activityStarted && doc->progress != nullptr &&
      Progress_incrementMax(doc->progress, kImageTask, 1) == Progress_Err_DownloadLimit) {
    // Past the download limit the image is not waited for.
    m.activityStarted = false;
    DocMutex lock(doc);
    setState(iu, edr_image::kStatusDone);
  }
  carryOut(doc, m);
}

void Edr_ImageUrl_resize(void *object, int32_t width, int32_t height, int32_t) {
  auto *obj = static_cast<Edr_Object *>(object);
  if (obj == nullptr) return;
  Edr_ImageUrlData *iu = dataOf(obj);
  uint32_t *size = naturalSize(iu);
  uint32_t w = width > 0 ? static_cast<uint32_t>(width) : 0;
  uint32_t h = height > 0 ? static_cast<uint32_t>(height) : 0;
  {
    DocMutex lock(iu->document);
    if (size[0] == h && size[1] == w) return;
    size[0] = h;
    size[1] = w;
  }
  Edr_Object_setHeaderBits(obj, edr_hdr::kChanged);
  edrNotifyManager(iu->document);
}

void Edr_ImageUrl_update(void *object, int32_t x, int32_t y, int32_t width, int32_t height) {
  auto *obj = static_cast<Edr_Object *>(object);
  if (obj == nullptr) return;
  Edr_ImageUrlData *iu = dataOf(obj);
  Edr *doc = iu->document;
  const Edr_ImageServices *img = EDR_SERVICE(image);
  if (doc == nullptr || iu->image == nullptr || img == nullptr || img->getInfo == nullptr) return;
  int32_t natural;
  {
    DocMutex lock(doc);
    natural = static_cast<int32_t>(naturalSize(iu)[0]);
  }
  // The decoded area in the layout's y-up direction.
  const int32_t box[4] = {x, natural - 1 - y, x + width, natural - 1 - y - height};
  uint32_t infoWidth = 0, infoHeight = 0, flags = 0;
  if (img->getInfo(iu->image, &infoWidth, &infoHeight, &flags) != 0) return;
  int32_t entry;
  {
    DocMutex lock(doc);
    entry = iu->status & edr_image::kStatusMask;
  }
  if ((flags & kInfoAnimated) && entry != edr_image::kStatusDone && entry != edr_image::kStatusAnimating)
    Edr_ImageUrl_status(obj, edr_image::kStatusAnimating);
  if (flags & kInfoFinished) {
    if (img->lastFatalError != nullptr && img->lastFatalError(iu->image) != 0) reportFailure(iu);
    Edr_ImageUrl_status(obj, edr_image::kStatusDone);
    queueRedisplay(doc, obj);
    return;
  }
  if (flags & kInfoAnimated) {
    // The first frame lays the picture out; later frames only redraw it.
    if (entry != edr_image::kStatusAnimating)
      queueRedisplay(doc, obj);
    else
      movieFrame(doc, box);
    return;
  }
  if (uint64_t{infoWidth} * infoHeight >= kPartialUpdatePixels) movieFrame(doc, box);
}

long Edr_ImageUrl_create(Edr *doc, Edr_Object *target, int32_t position, Edr_Object **out, const Url *url,
                         int32_t resolution, int64_t hint1, int64_t hint2, int32_t width, int32_t height,
                         int32_t flags, int32_t initialState) {
  if (out != nullptr) *out = nullptr;
  if (doc == nullptr) return edr_err::kBadArgument;
  pal::MemPtr<char16_t> text;
  if (url != nullptr) {
    text.reset(Url_toString(url, Url_Segment_All));
    if (!text) return edr_err::kNoMemory;
  }
  size_t length = text ? ustrlen(text.get()) : 0;
  if (length > (SIZE_MAX / 4) / sizeof(char16_t)) return edr_err::kNoMemory;
  Edr_Object *obj = nullptr;
  long err = Edr_Object_createObject(doc, &obj, Edr_ObjectType_ImageUrl,
                                     sizeof(Edr_ImageUrlData) + (length + 1) * sizeof(char16_t));
  if (err != 0) return err;
  Edr_Object_clearHeaderBits(obj, edr_hdr::kDomMember);
  Edr_ImageUrlData *iu = dataOf(obj);
  *iu = Edr_ImageUrlData{};
  iu->document = doc;
  iu->attribute = resolution;
  iu->wide1 = hint1;
  iu->wide2 = hint2;
  iu->attribute2 = width;
  iu->attribute3 = height;
  iu->attribute4 = flags;
  if (flags & 1) iu->status |= edr_image::kFlagDoneAtOnce;
  auto *inlineText = reinterpret_cast<char16_t *>(iu + 1);
  if (length > 0) std::memcpy(inlineText, text.get(), length * sizeof(char16_t));
  inlineText[length] = 0;

  if (url != nullptr) {
    iu->source = Url_copy(url);
    err = iu->source != nullptr ? edrSetupUrlProperties(doc, iu->source) : edr_err::kNoMemory;
  }
  if (err == 0) Edr_ImageUrl_status(obj, (flags & 1) ? edr_image::kStatusDone : initialState);
  bool linked = false;
  if (err == 0) err = Edr_writeLockDocument(doc);
  if (err == 0) {
    err = Edr_Obj_handleValid(doc, target);
    if (err == 0) err = Edr_insertObjectInternal(doc, target, position, obj, obj, 1, out);
    if (err == 0) {
      Edr_Object_setHeaderBits(obj, edr_hdr::kChanged);
      linked = true;
    }
    Edr_writeUnlockDocument(doc);
  }
  if (!linked) {
    Edr_ImageUrl_status(obj, edr_image::kStatusDone);
    Edr_destroyObject(doc, obj);
    return err;
  }
  err = Edr_UpdateQ_image(doc, obj, 0);
  // A picture from outside the document's own directory or package is not loaded; the object that names it
  // stays, finished without an image, and what made it goes on.
  return err == kEdrErrDependentUrlRefused ? 0 : err;
}
