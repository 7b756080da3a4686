// PPT text boxes and shape data: client text boxes and placeholder texts as text box, paragraph and span
// groups, meta characters, dates, languages and links, and the client anchor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/text.h"
#include "ppt_fixture.h"

namespace {

using namespace ppt_test;
using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// The month counts from zero and the weekday from Sunday, so this is Wednesday, 30 September 2026,
// 14:07:09.
void fixedClock(PPT_DateTime *now) { *now = {2026, 8, 30, 3, 14, 7, 9}; }

// The tests build record bytes, send them through the text callback and check the tree it made:
// the shape's first child is the text box, below it come paragraphs, spans and the text objects.
class PptText : public PptFixture {
 protected:
  void TearDown() override {
    // The clock is set without a reader, so it would stay in force for later tests if it were not
    // cleared here.
    PPT_setClock(nullptr);
    PptFixture::TearDown();
  }
  // Runs the text callback over a client text box body under a new shape group; the shape is returned.
  Edr_Object *textBox(const std::string &body, long expect = 0) {
    PPT_Reader *state = reader();
    // The stream is laid over these bytes without a copy being made here, so they are kept in the
    // fixture and outlive this call. Each further call sets the stream anew over its own body.
    kept_.push_back(body);
    const std::string &bytes = kept_.back();
    Escher_stream_from_memory(&state->records, bytes.data(), uint32_t(bytes.size()));
    Edr_Object *shape = group(root_);
    uint8_t *extra = nullptr;
    int32_t extraLength = 0;
    EXPECT_EQ(textCb(state, uint32_t(bytes.size()), shape, &extra, &extraLength), expect);
    // This holds for failing bodies too: containers that were entered must be left again on the
    // error path, or the next record would be read at the wrong depth.
    EXPECT_EQ(state->records.nesting, 0);
    Pal_Mem_free(extra);
    return shape;
  }
  // The text of every span of every paragraph, paragraphs separated by '|'.
  std::string texts(Edr_Object *shape) {
    std::string out;
    Edr_Object *box = childAt(shape, 0);
    // A shape without a text box gives an empty string. The handles of box, paragraph, span and
    // text are released at the end of their own step.
    for (int p = 0; box != nullptr && p < Edr_Obj_countChildren(doc_, box); ++p) {
      if (p > 0) out += '|';
      Edr_Object *para = childAt(box, p);
      for (int s = 0; s < Edr_Obj_countChildren(doc_, para); ++s) {
        if (s > 0) out += '/';
        Edr_Object *span = childAt(para, s);
        Edr_Object *text = childAt(span, 0);
        char16_t *chars = nullptr;
        if (text != nullptr && Edr_Obj_getText(doc_, text, &chars) == 0 && chars != nullptr) {
          // The paragraph separator U+2029 is shown as '$' and any other character is cut to one
          // byte, so the tests can compare ASCII text only. Spans are separated by '/'.
          for (const char16_t *c = chars; *c != 0; ++c) out += *c == 0x2029 ? '$' : char(*c);
          Pal_Mem_free(chars);
        }
        if (text != nullptr) Edr_Obj_releaseHandle(doc_, text);
        Edr_Obj_releaseHandle(doc_, span);
      }
      Edr_Obj_releaseHandle(doc_, para);
    }
    if (box != nullptr) Edr_Obj_releaseHandle(doc_, box);
    return out;
  }
  // A rule of span s of paragraph p: inline (0) or attribute (1).
  Edr_StyleRule *spanRule(Edr_Object *shape, int p, int s, int attribute) {
    Edr_Object *box = childAt(shape, 0);
    Edr_Object *para = childAt(box, p);
    Edr_Object *span = childAt(para, s);
    Edr_StyleRule *rule = nullptr;
    // EXPECT is used because ASSERT needs a function returning void. After a failure the rule may
    // still be null, so callers check it before use, and they destroy it when done.
    if (attribute)
      EXPECT_EQ(Edr_Obj_getGroupAttrStyleRule(doc_, span, &rule), 0);
    else
      EXPECT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, span, &rule), 0);
    Edr_Obj_releaseHandle(doc_, span);
    Edr_Obj_releaseHandle(doc_, para);
    Edr_Obj_releaseHandle(doc_, box);
    return rule;
  }
  // The inline rule of paragraph p.
  Edr_StyleRule *paragraphRule(Edr_Object *shape, int p) {
    Edr_Object *box = childAt(shape, 0);
    Edr_Object *para = childAt(box, p);
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, para, &rule), 0);
    Edr_Obj_releaseHandle(doc_, para);
    Edr_Obj_releaseHandle(doc_, box);
    return rule;
  }
  std::vector<std::string> kept_;
};

