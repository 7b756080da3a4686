// Word-processing drawings saved after the model's geometry changed: an anchored picture moved, sent behind
// the text, new pictures added from a file, a VML shape moved; each saved package is kept for a reader in
// the directory the test prints.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>

#include "api/tavelo.h"
#include "drawing/drawingqueries.h"
#include "drawing/picture.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/imageurl.h"
#include "edr/primitives.h"
#include "edr/traverse.h"
#include "fs/filepath.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"
#include "testsupport/xmlpart.h"
#include "url/url.h"
#include "wordml/saveback.h"
#include "wordml/wordml.h"
#include "xml/xmltree.h"

namespace {

namespace fs = std::filesystem;
using tavelotest::Completion;
using tavelotest::onSaved;

// A 2 by 1 pixel PNG.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x7B, 0x40, 0xE8, 0xDD, 0x00, 0x00, 0x00,
    0x0F, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
    0x56, 0xC7, 0x2F, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// Each search resumes one character after the last hit, so overlapping matches count too: "aa" is
// found twice in "aaa". With no match the first find gives npos and the result is 0.
size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Carries the search into findGroup and the result out of it. The caller sets type and a null
// group; group stays null when nothing matches.
struct Found {
  uint32_t type;  // 0: the first drawing group
  Edr_Object *group;
};

// Traversal callback. Returning 0 with stop untouched lets the walk go on to the next object; a
// match sets stop, so the first match in traversal order wins.
long findGroup(Edr *edr, Edr_Object *object, int *stop, int *, void *data) {
  auto *f = static_cast<Found *>(data);
  if (!Edr_Obj_isGroup(edr, object)) return 0;
  uint32_t type = 0;
  Edr_Obj_getGroupType(edr, object, &type);
  // A type other than 0 must equal the group's own type. With 0 the type just read is ignored and
  // Edr_Drawing_isDrawing decides instead, so the two kinds of search never mix.
  if (f->type != 0 ? type != f->type : !Edr_Drawing_isDrawing(edr, object)) return 0;
  *stop = 1;
  // The handle stored is a claimed one, so whoever receives it must release it. The claim's error
  // code becomes the callback's own result.
  return Edr_Obj_claimHandle(edr, object, &f->group);
}

// Fixture for one document per test: load fills doc_ and hands out its model, the test changes the
// model, and save writes it into kept_ and returns the main part's XML. load does not close an
// earlier document, so a test calls it once. Saved packages have fixed names and are left on disk,
// so each test needs names of its own.
class DocxDrawingSave : public tavelotest::Library {
 protected:
  void SetUp() override {
    Library::SetUp();
    // The skip leaves SetUp while kept_ is still empty. TearDown runs all the same, which is why
    // it tests both doc_ and kept_ before using them.
    if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
    kept_ = (fs::temp_directory_path() / "qz-docx-drawing-save").string();
    fs::create_directories(kept_ + "/tmp");
    ASSERT_EQ(TaveloLib_setTempPath(lib_, (kept_ + "/tmp").c_str()), 0);
    TaveloLib_setTrackChangesEnabled(lib_, 1);
  }
  void TearDown() override {
    // The document was loaded through lib_, so it is destroyed before the base class tears down.
    if (doc_ != nullptr) TaveloDoc_destroy(doc_);
    Library::TearDown();
    if (!kept_.empty()) std::printf("saved packages kept in %s\n", kept_.c_str());
  }

  // The returned model belongs to doc_ and is not claimed for the caller: it must not be released,
  // and it is good only until TearDown. Null means that the load failed, so callers assert on it.
  Edr *load(const std::string &corpusName) {
    const std::string source = qz_test::corpusPath("doc/" + corpusName);
    EXPECT_EQ(TaveloLib_loadDocument(lib_, source.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc_), 0);
    if (doc_ == nullptr) return nullptr;
    tavelotest::Watchdog watchdog("load");
    int pages = 0;
    // The page count itself is not looked at; only the call's success matters before the model is
    // handed out.
    EXPECT_EQ(TaveloDoc_getNumPages(doc_, &pages), 0);
    return doc_->edr;
  }

