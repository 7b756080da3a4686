// File types: the table row by row, lookups by extension, MIME type, type and content, and the cached
// type of a handle.
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "fs/filetype.h"
#include "fs_test_support.h"

namespace {

using fs_test::FsTest;
using fs_test::UrlPtr;
using fs_test::utf8;
using fs_test::writeFile;

// The table as it is written down, one group of rows per type: "ext", "ext": "mime"; ...
struct Group {
  // Compared as an int with the type of the table entry and with what the lookups return.
  int type;
  // Semicolons part the MIME types of one type. Extensions listed before a colon share the MIME
  // type after it, and each of them becomes a row of its own.
  const char *rows;
};
// The order is part of the expectation, because lookups answer with the first matching row and the
// table is compared index by index. "js" stands under 12, 13 and 14, so the extension gives 12.
// "application/powerpoint" stands under 28 and 29, so the MIME type gives 28. Moving a group can
// change such answers.
const Group kGroups[] = {
    {11, R"("html", "htm", "shtml", "stm", "php": "text/html")"},
    {12, R"("js": "text/javascript"; "js": "application/javascript"; "js": "application/x-javascript")"},
    {13, R"("js": "text/jscript")"},
    {14, R"("js": "text/ecmascript"; "js": "application/ecmascript")"},
    {15, R"("vbs": "text/vbscript")"},
    {36, R"("xml": "text/xml"; "xml": "application/xml")"},
    {6, R"("doc": "application/msword")"},
    {9, R"("swf", "ui": "application/x-shockwave-flash")"},
    {26, R"("pdf": "application/pdf")"},
    {30, R"("rtf": "application/rtf")"},
    {31, R"("txt": "text/plain")"},
    {10, R"("gif": "image/gif")"},
    {16, R"("jb2": "image/jbig2")"},
    {17, R"("jpg", "jpeg": "image/jpeg")"},
    {19, R"("jps": "image/x-jps")"},
    {18, R"("jp2": "image/jp2"; "jpx": "image/jpx")"},
    {20, R"("pngs": "image/x-pngs")"},
    {27, R"("png": "image/png")"},
    {4, R"("bmp": "image/x-ms-bmp"; "bmp": "image/x-windows-bmp")"},
    {7, R"("draw": "application/vnd.riscos.drawfile")"},
    {28,
     R"("ppt": "application/powerpoint"; "ppt": "application/vnd.ms-powerpoint"; "ppt": "application/mspowerpoint"; "ppt": "application/x-mspowerpoint")"},
    {29,
     R"("pps": "application/powerpoint"; "pps": "application/vnd.ms-powerpoint"; "pps": "application/mspowerpoint"; "pps": "application/x-mspowerpoint")"},
    {37, R"("zip": "application/zip")"},
    {34, R"("wmf": "image/x-wmf"; "wmf": "application/x-msmetafile"; "wmf": "windows/metafile")"},
    {8, R"("emf": "image/x-emf")"},
    {5, R"("csv": "text/comma-separated-values")"},
    {24, R"("mpg", "mpeg": "video/mpeg")"},
    {25, R"("pav": "video/vnd.vorlix.pav")"},
    {3, R"("avi": "video/x-msvideo")"},
    {22, R"("mov": "video/quicktime")"},
    {32, R"("amr": "audio/amr")"},
    {33, R"("wav": "audio/x-wav")"},
    {23, R"("mp3": "audio/mpeg")"},
    {35,
     R"("xls": "application/vnd.ms-excel"; "xls": "application/excel"; "xls": "application/x-excel"; "xls": "application/x-msexcel")"},
    {21, R"("mht", "mhtm", "mhtml", "eml", "dmt": "multipart/related")"},
    {38, R"("mcf": "application/vnd.vorlix.mcf")"},
    {39, R"("hwp": "application/hangul")"},
    {40, R"("hwpx": "application/hwp+zip")"},
    {63, R"("widget": "application/widget")"},
    {64, R"("plug": "application/vnd.vorlix.plugin")"},
    {41, R"("wmv": "video/x-ms-wmv")"},
    {42, R"("wvx": "video/x-ms-wvx")"},
    {43, R"("asx", "asf", "nsc": "video/x-ms-asf")"},
    {44, R"("wma": "audio/x-ms-wma")"},
    {45, R"("wax": "audio/x-ms-wax")"},
    {46, R"("odt": "application/vnd.oasis.opendocument.text")"},
    {47, R"("docx": "application/vnd.openxmlformats-officedocument.wordprocessingml.document")"},
    {48, R"("docm": "application/vnd.ms-word.document.macroEnabled.12")"},
    {49, R"("dotx": "application/vnd.openxmlformats-officedocument.wordprocessingml.template")"},
    {50, R"("dotm": "application/vnd.ms-word.template.macroEnabled.12")"},
    {51, R"("pptx": "application/vnd.openxmlformats-officedocument.presentationml.presentation")"},
    {52, R"("pptm": "application/vnd.ms-powerpoint.presentation.macroEnabled.12")"},
    {53, R"("ppsx": "application/vnd.openxmlformats-officedocument.presentationml.slideshow")"},
    {54, R"("potx": "application/vnd.openxmlformats-officedocument.presentationml.template")"},
    {55, R"("potm": "application/vnd.ms-powerpoint.template.macroEnabled.12")"},
    {56, R"("ppsm": "application/vnd.ms-powerpoint.slideshow.macroEnabled.12")"},
    {57, R"("xlsx": "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")"},
    {58, R"("xlsm": "application/vnd.ms-excel.sheet.macroEnabled.12")"},
    {59, R"("xltx": "application/vnd.openxmlformats-officedocument.spreadsheetml.template")"},
    {60, R"("xltm": "application/vnd.ms-excel.template.macroEnabled.12")"},
    {61, R"("3gp", "3g2": "video/3gpp")"},
    {62, R"("mp4": "video/mp4")"},
    {65, R"("skm": "application/x-koan")"},
    {66, R"("dcf": "application/vnd.oma.drm.dcf")"},
    {67, R"("odf": "application/vnd.oma.drm.dcf")"},
    {68, R"("tif", "tiff": "image/tiff")"},
};

// One expanded row, with strings of its own so that it does not depend on the regex matches it was
// cut from.
struct Row {
  std::string extension, mime;
  int type;
};

// Expands the groups in order: group 11 gives five rows, from "html" to "php", each with
// "text/html". Group 18 gives two, "jp2" with "image/jp2" and then "jpx" with "image/jpx".
std::vector<Row> expectedRows() {
  std::vector<Row> rows;
  // Capture 1 is the run of quoted extensions before the colon, capture 2 the MIME type. The
  // semicolon between two parts matches nothing, so the search passes over it to the next part.
  std::regex part("((?:\"[^\"]*\"(?:, )?)+): \"([^\"]*)\"");
  std::regex quoted("\"([^\"]*)\"");
  for (const Group &g : kGroups) {
    // The regex iterators point into the string they search, so it needs a variable that outlives
    // the loop. The same goes for the list of extensions below.
    std::string text = g.rows;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), part); it != std::sregex_iterator(); ++it) {
      std::string exts = (*it)[1];
      // Capture 1 leaves the quotes out, so "htm" is stored as three characters.
      for (auto e = std::sregex_iterator(exts.begin(), exts.end(), quoted); e != std::sregex_iterator(); ++e)
        rows.push_back({(*e)[1], (*it)[2], g.type});
    }
  }
  return rows;
}

