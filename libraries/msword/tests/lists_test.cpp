// Lists and numbering of DOC files: the running numbers of a list's levels, overrides, legal numbering,
// follow characters, the number texts of the formats, and the list table of a corpus file.
#include <filesystem>
#include <string>
#include <vector>

#include "msword/lists.h"
#include "msword/properties.h"
#include "msword/reader.h"
#include "pal/mem.h"
#include "reader_fixture.h"

namespace {

using namespace reader_test;

std::u16string numberText(int32_t value, uint8_t nfc) {
  char16_t *text = nullptr;
  EXPECT_EQ(getListLevelNumberText(value, nfc, &text), 0);
  std::u16string out = text != nullptr ? std::u16string(text) : u"";
  Pal_Mem_free(text);
  return out;
}

TEST(MSWordListNumbers, FormatsFoldTheirLargeValues) {
  EXPECT_EQ(numberText(32768, 1), u"I");
  EXPECT_EQ(numberText(4, 2), u"iv");
  EXPECT_EQ(numberText(781, 4), u"a");
  EXPECT_EQ(numberText(27, 4), u"aa");
  EXPECT_EQ(numberText(3, 3), u"C");
  EXPECT_EQ(numberText(12, 0), u"12");
  EXPECT_EQ(numberText(7, 200), u"7") << "an unknown format is decimal";
}

// A Word 97 reader state holding one list of nine levels (level k's text is the placeholders of levels 0 to
// k joined by dots, then a dot) and one override naming it.
class ListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(wordDocInfo_create(&info_), 0);
    info_->fib.wIdent = MSWord_Word97Ident;
    info_->lists = static_cast<ListDefinition *>(Pal_Mem_calloc(1, sizeof(ListDefinition)));
    info_->listCount = 1;
    ListDefinition &list = info_->lists[0];
    list.lsid = 77;
    for (int k = 0; k < MSWord_ListLevels; k++) {
      auto *level = static_cast<ListLevel *>(Pal_Mem_calloc(1, sizeof(ListLevel)));
      level->iStartAt = 1;
      level->ixchFollow = 2;
      std::u16string text;
      for (int j = 0; j <= k; j++) {
        text += static_cast<char16_t>(j);
        level->rgbxchNums[j] = static_cast<uint8_t>(text.size());
        text += u'.';
      }
      level->text = static_cast<char16_t *>(Pal_Mem_malloc(text.size() * sizeof(char16_t)));
      std::copy(text.begin(), text.end(), level->text);
      level->cchText = static_cast<uint16_t>(text.size());
      list.levels[k] = level;
    }
    ASSERT_EQ(resetListNumbering(0u, info_), 0);
    info_->overrides = static_cast<ListOverride *>(Pal_Mem_calloc(1, sizeof(ListOverride)));
    info_->overrideCount = 1;
    info_->overrides[0].lsid = 77;
  }
  void TearDown() override { wordDocInfo_destroy(info_); }

  // The label of a paragraph of override 1 at the level.
  std::u16string label(uint8_t level) {
    PAP pap;
    initPAP(&pap);
    pap.ilfo = 1;
    pap.ilvl = level;
    CHP mark, number;
    initCHP(&mark);
    char16_t *text = nullptr;
    EXPECT_EQ(getListProperties(&pap, &mark, &number, &text, info_), 0);
    std::u16string out = text != nullptr ? std::u16string(text) : u"(none)";
    Pal_Mem_free(text);
    return out;
  }
  ListLevel &level(int k) { return *info_->lists[0].levels[k]; }

  wordDocInfo *info_ = nullptr;
};

TEST_F(ListsTest, LevelsCountOnAndADeeperLevelRestartsUnderEachNumber) {
  EXPECT_EQ(label(0), u"1.");
  EXPECT_EQ(label(0), u"2.");
  EXPECT_EQ(label(1), u"2.1.");
  EXPECT_EQ(label(0), u"3.");
  EXPECT_EQ(label(1), u"3.1.") << "the deeper level starts again";
}

TEST_F(ListsTest, AnOverrideWithAStartValueStartsThere) {
  auto *o = static_cast<LevelOverride *>(Pal_Mem_calloc(1, sizeof(LevelOverride)));
  o->iStartAt = 5;
  o->flags = msword_lfolvl::kStartAt;  // level 0
  info_->overrides[0].levels[0] = o;
  info_->overrides[0].clfolvl = 1;
  EXPECT_EQ(label(0), u"5.");
  EXPECT_EQ(label(0), u"6.");
}

TEST_F(ListsTest, LegalNumberingIsDecimalUnderARomanLevel) {
  level(0).nfc = 1;
  EXPECT_EQ(label(0), u"I.");
  level(1).flags |= msword_lvl::kLegal;
  EXPECT_EQ(label(1), u"1.1.");
}

