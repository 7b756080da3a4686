// HWP streams and records over compound files built here: the record sizes on both sides of the extended
// size and of the first buffer, cut records, plain and inflated streams across the 4,096-byte block, the
// paragraph gatherer with its push-back, the record search, and the section streams of the corpus against
// a Python listing of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "compress/zlib_glue.h"
#include "fs/file.h"
#include "hangul/records.h"
#include "hwp_bytes.h"
#include "hwp_corpus.h"
#include "package/ole.h"
#include "pal/mem.h"
#include "testsupport/testsupport.h"
#include "url/url.h"

namespace {

using hangul_test::Bytes;
using hangul_test::le32;
using hangul_test::record;

// The i / 251 term keeps the pattern from repeating every 256 bytes: b[0] is 0, but b[256] is
// (1792 + 1) & 0xFF = 1. Data delivered from the wrong 256-byte or 4,096-byte block therefore does
// not compare equal by chance.
Bytes filled(size_t n) {
  Bytes b(n, '\0');
  for (size_t i = 0; i < n; i++) b[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return b;
}

// Raw deflate data of stored blocks only, so that its length is exact: one final block of n - 5 bytes.
Bytes storedDeflate(const Bytes &payload) {
  // The stored-block length field has 16 bits, so a payload must not exceed 65,535 bytes.
  uint16_t len = static_cast<uint16_t>(payload.size());
  // The first byte, 1, sets the final-block bit with block type 0 (stored). The length follows low
  // byte first, then its complement, which an inflater checks. For 4,091 bytes (0x0FFB) the header
  // is 01 FB 0F 04 F0.
  Bytes out{1, static_cast<char>(len & 0xFF), static_cast<char>(len >> 8), static_cast<char>(~len & 0xFF),
            static_cast<char>((~len >> 8) & 0xFF)};
  return out + payload;
}

// Raw deflate data of the payload through the engine's deflater.
Bytes deflateRaw(const Bytes &payload) {
  ZLib *z = nullptr;
  EXPECT_EQ(ZLib_deflatePkzipInit(&z), 0);
  Bytes out;
  size_t left = payload.size();
  unsigned char *block = nullptr;
  size_t produced = 0;
  // The whole payload goes in with the first step. That step may hand back only part of the
  // output, or none, so the loop below goes on with no input until a step returns no block.
  EXPECT_EQ(ZLib_deflateStep(reinterpret_cast<const unsigned char *>(payload.data()), &left, &block, &produced, 1, z),
            0);
  if (block != nullptr) out.append(reinterpret_cast<char *>(block), produced);
  Pal_Mem_free(block);
  // The bound of 1,000 steps keeps a deflater that does not finish from hanging the test.
  for (int i = 0; i < 1000; i++) {
    size_t none = 0;
    block = nullptr;
    EXPECT_EQ(ZLib_deflateStep(nullptr, &none, &block, &produced, 1, z), 0);
    if (block == nullptr) break;
    out.append(reinterpret_cast<char *>(block), produced);
    // Blocks handed out by the deflater belong to the caller. The bytes are copied into out first,
    // then the block is freed.
    Pal_Mem_free(block);
  }
  ZLib_deflateFin(z);
  return out;
}

// Fixture that writes a section into a real compound file and reads it back through the stream,
// record and paragraph readers. The tests call open() first, which sets doc_ and body_, and then
// read as often as they like, since readAll() and readStream() open the stream anew.
class HwpRecordsTest : public qz_test::EngineTest {
 protected:
  HwpRecordsTest() : qz_test::EngineTest("qzhwprec") {}

  void TearDown() override {
    // The document reads through file_, so it is closed before the file, and both go before the
    // base class takes down the engine.
    Ole_docFile_close(&doc_);
    if (file_ != nullptr) File_close(file_);
    qz_test::EngineTest::TearDown();
  }

  // A compound file with one stream "Section0" in the storage "BodyText", opened for reading.
  void open(const Bytes &section) {
    // A test may call open() several times. The counter gives each call its own file name, so a
    // new file does not overwrite the one still open in file_.
    std::string p = path("f" + std::to_string(files_++) + ".hwp");
    Url *url = urlOf(p);
    Ole_docFile *w = nullptr;
    ASSERT_EQ(Ole_docFile_create(url, &w, ctx_), 0);
    Url_destroy(url);
    int32_t body = 0;
    ASSERT_EQ(Ole_entry_createDirectory(w, 0, u"BodyText", nullptr, &body), 0);
    Ole_stream *s = nullptr;
    ASSERT_EQ(Ole_stream_createByName(w, &s, body, u"Section0"), 0);
    // For an empty section the write is skipped, but the stream still exists. This gives a stream
    // of length 0, which is a different case from a missing stream.
    if (!section.empty()) {
      ASSERT_EQ(Ole_stream_writeGeneric(s, section.data(), static_cast<uint32_t>(section.size())), 0);
    }
    ASSERT_EQ(Ole_stream_close(&s), 0);
    // The new file is synced and closed before it is opened again for reading, so the tests read
    // what reached the file and not the writer's state.
    ASSERT_EQ(Ole_docFile_sync(w), 0);
    ASSERT_EQ(Ole_docFile_close(&w), 0);
    // The document and file of an earlier call are released here, in the same order as in
    // TearDown, before the members are overwritten.
    Ole_docFile_close(&doc_);
    if (file_ != nullptr) File_close(file_);
    file_ = openFile(p, File_Flag_Read);
    ASSERT_NE(file_, nullptr);
    ASSERT_EQ(Ole_docFile_openByFileHandle(file_, &doc_), 0);
    // body_ becomes the entry index of the storage, which the readers take as the parent when they
    // look up "Section0".
    ASSERT_EQ(Ole_entry_find(doc_, 0, &body_, u"BodyText"), 0);
  }

  // Every record of the section stream: tag, level and body, and the code the reader ended with.
  struct Listed {
    uint16_t tag, level;
    Bytes body;
  };
  long readAll(std::vector<Listed> *out, uint32_t compressed, uint32_t *capacity = nullptr) {
    Hangul_Blockread *r = nullptr;
    uint32_t has = 0;
    // has tells whether a record was delivered and err whether reading failed. The end of the
    // stream is has == 0 with err == 0, so both are tested in the loop.
    long err = Hangul_Blockread_getFirstBlock(&has, &r, u"Section0", doc_, body_, compressed);
    while (err == 0 && has != 0) {
      // The header is a little-endian word: 10 bits of tag, 10 bits of level, 12 bits of size.
      // Bytes 43 04 at its start give tag 0x43 and level 1. The last byte is widened to unsigned
      // before the shift, because 0xFF << 24 does not fit a signed int.
      uint32_t word = static_cast<uint8_t>(r->buffer[0]) | r->buffer[1] << 8 | r->buffer[2] << 16 |
                      static_cast<uint32_t>(r->buffer[3]) << 24;
      // The buffer holds header and body together, so length - size is the header's length: 4
      // bytes for a body of 4,094, and 8 for one of 4,095, where the extended size follows the
      // first word.
      out->push_back({static_cast<uint16_t>(word & 0x3FF), static_cast<uint16_t>((word >> 10) & 0x3FF),
                      Bytes(reinterpret_cast<char *>(r->buffer) + (r->length - r->size), r->size)});
      // This is overwritten for each record, so the caller sees the buffer's capacity after the
      // last one.
      if (capacity != nullptr) *capacity = r->capacity;
      err = Hangul_Blockread_getNextBlock(&has, r);
    }
    // The handle is closed after an error as well as at the end of the stream.
    Hangul_Blockread_closeHandle(&r);
    return err;
  }

  // Reads the stream in calls of at most piece bytes until a call delivers nothing. piece must be
  // above zero, or the first call would already look like the end.
  Bytes readStream(uint32_t compressed, uint32_t piece) {
    Hangul_Hwpstream *s = nullptr;
    EXPECT_EQ(Hangul_Hwpstream_open(u"Section0", doc_, body_, &s, compressed), 0);
    Bytes out;
    std::vector<char> buffer(piece);
    for (;;) {
      // Set to 0 for each call, so a failing read that delivers nothing also ends the loop.
      uint32_t got = 0;
      EXPECT_EQ(Hangul_Hwpstream_read(buffer.data(), piece, &got, s), 0);
      if (got == 0) break;
      out.append(buffer.data(), got);
    }
    // The position is saved before the stream is closed. For a compressed stream it counts the
    // compressed bytes taken in, not the bytes delivered.
    lastPosition_ = s->position;
    Hangul_Hwpstream_close(&s);
    return out;
  }

  File *file_ = nullptr;
  Ole_docFile *doc_ = nullptr;
  int32_t body_ = 0;
  int files_ = 0;
  uint32_t lastPosition_ = 0;
};

TEST_F(HwpRecordsTest, RecordSizesAroundTheExtendedSizeAndTheFirstBuffer) {
  struct Case {
    size_t body;
    uint32_t capacity;
  };
  // With its header, 4,094 takes 4,098 bytes and 4,095 takes 4,103. 8,184 + 8 fills the 8,192-byte
  // buffer exactly, while 8,190 + 8 = 8,198 makes it double to 16,384.
  for (Case c : {Case{4094, 8192}, Case{4095, 8192}, Case{8184, 8192}, Case{8190, 16384}, Case{0, 8192}}) {
    SCOPED_TRACE(c.body);
    Bytes body = filled(c.body);
    Bytes stream = record(Hangul_Tag_ParaHeader, 0, body) + record(Hangul_Tag_ParaText, 1, "ab");
    // The 12 size bits are the fourth byte and the upper half of the third. A body of 4,094 bytes
    // gives 0xFFE.
    uint32_t sizeBits = static_cast<uint32_t>(static_cast<uint8_t>(stream[3])) << 4 | static_cast<uint8_t>(stream[2]) >> 4;
    // The value 0xFFF marks an extended size, so a body of exactly 4,095 bytes cannot use the
    // short form either.
    EXPECT_EQ(sizeBits == 0xFFF, c.body >= 4095);
    open(stream);
    std::vector<Listed> got;
    uint32_t capacity = 0;
    EXPECT_EQ(readAll(&got, 0, &capacity), 0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].tag, Hangul_Tag_ParaHeader);
    EXPECT_EQ(got[0].body, body);
    EXPECT_EQ(got[1].tag, Hangul_Tag_ParaText);
    EXPECT_EQ(got[1].level, 1);
    EXPECT_EQ(got[1].body, "ab");
    // The last record takes just 6 bytes, so 16,384 here also shows that a grown buffer is kept
    // and not shrunk for smaller records.
    EXPECT_EQ(capacity, c.capacity);
  }
}

TEST_F(HwpRecordsTest, CutRecords) {
  Bytes whole = record(Hangul_Tag_ParaHeader, 0, filled(20));
  struct Case {
    const char *name;
    Bytes stream;
    long err;
    size_t records;
  };
  // A rest too short for a header or an extended size ends the reading without an error, but a
  // body shorter than its announced size is malformed. The "cut body" case has 16 of its 30 bytes
  // left after the header. The byte strings carry explicit lengths because one contains a zero
  // byte.
  const Case cases[] = {
      {"cut header", whole + Bytes("\x43\x04", 2), 0, 1},
      {"cut extended size", whole + le32(0xFFF00043u) + Bytes("\x10\x00", 2), 0, 1},
      {"cut body", whole + record(Hangul_Tag_ParaText, 1, filled(30)).substr(0, 20), Hangul_Err_Malformed, 1},
      // A body far longer than the stream is refused before it is allocated.
      {"body beyond the stream", whole + le32(0xFFF00043u) + le32(0x7FFFFFF0u) + "xyz", Hangul_Err_Malformed, 1},
      {"empty", Bytes(), 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    open(c.stream);
    std::vector<Listed> got;
    EXPECT_EQ(readAll(&got, 0), c.err);
    // The complete record before the cut is still delivered, even when the next one is refused.
    EXPECT_EQ(got.size(), c.records);
  }
}

TEST_F(HwpRecordsTest, InflatedStreamsAcrossTheReadBlock) {
  // Stored deflate blocks make the compressed sizes exact: 4,096 bytes are one block read, 4,097 two.
  for (size_t compressedSize : {size_t{4096}, size_t{4097}}) {
    SCOPED_TRACE(compressedSize);
    // The stored block adds 5 bytes, so payloads of 4,091 and 4,092 bytes give streams of 4,096
    // and 4,097.
    Bytes payload = filled(compressedSize - 5);
    Bytes deflated = storedDeflate(payload);
    ASSERT_EQ(deflated.size(), compressedSize);
    open(deflated);
    EXPECT_EQ(readStream(1, 1000), payload);
    // All the compressed bytes must have been taken in, including the single byte that lies in the
    // second block.
    EXPECT_EQ(lastPosition_, compressedSize);
    // Python's zlib gives the same bytes back.
    if (qz_test::haveCommand("/usr/bin/python3")) {
      std::string in = path("deflated.bin");
      qz_test::writeFile(in, deflated);
      int status = 0;
      // The -15 tells Python's zlib to expect raw deflate data without the zlib header and
      // checksum.
      std::string py = qz_test::runCommand("/usr/bin/python3 -c \"import sys,zlib; sys.stdout.buffer.write(zlib.decompress(open('" +
                                               in + "','rb').read(), -15))\"",
                                           &status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(py, payload);
    }
  }
  // Real deflate data read in small and large pieces, and its records.
  Bytes records = record(Hangul_Tag_ParaHeader, 0, filled(22)) + record(Hangul_Tag_ParaText, 1, filled(9000)) +
                  record(Hangul_Tag_CtrlHeader, 1, "dces");
  // The records take 26 + 9,008 + 8 = 9,042 bytes, so pieces of 7 split headers and bodies, while
  // one piece of 100,000 is larger than the whole stream.
  open(deflateRaw(records));
  EXPECT_EQ(readStream(1, 7), records);
  EXPECT_EQ(readStream(1, 100000), records);
  std::vector<Listed> got;
  EXPECT_EQ(readAll(&got, 1), 0);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].body, filled(9000));
  // Plain streams deliver their bytes as they are.
  open(records);
  EXPECT_EQ(readStream(0, 4096), records);
  // Bad deflate data is the inflater's error.
  open(Bytes("\xff\xff\xff\xff\xff\xff", 6));
  Hangul_Hwpstream *s = nullptr;
  // Opening succeeds because the bad data is reported by the first read. A rewind must still work
  // after that failure.
  ASSERT_EQ(Hangul_Hwpstream_open(u"Section0", doc_, body_, &s, 1), 0);
  char buffer[16];
  uint32_t n = 0;
  EXPECT_EQ(Hangul_Hwpstream_read(buffer, sizeof buffer, &n, s), ZLib_Err_Inflate);
  EXPECT_EQ(Hangul_Hwpstream_rewind(s), 0);
  Hangul_Hwpstream_close(&s);
}

TEST_F(HwpRecordsTest, StreamArguments) {
  open(record(Hangul_Tag_ParaHeader, 0, "x"));
  Hangul_Hwpstream *s = nullptr;
  EXPECT_EQ(Hangul_Hwpstream_open(nullptr, doc_, body_, &s, 0), Hangul_Err_BadArgument);
  EXPECT_EQ(Hangul_Hwpstream_open(u"Section0", nullptr, body_, &s, 0), Hangul_Err_BadArgument);
  EXPECT_EQ(Hangul_Hwpstream_open(u"", doc_, body_, &s, 0), Hangul_Err_EmptyName);
  EXPECT_EQ(Hangul_Hwpstream_open(u"Section9", doc_, body_, &s, 0), Ole_Err_NoChild);
  // None of the four refused opens may leave a stream behind in s.
  EXPECT_EQ(s, nullptr);
  uint32_t n = 0;
  char c = 0;
  EXPECT_EQ(Hangul_Hwpstream_read(&c, 1, &n, nullptr), Hangul_Err_BadArgument);
  EXPECT_EQ(Hangul_Hwpstream_rewind(nullptr), Hangul_Err_BadArgument);
  Hangul_Blockread *r = nullptr;
  uint32_t has = 0;
  EXPECT_EQ(Hangul_Blockread_getFirstBlock(&has, &r, u"", doc_, body_, 0), Hangul_Err_EmptyName);
  // After the failed first call, r must be in a state that the next call refuses and closeHandle
  // accepts.
  EXPECT_EQ(Hangul_Blockread_getNextBlock(&has, r), Hangul_Err_BadArgument);
  Hangul_Blockread_closeHandle(&r);
  Hangul_Hwpstream_close(nullptr);
}

TEST_F(HwpRecordsTest, ParagraphsGatheredWithPushBack) {
  // The bodies are chosen so that the record offsets are easy to add up: 4 header bytes plus 2 or
  // 4 body bytes each, 54 bytes in total.
  Bytes first = record(Hangul_Tag_ParaHeader, 0, "p1") + record(Hangul_Tag_ParaText, 1, "t1") +
                record(Hangul_Tag_ParaCharShape, 1, "cs") + record(Hangul_Tag_CtrlHeader, 1, "ctl1") +
                record(Hangul_Tag_PageDef, 2, "page") + record(Hangul_Tag_CtrlHeader, 1, "ctl2") +
                record(Hangul_Tag_ParaLineSeg, 1, "ls") + record(Hangul_Tag_ParaRangeTag, 1, "rt");
  Bytes second = record(Hangul_Tag_ParaHeader, 0, "p2") + record(Hangul_Tag_ParaText, 1, "t2");
  open(first + second);
  Hangul_Veneer *v = nullptr;
  Hangul_SectionContent c{};
  // Set to -1 beforehand, so that the 0 expected below must have been written by the call.
  c.header = -1;
  ASSERT_EQ(Hangul_Veneer_SectionStream_getFirstContent(&v, &c, doc_, u"Section0", body_, 0), 0);
  EXPECT_EQ(c.header, 0);
  EXPECT_EQ(Bytes(reinterpret_cast<const char *>(c.data), c.length), first);
  // Offsets count from the start of the paragraph's data and point to record headers. The header
  // record takes 4 + 2 = 6 bytes, so the text starts at 6 and the character shapes at 12.
  EXPECT_EQ(c.text, 6u);
  EXPECT_EQ(c.charShapes, 12u);
  ASSERT_EQ(c.controlCount, 2u);
  EXPECT_EQ(c.controls[0], 18u);
  // The page definition is noted although it lies at level 2, below the first control.
  EXPECT_EQ(c.pageDef, 26u);
  EXPECT_EQ(c.controls[1], 34u);
  EXPECT_EQ(c.lineSegments, 42u);
  EXPECT_EQ(c.rangeTags, 48u);
  // The reader learns that a paragraph is over only by reading the next paragraph header. The flag
  // says that this header is being held for the next call.
  EXPECT_NE(v->flags & Hangul_Veneer_PushedBack, 0);
  // The search finds the level-2 page definition and refuses what is not there.
  const uint8_t *found = nullptr;
  EXPECT_EQ(Hangul_Veneer_findBlockId(&found, Hangul_Tag_PageDef, 2, c.data, c.length), 0);
  EXPECT_EQ(found, c.data + 26);
  EXPECT_EQ(Hangul_Veneer_findBlockId(&found, Hangul_Tag_PageDef, 1, c.data, c.length), Hangul_Err_Malformed);
  // Cutting the data at 30 leaves the header at 26 but none of its 4 body bytes, so the record
  // does not count as found.
  EXPECT_EQ(Hangul_Veneer_findBlockId(&found, Hangul_Tag_PageDef, 2, c.data, 30), Hangul_Err_Malformed);
  const uint8_t *body = nullptr;
  uint32_t size = 0, tagAndLevel = 0;
  EXPECT_EQ(Hangul_Veneer_getBlockInfo(&body, &size, &tagAndLevel, c.data + 26), 0);
  // The tag is in the low 16 bits and the level above them.
  EXPECT_EQ(tagAndLevel, Hangul_Tag_PageDef | 2u << 16);
  EXPECT_EQ(Bytes(reinterpret_cast<const char *>(body), size), "page");
  // The pushed-back header starts the second paragraph.
  ASSERT_EQ(Hangul_Veneer_SectionStream_getNextContent(v, &c, u"Section0", body_), 0);
  EXPECT_EQ(c.header, 0);
  EXPECT_EQ(Bytes(reinterpret_cast<const char *>(c.data), c.length), second);
  // The two controls and the page definition of the first paragraph must be gone from the reused
  // c. An offset of 0 can mean "none" because the paragraph header itself sits there.
  EXPECT_EQ(c.controlCount, 0u);
  EXPECT_EQ(c.pageDef, 0u);
  ASSERT_EQ(Hangul_Veneer_SectionStream_getNextContent(v, &c, u"Section0", body_), 0);
  // The end of the stream is not an error; a header of -1 reports it.
  EXPECT_EQ(c.header, -1);
  Hangul_Veneer_resetSection0Content(&c);
  Hangul_Veneer_close(&v);
  EXPECT_EQ(v, nullptr);
}

TEST_F(HwpRecordsTest, SectionStreamsThatDoNotStartWithAParagraph) {
  struct Case {
    const char *name;
    Bytes stream;
    long err;
    int32_t header;
  };
  // A section has to begin with a paragraph header at level 0. An empty stream is accepted here
  // and simply has no paragraph.
  const Case cases[] = {
      {"empty", Bytes(), 0, -1},
      {"text first", record(Hangul_Tag_ParaText, 1, "t") + record(Hangul_Tag_ParaHeader, 0, "p"), Hangul_Err_Malformed, -1},
      {"nested header first", record(Hangul_Tag_ParaHeader, 1, "p"), Hangul_Err_Malformed, -1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    open(k.stream);
    Hangul_Veneer *v = nullptr;
    Hangul_SectionContent c{};
    EXPECT_EQ(Hangul_Veneer_SectionStream_getFirstContent(&v, &c, doc_, u"Section0", body_, 0), k.err);
    // c starts zeroed, so the -1 must come from the call, on failure as well as at the end of the
    // stream.
    EXPECT_EQ(c.header, k.header);
    Hangul_Veneer_resetSection0Content(&c);
    Hangul_Veneer_close(&v);
  }
  Hangul_SectionContent c{};
  EXPECT_EQ(Hangul_Veneer_SectionStream_getNextContent(nullptr, &c, u"Section0", 0), Hangul_Err_BadArgument);
  const uint8_t *body = nullptr;
  uint32_t size = 0, tagAndLevel = 0;
  // A record without a body is refused by getBlockInfo, although the stream reader delivers such
  // records.
  Bytes zero = record(Hangul_Tag_ParaText, 1, "");
  EXPECT_EQ(Hangul_Veneer_getBlockInfo(&body, &size, &tagAndLevel, reinterpret_cast<const uint8_t *>(zero.data())),
            Hangul_Err_Malformed);
  EXPECT_EQ(Hangul_Veneer_findBlockId(&body, 1, 1, reinterpret_cast<const uint8_t *>(zero.data()), 4),
            Hangul_Err_Malformed);
}

TEST_F(HwpRecordsTest, StreamNamesAndFontNameLists) {
  char16_t *name = nullptr;
  ASSERT_EQ(Hangul_Util_getStreamName(ctx_, 0, &name), 0);
  EXPECT_EQ(std::u16string(name), u"Section0");
  // The largest 32-bit index needs ten digits, so the name has 17 characters and a terminator. The
  // pointer from the first call is passed in again, and one free follows at the end.
  ASSERT_EQ(Hangul_Util_getStreamName(ctx_, 4294967295u, &name), 0);
  EXPECT_EQ(std::u16string(name), u"Section4294967295");
  Pal_Mem_free(name);
  // The second entry stays null, so the list is released with a gap in it. Array and string come
  // from the engine's allocator because the engine frees them.
  auto **names = static_cast<char16_t **>(Pal_Mem_calloc(2, sizeof(char16_t *)));
  names[0] = static_cast<char16_t *>(Pal_Mem_calloc(4, sizeof(char16_t)));
  uint32_t count = 2;
  Hangul_Veneer_DocInfo_closeFontNames(&names, &count);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(count, 0u);
  Hangul_Veneer_DocInfo_closeFontNames(nullptr, nullptr);
}

// Every section stream of the corpus's HWP files reads to its end with the records a Python listing of
// the same stream gives.
TEST_F(HwpRecordsTest, CorpusSectionStreamsMatchAPythonListing) {
  if (const char *missing = hangul_test::corpusListingMissing()) GTEST_SKIP() << missing;
  auto open = [this](const std::string &p) { return openFile(p, File_Flag_Read); };
  int files = hangul_test::forEachCorpusHwp("hwp_listing.py", open, [this](const std::string &, Ole_docFile *doc,
                                                                            uint32_t compressed,
                                                                            const std::string &expected) {
    int32_t body = 0;
    ASSERT_EQ(Ole_entry_find(doc, 0, &body, u"BodyText"), 0);
    std::ostringstream listing;
    char16_t *name = nullptr;
    // Sections are numbered from 0 without gaps, and the first name not found ends the loop.
    // Stopping too early would show up in the comparison with the expected listing.
    for (uint32_t section = 0;; section++) {
      ASSERT_EQ(Hangul_Util_getStreamName(ctx_, section, &name), 0);
      int32_t entryIndex = 0;
      if (Ole_entry_find(doc, body, &entryIndex, name) != 0) break;
      Hangul_Blockread *r = nullptr;
      uint32_t has = 0;
      long err = Hangul_Blockread_getFirstBlock(&has, &r, name, doc, body, compressed);
      while (err == 0 && has != 0) {
        uint32_t word = r->buffer[0] | r->buffer[1] << 8 | r->buffer[2] << 16 | static_cast<uint32_t>(r->buffer[3]) << 24;
        // One line per record, such as "Section0 67 1 20" for the header word 0x01400443. The size
        // is taken from the reader, since the header's size bits hold just 0xFFF for an extended
        // record.
        listing << "Section" << section << ' ' << (word & 0x3FF) << ' ' << ((word >> 10) & 0x3FF) << ' ' << r->size
                << '\n';
        err = Hangul_Blockread_getNextBlock(&has, r);
      }
      EXPECT_EQ(err, 0) << "Section" << section;
      Hangul_Blockread_closeHandle(&r);
    }
    Pal_Mem_free(name);
    EXPECT_EQ(listing.str(), expected);
  });
  // Without this check the test would pass when no corpus file was visited.
  EXPECT_GT(files, 0);
}

}  // namespace
