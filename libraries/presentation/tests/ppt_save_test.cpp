// Saving PPT presentations: the new compound file with the other entries copied, the single user edit with
// its persist directory and Current User record, the rewritten slide list, and the texts rebuilt from the
// model and encoded into StyleTextPropAtoms.
#include <gtest/gtest.h>

#include <dirent.h>

#include <map>
#include <string>
#include <vector>

#include "edr/docprops.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "edr/save.h"
#include "edr/sections.h"
#include "edr/text.h"
#include "ppt_fixture.h"
#include "presentation/ppt_save.h"
#include "testsupport/testsupport.h"

namespace {

using namespace ppt_test;
using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

uint32_t u32(const std::string &s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}
uint32_t u16(const std::string &s, size_t at) { return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8; }

struct Rec {
  uint32_t instance, type;
  size_t at;  // of the header
  std::string body;
};

Rec recordAt(const std::string &s, size_t at) {
  Rec r{u16(s, at) >> 4, u16(s, at + 2), at, ""};
  uint32_t n = u32(s, at + 4);
  r.body = s.substr(at + 8, n);
  return r;
}

std::vector<Rec> children(const std::string &s, size_t at) {
  std::vector<Rec> out;
  Rec parent = recordAt(s, at);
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
  void read() {
    editAt = u32(user, 16);
    Rec edit = recordAt(stream, editAt);
    offsetLastEdit = u32(edit.body, 8);
    docRef = u32(edit.body, 16);
    seed = u32(edit.body, 20);
    Rec dir = recordAt(stream, u32(edit.body, 12));
    for (size_t w = 0; w + 4 <= dir.body.size();) {
      uint32_t word = u32(dir.body, w), first = word & 0xFFFFF, count = word >> 20;
      for (uint32_t k = 0; k < count; ++k) directory[first + k] = u32(dir.body, w + 4 + 4 * k);
      w += 4 * (1 + count);
    }
  }
  // The slide list of instance 0 of the document container.
  std::vector<Rec> slideList() const {
    for (const Rec &r : children(stream, directory.at(docRef)))
      if (r.type == ppt_rt::kSlideListWithText && r.instance == 0) return children(stream, r.at);
    return {};
  }
};

class PptSave : public PptFixture {
 protected:
  // Writes the presentation with an extra stream and a storage beside its own two, imports it and names the
  // file the document's source.
  long importFile(const Presentation &p, std::string userTail = "") {
    auto [user, stream] = buildPresentation(p);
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
    put(0, u"Extra", std::string(5000, 'x'));
    int32_t storage = 0;
    const uint8_t classId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(Ole_entry_createDirectory(doc, 0, u"Objects", classId, &storage), 0);
    put(storage, u"Inside", "inner bytes");
    EXPECT_EQ(Ole_docFile_sync(doc), 0);
    Ole_docFile_close(&doc);
    EXPECT_EQ(Edr_setSourceUrl(doc_, u), 0);
    Url_destroy(u);
    File *file = openFile(path("p.ppt"), File_Flag_Read);
    if (file == nullptr) return -1;
    return PPT_translateFile(ctx_, nullptr, file, doc_, root_);
  }
  long importCorpus(const std::string &name) {
    std::string full = qz_test::corpusPath("slides/poi--test-data_slideshow_" + name);
    Url *u = urlOf(full);
    EXPECT_EQ(Edr_setSourceUrl(doc_, u), 0);
    Url_destroy(u);
    File *file = openFile(full, File_Flag_Read);
    if (file == nullptr) return -1;
    return PPT_translateFile(ctx_, nullptr, file, doc_, root_);
  }
  long save(const std::string &name) {
    Url *u = urlOf(path(name));
    long err = PPT_Save_callback(ctx_, doc_, u);
    Url_destroy(u);
    return err;
  }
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
    std::u16string id = u"Ph" + std::u16string(1, char16_t(u'0' + n));
    ASSERT_EQ(Edr_Obj_setGroupIdString(doc_, box, id.c_str(), id.size()), 0);
    for (const std::u16string &text : paragraphs) {
      Edr_Object *para = group(box, "TxLevel-1");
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
    std::string bytes = qz_test::readFile(file);
    TearDown();
    SetUp();
    File *f = fileWith(bytes, "again.ppt");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(PPT_translateFile(ctx_, nullptr, f, doc_, root_), 0);
  }
  std::vector<std::string> directoryEntries() {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir_.c_str())) {
      while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }
  std::pair<std::string, std::string> source_;
};

