// Packages: part names, content types from the three sources, writing parts and content types, raw
// copies, pack URIs, and what unzip and xmllint make of a written package.
#include "opc_test_support.h"

#include <algorithm>

using namespace opc_test;

namespace {

// Shared by most tests here. It has no entry for png, so an image has no type, and its last entry
// has letters outside ASCII in both the part name and the type.
const std::string kTypes = typesXml(
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.main+xml\"/>"
    "<Override PartName=\"/word/stylé.xml\" ContentType=\"application/x-ünïcødé+xml\"/>");

class OpcPackageTest : public OpcTest {};

TEST_F(OpcPackageTest, PartNamesOutsideThePackageAreRefused) {
  Opc *opc = nullptr;
  ASSERT_EQ(openPackage(docxArchive(kTypes, "", {{"word/document.xml", "<w/>"}}), &opc), 0);
  Opc_Part *part = nullptr;
  // The form of a name is judged before the part is looked for: a missing leading slash or a bare
  // "/" is a bad name, while a well-formed name that is not in the archive is NoSuchPart.
  EXPECT_EQ(Opc_Part_open(opc, u"word/document.xml", &part), Opc_Err_BadPartName);
  EXPECT_EQ(Opc_Part_open(opc, u"/", &part), Opc_Err_BadPartName);
  EXPECT_EQ(part, nullptr);
  EXPECT_EQ(Opc_Part_open(opc, u"/word/missing.xml", &part), Opc_Err_NoSuchPart);
  EXPECT_EQ(Opc_Part_open(nullptr, u"/a", &part), Opc_Err_BadArgument);

  Opc *out = createPackage("out.docx");
  ASSERT_NE(out, nullptr);
  // Covers dot segments, plain and percent-encoded, an empty segment, a drive letter, backslashes,
  // a trailing slash and a missing leading slash. Creating and copying must both refuse them with
  // the same code, and copying does so although the source holds none of these parts.
  for (const char16_t *bad : {u"/../evil.xml", u"/word/../../evil.xml", u"/word/./a.xml", u"//etc/passwd",
                              u"/C:/Windows/a.xml", u"/word\\..\\a.xml", u"/word/", u"/a/%2e%2e/b", u"relative"}) {
    SCOPED_TRACE(utf8(bad));
    EXPECT_EQ(Opc_Part_create(out, bad, &part), Opc_Err_BadPartName);
    EXPECT_EQ(Opc_copyPart(opc, out, bad), Opc_Err_BadPartName);
  }
  EXPECT_EQ(closePackage(out), 0);
  int status = 0;
  std::string listing = runCommand("unzip -Z1 '" + path("out.docx") + "'", &status);
  // None of the refused names left a member behind. The content-type part is there even in a
  // package without parts.
  EXPECT_EQ(listing, "[Content_Types].xml\n");
}

TEST_F(OpcPackageTest, ContentTypesOfAnOoxmlPackage) {
  Opc *opc = nullptr;
  ASSERT_EQ(openPackage(docxArchive(kTypes, "", {{"word/document.xml", "<w/>"}}), &opc), 0);
  // "<null>" stands for a look-up that finds no type, as for image1.png, whose extension has no
  // Default in kTypes.
  struct Case {
    const char16_t *part;
    const char *type;
  } cases[] = {
      {u"/word/document.xml", "application/vnd.main+xml"},
      {u"/customXml/item1.xml", "application/xml"},
      {u"/a.xml.xml", "<null>"},  // the first ".xml" does not end the name
      {u"/word/_rels/document.xml.rels", "application/vnd.openxmlformats-package.relationships+xml"},
      {u"/word/stylé.xml", "application/x-ünïcødé+xml"},
      {u"/word/media/image1.png", "<null>"},
      // Part names match as written; extensions without regard to case.
      {u"/WORD/DOCUMENT.XML", "application/xml"},
      {u"/word/_rels/document.xml.RELS", "application/vnd.openxmlformats-package.relationships+xml"},
  };
  for (const Case &c : cases) EXPECT_EQ(contentType(opc, c.part), c.type) << utf8(c.part);
  char16_t *type = nullptr;
  EXPECT_EQ(Opc_getContentType(opc, u"word/document.xml", &type), Opc_Err_BadPartName);
  // Content types can be added only to a package that is being written; this one was opened for
  // reading.
  EXPECT_EQ(Opc_addContentType(opc, Opc_ContentType_Default, u"image/png", u"png"), Opc_Err_NotOffered);
}

// The indexed look-up gives what testing every entry in list order gives (the last that applies wins),
// for names with several dots, keys that are tails of other keys, an empty extension and names that hold
// an extension before their end.
std::string lower(std::string s) {
  // Folds only A to Z, so the bytes of UTF-8 letters outside ASCII stay as they are.
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

TEST_F(OpcPackageTest, ContentTypeLookupAgreesWithTheListRule) {
  struct Entry {
    bool isDefault;
    std::string key;  // extension or part name
    std::string type;
  };
  // "gz" is a tail of "tar.gz" and "c" a tail of "b.c", so one name can match several Defaults.
  // Two part names also end in extensions listed here, which sets Overrides against Defaults.
  const std::vector<Entry> entries = {
      {true, "xml", "t-xml"},         {true, "gz", "t-gz"},           {true, "tar.gz", "t-targz"},
      {true, "", "t-empty"},          {true, "b.c", "t-bc"},          {true, "c", "t-c"},
      {false, "/a/x.gz", "t-over1"},  {false, "/docs/r.tar.gz", "t-over2"},
  };
  std::string body;
  for (const Entry &e : entries)
    body += e.isDefault ? "<Default Extension=\"" + e.key + "\" ContentType=\"" + e.type + "\"/>"
                        : "<Override PartName=\"" + e.key + "\" ContentType=\"" + e.type + "\"/>";
  Opc *opc = nullptr;
  ASSERT_EQ(openPackage(docxArchive(typesXml(body), "", {{"a.xml", "<a/>"}}), &opc), 0);
  // The rule, entry by entry in list order: Defaults (sorted by "." and extension), then Overrides.
  std::vector<Entry> sorted = entries;
  // Overrides sort last and so win over any Default. Among the Defaults ".gz" comes before
  // ".tar.gz", so /f.tar.gz gets t-targz, but ".b.c" comes before ".c", so /x.b.c gets t-c and not
  // the type of the longer key.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Entry &x, const Entry &y) {
    if (x.isDefault != y.isDefault) return x.isDefault;
    return (x.isDefault ? "." + x.key : x.key) < (y.isDefault ? "." + y.key : y.key);
  });
  // A plain model of the rule that the package's look-up is measured against. It goes through all
  // entries and lets later matches replace earlier ones.
  auto expected = [&](const std::string &name) {
    std::string winner = "<null>";
    for (const Entry &e : sorted) {
      if (!e.isDefault) {
        // Part names are compared exactly, so /A/X.GZ misses the Override for /a/x.gz and falls to
        // t-gz.
        if (e.key == name) winner = e.type;
        continue;
      }
      // Extensions match without regard to ASCII case.
      std::string key = lower("." + e.key);
      // Only the first occurrence of the key counts, and it must end the name. In /a.xml.xml the
      // first ".xml" is at 2 and ends at 6 of 10, so there is no type. In /x.c.b.c the first ".c"
      // ends at 4 of 8, but ".b.c" ends at 8, so t-bc wins.
      size_t at = lower(name).find(key);
      if (at != std::string::npos && at + key.size() == name.size()) winner = e.type;
    }
    return winner;
  };
  // "/ends." is for the empty extension, whose key is a lone dot; "/dir.gz/f.gz" has the extension
  // in a directory name first and therefore gets no type.
  for (const char *name : {"/a.xml", "/a.xml.xml", "/f.tar.gz", "/f.gz", "/a/x.gz", "/docs/r.tar.gz", "/dir.gz/f.gz",
                           "/ends.", "/x.b.c", "/x.c", "/x.c.b.c", "/noext", "/t.tar.gz.gz", "/a.xml/b", "/A.XML",
                           "/a.XML.xml", "/f.TAR.gz", "/x.B.C", "/x.C.b.c", "/A/X.GZ"}) {
    EXPECT_EQ(contentType(opc, utf16(name)), expected(name)) << name;
  }
}

