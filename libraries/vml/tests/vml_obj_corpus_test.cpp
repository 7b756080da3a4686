// VML object records over the corpus: every VML element of the word-processing parts with w:pict and of
// the spreadsheets' VML drawing parts makes its record and parses its attributes with 0, child elements
// applied to the enclosing object; cell comments come out hidden.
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
#include "testsupport/testsupport.h"
#include "vml/vml_info.h"
#include "vml/vml_obj.h"
#include "xml/ooxml_tags.h"

namespace {


constexpr Ooxml_TagId kClientData = 0x1F000001;
constexpr Ooxml_TagId kWrap = 0x21000001;

// Tallies of one walk.
struct Counts {
  int parts = 0;
  int objects = 0;
  int failures = 0;
  int clientData = 0;
  int hiddenNotes = 0;
  int malformed = 0;
};

// A small dispatch in the reader's manner: objects nest in the enclosing group, shape types go to the root,
// and the wrap, client-data and text-box elements change the object on top.
struct Walk {
  Ooxml_TagNameList *dictionaries;
  char *prefixes[Ooxml_NamespaceCount] = {};
  std::vector<std::vector<char *>> saved;
  Vml_Obj *root = nullptr;
  std::vector<Vml_Obj *> objects;
  std::vector<bool> isObject;
  Counts *counts;
  std::string where;

  Walk(Ooxml_TagNameList *d, Counts *c, std::string w) : dictionaries(d), counts(c), where(std::move(w)) {
    EXPECT_EQ(Vml_Obj_create(Vml_Kind_Group, &root), 0);
    objects.push_back(root);
  }
  ~Walk() {
    Vml_Obj_cleanup(nullptr, root);
    Ooxml_clearPrefixTable(prefixes);
  }

  void start(const char *name, const char **atts) {
    std::vector<char *> save(Ooxml_NamespaceCount, nullptr);
    EXPECT_EQ(Ooxml_processXmlns(save.data(), prefixes, atts, 0), 1);
    saved.push_back(std::move(save));
    Ooxml_TagId id = Ooxml_getTagId(name, prefixes, dictionaries);
    Vml_Obj *top = objects.back();
    isObject.push_back(Vml_isObjectElement(id));
    if (Vml_isObjectElement(id)) {
      Vml_Obj *o = nullptr;
      ASSERT_EQ(Vml_Obj_create(id, &o), 0);
      // Malformed nesting (a drawing element inside a non-group) is owned by the root.
      Vml_Obj *owner = top->kind == Vml_Kind_Group ? top : root;
      if (id == Vml_Kind_ShapeType)
        ASSERT_EQ(Vml_Group_addShapeType(&root->u.group, o), 0);
      else
        ASSERT_EQ(Vml_Group_addChild(&owner->u.group, o), 0);
      long err = Vml_Obj_parseAtts(o, top, root, atts, prefixes);
      ++counts->objects;
      if (err != 0) {
        ++counts->failures;
        ADD_FAILURE() << where << ": " << name << " gives " << err;
      }
      objects.push_back(o);
    } else if (id == kClientData) {
      ++counts->clientData;
      int before = top->hidden;
      Vml_parseClientData(top, atts);
      const char *type = Vml_getAttribute(atts, "ObjectType");
      if (type != nullptr && std::string(type) == "Note") {
        EXPECT_EQ(top->hidden, 1) << where;
        ++counts->hiddenNotes;
      } else {
        EXPECT_EQ(top->hidden, before) << where;
      }
    } else if (id == kWrap) {
      Vml_parseTextWrapping(top, atts);
    } else if (id == Vml_Kind_TextBox) {
      Vml_parseTextBox(top, atts);
    }
  }

  void end() {
    if (isObject.back()) objects.pop_back();
    isObject.pop_back();
    Ooxml_restoreXmlns(saved.back().data(), prefixes);
    saved.pop_back();
  }

  static void onStart(void *user, const XML_Char *name, const XML_Char **atts) {
    static_cast<Walk *>(user)->start(name, atts);
  }
  static void onEnd(void *user, const XML_Char *) { static_cast<Walk *>(user)->end(); }
};

class VmlObjCorpus : public qz_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(Zip_initialise(), 0);
    ASSERT_EQ(Ooxml_setTagNameDictionaries(dictionaries_), 0);
  }
  void TearDown() override {
    Ooxml_freeTagNameDictionaries(dictionaries_);
    Zip_finalise();
    EngineTest::TearDown();
  }

  // Each member whose name matches, handed over whole.
  template <typename F>
  void forMembers(const std::string &path, const std::regex &names, F &&f) {
    File *file = openFile(path, File_Flag_Read);
    if (file == nullptr) return;
    vml_test::forZipMembers(ctx_, file, names, f);
    File_close(file);
  }

  void walk(const std::string &where, const std::string &xml, Counts *counts) {
    Walk w(dictionaries_, counts, where);
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &w);
    XML_SetElementHandler(parser, Walk::onStart, Walk::onEnd);
    // Legacy VML parts may hold HTML that is not well-formed XML; what comes before the fault still counts.
    if (XML_Parse(parser, xml.data(), int(xml.size()), 1) != XML_STATUS_OK) ++counts->malformed;
    XML_ParserFree(parser);
    ++counts->parts;
  }

  // Walks the matching parts of every package with one of the extensions in the corpus directory.
  void walkAll(const std::string &dir, const std::regex &packages, const std::regex &parts, const char *needle,
               Counts *counts, int *packageCount) {
    std::vector<std::string> files;
    for (const auto &e : std::filesystem::directory_iterator(qz_test::corpusPath(dir)))
      if (std::regex_match(e.path().filename().string(), packages)) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    for (const std::string &file : files) {
      bool any = false;
      forMembers(file, parts, [&](const std::string &name, const std::string &xml) {
        if (xml.find(needle) == std::string::npos) return;
        any = true;
        walk(file + ":" + name, xml, counts);
      });
      if (any) ++*packageCount;
    }
  }

  Ooxml_TagNameList dictionaries_[Ooxml_NamespaceCount] = {};
};

TEST_F(VmlObjCorpus, WordPicturesAndSheetComments) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  Counts word;
  int wordPackages = 0;
  walkAll("doc", std::regex(R"(.*\.(docx|docm|dotx|dotm))", std::regex::icase), std::regex(R"(word/[^/]*\.xml)"),
          "<w:pict", &word, &wordPackages);
  EXPECT_EQ(wordPackages, 11);
  EXPECT_GT(word.objects, 0);
  EXPECT_EQ(word.failures, 0);

  Counts sheet;
  int sheetPackages = 0;
  walkAll("sheet", std::regex(R"(.*\.(xlsx|xlsm))", std::regex::icase), std::regex(R"(.*\.vml)"), "", &sheet,
          &sheetPackages);
  EXPECT_EQ(sheetPackages, 14);
  EXPECT_EQ(sheet.parts, 24);
  EXPECT_EQ(sheet.failures, 0);
  // 247 x:ClientData stand in the parts' text; one part is not well-formed (an unclosed <br> in a comment)
  // and its last one lies past the fault.
  EXPECT_EQ(sheet.malformed, 1);
  EXPECT_EQ(sheet.clientData, 246);
  EXPECT_EQ(sheet.hiddenNotes, 147);
  std::printf(
      "word: %d parts, %d objects, %d malformed; sheet: %d parts, %d objects, %d malformed, %d client data, "
      "%d hidden notes\n",
      word.parts, word.objects, word.malformed, sheet.parts, sheet.objects, sheet.malformed, sheet.clientData,
      sheet.hiddenNotes);
}

}  // namespace
