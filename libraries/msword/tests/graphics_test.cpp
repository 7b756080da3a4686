// The position tables of fields, bookmarks, text boxes and shape addresses read from small DOC files, the
// part of a story a linked text box shows, and pictures and OLE objects made from the Data stream and the
// object pool.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "display/graphics_services.h"
#include "doc_fixture.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/services.h"
#include "edr/stylerule.h"
#include "model_internal.h"
#include "msword/model.h"
#include "msword/properties.h"
#include "msword/reader.h"
#include "reader_fixture.h"

namespace {

using namespace reader_test;

// Pairs of the information block by their number.
constexpr int kPairPlcfFldHdr = 18;
constexpr int kPairSttbfBkmk = 22;
constexpr int kPairPlcfBkf = 23;
constexpr int kPairPlcfBkl = 24;
constexpr int kPairPlcSpaMom = 41;
constexpr int kPairPlcftxbxTxt = 57;
constexpr int kPairPlcfTxbxBkd = 76;
// An index among the block's longs, for longWord, not a pair number like those above.
constexpr int kCcpFtn = 4;

// Packs positions as 32-bit values. A table of n entries starts with n + 1 of them, the last one
// closing the last entry, and the entries follow after all the positions.
std::string cps(const std::vector<uint32_t> &values) {
  std::string out;
  for (uint32_t v : values) out += le32(v);
  return out;
}

class PositionTablesTest : public ReaderTest {};

// The table stores positions relative to its story, while the lookup takes absolute ones. The
// headers start at 100 + 20 = 120, so the mark stored at 10 is found at 130. The descriptor
// literal needs its length of 6 because it contains a zero byte.
TEST_F(PositionTablesTest, AFieldOfTheHeadersIsFoundAtItsAbsoluteCp) {
  DocFile doc;
  doc.ccpText(100);
  // A footnote story of 20 characters moves the headers away from the end of the main text, so a
  // lookup that left it out would miss.
  doc.longWord(kCcpFtn, 20);
  // A field of the headers: begin at 10 (type 88), separator at 14, end at 19.
  doc.addTable(kPairPlcfFldHdr, cps({10, 14, 19, 30}) + std::string("\x13\x58\x14\x00\x15\x80", 6));
  ASSERT_EQ(open(write(doc)), 0);
  ASSERT_EQ(buildFieldPlcfs(info_), 0);
  FLD fld{};
  ASSERT_EQ(getFieldCodeInformation(100 + 20 + 10, MSWord_SubDoc_Headers, info_, &fld), 0);
  EXPECT_EQ(fld.ch, 19);
  EXPECT_EQ(fld.flt, 0x58);
  ASSERT_EQ(getFieldCodeInformation(100 + 20 + 19, MSWord_SubDoc_Headers, info_, &fld), 0);
  EXPECT_EQ(fld.ch, 21);
  // Only the exact position of a mark matches; 11 lies inside the field but holds none.
  EXPECT_EQ(getFieldCodeInformation(100 + 20 + 11, MSWord_SubDoc_Headers, info_, &fld), MSWord_Err_NoFieldCharacter);
  // A story without a field table has an error of its own, different from that of a position
  // without a mark.
  EXPECT_EQ(getFieldCodeInformation(5, MSWord_SubDoc_Macros, info_, &fld), MSWord_Err_SubDocument);
}

// A table of n entries takes 4 bytes for the closing position plus n times a position and an
// entry: 6 bytes for fields, 26 for stories, 10 for breaks and 30 for shape addresses. Any other
// size drops the table without an error.
TEST_F(PositionTablesTest, TablesThatAreNoWholeNumberOfEntriesAreAbsent) {
  struct Case {
    const char *what;
    int pair;
    std::string bytes;
  };
  // In the first case two positions, one descriptor and two extra bytes make 12, where one field
  // takes 10 and two take 16.
  const Case cases[] = {
      {"a field table of 4 + 6n + 2 bytes", kPairPlcfFldHdr, cps({1, 2}) + "\x13\x58" + "xx"},
      {"a story table of 4 + 26n + 3 bytes", kPairPlcftxbxTxt, cps({0, 5}) + std::string(22 + 3, '\0')},
      {"a break table of 4 + 10n + 1 bytes", kPairPlcfTxbxBkd, cps({0, 5}) + std::string(6 + 1, '\0')},
      {"a shape address table of 4 + 30n + 2 bytes", kPairPlcSpaMom, cps({0, 5}) + std::string(26 + 2, '\0')},
      {"a table of 3 bytes", kPairPlcftxbxTxt, std::string(3, '\0')},
  };
  for (const Case &c : cases) {
    DocFile doc;
    doc.ccpText(10);
    doc.addTable(c.pair, c.bytes);
    ASSERT_EQ(open(write(doc)), 0) << c.what;
    // All the builders run for every case, so a broken table of one kind must not upset the
    // reading of the others.
    ASSERT_EQ(buildFieldPlcfs(info_), 0) << c.what;
    ASSERT_EQ(buildTextBoxPlcfs(info_), 0) << c.what;
    ASSERT_EQ(buildSpa(info_), 0) << c.what;
    for (uint32_t n : info_->fieldCounts) EXPECT_EQ(n, 0u) << c.what;
    for (uint32_t n : info_->textBoxCounts) EXPECT_EQ(n, 0u) << c.what;
    for (uint32_t n : info_->spaCounts) EXPECT_EQ(n, 0u) << c.what;
  }
}

// A bookmark name table in the extended form with cData, and the two position tables.
void bookmarks(DocFile *doc, uint16_t cData, const std::vector<std::u16string> &names, const std::string &bkf,
               const std::string &bkl) {
  // The header is the 0xFFFF mark of 16-bit characters, the number of names and the size of the
  // extra data per name, here 0.
  std::string sttb = le16(0xFFFF) + le16(cData) + le16(0);
  for (const std::u16string &n : names) {
    // Each name is its length and then its characters, with no closing zero.
    sttb += le16(static_cast<uint16_t>(n.size()));
    for (char16_t c : n) sttb += le16(c);
  }
  doc->addTable(kPairSttbfBkmk, sttb);
  doc->addTable(kPairPlcfBkf, bkf);
  doc->addTable(kPairPlcfBkl, bkl);
}

// The names and the ends are well formed here, so the bad size of the start table alone makes the
// builder give up all bookmarks, and it still returns 0.
TEST_F(PositionTablesTest, BookmarkTablesOfTheWrongSizeGiveNoBookmarks) {
  DocFile doc;
  doc.ccpText(10);
  // Two bookmarks, but PlcfBkf holds 8n + 6 bytes.
  bookmarks(&doc, 2, {u"a", u"b"}, cps({1, 3, 9}) + le32(0) + le32(1) + "zz", cps({4, 6, 9}));
  ASSERT_EQ(open(write(doc)), 0);
  ASSERT_EQ(buildBookmarksTable(info_), 0);
  EXPECT_EQ(bookmarkGetAnchor(info_, 0), nullptr);
}

// Each start entry holds the index of its end. The first bookmark runs from 1 to 9 and the second
// from 3 to 6, so the ends in the file are out of order and have to be sorted before they can be
// walked by position.
TEST_F(PositionTablesTest, BookmarkNamesCountedByWalkingAndEndsSorted) {
  DocFile doc;
  doc.ccpText(20);
  // cData 0: the names are counted. The first bookmark ends after the second.
  bookmarks(&doc, 0, {u"first", u"second"}, cps({1, 3, 20}) + le16(0) + le16(0) + le16(1) + le16(0), cps({9, 6, 20}));
  ASSERT_EQ(open(write(doc)), 0);
  ASSERT_EQ(buildBookmarksTable(info_), 0);
  ASSERT_NE(bookmarkGetAnchor(info_, 1), nullptr);
  EXPECT_EQ(std::u16string(bookmarkGetAnchor(info_, 0)), u"first");
  EXPECT_EQ(std::u16string(bookmarkGetAnchor(info_, 1)), u"second");
  // The walk over starts and ends is set to the section's range before the first query.
  bookmarkNewSection(info_, 0, 20);
  uint32_t cp = 0;
  ASSERT_EQ(bookmarkStartsInRange(info_, 0, 2, &cp), 0u);
  EXPECT_EQ(cp, 1u);
  // The handles are made-up addresses that only tell the two objects apart, so the calls they are
  // passed to must not read through them.
  Edr_Object *a = reinterpret_cast<Edr_Object *>(0x10), *b = reinterpret_cast<Edr_Object *>(0x20);
  // A start that was found has to be reported as opened before the next one is asked for; the
  // second query then gives bookmark 1.
  bookmarkOpened(info_, a, 0);
  ASSERT_EQ(bookmarkStartsInRange(info_, 2, 4, &cp), 1u);
  bookmarkOpened(info_, b, 1);
  // The second bookmark ends first.
  EXPECT_EQ(bookmarkEndsInRange(info_, b, 5, 7), 1u);
}

// The start entries point to ends 0, 2 and 1 of the list 0, 4, 8. That makes "a" [0, 0), "r" [1,
// 8) and "z" [4, 4), so an empty bookmark opens and closes while "r" is open around it.
TEST_F(PositionTablesTest, AZeroLengthBookmarkClosesWhereItOpens) {
  DocFile doc;
  doc.ccpText(20);
  // "a" is empty at the range's start, "r" holds [1, 8), "z" is empty at 4.
  bookmarks(&doc, 3, {u"a", u"r", u"z"}, cps({0, 1, 4, 20}) + le32(0) + le32(2) + le32(1), cps({0, 4, 8, 20}));
  ASSERT_EQ(open(write(doc)), 0);
  ASSERT_EQ(buildBookmarksTable(info_), 0);
  bookmarkNewSection(info_, 0, 20);
  Edr_Object *a = reinterpret_cast<Edr_Object *>(0x10), *r = reinterpret_cast<Edr_Object *>(0x20),
             *z = reinterpret_cast<Edr_Object *>(0x30);
  uint32_t cp = 0;
  ASSERT_EQ(bookmarkStartsInRange(info_, 0, 1, &cp), 0u);
  bookmarkOpened(info_, a, 0);
  ASSERT_EQ(bookmarkEndsInRange(info_, a, 0, 0), 0u) << "an empty bookmark at the range's start ends in it";
  // Reporting the close moves the walk on to the next end.
  bookmarkClosed(info_);
  ASSERT_EQ(bookmarkStartsInRange(info_, 1, 4, &cp), 1u);
  bookmarkOpened(info_, r, 1);
  // The text up to 4 closes nothing: the end of "z" at 4 waits for its start, not passed over.
  EXPECT_EQ(bookmarkEndsInRange(info_, r, 1, 4), MSWord_NoBookmark);
  // The range 1 to 4 did not give the start at 4, so it is found here: a range of starts leaves
  // out its last position.
  ASSERT_EQ(bookmarkStartsInRange(info_, 4, 8, &cp), 2u);
  EXPECT_EQ(cp, 4u);
  bookmarkOpened(info_, z, 2);
  // A range of no length at 4 finds the end that was held back above, now that "z" is open.
  ASSERT_EQ(bookmarkEndsInRange(info_, z, 4, 4), 2u);
  bookmarkClosed(info_);
  // A range of ends includes its last position: the end at 8 belongs to 4 to 8.
  EXPECT_EQ(bookmarkEndsInRange(info_, r, 4, 8), 1u);
}

// The last le16(5) in the name table announces five characters that are not there. Reading stops
// at that name, the two complete ones are kept, and the builder does not fail.
TEST_F(PositionTablesTest, BookmarkNamesThatRunOutKeepTheBookmarksRead) {
  DocFile doc;
  doc.ccpText(20);
  // Three bookmarks announced, the names of two there; the second ends before the first.
  std::string sttb = le16(0xFFFF) + le16(3) + le16(0) + le16(1) + le16('x') + le16(1) + le16('y') + le16(5);
  doc.addTable(kPairSttbfBkmk, sttb);
  doc.addTable(kPairPlcfBkf, cps({1, 2, 3, 20}) + le32(0) + le32(1) + le32(2));
  doc.addTable(kPairPlcfBkl, cps({9, 4, 12, 20}));
  ASSERT_EQ(open(write(doc)), 0);
  ASSERT_EQ(buildBookmarksTable(info_), 0);
  ASSERT_NE(bookmarkGetAnchor(info_, 0), nullptr);
  ASSERT_NE(bookmarkGetAnchor(info_, 1), nullptr);
  EXPECT_EQ(bookmarkGetAnchor(info_, 2), nullptr) << "the bookmark without a name is not kept";
  bookmarkNewSection(info_, 0, 20);
  Edr_Object *a = reinterpret_cast<Edr_Object *>(0x10), *b = reinterpret_cast<Edr_Object *>(0x20);
  uint32_t cp = 0;
  ASSERT_EQ(bookmarkStartsInRange(info_, 0, 2, &cp), 0u);
  bookmarkOpened(info_, a, 0);
  ASSERT_EQ(bookmarkStartsInRange(info_, 2, 3, &cp), 1u);
  bookmarkOpened(info_, b, 1);
  // The start at 3 belongs to the bookmark that was dropped, so nothing is found, although the
  // position table still lists it.
  EXPECT_EQ(bookmarkStartsInRange(info_, 3, 4, &cp), MSWord_NoBookmark);
  // Ends sorted: the second closes at 4 before the first at 9.
  EXPECT_EQ(bookmarkEndsInRange(info_, b, 3, 5), 1u);
}

// A story table of stories at the CPs (Word 97: one FTXBXS per story with its box count), and a break table.
void textBoxes(DocFile *doc, const std::vector<uint32_t> &stories, const std::vector<int32_t> &boxes,
               const std::vector<uint32_t> &breaks) {
  // The list of stories has one position more than there are box counts, as its last value closes
  // the last story.
  std::string plc = cps(stories);
  // An entry is 22 bytes, the box count and 18 zero bytes, which with its position makes the 26
  // bytes per story that the reader expects.
  for (int32_t n : boxes) plc += le32(static_cast<uint32_t>(n)) + std::string(18, '\0');
  doc->addTable(kPairPlcftxbxTxt, plc);
  // With no breaks given the break table is left out, rather than written empty.
  if (breaks.empty()) return;
  std::string bkd = cps(breaks);
  // There is one break entry of 6 zero bytes fewer than there are positions, since the last
  // position only closes the table.
  for (size_t i = 0; i + 1 < breaks.size(); i++) bkd += std::string(6, '\0');
  doc->addTable(kPairPlcfTxbxBkd, bkd);
}

// Box k of a story shows the text from its k-th break to the next one, so box 1 of story 0 gets 12
// to 20. The break table covers both stories in one row: its first three entries belong to story 0
// and the fourth to story 1.
TEST_F(PositionTablesTest, ALinkedTextBoxShowsItsShareOfTheStory) {
  DocFile doc;
  doc.ccpText(10);
  // Story 0 of 30 CPs shared by three boxes that break at 12 and 20; story 1 alone.
  textBoxes(&doc, {0, 30, 40}, {3, 1}, {0, 12, 20, 30, 40});
  ASSERT_EQ(open(write(doc)), 0);
  ASSERT_EQ(buildTextBoxPlcfs(info_), 0);
  struct Case {
    uint32_t story, box, start, end;
  };
  // The box number 0xFFFF asks for the whole story, whatever its breaks are.
  const Case cases[] = {{0, 0, 0, 12}, {0, 1, 12, 20}, {0, 2, 20, 30}, {0, 0xFFFF, 0, 30}, {1, 0, 30, 40}};
  for (const Case &c : cases) {
    // Starting at 99, which no case expects, shows a result that was never written.
    uint32_t start = 99, end = 99;
    ASSERT_EQ(getTxbxTextSttEndCp(c.story, c.box, info_, &start, &end), 0) << c.story << " " << c.box;
    EXPECT_EQ(start, c.start) << c.story << " " << c.box;
    EXPECT_EQ(end, c.end) << c.story << " " << c.box;
  }
  EXPECT_EQ(info_->linkedTextBoxes, 1);
  uint32_t start = 0, end = 0;
  // There are only two stories, so index 2 is an error, unlike a box number that is too high,
  // which the next test covers.
  EXPECT_EQ(getTxbxTextSttEndCp(2, 0, info_, &start, &end), MSWord_Err_TextBoxIndex);
}

// The number of boxes a story claims is not enough to index the break table. Box 2 is within the
// claimed five but past the two entries, and box 4000 is past both; each gives an empty range and
// no error.
TEST_F(PositionTablesTest, ABoxPastTheBreakTableShowsNothing) {
  DocFile doc;
  doc.ccpText(10);
  // The story says five boxes share it; the break table has two entries from its start.
  textBoxes(&doc, {0, 30}, {5}, {0, 12, 30});
  ASSERT_EQ(open(write(doc)), 0);
  ASSERT_EQ(buildTextBoxPlcfs(info_), 0);
  uint32_t start = 0, end = 0;
  // Box 1 has the last entry there is, from 12 to the end of the story at 30.
  ASSERT_EQ(getTxbxTextSttEndCp(0, 1, info_, &start, &end), 0);
  EXPECT_EQ(start, 12u);
  EXPECT_EQ(end, 30u);
  ASSERT_EQ(getTxbxTextSttEndCp(0, 2, info_, &start, &end), 0);
  EXPECT_EQ(start, end) << "box 2 lies past the table";
  ASSERT_EQ(getTxbxTextSttEndCp(0, 4000, info_, &start, &end), 0);
  EXPECT_EQ(start, end);
}

TEST_F(PositionTablesTest, TheShapeAddressAtACpOfTheMainText) {
  DocFile doc;
  doc.ccpText(50);
  // The 26 bytes are the shape number, the four edges, a word of flags and a last long. The
  // wrapping kind sits in the flags from bit 5 up, so 2 << 5 is read back as 2.
  std::string fspa = le32(1025) + le32(100) + le32(200) + le32(1540) + le32(920) + le16(2 << 5) + le32(0);
  doc.addTable(kPairPlcSpaMom, cps({7, 50}) + fspa);
  ASSERT_EQ(open(write(doc)), 0);
  ASSERT_EQ(buildSpa(info_), 0);
  info_->subDocument = MSWord_SubDoc_Main;
  FSPA got{};
  ASSERT_EQ(getFSPA(7, &got, info_), 0);
  EXPECT_EQ(got.spid, 1025);
  EXPECT_EQ(got.xaRight, 1540);
  EXPECT_EQ(got.wr, 2);
  // As with fields, the position has to match exactly: 3 comes before the only shape at 7.
  EXPECT_EQ(getFSPA(3, &got, info_), MSWord_Err_NoFspa);
  // The lookup follows the current story. Footnotes have no shape addresses, and that gives a
  // different error from a position without a shape.
  info_->subDocument = MSWord_SubDoc_Footnotes;
  EXPECT_EQ(getFSPA(7, &got, info_), MSWord_Err_NoDataStream);
}

// ---- Pictures and OLE objects --------------------------------------------------------------------------

// A picture header: lcb, cbHeader, mm, the goal size and scales.
std::string picf(uint32_t lcb, uint16_t cbHeader, uint16_t mm, uint16_t dxaGoal, uint16_t dyaGoal, uint16_t mx,
                 uint16_t my, size_t size) {
  // The size of the buffer is separate from the two lengths written into it, so a test can make a
  // header that disagrees with its own fields. Bytes that are not set stay zero.
  std::string h(size, '\0');
  place(&h, 0, le32(lcb) + le16(cbHeader) + le16(mm));
  place(&h, 28, le16(dxaGoal) + le16(dyaGoal) + le16(mx) + le16(my));
  return h;
}

// Sets up a reader state over a small file, together with a document for the pictures to be made
// in. The run, paragraph and section are members linked by pointers, leading from the run to the
// model state, and they are set up again for each file, while the document lives until the test
// ends.
class PictureTest : public doc_test::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    // The graphics services are installed for the whole program, so TearDown takes them out again
    // for the tests that follow.
    Edr_Services_installGraphics(Display_graphicsServices());
  }
  void TearDown() override {
    if (info_ != nullptr) {
      // The model state refers to both the reader state and the document, so it goes first, then
      // the reader state, then the root handle and last the document.
      MSWord_Edr_Document_destroy(&info_->edrDocument);
      wordDocInfo_destroy(info_);
    }
    if (document_ != nullptr) {
      Edr_Obj_releaseHandle(document_, root2_);
      Edr_destroy(document_);
    }
    Edr_Services_installGraphics(nullptr);
    DocTest::TearDown();
  }
  // A reader state over the file of the streams with its model state, and a paragraph and run to build
  // pictures in.
  void start(const DocFile &doc, const std::vector<std::pair<std::u16string, std::string>> &more) {
    std::vector<std::pair<std::u16string, std::string>> streams = {{u"WordDocument", doc.word}, {u"1Table", doc.table}};
    streams.insert(streams.end(), more.begin(), more.end());
    // The previous file is still open in the reader state while the next one is written, so every
    // file needs a new name.
    const std::string file = path("picture" + std::to_string(files_++) + ".doc");
    writeCompound(ctx_, file, streams);
    openFile(file);
  }
  // Opens a file in place of the one before. A failed ASSERT leaves only this helper and not the
  // test that called it.
  void openFile(const std::string &file) {
    if (info_ != nullptr) {
      MSWord_Edr_Document_destroy(&info_->edrDocument);
      wordDocInfo_destroy(info_);
    }
    ASSERT_EQ(wordDocInfo_create(&info_), 0);
    info_->ctx = ctx_;
    Url *url = urlOf(file);
    // The order matters: the streams and the information block come out of the opened file, and
    // the model state is built on a reader state that already has them.
    ASSERT_EQ(Ole_docFile_open(url, &info_->oleFile, ctx_), 0);
    Url_destroy(url);
    ASSERT_EQ(openDocumentStreamsAndFIB(info_), 0);
    // The document is made once and kept for later files.
    if (document_ == nullptr) {
      ASSERT_EQ(Edr_create(ctx_, &document_, &root2_), 0);
    }
    ASSERT_EQ(MSWord_Edr_Document_create(document_, root2_, info_, nullptr, &info_->edrDocument), 0);
    // Resetting the three levels keeps settings of an earlier file, such as fcPic, from reaching
    // the next one. The section leads to the new model state, as the old one is already destroyed.
    section_ = {};
    section_.state = info_->edrDocument;
    initSEP(&section_.sep);
    paragraph_ = {};
    paragraph_.section = &section_;
    run_ = {};
    run_.paragraph = &paragraph_;
    initCHP(&run_.chp);
  }
  // The width and height of a picture group's content group.
  void size(Edr_Object *picture, int32_t *width, int32_t *height) {
    // The size is set on the first child of the picture group, not on the group itself.
    Edr_Object *content = nullptr;
    ASSERT_EQ(Edr_Obj_getFirstChild(document_, picture, &content), 0);
    ASSERT_NE(content, nullptr);
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(document_, content, &rule), 0);
    ASSERT_NE(rule, nullptr);
    // A property that is missing gives -1, which no test expects as a size. Both values are copied
    // out before the rule they point into is destroyed.
    const Edr_Style_Property *w = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Width);
    const Edr_Style_Property *h = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Height);
    *width = w != nullptr ? w->data.number : -1;
    *height = h != nullptr ? h->data.number : -1;
    Edr_StyleRule_destroy(rule);
    Edr_Obj_releaseHandle(document_, content);
  }

  wordDocInfo *info_ = nullptr;
  Edr *document_ = nullptr;
  Edr_Object *root2_ = nullptr;
  MSWord_Edr_Section section_{};
  MSWord_Edr_Paragraph paragraph_{};
  MSWord_Edr_TextGroup run_{};
  int files_ = 0;
};