TEST_F(OpcPackageTest, OpeningFailsWithoutTheContentTypePartOrWithABrokenOne) {
  Opc *opc = nullptr;
  Archive noTypes;
  noTypes.members.push_back(deflated("word/document.xml", "<w/>"));
  // A missing content-type part and a broken one give different codes, and a failed open leaves
  // opc null.
  EXPECT_EQ(openPackage(noTypes, &opc, "a.docx"), Zip_Err_NoEntry);
  EXPECT_EQ(opc, nullptr);
  EXPECT_EQ(openPackage(docxArchive("<Types", "", {}), &opc, "d.docx"), Xml_Walk_Err_Malformed);
  // An entry without its attributes names no type and is passed over; the others still count.
  ASSERT_EQ(openPackage(docxArchive(typesXml("<Default Extension=\"xml\"/><Override ContentType=\"a/b\"/>"
                                             "<Default ContentType=\"c/d\"/><Default Extension=\"png\" "
                                             "ContentType=\"image/png\"/>"),
                                    "", {}),
                        &opc, "b.docx"),
            0);
  EXPECT_EQ(contentType(opc, u"/a.xml"), "<null>");
  EXPECT_EQ(contentType(opc, u"/a.png"), "image/png");
  // Elements of another namespace are not entries.
  ASSERT_EQ(openPackage(docxArchive("<Types xmlns=\"urn:other\"><Default Extension=\"xml\"/></Types>", "", {}), &opc,
                        "e.docx"),
            0);
  EXPECT_EQ(contentType(opc, u"/a.xml"), "<null>");
}

