// The TIFF decoder through the framework: one picture written with every compression, fill order and
// colour model the writing tools offer, compared with what the image tool reads from the same files;
// the corpus TIFFs; multi-page files; and hand-made directories for the refusals and the size checks.
#include "image/tiff.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "image/fax.h"
#include "image_test_support.h"

namespace {

using image_test::Decoded;
using image_test::haveTool;
using image_test::put16;
using image_test::put32;
using image_test::to565;

// Most tests here write a source picture, let a tool re-encode it, decode the result through the
// framework and compare it with the image tool's reading of the same file, so both sides start
// from the same bytes.
class TiffTest : public image_test::ImageTest {
 protected:
  // The image tool's reading of a file, truncated to b5g6r5, or rounded as the JPEG library's YCbCr
  // converter reduces its channels.
  std::vector<uint16_t> reference(const std::string &file, bool rounded = false) {
    std::string rgba;
    EXPECT_TRUE(image_test::run("convert '" + file + "' -depth 8 rgba:-", &rgba)) << file;
    // Adds half a step, shifts down and clamps, then shifts back up so that the truncation in
    // to565 keeps the rounded value. With 5 bits 132 gives 17, where truncation gives 16; 255
    // would give 32 and is held at 31.
    auto round = [&](size_t i, int bits) {
      const int v = static_cast<uint8_t>(rgba[i]), top = (1 << bits) - 1;
      const int r = std::min((v + (1 << (7 - bits))) >> (8 - bits), top);
      return static_cast<uint8_t>(r << (8 - bits));
    };
    std::vector<uint16_t> out;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
      out.push_back(rounded ? to565(round(i, 5), round(i + 1, 6), round(i + 2, 5))
                            : to565(static_cast<uint8_t>(rgba[i]), static_cast<uint8_t>(rgba[i + 1]),
                                    static_cast<uint8_t>(rgba[i + 2])));
    return out;
  }

  // When no image can be made, an empty Decoded comes back and lastError_ keeps its earlier value.
  Decoded decodeFile(const std::string &file) {
    Image *image = imageOfFile(file);
    if (image == nullptr) return Decoded{};
    Decoded d = decode(image);
    // Read before the image is destroyed, because tests look at the code and print it in their
    // messages afterwards.
    lastError_ = Image_getLastFatalError(image);
    Image_destroy(image);
    return d;
  }
  int64_t lastError_ = 0;

  // A 37 x 29 picture of colour ramps and stripes.
  std::string base() {
    // The raw picture is written as a binary PPM and converted to an uncompressed TIFF, which
    // serves as the source that tiffcp re-encodes.
    const std::string ppm = path("base.ppm"), tif = path("base.tif");
    std::string data = "P6\n37 29\n255\n";
    for (int y = 0; y < 29; ++y)
      for (int x = 0; x < 37; ++x) {
        data.push_back(static_cast<char>(x * 7));
        data.push_back(static_cast<char>(y * 9));
        // Blue is 255 on each fifth diagonal and a product pattern between them, so neighbouring
        // pixels differ sharply. Red and green reach 252 at most and do not wrap.
        data.push_back(static_cast<char>((x + y) % 5 == 0 ? 255 : x * y % 256));
      }
    qz_test::writeFile(ppm, data);
    EXPECT_TRUE(image_test::run("convert '" + ppm + "' -compress none '" + tif + "'"));
    return tif;
  }

  // The same size in soft ramps, as photographs are: JPEG decoders that upsample and convert colour
  // differently agree on it, as they do not on the stripes of the other picture.
  std::string smooth() {
    const std::string ppm = path("smooth.ppm"), tif = path("smooth.tif");
    std::string data = "P6\n37 29\n255\n";
    for (int y = 0; y < 29; ++y)
      for (int x = 0; x < 37; ++x) {
        data.push_back(static_cast<char>(x * 6));
        data.push_back(static_cast<char>(y * 8));
        // Blue falls from 200 to 200 - 64 * 3 = 8 across the picture, and red and green stay below
        // 256, so no channel wraps and makes a hard edge.
        data.push_back(static_cast<char>(200 - (x + y) * 3));
      }
    qz_test::writeFile(ppm, data);
    EXPECT_TRUE(image_test::run("convert '" + ppm + "' -compress none '" + tif + "'"));
    return tif;
  }

