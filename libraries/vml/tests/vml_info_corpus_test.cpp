// The VML reader over the corpus: every VML drawing part of the spreadsheets forwarded as their importer
// does (x:Anchor aside) and drawn into a document with no error; every cell comment comes out hidden.
#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "fs/file.h"
#include "vml_corpus.h"
#include "package/zip.h"
#include "vml_reader_fixture.h"

namespace {

using namespace vml_test;

// Reads the VML parts of the corpus workbooks with expat, passes their events to a VML reader and
// checks what it draws. forMembers hands each matching zip member to forward(), which gives it a
// new reader, a new Forwarder and a new group to draw into. The Forwarder notes which outermost
// drawings are comments, and forward() pairs those flags by index with the drawn children. Counts
// adds up the totals over all parts, compared with fixed numbers at the end.
constexpr Ooxml_TagId kAnchor = 0x1F000000;

struct Counts {
  int parts = 0;
  int emitted = 0;
  int failures = 0;
  int hidden = 0;
  int notes = 0;
};


// Forwards one part's events to a reader of its own.
struct Forwarder {
  Ooxml_TagNameList *dictionaries;
  char *prefixes[Ooxml_NamespaceCount] = {};
  // One entry per open element, skipped ones included, holding the prefix bindings to put back
  // when it closes.
  std::vector<std::vector<char *>> saved;
  Vml_Info *reader = nullptr;
  long err = 0;
  int skip = 0;  // inside x:Anchor
  // Whether each top-level drawing element holds a cell comment's client data, in document order.
  std::vector<bool> notes;
  std::vector<bool> open;  // of the open elements: whether it is a drawing element
  int depth = 0;           // of open drawing elements