  // Saves the loaded document; the saved main part.
  std::string save(const std::string &name) {
    const std::string target = kept_ + "/" + name;
    // The callback writes into this local object, so save must not return before the callback has
    // run.
    Completion c;
    tavelotest::Watchdog watchdog("save");
    const long err = TaveloDoc_save(doc_, target.c_str(), 0, onSaved, &c);
    EXPECT_EQ(err, 0);
    // A save that fails at the start returns here, as waiting for a completion that might not come
    // would hang the test until the watchdog.
    if (err != 0) return "";
    std::unique_lock<std::mutex> lock(c.mutex);
    // The predicate covers both a completion that came before the wait began and a wake-up without
    // one.
    c.changed.wait(lock, [&] { return c.called; });
    EXPECT_EQ(c.error, 0);
    EXPECT_EQ(c.state, 0);
    return qz_test::zipMember(target, "word/document.xml");
  }

  // The canonical form of a saved main part.
  std::string canonical(const std::string &name) {
    // The package must already have been written by save under the same name.
    const std::string xml = qz_test::zipMember(kept_ + "/" + name, "word/document.xml");
    // Each call overwrites this one scratch file, which does no harm as the output is read into a
    // string before the next call.
    qz_test::writeFile(kept_ + "/c14n.xml", xml);
    int status = 0;
    // Canonical XML fixes attribute order and writes empty elements as start and end tag, so two
    // parts that differ only in such spelling compare equal as strings.
    std::string out = qz_test::runCommand("xmllint --c14n '" + kept_ + "/c14n.xml'", &status);
    EXPECT_EQ(status, 0);
    return out;
  }

  // Returns a claimed handle that the caller must release, or null when no group matches. The root
  // handle is needed only for the walk and is released here.
  Edr_Object *find(Edr *edr, uint32_t type) {
    Found f{type, nullptr};
    Edr_Object *root = nullptr;
    EXPECT_EQ(Edr_getRoot(edr, &root), 0);
    EXPECT_EQ(Edr_traverseHandle(edr, findGroup, nullptr, &f, 1, root), 0);
    Edr_Obj_releaseHandle(edr, root);
    return f.group;
  }

  // In these tests the object that carries position and text wrap is the first child of the
  // drawing or pict group, so callers go through here before reading or setting either. The caller
  // releases the result.
  Edr_Object *firstChild(Edr *edr, Edr_Object *group) {
    Edr_Object *child = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(edr, group, &child), 0);
    return child;
  }

  // A new inline picture of the file, 2 by 1 inches, at the end of the first paragraph.
  void addPicture(Edr *edr, const std::string &file, Edr_Object **made = nullptr) {
    // Builds paragraph, run, picture, holder, image group and image object, each inside the one
    // before, with the last two under the holder that Edr_Obj_createPicture returns. A failed
    // ASSERT leaves only this function, not the calling test.
    Edr_Object *paragraph = find(edr, Wordml_Group_paragraph);
    ASSERT_NE(paragraph, nullptr);
    Edr_Object *run = nullptr, *picture = nullptr, *holder = nullptr, *image = nullptr, *imageObject = nullptr;
    ASSERT_EQ(Edr_Primitive_group(edr, paragraph, Edr_InsertPosition_LastChild, Wordml_Group_textGroup, &run), 0);
    // The model counts 65536 units to the inch, so this box is 2 by 1 inches. On saving it becomes
    // 2 * 914400 = 1828800 by 914400 EMU, the numbers the tests look for.
    const BoundingBox box{0, 0, 2 * 65536, 65536};
    ASSERT_EQ(Edr_Obj_createPicture(edr, run, Edr_InsertPosition_LastChild, nullptr, nullptr,
                                    Edr_Style_PropertyValue_Inline, 0, 0, 0, &box, &picture, &holder),
              0);
    ASSERT_EQ(Edr_Obj_setGroupType(edr, picture, Wordml_Group_drawingPicture), 0);
    int32_t id = 0;
    ASSERT_EQ(Edr_Obj_assignUniqueId(edr, picture, &id), 0);
    ASSERT_EQ(Edr_Primitive_group(edr, holder, Edr_InsertPosition_LastChild, 0, &image), 0);
    Url *url = nullptr;
    // Named as the library names the files it opens.
    ASSERT_EQ(Url_fromFilenameRoot(file.c_str(), &url, 0, 1), 0);
    ASSERT_EQ(Edr_Primitive_imageUrl(edr, image, Edr_InsertPosition_LastChild, &imageObject, url, 96, 0, 0, 0, 0,
                                     kEdrImageUrl_DefaultFlags),
              0);
    Url_destroy(url);
    // The loop below releases this function's own handle to the picture, so the caller gets a
    // second claim and must release it.
    if (made != nullptr) ASSERT_EQ(Edr_Obj_claimHandle(edr, picture, made), 0);
    for (Edr_Object *o : {paragraph, run, picture, holder, image, imageObject})
      if (o != nullptr) Edr_Obj_releaseHandle(edr, o);
  }

