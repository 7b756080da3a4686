// The image agent: pictures opened as documents of their own. A file is recognised by the signatures of the
// built-in image formats in the first 12 bytes, rated in the order the formats are registered.
#include <cstring>

#include "agents/agent_list.h"
#include "docagents/agents.h"
#include "docagents_internal.h"
#include "fs/file.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"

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

long imageFinalise(WenaxContext *, DocumentAgent *agent) {
  Pal_Mem_free(agent->privateData);
  agent->privateData = nullptr;
  return 0;
}

}  // namespace

long DA_Image_initialise(WenaxContext *ctx, DocumentAgent *agent) {
  docagents::fillAgent(agent, imageMime, imageContent);
  agent->finalise = imageFinalise;
  auto *waitAnim = static_cast<int32_t *>(Pal_Mem_calloc(1, sizeof(int32_t)));
  if (waitAnim == nullptr) return 1;
  if (ctx != nullptr && ctx->properties != nullptr)
    *waitAnim = Pal_Properties_getInt(ctx, ctx->properties, kWaitAnimKey, 0) != 0 ? 1 : 0;
  agent->privateData = waitAnim;
  return 0;
}
