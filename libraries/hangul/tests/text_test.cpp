// HWP paragraph text: the spans that control blocks, runs and highlights cut, the character clean-up, the
// span groups the converter makes, the control readers it calls, and the text it reports in text mode.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/text.h"
#include "hangul/builder.h"
#include "hangul/import.h"
#include "hangul/records.h"
#include "hangul/section.h"
#include "hangul/text.h"
#include "hangul_fixture.h"
#include "hwp_document.h"
#include "pal/mem.h"

namespace {

using hangul_test::Bytes;
using hangul_test::HwpParagraph;
using hangul_test::le32;
using hangul_test::para;
using hangul_test::record;

// A control block of the unit with the control id, stored little-endian.
std::u16string block(char16_t unit, uint32_t id = 0) {
  // A block is eight UTF-16 units: the unit, the id with its low half first, four zeros, and the
  // unit again to close it. An id of 0x12345678 gives 0x5678, then 0x1234. Text positions after a
  // block therefore move on by 8.
  return std::u16string{unit, static_cast<char16_t>(id & 0xFFFF), static_cast<char16_t>(id >> 16), 0, 0, 0, 0, unit};
}

// Builds the surrogate pair of a code point from 0x10000 up; a smaller one would wrap in the
// subtraction. 0xF02B3 leaves 0xE02B3, which splits into 0xDB80 and 0xDEB3.
std::u16string supplementary(uint32_t cp) {
  cp -= 0x10000;
  return std::u16string{static_cast<char16_t>(0xD800 + (cp >> 10)), static_cast<char16_t>(0xDC00 + (cp & 0x3FF))};
}

// Each entry needs three values: start, end and tag, with the end not included. They take 12
// bytes, so a well-formed body is a multiple of 12. The level can be changed to build a misplaced
// record.
Bytes rangeTags(std::vector<std::vector<uint32_t>> tags, uint16_t level = 1) {
  Bytes b;
  for (const auto &t : tags) b += le32(t[0]) + le32(t[1]) + le32(t[2]);
  return record(Hangul_Tag_ParaRangeTag, level, b);
}

// The descriptor of records held in bytes, as the section-stream reader fills it.
struct Described {
  Bytes bytes;
  Hangul_SectionContent content{};
  explicit Described(Bytes b) : bytes(std::move(b)) {
    // -1 marks that no paragraph header was found, since 0 is a real offset: that of a header
    // which comes first.
    content.header = -1;
    content.data = reinterpret_cast<const uint8_t *>(bytes.data());
    content.length = static_cast<uint32_t>(bytes.size());
    uint32_t at = 0;
    std::vector<uint32_t> controls;
    while (at < content.length) {
      Hangul_BlockInfo b;
      // The walk stops at the first record header that cannot be read and keeps what it found up
      // to there, so broken bytes still give a descriptor to test with.
      if (Hangul_Veneer_getBlockInfoIn(&b, content.data + at, content.length - at) != 0) break;
      // The offsets point at the start of a record, its header included, and not at its body. If a
      // tag comes twice, the later record replaces the earlier one.
      if (b.tag == Hangul_Tag_ParaHeader && b.level == 0) content.header = static_cast<int32_t>(at);
      if (b.tag == Hangul_Tag_ParaText) content.text = at;
      if (b.tag == Hangul_Tag_ParaCharShape) content.charShapes = at;
      if (b.tag == Hangul_Tag_ParaLineSeg) content.lineSegments = at;
      if (b.tag == Hangul_Tag_ParaRangeTag) content.rangeTags = at;
      // Only the paragraph's own controls at level 1 are listed. A control nested deeper would
      // shift the numbers by which spans find their control header.
      if (b.tag == Hangul_Tag_CtrlHeader && b.level == 1) controls.push_back(at);
      // The next record starts where this body ends. Going by the body pointer leaves the length
      // of the record header to the reader.
      at = static_cast<uint32_t>(b.body - content.data) + b.size;
    }
    controls_ = controls;
    // The descriptor borrows the vector's storage, so the pointer is taken only once controls_ has
    // its final contents.
    content.controls = controls_.empty() ? nullptr : controls_.data();
    content.controlCount = static_cast<uint32_t>(controls_.size());
  }
  // content points into bytes and controls_ of this very object. A copy would keep pointing into
  // the original's storage.
  Described(const Described &) = delete;

