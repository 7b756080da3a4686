// The HWP document information over compound files built here: the ID mappings and the tables they bound,
// the record layouts and their cut forms, the character-shape rules, the numbering texts and bullet
// symbols, and the DocInfo streams of the corpus against a Python listing of them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "fs/file.h"
#include "hangul/builder.h"
#include "hangul/docinfo.h"
#include "hangul/import.h"
#include "hangul/records.h"
#include "hangul_fixture.h"
#include "hwp_bytes.h"
#include "hwp_corpus.h"
#include "package/ole.h"
#include "pal/mem.h"
#include "text/uconv.h"
#include "url/url.h"

namespace {

using hangul_test::Bytes;
using hangul_test::charShape;
using hangul_test::charShapeBody;
using hangul_test::face;
using hangul_test::hwpString;
using hangul_test::idMappings;
using hangul_test::ShapeFields;
using hangul_test::le16;
using hangul_test::le32;
using hangul_test::record;

// A numbering record: the format strings of the first levels with their shapes, and the start number.
Bytes numbering(const std::vector<std::pair<uint32_t, std::u16string>> &levels, uint16_t start = 1) {
  Bytes b;
  // A level is 12 bytes of header followed by a length-prefixed format string. The shape number
  // sits above the low five bits of the first word, so shape 5 is stored as 5 << 5 = 160.
  for (const auto &[shape, format] : levels) b += le32(shape << 5) + le16(0) + le16(0) + le32(0) + hwpString(format);
  // The start number comes after the seventh level, so it can be written only when all seven are
  // given. With fewer levels the record simply ends early.
  if (levels.size() == 7) b += le16(start);
  return record(Hangul_Tag_Numbering, 0, b);
}

// Twelve zero bytes come first, which puts the character at offsets 12 and 13. A body must
// therefore have 14 bytes to hold it.
Bytes bullet(char16_t ch) { return record(Hangul_Tag_Bullet, 0, le32(0) + le32(0) + le32(0) + le16(ch) + le16(0)); }

// Carries a test from bytes to rules: write() makes a compound file, parse() reads it into
// tables_, and makeRules() turns the character shapes into rules and stores their names in the
// tables. Order matters: shapeRule() needs makeRules(), which needs parse().
class DocInfoTest : public hangul_test::HangulTest {
 protected:
  // The compound file is closed before the file handle it reads through. A test may have used none
  // of these members, so the calls also have to cope with null pointers and empty tables.
  void TearDown() override {
    Hangul_Veneer_DocInfo_finalise(&tables_);
    Hangul_Edr_Document_destroy(&builder_);
    Ole_docFile_close(&ole_);
    if (file_ != nullptr) File_close(file_);
    HangulTest::TearDown();
  }

  // Writes a compound file whose root holds the "DocInfo" stream, and a file header of version 5.1.0.0 when
  // asked; its path.
  std::string write(const Bytes &stream, bool header) {
    // The counter gives every file of a test its own name, so a later write doesn't replace an
    // earlier file.
    std::string p = path("d" + std::to_string(files_++) + ".hwp");
    Url *url = urlOf(p);
    Ole_docFile *w = nullptr;
    EXPECT_EQ(Ole_docFile_create(url, &w, ctx_), 0);
    Url_destroy(url);
    Ole_stream *s = nullptr;
    if (header) {
      // The header is 32 + 4 + 4 + 216 = 256 bytes, with the version at offset 32 and the flags at
      // 36. The flags are zero because the DocInfo stream below is stored uncompressed.
      Bytes fileHeader = Bytes(32, 'H') + le32(0x05010000) + le32(0) + Bytes(216, '\0');
      EXPECT_EQ(Ole_stream_createByName(w, &s, 0, u"FileHeader"), 0);
      EXPECT_EQ(Ole_stream_writeGeneric(s, fileHeader.data(), static_cast<uint32_t>(fileHeader.size())), 0);
      EXPECT_EQ(Ole_stream_close(&s), 0);
    }
    EXPECT_EQ(Ole_stream_createByName(w, &s, 0, u"DocInfo"), 0);
    // With no bytes the stream is still created, which makes the "no records" case a present but
    // empty stream.
    if (!stream.empty()) {
      EXPECT_EQ(Ole_stream_writeGeneric(s, stream.data(), static_cast<uint32_t>(stream.size())), 0);
    }
    EXPECT_EQ(Ole_stream_close(&s), 0);
    EXPECT_EQ(Ole_docFile_sync(w), 0);
    EXPECT_EQ(Ole_docFile_close(&w), 0);
    return p;
  }

  // Reads the "DocInfo" stream of a file written here into the tables.
  long parse(const Bytes &stream) {
    // Frees what the previous call left, so a test can parse many streams in turn. The compound
    // file is closed before its file handle.
    Hangul_Veneer_DocInfo_finalise(&tables_);
    Ole_docFile_close(&ole_);
    if (file_ != nullptr) File_close(file_);
    // Cleared at once, so that TearDown doesn't close the old handle a second time if a later step
    // fails.
    file_ = nullptr;
    std::string p = write(stream, false);
    file_ = openFile(p, File_Flag_Read);
    EXPECT_NE(file_, nullptr);
    EXPECT_EQ(Ole_docFile_openByFileHandle(file_, &ole_), 0);
    // The 0 says that the stream is not compressed. The tables stay in place after an error too,
    // which lets tests check what a failed read leaves behind.
    return Hangul_Veneer_DocInfo_parse(ole_, 0, &tables_);
  }

