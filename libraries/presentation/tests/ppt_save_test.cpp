// Saving PPT presentations: the new compound file with the other entries copied, the single user edit with
// its persist directory and Current User record, the rewritten slide list, and the texts rebuilt from the
// model and encoded into StyleTextPropAtoms.
#include <gtest/gtest.h>

#include <dirent.h>

#include <array>
#include <cstring>

#include <map>
#include <string>
#include <vector>

#include "drawing/drawinginfo.h"
#include "edr/clone.h"
#include "edr/docprops.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "edr/save.h"
#include "edr/sections.h"
#include "edr/text.h"
#include "edr/traverse.h"
#include "ppt_fixture.h"
#include "image/image.h"
#include "presentation/ppt_save.h"
#include "vml/escher_shapetypes.h"
#include "testsupport/testsupport.h"

namespace {

using namespace ppt_test;
using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// Each byte goes through uint8_t first: where char is signed, a byte such as 0xFE would otherwise
// be widened with ones and spoil the higher bytes. There is no bounds check, so the caller must
// know that four bytes stand at the position.
uint32_t u32(const std::string &s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}
uint32_t u16(const std::string &s, size_t at) { return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8; }

// One parsed record. The version is dropped, since the tests tell containers by their type, and
// the body is a copy without the 8 header bytes. The position counts from the start of the string
// that was parsed.
struct Rec {
  uint32_t instance, type;
  size_t at;  // of the header
  std::string body;
};

// The instance is the first word without its low 4 bits: 0x001F gives instance 1. A length that
// runs past the string yields a shorter body, because substr stops at the end; a position beyond
// the end makes it throw.
Rec recordAt(const std::string &s, size_t at) {
  Rec r{u16(s, at) >> 4, u16(s, at + 2), at, ""};
  uint32_t n = u32(s, at + 4);
  r.body = s.substr(at + 8, n);
  return r;
}

// Splits a container's body into its direct children. Their positions are offsets into the whole
// string, not into the parent's body, so a child's position can be passed straight back in to go
// one level deeper.
std::vector<Rec> children(const std::string &s, size_t at) {
  std::vector<Rec> out;
  Rec parent = recordAt(s, at);
  // The loop goes on only while a full 8-byte header fits into the parent, so a shorter rest at
  // the end is ignored. The step is the header plus the body.
  for (size_t p = at + 8; p + 8 <= at + 8 + parent.body.size();) {
    out.push_back(recordAt(s, p));
    p += 8 + out.back().body.size();
  }
  return out;
}

// A presentation stream as the save leaves it: the one user edit and its directory.
struct Saved {
  std::string user, stream;
  uint32_t editAt = 0;
  std::map<uint32_t, uint32_t> directory;
  uint32_t offsetLastEdit = 0, seed = 0, docRef = 0;
  // Goes from the Current User record to the newest edit and from there to its directory. Older
  // edits are not followed; a test that needs their objects has to walk offsetLastEdit itself.
  void read() {
    editAt = u32(user, 16);
    Rec edit = recordAt(stream, editAt);
    offsetLastEdit = u32(edit.body, 8);
    docRef = u32(edit.body, 16);
    seed = u32(edit.body, 20);
    Rec dir = recordAt(stream, u32(edit.body, 12));
    for (size_t w = 0; w + 4 <= dir.body.size();) {
      // For example 0x00300001 splits into first id 1 and count 3. The three offsets lie at w + 4,
      // w + 8 and w + 12, and the next entry begins 16 bytes on.
      uint32_t word = u32(dir.body, w), first = word & 0xFFFFF, count = word >> 20;
      for (uint32_t k = 0; k < count; ++k) directory[first + k] = u32(dir.body, w + 4 + 4 * k);
      w += 4 * (1 + count);
    }
  }
  // The slide list of instance 0 of the document container.
  std::vector<Rec> slideList() const {
    // Starts from the document the edit names. Instance 1 is the list of masters and is passed
    // over. A document id without a directory entry makes at() throw, which fails the test.
    for (const Rec &r : children(stream, directory.at(docRef)))
      if (r.type == ppt_rt::kSlideListWithText && r.instance == 0) return children(stream, r.at);
    return {};
  }
};

class PptSave : public PptFixture {
 protected:
  // Writes the presentation with an extra stream and a storage beside its own two, imports it and names the
  // file the document's source.
  long importFile(const Presentation &p, std::string userTail = "", const std::string *pictures = nullptr) {
    auto [user, stream] = buildPresentation(p);
    // Kept for later comparison with what the save writes. The tail goes behind the Current User
    // record, not into it, so the record's length stays as built.
    source_ = {user + userTail, stream};
    Url *u = urlOf(path("p.ppt"));
    Ole_docFile *doc = nullptr;
    EXPECT_EQ(Ole_docFile_create(u, &doc, ctx_), 0);
    auto put = [&](int32_t parent, const char16_t *name, const std::string &bytes) {
      Ole_stream *s = nullptr;
      EXPECT_EQ(Ole_stream_createByName(doc, &s, parent, name), 0);
      if (!bytes.empty()) {
        EXPECT_EQ(Ole_stream_writeGeneric(s, bytes.data(), uint32_t(bytes.size())), 0);
      }
      Ole_stream_close(&s);
    };
    put(0, u"Current User", source_.first);
    put(0, u"PowerPoint Document", source_.second);
    // With 5000 bytes the stream is above the 4096-byte limit of a compound file's mini stream, so
    // it occupies ordinary sectors with a chain in the main allocation table. The test that breaks
    // this chain depends on that size.
    put(0, u"Extra", std::string(5000, 'x'));
    if (pictures != nullptr) put(0, u"Pictures", *pictures);
    int32_t storage = 0;
    const uint8_t classId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The new storage's index comes back in the variable and serves as the parent of the stream
    // inside it, so the copy of nested entries is exercised too.
    EXPECT_EQ(Ole_entry_createDirectory(doc, 0, u"Objects", classId, &storage), 0);
    put(storage, u"Inside", "inner bytes");
    EXPECT_EQ(Ole_docFile_sync(doc), 0);
    Ole_docFile_close(&doc);
    // The save goes back to this file for what it keeps. Tests that alter p.ppt between import and
    // save count on it.
    EXPECT_EQ(Edr_setSourceUrl(doc_, u), 0);
    Url_destroy(u);
    File *file = openFile(path("p.ppt"), File_Flag_Read);
    if (file == nullptr) return -1;
    return PPT_translateFile(ctx_, nullptr, file, doc_, root_);
  }
  // The corpus file itself becomes the document's source. The saves of these tests go to a path in
  // the test's own directory, so the corpus is only read.
  long importCorpus(const std::string &name) {
    std::string full = qz_test::corpusPath("slides/poi--test-data_slideshow_" + name);
    Url *u = urlOf(full);
    EXPECT_EQ(Edr_setSourceUrl(doc_, u), 0);
    Url_destroy(u);
    File *file = openFile(full, File_Flag_Read);
    if (file == nullptr) return -1;
    return PPT_translateFile(ctx_, nullptr, file, doc_, root_);
  }
  // Hands on the save's error code as it is, so that a test can expect one particular failure.
  long save(const std::string &name) {
    Url *u = urlOf(path(name));
    long err = PPT_Save_callback(ctx_, doc_, u);
    Url_destroy(u);
    return err;
  }
  // Takes a full path, not a name in the test directory. A file that does not open, a stream that
  // is not there and an empty stream all give "". A negative storage asks for the lookup of
  // "Objects", whose index is known only once the file is open.
  std::string streamOf(const std::string &file, const char16_t *name, int32_t storage = 0) {
    Url *u = urlOf(file);
    Ole_docFile *doc = nullptr;
    std::string out;
    if (Ole_docFile_open(u, &doc, ctx_) == 0) {
      int32_t at = storage;
      if (storage < 0) {
        EXPECT_EQ(Ole_entry_find(doc, 0, &at, u"Objects"), 0);
      }
      Ole_stream *s = nullptr;
      if (Ole_stream_openByName(doc, &s, at, name) == 0) {
        out.resize(Ole_stream_size(s));
        if (!out.empty()) {
          EXPECT_EQ(Ole_stream_readGeneric(s, out.data(), uint32_t(out.size())), 0);
        }
        Ole_stream_close(&s);
      }
      Ole_docFile_close(&doc);
    }
    Url_destroy(u);
    return out;
  }
  // Expects a file with both presentation streams; the newest edit and its directory are parsed at
  // once.
  Saved savedFile(const std::string &file) {
    Saved s;
    s.user = streamOf(file, u"Current User");
    s.stream = streamOf(file, u"PowerPoint Document");
    s.read();
    return s;
  }
  // A placeholder text box "Ph<n>" of one paragraph per text under the slide, as the import makes them.
  void addPlaceholder(Edr_Object *slide, int n, const char *type, const std::vector<std::u16string> &paragraphs) {
    Edr_Object *box = group(slide, type);
    // The number becomes a single digit, so n must be 0 to 9.
    std::u16string id = u"Ph" + std::u16string(1, char16_t(u'0' + n));
    ASSERT_EQ(Edr_Obj_setGroupIdString(doc_, box, id.c_str(), id.size()), 0);
    for (const std::u16string &text : paragraphs) {
      Edr_Object *para = group(box, "TxLevel-1");
      // Text and paragraph end go into spans of their own: the text {"a"} becomes a paragraph with
      // a span "a" and a span holding U+2029. The save turns the ends between paragraphs into
      // carriage returns.
      for (const std::u16string &piece : {text, std::u16string(1, char16_t(0x2029))}) {
        Edr_Object *span = group(para);
        Edr_Object *t = nullptr;
        ASSERT_EQ(Edr_Primitive_text(doc_, span, Edr_InsertPosition_LastChild, &t, piece.c_str(), piece.size()), 0);
        Edr_Obj_releaseHandle(doc_, t);
      }
    }
  }
  // Imports the file into a fresh document.
  void reload(const std::string &file) {
    // The bytes are read before the teardown, so nothing below depends on the saved file still
    // being there. Handles and model pointers a test took earlier belong to the old document and
    // must not be used after this.
    std::string bytes = qz_test::readFile(file);
    TearDown();
    SetUp();
    File *f = fileWith(bytes, "again.ppt");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(PPT_translateFile(ctx_, nullptr, f, doc_, root_), 0);
  }
  // The order is whatever the system returns, so callers compare the number of names, or the list
  // when it should have one entry. Names with a leading dot are skipped.
  std::vector<std::string> directoryEntries() {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir_.c_str())) {
      while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }
  // The Current User stream first, the PowerPoint Document stream second, as buildPresentation
  // returns them.
  std::pair<std::string, std::string> source_;
};

// The body is the text's type alone. In these tests 0 goes with the model's "TxTitle" group and 1
// with "TxBody"; the text records that follow belong to this header until the next one.
std::string textHeader(uint32_t type) { return record(0, 0, ppt_rt::kTextHeaderAtom, le32(type)); }
std::string textBytes(const std::string &s) { return record(0, 0, ppt_rt::kTextBytesAtom, s); }

TEST_F(PptSave, AnImportWithoutDrawingErrorsCanBeSaved) {
  ASSERT_EQ(importFile(Presentation{}), 0);
  EXPECT_EQ(Edr_isSavable(doc_), 1);
}

