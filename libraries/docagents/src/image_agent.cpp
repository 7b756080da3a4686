// The image agent: pictures opened as documents of their own. A file is recognised by the signatures of the
// built-in image formats in the first 12 bytes, rated in the order the formats are registered; its translation
// makes one section and page per frame of the picture.
#include <cstring>
#include <initializer_list>
#include <utility>

#include "agents/agent_list.h"
#include "agents/progress.h"
#include "docagents/agents.h"
#include "docagents_internal.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/events.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "fs/file.h"
#include "image/claim.h"
#include "image/decoder.h"
#include "image/errors.h"
#include "image/image.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "text/ustrdict.h"
#include "url/url.h"
#include "wasp/bitmap.h"

namespace {

// Fewer bytes than this are too few to rate.
constexpr size_t kRecogniseBytes = 12;

constexpr const char *kWaitAnimKey = "ImageDA_WaitAnim";

// File types of the formats.
constexpr int32_t kTypeBmp = 4;
constexpr int32_t kTypeGif = 10;
constexpr int32_t kTypeJpeg = 17;
constexpr int32_t kTypePng = 27;
constexpr int32_t kTypeTiff = 68;

bool startsWith(const uint8_t *b, size_t n, const char *signature, size_t length) {
  return n >= length && std::memcmp(b, signature, length) == 0;
}

int32_t rateGif(const uint8_t *b, size_t n) {
  return n >= 6 && std::memcmp(b, "GIF8", 4) == 0 && (b[4] == '7' || b[4] == '9') && b[5] == 'a' ? 100 : 0;
}

int32_t rateJpeg(const uint8_t *b, size_t n) {
  return n > 10 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF ? 100 : 0;
}

int32_t rateBmp(const uint8_t *b, size_t n) { return startsWith(b, n, "BM", 2) ? 100 : 0; }

int32_t ratePng(const uint8_t *b, size_t n) { return n > 7 && startsWith(b, n, "\x89PNG\r\n\x1A\n", 8) ? 100 : 0; }

int32_t rateTiff(const uint8_t *b, size_t n) {
  return n > 3 && (startsWith(b, n, "MM\0*", 4) || startsWith(b, n, "II*\0", 4)) ? 100 : 0;
}

struct Format {
  int32_t (*rate)(const uint8_t *bytes, size_t count);
  int32_t fileType;
};

// In registration order: equal ratings keep the earlier format.
constexpr Format kFormats[] = {
    {rateGif, kTypeGif}, {rateJpeg, kTypeJpeg}, {rateBmp, kTypeBmp}, {ratePng, kTypePng}, {rateTiff, kTypeTiff},
};

long imageMime(WenaxContext *, DocumentAgent *, const char16_t *mime, int32_t *score) {
  *score = docagents::mimeIsOneOf(mime, {"image/gif", "image/jpeg", "image/x-jps", "image/pjpeg", "image/png",
                                         "image/bmp", "image/tiff", "image/tif", "image/x-ms-bmp", "video/x-msvideo"})
               ? 100
               : 0;
  return 0;
}

long imageContent(WenaxContext *, DocumentAgent *, File *file, int32_t *score, int32_t *fileType) {
  *score = 0;
  const uint8_t *bytes = nullptr;
  size_t got = 0;
  long err = File_read(file, kRecogniseBytes, &bytes, &got);
  if (err != 0) return err;
  if (got >= kRecogniseBytes) {
    for (const Format &format : kFormats) {
      int32_t rating = format.rate(bytes, got);
      if (rating <= *score) continue;
      *score = rating;
      *fileType = format.fileType;
      if (rating == 100) break;
    }
  }
  return File_readDone(file, 0);
}

// ---- Translation ----------------------------------------------------------------------------------------

// Information sent when an image document starts loading.
constexpr int32_t kInfoImageDocument = 22;
// Dots per inch a picture is shown at when the load gives none.
constexpr int32_t kDefaultResolution = 96;
// Creation flags of the document's images: every built-in recogniser (0x4, 0x8, 0x10), threshold subsampling
// (0x200) and 0x8000, with which a synchronous image is decoded as it is made.
constexpr uint32_t kImageFlags = 33308;
constexpr const char *kEnableImagesKey = "EnableImages";

// The first section's style: the dictionary's single name, atom 1.
constexpr char16_t kScreenSize[] = u"screensize";
constexpr uint32_t kScreenSizeAtom = 1;
// One 65,536th of an inch: the page grows to the picture and its margins.
constexpr int32_t kSectionWidth = 1;
constexpr int kStandardWhite = 16;

// The listener's status flags: the decode is complete (bit 28) or an animation update came (bit 21); a frame of
// an animation is ready (bits 29 and 30, an animation with a drawable frame).
constexpr uint32_t kDoneFlags = Image_Info_Complete | Image_DecoderFlag_AnimUpdate;
constexpr uint32_t kFrameReadyFlags = Image_Info_Animation | Image_Info_Drawable;

// Engine rotation codes of a picture stored turned, and the turn that sets it upright.
constexpr uint32_t kTurnedQuarterLeft = 1;  // turned clockwise by 270 degrees
constexpr uint32_t kTurnedHalf = 2;
constexpr uint32_t kTurnedQuarterRight = 3;  // turned clockwise by 90 degrees

// The load data's margins (16.16 inches; negative: not given): its first data word holds the horizontal
// margin in its low half and the vertical margin in its high half.
struct LoadValues {
  int32_t horizontal;
  int32_t vertical;
};

LoadValues marginsOf(const Wenax_AgentLoadData *loadData) {
  const auto word = static_cast<uint64_t>(static_cast<uintptr_t>(loadData->data1));
  return {static_cast<int32_t>(static_cast<uint32_t>(word & 0xFFFFFFFFu)),
          static_cast<int32_t>(static_cast<uint32_t>(word >> 32))};
}

// One translation's wait for its first image: the listener runs on the decoding threads (under the image's
// handle-list mutex, which keeps its calls apart) and hands the outcome over through the semaphore.
struct DecodeWait {
  int32_t waitAnim;
  Pal_Semaphore semaphore;
  Image *listening;
  int32_t done;
  long error;
  Edr *document;
  int32_t frameCount;
};

long lastFatalError(Image *image) {
  const int64_t error = Image_getLastFatalError(image);
  return static_cast<long>(error);
}

void finish(DecodeWait *wait, long error) {
  wait->error = error;
  wait->done = 1;
  Pal_Thread_semaphoreSignal(&wait->semaphore);
}

// The document's source progress follows the bytes fetched for the picture.
long copyProgress(Progress *progress) {
  int32_t current = 0, maximum = 0;
  long err = Progress_get(progress, Progress_Task_Downloaded, &current, &maximum);
  if (err == 0) err = Progress_setMax(progress, Progress_Task_Source, maximum);
  if (err == 0) err = Progress_set(progress, Progress_Task_Source, current);
  return err;
}

void listen(DecodeWait *wait) {
  if (wait->done) return;
  Image_SubimageInfo sub{};
  uint32_t flags = 0;
  long err = Image_getInfo(wait->listening, nullptr, &sub, &flags);
  bool done = false;
  if (err == 0 && (flags & kDoneFlags) != 0) {
    done = true;
    err = lastFatalError(wait->listening);
  } else if (err == 0 && (flags & kFrameReadyFlags) == kFrameReadyFlags && (sub.loop >= 1 || wait->waitAnim == 0)) {
    done = true;
    err = lastFatalError(wait->listening);
  }
  if (sub.count > 0 && sub.count <= INT32_MAX) wait->frameCount = static_cast<int32_t>(sub.count);
  if (err != 0) {
    finish(wait, err);
    return;
  }
  Progress *progress = Edr_getProgress(wait->document);
  if (progress != nullptr) {
    err = copyProgress(progress);
    if (err != 0) {
      finish(wait, err);
      return;
    }
  }
  if (done) finish(wait, 0);
}

void listenChanged(void *data, int32_t, int32_t, int32_t, int32_t) { listen(static_cast<DecodeWait *>(data)); }
void listenResized(void *data, int32_t, int32_t, int32_t) { listen(static_cast<DecodeWait *>(data)); }

// A handle on image `index` of the file, which the image framework takes over (it closes it on every path);
// `synchronous` tells whether the picture decodes in the caller's thread.
long createImage(WenaxContext *ctx, File *file, const Wenax_AgentLoadData *loadData, Image **image, int *synchronous,
                 uint32_t index) {
  *image = nullptr;
  *synchronous = 0;
  const int32_t resolution = loadData != nullptr ? loadData->value : kDefaultResolution;
  int32_t score = 0, type = 0;
  long err = Image_recogniseFile(ctx, file, &score, &type);
  if (err != 0) {
    File_close(file);
    return err;
  }
  const Url *url = nullptr;
  const bool remote = File_getUrl(file, &url) == 0 && url != nullptr && File_isRemoteUrl(ctx, url) != 0;
  *synchronous = type != kTypeGif && !remote ? 1 : 0;
  const uint32_t flags = kImageFlags | (*synchronous != 0 ? Image_Flag_Synchronous : 0);
  err = Image_createSubimageFromFile(ctx, file, nullptr, nullptr, 0, 0, flags, index, image);
  if (err != 0) return err;
  Image_setDispRes(*image, resolution);
  return 0;
}

// The margins the load data gives, on the rule.
long updateSectionMargins(Edr_StyleRule *rule, const Wenax_AgentLoadData *loadData) {
  if (loadData == nullptr) return 0;
  const LoadValues m = marginsOf(loadData);
  long err = 0;
  for (auto [id, length] : {std::pair{Edr_Style_PropertyType_MarginTop, m.vertical},
                            std::pair{Edr_Style_PropertyType_MarginBottom, m.vertical},
                            std::pair{Edr_Style_PropertyType_MarginLeft, m.horizontal},
                            std::pair{Edr_Style_PropertyType_MarginRight, m.horizontal}}) {
    if (length < 0) continue;
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyLength(&p, id, length);
    err = Edr_StyleRule_addProperty(rule, &p);
    if (err != 0) break;
  }
  return err;
}

long addLength(Edr_StyleRule *rule, int32_t id, int32_t length) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLength(&p, id, length);
  return Edr_StyleRule_addProperty(rule, &p);
}

