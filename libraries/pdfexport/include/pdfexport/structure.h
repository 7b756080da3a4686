// The skeleton of the file: Catalog, Outlines, Pages, Page, the shared Resources, Names and the name tree of
// embedded files, and the anchors that internal links point at.
#pragma once

#include <cstdint>

#include "pdfexport/context.h"

// Each setter answers 16 for a null context or entry and 8 for an entry of another kind, and then changes
// nothing.
// The media box becomes (0, 0, width, height), 16.16 inches.
long PdfExportPage_setDimensions(PdfExportContext *ctx, PdfExportEntry *page, int32_t width, int32_t height);
long PdfExportPage_setContents(PdfExportContext *ctx, PdfExportEntry *page, uint32_t objectNumber);
long PdfExportPage_setAnnots(PdfExportContext *ctx, PdfExportEntry *page, uint32_t objectNumber);
long PdfExportNames_setDictionaries(PdfExportContext *ctx, PdfExportEntry *names, uint32_t nameTree);
// A tree takes either keyed entries or kids, decided by its first item (8 for the other sort); the key is
// copied.
long PdfExportNameTree_addEntry(PdfExportContext *ctx, PdfExportEntry *tree, const char16_t *key,
                                uint32_t objectNumber);

// Records a destination (the name is copied; page is the 0-based position among the written pages, x and y
// in PDF page space); 16 for a missing argument, 1 out of memory.
long PdfExportContext_addAnchor(PdfExportContext *ctx, const char *name, uint32_t page, int32_t x, int32_t y);
// The first anchor recorded under the name, none when there is none.
const PdfExportAnchor *PdfExportContext_findAnchor(const PdfExportContext *ctx, const char *name);
