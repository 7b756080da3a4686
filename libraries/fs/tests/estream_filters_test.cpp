// Stream filters: LZW in its PDF and TIFF forms (against an encoder of the test's own and against TIFF
// strips of ImageMagick), run-length decoding, inflate and deflate against zlib and Python's zlib, row
// expansion, 1-bit unpacking, the bounds on what LZW and inflate may produce, and sources that answer
// "again" or fail.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "compress/zlib_glue.h"
#include "estream_test_support.h"
#include "fs/estream.h"
#include "fs/estream_filters.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "python_support.h"
#include "testsupport/testsupport.h"
#include "text/uconv.h"

namespace {

using estream_test::ChunkStream;
using estream_test::drain;

// ---- helpers ----

std::string randomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char &c : s) c = static_cast<char>(gen());
  return s;
}

// Text with repeats of every length, which LZW and deflate both shorten.
std::string sampleText(size_t n, int seed = 0) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "row " + std::to_string((i * 7 + seed) % 97) + " of pixels, ";
  s.resize(n);
  return s;
}

// Packs codes of varying width, most or least significant bit first.
class BitWriter {
 public:
  explicit BitWriter(bool lsbFirst) : lsb_(lsbFirst) {}
  void put(uint32_t code, int width) {
    if (lsb_) {
      acc_ |= uint64_t{code} << bits_;
      bits_ += width;
      while (bits_ >= 8) {
        out_.push_back(static_cast<char>(acc_ & 0xFF));
        acc_ >>= 8;
        bits_ -= 8;
      }
    } else {
      acc_ = acc_ << width | code;
      bits_ += width;
      while (bits_ >= 8) {
        out_.push_back(static_cast<char>((acc_ >> (bits_ - 8)) & 0xFF));
        bits_ -= 8;
      }
    }
  }
  std::string finish() {
    if (bits_ > 0) out_.push_back(static_cast<char>(lsb_ ? acc_ & 0xFF : (acc_ << (8 - bits_)) & 0xFF));
    bits_ = 0;
    return out_;
  }

 private:
  bool lsb_;
  uint64_t acc_ = 0;
  int bits_ = 0;
  std::string out_;
};

struct LzwOptions {
  int earlyChange = 1;
  bool lsbFirst = false;
  bool clearAtStart = true;
  bool clearWhenFull = true;  // otherwise the table fills and 12-bit codes go on without entries
  bool endCode = true;
};

// A plain LZW encoder. The width of each code follows the decoder's table, which lags the encoder's by one
// entry: the decoder reads a code with width w while its next code plus the early change stays below 2^w.
std::string lzwEncode(const std::string &data, const LzwOptions &o) {
  BitWriter w(o.lsbFirst);
  std::unordered_map<uint32_t, uint32_t> dict;  // prefix << 8 | byte -> code
  uint32_t encNext = 258;
  uint32_t decNext = 258;
  bool first = true;  // the decoder adds no entry for the first code of a cycle
  auto width = [&] {
    int bits = 9;
    while (bits < 12 && decNext + o.earlyChange >= (1u << bits)) ++bits;
    return bits;
  };
  auto emit = [&](uint32_t code) {
    w.put(code, width());
    if (first)
      first = false;
    else if (decNext < 4096)
      ++decNext;
  };
  auto clear = [&] {
    w.put(256, width());
    dict.clear();
    encNext = decNext = 258;
    first = true;
  };
  if (o.clearAtStart) clear();
  int64_t prefix = -1;
  for (unsigned char ch : data) {
    if (prefix < 0) {
      prefix = ch;
      continue;
    }
    uint32_t key = static_cast<uint32_t>(prefix) << 8 | ch;
    auto it = dict.find(key);
    if (it != dict.end()) {
      prefix = it->second;
      continue;
    }
    emit(static_cast<uint32_t>(prefix));
    if (encNext < 4096) dict[key] = encNext++;
    if (o.clearWhenFull && encNext >= 4093) clear();
    prefix = ch;
  }
  if (prefix >= 0) emit(static_cast<uint32_t>(prefix));
  if (o.endCode) w.put(257, width());
  return w.finish();
}

// Everything a filter yields and the error it then reports.
struct Drained {
  std::string bytes;
  long error;
};

Drained drainFilter(EStream *s, size_t limit = size_t{64} << 20) {
  Drained d;
  d.bytes = drain(s, limit);
  d.error = EStream_lastError(s);
  // After the end, and once the error is taken, the filter keeps answering the end.
  EXPECT_EQ(EStream_getByte(s), EStream_End);
  return d;
}

