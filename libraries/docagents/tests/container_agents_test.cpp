// The content tests of the agents that look inside a compound file or a ZIP package (Word, Excel, PowerPoint,
// Hangul, OOXML and HWPX), and of the image agent, over small files built here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "agents/agent_list.h"
#include "docagents/agents.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "msword/reader.h"
#include "package/ole.h"
#include "package/zip.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "testsupport/testsupport.h"
#include "url/url.h"

namespace {

using Members = std::vector<std::pair<std::u16string, std::string>>;

// Low byte first, so 0x0409 becomes the bytes 09 04 whatever the byte order of the machine that
// runs the test.
std::string le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// The low half goes first and each half is itself low byte first: 0x12345678 becomes 78 56 34 12.
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// Gives each test files to rate and the calls that rate them. A test builds a file with
// compound(), archive() or bytes(), which close it and hand back only its path; score() then opens
// that path afresh, so the agent sees what reached the disk and not a writer's state. The engine
// context ctx_ comes from the base fixture.
class ContainerAgentsTest : public qz_test::EngineTest {
 protected:
  ContainerAgentsTest() : qz_test::EngineTest("qzcontainer") {}

  // The counter keeps two files of one test apart even when they share an extension: file0.doc,
  // then file1.doc. The extension is the caller's choice because it can change the answer, as the
  // encrypted OOXML test shows.
  std::string newPath(const std::string &extension) {
    return path("file" + std::to_string(files_++) + "." + extension);
  }

  File *open(const std::string &path, uint32_t flags) { return openFile(path, flags); }

  // A compound file of the given streams, all in the root storage.
  std::string compound(const Members &streams, const std::string &extension) {
    std::string path = newPath(extension);
    Url *url = nullptr;
    EXPECT_EQ(Url_fromFilename(path.c_str(), &url, 0), 0);
    Ole_docFile *doc = nullptr;
    EXPECT_EQ(Ole_docFile_create(url, &doc, ctx_), 0);
    // The URL belongs to this method and is needed only to create the document, so it is released
    // before any stream is written.
    Url_destroy(url);
    for (const auto &[name, data] : streams) {
      Ole_stream *s = nullptr;
      EXPECT_EQ(Ole_stream_createByName(doc, &s, 0, name.c_str()), 0);
      // An empty member still gets its stream, created and closed with nothing written, so a test
      // can tell an empty stream from an absent one.
      if (!data.empty()) {
        EXPECT_EQ(Ole_stream_writeGeneric(s, data.data(), static_cast<uint32_t>(data.size())), 0);
      }
      EXPECT_EQ(Ole_stream_close(&s), 0);
    }
    // The streams are closed by now; the document is synced and then closed, so the path returned
    // names a finished file that score() can open.
    EXPECT_EQ(Ole_docFile_sync(doc), 0);
    EXPECT_EQ(Ole_docFile_close(&doc), 0);
    return path;
  }

  // A ZIP archive of the given members.
  std::string archive(const Members &members, const std::string &extension) {
    std::string path = newPath(extension);
    // The archive is written through a file handle that this method opens and must close itself.
    File *file = open(path, File_Flag_Truncate);
    Zip_File *zip = nullptr;
    EXPECT_EQ(Zip_File_create(ctx_, file, &zip), 0);
    for (const auto &[name, data] : members) {
      Zip_Zipped_File *member = nullptr;
      EXPECT_EQ(Zip_Zipped_File_create(zip, name.c_str(), &member), 0);
      EXPECT_EQ(Zip_Zipped_File_write(member, data.data(), data.size()), 0);
      EXPECT_EQ(Zip_Zipped_File_close(member), 0);
    }
    // Innermost first: each member is closed before the next is created, then the archive, and
    // last the file beneath it, which the archive needs until it is closed.
    EXPECT_EQ(Zip_File_close(zip), 0);
    EXPECT_EQ(File_close(file), 0);
    return path;
  }

