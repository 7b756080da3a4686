// PPT file structure and import: the Current User record, user edits and the persist directory, the
// document walk building masters and slides, the atoms' translations and the hyperlink table.
#include <gtest/gtest.h>

#include <string>

#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/sections.h"
#include "ppt_fixture.h"

namespace {

using namespace ppt_test;

// Feeds presentations built in memory to the PPT importer and checks the result code and the
// groups that appear under root_. A test changes fields of a Presentation, the fixture's import
// turns it into a file and translates it, and the tree is read back. Tests that import more than
// once rebuild the fixture in between so that each run starts from an empty document. The tests at
// the end need no document and call the transition, name and hyperlink functions directly.
class PptImport : public PptFixture {};

TEST_F(PptImport, CurrentUserTokensAndVersionsDecide) {
  // Of the versions tried, 8 and 10 are accepted, while 7 and 11 are refused with the same code as
  // an unknown token. The encrypted token has a code of its own even with an accepted version.
  struct Case {
    uint32_t token;
    uint32_t relVersion;
    long result;
  } cases[] = {
      {PPT_TokenPlain, 8, 0},         {PPT_TokenPlain, 10, 0},    {PPT_TokenPlain, 11, 0x1800},
      {PPT_TokenPlain, 7, 0x1800},    {PPT_TokenEncrypted, 8, 0x1801}, {0x12345678, 8, 0x1800},
  };
  for (const Case &c : cases) {
    // Each case needs an empty document: a slide left by an accepted case would break the check
    // that a refused import adds no children.
    TearDown();
    SetUp();
    Presentation p;
    p.token = c.token;
    p.relVersion = c.relVersion;
    EXPECT_EQ(import(p), c.result) << std::hex << c.token << " " << c.relVersion;
    if (c.result != 0) {
      EXPECT_EQ(Edr_Obj_countChildren(doc_, root_), 0);
    }
  }
}

TEST_F(PptImport, MissingStreamsHaveTheirOwnCodes) {
  // Both streams are valid, and each file below is given just one of them, so the code returned
  // depends only on which stream is absent.
  auto [user, stream] = buildPresentation(Presentation{});
  File *noDocument = compound("a.ppt", {{u"Current User", user}});
  EXPECT_EQ(PPT_translateFile(ctx_, nullptr, noDocument, doc_, root_), 0x1802);
  File *noUser = compound("b.ppt", {{u"PowerPoint Document", stream}});
  EXPECT_EQ(PPT_translateFile(ctx_, nullptr, noUser, doc_, root_), 0x1803);
}

TEST_F(PptImport, OneSlideGetsItsNameMasterChainTransitionAndHeaderDefaults) {
  Presentation p;
  // wheel, eightspoke, speed 7
  p.slideBody = record(0, 0, ppt_rt::kSSSlideInfoAtom, le32(0) + le32(0) + std::string{8, 26} + le16(0) +
                                                          std::string{7} + std::string(3, '\0'));
  ASSERT_EQ(import(p), 0);
  ASSERT_EQ(Edr_Obj_countChildren(doc_, root_), 1);
  Edr_Object *slide = childAt(root_, 0);
  ASSERT_NE(slide, nullptr);
  char *id = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupIdStringChar(doc_, slide, &id), 0);
  EXPECT_STREQ(id, "SlideID-256");
  Pal_Mem_free(id);
  // The direction byte 8 comes before the effect type 26 in the record. Together they give the
  // eight-spoke wheel, and speed 7 becomes medium.
  EXPECT_EQ(attribute(slide, u"transition"), "type:wheel; direction:eightspoke; speed:medium;");
  Edr_Object *content = childAt(slide, 0);
  ASSERT_NE(content, nullptr);
  char16_t *styles = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupStyleString(doc_, content, &styles), 0);
  // The style names arrive as one UTF-16 string. Narrowing each unit to char is enough here
  // because the names searched for are ASCII, and the loop accepts a null string.
  std::string names;
  for (const char16_t *c = styles; c != nullptr && *c != 0; ++c) names += char(*c);
  Pal_Mem_free(styles);
  EXPECT_NE(names.find("MasterObjects"), std::string::npos);
  EXPECT_NE(names.find("MasterScheme"), std::string::npos);
  EXPECT_NE(names.find("MasterBackground"), std::string::npos);
  EXPECT_NE(names.find("MasterID-1"), std::string::npos);
  // No headers and footers in the file: the defaults (a date of no text and an empty footer).
  EXPECT_EQ(attribute(content, u"Date"), "#");
  EXPECT_EQ(attribute(content, u"Footer"), "");
  EXPECT_EQ(attribute(content, u"SlideNumber"), "");
  Edr_Obj_releaseHandle(doc_, content);
  Edr_Obj_releaseHandle(doc_, slide);
  Edr_Object *master = nullptr;
  ASSERT_EQ(Edr_getMasterPageGroup(doc_, 1, 2, &master), 0);
  EXPECT_EQ(Edr_Obj_countChildren(doc_, master), 1);
  Edr_Obj_releaseHandle(doc_, master);
}

TEST_F(PptImport, ASeedBeyondTwentyBitsIsRefusedBeforeTheTableIsSized) {
  Presentation p;
  // The largest possible value, where adding one in 32 bits would wrap to zero.
  p.seed = 0xFFFFFFFF;
  EXPECT_EQ(import(p), 0x1800);
  // The first value that needs a twenty-first bit, since twenty bits end at 0xFFFFF. It pins the
  // limit exactly.
  p.seed = 0x100000;
  TearDown();
  SetUp();
  EXPECT_EQ(import(p), 0x1800);
}

