// The font stream: frames that stop every read at their end, big-endian and stored byte orders, block reads
// in pieces, streams by URL that reopen their file, and the byte-order helpers.
#include <cstring>
#include <fstream>

#include "font/font_errors.h"
#include "font/font_stream.h"
#include "font_test_support.h"

using namespace font_test;

namespace {

class FontStream : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    dir_ = tempDir("stream");
    bytes_.resize(10000);
    for (size_t i = 0; i < bytes_.size(); i++) bytes_[i] = static_cast<char>(i * 7 + 3);
    writeFile(dir_ + "/data.bin", bytes_);
    url_.reset(fileUrl(dir_ + "/data.bin"));
  }
  void TearDown() override {
    url_.reset();
    FontTest::TearDown();
    std::filesystem::remove_all(dir_);
  }
  struct UrlHolder {
    Url *u = nullptr;
    void reset(Url *v = nullptr) {
      Url_destroy(u);
      u = v;
    }
    ~UrlHolder() { Url_destroy(u); }
  };
  std::string dir_, bytes_;
  UrlHolder url_;
};

TEST_F(FontStream, FramesBoundEveryRead) {
  Font_Stream *s = nullptr;
  ASSERT_EQ(Font_Stream_create(ctx_, url_.u, nullptr, 0, Font_Stream_BigEndian, &s), 0);
  EXPECT_EQ(Font_Stream_getSize(s), 10000u);
  EXPECT_EQ(s->open, 0u);  // the file is opened by the first frame
  EXPECT_EQ(Font_Stream_openFrame(ctx_, s, 9990, 11), Font_Err_FrameBeyond);
  EXPECT_EQ(Font_Stream_openFrame(ctx_, s, UINT64_MAX - 2, 8), Font_Err_FrameBeyond);  // no wrap-round
  ASSERT_EQ(Font_Stream_openFrame(ctx_, s, 100, 6), 0);
  uint32_t v32 = 0;
  uint16_t v16 = 0;
  ASSERT_EQ(Font_Stream_getUint32(&v32, s), 0);
  auto b = [this](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes_[i])); };
  EXPECT_EQ(v32, b(100) << 24 | b(101) << 16 | b(102) << 8 | b(103));
  EXPECT_EQ(Font_Stream_getUint32(&v32, s), Font_Err_ReadBeyond);
  EXPECT_EQ(Font_Stream_getUint16(&v16, s), 0);
  EXPECT_EQ(v16, b(104) << 8 | b(105));
  uint8_t v8 = 0;
  EXPECT_EQ(Font_Stream_getUint8(&v8, s), Font_Err_ReadBeyond);
  EXPECT_EQ(Font_Stream_jumpFrame(s, 1), Font_Err_FrameJump);
  EXPECT_EQ(Font_Stream_increaseFrameSize(s, 9894), 0);
  EXPECT_EQ(Font_Stream_increaseFrameSize(s, 1), Font_Err_FrameBeyond);
  EXPECT_EQ(Font_Stream_changeFrameSize(s, 9901), Font_Err_FrameBeyond);
  EXPECT_EQ(Font_Stream_jumpFrame(s, 9893), 0);
  EXPECT_EQ(Font_Stream_getUint8(&v8, s), 0);
  EXPECT_EQ(v8, b(9999));
  EXPECT_EQ(Font_Stream_closeFrame(s), 0);
  EXPECT_EQ(Font_Stream_getUint8(&v8, s), Font_Err_ReadBeyond);  // no frame, no read
  Font_Stream_destroy(s);
}