Drained lzwDecode(const std::string &encoded, int earlyChange, bool lsb = false, bool lenient = false,
                  size_t chunk = 4096) {
  ChunkStream src(encoded, chunk);
  EStream *s = nullptr;
  EXPECT_EQ(EStream_createLZWDecodeGeneral(src.stream(), &s, earlyChange, lsb, lenient), 0);
  if (s == nullptr) return {"", -1};
  Drained d = drainFilter(s);
  EStream_destroy(s);
  return d;
}

std::string zlibCompress(const std::string &data, int level = 6) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.data()),
            static_cast<uLong>(data.size()), level);
  out.resize(size);
  return out;
}

std::string zlibUncompress(const std::string &data, size_t expected) {
  std::string out(expected + 1, '\0');
  uLongf size = static_cast<uLongf>(out.size());
  int rc = uncompress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.data()),
                      static_cast<uLong>(data.size()));
  if (rc != Z_OK) return "<zlib error " + std::to_string(rc) + ">";
  out.resize(size);
  return out;
}

// A source that answers "again" before every window, as a byte queue between producers does.
struct HesitantStream {
  EStream base{};  // first, so that the stream is the record
  ChunkStream inner;
  bool hesitate = true;
  HesitantStream(std::string bytes, size_t chunk) : inner(std::move(bytes), chunk) {
    base.fill = &HesitantStream::fill;
    base.destroy = [](EStream *) {};
    base.meta = [](EStream *, int, void *) -> long { return EStream_Err_UnknownMeta; };
  }
  static int fill(EStream *s) {
    auto *h = reinterpret_cast<HesitantStream *>(s);
    if (h->hesitate) {
      h->hesitate = false;
      return EStream_Again;
    }
    h->hesitate = true;
    EStream *in = h->inner.stream();
    int c = in->fill(in);
    s->cur = in->cur;
    s->end = in->end;
    s->lastError = in->lastError;
    return c;
  }
};

// ---- LZW ----

TEST(LzwDecode, TheSmallestStreamGivesABAB) {
  BitWriter w(false);
  for (uint32_t code : {256u, 65u, 66u, 258u, 257u}) w.put(code, 9);
  Drained d = lzwDecode(w.finish(), 1);
  EXPECT_EQ(d.bytes, "ABAB");
  EXPECT_EQ(d.error, 0);
}

struct LzwCase {
  const char *label;
  LzwOptions options;
  size_t size;
  size_t chunk;
  bool text;
};

class LzwRoundTrip : public ::testing::TestWithParam<LzwCase> {};

// Widths grow from 9 to 12 bits and the table is cleared again and again over these sizes.
TEST_P(LzwRoundTrip, DecodesWhatTheEncoderMade) {
  const LzwCase &c = GetParam();
  std::string data = c.text ? sampleText(c.size) : randomBytes(c.size, 7);
  std::string encoded = lzwEncode(data, c.options);
  Drained d = lzwDecode(encoded, c.options.earlyChange, c.options.lsbFirst, false, c.chunk);
  EXPECT_EQ(d.error, 0);
  EXPECT_TRUE(d.bytes == data) << d.bytes.size() << " of " << data.size();
}

INSTANTIATE_TEST_SUITE_P(Forms, LzwRoundTrip,
                         ::testing::Values(LzwCase{"PdfEarlyChange", {1, false}, 300000, 4096, true},
                                           LzwCase{"PdfNoEarlyChange", {0, false}, 300000, 4096, true},
                                           LzwCase{"RandomBytes", {1, false}, 200000, 4096, false},
                                           LzwCase{"OneByteWindows", {1, false}, 20000, 1, true},
                                           LzwCase{"OddWindows", {0, false}, 50000, 3, false},
                                           LzwCase{"LeastSignificantFirst", {0, true}, 100000, 4096, true},
                                           LzwCase{"Empty", {1, false}, 0, 4096, true},
                                           LzwCase{"NoClearAtStart", {1, false, false}, 5000, 4096, true},
                                           LzwCase{"NoEndCode", {1, false, true, true, false}, 5000, 7, true}),
                         [](const auto &info) { return std::string(info.param.label); });

// The width changes one code earlier with early change: decoding with the wrong setting goes astray at the
// first 10-bit code, never before.
TEST(LzwDecode, EarlyChangeMovesTheWidthChangeByOneCode) {
  std::string data = randomBytes(2000, 3);
  for (int early : {0, 1}) {
    std::string encoded = lzwEncode(data, {early});
    EXPECT_TRUE(lzwDecode(encoded, early).bytes == data) << early;
    Drained wrong = lzwDecode(encoded, 1 - early);
    EXPECT_FALSE(wrong.bytes == data) << early;
    // Random bytes add one entry per code: 253 codes after the first reach code 511.
    EXPECT_GE(wrong.bytes.size(), 250u) << early;
    EXPECT_TRUE(data.compare(0, 250, wrong.bytes, 0, 250) == 0) << early;
  }
}

