// The PPTX save: kept parts parsed and printed with their untouched ranges copied, fragment strings, and the
// package save with its slide list, duplicated and deleted slides, custom shows, the outline view, encryption
// and saving over the source.
#include "presentation/ppml_edit.h"
#include "presentation/pptx_save.h"
#include "presentation/presentationml.h"

#include "agents/agent_list.h"
#include "edr/clone.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "edr/sections.h"
#include "package/ooxmlcrypt.h"
#include "package/opc.h"
#include "pal/ustr.h"
#include "url/url.h"
#include "xml/nodemngr.h"

#include "presentation_fixture.h"

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Saves imported packages and compares the parts written with those of the source. A package is
// built by deck(), written to a file and imported; import() also makes that file the document's
// source, from which save() reads the parts again, so the file must stay in place until the save
// is done. Between the two, a test edits the document by duplicating, removing or moving slides or
// by setting passwords, and parts() reads the result back. The printing tests go without an
// import: reprint() parses one part into a node tree, lets the test change it and prints it again.
constexpr const char *kNs =
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
constexpr const char *kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// Stands in front of every part the printer writes. A part that comes back with it was printed,
// and one that comes back without it was copied whole, which is how the tests below tell the two
// apart.
constexpr const char *kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

// Also gives the expected text of printed relationship parts, so the order of the attributes and
// the spacing matter.
std::string rels(const std::vector<std::vector<std::string>> &list) {
  std::string out = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto &r : list)
    out += "<Relationship Id=\"" + r[0] + "\" Type=\"" + kRelType + r[1] + "\" Target=\"" + r[2] + "\"/>";
  return out + "</Relationships>";
}

const char *kTheme =
    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\"><a:themeElements>"
    "<a:clrScheme name=\"C\"><a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
    "</a:clrScheme></a:themeElements></a:theme>";

// The name carries the number, so the bytes of two slides differ and a test can tell which slide a
// part was made from.
std::string slidePart(int n) {
  return std::string("<p:sld ") + kNs + "><p:cSld name=\"slide " + std::to_string(n) +
         "\"><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
         "<p:grpSpPr/></p:spTree></p:cSld></p:sld>";
}

// A package of n slides, slide k at part k with relationship rIdSk (and the theme at rId7), with the extra
// content of the presentation part and the extra members given.
std::string deck(int n, const std::string &more = "", std::vector<std::pair<std::string, std::string>> extra = {},
                 bool withList = true) {
  // The theme sits at rId7 on purpose: the first relationship the save adds is then expected at
  // rId8. The slides' rIdS names do not count towards that number.
  std::vector<std::vector<std::string>> presentationRels = {{"rId7", "theme", "theme/theme1.xml"}};
  std::string list = "<p:sldIdLst>";
  std::string types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
      "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
      "PartName=\"/ppt/presentation.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/>";
  std::vector<std::pair<std::string, std::string>> members;
  for (int k = 1; k <= n; k++) {
    std::string s = std::to_string(k);
    presentationRels.push_back({"rIdS" + s, "slide", "slides/slide" + s + ".xml"});
    // Slide ids start at 256, so slide 1 has 256 and slide 3 has 258.
    list += "<p:sldId id=\"" + std::to_string(255 + k) + "\" r:id=\"rIdS" + s + "\"/>";
    types += "<Override PartName=\"/ppt/slides/slide" + s +
             ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>";
    members.push_back({"ppt/slides/slide" + s + ".xml", slidePart(k)});
    // Each slide has a relationships part and an image of its own, so that removing or copying one
    // slide can be followed through all that hangs on it.
    members.push_back(
        {"ppt/slides/_rels/slide" + s + ".xml.rels", rels({{"rId1", "image", "../media/image" + s + ".png"}})});
    // The text need not be a picture, since this fixture leaves picture decoding off and the tests
    // compare bytes only.
    members.push_back({"ppt/media/image" + s + ".png", "not a picture " + s});
  }
  list += "</p:sldIdLst>";
  // Put in front once the loop is over, because the content types, the slide list and the
  // relationships are complete only then. With withList false the slides and their relationships
  // stay and only p:sldIdLst is missing.
  members.insert(members.begin(),
                 {{"[Content_Types].xml", types + "</Types>"},
                  {"_rels/.rels", rels({{"rId1", "officeDocument", "ppt/presentation.xml"}})},
                  {"ppt/presentation.xml", std::string("<p:presentation ") + kNs + ">" +
                                               (n > 0 && withList ? list : "") + more + "</p:presentation>"},
                  {"ppt/theme/theme1.xml", kTheme},
                  {"ppt/_rels/presentation.xml.rels", rels(presentationRels)}});
  for (auto &m : extra) members.push_back(m);
  return qz_test::storedZip(members);
}

