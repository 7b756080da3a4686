// The BMP decoder against files made by other programs, hand-made files for each header, depth and
// coding, and damaged or hostile files.
#include "image/bmp.h"

#include "image_test_support.h"

namespace {

using image_test::Decoded;
using image_test::put16;
using image_test::put32;

class BmpTest : public image_test::ImageTest {
 protected:
  // 8-bit red, green and blue rows from the top, truncated to b5g6r5.
  static std::vector<uint16_t> truncated(const std::string &rgb) {
    std::vector<uint16_t> out;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
      out.push_back(image_test::to565(static_cast<uint8_t>(rgb[i]), static_cast<uint8_t>(rgb[i + 1]),
                                      static_cast<uint8_t>(rgb[i + 2])));
    return out;
  }

  // Decodes a file synchronously and compares it with the pixels another program reads; green may differ
  // by one step for 5-bit channels, which that program widens by rounding and the decoder by replication.
  void expectPixels(const std::string &file, const std::vector<uint16_t> &want, int greenSlack) {
    Image *image = imageOfFile(file);
    ASSERT_NE(image, nullptr);
    Decoded d = decode(image);
    Image_destroy(image);
    ASSERT_EQ(d.err, 0) << file;
    ASSERT_EQ(d.kind, Image_Failure_None) << file;
    EXPECT_FALSE(d.alpha) << "BMP pictures keep no alpha bitmap";
    ASSERT_EQ(d.pixels.size(), want.size()) << file << " " << d.width << "x" << d.height;
    size_t bad = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      uint16_t a = d.pixels[i], b = want[i];
      int dg = static_cast<int>((a >> 5) & 0x3F) - static_cast<int>((b >> 5) & 0x3F);
      if ((a & 0xF81F) != (b & 0xF81F) || dg > greenSlack || dg < -greenSlack) ++bad;
    }
    EXPECT_EQ(bad, 0u) << file << ": " << bad << " of " << want.size() << " pixels differ";
  }
};

TEST_F(BmpTest, CorpusFilesDecodeLikeTheReference) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  if (!image_test::haveTool("convert")) GTEST_SKIP() << "no ImageMagick";
  for (const char *name : {"image/python-docx--tests_test_files_python.bmp",
                           "image/python-docx--features_steps_test_files_mountain.bmp"}) {
    std::string file = qz_test::corpusPath(name), rgb;
    ASSERT_TRUE(image_test::run("convert '" + file + "' -depth 8 rgb:-", &rgb)) << file;
    expectPixels(file, truncated(rgb), 0);
  }
}

// Files written by other programs (see tools/make_bmp_fixtures.sh), each beside the pixels that
// ImageMagick reads from it.
TEST_F(BmpTest, ProgramWrittenFilesDecodeLikeTheReference) {
  const std::string dir = qz_test::sourceDir() + "/libraries/image/tests/data/bmp/";
  const struct {
    const char *name;
    int greenSlack;
  } cases[] = {
      {"bmp3-24", 0}, {"bmp2-24", 0}, {"bmp-24", 0},   {"bmp-32", 0},  {"bmp3-8", 0},   {"bmp2-8", 0},
      {"bmp3-4", 0},  {"bmp3-1", 0},  {"bmp-1", 0},    {"bmp3-rle8", 0}, {"bmp-rle8", 0}, {"bmp-565", 0},
      {"bmp-555", 1}, {"ppm-24", 0},  {"ppm-os2", 0},  {"ppm-8", 0},   {"ppm-4", 0},    {"ppm-1", 0},
      {"py-v5", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string rgb = qz_test::readFile(dir + c.name + ".rgb");
    ASSERT_EQ(rgb.size(), 19u * 11u * 3u);
    expectPixels(dir + c.name + ".bmp", truncated(rgb), c.greenSlack);
  }
}

}  // namespace

