// The HWP body text: the paragraph lists in memory and their end rules, one paragraph with its page break,
// empty span and refusals, and whole files whose section streams become section groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/text.h"
#include "fs/file.h"
#include "hangul/builder.h"
#include "hangul/import.h"
#include "hangul/paragraph.h"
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
using hangul_test::paragraphRecords;
using hangul_test::record;

// What the paragraph callback was handed by the list reader.
struct Delivered {
  // False when the reader delivered a paragraph that has no header record and so no data.
  bool hasRecords;
  // The length of the paragraph's records, the offsets of its child records from the paragraph
  // header (0 for none), and the number of controls.
  uint32_t length, text, charShapes, lineSegments, rangeTags, controls;
  bool operator==(const Delivered &) const = default;
};
// Passes the caller's vector to the plain callback function. It is set only while
// SectionTest::list runs, so the callback must not be used outside it.
std::vector<Delivered> *gDelivered = nullptr;

// Stands in for the paragraph reader and builds nothing in the document. It copies numbers and
// keeps no pointer into the content, so the results can be compared after the list has been read.
long captureParagraph(Edr_Object *, uint32_t, Hangul_DocInfo *, void *content) {
  auto *c = static_cast<Hangul_SectionContent *>(content);
  gDelivered->push_back(
      {c->data != nullptr, c->length, c->text, c->charShapes, c->lineSegments, c->rangeTags, c->controlCount});
  return 0;
}

class SectionTest : public hangul_test::HangulBodyTest {
 protected:
  // Paragraphs go into a section; two character shapes.
  SectionTest() : HangulBodyTest(Hangul_Group_Section, 2) {}

  // Reads b as a list at the given level with the capturing callback in place. A returned position
  // points into b, so b has to outlive it.
  long list(const Bytes &b, uint32_t level, std::vector<Delivered> *seen, const uint8_t **position = nullptr) {
    gDelivered = seen;
    info_.parseParagraph = captureParagraph;
    auto *p = reinterpret_cast<const uint8_t *>(b.data());
    long err = Hangul_ParagraphList_parse(group_, level, p, p + b.size(), position, &info_);
    // The real paragraph reader is put back because the tests also call the list reader directly
    // with info_ and expect real paragraph groups.
    info_.parseParagraph = Hangul_Api_parseParagraph;
    gDelivered = nullptr;
    return err;
  }

  // The children of a group: their group types and their style names.
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> children(Edr_Object *group) {
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> out;
    eachChild(group, [&](Edr_Object *child) {
      uint32_t type = 0;
      Edr_Obj_getGroupType(doc_, child, &type);
      out.push_back({type, styleNames(child)});
    });
    return out;
  }
};