// Imports a file with two edits and checks that the save flattens them: one edit, one directory of
// three objects, the other streams and storages carried over, and a result that imports again.
TEST_F(PptSave, TheNewFileHasOneEditOverTheKeptObjectsAndTheOtherEntriesCopied) {
  Presentation p;
  p.secondEdit = true;
  // The highest id in use is 3, so a seed of 5 shows that the save takes over the source's seed
  // and does not work it out from the ids.
  p.seed = 5;
  // A Unicode user name after the record, which the new Current User leaves out.
  ASSERT_EQ(importFile(p, utf16(u"test")), 0);
  ASSERT_EQ(save("out.ppt"), 0);
  Saved s = savedFile(path("out.ppt"));
  EXPECT_EQ(s.offsetLastEdit, 0u);
  EXPECT_EQ(s.seed, 5u);
  EXPECT_EQ(s.docRef, 1u);
  // The document, the master and the slide; nothing of the older edit.
  ASSERT_EQ(s.directory.size(), 3u);
  EXPECT_EQ(recordAt(s.stream, s.directory.at(1)).type, ppt_rt::kDocument);
  EXPECT_EQ(recordAt(s.stream, s.directory.at(2)).type, ppt_rt::kMainMaster);
  EXPECT_EQ(recordAt(s.stream, s.directory.at(3)).type, ppt_rt::kSlide);
  // The kept objects byte for byte, the document first among them after them.
  const std::string &sourceStream = source_.second;
  // The document record starts at offset 0, so its body length plus the 8 header bytes is where
  // the master begins.
  Rec sourceMaster = recordAt(sourceStream, recordAt(sourceStream, 0).body.size() + 8);
  EXPECT_EQ(recordAt(s.stream, s.directory.at(2)).body, sourceMaster.body);
  // The edit closes the stream right after the directory; the user record is 24 + 4 bytes long.
  EXPECT_EQ(s.editAt + 8 + 28, s.stream.size());
  Rec user = recordAt(s.user, 0);
  EXPECT_EQ(user.type, ppt_rt::kCurrentUserAtom);
  EXPECT_EQ(user.body.size(), 28u);
  // 36 is the 8-byte header and the 28-byte body. The 8 bytes of the UTF-16 name appended to the
  // source would have made it 44.
  EXPECT_EQ(s.user.size(), 36u);
  EXPECT_EQ(user.body.substr(20, 4), "test");
  EXPECT_EQ(streamOf(path("out.ppt"), u"Extra"), std::string(5000, 'x'));
  // -1 makes streamOf look inside the "Objects" storage.
  EXPECT_EQ(streamOf(path("out.ppt"), u"Inside", -1), "inner bytes");
  // The file reads back as the same presentation.
  reload(path("out.ppt"));
  EXPECT_EQ(Edr_getSectionCount(doc_), 1);
}

// Covers two texts replaced from the model and one that the model has no group for. The style runs
// of "kept" count 5 characters for its 4 letters, because the closing paragraph end is counted as
// well.
TEST_F(PptSave, TheSlideListTextsAreNumberedAndWrittenInTheNarrowestAtom) {
  Presentation p;
  // Three texts, all of instance 0 in the source.
  p.slideListExtra = textHeader(0) + textBytes("Title") + textHeader(1) + textBytes("b") + textHeader(4) +
                     textBytes("kept") +
                     record(0, 0, ppt_rt::kStyleTextPropAtom,
                            le32(5) + le16(0) + le32(0x800) + le16(2) + le32(5) + le32(0x20000) + le16(24));
  // The import runs on the slide list as it is; the placeholder groups are then added by hand, so
  // the model's texts differ from the source's first two.
  ASSERT_EQ(importFile(p), 0);
  Edr_Object *slide = childAt(root_, 0);
  ASSERT_NE(slide, nullptr);
  addPlaceholder(slide, 0, "TxTitle", {u"T\u00EFtle"});
  addPlaceholder(slide, 1, "TxBody", {u"a", u"b"});
  Edr_Obj_releaseHandle(doc_, slide);
  ASSERT_EQ(save("out.ppt"), 0);
  std::vector<Rec> list = savedFile(path("out.ppt")).slideList();
  std::vector<uint32_t> types;
  for (const Rec &r : list) types.push_back(r.type);
  using namespace ppt_rt;
  // The title holds a character outside ASCII and goes into a TextCharsAtom of 16-bit units; the
  // other two fit a TextBytesAtom. Each text now has a StyleTextPropAtom, although only the third
  // had one in the source.
  EXPECT_EQ(types, (std::vector<uint32_t>{kSlidePersistAtom, kTextHeaderAtom, kTextCharsAtom, kStyleTextPropAtom,
                                          kTextHeaderAtom, kTextBytesAtom, kStyleTextPropAtom, kTextHeaderAtom,
                                          kTextBytesAtom, kStyleTextPropAtom}));
  ASSERT_EQ(list.size(), 10u);
  // The slide's own entry is kept: persist id 3 at body offset 0 and slide id 256 at offset 12.
  EXPECT_EQ(u32(list[0].body, 0), 3u);
  EXPECT_EQ(u32(list[0].body, 12), 256u);
  // The headers are numbered by their place under the slide, 0, 1 and 2, where the source had 0 in
  // each.
  EXPECT_EQ(list[1].instance, 0u);
  EXPECT_EQ(list[4].instance, 1u);
  EXPECT_EQ(list[7].instance, 2u);
  EXPECT_EQ(list[2].body, utf16(u"T\u00EFtle"));
  // Two paragraphs of one character each: the character, CR, the character.
  EXPECT_EQ(list[5].body, "a\rb");
  EXPECT_EQ(list[8].body, "kept");
  // The text without a group in the model keeps its runs' bytes.
  EXPECT_EQ(list[9].body, le32(5) + le16(0) + le32(0x800) + le16(2) + le32(5) + le32(0x20000) + le16(24));
}

// The hyperlink records of each text of a slide list, by the text's place in it: each record whole, header and
// body, in order.
std::vector<std::vector<std::string>> linksByText(const std::string &stream, const std::vector<Rec> &list) {
  // A SlidePersistAtom opens a group too, so a slide with two texts gives three groups, and the
  // first one collects what stands before the first text header.
  std::vector<std::vector<std::string>> out;
  for (const Rec &r : list) {
    if (r.type == ppt_rt::kSlidePersistAtom || r.type == ppt_rt::kTextHeaderAtom) out.emplace_back();
    // The record is cut from the stream with its header, so a changed instance or length shows up
    // in the comparison as well as a changed body.
    if ((r.type == ppt_rt::kInteractiveInfo || r.type == ppt_rt::kTextInteractiveInfoAtom) && !out.empty())
      out.back().push_back(stream.substr(r.at, 8 + r.body.size()));
  }
  return out;
}

// The atom's body has 16 bytes, with the link's id at offset 4 and the type byte at offset 12.
std::string interactiveInfo(uint32_t id, uint8_t type) {
  std::string atom = le32(0) + le32(id) + std::string(4, '\0') + std::string{char(type)} + std::string(3, '\0');
  return container(ppt_rt::kInteractiveInfo, record(0, 0, ppt_rt::kInteractiveInfoAtom, atom));
}
// The range is half open and counts characters of the text: 6 to 10 in "go to site" is "site", and
// 0 to 2 is "go".
std::string linkRange(uint32_t begin, uint32_t end) {
  return record(0, 0, ppt_rt::kTextInteractiveInfoAtom, le32(begin) + le32(end));
}