std::string textHeader(uint32_t type) { return record(0, 0, ppt_rt::kTextHeaderAtom, le32(type)); }
std::string textBytes(const std::string &s) { return record(0, 0, ppt_rt::kTextBytesAtom, s); }

TEST_F(PptSave, AnImportWithoutDrawingErrorsCanBeSaved) {
  ASSERT_EQ(importFile(Presentation{}), 0);
  EXPECT_EQ(Edr_isSavable(doc_), 1);
}

TEST_F(PptSave, TheNewFileHasOneEditOverTheKeptObjectsAndTheOtherEntriesCopied) {
  Presentation p;
  p.secondEdit = true;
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
  Rec sourceMaster = recordAt(sourceStream, recordAt(sourceStream, 0).body.size() + 8);
  EXPECT_EQ(recordAt(s.stream, s.directory.at(2)).body, sourceMaster.body);
  // The edit closes the stream right after the directory; the user record is 24 + 4 bytes long.
  EXPECT_EQ(s.editAt + 8 + 28, s.stream.size());
  Rec user = recordAt(s.user, 0);
  EXPECT_EQ(user.type, ppt_rt::kCurrentUserAtom);
  EXPECT_EQ(user.body.size(), 28u);
  EXPECT_EQ(s.user.size(), 36u);
  EXPECT_EQ(user.body.substr(20, 4), "test");
  EXPECT_EQ(streamOf(path("out.ppt"), u"Extra"), std::string(5000, 'x'));
  EXPECT_EQ(streamOf(path("out.ppt"), u"Inside", -1), "inner bytes");
  // The file reads back as the same presentation.
  reload(path("out.ppt"));
  EXPECT_EQ(Edr_getSectionCount(doc_), 1);
}