  // The rules of the tables' character shapes in a fresh builder sheet.
  long makeRules() {
    // The builder is made on first use and kept until TearDown, so later calls in a test add to
    // the same sheet.
    if (builder_ == nullptr) {
      EXPECT_EQ(Hangul_Edr_Document_create(ctx_, nullptr, doc_, root_, &builder_), 0);
    }
    // Besides adding the rules, this sets styleName in the character shapes, which shapeRule()
    // reads.
    return Hangul_Font_Std_createFontStyleRule(ctx_, doc_, tables_.charShapes, tables_.charShapeCount, tables_.faces,
                                               tables_.faceCounts, builder_->sheet);
  }
  // The rule returned belongs to the sheet; null means that the name isn't there.
  Edr_StyleRule *ruleNamed(uint32_t name) {
    for (Edr_StyleRule *r = builder_->sheet->firstRule; r != nullptr; r = r->next)
      if (Edr_StyleRule_getSimpleSelector(r) == name) return r;
    return nullptr;
  }
  // Valid after makeRules() and for an index below charShapeCount. Equal shapes carry the same
  // name, so two indexes may lead to one rule.
  Edr_StyleRule *shapeRule(uint32_t i) { return ruleNamed(tables_.charShapes[i].styleName); }

  // Zeroed, because the first parse() finalises the tables before anything has been read into
  // them.
  Hangul_DocInfoTables tables_{};
  Hangul_Edr_Document *builder_ = nullptr;
  File *file_ = nullptr;
  Ole_docFile *ole_ = nullptr;
  int files_ = 0;
};

// Faces: one Hangul and two Latin ones, no symbol face.
Bytes threeFaces() { return face(u"Haansoft Batang") + face(u"Latin A") + face(u"Latin B"); }

// The import reads the document information and makes its character rules, and frees the tables whatever
// happened.
TEST_F(DocInfoTest, TheImportReadsTheDocumentInformation) {
  // The slots in order are binary data, seven face counts beginning with Hangul and Latin, border
  // fills, character shapes, tab definitions, numberings, bullets and paragraph shapes. This list
  // announces three faces, two character shapes and one numbering.
  std::vector<uint32_t> counts{0, 1, 2, 0, 0, 0, 0, 0, 0, 2, 0, 1};
  std::string good = write(idMappings(counts) + threeFaces() + charShape({}) + charShape({.attributes = 2}) +
                               numbering({{0, u"^1."}}),
                           true);
  // One numbering is announced and two follow, so the second makes the document information
  // malformed.
  std::string bad = write(idMappings(counts) + threeFaces() + numbering({{0, u"^1."}}) + numbering({{0, u"^1."}}), true);
  EXPECT_EQ(Hangul_translateFile(ctx_, nullptr, nullptr, openFile(bad, File_Flag_Read), doc_, root_),
            Hangul_Err_Malformed);
  // These files have no body text.
  Hangul_ImportHooks saved = *Hangul_importHooks();
  // The hooks are shared by the whole process, so they are saved first and put back before the
  // ASSERT below can leave the test.
  Hangul_importHooks()->parseContent = nullptr;
  long err = Hangul_translateFile(ctx_, nullptr, nullptr, openFile(good, File_Flag_Read), doc_, root_);
  *Hangul_importHooks() = saved;
  ASSERT_EQ(err, 0);
  Edr_StyleRule *bold = nullptr;
  // The builder's first free name is 13 and character rules start one above it, so the plain shape
  // is 14 and the bold one 15. The rule found here is the caller's to destroy, unlike one from
  // ruleNamed().
  ASSERT_EQ(Edr_StyleSheet_findRuleBySelector(doc_, 15, &bold), 0);
  ASSERT_NE(bold, nullptr);
  EXPECT_EQ(Edr_StyleRule_getProperty(bold, Edr_Style_PropertyType_FontWeight)->value, Edr_Style_PropertyValue_Bold);
  Edr_StyleRule_destroy(bold);
}

// Fewer face records than the ID mappings count: the counts are cut to the faces read, so a character
// shape naming a face past them gets no family (the rule read past the face table).
TEST_F(DocInfoTest, FacesMissingFromTheStreamAreNotLookedUp) {
  // Two Latin faces are announced and one is present. Faces are handed out in language order, so
  // the two read go to Hangul and Latin, one apiece.
  std::vector<uint32_t> counts{0, 1, 2, 0, 0, 0, 0, 0, 0, 1};
  ASSERT_EQ(parse(idMappings(counts) + face(u"Haansoft Batang") + face(u"Latin A") + charShape({.latinFace = 1})), 0);
  EXPECT_EQ(tables_.faceCount, 2u);
  EXPECT_EQ(tables_.faceCounts[Hangul_Lang_Hangul], 1u);
  EXPECT_EQ(tables_.faceCounts[Hangul_Lang_Latin], 1u);
  ASSERT_EQ(makeRules(), 0);
  Edr_StyleRule *r = shapeRule(0);
  ASSERT_NE(r, nullptr);
  // Latin face 1 is below the total of two faces, so the reader accepts the shape. It isn't below
  // the corrected Latin count of 1, so the rule gets no Latin family but keeps its Hangul one.
  EXPECT_EQ(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_FontFamily), nullptr);
  EXPECT_NE(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_WenaxWordFEFontFamily), nullptr);
}

