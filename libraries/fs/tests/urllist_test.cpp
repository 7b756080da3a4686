// URL lists: the remembered order, lookups with private entries hidden, thumbnails and the only directory
// whose files are deleted, categories under their configured limit, and the "sLRU" archive.
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fs/archive.h"
#include "fs/urllist.h"
#include "fs_test_support.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"

namespace {

using fs_test::FsTest;
using fs_test::readFile;
using fs_test::utf8;
using fs_test::writeFile;

// The list takes over the titles and category names it is given and frees them, so literals are
// copied to the heap before they are handed in.
char16_t *dup16(const char16_t *s) { return ustrdup(s); }
Url *url(const std::string &text) { return Url_createFromUtf8(text.c_str()); }

// list_ is made anew for each test. other_ stays null until a test needs a second list, either as
// the result of a search or as the target of a load.
class UrlListTest : public FsTest {
 protected:
  void SetUp() override {
    FsTest::SetUp();
    // The handlers come before the properties and the list because a later property change has to
    // reach the list; the category limit test depends on that.
    ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZUrlListTest");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(UrlList_create(ctx_, &list_, 4, 1, 0), 0);
  }
  void TearDown() override {
    // The lists go first, while the context, properties and handlers they were created with still
    // exist. other_ is still null here in tests that make no second list.
    UrlList_destroy(ctx_, &list_, 1);
    UrlList_destroy(ctx_, &other_, 1);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    Pal_Properties_finaliseCbHandlers(ctx_);
    FsTest::TearDown();
  }

  // The URL and the title pass to the list; the returned entry stays the list's and is valid until
  // it is removed. A failed add is reported but does not stop the test.
  UrlListItem *add(const std::string &u, const char16_t *title, int64_t date, uint32_t mode = UrlList_Add_Last) {
    UrlListItem *e = UrlList_add(list_, url(u), dup16(title), date, mode);
    EXPECT_NE(e, nullptr) << u;
    return e;
  }
  // The titles of the list, in order.
  static std::vector<std::string> titles(UrlList *l) {
    std::vector<std::string> out;
    for (UrlListItem *e = UrlList_getNext(l, nullptr); e != nullptr; e = UrlList_getNext(l, e))
      out.push_back(e->title != nullptr ? utf8(e->title) : "<none>");
    return out;
  }
  std::u16string path16(const std::string &name) const {
    // Widens byte by byte, which gives the right UTF-16 text for ASCII paths alone.
    std::string p = path(name);
    return std::u16string(p.begin(), p.end());
  }
  // A file URL for a file made in the temporary directory.
  Url *thumbnailFile(const std::string &name) {
    // The file has to exist on disk, since the tests tell a deletion by its disappearance.
    writeFile(path(name), "BM");
    return fileUrl(name);
  }
  bool exists(const std::string &name) const { return std::filesystem::exists(path(name)); }

