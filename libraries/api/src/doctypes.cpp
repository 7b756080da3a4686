// Document types: by a file name's extension, by a file's contents through the agents' sniffing, and the
// list of extensions the library accepts.
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <strings.h>

#include "api/tavelo.h"
#include "docagents/agents.h"
#include "edr/cde.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/filetype.h"
#include "tavelo_internal.h"
#include "url/url.h"

namespace {

// Maps files to document types in two independent ways. A file name's last extension is looked up
// in a table of extension rows, and that same table supplies the comma-separated list of accepted
// extensions. A file's contents are recognised by the engine, whose numeric file type then indexes
// a second table. The text check stands apart from both tables: it opens the file itself and tests
// its first bytes. Nothing here is modified after start-up, and failures come back as Unknown, 0
// or NULL rather than as error codes.
struct ExtensionRow {
  const char *extension;
  TaveloDocType type;
};

// Searched in this order; the first match wins.
constexpr ExtensionRow kExtensions[] = {
    {"doc", TaveloDocType_DOC},    {"dot", TaveloDocType_DOC},    {"docx", TaveloDocType_DOCX},
    {"docm", TaveloDocType_DOCX},  {"dotx", TaveloDocType_DOCX},  {"dotm", TaveloDocType_DOCX},
    {"xls", TaveloDocType_XLS},    {"xlsx", TaveloDocType_XLSX},  {"xlsm", TaveloDocType_XLSX},
    {"xltx", TaveloDocType_XLSX},  {"xltm", TaveloDocType_XLSX},  {"ppt", TaveloDocType_PPT},
    {"pot", TaveloDocType_PPT},    {"pps", TaveloDocType_PPT},    {"pptx", TaveloDocType_PPTX},
    {"pptm", TaveloDocType_PPTX},  {"potx", TaveloDocType_PPTX},  {"potm", TaveloDocType_PPTX},
    {"ppsx", TaveloDocType_PPTX},  {"ppsm", TaveloDocType_PPTX},  {"odt", TaveloDocType_ODT},
    {"pdf", TaveloDocType_PDF},    {"txt", TaveloDocType_TXT},    {"bmp", TaveloDocType_Image},
    {"jpg", TaveloDocType_Image},  {"jpeg", TaveloDocType_Image}, {"gif", TaveloDocType_Image},
    {"png", TaveloDocType_Image},  {"tif", TaveloDocType_Image},  {"tiff", TaveloDocType_Image},
    {"csv", TaveloDocType_CSV},    {"wmf", TaveloDocType_WMF},    {"emf", TaveloDocType_EMF},
    {"hwp", TaveloDocType_HWP},    {"hwpx", TaveloDocType_HWPX},  {"html", TaveloDocType_HTML},
};
// Adding or removing a row fails the build until this count is changed too.
static_assert(std::size(kExtensions) == 36);

// Subtracted from a file type to give its place in kContents: type 26 (pdf) is entry 22.
constexpr int32_t kFirstMappedFileType = 4;
// As many first bytes as the format agents sniff.
constexpr size_t kTextSniffBytes = 1024;
constexpr TaveloDocType U = TaveloDocType_Unknown;

// The engine's file types 4 to 68 as document types; content recognition never yields CSV.
constexpr TaveloDocType kContents[] = {
    TaveloDocType_Image,                              // 4 bmp
    TaveloDocType_TXT,                                // 5 csv
    TaveloDocType_DOC,                                // 6 doc
    U,                                                // 7 draw
    TaveloDocType_EMF,                                // 8 emf
    U,                                                // 9 swf
    TaveloDocType_Image,                              // 10 gif
    TaveloDocType_HTML,                               // 11 html
    U,         U,         U,        U,                // 12 to 15 scripts
    TaveloDocType_Image,                              // 16 jb2
    TaveloDocType_Image,                              // 17 jpg
    TaveloDocType_Image,                              // 18 jp2
    TaveloDocType_Image,                              // 19 jps
    TaveloDocType_Image,                              // 20 pngs
    U,                                                // 21 mht
    U,         U,         U,        U,                // 22 to 25 video
    TaveloDocType_PDF,                                // 26 pdf
    TaveloDocType_Image,                              // 27 png
    TaveloDocType_PPT,                                // 28 ppt
    TaveloDocType_PPT,                                // 29 pps
    U,                                                // 30 rtf
    TaveloDocType_TXT,                                // 31 txt
    U,         U,                                     // 32, 33 audio
    TaveloDocType_WMF,                                // 34 wmf
    TaveloDocType_XLS,                                // 35 xls
    TaveloDocType_TXT,                                // 36 xml
    U,                                                // 37 zip
    U,                                                // 38 mcf
    TaveloDocType_HWP,                                // 39 hwp
    TaveloDocType_HWPX,                               // 40 hwpx
    U,         U,         U,        U,         U,     // 41 to 45 media
    TaveloDocType_ODT,                                // 46 odt
    TaveloDocType_DOCX, TaveloDocType_DOCX,           // 47 docx, 48 docm
    TaveloDocType_DOCX, TaveloDocType_DOCX,           // 49 dotx, 50 dotm
    TaveloDocType_PPTX, TaveloDocType_PPTX,           // 51 pptx, 52 pptm
    TaveloDocType_PPTX, TaveloDocType_PPTX,           // 53 ppsx, 54 potx
    TaveloDocType_PPTX, TaveloDocType_PPTX,           // 55 potm, 56 ppsm
    TaveloDocType_XLSX, TaveloDocType_XLSX,           // 57 xlsx, 58 xlsm
    TaveloDocType_XLSX, TaveloDocType_XLSX,           // 59 xltx, 60 xltm
    U,         U,                                     // 61 3gp, 62 mp4
    U,         U,                                     // 63 widget, 64 plug
    U,         U,         U,                          // 65 skm, 66 dcf, 67 odf
    TaveloDocType_Image,                              // 68 tif
};
// 68 - 4 + 1 = 65 entries. The check catches a missing or extra entry, which would shift every
// later type, but not two entries swapped.
static_assert(std::size(kContents) == 65, "file types 4 to 68");

}  // namespace