  // Writes the data as it stands, for input that is no container at all, for the empty file and
  // for image signatures.
  std::string bytes(const std::string &data, const std::string &extension) {
    std::string path = newPath(extension);
    qz_test::writeFile(path, data);
    return path;
  }

  // The agent's content test on the file: its result, confidence and file type; the file must be left at 0.
  struct Answer {
    long err;
    int32_t score;
    int32_t type;
  };
  // Runs the life of an agent for one file: initialise fills in the callbacks, evaluateContent
  // rates the file, finalise ends it. Each call uses a new agent and a new file handle, so no
  // answer depends on an earlier one.
  Answer score(DocumentAgent_InitialiseFn initialise, const std::string &path) {
    File *file = open(path, File_Flag_Read);
    DocumentAgent agent{};
    EXPECT_EQ(initialise(ctx_, &agent), 0);
    // The score starts at -1, which no test expects, so an agent that returns without setting it
    // fails even where 0 is wanted. The type starts at 0 and keeps that value when the agent sets
    // none.
    Answer a{0, -1, 0};
    a.err = agent.evaluateContent(ctx_, &agent, file, &a.score, &a.type);
    // Starts at a wrong value, so the check below cannot pass merely because File_getPos wrote
    // nothing.
    uint64_t position = 1;
    EXPECT_EQ(File_getPos(file, &position), 0);
    EXPECT_EQ(position, 0u) << "the test must leave the file at its start: " << path;
    File_close(file);
    agent.finalise(ctx_, &agent);
    return a;
  }

  // Rates a MIME type alone, with no file involved. The score starts at -1 for the same reason as
  // in score(): 0 has to be an answer the agent gave.
  int32_t mime(DocumentAgent_InitialiseFn initialise, const char16_t *type) {
    DocumentAgent agent{};
    EXPECT_EQ(initialise(ctx_, &agent), 0);
    int32_t s = -1;
    EXPECT_EQ(agent.evaluateMimeType(ctx_, &agent, type, &s), 0);
    agent.finalise(ctx_, &agent);
    return s;
  }

