// Text objects: edits at offsets from either end, normalised inserts, splits, holders for replaced storage,
// and section text written through small buffers.
#include "edr/text.h"

#include <string>

#include "edr_fixture.h"
#include "style_fixture.h"

namespace {

// Checks how text objects are edited, split and replaced, and how a section's text is written out
// in pieces. textOf reads a text through a copy that it frees, taking null as empty. TextTest
// makes texts under the root, keeps their handles in held_ and compares content after each
// operation. SectionTextTest builds block paragraphs and lets Edr_getSectionText fill a small
// buffer, with collect gathering the bytes in out_ at each flush.
std::u16string textOf(Edr *doc, Edr_Object *text) {
  char16_t *copy = nullptr;
  EXPECT_EQ(Edr_Obj_getText(doc, text, &copy), 0);
  std::u16string s = copy != nullptr ? copy : u"";
  Pal_Mem_free(copy);
  return s;
}

class TextTest : public EdrTest {
 protected:
  Edr_Object *text(const std::u16string &s) {
    Edr_Object *t = nullptr;
    EXPECT_EQ(Edr_Primitive_text(doc_, root_, Edr_InsertPosition_LastChild, &t, s.data(), s.size()), 0);
    held_.push_back(t);
    return t;
  }
  // The handles are released through doc_, so this has to come before the base fixture's own
  // teardown.
  void TearDown() override {
    for (Edr_Object *t : held_) Edr_Obj_releaseHandle(doc_, t);
    EdrTest::TearDown();
  }
  std::vector<Edr_Object *> held_;
};

TEST_F(TextTest, EditsAtOffsetsFromEitherEnd) {
  struct Case {
    const char *name;
    // A negative offset becomes length + 1 + offset: for 5 units, -1 gives 5, -6 gives 0, and -7
    // gives -1, which is refused.
    int64_t offset;
    int64_t deleteCount;
    std::u16string insert;
    bool nullInsert;
    long result;
    std::u16string after;
  };
  // "hello" has 5 units: -1 is its end and -6 its start.
  const Case cases[] = {
      {"-1 appends", -1, 0, u"XY", false, 0, u"helloXY"},
      {"-(n + 1) is the start", -6, 0, u"XY", false, 0, u"XYhello"},
      {"-(n + 2) is before the start", -7, 0, u"XY", false, edr_err::kNoSuchChild, u"hello"},
      {"past the end", 6, 0, u"XY", false, edr_err::kNoSuchChild, u"hello"},
      {"a negative delete count", 1, -1, u"XY", false, edr_err::kNoSuchChild, u"hello"},
      {"a delete count past the end stops at the end", 3, 100, u"", true, 0, u"hel"},
      {"CR LF becomes one LF", 2, 0, u"\r\n", false, 0, u"he\nllo"},
      {"a lone CR and a NUL are normalised", 0, 1, std::u16string(u"\r\0", 2), false, 0, u"\n\uFFFDello"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Object *t = text(u"hello");
    const char16_t *insert = c.nullInsert ? nullptr : c.insert.data();
    EXPECT_EQ(Edr_Obj_editText(doc_, t, c.offset, c.deleteCount, insert, c.insert.size()), c.result);
    EXPECT_EQ(textOf(doc_, t), c.after);
    int64_t count = -1;
    EXPECT_EQ(Edr_Obj_getTextLength(doc_, t, &count), 0);
    EXPECT_EQ(count, static_cast<int64_t>(c.after.size()));
  }
}

TEST_F(TextTest, SplitsAtTheLengthDoNothingAndBeyondItFail) {
  struct Case {
    // 0 and the full length succeed without making a second object. A negative offset fails here
    // instead of counting from the end as in Edr_Obj_editText.
    int64_t offset;
    long result;
    std::u16string first;
    std::u16string made;  // empty: nothing made
  };
  const Case cases[] = {
      {2, 0, u"he", u"llo"}, {0, 0, u"hello", u""}, {5, 0, u"hello", u""}, {6, edr_err::kNoSuchChild, u"hello", u""},
      {-1, edr_err::kNoSuchChild, u"hello", u""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.offset);
    Edr_Object *t = text(u"hello");
    // This value is never dereferenced; it proves that the call clears the result when nothing is
    // split off, on failure too.
    Edr_Object *made = reinterpret_cast<Edr_Object *>(0x1);
    EXPECT_EQ(Edr_Obj_splitText(doc_, t, c.offset, &made), c.result);
    EXPECT_EQ(textOf(doc_, t), c.first);
    if (c.made.empty()) {
      EXPECT_EQ(made, nullptr);
      continue;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(textOf(doc_, made), c.made);
    EXPECT_EQ(t->next, made);
    Edr_Obj_releaseHandle(doc_, made);
  }
  Edr_Object *group = nullptr;
  ASSERT_EQ(Edr_getRoot(doc_, &group), 0);
  EXPECT_EQ(Edr_Obj_splitText(doc_, group, 1, nullptr), edr_err::kBadState);
  char16_t *copy = nullptr;
  EXPECT_EQ(Edr_Obj_getText(doc_, group, &copy), edr_err::kNotText);
  EXPECT_EQ(Edr_Obj_setText(doc_, group, u"x", 1), edr_err::kNotText);
  Edr_Obj_releaseHandle(doc_, group);
}

TEST_F(TextTest, OnlyReplacedSeparateStorageGoesToAHolder) {
  Edr_Object *t = text(u"first");
  ASSERT_EQ(Edr_Obj_setText(doc_, t, u"second", 6), 0);
  EXPECT_TRUE(unattached().empty());  // the storage inside the object lives with it
  // By now the text sits in storage apart from the object. Its address is kept to check that the
  // very same storage, not a copy, turns up in a holder.
  const char16_t *second = Edr_getTextData(t)->characters;
  ASSERT_EQ(Edr_Obj_setText(doc_, t, u"third\r\n", 7), 0);
  std::vector<Edr_Object *> holders = unattached();
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(Edr_getTextData(holders[0])->characters, second);
  EXPECT_EQ(Edr_getTextData(holders[0])->count, 6);
  EXPECT_EQ(textOf(doc_, t), u"third\n");
  EXPECT_TRUE(Edr_isObjectChanged(t));
  // The purge frees the holder and its storage.
  Edr_Object *purged = nullptr;
  ASSERT_EQ(Edr_getPurgeableObjects(doc_, &purged), 0);
  EXPECT_EQ(purged, holders[0]);
  EXPECT_EQ(Edr_destroyObjectList(doc_, purged), 0);
}

TEST_F(TextTest, ANewTextIsPreparedOnlyIntoEmptySlots) {
  char16_t *buffer = nullptr;
  Edr_Object *holder = nullptr;
  size_t count = 0;
  // Four units shrink to three because CR LF becomes LF. The buffer and a still empty holder come
  // back separately, so each is freed on its own below.
  EXPECT_EQ(Edr_Obj_getNewText(doc_, u"a\r\nb", 4, &buffer, &holder, &count), 0);
  EXPECT_EQ(std::u16string(buffer), u"a\nb");
  EXPECT_EQ(count, 3u);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(Edr_getTextData(holder)->characters, nullptr);
  EXPECT_EQ(Edr_Obj_getNewText(doc_, u"x", 1, &buffer, &holder, &count), edr_err::kBadState);
  EXPECT_EQ(Edr_destroyObject(doc_, holder), 0);
  Pal_Mem_free(buffer);
  // Both slots are emptied so that the next refusal comes from the zero length, not from leftover
  // pointers as before.
  buffer = nullptr;
  holder = nullptr;
  EXPECT_EQ(Edr_Obj_getNewText(doc_, u"x", 0, &buffer, &holder, &count), edr_err::kBadState);
}

// Section text needs the style model: paragraphs are block groups.
class SectionTextTest : public StyleDocTest {
 protected:
  Edr_Object *paragraph(Edr_Object *parent, const std::u16string &s) {
    Edr_Object *p = group(parent, "p");
    setGroupRule(p, rule({keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block)}));
    Edr_Object *t = nullptr;
    EXPECT_EQ(Edr_Primitive_text(doc_, p, Edr_InsertPosition_LastChild, &t, s.data(), s.size()), 0);
    Edr_Obj_releaseHandle(doc_, t);
    return p;
  }
  static long collect(void *data) {
    auto *self = static_cast<SectionTextTest *>(data);
    self->flushes_++;
    // With failAt_ at 0 no flush fails; otherwise that flush, counted from 1, adds nothing and its
    // 99 must come out of Edr_getSectionText.
    if (self->failAt_ != 0 && self->flushes_ == self->failAt_) return 99;
    self->out_ += self->buffer_.c_str();  // the written bytes end at the NUL
    return 0;
  }
  long sectionText(int32_t index, size_t size) {
    out_.clear();
    flushes_ = 0;
    // Filling with x leaves no NUL among these bytes, so a flush without its own terminator would
    // show up as stray x characters in out_.
    buffer_.assign(size, 'x');
    return Edr_getSectionText(doc_, index, collect, this, buffer_.data(), size);
  }
  std::string out_;
  std::string buffer_;
  int flushes_ = 0;
  int failAt_ = 0;
};

TEST_F(SectionTextTest, TwoParagraphsComeOutOnTwoLinesThroughAnyBuffer) {
  Edr_Object *section = group(root_, "section");
  paragraph(section, u"p1");
  paragraph(section, u"p2");
  Edr_Object *other = group(root_, "section");
  paragraph(other, u"\u65E5\u672C\U0001F600");
  // Size 2 leaves room for one byte and the NUL, so even the three-byte and four-byte characters
  // of the second section arrive byte by byte.
  for (size_t size : {2u, 3u, 64u}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(sectionText(0, size), 0);
    // Each block ends its line: the two texts are separated by one LF.
    EXPECT_EQ(out_, "p1\np2\n");
    // Characters longer than the room are split across flushes rather than waiting for room.
    ASSERT_EQ(sectionText(1, size), 0);
    EXPECT_EQ(out_, "\xE6\x97\xA5\xE6\x9C\xAC\xF0\x9F\x98\x80\n");
  }
  EXPECT_EQ(sectionText(2, 8), edr_err::kNoSuchChild);
  failAt_ = 2;
  // The first section's six bytes need six flushes at this size, so stopping at two shows that an
  // error ends the writing at once.
  EXPECT_EQ(sectionText(0, 2), 99);
  EXPECT_EQ(flushes_, 2);
}

}  // namespace