  // True when the three tools are all present; tests skip when it is false.
  bool needTools() { return haveTool("convert") && haveTool("tiffcp") && haveTool("tiffinfo"); }
};

// The peak signal-to-noise ratio in dB of two b5g6r5 pictures, their channels widened to 8 bits.
double psnr(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b) {
  // Pictures of different size, or empty ones, get 0 dB and so fail a minimum such as 35 instead
  // of being read out of bounds.
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int shift : {0, 5, 11}) {
      // Green lies at bit 5 and has 6 bits; blue at 0 and red at 11 have 5.
      const int bits = shift == 5 ? 6 : 5, mask = (1 << bits) - 1;
      auto widen = [&](uint16_t p) {
        const int v = p >> shift & mask;
        // Repeats the top bits in the low ones so that the full range is reached: 31 becomes 248 |
        // 7 = 255, and 16 becomes 128 | 4 = 132.
        return (v << (8 - bits)) | (v >> (2 * bits - 8));
      };
      const double d = widen(a[i]) - widen(b[i]);
      sum += d * d;
    }
  const double mse = sum / (3.0 * static_cast<double>(a.size()));
  // Equal pictures have no error to divide by, so they get a fixed 99. For scale, 35 dB is a mean
  // square error of about 20.6, or roughly 4.5 steps of 255 per channel.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(TiffTest, EveryWriterVariantMatchesTheImageTool) {
  if (!needTools()) GTEST_SKIP() << "needs convert, tiffcp and tiffinfo";
  const std::string rgb = base();
  const std::string soft = smooth(), softWhite = path("soft-white.tif"), softCmyk = path("soft-cmyk.tif");
  // Stores the grey picture with white as zero, so the decoder has to invert the samples.
  ASSERT_TRUE(image_test::run("convert '" + soft + "' -colorspace Gray -define quantum:polarity=min-is-white "
                              "-compress none '" + softWhite + "'"));
  ASSERT_TRUE(image_test::run("convert '" + soft + "' -colorspace CMYK -compress none '" + softCmyk + "'"));
  const std::string bilevel = path("bilevel.tif"), palette = path("palette.tif"), white = path("white.tif"),
                    cmyk = path("cmyk.tif"), deep = path("deep.tif");
  ASSERT_TRUE(image_test::run("convert '" + rgb + "' -monochrome -depth 1 -compress none '" + bilevel + "'"));
  ASSERT_TRUE(image_test::run("convert '" + rgb + "' -colors 16 -type Palette -compress none '" + palette + "'"));
  ASSERT_TRUE(image_test::run("convert '" + rgb + "' -colorspace Gray -define quantum:polarity=min-is-white "
                              "-compress none '" + white + "'"));
  ASSERT_TRUE(image_test::run("convert '" + rgb + "' -colorspace CMYK -compress none '" + cmyk + "'"));
  ASSERT_TRUE(image_test::run("convert '" + rgb + "' -depth 16 -compress none '" + deep + "'"));
  struct Variant {
    // source is an uncompressed TIFF, options go to tiffcp, and info is a piece of text that
    // tiffinfo must print for the written file.
    std::string source, options, info;  // what tiffinfo must show
    // Colour maps hold 16-bit values, which the decoder truncates and the image tool rounds; separated
    // pixels become red, green and blue by subtracting black, which the image tool multiplies instead.
    enum Compare { kSame, kWithinOne, kSubtracted } compare = kSame;
    // JPEG strips: within 35 dB of the image tool's pixels, reduced by rounding when the strip's data are
    // YCbCr (the library's converter rounds them to 5-6-5; it truncates RGB, grey and CMYK).
    bool lossy = false, rounded = false;
  };
  const std::vector<Variant> variants = {
      {rgb, "-c none", "Compression Scheme: None"},
      {rgb, "-c lzw", "Compression Scheme: LZW"},
      {rgb, "-c lzw:2", "horizontal differencing"},
      {rgb, "-c zip:2", "Compression Scheme: AdobeDeflate"},
      {rgb, "-c packbits", "Compression Scheme: PackBits"},
      {rgb, "-c lzw -f lsb2msb", "FillOrder: lsb-to-msb"},
      {rgb, "-c lzw -r 5", "Rows/Strip: 5"},
      {bilevel, "-c g3", "CCITT Group 3"},
      {bilevel, "-c g3:2d", "2-d encoding"},
      {bilevel, "-c g4", "CCITT Group 4"},
      {bilevel, "-c g4 -f lsb2msb", "FillOrder: lsb-to-msb"},
      {bilevel, "-c g3 -f lsb2msb -r 7", "Rows/Strip: 7"},
      {palette, "-c lzw", "palette color", Variant::kWithinOne},
      {white, "-c packbits", "min-is-white"},
      {cmyk, "-c zip", "separated", Variant::kSubtracted},
      {deep, "-c lzw", "Bits/Sample: 16"},
      // JPEG: the colour-transformed default with its tables, untransformed RGB in two strips (the last one
      // shorter), grey that is stored white-is-zero, and separated.
      {soft, "-c jpeg", "Photometric Interpretation: YCbCr", Variant::kSame, true, true},
      {soft, "-c jpeg:r -r 16", "Photometric Interpretation: RGB color", Variant::kSame, true},
      {softWhite, "-c jpeg -r 16", "min-is-white", Variant::kSame, true},
      {softCmyk, "-c jpeg", "separated", Variant::kSubtracted, true},
  };
  int n = 0;
  for (const Variant &v : variants) {
    SCOPED_TRACE(v.options + " " + v.info);
    // Numbered names keep the variants apart, since several share a source and some share an info
    // text.
    const std::string out = path("variant" + std::to_string(n++) + ".tif");
    ASSERT_TRUE(image_test::run("tiffcp " + v.options + " '" + v.source + "' '" + out + "'"));
    std::string info;
    ASSERT_TRUE(image_test::run("tiffinfo '" + out + "'", &info));
    // Proves that the tool really wrote the variant meant. Otherwise an ignored option would leave
    // the test passing on another kind of file.
    EXPECT_NE(info.find(v.info), std::string::npos) << info;
    Decoded d = decodeFile(out);
    ASSERT_EQ(d.err, 0);
    // Checked apart from err, because a claim can succeed for a picture whose decoding failed.
    ASSERT_EQ(d.kind, Image_Failure_None) << lastError_;
    EXPECT_EQ(d.width, 37u);
    EXPECT_EQ(d.height, 29u);
    EXPECT_FALSE(d.alpha);  // no variant has an alpha sample
    if (v.compare == Variant::kSame && v.lossy) {
      // For the JPEG variants info names the colour model, so the compression is checked here.
      EXPECT_NE(info.find("Compression Scheme: JPEG"), std::string::npos) << info;
      EXPECT_GE(psnr(d.pixels, reference(out, v.rounded)), 35.0);
    } else if (v.compare == Variant::kSame) {
      // Lossless variants must match pixel for pixel.
      EXPECT_EQ(d.pixels, reference(out));
    }
    // A map value of 0x07F0 shows the difference: its high byte is 7, which gives 0 in five bits,
    // while rounding to 8 bits gives 8 and so 1.
    if (v.compare == Variant::kWithinOne) {
      const std::vector<uint16_t> want = reference(out);
      ASSERT_EQ(d.pixels.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i)
        for (int shift : {0, 5, 11}) {
          // Each channel is compared by itself. A difference of the whole 16-bit values would
          // weigh red and green by their position.
          const int mask = shift == 5 ? 63 : 31;
          EXPECT_LE(std::abs((d.pixels[i] >> shift & mask) - (want[i] >> shift & mask)), 1) << i;
        }
    }
    // The expected colour is built here from the tool's raw separated samples, because its own
    // conversion to RGB uses another formula.
    if (v.compare == Variant::kSubtracted) {
      std::string cmykBytes;
      ASSERT_TRUE(image_test::run("convert '" + out + "' -depth 8 cmyk:-", &cmykBytes));
      std::vector<uint16_t> want;
      for (size_t i = 0; i + 3 < cmykBytes.size(); i += 4) {
        auto p = [&](size_t k) { return static_cast<int>(static_cast<uint8_t>(cmykBytes[i + k])); };
        // Ink and black are both taken from 255 and the result is held at 0: cyan 100 with black
        // 50 gives a red of 105, cyan 200 with black 100 gives 0.
        auto channel = [&](size_t k) { return static_cast<uint8_t>(std::max(255 - p(k) - p(3), 0)); };
        want.push_back(to565(channel(0), channel(1), channel(2)));
      }
      // JPEG has changed the samples themselves, so the limit in dB replaces equality here as
      // well.
      if (v.lossy) {
        EXPECT_GE(psnr(d.pixels, want), 35.0);
      } else
        EXPECT_EQ(d.pixels, want);
    }
  }
}

