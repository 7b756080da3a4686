// The engine's layer over the JPEG library: the exact RGB565 results of each converter, the colour-space
// checks and their library errors, the error manager, and the compression input forms.
#include <gtest/gtest.h>

#include <jerror.h>

#include <cstring>
#include <vector>

#include "image/jpeg_lib.h"
#include "jpeg_test_support.h"

namespace {

// A b5g6r5 pixel split into its fields, so that a failed comparison shows three numbers, through
// the operator below, instead of one packed value.
struct Fields {
  int r, g, b;
  bool operator==(const Fields &o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream &operator<<(std::ostream &os, const Fields &f) { return os << f.r << "/" << f.g << "/" << f.b; }

// Green has six bits and the others five: 0x8410 gives 16/32/16.
Fields fieldsOf(uint16_t p) { return {p >> 11, (p >> 5) & 63, p & 31}; }

// One decompressor, created with the engine's manager, in which the deconverter is chosen; the library
// error code when it jumps out, else 0.
struct Chosen {
  Jpeg_ErrorMgr err;
  jpeg_decompress_struct cinfo;
  // Used after choose has destroyed cinfo, so a conversion must not depend on memory that belonged
  // to the decompressor.
  Jpeg_Deconverter d;
};

// The jump target must be set before the first library call, as an error there does not return but
// lands in the setjmp branch with a non-zero value. The code is read before the decompressor is
// destroyed, and both paths destroy it.
int choose(Chosen *c, int32_t space, int components, int32_t out) {
  if (setjmp(c->err.jump) != 0) {
    const int code = c->err.pub.msg_code;
    jpeg_destroy_decompress(&c->cinfo);
    return code;
  }
  Jpeg_createDecompress(&c->cinfo, &c->err);
  // Set by hand because no file header is read; the choice checks this count against the colour
  // space.
  c->cinfo.num_components = components;
  j_wenax_jinit_color_deconverter(&c->cinfo, space, out, &c->d);
  jpeg_destroy_decompress(&c->cinfo);
  return 0;
}

uint16_t convertOne(int32_t space, std::vector<uint8_t> pixel) {
  Chosen c{};
  const int components = static_cast<int>(pixel.size());
  EXPECT_EQ(choose(&c, space, components, Jpeg_Cs_Rgb565), 0);
  if (c.d.convert == nullptr) return 0;
  // The marker value shows whether the converter writes outside the columns it was given.
  uint16_t out[3] = {0x1234, 0x1234, 0x1234};
  // The pixel at column 1, so that columns outside the range stay untouched.
  std::vector<uint8_t> row(pixel.size() * 3, 0);
  std::memcpy(row.data() + pixel.size(), pixel.data(), pixel.size());
  // The end column is exclusive: from 1 to 2 converts a single pixel.
  c.d.convert(&c.d, row.data(), out, 1, 2);
  EXPECT_EQ(out[0], 0x1234);
  EXPECT_EQ(out[2], 0x1234);
  return out[1];
}

// Colour from YCbCr is rounded while grey and RGB are truncated. Y of 100 gives (100 + 4) >> 3 =
// 13 for red, and grey of 200 gives 200 >> 3 = 25. In the inverted CMYK rows 255 means no ink, in
// the plain ones 0 does.
TEST(JpegConverters, GiveTheExactPixels) {
  struct Case {
    const char *name;
    int32_t space;
    std::vector<uint8_t> pixel;
    Fields want;
  } cases[] = {
      {"YCbCr mid grey", Jpeg_Cs_YCbCr, {100, 128, 128}, {13, 25, 13}},
      {"YCbCr white", Jpeg_Cs_YCbCr, {255, 128, 128}, {31, 63, 31}},
      {"YCbCr black", Jpeg_Cs_YCbCr, {0, 128, 128}, {0, 0, 0}},
      {"YCbCr green rounds up from 135/4", Jpeg_Cs_YCbCr, {0, 0, 0}, {0, 34, 0}},
      {"YCbCr red", Jpeg_Cs_YCbCr, {76, 85, 255}, {31, 0, 0}},
      {"exchanged chroma reads Cr first", Jpeg_Cs_YCrCb, {76, 255, 85}, {31, 0, 0}},
      {"grey truncates", Jpeg_Cs_Grey, {200}, {25, 50, 25}},
      {"RGB truncates", Jpeg_Cs_Rgb, {255, 7, 12}, {31, 1, 1}},
      {"BGR", Jpeg_Cs_Bgr, {12, 7, 255}, {31, 1, 1}},
      {"inverted CMYK white", Jpeg_Cs_Cmyk, {255, 255, 255, 255}, {31, 63, 31}},
      {"inverted CMYK black by K", Jpeg_Cs_Cmyk, {255, 255, 255, 0}, {0, 0, 0}},
      {"inverted CMYK cyan", Jpeg_Cs_Cmyk, {0, 255, 255, 255}, {0, 63, 31}},
      {"plain CMYK white", Jpeg_Cs_CmykPlain, {0, 0, 0, 0}, {31, 63, 31}},
      {"plain CMYK black", Jpeg_Cs_CmykPlain, {0, 0, 0, 255}, {0, 0, 0}},
      {"inverted YCCK white", Jpeg_Cs_Ycck, {0, 128, 128, 255}, {31, 63, 31}},
      {"plain YCCK white", Jpeg_Cs_YcckPlain, {255, 128, 128, 0}, {31, 63, 31}},
      {"plain YCCK black by K", Jpeg_Cs_YcckPlain, {255, 128, 128, 255}, {0, 0, 0}},
  };
  for (const Case &c : cases) EXPECT_EQ(fieldsOf(convertOne(c.space, c.pixel)), c.want) << c.name;
}

// Every YCbCr triple against the rounding rule written out in floating point.
TEST(JpegConverters, YCbCrFollowsTheRoundingRuleEverywhere) {
  Chosen c{};
  ASSERT_EQ(choose(&c, Jpeg_Cs_YCbCr, 3, Jpeg_Cs_Rgb565), 0);
  // Adding a half and then truncating is not symmetric: -2.7 becomes -2.2 and then -2, where
  // rounding to the nearest would give -3. Replacing it with a usual rounding function would
  // change the expected pixels.
  auto nearest = [](double x) { return static_cast<int>(x + 0.5); };  // truncation toward zero
  std::vector<uint8_t> row;
  // The steps 3, 5 and 7 give 86 x 52 x 37 = 165464 triples, converted in one call as a single
  // long row.
  for (int y = 0; y < 256; y += 3)
    for (int cb = 0; cb < 256; cb += 5)
      for (int cr = 0; cr < 256; cr += 7) row.insert(row.end(), {uint8_t(y), uint8_t(cb), uint8_t(cr)});
  std::vector<uint16_t> out(row.size() / 3);
  c.d.convert(&c.d, row.data(), out.data(), 0, static_cast<uint32_t>(out.size()));
  size_t bad = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const int y = row[3 * i], cb = row[3 * i + 1] - 128, cr = row[3 * i + 2] - 128;
    // Adding 4 before dropping three bits rounds to the nearest step. The clamp is needed at both
    // ends: white gives (255 + 4) >> 3 = 32, one above the largest field.
    const int r = std::clamp((y + nearest(1.402 * cr) + 4) >> 3, 0, 31);
    const int b = std::clamp((y + nearest(1.772 * cb) + 4) >> 3, 0, 31);
    // Green keeps one bit more, so luma and both chroma factors are doubled and the same shift by
    // three leaves six bits. For Y, Cb and Cr all zero that is (88 + 183 + 4) >> 3 = 34, as in the
    // table above.
    const int g = std::clamp((2 * y + nearest(-0.68828 * cb) + nearest(-1.42828 * cr) + 4) >> 3, 0, 63);
    // Mismatches are counted and checked once, so that a broken converter does not print a failure
    // for each pixel.
    bad += !(fieldsOf(out[i]) == Fields{r, g, b});
  }
  EXPECT_EQ(bad, 0u);
}

// A component count that does not fit its space and a pair without a converter raise different
// codes. A code of 0 marks an accepted pair: grey output can be had from YCbCr but not from CMYK.
TEST(JpegConverters, UnsupportedPairsRaiseTheLibraryErrors) {
  struct Case {
    const char *name;
    int32_t space;
    int components;
    int32_t out;
    int code;
  } cases[] = {
      {"RGB565 from an unknown space", Jpeg_Cs_Unknown, 2, Jpeg_Cs_Rgb565, Jpeg_Msg_ConversionNotImplemented},
      {"YCbCr with four components", Jpeg_Cs_YCbCr, 4, Jpeg_Cs_Rgb565, Jpeg_Msg_BadJpegColourSpace},
      {"grey with three", Jpeg_Cs_Grey, 3, Jpeg_Cs_Rgb565, Jpeg_Msg_BadJpegColourSpace},
      {"grey output from CMYK", Jpeg_Cs_Cmyk, 4, Jpeg_Cs_Grey, Jpeg_Msg_ConversionNotImplemented},
      {"CMYK output from YCbCr", Jpeg_Cs_YCbCr, 3, Jpeg_Cs_Cmyk, Jpeg_Msg_ConversionNotImplemented},
      {"grey output from YCbCr", Jpeg_Cs_YCbCr, 3, Jpeg_Cs_Grey, 0},
      {"the file's own space", Jpeg_Cs_Cmyk, 4, Jpeg_Cs_Cmyk, 0},
  };
  for (const Case &c : cases) {
    Chosen chosen{};
    EXPECT_EQ(choose(&chosen, c.space, c.components, c.out), c.code) << c.name;
  }
}

// The message is formatted without a table and thrown away; warnings are counted.
TEST(JpegErrorManager, FormatsCodesAndCountsWarnings) {
  jpeg_error_mgr err;
  j_wenax_jpeg_std_error(&err);
  EXPECT_EQ(err.jpeg_message_table, nullptr);
  EXPECT_EQ(err.trace_level, 0);
  // Never created as a decompressor: these functions reach the manager through the err pointer,
  // which is all that is set here.
  jpeg_decompress_struct cinfo{};
  cinfo.err = &err;
  char buffer[Jpeg_MessageBuffer];
  err.msg_code = 54;
  j_wenax_format_message(reinterpret_cast<j_common_ptr>(&cinfo), buffer);
  EXPECT_STREQ(buffer, "JPEG error 54");
  // Without a decompressor there is no code to read, and the text shows -1 instead.
  j_wenax_format_message(nullptr, buffer);
  EXPECT_STREQ(buffer, "JPEG error -1");
  // Level -1 is the library's mark for a warning; levels from 0 up are trace messages.
  j_wenax_emit_message(reinterpret_cast<j_common_ptr>(&cinfo), -1);
  j_wenax_emit_message(reinterpret_cast<j_common_ptr>(&cinfo), -1);
  EXPECT_EQ(err.num_warnings, 2);
  j_wenax_reset_error_mgr(reinterpret_cast<j_common_ptr>(&cinfo));
  EXPECT_EQ(err.num_warnings, 0);
  EXPECT_EQ(err.msg_code, 0);
}

// Reading an engine error also clears it, so the same call made again falls through to the
// library's code. There 54 becomes 1, while 40 gives back the default passed in.
TEST(JpegErrorManager, EngineCodesComeFirstThenOutOfMemory) {
  Jpeg_ErrorMgr err{};
  err.engineError = 15361;
  err.pub.msg_code = 54;
  EXPECT_EQ(Jpeg_errorCode(&err, 8962), 15361);
  EXPECT_EQ(err.engineError, 0);
  EXPECT_EQ(Jpeg_errorCode(&err, 8962), 1);
  err.pub.msg_code = 40;
  EXPECT_EQ(Jpeg_errorCode(&err, 8962), 8962);
}

// The top bits of each field are repeated below it, so full fields reach 255. For 0x8410, red 16
// becomes 128 + 4 = 132 and green 32 becomes 128 + 2 = 130.
TEST(JpegCompressInput, Rgb565WidensByReplication) {
  const uint16_t in[] = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0000, 0x8410};
  uint8_t out[3 * 6];
  Jpeg_widenRgb565(in, out, 6);
  const uint8_t want[] = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 132, 130, 132};
  EXPECT_EQ(std::memcmp(out, want, sizeof want), 0);
}