TEST_F(SectionTest, ParagraphListsAndTheirEnds) {
  // Paragraphs of a cell at level 2.
  Bytes first = paragraphRecords(para(u"ab"), 2);
  Bytes control = record(Hangul_Tag_CtrlHeader, 3, le32(Hangul_ctrlId('t', 'b', 'l', ' ')));
  Bytes deeper = record(Hangul_Tag_ListHeader, 4, Bytes(8, '\0')) + paragraphRecords(para(u"x"), 4);
  // The paragraph header is at the list's level, 2, and its own records one level deeper. With 4
  // header bytes each they take 26, 8, 12, 40 and 16 bytes, 102 in total.
  Bytes withSegments = record(Hangul_Tag_ParaHeader, 2, Bytes(22, '\0')) + record(Hangul_Tag_ParaText, 3, le32(0x63)) +
                       record(Hangul_Tag_ParaCharShape, 3, Bytes(8, '\0')) +
                       record(Hangul_Tag_ParaLineSeg, 3, Bytes(36, '\0')) +
                       record(Hangul_Tag_ParaRangeTag, 3, Bytes(12, '\0'));
  // The offset of the text record: 4 header bytes and a 22-byte body. From there the character
  // shapes follow at 26 + 8 = 34, the line segments at 46 and the range tags at 86.
  uint32_t headerText = 4 + 22;
  uint32_t firstLength = static_cast<uint32_t>(first.size());
  struct Case {
    const char *name;
    Bytes records;
    long err;
    std::vector<Delivered> delivered;
  };
  // At list level 2, records at level 3 and deeper belong to the current paragraph, so a nested
  // list adds to its length but not to its count of controls. A list header at level 2 or a record
  // at level 1 ends the list without an error. Records before the first paragraph header are
  // delivered without data. A header must be followed by its text or runs, and a text by its runs,
  // or the list is malformed.
  const Case cases[] = {
      {"two paragraphs",
       first + withSegments,
       0,
       {{true, firstLength, headerText, headerText + 8, 0, 0, 0},
        {true, static_cast<uint32_t>(withSegments.size()), headerText, headerText + 8, headerText + 20,
         headerText + 20 + 40, 0}}},
      {"a last paragraph whose control has children",
       first + control + deeper,
       0,
       {{true, static_cast<uint32_t>(first.size() + control.size() + deeper.size()), headerText, headerText + 8, 0, 0,
         1}}},
      {"a list header at the list's own level ends it before anything is read",
       record(Hangul_Tag_ListHeader, 2, Bytes(8, '\0')) + first,
       0,
       {}},
      {"a record of a shallower level ends the list",
       first + record(Hangul_Tag_CtrlHeader, 1, Bytes(4, '\0')) + withSegments,
       0,
       {{true, firstLength, headerText, headerText + 8, 0, 0, 0}}},
      {"records without a paragraph header",
       record(Hangul_Tag_ParaText, 3, le32(0x63)),
       0,
       {{false, 0, 0, 0, 0, 0, 0}}},
      {"a control header before the first paragraph header",
       control + first,
       0,
       {{false, 0, 0, 0, 0, 0, 1}, {true, firstLength, headerText, headerText + 8, 0, 0, 0}}},
      {"text without runs",
       record(Hangul_Tag_ParaHeader, 2, Bytes(22, '\0')) + record(Hangul_Tag_ParaText, 3, le32(0x63)) +
           record(Hangul_Tag_ParaText, 3, le32(0x63)),
       Hangul_Err_Malformed,
       {}},
      {"a header followed by something else",
       record(Hangul_Tag_ParaHeader, 2, Bytes(22, '\0')) + control,
       Hangul_Err_Malformed,
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Delivered> seen;
    EXPECT_EQ(list(c.records, 2, &seen), c.err);
    // An assertion and not an expectation, because the loop below indexes both vectors.
    ASSERT_EQ(seen.size(), c.delivered.size());
    for (size_t i = 0; i < seen.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(seen[i].hasRecords, c.delivered[i].hasRecords);
      EXPECT_EQ(seen[i].length, c.delivered[i].length);
      EXPECT_EQ(seen[i].text, c.delivered[i].text);
      EXPECT_EQ(seen[i].charShapes, c.delivered[i].charShapes);
      EXPECT_EQ(seen[i].lineSegments, c.delivered[i].lineSegments);
      EXPECT_EQ(seen[i].rangeTags, c.delivered[i].rangeTags);
      EXPECT_EQ(seen[i].controls, c.delivered[i].controls);
    }
  }
  // The position follows the reader and stops at the record that ends the list.
  Bytes ended = first + record(Hangul_Tag_ListHeader, 2, Bytes(8, '\0'));
  const uint8_t *position = nullptr;
  std::vector<Delivered> seen;
  ASSERT_EQ(list(ended, 2, &seen, &position), 0);
  // The ending record is left unread, so a caller can go on from it.
  EXPECT_EQ(position, reinterpret_cast<const uint8_t *>(ended.data()) + first.size());
  // Arguments, and the paragraph reader refusing a paragraph without records.
  auto *p = reinterpret_cast<const uint8_t *>(ended.data());
  EXPECT_EQ(Hangul_ParagraphList_parse(group_, 2, nullptr, p, nullptr, &info_), Hangul_Err_BadArgument);
  EXPECT_EQ(Hangul_ParagraphList_parse(nullptr, 2, p, p + 4, nullptr, &info_), Hangul_Err_BadArgument);
  // An empty range is a valid list with no paragraphs, unlike a null start.
  EXPECT_EQ(Hangul_ParagraphList_parse(group_, 2, p, p, nullptr, &info_), 0);
  Bytes headless = record(Hangul_Tag_ParaText, 3, le32(0x63));
  auto *h = reinterpret_cast<const uint8_t *>(headless.data());
  // The list reader itself accepts these records, as the captured case above shows. The error
  // comes from the real paragraph reader, which refuses content without data.
  EXPECT_EQ(Hangul_ParagraphList_parse(group_, 2, h, h + headless.size(), nullptr, &info_), Hangul_Err_BadArgument);
  // Read for real, a cell's paragraphs become paragraph groups of the parent.
  ASSERT_EQ(Hangul_ParagraphList_parse(group_, 2, p, p + ended.size(), nullptr, &info_), 0);
  // One group in total also shows that the refused and the captured lists above left nothing in
  // the parent.
  EXPECT_EQ(children(group_).size(), 1u);
}

TEST_F(SectionTest, APageBreakOnlyInTheBody) {
  // Both paragraphs carry the page break flag and go into the same group, first from the body at
  // level 0, then as if from a cell at level 2.
  for (uint32_t level : {0u, 2u}) {
    SCOPED_TRACE(level);
    Bytes b = paragraphRecords(para(u"a", {{0, 1}}, {}, Hangul_ParaHeader_PageBreak), static_cast<uint16_t>(level));
    auto *p = reinterpret_cast<const uint8_t *>(b.data());
    ASSERT_EQ(Hangul_ParagraphList_parse(group_, level, p, p + b.size(), nullptr, &info_), 0);
  }
  auto c = children(group_);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].first, Hangul_Group_Paragraph);
  uint32_t shapeRule = paraShapes_[0].styleName;
  // The page break style comes before the paragraph shape's own style, and the test fixes this
  // order.
  EXPECT_EQ(c[0].second, (std::vector<uint32_t>{Hangul_Style_PageBreak, shapeRule}));
  // At level 2 the flag has no effect and just the shape's style remains.
  EXPECT_EQ(c[1].second, std::vector<uint32_t>{shapeRule});
}