 private:
  std::vector<uint32_t> controls_;
};

// One span as plain values. Start and length count UTF-16 units, and index is the control index.
// The default comparison lets whole vectors be checked at once, and the output operator makes a
// failed check readable.
struct SpanSeen {
  uint32_t start, length, shape, index;
  bool highlighted, wingdings;
  bool operator==(const SpanSeen &) const = default;
};

std::ostream &operator<<(std::ostream &o, const SpanSeen &s) {
  return o << "{" << s.start << "," << s.length << " shape " << s.shape << " index " << s.index
           << (s.highlighted ? " highlighted" : "") << (s.wingdings ? " wingdings" : "") << "}";
}

// What a group of the paragraph shows: its text, its style names and the properties of its style objects.
struct GroupSeen {
  std::u16string text;
  std::vector<uint32_t> styles;
  uint32_t type = 0;
  Edr_Style_Color background{};
  // Needed because a colour of all zeros could also be a real background.
  bool hasBackground = false;
  std::u16string family;
};

class TextTest : public hangul_test::HangulBodyTest {
 protected:
  // Text goes into a paragraph; eight character shapes.
  TextTest() : HangulBodyTest(Hangul_Group_Paragraph, 8) {}
  void SetUp() override {
    HangulBodyTest::SetUp();
    // Tests put their own readers into the table that Hangul_controlReaders points to. It outlives
    // a single test, so the old entries are kept here and put back in TearDown.
    savedReaders_ = *Hangul_controlReaders();
  }
  void TearDown() override {
    *Hangul_controlReaders() = savedReaders_;
    HangulBodyTest::TearDown();
  }

  // The spans the splitter cuts from the paragraph's text, and the text as the splitter left it.
  long chop(const HwpParagraph &p, std::vector<SpanSeen> *seen, std::u16string *after = nullptr,
            const Bytes &extra = {}) {
    // The extra records go behind those the paragraph already carries, on a copy, so the shared
    // case stays as it was.
    HwpParagraph q = p;
    q.after += extra;
    Described d(hangul_test::paragraphRecords(q));
    // The splitter rewrites characters in the buffer it gets, so it works on a copy, which is
    // handed out through after.
    std::u16string text = p.text;
    Hangul_Span *list = nullptr;
    EXPECT_EQ(Hangul_Span_initialise(&list), 0);
    long err = Hangul_Text_Std_chopText(list, 1, text.data(), static_cast<uint32_t>(text.size()), &d.content);
    // The loop ends at the node without a successor and does not record it: the last node only
    // closes the list and is no span. Results are appended, so a caller that reuses the vector has
    // to clear it.
    for (Hangul_Span *s = Hangul_Span_getHead(list); s->next != nullptr; s = s->next)
      seen->push_back({s->start, s->length, s->charShape, s->controlIndex, s->highlighted != 0, s->wingdings != 0});
    Hangul_Span_finalise(&list);
    if (after != nullptr) *after = text;
    return err;
  }

  // Runs the whole path from records to model with the library's own splitter and converter. The
  // result goes into group_, which is not emptied between calls, so a second call in one test adds
  // its groups behind the first ones.
  long convert(const HwpParagraph &p) {
    Described d(hangul_test::paragraphRecords(p));
    return Hangul_Text_Std_parse(group_, &d.content, 1, &info_, Hangul_Text_Std_chopText,
                                 Hangul_Text_Std_convertSpanToEdr);
  }

  std::vector<GroupSeen> groups() {
    std::vector<GroupSeen> out;
    eachChild(group_, [&](Edr_Object *child) {
      GroupSeen g;
      g.styles = styleNames(child);
      Edr_Obj_getGroupType(doc_, child, &g.type);
      eachChild(child, [&](Edr_Object *inner) {
        if (Edr_Obj_isText(doc_, inner)) {
          char16_t *chars = nullptr;
          EXPECT_EQ(Edr_Obj_getText(doc_, inner, &chars), 0);
          // Appending joins the text if a group holds more than one text object.
          if (chars != nullptr) g.text += chars;
          // Edr_Obj_getText hands over a buffer that the caller has to free.
          Pal_Mem_free(chars);
        } else if (Edr_Obj_isStyle(doc_, inner)) {
          Edr_Style_Property p;
          // The property is initialised before it is filled and destroyed after use. The family
          // name is copied out in between, since the string belongs to the property.
          Edr_Style_initialiseProperty(&p);
          EXPECT_EQ(Edr_Obj_getStyleProperty(doc_, inner, &p), 0);
          if (p.id == Edr_Style_PropertyType_BackgroundColor) {
            g.hasBackground = true;
            g.background = Edr_Style_getPropertyColor(&p);
          }
          if (p.id == Edr_Style_PropertyType_FontFamily)
            g.family.assign(p.data.string.text, static_cast<size_t>(p.data.string.length));
          Edr_Style_destroyProperty(&p);
        }
      });
      out.push_back(g);
    });
    return out;
  }

