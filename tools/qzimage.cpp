// qzimage IN OUT.png|OUT.jpg [--subimage N]: decodes a picture through the image framework, as a claim of
// its full-size bitmaps in b5g6r5 with their 8-bit alpha, and writes it with the file encoders: a PNG (RGBA
// when the picture has alpha) or a JPEG at the file quality.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "image/claim.h"
#include "image/decoder.h"
#include "image/encode.h"
#include "image/image.h"
#include "image/subsystem.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/shutdown.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "url/url.h"
#include "wasp/bitmap.h"

namespace {

// The length is compared first, since s.size() - n would wrap around for a string shorter than the
// suffix. Case matters: main refuses an output named "a.PNG".
bool endsWith(const std::string &s, const char *suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The engine pieces the framework stands on, started and stopped in order.
struct Engine {
  WenaxContext *ctx = nullptr;
  // Each flag is set only once its piece is up, and the destructor stops just the pieces whose
  // flag is set. A new piece needs its own flag and its own place in the destructor.
  bool url = false, fs = false, shutdown = false, props = false, image = false;

  // Stops at the first piece that fails and undoes nothing itself. The caller only has to let the
  // Engine go out of scope, and the destructor takes down what was started.
  bool start() {
    ctx = Wenax_newContext();
    if (ctx == nullptr || Pal_Thread_initialise(ctx) != 0) return false;
    if (Url_initialise() != 0) return false;
    url = true;
    if (Fs_initialise(ctx, Fs_Systems_registerLegacy) != 0) return false;
    fs = true;
    if (ShutdownCallbacks_initialise(ctx) != 0) return false;
    shutdown = true;
    ctx->properties = Pal_Properties_initialise(ctx, u"qzimagesettings");
    if (ctx->properties == nullptr || Pal_Properties_initialiseCbHandlers(ctx) != 0) return false;
    props = true;
    // The tool writes what the file holds: no size limit stands in its way.
    Pal_Properties_setInt(ctx, ctx->properties, Image_MaxSizeKey, 0, 0);
    // The framework is started without workers, which goes with the synchronous flag main passes
    // when it creates the image.
    if (Image_initialise(ctx, nullptr, Image_Start_NoWorkers, 5) != 0) return false;
    // Set before the formats are registered, so that a failure there still finalises the image
    // framework.
    image = true;
    return Image_Formats_initialise(ctx) == 0;
  }
  // This is not quite the reverse of start(): the shutdown callbacks go before the properties,
  // though they were started first. The context is freed last because the other finalisers take
  // it.
  ~Engine() {
    if (image) Image_finalise(ctx);
    if (shutdown) ShutdownCallbacks_finalise(ctx);
    if (props) {
      Pal_Properties_finaliseCbHandlers(ctx);
      Pal_Properties_finalise(ctx, ctx->properties);
    }
    if (fs) Fs_finalise(ctx, Fs_Systems_registerLegacy);
    if (url) Url_finalise();
    if (ctx != nullptr) {
      Pal_Thread_finalise(ctx);
      Pal_Mem_free(ctx);
    }
  }
};

// The suffix picks the encoder, and any name that is not a JPEG becomes a PNG, so main checks the
// suffix beforehand. The JPEG encoder gets only the colour bitmap, so alpha is dropped there.
// Returns 0 or the first error.
long writeOut(WenaxContext *ctx, const std::string &path, const Wasp_Bitmap *colour, const Wasp_Bitmap *alpha) {
  Url *url = nullptr;
  long err = Url_fromFilename(path.c_str(), &url, 0);
  if (err != 0) return err;
  if (endsWith(path, ".jpg") || endsWith(path, ".jpeg")) {
    err = Jpeg_writeBitmap(colour, url, ctx);
  } else {
    File *file = nullptr;
    uint32_t granted = 0;
    err = File_open(url, File_Flag_Truncate, &file, &granted, ctx);
    if (err == 0) {
      err = PngCreate_waspBitmapToPngFile(colour, alpha, file, nullptr);
      long closed = File_close(file);
      // A failing close also fails the write, but it does not hide an earlier error from the
      // encoder.
      if (err == 0) err = closed;
    }
  }
  Url_destroy(url);
  return err;
}

}  // namespace

int main(int argc, char **argv) {
  uint32_t subimage = 0;
  // Five arguments are accepted only with --subimage in third place; otherwise the next test sees
  // a count other than 3 and prints the usage. A value that is not a number reads as 0, the same
  // as the default.
  if (argc == 5 && std::strcmp(argv[3], "--subimage") == 0) {
    subimage = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
  } else if (argc != 3) {
    std::fprintf(stderr, "usage: qzimage IN OUT.png|OUT.jpg [--subimage N]\n");
    return 2;
  }
  // The file layer reads a path as rooted: relative ones are made absolute against the working directory.
  const std::string in = std::filesystem::absolute(argv[1]).string();
  const std::string out = std::filesystem::absolute(argv[2]).string();
  // Checked before the engine starts and before any file is opened, so a wrong name leaves nothing
  // behind.
  if (!endsWith(out, ".png") && !endsWith(out, ".jpg") && !endsWith(out, ".jpeg")) {
    std::fprintf(stderr, "qzimage: the output must end in .png or .jpg\n");
    return 2;
  }
  // Lives until main returns, so its destructor runs on each return below. The claim and the image
  // have to be given back before that, while the framework is still up.
  Engine engine;
  if (!engine.start()) {
    std::fprintf(stderr, "qzimage: the image framework did not start\n");
    return 1;
  }
  WenaxContext *ctx = engine.ctx;
  Url *url = nullptr;
  File *file = nullptr;
  uint32_t granted = 0;
  long err = Url_fromFilename(in.c_str(), &url, 0);
  if (err == 0) err = File_open(url, File_Flag_Read, &file, &granted, ctx);
  Url_destroy(url);
  if (err != 0) {
    std::fprintf(stderr, "qzimage: cannot open %s (error %ld)\n", argv[1], err);
    return 1;
  }
  Image *image = nullptr;
  err = Image_createSubimageFromFile(ctx, file, nullptr, nullptr, 0, 0, Image_Flag_Synchronous | Image_Flag_Recognise,
                                     subimage, &image);
  if (err != 0) {
    std::fprintf(stderr, "qzimage: %s is not a picture the framework reads (error %ld)\n", argv[1], err);
    return 1;
  }
  Image_LevelRange range{0, 0, 0};
  Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
  int32_t status = 0;
  Image_Claim *claim = nullptr;
  err = Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, &range, nullptr, 0, nullptr, &colour, &alpha, &status,
                    &claim);
  // A claim that answers 0 but gives no colour bitmap is turned into an error, as both encoders
  // need one. A missing alpha bitmap is let through.
  if (err == 0 && colour == nullptr) err = 1;
  if (err != 0) {
    std::fprintf(stderr, "qzimage: decoding %s failed (error %ld, kind %d)\n", argv[1], err, status);
    Image_release(nullptr, claim);
    Image_destroy(image);
    return 1;
  }
  // The bitmaps belong to the claim, so the writing has to finish before the claim is released,
  // and the claim is released before its image is destroyed. The error is looked at only
  // afterwards, so both outcomes clean up alike.
  err = writeOut(ctx, out, colour, alpha);
  Image_release(nullptr, claim);
  Image_destroy(image);
  if (err != 0) {
    std::fprintf(stderr, "qzimage: writing %s failed (error %ld)\n", out.c_str(), err);
    return 1;
  }
  return 0;
}