  UrlList *list_ = nullptr;
  UrlList *other_ = nullptr;
};

TEST_F(UrlListTest, ANewListKeepsDateOrderWithNewEntriesAfterEqualOnes) {
  EXPECT_EQ(list_->sortOrder, 8u);
  EXPECT_EQ(list_->maxThumbnails, 2147483647u);
  // The dates 20, 10, 20 give a, b, c: the second 20 goes behind the first. The entry dated 99 is
  // then put in front regardless of its date, and the descending add places 15 before the first
  // lower date, the 10 of "a".
  add("http://a.example/", u"b", 20, UrlList_Add_ListOrder);
  add("http://a.example/", u"a", 10, UrlList_Add_ListOrder);
  add("http://a.example/", u"c", 20, UrlList_Add_ListOrder);
  add("http://a.example/", u"first", 99, UrlList_Add_First);
  add("http://a.example/", u"d", 15, UrlList_Order_Date | UrlList_Order_Descending);
  EXPECT_EQ(titles(list_), (std::vector<std::string>{"first", "d", "a", "b", "c"}));
  UrlListItem *e = UrlList_getByIndex(list_, 0);
  // A new entry has no category, shown as -1, because 0 is a valid category number.
  EXPECT_EQ(e->category, -1);
  EXPECT_EQ(e->zoom, 65536);
  EXPECT_EQ(list_->changed, 1);
  // Missing parts give nothing, and what was handed over is freed.
  EXPECT_EQ(UrlList_add(list_, url("http://x/"), nullptr, 1, 0), nullptr);
  EXPECT_EQ(UrlList_add(list_, nullptr, dup16(u"t"), 1, 0), nullptr);
  EXPECT_EQ(UrlList_add(nullptr, url("http://x/"), dup16(u"t"), 1, 0), nullptr);
  // The three refused adds left the list as it was.
  EXPECT_EQ(UrlList_getSize(list_), 5u);
}

TEST_F(UrlListTest, SettingTheSortKeyMovesTheEntryToItsPlace) {
  add("http://a/", u"m", 1);
  add("http://a/", u"c", 2);
  UrlListItem *x = add("http://a/", u"t", 3);
  // The second argument asks for descending order, recorded as 4096 on top of the key's own bit: 4
  // + 4096 = 4100.
  ASSERT_EQ(UrlList_sortByTitle(list_, 1), 0);
  EXPECT_EQ(list_->sortOrder, 4100u);
  EXPECT_EQ(titles(list_), (std::vector<std::string>{"t", "m", "c"}));
  // The replaced title is handed back through this pointer and is then the caller's to free.
  char16_t *old = nullptr;
  ASSERT_EQ(UrlList_setTitle(list_, x, dup16(u"a"), &old), 0);
  EXPECT_EQ(utf8(old), "t");
  Pal_Mem_free(old);
  EXPECT_EQ(titles(list_), (std::vector<std::string>{"m", "c", "a"}));  // to the end
  // With a null pointer for the old title the call still succeeds. In descending order "n" belongs
  // before "m", so the entry moves from the end to the front.
  ASSERT_EQ(UrlList_setTitle(list_, x, dup16(u"n"), nullptr), 0);
  EXPECT_EQ(titles(list_), (std::vector<std::string>{"n", "m", "c"}));
  // Other keys leave the order alone.
  UrlList_setDate(list_, x, -5);
  // By date, -5 would be a reason to move, but the title is the sort key here, so the entry stays
  // put.
  EXPECT_EQ(titles(list_), (std::vector<std::string>{"n", "m", "c"}));

  // Pairs each sort function with the bit it records in sortOrder; the loop checks the plain bit
  // for ascending and the bit plus 4096 for descending.
  struct Sort {
    long (*fn)(UrlList *, int);
    uint32_t code;
  };
  const Sort sorts[] = {{UrlList_sortByUrl, 2},        {UrlList_sortByTitle, 4},         {UrlList_sortByDate, 8},
                        {UrlList_sortByCategory, 16},  {UrlList_sortByDocumentType, 32}, {UrlList_sortByLastVisit, 64},
                        {UrlList_sortByFrequency, 128}};
  for (const Sort &s : sorts) {
    ASSERT_EQ(s.fn(list_, 0), 0);
    EXPECT_EQ(list_->sortOrder, s.code);
    ASSERT_EQ(s.fn(list_, 1), 0);
    EXPECT_EQ(list_->sortOrder, s.code + 4096);
  }
  // The dates are now -5 for "n", 1 for "m" and 2 for "c", so ascending date order starts with
  // "n".
  ASSERT_EQ(UrlList_sortByDate(list_, 0), 0);
  EXPECT_EQ(titles(list_), (std::vector<std::string>{"n", "m", "c"}));
}

TEST_F(UrlListTest, VisitsCountAndFollowTheLastVisitOrder) {
  // Two entries share one URL, with another between them, to show that a visit is counted on both
  // and not just on the first match.
  UrlListItem *a = add("http://a.example/x", u"a", 1);
  add("http://b.example/", u"b", 2);
  UrlListItem *a2 = add("http://a.example/x", u"a2", 3);
  // Writing the field directly does not reorder the list; the sort below does that, giving 5, 10,
  // 20.
  a->lastVisited = 10;
  UrlList_getByIndex(list_, 1)->lastVisited = 20;
  a2->lastVisited = 5;
  ASSERT_EQ(UrlList_sortByLastVisit(list_, 0), 0);
  EXPECT_EQ(titles(list_), (std::vector<std::string>{"a2", "a", "b"}));
  // The lookup URL stays the caller's, unlike one given to UrlList_add, so it is reused for the
  // second call and destroyed here.
  Url *key = url("http://a.example/x");
  EXPECT_EQ(UrlList_updateFrequency(list_, key), 1);
  EXPECT_EQ(a->visitCount, 1);
  EXPECT_EQ(a2->visitCount, 1);
  // The visit moves both matching entries behind "b", whose last visit is still 20, and they keep
  // their order among themselves.
  EXPECT_EQ(titles(list_), (std::vector<std::string>{"b", "a2", "a"}));
  // Once hidden, the private entry is passed over: its count stays at 1 while the other goes to 2,
  // and the call still reports a match.
  UrlList_setFlags(list_, a, 1, UrlList_Flag_Private);
  UrlList_lockSecret(list_);
  EXPECT_EQ(UrlList_updateFrequency(list_, key), 1);
  EXPECT_EQ(a->visitCount, 1);
  EXPECT_EQ(a2->visitCount, 2);
  Url_destroy(key);
  key = url("http://none.example/");
  EXPECT_EQ(UrlList_updateFrequency(list_, key), 0);
  Url_destroy(key);
}

TEST_F(UrlListTest, LookupsPassOverHiddenPrivateEntries) {
  UrlListItem *a = add("http://www.example.com/a", u"Alpha", 100);
  UrlListItem *b = add("http://www.example.com/b", u"Beta", 200);
  UrlListItem *c = add("http://other.example/c", u"Alpha", 300);
  UrlList_setCategory(list_, b, 3);
  UrlList_setDocumentType(list_, c, 7);
  EXPECT_EQ(UrlList_findByTitle(list_, u"Alpha", nullptr), a);
  // The last argument is the entry to search after, so passing the first match finds the next one.
  // Null starts at the head.
  EXPECT_EQ(UrlList_findByTitle(list_, u"Alpha", a), c);
  EXPECT_EQ(UrlList_findByTitle(list_, u"alpha", nullptr), nullptr);
  Url *host = url("http://www.example.com/zzz");
  // Just the segments in the mask are compared, so the differing path "zzz" does not matter here,
  // while comparing the whole URL below finds nothing.
  EXPECT_EQ(UrlList_findByUrl(list_, host, Url_Segment_Scheme | Url_Segment_Authority, a), b);
  EXPECT_EQ(UrlList_findByUrl(list_, host, Url_Segment_All, nullptr), nullptr);
  Url_destroy(host);
  // Both ends of the range are included: 200 matches as the lower bound here, and 300 as the upper
  // bound in the next check.
  EXPECT_EQ(UrlList_findByDate(list_, 200, 300, nullptr), b);
  EXPECT_EQ(UrlList_findByDate(list_, 201, 300, nullptr), c);
  EXPECT_EQ(UrlList_findByCategory(list_, 3, nullptr), b);
  EXPECT_EQ(UrlList_findByDocumentType(list_, 7, nullptr), c);
  EXPECT_EQ(UrlList_getIndexOfItem(list_, c), 2);
  EXPECT_EQ(UrlList_isLastItem(list_, c), 1);
  EXPECT_EQ(UrlList_getNewestItem(list_), c);
  EXPECT_EQ(UrlList_getOldestItem(list_), a);

  // The flag by itself hides nothing; the entry disappears from lookups when the list is locked
  // and comes back when it is unlocked.
  ASSERT_EQ(UrlList_setFlags(list_, b, 1, UrlList_Flag_Private), 0);
  EXPECT_EQ(UrlList_lockSecret(list_), 1);
  EXPECT_EQ(UrlList_getByIndex(list_, 1), nullptr);
  EXPECT_EQ(UrlList_getByIndex(list_, 2), c);  // the hidden entry still counts
  EXPECT_EQ(UrlList_findByCategory(list_, 3, nullptr), nullptr);
  // The size also counts the hidden entry, so an index below the size can still give null.
  EXPECT_EQ(UrlList_getSize(list_), 3u);
  EXPECT_EQ(UrlList_unlockSecret(list_), 1);
  EXPECT_EQ(UrlList_getByIndex(list_, 1), b);
  EXPECT_EQ(UrlList_lockSecret(nullptr), 0);

  ASSERT_EQ(UrlList_move(list_, c, a, kListAddBefore), 0);
  EXPECT_EQ(titles(list_), (std::vector<std::string>{"Alpha", "Alpha", "Beta"}));
  // Two entries are titled "Alpha", so the titles above cannot tell which one is in front; the
  // pointer can.
  EXPECT_EQ(UrlList_getByIndex(list_, 0), c);
  int visited = 0;
  // Enumeration begins after the entry passed as the start: "c" is now first of three, so the
  // callback sees two. Returning 0 lets it go on.
  EXPECT_EQ(UrlList_enumerate(
                list_,
                [](List_Item *, void *n) {
                  ++*static_cast<int *>(n);
                  return int32_t{0};
                },
                &visited, c),
            0);
  EXPECT_EQ(visited, 2);
  EXPECT_EQ(UrlList_enumerate(list_, nullptr, nullptr, nullptr), 1);

  // Getters of no entry.
  EXPECT_EQ(UrlList_getXpos(nullptr), -1);
  // With no entry, position and flow mode give -1, the page number gives 0 and the URL gives null,
  // so callers need not check first; a setter reports 1.
  EXPECT_EQ(UrlList_getFlowMode(nullptr), -1);
  EXPECT_EQ(UrlList_getPageNum(nullptr), 0);
  EXPECT_EQ(UrlList_getUrl(nullptr), nullptr);
  EXPECT_EQ(UrlList_setPageNum(list_, nullptr, 3), 1);
}

TEST_F(UrlListTest, AutocompletionMatchesTheUrlTheHostOrTheHostAfterItsPrefix) {
  UrlListItem *e = add("http://www.Example.com/docs/a.html", u"t", 1);
  struct Case {
    const char16_t *typed;
    int32_t result;
  };
  const Case cases[] = {
      {u"HTTP://www.ex", 0}, {u"www.exa", 0}, {u"exam", 0},   {u"example.com/docs", 0}, {u"", 0},
      {u"docs", 1},          {u"ww.", 1},     {u"xample", 1}, {u"http://exam", 1},
  };
  for (const Case &c : cases) EXPECT_EQ(UrlList_autocompleteSearchFunction(c.typed, e), c.result) << utf8(c.typed);
}

TEST_F(UrlListTest, MultipleSearchCopiesSortsAndCutsTheMatches) {
  const char *hosts[] = {"http://e.example/", "http://c.example/", "http://skip.test/",
                         "http://a.example/", "http://d.example/", "http://b.example/"};
  for (const char *h : hosts) {
    UrlListItem *e = add(h, u"t", 5);
    // The page number is set so that its absence from the copies can be seen: they come back with
    // 0, while the visit count and the date are carried over.
    UrlList_setPageNum(list_, e, 9);
    e->visitCount = 4;
  }
  // This URL would sort second, between "a" and "b", and so would push "c" out of the three
  // results if hidden entries were not passed over.
  UrlListItem *hiddenOne = add("http://aa.example/", u"t", 5);
  UrlList_setFlags(list_, hiddenOne, 1, UrlList_Flag_Private);
  UrlList_lockSecret(list_);
  // Follows the same convention as the autocompletion function: typed text first, entry second, 0
  // for a match. It captures nothing, so it can be passed as a plain function pointer.
  auto matchExample = [](const void *, const void *entry) -> int32_t {
    char *t = Url_toUtf8String(static_cast<const UrlListItem *>(entry)->url, Url_Segment_All);
    int32_t r = t != nullptr && std::strstr(t, ".example") != nullptr ? 0 : 1;
    Pal_Mem_free(t);
    return r;
  };
  // Sorting comes before cutting. The matches stand in the list as e, c, a, d, b; sorted and then
  // cut to 3 they give a, b, c, whereas cutting first would leave e, c, a.
  ASSERT_EQ(UrlList_findMultipleSortByUrl(ctx_, list_, u"", &other_, matchExample, 3), 0);
  ASSERT_NE(other_, nullptr);
  std::vector<std::string> got;
  for (UrlListItem *e = UrlList_getNext(other_, nullptr); e != nullptr; e = UrlList_getNext(other_, e)) {
    // The authority segment is written with its leading slashes, which is why the expected strings
    // start with "//".
    char16_t *host = Url_toString(e->url, Url_Segment_Authority);
    got.push_back(utf8(host));
    Pal_Mem_free(host);
    EXPECT_EQ(e->pageNum, 0);
    EXPECT_EQ(e->zoom, 0);
    EXPECT_EQ(e->visitCount, 4);
    EXPECT_EQ(e->date, 5);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"//a.example", "//b.example", "//c.example"}));
  EXPECT_EQ(UrlList_findMultipleSortByUrl(ctx_, list_, u"", &other_, matchExample, 3), 1);  // out already set
}

