// The DOC save's disk pages: runs and paragraphs packed into CHPX and PAPX pages, property lists shared with
// the most recent one only, long paragraph lists moved to the Data stream, pages numbered as they fill, and
// the bin tables over them.
#include <string>
#include <vector>

#include "../src/export_internal.h"
#include "doc_fixture.h"
#include "msword/list_records.h"
#include "msword/model.h"
#include "msword/reader.h"
#include "package/ole.h"
#include "url/url.h"

namespace {

// Reads four bytes as a little-endian number, so 00 04 00 00 gives 1024. The top byte is widened
// before its shift, because an int cannot hold a byte of 0x80 or more moved up by 24 bits.
uint32_t u32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Feeds the page builder directly, without a whole save, so that a test can look at the pages
// still being filled in memory. The output streams are real ones, since full pages and long lists
// are written out along the way.
class ExportPagesTest : public doc_test::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    Url *url = urlOf(path("pages.doc"));
    ASSERT_EQ(Ole_docFile_create(url, &ec_.output, ctx_), 0);
    Url_destroy(url);
    ASSERT_EQ(Ole_stream_createByName(ec_.output, &ec_.outData, 0, u"Data"), 0);
    ASSERT_EQ(Ole_stream_createByName(ec_.output, &ec_.outWordDocument, 0, u"WordDocument"), 0);
    ec_.document = doc_;
    ec_.ctx = ctx_;
    MSWord_initFIB(&ec_);
    MSWord_ExpMgr_initialise(&ec_);
    // Pages are numbered by their offset divided by 512, so 1024 makes the first one page 2. The
    // page numbers expected in the tests below rest on this value.
    ec_.mgr.firstFkpOffset = 1024;
  }
  // Undoes the set-up from the inside out: the page manager first, then the two streams, then the
  // compound file that holds them.
  void TearDown() override {
    MSWord_ExpMgr_finalise(&ec_);
    Ole_stream_close(&ec_.outWordDocument);
    Ole_stream_close(&ec_.outData);
    Ole_docFile_close(&ec_.output);
    DocTest::TearDown();
  }
  // A page is 512 bytes. Its last byte, 511, counts the entries, and the front holds one file
  // offset more than that count, because each entry ends where the next begins. The entries follow
  // those offsets.
  const uint8_t *chpx() const { return ec_.mgr.chpxBuffer; }
  const uint8_t *papx() const { return ec_.mgr.papxBuffer; }
  // The word offset of run i's CHPX in the current page.
  uint8_t rgb(uint32_t i) const { return chpx()[4 * (chpx()[511] + 1) + i]; }
  // A paragraph's entry takes 13 bytes and starts with the word offset of its list. With two
  // paragraphs the offsets take 4 * 3 = 12 bytes, so the entries begin at bytes 12 and 25.
  uint8_t bxOffset(uint32_t i) const { return papx()[4 * (papx()[511] + 1) + 13 * i]; }
  MSWord_ExportContext ec_{};
};

TEST_F(ExportPagesTest, ARunSharesOnlyTheMostRecentCharacterProperties) {
  const uint8_t bold[] = {0x35, 0x08, 0x01};
  const uint8_t italic[] = {0x36, 0x08, 0x01};
  // Five adjoining runs follow: bold, bold, italic, bold and none. The second repeats its
  // neighbour, while the fourth repeats a list that the italic one has since displaced.
  ASSERT_EQ(MSWord_ExpMgr_FKP_addCHPX(&ec_, 1024, 1030, 3, bold), 0);
  ASSERT_EQ(MSWord_ExpMgr_FKP_addCHPX(&ec_, 1030, 1040, 3, bold), 0);
  ASSERT_EQ(MSWord_ExpMgr_FKP_addCHPX(&ec_, 1040, 1050, 3, italic), 0);
  ASSERT_EQ(MSWord_ExpMgr_FKP_addCHPX(&ec_, 1050, 1060, 3, bold), 0);
  ASSERT_EQ(MSWord_ExpMgr_FKP_addCHPX(&ec_, 1060, 1070, 0, nullptr), 0);
  EXPECT_EQ(chpx()[511], 5);
  const uint32_t fcs[] = {1024, 1030, 1040, 1050, 1060, 1070};
  for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(u32(chpx() + 4 * i), fcs[i]) << i;
  EXPECT_EQ(rgb(0), rgb(1)) << "a repeat of the most recent list reuses it";
  EXPECT_NE(rgb(2), rgb(0));
  EXPECT_NE(rgb(3), rgb(0)) << "a list equal only to an older one is stored again";
  EXPECT_EQ(rgb(4), 0) << "a run without properties takes no room";
  // The stored offset counts words, so it is doubled to reach the byte. There a length byte of 3
  // stands before the list itself, whose first byte is the low half of 0x0835.
  EXPECT_EQ(chpx()[2 * rgb(3)], 3);
  EXPECT_EQ(chpx()[2 * rgb(3) + 1], 0x35);
  EXPECT_EQ(ec_.fib.longs[msword_export_fib::kPnChpFirst], 2u);
}

