// The PNG decoder through the framework: every colour type and depth against what ImageMagick reads, the
// corpus's PNG files, resolutions, truncated and damaged files, recognition and side-by-side pictures.
#include <png.h>

#include <dirent.h>

#include <algorithm>

#include "image/png.h"
#include "image_test_support.h"

namespace {

using image_test::haveTool;
using image_test::run;
using image_test::to565;

// What a claim of a decoded picture gives: b5g6r5 colour and, when present, g8 alpha, rows from the top.
struct Pixels {
  // Stays -1 when no image could be created, so a test that asserts err is 0 fails there instead
  // of going on to compare empty vectors.
  long err = -1;
  int32_t width = 0, height = 0, resolution = 0;
  std::vector<uint16_t> colour;
  std::vector<uint8_t> alpha;
  bool hasAlpha = false;
};

// The reference pixels as b5g6r5 and alpha, from 8-bit RGBA.
struct Reference {
  std::vector<uint16_t> colour;
  std::vector<uint8_t> alpha;
};

// Takes four bytes per pixel in the order red, green, blue, alpha, and drops an incomplete group
// at the end. Alpha is recorded for opaque pictures too, so both vectors have one entry per pixel
// and share an index.
Reference referenceOf(const std::string &rgba) {
  Reference r;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    auto b = [&](size_t k) { return static_cast<uint8_t>(rgba[i + k]); };
    r.colour.push_back(to565(b(0), b(1), b(2)));
    r.alpha.push_back(b(3));
  }
  return r;
}

// A PNG written by the PNG library from 8-bit RGB rows, with an optional pHYs chunk and no compression
// (so that a cut at a byte count keeps a predictable number of rows).
struct Written {
  std::string bytes;
};
// The write callback of the PNG library. The I/O pointer it fetches is the Written that writePng
// registers, so that object has to outlive the last write call.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  static_cast<Written *>(png_get_io_ptr(png))->bytes.append(reinterpret_cast<const char *>(data), length);
}
// Given explicitly because the library puts its own stdio flush in place of a null one, and that
// would take the Written for a FILE.
void flushNothing(png_structp) {}

// perUnit is written for both axes, so the pixels are square. The other two fields are not used
// unless present is true.
struct Phys {
  bool present;
  uint32_t perUnit;
  int unit;
};

// Needs w * h * 3 bytes in rgb and returns an empty string when the PNG library reports an error.
// Callers pass level 0 to have the rows stored uncompressed: each then takes w * 3 + 1 bytes, 121
// for a width of 40.
std::string writePng(uint32_t w, uint32_t h, const std::vector<uint8_t> &rgb, Phys phys = {false, 0, 0},
                     int compression = 6) {
  Written out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // The library reports errors by a longjmp to this point, so it is set before the first call that
  // writes. The string is built ahead of it and is still destroyed normally on the error path.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return std::string();
  }
  png_set_write_fn(png, &out, appendBytes, flushNothing);
  png_set_compression_level(png, compression);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (phys.present) png_set_pHYs(png, info, phys.perUnit, phys.perUnit, phys.unit);
  png_write_info(png, info);
  // The row offset is computed in size_t so that large sizes do not wrap in 32 bits. The cast only
  // fits the library's parameter type; writing a row does not change it.
  for (uint32_t y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(rgb.data() + size_t{y} * w * 3));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out.bytes;
}

// Three bytes per pixel that wrap at 256, so pixel i starts at 3 * i. At x = 3, y = 2 they are 29,
// 26 and 1. The channels follow different formulas, so swapped channels, rows or columns show up
// in a comparison.
std::vector<uint8_t> pattern(uint32_t w, uint32_t h) {
  std::vector<uint8_t> rgb;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      rgb.push_back(static_cast<uint8_t>(x * 9 + y));
      rgb.push_back(static_cast<uint8_t>(y * 13));
      rgb.push_back(static_cast<uint8_t>(x ^ y));
    }
  return rgb;
}

