// The DOC list handler over imported documents: which paragraphs are list items, their levels and looks,
// the first item of each list, numbers that follow the levels, the labels a renumbering writes, and the edits
// of list looks and levels, in the model, through a save and with allocations failing.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
#include "edr/text.h"
#include "msword/edit.h"
#include "msword/export.h"
#include "msword/list_records.h"
#include "msword/lists.h"
#include "msword/model.h"
#include "fs/filepath.h"
#include "package/ole.h"
#include "edr/docprops.h"
#include "msword/reader.h"
#include "pal/mem.h"
#include "pal/memfault.h"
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

  // The marker's font family, "" when it has none.
  std::u16string markerFont(Edr_Object *p) {
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_Obj_getGroupInlineStyleRule(document_, p, &rule), 0);
    if (rule == nullptr) return u"";
    std::u16string out;
    const Edr_Style_Property *type = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_ListStyleType);
    const auto *marker = type != nullptr ? static_cast<const Edr_StyleRule *>(type->data.pointer) : nullptr;
    const Edr_Style_Property *font =
        marker != nullptr ? Edr_StyleRule_getProperty(marker, Edr_Style_PropertyType_FontFamily) : nullptr;
    if (font != nullptr) out.assign(font->data.string.text, static_cast<size_t>(font->data.string.length));
    Edr_StyleRule_destroy(rule);
    return out;
  }
  // The text of the paragraph's runs.
  std::u16string textOf(Edr_Object *group) {
    std::u16string out;
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(document_, group, &child);
    while (child != nullptr) {
      if (Edr_Obj_isGroup(document_, child)) {
        out += textOf(child);
      } else {
        char16_t *s = nullptr;
        if (Edr_Obj_getText(document_, child, &s) == 0 && s != nullptr) out += s;
        Pal_Mem_free(s);
      }
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(document_, child, &next);
      Edr_Obj_releaseHandle(document_, child);
      child = next;
    }
    return out;
  }
  Edr_Object *paragraphStarting(const std::u16string &start) {
    for (Edr_Object *p : paragraphs_)
      if (textOf(p).rfind(start, 0) == 0) return p;
    return nullptr;
  }
  Export_PrivData *record() {
    void *data = nullptr;
    EXPECT_EQ(Edr_Obj_getPrivData(document_, root_, &data), 0);
    return static_cast<Export_PrivData *>(data);
  }
  bool lsidUsed(uint32_t lsid) {
    const Export_PrivData *r = record();
    for (int32_t i = 0; i < r->listCount; i++)
      if (r->lists[i].lsid == lsid) return true;
    return false;
  }
  // The list edits a document allows, each made on the loaded paragraphs: a plain paragraph numbered, the second
  // item of a numbered list restarted, a second-level item moved out, a bullet item numbered and a list item
  // taken out of its list. Returns the first error.
  long editLists(Word_Edit *edit, const std::vector<Edr_Object *> &paragraphs) {
    Edr_Object *plain = nullptr, *deeper = nullptr, *bullet = nullptr, *last = nullptr;
    std::map<uint32_t, std::vector<Edr_Object *>> numbered;
    for (Edr_Object *p : paragraphs) {
      Edr_ListProperty look{};
      if (long err = Word_EditList_getListProp(edit, p, &look); err != 0) return err;
      const int32_t level = Word_EditList_getIndent(edit, p);
      if (look.kind == 0 && plain == nullptr) plain = p;
      if (look.kind == 1 && bullet == nullptr) bullet = p;
      if (look.kind == 2) numbered[lsidOf(p)].push_back(p);
      if (level == 2 && deeper == nullptr) deeper = p;
      if (level > 0) last = p;
    }
    long err = 0;
    if (plain != nullptr) {
      Edr_ListProperty look{};
      look.kind = 2;
      look.style = Edr_Style_PropertyValue_Auto;
      err = Word_EditList_setListProp(edit, plain, &look);
    }
    for (auto &[lsid, items] : numbered) {
      if (err != 0 || items.size() < 2) continue;
      Edr_ListProperty look{};
      look.kind = 2;
      look.style = Edr_Style_PropertyValue_LowerAlpha;
      look.restart = 1;
      look.start = 3;
      err = Word_EditList_setListProp(edit, items[1], &look);
      break;
    }
    if (err == 0 && deeper != nullptr) err = Word_EditList_setIndent(edit, deeper, 1, 0);
    if (err == 0 && bullet != nullptr) {
      Edr_ListProperty look{};
      look.kind = 2;
      look.style = Edr_Style_PropertyValue_UpperRoman;
      err = Word_EditList_setListProp(edit, bullet, &look);
    }
    if (err == 0 && last != nullptr) {
      Edr_ListProperty none{};
      err = Word_EditList_setListProp(edit, last, &none);
    }
    return err;
  }

  // The corpus DOC files whose file information block gives a list table (a Word 97 block with a non-zero
  // lcbPlcfLst), by name.
  std::vector<std::string> listDocuments() {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(qz_test::corpusPath("doc"))) {
      if (e.path().extension() != ".doc") continue;
      Url *url = nullptr;
      if (Url_fromFilename(e.path().string().c_str(), &url, 0) != 0) continue;
      Ole_docFile *file = nullptr;
      const long err = Ole_docFile_open(url, &file, ctx_);
      Url_destroy(url);
      if (err != 0) continue;
      Ole_stream *stream = nullptr;
      uint8_t fib[0x2EA] = {};
      uint32_t read = 0;
      if (Ole_stream_openByName(file, &stream, 0, u"WordDocument") == 0 &&
          Ole_stream_readBlock(stream, sizeof fib, &read, fib) == 0 && read == sizeof fib) {
        const uint16_t ident = static_cast<uint16_t>(fib[0] | fib[1] << 8);
        const uint32_t lcb = fib[0x2E6] | fib[0x2E7] << 8 | fib[0x2E8] << 16 | static_cast<uint32_t>(fib[0x2E9]) << 24;
        if (ident == 0xA5EC && lcb != 0) names.push_back(e.path().filename().string());
      }
      Ole_stream_close(&stream);
      Ole_docFile_close(&file);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Imports the file with the leak checker looking away: what these tests check is what the list edits
  // leave behind, and some corpus documents' pictures and drawings keep memory of their own at import.
  long importQuietly(const std::string &file) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler quiet;
#endif
    return Msword_translateDocument(ctx_, nullptr, nullptr, openFile(file, File_Flag_Read), document_, root_);
  }
  // A length of the paragraph's own style rule; 0 when it has none.
  int32_t ownLength(Edr_Object *p, int32_t id) {
    int32_t length = 0;
    const long err = id == Edr_Style_PropertyType_MarginLeft ? Word_Edit_getMarginLeft(edit_, p, 0, &length)
                                                             : Word_Edit_getTextIndent(edit_, p, &length);
    EXPECT_EQ(err, 0);
    return length;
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
      if (it != last.end()) {
        EXPECT_EQ(number, it->second + 1) << "list " << lsid << " level " << level;
      }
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
    // Taking the list away from a paragraph outside lists does nothing.
    Edr_ListProperty look{};
    EXPECT_EQ(Word_EditList_setListProp(edit_, p, &look), 0);
    EXPECT_EQ(Word_EditList_isList(edit_, p, &isList), 0);
    EXPECT_EQ(isList, 0);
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

// A plain paragraph numbered becomes level 1 of a list of its own with the smallest free list id, labelled
// "1." and a tab, hanging a quarter inch; numbering it again with a restart keeps it in that list.
TEST_F(DocLists, APlainParagraphNumberedStartsAListOfItsOwn) {
  if (!load("poi--test-data_document_Lists.doc")) GTEST_SKIP() << "no corpus";
  Edr_Object *p = paragraphStarting(u"Next up is an ordered list");
  ASSERT_NE(p, nullptr);
  int32_t isList = 1;
  ASSERT_EQ(Word_EditList_isList(edit_, p, &isList), 0);
  ASSERT_EQ(isList, 0);
  uint32_t free = 1;
  while (lsidUsed(free)) free++;
  const int32_t lists = record()->listCount;
  Edr_ListProperty look{};
  look.kind = 2;
  look.style = Edr_Style_PropertyValue_Auto;
  ASSERT_EQ(Word_EditList_setListProp(edit_, p, &look), 0);
  EXPECT_EQ(lsidOf(p), free);
  EXPECT_EQ(record()->listCount, lists + 1);
  EXPECT_EQ(label(p), u"1.\t");
  EXPECT_EQ(Word_EditList_getIndent(edit_, p), 1);
  EXPECT_EQ(ownLength(p, Edr_Style_PropertyType_TextIndent), -16384);
  Edr_ListProperty back{};
  ASSERT_EQ(Word_EditList_getListProp(edit_, p, &back), 0);
  EXPECT_EQ(back.kind, 2);
  EXPECT_EQ(back.style, Edr_Style_PropertyValue_Decimal);
  EXPECT_EQ(back.start, 1);
  // The new list's entry has nine levels, each half an inch deeper.
  const ListDefinition &entry = record()->lists[lists];
  for (const ListLevel *level : entry.levels) ASSERT_NE(level, nullptr);
  EXPECT_EQ(entry.levels[1]->nfc, 4);
  EXPECT_EQ(entry.levels[2]->nfc, 2);
  EXPECT_EQ(entry.levels[3]->nfc, 0);
}

// A restart at the third item of a numbered list gives that item and the later ones a new list id and
// numbers them from the start asked; the earlier items keep theirs.
TEST_F(DocLists, ARestartGivesTheLaterItemsANewList) {
  if (!load("poi--test-data_document_Lists.doc")) GTEST_SKIP() << "no corpus";
  std::map<uint32_t, std::vector<Edr_Object *>> numbered;
  for (Edr_Object *p : paragraphs_) {
    Edr_ListProperty look{};
    ASSERT_EQ(Word_EditList_getListProp(edit_, p, &look), 0);
    if (look.kind == 2 && Word_EditList_getIndent(edit_, p) == 1) numbered[lsidOf(p)].push_back(p);
  }
  std::vector<Edr_Object *> *items = nullptr;
  for (auto &[lsid, list] : numbered)
    if (list.size() >= 3 && items == nullptr) items = &list;
  ASSERT_NE(items, nullptr);
  const uint32_t old = lsidOf((*items)[0]);
  Edr_ListProperty look{};
  look.kind = 2;
  look.style = Edr_Style_PropertyValue_Decimal;
  look.restart = 1;
  look.start = 1;
  ASSERT_EQ(Word_EditList_setListProp(edit_, (*items)[2], &look), 0);
  EXPECT_EQ(lsidOf((*items)[0]), old);
  EXPECT_EQ(lsidOf((*items)[1]), old);
  const uint32_t fresh = lsidOf((*items)[2]);
  EXPECT_NE(fresh, old);
  for (size_t i = 2; i < items->size(); i++) EXPECT_EQ(lsidOf((*items)[i]), fresh) << i;
  EXPECT_EQ(label((*items)[2]), u"1.\t");
  if (items->size() > 3) {
    EXPECT_EQ(label((*items)[3]), u"2.\t");
  }
  EXPECT_EQ(label((*items)[1]), u"2.\t");
}

// One bullet item turned into numbers becomes a one-item list; the others stay in the bullet list.
TEST_F(DocLists, OneBulletTurnedIntoNumbersLeavesTheOthers) {
  if (!load("poi--test-data_document_Lists.doc")) GTEST_SKIP() << "no corpus";
  std::map<uint32_t, std::vector<Edr_Object *>> bullets;
  for (Edr_Object *p : paragraphs_) {
    Edr_ListProperty look{};
    ASSERT_EQ(Word_EditList_getListProp(edit_, p, &look), 0);
    if (look.kind == 1) bullets[lsidOf(p)].push_back(p);
  }
  std::vector<Edr_Object *> *items = nullptr;
  for (auto &[lsid, list] : bullets)
    if (list.size() >= 3 && items == nullptr) items = &list;
  ASSERT_NE(items, nullptr);
  const uint32_t old = lsidOf((*items)[1]);
  Edr_ListProperty look{};
  look.kind = 2;
  look.style = Edr_Style_PropertyValue_Auto;
  ASSERT_EQ(Word_EditList_setListProp(edit_, (*items)[1], &look), 0);
  EXPECT_NE(lsidOf((*items)[1]), old);
  EXPECT_EQ(lsidOf((*items)[0]), old);
  EXPECT_EQ(lsidOf((*items)[2]), old);
  EXPECT_EQ(label((*items)[1]), u"1.\t");
  int32_t first = 0;
  ASSERT_EQ(Word_EditList_isFirstItem(edit_, (*items)[1], &first), 0);
  EXPECT_EQ(first, 1);
  Edr_ListProperty back{};
  ASSERT_EQ(Word_EditList_getListProp(edit_, (*items)[0], &back), 0);
  EXPECT_EQ(back.kind, 1);
}

// Taking the list away clears the marker and the list copy, and takes half an inch off the margin.
TEST_F(DocLists, RemovingTheListTakesItsIndentAway) {
  if (!load("poi--test-data_document_Lists.doc")) GTEST_SKIP() << "no corpus";
  Edr_Object *p = paragraphStarting(u"Next up is an ordered list");
  ASSERT_NE(p, nullptr);
  Edr_ListProperty look{};
  look.kind = 1;
  look.style = Edr_Style_PropertyValue_Disc;
  ASSERT_EQ(Word_EditList_setListProp(edit_, p, &look), 0);
  Edr_Style_Property margin;
  Edr_Style_initialiseProperty(&margin);
  Edr_Style_setPropertyLength(&margin, Edr_Style_PropertyType_MarginLeft, 49152);  // 0.75 inch
  ASSERT_EQ(Edr_Sel_updateGroupStyleProp(document_, &margin, 1, p, 0), 0);
  ASSERT_EQ(ownLength(p, Edr_Style_PropertyType_MarginLeft), 49152);
  Edr_ListProperty none{};
  ASSERT_EQ(Word_EditList_setListProp(edit_, p, &none), 0);
  int32_t isList = 1;
  ASSERT_EQ(Word_EditList_isList(edit_, p, &isList), 0);
  EXPECT_EQ(isList, 0);
  EXPECT_EQ(label(p), u"");
  EXPECT_EQ(ownLength(p, Edr_Style_PropertyType_MarginLeft), 16384);
  EXPECT_EQ(ownLength(p, Edr_Style_PropertyType_TextIndent), 0);
}

// Bullets take the font of their character when their level names none; a new bullet list's deeper levels
// go on with "o" and the square, in fonts the document's font list gains.
TEST_F(DocLists, BulletsTakeTheFontOfTheirCharacter) {
  if (!load("poi--test-data_document_Lists.doc")) GTEST_SKIP() << "no corpus";
  Edr_Object *p = paragraphStarting(u"Next up is an ordered list");
  ASSERT_NE(p, nullptr);
  auto at = std::find(paragraphs_.begin(), paragraphs_.end(), p);
  ASSERT_NE(at, paragraphs_.begin());
  Edr_Object *q = *(at - 1);
  const struct {
    int32_t style;
    const char16_t *label;
    const char16_t *font;
  } cases[] = {{Edr_Style_PropertyValue_Disc, u"\uF0B7\t", u"Symbol"},
               {Edr_Style_PropertyValue_Square, u"\uF0A7\t", u"Wingdings"},
               {Edr_Style_PropertyValue_Dashed, u"-\t", u""}};
  for (const auto &c : cases) {
    Edr_ListProperty look{};
    look.kind = 1;
    look.style = c.style;
    ASSERT_EQ(Word_EditList_setListProp(edit_, p, &look), 0);
    EXPECT_EQ(label(p), c.label);
    EXPECT_EQ(markerFont(p), c.font);
    Edr_ListProperty back{};
    ASSERT_EQ(Word_EditList_getListProp(edit_, p, &back), 0);
    EXPECT_EQ(back.kind, 1);
    EXPECT_EQ(back.style, c.style);
  }
  // A second item of the same list moved one and two levels deeper.
  Edr_ListProperty disc{};
  disc.kind = 1;
  disc.style = Edr_Style_PropertyValue_Disc;
  ASSERT_EQ(Word_EditList_setListProp(edit_, p, &disc), 0);
  Export_Lst *list = nullptr, *copy = nullptr;
  ASSERT_EQ(EdrParser_Paragraph_getList(document_, p, &list), 0);
  ASSERT_EQ(Export_Lst_copy(list, &copy), 0);
  void *data = nullptr;
  ASSERT_EQ(Edr_Obj_getPrivData(document_, q, &data), 0);
  ASSERT_NE(data, nullptr);
  auto *priv = static_cast<Export_ParagraphPrivData *>(data);
  Export_Lst_destroy(priv->list);
  priv->list = copy;
  // q comes before p: p is the second item.
  ASSERT_EQ(Word_EditList_setIndent(edit_, p, 0, 1), 0);
  EXPECT_EQ(Word_EditList_getIndent(edit_, p), 2);
  EXPECT_EQ(label(p), u"o\t");
  EXPECT_EQ(markerFont(p), u"Courier New");
  ASSERT_EQ(Word_EditList_setIndent(edit_, p, 1, 2), 0);
  EXPECT_EQ(label(p), u"\uF0A7\t");
  EXPECT_EQ(markerFont(p), u"Wingdings");
}

// Moving the first item at level 1 moves the whole list: every level of its entry by the same distance.
TEST_F(DocLists, TheFirstItemMovesTheWholeList) {
  if (!load("poi--test-data_document_Lists.doc")) GTEST_SKIP() << "no corpus";
  Edr_Object *p = paragraphStarting(u"Next up is an ordered list");
  ASSERT_NE(p, nullptr);
  Edr_ListProperty look{};
  look.kind = 2;
  look.style = Edr_Style_PropertyValue_Decimal;
  ASSERT_EQ(Word_EditList_setListProp(edit_, p, &look), 0);
  const ListDefinition &entry = record()->lists[record()->listCount - 1];
  auto left = [&](int n) {
    const uint8_t *papx = entry.levels[n]->papx;
    return static_cast<int16_t>(papx[4] | papx[5] << 8);
  };
  const int16_t before0 = left(0), before3 = left(3);
  int32_t margin = 0;
  ASSERT_EQ(Word_Edit_getMarginLeft(edit_, p, 1, &margin), 0);
  ASSERT_EQ(Word_EditList_setIndent(edit_, p, 0, 2), 0);
  const int32_t shift = (2 * 32768 - margin) * 1440 / 65536;
  EXPECT_EQ(left(0), before0 + shift);
  EXPECT_EQ(left(3), before3 + shift);
  EXPECT_EQ(Word_EditList_getIndent(edit_, p), 1);
  EXPECT_EQ(ownLength(p, Edr_Style_PropertyType_MarginLeft), (before0 + shift) * 65536 / 1440);
}

// Every list item of the corpus documents that have list definitions reads as bullets or numbers, a numbered
// one with a number of at least 1. With QZ_LIST_LOOKS naming a file, each item's file, kind, number and text
// are written to it (tab-separated), for comparing with the labels an office suite shows.
TEST_F(DocLists, EveryCorpusListItemHasALook) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const char *out = std::getenv("QZ_LIST_LOOKS");
  std::FILE *looks = out != nullptr ? std::fopen(out, "w") : nullptr;
  const std::vector<std::string> names = listDocuments();
  int files = 0, items = 0;
  for (const std::string &name : names) {
    close();
    std::string file = qz_test::corpusPath("doc/" + name);
    if (Edr_create(ctx_, &document_, &root_) != 0) continue;
    if (importQuietly(file) != 0) continue;
    void *data = nullptr;
    if (Edr_Obj_getPrivData(document_, root_, &data) != 0 || data == nullptr) continue;
    auto *r = static_cast<Export_PrivData *>(data);
    if (r->listCount == 0 || r->edit == nullptr) continue;
    edit_ = r->edit;
    collect(root_);
    files++;
    for (Edr_Object *p : paragraphs_) {
      int32_t isList = 0;
      ASSERT_EQ(Word_EditList_isList(edit_, p, &isList), 0) << name;
      if (!isList) continue;
      Edr_ListProperty look{};
      ASSERT_EQ(Word_EditList_getListProp(edit_, p, &look), 0) << name;
      items++;
      if (look.kind == 2) {
        EXPECT_GE(look.start, 1) << name;
      }
      if (looks == nullptr) continue;
      std::string text;
      for (char16_t c : textOf(p).substr(0, 60)) {
        if (c < 0x80) text += c >= 0x20 ? static_cast<char>(c) : ' ';
        else if (c < 0x800) text += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
        else text += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                      static_cast<char>(0x80 | (c & 0x3F))};
      }
      std::fprintf(looks, "%s\t%d\t%d\t%s\n", name.c_str(), look.kind, look.start, text.c_str());
    }
  }
  if (looks != nullptr) {
    std::fprintf(looks, "# %zu files with a list table, %d of them with list definitions read, %d items\n",
                 names.size(), files, items);
    std::fclose(looks);
  }
  EXPECT_GT(files, 0);
  EXPECT_GT(items, 0);
}