  Hangul_ControlReaders savedReaders_{};
};

const uint32_t kTable = Hangul_ctrlId('t', 'b', 'l', ' ');
const uint32_t kEquation = Hangul_ctrlId('e', 'q', 'e', 'd');

TEST_F(TextTest, SpanCases) {
  // The spans of a case cover its text without gaps or overlaps. In the first case 2 + 8 + 2 is
  // the full 12 units: two letters, one block, then a letter and the paragraph end together.
  struct Case {
    const char *name;
    HwpParagraph paragraph;
    Bytes extra;
    std::vector<SpanSeen> spans;
  };
  // A span's index is the number of control headers used up before it. The table has index 0; the
  // tab block has no header, so it shows 1 and leaves 1 for the equation. Runs are pairs of start
  // and shape, each valid up to the next start: with runs at 0, 2 and 12, the tab block at 3 to 10
  // keeps shape 2, and the letters after it are cut at 12.
  const Case cases[] = {
      {"two letters, a tab block, a letter and the paragraph end",
       para(u"ab" + block(9) + u"c\r"),
       {},
       {{0, 2, 0, 0, false, false}, {2, 8, 0, 0, false, false}, {10, 2, 0, 0, false, false}}},
      {"a table and an equation across a tab block",
       para(block(11, kTable) + block(9) + block(11, kEquation)),
       {},
       {{0, 8, 0, 0, false, false}, {8, 8, 0, 1, false, false}, {16, 8, 0, 1, false, false}}},
      {"runs 0: 3 and 5: 7 over ten letters",
       para(u"abcdefghij", {{0, 3}, {5, 7}}),
       {},
       {{0, 5, 3, 0, false, false}, {5, 5, 7, 0, false, false}}},
      {"runs that cut a span and leave the next run's spans alone",
       para(u"abc" + block(9) + u"defg", {{0, 1}, {2, 2}, {12, 4}}),
       {},
       {{0, 2, 1, 0, false, false},
        {2, 1, 2, 0, false, false},
        {3, 8, 2, 0, false, false},
        {11, 1, 2, 0, false, false},
        {12, 3, 4, 0, false, false}}},
      {"a highlight from 2 to 4 over six units",
       para(u"abcdef"),
       rangeTags({{2, 4, 0x0100FFFF}, {0, 6, 0x00000005}}),
       {{0, 2, 0, 0, false, false}, {2, 2, 0, 0, true, false}, {4, 2, 0, 0, false, false}}},
      {"a Wingdings character",
       para(u"a\uF0A7b"),
       {},
       {{0, 1, 0, 0, false, false}, {1, 1, 0, 0, false, true}, {2, 1, 0, 0, false, false}}},
      {"special spaces",
       para(u"a\u001F\u001Eb"),
       {},
       {{0, 1, 0, 0, false, false},
        {1, 1, 0, 0, false, false},
        {2, 1, 0, 0, false, false},
        {3, 1, 0, 0, false, false}}},
      {"a control block without its closing unit",
       para(u"ab\u000Bxy"),
       {},
       {{0, 2, 0, 0, false, false}, {2, 3, 0, 0, false, false}}},
  };
  // In the highlight case the end is not included, so 2 to 4 marks two units. The entry with 1 in
  // its top byte highlights; the one with 0 there cuts nothing. In the last case a block would
  // need eight units but only three are left, so these become one span up to the end.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SpanSeen> seen;
    EXPECT_EQ(chop(c.paragraph, &seen, nullptr, c.extra), 0);
    EXPECT_EQ(seen, c.spans);
  }
  std::vector<SpanSeen> seen;
  std::u16string after;
  ASSERT_EQ(chop(para(u"a\uF0A7b"), &seen, &after), 0);
  // The Wingdings character loses its 0xF000 and becomes 0x00A7. The span's wingdings flag is then
  // what still tells it from an ordinary section sign.
  EXPECT_EQ(after, u"a\u00A7b");
  seen.clear();
  ASSERT_EQ(chop(para(block(11, kTable) + block(8) + block(11, kEquation)), &seen), 0);
  ASSERT_EQ(seen.size(), 3u);
  // Unit 8 fills eight units like the others but does not raise the index. If it did, the equation
  // would be given index 2, past the two headers.
  EXPECT_EQ(seen[2].index, 1u) << "an eight-unit block of unit 8 has no control header";
}