std::string header(uint32_t type) { return record(0, 0, ppt_rt::kTextHeaderAtom, le32(type)); }
std::string chars(const std::u16string &s) { return record(0, 0, ppt_rt::kTextCharsAtom, utf16(s)); }
// Makes one paragraph run at level 0 and one character run, both with empty masks. The counts
// include the end of the text, so a text of 5 characters takes 6.
std::string runs(uint32_t paraCount, uint32_t charCount) {
  return record(0, 0, ppt_rt::kStyleTextPropAtom, le32(paraCount) + le16(0) + le32(0) + le32(charCount) + le32(0));
}

// The end of the text becomes a separator in a span of its own, which is why a two-letter text
// gives two spans.
TEST_F(PptText, ATextWithoutRunsIsOneParagraphEndedBySeparator) {
  Edr_Object *shape = textBox(header(1) + chars(u"Hi"));
  EXPECT_EQ(texts(shape), "Hi/$");
}

TEST_F(PptText, ACarriageReturnStartsAParagraphAndBelongsToNone) {
  // The carriage return is counted by the runs, 5 characters and the end making 6, yet it appears
  // in neither paragraph. Each paragraph gets a separator instead.
  Edr_Object *shape = textBox(header(1) + chars(u"ab\rcd") + runs(6, 6));
  EXPECT_EQ(texts(shape), "ab/$|cd/$");
}

TEST_F(PptText, AParagraphTakesTheLargestSizeItsRunsSet) {
  // Bit 17 of the character mask announces the size. For 0 the mask is left empty, which means
  // that no size is given, not a size of zero.
  auto sized = [](uint32_t count, int size) {
    return size == 0 ? le32(count) + le32(0) : le32(count) + le32(0x20000) + le16(uint16_t(size));
  };
  struct Case {
    int first, second, third;  // sizes of the runs over "ab", "\rc" and "d" with its end; 0: none set
    int32_t para0, para1;      // the paragraphs' sizes in points; 0: none
  } cases[] = {
      {16, 16, 20, 16, 20},
      {16, 28, 20, 28, 28},  // the CR ends the first paragraph in the larger run
      {0, 16, 20, 0, 20},    // a run leaving its size to the master leaves the paragraph's size to it too
  };
  for (const Case &c : cases) {
    // The three runs cover positions 0-1, 2-3 and 4-5, with the CR at 2. In the second case the
    // first paragraph sees 16 and 28 and takes 28, and the second sees 28 and 20 and takes 28 as
    // well. In the third case one unset run is enough to leave the first paragraph without a size.
    std::string props = le32(6) + le16(0) + le32(0) + sized(2, c.first) + sized(2, c.second) + sized(2, c.third);
    Edr_Object *shape = textBox(header(1) + chars(u"ab\rcd") + record(0, 0, ppt_rt::kStyleTextPropAtom, props));
    ASSERT_EQ(texts(shape), "ab/$|c/d/$");
    for (int p = 0; p < 2; ++p) {
      Edr_StyleRule *rule = paragraphRule(shape, p);
      ASSERT_NE(rule, nullptr);
      Edr_Style_Property *size = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_FontSize);
      int32_t want = p == 0 ? c.para0 : c.para1;
      if (want == 0) {
        EXPECT_EQ(size, nullptr) << c.first << " " << c.second << " " << c.third;
      } else {
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(Edr_Style_getPropertyLength(size), want * 65536 / 72);
      }
      Edr_StyleRule_destroy(rule);
    }
  }
}