// A package of the one part "/part.xml".
std::string onePart(const std::string &part) {
  return qz_test::storedZip(
      {{"[Content_Types].xml",
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/></Types>"},
       {"part.xml", part}});
}

class PptxSave : public ppml_test::PresentationFixture {
 protected:
  PptxSave() : PresentationFixture("qzpptxsave", u"QZPptxSaveTest") {}
  // The base comes first because it makes the context that the layers set up after it need.
  void SetUp() override {
    PresentationFixture::SetUp();
    ASSERT_EQ(Opc_initialise(), 0);
    ASSERT_EQ(OoxmlCrypt_initialise(ctx_), 0);
    // Start-up of the importer: its agent slots and the shape tags the DrawingML importer records.
    DocumentAgent agent{};
    ASSERT_EQ(Presentationml_initialise(ctx_, &agent), 0);
  }
  // Takes things down in the reverse order: the document goes while the encryption layer and the
  // context are still there.
  void TearDown() override {
    dropDocument();
    OoxmlCrypt_finalise(ctx_);
    PresentationFixture::TearDown();
  }

  // The static counter gives each source its own name, so an earlier source in the same test is
  // not overwritten.
  std::string write(const std::string &bytes) {
    static int n = 0;
    std::string name = path("source" + std::to_string(n++) + ".pptx");
    qz_test::writeFile(name, bytes);
    return name;
  }

  // Imports the file into a new document whose source it becomes.
  long import(const std::string &file) {
    renewDocument();
    long err = withContext(file, Presentationml_translateDoc);
    qz_test::UrlPtr url(urlOf(file));
    if (err == 0) err = Edr_setSourceUrl(doc_, url.get());
    // Only an import that succeeded gets a source; otherwise the import's error is returned and
    // the document has none.
    return err;
  }

  // Only the destination is passed in. Where the kept parts come from, and the passwords, are
  // taken from the document.
  long save(const std::string &file) {
    qz_test::UrlPtr url(urlOf(file));
    return Ppml_Save_callback(ctx_, doc_, url.get());
  }

  // Every part of a plain package with its bytes, read through the package layer.
  std::map<std::string, std::string> parts(const std::string &file) {
    std::map<std::string, std::string> out;
    File *f = openFile(file, File_Flag_Read);
    // A file that cannot be opened gives an empty map and no failure, so callers compare the
    // contents and do not rely on the call alone.
    if (f == nullptr) return out;
    Opc *package = nullptr;
    if (Opc_createFromFile(ctx_, f, Opc_Flag_Read, &package) == 0) {
      char16_t *names = nullptr;
      Opc_getAllPartNames(package, &names);
      // The names come as one block, each ended by a zero, with an empty name at the end; stepping
      // by the length plus one lands on the next.
      for (const char16_t *n = names; n != nullptr && *n != 0; n += ustrlen(n) + 1)
        out[qz_test::utf8(n)] = read(package, n);
      Pal_Mem_free(names);
      // The package goes before the file it reads from.
      Opc_destroy(package);
    }
    File_close(f);
    return out;
  }

  static std::string read(Opc *package, const char16_t *name) {
    Opc_Part *part = nullptr;
    // A part that cannot be opened gives a text no part holds, so the comparison fails and shows
    // why.
    if (Opc_Part_open(package, name, &part) != 0) return "(missing)";
    std::string out;
    char buffer[4096];
    // Stops at a read of zero bytes, the end of the part, and at an error, in which case the bytes
    // read so far are returned.
    for (size_t got = 0; Opc_Part_read(part, buffer, sizeof buffer, &got) == 0 && got != 0;) out.append(buffer, got);
    Opc_Part_close(part);
    return out;
  }

  // Gives an empty string when the package cannot be opened or has no type for the name.
  std::string contentType(const std::string &file, const char16_t *name) {
    std::string out;
    File *f = openFile(file, File_Flag_Read);
    Opc *package = nullptr;
    if (f != nullptr && Opc_createFromFile(ctx_, f, Opc_Flag_Read, &package) == 0) {
      char16_t *type = nullptr;
      Opc_getContentType(package, name, &type);
      out = type != nullptr ? qz_test::utf8(type) : "";
      Pal_Mem_free(type);
      Opc_destroy(package);
    }
    if (f != nullptr) File_close(f);
    return out;
  }

  // The named part of a package of one member parsed, changed by edit, and printed as "/out.xml" of a new
  // package; the printed text, or the error in *err.
  std::string reprint(const std::string &part, const std::function<void(XMLParserData &)> &edit, long *err,
                      long *parseErr = nullptr) {
    std::string source = write(onePart(part));
    std::string target = path("printed.zip");
    std::string printed;
    *err = withContext(source, [&](Ooxml_Context *ooxml) -> long {
      XMLParserData data;
      // The parser's answer is handed out on its own as well, so that a test can tell a refused
      // part from a failed print.
      long e = Ppml_Save_Xml_parsePart(u"/part.xml", ooxml, &data);
      if (parseErr != nullptr) *parseErr = e;
      if (e == 0 && edit) edit(data);
      // After a failed parse no target is opened and nothing is printed; the error falls through
      // to the clean-up below.
      File *f = e == 0 ? openFile(target, File_Flag_Truncate) : nullptr;
      Opc *package = nullptr;
      if (f != nullptr) e = Opc_createFromFile(ctx_, f, Opc_Flag_Write, &package);
      if (e == 0 && f != nullptr)
        e = Ppml_Save_Xml_print(u"/part.xml", u"/out.xml", data.nodeManager.first, package, ooxml, data.prefixTable);
      // The package is closed before the file it was writing to. The tree is then destroyed on
      // every path, a failed parse included.
      if (package != nullptr) Opc_destroy(package);
      if (f != nullptr) File_close(f);
      XmlParser_destroyXMLParserData(&data);
      return e;
    });
    // Read only after the step is over, when the written package has been closed.
    if (*err == 0) printed = parts(target)["/out.xml"];
    return printed;
  }

  // next runs through all nodes of the tree in document order, not only through siblings, so
  // starting at the first node finds an element at any depth. Children are reached through
  // children[]. Gives null when the tag does not occur.
  static NodeMngr_Node *find(NodeMngr_Node *node, Ooxml_TagId tag) {
    for (NodeMngr_Node *n = node; n != nullptr; n = n->next)
      if (n->tagId == tag) return n;
    return nullptr;
  }

  // The index counts from 0. The caller owns the handle returned and must release it; an index
  // past the last slide gives null.
  Edr_Object *slide(int index) {
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, root_, &child);
    for (int i = 0; i < index && child != nullptr; i++) {
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
    return child;
  }

  // A copy of the slide at the index with its whole subtree added after the last slide, as the editing
  // operations duplicate one: the copy's private data comes from the slide data's copier.
  void duplicate(int index) {
    // Counts from 0, so duplicate(1) copies the second slide.
    Edr_Object *source = slide(index);
    ASSERT_NE(source, nullptr);
    Edr_Object *copy = nullptr;
    long err = Edr_Obj_cloneCreate(doc_, source, 1, nullptr, nullptr, doc_, &copy);
    // Released before the error is checked, because a failed ASSERT leaves the function at once.
    Edr_Obj_releaseHandle(doc_, source);
    ASSERT_EQ(err, 0);
    Edr_Object *inserted = nullptr;
    ASSERT_EQ(Edr_insertObject(doc_, root_, 2, copy, &inserted), 0);
    Edr_Obj_releaseHandle(doc_, inserted);
    Edr_Obj_releaseHandle(doc_, copy);
    void *data = nullptr;
    // The copy was added at the end, so it is the last child now.
    Edr_Object *last = slide(Edr_Obj_countChildren(doc_, root_) - 1);
    ASSERT_EQ(Edr_Obj_getPrivData(doc_, last, &data), 0);
    Edr_Obj_releaseHandle(doc_, last);
    ASSERT_NE(data, nullptr);
    // The missing slide id is what tells the save that this group needs a part, a relationship and
    // an id of its own.
    ASSERT_EQ(static_cast<Ppml_SldPrivData *>(data)->sldId, nullptr);
  }

  // Counts from 0: removeSlide(1) takes out what deck() wrote as slide2.xml.
  void removeSlide(int index) { ASSERT_EQ(Edr_deleteSection(doc_, index), 0); }

  // Every part of an encrypted package, decrypted with the password.
  std::map<std::string, std::string> decryptedParts(const std::string &file, const char *password) {
    // Stays empty when the file is not an encrypted package or the password does not fit, so the
    // tests compare the number of parts.
    std::map<std::string, std::string> out;
    OoxmlCrypt *crypt = nullptr;
    if (OoxmlCrypt_openFile(ctx_, openFile(file, File_Flag_Read), &crypt) != 0) return out;
    if (OoxmlCrypt_tryPassword(crypt, password) == 0) {
      qz_test::UrlPtr url(urlOf(file));
      // The opened encryption state is hung on the URL, and File_open on that URL then gives the
      // decrypted package, which the package layer reads like a plain one.
      Url_setArchiveInfo(url.get(), reinterpret_cast<Url_ArchiveInfo *>(crypt));
      File *plain = nullptr;
      uint32_t granted = 0;
      Opc *package = nullptr;
      if (File_open(url.get(), File_Flag_Read, &plain, &granted, ctx_) == 0 &&
          Opc_createFromFile(ctx_, plain, Opc_Flag_Read, &package) == 0) {
        char16_t *names = nullptr;
        Opc_getAllPartNames(package, &names);
        for (const char16_t *n = names; n != nullptr && *n != 0; n += ustrlen(n) + 1)
          out[qz_test::utf8(n)] = read(package, n);
        Pal_Mem_free(names);
        Opc_destroy(package);
      }
      // The decrypted file reads through the encryption state, so it is closed before that state
      // is.
      if (plain != nullptr) File_close(plain);
    }
    OoxmlCrypt_closeFile(crypt);
    return out;
  }

  // Collects the first capture group of each match, in the order of the text, so the pattern must
  // contain a group. The iterators refer to the regex, which therefore has a name and outlives the
  // loop.
  static std::vector<std::string> all(const std::string &text, const std::string &pattern) {
    std::vector<std::string> out;
    std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
      out.push_back((*it)[1].str());
    return out;
  }
};

// Printing.

TEST_F(PptxSave, UntouchedLargeElementsAreCopiedAndSmallOnesWrittenAgain) {
  // The first shape carries a comment, single quotes and an element of a namespace nobody knows.
  const std::string big =
      "<p:sp><!-- kept --><p:nvSpPr><p:cNvPr id='2' name='Title 1'/><p:cNvSpPr/><p:nvPr/>"
      "</p:nvSpPr><x:private xmlns:x=\"urn:x\">private</x:private><p:spPr/></p:sp>";
  const std::string small = "<p:sp><p:nvSpPr><p:cNvPr id='3' name=\"a&amp;b\"/></p:nvSpPr></p:sp>";
  // 128 bytes is the size from which an element is kept as a range of the source. The two shapes
  // must fall on either side of it, or the test would no longer show the difference.
  ASSERT_GE(big.size(), 128u);
  ASSERT_LT(small.size(), 128u);
  const std::string part = std::string("<p:sld ") + kNs + "><p:cSld><p:spTree>" + big + small +
                           "<p:grpSpPr></p:grpSpPr></p:spTree></p:cSld></p:sld>";
  long err = 0;
  std::string printed = reprint(part, nullptr, &err);
  ASSERT_EQ(err, 0);
  // The root is untouched and large: the whole part comes back after the declaration.
  EXPECT_EQ(printed, kDeclaration + part);

  // With the shape tree changed, only its large children are copied.
  printed = reprint(
      part,
      [](XMLParserData &d) {
        // Adding an attribute makes the node and its ancestors lose their ranges, so the printer
        // has to go down into the tree and decide child by child.
        NodeMngr_nodeAddAttribute(find(d.nodeManager.first, Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "spTree")),
                                  "show", "0");
      },
      &err);
  ASSERT_EQ(err, 0);
  EXPECT_NE(printed.find(big), std::string::npos);
  // The source has id='3' in single quotes. A rewritten element has double ones, so the old text
  // must be gone and the new text below present.
  EXPECT_EQ(printed.find(small), std::string::npos);
  EXPECT_NE(printed.find("<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"a&amp;b\"/></p:nvSpPr></p:sp>"), std::string::npos);
  // Written from the tree, an element without content takes the short form, although the source
  // had a start and an end tag.
  EXPECT_NE(printed.find("<p:grpSpPr/>"), std::string::npos);
  // Position 0 shows that the declaration comes first and that the start tags of the ancestors
  // follow it directly, with the new attribute in place.
  EXPECT_EQ(printed.find(kDeclaration + std::string("<p:sld ") + kNs + "><p:cSld><p:spTree show=\"0\">"), 0u);
}