// One paragraph's entries take 4 * 2 + 13 = 21 bytes, and a list must start on an even byte and
// end by byte 510. With its one length byte, 487 takes 488 and starts at 22. An even 488 needs two
// length bytes and would start at 20, as would 489 with one, so both move to the Data stream.
TEST_F(ExportPagesTest, AParagraphListTooLongForAPageGoesToTheDataStream) {
  struct Case {
    uint32_t length;
    bool inData;
  };
  // 487 bytes still fit an empty page; an even 488 bytes would run into the page's own entries.
  const Case cases[] = {{487, false}, {488, true}, {489, true}, {100, false}};
  uint32_t fc = 1024;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<uint8_t> list(c.length, 0x11);
    list[0] = 7;  // the istd
    list[1] = 0;
    const uint32_t dataBefore = Ole_stream_tell(ec_.outData);
    const uint32_t pageBefore = ec_.mgr.papxPage;
    ASSERT_EQ(MSWord_ExpMgr_FKP_addPAPX(&ec_, fc, fc + 2, nullptr, c.length, list.data()), 0);
    fc += 2;
    const uint32_t count = papx()[511];
    const uint32_t at = 2u * bxOffset(count - 1);
    ASSERT_GT(at, 4 * (count + 1) + 13 * count - 1) << "the list lies past the page's entries";
    // A first byte other than zero stands for twice its value less one, so 244 means 487 bytes.
    // Zero says that the next byte holds half of an even length, so 0 and 4 mean 8 bytes.
    const uint32_t stored = papx()[at] != 0 ? 2u * papx()[at] - 1 : 2u * papx()[at + 1];
    const uint8_t *bytes = papx() + at + (papx()[at] != 0 ? 1 : 2);
    EXPECT_LE(at + (papx()[at] != 0 ? 1 : 2) + stored, 510u);
    if (c.inData) {
      // What stays in the page is the two-byte istd, a two-byte opcode and a four-byte offset into
      // the Data stream.
      EXPECT_EQ(stored, 8u);
      EXPECT_EQ(bytes[0], 7);
      EXPECT_EQ(bytes[2] | bytes[3] << 8, 0x6646) << "sprmPHugePapx";
      const uint32_t offset = u32(bytes + 4);
      EXPECT_EQ(offset % 2, 0u);
      // The offset may lie past the old end of the stream, because it has to be even and a list of
      // odd length can leave the stream at an odd position.
      EXPECT_GE(offset, dataBefore);
      // In the Data stream a two-byte length comes before the list, and the istd is left out
      // because the page keeps it. For 488 bytes the stream ends at offset + 2 + 486.
      EXPECT_EQ(Ole_stream_tell(ec_.outData), offset + 2 + c.length - 2);
    } else {
      EXPECT_EQ(stored, c.length);
      EXPECT_EQ(Ole_stream_tell(ec_.outData), dataBefore);
    }
    (void)pageBefore;
  }
}