// The edits of a list document, as the model shows them and as a save keeps them: a plain paragraph numbered,
// the first ordered list restarted at its second item, and a second-level item of the multi-level list moved
// to the first level, where it stands at the margin of the first-level items. With QZ_LIST_EDITED naming a
// file, the saved document is written there too, for converting it.
TEST_F(DocLists, EditsOfAListDocumentShowAndSave) {
  if (!load("poi--test-data_document_Lists.doc")) GTEST_SKIP() << "no corpus";
  const std::string source = qz_test::corpusPath("doc/poi--test-data_document_Lists.doc");
  Edr_Object *intro = paragraphStarting(u"Next up is an ordered list");
  Edr_Object *first = paragraphStarting(u"Ordered list 1");
  Edr_Object *second = paragraphStarting(u"OL 2");
  Edr_Object *third = paragraphStarting(u"OL 3");
  Edr_Object *moved = paragraphStarting(u"ML 2:1");
  Edr_Object *outer = paragraphStarting(u"ML 1:2");
  ASSERT_TRUE(intro && first && second && third && moved && outer);
  Edr_ListProperty numbers{};
  numbers.kind = 2;
  numbers.style = Edr_Style_PropertyValue_Auto;
  ASSERT_EQ(Word_EditList_setListProp(edit_, intro, &numbers), 0);
  Edr_ListProperty restart{};
  restart.kind = 2;
  restart.style = Edr_Style_PropertyValue_Decimal;
  restart.restart = 1;
  restart.start = 1;
  ASSERT_EQ(Word_EditList_setListProp(edit_, second, &restart), 0);
  ASSERT_EQ(Word_EditList_getIndent(edit_, moved), 2);
  ASSERT_EQ(Word_EditList_setIndent(edit_, moved, 1, 0), 0);
  EXPECT_EQ(Word_EditList_getIndent(edit_, moved), 1);
  const std::vector<std::pair<Edr_Object *, std::u16string>> shown = {
      {intro, u"1.\t"}, {first, u"1.\t"}, {second, u"1.\t"}, {third, u"2.\t"}};
  for (const auto &[p, want] : shown) EXPECT_EQ(label(p), want) << std::string(textOf(p).begin(), textOf(p).end());
  int32_t at = 0, want = 0;
  ASSERT_EQ(Word_Edit_getMarginLeft(edit_, moved, 1, &at), 0);
  ASSERT_EQ(Word_Edit_getMarginLeft(edit_, outer, 1, &want), 0);
  EXPECT_EQ(at, want);
  EXPECT_EQ(label(moved), label(outer));

  // The save writes the list records: read back, the labels number as they did.
  Url *url = nullptr;
  ASSERT_EQ(Url_fromFilename(source.c_str(), &url, 0), 0);
  ASSERT_EQ(Edr_setSourceUrl(document_, url), 0);
  Url_destroy(url);
  const char *kept = std::getenv("QZ_LIST_EDITED");
  const std::string saved = kept != nullptr ? kept : path("lists-edited.doc");
  ASSERT_EQ(Url_fromFilename(saved.c_str(), &url, 0), 0);
  ASSERT_EQ(Export_save(ctx_, document_, url), 0);
  Url_destroy(url);
  close();
  EXPECT_EQ(Edr_create(ctx_, &document_, &root_), 0);
  ASSERT_EQ(Msword_translateDocument(ctx_, nullptr, nullptr, openFile(saved, File_Flag_Read), document_, root_), 0);
  collect(root_);
  edit_ = record()->edit;
  ASSERT_NE(edit_, nullptr);
  const std::vector<std::pair<std::u16string, int32_t>> numbered = {
      {u"Next up is an ordered list", 1}, {u"Ordered list 1", 1}, {u"OL 2", 1}, {u"OL 3", 2}};
  for (const auto &[start, number] : numbered) {
    Edr_Object *p = paragraphStarting(start);
    ASSERT_NE(p, nullptr);
    Edr_ListProperty look{};
    ASSERT_EQ(Word_EditList_getListProp(edit_, p, &look), 0);
    EXPECT_EQ(look.kind, 2) << std::string(start.begin(), start.end());
    EXPECT_EQ(look.start, number) << std::string(start.begin(), start.end());
  }
  EXPECT_EQ(Word_EditList_getIndent(edit_, paragraphStarting(u"ML 2:1")), 1);
}

