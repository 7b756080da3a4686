// Animated GIFs made by ImageMagick, decoded frame by frame on a stepped media clock and compared with
// its coalesced frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "fs/estream.h"
#include "image/anim.h"
#include "image/gif.h"
#include "image_test_support.h"
#include "image/claim.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/plugincontrol.h"
#include "pal/thread.h"

namespace {

using image_test::to565;

constexpr uint32_t kAllFrames = 0x8;

struct Shown {
  uint32_t due;
  int32_t loop;
  int32_t frame;  // the coalesced frame it equals, -1 none
};

class GifAnimTest : public image_test::ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    if (HasFatalFailure()) return;
    if (!image_test::haveTool("convert")) GTEST_SKIP() << "no ImageMagick";
  }

  // Makes the file with ImageMagick's arguments and reads its coalesced frames.
  void make(const std::string &args, bool dropLoop = false) {
    const std::string file = path("a.gif");
    ASSERT_TRUE(image_test::run("convert " + args + " '" + file + "'"));
    bytes_ = qz_test::readFile(file);
    ASSERT_FALSE(bytes_.empty());
    if (dropLoop) {
      const std::string ext = std::string("!\xFF\x0BNETSCAPE2.0", 14);
      size_t at = bytes_.find(ext);
      ASSERT_NE(at, std::string::npos);
      bytes_.erase(at, ext.size() + 5);  // the loop sub-block and the terminator
    }
    std::string size;
    ASSERT_TRUE(image_test::run("identify -format '%W %H\\n' '" + file + "[0]'", &size));
    ASSERT_EQ(std::sscanf(size.c_str(), "%d %d", &w_, &h_), 2);
    std::string rgba;
    ASSERT_TRUE(image_test::run("convert '" + file + "' -coalesce -depth 8 rgba:-", &rgba));
    const size_t frameBytes = static_cast<size_t>(w_) * h_ * 4;
    ASSERT_EQ(rgba.size() % frameBytes, 0u);
    for (size_t i = 0; i < rgba.size(); i += frameBytes) frames_.push_back(rgba.substr(i, frameBytes));
  }

  // Which coalesced frame the bitmaps show: colours (5-6-5) where the reference is opaque, alpha exact.
  int32_t match(const Wasp_Bitmap *colour, const Wasp_Bitmap *alpha) const {
    for (size_t k = 0; k < frames_.size(); ++k) {
      const auto *ref = reinterpret_cast<const uint8_t *>(frames_[k].data());
      bool same = true;
      for (int32_t y = 0; same && y < h_; ++y)
        for (int32_t x = 0; same && x < w_; ++x) {
          const uint8_t *p = ref + (static_cast<size_t>(y) * w_ + x) * 4;
          const uint8_t a = alpha != nullptr ? alpha->pixels[int64_t{y} * alpha->stride + x] : 255;
          uint16_t c;
          std::memcpy(&c, colour->pixels + int64_t{y} * colour->stride + 2 * x, 2);
          if (a != p[3] || (p[3] != 0 && c != to565(p[0], p[1], p[2]))) same = false;
        }
      if (same) return static_cast<int32_t>(k);
    }
    return -1;
  }

  // Decodes as the detached worker would and steps the clock from frame to frame until the picture stays
  // or `limit` frames were shown.
  // With `rewindAt`, the decoder is sent back to the start (as a stop of the timeline does) once that many
  // frames were shown; `keptAtRewind` gets the published frames left then.
  std::vector<Shown> play(size_t limit = 64, size_t rewindAt = 0, std::vector<uint32_t> *keptAtRewind = nullptr) {
    std::vector<Shown> shown;
    Image_Imdec inst{};
    inst.context = ctx_;
    inst.flags = Image_Flag_Recognise | kAllFrames;
    inst.state = Image_State_Decoding;
    Image_Bitmaps entry{};
    inst.decoding = &entry;
    EXPECT_EQ(Pal_Thread_mutexInit(ctx_, &inst.mutex), 0);
    EXPECT_EQ(Pal_Thread_mutexInit(ctx_, &inst.listMutex), 0);
    auto *dc = static_cast<Image_DecodeContext *>(Pal_Mem_calloc(1, sizeof(Image_DecodeContext)));
    dc->instance = &inst;
    // The control stays stopped: its clock is the position the test sets.
    inst.stopRequested = 1;
    void *g = nullptr;
    EStream *stream = EStream_fromMemory(bytes_.data(), bytes_.size());
    EXPECT_EQ(Image_Gif_initialiseContext(ctx_, dc, 0, &g), 0);
    Image_ConvertParams params{inst.flags, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, nullptr};
    long r = Image_Gif_convert(ctx_, g, nullptr, stream, dc, &params);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(inst.kind, Image_Kind_Animation);
    inst.state = Image_State_Detached;
    bool ended = false;
    int32_t calls = 0;
    while (shown.size() < limit && inst.anim.control != nullptr && ++calls < 10000) {
      if (!ended) {
        params.infoFlags = inst.flags | inst.decoderFlags;
        r = Image_Gif_convert(ctx_, g, nullptr, stream, dc, &params);
        if (r == Image_Err_MoreNow) continue;
        if (r == Image_Err_FrameReady) ended = true;
        else if (r != Image_Err_NothingNow && r != 0) {
          ADD_FAILURE() << "convert gave " << r;
          break;
        }
        if (r == 0) continue;
      }
      // Show the next frame due.
      Image_AnimFrame *cur = inst.anim.current;
      Image_AnimFrame *next = shown.empty() ? cur : (cur != nullptr ? cur->next : nullptr);
      if (next == nullptr) {
        if (ended) break;
        continue;
      }
      PluginControl_clearAlarm(inst.anim.control, 0);
      inst.anim.control->position = static_cast<int32_t>(next->dueTime);
      Image_Internal_animAlarm(ctx_, &inst);
      cur = inst.anim.current;
      shown.push_back({cur->dueTime, Image_Internal_animLoopNumber(&inst), match(cur->colour, cur->alpha)});
      if (rewindAt != 0 && shown.size() == rewindAt) {
        uint32_t command[2] = {Image_AnimCommand_Rewind, 0};
        EXPECT_EQ(Image_Gif_animCtrl(ctx_, g, dc, command), 0);
        if (keptAtRewind != nullptr)
          for (Image_AnimFrame *f = inst.anim.current; f != nullptr; f = f->next) keptAtRewind->push_back(f->dueTime);
        ended = false;
      }
    }
    Image_Gif_finaliseContext(dc, g);
    Image_Internal_animDestroy(&inst);
    Wasp_Bitmap_destroy(entry.colour);
    Wasp_Bitmap_destroy(entry.alpha);
    Pal_Mem_free(dc);
    EStream_destroy(stream);
    Pal_Thread_doMutexDestroy(&inst.mutex);
    Pal_Thread_doMutexDestroy(&inst.listMutex);
    return shown;
  }

  std::string bytes_;
  int32_t w_ = 0, h_ = 0;
  std::vector<std::string> frames_;
};