TEST_F(ExportPagesTest, AFullPageIsWrittenAndTheNextTakesTheLargerPageNumberPlusOne) {
  const uint8_t para[] = {0, 0, 0x16, 0x24, 0x01};
  ASSERT_EQ(MSWord_ExpMgr_FKP_addPAPX(&ec_, 1024, 1026, nullptr, sizeof para, para), 0);
  ASSERT_EQ(MSWord_ExpMgr_FKP_addCHPX(&ec_, 1024, 1026, 0, nullptr), 0);
  EXPECT_EQ(ec_.mgr.papxPage, 2u) << "the first page of the first kind";
  EXPECT_EQ(ec_.mgr.chpxPage, 3u) << "the page after the other kind's";
  // Distinct lists fill the PAPX page; its next page comes after both.
  uint32_t fc = 1026;
  uint8_t list[40] = {0, 0};
  int added = 0;
  // Each list needs 42 bytes with its length and 17 more for its entry, so a page is full after
  // about nine paragraphs. The limit of 100 only ends the loop should the page never change.
  while (ec_.mgr.papxPage == 2 && added < 100) {
    // The counter makes each list differ from the one before. Equal lists would share one copy and
    // the page would fill far more slowly.
    list[2] = static_cast<uint8_t>(added);
    list[3] = static_cast<uint8_t>(added >> 8);
    ASSERT_EQ(MSWord_ExpMgr_FKP_addPAPX(&ec_, fc, fc + 2, nullptr, sizeof list, list), 0);
    fc += 2;
    added++;
  }
  // The larger of the two current page numbers is 3, the character page, so the new paragraph page
  // becomes 4. Taking 2 + 1 would give two pages the same place in the stream.
  EXPECT_EQ(ec_.mgr.papxPage, 4u);
  EXPECT_EQ(ec_.fib.longs[msword_export_fib::kCpnBtePap], 2u);
  EXPECT_EQ(papx()[511], 1) << "the paragraph that did not fit opens the new page";
  // The loop has already moved fc past the last paragraph, so that paragraph began at fc - 2.
  EXPECT_EQ(u32(papx()), fc - 2);
  // The full page went to its place in the stream.
  EXPECT_GE(Ole_stream_size(ec_.outWordDocument), 3u * 512);
}

TEST_F(ExportPagesTest, BinTablesJoinRangesOfOnePage) {
  Export_Bte *bte = nullptr;
  ASSERT_EQ(Export_Bte_create(ctx_, &bte), 0);
  ASSERT_EQ(Export_Bte_addEntry(bte, 1024, 1100, 1), 0);
  ASSERT_EQ(Export_Bte_addEntry(bte, 1100, 1300, 1), 0);
  ASSERT_EQ(Export_Bte_addEntry(bte, 1300, 1400, 2), 0);
  ASSERT_EQ(Export_Bte_addEntry(bte, 1400, 1400, 3), 0) << "an empty range adds nothing";
  // The two ranges on page 1 become one from 1024 to 1300. There is one offset more than there are
  // pages, and the last, 1400, closes the table.
  ASSERT_EQ(bte->count, 2);
  EXPECT_EQ(bte->fcs[0], 1024u);
  EXPECT_EQ(bte->fcs[1], 1300u);
  EXPECT_EQ(bte->fcs[2], 1400u);
  EXPECT_EQ(bte->pages[0], 1u);
  EXPECT_EQ(bte->pages[1], 2u);
  Export_Bte_destroy(bte);
}