// A text of the slide list keeps its hyperlinks, a URL and a slide jump alike, while the text written is the
// one they were made for, whether the model shows it or not; an edited text goes without them.
TEST_F(PptSave, SlideListHyperlinksStayWithTheTextTheyWereMadeFor) {
  using namespace ppt_rt;
  // Id 1 is the hyperlink listed in the document below; id 2 has no entry there, and its records
  // are expected back just the same. The ranges stand out of text order, so a save that sorted
  // them would be noticed.
  const std::string titleLinks = interactiveInfo(1, 8) + linkRange(6, 10) + interactiveInfo(2, 7) + linkRange(0, 2);
  const std::string bodyLinks = interactiveInfo(1, 8) + linkRange(0, 4);
  struct Case {
    const char *what;
    std::u16string title;  // the model's title text
    bool titleKeepsLinks;
  } cases[] = {
      {"unedited", u"go to site", true},
      {"edited", u"go to a site", false},
      {"same length, other text", u"go to sink", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture is torn down and set up again at the start of each round, the first included, so
    // no document or file state passes from one case to the next.
    TearDown();
    SetUp();
    Presentation p;
    p.documentExtra =
        container(kExObjList, container(kExHyperlink, record(0, 0, kExHyperlinkAtom, le32(1)) +
                                                          record(0, 0, kCString, utf16(u"http://example.com/"))));
    // The title's runs count 11 characters, the 10 of "go to site" and the closing paragraph end.
    // The body text has no runs in the source.
    p.slideListExtra = textHeader(0) + textBytes("go to site") +
                       record(0, 0, kStyleTextPropAtom, le32(11) + le16(0) + le32(0) + le32(11) + le32(0)) +
                       titleLinks + textHeader(1) + textBytes("also here") + bodyLinks;
    ASSERT_EQ(importFile(p), 0);
    Edr_Object *slide = childAt(root_, 0);
    ASSERT_NE(slide, nullptr);
    // The title is shown by the model; the body text only by the slide list.
    addPlaceholder(slide, 0, "TxTitle", {c.title});
    Edr_Obj_releaseHandle(doc_, slide);
    ASSERT_EQ(save("out.ppt"), 0);
    Saved s = savedFile(path("out.ppt"));
    std::vector<std::vector<std::string>> links = linksByText(s.stream, s.slideList());
    // One group for the SlidePersistAtom, which must stay empty, then one for the title and one
    // for the body text.
    ASSERT_EQ(links.size(), 3u);
    EXPECT_TRUE(links[0].empty());
    std::vector<std::string> title;
    if (c.titleKeepsLinks) title = {interactiveInfo(1, 8), linkRange(6, 10), interactiveInfo(2, 7), linkRange(0, 2)};
    EXPECT_EQ(links[1], title);
    // The body text has no group in the model, so its links stay in each case, even where the
    // title loses its own.
    EXPECT_EQ(links[2], (std::vector<std::string>{interactiveInfo(1, 8), linkRange(0, 4)}));
    // The file reads back with the records in place.
    reload(path("out.ppt"));
    EXPECT_EQ(Edr_getSectionCount(doc_), 1);
  }
}

// The import accepts the nine texts and the save refuses them. The target existed before, and it
// must come through the failed save with its old content.
TEST_F(PptSave, ASlideWithNineTextsCannotBeSavedAndNothingIsLeft) {
  Presentation p;
  for (int i = 0; i < 9; ++i) p.slideListExtra += textHeader(1) + textBytes("x");
  ASSERT_EQ(importFile(p), 0);
  qz_test::writeFile(path("out.ppt"), "old");
  EXPECT_EQ(save("out.ppt"), ppt_save_err::kTooManyTexts);
  EXPECT_EQ(qz_test::readFile(path("out.ppt")), "old");
  std::vector<std::string> names = directoryEntries();
  // The two names are the source p.ppt and the old out.ppt.
  EXPECT_EQ(names.size(), 2u) << "a temporary file was left";
}

// The count of a directory entry has 12 bits, so one entry holds at most 4095 offsets. Ids 1 to
// 4103 form one unbroken run here, and the save has to cut it.
TEST_F(PptSave, ARunOfMoreThan4095IdsIsSplitInTheDirectory) {
  // The source gains 4,100 more persist objects after its slide, listed by a newer edit in two entries.
  constexpr uint32_t kExtra = 4100;
  auto [user, stream] = buildPresentation(Presentation{});
  // Parsing the small presentation first gives the offsets of its three objects and of its edit,
  // which the new directory and edit refer to.
  Saved old;
  old.user = user;
  old.stream = stream;
  old.read();
  std::string objects;
  std::vector<uint32_t> offsets;
  for (uint32_t i = 0; i < kExtra; ++i) {
    // The offset is taken before the object is appended; what has been collected so far is not
    // part of the stream yet, so both sizes count.
    offsets.push_back(uint32_t(stream.size() + objects.size()));
    // Each object carries its own number as body, which lets the check below tell whether an id
    // still leads to the right object.
    objects += record(0, 0, 0x0FC9, le32(i));
  }
  stream += objects;
  std::string directory = le32(1 | 3u << 20) + le32(old.directory.at(1)) + le32(old.directory.at(2)) +
                          le32(old.directory.at(3)) + le32(4 | 4000u << 20);
  for (uint32_t i = 0; i < 4000; ++i) directory += le32(offsets[i]);
  // The first extra entry covers ids 4 to 4003 and this one the remaining 100, from 4004 to 4103.
  // Cutting the source at another place than 4095 shows that the save forms its own entries.
  directory += le32(4004 | (kExtra - 4000) << 20);
  for (uint32_t i = 4000; i < kExtra; ++i) directory += le32(offsets[i]);
  uint32_t directoryAt = uint32_t(stream.size());
  stream += record(0, 0, 0x1772, directory);
  uint32_t editAt = uint32_t(stream.size());
  // The new edit points back to the old one and repeats ids 1 to 3 in its directory, so it is
  // complete by itself. Its seed is the highest id, 4103.
  stream += record(0, 0, ppt_rt::kUserEditAtom,
                   le32(256) + le16(0) + std::string{0, 3} + le32(old.editAt) + le32(directoryAt) + le32(1) +
                       le32(3 + kExtra) + le16(1) + le16(0));
  // Byte 16 of the stream is the edit offset in the Current User record. Four bytes replace four,
  // so the record's length stays right.
  user.replace(16, 4, le32(editAt));
  File *file = compound("big.ppt", {{u"Current User", user}, {u"PowerPoint Document", stream}});
  ASSERT_NE(file, nullptr);
  Url *u = urlOf(path("big.ppt"));
  // compound() does not name a source for the document, so it is done here; the save has to find
  // the file it copies from.
  ASSERT_EQ(Edr_setSourceUrl(doc_, u), 0);
  Url_destroy(u);
  ASSERT_EQ(PPT_translateFile(ctx_, nullptr, file, doc_, root_), 0);
  ASSERT_EQ(save("out.ppt"), 0);
  Saved s = savedFile(path("out.ppt"));
  EXPECT_EQ(s.seed, 3 + kExtra);
  ASSERT_EQ(s.directory.size(), 3 + kExtra);
  // The objects must keep their ids as well as their content: id 4 + i leads to the object
  // numbered i.
  for (uint32_t i = 0; i < kExtra; ++i) {
    Rec r = recordAt(s.stream, s.directory.at(4 + i));
    ASSERT_EQ(r.type, 0x0FC9u);
    ASSERT_EQ(u32(r.body, 0), i);
  }
  Rec dir = recordAt(s.stream, u32(recordAt(s.stream, s.editAt).body, 12));
  std::vector<uint32_t> counts;
  // Walks from entry to entry by the count in each first word: the word itself and its offsets are
  // 4 bytes each.
  for (size_t w = 0; w + 4 <= dir.body.size(); w += 4 * (1 + (u32(dir.body, w) >> 20)))
    counts.push_back(u32(dir.body, w) >> 20);
  // 4103 ids make one full entry of 4095 and a second of 8.
  EXPECT_EQ(counts, (std::vector<uint32_t>{4095, 3 + kExtra - 4095}));
}

// The source is damaged after the import, so the import succeeds and the copying of the "Extra"
// stream is what fails.
TEST_F(PptSave, AStreamThatCannotBeCopiedFailsTheSave) {
  ASSERT_EQ(importFile(Presentation{}), 0);
  // The "Extra" stream's first sector is made to point at itself in the allocation table.
  std::string bytes = qz_test::readFile(path("p.ppt"));
  ASSERT_GE(bytes.size(), 1024u);
  // The header fills the first 512 bytes of the file, so sector 0 starts at 512 and sector n at (n
  // + 1) * 512.
  auto sectorAt = [](uint32_t sector) { return size_t(sector + 1) * 512; };
  // In a compound file's header, 0x4C holds the first sector of the allocation table and 0x30 the
  // first sector of the directory.
  uint32_t fat = u32(bytes, 0x4C), directory = u32(bytes, 0x30);
  uint32_t start = 0xFFFFFFFF;
  // A directory entry has 128 bytes, so a sector holds four. Only the first directory sector is
  // searched; if "Extra" were not in it, the assertion below would stop the test.
  for (uint32_t e = 0; e < 4; ++e) {
    size_t at = sectorAt(directory) + 128 * e;
    // The name stands at the start of the entry in UTF-16, 10 bytes for "Extra", and the stream's
    // first sector at 0x74.
    if (bytes.substr(at, 10) == utf16(u"Extra")) start = u32(bytes, at + 0x74);
  }
  ASSERT_NE(start, 0xFFFFFFFFu);
  // The table has one 4-byte word per sector, naming the next one. Writing the sector's own number
  // there makes a chain that never ends.
  bytes.replace(sectorAt(fat) + 4 * start, 4, le32(start));
  qz_test::writeFile(path("p.ppt"), bytes);
  // The allocation table's own answer for a chain that loops.
  EXPECT_EQ(save("out.ppt"), Ole_Err_BadSector);
  // Neither a target nor a temporary file may stay behind a failed save.
  std::vector<std::string> names = directoryEntries();
  EXPECT_EQ(names, std::vector<std::string>{"p.ppt"});
}

// Source and target are the same file here, so the save has to finish reading the old content
// before it is replaced. One file is left, and it has the single edit of a new one.
TEST_F(PptSave, SavingOntoTheSourceReplacesItWhole) {
  ASSERT_EQ(importFile(Presentation{}), 0);
  ASSERT_EQ(save("p.ppt"), 0);
  Saved s = savedFile(path("p.ppt"));
  EXPECT_EQ(s.offsetLastEdit, 0u);
  EXPECT_EQ(s.directory.size(), 3u);
  EXPECT_EQ(directoryEntries().size(), 1u);
}

TEST_F(PptSave, ADeletedSlideLeavesNoRecordAndNoDirectoryEntry) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(importCorpus("slide_master.ppt"), 0);
  ASSERT_EQ(Edr_getSectionCount(doc_), 3);
  Edr_Object *second = childAt(root_, 1);
  ASSERT_NE(second, nullptr);
  void *data = nullptr;
  ASSERT_EQ(Edr_Obj_getPrivData(doc_, second, &data), 0);
  ASSERT_NE(data, nullptr);
  // The private data is copied by value, because the slide it belongs to is deleted a few lines on
  // and its ids are still needed for the checks.
  PPT_SlidePrivData deleted = *static_cast<PPT_SlidePrivData *>(data);
  Edr_Obj_releaseHandle(doc_, second);
  ASSERT_EQ(Edr_deleteSection(doc_, 1), 0);
  ASSERT_EQ(save("out.ppt"), 0);
  Saved s = savedFile(path("out.ppt"));
  // The deleted slide's persist id must be gone from the directory; the ids of the remaining
  // objects do not move up to fill it.
  EXPECT_EQ(s.directory.count(uint32_t(deleted.persistId)), 0u);
  int slides = 0;
  for (const auto &[id, offset] : s.directory) {
    Rec r = recordAt(s.stream, offset);
    // Body offset 8 is the first field of this container's first child, behind that child's
    // header. It holds a slide id, and none may still name the deleted slide.
    if (r.type == 0x03F0) {
      EXPECT_NE(int32_t(u32(r.body, 8)), deleted.slideId);
    }
    slides += r.type == ppt_rt::kSlide;
  }
  // Two slides and the title master.
  EXPECT_EQ(slides, 3);
  int listed = 0;
  // The title master counted above has a slide record but is not in the slide list, so only the
  // two remaining slides are listed.
  for (const Rec &r : s.slideList()) listed += r.type == ppt_rt::kSlidePersistAtom;
  EXPECT_EQ(listed, 2);
  reload(path("out.ppt"));
  EXPECT_EQ(Edr_getSectionCount(doc_), 2);
}

// Saves without editing and compares the style runs of each text with the source. The runs pass
// through the import and the encoder, so equal bytes show that nothing was normalised on the way.
TEST_F(PptSave, UneditedCorpusTextsKeepTheirStyleBytes) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  for (const char *name : {"41246-1.ppt", "41246-2.ppt", "42474-2.ppt"}) {
    TearDown();
    SetUp();
    ASSERT_EQ(importCorpus(name), 0) << name;
    ASSERT_EQ(save("out.ppt"), 0) << name;
    std::vector<Rec> saved = savedFile(path("out.ppt")).slideList();
    // The source's slide list, from its newest edit, which is its only one.
    std::string full = qz_test::corpusPath(std::string("slides/poi--test-data_slideshow_") + name);
    Saved source;
    source.user = streamOf(full, u"Current User");
    source.stream = streamOf(full, u"PowerPoint Document");
    source.read();
    // Saved::read sees the newest edit alone, so the comparison holds for a source with one edit;
    // this makes sure of it.
    ASSERT_EQ(source.offsetLastEdit, 0u) << name;
    // Slot by slot, where the source has runs: a text without them gains plain ones.
    auto styles = [](const std::vector<Rec> &list) {
      // The key is the slide's place in the list and the text's place under the slide. The
      // header's instance is no use as a key, because a source may number its texts differently
      // from the save.
      std::map<std::pair<int, uint32_t>, std::string> out;
      int slide = -1;
      uint32_t slot = 0, texts = 0;
      for (const Rec &r : list) {
        // The comma joins both steps under the if: a new slide also restarts the count of its
        // texts.
        if (r.type == ppt_rt::kSlidePersistAtom) ++slide, texts = 0;
        // The slot stays at the current text until the next header, so a style atom further on is
        // filed under the text it belongs to.
        if (r.type == ppt_rt::kTextHeaderAtom) slot = texts++;
        if (r.type == ppt_rt::kStyleTextPropAtom) out[{slide, slot}] = r.body;
      }
      return out;
    };
    std::map<std::pair<int, uint32_t>, std::string> before = styles(source.slideList()), after = styles(saved);
    // Entries that the save added are emptied here and erased in a second step, since erasing
    // inside this loop would invalidate its iterator.
    for (auto &[key, bytes] : after)
      if (before.count(key) == 0) bytes.clear();
    std::erase_if(after, [](const auto &entry) { return entry.second.empty(); });
    // Without this, a source with no runs at all would pass the comparison with two empty maps.
    EXPECT_FALSE(before.empty()) << name;
    EXPECT_EQ(after, before) << name;
  }
}

std::string chars16(const std::u16string &s) { return record(0, 0, ppt_rt::kTextCharsAtom, utf16(s)); }

// ---- Slides and pictures rebuilt from the model ------------------------------------------------------------

const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x02\x00"
    "\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x44\x0c\x10\x0a\x00\x1f"
    "\xee\x03\xfd\x8b\x5f\x14\xd4\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    73);