TEST_F(PptxSave, AChangeDeepInsideWritesOnlyItsAncestorsAgain) {
  // Written with single quotes throughout, so the output shows which pieces are source bytes and
  // which were written again with double quotes.
  auto shape = [](int id) {
    return "<p:sp><p:nvSpPr><p:cNvPr id='" + std::to_string(id) +
           "' name='Shape of a name long enough for its properties to be kept as a range of their "
           "own'/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x='0' y='0'/>"
           "<a:ext cx='10' cy='10'/></a:xfrm><a:prstGeom prst='rect'><a:avLst/></a:prstGeom></p:spPr></p:sp>";
  };
  const std::string part =
      std::string("<p:sld ") + kNs + "><p:cSld><p:spTree>" + shape(2) + shape(3) + "</p:spTree></p:cSld></p:sld>";
  long err = 0;
  std::string printed = reprint(
      part,
      [](XMLParserData &d) {
        NodeMngr_Node *off = nullptr;
        int seen = 0;
        // Each shape has one a:off, so the second one found belongs to the shape with id 3.
        for (NodeMngr_Node *n = d.nodeManager.first; n != nullptr; n = n->next)
          if (n->tagId == Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "off") && ++seen == 2) off = n;
        ASSERT_NE(off, nullptr);
        // The element already has x='0'. Adding the attribute again replaces its value, and the
        // output has one x, with 5, before the untouched y.
        NodeMngr_nodeAddAttribute(off, "x", "5");
      },
      &err);
  ASSERT_EQ(err, 0);
  // The first shape and the second one's untouched large child are copied; the changed element's ancestors
  // and small siblings are written again.
  EXPECT_NE(printed.find(shape(2)), std::string::npos);
  // p:nvSpPr of the second shape is large enough to have a range of its own, so it keeps its
  // single quotes although its parent was rewritten.
  EXPECT_NE(printed.find("<p:nvSpPr><p:cNvPr id='3' name='Shape of a name long enough for its properties to be kept as "
                         "a range of their own'/><p:cNvSpPr/>"
                         "<p:nvPr/></p:nvSpPr>"),
            std::string::npos)
      << printed;
  // a:ext was not changed, but it is too small for a range and is written again along with its
  // parent.
  EXPECT_NE(printed.find("<a:xfrm><a:off x=\"5\" y=\"0\"/><a:ext cx=\"10\" cy=\"10\"/></a:xfrm>"), std::string::npos);
  EXPECT_EQ(printed.find(shape(3)), std::string::npos);
  EXPECT_NE(printed.find("</p:spTree></p:cSld></p:sld>"), std::string::npos);
}

