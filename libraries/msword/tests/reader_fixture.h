// Small DOC files built in the test: the WordDocument stream of either generation with its information
// block, the table stream, the Clx, and character and paragraph disk pages; the compound file holding
// them, and a reader state opened on it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fs/file.h"
#include "fs/filepath.h"
#include "msword/bte.h"
#include "msword/piece.h"
#include "msword/reader.h"
#include "package/ole.h"
#include "testsupport/testsupport.h"
#include "url/url.h"

namespace reader_test {

inline std::string le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
inline std::string le32(uint32_t v) { return le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v >> 16)); }

// Writes bytes at an offset of a stream under construction, growing it as needed.
inline void place(std::string *stream, size_t at, const std::string &bytes) {
  if (stream->size() < at + bytes.size()) stream->resize(at + bytes.size(), '\0');
  stream->replace(at, bytes.size(), bytes);
}

// FIB offsets of a Word 97 block.
constexpr uint32_t kLongs97 = 0x40;
constexpr uint32_t kPairs97 = 0x9A;
constexpr int kCcpText = 3;
constexpr int kCpnBteChp = 13;
constexpr int kCpnBtePap = 16;
// Pairs by their number.
constexpr int kPairBteChpx = 13;
constexpr int kPairBtePapx = 14;
constexpr int kPairClx = 34;
constexpr int kPairStshf = 2;
constexpr int kPairPlcfSed = 7;
constexpr int kPairPlcfHdd = 12;
constexpr int kPairSttbfFfn = 16;
constexpr int kPairPlcfFldMom = 17;
constexpr int kPairDop = 32;

// A document of either generation: its WordDocument stream starting with the information block, and (Word
// 97) its table stream.
struct DocFile {
  bool word97 = true;
  std::string word;
  std::string table;
  bool hasTable = true;

  explicit DocFile(bool word97File = true) : word97(word97File) {
    word.assign(1024, '\0');
    if (word97) {
      place(&word, 0, le16(MSWord_Word97Ident) + le16(193));
      place(&word, 0x20, le16(14));
      place(&word, 0x3E, le16(22));
      place(&word, 0x98, le16(93));
      flags(msword_fib::kWhichTableStream);
    } else {
      place(&word, 0, le16(MSWord_Word6Ident) + le16(101));
    }
  }
  void flags(uint16_t value) { place(&word, 0x0A, le16(value)); }
  void lid(uint16_t value) { place(&word, 0x06, le16(value)); }
  void textRange(uint32_t fcMin, uint32_t fcMac) { place(&word, 0x18, le32(fcMin) + le32(fcMac)); }
  void ccpText(uint32_t value) {
    if (word97)
      longWord(kCcpText, value);
    else
      place(&word, 0x34, le32(value));
  }
  void longWord(int index, uint32_t value) { place(&word, kLongs97 + 4 * index, le32(value)); }
  void promised(uint32_t chpx, uint32_t papx) {
    if (word97) {
      longWord(kCpnBteChp, chpx);
      longWord(kCpnBtePap, papx);
    } else {
      place(&word, 0x18E, le16(static_cast<uint16_t>(chpx)) + le16(static_cast<uint16_t>(papx)));
    }
  }
  // Pair k (1-based) of the block; Word 6 blocks place pairs 1 to 38 only through this.
  void pair(int k, uint32_t fc, uint32_t lcb) {
    uint32_t at = word97 ? kPairs97 + 8 * (k - 1) : 0x58 + 8 * (k - 1);
    place(&word, at, le32(fc) + le32(lcb));
  }
  // Appends a structure to the table stream (the WordDocument stream for Word 6) and names it in pair k.
  void addTable(int k, const std::string &bytes) {
    std::string *stream = word97 ? &table : &word;
    uint32_t fc = static_cast<uint32_t>(stream->size());
    *stream += bytes;
    pair(k, fc, static_cast<uint32_t>(bytes.size()));
  }
};

// A Clx of Prc entries (each the bytes of its modifiers) and a piece table of the CPs and, per piece, its
// raw fc and prm.
inline std::string clx(const std::vector<std::string> &prcs, const std::vector<uint32_t> &cps,
                       const std::vector<std::pair<uint32_t, uint16_t>> &pieces) {
  std::string out;
  for (const std::string &prc : prcs) out += std::string(1, '\x01') + le16(static_cast<uint16_t>(prc.size())) + prc;
  std::string plc;
  for (uint32_t cp : cps) plc += le32(cp);
  for (const auto &[fc, prm] : pieces) plc += le16(0) + le32(fc) + le16(prm);
  return out + std::string(1, '\x02') + le32(static_cast<uint32_t>(plc.size())) + plc;
}

// A bin table: the FCs, then the page numbers (32-bit in Word 97, 16-bit in Word 6).
inline std::string binTable(const std::vector<uint32_t> &fcs, const std::vector<uint32_t> &pages, bool word97) {
  std::string out;
  for (uint32_t fc : fcs) out += le32(fc);
  for (uint32_t pn : pages) out += word97 ? le32(pn) : le16(static_cast<uint16_t>(pn));
  return out;
}