// Frames in order, pass after pass; the loop value counts the passes.
void expectPasses(const std::vector<Shown> &shown, size_t frames, int32_t passes, uint32_t frameMs) {
  ASSERT_EQ(shown.size(), frames * passes);
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shown[i].frame, static_cast<int32_t>(i % frames));
    EXPECT_EQ(shown[i].loop, static_cast<int32_t>(i / frames));
    EXPECT_EQ(shown[i].due, i * frameMs);
  }
}

const char *const kThree = "-size 8x6 xc:red xc:lime xc:blue";

TEST_F(GifAnimTest, LoopCountsAndDelays) {
  const struct {
    const char *args;
    bool dropLoop;
    uint32_t maxLoops;
    int32_t passes;
    uint32_t frameMs;
  } cases[] = {
      // ImageMagick stores one repeat less than the plays it is given: "-loop 2" repeats once.
      {"-delay 20 -loop 2", false, 0, 2, 200},
      {"-delay 20 -loop 4", false, 0, 4, 200},
      {"-delay 5 -loop 0", false, 2, 2, 100},  // the setting caps an endless animation
      {"-delay 5 -loop 3", false, 2, 2, 100},
      {"-delay 20 -loop 0", true, 0, 1, 200},  // no loop extension: one pass
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    frames_.clear();
    subsystem()->maxAnimLoops = static_cast<int32_t>(c.maxLoops);
    make(std::string(c.args) + " " + kThree, c.dropLoop);
    ASSERT_EQ(frames_.size(), 3u);
    expectPasses(play(), 3, c.passes, c.frameMs);
  }
}