// Widens byte by byte, which is right only for ASCII. The extensions and MIME types in kGroups are
// plain ASCII.
std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// Compares index by index, so a row that is missing, added or moved shows up as well as one that
// is misspelt.
TEST(FileTypes, TheTableHoldsEveryRowInOrder) {
  std::vector<Row> rows = expectedRows();
  // Has to stop the test on a mismatch, since the loop uses one index for both sequences.
  ASSERT_EQ(rows.size(), static_cast<size_t>(File_typeRowCount));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_STREQ(File_typeTable[i].extension, rows[i].extension.c_str()) << i;
    EXPECT_EQ(utf8(File_typeTable[i].mime), rows[i].mime) << i;
    EXPECT_EQ(static_cast<int>(File_typeTable[i].type), rows[i].type) << i;
  }
}

// Works out the expected answers from the written rows alone and then asks the lookups about each
// row, including rows that an earlier one hides.
TEST(FileTypes, EveryRowAnswersTheLookupsWithTheFirstMatchingRow) {
  std::vector<Row> rows = expectedRows();
  // The maps hold pointers into rows, so that vector must not grow or be reordered once they are
  // filled.
  std::map<std::string, const Row *> firstByExtension, firstByMime;
  std::map<int, const Row *> firstByType;
  for (const Row &r : rows) {
    // emplace leaves an existing key alone, and that is what makes the first row win. Assigning
    // with [] would keep the last one: "js" would then expect 14 in place of 12.
    firstByExtension.emplace(r.extension, &r);
    firstByMime.emplace(r.mime, &r);
    firstByType.emplace(r.type, &r);
  }
  for (const Row &r : rows) {
    // For a hidden row this is a different row from r. The "js" row of type 14 still expects type
    // 12 and "text/javascript" here.
    const Row *byExt = firstByExtension[r.extension];
    std::u16string name = u"dir/name." + wide(r.extension);
    const char16_t *mime = nullptr;
    EXPECT_EQ(File_getTypeFromFileExtension(name.c_str(), &mime), byExt->type) << r.extension;
    EXPECT_EQ(utf8(mime), byExt->mime) << r.extension;
    std::u16string m = wide(r.mime);
    EXPECT_EQ(File_getTypeFromMimeString(m.c_str(), m.size()), firstByMime[r.mime]->type) << r.mime;
    const char16_t *back = nullptr;
    // The return value is an error code and the string comes back through the pointer. A type with
    // several rows gives its first: 18 answers "image/jp2" and "jp2", also when r is the "jpx"
    // row.
    ASSERT_EQ(File_getMimeStringFromType(r.type, &back), 0);
    EXPECT_EQ(utf8(back), firstByType[r.type]->mime) << r.type;
    EXPECT_STREQ(File_getFileExtensionFromType(r.type), firstByType[r.type]->extension.c_str()) << r.type;
  }
}