TEST(LzwDecode, AFullTableWithoutAClearIsRefusedUnlessLenient) {
  std::string data = randomBytes(20000, 11);
  LzwOptions o{0, true, true, false};
  std::string encoded = lzwEncode(data, o);
  Drained strict = lzwDecode(encoded, 0, true, false);
  EXPECT_EQ(strict.error, EStream_Err_BadLzwCode);
  // Everything up to the table's filling is still delivered.
  EXPECT_GT(strict.bytes.size(), 3000u);
  EXPECT_TRUE(data.compare(0, strict.bytes.size(), strict.bytes) == 0);
  Drained lenient = lzwDecode(encoded, 0, true, true);
  EXPECT_EQ(lenient.error, 0);
  EXPECT_TRUE(lenient.bytes == data);
}

TEST(LzwDecode, CodesThatCannotOccurAreRefused) {
  struct Case {
    const char *label;
    std::vector<uint32_t> codes;
    std::string strict;
    std::string lenient;  // "-" when lenient decoding refuses it too
  };
  const Case cases[] = {
      {"AfterClearNotALiteral", {256, 300, 65, 257}, "", "-"},
      {"AboveTheNextCode", {256, 65, 66, 300, 257}, "AB", "ABBB"},
      {"AfterEndNothingIsRead", {256, 65, 257, 66}, "A", "A"},
      {"ClearsInARow", {256, 256, 256, 67, 257}, "C", "C"},
      {"EndRightAfterClear", {256, 257, 65}, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    BitWriter w(false);
    for (uint32_t code : c.codes) w.put(code, 9);
    std::string encoded = w.finish();
    Drained strict = lzwDecode(encoded, 1);
    EXPECT_EQ(strict.bytes, c.strict);
    bool strictFails = c.lenient != c.strict || c.lenient == "-";
    EXPECT_EQ(strict.error, strictFails ? EStream_Err_BadLzwCode : 0);
    Drained lenient = lzwDecode(encoded, 1, false, true);
    if (c.lenient == "-") {
      EXPECT_EQ(lenient.error, EStream_Err_BadLzwCode);
    } else {
      EXPECT_EQ(lenient.bytes, c.lenient);
      EXPECT_EQ(lenient.error, 0);
    }
  }
}

// A source that fails mid-way: the bytes decoded before are delivered, then its error.
TEST(LzwDecode, TheSourcesErrorEndsTheData) {
  std::string data = sampleText(30000);
  std::string encoded = lzwEncode(data, {});
  ChunkStream src(encoded, 512);
  EStream *s = nullptr;
  ASSERT_EQ(EStream_createLZWDecode(src.stream(), &s, 1), 0);
  std::string got = estream_test::take(s, 5000);
  src.failWith = 777;
  got += drain(s);
  EXPECT_EQ(EStream_lastError(s), 777);
  EXPECT_GE(got.size(), 5000u);
  EXPECT_TRUE(data.compare(0, got.size(), got) == 0);
  EStream_destroy(s);
}

TEST(LzwDecode, ASourceThatAsksToWaitLosesNothing) {
  std::string data = sampleText(40000, 2);
  HesitantStream src(lzwEncode(data, {}), 5);
  EStream *s = nullptr;
  ASSERT_EQ(EStream_createLZWDecode(&src.base, &s, 1), 0);
  EXPECT_TRUE(drain(s) == data);
  EXPECT_EQ(EStream_lastError(s), 0);
  EStream_destroy(s);
}

// ImageMagick's TIFF LZW strips (most significant bit first, early change 1) decode to the image's pixels.
class TiffLzwTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.made());
    dir_ = tmp_.path();
  }
  qz_test::TempDir tmp_{"qztiff"};
  // The first ImageMagick on the path that says it is one (a stand-in may sit in front of it).
  static std::string imageMagick() {
    for (const char *tool : {"magick", "convert-im6.q16", "convert"}) {
      std::string command = std::string(tool) + " -version 2>/dev/null";
      FILE *p = popen(command.c_str(), "r");
      if (p == nullptr) continue;
      char line[256] = {};
      bool found = fgets(line, sizeof line, p) != nullptr && std::string(line).find("ImageMagick") != std::string::npos;
      while (fgets(line, sizeof line, p) != nullptr) {
      }
      pclose(p);
      if (found) return tool;
    }
    return "";
  }
  std::string dir_;
};