TEST_F(DocInfoTest, IdMappingsAndTheTablesTheyBound) {
  struct Case {
    const char *what;
    Bytes stream;
    long code;
    // The table sizes expected after the read, whether it succeeded or failed.
    uint32_t faces, charShapes, tabDefs;
  };
  std::vector<uint32_t> counts{0, 1, 2, 0, 0, 0, 0, 0, 0, 1};
  // A failed read keeps the records before the failure, and a refused face or character shape is
  // itself counted: Latin face 3 among faces 0 to 2 leaves a shape count of 1. A cut tab
  // definition isn't counted. With the count of four billion the table sizes follow the records
  // that are present, not the number announced.
  Case cases[] = {
      {"no records", Bytes(), 0, 0, 0, 0},
      {"a leading document-properties record", record(16, 0, Bytes(26, '\0')) + idMappings(counts) + threeFaces(), 0,
       3, 0, 0},
      {"60-byte ID mappings", idMappings(counts, 15) + threeFaces(), 0, 3, 0, 0},
      {"58-byte ID mappings", record(Hangul_Tag_IdMappings, 0, Bytes(58, '\0')), Hangul_Err_Malformed, 0, 0, 0},
      {"empty ID mappings", record(Hangul_Tag_IdMappings, 0, Bytes()), Hangul_Err_Malformed, 0, 0, 0},
      {"records before the ID mappings are passed over", charShape({}) + idMappings(counts) + threeFaces(), 0, 3, 0, 0},
      {"faces beyond the languages' counts are passed over", idMappings(counts) + threeFaces() + face(u"More"), 0, 3,
       0, 0},
      {"a second ID mappings record is passed over", idMappings(counts) + idMappings({9, 9, 9}) + threeFaces(), 0, 3,
       0, 0},
      {"a character shape beyond its count", idMappings(counts) + threeFaces() + charShape({}) + charShape({}),
       Hangul_Err_Malformed, 3, 1, 0},
      {"a Latin face beyond all faces", idMappings(counts) + threeFaces() + charShape({.latinFace = 3}),
       Hangul_Err_Malformed, 3, 1, 0},
      {"tab definitions without a count are passed over",
       idMappings(counts) + record(Hangul_Tag_TabDef, 0, le32(0) + le32(0)), 0, 0, 0, 0},
      {"a cut tab definition", idMappings({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}) + record(Hangul_Tag_TabDef, 0, le32(0)),
       Hangul_Err_Malformed, 0, 0, 0},
      {"an empty face name", idMappings(counts) + record(Hangul_Tag_FaceName, 0, Bytes(1, '\0') + le16(0)),
       Hangul_Err_Malformed, 1, 0, 0},
      {"a count of four billion", idMappings({0, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu}) + threeFaces() +
                                      charShape({}),
       0, 3, 1, 0},
      {"a paragraph shape under 34 bytes",
       idMappings({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}) + record(Hangul_Tag_ParaShape, 0, Bytes(33, '\0')),
       Hangul_Err_Malformed, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // parse() drops the tables of the case before, so the sizes checked below come from this
    // stream alone.
    EXPECT_EQ(parse(c.stream), c.code);
    EXPECT_EQ(tables_.faceCount, c.faces);
    EXPECT_EQ(tables_.charShapeCount, c.charShapes);
    EXPECT_EQ(tables_.tabDefCount, c.tabDefs);
  }
}

TEST_F(DocInfoTest, RecordLayouts) {
  // The solid fill takes three words after the kinds; the gradient follows with kind, angle,
  // centre and count. With three colours the positions 0, 40 and 100 are listed before the
  // colours. The last word is the size of the extra data, here the one byte 7.
  Bytes fill = le32(Hangul_Fill_Solid | Hangul_Fill_Gradient) + le32(0x0000FF) + le32(0) + le32(0) +
               Bytes(1, 1) + le32(90) + le32(10) + le32(20) + le32(0) + le32(3) + le32(0) + le32(40) + le32(100) +
               le32(0x0000FF) + le32(0x00FF00) + le32(0xFF0000) + le32(1) + Bytes(1, 7);
  Bytes border = le16(0x24);
  // A line takes six bytes: kind, thickness and a four-byte colour. The order is left, right, top,
  // bottom, diagonal, and the values count upward, so a swapped side shows: bottom is the fourth,
  // with colour 0x00112233 + 3 = 0x00112236.
  for (int side = 0; side < 5; side++) border += Bytes{static_cast<char>(side + 1), 2} + le32(0x00112233u + side);
  Bytes link = le16(0) + hwpString(u"C:\\pics\\photo.jpeg") + hwpString(u"photo.jpeg");
  // The attribute word is 0x0111: kind in the low four bits, compression in the next four and
  // state above them, all 1 here. An embedded item has an id and an extension instead of paths.
  Bytes embedded = le16(0x0101 | 0x10) + le16(7) + hwpString(u"png");
  // The words up to the line spacing fill 28 bytes and the three ids after them end at 34, which
  // is the shortest body the reader accepts. The border fill id is the last of those three.
  Bytes para = le32(0x01000000) + le32(2000) + le32(0) + le32(-2000) + le32(0) + le32(0) + le32(160) + le16(0) +
               le16(2) + le16(1) + Bytes(6, '\0');
  // Three tabs are announced, but after the 8-byte head there is room for two items of 8 bytes.
  Bytes tab = le32(0) + le32(3) + le32(4000) + Bytes{1, 2} + le16(0) + le32(8000) + Bytes{5, 0} + le16(0);
  // The two character shapes differ in body size: 72 bytes end before the strike-out colour is
  // complete, so it stays 0, while 74 bytes hold it.
  Bytes stream = idMappings({2, 1, 2, 0, 0, 0, 0, 0, 1, 2, 1, 1, 2, 1}) + record(Hangul_Tag_BinData, 0, link) +
                 record(Hangul_Tag_BinData, 0, embedded) + threeFaces() + record(Hangul_Tag_BorderFill, 0, border + fill) +
                 charShape({.bodySize = 72}) + charShape({.bodySize = 74}) + record(Hangul_Tag_TabDef, 0, tab) +
                 numbering({{0, u"^N"}, {5, u"^1.^2)"}}) + bullet(0xF0A7) + bullet(0x2022) +
                 record(Hangul_Tag_ParaShape, 0, para);
  ASSERT_EQ(parse(stream), 0);
  ASSERT_EQ(tables_.binDataCount, 2u);
  // For a linked file the extension is the last three characters of the name, so "photo.jpeg"
  // gives "peg".
  EXPECT_EQ(std::u16string(tables_.binData[0].extension), u"peg");
  EXPECT_EQ(std::u16string(tables_.binData[0].relativePath), u"photo.jpeg");
  EXPECT_EQ(tables_.binData[1].kind, 1);
  EXPECT_EQ(tables_.binData[1].compression, 1);
  EXPECT_EQ(tables_.binData[1].state, 1);
  EXPECT_EQ(tables_.binData[1].id, 7);
  EXPECT_EQ(std::u16string(tables_.binData[1].extension), u"png");
  // A language's base is the sum of the face counts before it: Latin starts after one Hangul face,
  // and the symbol faces after 1 + 2 = 3.
  EXPECT_EQ(Hangul_Font_Std_getArrayBaseFor(tables_.faceCounts, Hangul_Lang_Latin), 1u);
  EXPECT_EQ(Hangul_Font_Std_getArrayBaseFor(tables_.faceCounts, Hangul_Lang_Symbol), 3u);
  ASSERT_EQ(tables_.borderFillCount, 1u);
  const Hangul_BorderFill &b = tables_.borderFills[0];
  EXPECT_EQ(b.attributes, 0x24);
  EXPECT_EQ(b.left.kind, 1);
  EXPECT_EQ(b.bottom.colour, 0x00112236u);
  EXPECT_EQ(b.diagonal.kind, 5);
  EXPECT_EQ(b.fillColour, 0x0000FFu);
  ASSERT_EQ(b.gradient.count, 3u);
  EXPECT_EQ(b.gradient.angle, 90u);
  EXPECT_EQ(b.gradient.positions[1], 40u);
  EXPECT_EQ(b.gradient.colours[2], 0xFF0000u);
  EXPECT_EQ(b.gradientExtra, 7);
  ASSERT_EQ(tables_.charShapeCount, 2u);
  EXPECT_EQ(tables_.charShapes[0].borderFillId, 3);
  EXPECT_EQ(tables_.charShapes[0].strikeOutColour, 0u);
  EXPECT_EQ(tables_.charShapes[1].borderFillId, 3);
  EXPECT_EQ(tables_.charShapes[1].strikeOutColour, 0x00123456u);
  ASSERT_EQ(tables_.tabDefCount, 1u);
  EXPECT_EQ(tables_.tabDefs[0].count, 2);  // only what the body holds
  EXPECT_EQ(tables_.tabDefs[0].items[1].position, 8000);
  EXPECT_EQ(tables_.tabDefs[0].items[1].kind, 5);
  ASSERT_EQ(tables_.numberingCount, 1u);
  const Hangul_NumberingBlock &n = tables_.numberings[0];
  // Formats are kept as one-byte tokens. A full stop is 8 and a closing bracket 10; "^1" becomes 7
  // and then the counter index 0. "^N" becomes 0 and 8, so its full stop is added by the reader.
  EXPECT_EQ(Bytes(reinterpret_cast<char *>(n.levels[0].tokens), n.levels[0].tokenCount), (Bytes{0, 8}));
  EXPECT_EQ(Bytes(reinterpret_cast<char *>(n.levels[1].tokens), n.levels[1].tokenCount), (Bytes{7, 0, 8, 7, 1, 10}));
  EXPECT_EQ(n.levels[1].shape, 5u);
  // Levels missing from the record stay empty.
  EXPECT_EQ(n.levels[2].tokenCount, 0u);
  ASSERT_EQ(tables_.bulletCount, 2u);
  // The bullet characters are already replaced by their display symbols when they reach the table.
  EXPECT_EQ(tables_.bullets[0], 0x25AA);
  EXPECT_EQ(tables_.bullets[1], 0x25CF);
  ASSERT_EQ(tables_.paraShapeCount, 1u);
  const Hangul_ParaShape &p = tables_.paraShapes[0];
  EXPECT_EQ(p.marginLeft, 2000);
  EXPECT_EQ(p.indent, -2000);
  EXPECT_EQ(p.lineSpacing, 160);
  EXPECT_EQ(p.numbering, 2);
  EXPECT_EQ(p.borderFill, 1);
  // Finalising also clears the pointers and counts, so TearDown can finalise the same tables
  // again.
  Hangul_Veneer_DocInfo_finalise(&tables_);
  EXPECT_EQ(tables_.faceCount, 0u);
  EXPECT_EQ(tables_.faces, nullptr);
  EXPECT_EQ(tables_.counts[Hangul_Id_CharShape], 0u);
}

TEST_F(DocInfoTest, GradientAndPictureFills) {
  Bytes sides(32, '\0');  // attributes and five lines
  struct Case {
    const char *what;
    Bytes fill;
    long code;
  };
  // Picture and gradient: no colours, then the picture, the gradient's extra bytes and the picture's.
  Bytes noColours = le32(Hangul_Fill_Picture | Hangul_Fill_Gradient) + Bytes(1, 2) + le32(0) + le32(5) + le32(6) +
                    le32(0) + le32(0) + Bytes{3, -20, 30, 1} + le16(4) + le32(3) + Bytes(3, 'x') + le16(2) + "yy";
  // With two colours no positions are listed: the colours follow the count directly.
  Bytes twoColours = le32(Hangul_Fill_Gradient) + Bytes(1, 1) + le32(0) + le32(0) + le32(0) + le32(0) + le32(2) +
                     le32(0x111111) + le32(0x222222) + le32(0);
  // The oversized count is 0x40000000: times four bytes it is 0x100000000, which is 0 in 32 bits,
  // so a size check done in 32 bits would let it through. The last case replaces the closing size
  // 0 by 9 with nothing after it.
  Case cases[] = {
      {"no colours", noColours, 0},
      {"two colours", twoColours, 0},
      {"a colour count the body cannot hold", le32(Hangul_Fill_Gradient) + Bytes(1, 1) + Bytes(16, '\0') +
                                                  le32(0x40000000),
       Hangul_Err_Malformed},
      {"cut extra bytes", twoColours.substr(0, twoColours.size() - 4) + le32(9), Hangul_Err_Malformed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(parse(idMappings({0, 0, 0, 0, 0, 0, 0, 0, 1}) + record(Hangul_Tag_BorderFill, 0, sides + c.fill)), c.code);
    if (c.code != 0) continue;
    const Hangul_Gradient &g = tables_.borderFills[0].gradient;
    // Neither accepted stream lists positions, so both get 0 and 65535. The stream without colours
    // still ends up with two.
    ASSERT_EQ(g.count, 2u);
    EXPECT_EQ(g.positions[0], 0u);
    EXPECT_EQ(g.positions[1], 65535u);
  }
  // The last case of the loop failed, so the good stream is read again before its fields are
  // checked.
  ASSERT_EQ(parse(idMappings({0, 0, 0, 0, 0, 0, 0, 0, 1}) + record(Hangul_Tag_BorderFill, 0, sides + noColours)), 0);
  const Hangul_BorderFill &f = tables_.borderFills[0];
  EXPECT_EQ(f.gradient.kind, 2);
  EXPECT_EQ(f.gradient.centreX, 5u);
  EXPECT_EQ(f.gradient.centreY, 6u);
  // These two colours are filled in by the reader, as the stream gave a count of 0.
  EXPECT_EQ(f.gradient.colours[0], 0xFF000000u);
  EXPECT_EQ(f.gradient.colours[1], 0xFF00FF00u);
  EXPECT_EQ(f.imageMode, 3);
  EXPECT_EQ(f.brightness, -20);
  EXPECT_EQ(f.binDataId, 4);
  EXPECT_EQ(f.imageExtraSize, 2);
}

TEST_F(DocInfoTest, FailuresFreeTheirOwnTables) {
  // A bad numbering frees the numberings read before it; a bad bullet the bullets.
  Bytes stream = idMappings({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}) + numbering({{0, u"^1."}}) + bullet(0x25CF) +
                 numbering({{0, u"^1."}});
  EXPECT_EQ(parse(stream), Hangul_Err_Malformed);
  EXPECT_EQ(tables_.numberingCount, 0u);
  EXPECT_EQ(tables_.numberings, nullptr);
  EXPECT_EQ(tables_.bulletCount, 1u);
  EXPECT_EQ(parse(idMappings({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}) + bullet(0x25CF) + bullet(0x25CF)),
            Hangul_Err_Malformed);
  EXPECT_EQ(tables_.bulletCount, 0u);
  // A numbering start above 1 starts the first counter one below it.
  std::vector<std::pair<uint32_t, std::u16string>> seven(7, {0, u"^1"});
  ASSERT_EQ(parse(idMappings({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}) + numbering(seven, 5)), 0);
  EXPECT_EQ(tables_.numberings[0].start, 5);
  EXPECT_EQ(tables_.numberings[0].counters[0], 4);
  // Null arguments.
  EXPECT_EQ(Hangul_Veneer_DocInfo_parse(nullptr, 0, &tables_), Hangul_Err_BadArgument);
  EXPECT_EQ(Hangul_TabStop_registerRule(nullptr, 0, nullptr), Hangul_Err_BadArgument);
  EXPECT_EQ(Hangul_TabStop_getSymbol(nullptr, 0, nullptr), Hangul_Err_BadArgument);
  char16_t *copy = nullptr;
  // A length of 0 is refused even though the text itself isn't empty.
  EXPECT_EQ(copyExtension(&copy, u"x", 0), Hangul_Err_Malformed);
  Hangul_Veneer_DocInfo_finalise(nullptr);
  EXPECT_EQ(Hangul_Veneer_DocInfo_initialise(), 0);
}

TEST_F(DocInfoTest, CharacterShapeRules) {
  // In the attributes bit 0 is italic, bit 1 bold and bit 15 superscript, so 0x8003 sets all
  // three.
  ShapeFields boldItalicSuperRed{.attributes = 0x8003, .textColour = 0x000000FF};
  // Bits 2 and 3 choose the line: 1 is an underline, 2 a strike-out and 3 an overline. The line's
  // shape starts at bit 4. So 0x0C is an overline of shape 0, 0x1C the same with shape 1, which
  // gives no decoration, and 0x24 an underline of shape 2, dotted.
  ShapeFields overline{.attributes = 0x0C}, noDecoration{.attributes = 0x1C};
  ShapeFields underlineDotted{.attributes = 0x24}, strike{.attributes = 0x08};
  ShapeFields spaced{.latinFace = 1, .widthRatio = 50, .spacing = -10};
  ShapeFields unusedDiffers = boldItalicSuperRed;
  unusedDiffers.bodySize = 74;  // a strike-out colour, which makes no property
  std::vector<uint32_t> counts{0, 1, 2, 0, 0, 0, 0, 0, 0, 8};
  ASSERT_EQ(parse(idMappings(counts) + threeFaces() + charShape(boldItalicSuperRed) + charShape(overline) +
                  charShape(noDecoration) + charShape(underlineDotted) + charShape(strike) + charShape(spaced) +
                  charShape(unusedDiffers) + charShape({.latinFace = 1, .baseSize = 1000, .bodySize = 70})),
            0);
  ASSERT_EQ(makeRules(), 0);
  // Numbering starts from the first free name (13), so the first rule is 14; equal shapes share one.
  EXPECT_EQ(tables_.charShapes[0].styleName, 14u);
  // Shape 6 differs from shape 0 in its strike-out colour alone, so their rules are equal and the
  // sheet gives back the same name.
  EXPECT_EQ(tables_.charShapes[6].styleName, tables_.charShapes[0].styleName);
  Edr_StyleRule *r = shapeRule(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_FontSize)->data.number, 9102);
  EXPECT_EQ(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_FontWeight)->value, Edr_Style_PropertyValue_Bold);
  EXPECT_EQ(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_FontStyle)->value, Edr_Style_PropertyValue_Italic);
  EXPECT_EQ(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_VerticalAlign)->value, Edr_Style_PropertyValue_Super);
  Edr_Style_Color red = Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_Color)->data.color;
  EXPECT_EQ(red.r, 255);
  EXPECT_EQ(red.a, 255);
  // The background is written as a fully transparent colour, whereas the builder's colour helper
  // leaves the property out when there is no colour.
  EXPECT_EQ(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_BackgroundColor)->data.color.a, 0);
  EXPECT_EQ(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_WenaxFixedWidthSpace)->value, Edr_Style_PropertyValue_On);
  // The string is a copy that the caller must free.
  char16_t *family = Edr_Style_getPropertyString(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_FontFamily));
  EXPECT_EQ(std::u16string(family), u"Latin A");
  Pal_Mem_free(family);
  family = Edr_Style_getPropertyString(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_WenaxWordFEFontFamily));
  EXPECT_EQ(std::u16string(family), u"Haansoft Batang");
  Pal_Mem_free(family);
  // No symbol faces: the symbol family is left out rather than read past the table.
  EXPECT_EQ(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_WenaxSymbolFontFamily), nullptr);
  // Letter spacing and horizontal scale write no property when the shape leaves them at the
  // fixture's defaults.
  EXPECT_EQ(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_LetterSpacing), nullptr);
  EXPECT_EQ(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_WenaxGlyphScaleX), nullptr);
  EXPECT_EQ(Edr_StyleRule_getProperty(shapeRule(1), Edr_Style_PropertyType_TextDecoration)->value,
            Edr_Style_PropertyValue_Overline);
  EXPECT_EQ(Edr_StyleRule_getProperty(shapeRule(2), Edr_Style_PropertyType_TextDecoration), nullptr);
  EXPECT_EQ(Edr_StyleRule_getProperty(shapeRule(3), Edr_Style_PropertyType_WenaxUnderlineType)->value,
            Edr_Style_PropertyValue_Dotted);
  EXPECT_EQ(Edr_StyleRule_getProperty(shapeRule(4), Edr_Style_PropertyType_TextDecoration)->value,
            Edr_Style_PropertyValue_LineThrough);
  Edr_StyleRule *s = shapeRule(5);
  // The percentage itself: Hangul text is measured and drawn with letter spacing read as a percentage.
  EXPECT_EQ(Edr_StyleRule_getProperty(s, Edr_Style_PropertyType_LetterSpacing)->data.number, -10);
  // The width ratio is a fraction of 65536, so 50 per cent is 32768.
  EXPECT_EQ(Edr_StyleRule_getProperty(s, Edr_Style_PropertyType_WenaxGlyphScaleX)->data.number, 32768);
  family = Edr_Style_getPropertyString(Edr_StyleRule_getProperty(s, Edr_Style_PropertyType_FontFamily));
  EXPECT_EQ(std::u16string(family), u"Latin B");
  Pal_Mem_free(family);
  // Both shapes use Latin face 1, but shape 7 lacks the ratio and the spacing of shape 5, so they
  // can't share a rule.
  EXPECT_NE(tables_.charShapes[7].styleName, tables_.charShapes[5].styleName);
}