TEST_F(PptSave, TheSlideListTextsAreNumberedAndWrittenInTheNarrowestAtom) {
  Presentation p;
  // Three texts, all of instance 0 in the source.
  p.slideListExtra = textHeader(0) + textBytes("Title") + textHeader(1) + textBytes("b") + textHeader(4) +
                     textBytes("kept") +
                     record(0, 0, ppt_rt::kStyleTextPropAtom,
                            le32(5) + le16(0) + le32(0x800) + le16(2) + le32(5) + le32(0x20000) + le16(24));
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
  EXPECT_EQ(types, (std::vector<uint32_t>{kSlidePersistAtom, kTextHeaderAtom, kTextCharsAtom, kStyleTextPropAtom,
                                          kTextHeaderAtom, kTextBytesAtom, kStyleTextPropAtom, kTextHeaderAtom,
                                          kTextBytesAtom, kStyleTextPropAtom}));
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(u32(list[0].body, 0), 3u);
  EXPECT_EQ(u32(list[0].body, 12), 256u);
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

TEST_F(PptSave, ASlideWithNineTextsCannotBeSavedAndNothingIsLeft) {
  Presentation p;
  for (int i = 0; i < 9; ++i) p.slideListExtra += textHeader(1) + textBytes("x");
  ASSERT_EQ(importFile(p), 0);
  qz_test::writeFile(path("out.ppt"), "old");
  EXPECT_EQ(save("out.ppt"), ppt_save_err::kTooManyTexts);
  EXPECT_EQ(qz_test::readFile(path("out.ppt")), "old");
  std::vector<std::string> names = directoryEntries();
  EXPECT_EQ(names.size(), 2u) << "a temporary file was left";
}

TEST_F(PptSave, ARunOfMoreThan4095IdsIsSplitInTheDirectory) {
  // The source gains 4,100 more persist objects after its slide, listed by a newer edit in two entries.
  constexpr uint32_t kExtra = 4100;
  auto [user, stream] = buildPresentation(Presentation{});
  Saved old;
  old.user = user;
  old.stream = stream;
  old.read();
  std::string objects;
  std::vector<uint32_t> offsets;
  for (uint32_t i = 0; i < kExtra; ++i) {
    offsets.push_back(uint32_t(stream.size() + objects.size()));
    objects += record(0, 0, 0x0FC9, le32(i));
  }
  stream += objects;
  std::string directory = le32(1 | 3u << 20) + le32(old.directory.at(1)) + le32(old.directory.at(2)) +
                          le32(old.directory.at(3)) + le32(4 | 4000u << 20);
  for (uint32_t i = 0; i < 4000; ++i) directory += le32(offsets[i]);
  directory += le32(4004 | (kExtra - 4000) << 20);
  for (uint32_t i = 4000; i < kExtra; ++i) directory += le32(offsets[i]);
  uint32_t directoryAt = uint32_t(stream.size());
  stream += record(0, 0, 0x1772, directory);
  uint32_t editAt = uint32_t(stream.size());
  stream += record(0, 0, ppt_rt::kUserEditAtom,
                   le32(256) + le16(0) + std::string{0, 3} + le32(old.editAt) + le32(directoryAt) + le32(1) +
                       le32(3 + kExtra) + le16(1) + le16(0));
  user.replace(16, 4, le32(editAt));
  File *file = compound("big.ppt", {{u"Current User", user}, {u"PowerPoint Document", stream}});
  ASSERT_NE(file, nullptr);
  Url *u = urlOf(path("big.ppt"));
  ASSERT_EQ(Edr_setSourceUrl(doc_, u), 0);
  Url_destroy(u);
  ASSERT_EQ(PPT_translateFile(ctx_, nullptr, file, doc_, root_), 0);
  ASSERT_EQ(save("out.ppt"), 0);
  Saved s = savedFile(path("out.ppt"));
  EXPECT_EQ(s.seed, 3 + kExtra);
  ASSERT_EQ(s.directory.size(), 3 + kExtra);
  for (uint32_t i = 0; i < kExtra; ++i) {
    Rec r = recordAt(s.stream, s.directory.at(4 + i));
    ASSERT_EQ(r.type, 0x0FC9u);
    ASSERT_EQ(u32(r.body, 0), i);
  }
  Rec dir = recordAt(s.stream, u32(recordAt(s.stream, s.editAt).body, 12));
  std::vector<uint32_t> counts;
  for (size_t w = 0; w + 4 <= dir.body.size(); w += 4 * (1 + (u32(dir.body, w) >> 20)))
    counts.push_back(u32(dir.body, w) >> 20);
  EXPECT_EQ(counts, (std::vector<uint32_t>{4095, 3 + kExtra - 4095}));
}

TEST_F(PptSave, AStreamThatCannotBeCopiedFailsTheSave) {
  ASSERT_EQ(importFile(Presentation{}), 0);
  // The "Extra" stream's first sector is made to point at itself in the allocation table.
  std::string bytes = qz_test::readFile(path("p.ppt"));
  ASSERT_GE(bytes.size(), 1024u);
  auto sectorAt = [](uint32_t sector) { return size_t(sector + 1) * 512; };
  uint32_t fat = u32(bytes, 0x4C), directory = u32(bytes, 0x30);
  uint32_t start = 0xFFFFFFFF;
  for (uint32_t e = 0; e < 4; ++e) {
    size_t at = sectorAt(directory) + 128 * e;
    if (bytes.substr(at, 10) == utf16(u"Extra")) start = u32(bytes, at + 0x74);
  }
  ASSERT_NE(start, 0xFFFFFFFFu);
  bytes.replace(sectorAt(fat) + 4 * start, 4, le32(start));
  qz_test::writeFile(path("p.ppt"), bytes);
  // The allocation table's own answer for a chain that loops.
  EXPECT_EQ(save("out.ppt"), Ole_Err_BadSector);
  std::vector<std::string> names = directoryEntries();
  EXPECT_EQ(names, std::vector<std::string>{"p.ppt"});
}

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
  PPT_SlidePrivData deleted = *static_cast<PPT_SlidePrivData *>(data);
  Edr_Obj_releaseHandle(doc_, second);
  ASSERT_EQ(Edr_deleteSection(doc_, 1), 0);
  ASSERT_EQ(save("out.ppt"), 0);
  Saved s = savedFile(path("out.ppt"));
  EXPECT_EQ(s.directory.count(uint32_t(deleted.persistId)), 0u);
  int slides = 0;
  for (const auto &[id, offset] : s.directory) {
    Rec r = recordAt(s.stream, offset);
    if (r.type == 0x03F0) {
      EXPECT_NE(int32_t(u32(r.body, 8)), deleted.slideId);
    }
    slides += r.type == ppt_rt::kSlide;
  }
  // Two slides and the title master.
  EXPECT_EQ(slides, 3);
  int listed = 0;
  for (const Rec &r : s.slideList()) listed += r.type == ppt_rt::kSlidePersistAtom;
  EXPECT_EQ(listed, 2);
  reload(path("out.ppt"));
  EXPECT_EQ(Edr_getSectionCount(doc_), 2);
}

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
    ASSERT_EQ(source.offsetLastEdit, 0u) << name;
    // Slot by slot, where the source has runs: a text without them gains plain ones.
    auto styles = [](const std::vector<Rec> &list) {
      std::map<std::pair<int, uint32_t>, std::string> out;
      int slide = -1;
      uint32_t slot = 0, texts = 0;
      for (const Rec &r : list) {
        if (r.type == ppt_rt::kSlidePersistAtom) ++slide, texts = 0;
        if (r.type == ppt_rt::kTextHeaderAtom) slot = texts++;
        if (r.type == ppt_rt::kStyleTextPropAtom) out[{slide, slot}] = r.body;
      }
      return out;
    };
    std::map<std::pair<int, uint32_t>, std::string> before = styles(source.slideList()), after = styles(saved);
    for (auto &[key, bytes] : after)
      if (before.count(key) == 0) bytes.clear();
    std::erase_if(after, [](const auto &entry) { return entry.second.empty(); });
    EXPECT_FALSE(before.empty()) << name;
    EXPECT_EQ(after, before) << name;
  }
}

