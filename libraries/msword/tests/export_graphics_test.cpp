// The DOC save's table writers (header stories, fields, bookmarks, floating objects) and its pictures:
// copies from the source's Data stream, their goal size and scale, and the picture and object modifiers.
#include <cstring>
#include <string>

#include "../src/export_internal.h"
#include "doc_fixture.h"
#include "edr/stylesheet.h"
#include "msword/model.h"
#include "package/ole.h"
#include "reader_fixture.h"
#include "url/url.h"

namespace {

using namespace reader_test;

// Reads four bytes, low byte first. Each char goes through uint8_t because a plain char may be
// signed and would smear its sign over the higher bits; the top byte is widened to uint32_t so
// that shifting it by 24 cannot run into an int's sign bit. The index is not checked, so at + 3
// must lie inside the string.
uint32_t u32(const std::string &b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t u16(const std::string &b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// Holds an export context whose output is a real compound file with open Data and 1Table streams.
// A test builds content, runs exporters against ec_, and then calls output() to read back what
// reached the file. Because output() closes the streams first, every export whose bytes matter has
// to come before it.
class ExportGraphicsTest : public doc_test::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    ec_.document = doc_;
    ec_.ctx = ctx_;
    ec_.privData = &record_;
    MSWord_initFIB(&ec_);
    out_ = path("out.doc");
    Url *url = urlOf(out_);
    ASSERT_EQ(Ole_docFile_create(url, &ec_.output, ctx_), 0);
    Url_destroy(url);
    ASSERT_EQ(Ole_stream_createByName(ec_.output, &ec_.outData, 0, u"Data"), 0);
    ASSERT_EQ(Ole_stream_createByName(ec_.output, &ec_.outTable, 0, u"1Table"), 0);
  }
  // Streams are closed before the compound files that contain them, and the base fixture goes last
  // because ec_ still refers to its document and context. Tests that never call sourceData()
  // arrive here with srcData and source still null.
  void TearDown() override {
    closeOutput();
    Ole_stream_close(&ec_.srcData);
    Ole_docFile_close(&ec_.source);
    MSWord_ExpMgr_finalise(&ec_);
    DocTest::TearDown();
  }
  // Both output() and TearDown come through here, so a null output means there is nothing left to
  // close. The streams are closed before the sync, and the sync comes before the file is closed.
  void closeOutput() {
    if (ec_.output == nullptr) return;
    Ole_stream_close(&ec_.outData);
    Ole_stream_close(&ec_.outTable);
    Ole_docFile_sync(ec_.output);
    Ole_docFile_close(&ec_.output);
  }
  // A source whose Data stream holds the bytes.
  void sourceData(const std::string &data) {
    const std::string file = path("source.doc");
    writeCompound(ctx_, file, {{u"WordDocument", std::string(2, '\0')}, {u"Data", data}});
    Url *url = urlOf(file);
    ASSERT_EQ(Ole_docFile_open(url, &ec_.source, ctx_), 0);
    Url_destroy(url);
    ASSERT_EQ(Ole_stream_openByName(ec_.source, &ec_.srcData, 0, u"Data"), 0);
  }
  // The output's stream after the output is closed.
  std::string output(const char16_t *name) {
    closeOutput();
    Url *url = urlOf(out_);
    Ole_docFile *ole = nullptr;
    EXPECT_EQ(Ole_docFile_open(url, &ole, ctx_), 0);
    Url_destroy(url);
    Ole_stream *s = nullptr;
    std::string bytes;
    // A stream that cannot be opened gives an empty string, the same result as a stream of zero
    // length.
    if (Ole_stream_openByName(ole, &s, 0, name) == 0) {
      bytes.resize(Ole_stream_size(s));
      uint32_t got = 0;
      if (!bytes.empty()) Ole_stream_readBlock(s, static_cast<uint32_t>(bytes.size()), &got, bytes.data());
    }
    Ole_stream_close(&s);
    Ole_docFile_close(&ole);
    return bytes;
  }
  // A picture's content group: a style with the numbers, an attribute rule with its size.
  Edr_Object *picture(const std::vector<std::pair<int32_t, int32_t>> &numbers, int32_t width, int32_t height) {
    // Two nested groups are made and the inner one is returned, since that is the one carrying
    // both the style and the size. The numbers go through a rule in the document's stylesheet,
    // referenced by atom, while width and height are set directly on the group.
    Edr_Object *outer = group(root_, msword_model::kPictureGroup);
    Edr_Object *content = group(outer, 0);
    // With no numbers the group gets no style at all, only its size rule.
    if (!numbers.empty()) {
      Edr_StyleRule *rule = nullptr;
      EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
      for (const auto &[id, value] : numbers) {
        Edr_Style_Property p;
        Edr_Style_initialiseProperty(&p);
        Edr_Style_setPropertyNumber(&p, id, value);
        EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
      }
      uint32_t atom = 0;
      EXPECT_EQ(Word_Style_addRule(doc_, record_.styles->sheet, record_.styles, nullptr, &rule, &atom), 0);
      EXPECT_EQ(Edr_Obj_setGroupStyle(doc_, content, atom), 0);
    }
    Edr_StyleRule *size = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&size), 0);
    for (const auto &[id, v] : {std::pair{Edr_Style_PropertyType_Width, width}, {Edr_Style_PropertyType_Height, height}}) {
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      Edr_Style_setPropertyLength(&p, id, v);
      EXPECT_EQ(Edr_StyleRule_addProperty(size, &p), 0);
    }
    EXPECT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, content, size), 0) << "the rule is taken over";
    return content;
  }
  // Returns the modifier bytes written for a picture run. The call also has side effects the tests
  // rely on: it can append to the output's Data stream and change the FIB flags. The buffer
  // belongs to the caller, so it is copied and then freed.
  std::string sprms(Edr_Object *g, int32_t index = 0) {
    uint8_t *bytes = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(MSWord_Export_Picture(&ec_, g, index, &bytes, &n), 0);
    std::string out(reinterpret_cast<const char *>(bytes), n);
    Pal_Mem_free(bytes);
    return out;
  }

  MSWord_ExportContext ec_{};
  std::string out_;
};