class PngTest : public image_test::ImageTest {
 protected:
  // A synchronous image of the file, claimed whole in b5g6r5 and g8.
  Pixels decodeFile(const std::string &file) {
    Pixels p;
    Image *image = imageOfFile(file);
    if (image == nullptr) return p;
    // claimInto copies the pixels out, so the result stays valid after the image is destroyed.
    p.err = claimInto(image, &p);
    Image_destroy(image);
    return p;
  }
  // The bytes go through a real file, because the framework is tested from the file on. A test
  // that needs the file again afterwards, or a second one beside it, passes its own name.
  Pixels decodeBytes(const std::string &bytes, const std::string &name = "x.png") {
    qz_test::writeFile(path(name), bytes);
    return decodeFile(path(name));
  }
  // Fills p from one claim of the whole picture and returns the error. When the claim itself
  // fails, the sizes stay 0 and the vectors empty, while the resolution has already been stored.
  long claimInto(Image *image, Pixels *p) {
    Image_Info info{};
    Image_getInfo(image, &info, nullptr, nullptr);
    p->resolution = static_cast<int32_t>(info.resolution);
    Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
    Image_Claim *claim = nullptr;
    long err = Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, nullptr, 0, nullptr, &colour, &alpha,
                           nullptr, &claim);
    if (err != 0) return err;
    // A claim may return 0 although the image has recorded a fatal error. That error then becomes
    // the result, so the tests see it as a failure.
    if (err == 0 && Image_getLastFatalError(image) != 0) err = static_cast<long>(Image_getLastFatalError(image));
    if (colour != nullptr) {
      p->width = colour->width;
      p->height = colour->height;
      for (int32_t y = 0; y < colour->height; ++y)
        for (int32_t x = 0; x < colour->width; ++x) {
          uint16_t v;
          // Rows start at multiples of the stride, which is in bytes and may be larger than width
          // * 2. The copy avoids reading a 16-bit value through a byte pointer, and the 64-bit
          // product avoids overflow.
          std::memcpy(&v, colour->pixels + int64_t{y} * colour->stride + 2 * x, 2);
          p->colour.push_back(v);
        }
    }
    // A null plane is the framework's way of saying that the picture is opaque; hasAlpha then
    // stays false and alpha stays empty.
    if (alpha != nullptr) {
      p->hasAlpha = true;
      for (int32_t y = 0; y < alpha->height; ++y)
        for (int32_t x = 0; x < alpha->width; ++x) p->alpha.push_back(alpha->pixels[int64_t{y} * alpha->stride + x]);
    }
    // Both planes have been copied by now, and nothing reads them after the release.
    Image_release(nullptr, claim);
    return err;
  }

  // The size must be the one ImageMagick sees, because it decides where the pixels of the next
  // file begin in the joined output.
  struct RefFile {
    std::string file;
    int width, height;
    bool alpha;
  };

  // Each file decodes to what ImageMagick reads from it (read in one run for all of them): the colour
  // truncated to b5g6r5, the alpha exact, and no alpha plane for an opaque file.
  void expectLikeReference(const std::vector<RefFile> &files) {
    // The file names are appended to one command, and the tool then writes the raw pixels of the
    // files one after another in that order, with no header between them.
    std::string command = "convert", rgba;
    size_t total = 0;
    for (const RefFile &f : files) {
      command += " '" + f.file + "'";
      total += size_t{4} * f.width * f.height;
    }
    ASSERT_TRUE(run(command + " -depth 8 rgba:-", &rgba));
    // Checked before slicing: one file of an unexpected size would shift the pixels of those after
    // it. A 37 x 23 file accounts for 37 * 23 * 4 = 3404 bytes.
    ASSERT_EQ(rgba.size(), total);
    size_t at = 0;
    for (const RefFile &f : files) {
      SCOPED_TRACE(f.file);
      const size_t bytes = size_t{4} * f.width * f.height;
      Reference ref = referenceOf(rgba.substr(at, bytes));
      at += bytes;
      Pixels p = decodeFile(f.file);
      ASSERT_EQ(p.err, 0);
      ASSERT_EQ(p.width, f.width);
      ASSERT_EQ(p.height, f.height);
      // Equal lengths are asserted first, because the loop below indexes both vectors with the
      // same i.
      ASSERT_EQ(p.colour.size(), ref.colour.size());
      EXPECT_EQ(p.hasAlpha, f.alpha);
      // Wrong pixels are counted and reported once per file, with the index of the first, instead
      // of one failure for each pixel. SIZE_MAX means that none has been found yet.
      size_t colourWrong = 0, alphaWrong = 0, first = SIZE_MAX;
      for (size_t i = 0; i < ref.colour.size(); ++i) {
        bool bad = p.colour[i] != ref.colour[i];
        // Alpha is compared when it is both expected and present. A plane that is missing or
        // unexpected has been reported by the hasAlpha check above, and indexing an empty vector
        // is avoided.
        if (f.alpha && p.hasAlpha && p.alpha[i] != ref.alpha[i]) {
          ++alphaWrong;
          bad = true;
        }
        if (p.colour[i] != ref.colour[i]) ++colourWrong;
        if (bad && first == SIZE_MAX) first = i;
      }
      EXPECT_EQ(colourWrong, 0u) << "first at pixel " << first;
      EXPECT_EQ(alphaWrong, 0u) << "first at pixel " << first;
    }
  }

  // The options go into the shell command unquoted, so that they split into separate arguments. A
  // name containing "trns" additionally demands a tRNS chunk in the file.
  struct Made {
    const char *name;
    const char *options;
    const char *described;  // in pngcheck's line
    bool alpha;
  };

  // Files that ImageMagick writes from one 37 x 23 RGBA pattern, each checked by pngcheck to be of the
  // colour type and depth meant, then decoded against ImageMagick's reading.
  void expectMadeFiles(const std::vector<Made> &cases) {
    // A skip in here leaves this helper but not the test that called it, so a test with further
    // steps has to ask IsSkipped() itself.
    if (!haveTool("convert") || !haveTool("pngcheck")) GTEST_SKIP() << "no ImageMagick or pngcheck";
    std::string source;
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        source.push_back(static_cast<char>(x * 7));
        source.push_back(static_cast<char>(y * 11));
        source.push_back(static_cast<char>(x * y * 5));
        // The alpha ramp wraps as well: x = 36, y = 22 gives 80 * 4 = 320, stored as 64. The
        // picture therefore has transparent, partly transparent and nearly opaque pixels.
        source.push_back(static_cast<char>((x + 2 * y) * 4));
      }
    qz_test::writeFile(path("source.rgba"), source);
    std::vector<RefFile> files;
    std::string make, check = "pngcheck -v";
    for (const Made &c : cases) {
      const std::string file = path(std::string(c.name) + ".png");
      // Joined with && so that a single failed conversion fails the whole command, and with it the
      // assertion below.
      if (!make.empty()) make += " && ";
      make += "convert -size 37x23 -depth 8 'rgba:" + path("source.rgba") + "' " + c.options + " '" + file + "'";
      check += " '" + file + "'";
      files.push_back({file, 37, 23, c.alpha});
    }
    ASSERT_TRUE(run(make));
    std::string checked;
    ASSERT_TRUE(run(check, &checked)) << checked;
    for (const Made &c : cases) {
      SCOPED_TRACE(c.name);
      // pngcheck -v lists each file's chunks under its name and ends with its verdict.
      const size_t from = checked.find("File: " + path(std::string(c.name) + ".png"));
      ASSERT_NE(from, std::string::npos);
      // Cuts out the part of this file, so that a description found under another file does not
      // count. Without a verdict the length becomes huge and substr runs to the end of the output.
      const std::string part = checked.substr(from, checked.find("No errors detected", from) - from);
      EXPECT_NE(part.find(c.described), std::string::npos) << part;
      if (std::string(c.name).find("trns") != std::string::npos) {
        EXPECT_NE(part.find("tRNS"), std::string::npos) << "the alpha is a tRNS chunk";
      }
    }
    // Comes last, so that a file of the wrong colour type or depth is reported before its pixels
    // are compared.
    expectLikeReference(files);
  }
};