TEST_F(OpcPackageTest, MembersStoredWithOtherLettersOrBackslashesAreFound) {
  Archive a;
  // The content-type part is stored in lower case here, and its entries must still take effect.
  a.members.push_back(deflated("[content_types].xml", kTypes));
  a.members.push_back(deflated("word\\document.xml", "<w/>"));
  a.members.push_back(deflated("_rels\\.rels", "rels"));
  Opc *opc = nullptr;
  ASSERT_EQ(openPackage(a, &opc), 0);
  // Look-ups treat a stored backslash as a slash and ignore case, so /_RELS/.rels below reaches
  // the member "_rels\.rels".
  EXPECT_EQ(contentType(opc, u"/word/document.xml"), "application/vnd.main+xml");
  Bytes data;
  EXPECT_EQ(readPart(opc, u"/word/document.xml", &data), 0);
  EXPECT_EQ(data, "<w/>");
  EXPECT_EQ(readPart(opc, u"/_RELS/.rels", &data), 0);
  EXPECT_EQ(data, "rels");
  // The list of names keeps the spelling of the archive and only puts a slash in front. The
  // content-type part is left out although its name is in lower case.
  EXPECT_EQ(partNames(opc), (std::vector<std::string>{"/word\\document.xml", "/_rels\\.rels"}));
}

TEST_F(OpcPackageTest, PartsReadInPiecesRewindAndReportTheirSize) {
  Bytes big = sampleText(70000);
  Opc *opc = nullptr;
  ASSERT_EQ(openPackage(docxArchive(kTypes, "", {{"word/document.xml", big}, {"word/", ""}}), &opc), 0);
  Opc_Part *a = nullptr, *b = nullptr;
  ASSERT_EQ(Opc_Part_open(opc, u"/word/document.xml", &a), 0);
  // A second handle on the same part, to show that each has its own position: b still starts at
  // byte 0 after a has been read to its end.
  ASSERT_EQ(Opc_Part_open(opc, u"/word/document.xml", &b), 0);
  EXPECT_EQ(Opc_Part_getSize(a), big.size());
  EXPECT_EQ(utf8(Opc_Part_getPartName(a)), "/word/document.xml");
  std::vector<char> buffer(1000);
  size_t got = 0;
  ASSERT_EQ(Opc_Part_read(a, buffer.data(), buffer.size(), &got), 0);
  EXPECT_EQ(got, 1000u);
  // 1000 bytes have been read by now, so whole can equal big only if the rewind really starts the
  // member again.
  ASSERT_EQ(Opc_Part_rewind(a), 0);
  Bytes whole;
  for (;;) {
    ASSERT_EQ(Opc_Part_read(a, buffer.data(), buffer.size(), &got), 0);
    whole.append(buffer.data(), got);
    // A read that does not fill the buffer marks the end. If the length is a multiple of 1000, one
    // more read follows and returns 0 bytes.
    if (got < buffer.size()) break;
  }
  EXPECT_EQ(whole, big);
  ASSERT_EQ(Opc_Part_read(b, buffer.data(), 10, &got), 0);
  EXPECT_EQ(Bytes(buffer.data(), got), big.substr(0, 10));
  // Parts of a package opened for reading take no writes.
  EXPECT_EQ(Opc_Part_write(a, "x", 1), Opc_Err_NotOffered);
  EXPECT_EQ(Opc_Part_close(a), 0);
  EXPECT_EQ(Opc_Part_close(b), 0);
  EXPECT_EQ(Opc_Part_close(nullptr), 0);
  // Directory entries and the content-type part are not parts.
  EXPECT_EQ(partNames(opc), (std::vector<std::string>{"/word/document.xml"}));
}

TEST_F(OpcPackageTest, OpenDocumentTypesComeFromTheManifest) {
  Archive a;
  a.members.push_back(stored("mimetype", "application/vnd.oasis.opendocument.text"));
  a.members.push_back(deflated("content.xml", "<c/>"));
  a.members.push_back(deflated("Pictures/a.png", "png"));
  a.members.push_back(deflated(
      "META-INF/manifest.xml",
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
      "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
      "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
      "<manifest:file-entry manifest:full-path=\"Thumbnails/ü.png\" manifest:media-type=\"\"/>"
      "</manifest:manifest>"));
  Opc *opc = nullptr;
  ASSERT_EQ(openPackage(a, &opc, "doc.odt"), 0);
  // The order of the sources shows in these four look-ups: a manifest entry comes first, an
  // unlisted .xml part falls back to application/xml, another unlisted part has no type, and an
  // entry with an empty media type gives an empty string and not null.
  EXPECT_EQ(contentType(opc, u"/content.xml"), "text/xml");
  EXPECT_EQ(contentType(opc, u"/styles.xml"), "application/xml");
  EXPECT_EQ(contentType(opc, u"/Pictures/a.png"), "<null>");
  EXPECT_EQ(contentType(opc, u"/Thumbnails/ü.png"), "");
  // The manifest supplies the types and is not reported as a part, while mimetype is.
  EXPECT_EQ(partNames(opc), (std::vector<std::string>{"/mimetype", "/content.xml", "/Pictures/a.png"}));
  char16_t *name = nullptr;
  EXPECT_EQ(Ooxml_OdtOpc_getMainTargetName(opc, &name), 0);
  EXPECT_EQ(take(name), "/content.xml");
  // The type of the main part is that of the whole document, as listed for "/", and not the
  // text/xml that a look-up of /content.xml gives.
  EXPECT_EQ(Ooxml_OdtOpc_getMainContentType(opc, &name), 0);
  EXPECT_EQ(take(name), "application/vnd.oasis.opendocument.text");
  EXPECT_EQ(Ooxml_OdtOpc_getMainContentType(nullptr, &name), Opc_Err_BadArgument);

  Archive broken = a;
  // An entry without a media type is passed over and the package still opens, so content.xml gets
  // the fallback for .xml. The prefix is now m, which must make no difference because the
  // namespace decides.
  broken.members.back() = deflated("META-INF/manifest.xml",
                                   "<m:manifest xmlns:m=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
                                   "<m:file-entry m:full-path=\"content.xml\"/></m:manifest>");
  ASSERT_EQ(openPackage(broken, &opc, "broken.odt"), 0);
  EXPECT_EQ(contentType(opc, u"/content.xml"), "application/xml");
}