uint32_t le(const std::string &b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

TEST_F(TiffLzwTest, StripsOfImageMagickDecodeToThePixels) {
  std::string tool = imageMagick();
  if (tool.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  const int width = 97, height = 61;
  std::string pixels;
  std::mt19937 gen(5);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      pixels.push_back(static_cast<char>(x * 3));
      pixels.push_back(static_cast<char>(y * 5));
      pixels.push_back(static_cast<char>((x / 8 + y / 8) % 3 == 0 ? gen() : 128));
    }
  {
    std::ofstream f(dir_ + "/in.rgb", std::ios::binary);
    f << pixels;
  }
  std::string command =
      tool + " -size " + std::to_string(width) + "x" + std::to_string(height) + " -depth 8 'rgb:" + dir_ +
      "/in.rgb' -type TrueColor -compress LZW -define tiff:rows-per-strip=16 -define tiff:predictor=1 '" + dir_ +
      "/out.tif' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream f(dir_ + "/out.tif", std::ios::binary);
  std::string tiff((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GT(tiff.size(), 8u);
  ASSERT_EQ(tiff.substr(0, 4), std::string("II*\0", 4)) << "expected a little-endian TIFF";
  // The first directory's strips.
  size_t ifd = le(tiff, 4, 4);
  uint32_t count = le(tiff, ifd, 2);
  std::map<uint32_t, std::vector<uint32_t>> tags;
  for (uint32_t i = 0; i < count; ++i) {
    size_t e = ifd + 2 + 12 * i;
    uint32_t tag = le(tiff, e, 2), type = le(tiff, e + 2, 2), n = le(tiff, e + 4, 4);
    int size = type == 3 ? 2 : 4;
    size_t at = n * size <= 4 ? e + 8 : le(tiff, e + 8, 4);
    for (uint32_t k = 0; k < n && (type == 3 || type == 4); ++k) tags[tag].push_back(le(tiff, at + k * size, size));
  }
  ASSERT_EQ(tags[259], std::vector<uint32_t>{5}) << "not LZW";
  if (!tags[317].empty()) {
    ASSERT_EQ(tags[317][0], 1u) << "a predictor was applied";
  }
  const auto &offsets = tags[273], &counts = tags[279];
  ASSERT_EQ(offsets.size(), counts.size());
  ASSERT_GT(offsets.size(), 1u);
  std::string decoded;
  for (size_t i = 0; i < offsets.size(); ++i) {
    std::string strip = tiff.substr(offsets[i], counts[i]);
    // New-style strips, as ImageMagick writes them: not a zero byte followed by one with bit 0 set.
    ASSERT_FALSE(strip.size() > 1 && strip[0] == 0 && (strip[1] & 1) != 0);
    Drained d = lzwDecode(strip, 1);
    EXPECT_EQ(d.error, 0) << "strip " << i;
    decoded += d.bytes;
  }
  EXPECT_EQ(decoded.size(), pixels.size());
  EXPECT_TRUE(decoded == pixels);
}

// ---- run-length ----

TEST(RleDecode, LiteralAndRepeatRunsThenTheEnd) {
  ChunkStream src(std::string("\x02"
                              "abc"
                              "\xFE"
                              "z"
                              "\x80"
                              "tail",
                              10),
                  4096);
  EStream *s = nullptr;
  ASSERT_EQ(EStream_createRLEDecode(src.stream(), &s), 0);
  EXPECT_EQ(drain(s), "abczzz");
  EXPECT_EQ(EStream_lastError(s), EStream_Err_RleEnd);
  EXPECT_EQ(EStream_getByte(s), EStream_End);
  EXPECT_EQ(EStream_lastError(s), 0);
  EStream_destroy(s);
}

TEST(RleDecode, RunsCrossWindowsAndBlocks) {
  // Runs of every length through one-byte windows, longer in all than one output block.
  std::string encoded, expected;
  for (int n = 1; n <= 128; ++n) {
    encoded.push_back(static_cast<char>(n - 1));
    for (int i = 0; i < n; ++i) encoded.push_back(static_cast<char>('a' + (i + n) % 26));
    for (int i = 0; i < n; ++i) expected.push_back(static_cast<char>('a' + (i + n) % 26));
    if (n >= 2) {
      encoded.push_back(static_cast<char>(257 - n));
      encoded.push_back(static_cast<char>(n));
      expected.append(static_cast<size_t>(n), static_cast<char>(n));
    }
  }
  for (size_t chunk : {size_t{1}, size_t{4096}}) {
    ChunkStream src(encoded + "\x80", chunk);
    EStream *s = nullptr;
    ASSERT_EQ(EStream_createRLEDecode(src.stream(), &s), 0);
    EXPECT_TRUE(drain(s) == expected) << chunk;
    EXPECT_EQ(EStream_lastError(s), EStream_Err_RleEnd);
    EStream_destroy(s);
  }
}

TEST(RleDecode, DataCutShortEndsWithTheSourcesErrorOrTheEndCode) {
  {
    ChunkStream src(std::string("\x05"
                                "ab",
                                3),
                    4096);  // a literal run of 6 with 2 bytes
    EStream *s = nullptr;
    ASSERT_EQ(EStream_createRLEDecode(src.stream(), &s), 0);
    EXPECT_EQ(drain(s), "ab");
    EXPECT_EQ(EStream_lastError(s), EStream_Err_RleEnd);
    EStream_destroy(s);
  }
  {
    // Eight full runs fill the first block; the source fails while the ninth run's successor is read.
    std::string encoded;
    for (int i = 0; i < 9; ++i) encoded += "\x81z";
    ChunkStream src(encoded + "\xFD", 4096);
    EStream *s = nullptr;
    ASSERT_EQ(EStream_createRLEDecode(src.stream(), &s), 0);
    EXPECT_EQ(estream_test::take(s, 1024), std::string(1024, 'z'));
    src.failWith = 42;
    EXPECT_EQ(drain(s), std::string(128, 'z'));
    EXPECT_EQ(EStream_lastError(s), 42);
    EStream_destroy(s);
  }
}

// ---- inflate and deflate ----

class InflateTest : public ::testing::TestWithParam<size_t> {};

// Random data and text compressed by zlib, fed in windows of every size from one byte up.
TEST_P(InflateTest, AgreesWithZlib) {
  // A long run of one byte comes out of very little input, so the inflater still holds output back after it
  // has taken the last byte of the source.
  for (const std::string &data : {randomBytes(70000, 9), sampleText(200000), std::string(), std::string(300000, 'z')}) {
    ChunkStream src(zlibCompress(data), GetParam());
    EStream *s = nullptr;
    ASSERT_EQ(EStream_createInflate(src.stream(), &s), 0);
    EXPECT_TRUE(drain(s) == data) << data.size();
    EXPECT_EQ(EStream_lastError(s), 0);
    EStream_destroy(s);
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, InflateTest, ::testing::Values(1, 2, 5, 4096));

TEST(Inflate, CorruptDataIsReportedAndEndsTheData) {
  std::string data = sampleText(50000);
  std::string packed = zlibCompress(data);
  packed[packed.size() / 2] ^= 0x55;
  packed[packed.size() / 2 + 1] ^= 0x33;
  ChunkStream src(packed, 100);
  EStream *s = nullptr;
  ASSERT_EQ(EStream_createInflate(src.stream(), &s), 0);
  std::string got = drain(s);
  EXPECT_NE(EStream_lastError(s), 0);
  EXPECT_LT(got.size(), data.size());
  EStream_destroy(s);
  // Not zlib data at all.
  ChunkStream junk(std::string(100, 'j'), 100);
  ASSERT_EQ(EStream_createInflate(junk.stream(), &s), 0);
  EXPECT_EQ(drain(s), "");
  EXPECT_EQ(EStream_lastError(s), ZLib_Err_Inflate);
  EStream_destroy(s);
}

TEST(Inflate, DataCutShortIsAnErrorNotTheEnd) {
  std::string data = sampleText(20000);
  std::string packed = zlibCompress(data);
  struct Case {
    const char *name;
    size_t keep;
  };
  const Case cases[] = {
      {"inside the zlib header", 1},
      {"after the zlib header", 2},
      {"in the middle of the deflate data", packed.size() / 2},
      {"without the check value", packed.size() - 4},
      {"one byte short", packed.size() - 1},
  };
  for (const Case &c : cases) {
    for (size_t window : {size_t{1}, size_t{4096}}) {
      ChunkStream src(packed.substr(0, c.keep), window);
      EStream *s = nullptr;
      ASSERT_EQ(EStream_createInflate(src.stream(), &s), 0);
      std::string got = drain(s);
      EXPECT_EQ(EStream_lastError(s), ZLib_Err_Inflate) << c.name << " " << window;
      EXPECT_LE(got.size(), data.size()) << c.name;
      EXPECT_EQ(got, data.substr(0, got.size())) << c.name;
      EStream_destroy(s);
    }
  }
  // The source's own error is the one reported.
  ChunkStream failing(packed, 100);
  EStream *s = nullptr;
  ASSERT_EQ(EStream_createInflate(failing.stream(), &s), 0);
  estream_test::take(s, 10);
  failing.failWith = 42;
  drain(s);
  EXPECT_EQ(EStream_lastError(s), 42);
  EStream_destroy(s);
}

TEST(Inflate, TrailingBytesAfterTheStreamStayInTheSource) {
  std::string data = sampleText(3000);
  ChunkStream src(zlibCompress(data) + "NEXT", 4096);
  EStream *s = nullptr;
  ASSERT_EQ(EStream_createInflate(src.stream(), &s), 0);
  EXPECT_EQ(drain(s), data);
  EXPECT_EQ(drain(src.stream()), "NEXT");
  EStream_destroy(s);
}

TEST(Deflate, ZlibInflatesWhatItMakes) {
  for (size_t chunk : {size_t{1}, size_t{333}, size_t{4096}}) {
    for (const std::string &data : {sampleText(150000, 4), randomBytes(30000, 2), std::string()}) {
      ChunkStream src(data, chunk);
      EStream *s = nullptr;
      ASSERT_EQ(EStream_createDeflate(src.stream(), &s), 0);
      std::string packed = drain(s, size_t{1} << 30);
      EXPECT_EQ(EStream_lastError(s), 0);
      EXPECT_TRUE(zlibUncompress(packed, data.size()) == data) << chunk << " " << data.size();
      if (chunk == 4096 && data.size() == 150000) {
        EXPECT_LT(packed.size(), data.size() / 4);
      }
      EStream_destroy(s);
    }
  }
}

TEST(Deflate, InflateReadsDeflateThroughAStackOfFilters) {
  std::string data = sampleText(100000, 8);
  HesitantStream src(data, 1000);
  EStream *deflate = nullptr, *inflate = nullptr;
  ASSERT_EQ(EStream_createDeflate(&src.base, &deflate), 0);
  ASSERT_EQ(EStream_createInflate(deflate, &inflate), 0);
  EXPECT_TRUE(drain(inflate) == data);
  EXPECT_EQ(EStream_lastError(inflate), 0);
  EStream_destroy(inflate);
  EStream_destroy(deflate);
}

TEST(Deflate, TheSourcesErrorIsPassedOnAtTheEnd) {
  // More input than the pieces the filter keeps in flight, so that the source is still being read when the
  // first output comes and it fails after that.
  ChunkStream src(sampleText(600000), 1000);
  EStream *s = nullptr;
  ASSERT_EQ(EStream_createDeflate(src.stream(), &s), 0);
  estream_test::take(s, 10);
  src.failWith = 99;
  drain(s);
  EXPECT_EQ(EStream_lastError(s), 99);
  EStream_destroy(s);
}

TEST(Deflate, AStreamDroppedWithPiecesInFlightEndsCleanly) {
  // The first output waits for the pieces before it to be taken in: destroying the filter then stops the
  // compressor's threads with pieces still queued, without a hang or a leak.
  for (size_t taken : {size_t{0}, size_t{1}, size_t{5000}}) {
    ChunkStream src(sampleText(1500000, 3), 4096);
    EStream *s = nullptr;
    ASSERT_EQ(EStream_createDeflate(src.stream(), &s), 0);
    if (taken > 0) {
      EXPECT_EQ(estream_test::take(s, taken).size(), taken);
    }
    EStream_destroy(s);
  }
}

// Filters one after another over one kept compressor give what their own would; one dropped before its end
// takes the compressor with it and empties the slot, and the next filter makes a new one.
TEST(Deflate, FiltersOverAKeptCompressorShareItWhileTheyEndCleanly) {
  ZLib_ParallelDeflate *kept = nullptr;
  const std::string inputs[] = {sampleText(200000, 4), std::string(), randomBytes(30000, 2), sampleText(900, 1)};
  ZLib_ParallelDeflate *first = nullptr;
  for (const std::string &data : inputs) {
    std::string want;
    {
      ChunkStream src(data, 4096);
      EStream *s = nullptr;
      ASSERT_EQ(EStream_createDeflate(src.stream(), &s), 0);
      want = drain(s, size_t{1} << 30);
      EStream_destroy(s);
    }
    ChunkStream src(data, 4096);
    EStream *s = nullptr;
    ASSERT_EQ(EStream_createDeflateKept(src.stream(), &kept, &s), 0);
    if (first == nullptr) first = kept;
    EXPECT_EQ(kept, first) << "the slot keeps its compressor";
    std::string packed = drain(s, size_t{1} << 30);
    EXPECT_EQ(EStream_lastError(s), 0);
    EStream_destroy(s);
    EXPECT_EQ(packed, want) << data.size();
    EXPECT_TRUE(zlibUncompress(packed, data.size()) == data);
  }
  ChunkStream src(sampleText(600000), 1000);
  EStream *s = nullptr;
  ASSERT_EQ(EStream_createDeflateKept(src.stream(), &kept, &s), 0);
  estream_test::take(s, 10);
  EStream_destroy(s);
  EXPECT_EQ(kept, nullptr) << "a filter dropped mid-way takes its compressor";
  ChunkStream again(inputs[3], 100);
  ASSERT_EQ(EStream_createDeflateKept(again.stream(), &kept, &s), 0);
  EXPECT_NE(kept, nullptr);
  EXPECT_TRUE(zlibUncompress(drain(s, size_t{1} << 30), inputs[3].size()) == inputs[3]);
  EStream_destroy(s);
  ZLib_ParallelDeflate_destroy(kept);
  EXPECT_EQ(EStream_createDeflateKept(again.stream(), nullptr, &s), 16);
}

// Python's zlib inflates our deflate output, and our inflate reads Python's compressed data.
class FiltersPythonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.made());
    dir_ = tmp_.path();
  }
  qz_test::TempDir tmp_{"qzflt"};
  std::string dir_;
};

TEST_F(FiltersPythonTest, ZlibOfPythonAgrees) {
  if (!fs_test::havePython()) GTEST_SKIP() << "python3 is not installed";
  std::string data = randomBytes(20000, 1) + sampleText(80000, 6);
  ChunkStream src(data, 777);
  EStream *s = nullptr;
  ASSERT_EQ(EStream_createDeflate(src.stream(), &s), 0);
  std::string packed = drain(s, size_t{1} << 30);
  EStream_destroy(s);
  {
    std::ofstream(dir_ + "/ours.z", std::ios::binary) << packed;
    std::ofstream(dir_ + "/data", std::ios::binary) << data;
  }
  auto out = fs_test::runPython(dir_,
                                "import sys, zlib\n"
                                "d = sys.argv[1]\n"
                                "data = open(d + '/data', 'rb').read()\n"
                                "print(zlib.decompress(open(d + '/ours.z', 'rb').read()) == data)\n"
                                "open(d + '/theirs.z', 'wb').write(zlib.compress(data, 9))\n",
                                "'" + dir_ + "'");
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "True\n");
  std::ifstream f(dir_ + "/theirs.z", std::ios::binary);
  std::string theirs((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ChunkStream in(theirs, 1);
  ASSERT_EQ(EStream_createInflate(in.stream(), &s), 0);
  EXPECT_TRUE(drain(s) == data);
  EXPECT_EQ(EStream_lastError(s), 0);
  EStream_destroy(s);
}

// ---- bounds on what LZW and inflate produce ----

class FilterBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ASSERT_EQ(Uconv_initialise(ctx_), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"filtertests");
    ASSERT_NE(ctx_->properties, nullptr);
  }
  void TearDown() override {
    Pal_Properties_finalise(ctx_, ctx_->properties);
    Uconv_finalise(ctx_);
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }
  void setRatio(uint32_t ratio) { Pal_Properties_setInt(ctx_, ctx_->properties, EStream_FilterMaxRatioKey, ratio, 0); }
  WenaxContext *ctx_ = nullptr;
};