  void start(const char *name, const char **atts) {
    std::vector<char *> save(Ooxml_NamespaceCount, nullptr);
    // Comes before the tag lookup because an element may use a prefix that it declares itself.
    Ooxml_processXmlns(save.data(), prefixes, atts, 0);
    saved.push_back(std::move(save));
    Ooxml_TagId id = Ooxml_getTagId(name, prefixes, dictionaries);
    if (skip > 0 || id == kAnchor) {
      // Counts nesting: the anchor makes it 1, a child 2, and forwarding resumes once the closing
      // tags bring it back to 0.
      ++skip;
      return;
    }
    const bool drawing = Vml_isObjectElement(id);
    // Only outermost drawings get a flag, and shape types get none, since the flags must line up
    // with the objects drawn.
    if (drawing && depth == 0 && id != Vml_Kind_ShapeType) notes.push_back(false);
    // Client data deeper down marks the outermost drawing around it, so a note inside a group
    // flags the group.
    if (id == kClientDataTag && depth > 0 && !notes.empty()) {
      const char *type = Vml_getAttribute(atts, "ObjectType");
      if (type != nullptr && std::string(type) == "Note") notes.back() = true;
    }
    open.push_back(drawing);
    if (drawing) ++depth;
    // The first error sticks: later events still track nesting and prefixes but no longer reach
    // the reader.
    if (err == 0) err = Vml_startElement(reader, id, name, atts);
  }
  void end() {
    if (skip > 0) {
      --skip;
    } else {
      if (open.back()) --depth;
      open.pop_back();
      if (err == 0) err = Vml_endElement(reader);
    }
    // Runs for skipped elements too, as start() saved an entry for them before it returned.
    Ooxml_restoreXmlns(saved.back().data(), prefixes);
    saved.pop_back();
  }
  void text(const char *s, int n) {
    if (skip == 0 && err == 0) err = Vml_characterData(reader, s, n);
  }
  // Expat takes plain function pointers, so these static functions recover the Forwarder from the
  // user data.
  static void onStart(void *u, const XML_Char *name, const XML_Char **atts) {
    static_cast<Forwarder *>(u)->start(name, atts);
  }
  static void onEnd(void *u, const XML_Char *) { static_cast<Forwarder *>(u)->end(); }
  static void onText(void *u, const XML_Char *s, int n) { static_cast<Forwarder *>(u)->text(s, n); }
};

class VmlInfoCorpus : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here.
    if (HasFatalFailure()) return;
    ASSERT_EQ(Zip_initialise(), 0);
    ASSERT_EQ(Ooxml_setTagNameDictionaries(dictionaries_), 0);
  }
  void TearDown() override {
    Ooxml_freeTagNameDictionaries(dictionaries_);
    Zip_finalise();
    ReaderTest::TearDown();
  }

  template <typename F>
  void forMembers(const std::string &path, const std::regex &names, F &&f) {
    File *file = openFile(path, File_Flag_Read);
    // An unopened file is passed over; if it held VML, the totals in the test fall short.
    if (file == nullptr) return;
    vml_test::forZipMembers(ctx_, file, names, f);
    File_close(file);
  }

  void forward(const std::string &where, const std::string &xml, Counts *counts) {
    Forwarder f;
    f.dictionaries = dictionaries_;
    ASSERT_EQ(Vml_Info_create(ctx_, doc_, f.prefixes, &f.reader), 0);
    ASSERT_EQ(Vml_startObject(f.reader), 0);
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &f);
    XML_SetElementHandler(parser, Forwarder::onStart, Forwarder::onEnd);
    XML_SetCharacterDataHandler(parser, Forwarder::onText);
    // A part that is not well-formed keeps what came before the fault.
    XML_Parse(parser, xml.data(), int(xml.size()), 1);
    XML_ParserFree(parser);
    // A group of its own for each part, so its children are the objects of this part alone.
    Edr_Object *sheet = group(root_);
    long err = f.err != 0 ? f.err : Vml_emitShape(f.reader, sheet, nullptr, nullptr, nullptr);
    if (err != 0) {
      ++counts->failures;
      ADD_FAILURE() << where << " gives " << err;
    }
    std::vector<Edr_Object *> drawn = children(sheet);
    // The index pairing below rests on this: one drawn child for each flag, in document order.
    EXPECT_EQ(drawn.size(), f.notes.size()) << where;
    for (size_t i = 0; i < drawn.size(); ++i) {
      ++counts->emitted;
      RulePtr rule;
      attributeRule(drawn[i], &rule);
      const bool hidden = rule.rule != nullptr && Edr_StyleRule_getPropertyValue(
                                                      rule.rule, Edr_Style_PropertyType_Display) ==
                                                      Edr_Style_PropertyValue_None;
      // The bounds check keeps a count mismatch, already reported above, from reading past the
      // flags.
      if (i < f.notes.size() && f.notes[i]) {
        ++counts->notes;
        EXPECT_TRUE(hidden) << where << ": comment " << i;
      }
      if (hidden) ++counts->hidden;
    }
    Vml_Info_destroy(f.reader);
    Ooxml_clearPrefixTable(f.prefixes);
    ++counts->parts;
  }

  Ooxml_TagNameList dictionaries_[Ooxml_NamespaceCount] = {};
};

TEST_F(VmlInfoCorpus, SheetCommentsAreDrawnHidden) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  std::vector<std::string> files;
  for (const auto &e : std::filesystem::directory_iterator(qz_test::corpusPath("sheet")))
    if (std::regex_match(e.path().filename().string(), std::regex(R"(.*\.(xlsx|xlsm))", std::regex::icase)))
      files.push_back(e.path().string());
  // Directory order is unspecified; sorting keeps the order of reported failures stable.
  std::sort(files.begin(), files.end());
  Counts counts;
  int packages = 0;
  for (const std::string &file : files) {
    bool any = false;
    forMembers(file, std::regex(R"(.*\.vml)"), [&](const std::string &name, const std::string &xml) {
      any = true;
      forward(file + ":" + name, xml, &counts);
    });
    if (any) ++packages;
  }
  // These totals describe the corpus itself, so adding or removing a workbook with VML means
  // updating them.
  EXPECT_EQ(packages, 14);
  EXPECT_EQ(counts.parts, 24);
  EXPECT_EQ(counts.failures, 0);
  // Comments are hidden by their client data; shapes hidden by their style count too.
  EXPECT_EQ(counts.notes, 147);
  EXPECT_GE(counts.hidden, counts.notes);
  std::printf("%d parts, %d objects emitted, %d comments, %d hidden\n", counts.parts, counts.emitted, counts.notes,
              counts.hidden);
}

}  // namespace
