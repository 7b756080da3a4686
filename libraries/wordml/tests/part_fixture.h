// Reading one part through the importer's own nodes: a package holding the part, the OOXML context with its
// tag names, the import's records, and the nodes the test asks for.
#pragma once

#include "wordml_fixture.h"

#include "package/opc.h"
#include "wordml/numbering_parser.h"
#include "wordml/settings.h"
#include "wordml/styles.h"
#include "wordml/theme.h"

#include <functional>

namespace wordml_test {

// Goes into the start tag of a part's root element to bind the prefix a, which the drawing
// elements in the test's XML then use.
constexpr const char *kDrawingNs = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";

// A test first fills the nodes it needs with build or buildSlot, then calls parse or
// parsePackagePart, and then reads the result through the accessors. The models live in info_
// until TearDown.
class PartTest : public WordmlTest {
 protected:
  // The number of rows shared by all nodes of a test. build checks that the creators stay within
  // it.
  static constexpr int64_t kRows = 512;

  void SetUp() override {
    WordmlTest::SetUp();
    // The dictionaries come first since the parser needs them to recognise tag names; TearDown
    // gives them back.
    ASSERT_EQ(Ooxml_setTagNameDictionaries(ooxml_.dictionaries), 0);
    ooxml_.context = ctx_;
    ooxml_.document = doc_;
    info_.context = ctx_;
    info_.document = doc_;
    // All three records point at the same OOXML context and document, so the parser and the models
    // work on the same state.
    info_.ooxmlContext = &ooxml_;
    global_.ooxmlContext = &ooxml_;
    global_.document = doc_;
    global_.info = &info_;
    // One zeroed block holds a node for each slot, followed by the 512 rows. Slots that are never
    // built stay empty.
    nodes_ = static_cast<Drml_Parser_TableNode *>(
        Pal_Mem_calloc(1, sizeof(Drml_Parser_TableNode) * Wordml_SlotCount + sizeof(Drml_Parser_TableRow) * kRows));
    ASSERT_NE(nodes_, nullptr);
    // The rows begin right behind the last node; each creator takes its rows from here and moves
    // the cursor on.
    cursor_ = reinterpret_cast<Drml_Parser_TableRow *>(nodes_ + Wordml_SlotCount);
  }
  void TearDown() override {
    // The models go first, while the package and the document still exist, and the base class
    // comes last because it owns the context and the document.
    dropModels();
    // This frees the rows too, as they share the block with the nodes.
    Pal_Mem_free(nodes_);
    closePackage();
    Ooxml_freeTagNameDictionaries(ooxml_.dictionaries);
    WordmlTest::TearDown();
  }

  // Virtual, so a derived fixture can add models of its own. The parsing contexts are finalised
  // before the models they helped to fill.
  virtual void dropModels() {
    Numbering_finaliseNumberingMlContext(&global_);
    Styles_finaliseStylesMlContext(&global_);
    Numbering_destroy(static_cast<Numbering *>(info_.numbering));
    info_.numbering = nullptr;
    Styles_destroy(static_cast<Styles *>(info_.styles));
    info_.styles = nullptr;
    Theme_destroy(static_cast<Theme *>(info_.theme));
    info_.theme = nullptr;
    Settings_destroy(static_cast<Settings *>(info_.settings));
    info_.settings = nullptr;
  }

  void closePackage() {
    // The package was created from the file, so it is closed first. Both pointers are cleared
    // because this runs before each parse and again in TearDown.
    if (package_ != nullptr) Opc_destroy(package_);
    package_ = nullptr;
    if (file_ != nullptr) File_close(file_);
    file_ = nullptr;
  }

  // Fills a node with a creator of the table block.
  void build(Wordml_TableCreateFn create) {
    // The cursor is kept to check that a creator never moves it back. An unchanged cursor is
    // allowed.
    Drml_Parser_TableRow *before = cursor_;
    // The cursor goes in by address, so each creator continues where the previous one stopped and
    // several nodes share the row area.
    ASSERT_EQ(create(nullptr, nodes_, &cursor_, &global_), 0);
    ASSERT_LE(cursor_ - reinterpret_cast<Drml_Parser_TableRow *>(nodes_ + Wordml_SlotCount), kRows);
    ASSERT_GE(cursor_, before);
  }