// In the two trns cases the threshold makes each alpha sample either fully opaque or fully
// transparent. The grey one needs this, since a tRNS chunk in a grey file names a single
// transparent grey value and cannot hold partial alpha.
TEST_F(PngTest, GreyAndPaletteFilesDecodeLikeTheReference) {
  expectMadeFiles({
      {"grey1", "-alpha off -colorspace gray -define png:color-type=0 -define png:bit-depth=1", "1-bit grayscale",
       false},
      {"grey2", "-alpha off -colorspace gray -define png:color-type=0 -define png:bit-depth=2", "2-bit grayscale",
       false},
      {"grey4", "-alpha off -colorspace gray -define png:color-type=0 -define png:bit-depth=4", "4-bit grayscale",
       false},
      {"grey8", "-alpha off -colorspace gray -define png:color-type=0 -define png:bit-depth=8", "8-bit grayscale",
       false},
      {"grey16", "-alpha off -colorspace gray -define png:color-type=0 -define png:bit-depth=16", "16-bit grayscale",
       false},
      {"grey8-trns", "-channel A -threshold 50% +channel -colorspace gray -define png:color-type=0 -define png:bit-depth=8",
       "8-bit grayscale", true},
      {"greyalpha", "-colorspace gray -define png:color-type=4 -define png:bit-depth=8", "grayscale+alpha", true},
      {"palette", "-alpha off -colors 50 -define png:color-type=3", "8-bit palette", false},
      {"palette-trns", "-channel A -threshold 50% +channel -colors 50", "8-bit palette", true},
  });
}