// Only the picture with an alpha sample (the RGBA one) has an alpha plane.
TEST_F(TiffTest, CorpusPicturesMatchTheImageTool) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  if (!haveTool("convert")) GTEST_SKIP() << "needs convert";
  for (const auto &[name, alpha] : {std::pair{"python-docx--features_steps_test_files_lena.tif", false},
                                    std::pair{"python-docx--tests_test_files_little-endian.tif", false},
                                    std::pair{"python-pptx--features_steps_test_files_72-dpi.tiff", true}}) {
    SCOPED_TRACE(name);
    const std::string file = qz_test::corpusPath("image/" + std::string(name));
    Decoded d = decodeFile(file);
    ASSERT_EQ(d.err, 0);
    ASSERT_EQ(d.kind, Image_Failure_None) << lastError_;
    // Compared exactly, with the reference channels truncated and not rounded.
    EXPECT_EQ(d.pixels, reference(file));
    EXPECT_EQ(d.alpha, alpha);
  }
}

// Files the fax tool wrote from one- and two-dimensional group 3 data (the fuzz seeds).
TEST_F(TiffTest, FaxToolFilesMatchTheImageTool) {
  if (!haveTool("convert")) GTEST_SKIP() << "needs convert";
  for (const char *name : {"fax2tiff-1d.tif", "fax2tiff-2d.tif"}) {
    SCOPED_TRACE(name);
    // These files lie in the source tree, so the test needs convert but no corpus directory.
    const std::string file = qz_test::sourceDir() + "/fuzz/corpus/tiff/" + name;
    Decoded d = decodeFile(file);
    ASSERT_EQ(d.kind, Image_Failure_None) << lastError_;
    EXPECT_EQ(d.pixels, reference(file));
  }
}