// ---- Texts -------------------------------------------------------------------------------------------------

class PptSaveText : public PptFixture {
 protected:
  void TearDown() override {
    Pal_Mem_free(writer_.buffer);
    PptFixture::TearDown();
  }
  // A client text box through the import; its text box group is returned.
  Edr_Object *textBox(const std::string &body) {
    PPT_Reader *state = reader();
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
    for (int i = 0; i < PPT_TextTypes; ++i) writer_.typeAtoms[i] = state->typeAtoms[i];
    for (int i = 0; i < PPT_TextLevels; ++i) writer_.levelAtoms[i] = state->levelAtoms[i];
    return box;
  }
  Edr_Object *span(Edr_Object *box, int p, int s) {
    Edr_Object *para = childAt(box, p);
    Edr_Object *sp = childAt(para, s);
    Edr_Obj_releaseHandle(doc_, para);
    held_.push_back(sp);
    return sp;
  }
  // The StyleTextPropAtom body the entry encodes to.
  std::string encode(const PPT_TextEntry &entry) {
    Escher_RecordHeader h{0, 0, ppt_rt::kStyleTextPropAtom, 0};
    EXPECT_EQ(PPT_encodeParaAttrs(&writer_, &h, &entry.paragraphs), 0);
    EXPECT_EQ(PPT_encodeCharAttrs(&writer_, &h, &entry.characters), 0);
    return std::string(reinterpret_cast<const char *>(writer_.buffer), h.length);
  }
  PPT_Writer writer_{};
  std::vector<std::string> kept_;
};

std::string chars16(const std::u16string &s) { return record(0, 0, ppt_rt::kTextCharsAtom, utf16(s)); }
// Two paragraphs, the second centred with a bullet character, and three character runs: bold, 20 points, red.
const std::string kRuns = le32(3) + le16(0) + le32(0x800) + le16(0) + le32(3) + le16(0) + le32(0x880) + le16(0x2022) +
                          le16(1) + le32(2) + le32(0x1) + le16(1) + le32(2) + le32(0x20000) + le16(20) + le32(2) +
                          le32(0x40000) + le32(0xFE0000FF);

TEST_F(PptSaveText, AnUneditedTextBoxEncodesToItsSourceBytes) {
  Edr_Object *box = textBox(textHeader(1) + chars16(u"ab\rcd") + record(0, 0, ppt_rt::kStyleTextPropAtom, kRuns));
  PPT_TextEntry entry{};
  ASSERT_EQ(PPT_Save_updateText(&writer_, box, &entry), 0);
  EXPECT_EQ(std::u16string(entry.text, entry.length), u"ab\rcd");
  ASSERT_EQ(entry.paragraphs.count, 2u);
  EXPECT_EQ(encode(entry), kRuns);
  PPT_slideText_finalise(&entry);
}

