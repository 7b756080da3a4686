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

// The state word is written under the manager mutex and read anywhere, so every access is atomic.
int32_t loadStatus(const Edr_ImageUrlData *iu) { return Edr_ImageUrl_loadStatus(iu); }
int32_t stateOf(const Edr_ImageUrlData *iu) { return loadStatus(iu) & edr_image::kStatusMask; }
void setState(Edr_ImageUrlData *iu, int32_t state) {
  __atomic_store_n(&iu->status, (loadStatus(iu) & ~edr_image::kStatusMask) | state, __ATOMIC_RELAXED);
}

bool knownState(int32_t state) {
  return state == edr_image::kStatusNone || state == edr_image::kStatusDone || state == edr_image::kStatusAnimating ||
         state == edr_image::kStatusLoading;
}

// Whether moving from the current state to the new one changes nothing.
bool standsStill(int32_t current, int32_t state) {
  if (state == edr_image::kStatusAnimating) return current == edr_image::kStatusDone || current == state;
  return current == state;
}

// The document's progress tracker, which is set and cleared under the document mutex.
Progress *progressOf(Edr *doc) {
  DocMutex lock(doc);
  return doc->progress;
}

struct StatusMove {
  Edr *doc;
  Edr_ImageUrlData *iu;
  int32_t state;
};

// Under the manager mutex: the move with the counts it changes. Each loading state holds one activity and
// each animating state one animation, so leaving them lets go of what they hold and the counters stay
// balanced whatever the order of the moves.
void decideStatus(void *data, Edr_DocManager_CountStep *step) {
  const auto *mv = static_cast<const StatusMove *>(data);
  Edr_ImageUrlData *iu = mv->iu;
  Progress *progress = progressOf(mv->doc);
  int32_t current = stateOf(iu);
  if (standsStill(current, mv->state)) return;
  bool fromLoading = current == edr_image::kStatusLoading;
  bool fromAnimating = current == edr_image::kStatusAnimating;
  switch (mv->state) {
    case edr_image::kStatusNone:
      if (fromLoading) {
        if (progress != nullptr) Progress_incrementMax(progress, kImageTask, -1);
        step->activitiesCompleted = 1;
      }
      if (fromAnimating) step->animationsCompleted = 1;
      break;
    case edr_image::kStatusDone:
      if (fromLoading) {
        if (progress != nullptr) Progress_increment(progress, kImageTask, 1);
        step->activitiesCompleted = 1;
      }
      if (fromAnimating) step->animationsCompleted = 1;
      break;
    case edr_image::kStatusAnimating:
      step->animationsStarted = 1;
      if (fromLoading) {
        if (progress != nullptr) Progress_increment(progress, kImageTask, 1);
        step->activitiesCompleted = 1;
      }
      break;
    case edr_image::kStatusLoading:
      if (fromAnimating) step->animationsCompleted = 1;
      // Past the download limit the picture is not waited for.
      if (progress != nullptr && Progress_incrementMax(progress, kImageTask, 1) == Progress_Err_DownloadLimit) {
        setState(iu, edr_image::kStatusDone);
        return;
      }
      step->activitiesStarted = 1;
      break;
    default:
      return;
  }
  setState(iu, mv->state);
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

// A picture whose pixels arrived is drawn again where it is shown; without layout's redraw it is laid out
// again, which draws it too.
void queueObjectUpdate(Edr *doc, Edr_Object *obj) {
  const Edr_LayoutServices *l = EDR_SERVICE(layout);
  if (l != nullptr && l->queueObjectUpdate != nullptr) {
    l->queueObjectUpdate(doc->context, doc, obj, nullptr, 0, 1, 0);
    return;
  }
  Edr_Object_setHeaderBits(obj, edr_hdr::kChanged);
  edrNotifyManager(doc);
}

void movieFrame(Edr *doc, const int32_t box[4]) {
  const Edr_VisualServices *v = EDR_SERVICE(visual);
  if (v != nullptr && v->movieFrameUpdate != nullptr) v->movieFrameUpdate(doc, box);
}

}  // namespace