  // Empty until SetUp has got past its skip; TearDown takes that as nothing to report.
  std::string kept_;
  // Owned by the fixture, whether set by load or by a test that loads a file itself.
  TaveloDoc *doc_ = nullptr;
};

// Moved an inch to the right, the picture's recorded graphic comes back unchanged and only its position
// differs from the same document saved unmoved.
TEST_F(DocxDrawingSave, AnAnchoredPictureMovedAnInchChangesOnlyItsPosition) {
  Edr *edr = load("poi--test-data_document_WithGIF.docx");
  ASSERT_NE(edr, nullptr);
  // This baseline is saved before the move, so whatever the save itself changes is in both
  // packages and cancels out in the comparison.
  save("picture-unmoved.docx");
  Edr_Object *drawing = find(edr, 0);
  ASSERT_NE(drawing, nullptr);
  Edr_Object *picture = firstChild(edr, drawing);
  uint16_t av = 0, ah = 0, pv = 0, ph = 0;
  int32_t top = 0, left = 0;
  ASSERT_EQ(Edr_Obj_getPicturePosition(edr, picture, &av, &ah, &pv, &ph, &top, &left), 0);
  // The four values read with the position are passed back as they were, so only left changes, by
  // 65536 units, which is one inch.
  ASSERT_EQ(Edr_Obj_setPicturePosition(edr, picture, av, ah, pv, ph, top, left + 65536), 0);
  Edr_Obj_releaseHandle(edr, picture);
  Edr_Obj_releaseHandle(edr, drawing);
  save("picture-moved.docx");

  std::string unmoved = canonical("picture-unmoved.docx");
  std::string moved = canonical("picture-moved.docx");
  // Captures the horizontal offset, which may be negative. It is matched against canonical text,
  // so the attribute quoting and order are settled.
  const std::regex offset("<wp:positionH relativeFrom=\"column\"><wp:posOffset>(-?[0-9]+)</wp:posOffset>");
  std::smatch a, b;
  ASSERT_TRUE(std::regex_search(unmoved, a, offset)) << unmoved;
  ASSERT_TRUE(std::regex_search(moved, b, offset)) << moved;
  // One inch is 914400 EMU. The difference is tested and not the value, so the test does not
  // depend on where the source placed the picture.
  EXPECT_EQ(std::stoll(b[1]) - std::stoll(a[1]), 914400);
  // With the offset replaced by the same X on both sides, a difference anywhere else in the two
  // parts makes this fail.
  EXPECT_EQ(std::regex_replace(moved, offset, "X"), std::regex_replace(unmoved, offset, "X"));

  // Everything under a:graphic is the source's, canonically the same.
  const std::string source = qz_test::zipMember(qz_test::corpusPath("doc/poi--test-data_document_WithGIF.docx"),
                                                "word/document.xml");
  // canonical() reads packages under kept_ only, so the corpus file takes the same steps by hand.
  qz_test::writeFile(kept_ + "/c14n.xml", source);
  int status = 0;
  const std::string original = qz_test::runCommand("xmllint --c14n '" + kept_ + "/c14n.xml'", &status);
  // Cuts from the opening tag up to, but without, the closing one, and gives an empty string if
  // either is missing. The space after a:graphic keeps a:graphicData from matching.
  auto graphic = [](const std::string &xml) {
    const size_t start = xml.find("<a:graphic ");
    const size_t end = xml.find("</a:graphic>");
    return start == std::string::npos || end == std::string::npos ? std::string() : xml.substr(start, end - start);
  };
  // Without this, two empty strings would compare equal below and the test would pass with no
  // graphic at all.
  EXPECT_FALSE(graphic(original).empty());
  EXPECT_EQ(graphic(moved), graphic(original));
  // The relationship the graphic names is there, and points at the image.
  const std::string rels = qz_test::zipMember(kept_ + "/picture-moved.docx", "word/_rels/document.xml.rels");
  EXPECT_NE(rels.find("Id=\"rId5\""), std::string::npos) << rels;
}