TEST_F(TextTest, SplittingRefusesBrokenRecords) {
  struct Case {
    const char *name;
    HwpParagraph paragraph;
    Bytes extra;
  };
  // The body of 13 bytes holds one entry of 12 and a byte left over, which fails the whole record;
  // the complete entry is not used.
  const Case cases[] = {
      {"no runs record", para(u"ab", {}), {}},
      {"a range tag at the wrong level", para(u"ab"), rangeTags({{0, 1, 0x01000000}}, 2)},
      {"a range tags body of no whole entry", para(u"ab"), record(Hangul_Tag_ParaRangeTag, 1, Bytes(13, '\0'))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SpanSeen> seen;
    EXPECT_EQ(chop(c.paragraph, &seen, nullptr, c.extra), Hangul_Err_Malformed);
  }
  std::vector<SpanSeen> seen;
  // The splitter refuses an empty text. An empty paragraph is still valid one step up, where
  // Hangul_Paragraph_Std_parse accepts it.
  EXPECT_EQ(chop(para(u""), &seen), Hangul_Err_Malformed);
  // A runs body of no whole pair.
  Described d(record(Hangul_Tag_ParaHeader, 0, Bytes(22, '\0')) + record(Hangul_Tag_ParaText, 1, le32(0x00620061)) +
              record(Hangul_Tag_ParaCharShape, 1, Bytes(12, '\0')));
  std::u16string text = u"ab";
  Hangul_Span *list = nullptr;
  ASSERT_EQ(Hangul_Span_initialise(&list), 0);
  // A list pointer that is already set is refused and left alone, so the same list serves the
  // calls that follow.
  EXPECT_EQ(Hangul_Span_initialise(&list), Hangul_Err_BadArgument);
  // A pair of start and shape takes 8 bytes, so the 12 in this record are one pair and a half.
  EXPECT_EQ(Hangul_Text_Std_chopText(list, 1, text.data(), 2, &d.content), Hangul_Err_Malformed);
  EXPECT_EQ(Hangul_Text_Std_chopText(list, 2, text.data(), 2, &d.content), Hangul_Err_Malformed);
  Hangul_Span_finalise(&list);
  EXPECT_EQ(Hangul_Span_pushBack(nullptr, nullptr), Hangul_Err_BadArgument);
  EXPECT_EQ(Hangul_Chopper_fontStyle(nullptr, nullptr, nullptr), Hangul_Err_BadArgument);
}

TEST(HangulText, CleanUp) {
  struct Case {
    const char *name;
    std::u16string in, out;
  };
  // Each result is as long as its input, because the clean-up works in place and spans already
  // count on the positions. A pair that turns into one character gets U+200D as its second unit.
  // 0xF02B3 gives U+2462, and 0xF02B9, six further on, gives U+2468. A high surrogate with nothing
  // after it becomes a lone asterisk. Only the first space of the text or of a line turns into a
  // no-break space.
  const Case cases[] = {
      {"a leading space", u" a", u"\u00A0a"},
      {"two leading spaces", u"  a", u"\u00A0 a"},
      {"spaces after line ends", u"a\n b\r c", u"a\n\u00A0b\r\u00A0c"},
      {"a fixed-width space", u"\u001Fa", u"\u00A0a"},
      {"middle dots", u"x\u2024\u2219", u"x\u00B7\u00B7"},
      {"a listed supplementary character", u"a" + supplementary(0xF02B3), u"a\u2462\u200D"},
      {"the last of a range", supplementary(0xF02B9), u"\u2468\u200D"},
      {"quotation marks", supplementary(0xF0852) + supplementary(0xF0855), u"\u201C\u200D\u300F\u200D"},
      {"an unlisted supplementary character", supplementary(0x1F600), u"*\u200D"},
      {"a pair cut by the end of the text", u"ab\xDB80", u"ab*"},
      {"a low surrogate alone", u"a\xDC00", u"a\xDC00"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string s = c.in;
    Hangul_Util_setMatchingText(s.data(), static_cast<uint32_t>(s.size()));
    EXPECT_EQ(s, c.out);
  }
  // A null text is passed over whatever the length says.
  Hangul_Util_setMatchingText(nullptr, 3);
  // This is the test behind the control index: block 11 has a control header, block 9 has none.
  EXPECT_EQ(Hangul_Util_isControlBlockHasProperty(9), 0);
  EXPECT_EQ(Hangul_Util_isControlBlockHasProperty(11), 1);
  EXPECT_EQ(Hangul_Util_isSymbolChar(0x25A0), 1);
  EXPECT_EQ(Hangul_Util_isSymbolChar(0x2600), 0);
  EXPECT_EQ(Hangul_Text_Std_checkBufferType(nullptr, nullptr), Hangul_SpanKind_None);
  const std::u16string secd = block(2, Hangul_ctrlId('s', 'e', 'c', 'd'));
  EXPECT_EQ(Hangul_Text_Std_checkBufferType(secd.data(), secd.data() + 8), Hangul_SpanKind_Section);
  // With only two units before the end the block is incomplete, so its kind is not read.
  EXPECT_EQ(Hangul_Text_Std_checkBufferType(secd.data(), secd.data() + 2), Hangul_SpanKind_None);
}

TEST_F(TextTest, TextSpansBecomeSpanGroups) {
  ASSERT_EQ(convert(para(u"ab" + block(9) + u"c\r", {{0, 1}, {10, 2}})), 0);
  std::vector<GroupSeen> g = groups();
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].text, u"ab");
  // The fixture's style names are 100 plus the shape number, so shape 1 appears as 101 and shape 2
  // as 102.
  EXPECT_EQ(g[0].styles, std::vector<uint32_t>{101});
  EXPECT_EQ(g[0].type, Hangul_Group_TextGroup);
  // All eight units of the tab block come down to one tab character.
  EXPECT_EQ(g[1].text, u"\t");
  EXPECT_EQ(g[2].text, u"c") << "the paragraph end goes once the paragraph holds text";
  EXPECT_EQ(g[2].styles, std::vector<uint32_t>{102});
}

