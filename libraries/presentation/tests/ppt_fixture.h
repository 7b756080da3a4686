// The engine every PPT import test stands on: images and a document with a drawing registry's services,
// code pages and style defaults; builders of PPT records and of compound files holding them; and a reader
// state of its own for the tests of single steps.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "drawing_fixture.h"
#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "fs/file.h"
#include "package/ole.h"
#include "pal/mem.h"
#include "ppt_internal.h"
#include "text/uconv.h"
#include "url/url.h"

namespace ppt_test {

// Only the low 16 bits of the value are written, low byte first, and higher bits are dropped
// without notice: 0x12345 gives the bytes 45 23. le32 relies on this when it hands over the whole
// value and then the value shifted by 16.
inline std::string le16(uint32_t v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }
inline std::string le32(uint32_t v) { return le16(v) + le16(v >> 16); }
inline const uint8_t *bytesOf(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }
// Version and instance share the first 16-bit word: version in the low 4 bits, instance in the 12
// above. Version 0xF with instance 1 gives 0x001F. A version over 15 would run into the instance.
// The length counts the body without the 8 header bytes, so a body must be complete before it is
// wrapped.
inline std::string record(uint32_t version, uint32_t instance, uint32_t type, const std::string &body) {
  return le16(version | instance << 4) + le16(type) + le32(uint32_t(body.size())) + body;
}
// Version 0xF marks a record whose body is itself a row of records. The instance comes last here,
// unlike in record(), because most containers leave it at 0.
inline std::string container(uint32_t type, const std::string &children, uint32_t instance = 0) {
  return record(0xF, instance, type, children);
}
// Writes code units, not characters, so a surrogate pair takes four bytes. No terminator is added;
// the length of the record or stream around the text has to end it.
inline std::string utf16(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) out += le16(c);
  return out;
}

// Owns one style rule for the length of a scope: get() only lends the pointer, and the destructor
// destroys the rule.
struct RulePtr {
  Edr_StyleRule *rule = nullptr;
  RulePtr() { Edr_StyleRule_create(&rule); }
  ~RulePtr() { Edr_StyleRule_destroy(rule); }
  Edr_StyleRule *get() const { return rule; }
};

// The parts of a presentation a test changes; the rest is a one-slide presentation with a master.
struct Presentation {
  uint32_t relVersion = 8;
  uint32_t token = PPT_TokenPlain;
  uint32_t seed = 0;  // 0: the highest id used
  std::string slideBody;  // the slide's children after its SlideAtom
  // Must be whole records: they are pasted between the DocumentAtom and the master list and
  // counted into the document container's length.
  std::string documentExtra;  // records of the document before the slide list
  std::string slideListExtra;  // records after the slide's SlidePersistAtom
  bool secondEdit = false;  // an older edit that lists the slide's id at another offset
};