// Sending a picture behind the text shows in two places in the saved anchor, and both are checked:
// the behindDoc attribute and the wrapNone element.
TEST_F(DocxDrawingSave, APictureBehindTheTextWrapsNone) {
  Edr *edr = load("poi--test-data_document_WithGIF.docx");
  ASSERT_NE(edr, nullptr);
  Edr_Object *drawing = find(edr, 0);
  ASSERT_NE(drawing, nullptr);
  Edr_Object *picture = firstChild(edr, drawing);
  ASSERT_EQ(Edr_Obj_setPictureTextWrap(edr, picture, Edr_Style_PropertyValue_Behind, 0, 3), 0);
  Edr_Obj_releaseHandle(edr, picture);
  Edr_Obj_releaseHandle(edr, drawing);
  const std::string xml = save("picture-behind.docx");
  EXPECT_NE(xml.find("behindDoc=\"1\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<wp:wrapNone/>"), std::string::npos) << xml;
}

// Two new pictures of one PNG file beside the document: one image part, one relationship, one Default type,
// and each 2 by 1 inches in EMU.
TEST_F(DocxDrawingSave, TwoNewPicturesOfOneFileShareOnePart) {
  // The document is copied into kept_ so that the PNG lies beside it; a picture from outside the
  // document's directory is left out of the save. load reads from the corpus and cannot be used
  // here.
  const std::string source = kept_ + "/with-pictures-source.docx";
  fs::copy_file(qz_test::corpusPath("doc/poi--test-data_document_WithGIF.docx"), source,
                fs::copy_options::overwrite_existing);
  // The extension is in capitals on purpose: the checks below expect the part and its Default type
  // with a lower-case png.
  const std::string png = kept_ + "/Dot.PNG";
  // The length is given because the image has zero bytes, at which a plain C string would end.
  qz_test::writeFile(png, std::string(reinterpret_cast<const char *>(kPng), sizeof kPng));
  ASSERT_EQ(TaveloLib_loadDocument(lib_, source.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc_), 0);
  int pages = 0;
  ASSERT_EQ(TaveloDoc_getNumPages(doc_, &pages), 0);
  Edr *edr = doc_->edr;
  addPicture(edr, png);
  addPicture(edr, png);
  const std::string xml = save("two-new-pictures.docx");
  const std::string package = kept_ + "/two-new-pictures.docx";
  // Each new picture gives its size twice, in wp:extent and in a:ext, so two pictures make two of
  // each.
  EXPECT_EQ(count(xml, "<wp:extent cx=\"1828800\" cy=\"914400\"/>"), 2u) << xml;
  EXPECT_EQ(count(xml, "<a:ext cx=\"1828800\" cy=\"914400\"/>"), 2u) << xml;
  int status = 0;
  const std::string members = qz_test::runCommand("unzip -Z1 '" + package + "'", &status);
  EXPECT_EQ(count(members, "word/media/image"), 2u) << members;  // the source's GIF and the new PNG
  EXPECT_EQ(count(members, ".png"), 1u) << members;
  const std::string rels = qz_test::zipMember(package, "word/_rels/document.xml.rels");
  EXPECT_EQ(count(rels, ".png\""), 1u) << rels;
  const std::string types = qz_test::zipMember(package, "[Content_Types].xml");
  EXPECT_EQ(count(types, "Extension=\"png\""), 1u) << types;
  EXPECT_NE(types.find("Extension=\"png\" ContentType=\"image/png\""), std::string::npos) << types;
  // Both pictures name that one relationship.
  const std::regex embed("r:embed=\"(rId[0-9]+)\"");
  std::vector<std::string> ids;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), embed); it != std::sregex_iterator(); ++it)
    ids.push_back((*it)[1]);
  // Must hold before ids[1] and ids[2] are read. The source's own picture comes first in the
  // document, then the two new ones.
  ASSERT_EQ(ids.size(), 3u) << xml;
  EXPECT_EQ(ids[1], ids[2]);
  EXPECT_NE(ids[0], ids[1]);
  // The output is thrown away, so the exit status checked next is what tells whether the archive
  // is sound.
  EXPECT_EQ(qz_test::runCommand("unzip -tq '" + package + "' >/dev/null", &status), "");
  EXPECT_EQ(status, 0);
}

