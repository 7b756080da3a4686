// The HWPX import driver: the pre-passes, the manifest and spine, the spine loop's part selection, the error
// codes of small broken packages, and the corpus packages walked through tracing tables.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "hangul/hwpx.h"
#include "hwpx_package.h"
#include "pal/mem.h"
#include "url/url.h"

namespace {

using hwpx_test::Parts;

// Fixture for cases that look at a context after the pre-passes. prePasses leaves the open file in
// file_ because the context still uses it; a case destroys its context itself and leaves the file
// to TearDown. A second call overwrites file_, so a case that loops has to close the file and null
// the member before the next round.
class HwpxImportTest : public hwpx_test::HwpxTest {
 protected:
  // The package's contexts with the pre-passes run: their result.
  long prePasses(const Parts &parts, Hwpx_Context **out) {
    file_ = packageFile(parts);
    // -1 marks a package that could not be opened, apart from the importer's own results.
    if (file_ == nullptr) return -1;
    long err = Hwpx_Context_create(ctx_, &file_, doc_, root_, out);
    // An error from creating the context wins, and the pre-passes then do not run on it.
    return err != 0 ? err : Hwpx_runPrePasses(*out);
  }
  void TearDown() override {
    // Closed before the base fixture that opened it is torn down.
    if (file_ != nullptr) File_close(file_);
    hwpx_test::HwpxTest::TearDown();
  }

  // The section groups the import left under the root.
  int sections() { return Edr_Obj_countChildren(doc_, root_); }