void Edr_ImageUrl_status(Edr_Object *obj, int32_t state) {
  if (obj == nullptr || !knownState(state)) return;
  Edr_ImageUrlData *iu = dataOf(obj);
  Edr *doc = iu->document;
  if (doc == nullptr) {
    setState(iu, state);
    return;
  }
  // A move that changes nothing takes no lock: finishing an object that is done already happens while its
  // document is torn down.
  if (standsStill(stateOf(iu), state)) return;
  StatusMove move = {doc, iu, state};
  Edr_DocManager_stepCounts(doc, decideStatus, &move);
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
  int32_t entry = stateOf(iu);
  if ((flags & kInfoAnimated) && entry != edr_image::kStatusDone && entry != edr_image::kStatusAnimating)
    Edr_ImageUrl_status(obj, edr_image::kStatusAnimating);
  if (flags & kInfoFinished) {
    if (img->lastFatalError != nullptr && img->lastFatalError(iu->image) != 0) reportFailure(iu);
    Edr_ImageUrl_status(obj, edr_image::kStatusDone);
    queueObjectUpdate(doc, obj);
    return;
  }
  if (flags & kInfoAnimated) {
    // The first frame lays the picture out; later frames only redraw it.
    if (entry != edr_image::kStatusAnimating)
      queueObjectUpdate(doc, obj);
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

namespace {

// Whether the object is a live image-URL object; the caller holds the read lock. 0 with *is false for
// another kind of object, the error of a dead handle otherwise.
long checkImageUrl(Edr *doc, Edr_Object *obj, bool *is) {
  *is = false;
  long err = Edr_Obj_handleValid(doc, obj);
  if (err != 0) return err;
  *is = obj != nullptr && edrTypeOf(obj) == Edr_ObjectType_ImageUrl;
  return 0;
}

void naturalSizeOf(Edr *doc, Edr_ImageUrlData *iu, uint32_t *width, uint32_t *height) {
  DocMutex lock(doc);
  *height = naturalSize(iu)[0];
  *width = naturalSize(iu)[1];
}

// What a replacement makes before it takes the write lock; freed on the spot unless handed over.
struct Replacement {
  const Edr_ImageServices *img = nullptr;
  Url *url = nullptr;
  Image *image = nullptr;
  Edr_Object *spare = nullptr;
  Edr *doc = nullptr;
  ~Replacement() {
    if (image != nullptr && img->destroy != nullptr) img->destroy(image);
    Url_destroy(url);
    if (spare != nullptr) Edr_destroyObject(doc, spare);
  }
};

// A detached image-URL object with no URL, to carry an old record until the manager frees it.
long makeSpare(Edr *doc, Edr_Object **out) {
  long err = Edr_Object_createObject(doc, out, Edr_ObjectType_ImageUrl, sizeof(Edr_ImageUrlData) + sizeof(char16_t));
  if (err != 0) return err;
  Edr_Object_clearHeaderBits(*out, edr_hdr::kDomMember);
  Edr_ImageUrlData *iu = dataOf(*out);
  *iu = Edr_ImageUrlData{};
  iu->document = doc;
  *reinterpret_cast<char16_t *>(iu + 1) = 0;
  return 0;
}

// Under the write lock: the object's finished record goes to the spare, and the object takes the new
// image, URL, size and resolution. The inline text keeps the new URL when it fits the object, else none.
void swapRecord(Edr *doc, Edr_Object *obj, Replacement &r, int32_t resolution, int32_t width, int32_t height) {
  Edr_ImageUrlData *iu = dataOf(obj);
  Edr_ImageUrlData *old = dataOf(r.spare);
  old->status = loadStatus(iu);
  old->image = iu->image;
  old->source = iu->source;
  old->attribute = iu->attribute;
  old->wide1 = iu->wide1;
  old->wide2 = iu->wide2;
  old->attribute2 = iu->attribute2;
  old->attribute3 = iu->attribute3;
  old->attribute4 = iu->attribute4;
  {
    DocMutex lock(doc);
    old->reserved = iu->reserved;
    iu->reserved = nullptr;
  }
  Edr_moveToUnattached(doc, r.spare, r.spare);
  r.spare = nullptr;

  auto *inlineText = reinterpret_cast<char16_t *>(iu + 1);
  size_t room = ustrlen(inlineText);
  pal::MemPtr<char16_t> text(Url_toString(r.url, Url_Segment_All));
  size_t length = text ? ustrlen(text.get()) : 0;
  if (length > room) length = 0;
  if (length > 0) std::memcpy(inlineText, text.get(), length * sizeof(char16_t));
  inlineText[length] = 0;

  iu->image = r.image;
  iu->source = r.url;
  r.image = nullptr;
  r.url = nullptr;
  iu->attribute = resolution;
  iu->attribute2 = width;
  iu->attribute3 = height;
  Edr_Object_setHeaderBits(obj, edr_hdr::kChanged);
}

}  // namespace

long Edr_Obj_setImageUrlAttrs(Edr *doc, Edr_Object *parent, Edr_Object **object, const Url *url, int32_t resolution,
                              int32_t width, int32_t height) {
  if (doc == nullptr || object == nullptr) return edr_err::kBadArgument;
  Edr_Object *obj = *object;
  {
    DocReadLock lock(doc);
    bool is = false;
    long err = Edr_Obj_handleValid(doc, parent);
    if (err == 0 && obj != nullptr) err = checkImageUrl(doc, obj, &is);
    if (err != 0) return err;
    if (obj != nullptr && !is) return edr_err::kNotImageUrl;
  }
  if (obj == nullptr)
    return Edr_ImageUrl_create(doc, parent, Edr_InsertPosition_LastChild, object, url, resolution, 0, 0, width, height,
                               kEdrImageUrl_DefaultFlags, edr_image::kStatusLoading);

  const Edr_ImageServices *img = EDR_SERVICE(image);
  if (url == nullptr) return edr_err::kBadArgument;
  if (img == nullptr || img->create == nullptr) return edr_err::kBadState;
  // A new picture may come only from where the document's own pictures may.
  long err = Edr_checkDependentUrl(doc, url);
  if (err != 0) return err;
  Replacement r;
  r.img = img;
  r.doc = doc;
  r.url = Url_copy(url);
  if (r.url == nullptr) return edr_err::kNoMemory;
  if ((err = edrSetupUrlProperties(doc, r.url)) != 0) return err;

  Edr_ImageUrlData *iu = dataOf(obj);
  int64_t hint1, hint2;
  int32_t flags;
  {
    DocReadLock lock(doc);
    uint32_t naturalWidth, naturalHeight;
    naturalSizeOf(doc, iu, &naturalWidth, &naturalHeight);
    if (width == 0) width = static_cast<int32_t>(naturalWidth);
    if (height == 0) height = static_cast<int32_t>(naturalHeight);
    if (resolution == 0) resolution = iu->attribute;
    hint1 = iu->wide1;
    hint2 = iu->wide2;
    flags = iu->attribute4;
  }
  err = img->create(doc->context, r.url, Edr_progressCallback, Edr_getId(doc), hint1, hint2, width, height, flags,
                    &r.image);
  if (err == 0 && r.image == nullptr) err = edr_err::kNoMemory;
  if (err == 0 && img->setDispRes != nullptr) img->setDispRes(r.image, resolution);
  if (err == 0) err = makeSpare(doc, &r.spare);
  if (err != 0) return err;
  // The old image stops reporting into the object before its record moves away; this waits for a callback
  // that runs, so it is done without the tree lock, which a callback may take. Its load is then finished
  // here too: ending the last activity may start the manager, which must not wait under the tree lock.
  Image *old = iu->image;
  if (old != nullptr && img->setCallBackFunctions != nullptr) img->setCallBackFunctions(old, nullptr, nullptr, nullptr);
  Edr_ImageUrl_status(obj, edr_image::kStatusDone);
  Image *image = r.image;
  {
    DocWriteLock lock(doc);
    if ((err = lock.error()) != 0) return err;
    swapRecord(doc, obj, r, resolution, width, height);
    Edr_ImageUrl_status(obj, (loadStatus(iu) & edr_image::kFlagDoneAtOnce) ? edr_image::kStatusDone
                                                                             : edr_image::kStatusLoading);
  }
  if (img->setCallBackFunctions != nullptr) img->setCallBackFunctions(image, Edr_ImageUrl_update, Edr_ImageUrl_resize, obj);
  Edr_notifyDocManager(doc);
  return 0;
}

long Edr_Obj_getImageUrlAttrs(Edr *doc, Edr_Object *, Edr_Object *obj, Url **url, uint32_t *format,
                              int32_t *resolution, int32_t *width, int32_t *height, int32_t *flags, int *decoded) {
  if (doc == nullptr) return edr_err::kBadArgument;
  auto dropUrl = [url] {
    if (url == nullptr) return;
    Url_destroy(*url);
    *url = nullptr;
  };
  DocReadLock lock(doc);
  bool is = false;
  long err = checkImageUrl(doc, obj, &is);
  if (err != 0) {
    dropUrl();
    return err;
  }
  if (!is) return 0;
  Edr_ImageUrlData *iu = dataOf(obj);
  const Edr_ImageServices *img = EDR_SERVICE(image);
  if (url != nullptr) {
    if (iu->source != nullptr) {
      *url = Url_copy(iu->source);
      if (*url == nullptr) return edr_err::kNoMemory;
    } else {
      *url = iu->image != nullptr && img != nullptr && img->getUrl != nullptr ? img->getUrl(iu->image) : nullptr;
    }
  }
  if (format != nullptr) {
    *format = 0;
    if (iu->image != nullptr && img != nullptr && img->getSourceFormat != nullptr &&
        (err = img->getSourceFormat(iu->image, format)) != 0) {
      dropUrl();
      return err;
    }
  }
  if (resolution != nullptr) *resolution = iu->attribute;
  if (width != nullptr) *width = iu->attribute2;
  if (height != nullptr) *height = iu->attribute3;
  if (flags != nullptr) *flags = iu->attribute4;
  if (decoded != nullptr) *decoded = (stateOf(iu) & 3) != 0;
  return 0;
}

long Edr_Obj_getImageUrlNaturalSize(Edr *doc, Edr_Object *obj, uint32_t *width, uint32_t *height) {
  if (doc == nullptr) return edr_err::kBadArgument;
  DocReadLock lock(doc);
  bool is = false;
  long err = checkImageUrl(doc, obj, &is);
  if (err != 0 || !is) return err;
  uint32_t w, h;
  naturalSizeOf(doc, dataOf(obj), &w, &h);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return 0;
}

long Edr_Obj_getImageUrlInfo(Edr *doc, Edr_Object *obj, Image_Info *info) {
  if (doc == nullptr || info == nullptr) return edr_err::kBadArgument;
  DocReadLock lock(doc);
  bool is = false;
  long err = checkImageUrl(doc, obj, &is);
  if (err != 0 || !is) return err;
  Image *image = dataOf(obj)->image;
  const Edr_ImageServices *img = EDR_SERVICE(image);
  if (image == nullptr || img == nullptr || img->getInfoRecord == nullptr) return 0;
  return img->getInfoRecord(image, info);
}