TEST_F(DocInfoTest, UnderlineShapesAndSizes) {
  struct Case {
    uint32_t shape;
    uint16_t type;
  };
  // Several shapes share a line type, such as 1 and 6 or 7 and 10. Shape 11 gives None, yet the
  // property is still written.
  std::vector<Case> cases{{0, Edr_Style_PropertyValue_Underline}, {1, Edr_Style_PropertyValue_Dashed},
                          {2, Edr_Style_PropertyValue_Dotted},    {6, Edr_Style_PropertyValue_Dashed},
                          {7, Edr_Style_PropertyValue_Double},    {10, Edr_Style_PropertyValue_Double},
                          {11, Edr_Style_PropertyValue_None}};
  Bytes stream = idMappings({0, 1, 1, 0, 0, 0, 0, 0, 0, static_cast<uint32_t>(cases.size() + 1)}) + face(u"H") +
                 face(u"No Such Face Anywhere");
  // The 4 selects an underline and the shape goes in from bit 4, so shape 2 is 4 | 32 = 0x24, as
  // in the test above.
  for (const Case &c : cases) stream += charShape({.attributes = 4 | c.shape << 4});
  // Added last, so its index is cases.size(); that is why the count above is one more than the
  // cases.
  stream += charShape({.baseSize = 1050});
  ASSERT_EQ(parse(stream), 0);
  // A face the font engine cannot open keeps its name.
  ASSERT_EQ(makeRules(), 0);
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(cases[i].shape);
    Edr_Style_Property *p = Edr_StyleRule_getProperty(shapeRule(static_cast<uint32_t>(i)),
                                                      Edr_Style_PropertyType_WenaxUnderlineType);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value, cases[i].type);
  }
  // 10.5 pt: 10 x 65536 / 72 + 50 x 65536 / 7200.
  EXPECT_EQ(Edr_StyleRule_getProperty(shapeRule(static_cast<uint32_t>(cases.size())), Edr_Style_PropertyType_FontSize)
                ->data.number,
            9102 + 455);
}

