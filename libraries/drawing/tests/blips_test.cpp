// The picture store: its order and replacement, its counts, and linked picture files read for it.
#include <string>

#include "drawing_fixture.h"
#include "edr/docprops.h"
#include "pal/memfault.h"

namespace {

using drawing_test::DrawingTest;

// Exercises a document's picture store and the reading of linked picture files into memory. The
// base fixture creates the drawing info for each test and has helpers that list the stored keys in
// array order or fetch a metafile's bytes; the derived one adds a source URL, which decides the
// files that count as the document's own. The store tests cover key order, replacement, missing
// arguments and failed allocations. The reading tests cover how a file's kind is chosen, the size
// limit and refused locations.
class BlipTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so it has to be checked
    // here before doc_ is used.
    if (HasFatalFailure()) return;
    ASSERT_EQ(Edr_DrawingInfo_create(doc_, nullptr, 0), 0);
  }
  // Reads the store's array directly, so the result shows the real order of the entries, which
  // lookups by key would hide.
  std::vector<std::pair<uint32_t, int32_t>> keys() const {
    std::vector<std::pair<uint32_t, int32_t>> out;
    const auto *entries = reinterpret_cast<const Edr_BlipEntry *>(info()->blips->storage);
    for (int32_t i = 0; i < info()->blips->count; ++i) out.emplace_back(entries[i].key1, entries[i].key2);
    return out;
  }
  void addMeta(uint32_t key1, int32_t key2, const std::string &data) {
    ASSERT_EQ(Edr_Drawing_addBlipMetaFile(doc_, key1, key2, drawing_test::bytes(data), data.size()), 0);
  }
  std::string metaOf(uint32_t key1, int32_t key2) {
    const uint8_t *data = nullptr;
    uint64_t length = 0;
    EXPECT_EQ(Edr_Drawing_getBlip(doc_, key1, key2, nullptr, &data, &length), 0);
    return data != nullptr ? std::string(reinterpret_cast<const char *>(data), length) : "<none>";
  }
};

// As a signed number 0xFFFFFFFF would be -1 and come first; here it has to come last. Second keys
// go the other way, with -1 before 0.
TEST_F(BlipTest, KeysSortByFirstKeyUnsignedThenSecondKeySigned) {
  const std::pair<uint32_t, int32_t> added[] = {{1, 0}, {0, 5}, {0xFFFFFFFFu, -3}, {0, 0}, {0, -1}, {2, -7}};
  for (auto [k1, k2] : added) addMeta(k1, k2, std::to_string(k1) + "/" + std::to_string(k2));
  std::vector<std::pair<uint32_t, int32_t>> expected = {{0, -1}, {0, 0}, {0, 5}, {1, 0}, {2, -7}, {0xFFFFFFFFu, -3}};
  EXPECT_EQ(keys(), expected);
  for (auto [k1, k2] : added) EXPECT_EQ(metaOf(k1, k2), std::to_string(k1) + "/" + std::to_string(k2));
  EXPECT_EQ(Edr_Drawing_getBlipCount(doc_, 0), 3u);
  EXPECT_EQ(Edr_Drawing_getBlipCount(doc_, 1), 1u);
  EXPECT_EQ(Edr_Drawing_getBlipCount(doc_, 7), 0u);
  EXPECT_EQ(Edr_Drawing_getBlipCount(doc_, 0xFFFFFFFFu), 1u);
  EXPECT_EQ(Edr_Drawing_getHighestBlipIndex(doc_, 0), 5);
  // The highest index is the largest second key in the group and may be negative. The -1 expected
  // for first key 3 below means that it has no entries.
  EXPECT_EQ(Edr_Drawing_getHighestBlipIndex(doc_, 2), -7);
  EXPECT_EQ(Edr_Drawing_getHighestBlipIndex(doc_, 0xFFFFFFFFu), -3);
  EXPECT_EQ(Edr_Drawing_getHighestBlipIndex(doc_, 3), -1);
  EXPECT_EQ(metaOf(0, 1), "<none>");
}

TEST_F(BlipTest, StoringUnderAKeyReplacesWhatItHeld) {
  addMeta(0, 2, "first");
  Image *image = imageOfBytes("BM", "x.bmp");
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(Edr_Drawing_addBlipImage(doc_, 0, 2, image), 0);
  Image *stored = nullptr;
  const uint8_t *data = nullptr;
  // Starts at 9 so that the later check for 0 proves that getBlip wrote it.
  uint64_t length = 9;
  ASSERT_EQ(Edr_Drawing_getBlip(doc_, 0, 2, &stored, &data, &length), 0);
  ASSERT_NE(stored, nullptr);
  // The store holds a copy of its own: another pointer that compares equal. The test therefore
  // still destroys the image it passed in.
  EXPECT_NE(stored, image);
  EXPECT_EQ(Image_compare(stored, image), 1);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0u);
  Image_destroy(image);
  // Empty metafile bytes leave the entry empty.
  ASSERT_EQ(Edr_Drawing_addBlipMetaFile(doc_, 0, 2, nullptr, 0), 0);
  ASSERT_EQ(Edr_Drawing_getBlip(doc_, 0, 2, &stored, &data, &length), 0);
  EXPECT_EQ(stored, nullptr);
  EXPECT_EQ(data, nullptr);
  // Three stores under the same key leave a single entry, even when the last one emptied it.
  EXPECT_EQ(Edr_Drawing_getBlipCount(doc_, 0), 1u);
}