// Sixteen zero bytes and one 0xFF stand between the header and the image, so the PNG begins 25
// bytes into the record. For the 73 bytes of kPng the whole record has 8 + 17 + 73 = 98.
std::string pictureRecord(const std::string &png) {
  return record(0, 0x6E0, 0xF01E, std::string(16, '\0') + std::string(1, '\xFF') + png);
}
// The body has 36 bytes, with the picture's size at offset 20, the number of uses at 24 and its
// offset in the "Pictures" stream at 28. The size is that of the whole picture record, header
// included.
std::string bse(uint32_t size, uint32_t refs, uint32_t delay) {
  return record(2, 6, 0xF007, std::string{6, 6} + std::string(16, '\0') + le16(0xFF) + le32(size) + le32(refs) +
                                  le32(delay) + le32(0));
}
// The shape type is not in the body but in the record's instance.
std::string fsp(uint32_t type, uint32_t spid, uint32_t flags) { return record(2, type, 0xF00A, le32(spid) + le32(flags)); }
// An entry is a 16-bit id and a 32-bit value, 6 bytes together, and the record's instance carries
// the number of entries. The list of pairs must fit that: no further data follows the entries
// here.
std::string opt(const std::vector<std::pair<uint32_t, uint32_t>> &entries) {
  std::string body;
  for (auto [id, value] : entries) body += le16(id) + le32(value);
  return record(3, uint32_t(entries.size()), 0xF00B, body);
}
// The four 16-bit values go in the order top, left, right, bottom, not left before top.
std::string anchor(uint32_t top, uint32_t left, uint32_t right, uint32_t bottom) {
  return record(0, 0, 0xF010, le16(top) + le16(left) + le16(right) + le16(bottom));
}

// The rectangle's text: "ab" with its runs and a TextSpecialInfoAtom.
const std::string kBoxText = record(0, 0, ppt_rt::kTextHeaderAtom, le32(4)) + chars16(u"ab") +
                             record(0, 0, ppt_rt::kStyleTextPropAtom, le32(3) + le16(0) + le32(0) + le32(3) + le32(0)) +
                             record(0, 0, ppt_rt::kTextSpecialInfoAtom, le32(3) + le32(2) + le16(0x409));

// A slide drawing of the patriarch 1024, a rectangle 1025 with a text, a picture 1026 showing picture 1 and a connector
// 1027 glued to both, with its rule; the drawing group holds the store when one is given.
Presentation deck(const std::string *store) {
  std::string patriarch = container(0xF004, record(1, 0, 0xF009, std::string(16, '\0')) + fsp(0, 1024, 5));
  // The property 0x181 is given as 0x0000FF, and a text box holds kBoxText. This is the shape most
  // tests below edit or look at.
  std::string rect = container(0xF004, fsp(1, 1025, 0xA00) + opt({{0x181, 0x0000FF}}) + anchor(100, 100, 300, 200) +
                                          container(0xF00D, kBoxText));
  // Property 0x4104 is 0x104 with a flag bit set above the id. Its value 1 is a picture number,
  // counted from 1, so it names the first entry of the store.
  std::string pic = container(0xF004, fsp(75, 1026, 0xA00) + opt({{0x4104, 1}}) + anchor(300, 400, 500, 600));
  std::string conn = container(0xF004, fsp(32, 1027, 0xA00) + opt({}) + anchor(200, 300, 300, 400));
  // The rule names the shapes by id, at body offsets 8 and 12 less one word each: 1025 at 4, 1026
  // at 8 and the connector 1027 at 12.
  std::string rule = record(1, 0, 0xF012, le32(2) + le32(1025) + le32(1026) + le32(1027) + le32(0) + le32(0));
  // The first record holds the number of shapes, 4 with the patriarch, and the last shape id given
  // out, 1027. Both must agree with the shapes listed after it.
  std::string dg = container(0xF002, record(0, 1, 0xF008, le32(4) + le32(1027)) +
                                         container(0xF003, patriarch + rect + pic + conn) + container(0xF005, rule));
  Presentation p;
  p.slideBody = container(ppt_rt::kDrawing, dg);
  // 1028 is one more than the connector's id, the highest in use. The store, when there is one,
  // follows this record in the same container.
  std::string dgg = record(0, 0, 0xF006, le32(1028) + le32(2) + le32(4) + le32(1) + le32(1) + le32(4));
  p.documentExtra = container(ppt_rt::kDrawingGroup, container(0xF000, dgg + (store != nullptr ? *store : "")));
  return p;
}

// The shapes of a slide record as written: FSP instance, spid and flags, OPT entries, anchor body.
struct Shape {
  // Filled by collectShapes; a shape record without an anchor, options or text leaves those fields
  // empty.
  uint32_t type, spid, flags;
  std::map<uint32_t, uint32_t> properties;
  std::string anchor;
  size_t at;  // the SpContainer's header
  std::vector<Rec> text;  // the ClientTextbox's children
};
struct SlideDrawing {
  size_t dgAt = 0;
  uint32_t csp = 0, spidCur = 0;
  std::vector<Shape> shapes;
  std::vector<uint32_t> rule;  // spidA, spidB, spidC of the connector rule
};
// Collects the shapes in stream order and goes down into nested group containers, so the result is
// one flat list with a group's own shape before its members. In these decks index 0 is the
// patriarch.
void collectShapes(const std::string &s, size_t at, std::vector<Shape> *out) {
  for (const Rec &r : children(s, at)) {
    if (r.type == 0xF003) collectShapes(s, r.at, out);
    if (r.type != 0xF004) continue;
    Shape shape{0, 0, 0, {}, "", r.at, {}};
    for (const Rec &c : children(s, r.at)) {
      if (c.type == 0xF00A) shape.type = c.instance, shape.spid = u32(c.body, 0), shape.flags = u32(c.body, 4);
      // The entry count comes from the record's instance, so data behind the entries is not taken
      // for more of them. The mask 0x3FFF removes the two flag bits: 0x4104 is filed under 0x104.
      if (c.type == 0xF00B)
        for (uint32_t k = 0; k < c.instance; ++k) shape.properties[u16(c.body, 6 * k) & 0x3FFF] = u32(c.body, 6 * k + 2);
      if (c.type == 0xF010) shape.anchor = c.body;
      if (c.type == 0xF00D) shape.text = children(s, c.at);
    }
    out->push_back(shape);
  }
}
// Goes down from the slide to its drawing and gathers counts, shapes and the connector rule. A
// slide without a drawing gives an empty result instead of failing.
SlideDrawing drawingOf(const std::string &s, size_t slideAt) {
  SlideDrawing d;
  for (const Rec &r : children(s, slideAt)) {
    if (r.type != ppt_rt::kDrawing) continue;
    for (const Rec &dg : children(s, r.at)) {
      if (dg.type != 0xF002) continue;
      // Kept because the shape offsets in the model's private data count from this record's header
      // and not from the start of the stream.
      d.dgAt = dg.at;
      for (const Rec &c : children(s, dg.at)) {
        if (c.type == 0xF008) d.csp = u32(c.body, 0), d.spidCur = u32(c.body, 4);
        if (c.type == 0xF003) collectShapes(s, c.at, &d.shapes);
        if (c.type == 0xF005)
          for (const Rec &rule : children(s, c.at))
            if (rule.type == 0xF012) d.rule = {u32(rule.body, 4), u32(rule.body, 8), u32(rule.body, 12)};
      }
    }
  }
  return d;
}
// The BSEs of the store: {cRef, foDelay, size}; and the store's instance.
struct Store {
  bool present = false;
  uint32_t instance = 0;
  bool last = false;  // the DggContainer's last child
  std::vector<std::array<uint32_t, 3>> entries;
};
// Starts at the document record and looks into its drawing group. Without a store, present stays
// false, which differs from a store that is there but has no entries.
Store storeOf(const std::string &s, size_t documentAt) {
  Store out;
  for (const Rec &r : children(s, documentAt)) {
    if (r.type != ppt_rt::kDrawingGroup) continue;
    for (const Rec &dgg : children(s, r.at)) {
      std::vector<Rec> kids = children(s, dgg.at);
      // An index is used so that the store can be recognised as the last child, which matters
      // where the save adds a new one.
      for (size_t i = 0; i < kids.size(); ++i) {
        if (kids[i].type != 0xF001) continue;
        out.present = true;
        out.instance = kids[i].instance;
        out.last = i + 1 == kids.size();
        // The array's order is not the order in the record: uses from offset 24, place from 28,
        // then size from 20.
        for (const Rec &e : children(s, kids[i].at))
          out.entries.push_back({u32(e.body, 24), u32(e.body, 28), u32(e.body, 20)});
      }
    }
  }
  return out;
}

class PptSaveSlides : public PptSave {
 protected:
  long importDeck(const std::string *store, const std::string &pictures) {
    // An empty string means that the file gets no "Pictures" stream at all, not an empty one.
    return importFile(deck(store), "", pictures.empty() ? nullptr : &pictures);
  }
  // The import's shape record of a shape group.
  PPT_ShapePrivData *shapeData(Edr_Object *group) {
    // The pointer leads to the model's own record, not to a copy. One test changes it in place to
    // influence the save.
    void *data = nullptr;
    EXPECT_EQ(Edr_Obj_getPrivData(doc_, group, &data), 0);
    return static_cast<PPT_ShapePrivData *>(data);
  }
  // The slide's drawing group and its patriarch group, held by the test.
  Edr_Object *drawingGroup(int slide) {
    // The slide's first child is its drawing group. The slide's handle is released at once, the
    // drawing's goes to held_, so callers must not release it themselves.
    Edr_Object *section = childAt(root_, slide);
    Edr_Object *drawing = childAt(section, 0);
    Edr_Obj_releaseHandle(doc_, section);
    held_.push_back(drawing);
    return drawing;
  }
  Edr_Object *patriarch(int slide) {
    Edr_Object *top = childAt(drawingGroup(slide), 0);
    held_.push_back(top);
    return top;
  }
  // A picture of the model from PNG bytes, filed under picture number key + 1.
  void addPicture(int32_t key, const std::string &png) {
    auto *copy = static_cast<uint8_t *>(Pal_Mem_malloc(png.size()));
    std::memcpy(copy, png.data(), png.size());
    File *file = nullptr;
    ASSERT_EQ(File_openMemFss(copy, png.size(), 1, File_Flag_Read, &file, nullptr, ctx_), 0);
    Image *image = nullptr;
    ASSERT_EQ(Image_createFromFile(ctx_, file, nullptr, nullptr, 0, 0, 517, &image), 0);
    ASSERT_EQ(Edr_Drawing_addBlipImage(doc_, 0, key, image), 0);
    // The test gives up its own hold on the image once the document has it.
    Image_destroy(image);
  }
};

// 98 is the length of pictureRecord(kPng), 8 + 17 + 73. The entry has one use, by the picture
// shape, and its picture starts the stream.
const std::string kStoreOfOne = container(0xF001, bse(98, 1, 0), 1);

