// Ink in word-processing packages saved: ink read from a content part and left alone comes back as it was
// read, changed ink is written anew into its part, and ink drawn into the document gets a part, an
// Override content type and a relationship of its own; each saved package loads again with its ink. The
// saved packages are kept for a reader in the directory the test prints.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>

#include "api/tavelo.h"
#include "drawing/drawinginfo.h"
#include "drawing/drawingqueries.h"
#include "drawing/inkml.h"
#include "drawing/picture.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "edr/traverse.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"
#include "testsupport/xmlpart.h"
#include "wasp/path.h"
#include "wordml/wordml.h"

namespace {

namespace fs = std::filesystem;
using tavelotest::Completion;
using tavelotest::onSaved;

// One inch in the model's units, 65536. It corresponds to 914400 EMU in the saved XML.
constexpr int32_t kInch = 0x10000;

// One trace of three points, each X, Y and F. At 1000 units to the centimetre it runs from 1000 to
// 3540 across, 2.54 cm or one inch, and from 1000 to 2270 down, 1.27 cm or half an inch. That
// agrees with the 914400 by 457200 EMU the drawing in inkDocx gives.
const char kInk[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<inkml:ink xmlns:inkml=\"http://www.w3.org/2003/InkML\"><inkml:definitions><inkml:context xml:id=\"ctx0\">"
    "<inkml:inkSource xml:id=\"inkSrc0\"><inkml:traceFormat><inkml:channel name=\"X\" type=\"integer\" "
    "min=\"-2.14748E9\" max=\"2.14748E9\" units=\"cm\"/><inkml:channel name=\"Y\" type=\"integer\" "
    "min=\"-2.14748E9\" max=\"2.14748E9\" units=\"cm\"/><inkml:channel name=\"F\" type=\"integer\" "
    "max=\"32767\" units=\"dev\"/></inkml:traceFormat><inkml:channelProperties><inkml:channelProperty "
    "channel=\"X\" name=\"resolution\" value=\"1000\" units=\"1/cm\"/><inkml:channelProperty channel=\"Y\" "
    "name=\"resolution\" value=\"1000\" units=\"1/cm\"/><inkml:channelProperty channel=\"F\" "
    "name=\"resolution\" value=\"0\" units=\"1/dev\"/></inkml:channelProperties></inkml:inkSource>"
    "</inkml:context><inkml:brush xml:id=\"br0\"><inkml:brushProperty name=\"width\" value=\"0.05\" "
    "units=\"cm\"/><inkml:brushProperty name=\"height\" value=\"0.05\" units=\"cm\"/><inkml:brushProperty "
    "name=\"color\" value=\"#0000FF\"/></inkml:brush></inkml:definitions><inkml:trace contextRef=\"#ctx0\" "
    "brushRef=\"#br0\">1000 1000 16383, 3540 1000 16383, 3540 2270 16383</inkml:trace></inkml:ink>";

const char kStyles[] =
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:style "
    "w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style></w:styles>";
const char kSettings[] =
    "<w:settings xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:defaultTabStop "
    "w:val=\"708\"/></w:settings>";
// Only the relationships, without the element around them, so that both source documents can use
// them: one adds the ink as rId5, the other nothing.
const std::string kStylesAndSettings =
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings\" "
    "Target=\"settings.xml\"/>";

// A one-page document whose first paragraph holds an inline drawing of the ink in word/ink/ink1.xml.
std::string inkDocx() {
  // The common start of the relationship types; officeDocument and customXml are appended to it
  // below.
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  return qz_test::storedZip(
      {{"[Content_Types].xml",
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
        "PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "<Override PartName=\"/word/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
        "<Override PartName=\"/word/settings.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
        "<Override PartName=\"/word/ink/ink1.xml\" ContentType=\"application/inkml+xml\"/></Types>"},
       {"_rels/.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"" +
            rel + "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
       {"word/_rels/document.xml.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId5\" Type=\"" +
            rel + "customXml\" Target=\"ink/ink1.xml\"/>" + kStylesAndSettings + "</Relationships>"},
       {"word/styles.xml", kStyles},
       {"word/settings.xml", kSettings},
       {"word/ink/ink1.xml", kInk},
       {"word/document.xml",
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
        "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><w:body><w:p><w:r><w:t>Ink </w:t></w:r>"
        "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"914400\" "
        "cy=\"457200\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:docPr id=\"1\" name=\"Ink 1\"/>"
        "<wp:cNvGraphicFramePr/><a:graphic><a:graphicData "
        "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingInk\"><w14:contentPart bwMode=\"auto\" "
        "r:id=\"rId5\"><w14:nvContentPartPr><w14:cNvContentPartPr/></w14:nvContentPartPr><w14:xfrm>"
        "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"457200\"/></w14:xfrm></w14:contentPart>"
        "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>"
        "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
        "w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr>"
        "</w:body></w:document>"}});
}

// Used where a part must be named exactly once, which a plain find could not tell from twice.
size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The search key and its result. The group starts as null and is a claimed handle after a match.
struct Found {
  uint32_t type;  // 0: the first drawing group
  Edr_Object *group;
};

// Called for each object of the walk until it sets stop. Objects that are not groups are passed
// over before their type is asked for.
long findGroup(Edr *edr, Edr_Object *object, int *stop, int *, void *data) {
  auto *f = static_cast<Found *>(data);
  if (!Edr_Obj_isGroup(edr, object)) return 0;
  uint32_t type = 0;
  Edr_Obj_getGroupType(edr, object, &type);
  // For type 0 the document's own notion of a drawing decides; for any other value, equality with
  // the group's type.
  if (f->type != 0 ? type != f->type : !Edr_Drawing_isDrawing(edr, object)) return 0;
  *stop = 1;
  return Edr_Obj_claimHandle(edr, object, &f->group);
}

// A claimed group appended to the parent (unattached without one).
struct Group {
  // Borrowed from the loaded document, which must outlive this object because the destructor needs
  // it.
  Edr *edr;
  // Released by the destructor, so a Group must not be copied: both copies would release the same
  // handle.
  Edr_Object *object = nullptr;
  // Without a parent the group starts a tree of its own that can be filled before it is inserted
  // anywhere. The check is an EXPECT because a constructor cannot use ASSERT; after a failure the
  // object may still be null.
  Group(Edr *e, Edr_Object *parent, uint32_t type) : edr(e) {
    EXPECT_EQ(Edr_Primitive_group(edr, parent,
                                  parent != nullptr ? Edr_InsertPosition_LastChild : Edr_InsertPosition_Unattached,
                                  type, &object),
              0);
  }
  // Gives up the handle only and removes nothing from the tree. Nested Groups go in reverse order
  // of their making, children before parents.
  ~Group() {
    if (object != nullptr) Edr_Obj_releaseHandle(edr, object);
  }
};

// Fixture for a save and reload: SetUp writes the ink document for the test, load opens it or a
// saved package, and save returns the package's path so that its parts can be read and the file
// loaded again. One document is open at a time.
class DocxInkSave : public tavelotest::Library {
 protected:
  void SetUp() override {
    Library::SetUp();
    // The skip leaves SetUp before kept_ is set, so TearDown then prints no directory.
    for (const char *tool : {"unzip", "xmllint"})
      if (!qz_test::haveCommand(tool)) GTEST_SKIP() << "no " << tool;
    kept_ = (fs::temp_directory_path() / "qz-docx-ink-save").string();
    fs::create_directories(kept_ + "/tmp");
    ASSERT_EQ(TaveloLib_setTempPath(lib_, (kept_ + "/tmp").c_str()), 0);
    // Each test its own source: ctest runs the tests of the file side by side.
    source_ = kept_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-source.docx";
    // Written afresh for each test, so a package left by an earlier run cannot influence it.
    qz_test::writeFile(source_, inkDocx());
  }
  void TearDown() override {
    // The document goes before the library it was loaded through.
    close();
    Library::TearDown();
    if (!kept_.empty()) std::printf("saved packages kept in %s\n", kept_.c_str());
  }
  // Setting doc_ back to null lets this be called again, as load and TearDown both do. Models and
  // ink records taken from the document must not be used afterwards.
  void close() {
    if (doc_ != nullptr) TaveloDoc_destroy(doc_);
    doc_ = nullptr;
  }

  // Closes the document loaded before, so a test must copy out what it wants to compare before it
  // loads the saved package. Null means the load failed.
  Edr *load(const std::string &path) {
    close();
    EXPECT_EQ(TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc_), 0);
    if (doc_ == nullptr) return nullptr;
    tavelotest::Watchdog watchdog("load");
    int pages = 0;
    EXPECT_EQ(TaveloDoc_getNumPages(doc_, &pages), 0);
    return doc_->edr;
  }

  // Saves the loaded document; the saved package's path.
  std::string save(const std::string &name) {
    const std::string target = kept_ + "/" + name;
    // Filled in by the completion callback, so it has to stay alive until called is set; the wait
    // below sees to that.
    Completion c;
    tavelotest::Watchdog watchdog("save");
    const long err = TaveloDoc_save(doc_, target.c_str(), 0, onSaved, &c);
    EXPECT_EQ(err, 0);
    // The path is returned even when the save failed. The failure is already recorded, and there
    // is no completion to wait for.
    if (err != 0) return target;
    std::unique_lock<std::mutex> lock(c.mutex);
    // Waits on the flag and not just on a signal, so a save that finished before this point does
    // not block.
    c.changed.wait(lock, [&] { return c.called; });
    EXPECT_EQ(c.error, 0);
    EXPECT_EQ(c.state, 0);
    return target;
  }

  // The first match in traversal order, as a claimed handle the caller releases; null when there
  // is none.
  Edr_Object *find(Edr *edr, uint32_t type) {
    Found f{type, nullptr};
    Edr_Object *root = nullptr;
    EXPECT_EQ(Edr_getRoot(edr, &root), 0);
    EXPECT_EQ(Edr_traverseHandle(edr, findGroup, nullptr, &f, 1, root), 0);
    Edr_Obj_releaseHandle(edr, root);
    return f.group;
  }

  // The ink record of the first drawing, not copied; null without one.
  InkML_Info *inkOf(Edr *edr) {
    Edr_Object *drawing = find(edr, 0);
    if (drawing == nullptr) return nullptr;
    InkML_Info *info = nullptr;
    EXPECT_EQ(Edr_Drawing_getInkMlInfo(edr, drawing, &info), 0);
    // The handle can go before the record is returned, since the record stays with the document.
    // It is good only while that document is open.
    Edr_Obj_releaseHandle(edr, drawing);
    return info;
  }

  // The saved package passes unzip -t and its main part and ink parts xmllint.
  void expectSound(const std::string &package, const std::string &inkPart) {
    int status = 0;
    // Error output is joined to the normal output, so a failure message shows what the tool said.
    std::string out = qz_test::runCommand("unzip -tq '" + package + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    for (const std::string &member : {std::string("word/document.xml"), inkPart}) {
      // Named after the package, because tests running side by side each check a package of their
      // own. The second member overwrites the first, which has been checked by then.
      const std::string check = package + ".check.xml";
      qz_test::writeFile(check, qz_test::zipMember(package, member));
      // Checks that the member is well-formed. An empty one fails as well, since it has no root
      // element.
      out = qz_test::runCommand("xmllint --noout '" + check + "' 2>&1", &status);
      EXPECT_EQ(status, 0) << member << ": " << out;
    }
  }

  std::string kept_;
  std::string source_;
  TaveloDoc *doc_ = nullptr;
};

// Unchanged ink is replayed: the part is the source's, byte for byte.
TEST_F(DocxInkSave, UnchangedInkKeepsItsPart) {
  Edr *edr = load(source_);
  ASSERT_NE(edr, nullptr);
  InkML_Info *info = inkOf(edr);
  ASSERT_NE(info, nullptr);
  // Loading alone must not mark the ink as edited, otherwise the save would write it anew.
  EXPECT_EQ(InkML_Info_isEdited(info), 0);
  const std::string package = save("ink-unchanged.docx");
  // Compared as raw bytes and not in canonical form, so even a change of spacing or attribute
  // order in the part counts as a failure.
  EXPECT_EQ(qz_test::zipMember(package, "word/ink/ink1.xml"), qz_test::zipMember(source_, "word/ink/ink1.xml"));
  const std::string xml = qz_test::zipMember(package, "word/document.xml");
  // The drawing must go on naming the relationship that leads to the kept part.
  EXPECT_NE(xml.find("r:id=\"rId5\""), std::string::npos) << xml;
  expectSound(package, "word/ink/ink1.xml");
}

// Ink scaled to twice its size is written anew into its part, which keeps its one Override and reloads as
// ink twice as wide as the source's.
TEST_F(DocxInkSave, ChangedInkIsWrittenIntoItsPartAndReloads) {
  Edr *edr = load(source_);
  ASSERT_NE(edr, nullptr);
  InkML_Info *info = inkOf(edr);
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->path, nullptr);
  // Taken as a number now, because the record goes with the document when the package is loaded
  // further down.
  const int32_t sourceWidth = info->bounds.x1 - info->bounds.x0;
  // With a width of 0 the doubled width would be 0 too, and the comparison at the end would prove
  // nothing.
  ASSERT_GT(sourceWidth, 0);
  Edr_Object *drawing = find(edr, 0);
  ASSERT_NE(drawing, nullptr);
  // Factors are in 16.16 fixed point: 0x10000 is 1.0, so both directions are doubled.
  ASSERT_EQ(Edr_Drawing_scaleInk(edr, drawing, 2 * 0x10000, 2 * 0x10000), 0);
  Edr_Obj_releaseHandle(edr, drawing);
  // The record is fetched again and not taken from info, so the check does not rely on the old
  // pointer surviving the scaling.
  ASSERT_NE(InkML_Info_isEdited(inkOf(edr)), 0);

  const std::string package = save("ink-changed.docx");
  const std::string part = qz_test::zipMember(package, "word/ink/ink1.xml");
  // A part equal to the source's would mean that the old ink was replayed and the scaling lost.
  EXPECT_NE(part, qz_test::zipMember(source_, "word/ink/ink1.xml"));
  EXPECT_NE(part.find("<inkml:trace"), std::string::npos) << part;
  const std::string xml = qz_test::zipMember(package, "word/document.xml");
  // The drawing is written around the changed ink with the old relationship id, so no second
  // relationship is needed.
  EXPECT_NE(xml.find("<w14:contentPart bwMode=\"auto\" r:id=\"rId5\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<wp:cNvGraphicFramePr/>"), std::string::npos) << xml;
  const std::string types = qz_test::zipMember(package, "[Content_Types].xml");
  // Writing the part again must not add a second Override, and the check below asks the same of
  // the relationship.
  EXPECT_EQ(count(types, "PartName=\"/word/ink/ink1.xml\""), 1u) << types;
  const std::string rels = qz_test::zipMember(package, "word/_rels/document.xml.rels");
  EXPECT_EQ(count(rels, "Target=\"ink/ink1.xml\""), 1u) << rels;
  expectSound(package, "word/ink/ink1.xml");

  // This closes the first document, so edr and info are no longer usable from here on.
  Edr *again = load(package);
  ASSERT_NE(again, nullptr);
  InkML_Info *reloaded = inkOf(again);
  ASSERT_NE(reloaded, nullptr);
  ASSERT_NE(reloaded->path, nullptr);
  const int32_t width = reloaded->bounds.x1 - reloaded->bounds.x0;
  // The tolerance is a fiftieth of the source width, one hundredth of the doubled one. For a
  // source 65536 wide it allows 1310 either way around 131072, which leaves room for rounding to
  // the part's own units.
  EXPECT_NEAR(width, 2 * sourceWidth, sourceWidth / 50) << width << " against " << sourceWidth;
}

// Ink drawn into a document without any: a new part under word/ink with its Override, a customXml
// relationship the drawing names, and ink in the saved package when it is loaded again.
TEST_F(DocxInkSave, NewInkGetsAPartOfItsOwn) {
  const std::string plain = kept_ + "/plain-source.docx";
  {
    // The ink document without its drawing.
    std::string xml = qz_test::zipMember(source_, "word/document.xml");
    // The run that holds the drawing is cut out whole, from its start tag to its end tag; the run
    // with the text stays and keeps the paragraph in use.
    const size_t from = xml.find("<w:r><w:drawing>");
    const size_t to = xml.find("</w:drawing></w:r>");
    ASSERT_NE(from, std::string::npos);
    // to is where the closing tags begin, so their length is added to take them out as well.
    xml.erase(from, to + strlen("</w:drawing></w:r>") - from);
    // Neither the ink part nor the rId5 relationship goes into this package, so the ink found in
    // the saved one can only come from the insertion below.
    qz_test::writeFile(plain, qz_test::storedZip(
                                  {{"[Content_Types].xml", qz_test::zipMember(source_, "[Content_Types].xml")},
                                   {"_rels/.rels", qz_test::zipMember(source_, "_rels/.rels")},
                                   {"word/_rels/document.xml.rels",
                                    "<Relationships "
                                    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                                        kStylesAndSettings + "</Relationships>"},
                                   {"word/styles.xml", kStyles},
                                   {"word/settings.xml", kSettings},
                                   {"word/document.xml", xml}}));
  }
  Edr *edr = load(plain);
  ASSERT_NE(edr, nullptr);
  // The first paragraph, into which the finished run is inserted. Its handle is needed until then
  // and released after the block.
  Edr_Object *paragraph = find(edr, Wordml_Group_paragraph);
  ASSERT_NE(paragraph, nullptr);

  Wasp_Path *path = nullptr;
  ASSERT_EQ(Wasp_Path_create(&path, kInch), 0);
  // One inch along x, then half an inch along negative y, so the path's bounds are 1 by 1/2 inch.
  ASSERT_EQ(Wasp_Path_moveTo(path, 0, 0), 0);
  ASSERT_EQ(Wasp_Path_lineTo(path, kInch, 0), 0);
  ASSERT_EQ(Wasp_Path_lineTo(path, kInch, -kInch / 2), 0);
  {
    // The drawing an ink insertion builds: the drawing, its inline anchor, a holder, a block and the group
    // the ink goes into.
    Group run(edr, nullptr, Wordml_Group_textGroup);
    // The group type that marks a drawing is asked of the document and not taken from a constant.
    // find with type 0 relies on the same notion after the reload.
    Group drawing(edr, run.object, static_cast<uint32_t>(Edr_Drawing_getDrawingTypeRef(edr)));
    int32_t id = 0;
    ASSERT_EQ(Edr_Obj_assignUniqueId(edr, drawing.object, &id), 0);
    Group anchor(edr, drawing.object, 0);
    ASSERT_EQ(Edr_Obj_setPictureTextWrap(edr, anchor.object, Edr_Style_PropertyValue_Inline, 0, 0), 0);
    // The anchor gets the size of the path's bounds, 65536 by 32768 units, which the saved
    // wp:extent must give as 914400 by 457200 EMU.
    ASSERT_EQ(Edr_Obj_setPictureSize(edr, anchor.object, kInch, kInch / 2, 1), 0);
    Group holder(edr, anchor.object, 0);
    Group block(edr, holder.object, 0);
    Group target(edr, block.object, 0);
    // The ink goes into the innermost group while the tree is still unattached. In integer
    // division kInch / 20 is 3276, about a twentieth of an inch.
    ASSERT_EQ(Edr_Obj_insertInkInGroup(edr, target.object, path, kInch / 20, kInch / 20, 0x00FF00FF, 0, 1), 0);
    // Appends the complete run after the paragraph's text. The Groups release their handles at the
    // end of the block, when the paragraph already holds the run.
    ASSERT_EQ(Edr_insertObject(edr, paragraph, Edr_InsertPosition_LastChild, run.object, nullptr), 0);
    // Asked before saving: if the model did not take this drawing for new ink, the checks on the
    // saved part below would fail for a less obvious reason.
    ASSERT_NE(Edr_Drawing_isWordmlNewInk(edr, drawing.object), 0);
  }
  Edr_Obj_releaseHandle(edr, paragraph);
  // The path remains the test's own after the insertion, so it is destroyed here.
  Wasp_Path_destroy(path);

  const std::string package = save("ink-new.docx");
  const std::string xml = qz_test::zipMember(package, "word/document.xml");
  // The match refers to characters inside xml, so xml must stay unchanged for as long as id is
  // read.
  std::smatch id;
  ASSERT_TRUE(std::regex_search(xml, id, std::regex("<w14:contentPart bwMode=\"auto\" r:id=\"(rId[0-9]+)\">")))
      << xml;
  EXPECT_NE(xml.find("<wp:extent cx=\"914400\" cy=\"457200\"/>"), std::string::npos) << xml;
  const std::string rels = qz_test::zipMember(package, "word/_rels/document.xml.rels");
  std::smatch target;
  // The pattern is built from the id just found, so it accepts only the relationship that the
  // drawing really names, and captures its target.
  ASSERT_TRUE(std::regex_search(rels, target,
                                std::regex("<Relationship Id=\"" + id[1].str() +
                                           "\" Type=\"[^\"]*/customXml\" Target=\"(ink/ink[0-9]+\\.xml)\"/>")))
      << rels;
  // The target is relative to the main part's folder: ink/ink1.xml becomes word/ink/ink1.xml here,
  // and /word/ink/ink1.xml in the content types.
  const std::string partName = "word/" + target[1].str();
  const std::string part = qz_test::zipMember(package, partName);
  EXPECT_NE(part.find("<inkml:trace"), std::string::npos) << part;
  const std::string types = qz_test::zipMember(package, "[Content_Types].xml");
  // The name and the type are matched in one string, so an Override of another part with the ink
  // type does not satisfy the check.
  EXPECT_NE(types.find("PartName=\"/" + partName + "\" ContentType=\"application/inkml+xml\""), std::string::npos)
      << types;
  expectSound(package, partName);

  // Reading the package back shows that part, content type and relationship work together, which
  // the text checks above test one at a time.
  Edr *again = load(package);
  ASSERT_NE(again, nullptr);
  InkML_Info *reloaded = inkOf(again);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_NE(reloaded->path, nullptr);
}

}  // namespace