TEST_F(PptxSave, PartsOfWholeChunksAreReadToTheirEnd) {
  const std::string head = std::string("<p:sld ") + kNs + "><p:cSld name=\"";
  const std::string tail = "\"/></p:sld>";
  // Filled up to 1024 bytes exactly, so that a reader working in chunks that divide this size
  // finds a full last chunk and must learn of the end in some other way.
  const std::string part = head + std::string(1024 - head.size() - tail.size(), 'n') + tail;
  ASSERT_EQ(part.size(), 1024u);
  long err = 0;
  std::string root;
  std::string printed = reprint(
      part,
      [&](XMLParserData &d) {
        // The parser records an element's place in the source as an internal attribute on its
        // node; here the one of the root is read.
        const char *range = NodeMngr_findXmlAttrValue(NodeMngr_srcRefName, d.nodeManager.first);
        root = range != nullptr ? range : "";
      },
      &err);
  ASSERT_EQ(err, 0);
  // Ranges are written in hexadecimal, from the first byte to the one after the last: 0x400 is
  // 1024, the whole part.
  EXPECT_EQ(root, "0-400");
  EXPECT_EQ(printed, kDeclaration + part);
  // Without its end the same length is refused, as the final chunk tells the parser.
  long parseErr = 0;
  // Blanks over the last ten bytes keep the length but leave the p:cSld tag unfinished and the
  // root unclosed. Only a parser that is told which chunk is the last can notice.
  reprint(part.substr(0, 1024 - 10) + std::string(10, ' '), nullptr, &err, &parseErr);
  EXPECT_EQ(parseErr, Ppml_Err_XmlParse);
}

TEST_F(PptxSave, TextComesFirstAndOnlyTheFourCharactersAreEscaped) {
  long err = 0;
  const std::string part = std::string("<p:sld ") + kNs + "><p:cSld>one<p:spTree/></p:cSld></p:sld>";
  std::string printed = reprint(
      part,
      [](XMLParserData &d) {
        // The first child of the root is p:cSld, whose text "one" is replaced here.
        NodeMngr_Node *cSld = d.nodeManager.first->children[0];
        // 15 is the length of the text in bytes, the control character and the tab included.
        NodeMngr_setNodeCharData(cSld, "a\"b&c<d>e'f\x01g\th", 15);
        NodeMngr_nodeAddAttribute(cSld, "name", "q\"&<>'\x1f\n");
      },
      &err);
  ASSERT_EQ(err, 0);
  // The double quote, ampersand and both angle brackets are escaped and the apostrophe stays. The
  // control characters 0x01 and 0x1f, which XML 1.0 does not allow, disappear, while tab and line
  // feed are kept. The text stands before the child element.
  EXPECT_NE(printed.find("<p:cSld name=\"q&quot;&amp;&lt;&gt;'\n\">a&quot;b&amp;c&lt;d&gt;e'fg\th<p:spTree/></p:cSld>"),
            std::string::npos)
      << printed;
}

// A range needs two hexadecimal numbers with a dash between them and nothing after them; anything
// else is an error of the save state and not a reason to write the node from the tree.
TEST_F(PptxSave, SourceRangesAreReadStrictly) {
  struct Case {
    const char *range;
    long expected;
  } cases[] = {{"10", Ppml_Err_SaveState},   {"10-", Ppml_Err_SaveState},
               {"-10", Ppml_Err_SaveState},  {"10-5x", Ppml_Err_SaveState},
               {"zz-1", Ppml_Err_SaveState}, {"0-1 ", Ppml_Err_SaveState},
               {"1-ffffffffff", 0},          {"0-5", 0}};
  const std::string part = std::string("<p:sld ") + kNs + "><p:cSld/></p:sld>";
  for (const Case &c : cases) {
    long err = 0;
    std::string printed = reprint(
        part,
        [&](XMLParserData &d) {
          // The root's own range would copy the whole part.
          NodeMngr_nodeRemoveAttribute(d.nodeManager.first, NodeMngr_srcRefName);
          // p:cSld is too small to have a range, so the one set here is the only one the printer
          // sees.
          NodeMngr_nodeAddAttribute(d.nodeManager.first->children[0], NodeMngr_srcRefName, c.range);
        },
        &err);
    EXPECT_EQ(err, c.expected) << c.range;
    // Nothing was printed for the refused ranges, so there is no text to look at. Of the others,
    // "0-5" copies the first five bytes of the part, "<p:sl", in place of the node.
    if (err != 0) continue;
    // A range inside the part is copied; one past its end is not the part's, and the node is written instead.
    if (std::string(c.range) == "0-5")
      EXPECT_NE(printed.find("\"><p:sl</p:sld>"), std::string::npos) << printed;
    else
      EXPECT_NE(printed.find("<p:cSld/></p:sld>"), std::string::npos) << printed;
  }
}