TEST_F(UrlListTest, CategoriesFollowTheirConfiguredLimit) {
  UrlListItem *e = add("http://a/", u"t", 1);
  EXPECT_EQ(list_->categoryLimit, 16u);
  // The limit is exclusive: with 16, the valid categories are 0 to 15.
  EXPECT_EQ(UrlList_setCategory(list_, e, 16), 1);
  EXPECT_EQ(UrlList_setCategory(list_, e, 15), 0);
  // Starts as a non-null value so the check below proves that the call itself writes null when the
  // category had no name before.
  char16_t *old = reinterpret_cast<char16_t *>(1);
  ASSERT_EQ(UrlList_setCategoryName(list_, 3, dup16(u"Work"), &old), 0);
  EXPECT_EQ(old, nullptr);
  uint32_t count = 0;
  char16_t **names = UrlList_getAllCategoryNames(list_, &count);
  // Naming category 3 makes the name array reach that index, so the count is 4 and the unnamed
  // places before it are null.
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(names[0], nullptr);
  EXPECT_EQ(names[2], nullptr);
  EXPECT_EQ(utf8(UrlList_getCategoryName(list_, 3)), "Work");
  EXPECT_EQ(UrlList_getCategoryName(list_, 4), nullptr);
  EXPECT_EQ(UrlList_setCategoryName(list_, 16, dup16(u"x"), &old), 1);
  // Unlike UrlList_setTitle, this call refuses a null pointer for the old name.
  EXPECT_EQ(UrlList_setCategoryName(list_, 1, dup16(u"x"), nullptr), 1);
  ASSERT_EQ(UrlList_setCategoryName(list_, 1, dup16(u"Home"), &old), 0);
  // A lower limit drops the names beyond it and the categories that lost their name.
  Pal_Properties_setInt(ctx_, ctx_->properties, "Vorlix_bookmarkMaxCategories", 2, 0);
  // The list takes up the new limit as soon as the property is set, without being reloaded.
  EXPECT_EQ(list_->categoryLimit, 2u);
  names = UrlList_getAllCategoryNames(list_, &count);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(utf8(names[1]), "Home");
  // The entry held category 15, which is beyond the new limit, so it falls back to having none.
  EXPECT_EQ(e->category, -1);
}