// Builds the two streams of a presentation.
inline std::pair<std::string, std::string> buildPresentation(const Presentation &p) {
  // Persist ids: 1 the document, 2 the master, 3 the slide.
  std::string documentAtom = record(1, 0, ppt_rt::kDocumentAtom,
                                    le32(5760) + le32(4320) + le32(4320) + le32(5760) + le32(1) + le32(2) + le32(0) +
                                        le32(0) + le16(1) + le16(0) + std::string(4, '\0'));
  // 0x80000000 | 1 is the same value the master's SlidePersistAtom carries in the master list
  // below. It ties the slide to its master, so the two places have to change together.
  std::string slideAtom = record(2, 0, ppt_rt::kSlideAtom, le32(16) + std::string(8, '\0') + le32(0x80000000u | 1) +
                                                               le32(0) + le16(0x0007) + le16(0));
  std::string masterAtom = record(2, 0, ppt_rt::kSlideAtom, le32(3) + std::string(8, '\0') + le32(0) + le32(0) +
                                                                le16(0) + le16(0));
  std::string master = container(ppt_rt::kMainMaster, masterAtom);
  std::string slide = container(ppt_rt::kSlide, slideAtom + p.slideBody);
  // Instance 1 sets the list of masters apart from the list of slides, which has the same record
  // type with instance 0.
  std::string masterList = container(ppt_rt::kSlideListWithText,
                                     record(0, 0, ppt_rt::kSlidePersistAtom,
                                            le32(2) + le32(0) + le32(0) + le32(0x80000000u | 1) + le32(0)),
                                     1);
  // The slide has persist id 3 and slide id 256. The extra records follow its SlidePersistAtom
  // inside the same container, which is what makes them this slide's texts.
  std::string slideList = container(ppt_rt::kSlideListWithText,
                                    record(0, 0, ppt_rt::kSlidePersistAtom,
                                           le32(3) + le32(0) + le32(0) + le32(256) + le32(0)) +
                                        p.slideListExtra,
                                    0);
  std::string document = container(ppt_rt::kDocument, documentAtom + p.documentExtra + masterList + slideList);
  std::string stream;
  // Each offset is the stream's size just before its record is appended. The document therefore
  // always sits at 0, which tests use to find the master right behind it.
  uint32_t documentAt = uint32_t(stream.size());
  stream += document;
  uint32_t masterAt = uint32_t(stream.size());
  stream += master;
  uint32_t slideAt = uint32_t(stream.size());
  stream += slide;
  uint32_t seed = p.seed != 0 ? p.seed : 3;
  uint32_t olderEdit = 0;
  if (p.secondEdit) {
    // An older edit whose directory points persist id 3 past the stream, where no slide can be read.
    uint32_t directoryAt = uint32_t(stream.size());
    // A directory entry starts with a word of the first id in the low 20 bits and the count above
    // them, followed by that many offsets. Here 3 | 1 << 20 stands for one offset, for id 3.
    stream += record(0, 0, 0x1772, le32(3 | 1u << 20) + le32(0x00FFFFFF));
    olderEdit = uint32_t(stream.size());
    stream += record(0, 0, ppt_rt::kUserEditAtom,
                     le32(256) + le16(0) + std::string{0, 3} + le32(0) + le32(directoryAt) + le32(1) + le32(3) +
                         le16(1) + le16(0));
  }
  uint32_t directoryAt = uint32_t(stream.size());
  // One entry covers ids 1 to 3, so its three offsets must stand in id order. This newer directory
  // gives id 3 its readable place.
  stream += record(0, 0, 0x1772, le32(1 | 3u << 20) + le32(documentAt) + le32(masterAt) + le32(slideAt));
  uint32_t editAt = uint32_t(stream.size());
  // The 28 bytes of this body have fixed places: the previous edit at 8, the directory at 12, the
  // document's persist id at 16 and the seed at 20. A previous edit of 0 ends the chain.
  stream += record(0, 0, ppt_rt::kUserEditAtom,
                   le32(256) + le16(0) + std::string{0, 3} + le32(olderEdit) + le32(directoryAt) + le32(1) +
                       le32(seed) + le16(1) + le16(0));
  std::string name = "test";
  // The leading 20 is the length of the fixed fields, without the 4 name bytes and the 4 of
  // relVersion after them; the body is 28 bytes. The edit's offset lies at byte 16 of the record,
  // counted with its header.
  std::string user = record(0, 0, ppt_rt::kCurrentUserAtom,
                            le32(20) + le32(p.token) + le32(editAt) + le16(uint32_t(name.size())) + le16(0x03F4) +
                                std::string{3, 0} + le16(0) + name + le32(p.relVersion));
  return {user, stream};
}