// A picture written anew from the model that still has recorded XML keeps the recorded image relationship,
// names, crop and line, takes each recorded attribute once, and its size from the model.
TEST_F(DocxDrawingSave, ARecordedPictureWrittenAnewKeepsItsRecordedParts) {
  Edr *edr = load("poi--test-data_document_WithGIF.docx");
  ASSERT_NE(edr, nullptr);
  // The picture's URL points at this file, but the recorded relationship is to win, so no part may
  // be made from it.
  const std::string png = kept_ + "/unused.png";
  qz_test::writeFile(png, std::string(reinterpret_cast<const char *>(kPng), sizeof kPng));
  Edr_Object *picture = nullptr;
  addPicture(edr, png, &picture);
  ASSERT_NE(picture, nullptr);
  XmlTree *tree = nullptr;
  ASSERT_EQ(XmlTree_create(&tree), 0);
  // Attributes are passed as name, value, name, value and a closing null; an empty list passes
  // just the null. A failed ASSERT leaves only the lambda.
  auto start = [&](const char *name, std::initializer_list<const char *> pairs) {
    std::vector<const char *> attributes(pairs);
    attributes.push_back(nullptr);
    ASSERT_EQ(XmlTree_startElement(tree, nullptr, name, attributes.data()), 0);
  };
  // Closes the innermost open element, so the calls must balance the starts.
  auto end = [&] { ASSERT_EQ(XmlTree_endElement(tree), 0); };
  start("w:drawing", {});
  start("wp:inline", {});
  start("a:graphic", {});
  start("a:graphicData", {"uri", "http://schemas.openxmlformats.org/drawingml/2006/picture"});
  start("pic:pic", {});
  start("pic:nvPicPr", {});
  // This id and name serve as the marker by which the picture is found again in the saved part.
  start("pic:cNvPr", {"id", "7", "name", "Recorded"});
  end();
  end();
  start("pic:blipFill", {});
  // rId5 is the source document's image relationship, so the recorded picture shows that image and
  // not the PNG.
  start("a:blip", {"r:embed", "rId5"});
  end();
  start("a:srcRect", {"l", "10"});
  end();
  end();
  start("pic:spPr", {"bwMode", "auto"});
  start("a:xfrm", {"rot", "60000"});
  end();
  // A second a:xfrm with another rot. Only the first one's 60000, which is one degree, may appear
  // in the output.
  start("a:xfrm", {"rot", "120000"});
  end();
  start("a:ln", {"w", "9525"});
  end();
  end();
  // These five close pic:pic, a:graphicData, a:graphic, wp:inline and w:drawing, in that order.
  end();
  end();
  end();
  end();
  end();
  ASSERT_EQ(Opaque_Edr_Pict(edr, picture, tree), 0);
  Edr_Obj_releaseHandle(edr, picture);
  const std::string xml = save("recorded-new-picture.docx");
  const size_t at = xml.find("<pic:cNvPr id=\"7\" name=\"Recorded\"/>");
  // Needed before the substr, which throws if it is given npos.
  ASSERT_NE(at, std::string::npos) << xml;
  const std::string rest = xml.substr(at);
  // Comparing positions ties the expected text to the first a:blip after the marker. The cstate
  // attribute is not in the recorded tree, so the writer has to add it.
  EXPECT_EQ(rest.find("<a:blip r:embed=\"rId5\" cstate=\"print\"/><a:srcRect l=\"10\"/>"), rest.find("<a:blip"))
      << rest;
  // The rotation comes from the recorded XML, offset and extent from the model: 2 by 1 inches is
  // 1828800 by 914400 EMU.
  EXPECT_NE(rest.find("<pic:spPr bwMode=\"auto\"><a:xfrm rot=\"60000\"><a:off x=\"0\" y=\"0\"/>"
                      "<a:ext cx=\"1828800\" cy=\"914400\"/></a:xfrm>"),
            std::string::npos)
      << rest;
  EXPECT_NE(rest.find("<a:ln w=\"9525\"/></pic:spPr>"), std::string::npos) << rest;
  int status = 0;
  qz_test::writeFile(kept_ + "/check.xml", xml);
  // An attribute written twice would make the XML ill-formed, which xmllint reports through its
  // exit status.
  qz_test::runCommand("xmllint --noout '" + kept_ + "/check.xml'", &status);
  EXPECT_EQ(status, 0);
  // The recorded image is the source's: no part was made for the file.
  const std::string members = qz_test::runCommand("unzip -Z1 '" + kept_ + "/recorded-new-picture.docx'", &status);
  EXPECT_EQ(count(members, ".png"), 0u) << members;
}

