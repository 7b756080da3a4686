// The DOC list handler over imported documents: which paragraphs are list items, their levels and looks,
// the first item of each list, numbers that follow the levels, and the labels a renumbering writes.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "doc_fixture.h"
#include "edr/editcallbacks.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "msword/edit.h"
#include "msword/export.h"
#include "msword/list_records.h"
#include "msword/model.h"
#include "msword/reader.h"
#include "pal/mem.h"
#include "reader_fixture.h"
#include "wordml/word_edit.h"
#include "wordml/word_editlist.h"

namespace {

using namespace reader_test;

class DocLists : public doc_test::DocTest {
 protected:
  void TearDown() override {
    close();
    DocTest::TearDown();
  }
  void close() {
    for (Edr_Object *o : paragraphs_) Edr_Obj_releaseHandle(document_, o);
    paragraphs_.clear();
    if (document_ != nullptr) {
      Edr_Obj_releaseHandle(document_, root_);
      Edr_destroy(document_);
      document_ = nullptr;
    }
  }
  // Imports the corpus file; false when the corpus is absent.
  bool load(const std::string &name) {
    std::string file = qz_test::corpusPath("doc/" + name);
    if (qz_test::corpusDir().empty() || !std::filesystem::exists(file)) return false;
    close();
    EXPECT_EQ(Edr_create(ctx_, &document_, &root_), 0);
    EXPECT_EQ(Msword_translateDocument(ctx_, nullptr, nullptr, openFile(file, File_Flag_Read), document_, root_), 0);
    collect(root_);
    void *data = nullptr;
    EXPECT_EQ(Edr_Obj_getPrivData(document_, root_, &data), 0);
    edit_ = data != nullptr ? static_cast<Export_PrivData *>(data)->edit : nullptr;
    EXPECT_NE(edit_, nullptr);
    return edit_ != nullptr;
  }
  void collect(Edr_Object *group) {
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(document_, group, &child);
    while (child != nullptr) {
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(document_, child, &next);
      bool kept = false;
      if (Edr_Obj_isGroup(document_, child)) {
        if (Edr_Obj_isGroupOfType(document_, child, msword_model::kParagraph)) {
          paragraphs_.push_back(child);
          kept = true;
        } else {
          collect(child);
        }
      }
      if (!kept) Edr_Obj_releaseHandle(document_, child);
      child = next;
    }
  }
  uint32_t lsidOf(Edr_Object *p) {
    Export_Lst *list = nullptr;
    EXPECT_EQ(EdrParser_Paragraph_getList(document_, p, &list), 0);
    return list != nullptr ? Export_Lst_getLsid(list) : 0;
  }
  // The marker text of the paragraph's inline rule, "" when it has none.
  std::u16string label(Edr_Object *p) {
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_Obj_getGroupInlineStyleRule(document_, p, &rule), 0);
    if (rule == nullptr) return u"";
    std::u16string out;
    const Edr_Style_Property *type = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_ListStyleType);
    const auto *marker = type != nullptr ? static_cast<const Edr_StyleRule *>(type->data.pointer) : nullptr;
    const Edr_Style_Property *content =
        marker != nullptr ? Edr_StyleRule_getProperty(marker, Edr_Style_PropertyType_Content) : nullptr;
    if (content != nullptr) out.assign(content->data.string.text, static_cast<size_t>(content->data.string.length));
    Edr_StyleRule_destroy(rule);
    return out;
  }

  Edr *document_ = nullptr;
  Edr_Object *root_ = nullptr;
  Word_Edit *edit_ = nullptr;
  std::vector<Edr_Object *> paragraphs_;
};