// Tiles and separate planes as the copying tool writes them (the fuzz seeds) are refused.
TEST_F(TiffTest, ToolWrittenTilesAndPlanesAreRefused) {
  // Tiles and planes have different codes, the same ones that the hand-made directories below
  // expect for tags 322 and 284.
  for (const auto &[name, code] : {std::pair{"tiled.tif", Tiff_Err_Unsupported}, std::pair{"planar.tif", Tiff_Err_Bad}}) {
    SCOPED_TRACE(name);
    Decoded d = decodeFile(qz_test::sourceDir() + "/fuzz/corpus/tiff/" + name);
    EXPECT_NE(d.kind, Image_Failure_None);
    EXPECT_EQ(lastError_, code);
  }
}

TEST_F(TiffTest, PagesAreSubimages) {
  if (!needTools()) GTEST_SKIP() << "needs convert, tiffcp and tiffinfo";
  const std::string rgb = base(), merged = path("merged.tif");
  // Joins three copies of one picture, so each page can be compared with the same reference.
  ASSERT_TRUE(image_test::run("tiffcp '" + rgb + "' '" + rgb + "' '" + rgb + "' '" + merged + "'"));
  Image *image = imageOfFile(merged);
  ASSERT_NE(image, nullptr);
  Decoded d = decode(image);
  EXPECT_EQ(d.err, 0);
  Image_Imdec *inst = instanceOf(image);
  ASSERT_NE(inst, nullptr);
  // The count belongs to the decoder instance, so it is read after the decode and before the image
  // is destroyed.
  EXPECT_EQ(inst->subimageCount, 3u);
  Image_destroy(image);
  // Subimages count from 0: 2 is the last of the three pages and 3 is one past the end, which must
  // fail.
  for (uint32_t subimage : {2u, 3u}) {
    SCOPED_TRACE(subimage);
    File *f = openFile(merged, File_Flag_Read);
    ASSERT_NE(f, nullptr);
    Image *page = nullptr;
    ASSERT_EQ(Image_createSubimageFromFile(ctx_, f, nullptr, nullptr, 0, 0,
                                           Image_Flag_Synchronous | Image_Flag_Recognise, subimage, &page),
              0);
    Decoded p = decode(page);
    if (subimage == 2) {
      EXPECT_EQ(p.kind, Image_Failure_None);
      EXPECT_EQ(p.pixels, reference(rgb));
    } else {
      EXPECT_NE(p.kind, Image_Failure_None);
      EXPECT_EQ(Image_getLastFatalError(page), Tiff_Err_Bad);
    }
    Image_destroy(page);
  }
}