// Numbering levels with their shapes and tokens, as the reader makes them.
struct Levels {
  Hangul_NumberingBlock block{};
  explicit Levels(const std::vector<std::pair<uint32_t, std::u16string>> &levels) {
    // Drops the four-byte record header, since registerRule takes the body alone.
    Bytes b = numbering(levels).substr(4);
    // An EXPECT, because ASSERT can't be used in a constructor.
    EXPECT_EQ(Hangul_TabStop_registerRule(reinterpret_cast<const uint8_t *>(b.data()), static_cast<uint32_t>(b.size()),
                                          &block),
              0);
  }
  ~Levels() {
    // The block owns one token array per level, and these are freed one by one.
    for (Hangul_NumberingLevel &l : block.levels) Pal_Mem_free(l.tokens);
  }
  std::u16string text(std::vector<uint16_t> counters, uint32_t level) {
    // Padded to seven counters, one for each level, so a format may refer to a level the test
    // didn't set.
    counters.resize(7, 0);
    uint32_t length = 99;
    char16_t *s = Hangul_TabStop_getString(block.levels, counters.data(), level, &length);
    std::u16string out = s != nullptr ? std::u16string(s, length) : u"<none>";
    Pal_Mem_free(s);
    return out;
  }
};

TEST(HangulNumbering, PrefixTexts) {
  // Each counter is written in the shape of its own level: 3 in digits from level 0 and 2 as "b"
  // from level 1, whose shape is 5.
  EXPECT_EQ(Levels({{0, u"^1."}, {5, u"^1.^2)"}}).text({3, 2}, 1), u"3.b)");
  EXPECT_EQ(Levels({{0, u"^N"}}).text({4}, 0), u"4.");
  // The N before the caret is dropped, while the brackets, comma and hyphen in the case below are
  // kept.
  EXPECT_EQ(Levels({{0, u"N^1"}}).text({4}, 0), u"4");
  EXPECT_EQ(Levels({{8, u"^1"}}).text({0}, 0), u"\uAC00");
  EXPECT_EQ(Levels({{0, u"(^1),-"}}).text({12}, 0), u"(12),-");
  // The three null results have different causes: a format with nothing usable in it, a level the
  // record didn't give, and shape 17, one past the last shape in the table below.
  EXPECT_EQ(Levels({{0, u"xyz"}}).text({1}, 0), u"<none>");
  EXPECT_EQ(Levels({{0, u"^1"}}).text({1}, 3), u"<none>");
  EXPECT_EQ(Levels({{17, u"^1"}}).text({1}, 0), u"<none>");
  struct Case {
    uint32_t shape;
    uint16_t counter;
    std::u16string text;
  };
  // Symbol sets of limited size start again at their end: 21 in a set of twenty circled numbers
  // gives the first, as do 27 among 26 letters and 15 among 14 circled consonants. A counter of 0
  // stays "0" in digits but becomes "i" in Roman numerals.
  Case cases[] = {
      {0, 0, u"0"},           {0, 123, u"123"},       {1, 1, u"\u2460"},      {1, 21, u"\u2460"},
      {2, 14, u"XIV"},        {3, 4, u"iv"},          {3, 0, u"i"},           {4, 27, u"A"},
      {5, 2, u"b"},           {6, 26, u"\u24CF"},     {7, 1, u"\u24D0"},      {8, 14, u"\uD558"},
      {9, 2, u"\u326F"},      {10, 3, u"\u3137"},     {11, 15, u"\u3260"},    {12, 10, u"\uC2ED"},
      {13, 6, u"\uF9D1"},     {14, 1, u"\u3280"},     {15, 2, u"\uC744"},     {16, 10, u"\u7678"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shape);
    SCOPED_TRACE(c.counter);
    EXPECT_EQ(Levels({{c.shape, u"^1"}}).text({c.counter}, 0), c.text);
  }
}

