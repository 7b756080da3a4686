// The GIF decoder against the corpus read by another program, hand-made files for sizes, colour tables,
// transparency, interlacing and LZW coding, and damaged files.
#include "image/gif.h"

#include "fs/estream.h"
#include "image_test_support.h"

namespace {

using image_test::Decoded;
using image_test::put16;
using image_test::to565;

// The pieces of a hand-made file.
struct Picture {
  std::string version = "89a";
  uint16_t screenWidth = 4, screenHeight = 4;
  // When false, the same four colours are written as a local table after the image descriptor
  // instead.
  bool global = true;
  uint16_t left = 0, top = 0, width = 4, height = 4;
  bool interlaced = false;
  // Index of the transparent colour; -1 writes no control extension for it.
  int transparent = -1;
  // Bits of a pixel index. The first LZW codes are one bit wider, to make room for the clear and
  // end codes.
  uint8_t codeSize = 2;
  std::vector<uint8_t> pixels;  // rows in file order
  std::string before;           // blocks before the image
  std::string after = ";";
};

// Four colours: black, red, green, blue.
const uint8_t kColours[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// LZW data that never lets the table grow past the first code size: a clear code before the table would
// need a wider code.
std::string lzw(const std::vector<uint8_t> &pixels, uint8_t codeSize) {
  // For a code size of 2, clear is 4, end is 5 and codes are 3 bits wide. The room below is then 8
  // - 6 = 2, so a clear code goes out after every two pixels.
  const uint32_t clear = 1u << codeSize, end = clear + 1, bits = codeSize + 1u;
  std::string out;
  uint32_t acc = 0, have = 0;
  // Packs codes from the lowest bit up, as GIF wants: new bits go above those still waiting, and
  // full bytes leave from the bottom.
  auto put = [&](uint32_t code) {
    acc |= code << have;
    have += bits;
    while (have >= 8) {
      out.push_back(static_cast<char>(acc & 0xFF));
      acc >>= 8;
      have -= 8;
    }
  };
  // After a clear, each code adds one entry from the second code on; the width grows when the next free
  // code reaches 2^bits, so clear before that.
  const uint32_t room = (1u << bits) - (end + 1);
  uint32_t sinceClear = 0;
  put(clear);
  for (uint8_t p : pixels) {
    if (sinceClear == room) {
      put(clear);
      sinceClear = 0;
    }
    // A pixel's index is its own code, so no table entry is ever used and the data does not
    // shrink.
    put(p);
    ++sinceClear;
  }
  put(end);
  // The last byte is padded with zero bits. Sixteen pixels take 1 + 16 + 7 + 1 = 25 codes, or 75
  // bits, which makes 10 bytes.
  if (have > 0) out.push_back(static_cast<char>(acc & 0xFF));
  std::string blocks;
  blocks.push_back(static_cast<char>(codeSize));
  // A sub-block's length is a single byte, hence at most 255 bytes a piece. The zero length after
  // the loop ends the data.
  for (size_t i = 0; i < out.size(); i += 255) {
    std::string piece = out.substr(i, 255);
    blocks.push_back(static_cast<char>(piece.size()));
    blocks += piece;
  }
  blocks.push_back(0);
  return blocks;
}

// Graphic control extension for the image that follows. Bit 0 of the flags says whether the index
// counts, so the 0 written for "none" is not taken as transparent black. The disposal starts at
// bit 2, and the delay is in hundredths of a second.
std::string control(int transparent, uint16_t delay = 0, int disposal = 0) {
  std::string s = "!\xF9\x04";
  s.push_back(static_cast<char>((transparent >= 0 ? 1 : 0) | disposal << 2));
  put16(s, delay);
  s.push_back(static_cast<char>(transparent >= 0 ? transparent : 0));
  s.push_back(0);
  return s;
}

// Twelve bytes. The count of four must agree with the low bits of the flag bytes 0x81 in image()
// and file(): a 1 there means 2 to the power of 1 + 1 entries.
std::string table() {
  std::string s;
  for (auto &c : kColours) s.append(reinterpret_cast<const char *>(c), 3);
  return s;
}

// The descriptor is 10 bytes with the flags last; the damaged-file test counts on that layout.
// 0x81 announces a local table of four colours and 0x40 interlacing.
std::string image(const Picture &p) {
  std::string s = ",";
  put16(s, p.left);
  put16(s, p.top);
  put16(s, p.width);
  put16(s, p.height);
  s.push_back(static_cast<char>((p.global ? 0 : 0x81) | (p.interlaced ? 0x40 : 0)));
  if (!p.global) s += table();
  return s + lzw(p.pixels, p.codeSize);
}

// Signature and screen descriptor take 13 bytes, and a global table 12 more. The transparency
// control comes after the extra blocks, directly in front of the image it applies to.
std::string file(const Picture &p) {
  std::string s = "GIF" + p.version;
  put16(s, p.screenWidth);
  put16(s, p.screenHeight);
  s.push_back(static_cast<char>(p.global ? 0x81 : 0));
  s.push_back(0);
  s.push_back(0);
  if (p.global) s += table();
  s += p.before;
  if (p.transparent >= 0) s += control(p.transparent);
  return s + image(p) + p.after;
}

// Indices 0 to 3, starting 0, 3, 2, 2, 1, 0. The i / 3 term matters: i * 7 alone repeats every
// four pixels, which would make all rows of a picture 4 wide the same and hide rows in the wrong
// order.
std::vector<uint8_t> ramp(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7 + i / 3) & 3);
  return v;
}