TEST_F(PngTest, ColourAndInterlacedFilesDecodeLikeTheReference) {
  expectMadeFiles({
      {"rgb8", "-alpha off -define png:color-type=2 -define png:bit-depth=8", "24-bit RGB", false},
      {"rgb16", "-alpha off -define png:color-type=2 -define png:bit-depth=16", "48-bit RGB", false},
      {"rgba8", "-define png:color-type=6 -define png:bit-depth=8", "32-bit RGB+alpha", true},
      {"rgba16", "-define png:color-type=6 -define png:bit-depth=16", "64-bit RGB+alpha", true},
      {"rgba8-interlaced", "-interlace PNG -define png:color-type=6 -define png:bit-depth=8", "interlaced", true},
      {"rgb8-interlaced", "-interlace PNG -alpha off -define png:color-type=2 -define png:bit-depth=8", "interlaced",
       false},
      {"palette-interlaced", "-interlace PNG -channel A -threshold 50% +channel -colors 50", "interlaced", true},
  });
  // A fatal failure or a skip inside the helper returns only from the helper. Without this line
  // the test would go on to decode files that may not have been made.
  if (HasFatalFailure() || IsSkipped()) return;
  // Interlacing changes nothing in what is decoded.
  Pixels plain = decodeFile(path("rgba8.png")), interlaced = decodeFile(path("rgba8-interlaced.png"));
  // Both files were written from the same source pixels at the same depth, so the two results can
  // be compared directly, without the reference tool.
  EXPECT_EQ(plain.colour, interlaced.colour);
  EXPECT_EQ(plain.alpha, interlaced.alpha);
}

TEST_F(PngTest, CorpusFilesDecodeLikeTheReference) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  if (!haveTool("convert")) GTEST_SKIP() << "no ImageMagick";
  const std::string dir = qz_test::corpusPath("image");
  std::string listed;
  // Changing the directory first lets the shell expand *.png there. Each file gives one line with
  // name, channels, width and height, which the loop below reads back.
  ASSERT_TRUE(run("cd '" + dir + "' && identify -format '%f %[channels] %w %h\\n' *.png", &listed));
  std::vector<RefFile> files;
  char name[512], channels[64];
  int w = 0, h = 0, used = 0;
  // %n stores how many characters were consumed and does not count in the return value, so 4 means
  // a full line. The widths 511 and 63 leave room for the terminating zero. The loop ends at the
  // first text that does not match, normally the end of the list.
  for (const char *p = listed.c_str(); std::sscanf(p, "%511s %63s %d %d%n", name, channels, &w, &h, &used) == 4;
       p += used)
    files.push_back({dir + "/" + name, w, h, std::string(channels).find('a') != std::string::npos});
  // Keeps the test from passing on an empty list or on one whose parsing stopped early.
  ASSERT_GT(files.size(), 30u);
  expectLikeReference(files);
}