TEST_F(PptImport, TheNewestEditWinsForAnIdBothList) {
  Presentation p;
  p.secondEdit = true;
  ASSERT_EQ(import(p), 0);
  // An id listed by both edits must still yield one slide, not one for each edit.
  EXPECT_EQ(Edr_Obj_countChildren(doc_, root_), 1);
}

TEST_F(PptImport, TextEntriesPastTheEighthAreIgnored) {
  Presentation p;
  // Ten texts overrun the limit of eight. Each is a header, the characters and a style record
  // whose runs cover 5 positions: the four letters of "Text" and the paragraph end.
  for (int i = 0; i < 10; ++i)
    p.slideListExtra += record(0, 0, ppt_rt::kTextHeaderAtom, le32(1)) +
                        record(0, 0, ppt_rt::kTextCharsAtom, utf16(u"Text")) +
                        record(0, 0, ppt_rt::kStyleTextPropAtom, le32(5) + le16(0) + le32(0) + le32(5) + le32(0));
  EXPECT_EQ(import(p), 0);
}

TEST_F(PptImport, SlideEntriesNamingNoSlideRecordArePassedOverWithTheirTexts) {
  // Entries naming the document (which holds this very list) and the master; each has a text of its own.
  Presentation p;
  // Following an entry that names the document would lead back into this same list, so the
  // record's kind has to be checked before it is walked. The document is named twice, with the
  // master between.
  for (uint32_t persist : {1u, 2u, 1u})
    p.slideListExtra +=
        record(0, 0, ppt_rt::kSlidePersistAtom, le32(persist) + le32(0) + le32(1) + le32(300) + le32(0)) +
        record(0, 0, ppt_rt::kTextHeaderAtom, le32(1)) + record(0, 0, ppt_rt::kTextCharsAtom, utf16(u"Text"));
  ASSERT_EQ(import(p), 0);
  // Only the presentation's ordinary slide is built; the three extra entries add nothing.
  EXPECT_EQ(Edr_Obj_countChildren(doc_, root_), 1);
}

TEST(PptTransitions, EffectTypesAndDirectionsMapToTheWordLists) {
  // The direction can also change the type: type 0 with direction 1 becomes 15, not a plain cut. A
  // speed of 7 lies outside the 0 to 3 of the other rows and comes out as 1.
  struct Case {
    uint32_t type, direction, speed;
    int32_t wantType, wantDirection, wantSpeed;
  } cases[] = {
      {26, 8, 7, 22, 31, 1},  // wheel, eightspoke, medium
      {26, 5, 2, 22, 30, 2},  // wheel, fourspoke, fast
      {0, 1, 0, 15, 32, 0},   // cut through black
      {4, 9, 1, 4, 1, 1},     // cover, an unknown direction: left
      {13, 2, 3, 12, 22, 3},  // split, vertout
      {12, 3, 0, 0, 0, 0},    // none, the direction kept
  };
  for (const Case &c : cases) {
    // The zeroed start matters for type 12: the translation leaves the direction as it was, so the
    // expected 0 comes from here and not from the input 3.
    PPT_Transition t{};
    PPT_translateTransition(c.type, c.direction, c.speed, &t);
    EXPECT_EQ(t.type, c.wantType) << c.type;
    EXPECT_EQ(t.direction, c.wantDirection) << c.type;
    EXPECT_EQ(t.speed, c.wantSpeed) << c.type;
  }
}

TEST(PptNames, PlaceholdersAndLayoutsAreNamedOrInvalid) {
  EXPECT_STREQ(PPT_placeholderIDName(13), "Title");
  // An unknown number gives a fixed string and not null, and the two lookups use different wording
  // for it.
  EXPECT_STREQ(PPT_placeholderIDName(30), "Invalid");
  EXPECT_STREQ(PPT_SSSlideLayoutFlagName(16), "BlankSlide");
  EXPECT_STREQ(PPT_SSSlideLayoutFlagName(19), "Invalid SSSlideLayoutFlag");
  EXPECT_TRUE(PPT_placeholder_is_text(12));
  EXPECT_FALSE(PPT_placeholder_is_text(19));
}

TEST(PptHyperlinks, LookUpByTextOrById) {
  // Starts null; the first PPT_addHyperlink creates the table through the pointer's address.
  PPT_HyperlinkTable *table = nullptr;
  auto text = [](const char16_t *s) {
    // The length leaves out the terminator, so n + 1 units are allocated and copied. The copies
    // are handed to the table, and the test does not free them itself.
    size_t n = std::char_traits<char16_t>::length(s);
    auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
    std::memcpy(copy, s, (n + 1) * sizeof(char16_t));
    return copy;
  };
  ASSERT_EQ(PPT_addHyperlink(&table, text(u"http://a/"), 4), 0);
  ASSERT_EQ(PPT_addHyperlink(&table, text(u"http://b/"), 7), 0);
  // With no text given, the search goes by id, and the text is filled in.
  uint32_t id = 7;
  const char16_t *found = nullptr;
  ASSERT_EQ(PPT_getHyperlink(table, &found, &id), 0);
  EXPECT_EQ(std::u16string(found), u"http://b/");
  const char16_t *wanted = u"http://a/";
  // With text given, the search goes by text, and the id is overwritten with the match.
  id = 0;
  ASSERT_EQ(PPT_getHyperlink(table, &wanted, &id), 0);
  EXPECT_EQ(id, 4u);
  id = 9;
  // Cleared because it still points at the text found earlier, which would turn this into a search
  // by text. No link has id 9, so the call returns 1.
  found = nullptr;
  EXPECT_EQ(PPT_getHyperlink(table, &found, &id), 1);
  PPT_destroyHyperlink(table);
}

}  // namespace