TEST_F(PptText, ThePlaceholderReferenceShowsTheSlideListText) {
  PPT_Reader *state = reader();
  for (const char16_t *t : {u"first", u"second"}) {
    PPT_TextEntry &entry = state->slide.texts[state->slide.textCount++];
    entry.textType = 0;
    size_t n = std::char_traits<char16_t>::length(t);
    // The text is allocated with room for a terminating zero, while the entry's length leaves the
    // zero out.
    entry.text = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
    std::memcpy(entry.text, t, (n + 1) * sizeof(char16_t));
    entry.length = uint32_t(n);
  }
  // The reference is an index from zero, so 1 picks the second entry. The box holds no text atom
  // of its own.
  Edr_Object *shape = textBox(record(0, 0, ppt_rt::kOutlineTextRefAtom, le32(1)));
  EXPECT_EQ(texts(shape), "second/$");
  Edr_Object *box = childAt(shape, 0);
  char *id = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupIdStringChar(doc_, box, &id), 0);
  EXPECT_STREQ(id, "Ph1");
  Pal_Mem_free(id);
  Edr_Obj_releaseHandle(doc_, box);
  EXPECT_NE(state->slide.texts[1].text, nullptr);  // the entry keeps its text
}

TEST_F(PptText, TheSlideNumberCharacterIsASpanOfItsOwn) {
  Edr_Object *shape =
      textBox(header(4) + chars(u"Page *") + runs(7, 7) + record(0, 0, ppt_rt::kSlideNumberMCAtom, le32(5)));
  EXPECT_EQ(texts(shape), "Page /*/$");
  Edr_StyleRule *rule = spanRule(shape, 0, 1, 1);
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule, P::Edr_Style_PropertyType_WenaxInsertPageNumber),
            V::Edr_Style_PropertyValue_Decimal);
  Edr_StyleRule_destroy(rule);
}

TEST_F(PptText, ADateOfTodayIsFormattedFromTheClock) {
  PPT_setClock(fixedClock);
  PPT_Reader *state = reader();
  // No header and footer record is read in this test, so the state it would leave is set by hand.
  state->slide.headersFooters.unread = 0;
  state->slide.headersFooters.hasTodayDate = 1;
  Edr_Object *shape = textBox(header(4) + chars(u"*") + runs(2, 2) +
                              record(0, 0, ppt_rt::kDateTimeMCAtom, le32(0) + std::string{10, 0, 0, 0}));
  // Format 10 is hours and minutes on the 24-hour clock. Unlike the slide number, the star is
  // replaced by the finished text.
  EXPECT_EQ(texts(shape), "14:07/$");
}

TEST_F(PptText, SpecialInfoSplitsCharacterRunsByLanguage) {
  // Each entry has a character count, a mask whose bit 1 announces a language, and the language. 5
  // + 4 = 9 covers the eight letters and the end, so the one run of 9 is cut after "abcde".
  std::string special = record(0, 0, ppt_rt::kTextSpecialInfoAtom, le32(5) + le32(2) + le16(0x0401) + le32(4) +
                                                                       le32(2) + le16(0x0409));
  Edr_Object *shape = textBox(header(4) + chars(u"abcdefgh") + runs(9, 9) + special);
  EXPECT_EQ(texts(shape), "abcde/fgh/$");
  // Language 0x0401 is Arabic, so the first span gets a right-to-left direction, and it is in the
  // inline rule, not the attribute rule.
  Edr_StyleRule *rtl = spanRule(shape, 0, 0, 0);
  ASSERT_NE(rtl, nullptr);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(rtl, P::Edr_Style_PropertyType_Direction), V::Edr_Style_PropertyValue_Rtl);
  Edr_StyleRule_destroy(rtl);
}

TEST_F(PptText, MalformedBoxesFailAndRunsEndingEarlyStopTheText) {
  struct Case {
    std::string body;
    long result;
  } cases[] = {
      {record(0, 0, ppt_rt::kTextHeaderAtom, le32(1)).substr(0, 10), 0x1800},
      {header(1) + chars(u"abcdef") + runs(2, 2), 0x1800},
      {std::string(4, '\0'), 0x1800},
  };
  // The first body is cut inside the 4 data bytes of its record, the second has runs for 2 of 6
  // characters, and the third is shorter than the 8 bytes of a record header.
  for (const Case &c : cases) textBox(c.body, c.result);
}