TEST_F(UrlListTest, ThumbnailsBeyondTheMaximumLoseTheirFilesOldestFirst) {
  // The temporary directory itself serves as the thumbnail directory, because files are deleted
  // just when they lie directly inside it.
  ASSERT_EQ(UrlList_setThumbnailDirectory(list_, path16("").c_str()), 0);
  // The list order differs from the date order, so the checks show that age decides which
  // thumbnail goes and not the place in the list.
  UrlListItem *mid = add("http://a/", u"mid", 200);
  UrlListItem *oldest = add("http://a/", u"oldest", 100);
  UrlListItem *newest = add("http://a/", u"newest", 300);
  // Returns 1 when the maximum changes and 0 when it is already the given value.
  EXPECT_EQ(UrlList_setMaxThumbnails(list_, 2), 1);
  EXPECT_EQ(UrlList_setMaxThumbnails(list_, 2), 0);
  ASSERT_EQ(UrlList_setThumbnailUrl(list_, oldest, thumbnailFile("1.bmp"), nullptr), 0);
  ASSERT_EQ(UrlList_setThumbnailUrl(list_, mid, thumbnailFile("2.bmp"), nullptr), 0);
  // The third thumbnail exceeds the maximum of 2. The entry dated 100 loses its file and its
  // thumbnail URL but stays in the list.
  ASSERT_EQ(UrlList_setThumbnailUrl(list_, newest, thumbnailFile("3.bmp"), nullptr), 0);
  EXPECT_FALSE(exists("1.bmp"));
  EXPECT_EQ(oldest->thumbnailUrl, nullptr);
  EXPECT_TRUE(exists("2.bmp"));
  EXPECT_TRUE(exists("3.bmp"));
  EXPECT_EQ(UrlList_getStoreThumbnails(list_), 1);
  // A maximum of 0 deletes the remaining files at once and turns thumbnail storing off.
  EXPECT_EQ(UrlList_setMaxThumbnails(list_, 0), 1);
  EXPECT_FALSE(exists("2.bmp"));
  EXPECT_FALSE(exists("3.bmp"));
  EXPECT_EQ(UrlList_getStoreThumbnails(list_), 0);
  // Dates beyond 2038 are dates like any other.
  UrlList_setMaxThumbnails(list_, 1);
  // The low 32 bits of this date are zero, so a date cut to 32 bits would look older than 300 and
  // the wrong file would go. Compared in full, the entry dated 300 is the older one and loses the
  // thumbnail it has just been given.
  UrlList_setDate(list_, mid, int64_t{1} << 33);
  UrlList_setThumbnailUrl(list_, mid, thumbnailFile("4.bmp"), nullptr);
  UrlList_setThumbnailUrl(list_, newest, thumbnailFile("5.bmp"), nullptr);
  EXPECT_TRUE(exists("4.bmp"));
  EXPECT_FALSE(exists("5.bmp"));
  // Removing an entry deletes its thumbnail file.
  ASSERT_EQ(UrlList_remove(list_, &mid), 0);
  EXPECT_EQ(mid, nullptr);
  EXPECT_FALSE(exists("4.bmp"));
  EXPECT_EQ(UrlList_getSize(list_), 2u);
}

