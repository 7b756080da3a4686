// Streams: the filter lines and the ten-digit length patched in place, Flate data through the byte queue
// and the deflate filter, pass-through copies, nesting, and number text without exponents.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fs/estream.h"
#include "pdf_internal.h"
#include "pdf_test_support.h"

namespace {

using pdftest::PdfTest;

class Streams : public PdfTest {};

TEST_F(Streams, UncompressedStreamsGetTenDigitLengths) {
  const struct {
    size_t size;
    const char *field;
  } cases[] = {{0, "0000000000"}, {1, "0000000001"}, {1234, "0000001234"}};
  for (const auto &c : cases) {
    openOutput("plain.bin");
    ASSERT_EQ(PdfExportContext_startCompression(pdf_, PdfExportFilter_None), 0);
    std::string data(c.size, 'x');
    ASSERT_EQ(PdfExportContext_writeBuffer(pdf_, data.data(), data.size()), 0);
    uint64_t count = 99;
    ASSERT_EQ(PdfExportContext_endCompression(pdf_, &count), 0);
    EXPECT_EQ(count, c.size);
    EXPECT_EQ(closeOutput(), "/Length " + std::string(c.field) + "\n>>\nstream\n" + data + "\nendstream\n");
  }
}

TEST_F(Streams, FilterLines) {
  const struct {
    int32_t code;
    const char *line;
  } cases[] = {{2, "/Filter /DCTDecode\n"},
               {3, "/Filter /CCITTFaxDecode\n"},
               {4, "/Filter /JPXDecode\n"},
               {5, "/Filter /JBIG2Decode\n"}};
  for (const auto &c : cases) {
    openOutput("filter.bin");
    ASSERT_EQ(PdfExportContext_startCompression(pdf_, c.code), 0);
    // Encoded data passes unchanged.
    ASSERT_EQ(PdfExportContext_writeString(pdf_, "\xFF\xD8"), 0);
    ASSERT_EQ(PdfExportContext_endCompression(pdf_, nullptr), 0);
    EXPECT_EQ(closeOutput(), std::string(c.line) + "/Length 0000000002\n>>\nstream\n\xFF\xD8\nendstream\n");
  }
}

TEST_F(Streams, AnEmptyFlateStreamIsACompleteZlibStream) {
  openOutput("empty.bin");
  ASSERT_EQ(PdfExportContext_startCompression(pdf_, PdfExportFilter_Flate), 0);
  uint64_t count = 99;
  ASSERT_EQ(PdfExportContext_endCompression(pdf_, &count), 0);
  EXPECT_EQ(count, 0u);
  std::string file = closeOutput();
  std::string prefix = "/Filter /FlateDecode\n/Length ";
  ASSERT_EQ(file.rfind(prefix, 0), 0u);
  size_t length = std::stoull(file.substr(prefix.size(), 10));
  size_t start = file.find("stream\n") + 7;
  ASSERT_EQ(file.size(), start + length + 11);
  EXPECT_EQ(file.substr(start + length), "\nendstream\n");
  bool complete = false;
  EXPECT_EQ(pdftest::inflate(file.substr(start, length), &complete), "");
  EXPECT_TRUE(complete);
}

TEST_F(Streams, MisuseIsRefused) {
  EXPECT_EQ(PdfExportContext_startCompression(nullptr, 0), 16);
  EXPECT_EQ(PdfExportContext_endCompression(nullptr, nullptr), 16);
  EXPECT_EQ(PdfExportContext_getPos(pdf_, nullptr), 16);
  EXPECT_EQ(PdfExportContext_setPos(nullptr, 0), 16);
  EXPECT_EQ(PdfExportContext_writeEStream(pdf_, nullptr), 16);
  // No file is open outside a save.
  uint64_t pos = 0;
  EXPECT_EQ(PdfExportContext_getPos(pdf_, &pos), 8);
  EXPECT_EQ(PdfExportContext_writeString(pdf_, "x"), 8);

  openOutput("misuse.bin");
  EXPECT_EQ(PdfExportContext_endCompression(pdf_, nullptr), 8);
  // A bad filter code is refused once the dictionary lines are out; no stream is left open.
  EXPECT_EQ(PdfExportContext_startCompression(pdf_, 6), 8);
  EXPECT_EQ(pdf_->streamOpen, 0);
  EXPECT_EQ(closeOutput(), "/Length 0000000000\n>>\nstream\n");
}

// The writer's own way of reaching a stream of a whole file: a kind installed for the test.
std::string *gData = nullptr;
std::vector<size_t> *gPieces = nullptr;
long gSecondStart = -1;
uint64_t gBefore = 0, gAfter = 0, gCount = 0;

long writeBigStream(PdfExportContext *ctx, PdfExportEntry *) {
  long err = PdfExportContext_writeString(ctx, "<<\n");
  if (err == 0) err = PdfExportContext_startCompression(ctx, PdfExportFilter_Flate);
  size_t at = 0;
  for (size_t piece : *gPieces) {
    if (err != 0) break;
    err = PdfExportContext_writeBuffer(ctx, gData->data() + at, piece);
    at += piece;
  }
  if (err == 0) err = PdfExportContext_getPos(ctx, &gBefore);
  gSecondStart = PdfExportContext_startCompression(ctx, PdfExportFilter_Flate);
  if (err == 0) err = PdfExportContext_getPos(ctx, &gAfter);
  long closed = PdfExportContext_endCompression(ctx, &gCount);
  return err != 0 ? err : closed;
}

TEST_F(Streams, TenMegabytesInRandomPiecesComeBackWhole) {
  std::mt19937 rng(51);
  std::string data(10u << 20, '\0');
  // Half noise, half text, so that both stored and compressed blocks occur.
  for (size_t i = 0; i < data.size(); ++i) data[i] = i % (1 << 20) < (1 << 19) ? char(rng()) : char('a' + i % 23);
  std::vector<size_t> pieces;
  for (size_t left = data.size(); left > 0;) {
    size_t n = std::min<size_t>(left, 1 + rng() % 100000);
    pieces.push_back(n);
    left -= n;
  }
  gData = &data;
  gPieces = &pieces;
  PdfExportEntryKind kind = {};
  kind.writeEntry = writeBigStream;
  ASSERT_EQ(PdfExport_installKindOperations(PdfExportKind_Function, &kind), 0);
  PdfExportContext *ctx = PdfExportContext_create(ctx_);
  ASSERT_EQ(PdfExport_installKindOperations(PdfExportKind_Function, nullptr), 0);
  ASSERT_NE(ctx, nullptr);
  PdfExportEntry *e = nullptr;
  ASSERT_EQ(PdfExportContext_createEntry(ctx, PdfExportKind_Function, &e), 0);
  uint32_t n = 0;
  ASSERT_EQ(PdfExportContext_addEntry(ctx, e, &n), 0);
  std::string full = path("big.pdf");
  qz_test::UrlPtr url(urlOf(full));
  ASSERT_EQ(PdfExportContext_save(ctx, url.get()), 0);
  PdfExportContext_destroy(ctx);

  EXPECT_EQ(gSecondStart, 24);
  EXPECT_EQ(gBefore, gAfter) << "the refused start wrote nothing";
  EXPECT_EQ(gCount, data.size());
  std::string file = qz_test::readFile(full);
  std::string raw = pdftest::rawStream(file, n);
  std::string body = pdftest::objectBody(file, n);
  EXPECT_NE(body.find("/Length " + std::to_string(1000000000000ull + raw.size()).substr(3)), std::string::npos);
  bool complete = false;
  EXPECT_TRUE(pdftest::inflate(raw, &complete) == data);
  EXPECT_TRUE(complete);

  PDFTEST_NEED("qpdf");
  pdftest::Run check = pdftest::run("qpdf --check '" + full + "'");
  EXPECT_EQ(check.status, 0) << check.out;
  pdftest::Run shown =
      pdftest::run("qpdf --show-object=" + std::to_string(n) + " --filtered-stream-data '" + full + "'");
  EXPECT_EQ(shown.status, 0);
  EXPECT_TRUE(shown.out == data) << shown.out.size() << " bytes back";
}

TEST_F(Streams, ManySmallWritesStillCompressWell) {
  // Content streams arrive an operator at a time; each must not cost a flush of the compressor.
  openOutput("small.bin");
  ASSERT_EQ(PdfExportContext_startCompression(pdf_, PdfExportFilter_Flate), 0);
  std::string all;
  for (int i = 0; i < 100000; ++i) {
    const char *line = i % 2 ? "0 0 1 rg\n" : "72 144 m\n";
    ASSERT_EQ(PdfExportContext_writeString(pdf_, line), 0);
    all += line;
  }
  uint64_t count = 0;
  ASSERT_EQ(PdfExportContext_endCompression(pdf_, &count), 0);
  EXPECT_EQ(count, all.size());
  std::string file = closeOutput();
  size_t start = file.find("stream\n") + 7;
  std::string raw = file.substr(start, file.size() - 11 - start);
  EXPECT_LT(raw.size(), all.size() / 100);
  bool complete = false;
  EXPECT_TRUE(pdftest::inflate(raw, &complete) == all);
  EXPECT_TRUE(complete);
}

// Where the blocks of a zlib stream end, counted in decoded bytes.
std::vector<uint64_t> blockEnds(const std::string &raw) {
  std::vector<uint64_t> ends;
  z_stream z = {};
  if (inflateInit(&z) != Z_OK) return ends;
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  char buffer[65536];
  for (int rc = Z_OK; rc == Z_OK;) {
    z.next_out = reinterpret_cast<Bytef *>(buffer);
    z.avail_out = sizeof buffer;
    rc = ::inflate(&z, Z_BLOCK);
    constexpr int kAtBlockEnd = 128;
    if (rc == Z_OK && (z.data_type & kAtBlockEnd) && (ends.empty() || ends.back() != z.total_out))
      ends.push_back(z.total_out);
  }
  inflateEnd(&z);
  return ends;
}

TEST_F(Streams, FlushPointsStayOffTheBufferBoundariesOfReaders) {
  // A reader that inflates into a buffer of a power of two bytes (qpdf: 64 KB) fills it at multiples of that
  // size until its first input chunk ends. A block ending exactly there, with the chunk ending inside the next
  // block's header, leaves the reader a call that can do nothing, which qpdf reports as a damaged stream: the
  // flushes that end each piece must never fall on such a multiple.
  openOutput("flushes.bin");
  ASSERT_EQ(PdfExportContext_startCompression(pdf_, PdfExportFilter_Flate), 0);
  std::mt19937 rng(7);
  std::string all;
  while (all.size() < (3u << 20)) {
    std::string line =
        "BT /F1 12 Tf " + std::to_string(rng() % 100000) + " 0 Td (" + std::to_string(rng()) + ") Tj ET\n";
    ASSERT_EQ(PdfExportContext_writeString(pdf_, line.c_str()), 0);
    all += line;
  }
  std::string big(200000, 'x');
  ASSERT_EQ(PdfExportContext_writeBuffer(pdf_, big.data(), big.size()), 0);
  all += big;
  ASSERT_EQ(PdfExportContext_endCompression(pdf_, nullptr), 0);
  std::string file = closeOutput();
  size_t start = file.find("stream\n") + 7;
  std::string raw = file.substr(start, file.size() - 11 - start);
  bool complete = false;
  EXPECT_TRUE(pdftest::inflate(raw, &complete) == all);
  EXPECT_TRUE(complete);
  std::vector<uint64_t> ends = blockEnds(raw);
  EXPECT_GT(ends.size(), all.size() / pdf_export::kFlatePiece);
  constexpr uint64_t kReaderBuffer = 32768;  // and every multiple of it
  int onBoundary = 0;
  for (uint64_t end : ends) onBoundary += end != 0 && end != all.size() && end % kReaderBuffer == 0;
  EXPECT_EQ(onBoundary, 0);
}

// Whole Flate streams one after another, some repeating earlier ones: each written stream, kept or freshly
// compressed, has the right length and inflates to exactly its own bytes, and a repeat is the same bytes as
// the stream it repeats. Streams too large to keep, and enough of them to push the first ones out, take the
// same way, and so do more small distinct streams than are kept.
TEST_F(Streams, RepeatedFlateStreamsAreWrittenFromTheKeptOnes) {
  auto text = [](char fill, size_t size, char last) {
    std::string s(size, fill);
    for (size_t i = 0; i < size; i += 97) s[i] = static_cast<char>('a' + i % 23);
    if (size > 0) s[size - 1] = last;
    return s;
  };
  const size_t big = pdf_export::kKeptStreamMost / 2 + 1;
  std::vector<std::string> payloads = {text('x', 1000, 'x'),
                                       text('x', 1000, 'x'),
                                       text('x', 1000, 'y'),  // equal, then unequal in the last byte
                                       "",
                                       "",                    // empty streams
                                       text('x', 1000, 'x'),  // still kept behind the others
                                       text('q', pdf_export::kKeptStreamMost + 1, 'q'),
                                       text('q', pdf_export::kKeptStreamMost + 1, 'q'),  // too large
                                       text('1', big, '1'),
                                       text('2', big, '2'),
                                       text('3', big, '3'),
                                       text('4', big, '4'),  // past the total
                                       text('5', big, '5'),
                                       text('6', big, '6'),
                                       text('7', big, '7'),
                                       text('8', big, '8'),
                                       text('1', big, '1'),
                                       text('8', big, '8'),
                                       text('x', 1000, 'x')};
  // More small distinct streams than are kept push the first ones out by their count, not their size.
  for (uint32_t i = 0; i <= pdf_export::kKeptStreamsCount; ++i)
    payloads.push_back(text('s', 200, static_cast<char>('A' + i % 50)) + std::to_string(i));
  const std::string pushedOut = payloads[payloads.size() - pdf_export::kKeptStreamsCount - 1];
  payloads.push_back(pushedOut);
  payloads.push_back(pushedOut);
  openOutput("kept.bin");
  for (const std::string &p : payloads) ASSERT_EQ(PdfExportContext_writeFlateStream(pdf_, p.data(), p.size()), 0);
  const std::string file = closeOutput();
  const std::string head = "/Filter /FlateDecode\n/Length ";
  std::vector<std::string> written;
  size_t at = 0;
  for (size_t i = 0; i < payloads.size(); ++i) {
    ASSERT_EQ(file.compare(at, head.size(), head), 0) << "stream " << i;
    const size_t length = std::stoull(file.substr(at + head.size(), 10));
    const size_t start = at + head.size() + 10 + std::string("\n>>\nstream\n").size();
    ASSERT_LE(start + length + 11, file.size()) << "stream " << i;
    ASSERT_EQ(file.substr(start + length, 11), "\nendstream\n") << "stream " << i;
    written.push_back(file.substr(start, length));
    bool complete = false;
    EXPECT_TRUE(pdftest::inflate(written.back(), &complete) == payloads[i]) << "stream " << i;
    EXPECT_TRUE(complete) << "stream " << i;
    at = start + length + 11;
  }
  EXPECT_EQ(at, file.size());
  for (size_t i = 0; i < payloads.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (payloads[i] == payloads[j]) {
        EXPECT_TRUE(written[i] == written[j]) << "streams " << j << " and " << i;
      }
    }
  }
  // A stream may not be written while another is open.
  openOutput("open.bin");
  ASSERT_EQ(PdfExportContext_startCompression(pdf_, PdfExportFilter_Flate), 0);
  EXPECT_EQ(PdfExportContext_writeFlateStream(pdf_, "q\n", 2), pdf_export::kStreamOpen);
  ASSERT_EQ(PdfExportContext_endCompression(pdf_, nullptr), 0);
  closeOutput();
}