TEST_F(OpcPackageTest, HwpxTypesComeFromTheContainer) {
  Archive a;
  a.members.push_back(stored("mimetype", "application/hwp+zip"));
  a.members.push_back(deflated("Contents/content.hpf", "<opf/>"));
  a.members.push_back(
      deflated("META-INF/container.xml",
               "<ocf:container xmlns:ocf=\"urn:oasis:names:tc:opendocument:xmlns:container\"><ocf:rootfiles>"
               "<ocf:rootfile full-path=\"Contents/content.hpf\" media-type=\"application/hwpml-package+xml\"/>"
               "<ocf:rootfile full-path=\"Contents/other.hpf\"/>"  // passed over: no type
               "</ocf:rootfiles></ocf:container>"));
  Opc *opc = nullptr;
  ASSERT_EQ(openPackage(a, &opc, "doc.hwpx"), 0);
  // The container writes its paths without a leading slash, yet the look-up is by part name with
  // one.
  EXPECT_EQ(contentType(opc, HWPX_MAIN_PART_NAME), "application/hwpml-package+xml");
  // A part that the container does not list falls back to application/xml by its extension, as in
  // an OpenDocument package.
  EXPECT_EQ(contentType(opc, u"/Contents/section0.xml"), "application/xml");
  // Unlike the manifest of an OpenDocument package, the container stays in the list of parts.
  EXPECT_EQ(partNames(opc),
            (std::vector<std::string>{"/mimetype", "/Contents/content.hpf", "/META-INF/container.xml"}));
}

TEST_F(OpcPackageTest, HwpxPackageFileItemsAndReferences) {
  Xml_Walk *walk = nullptr;
  ASSERT_EQ(Xml_Walk_create(&walk), 0);
  // This is the only handler the test registers, and it must be enough to collect the items and
  // the item references below.
  ASSERT_EQ(Xml_Walk_registerStartElementEvent(walk, Opc_Hpf_Xml_manifestElement), 0);
  // Starts zeroed, since the handlers add to its counts and arrays through the user data of the
  // walk.
  Opc_Hpf_Manifest manifest{};
  Xml_Walk_setUserData(walk, &manifest);
  std::string xml = "<opf:package xmlns:opf=\"http://www.idpf.org/2007/opf/\"><opf:manifest>";
  // 25 items make the array grow while parsing. Item 3 alone has the embedding attribute, under
  // the spelling "isEmbeded" that the format uses.
  for (int i = 0; i < 25; ++i)
    xml += "<opf:item id=\"s" + std::to_string(i) + "\" href=\"Contents/séction" + std::to_string(i) +
           ".xml\" media-type=\"application/xml\"" + (i == 3 ? " isEmbeded=\"1\"" : "") + "/>";
  xml +=
      "<opf:item id=\"nomedia\" href=\"x.png\"/><other:item xmlns:other=\"urn:x\" id=\"a\" href=\"b\" "
      "media-type=\"c\"/></opf:manifest><opf:spine><opf:itemref idref=\"s0\"/><opf:itemref idref=\"ghost\"/>"
      "</opf:spine></opf:package>";
  ASSERT_EQ(Xml_Walk_parse(walk, xml.data(), xml.size(), 1), 0);
  Xml_Walk_destroy(walk);
  // The item without a media type and the one from another namespace are not counted, which leaves
  // the 25 of the loop.
  ASSERT_EQ(manifest.itemCount, 25);
  // Five slots are spare. The number depends on how the array grows, so a change to the growth
  // step has to change it here too.
  EXPECT_EQ(manifest.itemCapacity, 30);
  EXPECT_EQ(utf8(manifest.items[7].href), "Contents/séction7.xml");
  EXPECT_EQ(manifest.items[3].embedded, 1);
  EXPECT_EQ(manifest.items[4].embedded, 0);
  ASSERT_EQ(manifest.itemRefCount, 2);
  EXPECT_EQ(utf8(manifest.itemRefs[1].idref), "ghost");
  // A reference to an id that no item has is kept, with a null item, so whoever walks the
  // references must check for that.
  EXPECT_EQ(manifest.itemRefs[1].item, nullptr);
  // The manifest owns its arrays independently of the walk, which is already destroyed, and has to
  // be released by this call.
  Opc_Hpf_Manifest_finalise(&manifest);
  EXPECT_EQ(manifest.items, nullptr);
}