// A source element that carries the printer's own attributes does not steer it.
TEST_F(PptxSave, ThePartsOwnInternalAttributesAreDropped) {
  // Both names collide with attributes the printer uses for itself. Taken at their word, the first
  // would copy a range of the source and the second would put other markup in place of the node.
  const std::string part =
      std::string("<p:sld ") + kNs +
      "><p:cSld Vorlix:srcRef=\"0-ffff\" xmlns:Vorlix=\"urn:v\"/><p:clrMapOvr WenaxXML=\"&lt;evil/&gt;\"/>"
      "</p:sld>";
  long err = 0;
  // The root is changed so that its children are written from the tree; otherwise its own range
  // would bring back the source bytes, these attributes included.
  std::string printed = reprint(
      part, [](XMLParserData &d) { NodeMngr_nodeAddAttribute(d.nodeManager.first, "x", "1"); }, &err);
  ASSERT_EQ(err, 0);
  // Only the two attributes go. The namespace declaration beside the first is ordinary source
  // content and stays.
  EXPECT_NE(printed.find("<p:cSld xmlns:Vorlix=\"urn:v\"/><p:clrMapOvr/></p:sld>"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("evil"), std::string::npos);
}

// Bytes of a part in another encoding are never copied into the UTF-8 part.
TEST_F(PptxSave, APartInAnotherEncodingIsWrittenFromItsTree) {
  // Makes the element long enough to be copied if size alone decided, so the test shows that the
  // encoding stops it.
  const std::string name(200, 'x');
  const std::string part = std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><p:sld ") + kNs +
                           "><p:cSld name=\"caf\xe9 " + name + "\"/></p:sld>";
  long err = 0;
  std::string printed = reprint(part, nullptr, &err);
  ASSERT_EQ(err, 0);
  // The single byte e9 of ISO-8859-1 has become the two bytes c3 a9 of UTF-8, and the lone e9 must
  // not turn up anywhere.
  EXPECT_NE(printed.find("name=\"caf\xc3\xa9 " + name + "\""), std::string::npos);
  EXPECT_EQ(printed.find('\xe9'), std::string::npos);
}

TEST_F(PptxSave, VerbatimTextAndFragmentStrings) {
  const std::string part = std::string("<p:sld ") + kNs +
                           "><p:cSld><p:spTree><a:rPr lang='en-GB' b='1'><a:latin typeface='Serif Font Name That "
                           "Is Long Enough To Be Kept As A Source Range Of Its Own When Printed'/></a:rPr></p:spTree>"
                           "</p:cSld></p:sld>";
  std::string source = write(onePart(part));
  long err = withContext(source, [&](Ooxml_Context *ooxml) -> long {
    XMLParserData data;
    long e = Ppml_Save_Xml_parsePart(u"/part.xml", ooxml, &data);
    EXPECT_EQ(e, 0);
    // The element has a child long enough for a source range, so a printer that used ranges here
    // would bring back single quotes.
    NodeMngr_Node *rPr = find(data.nodeManager.first, Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "rPr"));
    EXPECT_NE(rPr, nullptr);
    char16_t *text = nullptr;
    // The caller's prefix, never the source's bytes.
    char *prefixes[Ooxml_NamespaceCount] = {};
    char a[] = "a";
    // Only the DrawingML namespace gets a prefix, as no other occurs in this fragment.
    prefixes[Ooxml_Ns_DrawingMain] = a;
    if (rPr != nullptr) {
      EXPECT_EQ(Ppml_Save_Xml_toString(rPr, &text, ooxml, prefixes), 0);
    }
    EXPECT_EQ(qz_test::utf8(text),
              "<a:rPr lang=\"en-GB\" b=\"1\"><a:latin typeface=\"Serif Font Name That Is Long Enough To Be Kept As "
              "A Source Range Of Its Own When Printed\"/></a:rPr>");
    Pal_Mem_free(text);
    // A verbatim text stands for the node and all below it.
    if (rPr != nullptr) NodeMngr_nodeAddAttribute(rPr, Ppml_Save_Xml_verbatimName, "<a:rPr/>");
    // Printed from the parent this time, with the prefixes of the part itself. The verbatim text
    // replaces a:rPr with its attributes and its child, while the elements around it are written
    // as usual.
    EXPECT_EQ(Ppml_Save_Xml_toString(data.nodeManager.first->children[0], &text, ooxml, data.prefixTable), 0);
    EXPECT_EQ(qz_test::utf8(text), "<p:cSld><p:spTree><a:rPr/></p:spTree></p:cSld>");
    Pal_Mem_free(text);
    // A null node is an empty fragment and succeeds. A null place for the result or a null context
    // is an error, as the next test checks.
    EXPECT_EQ(Ppml_Save_Xml_toString(nullptr, &text, ooxml, prefixes), 0);
    EXPECT_EQ(qz_test::utf8(text), "");
    Pal_Mem_free(text);
    // A tag id without a name cannot be printed.
    NodeMngr_Node bad = *data.nodeManager.first->children[0];
    // bad is a shallow copy that shares its pointers with the tree, so it is not destroyed itself.
    // Its child count is set to 0 so that the printer stops at this node's own name.
    bad.tagId = Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "rPr") | 0xFFFFF;
    bad.childCount = 0;
    EXPECT_EQ(Ppml_Save_Xml_toString(&bad, &text, ooxml, prefixes), Ppml_Err_SaveState);
    // After a failure the result is null, so there is nothing to free.
    EXPECT_EQ(text, nullptr);
    XmlParser_destroyXMLParserData(&data);
    return e;
  });
  EXPECT_EQ(err, 0);
}

TEST_F(PptxSave, ParseAndPrintErrors) {
  long err = 0, parseErr = 0;
  // p:cSld is never closed, so the part is refused by the parser before anything is printed.
  reprint("<p:sld><p:cSld></p:sld>", nullptr, &err, &parseErr);
  EXPECT_EQ(parseErr, Ppml_Err_XmlParse);
  std::string source = write(onePart("<a/>"));
  err = withContext(source, [&](Ooxml_Context *ooxml) -> long {
    XMLParserData data;
    EXPECT_EQ(Ppml_Save_Xml_parsePart(nullptr, ooxml, &data), 16);
    EXPECT_EQ(Ppml_Save_Xml_parsePart(u"/part.xml", nullptr, &data), 16);
    // A part that is not there keeps the package layer's own error, apart from the 16 for null
    // arguments.
    EXPECT_EQ(Ppml_Save_Xml_parsePart(u"/none.xml", ooxml, &data), Opc_Err_NoSuchPart);
    // Destroyed although none of the calls above succeeded, so a failed parse must leave the data
    // fit for that.
    XmlParser_destroyXMLParserData(&data);
    char *prefixes[Ooxml_NamespaceCount] = {};
    EXPECT_EQ(Ppml_Save_Xml_print(nullptr, u"/o.xml", nullptr, ooxml->package, ooxml, prefixes), 16);
    EXPECT_EQ(Ppml_Save_Xml_print(u"/part.xml", u"/o.xml", nullptr, nullptr, ooxml, prefixes), 16);
    EXPECT_EQ(Ppml_Save_Xml_print(u"/part.xml", u"/o.xml", nullptr, ooxml->package, ooxml, nullptr), 16);
    char16_t *text = nullptr;
    EXPECT_EQ(Ppml_Save_Xml_toString(nullptr, nullptr, ooxml, prefixes), 16);
    EXPECT_EQ(Ppml_Save_Xml_toString(nullptr, &text, nullptr, prefixes), 16);
    return 0;
  });
  EXPECT_EQ(err, 0);
}