TEST_F(DocLists, ItemsTellTheirLevelLookAndFirstItem) {
  if (!load("poi--test-data_document_Lists.doc")) GTEST_SKIP() << "no corpus";
  std::map<uint32_t, int> seenLists;
  int items = 0, numbered = 0, bulleted = 0;
  for (Edr_Object *p : paragraphs_) {
    int32_t isList = -1;
    ASSERT_EQ(Word_EditList_isList(edit_, p, &isList), 0);
    Edr_ListProperty look{};
    look.kind = -1;
    ASSERT_EQ(Word_EditList_getListProp(edit_, p, &look), 0);
    int32_t first = -1;
    const long firstErr = Word_EditList_isFirstItem(edit_, p, &first);
    if (!isList) {
      EXPECT_EQ(look.kind, 0);
      EXPECT_EQ(Word_EditList_getIndent(edit_, p), 0);
      continue;
    }
    items++;
    const int32_t level = Word_EditList_getIndent(edit_, p);
    EXPECT_GE(level, 1);
    EXPECT_LE(level, 9);
    ASSERT_TRUE(look.kind == 1 || look.kind == 2) << look.kind;
    numbered += look.kind == 2;
    bulleted += look.kind == 1;
    if (look.kind == 2) {
      EXPECT_GE(look.start, 1);
      EXPECT_EQ(look.restart, 0);
    }
    ASSERT_EQ(firstErr, 0);
    const uint32_t lsid = lsidOf(p);
    EXPECT_EQ(first, seenLists.count(lsid) == 0 ? 1 : 0) << "item " << items;
    seenLists[lsid]++;
  }
  EXPECT_GT(items, 10);
  EXPECT_GT(numbered, 0);
  EXPECT_GT(bulleted, 0);
  // A text inside a paragraph reads the paragraph's look.
  for (Edr_Object *p : paragraphs_) {
    int32_t isList = 0;
    Word_EditList_isList(edit_, p, &isList);
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(document_, p, &child);
    if (!isList || child == nullptr) {
      Edr_Obj_releaseHandle(document_, child);
      continue;
    }
    Edr_ListProperty fromParagraph{}, fromChild{};
    ASSERT_EQ(Word_EditList_getListProp(edit_, p, &fromParagraph), 0);
    ASSERT_EQ(Word_EditList_getListProp(edit_, child, &fromChild), 0);
    EXPECT_TRUE(Word_EditList_isEqual(&fromParagraph, &fromChild));
    Edr_Obj_releaseHandle(document_, child);
    break;
  }
}

TEST_F(DocLists, NumbersFollowTheLevelsAndRenumberingWritesThem) {
  if (!load("poi--test-data_document_Lists.doc")) GTEST_SKIP() << "no corpus";
  // Within each numbered list, an item one level deeper starts again and a return continues the outer count.
  std::map<uint32_t, std::vector<std::pair<int32_t, int32_t>>> byList;  // level and number, in order
  Edr_Object *firstNumbered = nullptr;
  for (Edr_Object *p : paragraphs_) {
    Edr_ListProperty look{};
    ASSERT_EQ(Word_EditList_getListProp(edit_, p, &look), 0);
    if (look.kind != 2) continue;
    if (firstNumbered == nullptr) firstNumbered = p;
    byList[lsidOf(p)].push_back({Word_EditList_getIndent(edit_, p), look.start});
  }
  ASSERT_FALSE(byList.empty());
  for (const auto &[lsid, items] : byList) {
    std::map<int32_t, int32_t> last;  // level: the last number given
    for (const auto &[level, number] : items) {
      auto it = last.find(level);
      if (it != last.end()) EXPECT_EQ(number, it->second + 1) << "list " << lsid << " level " << level;
      last[level] = number;
      for (auto deeper = last.upper_bound(level); deeper != last.end();) deeper = last.erase(deeper);
    }
  }
  ASSERT_NE(firstNumbered, nullptr);
  ASSERT_EQ(Word_EditList_refresh(edit_, firstNumbered), 0);
  Edr_ListProperty look{};
  ASSERT_EQ(Word_EditList_getListProp(edit_, firstNumbered, &look), 0);
  const std::u16string written = label(firstNumbered);
  ASSERT_FALSE(written.empty());
  std::string shown;
  for (char16_t c : written) shown += c == u'\t' ? std::string("\\t") : std::string(1, static_cast<char>(c));
  EXPECT_EQ(shown, std::to_string(look.start) + ".\\t") << "the number, the level text's full stop and a tab";
  EXPECT_EQ(look.style, Edr_Style_PropertyValue_Decimal);
}

TEST_F(DocLists, HooksAnswerForParagraphsOutsideLists) {
  if (!load("poi--test-data_document_simple-list.doc")) GTEST_SKIP() << "no corpus";
  for (Edr_Object *p : paragraphs_) {
    int32_t isList = 0;
    ASSERT_EQ(Word_EditList_isList(edit_, p, &isList), 0);
    if (isList) continue;
    int32_t first = -1;
    EXPECT_EQ(Word_EditList_isFirstItem(edit_, p, &first), 0);  // the facade answers 0 for no list
    EXPECT_EQ(first, 0);
    EXPECT_EQ(Word_EditList_refresh(edit_, p), 0);
    // Hooks still to come answer that there is no handler.
    Edr_ListProperty look{};
    EXPECT_EQ(Word_EditList_setListProp(edit_, p, &look), 9);
    break;
  }
}