TEST_F(SectionTest, AnEmptyParagraphGetsAParagraphEndInItsFirstShape) {
  // The run {0, 1} starts at character 0 and uses character shape 1. With no text to cover, it
  // still decides the style of the paragraph end.
  Bytes b = paragraphRecords(para(u"", {{0, 1}}));
  auto *p = reinterpret_cast<const uint8_t *>(b.data());
  ASSERT_EQ(Hangul_ParagraphList_parse(group_, 0, p, p + b.size(), nullptr, &info_), 0);
  Edr_Object *paragraph = nullptr, *span = nullptr, *text = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, group_, &paragraph), 0);
  auto c = children(paragraph);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].first, Hangul_Group_TextGroup);
  EXPECT_EQ(c[0].second, std::vector<uint32_t>{101});
  // The way down is paragraph, text group, text; getFirstChild hands out a handle at each step,
  // and these are released below.
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, paragraph, &span), 0);
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, span, &text), 0);
  char16_t *chars = nullptr;
  ASSERT_EQ(Edr_Obj_getText(doc_, text, &chars), 0);
  EXPECT_EQ(std::u16string(chars), u"\n");
  // The string from getText belongs to the caller.
  Pal_Mem_free(chars);
  for (Edr_Object *o : {text, span, paragraph}) Edr_Obj_releaseHandle(doc_, o);
  // The lone line end does not count as content, although the section has a paragraph group in it.
  EXPECT_NE(Hangul_Edr_sectionIsEmpty(doc_, group_), 0) << "a section of empty paragraphs is empty";
}