// A pixel count per metre becomes dots per inch by the factor 0.0254 and is truncated: 3780 gives
// 96.012 and so 96, 11811 gives 299.9994 and so 299. Without a pHYs chunk or a metre unit the
// result is 72.
TEST_F(PngTest, ResolutionComesFromTheMetreUnitOnly) {
  const std::vector<uint8_t> rgb = pattern(2, 2);
  const struct {
    const char *name;
    Phys phys;
    // The value expected before the framework replaces a 0, so the 0 in the table stands for a
    // reported 72.
    int32_t dpi;
  } cases[] = {
      {"no pHYs", {false, 0, 0}, 72},
      {"3780 per metre", {true, 3780, PNG_RESOLUTION_METER}, 96},
      {"11811 per metre, truncated", {true, 11811, PNG_RESOLUTION_METER}, 299},
      {"9 per metre", {true, 9, PNG_RESOLUTION_METER}, 72},
      {"10 per metre", {true, 10, PNG_RESOLUTION_METER}, 0},
      {"no unit", {true, 3780, PNG_RESOLUTION_UNKNOWN}, 72},
      {"negative as a signed number", {true, 0x80000000u, PNG_RESOLUTION_METER}, 72},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Pixels p = decodeBytes(writePng(2, 2, rgb, c.phys));
    ASSERT_EQ(p.err, 0);
    // A resolution that truncates to 0 is reported as 72 by the framework.
    EXPECT_EQ(p.resolution, c.dpi != 0 ? c.dpi : 72);
  }
  // Through the framework 9 and 10 per metre both show as 72. Calling the conversion directly
  // shows that 10 really gives 0, from 0.254 truncated.
  EXPECT_EQ(Image_Png_resolution(1, 10, PNG_RESOLUTION_METER), 0);
  // A plain return instead of a skip: the cases above have already run, and their result should
  // count without the corpus.
  if (qz_test::corpusDir().empty()) return;
  // The 300 dpi picture is expected at 299, the same truncated value that 11811 per metre gives
  // above.
  for (const auto &[name, dpi] : {std::pair<const char *, int32_t>{"python-docx--tests_test_files_150-dpi.png", 150},
                                  {"python-docx--tests_test_files_300-dpi.png", 299},
                                  {"poi--test-data_document_simple_image.png", 72}}) {
    SCOPED_TRACE(name);
    Image *image = imageOfFile(qz_test::corpusPath(std::string("image/") + name));
    ASSERT_NE(image, nullptr);
    Image_Info info{};
    ASSERT_EQ(Image_getInfo(image, &info, nullptr, nullptr), 0);
    EXPECT_EQ(info.resolution, static_cast<uint32_t>(dpi));
    Image_destroy(image);
  }
}

TEST_F(PngTest, ACutFileKeepsItsLeadingRows) {
  constexpr uint32_t w = 40, h = 60;
  const std::vector<uint8_t> rgb = pattern(w, h);
  const std::string whole = writePng(w, h, rgb, {false, 0, 0}, 0);
  Pixels full = decodeBytes(whole, "whole.png");
  ASSERT_EQ(full.err, 0);
  ASSERT_EQ(full.colour.size(), size_t{w} * h);
  EXPECT_FALSE(full.hasAlpha) << "an opaque file loses its alpha plane";
  // Pixel i of the pattern starts at byte 3 * i. Once the whole picture is known to be right, the
  // cut one can be compared with it.
  for (uint32_t i = 0; i < w * h; ++i) ASSERT_EQ(full.colour[i], to565(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]));

  // Stored data: each row is a filter byte and its pixels, so half the file holds about half the rows.
  const std::string cut = whole.substr(0, whole.size() / 2);
  qz_test::writeFile(path("cut.png"), cut);
  // Has two outside tools confirm that cut.png is exactly the first half of whole.png.
  ASSERT_TRUE(run("head -c " + std::to_string(whole.size() / 2) + " '" + path("whole.png") + "' | cmp - '" +
                  path("cut.png") + "'"));
  Pixels part = decodeFile(path("cut.png"));
  ASSERT_EQ(part.err, 0) << "a cut file is not an error";
  ASSERT_EQ(part.width, static_cast<int32_t>(w));
  // The size comes from the header, which lies before the cut, so the picture keeps its full
  // height although rows are missing.
  ASSERT_EQ(part.height, static_cast<int32_t>(h));
  // A row takes 40 * 3 + 1 = 121 bytes, so 20 rows end at about 2420 bytes plus the headers, while
  // half the file is more than 3600 bytes.
  const uint32_t leading = 20;  // well inside the first half
  for (uint32_t i = 0; i < w * leading; ++i) ASSERT_EQ(part.colour[i], full.colour[i]) << "pixel " << i;
  // The pattern's last pixel is 154, 255, 28, which is not white, so 0xFFFF here can come only
  // from the background.
  EXPECT_EQ(part.colour.back(), 0xFFFF) << "rows never read keep the white background";
}

