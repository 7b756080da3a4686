// The DOC save's character pass: the text of a story with its marks, written to the WordDocument stream,
// and the story's field entries.
#include "../src/export_internal.h"
#include "doc_fixture.h"
#include "msword/model.h"
#include "package/ole.h"
#include "reader_fixture.h"

namespace {

namespace m = msword_model;

// Builds small documents in the object model, runs the DOC character pass over them and compares
// the characters and field entries that come out. A test adds sections, paragraphs and field runs,
// then hands a start object to pass, which writes a compound file, opens it again and decodes the
// WordDocument stream as 16-bit characters. The pass state and the field table stay in the fixture
// after a run, so fields and the checks on the state describe the latest pass. Each pass replaces
// both, so one test may run several.
class ExportTextTest : public doc_test::DocTest {
 protected:
  // A run whose first style carries field levels: a type and an instruction each, and the begin level.
  Edr_Object *fieldRun(Edr_Object *paragraph, const std::vector<std::pair<int32_t, std::u16string>> &levels,
                       int32_t begin, const std::u16string &t) {
    Edr_Object *r = run(paragraph, t);
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    // The type and instruction of a level go in side by side, outermost level first. The pass
    // opens fields in that order: {12, IF} then {33, PAGE} writes the IF mark before the PAGE one.
    for (const auto &[type, code] : levels) {
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      Edr_Style_setPropertyNumber(&p, Edr_Style_PropertyType_WenaxWordFieldType, type);
      EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
      // One unit more than the text holds the closing zero, but the length given to the property
      // leaves it out.
      auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((code.size() + 1) * sizeof(char16_t)));
      std::copy(code.begin(), code.end(), copy);
      copy[code.size()] = 0;
      Edr_Style_Property c;
      Edr_Style_initialiseProperty(&c);
      Edr_Style_setPropertyString(&c, Edr_Style_PropertyType_WenaxWordFieldCode, copy,
                                  static_cast<int64_t>(code.size()));
      EXPECT_EQ(Edr_StyleRule_addProperty(rule, &c), 0);
      Edr_Style_destroyProperty(&c);
    }
    // The begin level counts from 1: 1 opens all the run's levels anew, 2 keeps the first one open
    // from the run before. With 0 the property is left out altogether.
    if (begin != 0) {
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      Edr_Style_setPropertyNumber(&p, Edr_Style_PropertyType_WenaxWordFieldBegin, begin);
      EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    }
    uint32_t atom = 0;
    EXPECT_EQ(Word_Style_addRule(doc_, record_.styles->sheet, record_.styles, nullptr, &rule, &atom), 0);
    // The atom list ends with a 0, and the count of 2 passed below includes it.
    const uint32_t atoms[2] = {atom, 0};
    EXPECT_EQ(Edr_Obj_setGroupStyles(doc_, r, atoms, 2), 0);
    return r;
  }
  Edr_Object *paragraph(Edr_Object *parent, const std::u16string &t = u"") {
    Edr_Object *p = group(parent, m::kParagraph);
    if (!t.empty()) run(p, t);
    return p;
  }
  // Runs the pass over the start in the story and gives what it wrote.
  std::u16string pass(Edr_Object *start, int32_t story = 1, long expected = 0) {
    // A new name for each run keeps several passes in one test from writing over each other's
    // file.
    std::string file = path("text" + std::to_string(runs_++) + ".doc");
    Url *url = urlOf(file);
    Ole_docFile *ole = nullptr;
    EXPECT_EQ(Ole_docFile_create(url, &ole, ctx_), 0);
    Url_destroy(url);
    // The state is destroyed before it is reset, or what the previous pass allocated would be
    // lost. It only points to the table, which the fixture owns and replaces separately.
    EdrParser_TextPass_destroy(&state_);
    state_ = EdrParser_TextPass{};
    state_.document = doc_;
    state_.passKind = 1;
    state_.story = story;
    Export_Plcffld_destroy(table_);
    table_ = nullptr;
    EXPECT_EQ(Export_Plcffld_create(ctx_, &table_), 0);
    state_.fields = table_;
    EXPECT_EQ(Ole_stream_createByName(ole, &state_.stream, 0, u"WordDocument"), 0);
    long err = EdrParser_TextPass_run(&state_, start);
    // Finalising runs only after a walk that succeeded, so the first error is the one compared
    // with the expected one.
    if (err == 0) err = EdrParser_finalise(&state_);
    EXPECT_EQ(err, expected);
    // The stream is closed and the file synced and closed first, because the check below reads the
    // file back through its URL.
    Ole_stream_close(&state_.stream);
    EXPECT_EQ(Ole_docFile_sync(ole), 0);
    Ole_docFile_close(&ole);
    std::string bytes;
    for (const auto &[name, data] : readStreams(file))
      if (name == u"WordDocument") bytes = data;
    std::u16string out;
    // Each character is two bytes, low byte first: 0D 00 gives \r. The casts to uint8_t stop a
    // byte of 0x80 or more from being sign-extended into the high half.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      out.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    EXPECT_EQ(static_cast<int32_t>(out.size()), state_.count) << "every character written is counted";
    return out;
  }
  // The streams of a compound file by name.
  std::vector<std::pair<std::u16string, std::string>> readStreams(const std::string &file) {
    std::vector<std::pair<std::u16string, std::string>> out;
    Url *url = urlOf(file);
    Ole_docFile *doc = nullptr;
    EXPECT_EQ(Ole_docFile_open(url, &doc, ctx_), 0);
    Url_destroy(url);
    Ole_stream *s = nullptr;
    // A file without the stream gives an empty list, which pass turns into an empty string.
    if (doc != nullptr && Ole_stream_openByName(doc, &s, 0, u"WordDocument") == 0) {
      std::string data(Ole_stream_size(s), '\0');
      uint32_t got = 0;
      if (!data.empty()) Ole_stream_readBlock(s, static_cast<uint32_t>(data.size()), &got, data.data());
      out.push_back({u"WordDocument", data});
      Ole_stream_close(&s);
    }
    Ole_docFile_close(&doc);
    return out;
  }
  void TearDown() override {
    EdrParser_TextPass_destroy(&state_);
    Export_Plcffld_destroy(table_);
    DocTest::TearDown();
  }
  // Formats each entry as its cp in decimal and its two descriptor bytes in hex, such as "0:13/58
  // ". The space after every entry, the last one too, is part of the expected strings.
  std::string fields() {
    std::string out;
    for (int32_t i = 0; table_ != nullptr && i < table_->count; i++) {
      char entry[32];
      snprintf(entry, sizeof entry, "%d:%02X/%02X ", table_->cps[i], table_->descriptors[i].ch,
               table_->descriptors[i].second);
      out += entry;
    }
    return out;
  }
  EdrParser_TextPass state_{};
  Export_Plcffld *table_ = nullptr;
  int runs_ = 0;
};