using Maker = long (*)(EStream *, EStream **);
long makeLzw(EStream *src, EStream **s) { return EStream_createLZWDecode(src, s, 1); }

struct BoundCase {
  const char *label;
  Maker make;
  std::string (*encode)(const std::string &);
};

std::string encodeLzw(const std::string &d) { return lzwEncode(d, {}); }
std::string encodeZlib(const std::string &d) { return zlibCompress(d, 9); }

const BoundCase kBoundCases[] = {
    {"Lzw", makeLzw, encodeLzw},
    {"Inflate", EStream_createInflate, encodeZlib},
};

// Four MiB of zeros from a few kilobytes: refused past the floor plus the ratio times the input.
TEST_F(FilterBoundsTest, ARatioSetAsAPropertyStopsABomb) {
  std::string zeros(size_t{4} << 20, '\0');
  for (const BoundCase &c : kBoundCases) {
    SCOPED_TRACE(c.label);
    std::string encoded = c.encode(zeros);
    ASSERT_LT(encoded.size(), size_t{64} << 10);
    setRatio(10);
    ChunkStream src(encoded, 4096);
    EStream *s = nullptr;
    ASSERT_EQ(c.make(src.stream(), &s), 0);
    Drained d = drainFilter(s);
    EXPECT_EQ(d.error, EStream_Err_Expansion);
    EXPECT_LE(d.bytes.size(), EStream_FilterRatioFloor + 10 * encoded.size());
    EXPECT_GE(d.bytes.size(), EStream_FilterRatioFloor);
    EXPECT_EQ(d.bytes.find_first_not_of('\0'), std::string::npos);
    EStream_destroy(s);

    // The default lets the same data through: it is what real blank images look like.
    setRatio(EStream_FilterDefaultMaxRatio);
    ChunkStream again(encoded, 4096);
    ASSERT_EQ(c.make(again.stream(), &s), 0);
    d = drainFilter(s, size_t{16} << 20);
    EXPECT_EQ(d.error, 0);
    EXPECT_EQ(d.bytes.size(), zeros.size());
    EStream_destroy(s);
  }
}