TEST_F(UrlListTest, OnlyFilesDirectlyInsideTheThumbnailDirectoryAreDeleted) {
  std::filesystem::create_directory(path("thumbs"));
  std::filesystem::create_directory(path("thumbs/sub"));
  writeFile(path("outside.bmp"), "BM");
  writeFile(path("thumbs/sub/deeper.bmp"), "BM");
  writeFile(path("thumbs/in.bmp"), "BM");
  // dir_ is an absolute path, so its leading slash completes the file URL.
  const std::string base = "file://" + dir_;
  // Covers a file outside the directory, the same file reached through "..", one in a
  // subdirectory, the ".." written percent-encoded, and a URL that has the right path but is not a
  // file URL.
  const std::string cases[] = {base + "/outside.bmp", base + "/thumbs/../outside.bmp", base + "/thumbs/sub/deeper.bmp",
                               base + "/thumbs/%2E%2E/outside.bmp", "http://host" + dir_ + "/thumbs/in.bmp"};
  ASSERT_EQ(UrlList_setThumbnailDirectory(list_, path16("thumbs").c_str()), 0);
  for (const std::string &c : cases) {
    UrlListItem *e = add("http://a/", u"t", 1);
    ASSERT_EQ(UrlList_setThumbnailUrl(list_, e, url(c), nullptr), 0);
    // Removing the entry is what would delete its thumbnail; it succeeds even when the file is
    // left alone.
    ASSERT_EQ(UrlList_remove(list_, &e), 0) << c;
  }
  EXPECT_TRUE(exists("outside.bmp"));
  EXPECT_TRUE(exists("thumbs/sub/deeper.bmp"));
  EXPECT_TRUE(exists("thumbs/in.bmp"));
  // The counterpart to the cases above: without seeing one file really deleted, those checks would
  // also pass if deletion did nothing.
  UrlListItem *e = add("http://a/", u"t", 1);
  ASSERT_EQ(UrlList_setThumbnailUrl(list_, e, url(base + "/thumbs/in.bmp"), nullptr), 0);
  ASSERT_EQ(UrlList_remove(list_, &e), 0);
  EXPECT_FALSE(exists("thumbs/in.bmp"));
  // Without a directory nothing is deleted.
  writeFile(path("thumbs/in.bmp"), "BM");
  ASSERT_EQ(UrlList_setThumbnailDirectory(list_, nullptr), 0);
  e = add("http://a/", u"t", 1);
  ASSERT_EQ(UrlList_setThumbnailUrl(list_, e, url(base + "/thumbs/in.bmp"), nullptr), 0);
  ASSERT_EQ(UrlList_remove(list_, &e), 0);
  EXPECT_TRUE(exists("thumbs/in.bmp"));
}