// A picture pasted from a file outside the document's directory is left out; the rest is saved.
TEST_F(DocxDrawingSave, APictureFromOutsideTheDocumentIsLeftOut) {
  const std::string source = kept_ + "/outside-source.docx";
  fs::copy_file(qz_test::corpusPath("doc/poi--test-data_document_WithGIF.docx"), source,
                fs::copy_options::overwrite_existing);
  // The process id in the name keeps test processes that run at the same time out of each other's
  // directory.
  const std::string elsewhere = (fs::temp_directory_path() / ("qz-outside-" + std::to_string(getpid()))).string();
  fs::create_directories(elsewhere);
  // The file does exist, so it is its place and not its absence that keeps it out of the package.
  qz_test::writeFile(elsewhere + "/secret.png", std::string(reinterpret_cast<const char *>(kPng), sizeof kPng));
  ASSERT_EQ(TaveloLib_loadDocument(lib_, source.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc_), 0);
  int pages = 0;
  ASSERT_EQ(TaveloDoc_getNumPages(doc_, &pages), 0);
  addPicture(doc_->edr, elsewhere + "/secret.png");
  const std::string xml = save("outside-picture.docx");
  // Removed only once the save has finished, and before the checks, so a failed check leaves
  // nothing behind.
  fs::remove_all(elsewhere);
  EXPECT_EQ(count(xml, "<w:drawing>"), 1u) << xml;  // the source's own picture only
  int status = 0;
  const std::string members = qz_test::runCommand("unzip -Z1 '" + kept_ + "/outside-picture.docx'", &status);
  EXPECT_EQ(count(members, ".png"), 0u) << members;
}

// A VML shape moved half an inch from the left: its style gives the model's offset in points.
TEST_F(DocxDrawingSave, AVmlShapeTakesTheModelsLeftOffset) {
  Edr *edr = load("mammoth.js--test_test-data_text-box.docx");
  ASSERT_NE(edr, nullptr);
  Edr_Object *pict = find(edr, Wordml_Group_picture);
  ASSERT_NE(pict, nullptr);
  Edr_Object *picture = firstChild(edr, pict);
  uint16_t av = 0, ah = 0, pv = 0, ph = 0;
  int32_t top = 0, left = 0;
  ASSERT_EQ(Edr_Obj_getPicturePosition(edr, picture, &av, &ah, &pv, &ph, &top, &left), 0);
  // The offset is set outright and not added to the old one: 32768 of 65536 units is half an inch,
  // which is 36 points whatever the source had.
  ASSERT_EQ(Edr_Obj_setPicturePosition(edr, picture, av, ah, pv, ph, top, 32768), 0);
  Edr_Obj_releaseHandle(edr, picture);
  Edr_Obj_releaseHandle(edr, pict);
  const std::string xml = save("vml-moved.docx");
  EXPECT_NE(xml.find("margin-left:36.00pt;"), std::string::npos) << xml;
  // The text box's content is written inside v:textbox.
  EXPECT_NE(xml.find("<v:textbox"), std::string::npos);
  EXPECT_NE(xml.find("<w:txbxContent>"), std::string::npos) << xml;
}

}  // namespace