namespace {

using image_test::Decoded;
using image_test::put16;
using image_test::put32;

// A BMP file: the information header of the size given (12 is the core header), an optional colour
// table and masks, then the pixel data at the offset just after them unless one is given.
struct BmpSpec {
  uint32_t headerSize = 40;
  int32_t width = 1;
  int32_t height = 1;
  uint32_t bits = 24;
  uint32_t compression = 0;
  uint32_t coloursUsed = 0;
  std::vector<uint32_t> palette;  // 0xRRGGBB
  std::vector<uint32_t> masks;    // written after the header (or inside a version 4 or 5 header)
  std::string data;
  int64_t dataOffset = -1;
};

std::string makeBmp(const BmpSpec &s) {
  std::string info;
  put32(info, s.headerSize);
  if (s.headerSize == 12) {
    put16(info, static_cast<uint32_t>(s.width));
    put16(info, static_cast<uint32_t>(s.height));
    put16(info, 1);
    put16(info, s.bits);
  } else {
    put32(info, static_cast<uint32_t>(s.width));
    put32(info, static_cast<uint32_t>(s.height));
    put16(info, 1);
    put16(info, s.bits);
    put32(info, s.compression);
    put32(info, static_cast<uint32_t>(s.data.size()));
    put32(info, 2835);
    put32(info, 2835);
    // A short table is announced through the colours used.
    uint32_t used = s.coloursUsed;
    if (used == 0 && s.bits <= 8 && !s.palette.empty() && s.palette.size() < (size_t{1} << s.bits))
      used = static_cast<uint32_t>(s.palette.size());
    put32(info, used);
    put32(info, 0);
    if (s.headerSize >= 108)
      for (size_t i = 0; i < 3; ++i) put32(info, i < s.masks.size() ? s.masks[i] : 0);
    info.resize(s.headerSize, '\0');
  }
  std::string table;
  if (s.headerSize < 108)
    for (uint32_t m : s.masks) put32(table, m);
  for (uint32_t c : s.palette) {
    table.push_back(static_cast<char>(c & 0xFF));
    table.push_back(static_cast<char>((c >> 8) & 0xFF));
    table.push_back(static_cast<char>((c >> 16) & 0xFF));
    if (s.headerSize != 12) table.push_back('\0');
  }
  uint32_t offset = s.dataOffset >= 0 ? static_cast<uint32_t>(s.dataOffset)
                                      : static_cast<uint32_t>(14 + info.size() + table.size());
  std::string file = "BM";
  put32(file, static_cast<uint32_t>(offset + s.data.size()));
  put32(file, 0);
  put32(file, offset);
  file += info + table;
  if (file.size() < offset) file.resize(offset, '\0');
  return file + s.data;
}

std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

class BmpFileTest : public image_test::ImageTest {
 protected:
  Decoded decodeBytes(const std::string &file, uint32_t flags = Image_Flag_Synchronous | Image_Flag_Recognise) {
    Image *image = imageOfBytes(file, "hand.bmp", flags);
    if (image == nullptr) return {};
    Decoded d = decode(image);
    lastError_ = Image_getLastFatalError(image);
    Image_destroy(image);
    return d;
  }
  int64_t lastError_ = 0;
};

constexpr uint16_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F, kWhite = 0xFFFF, kBlack = 0;

// Each header, depth and coding decoded into pixels, rows from the top.
TEST_F(BmpFileTest, HeadersDepthsAndCodings) {
  struct Case {
    const char *name;
    BmpSpec spec;
    uint32_t flags;
    std::vector<uint16_t> want;
  };
  const uint32_t sync = Image_Flag_Synchronous | Image_Flag_Recognise;
  auto spec = [](uint32_t header, int32_t w, int32_t h, uint32_t bits, uint32_t compression,
                 std::vector<uint32_t> palette, std::string data) {
    BmpSpec s;
    s.headerSize = header;
    s.width = w;
    s.height = h;
    s.bits = bits;
    s.compression = compression;
    s.palette = std::move(palette);
    s.data = std::move(data);
    return s;
  };
  std::vector<Case> cases;
  // 24 bits, bottom-up: the first file row (red, green) is the bottom row.
  cases.push_back({"24 bottom-up", spec(40, 2, 2, 24, 0, {}, bytes({0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0})),
                   sync, {kBlue, kBlack, kRed, kGreen}});
  cases.push_back({"24 bottom-up in file order", spec(40, 2, 2, 24, 0, {}, bytes({0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0})),
                   sync | Image_Flag_BmpTopDown, {kRed, kGreen, kBlue, kBlack}});
  cases.push_back({"24 top-down", spec(40, 2, -2, 24, 0, {}, bytes({0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0})),
                   sync, {kRed, kGreen, kBlue, kBlack}});
  cases.push_back({"core 24", spec(12, 1, 1, 24, 0, {}, bytes({255, 0, 0, 0})), sync, {kBlue}});
  cases.push_back({"16 without fields is 5-5-5", spec(40, 2, 1, 16, 0, {}, bytes({0xFF, 0x7F, 0x00, 0x7C})), sync,
                   {kWhite, kRed}});
  {
    BmpSpec s = spec(40, 3, 1, 16, 3, {}, bytes({0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0}));
    s.masks = {0xF800, 0x07E0, 0x001F};
    cases.push_back({"16 bit fields 5-6-5", s, sync, {kRed, kGreen, kBlue}});
  }
  {
    // Masks wider than 8 bits keep their top 8 bits.
    BmpSpec s = spec(40, 1, 1, 32, 3, {}, bytes({0x00, 0x00, 0xF0, 0xFF}));
    s.masks = {0xFFF00000, 0x000FFC00, 0x000003FF};
    cases.push_back({"32 wide bit fields", s, sync, {kRed}});
  }
  {
    BmpSpec s = spec(108, 1, 1, 32, 3, {}, bytes({0x00, 0xFF, 0x00, 0x00}));
    s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
    cases.push_back({"version 4 header masks", s, sync, {kGreen}});
  }
  cases.push_back({"32 bits", spec(40, 1, 1, 32, 0, {}, bytes({0, 0, 255, 7})), sync, {kRed}});
  cases.push_back({"1 bit", spec(40, 3, 1, 1, 0, {0x000000, 0xFFFFFF}, bytes({0xA0, 0, 0, 0})), sync,
                   {kWhite, kBlack, kWhite}});
  cases.push_back({"4 bits", spec(40, 3, 1, 4, 0, std::vector<uint32_t>{0, 0xFF0000, 0x00FF00}, bytes({0x12, 0x00, 0, 0})),
                   sync, {kRed, kGreen, kBlack}});
  cases.push_back({"core 8 bits", spec(12, 2, 1, 8, 0, std::vector<uint32_t>(256, 0x0000FF), bytes({0, 255, 0, 0})), sync,
                   {kBlue, kBlue}});
  // Pixel values past the file's colours read black, never outside the table.
  {
    BmpSpec s = spec(40, 2, 1, 8, 0, {0xFF0000}, bytes({0, 200, 0, 0}));
    s.coloursUsed = 1;
    cases.push_back({"8 bits past the colours", s, sync, {kRed, kBlack}});
  }
  {
    BmpSpec s = spec(40, 2, 1, 4, 0, std::vector<uint32_t>(16, 0x00FF00), bytes({0x01, 0, 0, 0}));
    s.coloursUsed = 1000;  // counts as 16
    cases.push_back({"colours used above 2^bits", s, sync, {kGreen, kGreen}});
  }
  // RLE8: a run, a literal of 3 (padded), end of line; then end of bitmap.
  cases.push_back({"RLE8", spec(40, 5, 2, 8, 1, {0, 0xFF0000, 0x00FF00}, bytes({2, 1, 0, 3, 2, 2, 1, 0, 0, 0, 5, 2, 0, 1})),
                   sync, {kGreen, kGreen, kGreen, kGreen, kGreen, kRed, kRed, kGreen, kGreen, kRed}});
  // RLE4: a run of 5 with value 0x12 gives 1, 2, 1, 2, 1; then a literal of 3 (0x21, 0x20).
  cases.push_back({"RLE4", spec(40, 5, 2, 4, 2, {0, 0xFF0000, 0x00FF00}, bytes({5, 0x12, 0, 0, 0, 5, 0x21, 0x21, 0x20, 0, 0, 1})),
                   sync, {kGreen, kRed, kGreen, kRed, kGreen, kRed, kGreen, kRed, kGreen, kRed}});
  // Runs past the row's width are dropped.
  cases.push_back({"RLE8 long run", spec(40, 2, 1, 8, 1, {0, 0xFF0000}, bytes({9, 1, 0, 1})), sync, {kRed, kRed}});
  {
    // A gap between the table and the pixels is skipped.
    BmpSpec s = spec(40, 1, 1, 24, 0, {}, bytes({255, 0, 0, 0}));
    s.dataOffset = 200;
    cases.push_back({"data offset gap", s, sync, {kBlue}});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = decodeBytes(makeBmp(c.spec), c.flags);
    ASSERT_EQ(d.err, 0);
    ASSERT_EQ(d.kind, Image_Failure_None) << lastError_;
    EXPECT_EQ(d.pixels, c.want);
  }
}

// Rows wider than the decoder's chunks of pixels, in every expander.
TEST_F(BmpFileTest, WideRowsCrossChunks) {
  for (uint32_t bits : {1u, 4u, 8u, 24u, 32u}) {
    SCOPED_TRACE(bits);
    const int32_t w = 2500;
    BmpSpec s;
    s.width = w;
    s.height = 2;
    s.bits = bits;
    if (bits <= 8) s.palette = {0x000000, 0xFFFFFF};
    const size_t stride = ((size_t{w} * bits + 7) / 8 + 3) & ~size_t{3};
    s.data.assign(stride * 2, '\0');
    // The last pixel of the bottom row is white.
    size_t lastBit = size_t{w - 1} * bits;
    if (bits == 1) s.data[lastBit / 8] = static_cast<char>(0x80 >> (lastBit % 8));
    else if (bits == 4) s.data[lastBit / 8] = 0x01;
    else if (bits == 8) s.data[lastBit / 8] = 1;
    else std::memset(&s.data[lastBit / 8], 0xFF, 3);
    Decoded d = decodeBytes(makeBmp(s));
    ASSERT_EQ(d.err, 0);
    ASSERT_EQ(d.kind, Image_Failure_None) << lastError_;
    ASSERT_EQ(d.pixels.size(), size_t{w} * 2);
    EXPECT_EQ(d.pixels[size_t{w} * 2 - 1], kWhite);
    EXPECT_EQ(d.pixels[size_t{w} * 2 - 2], kBlack);
    EXPECT_EQ(d.pixels[w - 1], kBlack);
  }
}

TEST_F(BmpFileTest, RefusedFilesFailWithTheirCode) {
  auto base = [] {
    BmpSpec s;
    s.width = 1;
    s.height = 1;
    s.data = bytes({0, 0, 255, 0});
    return s;
  };
  struct Case {
    const char *name;
    std::string file;
    long code;
  };
  std::vector<Case> cases;
  auto with = [&](const char *name, auto change, long code) {
    BmpSpec s = base();
    change(s);
    cases.push_back({name, makeBmp(s), code});
  };
  {
    std::string f = makeBmp(base());
    f[14] = 65;  // header size 65 is not one of the known ones
    cases.push_back({"header size", f, Bmp_Err_HeaderSize});
  }
  with("width 0", [](BmpSpec &s) { s.width = 0; }, Bmp_Err_HeaderSize);
  with("negative width", [](BmpSpec &s) { s.width = -5; }, Bmp_Err_HeaderSize);
  with("height -2^31", [](BmpSpec &s) { s.height = INT32_MIN; }, Bmp_Err_HeaderSize);
  with("height 0", [](BmpSpec &s) { s.height = 0; }, Image_Err_ZeroSize);
  with("compression 4", [](BmpSpec &s) { s.compression = 4; }, Bmp_Err_Compression);
  with("RLE8 at 24 bits", [](BmpSpec &s) { s.compression = 1; }, Bmp_Err_Compression);
  with("bit fields at 24 bits", [](BmpSpec &s) { s.compression = 3; }, Bmp_Err_Compression);
  with("depth 2", [](BmpSpec &s) { s.bits = 2; }, Bmp_Err_Depth);
  with("depth 48", [](BmpSpec &s) { s.bits = 48; }, Bmp_Err_Depth);
  with("data inside the headers", [](BmpSpec &s) { s.dataOffset = 20; }, Bmp_Err_Layout);
  with("RLE delta", [](BmpSpec &s) {
    s.bits = 8, s.compression = 1, s.palette = {0}, s.data = bytes({0, 2, 1, 1});
  }, Bmp_Err_Delta);
  with("RLE incomplete line", [](BmpSpec &s) {
    s.width = 3, s.bits = 8, s.compression = 1, s.palette = {0}, s.data = bytes({2, 0, 0, 0, 0, 1});
  }, Bmp_Err_Truncated);
  with("RLE without end of bitmap", [](BmpSpec &s) {
    s.bits = 8, s.compression = 1, s.palette = {0}, s.data = bytes({1, 0, 0, 0, 7, 7});
  }, Bmp_Err_Signature);
  with("RLE end of bitmap early", [](BmpSpec &s) {
    s.height = 2, s.bits = 8, s.compression = 1, s.palette = {0}, s.data = bytes({1, 0, 0, 1});
  }, Bmp_Err_Truncated);
  with("pixels missing", [](BmpSpec &s) { s.height = 3; }, Bmp_Err_Truncated);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = decodeBytes(c.file);
    EXPECT_EQ(d.err, 0);
    EXPECT_EQ(d.kind, Image_Failure_Decode);
    EXPECT_EQ(lastError_, c.code);
    EXPECT_TRUE(d.pixels.empty());
  }
}

