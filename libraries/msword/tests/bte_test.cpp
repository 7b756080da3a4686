// The bin tables and formatted disk pages: loading them with the pages the FIB promises, the run and
// paragraph lookups with paragraph heights, and where runs and paragraphs end.
#include "msword/properties.h"
#include "reader_fixture.h"

namespace {

using namespace reader_test;

// Set in a piece's file offset to mark 8-bit text, whose byte position is then stored doubled. A
// piece at byte 1024 is written as this bit plus 2048.
constexpr uint32_t kCompressed = 1u << 30;
// Byte 1024 starts page 2 of 512 bytes. The 18 characters end at 1042, well before page 3 at 1536,
// so text and formatting pages never overlap in these files.
constexpr uint32_t kText = 1024;
// The two flags change how a paragraph's line count and line height give its total height: an
// unknown height reads as 0, and with differing lines the height field is taken as the total
// without multiplying.
constexpr uint8_t kUnknownHeight = 1u << 1;
constexpr uint8_t kDiffLines = 1u << 2;

// "Hello\r", "World\r" and "Again\r" as 8-bit text at byte 1024 in pieces of the given CPs (contiguous in the
// file), with a character page (3) of the given run boundaries, the first run with modifiers, and a
// paragraph page (4) of three paragraphs.
DocFile threeParagraphs(const std::vector<uint32_t> &runs, const std::vector<uint32_t> &pieceCps = {0, 18}) {
  DocFile doc;
  doc.ccpText(18);
  place(&doc.word, kText, "Hello\rWorld\rAgain\r");
  std::vector<std::pair<uint32_t, uint16_t>> pieces;
  // The last CP closes the final piece and starts none, so the loop stops one short. Adding the CP
  // to kText keeps neighbouring pieces adjacent in the file, which the tests of runs across pieces
  // depend on.
  for (size_t i = 0; i + 1 < pieceCps.size(); i++) pieces.push_back({kCompressed | 2 * (kText + pieceCps[i]), 0});
  doc.addTable(kPairClx, clx({}, pieceCps, pieces));
  // N boundaries delimit N - 1 runs. The ones after the first keep an empty string, which the page
  // stores as offset byte 0: no modifiers.
  std::vector<std::string> chpx(runs.size() - 1);
  chpx[0] = "\x35\x08\x01";
  place(&doc.word, 3 * 512, chpxPage(runs, chpx));
  // The middle paragraph has no properties of its own, so a lookup must succeed and still hand
  // back a null pointer for it.
  place(&doc.word, 4 * 512,
        papxPage({kText, kText + 6, kText + 12, kText + 18},
                 {{0, 3, 240}, {kDiffLines, 3, 240}, {kUnknownHeight, 3, 240}}, {"\x01\x00\x00", "", "\x01\x02\x00"},
                 true));
  // One entry covers the whole range of the page, so the lower and upper limits of the page search
  // are the first and last run boundary.
  doc.addTable(kPairBteChpx, binTable({runs.front(), runs.back()}, {3}, true));
  doc.addTable(kPairBtePapx, binTable({kText, kText + 18}, {4}, true));
  return doc;
}

TEST_F(ReaderTest, ParagraphsEndAfterTheirMarksWithTheirHeights) {
  ASSERT_EQ(load(threeParagraphs({kText, kText + 18})), 0);
  EXPECT_EQ(info_->chpxCount, 1u);
  EXPECT_EQ(info_->papxCount, 1u);
  // Every paragraph has 3 lines of 240. The first multiplies them to 720, the second takes 240 as
  // it stands, the third gives 0. Limits are exclusive: the mark at CP 5 ends the first paragraph
  // at 6.
  struct Case {
    uint32_t cp;
    uint32_t limit;
    int32_t height;
    bool papx;
  } cases[] = {{0, 6, 720, true}, {7, 12, 240, false}, {17, 18, 0, true}};
  for (const Case &c : cases) {
    uint32_t limit = 0;
    ASSERT_EQ(getParagraphLimitCp(c.cp, &limit, info_), 0) << c.cp;
    EXPECT_EQ(limit, c.limit) << c.cp;
    // Starting at -1 tells a height of 0 that was really written from one the getter never
    // touched.
    int32_t height = -1;
    const uint8_t *papx = nullptr;
    // The limit is one past the paragraph mark, so limit - 1 is the mark itself and lies in the
    // paragraph just measured.
    ASSERT_EQ(getParagraphsPapxData(limit - 1, &height, &papx, info_), 0) << c.cp;
    EXPECT_EQ(height, c.height) << c.cp;
    EXPECT_EQ(papx != nullptr, c.papx) << c.cp;
  }
  const uint8_t *papx = nullptr;
  // The height is optional: a caller that wants just the properties passes null for it.
  ASSERT_EQ(getParagraphsPapxData(17, nullptr, &papx, info_), 0);
  ASSERT_NE(papx, nullptr);
  EXPECT_EQ(papx[0], 1);
  EXPECT_EQ(papx[1], 2);
  uint32_t limit = 0;
  // CP 18 is the first position after the text. No paragraph starts there, and the caller gets an
  // error in place of a limit.
  EXPECT_EQ(getParagraphLimitCp(18, &limit, info_), MSWord_Err_NoParagraphEnd);
}

TEST_F(ReaderTest, RunsGiveTheirCharacterModifiers) {
  ASSERT_EQ(load(threeParagraphs({kText, kText + 3, kText + 18})), 0);
  const uint8_t *chpx = nullptr;
  ASSERT_EQ(getCharacterRunsChpxData(1, &chpx, info_), 0);
  ASSERT_NE(chpx, nullptr);
  // The data starts with its own length, 3 bytes here, and the modifiers follow from index 1.
  EXPECT_EQ(chpx[0], 3);
  EXPECT_EQ(chpx[1], 0x35);
  ASSERT_EQ(getCharacterRunsChpxData(4, &chpx, info_), 0);
  EXPECT_EQ(chpx, nullptr) << "a run whose offset byte is 0 has no modifiers";
  ASSERT_EQ(getCharacterRunsChpxData(18, &chpx, info_), 0) << "the last run takes the end of its page";
  // CP 18 still maps to byte 1042, the last boundary of the page, but CP 30 belongs to no piece
  // and so has no byte position to look up.
  EXPECT_EQ(getCharacterRunsChpxData(30, &chpx, info_), MSWord_Err_CpNotInPiece);
  // The character properties of the paragraph are those of its mark, not of the CP asked for. CP 1
  // is in the run with modifiers, yet its mark at CP 5 is byte 1029, past the boundary at 1027.
  ASSERT_EQ(getParagraphEndChpxData(1, &chpx, info_), 0);
  EXPECT_EQ(chpx, nullptr) << "the mark at 5 lies in the second run";
  // The page last found is remembered.
  EXPECT_EQ(getChpxFKPPage(kText + 18, info_), 0);
  EXPECT_EQ(info_->chpxPage, info_->chpxPages);
  EXPECT_EQ(getChpxFKPPage(kText + 19, info_), MSWord_Err_NotFound);
  EXPECT_EQ(getPapxFKPPage(kText - 1, info_), MSWord_Err_NotFound);
}

TEST_F(ReaderTest, ARunAcrossPiecesEndsAtThePieceOnlyWhenTheNextBytesStartARun) {
  // Two pieces over contiguous bytes, the second starting at CP 9.
  struct Case {
    const char *name;
    std::vector<uint32_t> runs;
    // The limit expected from CP 3, where the second run begins.
    uint32_t limit;
  } cases[] = {
      {"the run goes on", {kText, kText + 3, kText + 18}, 18},
      {"a run starts where the next piece does", {kText, kText + 3, kText + 9, kText + 18}, 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The second piece begins at byte 1024 + 9 = 1033. In the first case that byte is inside the
    // run from 1027 to 1042, so the run continues to CP 18; in the second it is a run boundary,
    // and the run stops at CP 9.
    ASSERT_EQ(load(threeParagraphs(c.runs, {0, 9, 18})), 0);
    uint32_t limit = 0;
    ASSERT_EQ(getCharacterRunLimitCp(3, &limit, 100, info_), 0);
    EXPECT_EQ(limit, c.limit);
    ASSERT_EQ(getCharacterRunLimitCp(0, &limit, 100, info_), 0);
    EXPECT_EQ(limit, 3u);
    // With maxCp equal to the starting CP the limit does not move forward, so a caller that loops
    // on limits must check for its own end.
    ASSERT_EQ(getCharacterRunLimitCp(1, &limit, 1, info_), 0);
    EXPECT_EQ(limit, 1u) << "at most maxCp";
    ASSERT_EQ(getCharacterRunLimitCp(20, &limit, 100, info_), 0);
    EXPECT_EQ(limit, 18u) << "at most the end of the sub-document";
    // The paragraph that spans the pieces ends after its mark in the second piece.
    ASSERT_EQ(getParagraphLimitCp(7, &limit, info_), 0);
    EXPECT_EQ(limit, 12u);
  }
}

TEST_F(ReaderTest, ThePropertyGettersStartFromTheDefaultStyle) {
  DocFile doc = threeParagraphs({kText, kText + 18});
  doc.flags(msword_fib::kWhichTableStream | msword_fib::kComplex);
  ASSERT_EQ(load(doc), 0);
  // Set after loading, directly in the record, so that the 7 read back below can be traced to this
  // field.
  info_->defaultParagraphStyle = 7;
  PAP pap;
  initPAP(&pap);
  EXPECT_EQ(getParagraphProperties(3, &pap, nullptr, info_), 0);
  EXPECT_EQ(pap.istd, 7);
  // Cleared so the next call has to write the style again. CP 40 is beyond the text, and the call
  // still reports success.
  pap.istd = MSWord_NoStyle;
  EXPECT_EQ(getParagraphProperties(40, &pap, nullptr, info_), 0) << "no paragraph end: the default style only";
  EXPECT_EQ(pap.istd, 7);
  EXPECT_EQ(getCharacterProperties(3, nullptr, info_, 0), 0);
  EXPECT_EQ(getCharacterProperties(3, nullptr, info_, 1), 0);
}

TEST_F(ReaderTest, TextPastThePiecesEndsTheWalksInsteadOfLoopingForever) {
  // The FIB counts more text than the pieces hold, and the pages cover only its first 12 characters: past
  // the last piece the next piece starts where the text already is.
  DocFile doc = threeParagraphs({kText, kText + 12});
  doc.ccpText(30);
  doc.addTable(kPairBteChpx, binTable({kText, kText + 12}, {3}, true));
  // Narrows the paragraph table to bytes 1024 to 1036. The paragraph page itself still describes
  // all three paragraphs, but the table no longer leads to the last one.
  doc.addTable(kPairBtePapx, binTable({kText, kText + 12}, {4}, true));
  ASSERT_EQ(load(doc), 0);
  uint32_t limit = 0;
  // CP 12 sits at byte 1036, the end of what the pages cover. Each walk has to come back with an
  // error here; the two report different codes.
  EXPECT_EQ(getParagraphLimitCp(12, &limit, info_), MSWord_Err_NoParagraphEnd);
  EXPECT_EQ(getCharacterRunLimitCp(12, &limit, 100, info_), MSWord_Err_NotFound);
}

// A Word 6 file without Clx whose text runs from 1024 to 1042, with character pages 3 to 5.
DocFile word6Runs(uint32_t promised) {
  DocFile doc(false);
  doc.textRange(kText, kText + 18);
  doc.ccpText(18);
  place(&doc.word, kText, "Hello\rWorld\rAgain\r");
  place(&doc.word, 3 * 512, chpxPage({kText, kText + 6}, {"\x01\x02"}));
  place(&doc.word, 4 * 512, chpxPage({kText + 6, kText + 12}, {""}));
  place(&doc.word, 5 * 512, chpxPage({kText + 12, kText + 14, kText + 18}, {"", "\x05"}));
  // A single paragraph covers the whole text, although the text has three paragraph marks. This
  // shows that limits come from the page and not from searching the characters.
  place(&doc.word, 6 * 512, papxPage({kText, kText + 18}, {{0, 1, 200}}, {""}, false));
  // The table lists page 3 alone. Pages 4 and 5 can be reached only through the promised count.
  doc.addTable(kPairBteChpx, binTable({kText, kText + 6}, {3}, false));
  doc.addTable(kPairBtePapx, binTable({kText, kText + 18}, {6}, false));
  // The first number is for character pages and the second for paragraph pages. A promise of 0
  // does not take away the paragraph page that the table lists.
  doc.promised(promised, 0);
  return doc;
}

TEST_F(ReaderTest, PagesTheWord6TableLeavesOutFollowItsLastOne) {
  ASSERT_EQ(load(word6Runs(3)), 0);
  ASSERT_EQ(info_->chpxCount, 3u);
  // The table gives the first two offsets. The later ones have to come from the added pages: page
  // 4 ends at 1036 and page 5 at 1042.
  const uint32_t fcs[] = {kText, kText + 6, kText + 12, kText + 18};
  for (uint32_t i = 0; i <= 3; i++) EXPECT_EQ(info_->chpxBte[i], fcs[i]) << i;
  // The array keeps count + 1 offsets followed by the page numbers, so with 3 pages the numbers
  // start at index 4.
  for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(info_->chpxBte[4 + i], 3 + i) << i;
  const uint8_t *chpx = nullptr;
  // CP 15 is byte 1039, in the second run of page 5, which starts at 1038. Its modifier byte 5
  // proves that the added page was read.
  ASSERT_EQ(getCharacterRunsChpxData(15, &chpx, info_), 0);
  ASSERT_NE(chpx, nullptr);
  EXPECT_EQ(chpx[1], 5);
  uint32_t limit = 0;
  ASSERT_EQ(getCharacterRunLimitCp(12, &limit, 100, info_), 0);
  EXPECT_EQ(limit, 14u);
  int32_t height = 0;
  const uint8_t *papx = nullptr;
  ASSERT_EQ(getParagraphsPapxData(17, &height, &papx, info_), 0);
  EXPECT_EQ(height, 200) << "a Word 6 height of 16 bits";
  ASSERT_EQ(getParagraphLimitCp(0, &limit, info_), 0);
  EXPECT_EQ(limit, 18u);
}

TEST_F(ReaderTest, PromisedPagesAreCappedByTheStream) {
  // The stream holds pages 0 to 6: a promise of thousands gets the three after the listed one, and no more.
  ASSERT_EQ(load(word6Runs(50000)), 0);
  // Listed page 3 plus pages 4, 5 and 6 make 4. Page 6 holds paragraphs, but it counts all the
  // same: the cap is the stream's length, not the page's content. The count in the FIB is lowered
  // to match.
  EXPECT_EQ(info_->chpxCount, 4u);
  EXPECT_EQ(info_->fib.cpnBteChp, 4u);
  DocFile word97 = threeParagraphs({kText, kText + 18});
  word97.promised(1000000, 1000000);
  ASSERT_EQ(load(word97), 0);
  // This stream ends with page 4. Character pages start at 3 and leave room for one more; the
  // paragraph page is 4 itself and leaves none.
  EXPECT_EQ(info_->chpxCount, 2u) << "one page after the listed one";
  EXPECT_EQ(info_->papxCount, 1u) << "none after the listed one";
}

TEST_F(ReaderTest, TablesTheFileCannotHoldAreLeftOutOrRefused) {
  struct Case {
    const char *name;
    // Damages one table of an otherwise good file by changing its offset and length, its promised
    // count or its page number.
    void (*change)(DocFile *);
    long err;
    uint32_t chpx;
    uint32_t papx;
  } cases[] = {
      {"a CHPX table of 3 bytes: no tables", [](DocFile *d) { d->pair(kPairBteChpx, 0, 3); }, 0, 0, 0},
      {"a promise that overflows: no tables", [](DocFile *d) { d->promised(0x3FFFFFFF, 0); }, 0, 0, 0},
      {"a PAPX table under 4 bytes: no PAPX table", [](DocFile *d) { d->pair(kPairBtePapx, 0, 2); }, 0, 1, 0},
      {"a PAPX table past the stream", [](DocFile *d) { d->pair(kPairBtePapx, 100000, 12); }, MSWord_Err_NotFound, 1,
       0},
      {"a CHPX table past the stream", [](DocFile *d) { d->pair(kPairBteChpx, 100000, 12); },
       Ole_Err_SeekBeyondEnd, 0, 0},
      {"a page past the stream",
       [](DocFile *d) {
         // Page 900 would start at byte 460800, far beyond this small stream, while the table that
         // names it is well formed.
         d->pair(kPairBteChpx, 0, 0);
         d->addTable(kPairBteChpx, binTable({kText, kText + 18}, {900}, true));
       },
       Ole_Err_SeekBeyondEnd, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DocFile doc = threeParagraphs({kText, kText + 18});
    c.change(&doc);
    EXPECT_EQ(load(doc), c.err);
    // The counts mean something only after a successful load, so cases that expect an error stop
    // here.
    if (c.err != 0) continue;
    EXPECT_EQ(info_->chpxCount, c.chpx);
    EXPECT_EQ(info_->papxCount, c.papx);
  }
}

TEST_F(ReaderTest, APageClaimingMoreRunsThanItHoldsIsReadWithinIt) {
  DocFile doc = threeParagraphs({kText, kText + 18});
  // The last byte of a 512-byte page is its run count. 255 runs would need 256 offsets of 4 bytes,
  // 1024 bytes, twice the size of the page.
  doc.word[3 * 512 + 511] = '\xFF';
  doc.word[4 * 512 + 511] = '\xFF';
  ASSERT_EQ(load(doc), 0);
  const uint8_t *chpx = nullptr;
  int32_t height = 0;
  uint32_t limit = 0;
  // No result is checked, since the entries are nonsense past the real ones. What matters is that
  // each lookup returns and stays inside its page.
  getCharacterRunsChpxData(2, &chpx, info_);
  getParagraphsPapxData(2, &height, &chpx, info_);
  getParagraphLimitCp(0, &limit, info_);
  getCharacterRunLimitCp(0, &limit, 18, info_);
}

}  // namespace