// The base case for the tests after it: nothing is edited, and ids, flags, properties, anchors,
// rule, store and picture must all come back as they were built.
TEST_F(PptSaveSlides, AnUnchangedSlideKeepsItsShapesAndIsRebuiltFromTheModel) {
  ASSERT_EQ(importDeck(&kStoreOfOne, pictureRecord(kPng)), 0);
  ASSERT_EQ(save("out.ppt"), 0);
  Saved s = savedFile(path("out.ppt"));
  SlideDrawing d = drawingOf(s.stream, s.directory.at(3));
  ASSERT_EQ(d.shapes.size(), 4u);
  std::vector<uint32_t> spids, flags;
  for (const Shape &shape : d.shapes) spids.push_back(shape.spid), flags.push_back(shape.flags);
  EXPECT_EQ(spids, (std::vector<uint32_t>{1024, 1025, 1026, 1027}));
  EXPECT_EQ(flags, (std::vector<uint32_t>{5, 0xA00, 0xA00, 0xA00}));
  EXPECT_EQ(d.csp, 4u);
  EXPECT_EQ(d.spidCur, 1027u);
  EXPECT_EQ(d.rule, (std::vector<uint32_t>{1025, 1026, 1027}));
  EXPECT_EQ(d.shapes[1].properties.at(0x181), 0x0000FFu);
  // The picture number is found under 0x104 because collectShapes has removed the flag bit that
  // the source's id carries.
  EXPECT_EQ(d.shapes[2].properties.at(0x104), 1u);
  EXPECT_EQ(d.shapes[1].anchor, le16(100) + le16(100) + le16(300) + le16(200));
  EXPECT_EQ(d.shapes[3].anchor, le16(200) + le16(300) + le16(300) + le16(400));
  // The store and its one picture as they were.
  Store store = storeOf(s.stream, s.directory.at(1));
  ASSERT_EQ(store.entries.size(), 1u);
  EXPECT_EQ(store.entries[0], (std::array<uint32_t, 3>{1, 0, 98}));
  EXPECT_EQ(streamOf(path("out.ppt"), u"Pictures"), pictureRecord(kPng));
  // The private data name the new file's offsets; a second save of the document reads it and writes the same.
  Edr_Object *top = patriarch(0);
  PPT_ShapePrivData *group = shapeData(top);
  ASSERT_NE(group, nullptr);
  // After a save the private data must point into the file just written, or the next save would
  // copy from the wrong place.
  EXPECT_EQ(size_t(group->shapeOffset), d.shapes[0].at - d.dgAt);
  EXPECT_EQ(group->isNew, 0);
  Edr_Object *rect = childAt(top, 0);
  held_.push_back(rect);
  PPT_ShapePrivData *data = shapeData(rect);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size_t(data->shapeOffset), d.shapes[1].at - d.dgAt);
  // The rectangle sits directly under the patriarch and is no group, so it has no group offset.
  EXPECT_EQ(data->groupOffset, -1);
  EXPECT_EQ(data->isNew, 0);
  ASSERT_EQ(save("again.ppt"), 0);
  Saved again = savedFile(path("again.ppt"));
  // A second save works from the offsets the first one stored. Equal streams show that they were
  // updated rightly and that saving twice changes nothing.
  EXPECT_EQ(again.stream, s.stream);
  reload(path("again.ppt"));
  EXPECT_EQ(Edr_getSectionCount(doc_), 1);
}

TEST_F(PptSaveSlides, ADuplicatedSlideGetsNewIdsItsRuleFollowsAndItsPictureGainsAUse) {
  ASSERT_EQ(importDeck(&kStoreOfOne, pictureRecord(kPng)), 0);
  Edr_Object *section = childAt(root_, 0);
  held_.push_back(section);
  Edr_Object *copy = nullptr;
  // The steps make a duplicate as an editor would: clone the slide, give it a slide id of its own,
  // place it behind the original, and then give the copy's drawing its own drawing information.
  ASSERT_EQ(Edr_Obj_cloneCreate(doc_, section, 1, nullptr, nullptr, doc_, &copy), 0);
  uint32_t atom = 0;
  // The original has slide id 256, so 257 is free. The id is stored in the document as an atom,
  // which becomes the copy's group id.
  ASSERT_EQ(PPT_getEdrSlideId(doc_, 257, &atom), 0);
  ASSERT_EQ(Edr_Obj_setGroupId(doc_, copy, atom), 0);
  ASSERT_EQ(Edr_moveObject(doc_, section, Edr_InsertPosition_After, copy, nullptr), 0);
  Edr_Obj_releaseHandle(doc_, copy);
  ASSERT_EQ(Edr_getSectionCount(doc_), 2);
  Edr_Object *sourceDrawing = drawingGroup(0), *copyDrawing = drawingGroup(1);
  ASSERT_EQ(Edr_Drawing_duplicateDrawingInfo(doc_, sourceDrawing, copyDrawing), 0);
  // Read before the save and used as the base of the expected ids below, so the test does not
  // depend on the exact range that the copy was given.
  const uint32_t last = Edr_Drawing_GetLastId(doc_, copyDrawing);
  ASSERT_GT(last, 1027u);
  ASSERT_EQ(save("out.ppt"), 0);
  Saved s = savedFile(path("out.ppt"));
  // The source's highest persist id is 3, so the new slide gets 4 and the seed moves with it.
  EXPECT_EQ(s.seed, 4u);
  SlideDrawing original = drawingOf(s.stream, s.directory.at(3)), duplicate = drawingOf(s.stream, s.directory.at(4));
  ASSERT_EQ(duplicate.shapes.size(), 4u);
  std::vector<uint32_t> spids;
  for (const Shape &shape : duplicate.shapes) spids.push_back(shape.spid);
  // The copy's four shapes, its patriarch first, take the next four ids in order. Keeping 1024 to
  // 1027 would give two shapes in the file the same id.
  EXPECT_EQ(spids, (std::vector<uint32_t>{last + 1, last + 2, last + 3, last + 4}));
  EXPECT_EQ(duplicate.csp, 4u);
  EXPECT_EQ(duplicate.spidCur, last + 4);
  // The rule's ids are mapped along with the shapes: 1025, 1026 and 1027 become last + 2, last + 3
  // and last + 4, since last + 1 went to the patriarch.
  EXPECT_EQ(duplicate.rule, (std::vector<uint32_t>{last + 2, last + 3, last + 4}));
  EXPECT_EQ(original.rule, (std::vector<uint32_t>{1025, 1026, 1027}));
  EXPECT_EQ(original.shapes[1].spid, 1025u);
  // The copied picture shape is one more use of picture 1.
  Store store = storeOf(s.stream, s.directory.at(1));
  ASSERT_EQ(store.entries.size(), 1u);
  EXPECT_EQ(store.entries[0][0], 2u);
  // After the save the copy is no longer new, and the drawing's last id is the one written.
  void *data = nullptr;
  Edr_Object *second = childAt(root_, 1);
  held_.push_back(second);
  ASSERT_EQ(Edr_Obj_getPrivData(doc_, second, &data), 0);
  EXPECT_EQ(static_cast<PPT_SlidePrivData *>(data)->isNew, 0);
  EXPECT_EQ(static_cast<PPT_SlidePrivData *>(data)->persistId, 4);
  EXPECT_EQ(Edr_Drawing_GetLastId(doc_, copyDrawing), last + 4);
  // A second save writes the duplicate from the new file with its ids kept.
  ASSERT_EQ(save("again.ppt"), 0);
  Saved again = savedFile(path("again.ppt"));
  // The copy counts as an existing slide now, so no further persist id is given out.
  EXPECT_EQ(again.seed, 4u);
  SlideDrawing kept = drawingOf(again.stream, again.directory.at(4));
  ASSERT_EQ(kept.shapes.size(), 4u);
  EXPECT_EQ(kept.shapes[3].spid, last + 4);
  EXPECT_EQ(kept.rule, duplicate.rule);
  // The use was added once, when the copy was new. Counting it again on each save would let the
  // number grow.
  EXPECT_EQ(storeOf(again.stream, again.directory.at(1)).entries[0][0], 2u);
  reload(path("again.ppt"));
  EXPECT_EQ(Edr_getSectionCount(doc_), 2);
}

std::vector<uint32_t> typesOf(const std::vector<Rec> &records) {
  std::vector<uint32_t> out;
  for (const Rec &r : records) out.push_back(r.type);
  return out;
}

TEST_F(PptSaveSlides, ATextBoxKeepsItsSpecialInfoUntilItsTextChanges) {
  using namespace ppt_rt;
  // The same deck is saved twice, once untouched and once with a letter put in front of the
  // rectangle's text.
  for (bool edit : {false, true}) {
    TearDown();
    SetUp();
    ASSERT_EQ(importDeck(&kStoreOfOne, pictureRecord(kPng)), 0);
    Edr_Object *rect = childAt(patriarch(0), 0);
    held_.push_back(rect);
    if (edit) {
      // Goes from the shape to its text box, first paragraph and first span. The new text is put
      // in as the span's first child, so it comes before "ab" and takes the span's style.
      Edr_Object *box = childAt(rect, 0), *para = childAt(box, 0), *span = childAt(para, 0);
      held_.insert(held_.end(), {box, para, span});
      Edr_Object *t = nullptr;
      ASSERT_EQ(Edr_Primitive_text(doc_, span, Edr_InsertPosition_FirstChild, &t, u"X", 1), 0);
      Edr_Obj_releaseHandle(doc_, t);
    }
    ASSERT_EQ(save("out.ppt"), 0);
    Saved s = savedFile(path("out.ppt"));
    SlideDrawing d = drawingOf(s.stream, s.directory.at(3));
    ASSERT_EQ(d.shapes.size(), 4u);
    const std::vector<Rec> &text = d.shapes[1].text;
    if (!edit) {
      // The source has the text in a TextCharsAtom. It is written as a TextBytesAtom, because "ab"
      // needs no 16-bit units; the special info is kept even so, as the text itself is the same.
      EXPECT_EQ(typesOf(text), (std::vector<uint32_t>{kTextHeaderAtom, kTextBytesAtom, kStyleTextPropAtom,
                                                      kTextSpecialInfoAtom}));
      ASSERT_EQ(text.size(), 4u);
      EXPECT_EQ(text[1].body, "ab");
      // The info covers 3 characters: "ab" and the closing paragraph end.
      EXPECT_EQ(text[3].body, le32(3) + le32(2) + le16(0x409));
    } else {
      // With "Xab" there would be 4 characters to cover, so the old info for 3 no longer fits the
      // text and is gone.
      EXPECT_EQ(typesOf(text), (std::vector<uint32_t>{kTextHeaderAtom, kTextBytesAtom, kStyleTextPropAtom}));
      ASSERT_EQ(text.size(), 3u);
      EXPECT_EQ(text[1].body, "Xab");
    }
  }
}

TEST_F(PptSaveSlides, AShapeFromAnotherSlideIsWrittenAsANewShape) {
  ASSERT_EQ(importDeck(&kStoreOfOne, pictureRecord(kPng)), 0);
  Edr_Object *rect = childAt(patriarch(0), 0);
  held_.push_back(rect);
  PPT_ShapePrivData *data = shapeData(rect);
  ASSERT_NE(data, nullptr);
  // The slide's id is 256, so with 999 the shape looks like one that came from elsewhere. The save
  // must then not copy the record its offset points to, although that record exists in this file.
  data->slideId = 999;
  ASSERT_EQ(save("out.ppt"), 0);
  Saved s = savedFile(path("out.ppt"));
  SlideDrawing d = drawingOf(s.stream, s.directory.at(3));
  ASSERT_EQ(d.shapes.size(), 4u);
  const Shape &pasted = d.shapes[1];
  // The type of its group type's name, a new id, its table, text and anchor from the model.
  EXPECT_EQ(pasted.type, 1u);
  // 1027 was the last id given out in this drawing. The shape keeps its place between the
  // patriarch and the picture; just its id is new.
  EXPECT_EQ(pasted.spid, 1028u);
  EXPECT_EQ(pasted.flags, 0xA00u);
  EXPECT_EQ(pasted.properties.at(0x181), 0x0000FFu);
  EXPECT_EQ(pasted.anchor, le16(100) + le16(100) + le16(300) + le16(200));
  using namespace ppt_rt;
  // No TextSpecialInfoAtom this time: the text is made from the model alone, and the source's
  // record is not consulted for it.
  EXPECT_EQ(typesOf(pasted.text), (std::vector<uint32_t>{kTextHeaderAtom, kTextBytesAtom, kStyleTextPropAtom}));
  ASSERT_EQ(pasted.text.size(), 3u);
  EXPECT_EQ(u32(pasted.text[0].body, 0), 4u);
  EXPECT_EQ(d.spidCur, 1028u);
  reload(path("out.ppt"));
  EXPECT_EQ(Edr_getSectionCount(doc_), 1);
}