// The dictionary, and a sheet whose one rule sizes the first section and gives it a white background and the
// caller's margins.
long setDocSize(Edr *doc, Edr_Object *section, const Wenax_AgentLoadData *loadData) {
  Ustrdict *names = Ustrdict_create(nullptr);
  long err = names != nullptr ? 0 : 1;
  if (err == 0 && Ustrdict_addString(names, kScreenSize) != kScreenSizeAtom) err = 1;
  if (err == 0) err = Edr_setStringDictionary(doc, names);
  if (err != 0) {
    Ustrdict_destroy(names);
    return err;
  }
  Edr_StyleRule *rule = nullptr;
  err = Edr_StyleRule_create(&rule);
  if (err == 0) err = addLength(rule, Edr_Style_PropertyType_Width, kSectionWidth);
  if (err == 0) {
    Edr_Style_Color white;
    Edr_Style_setStandardColor(&white, kStandardWhite);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyColor(&p, Edr_Style_PropertyType_BackgroundColor, &white);
    err = Edr_StyleRule_addProperty(rule, &p);
  }
  if (err == 0) err = updateSectionMargins(rule, loadData);
  if (err == 0) err = Edr_StyleRule_setStyleNameSelector(rule, kScreenSizeAtom);
  Edr_StyleSheet *sheet = nullptr;
  if (err == 0) err = Edr_StyleSheet_create(doc, Edr_StyleSheet_Origin_Local, &sheet);
  if (err == 0) err = Edr_StyleSheet_addRule(sheet, &rule);
  if (err == 0) {
    err = Edr_addStyleSheet(doc, sheet);
  } else {
    Edr_StyleSheet_destroy(sheet);
  }
  // A rule the sheet did not take.
  Edr_StyleRule_destroy(rule);
  if (err == 0) err = Edr_Obj_setGroupStyle(doc, section, kScreenSizeAtom);
  return err;
}