  // Fills the node of a slot with the library's own creator.
  void buildSlot(int32_t slot) {
    Wordml_Hooks hooks{};
    // The creator comes from the built-in table, whatever hooks the test has installed.
    Wordml_getBuiltInHooks(&hooks);
    ASSERT_NE(hooks.tables[slot].create, nullptr) << slot;
    build(hooks.tables[slot].create);
  }

  // Parses the part of a package file that the main part's relationship of the type names; *found says
  // whether it has one.
  long parsePackagePart(const std::string &path, int32_t slot, const char *type, bool *found) {
    *found = false;
    // Drops the package of an earlier call, so one test can go through many files.
    closePackage();
    qz_test::UrlPtr url(urlOf(path));
    uint32_t granted = 0;
    long err = File_open(url.get(), File_Flag_Read, &file_, &granted, ctx_);
    // On failure, whatever was opened stays in the members, and the next closePackage takes care
    // of it.
    if (err == 0) err = Opc_createFromFile(ctx_, file_, Opc_Flag_Read, &package_);
    if (err != 0) return err;
    ooxml_.package = package_;
    info_.package = package_;
    char16_t *main = nullptr;
    err = Ooxml_Opc_getMainTargetName(package_, "officeDocument", &main);
    // A package without a main part is no error: the result is 0 and *found stays false.
    if (err != 0 || main == nullptr) return err;
    Opc_Rels *rels = nullptr;
    err = Opc_Rels_open(package_, main, &rels);
    Pal_Mem_free(main);
    // A main part without relationships cannot name the wanted part, so this too counts as not
    // found.
    if (err == Opc_Err_NoSuchPart) return 0;
    if (err != 0) return err;
    char16_t *name = nullptr;
    err = Ooxml_Opc_getTargetName(rels, type, 1, &name);
    if (err == 0 && name != nullptr) {
      *found = true;
      char *prefixes[Ooxml_NamespaceCount] = {};
      err = Drml_Parser_parse(&global_, name, prefixes, &ooxml_, package_, rels, nullptr, &nodes_[slot], nullptr,
                              nullptr, nullptr);
      Ooxml_clearPrefixTable(prefixes);
      // The relationship exists but its part does not. That is tolerated, with *found left true.
      if (err == Opc_Err_NoSuchPart) err = 0;
    }
    Pal_Mem_free(name);
    Opc_Rels_close(rels);
    return err;
  }

  // Parses xml as a part through the node of a slot.
  long parse(int32_t slot, const std::string &xml) {
    closePackage();
    // The smallest package that will do: the content types and the part itself. It has no
    // relationships, which is why none are passed to the parser below.
    std::string zip = qz_test::storedZip(
        {{"[Content_Types].xml",
          "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'><Default Extension='xml' "
          "ContentType='application/xml'/></Types>"},
         {"part.xml", xml}});
    // The counter lives on between calls and gives each package its own file name: part0.zip,
    // part1.zip and so on.
    static int n = 0;
    file_ = fileWith(zip, "part" + std::to_string(n++) + ".zip");
    // Without a file there is no library error to pass on, so -1 stands in for one.
    if (file_ == nullptr) return -1;
    long err = Opc_createFromFile(ctx_, file_, Opc_Flag_Read, &package_);
    if (err != 0) return err;
    ooxml_.package = package_;
    info_.package = package_;
    char *prefixes[Ooxml_NamespaceCount] = {};
    err = Drml_Parser_parse(&global_, u"/part.xml", prefixes, &ooxml_, package_, nullptr, nullptr, &nodes_[slot],
                            nullptr, nullptr, nullptr);
    // The prefixes collected during parsing are freed whether it succeeded or not.
    Ooxml_clearPrefixTable(prefixes);
    return err;
  }

  // The accessors only cast the pointers in info_, which start as null. The fixture keeps
  // ownership, so a test must not destroy what they return.
  Settings *settings() { return static_cast<Settings *>(info_.settings); }
  Styles *styles() { return static_cast<Styles *>(info_.styles); }
  Numbering *numbering() { return static_cast<Numbering *>(info_.numbering); }
  Theme *theme() { return static_cast<Theme *>(info_.theme); }

  Ooxml_Context ooxml_{};
  WordmlInfo info_{};
  WordmlGlobalUserData global_{};
  Drml_Parser_TableNode *nodes_ = nullptr;
  Drml_Parser_TableRow *cursor_ = nullptr;
  // Has to stay open as long as package_ is in use.
  File *file_ = nullptr;
  Opc *package_ = nullptr;
};

}  // namespace wordml_test