  // Null means there is nothing to close, which is also the state after a case has closed the file
  // itself.
  File *file_ = nullptr;
};

// translate has closed the file by the time the checks run, so they read what the import left in
// the document, not the package.
TEST_F(HwpxImportTest, APackageImportsAsHwpxDocument) {
  ASSERT_EQ(translate(hwpx_test::basicPackage()), 0);
  int32_t type = 0;
  ASSERT_EQ(Edr_getDocType(doc_, &type), 0);
  EXPECT_EQ(type, 333);
  EXPECT_NE(Edr_Class_test(doc_, 1), 0);
  EXPECT_NE(Edr_Class_test(doc_, 16), 0);
  // The spine lists header and section0; the header adds no group, so one is left.
  EXPECT_EQ(sections(), 1);
}

// The packages the cases change one part of are sound: a ZIP that unzip accepts, of well-formed parts.
TEST_F(HwpxImportTest, TheFixturePackageIsAnArchiveOfWellFormedParts) {
  // The check needs outside tools, so a machine without them skips it instead of failing.
  if (!qz_test::haveCommand("unzip") || !qz_test::haveCommand("xmllint")) GTEST_SKIP() << "no unzip or xmllint";
  std::string archive = path("fixture.hwpx");
  qz_test::writeFile(archive, qz_test::storedZip(hwpx_test::basicPackage()));
  int status = 0;
  // stderr is joined to the output so that a failing check prints the tool's complaint.
  std::string listing = qz_test::runCommand("unzip -t '" + archive + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << listing;
  std::string parts = path("fixture");
  // The steps are chained with &&, so status reports the first one that fails. -o lets unzip
  // overwrite without asking, and the cd makes the relative part names that follow resolve.
  std::string lint = qz_test::runCommand("mkdir -p '" + parts + "' && cd '" + parts + "' && unzip -qo '" + archive +
                                             "' && xmllint --noout META-INF/container.xml version.xml settings.xml "
                                             "Contents/content.hpf Contents/header.xml Contents/section0.xml 2>&1",
                                         &status);
  EXPECT_EQ(status, 0) << lint;
}

// The rows pin down which attributes suffice: major alone is refused, but major with either minor
// or appVersion passes. Numbers left out read as 0 and a missing appVersion as "None". In the last
// row hv:major="4" does not replace the unprefixed major, which stays 1.
TEST_F(HwpxImportTest, TheVersionPart) {
  struct Case {
    const char *attributes;
    long result;
    int32_t major, minor, micro;
    const char *app;
  } cases[] = {
      {"major=\"5\" minor=\"1\" micro=\"2\" appVersion=\"11.0\"", 0, 5, 1, 2, "11.0"},
      {"major=\"5\" minor=\"1\"", 0, 5, 1, 0, "None"},
      {"major=\"5\" appVersion=\"x\"", 0, 5, 0, 0, "x"},
      {"major=\"5\"", Hwpx_Err_Version, 0, 0, 0, ""},
      {"tagetApplication=\"WORDPROCESSOR\"", Hwpx_Err_Version, 0, 0, 0, ""},
      {"major=\"1\" minor=\"2\" micro=\"3\" hv:major=\"4\"", 0, 1, 2, 3, "None"},
  };
  for (const Case &c : cases) {
    Parts parts = hwpx_test::basicPackage();
    hwpx_test::setPart(parts, "version.xml", hwpx_test::version(c.attributes));
    Hwpx_Context *context = nullptr;
    long err = prePasses(parts, &context);
    EXPECT_EQ(err, c.result) << c.attributes;
    // A context is expected even where the pre-passes fail, since the refused rows also check that
    // the numbers stay 0 and the application string empty. It is an ASSERT because the next lines
    // dereference it.
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->package->versionMajor, c.major) << c.attributes;
    EXPECT_EQ(context->package->versionMinor, c.minor) << c.attributes;
    EXPECT_EQ(context->package->versionMicro, c.micro) << c.attributes;
    EXPECT_STREQ(context->package->appVersion, c.app) << c.attributes;
    // The context goes before the file it was created from.
    Hwpx_Context_destroy(context);
    File_close(file_);
    // Without this TearDown would close the last row's file a second time if the next one could
    // not be opened.
    file_ = nullptr;
  }
  // The application version keeps its first 63 characters.
  Parts parts = hwpx_test::basicPackage();
  // All three numbers are given, so the length of appVersion is the one unusual thing in this
  // part.
  hwpx_test::setPart(parts, "version.xml",
                     "<hv:HCFVersion xmlns:hv=\"" + hwpx_test::kMaker +
                         "/hwpml/2011/version\" major=\"1\" minor=\"1\" micro=\"1\" appVersion=\"" +
                         std::string(80, 'v') + "\"/>");
  Hwpx_Context *context = nullptr;
  ASSERT_EQ(prePasses(parts, &context), 0);
  // 80 characters went in; a length of 63 shows both the cut and the terminator after it.
  EXPECT_EQ(std::strlen(context->package->appVersion), 63u);
  Hwpx_Context_destroy(context);
}

// Each row spoils one part of a package that otherwise imports, so the code can be traced to that
// part. A part that is absent gives the package layer's code, one that does not parse gives
// Malformed, and one that parses but starts with an unexpected element gives Structure.
TEST_F(HwpxImportTest, BrokenPackages) {
  struct Case {
    const char *what;
    std::string part;
    std::string bytes;  // empty: the part is left out
    long result;
  } cases[] = {
      {"spine idref without item", "Contents/content.hpf",
       hwpx_test::packageFile({{"header", "Contents/header.xml"}}, {"header", "section0"}), Hwpx_Err_NoItem},
      {"one version attribute", "version.xml", hwpx_test::version("minor=\"1\""), Hwpx_Err_Version},
      {"no settings", "settings.xml", "", Opc_Err_NoSuchPart},
      {"no version", "version.xml", "", Opc_Err_NoSuchPart},
      {"broken settings", "settings.xml", "<ha:x", Hwpx_Err_Malformed},
      {"broken section", "Contents/section0.xml", hwpx_test::section("<hp:p>"), Hwpx_Err_Malformed},
      {"unaccepted section element", "Contents/section0.xml", "<hp:p xmlns:hp=\"urn:x\"/>", Hwpx_Err_Structure},
      {"unaccepted header element", "Contents/header.xml",
       "<hh:align xmlns:hh=\"" + hwpx_test::kHeadNs + "\"/>", Hwpx_Err_Structure},
      {"unaccepted settings element", "settings.xml", "<x/>", Hwpx_Err_Structure},
      {"missing section part", "Contents/section0.xml", "", Opc_Err_NoSuchPart},
      {"broken package file", "Contents/content.hpf", "<opf:package", Hwpx_Err_Malformed},
  };
  for (const Case &c : cases) {
    Parts parts = hwpx_test::basicPackage();
    // Empty bytes stand for removal, so a part that is present but empty cannot be written as a
    // row here.
    if (c.bytes.empty())
      hwpx_test::dropPart(parts, c.part);
    else
      hwpx_test::setPart(parts, c.part, c.bytes);
    // The rows share one document and root, so the result is compared and not what the import left
    // behind.
    EXPECT_EQ(translate(parts), c.result) << c.what;
  }
  // A file that is no package fails with the package layer's error.
  File *file = packageFile({});
  // The archive has no entries but still opens, so the error has to come from the translation.
  ASSERT_NE(file, nullptr);
  EXPECT_NE(Hwpx_translateFile(ctx_, &file, doc_, root_), 0);
  // The file is still the caller's to close after a failed translation.
  File_close(file);
}

// The match is on the lower-case prefix "section" of the spine id, not on the part's name.
// section1 and sectionX qualify, and count as two sections although both lead to the same part.
// Section0, headersc and image1 do not.
TEST_F(HwpxImportTest, SectionsAreSpineIdsThatBeginWithSection) {
  Parts parts = hwpx_test::basicPackage();
  hwpx_test::setPart(parts, "Contents/content.hpf",
                     hwpx_test::packageFile({{"header", "Contents/header.xml"},
                                             {"Section0", "Contents/broken.xml"},
                                             {"section1", "Contents/section0.xml"},
                                             {"sectionX", "Contents/section0.xml"},
                                             {"headersc", "Contents/broken.xml"},
                                             {"image1", "BinData/a.png"}},
                                            {"header", "Section0", "section1", "headersc", "sectionX", "image1"}));
  // Both ids that must be passed over and lead here would fail the import as malformed if the part
  // were read. image1 works the same way, as its part is not in the package at all.
  hwpx_test::setPart(parts, "Contents/broken.xml", "<broken");
  ASSERT_EQ(translate(parts), 0);
  EXPECT_EQ(sections(), 2);
}

// The section part uses the prefix s without declaring it. It is recognised because the prefix
// slots filled while reading the header are kept for the parts after it, which also makes the
// reading order matter.
TEST_F(HwpxImportTest, PrefixesDeclaredInTheHeaderHoldInTheSections) {
  Parts parts = hwpx_test::basicPackage();
  hwpx_test::setPart(parts, "Contents/header.xml",
                     "<hh:head xmlns:hh=\"" + hwpx_test::kHeadNs + "\" xmlns:s=\"" + hwpx_test::kSectionNs + "\"/>");
  hwpx_test::setPart(parts, "Contents/section0.xml", "<s:sec/>");
  EXPECT_EQ(translate(parts), 0);
}

// The package file mixes sound entries with a repeated id, an item without media type, an element
// that is no item and an itemref without idref, to show which are kept and which error a lookup
// gives for the rest.
TEST_F(HwpxImportTest, TheManifest) {
  Parts parts = hwpx_test::basicPackage();
  hwpx_test::setPart(parts, "Contents/content.hpf",
                     "<opf:package xmlns:opf=\"http://www.idpf.org/2007/opf/\"><opf:manifest>"
                     "<opf:item id=\"b\" href=\"Contents/b%20x.xml\" media-type=\"application/xml\"/>"
                     "<opf:item id=\"a\" href=\"BinData/\xED\x95\x9C.png\" media-type=\"image/png\" isEmbeded=\"1\"/>"
                     "<opf:item id=\"b\" href=\"second.xml\" media-type=\"application/xml\"/>"
                     "<opf:item id=\"c\" href=\"c.xml\"/>"
                     "<other id=\"d\" href=\"d\" media-type=\"x\"/>"
                     "</opf:manifest><opf:spine><opf:itemref idref=\"b\"/><opf:itemref idref=\"c\"/>"
                     "<opf:itemref/></opf:spine></opf:package>");
  File *file = packageFile(parts);
  Opc *opc = nullptr;
  ASSERT_EQ(Opc_createFromFile(ctx_, file, Opc_Flag_Read, &opc), 0);
  char16_t *type = nullptr;
  ASSERT_EQ(Owpml_Opc_getMainContentType(opc, &type), 0);
  EXPECT_EQ(qz_test::utf8(type), "application/hwpml-package+xml");
  // Strings handed out through these calls belong to the caller and are released with
  // Pal_Mem_free.
  Pal_Mem_free(type);
  Hpf_Manifest *m = nullptr;
  ASSERT_EQ(Owpml_openMainHpf(opc, &m), 0);
  // Kept are a and both items named b. c has no media type, and the element named other is not an
  // item.
  ASSERT_EQ(m->entries.itemCount, 3);
  EXPECT_EQ(qz_test::utf8(m->entries.items[0].id), "a") << "items are sorted by id";
  EXPECT_EQ(Owpml_getSpineItemsNum(m), 2u) << "an itemref without idref adds nothing";
  char16_t *id = nullptr;
  char16_t *name = nullptr;
  // The name gains a leading slash, while the %20 in the href stays escaped.
  ASSERT_EQ(Owpml_getPartName(m, 0, &id, &name), 0);
  EXPECT_EQ(qz_test::utf8(id), "b");
  EXPECT_EQ(qz_test::utf8(name), "/Contents/b%20x.xml") << "the first item of an id in sorted order";
  Pal_Mem_free(id);
  Pal_Mem_free(name);
  EXPECT_EQ(Owpml_getPartName(m, 1, &id, &name), Hwpx_Err_NoItem) << "an item without media type is not kept";
  // The spine holds two entries, so 2 is the first index past its end. That is a different error
  // from index 1, which exists but names an item that was dropped.
  EXPECT_EQ(Owpml_getPartName(m, 2, &id, &name), Hwpx_Err_BadState);
  EXPECT_EQ(Owpml_getPartName(m, 0, &id, nullptr), Hwpx_Err_BadState);
  char16_t *media = nullptr;
  int32_t embedded = 0;
  // Looks an item up by id, with no need for it to be in the spine; the non-ASCII href comes back
  // unchanged behind its slash.
  ASSERT_EQ(Owpml_getItem(m, u"a", &name, &media, &embedded), 0);
  EXPECT_EQ(qz_test::utf8(name), "/BinData/\xED\x95\x9C.png");
  EXPECT_EQ(qz_test::utf8(media), "image/png");
  EXPECT_EQ(embedded, 1);
  Pal_Mem_free(name);
  Pal_Mem_free(media);
  EXPECT_EQ(Owpml_getItem(m, u"zz", &name, nullptr, nullptr), Hwpx_Err_NoItem);
  // A null id is a bad state, whereas an unknown id is a missing item.
  EXPECT_EQ(Owpml_getItem(m, nullptr, &name, nullptr, nullptr), Hwpx_Err_BadState);
  Url *url = nullptr;
  // The URI is that of the package file itself, as the container part names it, with a leading
  // slash.
  ASSERT_EQ(Owpml_getPackUri(m, &url), 0);
  char16_t *text = Url_toString(url, Url_Segment_Path);
  EXPECT_EQ(qz_test::utf8(text), "/Contents/content.hpf");
  Pal_Mem_free(text);
  Url_destroy(url);
  EXPECT_EQ(Owpml_getPackUri(m, nullptr), Hwpx_Err_BadArgument);
  Owpml_closeMainHpf(m);
  EXPECT_EQ(Owpml_getSpineItemsNum(nullptr), 0u);
  EXPECT_EQ(Owpml_openMainHpf(nullptr, &m), Hwpx_Err_BadArgument);
  // Released from the top down: the manifest was closed above, then the package, then the file
  // beneath it.
  Opc_destroy(opc);
  File_close(file);
  EXPECT_EQ(Hwpx_Context_create(nullptr, nullptr, doc_, root_, nullptr), Hwpx_Err_BadArgument);
}

// ---- The corpus --------------------------------------------------------------------------------------------

std::vector<std::string> corpusPackages() {
  std::vector<std::string> paths;
  std::string dir = qz_test::corpusPath("hangul");
  DIR *d = opendir(dir.c_str());
  // A missing corpus directory gives an empty list, on which the corpus tests skip.
  if (d == nullptr) return paths;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    // The size test comes first so that compare cannot start before the string, and it also leaves
    // out a file named just ".hwpx".
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".hwpx") == 0) paths.push_back(dir + "/" + name);
  }
  closedir(d);
  // readdir promises no order; sorting keeps runs and their messages comparable.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Collects one package's trace; the parser passes it to listStart as the global user data.