struct NameCase {
  const char16_t *name;
  int type;
  const char *mime;
};

// What counts is the text after the last dot of the last path component, in either case:
// "archive.tar.gz" is looked up as "gz", and the dot in "/dir.b/readme" belongs to a directory. A
// name without a listed extension still succeeds, with type 69 and "application/octet-stream".
TEST(FileTypes, NamesGiveTheTypeOfTheirExtension) {
  const NameCase cases[] = {
      {u"report.DOCX", 47, "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {u"archive.tar.gz", 69, "application/octet-stream"},
      {u"/dir.b/readme", 69, "application/octet-stream"},
      {u"script.js", 12, "text/javascript"},
      {u"Page.HtM", 11, "text/html"},
      {u"/a/b/slides.pps", 29, "application/powerpoint"},
      {u"noextension", 69, "application/octet-stream"},
      {u"trailing.", 69, "application/octet-stream"},
      {u".png", 27, "image/png"},
  };
  for (const NameCase &c : cases) {
    const char16_t *mime = nullptr;
    EXPECT_EQ(File_getTypeFromFileExtension(c.name, &mime), c.type) << utf8(c.name);
    EXPECT_EQ(utf8(mime), c.mime) << utf8(c.name);
  }
  // A caller that wants just the type may pass null for the MIME type.
  EXPECT_EQ(File_getTypeFromFileExtension(u"x.doc", nullptr), 6);
}

TEST(FileTypes, MimeTypesMatchWholeIgnoringCase) {
  struct MimeCase {
    const char16_t *mime;
    // Counts char16_t units and decides where the text ends, so "text/htmlx" with length 9 is read
    // as "text/html" and gives 11.
    size_t length;
    int type;
  };
  // "text/htm" is a mere prefix of a listed type and gives 69, so a partial match is not enough.
  const MimeCase cases[] = {
      {u"text/jscript", 12, 13},
      {u"APPLICATION/ECMASCRIPT", 22, 14},
      {u"text/htm", 8, 69},
      {u"text/html", 9, 11},
      {u"text/htmlx", 9, 11},
      {u"video/3gpp", 10, 61},
      {u"", 0, 69},
  };
  for (const MimeCase &c : cases) EXPECT_EQ(File_getTypeFromMimeString(c.mime, c.length), c.type) << utf8(c.mime);
  // Null with length zero is answered like the empty string.
  EXPECT_EQ(File_getTypeFromMimeString(nullptr, 0), 69);
}

// The rows cover types 3 to 68, so 0, 2, 69, 70 and 75 have none. Asking for the MIME type of 69
// or 70 is no error: the call returns 0 and hands back null.
TEST(FileTypes, TypesWithoutRowsHaveNoMimeTypeOrExtension) {
  const char16_t *mime = u"x";
  ASSERT_EQ(File_getMimeStringFromType(4, &mime), 0);
  EXPECT_EQ(utf8(mime), "image/x-ms-bmp");
  // mime still points to the string of type 4 here, so the null below shows that the call
  // overwrote it.
  ASSERT_EQ(File_getMimeStringFromType(69, &mime), 0);
  EXPECT_EQ(mime, nullptr);
  ASSERT_EQ(File_getMimeStringFromType(70, &mime), 0);
  EXPECT_EQ(mime, nullptr);
  EXPECT_STREQ(File_getFileExtensionFromType(17), "jpg");
  EXPECT_EQ(File_getFileExtensionFromType(2), nullptr);
  EXPECT_EQ(File_getFileExtensionFromType(0), nullptr);
  EXPECT_EQ(File_getFileExtensionFromType(75), nullptr);
}

TEST(FileTypes, LocationTypesFallIntoCategories) {
  // Indexed by location type: 1 to 3 give category 0, 4 to 6 give 1, 7 and 8 give 2, while 0, 9
  // and 10 give 3.
  const int expected[] = {3, 0, 0, 0, 1, 1, 1, 2, 2, 3, 3};
  for (int t = 0; t <= 10; ++t) EXPECT_EQ(File_getCategoryFromLocationType(t), expected[t]) << t;
  // A number below the range gets category 3, as 0 does.
  EXPECT_EQ(File_getCategoryFromLocationType(-1), 3);
}

TEST_F(FsTest, UnknownExtensionsAskTheDiskFileSystemAndLearnNothing) {
  const char16_t *mime = nullptr;
  EXPECT_EQ(File_getTypeFromFileExtension(u"file.unknownext", &mime), 69);
  EXPECT_EQ(utf8(mime), "application/octet-stream");
  // A lookup that finds no type must leave no entry behind in the context's file systems.
  EXPECT_EQ(ctx_->fileSystems->learntTypes, nullptr);
}

TEST_F(FsTest, AHandleCachesItsTypeAndUrlsGiveTheTypeOfTheirPath) {
  writeFile(path("photo.png"), "x");
  File *f = openOk("photo.png", File_Flag_Read);
  // Opening does not work out the type. The field stays 0 until File_getType fills it together
  // with mimeType.
  EXPECT_EQ(f->fileType, 0);
  const char16_t *mime = nullptr;
  int32_t type = 0;
  ASSERT_EQ(File_getType(f, &mime, &type), 0);
  EXPECT_EQ(type, 27);
  EXPECT_EQ(f->fileType, 27);
  EXPECT_EQ(utf8(f->mimeType), "image/png");
  // The handle already holds 27 at this point, so this call does not answer from the cached type.
  EXPECT_EQ(File_getTypeFromFile(f, &mime), 69);  // no content lookup on this platform
  EXPECT_EQ(utf8(mime), "application/octet-stream");
  File_close(f);
  UrlPtr u{std::string("file://localhost/a/b/Book.XLSX?x=1")};
  // The query is no part of the name: the extension is "XLSX", not "XLSX?x=1", and its case does
  // not matter.
  ASSERT_EQ(File_getTypeFromUrl(u.get(), &mime, &type), 0);
  EXPECT_EQ(type, 57);
}

}  // namespace