TEST_F(Streams, PassThroughCopiesAWholeEStream) {
  std::string data(10000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
  EStream *source = EStream_fromMemory(data.data(), data.size());
  ASSERT_NE(source, nullptr);
  openOutput("pass.bin");
  ASSERT_EQ(PdfExportContext_startCompression(pdf_, PdfExportFilter_DCT), 0);
  EXPECT_EQ(PdfExportContext_writeEStream(pdf_, source), 0);
  uint64_t count = 0;
  ASSERT_EQ(PdfExportContext_endCompression(pdf_, &count), 0);
  EStream_destroy(source);
  EXPECT_EQ(count, data.size());
  EXPECT_EQ(closeOutput(), "/Filter /DCTDecode\n/Length 0000010000\n>>\nstream\n" + data + "\nendstream\n");
}

TEST(NumberText, NeverHasAnExponent) {
  const struct {
    double value;
    int precision;
    const char *text;
  } cases[] = {
      {0, 6, "0"},
      {0.5, 6, "0.5"},
      {-2.25, 6, "-2.25"},
      {100, 6, "100"},
      {123456, 6, "123456"},
      {1e6, 6, "1000000"},
      {1234567, 6, "1234570"},
      {-3.5e7, 6, "-35000000"},
      {1e-5, 6, "0.00001"},
      {-2.5e-5, 6, "-0.000025"},
      {1.0 / 65536, 6, "0.0000152588"},
      {12345678, 7, "12345680"},
      {7200000, 7, "7200000"},
      {123456.5, 7, "123456.5"},
      // Whole numbers at the edge of the precision, a negative zero, halves that round to even.
      {999999, 6, "999999"},
      {-999999, 6, "-999999"},
      {9999999, 6, "10000000"},
      {9999999, 7, "9999999"},
      {-0.0, 6, "-0"},
      {1234565, 6, "1234560"},
      {1234575, 6, "1234580"},
      {0.0000152587890625, 6, "0.0000152588"},
      {72.0 * 3 / 65536, 6, "0.0032959"},
  };
  for (const auto &c : cases) {
    char out[pdfexport::kNumberText];
    size_t n = pdfexport::formatNumber(out, c.value, c.precision);
    EXPECT_STREQ(out, c.text) << c.value;
    EXPECT_EQ(n, std::strlen(out));
  }
}

// The general conversion's digits to the precision from printf's exponent form, laid out without the
// exponent: what the number text must be.
std::string plainGeneral(double value, int precision) {
  char e[64];
  std::snprintf(e, sizeof e, "%.*e", precision - 1, value);
  std::string digits, text = e;
  size_t mark = text.find('e');
  for (size_t i = 0; i < mark; ++i)
    if (text[i] >= '0' && text[i] <= '9') digits += text[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int point = 1 + std::atoi(text.c_str() + mark + 1);
  std::string out = value < 0 || (value == 0 && std::signbit(value)) ? "-" : "";
  if (point <= 0) return out + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  if (static_cast<size_t>(point) >= digits.size())
    return out + digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  return out + digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
}

TEST(NumberText, AgreesWithTheGeneralConversionEverywhere) {
  // Positions and sizes as the page gives them (16.16 fixed point in inches or points), colour components,
  // values of every magnitude, and values at and next to the halves where the rounding is decided.
  std::vector<double> values;
  for (int32_t v = -70000; v <= 70000; v += 7) values.push_back(v * 72.0 / 65536.0);
  for (int32_t v = 0; v < 100000000; v += 9973) values.push_back(v / 65536.0);
  for (int c = 0; c < 256; ++c) values.push_back(c / 255.0);
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> exponent(-9, 13);
  for (int i = 0; i < 200000; ++i) {
    double v = std::pow(10.0, exponent(rng));
    values.push_back(i % 2 ? v : -v);
  }
  for (int places = -3; places <= 12; ++places) {
    for (int k = 0; k < 2000; ++k) {
      double half = (static_cast<double>(rng() % 10000000) + 0.5) / std::pow(10.0, places);
      values.push_back(half);
      values.push_back(std::nextafter(half, 0.0));
      values.push_back(std::nextafter(half, 1e300));
    }
  }
  values.push_back(9.9999995);
  values.push_back(0.099999999999);
  values.push_back(999999.5);
  values.push_back(1e-30);
  int wrong = 0;
  for (int precision : {6, 7}) {
    for (double v : values) {
      char out[pdfexport::kNumberText];
      size_t n = pdfexport::formatNumber(out, v, precision);
      std::string want = plainGeneral(v, precision);
      if (want != out || n != want.size()) {
        if (++wrong <= 10) ADD_FAILURE() << v << " at " << precision << ": " << out << ", not " << want;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
