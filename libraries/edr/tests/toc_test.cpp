// New master pages and the table of contents.
#include <string>
#include <vector>

#include "edr/groupdata.h"
#include "edr/sections.h"
#include "edr/toc.h"
#include "edr_fixture.h"
#include "url/url.h"

namespace {

using TocTest = EdrTest;

// Follows the next links from doc->masterPages, so the keys come back in list order, and a
// document without master pages gives an empty vector.
std::vector<uint32_t> masterKeys(Edr *doc) {
  std::vector<uint32_t> keys;
  for (Edr_MasterPageEntry *e = doc->masterPages; e != nullptr; e = e->next) keys.push_back(e->key);
  return keys;
}

TEST_F(TocTest, AKeyInUseGivesANewMasterPageAboveTheHighest) {
  Edr_Object *g = nullptr;
  ASSERT_EQ(Edr_getMasterPageGroup(doc_, 7, 0, &g), 0);
  // g is reused by the next call, so each handle is released before the pointer is overwritten.
  Edr_Obj_releaseHandle(doc_, g);
  ASSERT_EQ(Edr_createMasterPageGroup(doc_, 3, 1, &g), 0);
  Edr_Obj_releaseHandle(doc_, g);
  // The call before took key 3 while 7 was the highest, so this page gets 8 and the next one 9.
  ASSERT_EQ(Edr_createMasterPageGroup(doc_, 3, 2, &g), 0);
  Edr_Obj_releaseHandle(doc_, g);
  ASSERT_EQ(Edr_createMasterPageGroup(doc_, 3, 3, &g), 0);
  // A new page becomes the head of the list, and the group handed out is the very one stored in
  // its slot 3.
  EXPECT_EQ(doc_->masterPages->pageGroups[3], g);
  Edr_Obj_releaseHandle(doc_, g);
  // Newest first: 3 was free, then taken twice, each time one above the highest key so far.
  EXPECT_EQ(masterKeys(doc_), (std::vector<uint32_t>{9, 8, 3, 7}));
  EXPECT_EQ(Edr_createMasterPageGroup(doc_, 1, 0, nullptr), 16);
}

struct Seen {
  std::string label;
  std::string url;
  bool hasParent;
  int open;
  int32_t depth;
};

// Copies what the walk reports for one entry into the vector behind data. The answer 0 lets the
// walk go on.
long collect(Edr *, Edr_Object *, Edr_Object *parent, const char *label, const Url *url, int open, int32_t depth,
             void *data) {
  std::string link;
  if (url != nullptr) {
    char16_t *text = Url_toString(url, Url_Segment_All);
    // The cast keeps one byte of each UTF-16 unit, which is enough for the ASCII links used here.
    for (const char16_t *c = text; c != nullptr && *c != 0; c++) link += static_cast<char>(*c);
    Pal_Mem_free(text);
  }
  // label goes straight into a std::string, which can't be built from null, so an entry added
  // without a label has to arrive as an empty string.
  static_cast<std::vector<Seen> *>(data)->push_back({label, link, parent != nullptr, open, depth});
  return 0;
}

TEST_F(TocTest, EntriesKeepTheirDepthOpenStateAndLinkInWalkOrder) {
  Url *url = Url_create(u"http://example.org/#two");
  ASSERT_NE(url, nullptr);
  Edr_Object *one = nullptr, *two = nullptr, *three = nullptr, *four = nullptr;
  ASSERT_EQ(Edr_Toc_addEntry(doc_, nullptr, "one", nullptr, 1, 200, &one), 0);
  ASSERT_EQ(Edr_Toc_addEntry(doc_, one, "two", url, 0, -3, &two), 0);
  ASSERT_EQ(Edr_Toc_addEntry(doc_, one, nullptr, nullptr, 1, 5, &three), 0);
  ASSERT_EQ(Edr_Toc_addEntry(doc_, nullptr, "four", nullptr, 1, 0, &four), 0);
  // The caller's Url goes before the walk, yet the walk still reports the link, so an entry must
  // not depend on the Url it was given.
  Url_destroy(url);
  EXPECT_NE(doc_->contents, nullptr);
  EXPECT_EQ(one->parent, doc_->contents);

  std::vector<Seen> all;
  ASSERT_EQ(Edr_Toc_enumerate(doc_, collect, &all), 0);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].label, "one");
  // Depths are held within limits: the 200 given comes back as 127 and the -3 of the second entry
  // as 0.
  EXPECT_EQ(all[0].depth, 127);
  // A top-level entry is reported without a parent, although its object hangs under
  // doc_->contents.
  EXPECT_FALSE(all[0].hasParent);
  EXPECT_EQ(all[1].label, "two");
  EXPECT_EQ(all[1].depth, 0);
  EXPECT_EQ(all[1].open, 0);
  EXPECT_TRUE(all[1].hasParent);
  EXPECT_EQ(all[1].url, "http://example.org/#two");
  EXPECT_EQ(all[2].label, "");
  EXPECT_EQ(all[3].label, "four");

  std::vector<Seen> range;
  // Positions count from zero in walk order, so 1 and 2 pick "two" and the unlabelled entry.
  ASSERT_EQ(Edr_Toc_enumerateRange(doc_, collect, &range, 1, 2), 0);
  ASSERT_EQ(range.size(), 2u);
  EXPECT_EQ(range[0].label, "two");
  EXPECT_EQ(range[1].label, "");

  // A non-zero answer ends the walk and comes back.
  int calls = 0;
  auto stop = [](Edr *, Edr_Object *, Edr_Object *, const char *, const Url *, int, int32_t, void *data) -> long {
    // The second call answers 42; with four entries in the tree, a count of 2 shows that the rest
    // were not visited.
    return ++*static_cast<int *>(data) == 2 ? 42 : 0;
  };
  EXPECT_EQ(Edr_Toc_enumerate(doc_, stop, &calls), 42);
  EXPECT_EQ(calls, 2);

  for (Edr_Object *e : {one, two, three, four}) Edr_Obj_releaseHandle(doc_, e);
  // The records and URLs go with the document at teardown; the sanitizer build checks that nothing leaks.
}

TEST_F(TocTest, AnEmptyContentsTreeCallsNothing) {
  std::vector<Seen> all;
  EXPECT_EQ(Edr_Toc_enumerate(doc_, collect, &all), 0);
  EXPECT_TRUE(all.empty());
  EXPECT_EQ(Edr_Toc_enumerate(nullptr, collect, &all), 16);
  EXPECT_EQ(Edr_Toc_addEntry(doc_, nullptr, "x", nullptr, 1, 0, nullptr), 16);
}

}  // namespace
