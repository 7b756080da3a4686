// The file information block of both generations and the streams opened with it.
#include "reader_fixture.h"

namespace {

using namespace reader_test;

// Pair k gets fc 1000 + k and lcb 2000 + k.
void numberPairs(DocFile *doc, int count) {
  // Every value is different, so an expected number tells which pair a field was read from: 1034
  // can only be the fc of pair 34.
  for (int k = 1; k <= count; k++) doc->pair(k, 1000 + k, 2000 + k);
}

TEST_F(ReaderTest, AWord97BlockKeepsItsFirst93PairsWhateverCountFollows) {
  // Word 2000 and later count 0x6C pairs: the first 93 read as a Word 97 block's; the 88th is a file time.
  for (uint16_t count : {uint16_t{93}, uint16_t{0x6C}}) {
    SCOPED_TRACE(count);
    DocFile doc;
    place(&doc.word, 0x98, le16(count));
    numberPairs(&doc, count);
    ASSERT_EQ(open(write(doc)), 0);
    const FIB &f = info_->fib;
    // The count is kept as the file gives it, even when it is 108 and only 93 pairs are stored.
    EXPECT_EQ(f.cbRgFcLcb, count);
    EXPECT_EQ(f.fcStshfOrig, 1001u);
    EXPECT_EQ(f.lcbClx, 2034u);
    // Pairs 87 and 89 stand on both sides of the file time, so a time read with the wrong width
    // would shift the second value.
    EXPECT_EQ(f.fcPlcfBteLvc, 1087u);
    EXPECT_EQ(f.fcPlcfLvcPre10, 1089u);
    EXPECT_EQ(f.fcSttbfUssr, 1093u);
    EXPECT_EQ(f.lcbSttbfUssr, 2093u);
  }
}

TEST_F(ReaderTest, AWord97BlockWithFewerPairsLeavesTheRestZero) {
  DocFile doc;
  place(&doc.word, 0x98, le16(34));
  // All 93 pairs are in the file, so the zeros below show that the count, and not the end of the
  // data, stops the reading. Pair 34 is the last one taken.
  numberPairs(&doc, 93);
  ASSERT_EQ(open(write(doc)), 0);
  EXPECT_EQ(info_->fib.fcClx, 1034u);
  EXPECT_EQ(info_->fib.fcPlcfPgdFtn, 0u);
  EXPECT_EQ(info_->fib.lcbPlfLst, 0u);
}

TEST_F(ReaderTest, EachCountOfAWord97BlockIsReadRightAfterTheValuesBeforeIt) {
  // Ten 16-bit words, then 22 longs of which ccpText is the fourth, then no pairs.
  std::string word = le16(MSWord_Word97Ident) + le16(193) + std::string(28, '\0');
  word += le16(10);
  for (uint16_t i = 0; i < 10; i++) word += le16(static_cast<uint16_t>(100 + i));
  // The four longs written out and 72 zero bytes make 22 longs, or 88 bytes. After ten words
  // ccpText lies at byte 68; with 14 words it would lie at 76, so a fixed offset fails here.
  word += le16(22) + le32(0) + le32(0) + le32(0) + le32(777) + std::string(72, '\0') + le16(0);
  word.resize(1024, '\0');
  DocFile doc;
  doc.word = word;
  doc.hasTable = false;
  ASSERT_EQ(open(write(doc)), 0);
  EXPECT_EQ(info_->fib.csw, 10);
  EXPECT_EQ(info_->fib.fibRgW[9], 109);
  // The word after the ten in the file stays zero.
  EXPECT_EQ(info_->fib.fibRgW[10], 0);
  EXPECT_EQ(info_->fib.ccpText, 777u);
  EXPECT_EQ(info_->subDocumentStart[1], 777u);
}

TEST_F(ReaderTest, AWord6BlockIsPlacedByItsMap) {
  DocFile doc(false);
  place(&doc.word, 0x06, le16(1049));
  // The eight character counts are 10, 20 and so on up to 80. Their sum, 360, is the end of the
  // last story checked below.
  for (uint32_t i = 0; i < 8; i++) place(&doc.word, 0x34 + 4 * i, le32(10 * (i + 1)));
  numberPairs(&doc, 38);
  place(&doc.word, 0x18A, le16(0xFFFE) + le16(7) + le16(3) + le16(4));
  place(&doc.word, 0x192, le32(39) + le32(139) + le32(40) + le32(140));
  // The 0x55 filling makes a mistaken read visible: a field with no Word 6 pair must come out 0,
  // not 0x55555555.
  place(&doc.word, 0x1A2, std::string(16, '\x55'));  // no pairs 41 and 42 in Word 6
  place(&doc.word, 0x1B2, le32(43) + le32(143));
  place(&doc.word, 0x1F2, std::string(8, '\x55'));  // nor 51
  place(&doc.word, 0x1FA, le32(52) + le32(152));
  place(&doc.word, 0x21A, std::string(8, '\x55'));  // nor 56
  place(&doc.word, 0x222, le32(57) + le32(157));
  place(&doc.word, 0x2A2, le32(73) + le32(173));
  ASSERT_EQ(open(write(doc)), 0);
  const FIB &f = info_->fib;
  EXPECT_EQ(f.fibRgW[msword_fib::kRgWMagicCreated], MSWord_Word6CreatorMagic);
  EXPECT_EQ(f.csw, 14);
  EXPECT_EQ(f.lid, 1049);
  EXPECT_EQ(f.ccpText, 10u);
  EXPECT_EQ(f.ccpHdrTxbx, 80u);
  EXPECT_EQ(f.fcClx, 1034u);
  EXPECT_EQ(f.lcbSttbfAtnBkmk, 2038u);
  EXPECT_EQ(f.pnChpFirst, 0xFFFFFFFEu) << "a signed 16-bit page number";
  EXPECT_EQ(f.pnPapFirst, 7u);
  EXPECT_EQ(f.cpnBteChp, 3u);
  EXPECT_EQ(f.cpnBtePap, 4u);
  EXPECT_EQ(f.fcPlcfdoaMom, 39u);
  EXPECT_EQ(f.lcbPlcfdoaHdr, 140u);
  EXPECT_EQ(f.fcPlcSpaMom, 0u);
  EXPECT_EQ(f.fcPlcSpaHdr, 0u);
  EXPECT_EQ(f.fcPlcfAtnBkf, 43u);
  EXPECT_EQ(f.fcDggInfo, 0u);
  EXPECT_EQ(f.fcSttbfRMark, 52u);
  EXPECT_EQ(f.fcPlcfSpl, 0u);
  EXPECT_EQ(f.fcPlcftxbxTxt, 57u);
  EXPECT_EQ(f.lcbSttbFnm, 173u);
  EXPECT_EQ(f.fcPlfLst, 0u);
  EXPECT_EQ(info_->subDocumentStart[8], 360u);
  // The table and Data streams of a Word 6 file are its WordDocument stream.
  EXPECT_EQ(info_->table, info_->wordDocument);
  EXPECT_EQ(info_->data, info_->wordDocument);
}

TEST_F(ReaderTest, ABlockCutShortGivesTheStreamsError) {
  DocFile word6(false);
  // One byte less than the whole block is already too short.
  word6.word.resize(msword_fib::kWord6Bytes - 1);
  EXPECT_EQ(open(write(word6, "w6.doc")), Ole_Err_EndOfStream);
  DocFile word97;
  // The pairs start at byte 154, so 200 bytes end inside the sixth one.
  word97.word.resize(200);
  EXPECT_EQ(open(write(word97, "w97.doc")), Ole_Err_EndOfStream);
}

// The flag alone chooses the table stream. If the stream it names is missing, the other one is not
// used instead, and opening still succeeds with a null table.
TEST_F(ReaderTest, TheStreamsOfAWord97FileFollowItsFlag) {
  struct Case {
    const char *name;
    uint16_t flags;
    std::vector<std::pair<std::u16string, std::string>> others;
    bool table;
    bool data;
  } cases[] = {
      {"1Table by the flag", msword_fib::kWhichTableStream, {{u"1Table", "t"}, {u"0Table", "x"}}, true, false},
      {"0Table without it", 0, {{u"0Table", "t"}, {u"Data", "d"}}, true, true},
      {"the named table missing", msword_fib::kWhichTableStream, {{u"0Table", "t"}}, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DocFile doc;
    doc.flags(c.flags);
    std::vector<std::pair<std::u16string, std::string>> streams = {{u"WordDocument", doc.word}};
    streams.insert(streams.end(), c.others.begin(), c.others.end());
    std::string file = path(std::string(c.name) + ".doc");
    writeCompound(ctx_, file, streams);
    ASSERT_EQ(open(file), 0);
    EXPECT_EQ(info_->table != nullptr, c.table);
    EXPECT_EQ(info_->data != nullptr, c.data);
    if (c.table) {
      // The wrong table starts with "x", so the first byte tells which of the two was opened.
      uint8_t first = 0;
      ASSERT_EQ(Ole_stream_readUInt8(info_->table, &first), 0);
      EXPECT_EQ(first, 't');
    }
  }
}

// The two failures differ: a WordDocument stream with another magic gives the magic error, while a
// file without that stream gives the compound file's own error.
TEST_F(ReaderTest, OnlyTheTwoWordMagicsOpen) {
  DocFile doc;
  place(&doc.word, 0, le16(0xA5DB));
  EXPECT_EQ(open(write(doc, "word2.doc")), MSWord_Err_BadMagic);
  std::string file = path("none.doc");
  writeCompound(ctx_, file, {{u"Workbook", "w"}});
  EXPECT_EQ(open(file), Ole_Err_NoChild);
}

// Each start is the sum of the counts before it: 1 + 2 + 3 puts the fourth story at 6. The ninth
// value, 36, is the end of all the text.
TEST_F(ReaderTest, TheSubDocumentsFollowEachOther) {
  DocFile doc;
  for (int i = 0; i < 8; i++) doc.longWord(kCcpText + i, static_cast<uint32_t>(i + 1));
  ASSERT_EQ(open(write(doc)), 0);
  const uint32_t expected[] = {0, 1, 3, 6, 10, 15, 21, 28, 36};
  for (int k = 0; k <= 8; k++) EXPECT_EQ(info_->subDocumentStart[k], expected[k]) << k;
  info_->subDocument = MSWord_SubDoc_Headers;
  // The headers start at 3 and hold 3 characters, so they end at 6.
  EXPECT_EQ(MSWord_currentSubDocumentEnd(info_), 6u);
}

}  // namespace