TEST_F(TextTest, AParagraphOfOneSpanKeepsItsEnd) {
  ASSERT_EQ(convert(para(u" abc\r")), 0);
  std::vector<GroupSeen> g = groups();
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].text, u"\u00A0abc\n") << "the model keeps line ends as line feeds";
  // A later span of only the paragraph end adds nothing.
  ASSERT_EQ(convert(para(u"x\r", {{0, 0}, {1, 1}})), 0);
  // The second paragraph joins the first in group_. Its run at 1 cuts the paragraph end into a
  // span of its own, which makes no group, so there is one more group and not two.
  g = groups();
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[1].text, u"x");
}

TEST_F(TextTest, HighlightsAndWingdings) {
  ASSERT_EQ(convert(para(u"abcdef", {{0, 0}}, rangeTags({{2, 4, 0x0100FFFF}}))), 0);
  std::vector<GroupSeen> g = groups();
  ASSERT_EQ(g.size(), 3u);
  EXPECT_FALSE(g[0].hasBackground);
  ASSERT_TRUE(g[1].hasBackground);
  EXPECT_EQ(g[1].text, u"cd");
  // The colour is the lower part of the tag 0x0100FFFF with red in the lowest byte: red 0xFF,
  // green 0xFF, blue 0, which is yellow.
  EXPECT_EQ(g[1].background.r, 255);
  EXPECT_EQ(g[1].background.g, 255);
  EXPECT_EQ(g[1].background.b, 0);
  EXPECT_EQ(g[1].background.a, 255);
  EXPECT_FALSE(g[2].hasBackground);
  ASSERT_EQ(convert(para(u"\uF0A7")), 0);
  g = groups();
  // Three groups are left from the first conversion, so the Wingdings one is the fourth.
  ASSERT_EQ(g.size(), 4u);
  EXPECT_EQ(g[3].text, u"\u00A7");
  EXPECT_EQ(g[3].family, u"Wingdings");
}