// The edits succeed on every corpus document with list definitions (the sanitizer build checks that they
// leave nothing behind).
TEST_F(DocLists, EditsSucceedOnEveryCorpusListDocument) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const std::vector<std::string> names = listDocuments();
  int files = 0;
  for (const std::string &name : names) {
    close();
    if (Edr_create(ctx_, &document_, &root_) != 0) continue;
    std::string file = qz_test::corpusPath("doc/" + name);
    if (importQuietly(file) != 0) continue;
    void *data = nullptr;
    if (Edr_Obj_getPrivData(document_, root_, &data) != 0 || data == nullptr) continue;
    auto *r = static_cast<Export_PrivData *>(data);
    if (r->listCount == 0 || r->edit == nullptr) continue;
    edit_ = r->edit;
    collect(root_);
    files++;
    EXPECT_EQ(editLists(edit_, paragraphs_), 0) << name;
  }
  EXPECT_GT(files, 0);
}

// With each allocation of the edits failing in turn, every edit gives back what it took and the document
// can still be released; the run past the last allocation succeeds.
TEST_F(DocLists, EditsGiveBackWhatTheyTookWhenMemoryRunsOut) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  // QZ_LIST_FAULT_ALL takes every corpus document with a list table instead of the list test document.
  std::vector<std::string> names = {"poi--test-data_document_Lists.doc"};
  if (std::getenv("QZ_LIST_FAULT_ALL") != nullptr) names = listDocuments();
  for (const std::string &name : names) {
    const std::string file = qz_test::corpusPath("doc/" + name);
    uint64_t n = 1;
    for (;; n++) {
      close();
      ASSERT_EQ(Edr_create(ctx_, &document_, &root_), 0);
      if (importQuietly(file) != 0) break;
      void *data = nullptr;
      if (Edr_Obj_getPrivData(document_, root_, &data) != 0 || data == nullptr) break;
      edit_ = static_cast<Export_PrivData *>(data)->edit;
      if (edit_ == nullptr) break;
      collect(root_);
      Pal_MemFault_arm(n);
      const long err = editLists(edit_, paragraphs_);
      const uint64_t made = Pal_MemFault_disarm();
      if (made < n) {
        EXPECT_EQ(err, 0) << name;
        break;
      }
      ASSERT_LT(n, 100000u) << name;
    }
    if (names.size() > 1)
      std::printf("%s: %llu failure points\n", name.c_str(), static_cast<unsigned long long>(n - 1));
    if (names.size() == 1) {
      EXPECT_GT(n, 1u) << "the edits allocate";
    }
  }
}

}  // namespace