TEST_F(PptSaveSlides, AShapeAddedToTheSlideIsWrittenFromItsStyle) {
  ASSERT_EQ(importDeck(&kStoreOfOne, pictureRecord(kPng)), 0);
  // The group's type is the name of shape type 1; the save has to get back from that name to the
  // number, which is checked below.
  Edr_Object *shape = group(patriarch(0), Escher_shape_name(1));
  // At x = 1 inch, y = 0.5 inch, 2 by 1 inches, filled with alpha 128.
  Edr_StyleRule *attributes = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&attributes), 0);
  // One property is filled and added three times over. The anchor goes into the group's attribute
  // rule and the fill into its inline rule, the two places the save reads them from.
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyPosition(&p, P::Edr_Style_PropertyType_Drawing_ClientAnchorPos,
                                V::Edr_Style_PropertyValue_Kind_PositionedOrigins, 65536, 32768);
  ASSERT_EQ(Edr_StyleRule_addProperty(attributes, &p), 0);
  Edr_Style_setPropertyPosition(&p, P::Edr_Style_PropertyType_Drawing_ClientAnchorSize,
                                V::Edr_Style_PropertyValue_Kind_PositionedOrigins, 131072, 65536);
  ASSERT_EQ(Edr_StyleRule_addProperty(attributes, &p), 0);
  ASSERT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, shape, attributes), 0);
  Edr_StyleRule *inlineRule = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&inlineRule), 0);
  Edr_Style_Color colour{0x11, 0x22, 0x33, 128};
  Edr_Style_setPropertyColor(&p, P::Edr_Style_PropertyType_Drawing_fillColor, &colour);
  ASSERT_EQ(Edr_StyleRule_addProperty(inlineRule, &p), 0);
  ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, shape, inlineRule), 0);
  ASSERT_EQ(save("out.ppt"), 0);
  Saved s = savedFile(path("out.ppt"));
  SlideDrawing d = drawingOf(s.stream, s.directory.at(3));
  ASSERT_EQ(d.shapes.size(), 5u);
  const Shape &added = d.shapes[4];
  EXPECT_EQ(added.type, 1u);
  // The id after the drawing's last, never the last shape's own.
  EXPECT_EQ(added.spid, 1028u);
  EXPECT_EQ(added.flags, 0xA00u);
  // Red is in the lowest byte of the written value, so the components 0x11, 0x22, 0x33 read as
  // 0x332211.
  EXPECT_EQ(added.properties.at(0x181), 0x332211u);
  // Alpha 128 of 255 as a 16.16 fraction: 128 * 65536 / 255 is about 32896.
  EXPECT_EQ(added.properties.at(0x182), 32896u);
  // An inch is 576 units. Left is 576 and top 288; the right edge is 576 + 1152 = 1728 and the
  // bottom 288 + 576 = 864. The order is top, left, right, bottom.
  EXPECT_EQ(added.anchor, le16(288) + le16(576) + le16(1728) + le16(864));
  EXPECT_EQ(d.csp, 5u);
  EXPECT_EQ(d.spidCur, 1028u);
  reload(path("out.ppt"));
  EXPECT_EQ(Edr_getSectionCount(doc_), 1);
}

// The group's type matches no shape name, and there is no source record to fall back on. The save
// reports this instead of leaving the shape out.
TEST_F(PptSaveSlides, ANewShapeWithoutAShapeTypeCannotBeSaved) {
  ASSERT_EQ(importDeck(&kStoreOfOne, pictureRecord(kPng)), 0);
  group(patriarch(0), "NoSuchShape");
  EXPECT_EQ(save("out.ppt"), ppt_save_err::kNoShapeType);
}

// The conversion is length * 576 / 65536, rounded to the nearest unit: -24120 gives -211.99 and so
// -212, where cutting would give -211. 60 inches would be 34560 units and is held at 32767. The
// extreme inputs would overflow a 32-bit product.
TEST(PptSaveAnchor, LengthsBecomeMasterUnitsRoundedAndWithinTheAnchor) {
  struct Case {
    int32_t inches;  // 16.16
    int16_t units;
  } cases[] = {{65536, 576}, {32768, 288}, {131072, 1152}, {0, 0}, {-113, -1}, {-24120, -212},
               {60 * 65536, 32767}, {-60 * 65536, -32768}, {INT32_MAX, 32767}, {INT32_MIN, -32768}};
  for (const Case &c : cases) EXPECT_EQ(PPT_SaveSlide_anchorUnits(c.inches), c.units) << c.inches;
}

TEST_F(PptSaveSlides, TheStoreIsRebuiltWithThePicturesBackToBack) {
  // The second record is one byte longer than the first, 99 against 98, so a mix-up of the two
  // shows in sizes and offsets.
  const std::string a = pictureRecord(kPng), b = pictureRecord(kPng + "b");
  struct Case {
    const char *name;
    bool store;            // the source has a store: two entries, the second's picture first in "Pictures"
    bool sizeless;         // the source's entries have no pictures
    int modelPictures;     // pictures added to a source without store: a PNG and a metafile
  } cases[] = {{"out of order", true, false, 0}, {"no store", false, false, 2}, {"no pictures", true, true, 0}};
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    // The stream starts with the second entry's picture, then 8 bytes that no entry names, then
    // the first entry's picture at 99 + 8 = 107.
    std::string pictures = b + std::string(8, 'x') + a;
    uint32_t aAt = uint32_t(b.size() + 8);
    // In the case without pictures both entries have size 0, so nothing refers to the stream,
    // although the source file has one.
    std::string store = c.sizeless ? container(0xF001, bse(0, 1, 0) + bse(0, 1, 0), 2)
                                   : container(0xF001, bse(uint32_t(a.size()), 1, aAt) + bse(uint32_t(b.size()), 3, 0), 2);
    ASSERT_EQ(importDeck(c.store ? &store : nullptr, c.store ? pictures : ""), 0) << c.name;
    if (c.modelPictures != 0) {
      // Key 0 is picture number 1, which the deck's picture shape shows. The metafile under key 1
      // is four bytes that no decoder can read.
      addPicture(0, kPng);
      const uint8_t metafile[4] = {1, 2, 3, 4};
      ASSERT_EQ(Edr_Drawing_addBlipMetaFile(doc_, 0, 1, metafile, sizeof metafile), 0);
    }
    ASSERT_EQ(save("out.ppt"), 0) << c.name;
    Saved s = savedFile(path("out.ppt"));
    Store out = storeOf(s.stream, s.directory.at(1));
    std::string written = streamOf(path("out.ppt"), u"Pictures");
    ASSERT_TRUE(out.present) << c.name;
    if (c.sizeless) {
      // The store container stays, but without entries, and its instance, which counts them, goes
      // to 0 as well.
      EXPECT_EQ(out.instance, 0u);
      EXPECT_TRUE(out.entries.empty());
      EXPECT_TRUE(written.empty()) << "a Pictures stream was written";
      continue;
    }
    ASSERT_EQ(out.entries.size(), 2u) << c.name;
    EXPECT_EQ(out.instance, 2u);
    if (c.store) {
      // Entry order, no gap; each foDelay the new offset; picture 1 is used by the picture shape only.
      EXPECT_EQ(written, a + b);
      // The uses 1 and 3 are carried over unchanged; only the offsets are new, 0 and 98.
      EXPECT_EQ(out.entries[0], (std::array<uint32_t, 3>{1, 0, uint32_t(a.size())}));
      EXPECT_EQ(out.entries[1], (std::array<uint32_t, 3>{3, uint32_t(a.size()), uint32_t(b.size())}));
    } else {
      // A new store as the drawing group's last child: the picture, whose own bytes are gone with its decode,
      // encoded as PNG; the metafile that cannot be decoded an entry of size 0 without picture.
      EXPECT_TRUE(out.last);
      // More than 25 bytes means that there is something behind the 8-byte header and the 17 bytes
      // before the image.
      ASSERT_GT(written.size(), 25u);
      Rec picture = recordAt(written, 0);
      EXPECT_EQ(picture.instance, 0x6E0u);
      EXPECT_EQ(picture.type, 0xF01Eu);
      // One record fills the whole stream, so the metafile has left nothing in it.
      EXPECT_EQ(picture.body.size() + 8, written.size());
      // The byte at 16 is the 0xFF before the image, and the PNG signature follows it. The exact
      // image bytes are not compared, since they come from the encoder.
      EXPECT_EQ(picture.body.substr(16, 5), "\xFF\x89PNG");
      EXPECT_EQ(out.entries[0], (std::array<uint32_t, 3>{1, 0, uint32_t(written.size())}));
      EXPECT_EQ(out.entries[1][0], 1u);
      EXPECT_EQ(out.entries[1][2], 0u);
    }
    reload(path("out.ppt"));
    // The entry of size 0 has no picture to load, so the new store gives one picture on import and
    // not two.
    EXPECT_EQ(Edr_Drawing_getBlipCount(doc_, 0), c.store ? 2u : 1u) << c.name;
  }
}

TEST_F(PptSaveSlides, AStoreWhoseEntriesOverrunItFailsTheSave) {
  ASSERT_EQ(importDeck(&kStoreOfOne, pictureRecord(kPng)), 0);
  // The store's length is cut after the import: its entry now runs past it.
  std::string store = container(0xF001, bse(98, 1, 0), 1);
  // Bytes 4 to 7 are the store's length. The one entry takes 44 bytes, 8 of header and 36 of body,
  // and a length of 20 ends in the middle of it. The replacement has the same size as the
  // original, so nothing else in the file moves.
  std::string cut = store.substr(0, 4) + le32(20) + store.substr(8);
  std::string bytes = qz_test::readFile(path("p.ppt"));
  // The store is found by its bytes in the compound file, which works as long as they lie in one
  // piece there; the assertion guards that.
  size_t at = bytes.find(store);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, cut.size(), cut);
  qz_test::writeFile(path("p.ppt"), bytes);
  // The import had read the intact store, so the error comes from the save's own reading of the
  // source.
  EXPECT_EQ(save("out.ppt"), ppt_save_err::kStoreOverrun);
}