TEST_F(PptSaveText, OneCharacterParagraphsCountTheirCarriageReturns) {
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
  Edr_Style_setPropertyLength(&size, P::Edr_Style_PropertyType_FontSize, 18 * 65536 / 72);
  int removed = 0;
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
  EXPECT_EQ(counts, (std::vector<uint32_t>{2, 1, 1, 2}));
  EXPECT_EQ(c.runs[2].style.fontSize, 18);
  EXPECT_EQ(c.runs[2].raw, nullptr);
  EXPECT_NE(c.runs[0].raw, nullptr);
  EXPECT_NE(c.runs[1].raw, nullptr);
  EXPECT_NE(c.runs[3].raw, nullptr);
  size_t n = 0;
  uint8_t *encoded = PPT_encodeCharStyle(&c.runs[2].style, &n);
  ASSERT_NE(encoded, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(encoded), n), le32(0x20000) + le16(18));
  Pal_Mem_free(encoded);
  PPT_slideText_finalise(&entry);
}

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
  EXPECT_EQ(second.style.mask & ppt_pf::kAlign, 0u);
  // The bullet character stays, with its bullet flags.
  EXPECT_EQ(second.style.bulletChar, 0x2022);
  EXPECT_NE(entry.paragraphs.runs[0].raw, nullptr);
  PPT_slideText_finalise(&entry);
}

TEST_F(PptSaveText, AFontNameTakesTheEntryOfThatVeryName) {
  PPT_FontEntry fonts[2] = {};
  const std::u16string names[2] = {u"Arial Black", u"Arial"};
  for (int i = 0; i < 2; ++i) names[i].copy(fonts[i].name, names[i].size());
  struct Case {
    const char16_t *family;
    uint16_t index;
  } cases[] = {{u"Arial", 1}, {u"Arial B", 0}, {u"Arial Black", 0}, {u"Times", 0}};
  for (const Case &c : cases) {
    Edr_Object *box = textBox(textHeader(1) + chars16(u"a"));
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
    Edr_Style_setPropertyString(&p, P::Edr_Style_PropertyType_FontFamily, copy, int64_t(family.size()));
    ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    Edr_Style_destroyProperty(&p);
    ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, sp, rule), 0);
    PPT_TextEntry entry{};
    ASSERT_EQ(PPT_Save_updateText(&writer_, box, &entry), 0);
    ASSERT_GE(entry.characters.count, 1u);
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
    ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, sp, rule), 0);
    PPT_TextEntry entry{};
    EXPECT_EQ(PPT_Save_updateText(&writer_, box, &entry), c.result);
    if (c.result == 0) {
      ASSERT_GE(entry.characters.count, 1u);
      EXPECT_EQ(entry.characters.runs[0].style.color, c.color);
    } else {
      EXPECT_EQ(entry.text, nullptr);
      EXPECT_EQ(entry.characters.count, 0u);
    }
    PPT_slideText_finalise(&entry);
  }
}

TEST(PptStyleEncoding, ParagraphFieldsGoInTheirRecordPlacesAndReadBack) {
  PPT_ParaStyle s{};
  s.mask = ppt_pf::kBulletFlags | ppt_pf::kBulletChar | ppt_pf::kBulletColor | ppt_pf::kAlign | ppt_pf::kLeftMargin |
           ppt_pf::kIndent | ppt_pf::kDefaultTab | ppt_pf::kSpaceAfter | ppt_pf::kDirection;
  s.bulletFlags = 5;
  s.bulletChar = 0x2022;
  s.bulletColor = 0xFE112233;
  s.alignment = 2;
  s.spaceAfter = 40;
  s.leftMargin = 288;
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
  EXPECT_EQ(n, PPT_MaxCharStyleBytes);
  Pal_Mem_free(bytes);
}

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
  EXPECT_EQ(PPT_encodeCharAttrs(&writer, &h, &empty), 16);
  Pal_Mem_free(writer.buffer);
}

}  // namespace