TEST_F(OpcPackageTest, AWrittenPackagePassesUnzipAndXmllintAndReadsBack) {
  Opc *out = createPackage("written.docx");
  ASSERT_NE(out, nullptr);
  Bytes document = "<w:document xmlns:w=\"urn:w\">" + sampleText(5000) + "</w:document>";
  // Two parts open at once, closed in reverse order: the archive holds them in the order of closing.
  Opc_Part *first = nullptr, *second = nullptr;
  ASSERT_EQ(Opc_Part_create(out, u"/word/document.xml", &first), 0);
  ASSERT_EQ(Opc_Part_create(out, u"/word/media/图片.png", &second), 0);
  Opc_Part *clash = nullptr;
  // The name is taken from the moment a part is created, before anything is written or closed, and
  // names that differ only in case clash. After closing, the same name is still refused below.
  EXPECT_EQ(Opc_Part_create(out, u"/word/Document.xml", &clash), Opc_Err_PartExists);
  EXPECT_EQ(clash, nullptr);
  ASSERT_EQ(Opc_Part_write(first, document.data(), 10), 0);
  ASSERT_EQ(Opc_Part_write(second, "PNG", 3), 0);
  // Writes to the two open parts alternate, so each part's bytes have to be kept apart until it is
  // closed.
  ASSERT_EQ(Opc_Part_write(first, document.data() + 10, document.size() - 10), 0);
  EXPECT_EQ(Opc_Part_close(second), 0);
  EXPECT_EQ(Opc_Part_close(first), 0);
  EXPECT_EQ(Opc_Part_create(out, u"/word/document.xml", &clash), Opc_Err_PartExists);
  EXPECT_EQ(Opc_addContentType(out, Opc_ContentType_Override, u"application/vnd.main+xml", u"/word/document.xml"), 0);
  EXPECT_EQ(Opc_addContentType(out, Opc_ContentType_Default, u"image/png", u"png"), 0);
  EXPECT_EQ(Opc_addContentType(out, Opc_ContentType_Default, u"image/other", u"png"), 0);  // the first stays
  // The type holds all five characters that XML escapes and the extension has letters outside
  // ASCII. The written file must show them escaped and the reopened package must give them back.
  EXPECT_EQ(Opc_addContentTypeAsUtf8(out, Opc_ContentType_Default, "application/x-ünï&<\"'>", "ünï"), 0);
  // An Override names a part, so its key must begin with a slash, whereas a Default takes a bare
  // extension.
  EXPECT_EQ(Opc_addContentType(out, Opc_ContentType_Override, u"a/b", u"no-slash"), Opc_Err_BadPartName);
  // A package being written lists its names in sorted order, not in the order of closing that the
  // archive shows below.
  EXPECT_EQ(partNames(out), (std::vector<std::string>{"/word/document.xml", "/word/media/图片.png"}));
  char16_t *type = nullptr;
  // Types can be added to a package in write mode but not looked up.
  EXPECT_EQ(Opc_getContentType(out, u"/word/document.xml", &type), Opc_Err_NotOffered);
  Opc_Rels *rels = nullptr;
  // A null part name stands for the package itself, whose relationships go to _rels/.rels.
  ASSERT_EQ(Opc_Rels_create(out, nullptr, &rels), 0);
  ASSERT_EQ(Opc_Rels_addRel(rels, u"word/document.xml", utf16(kOfficeDocument + "officeDocument").c_str(), 0, nullptr,
                            nullptr),
            0);
  EXPECT_EQ(Opc_Rels_close(rels), 0);
  ASSERT_EQ(Opc_Rels_create(out, u"/word/document.xml", &rels), 0);
  ASSERT_EQ(Opc_Rels_addRelWithId(rels, u"图1", u"media/图片.png", utf16(kOfficeDocument + "image").c_str(), 0, nullptr,
                                  nullptr),
            0);
  // No id is given, so one is made up. It comes out as rId1 because the only other id in this part
  // is the explicit one above.
  ASSERT_EQ(Opc_Rels_addRel(rels, u"http://example.com/?a=1&b=<2>", u"urn:type:ü", 1, nullptr, nullptr), 0);
  EXPECT_EQ(Opc_Rels_close(rels), 0);
  EXPECT_EQ(closePackage(out), 0);

  std::string file = path("written.docx");
  int status = 0;
  if (haveCommand("unzip")) {
    std::string test = runCommand("unzip -t '" + file + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << test;
    // The content-type part comes last because it is written when the package closes, once all
    // types are known.
    EXPECT_EQ(runCommand("unzip -Z1 '" + file + "'", &status),
              "word/media/图片.png\nword/document.xml\n_rels/.rels\nword/_rels/document.xml.rels\n"
              "[Content_Types].xml\n");
    // unzip reads square brackets in a member name as a pattern, so they are escaped to mean
    // themselves.
    std::string types = runCommand("unzip -p '" + file + "' '\\[Content_Types\\].xml'", &status);
    // The XML declaration has 55 characters and the line break after it two, which makes 57; the
    // rest is compared below.
    EXPECT_EQ(types.substr(0, 57), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n");
    // The rels and xml Defaults are there without having been added by the test. Defaults come
    // first, ordered by extension, then the Overrides, and image/other is absent because the first
    // type for png stays.
    EXPECT_EQ(types.substr(57),
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"png\" ContentType=\"image/png\"/>"
              "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
              "<Default Extension=\"ünï\" ContentType=\"application/x-ünï&amp;&lt;&quot;&apos;&gt;\"/>"
              "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.main+xml\"/></Types>");
    if (haveCommand("xmllint")) {
      for (const char *member : {"\\[Content_Types\\].xml", "_rels/.rels", "word/_rels/document.xml.rels"}) {
        std::string out = runCommand("unzip -p '" + file + "' '" + member + "' | xmllint --noout - 2>&1", &status);
        EXPECT_EQ(status, 0) << member << ": " << out;
      }
    }
  }

  Opc *opc = nullptr;
  // From here on the package's own reader is checked against what was written, whether or not
  // unzip is installed.
  ASSERT_EQ(openPackageFile(file, &opc), 0);
  Bytes data;
  EXPECT_EQ(readPart(opc, u"/word/document.xml", &data), 0);
  EXPECT_EQ(data, document);
  EXPECT_EQ(contentType(opc, u"/word/media/a.ünï"), "application/x-ünï&<\"'>");
  EXPECT_EQ(contentType(opc, u"/word/media/图片.png"), "image/png");
  char16_t *main = nullptr;
  EXPECT_EQ(Ooxml_Opc_getMainContentType(opc, &main), 0);
  EXPECT_EQ(take(main), "application/vnd.main+xml");
  ASSERT_EQ(Opc_Rels_open(opc, u"/word/document.xml", &rels), 0);
  Opc_Rel *rel = nullptr;
  ASSERT_EQ(Opc_Rels_getRelById(rels, u"图1", &rel), 0);
  ASSERT_NE(rel, nullptr);
  EXPECT_EQ(utf8(Opc_Rel_getTarget(rel)), "media/图片.png");
  // The target is matched in its unescaped form, as it was passed in, although the file holds it
  // with XML escapes.
  ASSERT_EQ(Opc_Rels_getRelByTarget(rels, u"http://example.com/?a=1&b=<2>", &rel), 0);
  ASSERT_NE(rel, nullptr);
  EXPECT_EQ(utf8(Opc_Rel_getType(rel)), "urn:type:ü");
  // The 1 that was passed to Opc_Rels_addRel comes back from the attribute in the file.
  EXPECT_EQ(Opc_Rel_getMode(rel), 1);
  EXPECT_EQ(utf8(Opc_Rel_getId(rel)), "rId1");
  EXPECT_EQ(Opc_Rels_close(rels), 0);
}

TEST_F(OpcPackageTest, AnOpenDocumentPackageGetsNoContentTypePart) {
  Opc *out = createPackage("written.odt", Opc_Flag_Write | Opc_Flag_Odf);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(writePart(out, u"/mimetype", "application/vnd.oasis.opendocument.text"), 0);
  // Adding a type succeeds for an OpenDocument package too, so callers need no special case; it is
  // just not written.
  EXPECT_EQ(Opc_addContentType(out, Opc_ContentType_Default, u"image/png", u"png"), 0);
  EXPECT_EQ(closePackage(out), 0);
  // Member names stand uncompressed in a zip file, so a search of the raw bytes finds them. The
  // second search shows that such a search does find a name that is there.
  Bytes bytes = readFile(path("written.odt"));
  EXPECT_EQ(bytes.find("[Content_Types]"), std::string::npos);
  EXPECT_NE(bytes.find("mimetype"), std::string::npos);
}

TEST_F(OpcPackageTest, CopiesMoveMembersWithTheirContentTypes) {
  std::string rels = relsXml("<Relationship Id=\"rId1\" Type=\"" + kOfficeDocument +
                             "officeDocument\" Target=\"word/document.xml\"/>");
  // Document and styles refer to each other, and the document also to itself and to an external
  // target. No relationship leads to unrelated.xml.
  Archive a = docxArchive(
      kTypes, rels,
      {{"word/document.xml", "<w/>"},
       {"word/_rels/document.xml.rels",
        relsXml("<Relationship Id=\"rId1\" Type=\"t\" Target=\"styles.xml\"/>"
                "<Relationship Id=\"rId2\" Type=\"t\" Target=\"../customXml/item1.xml\"/>"
                "<Relationship Id=\"rId3\" Type=\"t\" Target=\"http://x/y\" TargetMode=\"External\"/>"
                "<Relationship Id=\"rId4\" Type=\"t\" Target=\"document.xml\"/>")},
       {"word/styles.xml", "<s/>"},
       {"word/_rels/styles.xml.rels", relsXml("<Relationship Id=\"rId1\" Type=\"t\" Target=\"document.xml\"/>")},
       {"customXml/item1.xml", "<c/>"},
       {"customXml/unrelated.xml", "<u/>"}});
  Opc *src = nullptr;
  ASSERT_EQ(openPackage(a, &src), 0);
  Opc *single = createPackage("single.docx");
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(Opc_copyPart(src, single, u"/word/styles.xml"), 0);
  // A second copy of a part is refused like a second create, and a name that the source lacks is
  // NoSuchPart.
  EXPECT_EQ(Opc_copyPart(src, single, u"/word/styles.xml"), Opc_Err_PartExists);
  EXPECT_EQ(Opc_copyPart(src, single, u"/word/none.xml"), Opc_Err_NoSuchPart);
  // Copying needs a source opened for reading and a target opened for writing; here the two are
  // swapped.
  EXPECT_EQ(Opc_copyPart(single, src, u"/word/styles.xml"), Opc_Err_NotOffered);
  EXPECT_EQ(closePackage(single), 0);
  Opc *dst = createPackage("copy.docx");
  ASSERT_NE(dst, nullptr);
  // The relationships of the package reach every part through a cycle of document and styles.
  EXPECT_EQ(Opc_copyPartRels(src, dst, nullptr, 1), 0);
  // Each part appears once in spite of the cycle, with its relationship part beside it. The
  // external target is not followed, and unrelated.xml is missing because nothing refers to it.
  EXPECT_EQ(partNames(dst),
            (std::vector<std::string>{"/_rels/.rels", "/customXml/item1.xml", "/word/_rels/document.xml.rels",
                                      "/word/_rels/styles.xml.rels", "/word/document.xml", "/word/styles.xml"}));
  // A part without relationships copies alone; a package without them cannot be copied with them.
  EXPECT_EQ(Opc_copyPartRels(src, dst, u"/customXml/unrelated.xml", 1), 0);
  Opc *bare = nullptr;
  ASSERT_EQ(openPackage(docxArchive(kTypes, "", {{"a.xml", "<a/>"}}), &bare, "bare.docx"), 0);
  Opc *dst2 = createPackage("copy2.docx");
  // For the package itself the relationship part is what is to be copied, so its absence is an
  // error, unlike for a single part.
  EXPECT_EQ(Opc_copyPartRels(bare, dst2, nullptr, 0), Opc_Err_NoSuchPart);
  EXPECT_EQ(closePackage(dst2), 0);
  EXPECT_EQ(closePackage(dst), 0);

  Opc *back = nullptr;
  ASSERT_EQ(openPackageFile(path("copy.docx"), &back), 0);
  // The test never added a type to this package, so the Override must have come along with the
  // copied part.
  EXPECT_EQ(contentType(back, u"/word/document.xml"), "application/vnd.main+xml");
  Bytes data;
  EXPECT_EQ(readPart(back, u"/word/styles.xml", &data), 0);
  EXPECT_EQ(data, "<s/>");
  char16_t *main = nullptr;
  EXPECT_EQ(Ooxml_Opc_getMainTargetName(back, "officeDocument", &main), 0);
  EXPECT_EQ(take(main), "/word/document.xml");
}

TEST_F(OpcPackageTest, PackUrisCarryThePackageUrlInTheirAuthority) {
  Url *file = Url_create(u"file://localhost/d/a.docx");
  ASSERT_NE(file, nullptr);
  Url *pack = nullptr;
  ASSERT_EQ(PackUri_create(file, u"/word/document.xml", &pack), 0);
  EXPECT_EQ(take(Url_toString(pack, Url_Segment_Authority)), "//file%3a,,localhost,d,a.docx");
  EXPECT_EQ(Url_getScheme(pack), Url_Scheme_Pack);
  EXPECT_EQ(take(Url_toString(pack, Url_Segment_Path)), "/word/document.xml");
  Url *back = nullptr;
  ASSERT_EQ(PackUri_getAuthorityAsUrl(pack, &back), 0);
  // The way back turns commas into slashes and undoes the escapes, giving the URL the pack URI was
  // made from.
  EXPECT_EQ(take(Url_toString(back, Url_Segment_All)), "file://localhost/d/a.docx");
  Url_destroy(back);
  Url_destroy(pack);
  EXPECT_EQ(PackUri_create(file, u"word", &pack), PackUri_Err_BadPartName);
  EXPECT_EQ(PackUri_create(nullptr, nullptr, &pack), Opc_Err_BadArgument);

  // Every character that the authority escapes comes back.
  Url *odd = Url_create(u"http://u:p@h:81/a%20b,c/d.docx?q=1");
  ASSERT_NE(odd, nullptr);
  ASSERT_EQ(PackUri_create(odd, nullptr, &pack), 0);
  ASSERT_EQ(PackUri_getAuthorityAsUrl(pack, &back), 0);
  EXPECT_EQ(take(Url_toString(back, Url_Segment_All)), take(Url_toString(odd, Url_Segment_All)));
  Url_destroy(back);
  Url_destroy(pack);
  Url_destroy(odd);

  // A URL that is not a pack URI is no error, but the output is left alone. It starts out as file
  // so that any write to it would show.
  Url *untouched = file;
  EXPECT_EQ(PackUri_getAuthorityAsUrl(file, &untouched), 0);
  EXPECT_EQ(untouched, file);
  Url_destroy(file);
}

TEST_F(OpcPackageTest, ArgumentsAndModes) {
  File *f = fileWith(docxArchive(kTypes, "", {}).build(), "modes.docx");
  Opc *opc = nullptr;
  EXPECT_EQ(Opc_createFromFile(nullptr, f, Opc_Flag_Read, &opc), Opc_Err_BadArgument);
  // A missing file is reported as a bad state, while a missing context or output pointer is a bad
  // argument.
  EXPECT_EQ(Opc_createFromFile(ctx_, nullptr, Opc_Flag_Read, &opc), Opc_Err_BadState);
  EXPECT_EQ(Opc_createFromFile(ctx_, f, Opc_Flag_Read, nullptr), Opc_Err_BadArgument);
  // The same file opens after three refused calls, so those have not used it up.
  ASSERT_EQ(Opc_createFromFile(ctx_, f, Opc_Flag_Read, &opc), 0);
  Opc_Part *part = nullptr;
  EXPECT_EQ(Opc_Part_create(opc, u"/a.xml", &part), Opc_Err_NotOffered);
  EXPECT_EQ(part, nullptr);
  Url *url = nullptr;
  EXPECT_EQ(Opc_getPackUri(opc, &url), 0);
  EXPECT_EQ(Url_getScheme(url), Url_Scheme_Pack);
  Url_destroy(url);
  // Starts at 1 so that the 0 checked below must have been written by the call. An empty prefix
  // matches no part.
  int found = 1;
  EXPECT_EQ(Opc_matchExistingPartName(opc, "", &found), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(Opc_destroy(opc), 0);
  EXPECT_EQ(Opc_destroy(nullptr), 0);
  // Destroying the package leaves its file open, so the file is closed separately and after it.
  File_close(f);
}

TEST_F(OpcPackageTest, ExistingPartNamesMatchByPrefix) {
  Opc *opc = nullptr;
  ASSERT_EQ(
      openPackage(docxArchive(kTypes, "", {{"word/media/image1.png", "p"}, {"xl/charts/chart10.xml", "c"}}), &opc), 0);
  // The prefix must begin at the start of a path segment, with or without a slash, but may end
  // anywhere. "charts/chart1" matches chart10.xml in the middle of a name, while "edia/image1"
  // begins inside "media" and does not match.
  struct Case {
    const char *prefix;
    int found;
  } cases[] = {{"media/image1", 1},  {"/word/media", 1}, {"word/media", 1},  {"edia/image1", 0},
               {"charts/chart1", 1}, {"/media", 1},      {"media/image2", 0}};
  for (const Case &c : cases) {
    // Starts at -1, which is neither answer, so a call that returns 0 without setting it fails the
    // comparison.
    int found = -1;
    EXPECT_EQ(Opc_matchExistingPartName(opc, c.prefix, &found), 0);
    EXPECT_EQ(found, c.found) << c.prefix;
  }
}

}  // namespace

namespace {

// A minimal word-processing document written through the package layer: valid for unzip and xmllint,
// and converted by the office suite when one is installed.
TEST_F(OpcPackageTest, AMinimalWrittenDocumentOpensInAnOfficeSuite) {
  Opc *out = createPackage("minimal.docx");
  ASSERT_NE(out, nullptr);
  const std::string wordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  ASSERT_EQ(writePart(out, u"/word/document.xml",
                      std::string(kXmlDeclarationForTests) + "<w:document xmlns:w=\"" + wordNs +
                          "\"><w:body><w:p><w:r><w:t>Hello from the package layer</w:t></w:r></w:p></w:body>"
                          "</w:document>"),
            0);
  // Without this Override the part would have only the general application/xml of its extension,
  // and a reader could not tell that it is the main document.
  ASSERT_EQ(Opc_addContentType(out, Opc_ContentType_Override,
                               u"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
                               u"/word/document.xml"),
            0);
  Opc_Rels *rels = nullptr;
  // A reader finds the main part through this relationship of the package, not by its name.
  ASSERT_EQ(Opc_Rels_create(out, nullptr, &rels), 0);
  ASSERT_EQ(Opc_Rels_addRel(rels, u"word/document.xml", utf16(kOfficeDocument + "officeDocument").c_str(), 0, nullptr,
                            nullptr),
            0);
  ASSERT_EQ(Opc_Rels_close(rels), 0);
  ASSERT_EQ(closePackage(out), 0);

  std::string file = path("minimal.docx");
  int status = 0;
  if (haveCommand("unzip")) {
    std::string test = runCommand("unzip -t '" + file + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << test;
  }
  // Skips only now, so the checks with unzip above have already counted on machines without the
  // office suite.
  if (!haveCommand("soffice")) GTEST_SKIP() << "soffice is not installed";
  // The suite writes its profile under HOME and the PDF into the current directory, so both are
  // pointed at the scratch directory of the test.
  std::string log = runCommand(
      "cd '" + dir_ + "' && HOME='" + dir_ + "' soffice --headless --convert-to pdf '" + file + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << log;
  // The output file is checked as well as the exit status, and the log is shown if either fails.
  EXPECT_TRUE(std::filesystem::exists(path("minimal.pdf"))) << log;
}

}  // namespace