TEST_F(ListsTest, TheFollowCharacterIsATabASpaceOrNothing) {
  level(0).ixchFollow = 2;
  EXPECT_EQ(label(0), u"1.");
  level(0).ixchFollow = 1;
  EXPECT_EQ(label(0), u"2. ");
  level(0).ixchFollow = 0;
  EXPECT_EQ(label(0), u"3.\t");
}

TEST_F(ListsTest, AMissingLevelRecordGivesNoNumber) {
  destroyListLevel(info_->lists[0].levels[1]);
  info_->lists[0].levels[1] = nullptr;
  EXPECT_EQ(label(2), u"(none)");
  EXPECT_EQ(label(0), u"1.");
}

TEST_F(ListsTest, AnOverrideOfAnUnknownListGetsAnEmptyListAndNoNumber) {
  info_->overrides[0].lsid = 5;
  EXPECT_EQ(label(0), u"(none)");
  ASSERT_EQ(info_->listCount, 2u);
  EXPECT_EQ(info_->lists[1].lsid, 5u);
}

// A paragraph's own left indent is kept under the level's indent; one its style gives moves with the
// indent memory of the list, as before.
TEST_F(ListsTest, AParagraphsOwnLeftIndentStaysUnderTheLevelsIndent) {
  // Level 0 indents by 1770 twips, its first line hanging by 360: sprmPDxaLeft80, sprmPDxaLeft180.
  const std::vector<uint8_t> modifiers = {8, 0, 0x0F, 0x84, 0xEA, 0x06, 0x11, 0x84, 0x98, 0xFE};
  level(0).papx = static_cast<uint8_t *>(Pal_Mem_malloc(modifiers.size()));
  std::copy(modifiers.begin(), modifiers.end(), level(0).papx);
  struct Case {
    const char *what;
    int16_t left;
    bool own;
    int16_t expectedLeft;
  } cases[] = {
      {"the first paragraph takes the level's indent", 0, false, 1770},
      {"a paragraph's own indent stays", 2130, true, 2130},
      {"an indent of the style moves by the memory", 2130, false, 1770 + 2130},
      {"a paragraph's own indent of 0 stays", 0, true, 0},
  };
  for (const Case &c : cases) {
    PAP pap;
    initPAP(&pap);
    pap.ilfo = 1;
    pap.dxaLeft = static_cast<uint16_t>(c.left);
    pap.dxaLeftOwn = c.own ? 1 : 0;
    CHP mark, number;
    initCHP(&mark);
    char16_t *text = nullptr;
    ASSERT_EQ(getListProperties(&pap, &mark, &number, &text, info_), 0) << c.what;
    Pal_Mem_free(text);
    EXPECT_EQ(static_cast<int16_t>(pap.dxaLeft), c.expectedLeft) << c.what;
    EXPECT_EQ(static_cast<int16_t>(pap.dxaLeft1), -360) << c.what;
  }
}

class OverrideTable : public ReaderTest {};

TEST_F(OverrideTable, EveryOverrideHasItsOwnDataBeforeItsLevelOverrides) {
  constexpr int kPairPlfLfo = 75;
  // Two overrides of list 77: the first with no level overrides, the second starting level 0 at 5. Each
  // has its four bytes of data after the 16-byte records, whether it has level overrides or not.
  auto lfo = [](uint8_t levels) {
    return le32(77) + std::string(8, '\0') + std::string(1, char(levels)) + std::string(3, '\0');
  };
  std::string table = le32(2) + lfo(0) + lfo(1) + le32(0xFFFFFFFF) + le32(0xFFFFFFFF) + le32(5) +
                      std::string(1, char(msword_lfolvl::kStartAt)) + std::string(3, '\0');
  DocFile doc;
  doc.addTable(kPairPlfLfo, table);
  ASSERT_EQ(open(write(doc)), 0);
  ASSERT_EQ(createLfoList(info_), 0);
  ASSERT_EQ(info_->overrideCount, 2u);
  EXPECT_EQ(info_->overrides[0].levels[0], nullptr);
  ASSERT_NE(info_->overrides[1].levels[0], nullptr);
  EXPECT_EQ(info_->overrides[1].levels[0]->iStartAt, 5);
  EXPECT_EQ(info_->overrides[1].levels[0]->flags, msword_lfolvl::kStartAt);
  EXPECT_EQ(info_->overrides[1].levels[0]->level, nullptr);
}

class CorpusLists : public ReaderTest {};

TEST_F(CorpusLists, TheListsOfACorpusFileAreRead) {
  std::string file = qz_test::corpusPath("doc/poi--test-data_document_Lists.doc");
  if (qz_test::corpusDir().empty() || !std::filesystem::exists(file)) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(open(file), 0);
  ASSERT_EQ(buildLists(info_), 0);
  EXPECT_GT(info_->listCount, 0u);
  EXPECT_GT(info_->overrideCount, 0u);
  for (uint32_t i = 0; i < info_->listCount; i++)
    EXPECT_NE(info_->lists[i].levels[0], nullptr) << "list " << i;
}

}  // namespace