TEST_F(PptSave, UneditedCorpusSlidesKeepEveryShapeRecordTheyHad) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  for (const char *name : {"37625.ppt", "42474-2.ppt", "bug58733_671884.ppt", "54541_cropped_bitmap.ppt"}) {
    TearDown();
    SetUp();
    ASSERT_EQ(importCorpus(name), 0) << name;
    ASSERT_EQ(save("out.ppt"), 0) << name;
    std::string full = qz_test::corpusPath(std::string("slides/poi--test-data_slideshow_") + name);
    Saved source;
    source.user = streamOf(full, u"Current User");
    source.stream = streamOf(full, u"PowerPoint Document");
    source.read();
    // Older edits list what the newest does not.
    for (uint32_t edit = source.offsetLastEdit, steps = 0; edit != 0 && steps < 64; ++steps) {
      Rec atom = recordAt(source.stream, edit);
      Rec dir = recordAt(source.stream, u32(atom.body, 12));
      for (size_t w = 0; w + 4 <= dir.body.size(); w += 4 * (1 + (u32(dir.body, w) >> 20)))
        for (uint32_t k = 0; k < u32(dir.body, w) >> 20; ++k)
          source.directory.emplace((u32(dir.body, w) & 0xFFFFF) + k, u32(dir.body, w + 4 + 4 * k));
      // The newest edit was read first and emplace leaves an existing id alone, so the newer
      // offset wins over an older one.
      edit = u32(atom.body, 8);
    }
    Saved s = savedFile(path("out.ppt"));
    size_t shapes = 0;
    for (const Rec &r : source.slideList()) {
      if (r.type != ppt_rt::kSlidePersistAtom) continue;
      uint32_t id = u32(r.body, 0);
      // The save keeps persist ids, so the same id finds the slide in both streams.
      SlideDrawing before = drawingOf(source.stream, source.directory.at(id)),
                   after = drawingOf(s.stream, s.directory.at(id));
      // The loop below uses one index for both lists, so their sizes have to agree first.
      ASSERT_EQ(after.shapes.size(), before.shapes.size()) << name;
      for (size_t k = 0; k < before.shapes.size(); ++k) {
        EXPECT_EQ(after.shapes[k].spid, before.shapes[k].spid) << name;
        EXPECT_EQ(after.shapes[k].flags, before.shapes[k].flags) << name;
        EXPECT_EQ(after.shapes[k].type, before.shapes[k].type) << name;
        EXPECT_EQ(after.shapes[k].anchor, before.shapes[k].anchor) << name;
      }
      EXPECT_EQ(after.spidCur, before.spidCur) << name;
      shapes += before.shapes.size();
    }
    // Guards against a pass in which no slide had a drawing to compare.
    EXPECT_GT(shapes, 0u) << name;
    // Every entry of the store stays, its picture in the new stream, back to back without what nothing names.
    Store before = storeOf(source.stream, source.directory.at(source.docRef)), after = storeOf(s.stream, s.directory.at(s.docRef));
    ASSERT_EQ(after.entries.size(), before.entries.size()) << name;
    uint64_t total = 0;
    for (size_t k = 0; k < after.entries.size(); ++k) {
      EXPECT_EQ(after.entries[k][2], before.entries[k][2]) << name;
      EXPECT_EQ(after.entries[k][0], before.entries[k][0]) << name;
      // An entry without a picture has no meaningful offset. For the others the offset must be the
      // sum of the sizes before it, which is what rules out gaps.
      if (after.entries[k][2] != 0) {
        EXPECT_EQ(after.entries[k][1], total) << name;
      }
      total += after.entries[k][2];
    }
    // The stream ends with the last picture: its length is the sum of the entries' sizes.
    EXPECT_EQ(streamOf(path("out.ppt"), u"Pictures").size(), total) << name;
  }
}

// Adds one to the counter behind the data pointer for an object whose link lookup succeeds and
// gives a URL. It returns 0 in either case, so an object without a link is no error.
long countLink(Edr *document, Edr_Object *object, int *, int *, void *data) {
  Url *url = nullptr;
  if (Edr_Obj_getHyperlink(document, object, &url, nullptr) == 0 && url != nullptr) ++*static_cast<int *>(data);
  Url_destroy(url);
  return 0;
}

// Placeholder texts of real presentations with hyperlinks: an unedited save keeps every hyperlink record of the
// slide list, and the saved file reads back with as many linked spans as its source.
TEST_F(PptSave, UneditedCorpusPlaceholdersKeepTheirHyperlinks) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  int total = 0;
  for (const char *name : {"41246-1.ppt", "42486.ppt", "alterman_security.ppt", "bug58516.ppt"}) {
    SCOPED_TRACE(name);
    TearDown();
    SetUp();
    ASSERT_EQ(importCorpus(name), 0);
    int linked = 0;
    // The count is taken before the save, from the source's import, and compared with the count
    // after the saved file has been imported into a new document.
    ASSERT_EQ(Edr_traverseHandle(doc_, countLink, nullptr, &linked, 1, root_), 0);
    ASSERT_EQ(save("out.ppt"), 0);
    std::string full = qz_test::corpusPath(std::string("slides/poi--test-data_slideshow_") + name);
    Saved source;
    source.user = streamOf(full, u"Current User");
    source.stream = streamOf(full, u"PowerPoint Document");
    source.read();
    Saved s = savedFile(path("out.ppt"));
    std::vector<std::vector<std::string>> before = linksByText(source.stream, source.slideList()),
                                          after = linksByText(s.stream, s.slideList());
    size_t records = 0;
    for (const auto &text : before) records += text.size();
    // The source must have link records at all, or the comparison after it would prove nothing.
    EXPECT_GT(records, 0u);
    EXPECT_EQ(after, before);
    reload(path("out.ppt"));
    int again = 0;
    ASSERT_EQ(Edr_traverseHandle(doc_, countLink, nullptr, &again, 1, root_), 0);
    EXPECT_EQ(again, linked);
    total += linked;
  }
  // Checked over the four files together, so a single one may import without a linked span.
  EXPECT_GT(total, 0);
}

// ---- Texts -------------------------------------------------------------------------------------------------

class PptSaveText : public PptFixture {
 protected:
  void TearDown() override {
    // The encoders leave their output in the writer's buffer, which belongs to the test and is
    // reused between calls; it is freed once here.
    Pal_Mem_free(writer_.buffer);
    PptFixture::TearDown();
  }
  // A client text box through the import; its text box group is returned.
  Edr_Object *textBox(const std::string &body) {
    PPT_Reader *state = reader();
    // The reader's stream is opened over the address of these bytes, so they are kept past the end
    // of this call.
    kept_.push_back(body);
    const std::string &bytes = kept_.back();
    Escher_stream_from_memory(&state->records, bytes.data(), uint32_t(bytes.size()));
    Edr_Object *shape = group(root_);
    uint8_t *extra = nullptr;
    int32_t extraLength = 0;
    EXPECT_EQ(textCb(state, uint32_t(bytes.size()), shape, &extra, &extraLength), 0);
    Pal_Mem_free(extra);
    Edr_Object *box = childAt(shape, 0);
    held_.push_back(box);
    writer_.document = doc_;
    // The writer recognises text types and levels by atom, so it must have the same atoms that the
    // import used for this document.
    for (int i = 0; i < PPT_TextTypes; ++i) writer_.typeAtoms[i] = state->typeAtoms[i];
    for (int i = 0; i < PPT_TextLevels; ++i) writer_.levelAtoms[i] = state->levelAtoms[i];
    return box;
  }
  // Both numbers count from 0. The paragraph's handle is released here, and the span's is left to
  // held_.
  Edr_Object *span(Edr_Object *box, int p, int s) {
    Edr_Object *para = childAt(box, p);
    Edr_Object *sp = childAt(para, s);
    Edr_Obj_releaseHandle(doc_, para);
    held_.push_back(sp);
    return sp;
  }
  // The StyleTextPropAtom body the entry encodes to.
  std::string encode(const PPT_TextEntry &entry) {
    // Paragraph runs come first in the record and character runs after them. Both calls append to
    // the same buffer and add to the same header, which therefore has to start with length 0 and
    // ends with the length of the whole body.
    Escher_RecordHeader h{0, 0, ppt_rt::kStyleTextPropAtom, 0};
    EXPECT_EQ(PPT_encodeParaAttrs(&writer_, &h, &entry.paragraphs), 0);
    EXPECT_EQ(PPT_encodeCharAttrs(&writer_, &h, &entry.characters), 0);
    return std::string(reinterpret_cast<const char *>(writer_.buffer), h.length);
  }
  PPT_Writer writer_{};
  std::vector<std::string> kept_;
};

// Two paragraphs, the second centred with a bullet character, and three character runs: bold, 20 points, red.
const std::string kRuns = le32(3) + le16(0) + le32(0x800) + le16(0) + le32(3) + le16(0) + le32(0x880) + le16(0x2022) +
                          le16(1) + le32(2) + le32(0x1) + le16(1) + le32(2) + le32(0x20000) + le16(20) + le32(2) +
                          le32(0x40000) + le32(0xFE0000FF);

// The text has 5 characters and its runs cover 6. The paragraphs count 3 and 3, "ab" with its CR
// and "cd" with the closing end; the character runs count 2 each: "ab", CR with "c", and "d" with
// the end.
TEST_F(PptSaveText, AnUneditedTextBoxEncodesToItsSourceBytes) {
  Edr_Object *box = textBox(textHeader(1) + chars16(u"ab\rcd") + record(0, 0, ppt_rt::kStyleTextPropAtom, kRuns));
  PPT_TextEntry entry{};
  ASSERT_EQ(PPT_Save_updateText(&writer_, box, &entry), 0);
  // The end of the last paragraph is counted by the runs but not written as a character.
  EXPECT_EQ(std::u16string(entry.text, entry.length), u"ab\rcd");
  ASSERT_EQ(entry.paragraphs.count, 2u);
  EXPECT_EQ(encode(entry), kRuns);
  PPT_slideText_finalise(&entry);
}

TEST_F(PptSaveText, OneCharacterParagraphsCountTheirCarriageReturns) {
  // Each paragraph is one letter and its end, so the paragraph runs count 2 and 2 and the single
  // character run counts 4, although the text has just 3 characters.
  std::string stpa = le32(2) + le16(0) + le32(0) + le32(2) + le16(0) + le32(0x800) + le16(1) + le32(4) + le32(0);
  Edr_Object *box = textBox(textHeader(1) + chars16(u"a\rb") + record(0, 0, ppt_rt::kStyleTextPropAtom, stpa));
  PPT_TextEntry entry{};
  ASSERT_EQ(PPT_Save_updateText(&writer_, box, &entry), 0);
  EXPECT_EQ(std::u16string(entry.text, entry.length), u"a\rb");
  ASSERT_EQ(entry.paragraphs.count, 2u);
  EXPECT_EQ(entry.paragraphs.runs[0].count, 2u);
  EXPECT_EQ(entry.paragraphs.runs[1].count, 2u);
  ASSERT_EQ(entry.characters.count, 1u);
  EXPECT_EQ(entry.characters.runs[0].count, 4u);
  EXPECT_EQ(encode(entry), stpa);
  PPT_slideText_finalise(&entry);
}

TEST_F(PptSaveText, ATextBoxWithoutParagraphsStaysWithoutText) {
  // A placeholder whose slide-list text had no text atom: an empty text would read back as one paragraph.
  reader();
  writer_.document = doc_;
  Edr_Object *box = group(root_, "TxBody");
  PPT_TextEntry entry{};
  // The entry starts with an empty text, so the null expected below shows that the update removes
  // a text and does not merely leave one unset.
  entry.text = static_cast<char16_t *>(Pal_Mem_calloc(1, sizeof(char16_t)));
  ASSERT_EQ(PPT_Save_updateText(&writer_, box, &entry), 0);
  EXPECT_EQ(entry.text, nullptr);
  EXPECT_EQ(entry.paragraphs.count, 0u);
  PPT_slideText_finalise(&entry);
}