// ---- Hand-made files ----

struct Entry {
  // One 12-byte directory entry. A single 16-bit value is written as a 32-bit one, which in
  // little-endian order puts it in the first two bytes of the field, where TIFF expects it.
  uint16_t tag, type;
  uint32_t count, value;
};

// A little-endian file: header, the payload at 8, then one directory.
std::string tiffFile(std::vector<Entry> entries, const std::string &payload) {
  std::string s = "II";
  put16(s, 42);
  // The offset of the directory, which follows the payload: with 8 pixel bytes it is 16.
  put32(s, static_cast<uint32_t>(8 + payload.size()));
  s += payload;
  // TIFF wants the entries in ascending tag order. Sorting here lets tests add tags in whatever
  // order they like.
  std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
  put16(s, static_cast<uint32_t>(entries.size()));
  for (const Entry &e : entries) {
    put16(s, e.tag);
    put16(s, e.type);
    put32(s, e.count);
    put32(s, e.value);
  }
  // A next-directory offset of 0 ends the chain, so the file has a single page.
  put32(s, 0);
  return s;
}

// A 4 x 2 8-bit grey picture whose pixels lie at 8.
std::vector<Entry> greyEntries() {
  // Width 4, height 2, 8 bits, black as zero, and one strip at offset 8 with 4 * 2 = 8 bytes. Type
  // 3 is a 16-bit and type 4 a 32-bit value. Samples per pixel and rows per strip are left to
  // their defaults.
  return {{256, 3, 1, 4}, {257, 3, 1, 2}, {258, 3, 1, 8}, {262, 3, 1, 1}, {273, 4, 1, 8}, {279, 4, 1, 8}};
}

// Replaces the whole entry, its type and count included, or appends a new one. The place does not
// matter, since tiffFile sorts.
void set(std::vector<Entry> &entries, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  for (Entry &e : entries)
    if (e.tag == tag) {
      e = Entry{tag, type, count, value};
      return;
    }
  entries.push_back(Entry{tag, type, count, value});
}