TEST_F(TextTest, ConversionRefusesWhatLiesOutside) {
  // The fixture has eight shapes, numbered 0 to 7, so 8 is the first one outside.
  EXPECT_EQ(convert(para(u"ab", {{0, 8}})), Hangul_Err_Malformed) << "a character shape out of range";
  Described d(record(Hangul_Tag_ParaHeader, 0, Bytes(22, '\0')) + record(Hangul_Tag_ParaText, 1, le32(0x00620061)) +
              record(Hangul_Tag_ParaCharShape, 1, Bytes(8, '\0')));
  std::u16string text = u"ab";
  Hangul_Span *list = nullptr;
  ASSERT_EQ(Hangul_Span_initialise(&list), 0);
  // Pushed by hand because the splitter would not make it: the values 1 and 5 reach past a text of
  // two units.
  ASSERT_EQ(Hangul_Span_pushBackSimple(list, 1, 5, 0), 0);
  Hangul_ParagraphRequest r{group_, 1, &info_, &d.content, 0};
  EXPECT_EQ(Hangul_Text_Std_convertSpanToEdr(&r, list, text.data(), 2), Hangul_Err_Malformed);
  EXPECT_EQ(Hangul_Text_Std_convertSpanToEdr(&r, list, text.data(), 0), Hangul_Err_Malformed);
  Hangul_Span_finalise(&list);
  // The text record must be at the level of the paragraph's children.
  EXPECT_EQ(
      Hangul_Text_Std_parse(group_, &d.content, 2, &info_, Hangul_Text_Std_chopText, Hangul_Text_Std_convertSpanToEdr),
      Hangul_Err_Malformed);
  Hangul_SectionContent none{};
  // A descriptor without any records is a caller's mistake and not broken data, hence the other
  // error code.
  EXPECT_EQ(Hangul_Text_Std_parse(group_, &none, 1, &info_, Hangul_Text_Std_chopText, Hangul_Text_Std_convertSpanToEdr),
            Hangul_Err_BadArgument);
}

TEST_F(TextTest, TheFirstLineSegmentGivesTheColumnWidth) {
  Bytes segment;
  // A line segment is nine 32-bit values, 36 bytes. Each holds its own position except number 7,
  // so the checks can tell which value was read: number 7 becomes the column base.
  for (uint32_t k = 0; k < 9; k++) segment += le32(k == 7 ? 42520 : k);
  ASSERT_EQ(convert(para(u"a", {{0, 0}}, record(Hangul_Tag_ParaLineSeg, 1, segment + segment))), 0);
  EXPECT_EQ(info_.lineSegment[3], 3u);
  EXPECT_EQ(info_.pageDef.columnBase, 42520u);
  // 20 bytes are less than one segment.
  EXPECT_EQ(convert(para(u"a", {{0, 0}}, record(Hangul_Tag_ParaLineSeg, 1, Bytes(20, '\0')))), Hangul_Err_Malformed);
}

// What the installed control readers saw.
struct ReaderCall {
  uint32_t kind;
  uint32_t tag;
  uint32_t level;
};
// Readers are plain functions and cannot capture anything, so the test passes its vector and the
// wanted result through these globals. gCalls must be set before a conversion and is cleared at
// the end, since it points to a local of the test.
std::vector<ReaderCall> *gCalls = nullptr;
long gTableResult = 0;

// The kind is a template argument so that each table entry is a function of its own and can record
// which one was called.
template <uint32_t Kind>
long recordingReader(Edr_Object *paragraph, const uint8_t *control, const uint8_t *, uint32_t level,
                     Hangul_DocInfo *info) {
  Hangul_BlockInfo b;
  Hangul_Veneer_getBlockInfoIn(&b, control, 64);
  gCalls->push_back({Kind, b.tag, level});
  // The table group is made before the result is returned. A failing call thus leaves a group
  // behind in the paragraph, and the test can see whether the converter takes it out again.
  if (Kind == Hangul_SpanKind_Table) {
    Edr_Object *g = nullptr;
    long err = Hangul_Edr_createGroup(info->document, paragraph, &g, Hangul_Group_Table, 0);
    if (g != nullptr) Edr_Obj_releaseHandle(info->document, g);
    return err != 0 ? err : gTableResult;
  }
  // The equation reader fails on each call, and the header reader succeeds without adding
  // anything.
  return Kind == Hangul_SpanKind_Equation ? Hangul_Err_Malformed : 0;
}