TEST_F(PngTest, DamagedFilesFailWithoutHarm) {
  // The offsets used below follow from the layout: 8 signature bytes, the IHDR length and type,
  // its data from 16 with the width first, its CRC at 29 to 32, then the IDAT chunk with its data
  // from 41.
  const std::string good = writePng(8, 8, pattern(8, 8));
  std::string badCrc = good;
  badCrc[29] ^= 0x55;  // inside the header chunk's CRC
  std::string badData = good;
  // Starts four bytes into the compressed data and spares the last 20 bytes: the data's checksum,
  // the chunk's CRC and the 12 bytes of IEND. The chunk structure stays readable while the
  // contents do not.
  for (size_t i = 45; i < badData.size() - 20; ++i) badData[i] = static_cast<char>(i * 37);
  std::string zeroWidth = good;
  zeroWidth[16] = zeroWidth[17] = zeroWidth[18] = zeroWidth[19] = 0;
  const struct {
    const char *name;
    std::string bytes;
    long err;
  } cases[] = {
      // The stream ends cleanly before the header: the decoder has nothing to say, the pass has no picture.
      {"header cut", good.substr(0, 20), Image_Err_NoColourBitmap},
      {"header CRC", badCrc, Png_Err_Library},
      {"scrambled data", badData, Png_Err_Library},
      {"zero width", zeroWidth, Png_Err_Library},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Pixels p = decodeBytes(c.bytes, "bad.png");
    EXPECT_EQ(p.err, c.err);
    EXPECT_TRUE(p.colour.empty()) << "a failed decode keeps no pixels";
    // Non-null start values, so that the null checks below prove that the failing call clears both
    // outputs.
    Wasp_Bitmap *colour = reinterpret_cast<Wasp_Bitmap *>(1), *alpha = reinterpret_cast<Wasp_Bitmap *>(1);
    Url *u = urlOf(path("bad.png"));
    // Loads the same file a second way, by URL and straight into bitmaps. It has to fail with the
    // same code as the claim.
    EXPECT_EQ(Image_loadBitmapUrl(ctx_, u, &colour, &alpha), c.err);
    EXPECT_EQ(colour, nullptr);
    EXPECT_EQ(alpha, nullptr);
    Url_destroy(u);
  }
}

TEST_F(PngTest, BytesAfterThePictureAreIgnored) {
  const std::vector<uint8_t> rgb = pattern(6, 5);
  std::string bytes = writePng(6, 5, rgb);
  bytes += std::string(3000, '\x5A');
  Pixels p = decodeBytes(bytes);
  ASSERT_EQ(p.err, 0);
  ASSERT_EQ(p.colour.size(), 30u);
  // Pixel 29 is the last of 6 * 5, with its bytes at 87 to 89, so the picture was read to its end
  // despite the tail.
  EXPECT_EQ(p.colour[29], to565(rgb[87], rgb[88], rgb[89]));
}

TEST_F(PngTest, RecognitionNeedsEightSignatureBytesAndTheFlag) {
  const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const struct {
    size_t length;
    uint32_t flags;
    int32_t score;
  } cases[] = {{8, Image_Flag_Recognise, 100}, {7, Image_Flag_Recognise, 0}, {8, 0, 0}};
  for (const auto &c : cases) {
    // Starts at a value that no case expects, so a call that never writes the score is noticed.
    // The call itself returns 0 whether or not the signature matches.
    int32_t score = -1;
    EXPECT_EQ(Image_Png_recognise(&score, nullptr, nullptr, signature, c.length, c.flags), 0);
    EXPECT_EQ(score, c.score) << c.length << " bytes, flags " << c.flags;
  }
  uint8_t wrong[8];
  std::memcpy(wrong, signature, 8);
  // Differs in the last byte alone, so a comparison that stopped after seven bytes would still
  // score 100.
  wrong[7] = 'x';
  int32_t score = -1;
  Image_Png_recognise(&score, nullptr, nullptr, wrong, 8, Image_Flag_Recognise);
  EXPECT_EQ(score, 0);
}