// A Word 97 PICF of the goal and scale with the data bytes after it.
std::string picf97(uint16_t dxaGoal, uint16_t dyaGoal, uint16_t mx, uint16_t my, const std::string &data) {
  std::string b(68, '\0');
  // The first field is the length of header and data together: 8 data bytes give 76. The header's
  // own length, 68, follows at offset 4.
  place(&b, 0, le32(68 + static_cast<uint32_t>(data.size())));
  place(&b, 4, le16(68));
  place(&b, 6, le16(100));
  place(&b, 28, le16(dxaGoal) + le16(dyaGoal) + le16(mx) + le16(my));
  b[40] = 7;  // a crop, kept
  return b + data;
}

// Model lengths count 65536 to the inch, while picture goals are in twips, 1440 to the inch. A
// width of 3 * kInch therefore becomes a goal of 4320.
constexpr int32_t kInch = 65536;

TEST_F(ExportGraphicsTest, TwoRunsOfOnePictureCopyItOnceAndAResizedOneTakesANewScale) {
  // 2 x 1 inches at 100 %, then a second picture of 1 inch at 50 % of its goal.
  const std::string first = picf97(2880, 1440, 1000, 1000, "ABCDEFGH");
  const std::string second = picf97(2880, 1440, 500, 500, "xyz");
  // The 16 leading bytes keep source and output offsets apart: the first picture sits at 16 in the
  // source but at 0 in the output, so an offset passed through unchanged would show.
  sourceData(std::string(16, '\0') + first + second);
  Edr_Object *a = picture({{Edr_Style_PropertyType_WenaxListImageId, 16}}, 2 * kInch, kInch);
  Edr_Object *b = picture({{Edr_Style_PropertyType_WenaxListImageId, 16}}, 2 * kInch, kInch);
  // The second picture starts at 16 + 76 = 92 in the source. Its stored width is 2880 twips at 50
  // %, or 1 inch, so asking for 3 inches forces a new goal and scale.
  Edr_Object *c = picture({{Edr_Style_PropertyType_WenaxListImageId, 16 + static_cast<int32_t>(first.size())}}, kInch * 3, kInch);
  // The modifier code is stored low byte first, followed by the picture's four-byte offset in the
  // output's Data stream. That offset is 0 because this is the first copy made.
  const std::string expectedA = std::string("\x03\x6A", 2) + le32(0) + std::string("\x55\x08\x01", 3);
  EXPECT_EQ(sprms(a), expectedA);
  EXPECT_EQ(sprms(b), expectedA) << "the second run points at the first copy";
  const std::string third = sprms(c);
  EXPECT_EQ(third.substr(0, 6), std::string("\x03\x6A", 2) + le32(static_cast<uint32_t>(first.size())));
  EXPECT_NE(ec_.fib.flags & 0x0008, 0) << "fHasPic";
  const std::string data = output(u"Data");
  // 76 + 71 = 147 bytes, which leaves no room for a second copy made by the run of b.
  ASSERT_EQ(data.size(), first.size() + second.size());
  EXPECT_EQ(data.substr(0, first.size()), first) << "an unchanged picture is the source's bytes";
  // The resized picture: its goal is the picture's own size, its scale the model's.
  const std::string copied = data.substr(first.size());
  EXPECT_EQ(copied.substr(68), "xyz");
  EXPECT_EQ(u16(copied, 28), 4320);
  EXPECT_EQ(u16(copied, 32), 1000);
  EXPECT_EQ(copied[40], 7);
}