TEST_F(TextTest, ControlSpansGoToTheirReaders) {
  std::vector<ReaderCall> calls;
  gCalls = &calls;
  Hangul_ControlReaders *r = Hangul_controlReaders();
  r->readers[Hangul_SpanKind_Table] = recordingReader<Hangul_SpanKind_Table>;
  r->readers[Hangul_SpanKind_Equation] = recordingReader<Hangul_SpanKind_Equation>;
  r->readers[Hangul_SpanKind_Header] = recordingReader<Hangul_SpanKind_Header>;
  // The control headers stand in the order of their blocks in the text: table, equation and two
  // headers take indexes 0 to 3, and the tab takes none.
  Bytes controls = record(Hangul_Tag_CtrlHeader, 1, le32(kTable)) + record(Hangul_Tag_CtrlHeader, 1, le32(kEquation)) +
                   record(Hangul_Tag_CtrlHeader, 1, le32(Hangul_ctrlId('h', 'e', 'a', 'd'))) +
                   record(Hangul_Tag_CtrlHeader, 1, le32(Hangul_ctrlId('h', 'e', 'a', 'd')));
  const std::u16string head = block(16, Hangul_ctrlId('h', 'e', 'a', 'd'));
  HwpParagraph p =
      para(u"a" + block(11, kTable) + block(9) + block(11, kEquation) + head + head + u"b\r", {{0, 0}}, controls);
  // A table that fails is left out and the paragraph goes on; an equation's failure is passed over.
  gTableResult = Hangul_Err_Malformed;
  ASSERT_EQ(convert(p), 0);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].kind, Hangul_SpanKind_Table);
  EXPECT_EQ(calls[0].tag, Hangul_Tag_CtrlHeader);
  EXPECT_EQ(calls[0].level, 1u);
  EXPECT_EQ(calls[1].kind, Hangul_SpanKind_Equation);
  std::vector<GroupSeen> g = groups();
  ASSERT_EQ(g.size(), 3u) << "a, the tab and b; the failed table's group is gone";
  EXPECT_EQ(g[2].text, u"b");
  EXPECT_EQ(info_.headerGroupCount, 1u) << "two headers of one paragraph count its group once";
  EXPECT_EQ(info_.lastHeaderGroup, group_);
  // A table that succeeds stays; running out of memory ends the paragraph.
  calls.clear();
  gTableResult = 0;
  ASSERT_EQ(convert(p), 0);
  // The second run adds four groups to the first three: a, the table, the tab and b. Equation and
  // headers add none.
  EXPECT_EQ(groups().size(), 7u);
  gTableResult = Hangul_Err_NoMemory;
  EXPECT_EQ(convert(p), Hangul_Err_NoMemory);
  // A control index past the paragraph's control headers.
  gTableResult = 0;
  // The text names a control but no control header is in the records, so index 0 is already past
  // the end.
  EXPECT_EQ(convert(para(u"a" + head)), Hangul_Err_Malformed);
  gCalls = nullptr;
}

// A drawing reader that makes a group whose rule anchors it to the page, wrapped or set in line.
bool gInline = false;
// Each step runs only if the ones before succeeded, while the rule and the group handle are
// released on every path. The group gets the rule by name, and it is through this rule that the
// converter learns of the anchor.
long anchoredDrawing(Edr_Object *paragraph, const uint8_t *, const uint8_t *, uint32_t, Hangul_DocInfo *info) {
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  Edr_Style_Property p;
  if (err == 0)
    err = Hangul_Edr_addPropertyType(rule, &p, Edr_Style_PropertyType_WenaxImageAnchorVertical,
                                     Edr_Style_PropertyValue_Page);
  if (err == 0 && gInline)
    err =
        Hangul_Edr_addPropertyType(rule, &p, Edr_Style_PropertyType_WenaxTextWrapping, Edr_Style_PropertyValue_Inline);
  uint32_t name = Hangul_Edr_getLastBaseSelectorId(info->sheet);
  if (err == 0) err = Hangul_Edr_addStyleRule(info->document, &rule, &name, info->sheet);
  if (rule != nullptr) Edr_StyleRule_destroy(rule);
  Edr_Object *g = nullptr;
  if (err == 0) err = Hangul_Edr_createGroup(info->document, paragraph, &g, Hangul_Group_Image, name);
  if (g != nullptr) Edr_Obj_releaseHandle(info->document, g);
  return err;
}