TEST_F(PictureTest, PictureHeadersOfTheWrongSizeOrKindFail) {
  struct Case {
    const char *what;
    std::string data;
    long err;
  };
  // Each header is wrong in one respect only. The first gives its length as 58 where a Word 97
  // header has 68 bytes, the second has a correct length but ends after 40 bytes, and the last two
  // are whole but of a kind that is refused.
  const Case cases[] = {
      {"a Word 97 header that says 58 bytes", picf(58, 58, 8, 1440, 1440, 1000, 1000, 58), MSWord_Err_PictureHeader},
      {"a header cut short", picf(68, 68, 8, 1440, 1440, 1000, 1000, 68).substr(0, 40), MSWord_Err_ShortPicture},
      {"mm 98", picf(68, 68, 98, 1440, 1440, 1000, 1000, 68), MSWord_Err_PictureKind98},
      {"mm 99", picf(68, 68, 99, 1440, 1440, 1000, 1000, 68), MSWord_Err_PictureKind99},
  };
  for (const Case &c : cases) {
    DocFile doc;
    start(doc, {{u"Data", c.data}});
    run_.chp.fcPic = 0;
    // Starting from null lets the check below show that a failure hands out no object.
    Edr_Object *made = nullptr;
    EXPECT_EQ(MSWord_Edr_Embedded_picture(&run_, 0, &made), c.err) << c.what;
    EXPECT_EQ(made, nullptr) << c.what;
  }
  // Without a Data stream the picture fails before any header is read.
  DocFile doc;
  start(doc, {});
  Edr_Object *made = nullptr;
  EXPECT_EQ(MSWord_Edr_Embedded_picture(&run_, 0, &made), MSWord_Err_NoDataStream);
}