TEST_F(ExportGraphicsTest, AWord6PictureGrowsByTenBytes) {
  std::string head(58, '\0');
  // The old header has 58 bytes and the new one 68, so the total length must go from 62 to 72
  // along with the header length.
  place(&head, 0, le32(58 + 4));
  place(&head, 4, le16(58));
  place(&head, 6, le16(8));
  place(&head, 28, le16(1440) + le16(1440) + le16(1000) + le16(1000));
  head[40] = 9;  // a Word 6 crop, not carried over
  sourceData(head + "WXYZ");
  Edr_Object *g = picture({{Edr_Style_PropertyType_WenaxListImageId, 0}}, kInch, kInch);
  // Only the copy into the Data stream matters here, so the returned modifiers are dropped.
  sprms(g);
  const std::string data = output(u"Data");
  ASSERT_EQ(data.size(), 68u + 4);
  EXPECT_EQ(u32(data, 0), 72u);
  EXPECT_EQ(u16(data, 4), 68);
  EXPECT_EQ(u16(data, 28), 1440);
  EXPECT_EQ(data[40], 0);
  EXPECT_EQ(data.substr(68), "WXYZ");
}

TEST_F(ExportGraphicsTest, AWideGoalIsHalvedUntilItFits) {
  MSWord_Picf picf{};
  // 30 inches wide: 43,200 twips do not fit, 15 inches do, at twice the scale.
  Edr_Object *g = picture({}, 30 * kInch, kInch);
  ASSERT_EQ(getPictureSize(doc_, g, &picf), 0);
  // Goal times scale still gives the full width: 21600 * 2000 / 1000 = 43200 twips. The height
  // already fits and keeps its own scale of 1000, so the two axes are handled separately.
  EXPECT_EQ(picf.dxaGoal, 21600);
  EXPECT_EQ(picf.mx, 2000);
  EXPECT_EQ(picf.dyaGoal, 1440);
  EXPECT_EQ(picf.my, 1000);
}

TEST_F(ExportGraphicsTest, ObjectsGetTheirModifiersUnlessTheirTagIsNone) {
  Edr_Object *object = picture({{Edr_Style_PropertyType_WenaxWordTagObj, 0x1234}}, kInch, kInch);
  Edr_Object *none = picture({{Edr_Style_PropertyType_WenaxWordTagObj, -1}}, kInch, kInch);
  uint8_t *bytes = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(MSWord_Export_Embedded_Obj(&ec_, object, &bytes, &n), 0);
  // The object's tag takes the place that a picture's Data offset has in the same modifier. Three
  // short modifiers follow it here, while the picture path further down writes only the first two.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), n),
            std::string("\x03\x6A", 2) + le32(0x1234) + std::string("\x0A\x08\x01\x55\x08\x01\x56\x08\x01", 9));
  Pal_Mem_free(bytes);
  // Both outputs still hold values from the previous call, 15 and a freed pointer, so the checks
  // below prove that a tag of -1 succeeds and also resets them.
  ASSERT_EQ(MSWord_Export_Embedded_Obj(&ec_, none, &bytes, &n), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(bytes, nullptr);
  // As a picture run, an object writes nothing to the Data stream and leaves fHasPic.
  EXPECT_EQ(sprms(object), std::string("\x03\x6A", 2) + le32(0x1234) + std::string("\x0A\x08\x01\x55\x08\x01", 6));
  EXPECT_EQ(ec_.fib.flags & 0x0008, 0);
  EXPECT_EQ(output(u"Data").size(), 0u);
}