class ExportListPassTest : public ExportPagesTest {
 protected:
  // The pass only borrows the list table, which is why the tear-down finalises the pass before it
  // destroys the table.
  void SetUp() override {
    ExportPagesTest::SetUp();
    ASSERT_EQ(Export_List_create(nullptr, &lists_), 0);
    ASSERT_EQ(EdrParser_PropertyPass_begin(&pass_, &ec_, nullptr, 1, 1024), 0);
    pass_.lists = lists_;
  }
  void TearDown() override {
    EdrParser_PropertyPass_finalise(&pass_);
    Export_List_destroy(lists_);
    ExportPagesTest::TearDown();
  }
  // A paragraph in the list of the lsid at level 1, numbered from start in the format.
  Edr_Object *listed(uint32_t lsid, int32_t start, uint8_t nfc) {
    Edr_Object *p = group(root_, msword_model::kParagraph);
    Export_Lst *lst = nullptr;
    EXPECT_EQ(Export_Lst_create(&lst), 0);
    Export_Lst_setLsid(lst, lsid);
    Export_Lvl *lvl = nullptr;
    EXPECT_EQ(Export_Lvl_create(&lvl), 0);
    Export_Lvl_setIStartAt(lvl, start);
    Export_Lvl_setNfc(lvl, nfc);
    Export_Lst_setLvl(lst, 1, lvl);
    // The list definition hangs on the private data, and the private data is handed to the
    // paragraph together with its release function. The test therefore frees neither.
    auto *data = static_cast<Export_ParagraphPrivData *>(Pal_Mem_calloc(1, sizeof(Export_ParagraphPrivData)));
    data->list = lst;
    EXPECT_EQ(Edr_Obj_setPrivData(doc_, p, data, Export_copyParagraphPrivData, Export_dumpParagraphPrivData,
                                  Export_releaseParagraphPrivData),
              0);
    return p;
  }
  // The ilfo the paragraph's list properties name.
  uint16_t ilfo(Edr_Object *paragraph) {
    // The property list is emptied first so that the 7 bytes checked below belong to this
    // paragraph alone: a two-byte opcode with a one-byte level, then a two-byte opcode with a
    // two-byte number.
    Export_Grpprl_removeAll(pass_.paragraph);
    EXPECT_EQ(EdrParser_Fkp_parseList(&pass_, doc_, paragraph), 0);
    const uint8_t *b = pass_.paragraph->bytes;
    EXPECT_EQ(pass_.paragraph->length, 7u) << "sprmPIlvl and sprmPIlfo";
    // A failed EXPECT does not stop the test, so this return keeps the reads below inside the
    // list. Zero equals none of the numbers the tests expect.
    if (pass_.paragraph->length != 7) return 0;
    EXPECT_EQ(b[0] | b[1] << 8, 0x260A) << "the level before the override";
    EXPECT_EQ(b[2], 0) << "level 1";
    EXPECT_EQ(b[3] | b[4] << 8, 0x460B);
    return static_cast<uint16_t>(b[5] | b[6] << 8);
  }
  Export_List *lists_ = nullptr;
  EdrParser_PropertyPass pass_{};
};

TEST_F(ExportListPassTest, ParagraphsOfOneListShareAnLfoAndOthersGetOverrides) {
  EXPECT_EQ(ilfo(listed(77, 1, 0)), 1);
  EXPECT_EQ(ilfo(listed(77, 1, 0)), 1) << "the same list and numbering";
  EXPECT_EQ(Export_List_getNoOfLfo(lists_), 1u);
  // A restart at 5: a start-at override in a new LFO.
  EXPECT_EQ(ilfo(listed(77, 5, 0)), 2);
  // Override numbers count from 1 in the order they are made, and so do the levels here, although
  // the level in the file counts from 0.
  const Export_LfoLvl *restart = Export_Lfo_getLfoLvl(Export_List_getLfoByIndex(lists_, 2), 1);
  ASSERT_NE(restart, nullptr);
  EXPECT_TRUE(Export_LfoLvl_isfStartAt(restart));
  EXPECT_EQ(Export_LfoLvl_getIStartAt(restart), 5);
  EXPECT_EQ(ilfo(listed(77, 5, 0)), 2) << "the restart's LFO serves the next paragraph at 5";
  // Another number format: a formatting override.
  EXPECT_EQ(ilfo(listed(77, 1, 4)), 3);
  const Export_LfoLvl *format = Export_Lfo_getLfoLvl(Export_List_getLfoByIndex(lists_, 3), 1);
  ASSERT_NE(format, nullptr);
  EXPECT_TRUE(Export_LfoLvl_isfFormatting(format));
  // Another list has its own definition and LFO.
  EXPECT_EQ(ilfo(listed(78, 1, 0)), 4);
  // Four overrides stand over two definitions, because the restart and the other format both still
  // refer to list 77.
  EXPECT_EQ(lists_->lstCount, 2u);
}

