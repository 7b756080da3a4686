// Saving a workbook as an XLSX package: the source package is walked from its relationships, the parts the
// workbook model owns are written again from it and every other part is copied byte for byte. Without a
// source package a minimal package is written from the model alone.
#pragma once

#include <cstdint>

struct WenaxContext;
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

// The part writers the driver calls.
long Ssml_Save_Sst_savePart(Ssml_Save_Context *save, const char16_t *partName, int *written);
// The properties of the workbook's font (0-based) for a rich-text run, into the open element.
long Ssml_Save_Stylesheet_writeFontProps(Ssml_Save_Context *save, int32_t font);
long Ssml_Save_Workbook_parsePart(Ssml_Save_Context *save, const char16_t *partName);
const char16_t *Ssml_Save_Workbook_getDefaultName(void);
long Ssml_Save_Workbook_savePart(Ssml_Save_Context *save, const char16_t *partName);