TEST(HangulNumbering, BulletSymbols) {
  struct Case {
    char16_t bullet, symbol;
    int listed;
  };
  // The return value says whether the bullet is in the symbol table. 0x2022 isn't and gets the
  // default 0x25CF, while 0x25B6 is listed as itself.
  for (Case c : {Case{0xF0A7, 0x25AA, 1}, Case{0x2022, 0x25CF, 0}, Case{0xF046, 0x261E, 1}, Case{0xF0FE, 0x25A8, 1},
                 Case{0x25B6, 0x25B6, 1}}) {
    SCOPED_TRACE(static_cast<int>(c.bullet));
    Bytes b = bullet(c.bullet).substr(4);
    char16_t symbol = 0;
    EXPECT_EQ(Hangul_Util_getTabStopSymbol(reinterpret_cast<const uint8_t *>(b.data()), &symbol), c.listed);
    EXPECT_EQ(symbol, c.symbol);
    symbol = 0;
    // The character takes bytes 12 and 13, so 13 bytes cut it in half. The call still succeeds and
    // gives the default symbol.
    EXPECT_EQ(Hangul_TabStop_getSymbol(reinterpret_cast<const uint8_t *>(b.data()), 13, &symbol), 0);
    EXPECT_EQ(symbol, 0x25CF);  // too short to hold the character
  }
}