// The lone U+2029 adds no character beyond its paragraph's \r. After "c" the first \x000C is the
// page break and the second ends the section in place of a paragraph mark; the last section ends
// with a plain \r.
TEST_F(ExportTextTest, ParagraphsSectionsAndBreaksWriteTheirMarks) {
  Edr_Object *first = group(root_, m::kSection);
  paragraph(first, u"ab");
  paragraph(first, u"\x2029");
  Edr_Object *broken = paragraph(first, u"c");
  Edr_Object *pageBreak = group(broken, m::kPageBreak);
  text(pageBreak, u"\x000C");
  Edr_Object *second = group(root_, m::kSection);
  Edr_Object *p = paragraph(second, u"d");
  group(p, m::kColumnBreak);
  // The literal is split before "d" because d is a hex digit and would otherwise become part of
  // the escape.
  EXPECT_EQ(pass(root_), std::u16string(u"ab\r\rc\x000C\x000C" u"d\x000E\r"));
}

// In the outer row each cell's last paragraph ends with \x0007 instead of \r, and one more \x0007
// ends the row. The inner table does the same with \r, hence the two after "b".
TEST_F(ExportTextTest, OuterCellsEndWithTheCellMarkAndNestedOnesWithAParagraphMark) {
  Edr_Object *section = group(root_, m::kSection);
  Edr_Object *table = group(section, m::kTable);
  Edr_Object *row = group(table, m::kTableRow);
  Edr_Object *cell = group(row, m::kTableCell);
  paragraph(cell, u"a");
  Edr_Object *outer = group(row, m::kTableCell);
  Edr_Object *inner = group(outer, m::kTable);
  Edr_Object *innerRow = group(inner, m::kTableRow);
  Edr_Object *innerCell = group(innerRow, m::kTableCell);
  paragraph(innerCell, u"b");
  paragraph(outer, u"c");
  paragraph(section, u"d");
  EXPECT_EQ(pass(root_), std::u16string(u"a\x0007" u"b\r\r" u"c\x0007\x0007" u"d\r"));
}