uint16_t colourOf(uint8_t index) { return to565(kColours[index][0], kColours[index][1], kColours[index][2]); }

class GifTest : public image_test::ImageTest {
 protected:
  // The decoded picture, with its alpha plane when it keeps one.
  struct Full {
    Decoded d;
    // One byte a pixel without row padding; empty when the picture has no alpha plane.
    std::vector<uint8_t> alpha;
    int64_t fatal = 0;
  };
  // Claims the picture as 5-6-5 colour with 8-bit alpha and copies both planes before the release,
  // so the result does not depend on the claim. The fatal error is read while the image still
  // exists, also when the claim failed.
  Full decodeFull(const std::string &bytes) {
    Full f;
    Image *img = imageOfBytes(bytes, "t.gif");
    if (img == nullptr) return f;
    Image_LevelRange range{0, 0, 0};
    Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
    Image_Claim *claim = nullptr;
    f.d.err = Image_claim(img, Wasp_Format_B5G6R5, Wasp_Format_G8, &range, nullptr, 0, nullptr, &colour, &alpha,
                          &f.d.kind, &claim);
    if (f.d.err == 0) {
      take(&f.d, colour);
      f.d.alpha = alpha != nullptr;
      if (alpha != nullptr)
        for (int32_t y = 0; y < alpha->height; ++y)
          for (int32_t x = 0; x < alpha->width; ++x) f.alpha.push_back(alpha->pixels[int64_t{y} * alpha->stride + x]);
      Image_release(nullptr, claim);
    }
    f.fatal = Image_getLastFatalError(img);
    Image_destroy(img);
    return f;
  }
};

TEST_F(GifTest, CorpusFilesDecodeLikeTheReference) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  if (!image_test::haveTool("convert")) GTEST_SKIP() << "no ImageMagick";
  for (const char *name : {"image/poi--test-data_document_nature1.gif", "image/python-docx--features_steps_test_files_lena.gif",
                           "image/python-docx--tests_test_files_sonic.gif",
                           "image/python-pptx--features_steps_test_files_sonic.gif"}) {
    SCOPED_TRACE(name);
    const std::string path = qz_test::corpusPath(name);
    std::string rgba, size;
    // The [0] picks the first frame, since an animation would otherwise add the pixels of its
    // other frames.
    ASSERT_TRUE(image_test::run("convert '" + path + "[0]' -depth 8 rgba:-", &rgba));
    ASSERT_TRUE(image_test::run("identify -format '%w %h' '" + path + "[0]'", &size));
    Full f = decodeFull(qz_test::readFile(path));
    ASSERT_EQ(f.d.err, 0);
    uint32_t w = 0, h = 0;
    ASSERT_EQ(sscanf(size.c_str(), "%u %u", &w, &h), 2);
    ASSERT_EQ(f.d.width, w);
    ASSERT_EQ(f.d.height, h);
    ASSERT_EQ(rgba.size(), size_t{w} * h * 4);
    // Mismatches are counted, so a broken decode gives one failure rather than one for each pixel.
    size_t bad = 0, badAlpha = 0;
    for (size_t i = 0; i < size_t{w} * h; ++i) {
      auto byte = [&](size_t k) { return static_cast<uint8_t>(rgba[4 * i + k]); };
      // The colour under a transparent pixel is not compared, as the two programs may leave
      // different values there.
      const bool clear = byte(3) == 0;
      if (!clear && f.d.pixels[i] != to565(byte(0), byte(1), byte(2))) ++bad;
      // A picture without an alpha plane counts as opaque throughout.
      const uint8_t a = f.d.alpha ? f.alpha[i] : 255;
      if ((a == 0) != clear) ++badAlpha;
    }
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(badAlpha, 0u);
  }
}