// A picture stored turned, set upright as an image over the turned bitmap; null when it needs no turn.
long uprightImage(WenaxContext *ctx, Image *image, Image **upright) {
  *upright = nullptr;
  Image_Info info{};
  long err = Image_getInfo(image, &info, nullptr, nullptr);
  if (err != 0) return err;
  if (info.orientation != kTurnedQuarterLeft && info.orientation != kTurnedHalf &&
      info.orientation != kTurnedQuarterRight)
    return 0;
  Wasp_Bitmap *colour = nullptr;
  Image_Claim *claim = nullptr;
  int32_t status = 0;
  err = Image_claim(image, static_cast<uint32_t>(Pixel_bestFormat(Wasp_Format_B5G5R5X1)), Wasp_Format_None, nullptr,
                    nullptr, 0, nullptr, &colour, nullptr, &status, &claim);
  if (err == 0 && colour == nullptr) err = Image_Err_NoColourBitmap;
  Wasp_Bitmap *turned = nullptr;
  if (err == 0 && info.orientation == kTurnedQuarterLeft) err = Wasp_Bitmap_rotate270(colour, &turned);
  if (err == 0 && info.orientation == kTurnedHalf) err = Wasp_Bitmap_rotate180(colour, &turned);
  if (err == 0 && info.orientation == kTurnedQuarterRight) err = Wasp_Bitmap_rotate90(colour, &turned);
  Image_release(nullptr, claim);
  if (err != 0) {
    Wasp_Bitmap_destroy(turned);
    return err;
  }
  err = Image_createFromWaspBitmap(ctx, turned, nullptr, nullptr, nullptr, upright);
  // The turned picture keeps the size on the page that the stored one was given.
  if (err == 0) Image_setDispRes(*upright, image->displayResolution);
  return err;
}