TEST_F(GifAnimTest, EndlessPlaysOn) {
  make(std::string("-delay 5 -loop 0 ") + kThree);
  const std::vector<Shown> shown = play(20);
  ASSERT_EQ(shown.size(), 20u);
  EXPECT_EQ(shown[19].frame, 19 % 3);
  EXPECT_EQ(shown[19].loop, 6);
}

TEST_F(GifAnimTest, RewindKeepsTheCurrentFrameAndStartsAgain) {
  make(std::string("-delay 5 -loop 0 ") + kThree);
  std::vector<uint32_t> kept;
  const std::vector<Shown> shown = play(6, 2, &kept);
  EXPECT_EQ(kept, (std::vector<uint32_t>{0})) << "only the current frame stays, due at once";
  ASSERT_EQ(shown.size(), 6u);
  const int32_t frames[] = {0, 1, 0, 1, 2, 0};
  const int32_t loops[] = {0, 0, 0, 0, 0, 1};
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].frame, frames[i]) << i;
    EXPECT_EQ(shown[i].loop, loops[i]) << i;
  }
}

// Frames smaller than the screen with transparent pixels, under each disposal and interlaced.
TEST_F(GifAnimTest, DisposalTransparencyAndInterlace) {
  const std::string frames =
      "-size 16x12 xc:none -fill red -draw 'rectangle 0,0 9,7' "
      "\\( -size 6x5 xc:blue -fill none -draw 'point 1,1' -repage +4+3 \\) "
      "\\( -size 16x12 xc:none -fill lime -draw 'rectangle 8,4 15,11' \\) "
      "\\( -size 5x4 xc:yellow -repage +1+7 \\)";
  const char *const modes[] = {"-dispose None", "-dispose Background", "-dispose Previous",
                               "-dispose Background -interlace GIF"};
  for (const char *mode : modes) {
    SCOPED_TRACE(mode);
    frames_.clear();
    make(std::string("-delay 10 -loop 2 ") + mode + " " + frames);
    ASSERT_EQ(frames_.size(), 4u);
    expectPasses(play(), 4, 2, 100);
  }
}

// The whole road: a worker decodes the first image, the detached worker the rest, alarms on the timer
// thread show the frames while a client claims them.
class GifAnimPlayTest : public GifAnimTest {
 protected:
  void SetUp() override {
    GifAnimTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(Event_initialise(ctx_, &ctx_->eventQueue), 0);
    ASSERT_EQ(Event_startTimer(ctx_, ctx_->eventQueue), 0);
  }
  void TearDown() override {
    if (ctx_ != nullptr && ctx_->image != nullptr) Image_finalise(ctx_);
    if (ctx_ != nullptr && ctx_->eventQueue != nullptr) {
      EXPECT_EQ(Event_stopTimer(ctx_, ctx_->eventQueue), 0);
      EXPECT_EQ(Event_finalise(&ctx_->eventQueue), 0);
    }
    GifAnimTest::TearDown();
  }

  // The coalesced frame a claim shows now, -1 none.
  int32_t claimed(Image *image) {
    Image_LevelRange range{0, 0, 0};
    Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
    Image_Claim *claim = nullptr;
    int32_t kind = 0;
    if (Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, &range, nullptr, 0, nullptr, &colour, &alpha, &kind,
                    &claim) != 0)
      return -2;
    const int32_t k = colour != nullptr ? match(colour, alpha) : -1;
    Image_release(nullptr, claim);
    return k;
  }
};

TEST_F(GifAnimPlayTest, FramesFollowTheClockAndTheLastStays) {
  make(std::string("-delay 5 -loop 2 ") + kThree);
  qz_test::writeFile(path("p.gif"), bytes_);
  Image *image = imageOfFile(path("p.gif"), Image_Flag_Recognise | kAllFrames);
  ASSERT_NE(image, nullptr);
  std::set<int32_t> seen;
  int32_t last = -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < end) {
    const int32_t k = claimed(image);
    if (k >= 0) seen.insert(k);
    last = k;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(seen, (std::set<int32_t>{0, 1, 2}));
  EXPECT_EQ(last, 2) << "two passes of 300 ms end on the last frame";
  Image_Info info{};
  Image_SubimageInfo sub{};
  uint32_t flags = 0;
  ASSERT_EQ(Image_getInfo(image, &info, &sub, &flags), 0);
  EXPECT_EQ(sub.loop, 1);
  EXPECT_NE(flags & Image_Info_Animation, 0u);
  Image_destroy(image);
}

}  // namespace