TEST_F(ExportListPassTest, ALevelTakesItsIndentsFromTheParagraphStyleAndItsNumbersLookFromTheListStyle) {
  ec_.privData = &record_;
  Export_Stylesheet *sheet = nullptr;
  ASSERT_EQ(Export_Stylesheet_create(&ec_, &sheet), 0);
  pass_.stylesheet = sheet;
  Edr_Object *p = listed(90, 1, 0);
  // The paragraph's style: an indent, a first-line indent and a bold that the level's filter leaves out.
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  Edr_Style_Property prop;
  Edr_Style_initialiseProperty(&prop);
  // Lengths are in 65536ths of an inch and the file uses twips, 1440 to the inch. Half an inch
  // becomes 720 and minus a quarter becomes -360.
  Edr_Style_setPropertyLength(&prop, Edr_Style_PropertyType_MarginLeft, 65536 / 2);
  ASSERT_EQ(Edr_StyleRule_addProperty(rule, &prop), 0);
  Edr_Style_setPropertyLength(&prop, Edr_Style_PropertyType_TextIndent, -65536 / 4);
  ASSERT_EQ(Edr_StyleRule_addProperty(rule, &prop), 0);
  Edr_Style_setPropertyType(&prop, Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Bold);
  ASSERT_EQ(Edr_StyleRule_addProperty(rule, &prop), 0);
  uint32_t atom = 0;
  ASSERT_EQ(Word_Style_addRule(doc_, record_.styles->sheet, record_.styles, nullptr, &rule, &atom), 0);
  ASSERT_EQ(Edr_Obj_setGroupStyle(doc_, p, atom), 0);
  // The number's look: italic, in the list style of the paragraph's inline rule; the level shows a number.
  Edr_StyleRule *look = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&look), 0);
  Edr_Style_setPropertyType(&prop, Edr_Style_PropertyType_FontStyle, Edr_Style_PropertyValue_Italic);
  ASSERT_EQ(Edr_StyleRule_addProperty(look, &prop), 0);
  Edr_StyleRule *inline_ = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&inline_), 0);
  Edr_Style_setPropertyRule(&prop, Edr_Style_PropertyType_ListStyleType, look);
  ASSERT_EQ(Edr_StyleRule_addProperty(inline_, &prop), 0);
  Edr_Style_destroyProperty(&prop);
  ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, p, inline_), 0);
  Export_ParagraphPrivData *data = nullptr;
  {
    void *d = nullptr;
    ASSERT_EQ(Edr_Obj_getPrivData(doc_, p, &d), 0);
    data = static_cast<Export_ParagraphPrivData *>(d);
  }
  // The 0 is the place where the number goes and not a terminator, so the length of 2 is passed
  // along with the text.
  const char16_t number[2] = {0, u'.'};
  ASSERT_EQ(Export_Lvl_setXst(Export_Lst_getLvl(data->list, 1), number, 2), 0);
  EXPECT_EQ(ilfo(p), 1);
  const Export_Lvl *written = Export_Lst_getLvl(Export_List_findLstById(lists_, 90), 1);
  ASSERT_NE(written, nullptr);
  uint8_t *bytes = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(Export_Lvl_getGrpprlPapx(written, &bytes, &n), 0);
  // Values are little-endian: D0 02 is 0x02D0, or 720, and 98 FE is 0xFE98, or -360 as a signed
  // 16-bit number.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), n), std::string("\x0F\x84\xD0\x02\x11\x84\x98\xFE", 8))
      << "sprmPDxaLeft80 720 and sprmPDxaLeft180 -360, no bold";
  Pal_Mem_free(bytes);
  ASSERT_EQ(Export_Lvl_getGrpprlChpx(written, &bytes, &n), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), n), std::string("\x36\x08\x01\x5D\x08\x01", 6))
      << "sprmCFItalic and sprmCFItalicBi";
  Pal_Mem_free(bytes);
  // The pass outlives this test body and is finalised in the tear-down, so it must let go of the
  // stylesheet before the sheet is destroyed.
  pass_.stylesheet = nullptr;
  Export_Stylesheet_destroy(sheet);
  for (int32_t i = 0; i < record_.fontCount; i++) Pal_Mem_free(record_.fonts[i].name);
  Pal_Mem_free(record_.fonts);
  record_.fonts = nullptr;
  record_.fontCount = 0;
}

}  // namespace
