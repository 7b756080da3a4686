// Real pictures of the corpus: every WMF and EMF plays to the end, their text reads as the files hold it
// and their bitmaps come out as BMP files that ImageMagick reads at their DIB sizes.
#include "pal/context.h"
#include "testsupport/testsupport.h"
#include "text/uconv.h"
#include "wmf_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace wmf_test;

class WmfCorpus : public qz_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(Uconv_initialise(ctx_), 0);
  }
  void TearDown() override {
    Uconv_finalise(ctx_);
    EngineTest::TearDown();
  }
  bool load(const std::string &name, Bytes *out) {
    if (qz_test::corpusDir().empty()) return false;
    std::string bytes = qz_test::readFile(qz_test::corpusPath("image/" + name));
    out->assign(bytes.begin(), bytes.end());
    return !out->empty();
  }
  // The text runs of the playback, concatenated, with the face of the first.
  std::u16string allText(const Recorder &r) {
    std::u16string s;
    for (const Recorder::Text &t : r.texts) s += t.chars;
    return s;
  }
};

TEST_F(WmfCorpus, EveryPicturePlaysToTheEnd) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  int played = 0;
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusDir() + "/image")) {
    std::string ext = entry.path().extension().string();
    if (ext != ".wmf" && ext != ".emf") continue;
    SCOPED_TRACE(entry.path().filename().string());
    Bytes b;
    ASSERT_TRUE(load(entry.path().filename().string(), &b));
    for (bool compact : {false, true}) {
      Recorder r;
      r.context = ctx_;
      r.compact = compact;
      EXPECT_EQ(r.play(b), 0);
      EXPECT_GE(r.count("target"), 1u);
    }
    ++played;
  }
  EXPECT_GE(played, 10);
}

TEST_F(WmfCorpus, FuzzSeedsPlayToTheEnd) {
  // The seeds include pictures made to reach every record kind; they must stay well-formed.
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::sourceDir() + "/fuzz/corpus/metafile")) {
    SCOPED_TRACE(entry.path().filename().string());
    std::string bytes = qz_test::readFile(entry.path().string());
    Bytes b(bytes.begin(), bytes.end());
    Recorder r;
    r.context = ctx_;
    EXPECT_EQ(r.play(b), 0);
  }
}

TEST_F(WmfCorpus, TextReadsAsTheFileHoldsIt) {
  struct Case {
    const char *file;
    std::u16string text;
    std::u16string face;  // empty: not checked
  };
  const Case cases[] = {
      {"poi--test-data_slideshow_60677.wmf", u"２００５年度", u"ＭＳ Ｐゴシック"},
      {"poi--test-data_spreadsheet_63327.emf", u"Hw.txt", u""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    Bytes b;
    if (!load(c.file, &b)) GTEST_SKIP() << "no corpus";
    Recorder r;
    r.context = ctx_;
    ASSERT_EQ(r.play(b), 0);
    std::u16string all = allText(r);
    size_t at = all.find(c.text);
    EXPECT_NE(at, std::u16string::npos) << qz_test::utf8(all.c_str());
    if (!c.face.empty()) {
      bool found = false;
      for (const Recorder::Text &t : r.texts) found = found || (t.face == c.face && c.text.find(t.chars) != std::u16string::npos);
      EXPECT_TRUE(found);
    }
  }
}

// A 24-bit DIB of w × h pixels: the 40-byte header, then rows padded to four bytes.
Bytes dib24(int32_t w, int32_t h) {
  Bytes b;
  put32(b, 40);
  put32(b, static_cast<uint32_t>(w));
  put32(b, static_cast<uint32_t>(h));
  put16(b, 1);
  put16(b, 24);
  for (int i = 0; i < 6; ++i) put32(b, 0);
  size_t row = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;
  for (size_t i = 0; i < row * static_cast<size_t>(h < 0 ? -h : h); ++i) b.push_back(static_cast<uint8_t>(i * 7));
  return b;
}

// The three WMF bitmap records, each with a DIB of its own size.
Bytes wmfBitmaps() {
  Wmf w;
  Bytes blt;
  for (uint16_t v : {0x0020, 0x00CC, 0, 0, 9, 5, 20, 30}) put16(blt, v);  // rop, source, size, place
  Bytes d = dib24(5, 9);
  blt.insert(blt.end(), d.begin(), d.end());
  w.raw(0x0940, blt);
  Bytes stretch;
  for (uint16_t v : {0x0020, 0x00CC, 7, 3, 0, 0, 70, 30, 0, 0}) put16(stretch, v);
  d = dib24(3, -7);
  stretch.insert(stretch.end(), d.begin(), d.end());
  w.raw(0x0B41, stretch);
  Bytes dib;
  for (uint16_t v : {0x0020, 0x00CC, 0, 4, 2, 0, 0, 40, 20, 1, 1}) put16(dib, v);
  d = dib24(2, 4);
  dib.insert(dib.end(), d.begin(), d.end());
  w.raw(0x0F43, dib);
  return w.bytes();
}

TEST_F(WmfCorpus, BitmapsAreBmpFilesImageMagickReads) {
  struct Case {
    const char *name;
    Bytes data;
    size_t bitmaps;
  };
  Bytes simple;
  if (!load("poi--test-data_spreadsheet_SimpleEMF_windows.emf", &simple)) GTEST_SKIP() << "no corpus";
  const Case cases[] = {
      {"ALPHABLEND of a real EMF", simple, 1},
      {"DIBBITBLT, DIBSTRETCHBLT and STRETCHDIB", wmfBitmaps(), 3},
  };
  qz_test::TempDir dir("wmfbmp");
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    r.context = ctx_;
    ASSERT_EQ(r.play(c.data), 0);
    ASSERT_EQ(r.bitmaps.size(), c.bitmaps);
    for (const Recorder::Bitmap &bm : r.bitmaps) {
      const Bytes &f = bm.file;
      ASSERT_GE(f.size(), 26u);
      // The DIB's own size, from its header.
      int32_t w = static_cast<int32_t>(f[18] | f[19] << 8 | f[20] << 16 | uint32_t(f[21]) << 24);
      int32_t h = static_cast<int32_t>(f[22] | f[23] << 8 | f[24] << 16 | uint32_t(f[25]) << 24);
      if (h < 0) h = -h;
      std::string path = dir.path() + "/" + std::to_string(i++) + ".bmp";
      qz_test::writeFile(path, std::string(f.begin(), f.end()));
      std::string cmd = "identify -format '%w %h' '" + path + "' 2>&1";
      FILE *pipe = popen(cmd.c_str(), "r");
      ASSERT_NE(pipe, nullptr);
      char out[256] = {};
      size_t n = fread(out, 1, sizeof out - 1, pipe);
      pclose(pipe);
      EXPECT_EQ(std::string(out, n), std::to_string(w) + " " + std::to_string(h));
    }
  }
}

TEST_F(WmfCorpus, BitmaplessBitBltsArePatternFills) {
  // Every DIBBITBLT of this picture is a PATCOPY without a bitmap: rectangles filled with the brush.
  Bytes b;
  if (!load("poi--test-data_slideshow_60677.wmf", &b)) GTEST_SKIP() << "no corpus";
  Recorder r;
  r.context = ctx_;
  ASSERT_EQ(r.play(b), 0);
  EXPECT_TRUE(r.bitmaps.empty());
  size_t filled = 0;
  for (const Recorder::Path &p : r.paths) filled += p.mode == WMF_StyleMode_Fill;
  EXPECT_GE(filled, 1u);
}

}  // namespace