TEST_F(BlipTest, MissingArgumentsAndRegistryGiveSixteen) {
  EXPECT_EQ(Edr_Drawing_addBlipImage(doc_, 0, 0, nullptr), drawing_err::kMissing);
  EXPECT_EQ(Edr_Drawing_addBlipMetaFile(nullptr, 0, 0, nullptr, 0), drawing_err::kMissing);
  // Without the registry, storing fails, while the two queries answer as they do for a group with
  // no entries.
  Edr_DrawingInfo_destroy(doc_);
  EXPECT_EQ(Edr_Drawing_addBlipMetaFile(doc_, 0, 0, drawing_test::bytes("ab"), 2), drawing_err::kMissing);
  EXPECT_EQ(Edr_Drawing_getBlipCount(doc_, 0), 0u);
  EXPECT_EQ(Edr_Drawing_getHighestBlipIndex(doc_, 0), -1);
}

TEST_F(BlipTest, AFailedStoreKeepsWhatTheKeyHeld) {
  addMeta(0, 0, "kept");
  for (int i = 1; i < 8; ++i) addMeta(0, i, "filler");  // the array is full at 8 entries
  // Round n makes the nth allocation fail. A round that asked for fewer than n allocations met no
  // failure, so every one has been tried and the loop ends.
  for (uint64_t n = 1;; ++n) {
    Pal_MemFault_arm(n);
    // Round 1 replaces the entry of key 0. Later rounds add the new key 100, which the full array
    // cannot take without growing, so the failure of that growth is covered too.
    long err = Edr_Drawing_addBlipMetaFile(doc_, 0, n == 1 ? 0 : 100, drawing_test::bytes("new"), 3);
    uint64_t asked = Pal_MemFault_disarm();
    if (asked < n) break;
    EXPECT_EQ(err, drawing_err::kNoMemory) << n;
    EXPECT_EQ(metaOf(0, 0), "kept") << n;
    EXPECT_EQ(Edr_Drawing_getBlipCount(doc_, 0), 8u) << n;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Linked picture files.

const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01\x08\x02"
    "\x00\x00\x00\x7b\x40\xe8\xdd\x00\x00\x00\x0f\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xc0\xf0\x9f\x01\x00"
    "\x07\xff\x01\xff\x01\x7f\x89\xa7\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    72);

// Places the document at deck.ppt in the test's directory, so that files beside it are its own and
// files elsewhere are outside.
class ReadBlipTest : public BlipTest {
 protected:
  void SetUp() override {
    BlipTest::SetUp();
    if (HasFatalFailure()) return;
    qz_test::UrlPtr source(urlOf(path("deck.ppt")));
    ASSERT_EQ(Edr_setSourceUrl(doc_, source.get()), 0);
  }
  struct Read {
    long err = -1;
    int32_t kind = -1;
    Image *image = nullptr;
    std::string data;
    // Tells an empty buffer from no buffer, which data alone cannot.
    bool hasData = false;
  };
  // Copies the returned bytes and frees the buffer, but leaves the image for the test to destroy.
  Read read(const Url *url, const char16_t *mime = nullptr) {
    Read r;
    uint8_t *data = nullptr;
    size_t length = 0;
    r.err = Edr_Drawing_readBlip(ctx_, doc_, url, mime, &r.kind, &r.image, &data, &length);
    r.hasData = data != nullptr;
    if (data != nullptr) r.data.assign(reinterpret_cast<char *>(data), length);
    Pal_Mem_free(data);
    return r;
  }
};

// Some names contradict their contents on purpose: photo.jpg holds a PNG and scan.gif starts with
// JPEG bytes. The expected kind follows the bytes, and a PNG counts as a bitmap.
TEST_F(ReadBlipTest, TheContentDecidesBeforeTheExtension) {
  const struct {
    const char *name;
    std::string content;
    int32_t kind;
  } cases[] = {
      {"photo.jpg", kPng, drawing_blip::kBitmap},
      {"picture.png", kPng, drawing_blip::kBitmap},
      {"scan.gif", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(60, '\0'), drawing_blip::kJpeg},
      {"drawing.bmp", "BM" + std::string(60, '\0'), drawing_blip::kBitmap},
  };
  for (const auto &c : cases) {
    qz_test::UrlPtr url = fileUrl(c.name, c.content);
    Read r = read(url.get());
    EXPECT_EQ(r.err, 0) << c.name;
    EXPECT_EQ(r.kind, c.kind) << c.name;
    ASSERT_NE(r.image, nullptr) << c.name;
    // For an image the data is expected to be a single zero byte, not a null pointer.
    EXPECT_EQ(r.data, std::string(1, '\0')) << c.name;
    Image_destroy(r.image);
  }
}

TEST_F(ReadBlipTest, MetafilesAreReadWholeAndOtherFilesGiveNothing) {
  // Four read blocks of 1,024 bytes and 904 bytes more, so the last block is a partial one.
  std::string wmf(5000, 'w');
  qz_test::UrlPtr url = fileUrl("chart.wmf", wmf);
  Read r = read(url.get());
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.kind, drawing_blip::kMetafile);
  EXPECT_EQ(r.image, nullptr);
  EXPECT_EQ(r.data, wmf);
  // Exactly a read block long, and empty.
  for (size_t size : {size_t{1024}, size_t{0}}) {
    qz_test::UrlPtr exact = fileUrl("block" + std::to_string(size) + ".emf", std::string(size, 'e'));
    r = read(exact.get());
    EXPECT_EQ(r.err, 0) << size;
    EXPECT_EQ(r.kind, drawing_blip::kMetafile) << size;
    EXPECT_EQ(r.data, std::string(size, 'e')) << size;
  }
  // A file that is no picture is not an error: the call succeeds with kNone and no data.
  qz_test::UrlPtr text = fileUrl("notes.txt", "plain words");
  r = read(text.get());
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.kind, drawing_blip::kNone);
  EXPECT_EQ(r.image, nullptr);
  EXPECT_FALSE(r.hasData);
  // Without a telling extension the MIME type decides.
  qz_test::UrlPtr bare = fileUrl("picture", std::string(100, 'm'));
  r = read(bare.get(), u"image/x-emf");
  EXPECT_EQ(r.kind, drawing_blip::kMetafile);
  EXPECT_EQ(r.data.size(), 100u);
  // A metafile's own header tells it before a name without extension and a MIME type that says otherwise.
  std::string emf = std::string("\x01\0\0\0", 4) + std::string(36, '\0') + " EMF" + std::string(60, '\0');
  std::string placeable = std::string("\xD7\xCD\xC6\x9A", 4) + std::string(96, '\0');
  std::string standard = std::string("\x01\0\x09\0\0\x03", 6) + std::string(94, '\0');
  // The first content has the " EMF" mark at byte 40 (4 + 36), where an enhanced metafile keeps
  // it. The second opens with the placeable metafile key and the third with a standard metafile
  // header.
  for (const std::string &content : {emf, placeable, standard}) {
    qz_test::UrlPtr replacement = fileUrl("Object 1", content);
    r = read(replacement.get(), u"image/x-ms-bmp");
    EXPECT_EQ(r.kind, drawing_blip::kMetafile) << content.size();
    EXPECT_EQ(r.data, content);
  }
  // Begins with the same four bytes as the enhanced metafile above but has zeros at byte 40, so
  // those four bytes alone do not count as a header.
  qz_test::UrlPtr almost = fileUrl("Object 2", std::string("\x01\0\0\0", 4) + std::string(96, '\0'));
  EXPECT_EQ(read(almost.get(), u"image/x-emf").kind, drawing_blip::kMetafile)
      << "without a header the MIME type decides";
}

