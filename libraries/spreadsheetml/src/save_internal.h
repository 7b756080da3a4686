// The state of one XLSX save, shared by the driver and its part writers.
#pragma once

#include <expat.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "spreadsheetml/save.h"

struct Opc;
struct Opc_Part;
struct Opc_Rels;
struct File;
struct XmlWriter;
struct OoxmlCrypt;
struct CompactTable_Workbook;
struct CompactTable_Worksheet;

namespace ssml_save {

// One worksheet or chart sheet to save: its relationship Id and part name once the source names them.
struct SaveNode {
  CompactTable_Worksheet *sheet;
  std::u16string relId;
  std::u16string partName;
};

// A part reached from the package's relationships, with its kind and the sheet it belongs to.
struct PartNode {
  std::u16string name;
  int32_t kind;
  CompactTable_Worksheet *sheet;
};

// Attributes of a source element kept to be written again: name and value pairs in source order.
using Attributes = std::vector<std::pair<std::string, std::string>>;

struct PivotCache {
  std::string cacheId;
  std::string relId;
};

// A sheet entry of the source workbook that the import passed over (a dialog sheet, a sheet of another
// kind, an id that is no number): written again as it was read, with its part copied as it stands.
struct KeptSheet {
  Attributes attributes;  // in no namespace
  std::string relId;
  size_t before;  // the number of the workbook's own sheets read before it
  bool numberedId;
  size_t sourceIndex;  // its place among the source's sheet entries
};

// A defined name of the source workbook: its attributes in no namespace, its formula text and the source
// sheet entry its localSheetId names (-1 for the whole workbook).
struct DefinedName {
  Attributes attributes;
  std::string text;
  int64_t localSheet;
  bool marked = false;  // the text holds the import's reference markers, replaced as the sheets are written
};

// The echo of a worksheet: the prefixes its root binds, the merged cells written, the custom view open, the
// panes still to write.
struct SheetEcho {
  std::string prefix;     // of the main namespace, with its ":", or empty
  std::string relPrefix;  // of the relationships namespace
  bool rootSeen = false;
  bool mergedWritten = false;
  bool paneWritten = false;
  int32_t customViewDepth = 0;
  std::vector<void *> panes;  // the sheet's pane objects in source order
  size_t nextPane = 0;
};

// The echo of a source part: open elements, the skipped element's depth and the collected text.
struct Echo {
  int32_t depth = 0;
  int32_t skipFrom = 0;  // depth of the element skipped with its content, 0 when none
  std::string text;
  bool dropBlankText = false;  // text of white space alone is not written
  // Legacy drawings: the prefix of the spreadsheet VML namespace, the client data being read.
  std::string vmlPrefix;
  bool prefixSeen = false;
  bool inClientData = false;
  bool noteData = false;
  int32_t capture = 0;  // 1 while a note's Row is read, 2 while its Column is
  std::string captured;
  int64_t row = -1;
  int64_t column = -1;
};

}  // namespace ssml_save

struct Ssml_Save_Context {
  long error = 0;
  Edr *document = nullptr;
  WenaxContext *ctx = nullptr;
  Opc *source = nullptr;
  Opc *package = nullptr;
  Opc_Rels *workbookRels = nullptr;
  File *sourceFile = nullptr;
  File *destinationFile = nullptr;
  const Url *destination = nullptr;  // where the package is written: beside the source when saving over it
  Url *beside = nullptr;
  Url *boundSource = nullptr;       // the source URL with its decrypting container
  Url *boundDestination = nullptr;  // the destination URL with its encrypting container
  char *sourcePassword = nullptr;
  char *destinationPassword = nullptr;
  OoxmlCrypt *templateCrypt = nullptr;  // the source's decrypting container, or the built-in template
  OoxmlCrypt *writerCrypt = nullptr;
  CompactTable_Workbook *workbook = nullptr;
  std::vector<ssml_save::Attributes> workbookViews;
  CompactTable_Worksheet *currentSheet = nullptr;
  ssml_save::Echo echo;
  std::string stylesPrefix;  // the prefix of the main namespace while the styles part is written
  int sharedStringsWritten = 0;
  int stylesWritten = 0;
  std::vector<ssml_save::SaveNode> saveList;
  std::vector<ssml_save::PartNode> parts;
  std::vector<ssml_save::KeptSheet> keptSheets;
  std::vector<std::u16string> keptParts;  // the parts of the kept sheets
  std::vector<CompactTable_Worksheet *> sourceSheets;  // the model's sheet of each source sheet entry, or null
  std::vector<ssml_save::DefinedName> definedNames;
  bool inDefinedName = false;
  std::vector<std::string> externalReferences;  // relationship Ids
  size_t sourceSheetsMatched = 0;
  ssml_save::Attributes workbookPr;
  ssml_save::Attributes calcPr;
  bool workbookPrSeen = false;
  bool calcPrSeen = false;
  std::vector<ssml_save::PivotCache> pivotCaches;  // newest first
  Opc_Part *part = nullptr;
  XmlWriter *writer = nullptr;
  ssml_save::SheetEcho sheetEcho;
  std::u16string workbookName;  // the workbook part, whose folder new worksheets go in
  // Tables and pivot tables: the current table object, the remembered pivot name.
  void *currentTable = nullptr;
  std::u16string pivotName;
  void *chartState = nullptr;  // the chart echo of the chart part being written
};

namespace ssml_save {

// UTF-8 and UTF-16 copies; they throw std::bad_alloc, which the save's entry turns into error 1.
std::string utf8(const char16_t *s);
std::u16string utf16(const char *s);
// The name after its prefix.
const char *localName(const char *name);
// The value of the attribute of that name as written, or null.
const char *attributeOf(const char **atts, const char *name);
// "AARRGGBB" of an RGBA colour word (red in the low byte).
std::string argbOf(uint32_t colour);
// Writes the text collected for the element being echoed (unless it is white space alone and such text is
// dropped) and clears it.
long flushText(Ssml_Save_Context *save);
// The part's bytes under its own name with its content type, and the part with its relationship part.
long copyPartBytes(Ssml_Save_Context *save, const char16_t *name);
long copyRaw(Ssml_Save_Context *save, const char16_t *name);
// A double as text: "%.2f" for mode 2, "%.15g" for mode 1, else (mode 0, cell values) the shortest text that
// reads back to the same double; trailing zeros of a fraction and a bare "." removed.
std::string doubleToStr(int mode, double value);
// Whether the source part is well-formed XML; a part that is not is copied as it stands.
bool wellFormed(Ssml_Save_Context *save, const char16_t *name);

}  // namespace ssml_save