// A character disk page: the run boundaries, and per run its modifier bytes ("" for none), stored from the
// page's end down.
inline std::string chpxPage(const std::vector<uint32_t> &bounds, const std::vector<std::string> &chpx) {
  std::string page(512, '\0');
  uint32_t runs = static_cast<uint32_t>(chpx.size());
  for (uint32_t i = 0; i < bounds.size(); i++) place(&page, 4 * i, le32(bounds[i]));
  uint32_t free = 510;
  for (uint32_t r = 0; r < runs; r++) {
    if (chpx[r].empty()) continue;
    free = (free - 1 - static_cast<uint32_t>(chpx[r].size())) & ~1u;
    place(&page, free, std::string(1, static_cast<char>(chpx[r].size())) + chpx[r]);
    page[4 * (runs + 1) + r] = static_cast<char>(free / 2);
  }
  page[511] = static_cast<char>(runs);
  return page;
}

// A paragraph height: flags, line count and line height.
struct Phe {
  uint8_t flags = 0;
  uint8_t lines = 0;
  int32_t lineHeight = 0;
};

// A paragraph disk page: the paragraph boundaries, and per paragraph its height and PAPX bytes ("" for
// none).
inline std::string papxPage(const std::vector<uint32_t> &bounds, const std::vector<Phe> &heights,
                            const std::vector<std::string> &papx, bool word97) {
  std::string page(512, '\0');
  uint32_t runs = static_cast<uint32_t>(heights.size());
  uint32_t entry = word97 ? 13 : 7;
  for (uint32_t i = 0; i < bounds.size(); i++) place(&page, 4 * i, le32(bounds[i]));
  uint32_t free = 510;
  for (uint32_t r = 0; r < runs; r++) {
    uint32_t bx = 4 * (runs + 1) + entry * r;
    std::string phe = std::string(1, static_cast<char>(heights[r].flags)) + std::string(1, static_cast<char>(heights[r].lines));
    phe += word97 ? le16(0) + le32(0) + le32(static_cast<uint32_t>(heights[r].lineHeight))
                  : le16(0) + le16(static_cast<uint16_t>(heights[r].lineHeight));
    place(&page, bx + 1, phe);
    if (papx[r].empty()) continue;
    free = (free - static_cast<uint32_t>(papx[r].size())) & ~1u;
    place(&page, free, papx[r]);
    page[bx] = static_cast<char>(free / 2);
  }
  page[511] = static_cast<char>(runs);
  return page;
}

// A compound file of the streams at the full path.
inline void writeCompound(WenaxContext *ctx, const std::string &file,
                          const std::vector<std::pair<std::u16string, std::string>> &streams) {
  Url *url = nullptr;
  ASSERT_EQ(Url_fromFilename(file.c_str(), &url, 0), 0);
  Ole_docFile *ole = nullptr;
  ASSERT_EQ(Ole_docFile_create(url, &ole, ctx), 0);
  Url_destroy(url);
  for (const auto &[stream, data] : streams) {
    Ole_stream *s = nullptr;
    EXPECT_EQ(Ole_stream_createByName(ole, &s, 0, stream.c_str()), 0);
    if (!data.empty()) {
      EXPECT_EQ(Ole_stream_writeGeneric(s, data.data(), static_cast<uint32_t>(data.size())), 0);
    }
    EXPECT_EQ(Ole_stream_close(&s), 0);
  }
  EXPECT_EQ(Ole_docFile_sync(ole), 0);
  EXPECT_EQ(Ole_docFile_close(&ole), 0);
}

// The document's streams as a compound file.
inline void writeDoc(WenaxContext *ctx, const std::string &file, const DocFile &doc) {
  std::vector<std::pair<std::u16string, std::string>> streams = {{u"WordDocument", doc.word}};
  if (doc.word97 && doc.hasTable) streams.push_back({u"1Table", doc.table});
  writeCompound(ctx, file, streams);
}

class ReaderTest : public qz_test::EngineTest {
 protected:
  ReaderTest() : EngineTest("qzdocreader") {}
  void TearDown() override {
    wordDocInfo_destroy(info_);
    info_ = nullptr;
    EngineTest::TearDown();
  }

  std::string write(const DocFile &doc, const std::string &name = "doc.doc") {
    std::string file = path(name);
    writeDoc(ctx_, file, doc);
    return file;
  }

  // A reader state over the file with its streams and FIB; the state is the fixture's.
  long open(const std::string &file) {
    wordDocInfo_destroy(info_);
    info_ = nullptr;
    long err = wordDocInfo_create(&info_);
    if (err != 0) return err;
    info_->ctx = ctx_;
    Url *url = urlOf(file);
    err = Ole_docFile_open(url, &info_->oleFile, ctx_);
    Url_destroy(url);
    return err != 0 ? err : openDocumentStreamsAndFIB(info_);
  }
  // The same, with the piece table and the bin tables built.
  long load(const DocFile &doc) {
    long err = open(write(doc));
    if (err == 0) err = buildPieceTable(info_);
    if (err == 0) err = buildBte(info_);
    return err;
  }

  wordDocInfo *info_ = nullptr;
};

}  // namespace reader_test