// A size declared in the filter's length bounds it whatever the ratio.
TEST_F(FilterBoundsTest, ADeclaredSizeBoundsTheOutput) {
  std::string data = sampleText(100000, 1);
  for (const BoundCase &c : kBoundCases) {
    SCOPED_TRACE(c.label);
    std::string encoded = c.encode(data);
    for (int64_t declared : {int64_t{100000}, int64_t{99999}, int64_t{4000}, int64_t{1}}) {
      ChunkStream src(encoded, 4096);
      EStream *s = nullptr;
      ASSERT_EQ(c.make(src.stream(), &s), 0);
      s->length = declared;
      Drained d = drainFilter(s);
      EXPECT_EQ(d.bytes, data.substr(0, static_cast<size_t>(declared))) << declared;
      EXPECT_EQ(d.error, declared == 100000 ? 0 : EStream_Err_Expansion) << declared;
      EStream_destroy(s);
    }
  }
}

// ---- expand and unpack ----

TEST(Expand, EachByteAndEachRowIsRepeated) {
  struct Case {
    int shift, rowLength;
    std::string in, out;
  };
  const Case cases[] = {
      {1, 3, "\x07\x09", "\x07\x07\x09\x07\x07\x09"},
      {0, 2, "abcd", "abcd"},
      {2, 8, "xy", "xxxxyyyyxxxxyyyyxxxxyyyyxxxxyyyy"},
      {1, 4, "abc", "aabbaabb"},  // the partial second row is dropped
  };
  for (const Case &c : cases) {
    EStream *src = EStream_fromMemory(c.in.data(), c.in.size());
    ASSERT_NE(src, nullptr);
    EStream *s = nullptr;
    ASSERT_EQ(EStream_createExpand(src, c.shift, c.rowLength, &s), 0);
    EXPECT_EQ(drain(s), c.out) << c.shift << " " << c.rowLength;
    EStream_destroy(s);  // takes the source with it
  }
}