struct Compressor {
  Jpeg_ErrorMgr err;
  jpeg_compress_struct cinfo;
  Jpeg_Converter c;
};

// The counterpart of choose for compression, with the same jump rule. The caller reads plain
// fields of cinfo afterwards, which destroying the compressor leaves in place.
int chooseInput(Compressor *k, int32_t in, int components, J_COLOR_SPACE target) {
  if (setjmp(k->err.jump) != 0) {
    const int code = k->err.pub.msg_code;
    jpeg_destroy_compress(&k->cinfo);
    return code;
  }
  Jpeg_createCompress(&k->cinfo, &k->err);
  // This is the caller's component count; the converter choice checks it and may set the library's
  // own input space and count.
  k->cinfo.input_components = components;
  k->cinfo.jpeg_color_space = target;
  j_wenax_jinit_color_converter(&k->cinfo, in, &k->c);
  jpeg_destroy_compress(&k->cinfo);
  return 0;
}

TEST(JpegCompressInput, InputSpacesAreCheckedAndMapped) {
  struct Case {
    const char *name;
    int32_t in;
    int components;
    J_COLOR_SPACE target;
    int code;
    J_COLOR_SPACE library;
    int libraryComponents;
  } cases[] = {
      {"RGB565 into YCbCr", Jpeg_Cs_Rgb565, 3, JCS_YCbCr, 0, JCS_RGB, 3},
      {"RGBX into YCbCr", Jpeg_Cs_Rgbx, 4, JCS_YCbCr, 0, JCS_EXT_RGBX, 4},
      {"grey into grey", Jpeg_Cs_Grey, 1, JCS_GRAYSCALE, 0, JCS_GRAYSCALE, 1},
      {"CMYK into YCCK", Jpeg_Cs_Cmyk, 4, JCS_YCCK, 0, JCS_CMYK, 4},
      {"RGB with four components", Jpeg_Cs_Rgb, 4, JCS_YCbCr, Jpeg_Msg_BadInColourSpace, JCS_UNKNOWN, 0},
      {"RGB565 into CMYK", Jpeg_Cs_Rgb565, 3, JCS_CMYK, Jpeg_Msg_ConversionNotImplemented, JCS_UNKNOWN, 0},
      {"RGBX into RGB", Jpeg_Cs_Rgbx, 4, JCS_RGB, Jpeg_Msg_ConversionNotImplemented, JCS_UNKNOWN, 0},
  };
  for (const Case &c : cases) {
    Compressor k{};
    EXPECT_EQ(chooseInput(&k, c.in, c.components, c.target), c.code) << c.name;
    // A refused pair never gets a mapping, so its last two columns are only fillers.
    if (c.code != 0) continue;
    EXPECT_EQ(k.cinfo.in_color_space, c.library) << c.name;
    EXPECT_EQ(k.cinfo.input_components, c.libraryComponents) << c.name;
    // RGB565 is the one input that has to be widened, as the library is told to expect three-byte
    // RGB for it.
    EXPECT_EQ(k.c.widen565, c.in == Jpeg_Cs_Rgb565 ? 1 : 0) << c.name;
  }
}

}  // namespace