TEST_F(ExportGraphicsTest, ASourceWithoutOfficeArtLeavesItsPairAlone) {
  record_.lcbDggInfo = 0;
  // The constant counts pairs from 1, hence the - 1. The 77 is a marker that would be lost if the
  // export wrote to the pair.
  ec_.fib.pairs[msword_export_fib::kDggInfo - 1][0] = 77;
  ASSERT_EQ(MSWord_exportEscherInfo(&ec_), 0);
  EXPECT_EQ(ec_.fib.pairs[msword_export_fib::kDggInfo - 1][0], 77u);
  EXPECT_EQ(ec_.fib.pairs[msword_export_fib::kDggInfo - 1][1], 0u);
}

TEST_F(ExportGraphicsTest, AFloatingObjectInAHeaderGoesToTheHeaderList) {
  Edr_Object *g = picture({{Edr_Style_PropertyType_WenaxListImageId, 2049}}, kInch, kInch);
  uint32_t atom = 0;
  ASSERT_EQ(Edr_Obj_getGroupStyleByIndex(doc_, g, 0, &atom), 0);
  // Story kind 2 files the object in list 1 and kind 0 in list 0. The same group is exported under
  // both, so only the story kind and position differ.
  ec_.mgr.storyKind = 2;
  ASSERT_EQ(MSWord_ExpMgr_InlineGroupPic(&ec_, g, atom, 5), 0);
  ec_.mgr.storyKind = 0;
  ASSERT_EQ(MSWord_ExpMgr_InlineGroupPic(&ec_, g, atom, 9), 0);
  ASSERT_EQ(ec_.mgr.fspaCount[1], 1);
  ASSERT_EQ(ec_.mgr.fspaCount[0], 1);
  EXPECT_EQ(ec_.mgr.fspa[1][0].spid, 2049u);
  EXPECT_EQ(ec_.mgr.fspa[1][0].cp, 5);
  EXPECT_EQ(ec_.mgr.fspa[1][0].xaRight - ec_.mgr.fspa[1][0].xaLeft, 1440);
  // A drawn object without a shape id gets no entry.
  Edr_Object *plain = picture({{Edr_Style_PropertyType_WenaxWordTagObj, 1}}, kInch, kInch);
  ASSERT_EQ(Edr_Obj_getGroupStyleByIndex(doc_, plain, 0, &atom), 0);
  ASSERT_EQ(MSWord_ExpMgr_InlineGroupPic(&ec_, plain, atom, 11), 0);
  EXPECT_EQ(ec_.mgr.fspaCount[0], 1);
  uint32_t fc = 0, lcb = 0;
  ASSERT_EQ(MSWord_exportFSPATable(ec_.outTable, ec_.mgr.fspa[1], 1, 40, &fc, &lcb), 0);
  // One object needs two positions of 4 bytes, its own and the closing one, plus one entry of 26
  // bytes.
  EXPECT_EQ(lcb, 8u + 26);
}