TEST(Unpack1to8, BitsBecomeBytesRowByRow) {
  static const uint8_t kBits[] = {0xA5, 0xC0, 0x0F, 0xFF};
  EStream *src = EStream_fromMemory(kBits, sizeof kBits);
  ASSERT_NE(src, nullptr);
  EStream *s = nullptr;
  ASSERT_EQ(EStream_createUnpack1to8(src, 10, &s), 0);
  std::string expected = std::string("\x00\xFF\x00\xFF\xFF\x00\xFF\x00", 8) + std::string(2, '\0') +
                         std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 8) + std::string(2, '\0');
  EXPECT_EQ(drain(s), expected);
  EStream_destroy(s);
}

TEST(Filters, MetaGoesToTheSourceAndNothingSeeks) {
  ChunkStream src(sampleText(100), 10);
  estream_test::take(src.stream(), 5);
  EStream *filters[4] = {};
  ASSERT_EQ(EStream_createLZWDecode(src.stream(), &filters[0], 1), 0);
  ASSERT_EQ(EStream_createRLEDecode(src.stream(), &filters[1]), 0);
  ASSERT_EQ(EStream_createInflate(src.stream(), &filters[2]), 0);
  ASSERT_EQ(EStream_createDeflate(src.stream(), &filters[3]), 0);
  for (EStream *f : filters) {
    uint32_t position = 0;
    EXPECT_EQ(EStream_meta(f, EStream_Meta_Position, &position), 0);
    EXPECT_EQ(position, 5u);
    EXPECT_EQ(EStream_meta(f, EStream_Meta_Url, nullptr), EStream_Err_UnknownMeta);
    EXPECT_EQ(EStream_seek(f, 0), EStream_Err_CannotSeek);
    EXPECT_EQ(f->length, 0);
    // The length key is the source's.
    EXPECT_EQ(EStream_length(f), 100u);
    EStream_destroy(f);
  }
  EStream *owned = EStream_fromMemory("ab", 2);
  EStream *s = nullptr;
  ASSERT_EQ(EStream_createUnpack1to8(owned, 3, &s), 0);
  EXPECT_EQ(EStream_seek(s, 0), EStream_Err_CannotSeek);
  uint32_t position = 9;
  EXPECT_EQ(EStream_meta(s, EStream_Meta_Position, &position), 0);
  EXPECT_EQ(position, 0u);
  EStream_destroy(s);
}

TEST(Filters, BadArgumentsMakeNoStream) {
  ChunkStream src("x", 1);
  EStream *s = reinterpret_cast<EStream *>(1);
  EXPECT_EQ(EStream_createLZWDecode(nullptr, &s, 1), 16);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(EStream_createInflate(src.stream(), nullptr), 16);
  EXPECT_EQ(EStream_createExpand(src.stream(), 16, 3, &s), 16);
  EXPECT_EQ(EStream_createExpand(src.stream(), 1, 0, &s), 16);
  EXPECT_EQ(EStream_createUnpack1to8(src.stream(), 0, &s), 16);
  EXPECT_EQ(s, nullptr);
}

}  // namespace