// The package save.

TEST_F(PptxSave, AnUneditedSaveCopiesEveryPartItDoesNotWrite) {
  // Nothing is edited here, so each difference between the two packages comes from the save
  // itself.
  std::string source = write(deck(3));
  ASSERT_EQ(import(source), 0);
  std::string target = path("saved.pptx");
  ASSERT_EQ(save(target), 0);
  auto before = parts(source), after = parts(target);
  ASSERT_EQ(before.size(), after.size());
  for (auto &[name, bytes] : before) {
    ASSERT_TRUE(after.count(name)) << name;
    // The save prints the presentation part, its relationships and the slides, so these gain the
    // declaration, and their content is copied by the root's range. The slides' own relationships
    // lie under /ppt/slides/_rels, do not match the prefix and must come back unchanged.
    if (name == "/ppt/presentation.xml" || name == "/ppt/_rels/presentation.xml.rels" ||
        name.rfind("/ppt/slides/slide", 0) == 0)
      EXPECT_EQ(after[name], kDeclaration + bytes) << name;
    else
      EXPECT_EQ(after[name], bytes) << name;
  }
  EXPECT_EQ(contentType(target, u"/ppt/slides/slide2.xml"),
            "application/vnd.openxmlformats-officedocument.presentationml.slide+xml");
  // Saved again from what it wrote, the package stays the same.
  ASSERT_EQ(import(target), 0);
  std::string again = path("again.pptx");
  // The declaration must not pile up: the root's range begins at the root element, so the second
  // save writes one declaration in front of the same bytes.
  ASSERT_EQ(save(again), 0);
  EXPECT_EQ(parts(again), after);
}

TEST_F(PptxSave, APresentationWithoutSlidesIsCopied) {
  // With no slides the presentation part is not printed either: all parts equal the source,
  // without an added declaration.
  std::string source = write(deck(0));
  ASSERT_EQ(import(source), 0);
  std::string target = path("saved.pptx");
  ASSERT_EQ(save(target), 0);
  EXPECT_EQ(parts(target), parts(source));
}

TEST_F(PptxSave, ADuplicatedSlideGetsAPartARelationshipAndAnIdOfItsOwn) {
  std::string source = write(deck(3));
  ASSERT_EQ(import(source), 0);
  // Index 1 is the second slide, so the new part is expected to hold the markup of slidePart(2)
  // and to refer to image2.png.
  ASSERT_NO_FATAL_FAILURE(duplicate(1));
  std::string target = path("saved.pptx");
  ASSERT_EQ(save(target), 0);
  auto after = parts(target);
  // The copy gets the first number after the three existing parts, and its relationships are
  // written under the same number.
  EXPECT_EQ(after["/ppt/slides/slide4.xml"], kDeclaration + slidePart(2));
  EXPECT_EQ(after["/ppt/slides/_rels/slide4.xml.rels"],
            kDeclaration + rels({{"rId1", "image", "../media/image2.png"}}));
  EXPECT_EQ(contentType(target, u"/ppt/slides/slide4.xml"),
            "application/vnd.openxmlformats-officedocument.presentationml.slide+xml");
  std::string presentation = after["/ppt/presentation.xml"];
  // The copy's id is one above the highest in the list, 258, and its relationship one above the
  // theme's rId7.
  EXPECT_NE(presentation.find("<p:sldIdLst><p:sldId id=\"256\" r:id=\"rIdS1\"/><p:sldId id=\"257\" r:id=\"rIdS2\"/>"
                              "<p:sldId id=\"258\" r:id=\"rIdS3\"/><p:sldId id=\"259\" r:id=\"rId8\"/></p:sldIdLst>"),
            std::string::npos)
      << presentation;
  EXPECT_NE(after["/ppt/_rels/presentation.xml.rels"].find(std::string("<Relationship Id=\"rId8\" Type=\"") + kRelType +
                                                           "slide\" Target=\"slides/slide4.xml\"/>"),
            std::string::npos);
  // The private data now describes the part written.
  Edr_Object *copy = slide(3);
  char *dump = Edr_Obj_getPrivDataDump(doc_, copy);
  EXPECT_STREQ(dump, "sldId = 259, sldRId = rId8, sldPartNum = 4");
  Pal_Mem_free(dump);
  Edr_Obj_releaseHandle(doc_, copy);
}