TEST_F(UrlListTest, TheArchiveRoundTripsAndStartsWithItsMagicAndVersion) {
  // Does not fit in 32 bits; a date shortened on the way through the file would read back as
  // 12345.
  const int64_t late = (int64_t{1} << 32) + 12345;  // after 2106
  UrlListItem *a = add("http://www.example.com/a?q=1#frag", u"Alpha \x263A", late);
  a->lastVisited = late + 1;
  UrlList_setThumbnailUrl(list_, a, url("file:///tmp/thumb.bmp"), nullptr);
  UrlList_setCategory(list_, a, 2);
  UrlList_setDocumentType(list_, a, 5);
  UrlList_setPageNum(list_, a, 3);
  UrlList_setZoom(list_, a, 131072);
  UrlList_setXpos(list_, a, -10);
  UrlList_setYpos(list_, a, 20);
  UrlList_setWidth(list_, a, 640);
  UrlList_setHeight(list_, a, 480);
  UrlList_setFlowMode(list_, a, 1);
  a->visitCount = 9;
  UrlListItem *b = add("http://b.example/", u"", -7);
  char16_t *none = nullptr;
  // The title is taken away afterwards because UrlList_add refuses an entry without one.
  UrlList_setTitle(list_, b, nullptr, &none);
  Pal_Mem_free(none);
  // The list is not locked in this test, so the entry's absence from the file below comes from its
  // flag alone.
  UrlListItem *secret = add("http://secret.example/", u"private", 3);
  UrlList_setFlags(list_, secret, 1, UrlList_Flag_Private);
  char16_t *old = nullptr;
  UrlList_setCategoryName(list_, 2, dup16(u"Two"), &old);
  UrlList_sortByTitle(list_, 1);
  UrlList_setMaxThumbnails(list_, 7);

  // The third argument chooses the direction: 0 writes the file, 1 reads it. A successful write
  // clears the changed mark.
  ASSERT_EQ(UrlList_serialise(list_, path16("list.dat").c_str(), 0, ctx_), 0);
  EXPECT_EQ(list_->changed, 0);
  std::string bytes = readFile(path("list.dat"));
  ASSERT_GE(bytes.size(), 8u);
  // The length is given because the literal contains zero bytes, at the first of which the string
  // would otherwise end.
  EXPECT_EQ(bytes.substr(0, 8), std::string("sLRU\x07\x00\x01\x00", 8));
  EXPECT_EQ(bytes.find("secret"), std::string::npos);

  ASSERT_EQ(UrlList_create(ctx_, &other_, 4, 1, 0), 0);
  ASSERT_EQ(UrlList_serialise(other_, path16("list.dat").c_str(), 1, ctx_), 0);
  // The second list was created with its defaults, so the maximum, the sort order and the category
  // names seen here come from the file.
  EXPECT_EQ(other_->maxThumbnails, 7u);
  EXPECT_EQ(other_->sortOrder, 4100u);
  ASSERT_EQ(other_->categoryNameCount, 3u);
  EXPECT_EQ(other_->categoryNames[0], nullptr);
  EXPECT_EQ(utf8(other_->categoryNames[2]), "Two");
  ASSERT_EQ(UrlList_getSize(other_), 2u);
  UrlListItem *ra = UrlList_findByTitle(other_, u"Alpha \x263A", nullptr);
  ASSERT_NE(ra, nullptr);
  EXPECT_EQ(Url_cmp(ra->url, a->url, Url_Segment_All), 0);
  EXPECT_EQ(Url_cmp(ra->thumbnailUrl, a->thumbnailUrl, Url_Segment_All), 0);
  EXPECT_EQ(ra->date, late);
  EXPECT_EQ(ra->lastVisited, late + 1);
  const int32_t want[] = {2, 5, 3, 131072, -10, 20, 640, 480, 1, 0, 9};
  const int32_t have[] = {ra->category, ra->documentType, ra->pageNum,  ra->zoom,  ra->xpos,      ra->ypos,
                          ra->width,    ra->height,       ra->flowMode, ra->flags, ra->visitCount};
  EXPECT_EQ(std::vector<int32_t>(std::begin(have), std::end(have)),
            std::vector<int32_t>(std::begin(want), std::end(want)));
  // Descending title order puts the empty title after "Alpha", so the entry without a title is the
  // next one.
  UrlListItem *rb = UrlList_getNext(other_, ra);
  ASSERT_NE(rb, nullptr);
  ASSERT_NE(rb->title, nullptr);  // no title reads back as an empty one
  EXPECT_EQ(rb->title[0], 0);
  EXPECT_EQ(rb->date, -7);
  EXPECT_EQ(rb->thumbnailUrl, nullptr);

  // Unchanged lists are not written again.
  std::filesystem::remove(path("list.dat"));
  // The changed mark is clear after the earlier save, so the call reports success without touching
  // the disk and the removed file stays away.
  EXPECT_EQ(UrlList_serialise(list_, path16("list.dat").c_str(), 0, ctx_), 0);
  EXPECT_FALSE(exists("list.dat"));
  EXPECT_EQ(UrlList_serialise(nullptr, path16("list.dat").c_str(), 0, ctx_), 1);
}