  // Number of the next file. GoogleTest builds a new fixture object for each test, so it starts
  // again at 0 every time.
  int files_ = 0;
};

// A Word 97 document stream: the information block with its three counted arrays.
std::string word97(uint16_t flags, uint16_t pairs) {
  // Fills 32 bytes: six 16-bit fields, the magic first and the flags at offset 10, then 20 zero
  // bytes.
  std::string base = le16(0xA5EC) + le16(0xC1) + le16(0) + le16(0x409) + le16(0) + le16(flags) + std::string(20, '\0');
  // Each count stands before its array and counts elements of its own size: 14 words take 28
  // bytes, 22 double words take 88, and each pair takes 8. The pair count therefore lies at offset
  // 152, and with 93 pairs the block ends at 154 + 744 = 898 bytes.
  std::string fib = base + le16(14) + std::string(28, '\0') + le16(22) + std::string(88, '\0') + le16(pairs) +
                    std::string(8u * pairs, '\0');
  // Text after the block, so that a whole stream is longer than its block; with 93 pairs it is 962
  // bytes. Cutting it to 200 bytes ends it inside the pair array, which still announces 93 pairs.
  return fib + std::string(64, 'x');
}

// Covers both generations that are accepted and the edges of each. The Word 6 cases differ by a
// single byte: 2 + 680 = 682 is enough, 2 + 679 = 681 is not. An encrypted document still scores
// 100, since this stage only says whose file it is.
TEST_F(ContainerAgentsTest, WordDocumentsByTheirStreamsAndInformationBlock) {
  struct Case {
    const char *name;
    Members streams;
    int32_t score;
  } cases[] = {
      {"Word 97 with its table stream", {{u"WordDocument", word97(1u << 9, 93)}, {u"1Table", "t"}}, 100},
      {"Word 97 without table or data streams", {{u"WordDocument", word97(0, 93)}}, 100},
      {"encrypted Word 97, which the importer refuses", {{u"WordDocument", word97(1u << 8, 93)}}, 100},
      {"Word 97 whose block stops short", {{u"WordDocument", word97(0, 93).substr(0, 200)}}, 0},
      {"Word 6 block of 682 bytes", {{u"WordDocument", le16(0xA5DC) + std::string(680, '\0')}}, 100},
      {"Word 6 block cut short", {{u"WordDocument", le16(0xA5DC) + std::string(679, '\0')}}, 0},
      {"Word 2 magic", {{u"WordDocument", le16(0xA5DB) + std::string(700, '\0')}}, 0},
      {"no document stream", {{u"Workbook", "x"}}, 0},
  };
  for (const Case &c : cases) {
    Answer a = score(MSWord_initialise, compound(c.streams, "doc"));
    EXPECT_EQ(a.err, 0) << c.name;
    EXPECT_EQ(a.score, c.score) << c.name;
    // The type is compared only for an accepted file; for a refused one the score alone is the
    // answer.
    if (c.score != 0) {
      EXPECT_EQ(a.type, 6) << c.name;
    }
  }
  // A file that cannot be read as a container is rated 0 like any other foreign file.
  EXPECT_EQ(score(MSWord_initialise, bytes("not a compound file at all", "doc")).score, 0);
  // An empty file holds no compound file and so no document.
  Answer empty = score(MSWord_initialise, bytes("", "doc"));
  EXPECT_EQ(empty.score, 0);
  EXPECT_EQ(empty.type, 0);
  // The comparison ignores case but takes the whole string: a known type with one more character
  // is unknown.
  EXPECT_EQ(mime(MSWord_initialise, u"Application/MSWord"), 100);
  EXPECT_EQ(mime(MSWord_initialise, u"application/msword2"), 0);
  DocumentAgent agent{};
  ASSERT_EQ(MSWord_initialise(ctx_, &agent), 0);
  EXPECT_EQ(agent.translate, Msword_translateForAgent) << "the DOC import translates";
}

// The stream name decides here, as the contents are a single byte that no workbook could start
// with. Either name is enough by itself, and another application's stream is not.
TEST_F(ContainerAgentsTest, WorkbooksByEitherStreamName) {
  Answer a = score(DA_Excel_initialise, compound({{u"Workbook", "w"}}, "xls"));
  EXPECT_EQ(a.score, 100);
  EXPECT_EQ(a.type, 35);
  EXPECT_EQ(score(DA_Excel_initialise, compound({{u"Book", "b"}}, "xls")).score, 100);
  EXPECT_EQ(score(DA_Excel_initialise, compound({{u"WordDocument", "d"}}, "xls")).score, 0);
  EXPECT_EQ(mime(DA_Excel_initialise, u"application/excel"), 100);
  EXPECT_EQ(mime(DA_Excel_initialise, u"application/x-excel"), 0);
}

// A "Current User" stream: the record header, then the atom with the given fields.
std::string currentUser(uint16_t recordType, uint32_t token, uint16_t version, uint8_t major, uint8_t minor,
                        uint32_t release) {
  // The length of the name shifts what follows it. With 7 letters the release version lies at
  // offset 27 of the atom, so a reader has to take the length field into account to find it.
  std::string name = "someone";
  // The first field, 20, is the size of the fixed part: three 32-bit fields, two 16-bit ones, two
  // single bytes and a last 16-bit field. The name and the release version come after it, which
  // makes 31 bytes in all.
  std::string atom = le32(20) + le32(token) + le32(0) + le16(static_cast<uint16_t>(name.size())) + le16(version) +
                     std::string{static_cast<char>(major), static_cast<char>(minor)} + le16(0) + name + le32(release);
  // The header takes 8 bytes and ends with the atom's length, so the whole stream is 39 bytes. Cut
  // to 30, it keeps 22 bytes of the atom: the fixed part and two letters of the name, but no
  // release version.
  return le16(0) + le16(recordType) + le32(static_cast<uint32_t>(atom.size())) + atom;
}

// Each refused case departs from the plain presentation in one thing only, so a failure points at
// the field that was not checked. Release versions 8 and 10 are both accepted and 11 is not.
TEST_F(ContainerAgentsTest, PresentationsByTheirCurrentUserAtom) {
  struct Case {
    const char *name;
    std::string stream;
    int32_t score;
  } cases[] = {
      {"a plain presentation", currentUser(0x0FF6, 0xF3D1C4DF, 1012, 3, 0, 8), 100},
      {"an encrypted presentation", currentUser(0x0FF6, 0xE391C05F, 1012, 3, 0, 10), 100},
      {"another token", currentUser(0x0FF6, 0x12345678, 1012, 3, 0, 8), 0},
      {"another file version", currentUser(0x0FF6, 0xF3D1C4DF, 1011, 3, 0, 8), 0},
      {"another minor version", currentUser(0x0FF6, 0xF3D1C4DF, 1012, 3, 1, 8), 0},
      {"a release version above 10", currentUser(0x0FF6, 0xF3D1C4DF, 1012, 3, 0, 11), 0},
      {"another record", currentUser(0x0FF5, 0xF3D1C4DF, 1012, 3, 0, 8), 0},
      {"a cut atom", currentUser(0x0FF6, 0xF3D1C4DF, 1012, 3, 0, 8).substr(0, 30), 0},
  };
  for (const Case &c : cases) {
    Answer a = score(DA_Ppt_initialise, compound({{u"Current User", c.stream}}, "ppt"));
    EXPECT_EQ(a.err, 0) << c.name;
    EXPECT_EQ(a.score, c.score) << c.name;
    if (c.score != 0) {
      EXPECT_EQ(a.type, 28) << c.name;
    }
  }
  EXPECT_EQ(mime(DA_Ppt_initialise, u"application/vnd.ms-powerpoint"), 100);
  // Value-initialised, so a callback that initialise leaves out would be null and the checks below
  // would notice it.
  DocumentAgent agent{};
  ASSERT_EQ(DA_Ppt_initialise(ctx_, &agent), 0);
  EXPECT_NE(agent.translatePage, nullptr);
  EXPECT_NE(agent.finaliseContext, nullptr);
  ASSERT_EQ(DA_Excel_initialise(ctx_, &agent), 0);
  // The Excel agent has the callback too, and it must succeed without a context or a page.
  EXPECT_EQ(agent.translatePage(nullptr, nullptr), 0);
}

TEST_F(ContainerAgentsTest, HangulFilesByTheirHeaderSignature) {
  // The length is given because the terminating zero is part of the 18-byte signature; built from
  // the literal alone, the string would stop before it. With 238 zero bytes added the stream is
  // 256 bytes long.
  std::string signature("HWP Document File\0", 18);
  Answer a = score(DA_Hangul_initialise, compound({{u"FileHeader", signature + std::string(238, '\0')}}, "hwp"));
  EXPECT_EQ(a.score, 100);
  EXPECT_EQ(a.type, 39);
  // Also 18 bytes long, but with an x where the signature has its zero, so comparing the 17
  // visible characters is not enough. The next case ends after 12 bytes, short of a whole
  // signature.
  EXPECT_EQ(score(DA_Hangul_initialise, compound({{u"FileHeader", "HWP Document Filex"}}, "hwp")).score, 0);
  EXPECT_EQ(score(DA_Hangul_initialise, compound({{u"FileHeader", "HWP Document"}}, "hwp")).score, 0);
  EXPECT_EQ(mime(DA_Hangul_initialise, u"application/hangul"), 100);
}

// The entries go in as raw XML, so a test can choose between Default entries, which go by
// extension, and Override entries, which go by part name.
std::string contentTypes(const std::string &entries) {
  return "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">" +
         entries + "</Types>";
}

// One relationship only. The target is inserted unchanged, which lets the cases below write it
// relative, with a leading slash or with "./".
std::string packageRels(const std::string &type, const std::string &target) {
  return "<?xml version=\"1.0\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
         type + "\" Target=\"" + target + "\"/></Relationships>";
}

constexpr const char *kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
// The Strict form of the format names the same relationship by another URI, so a reader that knows
// only the one above would miss the main part.
constexpr const char *kStrictOfficeDocument = "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";
constexpr const char *kDocxMain = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";

// The way to an answer has two steps: the package relationships name the main part, and the
// content-type list gives that part's type. The cases break one step at a time. The file type
// follows the content type and not the extension, which is why a macro-enabled workbook named xlsx
// is 58 and not 57.
TEST_F(ContainerAgentsTest, OoxmlPackagesByTheContentTypeOfTheirMainPart) {
  struct Case {
    const char *name;
    Members members;
    const char *extension;
    int32_t score;
    int32_t type;
  } cases[] = {
      {"a word-processing document",
       {{u"[Content_Types].xml", contentTypes("<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override "
                                              "PartName=\"/word/document.xml\" ContentType=\"" +
                                              std::string(kDocxMain) + "\"/>")},
        {u"_rels/.rels", packageRels(kOfficeDocument, "word/document.xml")}},
       "docx",
       100,
       47},
      {"a macro-enabled workbook named xlsx, through a Default entry and a Strict relationship",
       {{u"[Content_Types].xml",
         contentTypes(
             "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-excel.sheet.macroEnabled.main+xml\"/>")},
        {u"_rels/.rels", packageRels(kStrictOfficeDocument, "/xl/workbook.bin")}},
       "xlsx",
       100,
       58},
      {"the content type compared without case",
       {{u"[Content_Types].xml",
         contentTypes(
             "<Override PartName=\"/ppt/p.xml\" "
             "ContentType=\"APPLICATION/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml\"/>")},
        {u"_rels/.rels", packageRels(kOfficeDocument, "./ppt/p.xml")}},
       "pptx",
       100,
       53},
      {"a main part of another type",
       {{u"[Content_Types].xml", contentTypes("<Default Extension=\"xml\" ContentType=\"application/xml\"/>")},
        {u"_rels/.rels", packageRels(kOfficeDocument, "word/document.xml")}},
       "docx",
       0,
       0},
      {"no officeDocument relationship",
       {{u"[Content_Types].xml",
         contentTypes("<Override PartName=\"/w.xml\" ContentType=\"" + std::string(kDocxMain) + "\"/>")},
        {u"_rels/.rels", packageRels("http://example.com/other", "w.xml")}},
       "docx",
       0,
       0},
      {"no content-type list", {{u"_rels/.rels", packageRels(kOfficeDocument, "w.xml")}}, "docx", 0, 0},
      {"OpenDocument text opens by its manifest and needs no relationship",
       {{u"META-INF/manifest.xml",
         "<manifest:manifest "
         "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"><manifest:file-entry "
         "manifest:full-path=\"/\" "
         "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/></manifest:manifest>"}},
       "odt",
       100,
       46},
      {"the same package under another name",
       {{u"META-INF/manifest.xml",
         "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"/>"}},
       "zip",
       0,
       0},
  };
  for (const Case &c : cases) {
    Answer a = score(DA_Ooxml_initialise, archive(c.members, c.extension));
    EXPECT_EQ(a.err, 0) << c.name;
    EXPECT_EQ(a.score, c.score) << c.name;
    if (c.score != 0) {
      EXPECT_EQ(a.type, c.type) << c.name;
    }
  }
}

TEST_F(ContainerAgentsTest, EncryptedOoxmlIsTypedByItsName) {
  // The main part is inside the encrypted stream, so no content type can be read and the agent
  // falls back on the file's name. The score of 90 instead of 100 marks that weaker evidence.
  Members encrypted = {{u"EncryptionInfo", std::string(64, '\x04')}, {u"EncryptedPackage", std::string(64, '\x01')}};
  Answer a = score(DA_Ooxml_initialise, compound(encrypted, "xlsx"));
  EXPECT_EQ(a.score, 90);
  EXPECT_EQ(a.type, 57);
  a = score(DA_Ooxml_initialise, compound(encrypted, "qqq"));
  EXPECT_EQ(a.score, 90);
  EXPECT_EQ(a.type, 47) << "a name that names no type is taken as a word-processing document";
  // One of the two streams is not enough, even under a fitting name.
  EXPECT_EQ(score(DA_Ooxml_initialise, compound({{u"EncryptedPackage", "x"}}, "docx")).score, 0);
  EXPECT_EQ(score(DA_Ooxml_initialise, bytes(std::string(600, 'z'), "docx")).score, 0);
  EXPECT_EQ(mime(DA_Ooxml_initialise, u"application/vnd.ms-excel.template.macroEnabled.12"), 100);
  // The MIME test does not take OpenDocument text, although the content test accepts such a
  // package.
  EXPECT_EQ(mime(DA_Ooxml_initialise, u"application/vnd.oasis.opendocument.text"), 0);
}

// The media type of the root file is the one thing that varies; the path it names need not exist
// in the archive for the package to be accepted.
std::string container(const std::string &mediaType) {
  return "<ocf:container xmlns:ocf=\"urn:oasis:names:tc:opendocument:xmlns:container\"><ocf:rootfiles><ocf:rootfile "
         "full-path=\"Contents/content.hpf\" media-type=\"" +
         mediaType + "\"/></ocf:rootfiles></ocf:container>";
}

TEST_F(ContainerAgentsTest, HwpxPackagesByTheContentTypeOfTheirPackageFile) {
  Answer a =
      score(DA_Hwpx_initialise, archive({{u"mimetype", "application/hwp+zip"},
                                         {u"META-INF/container.xml", container("application/hwpml-package+xml")}},
                                        "hwpx"));
  EXPECT_EQ(a.err, 0);
  EXPECT_EQ(a.score, 100);
  EXPECT_EQ(a.type, 40);
  // The root file has a general XML type here, so the container is present but names no HWPX
  // package.
  EXPECT_EQ(
      score(DA_Hwpx_initialise, archive({{u"META-INF/container.xml", container("application/xml")}}, "hwpx")).score, 0);
  // The mimetype member does not count without the container file.
  EXPECT_EQ(score(DA_Hwpx_initialise, archive({{u"mimetype", "application/hwp+zip"}}, "hwpx")).score, 0);
  EXPECT_EQ(mime(DA_Hwpx_initialise, u"application/hwpml-package+xml"), 100);
}

TEST_F(ContainerAgentsTest, ImagesByTheirSignatures) {
  struct Case {
    const char *name;
    std::string head;
    int32_t score;
    int32_t type;
  } cases[] = {
      {"GIF 89a", "GIF89a", 100, 10},
      {"GIF 87a", "GIF87a", 100, 10},
      {"GIF 88a is no GIF", "GIF88a", 0, 0},
      {"JPEG", "\xFF\xD8\xFF\xE0", 100, 17},
      {"BMP", "BM", 100, 4},
      {"PNG", "\x89PNG\r\n\x1A\n", 100, 27},
      {"TIFF, little-endian", std::string("II*\0", 4), 100, 68},
      {"TIFF, big-endian", std::string("MM\0*", 4), 100, 68},
      {"text", "plain text", 0, 0},
  };
  for (const Case &c : cases) {
    // The padding lifts even the two-byte BMP signature to 18 bytes, above the least length that
    // is rated, so each case turns on its signature alone.
    std::string data = c.head + std::string(16, '\x01');
    Answer a = score(DA_Image_initialise, bytes(data, "bin"));
    EXPECT_EQ(a.score, c.score) << c.name;
    if (c.score != 0) {
      EXPECT_EQ(a.type, c.type) << c.name;
    }
  }
  // A valid GIF signature with five more bytes makes 11, one short of the limit. The explicit
  // length matches the literal without its terminator.
  EXPECT_EQ(score(DA_Image_initialise, bytes(std::string("GIF89a\1\1\1\1\1", 11), "gif")).score, 0)
      << "fewer than 12 bytes are not rated";
  EXPECT_EQ(mime(DA_Image_initialise, u"image/x-ms-bmp"), 100);
  EXPECT_EQ(mime(DA_Image_initialise, u"image/webp"), 0);
}

}  // namespace