TEST_F(TiffTest, HandMadeDirectories) {
  // The length is given because the data begin with a zero byte, at which a plain C string would
  // end.
  const std::string pixels = std::string("\x00\x40\x80\xFF\xFF\x80\x40\x00", 8);
  struct Case {
    const char *name;
    std::vector<std::pair<uint16_t, std::vector<uint32_t>>> changes;  // tag: type, count, value
    // 0 means that the picture decodes, -1 that some failure is enough, and another value is the
    // exact code expected.
    long err;
  };
  // The large counts are chosen for their size in bytes: 0x40000000 entries of 4 bytes are 2^32,
  // which is 0 in 32 bits, and 0x7FFFFFFF entries of 2 bytes are 0xFFFFFFFE. A size check done in
  // 32 bits could let them through.
  const std::vector<Case> cases = {
      {"plain", {}, 0},
      {"tiles", {{322, {3, 1, 16}}}, Tiff_Err_Unsupported},
      {"planar 2", {{284, {3, 1, 2}}}, Tiff_Err_Bad},
      {"width 0", {{256, {3, 1, 0}}}, -1},
      {"samples per pixel 0xFFFFFFFE", {{277, {4, 1, 0xFFFFFFFEu}}}, Tiff_Err_Bad},
      {"samples per pixel 0", {{277, {4, 1, 0}}}, Tiff_Err_Bad},
      {"bits per sample 3", {{258, {3, 1, 3}}}, Tiff_Err_Unsupported},
      {"strip offsets beyond the file", {{273, {4, 0x40000000u, 8}}}, Tiff_Err_Bad},
      {"strip counts beyond the file", {{279, {4, 0x3FFFFFFFu, 8}}}, Tiff_Err_Bad},
      {"colour map beyond the file", {{262, {3, 1, 3}}, {320, {3, 0x7FFFFFFFu, 8}}}, Tiff_Err_Bad},
      {"JPEG tables beyond the file", {{347, {7, 0x7FFFFFFFu, 8}}}, Tiff_Err_Bad},
      {"photometric 4", {{262, {3, 1, 4}}}, Tiff_Err_Bad},
      {"log compression", {{259, {3, 1, 34676}}}, Tiff_Err_Unsupported},
      {"unknown compression", {{259, {3, 1, 99}}}, Tiff_Err_Bad},
      {"rows per strip 0", {{278, {3, 1, 0}}}, Tiff_Err_Bad},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Entry> entries = greyEntries();
    // Each case starts from the valid directory and changes just the listed tags, so a refusal can
    // be put down to them.
    for (const auto &[tag, v] : c.changes) set(entries, tag, static_cast<uint16_t>(v[0]), v[1], v[2]);
    Image *image = imageOfBytes(tiffFile(entries, pixels), "hand" + std::to_string(n++) + ".tif");
    // A refusal may come as early as the creation of the image. That is accepted for the cases
    // that expect an error, whose code cannot be read then.
    if (image == nullptr) {
      EXPECT_NE(c.err, 0);
      continue;
    }
    Decoded d = decode(image);
    const int64_t err = Image_getLastFatalError(image);
    if (c.err == -1) {
      EXPECT_NE(d.kind, Image_Failure_None);
    } else if (c.err == 0) {
      ASSERT_EQ(d.kind, Image_Failure_None) << err;
      EXPECT_EQ(d.pixels[0], to565(0, 0, 0));
      EXPECT_EQ(d.pixels[3], to565(255, 255, 255));
      // Pixel 5 is the second one of the second row, so this also checks that rows are 4 bytes
      // apart.
      EXPECT_EQ(d.pixels[5], to565(0x80, 0x80, 0x80));
    } else {
      EXPECT_EQ(err, c.err);
      // A refused file must not hand out pixels, not even background.
      EXPECT_TRUE(d.pixels.empty());
    }
    Image_destroy(image);
  }
}