TEST_F(PptSaveText, ARunSetTo18PointsIsEncodedFromItsStyleAlone) {
  Edr_Object *box = textBox(textHeader(1) + chars16(u"ab\rcd") + record(0, 0, ppt_rt::kStyleTextPropAtom, kRuns));
  // The second run ("\rc" in the source: here the paragraph end of the first paragraph and "c").
  Edr_Object *sp = span(box, 1, 0);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, sp, &rule), 0);
  ASSERT_NE(rule, nullptr);
  Edr_Style_Property size;
  Edr_Style_initialiseProperty(&size);
  // Font sizes are lengths in 16.16 inches: 18 points are 18 / 72 of an inch, or 16384.
  Edr_Style_setPropertyLength(&size, P::Edr_Style_PropertyType_FontSize, 18 * 65536 / 72);
  int removed = 0;
  // The old size is removed before the new one is added, so the rule does not hold two, and the
  // rule is then set on the span again.
  ASSERT_EQ(Edr_StyleRule_removeProperty(rule, P::Edr_Style_PropertyType_FontSize, &removed), 0);
  EXPECT_EQ(removed, 1);
  ASSERT_EQ(Edr_StyleRule_addProperty(rule, &size), 0);
  Edr_Style_destroyProperty(&size);
  ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, sp, rule), 0);
  PPT_TextEntry entry{};
  ASSERT_EQ(PPT_Save_updateText(&writer_, box, &entry), 0);
  const PPT_CharRuns &c = entry.characters;
  std::vector<uint32_t> counts;
  for (uint32_t i = 0; i < c.count; ++i) counts.push_back(c.runs[i].count);
  ASSERT_EQ(c.count, 4u) << ::testing::PrintToString(counts);
  // The source's second run covered the CR and "c". Now only "c" has the new size, so that run
  // splits into two of 1, between "ab" and "d" with its end.
  EXPECT_EQ(counts, (std::vector<uint32_t>{2, 1, 1, 2}));
  EXPECT_EQ(c.runs[2].style.fontSize, 18);
  // A run that still matches its source carries the source's bytes in raw. The changed run has
  // none and must be encoded from its style; the CR beside it keeps them.
  EXPECT_EQ(c.runs[2].raw, nullptr);
  EXPECT_NE(c.runs[0].raw, nullptr);
  EXPECT_NE(c.runs[1].raw, nullptr);
  EXPECT_NE(c.runs[3].raw, nullptr);
  size_t n = 0;
  uint8_t *encoded = PPT_encodeCharStyle(&c.runs[2].style, &n);
  ASSERT_NE(encoded, nullptr);
  // Only the mask bit for the size and the value 18 are written, with nothing left over from the
  // 20 points before.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(encoded), n), le32(0x20000) + le16(18));
  Pal_Mem_free(encoded);
  PPT_slideText_finalise(&entry);
}

// The counterpart for paragraphs: taking a property away, not changing one, must also part the
// paragraph from its source bytes, or the centring would return with the save.
TEST_F(PptSaveText, ARemovedAlignmentLeavesTheParagraphWithoutItsBytes) {
  Edr_Object *box = textBox(textHeader(1) + chars16(u"ab\rcd") + record(0, 0, ppt_rt::kStyleTextPropAtom, kRuns));
  Edr_Object *para = childAt(box, 1);
  held_.push_back(para);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, para, &rule), 0);
  int removed = 0;
  ASSERT_EQ(Edr_StyleRule_removeProperty(rule, P::Edr_Style_PropertyType_TextAlign, &removed), 0);
  ASSERT_EQ(removed, 1);
  ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, para, rule), 0);
  PPT_TextEntry entry{};
  ASSERT_EQ(PPT_Save_updateText(&writer_, box, &entry), 0);
  ASSERT_EQ(entry.paragraphs.count, 2u);
  const PPT_ParaRun &second = entry.paragraphs.runs[1];
  EXPECT_EQ(second.raw, nullptr);
  // The mask bit has to go, not just the value, since the bit is what puts the field into the
  // record.
  EXPECT_EQ(second.style.mask & ppt_pf::kAlign, 0u);
  // The bullet character stays, with its bullet flags.
  EXPECT_EQ(second.style.bulletChar, 0x2022);
  // The first paragraph was not touched and keeps its bytes.
  EXPECT_NE(entry.paragraphs.runs[0].raw, nullptr);
  PPT_slideText_finalise(&entry);
}

TEST_F(PptSaveText, AFontNameTakesTheEntryOfThatVeryName) {
  PPT_FontEntry fonts[2] = {};
  const std::u16string names[2] = {u"Arial Black", u"Arial"};
  // copy() writes no terminator; the zeros that the array was initialised with end each name.
  for (int i = 0; i < 2; ++i) names[i].copy(fonts[i].name, names[i].size());
  struct Case {
    const char16_t *family;
    uint16_t index;
  } cases[] = {{u"Arial", 1}, {u"Arial B", 0}, {u"Arial Black", 0}, {u"Times", 0}};
  for (const Case &c : cases) {
    Edr_Object *box = textBox(textHeader(1) + chars16(u"a"));
    // The table is a local of this test, so the writer's pointer to it is set for one round and
    // cleared at the end of it.
    writer_.fonts = fonts;
    writer_.fontCount = 2;
    Edr_Object *sp = span(box, 0, 0);
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    std::u16string family = c.family;
    auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((family.size() + 1) * sizeof(char16_t)));
    family.copy(copy, family.size());
    copy[family.size()] = 0;
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    // The length given is that of the name without its terminator, though the copy has one.
    Edr_Style_setPropertyString(&p, P::Edr_Style_PropertyType_FontFamily, copy, int64_t(family.size()));
    ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    Edr_Style_destroyProperty(&p);
    ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, sp, rule), 0);
    PPT_TextEntry entry{};
    ASSERT_EQ(PPT_Save_updateText(&writer_, box, &entry), 0);
    ASSERT_GE(entry.characters.count, 1u);
    // The mask bit is checked along with the index: with index 0 alone a font that was never set
    // would look the same.
    EXPECT_EQ(entry.characters.runs[0].style.flags & ppt_cf::kFont, ppt_cf::kFont);
    EXPECT_EQ(entry.characters.runs[0].style.fontRef, c.index) << std::string(family.begin(), family.end());
    PPT_slideText_finalise(&entry);
    writer_.fonts = nullptr;
  }
}

TEST_F(PptSaveText, ColoursOfIndexAndRgbEncodeAndOtherKindsFail) {
  Edr_Object *box = textBox(textHeader(1) + chars16(u"a"));
  Edr_Object *sp = span(box, 0, 0);
  struct Case {
    int kind;  // 0 index 3, 1 RGB, 2 a length
    long result;
    uint32_t color;
  } cases[] = {{0, 0, 3u << 24}, {1, 0, 0xFE332211}, {2, 8, 0}};
  for (const Case &c : cases) {
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_Color rgb{0x11, 0x22, 0x33, 255};
    if (c.kind == 0) Edr_Style_setPropertyColorIndex(&p, P::Edr_Style_PropertyType_Color, 3, 255);
    if (c.kind == 1) Edr_Style_setPropertyColor(&p, P::Edr_Style_PropertyType_Color, &rgb);
    if (c.kind == 2) Edr_Style_setPropertyLength(&p, P::Edr_Style_PropertyType_Color, 5);
    ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    Edr_Style_destroyProperty(&p);
    // The same span is used in each round; setting a rule replaces the one from the round before.
    ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, sp, rule), 0);
    PPT_TextEntry entry{};
    EXPECT_EQ(PPT_Save_updateText(&writer_, box, &entry), c.result);
    if (c.result == 0) {
      ASSERT_GE(entry.characters.count, 1u);
      EXPECT_EQ(entry.characters.runs[0].style.color, c.color);
    } else {
      // After an error the entry is left empty, so the caller has no half-built text to deal with,
      // and finalising it is still allowed.
      EXPECT_EQ(entry.text, nullptr);
      EXPECT_EQ(entry.characters.count, 0u);
    }
    PPT_slideText_finalise(&entry);
  }
}

TEST(PptStyleEncoding, ParagraphFieldsGoInTheirRecordPlacesAndReadBack) {
  PPT_ParaStyle s{};
  // The mask decides which fields are written. The expected bytes below follow the record's order,
  // where the space after stands before the margins, whatever order the fields are set in here.
  s.mask = ppt_pf::kBulletFlags | ppt_pf::kBulletChar | ppt_pf::kBulletColor | ppt_pf::kAlign | ppt_pf::kLeftMargin |
           ppt_pf::kIndent | ppt_pf::kDefaultTab | ppt_pf::kSpaceAfter | ppt_pf::kDirection;
  s.bulletFlags = 5;
  s.bulletChar = 0x2022;
  s.bulletColor = 0xFE112233;
  s.alignment = 2;
  s.spaceAfter = 40;
  s.leftMargin = 288;
  // A negative value is chosen for the sign: -144 is written as the 16-bit word 0xFF70 and has to
  // read back as -144, not as 65392.
  s.indent = -144;
  s.defaultTabSize = 576;
  s.textDirection = 1;
  size_t n = 0;
  uint8_t *bytes = PPT_encodeParaStyle(&s, 0, &n);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), n), le32(s.mask) + le16(5) + le16(0x2022) + le32(0xFE112233) +
                                                                 le16(2) + le16(40) + le16(288) + le16(0xFF70) +
                                                                 le16(576) + le16(1));
  PPT_ParaStyle back{};
  // The reader returns the number of bytes it used. Getting n back shows that writer and reader
  // agree on which fields are present and how wide they are.
  EXPECT_EQ(PPT_readParaStyle(bytes, n, &back), n);
  EXPECT_EQ(back.mask, s.mask);
  EXPECT_EQ(back.indent, -144);
  EXPECT_EQ(back.leftMargin, 288);
  EXPECT_EQ(back.defaultTabSize, 576);
  EXPECT_EQ(back.bulletFlags, 5);
  Pal_Mem_free(bytes);
  // Every field at once stays within the bound.
  s.mask = 0xFFFFFFFF;
  bytes = PPT_encodeParaStyle(&s, 0, &n);
  EXPECT_LE(n, PPT_MaxParaStyleBytes);
  Pal_Mem_free(bytes);
  PPT_CharStyle c{};
  c.flags = 0x7F;
  bytes = PPT_encodeCharStyle(&c, &n);
  // With the seven low flag bits set the length equals the bound, so the constant is exact for
  // character styles and not merely large enough.
  EXPECT_EQ(n, PPT_MaxCharStyleBytes);
  Pal_Mem_free(bytes);
}

// A run that covers no characters has nothing to describe, so it takes no bytes; the output holds
// the second run alone, its count of 3, the mask and the size.
TEST(PptStyleEncoding, RunsOfCountZeroAreNotWritten) {
  PPT_Writer writer{};
  PPT_CharRun runs[2] = {};
  runs[0].count = 0;
  runs[1].count = 3;
  runs[1].style.flags = ppt_cf::kSize;
  runs[1].style.fontSize = 12;
  PPT_CharRuns list{runs, 2, 2};
  Escher_RecordHeader h{0, 0, ppt_rt::kStyleTextPropAtom, 0};
  ASSERT_EQ(PPT_encodeCharAttrs(&writer, &h, &list), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(writer.buffer), h.length), le32(3) + le32(0x20000) + le16(12));
  PPT_CharRuns empty{};
  // A list without any runs is refused with error 16 and is not encoded as an empty part.
  EXPECT_EQ(PPT_encodeCharAttrs(&writer, &h, &empty), 16);
  Pal_Mem_free(writer.buffer);
}

}  // namespace