TEST_F(ExportTextTest, FieldsOpenWithTheirInstructionsAndCloseWhereTheNextRunStops) {
  Edr_Object *section = group(root_, m::kSection);
  Edr_Object *p = paragraph(section);
  // The \x0001 that ends this instruction is not written, while the one after PAGE below is.
  fieldRun(p, {{88, u"HYPERLINK x\x0001"}}, 1, u"link");
  fieldRun(p, {{33, u"PAGE\x0001"}}, 1, u"1");
  // The nested field continues in the next run, whose begin level says the outer one goes on.
  fieldRun(p, {{12, u"IF"}, {33, u"PAGE"}}, 1, u"x");
  fieldRun(p, {{12, u"IF"}}, 2, u"y");
  // A run without levels closes whatever is still open, so the outer field's end comes before "z".
  run(p, u"z");
  std::u16string expected = u"\x0013HYPERLINK x\x0014link\x0015"
                            u"\x0013PAGE\x0001\x0014" u"1\x0015"
                            u"\x0013IF\x0014\x0013PAGE\x0014x\x0015y\x0015z\r";
  EXPECT_EQ(pass(root_), expected);
  // Each entry at its mark's own cp; the nested end is flagged as nested, the outer one as outermost.
  EXPECT_EQ(fields(), "0:13/58 12:14/FF 17:95/80 18:13/21 24:14/FF 26:95/80 27:13/0C 30:14/FF 31:13/21 36:14/FF "
                      "38:95/C0 40:95/80 ");
}

TEST_F(ExportTextTest, TwentyOneLevelsOpenTwentyAndOpenFieldsAtTheEndFail) {
  std::vector<std::pair<int32_t, std::u16string>> levels(21, {33, u""});
  Edr_Object *section = group(root_, m::kSection);
  Edr_Object *p = paragraph(section);
  fieldRun(p, levels, 1, u"x");
  std::u16string out = pass(root_);
  // The 21st level is dropped as a whole: it gets neither a begin nor an end, so the marks still
  // pair up.
  EXPECT_EQ(std::count(out.begin(), out.end(), u'\x0013'), 20);
  EXPECT_EQ(std::count(out.begin(), out.end(), u'\x0015'), 20);
  EXPECT_EQ(state_.openLevels, 0);
  // A story whose last field goes on past its end (into the next section's run) ends with it open.
  Edr_Object *alone = group(root_, m::kSection);
  fieldRun(paragraph(alone), {{33, u""}}, 1, u"a");
  Edr_Object *after = group(root_, m::kSection);
  fieldRun(paragraph(after), {{33, u""}}, 2, u"b");
  // The pass starts at the section itself, so the run that would close the field is never reached.
  // The error is checked inside pass, and the text it returns is not needed.
  pass(alone, 1, kExportErrOpenFields);
}

// The adaptor's own text is replaced by the field. The begin mark is at 0, its 23 characters fill
// 1 to 23, and the separator, \x0001 and the end follow at 24, 25 and 26.
TEST_F(ExportTextTest, AnInlinePictureIsAShapeField) {
  Edr_Object *section = group(root_, m::kSection);
  Edr_Object *p = paragraph(section);
  Edr_Object *adaptor = group(p, m::kInlinePictureAdaptor);
  text(adaptor, u"hidden");
  std::u16string out = pass(root_);
  EXPECT_EQ(out, std::u16string(u"\x0013 SHAPE  \\* MERGEFORMAT \x0014\x0001\x0015\r"));
  EXPECT_EQ(std::u16string(u" SHAPE  \\* MERGEFORMAT ").size(), 23u);
  EXPECT_EQ(fields(), "0:93/5F 24:14/FF 26:15/84 ") << "a picture field's end is marked for refreshing";
}

TEST_F(ExportTextTest, TextBoxesAreSkippedInTheMainTextAndWalkedInTheirOwnStory) {
  Edr_Object *section = group(root_, m::kSection);
  Edr_Object *p = paragraph(section, u"a");
  Edr_Object *box = group(p, m::kTextBox);
  paragraph(box, u"inside");
  EXPECT_EQ(pass(root_), std::u16string(u"a\r"));
  // Given as the start, the box is walked rather than skipped, and its story gets one \r more than
  // its paragraph.
  EXPECT_EQ(pass(box, 3), std::u16string(u"inside\r\r"));
  EXPECT_EQ(state_.insideTextBox, 0);
}

}  // namespace