TEST_F(GifTest, StillPicturesAndTheirAlpha) {
  struct Case {
    const char *name;
    bool interlaced;
    int transparent;
    uint16_t height;
  } cases[] = {
      {"plain", false, -1, 4},      {"transparent", false, 2, 4}, {"interlaced", true, -1, 11},
      {"interlaced, transparent", true, 1, 9}, {"interlaced of height 3", true, -1, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Picture p;
    p.width = 5;
    p.screenWidth = 5;
    p.height = p.screenHeight = c.height;
    p.interlaced = c.interlaced;
    p.transparent = c.transparent;
    // Rows are stored in the file's order: for an interlaced picture every 8th row, then 4th, 2nd, odd.
    std::vector<uint16_t> order;
    // Below four rows the test stores plain order although the interlace flag is set, and expects
    // the decoder to read it that way.
    if (c.interlaced && c.height >= 4) {
      for (int start : {0, 4, 2, 1}) {
        // For a height of 11 the passes give rows 0, 8, then 4, then 2, 6, 10, then 1, 3, 5, 7, 9.
        int step = start == 0 || start == 4 ? 8 : start == 2 ? 4 : 2;
        for (int y = start; y < c.height; y += step) order.push_back(static_cast<uint16_t>(y));
      }
    } else {
      for (int y = 0; y < c.height; ++y) order.push_back(static_cast<uint16_t>(y));
    }
    std::vector<uint8_t> want = ramp(size_t{5} * c.height);
    // The wanted picture is in display order, and its rows are copied out in file order, so the
    // decoder has to put them back.
    for (uint16_t y : order)
      for (int x = 0; x < 5; ++x) p.pixels.push_back(want[size_t{y} * 5 + x]);
    Full f = decodeFull(file(p));
    ASSERT_EQ(f.d.err, 0);
    ASSERT_EQ(f.d.width, 5u);
    ASSERT_EQ(f.d.height, c.height);
    // Transparent pixels are included: the colour plane must hold the table's colour there too.
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(f.d.pixels[i], colourOf(want[i])) << i;
    EXPECT_EQ(f.d.alpha, c.transparent >= 0) << "a still picture keeps alpha only with a transparent colour";
    if (f.d.alpha) {
      for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(f.alpha[i], want[i] == c.transparent ? 0 : 255) << i;
    }
  }
}

TEST_F(GifTest, SizesOfTheScreenAndTheFirstImage) {
  // A GIF89a reports its screen; a GIF87a its first image. An image past the screen is clipped.
  Picture p;
  p.screenWidth = 8;
  p.screenHeight = 6;
  p.left = 1;
  p.top = 1;
  p.width = 3;
  p.height = 2;
  p.pixels = {1, 2, 3, 3, 2, 1};
  Full f = decodeFull(file(p));
  ASSERT_EQ(f.d.err, 0);
  EXPECT_EQ(f.d.width, 8u);
  EXPECT_EQ(f.d.height, 6u);
  EXPECT_EQ(f.d.pixels[1 * 8 + 1], colourOf(1));
  // Screen position 3,2 is the image's 2,1 because of the offset of 1,1. That is entry 1 * 3 + 2 =
  // 5 of the pixels, index 1.
  EXPECT_EQ(f.d.pixels[2 * 8 + 3], colourOf(1));
  p.version = "87a";
  f = decodeFull(file(p));
  ASSERT_EQ(f.d.err, 0);
  EXPECT_EQ(f.d.width, 3u);
  EXPECT_EQ(f.d.height, 2u);

  Picture past;
  past.screenWidth = 3;
  past.screenHeight = 2;
  past.left = 1;
  past.width = 4;
  past.height = 3;
  past.pixels = ramp(12);
  f = decodeFull(file(past));
  ASSERT_EQ(f.d.err, 0);
  ASSERT_EQ(f.d.pixels.size(), 6u);
  EXPECT_EQ(f.d.pixels[1], colourOf(past.pixels[0]));
  // Two columns and two rows of the image lie on the screen. Screen position 2,1 is the image's
  // 1,1, found at 4 + 1, since the data still holds the full rows of 4.
  EXPECT_EQ(f.d.pixels[3 + 2], colourOf(past.pixels[4 + 1]));
}

TEST_F(GifTest, ExtensionsAndGarbageBetweenBlocks) {
  Picture p;
  p.pixels = ramp(16);
  std::string app = std::string("!\xFF\x0B") + "NETSCAPE2.0" + "\x03\x01";
  put16(app, 2);
  app.push_back(0);
  // A comment, the loop extension, a plain text block and a control without transparency, each
  // closed by a zero byte. The decoder must step over them by their sub-block lengths to find the
  // image.
  p.before = std::string("!\xFE\x05hello", 8) + '\0' + app + std::string("!\x01\x02xy", 5) + '\0' + control(-1, 5);
  p.after = "\x7F";  // a stray byte instead of the trailer
  Full f = decodeFull(file(p));
  ASSERT_EQ(f.d.err, 0);
  ASSERT_EQ(f.d.pixels.size(), 16u);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(f.d.pixels[i], colourOf(p.pixels[i]));
  // A second image does not disturb the first.
  Picture two = p;
  two.after = image(p) + ";";
  f = decodeFull(file(two));
  EXPECT_EQ(f.d.err, 0);
}

TEST_F(GifTest, LzwCodesGrowToTwelveBits) {
  // A real encoder's output for a wide picture, where codes grow to 12 bits and tables are cleared.
  if (!image_test::haveTool("convert")) GTEST_SKIP() << "no ImageMagick";
  const std::string path = this->path("noise.gif");
  ASSERT_TRUE(image_test::run("convert -size 300x200 plasma:fractal -seed 3 +dither -colors 200 '" + path + "'"));
  std::string rgb;
  // The reference is read back from the GIF itself, so reducing the colours when it was made does
  // not affect the comparison.
  ASSERT_TRUE(image_test::run("convert '" + path + "' -depth 8 rgb:-", &rgb));
  Full f = decodeFull(qz_test::readFile(path));
  ASSERT_EQ(f.d.err, 0);
  ASSERT_EQ(rgb.size(), 300u * 200u * 3u);
  size_t bad = 0;
  for (size_t i = 0; i < 300u * 200u; ++i)
    if (f.d.pixels[i] != to565(static_cast<uint8_t>(rgb[3 * i]), static_cast<uint8_t>(rgb[3 * i + 1]),
                               static_cast<uint8_t>(rgb[3 * i + 2])))
      ++bad;
  EXPECT_EQ(bad, 0u);
}

TEST_F(GifTest, DamagedFilesGiveTheirErrors) {
  Picture zero;
  zero.width = 0;
  Picture codeSize0, codeSize10, noTable, truncated;
  codeSize0.pixels = codeSize10.pixels = noTable.pixels = truncated.pixels = ramp(16);
  noTable.global = false;
  std::string noTableBytes = file(noTable);
  // The local table taken away from the image descriptor.
  noTableBytes = noTableBytes.substr(0, 13 + 9) + '\0' + noTableBytes.substr(13 + 10 + 12);
  std::string c0 = file(codeSize0), c10 = file(codeSize10);
  // The code size byte follows the 13 header bytes, the 12 of the global table and the 10 of the
  // descriptor.
  c0[13 + 12 + 10] = 0;
  c10[13 + 12 + 10] = 10;
  std::string cut = file(truncated);
  // Drops the trailer, the block terminator and two of the 10 data bytes. The 64 bits left hold 21
  // whole codes, which is 14 of the 16 pixels.
  cut.resize(cut.size() - 4);
  const struct {
    const char *name;
    std::string bytes;
    long err;
  } cases[] = {
      {"zero width", file(zero), Gif_Err_ZeroSize},   {"code size 0", c0, Gif_Err_CodeSize},
      {"code size 10", c10, Gif_Err_CodeSize},         {"no colour table", noTableBytes, Gif_Err_NoColours},
      {"data end in the image", cut, Gif_Err_Truncated},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Full f = decodeFull(c.bytes);
    EXPECT_TRUE(f.d.pixels.empty());
    EXPECT_EQ(f.fatal, c.err);
  }
  // Bytes that are not a GIF signature never reach the decoder through recognition; its size reader
  // refuses them.
  const char notGif[] = "GIF9xa\0\0\0\0\0\0\0";
  // Thirteen bytes are a full signature and screen descriptor, so the refusal is due to the
  // signature and not to a short stream.
  EStream *s = EStream_fromMemory(notGif, 13);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Image_Gif_getDimensions(nullptr, nullptr, s, nullptr, nullptr, nullptr), Gif_Err_Signature);
  EStream_destroy(s);
  int32_t score = -1;
  EXPECT_EQ(Image_Gif_recognise(&score, nullptr, nullptr, reinterpret_cast<const uint8_t *>("GIF89a"), 6, 4), 0);
  EXPECT_EQ(score, 100);
  // The same signature scores 0 when the last argument is 0. The call still returns 0, so a file
  // that does not match is an answer and not an error.
  EXPECT_EQ(Image_Gif_recognise(&score, nullptr, nullptr, reinterpret_cast<const uint8_t *>("GIF89a"), 6, 0), 0);
  EXPECT_EQ(score, 0);
  EXPECT_EQ(Image_Gif_recognise(&score, nullptr, nullptr, reinterpret_cast<const uint8_t *>("GIF88a"), 6, 4), 0);
  EXPECT_EQ(score, 0);
}

TEST_F(GifTest, RegisteredFirst) {
  ASSERT_NE(subsystem()->registry[0], nullptr);
  EXPECT_EQ(subsystem()->registry[0]->formatInfo(), Image_Format_Gif);
}

}  // namespace