TEST_F(SectionTest, ParagraphsThatCannotBeBuilt) {
  struct Case {
    const char *name;
    Bytes records;
    long err;
  };
  // The paragraph shape index is the 16-bit value at byte 8 of the header body, here 1, which is
  // past the fixture's table. The fixture has two character shapes, 0 and 1, so the run {0, 2} is
  // out of range as well.
  const Case cases[] = {
      {"a paragraph shape out of range",
       record(Hangul_Tag_ParaHeader, 0, Bytes(8, '\0') + hangul_test::le16(1) + Bytes(12, '\0')) +
           record(Hangul_Tag_ParaCharShape, 1, Bytes(8, '\0')),
       Hangul_Err_Malformed},
      {"a header too short for its fields", record(Hangul_Tag_ParaHeader, 0, Bytes(11, '\0')), Hangul_Err_Malformed},
      {"an empty paragraph without runs", record(Hangul_Tag_ParaHeader, 0, Bytes(22, '\0')), Hangul_Err_Malformed},
      {"an empty paragraph whose shape is out of range", paragraphRecords(para(u"", {{0, 2}})), Hangul_Err_Malformed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto *p = reinterpret_cast<const uint8_t *>(c.records.data());
    EXPECT_EQ(Hangul_ParagraphList_parse(group_, 0, p, p + c.records.size(), nullptr, &info_), c.err);
  }
  Hangul_SectionContent offset{};
  Bytes b = paragraphRecords(para(u"a"));
  offset.data = reinterpret_cast<const uint8_t *>(b.data());
  offset.length = static_cast<uint32_t>(b.size());
  // Built by hand to break one rule: the paragraph header must be at offset 0 of the content. The
  // list reader delivers it there, so this needs a direct call.
  offset.header = 4;
  EXPECT_EQ(Hangul_Paragraph_Std_parse(group_, &offset, 0, &info_), Hangul_Err_Malformed);
  EXPECT_EQ(Hangul_Paragraph_Std_parse(group_, nullptr, 0, &info_), Hangul_Err_BadArgument);
}

class BodyTextTest : public hangul_test::HangulTest {
 protected:
  // Writes a whole HWP file from the two kinds of streams and translates it into doc_ below root_.
  // The error code is returned unchecked, so that refused files can be tested too.
  long translate(const Bytes &docInfo, const std::vector<Bytes> &sections) {
    std::string p = path("b" + std::to_string(files_++) + ".hwp");
    hangul_test::writeHwp(ctx_, p, docInfo, sections);
    return Hangul_translateFile(ctx_, nullptr, nullptr, openFile(p, File_Flag_Read), doc_, root_);
  }
  // Counts the section groups directly below the root; groups nested deeper are not visited.
  int sectionGroups() {
    int n = 0;
    Edr_Object *child = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, root_, &child), 0);
    while (child != nullptr) {
      uint32_t type = 0;
      Edr_Obj_getGroupType(doc_, child, &type);
      if (type == Hangul_Group_Section) n++;
      // The next sibling is fetched before the current handle is released, since the step needs
      // the current child. If the step fails, next stays null and the loop ends.
      Edr_Object *next = nullptr;
      EXPECT_EQ(Edr_Obj_getNextSibling(doc_, child, &next), 0);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
    return n;
  }
  // Replaces the fixture's document with an empty one, so that groups from an earlier case are not
  // counted again. The root handle is released before its document is destroyed.
  void fresh() {
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
  }
  int files_ = 0;
};

TEST_F(BodyTextTest, SectionStreamsBecomeSectionGroups) {
  Bytes info = hangul_test::docInfoStream({{}, {.attributes = 3}});
  Bytes body = hangul_test::sectionStream({para(u"first\r"), para(u"second\r", {{0, 1}})});
  struct Case {
    const char *name;
    std::vector<Bytes> sections;
    long err;
    int groups;
  };
  // Section 0 must exist, but a missing later section just ends the document. A section stream
  // without paragraphs is malformed here, although the paragraph gatherer accepts it. Sections
  // finished before an error stay in the document, so the fourth case still has one group, while
  // the last fails in its first section and has none.
  const Case cases[] = {
      {"one section", {body}, 0, 1},
      {"two sections", {body, body}, 0, 2},
      {"no section stream", {}, Ole_Err_NoChild, 0},
      {"a section stream without paragraphs", {body, Bytes()}, Hangul_Err_Malformed, 1},
      {"records before the first paragraph", {record(Hangul_Tag_ParaText, 1, le32(0x61))}, Hangul_Err_Malformed, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    EXPECT_EQ(translate(info, c.sections), c.err);
    EXPECT_EQ(sectionGroups(), c.groups);
  }
}

}  // namespace