// Every prefix of small files fails cleanly; the sanitizer build checks that nothing is read or kept
// beyond what was given.
TEST_F(BmpFileTest, EveryTruncationFails) {
  BmpSpec rle;
  rle.width = 5, rle.height = 2, rle.bits = 4, rle.compression = 2, rle.palette = {0, 0xFF0000, 0x00FF00};
  rle.data = bytes({5, 0x12, 0, 0, 0, 5, 0x21, 0x21, 0x20, 0, 0, 1});
  BmpSpec plain;
  plain.width = 3, plain.height = 2, plain.bits = 8, plain.palette = {0, 0xFFFFFF, 0xFF};
  plain.data = bytes({0, 1, 2, 0, 2, 1, 0, 0});
  for (const BmpSpec &s : {rle, plain}) {
    const std::string file = makeBmp(s);
    for (size_t n = 0; n < file.size(); ++n) {
      SCOPED_TRACE(n);
      Decoded d = decodeBytes(file.substr(0, n));
      EXPECT_EQ(d.err, 0);
      EXPECT_NE(d.kind, Image_Failure_None);
      EXPECT_TRUE(d.pixels.empty());
    }
    EXPECT_EQ(decodeBytes(file).kind, Image_Failure_None);
  }
}

class BmpLimitTest : public BmpFileTest {
 protected:
  void configure() override { setInt(Image_MaxSizeKey, 1000000); }
};