TEST_F(PictureTest, AMetafilePictureTakesItsGoalSizeByItsScales) {
  DocFile doc;
  // An empty metafile: lcb equal to cbHeader; 1440 twips at 500 per mille is half an inch.
  start(doc, {{u"Data", std::string(16, 'x') + picf(68, 68, 8, 1440, 2880, 500, 1000, 68)}});
  // The offset 16 skips the "x" bytes in front, so the header is found only if the offset is used.
  run_.chp.fcPic = 16;
  Edr_Object *made = nullptr;
  ASSERT_EQ(MSWord_Edr_Embedded_picture(&run_, 0, &made), 0);
  ASSERT_NE(made, nullptr);
  uint32_t type = 0;
  EXPECT_EQ(Edr_Obj_getGroupType(document_, made, &type), 0);
  EXPECT_EQ(type, msword_model::kPictureGroup);
  int32_t width = 0, height = 0;
  size(made, &width, &height);
  // Sizes are 16.16 fixed point inches: 0x10000 is one inch. A width of 1440 twips is one inch,
  // and 500 per mille of it is 0x8000; a height of 2880 twips at full scale is two inches.
  EXPECT_EQ(width, 0x8000);
  EXPECT_EQ(height, 2 * 0x10000);
  Edr_Obj_releaseHandle(document_, made);
}