TEST_F(UrlListTest, DamagedArchivesLoadWhatCameBeforeTheDamage) {
  add("http://one.example/", u"one", 1);
  add("http://two.example/", u"two", 2);
  ASSERT_EQ(UrlList_serialise(list_, path16("good.dat").c_str(), 0, ctx_), 0);
  const std::string good = readFile(path("good.dat"));
  struct Case {
    const char *name;
    std::string bytes;
    uint32_t entries;
  };
  std::string badVersion = good;
  badVersion[4] = 0x08;
  // With no category names the entries start at byte 20; four zero bytes put there make the first
  // record read as having an empty URL.
  std::string emptyUrl = good.substr(0, 20) + std::string(4, '\0') + good.substr(20);
  // Damage is not reported as an error: each load returns 0 and keeps the entries read up to that
  // point. Cutting three bytes off the end spoils just the second of the two records, so one entry
  // remains.
  const Case cases[] = {
      {"empty file", "", 0},
      {"bad magic", "XLRU" + good.substr(4), 0},
      {"bad version", badVersion, 0},
      {"header cut", good.substr(0, 10), 0},
      {"second entry cut", good.substr(0, good.size() - 3), 1},
      {"empty URL ends the loading", emptyUrl, 0},
      {"huge name count", std::string("sLRU\x07\x00\x01\x00\x01\x00\x00\x00\x08\x00\x00\x00\xFF\xFF\xFF\xFF", 20), 0},
      {"count beyond a record", good.substr(0, 20) + std::string("\xFF\xFF\x00\x00", 4) + good.substr(24), 0},
  };
  for (const Case &c : cases) {
    writeFile(path("bad.dat"), c.bytes);
    // Each case loads into a fresh list, as entries left from the case before would falsify the
    // count.
    UrlList_destroy(ctx_, &other_, 1);
    ASSERT_EQ(UrlList_create(ctx_, &other_, 4, 1, 0), 0);
    EXPECT_EQ(UrlList_serialise(other_, path16("bad.dat").c_str(), 1, ctx_), 0) << c.name;
    EXPECT_EQ(UrlList_getSize(other_), c.entries) << c.name;
  }
  // A file that does not exist counts as a successful load too.
  EXPECT_EQ(UrlList_serialise(other_, path16("missing.dat").c_str(), 1, ctx_), 0);
}