struct Listing {
  std::string lines;
};

// Writes a line of eight hex digits, a space and the name, such as "06000044 hp:t". The name is
// appended apart from the buffer, so its length is not limited by it.
void listStart(HwpML_ParserFrame *frame, const char **) {
  char line[32];
  std::snprintf(line, sizeof line, "%08x ", HwpML_Parser_tagId(frame));
  auto *l = static_cast<Listing *>(HwpML_Parser_globalUserData(frame));
  l->lines += line;
  l->lines += HwpML_Parser_tagName(frame);
  l->lines += '\n';
  // Passing 0 raises no error, so the parse goes on.
  HwpML_Parser_checkError(frame, 0);
}

// Two separate readings of the same packages are compared: the Python script's listing and the
// trace of the C++ parser.
TEST_F(HwpxImportTest, CorpusPackagesPassThePrePassesAndTheirPartsGiveTheListedTagIds) {
  std::vector<std::string> paths = corpusPackages();
  if (paths.empty()) GTEST_SKIP() << "no corpus";
  EXPECT_EQ(paths.size(), 33u);
  std::string command = "python3 " + qz_test::sourceDir() + "/libraries/hangul/tests/hwpx_tagids.py";
  for (const std::string &p : paths) command += " '" + p + "'";
  int status = 0;
  std::string expected = qz_test::runCommand(command, &status);
  ASSERT_EQ(status, 0);
  std::map<std::string, std::string> byFile;
  {
    std::istringstream in(expected);
    std::string line, current;
    while (std::getline(in, line)) {
      // rfind with position 0 tests for a prefix. A "file " line names the package to which the
      // lines after it belong, until the next such line.
      if (line.rfind("file ", 0) == 0)
        current = line.substr(5);
      else
        byFile[current] += line + "\n";
    }
  }
  // A row that matches any tag and has no child node keeps using the same table, so elements at
  // every depth are traced.
  HwpML_Parser_TableRow row{HwpML_TagId_Any, listStart, nullptr, nullptr};
  HwpML_Parser_TableNode tracing{0, nullptr, 1, &row};
  for (const std::string &p : paths) {
    SCOPED_TRACE(p);
    File *file = openFile(p, File_Flag_Read);
    ASSERT_NE(file, nullptr);
    Hwpx_Context *context = nullptr;
    ASSERT_EQ(Hwpx_Context_create(ctx_, &file, doc_, root_, &context), 0);
    EXPECT_EQ(Hwpx_runPrePasses(context), 0);
    Owpml_Context *c = context->package;
    EXPECT_GE(c->versionMajor, 1);
    ASSERT_EQ(Owpml_openMainHpf(c->package, &context->manifest), 0);
    Listing listing;
    // One prefix table serves all parts of a package, as in the import, and each package starts
    // with an empty one.
    char *prefixes[Owpml_SlotCount] = {};
    for (uint32_t n = 0; n < Owpml_getSpineItemsNum(context->manifest); ++n) {
      char16_t *id = nullptr;
      char16_t *name = nullptr;
      ASSERT_EQ(Owpml_getPartName(context->manifest, n, &id, &name), 0);
      std::string ident = qz_test::utf8(id);
      // Repeats the import's selection of parts, so that the trace covers the header and the
      // sections in spine order.
      if (ident == "header" || ident.rfind("section", 0) == 0) {
        // An EXPECT and not an ASSERT, so that the two strings below are still freed after a
        // failure.
        EXPECT_EQ(HwpML_Parser_parse(&listing, name, prefixes, c, c->package, &tracing, nullptr, nullptr), 0)
            << qz_test::utf8(name);
      }
      Pal_Mem_free(id);
      Pal_Mem_free(name);
    }
    Owpml_freePrefixes(prefixes);
    // Comparing inside EXPECT_TRUE keeps gtest from printing two listings with a line per element.
    // A package absent from the script's output compares with an empty string.
    EXPECT_TRUE(listing.lines == byFile[p]) << "the tag ids differ from the listing";
    Hwpx_Context_destroy(context);
    File_close(file);
  }
}

// Runs the whole import, not just the tracing tables. All packages go into the same document, so
// the result code is what is checked.
TEST_F(HwpxImportTest, CorpusPackagesImport) {
  std::vector<std::string> paths = corpusPackages();
  if (paths.empty()) GTEST_SKIP() << "no corpus";
  for (const std::string &p : paths) {
    File *file = openFile(p, File_Flag_Read);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Hwpx_translateFile(ctx_, &file, doc_, root_), 0) << p;
    File_close(file);
  }
}

}  // namespace