// Paragraphs made here, each with a list copy of one numbered level: the levels 1, 2, 1 number 1, 1, 2, and
// a level whose start value is 5 begins at 5.
TEST_F(DocLists, LevelsNumberAndStartAsTheirRecordsSay) {
  ASSERT_EQ(Edr_create(ctx_, &document_, &root_), 0);
  Word_Edit *edit = nullptr;
  ASSERT_EQ(Word_Edit_create(document_, &edit), 0);
  MsWord_Edit_registerListHandler(edit);
  auto item = [&](uint32_t lsid, int level, int32_t start) {
    Edr_Object *p = nullptr;
    EXPECT_EQ(Edr_Primitive_group(document_, root_, Edr_InsertPosition_LastChild, msword_model::kParagraph, &p), 0);
    paragraphs_.push_back(p);
    auto *priv = static_cast<Export_ParagraphPrivData *>(Pal_Mem_calloc(1, sizeof(Export_ParagraphPrivData)));
    Export_Lst *list = nullptr;
    Export_Lvl *lvl = nullptr;
    EXPECT_EQ(Export_Lst_create(&list), 0);
    EXPECT_EQ(Export_Lvl_create(&lvl), 0);
    Export_Lst_setLsid(list, lsid);
    Export_Lvl_setIStartAt(lvl, start);
    Export_Lvl_setRgbxchNums(lvl, 1, 1);
    const char16_t text[2] = {static_cast<char16_t>(level - 1), u'.'};
    EXPECT_EQ(Export_Lvl_setXst(lvl, text, 2), 0);
    Export_Lst_setLvl(list, level, lvl);
    priv->list = list;
    EXPECT_EQ(Edr_Obj_setPrivData(document_, p, priv, Export_copyParagraphPrivData, Export_dumpParagraphPrivData,
                                  Export_releaseParagraphPrivData),
              0);
    return p;
  };
  Edr_Object *a = item(7, 1, 1), *b = item(7, 2, 1), *c = item(7, 1, 1);
  Edr_Object *d = item(9, 1, 5), *e = item(9, 1, 5);
  auto number = [&](Edr_Object *p) {
    Edr_ListProperty look{};
    EXPECT_EQ(Word_EditList_getListProp(edit, p, &look), 0);
    EXPECT_EQ(look.kind, 2);
    return look.start;
  };
  EXPECT_EQ(number(a), 1);
  EXPECT_EQ(number(b), 1);
  EXPECT_EQ(number(c), 2);
  EXPECT_EQ(number(d), 5);
  EXPECT_EQ(number(e), 6);
  EXPECT_EQ(Word_EditList_getIndent(edit, b), 2);
  int32_t first = 0;
  ASSERT_EQ(Word_EditList_isFirstItem(edit, d, &first), 0);
  EXPECT_EQ(first, 1);
  ASSERT_EQ(Word_EditList_isFirstItem(edit, e, &first), 0);
  EXPECT_EQ(first, 0);
  ASSERT_EQ(Word_EditList_refresh(edit, a), 0);
  EXPECT_EQ(label(a), u"1.\t");
  EXPECT_EQ(label(b), u"1.\t");
  EXPECT_EQ(label(c), u"2.\t");
  EXPECT_EQ(label(d), u"");                                        // another list
  EXPECT_EQ(Word_EditList_getMaxIndent(edit, a, 100 * 65536), 0);  // no table entry for the list
  Word_Edit_destroy(edit);
}

// Levels below the first fit their left indent in a width: none in no width, every one in a wide page; a list
// without a table entry, or of one level, has no deeper level.
TEST_F(DocLists, DeeperLevelsFitTheirIndentInTheWidth) {
  if (!load("poi--test-data_document_Lists.doc")) GTEST_SKIP() << "no corpus";
  int32_t widest = 0;
  for (Edr_Object *p : paragraphs_) {
    int32_t isList = 0;
    ASSERT_EQ(Word_EditList_isList(edit_, p, &isList), 0);
    if (!isList) continue;
    EXPECT_EQ(Word_EditList_getMaxIndent(edit_, p, 0), 0);
    const int32_t wide = Word_EditList_getMaxIndent(edit_, p, 100 * 65536);
    EXPECT_GE(wide, 0);
    EXPECT_LE(wide, 8);
    // A narrower width fits no more levels.
    EXPECT_LE(Word_EditList_getMaxIndent(edit_, p, 2 * 65536), wide);
    widest = std::max(widest, wide);
  }
  EXPECT_EQ(widest, 8) << "a nine-level list fits every level in a wide page";
}

}  // namespace