TEST_F(FontStream, ReadsBlocksAcrossPiecesAndReopensAfterClosing) {
  Font_Stream *s = nullptr;
  ASSERT_EQ(Font_Stream_create(ctx_, url_.u, nullptr, 0, Font_Stream_BigEndian, &s), 0);
  std::string got(9000, '\0');
  ASSERT_EQ(Font_Stream_openFrame(ctx_, s, 500, 9000), 0);
  ASSERT_EQ(Font_Stream_getBlock(s, got.data(), 9000), 0);
  EXPECT_EQ(got, bytes_.substr(500, 9000));
  EXPECT_EQ(Font_Stream_getBlock(s, got.data(), 0), 0);
  EXPECT_EQ(Font_Stream_getBlock(s, got.data(), 1), Font_Err_ReadBeyond);
  EXPECT_EQ(Font_Stream_close(s), 0);
  EXPECT_EQ(s->open, 0u);
  ASSERT_EQ(Font_Stream_openFrame(ctx_, s, 0, 4), 0);  // reopened
  EXPECT_EQ(Font_Stream_getBlock(s, got.data(), 4), 0);
  EXPECT_EQ(got.substr(0, 4), bytes_.substr(0, 4));
  File *dup = nullptr;
  ASSERT_EQ(Font_Stream_getDuplicateFileHandle(ctx_, s, &dup), 0);
  File_close(dup);
  Font_Stream_destroy(s);
}

TEST_F(FontStream, OwnedFilesKeepTheirByteOrder) {
  File *file = nullptr;
  uint32_t flags = 0;
  static const uint8_t data[] = {0x12, 0x34, 0x56, 0x78, 0x00, 0x02, 0xAB, 0xCD, 0x01, 0x02};
  ASSERT_EQ(File_openMemFss(data, sizeof data, 0, File_Flag_Read, &file, &flags, ctx_), 0);
  Font_Stream *s = nullptr;
  ASSERT_EQ(Font_Stream_create(ctx_, nullptr, file, sizeof data, Font_Stream_AsStored, &s), 0);
  ASSERT_EQ(Font_Stream_openFrame(ctx_, s, 0, 4), 0);
  uint32_t v = 0;
  ASSERT_EQ(Font_Stream_getUint32(&v, s), 0);
  EXPECT_EQ(v, 0x78563412u);
  // A u16 list is big-endian whatever the order, and grows the frame to hold itself.
  uint16_t count = 0, *list = nullptr;
  ASSERT_EQ(Font_Stream_loadUint16List(s, &count, &list), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[0], 0xABCD);
  EXPECT_EQ(list[1], 0x0102);
  Pal_Mem_free(list);
  EXPECT_EQ(Font_Stream_loadUint16List(s, &count, &list), Font_Err_FrameBeyond);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Font_Stream_close(s), 0);  // an owned file stays open
  EXPECT_EQ(s->open, 1u);
  Font_Stream_destroy(s);
  EXPECT_EQ(Font_Stream_create(ctx_, url_.u, nullptr, 0, 24, &s), 0);
  Font_Stream_destroy(s);
  UrlPtr missing(fileUrl(dir_ + "/missing.ttf"));
  s = reinterpret_cast<Font_Stream *>(1);
  EXPECT_EQ(Font_Stream_create(ctx_, missing.get(), nullptr, 0, 24, &s), File_Err_NotFound);
  EXPECT_EQ(s, nullptr);
}