// Sizes that a 60-byte file merely claims are refused before anything is made for them.
TEST_F(BmpLimitTest, HugeSizesAreRefusedBeforeAllocation) {
  for (auto [w, h] : {std::pair<int32_t, int32_t>{65536, 65536}, {INT32_MAX, 1}, {1, INT32_MAX}, {1000, -1000}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    BmpSpec s;
    s.width = w;
    s.height = h;
    Decoded d = decodeBytes(makeBmp(s));
    EXPECT_EQ(d.kind, Image_Failure_Decode);
    EXPECT_EQ(lastError_, Image_Err_TooLarge);
  }
  // A 100 by 100 picture in b5g6r5 takes 20,000 bytes.
  setInt(Image_MaxSizeKey, 1000);
  Image_config(ctx_);
  BmpSpec s;
  s.width = 100;
  s.height = 100;
  s.data.assign(300 * 100, '\0');
  EXPECT_EQ(decodeBytes(makeBmp(s)).kind, Image_Failure_Decode);
  EXPECT_EQ(lastError_, Image_Err_TooLarge);
}

// The size query reads every header the decoder reads, the version 5 one included.
TEST_F(BmpFileTest, DimensionsOfEveryHeader) {
  for (uint32_t header : {12u, 16u, 40u, 64u, 108u, 124u}) {
    SCOPED_TRACE(header);
    BmpSpec s;
    s.headerSize = header;
    s.width = 7;
    s.height = header == 12 ? 3 : -3;
    s.data.assign(24 * 3, '\0');
    Image *image = imageOfBytes(makeBmp(s), "dims.bmp");
    ASSERT_NE(image, nullptr);
    Image_Info info{};
    ASSERT_EQ(Image_getInfo(image, &info, nullptr, nullptr), 0);
    EXPECT_EQ(info.width, 7u);
    EXPECT_EQ(info.height, 3u);
    EXPECT_EQ(info.dimensionsKnown, 1u);
    EXPECT_EQ(Image_getDecodeSuccess(image), 1);
    Image_destroy(image);
  }
}

TEST_F(BmpFileTest, RecognisesOnlyWithTheRecogniserFlag) {
  int32_t score = -1;
  const uint8_t bm[] = {'B', 'M'};
  EXPECT_EQ(Image_Bmp_recognise(&score, nullptr, nullptr, bm, 2, Image_Flag_Recognise), 0);
  EXPECT_EQ(score, 100);
  Image_Bmp_recognise(&score, nullptr, nullptr, bm, 2, 0);
  EXPECT_EQ(score, 0);
  Image_Bmp_recognise(&score, nullptr, nullptr, bm, 1, Image_Flag_Recognise);
  EXPECT_EQ(score, 0);
}

}  // namespace