TEST_F(PptText, LinksNeedATableEntryAndAUrlType) {
  PPT_Reader *state = reader();
  size_t n = 9;
  auto *target = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  std::memcpy(target, u"http://x/", (n + 1) * sizeof(char16_t));
  ASSERT_EQ(PPT_addHyperlink(&state->hyperlinks, target, 3), 0);
  // The type is byte 12 of the 16-byte atom, after two 32-bit values, the second being the link's
  // id, and four single bytes. Three bytes of filling follow it.
  auto info = [](uint32_t id, uint8_t type) {
    std::string atom = le32(0) + le32(id) + std::string{0, 0, 0, 0} + std::string{char(type)} + std::string(3, '\0');
    return container(ppt_rt::kInteractiveInfo, record(0, 0, ppt_rt::kInteractiveInfoAtom, atom));
  };
  // The range runs from 6 up to but not including 10, which is "link" in "words link".
  std::string range = record(0, 0, ppt_rt::kTextInteractiveInfoAtom, le32(6) + le32(10));
  // Two character runs, so that "link" is a span of its own starting at 6.
  std::string twoRuns = record(0, 0, ppt_rt::kStyleTextPropAtom,
                               le32(11) + le16(0) + le32(0) + le32(6) + le32(0) + le32(5) + le32(0));
  std::string text = header(4) + chars(u"words link") + twoRuns;
  // A slide jump adds no reference; a missing id leaves the span unlinked and the text goes on.
  EXPECT_EQ(texts(textBox(text + info(3, 7) + range)), "words /link/$");
  EXPECT_EQ(texts(textBox(text + info(9, 8) + range)), "words /link/$");
  EXPECT_EQ(texts(textBox(text + info(3, 8) + range)), "words /link/$");
}

TEST_F(PptText, ClientAnchorsAreInchesFromMasterUnits) {
  PPT_Reader *state = reader();
  // The words are top, left, right and bottom. The position is 1152 / 576 = 2 and 576 / 576 = 1
  // inches, and the size comes from differences: (2304 - 1152) / 576 = 2 and (1728 - 576) / 576 =
  // 2.
  std::string anchor = le16(576) + le16(1152) + le16(2304) + le16(1728);
  Escher_stream_from_memory(&state->records, anchor.data(), uint32_t(anchor.size()));
  RulePtr rule;
  ASSERT_EQ(anchorCb(state, 8, rule.get()), 0);
  Edr_Style_Property *pos = Edr_StyleRule_getProperty(rule.get(), P::Edr_Style_PropertyType_Drawing_ClientAnchorPos);
  Edr_Style_Property *size = Edr_StyleRule_getProperty(rule.get(), P::Edr_Style_PropertyType_Drawing_ClientAnchorSize);
  ASSERT_NE(pos, nullptr);
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(pos->data.position[0], 2 * 65536);
  EXPECT_EQ(pos->data.position[1], 1 * 65536);
  EXPECT_EQ(size->data.position[0], 2 * 65536);
  EXPECT_EQ(size->data.position[1], 2 * 65536);
  // An anchor with a length of 12 is refused; the form above has four 16-bit words, 8 bytes.
  EXPECT_EQ(anchorCb(state, 12, rule.get()), 0x1800);
}

TEST(PptDates, EveryFormatFitsItsLongestText) {
  // Wednesday and September are the longest names of a weekday and a month in English. Format 2
  // then needs 29 characters and the terminating zero, which the buffer must hold.
  PPT_DateTime wednesday{2026, 8, 30, 3, 23, 59, 58};
  char text[PPT_DateTextMax];
  PPT_formatDate(2, &wednesday, text, sizeof text);
  EXPECT_STREQ(text, "Wednesday, September 30, 2026");
  PPT_formatDate(10, &wednesday, text, sizeof text);
  EXPECT_STREQ(text, "23:59");
  // The 12-hour format turns 23 into 11 PM.
  PPT_formatDate(13, &wednesday, text, sizeof text);
  EXPECT_STREQ(text, "11:59:58 PM");
  PPT_formatDate(5, &wednesday, text, sizeof text);
  EXPECT_STREQ(text, "30-Sep-26");
  // An unknown format number falls back to month, day and year in digits. The month is stored as 8
  // and printed as 09.
  PPT_formatDate(99, &wednesday, text, sizeof text);
  EXPECT_STREQ(text, "09/30/2026");
}

}  // namespace