TEST_F(PptxSave, ADeletedSlideLeavesTheListShowsOutlineAndPackage) {
  const std::string shows =
      "<p:custShowLst><p:custShow name=\"s\" id=\"0\"><p:sldLst><p:sld r:id=\"rIdS2\"/>"
      "<p:sld r:id=\"rIdS3\"/></p:sldLst></p:custShow></p:custShowLst>";
  // This part names slides by the ids of its own relationships, so rId2 here is the same slide as
  // rIdS2 in the presentation. The deck has it as a member only, with no relationship from the
  // presentation part.
  const std::string view =
      std::string("<p:viewPr ") + kNs +
      "><p:outlineViewPr><p:cViewPr><p:scale><a:sx n=\"1\" d=\"1\"/><a:sy n=\"1\" d=\"1\"/></p:scale>"
      "<p:origin x=\"0\" y=\"0\"/></p:cViewPr><p:sldLst><p:sld r:id=\"rId1\"/><p:sld r:id=\"rId2\"/>"
      "</p:sldLst></p:outlineViewPr></p:viewPr>";
  std::string source =
      write(deck(3, shows,
                 {{"ppt/viewProps.xml", view},
                  {"ppt/_rels/viewProps.xml.rels",
                   rels({{"rId1", "slide", "slides/slide1.xml"}, {"rId2", "slide", "slides/slide2.xml"}})},
                  {"ppt/notesSlides/notesSlide2.xml", "<p:notes/>"}}));
  ASSERT_EQ(import(source), 0);
  // Takes out slide 2, which the custom show, the outline view and both relationship parts refer
  // to.
  ASSERT_NO_FATAL_FAILURE(removeSlide(1));
  std::string target = path("saved.pptx");
  ASSERT_EQ(save(target), 0);
  auto after = parts(target);
  EXPECT_FALSE(after.count("/ppt/slides/slide2.xml"));
  EXPECT_FALSE(after.count("/ppt/slides/_rels/slide2.xml.rels"));
  // What only the deleted slide used is still copied.
  EXPECT_TRUE(after.count("/ppt/media/image2.png"));
  EXPECT_TRUE(after.count("/ppt/notesSlides/notesSlide2.xml"));
  std::string presentation = after["/ppt/presentation.xml"];
  // The blank after p:sldId keeps the pattern from matching p:sldIdLst.
  EXPECT_EQ(all(presentation, "<p:sldId [^>]*r:id=\"([^\"]*)\""), (std::vector<std::string>{"rIdS1", "rIdS3"}));
  // The show still has its entry for slide 3; only the entry of the deleted slide goes, and not
  // the whole show.
  EXPECT_EQ(all(presentation, "<p:sld r:id=\"([^\"]*)\""), (std::vector<std::string>{"rIdS3"}));
  std::string presentationRels = after["/ppt/_rels/presentation.xml.rels"];
  // The pattern takes the slides' relationships only and leaves the theme's rId7 aside.
  EXPECT_EQ(all(presentationRels, "Id=\"(rIdS[0-9])\""), (std::vector<std::string>{"rIdS1", "rIdS3"}));
  EXPECT_EQ(all(after["/ppt/viewProps.xml"], "<p:sld r:id=\"([^\"]*)\""), (std::vector<std::string>{"rId1"}));
  EXPECT_EQ(all(after["/ppt/_rels/viewProps.xml.rels"], "Id=\"([^\"]*)\""), (std::vector<std::string>{"rId1"}));
}

TEST_F(PptxSave, MovedSlidesOnlyReorderTheList) {
  std::string source = write(deck(3));
  ASSERT_EQ(import(source), 0);
  // Takes the first slide to the end, so the order becomes 2, 3, 1.
  ASSERT_EQ(Edr_moveSection(doc_, 0, 2), 0);
  std::string target = path("saved.pptx");
  ASSERT_EQ(save(target), 0);
  auto after = parts(target);
  EXPECT_EQ(all(after["/ppt/presentation.xml"], "<p:sldId [^>]*r:id=\"([^\"]*)\""),
            (std::vector<std::string>{"rIdS2", "rIdS3", "rIdS1"}));
  // A moved slide keeps its part name and relationship, so slide1.xml still holds the first slide
  // although it is shown last.
  EXPECT_EQ(after["/ppt/slides/slide1.xml"], kDeclaration + slidePart(1));
}

TEST_F(PptxSave, SaveErrors) {
  struct Case {
    const char *what;
    std::string package;
  } cases[] = {
      {"custom show without slide list", deck(1, "<p:custShowLst><p:custShow name=\"s\" id=\"0\"/></p:custShowLst>")},
      {"custom show entry without r:id", deck(1,
                                              "<p:custShowLst><p:custShow name=\"s\" "
                                              "id=\"0\"><p:sldLst><p:sld/></p:sldLst></p:custShow></p:custShowLst>")},
  };
  for (const Case &c : cases) {
    // Both packages must import without an error; it is the save, which goes through the custom
    // shows, that refuses them.
    ASSERT_EQ(import(write(c.package)), 0) << c.what;
    EXPECT_EQ(save(path("failed.pptx")), Ppml_Err_PartStructure) << c.what;
  }
  // A presentation part that lost its slide list between the load and the save.
  std::string source = write(deck(1));
  ASSERT_EQ(import(source), 0);
  // Writes over the source after the import. The save must fail, which shows that it reads the
  // presentation part from the file again and does not rely on what the import saw.
  qz_test::writeFile(source, deck(1, "", {}, false));
  EXPECT_EQ(save(path("failed.pptx")), Ppml_Err_PartStructure);
  // A slide group without its private data.
  ASSERT_EQ(import(write(deck(1))), 0);
  uint32_t atom = 0;
  ASSERT_EQ(Edr_Dict_addCharString(doc_, "Slide", &atom), 0);
  Edr_Object *group = nullptr;
  // The group looks like a slide to the save, but without private data there is no part or
  // relationship to tie it to, and it must not be left out silently.
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, 2, atom, &group), 0);
  Edr_Obj_releaseHandle(doc_, group);
  EXPECT_EQ(save(path("failed.pptx")), Ppml_Err_SaveState);
  qz_test::UrlPtr url(urlOf(path("x.pptx")));
  EXPECT_EQ(Ppml_Save_callback(nullptr, doc_, url.get()), 16);
  EXPECT_EQ(Ppml_Save_callback(ctx_, nullptr, url.get()), 16);
  EXPECT_EQ(Ppml_Save_callback(ctx_, doc_, nullptr), 16);
}

// The source is read while the package is written: a save onto it goes through a file beside it.
TEST_F(PptxSave, ASaveOntoTheSourceReplacesItWhole) {
  std::string source = write(deck(3));
  // Read before the save, because the save replaces this file.
  auto before = parts(source);
  ASSERT_EQ(import(source), 0);
  ASSERT_NO_FATAL_FAILURE(removeSlide(2));
  ASSERT_EQ(save(source), 0);
  auto after = parts(source);
  EXPECT_FALSE(after.count("/ppt/slides/slide3.xml"));
  EXPECT_EQ(after["/ppt/media/image1.png"], before["/ppt/media/image1.png"]);
  // Two parts fewer: slide3.xml and its relationships. Its image stays, as what only a deleted
  // slide used is still copied.
  EXPECT_EQ(after.size(), before.size() - 2);
  int files = 0;
  for (auto &entry : std::filesystem::directory_iterator(dir_))
    if (entry.path().filename().string().rfind(std::filesystem::path(source).filename().string(), 0) == 0) files++;
  EXPECT_EQ(files, 1);
}