// Values read one by one through frames that cross the edges of the stream's reading window come out as the
// file holds them, whether the frame lies in a read-ahead block, in the window or in neither.
TEST_F(FontStream, ValuesAcrossReadingWindowsMatchTheFile) {
  const struct {
    uint64_t start, size;
    bool readAhead;
  } cases[] = {{0, 10000, false}, {4093, 9, false}, {1, 9999, false}, {4000, 200, true}, {3, 9000, true}};
  auto b = [this](uint64_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes_[i])); };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.start);
    Font_Stream *s = nullptr;
    ASSERT_EQ(Font_Stream_create(ctx_, url_.u, nullptr, 0, Font_Stream_BigEndian, &s), 0);
    if (c.readAhead) {
      Font_Stream_Range range = {c.start, c.size};
      ASSERT_EQ(Font_Stream_readAhead(s, &range, 1), 0);
    }
    ASSERT_EQ(Font_Stream_openFrame(ctx_, s, c.start, c.size), 0);
    uint64_t at = c.start;
    for (; at + 3 < c.start + c.size; at += 3) {
      uint16_t v16 = 0;
      uint8_t v8 = 0;
      ASSERT_EQ(Font_Stream_getUint16(&v16, s), 0);
      ASSERT_EQ(Font_Stream_getUint8(&v8, s), 0);
      ASSERT_EQ(v16, b(at) << 8 | b(at + 1));
      ASSERT_EQ(v8, b(at + 2));
    }
    uint8_t v8 = 0;
    for (; at < c.start + c.size; at++) ASSERT_EQ(Font_Stream_getUint8(&v8, s), 0);
    EXPECT_EQ(Font_Stream_getUint8(&v8, s), Font_Err_ReadBeyond);
    Font_Stream_destroy(s);
  }
}

// Read-ahead blocks answer the frames inside them without going back to the file, ranges close together
// share one block, and everything held goes when the stream closes.
TEST_F(FontStream, ReadAheadBlocksServeTheirFramesUntilTheStreamCloses) {
  Font_Stream *s = nullptr;
  ASSERT_EQ(Font_Stream_createOpen(ctx_, url_.u, Font_Stream_BigEndian, &s), 0);
  EXPECT_EQ(s->open, 1u);
  const Font_Stream_Range ranges[] = {{5000, 100}, {100, 50}, {300, 20}, {9990, 100}, {20000, 5}, {50, 0}};
  ASSERT_EQ(Font_Stream_readAhead(s, ranges, 6), 0);
  EXPECT_EQ(s->blockCount, 3u);  // 100..320 in one, 5000..5100 and 9990..10000 (clipped) apart
  EXPECT_EQ(Font_Stream_heldBytes(s), 220u + 100u + 10u);
  // The file changes under the stream: the held ranges still give what was read.
  std::string changed(bytes_.size(), 'z');
  {
    std::fstream out(dir_ + "/data.bin", std::ios::in | std::ios::out | std::ios::binary);
    out.write(changed.data(), static_cast<std::streamsize>(changed.size()));
  }
  std::string got(16, '\0');
  ASSERT_EQ(Font_Stream_openFrame(ctx_, s, 200, 16), 0);
  ASSERT_EQ(Font_Stream_getBlock(s, got.data(), 16), 0);
  EXPECT_EQ(got, bytes_.substr(200, 16));
  ASSERT_EQ(Font_Stream_openFrame(ctx_, s, 2500, 16), 0);  // outside every block
  ASSERT_EQ(Font_Stream_getBlock(s, got.data(), 16), 0);
  EXPECT_EQ(got, changed.substr(2500, 16));
  EXPECT_EQ(Font_Stream_close(s), 0);
  EXPECT_EQ(Font_Stream_heldBytes(s), 0u);
  ASSERT_EQ(Font_Stream_openFrame(ctx_, s, 200, 16), 0);
  ASSERT_EQ(Font_Stream_getBlock(s, got.data(), 16), 0);
  EXPECT_EQ(got, changed.substr(200, 16));
  Font_Stream_destroy(s);
}

TEST(FontByteOrder, SwapsWordsInPlace) {
  uint8_t shorts[5] = {1, 2, 3, 4, 9};
  rev_s_block(shorts, 2);
  EXPECT_EQ(std::vector<uint8_t>(shorts, shorts + 5), (std::vector<uint8_t>{2, 1, 4, 3, 9}));
  uint8_t longs[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  rev_l_block(longs + 1, 1);  // any alignment
  EXPECT_EQ(std::vector<uint8_t>(longs, longs + 9), (std::vector<uint8_t>{1, 5, 4, 3, 2, 6, 7, 8, 9}));
  EXPECT_EQ(rev_s(0x1234), 0x3412);
}

}  // namespace