TEST_F(PictureTest, AnOleObjectIsShownOnlyThroughAnAnisotropicPresentation) {
  // Both rounds differ only in the mapping mode, 1 or 8, so the mode alone decides whether a group
  // is made.
  for (uint16_t mm : {1, 8}) {
    // The object pool's storage "_7" with its scales (x at 500 per mille) and a presentation of 2540 by 2540
    // hundredths of a millimetre.
    DocFile doc;
    // The file is built by hand because the object needs storages inside storages, while the other
    // tests write a flat list of streams.
    const std::string file = path("ole" + std::to_string(mm) + ".doc");
    {
      Url *url = urlOf(file);
      Ole_docFile *ole = nullptr;
      ASSERT_EQ(Ole_docFile_create(url, &ole, ctx_), 0);
      Url_destroy(url);
      int32_t pool = 0, object = 0;
      // Entry 0 is the root storage, the parent of the pool here and of the two document streams
      // below.
      ASSERT_EQ(Ole_entry_createDirectory(ole, 0, u"ObjectPool", nullptr, &pool), 0);
      ASSERT_EQ(Ole_entry_createDirectory(ole, pool, u"_7", nullptr, &object), 0);
      // The horizontal scale is at byte 44 and the vertical one at 48, both per mille.
      std::string pic(50, '\0');
      place(&pic, 44, le16(500));
      place(&pic, 48, le16(1000));
      const std::vector<std::tuple<int32_t, std::u16string, std::string>> streams = {
          {0, u"WordDocument", doc.word},
          {0, u"1Table", doc.table},
          {object, u"\x0003PIC", pic},
          {object, u"\x0003META", le16(mm) + le16(2540) + le16(2540) + le16(0) + std::string(20, '\0')}};
      for (const auto &[parent, name, data] : streams) {
        Ole_stream *s = nullptr;
        ASSERT_EQ(Ole_stream_createByName(ole, &s, parent, name.c_str()), 0);
        if (!data.empty()) {
          EXPECT_EQ(Ole_stream_writeGeneric(s, data.data(), static_cast<uint32_t>(data.size())), 0);
        }
        Ole_stream_close(&s);
      }
      // The file is synced and closed inside this block, before openFile opens it for reading.
      ASSERT_EQ(Ole_docFile_sync(ole), 0);
      Ole_docFile_close(&ole);
    }
    openFile(file);
    run_.chp.fOle2 = 1;
    // For an OLE object fcPic is not an offset: 7 names the storage "_7" in the pool.
    run_.chp.fcPic = 7;
    Edr_Object *made = nullptr;
    // Both modes return 0: a presentation that cannot be shown is not an error, it just leaves no
    // object.
    EXPECT_EQ(MSWord_Edr_Embedded_ole2Object(&run_, 0, &made), 0) << mm;
    if (mm != 8) {
      EXPECT_EQ(made, nullptr) << "no group for a presentation that is not anisotropic";
      continue;
    }
    ASSERT_NE(made, nullptr);
    int32_t width = 0, height = 0;
    size(made, &width, &height);
    // 2540 hundredths of a millimetre are 25.4 mm, or one inch. Half of that is 0x8000, and the
    // height at full scale is 0x10000.
    EXPECT_EQ(width, 0x8000);
    EXPECT_EQ(height, 0x10000);
    Edr_Obj_releaseHandle(document_, made);
  }
}

}  // namespace