TEST_F(UrlListTest, SavingKeepsTheFileWithinItsSizeLimit) {
  // The last argument is the size limit of the archive in bytes, kept in archiveSizeLimit.
  ASSERT_EQ(UrlList_create(ctx_, &other_, 4, 1, 200), 0);
  const std::u16string big(60, u'x');
  UrlList_add(other_, url("http://big.example/"), dup16(big.c_str()), 1, UrlList_Add_Last);
  UrlList_add(other_, url("http://small.example/"), dup16(u"s"), 2, UrlList_Add_Last);
  UrlList_add(other_, url("http://tiny.example/"), dup16(u"t"), 3, UrlList_Add_Last);
  ASSERT_EQ(UrlList_serialise(other_, path16("limited.dat").c_str(), 0, ctx_), 0);
  std::string bytes = readFile(path("limited.dat"));
  EXPECT_LE(bytes.size(), 200u);
  // The save succeeds although not everything fits: the entry with the long title is missing while
  // a later, smaller one is present.
  EXPECT_EQ(bytes.find("big.example"), std::string::npos);
  EXPECT_NE(bytes.find("small.example"), std::string::npos);

  // A header that cannot fit leaves the old file alone and the save due.
  other_->archiveSizeLimit = 30;
  char16_t *old = nullptr;
  // The header takes 20 bytes without names, which leaves 10 of the 30 for a name of 20
  // characters. Setting the name also marks the list as changed, so the save is really attempted.
  UrlList_setCategoryName(other_, 0, dup16(u"a long category name"), &old);
  EXPECT_NE(UrlList_serialise(other_, path16("limited.dat").c_str(), 0, ctx_), 0);
  EXPECT_EQ(readFile(path("limited.dat")), bytes);
  EXPECT_EQ(other_->changed, 1);
}

// Holds the process's largest file size at a few bytes, so that writes past it fail as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // The default action of this signal ends the process; when it is ignored, a write past the
    // limit fails with an error the code under test can handle.
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    struct rlimit limit = previous_;
    // Just the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit is lifted before the handler returns, so that no write can raise the signal while
    // its default action is back in force.
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previousHandler_);
  }

 private:
  struct rlimit previous_;
  void (*previousHandler_)(int);
};

TEST_F(UrlListTest, ASaveThatFailsKeepsTheOldFile) {
  add("http://one.example/", u"one", 1);
  add("http://two.example/", u"two", 2);
  ASSERT_EQ(UrlList_serialise(list_, path16("list.dat").c_str(), 0, ctx_), 0);
  const std::string saved = readFile(path("list.dat"));
  // Enough entries that the records outgrow the limit, both while they are written and at the close.
  for (int i = 0; i < 200; ++i) add("http://many.example/" + std::to_string(i), u"an entry of the longer list", i);
  {
    // Confined to this block so the limit is gone before the save is tried again. It leaves room
    // for the old contents and ten bytes more, far less than the longer list needs.
    FileSizeLimit limit(saved.size() + 10);
    EXPECT_NE(UrlList_serialise(list_, path16("list.dat").c_str(), 0, ctx_), 0);
  }
  EXPECT_EQ(readFile(path("list.dat")), saved);
  EXPECT_EQ(list_->changed, 1) << "the save stays due";
  size_t files = 0;
  // The directory should hold nothing but list.dat; a second regular file would be a leftover of
  // the failed save.
  for (const auto &e : std::filesystem::directory_iterator(dir_)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u) << "nothing is left of the new file";
  // The same save goes through once the disk has room.
  ASSERT_EQ(UrlList_serialise(list_, path16("list.dat").c_str(), 0, ctx_), 0);
  ASSERT_EQ(UrlList_create(ctx_, &other_, 4, 1, 0), 0);
  ASSERT_EQ(UrlList_serialise(other_, path16("list.dat").c_str(), 1, ctx_), 0);
  // The 2 first entries and the 200 added later are all there, so the failed save lost nothing
  // from the list in memory.
  EXPECT_EQ(UrlList_getSize(other_), 202u);
}

TEST_F(UrlListTest, EntriesTooLongToReadBackAreLeftOut) {
  // One unit more than the limit. If such an entry were written, loading would stop at it, and the
  // good entry behind it would be lost as well.
  const std::u16string longTitle(FileUtils_MaxUnicodeUnits + 1, u'y');
  add("http://long.example/", longTitle.c_str(), 1);
  add("http://ok.example/", u"ok", 2);
  // The payload limit is already used up by the path alone, so the whole URL is certain to exceed
  // it.
  add("http://www.example.com/" + std::string(FileUtils_MaxPayload, 'p'), u"long url", 3);
  ASSERT_EQ(UrlList_serialise(list_, path16("long.dat").c_str(), 0, ctx_), 0);
  ASSERT_EQ(UrlList_create(ctx_, &other_, 4, 1, 0), 0);
  ASSERT_EQ(UrlList_serialise(other_, path16("long.dat").c_str(), 1, ctx_), 0);
  ASSERT_EQ(UrlList_getSize(other_), 1u);
  EXPECT_EQ(utf8(UrlList_getByIndex(other_, 0)->title), "ok");
}

}  // namespace