TEST_F(ReadBlipTest, TheMetafileLimitRefusesLargerFiles) {
  Pal_Properties_setInt(ctx_, ctx_->properties, Edr_Drawing_MaxMetafileBytesKey, 100, 0);
  // One byte over the limit of 100.
  qz_test::UrlPtr url = fileUrl("big.emf", std::string(101, 'e'));
  Read r = read(url.get());
  EXPECT_EQ(r.err, drawing_err::kBadArgument);
  EXPECT_FALSE(r.hasData);
}

// A linked picture outside the document's own directory is not pulled into what the document shows.
TEST_F(ReadBlipTest, FilesOutsideTheDocumentAreRefused) {
  qz_test::TempDir elsewhere("drawingelsewhere");
  ASSERT_TRUE(elsewhere.made());
  // The file exists and has a metafile's extension, so only its location can cause the refusal.
  qz_test::writeFile(elsewhere.path() + "/secret.wmf", "secret bytes");
  qz_test::UrlPtr url(urlOf(elsewhere.path() + "/secret.wmf"));
  Read r = read(url.get());
  EXPECT_EQ(r.err, kEdrErrDependentUrlRefused);
  EXPECT_EQ(r.kind, drawing_blip::kNone);
  EXPECT_FALSE(r.hasData);
  EXPECT_EQ(r.image, nullptr);
  // A missing file inside it gives the file system's error.
  qz_test::UrlPtr missing(urlOf(path("missing.png")));
  EXPECT_NE(read(missing.get()).err, 0);
  EXPECT_EQ(read(nullptr).err, drawing_err::kMissing);
}

}  // namespace