// A whole JPEG file as the one strip of a hand-made directory: old- and new-style compression decode it;
// a strip whose picture is wider or taller than the directory says is refused before its rows are read
// into lines sized by the directory.
TEST_F(TiffTest, JpegStripSizes) {
  if (!haveTool("cjpeg") || !haveTool("convert")) GTEST_SKIP() << "needs cjpeg and convert";
  std::string ppm = "P6\n40 24\n255\n";
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x) {
      ppm.push_back(static_cast<char>(x * 6));
      ppm.push_back(static_cast<char>(y * 10));
      ppm.push_back(static_cast<char>(128));
    }
  qz_test::writeFile(path("strip.ppm"), ppm);
  std::string jpeg;
  // The output is a complete JPEG file with its own tables and size, and it becomes the payload at
  // offset 8 unchanged.
  ASSERT_TRUE(image_test::run("cjpeg -quality 95 '" + path("strip.ppm") + "'", &jpeg));
  std::string rgba;
  ASSERT_TRUE(image_test::run("convert '" + path("strip.ppm") + "' -depth 8 rgba:-", &rgba));
  // The picture before JPEG compression, so the 35 dB have to cover the loss of quality 95 as well
  // as the decoder's.
  std::vector<uint16_t> want;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    want.push_back(to565(static_cast<uint8_t>(rgba[i]), static_cast<uint8_t>(rgba[i + 1]),
                         static_cast<uint8_t>(rgba[i + 2])));
  struct Case {
    const char *name;
    uint32_t compression, width, height, rowsPerStrip;
    long err;
  };
  // The JPEG is 40 x 24 in each case, and the directory differs from it in one direction at a
  // time. The rows per strip equal the height, so there is one strip throughout.
  const std::vector<Case> cases = {
      {"new style", 7, 40, 24, 24, 0},
      {"old style", 6, 40, 24, 24, 0},
      {"picture wider than the directory", 7, 37, 24, 24, Tiff_Err_Bad},
      {"picture narrower than the directory", 7, 41, 24, 24, Tiff_Err_Bad},
      {"picture taller than the strip", 7, 40, 20, 20, Tiff_Err_Bad},
      {"picture shorter than the strip", 7, 40, 30, 30, Tiff_Err_Bad},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Compression is tag 259, and 262 with value 6 declares YCbCr with three samples. The strip
    // starts at 8 and is as long as the JPEG file.
    const std::vector<Entry> entries = {{256, 3, 1, c.width},       {257, 3, 1, c.height}, {258, 3, 1, 8},
                                        {259, 3, 1, c.compression}, {262, 3, 1, 6},        {273, 4, 1, 8},
                                        {277, 3, 1, 3},             {278, 3, 1, c.rowsPerStrip},
                                        {279, 4, 1, static_cast<uint32_t>(jpeg.size())}};
    Image *image = imageOfBytes(tiffFile(entries, jpeg), "jpeg" + std::to_string(n++) + ".tif");
    ASSERT_NE(image, nullptr);
    Decoded d = decode(image);
    if (c.err == 0) {
      ASSERT_EQ(d.kind, Image_Failure_None) << Image_getLastFatalError(image);
      EXPECT_GE(psnr(d.pixels, want), 35.0);
    } else {
      EXPECT_NE(d.kind, Image_Failure_None);
      EXPECT_EQ(Image_getLastFatalError(image), c.err);
    }
    Image_destroy(image);
  }
}

TEST_F(TiffTest, ResolutionInCentimetres) {
  // XResolution and YResolution 118/1 per centimetre at 8 and 16 after the pixels.
  std::string payload = std::string("\x00\x40\x80\xFF\xFF\x80\x40\x00", 8);
  // The fraction 118/1 as two 32-bit numbers. It follows the 8 header and 8 pixel bytes and so
  // lies at offset 16.
  put32(payload, 118);
  put32(payload, 1);
  std::vector<Entry> entries = greyEntries();
  // A fraction takes 8 bytes and does not fit the entry's value field, which therefore holds its
  // offset. Both axes point to the same one.
  entries.push_back({282, 5, 1, 16});
  entries.push_back({283, 5, 1, 16});
  // Unit 3 is the centimetre.
  entries.push_back({296, 3, 1, 3});
  Image *image = imageOfBytes(tiffFile(entries, payload), "cm.tif");
  ASSERT_NE(image, nullptr);
  Decoded d = decode(image);
  EXPECT_EQ(d.err, 0);
  // 118 * 2.54 = 299.72, truncated to 299.
  EXPECT_EQ(instanceOf(image)->resolution, 299u);
  Image_destroy(image);
}

TEST(TiffRecognise, Signatures) {
  struct Case {
    std::string bytes;
    int32_t score;
  };
  // Explicit lengths keep the zero bytes. The third case has the little-endian mark but 42 in
  // big-endian order, and the last one ends before the fourth signature byte.
  const std::vector<Case> cases = {{std::string("II*\0\0", 5), 100}, {std::string("MM\0*\0", 5), 100},
                                   {std::string("II\0*\0", 5), 0}, {std::string("II*", 3), 0}};
  for (const Case &c : cases) {
    // No case expects -1, so a score that was never written shows as a failure.
    int32_t score = -1;
    Image_Tiff_recognise(&score, nullptr, nullptr, reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size(),
                         Image_Flag_Recognise);
    EXPECT_EQ(score, c.score);
  }
}

}  // namespace