TEST_F(PptxSave, ADestinationPasswordEncryptsTheSaveWithFreshSalts) {
  std::string source = write(deck(2));
  ASSERT_EQ(import(source), 0);
  ASSERT_EQ(Edr_setDestPassword(doc_, "s3cret"), 0);
  // Saved twice from the same document with the same password, so the two files can differ only
  // through what each save makes afresh.
  std::string first = path("first.pptx"), second = path("second.pptx");
  ASSERT_EQ(save(first), 0);
  ASSERT_EQ(save(second), 0);
  // The password stays the document's for the saves to come.
  char *kept = nullptr;
  ASSERT_EQ(Edr_getDestPassword(doc_, &kept), 0);
  EXPECT_STREQ(kept, "s3cret");
  Pal_Mem_free(kept);
  std::string a = qz_test::readFile(first), b = qz_test::readFile(second);
  EXPECT_EQ(a.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), 0);
  // Equal files would mean that the salts had been used again.
  EXPECT_NE(a, b);
  auto plain = parts(source);
  EXPECT_EQ(decryptedParts(first, "s3cret").size(), plain.size());
  // Read from the encrypted package with its password and saved again, it stays encrypted; without a
  // destination password it is plain.
  ASSERT_EQ(import(source), 0);
  qz_test::UrlPtr url(urlOf(first));
  // The document came from the plain package, but its source is now the encrypted one, so each
  // kept part has to be decrypted on its way into the next save.
  ASSERT_EQ(Edr_setSourceUrl(doc_, url.get()), 0);
  // The two passwords are independent: this one opens the source, and the next one encrypts what
  // is written.
  ASSERT_EQ(Edr_setSourcePassword(doc_, "s3cret"), 0);
  ASSERT_EQ(Edr_setDestPassword(doc_, "other"), 0);
  std::string third = path("third.pptx");
  ASSERT_EQ(save(third), 0);
  auto third_ = decryptedParts(third, "other");
  EXPECT_EQ(third_.size(), plain.size());
  // The bytes have been through encryption, decryption and encryption again and must be what the
  // plain package held.
  EXPECT_EQ(third_["/ppt/media/image1.png"], plain["/ppt/media/image1.png"]);
  // Null clears the password. The source is still encrypted, and yet the save is plain.
  ASSERT_EQ(Edr_setDestPassword(doc_, nullptr), 0);
  std::string fourth = path("fourth.pptx");
  ASSERT_EQ(save(fourth), 0);
  EXPECT_EQ(parts(fourth).size(), plain.size());
  // A wrong source password is the encryption layer's answer.
  ASSERT_EQ(Edr_setSourcePassword(doc_, "wrong"), 0);
  EXPECT_EQ(save(path("fifth.pptx")), OoxmlCrypt_Err_BadPassword);
  // A check by other programs where they are installed: one decrypts the file and the other tests
  // the resulting ZIP. Without them the test ends here and passes.
  if (qz_test::haveCommand("msoffcrypto-tool") && qz_test::haveCommand("unzip")) {
    int status = 0;
    qz_test::runCommand("msoffcrypto-tool -p s3cret '" + first + "' '" + path("decrypted.pptx") + "'", &status);
    ASSERT_EQ(status, 0);
    qz_test::runCommand("unzip -tq '" + path("decrypted.pptx") + "'", &status);
    EXPECT_EQ(status, 0);
  }
}

TEST_F(PptxSave, CorpusSlideDeletedKeepsEveryReferenceResolved) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  std::string file = qz_test::corpusPath("slides/python-pptx--features_steps_test_files_sld-slides.pptx");
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no such file";
  ASSERT_EQ(import(file), 0);
  // Taken from the file itself, so the later comparison is against the source and not against an
  // earlier save.
  auto before = parts(file);
  ASSERT_NO_FATAL_FAILURE(removeSlide(1));
  std::string target = path("two.pptx");
  ASSERT_EQ(save(target), 0);
  auto after = parts(target);
  std::string presentation = after["/ppt/presentation.xml"];
  auto ids = all(presentation, "<p:sldId [^>]*r:id=\"([^\"]*)\"");
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_FALSE(after.count("/ppt/slides/slide2.xml"));
  EXPECT_FALSE(after.count("/ppt/slides/_rels/slide2.xml.rels"));
  // The slide and its relationships go, and no other part may be lost or added.
  EXPECT_EQ(after.size(), before.size() - 2);
  std::set<std::string> relIds;
  for (auto &id : all(after["/ppt/_rels/presentation.xml.rels"], "Id=\"([^\"]*)\"")) relIds.insert(id);
  // Each r:id left anywhere in the presentation part, not only in the slide list, must have a
  // relationship.
  for (auto &id : all(presentation, "r:id=\"([^\"]*)\"")) EXPECT_TRUE(relIds.count(id)) << id;
  for (auto &[name, bytes] : after) {
    // The parts named here may be written again by the save. All others must be equal byte for
    // byte; a part that is new in the output is compared with an empty string and so fails unless
    // it is empty.
    if (name != "/ppt/presentation.xml" && name != "/ppt/_rels/presentation.xml.rels" &&
        name.rfind("/ppt/slides/slide", 0) != 0 && name != "/ppt/viewProps.xml" &&
        name != "/ppt/_rels/viewProps.xml.rels") {
      EXPECT_EQ(bytes, before[name]) << name;
    }
  }
  // The office suite, where it is installed, reads the package as two slides.
  if (qz_test::haveCommand("soffice") && qz_test::haveCommand("pdfinfo")) {
    int status = 0;
    // The office suite gets a profile of its own inside the test's directory, so the run does not
    // depend on the user's settings or on a copy that is already open.
    qz_test::runCommand("soffice -env:UserInstallation=file://" + path("profile") +
                            " --headless --convert-to pdf "
                            "--outdir '" +
                            path("pdf") + "' '" + target + "' >/dev/null 2>&1",
                        &status);
    ASSERT_EQ(status, 0);
    // The PDF takes its name from the package, two.pptx, and has one page for each slide.
    std::string info = qz_test::runCommand("pdfinfo '" + path("pdf/two.pdf") + "'", &status);
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +2\n"))) << info;
  }
}

}  // namespace