TEST_F(TextTest, PageAnchoredObjectsMoveToTheParagraphsEnd) {
  Hangul_controlReaders()->readers[Hangul_SpanKind_Drawing] = anchoredDrawing;
  const uint32_t kDrawing = Hangul_ctrlId('g', 's', 'o', ' ');
  HwpParagraph p =
      para(u"a" + block(11, kDrawing) + u"b\r", {{0, 0}}, record(Hangul_Tag_CtrlHeader, 1, le32(kDrawing)));
  ASSERT_EQ(convert(p), 0);
  std::vector<GroupSeen> g = groups();
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].text, u"a");
  EXPECT_EQ(g[1].text, u"b");
  EXPECT_EQ(g[2].type, Hangul_Group_Image) << "the page-anchored drawing follows the text";
  // One set in line stays where it stands (the paragraph goes on with a second copy of the text).
  gInline = true;
  // Before anything moves, the children are a, b, the old drawing, a, the new drawing and b. The
  // old one is still anchored to the page, so it moves behind the last b. The new one stays
  // between its letters as the fourth group.
  ASSERT_EQ(convert(p), 0);
  g = groups();
  ASSERT_EQ(g.size(), 6u);
  EXPECT_EQ(g[3].type, Hangul_Group_Image);
  EXPECT_EQ(g[4].text, u"b");
  EXPECT_EQ(g[5].type, Hangul_Group_Image) << "the page-anchored one goes to the end again";
  gInline = false;
}

struct Exported {
  std::vector<std::pair<int32_t, std::string>> events;
};

long exportText(void *data, int32_t kind, const char *utf8) {
  // The text is copied into a string at once, so nothing depends on how long the caller's buffer
  // lives. Returning 0 reports success.
  static_cast<Exported *>(data)->events.push_back({kind, utf8});
  return 0;
}

TEST_F(TextTest, TextModeReportsTextTabsNumbersAndParagraphEnds) {
  Exported out;
  ASSERT_EQ(Edr_setTextOutputFunction(doc_, exportText, &out), 0);
  // A bulleted paragraph shape.
  paraShapes_[0].attributes = Hangul_Heading_Bullet << Hangul_ParaShape_HeadingShift;
  // Numbering counts from 1, so this picks the only bullet in the table.
  paraShapes_[0].numbering = 1;
  char16_t bullet = 0x25CF;
  info_.tables.bullets = &bullet;
  info_.tables.bulletCount = 1;
  Described d(hangul_test::paragraphRecords(para(u" ab" + block(9) + u"c\r")));
  // The paragraph is parsed at level 0, the level of its header; the text record under it is at
  // level 1.
  ASSERT_EQ(Hangul_Paragraph_Std_parse(group_, &d.content, 0, &info_), 0);
  Described empty(hangul_test::paragraphRecords(HwpParagraph{}));
  // Without a heading the empty paragraph reports no bullet, only its end.
  paraShapes_[0].attributes = 0;
  ASSERT_EQ(Hangul_Paragraph_Std_parse(group_, &empty.content, 0, &info_), 0);
  // The kinds are 3 for the bullet, 0 for text, 4 for a tab and 2 for a paragraph end. The text
  // event keeps its carriage return, though a span group in the model would lose it here, and the
  // end is reported once more by itself. The last event comes from the empty paragraph.
  std::vector<std::pair<int32_t, std::string>> expected{{3, "\u25CF"}, {0, "\u00A0ab"}, {4, "\t"},
                                                        {0, "c\r"},    {2, "\r"},       {2, "\r"}};
  EXPECT_EQ(out.events, expected);
  // The table points to a local character and the output function to a local struct. Both are
  // unhooked before the test returns, because TearDown runs after they are gone.
  info_.tables.bullets = nullptr;
  info_.tables.bulletCount = 0;
  ASSERT_EQ(Edr_setTextOutputFunction(doc_, nullptr, nullptr), 0);
}

}  // namespace