// Goes by the name alone and never touches the file, so a wrongly named file gets the type its
// extension claims.
TaveloDocType TaveloLib_getDocTypeFromFileExtension(const char *fileName) {
  if (fileName == nullptr) return TaveloDocType_Unknown;
  // The last dot counts: "a.tar.PDF" is looked up as "PDF". When the only dot is in a directory,
  // as in "v1.2/readme", the text looked up is "2/readme", which matches no row.
  const char *dot = std::strrchr(fileName, '.');
  if (dot == nullptr) return TaveloDocType_Unknown;
  // Case is ignored and the whole extension must match, so "docx" cannot stop at the "doc" row. A
  // name ending in a dot gives an empty extension, which also matches nothing.
  for (const ExtensionRow &row : kExtensions)
    if (strcasecmp(dot + 1, row.extension) == 0) return row.type;
  return TaveloDocType_Unknown;
}

// The answer can differ from the one by name: a .csv file is CSV by extension but TXT here, and
// xml contents give TXT although no extension row lists xml.
TaveloDocType TaveloLib_getDocTypeFromFileContents(TaveloLib *lib, const char *path) {
  if (lib == nullptr || lib->context == nullptr || path == nullptr) return TaveloDocType_Unknown;
  Url *url = nullptr;
  if (Url_fromFilenameRoot(path, &url, 0, 1) != 0) return TaveloDocType_Unknown;
  int32_t fileType = 0;
  long err = Cde_getFileTypeFromFileContents(lib->context, url, &fileType);
  // Released before the error is looked at, so both outcomes free it.
  Url_destroy(url);
  if (err != 0) return TaveloDocType_Unknown;
  int32_t index = fileType - kFirstMappedFileType;
  // Type 0 gives -4 and type 69 gives 65; both fall outside the table and are Unknown.
  if (index < 0 || index >= static_cast<int32_t>(std::size(kContents))) return TaveloDocType_Unknown;
  return kContents[index];
}

// Returns 1 only when the file opens, reads and its first bytes pass as text; 0 therefore also
// covers bad arguments and files that cannot be read.
int TaveloLib_isTextFile(TaveloLib *lib, const char *path) {
  if (lib == nullptr || lib->context == nullptr || path == nullptr) return 0;
  Url *url = nullptr;
  if (Url_fromFilenameRoot(path, &url, 0, 1) != 0) return 0;
  File *file = nullptr;
  uint32_t granted = 0;
  long err = File_open(url, File_Flag_Read, &file, &granted, lib->context);
  Url_destroy(url);
  if (err != 0) return 0;
  const uint8_t *bytes = nullptr;
  size_t got = 0;
  int text = 0;
  if (File_read(file, kTextSniffBytes, &bytes, &got) == 0) {
    // An empty file is not text. The bytes belong to the file's read, so they are tested before
    // File_readDone ends it.
    text = got > 0 && DA_Common_isTextData(lib->context, bytes, got) > 0 ? 1 : 0;
    File_readDone(file, 0);
  }
  // Reached whether or not the read succeeded, so an opened file is always closed.
  File_close(file);
  return text;
}

// Gives the extensions in table order without dots, from "doc,dot,docx" to "hwpx,html". The string
// comes from malloc and passes to the caller.
char *TaveloLib_getSupportedFileExtensions(void) {
  size_t size = 0;
  // The extra byte per row pays for the commas and the terminator: "doc,dot" would need 4 + 4 = 8
  // bytes, seven characters and the final zero.
  for (const ExtensionRow &row : kExtensions) size += std::strlen(row.extension) + 1;
  auto *text = static_cast<char *>(std::malloc(size));
  if (text == nullptr) return nullptr;
  char *end = text;
  for (const ExtensionRow &row : kExtensions) {
    // Only the first row finds end still at the start, so no comma leads or trails the list.
    if (end != text) *end++ = ',';
    size_t n = std::strlen(row.extension);
    std::memcpy(end, row.extension, n);
    end += n;
  }
  *end = '\0';
  return text;
}