TEST_F(ExportGraphicsTest, TablesWriteTheirPositionsAndEmptyOnesNothing) {
  // Fields: begin 10, separator 15, end 20.
  Export_Plcffld *fields = nullptr;
  ASSERT_EQ(Export_Plcffld_create(ctx_, &fields), 0);
  // Both start nonzero so that a length of 0 has to come from the call. An empty field table
  // resets its length, unlike the empty bookmark tables below, which leave both values untouched.
  uint32_t fc = 5, lcb = 5;
  ASSERT_EQ(Export_Plcffld_write(fields, ec_.outTable, &fc, &lcb), 0);
  EXPECT_EQ(lcb, 0u) << "an empty field table writes nothing";
  ASSERT_EQ(Export_Plcffld_add(fields, 10, {0x13, 33}), 0);
  ASSERT_EQ(Export_Plcffld_add(fields, 15, {0x14, 0xFF}), 0);
  ASSERT_EQ(Export_Plcffld_add(fields, 20, {0x15, 0x80}), 0);
  ASSERT_EQ(Export_Plcffld_write(fields, ec_.outTable, &fc, &lcb), 0);
  Export_Plcffld_destroy(fields);
  EXPECT_EQ(fc, 0u);
  // Three fields take four positions of 4 bytes and three entries of 2 bytes. The offset of 0 also
  // shows that the earlier empty write added nothing to the stream.
  EXPECT_EQ(lcb, 16u + 6);
  // Bookmarks: none leaves fc and lcb as they were.
  Export_Bookmark *bookmarks = nullptr;
  ASSERT_EQ(Export_Bookmark_create(ctx_, &bookmarks), 0);
  uint32_t bfc = 99, blcb = 98;
  ASSERT_EQ(Export_Bookmark_writeSttbBkmk(bookmarks, ec_.outTable, &bfc, &blcb), 0);
  ASSERT_EQ(Export_Bookmark_writePlcfBkmkf(bookmarks, ec_.outTable, &bfc, &blcb), 0);
  ASSERT_EQ(Export_Bookmark_writePlcfBkmkl(bookmarks, ec_.outTable, &bfc, &blcb), 0);
  EXPECT_EQ(bfc, 99u);
  EXPECT_EQ(blcb, 98u);
  Export_Bookmark_destroy(bookmarks);
  // Header stories: section 3 set before 2 leaves section 2's entries zero.
  Export_Hdd *hdd = nullptr;
  ASSERT_EQ(Export_Hdd_create(ctx_, &hdd), 0);
  // The arguments are story from 0, section from 1, then start and end. The slot is 6 * (section -
  // 1) + story, so story 1 of section 3 lands in slot 13 and story 5 of section 3 in slot 17.
  ASSERT_EQ(Export_Hdd_setStartEnd(hdd, 1, 1, 0, 4), 0);
  ASSERT_EQ(Export_Hdd_setStartEnd(hdd, 1, 3, 4, 9), 0);
  ASSERT_EQ(Export_Hdd_setStartEnd(hdd, 5, 3, 9, 9), 0);
  uint32_t hfc = 0, hlcb = 0;
  ASSERT_EQ(Export_Hdd_writePlcfHdd(hdd, ec_.outTable, &hfc, &hlcb), 0);
  Export_Hdd_destroy(hdd);
  // Six leading positions, six for each of three sections, and two closing ones make 26 positions,
  // or 104 bytes.
  EXPECT_EQ(hlcb, 4u * (6 + 18 + 2));
  const std::string table = output(u"1Table");
  // The field table: CPs 10, 15, 20, 21, the end with fResultsDirty.
  EXPECT_EQ(u32(table, 0), 10u);
  EXPECT_EQ(u32(table, 4), 15u);
  EXPECT_EQ(u32(table, 8), 20u);
  EXPECT_EQ(u32(table, 12), 21u);
  // The entries start after the 16 bytes of positions, so the third is at 16 + 2 * 2 = 20. The
  // writer adds 0x04 to the 0x80 that was passed in.
  EXPECT_EQ(u16(table, 20), 0x15 | (0x80 | 0x04) << 8);
  // Skips the six leading positions, so that index k below is the slot of a section's story.
  const size_t at = hfc + 4 * 6;
  EXPECT_EQ(u32(table, at + 4 * 1), 0u);
  // A story's end is the next slot's start: story 1 of section 1 runs from 0 in slot 1 to 4 in
  // slot 2.
  EXPECT_EQ(u32(table, at + 4 * 2), 4u);
  for (int k = 6; k < 12; k++) EXPECT_EQ(u32(table, at + 4 * k), 0u) << "section 2, story " << k - 6;
  EXPECT_EQ(u32(table, at + 4 * 13), 4u);
  EXPECT_EQ(u32(table, at + 4 * 14), 9u);
  EXPECT_EQ(u32(table, at + 4 * 18), 9u) << "the end of the last story";
  // The closing position is one past the end of the last story, 9 + 1.
  EXPECT_EQ(u32(table, at + 4 * 19), 10u);
}

}  // namespace
