// An engine context with the image subsystem started without workers and the built-in decoders
// registered, with helpers that decode an image synchronously the way a claim does.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fs/file.h"
#include "image/bitmaps.h"
#include "image/claim.h"
#include "image/decoder.h"
#include "image/errors.h"
#include "image/image.h"
#include "image/subsystem.h"
#include "pal/context.h"
#include "pal/shutdown.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "testsupport/testsupport.h"
#include "url/url.h"
#include "wasp/bitmap.h"

namespace image_test {

// The standard output of a command; false when it could not run or failed.
inline bool run(const std::string &command, std::string *out = nullptr) {
  FILE *pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return false;
  std::string got;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) got.append(buffer, n);
  bool ok = pclose(pipe) == 0;
  if (out != nullptr) *out = got;
  return ok;
}

inline bool haveTool(const std::string &name) { return run("command -v " + name); }

// Little-endian writers for hand-made files.
inline void put16(std::string &s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string &s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// What one synchronous pass gave.
struct Decoded {
  long err = -1;
  int32_t kind = -1;
  int outOfMemory = 0;
  uint32_t width = 0, height = 0, level = 0;
  int32_t format = 0;
  std::vector<uint16_t> pixels;  // b5g6r5, rows from the top
  bool alpha = false;
};

class ImageTest : public qz_test::EngineTest {
 protected:
  explicit ImageTest(uint32_t startFlags = 0) : qz_test::EngineTest("imagetest"), startFlags_(startFlags) {}

  void SetUp() override {
    qz_test::EngineTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"imagetestsettings");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
    configure();
    ASSERT_EQ(Image_initialise(ctx_, nullptr, startFlags_, 5), 0);
    ASSERT_EQ(Image_Formats_initialise(ctx_), 0);
  }
  void TearDown() override {
    if (ctx_ != nullptr && ctx_->image != nullptr) Image_finalise(ctx_);
    if (ctx_ != nullptr) {
      EXPECT_EQ(ctx_->imageCache, nullptr);
      ShutdownCallbacks_finalise(ctx_);
      Pal_Properties_finaliseCbHandlers(ctx_);
      Pal_Properties_finalise(ctx_, ctx_->properties);
      ctx_->properties = nullptr;
    }
    qz_test::EngineTest::TearDown();
  }

  // Settings stored before the subsystem starts.
  virtual void configure() {}
  void setInt(const char *key, uint32_t value) { Pal_Properties_setInt(ctx_, ctx_->properties, key, value, 0); }

  ImageSubsystem *subsystem() const { return ctx_->image; }

  // A synchronous image of a file of the temporary directory.
  Image *imageOfFile(const std::string &fullPath, uint32_t flags = Image_Flag_Synchronous | Image_Flag_Recognise) {
    File *f = openFile(fullPath, File_Flag_Read);
    if (f == nullptr) return nullptr;
    Image *image = nullptr;
    EXPECT_EQ(Image_createFromFile(ctx_, f, nullptr, nullptr, 0, 0, flags, &image), 0);
    return image;
  }
  Image *imageOfBytes(const std::string &bytes, const std::string &name,
                      uint32_t flags = Image_Flag_Synchronous | Image_Flag_Recognise) {
    qz_test::writeFile(path(name), bytes);
    return imageOfFile(path(name), flags);
  }

  // A claim of the basic bitmaps (or of the request) in b5g6r5 and g8, given back at once.
  Decoded decode(Image *image, uint32_t minLevel = 0, uint32_t maxLevel = 0, const Image_Request *request = nullptr,
                 uint32_t flags = 0) {
    Decoded d;
    Image_LevelRange range{minLevel, maxLevel, 0};
    Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
    Image_Claim *claim = nullptr;
    d.err = Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, &range, nullptr, flags, request, &colour, &alpha,
                        &d.kind, &claim);
    if (d.err != 0) return d;
    take(&d, colour);
    d.alpha = alpha != nullptr;
    d.level = static_cast<uint32_t>(range.levelOut);
    Image_release(nullptr, claim);
    return d;
  }

  // One decode pass of the basic entry, under the instance mutex as a claim holds it, whatever the entry
  // holds already.
  Decoded pass(Image *image, uint32_t minLevel = 0, uint32_t maxLevel = 0) {
    Decoded d;
    Image_Imdec *inst = Image_Handle_getImdec(image, 2);
    if (inst == nullptr) return d;
    Image_Bitmaps *entry = Image_BitmapsList_find(ctx_, &inst->bitmaps, Image_Key_Basic, 1);
    if (entry == nullptr) {
      Pal_Thread_doMutexUnlock(&inst->mutex);
      return d;
    }
    d.err = Image_Internal_processFile(ctx_, inst, &inst->failureKind, minLevel, maxLevel, entry, 0, nullptr, 0, 0,
                                       &d.outOfMemory);
    inst->state = inst->finalState;
    d.kind = inst->failureKind;
    take(&d, entry->colour);
    d.level = entry->level;
    d.alpha = entry->alpha != nullptr;
    Image_Bitmaps_lose(ctx_, entry, 0);
    Pal_Thread_doMutexUnlock(&inst->mutex);
    return d;
  }

  static void take(Decoded *d, const Wasp_Bitmap *b) {
    if (b == nullptr) return;
    d->width = static_cast<uint32_t>(b->width);
    d->height = static_cast<uint32_t>(b->height);
    d->format = b->format;
    if (b->format != Wasp_Format_B5G6R5) return;
    for (int32_t y = 0; y < b->height; ++y)
      for (int32_t x = 0; x < b->width; ++x) {
        uint16_t v;
        std::memcpy(&v, b->pixels + int64_t{y} * b->stride + 2 * x, 2);
        d->pixels.push_back(v);
      }
  }

  Image_Imdec *instanceOf(Image *image) { return Image_Handle_getImdec(image, 0); }

  uint32_t startFlags_;
};

// 8-bit red, green and blue truncated to b5g6r5.
inline uint16_t to565(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

}  // namespace image_test