class PptFixture : public drawing_test::DrawingTest {
 protected:
  // A failed ASSERT in the base SetUp returns from that function only, so the check for a fatal
  // failure is what stops this one from going on with a missing context.
  void SetUp() override {
    drawing_test::DrawingTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Uconv_initialise(ctx_), 0);
    loader_ = static_cast<Cde_State *>(Pal_Mem_calloc(1, sizeof(Cde_State)));
    defaults_ = static_cast<Edr_StyleDefaults *>(Pal_Mem_calloc(1, sizeof(Edr_StyleDefaults)));
    ASSERT_NE(loader_, nullptr);
    ASSERT_NE(defaults_, nullptr);
    loader_->styleDefaults = defaults_;
    ctx_->loader = loader_;
    ASSERT_EQ(Edr_Style_initialise(ctx_, defaults_), 0);
  }
  // Runs in reverse of the setup and copes with one that stopped half way, hence the null checks.
  // The pointers are cleared as they are released because tests call TearDown and SetUp by hand to
  // start over, and the framework calls TearDown once more at the end.
  void TearDown() override {
    if (state_ != nullptr) {
      Edr_Style_destroyProperty(&state_->scratchProperty);
      Pal_Mem_free(state_->fonts);
      PPT_slide_finalise(state_);
      PPT_HeadersFooters_reset(&state_->slide.headersFooters);
      PPT_HeadersFooters_reset(&state_->documentHeadersFooters);
      PPT_destroyHyperlink(state_->hyperlinks);
      Pal_Mem_free(state_);
      state_ = nullptr;
    }
    // The document goes before the style defaults it was made with.
    if (doc_ != nullptr) {
      releaseGroups();
      Edr_Obj_releaseHandle(doc_, root_);
      Edr_destroy(doc_);
      doc_ = nullptr;
    }
    if (ctx_ != nullptr && defaults_ != nullptr) Edr_Style_finalise(ctx_, defaults_);
    Pal_Mem_free(defaults_);
    defaults_ = nullptr;
    if (ctx_ != nullptr) {
      // The context must let go of the loader before the loader's memory is freed below.
      ctx_->loader = nullptr;
      Uconv_finalise(ctx_);
    }
    Pal_Mem_free(loader_);
    drawing_test::DrawingTest::TearDown();
    loader_ = nullptr;
  }

  // A reader state over the test's document, its atoms interned.
  PPT_Reader *reader() {
    // The state is built on the first call and shared by later ones until TearDown. The names are
    // interned in the current document, so the atoms are valid for that document alone.
    if (state_ == nullptr) {
      state_ = static_cast<PPT_Reader *>(Pal_Mem_calloc(1, sizeof(PPT_Reader)));
      state_->ctx = ctx_;
      state_->document = doc_;
      state_->parent = root_;
      Escher_stream_none(&state_->records);
      Escher_stream_none(&state_->pictures);
      Edr_Style_initialiseProperty(&state_->scratchProperty);
      PPT_HeadersFooters_reset(&state_->documentHeadersFooters);
      PPT_SlideState_reset(state_);
      for (int i = 0; i < PPT_TextTypes; ++i)
        EXPECT_EQ(Edr_Dict_addCharString(doc_, PPT_TextTypeNames[i], &state_->typeAtoms[i]), 0);
      for (int i = 0; i < PPT_TextLevels; ++i)
        EXPECT_EQ(Edr_Dict_addCharString(doc_, PPT_TextLevelNames[i], &state_->levelAtoms[i]), 0);
    }
    return state_;
  }

  // A compound file of the streams, opened for reading.
  File *compound(const std::string &name, const std::vector<std::pair<std::u16string, std::string>> &streams) {
    Url *u = urlOf(path(name));
    Ole_docFile *doc = nullptr;
    EXPECT_EQ(Ole_docFile_create(u, &doc, ctx_), 0);
    for (const auto &[stream, bytes] : streams) {
      Ole_stream *s = nullptr;
      EXPECT_EQ(Ole_stream_createByName(doc, &s, 0, stream.c_str()), 0);
      // An empty stream still gets its directory entry; just the write is left out.
      if (!bytes.empty()) {
        EXPECT_EQ(Ole_stream_writeGeneric(s, bytes.data(), uint32_t(bytes.size())), 0);
      }
      Ole_stream_close(&s);
    }
    EXPECT_EQ(Ole_docFile_sync(doc), 0);
    Ole_docFile_close(&doc);
    Url_destroy(u);
    return openFile(path(name), File_Flag_Read);
  }

  // Gives the import's own result, or -1 when the compound file could not be opened.
  long import(const Presentation &p) {
    auto [user, stream] = buildPresentation(p);
    File *file = compound("p.ppt", {{u"Current User", user}, {u"PowerPoint Document", stream}});
    if (file == nullptr) return -1;
    return PPT_translateFile(ctx_, nullptr, file, doc_, root_);
  }

  // The group's attribute of the name, "" when it has none.
  std::string attribute(Edr_Object *group, const char16_t *name) {
    // A failed lookup and a missing value both give "". Each code unit is cut to one char, so only
    // ASCII values can be compared faithfully.
    char16_t *value = nullptr;
    if (Edr_Obj_getW3CPropertyString(doc_, group, name, &value) != 0 || value == nullptr) return "";
    std::string out;
    for (const char16_t *c = value; *c != 0; ++c) out += char(*c);
    Pal_Mem_free(value);
    return out;
  }
  // Counts from 0 and gives null when there are fewer children. The caller owns the handle
  // returned; the handles passed on the way are released here, each after its successor is
  // fetched.
  Edr_Object *childAt(Edr_Object *parent, int n) {
    Edr_Object *c = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, parent, &c), 0);
    for (int i = 0; i < n && c != nullptr; ++i) {
      Edr_Object *next = nullptr;
      EXPECT_EQ(Edr_Obj_getNextSibling(doc_, c, &next), 0);
      Edr_Obj_releaseHandle(doc_, c);
      c = next;
    }
    return c;
  }

  PPT_Reader *state_ = nullptr;
  Cde_State *loader_ = nullptr;
  Edr_StyleDefaults *defaults_ = nullptr;
};

}  // namespace ppt_test
