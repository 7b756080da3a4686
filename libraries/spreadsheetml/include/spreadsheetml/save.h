// Saving a workbook as an XLSX package: the source package is walked from its relationships, the parts the
// workbook model owns are written again from it and every other part is copied byte for byte. Without a
// source package a minimal package is written from the model alone.
#pragma once

#include <expat.h>

#include <cstddef>
#include <cstdint>

struct WenaxContext;
struct Opc_Rel;
struct Edr;
struct Url;
struct Ssml_Save_Context;

constexpr long Ssml_Save_Err_NoMemory = 1;
constexpr long Ssml_Save_Err_BadArgument = 16;
constexpr long Ssml_Save_Err_NoWorkbook = 19;

// The document's save-as callback: writes the package to the URL under the document's read lock. 16 for a
// null argument, 19 when the document holds no workbook.
long Ssml_Save_saveAsCallback(WenaxContext *ctx, Edr *document, const Url *url);
// Installs the callback on an imported document.
long Ssml_Save_install(Edr *document);

// The services of the part writers.

// Installs a part's element and character-data handlers on the parser.
typedef void (*Ssml_Save_InstallFn)(XML_Parser parser);
// Streams the source part through a parser whose user data is the save context, with the handlers the
// function installs; the per-part echo state is cleared first. The first error of a handler ends the parse
// and is returned. 16 for a null argument or a save without source package.
long Ssml_Save_parsePart(Ssml_Save_Context *save, const char16_t *partName, Ssml_Save_InstallFn install);
// Creates the part in the new package with an XML writer on it and writes the XML declaration; on failure
// nothing is left open.
long Ssml_Save_createPart(Ssml_Save_Context *save, const char16_t *partName);
// Ends every open element, destroys the writer and closes the part; the first error.
long Ssml_Save_closePart(Ssml_Save_Context *save);
// A start tag with the attribute pairs in order, up to the first empty name.
long Ssml_Save_startElement(Ssml_Save_Context *save, const char *name, const char **attributes);
// The collected character data, escaped, then the end tag of the innermost element.
long Ssml_Save_endElement(Ssml_Save_Context *save);
// The character-data handler of the echoes: collects the text unless an error is recorded or an element is
// being skipped.
void XMLCALL Ssml_Save_charDataHandler(void *save, const XML_Char *text, int length);
// A relationship with a new Id in the new workbook's relationship set; rel (optional) receives it.
long Ssml_Save_addWorkbookRel(Ssml_Save_Context *save, const char16_t *type, const char *target, Opc_Rel **rel);
// An Override content type for the part in the new package: the source's own type of the part when it has
// one, else the given type.
long Ssml_Save_addContentType(Ssml_Save_Context *save, const char16_t *partName, const char *contentType);
// The prefix (a new copy, freed with Pal_Mem_free) that the namespace declarations among the attributes bind
// to the URI, and its length; null when none does. 1 out of memory, 16 for null arguments.
long Ssml_Save_getNsPrefix(const char **attributes, const char *uri, char **prefix, size_t *length);
// A new text "prefix:name" (freed with Pal_Mem_free); null when either is null or memory runs out.
char *Ssml_Save_createElement(const char *prefix, const char *name);

// The part writers the driver calls.
long Ssml_Save_Sst_savePart(Ssml_Save_Context *save, const char16_t *partName, int *written);
// The styles part from the workbook's formats, the source part's other elements echoed after them; without
// a name the part is added as "/xl/styles.xml" with its relationship and content type.
long Ssml_Save_Stylesheet_savePart(Ssml_Save_Context *save, const char16_t *partName);
// The properties of the workbook's font (0-based) for a rich-text run, into the open element.
long Ssml_Save_Stylesheet_writeFontProps(Ssml_Save_Context *save, int32_t font);
long Ssml_Save_Workbook_parsePart(Ssml_Save_Context *save, const char16_t *partName);
const char16_t *Ssml_Save_Workbook_getDefaultName(void);
long Ssml_Save_Workbook_savePart(Ssml_Save_Context *save, const char16_t *partName);
// The comments part and the legacy drawing of the current sheet, echoed from the source part with each
// comment at its current cell; a comment deleted since the import is left out of the comments part, and its
// shape keeps no cell.
long Ssml_Save_Comments_savePart(Ssml_Save_Context *save, const char16_t *partName);
long Ssml_Save_Vml_savePart(Ssml_Save_Context *save, const char16_t *partName);

// Worksheets. With a name, the worksheet whose save-list node holds that part name is written again from its
// source part and its grid (no such worksheet writes nothing); without one every worksheet is written from
// its grid alone. 16 for a null context.
long Ssml_Save_Worksheet_savePart(Ssml_Save_Context *save, const char16_t *partName);
// The worksheets that have no part yet (added since the import), written from their grids.
long Ssml_Save_Worksheet_saveUnprocessed(Ssml_Save_Context *save);
// Ends the defined names once every worksheet is written: a reference whose sheet was not written shows
// "#REF!".
void Ssml_Save_Worksheet_finishNames(Ssml_Save_Context *save);
// A table part (pivot clear) or a pivot table part (set) echoed with the current ranges and column names of
// the current sheet's objects. 16 for null arguments.
long Ssml_Save_Table_savePart(Ssml_Save_Context *save, const char16_t *partName, int pivot);

// A chart part echoed with the series' references and cached points of the chart object the document read
// from it. 16 for null arguments; found (optional) tells whether the part was written: without a chart object
// that names the part and holds its series nothing is written.
long Ssml_Save_Chart_savePart(Ssml_Save_Context *save, const char16_t *partName, int *found);
// A chart series element without an index, or a reference the chart model does not hold.
constexpr long Ssml_Save_Err_BadChart = 30474;

// A sheet that has no part once the worksheets are written (a chart sheet added since the import) cannot be
// written: the save refuses with this code rather than leave it out.
constexpr long Ssml_Save_Err_SheetNotWritable = 0x770C;
// A table column whose id the table object does not know.
constexpr long Ssml_Save_Err_UnknownColumn = 8;
// A table column name whose shared string is missing.
constexpr long Ssml_Save_Err_MissingString = 19;