// Waits for the first image as far as the document needs it, sets it upright and inserts it into the page.
long addImage(WenaxContext *ctx, int32_t waitAnim, Edr *doc, Edr_Object *page, Image *image, int synchronous,
              int32_t *frameCount) {
  DecodeWait wait{};
  wait.waitAnim = waitAnim;
  wait.document = doc;
  wait.frameCount = 1;
  long err = Pal_Thread_semaphoreInit(ctx, &wait.semaphore, 0, 1);
  if (err != 0) {
    Image_destroy(image);
    return err;
  }
  err = Image_createFromImage(image, &wait.listening);
  long waited = 0;
  if (err == 0 && synchronous != 0) {
    listen(&wait);
  } else if (err == 0) {
    err = Image_setCallBackFunctions(wait.listening, listenChanged, listenResized, &wait);
    // An interrupted wait goes on with what is decoded by now.
    if (err == 0) waited = Pal_Thread_semaphoreWaitInterruptible(&wait.semaphore);
    // No listener runs once this returns: the record is the caller's again.
    Image_setCallBackFunctions(wait.listening, nullptr, nullptr, nullptr);
  }
  Image *upright = nullptr;
  if (err == 0) err = uprightImage(ctx, image, &upright);
  if (err == 0) {
    Image *inserted = upright != nullptr ? upright : image;
    if (upright != nullptr) Image_destroy(image);
    image = nullptr;
    Edr_Object *object = nullptr;
    err = Edr_Primitive_imageHandle(doc, page, Edr_InsertPosition_LastChild, &object, inserted);
    Edr_Obj_releaseHandle(doc, object);
    *frameCount = wait.frameCount;
  }
  Image_destroy(image);
  Image_destroy(wait.listening);
  Pal_Thread_semaphoreDestroy(&wait.semaphore);
  if (err == 0) err = waited;
  return err != 0 ? err : wait.error;
}