TEST_F(PngTest, SideBySidePicturesReportHalfTheirWidth) {
  const std::string bytes = writePng(10, 4, pattern(10, 4));
  // The same bytes under two names: the pngs ending alone makes the reported width 5 instead of
  // 10.
  for (const auto &[name, width] : {std::pair<const char *, uint32_t>{"plain.png", 10}, {"stereo.pngs", 5}}) {
    SCOPED_TRACE(name);
    qz_test::writeFile(path(name), bytes);
    Image *image = imageOfFile(path(name));
    ASSERT_NE(image, nullptr);
    Image_Info info{};
    ASSERT_EQ(Image_getInfo(image, &info, nullptr, nullptr), 0);
    EXPECT_EQ(info.width, width);
    Image_destroy(image);
  }
}

TEST_F(PngTest, WorkersDecodePngsInTheBackground) {
  const std::vector<uint8_t> rgb = pattern(30, 20);
  qz_test::writeFile(path("w.png"), writePng(30, 20, rgb));
  Url *u = urlOf(path("w.png"));
  Image *image = nullptr;
  // The flags leave out the synchronous one, so creation may return before the picture is decoded.
  ASSERT_EQ(Image_create(ctx_, u, nullptr, 0, nullptr, nullptr, 0, 0, Image_Flag_Recognise, &image), 0);
  Image_Imdec *inst = instanceOf(image);
  // Waits for the decode to finish, then gives the count back, so that a later wait on the same
  // semaphore does not block.
  Pal_Thread_semaphoreWait(&inst->done);
  Pal_Thread_semaphoreSignal(&inst->done);
  Pixels p;
  ASSERT_EQ(claimInto(image, &p), 0);
  ASSERT_EQ(p.colour.size(), 600u);
  // Pixel 31 is the second one of the second row, with its bytes from 93, so a wrong row length
  // would show here.
  EXPECT_EQ(p.colour[31], to565(rgb[93], rgb[94], rgb[95]));
  EXPECT_EQ(Image_getDecodeSuccess(image), 1);
  Image_destroy(image);
  Url_destroy(u);
}

}  // namespace

namespace {

// Pictures above 16 × 16 pixels are halved while they are decoded, in stripes of 8 rows.
class SmallThresholdTest : public PngTest {
 protected:
  void configure() override { setInt(Image_ThresholdKey, 16); }
};

// A stripe buffer that is not cleared would still hold the red rows when the second stripe ends
// early, and red would then appear below output row 1.
TEST_F(SmallThresholdTest, ACutStripeBringsNoRowsOfTheStripeBefore) {
  constexpr uint32_t w = 40, h = 64;
  // The first stripe red, the rest white.
  std::vector<uint8_t> rgb(size_t{w} * h * 3, 255);
  // Takes green and blue out of the first 8 * 40 = 320 pixels and leaves their red at 255.
  for (uint32_t i = 0; i < w * 8; ++i) rgb[3 * i + 1] = rgb[3 * i + 2] = 0;
  const std::string whole = writePng(w, h, rgb, {false, 0, 0}, 0);
  // Stored data: the cut falls two or three rows into the second stripe.
  const std::string cut = whole.substr(0, 60 + 10 * (w * 3 + 1));
  Pixels p = decodeBytes(cut, "cut.png");
  ASSERT_EQ(p.err, 0);
  // 40 x 64 becomes 20 x 32, still above the threshold, and then 10 x 16. A stripe of 8 rows
  // shrinks to 2.
  ASSERT_EQ(p.width, 10) << "halved twice";
  ASSERT_EQ(p.height, 16);
  for (int32_t y = 0; y < p.height; ++y) {
    SCOPED_TRACE(y);
    // Rows 0 and 1 come from the red stripe. The rest is white, whether it was read from the file
    // or never reached.
    const uint16_t want = y < 2 ? to565(255, 0, 0) : 0xFFFF;
    for (int32_t x = 0; x < p.width; ++x) ASSERT_EQ(p.colour[static_cast<size_t>(y) * p.width + x], want) << "x " << x;
  }
}

}  // namespace