// A failed conversion gives an empty string, which then shows up as a difference in the listing.
std::string utf8(const char16_t *s) {
  std::string out;
  char *p = nullptr;
  if (Uconv_fromUnicode(s, &p, Uconv_Utf8, nullptr) == 0 && p != nullptr) out = p;
  Pal_Mem_free(p);
  return out;
}

// The DocInfo of every HWP file of the corpus reads, with the table sizes and face names a Python listing
// of the same stream gives, and its character shapes all become rules.
TEST_F(DocInfoTest, CorpusDocInfoMatchesAPythonListing) {
  if (const char *missing = hangul_test::corpusListingMissing()) GTEST_SKIP() << missing;
  // One builder serves the whole corpus, so rules pile up in its sheet and shapes from different
  // files can share a name.
  ASSERT_EQ(Hangul_Edr_Document_create(ctx_, nullptr, doc_, root_, &builder_), 0);
  auto open = [this](const std::string &p) { return openFile(p, File_Flag_Read); };
  int files = hangul_test::forEachCorpusHwp("docinfo_listing.py", open, [this](const std::string &, Ole_docFile *doc,
                                                                                uint32_t compressed,
                                                                                const std::string &expected) {
    // Local to this file and finalised at the end of the callback, apart from the fixture's
    // tables_.
    Hangul_DocInfoTables t{};
    EXPECT_EQ(Hangul_Veneer_DocInfo_parse(doc, compressed, &t), 0);
    std::ostringstream listing;
    // The order matters: the labels printed below are 18 plus the index, and the text is compared
    // as a whole with the listing.
    uint32_t sizes[] = {t.binDataCount, t.faceCount,      t.borderFillCount, t.charShapeCount,
                        t.tabDefCount,  t.numberingCount, t.bulletCount,     t.paraShapeCount};
    for (uint32_t i = 0; i < 8; i++) listing << "count " << 18 + i << ' ' << sizes[i] << '\n';
    for (uint32_t i = 0; i < t.faceCount; i++) listing << "face " << utf8(t.faces[i].name) << '\n';
    EXPECT_EQ(listing.str(), expected);
    EXPECT_EQ(Hangul_Font_Std_createFontStyleRule(ctx_, doc_, t.charShapes, t.charShapeCount, t.faces, t.faceCounts,
                                                  builder_->sheet),
              0);
    // Names up to 12 lie below the first free one, so a shape still at 0 or matched to a fixed
    // rule fails here.
    for (uint32_t i = 0; i < t.charShapeCount; i++) EXPECT_GT(t.charShapes[i].styleName, 12u);
    Hangul_Veneer_DocInfo_finalise(&t);
  });
  // Fixes the number of files, so a walk that finds few or none can't pass.
  EXPECT_EQ(files, 29);
}

}  // namespace