// A section and page of their own for image `index` of the file behind the URL, inserted as it comes.
long addSubimagePage(WenaxContext *ctx, const Url *url, uint32_t index, Edr *doc, Edr_Object *parent,
                     const Wenax_AgentLoadData *loadData) {
  File *file = nullptr;
  uint32_t openedFlags = 0;
  long err = File_open(url, File_Flag_Read, &file, &openedFlags, ctx);
  if (err != 0) return err;
  Image *image = nullptr;
  int synchronous = 0;
  err = createImage(ctx, file, loadData, &image, &synchronous, index);
  if (err != 0) return err;
  Edr_Object *section = nullptr, *page = nullptr, *object = nullptr;
  err = Edr_Primitive_group(doc, parent, Edr_InsertPosition_LastChild, 0, &section);
  if (err == 0) err = Edr_Primitive_group(doc, section, Edr_InsertPosition_LastChild, 0, &page);
  if (err == 0) {
    err = Edr_Primitive_imageHandle(doc, page, Edr_InsertPosition_LastChild, &object, image);
  } else {
    Image_destroy(image);
  }
  Edr_Obj_releaseHandle(doc, object);
  Edr_Obj_releaseHandle(doc, page);
  Edr_Obj_releaseHandle(doc, section);
  return err;
}

long imageTranslate(WenaxContext *ctx, DocumentAgent *agent, Wenax_AgentLoadData *loadData, File *file, Edr *doc,
                    Edr_Object *parent) {
  const auto *waitAnim = agent != nullptr ? static_cast<const int32_t *>(agent->privateData) : nullptr;
  return DA_Image_process(ctx, waitAnim != nullptr ? *waitAnim : 0, file, doc, parent, loadData);
}

long imageFinalise(WenaxContext *, DocumentAgent *agent) {
  Pal_Mem_free(agent->privateData);
  agent->privateData = nullptr;
  return 0;
}

}  // namespace

long DA_Image_initialise(WenaxContext *ctx, DocumentAgent *agent) {
  docagents::fillAgent(agent, imageMime, imageContent);
  agent->translate = imageTranslate;
  agent->finalise = imageFinalise;
  auto *waitAnim = static_cast<int32_t *>(Pal_Mem_calloc(1, sizeof(int32_t)));
  if (waitAnim == nullptr) return 1;
  if (ctx != nullptr && ctx->properties != nullptr)
    *waitAnim = Pal_Properties_getInt(ctx, ctx->properties, kWaitAnimKey, 0) != 0 ? 1 : 0;
  agent->privateData = waitAnim;
  return 0;
}

long DA_Image_process(WenaxContext *ctx, int32_t waitAnim, File *file, Edr *document, Edr_Object *parent,
                      Wenax_AgentLoadData *loadData) {
  long err = Edr_Event_dispatchInfo(document, kInfoImageDocument, 0);
  if (err == 0) err = Edr_setSourceProperties(document, file);
  Url *url = nullptr;
  if (err == 0) {
    const Url *own = nullptr;
    err = File_getUrl(file, &own);
    if (err == 0 && own != nullptr) {
      url = Url_copy(own);
      if (url == nullptr) err = 1;
    }
  }
  if (err != 0) {
    File_close(file);
    return err;
  }
  // Without images the document is one empty page: the file is not read.
  const bool images = ctx == nullptr || ctx->properties == nullptr ||
                      Pal_Properties_getInt(ctx, ctx->properties, kEnableImagesKey, 1) != 0;
  Image *image = nullptr;
  int synchronous = 0;
  if (images) {
    err = createImage(ctx, file, loadData, &image, &synchronous, 0);
  } else {
    err = File_close(file);
  }
  Edr_Object *section = nullptr, *page = nullptr;
  if (err == 0) err = Edr_Primitive_group(document, parent, Edr_InsertPosition_LastChild, 0, &section);
  if (err == 0) err = setDocSize(document, section, loadData);
  if (err == 0) err = Edr_Primitive_group(document, section, Edr_InsertPosition_LastChild, 0, &page);
  int32_t frames = 1;
  if (err == 0 && image != nullptr) {
    err = addImage(ctx, waitAnim, document, page, image, synchronous, &frames);
    image = nullptr;
  }
  Image_destroy(image);
  if (err == 0 && url == nullptr && frames >= 2) err = Image_Err_BadArgument;
  for (int32_t i = 1; err == 0 && i < frames; ++i)
    err = addSubimagePage(ctx, url, static_cast<uint32_t>(i), document, parent, loadData);
  Edr_Obj_releaseHandle(document, page);
  Edr_Obj_releaseHandle(document, section);
  Url_destroy(url);
  return err;
}
